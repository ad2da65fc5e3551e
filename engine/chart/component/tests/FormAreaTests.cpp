// Chart areas on forms through the component's entry: creation and its
// slot, the placeholder of the form editor, printing in slices, the
// activation a click brings, hot-link pictures, the actions reported to the
// application, and offscreen areas.
#include "engine/chart/component/FormAreas.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t P = 1024;

// One form object's side of the protocol: its event record, rectangle, name
// and the slot that keeps the area's handle.
struct FormObject {
    FormObject(const char* text, Rect r) : rect(r) {
        name[0] = uint8_t(std::strlen(text));
        std::memcpy(name + 1, text, name[0]);
    }
    AreaEventRecord event{};
    Rect rect;
    uint8_t name[32];
    int32_t slot = 0;
    ChartArea* Area() const { return AreaRecord(Handle(uint32_t(slot))); }
};

class FormAreaTest : public ::testing::Test {
protected:
    intptr_t Send(FormObject& object, int16_t code, intptr_t first = 0, int32_t second = 0, int16_t reply = 1) {
        object.event = AreaEventRecord{};
        object.event.eventCode = code;
        object.event.firstValue = first;
        object.event.secondValue = second;
        object.event.reply = reply;
        void* block[4] = {&object.event, &object.rect, object.name, &object.slot};
        intptr_t answer = 0;
        ChartAreaEntry(1, block, &chart_.slot, &answer);
        return object.event.firstValue;
    }
    int AreaCount() {
        int n = 0;
        for (Handle h = chart_.State()->areaList; h; h = AreaRecord(h)->nextArea) n++;
        return n;
    }
    void SetUp() override {
        TbxGetPort(&saved_);
        const Rect bounds{40, 40, 460, 760};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\004Form"), false, 0, InFrontOfAll(),
                               true, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
    }
    void TearDown() override {
        chart_.Stop();
        TbxSetPort(saved_);
        if (window_) TbxDisposeWindow(window_);
    }
    EngineResourceFile resources_;
    StartedChart chart_;
    WindowPtr window_ = nullptr;
    GrafPtr saved_ = nullptr;
};

bool LogHas(const std::string& text) {
    for (const std::string& line : TbxPresentationLog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST_F(FormAreaTest, AnAreaWithoutANameGetsNoRecordAndItsPlaceholderSaysSo) {
    FormObject unnamed("", Rect{10, 10, 200, 400});
    const int before = AreaCount();
    Send(unnamed, kAreaEventCreate, 0, 1);
    EXPECT_EQ(unnamed.slot, 0);
    EXPECT_EQ(AreaCount(), before);
    TbxClearPresentationLog();
    // The placeholder takes the form's table at 14.
    EXPECT_EQ(Send(unnamed, kAreaEventPlaceholder, 0, 0, 1), 102);
    EXPECT_TRUE(LogHas("The chart area has no name"));
    TbxClearPresentationLog();
    Send(unnamed, kAreaEventPlaceholder, 0, 0, 0);
    EXPECT_TRUE(LogHas("The form has no table"));
}

TEST_F(FormAreaTest, ANamedAreaIsMadeDrawnAndClosedWithNothingLeft) {
    // Made, drawn and closed twice: what drawing loads once and keeps (the
    // format names, the patterns) is loaded the first time, and the second
    // round must leave nothing behind.
    int32_t live = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        live = TbxLiveHandleCount();
        FormObject object("vChart", Rect{20, 20, 300, 500});
        Send(object, kAreaEventCreate, 0, 0);
        ASSERT_NE(object.slot, 0);
        ChartArea* area = object.Area();
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->kind, kAreaFullEditing);
        EXPECT_EQ(chart_.State()->currentArea, Handle(uint32_t(object.slot)));
        // Its objects are drawn at an update.
        Handle shape = 0;
        const UnitsRect r{20 * P, -40 * P, -20 * P, 40 * P};
        ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
        ASSERT_EQ(AddObjectToArea(area, shape), noErr);
        TbxClearPresentationLog();
        {
            // The page the engine shows is noted as the area's.
            EngineRecorder engine{80};
            engine.Answer(80, [](EngineCallbackBlock* block) { block->long1.Set(3); });
            Send(object, kAreaEventUpdate);
        }
        EXPECT_EQ(object.Area()->formPage, 3);
        bool painted = false;
        for (const std::string& line : TbxPresentationLog()) painted = painted || line.rfind("FrameRect", 0) == 0;
        EXPECT_TRUE(painted);
        EXPECT_EQ(Send(object, kAreaEventAskKind), 357);
        Send(object, kAreaEventClose);
        EXPECT_EQ(object.slot, 0);
    }
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

TEST_F(FormAreaTest, APrintAreaPrintsInSlicesUntilNothingIsLeft) {
    FormObject object("vPrint", Rect{0, 0, 200, 300});
    Send(object, kAreaEventCreate, 0, 0, 0);
    ASSERT_NE(object.slot, 0);
    ChartArea* area = object.Area();
    EXPECT_EQ(area->kind, kAreaForPrinting);
    Handle shape = 0;
    const UnitsRect r{500 * P, -40 * P, -1000 * P, 40 * P};
    ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
    ASSERT_EQ(AddObjectToArea(area, shape), noErr);
    EXPECT_EQ(Send(object, kAreaEventPrintStart), 0);
    int slices = 0;
    intptr_t left = Send(object, kAreaEventPrintHeight);
    EXPECT_GT(left, 720);
    while (left > 0 && slices < 10) {
        Send(object, kAreaEventPrintSlice);
        slices++;
        const intptr_t now = Send(object, kAreaEventPrintHeight);
        EXPECT_LT(now, left);
        left = now;
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(slices, 3) << "1500 points in slices of 720";
    Send(object, kAreaEventClose);
}

namespace {
std::vector<int32_t>& MethodArguments() {
    static std::vector<int32_t> arguments;
    return arguments;
}
} // namespace

TEST_F(FormAreaTest, AClickOnASecondAreaDeactivatesTheFirstAndReportsWhatTheMaskAsks) {
    FormObject first("vOne", Rect{0, 0, 200, 320}), second("vTwo", Rect{210, 0, 410, 320});
    Send(first, kAreaEventCreate, 0, 0);
    Send(second, kAreaEventCreate, 0, 0);
    ASSERT_TRUE(first.slot && second.slot);
    Send(first, kAreaEventActivate);
    EXPECT_TRUE(first.Area()->active);
    // A click on the second: the first is deactivated, the second activated.
    Send(second, kAreaEventMouseDown);
    EXPECT_FALSE(first.Area()->active);
    EXPECT_TRUE(second.Area()->active);
    EXPECT_EQ(chart_.State()->lastDeactivatedArea, 0u) << "the activation came after";

    // The mask asks for deactivation (code 4): 301 and the event method
    // hears (area, 8, table, field).
    std::strcpy(reinterpret_cast<char*>(chart_.State()->eventMethod), "\x07OnChart");
    second.Area()->actionMask = 1 << 3;
    second.Area()->tableNumber = 2;
    second.Area()->fieldNumber = 5;
    MethodArguments().clear();
    EngineRecorder engine{117, 118};
    engine.Answer(117, [](EngineCallbackBlock* block) { block->long1.Set(9); });
    engine.Answer(118, [](EngineCallbackBlock* block) {
        Handle values = block->handle.GetHandle();
        for (int16_t i = 1; i <= 4; i++) MethodArguments().push_back(GetHostValueAt(values, i)->Read<int32_t>(2));
    });
    EXPECT_EQ(Send(second, kAreaEventDeactivate), kAreaActionReported);
    ASSERT_EQ(MethodArguments().size(), 4u);
    EXPECT_EQ(MethodArguments()[0], second.slot);
    EXPECT_EQ(MethodArguments()[1], 8);
    EXPECT_EQ(MethodArguments()[2], 2);
    EXPECT_EQ(MethodArguments()[3], 5);
    // Activation (code 3) is not in the mask: nothing is reported.
    MethodArguments().clear();
    EXPECT_NE(Send(second, kAreaEventActivate), kAreaActionReported);
    EXPECT_TRUE(MethodArguments().empty());
    Send(first, kAreaEventClose);
    Send(second, kAreaEventClose);
}

TEST_F(FormAreaTest, APictureCallFindsAHotLinkWhoseNameDiffersOnlyInCase) {
    FormObject object("vLinks", Rect{0, 0, 200, 320});
    Send(object, kAreaEventCreate, 0, 0);
    ChartArea* area = object.Area();
    Handle shape = 0, list = 0;
    const UnitsRect r{20 * P, -40 * P, -20 * P, 40 * P};
    ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
    ASSERT_EQ(AddObjectToArea(area, shape), noErr);
    ASSERT_EQ(NewObjectList(0, &list), noErr);
    AppendObjectToList(shape, list);
    AppendHotLink(area, NewHotLinkNode(reinterpret_cast<const uint8_t*>("\005Sales"), MakeFourCharCode("PICT"), list));
    uint8_t key[40] = {0};
    const FourCharCode kind = MakeFourCharCode("PICT");
    std::memcpy(key, &kind, 4);
    std::memcpy(key + 4, "\005SALES", 6);
    intptr_t answer = intptr_t(key);
    ChartAreaEntry(-6, reinterpret_cast<void*>(intptr_t(object.slot)), &chart_.slot, &answer);
    ASSERT_GT(answer, 0);
    Rect frame;
    TbxGetPictureFrame(Handle(uint32_t(answer)), &frame);
    EXPECT_GT(frame.right - frame.left, 70);
    TbxDisposeHandle(Handle(uint32_t(answer)));
    std::memcpy(key + 4, "\005Other", 6);
    answer = intptr_t(key);
    ChartAreaEntry(-6, reinterpret_cast<void*>(intptr_t(object.slot)), &chart_.slot, &answer);
    EXPECT_EQ(answer, -1);
    answer = intptr_t(key);
    ChartAreaEntry(-6, reinterpret_cast<void*>(intptr_t(12345)), &chart_.slot, &answer);
    EXPECT_EQ(answer, 0) << "no such area";
    Send(object, kAreaEventClose);
}
