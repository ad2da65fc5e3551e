// Named sets: record bitmaps kept by name, with their set algebra.
//
// Sets live in memory only. While a transaction runs, every operation also
// keeps a transaction copy over the transaction's new records in the
// process's transaction list; the switch below makes the list lookups go to
// that list and is on only around the work on copies.
#include "engine/db/NamedSets.h"

#include "engine/db/AddressTables.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleFields.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets in a set's block: the 4-byte link to the next set, the 4-byte current record, the
// 2-byte table at 8, the 4-byte bit count at 10 and the Pascal-string name at 14. The bit count is
// not 4-byte aligned, so fields go through the Get and Put helpers rather than a struct. The
// bitmap follows at kNamedSetHeader.
constexpr int kNext = 0, kCurrent = 4, kTable = 8, kBitCount = 10, kName = 14;
constexpr int16_t kNoSuchSet = 39;
constexpr int16_t kDifferentTables = 35;

// Only the interprocess list has its head here. The process and transaction lists have theirs in
// each process record.
struct NamedSetState {
    Handle interprocess = 0;
    // On while an operation works on transaction copies.
    uint8_t transactionCopies = 0;
};
NamedSetState gSets;

using namespace handlefields;
Handle Next(Handle h) { return Handle(Get32(h, kNext)); }
void SetNext(Handle h, Handle next) { Put32(h, kNext, int32_t(next)); }
// The pointer goes straight into a relocatable block, so take it afresh after anything that may
// resize or move the set.
uint8_t* Bits(Handle h) { return TbxDeref(h) + kNamedSetHeader; }

bool InTransaction() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->inTransaction;
}

// Zero for a table without a context, which makes the transaction copies cover no bits.
int32_t TransactionCount(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context ? context->transactionRecordCount : 0;
}

// The name as stored: the interprocess mark expanded, cut to 80 characters.
void NormalName(const uint8_t* name, uint8_t* out) {
    // Clearing the whole buffer leaves zeros after the name. A null name turns into the empty
    // name.
    std::memset(out, 0, 256);
    CopyPString(name ? name : reinterpret_cast<const uint8_t*>(""), out, 256);
    // The mark is expanded before the cut, so the expanded prefix counts towards the 80
    // characters.
    ReplaceMarkerPrefix(out);
    // With its length byte a stored name takes at most 81 bytes, offsets 14 to 94 of the block.
    // The code that copies names into a block relies on this cut and checks no length itself.
    TruncatePString(out, 80);
}

// An empty prefix makes no name interprocess. The length test comes first so that the comparison
// stays within the name: a 2-character name fails against a 3-character prefix without its bytes
// being compared.
bool IsInterprocessName(const uint8_t* name) {
    const uint8_t* prefix = gUtil.InterprocessPrefix;
    return prefix[0] > 0 && name[0] >= prefix[0] && std::memcmp(name + 1, prefix + 1, prefix[0]) == 0;
}

// The head of the list a (normalised) name selects; null without a process.
Handle* ListHead(const uint8_t* name) {
    ProcessRecord* process = CurrentProcessRecord();
    // The switch is tested before the prefix, so the copy of an interprocess set also lands in the
    // current process's transaction list, not in the shared one.
    if (gSets.transactionCopies) return process ? &process->transactionSets : nullptr;
    if (IsInterprocessName(name)) return &gSets.interprocess;
    return process ? &process->processSets : nullptr;
}

// Expects a normalised name. Null means either that the list has no such set or that there is no
// list to search.
Handle FindIn(const uint8_t* name) {
    Handle* head = ListHead(name);
    for (Handle h = head ? *head : 0; h; h = Next(h))
        if (CompareVariableNames(TbxDeref(h) + kName, name) == 0) return h;
    return 0;
}

// Runs work with the switch on, so that lookups go to the transaction list.
template <typename Work> auto OnCopies(Work work) {
    // Work must return a value, which is why lambdas with nothing to report return 0. Calls must
    // not be nested: the inner one would turn the switch off, and the rest of the outer work would
    // go to the ordinary lists.
    gSets.transactionCopies = 1;
    auto result = work();
    gSets.transactionCopies = 0;
    return result;
}

// The list follows from the name stored in the set and from the switch, so both must be right
// before the call. Duplicates are not looked for; callers first search for or unlink the name.
void Link(Handle set) {
    Handle* head = ListHead(TbxDeref(set) + kName);
    if (!head) return;
    SetNext(set, *head);
    *head = set;
}

// Also disposes of the set, so any handle to it that a caller still holds is dead afterwards. An
// unknown name changes nothing.
void UnlinkIn(const uint8_t* name) {
    Handle* head = ListHead(name);
    if (!head) return;
    // Walking the address of the link rather than the set lets the head and a middle set be
    // unlinked by the same assignment.
    for (Handle* link = head; *link; ) {
        Handle h = *link;
        if (CompareVariableNames(TbxDeref(h) + kName, name) == 0) {
            *link = Next(h);
            TbxDisposeHandle(h);
            return;
        }
        // The link field lives inside the set's block, which does not move
        // while we only read the chain.
        link = reinterpret_cast<Handle*>(TbxDeref(h) + kNext);
    }
}

// A set that already exists comes back with its old table, bits and current record, so callers
// that store new contents must reset these themselves.
Handle FindOrCreateIn(const uint8_t* name) {
    if (Handle h = FindIn(name)) return h;
    Handle h = NewHandleChecked(kNamedSetHeader + 2);
    if (!h) {
        ReportError(55, gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(memFullErr));
        return 0;
    }
    // The zeros give a new set a null link, table 0, a bit count of 0 and an empty bitmap.
    std::memset(TbxDeref(h), 0, kNamedSetHeader + 2);
    // -1 stands for no current record, since 0 is a valid record number.
    Put32(h, kCurrent, -1);
    // The name has to be in place before Link, which reads it to choose the list.
    std::memcpy(TbxDeref(h) + kName, name, size_t(name[0]) + 1);
    Link(h);
    return h;
}

// Sizes a set for n records (100 + n / 8 bytes, or + ceil(n / 8) when
// roundUp), clearing the whole bitmap. The error of the resize.
OSErr SizeCleared(Handle set, int32_t n, bool roundUp) {
    // For 20 records this gives 102 bytes, or 103 when rounding up.
    int32_t size = 100 + (roundUp ? (n + 7) / 8 : n / 8);
    OSErr err = SetHandleSizeNoGrow(set, size);
    if (err != noErr) return err;
    // Bits is taken only after the resize, which may have moved the block. The bit count is stored
    // last, once the cleared bitmap is there to back it.
    std::memset(Bits(set), 0, size_t(size - kNamedSetHeader));
    Put32(set, kBitCount, n);
    return noErr;
}

// Grows a set to cover n records, the new bits clear.
OSErr Grow(Handle set, int32_t n) {
    int32_t old = Get32(set, kBitCount);
    // A set is never shrunk here; one that already covers n records keeps its bit count.
    if (old >= n) return noErr;
    int32_t size = 100 + n / 8;
    if (TbxGetHandleSize(set) < size) {
        OSErr err = SetHandleSizeChecked(set, size);
        if (err != noErr) return err;
    }
    int32_t limit = (TbxGetHandleSize(set) - kNamedSetHeader) * 8;
    // Bits past the old count may hold leftovers, so they are cleared one by one before the count
    // takes them in. Going from 20 to 30 records clears bits 20 to 29 and leaves 0 to 19 alone.
    // The limit keeps the loop inside the block.
    for (int32_t bit = std::max(old, 0); bit < n && bit < limit; ++bit) ClearMapBit(Bits(set), bit);
    Put32(set, kBitCount, n);
    return noErr;
}

// A bit must lie below both the bit count and the real end of the block, as the two can differ.
// The bitmap is read only after these tests pass.
bool BitInSet(Handle set, int32_t bit) {
    return bit >= 0 && bit < Get32(set, kBitCount) && bit < (TbxGetHandleSize(set) - kNamedSetHeader) * 8 &&
           TestMapBit(Bits(set), bit);
}

// A transaction copy (found or made) that takes the table of its set.
Handle CopyFor(const uint8_t* name, int16_t table) {
    // Creating a missing copy lets callers treat a set without transaction records as an empty
    // bitmap, which they then size with Grow.
    return OnCopies([&] {
        Handle copy = FindOrCreateIn(name);
        if (copy) Put16(copy, kTable, table);
        return copy;
    });
}

// A clone of set named name, next null; null when memory is short.
Handle CloneNamed(Handle set, const uint8_t* name) {
    Handle clone = 0;
    CloneHandle(set, &clone);
    if (!clone) return 0;
    // Clearing all 81 bytes first keeps the tail of a longer source name from staying behind a
    // shorter new one.
    std::memset(TbxDeref(clone) + kName, 0, 81);
    std::memcpy(TbxDeref(clone) + kName, name, size_t(name[0]) + 1);
    // The clone would otherwise carry the source's link. It is in no list until the caller links
    // it, so until then the caller owns it.
    SetNext(clone, 0);
    return clone;
}

// The head moves on before each set is disposed of, because the link lies inside the block being
// freed. The head ends up null.
void FreeList(Handle* head) {
    while (head && *head) {
        Handle h = *head;
        *head = Next(h);
        TbxDisposeHandle(h);
    }
}

} // namespace

Handle FindNamedSet(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    return FindIn(n);
}

Handle FindTransactionSetCopy(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    return OnCopies([&] { return FindIn(n); });
}

Handle FindOrCreateTransactionSetCopy(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    return OnCopies([&] { return FindOrCreateIn(n); });
}

// A set made here has no records covered yet; its table and size are up to the caller.
Handle FindOrCreateNamedSet(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    return FindOrCreateIn(n);
}

// Leaves a transaction copy of the same name in place, unlike DeleteNamedSet, which removes both
// during a transaction.
void UnlinkNamedSet(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    UnlinkIn(n);
}

void DeleteNamedSet(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    UnlinkIn(n);
    if (InTransaction()) OnCopies([&] {
        UnlinkIn(n);
        return 0;
    });
}

int32_t NamedSetCurrentRecord(Handle set) { return Get32(set, kCurrent); }
void SetNamedSetCurrentRecord(Handle set, int32_t record) { Put32(set, kCurrent, record); }

void DeleteTransactionSetCopy(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    OnCopies([&] {
        UnlinkIn(n);
        return 0;
    });
}
int16_t NamedSetTable(Handle set) { return Get16(set, kTable); }
int32_t NamedSetBitCount(Handle set) { return Get32(set, kBitCount); }

// An existing set of that name is reused and emptied. Its current record becomes 0 here, not -1.
OSErr CreateEmptySet(const uint8_t* name, int16_t table) {
    uint8_t n[256];
    NormalName(name, n);
    Handle set = FindOrCreateIn(n);
    if (!set) return memFullErr;
    Put16(set, kTable, table);
    Put32(set, kCurrent, 0);
    if (OSErr err = SizeCleared(set, TableRecordCount(table), false)) {
        // A set that could not be sized is removed, even if it existed before the call, so no
        // half-prepared set stays under the name.
        UnlinkIn(n);
        return err;
    }
    if (!InTransaction()) return noErr;
    return OnCopies([&]() -> OSErr {
        Handle copy = FindOrCreateIn(n);
        if (!copy) return memFullErr;
        Put16(copy, kTable, table);
        Put32(copy, kCurrent, 0);
        OSErr err = SizeCleared(copy, TransactionCount(table), false);
        if (err) UnlinkIn(n);
        return err;
    });
}

OSErr CreateSetFromSelection(const uint8_t* name, int16_t table, int32_t position) {
    TableContext* context = GetTableContext(table);
    if (!context) return paramErr;
    UpdateTableBitmaps(table);
    uint8_t n[256];
    NormalName(name, n);
    Handle set = FindOrCreateIn(n);
    if (!set) return memFullErr;
    // A position at or past the end of the selection gives no current record.
    int32_t current = position < context->count ? GetSelectedRecordNumber(position, table) : -1;
    int32_t records = TableRecordCount(table);
    Put32(set, kCurrent, current);
    Put16(set, kTable, table);
    if (OSErr err = SizeCleared(set, records, true)) {
        UnlinkIn(n);
        gUtil.LastToolboxError = err;
        return err;
    }
    // Locking keeps the block in place while the record lookups run.
    TbxLockHandle(set);
    if (context->bitmapForm) {
        // The selection's bitmap can be shorter than the table needs, so the copy stops at the
        // smaller size. For 20 records at most 3 bytes are taken.
        int32_t bytes = std::min((records + 7) / 8, TbxGetHandleSize(context->list));
        std::memcpy(Bits(set), TbxDeref(context->list), size_t(bytes));
    } else {
        for (int32_t p = 0; p < context->count; ++p) {
            int32_t r = GetSelectedRecordNumber(p, table);
            // Numbers from kFirstTransactionRecord up belong in the transaction copy, and the
            // others must fall within the table's records.
            if (r >= 0 && r < kFirstTransactionRecord && r < records) SetMapBit(Bits(set), r);
        }
    }
    TbxUnlockHandle(set);
    if (!InTransaction()) return noErr;
    return OnCopies([&]() -> OSErr {
        Handle copy = FindOrCreateIn(n);
        if (!copy) return memFullErr;
        int32_t count = TransactionCount(table);
        Put32(copy, kCurrent, current);
        Put16(copy, kTable, table);
        if (OSErr err = SizeCleared(copy, count, true)) return err;
        // A selection in bitmap form adds nothing to the copy, which then stays all clear.
        if (!context->bitmapForm)
            for (int32_t p = 0; p < context->count; ++p) {
                int32_t r = GetSelectedRecordNumber(p, table);
                // New records are numbered from kFirstTransactionRecord, so the fourth one,
                // kFirstTransactionRecord + 3, becomes bit 3 of the copy, provided count is above
                // 3.
                if (r >= kFirstTransactionRecord && r - kFirstTransactionRecord < count)
                    SetMapBit(Bits(copy), r - kFirstTransactionRecord);
            }
        return noErr;
    });
}

OSErr AddCurrentRecordToSet(const uint8_t* name, int16_t table, uint8_t add) {
    uint8_t n[256];
    NormalName(name, n);
    Handle set = FindIn(n);
    if (!set) return gUtil.LastToolboxError = kNoSuchSet;
    TableContext* context = GetTableContext(table);
    // A set of another table is left as it is, and this is not reported as an error.
    if (Get16(set, kTable) != table || !context) return noErr;
    int32_t record = context->recordNumber;
    // Without a loaded record number the record at the selection's position is used; a position
    // past the end means there is nothing to add or remove.
    if (record == -1) {
        if (context->position >= context->count) return noErr;
        record = GetSelectedRecordNumber(context->position, table);
    }
    if (record < 0) return noErr;
    Handle target = set;
    int32_t bit = record, cover = TableRecordCount(table);
    // A new record is marked in the transaction copy, with its number shifted to start at 0 and
    // the transaction's record count as the size to cover.
    if (record >= kFirstTransactionRecord) {
        target = CopyFor(n, table);
        if (!target) return memFullErr;
        bit = record - kFirstTransactionRecord;
        cover = TransactionCount(table);
    }
    // The table may have gained records since the set was made, so the set is grown before the bit
    // is touched.
    if (OSErr err = Grow(target, cover)) return gUtil.LastToolboxError = err;
    if (bit >= (TbxGetHandleSize(target) - kNamedSetHeader) * 8) return noErr;
    if (add) SetMapBit(Bits(target), bit);
    else ClearMapBit(Bits(target), bit);
    return noErr;
}

bool IsRecordInSet(const uint8_t* name, int32_t record) {
    // Cleared first so that a caller can tell a missing set, which leaves kNoSuchSet here, from a
    // record that is not in the set. Both return false.
    gUtil.LastToolboxError = noErr;
    uint8_t n[256];
    NormalName(name, n);
    Handle set = FindIn(n);
    if (!set) {
        gUtil.LastToolboxError = kNoSuchSet;
        return false;
    }
    // -1 asks about the record at the current selection position of the set's table.
    if (record == -1) {
        int16_t table = Get16(set, kTable);
        TableContext* context = GetTableContext(table);
        if (!context || context->position >= context->count) return false;
        record = GetSelectedRecordNumber(context->position, table);
    }
    if (record >= kFirstTransactionRecord) {
        Handle copy = OnCopies([&] { return FindIn(n); });
        return copy && BitInSet(copy, record - kFirstTransactionRecord);
    }
    return BitInSet(set, record);
}

int32_t CountRecordsInSet(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    Handle set = FindIn(n);
    if (!set) return 0;
    int16_t table = Get16(set, kTable);
    UpdateTableBitmaps(table);
    auto count = [](Handle h, int32_t cover) {
        // Counting stops at the smallest of the three limits. With 20 records in the table and a
        // bit count of 16, only the first 16 bits count.
        int32_t limit = std::min({cover, Get32(h, kBitCount), (TbxGetHandleSize(h) - kNamedSetHeader) * 8});
        return limit > 0 ? CountSetBits(Bits(h), limit) : 0;
    };
    int32_t total = count(set, TableRecordCount(table));
    if (InTransaction())
        if (Handle copy = OnCopies([&] { return FindIn(n); })) total += count(copy, TransactionCount(table));
    return total;
}

namespace {

// A scratch bitmap over cover bits that holds the set's bits, none past its
// bit count; null when memory is short.
Handle ScratchFrom(Handle set, int32_t cover) {
    // Starts as a small block that ResizeBitmap brings to size; failure shows in LastToolboxError.
    // The caller must dispose of the result.
    Handle scratch = NewHandleChecked(10);
    if (!scratch) return 0;
    ResizeBitmap(scratch, cover);
    if (gUtil.LastToolboxError != noErr) {
        TbxDisposeHandle(scratch);
        return 0;
    }
    uint8_t* bits = TbxDeref(scratch);
    std::memset(bits, 0, size_t(TbxGetHandleSize(scratch)));
    int32_t bitCount = Get32(set, kBitCount);
    // Whole bytes are copied, limited by both blocks. A bit count of 20 in a table of 100 records
    // copies 3 bytes, which brings along bits 20 to 23.
    int32_t bytes = std::min({(std::min(bitCount, cover) + 7) / 8, TbxGetHandleSize(set) - kNamedSetHeader,
                              TbxGetHandleSize(scratch)});
    if (bytes > 0) std::memcpy(bits, Bits(set), size_t(bytes));
    // Clears those extra bits. Fewer than 8 can follow the bit count in the last byte copied, so 8
    // steps are enough; in the example bits 20 to 27 are cleared.
    for (int32_t bit = std::max(bitCount, 0); bit < cover && bit < bitCount + 8; ++bit) ClearMapBit(bits, bit);
    return scratch;
}

} // namespace

int32_t UseNamedSet(const uint8_t* name, int16_t* tableOut) {
    *tableOut = 0;
    uint8_t n[256];
    NormalName(name, n);
    Handle set = FindIn(n);
    if (!set) {
        gUtil.LastToolboxError = kNoSuchSet;
        return 0;
    }
    int16_t table = Get16(set, kTable);
    TableContext* context = GetTableContext(table);
    if (!context) return 0;
    TbxLockHandle(set);
    // Working on a scratch bitmap leaves the stored set unchanged when the bits of deleted records
    // are cleared for the selection.
    Handle scratch = ScratchFrom(set, TableRecordCount(table));
    if (!scratch) {
        TbxUnlockHandle(set);
        ReportError(55, memFullErr);
        return 0;
    }
    ClearDeletedRecordBits(scratch, table);
    BitmapToSelection(scratch, int16_t(1024 + table));
    if (InTransaction())
        if (Handle copy = OnCopies([&] { return FindIn(n); })) {
            if (Handle second = ScratchFrom(copy, TransactionCount(table))) {
                // The transaction's records are added to the selection that BitmapToSelection has
                // just built, so this must come second.
                AddTransactionRecordsToSelection(second, table);
                TbxDisposeHandle(second);
            }
        }
    TbxDisposeHandle(scratch);
    TbxUnlockHandle(set);
    int32_t position = 0;
    int32_t current = Get32(set, kCurrent);
    // Looks for the set's current record in the finished selection. If there is none, or it was
    // not selected, the position stays 0.
    if (current != -1)
        for (int32_t p = 0; p < context->count; ++p)
            if (GetSelectedRecordNumber(p, table) == current) {
                position = p;
                break;
            }
    context->position = position;
    *tableOut = table;
    return position;
}

namespace {

// Combining the transaction copies: the clone of a, combined with b over
// cover bits and with current record 0, replaces any copy of that name.
OSErr CombineInto(int16_t operation, Handle a, Handle b, const uint8_t* result, int32_t cover) {
    // Must run with the switch on, so that unlinking and linking act on the transaction list. The
    // clone is made before the unlinking because the result may bear the name of a or b, whose
    // block would then be gone.
    Handle clone = CloneNamed(a, result);
    if (!clone) return memFullErr;
    int32_t words = (cover + 15) / 16;
    int32_t room = std::min(TbxGetHandleSize(clone), TbxGetHandleSize(b)) - kNamedSetHeader;
    // Work goes in 16-bit words, 2 for a cover of 20, but no further than the shorter bitmap
    // reaches.
    words = std::min(words, room / 2);
    switch (operation) {
    case 1: AndWords(Bits(clone), Bits(b), words); break;
    case 2: OrWords(Bits(clone), Bits(b), words); break;
    case 3: AndNotWords(Bits(clone), Bits(b), words); break;
    default: break;
    }
    Put32(clone, kCurrent, 0);
    UnlinkIn(result);
    Link(clone);
    return noErr;
}

} // namespace

OSErr CombineNamedSets(int16_t operation, const uint8_t* nameA, const uint8_t* nameB, const uint8_t* nameR) {
    uint8_t a[256], b[256], r[256];
    NormalName(nameA, a);
    NormalName(nameB, b);
    NormalName(nameR, r);
    Handle setA = FindIn(a), setB = FindIn(b);
    if (!setA || !setB) return gUtil.LastToolboxError = kNoSuchSet;
    int16_t table = Get16(setA, kTable);
    bool transaction = InTransaction();
    Handle copyA = 0, copyB = 0;
    if (transaction) {
        // Both copies are fetched up front, and a missing one is made empty, so the second half
        // always has two operands.
        copyA = CopyFor(a, table);
        copyB = CopyFor(b, Get16(setB, kTable));
        if (!copyA || !copyB) return memFullErr;
    }
    if (Get16(setB, kTable) != table) return gUtil.LastToolboxError = kDifferentTables;
    int32_t records = TableRecordCount(table);
    // Both sets must cover the whole table before they are combined, with the added records
    // counted as absent. This grows the stored operands themselves.
    if (OSErr err = Grow(setA, records)) return err;
    if (OSErr err = Grow(setB, records)) return err;
    int32_t count = TransactionCount(table);
    if (transaction) {
        if (OSErr err = Grow(copyA, count)) return err;
        if (OSErr err = Grow(copyB, count)) return err;
    }
    // Outside a transaction the clone keeps a current record that is in it.
    Handle clone = CloneNamed(setA, r);
    if (!clone) return memFullErr;
    int32_t words = std::min((records + 15) / 16,
                             (std::min(TbxGetHandleSize(clone), TbxGetHandleSize(setB)) - kNamedSetHeader) / 2);
    switch (operation) {
    case 1: AndWords(Bits(clone), Bits(setB), words); break;
    case 2: OrWords(Bits(clone), Bits(setB), words); break;
    case 3: AndNotWords(Bits(clone), Bits(setB), words); break;
    // An operation other than 1, 2 or 3 leaves the result a plain copy of the first set.
    default: break;
    }
    int32_t current = Get32(clone, kCurrent);
    // A current record of -1 becomes 0. During a transaction any other value is kept without
    // testing its bit.
    if (current < 0 || (!transaction && !BitInSet(clone, current))) Put32(clone, kCurrent, 0);
    // Only now may the old result go, since it can be one of the operands. The transaction copies
    // are in another list, so copyA and copyB stay valid for the second half.
    UnlinkIn(r);
    Link(clone);
    if (!transaction) return noErr;
    return OnCopies([&] { return CombineInto(operation, copyA, copyB, r, count); });
}

OSErr CopyNamedSet(const uint8_t* source, const uint8_t* destination) {
    uint8_t s[256], d[256];
    NormalName(source, s);
    NormalName(destination, d);
    Handle set = FindIn(s);
    if (!set) return gUtil.LastToolboxError = kNoSuchSet;
    DeleteNamedSet(d);
    Handle clone = CloneNamed(set, d);
    if (!clone) return memFullErr;
    Link(clone);
    if (!InTransaction()) return noErr;
    return OnCopies([&]() -> OSErr {
        Handle copy = FindIn(s);
        // A source without a copy leaves the destination without one too.
        if (!copy) return noErr;
        Handle copyClone = CloneNamed(copy, d);
        if (!copyClone) return memFullErr;
        Link(copyClone);
        return noErr;
    });
}

void StoreRecordListInSet(int16_t table, const uint8_t* name, int32_t count, const int32_t* records) {
    // A null name is the empty name, which stores nothing.
    if (!name || name[0] == 0) return;
    uint8_t n[256];
    NormalName(name, n);
    // Tested again because normalising may change the name.
    if (n[0] == 0) return;
    Handle set = FindOrCreateIn(n);
    if (!set) return;
    int32_t total = TableRecordCount(table);
    Put32(set, kCurrent, -1);
    Put16(set, kTable, table);
    if (OSErr err = SizeCleared(set, total, true)) {
        UnlinkIn(n);
        gUtil.LastToolboxError = err;
        return;
    }
    int32_t newOnes = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t r = records[i];
        // New records are only counted here, as they belong in the copy. Numbers outside the table
        // are dropped.
        if (r >= kFirstTransactionRecord) ++newOnes;
        else if (r >= 0 && r < total) SetMapBit(Bits(set), r);
    }
    if (!InTransaction()) return;
    OnCopies([&] {
        Handle copy = FindOrCreateIn(n);
        if (!copy) return 0;
        int32_t cover = TransactionCount(table);
        Put32(copy, kCurrent, -1);
        Put16(copy, kTable, table);
        // The copy is cleared even when the list has no new records, so bits from an earlier use
        // of the name do not remain.
        if (SizeCleared(copy, cover, true) != noErr) return 0;
        // The count ends the loop at the last new record: with a single one at index 1 of five,
        // entries 2 to 4 are not looked at.
        for (int32_t i = 0; i < count && newOnes > 0; ++i)
            if (records[i] >= kFirstTransactionRecord) {
                --newOnes;
                int32_t bit = records[i] - kFirstTransactionRecord;
                if (bit < cover) SetMapBit(Bits(copy), bit);
            }
        return 0;
    });
}

namespace {

void StoreBitmapInto(Handle set, Handle bitmap, int16_t table, int32_t cover) {
    Put32(set, kCurrent, -1);
    Put16(set, kTable, table);
    Put32(set, kBitCount, cover);
    // A null bitmap gives an all-clear set; for a cover of 20 that is 5 bytes. A given bitmap is
    // copied at its own size and stays with the caller.
    int32_t bytes = bitmap ? TbxGetHandleSize(bitmap) : (cover + 7) / 8 + 2;
    if (SetHandleSizeChecked(set, kNamedSetHeader + bytes) != noErr) return;
    if (bitmap) std::memcpy(Bits(set), TbxDeref(bitmap), size_t(bytes));
    else std::memset(Bits(set), 0, size_t(bytes));
}

} // namespace

void StoreLockedSet(Handle bitmap, Handle transactionBitmap, int16_t table) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    // The first byte is the Pascal length, 9 characters. The escape ends there because L is not a
    // hex digit.
    static const uint8_t kLockedSet[] = "\x09LockedSet";
    const uint8_t* name = process->lockedSetName[0] ? process->lockedSetName : kLockedSet;
    uint8_t n[256];
    NormalName(name, n);
    if (Handle set = FindOrCreateIn(n)) StoreBitmapInto(set, bitmap, table, TableRecordCount(table));
    if (!InTransaction()) return;
    OnCopies([&] {
        if (Handle copy = FindOrCreateIn(n)) StoreBitmapInto(copy, transactionBitmap, table, TransactionCount(table));
        return 0;
    });
}

// Frees the current process's copies whether or not a transaction is running; its ordinary sets
// stay.
void FreeTransactionSets() {
    if (ProcessRecord* process = CurrentProcessRecord()) FreeList(&process->transactionSets);
}

void FreeProcessSets() {
    if (ProcessRecord* process = CurrentProcessRecord()) FreeList(&process->processSets);
}

void FreeNamedSetChain(Handle* head) { FreeList(head); }

Handle FirstInterprocessSet() { return gSets.interprocess; }

// Frees the interprocess sets and turns the switch off. The lists held in process records are not
// touched.
void ResetNamedSetList() {
    FreeList(&gSets.interprocess);
    gSets.transactionCopies = 0;
}
