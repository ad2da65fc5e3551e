#include "engine/forms/dialogs/Placeholders.h"

#include "platform/toolbox/Memory.h"
#include "engine/lang/Arrays.h"
#include "engine/util/text/ValueLayout.h"
#include "engine/db/Structure.h"

#include "platform/win32/DialogResponder.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>

// Placeholder until the dialog library exists: the toolbox port call alone.
void SetCurrentPort(GrafPtr port) { TbxSetPort(port); }

// Placeholder until the dialog variables exist: an empty array declared from nothing.
void NewBooleanArrayValue(TypedValue* value) {
    *value = TypedValue{};
    value->type = kUndefinedType;
    DeclareArray(value, kBooleanType, 0, true, 0);
}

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

// Placeholder until the hierarchical list exists: the items go through DisposeHierListItem.
void DisposeHierList(HierList* list) {
    DisposeHierListItem(list->first);
    list->first = list->last = list->selection = nullptr;
    list->count = 0;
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
    win32::EngineDialog dialog;
    std::map<std::string, HierList*> lists;
    std::string focus;
};

namespace {
win32::EngineDialog gLastDialog;

std::string TextOf(const uint8_t* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }
} // namespace

// Placeholder until the dialog library exists: the form's name and variables.
DialogContext* OpenDialogForm(const uint8_t* formName) {
    DialogContext* context = new DialogContext{};
    context->dialog.name = TextOf(formName);
    return context;
}

// Placeholder until the dialog library exists: the text is kept under the variable's name.
void SetDialogText(DialogContext* dialog, const char* variable, const uint8_t* text) {
    if (dialog) dialog->dialog.texts[variable] = TextOf(text);
}

// Placeholder until the dialog library exists: the range is kept under the variable's name.
void SetDialogTextSelection(int32_t start, DialogContext* dialog, const char* variable, int32_t end) {
    if (dialog) dialog->dialog.selections[variable] = {start, end};
}

// Placeholder until the dialog library exists: the flag is kept under the variable's name.
void SetDialogVariableEnabled(DialogContext* dialog, const char* variable, uint8_t enabled) {
    if (dialog) dialog->dialog.enabled[variable] = enabled != 0;
}

// Placeholder until the dialog library exists: the responder answers at once.
int16_t RunDialogModal(DialogContext* dialog, uint8_t* endingObject, uint8_t* accepted) {
    std::string answer;
    if (dialog) {
        if (win32::DialogResponder* responder = win32::GetDialogResponder())
            answer = responder->AnswerEngineDialog(&dialog->dialog);
        gLastDialog = dialog->dialog;
    }
    if (answer.size() > 255) answer.resize(255);
    if (endingObject) {
        endingObject[0] = uint8_t(answer.size());
        std::memcpy(endingObject + 1, answer.data(), answer.size());
    }
    if (accepted) {
        uint8_t name[256] = {uint8_t(answer.size())};
        std::memcpy(name + 1, answer.data(), answer.size());
        *accepted = !answer.empty() && !NameEquals(name, "bCancel");
    }
    return 1;
}

// Placeholder until the dialog library exists: an unnamed context.
DialogContext* NewDialogContext() { return new DialogContext{}; }

// Placeholder until the dialog library exists: the context takes the form's name.
DialogContext* OpenDialogFormInto(const uint8_t* formName, DialogContext* context) {
    if (!context) return OpenDialogForm(formName);
    context->dialog.name = TextOf(formName);
    return context;
}

// Placeholder until the dialog library exists: the responder answers at
// once, so no key reaches the callback.
int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingObject, uint8_t* cancelled,
                                DialogKeyCallback, void*) {
    uint8_t accepted = 0;
    int16_t ended = RunDialogModal(dialog, endingObject, &accepted);
    if (cancelled) *cancelled = !accepted;
    return ended;
}

// Placeholder until the dialog library exists: names compare without case.
bool NameEquals(const uint8_t* name, const char* other) {
    size_t length = std::strlen(other);
    if (name[0] != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(name[i + 1]) != std::tolower(uint8_t(other[i]))) return false;
    return true;
}

// Placeholder until the dialog library exists.
void CloseDialogForm(DialogContext* dialog) { delete dialog; }

namespace {
void AppendRowTexts(const HierListItem* item, std::string* out) {
    for (; item; item = item->next) {
        if (!out->empty()) *out += '\r';
        *out += TextOf(item->text);
        AppendRowTexts(item->sublist, out);
    }
}
} // namespace

// Placeholder until the dialog library exists: the rows' texts and the selected row number.
void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list) {
    if (!dialog) return;
    dialog->lists[variable] = list;
    if (dialog->focus.empty()) dialog->focus = variable;
    std::string rows;
    if (list) AppendRowTexts(list->first, &rows);
    dialog->dialog.texts[variable] = rows;
    dialog->dialog.numbers[variable] = 0;
}

// Placeholder until the dialog library exists: the row the responder set.
HierListItem* DialogHierListSelection(DialogContext* dialog, const char* variable) {
    if (!dialog) return nullptr;
    auto list = dialog->lists.find(variable);
    auto row = dialog->dialog.numbers.find(variable);
    if (list == dialog->lists.end() || !list->second || row == dialog->dialog.numbers.end()) return nullptr;
    return FindHierListItemRecursive(list->second, row->second);
}

// Placeholder until the dialog library exists: the first list variable set holds the focus.
bool DialogFocusIs(DialogContext* dialog, const char* variable) {
    return dialog && dialog->focus == variable;
}

// Placeholder until the dialog library exists: the text kept under the variable's name.
void GetDialogText(DialogContext* dialog, const char* variable, uint8_t* text) {
    text[0] = 0;
    if (!dialog) return;
    auto found = dialog->dialog.texts.find(variable);
    if (found == dialog->dialog.texts.end()) return;
    text[0] = uint8_t(found->second.size() > 255 ? 255 : found->second.size());
    std::memcpy(text + 1, found->second.data(), text[0]);
}

const uint8_t* LastEngineDialogName() {
    static uint8_t name[256];
    name[0] = uint8_t(gLastDialog.name.size() > 255 ? 255 : gLastDialog.name.size());
    std::memcpy(name + 1, gLastDialog.name.data(), name[0]);
    return name;
}

const uint8_t* LastEngineDialogText(const char* variable) {
    static uint8_t text[256];
    auto found = gLastDialog.texts.find(variable);
    std::string s = found == gLastDialog.texts.end() ? std::string() : found->second;
    text[0] = uint8_t(s.size() > 255 ? 255 : s.size());
    std::memcpy(text + 1, s.data(), text[0]);
    return text;
}

void ClearLastEngineDialog() { gLastDialog = win32::EngineDialog{}; }

namespace {
std::vector<std::string> gChoiceListCalls;
std::string ListText(const uint8_t* p) { return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string(); }
} // namespace

// Placeholder until choice lists exist: the call is recorded and numbered from 1.
OSErr AddChoiceListFromLayout(Handle data, const uint8_t* name, int16_t* number, int16_t* position) {
    gChoiceListCalls.push_back("layout " + ListText(name) + " " + std::to_string(data ? TbxGetHandleSize(data) : 0));
    if (number) *number = int16_t(gChoiceListCalls.size());
    if (position) *position = int16_t(gChoiceListCalls.size());
    return noErr;
}

// Placeholder until choice lists exist: the list's items are recorded.
OSErr SaveChoiceList(int16_t id, HierList* list) {
    std::string call = "save " + std::to_string(id) + " ";
    for (HierListItem* item = list ? list->first : nullptr; item; item = item->next)
        call += ListText(item->text) + (item->next ? "," : "");
    gChoiceListCalls.push_back(call);
    return noErr;
}

// Placeholder until the looks exist: the selection is recorded.
// Placeholder until the choice lists exist: the structure holds none.
Handle GetChoiceListResource(uint8_t* name, int16_t*, uint8_t* notFound) {
    if (name) name[0] = 0;
    if (notFound) *notFound = 0;
    return 0;
}

void SelectLook(uint8_t look) { gChoiceListCalls.push_back("look " + std::to_string(look)); }

const std::vector<std::string>& ChoiceListCalls() { return gChoiceListCalls; }
void ClearChoiceListCalls() { gChoiceListCalls.clear(); }

// Placeholders until dialogs keep variables of their own: the dialog
// variables are one set, so there is nothing to switch.
void EnterDialogContext(DialogRecord*) {}
void LeaveDialogContext(DialogRecord*) {}

// Placeholder until the engine dialogs exist: none of them is open (tests set them).
void* KeyFilterDialogWindows[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {
// Set while the About box is up: a second About is ignored meanwhile.
uint8_t gAboutRunning = 0;

// The About box: the engine dialog "About" whose list "List1" holds every
// table by name, in table-number order; nothing when there are no tables.
void ShowAboutBox() {
    if (gAboutRunning || GetTableCount() <= 0) return;
    gAboutRunning = 1;
    HierList list{};
    InitHierList(&list);
    for (int16_t table = 1; table <= GetTableCount(); ++table) {
        uint8_t name[256];
        GetTableName(table, name);
        AppendHierListItem(&list, name, table, 0, nullptr, 0, 0, 0, 0, &list.first, &list.last);
    }
    DialogContext* dialog = OpenDialogFormInto(reinterpret_cast<const uint8_t*>("\005About"), NewDialogContext());
    SetDialogHierList(dialog, "List1", &list);
    uint8_t ending[256] = {0}, accepted = 0;
    RunDialogModal(dialog, ending, &accepted);
    DisposeHierList(&list);
    CloseDialogForm(dialog);
    gAboutRunning = 0;
}
} // namespace

// Placeholder until the About command exists: item 1 of menu 1 shows the
// About box (no application About method can be named yet); the desk
// accessories of the other items and the Help menu's items have nothing to
// open headless, and are taken.
bool HandleApplicationMenuChoice(int32_t menuChoice) {
    int16_t menu = int16_t(menuChoice >> 16), item = int16_t(menuChoice & 0xFFFF);
    if (menu == 1) {
        if (item == 1) ShowAboutBox();
        return true;
    }
    return menu == -16490;
}

// Placeholders until the dialog library exists: no item kinds to register, no pictures to cache.
void RegisterDialogItemFactories() {}
void InitPictureCache() {}

// Placeholder until the looks exist: nothing was started.
void EndLooks() {}

// Placeholder until the choice lists exist: no list has the name.
int16_t FindChoiceListByName(const uint8_t*) { return -1; }

// Placeholder until the looks are built: no look answers, a tracked click
// changes nothing.
void CallCurrentLook(LookMessage* message) { message->changed = 0; }

// Placeholder until the looks are built: the plain drawing is used.
bool LookWantsAlternateColors() { return false; }
