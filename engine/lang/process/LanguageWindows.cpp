// The windows a process opens with language commands, kept as a stack of
// levels in its record, and the small operations the language makes on the
// objects of an engine dialog.
#include "engine/core/ProcessWindows.h"

#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Null when the record has no level block. The pointer goes straight into the handle's block, so
// it is fetched again for each use instead of being kept across calls that may move or free the
// block.
WindowLevelEntry* Levels(const ProcessRecord* record) {
    return record->windowLevels ? TbxDerefAs<WindowLevelEntry>(record->windowLevels) : nullptr;
}

// A zero-terminated name as a length-prefixed one (at most 31 characters,
// as variable names are).
void ToPascal(const char* name, uint8_t* out) {
    // The cut to 31 makes the length byte plus text fit the 32-byte buffers the callers pass.
    size_t length = std::min<size_t>(std::strlen(name), 31);
    out[0] = uint8_t(length);
    std::memcpy(out + 1, name, length);
}

// Every active object of the dialog bound to the variable, the pages from
// the last to the first.
template <typename Visit> void ForEachBoundObject(DialogContext* dialog, const uint8_t* name, Visit visit) {
    ForEachDialogObject(dialog, [&](Handle object) {
        auto* a = FormObjectAs<ActiveObjectRecord>(object);
        // The type is tested first, so the variable name is read only from objects that really are
        // active objects.
        if (a->header.type == kActiveObjectType && CompareVariableNames(a->variableName, name) == 0) visit(a);
        return true;
    });
}

} // namespace

// Levels count from 1, so 0 is free to mean "not a window of this process". The search runs from
// the top level down.
int16_t FindProcessWindowLevel(void* window) {
    ProcessRecord* record = CurrentProcessRecord();
    if (!record) return 0;
    WindowLevelEntry* levels = Levels(record);
    for (int16_t i = record->windowLevelCount; levels && i >= 1; --i)
        if (levels[i - 1].window == window) return i;
    return 0;
}

// Closes the given level and those above it. With three levels open and level 2 asked for, the
// count goes 3, 2, 1 and the window of level 1 becomes current; a level of 0 or less closes them
// all. A guard above zero refuses the whole call.
void CloseProcessWindowsToLevel(int16_t level) {
    ProcessRecord* record = CurrentProcessRecord();
    if (!record || !record->currentLanguageWindow || record->windowLevelGuard > 0) return;
    ShowPendingDebugWindow(record->currentLanguageWindow);
    while (record->windowLevelCount >= level && record->windowLevelCount > 0) {
        void* closing = record->currentLanguageWindow;
        --record->windowLevelCount;
        if (record->windowLevelCount > 0) {
            // The level below becomes the top: its saved guard and window are put back in the
            // record, so that currentLanguageWindow keeps matching the last counted entry.
            const WindowLevelEntry& below = Levels(record)[record->windowLevelCount - 1];
            record->windowLevelGuard = below.savedGuard;
            record->currentLanguageWindow = below.window;
            SetWindowActivatable(below.window, below.kind != 0);
        } else {
            // With the last level gone the main window takes over. The handle is zeroed after its
            // disposal because Levels takes a non-zero handle for a live block.
            record->windowLevelGuard = 0;
            record->currentLanguageWindow = record->mainWindow;
            TbxDisposeHandle(record->windowLevels);
            record->windowLevels = 0;
        }
        // The record already names the next window here, so nothing in it points at the one being
        // disposed. The port is then set, as drawing must not go on in a disposed window.
        if (closing) DisposeWindowPort(closing);
        if (record->currentLanguageWindow) TbxSetPort(static_cast<GrafPtr>(record->currentLanguageWindow));
    }
}

void* GetFrontWindow() {
    return TbxLMGetWindowList();
}

// The window list runs front to back, and the first window found among the process's levels
// decides. With A of no level, then B and C of the process, B gives true and C false.
bool IsFrontLanguageWindow(void* window) {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (FindProcessWindowLevel(w) > 0) return w == window;
    return false;
}

bool CompareActiveWindowKind() {
    ProcessRecord* record = CurrentProcessRecord();
    if (record && record->webRequest.IsWebProcess) return false;
    void* active = FindActiveWindow();
    if (!active) return false;
    WindowPtr inFront = nullptr;
    // Stops at the active window, which leaves inFront on the one directly before it, or null when
    // the active window is frontmost; the kind 10 then stands in for the comparison.
    for (WindowPtr w = TbxLMGetWindowList(); w && w != active; w = TbxGetNextWindow(w)) inFront = w;
    int32_t frontKind = inFront ? GetWindowRegistryKind(inFront) : 10;
    return GetWindowRegistryKind(active) == frontKind;
}

// The handle is the form's own, not a copy, so the caller must not dispose it.
Handle GetWindowFormRecord(void* window) {
    auto* form = static_cast<FormState*>(GetWindowFormContext(window));
    return form ? form->pageContainer : 0;
}

void MakeObjectReference(const FormObjectRecord* object, PointerRecord* reference, int16_t table) {
    // Clearing first matters for the path below, whose level count is built up by increments from
    // 0.
    std::memset(reference, 0, sizeof *reference);
    if (object->type == kFieldObjectType) {
        const auto* fieldObject = reinterpret_cast<const FieldObjectRecord*>(object);
        reference->kind = 0;
        auto& field = reference->field;
        // An object that names its own table is complete in itself; the passed table and the
        // subtable stack count only for one that does not.
        if (fieldObject->table) {
            field.table = fieldObject->table;
            field.field = fieldObject->field;
            return;
        }
        field.table = int16_t(std::abs(table));
        ProcessRecord* record = CurrentProcessRecord();
        int16_t depth = record ? std::clamp<int16_t>(record->subtableLevelCount, 0, kSubtableLevelDepth) : 0;
        if (depth == 0) {
            field.field = fieldObject->field;
            return;
        }
        // The path holds at most five levels: the deepest stack keeps its
        // outer levels and the object's field.
        field.field = record->subtableLevels[0];
        // With stack entries 7, 2, 4 and object field 5, the field becomes 7 and the path 2, 4, 5
        // with three levels. The limit of 4 keeps the last place free for the object's field.
        for (int16_t i = 1; i < depth && field.levels < 4; ++i) field.path[field.levels++] = record->subtableLevels[i];
        field.path[field.levels++] = fieldObject->field;
        return;
    }
    // Whatever is not a field object is read as an active object, so the caller must pass no other
    // type.
    const auto* active = reinterpret_cast<const ActiveObjectRecord*>(object);
    reference->kind = 1;
    reference->scope = active->interprocess ? 2 : 1;
    std::memcpy(reference->variable.name, active->variableName, sizeof reference->variable.name);
    reference->variable.element = -1;
}

// Hands the notice straight to the dialog's dispatcher instead of queueing it. The event lives in
// this frame only.
void SendDialogActivate(DialogContext* dialog, int32_t flag) {
    if (!dialog) return;
    ToolboxEvent event{};
    event.kind = kWindowActivationNotice;
    event.message = uint32_t(flag);
    DispatchDialogEvent(dialog, &event);
}

// Sets the pair in each object bound to the variable, so copies of it on several pages stay alike.
void SetVariableObjectWords(DialogContext* dialog, const char* name, int16_t first, int16_t second) {
    uint8_t variable[32];
    ToPascal(name, variable);
    ForEachBoundObject(dialog, variable, [&](ActiveObjectRecord* a) {
        a->words[0] = first;
        a->words[1] = second;
    });
}

void SetDialogTabControl(DialogContext* dialog, const char* name, int32_t tab, void* labels) {
    if (!dialog) return;
    uint8_t variable[32];
    ToPascal(name, variable);
    // Room for 31 characters, the added "#" and the closing zero, which is 33 bytes.
    char numbered[34];
    PascalToCString(variable, numbered);
    std::strcat(numbered, "#");
    // The tab number goes to a companion variable: for "Tabs" it is stored under "Tabs#", while
    // the labels go to the objects bound to "Tabs" itself.
    SetDialogNumber(dialog, numbered, tab);
    if (!labels) return;
    ForEachBoundObject(dialog, variable, [&](ActiveObjectRecord* a) {
        // The pointer is stored, not copied, so the labels must outlive their use by the dialog.
        // Null labels never get here and leave the earlier ones in place.
        if (a->kind == kPluginAreaKind) a->dialogVariable = labels;
    });
}

// A start of 0 means now: 600 ticks set at tick 5000 store a start of 5000. Zero ticks store a
// zero timeout and leave the old start untouched.
void SetDialogTimeout(DialogContext* dialog, int32_t ticks, uint32_t start) {
    if (!dialog) return;
    dialog->timeout = ticks;
    if (ticks) dialog->timeoutStart = start ? start : TbxTickCount();
}

Handle CopyDialogEditText(DialogContext* dialog, const char* name) {
    if (!dialog || !dialog->form.entryObject || !dialog->form.entryText) return 0;
    // A null or empty name accepts whichever object is being edited; otherwise the entry object
    // must be bound to that variable, or the answer is 0.
    if (name && name[0]) {
        uint8_t variable[32];
        ToPascal(name, variable);
        const auto* a = FormObjectAs<ActiveObjectRecord>(dialog->form.entryObject);
        if (a->header.type != kActiveObjectType || CompareVariableNames(a->variableName, variable) != 0) return 0;
    }
    Handle copy = TbxTEGetText(dialog->form.entryText);
    // TextEdit hands out the record's own text handle. Duplicating it gives the caller a handle to
    // keep and dispose without harming the text being edited.
    if (!copy || TbxHandToHand(&copy) != noErr) return 0;
    return copy;
}
