#include "engine/forms/dialogs/Placeholders.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/util/text/ListItemHelpers.h"

#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/lang/Values.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
constexpr int kDialogArrays = 4;
DialogTextArray gDialogArrays[kDialogArrays];
win32::EngineDialog gLastDialog;

std::string CName(const uint8_t* name) { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }
} // namespace

// Placeholder until dialog variables exist: a few text arrays found by name.
DialogTextArray* FindDialogTextArray(const uint8_t* name) {
    for (DialogTextArray& a : gDialogArrays)
        if (a.name[0] && std::memcmp(a.name, name, size_t(name[0]) + 1) == 0) return &a;
    return nullptr;
}

// Placeholder until dialog variables exist: a few text arrays found by name.
DialogTextArray* NewTextArray(const uint8_t* name) {
    DialogTextArray* array = FindDialogTextArray(name);
    for (DialogTextArray& a : gDialogArrays)
        if (!array && a.name[0] == 0) array = &a;
    if (!array || name[0] == 0 || name[0] > 31) return nullptr;
    *array = DialogTextArray{};
    std::memcpy(array->name, name, size_t(name[0]) + 1);
    return array;
}

// Placeholder until dialog variables exist.
void AppendTextElement(DialogTextArray* array, const uint8_t* text) {
    if (!array || array->count >= 16) return;
    std::memcpy(array->texts[array->count++], text, size_t(text[0]) + 1);
}

// Placeholder until dialog variables exist: text arrays only.
void SetDialogNumber(const uint8_t* name, int32_t value) {
    if (DialogTextArray* array = FindDialogTextArray(name)) array->selected = int16_t(value);
}

// --- Older names over the dialog context ---

DialogContext* OpenDialogForm(const uint8_t* formName) { return OpenDialogFormInto(formName, nullptr); }

DialogContext* OpenDialogFormInto(const uint8_t* formName, DialogContext* context) {
    std::string name = CName(formName);
    DialogContext* opened = OpenDialogForm(name.c_str(), nullptr, 1, 5, 0, context, 0);
    if (!opened && context) DisposeDialogContext(context);
    return opened;
}

void SetDialogTextSelection(int32_t start, DialogContext* dialog, const char* variable, int32_t end) {
    GotoDialogObject(dialog, variable);
    SetDialogTextSelection(dialog, start, end);
}

int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingObject, uint8_t* cancelled,
                                DialogKeyCallback, void*) {
    return RunDialogModal(dialog, endingObject, cancelled);
}

void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list) {
    SetDialogNumber(dialog, variable, list ? list->refNumber : 0);
}

HierList* GetDialogHierList(DialogContext* dialog, const char* variable) {
    return dialog ? HierListFromRef(GetDialogNumber(dialog, variable)) : nullptr;
}

HierItem DialogHierListSelection(DialogContext* dialog, const char* variable) {
    HierList* list = GetDialogHierList(dialog, variable);
    if (!list || list->selectedLine < 1) return 0;
    return FindListItemAtPosition(list, list->selectedLine);
}

int32_t GetDialogListRow(DialogContext* dialog, const char* variable) {
    HierList* list = GetDialogHierList(dialog, variable);
    return list ? list->selectedLine : 0;
}

void SetDialogListRow(DialogContext* dialog, const char* variable, int32_t row) {
    if (HierList* list = GetDialogHierList(dialog, variable)) {
        HierItem item = FindListItemAtPosition(list, row);
        list->selectedLine = 0;
        if (item) SelectHierListItem(list, item, false, -1);
    }
}

bool DialogFocusIs(DialogContext* dialog, const char* variable) {
    if (!dialog || !dialog->form.entryObject) return false;
    auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(dialog->form.entryObject));
    const uint8_t* name =
        header->type == kActiveObjectType ? reinterpret_cast<ActiveObjectRecord*>(header)->variableName : header->name;
    return NameEquals(name, variable);
}

void EndDialogRun(DialogContext* dialog, uint8_t accepted, int16_t code, const uint8_t* endingName) {
    if (!dialog) return;
    EndDialogRun(dialog, uint8_t(!accepted));
    dialog->form.closingAction = uint8_t(code);
    uint8_t n = std::min<uint8_t>(endingName[0], 31);
    dialog->form.currentObjectName[0] = n;
    std::memcpy(dialog->form.currentObjectName + 1, endingName + 1, n);
}

const uint8_t* GetDialogEndingName(DialogContext* dialog) {
    static uint8_t name[32];
    name[0] = 0;
    if (dialog) std::memcpy(name, dialog->form.currentObjectName, 32);
    return name;
}

void GetDialogEndingFlags(DialogContext* dialog, uint8_t* accepted, uint8_t* second) {
    *accepted = dialog ? uint8_t(dialog->form.endOfEntry && !dialog->form.cancelled) : 0;
    *second = dialog ? dialog->form.cancelled : 0;
}

void SetDialogWindow(DialogContext* dialog, WindowPtr window) {
    if (dialog) dialog->form.window = window;
}

void SetDialogTimeout(DialogContext* dialog, int32_t ticks, uint32_t start) {
    if (!dialog) return;
    dialog->timeout = ticks;
    dialog->timeoutStart = start;
}

void SetDialogObjectWords(DialogContext* dialog, const char* variable, int16_t first, int16_t second) {
    uint8_t name[256];
    CStringToPascal(variable, name);
    ForEachDialogObject(dialog, [&](Handle object) {
        auto* a = reinterpret_cast<ActiveObjectRecord*>(TbxDeref(object));
        if (a->header.type == kActiveObjectType && NameEquals(a->variableName, variable)) {
            a->words[0] = first;
            a->words[1] = second;
        }
        return true;
    });
}

void InvalidateDialogObject(DialogContext* dialog, const char* variable) {
    Rect all{-32768, -32768, 32767, 32767};
    InvalidateDialogVariableObject(dialog, variable, &all);
}

void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* values, uint8_t* second) {
    GetDialogEventInfo(dialog, first, &values[0], &values[1], &values[2], second, &values[3]);
}

const std::vector<std::string>& DialogObjectCalls(DialogContext*) {
    static const std::vector<std::string> none;
    return none;
}

void NoteDialogShownToResponder(const win32::EngineDialog& view) { gLastDialog = view; }

const uint8_t* LastEngineDialogName() {
    static uint8_t name[256];
    name[0] = uint8_t(std::min<size_t>(gLastDialog.name.size(), 255));
    std::memcpy(name + 1, gLastDialog.name.data(), name[0]);
    return name;
}

const uint8_t* LastEngineDialogText(const char* variable) {
    static uint8_t text[256];
    auto found = gLastDialog.texts.find(variable);
    std::string s = found == gLastDialog.texts.end() ? std::string() : found->second;
    text[0] = uint8_t(std::min<size_t>(s.size(), 255));
    std::memcpy(text + 1, s.data(), text[0]);
    return text;
}

void ClearLastEngineDialog() { gLastDialog = win32::EngineDialog{}; }

// Placeholders until the language's dialog helpers walk a context: the
// records they are given are their own.
void EnterDialogContext(DialogRecord*) {}
void LeaveDialogContext(DialogRecord*) {}

// Placeholders until plug-ins hand modeless dialogs their events: 32-bit
// caller values cannot carry an event record here, so nothing is taken.
uint8_t HandleDialogEventEx(DialogContext*, int32_t, int32_t) { return 0; }

uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, void*, uint8_t* endingName,
                                   uint8_t* named) {
    uint8_t ended = 0;
    uint8_t handled = HandleDialogEventWithParam(dialog, event, endingName, &ended, nullptr);
    if (named) *named = endingName && endingName[0] ? 1 : 0;
    return handled;
}

void SaveDialogWindowPosition(DialogContext* dialog) { SaveDialogWindowGeometry(dialog); }

// Placeholder until tab controls take labels from outside: nothing changes.
void SetDialogTabLabels(DialogContext*, const char*, void*) {}
