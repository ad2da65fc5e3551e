// Object attributes: the walkers that apply one attribute to a list (into
// groups), rotating and resizing, the commands that change the selection
// or, with nothing selected, the area's current attributes, the queries
// over the selection, and the area's current attributes given to new
// objects. Every walker answers the change-mask bits it changed and ORs
// them into the area's change mask.
#pragma once

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/TextEdit.h"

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
    kChangeTextFont = 0x40000,
    kChangeTextSize = 0x80000,
    kChangeTextFace = 0x100000,
    kChangeJustification = 0x200000,
    kChangeFieldValues = 0x400000,
    kChangeTextEditEnded = 0x7C0000,
    kChangeList = 0x1,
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
// The pen of an object: a text's frame, the pen of kinds 5 to 8; none for
// the other kinds.
uint8_t* GetObjectStyleBlock(Handle object);
int32_t ApplyAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list);
int32_t ApplyFillAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list);
int32_t ApplyLineEndsToObjects(ChartArea* area, int32_t flags, uint8_t style, uint8_t ends, Handle list);
int32_t ApplyCornerRadiusToObjects(ChartArea* area, int32_t radius, Handle list);
// Style modes 1 font, 2 face (exactly, or toggled with 32), 4 size, 8
// colour over the whole of each text; charts take it for their selected
// part.
int32_t ApplyTextStyleToObjects(ChartArea* area, int16_t mode, const ::TextStyle* style, Handle list);
int32_t ApplyJustificationToObjects(ChartArea* area, int16_t justification, Handle list);
// Each object's top-left corner to the nearest grid point counted from
// the rulers' zero point (half a step rounds toward the page's origin).
int32_t SnapObjectsToGrid(ChartArea* area, Handle list);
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

// --- Keeping the values an attribute change is about to replace ---
// Attribute numbers of the undo record's list, with their entry sizes (the
// object's id included) and the change-mask bits reported when undone.
enum : int16_t {
    kAttrFillPaint = 1,
    kAttrFillColor = 2,
    kAttrPenPaint = 3,
    kAttrPenColor = 4,
    kAttrPenWidth = 5,
    kAttrTextStyle = 6, // a style scrap of the whole text (owned) and the justification
    kAttrCornerRadius = 7,
    kAttrArrows = 8,
    kAttrPosition = 9,  // the bounds' top-left (y, x)
    kAttrRotation = 10,
    kAttrRect = 11,
};
int32_t AttributeEntrySize(int16_t number);
int32_t AttributeChangeMask(int16_t number);
// Kind masks: bit (kind - 1).
constexpr uint16_t kMaskTexts = 0x0001;
constexpr uint16_t kMaskPens = 0x00F1;   // texts and kinds 5 to 8
constexpr uint16_t kMaskFills = 0x0070;  // kinds 5 to 7
constexpr uint16_t kMaskSolidFills = 0x0078; // bitmaps and kinds 5 to 7
constexpr uint16_t kMaskRectangles = 0x0010;
constexpr uint16_t kMaskLines = 0x0080;
constexpr uint16_t kMaskAllKinds = 0x01FF;
// The undo record (kind 8) of the objects of the list whose kind is in the
// mask (members of groups too with includeGroups), each with its value of
// the attribute; the number of objects kept (0: no record).
int32_t ApplyAttributeWithUndo(ChartArea* area, int16_t number, bool includeGroups, uint16_t kindMask, Handle list);
// The object's value of the attribute and the one given change places.
void ExchangeObjectAttribute(ChartArea* area, int16_t number, Handle object, uint8_t* value);
// Frees a kept attribute list with the style scraps it owns.
void DisposeAttributeList(Handle list);

// --- Attribute commands: the selection's objects (with undo), or the
// area's current attribute when nothing is selected ---
// A pattern index (1 to 33) picks from the area's pen or fill patterns.
void SetPenPatternCommand(ChartArea* area, uint8_t mode, int16_t index);
void SetPenSolidCommand(ChartArea* area, int16_t value);
void SetPenColorCommand(ChartArea* area, int32_t color);
void SetPenWidthCommand(ChartArea* area, int16_t width);
void SetFillPatternCommand(ChartArea* area, uint8_t mode, int16_t index);
void SetFillSolidCommand(ChartArea* area, int16_t value);
void SetFillColorCommand(ChartArea* area, int32_t color);
void SetCornerRadiusCommand(ChartArea* area, int32_t radius);
void SetArrowEndsCommand(ChartArea* area, uint8_t ends);
// Modes 1 font, 2 face (toggled with 32), 4 size, 8 colour. The text being
// edited takes it on its selected characters, with a text undo.
void SetTextStyleCommand(ChartArea* area, int16_t mode, const ::TextStyle* style);
void SetJustificationCommand(ChartArea* area, int16_t justification);
void SnapToGridCommand(ChartArea* area);
void AlignCommand(ChartArea* area, int16_t modeH, int16_t modeV, int32_t targetH, int32_t targetV);
// Absolute with an attribute undo; relative with a rotation undo.
void RotateCommand(ChartArea* area, int16_t angle, bool absolute);

// What a chart object is sent to change the line style, fill or text
// style of its selected part (messages 18, 20, 22): the chart's own change
// flags and the value; it answers the flags it applied.
#pragma pack(push, 2)
struct ChartLineStyleMessage {
    int16_t flags;
    uint8_t paint[16]; // a pen
    uint8_t useSelected;
    int16_t part;
    int32_t value;
};
struct ChartFillMessage {
    int16_t flags;
    uint8_t paint[14]; // a fill
    uint8_t useSelected;
    int16_t part;
    int32_t value;
};
struct ChartTextStyleMessage {
    int16_t flags;
    uint8_t style[12];
    uint8_t useSelected;
    int16_t part;
    int32_t value;
};
#pragma pack(pop)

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
