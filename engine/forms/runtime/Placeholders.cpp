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

#include <algorithm>
#include <cstring>
#include <vector>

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

// Placeholder until the dialog exists: with no one to answer, nothing is
// chosen.
int32_t RunSelectRecordDialog(int16_t, int16_t, int16_t, const void*) { return -1; }
// Placeholder until forms run: a method context has no form in use.
void EndMethodFormSubtableEntry(ExecutionFrame*) {}

// Placeholder until forms run: no form is shown, so nothing is accepted.
void RunSelectionForm(int16_t, uint8_t, uint8_t, uint8_t) {
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
}
// Placeholders until forms run: no form is shown, so nothing is accepted
// and nothing deleted.
int16_t RunFormInWindow(int16_t, Handle, Handle, uint8_t) { return 0; }
bool FormDeletedRecordFlag() { return false; }


// Placeholder until hot links are served: every hot-link request answers -1.
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block) { RefuseEngineSelector(selector, block); }

namespace {
FormInUse* gMethodFormInUse = nullptr;
} // namespace

// Placeholder until forms run: the form in use a test handed over, for every method.
FormInUse* MethodFormInUse(const ExecutionFrame*) { return gMethodFormInUse; }
void SetMethodFormInUse(FormInUse* form) { gMethodFormInUse = form; }
// Placeholder until drags run: no drag began in the process.
DragSource ProcessDragSource() { return DragSource{0, -1, 0}; }

namespace {
std::vector<int32_t> gHotLinkEntries;
} // namespace

// Placeholders until hot links are served: a plain list of keys that tests fill.
int16_t FindHotLinkEntry(int32_t key) {
    auto found = std::find(gHotLinkEntries.begin(), gHotLinkEntries.end(), key);
    return found == gHotLinkEntries.end() ? 0 : int16_t(found - gHotLinkEntries.begin() + 1);
}
void RemoveHotLinkEntry(int16_t entry) {
    if (entry >= 1 && entry <= int16_t(gHotLinkEntries.size())) gHotLinkEntries.erase(gHotLinkEntries.begin() + entry - 1);
}
void AddHotLinkEntryForTest(int32_t key) { gHotLinkEntries.push_back(key); }

// --- Handlers of form events ---
FormHandlerAnswers gFormHandlerAnswers;

// Placeholder until object colours are set by the runtime: records its call.
void SetObjectColors(FormEventContext* c) { NoteFormStep("SetObjectColors", c->form); }

// Placeholders until entry, pages and the life-cycle handlers exist: each records its call;
// validation and the mandatory check answer as the test set them.
void LoadFormForEvent(FormEventContext* c) { NoteFormStep("LoadFormForEvent", c->form); }
void ShowFormRecord(FormEventContext* c) { NoteFormStep("ShowFormRecord", c->form); }
void LeaveFormRecord(FormEventContext* c) { NoteFormStep("LeaveFormRecord", c->form); }
void RefreshAreasBeforeClose(FormEventContext* c) { NoteFormStep("RefreshAreasBeforeClose", c->form); }
void DetachPageHierLists(FormEventContext* c) { NoteFormStep("DetachPageHierLists", c->form); }
void CloseFormForEvent(FormEventContext* c) { NoteFormStep("CloseFormForEvent", c->form); }
bool LeaveEntryObject(FormEventContext* c) {
    NoteFormStep("LeaveEntryObject", c->form);
    return !gFormHandlerAnswers.refuseValidation;
}
bool CheckMandatoryFields(FormEventContext* c) {
    NoteFormStep("CheckMandatoryFields", c->form);
    return gFormHandlerAnswers.mandatoryMissing;
}
void GoToFormPage(int16_t page, FormEventContext* c) {
    NoteFormStep("GoToFormPage", c->form);
    c->form->currentPage = page;
}
bool IsObjectEnterable(FormEventContext*, Handle) { return gFormHandlerAnswers.enterable; }
bool IsObjectReentryPending(FormEventContext* c, Handle target) { return target != c->form->entryObject; }
void EnterFormObject(FormEventContext* c, Handle object) {
    NoteFormStep("EnterFormObject", c->form);
    c->form->entryObject = object;
}

// Placeholders until clicks, keys, menus, idle, activation and routing exist: each records its call.
void HandleFormMouseDown(FormEventContext* c) { NoteFormStep("HandleFormMouseDown", c->form); }
void HandleFormKey(FormEventContext* c) { NoteFormStep("HandleFormKey", c->form); }
void HandleFormMenuChoice(FormEventContext* c, int32_t) { NoteFormStep("HandleFormMenuChoice", c->form); }
void IdleForm(FormEventContext* c) { NoteFormStep("IdleForm", c->form); }
void ActivateFormForEvent(FormEventContext* c) { NoteFormStep("ActivateFormForEvent", c->form); }
void RunFormMethodEvent10(FormEventContext* c) { NoteFormStep("RunFormMethodEvent10", c->form); }
void RunValueChangedStep(FormEventContext* c) { NoteFormStep("RunValueChangedStep", c->form); }
void RedisplayChangedForm(FormEventContext* c) { NoteFormStep("RedisplayChangedForm", c->form); }
void RouteEventToSubform(FormEventContext* c) { NoteFormStep("RouteEventToSubform", c->form); }

// Placeholders until the Edit menu and the web bridge exist: each records its call.
void UpdateFormEditMenu(FormEventContext* c) { NoteFormStep("UpdateFormEditMenu", c->form); }
void SetUpWebForm(FormEventContext* c) { NoteFormStep("SetUpWebForm", c->form); }
void CloseWebForm(FormEventContext* c) { NoteFormStep("CloseWebForm", c->form); }
void BindPostedFormData(FormEventContext* c) { NoteFormStep("BindPostedFormData", c->form); }
void HandleWebFormRefresh(FormEventContext* c) { NoteFormStep("HandleWebFormRefresh", c->form); }
void NotifyAreaObjectsOfClose(FormEventContext* c) { NoteFormStep("NotifyAreaObjectsOfClose", c->form); }
// Placeholder until external windows are looked up: the answer a test set.
bool FindExternalWindow(void* window) { return window && gFormHandlerAnswers.externalWindow; }

namespace {
// The request for every process, and the slots asked one by one.
bool gFormCallForAll = false;
std::vector<int16_t> gFormCallSlots;
} // namespace

// Placeholders until the form runtime's idle step reads the requests: they are kept.
void RequestFormCall(int16_t slot) {
    if (slot == -1) gFormCallForAll = true;
    else if (slot > 0 && !IsFormCallRequested(slot)) gFormCallSlots.push_back(slot);
}
bool IsFormCallRequested(int16_t slot) {
    return gFormCallForAll || std::find(gFormCallSlots.begin(), gFormCallSlots.end(), slot) != gFormCallSlots.end();
}
void ClearFormCallRequests() {
    gFormCallForAll = false;
    gFormCallSlots.clear();
}

// --- Entering objects, buttons and line opening, as clicks use them ---
// Placeholders until entering, buttons and subform lines exist: each records its call.
bool AcceptObjectEntry(FormEventContext* c, Handle) {
    NoteFormStep("AcceptObjectEntry", c->form);
    if (gFormHandlerAnswers.refuseOnCancel) return false;
    return !gFormHandlerAnswers.refuseValidation || c->form->cancelPressed;
}
bool IsObjectMarkedEnterable(Handle) { return gFormHandlerAnswers.enterable; }
uint8_t ButtonStandardAction(Handle object) {
    const FormObjectRecord* o = object ? FormObjectOf(object) : nullptr;
    return o && o->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->optionBytes[0] : 0;
}
bool ClickButton(Handle, FormEventContext* c) {
    NoteFormStep("ClickButton", c->form);
    return true;
}
bool ClickRadioButton(Handle, FormEventContext* c) {
    NoteFormStep("ClickRadioButton", c->form);
    return true;
}
bool ClickCheckBox(Handle, FormEventContext* c) {
    NoteFormStep("ClickCheckBox", c->form);
    return true;
}
void RunButtonMethodAndLineAction(FormEventContext* c, bool) { NoteFormStep("RunButtonMethodAndLineAction", c->form); }
void RunButtonAction(Handle, FormEventContext* c) { NoteFormStep("RunButtonAction", c->form); }
void OpenLineInInputForm(FormEventContext* c, int32_t) { NoteFormStep("OpenLineInInputForm", c->form); }
