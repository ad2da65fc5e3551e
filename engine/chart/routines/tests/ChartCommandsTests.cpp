// Chart routines through the component's entry: the last error and its
// text, the area a reference names, object references, the stack check,
// and charts built from language arrays and from the records of a table.
#include "engine/chart/routines/ChartCommands.h"
#include "engine/chart/routines/tests/RoutineFixture.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Getters sent to an area that is gone answer error 1 and write "not given"
// into their outputs instead of leaving what an earlier call put there.
TEST_F(ChartRoutines, GettersOfAnAreaThatIsGoneAnswerNotGiven) {
    // The area is made and disposed at once, which leaves a reference that was valid and now names
    // nothing. A reference is the area's handle as a 32-bit number.
    Handle gone = NewAreaRecord();
    DisposeAreaRecord(gone);
    int32_t reference = int32_t(uint32_t(gone));
    struct Case {
        int32_t routine;
        // The numbers are places in the argument block, grouped by the size of the output found
        // there. Place 0 is the area reference, so routine 12, for instance, has four reals at
        // places 2 to 5.
        std::vector<int> shorts, longs, reals;
    } cases[] = {
        {38, {2, 3, 4, 5, 6, 7, 8}, {}, {}}, {50, {2}, {3}, {}},       {89, {4}, {5}, {6}},
        {90, {4}, {5}, {}},                  {91, {4, 5, 6}, {7}, {}}, {108, {2, 3, 4}, {}, {}},
        {110, {2, 3, 4, 5}, {}, {}},         {116, {2, 3, 4, 5}, {}, {}}, {71, {2}, {3}, {4}},
        {73, {2}, {3}, {}},                  {30, {3, 4, 6}, {}, {}},  {33, {3, 4, 6}, {}, {5}},
        {44, {3, 4}, {}, {}},                {42, {2, 3, 4, 5, 8, 9, 10, 11}, {}, {}},
        {114, {2, 3, 4, 5, 8, 9, 10, 11}, {}, {}}, {40, {2, 3, 4, 5}, {}, {6, 7, 8, 9}},
        {112, {2, 3, 4, 5}, {}, {6, 7, 8, 9}}, {48, {}, {}, {2, 3}},       {104, {1, 2, 3, 4}, {}, {}},
        {106, {}, {}, {1, 2}},                 {100, {1, 2}, {}, {}},         {12, {}, {}, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Twelve slots cover the highest place in the table, 11, and 256 bytes hold a text output
        // as well. Filled with 7s, an untouched short reads 1799, which cannot pass for -32000.
        std::vector<std::vector<uint8_t>> slots(12, std::vector<uint8_t>(256, 7));
        std::vector<void*> block{&reference};
        // Starts at 1 because the reference already fills place 0. Slot numbers and block places
        // then agree, and slot 0 goes unused.
        for (size_t n = 1; n < slots.size(); ++n) block.push_back(slots[n].data());
        intptr_t answer = 0;
        ChartAreaEntry(c.routine, block.data(), &chart_.slot, &answer);
        // The error is checked for each routine, so a failure names the routine and not just the
        // loop.
        EXPECT_EQ(LastError(), 1) << c.routine;
        for (int n : c.shorts) {
            int16_t v;
            std::memcpy(&v, slots[size_t(n)].data(), 2);
            EXPECT_EQ(v, -32000) << c.routine << " output " << n;
        }
        for (int n : c.longs) {
            int32_t v;
            std::memcpy(&v, slots[size_t(n)].data(), 4);
            EXPECT_EQ(v, -32000) << c.routine << " output " << n;
        }
        for (int n : c.reals) {
            double v;
            std::memcpy(&v, slots[size_t(n)].data(), 8);
            EXPECT_EQ(v, -32000.0) << c.routine << " output " << n;
        }
    }
    // The last action's result too, whatever the slot held.
    EXPECT_EQ(Run(17, {&reference}, 0), -32000);
    EXPECT_EQ(LastError(), 1);
}

TEST_F(ChartRoutines, TheLastErrorItsTextAndTheAreaAReferenceNames) {
    // Starts with a letter in it, so the check below proves that LastError empties the text when
    // there is no error.
    std::string text = "x";
    EXPECT_EQ(LastError(&text), 0);
    EXPECT_EQ(text, "");
    // -1 is the default area.
    int32_t reference = -1, mask = 0x18;
    Run(15, {&reference, &mask});
    EXPECT_EQ(DefaultArea()->actionMask, 0x18);
    EXPECT_EQ(LastError(), 0);
    // A disposed area: error 1 with its text, and nothing changes.
    Handle gone = NewAreaRecord();
    DisposeAreaRecord(gone);
    reference = int32_t(uint32_t(gone));
    // Differs from the 0x18 set before, so a call that fell back to the default area would be
    // noticed.
    mask = 1;
    Run(15, {&reference, &mask});
    EXPECT_EQ(LastError(&text), 1);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(DefaultArea()->actionMask, 0x18);
    // A code past the texts keeps no text.
    chart_.State()->lastError = 70;
    // The error is written straight into the component's state, since the point is what LastError
    // does with a code that has no text: it returns the code and clears the text left from error
    // 1.
    EXPECT_EQ(LastError(&text), 70);
    EXPECT_EQ(text, "");
    // Object references: nothing selected, and below -1.
    reference = -1;
    int32_t object = 0;
    int16_t mode = 1;
    // Object 0 stands for the selection, and with nothing selected the answer is 15. A reference
    // below -1, such as -5, is refused with 11 instead.
    Run(75, {&reference, &object, &mode});
    EXPECT_EQ(LastError(), 15);
    object = -5;
    Run(75, {&reference, &object, &mode});
    EXPECT_EQ(LastError(), 11);
    // A routine there is not does nothing and reports nothing.
    EXPECT_EQ(Run(300, {&reference}), -7);
    // The call before this one failed with 11, so a 0 here also shows that an old error does not
    // linger.
    EXPECT_EQ(LastError(), 0);
}

TEST_F(ChartRoutines, RoutinesThatBuildChartsNeedTheirStack) {
    EngineRecorder engine{255};
    // The routine asks the engine for its stack through call 255 and reads the answer from long2.
    // One below the limit of 18000 is refused, and the limit itself is enough, as the second
    // answer shows.
    engine.Answer(255, [](EngineCallbackBlock* block) { block->long2.Set(17999); });
    int32_t reference = -1;
    Run(4, {&reference});
    EXPECT_EQ(LastError(), -9996);
    engine.Answer(255, [](EngineCallbackBlock* block) { block->long2.Set(18000); });
    Run(4, {&reference});
    EXPECT_EQ(LastError(), 0);
}

// Goes through two refusals before the chart that is made, changing one thing at a time so that
// each error has a single cause.
TEST_F(ChartRoutines, AChartFromArraysCountsItsValuesAndIsMadeInTheArea) {
    TypedValue categories = Array(kTextArrayType), names = Array(kTextArrayType), values = Array(kRealArrayType);
    for (const char* c : {"\001A", "\001B", "\001C"}) AppendTextElement(&categories, reinterpret_cast<const uint8_t*>(c));
    for (const char* n : {"\004Cost", "\006Income"}) AppendTextElement(&names, reinterpret_cast<const uint8_t*>(n));
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) AppendRealElement(&values, v);
    int32_t reference = -1;
    int16_t type = 2, placement = 2;
    Run(27, {&reference, &type, &placement, &categories, &names, &values});
    EXPECT_EQ(LastError(), 29) << "five values for three categories of two series";
    // A refused call must not leave a half-made chart in the area.
    EXPECT_EQ(ObjectListCount(DefaultArea()->objectList), 0);
    // The sixth value makes the count right, three categories times two series, so the next
    // refusal can only come from type 9.
    AppendRealElement(&values, 6.0);
    type = 9;
    Run(27, {&reference, &type, &placement, &categories, &names, &values});
    EXPECT_EQ(LastError(), 31);
    type = 2;
    // The routine's answer is the id of the new object, which the checks below compare with the
    // one stored in the object.
    const intptr_t id = Run(27, {&reference, &type, &placement, &categories, &names, &values});
    ASSERT_EQ(LastError(), 0);
    ASSERT_EQ(ObjectListCount(DefaultArea()->objectList), 1);
    Handle object = ObjectListAt(DefaultArea()->objectList, 0);
    EXPECT_EQ(ObjectGet<int32_t>(object, kObjId), id);
    Handle record = ChartRecordOf(object);
    EXPECT_EQ(ChartBytes(record)[kChType], 2);
    EXPECT_EQ(SeriesCount(ChartHandleAt(record, kChSeriesList)), 2);
    // The second series holds the last three values.
    double v = 0;
    // Entries and series count from 1. The values 1 to 6 are split into 1, 2, 3 and 4, 5, 6, so
    // the first entry of the second series is 4.
    ReadSeriesEntry(DefaultArea(), 1, &v, SeriesValues(ChartHandleAt(record, kChSeriesList), 2));
    EXPECT_EQ(v, 4.0);
    // Its type through routines 92 and 93.
    int32_t chartReference = int32_t(id);
    // Routine 92 gives the type as its answer and not through an output argument, unlike the
    // getters that fill several variables.
    EXPECT_EQ(Run(92, {&reference, &chartReference}), 2);
    int16_t line = 4;
    Run(93, {&reference, &chartReference, &line});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Run(92, {&reference, &chartReference}), 4);
    // A chart can change its type only among those of its own dimension here: 2 to 4 went through,
    // while 101 is refused.
    line = 101;
    Run(93, {&reference, &chartReference, &line});
    EXPECT_EQ(LastError(), 31) << "a 3D type for a 2D chart";
    DisposeValue(&categories);
    DisposeValue(&names);
    DisposeValue(&values);
}

TEST_F(ChartRoutines, ViewOptionsAreaOptionsAndThePageSize) {
    int32_t reference = -1;
    int16_t option = 9, value = 1;
    Run(24, {&reference, &option, &value});
    EXPECT_EQ(LastError(), 0);
    // Option 9 was the only one set, yet 7 and 8 must read 1 along with it.
    for (int16_t asked : {7, 8, 9}) EXPECT_EQ(Run(23, {&reference, &asked}), 1) << asked;
    // The value 2 switches an option over instead of setting it: option 9 stood at 1 and so
    // becomes 0.
    value = 2;
    Run(24, {&reference, &option, &value});
    EXPECT_EQ(Run(23, {&reference, &option}), 0) << "toggled off";
    option = 4;
    Run(24, {&reference, &option, &value});
    EXPECT_EQ(LastError(), 62);
    option = 10;
    // A refused getter answers -32000, so the caller can tell it from an option that is off, which
    // answers 0.
    EXPECT_EQ(Run(23, {&reference, &option}), -32000);
    EXPECT_EQ(LastError(), 62);
    // Area options: negative flags and other types leave them.
    int16_t across = 0, ask = 1, type = 4, save = 0;
    Run(105, {&reference, &across, &ask, &type, &save});
    // The second call gives nothing usable, three negative flags and a type of 9, so the values of
    // the first, 0, 1, 4 and 0, must survive it.
    across = ask = save = -1;
    type = 9;
    Run(105, {&reference, &across, &ask, &type, &save});
    // The 9s differ from the expected values, so an output the getter skips is noticed.
    int16_t out[4] = {9, 9, 9, 9};
    Run(104, {&reference, &out[0], &out[1], &out[2], &out[3]});
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], 0);
    // The page: 72 points is enough, 71.5 is not and changes nothing.
    double width = 72, height = 100;
    Run(107, {&reference, &width, &height});
    double w = 0, h = 0;
    Run(106, {&reference, &w, &h});
    EXPECT_EQ(w, 72);
    EXPECT_EQ(h, 100);
    width = 71.5;
    Run(107, {&reference, &width, &height});
    // A page that is too small is ignored without an error, so a caller has to read the size back
    // to learn that it was not taken.
    EXPECT_EQ(LastError(), 0);
    Run(106, {&reference, &w, &h});
    // Still the width from the first call, not 71.5.
    EXPECT_EQ(w, 72);
}

TEST_F(ChartRoutines, GridLinesValueScalesAndLegendNamesOfAChart) {
    // A column chart of two series over three categories (numbers, so that
    // it can become an XY chart).
    TypedValue arrays[3] = {Array(kRealArrayType), Array(kTextArrayType), Array(kRealArrayType)};
    for (double c : {1.0, 2.0, 3.0}) AppendRealElement(&arrays[0], c);
    for (const char* n : {"\004Cost", "\006Income"}) AppendTextElement(&arrays[1], reinterpret_cast<const uint8_t*>(n));
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) AppendRealElement(&arrays[2], v);
    int32_t reference = -1;
    int16_t type = 2, placement = 2;
    // The answer is the chart's id, which the following calls pass as their second argument.
    int32_t chart = int32_t(Run(27, {&reference, &type, &placement, &arrays[0], &arrays[1], &arrays[2]}));
    ASSERT_EQ(LastError(), 0);
    Handle record = ChartRecordOf(ObjectListAt(DefaultArea()->objectList, 0));

    // Grid lines: the major lines of the value axis (its second block on a
    // 2D chart); a 2D chart has no axis 1, and grids are 0 or 1.
    struct GridCase {
        int16_t axis, grid, shown;
        OSErr error;
        // A refused call has no byte to compare, which -1 marks; the loop then checks only the
        // error.
        int32_t offset;  // the byte that changes, or -1
        uint8_t value;
    };
    const GridCase grids[] = {
        {2, 1, 1, 0, kChGrids2D + kGridSize + kGridMajorShown, 1},
        {0, 0, 1, 0, kChGrids2D + kGridMinorShown, 1},
        {2, 1, 0, 0, kChGrids2D + kGridSize + kGridMajorShown, 0},
        {0, 0, -1, 0, kChGrids2D + kGridMinorShown, 1},  // negative: left as it is
        {1, 1, 1, 47, -1, 0},
        {3, 0, 1, 47, -1, 0},
        {0, 2, 1, 48, -1, 0},
    };
    // The cases act on one chart in turn. The third switches off what the first switched on, and
    // the fourth expects the 1 that the second stored.
    for (const GridCase& g : grids) {
        int16_t axis = g.axis, grid = g.grid, shown = g.shown;
        Run(32, {&reference, &chart, &axis, &grid, &shown});
        EXPECT_EQ(LastError(), g.error) << g.axis << "/" << g.grid << "/" << g.shown;
        if (g.offset >= 0) {
            EXPECT_EQ(ChartBytes(record)[g.offset], g.value) << g.axis << "/" << g.grid << "/" << g.shown;
        }
    }

    // The value scale: units not above 0 are refused before anything
    // changes, even with the units automatic.
    int16_t flags[4] = {0, 0, 1, 1};
    // Minimum, maximum, major and minor unit, in the order of the flags. The units are not given,
    // which counts as not above 0.
    double values[4] = {0, 500, -32000.0, -32000.0};
    // Captures the arrays by reference, so each call sends what flags and values hold at that
    // moment. The test changes them between calls.
    auto write = [&](int32_t routine) {
        Run(routine, {&reference, &chart, &flags[0], &flags[1], &flags[2], &flags[3], &values[0], &values[1],
                      &values[2], &values[3]});
        return LastError();
    };
    int16_t got[4];
    double read[4];
    auto readScale = [&](int32_t routine) {
        Run(routine, {&reference, &chart, &got[0], &got[1], &got[2], &got[3], &read[0], &read[1], &read[2], &read[3]});
        return LastError();
    };
    ASSERT_EQ(readScale(40), 0);
    // Remembered so that the refused call can be shown to have left the maximum alone, whatever
    // the chart chose for it.
    const double oldMaximum = read[1];
    EXPECT_EQ(write(41), 34);
    ASSERT_EQ(readScale(40), 0);
    EXPECT_EQ(got[0], 1) << "the refused call changed no flag";
    EXPECT_EQ(read[1], oldMaximum);
    // The units stay automatic, as flags of 1 say. Positive numbers are given here only because
    // the check on them runs regardless of those flags.
    values[2] = 100;
    values[3] = 20;
    EXPECT_EQ(write(41), 0);
    ASSERT_EQ(readScale(40), 0);
    EXPECT_EQ((std::vector<int16_t>(got, got + 4)), (std::vector<int16_t>{0, 0, 1, 1}));
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(read[1], 500);
    // Negative flags leave theirs; a value not given leaves it too.
    flags[0] = flags[1] = flags[2] = flags[3] = -1;
    // The maximum is not given while its scale end is fixed, so 500 has to remain.
    values[1] = -32000.0;
    EXPECT_EQ(write(41), 0);
    ASSERT_EQ(readScale(40), 0);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(read[1], 500);

    // The x scale is an XY chart's only; once the chart is one, it is set
    // and read apart from the value scale.
    EXPECT_EQ(readScale(112), 31);
    // The arrays still held the answers of the value scale, so the refused getter must have
    // overwritten them.
    EXPECT_EQ(got[0], -32000);
    EXPECT_EQ(read[0], -32000.0);
    int16_t xy = 80;
    Run(93, {&reference, &chart, &xy});
    ASSERT_EQ(LastError(), 0);
    // The record is looked up again after the change of type, and the checks on the legend below
    // use this handle.
    record = ChartRecordOf(ObjectListAt(DefaultArea()->objectList, 0));
    flags[0] = flags[1] = 0;
    values[0] = -5;
    values[1] = 5;
    // The unit flags are still -1 and the units still 100 and 20, so only the two ends change
    // here.
    EXPECT_EQ(write(113), 0);
    ASSERT_EQ(readScale(112), 0);
    EXPECT_EQ(read[0], -5);
    EXPECT_EQ(read[1], 5);
    ASSERT_EQ(readScale(40), 0);
    EXPECT_EQ(read[1], 500) << "the value scale is its own";

    // A legend entry's name: a copy of the text, kept as the user's. The
    // text comes as a routine's text argument, length then handle; a
    // length past the handle copies no more than the handle holds.
    Handle text = TbxNewHandle(5);
    // Five bytes with no length and no ending zero: a handle's text is as long as the handle.
    std::memcpy(TbxDeref(text), "Costs", 5);
    int16_t entry = 1;
    uint8_t token[6];
    const int16_t stated = 900;
    const uint32_t handle = uint32_t(text);
    // The token is packed, two bytes of length and then four of handle. The handle starts at byte
    // 2, so it is copied in bytewise and not written through a pointer that would need alignment.
    std::memcpy(token, &stated, 2);
    std::memcpy(token + 2, &handle, 4);
    Run(95, {&reference, &chart, &entry, token});
    EXPECT_EQ(LastError(), 0);
    // Disposed before the name is checked, so the entry can only pass with a text of its own.
    TbxDisposeHandle(text);
    const uint8_t* legend = ChartListEntry(ChartHandleAt(record, kChLegendEntries), kLegendEntrySize, 1);
    Handle name;
    std::memcpy(&name, legend + kLegendEntryName, 4);
    // Stops the test here if no name was stored, because the next line reads through the handle.
    ASSERT_NE(name, Handle(0));
    // The stated length was 900 but the handle holds 5 bytes, and exactly those 5 make up the
    // name.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(name)), size_t(TbxGetHandleSize(name))), "Costs");
    EXPECT_NE(legend[kLegendEntryUserName], 0);
    entry = 9;
    Run(95, {&reference, &chart, &entry, token});
    EXPECT_EQ(LastError(), 0) << "an entry beyond the list changes nothing";
    for (TypedValue& a : arrays) DisposeValue(&a);
}

TEST_F(ChartRoutines, EditingFlagsOpenAnAreaShownAsAButton) {
    int32_t reference = -1;
    int16_t editing = 1, open = 0;
    // The kind is set directly, so that the test starts from a button whatever the fixture made.
    DefaultArea()->kind = kAreaButton;
    // The two flags are separate. Editing alone changes the setting and leaves the button as it
    // is; the second call clears the setting and, through open, turns the area into one for full
    // editing.
    Run(25, {&reference, &editing, &open});
    EXPECT_EQ(DefaultArea()->settings[kSetEditInPlace], 1);
    EXPECT_EQ(DefaultArea()->kind, kAreaButton);
    editing = 0;
    open = 1;
    Run(25, {&reference, &editing, &open});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(DefaultArea()->settings[kSetEditInPlace], 0);
    EXPECT_EQ(DefaultArea()->kind, kAreaFullEditing);
}

namespace {

// A table of the engine as the chart component's calls see it: table 2 of
// two, its fields (region, units, amount, price, photo) and the records of
// its current selection.
struct FakeRecord {
    const char* region;
    int16_t units;
    int32_t amount;
    double price;
};
// The engine's answers below are functions without captures, so the table's state has to live in
// these three variables. A test fills gSelection before it calls the routine.
std::vector<FakeRecord> gSelection;
size_t gCurrent = 0;
// The position last asked for through call 5. Tests set it to -1 first, so that a position of 0
// proves the call was made.
int32_t gReturnedTo = 0;

struct FakeField {
    int16_t type, length;
    const char* name;
};
// Field numbers count from 1 and this table from 0, so field 4 is the entry at 3, Price. Only the
// alpha field has a length.
const FakeField kFakeFields[] = {{kFieldAlpha, 10, "Region"}, {kFieldInteger, 0, "Units"},
                                 {kFieldLong, 0, "Amount"},   {kFieldReal, 0, "Price"},
                                 {kFieldPicture, 0, "Photo"}};

// Answers whether the block names one of the five fields of table 2. If not, it marks the call as
// failed and leaves the field pointer unset, so a caller must return at once.
bool FakeFieldOf(EngineCallbackBlock* block, const FakeField** field) {
    if (block->tableNumber != 2 || block->fieldNumber < 1 || block->fieldNumber > 5) {
        block->result = -1;
        return false;
    }
    *field = &kFakeFields[block->fieldNumber - 1];
    return true;
}

// Plays the engine for one table. A routine learns the number of tables and records, goes to the
// first record, reads fields and steps on, and at the end returns to where the selection stood.
void ServeTable(EngineRecorder& engine) {
    engine.Answer(9, [](EngineCallbackBlock* b) { b->long1.Set(2); });
    engine.Answer(6, [](EngineCallbackBlock* b) { b->long1.Set(int32_t(gSelection.size())); });
    // The selection stands at its first record (positions count from 0).
    engine.Answer(51, [](EngineCallbackBlock* b) { b->long1.Set(0); });
    engine.Answer(8, [](EngineCallbackBlock*) { gCurrent = 0; });
    // Steps without a limit, so after the last record the position equals the size of the
    // selection. Reading a field there is refused by call 17.
    engine.Answer(3, [](EngineCallbackBlock*) { ++gCurrent; });
    // Notes the position and does not move gCurrent, since the tests only ask whether the routine
    // returned to it.
    engine.Answer(5, [](EngineCallbackBlock* b) { gReturnedTo = b->recordArg; });
    engine.Answer(12, [](EngineCallbackBlock* b) {
        const FakeField* f;
        if (!FakeFieldOf(b, &f)) return;
        b->long1.Set(f->type);
        b->long2.Set(f->length);
        b->text[0] = uint8_t(std::strlen(f->name));
        std::memcpy(b->text + 1, f->name, b->text[0]);
    });
    engine.Answer(17, [](EngineCallbackBlock* b) {
        const FakeField* f;
        if (!FakeFieldOf(b, &f) || gCurrent >= gSelection.size()) {
            b->result = -1;
            return;
        }
        const FakeRecord& r = gSelection[gCurrent];
        // The type tells the reader which of the values counts. The block is filled with all four
        // of them, whichever field was asked for.
        b->long1.Set(f->type);
        b->alphaValue[0] = uint8_t(std::strlen(r.region));
        std::memcpy(b->alphaValue + 1, r.region, b->alphaValue[0]);
        b->shortValue = r.units;
        b->longValue.Set(r.amount);
        b->realValue = r.price;
    });
}

// The caller owns the array and disposes of it. The same append is used for arrays of other number
// kinds, so the type decides how the field numbers are stored.
TypedValue FieldList(uint8_t type, std::initializer_list<int16_t> fields) {
    TypedValue v = Array(type);
    for (int16_t f : fields) AppendIntegerElement(&v, f);
    return v;
}

} // namespace

TEST_F(ChartRoutines, AChartFromTheRecordsOfATableSumsEqualCategoriesWhenMerged) {
    // Lists the engine calls to be recorded, the same eight that ServeTable answers.
    EngineRecorder engine({3, 5, 6, 8, 9, 12, 17, 51});
    ServeTable(engine);
    int32_t reference = -1;
    int16_t type = 2, placement = 2, table = 2, category = 1;
    // Sums that leave their kind's range widen it.
    struct Case {
        const char* name;
        std::vector<FakeRecord> records;
        // Merge decides whether records with equal regions become one category, and field is the
        // number of the field that gives the values.
        int16_t merge, field;
        std::vector<std::string> categories;
        int16_t kind;
        std::vector<double> values;
    };
    // With merging, A gathers 1 and 3 into 4 and keeps its place before B. The sum 60000 passes
    // 32767, the top of 16 bits, and becomes a long; 4000000000 passes the top of 32 signed bits,
    // 2147483647, and becomes a real. 200 fits and stays an integer.
    const Case cases[] = {
        {"merged reals", {{"A", 0, 0, 1}, {"B", 0, 0, 2}, {"A", 0, 0, 3}}, 1, 4, {"A", "B"}, kValueReal, {4, 2}},
        {"each record its own category", {{"A", 0, 0, 1}, {"B", 0, 0, 2}, {"A", 0, 0, 3}}, 0, 4, {"A", "B", "A"},
         kValueReal, {1, 2, 3}},
        {"integers within 16 bits", {{"A", 300, 0, 0}, {"A", -100, 0, 0}}, 1, 2, {"A"}, kValueInteger, {200}},
        {"integer sum to a long", {{"A", 30000, 0, 0}, {"A", 30000, 0, 0}}, 1, 2, {"A"}, kValueLong, {60000}},
        {"long sum to a real", {{"A", 0, 2000000000, 0}, {"A", 0, 2000000000, 0}}, 1, 3, {"A"}, kValueReal,
         {4000000000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its chart to the same area, so the count is compared with the one before
        // and not with 1.
        const int32_t before = ObjectListCount(DefaultArea()->objectList);
        gSelection = c.records;
        gReturnedTo = -1;
        int16_t merge = c.merge;
        TypedValue fields = FieldList(kIntegerArrayType, {c.field});
        const intptr_t id = Run(26, {&reference, &type, &placement, &merge, &table, &category, &fields});
        // Released before the first assertion, because an ASSERT that fails leaves the test at
        // once and would skip it.
        DisposeValue(&fields);
        ASSERT_EQ(LastError(), 0);
        ASSERT_EQ(ObjectListCount(DefaultArea()->objectList), before + 1);
        Handle object = FindObjectById(DefaultArea()->objectList, int32_t(id), false);
        ASSERT_TRUE(object);
        Handle record = ChartRecordOf(object);
        EXPECT_EQ(ChartGet<int16_t>(record, kChSourceTable), 2);
        EXPECT_EQ(ChartGet<int16_t>(record, kChCategoryField), 1);
        EXPECT_EQ(ChartBytes(record)[kChGroupCategories], c.merge);
        EXPECT_EQ(gReturnedTo, 0) << "the selection's position is kept";
        Handle categories = ChartHandleAt(record, kChCategories);
        // Must hold before the loop, which reads as many entries as are expected.
        ASSERT_EQ(SeriesEntryCount(categories), int32_t(c.categories.size()));
        for (size_t n = 0; n < c.categories.size(); ++n) {
            // Room for a length byte and up to 255 characters.
            uint8_t entry[260] = {0};
            ReadSeriesEntry(DefaultArea(), int32_t(n + 1), entry, categories);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 1), entry[0]), c.categories[n]);
        }
        Handle values = SeriesValues(ChartHandleAt(record, kChSeriesList), 1);
        // The kind decides how the bytes of an entry are read below, so a wrong kind ends the test
        // here.
        ASSERT_EQ(SeriesBlockKind(values), c.kind);
        for (size_t n = 0; n < c.values.size(); ++n) {
            uint8_t entry[16] = {0};
            ReadSeriesEntry(DefaultArea(), int32_t(n + 1), entry, values);
            double v = 0;
            // A real fills eight bytes, a long four and an integer two. Each is brought to a
            // double so that one table of expected values serves the three kinds.
            if (c.kind == kValueReal) std::memcpy(&v, entry, 8);
            else if (c.kind == kValueLong) v = *reinterpret_cast<int32_t*>(entry);
            else v = *reinterpret_cast<int16_t*>(entry);
            EXPECT_EQ(v, c.values[n]) << n;
        }
        // The series is named by its field.
        uint8_t name[260] = {0};
        ReadSeriesEntry(DefaultArea(), 1, name, ChartHandleAt(record, kChSeriesNames));
        // Field 4 is at index 3, so the reals' series is named Price.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), kFakeFields[c.field - 1].name);
    }
}

TEST_F(ChartRoutines, AChartFromTheRecordsOfATableRefusesWhatItCannotChart) {
    EngineRecorder engine({3, 5, 6, 8, 9, 12, 17, 51});
    ServeTable(engine);
    int32_t reference = -1;
    struct Case {
        const char* name;
        int16_t type, placement, table, category;
        uint8_t arrayType;
        std::vector<int16_t> fields;
        bool emptySelection;
        int16_t error;
    };
    // Each case differs from a valid call in one respect. Two also show the order of the checks:
    // with fields 4 and 0 the valid first one does not save the second, and an empty Boolean array
    // is refused for its kind, 35, before its lack of elements, 29.
    const Case cases[] = {
        {"type", 9, 2, 2, 1, kIntegerArrayType, {4}, false, 31},
        {"placement", 2, 4, 2, 1, kIntegerArrayType, {4}, false, 32},
        {"table", 2, 2, 3, 1, kIntegerArrayType, {4}, false, 6},
        {"category field", 2, 2, 2, 9, kIntegerArrayType, {4}, false, 7},
        {"picture categories", 2, 2, 2, 5, kIntegerArrayType, {4}, false, 33},
        {"series field out of range", 2, 2, 2, 1, kLongArrayType, {4, 0}, false, 7},
        {"alpha series", 2, 2, 2, 1, kIntegerArrayType, {1}, false, 34},
        {"array kind", 2, 2, 2, 1, kBooleanArrayType, {}, false, 35},
        {"no fields", 2, 2, 2, 1, kRealArrayType, {}, false, 29},
        {"empty selection", 2, 2, 2, 1, kIntegerArrayType, {4}, true, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One record is enough for a chart, so in the other cases the refusal cannot come from an
        // empty selection.
        gSelection = c.emptySelection ? std::vector<FakeRecord>{} : std::vector<FakeRecord>{{"A", 1, 1, 1}};
        int16_t type = c.type, placement = c.placement, merge = 1, table = c.table, category = c.category;
        TypedValue fields = Array(c.arrayType);
        for (int16_t f : c.fields) AppendIntegerElement(&fields, f);
        Run(26, {&reference, &type, &placement, &merge, &table, &category, &fields});
        DisposeValue(&fields);
        EXPECT_EQ(LastError(), c.error);
        // The area is shared by the cases, so a chart left behind by one refusal would show up in
        // all that follow.
        EXPECT_EQ(ObjectListCount(DefaultArea()->objectList), 0);
    }
}
