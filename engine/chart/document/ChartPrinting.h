// Printing chart documents: the page size and margins an area takes from
// its print record, the page setup and print job dialogs, and printing the
// objects tiled over as many sheets as the page needs, once for every
// record of a table's selection when a merge table is given.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/FixedPoint.h"

// A zeroed 120-byte record filled with the print manager's defaults (pages
// laid within the sheet's unprinted edge); 0 when memory is short.
Handle NewDefaultPrintRecord();

// The record's page and paper rectangles in points (72 an inch); the
// page's size in Fixed points. Without a record: the US Letter defaults.
void GetPrintPageRect(Rect* rect, Handle record);
void GetPrintPaperRect(Rect* rect, Handle record);
void GetPrintPageSize(Fixed* width, Fixed* height, Handle record);
// The margins between the page and the paper in points, also kept in the
// area's settings.
void ComputePageMargins(ChartArea* area, int16_t* left, int16_t* right, int16_t* top, int16_t* bottom, Handle record);
// The largest page (units) whose coordinates the area's zoom can show.
void GetMaxPageSize(ChartArea* area, int32_t* width, int32_t* height);
// The page re-centred on a new size (units); the objects move with its
// top-left corner and the view stays on them.
void ResizeAreaPage(ChartArea* area, int32_t width, int32_t height);

// The page setup dialog on the record; an accepted new page size resizes
// the area's page. Whether the dialog was accepted.
bool ChartPageSetup(ChartArea* area, Handle record);
// The print job dialog: 0 accepted, 20 cancelled, else the print manager's
// error.
int16_t RunPrintJobDialog(ChartArea* area, Handle record);
// Prints the list's objects on the area's page: 0, 20 when the user
// stopped printing, or an error.
int16_t PrintChartDocument(ChartArea* area, bool progress, int16_t mergeTable, Handle list);
