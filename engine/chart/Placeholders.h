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
// The chart-type pop-up at a view point for a chart object.
void PopUpChartTypeMenu(ChartArea* area, Point point, Handle chart);
// The chart type's own command (a double click on the chart).
void RunChartTypeCommand(ChartArea* area, Handle chart);
// A failed save into the area's field: what to do (0 give up, 1 the
// picture only, 2 the data only, 4 a document file), the choices tried
// (bit n for choice n) no longer offered.
int16_t RunAutoSaveErrorDialog(ChartArea* area, int16_t error, uint8_t tried);
// The area's document saved into a file the user names.
void SaveChartDocument(ChartArea* area);

// --- Drawing objects ---


