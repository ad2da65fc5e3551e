// The records a process highlighted in record lists: a bitmap over the
// table's records and, while a transaction runs, one over its new records.
// Every bit from the highlight bit count to the end of its handle is clear.
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int32_t kHighlightBlockKind = 3;

bool InTransaction() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->inTransaction;
}

// A 3-byte handle accepts bits 0 to 23; a null or emptied handle accepts none, so callers need no
// check of their own.
bool BitInside(Handle bitmap, int32_t bit) {
    return bitmap && bit >= 0 && bit < TbxGetHandleSize(bitmap) * 8;
}

// A bit outside the handle is ignored rather than growing the bitmap; callers that expect new
// records must resize first.
void ChangeBit(Handle bitmap, int32_t bit, bool set) {
    if (!BitInside(bitmap, bit)) return;
    if (set) SetMapBit(TbxDeref(bitmap), bit);
    else ClearMapBit(TbxDeref(bitmap), bit);
}

void ClearAll(Handle bitmap) {
    if (bitmap) std::memset(TbxDeref(bitmap), 0, size_t(TbxGetHandleSize(bitmap)));
}

// The highlight bitmap follows the table's record count; the bits of the
// records added are cleared (and any stale bit up to the end of the handle).
void GrowHighlight(TableContext* context, int16_t table) {
    Handle bitmap = context->highlightBitmap;
    if (!bitmap) return;
    int32_t count = TableRecordCount(table);
    int32_t old = context->highlightBitCount;
    // Rounds up to whole bytes and adds two: 20 records give 3 + 2 = 5 bytes, or 40 bits.
    TbxSetHandleSize(bitmap, ((count + 7) >> 3) + 2);
    gUtil.LastToolboxError = TbxMemError();
    // On failure the old bit count stays, so it still matches the bitmap and a later call tries
    // again.
    if (gUtil.LastToolboxError != noErr) return;
    context->highlightBitCount = count;
    int32_t end = TbxGetHandleSize(bitmap) * 8;
    // Starts at the smaller count, so a table that lost records drops their bits too. Going from
    // 10 to 20 records clears bits 10 to 39; from 20 to 10 it also starts at bit 10.
    for (int32_t bit = old < count ? old : count; bit < end; ++bit) ClearMapBit(TbxDeref(bitmap), bit);
}

} // namespace

void EnsureHighlightBitmaps(int16_t table) {
    TableContext* context = GetTableContext(table);
    // An existing highlight bitmap ends the call here, so repeated calls never wipe highlights.
    if (!context || context->highlightBitmap) return;
    context->highlightBitmap = CacheAllocate(0, kHighlightBlockKind);
    // The handles start empty with a bit count of 0, and ResizeTableBitmaps then gives them their
    // size; its clearing loop relies on this 0 to begin at the first bit.
    context->highlightBitCount = 0;
    if (InTransaction()) {
        // FreeHighlightBitmaps leaves this handle allocated but empty, so a leftover is disposed
        // before it is replaced.
        if (context->transactionHighlightBitmap) TbxDisposeHandle(context->transactionHighlightBitmap);
        context->transactionHighlightBitmap = CacheAllocate(0, kHighlightBlockKind);
    }
    ResizeTableBitmaps(table, 0);
    ClearAll(context->highlightBitmap);
    ClearAll(context->transactionHighlightBitmap);
}

void ResizeTableBitmaps(int16_t table, uint8_t mark) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    GrowHighlight(context, table);
    // A negated table number stands for the records the transaction added; NextHighlightedRecord
    // and CountHighlightedRecords use the same convention.
    if (context->transactionHighlightBitmap) SizeRecordBitmap(context->transactionHighlightBitmap, int16_t(-table));
    if (mark) context->changed = 1;
}

void UpdateTableBitmaps(int16_t table) {
    // Negative numbers, which mean transaction records, and zero are ignored here.
    if (table > 0) ResizeTableBitmaps(table, 0);
}

void RefreshTableBitmaps(int16_t table) {
    if (table > 0) ResizeTableBitmaps(table, 0);
}

void FreeHighlightBitmaps(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (context->highlightBitmap) TbxDisposeHandle(context->highlightBitmap);
    context->highlightBitmap = 0;
    context->highlightBitCount = 0;
    // The transaction handle is emptied, not disposed: with a size of 0, BitInside refuses every
    // bit, so nothing in it reads as highlighted.
    if (context->transactionHighlightBitmap) TbxSetHandleSize(context->transactionHighlightBitmap, 0);
    context->changed = 0;
}

void HighlightRecord(int32_t record, int16_t table) {
    EnsureHighlightBitmaps(table);
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // Transaction records are numbered from kFirstTransactionRecord, and their bits count from 0
    // in a bitmap of their own.
    if (record >= kFirstTransactionRecord) {
        if (InTransaction()) ChangeBit(context->transactionHighlightBitmap, record - kFirstTransactionRecord, true);
    } else {
        // Records may have been added since the bitmap was sized; without growing first, ChangeBit
        // could drop the new record's bit.
        if (TableRecordCount(table) > context->highlightBitCount) GrowHighlight(context, table);
        ChangeBit(context->highlightBitmap, record, true);
    }
    context->highlightRedraw = 1;
}

void UnhighlightRecord(int32_t record, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (record >= kFirstTransactionRecord) {
        // Unlike HighlightRecord, this function creates no bitmaps, since a missing one means
        // there is nothing to clear.
        if (InTransaction()) ChangeBit(context->transactionHighlightBitmap, record - kFirstTransactionRecord, false);
    } else if (context->highlightBitmap) {
        if (TableRecordCount(table) > context->highlightBitCount) GrowHighlight(context, table);
        ChangeBit(context->highlightBitmap, record, false);
    }
    context->highlightRedraw = 1;
}

bool IsRecordHighlighted(int32_t record, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return false;
    if (record >= kFirstTransactionRecord) {
        Handle bitmap = context->transactionHighlightBitmap;
        int32_t bit = record - kFirstTransactionRecord;
        return InTransaction() && BitInside(bitmap, bit) && TestMapBit(TbxDeref(bitmap), bit);
    }
    Handle bitmap = context->highlightBitmap;
    return record <= context->highlightBitCount && BitInside(bitmap, record) && TestMapBit(TbxDeref(bitmap), record);
}

int32_t NextHighlightedRecord(int32_t start, int16_t table) {
    // The sign picks the bitmap and the absolute value finds the context: -4 searches the
    // transaction bitmap of table 4. A result of -1 stands for no context or no bitmap.
    TableContext* context = GetTableContext(int16_t(table < 0 ? -table : table));
    if (!context) return -1;
    Handle bitmap = table > 0 ? context->highlightBitmap : context->transactionHighlightBitmap;
    return bitmap ? NextSetRecordBit(bitmap, start, table) : -1;
}

void ClearTableBitmaps(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (context->highlightBitmap) {
        // Resized before clearing, so the emptied bitmap also matches the present record count.
        GrowHighlight(context, table);
        ClearAll(context->highlightBitmap);
        if (InTransaction()) ClearAll(context->transactionHighlightBitmap);
    }
    context->changed = 0;
    context->highlightRedraw = 1;
}

int32_t CountHighlightedRecords(int16_t table) {
    TableContext* context = GetTableContext(table);
    // Without a highlight bitmap the answer is 0, and the transaction bitmap is not looked at.
    if (!context || !context->highlightBitmap) return 0;
    int32_t count = CountRecordsInBitmap(context->highlightBitmap, table);
    if (InTransaction()) count += CountRecordsInBitmap(context->transactionHighlightBitmap, int16_t(-table));
    return count;
}

void HighlightedToSelection(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // The bitmap is brought up to the record count before it is turned into a selection; the
    // transaction's records are added afterwards.
    if (TableRecordCount(table) > context->highlightBitCount) GrowHighlight(context, table);
    BitmapToSelection(context->highlightBitmap, table);
    if (InTransaction()) AddTransactionRecordsToSelection(context->transactionHighlightBitmap, table);
}
