#include "engine/tools/reports/Placeholders.h"
#include "engine/lang/Processes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include "engine/db/Sorting.h"
#include "engine/forms/dialogs/Dialogs.h"

// Placeholder until printing exists: no print record.
Handle& GlobalPrintRecord() {
    static Handle record = 0;
    return record;
}

// Placeholder until the print manager exists: idle.
int16_t PrintManagerState = 0;

// Placeholder until printing exists: nothing to set up.
void PrintSetupAtOpen() {}
// Placeholder until the report editor exists: the dialog form goes to the
// responder, whose edits fill the order list; no acceptance cancels.
void RunOrderByDialog(int16_t) {
    DialogContext* dialog = OpenDialogForm("Order By", nullptr, 1, 5, 0, nullptr, 0);
    uint8_t ending[256] = {0};
    uint8_t cancelled = 1;
    if (dialog) RunDialogModal(dialog, ending, &cancelled);
    if (dialog) CloseDialogForm(dialog);
    if (cancelled) BulkCancelFlag = 1;
}

// Placeholders until the print loop exists: nothing prints.
int32_t PrintLoopRecordsPrinted() { return 0; }
int16_t PrintLoopTable() { return 0; }
// Placeholders until the print loop exists: nothing prints, so no break level.
int16_t PrintLoopBreakLevel() { return 0; }
void SetPrintPageBreakLevel(int16_t) {}

// Placeholder until print jobs exist: no process owns one.
void EndPrintJobIfOwner() {}

// Placeholder until print jobs exist: no process owns one.
int16_t PrintJobOwner = 0;
// Placeholder until print jobs exist: the open document and the manager
// close with the owner.
void EndPrintJob();
// Placeholder until the print layer keeps one: no file was saved.
int16_t SavedPrintResourceFile() { return 0; }

// Placeholder until the print loops exist: none runs.
int32_t PrintNestingCount = 0;

// Placeholder until the print layer exists: yields while another process owns the job.
void WaitForSharedResource(int16_t* owner) {
    while (*owner != 0 && (*owner < 0 ? -*owner : *owner) != CurrentProcessNumber) YieldProcess();
}

// Placeholder until the print layer exists: the print manager is not patched.
void InstallPrintTrapReplacement() {}

// Placeholder until the report editor exists: the editor is cancelled.
int16_t RunReportEditorOnDocument(Handle, int16_t, Handle* result) {
    *result = 0;
    return -1;
}

// Placeholder until report documents exist: a document is one handle.
void DisposeReportDocument(Handle document) {
    if (document && TbxIsValidHandle(document)) TbxDisposeHandle(document);
}

// Placeholder until the printing layer exists: the process record's flag.
bool IsPrintingToPrinterPort() {
    ProcessRecord* process = GetCurrentProcessNumber() ? CurrentProcessRecord() : nullptr;
    return process && process->printingToPort;
}

// Placeholder until the printing layer exists: no job is closed.
uint8_t PrintingClosed = 0;

// Placeholder until the printing layer exists: the port installed, none
// until one is.
namespace {
GrafPort* gPrinterPort = nullptr;
}
GrafPort* PrinterPort() { return gPrinterPort; }
void SetPrinterPort(GrafPort* port) { gPrinterPort = port; }

// Placeholder until the label editor exists: no range value has a text.
void FormatValueForLabel(const uint8_t*, uint8_t* text) {
    text[0] = 0;
}

namespace {
int16_t gScriptedFontSize = 0;
} // namespace

// Placeholder until the size chooser dialog exists: answers the scripted size once.
int16_t RunFontSizeChooser(int16_t) {
    int16_t size = gScriptedFontSize;
    gScriptedFontSize = 0;
    return size;
}

// Placeholder until the size chooser dialog exists.
void ScriptFontSizeChooser(int16_t size) { gScriptedFontSize = size; }
// Placeholder until the page device exists: the picture is drawn straight
// into the current port, in its frame.
void DrawPictureThroughMetafile(Handle picture) {
    if (!picture) return;
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    TbxDrawPicture(picture, &frame);
}

// Placeholders until the print manager and its page device exist: the
// print job's layer keeps the job's state and records what it was asked.
namespace {
struct RecordingPrintLayer {
    std::vector<std::string> calls;
    bool documentOpen = false;
    int16_t position = 0;
    int32_t pages = 0;
    OSErr error = 0;
    bool pageSetupAccepted = true;
    bool jobAccepted = true;
};
RecordingPrintLayer& Layer() {
    static RecordingPrintLayer layer;
    return layer;
}
void Note(const std::string& call) { Layer().calls.push_back(call); }
} // namespace

std::vector<std::string>& PrintLayerCalls() { return Layer().calls; }
void ResetPrintLayerForTests() {
    Layer() = RecordingPrintLayer{};
    PrintJobOwner = 0;
}

void EndPrintJob() {
    if (PrintJobOwner != 0) Note("EndPrintJob");
    Layer().documentOpen = false;
    PrintJobOwner = 0;
}

void OpenPrintManager() {
    Note("OpenPrintManager");
    if (!Layer().documentOpen) PrintJobOwner = int16_t(-CurrentProcessNumber);
}
void ClosePrintManager() {
    Note("ClosePrintManager");
    Layer().documentOpen = false;
    PrintJobOwner = 0;
}
OSErr BeginPrintDocument() {
    Note("BeginPrintDocument");
    if (Layer().error != 0) return Layer().error;
    Layer().documentOpen = true;
    Layer().position = 0;
    ++Layer().pages;
    PrintJobOwner = int16_t(CurrentProcessNumber);
    return 0;
}
OSErr FinishPrintDocument() {
    Note("FinishPrintDocument");
    Layer().documentOpen = false;
    return Layer().error;
}
void ClosePrintPort() { Note("ClosePrintPort"); }
bool PrintDocumentOpen() { return Layer().documentOpen; }
int16_t& PrintPosition() { return Layer().position; }
int32_t PrintPageCounter() { return Layer().pages; }
void NotePrintedBand(int16_t position, int16_t height) {
    Note("Band " + std::to_string(position) + " " + std::to_string(height));
}
OSErr GetPrintError() { return Layer().error; }
void SetPrintError(OSErr error) { Layer().error = error; }
bool RunPageSetupDialog() {
    Note("PageSetupDialog");
    return Layer().pageSetupAccepted;
}
bool RunPrintJobDialog() {
    Note("JobDialog");
    return Layer().jobAccepted;
}
void ScriptPrintDialogs(bool pageSetupAccepted, bool jobAccepted) {
    Layer().pageSetupAccepted = pageSetupAccepted;
    Layer().jobAccepted = jobAccepted;
}
Rect PrintRecordPageRect() {
    Handle record = GlobalPrintRecord();
    if (!record || TbxGetHandleSize(record) < 16) return Rect{0, 0, 734, 576};
    const uint8_t* b = TbxDeref(record) + 8;
    auto word = [&](int i) { return int16_t(uint16_t(b[2 * i] << 8 | b[2 * i + 1])); };
    return Rect{word(0), word(1), word(2), word(3)};
}
void PrintSelectionWithBreaks(int16_t table, uint8_t option, uint8_t recordMode) {
    Note("PrintSelectionWithBreaks " + std::to_string(table) + " " + std::to_string(option) + " " +
         std::to_string(recordMode));
}
void PrintRecordsCommand(const uint8_t* name, int16_t table, uint8_t option, uint8_t nameGiven) {
    Note("PrintRecordsCommand " + std::to_string(table) + " " + std::to_string(option) + " " +
         std::to_string(nameGiven) + " " + std::string(reinterpret_cast<const char*>(name + 1), name[0]));
}
bool OpenReportDocument(const uint8_t*, int16_t, Handle* report) {
    *report = 0;
    return false;
}
void RunReportDocument(int16_t table, Handle report, uint8_t option) {
    Note("RunReportDocument " + std::to_string(table) + " " + std::to_string(option));
    DisposeReportDocument(report);
}
void RunReportEditor(int16_t table) { Note("RunReportEditor " + std::to_string(table)); }
