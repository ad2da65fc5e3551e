// The data a test chart is made over: one value block of the kind per
// series (reals, or dates given as day numbers), integer categories and
// names; answers a chart record of the type (a column chart unless told;
// 0 when the type refuses).
#pragma once

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartTypes.h"

#include <gtest/gtest.h>

#include <vector>

inline Handle NewTestChart(ChartArea* area, int16_t kind, const std::vector<std::vector<double>>& values, Rect frame,
                           uint8_t type = 2) {
    Handle series = 0, categories = 0, names = 0, chart = 0;
    EXPECT_EQ(NewHandlePairList(area, 0, &series), noErr);
    for (const auto& list : values) {
        Handle block = 0;
        EXPECT_EQ(NewSeriesBlock(area, 0, kind, int32_t(list.size()), &block), noErr);
        for (size_t k = 0; k < list.size(); k++) {
            if (kind == kValueDate) {
                int16_t date[3];
                DateOfDayNumber(int32_t(list[k]), &date[0], &date[1], &date[2]);
                WriteSeriesEntry(area, int32_t(k + 1), date, block);
            } else {
                WriteSeriesEntry(area, int32_t(k + 1), &list[k], block);
            }
        }
        EXPECT_EQ(AppendSeriesEntry(series, 1, 0, block), noErr);
    }
    EXPECT_EQ(NewSeriesBlock(area, 0, kValueInteger, int32_t(values[0].size()), &categories), noErr);
    EXPECT_EQ(NewSeriesBlock(area, 0, kValueInteger, int32_t(values.size()), &names), noErr);
    EXPECT_EQ(NewChartRecord(area, type, 1, &frame, 0, 0, 0, 0, series, categories, names, &chart), noErr);
    return chart;
}
