#include "engine/forms/runtime/Placeholders.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/EventMethod.h"
#include "engine/lang/Processes.h"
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

// Placeholders until clicks and subform routing exist: each records its call.
void RouteEventToSubform(FormEventContext* c) { NoteFormStep("RouteEventToSubform", c->form); }
bool LeaveEntryObjectForClick(FormEventContext* c) {
    NoteFormStep("LeaveEntryObjectForClick", c->form);
    return !gFormHandlerAnswers.refuseValidation;
}
void HandleFormClick(FormEventContext* c) { NoteFormStep("HandleFormClick", c->form); }

// Placeholders until the Edit menu and the web bridge exist: each records its call.
void UpdateFormEditMenu(FormEventContext* c) { NoteFormStep("UpdateFormEditMenu", c->form); }
void SetUpWebForm(FormEventContext* c) { NoteFormStep("SetUpWebForm", c->form); }
void CloseWebForm(FormEventContext* c) { NoteFormStep("CloseWebForm", c->form); }
void BindPostedFormData(FormEventContext* c) { NoteFormStep("BindPostedFormData", c->form); }
void HandleWebFormRefresh(FormEventContext* c) { NoteFormStep("HandleWebFormRefresh", c->form); }
void NotifyAreaObjectsOfClose(FormEventContext* c) { NoteFormStep("NotifyAreaObjectsOfClose", c->form); }
// Placeholder until external windows are looked up: the answer a test set.
bool FindExternalWindow(void* window) { return window && gFormHandlerAnswers.externalWindow; }

// Placeholders until their owners land: each records its call; the
// keystroke method and the radio group answer as the test set them.
int32_t RunKeystrokeMethod(int32_t keystroke, bool after, FormEventContext* c) {
    NoteFormStep(after ? "KeystrokeMethodAfter" : "KeystrokeMethod", c->form);
    return gFormHandlerAnswers.keystrokeMethod ? gFormHandlerAnswers.keystrokeMethod(keystroke, after) : keystroke;
}
Handle FindNextRadioButton(Handle, Handle, bool) { return gFormHandlerAnswers.nextRadioButton; }
void AddSubformLine(FormEventContext* c) { NoteFormStep("AddSubformLine", c->form); }
void DoFormEditCommand(FormEventContext* c, int32_t) { NoteFormStep("DoFormEditCommand", c->form); }
bool UpdateButtonStates(FormEventContext* c) {
    NoteFormStep("UpdateButtonStates", c->form);
    return true;
}
void RunPageAction(int16_t, FormEventContext* c) { NoteFormStep("RunPageAction", c->form); }
void NotifyHotLinksOfModifiedFields(FormEventContext* c) { NoteFormStep("NotifyHotLinksOfModifiedFields", c->form); }
