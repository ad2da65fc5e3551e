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


// --- The chart types' handlers (each answers every message) ---
OSErr PictureChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Column3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Line3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Area3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Surface3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Triangle3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Spike3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// --- Hot links and the editor's menus ---
// A click on the page goes to the current tool.
void TrackChartToolClick(ChartArea* area, Point point, uint16_t modifiers);
// A click on the information box's button.
void ClickInformationBox(ChartArea* area, Point point);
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
