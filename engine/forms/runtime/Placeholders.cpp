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

// Placeholder until drags run: no drag began in the process.
DragSource ProcessDragSource() { return DragSource{0, -1, 0}; }

// --- Handlers of form events ---

// Placeholder until object colours are set by the runtime: records its call.
void SetObjectColors(FormEventContext* c) { NoteFormStep("SetObjectColors", c->form); }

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
