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

// Placeholder until hot links are served: every hot-link request answers -1.
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block) { RefuseEngineSelector(selector, block); }
// Placeholder until hot links are served: records its call.
void NotifyHotLinksOfModifiedFields(FormState* form) { NoteFormStep("NotifyHotLinksOfModifiedFields", form); }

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
// Placeholder until the form runtime finds rows of every list-like object:
// the lines of array and hierarchical lists; any other object has none.
int32_t RowAtPoint(Handle object, FormState* form, Point point, Rect* rect, int16_t) {
    const int16_t line = FormObjectOf(object)->type == kActiveObjectType ? ArrayListLineAtPoint(object, form, point, rect)
                                                                          : int16_t(-1);
    if (line > 0) return line;
    *rect = FormObjectOf(object)->rect;
    if (form) TbxOffsetRect(rect, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    return -1;
}
// Placeholder until the engine dialog that asks it exists: no record is created.
bool AskCreateLinkedRecord(int16_t) { return false; }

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
