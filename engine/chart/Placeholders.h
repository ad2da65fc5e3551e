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
// A click on the page goes to the current tool.
void TrackChartToolClick(ChartArea* area, Point point, uint16_t modifiers);
// A click on the information box's button.
void ClickInformationBox(ChartArea* area, Point point);
// The application is told of the event's action when its mask asks.
void ReportAreaAction(ChartArea* area);
// A failed save into the area's field: what to do (0 give up, 1 the
// picture only, 2 the data only, 4 a document file), the choices tried
// (bit n for choice n) no longer offered.
int16_t RunAutoSaveErrorDialog(ChartArea* area, int16_t error, uint8_t tried);
// The area's document saved into a file the user names.
void SaveChartDocument(ChartArea* area);

// --- Drawing objects ---

// --- The toolbox print manager (its open and close calls) ---
void OpenToolboxPrinting();
void CloseToolboxPrinting();
// A default 120-byte print record (a component handle), 0 when memory is short.
Handle NewDefaultPrintRecord();
