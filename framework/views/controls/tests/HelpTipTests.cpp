// The tip manager: its flag, and the tip request it hands to the engine
// with the pane's screen rectangle.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/tests/EngineDouble.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/tests/ViewFixture.h"

#include <array>
#include <string>

namespace {

class HelpTips : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        InitHostBridge(EngineDouble::Entry);
        engine.On(kSelShowToolTip, [this](EngineCallbackBlock& b) {
            auto* rect = static_cast<const int16_t*>(b.long1.GetPointer());
            shownRect = {rect[0], rect[1], rect[2], rect[3]};
            const uint8_t* text = b.alphaValue;
            shownText.assign(reinterpret_cast<const char*>(text + 1), text[0]);
            ++shown;
        });
    }
    void TearDown() override {
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        HostBridge::RegisterResourceEntries(nullptr);
        ViewFixture::TearDown();
    }

    EngineDouble engine;
    std::array<int16_t, 4> shownRect{};
    std::string shownText;
    int shown = 0;
};

TEST_F(HelpTips, TheTipCarriesTheTextAndThePanesScreenRectangle) {
    WindowView* window = OpenWindow(200, 120);
    RectShape frame(30, 20, 60, 24);
    auto* pane = new Pane(window, &frame);
    TipManager manager;
    UnicodeString255 text("Save (Ctrl+S)");
    manager.ShowTip(&text, pane, nullptr);
    ASSERT_EQ(shown, 1);
    int32_t h, v;
    pane->GetScreenLocation(&h, &v);
    EXPECT_EQ(shownRect, (std::array<int16_t, 4>{int16_t(v), int16_t(h), int16_t(v + 24), int16_t(h + 60)}));
    EXPECT_EQ(h, window->locationH + 30);
    EXPECT_EQ(shownText, "Save (Ctrl+S)");
    EXPECT_EQ(engine.Last(kSelShowToolTip).in.long2.Get(), 0);
    // A point is given in the pane's coordinates and sent on the screen.
    PointShape at(5, 7);
    manager.ShowTip(&text, pane, &at);
    const EngineCallbackBlock& block = engine.Last(kSelShowToolTip).in;
    EXPECT_EQ(block.long2.Get(), int32_t(MakeFourCharCode("WHER")));
    EXPECT_EQ(block.long3.Get(), h + 5);
    EXPECT_EQ(block.long4, v + 7);
}

TEST_F(HelpTips, TheFlagStartsClearAndTheManagerIsTheViewsOne) {
    TipManager manager;
    EXPECT_EQ(manager.GetTipFlag(), 0);
    manager.SetTipFlag(1);
    EXPECT_EQ(manager.GetTipFlag(), 1);
    EXPECT_EQ(GetTipManager(), nullptr);
    GetViewsGlobals().tipManager = new TipManager;
    EXPECT_EQ(GetTipManager(), GetViewsGlobals().tipManager);
    // Without a bridge nothing is sent and nothing breaks.
    DisposeHostBridge();
    UnicodeString255 text("Save");
    RectShape frame(0, 0, 10, 10);
    Pane pane(nullptr, &frame);
    GetTipManager()->ShowTip(&text, &pane, nullptr);
    EXPECT_EQ(shown, 0);
}

} // namespace
