// The event block a plug-in area is handed, filled from its object record,
// and event 16 given to a form object.
#include "engine/forms/looks/Looks.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/MethodTables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/views/DropTarget.h"
#include "platform/toolbox/Memory.h"

#include <vector>

void FillAreaEventBlock(Handle object, AreaEventBlock* block) {
    const ActiveObjectRecord* record = TbxDerefAs<ActiveObjectRecord>(object);
    *block = AreaEventBlock{};
    block->marker = kAreaEventBlockMarker;
    block->font = record->font;
    block->justification = record->justification;
    block->size = uint8_t(record->size);
    block->face = record->face;
    block->foreColor = record->foreColor;
    block->backColor = record->backColor;
    if (Handle data = record->defaultValues) {
        TbxLockHandle(data);
        block->privateData = TbxDeref(data);
        block->privateSize = TbxGetHandleSize(data);
    }
    block->lookProc = record->lookProc;
    // The kinds the area offers to a drag (first flag set).
    block->hasDropEntries =
        record->dropTarget && static_cast<const DropTarget*>(record->dropTarget)->CountEntries(true, false) > 0;
    block->lookNumber = GetLookIndex(record->lookProc);
}

namespace {

// Whether the routine's plug-in wants area events.
bool RoutineWantsAreaEvents(int16_t routine) {
    const PluginRoutineTables& tables = GetPluginRoutineTables();
    if (routine < 1 || routine > tables.routineCount || !tables.routines) return false;
    const auto* entry = TbxDerefAs<PluginCommandEntry>(tables.routines) + (routine - 1);
    const PluginEntry* plugin = GetPluginEntry(entry->plugin);
    return plugin && plugin->version660;
}

FormState* CurrentForm() { return static_cast<FormState*>(CurrentFormContext); }

} // namespace

void CallFormObjectEvent(Handle object, int16_t value1, int16_t value2, int16_t value3, int16_t value4) {
    if (!object) return;
    const uint8_t state = TbxHGetState(object);
    TbxLockHandle(object);
    // Only an active object has an area, area data and a selection field.
    auto* active = TbxDerefAs<FormObjectRecord>(object)->type == kActiveObjectType
                       ? TbxDerefAs<ActiveObjectRecord>(object)
                       : nullptr;
    CurrentFormEvent.reply = 0;
    CurrentFormEvent.mouseH = active ? active->interprocess : 0;
    const int16_t routine = active && active->title[0] ? FindRoutineByName(active->title) : 0;
    if (routine > 0 && RoutineWantsAreaEvents(routine)) {
        AreaEventBlock block;
        FillAreaEventBlock(object, &block);
        block.value1 = uint8_t(value1);
        block.value2 = uint8_t(value2);
        block.value3 = value3;
        block.value4 = value4;
        CurrentFormEvent.eventCode = kAreaBlockEvent;
        CurrentFormEvent.firstValue = reinterpret_cast<intptr_t>(&block);
        // The area reads the block from the current event and may answer
        // in its reply that it consumed the event.
        SendAreaEvent(object, kAreaCurrentEvent);
        // The block lives for the call only: the record keeps no address of it.
        if (CurrentFormEvent.firstValue == reinterpret_cast<intptr_t>(&block)) CurrentFormEvent.firstValue = 0;
        if (active->defaultValues) TbxUnlockHandle(active->defaultValues);
    }
    if (CurrentFormEvent.reply != kAreaConsumedAnswer) {
        FormState* before = CurrentForm();
        const Handle oldHead = PendingFormEntryAt(before, 0);
        CurrentFormEvent.eventCode = 16;
        CurrentFormEvent.firstValue = value1;
        CurrentFormEvent.reply = value2;
        CurrentFormEvent.secondValue = value3;
        CurrentFormEvent.mouseV = value4;
        RedrawFormObject(object, 0);
        FormState* form = CurrentForm();
        if (form && CurrentFormEvent.mouseV == -1) {
            // The entries the call added at the head, newest first, up to
            // the one that was the head before (of the same form).
            std::vector<Handle> added;
            for (int32_t i = 0, n = CountPendingFormEntries(form); i < n; ++i) {
                Handle entry = PendingFormEntryAt(form, i);
                if (form == before && oldHead && entry == oldHead) break;
                added.push_back(entry);
            }
            for (Handle entry : added) HandlePendingFormEntry(form, entry, value4);
        }
    }
    if (active && active->kind == kChartAreaKind) SetDefaultChartOptions(active->privateData);
    if (active && value3 >= 1 && value3 <= GetTableCount() && CurrentTableContexts && CurrentTableContexts[value3 - 1])
        active->longs[0] = CurrentTableContexts[value3 - 1]->recordNumber;
    TbxHSetState(object, state);
}
