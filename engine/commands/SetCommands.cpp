// The set and named-selection commands: sets made from the selection,
// the current record added to or removed from a set, sets combined, copied,
// counted, tested and used as the selection again, and selections kept and
// brought back under names. The sets and named selections themselves, and
// their errors, belong to the database layer.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/SetDocument.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/AddressTables.h"
#include "engine/db/FileLocations.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kMaximumSetName = 80;
const uint8_t kUserSet[] = "\x07UserSet";

// A set or selection name parameter, cut to 80 characters.
void NameParameter(CommandCall* call, int16_t n, uint8_t* name) {
    GetStringParameter(call, n, name);
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
}

// The optional name of parameter n, "UserSet" when it is not given.
void OptionalSetName(CommandCall* call, int16_t n, uint8_t* name) {
    if (!GetOptionalStringParameter(call, n, name)) std::memcpy(name, kUserSet, sizeof kUserSet);
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
}

// The database layer's set errors above 0 become language errors.
void RaiseSetError(CommandCall* call, OSErr err) {
    // Zero and negative codes pass without a language error: 39 is raised, while a toolbox code
    // such as memFullErr is not.
    if (err > 0) RaiseCommandError(err, call);
}

// Reads the table (rule of the table commands) and the name after it.
int16_t TableAndName(CommandCall* call, uint8_t* name, int16_t missingError = 5) {
    // The name is filled in only when a table was found, so callers must test the result before
    // they use it.
    int16_t first;
    int16_t table = CommandTable(call, &first, missingError);
    if (table) NameParameter(call, first, name);
    return table;
}

// All three names are read before the sets are touched, so the target may be given the same name
// as a source without upsetting the reading.
void Combine(CommandCall* call, int16_t operation) {
    uint8_t a[256], b[256], target[256];
    NameParameter(call, 1, a);
    NameParameter(call, 2, b);
    NameParameter(call, 3, target);
    gUtil.LastToolboxError = noErr;
    RaiseSetError(call, CombineNamedSets(operation, a, b, target));
}

} // namespace

void MakeSetFromSelection(CommandCall* call) {
    uint8_t name[256];
    int16_t table = TableAndName(call, name);
    TableContext* context = table ? GetTableContext(table) : nullptr;
    if (!context) return;
    // The selection's current position goes along with the records, so the set can be told which
    // record was the current one.
    RaiseSetError(call, CreateSetFromSelection(name, table, context->position));
    FinishTableCommand(call);
}

void AddRecordToSet(CommandCall* call) {
    uint8_t name[256];
    // The last argument chooses the direction: 1 adds the table's current record and 0, in
    // RemoveRecordFromSet, takes it out.
    if (int16_t table = TableAndName(call, name)) RaiseSetError(call, AddCurrentRecordToSet(name, table, 1));
}

void RemoveRecordFromSet(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name)) RaiseSetError(call, AddCurrentRecordToSet(name, table, 0));
}

void MakeEmptySet(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name)) RaiseSetError(call, CreateEmptySet(name, table));
}

void DiscardSet(CommandCall* call) {
    uint8_t name[256];
    OptionalSetName(call, 1, name);
    DeleteNamedSet(name);
}

void UseSetAsSelection(CommandCall* call) {
    uint8_t name[256];
    OptionalSetName(call, 1, name);
    gUtil.LastToolboxError = noErr;
    // The table doubles as the sign of success. It stays 0 unless UseNamedSet fills it in, and
    // LastToolboxError, cleared beforehand, then holds the reason.
    int16_t table = 0;
    int32_t position = UseNamedSet(name, &table);
    if (!table) {
        RaiseSetError(call, gUtil.LastToolboxError);
        return;
    }
    UpdateTableBitmaps(table);
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = position;
    // A position outside the selection yields record -1. With five records, positions 0 to 4 are
    // looked up and 5 or -1 is not. GotoRecordInTable is called in either case, so the earlier
    // current record does not simply stay.
    int32_t record = position >= 0 && position < context->count ? GetSelectedRecordNumber(position, table) : -1;
    GotoRecordInTable(record, table, 0);
    FinishTableCommand(call);
}

// The three commands differ only in the operation code: 1 for records in both sets, 2 for records
// in either, 3 for those of the first that are not in the second.
void IntersectSets(CommandCall* call) { Combine(call, 1); }
void UniteSets(CommandCall* call) { Combine(call, 2); }
void SubtractSets(CommandCall* call) { Combine(call, 3); }

void CopySet(CommandCall* call) {
    uint8_t source[256], destination[256];
    NameParameter(call, 1, source);
    NameParameter(call, 2, destination);
    gUtil.LastToolboxError = noErr;
    RaiseSetError(call, CopyNamedSet(source, destination));
}

void CountSetRecords(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    gUtil.LastToolboxError = noErr;
    // A missing set raises error 39 and leaves the result unset, unlike TestRecordInSet, which
    // still answers false after its error.
    if (!FindNamedSet(name)) {
        RaiseSetError(call, 39);
        return;
    }
    SetLongResult(call, CountRecordsInSet(name));
}

void TestRecordInSet(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    gUtil.LastToolboxError = noErr;
    Handle set = FindNamedSet(name);
    int32_t record = -1;
    if (set) {
        // The record tested is the current one of the set's own table, whatever the default table
        // is. It must be loaded and have a number of 0 or more; otherwise the answer is false
        // without asking the set.
        TableContext* context = GetTableContext(NamedSetTable(set));
        if (context && context->loaded && context->recordNumber >= 0) record = context->recordNumber;
    }
    bool in = record >= 0 && IsRecordInSet(name, record);
    if (!set) gUtil.LastToolboxError = 39;
    if (gUtil.LastToolboxError > 0) {
        RaiseCommandError(gUtil.LastToolboxError, call);
        // The error has been raised as a language error by now, so it is cleared to keep it from
        // being taken up again later. Negative codes are left where they are.
        gUtil.LastToolboxError = noErr;
    }
    SetBooleanResult(call, in);
}

void MoveSelectionToName(CommandCall* call) {
    uint8_t name[256];
    // A missing table raises error 1 in the two named selection commands, where the set commands
    // raise 5.
    if (int16_t table = TableAndName(call, name, 1)) {
        CreateNamedSelection(name, table);
        FinishTableCommand(call);
    }
}

void CopySelectionToName(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name, 1)) CopyNamedSelection(name, table);
}

void ActivateNamedSelection(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    UseNamedSelection(name);
    FinishTableCommand(call);
}

void DiscardNamedSelection(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    DeleteNamedSelection(name);
    // DeleteNamedSelection's outcome is read from LastError, and any nonzero value is reported
    // under text 117.
    if (LastError != 0) ReportError(117, LastError);
}

// --- Set documents ---

namespace {

constexpr FourCharCode kSetDocumentType = MakeFourCharCode("SETT");
constexpr int16_t kLoadText = 31;
constexpr int16_t kSaveText = 32;
// Where a set keeps how many records its bitmap covers.
constexpr int kSetBitCountOffset = 10;

void DocumentNameParameter(CommandCall* call, int16_t n, uint8_t* name) {
    if (!GetOptionalStringParameter(call, n, name)) name[0] = 0;
}

// Offset 10 is not a multiple of 4, so the count is copied bytewise instead of through an int32_t
// pointer.
void SetBitCount(Handle set, int32_t n) { std::memcpy(TbxDeref(set) + kSetBitCountOffset, &n, 4); }

// Reads count bytes from the open document into out; the error.
OSErr ReadBytes(int16_t ref, int32_t count, uint8_t* out) {
    int32_t read = count;
    OSErr err = TbxFSRead(ref, &read, out);
    // Reading fewer bytes than asked counts as a failure even if the toolbox reports none, so
    // callers never work on a half-filled buffer.
    if (err == noErr && read != count) err = eofErr;
    return err;
}

} // namespace

void LoadSetDocument(CommandCall* call) {
    int16_t first;
    int16_t table = CommandTable(call, &first);
    if (!table) return;
    uint8_t name[256], document[256];
    NameParameter(call, first, name);
    DocumentNameParameter(call, int16_t(first + 1), document);
    OkVariableAtEnd storeOk;
    // Loading starts from success and each failing path sets it back to 0; SaveSetDocument works
    // the other way round.
    SetProcessOk(1);
    DocumentReply reply{};
    OpenDocumentDialog(document, kSetDocumentType, 1, &reply, nullptr);
    if (!reply.good) {
        SetProcessOk(0);
        return;
    }
    int16_t ref = 0;
    if (TbxFSpOpenDF(&reply.location, fsRdPerm, &ref) != noErr) {
        SetProcessOk(0);
        return;
    }
    gUtil.LastToolboxError = noErr;
    // The set is created only once the document is open. Cancelling the dialog or failing to open
    // the file therefore leaves a set of that name as it was, while a later failure leaves an
    // empty one.
    OSErr err = CreateEmptySet(name, table);
    Handle set = err == noErr ? FindNamedSet(name) : 0;
    RefreshTableBitmaps(table);
    uint8_t head[kSetDocumentHeader];
    SetDocumentHeader header{};
    if (err == noErr && !set) err = memFullErr;
    if (err == noErr) err = ReadBytes(ref, kSetDocumentHeader, head);
    // A negative bit count can only come from a damaged document.
    if (err == noErr && !DecodeSetDocumentHeader(head, kSetDocumentHeader, &header)) err = paramErr;
    if (err == noErr) {
        int32_t c = TableRecordCount(table);
        // No more is read than the table can use. A document of 100 bits for a table of 40 records
        // needs 40 / 8 + 2 = 7 bytes, and the rest of its bitmap stays unread.
        int32_t bytes = SetDocumentBitmapBytes(std::min(header.bits, c));
        std::vector<uint8_t> bits(static_cast<size_t>(bytes));
        err = ReadBytes(ref, bytes, bits.data());
        if (err == noErr) {
            // The set is looked up afresh and its address taken only in the call that fills it, so
            // no pointer is held across the reading. The room passed along keeps the copy inside
            // the set's block.
            set = FindNamedSet(name);
            int32_t room = set ? TbxGetHandleSize(set) - kNamedSetHeader : 0;
            if (!set || !ReadSetDocumentBits(bits.data(), bytes, header.bits, c, TbxDeref(set) + kNamedSetHeader, room))
                err = memFullErr;
            else
                SetNamedSetCurrentRecord(set, header.remembered);
        }
    }
    OSErr closed = TbxFSClose(ref);
    // The error of closing counts only when nothing failed earlier, so the first cause is the one
    // reported.
    if (err == noErr) err = closed;
    if (err != noErr) {
        // A document that could not be read whole loads as an empty set, and
        // the failure is not reported as success.
        ReportErrorWithName(kLoadText, err, document);
        // Setting the covered bit count to 0 is what makes the set empty; the bitmap bytes
        // themselves are not cleared.
        if ((set = FindNamedSet(name))) SetBitCount(set, 0);
        SetProcessOk(0);
    }
}

void SaveSetDocument(CommandCall* call) {
    uint8_t name[256], document[256];
    NameParameter(call, 1, name);
    DocumentNameParameter(call, 2, document);
    OkVariableAtEnd storeOk;
    // Failure is the starting value, so each early return below, including a cancelled dialog,
    // already reports it.
    SetProcessOk(0);
    Handle set = FindNamedSet(name);
    if (!set) return;
    DocumentReply reply{};
    SaveDocumentDialog(document, nullptr, 0, kSetDocumentType, 1, &reply, 0);
    if (!reply.good) return;
    // The set is looked up again because the handle from before the dialog is not relied on after
    // it.
    set = FindNamedSet(name);
    if (!set) return;
    int32_t n = NamedSetBitCount(set);
    // The buffer has the exact length the document needs, 14 bytes for 100 bits, and starts as
    // zeros. If the set's block is shorter, the missing records are written as not in the set.
    std::vector<uint8_t> bitmap(size_t(SetDocumentBitmapBytes(n)), 0);
    int32_t held = std::min<int32_t>(TbxGetHandleSize(set) - kNamedSetHeader, int32_t(bitmap.size()));
    if (held > 0) std::memcpy(bitmap.data(), TbxDeref(set) + kNamedSetHeader, size_t(held));
    std::vector<uint8_t> bytes;
    EncodeSetDocument(NamedSetCurrentRecord(set), n, bitmap.data(), &bytes);
    // The new document is written beside the old one and takes its place
    // only once whole: a failure or a crash on the way leaves the old one.
    int16_t ref = 0;
    OSErr err = TbxFSpOpenReplacement(&reply.location, EngineCreatorCode, kSetDocumentType, &ref);
    if (err == noErr) {
        int32_t count = int32_t(bytes.size());
        err = TbxFSWrite(ref, &count, bytes.data());
        // Only a complete write is closed, which lets the new document take over; a failed one is
        // discarded. The result of closing matters as well, since success is reported only after
        // it.
        OSErr closed = err == noErr ? TbxFSClose(ref) : TbxFSDiscard(ref);
        if (err == noErr) err = closed;
    }
    if (err != noErr) {
        ReportErrorWithName(kSaveText, err, document);
        return;
    }
    SetProcessOk(1);
}
