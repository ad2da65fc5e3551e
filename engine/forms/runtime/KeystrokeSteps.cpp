// Three small steps of the key routine: the entry object's keystroke
// method, the arrow keys between the radio buttons of a group, and fitting
// the window to the form's size.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/db/Records.h"
#include "engine/forms/model/Forms.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>

namespace {

// A visible radio button of the same group as the given one.
bool IsGroupMember(Handle object, Handle radio) {
    // The type test comes first because the group comparison is only made between active objects;
    // hidden buttons are skipped so the arrow keys never land on one.
    return FormObjectOf(object)->type == kActiveObjectType && !FormObjectOf(object)->hidden &&
           IsSameRadioGroup(object, radio);
}

} // namespace

// The key travels through form->keystroke: it is stored there before the method runs and read back
// afterwards, so whatever the field then holds is the result. With no entry object, or an event
// its mask lacks, the key comes back unchanged and the field is not touched.
int32_t RunKeystrokeMethod(int32_t keystroke, bool after, FormEventContext* context) {
    FormState* form = context->form;
    Handle object = form->entryObject;
    const uint8_t event = after ? uint8_t(kMethodAfterKeystroke) : uint8_t(kMethodKeystroke);
    uint8_t runAs = event;
    if (!object || !IsObjectEventInMask(object, event, &runAs)) return keystroke;
    form->keystroke = keystroke;
    // The table and record of the entry object's line, or the form's.
    Handle definition = form->tableDefinition;
    Handle record = form->record;
    const int16_t entryIndex = FindFormObjectEntryIndex(form->currentSubformArea, form);
    int16_t line = 0;
    if (const SubformEntry* entry = FormSubformEntry(form, entryIndex)) {
        definition = entry->tableDefinition;
        record = entry->lineRecord;
        line = entry->editedRecord;
    }
    if (form->listForm) PublishUserSet(context);
    if (definition && record) ClearSecondFieldFlags(definition, record);
    const int16_t method = FormObjectOf(object)->type == kActiveObjectType
                               ? FormObjectAs<ActiveObjectRecord>(object)->methodNumber
                               : int16_t(FormObjectAs<FieldObjectRecord>(object)->methodNumber);
    CallFormObjectMethod(definition, record, method, entryIndex, line, object, event, context);
    return form->keystroke;
}

// One walk over the chain collects what either direction needs, and the result wraps around. In a
// group A, B, C, going forward from C finds nothing after it and gives A; going backwards from A
// gives C. A button alone in its group gets itself back, and anything but a radio button gives 0.
Handle FindNextRadioButton(Handle radio, Handle chain, bool backwards) {
    if (!radio || FormObjectOf(radio)->type != kActiveObjectType ||
        FormObjectAs<ActiveObjectRecord>(radio)->kind != kRadioButtonKind)
        return 0;
    Handle first = 0, last = 0, before = 0, after = 0;
    bool passed = false;
    for (Handle object = chain; object; object = FormObjectOf(object)->next) {
        if (object == radio) {
            passed = true;
            continue;
        }
        if (!IsGroupMember(object, radio)) continue;
        if (!first) first = object;
        last = object;
        // The nearest neighbour before is the last one seen, so it is overwritten each time; the
        // nearest one after is the first seen, so it is kept.
        if (!passed) before = object;
        else if (!after) after = object;
    }
    if (backwards) return before ? before : (last ? last : radio);
    return after ? after : (first ? first : radio);
}

void FitWindowToForm(FormEventContext* context) {
    FormState* form = context->form;
    WindowPtr window = form->window;
    if (!window) return;
    const Rect& port = window->portRect;
    const int16_t portWidth = int16_t(port.right - port.left), portHeight = int16_t(port.bottom - port.top);
    // A resizable width is held between the form's limits, a fixed one returns to that of
    // lastWindowRect. With limits 100 and 400, a port 500 wide becomes 400. The inner max is
    // needed because std::clamp requires its upper bound not to be below the lower: a minimum of
    // 300 with a maximum of 200 gives 300.
    const int16_t width = form->widthResizable
                              ? std::clamp<int16_t>(portWidth, form->minimumWidth,
                                                    std::max(form->minimumWidth, form->maximumWidth))
                              : int16_t(form->lastWindowRect.right - form->lastWindowRect.left);
    const int16_t height = form->heightResizable
                               ? std::clamp<int16_t>(portHeight, form->minimumHeight,
                                                     std::max(form->minimumHeight, form->maximumHeight))
                               : int16_t(form->lastWindowRect.bottom - form->lastWindowRect.top);
    if (width != portWidth || height != portHeight) TbxSizeWindow(window, width, height, true);
}
