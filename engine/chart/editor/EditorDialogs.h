// The chart editor's small dialogs, each an engine form run through the
// component's dialog protocol (EngineCalls.h, ChartDialog): the form's
// variables are set by name, the form runs until it is finished, and the
// variables are read back when it was accepted. The callers apply the
// answers.
#pragma once

#include "engine/chart/component/ChartArea.h"

// "ct_MergeSelection": the table whose selection a merge print goes over,
// which the user may sort or query first; true when accepted.
bool RunMergeSelectionDialog(ChartArea* area, int16_t* table);

// "ct_Preferences" (Edit menu item 11): the area's page size, with a preview
// of the sheets it covers that a drag can choose, the print order, the
// question before type changes and the type of new charts; stored when
// accepted.
void RunPreferencesDialog(ChartArea* area);
// The list item of a chart type in "vList" (types 1 to 8, then 100 to 105)
// and back; 0 for anything else.
int16_t ChartTypeToListItem(int16_t type);
int16_t ListItemToChartType(int16_t item);
// The preview's procedure ("us1", engine area procedure 3): message 1
// tracks a drag, 6 draws; any other answers 102.
void PageGridPreviewProc(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                         int16_t event);
// The preview's cells for the area's page (9 x 7 pixels for a page at least
// as wide as high, 9 x 9 when square, else 7 x 9), kept with the page and
// its limits for the dialog's run.
void PreparePageGridPreview(ChartArea* area);
// Draws the preview of the kept page into the rectangle of the current port.
void DrawPageGridPreview(const Rect* rect);
