// Running a query of criteria lines: the index phase resolves the leading
// indexable lines into a bitmap of candidate records without loading any
// record; the sequential phase tests the remaining lines on each candidate,
// on the stored image where it can and on the loaded record otherwise.
#include "engine/tools/editors/Queries.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/tools/editors/EditorMenus.h"
#include "engine/tools/editors/QueryEditor.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kQueryProgressKind = 21;
constexpr int16_t kScanProgressKind = 7;
// Names the indexed string shown while a scan waits on a locked record; the number of the locking
// process is appended to it.
constexpr int16_t kLockWaitList = 171;
constexpr int16_t kLockWaitItem = 10;
// The byte of a table definition that keeps raw-record tests off (the
// load trigger: a record must be loaded to be tested).
constexpr int kDefinitionLoadTrigger = 27;

// A pointer straight into the handle's block. It is taken anew at each use instead of being kept,
// since the block may move when the handle is resized or other memory is allocated.
uint8_t* Bits(Handle bitmap) { return reinterpret_cast<uint8_t*>(TbxDeref(bitmap)); }

// The caller owns the handle returned. The bitmap starts at 4 bytes and is grown to the table's
// size; the result is 0 when allocation fails or the block ends up under 2 bytes, so callers test
// only for 0.
Handle NewRecordBitmap(int16_t table) {
    Handle bitmap = TbxNewHandleClear(4);
    if (!bitmap) return 0;
    SizeRecordBitmap(bitmap, table);
    if (TbxGetHandleSize(bitmap) < 2) {
        TbxDisposeHandle(bitmap);
        return 0;
    }
    ClearRecordBitmap(Bits(bitmap), table);
    return bitmap;
}

// An independent copy, so the original can be narrowed while the copy keeps the starting state.
// The result is 0 both for no handle and for a failed allocation, and callers cannot tell the two
// apart.
Handle CopyHandle(Handle h) {
    if (!h) return 0;
    Handle copy = TbxNewHandle(TbxGetHandleSize(h));
    if (copy) std::memcpy(TbxDeref(copy), TbxDeref(h), size_t(TbxGetHandleSize(h)));
    return copy;
}

// Zeroing the handle makes a second call harmless, which lets the cleanup paths free handles that
// were never allocated or were already released.
void Free(Handle* h) {
    if (*h) TbxDisposeHandle(*h);
    *h = 0;
}

bool InTransaction() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->inTransaction;
}

// An error reported while no error method would take it ends a walk.
bool ErrorStops() {
    ProcessRecord* process = CurrentProcessRecord();
    // With no current process there is no error method either, so any non-zero LastError stops the
    // walk.
    return LastError != 0 && !(process && process->ErrorMethodName[0]);
}

// Callback of the deleted-slot walk. The data is the address of the handle and not the bitmap
// itself, so the block is dereferenced afresh for each record.
void ClearBitAfter(int32_t record, void* data) { ClearMapBit(Bits(*static_cast<Handle*>(data)), record); }

// Cuts a bitmap after its n-th set bit (the n lowest records stay).
void KeepFirstRecords(Handle bitmap, int16_t table, int32_t n) {
    uint8_t* bits = Bits(bitmap);
    // A negative table number marks the bitmap of the transaction's new records, here as in the
    // other bitmap calls. Such a bitmap has no table record count to bound it, so the bound comes
    // from its size: a 10-byte handle gives (10 - 3) * 8 = 56 bits.
    int32_t limit = table > 0 ? TableRecordCount(table) : (TbxGetHandleSize(bitmap) - 3) * 8;
    // The loop clears the bit at this position too, so it must lie past the last record kept: with
    // records 3, 7 and 9 and n of 2, it has to be above 7 and at most 9. Both callers first check
    // that the bitmap holds more than n records.
    int32_t from = FindNthSetBit(bits, n);
    for (int32_t b = NextSetBit(bits, from, limit); b >= 0; b = NextSetBit(bits, b + 1, limit)) ClearMapBit(bits, b);
}

int32_t TransactionBitCount(int16_t table) {
    // Without a context the count is 0, so loops bounded by it visit no transaction record.
    TableContext* context = GetTableContext(table);
    return context ? context->transactionRecordCount : 0;
}

// --- Lines after the prefix, on records ---

struct LineCursor {
    // Borrowed pointers into the vectors of the running scan; the cursor must not outlive them.
    const QueryCriteriaLine* lines;
    const QueryPath* paths;
    // The first line to test. Lines below it were already resolved by the index phase and are
    // reflected in the candidates.
    int16_t from;
    int16_t count;
    int16_t table;
    Handle definition;
};

// Combines one line's verdict into the result by its conjunction.
void Combine(bool* result, bool hit, uint8_t conjunction) {
    // Lines combine strictly from left to right, with no precedence. Verdicts of false (and), true
    // (or), true (except) give false, then true, then false. An unknown conjunction leaves the
    // result as it was.
    switch (conjunction) {
    case kConjunctionNone:
    case kConjunctionAnd: *result = *result && hit; break;
    case kConjunctionOr: *result = *result || hit; break;
    case kConjunctionExcept: *result = *result && !hit; break;
    default: break;
    }
}

bool TestFieldOfBuffer(Handle definition, Handle buffer, int16_t field, const QueryCriteriaLine& line) {
    // A missing buffer or a field number outside the definition counts as a miss and not as an
    // error.
    if (!definition || !buffer || field < 1 || field > FieldCountOf(definition)) return false;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    TypedValue value{};
    GetFieldValue(definition, buffer, field, &value);
    // An undecided verdict counts as a miss here: the record is loaded, so there is no fuller form
    // to fall back on.
    bool hit = TestLineOnValue(type, &value, &line, false) == LineVerdict::kTrue;
    // Values of these three types are released here once tested, so the early return above must
    // stay ahead of GetFieldValue.
    if (type == kFieldText || type == kFieldPicture || type == kFieldBlob) DisposeValue(&value);
    return hit;
}

// Whether some subrecord reached through the rest of the path matches: at
// each level the path names a subtable field of the subrecord, the last
// entry the field tested.
bool TestSubrecords(Handle definition, Handle buffer, int16_t subtableField, const QueryPath& path, int16_t level,
                    const QueryCriteriaLine& line) {
    // Each call goes one subtable deeper. With path fields 3 and 5, level 0 takes field 3 of each
    // subrecord as another subtable, and level 1 tests field 5 of the subrecords found there. A
    // path with no entry left matches nothing.
    Handle subtable = SubtableOfField(definition, subtableField);
    if (!subtable || level >= path.length) return false;
    TypedValue list{};
    GetFieldValue(definition, buffer, subtableField, &list);
    Handle h;
    // The value of a subtable field carries the handle of its first subrecord; the others follow
    // through nextSubrecord, and 0 ends the chain. An empty subtable therefore never matches.
    std::memcpy(&h, list.payload, 4);
    int16_t next = path.fields[level];
    bool last = level == path.length - 1;
    for (; h; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord) {
        bool hit = last ? TestFieldOfBuffer(subtable, h, next, line)
                        : TestSubrecords(subtable, h, next, path, int16_t(level + 1), line);
        if (hit) return true;
    }
    return false;
}

bool TestLineOnLoaded(const LineCursor& cursor, int16_t i) {
    const QueryCriteriaLine& line = cursor.lines[i];
    const QueryPath& path = cursor.paths[i];
    // A table number of 0 stands for the query's own table.
    int16_t table = line.table ? line.table : cursor.table;
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition) return false;
    if (line.relatedMark) {
        // Any record of the related selection.
        bool hit = false;
        int32_t count = context->count;
        for (int32_t p = 0; p < count && !hit; ++p) {
            // Each related record is loaded in turn until one matches, so this moves the current
            // record of the related table. The context is fetched again after the load because
            // loading may replace it.
            LoadCurrentRecord(GetSelectedRecordNumber(p, table), table, 0, 0);
            context = GetTableContext(table);
            if (context->loaded) hit = TestFieldOfBuffer(definition, context->recordBuffer, line.field, line);
            if (ErrorStops()) break;
        }
        return hit;
    }
    // An unloaded record, such as a missing related one, is a miss. Under an except conjunction
    // that miss keeps the queried record, since the verdict is negated.
    if (!context->loaded) return false;
    // A negative field number marks a line on a subtable: -4 means subtable field 4 of the record,
    // with the rest of the route in the path.
    if (line.field < 0) return TestSubrecords(definition, context->recordBuffer, int16_t(-line.field), path, 0, line);
    return TestFieldOfBuffer(definition, context->recordBuffer, line.field, line);
}

bool TestLinesOnRecord(const LineCursor& cursor) {
    // Starts at true because the record is a candidate and so has already passed the index phase.
    // Every line is evaluated even after a false one, as a later or can still turn the result back
    // to true.
    bool result = true;
    for (int16_t i = cursor.from; i < cursor.count; ++i)
        Combine(&result, TestLineOnLoaded(cursor, i), cursor.lines[i].conjunction);
    return result;
}

// Undecided when some line cannot be told from the image.
LineVerdict TestLinesOnRawRecord(const LineCursor& cursor, Handle image) {
    bool result = true;
    for (int16_t i = cursor.from; i < cursor.count; ++i) {
        const QueryCriteriaLine& line = cursor.lines[i];
        if (line.field < 1 || line.field > FieldCountOf(cursor.definition)) return LineVerdict::kUndecided;
        uint8_t type = FieldDescriptorOf(cursor.definition, line.field)[kFieldType];
        TypedValue value{};
        // One unreadable line makes the whole record undecided, whatever the lines before it gave.
        // The scan then loads that record and tests all the remaining lines again from the start.
        if (!GetIteratedFieldValue(image, line.field, type, &value)) return LineVerdict::kUndecided;
        LineVerdict verdict = TestLineOnValue(type, &value, &line, true);
        if (verdict == LineVerdict::kUndecided) return verdict;
        Combine(&result, verdict == LineVerdict::kTrue, line.conjunction);
    }
    // The cast from bool relies on the enumerators' values: 0 for a miss and 1 for kTrue.
    return LineVerdict(result);
}

bool CanTestRawRecords(const LineCursor& cursor) {
    // Decided once per scan, not per record. Lines on another table, on a subtable (field below 1)
    // or on a related selection need loaded records, so a single such line sends the whole scan
    // down the loading path.
    if (!cursor.definition || TbxDeref(cursor.definition)[kDefinitionLoadTrigger] != 0) return false;
    for (int16_t i = cursor.from; i < cursor.count; ++i) {
        const QueryCriteriaLine& line = cursor.lines[i];
        if ((line.table != 0 && line.table != cursor.table) || line.field < 1 || line.relatedMark) return false;
    }
    return true;
}

// How a line on another table is reached from the query table's record:
// 1 through a relation of the query table to it (its one record is loaded
// with the record), 2 through a relation of its table to the query table
// (the related many records are selected, and the line holds when one of
// them matches).
uint8_t ClassifyLineRelation(QueryCriteriaLine* line, int16_t table) {
    line->relatedMark = 0;
    if (line->table == 0 || line->table == table) return 0;
    // The query table's own relations are looked at first, so when the two tables are related in
    // both directions the line is tested on the one loaded record and relatedMark stays 0.
    Handle definition = GetTableDefinition(table);
    for (int16_t f = 1; definition && f <= FieldCountOf(definition); ++f) {
        const uint8_t* descriptor = FieldDescriptorOf(definition, f);
        int16_t related;
        std::memcpy(&related, descriptor + kFieldRelatedTable, 2);
        if (descriptor[kFieldType] != kFieldSubtableType && related == line->table) return 1;
    }
    Handle other = GetTableDefinition(line->table);
    for (int16_t f = 1; other && f <= FieldCountOf(other); ++f) {
        const uint8_t* descriptor = FieldDescriptorOf(other, f);
        int16_t related;
        std::memcpy(&related, descriptor + kFieldRelatedTable, 2);
        if (descriptor[kFieldType] != kFieldSubtableType && related == table) {
            line->relatedMark = 1;
            return 2;
        }
    }
    // With no relation either way the line is treated as a to-one line and is tested on whatever
    // record of that table is current.
    return 1;
}

} // namespace

// --- The result ---

void StoreQueryResult(int16_t table, Handle bitmap, Handle transactionBitmap) {
    // Sends the records where the process's query destination points: the selection (0), a named
    // set (1), a named selection (2), or otherwise just their count. Both bitmaps still belong to
    // the caller, which frees them afterwards.
    ProcessRecord* process = CurrentProcessRecord();
    int16_t kind = process ? process->QueryDestination : 0;
    uint8_t name[82] = {0};
    if (process) std::memcpy(name, process->queryDestinationName, sizeof name);
    // The first byte is the length of the name; it is capped at 80 so that the name stays inside
    // the local 82-byte copy.
    if (name[0] > 80) name[0] = 80;
    switch (kind) {
    case 0:
    case 2:
        if (TableContext* context = GetTableContext(table)) context->position = 0;
        BitmapToSelection(bitmap, table);
        if (transactionBitmap) AddTransactionRecordsToSelection(transactionBitmap, table);
        if (kind == 2) CreateNamedSelection(name, table);
        break;
    case 1: {
        // The named set of the destination's name holds the records.
        int32_t bits = TableRecordCount(table);
        int32_t extra = transactionBitmap ? TransactionBitCount(table) : 0;
        // The spare entry keeps the buffer non-empty even for a table without records.
        std::vector<int32_t> records(size_t(bits > 0 ? bits : 0) + size_t(extra > 0 ? extra : 0) + 1);
        int32_t n = bitmap ? ListSetBits(Bits(bitmap), records.data(), bits) : 0;
        if (transactionBitmap) {
            std::vector<int32_t> added(size_t(extra > 0 ? extra : 0) + 1);
            int32_t m = ListSetBits(Bits(transactionBitmap), added.data(), extra);
            // Bits of the transaction bitmap count from 0, while its records are numbered from
            // kFirstTransactionRecord: bit 5 becomes kFirstTransactionRecord + 5. They are
            // appended after the table's own records.
            for (int32_t k = 0; k < m; ++k) records[size_t(n++)] = kFirstTransactionRecord + added[size_t(k)];
        }
        StoreRecordList(table, name, 2, n, records.data());
        break;
    }
    default: {
        int32_t count = (bitmap ? CountRecordsInBitmap(bitmap, table) : 0) +
                        (transactionBitmap ? CountRecordsInBitmap(transactionBitmap, int16_t(-table)) : 0);
        if (!process) break;
        process->queryState[0] = count;
        // The count is always left in queryState[0]; the variable, when one is named, gets it as a
        // real.
        if (process->queryDestinationVariable[0]) {
            TypedValue value{};
            value.type = kRealValue;
            double x = count;
            std::memcpy(value.payload, &x, 8);
            SetVariableParameter(process->queryDestinationVariable, &value);
        }
        break;
    }
    }
}

// --- The index phase ---

void SearchLinesByIndex(QueryScan* scan, bool noIndex) {
    QueryState* state = scan->state;
    int16_t table = state->table;
    int16_t n = state->count;
    // Both fields are reset first because a query with the lock check runs this phase twice on the
    // same scan.
    scan->prefix = 0;
    scan->allIndexed = 0;
    if (n < 1 || !state->lines || !state->paths) return;
    uint8_t wildcard = WildcardChar();
    std::vector<uint8_t> indexable(size_t(n), 0);
    for (int16_t i = 0; i < n && !noIndex; ++i)
        indexable[size_t(i)] = LineIndexable(state->tableDefinition, table, TbxDerefAs<QueryCriteriaLine>(state->lines) + i,
                                             TbxDerefAs<QueryPath>(state->paths) + i, wildcard, false);
    // The reordering stays in the caller's lines.
    LeadWithIndexableLines(TbxDerefAs<QueryCriteriaLine>(state->lines), TbxDerefAs<QueryPath>(state->paths),
                           indexable.data(), n);
    // Counted after the reordering, so it is a position in the reordered lines. The sequential
    // phase reads the same lines and starts at this position; changing their order in between
    // would skip some lines and test others twice.
    int16_t prefix = IndexedPrefixLength(TbxDerefAs<QueryCriteriaLine>(state->lines), indexable.data(), n);
    std::vector<uint8_t> partnered(size_t(n), 0);
    PairRangeLines(TbxDerefAs<QueryCriteriaLine>(state->lines), TbxDerefAs<QueryPath>(state->paths), indexable.data(),
                   prefix, partnered.data());
    scan->prefix = prefix;
    scan->allIndexed = prefix == n;
    if (prefix == 0) return;

    // The searches below work on copies, so that references to a line or its partner hold even if
    // the blocks in the state move.
    std::vector<QueryCriteriaLine> lines(TbxDerefAs<QueryCriteriaLine>(state->lines),
                                         TbxDerefAs<QueryCriteriaLine>(state->lines) + n);
    std::vector<QueryPath> paths(TbxDerefAs<QueryPath>(state->paths), TbxDerefAs<QueryPath>(state->paths) + n);
    ProcessRecord* process = CurrentProcessRecord();
    bool removeDeleted = PrefixMayHoldDeletedSlots(lines.data(), prefix);
    bool withinSelection = process && process->queryWithinSelection;
    for (int16_t i = 0; i < prefix; ++i) {
        const QueryCriteriaLine& line = lines[size_t(i)];
        // Two lines that bound the same field share one search: field at least 10 and field at
        // most 20 become a single range from 10 to 20.
        const QueryCriteriaLine* partner = partnered[size_t(i)] ? &lines[size_t(i) + 1] : nullptr;
        Handle definition = 0;
        int16_t field = 0;
        ResolveLineField(state->tableDefinition, &line, &paths[size_t(i)], &definition, &field);
        // Steps over the partner before any of the continues below, so that it is never searched
        // again as a line of its own.
        if (partner) ++i;
        int16_t index = field ? GetFieldIndexNumber(definition, field) : 0;
        if (index < 1) continue;
        uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
        TypedValue low{}, high{};
        LineKeyRange range{&low, &high, 0, 0, 1};
        if (!BuildLineKeyRange(type, &line, partner, wildcard, &range)) continue;
        if (!LockIndex(index)) continue;
        // Cleared so that the test after the search sees only an error raised by this search.
        LastError = 0;
        SearchIndexRange(definition, field, table, &low, range.hasUpper ? &high : nullptr, range.exclusiveLower,
                         range.exclusiveUpper, 0);
        UnlockIndex();
        process = CurrentProcessRecord();
        Handle found = process->foundRecords;
        Handle foundAdded = scan->transactionCandidates ? process->transactionRecords : 0;
        // -1 is a marker and not a handle: it must be neither read nor disposed of, hence also the
        // test before the release below.
        if (foundAdded == Handle(-1)) foundAdded = 0;
        if (LastError == 0 && found) {
            SizeRecordBitmap(found, table);
            if (foundAdded) ResizeBitmap(foundAdded, TransactionBitCount(table));
            // The index search finds the records that do match the value, so for the negative
            // comparators the found set is turned round before it is combined.
            if (line.comparator == kCompareNotEqual || line.comparator == kCompareNotContains) {
                InvertRecordBitmap(Bits(found), table);
                if (foundAdded) InvertRecordBitmap(Bits(foundAdded), int16_t(-table));
            }
            auto combine = [&](Handle into, Handle from, Handle start, int16_t t) {
                switch (line.conjunction) {
                case kConjunctionNone:
                case kConjunctionAnd: IntersectRecordBitmaps(into, from, t); break;
                case kConjunctionOr:
                    // A union can bring in records from outside the selection, so it is cut back
                    // to the starting set. With selection 1, 2, 3, candidates 1 and found records
                    // 2 and 8, the union 1, 2, 8 becomes 1, 2. The other conjunctions only remove
                    // records and need no such step.
                    UnionRecordBitmaps(into, from, t);
                    if (withinSelection && start) IntersectRecordBitmaps(into, start, t);
                    break;
                case kConjunctionExcept: SubtractRecordBitmaps(into, from, t); break;
                default: break;
                }
            };
            combine(scan->candidates, found, scan->startCandidates, table);
            if (scan->transactionCandidates && foundAdded)
                combine(scan->transactionCandidates, foundAdded, scan->startTransactionCandidates, int16_t(-table));
        }
        process = CurrentProcessRecord();
        // The search leaves its results in the process record; they are released after each line
        // so that the next search does not meet old ones.
        Free(&process->foundRecords);
        if (process->transactionRecords != Handle(-1)) Free(&process->transactionRecords);
    }
    // Turning a found set round also sets the bits of slots whose record was deleted. With slots 0
    // to 4 and record 1 found, the inverse is 0, 2, 3, 4; if slot 3 is deleted, its bit has to go.
    if (removeDeleted) ForEachDeletedRecordSlot(table, ClearBitAfter, &scan->candidates);
}

// --- The sequential phase ---

void ScanRecordsForLines(QueryScan* scan, bool prePass, bool lockCheck) {
    QueryState* state = scan->state;
    int16_t table = state->table;
    int16_t n = state->count;
    ProcessRecord* process = CurrentProcessRecord();
    int32_t limit = process && process->queryLimit > 0 ? process->queryLimit : 0;
    int32_t lockWait = process ? process->queryOptionValue : 0;

    // Private copies, because ClassifyLineRelation writes relatedMark into the lines and the
    // caller's lines should not change.
    std::vector<QueryCriteriaLine> lines(TbxDerefAs<QueryCriteriaLine>(state->lines),
                                         TbxDerefAs<QueryCriteriaLine>(state->lines) + n);
    std::vector<QueryPath> paths(TbxDerefAs<QueryPath>(state->paths), TbxDerefAs<QueryPath>(state->paths) + n);
    // Any one line that needs related records turns the matching load option on for every record
    // of the scan; only lines after the prefix count.
    bool loadOne = false, selectMany = false;
    for (int16_t i = scan->prefix; i < n; ++i) {
        uint8_t relation = ClassifyLineRelation(&lines[size_t(i)], table);
        loadOne = loadOne || relation == 1;
        selectMany = selectMany || relation == 2;
    }
    LineCursor cursor{lines.data(), paths.data(), scan->prefix, n, table, GetTableDefinition(table)};

    Handle result = NewRecordBitmap(table);
    Handle transactionResult = scan->transactionCandidates ? TbxNewHandleClear(TbxGetHandleSize(scan->transactionCandidates)) : 0;
    std::vector<int32_t> locked;
    if (!result) return;
    OpenProgressStandard(reinterpret_cast<const uint8_t*>("\0"), kScanProgressKind);
    int32_t total = CountRecordsInBitmap(scan->candidates, table) +
                    (scan->transactionCandidates ? CountRecordsInBitmap(scan->transactionCandidates, int16_t(-table)) : 0);
    int32_t position = 0, found = 0;

    TableContext* context = GetTableContext(table);
    // Changed only for the duration of the scan and put back after the loops. Nothing between the
    // two returns from the function, and a new early exit would have to restore it as well.
    uint8_t savedReadOnly = context ? context->tableReadOnly : 0;
    if (context && lockCheck) context->tableReadOnly = 0;

    // Loads and tests one record; the record is accepted into the result
    // unless another process holds it under the lock check.
    auto testLoaded = [&](int32_t record) -> bool {
        LoadCurrentRecord(record, table, loadOne, selectMany);
        TableContext* now = GetTableContext(table);
        if (!now || !now->loaded) return false;
        bool hit = TestLinesOnRecord(cursor);
        if (!hit || !lockCheck) return hit;
        now = GetTableContext(table);
        if (now->loaded && now->readOnly) {
            // Held by another process: waited for while it still matches.
            uint32_t waited = 0;
            // Each turn adds 2 to the time waited, so a limit of 5 gives three turns (at 0, 2 and
            // 4). A limit of 0 or less does not wait at all.
            while (lockWait > 0 && int32_t(waited) < lockWait && !state->stopped) {
                uint8_t message[256], item[256], number[32];
                GetIndexedString(item, kLockWaitList, kLockWaitItem);
                LongToPString(GetLockingProcess(table, record), number);
                ConcatPStrings(message, item, number);
                OpenProgressStandard(message, kScanProgressKind);
                CloseProgress();
                DelayProcess(GetCurrentProcessNumber(), 2);
                YieldProcess();
                waited += 2;
                // Loaded afresh because the other process may have changed the record while
                // holding it. If it no longer matches, it is dropped without being listed as
                // locked.
                UnloadCurrentRecord(table);
                LoadCurrentRecord(record, table, loadOne, selectMany);
                now = GetTableContext(table);
                if (!now->loaded || !TestLinesOnRecord(cursor)) return false;
                if (!GetTableContext(table)->readOnly) break;
            }
            // Still held once the wait is over: the record goes to LockedSet and not into the
            // result.
            if (GetTableContext(table)->readOnly) {
                locked.push_back(record);
                return false;
            }
        }
        // Released as current record; the lock stays the process's.
        UnloadCurrentRecord(int16_t(-table));
        return true;
    };
    auto accept = [&](int32_t record) {
        if (record >= kFirstTransactionRecord) {
            if (transactionResult) SetMapBit(Bits(transactionResult), record - kFirstTransactionRecord);
        } else {
            SetMapBit(Bits(result), record);
        }
        ++found;
    };
    // The thermometer follows every 64th candidate: its update costs more
    // than a raw record's test.
    auto step = [&]() {
        // Runs after every candidate, matched or not. A cancel or an unhandled error sets stopped,
        // which later makes OK 0; reaching the limit ends the loop without setting it, so the
        // query still counts as successful.
        if ((++position & 63) == 0 && UpdateProgress(position, total)) state->stopped = 1;
        if (ErrorStops()) state->stopped = 1;
        return !state->stopped && !(limit > 0 && found >= limit);
    };

    // The lock check needs each record loaded, since only a loaded one shows whether another
    // process holds it. The raw path is therefore left to scans outside a transaction and without
    // the check.
    bool recordByRecord = InTransaction() || lockCheck;
    if (!recordByRecord && CanTestRawRecords(cursor)) {
        RecordIterator it;
        OpenRecordIteratorOnBitmap(&it, table, scan->candidates);
        for (;;) {
            Handle image = 0;
            int32_t record = NextIteratedRecord(&it, &image);
            if (record < 0) break;
            LineVerdict verdict = image ? TestLinesOnRawRecord(cursor, image) : LineVerdict::kUndecided;
            if (image) ReleaseIteratedRecord(&it, image);
            if (verdict == LineVerdict::kUndecided) {
                int32_t length = 0;
                // A slot without a stored address holds no record and is passed over before any
                // attempt to load it.
                if (GetRecordAddress(record, table, &length) > 0 && testLoaded(record)) accept(record);
            } else if (verdict == LineVerdict::kTrue) {
                accept(record);
            }
            if (!step()) break;
        }
        CloseRecordIterator(&it);
    } else {
        int32_t bits = TableRecordCount(table);
        for (int32_t record = NextSetBit(Bits(scan->candidates), 0, bits); record >= 0;
             record = NextSetBit(Bits(scan->candidates), record + 1, bits)) {
            int32_t length = 0;
            if (GetRecordAddress(record, table, &length) > 0 && testLoaded(record)) accept(record);
            if (!step()) break;
        }
    }
    // The transaction's own new records.
    if (scan->transactionCandidates && !state->stopped && !(limit > 0 && found >= limit)) {
        int32_t bits = TransactionBitCount(table);
        for (int32_t b = NextSetBit(Bits(scan->transactionCandidates), 0, bits); b >= 0;
             b = NextSetBit(Bits(scan->transactionCandidates), b + 1, bits)) {
            if (testLoaded(kFirstTransactionRecord + b)) accept(kFirstTransactionRecord + b);
            if (!step()) break;
        }
    }
    if ((context = GetTableContext(table))) context->tableReadOnly = savedReadOnly;
    // Stored even when no record was locked, so that the set always describes this scan. The
    // leading byte is the length of the name, 9.
    if (lockCheck) StoreRecordList(table, reinterpret_cast<const uint8_t*>("\x09LockedSet"), 2, int32_t(locked.size()),
                                   locked.data());
    CloseProgress();
    UnloadCurrentRecord(table);
    // The pre-pass stores nothing: its result becomes the candidates of the next pass, and the
    // swap leaves the old candidates in the local handles, which are freed below. The other pass
    // stores what it found even if it was stopped part way.
    if (prePass) {
        std::swap(scan->candidates, result);
        std::swap(scan->transactionCandidates, transactionResult);
    } else {
        StoreQueryResult(table, result, transactionResult);
    }
    Free(&result);
    Free(&transactionResult);
}

// --- One query ---

void RunQuery(QueryState* state) {
    int16_t table = state->table;
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    QueryScan scan{};
    scan.state = state;
    bool inTransaction = process->inTransaction;
    int16_t kind = process->QueryDestination;
    bool withinSelection = process->queryWithinSelection;
    bool lockCheck = process->queryOptionFlag;

    scan.candidates = NewRecordBitmap(table);
    if (inTransaction) {
        // Exists only inside a transaction; everywhere else a 0 handle means there are no new
        // records to consider.
        scan.transactionCandidates = TbxNewHandleClear(4);
        if (scan.transactionCandidates) ResizeBitmap(scan.transactionCandidates, TransactionBitCount(table));
    }
    TableContext* context = GetTableContext(table);
    if (scan.candidates && context) {
        if (withinSelection) {
            if (context->bitmapForm && context->list) {
                // The two bitmaps may differ in size, so only the shorter length is copied; the
                // rest of the candidates stays clear.
                int32_t bytes = TbxGetHandleSize(context->list);
                int32_t room = TbxGetHandleSize(scan.candidates);
                std::memcpy(TbxDeref(scan.candidates), TbxDeref(context->list), size_t(bytes < room ? bytes : room));
            } else {
                int32_t count = context->count;
                for (int32_t p = 0; p < count; ++p) {
                    int32_t record = GetSelectedRecordNumber(p, table);
                    if (record >= 0 && record < kFirstTransactionRecord) SetMapBit(Bits(scan.candidates), record);
                    else if (record >= kFirstTransactionRecord && scan.transactionCandidates)
                        SetMapBit(Bits(scan.transactionCandidates), record - kFirstTransactionRecord);
                }
            }
            // Kept unchanged while the candidates are narrowed, as the bound for or lines in the
            // index phase.
            scan.startCandidates = CopyHandle(scan.candidates);
            scan.startTransactionCandidates = CopyHandle(scan.transactionCandidates);
        } else {
            FillRecordBitmap(scan.candidates, table);
            // Rounds up to whole 16-bit words: 17 new records need (17 + 15) / 16 = 2 words, and
            // none need 0.
            if (scan.transactionCandidates)
                FillWordsWithOnes(TbxDeref(scan.transactionCandidates), (TransactionBitCount(table) + 15) / 16);
        }
    }
    if (!scan.candidates || (inTransaction && !scan.transactionCandidates)) {
        Free(&scan.candidates);
        Free(&scan.transactionCandidates);
        Free(&scan.startCandidates);
        return;
    }
    // A named selection is made from the table's current selection, so the present one is put
    // aside here and brought back once the result has been stored.
    int32_t saved = kind == 2 ? SaveSelectionToTempName(table) : -1;
    if (state->run) {
        ++CurrentProcessRecord()->bulkDepth;
        bool noIndex = false;
        if (withinSelection && (context = GetTableContext(table))) {
            int64_t selected = context->count, live = CountRecordsInTable(table);
            // The selected share of the table in 100000ths: 50 of 200000 records give 25. At or
            // below the threshold the indexes are left out and the few selected records are
            // scanned instead. 64-bit arithmetic matters, as 50000 * 100000 already exceeds 32
            // bits. An empty selection or table gives 0.
            int64_t ratio = selected && live ? selected * 100000 / live : 0;
            noIndex = ratio <= (context = GetTableContext(table))->indexUseThreshold;
        }
        OpenProgress(reinterpret_cast<const uint8_t*>("\0"), kQueryProgressKind, kProgressDelayed, 255);
        // The first pass finds the matches without checking locks, so that the second scan does
        // not take or wait for locks on records that fail the criteria.
        if (lockCheck) {
            SearchLinesByIndex(&scan, noIndex);
            if (!scan.allIndexed) ScanRecordsForLines(&scan, true, false);
            // From here on the first pass's matches act as the selection, so an or line of the
            // second pass cannot bring back records outside them.
            CurrentProcessRecord()->queryWithinSelection = 1;
            Free(&scan.startCandidates);
            Free(&scan.startTransactionCandidates);
            scan.startCandidates = CopyHandle(scan.candidates);
            scan.startTransactionCandidates = CopyHandle(scan.transactionCandidates);
        }
        if (!state->stopped) {
            SearchLinesByIndex(&scan, noIndex);
            if (!scan.allIndexed) {
                ScanRecordsForLines(&scan, false, lockCheck);
            } else {
                // The scan counts its hits against the limit as it goes; when the indexes answer
                // every line there is no scan, so the limit is applied to the bitmaps here. A
                // limit below 1 means none.
                int32_t limit = CurrentProcessRecord()->queryLimit;
                if (limit >= 1) {
                    if (CountRecordsInBitmap(scan.candidates, table) > limit) {
                        KeepFirstRecords(scan.candidates, table, limit);
                        if (scan.transactionCandidates)
                            ClearWords(TbxDeref(scan.transactionCandidates), (TransactionBitCount(table) + 15) / 16);
                    } else if (scan.transactionCandidates &&
                               CountRecordsInBitmap(scan.transactionCandidates, int16_t(-table)) > limit) {
                        KeepFirstRecords(scan.transactionCandidates, int16_t(-table), limit);
                    }
                }
                StoreQueryResult(table, scan.candidates, scan.transactionCandidates);
            }
        }
        CloseProgress();
        if (kind == 0 || kind == 2) UnloadCurrentRecord(table);
        --CurrentProcessRecord()->bulkDepth;
    }
    Free(&scan.startCandidates);
    Free(&scan.startTransactionCandidates);
    if (kind == 2) RestoreSelectionFromTempName(saved);
    Free(&scan.candidates);
    Free(&scan.transactionCandidates);
}

// --- The call ---

namespace {

void InitQueryState(QueryState* state) {
    state->tableDefinition = state->contextDefinition = GetTableDefinition(state->table);
    // A negative count marks lines left from an earlier call: -3 means three lines for the editor
    // to start from. Otherwise the editor gets one blank line.
    if (*state->countSlot < 0) {
        state->lines = *state->linesSlot;
        state->paths = *state->pathsSlot;
        state->count = int16_t(-*state->countSlot);
        return;
    }
    state->fresh = 1;
    state->lines = TbxNewHandleClear(int32_t(sizeof(QueryCriteriaLine)));
    state->paths = TbxNewHandleClear(kQueryPathSize);
    // Stays 0 if either block could not be allocated, which later keeps the query from running.
    state->count = state->lines && state->paths ? 1 : 0;
    if (state->lines) TbxDerefAs<QueryCriteriaLine>(state->lines)->valueType = kQueryNoValue;
}

void FinishQueryState(QueryState* state) {
    // Fresh blocks that ended up with no lines are dropped as well. The count goes back negated,
    // so 4 lines are stored as -4 and the next call offers them for editing instead of running
    // them at once.
    if (state->freeAfter || (state->fresh && state->count == 0)) {
        Free(&state->lines);
        Free(&state->paths);
        state->count = 0;
    }
    *state->linesSlot = state->lines;
    *state->pathsSlot = state->paths;
    *state->countSlot = int16_t(-state->count);
}

} // namespace

int16_t ExecuteQuery(int16_t table, uint8_t byForm, Handle* linesSlot, Handle* pathsSlot, int16_t* countSlot,
                     uint8_t freeAfter, int32_t formArgument) {
    QueryState state{};
    state.table = table;
    state.byForm = byForm;
    state.linesSlot = linesSlot;
    state.pathsSlot = pathsSlot;
    state.countSlot = countSlot;
    state.freeAfter = freeAfter;
    state.formArgument = formArgument;
    state.selectedLine = -1;
    // The sign of the count decides the course: a positive count runs the caller's lines as they
    // are, while zero or a negative one opens the query form or the editor.
    bool fromCaller = *countSlot >= 1;
    ProcessRecord* running = CurrentProcessRecord();
    const bool menus = !fromCaller && !(running && running->webRequest.IsWebProcess);
    if (menus) SetQueryEditorMenus(true, byForm != 0);
    if (fromCaller) {
        state.tableDefinition = state.contextDefinition = GetTableDefinition(table);
        state.lines = *linesSlot;
        state.paths = *pathsSlot;
        state.count = *countSlot;
        state.run = 1;
    } else if (byForm) {
        // The query form builds its lines anew, so those left from an earlier call are released
        // first.
        if (*countSlot < 0) {
            Free(linesSlot);
            Free(pathsSlot);
            *countSlot = 0;
        }
        state.tableDefinition = state.contextDefinition = GetTableDefinition(table);
        RunQueryForm(&state);
    } else {
        // Set before the editor opens; the editor clears it when the user cancels.
        state.run = 1;
        InitQueryState(&state);
        RunQueryEditorDialog(&state);
    }
    if (menus) SetQueryEditorMenus(false, byForm != 0);
    if (state.count < 1) state.run = 0;
    // Starts as the opposite of run, so a cancelled or empty query reports OK as 0 without running
    // anything.
    state.stopped = !state.run;
    if (state.run) RunQuery(&state);
    FinishQueryState(&state);
    ProcessRecord* process = CurrentProcessRecord();
    int16_t ok = state.stopped ? 0 : 1;
    if (process) {
        process->ok = ok;
        // These two settings hold for one query only and are cleared even when it was cancelled.
        // The destination and the limit are not reset here.
        process->queryWithinSelection = 0;
        process->queryOptionFlag = 0;
    }
    SetOKVariable();
    return ok;
}
