#include "engine/tools/reports/Placeholders.h"
#include "engine/lang/Processes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include "engine/db/Sorting.h"
#include "engine/forms/dialogs/Placeholders.h"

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
    static const uint8_t kForm[] = "\x08Order By";
    DialogContext* dialog = OpenDialogForm(kForm);
    uint8_t ending[256] = {0};
    uint8_t accepted = 0;
    if (dialog) RunDialogModal(dialog, ending, &accepted);
    if (dialog) CloseDialogForm(dialog);
    if (!accepted) BulkCancelFlag = 1;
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
// Placeholder until the print layer keeps one: no file was saved.
int16_t SavedPrintResourceFile() { return 0; }
// Placeholder until print jobs exist: the job has no pages to finish, it only loses its owner.
void EndPrintJob() { PrintJobOwner = 0; }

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
