#include "engine/forms/runtime/Placeholders.h"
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

// Placeholders until form windows exist: no form, no scroll.
void* CurrentFormContext = nullptr;
int16_t FormScroll[2] = {0, 0};
// Placeholder until the form runtime exists: the scroll and origin words it will keep.
int16_t FormScrollOrigin[4] = {0, 0, 0, 0};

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

// Placeholder until form object methods run: nothing runs.
void RunFormObjectMethodsForEvent(Handle, Handle, void*, void*, int32_t, int16_t, int16_t, int16_t, int16_t) {}

// Placeholder until forms run: the masks live in the process record, one
// handle per table holding one 32-bit mark per field.
void MarkAllFieldsModified(int16_t table) {
    ProcessRecord* record = CurrentProcessRecord();
    if (!record || !record->fieldModificationMarks || table < 1) return;
    Handle marks = record->fieldModificationMarks;
    if (TbxGetHandleSize(marks) < 4 * table) return;
    Handle own;
    std::memcpy(&own, TbxDeref(marks) + 4 * (table - 1), 4);
    if (own) std::memset(TbxDeref(own), 0xFF, size_t(TbxGetHandleSize(own)));
}

// Placeholder until the dialog exists: with no one to answer, nothing is
// chosen.
int32_t RunSelectRecordDialog(int16_t, int16_t, int16_t, const void*) { return -1; }
// Placeholder until forms run: a method context has no form in use.
void EndMethodFormSubtableEntry(ExecutionFrame*) {}

// Placeholder until the masks are kept per process: nothing to resize.
void ResizeAllModifiedFieldMasks() {}
// Placeholder until forms run: no form is shown, so nothing is accepted.
void RunSelectionForm(int16_t, uint8_t, uint8_t, uint8_t) {
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
}
// Placeholders until forms run: no method runs for a form event, and no
// form enters a record.
int16_t MethodPhaseCode(const ExecutionFrame*) { return 0; }
uint8_t ProcessPhase23Flag() { return 0; }
bool IsTableBeingEntered(int16_t) { return false; }
// Placeholders until forms run: no form is shown, so nothing is accepted
// and nothing deleted.
int16_t RunFormInWindow(void*, Handle, Handle, uint8_t) { return 0; }
bool FormDeletedRecordFlag() { return false; }
// Placeholder until forms run: no list form is in use.
int16_t ListFormTableInUse(const ExecutionFrame*) { return 0; }

// Placeholder until forms run: the event is only offered to the event method.
void DispatchFormEvent(void*, int16_t code, int32_t value) {
    ToolboxEvent event{};
    event.kind = code;
    event.message = uint32_t(value);
    FilterEventForEventMethod(nullptr, &event, 0);
}

// Placeholders until the form settings and forms run: no input form is
// chosen, no form method runs and no form is in use.
int16_t TableInputFormNumber(int16_t, int16_t* group) {
    if (group) *group = 0;
    return 0;
}
void RunLoadedFormMethod(Handle, int16_t) {}
void MarkFormInUseForRedraw(ExecutionFrame*, void*) {}

// Placeholder until the form runtime exists: a plain comparison of the names.
int16_t FindFormIndexByName(Handle definition, const uint8_t* name) {
    Handle list = TableFormList(definition);
    for (int16_t entry = 1; entry <= FormListCount(list); ++entry) {
        uint8_t stored[32];
        FormListEntryName(list, entry, stored);
        if (stored[0] == std::min<uint8_t>(name[0], 31) && std::memcmp(stored + 1, name + 1, stored[0]) == 0)
            return entry;
    }
    return 0;
}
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

// Placeholder until the form runtime exists: the area kinds read from the record.
bool IsAreaObject(Handle object) {
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header || header->type != kActiveObjectType) return false;
    uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
    return kind == kChartAreaKind || kind == kPluginAreaKind;
}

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
