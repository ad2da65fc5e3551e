// The engine-dialog family of the callback entry: plug-ins and the
// framework's form-based dialog controllers create a dialog context, open,
// run and close its form, read and assign its variables and array
// variables by name, change its objects, fill arrays from resources, the
// structure and texts, and keep modeless dialogs in the registry that
// routes toolbox events to them.
//
// Every selector but 200 takes the context in `long1` and the variable or
// object name zero-terminated in `alphaValue`. A null context, or a name no
// variable bears, leaves everything as it was; reads then give 0 or empty.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/WindowKinds.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/ExternalAreas.h"
#include "engine/forms/text/ListItemHelpers.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/commands/RequestDialog.h"
#include "engine/tools/editors/FormulaEditor.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The value of `long2` that hands 221's `handle` to the tab controls.
constexpr int32_t kTabLabelsCode = 6642;
// The code in `longValue` with which a caller of 201 asks for its second
// byte ("6565").
constexpr int32_t kDialogOpenMark = 0x36353635;

DialogContext* ContextOf(const EngineCallbackBlock* block) {
    return static_cast<DialogContext*>(block->long1.GetPointer());
}

// The zero-terminated name of `alphaValue` (at most 81 characters).
std::string NameOf(const EngineCallbackBlock* block) {
    const uint8_t* p = block->alphaValue;
    size_t n = 0;
    while (n < sizeof block->alphaValue && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A zero-terminated string of the block (`text`) as a C string.
std::string ZeroTerminated(const uint8_t* p, size_t room) {
    size_t n = 0;
    while (n < room && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void PutZeroTerminated(uint8_t* out, size_t room, const uint8_t* pascal) {
    size_t n = std::min<size_t>(pascal[0], room - 1);
    std::memcpy(out, pascal + 1, n);
    out[n] = 0;
}

// The block's `text` is length-prefixed; the engine writes at most 247
// characters there.
void PutText(EngineCallbackBlock* block, const uint8_t* text, uint8_t maximum = 247) {
    block->text[0] = std::min(text[0], maximum);
    std::memcpy(block->text + 1, text + 1, block->text[0]);
}

// --- Array variables ---

// The array variable of the name, fetched; false when the context is null.
bool FetchArray(DialogContext* dialog, const std::string& name, TypedValue* value) {
    if (!dialog) return false;
    GetDialogValue(dialog, name.c_str(), value);
    return true;
}

void StoreArray(DialogContext* dialog, const std::string& name, const TypedValue* value) {
    SetDialogValue(dialog, name.c_str(), value, false);
}

// A new empty array of the kind replaces the variable.
void NewArray(DialogContext* dialog, const std::string& name, uint8_t type) {
    if (!dialog) return;
    TypedValue value{};
    switch (type) {
    case kStringArray: NewStringArray(&value, 81); break;
    case kTextArray: NewTextArray(&value); break;
    case kLongArray: NewLongArray(&value); break;
    case kRealArray: NewRealArray(&value); break;
    case kPictureArray: NewPictureArray(&value); break;
    default: return;
    }
    SetDialogValue(dialog, name.c_str(), &value, true);
}

// The element storage of an array (elements 0 to n).
Handle ArrayStorage(const TypedValue* array) {
    Handle h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(array) + kValueBlockHandle, 4);
    return h;
}

// Inserts count cleared elements before position (1 to n + 1). Arrays of
// fixed-size elements only; the others are left as they are.
void InsertArrayElements(TypedValue* array, int32_t position, int32_t count) {
    static const uint8_t kinds[] = {kRealArray, kIntegerArray, kLongArray, kDateArray, kTextArray,
                                    kPictureArray, kStringArray, kEightByteArray, kBlobArray, kTimeArray};
    if (std::find(std::begin(kinds), std::end(kinds), array->type) == std::end(kinds)) return;
    Handle storage = ArrayStorage(array);
    int32_t size = ArrayElementSize(array), n = ArraySize(array);
    int32_t base = array->type == kStringArray ? 2 : 0;
    if (!storage || size <= 0) return;
    int32_t old = base + (n + 1) * size, grown = old + count * size;
    TbxSetHandleSize(storage, grown);
    if (TbxGetHandleSize(storage) != grown) return;
    uint8_t* p = TbxDeref(storage) + base;
    std::memmove(p + (position + count) * size, p + position * size, size_t((n + 1 - position) * size));
    std::memset(p + position * size, 0, size_t(count * size));
    n += count;
    std::memcpy(array->payload, &n, 4);
}

bool IsTextArray(uint8_t type) { return type == kTextArray || type == kStringArray; }
bool IsNumberArray(uint8_t type) {
    return type == kLongArray || type == kRealArray || type == kIntegerArray;
}
// An element past the end, or a negative one, is a new element at the end.
bool Appends(const TypedValue& array, int32_t n) { return n < 1 || n > ArraySize(&array); }

void SetTextElementOf(DialogContext* dialog, const std::string& name, int32_t n, const uint8_t* text, Handle h) {
    TypedValue array{};
    if (!FetchArray(dialog, name, &array) || !IsTextArray(array.type)) return;
    if (array.type == kStringArray) {
        uint8_t s[256];
        if (h) {
            s[0] = uint8_t(std::min<int32_t>(TbxGetHandleSize(h), 255));
            std::memcpy(s + 1, TbxDeref(h), s[0]);
        } else {
            std::memcpy(s, text, size_t(text[0]) + 1);
        }
        if (Appends(array, n)) {
            AppendStringElement(&array, s);
        } else {
            int16_t slot = StringArraySlotSize(&array);
            uint8_t* storage = TbxDeref(ArrayStorage(&array)) + 2 + int32_t(slot) * n;
            uint8_t length = std::min<uint8_t>(s[0], uint8_t(slot - 1));
            storage[0] = length;
            std::memcpy(storage + 1, s + 1, length);
        }
    } else if (Appends(array, n)) {
        if (h) AppendTextElementFromHandle(&array, h);
        else AppendTextElement(&array, text);
    } else if (h) {
        SetTextElementFromHandle(&array, n, h);
    } else {
        SetTextElement(&array, n, text);
    }
    StoreArray(dialog, name, &array);
}

void SetNumberElement(DialogContext* dialog, const std::string& name, int32_t n, double number) {
    TypedValue array{};
    if (!FetchArray(dialog, name, &array) || !IsNumberArray(array.type)) return;
    if (Appends(array, n)) {
        if (array.type == kRealArray) AppendRealElement(&array, number);
        else if (array.type == kLongArray) AppendNumberElement(&array, int32_t(number));
        else AppendIntegerElement(&array, int16_t(number));
    } else {
        uint8_t* element = TbxDeref(ArrayStorage(&array)) + ArrayElementSize(&array) * n;
        if (array.type == kRealArray) {
            std::memcpy(element, &number, 8);
        } else if (array.type == kLongArray) {
            int32_t x = int32_t(number);
            std::memcpy(element, &x, 4);
        } else {
            int16_t x = int16_t(number);
            std::memcpy(element, &x, 2);
        }
    }
    StoreArray(dialog, name, &array);
}

void SetPictureElementOf(DialogContext* dialog, const std::string& name, int32_t n, Handle picture) {
    TypedValue array{};
    if (!FetchArray(dialog, name, &array) || array.type != kPictureArray) return;
    if (Appends(array, n)) AppendPictureElement(&array, picture);
    else SetPictureElement(&array, n, picture);
    StoreArray(dialog, name, &array);
}

// 243: positive counts insert empty elements at the position, negative
// ones delete.
void ResizeArray(DialogContext* dialog, const std::string& name, int32_t position, int32_t count) {
    TypedValue array{};
    if (!FetchArray(dialog, name, &array) || !IsArrayValueType(array.type) || count == 0) return;
    int32_t size = ArraySize(&array);
    position = std::clamp<int32_t>(position, 1, size + 1);
    if (count < 0) {
        DeleteArrayElements(&array, position, -count);
    } else {
        InsertArrayElements(&array, position, count);
    }
    StoreArray(dialog, name, &array);
}

// --- Filling text arrays ---

void FillTextArray(DialogContext* dialog, const std::string& name, const std::vector<std::string>& items) {
    if (!dialog) return;
    TypedValue array{};
    NewTextArray(&array);
    for (const std::string& item : items) {
        uint8_t s[256];
        s[0] = uint8_t(std::min<size_t>(item.size(), 255));
        std::memcpy(s + 1, item.data(), s[0]);
        AppendTextElement(&array, s);
    }
    SetDialogValue(dialog, name.c_str(), &array, true);
}

std::string PascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// 223: a menu's items, a string list up to its first empty item, or a text
// list's zero-separated items (at most the count of its first word).
std::vector<std::string> ListItems(uint32_t kind, int16_t id) {
    std::vector<std::string> items;
    if (kind == MakeFourCharCode("MENU")) {
        Handle menu = TbxGetMenuHandle(id);
        bool loaded = false;
        if (!menu) {
            menu = TbxGetMenu(id);
            loaded = menu != 0;
        }
        if (!menu) return items;
        for (int16_t i = 1, n = TbxCountMItems(menu); i <= n; ++i) {
            uint8_t text[256];
            TbxGetMenuItemText(menu, i, text);
            items.push_back(PascalText(text));
        }
        if (loaded) TbxDisposeMenu(menu);
    } else if (kind == MakeFourCharCode("STR#")) {
        for (int16_t i = 1;; ++i) {
            uint8_t text[256] = {0};
            TbxGetIndString(text, id, i);
            if (text[0] == 0) break;
            items.push_back(PascalText(text));
        }
    } else if (kind == MakeFourCharCode("TXT#")) {
        Handle list = TbxGetResource(MakeFourCharCode("TXT#"), id);
        if (!list) return items;
        int32_t size = TbxGetHandleSize(list);
        const uint8_t* p = TbxDeref(list);
        if (size >= 2) {
            // The count word in host order once loaded, as a string list's.
            int16_t count;
            std::memcpy(&count, p, 2);
            int32_t at = 2;
            while (int32_t(items.size()) < int32_t(count) && at < size) {
                int32_t end = at;
                while (end < size && p[end]) ++end;
                items.emplace_back(reinterpret_cast<const char*>(p + at), size_t(end - at));
                at = end + 1;
            }
        }
        TbxReleaseResource(list);
    }
    return items;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\r', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    size_t at = 0;
    for (;;) {
        size_t end = line.find('\t', at);
        cells.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return cells;
}

// 241: 0 by carriage return (runs of control characters skipped), 1 by tab
// within the first line, 2 as columns (each value of a column followed by a
// tab), 3 by tab and carriage return, one item per cell.
std::vector<std::string> SplitText(const std::string& text, int32_t kind) {
    std::vector<std::string> items;
    switch (kind) {
    case 0: {
        std::string item;
        for (char c : text) {
            if (uint8_t(c) < 32) {
                if (!item.empty()) items.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        if (!item.empty()) items.push_back(item);
        break;
    }
    case 1: items = SplitTabs(SplitLines(text).front()); break;
    case 2: {
        std::vector<std::string> lines = SplitLines(text);
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        size_t columns = lines.empty() ? 0 : SplitTabs(lines.front()).size();
        for (size_t column = 0; column < columns; ++column) {
            std::string item;
            for (const std::string& line : lines) {
                std::vector<std::string> cells = SplitTabs(line);
                if (column < cells.size()) item += cells[column] + '\t';
            }
            items.push_back(item.substr(0, 255));
        }
        break;
    }
    case 3:
        for (const std::string& line : SplitLines(text))
            for (const std::string& cell : SplitTabs(line)) items.push_back(cell);
        break;
    default: break;
    }
    return items;
}

// Whether a field type is in a zero-terminated list of type bytes (every
// type when there is no list).
bool TypeListed(const char* types, uint8_t type) {
    if (!types) return true;
    for (; *types; ++types)
        if (uint8_t(*types) == type) return true;
    return false;
}

std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (int16_t table = 1; table <= GetTableCount(); ++table) {
        if (IsTableInvisible(table)) continue;
        uint8_t name[256];
        GetTableName(table, name);
        names.push_back(PascalText(name));
    }
    return names;
}

// 225: the field names (or visible titles) of a table; with a type list
// only the fields of those types.
std::vector<std::string> FieldNames(const EngineCallbackBlock* block, int16_t table, const char* types) {
    std::vector<std::string> names;
    Handle definition = table >= 1 ? GetTableDefinition(table) : Handle(0);
    if (!definition) return names;
    for (const ListedName& field : ListedFields(block, table)) {
        if (field.number < 1 || field.number > FieldCountOf(definition)) continue;
        const uint8_t* d = FieldDescriptorOf(definition, field.number);
        if (d[kFieldType] == kFieldSubtableType) continue;
        if (!TypeListed(types, d[kFieldType])) continue;
        names.push_back(PascalText(field.title));
    }
    return names;
}

// --- Hierarchical lists of tables and fields ---

// The item's key is its reference (a table number, or table × 1000 +
// field), with its low 16 bits as its number.
void AppendItem(HierList* list, const uint8_t* text, int32_t key, HierItem* first, HierItem* last) {
    if (HierItem item = AppendHierListItem(list, text, int16_t(key), 0, 0, nullptr, 0, 0, 0, first, last))
        HierItemPtr(item)->reference = key;
}

// 235: the tables (all, or one) each with its fields as a child chain, in
// the request's numbering (under 911 the visible tables and their titled
// fields, titles for names); an item's key is the table's structure number,
// a field item's the table's times 1000 plus the field's.
HierList* BuildTableFieldList(const EngineCallbackBlock* block, bool withFields, const char* types,
                              const std::vector<uint8_t>* excluded = nullptr) {
    int16_t only = block->tableNumber;
    if (only >= 1) {
        ToStructureNumbers(block, &only, nullptr);
        // A table the visible numbering does not name lists nothing.
        if (only < 1) only = -1;
    }
    auto* list = new HierList{};
    InitHierList(list, 0, 255);
    if (only < 0) return list;
    for (const ListedName& table : ListedTables(block)) {
        if (only >= 1 && table.number != only) continue;
        AppendItem(list, table.title, table.number, &list->firstItem, &list->lastItem);
        if (!withFields) continue;
        HierItem tableItem = list->lastItem;
        HierItem children = 0, last = 0;
        Handle definition = GetTableDefinition(table.number);
        for (const ListedName& field : ListedFields(block, table.number)) {
            if (field.number < 1 || field.number > FieldCountOf(definition)) continue;
            const uint8_t* d = FieldDescriptorOf(definition, field.number);
            if (!TypeListed(types, d[kFieldType])) continue;
            if (excluded && std::find(excluded->begin(), excluded->end(), d[kFieldType]) != excluded->end()) continue;
            AppendItem(list, field.title, int32_t(table.number) * 1000 + field.number, &children, &last);
        }
        if (tableItem) HierItemPtr(tableItem)->firstChild = children;
    }
    return list;
}

int32_t VisibleRows(HierItem item) {
    int32_t rows = 0;
    for (; item; item = HierItemPtr(item)->next)
        rows += 1 + (HierItemPtr(item)->expanded ? VisibleRows(HierItemPtr(item)->firstChild) : 0);
    return rows;
}

// The item of a table and field (0: the table's own item), with its parent.
HierItem FindTableFieldItem(HierList* list, int16_t table, int16_t field, HierItem* parent) {
    *parent = 0;
    for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) {
        if (HierItemPtr(item)->reference != table) continue;
        if (field == 0) return item;
        for (HierItem sub = HierItemPtr(item)->firstChild; sub; sub = HierItemPtr(sub)->next)
            if (HierItemPtr(sub)->reference == int32_t(table) * 1000 + field) {
                *parent = item;
                return sub;
            }
    }
    return 0;
}

// The lists 235 built, each held by a variable of a dialog: freed by 236,
// or with their dialog when it is closed or disposed.
struct OwnedList {
    DialogContext* dialog;
    HierList* list;
};
std::vector<OwnedList> gOwnedLists;

void FreeOwnedList(HierList* list) {
    auto at = std::find_if(gOwnedLists.begin(), gOwnedLists.end(), [&](const OwnedList& o) { return o.list == list; });
    if (at == gOwnedLists.end()) return;
    DisposeHierList(list);
    delete list;
    gOwnedLists.erase(at);
}

void FreeListsOf(DialogContext* dialog) {
    std::vector<HierList*> lists;
    for (const OwnedList& o : gOwnedLists)
        if (o.dialog == dialog) lists.push_back(o.list);
    for (HierList* list : lists) FreeOwnedList(list);
}

// Closing or disposing a dialog: out of the registry, its lists freed.
void ForgetDialog(DialogContext* dialog) {
    UnregisterEngineDialog(dialog);
    FreeListsOf(dialog);
}

// The live list whose reference number the variable holds (none for a
// null context, another value or a list freed since).
HierList* ListOfVariable(DialogContext* dialog, const std::string& name) {
    return dialog ? HierListFromRef(GetDialogNumber(dialog, name.c_str())) : nullptr;
}

// Selects a line of the variable's list (none selected for a line the list
// does not show).
void SelectListLine(HierList* list, int32_t line) {
    if (!list) return;
    HierItem item = FindListItemAtPosition(list, line);
    list->selectedLine = 0;
    if (item) SelectHierListItem(list, item, false, -1);
}

void HierListSelector(int16_t selector, EngineCallbackBlock* block, DialogContext* dialog, const std::string& name) {
    HierList* list = ListOfVariable(dialog, name);
    switch (selector) {
    case 235: {
        if (!dialog) return;
        const char* types = static_cast<const char*>(block->long2.GetPointer());
        HierList* fresh = BuildTableFieldList(block, block->fieldNumber > 0, types);
        ExpandAllHierListItems(fresh, block->long3.Get() == 0);
        FreeOwnedList(list);
        gOwnedLists.push_back({dialog, fresh});
        SetDialogNumber(dialog, name.c_str(), HierListRef(fresh));
        break;
    }
    case 236:
        if (!list) return;
        FreeOwnedList(list);
        SetDialogNumber(dialog, name.c_str(), 0);
        break;
    case 238: {
        block->tableNumber = block->fieldNumber = 0;
        // Only a selected line the list shows counts.
        if (!list || !GetDialogListSelection(dialog, name.c_str(), nullptr, nullptr, nullptr)) return;
        HierItem selected = FindListItemAtPosition(list, list->selectedLine);
        if (!selected) return;
        const HierListItem* item = HierItemPtr(selected);
        if (item->reference >= 1) {
            int16_t table = int16_t(item->reference >= 1000 ? item->reference / 1000 : item->reference);
            int16_t field = int16_t(item->reference >= 1000 ? item->reference % 1000 : 0);
            ToRequestNumbers(block, &table, &field);
            block->tableNumber = table;
            block->fieldNumber = field;
        } else {
            block->tableNumber = -1;
            block->fieldNumber = item->number;
            block->handle.Set(item->objectRef);
        }
        break;
    }
    case 263: {
        if (block->tableNumber < 1) {
            block->result = 4001;
            return;
        }
        int16_t table = block->tableNumber, field = block->fieldNumber;
        ToStructureNumbers(block, &table, field ? &field : nullptr);
        HierItem parent = 0;
        HierItem item = list && table ? FindTableFieldItem(list, table, field, &parent) : 0;
        if (!item) {
            block->result = 4003;
            return;
        }
        if (parent) HierItemPtr(parent)->expanded = 1;
        SelectListLine(list, FindListItemPosition(list, item));
        break;
    }
    case 517: block->long2.Set(list ? list->selectedLine : 0); break;
    case 528: block->long2.Set(list ? VisibleRows(list->firstItem) : 0); break;
    case 529: SelectListLine(list, block->long2.Get()); break;
    default: break;
    }
}

// --- Variables ---

// The rectangle of the variable's active object, else of the object of
// that object name; empty when neither exists.
void ObjectRect(DialogContext* dialog, const char* name, Rect* rect) {
    *rect = Rect{};
    if (!dialog) return;
    GetDialogVariableObjectRect(dialog, name, rect);
    if (rect->left == rect->right || rect->top == rect->bottom) GetDialogObjectRect(dialog, name, rect);
}

// 244: the object's rectangle joins its window's update region, so the
// window's next update draws it again.
void InvalidateObjectRect(DialogContext* dialog, const char* name) {
    WindowPtr window = dialog ? GetDialogWindow(dialog) : nullptr;
    if (!window) return;
    Rect rect{};
    ObjectRect(dialog, name, &rect);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    SetCurrentPort(window);
    TbxInvalRect(&rect);
    SetCurrentPort(port);
}

void VariableSelector(int16_t selector, EngineCallbackBlock* block, DialogContext* dialog, const std::string& name) {
    const char* n = name.c_str();
    switch (selector) {
    case 205:
        if (auto* value = static_cast<TypedValue*>(block->handle.GetPointer())) GetDialogValue(dialog, n, value);
        break;
    case 206:
        if (auto* value = static_cast<TypedValue*>(block->handle.GetPointer())) SetDialogValue(dialog, n, value, true);
        break;
    case 207: block->longValue.Set(GetDialogNumber(dialog, n)); break;
    case 208: SetDialogNumber(dialog, n, block->longValue.Get()); break;
    case 209: GetDialogReal(dialog, n, &block->realValue); break;
    case 210: SetDialogReal(dialog, n, block->realValue); break;
    case 211: {
        uint8_t text[256] = {0};
        if (dialog) GetDialogText(dialog, n, text);
        PutText(block, text);
        break;
    }
    case 212: SetDialogText(dialog, n, block->text); break;
    case 309: block->handle.SetHandle(GetDialogTextAsHandle(dialog, n)); break;
    case 308: SetDialogTextFromHandle(dialog, n, block->handle.GetHandle()); break;
    case 231: GetDialogDate(dialog, n, block->dateValue); break;
    case 230: SetDialogDate(dialog, n, block->dateValue); break;
    case 339: block->longValue.Set(GetDialogTime(dialog, n)); break;
    case 338: SetDialogTime(dialog, n, block->longValue.Get()); break;
    case 213: SetDialogPicture(dialog, n, block->handle.GetHandle()); break;
    default: break;
    }
}

void ArraySelector(int16_t selector, EngineCallbackBlock* block, DialogContext* dialog, const std::string& name) {
    int32_t n = block->long2.Get();
    TypedValue array{};
    switch (selector) {
    case 228: NewArray(dialog, name, kStringArray); break;
    case 331: NewArray(dialog, name, kTextArray); break;
    case 239: NewArray(dialog, name, kLongArray); break;
    case 327: NewArray(dialog, name, kRealArray); break;
    case 245: NewArray(dialog, name, kPictureArray); break;
    case 229: SetTextElementOf(dialog, name, n, block->text, 0); break;
    case 332: SetTextElementOf(dialog, name, n, nullptr, block->handle.GetHandle()); break;
    case 240: SetNumberElement(dialog, name, n, block->long3.Get()); break;
    case 328: SetNumberElement(dialog, name, n, block->realValue); break;
    case 246: SetPictureElementOf(dialog, name, n, block->handle.GetHandle()); break;
    case 247: {
        const auto* ids = static_cast<const int16_t*>(block->handle.GetPointer());
        for (int32_t i = 0; ids && i < n; ++i) {
            Handle picture = TbxGetResource(MakeFourCharCode("PICT"), ids[i]);
            if (!picture) continue;
            Handle copy = picture;
            TbxHandToHand(&copy);
            SetPictureElementOf(dialog, name, -1, copy);
            TbxReleaseResource(picture);
        }
        break;
    }
    case 217:
        block->realValue = 0;
        if (FetchArray(dialog, name, &array) && IsNumberArray(array.type))
            block->realValue = GetNumberElementAsReal(&array, n);
        break;
    case 218: {
        uint8_t text[256] = {0};
        if (FetchArray(dialog, name, &array) && array.type == kTextArray) GetTextElementAsPString(&array, n, text, 79);
        else if (array.type == kStringArray) GetStringElement(&array, n, text, 79);
        PutText(block, text, 79);
        break;
    }
    case 333:
        if (FetchArray(dialog, name, &array) && array.type == kTextArray && block->handle.GetHandle())
            GetTextElementAsHandle(&array, n, block->handle.GetHandle());
        break;
    case 219:
        block->long3.Set(0);
        if (FetchArray(dialog, name, &array) && IsNumberArray(array.type))
            block->long3.Set(GetNumberElementAsLong(&array, n));
        break;
    case 242:
        block->long2.Set(FetchArray(dialog, name, &array) ? ArraySize(&array) : -1);
        break;
    case 243: ResizeArray(dialog, name, n, block->long3.Get()); break;
    case 398:
    case 399:
    case 516: {
        int32_t found = -1;
        if (FetchArray(dialog, name, &array)) {
            if (selector == 398 && IsNumberArray(array.type)) {
                found = FindLongInArray(&array, block->longValue.Get(), n);
            } else if (selector == 399 && IsNumberArray(array.type)) {
                found = FindRealInArray(&array, block->realValue, n);
            } else if (selector == 516 && IsTextArray(array.type)) {
                found = FindTextInArray(&array, block->text, n);
            }
        }
        block->long2.Set(found);
        break;
    }
    case 223:
        if (dialog) FillTextArray(dialog, name, ListItems(uint32_t(n), int16_t(block->long3.Get())));
        break;
    case 241: {
        Handle text = block->handle.GetHandle();
        if (!dialog || !text) return;
        std::string s(reinterpret_cast<const char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
        FillTextArray(dialog, name, SplitText(s, n));
        break;
    }
    case 224:
        if (UsesVisibleNumbering(block)) {
            std::vector<std::string> names;
            for (const ListedName& table : ListedTables(block)) names.push_back(PascalText(table.title));
            FillTextArray(dialog, name, names);
        } else {
            FillTextArray(dialog, name, TableNames());
        }
        break;
    case 225: {
        const char* types = static_cast<const char*>(block->long2.GetPointer());
        int16_t table = int16_t(block->tableNumber & 0xFF);
        ToStructureNumbers(block, &table, nullptr);
        FillTextArray(dialog, name, FieldNames(block, table, types));
        break;
    }
    default: break;
    }
}

// --- Objects ---

void ObjectSelector(int16_t selector, EngineCallbackBlock* block, DialogContext* dialog, const std::string& name) {
    if (!dialog) return;
    const char* n = name.c_str();
    uint8_t pascal[256];
    switch (selector) {
    case 204: SetDialogVariableEnabled(dialog, n, block->flagA); break;
    case 232: SetDialogVariableObjectsVisible(dialog, n, uint8_t(block->long2.Get() & 0xFF)); break;
    case 337: SetDialogNamedObjectsVisible(dialog, n, uint8_t(block->long2.Get() & 0xFF)); break;
    case 251: SetDialogObjectEnterable(dialog, n, block->flagA); break;
    case 252:
    case 253: {
        uint8_t kind = uint8_t(block->long2.Get() & 0xFF);
        uint8_t limit[12] = {kind};
        if (kind == 1 || kind == 11) std::memcpy(limit + 2, &block->realValue, 8);
        else if (kind == 4) std::memcpy(limit + 2, block->dateValue, 6);
        else if (kind != 5) return;
        SetDialogObjectEntryRange(dialog, n, limit, selector == 252);
        break;
    }
    case 329: SetDialogObjectEntryFilter(dialog, n, block->text); break;
    case 330: SetDialogObjectFormat(dialog, n, block->text); break;
    case 340: SetDialogStaticText(dialog, n, block->flagA, block->text); break;
    case 341: RefreshDialogObjectText(dialog, n); break;
    case 260: SetDialogObjectAttribute(dialog, n, uint8_t(block->long2.Get())); break;
    case 406: SetVariableObjectWords(dialog, n, int16_t(block->long2.Get()), int16_t(block->long3.Get())); break;
    case 416: GotoDialogObject(dialog, n); break;
    case 233: GotoDialogPage(dialog, int16_t(block->long2.Get())); break;
    case 234: block->long2.Set(GetDialogCurrentPage(dialog)); break;
    case 221: {
        // The procedure slot holds one of the engine's procedure numbers or
        // the address of a hosted-area procedure, which the variable gets
        // as the number it is registered under. 6642: the value in `handle`
        // also goes to the areas of the name.
        int32_t procedure = block->longValue.Get();
        const auto address = reinterpret_cast<intptr_t>(block->longValue.GetPointer());
        if (address >= kLowestHostedAreaProcAddress)
            procedure = RegisterHostedAreaProcedure(reinterpret_cast<HostedAreaProc>(address));
        SetDialogTabControl(dialog, n, procedure,
                            block->long2.Get() == kTabLabelsCode ? block->handle.GetPointer() : nullptr);
        break;
    }
    case 222:
        if (auto* out = static_cast<Rect*>(block->long2.GetPointer())) ObjectRect(dialog, n, out);
        break;
    case 244: InvalidateObjectRect(dialog, n); break;
    case 393: InvalidateDialogVariableObject(dialog, n, static_cast<const Rect*>(block->long2.GetPointer())); break;
    case 405:
        GetDialogFocusObjectName(dialog, pascal);
        PutText(block, pascal, 32);
        break;
    case 428: {
        uint8_t focus[256];
        GetDialogFocusObjectName(dialog, focus);
        GotoDialogObject(dialog, PascalText(focus).c_str());
        SetDialogTextSelection(dialog, block->long2.Get(), block->long3.Get());
        break;
    }
    case 515: {
        uint8_t focus[256];
        GetDialogFocusObjectName(dialog, focus);
        block->handle.SetHandle(focus[0] ? GetDialogTextAsHandle(dialog, PascalText(focus).c_str()) : 0);
        break;
    }
    case 237: {
        uint8_t first[256] = {0}, second[256] = {0};
        int32_t values[4] = {0, 0, 0, 0};
        GetDialogEventInfo(dialog, first, &values[0], &values[1], &values[2], second, &values[3]);
        PutZeroTerminated(block->alphaValue, sizeof block->alphaValue, first);
        PutText(block, second, 80);
        block->long2.Set(values[0]);
        block->long3.Set(values[1]);
        block->long4 = values[2];
        block->longValue.Set(values[3]);
        break;
    }
    default: break;
    }
}

// --- Context, form and run ---

// The two ending flags a run leaves: accepted (ended, not cancelled), then
// cancelled.
void EndingFlags(const DialogContext* dialog, uint8_t* accepted, uint8_t* cancelled) {
    *accepted = uint8_t(dialog->form.endOfEntry && !dialog->form.cancelled);
    *cancelled = dialog->form.cancelled;
}

// 397: the dialog's window takes the new size and its form lays itself out
// again; meanwhile the window's registry entry does not see the dialog.
void ResizeDialogWindow(DialogContext* dialog, int16_t width, int16_t height) {
    WindowPtr window = dialog ? GetDialogWindow(dialog) : nullptr;
    WindowRegistryEntry* entry = nullptr;
    if (!window || !FindWindowProcessEntry(window, &entry) || !entry) return;
    void* kept = entry->formContext;
    entry->formContext = nullptr;
    TbxSizeWindow(window, width, height, true);
    ToolboxEvent layout{};
    layout.kind = kFormLayout;
    DispatchDialogEvent(dialog, &layout);
    entry->formContext = kept;
}

// 407: the request dialog: the message at `long1`, the default text at
// `long2`, the entry's buffer at `long3` and the button titles at `long4`.
void RunRequest(EngineCallbackBlock* block) {
    const auto* message = static_cast<const uint8_t*>(block->long1.GetPointer());
    auto* entry = static_cast<uint8_t*>(block->long3.GetPointer());
    if (!message || !entry) {
        block->result = -1;
        return;
    }
    // The default text is proposed in the entry's buffer; the titles are the
    // accepting button's.
    const auto* proposed = static_cast<const uint8_t*>(block->long2.GetPointer());
    uint8_t answer[256] = {0};
    if (proposed) std::memcpy(answer, proposed, size_t(proposed[0]) + 1);
    static const uint8_t kNone[1] = {0};
    const auto* titles = static_cast<const uint8_t*>(block->long4.GetPointer());
    block->flagA = RunRequestDialog(message, answer, titles ? titles : kNone, kNone) ? 1 : 0;
    std::memcpy(entry, answer, size_t(answer[0]) + 1);
}


void ContextSelector(int16_t selector, EngineCallbackBlock* block, DialogContext* dialog) {
    DialogPluginValues* plugin = GetDialogPluginValues(dialog);
    switch (selector) {
    case 200: block->long1.SetPointer(NewDialogContext()); break;
    case 336:
        ForgetDialog(dialog);
        DisposeDialogContext(dialog);
        break;
    case 201: {
        std::string form = ZeroTerminated(block->text, sizeof block->text);
        uint8_t name[256] = {uint8_t(std::min<size_t>(form.size(), 255))};
        std::memcpy(name + 1, form.data(), name[0]);
        if (name[0] == 0 || !TbxGetNamedResource(MakeFourCharCode("FOQZ"), name)) {
            block->long1.Set(0);
            return;
        }
        // The caller's rectangle (top, left, bottom, right; none or an
        // empty one lets the engine place the window, restoring the saved
        // place for every kind but the modal one), window type, kind, title
        // and window option; the show-it-yourself byte only from a caller
        // that marks its block with the open code.
        Rect place{}, *rect = nullptr;
        if (const void* given = block->long2.GetPointer()) {
            int16_t sides[4];
            std::memcpy(sides, given, sizeof sides);
            place = Rect{sides[0], sides[1], sides[2], sides[3]};
            rect = &place;
        }
        uint8_t title[256] = {0};
        std::memcpy(title, block->alphaValue, std::min<size_t>(size_t(block->alphaValue[0]) + 1, 81));
        title[0] = std::min<uint8_t>(title[0], 80);
        const uint8_t noShow = block->longValue.Get() == kDialogOpenMark ? block->flagB : 0;
        DialogContext* opened = OpenDialogFormAnyFile(form.c_str(), title, rect, block->shortValue,
                                                      int16_t(block->long3.Get()), block->flagA, dialog, noShow);
        if (!opened && dialog) DisposeDialogContext(dialog);
        block->long1.SetPointer(opened);
        break;
    }
    case 202:
        ForgetDialog(dialog);
        CloseDialogForm(dialog);
        break;
    case 203: {
        if (!dialog) return;
        uint8_t ending[256] = {0}, second = 0;
        if (block->long2.Get() != 0)
            RunDialogModalWithParam(dialog, ending, &second,
                                    reinterpret_cast<DialogEventCallback>(block->long2.GetPointer()));
        else
            RunDialogModal(dialog, ending, &second);
        PutZeroTerminated(block->alphaValue, sizeof block->alphaValue, ending);
        EndingFlags(dialog, &block->flagA, &block->flagB);
        break;
    }
    case 215: {
        if (!dialog) return;
        Ptr saved = TbxNewPtrClear(20);
        if (!saved) {
            block->result = -108;
            return;
        }
        int16_t file = TbxCurResFile();
        std::memcpy(saved + 6, &file, 2);
        block->long2.SetPointer(saved);
        break;
    }
    case 216:
        if (Ptr saved = static_cast<Ptr>(block->long2.GetPointer())) {
            int16_t file;
            std::memcpy(&file, saved + 6, 2);
            TbxUseResFile(file);
            TbxDisposePtr(saved);
        }
        break;
    case 226: BeginDialogUpdate(dialog); break;
    case 227: EndDialogUpdate(dialog); break;
    case 358:
        RegisterEngineDialog(dialog, reinterpret_cast<EngineDialogHandler>(block->long2.GetPointer()));
        if (WindowPtr window = dialog ? GetDialogWindow(dialog) : nullptr)
            AttachWindowCallbacksWithData(window, block->long3.Get(), block->long4);
        break;
    case 359:
        if (!dialog) return;
        SaveDialogWindowGeometry(dialog);
        ForgetDialog(dialog);
        CloseDialogForm(dialog);
        break;
    case 381: {
        // The event record at `long2`, the object-event routine at `long3`.
        if (!dialog) return;
        uint8_t ended = 0;
        block->flagB = HandleDialogEventEx(dialog, static_cast<ToolboxEvent*>(block->long2.GetPointer()),
                                           reinterpret_cast<DialogEventCallback>(block->long3.GetPointer()), &ended);
        break;
    }
    case 385: {
        // The event record at `long3`, the object-event routine at `long2`.
        if (!dialog) return;
        uint8_t ending[32] = {0}, ended = 0;
        const uint8_t taken =
            HandleDialogEventWithParam(dialog, static_cast<ToolboxEvent*>(block->long3.GetPointer()), ending, &ended,
                                       reinterpret_cast<DialogEventCallback>(block->long2.GetPointer()));
        block->longValue.Set(taken);
        block->shortValue = ended;
        const uint8_t length = std::min<uint8_t>(ending[0], 31);
        block->alphaValue[0] = length;
        std::memcpy(block->alphaValue + 1, ending + 1, length);
        EndingFlags(dialog, &block->flagB, &block->flagA);
        break;
    }
    case 397: ResizeDialogWindow(dialog, int16_t(block->long2.Get()), int16_t(block->long3.Get())); break;
    case 360:
        block->long2.Set(RouteEventToEngineDialog(static_cast<ToolboxEvent*>(block->long1.GetPointer())));
        break;
    case 396:
        for (int i = 0; i < 4; ++i) {
            int32_t v = plugin ? plugin->values[i] : 0;
            EngineSlot* slots[] = {&block->long1, &block->long2, &block->long3};
            if (i < 3) slots[i]->Set(v);
            else block->long4 = v;
        }
        break;
    case 394:
    case 395:
        if (plugin) plugin->options[selector - 394] = uint8_t(block->long2.Get());
        break;
    case 258:
        if (plugin) plugin->word = block->long2.Get();
        break;
    case 259: block->long2.Set(plugin ? plugin->word : 0); break;
    case 409: SetDialogTimeout(dialog, block->long2.Get(), uint32_t(block->long3.Get())); break;
    case 261: block->long1.SetPointer(GetWindowFormContext(block->long2.GetPointer())); break;
    case 262:
        if (const void* p = block->long1.GetPointer()) {
            int32_t v;
            std::memcpy(&v, p, 4);
            block->long2.Set(v);
            // The word at a dialog's address is its window: `long2` keeps the
            // low word for callers that read it as a number, and `handle`
            // carries the window's whole address.
            if (dialog && IsLiveDialogContext(dialog)) block->handle.SetPointer(GetDialogWindow(dialog));
        }
        break;
    case 214: {
        std::string name = NameOf(block);
        block->flagA = NameEquals(block->text, name.c_str()) ? 1 : 0;
        break;
    }
    case 410:
        if (auto* value = static_cast<TypedValue*>(block->long1.GetPointer())) DisposeValue(value);
        break;
    case 248: block->long1.Set(EditFormulaText(block->tableNumber, 3, block->handle.GetHandle()) ? 1 : 0); break;
    default: block->result = -1; break;
    }
}

} // namespace

void HandleEngineDialogSelector(int16_t selector, EngineCallbackBlock* block) {
    DialogContext* dialog = ContextOf(block);
    std::string name = NameOf(block);
    // A handle the dialog takes over, or writes into, must be a live one.
    if (selector == 213 || selector == 246 || selector == 308 || selector == 332 || selector == 333 ||
        selector == 241 || selector == 248) {
        Handle h = block->handle.GetHandle();
        if (h && !TbxIsValidHandle(h)) {
            block->result = -109;
            return;
        }
    }
    switch (selector) {
    case 407: RunRequest(block); break;
    case 205: case 206: case 207: case 208: case 209: case 210: case 211: case 212: case 213:
    case 230: case 231: case 308: case 309: case 338: case 339:
        VariableSelector(selector, block, dialog, name);
        break;
    case 217: case 218: case 219: case 223: case 224: case 225: case 228: case 229: case 239:
    case 240: case 241: case 242: case 243: case 245: case 246: case 247: case 327: case 328:
    case 331: case 332: case 333: case 398: case 399: case 516:
        ArraySelector(selector, block, dialog, name);
        break;
    case 235: case 236: case 238: case 263: case 517: case 528: case 529:
        HierListSelector(selector, block, dialog, name);
        break;
    case 204: case 221: case 222: case 232: case 233: case 234: case 237: case 244: case 251:
    case 252: case 253: case 260: case 329: case 330: case 337: case 340: case 341: case 393:
    case 405: case 406: case 416: case 428: case 515:
        ObjectSelector(selector, block, dialog, name);
        break;
    default: ContextSelector(selector, block, dialog); break;
    }
}

HierList* FillPluginTableList(int16_t table, bool visibleNumbering, const std::vector<uint8_t>& excludedTypes) {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    block.tableNumber = table;
    block.long4 = visibleNumbering ? 911 : 0;
    HierList* list = BuildTableFieldList(&block, true, nullptr, &excludedTypes);
    ExpandAllHierListItems(list, true);
    return list;
}
