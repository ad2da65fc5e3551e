// Disposal of form object chains and form containers with everything their
// records own (engine/util/Runtime.h).
#include "engine/util/Runtime.h"

#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormHitIndex.h"
#include "engine/core/DebuggerState.h"
#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

namespace {

int32_t FreeHandle(Handle h) {
    if (!h) return 0;
    TbxDisposeHandle(h);
    return 1;
}

int32_t DisposeChain(Handle first, Handle stop);

// What a record owns by its type, then the record.
int32_t DisposeOneFormObject(Handle object) {
    int32_t freed = 0;
    FormObjectRecord* record = FormObjectOf(object);
    switch (record->type) {
    case kTextObjectType:
    case kFramedTextObjectType: {
        auto* text = FormObjectAs<TextObjectRecord>(object);
        freed += FreeHandle(text->text) + FreeHandle(text->storedText);
        break;
    }
    case kPictureObjectType: freed += FreeHandle(FormObjectAs<PictureObjectRecord>(object)->picture); break;
    case kFieldObjectType:
        freed += FreeHandle(FormObjectAs<FieldObjectRecord>(object)->entryFilter);
        delete static_cast<RootObject*>(FormObjectAs<FieldObjectRecord>(object)->dropTarget);
        break;
    case kActiveObjectType: {
        auto* active = FormObjectAs<ActiveObjectRecord>(object);
        freed += FreeHandle(active->entryFilter) + FreeHandle(active->defaultValues);
        if (active->kind == kDropDownListKind) freed += FreeHandle(active->groupLink);
        delete static_cast<RootObject*>(FormObjectAs<ActiveObjectRecord>(object)->dropTarget);
        break;
    }
    case kGroupObjectType: freed += DisposeChain(FormObjectAs<GroupObjectRecord>(object)->members, 0); break;
    default: break;
    }
    return freed + FreeHandle(object);
}

// The chain from first, up to and including stop (0: to its end).
int32_t DisposeChain(Handle first, Handle stop) {
    int32_t freed = 0;
    for (Handle h = first; h;) {
        Handle next = h == stop ? 0 : FormObjectOf(h)->next;
        freed += DisposeOneFormObject(h);
        h = next;
    }
    return freed;
}

} // namespace

int32_t DisposeFormObjectEx(Handle chain, uint8_t takePageZero) {
    FormObjectRecord* record = FormObjectOf(chain);
    if (!record) return 0;
    NoteFormObjectsChanged();
    DebuggerNoteCodeDisposed(chain);
    GrafPtr saved;
    TbxGetPort(&saved);
    int32_t freed = 0;
    if (FormObjectOf(chain)->type != kFormRecordType) {
        freed = DisposeChain(chain, 0);
    } else {
        // Page 0's objects are joined in front of page 1's; giving them up
        // first keeps them from being freed twice.
        if (takePageZero) GetPageObjectList(chain, 0);
        for (int16_t page = FormObjectAs<FormRecord>(chain)->lastPage; page >= 0; --page) {
            FormPageEntry entry = FormObjectAs<FormRecord>(chain)->pages[page];
            freed += DisposeChain(entry.first, entry.last);
        }
        freed += FreeHandle(chain);
    }
    TbxSetPort(saved);
    return freed;
}

int32_t DisposeFormObject(Handle chain) { return DisposeFormObjectEx(chain, 1); }
