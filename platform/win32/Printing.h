// The default printer as the page-setup dialog and information contexts
// name it (PageSetupDlgA with PSD_RETURNDEFAULT, CreateICA, DeleteDC), its
// device mode (OpenPrinterA, DocumentPropertiesA) and its documents
// (StartDocA, StartPage, EndPage, EndDoc).
//
// The one printer is the print manager's page printer (it prints to page
// images and PDF files): device "Page Printer", driver "winspool", port
// "PDF:", US Letter portrait at 300 dots per inch unless a device mode says
// otherwise. Its information context offers the screen's font families
// (Fonts.h). A printed document's pages are page images at the device's
// resolution; when the document names an output file, each page is written
// to its PDF (PdfDocument.h) as it ends, one image a page.
#pragma once

#include "platform/screen/Surface.h"
#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

constexpr const char* kDefaultPrinterName = "Page Printer";
constexpr const char* kDefaultPrinterDriver = "winspool";
constexpr const char* kDefaultPrinterPort = "PDF:";

// Offsets (in characters from the block's start) of the driver, device and
// port names that follow the header in the same block.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault; // 1: the default printer
};

struct DEVMODEA {
    BYTE dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation; // 1 portrait, 2 landscape
    SHORT dmPaperSize;   // 1 US Letter
    SHORT dmPaperLength; // tenths of a millimetre
    SHORT dmPaperWidth;
    SHORT dmScale; // percent
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality; // dots per inch
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    BYTE dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
// The stored layout: no pointers, the same on every platform.
static_assert(sizeof(DEVMODEA) == 156, "a device mode is 156 bytes");

constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_TTOPTION = 0x00004000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;
constexpr DWORD DM_ICMMETHOD = 0x00800000;
constexpr DWORD DM_ICMINTENT = 0x01000000;
constexpr DWORD DM_MEDIATYPE = 0x02000000;
constexpr DWORD DM_DITHERTYPE = 0x04000000;
constexpr SHORT DMORIENT_PORTRAIT = 1;
constexpr SHORT DMORIENT_LANDSCAPE = 2;

struct PAGESETUPDLGA {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;  // out: a DEVMODEA block (GlobalAlloc; the caller frees it)
    HGLOBAL hDevNames; // out: a DEVNAMES block with the names (the caller frees it)
    DWORD Flags;
    POINT ptPaperSize; // out
    RECT rtMinMargin;
    RECT rtMargin;
    HINSTANCE hInstance;
    LPARAM lCustData;
    void* lpfnPageSetupHook;
    void* lpfnPagePaintHook;
    LPCSTR lpPageSetupTemplateName;
    HGLOBAL hPageSetupTemplate;
};

constexpr DWORD PSD_MINMARGINS = 0x00000001;
constexpr DWORD PSD_MARGINS = 0x00000002;
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x00000004;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;
constexpr DWORD PSD_RETURNDEFAULT = 0x00000400;

// With PSD_RETURNDEFAULT: fills the record with the default printer (new
// blocks in hDevMode and hDevNames, the paper size in thousandths of an inch
// or, with PSD_INHUNDREDTHSOFMILLIMETERS, hundredths of a millimetre) and
// answers TRUE without showing anything. Blocks passed in are refused (FALSE).
// Without the flag the dialog asks the dialog responder (DialogResponder.h)
// with the caller's device mode (or the printer's) and margins (PSD_MARGINS;
// an inch otherwise); FALSE when it cancels or none is set. Accepted, the
// choices as the printer can use them go into the caller's device mode
// block (or a new one), names are made when none were passed, and the
// paper size and margins are filled in.
BOOL PageSetupDlgA(PAGESETUPDLGA* setup);

// The print dialog's record (the 64-bit layout; no stored form).
struct PRINTDLGA {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC; // out, with PD_RETURNDC: a page context for the chosen device mode
    DWORD Flags;
    WORD nFromPage;
    WORD nToPage;
    WORD nMinPage;
    WORD nMaxPage;
    WORD nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    void* lpfnPrintHook;
    void* lpfnSetupHook;
    LPCSTR lpPrintTemplateName;
    LPCSTR lpSetupTemplateName;
    HGLOBAL hPrintTemplate;
    HGLOBAL hSetupTemplate;
};
constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
// With PD_ENABLEPRINTHOOK, lpfnPrintHook (an LPPRINTHOOKPROC) gets the
// dialog's messages: WM_INITDIALOG (lParam the record) on a dialog window
// of kPrintDialogWidth by kPrintDialogHeight owned by hwndOwner, then a
// WM_COMMAND for each control the responder clicks (PrintDialogChoices
// clickedControls, by identifier), then WM_DESTROY; the dialog window and
// what the hook made in it go after.
constexpr DWORD PD_ENABLEPRINTHOOK = 0x00001000;
using LPPRINTHOOKPROC = intptr_t (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
constexpr int kPrintDialogWidth = 424;
constexpr int kPrintDialogHeight = 280;
// Asks the dialog responder as PageSetupDlgA does, with the copies and the
// page range (PD_PAGENUMS: nFromPage to nToPage; kept within nMinPage and
// nMaxPage). Accepted: the device mode and names as PageSetupDlgA leaves
// them, the copies in the device mode with PD_USEDEVMODECOPIESANDCOLLATE
// (else in nCopies, the mode's count 1), the range and PD_PAGENUMS when a
// range was chosen, and with PD_RETURNDC a page context in hDC (the
// caller's to delete). PD_RETURNDEFAULT fills the printer's own without
// asking (blocks passed in are refused). FALSE when cancelled.
BOOL PrintDlgA(PRINTDLGA* print);
// The size of a paper code (1 to 68) in tenths of a millimetre, portrait;
// false (0 x 0) for a code without a fixed size or out of range.
bool GetPaperSizeTenths(int code, int* width, int* height);

// --- The printer and its device mode ---
struct PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    DEVMODEA* pDevMode;
    DWORD DesiredAccess;
};
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
// Opens the printer of that name (only the page printer); FALSE otherwise.
BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, PRINTER_DEFAULTSA* defaults);
BOOL ClosePrinter(HANDLE printer);
constexpr DWORD DM_OUT_BUFFER = 0x00000002;
constexpr DWORD DM_IN_PROMPT = 0x00000004;
constexpr DWORD DM_IN_BUFFER = 0x00000008;
constexpr LONG kDocumentPropertiesOk = 1; // IDOK
// With no mode: the size of the printer's device mode. With DM_OUT_BUFFER:
// writes the printer's device mode to `out`, with DM_IN_BUFFER first taking
// every field of `in` that both `in` and the printer list in dmFields and
// whose value the printer can use; answers IDOK. A negative answer for a
// printer handle that is not open.
LONG DocumentPropertiesA(HWND owner, HANDLE printer, LPCSTR device, DEVMODEA* out, const DEVMODEA* in,
                         DWORD mode);

// --- Documents ---
struct DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput; // a PDF file written at EndDoc; null for none
    LPCSTR lpszDatatype;
    DWORD fwType;
};
// Each answers a positive value, or 0 (SP_ERROR) for a context that is not
// a printer page or a call out of order (a page outside a document, a page
// started twice), and StartDocA for an output file it cannot create;
// EndPage and EndDoc answer 0 too when the PDF could not be written.
int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
// The page images of the document ended last (or in progress), in order,
// kept only while KeepPrintedPages is on (tests ask for them; a printout
// does not hold its pages in memory).
const std::vector<Surface>& GetPrintedPages();
void KeepPrintedPages(bool keep);
// A PDF of page images, one image filling each page at the resolution
// given (what a document with an output file gets page by page); false
// when the file cannot be written.
bool WritePdf(const std::string& path, const std::vector<Surface>& pages, int dpiX, int dpiY);
// Tests: forgets the printed pages (and stops keeping them) and closes
// every printer handle.
void ResetPrinting();

// An information context for the default printer (device named as above, or
// null for it) or for the screen ("DISPLAY"); null for any other device.
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode);
// Releases an information context made here (FALSE for any other value).
BOOL DeleteDC(HDC dc);
// Whether a device context is an information context of the printer.
bool IsPrinterInformationContext(HDC dc);

} // namespace win32
