// Chart routines on documents, fields of records, pictures and the editor's menus. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"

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
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>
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

std::vector<uint8_t> Bytes(Handle h) {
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
    std::vector<uint8_t> value = Bytes(gStored[2]);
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
    EXPECT_EQ(Bytes(targetRecord), Bytes(sourceRecord));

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
