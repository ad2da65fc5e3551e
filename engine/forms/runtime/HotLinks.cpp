// Hot links: the list of published links, the requests plug-ins make on it
// through the engine callback entry, the propagation of a change to the
// links that depend on it and to the subscribers that hold them, and the
// notification of the fields a process modified.
//
// Everything a plug-in hands in is checked before it is used: names are cut
// to their room, handles must be live, link numbers in the lists must name
// a link, and a request refused for want of memory leaves the list exactly
// as it was. Lists of link numbers and keys keep element 0 unused.
#include "engine/forms/runtime/HotLinks.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/plugins/PluginHost.h"
#include "engine/services/Printing.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/text/TextComparison.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Keeps the published links in one resizable handle of packed records numbered from 1, and serves
// the plug-in requests that reach HandleHotLinkSelector. Publishing stores a link's source, the
// links it depends on and a bitmap of the fields it uses; subscribing copies link numbers and
// field bits into a subscriber's entry. A change, reported by a plug-in or found in modified
// fields, goes through Propagate, which drops cached data and raises versions, while subscribers'
// keys are queued for DeliverHotLinkUpdates. Reading then fetches fresh data through the owner
// plug-in. Link numbers shift when DeleteHotLink removes one.
HotLinkList gHotLinks;

namespace {

// As the table number of a publish request, this forbids creating a link and leaves an existing
// binding alone; field pairs and related names passed with it are still taken over.
constexpr int16_t kLookUpOnly = -32000;
constexpr int16_t kTestOnlyMode = 103;
constexpr int32_t kNoQueueValue = 102;
constexpr int32_t kFieldListOnlyKey = 0x2A2A2A2A; // "****"
constexpr uint8_t kNameLimit = 30;
constexpr uint8_t kFileNameLimit = 31;
constexpr int16_t kHighestTable = 255;
constexpr int16_t kHighestField = 511;
constexpr int32_t kHighestCount = 32000;

// --- Lists of 16-bit numbers and 32-bit keys (element 0 unused) ---

template <typename T> T ListElement(Handle list, int32_t i) {
    T v;
    std::memcpy(&v, TbxDeref(list) + i * int32_t(sizeof(T)), sizeof v);
    return v;
}
template <typename T> void SetListElement(Handle list, int32_t i, T v) {
    std::memcpy(TbxDeref(list) + i * int32_t(sizeof(T)), &v, sizeof v);
}
// The entries a list really holds: its count, cut to what the handle has.
template <typename T> int32_t ListCount(Handle list, int32_t count) {
    if (!list || count <= 0) return 0;
    // One slot is taken off for the unused element 0: a 10-byte handle of 16-bit numbers holds
    // four entries, even if the count says six.
    return std::min<int32_t>(count, TbxGetHandleSize(list) / int32_t(sizeof(T)) - 1);
}
// Appends one entry; false (the list as it was) when it cannot grow.
template <typename T> bool AppendToList(Handle* list, int16_t* count, T value) {
    if (*count >= kHighestCount) return false;
    const int32_t n = ListCount<T>(*list, *count);
    // Room for element 0, the n entries present and the new one: with three 16-bit entries the
    // size becomes 10 bytes and the value goes to offset 8.
    const int32_t size = (n + 2) * int32_t(sizeof(T));
    if (!*list) {
        Handle h = TbxNewHandleClear(size);
        if (!h) return false;
        *list = h;
    } else {
        TbxSetHandleSize(*list, size);
        // The caller's count is written only after the growth is confirmed, so a failure here
        // leaves handle and count in agreement.
        if (TbxMemError() != noErr || TbxGetHandleSize(*list) != size) return false;
    }
    SetListElement<T>(*list, n + 1, value);
    *count = int16_t(n + 1);
    return true;
}
template <typename T> bool ListHolds(Handle list, int32_t count, T value) {
    for (int32_t i = 1, n = ListCount<T>(list, count); i <= n; ++i)
        if (ListElement<T>(list, i) == value) return true;
    return false;
}
void FreeHandle(Handle* h) {
    if (*h) TbxDisposeHandle(*h);
    *h = 0;
}
// The records are packed: their handle fields are read and cleared by value.
Handle Released(Handle h) {
    if (h) TbxDisposeHandle(h);
    return 0;
}
void ReleaseLinkHandles(HotLinkRecord* r) {
    r->cachedData = Released(r->cachedData);
    r->relatedLinks = Released(r->relatedLinks);
    r->fieldBitmap = Released(r->fieldBitmap);
    r->subscriberKeys = Released(r->subscriberKeys);
}

// A handle a plug-in passed in a block: 0 and -1 are words, not handles; a
// handle that names no live block counts as none.
bool IsGivenHandle(int32_t word) { return word != 0 && word != -1 && TbxIsValidHandle(Handle(uint32_t(word))); }

// --- Names ---

void CutName(uint8_t* name, uint8_t limit) {
    if (name[0] > limit) name[0] = limit;
}
// The first link of the name and key, 0 none.
int32_t FindHotLinkByName(const uint8_t* name, int32_t key) {
    uint8_t wanted[32];
    wanted[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(wanted + 1, name + 1, wanted[0]);
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        const HotLinkRecord* r = HotLinkAt(n);
        if (r && r->key == key && CompareVariableNames(r->name, wanted) == 0) return n;
    }
    return 0;
}

// --- Field bitmaps ---

// A bitmap built from (table, field) pairs: rows up to the highest table
// named, and the two special flags for pseudo-tables -2 and -3. Pairs
// outside the tables and fields a bitmap can hold are skipped. False when
// memory ran out (nothing built).
struct FieldBitmap {
    Handle rows = 0;
    int16_t tables = 0;
    uint8_t specialA = 0, specialB = 0;
};
// Works in two passes: the first finds the highest usable table so that the rows can be allocated
// once, the second sets the bits. Unlike the other lists, the pairs start at element 0, four bytes
// each. The pair (3, 5) alone gives three rows, with bit 5 set in the row at index 2.
bool BuildFieldBitmap(Handle pairs, FieldBitmap* out) {
    *out = FieldBitmap{};
    const int32_t count = TbxGetHandleSize(pairs) / 4;
    int16_t rows = 0;
    for (int32_t i = 0; i < count; ++i) {
        int16_t table = ListElement<int16_t>(pairs, 2 * i);
        if (table >= 1 && table <= kHighestTable) rows = std::max(rows, table);
    }
    if (rows > 0 && !(out->rows = TbxNewHandleClear(rows * kHotLinkBitmapRow))) return false;
    out->tables = rows;
    for (int32_t i = 0; i < count; ++i) {
        const int16_t table = ListElement<int16_t>(pairs, 2 * i), field = ListElement<int16_t>(pairs, 2 * i + 1);
        if (table == -2 || table == -3) {
            // Either pseudo-table raises both flags; neither adds a row.
            out->specialA = out->specialB = 1;
        } else if (table >= 1 && table <= kHighestTable && field >= 1 && field <= kHighestField) {
            SetBit(TbxDeref(out->rows) + (table - 1) * kHotLinkBitmapRow, field);
        }
    }
    return true;
}
// Grows a bitmap to the rows (new rows clear) and ors the source's rows in.
bool MergeFieldBitmap(Handle* rows, int16_t* tables, Handle source, int16_t sourceTables) {
    // The stated row count is cut to the rows the handle holds, so the OR below stays inside the
    // source.
    sourceTables = int16_t(std::min<int32_t>(sourceTables, source ? TbxGetHandleSize(source) / kHotLinkBitmapRow : 0));
    if (sourceTables <= 0) return true;
    const int16_t have = int16_t(std::min<int32_t>(*tables, *rows ? TbxGetHandleSize(*rows) / kHotLinkBitmapRow : 0));
    if (sourceTables > have) {
        const int32_t size = sourceTables * kHotLinkBitmapRow;
        if (!*rows) {
            if (!(*rows = TbxNewHandleClear(size))) return false;
        } else {
            TbxSetHandleSize(*rows, size);
            if (TbxMemError() != noErr || TbxGetHandleSize(*rows) != size) return false;
            // Enlarging a handle leaves the new bytes undefined, and stray bits there would read
            // as fields the subscriber watches.
            std::memset(TbxDeref(*rows) + have * kHotLinkBitmapRow, 0, size_t(size - have * kHotLinkBitmapRow));
        }
        *tables = sourceTables;
    }
    OrBytes(TbxDeref(*rows), TbxDeref(source), sourceTables * kHotLinkBitmapRow);
    return true;
}
// Whether two bitmaps share a set bit over their common rows.
bool BitmapsMeet(Handle a, int16_t aTables, const std::vector<uint8_t>& b) {
    const int32_t bytes = std::min<int32_t>({int32_t(aTables) * kHotLinkBitmapRow, a ? TbxGetHandleSize(a) : 0,
                                             int32_t(b.size())});
    const uint8_t* p = bytes > 0 ? TbxDeref(a) : nullptr;
    for (int32_t i = 0; i < bytes; ++i)
        if (p[i] & b[size_t(i)]) return true;
    return false;
}

// --- Subscribers ---

// Adds link k, and the links it depends on, to subscription s. False when
// memory ran out (what was added stays).
bool AddLinkToSubscriber(int16_t s, int32_t k) {
    // A work list stands in for recursion, and held doubles as the visited set, so a cycle of
    // related links ends. A link already held is skipped, and its related links are not walked
    // again.
    std::vector<int32_t> pending{k};
    std::vector<bool> held(size_t(gHotLinks.count) + 1, false);
    if (HotLinkSubscriber* sub = HotLinkSubscriberAt(s))
        for (int32_t i = 1, n = ListCount<int16_t>(sub->links, sub->linkCount); i <= n; ++i) {
            const int16_t link = ListElement<int16_t>(sub->links, i);
            if (link >= 1 && link <= gHotLinks.count) held[size_t(link)] = true;
        }
    while (!pending.empty()) {
        const int32_t link = pending.back();
        pending.pop_back();
        if (link < 1 || link > gHotLinks.count || held[size_t(link)]) continue;
        HotLinkSubscriber* sub = HotLinkSubscriberAt(s);
        if (!sub) return true;
        Handle links = sub->links;
        int16_t linkCount = sub->linkCount;
        if (!AppendToList<int16_t>(&links, &linkCount, int16_t(link))) return false;
        // Growing a handle can move blocks in memory, so record pointers are fetched again after
        // the steps that allocate.
        sub = HotLinkSubscriberAt(s);
        sub->links = links;
        sub->linkCount = linkCount;
        held[size_t(link)] = true;
        const HotLinkRecord* r = HotLinkAt(link);
        Handle rows = sub->fieldBitmap;
        int16_t tables = sub->bitmapTables;
        const bool merged = MergeFieldBitmap(&rows, &tables, r->fieldBitmap, r->bitmapTables);
        sub = HotLinkSubscriberAt(s);
        r = HotLinkAt(link);
        sub->fieldBitmap = rows;
        sub->bitmapTables = tables;
        if (!merged) return false;
        sub->specialA = uint8_t(sub->specialA | r->specialA);
        sub->specialB = uint8_t(sub->specialB | r->specialB);
        // Related links go on the same work list, so the subscriber ends up holding the whole
        // chain behind a link, not just its direct relations.
        for (int32_t i = 1, n = ListCount<int16_t>(r->relatedLinks, r->relatedCount); i <= n; ++i)
            pending.push_back(ListElement<int16_t>(r->relatedLinks, i));
    }
    return true;
}

// --- Propagation ---

// Marks every link that depends, through its related links, on a marked
// one; then each marked link drops its cached data and takes a new version.
// A cycle of related links ends: a link is marked once.
void Propagate(std::vector<bool>& marked) {
    // Passes repeat until one marks nothing. If link 1 relies on 2, 2 on 3, and only 3 is marked,
    // the first pass marks 2, the second marks 1 and the third ends the loop. The vector needs
    // gHotLinks.count + 1 elements, as link numbers index it directly.
    for (bool grew = true; grew;) {
        grew = false;
        for (int32_t n = 1; n <= gHotLinks.count; ++n) {
            if (marked[size_t(n)]) continue;
            const HotLinkRecord* r = HotLinkAt(n);
            for (int32_t i = 1, c = ListCount<int16_t>(r->relatedLinks, r->relatedCount); i <= c; ++i) {
                const int16_t related = ListElement<int16_t>(r->relatedLinks, i);
                if (related >= 1 && related <= gHotLinks.count && marked[size_t(related)]) {
                    marked[size_t(n)] = grew = true;
                    break;
                }
            }
        }
    }
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        if (!marked[size_t(n)]) continue;
        HotLinkRecord* r = HotLinkAt(n);
        r->cachedData = Released(r->cachedData);
        // Raising the version puts it out of step with cachedVersion, so the next read fetches
        // again; the counter tells forms that there is something to look at.
        ++r->currentVersion;
        ++gHotLinks.changeCounter;
    }
}

void SaveList() { WriteLksFile(); }

// --- Selector 52: publish ---

void SetBindingToCurrentRecord(HotLinkRecord* r, int16_t table, int16_t field) {
    r->bound = 1;
    r->table = table;
    r->field = field;
    // A record of -3 stands for the current record before it is saved; a read of it is refused
    // unless the link has a subscriber key to ask instead. The stamp is 0 when the table has no
    // context.
    r->record = -3;
    const TableContext* context = table >= 1 ? GetTableContext(table) : nullptr;
    r->recordStamp = context ? context->recordBuffer : 0;
}

void CopyFileName(HotLinkRecord* r, const EngineCallbackBlock* block) {
    const uint8_t n = std::min<uint8_t>(block->alphaValue[0], kFileNameLimit);
    std::memset(r->fileName, 0, sizeof r->fileName);
    r->fileName[0] = n;
    std::memcpy(r->fileName + 1, block->alphaValue + 1, n);
    r->folder = int16_t(block->long3.Get());
}

// Each of the two dependency words has three meanings: -1 keeps what the link has, a live handle
// replaces it, and 0 or a dead handle clears it. The work runs in two halves: first the lookups
// and allocations that can fail, then the changes to the link. The names and pairs handles are
// disposed of only in the second half, once their content has been taken over.
void PublishHotLinkHandler(EngineCallbackBlock* block) {
    const int32_t key = block->long1.Get();
    const bool fromFile = block->long2.Get() != 0;
    const int32_t namesWord = block->handle.Get(), pairsWord = block->long4.Get();
    const Handle names = IsGivenHandle(namesWord) ? Handle(uint32_t(namesWord)) : 0;
    const Handle pairs = IsGivenHandle(pairsWord) ? Handle(uint32_t(pairsWord)) : 0;
    int32_t n = FindHotLinkByName(block->text, key);
    if (n && block->shortValue == kTestOnlyMode) {
        block->result = kHotLinkExists;
        return;
    }
    if (!n && block->tableNumber == kLookUpOnly) {
        block->result = kHotLinkMissing;
        return;
    }
    // What the new dependencies need is had first: a refusal changes nothing.
    FieldBitmap bitmap;
    if (pairs && !BuildFieldBitmap(pairs, &bitmap)) {
        block->result = kHotLinkNoMemory;
        return;
    }
    Handle related = 0;
    int16_t relatedCount = 0;
    bool memory = true;
    if (names) {
        // Names that match no link are passed over without an error. A new link is not in the list
        // yet, so its own name finds nothing here.
        for (int32_t i = 0, count = TbxGetHandleSize(names) / kHotLinkNameRecordBytes; i < count && memory; ++i) {
            const uint8_t* record = TbxDeref(names) + i * kHotLinkNameRecordBytes;
            int32_t relatedKey;
            std::memcpy(&relatedKey, record, 4);
            uint8_t name[32];
            std::memcpy(name, record + 4, 32);
            CutName(name, kNameLimit);
            if (const int32_t found = FindHotLinkByName(name, relatedKey))
                memory = AppendToList<int16_t>(&related, &relatedCount, int16_t(found));
        }
    }
    if (memory && !n) {
        // Room for the new record is the last thing asked for, and the count is raised only when
        // the record is filled in, so until then HotLinkAt does not reach the extra room.
        const int32_t size = (gHotLinks.count + 1) * kHotLinkRecordBytes;
        if (!gHotLinks.records) {
            gHotLinks.records = TbxNewHandleClear(size);
            memory = gHotLinks.records != 0;
        } else {
            TbxSetHandleSize(gHotLinks.records, size);
            memory = TbxMemError() == noErr && TbxGetHandleSize(gHotLinks.records) == size;
        }
    }
    if (!memory) {
        FreeHandle(&bitmap.rows);
        FreeHandle(&related);
        if (gHotLinks.records && gHotLinks.count == 0) FreeHandle(&gHotLinks.records);
        block->result = kHotLinkNoMemory;
        return;
    }
    if (n) {
        HotLinkRecord* r = HotLinkAt(n);
        if (block->tableNumber == kLookUpOnly) {
            // The binding stays as it is.
        } else if (fromFile) {
            r->bound = 0;
            r->previousSaved = 0;
            CopyFileName(r, block);
        } else if (!(r->bound && r->table == block->tableNumber && r->field == block->fieldNumber)) {
            // A binding already waiting at -3 is not remembered, so publishing again before the
            // record is saved keeps the older, settled one: a link on record 12 that is rebound to
            // one field and then to another still has previousRecord 12.
            if (!r->bound || r->record != -3) {
                r->previousSaved = 1;
                r->previousBound = r->bound;
                r->previousRecord = r->record;
                r->previousTable = r->table;
                r->previousField = r->field;
            }
            SetBindingToCurrentRecord(r, block->tableNumber, block->fieldNumber);
        }
    } else {
        n = ++gHotLinks.count;
        HotLinkRecord* r = HotLinkAt(n);
        *r = HotLinkRecord{};
        std::memcpy(r->name, block->text, size_t(block->text[0]) + 1);
        r->key = key;
        r->currentVersion = 1;
        r->ownerPlugin = CallingPluginId;
        r->folder = -1;
        if (fromFile) CopyFileName(r, block);
        else SetBindingToCurrentRecord(r, block->tableNumber, block->fieldNumber);
    }
    HotLinkRecord* r = HotLinkAt(n);
    if (namesWord != -1) {
        r->relatedLinks = Released(r->relatedLinks);
        r->relatedCount = 0;
    }
    if (pairsWord != -1) {
        r->fieldBitmap = Released(r->fieldBitmap);
        r->bitmapTables = 0;
        r->specialA = r->specialB = 0;
    }
    if (pairs) {
        r->fieldBitmap = bitmap.rows;
        r->bitmapTables = bitmap.tables;
        r->specialA = bitmap.specialA;
        r->specialB = bitmap.specialB;
        TbxDisposeHandle(pairs);
    }
    if (names) {
        r->relatedLinks = related;
        r->relatedCount = relatedCount;
        TbxDisposeHandle(names);
    }
    // Subscribers that already hold the link also receive its new related links. Running out of
    // memory here is reported, yet the publication stands and is saved.
    if (namesWord != -1 || pairsWord != -1)
        for (int16_t s = 1; s <= HotLinkSubscriberCount(); ++s) {
            const HotLinkSubscriber* sub = HotLinkSubscriberAt(s);
            if (ListHolds<int16_t>(sub->links, sub->linkCount, int16_t(n))) {
                // Only the links it does not hold yet are added.
                for (int32_t i = 1, c = ListCount<int16_t>(related, relatedCount); i <= c; ++i)
                    if (!AddLinkToSubscriber(s, ListElement<int16_t>(related, i))) block->result = kHotLinkNoMemory;
            }
        }
    SaveList();
}

// --- Selector 55: read ---

// The data of a link bound to a stored record's picture or BLOB field,
// through its owner plug-in; kNoHotLinkData when they cannot be had.
Handle ReadFieldData(const HotLinkRecord& link, EngineCallbackBlock* block) {
    const int16_t table = link.table, field = link.field;
    Handle definition = table >= 1 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
    if (!definition || field < 1 || field > FieldCountOf(definition)) return kNoHotLinkData;
    const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    if (type != kFieldPicture && type != kFieldBlob) return kNoHotLinkData;
    // Record numbers start at 0, so the last valid one is the count less one; the test also turns
    // away negative markers such as -3.
    if (link.record < 0 || link.record >= TableRecordCount(table)) return kNoHotLinkData;
    int32_t length = 0;
    if (!GetRecordAddress(link.record, table, &length)) return kNoHotLinkData;
    TableContext* context = GetTableContext(table);
    if (!context) return kNoHotLinkData;
    // The read leaves the process's current record of the table as it was.
    const uint8_t absent = context->recordAbsent, readOnly = context->readOnly;
    Handle buffer = 0;
    Handle data = kNoHotLinkData;
    if (LoadRecordBuffer(definition, &buffer, link.record, table, 0, 0) == noErr && buffer) {
        TypedValue value{};
        GetFieldValue(definition, buffer, field, &value);
        Handle h;
        int16_t size;
        // The payload is read as a 16-bit size followed by a 32-bit handle, copied out because
        // offset 2 suits no aligned 32-bit read.
        std::memcpy(&size, value.payload, 2);
        std::memcpy(&h, value.payload + 2, 4);
        block->textLength = size;
        block->textHandle = h;
        // An empty field gives 0, which the caller keeps apart from kNoHotLinkData: the link has
        // no data now, but it is not deleted for that.
        data = h ? CallHotLinkPluginSelector4(link.ownerPlugin, int32_t(h), link.name, link.key) : 0;
        // The value went with the buffer.
        block->textLength = 0;
        block->textHandle = 0;
    }
    if (buffer) FreeRecordBuffer(definition, buffer);
    if ((context = GetTableContext(table))) {
        context->recordAbsent = absent;
        context->readOnly = readOnly;
    }
    return data;
}

// The data of a link whose source is a file: the file opened for reading
// by its own folder, else in the structure's folder, and on "file not
// found" in the data file's.
Handle ReadFileData(const HotLinkRecord& link) {
    int16_t ref = 0;
    FSSpec location{};
    OSErr err = TbxFSMakeFSSpec(link.folder, 0, link.fileName, &location);
    if (err == noErr) err = TbxFSpOpenDF(&location, fsRdPerm, &ref);
    const FSSpec* others[2] = {StructureFileLocation, &gDataFile.segment1Location};
    for (const FSSpec* folder : others) {
        if (err == noErr) break;
        if (folder == others[1] && err != fnfErr) break;
        if (!folder || !folder->name[0]) {
            // A location that is not set counts as file not found, which lets the loop go on to
            // the data file's folder.
            err = fnfErr;
            continue;
        }
        err = TbxFSMakeFSSpec(folder->vRefNum, folder->parID, link.fileName, &location);
        if (err == noErr) err = TbxFSpOpenDF(&location, fsRdPerm, &ref);
    }
    if (err != noErr) return kNoHotLinkData;
    const Handle data = CallHotLinkPluginSelector5(link.ownerPlugin, ref, link.name, link.key);
    // The plug-in is given the open file's reference number and the file is closed as soon as it
    // returns, so the plug-in must not keep the reference.
    TbxFSClose(ref);
    return data;
}

// On success the block receives the link's own cached handle and its version; the link stays the
// owner, so the caller must not dispose of the handle. When the data cannot be had the link itself
// is deleted, except for a record not saved yet, which only reports kHotLinkMissing.
void ReadHotLinkDataHandler(EngineCallbackBlock* block) {
    block->handle.Set(0);
    block->long2.Set(0);
    const int32_t n = FindHotLinkByName(block->text, block->long1.Get());
    if (!n) {
        block->result = kHotLinkMissing;
        return;
    }
    block->handle.Set(-1);
    HotLinkRecord* r = HotLinkAt(n);
    // While printing, a link with dependencies takes a new version on each read, which makes the
    // cache test below fail and the data be fetched afresh.
    if (PrintNestingCount > 0 && (r->relatedCount > 0 || r->bitmapTables > 0 || r->specialA || r->specialB))
        ++r->currentVersion;
    if (r->currentVersion == r->cachedVersion && r->cachedData) {
        // The cached handle itself: it stays valid until the link changes.
        block->handle.SetHandle(r->cachedData);
        block->long2.Set(r->currentVersion);
        return;
    }
    if (r->bound && r->record == -3 && r->table >= 1 && r->subscriberKeyCount <= 0) {
        // A record not saved yet has no data to give; the link waits for it.
        block->handle.Set(0);
        block->result = kHotLinkMissing;
        return;
    }
    // A copy, because the plug-in calls below may allocate and move the records handle, which
    // would leave r dangling; r is fetched again after them.
    const HotLinkRecord link = *r;
    Handle data = kNoHotLinkData;
    // Subscriber keys come before the stored source, and of these the last in the list, the one
    // added most recently, is asked.
    if (const int32_t keys = ListCount<int32_t>(link.subscriberKeys, link.subscriberKeyCount); keys > 0)
        data = CallHotLinkPluginSelector6(link.ownerPlugin, ListElement<int32_t>(link.subscriberKeys, keys), link.name,
                                          link.key);
    else if (link.bound)
        data = ReadFieldData(link, block);
    else
        data = ReadFileData(link);
    r = HotLinkAt(n);
    r->cachedVersion = r->currentVersion;
    block->long2.Set(r->currentVersion);
    // A plug-in may hand back the very handle already cached; disposing of it then would destroy
    // the answer.
    if (r->cachedData && r->cachedData != data) TbxDisposeHandle(r->cachedData);
    // With 0 cached, the cache test above fails even at equal versions, so an empty result is
    // asked for again on the next read.
    r->cachedData = data == kNoHotLinkData ? 0 : data;
    if (data == kNoHotLinkData) {
        block->result = kHotLinkMissing;
        block->handle.Set(0);
        DeleteHotLink(n);
        SaveList();
        return;
    }
    block->handle.SetHandle(data);
}

// --- Selector 78: cycles ---

// Whether link `to` can be reached from link `from` through related links,
// `from` itself included.
bool Reaches(int32_t from, int32_t to) {
    std::vector<bool> seen(size_t(gHotLinks.count) + 1, false);
    std::vector<int32_t> pending{from};
    while (!pending.empty()) {
        const int32_t n = pending.back();
        pending.pop_back();
        if (n < 1 || n > gHotLinks.count || seen[size_t(n)]) continue;
        // Tested before related links are followed, so a link checked against itself counts as
        // reached.
        if (n == to) return true;
        seen[size_t(n)] = true;
        const HotLinkRecord* r = HotLinkAt(n);
        for (int32_t i = 1, c = ListCount<int16_t>(r->relatedLinks, r->relatedCount); i <= c; ++i)
            pending.push_back(ListElement<int16_t>(r->relatedLinks, i));
    }
    return false;
}

// Tells whether the first link could depend on the second without closing a loop, by searching
// from the second for the first. If B relies on C and C on A, asking about A on B reports
// kHotLinkCycle. The links are not changed, and a result is written only for a missing link or a
// cycle.
void CheckHotLinkCycleHandler(EngineCallbackBlock* block) {
    uint8_t second[81];
    second[0] = std::min<uint8_t>(block->alphaValue[0], 80);
    std::memcpy(second + 1, block->alphaValue + 1, second[0]);
    const int32_t first = FindHotLinkByName(block->text, block->long1.Get());
    const int32_t other = FindHotLinkByName(second, block->long2.Get());
    if (!first || !other) block->result = kHotLinkMissing;
    else if (Reaches(other, first)) block->result = kHotLinkCycle;
}

// --- Selector 58: subscribe ---

// The field list of a subscription replaced by the pairs, its links added
// again so that their fields join it.
bool ReplaceSubscriberFields(int16_t s, int32_t pairsWord) {
    FieldBitmap bitmap;
    const Handle pairs = IsGivenHandle(pairsWord) ? Handle(uint32_t(pairsWord)) : 0;
    if (pairsWord == -1) return true;
    if (pairs && !BuildFieldBitmap(pairs, &bitmap)) return false;
    if (pairs) TbxDisposeHandle(pairs);
    HotLinkSubscriber* sub = HotLinkSubscriberAt(s);
    sub->fieldBitmap = Released(sub->fieldBitmap);
    sub->fieldBitmap = bitmap.rows;
    sub->bitmapTables = bitmap.tables;
    sub->specialA = bitmap.specialA;
    sub->specialB = bitmap.specialB;
    // The numbers are saved and the list emptied because AddLinkToSubscriber skips links it finds
    // held, and would then leave their fields out of the new bitmap.
    std::vector<int16_t> former;
    for (int32_t i = 1, n = ListCount<int16_t>(sub->links, sub->linkCount); i <= n; ++i)
        former.push_back(ListElement<int16_t>(sub->links, i));
    sub->links = Released(sub->links);
    sub->linkCount = 0;
    bool memory = true;
    // The call stands before the && so that later links are still tried after one has failed.
    for (int16_t link : former) memory = AddLinkToSubscriber(s, link) && memory;
    return memory;
}

// The block is read in three ways. With long1 equal to kFieldListOnlyKey, just the field list from
// long4 is replaced; with a name in text, long1 is the publisher's key; with an empty name, long1
// points to the allowed keys and long2 counts them. In all three, long3 is the subscriber's key.
// An unknown name or a cancelled dialog returns with the result untouched.
void RunSubscribeHotLinkDialog(EngineCallbackBlock* block) {
    const bool fieldsOnly = block->long1.Get() == kFieldListOnlyKey;
    bool queue = true;
    int32_t link = 0;
    if (!fieldsOnly) {
        if (block->long4.Get() == kNoQueueValue) {
            queue = false;
            block->long4.Set(0);
        }
        if (block->text[0]) {
            link = FindHotLinkByName(block->text, block->long1.Get());
            if (!link) return;
            const HotLinkRecord* r = HotLinkAt(link);
            std::memcpy(block->text, r->name, size_t(r->name[0]) + 1);
        } else {
            const int32_t* allowed = static_cast<const int32_t*>(block->long1.GetPointer());
            link = ChooseHotLinkInDialog(allowed, block->long2.Get());
            if (!link) return;
            const HotLinkRecord* r = HotLinkAt(link);
            std::memcpy(block->text, r->name, size_t(r->name[0]) + 1);
            block->long1.Set(r->key);
        }
        if (queue) RegisterHotLinkKey(block->long3.Get());
    }
    const int32_t key = block->long3.Get();
    int16_t s = FindHotLinkEntry(key);
    if (!s && !(s = AddHotLinkEntry(key, CallingPluginId))) {
        block->result = kHotLinkNoMemory;
        return;
    }
    const bool done = link ? AddLinkToSubscriber(s, link) : ReplaceSubscriberFields(s, block->long4.Get());
    if (!done) block->result = kHotLinkNoMemory;
}

} // namespace

// Numbers start at 1, and one outside the list gives null. The pointer lies inside a relocatable
// handle, so it holds good only until something allocates or resizes.
HotLinkRecord* HotLinkAt(int32_t n) {
    if (!gHotLinks.records || n < 1 || n > gHotLinks.count ||
        TbxGetHandleSize(gHotLinks.records) < n * kHotLinkRecordBytes)
        return nullptr;
    return reinterpret_cast<HotLinkRecord*>(TbxDeref(gHotLinks.records) + (n - 1) * kHotLinkRecordBytes);
}

void DisposeHotLinks() {
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        HotLinkRecord* r = HotLinkAt(n);
        if (!r) break;
        ReleaseLinkHandles(r);
    }
    FreeHandle(&gHotLinks.records);
    gHotLinks = HotLinkList{};
    DisposeHotLinkEntries();
}

// Changes link numbers: a list holding 2, 3 and 5 becomes 2 and 4 when link 3 goes. The lists are
// corrected first, while the count still covers the old numbering. Saving the shortened list is
// left to the caller.
void DeleteHotLink(int32_t n) {
    if (!HotLinkAt(n)) return;
    // n leaves every list; the numbers above it move down.
    auto renumber = [n](Handle list, int16_t count) {
        int32_t kept = 0;
        for (int32_t i = 1, c = ListCount<int16_t>(list, count); i <= c; ++i) {
            const int16_t v = ListElement<int16_t>(list, i);
            if (v == n) continue;
            SetListElement<int16_t>(list, ++kept, int16_t(v > n ? v - 1 : v));
        }
        return count > 0 ? int16_t(kept) : count;
    };
    for (int32_t i = 1; i <= gHotLinks.count; ++i) {
        if (i == n) continue;
        HotLinkRecord* r = HotLinkAt(i);
        r->relatedCount = renumber(r->relatedLinks, r->relatedCount);
    }
    for (int16_t s = 1; s <= HotLinkSubscriberCount(); ++s) {
        HotLinkSubscriber* sub = HotLinkSubscriberAt(s);
        sub->linkCount = renumber(sub->links, sub->linkCount);
    }
    HotLinkRecord* r = HotLinkAt(n);
    ReleaseLinkHandles(r);
    uint8_t* base = TbxDeref(gHotLinks.records);
    // With five links and n = 2, records 3 to 5 move onto 2 to 4. Their handles travel along as
    // plain bytes, so those of n had to be released before being overwritten.
    std::memmove(base + (n - 1) * kHotLinkRecordBytes, base + n * kHotLinkRecordBytes,
                 size_t(gHotLinks.count - n) * kHotLinkRecordBytes);
    --gHotLinks.count;
    if (gHotLinks.count == 0) FreeHandle(&gHotLinks.records);
    else TbxSetHandleSize(gHotLinks.records, gHotLinks.count * kHotLinkRecordBytes);
}

void NotifyHotLinksOfModifiedFields() {
    NoteFormStep("NotifyHotLinksOfModifiedFields", nullptr);
    const ProcessRecord* process = CurrentProcessRecord();
    if (HotLinkSubscriberCount() == 0 || (process && process->webRequest.IsWebProcess)) return;
    const int16_t level = process ? process->entryLevel : 0;
    // The level is used as a shift on the modification mark and must lie within 0 to 31.
    if (level < 0 || level > 31) return;
    const int16_t tables = std::min<int16_t>(GetTableCount(), kHighestTable);
    // One row per table, laid out like the stored bitmaps so that BitmapsMeet can compare them
    // byte by byte. If field 7 of table 2 was modified at level 1, bit 1 of its mark is set, and
    // bit 7 of the second row is set here.
    std::vector<uint8_t> modified(size_t(std::max<int16_t>(tables, 0)) * kHotLinkBitmapRow, 0);
    for (int16_t t = 1; t <= tables; ++t) {
        const int16_t fields = std::min<int16_t>(FieldCountOf(GetTableDefinition(t)), kHighestField);
        for (int16_t f = 1; f <= fields; ++f)
            if ((FieldModificationMark(t, f) >> level) & 1u)
                SetBit(modified.data() + (t - 1) * kHotLinkBitmapRow, f);
    }
    bool queued = false;
    for (int16_t s = 1; s <= HotLinkSubscriberCount(); ++s) {
        const HotLinkSubscriber* sub = HotLinkSubscriberAt(s);
        if (!sub->fieldBitmap || !BitmapsMeet(sub->fieldBitmap, sub->bitmapTables, modified)) continue;
        ++gHotLinks.changeCounter;
        gHotLinks.notifiedForForms = gHotLinks.notifiedForWindows = 1;
        RegisterHotLinkKey(sub->key);
        queued = true;
    }
    if (!queued) return;
    std::vector<bool> marked(size_t(gHotLinks.count) + 1, false);
    // These are the links whose own fields changed; Propagate then adds the ones that depend on
    // them.
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        const HotLinkRecord* r = HotLinkAt(n);
        marked[size_t(n)] = r->fieldBitmap && BitmapsMeet(r->fieldBitmap, r->bitmapTables, modified);
    }
    Propagate(marked);
}

void DeliverHotLinkUpdates(FormEventContext* context) {
    FormState* form = context ? context->form : nullptr;
    if (!form || form->webForm) return;
    // The counter shows changes since this form last looked; the flag forces a pass even when the
    // form has already seen the current count.
    if (form->hotLinkCounter == gHotLinks.changeCounter && !gHotLinks.notifiedForForms) return;
    form->hotLinkCounter = gHotLinks.changeCounter;
    // Cleared before the walk, so a notification raised by an area's event is kept for the next
    // call.
    gHotLinks.notifiedForForms = 0;
    const Handle page = form->pageObjects;
    // An area's event may switch the form or its page, after which the chain being walked no
    // longer applies, so both are compared before each step.
    for (Handle object = page; object && context->form == form && form->pageObjects == page;
         object = FormObjectOf(object)->next) {
        if (!IsAreaObject(object)) continue;
        const int32_t key = FormObjectAs<ActiveObjectRecord>(object)->privateData;
        const int16_t position = key ? FindHotLinkKey(key) : 0;
        if (!position) continue;
        // Taken first: a link the area's event notifies again queues it anew.
        RemoveHotLinkKey(position);
        const ProcessRecord* process = CurrentProcessRecord();
        // The event record is global; it is saved whole and put back so that an event already in
        // progress finds its own values again.
        const FormEventRecord saved = CurrentFormEvent;
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.eventCode = kUpdateEvent;
        CurrentFormEvent.firstValue = process ? process->currentTable : 0;
        CurrentFormEvent.reply = process ? process->entryLevel : 0;
        SetFormScrollAndClip(context);
        RunThenRedrawForm(object, 1, form);
        CurrentFormEvent = saved;
    }
}

// Requests 52, 55, 58 and 78 look links up themselves, since they may create one, let the user
// choose one or name two. The rest need an existing link, so an unknown selector with an unknown
// link reports kHotLinkMissing rather than -1.
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block) {
    if (!block) return;
    if (selector != 78) CutName(block->text, kNameLimit);
    switch (selector) {
    case 52: PublishHotLinkHandler(block); return;
    case 55: ReadHotLinkDataHandler(block); return;
    case 58: RunSubscribeHotLinkDialog(block); return;
    case 78: CheckHotLinkCycleHandler(block); return;
    default: break;
    }
    const int32_t n = FindHotLinkByName(block->text, block->long1.Get());
    if (!n) {
        block->result = kHotLinkMissing;
        return;
    }
    switch (selector) {
    case 53:
        DeleteHotLink(n);
        SaveList();
        return;
    case 54: {
        std::vector<bool> marked(size_t(gHotLinks.count) + 1, false);
        marked[size_t(n)] = true;
        Propagate(marked);
        for (int16_t s = 1; s <= HotLinkSubscriberCount(); ++s) {
            const HotLinkSubscriber* sub = HotLinkSubscriberAt(s);
            // Looking for n alone is enough, because a subscriber to a link that depends on n was
            // given n as well.
            if (ListHolds<int16_t>(sub->links, sub->linkCount, int16_t(n))) RegisterHotLinkKey(sub->key);
        }
        return;
    }
    case 59: {
        HotLinkRecord* r = HotLinkAt(n);
        const int32_t key = block->long3.Get();
        // Adding a key twice changes nothing, not even its place, which matters because a read
        // asks the last key.
        if (ListHolds<int32_t>(r->subscriberKeys, r->subscriberKeyCount, key)) return;
        // Packed fields cannot be passed by address, so copies are grown and stored back only on
        // success.
        Handle keys = r->subscriberKeys;
        int16_t count = r->subscriberKeyCount;
        if (!AppendToList<int32_t>(&keys, &count, key)) {
            block->result = kHotLinkNoMemory;
            return;
        }
        r = HotLinkAt(n);
        r->subscriberKeys = keys;
        r->subscriberKeyCount = count;
        return;
    }
    case 62: return;
    case 63: {
        HotLinkRecord* r = HotLinkAt(n);
        const int32_t key = block->long3.Get();
        // Kept entries slide down over removed ones, so 7, 9, 7 without 7 leaves 9 and a count of
        // 1. The handle keeps its size; the count alone marks the end.
        int32_t kept = 0;
        for (int32_t i = 1, c = ListCount<int32_t>(r->subscriberKeys, r->subscriberKeyCount); i <= c; ++i) {
            const int32_t v = ListElement<int32_t>(r->subscriberKeys, i);
            if (v != key) SetListElement<int32_t>(r->subscriberKeys, ++kept, v);
        }
        if (r->subscriberKeyCount > 0) r->subscriberKeyCount = int16_t(kept);
        return;
    }
    default: block->result = -1; return;
    }
}
