// The default printer as the page-setup dialog and information contexts
// name it (PageSetupDlgA with PSD_RETURNDEFAULT, CreateICA, DeleteDC).
//
// The one printer is the print manager's page printer (it prints to page
// images and PDF files): device "Page Printer", driver "winspool", port
// "PDF:", US Letter portrait at 300 dots per inch. Its information context
// offers the screen's font families (Fonts.h).
#pragma once

#include "platform/win32/Types.h"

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
};

constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_YRESOLUTION = 0x00002000;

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

constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x00000004;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;
constexpr DWORD PSD_RETURNDEFAULT = 0x00000400;

// With PSD_RETURNDEFAULT: fills the record with the default printer (new
// blocks in hDevMode and hDevNames, the paper size in thousandths of an inch
// or, with PSD_INHUNDREDTHSOFMILLIMETERS, hundredths of a millimetre) and
// answers TRUE without showing anything. Blocks passed in are refused (FALSE).
// Without the flag the dialog would be shown; headless, it answers FALSE as
// a cancelled dialog does.
BOOL PageSetupDlgA(PAGESETUPDLGA* setup);
// An information context for the default printer (device named as above, or
// null for it) or for the screen ("DISPLAY"); null for any other device.
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode);
// Releases an information context made here (FALSE for any other value).
BOOL DeleteDC(HDC dc);
// Whether a device context is an information context of the printer.
bool IsPrinterInformationContext(HDC dc);

} // namespace win32
