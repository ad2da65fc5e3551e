// The option dialogs of a selected chart: each an engine form filled from
// the chart's record and, when accepted, stored back into it (the area then
// marked changed, its undo record discarded and the chart refreshed).
#pragma once

#include "engine/chart/component/ChartArea.h"

// "ct_GridLines": the major and minor grid of an axis (0 category, 1
// value, 2 series).
void RunGridLinesDialog(ChartArea* area, Handle chartObject, int16_t axis);
// "ct_Legend": whether the legend shows, its order, key, position (the
// radio buttons "vrb0" to "vrb8") and the entries' names.
void RunLegendDialog(ChartArea* area, Handle chartObject);
// The legend's position code and place of a position button, and back
// (the button of a position no button gives: 0, placed by hand).
void LegendButtonPosition(int16_t button, uint8_t* code, uint8_t* place);
int16_t LegendPositionButton(uint8_t code, uint8_t place);
// "ct_2DAxisCategory": the category axis of a two-dimensional chart (label
// frequency, tick marks, label position, orientation and format, reversed,
// where the value axis crosses).
void RunCategoryAxisDialog(ChartArea* area, Handle chartObject);
// The item of a label orientation in the six-item orientation menu, and
// back (0 for none).
int16_t OrientationItem(int16_t orientation);
int16_t ItemOrientation(int16_t item);
// "ct_2DAxisValues": the value axis of a two-dimensional chart (tick marks,
// labels, where the category axis crosses, reversed, logarithmic, the
// limits and units with their automatic flags). A logarithmic axis shows
// its limits as powers of ten and stores the logarithm of what is entered.
// With xAxis, the horizontal axis of an XY chart, on the scale the XY chart
// keeps for it (nothing for another chart). Neither axis of an XY chart
// shows where it crosses.
void RunValueAxisDialog(ChartArea* area, Handle chartObject, bool xAxis = false);
// "ct_About": shown until it is closed.
void RunAboutDialog(ChartArea* area);
// "ct_Titles": an axis's title, its position and orientation.
void RunTitlesDialog(ChartArea* area, Handle chartObject, int16_t axis);
// "ct_Depth": the depth offsets of a two-dimensional chart, with a preview
// ("us1", engine area procedure 7) of two bars with the offsets the dialog
// holds.
void RunDepthDialog(ChartArea* area, Handle chartObject);
void DepthPreviewProc(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                      int16_t event);
// "ct_Values": the value labels of a two-dimensional chart (where they
// stand, what they show, their orientation and format), through the type's
// messages 32 and 33.
void RunValuesDialog(ChartArea* area, Handle chartObject);
// "ct_Tips" ("ct_TipsXY" for types 7 and 8): the chart's tips, through the
// type's messages 36 and 37.
void RunTipsDialog(ChartArea* area, Handle chartObject);
// "ct_3DView": the two view angles of a three-dimensional chart in whole
// degrees, each with a ruler, and a preview ("us1", engine area procedure 6)
// of a sample chart of the type seen from the angles the dialog holds.
void Run3DViewDialog(ChartArea* area, Handle chartObject);
void ViewPreviewProc(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                     int16_t event);
// "ct_3DAxisCatSeries": the category (0) or series (2) axis of a
// three-dimensional chart: label frequency, position, orientation, format.
void Run3DAxisCatSeriesDialog(ChartArea* area, Handle chartObject, int16_t axis);
// "ct_3DAxisValues": the value axis of a three-dimensional chart: the
// limits and units with their automatic flags, the unit kinds of dates,
// and its labels.
void Run3DAxisValuesDialog(ChartArea* area, Handle chartObject);
