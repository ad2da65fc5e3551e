// Chart routines that build charts from fields of records, bring them up to date and run the creation dialog. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/routines/ChartCommands.h"
#include "engine/chart/routines/RoutineArguments.h"
#include "framework/foundation/EngineTypeCodes.h"

#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Table 2 of two as the component's engine calls see it: region, product,
// units, amount, price and photo fields, and the records of its current
// selection.
struct Sale {
    const char* region;
    const char* product;
    // The three numeric fields have different widths, 16-bit, 32-bit and real, so a test can
    // choose the one whose sums outgrow their type.
    int16_t units;
    int32_t amount;
    double price;
};
// The records the engine answers read. The answers look here at the time of each call, so a test
// fills it before sending a routine and can replace it between two routines.
std::vector<Sale> gSales;
// Zero-based position in gSales: call 8 sets it back to the first record, call 3 moves it on by
// one and call 17 reads the record it stands on.
size_t gAt = 0;

struct Field {
    int16_t type, length;
    const char* name;
};
// The order must match the one-based constants below, since FieldOf takes entry fieldNumber - 1:
// kUnits is 3 and finds index 2. Only the alpha fields carry a length.
const Field kFields[] = {{kFieldAlpha, 10, "Region"}, {kFieldAlpha, 10, "Product"}, {kFieldInteger, 0, "Units"},
                         {kFieldLong, 0, "Amount"},   {kFieldReal, 0, "Price"},     {kFieldPicture, 0, "Photo"}};
constexpr int16_t kRegion = 1, kProduct = 2, kUnits = 3, kAmount = 4, kPrice = 5, kPhoto = 6;

// Gives null and sets the block's result to -1 for a table other than 2 or a field outside 1 to 6.
// Callers must test the pointer before they fill in the block.
const Field* FieldOf(EngineCallbackBlock* b) {
    if (b->tableNumber != 2 || b->fieldNumber < 1 || b->fieldNumber > 6) {
        b->result = -1;
        return nullptr;
    }
    return &kFields[b->fieldNumber - 1];
}

// Writes a length byte and then the characters, with no closing zero. The length has to fit in one
// byte, so the text may have at most 255 characters, and the target needs one byte more than the
// text.
void PutAlpha(uint8_t* into, const char* text) {
    into[0] = uint8_t(std::strlen(text));
    std::memcpy(into + 1, text, into[0]);
}

// Plays the engine over gSales: two tables, the selection's record count, a cursor that is rewound
// and moved on, field descriptions and field values. The lambdas capture nothing and work on the
// globals, so one registration serves a whole test.
void ServeSales(EngineRecorder& engine) {
    engine.Answer(9, [](EngineCallbackBlock* b) { b->long1.Set(2); });
    engine.Answer(6, [](EngineCallbackBlock* b) { b->long1.Set(int32_t(gSales.size())); });
    engine.Answer(51, [](EngineCallbackBlock* b) { b->long1.Set(0); });
    engine.Answer(8, [](EngineCallbackBlock*) { gAt = 0; });
    // Moves on without a bound. Running past the last record shows up in call 17, which refuses
    // with -1 once gAt reaches the record count.
    engine.Answer(3, [](EngineCallbackBlock*) { ++gAt; });
    engine.Answer(12, [](EngineCallbackBlock* b) {
        if (const Field* f = FieldOf(b)) {
            b->long1.Set(f->type);
            b->long2.Set(f->length);
            PutAlpha(b->text, f->name);
        }
    });
    engine.Answer(17, [](EngineCallbackBlock* b) {
        const Field* f = FieldOf(b);
        if (!f || gAt >= gSales.size()) {
            b->result = -1;
            return;
        }
        const Sale& s = gSales[gAt];
        // The type tells the reader which of the value slots counts. The slots below are filled
        // whatever the field is, so the alpha slot holds the product even when a number is asked
        // for.
        b->long1.Set(f->type);
        PutAlpha(b->alphaValue, b->fieldNumber == kRegion ? s.region : s.product);
        b->shortValue = s.units;
        b->longValue.Set(s.amount);
        b->realValue = s.price;
    });
}

// Reads entry n, counted from 1, as a length byte followed by characters. The buffer has room for
// the longest such text, 255 characters and the length byte.
std::string AlphaEntry(ChartArea* area, Handle block, int32_t n) {
    uint8_t entry[260] = {0};
    ReadSeriesEntry(area, n, entry, block);
    return std::string(reinterpret_cast<char*>(entry + 1), entry[0]);
}

// Reads entry n at the width its block is stored in and widens it to double, which holds 16-bit
// and 32-bit integers exactly. Expected grids can thus be compared with == whatever type the sums
// ended up in.
double NumberEntry(ChartArea* area, Handle block, int32_t n) {
    uint8_t entry[16] = {0};
    ReadSeriesEntry(area, n, entry, block);
    switch (SeriesBlockKind(block)) {
    case kValueReal: {
        double v;
        std::memcpy(&v, entry, 8);
        return v;
    }
    case kValueLong: {
        int32_t v;
        std::memcpy(&v, entry, 4);
        return v;
    }
    // Every kind but real and long is read as a 16-bit integer, so the block must hold numbers;
    // alpha blocks go through AlphaEntry.
    default: {
        int16_t v;
        std::memcpy(&v, entry, 2);
        return v;
    }
    }
}

// Adds the sales table to the started component. As a member of the derived class, engine_ is
// built after the base's chart_ and destroyed before it; SetUp then registers the answers ahead of
// each test body.
class TableChartRoutines : public ChartRoutines {
protected:
    void SetUp() override { ServeSales(engine_); }
    // gSales is global and outlives the fixture, so it is emptied here to keep one test's records
    // out of the next.
    void TearDown() override { gSales.clear(); }
    Handle ChartWithId(intptr_t id) { return FindObjectById(DefaultArea()->objectList, int32_t(id), false); }
    // Routine 28 on table 2; the id of the new chart.
    intptr_t ThreeFields(int16_t type, int16_t placement, int16_t mergeCategories, int16_t mergeSeries,
                         int16_t first, int16_t second, int16_t third, int16_t table = 2) {
        // With -1 the chart lands in the default area, which is where ChartWithId looks for it.
        int32_t reference = -1;
        return Run(28, {&reference, &type, &placement, &mergeCategories, &mergeSeries, &table, &first, &second, &third});
    }
    // The categories, the series names and every series' values of a chart.
    struct Data {
        std::vector<std::string> categories, names;
        // The outer index is the series and the inner one the category: values[1][0] is the second
        // series' value in the first category.
        std::vector<std::vector<double>> values;
        std::vector<int16_t> kinds;
    };
    // Copies the chart's data out through its record, so the result stays as it was when the chart
    // is updated later. Entries and series are both counted from 1.
    Data DataOf(Handle chart) {
        Data d;
        const Handle record = ChartRecordOf(chart);
        const Handle categories = ChartHandleAt(record, kChCategories), names = ChartHandleAt(record, kChSeriesNames);
        for (int32_t n = 1; n <= SeriesEntryCount(categories); ++n)
            d.categories.push_back(AlphaEntry(DefaultArea(), categories, n));
        for (int32_t n = 1; n <= SeriesEntryCount(names); ++n) d.names.push_back(AlphaEntry(DefaultArea(), names, n));
        const Handle list = ChartHandleAt(record, kChSeriesList);
        for (int16_t s = 1; s <= SeriesCount(list); ++s) {
            const Handle values = SeriesValues(list, s);
            d.kinds.push_back(SeriesBlockKind(values));
            d.values.emplace_back();
            for (int32_t n = 1; n <= SeriesEntryCount(values); ++n)
                d.values.back().push_back(NumberEntry(DefaultArea(), values, n));
        }
        return d;
    }
    // The chart drawn alone on the default area's white port, saved as a
    // picture under the name given; its pixels.
    std::vector<uint32_t> Drawn(Handle chart, const std::string& name) {
        ChartArea* area = DefaultArea();
        GrafPtr port = area->drawingWindow;
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(port);
        // Wipes what an earlier drawing left in the port, so that two results differ only by what
        // the chart itself draws.
        TbxEraseRect(&port->portRect);
        DrawDrawingObject(area, chart);
        // The caller's port is put back before the pixels are read, which goes through port and
        // doesn't depend on the current one.
        TbxSetPort(saved);
        const Surface* surface = TbxPortSurface(port);
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        SavePortPng(port, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
        return surface->pixels;
    }
    // The list covers the calls ServeSales answers, and also 5, for which no answer is set.
    EngineRecorder engine_{{3, 5, 6, 8, 9, 12, 17, 51}};
};

using Strings = std::vector<std::string>;
using Values = std::vector<std::vector<double>>;

} // namespace

// With both merges on, records of equal region and product add up in one cell: A/x is 1 + 4 = 5,
// B/x is 2, A/y is 3, and B/y, which no record has, is 0. Without series merging each record gets
// a series of its own; without either merge each also gets its own category, which leaves the
// values on the diagonal.
TEST_F(TableChartRoutines, AChartFromThreeFieldsSortsTheValuesIntoCategoriesAndSeries) {
    struct Case {
        const char* name;
        std::vector<Sale> sales;
        int16_t type, mergeCategories, mergeSeries, values;
        Strings categories, names;
        Values grid;
        // The type the sums are stored in. 30000 + 30000 = 60000 is over the 16-bit limit of 32767
        // and turns the integers into longs; 2000000000 twice is over the 32-bit limit and turns
        // longs into reals.
        int16_t kind;
    };
    const std::vector<Sale> four = {{"A", "x", 1, 0, 0}, {"B", "x", 2, 0, 0}, {"A", "y", 3, 0, 0}, {"A", "x", 4, 0, 0}};
    const Case cases[] = {
        {"both merged", four, 101, 1, 1, kUnits, {"A", "B"}, {"x", "y"}, {{5, 2}, {3, 0}}, kValueInteger},
        {"categories merged", four, 101, 1, 0, kUnits, {"A", "B"}, {"x", "x", "y", "x"},
         {{1, 0}, {0, 2}, {3, 0}, {4, 0}}, kValueInteger},
        {"each record its own cell", {{"A", "x", 1, 0, 0}, {"A", "x", 2, 0, 0}}, 101, 0, 0, kUnits, {"A", "A"}, {"x", "x"},
         {{1, 0}, {0, 2}}, kValueInteger},
        // A 2D chart takes a grid of one category.
        {"integers summed past 16 bits", {{"A", "x", 30000, 0, 0}, {"A", "x", 30000, 0, 0}}, 2, 1, 1, kUnits, {"A"}, {"x"},
         {{60000}}, kValueLong},
        {"longs summed past 32 bits", {{"A", "x", 0, 2000000000, 0}, {"A", "x", 0, 2000000000, 0}}, 2, 1, 1, kAmount,
         {"A"}, {"x"}, {{4000000000.0}}, kValueReal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSales = c.sales;
        const intptr_t id = ThreeFields(c.type, 2, c.mergeCategories, c.mergeSeries, kRegion, kProduct, c.values);
        // Stops the case's checks before a missing chart is looked into.
        ASSERT_EQ(LastError(), 0);
        const Handle chart = ChartWithId(id);
        ASSERT_TRUE(chart);
        const Handle record = ChartRecordOf(chart);
        // The chart keeps its table, fields and merge choices in its record. Routine 29 is given
        // just a reference, a chart and the ask flag, so an update has to find its source here.
        EXPECT_EQ(ChartBytes(record)[kChThreeField], 1);
        EXPECT_EQ(ChartGet<int16_t>(record, kChSourceTable), 2);
        EXPECT_EQ(ChartGet<int16_t>(record, kChCategoryField), kRegion);
        EXPECT_EQ(ChartGet<int16_t>(record, kChSeriesField), kProduct);
        EXPECT_EQ(ChartGet<int16_t>(record, kChValueField), c.values);
        EXPECT_EQ(ChartBytes(record)[kChGroupCategories], c.mergeCategories);
        EXPECT_EQ(ChartBytes(record)[kChGroupSeries], c.mergeSeries);
        EXPECT_EQ(ChartBytes(record)[kChLegendShown], 1) << "a chart made from data shows its legend";
        const Data d = DataOf(chart);
        EXPECT_EQ(d.categories, c.categories);
        EXPECT_EQ(d.names, c.names);
        EXPECT_EQ(d.values, c.grid);
        EXPECT_EQ(d.kinds.front(), c.kind);
    }
}

// Each refusal is checked three ways: the result is kNotGiven, routine 13 gives the expected code,
// and the area's object list is still empty, so no half-made chart stays behind.
TEST_F(TableChartRoutines, AChartFromThreeFieldsRefusesWhatItCannotChart) {
    struct Case {
        const char* name;
        int16_t type, placement, table, first, second, third;
        bool empty;
        int16_t error;
    };
    // Each row but the last spoils one argument of an otherwise good call: table 3 is one past the
    // two that call 9 reports, and field 7 one past the six fields. The last row's arguments are
    // usable and it fails for want of records.
    const Case cases[] = {
        {"type", 9, 2, 2, kRegion, kProduct, kUnits, false, 31},
        {"placement", 100, 0, 2, kRegion, kProduct, kUnits, false, 32},
        {"table", 100, 2, 3, kRegion, kProduct, kUnits, false, 6},
        {"no field", 100, 2, 2, kRegion, 0, kUnits, false, 7},
        {"field out of range", 100, 2, 2, kRegion, kProduct, 7, false, 7},
        {"picture categories", 100, 2, 2, kPhoto, kProduct, kUnits, false, 33},
        {"picture series", 100, 2, 2, kRegion, kPhoto, kUnits, false, 33},
        {"alpha values", 100, 2, 2, kRegion, kProduct, kProduct, false, 34},
        {"empty selection", 100, 2, 2, kRegion, kProduct, kPrice, true, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSales = c.empty ? std::vector<Sale>{} : std::vector<Sale>{{"A", "x", 1, 1, 1}};
        EXPECT_EQ(ThreeFields(c.type, c.placement, 1, 1, c.first, c.second, c.third, c.table), kNotGiven);
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(ObjectListCount(DefaultArea()->objectList), 0);
    }
}

TEST_F(TableChartRoutines, UpdatingAChartReadsTheRecordsOfItsTableAgain) {
    int32_t reference = -1;
    // A column chart of the units by region, merged, and a 3D chart.
    gSales = {{"A", "x", 1, 0, 0}, {"B", "x", 2, 0, 0}, {"A", "y", 3, 0, 0}};
    int16_t type = 2, placement = 2, merge = 1, table = 2, category = kRegion;
    // Routine 26 takes its value fields as an array. The single element gives one series, named
    // after the field, "Units".
    TypedValue fields = Array(kIntegerArrayType);
    AppendIntegerElement(&fields, kUnits);
    const intptr_t columns = Run(26, {&reference, &type, &placement, &merge, &table, &category, &fields});
    // The caller owns the array. It is released before the assertion, which would leave the test
    // early on failure.
    DisposeValue(&fields);
    ASSERT_EQ(LastError(), 0);
    const intptr_t grid = ThreeFields(100, 2, 1, 1, kRegion, kProduct, kUnits);
    ASSERT_EQ(LastError(), 0);
    const Handle chart = ChartWithId(columns);
    const Handle record = ChartRecordOf(chart);
    ASSERT_TRUE(ChartHandleAt(record, kColumnBars));
    // Follows the handle anew on each call, because an update may replace or move the block. Its
    // first 32-bit number is the count of bars, here one for each category.
    auto bars = [&] { return *reinterpret_cast<const int32_t*>(TbxDeref(ChartHandleAt(record, kColumnBars))); };
    EXPECT_EQ(bars(), 2);
    const std::vector<uint32_t> drawnBefore = Drawn(chart, "chart-before-update");
    // Region A has the units 1 and 3, merged to 4; B has 2.
    EXPECT_EQ(DataOf(chart).values, (Values{{4, 2}}));

    // The records changed: both charts take them, merged as they were made.
    gSales = {{"A", "x", 10, 0, 0}, {"C", "z", 7, 0, 0}, {"A", "x", 5, 0, 0}, {"B", "x", 8, 0, 0}};
    int32_t target = int32_t(columns);
    // Zero updates without asking. With 1 the user is asked, and as nobody answers here the
    // routine ends with error 20, as the refusals below show.
    int16_t ask = 0;
    Run(29, {&reference, &target, &ask});
    ASSERT_EQ(LastError(), 0);
    Data d = DataOf(chart);
    // Categories stand in the order the records first name them, not sorted: C comes before B. A's
    // two records add up to 10 + 5 = 15.
    EXPECT_EQ(d.categories, (Strings{"A", "C", "B"}));
    EXPECT_EQ(d.names, (Strings{"Units"}));
    EXPECT_EQ(d.values, (Values{{15, 7, 8}}));
    EXPECT_EQ(bars(), 3) << "the chart is laid out again with its new values";
    EXPECT_NE(Drawn(chart, "chart-after-update"), drawnBefore) << "and drawn with them";
    target = int32_t(grid);
    Run(29, {&reference, &target, &ask});
    ASSERT_EQ(LastError(), 0);
    d = DataOf(ChartWithId(grid));
    EXPECT_EQ(d.categories, (Strings{"A", "C", "B"}));
    // Series y is gone with its record and z is new, so the names are rebuilt as well as the
    // values. The 7 of C/z stands alone in its row, with zeros for A and B.
    EXPECT_EQ(d.names, (Strings{"x", "z"}));
    EXPECT_EQ(d.values, (Values{{15, 0, 8}, {0, 7, 0}}));

    // Refusals leave the data as they were.
    struct Case {
        const char* name;
        int32_t target;
        int16_t ask;
        bool empty;
        int16_t error;
    } cases[] = {
        {"asked and not confirmed (no one answers)", int32_t(columns), 1, false, 20},
        {"empty selection", int32_t(columns), 0, true, 65},
        {"bad reference", -4, 0, false, 11},
        {"no such chart", 999, 0, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Z with 99 units is nowhere in the chart, so a refused update that still took the records
        // would show in the values.
        gSales = c.empty ? std::vector<Sale>{} : std::vector<Sale>{{"Z", "x", 99, 0, 0}};
        target = c.target;
        ask = c.ask;
        Run(29, {&reference, &target, &ask});
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(DataOf(chart).values, (Values{{15, 7, 8}}));
    }
}

TEST_F(TableChartRoutines, TheCreationDialogAnswersItsErrorInTheResult) {
    int32_t reference = -1;
    int16_t mode = 1;
    // No one answers the dialog: it is cancelled, which is no error of the routine.
    EXPECT_EQ(Run(500, {&reference, &mode}), 20);
    // The 20 came back as the routine's own result; the error kept for routine 13 stays 0.
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(DefaultArea()->objectList), 0);

    // Short of stack: the dialog's routine answers it in its result, the
    // chart over three fields as its error.
    EngineRecorder stack{255};
    // Call 255 now reports 17999, too little for either routine. The recorder lives to the end of
    // the test, so both calls below meet the same shortage.
    stack.Answer(255, [](EngineCallbackBlock* block) { block->long2.Set(17999); });
    EXPECT_EQ(Run(500, {&reference, &mode}), -9996);
    EXPECT_EQ(LastError(), 0);
    // One good record, so the refusal can't be the error for an empty selection.
    gSales = {{"A", "x", 1, 0, 0}};
    EXPECT_EQ(ThreeFields(100, 2, 1, 1, kRegion, kProduct, kUnits), kNotGiven);
    EXPECT_EQ(LastError(), -9996);
}

TEST_F(TableChartRoutines, AChartThatFillsThePageFollowsItsSize) {
    int32_t reference = -1;
    gSales = {{"A", "x", 1, 0, 0}, {"B", "x", 2, 0, 0}};
    // Placement 3 ties the frame to the page, unlike the 2 used in the other tests.
    const intptr_t id = ThreeFields(2, 3, 1, 1, kRegion, kProduct, kUnits);
    ASSERT_EQ(LastError(), 0);
    const Handle record = ChartRecordOf(ChartWithId(id));
    // A copy of the frame, taken before the page changes; the record behind the handle is read
    // again afterwards.
    const Rect before = ChartGet<Rect>(record, kChFrame);
    double width = 1000, height = 800;
    // Sets the page to 1000 by 800. The chart gets no update of its own, so its new frame has to
    // come from this call.
    Run(107, {&reference, &width, &height});
    ASSERT_EQ(LastError(), 0);
    const Rect after = ChartGet<Rect>(record, kChFrame);
    EXPECT_GT(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.right - after.left, 1000 - 20) << "the page in points less 10 pixels each side";
}
