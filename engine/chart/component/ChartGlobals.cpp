/*
 * Holds the record pointer behind ChartState(); SetChartState resets it to null for an invalid or
 * undersized handle, so callers must allow for null.
 */
#include "engine/chart/component/ChartGlobals.h"

#include "engine/chart/component/ChartHandles.h"
#include "platform/toolbox/Memory.h"

namespace {
// The component's one static pointer to its record.
ChartGlobals* gChart = nullptr;
} // namespace

ChartGlobals* ChartState() { return gChart; }

void SetChartState(Handle globals) {
    gChart = IsValidHandle(globals) && TbxGetHandleSize(globals) >= int32_t(sizeof(ChartGlobals))
                 ? TbxDerefAs<ChartGlobals>(globals)
                 : nullptr;
}
