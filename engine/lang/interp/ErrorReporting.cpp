// Error reporting: recording errors in LastError, diverting them to the
// application's error method, and the runtime and general error dialogs.
#include "engine/db/Deletion.h"
#include "engine/core/Errors.h"

#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

// Zero means no error, and a nonzero value makes ShowRuntimeErrorDialog leave a later error
// unreported. The two ways in store different values: the report routines record the code as given
// (-39 stays -39), while the runtime dialog passes it through Stored (-39 becomes 1039), so a
// reader must expect both.
int16_t LastError = 0;
int16_t EvaluationNesting = 0;
// Set when the user leaves the runtime error dialog by bEdit; within this code only
// ResetErrorReporting clears it again.
uint8_t EditRequested = 0;
ErrorReportingState gErrors;

void ResetErrorReporting() {
    // The reserve goes first: the assignment below overwrites the only copy of its handle.
    if (gErrors.MemoryReserve) TbxDisposeHandle(gErrors.MemoryReserve);
    gErrors = ErrorReportingState();
    LastError = 0;
    EvaluationNesting = 0;
    EditRequested = 0;
}

namespace {

// Bytes held back so that an error dialog can still open when memory is short: ShowErrorDialog
// frees them before opening its form and allocates them again afterwards.
constexpr int32_t kMemoryReserveSize = 10000;

// Item k of a list (the empty string when missing).
void Item(uint8_t* out, int16_t list, int16_t item) { GetIndexedString(out, list, item); }

void NumberText(int32_t n, uint8_t* out) { LongToPString(n, out); }

// A frame of 'STR#' 92 with its '^' replaced by the text.
void Framed(uint8_t* out, int16_t item, const uint8_t* text) {
    // The frame is read into its own buffer because InsertAtCaret builds the result in out while
    // reading the frame.
    uint8_t frame[256];
    Item(frame, kErrorDetailFrames, item);
    InsertAtCaret(out, frame, text);
}

// A code stored by the runtime error dialog: -n as 1000 + n.
int16_t Stored(int16_t code) { return code < 0 ? int16_t(1000 - int32_t(code)) : code; }

// The explanation item of 'STR#' 90 for an absolute code, 0 when none.
int16_t ExplanationItem(int32_t code) {
    // k counts from zero while list items count from one, hence the + 1 at the match: code 39 has
    // k 5 and so gives item 6. Codes are listed without sign, so -39 and 39 share one explanation.
    struct Pair {
        int16_t code, k;
    };
    static const Pair kPairs[] = {
        {17, 20},    {27, 21},    {33, 1},     {34, 2},     {35, 48},    {36, 3},     {37, 4},     {38, 49},
        {39, 5},     {40, 6},     {42, 7},     {43, 8},     {44, 9},     {45, 10},    {46, 9},     {47, 11},
        {48, 12},    {49, 11},    {51, 50},    {54, 51},    {108, 22},   {120, 52},   {124, 53},   {128, 23},
        {200, 46},   {201, 47},   {4100, 24},  {4101, 25},  {8150, 26},  {8151, 27},  {9938, 58},  {9948, 57},
        {9949, 56},  {9950, 55},  {9955, 54},  {9956, 45},  {9958, 44},  {9976, 43},  {9977, 42},  {9983, 41},
        {9984, 40},  {9985, 39},  {9987, 38},  {9989, 32},  {9990, 31},  {9991, 30},  {9992, 29},  {9993, 28},
        {9994, 18},  {9995, 17},  {9996, 16},  {9997, 15},  {9998, 13},  {9999, 14},  {10500, 33}, {10501, 34},
        {10502, 35}, {10503, 36}, {10504, 37},
    };
    for (const Pair& p : kPairs)
        if (p.code == code) return int16_t(p.k + 1);
    // ShowErrorDialog replaces this 0 by item 1, an item no pair can give since the smallest k is
    // 1.
    return 0;
}

// False for a missing process, which is why callers may use p freely once this has answered true.
bool IsDiverted(const ProcessRecord* p) { return p && p->ErrorMethodActive; }

// The name of a table, or the empty string.
void TableNameText(int16_t table, uint8_t* out) {
    out[0] = 0;
    if (table > 0) GetTableName(table, out);
}

// The detail of a database error: the table, then the record when there is one.
void DatabaseDetail(int16_t table, int32_t record, uint8_t* out) {
    uint8_t name[256], tableText[256];
    TableNameText(table, name);
    Framed(tableText, 7, name);
    CopyPString(tableText, out, 256);
    // A negative record number means there is no record to name; 0 is still shown as a record.
    if (record >= 0) {
        uint8_t number[16], recordText[256];
        NumberText(record, number);
        Framed(recordText, 8, number);
        BuildPString(out, 256, {out, recordText});
    }
}

// The common rule of the report routines. A table's name takes the place
// of a '^' in the message.
bool Report(int16_t message, int16_t code, const uint8_t* detail, const uint8_t* action, int16_t table = 0) {
    // A dialog appears only when the process is not diverted and messages are on, but the code is
    // recorded in every case. The result is true only when the user accepted the dialog, so a
    // caller can hang a repair on it without asking whether anything was shown.
    ProcessRecord* p = CurrentProcessRecord();
    bool accepted = false;
    if (!IsDiverted(p) && gErrors.ErrorMessagesOn) {
        uint8_t text[256];
        Item(text, kErrorMessages, message);
        if (table > 0) {
            uint8_t name[256], shown[256];
            TableNameText(table, name);
            InsertAtCaret(shown, text, name);
            CopyPString(shown, text, 256);
        }
        accepted = ShowErrorDialog(text, detail, action, code);
    }
    // Recorded after the dialog has closed, so an error set by whatever ran while it was open does
    // not replace the one being reported.
    if (IsDiverted(p)) p->DivertedErrorCode = code;
    LastError = code;
    return accepted;
}

// The show-only routines: the same dialog, nothing recorded.
void ShowOnly(int16_t message, int16_t code, const uint8_t* detail) {
    if (IsDiverted(CurrentProcessRecord()) || !gErrors.ErrorMessagesOn) return;
    uint8_t text[256];
    Item(text, kErrorMessages, message);
    ShowErrorDialog(text, detail, nullptr, code);
}

void EnterDamagedRecord(int16_t table, int32_t record) { AddDamagedRecord(table, record); }

// The index is taken from the current process record and not from the caller, so indexNumber must
// already name the failing index when an index error is reported. Without a process nothing is
// entered.
void EnterDamagedIndex() {
    if (ProcessRecord* p = CurrentProcessRecord()) AddDamagedIndex(p->indexNumber);
}

// Message 22 becomes 78 while alternativeMessages is set; other messages pass unchanged.
int16_t DatabaseMessage(int16_t message) { return message == 22 && gErrors.alternativeMessages ? 78 : message; }

const uint8_t kNone[1] = {0};

// Holds the list from the latest error that came with kinds; an error without kinds leaves the
// older list in place.
struct ReportedKinds {
    uint8_t kinds[64] = {};
    int16_t count = 0;
} gReportedKinds;

} // namespace

// The pointer leads to shared storage that the next error with kinds overwrites, so a caller that
// needs the list longer must copy it.
const uint8_t* LastReportedParameterKinds(int16_t* count) {
    *count = gReportedKinds.count;
    return gReportedKinds.kinds;
}

// --- Interpreter errors ------------------------------------------------------

void RaiseErrorInCode(int16_t code, Handle code2) { ShowRuntimeErrorDialog(code, 0, code2, -1, nullptr, 0); }

void FillRuntimeErrorDialog(DialogContext* dialog, Handle lineText, int32_t position) {
    uint8_t text[256];
    text[0] = 0;
    if (lineText) {
        // A Pascal string keeps its length in one byte, so only the first 255 characters are shown
        // and the position is clamped to the same length.
        int32_t length = std::min<int32_t>(TbxGetHandleSize(lineText), 255);
        text[0] = uint8_t(length);
        if (length > 0) std::memcpy(text + 1, TbxDeref(lineText), size_t(length));
        SetDialogText(dialog, "mess1", text);
        // At least one character is selected: an empty selection widens
        // backwards at the end of the text, forwards elsewhere.
        int32_t start = std::clamp<int32_t>(position, 0, length), end = length;
        // The selection runs from the failing token to the end of the text. With 10 characters and
        // position 10 it would be empty, so it becomes 9 to 10; an empty text keeps 0 to 0.
        if (start == end) {
            if (end == length && start > 0) --start;
            else if (end < length) ++end;
        }
        GotoDialogObject(dialog, "mess1");
        SetDialogTextSelection(dialog, start, end);
        return;
    }
    // With no line text, compiled code can still tell where it is. The selector, the name buffer
    // and a zero result must be in the shared call words before CompiledCodeManager runs; it
    // answers through name and result, which become the method and line shown.
    if (CompiledCodeInstalled()) {
        uint8_t name[256] = {0};
        CompiledCallWords& call = CompiledCall();
        call.selector = kCompiledCurrentMethod;
        call.name = name;
        call.result = 0;
        CompiledCodeManager();
        uint8_t method[256], line[256], number[16];
        Item(method, kCompiledLocation, 3);
        Item(line, kCompiledLocation, 4);
        NumberText(int32_t(call.result), number);
        BuildPString(text, 256, {method, name, PChar('\r'), line, number});
    }
    SetDialogText(dialog, "mess1", text);
}

namespace {
// The text of the code in a text-edit record made for it, and where the
// token at the position starts in it: 0 or the memory error.
int16_t CodeTextAt(Handle code, int32_t position, Handle* lineText, int32_t* textPosition) {
    Handle te = 0;
    int16_t result = MakeTextEditOfCode(0, code, &te, position, true);
    if (result == noErr) {
        TERec* record = TbxDerefAs<TERec>(te);
        *textPosition = record->selStart;
        *lineText = record->hText;
        // The text handle is taken out of the record before the record is disposed, since
        // TEDispose would free it too. From here the caller owns lineText; on failure neither
        // output is touched.
        record->hText = 0;
    }
    TbxTEDispose(te);
    return result;
}
} // namespace

// Returns the code when the error stands, and 0 when the user chose to trace or continue.
// Diverted, silent and non-interactive processes get no dialog: the code is recorded and returned
// at once.
int16_t ShowRuntimeErrorDialog(int16_t code, int16_t table, Handle code2, int16_t position, const uint8_t* kinds,
                               int16_t kindCount) {
    // Noted before any early return, so LastReportedParameterKinds answers even for errors that
    // never reach a dialog. At most 64 kinds are kept.
    if (kinds && kindCount > 0) {
        gReportedKinds.count = std::min<int16_t>(kindCount, 64);
        std::memcpy(gReportedKinds.kinds, kinds, size_t(gReportedKinds.count));
    }
    // The first error of a statement stands.
    if (LastError != 0) {
        // Converting again is harmless: a value already stored is positive and stays as it is,
        // while a raw -39 left by a report routine becomes 1039.
        LastError = Stored(LastError);
        return code;
    }
    ProcessRecord* p = CurrentProcessRecord();
    bool diverted = IsDiverted(p);
    bool interactive = p && p->interactive;
    bool silent = !p || p->silent != 0;
    Handle lineText = 0;
    int32_t textPosition = 0;
    if (!diverted && interactive && silent && code2) {
        // The debugger shows the failing line of a silent process.
        if (CodeTextAt(code2, position, &lineText, &textPosition) == 0) {
            // The process keeps one line text at a time, so the previous one is freed before being
            // replaced. Clearing lineText afterwards marks that the process now owns the handle.
            if (p->lineTextHandle) TbxDisposeHandle(p->lineTextHandle);
            p->lineTextHandle = lineText;
            lineText = 0;
        }
    }
    // A missing process counts as silent and leaves here, so p is not null in the rest of the
    // function.
    if (diverted || !interactive || silent) {
        LastError = Stored(code);
        if (diverted) p->DivertedErrorCode = LastError;
        return code;
    }

    DialogContext* dialog = OpenDialogForm("s_mess", nullptr, 1, 5, 0, nullptr, 0);
    uint8_t message[256];
    // Three sources for the message: kinds are joined between an opening and a closing text with
    // separators, a positive code is itself the item in the interpreter texts, and any other code
    // is negated to find its engine text, so -39 reads item 39.
    if (kinds && kindCount > 0) {
        uint8_t separator[256], name[256];
        Item(message, kParameterKindFrame, 3);
        Item(separator, kParameterKindFrame, 5);
        for (int16_t i = 0; i < kindCount; ++i) {
            Item(name, kParameterKindNames, kinds[i]);
            if (i > 0) BuildPString(message, 256, {message, separator});
            BuildPString(message, 256, {message, name});
        }
        Item(name, kParameterKindFrame, 4);
        BuildPString(message, 256, {message, name});
    } else if (code > 0) {
        Item(message, kInterpreterErrorTexts, code);
    } else {
        uint8_t text[256], name[256];
        Item(text, kEngineErrorTexts, int16_t(-int32_t(code)));
        if (table > 0) {
            TableNameText(table, name);
            InsertAtCaret(message, text, name);
        } else {
            CopyPString(text, message, 256);
        }
    }
    SetDialogText(dialog, "mess0", message);
    if (code2) CodeTextAt(code2, position, &lineText, &textPosition);
    FillRuntimeErrorDialog(dialog, code2 ? lineText : 0, textPosition);
    // FillRuntimeErrorDialog copied the characters into its own buffer, so the handle can go
    // before the dialog runs.
    if (lineText) TbxDisposeHandle(lineText);

    bool designTools = CanUseDesignTools() && !CompiledCodeInstalled();
    if (!designTools) {
        SetDialogVariableEnabled(dialog, "bTrace", 0);
        SetDialogVariableEnabled(dialog, "bEdit", 0);
    }
    // In a process marked noYield none of the three buttons stays enabled, whatever the design
    // tools allow.
    if (p->noYield) {
        SetDialogVariableEnabled(dialog, "bContinue", 0);
        SetDialogVariableEnabled(dialog, "bTrace", 0);
        SetDialogVariableEnabled(dialog, "bEdit", 0);
    }
    // Editing is refused while an evaluation is nested, even when tracing and continuing are
    // allowed.
    if (EvaluationNesting > 0) SetDialogVariableEnabled(dialog, "bEdit", 0);

    uint8_t ending[256] = {0}, cancelled = 0;
    while (!RunDialogModal(dialog, ending, &cancelled) && !p->abort) {
    }
    // Trace and continue turn the result into 0, which also clears LastError below. Every other
    // ending, including an aborted process that leaves the name empty, keeps the error; bEdit does
    // so too and raises EditRequested.
    int16_t result = code;
    if (NameEquals(ending, "bTrace")) {
        result = 0;
        DebuggerTraceHook();
    } else if (NameEquals(ending, "bContinue")) {
        result = 0;
    } else if (NameEquals(ending, "bEdit")) {
        EditRequested = 1;
    }
    CloseDialogForm(dialog);
    LastError = Stored(result);
    return result;
}

// --- The general error dialog ---------------------------------------------------

bool ShowErrorDialog(const uint8_t* message, const uint8_t* detail, const uint8_t* action, int16_t code) {
    // False means "not accepted" and also covers web, aborting and silent processes, for which no
    // dialog opens. Callers must therefore treat it as no consent and not as a refusal by the
    // user.
    ProcessRecord* p = CurrentProcessRecord();
    if (p && p->webRequest.IsWebProcess) return false;
    if (p && (p->abort || p->silent)) return false;
    uint8_t texts[3][256];
    const uint8_t* given[3] = {message, detail, action};
    // A missing text becomes the empty string, so the code below never meets a null; each text is
    // cut to 80 characters.
    for (int i = 0; i < 3; ++i) {
        CopyPString(given[i] ? given[i] : kNone, texts[i], 256);
        TruncatePString(texts[i], 80);
    }
    if (gErrors.MemoryReserve) {
        TbxDisposeHandle(gErrors.MemoryReserve);
        // Cleared so that an error raised while this dialog is open does not free the same handle
        // again.
        gErrors.MemoryReserve = 0;
    }

    // Widened before taking the absolute value: -32768 has no positive counterpart in 16 bits.
    int32_t absolute = std::abs(int32_t(code));
    // The marker is a Pascal string written by hand: its first byte, 8, must match the number of
    // characters after it.
    uint8_t explanation[256], number[16], marker[16] = "\x08 : err# ";
    int16_t item = ExplanationItem(absolute);
    Item(explanation, kErrorExplanations, item ? item : 1);
    NumberText(code, number);
    BuildPString(explanation, 256, {explanation, marker, number});

    // An action text decides the form: with one it is ErrorRuntime, without one ErrorAction. For
    // 9999 or -9999, users with design tools get the variant ending in 1.
    bool hasAction = texts[2][0] != 0;
    const char* form = hasAction ? "ErrorRuntime" : "ErrorAction";
    if (absolute == 9999 && CanUseDesignTools()) form = hasAction ? "ErrorRuntime1" : "ErrorAction1";
    DialogContext* dialog = OpenDialogForm(form, nullptr, 1, 5, 0, nullptr, 0);
    if (!dialog) {
        // No memory or no form for the dialog: the report still reaches the user.
        static const char* const kNames[] = {"Mess0", "Mess1", "Mess2", "Mess3"};
        const uint8_t* const shown[] = {texts[0], texts[1], explanation, texts[2]};
        const bool plainAccepted = AskPlainAlert(form, kNames, shown, 4);
        // This exit skips the normal ending, so it has to restore the reserve itself.
        gErrors.MemoryReserve = TbxNewHandle(kMemoryReserveSize);
        return plainAccepted;
    }
    SetDialogText(dialog, "Mess0", texts[0]);
    SetDialogText(dialog, "Mess1", texts[1]);
    SetDialogText(dialog, "Mess2", explanation);
    SetDialogText(dialog, "Mess3", texts[2]);

    // Kept so that both AdjustSwitchLock calls name the same process, even if the current number
    // differs when the dialog ends.
    int16_t process = CurrentProcessNumber;
    AdjustSwitchLock(process, 0);
    // Starts as cancelled, so a loop ended by an abort before the dialog wrote an answer does not
    // count as acceptance.
    uint8_t ending[256] = {0}, cancelled = 1;
    while (!RunDialogModal(dialog, ending, &cancelled) && !(p && p->abort)) {
    }
    uint8_t accepted = !cancelled;
    // Adding a data segment never accepts the proposed action. When it succeeds, the reserved file
    // space is given back and its address set to -1, which keeps a later success from freeing it
    // twice, and the cache flush is scheduled anew.
    if (NameEquals(ending, "bAdd")) {
        accepted = 0;
        if (RunDataSegmentsDialog(0)) {
            if (gErrors.reservedDataArea >= 0) FreeDataFileSpace(gErrors.reservedDataArea, gErrors.reservedDataBytes);
            gErrors.reservedDataArea = -1;
            RescheduleCacheFlush();
        }
    }
    AdjustSwitchLock(process, 1);
    CloseDialogForm(dialog);
    gErrors.MemoryReserve = TbxNewHandle(kMemoryReserveSize);
    return accepted != 0;
}

// --- Report routines ------------------------------------------------------------

void ReportError(int16_t message, int16_t code) {
    // An error raised while this dialog is showing is only recorded, which stops dialogs from
    // stacking up.
    if (gErrors.reportErrorShowing) {
        LastError = code;
        return;
    }
    // Code 0 would leave the guard looking unset, so 1 stands in for it.
    gErrors.reportErrorShowing = code ? code : 1;
    Report(message, code, nullptr, nullptr);
    gErrors.reportErrorShowing = 0;
}

void ReportErrorWithName(int16_t message, int16_t code, const uint8_t* name) {
    uint8_t detail[256];
    Framed(detail, 1, name);
    Report(message, code, detail, nullptr);
}

void ReportMemoryError(int16_t message, int16_t code) {
    Report(message, code, nullptr, nullptr);
    // Overrides what Report recorded: LastError becomes 10001 whatever the code, while a diverted
    // process keeps the real code in DivertedErrorCode.
    LastError = 10001;
}

void ReportDatabaseError(int16_t message, int16_t code, int16_t table, int32_t record) {
    // These codes put the current index or the given record on the damage lists before anything is
    // shown, so the entry is made even when the dialog is suppressed.
    if (code == -10501 || code == -10504) EnterDamagedIndex();
    if (code == -10500 || code == -10502 || code == -10503 || code == -39) EnterDamagedRecord(table, record);
    // Only the recorded and displayed number changes sign; explanation and form depend on the
    // absolute value and stay the same.
    if (code == 9999) code = -9999;
    uint8_t detail[256];
    DatabaseDetail(table, record, detail);
    Report(DatabaseMessage(message), code, detail, nullptr, table);
}

// Unlike ReportDatabaseError, this enters nothing as damaged, whatever the code.
void ReportRecordErrorWithName(int16_t message, int16_t code, int16_t table, int32_t record, const uint8_t* name) {
    if (code == 9999) code = -9999;
    uint8_t detail[256], named[256];
    DatabaseDetail(table, record, detail);
    Framed(named, 9, name);
    BuildPString(detail, 256, {detail, named});
    Report(DatabaseMessage(message), code, detail, nullptr, table);
}

void ReportRecordAddressError(int16_t message, int16_t code, int16_t table, int32_t record) {
    EnterDamagedRecord(table, record);
    uint8_t detail[256], action[256];
    DatabaseDetail(table, record, detail);
    Item(action, kDamageTexts, 6);
    // The answer is dropped: accepting the action shown here repairs nothing, in contrast to
    // ReportRecordError.
    Report(DatabaseMessage(message), code, detail, action, table);
}

void ReportRecordError(int16_t message, int16_t code, int16_t table, int32_t record) {
    EnterDamagedRecord(table, record);
    // Leaves before the repair: no action is offered and no record deleted, though the record is
    // already entered as damaged.
    if (message == 22 && gErrors.alternativeMessages) {
        // Only the alternative message, with the table's name.
        Report(78, code, nullptr, nullptr, table);
        return;
    }
    uint8_t detail[256], action[256];
    DatabaseDetail(table, record, detail);
    Item(action, kDamageTexts, 5);
    // The repair deletes the record as any deletion does (inside a
    // transaction, in the transaction); the record count stays.
    if (Report(message, code, detail, action, table)) DeleteDamagedRecord(table, record);
}

void ReportIndexError(int16_t message, int16_t code, uint8_t action) {
    EnterDamagedIndex();
    ProcessRecord* p = CurrentProcessRecord();
    int16_t index = p ? p->indexNumber : 0;
    // The maintenance tools see every index error.
    bool maintenance = gErrors.maintenanceProcess != 0 && CurrentProcessNumber == gErrors.maintenanceProcess;
    bool accepted = false;
    // Being the maintenance process overrides both diversion and switched-off messages, but
    // ShowErrorDialog still declines for silent, aborting or web processes.
    if (maintenance || (!IsDiverted(p) && gErrors.ErrorMessagesOn)) {
        uint8_t name[256], frame[256], indexText[256], text[256];
        GetIndexDisplayName(index, name);
        Item(frame, kDamageTexts, 3);
        InsertAtCaret(indexText, frame, name);
        Item(text, kErrorMessages, message);
        // With an action the index comes first and the message below it; without one the two
        // change places. Accepting either form marks the index for rebuilding.
        if (action) {
            uint8_t actionText[256];
            Item(actionText, kDamageTexts, 4);
            accepted = ShowErrorDialog(indexText, text, actionText, code);
        } else {
            accepted = ShowErrorDialog(text, indexText, nullptr, code);
        }
    }
    if (IsDiverted(p)) p->DivertedErrorCode = code;
    LastError = code;
    if (accepted) MarkIndexForRebuilding(index);
}

void ReportPluginError(int16_t message, int16_t code, const uint8_t* routineName) {
    if (gErrors.pluginErrorShowing) {
        LastError = code;
        return;
    }
    // A guard of its own, so a plugin error can still show its dialog while ReportError has one
    // open.
    gErrors.pluginErrorShowing = code ? code : 1;
    Report(message, code, routineName, nullptr);
    gErrors.pluginErrorShowing = 0;
}

void ShowErrorText(int16_t message, int16_t code) { ShowOnly(message, code, nullptr); }

void ShowErrorWithName(int16_t message, int16_t code, const uint8_t* name) {
    uint8_t detail[256];
    Framed(detail, 1, name);
    ShowOnly(message, code, detail);
}

void ShowFileErrorWithName(int16_t message, int16_t code, const uint8_t* name) { ShowErrorWithName(message, code, name); }

void ShowErrorWithNumber(int16_t message, int16_t code, int32_t number) {
    uint8_t detail[256], text[16];
    NumberText(number, text);
    Framed(detail, 6, text);
    ShowOnly(message, code, detail);
}

void ShowCompilerMessage(int16_t code, const uint8_t* text, int32_t number) {
    // The sign chooses whether the message counts as an error: 5 shows item 5 and sets LastError
    // to -20005, while -5 shows the same item and leaves LastError alone. This comes before the
    // early return, so the error is recorded even when no dialog may open.
    if (code < 0) code = int16_t(-int32_t(code));
    else if (code > 0) LastError = int16_t(-int32_t(code) - 20000);
    ProcessRecord* p = CurrentProcessRecord();
    if (p && (p->abort || p->webRequest.IsWebProcess)) return;
    // The dialog's own methods (from its loading on) start from no error:
    // the message's code stays the process's error once it is closed.
    const int16_t kept = LastError;
    DialogContext* dialog = OpenDialogForm("MessageComp", nullptr, 1, 5, 0, nullptr, 0);
    uint8_t item[256];
    Item(item, kCompilerMessages, code);
    // The number is shown only together with a text; without one, a fixed title takes the first
    // line and number is ignored.
    if (text) {
        uint8_t digits[16];
        NumberText(number, digits);
        SetDialogText(dialog, "mess0", text);
        SetDialogText(dialog, "mess1", item);
        SetDialogText(dialog, "mess2", digits);
    } else {
        uint8_t title[256];
        Item(title, kCompilerMessageTitles, 1);
        SetDialogText(dialog, "mess0", title);
        SetDialogText(dialog, "mess1", item);
    }
    uint8_t ending[256] = {0}, cancelled = 0;
    while (!RunDialogModal(dialog, ending, &cancelled) && !(p && p->abort)) {
    }
    CloseDialogForm(dialog);
    LastError = kept;
}

bool HasPlugin12256() { return FindPluginByBundleId(12256) != 0; }
