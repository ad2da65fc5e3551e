// A cleared area record with the view transform of a new area (100 %, no
// origins), for tests of what draws and measures through an area.
#pragma once

#include "engine/chart/drawing/Units.h"

#include <cstring>
#include <memory>

inline std::unique_ptr<ChartArea> NewArea() {
    auto area = std::make_unique<ChartArea>();
    std::memset(area.get(), 0, sizeof(ChartArea));
    InitViewTransform(area.get());
    return area;
}
