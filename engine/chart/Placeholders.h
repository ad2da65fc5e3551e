// Services of the chart component that its entry and primitives call before
// the parts that own them exist. Each is deleted by the issue that builds it.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/PopUpMenus.h"

#include <cstdint>
#include <vector>

struct UnitsRect;
struct UnitsPoint;

// --- Hot links and the editor's menus ---
// --- Charts made in the editor ---
// The creation dialog's chart (0, or 20 when cancelled).
OSErr CreateChartFromDialog(ChartArea* area, int16_t mode);

// --- Drawing objects ---


