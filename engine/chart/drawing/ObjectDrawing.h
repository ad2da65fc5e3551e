// Drawing objects into the current port: on screen, into printed pages and
// into recorded pictures (with the comments printers need), through the
// area's view transform and drawing modes. Every routine puts back the pen,
// colours, clip and drawing matrix it changed.
#pragma once

#include "engine/chart/drawing/DrawingEnvironment.h"

// Draws a visible object by its kind (a group: its members in order,
// bracketed by comments 140 and 141 while recording).
void DrawDrawingObject(ChartArea* area, Handle object);
// Every object of the list whose bounds meet the units rectangle (groups
// are entered and their members tested one by one).
void DrawObjectsInRect(ChartArea* area, const UnitsRect* rect, Handle list);
// The object's (turned) rectangle erased to white and/or framed with the
// current pen.
void EraseFrameObjectRect(ChartArea* area, bool erase, bool frame, Handle object);

void DrawShapeObject(ChartArea* area, Handle object);
void DrawShapeOutline(ChartArea* area, Handle object);
void DrawPolygonObject(ChartArea* area, Handle object);
void DrawArcObject(ChartArea* area, Handle object);
void DrawStraightLineObject(ChartArea* area, Handle object);
void DrawBitmapObject(ChartArea* area, Handle object);
void DrawChartObject(ChartArea* area, Handle object);
void DrawChartPictureObject(ChartArea* area, Handle object);

// The view points of a point list through the drawing matrix.
void ViewPointsOf(ChartArea* area, Handle list, Point* points);
