// A click on the page with the current tool: shapes, lines, polygons and
// text made by dragging, and with the arrow the selection chosen, moved
// and resized with the mouse and the arrow keys, and a line's ends dragged.
// Feedback is drawn in XOR and gone when a tracker returns.
#pragma once

#include "engine/chart/component/ChartArea.h"

// Moves the selected objects by (dh, dv) units, undoably (last action 8).
void MoveSelectionBy(ChartArea* area, int32_t dh, int32_t dv);
// An arrow key (28 left, 29 right, 30 up, 31 down) moves the selection by a
// point, or by the grid step with Control held; refused (error 23) when an
// object would leave the page.
void NudgeSelection(ChartArea* area, uint8_t arrow);
// An arrow key with Command resizes the selection by the same step: left
// and right move its right edge, up and down its bottom edge (an edge never
// reaches the opposite one); undoably (last action 9), refused with error
// 23 when the result leaves the page.
void ResizeSelectionByKey(ChartArea* area, uint8_t arrow);

// A click on the page goes to the current tool.
void ClickInPage(ChartArea* area, Point point, uint16_t modifiers);
// A click on the information box's button: the type menu of the one
// selected chart, or a chart made from the creation dialog.
void ClickInformationBox(ChartArea* area, Point point);
// How often the selection band was drawn (its stripes march only while
// the mouse moves).
int RubberBandDrawings();
