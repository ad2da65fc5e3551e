// The graph creation dialog run by the engine and answered by a scripted
// user: its pages, the fields placed by double clicks, the chart its choices
// make (type, style, table, fields, merging) and cancelling.
#include "engine/chart/editor/GraphCreationDialog.h"
#include "engine/chart/editor/TableCharts.h"

#include "engine/services/EngineGlobals.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The records of table 1's selection: region, units and price (the photo
// and paid fields are not offered).
struct Sale {
    const char* region;
    int16_t units;
    double price;
};
// The table the scripted engine serves and its current record, counted from 0. The answers of
// ServeRecords and of the formula test read both, so a test changes what the dialog finds just by
// assigning gSales.
std::vector<Sale> gSales;
size_t gAt = 0;

// Lets the recorder play a database of one table. Answer 6 gives the number of records, 8 goes
// back to the first record, 3 steps to the next and 17 reads a field of the current one. They work
// together through gAt, so a read depends on the moves made before it.
void ServeRecords(EngineRecorder& engine) {
    engine.Answer(6, [](EngineCallbackBlock* b) { b->long1.Set(int32_t(gSales.size())); });
    engine.Answer(51, [](EngineCallbackBlock* b) { b->long1.Set(0); });
    engine.Answer(8, [](EngineCallbackBlock*) { gAt = 0; });
    engine.Answer(3, [](EngineCallbackBlock*) { ++gAt; });
    engine.Answer(17, [](EngineCallbackBlock* b) {
        // Another table than the first, or a cursor past the last record, fails with -1 and leaves
        // the value fields of the block untouched.
        if (b->tableNumber != 1 || gAt >= gSales.size()) {
            b->result = -1;
            return;
        }
        const Sale& s = gSales[gAt];
        // The types stand in field order and must agree with the table given in SetUp. The clamp
        // keeps a field number outside 1 to 5 from indexing past the array.
        static const int16_t types[] = {kFieldAlpha, kFieldInteger, kFieldPicture, kFieldBoolean, kFieldReal};
        b->long1.Set(types[std::clamp<int>(b->fieldNumber, 1, 5) - 1]);
        // The text goes out as a Pascal string, a length byte and then the characters without a
        // terminator: "North" becomes 5 and five letters. Region, units and price are all filled
        // whatever field was asked for; the type set above tells which of them applies.
        b->alphaValue[0] = uint8_t(std::strlen(s.region));
        std::memcpy(b->alphaValue + 1, s.region, b->alphaValue[0]);
        b->shortValue = s.units;
        b->realValue = s.price;
    });
}

// These are field numbers in the table, not positions in the dialog's list. The list leaves out
// photo and paid, so a double click on its element 3 is price, which is field 5.
constexpr int16_t kRegion = 1, kUnits = 2, kPrice = 5;

// One step of the user: what it does to the dialog, then the object it uses.
using Step = std::function<std::string(win32::EngineDialog*)>;

// A step that changes nothing in the dialog and just names the object used, as for a button.
Step Use(const std::string& object) {
    return [object](win32::EngineDialog*) { return object; };
}
// Stores the chosen element before naming the list, so the dialog already finds the new choice
// when it handles the object. Elements count from 1: Choose("vTab", 2) opens Style in
// "Type\rStyle\rData".
Step Choose(const std::string& list, int32_t element) {
    return [list, element](win32::EngineDialog* d) {
        d->numbers[list] = element;
        return list;
    };
}
// A double click on an element of the fields list: a first click a while
// after anything else, and a second one at once.
std::vector<Step> DoubleClickField(int32_t element) {
    // The wait of 120 ticks is longer than the 30 that SetUp allows for a double click, so this
    // click cannot pair with an earlier one on the same list. The second step leaves the clock
    // alone and so falls within the limit.
    return {[element](win32::EngineDialog* d) {
                ClockAdvanceTicks(120);
                d->numbers["vListF"] = element;
                return std::string("vListF");
            },
            Use("vListF")};
}

class GraphCreation : public ChartDialogFixture {
protected:
    void SetUp() override {
        ChartDialogFixture::SetUp();
        // The order gives the field numbers: region 1, units 2, photo 3, paid 4, price 5.
        SetTestTables({{"Sales", {{"region", kFieldAlpha, 0, 0}, {"units", kFieldInteger, 0, 0},
                                  {"photo", kFieldPicture, 0, 0}, {"paid", kFieldBoolean, 0, 0},
                                  {"price", kFieldReal, 0, 0}}}});
        // Made after the component started, which records its own calls; the
        // formula editor (248) and formulas (31) answer only when a test says.
        engine = std::make_unique<EngineRecorder>(std::initializer_list<int16_t>{3, 5, 6, 8, 17, 31, 51, 248});
        ServeRecords(*engine);
        // Two clicks within half a second are a double click.
        savedDoubleClick = gShell.doubleClickTime;
        // The shell's setting is global, so the old value is kept and TearDown puts it back for
        // later tests.
        gShell.doubleClickTime = 30;
        // North occurs twice on purpose: merging categories then gives other results than keeping
        // each record.
        gSales = {{"North", 3, 1.5}, {"South", 4, 2.5}, {"North", 5, 3.0}};
    }
    void TearDown() override {
        gShell.doubleClickTime = savedDoubleClick;
        engine.reset();
        SetTestTables({});
        gSales.clear();
        ChartDialogFixture::TearDown();
    }
    // Runs the steps in turn, keeping what each step saw; cancels after them.
    void Script(std::vector<Step> steps) {
        // The number of dialogs seen so far selects the step. The copy is taken before the step
        // acts, so seen[n] shows what steps 0 to n-1 left behind, and the call that cancels adds
        // one more copy. A second script in the same test needs seen cleared first, or it would
        // start in the middle.
        user.answer = [this, steps](win32::EngineDialog* d) {
            seen.push_back(*d);
            const size_t n = seen.size() - 1;
            if (n >= steps.size()) return std::string();
            return steps[n](d);
        };
    }
    // The newest object of the area, as new ones go to the end of the list; 0 when the list is
    // empty.
    Handle LastObject() {
        const int16_t count = ObjectListCount(area->objectList);
        return count ? ObjectListAt(area->objectList, int16_t(count - 1)) : Handle(0);
    }
    // Reads one series of a chart as doubles, so that whole and real values compare alike. Series
    // and entries both count from 1.
    std::vector<double> Values(Handle record, int16_t series) {
        std::vector<double> out;
        const Handle block = SeriesValues(ChartHandleAt(record, kChSeriesList), series);
        for (int32_t n = 1; n <= SeriesEntryCount(block); ++n) {
            uint8_t entry[16] = {0};
            ReadSeriesEntry(area, n, entry, block);
            // The block's kind decides how many bytes of an entry count: 8 for a real, otherwise
            // the first 2 as a whole number.
            if (SeriesBlockKind(block) == kValueReal) {
                double v;
                std::memcpy(&v, entry, 8);
                out.push_back(v);
            } else {
                int16_t v;
                std::memcpy(&v, entry, 2);
                out.push_back(v);
            }
        }
        return out;
    }
    // Takes each entry as a Pascal string, so it suits text categories alone. Numeric categories
    // have to be read as numbers, as the one-column clipboard test does.
    std::vector<std::string> Categories(Handle record) {
        std::vector<std::string> out;
        const Handle block = ChartHandleAt(record, kChCategories);
        for (int32_t n = 1; n <= SeriesEntryCount(block); ++n) {
            uint8_t entry[260] = {0};
            ReadSeriesEntry(area, n, entry, block);
            out.emplace_back(reinterpret_cast<char*>(entry + 1), entry[0]);
        }
        return out;
    }

    std::unique_ptr<EngineRecorder> engine;
    uint32_t savedDoubleClick = 0;
    ScriptedUser user;
    // One copy of the dialog for each time the user was asked, in order; the tests index it by
    // step number.
    std::vector<win32::EngineDialog> seen;
};

} // namespace

// No step picks a type, so the column chart that the dialog starts with is used. The steps are
// numbered 0 to 9: the style page, style 5, the data page, two clicks for each of three fields,
// then OK.
TEST_F(GraphCreation, TheChoicesMakeAStackedColumnChartOfTheTablesRecords) {
    // The style page shows each style's picture: the plain columns in the
    // series' blue and red, the stacked bars beside the last button too.
    int blue = -1, red = -1, lastPicture = -1;
    // The locals are captured by reference, which holds because the step runs inside
    // CreateChartFromDialog, while this test is still active. The copy gets its own name so that
    // its screenshot is not named like the one of the data page.
    Step styles = [&](win32::EngineDialog* d) {
        win32::EngineDialog page = *d;
        page.name += "-styles";
        SaveDialogScreenshot(page);
        blue = DialogPixels(*d, "vPics1", 0x2244CC, false);
        red = DialogPixels(*d, "vPics1", 0xCC2222, false);
        lastPicture = DialogPixels(*d, "vPics8", 0x2244CC, false);
        return std::string("stylE");
    };
    std::vector<Step> steps = {Choose("vTab", 2), styles, Choose("vTab", 3)};
    // Elements of the fields list: region, units and price.
    for (int32_t field : {1, 2, 3})
        for (Step& s : DoubleClickField(field)) steps.push_back(s);
    steps.push_back([](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("vOK");
    });
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);

    const win32::EngineDialog& first = seen.at(0);
    EXPECT_EQ(first.name, "ct_GraphCreation");
    EXPECT_EQ(first.texts.at("vTab"), "Type\rStyle\rData");
    EXPECT_EQ(first.texts.at("vListT"), "Sales");
    // List entries are joined by carriage returns, so one comparison covers both their number and
    // their order.
    EXPECT_EQ(first.texts.at("vListF"), "region\runits\rprice") << "no picture or boolean fields";
    EXPECT_EQ(first.texts.at("vMessage"), "Choose the categories and the values.");
    EXPECT_FALSE(first.enabled.at("vOK"));
    // The first type is already chosen when the dialog opens.
    EXPECT_EQ(first.numbers.at("typeA"), 1);
    // The style page names the column chart's eight styles.
    EXPECT_EQ(seen.at(1).texts.at("vStyle1"), "Columns");
    EXPECT_EQ(seen.at(1).texts.at("vStyle8"), "Bars stacked to 100 %");
    EXPECT_GT(blue, 20);
    EXPECT_GT(red, 20);
    EXPECT_GT(lastPicture, 20);
    // The first field double-clicked gives the categories, the next ones series.
    EXPECT_EQ(seen.at(5).texts.at("vXAxis"), "[Sales]region");
    // Steps 3 and 4 placed region, so copy 5 shows categories without any series, which is not
    // enough for OK.
    EXPECT_FALSE(seen.at(5).enabled.at("vOK"));
    const win32::EngineDialog& last = seen.back();
    EXPECT_EQ(last.texts.at("vListYAxis"), "[Sales]units\r[Sales]price");
    EXPECT_EQ(last.texts.at("vMessage"), "");
    EXPECT_TRUE(last.enabled.at("vOK"));

    const Handle chart = LastObject();
    ASSERT_TRUE(chart);
    const Handle record = ChartRecordOf(chart);
    // The one-byte settings are read through this pointer, the wider ones through ChartGet.
    const uint8_t* b = ChartBytes(record);
    EXPECT_EQ(b[kChType], 2);
    EXPECT_EQ(b[kChPlacement], 2);
    EXPECT_EQ(ChartGet<int16_t>(record, kChSourceTable), 1);
    EXPECT_EQ(ChartGet<int16_t>(record, kChCategoryField), kRegion);
    // The script never touches vGCat, so merging equal categories is what the dialog does by
    // default.
    EXPECT_EQ(b[kChGroupCategories], 1);
    EXPECT_EQ(b[kChLegendShown], 1);
    EXPECT_EQ(Categories(record), (std::vector<std::string>{"North", "South"}));
    // The two North records are added up: units 3 + 5 = 8 beside South's 4, and prices 1.5 + 3.0 =
    // 4.5 beside 2.5.
    EXPECT_EQ(Values(record, 1), (std::vector<double>{8, 4}));
    EXPECT_EQ(Values(record, 2), (std::vector<double>{4.5, 2.5}));
    // Style 5: stacked columns overlapping fully.
    EXPECT_EQ(b[kColumnStacking], 1);
    EXPECT_EQ(ChartGet<int16_t>(record, kColumnOverlap), 100);
    EXPECT_EQ(ChartGet<int16_t>(record, kChDepthH), -10);
    EXPECT_EQ(area->actionCode, 5);

    // The records change; the chart menu's update asks, then reads them again.
    gSales = {{"East", 7, 1.0}};
    // The scripted user agrees to the question that the update asks.
    user.confirm = true;
    GetMenuHandler(area, 5, 11);
    // The record handle taken before the update must show the new data, so the update has to fill
    // the same record. One record is left, hence one category and one value.
    EXPECT_EQ(Categories(record), (std::vector<std::string>{"East"}));
    EXPECT_EQ(Values(ChartRecordOf(chart), 1), (std::vector<double>{7}));
}

// Fifteen steps and the cancelling call make 16 copies. Copies 4, 6 and 8 follow the three double
// clicks, copy 10 the change to columns, copy 12 the choice of style 5, and copy 15 the return to
// the style page with the area type.
TEST_F(GraphCreation, FieldsThatCannotServeAPlaceAreRefusedAndSwitchingTypesResetsTheStyle) {
    // A pie chart's value must be a number: region is refused, units taken.
    std::vector<Step> steps = {Use("typeC"), Choose("vTab", 3)};
    // The first double click on region fills the categories. The second offers it as the value,
    // which is refused, so the value place is still empty when units comes.
    for (int32_t field : {1, 1, 2})
        for (Step& s : DoubleClickField(field)) steps.push_back(s);
    // Back to the types: columns in style 5, then the area type keeps only
    // style 1.
    for (Step s : {Choose("vTab", 1), Use("typeA"), Choose("vTab", 2), Use("stylE"), Choose("vTab", 1), Use("typeD"),
                   Choose("vTab", 2)})
        steps.push_back(s);
    Script(steps);
    // The empty answer after the last step cancels the dialog. The code is 20 and no object may be
    // left in the area.
    EXPECT_EQ(CreateChartFromDialog(area, 0), 20) << "cancelled after the steps";
    EXPECT_EQ(ObjectListCount(area->objectList), 0);
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen[4].texts.at("vXAxis"), "[Sales]region");
    EXPECT_EQ(seen[6].texts.at("vYAxis"), "") << "an alpha value beeps and is not taken";
    EXPECT_EQ(seen[8].texts.at("vYAxis"), "[Sales]units");
    EXPECT_TRUE(seen[8].enabled.at("vOK"));
    EXPECT_EQ(seen[10].texts.at("vXAxis"), "") << "another kind of data clears the choice";
    EXPECT_EQ(seen[12].numbers.at("stylE"), 1) << "style 5 chosen for columns";
    EXPECT_EQ(seen[15].numbers.at("stylA"), 1) << "the area chart starts again from style 1";
    EXPECT_EQ(seen[15].numbers.at("stylE"), 0);
}

TEST_F(GraphCreation, APieChartWithoutMergingKeepsEveryRecord) {
    std::vector<Step> steps = {Use("typeC"), Choose("vTab", 3)};
    // Element 3 of the list is price, since photo and paid are not in it.
    for (int32_t field : {1, 3})
        for (Step& s : DoubleClickField(field)) steps.push_back(s);
    steps.push_back([](win32::EngineDialog* d) {
        // Merging is switched off in the same step that presses OK, so the dialog reads the
        // setting as it makes the chart.
        d->numbers["vGCat"] = 0;
        return std::string("vOK");
    });
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);
    const Handle record = ChartRecordOf(LastObject());
    EXPECT_EQ(ChartBytes(record)[kChType], 6);
    EXPECT_EQ(ChartBytes(record)[kChGroupCategories], 0);
    // North stands twice and the records keep their order; merged, the prices would have been 4.5
    // and 2.5.
    EXPECT_EQ(Categories(record), (std::vector<std::string>{"North", "South", "North"}));
    EXPECT_EQ(Values(record, 1), (std::vector<double>{1.5, 2.5, 3.0}));

    // An empty selection: nothing is made and, from the menu, nothing shown.
    gSales.clear();
    // Script picks its step by the size of seen. With the seven copies of the first run still
    // there, the dialog would be cancelled at once with 20 instead of reaching the empty
    // selection.
    seen.clear();
    user.alerts.clear();
    Script(steps);
    EXPECT_EQ(CreateChartFromDialog(area, 0), 65);
    // The one object is the chart of the first run.
    EXPECT_EQ(ObjectListCount(area->objectList), 1);
    EXPECT_TRUE(user.alerts.empty());
    seen.clear();
    Script(steps);
    // The second argument alone differs from the run before: with 0 the error is just returned,
    // with 1 the user is told as well.
    EXPECT_EQ(CreateChartFromDialog(area, 1), 65);
    EXPECT_EQ(user.alerts.size(), 1u) << "another mode shows the error";
}

TEST_F(GraphCreation, A3DChartTakesItsSeriesAndValuesFromTwoMoreFields) {
    // Categories by region, series by units, the prices as values.
    std::vector<Step> steps = {Use("typeG"), Choose("vTab", 3)};
    // For this type the places fill in the order categories, series, values, one double click
    // each.
    for (int32_t field : {1, 2, 3})
        for (Step& s : DoubleClickField(field)) steps.push_back(s);
    steps.push_back(Use("vOK"));
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);
    EXPECT_EQ(seen.back().texts.at("vYAxis"), "[Sales]units");
    EXPECT_EQ(seen.back().texts.at("vZAxis"), "[Sales]price");
    const Handle record = ChartRecordOf(LastObject());
    EXPECT_EQ(ChartBytes(record)[kChType], 100);
    EXPECT_EQ(ChartBytes(record)[kChThreeField], 1);
    // The record keeps table field numbers, so price is stored as 5 although it was element 3 of
    // the list.
    EXPECT_EQ(ChartGet<int16_t>(record, kChSeriesField), kUnits);
    EXPECT_EQ(ChartGet<int16_t>(record, kChValueField), kPrice);
    EXPECT_EQ(Categories(record), (std::vector<std::string>{"North", "South"}));
    ASSERT_EQ(SeriesCount(ChartHandleAt(record, kChSeriesList)), 3) << "units 3, 4 and 5";
    // Each series has a value for every category, and a pair without a record counts as 0. Units 3
    // occurs just with North at 1.5, units 4 with South at 2.5, units 5 with North at 3.0.
    EXPECT_EQ(Values(record, 1), (std::vector<double>{1.5, 0}));
    EXPECT_EQ(Values(record, 2), (std::vector<double>{0, 2.5}));
    EXPECT_EQ(Values(record, 3), (std::vector<double>{3.0, 0}));
}

TEST_F(GraphCreation, AFormulaSeriesIsEvaluatedForEveryRecord) {
    // The engine's formula editor gives "units*2"; evaluating it gives the
    // current record's units twice.
    engine->Answer(248, [](EngineCallbackBlock* b) {
        // The text comes locked; the editor gives it its new size.
        const Handle text = b->handle.GetHandle();
        // Resizing may have to move the block, which a lock forbids, so it is unlocked for the
        // change and locked again as it came.
        TbxUnlockHandle(text);
        TbxSetHandleSize(text, 7);
        TbxLockHandle(text);
        // Seven characters and no terminator: the handle's size is the length of the formula.
        std::memcpy(TbxDeref(text), "units*2", 7);
        b->long1.Set(1);
    });
    // The caller passes a value record to be filled. The result follows gAt, so it is right for
    // each record only if the component moves the cursor with calls 8 and 3 before it evaluates.
    engine->Answer(31, [](EngineCallbackBlock* b) {
        auto* value = static_cast<EngineValueRecord*>(b->long1.GetPointer());
        value->type = kEngineReal;
        // An evaluation while no record is current, with the cursor past the end, gives 0 instead
        // of reading outside gSales.
        const double twice = gAt < gSales.size() ? gSales[gAt].units * 2.0 : 0.0;
        std::memcpy(value->data, &twice, 8);
    });
    std::vector<Step> steps = {Choose("vTab", 3)};
    // Only the categories come from the fields list; the single series is added by the formula
    // button.
    for (Step& s : DoubleClickField(1)) steps.push_back(s);
    steps.push_back(Use("vFormula"));
    steps.push_back([](win32::EngineDialog* d) {
        d->numbers["vGCat"] = 0;
        return std::string("vOK");
    });
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);
    EXPECT_EQ(seen.back().texts.at("vListYAxis"), "units*2");
    const Handle record = ChartRecordOf(LastObject());
    // With merging off the three records give 3 * 2, 4 * 2 and 5 * 2. Merged, North would have
    // been 6 + 10 = 16.
    EXPECT_EQ(Values(record, 1), (std::vector<double>{6, 8, 10}));
    uint8_t name[260] = {0};
    ReadSeriesEntry(area, 1, name, ChartHandleAt(record, kChSeriesNames));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "units*2") << "named by its formula";
}

TEST_F(GraphCreation, ChartsThatFollowTheWindowTakeItsNewSize) {
    // Two charts of the same data: one follows the window, one its content.
    std::vector<Handle> charts;
    // charts[0] gets placement 2 and follows the window; charts[1] gets placement 1 and serves as
    // the control.
    for (uint8_t placement : {2, 1}) {
        Handle record = 0;
        const Rect frame{20, 20, 120, 220};
        ASSERT_EQ(NewDefaultChartRecord(area, 2, &frame, &record), noErr);
        ChartBytes(record)[kChPlacement] = placement;
        Handle object = 0;
        UnitsRect units;
        ViewRectToUnitsRect(area, &frame, &units);
        ASSERT_EQ(CreateChartObject(area, &units, record, &object), noErr);
        ASSERT_EQ(AddObjectToArea(area, object), noErr);
        charts.push_back(object);
    }
    // Kept before the view changes, to show afterwards that this chart was left alone.
    const Rect mode1Before = ChartGet<Rect>(ChartRecordOf(charts[1]), kChFrame);
    // The window (and so the view) grows.
    area->viewRect.right = int16_t(area->viewRect.right + 200);
    // The view is changed directly in the area, so the fitting is called by hand below.
    area->viewRect.bottom = int16_t(area->viewRect.bottom + 100);
    FitFollowingCharts(area, 2);
    Rect expected{};
    // The expected size comes from the function that frames a new chart of this placement, asked
    // after the view has grown. Sizes are compared, not positions.
    ASSERT_TRUE(NewChartFrame(area, 2, &expected));
    const Rect mode2 = ChartGet<Rect>(ChartRecordOf(charts[0]), kChFrame);
    EXPECT_EQ(mode2.right - mode2.left, expected.right - expected.left);
    EXPECT_EQ(mode2.bottom - mode2.top, expected.bottom - expected.top);
    const Rect mode1 = ChartGet<Rect>(ChartRecordOf(charts[1]), kChFrame);
    EXPECT_EQ(mode1.right - mode1.left, mode1Before.right - mode1Before.left) << "a chart of its content's size stays";
}

TEST_F(GraphCreation, APublishedTextTableBecomesALinkedChart) {
    // The engine offers one published item, then gives its data: a text
    // table, or an item of a kind a chart cannot take.
    static FourCharCode published = 0;
    // The old recorder is dropped first, because make_unique would build the new one while the old
    // still exists. No records are served from here on, just calls 55 and 58.
    engine.reset();
    engine = std::make_unique<EngineRecorder>(std::initializer_list<int16_t>{55, 58});
    engine->Answer(58, [](EngineCallbackBlock* b) {
        // Call 58 has two uses told apart by the name: empty, it asks for an item to be chosen;
        // filled, it subscribes to that item and is left as it is.
        if (b->text[0] != 0) return; // a subscription
        // The length byte 0x0b is 11 for "Sales table", which makes 12 bytes to copy.
        std::memcpy(b->text, "\x0bSales table", 12);
        b->long1.Set(int32_t(published));
    });
    // The engine keeps the data it gives (the component takes a copy).
    static Handle served = 0;
    engine->Answer(55, [](EngineCallbackBlock* b) {
        // Tabs separate the columns and carriage returns the rows. The corner is empty, the first
        // row holds the series name and the first column the categories.
        const char text[] = "\tUnits\rNorth\t3\rSouth\t4";
        // Data from an earlier request is released when the next one comes, and the last piece
        // after the loop.
        if (served) TbxDisposeHandle(served);
        Handle data = served = TbxNewHandle(int32_t(sizeof text - 1));
        std::memcpy(TbxDeref(data), text, sizeof text - 1);
        b->handle.SetHandle(data);
        b->long2.Set(7);
    });
    area->Put<int16_t>(kSetNewChartType, 4);
    // Counts are totals after each case. The refused item therefore still expects 1 object, the
    // chart made by the case before it, along with the first alert.
    struct Case {
        FourCharCode kind;
        int16_t objects;
        size_t alerts;
    } cases[] = {{MakeFourCharCode("TTR "), 1, 0}, {MakeFourCharCode("XYZ "), 1, 1}};
    for (const Case& c : cases) {
        published = c.kind;
        GetMenuHandler(area, 7, 8);
        EXPECT_EQ(ObjectListCount(area->objectList), c.objects);
        EXPECT_EQ(user.alerts.size(), c.alerts);
        // A new object's area is subscribed to the item (the engine's
        // call with its name); after a refusal the last call was the choice.
        const EngineCallbackBlock* last = engine->Last(58);
        ASSERT_TRUE(last);
        EXPECT_EQ(PascalText(last->text), c.alerts ? "" : "Sales table");
    }
    TbxDisposeHandle(served);
    // A static outlives the test, so a repeated run would otherwise dispose the same handle again.
    served = 0;
    // The refused item added nothing, so the last object is still the chart of the first case.
    const Handle chart = LastObject();
    ASSERT_EQ(ObjectKind(chart), kObjectChart);
    const Handle record = ChartRecordOf(chart);
    EXPECT_EQ(ChartBytes(record)[kChType], 4) << "the area's type for new charts";
    EXPECT_EQ(ChartBytes(record)[kChPlacement], 1);
    EXPECT_EQ(Categories(record), (std::vector<std::string>{"North", "South"}));
    EXPECT_EQ(Values(record, 1), (std::vector<double>{3, 4}));
    uint8_t name[256] = {0};
    GetObjectName(chart, name);
    EXPECT_EQ(PascalText(name), "Sales table") << "linked to the item";
    EXPECT_EQ(area->actionCode, 5);
}

TEST_F(GraphCreation, AnXYChartReadsItsXAndYFieldsInPairs) {
    // Categories by region; units to the X list, price to the Y list.
    std::vector<Step> steps = {Use("typeE"), Choose("vTab", 3)};
    for (int32_t field : {1, 2})
        for (Step& s : DoubleClickField(field)) steps.push_back(s);
    // Does by hand what DoubleClickField(3) does, so that the state with one X field and no Y
    // field can be checked before the click on price.
    steps.push_back([](win32::EngineDialog* d) {
        // One X field without its Y field is not yet a choice.
        EXPECT_FALSE(d->enabled.at("vOK"));
        EXPECT_EQ(d->texts.at("vMessage"), "Give each X field a Y field.");
        ClockAdvanceTicks(120);
        d->numbers["vListF"] = 3;
        return std::string("vListF");
    });
    steps.push_back(Use("vListF"));
    steps.push_back(Use("vOK"));
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);
    EXPECT_EQ(seen.back().texts.at("vXAxisLst"), "[Sales]units");
    EXPECT_EQ(seen.back().texts.at("vYAxisLst"), "[Sales]price");
    const Handle record = ChartRecordOf(LastObject());
    EXPECT_EQ(ChartBytes(record)[kChType], 8);
    const Handle list = ChartHandleAt(record, kChSeriesList);
    // One pair takes two entries in the series list, the X field and then the Y field.
    ASSERT_EQ(SeriesCount(list), 2);
    int16_t sources[2];
    // An entry begins with the number of its source field in two bytes. Entries count from 1, the
    // array from 0.
    for (int16_t s = 1; s <= 2; ++s) std::memcpy(&sources[s - 1], ChartListEntry(list, kSeriesEntrySize, s), 2);
    EXPECT_EQ(sources[0], kUnits) << "X then Y";
    EXPECT_EQ(sources[1], kPrice);
    // Style 1 of an XY chart: markers without lines.
    EXPECT_EQ(ChartBytes(record)[kXYMarker], 1);
    EXPECT_EQ(ChartBytes(record)[kXYLine], 0);
}

TEST_F(GraphCreation, TheClipboardsTextTableGivesTheColumns) {
    // One row of headings and three records, the same data as gSales. The closing return and line
    // feed must not count as a further row, which the two categories below confirm.
    const std::string text = "Region\tUnits\tPrice\rNorth\t3\t1.5\rSouth\t4\t2.5\rNorth\t5\t3\r\n";
    ASSERT_EQ(TbxZeroScrap(), noErr);
    ASSERT_EQ(TbxPutScrap(int32_t(text.size()), MakeFourCharCode("TEXT"), text.data()), noErr);
    // The clipboard button is step 1, so copy 2 is the first that shows the text's columns in
    // place of the table's fields.
    std::vector<Step> steps = {Choose("vTab", 3), Use("vClip")};
    for (int32_t column : {1, 2, 3})
        for (Step& s : DoubleClickField(column)) steps.push_back(s);
    steps.push_back(Use("vOK"));
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);
    // The scrap is shared by the whole process and is emptied again for later tests.
    TbxZeroScrap();
    EXPECT_TRUE(seen[0].enabled.at("vClip")) << "the text is a table";
    EXPECT_EQ(seen[2].texts.at("vListF"), "Region\rUnits\rPrice") << "its columns by their headings";
    EXPECT_FALSE(seen[2].enabled.at("vListT"));
    EXPECT_EQ(seen.back().texts.at("vListYAxis"), "Units\rPrice");
    const Handle record = ChartRecordOf(LastObject());
    EXPECT_EQ(ChartGet<int16_t>(record, kChSourceTable), 0) << "no table to read again";
    EXPECT_EQ(Categories(record), (std::vector<std::string>{"North", "South"}));
    // Equal categories are merged here as well: 3 + 5 = 8 for North.
    EXPECT_EQ(Values(record, 1), (std::vector<double>{8, 4}));
    EXPECT_EQ(Values(record, 2), (std::vector<double>{4.5, 2.5}));
    uint8_t name[260] = {0};
    ReadSeriesEntry(area, 2, name, ChartHandleAt(record, kChSeriesNames));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Price");
}

// A table of one column serves as the categories and as the values alike.
TEST_F(GraphCreation, AOneColumnClipboardTableGivesCategoriesAndValues) {
    const std::string text = "Units\r3\r4\r5\r";
    ASSERT_EQ(TbxZeroScrap(), noErr);
    ASSERT_EQ(TbxPutScrap(int32_t(text.size()), MakeFourCharCode("TEXT"), text.data()), noErr);
    std::vector<Step> steps = {Choose("vTab", 3), Use("vClip")};
    // The same column is double-clicked twice: the first time for the categories, the second time
    // for the values.
    for (int i = 0; i < 2; ++i)
        for (Step& s : DoubleClickField(1)) steps.push_back(s);
    steps.push_back(Use("vOK"));
    Script(steps);
    ASSERT_EQ(CreateChartFromDialog(area, 0), 0);
    TbxZeroScrap();
    EXPECT_TRUE(seen[0].enabled.at("vClip"));
    EXPECT_EQ(seen[2].texts.at("vListF"), "Units");
    const Handle record = ChartRecordOf(LastObject());
    ASSERT_TRUE(record);
    EXPECT_EQ(Values(record, 1), (std::vector<double>{3, 4, 5}));
    const Handle categories = ChartHandleAt(record, kChCategories);
    ASSERT_EQ(SeriesEntryCount(categories), 3);
    // The categories are numbers here, so they are read as two-byte values and not through
    // Categories. Entry n holds n + 2, that is 3, 4 and 5, and as no two are equal, merging leaves
    // all three.
    for (int16_t n = 1; n <= 3; ++n) {
        int16_t v = 0;
        ReadSeriesEntry(area, n, &v, categories);
        EXPECT_EQ(v, n + 2);
    }
}

TEST_F(GraphCreation, ASeriesChosenInTheListIsDeleted) {
    std::vector<Step> steps = {Choose("vTab", 3)};
    for (int32_t field : {1, 2, 3})
        for (Step& s : DoubleClickField(field)) steps.push_back(s);
    // Element 1 is units, so price is the series that must remain.
    steps.push_back(Choose("vListYAxis", 1));
    steps.push_back(Use("vDelList"));
    Script(steps);
    EXPECT_EQ(CreateChartFromDialog(area, 0), 20);
    // Nine steps and the cancelling call. Copy 7 comes before the choice in the list, copy 8
    // before the deletion and copy 9 after it.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_FALSE(seen[7].enabled.at("vDelList")) << "nothing chosen to delete";
    EXPECT_TRUE(seen[8].enabled.at("vDelList"));
    EXPECT_EQ(seen[9].texts.at("vListYAxis"), "[Sales]price");
    EXPECT_TRUE(seen[9].enabled.at("vOK")) << "one series is enough";
}
