// Object attributes: the walkers that apply one attribute to a list (into
// groups), rotating and resizing, the commands that change the selection
// or, with nothing selected, the area's current attributes, the queries
// over the selection, and the area's current attributes given to new
// objects. Every walker answers the change-mask bits it changed and ORs
// them into the area's change mask.
#pragma once

#include "engine/chart/objects/DrawingObjects.h"

enum : int32_t {
    kChangeFillPattern = 0x800,
    kChangeFillColor = 0x1000,
    kChangePenPattern = 0x2000,
    kChangePenColor = 0x4000,
    kChangePenWidth = 0x8000,
    kChangeArrowStyle = 0x10000,
    kChangeArrowEnds = 0x20000,
    kChangeCornerRadius = 0x800000,
    kChangeFillSolid = 0x4000000,
    kChangePenSolid = 0x8000000,
    kChangePosition = 0x3C0,
    kChangeRotation = 0x400,
    kChangeSize = 0x30003F0,
};
constexpr int32_t kSmallestSize = 1024;
constexpr int32_t kLargestSize = 0x798000;

// What the pen and fill walkers apply: a paint's mode, colour, pattern,
// solid value and (pen) width.
struct AttributeValue {
    uint8_t mode;
    int32_t color;
    uint8_t pattern[8];
    int16_t solid;
    int16_t width;
};
int32_t ApplyAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list);
int32_t ApplyFillAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list);
int32_t ApplyLineEndsToObjects(ChartArea* area, int32_t flags, uint8_t style, uint8_t ends, Handle list);
int32_t ApplyCornerRadiusToObjects(ChartArea* area, int32_t radius, Handle list);
int32_t RotateObjects(ChartArea* area, bool absolute, int16_t angle, Handle list);
// Anchors: 0 leaves the dimension, 1 keeps the left (top) edge, 2 the
// centre, 3 the right (bottom) edge.
int32_t ResizeObject(ChartArea* area, bool absolute, int16_t anchorH, int16_t anchorV, int32_t width, int32_t height,
                     Handle object);

// Moves each object so that its reference point (mode 1 left or top, 2
// centre, 3 right or bottom; another mode leaves the axis) lies on the
// target.
int32_t AlignObjects(ChartArea* area, int16_t modeH, int16_t modeV, int32_t targetH, int32_t targetV, Handle list);
// Width and height multiplied by 16.16 factors (anchored top-left).
int32_t ScaleToRatio(ChartArea* area, Fixed factorH, Fixed factorV, Handle object);

// The pen colour command: the selection's objects, or the area's current
// pen when nothing is selected.
void SetPenColorCommand(ChartArea* area, int32_t color);
// The area's current pen, fill, corner radius and arrows for a new object.
void ApplyCurrentAttributes(ChartArea* area, Handle object);

// 0 when every object of the list that has the attribute agrees, 1 when
// they differ, 2 when none has it.
int16_t QueryPenWidth(Handle list, int32_t* width);
int16_t QueryPenColor(Handle list, int32_t* color);
int16_t QueryFillColor(Handle list, int32_t* color);
int16_t QueryCornerRadius(Handle list, int32_t* radius);
int16_t QueryLineEnds(Handle list, int8_t* ends);
// Faces are intersected; an empty intersection of differing faces gives
// 0x8000.
int16_t QueryTextFace(ChartArea* area, Handle list, int16_t* face);

// One attribute of the selection: true with its value (the common one, or
// the mixed marker) when a selected object has the attribute.
enum SelectionAttribute : int16_t {
    kSelectionTextStyle,
    kSelectionJustification,
    kSelectionFill,
    kSelectionFillColor,
    kSelectionPen,
    kSelectionPenColor,
    kSelectionPenWidth,
    kSelectionLineEnds,
    kSelectionCornerRadius,
};
bool QuerySelectionAttribute(ChartArea* area, SelectionAttribute attribute, void* value);
