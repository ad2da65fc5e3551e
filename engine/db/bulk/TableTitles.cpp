/*
 * Keeps custom titles for tables and their fields and builds the hierarchical field lists that
 * show them. The shared state is gTitles: a handle holding one 4-byte handle per titled
 * definition, with a count and a lock owner. Entries are found by their definition's handle, and
 * the title getters fall back on the structure's names. The list builder recurses into subtables
 * and related tables, and the selection dialog shows its result. Nothing here takes the lock by
 * itself: a process changing the registry brackets its work with LockTitleRegistry and
 * UnlockTitleRegistry.
 */
#include "engine/db/TableTitles.h"

#include "engine/db/IndexJobs.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

TitleRegistry gTitles;

namespace {

Handle EntryAt(int16_t index) {
    Handle entry;
    std::memcpy(&entry, TbxDeref(gTitles.entries) + 4 * index, 4);
    return entry;
}

void PutEntryAt(int16_t index, Handle entry) { std::memcpy(TbxDeref(gTitles.entries) + 4 * index, &entry, 4); }

Handle DefinitionOfEntry(Handle entry) {
    Handle definition;
    std::memcpy(&definition, TbxDeref(entry) + kTitleEntryDefinition, 4);
    return definition;
}

int16_t Word(const uint8_t* at) {
    int16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

void PutWord(uint8_t* at, int16_t value) { std::memcpy(at, &value, 2); }

int16_t FieldTitleCount(Handle entry) { return Word(TbxDeref(entry) + kTitleEntryFieldCount); }

const uint8_t* FieldTitleItem(Handle entry, int16_t i) { return TbxDeref(entry) + kTitleEntryItems + kTitleItemSize * i; }

void CopyTitle(const uint8_t* title, uint8_t* out) {
    uint8_t n = std::min(title[0], kTitleMaxLength);
    out[0] = n;
    std::memcpy(out + 1, title + 1, n);
}

// A subtable's definition carries no table number of its own.
bool IsTableDefinition(Handle definition) {
    // Comparing handles settles it: a subtable whose number word happens to match a real table
    // still answers false.
    int16_t table = TableNumberOf(definition);
    return table > 0 && GetTableDefinition(table) == definition;
}

void ShrinkRegistry() { TbxSetHandleSize(gTitles.entries, 4 * gTitles.count); }

constexpr int16_t kVisitedTablesSize = 128;

} // namespace

void FreeTitleRegistry() {
    if (gTitles.entries) {
        for (int16_t i = 0; i < gTitles.count; ++i) TbxDisposeHandle(EntryAt(i));
        TbxDisposeHandle(gTitles.entries);
    }
    gTitles = TitleRegistry{};
}

// The pointer handle is made with the first entry, so that an engine that
// never sets titles holds nothing; a second start (the tests start the
// engine many times) drops what the first left.
void InitTitleRegistry() { FreeTitleRegistry(); }

// Searches by handle identity; -1 stands for a null definition, an empty registry and no match
// alike.
int16_t FindCustomTitlesIndex(Handle tableDefinition) {
    if (!tableDefinition || !gTitles.entries) return -1;
    for (int16_t i = 0; i < gTitles.count; ++i) {
        Handle entry = EntryAt(i);
        if (entry && DefinitionOfEntry(entry) == tableDefinition) return i;
    }
    return -1;
}

Handle FindCustomTitles(Handle tableDefinition) {
    int16_t i = FindCustomTitlesIndex(tableDefinition);
    return i < 0 ? 0 : EntryAt(i);
}

Handle CustomTitlesAt(int16_t index) {
    return gTitles.entries && index >= 0 && index < gTitles.count ? EntryAt(index) : 0;
}

Handle GetOrCreateCustomTitles(Handle tableDefinition) {
    if (Handle found = FindCustomTitles(tableDefinition)) return found;
    if (!gTitles.entries && !(gTitles.entries = TbxNewHandleClear(0))) return 0;
    Handle entry = TbxNewHandleClear(kTitleEntryMinimumSize);
    if (!entry) return 0;
    std::memcpy(TbxDeref(entry) + kTitleEntryDefinition, &tableDefinition, 4);
    // -1 means no field titles were set, so the structure's names apply; 0 would mean a list that
    // shows no field.
    PutWord(TbxDeref(entry) + kTitleEntryFieldCount, -1);
    // The block grows before the count does, so a failed resize leaves the count matching the
    // slots in use.
    TbxSetHandleSize(gTitles.entries, 4 * (gTitles.count + 1));
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(entry);
        return 0;
    }
    PutEntryAt(gTitles.count++, entry);
    return entry;
}

// Sweeps the entries MarkCustomTitlesKept has not marked, in place and in order. With A marked, B
// unmarked and C marked, A stays at 0, B is disposed, C moves from 2 to 1, and the block shrinks
// to 8 bytes. A new entry starts unmarked.
void CompactTitleRegistry() {
    if (!gTitles.entries) return;
    int16_t kept = 0;
    for (int16_t i = 0; i < gTitles.count; ++i) {
        Handle entry = EntryAt(i);
        if (!entry) continue;
        if (!TbxDeref(entry)[kTitleEntryKept]) {
            TbxDisposeHandle(entry);
            continue;
        }
        TbxDeref(entry)[kTitleEntryKept] = 0;
        PutEntryAt(kept++, entry);
    }
    gTitles.count = kept;
    ShrinkRegistry();
}

void DeleteCustomTitles(Handle tableDefinition) {
    int16_t i = FindCustomTitlesIndex(tableDefinition);
    if (i < 0) return;
    TbxDisposeHandle(EntryAt(i));
    for (int16_t j = i; j + 1 < gTitles.count; ++j) PutEntryAt(j, EntryAt(int16_t(j + 1)));
    --gTitles.count;
    ShrinkRegistry();
}

Handle CustomTitlesDefinition(Handle entry) { return entry ? DefinitionOfEntry(entry) : 0; }

void CustomTableTitle(Handle entry, uint8_t* title) {
    title[0] = 0;
    if (entry) CopyTitle(TbxDeref(entry) + kTitleEntryTitle, title);
}

int16_t CustomFieldTitleCount(Handle entry) { return entry ? FieldTitleCount(entry) : -1; }

// An index out of range gives an empty title and field 0, which is no field, as they are numbered
// from 1.
void CustomFieldTitleAt(Handle entry, int16_t index, uint8_t* title, int16_t* field) {
    title[0] = 0;
    *field = 0;
    if (!entry || index < 0 || index >= FieldTitleCount(entry)) return;
    CopyTitle(FieldTitleItem(entry, index), title);
    *field = Word(FieldTitleItem(entry, index) + kTitleItemField);
}

void MarkCustomTitlesKept(Handle tableDefinition) {
    if (Handle entry = FindCustomTitles(tableDefinition)) TbxDeref(entry)[kTitleEntryKept] = 1;
}

// Waits until the registry is free, then claims it. The process that already owns it passes
// straight through, but takes are not counted: one unlock frees it however often it was taken.
void LockTitleRegistry() {
    int16_t me = GetCurrentProcessNumber();
    if (gTitles.owner && gTitles.owner != me) {
        while (gTitles.owner) {
            SetProcessWaitWord(&gTitles.owner);
            YieldProcess();
        }
        SetProcessWaitWord(nullptr);
    }
    gTitles.owner = me;
}

void UnlockTitleRegistry() { gTitles.owner = 0; }

void SetCustomTableTitle(Handle entry, const uint8_t* title) {
    if (entry) CopyTitle(title, TbxDeref(entry) + kTitleEntryTitle);
}

// Replaces the entry's whole field list, in the order given, which is also the order the list
// builder shows. False means a null entry or a failed resize, before any title or count is
// written.
bool SetCustomFieldTitles(Handle entry, const uint8_t* const* titles, const int16_t* fields, int16_t count) {
    if (!entry) return false;
    int32_t size = std::max(kTitleEntryMinimumSize, kTitleEntryItems + kTitleItemSize * std::max<int32_t>(count, 0));
    TbxSetHandleSize(entry, size);
    if (TbxMemError() != noErr) return false;
    PutWord(TbxDeref(entry) + kTitleEntryFieldCount, count < 0 ? -1 : count);
    for (int16_t i = 0; i < count; ++i) {
        uint8_t* item = TbxDeref(entry) + kTitleEntryItems + kTitleItemSize * i;
        std::memset(item, 0, kTitleItemSize);
        CopyTitle(titles[i], item);
        PutWord(item + kTitleItemField, fields[i]);
    }
    return true;
}

void GetTableTitle(Handle tableDefinition, uint8_t* out) {
    out[0] = 0;
    if (!tableDefinition) return;
    // An entry may exist with field titles alone; its empty table title then falls through to the
    // structure's name. A subtable without a title ends up empty.
    if (Handle entry = FindCustomTitles(tableDefinition)) {
        CustomTableTitle(entry, out);
        if (out[0]) return;
    }
    if (IsTableDefinition(tableDefinition)) GetTableName(TableNumberOf(tableDefinition), out);
}

void GetFieldTitle(Handle tableDefinition, int16_t field, uint8_t* out) {
    out[0] = 0;
    if (!tableDefinition) return;
    Handle entry = FindCustomTitles(tableDefinition);
    // With a custom list, the first item naming the field wins, and a field missing from it gets
    // an empty title rather than its structure name.
    if (entry && FieldTitleCount(entry) >= 0) {
        int16_t itemField = 0;
        for (int16_t i = 0; i < FieldTitleCount(entry); ++i) {
            CustomFieldTitleAt(entry, i, out, &itemField);
            if (itemField == field) return;
        }
        // The loop left the last item's title in out.
        out[0] = 0;
        return;
    }
    if (field >= 1 && field <= FieldCountOf(tableDefinition))
        CopyPString(FieldDescriptorOf(tableDefinition, field) + kFieldName, out, 32);
}

namespace {

// One instance is shared by the whole recursion, so a table or subtable is expanded at most once
// per list, under the first field that reaches it. BuildTableFieldList fills it by position, so
// the member order matters.
struct FieldListOptions {
    HierList* list;
    bool includeSubtables;
    Handle relationsOwner;
    bool followRelations;
    bool useCustomTitles;
    bool withTypeIcons;
    const uint8_t* typeFilter;
    uint8_t visitedTables[kVisitedTablesSize];
    Handle visitedSubtables; // 4 bytes per subtable definition
};

// The filter is a zero-terminated list of type + 1, which lets type 0 be named: the bytes 1, 3, 0
// pass types 0 and 2. A null filter passes everything, one starting with 0 nothing.
bool PassesFilter(const uint8_t* filter, uint8_t type) {
    if (!filter) return true;
    for (; *filter; ++filter)
        if (*filter == uint8_t(type + 1)) return true;
    return false;
}

// Marks the definition visited; false when it was already.
bool Visit(Handle definition, FieldListOptions* o) {
    if (IsTableDefinition(definition)) {
        int16_t table = TableNumberOf(definition);
        if (BitSetContains(o->visitedTables, table, kVisitedTablesSize)) return false;
        IncludeInBitSet(o->visitedTables, table, kVisitedTablesSize);
        return true;
    }
    int32_t n = TbxGetHandleSize(o->visitedSubtables) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle seen;
        std::memcpy(&seen, TbxDeref(o->visitedSubtables) + 4 * i, 4);
        if (seen == definition) return false;
    }
    TbxSetHandleSize(o->visitedSubtables, 4 * (n + 1));
    // When the list cannot grow, the definition counts as visited, so the recursion never enters a
    // subtable it could not record.
    if (TbxMemError() != noErr) return false;
    std::memcpy(TbxDeref(o->visitedSubtables) + 4 * n, &definition, 4);
    return true;
}

HierItem AppendItems(Handle definition, FieldListOptions* o);

void AppendFieldItem(Handle definition, int16_t field, const uint8_t* title, FieldListOptions* o,
                     HierItem* first, HierItem* last) {
    if (field < 1 || field > FieldCountOf(definition)) return;
    // This points into the definition's block, so what is needed from it is read before the call
    // to AppendItems, which allocates.
    const uint8_t* d = FieldDescriptorOf(definition, field);
    uint8_t type = d[kFieldType];
    uint16_t flags = FieldFlagsOf(definition, field);
    int16_t hiddenWord = Word(d + kFieldInvisibleSubtable);
    // Subtable fields are hidden by their own word, other fields by a flag bit. For those other
    // fields the same word, when not 0, stops the relation from being followed below.
    if (type == kFieldSubtableType ? hiddenWord != 0 : (flags & kFieldInvisible) != 0) return;
    if (!PassesFilter(o->typeFilter, type)) return;
    uint8_t text[256];
    CopyTitle(title ? title : d + kFieldName, text);
    int16_t kind = 0;
    HierItem sublist = 0;
    if (type == kFieldSubtableType) {
        if (o->includeSubtables) {
            Handle subtable;
            std::memcpy(&subtable, d + kFieldSubtable, 4);
            if (subtable) sublist = AppendItems(subtable, o);
            kind = 2;
        }
    } else if (o->followRelations && type != kFieldPicture && type != kFieldBlob) {
        // Relations may be circular: if table 1 leads to 2 and 2 back to 1, Visit refuses 1 the
        // second time and that field gets no sublist.
        int16_t table = Word(d + kFieldRelatedTable), relatedField = Word(d + kFieldRelatedField);
        if (table > 0 && relatedField > 0 && hiddenWord == 0)
            if (Handle related = GetTableDefinition(table)) sublist = AppendItems(related, o);
    }
    int16_t itemFlags = int16_t(kind + ((flags & kFieldIndexed) ? 1 : 0));
    // The item's key is its own definition's handle token.
    int32_t owner = int32_t(definition);
    HierItem item = AppendHierListItem(o->list, text, field, 0, owner, nullptr, 0, 0, uint8_t(itemFlags), first, last);
    if (!item) {
        // The sublist is not attached to any item yet, so it has to be disposed of here.
        DisposeHierListItems(o->list, sublist);
        return;
    }
    HierItemPtr(item)->firstChild = sublist;
    if (o->withTypeIcons) HierItemPtr(item)->picture = 1150 + type;
}

HierItem AppendItems(Handle definition, FieldListOptions* o) {
    if (!Visit(definition, o)) return 0;
    HierItem first = 0, last = 0;
    Handle entry = o->useCustomTitles ? FindCustomTitles(definition) : 0;
    if (entry && FieldTitleCount(entry) >= 0) {
        for (int16_t i = 0; i < FieldTitleCount(entry); ++i) {
            uint8_t title[32];
            int16_t field = 0;
            CustomFieldTitleAt(entry, i, title, &field);
            AppendFieldItem(definition, field, title, o, &first, &last);
        }
        return first;
    }
    // Once titles are in use, tables without titles are not shown.
    if (o->useCustomTitles && !entry && gTitles.count > 0 && IsTableDefinition(definition)) return 0;
    // Also reached by an entry whose field count is -1: its fields keep the structure's order and
    // names.
    int16_t count = FieldCountOf(definition);
    for (int16_t f = 1; f <= count; ++f) AppendFieldItem(definition, f, nullptr, o, &first, &last);
    return first;
}

} // namespace

void BuildTableFieldList(Handle tableDefinition, HierList* list, bool includeSubtables, Handle relationsOwner,
                         bool followRelations, bool useCustomTitles, bool withTypeIcons, const uint8_t* typeFilter) {
    if (!tableDefinition || !list) return;
    FieldListOptions o{list, includeSubtables, relationsOwner, followRelations, useCustomTitles, withTypeIcons,
                       typeFilter, {}, TbxNewHandle(0)};
    HierItem chain = AppendItems(tableDefinition, &o);
    TbxDisposeHandle(o.visitedSubtables);
    // The chain replaces what firstItem held without disposing of it, so the list must come in
    // empty.
    list->firstItem = chain;
    list->lastItem = GetLastHierListItem(list);
    list->changed = 1;
    if (withTypeIcons) {
        int16_t widest = 0;
        // Icons are numbered 1150 + type, so types 0 to 30 are measured whether listed or not; a
        // widest of 16 gives a column of 19.
        for (int16_t picture = 1150; picture <= 1180; ++picture) {
            int16_t width = 0, height = 0;
            GetItemPictureSize(picture, &height, &width);
            widest = std::max(widest, width);
        }
        list->iconColumnWidth = int16_t(widest + 3);
    }
}

void SelectFieldKey(void* data, void* data2, const uint8_t*, int16_t, int16_t) {
    auto* dialog = static_cast<DialogContext*>(data);
    const auto* event = static_cast<const ToolboxEvent*>(data2);
    if (!dialog || !event || event->kind != kKeyDown || (event->message & 0xFF) != 13) return;
    if (!IsDialogFocusVariable(dialog, "tFields")) return;
    dialog->form.endOfEntry = 1;
    dialog->form.cancelled = 0;
}

// Answers the chosen field's number, or 0 on cancel, on no selection, or when the process is told
// to end.
int16_t SelectFieldDialog(Handle tableDefinition, const uint8_t* windowTitle) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    HierList list;
    InitHierList(&list, 0, 255);
    ProcessRecord* record = CurrentProcessRecord();
    bool inDialog = record && record->inDialog;
    // Subtables and relations are left out, so the field number alone identifies the choice.
    // Custom titles are used unless the process is already in a dialog.
    BuildTableFieldList(tableDefinition, &list, false, 0, false, !inDialog, true, nullptr);
    DialogContext* dialog = OpenDialogForm("Select Field", nullptr, 1, 5, 0, nullptr, 0);
    SetDialogText(dialog, "vTitre", windowTitle);
    SetDialogNumber(dialog, "tFields", HierListRef(&list));
    uint8_t ending[256] = {0};
    uint8_t cancelled = 1;
    int16_t ended = 0;
    while (!ended && !ProcessToldToEnd()) ended = RunDialogModalWithParam(dialog, ending, &cancelled, SelectFieldKey);
    int16_t field = 0;
    if (ended && !cancelled) GetDialogListSelection(dialog, "tFields", nullptr, &field, nullptr);
    CloseDialogForm(dialog);
    // The list goes after the dialog is closed, since tFields refers to it until then.
    DisposeHierList(&list);
    SetCurrentPort(port);
    return field;
}
