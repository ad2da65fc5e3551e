// The printing commands: printing a table's selection, its current record
// or records with a named form; running a report document or the report
// editor; printing records one by one with a form, breaking pages, the
// print settings and preview; the break levels and accumulated values the
// selection printing uses; and a form's own print settings.
//
// The print job belongs to one process at a time; commands of a process
// that does not own it leave it alone, and a process waits while another
// prints with a form.
#include "engine/commands/CommandTable.h"
#include "engine/commands/ParameterItems.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/services/platform/SystemInfo.h"

#include "engine/services/EngineSettings.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/reports/Labels.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/Reports.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"

#include <cstring>

namespace {

constexpr int16_t kPrintErrorText = 46;
constexpr int16_t kPrintingEvent = 23;
constexpr int16_t kAreaPrintEvent = 16;
constexpr OSErr kUserCancelled = -128;
constexpr OSErr kPrintCancelCode = 128;
// The operator code of ">" in a parameter item.
constexpr int16_t kGreaterOperator = 5;
// The custom settings' vertical print offset, which shortens the page a
// form printed record by record may fill.
constexpr int kVerticalPrintOffset = 66;

// Accumulation entries: kind, 21 accumulators (one per break level), the
// field-or-variable byte, then the field and table or the variable's name.
constexpr int32_t kAccumulationEntrySize = 204;
constexpr int32_t kAccumulatorCount = 21;
constexpr int32_t kAccumulatorsAt = 2, kAccumulationFieldFlagAt = 170, kAccumulationNameAt = 172;
// Summary entries: kind, a 16-bit 0, one real, the field-or-variable byte,
// then the field and table or the name.
constexpr int32_t kSummaryEntrySize = 48;
constexpr int32_t kSummaryValueAt = 4, kSummaryFieldFlagAt = 12, kSummaryNameAt = 14;
constexpr double kNoValueYet = 1e50;

bool OwnsPrintJob() {
    int16_t owner = PrintJobOwner < 0 ? int16_t(-PrintJobOwner) : PrintJobOwner;
    return owner != 0 && owner == CurrentProcessNumber;
}

// A print error is reported unless a language error is pending.
void ReportPrintError(OSErr error) {
    if (error != 0 && LastError == 0) ReportError(kPrintErrorText, error);
}

void DealWithPendingDebugWindow() {
    if (ProcessRecord* p = CurrentProcessRecord()) ShowPendingDebugWindow(p->currentLanguageWindow);
}

// The job's print record is kept across a page break.
struct SavedPrintRecord {
    SavedPrintRecord() {
        if (Handle record = GlobalPrintRecord()) {
            const int32_t size = TbxGetHandleSize(record);
            bytes.assign(TbxDeref(record), TbxDeref(record) + size);
        }
    }
    ~SavedPrintRecord() {
        Handle record = GlobalPrintRecord();
        if (record && int32_t(bytes.size()) == TbxGetHandleSize(record))
            std::memcpy(TbxDeref(record), bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;
};

// The table's output form in the process's form settings (the structure's
// default until one is chosen), 0 when none.
int16_t OutputFormOf(int16_t table) {
    Handle list = TableFormList(GetTableDefinition(table));
    const TableContext* context = GetTableContext(table);
    int16_t number = context ? context->outputFormNumber : 0;
    if (number == 0) number = FormListDefaultForm(list, true);
    return number >= 1 && number <= FormListCount(list) ? number : 0;
}

// The user may print with the form: the named one, or the table's output
// form when no name is given; otherwise the access-denied alert (error
// -9991) and false.
bool MayPrintWith(int16_t table, const uint8_t* name) {
    Handle list = TableFormList(GetTableDefinition(table));
    int16_t form = name && name[0] ? FindFormIndexByName(GetTableDefinition(table), name) : OutputFormOf(table);
    FormListEntryInfo entry;
    ReadFormListEntry(list, form, &entry);
    if (IsCurrentUserInGroup(entry.group)) return true;
    ShowAccessDeniedAlert();
    LastError = -9991;
    return false;
}

// --- Selection printing ---

// The table, name and option of the selection printing commands, as their
// parameters give them (see each rule below); false with error 5 without a
// table.
struct PrintTarget {
    int16_t table = 0;
    uint8_t name[256] = {0};
    bool nameGiven = false;
    uint8_t option = 0;
    bool negate = false;
};

bool IsOperator(CommandCall* call, int16_t n) { return OperatorParameter(call, n) >= 0 || IsStarParameter(call, n); }
bool IsGreaterOperator(CommandCall* call, int16_t n) { return OperatorParameter(call, n) == kGreaterOperator; }

bool ReadPrintTarget(CommandCall* call, PrintTarget* t) {
    const int16_t count = call->parameterCount;
    if (count >= 1 && IsOperator(call, 1)) {
        t->option = 1;
        t->negate = count >= 2;
    } else if (int16_t table = TableReferenceParameter(call, 1)) {
        t->table = table;
        if (count >= 2 && IsOperator(call, 2)) {
            t->option = 1;
            t->negate = IsGreaterOperator(call, 2) || count >= 3;
        } else if (count >= 2) {
            GetStringParameter(call, 2, t->name);
            t->nameGiven = true;
            if (count >= 3 && IsOperator(call, 3)) {
                t->option = 1;
                t->negate = true;
            }
        }
    } else if (count >= 1) {
        GetStringParameter(call, 1, t->name);
        t->nameGiven = true;
        if (count >= 2 && IsOperator(call, 2)) {
            t->option = 1;
            t->negate = IsGreaterOperator(call, 2) || count >= 3;
        }
    }
    if (!t->table) t->table = DefaultTableOf(call);
    if (!t->table) {
        RaiseCommandError(5, call);
        return false;
    }
    return true;
}

// A print loop or a formula applied to each record is running in the
// process: no print command starts.
bool ProcessIsPrinting() {
    ProcessRecord* p = CurrentProcessRecord();
    return (p && (p->printing || p->formPrinting)) || Command70Flag;
}

enum SelectionPrint { kPrintSelection, kPrintCurrentRecord, kPrintWithForm };

void RunSelectionPrint(CommandCall* call, SelectionPrint kind) {
    PrintTarget t;
    if (!ReadPrintTarget(call, &t)) return;
    if (ProcessIsPrinting()) {
        ShowCommandRuntimeError(-3, call);
        return;
    }
    if (MayPrintWith(t.table, kind == kPrintWithForm && t.nameGiven ? t.name : nullptr)) {
        SaveProcessDisplayState(call);
        DealWithPendingDebugWindow();
        const int16_t table = t.negate ? int16_t(-t.table) : t.table;
        ProcessRecord* p = CurrentProcessRecord();
        switch (kind) {
        case kPrintSelection: PrintSelectionWithBreaks(table, t.option, 0); break;
        case kPrintCurrentRecord:
            if (TableContext* context = GetTableContext(t.table); context && context->loaded) {
                const int32_t position = context->position;
                const uint8_t chosen = p ? p->printSettingsChosen : 0;
                PrintSelectionWithBreaks(table, t.option, 1);
                if (t.option && p) p->printSettingsChosen = chosen;
                if ((context = GetTableContext(t.table))) context->position = position;
            }
            break;
        case kPrintWithForm:
            PrintLabelsCommand(table, t.option, t.nameGiven ? 1 : 0, t.name);
            break;
        }
        RestoreProcessDisplayState(call);
    }
    FinishTableCommand(call);
}

// --- Printing with a form, record by record ---

// The form's methods and those of its body band's objects for the printing
// event, with the printing flag set meanwhile.
void RunPrintingMethods(Handle form, int16_t formNumber, int16_t table, Handle record, int16_t top, int16_t bottom) {
    ProcessRecord* p = CurrentProcessRecord();
    Handle definition = GetTableDefinition(table);
    LoadFormCompanionResource(formNumber);
    Handle lines = 0;
    int16_t count = 0;
    TakeCompanionCode(&lines, &count);
    if (p) p->printing = 1;
    RunAreaObjectMethods(definition, record, form, GetPageObjectList(form, 1), table, kPrintingEvent, top, bottom, 0);
    if (lines) {
        PushAreaObjectMethodCall(table, form, 0);
        InvokeMethodCode(lines, count, definition, nullptr, nullptr, 0, table, uint8_t(kPrintingEvent), 0, 0, 0, 0);
        PopCallChain();
    }
    DisposeHandleList(&lines, &count);
    if (p) p->printing = 0;
}

// Plug-in areas of the form are told that they print.
void SendPrintEventToAreas(Handle form) {
    for (Handle object = GetPageObjectList(form, 1); object; object = FormObjectOf(object)->next)
        if (IsAreaObject(object)) CallFormObjectEvent(object, kAreaPrintEvent, 0, 0, 0);
}

// A page begun on the job's port; false (the job ended) when none opened.
bool BeginPage() {
    BeginPrintDocument(PrinterPortSlot());
    if (PrinterPort() && GetPrintError() == 0) return true;
    EndPrintJob();
    return false;
}

// Room for the band below the print position on the current page, or a new
// document begun; false when the job had to end.
bool MakeRoomForBand(int16_t bandHeight, bool wasPrinting) {
    if (DocumentClosed) return BeginPage();
    const Rect page = TbxPrintRecordPage(GlobalPrintRecord());
    const int32_t room = int32_t(page.bottom - page.top) - ReadCustomWord(kVerticalPrintOffset);
    if (PagePosition + bandHeight <= room) return true;
    FinishPrintDocument(nullptr, PrinterPortSlot());
    ReportPrintError(GetPrintError());
    if (!wasPrinting) ClosePrintPort(PrinterPortSlot());
    return BeginPage();
}

void PrintRecordWithFormCommand(CommandCall* call) {
    int16_t first = 1;
    int16_t table = CommandTable(call, &first);
    if (!table) return;
    ProcessRecord* p = CurrentProcessRecord();
    uint8_t name[256] = {0};
    GetStringParameter(call, first, name);
    int16_t index = FindUsableForm(table, name, false);
    Handle list = TableFormList(GetTableDefinition(table));
    FormListEntryInfo entry;
    ReadFormListEntry(list, index, &entry);
    if (!index || !entry.formNumber || !p) {
        SetProcessOk(0);
        SetOKVariable();
        return;
    }
    LoadFormByNumber(entry.formNumber, nullptr, true);
    Handle form = gForms.currentForm;
    gForms.currentForm = 0;
    if (!form) return;
    TableContext* context = GetTableContext(table);
    Handle record = context && context->loaded ? context->recordBuffer : 0;
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    const uint8_t wasPrinting = p->printing, wasFormPrinting = p->formPrinting;
    p->formPrinting = 1;
    const int16_t top = entry.headerMarker, bottom = entry.detailMarker;
    SendPrintEventToAreas(form);
    RunPrintingMethods(form, entry.formNumber, table, record, top, bottom);
    if (PrintJobOwner != 0 && !OwnsPrintJob()) WaitForSharedResource(&PrintJobOwner);
    const int16_t band = int16_t(bottom - top);
    if (MakeRoomForBand(band, wasPrinting != 0) && LastError == 0) {
        p->formPrinting = 1;
        if (GrafPort* port = PrinterPort()) TbxSetPort(port);
        const FormPreparation preparation{table, record, false, 0};
        PrepareFormObjects(&preparation, form, kPrepareAll);
        const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
        // Objects draw at their rectangle less the scroll: the band's top
        // lands at the print position.
        FormScroll[0] = int16_t(top - PagePosition);
        FormScroll[1] = 0;
        const Rect clip{PagePosition, 0, int16_t(PagePosition + band), 30000};
        TbxClipRect(&clip);
        // The band is the form's area on the page, not the window's.
        const Rect drawing = p->drawingRect;
        p->drawingRect = clip;
        DrawFormObjectsClipped(GetTableDefinition(table), record, GetPageObjectList(form, 1), record != 0, false,
                               nullptr, false);
        p->drawingRect = drawing;
        FormScroll[0] = scroll[0];
        FormScroll[1] = scroll[1];
        if (OSErr error = GetPrintError(); error != 0) {
            if (!p->printPreview) ReportPrintError(error);
            if (!wasPrinting) EndPrintJob();
        }
        PagePosition = int16_t(PagePosition + band);
        UpdatePrintProgressIfShown();
        RestoreFormObjects(form);
    }
    p->printing = wasPrinting;
    p->formPrinting = wasFormPrinting;
    TbxSetPort(savedPort);
    GetPageObjectList(form, 0);
    DisposeFormObject(form);
}

void UseFormPrintSettingsCommand(CommandCall* call) {
    int16_t first = 1;
    int16_t table = CommandTable(call, &first);
    if (!table) return;
    uint8_t name[256] = {0};
    GetStringParameter(call, first, name);
    int16_t index = FindUsableForm(table, name, true);
    if (!index) return;
    Handle list = TableFormList(GetTableDefinition(table));
    if (TbxGetHandleSize(list) < kFormListHeaderSize + index * kFormListEntrySize) return;
    const bool opened = !OwnsPrintJob();
    if (opened) OpenPrintManager();
    uint8_t bytes[kPrintRecordSize];
    std::memcpy(bytes, TbxDeref(list) + kFormListHeaderSize + (index - 1) * kFormListEntrySize +
                           kFormListPrintRecordOffset, kPrintRecordSize);
    SetPrintRecordData(bytes);
    TbxPrValidate(GlobalPrintRecord());
    if (ProcessRecord* p = CurrentProcessRecord()) p->printSettingsChosen = 1;
    if (opened) ClosePrintManager();
}

// --- The accumulated values ---

void AppendEntry(Handle* list, const uint8_t* entry, int32_t size) {
    if (!*list) {
        *list = TbxNewHandle(size);
        if (*list) std::memcpy(TbxDeref(*list), entry, size_t(size));
        return;
    }
    const int32_t at = TbxGetHandleSize(*list);
    TbxSetHandleSize(*list, at + size);
    if (TbxGetHandleSize(*list) == at + size) std::memcpy(TbxDeref(*list) + at, entry, size_t(size));
}

// The three accumulation entries and five summary entries of one value: a
// field (flag 1, its field and table) or a variable (flag 0, its name).
void AddAccumulatedValue(ProcessRecord* p, bool isField, int16_t field, int16_t table, const uint8_t* name) {
    auto writeTarget = [&](uint8_t* entry, int32_t flagAt, int32_t nameAt) {
        entry[flagAt] = isField ? 1 : 0;
        if (isField) {
            std::memcpy(entry + nameAt, &field, 2);
            std::memcpy(entry + nameAt + 2, &table, 2);
        } else {
            std::memcpy(entry + nameAt, name, size_t(name[0] > 31 ? 31 : name[0]) + 1);
            entry[nameAt] = name[0] > 31 ? 31 : name[0];
        }
    };
    for (uint8_t kind = 0; kind < 3; ++kind) {
        uint8_t entry[kAccumulationEntrySize] = {};
        entry[0] = kind;
        const double start = kind == 1 ? kNoValueYet : 0;
        for (int32_t level = 0; level < kAccumulatorCount; ++level)
            std::memcpy(entry + kAccumulatorsAt + 8 * level, &start, 8);
        writeTarget(entry, kAccumulationFieldFlagAt, kAccumulationNameAt);
        AppendEntry(&p->printAccumulations, entry, kAccumulationEntrySize);
    }
    for (uint8_t kind = 0; kind < 5; ++kind) {
        uint8_t entry[kSummaryEntrySize] = {};
        entry[0] = kind;
        const double start = kind == 3 ? kNoValueYet : 0;
        std::memcpy(entry + kSummaryValueAt, &start, 8);
        writeTarget(entry, kSummaryFieldFlagAt, kSummaryNameAt);
        AppendEntry(&p->printSummaries, entry, kSummaryEntrySize);
    }
}

} // namespace

void PrintSelection(CommandCall* call) { RunSelectionPrint(call, kPrintSelection); }
void PrintCurrentRecord(CommandCall* call) { RunSelectionPrint(call, kPrintCurrentRecord); }
void PrintRecordsWithForm(CommandCall* call) { RunSelectionPrint(call, kPrintWithForm); }

void RunReport(CommandCall* call) {
    OkVariableAtEnd storeOk;
    SetProcessOk(0);
    int16_t nameAt = 1;
    int16_t table = CommandTable(call, &nameAt);
    if (!table) return;
    uint8_t name[256] = {0};
    const bool star = IsStarParameter(call, nameAt);
    if (!star) GetStringParameter(call, nameAt, name);
    if (!star && name[0] == 0) return;
    if (!MayPrintWith(table, nullptr)) return;
    const uint8_t option = IsStarParameter(call, int16_t(nameAt + 1)) ? 1 : 0;
    Handle report = 0;
    LastError = 0;
    if (!star && OpenReportDocument(name, table, &report)) {
        // The printout's PDF takes the document's name, without its folder.
        int at = name[0];
        while (at > 0 && name[at] != '/' && name[at] != '\\' && name[at] != ':') --at;
        uint8_t shortName[256];
        shortName[0] = uint8_t(name[0] - at);
        std::memcpy(shortName + 1, name + at + 1, shortName[0]);
        SetPrintDocumentName(shortName);
        RunReportDocument(table, &report, option);
    } else {
        RunReportEditor(table, nullptr, nullptr);
    }
    SetProcessOk(GetPrintError() == kUserCancelled ? 0 : 1);
    FinishTableCommand(call);
}

void GetPrintedPageNumber(CommandCall* call) { SetLongResult(call, PageNumber); }

void CheckEmptySelectionForReport(CommandCall* call) {
    int16_t first = 1;
    int16_t table = CommandTable(call, &first);
    if (!table) return;
    const TableContext* context = GetTableContext(table);
    if (context && context->count != 0) RaiseCommandError(51, call);
}

void RunTableFormPrintCommand(CommandCall* call, int16_t selector) {
    if (selector == 10) PrintRecordWithFormCommand(call);
    else if (selector == 11) UseFormPrintSettingsCommand(call);
    FinishTableCommand(call);
}

void PrintRecordWithForm(CommandCall* call) { RunTableFormCommand(call, 10); }
void UseFormPrintSettings(CommandCall* call) { RunTableFormCommand(call, 11); }

void BreakPrintPage(CommandCall* call) {
    if (DocumentClosed || !OwnsPrintJob()) return;
    SavedPrintRecord keep;
    ProcessRecord* p = CurrentProcessRecord();
    const bool star = IsStarParameter(call, 1);
    if (call->parameterCount >= 1 && !star) {
        DealWithPendingDebugWindow();
        FinishPrintDocument(nullptr, PrinterPortSlot());
        OSErr error = GetPrintError();
        if (error != 0) {
            if (LastError == 0) {
                ReportError(kPrintErrorText, error);
                EndPrintJob();
            }
            return;
        }
        BeginPrintDocument(PrinterPortSlot());
        error = GetPrintError();
        if (error != 0 && LastError == 0) {
            ReportError(kPrintErrorText, error);
            EndPrintJob();
        }
        return;
    }
    const bool goOn = FinishPrintDocument(nullptr, PrinterPortSlot()) != 0;
    OSErr error = GetPrintError();
    if (!goOn || error == kUserCancelled) LastError = 0;
    else ReportPrintError(error);
    PagePosition = TbxPrintRecordPage(GlobalPrintRecord()).bottom;
    if (p && p->formPrinting) {
        BeginPrintDocument(PrinterPortSlot());
        return;
    }
    if (star) AbortPrinting();
    ClosePrintPort(PrinterPortSlot());
    EndPrintProgress();
    ClosePrintManager();
}

void ChoosePrintSettings(CommandCall* call) {
    (void)call;
    OkVariableAtEnd storeOk;
    DealWithPendingDebugWindow();
    if (!DocumentClosed && OwnsPrintJob()) {
        FinishPrintDocument(nullptr, PrinterPortSlot());
        ReportPrintError(GetPrintError());
        ClosePrintPort(PrinterPortSlot());
        EndPrintProgress();
        ClosePrintManager();
    }
    OpenPrintManager();
    const bool accepted = RunPageSetupDialog(GlobalPrintRecord()) && RunPrintJobDialog(GlobalPrintRecord(), true);
    SetProcessOk(accepted ? 1 : 0);
    if (ProcessRecord* p = CurrentProcessRecord(); p && accepted) p->printSettingsChosen = 1;
    ClosePrintManager();
}

void SetPrintPreview(CommandCall* call) {
    if (ProcessRecord* p = CurrentProcessRecord()) p->printPreview = GetBooleanParameter(call, 1) ? 1 : 0;
}

void SetBreakLevels(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    p->breakLevels = int16_t(GetLongParameter(call, 1));
    int32_t header = 0;
    p->breakHeaderLevel = GetOptionalLongParameter(call, 2, &header) ? int16_t(header) : 0;
    p->breakSettingsSet = 1;
}

void SetAccumulatedFields(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    ResetPrintSubtotals();
    ResetPrintBreaks();
    for (Handle* list : {&p->printAccumulations, &p->printSummaries}) {
        if (*list) TbxDisposeHandle(*list);
        *list = 0;
    }
    for (int16_t n = 1; n <= call->parameterCount; ++n) {
        int16_t table = 0, field = 0, levels = 0, path[5] = {};
        if (FieldReferenceParameter(call, n, &table, &field, &levels, path) && field > 0) {
            if (table == 0) table = call->methodContext ? call->methodContext->table : 0;
            AddAccumulatedValue(p, true, field, table, nullptr);
            continue;
        }
        uint8_t name[32] = {0};
        if (void* item = items::Item(call, n); items::IsReference(item)) std::memcpy(name, items::Designator(item), 32);
        AddAccumulatedValue(p, false, 0, 0, name);
    }
}
