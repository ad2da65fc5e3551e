// A chart type (the column type's byte) whose handler takes every message
// and does nothing, in place for the life of the object, so that records
// can be made and read before the type's own handler is wanted.
#pragma once

#include "engine/chart/charts/ChartTypes.h"

class AcceptingType {
public:
    AcceptingType() : saved_(SwapChartTypeHandler(2, &Accept)) {}
    ~AcceptingType() { SwapChartTypeHandler(2, saved_); }

private:
    static OSErr Accept(ChartArea*, int16_t, intptr_t, int32_t* answer, Handle) {
        if (answer) *answer = 0;
        return noErr;
    }
    ChartTypeHandler saved_;
};
