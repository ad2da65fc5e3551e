// The drop target a draggable or droppable form object owns: one data kind
// named "__OBJECTQZ__" whose first flag says the object can be dragged and
// whose second that it takes drops; a droppable object also carries the
// drop-target flag 1024.
#pragma once

#include "framework/views/DropTarget.h"
#include "platform/toolbox/MacTypes.h"

constexpr int32_t kDroppableObjectFlag = 1024;

class FormObjectDropTarget : public DropTarget {
public:
    FormObjectDropTarget(bool draggable, bool droppable);
    // From a drop-target description (plug-in areas and windows register
    // theirs so).
    explicit FormObjectDropTarget(const void* description);
    ~FormObjectDropTarget() override = default;

    virtual bool CanDrag() { return canDrag != 0; }
    // Binds the object; it can be dragged when a kind has its first flag
    // set, except a plug-in area (never) and, with excludeLists, a
    // hierarchical list.
    void SetObject(Handle object, int32_t, int32_t, bool excludeLists);

    Handle object = 0;
    uint8_t canDrag = 0;
};
