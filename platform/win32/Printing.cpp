/*
 * Implements one built-in printer: its device mode, its two dialogs, and documents whose page
 * surfaces become PDF image pages. Settings from callers and from dialog answers pass through one
 * check that falls back to the printer's defaults, so the blocks handed back hold usable values. A
 * document is tied to its device context and must go through StartDocA, then StartPage and EndPage
 * for each page, then EndDoc. Open printers, running documents and kept page images share one
 * process-wide state, which ResetPrinting empties.
 */
#include "platform/win32/Printing.h"

#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/PdfDocument.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace win32 {

namespace {

// Paper codes 1 to 68 in tenths of a millimetre as their sizes are
// documented (inch sizes cut to whole tenths); 0 x 0 where a code has no
// fixed size.
constexpr int16_t kPaperTenths[68][2] = {
    {2159, 2794}, {2159, 2794}, {2794, 4318}, {4318, 2794}, {2159, 3556}, // 1-5
    {1397, 2159}, {1841, 2667}, {2970, 4200}, {2100, 2970}, {2100, 2970}, // 6-10
    {1480, 2100}, {2500, 3540}, {1820, 2570}, {2159, 3302}, {2150, 2750}, // 11-15
    {2540, 3556}, {2794, 4318}, {2159, 2794}, {984, 2254},  {1047, 2413}, // 16-20
    {1143, 2635}, {1206, 2794}, {1270, 2921}, {0, 0},       {0, 0},       // 21-25
    {0, 0},       {1100, 2200}, {1620, 2290}, {3240, 4580}, {2290, 3240}, // 26-30
    {1140, 1620}, {1140, 2290}, {2500, 3530}, {1760, 2500}, {1760, 1250}, // 31-35
    {1100, 2300}, {984, 1905},  {920, 1651},  {3778, 2794}, {2159, 3048}, // 36-40
    {2159, 3302}, {2500, 3530}, {1000, 1480}, {2286, 2794}, {2540, 2794}, // 41-45
    {3810, 2794}, {2200, 2200}, {0, 0},       {0, 0},       {2355, 3048}, // 46-50
    {2355, 3810}, {2969, 4572}, {2354, 3223}, {2101, 2794}, {2100, 2970}, // 51-55
    {2355, 3048}, {2270, 3560}, {3050, 4870}, {2159, 3223}, {2100, 3300}, // 56-60
    {1480, 2100}, {1820, 2570}, {3220, 4450}, {1740, 2350}, {2010, 2760}, // 61-65
    {4200, 5940}, {2970, 4200}, {3220, 4450},                             // 66-68
};

// The page printer's own device mode.
DEVMODEA DefaultMode() {
    // The zeroed structure leaves a terminator after the 31 name characters that strncpy may fill.
    // The dmFields set here also serves CheckedMode as the list of fields the printer accepts, so
    // a new setting needs its bit here.
    DEVMODEA mode{};
    std::strncpy(reinterpret_cast<char*>(mode.dmDeviceName), kDefaultPrinterName, 31);
    mode.dmSpecVersion = 0x0400;
    mode.dmSize = WORD(sizeof(DEVMODEA));
    mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                    DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLLATE;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    mode.dmPaperSize = 1;
    mode.dmPaperLength = 2794;
    mode.dmPaperWidth = 2159;
    mode.dmScale = 100;
    mode.dmCopies = 1;
    mode.dmPrintQuality = 300;
    mode.dmYResolution = 300;
    return mode;
}

// The printer's device mode with every field of `in` that both list and
// whose value the printer can use.
DEVMODEA CheckedMode(const DEVMODEA* in) {
    // Starts from the defaults and copies in what passes, so a refused value becomes the printer's
    // default and the others still count. The result keeps the default's full dmFields, whatever
    // the caller listed.
    DEVMODEA result = DefaultMode();
    if (!in) return result;
    DWORD both = in->dmFields & result.dmFields;
    int w, h;
    if ((both & DM_ORIENTATION) && (in->dmOrientation == DMORIENT_PORTRAIT || in->dmOrientation == DMORIENT_LANDSCAPE))
        result.dmOrientation = in->dmOrientation;
    // A known code brings its own size and overrides any lengths the caller sent: code 9 gives
    // 2100 by 2970. Code 0 means a custom size and needs both lengths, listed and positive.
    // Anything else, such as code 24 with its 0 x 0 entry, leaves code 1 at 2159 by 2794.
    if ((both & DM_PAPERSIZE) && GetPaperSizeTenths(in->dmPaperSize, &w, &h))
        result.dmPaperSize = in->dmPaperSize, result.dmPaperWidth = SHORT(w), result.dmPaperLength = SHORT(h);
    else if ((both & DM_PAPERSIZE) && in->dmPaperSize == 0 && (both & DM_PAPERWIDTH) && (both & DM_PAPERLENGTH) &&
             in->dmPaperWidth > 0 && in->dmPaperLength > 0)
        result.dmPaperSize = 0, result.dmPaperWidth = in->dmPaperWidth, result.dmPaperLength = in->dmPaperLength;
    if ((both & DM_SCALE) && in->dmScale >= 10 && in->dmScale <= 400) result.dmScale = in->dmScale;
    if ((both & DM_COPIES) && in->dmCopies >= 1) result.dmCopies = in->dmCopies;
    if ((both & DM_PRINTQUALITY) && in->dmPrintQuality >= 72 && in->dmPrintQuality <= 600)
        result.dmPrintQuality = in->dmPrintQuality;
    if ((both & DM_YRESOLUTION) && in->dmYResolution >= 72 && in->dmYResolution <= 600)
        result.dmYResolution = in->dmYResolution;
    if ((both & DM_COLLATE) && (in->dmCollate == 0 || in->dmCollate == 1)) result.dmCollate = in->dmCollate;
    return result;
}

// A new block of the page printer's names (GlobalAlloc); null when memory
// runs out.
HGLOBAL NewDefaultNames() {
    // The lengths include the terminators, so the copies below end each string. The offsets count
    // bytes from the start of the block, with the strings packed behind the header in the order
    // driver, device, port.
    size_t driver = std::strlen(kDefaultPrinterDriver) + 1;
    size_t device = std::strlen(kDefaultPrinterName) + 1;
    size_t port = std::strlen(kDefaultPrinterPort) + 1;
    auto* names = static_cast<char*>(GlobalAlloc(GPTR, sizeof(DEVNAMES) + driver + device + port));
    if (!names) return nullptr;
    DEVNAMES header = {WORD(sizeof(DEVNAMES)), WORD(sizeof(DEVNAMES) + driver),
                       WORD(sizeof(DEVNAMES) + driver + device), 1};
    std::memcpy(names, &header, sizeof header);
    std::memcpy(names + header.wDriverOffset, kDefaultPrinterDriver, driver);
    std::memcpy(names + header.wDeviceOffset, kDefaultPrinterName, device);
    std::memcpy(names + header.wOutputOffset, kDefaultPrinterPort, port);
    return names;
}

// The device mode a dialog starts from: the caller's block when it holds a
// whole device mode, else the printer's own.
DEVMODEA StartingMode(HGLOBAL block) {
    // The size is tested before anything is read, and the work is done on a copy, so the caller's
    // block stays as it was until StoreMode.
    if (block && GlobalSize(block) >= sizeof(DEVMODEA)) {
        DEVMODEA mode;
        std::memcpy(&mode, block, sizeof mode);
        return CheckedMode(&mode);
    }
    return DefaultMode();
}

void ChoicesFromMode(const DEVMODEA& mode, PrintDialogChoices* choices) {
    choices->orientation = mode.dmOrientation;
    choices->paperCode = mode.dmPaperSize;
    choices->scale = mode.dmScale;
    choices->copies = mode.dmCopies;
}

// The responder's choices, checked by the printer as a device mode it is
// handed would be.
DEVMODEA ModeFromChoices(DEVMODEA mode, const PrintDialogChoices& choices) {
    // CheckedMode ignores fields that are not listed, hence the added bits. A refused choice falls
    // back to the printer's default and not to the value the dialog began with: starting at scale
    // 80, an answer of 500 gives 100. The width and length already in the mode travel along, so a
    // custom paper with code 0 survives.
    mode.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES;
    mode.dmOrientation = choices.orientation;
    mode.dmPaperSize = choices.paperCode;
    mode.dmScale = choices.scale;
    mode.dmCopies = choices.copies;
    return CheckedMode(&mode);
}

// Puts the device mode in the caller's block when it holds one, else in a
// new block; false when memory runs out.
bool StoreMode(HGLOBAL* block, const DEVMODEA& mode) {
    // The new block is allocated before the old one is freed, so when memory runs out the caller
    // still owns its original block. After success the handle may differ from the one passed in.
    if (!*block || GlobalSize(*block) < sizeof(DEVMODEA)) {
        HGLOBAL made = GlobalAlloc(GPTR, sizeof(DEVMODEA));
        if (!made) return false;
        GlobalFree(*block);
        *block = made;
    }
    std::memcpy(*block, &mode, sizeof mode);
    return true;
}

// The paper of the mode in its orientation, in hundredths of a millimetre
// or thousandths of an inch.
POINT PaperOf(const DEVMODEA& mode, bool hundredthsOfMillimetres) {
    // The mode stores the paper upright, so landscape only swaps the sides here. An inch is 254
    // tenths of a millimetre: 2159 becomes 21590 hundredths of a millimetre, or 2159 * 1000 / 254
    // = 8500 thousandths of an inch.
    LONG w = mode.dmPaperWidth, h = mode.dmPaperLength;
    if (mode.dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, h);
    if (hundredthsOfMillimetres) return POINT{w * 10, h * 10};
    return POINT{LONG(std::lround(w * 1000 / 254.0)), LONG(std::lround(h * 1000 / 254.0))};
}

struct PrintingState {
    std::set<uintptr_t> openPrinters;
    // Counts up and is left alone by ResetPrinting, so a handle from before a reset does not match
    // a printer opened later.
    uintptr_t nextPrinter = 0x50520000;
    // A document's PDF is written page by page as its pages end.
    struct Document {
        bool inPage = false;
        // Null when the document names no output file. Shared because Document is copied into the
        // map while PdfDocument cannot be copied, and because EndDoc needs it after the map entry
        // is gone.
        std::shared_ptr<PdfDocument> pdf;
    };
    std::map<HDC, Document> documents;
    // The page images of the last document, kept only while a test asks.
    bool keepPages = false;
    std::vector<Surface> pages;
};

PrintingState& P() {
    static PrintingState state;
    return state;
}

bool IsOpenPrinter(HANDLE printer) { return P().openPrinters.count(reinterpret_cast<uintptr_t>(printer)) != 0; }

// A printer page context's surface; null for any other context.
Surface* PageSurface(HDC dc) {
    // Information contexts are turned away as well, so StartDocA, StartPage and EndPage work only
    // on a context that has a page to draw on.
    if (GetDeviceCaps(dc, TECHNOLOGY) != DT_RASPRINTER || IsPrinterInformationContext(dc)) return nullptr;
    return GetDCSurface(dc);
}

} // namespace

// The call stands left of the && each time, so one failed page does not keep later pages from
// being tried, and the file is closed whatever happened before.
bool WritePdf(const std::string& path, const std::vector<Surface>& pages, int dpiX, int dpiY) {
    PdfDocument pdf;
    if (!pdf.Open(path)) return false;
    bool ok = true;
    for (const Surface& page : pages) ok = pdf.AddImagePage(page, dpiX, dpiY) && ok;
    return pdf.Close() && ok;
}

bool GetPaperSizeTenths(int code, int* width, int* height) {
    *width = *height = 0;
    // The outputs are already zero here, so an unknown code leaves 0 x 0. A code without a fixed
    // size ends the same way, through its zero entry in the table.
    if (code < 1 || code > 68) return false;
    *width = kPaperTenths[code - 1][0];
    *height = kPaperTenths[code - 1][1];
    return *width != 0;
}

BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, PRINTER_DEFAULTSA*) {
    if (!printer) return 0;
    *printer = nullptr;
    // The name is matched without regard to case. On failure the caller's handle has already been
    // set to null.
    if (!name || strcasecmp(name, kDefaultPrinterName) != 0) return 0;
    uintptr_t number = P().nextPrinter++;
    P().openPrinters.insert(number);
    *printer = reinterpret_cast<HANDLE>(number);
    return 1;
}

BOOL ClosePrinter(HANDLE printer) {
    return P().openPrinters.erase(reinterpret_cast<uintptr_t>(printer)) != 0;
}

// A mode of 0 asks for the size of the buffer to allocate. Without DM_OUT_BUFFER, or without a
// buffer, the call succeeds and writes nothing. The result is completed before it is copied out,
// so `in` and `out` may be the same block.
LONG DocumentPropertiesA(HWND, HANDLE printer, LPCSTR, DEVMODEA* out, const DEVMODEA* in, DWORD mode) {
    if (!IsOpenPrinter(printer)) return -1;
    if (mode == 0) return LONG(sizeof(DEVMODEA));
    if (!(mode & DM_OUT_BUFFER) || !out) return kDocumentPropertiesOk;
    DEVMODEA result = CheckedMode((mode & DM_IN_BUFFER) ? in : nullptr);
    std::memcpy(out, &result, sizeof result);
    return kDocumentPropertiesOk;
}

// A context holds one document at a time. The file is opened before the document is registered, so
// a path that cannot be opened leaves the context free for another try. Without an output path the
// pages are still accepted, just not written to a file.
int StartDocA(HDC dc, const DOCINFOA* info) {
    if (!PageSurface(dc) || P().documents.count(dc)) return 0;
    PrintingState::Document document;
    if (info && info->lpszOutput) {
        document.pdf = std::make_shared<PdfDocument>();
        if (!document.pdf->Open(info->lpszOutput)) return 0;
    }
    P().documents[dc] = document;
    // The kept images belong to the latest document started on any context, so they go as soon as
    // a new one begins.
    P().pages.clear();
    return 1;
}

int StartPage(HDC dc) {
    auto found = P().documents.find(dc);
    Surface* surface = PageSurface(dc);
    if (found == P().documents.end() || found->second.inPage || !surface) return 0;
    // The same surface serves page after page; without the white fill the previous page would show
    // through.
    std::fill(surface->pixels.begin(), surface->pixels.end(), 0xFFFFFFu);
    found->second.inPage = true;
    return 1;
}

int EndPage(HDC dc) {
    auto found = P().documents.find(dc);
    Surface* surface = PageSurface(dc);
    if (found == P().documents.end() || !found->second.inPage || !surface) return 0;
    // A copy is taken because the next StartPage paints over the surface.
    if (P().keepPages) P().pages.push_back(*surface);
    // Cleared before the PDF write, so the page counts as ended even when writing fails, and
    // EndDoc does not add it a second time.
    found->second.inPage = false;
    if (found->second.pdf &&
        !found->second.pdf->AddImagePage(*surface, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)))
        return 0;
    return 1;
}

int EndDoc(HDC dc) {
    auto found = P().documents.find(dc);
    if (found == P().documents.end()) return 0;
    bool ok = true;
    // A page still open is finished first, while the map entry that EndPage looks up exists. The
    // entry is then removed before the file is closed, so the context can start a new document
    // even after a failure.
    if (found->second.inPage) ok = EndPage(dc) > 0;
    std::shared_ptr<PdfDocument> pdf = P().documents[dc].pdf;
    P().documents.erase(dc);
    if (pdf) ok = pdf->Close() && ok;
    return ok ? 1 : 0;
}

const std::vector<Surface>& GetPrintedPages() { return P().pages; }

void KeepPrintedPages(bool keep) {
    P().keepPages = keep;
    if (!keep) P().pages.clear();
}

void ResetPrinting() {
    P().openPrinters.clear();
    P().documents.clear();
    P().pages.clear();
    P().keepPages = false;
}


BOOL PageSetupDlgA(PAGESETUPDLGA* setup) {
    if (!setup || setup->lStructSize != sizeof(PAGESETUPDLGA)) return 0;
    bool metric = (setup->Flags & PSD_INHUNDREDTHSOFMILLIMETERS) != 0;
    // Only the defaults are wanted: no dialog is answered, and both handles must come in null
    // because new blocks are put there. If either allocation fails, the other block is released
    // and `setup` is left unchanged.
    if (setup->Flags & PSD_RETURNDEFAULT) {
        if (setup->hDevMode || setup->hDevNames) return 0;
        HGLOBAL names = NewDefaultNames();
        auto* mode = static_cast<DEVMODEA*>(GlobalAlloc(GPTR, sizeof(DEVMODEA)));
        if (!names || !mode) {
            GlobalFree(names);
            GlobalFree(mode);
            return 0;
        }
        *mode = DefaultMode();
        setup->hDevNames = names;
        setup->hDevMode = mode;
        setup->ptPaperSize = PaperOf(*mode, metric);
        return 1;
    }
    DialogResponder* responder = GetDialogResponder();
    if (!responder) return 0;
    DEVMODEA mode = StartingMode(setup->hDevMode);
    PrintDialogChoices choices;
    choices.pageSetup = true;
    ChoicesFromMode(mode, &choices);
    // Without margins of the caller's the dialog offers an inch all round.
    LONG inch = metric ? 2540 : 1000;
    choices.margins = (setup->Flags & PSD_MARGINS) ? setup->rtMargin : RECT{inch, inch, inch, inch};
    // A cancelled dialog returns before anything in `setup` is written.
    if (!responder->AnswerPrintDialog(&choices)) return 0;
    mode = ModeFromChoices(mode, choices);
    if (!StoreMode(&setup->hDevMode, mode)) return 0;
    if (!setup->hDevNames && !(setup->hDevNames = NewDefaultNames())) return 0;
    setup->ptPaperSize = PaperOf(mode, metric);
    RECT& m = choices.margins;
    // Negative margins become 0.
    setup->rtMargin = RECT{std::max<LONG>(m.left, 0), std::max<LONG>(m.top, 0), std::max<LONG>(m.right, 0),
                           std::max<LONG>(m.bottom, 0)};
    return 1;
}

BOOL PrintDlgA(PRINTDLGA* print) {
    if (!print || print->lStructSize != sizeof(PRINTDLGA)) return 0;
    // Cleared first, so a call that fails further down leaves no stale context for the caller to
    // use.
    print->hDC = nullptr;
    DEVMODEA mode = StartingMode(print->hDevMode);
    if (!(print->Flags & PD_RETURNDEFAULT)) {
        DialogResponder* responder = GetDialogResponder();
        if (!responder) return 0;
        PrintDialogChoices choices;
        ChoicesFromMode(mode, &choices);
        // Without the flag the copy count comes from nCopies, with 0 read as 1; with it, the count
        // in the device mode stands.
        if (!(print->Flags & PD_USEDEVMODECOPIESANDCOLLATE)) choices.copies = SHORT(std::max<WORD>(print->nCopies, 1));
        choices.pageRange = (print->Flags & PD_PAGENUMS) != 0;
        choices.minPage = print->nMinPage;
        choices.maxPage = print->nMaxPage;
        choices.fromPage = print->nFromPage;
        choices.toPage = print->nToPage;
        // The hook sees the dialog made, the clicks and the end.
        auto hook = (print->Flags & PD_ENABLEPRINTHOOK) ? reinterpret_cast<LPPRINTHOOKPROC>(print->lpfnPrintHook)
                                                        : nullptr;
        HWND dialog = hook ? CreateWindowExA(0, "#32770", "Print", 0, 0, 0, kPrintDialogWidth, kPrintDialogHeight,
                                             print->hwndOwner, nullptr)
                           : nullptr;
        // The choices were filled in before this message, so copies or page numbers the hook
        // writes into `print` here do not reach the responder.
        if (dialog) hook(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(print));
        bool answered = responder->AnswerPrintDialog(&choices);
        if (dialog) {
            // The responder answers in one step, so its clicks are replayed to the hook
            // afterwards, in order. This happens for a cancelled dialog too, and the hook gets its
            // WM_DESTROY while the window still exists.
            for (int32_t id : choices.clickedControls) hook(dialog, WM_COMMAND, WPARAM(uint16_t(id)), 0);
            hook(dialog, WM_DESTROY, 0, 0);
            DestroyChildWindows(dialog);
            DestroyWindow(dialog);
        }
        if (!answered) return 0;
        mode = ModeFromChoices(mode, choices);
        if (!(print->Flags & PD_USEDEVMODECOPIESANDCOLLATE)) {
            // The caller prints the copies itself.
            print->nCopies = WORD(mode.dmCopies);
            // Leaves the count in one place: for 3 copies the caller gets nCopies 3 and a device
            // mode of 1, so they are not multiplied twice.
            mode.dmCopies = 1;
        }
        print->Flags &= ~(PD_PAGENUMS | PD_SELECTION);
        if (choices.pageRange) {
            // A range is kept within the dialog's lowest and highest pages.
            int32_t low = print->nMinPage, high = std::max<int32_t>(print->nMaxPage, low);
            // The end is clamped against the start, so the range cannot run backwards: with pages
            // 1 to 10, an answer of 8 to 3 becomes 8 to 8. A highest page below the lowest is
            // raised to it, which clamp needs to be well defined.
            int32_t from = std::clamp(choices.fromPage, low, high);
            print->nFromPage = WORD(from);
            print->nToPage = WORD(std::clamp(choices.toPage, from, high));
            print->Flags |= PD_PAGENUMS;
        }
    } else if (print->hDevMode || print->hDevNames) {
        // As in PageSetupDlgA, a request for defaults must come without blocks of the caller's.
        return 0;
    }
    if (!StoreMode(&print->hDevMode, mode)) return 0;
    if (!print->hDevNames && !(print->hDevNames = NewDefaultNames())) return 0;
    if (print->Flags & PD_RETURNDC) {
        // Created from the final mode, so the context has the chosen paper, orientation and
        // resolution.
        print->hDC = CreateDCA(kDefaultPrinterDriver, kDefaultPrinterName, nullptr, &mode);
        if (!print->hDC) return 0;
    }
    return 1;
}

// CreateICA, DeleteDC and IsPrinterInformationContext live with the other
// contexts in Gdi.cpp.

} // namespace win32
