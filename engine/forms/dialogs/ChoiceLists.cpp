// Choice lists: the "LEQZ" table, the "List" stream and the field-number
// lists of the editors.
#include "engine/forms/dialogs/ChoiceLists.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

// Keeps the choice lists of the structure's resource file and builds field-number lists. One table
// resource maps names to numbers in fixed-size entries, and the lists themselves are separate
// resources holding a header and a stream of items. Lookups go through the table by name, number
// or 1-based position; adding, renaming and deleting change its handle in place, raise its counter
// and write the file. Loading and saving turn the stream into a chain of items and back, and
// saving leaves the table alone. The field lists are handles that the caller owns.
int16_t DistinguishedProcess = -1;

namespace {

constexpr FourCharCode kOlderListType = MakeFourCharCode("ENQZ");
constexpr int32_t kTableMinimumSize = 10;
constexpr uint8_t kLongTextLength = 32;

// --- The table ---
int16_t TableCount(Handle table) {
    // The stored count is limited to the entries the handle has room for: a count of 12 over room
    // for 5 gives 5, and a negative one or a table under the minimum size gives 0.
    int16_t count = 0;
    if (table && TbxGetHandleSize(table) >= kTableMinimumSize) std::memcpy(&count, TbxDeref(table), 2);
    // Entries past the handle are not there.
    int32_t room = table ? (TbxGetHandleSize(table) - kChoiceListEntriesAt) / kChoiceListEntrySize : 0;
    return int16_t(std::clamp<int32_t>(count, 0, std::max<int32_t>(room, 0)));
}

// Positions start at 1 and are not checked here. The pointer leads into a relocatable handle, so
// it must be used before anything can move memory.
uint8_t* EntryAt(Handle table, int16_t position) {
    return reinterpret_cast<uint8_t*>(TbxDeref(table)) + kChoiceListEntriesAt + kChoiceListEntrySize * (position - 1);
}

int16_t EntryNumber(Handle table, int16_t position) {
    int16_t number;
    std::memcpy(&number, EntryAt(table, position) + 32, 2);
    return number;
}

void SetCount(Handle table, int16_t count) { std::memcpy(TbxDeref(table), &count, 2); }

void RaiseCounter(Handle table) {
    int32_t counter;
    std::memcpy(&counter, TbxDeref(table) + 2, 4);
    ++counter;
    std::memcpy(TbxDeref(table) + 2, &counter, 4);
}

// The name is cut in a local copy, so the caller's stays whole. The limit must not exceed 31,
// because the length byte and text share 32 bytes and the list's number follows them. Clearing the
// field first removes the tail of a longer earlier name.
void StoreName(Handle table, int16_t position, const uint8_t* name, int16_t limit) {
    uint8_t cut[256];
    std::memcpy(cut, name, size_t(name[0]) + 1);
    TruncatePString(cut, limit);
    uint8_t* entry = EntryAt(table, position);
    std::memset(entry, 0, 32);
    std::memcpy(entry, cut, size_t(cut[0]) + 1);
}

// The structure's resource file is current while the object lives.
struct StructureFileCurrent {
    int16_t saved = CurrentResourceFile();
    StructureFileCurrent() { UseResourceFile(StructureResourceRef); }
    ~StructureFileCurrent() { UseResourceFile(saved); }
};

Handle StructureResource(FourCharCode type, int16_t number) {
    StructureFileCurrent current;
    return GetResourceCurrentFile(type, number);
}

void WriteStructure(Handle table, bool flush) {
    MarkResourceChanged(table);
    UpdateResourceFile(StructureResourceRef);
    if (flush) FlushAllVolumes();
}

OSErr AddList(Handle data, const uint8_t* name, int16_t* number, int16_t* position, FourCharCode type) {
    // A number of 0 or -1 asks for a new one, and a number in use is replaced, so the caller must
    // read it back. The position is set only on success.
    Handle table = ChoiceListTable();
    if (!table) return gUtil.LastToolboxError = -192;
    StructureFileCurrent current;
    int16_t count = TableCount(table);
    int16_t at = int16_t(count + 1);
    // The table grows before the resource is added, so running out of memory leaves nothing to
    // undo. With 3 lists it gets room for 4, while the stored count stays 3 until the resource is
    // in.
    TbxSetHandleSize(table, kTableMinimumSize + kChoiceListEntrySize * at);
    if (OSErr error = TbxMemError()) return gUtil.LastToolboxError = error;
    if (*number == 0 || *number == -1) *number = UniqueResourceId(kChoiceListType);
    // A number already taken by a list (or, for older data, by older data
    // of that number) is replaced by a fresh one.
    for (int tries = 0; tries < 64; ++tries) {
        Handle taken = GetResourceCurrentFile(kChoiceListType, *number);
        if (!taken && type != kChoiceListType) taken = GetResourceCurrentFile(type, *number);
        if (!taken) break;
        ReleaseResource(taken);
        *number = UniqueResourceId(kChoiceListType);
    }
    AddResource(data, type, *number);
    if (OSErr error = ResourceManagerError()) {
        TbxSetHandleSize(table, kTableMinimumSize + kChoiceListEntrySize * count);
        return error;
    }
    SetCount(table, at);
    RaiseCounter(table);
    StoreName(table, at, name, 31);
    std::memcpy(EntryAt(table, at) + 32, number, 2);
    *position = at;
    WriteStructure(table, false);
    return noErr;
}

// --- The stream ---
HierItem ReadChain(GrowableBuffer* buffer, HierList* scratch, HierItem* lastItem, OSErr* error, int16_t depth) {
    // The stream is nested: marker 1 and a record for each item, its children's chain directly
    // behind it, and marker 0 at the end of a chain. A with child B, followed by C, reads 1 A 1 B
    // 0 1 C 0. On an error the items read so far are still returned.
    HierItem first = 0, last = 0;
    *lastItem = 0;
    // The depth limit stops the recursion on a damaged stream; the top chain counts as depth 0.
    if (depth > kChoiceListMaxDepth) {
        *error = kChoiceListReadError;
        return 0;
    }
    for (;;) {
        int16_t marker = ReadShortFromBuffer(buffer, error);
        if (*error) break;
        if (marker == 0) break;
        if (marker != 1) {
            *error = kChoiceListReadError;
            break;
        }
        uint8_t record[kChoiceListRecordSize];
        if ((*error = ReadFromBuffer(buffer, record, kChoiceListRecordSize)) != noErr) break;
        uint8_t text[256] = {0};
        if (record[47]) {
            if ((*error = ReadFromBuffer(buffer, text, 1)) != noErr) break;
            if ((*error = ReadFromBuffer(buffer, text + 1, text[0])) != noErr) break;
        } else {
            // Text inside the record occupies bytes 10 to 45, because byte 46 is the flag for
            // children: a length byte and 35 characters fill it exactly.
            if (record[10] > 35) {
                *error = kChoiceListReadError;
                break;
            }
            std::memcpy(text, record + 10, size_t(record[10]) + 1);
        }
        auto longAt = [&](int offset) {
            // Numbers are stored high byte first: 0, 0, 1, 2 gives 258.
            uint32_t v = uint32_t(record[offset]) << 24 | uint32_t(record[offset + 1]) << 16 |
                         uint32_t(record[offset + 2]) << 8 | record[offset + 3];
            return int32_t(v);
        };
        int32_t reference = longAt(4);
        HierItem item = AppendHierListItem(scratch, text, int16_t(reference), 0, 0, nullptr, 0, 0, record[8], &first, &last);
        if (!item) {
            *error = TbxMemError() ? TbxMemError() : -108;
            break;
        }
        HierListItem* p = HierItemPtr(item);
        p->reference = reference;
        p->picture = longAt(0);
        p->enterable = record[9];
        if (record[46]) {
            HierItem childLast = 0;
            HierItem children = ReadChain(buffer, scratch, &childLast, error, int16_t(depth + 1));
            // The item is dereferenced afresh, since reading the children allocates and could
            // leave p stale.
            HierItemPtr(item)->firstChild = children;
            if (*error) break;
        }
    }
    *lastItem = last;
    return first;
}

// Writes the item in the layout ReadChain expects, but of its children only the flag that they
// follow. Up to 31 characters go into the record; a text of 40 leaves that field zero and adds 41
// bytes after the record.
OSErr AppendRecord(GrowableBuffer* buffer, HierItem item) {
    const HierListItem* p = HierItemPtr(item);
    uint8_t record[kChoiceListRecordSize] = {0};
    auto putLong = [&](int offset, int32_t value) {
        for (int i = 0; i < 4; ++i) record[offset + i] = uint8_t(uint32_t(value) >> (24 - 8 * i));
    };
    putLong(0, p->picture);
    putLong(4, p->reference);
    record[8] = p->style;
    record[9] = p->enterable;
    bool longText = p->text[0] >= kLongTextLength;
    if (!longText) std::memcpy(record + 10, p->text, size_t(p->text[0]) + 1);
    record[46] = p->firstChild ? 1 : 0;
    record[47] = longText ? 1 : 0;
    OSErr error = AppendShortToBuffer(buffer, 1);
    if (!error) error = AppendToBuffer(buffer, record, kChoiceListRecordSize);
    if (!error && longText) error = AppendToBuffer(buffer, HierItemPtr(item)->text, HierItemPtr(item)->text[0] + 1);
    return error;
}

} // namespace

Handle ChoiceListTable() {
    if (StructureResourceRef <= 0) return 0;
    return StructureResource(kChoiceListTableType, 0);
}

// --- Lookups ---

int16_t FindChoiceListIndexByName(const uint8_t* name) {
    Handle table = ChoiceListTable();
    if (!table) return 0;
    // Added names were cut to 31 characters too, so a longer one still finds its entry.
    uint8_t wanted[256];
    std::memcpy(wanted, name, size_t(name[0]) + 1);
    TruncatePString(wanted, 31);
    uint8_t state = TbxHGetState(table);
    TbxLockHandle(table);
    int16_t found = 0;
    for (int16_t i = 1; i <= TableCount(table) && !found; ++i) {
        uint8_t entryName[33];
        std::memcpy(entryName, EntryAt(table, i), 32);
        entryName[0] = std::min<uint8_t>(entryName[0], 31);
        if (CompareVariableNames(entryName, wanted) == 0) found = i;
    }
    TbxHSetState(table, state);
    return found;
}

int16_t FindChoiceListByName(const uint8_t* name) {
    int16_t position = FindChoiceListIndexByName(name);
    return position ? EntryNumber(ChoiceListTable(), position) : -1;
}

int16_t FindChoiceListIndex(int16_t number) {
    Handle table = ChoiceListTable();
    for (int16_t i = 1; table && i <= TableCount(table); ++i)
        if (EntryNumber(table, i) == number) return i;
    return 0;
}

// A position of 0, as a failed lookup returns, gives an empty name, which is why
// GetChoiceListNameById can pass the lookup's result on unchecked.
void GetChoiceListName(uint8_t* name, int16_t position) {
    name[0] = 0;
    Handle table = ChoiceListTable();
    if (!table || position < 1 || position > TableCount(table)) return;
    std::memcpy(name, EntryAt(table, position), 32);
    name[0] = std::min<uint8_t>(name[0], 31);
}

void GetChoiceListNameById(uint8_t* name, int16_t number) { GetChoiceListName(name, FindChoiceListIndex(number)); }

// A non-empty name decides the lookup and sets the number, to 0 if unknown; an empty name means
// going by number and filling the name in.
Handle GetChoiceListResource(uint8_t* name, int16_t* number, uint8_t* notFound) {
    if (notFound) *notFound = 0;
    if (name[0]) {
        int16_t position = FindChoiceListIndexByName(name);
        *number = position ? EntryNumber(ChoiceListTable(), position) : 0;
        return position ? StructureResource(kChoiceListType, *number) : 0;
    }
    GetChoiceListNameById(name, *number);
    return StructureResource(kChoiceListType, *number);
}

Handle GetChoiceListResourceByName(uint8_t* name, int16_t* number) {
    bool byName = name[0] != 0;
    // What the table lacks is still looked for among the open resource files, and name and number
    // are then taken from the resource itself.
    bool known = byName ? FindChoiceListIndexByName(name) != 0 : FindChoiceListIndex(*number) != 0;
    if (known) return GetChoiceListResource(name, number, nullptr);
    Handle resource = byName ? TbxGetNamedResource(kChoiceListType, name) : TbxGetResource(kChoiceListType, *number);
    if (resource) {
        ResType type = 0;
        uint8_t found[256] = {0};
        TbxGetResInfo(resource, number, &type, found);
        std::memcpy(name, found, size_t(found[0]) + 1);
    }
    return resource;
}

Handle GetChoiceListResourceAt(uint8_t* name, int16_t position, int16_t* number, uint8_t* notFound) {
    if (notFound) *notFound = 0;
    Handle table = ChoiceListTable();
    if (!table || position < 1 || position > TableCount(table)) {
        name[0] = 0;
        *number = 0;
        return 0;
    }
    GetChoiceListName(name, position);
    *number = EntryNumber(table, position);
    return StructureResource(kChoiceListType, *number);
}

// --- Changes ---

OSErr AddChoiceList(Handle data, const uint8_t* name, int16_t* number, int16_t* position) {
    return AddList(data, name, number, position, kChoiceListType);
}

OSErr AddChoiceListFromLayout(Handle data, const uint8_t* name, int16_t* number, int16_t* position) {
    return AddList(data, name, number, position, kOlderListType);
}

void RenameChoiceList(const uint8_t* name, int16_t number) {
    int16_t position = FindChoiceListIndex(number);
    if (!position) return;
    Handle table = ChoiceListTable();
    StoreName(table, position, name, 30);
    RaiseCounter(table);
    WriteStructure(table, true);
}

void DeleteChoiceList(int16_t number) {
    int16_t position = FindChoiceListIndex(number);
    if (!position) return;
    Handle table = ChoiceListTable();
    {
        StructureFileCurrent current;
        if (Handle resource = GetResourceCurrentFile(kChoiceListType, number)) {
            // Removing turns the resource into an ordinary handle, which then has to be disposed
            // separately.
            RemoveResource(resource);
            TbxDisposeHandle(resource);
        }
    }
    int16_t count = TableCount(table);
    uint8_t* entry = EntryAt(table, position);
    // The entries behind it move up one place before the handle shrinks, or the last would be
    // lost. Deleting position 2 of 5 moves 3 entries, deleting position 5 moves none.
    std::memmove(entry, entry + kChoiceListEntrySize, size_t(kChoiceListEntrySize) * (count - position));
    TbxSetHandleSize(table, kTableMinimumSize + kChoiceListEntrySize * (count - 1));
    SetCount(table, int16_t(count - 1));
    RaiseCounter(table);
    WriteStructure(table, true);
}

void SaveStructureResource(Handle resource) { WriteStructure(resource, true); }

// --- The stream ---

HierItem ReadChoiceListItems(GrowableBuffer* buffer, HierItem* lastItem, OSErr* error) {
    HierList scratch;
    InitHierList(&scratch, 0, 255);
    *error = noErr;
    HierItem first = ReadChain(buffer, &scratch, lastItem, error, 0);
    // The items are the caller's: the scratch list gives them up.
    scratch.firstItem = scratch.lastItem = 0;
    DisposeHierList(&scratch);
    return first;
}

OSErr LoadChoiceList(int16_t number, HierList* list, bool takeEditable) {
    ClearHierList(list);
    Handle resource = StructureResource(kChoiceListType, number);
    if (!resource) return ResourceManagerError() ? ResourceManagerError() : OSErr(-192);
    ClearResourceReleased(resource);
    GrowableBuffer buffer;
    InitBufferForReading(&buffer, 1, resource, 0);
    // The header is 44 bytes: a name of 32, an icon of 4, two flags, a line height of 2 and a long
    // of 4 that is skipped. The list's settings change only once the whole header has been read.
    uint8_t name[32];
    OSErr error = ReadFromBuffer(&buffer, name, 32);
    uint32_t icon = 0;
    uint8_t flags[2] = {0, 0};
    int16_t minLineHeight = 0;
    if (!error) icon = uint32_t(ReadLongFromBuffer(&buffer, &error));
    if (!error) error = ReadFromBuffer(&buffer, flags, 2);
    if (!error) minLineHeight = ReadShortFromBuffer(&buffer, &error);
    if (!error) ReadLongFromBuffer(&buffer, &error);
    if (!error) {
        list->triangleIconId = icon;
        list->minLineHeight = minLineHeight;
        if (takeEditable) list->editable = flags[1];
        list->triangleAppearance = 0;
        HierItem last = 0;
        // A chain broken off by an error is still attached, so the list owns its items and can
        // free them.
        list->firstItem = ReadChoiceListItems(&buffer, &last, &error);
        list->lastItem = last;
        list->changed = 1;
    }
    ReleaseResource(resource);
    return error;
}

// Each record is followed by its children before the next sibling, the order in which ReadChain
// reads. An empty chain is a single 0.
OSErr WriteChoiceListItems(GrowableBuffer* buffer, HierItem firstItem) {
    for (HierItem item = firstItem; item; item = HierItemPtr(item)->next) {
        if (OSErr error = AppendRecord(buffer, item)) return error;
        if (HierItem children = HierItemPtr(item)->firstChild)
            if (OSErr error = WriteChoiceListItems(buffer, children)) return error;
    }
    return AppendShortToBuffer(buffer, 0);
}

// The whole stream is built before the file is touched, so a failure up to then leaves the stored
// list as it was.
OSErr SaveChoiceList(int16_t number, HierList* list) {
    GrowableBuffer buffer;
    InitBuffer(&buffer, 1, 1);
    static const uint8_t kEmptyName[32] = {0};
    const uint8_t flags[2] = {255, list->editable};
    OSErr error = AppendToBuffer(&buffer, kEmptyName, 32);
    if (!error) error = AppendLongToBuffer(&buffer, int32_t(list->triangleIconId));
    if (!error) error = AppendToBuffer(&buffer, flags, 2);
    if (!error) error = AppendShortToBuffer(&buffer, list->minLineHeight);
    if (!error) error = AppendLongToBuffer(&buffer, 0);
    if (!error) error = WriteChoiceListItems(&buffer, list->firstItem);
    if (!error && !buffer.handle) error = -108;
    if (error) {
        FreeBuffer(&buffer);
        return error;
    }
    StructureFileCurrent current;
    Handle data = TrimBuffer(&buffer);
    // The list the structure held is kept until the file has taken the new
    // one: when the write fails it goes back, so the structure in memory
    // keeps agreeing with the file.
    Handle previous = 0;
    if (Handle old = GetResourceCurrentFile(kChoiceListType, number)) {
        // The old list is copied because it has to leave the file before the new one takes its
        // type and number.
        previous = TbxNewHandle(TbxGetHandleSize(old));
        if (!previous) {
            TbxDisposeHandle(data);
            return -108;
        }
        std::memcpy(TbxDeref(previous), TbxDeref(old), size_t(TbxGetHandleSize(old)));
        RemoveResource(old);
        TbxDisposeHandle(old);
    }
    auto restore = [&] {
        if (previous) AddResource(previous, kChoiceListType, number);
        previous = 0;
    };
    AddResource(data, kChoiceListType, number);
    if ((error = ResourceManagerError()) != noErr) {
        TbxDisposeHandle(data);
        restore();
        return error;
    }
    UpdateResourceFile(StructureResourceRef);
    if ((error = ResourceManagerError()) != noErr) {
        // By now data is a resource, so it must be removed before it is disposed; after a failed
        // AddResource it was still an ordinary handle.
        RemoveResource(data);
        TbxDisposeHandle(data);
        restore();
        return error;
    }
    if (previous) TbxDisposeHandle(previous);
    FlushAllVolumes();
    ReleaseResource(data);
    return noErr;
}

void DoNothingChoiceListHook() {}

// --- Field-number lists ---

namespace {
// The test for 0 or more keeps the initial -1 from matching a process number.
bool SeesInvisible() { return DistinguishedProcess >= 0 && DistinguishedProcess == CurrentProcessNumber; }
} // namespace

// The handle starts with a short left at 0, and the numbers follow from byte 2. A table of 4
// fields gets 10 bytes; with field 2 hidden they hold 0, 1, 3, 4 and one unused short, and the
// count is 3. The caller disposes the handle, which is 0 if it could not be allocated.
void BuildTableFieldNumberList(Handle tableDefinition, Handle* list, int16_t* count, bool customOrder) {
    int16_t fields = tableDefinition ? FieldCountOf(tableDefinition) : 0;
    *count = 0;
    *list = TbxNewHandleClear(2 * (fields + 1));
    if (!*list) return;
    std::vector<int16_t> numbers;
    Handle titles = customOrder ? FindCustomTitles(tableDefinition) : 0;
    if (titles && CustomFieldTitleCount(titles) >= 0) {
        // Custom titles are taken in their own order, without the invisibility test, and are cut
        // off at the number of fields because the handle was sized for that.
        for (int16_t i = 0; i < CustomFieldTitleCount(titles) && int16_t(numbers.size()) < fields; ++i) {
            uint8_t title[32];
            int16_t field = 0;
            CustomFieldTitleAt(titles, i, title, &field);
            numbers.push_back(field);
        }
    } else {
        for (int16_t f = 1; f <= fields; ++f)
            if (!(FieldFlagsOf(tableDefinition, f) & kFieldInvisible) || SeesInvisible()) numbers.push_back(f);
    }
    if (!numbers.empty()) std::memcpy(TbxDeref(*list) + 2, numbers.data(), 2 * numbers.size());
    *count = int16_t(numbers.size());
}

// Subtable fields do not count as visible here. A table without a definition or fields gives true.
bool HasNoVisibleFields(int16_t table) {
    Handle definition = GetTableDefinition(table);
    int16_t fields = definition ? FieldCountOf(definition) : 0;
    for (int16_t f = 1; f <= fields; ++f)
        if (FieldDescriptorOf(definition, f)[kFieldType] != kFieldSubtableType &&
            !(FieldFlagsOf(definition, f) & kFieldInvisible))
            return false;
    return true;
}

// Each entry takes 8 bytes: table number, field count and a handle to the field list. The outer
// handle has room for all tables, and count tells how many entries are filled.
void BuildStructureFieldLists(Handle* list, int16_t* count, bool customOrder) {
    int16_t tables = GetTableCount();
    *count = 0;
    *list = TbxNewHandleClear(8 * std::max<int16_t>(tables, 0));
    if (!*list) return;
    auto append = [&](int16_t table, Handle fields, int16_t fieldCount) {
        uint8_t* entry = reinterpret_cast<uint8_t*>(TbxDeref(*list)) + 8 * *count;
        std::memcpy(entry, &table, 2);
        std::memcpy(entry + 2, &fieldCount, 2);
        std::memcpy(entry + 4, &fields, 4);
        ++*count;
    };
    if (customOrder && gTitles.count >= 1) {
        // With custom titles, tables not named in them are left out, and the limit on count keeps
        // a title list with repeats inside the handle.
        for (int16_t i = 0; i < gTitles.count && *count < tables; ++i) {
            Handle definition = CustomTitlesDefinition(CustomTitlesAt(i));
            int16_t table = definition ? TableNumberOf(definition) : 0;
            if (table < 1 || table > tables) continue;
            Handle fields = 0;
            int16_t fieldCount = 0;
            BuildTableFieldNumberList(definition, &fields, &fieldCount, true);
            if (SeesInvisible() || (!IsTableInvisible(table) && !HasNoVisibleFields(table)))
                append(table, fields, fieldCount);
            else if (fields)
                TbxDisposeHandle(fields);
        }
        return;
    }
    for (int16_t table = 1; table <= tables; ++table) {
        if (IsTableInvisible(table) && !SeesInvisible()) continue;
        Handle fields = 0;
        int16_t fieldCount = 0;
        BuildTableFieldNumberList(GetTableDefinition(table), &fields, &fieldCount, customOrder);
        if (fieldCount > 0) append(table, fields, fieldCount);
        else if (fields) TbxDisposeHandle(fields);
    }
}

// The count must be the one returned with the list. The inner handles go first, because the outer
// block holds the references needed to reach them.
void DisposeStructureFieldLists(Handle list, int16_t count) {
    if (!list) return;
    for (int16_t i = 0; i < count; ++i) {
        Handle fields;
        std::memcpy(&fields, TbxDeref(list) + 8 * i + 4, 4);
        if (fields) TbxDisposeHandle(fields);
    }
    TbxDisposeHandle(list);
}
