// The print job: every printout of the engine goes through this layer over
// the toolbox's print manager (platform/toolbox/Printing.h). There is one
// job for the whole engine, owned by one language process at a time; pages
// are opened and closed in one order; a progress window shows how far the
// page has got and lets the user cancel, or a preview records each page as
// a picture and lets the user page through, zoom and print single pages; a
// plug-in may replace the progress window with a hook; and a process that
// ends in the middle of a job ends it.
//
// The order every printing caller follows:
//   OpenPrintManager; optionally RunPageSetupDialog and RunPrintJobDialog;
//   per page BeginPrintDocument(PrinterPortSlot()), draw (adding each
//   piece's height to PagePosition and calling UpdatePrintProgressIfShown,
//   stopping when InterruptedFlag is set or GetPrintError is not 0),
//   FinishPrintDocument(..., PrinterPortSlot());
//   then ClosePrintPort(PrinterPortSlot()), EndPrintProgress,
//   ClosePrintManager. On an abnormal end: EndPrintJob or EndPrintJobIfOwner.
//
// The job's owner word: 0 no job; -n process n has the print manager open
// but no document yet; +n process n has a document open. A process that
// finds the job (or a print dialog) taken waits in a small window, yielding
// in steps of 300 ticks. The engine-wide cancel flag of printing is the
// process's InterruptedFlag (Progress.h): the preview's cancel, a click on
// the progress window, a hook's cancel and an aborted process set it.
//
// Also here: the 108-byte drawing port records the engine records and draws
// into without a window, the print state word each process keeps (the
// resource file the job found current), and the printing of a table's
// selection with a form (below).
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <string>

struct DialogContext;

// --- The job's state (one for the engine) ---

// A plug-in's print hook: (event record, the hook's window slot, an empty
// length-prefixed string, the print record, the page in progress (1-based),
// the page position, 0, 0, the hook's own word). Events: 16 open, 17 close,
// 18 progress, 1 mouse down, 3 and 5 keys, 6 update; setting the event's
// kind to 0 cancels the printout.
using PrintHookProc = void (*)(ToolboxEvent* event, GrafPtr* hookWindow, const uint8_t* empty, Handle printRecord,
                               int16_t page, int16_t position, int32_t zero1, int32_t zero2, int32_t* hookData);

struct PrintJobState {
    // 0 none; -n manager open for process n; +n a document of process n open.
    int16_t owner = 0;
    // The port pages are drawn into: the document's port, or in preview the
    // port record recording the page; null when none.
    GrafPtr printerPort = nullptr;
    // 1 when no page is open.
    int16_t documentClosed = 1;
    // Pages begun in this job (1-based); in preview, the page shown.
    int16_t pageNumber = 0;
    // How far the page has printed (port units down); -1 nothing to show,
    // -2 a page has just begun.
    int16_t pagePosition = 0;
    int16_t lastShownPosition = 0;
    int16_t printManagerResFile = 0;
    // The resource file current before the job's first open (restored by
    // ClosePrintManager): the print state word each process keeps.
    int16_t savedResFile = 0;
    // Raised by StartPrintProgress, lowered by EndPrintProgress (and by
    // EndPrintJob for a display it closes); no print hook can be installed
    // while it is not 0.
    int16_t progressDepth = 0;
    PrintHookProc hookProc = nullptr;
    int16_t hookResFile = 0;
    // The engine file's 'HOOK' 2 (its call does nothing), 0 when none.
    Handle hookResource = 0;
    GrafPtr hookWindow = nullptr;
    int32_t hookData = 0;
    // The "Print_Progress" or "Print_Preview" dialog, null when none.
    DialogContext* progressDialog = nullptr;
    // The preview's recorded pages: a handle of picture handles, its count
    // and its room.
    Handle previewPages = 0;
    int16_t previewPageCount = 0;
    int16_t previewPageCapacity = 0;
    Handle currentPagePicture = 0;
    // 1: the page at actual size with scrolling; 0: fitted into the area.
    uint8_t previewZoom = 0;
    // The zoomed page's scroll offsets (0 or negative): horizontal, vertical.
    int16_t previewScroll[2] = {0, 0};
    Rect previewPageRect = {};
    // Turns PagePosition into pixels of the miniature: numerator, denominator.
    int32_t progressScale[2] = {1, 1};
    // The process showing a page set-up or print dialog, 0 none.
    int16_t printDialogOwner = 0;
    // Printouts running (selection printing, labels, reports), which the
    // record-printing commands and plug-ins read.
    int32_t nestingCount = 0;
    // The port OpenPrintDocument keeps.
    GrafPtr documentPort = nullptr;
    // The name the next document's PDF takes (the report's or label's, else
    // the printed table's).
    std::string documentName;
};
extern PrintJobState gPrintJob;

// The names the engine reads and writes the job's words by.
inline int16_t& PrintJobOwner = gPrintJob.owner;
inline int16_t& PagePosition = gPrintJob.pagePosition;
inline int16_t& PageNumber = gPrintJob.pageNumber;
inline int16_t& DocumentClosed = gPrintJob.documentClosed;
inline int32_t& PrintNestingCount = gPrintJob.nestingCount;
// The print state word of the running process (the resource file the job
// saved; selector 426 reads it); the scheduler switches it with the process.
inline int16_t& SavedResFile = gPrintJob.savedResFile;

// The engine's print record: one 120-byte handle (TbxPrintDefault at
// start-up), copied in and out by the print settings calls.
Handle& GlobalPrintRecord();
// The database open's printing step: the engine's print record is
// validated (TbxPrValidate).
void PrintSetupAtOpen();

// The slot every caller passes: the printer port, and its setter (tests).
GrafPtr* PrinterPortSlot();
GrafPtr PrinterPort();
void SetPrinterPort(GrafPtr port);
// The process's printing flag is set and the current port (the window a
// port maps to through its offscreen) is the printer port; or the current
// port alone is.
bool IsPrintingToPrinterPort();
bool IsCurrentPortPrinterPort();

// --- Job and documents ---
// Takes the job (waiting while another process owns it), opens the print
// manager; the print error (0 none).
int16_t OpenPrintManager();
// Only for the owner: closes the print manager, makes the saved resource
// file current and frees the job.
void ClosePrintManager();
// Opens a page (with the document and the progress display when it is the
// job's first): on success the slot holds the port and the process prints.
void BeginPrintDocument(GrafPtr* slot);
// Closes the page; in preview, shows it and runs the preview until the user
// asks for the next page (answer 1) or cancels (answer 0).
int32_t FinishPrintDocument(void* caller, GrafPtr* slot);
// Closes the document of the slot (not in preview); the process no longer
// prints.
void ClosePrintPort(GrafPtr* slot);
void EndPrintProgress();
// The emergency end of the whole job (page, document, pictures, window,
// hook, print manager); nothing when there is no job.
void EndPrintJob();
// EndPrintJob when the running process has a document open (owner +n).
void EndPrintJobIfOwner();
int16_t GetPrintError();
// Marks the document aborted (TbxPrSetError 128): its later calls fail.
void AbortPrinting();
// The page set-up and print dialogs on the record; false when cancelled
// or when another process's dialog is still up after the wait. The print
// dialog offers the "Preview" box when asked, starting from and copied
// back into the process's preview setting.
bool RunPageSetupDialog(Handle printRecord);
bool RunPrintJobDialog(Handle printRecord, bool offerPreview);
// Waits, in a small window naming the two processes and yielding every 300
// ticks, until the word is 0, the process is aborted or the engine quits.
void WaitForSharedResource(int16_t* owner);
// The progress step (and the print record's idle procedure).
void UpdatePrintProgressIfShown();

// The print manager's calls as the layer makes them: the draft bits off
// and the document opened (the port kept); the document closed (the port
// forgotten); a page opened and closed (through a picture in print
// methods 2 and 3).
GrafPtr OpenPrintDocument(Handle printRecord);
void ClosePrintDocument(GrafPtr port);
void OpenPrintPage(GrafPtr port, const Rect* frame);
void ClosePrintPage(GrafPtr port);

// --- Port records ---
// A 108-byte zeroed block made a colour port (TbxOpenCPort); the creator
// owns it and gives it back with DisposePortRecord.
GrafPtr CreatePortRecord();
void DisposePortRecord(GrafPtr port);

// --- The plug-in print hook ---
// Installs (null: removes) a plug-in's print hook with its resource file;
// -3 while a progress display runs (nothing changes then), else 0.
int16_t InstallPrintHook(PrintHookProc proc, int16_t resourceFile);
// The name the next document's PDF takes; set by whoever starts a printout.
void SetPrintDocumentName(const uint8_t* name);
// The folder the PDFs of a database go to when QZ_PRINT_DIR names none:
// "Printed" beside the structure.
std::string DefaultPrintFolder();

// --- Printing a selection with a form ---
// Prints the table's selection (or, currentRecordOnly, its current record)
// with its output form: headers, details, break areas and headers, footers
// and page breaks. A negative table keeps the current print settings; with
// noDialogs the page set-up and print dialogs are not shown. The process's
// OK becomes 1, or 0 when cancelled.
void PrintSelectionWithBreaks(int16_t table, uint8_t noDialogs, uint8_t currentRecordOnly);
// The print loop's state the statistics commands read: the records printed
// so far, the printed table, the break level being printed; and the level
// whose change starts a new page (the subtotal command's second argument).
int32_t PrintLoopRecordsPrinted();
int16_t PrintLoopTable();
int16_t PrintLoopBreakLevel();
void SetPrintPageBreakLevel(int16_t level);

// Tests: every state back to its start (the job's handles let go).
void ResetPrintJobForTests();
