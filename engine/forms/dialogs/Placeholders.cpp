#include "engine/forms/dialogs/Placeholders.h"

#include <cstring>
#include <map>
#include <string>

// Placeholder until the dialog library exists: the toolbox port call alone.
void SetCurrentPort(GrafPtr port) { TbxSetPort(port); }

// Placeholder until the debugger's code list exists: it has no lines to draw.
void DebuggerListItem::DrawLine(int16_t) {}

// Placeholder until the hierarchical list exists: an empty list.
void InitHierList(HierList* list) {
    *list = HierList{};
    list->rowHeight = 16;
}

// Placeholder until the hierarchical list exists.
void DisposeHierListItem(HierListItem* item) {
    while (item) {
        HierListItem* next = item->next;
        DisposeHierListItem(item->sublist);
        delete item;
        item = next;
    }
}

// Placeholder until the hierarchical list exists: frees the items.
void ClearHierList(HierList* list) {
    DisposeHierListItem(list->first);
    list->first = list->last = list->selection = nullptr;
    list->count = 0;
    list->changed = 1;
}

// Placeholder until the hierarchical list exists: a chain of items.
HierListItem* AppendHierListItem(HierList* list, const uint8_t* text, int32_t number, int16_t, void* object,
                                 int16_t, int16_t, int16_t, int16_t style, HierListItem** first,
                                 HierListItem** last) {
    auto* item = new HierListItem{};
    item->number = number;
    item->object = object;
    item->style = style;
    std::memcpy(item->text, text, size_t(text[0]) + 1);
    if (*last) (*last)->next = item;
    else *first = item;
    *last = item;
    ++list->count;
    list->changed = 1;
    return item;
}

namespace {
void ExpandChain(HierListItem* item, uint8_t expand) {
    for (; item; item = item->next) {
        if (item->sublist) item->expanded = expand;
        ExpandChain(item->sublist, expand);
    }
}

HierListItem* FindInChain(HierListItem* item, int32_t* position) {
    for (; item; item = item->next) {
        if (--*position == 0) return item;
        if (HierListItem* found = FindInChain(item->sublist, position)) return found;
    }
    return nullptr;
}
} // namespace

// Placeholder until the hierarchical list exists: sets the expanded flags.
void ExpandAllHierListItems(HierList* list, int16_t expand) { ExpandChain(list->first, uint8_t(expand != 0)); }

// Placeholder until the hierarchical list exists: the selection alone.
void SelectHierListItem(HierList* list, HierListItem* item, int16_t, int16_t) { list->selection = item; }

// Placeholder until the picture library exists: small icons are 16 pixels square.
void GetItemPictureSize(int16_t, int16_t* width, int16_t* height) {
    *width = 16;
    *height = 16;
}

// Placeholder until the hierarchical list exists: it has no rows on screen to draw.
void RedrawHierList(HierList*) {}

// Placeholder until the hierarchical list exists: a depth-first count.
HierListItem* FindHierListItemRecursive(HierList* list, int32_t position) {
    if (position < 1) return nullptr;
    return FindInChain(list->first, &position);
}

namespace {
constexpr int kDialogArrays = 4;
DialogTextArray gDialogArrays[kDialogArrays];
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

// Placeholder until engine dialogs nest: no dialog.
int16_t DialogLevel = 0;

// --- Engine dialog forms ---

struct DialogContext {
    uint8_t name[256];
    std::map<std::string, std::string> texts;
};

namespace {
DialogContext gLastDialog{};
} // namespace

// Placeholder until the dialog library exists: the form name is kept.
DialogContext* OpenDialogForm(const uint8_t* formName) {
    DialogContext* dialog = new DialogContext{};
    std::memcpy(dialog->name, formName, size_t(formName[0]) + 1);
    return dialog;
}

// Placeholder until the dialog library exists: the text is kept under the variable's name.
void SetDialogText(DialogContext* dialog, const char* variable, const uint8_t* text) {
    if (dialog) dialog->texts[variable] = std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Placeholder until the dialog library exists: no one answers, so the dialog ends cancelled.
int16_t RunDialogModal(DialogContext* dialog, uint8_t* endingObject, uint8_t* accepted) {
    if (dialog) gLastDialog = *dialog;
    if (endingObject) endingObject[0] = 0;
    if (accepted) *accepted = 0;
    return 1;
}

// Placeholder until the dialog library exists.
void CloseDialogForm(DialogContext* dialog) { delete dialog; }

// Placeholder until the dialog library exists: the state is kept as a text "0" or "1".
void SetDialogVariableEnabled(DialogContext* dialog, const char* variable, uint8_t enabled) {
    if (dialog) dialog->texts[std::string(variable) + ".enabled"] = enabled ? "1" : "0";
}

// Placeholder until the dialog library exists: the text kept under the variable's name.
void GetDialogText(DialogContext* dialog, const char* variable, uint8_t* text) {
    text[0] = 0;
    if (!dialog) return;
    auto found = dialog->texts.find(variable);
    if (found == dialog->texts.end()) return;
    text[0] = uint8_t(found->second.size() > 255 ? 255 : found->second.size());
    std::memcpy(text + 1, found->second.data(), text[0]);
}

const uint8_t* LastEngineDialogName() { return gLastDialog.name; }

const uint8_t* LastEngineDialogText(const char* variable) {
    static uint8_t text[256];
    auto found = gLastDialog.texts.find(variable);
    std::string s = found == gLastDialog.texts.end() ? std::string() : found->second;
    text[0] = uint8_t(s.size() > 255 ? 255 : s.size());
    std::memcpy(text + 1, s.data(), text[0]);
    return text;
}

void ClearLastEngineDialog() { gLastDialog = DialogContext{}; }
