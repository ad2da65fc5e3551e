// Changing a selected chart's type in the editor: from the type submenus
// (13 for two-dimensional charts, 14 for three-dimensional ones), from the
// chart type dialog "ct_ChartType", or from the type pop-up at a click; and
// the chart type's own command.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/Devices.h"

// "ct_ChartType" on the chart's record: true when accepted, with the type
// chosen (a type of the same dimension as the chart's).
bool RunChartTypeDialog(ChartArea* area, Handle chartObject, int16_t* type);
// The radio button of a type in the dialog (1 to 7 for two-dimensional
// types, 1 to 6 for three-dimensional ones; 0 for none) and back.
int16_t ChartTypeButton(int16_t type);
int16_t ButtonChartType(bool threeD, int16_t button);
// The type of a type submenu's item (menu 13 or 14); 0 for none.
int16_t SubmenuChartType(int16_t menu, int16_t item);

// The chart takes the type; its error is shown. Changing to the type it has
// does nothing.
OSErr ChangeChartObjectType(ChartArea* area, int16_t type, Handle chartObject);
// A type change asked by a submenu item (1001 and up) or, for 0, by the
// dialog; a two-dimensional chart asks first when the area wants it.
void ChangeChartTypeFromMenu(ChartArea* area, Handle chartObject, int16_t item);
// The type submenu of the chart popped up at a view point; a chosen item
// changes the type.
void PopUpChartTypeMenu(ChartArea* area, Point point, Handle chartObject);
// The screen a chart type's command shows its window on, by where the
// command came from: a menu in a form the screen under the mouse (none in
// the editor window), a double click the selected object's, a key or a
// routine the area's; the screen overlapping that most, 0 for none or
// without colour drawing.
GDHandle ChartScreenForCommand(ChartArea* area);
// The chart type's own command (message 10 with that screen), which may
// change the chart.
void RunChartTypeCommand(ChartArea* area, Handle chartObject);
