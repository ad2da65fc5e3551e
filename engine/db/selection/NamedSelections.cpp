// Named selections: a table's ordered selection kept under a name.
//
// Storing moves the selection's storage into the named selection; a paged
// selection's swap file is renamed, never read. The file of a named
// selection in file lies in the engine's private temporary folder, named
// after the selection: the name comes from the application's code and may
// hold separators or "..", so every character outside letters, digits,
// space, "-" and "_" is written as "%XX" and the name can never leave that
// folder.
#include "engine/db/NamedSets.h"

#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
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
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Named sets are torn down together with named selections: ResetNamedSets and FreeNamedStateOf at
// the end call these two.
void ResetNamedSetList();
void FreeNamedSetChain(Handle* head);

namespace {

// Byte offsets inside a named-selection record. The name has 82 bytes, from 4 to 85, enough for a
// length byte and the 80 characters NormalName leaves. Changing an offset means checking its
// neighbours and kNamedSelectionSize, which must cover the 4 bytes at kList.
constexpr int kNext = 0, kName = 4, kTable = 86, kCount = 88, kPosition = 92, kInFile = 96, kBitmapForm = 97,
              kMoved = 98, kList = 100;
constexpr int16_t kSelectionBlockKind = 3;

struct NamedSelectionState {
    // Head of the chain shared by all processes; the other named selections hang from their
    // process record.
    Handle interprocess = 0;
};
NamedSelectionState gSelections;

using namespace handlefields;
uint8_t& Byte(Handle h, int offset) { return TbxDeref(h)[offset]; }
// Links and lists are kept as 32-bit numbers, so handles must fit in 32 bits.
Handle Next(Handle h) { return Handle(Get32(h, kNext)); }
Handle ListOf(Handle h) { return Handle(Get32(h, kList)); }

// Lookup, chain choice and file name all work on this form, so each entry point makes it first.
// Some paths apply it repeatedly: CreateNamedSelection passes its result to DeleteNamedSelection,
// which normalizes it again, as does FindNamedSelection. A second pass must therefore leave the
// name as it is.
void NormalName(const uint8_t* name, uint8_t* out) {
    std::memset(out, 0, 256);
    CopyPString(name ? name : reinterpret_cast<const uint8_t*>(""), out, 256);
    ReplaceMarkerPrefix(out);
    TruncatePString(out, 80);
}

bool IsInterprocessName(const uint8_t* name) {
    const uint8_t* prefix = gUtil.InterprocessPrefix;
    // An empty prefix makes no name interprocess. The length test comes before the comparison, so
    // a name shorter than the prefix is not read past its end.
    return prefix[0] > 0 && name[0] >= prefix[0] && std::memcmp(name + 1, prefix + 1, prefix[0]) == 0;
}

// Returns the address of the head, so Link and Unlink can change it in place; null when a process
// name is used without a current process.
Handle* ListHead(const uint8_t* name) {
    if (IsInterprocessName(name)) return &gSelections.interprocess;
    ProcessRecord* process = CurrentProcessRecord();
    return process ? &process->namedSelections : nullptr;
}

// The file of a named selection in file: the encoded name, ".", and 0 for
// an interprocess name or the process's number, in the private folder.
OSErr NamedSelectionFile(const uint8_t* name, uint8_t interprocess, FSSpec* onDisk) {
    static const char kHex[] = "0123456789ABCDEF";
    uint8_t file[256] = {0};
    // The limit is checked before each character, which adds up to 3 bytes, so the encoded part
    // ends at 242 at most. That leaves room in the 256-byte string for the dot and the number.
    for (int i = 1; i <= name[0] && file[0] < 240; ++i) {
        uint8_t c = name[i];
        // The test for c < 128 keeps accented letters out whatever the locale says: byte 0xE9 is
        // written as "%E9".
        if (std::isalnum(c) && c < 128) file[++file[0]] = c;
        else if (c == ' ' || c == '-' || c == '_') file[++file[0]] = c;
        else {
            file[++file[0]] = '%';
            // For "/" (0x2F) the digits are 2 and F, so the name "a/b" in process 3 gives the file
            // "a%2Fb.3".
            file[++file[0]] = uint8_t(kHex[c >> 4]);
            file[++file[0]] = uint8_t(kHex[c & 15]);
        }
    }
    uint8_t number[16];
    LongToPString(interprocess ? 0 : CurrentOwnerNumber(), number);
    BuildPString(file, 256, {file, PChar('.'), number});
    int32_t folder = 0;
    int16_t volume = GetTemporaryFolder(&folder);
    if (volume == 0) return ioErr;
    OSErr err = TbxFSMakeFSSpec(volume, folder, file, onDisk);
    // A file that does not exist yet is fine here: CreateNamedSelection needs the spec as the
    // target of a rename.
    return err == fnfErr ? OSErr(noErr) : err;
}

void Link(Handle selection, const uint8_t* name) {
    Handle* head = ListHead(name);
    if (!head) return;
    // The old head is stored in the new record before the head changes, or the rest of the chain
    // would be lost.
    Put32(selection, kNext, int32_t(*head));
    *head = selection;
}

// A new named-selection record with its name and table; null after the
// report when memory is short.
Handle NewRecord(const uint8_t* name, int16_t table) {
    Handle selection = NewHandleNoGrow(kNamedSelectionSize);
    if (!selection) {
        ReportError(83, gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(memFullErr));
        return 0;
    }
    // Zeroing leaves the record with no list, position 0, and the in-file, bitmap and moved flags
    // off; StoreRecordList and CopyNamedSelection rely on these defaults.
    std::memset(TbxDeref(selection), 0, kNamedSelectionSize);
    // Copies the length byte and the characters. The name must already be cut by NormalName, since
    // a longer one would run into the table number.
    std::memcpy(TbxDeref(selection) + kName, name, size_t(name[0]) + 1);
    Put16(selection, kTable, table);
    return selection;
}

// A new empty single-block list in place of the selection's list.
void EmptySelection(TableContext* context, int16_t table) {
    // Runs while the context still describes the old selection; the list is disposed and the flags
    // are reset only afterwards.
    ResizeSelection(table, 0);
    if (context->list) TbxDisposeHandle(context->list);
    // Even an empty selection gets a list of one number, 4 bytes, so that the context normally has
    // a handle.
    context->list = CacheAllocate(4, kSelectionBlockKind);
    if (context->list) std::memset(TbxDeref(context->list), 0, 4);
    context->paged = context->bitmapForm = 0;
    context->identityPrefix = -1;
    context->count = context->position = 0;
}

void Unlink(Handle selection, const uint8_t* name) {
    Handle* head = ListHead(name);
    // Walks the addresses of the links instead of the records, so the first record needs no
    // special case. The record is only taken out of the chain; freeing it is up to the caller.
    for (Handle* link = head; link && *link; link = reinterpret_cast<Handle*>(TbxDeref(*link) + kNext))
        if (*link == selection) {
            *link = Next(selection);
            return;
        }
}

void FreeList(Handle* head, uint8_t interprocess) {
    while (head && *head) {
        // The head moves on before the record is freed, because the link to the next one lies
        // inside it.
        Handle h = *head;
        *head = Next(h);
        FreeNamedSelection(h, interprocess);
    }
}

} // namespace

Handle FindNamedSelection(const uint8_t* name, uint8_t* interprocess) {
    uint8_t n[256];
    NormalName(name, n);
    // The flag is set whether or not a selection is found; callers hand it on to
    // FreeNamedSelection, which needs it to build the file name.
    if (interprocess) *interprocess = IsInterprocessName(n);
    Handle* head = ListHead(n);
    for (Handle h = head ? *head : 0; h; h = Next(h))
        if (CompareVariableNames(TbxDeref(h) + kName, n) == 0) return h;
    return 0;
}

// Does not touch the chain: take the record out first, as DeleteNamedSelection and FreeList do, or
// a link to a disposed handle remains.
void FreeNamedSelection(Handle selection, uint8_t interprocess) {
    if (!selection) return;
    if (Handle list = ListOf(selection)) TbxDisposeHandle(list);
    if (Byte(selection, kInFile)) {
        FSSpec onDisk;
        // The file name is built from the name in the record, so this has to come before the
        // record is disposed.
        if (NamedSelectionFile(TbxDeref(selection) + kName, interprocess, &onDisk) == noErr) TbxFSpDelete(&onDisk);
    }
    TbxDisposeHandle(selection);
}

void DeleteNamedSelection(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    uint8_t interprocess = 0;
    Handle selection = FindNamedSelection(n, &interprocess);
    if (!selection) {
        // Callers that merely make room for a new selection set LastError back to 0 afterwards,
        // since for them a missing name is no error.
        LastError = -9946;
        return;
    }
    Unlink(selection, n);
    FreeNamedSelection(selection, interprocess);
}

void CreateNamedSelection(const uint8_t* name, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    ++context->changeCount;
    uint8_t n[256];
    NormalName(name, n);
    DeleteNamedSelection(n);
    LastError = 0;
    Handle selection = NewRecord(n, table);
    if (!selection) return;
    // Marks the record as the owner of the only copy: UseNamedSelection then hands the storage
    // over instead of cloning it, and removes the name.
    Byte(selection, kMoved) = 1;
    if (context->paged) {
        // The numbers stay where they are: the dirty pages go to the swap
        // file, which then takes the named selection's name.
        OSErr err = WriteOutSelectionPages(table);
        FSSpec swap, target;
        uint8_t swapName[64];
        BuildSetFileName(table, CurrentOwnerNumber(), swapName);
        if (err == noErr) err = TbxFSMakeFSSpec(context->swapVolume, context->swapFolder, swapName, &swap);
        if (err == noErr) err = NamedSelectionFile(n, IsInterprocessName(n), &target);
        if (err == noErr) {
            // A leftover file of that name would stand in the way of the rename. The result is
            // ignored because there is usually nothing to delete.
            TbxFSpDelete(&target);
            err = TbxFSpRename(&swap, target.name);
        }
        if (err != noErr) {
            // The selection keeps its numbers in the swap file; nothing is stored.
            if (!context->list) {
                // Rebuilds an empty page table with one 4-byte entry per full page plus one: a
                // count of exactly two pages gives 3 entries.
                context->list = CacheAllocate((context->count / kSelectionPageNumbers + 1) * 4, kSelectionBlockKind);
                if (context->list) std::memset(TbxDeref(context->list), 0, size_t(TbxGetHandleSize(context->list)));
            }
            // The record is not in a chain yet, so it can be disposed directly.
            TbxDisposeHandle(selection);
            ReportError(83, err);
            return;
        }
        Byte(selection, kInFile) = 1;
    } else {
        Byte(selection, kBitmapForm) = context->bitmapForm;
        Put32(selection, kList, int32_t(context->list));
        // The handle now belongs to the named selection; the context must let go of it, or both
        // would dispose it.
        context->list = 0;
    }
    Put32(selection, kCount, context->count);
    Put32(selection, kPosition, context->position);
    context->list = CacheAllocate(4, kSelectionBlockKind);
    if (context->list) std::memset(TbxDeref(context->list), 0, 4);
    context->paged = context->bitmapForm = 0;
    context->count = context->position = 0;
    context->identityPrefix = -1;
    // Linked last, so a search can find only a record that is complete.
    Link(selection, n);
}

void CopyNamedSelection(const uint8_t* name, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // A paged selection cannot be copied and is refused before DeleteNamedSelection runs, so an
    // existing selection of that name survives.
    if (context->paged) {
        ReportError(83, memFullErr);
        return;
    }
    ++context->changeCount;
    uint8_t n[256];
    NormalName(name, n);
    DeleteNamedSelection(n);
    LastError = 0;
    Handle selection = NewRecord(n, table);
    if (!selection) return;
    Handle copy = 0;
    // The two forms are cloned by different calls, and the flag is stored with the copy so that
    // UseNamedSelection can pick the matching one. The moved flag stays 0, which lets the copy be
    // used again and again.
    if (context->bitmapForm) CloneToCacheHandle(context->list, &copy);
    else CloneCacheBlock(context->list, &copy);
    if (!copy) {
        ReportError(83, memFullErr);
        TbxDisposeHandle(selection);
        return;
    }
    Byte(selection, kBitmapForm) = context->bitmapForm;
    Put32(selection, kList, int32_t(copy));
    Put32(selection, kCount, context->count);
    Put32(selection, kPosition, context->position);
    Link(selection, n);
}

// Makes the named selection current in the table it was stored for and returns that table, or -1
// when the name or the table's context is not found. A later failure is reported but still returns
// the table, with an empty selection.
int16_t UseNamedSelection(const uint8_t* name) {
    uint8_t n[256];
    NormalName(name, n);
    uint8_t interprocess = 0;
    Handle selection = FindNamedSelection(n, &interprocess);
    if (!selection) {
        ReportError(84, -9977);
        return -1;
    }
    int16_t table = Get16(selection, kTable);
    TableContext* context = GetTableContext(table);
    if (!context) return -1;
    bool moved = Byte(selection, kMoved) != 0;
    int32_t count = Get32(selection, kCount);
    OSErr failed = noErr;
    EmptySelection(context, table);
    if (Byte(selection, kInFile)) {
        FSSpec file, swap;
        uint8_t swapName[64];
        BuildSetFileName(table, CurrentOwnerNumber(), swapName);
        int32_t folder = 0;
        int16_t volume = GetTemporaryFolder(&folder);
        OSErr err = NamedSelectionFile(n, interprocess, &file);
        if (err == noErr) err = TbxFSMakeFSSpec(volume, folder, swapName, &swap);
        // A missing file is the normal case here; the spec is only needed to clear the name before
        // the rename.
        if (err == fnfErr) err = noErr; // the swap name is free
        if (err == noErr) {
            TbxFSpDelete(&swap);
            err = TbxFSpRename(&file, swapName);
        }
        Handle pages = err == noErr ? CacheAllocate((count / kSelectionPageNumbers + 1) * 4, kSelectionBlockKind) : 0;
        if (pages) {
            std::memset(TbxDeref(pages), 0, size_t(TbxGetHandleSize(pages)));
            TbxDisposeHandle(context->list);
            context->list = pages;
            context->paged = 1;
            // The renamed file lies in the temporary folder, so the context has to point there
            // from now on.
            context->swapVolume = volume;
            context->swapFolder = folder;
            context->count = count;
            // The file now carries the swap file's name: it is no longer ours.
            Byte(selection, kInFile) = 0;
        } else {
            failed = err ? err : OSErr(memFullErr);
        }
    } else {
        Handle list = ListOf(selection);
        Handle copy = 0;
        // A moved selection gives up its own list; a copied one is cloned, so later changes to the
        // table's selection leave the stored list alone.
        if (moved) copy = list;
        else if (Byte(selection, kBitmapForm)) CloneCacheHandle(list, &copy);
        else CloneCacheBlock(list, &copy);
        if (copy) {
            // Cleared at once, so that freeing the record later does not dispose the list the
            // table now uses.
            if (moved) Put32(selection, kList, 0);
            TbxDisposeHandle(context->list);
            context->list = copy;
            context->count = count;
            if (Byte(selection, kBitmapForm)) {
                context->bitmapForm = 1;
                // Counts the records at the front that are all selected, in words of 32 bits: when
                // FindFirstNotMinusOne returns 2, the prefix is 64 and each position below 64 is
                // its own record number.
                context->identityPrefix = 32 * FindFirstNotMinusOne(TbxDeref(copy));
            }
        } else {
            failed = memFullErr;
        }
    }
    context->changed = 1;
    ++context->changeCount;
    if (failed) ReportError(84, failed);
    int32_t position = Get32(selection, kPosition);
    // An empty selection fails this test even at position 0, so no record is loaded for it.
    if (!failed && position < context->count) {
        context->position = position;
        GotoRecordInTable(GetSelectedRecordNumber(position, table), table, 0);
    } else {
        UnloadCurrentRecord(table);
    }
    if (moved) {
        // The cleanup below may change LastError, and the caller should see the result of the
        // loading instead.
        int16_t kept = LastError;
        Put32(selection, kList, 0);
        // With the list and the in-file flag cleared, FreeNamedSelection releases just the record.
        // Only CreateNamedSelection sets the in-file flag, and it also sets the moved flag, so a
        // selection in file always passes through here.
        Byte(selection, kInFile) = 0;
        Unlink(selection, n);
        FreeNamedSelection(selection, interprocess);
        LastError = kept;
    }
    return table;
}

// Returns a new handle of 32-bit record numbers in selection order, which the caller must dispose.
// With a name, the table argument is not used and the named selection stays as it is, even a moved
// one; without a name, the table's current selection is read.
Handle GetRecordNumbersOfNamedSelection(int16_t table, const uint8_t* name) {
    if (name && name[0] > 0) {
        uint8_t n[256];
        NormalName(name, n);
        uint8_t interprocess = 0;
        Handle selection = FindNamedSelection(n, &interprocess);
        if (!selection) {
            gUtil.LastToolboxError = -9977;
            return 0;
        }
        int32_t count = Get32(selection, kCount);
        Handle numbers = TbxNewHandle(count * 4);
        if (!numbers) {
            gUtil.LastToolboxError = memFullErr;
            return 0;
        }
        if (Byte(selection, kInFile)) {
            FSSpec onDisk;
            int16_t ref = 0;
            OSErr err = NamedSelectionFile(n, interprocess, &onDisk);
            if (err == noErr) err = TbxFSpOpenDF(&onDisk, fsRdWrPerm, &ref);
            if (err == noErr) {
                int32_t bytes = count * 4;
                // The file holds plain 4-byte numbers from its start, so the whole list is read in
                // one piece; an empty selection skips the read.
                err = TbxSetFPos(ref, fsFromStart, 0);
                if (err == noErr && bytes > 0) err = TbxFSRead(ref, &bytes, TbxDeref(numbers));
                TbxFSClose(ref);
            }
            if (err != noErr) {
                gUtil.LastToolboxError = err;
                TbxDisposeHandle(numbers);
                return 0;
            }
        } else if (Byte(selection, kBitmapForm)) {
            Handle list = ListOf(selection);
            int32_t bits = TbxGetHandleSize(list) * 8;
            // Room for one number per bit, since every bit may be set: a 10-byte bitmap needs 80
            // entries.
            std::vector<int32_t> all(size_t(std::max(bits, 0)));
            int32_t found = ListSetBits(TbxDeref(list), all.data(), bits);
            // The target has room for count numbers only, so more set bits than that are not
            // copied.
            std::memcpy(TbxDeref(numbers), all.data(), size_t(std::min(found, count)) * 4);
        } else {
            std::memcpy(TbxDeref(numbers), TbxDeref(ListOf(selection)), size_t(count) * 4);
        }
        return numbers;
    }
    TableContext* context = GetTableContext(table);
    if (!context) return 0;
    int32_t count = context->count;
    Handle numbers = NewHandleChecked(count * 4);
    if (!numbers) return 0;
    for (int32_t p = 0; p < count; ++p) {
        // Asking for each position in turn works for a plain list, a bitmap or a paged selection
        // alike.
        int32_t r = GetSelectedRecordNumber(p, table);
        std::memcpy(TbxDeref(numbers) + 4 * p, &r, 4);
    }
    return numbers;
}

// The kind chooses the target: 0 replaces the table's current selection, 1 stores a named
// selection and needs a name, 2 stores a set. Other kinds do nothing.
void StoreRecordList(int16_t table, const uint8_t* name, int16_t kind, int32_t n, const int32_t* records) {
    if (kind == 2) {
        StoreRecordListInSet(table, name, n, records);
        return;
    }
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (kind == 0) {
        EmptySelection(context, table);
        // At least one number is allocated, so an empty list still gets 4 bytes.
        Handle list = CacheAllocate(std::max(n, 1) * 4, kSelectionBlockKind);
        if (list) {
            if (n > 0) std::memcpy(TbxDeref(list), records, size_t(n) * 4);
            TbxDisposeHandle(context->list);
            context->list = list;
            context->count = n;
        } else {
            ReportError(84, gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(memFullErr));
        }
        ++context->changeCount;
        context->changed = 1;
        // The loaded record belongs to the old selection, so it is dropped before the position
        // returns to the start.
        UnloadCurrentRecord(table);
        context->position = 0;
        return;
    }
    if (kind != 1 || !name || name[0] == 0) return;
    uint8_t cut[256];
    NormalName(name, cut);
    DeleteNamedSelection(cut);
    LastError = 0;
    Handle selection = NewRecord(cut, table);
    if (!selection) return;
    // Keeps the record in place while the list is allocated.
    TbxLockHandle(selection);
    Put32(selection, kCount, n);
    Handle list = CacheAllocate(std::max(n, 1) * 4, kSelectionBlockKind);
    if (!list) {
        ReportError(83, memFullErr);
        TbxDisposeHandle(selection);
        return;
    }
    if (n > 0) std::memcpy(TbxDeref(list), records, size_t(n) * 4);
    Put32(selection, kList, int32_t(list));
    Link(selection, cut);
    TbxUnlockHandle(selection);
}

void FreeProcessNamedSelections() {
    if (ProcessRecord* process = CurrentProcessRecord()) FreeList(&process->namedSelections, 0);
}

void FreeNamedStateOf(ProcessRecord* record) {
    if (!record) return;
    // Works on the given process record, which need not be the current one, and frees its process
    // and transaction sets as well.
    FreeList(&record->namedSelections, 0);
    FreeNamedSetChain(&record->processSets);
    FreeNamedSetChain(&record->transactionSets);
}

Handle FirstInterprocessSelection() { return gSelections.interprocess; }

void ResetNamedSets() {
    // The flag 1 makes the file names end in 0, as they were built for interprocess selections.
    FreeList(&gSelections.interprocess, 1);
    ResetNamedSetList();
}
