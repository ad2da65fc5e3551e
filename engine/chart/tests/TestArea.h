// A cleared area record with the view transform of a new area (100 %, no
// origins), for tests of what draws and measures through an area, and a
// text object made from plain text.
#pragma once

#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/drawing/Units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

inline std::unique_ptr<ChartArea> NewArea() {
    auto area = std::make_unique<ChartArea>();
    std::memset(area.get(), 0, sizeof(ChartArea));
    InitViewTransform(area.get());
    return area;
}

inline Handle NewTestTextObject(ChartArea* area, const char* text, UnitsRect rect) {
    Rect view;
    UnitsRectToViewRectUnscaled(area, &rect, &view);
    TEHandle te = 0;
    EXPECT_EQ(NewTextEditRecord(area, &view, &view, &te), noErr);
    InsertStyledText(area, false, text, int32_t(std::strlen(text)), 0, te);
    Handle object = 0;
    EXPECT_EQ(CreateTextObject(area, te, &rect, &object), noErr);
    return object;
}
