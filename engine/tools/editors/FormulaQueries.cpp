// Queries by formula, and applying a statement to every record of a
// selection. The formula runs in the caller's frame, so it sees the
// caller's local variables.
#include "engine/tools/editors/Queries.h"

#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kFormulaQueryProgressKind = 8;
constexpr int16_t kApplyProgressKind = 9;
constexpr int16_t kApplyTitleList = 103;
constexpr int16_t kApplyTitleItem = 4;
// A Pascal string: the leading byte 9 is the length of "LockedSet" and must change along with the
// name.
const uint8_t kLockedSetName[] = "\x09LockedSet";

// The pointer goes straight into a relocatable block, so callers take it anew for each access and
// don't keep it across calls that may allocate.
uint8_t* Bits(Handle bitmap) { return reinterpret_cast<uint8_t*>(TbxDeref(bitmap)); }

// An error ends a run when the process has no error method, seen from the zero length byte of its
// name. With one installed, the loops go on to the next record although LastError is set.
bool ErrorStops() {
    ProcessRecord* process = CurrentProcessRecord();
    return LastError != 0 && !(process && process->ErrorMethodName[0]);
}

// Zero when the table has no context, so callers can size bitmaps and bound loops with it
// unchecked.
int32_t TransactionCount(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context ? context->transactionRecordCount : 0;
}

// Runs the code on the current record with the table as context (negated
// for a subrecord, with the subtable levels pushed), in the caller's frame
// when there is one.
void RunFormula(Handle tokens, uint8_t mode, TypedValue* result, int16_t table, ExecutionFrame* frame) {
    // The frame supplies the definition, contexts and parameters, which is how the formula reaches
    // the caller's locals. Without one, the definition is looked up by the positive table number,
    // while the negated number still goes to ExecuteMethod to mark a subrecord.
    if (frame)
        ExecuteMethod(frame->tableDefinition, frame->commandContext, frame->third, tokens, mode, result,
                      frame->contextByte, table, frame->secondContextByte, frame->contextLong, 0,
                      frame->parameterCount, frame->parameterBlock, frame);
    else
        ExecuteMethod(GetTableDefinition(table < 0 ? int16_t(-table) : table), nullptr, nullptr, tokens, mode, result,
                      0, table, 0, 0, 0, -1, 0, nullptr);
}

// Above zero while EvaluateQueryFormula is inside a subrecord; the formula then gets the negated
// table number. Each increment is paired with a decrement around the recursive call, so it is back
// at 0 between records.
int16_t gSubrecordDepth = 0;

} // namespace

// Tests the record itself, then recursively the subrecords of each subtable field, until the first
// match sets accumulated. With three subrecords that hold no subtables and a match on the second,
// the formula runs three times: record, first, second. The caller must zero accumulated before
// each record.
void EvaluateQueryFormula(Handle definition, Handle buffer, FormulaQueryState* state) {
    if (state->accumulated) return;
    TypedValue* result = state->result;
    std::memset(result, 0, sizeof *result);
    result->type = kUndefinedValue;
    RunFormula(state->tokens, 0, result, gSubrecordDepth ? int16_t(-state->table) : state->table, state->frame);
    // A result that is not Boolean, including the undefined value set beforehand, counts as no
    // match.
    if (result->type == kBooleanValue && result->payload[0]) state->accumulated = 1;
    // All levels of the recursion share this one value, so it is released before going deeper; the
    // memset at the next level would otherwise wipe it while it still held something.
    DisposeValue(result);
    for (int16_t f = 1; definition && buffer && f <= FieldCountOf(definition); ++f) {
        if (state->accumulated || LastError != 0) break;
        if (FieldDescriptorOf(definition, f)[kFieldType] != kFieldSubtableType) continue;
        Handle subtable = SubtableOfField(definition, f);
        TypedValue list{};
        GetFieldValue(definition, buffer, f, &list);
        Handle h;
        // The payload starts with the handle of the first subrecord; the rest are chained through
        // nextSubrecord, and zero means an empty list.
        std::memcpy(&h, list.payload, 4);
        Handle kept = CurrentSubrecordOf(definition, f);
        for (; h && !state->accumulated && LastError == 0; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord) {
            // The subrecord is made current and its field number pushed before the formula runs,
            // so field references resolve at this level. The pop must match the push, and the kept
            // subrecord is put back after the loop.
            SetCurrentSubrecordOf(definition, f, h);
            PushProcessContextWord(f);
            ++gSubrecordDepth;
            EvaluateQueryFormula(subtable, h, state);
            --gSubrecordDepth;
            PopProcessContextWord();
        }
        SetCurrentSubrecordOf(definition, f, kept);
    }
}

// With both bitmaps null the whole table is searched, including records added in the transaction;
// otherwise just the records set in the bitmaps given. Bitmaps with no bit set still store an
// empty result and set OK to 1.
void QueryByFormula(Handle tokens, Handle candidates, Handle transactionCandidates, int16_t table,
                    ExecutionFrame* frame) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    // A run starts uninterrupted: a stop asked of an earlier one (or a
    // cancelled formula editor) is not this run's.
    InterruptedFlag = 0;
    // Read once, before any formula runs, so saving and restoring the selection for destination 2
    // stay paired even if the formula changes the destination.
    int16_t kind = process->QueryDestination;
    int32_t limit = process->queryLimit > 0 ? process->queryLimit : 0;
    bool inTransaction = process->inTransaction;
    bool stopped = false;

    Handle result = TbxNewHandleClear(4);
    Handle transactionResult = inTransaction ? TbxNewHandleClear(4) : 0;
    if (!result || (inTransaction && !transactionResult)) {
        if (result) TbxDisposeHandle(result);
        if (transactionResult) TbxDisposeHandle(transactionResult);
        return;
    }
    SizeRecordBitmap(result, table);
    ClearRecordBitmap(Bits(result), table);
    if (transactionResult) ResizeBitmap(transactionResult, TransactionCount(table));
    int32_t saved = kind == 2 ? SaveSelectionToTempName(table) : -1;

    TypedValue value{};
    FormulaQueryState state{&value, 0, tokens, table, frame};
    int32_t found = 0, position = 0;
    int32_t records = TableRecordCount(table);
    int32_t added = inTransaction ? TransactionCount(table) : 0;
    // Loads and tests one record, counting a match.
    auto test = [&](int32_t record) {
        // Stored records without an address are skipped. Numbers from kFirstTransactionRecord up
        // belong to the transaction and are not looked up there.
        if (record < kFirstTransactionRecord) {
            int32_t length = 0;
            if (GetRecordAddress(record, table, &length) <= 0) return;
        }
        LoadCurrentRecord(record, table, 1, 1);
        // A record (or a related one) that cannot be read ends the query as
        // an error in the formula would: reported once, not once a record.
        if (ErrorStops()) return;
        TableContext* context = GetTableContext(table);
        if (!context || !context->loaded) return;
        state.accumulated = 0;
        EvaluateQueryFormula(GetTableDefinition(table), GetTableContext(table)->recordBuffer, &state);
        if (!state.accumulated) return;
        // Transaction matches have their own bitmap counted from zero: record
        // kFirstTransactionRecord + 2 sets bit 2.
        if (record >= kFirstTransactionRecord) SetMapBit(Bits(transactionResult), record - kFirstTransactionRecord);
        else SetMapBit(Bits(result), record);
        ++found;
    };
    // Reaching the limit ends the loop without setting stopped, so the matches are kept. With a
    // limit of 2 and matches on records 3 and 7, record 8 is never tested, both are stored and OK
    // becomes 1.
    auto next = [&](int32_t total) {
        if (UpdateProgress(++position, total)) stopped = true;
        if (ErrorStops()) stopped = true;
        return !stopped && !(limit > 0 && found >= limit);
    };

    if (candidates || transactionCandidates) {
        int32_t total = (candidates ? CountRecordsInBitmap(candidates, table) : 0) +
                        (transactionCandidates ? CountRecordsInBitmap(transactionCandidates, int16_t(-table)) : 0);
        if (total > 0) {
            OpenProgress(reinterpret_cast<const uint8_t*>("\0"), kFormulaQueryProgressKind, kProgressDelayed, 255);
            bool going = true;
            for (int32_t r = candidates ? NextSetBit(Bits(candidates), 0, records) : -1; r >= 0 && going;
                 r = NextSetBit(Bits(candidates), r + 1, records)) {
                test(r);
                going = next(total);
            }
            // Needs transactionResult, which is null outside a transaction and which test() writes
            // to. The shared going flag keeps this loop from starting after a stop or a reached
            // limit.
            for (int32_t b = transactionCandidates && transactionResult ? NextSetBit(Bits(transactionCandidates), 0, added) : -1;
                 b >= 0 && going; b = NextSetBit(Bits(transactionCandidates), b + 1, added)) {
                test(kFirstTransactionRecord + b);
                going = next(total);
            }
            CloseProgress();
        }
    } else {
        OpenProgressStandard(reinterpret_cast<const uint8_t*>("\0"), kFormulaQueryProgressKind);
        for (int32_t n = 0; n < records + added; ++n) {
            // Stored records come first, then the added ones: with 100 records and 3 added, n =
            // 100 tests kFirstTransactionRecord + 0.
            test(n < records ? n : kFirstTransactionRecord + n - records);
            if (!next(records + added)) break;
        }
        CloseProgress();
    }
    UnloadCurrentRecord(table);
    // A stopped query stores nothing. For destination 2 the selection is restored after the store,
    // so that it comes out as it was before the query.
    if (!stopped) StoreQueryResult(table, result, transactionResult);
    if (kind == 2) RestoreSelectionFromTempName(saved);
    if ((process = CurrentProcessRecord())) process->ok = stopped ? 0 : 1;
    SetOKVariable();
    TbxDisposeHandle(result);
    if (transactionResult) TbxDisposeHandle(transactionResult);
}

void ApplyFormulaToSelection(Handle tokens, int16_t table, uint8_t currentDone, ExecutionFrame* frame) {
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition) return;
    InterruptedFlag = 0;
    bool stopped = false;
    int32_t count = context->count;
    // The caller's claim that the first record is already done is believed only if that record is
    // still loaded at position 0. Otherwise it is processed like the others.
    bool firstDone = currentDone && count > 0 && context->position == 0 && context->loaded &&
                     context->recordNumber == GetSelectedRecordNumber(0, table);
    uint8_t title[256], item[256], name[256];
    GetIndexedString(item, kApplyTitleList, kApplyTitleItem);
    GetTableName(table, name);
    ConcatPStrings(title, item, name);
    OpenProgress(title, kApplyProgressKind, kProgressDelayed, 255);
    // An earlier error would otherwise block the saving of records and could end the loop after
    // the first one.
    LastError = 0;
    ClearTableBitmaps(table);
    std::vector<int32_t> locked;
    for (int32_t h = 0; h < count && !stopped; ++h) {
        if (UpdateProgress(h + 1, count)) {
            stopped = true;
            break;
        }
        int32_t record = GetSelectedRecordNumber(h, table);
        int32_t length = 0;
        if (record < kFirstTransactionRecord && GetRecordAddress(record, table, &length) <= 0) continue;
        bool done = firstDone && h == 0;
        if (!done) LoadCurrentRecord(record, table, 1, 0);
        context = GetTableContext(table);
        if (!context->loaded) continue;
        if (context->readOnly) {
            // Held by another process: left as it is.
            locked.push_back(record);
            HighlightRecord(record, table);
            continue;
        }
        if (!done) {
            // The position follows the loop so that the statement sees its own place in the
            // selection; modified is cleared so that it reflects this statement's changes.
            context->position = h;
            context->modified = 0;
            RunFormula(tokens, 3, nullptr, table, frame);
            context = GetTableContext(table);
            // Saved only if the statement left this same record loaded, raised no error and
            // changed something. A record it moved to instead is not saved here.
            if (context->loaded && context->recordNumber == record && LastError == 0 &&
                (context->modified || AnyFieldFlagSet(context->recordBuffer, definition)))
                SaveCurrentRecord(table, 0);
        }
        if (ErrorStops()) break;
    }
    if ((context = GetTableContext(table))) ++context->changeCount;
    // The set is replaced on each completed or stopped run, and is empty when no record was
    // locked.
    DeleteNamedSet(kLockedSetName);
    StoreRecordList(table, kLockedSetName, 2, int32_t(locked.size()), locked.data());
    FreeHighlightBitmaps(table);
    UnloadCurrentRecord(table);
    CloseProgress();
    if (ProcessRecord* process = CurrentProcessRecord()) process->ok = stopped ? 0 : 1;
    SetOKVariable();
}
