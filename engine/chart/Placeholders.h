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

// --- Areas and their events ---
// A chart routine (2 to 32767) with its argument array and result.
void RunChartCommand(int32_t routine, void* arguments, intptr_t* answer);
// What RunChartCommand was asked, oldest first (tests of the commands that
// send routines read it), and an optional hook run with each call (tests).
struct RecordedChartCommand {
    int32_t routine;
    void* arguments;
    intptr_t* answer;
};
std::vector<RecordedChartCommand>& RecordedChartCommands();
using ChartCommandHook = void (*)(int32_t routine, void* arguments, intptr_t* answer);
void SetChartCommandHook(ChartCommandHook hook);
// An event of a form area (selector 1) and the picture calls (-6 to -4).
void HandleChartAreaEvent(void* block);
void DispatchChartAreaCall(int32_t selector, void* block, intptr_t* answer);
// An offscreen area (kind 4): the record made, linked, given its defaults
// and made current, with its hidden drawing window; 0 or an error.
int16_t CreateOffscreenArea(Handle* area);


// --- Hot links and the editor's menus ---
// --- Charts made in the editor ---
// The creation dialog's chart (0, or 20 when cancelled).
OSErr CreateChartFromDialog(ChartArea* area, int16_t mode);
// The chart-type pop-up at a view point for a chart object.
void PopUpChartTypeMenu(ChartArea* area, Point point, Handle chart);
// The chart type's own command (a double click on the chart).
void RunChartTypeCommand(ChartArea* area, Handle chart);
// The application is told of the event's action when its mask asks.
void ReportAreaAction(ChartArea* area);
// A failed save into the area's field: what to do (0 give up, 1 the
// picture only, 2 the data only, 4 a document file), the choices tried
// (bit n for choice n) no longer offered.
int16_t RunAutoSaveErrorDialog(ChartArea* area, int16_t error, uint8_t tried);
// The area's document saved into a file the user names.
void SaveChartDocument(ChartArea* area);

// --- Drawing objects ---

// --- Field references ---
// The objects' field references read again from the current record;
// whether anything changed.
bool RefreshFieldValues(ChartArea* area);
