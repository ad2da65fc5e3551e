// The hierarchical list commands: lists the language makes, fills, reads,
// changes, copies, stores as choice lists and disposes of. The list, its
// items and its visible lines are the engine's outline list (HierLists.h);
// a list is named by its registry reference, refused (error 68) once it is
// no longer live.
#include "engine/commands/ListCommands.h"

#include "engine/commands/CommandTable.h"
#include "engine/commands/ParameterItems.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"

#include <set>
#include <vector>

namespace {

constexpr int16_t kNotAListError = 68;
constexpr int16_t kLoadChoiceListMessage = 62;
constexpr int16_t kSaveChoiceListMessage = 77;
constexpr int16_t kTextLimit = 255;
constexpr uint8_t kChoiceListNameLimit = 80;
constexpr uint8_t kChoiceListNameBytes = 30;
// The operator a collapsing 391 is written with ("<").
constexpr uint8_t kCollapseOperator = 4;

int32_t LongValueParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    return v ? interp::ValueToLong(v) : 0;
}

// The live list parameter n names; null, after error 68, when it names none.
HierList* ListParameter(CommandCall* call, int16_t n = 1) {
    HierList* list = HierListFromRef(LongValueParameter(call, n));
    if (!list) RaiseCommandError(kNotAListError, call);
    return list;
}

// Whether the list reaches target through the sublists of its items (at any
// depth), so that attaching target's ... would close a loop.
bool Reaches(HierList* list, HierList* target, std::set<HierList*>* seen);
bool ChainReaches(HierItem chain, HierList* target, std::set<HierList*>* seen) {
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        HierListItem* p = HierItemPtr(item);
        if (HierList* sub = p->sublist) {
            if (sub == target) return true;
            if (IsLiveHierList(sub) && Reaches(sub, target, seen)) return true;
        } else if (ChainReaches(p->firstChild, target, seen)) {
            return true;
        }
    }
    return false;
}
bool Reaches(HierList* list, HierList* target, std::set<HierList*>* seen) {
    if (!seen->insert(list).second) return false;
    return ChainReaches(list->firstItem, target, seen);
}

// The list a sublist number names when it may hang under an item of list:
// a live list the language made, that is not the list itself and does not
// hold the list among its own sublists (a loop would never end a walk).
HierList* AttachableSublist(HierList* list, int32_t reference) {
    HierList* sub = HierListFromRef(reference);
    if (!sub || !sub->languageList || sub == list) return nullptr;
    std::set<HierList*> seen;
    return Reaches(sub, list, &seen) ? nullptr : sub;
}

// The item's children go: a chain the list owns is freed, a list of its
// own stays live.
void DropSublist(HierList* list, HierItem item) {
    HierListItem* p = HierItemPtr(item);
    HierItem children = p->firstChild;
    const bool owned = !p->sublist;
    p->sublist = nullptr;
    p->firstChild = 0;
    p->expanded = 0;
    if (owned && children) DisposeHierListItems(list, children);
}

void AttachSublist(HierList* list, HierItem item, HierList* sub, bool expanded) {
    DropSublist(list, item);
    HierListItem* p = HierItemPtr(item);
    p->sublist = sub;
    p->firstChild = sub->firstItem;
    p->expanded = expanded ? 1 : 0;
}

// The optional sublist pair at parameters n and n + 1.
void TakeSublistPair(CommandCall* call, int16_t n, HierList* list, HierItem item) {
    if (call->parameterCount < n + 1) return;
    if (HierList* sub = AttachableSublist(list, LongValueParameter(call, n)))
        AttachSublist(list, item, sub, GetBooleanParameter(call, int16_t(n + 1)) != 0);
}

// A new item as the language makes it: enterable, style 0.
HierItem NewItem(HierList* list, const uint8_t* text, int32_t reference) {
    HierItem item = NewHierListItem(list, text, 0, 0, 0, nullptr, 1, 1, 0);
    if (!item) return 0;
    HierListItem* p = HierItemPtr(item);
    p->reference = reference;
    p->enterable = 1;
    return item;
}

// The item parameter n names: the selected one for the star, else the one
// with that reference.
HierItem FindItemParameter(CommandCall* call, int16_t n, HierList* list) {
    RefreshHierListLines(list);
    if (IsStarParameter(call, n)) return GetSelectedHierListItem(list);
    return FindHierListItemByRef(list, LongValueParameter(call, n));
}

void ResetListLast(HierList* list) {
    HierItem last = 0;
    for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) last = item;
    list->lastItem = last;
}

// The parent of an item of the list's tree (0 at the top or when absent).
HierItem ParentOf(HierList* list, HierItem item) {
    HierItem previous = 0, parent = 0;
    if (!FindHierListItemRecursive(list->firstItem, item, &previous, &parent)) return 0;
    return parent;
}

// The name of a choice list: at most 80 characters read, cut to 30 bytes
// (never inside a double-byte character).
void ChoiceListNameParameter(CommandCall* call, int16_t n, uint8_t* name) {
    GetStringParameter(call, n, name);
    if (name[0] > kChoiceListNameLimit) name[0] = kChoiceListNameLimit;
    TruncatePString(name, kChoiceListNameBytes);
}

// A list record on the stack, for the choice lists 287 and 288 read and
// write by name; its items go when it does.
struct ScratchList {
    HierList list;
    ScratchList() { InitHierList(&list, 0, kTextLimit); }
    ~ScratchList() { DisposeHierList(&list); }
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;
};

bool IsNumberValue(const TypedValue* v) {
    return v && (v->type == kRealValue || v->type == kLongValue || v->type == kEightByteValue);
}

} // namespace

HierList* NewLanguageList() {
    auto* list = reinterpret_cast<HierList*>(TbxNewPtrClear(int32_t(sizeof(HierList))));
    if (!list) return nullptr;
    InitHierList(list, 0, kTextLimit);
    list->keepSublistLists = 1;
    list->inEngineDialog = 0;
    list->languageList = 1;
    return list;
}

void DisposeLanguageList(HierList* list, bool freeSublists) {
    if (!IsLiveHierList(list)) return;
    const bool ownBlock = list->languageList != 0;
    if (freeSublists) list->keepSublistLists = 0;
    DisposeHierList(list);
    // A list another part of the engine keeps (a form's, a dialog's) is only
    // taken out of the registry: its record stays with its owner.
    if (ownBlock) TbxDisposePtr(reinterpret_cast<Ptr>(list));
}

void DisposeLanguageLists() {
    // Each pass frees the newest language list: its sublists may go with it,
    // so the registry is walked again from the start.
    for (;;) {
        HierList* found = nullptr;
        for (HierList* each = LiveHierLists; each && !found; each = each->olderList)
            if (each->languageList) found = each;
        if (!found) return;
        DisposeLanguageList(found, false);
    }
}

void NewList(CommandCall* call) { SetLongResult(call, HierListRef(NewLanguageList())); }

void AppendToList(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    uint8_t text[256];
    GetStringParameter(call, 2, text);
    HierItem item = NewItem(list, text, LongValueParameter(call, 3));
    if (!item) return;
    if (list->lastItem) HierItemPtr(list->lastItem)->next = item;
    else list->firstItem = item;
    list->lastItem = item;
    TakeSublistPair(call, 4, list, item);
    MarkHierListChanged(list);
}

void DisposeList(CommandCall* call) {
    if (HierList* list = ListParameter(call)) DisposeLanguageList(list, call->parameterCount >= 2);
}

void GetListItem(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    RefreshHierListLines(list);
    const int32_t position = LongValueParameter(call, 2);
    if (position < 1 || position > list->lineCount) return;
    HierItem item = GetHierListLineItem(list, int16_t(position));
    if (!item) return;
    SetLongVariableParameter(call, 3, HierItemPtr(item)->reference);
    if (call->parameterCount >= 4) {
        uint8_t text[256];
        std::memcpy(text, HierItemPtr(item)->text, size_t(HierItemPtr(item)->text[0]) + 1);
        SetStringVariableParameter(call, 4, text);
    }
    if (call->parameterCount >= 5) {
        HierListItem* p = HierItemPtr(item);
        if (p->firstChild && !(p->sublist && IsLiveHierList(p->sublist))) {
            // Children loaded from a choice list or copied have no record of
            // their own: one is made for them now, and kept.
            if (HierList* sub = NewLanguageList()) {
                p = HierItemPtr(item);
                sub->firstItem = p->firstChild;
                ResetListLast(sub);
                p->sublist = sub;
                MarkHierListChanged(list);
            }
        }
        p = HierItemPtr(item);
        SetLongVariableParameter(call, 5, p->sublist && IsLiveHierList(p->sublist) ? HierListRef(p->sublist) : 0);
    }
    if (call->parameterCount >= 6) SetBooleanVariableParameter(call, 6, HierItemPtr(item)->expanded);
}

void GetSelectedListLine(CommandCall* call) {
    HierList* list = ListParameter(call);
    SetLongResult(call, list ? list->selectedLine : 0);
}

void CountListLines(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (list) RefreshHierListLines(list);
    SetLongResult(call, list ? list->lineCount : 0);
}

void SelectListLine(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    RefreshHierListLines(list);
    list->selectedLine = int16_t(LongValueParameter(call, 2));
}

void RedrawListVariable(CommandCall* call) {
    int32_t reference = 0;
    if (!GetLongFromVariableParameter(call, 1, &reference)) return;
    HierList* list = HierListFromRef(reference);
    if (!list) return;
    RebuildHierListLines(list);
    MarkHierListChanged(list);
    // Assigned again, so whatever shows the variable draws it anew.
    SetLongVariableParameter(call, 1, reference);
}

void DeleteListItem(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    if (HierItem item = FindItemParameter(call, 2, list)) {
        HierItem parent = ParentOf(list, item);
        DeleteHierListItem(list, item, call->parameterCount >= 3);
        // A sublist of its own ending with the item learns its new last item.
        if (parent) {
            HierList* sub = HierItemPtr(parent)->sublist;
            if (sub && IsLiveHierList(sub)) ResetListLast(sub);
        }
    }
    MarkHierListChanged(list);
}

void InsertListItem(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    if (HierItem found = FindItemParameter(call, 2, list)) {
        uint8_t text[256];
        GetStringParameter(call, 3, text);
        if (HierItem item = NewItem(list, text, LongValueParameter(call, 4))) {
            TakeSublistPair(call, 5, list, item);
            InsertHierListItemBefore(list, found, item);
        }
    }
    MarkHierListChanged(list);
}

void CopyList(CommandCall* call) {
    HierList* source = ListParameter(call);
    if (!source) {
        SetLongResult(call, 0);
        return;
    }
    HierList* copy = NewLanguageList();
    if (copy) {
        copy->maxTextLength = source->maxTextLength;
        CopyHierListItems(source, copy);
    }
    SetLongResult(call, HierListRef(copy));
}

void IsList(CommandCall* call) { SetBooleanResult(call, IsLiveHierList(LongValueParameter(call, 1))); }

void LoadListFromChoiceList(CommandCall* call) {
    uint8_t name[256];
    ChoiceListNameParameter(call, 1, name);
    HierList* list = NewLanguageList();
    if (!list) {
        SetLongResult(call, 0);
        return;
    }
    const int16_t number = FindChoiceListByName(name);
    if (number == 0 || number == -1) {
        DisposeLanguageList(list, false);
        SetLongResult(call, 0);
        return;
    }
    const OSErr err = LoadChoiceList(number, list, true);
    SetLongResult(call, HierListRef(list));
    if (err != noErr) ReportError(kLoadChoiceListMessage, err);
}

namespace {
// Stores the list as the choice list of the name, made when missing.
OSErr SaveAsChoiceList(HierList* list, const uint8_t* name) {
    int16_t number = FindChoiceListByName(name);
    if (number == 0 || number == -1) {
        number = 0;
        Handle empty = TbxNewHandle(0);
        if (!empty) return memFullErr;
        int16_t position = 0;
        if (OSErr err = AddChoiceList(empty, name, &number, &position); err != noErr) {
            TbxDisposeHandle(empty);
            return err;
        }
    }
    return SaveChoiceList(number, list);
}
} // namespace

void SaveListAsChoiceList(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    uint8_t name[256];
    ChoiceListNameParameter(call, 2, name);
    if (OSErr err = SaveAsChoiceList(list, name); err != noErr) ReportError(kSaveChoiceListMessage, err);
}

void SetListItem(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    HierItem item = FindHierListItemByRef(list, LongValueParameter(call, 2));
    if (!item) return;
    uint8_t text[256];
    GetStringParameter(call, 3, text);
    SetHierListItemText(list, item, text);
    HierItemPtr(item)->reference = LongValueParameter(call, 4);
    if (call->parameterCount >= 6) {
        const int32_t sublist = LongValueParameter(call, 5);
        if (sublist == 0) {
            DropSublist(list, item);
        } else if (sublist != -1) {
            if (HierList* sub = AttachableSublist(list, sublist))
                AttachSublist(list, item, sub, GetBooleanParameter(call, 6) != 0);
        }
    }
    MarkHierListChanged(list);
}

void SetListItemProperties(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    HierItem item = FindHierListItemByRef(list, LongValueParameter(call, 2));
    if (!item) return;
    const uint8_t enterable = GetBooleanParameter(call, 3);
    const uint8_t style = uint8_t(LongValueParameter(call, 4));
    const int32_t icon = LongValueParameter(call, 5);
    HierListItem* p = HierItemPtr(item);
    p->enterable = enterable ? 1 : 0;
    p->style = style;
    p->picture = icon;
    MarkHierListChanged(list);
}

void SetListProperties(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    switch (const int32_t appearance = LongValueParameter(call, 2)) {
    case 0: break;
    case 1:
        list->triangleAppearance = 1;
        list->appearanceThree = 0;
        list->appearanceSet = 1;
        break;
    case 2:
        list->triangleAppearance = list->appearanceThree = 0;
        list->appearanceSet = 1;
        break;
    case 3:
        list->triangleAppearance = list->appearanceThree = 1;
        list->appearanceSet = 1;
        break;
    default:
        (void)appearance;
        list->appearanceSet = 1;
        break;
    }
    if (call->parameterCount < 3) {
        // The default node icon of the style: 0 draws the style's own
        // triangle (140 with style A, else 138).
        list->triangleIconId = 0;
    } else if (const int32_t icon = LongValueParameter(call, 3); icon != 0) {
        list->triangleIconId = uint32_t(icon);
    }
    if (call->parameterCount >= 4) list->minLineHeight = int16_t(LongValueParameter(call, 4));
    if (call->parameterCount >= 5) list->doubleClickToggles = LongValueParameter(call, 5) == 0 ? 1 : 0;
    MarkHierListChanged(list);
}

void ExpandAllListItems(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    const uint8_t* second = call->parameterCount >= 2 ? static_cast<const uint8_t*>(items::Item(call, 2)) : nullptr;
    const bool collapse = second && second[2] == kCollapseOperator;
    ExpandAllHierListItems(list, !collapse);
}

void FindListItemPosition(CommandCall* call) {
    SetLongResult(call, 0);
    HierList* list = ListParameter(call);
    if (!list) return;
    RefreshHierListLines(list);
    HierItem item = FindHierListItemByRef(list, LongValueParameter(call, 2));
    if (!item) return;
    int16_t line = FindHierListLineOfItem(list, item);
    if (line == 0) {
        // Hidden under a collapsed parent: selecting it opens its parents,
        // which stay open; the selection goes back to where it was.
        HierItem selected = GetSelectedHierListItem(list);
        SelectHierListItem(list, item, false, -1);
        line = list->selectedLine;
        if (selected) SelectHierListItem(list, selected, false, -1);
        else list->selectedLine = 0;
    }
    SetLongResult(call, line);
}

void SelectListItemByReference(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    RefreshHierListLines(list);
    if (HierItem item = FindHierListItemByRef(list, LongValueParameter(call, 2))) SelectHierListItem(list, item, true, -1);
}

void GetListItemProperties(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    HierItem item = FindHierListItemByRef(list, LongValueParameter(call, 2));
    if (!item) return;
    const HierListItem p = *HierItemPtr(item);
    SetBooleanVariableParameter(call, 3, p.enterable);
    if (call->parameterCount >= 4) SetLongVariableParameter(call, 4, p.style);
    if (call->parameterCount >= 5) SetLongVariableParameter(call, 5, p.picture);
}

void GetListProperties(CommandCall* call) {
    HierList* list = ListParameter(call);
    if (!list) return;
    SetLongVariableParameter(call, 2, list->appearanceThree ? 3 : list->triangleAppearance ? 1 : 2);
    if (call->parameterCount >= 3) SetLongVariableParameter(call, 3, int32_t(list->triangleIconId));
    if (call->parameterCount >= 4) SetLongVariableParameter(call, 4, list->minLineHeight);
    if (call->parameterCount >= 5) SetBooleanVariableParameter(call, 5, list->doubleClickToggles ? 0 : 1);
}

void GetListItemParent(CommandCall* call) {
    SetLongResult(call, 0);
    HierList* list = ListParameter(call);
    if (!list) return;
    RefreshHierListLines(list);
    HierItem item = FindHierListItemByRef(list, LongValueParameter(call, 2));
    HierItem parent = item ? ParentOf(list, item) : 0;
    SetLongResult(call, parent ? HierItemPtr(parent)->reference : 0);
}

void ArrayToList(CommandCall* call) {
    SetProcessOk(0);
    OkVariableAtEnd okAtEnd;
    // The texts, element 1 to n.
    std::vector<std::vector<uint8_t>> texts;
    const int32_t count = GetArrayParameterSize(call, 1);
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t text[256];
        GetTextArrayElement(i, text);
        texts.emplace_back(text, text + text[0] + 1);
    }
    std::vector<int32_t> references;
    const bool referenced = call->parameterCount >= 3 && GetNumberArrayParameter(call, 3, &references);
    TypedValue* target = ValueParameter(call, 2);
    HierList* list = nullptr;
    ScratchList scratch;
    uint8_t name[256] = {0};
    const bool named = !IsNumberValue(target);
    if (!named) {
        list = HierListFromRef(interp::ValueToLong(target));
        if (!list) return;
    } else {
        ChoiceListNameParameter(call, 2, name);
        list = &scratch.list;
        const int16_t number = FindChoiceListByName(name);
        if (number != 0 && number != -1 && LoadChoiceList(number, list, true) != noErr) {
            DisposeHierList(list);
            InitHierList(list, 0, kTextLimit);
        }
    }
    ClearHierList(list);
    for (int32_t i = 1; i <= int32_t(texts.size()); ++i) {
        const int32_t reference = referenced ? (i <= int32_t(references.size()) ? references[size_t(i - 1)] : 0) : i;
        HierItem item = NewItem(list, texts[size_t(i - 1)].data(), reference);
        if (!item) break;
        if (list->lastItem) HierItemPtr(list->lastItem)->next = item;
        else list->firstItem = item;
        list->lastItem = item;
    }
    MarkHierListChanged(list);
    SetProcessOk(1);
    if (named) {
        if (OSErr err = SaveAsChoiceList(list, name); err != noErr) {
            ReportError(kSaveChoiceListMessage, err);
            SetProcessOk(0);
        }
    }
}

void ListToArray(CommandCall* call) {
    TypedValue* source = ValueParameter(call, 1);
    HierList* list = nullptr;
    ScratchList scratch;
    OSErr loadError = noErr;
    if (IsNumberValue(source)) {
        list = HierListFromRef(interp::ValueToLong(source));
    } else {
        uint8_t name[256];
        ChoiceListNameParameter(call, 1, name);
        list = &scratch.list;
        const int16_t number = FindChoiceListByName(name);
        if (number != 0 && number != -1) loadError = LoadChoiceList(number, list, false);
    }
    std::vector<HierItem> top;
    for (HierItem item = list ? list->firstItem : 0; item; item = HierItemPtr(item)->next) top.push_back(item);
    ResizeTextArrayParameter(call, 2, int32_t(top.size()));
    if (LastError != 0) return;
    for (size_t i = 0; i < top.size(); ++i) SetTextArrayElement(int32_t(i + 1), HierItemPtr(top[i])->text);
    StoreTextArrayParameter(call, 2);
    if (call->parameterCount >= 3 && LastError == 0) {
        TypedValue numbers{};
        if (!ResizeNumberArrayParameter(call, 3, int32_t(top.size()), &numbers)) {
            for (size_t i = 0; i < top.size(); ++i)
                SetNumberArrayElement(&numbers, int32_t(i + 1), HierItemPtr(top[i])->reference);
            StoreNumberArrayParameter(call, 3, &numbers);
        }
    }
    if (loadError != noErr) ReportError(kLoadChoiceListMessage, loadError);
}
