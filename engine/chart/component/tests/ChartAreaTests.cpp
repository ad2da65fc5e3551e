// The area record: a new area's settings block, the area list and the
// current area.
#include "engine/chart/component/ChartArea.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/tests/ChartTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks chart area records through the component's own calls: the defaults in a new area's
// settings block, one setting taken from the preferences, and the links and current area kept in
// the chart state. The first test reads the block at raw byte offsets, so it pins the layout as
// well as the values. Each test starts its own chart, and the last one relies on the default area
// already being in the list.
TEST(ChartAreas, ANewAreasSettingsBlockHoldsItsDefaults) {
    EngineResourceFile resources;
    StartedChart chart;
    Handle handle = NewAreaRecord();
    ASSERT_NE(handle, 0u);
    InitAreaContent(handle, nullptr);
    const ChartArea* area = AreaRecord(handle);
    struct Field {
        int32_t offset;
        int width;
        int64_t value;
    } fields[] = {
        {15, 4, 65536},   {19, 4, 65536 * 64}, {23, 4, 65536 * 64}, {27, 1, 1},     {29, 4, 65536},     {41, 4, 65536},
        {107, 4, 1024},      {111, 4, INT32_MIN}, {115, 4, INT32_MIN},
        {119, 2, 2},      {121, 1, 2},         {163, 4, 20480},     {167, 1, 1},     {168, 1, 0},
        {173, 2, 10},     {175, 4, 50},        {179, 4, 51200},     {739, 4, 65536}, {760, 1, 1},
        {85, 1, 1},       {86, 1, 1},          {87, 1, 1},          {88, 1, 0},      {90, 1, 1},
        {91, 1, 1},       {102, 1, 1},         {104, 1, 0},         {106, 1, 0},     {751, 4, 0},
        // Pen: mode 1, colour 0, value 10000, width 256; fill: mode 1, colour 0, value 0.
        {133, 1, 1},      {134, 4, 0},         {139, 2, 10000},     {147, 2, 256},
        {149, 1, 1},      {151, 4, 0},         {155, 2, 0},         {123, 2, 1},     {125, 2, 12},
    };
    // Widths 2 and 4 are read as signed, so INT32_MIN at offset 111 compares equal after widening
    // to 64 bits.
    for (const Field& f : fields) {
        int64_t value = 0;
        switch (f.width) {
        case 1: value = area->settings[f.offset]; break;
        case 2: value = area->Get<int16_t>(f.offset); break;
        default: value = area->Get<int32_t>(f.offset); break;
        }
        EXPECT_EQ(value, f.value) << "offset " << f.offset;
    }
    const uint8_t viewOptions[10] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(area->settings + 92, viewOptions, 10), 0);
    // The pattern tables come from 'PAT#' 14500 and 14501.
    const uint8_t black[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(area->settings + kSetFillPatterns, black, 8), 0);
    EXPECT_EQ(std::memcmp(area->settings + kSetPenPatterns, black, 8), 0);
    EXPECT_EQ(area->undoKind, 0);
    EXPECT_EQ(area->undoDone, 1);
}

TEST(ChartAreas, SnapToGridFollowsThePreferences) {
    StartedChart chart;
    // The preference has to be set before InitAreaSettings, which copies it into the area. The
    // record starts zeroed, so the 1 can come from nowhere else.
    chart.State()->preferences[1] = kPrefGridSnap;
    ChartArea area{};
    InitAreaSettings(&area);
    EXPECT_EQ(area.settings[kSetSnapToGrid], 1);
}

TEST(ChartAreas, OnlyAnAreaOfTheListCanBeCurrent) {
    StartedChart chart;
    Handle first = chart.State()->defaultArea;
    Handle second = NewAreaRecord();
    EXPECT_EQ(AreaRecord(first)->nextArea, second) << "new areas go at the end";
    EXPECT_TRUE(SetCurrentArea(second));
    EXPECT_EQ(chart.State()->currentArea, second);
    // This handle has the size of an area record but was never put in the list. Refusing it also
    // clears the current area, which was the second one.
    Handle stranger = NewChartHandle(sizeof(ChartArea));
    EXPECT_FALSE(SetCurrentArea(stranger));
    EXPECT_EQ(chart.State()->currentArea, 0u);
    // Made current again because the refused call cleared it; disposal must now reset both the
    // current area and the first area's link.
    SetCurrentArea(second);
    DisposeAreaRecord(second);
    EXPECT_EQ(chart.State()->currentArea, 0u);
    EXPECT_EQ(AreaRecord(first)->nextArea, 0u);
    EXPECT_FALSE(IsChartArea(second));
    DisposeChartHandle(stranger);
}

} // namespace
