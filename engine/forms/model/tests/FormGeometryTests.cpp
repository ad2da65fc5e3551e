#include "engine/forms/model/Forms.h"
#include "engine/services/InternationalTables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Chain {
    std::vector<Handle> objects;
    ~Chain() {
        if (!objects.empty()) DisposeFormObject(objects.front());
    }
    Handle Add(Handle h, Rect rect, uint8_t options = 0) {
        FormObjectOf(h)->rect = rect;
        FormObjectOf(h)->resizingOptions = options;
        if (!objects.empty()) FormObjectOf(objects.back())->next = h;
        objects.push_back(h);
        return h;
    }
    Handle Splitter(Rect rect) {
        Handle h = Add(NewActiveObjectRecord(), rect);
        FormObjectAs<ActiveObjectRecord>(h)->kind = kButtonKind;
        FormObjectAs<ActiveObjectRecord>(h)->subKind = kSplitterSubKind;
        return h;
    }
};

std::vector<int16_t> Of(Handle h) {
    const Rect& r = FormObjectOf(h)->rect;
    return {r.top, r.left, r.bottom, r.right};
}

TEST(FormGeometry, ObjectsFollowTheWindowByTheirOptions) {
    const Rect content{0, 0, 200, 300};
    // Options: bit 0 move across, bit 1 grow across, bit 2 move down, bit 3 grow down.
    struct Case {
        uint8_t options;
        int16_t dh, dv;
        std::vector<int16_t> expected;
    } cases[] = {
        {0x0, 50, 0, {10, 10, 40, 100}},   {0x1, 50, 0, {10, 60, 40, 150}},   {0x2, 50, 0, {10, 10, 40, 150}},
        {0x3, 50, 0, {10, 60, 40, 150}},   {0x4, 0, 30, {40, 10, 70, 100}},   {0x8, 0, 30, {10, 10, 70, 100}},
        {0xA, 20, 30, {10, 10, 70, 120}},  {0x1, -50, 0, {10, -40, 40, 50}},  {0x0, 50, 30, {10, 10, 40, 100}},
    };
    for (const Case& c : cases) {
        Chain chain;
        Handle object = chain.Add(NewShapeObjectRecord(), {10, 10, 40, 100}, c.options);
        ResizeFormObjects(object, c.dh, c.dv, &content);
        EXPECT_EQ(Of(object), c.expected) << "options " << int(c.options) << " by " << c.dh << ", " << c.dv;
    }
}

// A vertical splitter at 150 cuts the content in two regions: objects right
// of it follow the window's right edge, objects left of it do not (their
// right region is the splitter's), and an object astride follows with its
// right edge only.
TEST(FormGeometry, SplittersBoundTheRegions) {
    const Rect content{0, 0, 200, 300};
    Chain chain;
    Handle splitter = chain.Splitter({0, 150, 200, 154});
    Handle left = chain.Add(NewShapeObjectRecord(), {10, 10, 40, 100}, 0x2);
    Handle right = chain.Add(NewShapeObjectRecord(), {10, 200, 40, 250}, 0x2);
    Handle astride = chain.Add(NewShapeObjectRecord(), {50, 100, 80, 250}, 0x2);
    Handle mover = chain.Add(NewShapeObjectRecord(), {90, 200, 120, 250}, 0x1);
    bool vertical = false;
    ASSERT_TRUE(IsOrientedBarObject(splitter, &vertical));
    EXPECT_TRUE(vertical);
    EXPECT_FALSE(IsOrientedBarObject(left, &vertical));
    ResizeFormObjects(chain.objects.front(), 40, 0, &content);
    EXPECT_EQ(Of(left), (std::vector<int16_t>{10, 10, 40, 100})) << "bounded by the splitter on its right";
    EXPECT_EQ(Of(right), (std::vector<int16_t>{10, 200, 40, 290}));
    EXPECT_EQ(Of(astride), (std::vector<int16_t>{50, 100, 80, 290})) << "its right corners follow the window";
    EXPECT_EQ(Of(mover), (std::vector<int16_t>{90, 240, 120, 290}));
    EXPECT_EQ(Of(splitter), (std::vector<int16_t>{0, 150, 200, 154}));
}

} // namespace

namespace {

// A vertical splitter at 150 to 160 between a list that grows with it on its
// left (bit 1) and a field that moves with it on its right (options 0); a
// label lies on the splitter.
TEST(FormGeometry, SplittersMoveWithinTheirLimits) {
    const Rect content{0, 0, 200, 300};
    struct Case {
        int16_t delta, moved;
    } cases[] = {{20, 20}, {-30, -30}, {0, 0}, {500, 50}, {-500, -130}};
    for (const Case& c : cases) {
        Chain chain;
        Handle list = chain.Add(NewShapeObjectRecord(), {10, 10, 190, 140}, 0x2);
        Handle splitter = chain.Splitter({0, 150, 200, 160});
        Handle label = chain.Add(NewShapeObjectRecord(), {90, 151, 100, 159});
        Handle field = chain.Add(NewShapeObjectRecord(), {10, 170, 40, 250});
        EXPECT_EQ(MoveSplitter(list, splitter, &content, c.delta), c.moved) << c.delta;
        EXPECT_EQ(Of(splitter), (std::vector<int16_t>{0, int16_t(150 + c.moved), 200, int16_t(160 + c.moved)}));
        EXPECT_EQ(Of(label), (std::vector<int16_t>{90, int16_t(151 + c.moved), 100, int16_t(159 + c.moved)}));
        EXPECT_EQ(Of(list), (std::vector<int16_t>{10, 10, 190, int16_t(140 + c.moved)})) << c.delta;
        EXPECT_EQ(Of(field), (std::vector<int16_t>{10, int16_t(170 + c.moved), 40, int16_t(250 + c.moved)})) << c.delta;
    }
}

// An object that stays put stops the splitter at its edge.
TEST(FormGeometry, ObjectsThatStayStopTheSplitter) {
    const Rect content{0, 0, 200, 300};
    Chain chain;
    Handle fixed = chain.Add(NewShapeObjectRecord(), {10, 200, 40, 250}, 0x1);
    Handle splitter = chain.Splitter({0, 150, 200, 160});
    EXPECT_EQ(MoveSplitter(fixed, splitter, &content, 100), 40);
    EXPECT_EQ(Of(fixed), (std::vector<int16_t>{10, 200, 40, 250}));
    // A hidden splitter does not move.
    FormObjectOf(splitter)->hidden = 1;
    EXPECT_EQ(MoveSplitter(fixed, splitter, &content, -10), 0);
}

} // namespace

namespace {

void SetName(Handle h, const char* name) {
    uint8_t* field = FormObjectOf(h)->name;
    field[0] = uint8_t(std::strlen(name));
    std::memcpy(field + 1, name, field[0]);
}

} // namespace

// The user drags a vertical splitter: its outline follows the mouse across,
// held within the limits, drawn and taken away in exclusive-or so the window
// is as it was; on release the splitter and the objects named after it move
// by the distance, and nothing else does. Through MoveSplitter the drag only
// measures, and the objects then follow by their options.
TEST(FormGeometry, DraggingASplitterFollowsTheMouseWithinItsLimits) {
    ClockUseManual(1000);
    StartTestScheduler();
    EventQueueReset();
    Rect bounds{100, 100, 300, 400};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Form"), true, 0,
                                    InFrontOfAll(), false, 0);
    ASSERT_NE(window, nullptr);
    TbxSetPort(window);
    const Rect content{0, 0, 200, 300};
    // Names are compared with the wildcard in the engine's collating order.
    LoadInternationalTables();
    auto drag = [&](std::vector<int16_t> moves) {
        EventQueueReset();
        Point press{100, 155};
        TbxLocalToGlobal(&press);
        EventQueueSetMouse(press);
        EventQueueSetButton(true);
        std::vector<PointerStep> steps;
        for (int16_t dx : moves) steps.push_back({2, {press.v, int16_t(press.h + dx)}, true});
        steps.push_back({2, steps.back().where, false});
        EventQueueScriptPointer(steps.data(), int(steps.size()));
    };

    for (bool throughMove : {false, true}) {
        Chain chain;
        Handle left = chain.Add(NewShapeObjectRecord(), {10, 10, 40, 100});
        Handle splitter = chain.Splitter({0, 150, 200, 160});
        SetName(splitter, "Split");
        Handle companion = chain.Add(NewShapeObjectRecord(), {20, 165, 30, 175});
        SetName(companion, "SplitLabel");
        Handle right = chain.Add(NewShapeObjectRecord(), {10, 200, 40, 280}, 0x2);
        const std::vector<uint32_t> before = TbxPortSurface(window)->pixels;
        SetDrawingRecording(true);
        ClearDrawingLog();
        drag({30, 300, 300});
        if (throughMove) {
            TbxSetPort(window);
            EXPECT_EQ(MoveSplitter(chain.objects.front(), splitter, &content, kDragSplitter), 74)
                << "the objects' limit (the growing object keeps a width) less 6";
            EXPECT_EQ(Of(splitter), (std::vector<int16_t>{0, 224, 200, 234}));
            EXPECT_EQ(Of(right), (std::vector<int16_t>{10, 274, 40, 280})) << "its left edge follows";
            EXPECT_EQ(Of(companion), (std::vector<int16_t>{20, 239, 30, 249}))
                << "by its options: it follows the splitter on its left";
        } else {
            EXPECT_EQ(DragSplitter(window, chain.objects.front(), splitter, &content, -20, 40, false), 40);
            EXPECT_EQ(Of(splitter), (std::vector<int16_t>{0, 190, 200, 200}));
            EXPECT_EQ(Of(companion), (std::vector<int16_t>{20, 205, 30, 215})) << "named after the splitter";
            EXPECT_EQ(Of(right), (std::vector<int16_t>{10, 200, 40, 280})) << "not named after it";
        }
        EXPECT_EQ(Of(left), (std::vector<int16_t>{10, 10, 40, 100}));
        std::vector<std::string> frames;
        for (const std::string& line : DrawingLog())
            if (line.rfind("FrameRect", 0) == 0) frames.push_back(line);
        const std::string last = throughMove ? "FrameRect 0 224 200 234" : "FrameRect 0 190 200 200";
        EXPECT_EQ(frames, (std::vector<std::string>{"FrameRect 0 150 200 160", "FrameRect 0 150 200 160",
                                                    "FrameRect 0 180 200 190", "FrameRect 0 180 200 190",
                                                    last, last}));
        SetDrawingRecording(false);
        ClearDrawingLog();
        EXPECT_EQ(TbxPortSurface(window)->pixels, before) << "the outline leaves nothing behind";
    }
    TbxResetWindows();
    EventQueueReset();
    ClearTestProcesses();
    ClockUseReal();
}
