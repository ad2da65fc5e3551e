/*
 * Gives a form object's drop target its flag and single data kind, then lets SetObject bind the
 * object and work out whether it can be dragged.
 */
#include "engine/forms/model/FormObjectDropTarget.h"

#include "engine/forms/model/Forms.h"
#include "framework/foundation/StringObject.h"

FormObjectDropTarget::FormObjectDropTarget(bool draggable, bool droppable) {
    if (droppable) AddFlags(kDroppableObjectFlag);
    UnicodeString31 name("__OBJECTQZ__");
    AddKind(draggable, droppable, &name);
}

FormObjectDropTarget::FormObjectDropTarget(const void* description)
    : DropTarget(const_cast<void*>(description), false) {}

void FormObjectDropTarget::SetObject(Handle bound, int32_t, int32_t, bool excludeLists) {
    object = bound;
    // The registered kinds decide first; the type test below can only take dragging away, and a
    // null object skips it.
    canDrag = CountEntries(true, false) > 0 ? 1 : 0;
    const FormObjectRecord* record = bound ? FormObjectOf(bound) : nullptr;
    if (!record || record->type != kActiveObjectType) return;
    const uint8_t kind = FormObjectAs<ActiveObjectRecord>(bound)->kind;
    if (kind == kPluginAreaKind || (excludeLists && kind == kHierarchicalListKind)) canDrag = 0;
}
