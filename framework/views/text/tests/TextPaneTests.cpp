// The edit controls' text pane: keys posted to the event queue and
// dispatched to the window, the edit commands, reverting to the owning
// control's command value, the edit font's size, and drawing.
#include "framework/views/text/TextPane.h"

#include "framework/foundation/StringObject.h"
#include "framework/graphics/Colors.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/text/TextEditPane.h"
#include "framework/views/text/tests/TextPaneProbe.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/win32/Gdi.h"

#include <string>
#include <utility>

namespace {

// Puts a text pane into a control made for command 1, whose stored value is "saved", and makes the
// pane the target. The tests type through the window or call the pane directly, and read the
// results back with the probe helpers.
class TextPanes : public ViewFixture {
protected:
    // The clipboard is emptied here and again in TearDown, because the copy and paste test leaves
    // text on it that a later test would otherwise find.
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetScrap();
        window = OpenWindow(300, 120);
        host = new CommandHost(window);
        command = host->Add(1, "Name");
        MacString255 saved;
        saved.SetFromMacText("saved");
        command->SetStringValue(nullptr, &saved, false);
        control = new SampleControl(host, 1, 10, 10);
        control->SetSize(200, 24, false);
        RectShape frame(2, 2, 196, 20);
        pane = new TextPane(control, &frame);
        pane->SetFocusMember(true);
        // The pane must be the target before a test begins: without that, SetSelection answers
        // false and leaves the selection as it was.
        ASSERT_TRUE(pane->RequestTarget());
    }
    void TearDown() override {
        TermTextFieldModule();
        TbxResetScrap();
        // Drops events still in the queue. PressKey handles whatever is queued and would mix them
        // into the next test's answer.
        EventQueueReset();
        ViewFixture::TearDown();
    }
    void Set(const char* text) { ShowPaneText(pane, text); }
    std::string Text() { return PaneText(pane); }
    std::pair<int32_t, int32_t> Sel() { return PaneSelection(pane); }
    // The key goes to the window and not to the pane, so the window's own dispatch is tested too.
    // The answer is 0 when the pane took the key and 1 when it was left to the owner.
    int32_t Press(uint8_t macKey, uint8_t ch = 0, uint16_t modifiers = 0) {
        return PressKey(window, macKey, ch, modifiers);
    }

    WindowView* window = nullptr;
    CommandHost* host = nullptr;
    Command* command = nullptr;
    SampleControl* control = nullptr;
    TextPane* pane = nullptr;
};

TEST_F(TextPanes, KeysTheOwnerDecidesAndKeysThePaneTakes) {
    Set("abc");
    pane->SetSelection(1, 2);
    pane->SetModified(false);
    // Tab, Return, Enter (both keys), Up and Down.
    for (uint8_t key : {48, 36, 52, 76, 126, 125}) {
        EXPECT_EQ(Press(key, key == 48 ? 9 : key == 36 ? 13 : 0), 1) << int(key);
        EXPECT_EQ(Text(), "abc");
        EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 2}));
    }
    EXPECT_FALSE(pane->IsModified());
    EXPECT_EQ(Press(0, 'x', kCommandKey), 1) << "Ctrl keys are the owner's";
    // Forward Delete at the end: nothing changes, yet the pane is modified.
    pane->SetSelection(3, 3);
    EXPECT_EQ(Press(117), 0);
    EXPECT_EQ(Text(), "abc");
    EXPECT_TRUE(pane->IsModified());
    // Forward Delete elsewhere deletes the next character; typing replaces.
    pane->SetSelection(1, 1);
    EXPECT_EQ(Press(117), 0);
    EXPECT_EQ(Text(), "ac");
    EXPECT_EQ(Press(0, 'Z'), 0);
    EXPECT_EQ(Text(), "aZc");
    // Shift+arrows grow from the anchor.
    pane->SetSelection(2, 2);
    Press(123, 0, kShiftKey);
    Press(123, 0, kShiftKey);
    // From the anchor 2 the moving end goes to 1 and then 0; Shift+Right brings it back to 1 while
    // 2 stays. The plain Left after that ends at 0, one before the start of {1, 2}, with nothing
    // selected.
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 2}));
    Press(124, 0, kShiftKey);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 2}));
    Press(123);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 0}));
}

TEST_F(TextPanes, EditCommandsRevertAndClear) {
    Set("hello");
    pane->SetModified(false);
    // 112 is 16 + 32 + 64. The checks below show how it varies: 32 and 64 go when the text is
    // empty, and 64 goes while 4 and 8 come when the whole text is selected.
    EXPECT_EQ(pane->GetEditCommandFlags(), 112);
    Press(0, '!');
    EXPECT_EQ(pane->GetEditCommandFlags(), 112 + 1) << "undo while modified";
    // Clear with an empty selection empties the whole text.
    pane->SetSelection(2, 2);
    EXPECT_TRUE(pane->HandleMessage(nullptr, 6, 0));
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(pane->GetEditCommandFlags(), 16 + 1);
    // Undo puts back the command's value and clears modified; Redo nothing.
    EXPECT_TRUE(pane->HandleMessage(nullptr, 1, 0));
    EXPECT_EQ(Text(), "saved");
    EXPECT_FALSE(pane->IsModified());
    EXPECT_TRUE(pane->HandleMessage(nullptr, 2, 0));
    EXPECT_EQ(Text(), "saved");
    // Copy, cut and paste go through the clipboard.
    pane->SetSelection(0, 2);
    pane->HandleMessage(nullptr, 4, 0);
    pane->SetSelection(5, 5);
    pane->HandleMessage(nullptr, 5, 0);
    EXPECT_EQ(Text(), "savedsa");
    EXPECT_TRUE(pane->HandleMessage(nullptr, 7, 0));
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 7}));
    EXPECT_EQ(pane->GetEditCommandFlags(), 48 + 12 + 1);
    EXPECT_TRUE(pane->AcceptsClipboardType(MakeFourCharCode("TEXT")));
    EXPECT_FALSE(pane->AcceptsClipboardType(MakeFourCharCode("PICT")));
}

TEST_F(TextPanes, TextSelectionAndTheEditFont) {
    Set("abc");
    MacString255 undefined;
    undefined.SetState(1, -1);
    pane->SetText(&undefined);
    EXPECT_EQ(Text(), "") << "an undefined value empties the pane";
    Set("abcdef");
    // Not the target: the selection is not the pane's to set.
    ASSERT_TRUE(pane->ResignTarget(nullptr));
    EXPECT_FALSE(pane->SetSelection(1, 3));
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 0}));

    struct Case {
        int16_t points, pixels;
    } cases[] = {{8, 11}, {9, 12}, {10, 14}, {12, 16}};
    // The expected pixels are points * 96 / 72 rounded up: 10 points give 13.33, so 14, and 8
    // points give 10.67, so 11.
    for (const Case& c : cases) EXPECT_EQ(TextPaneFontSize(c.points), c.pixels) << c.points;
    MacString255 name;
    int16_t points = 8;
    uint8_t bold = 0, italic = 0;
    // When the lookup fails, points is set to 8 again whatever the call left in it; the pane's
    // font is expected to follow the same fallback.
    if (!GetAppearanceFont(nullptr, 5, &name, &points, &bold, &italic)) points = 8;
    // The selection is set in the TextEdit record itself, because the pane has resigned as target
    // and its own SetSelection would refuse. The size is then read from that one character.
    TbxTESetSelect(0, 1, pane->GetRecord());
    int16_t mode = kTEDoSize;
    TextStyle style{};
    TbxTEContinuousStyle(&mode, &style, pane->GetRecord());
    EXPECT_EQ(style.tsSize, TextPaneFontSize(points));
}

TEST_F(TextPanes, ARectangleRedrawnNowShowsTheTextAtOnceAndValidatesIt) {
    Set("WWW");
    win32::HDC dc = TbxGetPortHDC(window->GetWindow());
    // Of the three bytes kept, blue is the highest and red the lowest, so 0x0000FF is red and
    // 0xFF0000 is blue.
    auto pixel = [&](int32_t h, int32_t v) { return win32::GetPixel(dc, h, v) & 0xFFFFFF; };
    // Paint the pane's place red and mark the whole window for an update.
    win32::HBRUSH red = win32::CreateSolidBrush(0x0000FF);
    win32::RECT all{pane->x, pane->y, pane->x + pane->width, pane->y + pane->height};
    win32::FillRect(dc, &all, red);
    win32::DeleteObject(red);
    window->Refresh(false);
    pane->RefreshRect(0, 0, pane->width, pane->height, true);
    bool dark = false;
    for (int32_t h = 0; h < 30 && !dark; ++h)
        for (int32_t v = 0; v < pane->height && !dark; ++v) dark = pixel(pane->x + h, pane->y + v) == 0;
    EXPECT_TRUE(dark) << "the text was drawn";
    // This point near the right edge lies past the short text, so white here shows that the red
    // was erased and not just drawn over.
    EXPECT_EQ(pixel(pane->x + pane->width - 3, pane->y + pane->height / 2), 0xFFFFFFu) << "erased in white";
    std::vector<int> left = UpdateBox(window);
    ASSERT_EQ(left.size(), 4u);
    // The whole window was waiting, so once the pane's rectangle is taken out, the box around the
    // rest must still reach outside the pane.
    EXPECT_FALSE(left[0] >= pane->x && left[2] <= pane->x + pane->width && left[1] >= pane->y &&
                 left[3] <= pane->y + pane->height)
        << "what was drawn is no longer waiting for the update";

    // Without now the rectangle waits for the update, nothing is drawn.
    ValidateWhole(window);
    win32::HBRUSH blue = win32::CreateSolidBrush(0xFF0000);
    win32::FillRect(dc, &all, blue);
    win32::DeleteObject(blue);
    // Nothing was waiting after ValidateWhole, so a region that is not empty below comes from this
    // call.
    pane->RefreshRect(0, 0, pane->width, pane->height, false);
    EXPECT_EQ(pixel(pane->x + pane->width - 3, pane->y + pane->height / 2), 0xFF0000u);
    EXPECT_FALSE(UpdateRegionEmpty(window));
}

TEST_F(TextPanes, AClonedPaneTakesTheFrameAndSettingsButNotTheText) {
    Set("original");
    pane->SetModified(true);
    auto* copy = static_cast<TextPane*>(pane->Clone(control, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, pane->width);
    EXPECT_EQ(copy->height, pane->height);
    EXPECT_EQ(copy->locationH, pane->locationH);
    EXPECT_EQ(PaneText(copy), "");
    EXPECT_FALSE(copy->IsModified());
    TERec* r = copy->Record();
    EXPECT_EQ(r->viewRect.left, pane->Record()->viewRect.left) << "the record stands on the copied frame";
    EXPECT_EQ(r->viewRect.right, pane->Record()->viewRect.right);
    copy->Close();
    delete copy;
}

} // namespace
