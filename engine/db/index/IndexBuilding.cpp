// Creating, filling and discarding indexes: the body of the index-building
// process, the descriptor table's growth, the bottom-up build from a sorted
// table, the build by scanning every record, and the stop dialog.
//
// The bottom-up build plans every level before it writes anything: a level
// that receives T keys in order is cut into P pages and P - 1 separators
// that go one level up, with P as near as possible to the count that fills
// pages to k keys while no page below the root holds fewer than M / 2 or
// more than M keys. Pages are then filled in one pass over the sorted keys
// and each one is saved once, when it is closed.
#include "engine/db/IndexJobs.h"
#include "engine/services/Progress.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/services/EngineQuit.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Backup.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/bulk/BulkProgress.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/index/IndexTree.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Runs the queue of index jobs, which create or discard the index of a field. A create job first
// discards indexes with the same key, then claims a descriptor and fills it bottom-up from sorted
// values or, failing that, by inserting the keys record by record. Failure travels through
// IndexErrorFlag rather than through return values alone, and the stop and stopAll flags of
// gIndexBuild are polled during the work. Long steps let other processes run, so descriptors and
// definitions are looked up again afterwards. The outcome is stored in the field's index number
// and flags.
uint8_t IndexJobRunning = 0;

namespace {

constexpr int32_t kDescriptorUnit = 512;
constexpr DataAddress kFirstStoredPageList = 8715;
constexpr int16_t kCreateErrorText = 10;
constexpr int16_t kLockedRecordItem = 10;

// 'insy' 1 in the engine's resources turns the bottom-up build off; looked
// up once.
int8_t gBottomUpRefused = -1;

bool BottomUpRefused() {
    if (gBottomUpRefused < 0) {
        // With resource loading off, the lookup tells whether the resource exists without reading
        // its data. The setting is global, so it must be turned on again straight after.
        TbxSetResLoad(0);
        gBottomUpRefused = TbxGetResource(MakeFourCharCode("insy"), 1) ? 1 : 0;
        TbxSetResLoad(1);
    }
    return gBottomUpRefused == 1;
}

// The definition and field a key names (descending its subtable path);
// field 0 when it names none.
int16_t ResolveJobKey(const IndexJobKey& key, Handle* definition) {
    *definition = GetTableDefinition(key.table);
    // Each step of the path must name a subtable field. With path 4, 2 and field 3, the walk
    // enters the subtable of field 4, then that of its field 2, and field 3 is checked there.
    for (int16_t d = 0; *definition && d < std::min<int16_t>(key.depth, 16); ++d) {
        int16_t f = key.path[d];
        if (f < 1 || f > FieldCountOf(*definition) ||
            LoadAt<int16_t>(FieldDescriptorOf(*definition, f) + kFieldType) != kFieldSubtableType)
            return 0;
        *definition = LoadAt<Handle>(FieldDescriptorOf(*definition, f) + kFieldSubtable);
    }
    if (!*definition || key.field < 1 || key.field > FieldCountOf(*definition)) return 0;
    return key.field;
}

void SetFieldIndex(Handle definition, int16_t field, int16_t index, uint16_t setBits, uint16_t clearBits) {
    uint8_t* d = FieldDescriptorOf(definition, field);
    StoreAt<int16_t>(d + kFieldIndexNumber, index);
    uint16_t flags = LoadAt<uint16_t>(d + kFieldFlags);
    // Clearing comes last, so a bit passed in both masks ends up cleared.
    flags = uint16_t((flags | setBits) & ~clearBits);
    StoreAt<uint16_t>(d + kFieldFlags, flags);
}

// Clears the indexed bit of every field using the index, in every table and
// subtable; true when one was found.
bool UnmarkFieldsOfIndex(Handle definition, int16_t index) {
    bool found = false;
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        uint8_t* d = FieldDescriptorOf(definition, f);
        if (LoadAt<int16_t>(d + kFieldType) == kFieldSubtableType) {
            // The recursive call stands before the "or", since the other order would skip the
            // remaining subtables once a field was found.
            if (Handle sub = LoadAt<Handle>(d + kFieldSubtable)) found = UnmarkFieldsOfIndex(sub, index) || found;
            continue;
        }
        if (LoadAt<int16_t>(d + kFieldIndexNumber) != index) continue;
        // The index number stays in the field, and just the indexed bit goes.
        StoreAt<uint16_t>(d + kFieldFlags, uint16_t(LoadAt<uint16_t>(d + kFieldFlags) & ~kFieldIndexed));
        found = true;
    }
    return found;
}

void UnmarkIndexEverywhere(int16_t index) {
    // Tables are numbered without gaps here: the first number without a definition ends the loop.
    for (int16_t t = 1; Handle definition = GetTableDefinition(t); ++t)
        if (UnmarkFieldsOfIndex(definition, index)) MarkResourceChangedAndUpdate(definition, 1);
}

// The progress title of a build: list 12 item 2, the table and the field.
void BuildTitle(const IndexJobKey& key, Handle definition, int16_t field, uint8_t* title) {
    // title and part take turns as source and destination, so a string is not joined onto itself.
    // The last join lands in part and is copied back with its length byte.
    uint8_t part[256], name[256];
    GetIndexedString(title, kBulkProgressList, 2);
    GetTableName(key.table, name);
    ConcatPStrings(part, title, name);
    static const uint8_t separator[] = {1, '.'};
    ConcatPStrings(title, part, separator);
    CopyPString(FieldDescriptorOf(definition, field) + kFieldName, name, 32);
    ConcatPStrings(part, title, name);
    std::memcpy(title, part, size_t(part[0]) + 1);
}

// --- Discarding ---

void FreeStoredIndexPages(int16_t index) {
    // Gives back the file space of an index: the pages, the address pages that locate them and
    // last the page list. The descriptor must still hold its page count and addresses, so this
    // runs before DiscardIndex resets them.
    IndexDescriptor* d = GetIndexDescriptor(index);
    if (d->pageListAddress < kFirstStoredPageList) return;
    int32_t pages = d->pageCount;
    // Rounds up, so one page beyond a full address page takes a second address page. The list is
    // then capped at the number of 4-byte addresses its block can hold.
    int32_t addressPages = (pages + kIndexPagesPerAddressPage - 1) / kIndexPagesPerAddressPage;
    std::vector<DataAddress> list(size_t(std::min<int32_t>(addressPages, kIndexPageListBytes / 4)), 0);
    if (!list.empty()) {
        // The loaded list is preferred to the stored one and is already in the machine's byte
        // order. Only a list read from the file may need swapping.
        if (d->pageList && CacheBlockSize(d->pageList) >= int32_t(4 * list.size()))
            std::memcpy(list.data(), TbxDeref(d->pageList), 4 * list.size());
        else if (ReadAtDataAddress(list.data(), int32_t(4 * list.size()), d->pageListAddress, 0, 0) == noErr &&
                 !gDataFile.native)
            for (DataAddress& a : list) a = DataAddress(TbxSwapLong(uint32_t(a)));
    }
    uint8_t title[256];
    GetIndexedString(title, kIndexDiscardList, 1);
    OpenBulkProgress(kProgressIndexBuild, title);
    std::vector<int32_t> entries(2 * kIndexPagesPerAddressPage);
    for (size_t a = 0; a < list.size(); ++a) {
        if (list[a] <= 0) continue;
        // The descriptor is fetched again on each round because descriptors live in a handle that
        // can be resized, and the progress calls come in between.
        d = GetIndexDescriptor(index);
        Handle loaded = d->addressPages && CacheBlockSize(d->addressPages) > int32_t(4 * a)
                            ? LoadAt<Handle>(reinterpret_cast<uint8_t*>(TbxDeref(d->addressPages)) + 4 * a)
                            : 0;
        if (loaded) {
            std::memcpy(entries.data(), TbxDeref(loaded), kIndexAddressPageBytes);
        } else if (ReadAtDataAddress(entries.data(), kIndexAddressPageBytes, list[a], 0, 0) == noErr) {
            if (!gDataFile.native)
                for (int32_t& e : entries) e = int32_t(TbxSwapLong(uint32_t(e)));
        } else {
            continue;
        }
        for (int32_t s = 0; s < kIndexPagesPerAddressPage; ++s) {
            int32_t page = int32_t(a) * kIndexPagesPerAddressPage + s;
            // The last address page is usually part full, and slots past the page count hold no
            // page.
            if (page >= pages) break;
            // Entries are pairs, the address of a page and then its length in bytes.
            DataAddress at = entries[size_t(2 * s)];
            int32_t length = entries[size_t(2 * s + 1)];
            // At least one page unit is given back, even when the recorded length is smaller.
            if (at > 0) FreeDataFileSpace(at, std::max<int32_t>(length, kIndexPageUnit));
            UpdateProgress(page + 1, pages);
        }
        // The address page goes after the pages it lists, once its entries have been used.
        FreeDataFileSpace(list[a], kIndexAddressPageBytes);
    }
    CloseBulkProgress();
    FreeDataFileSpace(GetIndexDescriptor(index)->pageListAddress, kIndexPageListBytes);
}

void DropCachedPagesOf(int16_t index) {
    // The page numbers are collected first and removed afterwards, so that the cache is not
    // changed while it is being walked.
    std::vector<int32_t> pages;
    ForEachCachedIndexPage(
        index, [](int32_t page, Handle, void* list) { static_cast<std::vector<int32_t>*>(list)->push_back(page); },
        &pages);
    for (int32_t page : pages) RemoveCachedIndexPage(page, index);
}

void FreeLoadedTables(IndexDescriptor* d) {
    if (d->addressPages) {
        // The block holds one 4-byte handle for each address page, null where none is loaded.
        // Those handles must be released before the block, which is the place they are found.
        int32_t n = CacheBlockSize(d->addressPages) / 4;
        for (int32_t i = 0; i < n; ++i) {
            Handle h = LoadAt<Handle>(reinterpret_cast<uint8_t*>(TbxDeref(d->addressPages)) + 4 * i);
            if (h) CacheRelease(h);
        }
        CacheRelease(d->addressPages);
        d->addressPages = 0;
    }
    if (d->pageList) {
        CacheRelease(d->pageList);
        d->pageList = 0;
    }
}

// --- Creating a descriptor ---

int32_t DescriptorUnits(int32_t count) {
    // Rounds up to whole units: 512 bytes take one, 513 take two.
    return (count * int32_t(sizeof(IndexDescriptor)) + kDescriptorUnit - 1) / kDescriptorUnit;
}

// Grows the descriptor table by one slot, moving its stored area when its
// size in 512-byte units changes; the new number or the error (negative).
int32_t GrowDescriptorTable() {
    TableDirectoryHeader* head = TableDirectoryHead();
    int16_t count = IndexDescriptorCount();
    int32_t oldUnits = DescriptorUnits(count), newUnits = DescriptorUnits(count + 1);
    bool hasArea = head->indexTableAddress > 0;
    // The new area is allocated before the old one is freed, so a failed allocation leaves the
    // directory pointing at its old area.
    if (!hasArea || oldUnits != newUnits) {
        DataAddress area = AllocateDataFileSpace(newUnits * kDescriptorUnit, 0);
        if (area == kNoDataAddress) return gUtil.LastToolboxError ? gUtil.LastToolboxError : -9999;
        head = TableDirectoryHead();
        if (hasArea) FreeDataFileSpace(head->indexTableAddress, oldUnits * kDescriptorUnit);
        head->indexTableAddress = area;
        // The new area has none of the descriptors yet, so all existing ones are marked for
        // writing, changed or not.
        for (int16_t i = 1; i <= count; ++i) GetIndexDescriptor(i)->flags |= kIndexDescriptorWrite | kIndexDescriptorChanged;
    }
    TbxSetHandleSize(gDataFile.indexDescriptors, int32_t(sizeof(IndexDescriptor)) * (count + 1));
    if (TbxMemError()) return -108;
    std::memset(TbxDerefAs<IndexDescriptor>(gDataFile.indexDescriptors) + count, 0, sizeof(IndexDescriptor));
    // The count is raised only after the handle has grown and the new slot is zeroed, so it does
    // not cover a slot without memory.
    TableDirectoryHead()->indexCount = int16_t(count + 1);
    gDataFile.directoryChanged = 1;
    gDataFile.dataFileChanged = 1;
    gFlush.changedBlocks = 1;
    return count + 1;
}

// --- The bottom-up build ---

// One level of the tree being built: its plan (pages and keys a page) and
// the page being filled.
struct BuildLevel {
    int32_t pages = 0;   // P
    int32_t base = 0;    // keys of every page, one more for the first `extra`
    int32_t extra = 0;
    int32_t pageIndex = 0;
    int32_t pageNumber = -1;
    // Null while no page of this level is open.
    Handle page = 0;
    // The child page left of the first key, or -1 on the lowest level, which has no children.
    int32_t leftmost = -1;
    std::vector<IndexKey> keys;
    // With base 6 and extra 10, pages 0 to 9 take seven keys and later ones six.
    int32_t Planned() const { return base + (pageIndex < extra ? 1 : 0); }
};

// Plans the levels for n keys with k keys a page wanted, at most maxKeys.
std::vector<BuildLevel> PlanLevels(int32_t n, int32_t k, int32_t maxKeys) {
    // Works upward from the leaves until a level fits one page. For 100 keys with k 7 and a
    // maximum of 10, the leaves get 13 pages: 12 keys become separators and 88 stay, seven in each
    // of ten pages and six in three. The 12 separators fill two pages with six and five keys, and
    // the one left over forms the root.
    std::vector<BuildLevel> levels;
    int32_t items = n, half = maxKeys / 2;
    for (;;) {
        BuildLevel level;
        // A page and the separator after it use up k + 1 keys, and the last page has no separator,
        // hence the added 1. This count and the next are rounded up.
        int32_t wanted = (items + 1 + k) / (k + 1);
        int32_t fewest = (items + 1 + maxKeys) / (maxKeys + 1);
        // Rounded down, because one page more would leave some below half full.
        int32_t most = (items + 1) / (half + 1);
        // The upper bound on keys a page outranks the lower one: when the two counts conflict, the
        // fewest pages that can hold the keys wins.
        int32_t pages = std::max(fewest, std::min(wanted, most));
        if (pages < 1 || items <= maxKeys) pages = std::max<int32_t>(1, pages);
        if (pages == 1 && items > maxKeys) pages = 2;
        level.pages = pages;
        int32_t held = items - (pages - 1);
        level.base = held / pages;
        level.extra = held % pages;
        levels.push_back(std::move(level));
        if (pages == 1) break;
        // The separators between the pages are the keys of the next level up.
        items = pages - 1;
    }
    return levels;
}

// Turns one slot of the sorted value block into a tree key. The key is zeroed first so that the
// parts its type does not use have a fixed content, and child starts at -1 until the key becomes a
// separator.
IndexKey SlotKey(uint8_t keyType, const uint8_t* slot, int32_t record) {
    IndexKey key;
    std::memset(&key, 0, sizeof key);
    key.record = record;
    key.child = -1;
    switch (keyType) {
    case kFieldAlpha:
        // Text is cut to 80 characters, as EnterRecordKeys does, so both builds limit keys alike.
        key.alpha[0] = std::min<uint8_t>(slot[0], 80);
        std::memcpy(key.alpha + 1, slot + 1, key.alpha[0]);
        break;
    case kFieldReal:
        std::memcpy(&key.real, slot, 8);
        break;
    case kFieldDate:
        std::memcpy(key.date, slot, 6);
        break;
    case kFieldBoolean:
        // Any nonzero value becomes 1, so all true values compare equal.
        key.shortValue = LoadAt<int16_t>(slot) ? 1 : 0;
        break;
    case kFieldInteger:
        key.shortValue = LoadAt<int16_t>(slot);
        break;
    case kFieldLong:
    case kFieldTime:
        key.longValue = LoadAt<int32_t>(slot);
        break;
    default:
        key.eightByte = LoadAt<int64_t>(slot);
        break;
    }
    return key;
}

struct BottomUp {
    uint8_t keyType = 0;
    std::vector<BuildLevel> levels;
    bool failed = false;
};

bool StartPage(BuildLevel* level, int32_t leftmost) {
    // A new page has its number and handle put straight into the level, so the caller must have
    // closed the previous page and noted its number if it is still needed.
    if (!AllocateIndexPage(&level->pageNumber, &level->page)) return false;
    level->leftmost = leftmost;
    level->keys.clear();
    return true;
}

// Stores the collected keys in the page and saves it. The page is released even when a step fails,
// and pageIndex moves on, so Planned() then gives the share of the next page.
bool ClosePage(BuildLevel* level) {
    bool ok = SetPageKeys(level->page, level->keys, level->leftmost);
    if (!ok) FailIndexOperation(-108);
    ok = ok && SaveIndexPage(level->pageNumber, level->page);
    ReleaseIndexPage(&level->page);
    ++level->pageIndex;
    return ok;
}

// Places the next key at level l: into its page while the plan allows,
// else as a separator one level up with a new page of this level to its
// right.
bool PlaceKey(BottomUp* b, size_t l, IndexKey key) {
    // If a leaf is planned for seven keys, keys one to seven go into page A. The eighth closes A,
    // opens B and moves up with B as its child, and the ninth is the first key in B. The recursion
    // ends because the plan gives the top level a single page with room for all separators that
    // reach it.
    BuildLevel& level = b->levels[l];
    if (int32_t(level.keys.size()) < level.Planned()) {
        level.keys.push_back(key);
        return true;
    }
    // Kept now, since StartPage overwrites the number and a new upper level needs it as its
    // leftmost child.
    int32_t closed = level.pageNumber;
    if (!ClosePage(&level)) return false;
    BuildLevel& again = b->levels[l];
    // Above the leaves, the key already has a child holding the keys that follow it. As the key
    // moves up, that child becomes the leftmost one of the new page, so no subtree is lost.
    int32_t childOfNew = l == 0 ? -1 : key.child;
    if (!StartPage(&again, childOfNew)) return false;
    key.child = again.pageNumber;
    BuildLevel& upper = b->levels[l + 1];
    // The first page of an upper level is opened when its first separator arrives. Later pages
    // there are opened by that level's own overflow.
    if (!upper.page && upper.pageIndex == 0 && !StartPage(&upper, closed)) return false;
    return PlaceKey(b, l + 1, key);
}

// Sorts runs of equal values by record number, the order the tree keeps.
void OrderEqualRuns(uint8_t keyType, int32_t* records, uint8_t* values, int16_t size, int32_t n) {
    std::vector<uint8_t> run;
    std::vector<std::pair<int32_t, size_t>> order;
    int32_t start = 0;
    // Runs one step past the last key so that the final run is closed too.
    for (int32_t i = 1; i <= n; ++i) {
        bool equal = false;
        if (i < n) {
            IndexKey previous = SlotKey(keyType, values + int64_t(i - 1) * size, records[i - 1]);
            IndexKey next = SlotKey(keyType, values + int64_t(i) * size, records[i]);
            TypedValue value;
            IndexKeyToValue(keyType, &previous, &value);
            equal = CompareValueWithIndexKey(&value, &next, -1, 1) == 0;
        }
        if (equal) continue;
        if (i - start > 1) {
            order.clear();
            for (int32_t j = start; j < i; ++j) order.emplace_back(records[j], size_t(j - start));
            if (!std::is_sorted(order.begin(), order.end())) {
                std::sort(order.begin(), order.end());
                // The slots are copied before they are overwritten, because the reordering writes
                // into the same range. Records 9, 4, 7 become 4, 7, 9 and take their values from
                // old places 1, 2 and 0, so a value stays with its record.
                run.assign(values + int64_t(start) * size, values + int64_t(i) * size);
                for (size_t j = 0; j < order.size(); ++j) {
                    records[start + int32_t(j)] = order[j].first;
                    std::memcpy(values + (int64_t(start) + int64_t(j)) * size, run.data() + order[j].second * size_t(size),
                                size_t(size));
                }
            }
        }
        start = i;
    }
}

// --- The scan build ---

// Enters the keys of one record: at the field's own level its value with
// the record's number, above it those of every subrecord of the path.
void EnterRecordKeys(Handle definition, Handle buffer, const IndexJobKey& key, int16_t depth, int32_t record) {
    // depth counts the path steps already taken, so a field directly in the table is handled at
    // once. The index is not passed: BuildIndexByScan holds its lock around the call.
    if (depth >= key.depth) {
        TypedValue value;
        std::memset(&value, 0, sizeof value);
        GetFieldValue(definition, buffer, key.field, &value);
        if (value.type == kFieldAlpha && value.payload[0] > 80) value.payload[0] = 80;
        InsertIndexKey(&value, record);
        DisposeValue(&value);
        return;
    }
    int16_t f = key.path[depth];
    if (f < 1 || f > FieldCountOf(definition)) return;
    Handle sub = LoadAt<Handle>(FieldDescriptorOf(definition, f) + kFieldSubtable);
    const RecordBuffer* header = TbxDerefAs<RecordBuffer>(buffer);
    if (!sub || f > header->fieldCount || !header->separateHandles) return;
    // Fields count from 1, the handles from 0. A null handle means no subrecords, and then no key
    // is entered.
    Handle h = TbxDerefAs<Handle>(header->separateHandles)[f - 1];
    while (h) {
        // Read before the recursion, so the walk does not need h again after the call.
        Handle next = TbxDerefAs<RecordBuffer>(h)->nextSubrecord;
        EnterRecordKeys(sub, h, key, int16_t(depth + 1), record);
        h = next;
    }
}

bool ScanStopRequested() {
    // The dialog is offered to the designer alone. The flag is cleared first, so one interruption
    // opens it once.
    if (InterruptedFlag && GetUserGroupTables().designer && !ProcessToldToEnd()) {
        InterruptedFlag = 0;
        StopIndexingDialog();
    }
    return gIndexBuild.stop || gIndexBuild.stopAll || ProcessToldToEnd();
}

// --- Jobs ---

void RunCreateJob(IndexJobEntry job) {
    Handle definition = 0;
    int16_t field = ResolveJobKey(job.key, &definition);
    if (!field) return;
    // After a request to stop everything, the field is left without an index and nothing is
    // allocated.
    if (gIndexBuild.stopAll) {
        SetFieldIndex(definition, field, -1, 0, kFieldIndexed);
        MarkResourceChangedAndUpdate(definition, 1);
        return;
    }
    uint8_t type = uint8_t(LoadAt<int16_t>(FieldDescriptorOf(definition, field) + kFieldType));
    if (!IsIndexableType(type)) {
        SetFieldIndex(definition, field, -1, 0, kFieldIndexed);
        MarkResourceChangedAndUpdate(definition, 1);
        return;
    }
    int16_t index = CreateIndexDescriptor(type, job.key);
    if (index == -1) {
        IndexErrorFlag = 1;
        return;
    }
    // The field gets its index number before the build, and the flags are settled by the outcome
    // below.
    SetFieldIndex(definition, field, index, kFieldIndexed, 0);
    IndexErrorFlag = 0;
    bool built = false;
    // The sorted build handles fields directly in a table that has records. Subtable fields and
    // empty tables go to the scan.
    bool bottomUp = job.bottomUp && !BottomUpRefused() && TableRecordCount(job.key.table) > 0 && job.key.depth < 1;
    if (bottomUp) {
        // Both tests are needed, because the function also returns true for a build that ran and
        // failed and reports that through IndexErrorFlag.
        built = BuildIndexWithProgress(job.key, index, job.fill) && !IndexErrorFlag;
        bool userStop = gIndexBuild.stop || gIndexBuild.stopAll || ProcessToldToEnd();
        // The scan is a second attempt for failures such as a sort that did not succeed. It is not
        // tried after a stop request or after -9999, the error used here when no file space could
        // be allocated.
        if (!built && !userStop && gUtil.LastToolboxError != -9999) {
            // The errors are cleared first, since the scan ends at the first record it handles
            // while IndexErrorFlag is set.
            IndexErrorFlag = 0;
            LastError = 0;
            gUtil.LastToolboxError = 0;
            // The pages the failed build made go with a fresh descriptor.
            DiscardIndex(index);
            index = CreateIndexDescriptor(type, job.key);
            if (index == -1) {
                IndexErrorFlag = 1;
                SetFieldIndex(definition, field, -1, 0, kFieldIndexed | kFieldRebuildIndex);
                MarkResourceChangedAndUpdate(definition, 1);
                return;
            }
            // The new descriptor may have another number, as the first free slot is taken, so the
            // field is pointed at it again.
            SetFieldIndex(definition, field, index, kFieldIndexed, 0);
            BuildIndexByScan(job.key, index);
            built = !IndexErrorFlag;
        }
    } else {
        BuildIndexByScan(job.key, index);
        built = !IndexErrorFlag;
    }
    // Looked up again because other processes may have run during the build.
    ResolveJobKey(job.key, &definition);
    if (built) {
        SetFieldIndex(definition, field, index, 0, kFieldRebuildIndex);
    } else {
        // A process told to end leaves the field indexed and pending, so
        // that the build is repeated later.
        if (ProcessToldToEnd())
            SetFieldIndex(definition, field, -1, kFieldIndexed | kFieldRebuildIndex, 0);
        else
            SetFieldIndex(definition, field, -1, 0, kFieldIndexed | kFieldRebuildIndex);
        // The field has already let go of the index when its pages are freed.
        DiscardIndex(index);
    }
    MarkResourceChangedAndUpdate(definition, 1);
}

void RunDiscardJob(const IndexJobEntry& job) {
    int16_t index = job.index;
    IndexDescriptor* d = GetIndexDescriptor(index);
    if (!d || d->keyType == kFreeIndexSlot) return;
    while (GetIndexDescriptor(index) && GetIndexDescriptor(index)->claim > 15) YieldProcess();
    // There is no yield between the last test of the claim and this line, so the index cannot be
    // claimed by another process in between.
    GetIndexDescriptor(index)->claim = kIndexClaimed;
    // The fields lose their indexed bit before the storage goes, so that none is still marked as
    // indexed by an index that has been freed.
    UnmarkIndexEverywhere(index);
    FlushAllVolumes();
    DiscardIndex(index);
    if (IndexDescriptor* after = GetIndexDescriptor(index)) after->claim = 0;
}

} // namespace

// Spreads fill, a percentage, over the upper half of a page. With a maximum of 10, fill 0 gives 5
// keys, fill 50 gives 7, and fill 100 gives 9, because one place is always left for a later
// insertion.
int16_t KeysPerBuiltPage(int16_t maxKeys, int16_t fill) {
    int32_t half = maxKeys / 2;
    int32_t k = half + (int32_t(fill) * half) / 100;
    return int16_t(std::min<int32_t>(k, maxKeys - 1));
}

// Frees all that an index owns but keeps its slot, marked free, so the other indexes keep their
// numbers and CreateIndexDescriptor can use it again.
void DiscardIndex(int16_t index) {
    IndexDescriptor* d = GetIndexDescriptor(index);
    if (!d) return;
    // Cached pages go first, so none is left that belongs to file space about to be freed.
    DropCachedPagesOf(index);
    // The three flush bits are held while storage and descriptor disagree, and are released in the
    // opposite order once the descriptor is reset.
    HoldFlushBit(kFlushIndexes, index);
    HoldFlushBit(kFlushIndexAddressTables, index);
    HoldFlushBit(kFlushIndexPageLists, index);
    FreeStoredIndexPages(index);
    d = GetIndexDescriptor(index);
    FreeLoadedTables(d);
    d->keyType = kFreeIndexSlot;
    d->pageCount = 0;
    d->root = -1;
    d->firstFree = -1;
    d->pageListAddress = kNoDataAddress;
    // The emptied descriptor is marked too, so that the freed slot also reaches the file.
    d->flags |= kIndexDescriptorWrite | kIndexDescriptorChanged;
    ReleaseFlushBit(kFlushIndexPageLists, index);
    ReleaseFlushBit(kFlushIndexAddressTables, index);
    ReleaseFlushBit(kFlushIndexes, index);
    gFlush.changedBlocks = 1;
}

// Space for the page list is allocated before a slot is looked for, so a full file leaves the
// descriptor table untouched. Returns -1 after reporting the error.
int16_t CreateIndexDescriptor(uint8_t keyType, const IndexJobKey& key) {
    DataAddress pageList = AllocateDataFileSpace(kIndexPageListBytes, 0);
    OSErr err = pageList == kNoDataAddress ? OSErr(-9999) : OSErr(noErr);
    int32_t index = -1;
    if (!err) {
        for (int16_t i = 1; i <= IndexDescriptorCount() && index < 0; ++i)
            if (GetIndexDescriptor(i)->keyType == kFreeIndexSlot) index = i;
        if (index < 0) {
            index = GrowDescriptorTable();
            if (index < 0) {
                err = OSErr(index);
                // No descriptor refers to the page list yet, so its space has to be given back
                // here.
                FreeDataFileSpace(pageList, kIndexPageListBytes);
            }
        }
    }
    if (err) {
        ReportError(kCreateErrorText, err);
        return -1;
    }
    Handle definition = 0;
    int16_t field = ResolveJobKey(key, &definition);
    // The text length comes from the field's definition and decides how many keys fit a page; 80
    // is used when the key names no field.
    int16_t alphaLength = field ? LoadAt<int16_t>(FieldDescriptorOf(definition, field) + kFieldCreationValue) : 80;
    IndexDescriptor* d = GetIndexDescriptor(int16_t(index));
    // A reused slot may still hold loaded tables, and the memset below would lose their handles.
    FreeLoadedTables(d);
    std::memset(d, 0, sizeof *d);
    d->pageCount = 0;
    d->root = -1;
    d->firstFree = -1;
    d->keyType = keyType;
    d->pageListAddress = pageList;
    d->flags = kIndexDescriptorWrite | kIndexDescriptorChanged | (keyType == kFieldEightByte ? kIndexOrderedByValue : 0);
    // Half the maximum is kept, so the maximum is later taken as twice this value: 41 is stored as
    // 20 and used as 40.
    d->halfMaxKeys = uint8_t(MaxKeysPerPage(keyType, alphaLength) / 2);
    d->field = key.field;
    d->table = key.table;
    d->depth = std::min<int16_t>(key.depth, 5);
    for (int16_t i = 0; i < d->depth; ++i) d->path[i] = key.path[i];
    gFlush.changedBlocks = 1;
    return int16_t(index);
}

// Returns false only when the index cannot be locked. Otherwise it returns true, and
// IndexErrorFlag, which the caller must have cleared, tells whether the build succeeded. The lock
// is held throughout, unlike in the scan.
bool BuildIndexWithProgress(const IndexJobKey& key, int16_t index, int16_t fill) {
    gIndexBuild.key = key;
    gIndexBuild.key.kind = 3;
    gIndexBuild.stop = 0;
    if (!LockIndex(index)) return false;
    Handle definition = 0;
    int16_t field = ResolveJobKey(key, &definition);
    IndexDescriptor* d = GetIndexDescriptor(index);
    gIndex.buildIndex = index;
    gIndex.buildRecord = -1;
    d->root = -1;
    d->firstFree = -1;
    d->pageCount = 0;
    uint8_t title[256] = {0};
    if (field) BuildTitle(key, definition, field, title);
    OpenBulkProgress(kProgressIndexBuild, title);
    Handle values = 0;
    uint8_t fromHeap = 0;
    int16_t size = 0;
    // The sort yields the record order and a block with one value slot of size bytes for each
    // record. fromHeap decides which calls lock and free that block.
    bool sorted = field && SortSelectionWithDisplay(key.table, field, &values, &fromHeap, &size);
    if (gIndexBuild.stop || gIndexBuild.stopAll || ProcessToldToEnd() || !sorted) IndexErrorFlag = 1;
    TableContext* context = GetTableContext(key.table);
    // With no records the root stays -1 and no error is set, so an empty index counts as built.
    int32_t n = sorted && context ? context->count : 0;
    if (!IndexErrorFlag && n > 0) {
        // The numbers are copied so that OrderEqualRuns reorders this list and not the table's
        // selection.
        std::vector<int32_t> records(size_t(n), 0);
        for (int32_t i = 0; i < n; ++i) records[size_t(i)] = GetSelectedRecordNumber(i, key.table);
        if (fromHeap)
            TbxLockHandle(values);
        else
            CacheLock(values);
        uint8_t* slots = reinterpret_cast<uint8_t*>(TbxDeref(values));
        uint8_t keyType = GetIndexDescriptor(index)->keyType;
        OrderEqualRuns(keyType, records.data(), slots, size, n);
        int16_t maxKeys = int16_t(2 * GetIndexDescriptor(index)->halfMaxKeys);
        BottomUp b;
        b.keyType = keyType;
        b.levels = PlanLevels(n, KeysPerBuiltPage(maxKeys, fill), maxKeys);
        b.failed = !StartPage(&b.levels[0], -1);
        for (int32_t i = 0; i < n && !b.failed; ++i) {
            slots = reinterpret_cast<uint8_t*>(TbxDeref(values));
            b.failed = !PlaceKey(&b, 0, SlotKey(keyType, slots + int64_t(i) * size, records[size_t(i)]));
            // Progress and stop requests are handled after every 256 keys, first at i = 255, and
            // after the last key.
            if ((i & 255) == 255 || i == n - 1) {
                if (StepBulkProgress(i + 1, n) || gIndexBuild.stop || gIndexBuild.stopAll || ProcessToldToEnd())
                    b.failed = true;
            }
        }
        // The last page of each level is still open, since pages are otherwise closed when the
        // next key does not fit. They are saved from the leaves upward, or just released once
        // something has failed.
        for (BuildLevel& level : b.levels) {
            if (!level.page) continue;
            if (!b.failed) {
                if (!ClosePage(&level)) b.failed = true;
            } else {
                ReleaseIndexPage(&level.page);
            }
        }
        if (b.failed) {
            IndexErrorFlag = 1;
        } else {
            // The top level has a single page, which becomes the root. Setting it last means a
            // failed build leaves the root at -1.
            GetIndexDescriptor(index)->root = b.levels.back().pageNumber;
        }
        if (fromHeap)
            TbxUnlockHandle(values);
        else
            CacheUnlock(values);
    }
    if (values) {
        if (fromHeap)
            TbxDisposeHandle(values);
        else
            CacheRelease(values);
    }
    CloseBulkProgress();
    gIndex.buildIndex = 0;
    gIndex.buildRecord = -1;
    gIndexBuild.key.kind = 8;
    UnlockIndex();
    return true;
}

// Reads the table record by record and inserts its keys one at a time. It needs no sorted values
// and handles subtable fields, and it reports failure through IndexErrorFlag.
void BuildIndexByScan(const IndexJobKey& key, int16_t index) {
    gIndexBuild.key = key;
    gIndexBuild.key.kind = 3;
    Handle definition = 0;
    int16_t field = ResolveJobKey(key, &definition);
    if (!field || !LockIndex(index)) {
        IndexErrorFlag = 1;
        gIndexBuild.key.kind = 8;
        return;
    }
    IndexDescriptor* d = GetIndexDescriptor(index);
    d->root = -1;
    d->firstFree = -1;
    d->pageCount = 0;
    gIndex.buildIndex = index;
    gIndex.buildRecord = -1;
    // The lock is dropped after the reset and taken again for each record, so other processes can
    // get at the index between records.
    UnlockIndex();
    uint8_t title[256];
    BuildTitle(key, definition, field, title);
    OpenBulkProgress(kProgressIndexBuild, title);
    Handle top = GetTableDefinition(key.table);
    // The record count is asked on every round, so records added at the end during the scan are
    // visited too.
    for (int32_t r = 0; r < TableRecordCount(key.table); ++r) {
        SwitchIfSliceElapsed();
        UpdateProgress(r + 1, TableRecordCount(key.table));
        if (ScanStopRequested()) {
            IndexErrorFlag = 1;
            break;
        }
        int32_t length = 0;
        DataAddress address = GetRecordAddress(r, key.table, &length);
        // A record with address 0 exists if the cache holds it, as it has no place in the file
        // yet.
        bool exists = address > 0 || (address == 0 && PeekCachedRecord(r, key.table));
        if (!exists) continue;
        // The record stays locked from before it is loaded until its keys are entered, so the keys
        // match its content.
        bool locked = LockRecord(key.table, r);
        if (!locked) {
            uint8_t message[256], number[256], text[256];
            GetIndexedString(message, kIndexMessagesList, kLockedRecordItem);
            LongToPString(r, number);
            ConcatPStrings(text, message, number);
            OpenProgress(text, kProgressIndexBuild, 0x40, 0);
            while (!(locked = LockRecord(key.table, r))) {
                UpdateProgress(r + 1, -1, 1);
                YieldProcess();
                // An interruption ends the wait as well. The test below then asks whether to stop,
                // and if the answer is no the same record is tried again.
                if (InterruptedFlag || ProcessToldToEnd()) break;
            }
            CloseProgress();
            if (!locked) {
                if (ScanStopRequested()) {
                    IndexErrorFlag = 1;
                    break;
                }
                // Offsets the loop's own increment: at record 12, r drops to 11 and comes back as
                // 12.
                --r; // the record is tried again
                continue;
            }
        }
        gIndex.buildRecord = r;
        Handle buffer = 0;
        if (LoadRecordBuffer(top, &buffer, r, key.table, 0, 0) == noErr && buffer) {
            if (LockIndex(index)) {
                EnterRecordKeys(top, buffer, key, 0, r);
                UnlockIndex();
            }
            FreeRecordBuffer(top, buffer);
        }
        UnlockRecord(r, key.table);
        if (IndexErrorFlag) break;
    }
    CloseBulkProgress();
    gIndex.buildRecord = -1;
    gIndex.buildIndex = 0;
    gIndexBuild.key.kind = 8;
}

// True when the engine is quitting or the current process is marked to abort. Without a process
// record, quitting alone counts.
bool ProcessToldToEnd() {
    const ProcessRecord* p = CurrentProcessRecord();
    return QuittingFlag || (p && p->abort);
}

// Returns true when a stop was chosen. bStop ends the current build, bStopAll also drops the
// waiting jobs, and any other ending lets the build go on. A process told to end counts as
// bStopAll.
bool StopIndexingDialog() {
    DialogContext* dialog = OpenDialogForm("StopIndexing", nullptr, 1, 5, 0, nullptr, 0);
    uint8_t ending[256] = {0};
    uint8_t cancelled = 0;
    int16_t ended = 0;
    while (!ended && !ProcessToldToEnd()) ended = RunDialogModal(dialog, ending, &cancelled);
    CloseDialogForm(dialog);
    if (ProcessToldToEnd() || NameEquals(ending, "bStopAll")) {
        gIndexBuild.stopAll = 1;
        return true;
    }
    gIndexBuild.stopAll = 0;
    if (NameEquals(ending, "bStop")) {
        gIndexBuild.stop = 1;
        return true;
    }
    return false;
}

void RunIndexJobs() {
    std::vector<IndexJobEntry>& jobs = IndexJobs();
    while (!jobs.empty() && !ProcessToldToEnd()) {
        // Jobs wait while a backup process is registered. The wait lets others run, so the queue
        // and the end request are tested again after it.
        while (gBackup.processNumber && !ProcessToldToEnd()) {
            DelayProcess(GetCurrentProcessNumber(), 60);
            YieldProcess();
        }
        if (ProcessToldToEnd() || jobs.empty()) break;
        IndexJobEntry& first = jobs.front();
        IndexJobRunning = 1;
        if (first.status == kCreateJobWaiting) {
            first.status = kCreateJobRunning;
            // The job is copied because the queue is a vector: a job added during the build could
            // move its elements and leave first dangling.
            IndexJobEntry job = first;
            gIndexBuild.stop = 0;
            // Indexes already made for the same key are discarded first, so a repeated request
            // does not leave two for one field.
            for (int16_t i = 1; i <= IndexDescriptorCount(); ++i) {
                IndexDescriptor* d = GetIndexDescriptor(i);
                if (d->keyType == kFreeIndexSlot || !SameIndexJobKey(IndexJobKeyOf(*d), job.key)) continue;
                DiscardIndex(i);
                UnmarkIndexEverywhere(i);
            }
            RunCreateJob(job);
        } else if (first.status == kDiscardJobWaiting) {
            first.status = kDiscardJobRunning;
            RunDiscardJob(IndexJobEntry(first));
        }
        IndexJobRunning = 0;
        // The job leaves the queue only after it has run, so until then it can be seen there with
        // its running status.
        if (!jobs.empty()) jobs.erase(jobs.begin());
        if (gIndexBuild.stopAll) {
            // The fields of the dropped create jobs are left without index.
            for (const IndexJobEntry& left : jobs) {
                Handle definition = 0;
                int16_t field = left.status == kCreateJobWaiting ? ResolveJobKey(left.key, &definition) : 0;
                if (!field) continue;
                SetFieldIndex(definition, field, -1, 0, kFieldIndexed | kFieldRebuildIndex);
                MarkResourceChangedAndUpdate(definition, 1);
            }
            // Waiting discard jobs are dropped as well, and their indexes stay as they are.
            jobs.clear();
        }
    }
    gIndexBuild.stop = 0;
    gIndexBuild.stopAll = 0;
}

// The whole life of the index process: it gives way four times, works through the queue, releases
// its state and ends itself.
void RebuildAllIndexes() {
    gIndexBuild.stopAll = 0;
    for (int i = 0; i < 4; ++i) YieldProcess();
    RunIndexJobs();
    ReleaseProcessState(int16_t(-GetCurrentProcessNumber()));
    EndCurrentProcess();
}

void ResetIndexBuilding() {
    // Forgets the remembered answer, so the next create job that could use the sorted build looks
    // for the resource again.
    gBottomUpRefused = -1;
    IndexJobRunning = 0;
}
