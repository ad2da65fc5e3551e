// Chart routines through the component's entry: the last error and its
// text, the area a reference names, object references, the stack check,
// and charts built from language arrays.
#include "engine/chart/routines/ChartCommands.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/lang/Arrays.h"
#include "engine/lang/Values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ChartRoutines : public ::testing::Test {
protected:
    // A routine sent as the engine's commands send it; the code routine 13
    // gives back afterwards, with its text.
    intptr_t Run(int32_t routine, std::initializer_list<void*> arguments, intptr_t preset = -7) {
        std::vector<void*> block(arguments);
        intptr_t answer = preset;
        ChartAreaEntry(routine, block.data(), &chart_.slot, &answer);
        return answer;
    }
    int16_t LastError(std::string* text = nullptr) {
        uint8_t message[256] = {0};
        const intptr_t code = Run(13, {message});
        if (text) text->assign(reinterpret_cast<char*>(message + 1), message[0]);
        return int16_t(code);
    }
    ChartArea* DefaultArea() { return AreaRecord(chart_.State()->defaultArea); }
    EngineResourceFile resources_;
    StartedChart chart_;
};

TypedValue Array(uint8_t type) {
    TypedValue v{};
    DeclareArray(&v, type, 0, true, 0);
    return v;
}

} // namespace

TEST_F(ChartRoutines, TheLastErrorItsTextAndTheAreaAReferenceNames) {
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
    mask = 1;
    Run(15, {&reference, &mask});
    EXPECT_EQ(LastError(&text), 1);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(DefaultArea()->actionMask, 0x18);
    // A code past the texts keeps no text.
    chart_.State()->lastError = 70;
    EXPECT_EQ(LastError(&text), 70);
    EXPECT_EQ(text, "");
    // Object references: nothing selected, and below -1.
    reference = -1;
    int32_t object = 0;
    int16_t mode = 1;
    Run(75, {&reference, &object, &mode});
    EXPECT_EQ(LastError(), 15);
    object = -5;
    Run(75, {&reference, &object, &mode});
    EXPECT_EQ(LastError(), 11);
    // A routine there is not does nothing and reports nothing.
    EXPECT_EQ(Run(300, {&reference}), -7);
    EXPECT_EQ(LastError(), 0);
}

TEST_F(ChartRoutines, RoutinesThatBuildChartsNeedTheirStack) {
    EngineRecorder engine{255};
    engine.Answer(255, [](EngineCallbackBlock* block) { block->long2.Set(17999); });
    int32_t reference = -1;
    Run(4, {&reference});
    EXPECT_EQ(LastError(), -9996);
    engine.Answer(255, [](EngineCallbackBlock* block) { block->long2.Set(18000); });
    Run(4, {&reference});
    EXPECT_EQ(LastError(), 0);
}

TEST_F(ChartRoutines, AChartFromArraysCountsItsValuesAndIsMadeInTheArea) {
    TypedValue categories = Array(kTextArrayType), names = Array(kTextArrayType), values = Array(kRealArrayType);
    for (const char* c : {"\001A", "\001B", "\001C"}) AppendTextElement(&categories, reinterpret_cast<const uint8_t*>(c));
    for (const char* n : {"\004Cost", "\006Income"}) AppendTextElement(&names, reinterpret_cast<const uint8_t*>(n));
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) AppendRealElement(&values, v);
    int32_t reference = -1;
    int16_t type = 2, placement = 2;
    Run(27, {&reference, &type, &placement, &categories, &names, &values});
    EXPECT_EQ(LastError(), 29) << "five values for three categories of two series";
    EXPECT_EQ(ObjectListCount(DefaultArea()->objectList), 0);
    AppendRealElement(&values, 6.0);
    type = 9;
    Run(27, {&reference, &type, &placement, &categories, &names, &values});
    EXPECT_EQ(LastError(), 31);
    type = 2;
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
    ReadSeriesEntry(DefaultArea(), 1, &v, SeriesValues(ChartHandleAt(record, kChSeriesList), 2));
    EXPECT_EQ(v, 4.0);
    // Its type through routines 92 and 93.
    int32_t chartReference = int32_t(id);
    EXPECT_EQ(Run(92, {&reference, &chartReference}), 2);
    int16_t line = 4;
    Run(93, {&reference, &chartReference, &line});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Run(92, {&reference, &chartReference}), 4);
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
    for (int16_t asked : {7, 8, 9}) EXPECT_EQ(Run(23, {&reference, &asked}), 1) << asked;
    value = 2;
    Run(24, {&reference, &option, &value});
    EXPECT_EQ(Run(23, {&reference, &option}), 0) << "toggled off";
    option = 4;
    Run(24, {&reference, &option, &value});
    EXPECT_EQ(LastError(), 62);
    option = 10;
    EXPECT_EQ(Run(23, {&reference, &option}), -32000);
    EXPECT_EQ(LastError(), 62);
    // Area options: negative flags and other types leave them.
    int16_t across = 0, ask = 1, type = 4, save = 0;
    Run(105, {&reference, &across, &ask, &type, &save});
    across = ask = save = -1;
    type = 9;
    Run(105, {&reference, &across, &ask, &type, &save});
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
    EXPECT_EQ(LastError(), 0);
    Run(106, {&reference, &w, &h});
    EXPECT_EQ(w, 72);
}
