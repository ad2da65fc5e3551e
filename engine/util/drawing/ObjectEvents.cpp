// The event block a plug-in area is handed, filled from its object record.
#include "engine/forms/dialogs/Placeholders.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/Placeholders.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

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
    // With no data handle, privateData stays null and privateSize stays 0 from the clearing above.
    if (Handle data = record->defaultValues) {
        // The block receives a raw pointer into the handle, so the data must not move. It is not
        // unlocked here, because the lock has to last as long as the caller uses the block.
        TbxLockHandle(data);
        block->privateData = TbxDeref(data);
        block->privateSize = TbxGetHandleSize(data);
    }
    block->lookProc = record->lookProc;
    // The null test comes first, so an object without a drop target reports false.
    block->hasDropEntries = record->dropTarget && CountDropTargetEntries(record->dropTarget, 1, 0) > 0;
    block->lookNumber = GetLookIndex(record->lookProc);
}
