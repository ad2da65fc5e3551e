// The record-list and drag records each language process keeps in its
// ProcessRecord: plain structures, zero in a new record.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// The list form's method as the interpreter's method call takes it.
struct ListFormMethod {
    int16_t kind;
    Handle code;
    int16_t mode;
};

// The geometry and scroll positions of the record list a process draws.
// The form runtime lays the list out (ListRect, the heights, ContentWidth,
// TotalHeight, the bars, the list form); the list engine keeps the scroll
// positions (always a whole number of lines) and the band being drawn.
struct RecordListGeometry {
    int32_t LineHeight;
    int32_t HeaderHeight;
    int32_t FooterHeight;
    int32_t ContentWidth;
    int32_t ScrollTop;
    int32_t TotalHeight;
    int16_t ScrollLeft;
    Handle ListForm;
    ListFormMethod FormMethod;
};
struct RecordListState {
    Rect ListRect;
    int32_t HeaderHeight;
    int32_t LineHeight;
    int32_t FooterHeight;
    int32_t ScrollTop;
    int32_t TotalHeight;
    int32_t ContentWidth;
    int16_t ScrollLeft;
    Handle VerticalBar;
    Handle HorizontalBar;
    uint8_t BarsShown;
    Handle ListForm;
    ListFormMethod FormMethod;
    Rect Band;
    uint8_t PreparingLine;
    uint8_t ScrollingEnabled;
    Handle CurrentCache;
    // What SaveRecordListState left (the bracket does not nest).
    RecordListGeometry saved;
};

// One value of a cached line, in the order the band's objects drew them.
#pragma pack(push, 1)
struct LineValueEntry {
    uint8_t type;     // a field's type code, or a variable value's type
    uint8_t source;   // 1 a field value, 0 a variable's value
    uint8_t value[258];
    uint16_t flags;   // bit 15: the flag stored with a variable's value
};
#pragma pack(pop)
static_assert(sizeof(LineValueEntry) == 262);

// Names a form object for the methods of a drop: a variable (kind 1) or a
// field (kind 0).
#pragma pack(push, 1)
struct ObjectReference {
    uint8_t kind;
    uint8_t scope;          // variables: 2 when sized negative, else 1
    uint8_t name[32];       // variables
    int32_t minusOne;       // variables: -1
    int16_t field;          // fields
    int16_t table;
    int16_t zero;
};
#pragma pack(pop)

// What was dragged from where and dropped where: once in the dragging
// process, and a delivered copy in the target window's form state. Handles
// stay 32-bit tokens; the form state is a pointer.
struct DragDescription {
    uint8_t delivered;
    uint8_t reserved0;
    Handle targetObject;
    int32_t reserved1;
    int32_t targetRow;
    Handle sourceObject;
    int32_t reserved2;
    int32_t sourceRow;
    int16_t sourceProcess;
    Point dropPoint;
    Point mousePoint;
    void* sourceFormState;
    uint8_t sourceAreaPart[38];
    Handle sourceKinds;
    Handle targetKinds;
    int32_t dragValue;
    int32_t targetProcess;
    int32_t sourceAreaData;
    int32_t targetAreaData;
    ObjectReference sourceReference;
    ObjectReference targetReference;
};
