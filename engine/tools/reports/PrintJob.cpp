// The print job: who owns it, its documents and pages, the two print
// dialogs, the wait for a job or a dialog another process holds, the port
// records, the print methods that draw a page through a picture, and the
// emergency end. The progress display and the preview are PrintProgress.cpp.
#include "engine/services/Printing.h"
#include "engine/tools/reports/PrintingInternal.h"

#include "engine/services/EngineQuit.h"
#include "engine/services/EngineSettings.h"
#include "engine/app/EngineStartup.h"
#include "engine/services/Progress.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/core/Variables.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

// There is one job state for the whole engine, shared by its processes, so a process touches it
// only while PrintJobOwner names it. The printer port, the open document, the page picture and the
// progress dialog are kept here so that EndPrintJob can find and release them whatever stage the
// job had reached.
PrintJobState gPrintJob;

namespace {

// CreatePortRecord allocates blocks of this size and uses them as ports, so the assertion must
// hold or the port's fields would run past the block.
constexpr int32_t kPortRecordSize = 108;
static_assert(sizeof(GrafPort) <= kPortRecordSize, "a port record holds a port");
constexpr int16_t kWaitStrings = 173;
constexpr int32_t kWaitStep = 300;
constexpr int16_t kWaitWindowKind = 722;
// 'STR#' 33 item 7: the start of a printing process's window title.
constexpr int16_t kWindowTitleList = 33, kPrintingTitleItem = 7;
// The page setup dialog runs with this option at 0 and puts its former value back afterwards; the
// next option is set to 0 once that dialog has closed.
constexpr intptr_t kDialogOption = 61;
constexpr intptr_t kAfterDialogOption = 1002;

Handle gPrintRecord = 0;

// The sign of an owner tells a stage, not another process: process 5 is stored as -5 once it has
// opened the print manager and as 5 once its progress display has started. Compare owners with a
// process number through this.
int16_t Magnitude(int16_t owner) { return owner < 0 ? int16_t(-owner) : owner; }

} // namespace

// --- The record, the port slot and the process's printing ---

Handle& GlobalPrintRecord() { return gPrintRecord; }

// A missing or stale record is passed over, so opening works without a print record.
void PrintSetupAtOpen() {
    if (gPrintRecord && TbxIsValidHandle(gPrintRecord)) TbxPrValidate(gPrintRecord);
}

// Callers get the address itself: what they write there is what PrinterPort returns and what
// EndPrintJob closes.
GrafPtr* PrinterPortSlot() { return &gPrintJob.printerPort; }
GrafPtr PrinterPort() { return gPrintJob.printerPort; }
void SetPrinterPort(GrafPtr port) { gPrintJob.printerPort = port; }

// The raw current port is compared here; IsPrintingToPrinterPort also maps the port first and
// requires the process to be printing.
bool IsCurrentPortPrinterPort() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port && port == gPrintJob.printerPort;
}

bool IsPrintingToPrinterPort() {
    // The process number is tested first, so the record is looked up only when there is a current
    // process.
    ProcessRecord* p = GetCurrentProcessNumber() ? CurrentProcessRecord() : nullptr;
    if (!p || !(p->printing || p->printingToPort) || !gPrintJob.printerPort) return false;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // The mapping lets an offscreen port count as the window port it stands for.
    return port && MapOffscreenToWindowPort(port) == gPrintJob.printerPort;
}

// The language's current window goes before the main window. The answer is null without a process
// or without either window, so callers must test it.
GrafPtr ProcessWindowPort() {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return nullptr;
    if (p->currentLanguageWindow) return static_cast<GrafPtr>(p->currentLanguageWindow);
    return static_cast<GrafPtr>(p->mainWindow);
}

// The old title is kept for the destructor, so the object has to live as long as the printout.
// Both names are length-prefixed strings.
PrintingWindowTitle::PrintingWindowTitle(const uint8_t* tableName) : window_(ProcessWindowPort()) {
    if (!window_) return;
    TbxGetWTitle(window_, previous_);
    uint8_t title[256];
    GetIndexedString(title, kWindowTitleList, kPrintingTitleItem);
    // The length byte limits a title to 255 characters: after a start of 12 characters a table
    // name of 250 is cut to 243, which gives exactly 255.
    const int n = std::min<int>(tableName[0], 255 - title[0]);
    std::memcpy(title + 1 + title[0], tableName + 1, size_t(n));
    title[0] = uint8_t(title[0] + n);
    SetWindowTitleIfDifferent(window_, title);
}

// The window is tested again because it may have been closed while the printout ran.
PrintingWindowTitle::~PrintingWindowTitle() {
    // Nothing prints any more: a title saying so would outlive the printout
    // (and a window left titled so looks like a progress window that stays).
    if (window_ && TbxIsWindow(window_)) SetWindowTitleIfDifferent(window_, previous_);
}

bool ProcessPreviews() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->printPreview;
}

// The process's own value is written before the variable is set. Without a current process only
// the second step happens.
void SetProcessOkValue(int16_t ok) {
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = ok;
    SetOKVariable();
}

// --- The print manager's calls ---

GrafPtr OpenPrintDocument(Handle printRecord) {
    uint8_t general[8] = {};
    const int16_t opcode = 7; // the driver's draft-bits mode off
    std::memcpy(general, &opcode, 2);
    TbxPrGeneral(general);
    TbxPrSetOutputFolder(DefaultPrintFolder());
    TbxPrSetDocumentName(gPrintJob.documentName.empty() ? "Document" : gPrintJob.documentName);
    // The port is also remembered apart from the caller's slot. EndPrintJob can then close a
    // document that never reached printerPort, such as a single page printed from the preview.
    gPrintJob.documentPort = TbxPrOpenDoc(printRecord, nullptr, nullptr);
    return gPrintJob.documentPort;
}

void ClosePrintDocument(GrafPtr port) {
    TbxPrCloseDoc(port);
    // Forgetting the port here keeps EndPrintJob from closing the same document twice.
    if (port == gPrintJob.documentPort) gPrintJob.documentPort = nullptr;
}

namespace {
// Print methods 2 and 3: the page recorded as a picture of its frame first.
Handle gMethodPicture = 0;
} // namespace

void OpenPrintPage(GrafPtr port, const Rect* frame) {
    // With methods 2 and 3 the driver's page is not opened yet: drawing is recorded, and
    // ClosePrintPage opens the real page and plays the picture into it. The method must not change
    // between the two calls, because each reads it afresh to choose its path.
    const int32_t method = gPrintingMethod.method;
    if (method != 2 && method != 3) {
        TbxPrOpenPage(port, frame);
        return;
    }
    TbxSetPort(port);
    // Without a frame the whole port is the page. The picture gets this frame, and ClosePrintPage
    // reads it back from there for the driver.
    Rect area = frame ? *frame : port->portRect;
    // A picture left by a page that was never closed is released before its handle is overwritten.
    if (gMethodPicture) TbxDisposeHandle(gMethodPicture);
    gMethodPicture = TbxOpenPicture(&area);
    TbxClipRect(&area);
}

void ClosePrintPage(GrafPtr port) {
    const int32_t method = gPrintingMethod.method;
    // Without a recorded picture there is nothing to play back, and the driver's page is closed
    // directly.
    if ((method != 2 && method != 3) || !gMethodPicture) {
        TbxPrClosePage(port);
        return;
    }
    TbxClosePicture();
    Handle picture = gMethodPicture;
    // The handle leaves the shared variable before any drawing, so this function alone disposes of
    // the picture.
    gMethodPicture = 0;
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    TbxPrOpenPage(port, &frame);
    if (method == 2) DrawPictureSafely(picture, &frame);
    else DrawPictureThroughMetafile(picture);
    TbxPrClosePage(port);
    TbxDisposeHandle(picture);
}

int16_t GetPrintError() { return TbxPrError(); }

// The abort is recorded as the print manager's error, so later checks of TbxPrError see it, both
// in the driver and in the engine.
void AbortPrinting() { TbxPrSetError(kPrintAbort); }

namespace {
// The printer driver's own code runs without the scheduler's patches; they
// are put back when they were in place.
class WithoutTrapPatches {
public:
    // Whether patches were in place is read before they are removed; the destructor relies on that
    // answer and installs none where there were none.
    WithoutTrapPatches() : installed_(gEventRouting.patchesInstalled != 0) { RemoveTrapPatches(); }
    ~WithoutTrapPatches() {
        if (installed_) InstallTrapPatches();
    }

private:
    bool installed_;
};
} // namespace

namespace {
// Drawing goes back to the process's window, or to the screen when it has
// none.
void LeavePrintPort() {
    GrafPtr window = ProcessWindowPort();
    // TbxSetPort must be given a real port, so the window manager's port stands in when the
    // process has no window.
    if (!window) TbxGetWMgrPort(&window);
    TbxSetPort(window);
}
} // namespace

// The current port is read before the document closes, because its port is not valid afterwards.
// If that port was current, drawing is moved away from it before other processes get a turn. The
// inner block ends first, so the trap patches are back by the time YieldProcess runs.
void CloseJobDocument(GrafPtr port) {
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    {
        WithoutTrapPatches unpatched;
        ClosePrintDocument(port);
    }
    if (current == port) LeavePrintPort();
    YieldProcess();
    PurgeClosedWindows();
}

// --- The job ---

int16_t OpenPrintManager() {
    // The manager is claimed with a negative number, which BeginPrintDocument turns positive when
    // the printout starts. After an error the claim stays, and ClosePrintManager or EndPrintJob
    // releases it.
    const int16_t me = CurrentProcessNumber;
    if (PrintJobOwner != 0 && Magnitude(PrintJobOwner) != me) WaitForSharedResource(&PrintJobOwner);
    if (PrintJobOwner == 0) PrintJobOwner = int16_t(-me);
    // Only the first open saves the file; a repeated open would otherwise save the print manager's
    // own resource file as the one to return to.
    if (SavedResFile == 0) SavedResFile = TbxCurResFile();
    TbxPrOpen();
    // TbxPrOpen leaves its resource file current, which is how the file is learned here.
    // BeginPrintDocument selects it again around its driver calls.
    gPrintJob.printManagerResFile = TbxCurResFile();
    const int16_t error = TbxPrError();
    gUtil.LastToolboxError = error;
    if (error != 0 && SavedResFile) TbxUseResFile(SavedResFile);
    return error;
}

void ClosePrintManager() {
    // Either sign counts as ownership, but another process's job is left alone.
    if (PrintJobOwner == 0 || Magnitude(PrintJobOwner) != CurrentProcessNumber) return;
    TbxPrClose();
    if (SavedResFile) TbxUseResFile(SavedResFile);
    SavedResFile = 0;
    gPrintJob.printManagerResFile = 0;
    // Clearing the owner comes last, since it is what processes in WaitForSharedResource are
    // waiting for.
    PrintJobOwner = 0;
}

// Called for each page. The first call takes the job, starts the progress display and opens the
// document; later calls find printingToPort set and only open another page in the same slot. In a
// preview each page gets a fresh port and picture instead.
void BeginPrintDocument(GrafPtr* slot) {
    ProcessRecord* p = CurrentProcessRecord();
    const int16_t me = CurrentProcessNumber;
    const int16_t ownerOnEntry = PrintJobOwner;
    if (PrintJobOwner != 0 && Magnitude(PrintJobOwner) != me) WaitForSharedResource(&PrintJobOwner);
    if (PrintJobOwner == 0 || ownerOnEntry == 0) {
        OpenPrintManager();
        // The wait also ends when the process is aborted or the engine quits. If another process
        // still owns the job then, the slot is left as it was.
        if (PrintJobOwner != 0 && Magnitude(PrintJobOwner) != me) return;
    }
    if (PrintJobOwner != 0 && Magnitude(PrintJobOwner) != me) return;
    // For process 5, an owner on entry of 0, -5 or another process's number starts the display,
    // and the owner becomes 5. Only an entry value of 5, a job already printing, skips this, so
    // the display starts once for a job.
    if (ownerOnEntry != me || PrintJobOwner < 0) {
        StartPrintProgress();
        PrintJobOwner = me;
    }
    Handle record = GlobalPrintRecord();
    const Rect page = TbxPrintRecordPage(record);
    if (!ProcessPreviews()) {
        const int16_t previous = TbxCurResFile();
        if (gPrintJob.printManagerResFile) TbxUseResFile(gPrintJob.printManagerResFile);
        // The flag marks a document that is already open, whose port is still in the slot.
        if (!p || !p->printingToPort) {
            *slot = OpenPrintDocument(record);
            gUtil.LastToolboxError = TbxPrError();
            if (TbxPrError() != 0 || !*slot) {
                // The slot is emptied after an error, and every later step tests it, so no page is
                // opened or counted.
                if (*slot) CloseJobDocument(*slot);
                *slot = nullptr;
            }
        }
        if (*slot) {
            // The page's origin is set before its page opens: the page
            // records what lies at the printable corner from there.
            TbxSetPort(*slot);
            // The origin is the coordinate at the port's corner: with a page left of 0 and word 64
            // at 10, drawing at 10 lands on the left printable edge.
            TbxSetOrigin(int16_t(page.left + ReadCustomWord(64)), int16_t(page.top + ReadCustomWord(66)));
            OpenPrintPage(*slot, nullptr);
        }
        TbxUseResFile(previous);
        if (*slot) {
            DocumentClosed = 0;
            TbxSetPort(*slot);
            TbxClipRect(&(*slot)->portRect);
            // The value -2 announces a new page to HandlePrintProgress, which counts it and sets
            // the position to 0.
            PagePosition = -2;
            UpdatePrintProgressIfShown();
            // With word 70 set the progress call above returns at once, so the page is counted
            // here instead.
            if (ReadCustomWord(70) != 0) ++PageNumber;
        }
    } else {
        if (gPrintJob.hookProc && gPrintJob.hookWindow) TbxSelectWindow(gPrintJob.hookWindow);
        *slot = CreatePortRecord();
        if (*slot) {
            TbxSetPort(*slot);
            if (gPrintJob.currentPagePicture) TbxDisposeHandle(gPrintJob.currentPagePicture);
            // A preview draws nothing to the driver: the page is recorded here, and
            // FinishPrintDocument closes the picture and adds it to the preview's pages.
            gPrintJob.currentPagePicture = TbxOpenPicture(&page);
            TbxClipRect(&page);
            PagePosition = -2;
            UpdatePrintProgressIfShown();
            DocumentClosed = 0;
        }
    }
    if (*slot) {
        PagePosition = 0;
        if (p) p->printingToPort = 1;
    }
}

void ClosePrintPort(GrafPtr* slot) {
    ProcessRecord* p = CurrentProcessRecord();
    // A preview has no driver document, and FinishPrintDocument has already disposed of its port,
    // so only the flag is cleared.
    if (ProcessPreviews() || !*slot) {
        if (p) p->printingToPort = 0;
        return;
    }
    TbxSetPort(*slot);
    CloseJobDocument(*slot);
    *slot = nullptr;
    LeavePrintPort();
    if (p) p->printingToPort = 0;
}

void EndPrintJobIfOwner() {
    // A negative owner has opened the manager without starting a printout, and ClosePrintManager
    // is the call that ends that stage.
    if (PrintJobOwner > 0 && PrintJobOwner == CurrentProcessNumber) EndPrintJob();
}

// Works from any stage, and whichever process calls it. The order matters: the page or its picture
// is closed first, then the document, then the display, and the print manager last.
void EndPrintJob() {
    if (PrintJobOwner == 0) return;
    const bool preview = ProcessPreviews();
    // A reference, so that emptying it clears gPrintJob.printerPort itself.
    GrafPtr& slot = gPrintJob.printerPort;
    if (!DocumentClosed && slot) {
        if (preview) {
            // Recording ends while the port still exists. The unfinished page is then thrown away
            // and not added to the preview.
            TbxClosePicture();
            LeavePrintPort();
            DisposePortRecord(slot);
            slot = nullptr;
            if (gPrintJob.currentPagePicture) TbxDisposeHandle(gPrintJob.currentPagePicture);
            gPrintJob.currentPagePicture = 0;
        } else {
            TbxSetPort(slot);
            ClosePrintPage(slot);
            LeavePrintPort();
        }
    }
    DocumentClosed = 1;
    PagePosition = 0;
    if (!preview && slot) {
        TbxSetPort(slot);
        CloseJobDocument(slot);
    }
    // Closing the slot's document above has already cleared documentPort if both were the same;
    // what is left here is a document opened outside the slot.
    if (gPrintJob.documentPort) CloseJobDocument(gPrintJob.documentPort);
    slot = nullptr;
    CloseProgressDisplay();
    // The driver must not call back into a display that has been closed.
    TbxSetPrintRecordIdleProc(GlobalPrintRecord(), 0);
    // The job is the owner's to close whoever ends it.
    if (PrintJobOwner != 0) {
        while (TbxPrIsOpen()) TbxPrClose();
        if (SavedResFile) TbxUseResFile(SavedResFile);
        SavedResFile = 0;
        gPrintJob.printManagerResFile = 0;
        PrintJobOwner = 0;
    }
    if (ProcessRecord* p = CurrentProcessRecord()) p->printingToPort = 0;
}

// --- Waiting for a job or a dialog ---

void WaitForSharedResource(int16_t* owner) {
    // This only waits and takes nothing. It also returns on an abort or a quit with the owner
    // still set, so callers test the owner again before claiming it.
    if (!owner || *owner == 0) return;
    ProcessRecord* p = CurrentProcessRecord();
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    const Rect screen = TbxScreenBounds();
    const int16_t h = gEngineStartup.lineHeight > 0 ? gEngineStartup.lineHeight : 16;
    // The window sits low on the screen, centred and 300 wide. With a line height of 16 it runs
    // from 46 to 10 above the bottom; on a screen 1024 wide it spans 362 to 662.
    Rect bounds{int16_t(screen.bottom - 2 * (h + 7)), int16_t((screen.left + screen.right - 300) / 2),
                int16_t(screen.bottom - 10), int16_t((screen.left + screen.right + 300) / 2)};
    uint8_t title[256];
    GetIndexedString(title, kWaitStrings, 1);
    SetNextWindowKind(kWaitWindowKind);
    GrafPtr window = NewWindowForProcess(&bounds, title, 1, 1, false, 0);
    // The owner is read again through the pointer on each turn, since another process changes it.
    // The text is redrawn on each turn too, so it follows a change of owner.
    while (*owner != 0 && !(p && p->abort) && !QuittingFlag) {
        if (window) {
            TbxSetPort(window);
            UseSystemButtonColors();
            TbxTextFont(1);
            TbxTextSize(12);
            uint8_t text[768], piece[256];
            int32_t length = 0;
            auto add = [&](const uint8_t* s) {
                std::memcpy(text + length, s + 1, s[0]);
                length += s[0];
            };
            // The message is string 3, this process's name, string 2, then the owner's name.
            GetIndexedString(piece, kWaitStrings, 3);
            add(piece);
            if (p) add(p->name);
            GetIndexedString(piece, kWaitStrings, 2);
            add(piece);
            if (ProcessRecord* other = GetProcessRecord(Magnitude(*owner))) add(other->name);
            Rect box = window->portRect;
            TbxEraseRect(&box);
            TbxInsetRect(&box, 2, 2);
            TbxTextBox(text, length, &box, 0);
        }
        DelayProcess(CurrentProcessNumber, kWaitStep);
        // The holder can release the resource only when it gets to run.
        YieldProcess();
    }
    if (window) TbxDisposeWindow(window);
    TbxSetPort(saved);
}

// --- The dialogs ---

bool RunPageSetupDialog(Handle printRecord) {
    int16_t& owner = gPrintJob.printDialogOwner;
    if (owner != 0) WaitForSharedResource(&owner);
    // A second test is needed because the wait may have ended by an abort or a quit. Page setup
    // and the print dialog share this owner, so just one of them is open at a time.
    if (owner != 0) return false;
    owner = CurrentProcessNumber;
    intptr_t kept = TbxSetOption(1, kDialogOption, 0);
    bool accepted;
    {
        WithoutTrapPatches unpatched;
        accepted = TbxPrStlDialog(printRecord);
    }
    TbxSetOption(1, kDialogOption, kept);
    TbxSetOption(1, kAfterDialogOption, 0);
    owner = 0;
    return accepted;
}

bool RunPrintJobDialog(Handle printRecord, bool offerPreview) {
    SetCursorShape(nullptr, nullptr);
    int16_t& owner = gPrintJob.printDialogOwner;
    if (owner != 0) WaitForSharedResource(&owner);
    if (owner != 0) return false;
    owner = CurrentProcessNumber;
    ProcessRecord* p = CurrentProcessRecord();
    // Without the offer an earlier choice of preview must not survive, or this printout would go
    // to the screen.
    if (!offerPreview && p) p->printPreview = 0;
    gPrintPreviewOption.offered = offerPreview ? 1 : 0;
    // The check box travels through gPrintPreviewOption: it is filled from the process before the
    // dialog and read back after it, whether or not the dialog was accepted.
    gPrintPreviewOption.checked = p && p->printPreview ? 1 : 0;
    bool accepted = TbxPrJobDialog(printRecord);
    if (offerPreview && p) p->printPreview = gPrintPreviewOption.checked;
    gPrintPreviewOption.offered = 0;
    owner = 0;
    PurgeClosedWindows();
    return accepted;
}

// --- Port records ---

GrafPtr CreatePortRecord() {
    // The caller owns the record and gives it back through DisposePortRecord; null means there was
    // no memory for it.
    Ptr block = TbxNewPtrClear(kPortRecordSize);
    if (!block) return nullptr;
    auto* port = reinterpret_cast<GrafPtr>(block);
    TbxOpenCPort(port);
    return port;
}

void DisposePortRecord(GrafPtr port) {
    if (!port) return;
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    // The current port is moved elsewhere first, since the toolbox would otherwise go on drawing
    // into freed memory.
    if (current == port) TbxSetPort(ProcessWindowPort() ? ProcessWindowPort() : TbxScreenPort());
    // Closing releases what the port itself holds, so it comes before its block is freed.
    TbxCloseCPort(port);
    TbxDisposePtr(reinterpret_cast<Ptr>(port));
}

// --- Hook and names ---

int16_t InstallPrintHook(PrintHookProc proc, int16_t resourceFile) {
    // While a display is open the hook cannot change: the plug-in that got the open event must
    // also get the close event.
    if (gPrintJob.progressDepth != 0) return -3;
    gPrintJob.hookProc = proc;
    gPrintJob.hookResFile = proc ? resourceFile : 0;
    return 0;
}

void SetPrintDocumentName(const uint8_t* name) {
    // A null name gives an empty one, for which OpenPrintDocument uses "Document".
    gPrintJob.documentName = name ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : std::string();
}

std::string DefaultPrintFolder() {
    // Without an open structure the folder is empty. With a structure at /data/Main the answer is
    // /data/Printed; the folder is only named here, not created.
    if (!StructureFileLocation || gDatabase.structureName[0] == 0) return std::string();
    std::string structure = TbxFSpPath(StructureFileLocation);
    if (structure.empty()) return std::string();
    return (std::filesystem::path(structure).parent_path() / "Printed").string();
}

void ResetPrintJobForTests() {
    // Dialogs, pages and pictures are released before the state is overwritten, because their
    // handles are kept nowhere else.
    if (gPrintJob.previewPages || gPrintJob.progressDialog) CloseProgressDisplay();
    if (gPrintJob.currentPagePicture) TbxDisposeHandle(gPrintJob.currentPagePicture);
    if (gMethodPicture) TbxDisposeHandle(gMethodPicture);
    gMethodPicture = 0;
    gPrintJob = PrintJobState{};
    TbxResetPrinting();
}

// --- The print loop's state ---

int32_t PrintLoopRecordsPrinted() {
    // The loop's state belongs to the current process, and this and the next two answer 0 when
    // there is none.
    ProcessRecord* p = CurrentProcessRecord();
    return p ? p->recordsPrinted : 0;
}

int16_t PrintLoopTable() {
    ProcessRecord* p = CurrentProcessRecord();
    return p ? p->printedTable : 0;
}

int16_t PrintLoopBreakLevel() {
    ProcessRecord* p = CurrentProcessRecord();
    return p ? p->currentBreakLevel : 0;
}

void SetPrintPageBreakLevel(int16_t level) {
    if (ProcessRecord* p = CurrentProcessRecord()) p->pageBreakLevel = level;
}
