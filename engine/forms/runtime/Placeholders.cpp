#include "engine/forms/runtime/Placeholders.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/EventMethod.h"
#include "engine/lang/Processes.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// --- Record code services ---

// Placeholder until forms run: the list tests fill.
HotLinkList gHotLinks;

// Placeholder until forms run: removes the entry, freeing its data handle.
void DeleteHotLink(int16_t n) {
    if (n < 1 || n > gHotLinks.count) return;
    if (gHotLinks.entries[n - 1].data) TbxDisposeHandle(gHotLinks.entries[n - 1].data);
    for (int16_t i = n; i < gHotLinks.count; ++i) gHotLinks.entries[i - 1] = gHotLinks.entries[i];
    --gHotLinks.count;
}


// Placeholder until hot links are served: every hot-link request answers -1.
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block) { RefuseEngineSelector(selector, block); }
// Placeholder until hot links are served: records its call.
void NotifyHotLinksOfModifiedFields(FormState* form) { NoteFormStep("NotifyHotLinksOfModifiedFields", form); }


// --- Handlers of form events ---


// Placeholders until the Edit menu and the web bridge exist: each records its call.
void UpdateFormEditMenu(FormEventContext* c) { NoteFormStep("UpdateFormEditMenu", c->form); }
void SetUpWebForm(FormEventContext* c) { NoteFormStep("SetUpWebForm", c->form); }
void CloseWebForm(FormEventContext* c) { NoteFormStep("CloseWebForm", c->form); }
void BindPostedFormData(FormEventContext* c) { NoteFormStep("BindPostedFormData", c->form); }
void HandleWebFormRefresh(FormEventContext* c) { NoteFormStep("HandleWebFormRefresh", c->form); }
void NotifyAreaObjectsOfClose(FormEventContext* c) { NoteFormStep("NotifyAreaObjectsOfClose", c->form); }

// Placeholders until the form's edit commands and hot links exist: each records its call.
void DoFormEditCommand(FormEventContext* c, int32_t) { NoteFormStep("DoFormEditCommand", c->form); }
void NotifyHotLinksOfModifiedFields(FormEventContext* c) { NoteFormStep("NotifyHotLinksOfModifiedFields", c->form); }

// Placeholders until the web bridge's lookups exist: a walk over the page
// objects.
Handle FindWebVariableObject(FormState* form, const uint8_t* variable, uint8_t interprocess) {
    for (Handle object = form ? form->pageObjects : 0; object;) {
        const auto* header = reinterpret_cast<const FormObjectRecord*>(TbxDeref(object));
        if (header->type == kActiveObjectType) {
            const auto* active = reinterpret_cast<const ActiveObjectRecord*>(header);
            if ((active->interprocess != 0) == (interprocess != 0) && active->variableName[0] == variable[0] &&
                std::memcmp(active->variableName + 1, variable + 1, variable[0]) == 0)
                return object;
        }
        object = header->next;
    }
    return 0;
}

Handle FindWebPictureObject(FormState* form, int32_t number) {
    for (Handle object = form ? form->pageObjects : 0; object;) {
        const auto* header = reinterpret_cast<const FormObjectRecord*>(TbxDeref(object));
        if (header->type == kPictureObjectType &&
            reinterpret_cast<const PictureObjectRecord*>(header)->webNumber == number)
            return object;
        if (header->type == kLibraryPictureObjectType &&
            reinterpret_cast<const LibraryPictureObjectRecord*>(header)->webNumber == number)
            return object;
        object = header->next;
    }
    return 0;
}
