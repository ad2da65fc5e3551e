// Chart routines on documents, fields of records, pictures and the editor's menus. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
#include "engine/chart/tests/ChartDialogFixture.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartArea.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int32_t P = 1024;

// A framed rectangle of the area, in units (top, left, bottom, right).
Handle AddRectangle(ChartArea* area, UnitsRect r) {
    Handle shape = 0;
    if (CreateShapeObject(area, &r, 0, &shape) != noErr) return 0;
    uint8_t* pen = ObjectBytes(shape) + kShapePen;
    pen[kPaintMode] = 1;
    const int16_t solid = 1;
    std::memcpy(pen + kPaintValue, &solid, 2);
    AddObjectToArea(area, shape);
    return shape;
}

std::vector<uint8_t> HandleBytes(Handle h) {
    const uint8_t* p = TbxDeref(h);
    return std::vector<uint8_t>(p, p + TbxGetHandleSize(h));
}

// Table 2 of two as the component's calls see it: field 1 an alpha, 2 a
// picture and 3 a BLOB field; the current record's pictures are kept here.
Handle gStored[4];

void ServeFields(EngineRecorder& engine) {
    for (Handle& h : gStored) h = 0;
    engine.Answer(9, [](EngineCallbackBlock* b) { b->long1.Set(2); });
    engine.Answer(12, [](EngineCallbackBlock* b) {
        static const int16_t kTypes[4] = {0, kFieldAlpha, kFieldPicture, kFieldBlob};
        if (b->tableNumber != 2 || b->fieldNumber < 1 || b->fieldNumber > 3) {
            b->result = -1;
            return;
        }
        b->long1.Set(kTypes[b->fieldNumber]);
    });
    engine.Answer(17, [](EngineCallbackBlock* b) {
        b->long1.Set(b->fieldNumber == 3 ? kFieldBlob : kFieldPicture);
        const Handle kept = gStored[b->fieldNumber & 3];
        b->textHandle = 0;
        if (!kept) return;
        b->textHandle = TbxNewHandle(TbxGetHandleSize(kept));
        std::memcpy(TbxDeref(b->textHandle), TbxDeref(kept), size_t(TbxGetHandleSize(kept)));
    });
    engine.Answer(18, [](EngineCallbackBlock* b) {
        Handle& kept = gStored[b->fieldNumber & 3];
        if (kept) TbxDisposeHandle(kept);
        kept = TbxNewHandle(TbxGetHandleSize(b->textHandle));
        std::memcpy(TbxDeref(kept), TbxDeref(b->textHandle), size_t(TbxGetHandleSize(b->textHandle)));
    });
}

void ForgetFields() {
    for (Handle& h : gStored)
        if (h) TbxDisposeHandle(h), h = 0;
}

// The engine's port while a field is written: a window of the test's own,
// whose clip region goes with it.
class EnginePort {
public:
    EnginePort() {
        const Rect bounds{0, 0, 200, 300};
        TbxGetPort(&saved_);
        window_ = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Form"), false, 0, nullptr,
                                false, 0);
        TbxSetPort(window_);
    }
    ~EnginePort() {
        TbxSetPort(saved_);
        TbxDisposeWindow(window_);
    }

private:
    GrafPtr saved_ = nullptr;
    WindowPtr window_ = nullptr;
};

} // namespace

TEST_F(ChartRoutines, AnAreaGoesIntoAFieldAndComesBackFromIt) {
    EnginePort port;
    EngineRecorder engine({9, 12, 17, 18});
    ServeFields(engine);
    ChartArea* area = DefaultArea();
    AddRectangle(area, UnitsRect{-10 * P, 10 * P, -60 * P, 90 * P});
    AddRectangle(area, UnitsRect{-80 * P, 20 * P, -120 * P, 50 * P});
    int32_t reference = -1, objects = -2;
    int16_t table = 2, field = 2, mode = 3;
    Run(8, {&reference, &objects, &table, &field, &mode});
    ASSERT_EQ(LastError(), 0);
    ASSERT_TRUE(gStored[2]);
    std::vector<uint8_t> value = HandleBytes(gStored[2]);
    ASSERT_GT(value.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(value.end() - 6, value.end()), std::vector<uint8_t>(6, 0)) << "the trailer";
    EXPECT_GE(FindPrivateBlock(area, gStored[2]), 0);

    // A new document, then the field's back: both rectangles.
    Run(4, {&reference});
    ASSERT_EQ(ObjectListCount(area->objectList), 0);
    area->modified = 0;
    Run(5, {&reference, &table, &field});
    ASSERT_EQ(LastError(), 0);
    ASSERT_EQ(ObjectListCount(area->objectList), 2);
    EXPECT_EQ(ObjectKind(ObjectListAt(area->objectList, 0)), kObjectRectangle);
    EXPECT_TRUE(area->modified) << "marked changed";

    // The modes: the picture alone carries no block; the data alone sits in
    // an empty picture. Only the selected object: one object back.
    mode = 1;
    Run(8, {&reference, &objects, &table, &field, &mode});
    EXPECT_LT(FindPrivateBlock(area, gStored[2]), 0);
    mode = 2;
    field = 3;
    SetObjectSelected(ObjectListAt(area->objectList, 1), true);
    RebuildSelectionGroup(area);
    objects = 0;
    Run(8, {&reference, &objects, &table, &field, &mode});
    ASSERT_EQ(LastError(), 0);
    Run(5, {&reference, &table, &field});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(area->objectList), 1) << "the BLOB field holds the selected object";

    // A field without a value leaves the area as it is.
    field = 2;
    TbxDisposeHandle(gStored[2]);
    gStored[2] = 0;
    Run(5, {&reference, &table, &field});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(area->objectList), 1);
    ForgetFields();
}

TEST_F(ChartRoutines, FieldRoutinesRefuseWhatIsNoPictureFieldAndNoObject) {
    EnginePort port;
    EngineRecorder engine({9, 12, 17, 18});
    ServeFields(engine);
    int32_t reference = -1;
    struct Case {
        const char* name;
        int16_t routine;
        int32_t objects;
        int16_t table, field;
        bool withObject;
        int16_t error;
    };
    const Case cases[] = {
        {"5: table beyond the structure", 5, 0, 3, 2, false, 6},
        {"5: table 0", 5, 0, 0, 2, false, 6},
        {"5: no such field", 5, 0, 2, 9, false, 7},
        {"5: an alpha field", 5, 0, 2, 1, false, 54},
        {"8: an alpha field", 8, -2, 2, 1, true, 54},
        {"8: field 0", 8, -2, 2, 0, true, 7},
        {"8: nothing selected", 8, 0, 2, 2, true, 15},
        {"8: no object with the id", 8, 77, 2, 2, true, 12},
        {"8: the area has no objects", 8, -1, 2, 2, false, 16},
        {"8: below -2", 8, -5, 2, 2, true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(4, {&reference});
        if (c.withObject) AddRectangle(DefaultArea(), UnitsRect{-10 * P, 10 * P, -60 * P, 90 * P});
        int32_t objects = c.objects;
        int16_t table = c.table, field = c.field, mode = 3;
        if (c.routine == 5) Run(5, {&reference, &table, &field});
        else Run(8, {&reference, &objects, &table, &field, &mode});
        EXPECT_EQ(LastError(), c.error);
        EXPECT_FALSE(gStored[2]) << "nothing stored";
    }
    // A handle of none is refused; a handle of chart document data loads.
    int32_t none = 0;
    Run(7, {&reference, &none});
    EXPECT_EQ(LastError(), 8);
    ForgetFields();
}

TEST_F(ChartRoutines, DocumentsMoveBetweenAreasThroughHandlesAndCopies) {
    ChartArea* source = DefaultArea();
    AddRectangle(source, UnitsRect{-10 * P, 10 * P, -60 * P, 90 * P});
    AddRectangle(source, UnitsRect{-80 * P, 20 * P, -120 * P, 50 * P});
    SetObjectSelected(ObjectListAt(source->objectList, 0), true);
    RebuildSelectionGroup(source);
    const intptr_t made = Run(10, {});
    ASSERT_NE(made, 0);
    int32_t targetReference = int32_t(made), sourceReference = -1;
    ChartArea* target = AreaRecord(Handle(uint32_t(made)));
    ASSERT_TRUE(target);

    // A chart document in a memory block, and a picture from routine 9.
    Handle document = TbxNewHandle(0);
    ASSERT_EQ(WriteChartDocument(source, document, 0), noErr);
    int32_t data = int32_t(uint32_t(document));
    Run(7, {&targetReference, &data});
    ASSERT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(target->objectList), 2);
    TbxDisposeHandle(document);
    int32_t wholeDocument = -2;
    const intptr_t picture = Run(9, {&sourceReference, &wholeDocument});
    ASSERT_NE(picture, 0);
    Run(4, {&targetReference});
    data = int32_t(picture);
    Run(7, {&targetReference, &data});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(target->objectList), 2);
    TbxDisposeHandle(Handle(uint32_t(picture)));

    // Routine 6: a bad mode or area is 1; mode 2 appends deselected copies
    // with new ids; mode 1 the settings, the target's own last id and a
    // print record of its own.
    Run(4, {&targetReference});
    for (auto [from, to, mode] : {std::tuple{sourceReference, targetReference, int16_t(4)},
                                  std::tuple{sourceReference, int32_t(12345), int16_t(1)},
                                  std::tuple{int32_t(0), targetReference, int16_t(2)}}) {
        int16_t m = mode;
        Run(6, {&from, &to, &m});
        EXPECT_EQ(LastError(), 1);
    }
    EXPECT_EQ(ObjectListCount(target->objectList), 0);
    target->Put<int32_t>(kSetLastObjectId, 40);
    source->Put<int32_t>(kSetPageWidth, 500 * P);
    int16_t mode = 3;
    Run(6, {&sourceReference, &targetReference, &mode});
    ASSERT_EQ(LastError(), 0);
    ASSERT_EQ(ObjectListCount(target->objectList), 2);
    for (int16_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(ObjectFlags(ObjectListAt(target->objectList, i)) & kObjectSelected);
        EXPECT_EQ(ObjectGet<int32_t>(ObjectListAt(target->objectList, i), kObjId), 41 + i);
    }
    EXPECT_EQ(target->Get<int32_t>(kSetPageWidth), 500 * P);
    EXPECT_EQ(target->Get<int32_t>(kSetLastObjectId), 42);
    const Handle sourceRecord = Handle(uint32_t(source->Get<int32_t>(kSetPrintRecord)));
    const Handle targetRecord = Handle(uint32_t(target->Get<int32_t>(kSetPrintRecord)));
    ASSERT_TRUE(targetRecord);
    EXPECT_NE(targetRecord, sourceRecord);
    EXPECT_EQ(HandleBytes(targetRecord), HandleBytes(sourceRecord));

    // What the target now draws: the copied rectangles' frames.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(target->drawingWindow);
    RelayoutAreaView(target);
    UpdateAreaRegion(target, &target->viewRect);
    TbxSetPort(saved);
    Rect frame;
    UnitsRect first = ObjectGet<UnitsRect>(ObjectListAt(target->objectList, 0), kObjRect);
    UnitsRectToViewRect(target, &first, &frame);
    const Surface* surface = TbxPortSurface(target->drawingWindow);
    ASSERT_TRUE(surface);
    const int16_t midV = int16_t((frame.top + frame.bottom) / 2);
    bool inked = false;
    for (int16_t h = int16_t(frame.left - 2); h <= frame.left + 2; ++h)
        if (h >= 0 && h < surface->width && midV >= 0 && midV < surface->height)
            inked = inked || surface->At(h, midV) != 0xFFFFFF;
    EXPECT_TRUE(inked) << "the copied rectangle's left edge is drawn";
    SavePortPng(target->drawingWindow, QZ_SCREENSHOT_DIR "/chart-routine-copied-area.png");
    Run(11, {&targetReference});
}

TEST_F(ChartRoutines, TheAreasPageAndVisibleRectangleInPoints) {
    ChartArea* area = DefaultArea();
    int32_t reference = -1;
    int16_t which = 0;
    double r[4] = {0, 0, 0, 0};
    Run(12, {&reference, &which, &r[0], &r[1], &r[2], &r[3]});
    ASSERT_EQ(LastError(), 0);
    const UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
    EXPECT_DOUBLE_EQ(r[0], (page.left - GetAreaOriginH(area)) / 1024.0);
    EXPECT_DOUBLE_EQ(r[1], (GetAreaOriginV(area) - page.top) / 1024.0);
    EXPECT_DOUBLE_EQ(r[2] - r[0], area->Get<int32_t>(kSetPageWidth) / 1024.0);
    EXPECT_DOUBLE_EQ(r[3] - r[1], area->Get<int32_t>(kSetPageHeight) / 1024.0) << "the vertical axis points up";
    which = 1;
    Run(12, {&reference, &which, &r[0], &r[1], &r[2], &r[3]});
    UnitsRect visible;
    ViewRectToUnitsRect(area, &area->viewRect, &visible);
    EXPECT_DOUBLE_EQ(r[2] - r[0], (visible.right - visible.left) / 1024.0);
    EXPECT_DOUBLE_EQ(r[0], (visible.left - GetAreaOriginH(area)) / 1024.0);
}

namespace {

// The menu and item a command code names, as routine 22 marks it: the
// allowed bit it clears.
struct Named {
    int16_t menu, item;
};
Named ClearedBit(ChartArea* area, const int32_t before[26]) {
    for (int16_t menu = 0; menu < 26; ++menu)
        for (int16_t item = 0; item < 32; ++item)
            if ((before[menu] ^ area->menuStates[menu][1]) >> item & 1) return {menu, item};
    return {-1, -1};
}

} // namespace

TEST_F(ChartRoutines, MenuCommandsNameTheMenuAndItemOfTheirCode) {
    ChartArea* area = DefaultArea();
    int32_t reference = -1;
    struct Case {
        int32_t code;
        int16_t menu, item; // -1: error 3
    };
    const Case cases[] = {
        {1013, 2, 3},   {1003, 2, 4},   {1005, 2, 5},   {4016, 3, 12},  {4002, 5, 1},   {4012, 5, 6},
        {13005, 14, 5}, {12005, 13, 4}, {12003, 13, 3}, {50001, 1, 1},  {22003, 23, 3}, {19000, 20, 0},
        {2, 0, 1},      {7, 0, 6},      {1, 1, 1},
        {0, -1, -1},    {51000, -1, -1}, {25001, -1, -1}, {49001, -1, -1}, {19005, -1, -1}, {2999, -1, -1},
        {2002, -1, -1}, {24032, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        int32_t before[26];
        for (int m = 0; m < 26; ++m) before[m] = area->menuStates[m][1];
        int32_t code = c.code;
        int16_t value = 1;
        Run(22, {&reference, &code, &value});
        if (c.menu < 0) {
            EXPECT_EQ(LastError(), 3);
            continue;
        }
        ASSERT_EQ(LastError(), 0);
        const Named named = ClearedBit(area, before);
        EXPECT_EQ(named.menu, c.menu);
        EXPECT_EQ(named.item, c.item);
        // Read back in the same terms, then allowed again.
        value = -1;
        Run(22, {&reference, &code, &value});
        EXPECT_EQ(value, 1);
        value = 0;
        Run(22, {&reference, &code, &value});
        value = -1;
        Run(22, {&reference, &code, &value});
        EXPECT_EQ(value, 0);
    }
}

TEST_F(ChartRoutines, MenuCommandsRunWhatTheirItemDoesWhenItIsEnabled) {
    ChartArea* area = DefaultArea();
    int32_t reference = -1;
    area->madeByRoutine = 0;
    struct Case {
        int32_t code;
        int32_t offset;
        int16_t expected;
        bool wide;
    };
    const Case cases[] = {
        {23002, kSetArrowEnds, 1, false},  // line ends
        {22001, kSetPen + kPenWidth, 256, true}, // line width
        {11003, kSetJustification, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        int32_t code = c.code;
        Run(19, {&reference, &code});
        ASSERT_EQ(LastError(), 0);
        const int16_t got = c.wide ? area->Get<int16_t>(c.offset) : int16_t(area->Get<int8_t>(c.offset));
        EXPECT_EQ(got, c.expected);
    }
    // Disabled in the area: the item, or its whole menu.
    area->settings[kSetArrowEnds] = 0;
    int32_t code = 23002;
    area->menuStates[24][0] &= ~(1 << 2);
    Run(19, {&reference, &code});
    EXPECT_EQ(LastError(), 4);
    area->menuStates[24][0] |= 1 << 2;
    area->menuStates[24][0] &= ~1;
    Run(19, {&reference, &code});
    EXPECT_EQ(LastError(), 4);
    EXPECT_EQ(area->settings[kSetArrowEnds], 0);
    // An area a routine made is not asked.
    area->madeByRoutine = 1;
    Run(19, {&reference, &code});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(area->settings[kSetArrowEnds], 1);
    area->menuStates[24][0] |= 1;
    code = 30001;
    Run(19, {&reference, &code});
    EXPECT_EQ(LastError(), 3);

    // Tools: codes 1 to 7, from code 3 on kept chosen; the buttons of an
    // area on a form drawn again with the chosen one pressed.
    const Rect bounds{0, 0, 300, 400};
    WindowPtr window = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Form"), false, 0,
                                     nullptr, false, 0);
    Handle form = NewAreaRecord();
    ASSERT_TRUE(form);
    InitAreaContent(form, nullptr);
    ChartArea* shown = AreaRecord(form);
    shown->formPort = window;
    shown->layoutRect = bounds;
    shown->settings[kSetToolButtons] = 1;
    RelayoutAreaView(shown);
    std::memset(shown->toolEnabled, 1, sizeof shown->toolEnabled);
    int32_t formReference = int32_t(uint32_t(form));
    SetDrawingRecording(true);
    ClearDrawingLog();
    code = 4;
    Run(19, {&formReference, &code});
    SetDrawingRecording(false);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(shown->Get<int8_t>(kSetCurrentTool), 3);
    EXPECT_EQ(shown->settings[kSetToolSticky], 1);
    int inverted = 0;
    for (const std::string& line : DrawingLog()) inverted += line.rfind("InvertRect", 0) == 0;
    EXPECT_EQ(inverted, 1) << "the pressed tool";
    code = 2;
    Run(19, {&formReference, &code});
    EXPECT_EQ(shown->settings[kSetToolSticky], 0);
    EXPECT_EQ(shown->Get<int8_t>(kSetCurrentTool), 1);
    CloseAreaContent(form);
    DisposeAreaRecord(form);
    TbxDisposeWindow(window);
}

TEST_F(ChartRoutines, MenuItemStatesAndTheApplicationsRestriction) {
    ChartArea* area = DefaultArea();
    int32_t reference = -1;
    auto state = [&](int32_t code, std::string* text = nullptr) {
        int16_t checked = 9, enabled = 9;
        uint8_t item[256] = {3, 'x', 'y', 'z'};
        int32_t c = code;
        Run(20, {&reference, &c, &checked, &enabled, item});
        if (text) text->assign(reinterpret_cast<char*>(item + 1), item[0]);
        return std::pair<int16_t, int16_t>{checked, enabled};
    };
    // Tools: the current one checked, enabled from the palette.
    area->Put<int8_t>(kSetCurrentTool, 2);
    area->toolEnabled[4] = 0;
    area->toolEnabled[2] = 1;
    EXPECT_EQ(state(3), (std::pair<int16_t, int16_t>{1, 1}));
    EXPECT_EQ(state(5), (std::pair<int16_t, int16_t>{0, 0}));
    // A menu of one mark and one of several checks.
    area->menuStates[24][2] = 3;
    area->menuStates[18][2] = 1 << 5;
    area->menuStates[24][0] |= 0xF;
    EXPECT_EQ(state(23003).first, 1);
    EXPECT_EQ(state(23002).first, 0);
    EXPECT_EQ(state(17005).first, 1);
    EXPECT_EQ(state(17004).first, 0);
    EXPECT_EQ(state(23000), (std::pair<int16_t, int16_t>{0, 1})) << "the whole menu";
    // Texts: the item's own, the field display's, none for a pattern menu.
    std::string text;
    state(1001, &text);
    EXPECT_FALSE(text.empty());
    area->settings[kSetFieldDisplay] = 1;
    std::string shown, hidden;
    state(6006, &shown);
    area->settings[kSetFieldDisplay] = 0;
    state(6006, &hidden);
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(shown, hidden);
    state(18004, &text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(state(25001), (std::pair<int16_t, int16_t>{-32000, -32000}));
    EXPECT_EQ(LastError(), 3);

    // The restriction: read, switched on, and an item not allowed reads as
    // disabled.
    int16_t restrict = -1;
    Run(21, {&reference, &restrict});
    EXPECT_EQ(restrict, 0);
    restrict = 1;
    Run(21, {&reference, &restrict});
    restrict = -1;
    Run(21, {&reference, &restrict});
    EXPECT_EQ(restrict, 1);
    int32_t code = 23003;
    int16_t value = 1;
    Run(22, {&reference, &code, &value});
    EXPECT_EQ(state(23003).second, 0);
    restrict = 0;
    Run(21, {&reference, &restrict});
    EXPECT_EQ(state(23003).second, 1) << "allowed masks apply only while restricted";

    // An area of a form shows the marker that opens the editor while item
    // 14 of the File menu is allowed.
    Handle form = NewAreaRecord();
    ASSERT_TRUE(form);
    InitAreaContent(form, nullptr);
    AreaRecord(form)->menuMarkerShown = 1;
    for (int m = 0; m < 26; ++m) AreaRecord(form)->menuStates[m][1] = -1;
    int32_t formReference = int32_t(uint32_t(form));
    code = 1012;
    value = 1;
    Run(22, {&formReference, &code, &value});
    EXPECT_EQ(AreaRecord(form)->menuMarkerShown, 1) << "not restricted";
    restrict = 1;
    Run(21, {&formReference, &restrict});
    EXPECT_EQ(AreaRecord(form)->menuMarkerShown, 0);
    value = 0;
    Run(22, {&formReference, &code, &value});
    EXPECT_EQ(AreaRecord(form)->menuMarkerShown, 1);
    CloseAreaContent(form);
    DisposeAreaRecord(form);

    // A disposed area: error 1, and the outputs read "not given" instead of
    // what the last call left in them; a flag that only sets stays as given.
    Handle gone = NewAreaRecord();
    DisposeAreaRecord(gone);
    reference = int32_t(uint32_t(gone));
    EXPECT_EQ(state(23003), (std::pair<int16_t, int16_t>{-32000, -32000}));
    EXPECT_EQ(LastError(), 1);
    restrict = -1;
    Run(21, {&reference, &restrict});
    EXPECT_EQ(restrict, -32000);
    EXPECT_EQ(LastError(), 1);
    restrict = 1;
    Run(21, {&reference, &restrict});
    EXPECT_EQ(restrict, 1);
    code = 23003;
    value = -1;
    Run(22, {&reference, &code, &value});
    EXPECT_EQ(value, -32000);
}

namespace {

// Routines of files and printing: the chart of ChartDialogFixture (its
// offscreen area "Sales", the test's folder as the default one, a user
// scripted through the responder), the routines sent through its slot.
class ChartRoutinesWithFiles : public ChartDialogFixture {
protected:
    void SetUp() override {
        ChartDialogFixture::SetUp();
        TbxResetPrinting();
        TbxPrKeepPages(true);
        reference = int32_t(uint32_t(handle));
    }
    void TearDown() override {
        TbxPrKeepPages(false);
        TbxResetPrinting();
        ChartDialogFixture::TearDown();
    }
    void Run(int32_t routine, std::initializer_list<void*> arguments) {
        std::vector<void*> block(arguments);
        intptr_t answer = 0;
        ChartAreaEntry(routine, block.data(), &chart->slot, &answer);
    }
    int16_t LastError() {
        uint8_t text[256] = {0};
        void* block[1] = {text};
        intptr_t code = -7;
        ChartAreaEntry(13, block, &chart->slot, &code);
        return int16_t(code);
    }
    static uint8_t* P(const std::string& text, uint8_t* into) {
        into[0] = uint8_t(text.size());
        std::memcpy(into + 1, text.data(), text.size());
        return into;
    }
    int32_t reference = 0;
};

// A print dialog accepted as it stands.
class AcceptingPrinter final : public win32::DialogResponder {
public:
    AcceptingPrinter() { win32::SetDialogResponder(this); }
    ~AcceptingPrinter() override { win32::SetDialogResponder(nullptr); }
    bool AnswerPrintDialog(win32::PrintDialogChoices*) override {
        ++asked;
        return true;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int asked = 0;
};

} // namespace

TEST_F(ChartRoutinesWithFiles, AnAreaIsSavedToAPathOrAChosenNameAndOpenedAgain) {
    AddRectangle(100);
    AddRectangle(40);
    ScriptedUser user;
    uint8_t path[256], type[256], none[1] = {0};
    int16_t flag = 0;
    // A type of three characters saves a chart document; the path is used
    // as it is given.
    Run(3, {&reference, P(PathOf("Revenue.QCT"), path), P("PIC", type), &flag});
    ASSERT_EQ(LastError(), 0);
    EXPECT_TRUE(user.fileDialogs.empty());
    CloseAreaDocumentFile(area);
    ASSERT_TRUE(std::filesystem::exists(folder / "Revenue.QCT"));
    // A picture of the selection: 15 without one.
    flag = 1;
    Run(3, {&reference, P(PathOf("Selection.PCT"), path), P("PICT", type), &flag});
    EXPECT_EQ(LastError(), 15);
    EXPECT_FALSE(std::filesystem::exists(folder / "Selection.PCT"));

    // No path: the save dialog; cancelled gives 20, a name chosen joins the
    // folder's path.
    user.files = {""};
    Run(3, {&reference, none, P("CTDC", type), &flag});
    EXPECT_EQ(LastError(), 20);
    ASSERT_EQ(user.fileDialogs.size(), 1u);
    EXPECT_TRUE(user.fileDialogs[0].save);
    user.files = {"Chosen"};
    Run(3, {&reference, none, none, &flag});
    EXPECT_EQ(LastError(), 0);
    CloseAreaDocumentFile(area);
    EXPECT_TRUE(std::filesystem::exists(folder / "Chosen.QCT"));
    EXPECT_EQ(PascalText(area->documentName), PathOf("Chosen.QCT")) << "the full path joined with '/'";
    // Folder and name longer than a file's name may be: 53, nothing saved.
    ASSERT_LT(PathOf("").size(), 200u);
    user.files = {std::string(256 - PathOf("").size(), 'n')};
    Run(3, {&reference, none, none, &flag});
    EXPECT_EQ(LastError(), 53);
    EXPECT_EQ(area->documentFile, 0);

    // Opened into another area by its path: a document replaces the content
    // and, named by the method, counts as trusted.
    Handle other = 0;
    ASSERT_EQ(CreateOffscreenArea(&other), 0);
    int32_t otherReference = int32_t(uint32_t(other));
    ChartArea* reader = AreaRecord(other);
    Handle extra = 0;
    const UnitsRect box{0, 0, -20 * 1024, 20 * 1024};
    ASSERT_EQ(CreateShapeObject(reader, &box, 0, &extra), noErr);
    AddObjectToArea(reader, extra);
    int16_t add = 0;
    Run(2, {&otherReference, P(PathOf("Revenue.QCT"), path), &add});
    ASSERT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(reader->objectList), 2);
    EXPECT_EQ(reader->untrustedContent, 0);
    CloseAreaDocumentFile(reader);
    // A missing file: the file system's error, the content kept.
    Run(2, {&otherReference, P(PathOf("Missing.QCT"), path), &add});
    EXPECT_LT(LastError(), 0);
    EXPECT_EQ(ObjectListCount(reader->objectList), 2);
    // The dialog cancelled: 20 and the document untouched; chosen there,
    // the content waits for the user's acceptance.
    user.files = {""};
    Run(2, {&otherReference, none, &add});
    EXPECT_EQ(LastError(), 20);
    EXPECT_EQ(ObjectListCount(reader->objectList), 2);
    EXPECT_FALSE(user.fileDialogs.back().save);
    user.files = {PathOf("Chosen.QCT")};
    Run(2, {&otherReference, none, &add});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(reader->untrustedContent, 1);
    CloseAreaDocumentFile(reader);
    // A picture file is imported: into a new document, or added.
    SetObjectSelected(ObjectListAt(area->objectList, 0), true);
    RebuildSelectionGroup(area);
    flag = 1;
    Run(3, {&reference, P(PathOf("Selection.PCT"), path), P("PICT", type), &flag});
    ASSERT_EQ(LastError(), 0);
    Run(2, {&otherReference, P(PathOf("Selection.PCT"), path), &add});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(reader->objectList), 1);
    add = 1;
    Run(2, {&otherReference, P(PathOf("Selection.PCT"), path), &add});
    EXPECT_EQ(ObjectListCount(reader->objectList), 2);
    CloseAreaContent(other);
    DisposeAreaRecord(other);
}

TEST_F(ChartRoutinesWithFiles, AnAreaIsPrintedAfterThePageSetupAndOnceARecord) {
    uint8_t* pen = ObjectBytes(AddRectangle(100)) + kShapePen;
    pen[kPaintMode] = 1;
    const int16_t solid = 1;
    std::memcpy(pen + kPaintValue, &solid, 2);
    int16_t progress = 0, setup = 0;
    {
        // Cancelled page setup: nothing printed.
        ScriptedUser user;
        setup = 1;
        Run(56, {&reference, &progress, &setup});
        EXPECT_EQ(LastError(), 20);
        EXPECT_TRUE(TbxPrKeptPages().empty());
        // The merge dialog cancelled; a negative table.
        int16_t table = 0;
        setup = 0;
        Run(57, {&reference, &table, &progress, &setup});
        EXPECT_EQ(LastError(), 20);
        table = -1;
        Run(57, {&reference, &table, &progress, &setup});
        EXPECT_EQ(LastError(), 6);
        EXPECT_TRUE(TbxPrKeptPages().empty());
    }
    AcceptingPrinter printer;
    setup = 1;
    Run(56, {&reference, &progress, &setup});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(printer.asked, 1) << "the page setup dialog";
    ASSERT_EQ(TbxPrKeptPages().size(), 1u);
    Surface page;
    ASSERT_TRUE(TbxPrPageImage(TbxPrKeptPages()[0], Handle(uint32_t(area->Get<int32_t>(kSetPrintRecord))), page));
    bool inked = false;
    for (uint32_t pixel : page.pixels) inked = inked || (pixel & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_TRUE(inked) << "the rectangle's frame is on the sheet";
    SaveSurfacePng(page, QZ_SCREENSHOT_DIR "/chart-routine-printed-page.png");
    // Once for each of three records of table 2's selection.
    {
        EngineRecorder engine({3, 5, 6, 8, 9, 51});
        engine.Answer(9, [](EngineCallbackBlock* b) { b->long1.Set(2); });
        engine.Answer(6, [](EngineCallbackBlock* b) { b->long1.Set(3); });
        int16_t table = 2;
        setup = 0;
        Run(57, {&reference, &table, &progress, &setup});
        EXPECT_EQ(LastError(), 0);
        EXPECT_EQ(TbxPrKeptPages().size(), 4u);
        table = 3;
        Run(57, {&reference, &table, &progress, &setup});
        EXPECT_EQ(LastError(), 6) << "beyond the tables";
    }
    // Without a print record: 59.
    const int32_t record = area->Get<int32_t>(kSetPrintRecord);
    area->Put<int32_t>(kSetPrintRecord, 0);
    Run(56, {&reference, &progress, &setup});
    EXPECT_EQ(LastError(), 59);
    area->Put<int32_t>(kSetPrintRecord, record);
}
