/*
 * Adapts a set of simpler dialog calls to the dialog context, and keeps a copy of the last dialog
 * shown for later questions. A list variable holds a list's reference number, so the list calls
 * turn that number back into a list before they touch its rows. EndDialogRun leaves the ending
 * object's name in the form record, where GetDialogEndingName finds it. Functions that return text
 * hand out static buffers, overwritten by the next call of the same function.
 */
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
win32::EngineDialog gLastDialog;

} // namespace

// --- Older names over the dialog context ---

void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list) {
    // A null list is stored as reference number 0.
    SetDialogNumber(dialog, variable, list ? list->refNumber : 0);
}

HierList* GetDialogHierList(DialogContext* dialog, const char* variable) {
    return dialog ? HierListFromRef(GetDialogNumber(dialog, variable)) : nullptr;
}

HierItem DialogHierListSelection(DialogContext* dialog, const char* variable) {
    HierList* list = GetDialogHierList(dialog, variable);
    // Rows count from 1, so a selected line of 0 or less means that there is no item to look up.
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
        // The old selection is cleared even when the row has no item, so asking for a row outside
        // the list, such as 0, leaves nothing selected.
        list->selectedLine = 0;
        if (item) SelectHierListItem(list, item, false, -1);
    }
}

void EndDialogRun(DialogContext* dialog, uint8_t accepted, int16_t code, const uint8_t* endingName) {
    if (!dialog) return;
    // The two-argument call takes the opposite sense: accepted 1 is passed as 0, and accepted 0 as
    // 1. The code and name are written after it, so they are what the form holds in the end.
    EndDialogRun(dialog, uint8_t(!accepted));
    dialog->form.closingAction = uint8_t(code);
    // Cut to 31 characters, which with the length byte make the 32 bytes that GetDialogEndingName
    // copies.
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

void InvalidateDialogObject(DialogContext* dialog, const char* variable) {
    // The full range of 16-bit coordinates, so that no part of the object falls outside the area
    // to redraw.
    Rect all{-32768, -32768, 32767, 32767};
    InvalidateDialogVariableObject(dialog, variable, &all);
}

void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* values, uint8_t* second) {
    // The caller's array must have room for four values; the second name comes between the third
    // and fourth in the longer call.
    GetDialogEventInfo(dialog, first, &values[0], &values[1], &values[2], second, &values[3]);
}

void NoteDialogShownToResponder(const win32::EngineDialog& view) { gLastDialog = view; }

const uint8_t* LastEngineDialogName() {
    static uint8_t name[256];
    // One length byte can count no further than 255, so a longer name is cut: 300 characters
    // become the first 255.
    name[0] = uint8_t(std::min<size_t>(gLastDialog.name.size(), 255));
    std::memcpy(name + 1, gLastDialog.name.data(), name[0]);
    return name;
}

const uint8_t* LastEngineDialogText(const char* variable) {
    static uint8_t text[256];
    auto found = gLastDialog.texts.find(variable);
    // A variable that the last dialog did not have gives a text of length 0, not null.
    std::string s = found == gLastDialog.texts.end() ? std::string() : found->second;
    text[0] = uint8_t(std::min<size_t>(s.size(), 255));
    std::memcpy(text + 1, s.data(), text[0]);
    return text;
}

void ClearLastEngineDialog() { gLastDialog = win32::EngineDialog{}; }

// Placeholders until plug-ins hand modeless dialogs their events: 32-bit
// caller values cannot carry an event record here, so nothing is taken.
uint8_t HandleDialogEventEx(DialogContext*, int32_t, int32_t) { return 0; }

uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, void*, uint8_t* endingName,
                                   uint8_t* named) {
    uint8_t ended = 0;
    uint8_t handled = HandleDialogEventWithParam(dialog, event, endingName, &ended, nullptr);
    // Whether the dialog was ended by a named object is read from the name's length byte after the
    // call; the inner call's own ended flag is not handed on.
    if (named) *named = endingName && endingName[0] ? 1 : 0;
    return handled;
}

void SaveDialogWindowPosition(DialogContext* dialog) { SaveDialogWindowGeometry(dialog); }
