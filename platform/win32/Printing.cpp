#include "platform/win32/Printing.h"

#include <strings.h>

#include <cstring>
#include <vector>

namespace win32 {


BOOL PageSetupDlgA(PAGESETUPDLGA* setup) {
    if (!setup || setup->lStructSize != sizeof(PAGESETUPDLGA)) return 0;
    if (!(setup->Flags & PSD_RETURNDEFAULT)) return 0;
    if (setup->hDevMode || setup->hDevNames) return 0;
    size_t driver = std::strlen(kDefaultPrinterDriver) + 1;
    size_t device = std::strlen(kDefaultPrinterName) + 1;
    size_t port = std::strlen(kDefaultPrinterPort) + 1;
    auto* names = static_cast<char*>(GlobalAlloc(GPTR, sizeof(DEVNAMES) + driver + device + port));
    auto* mode = static_cast<DEVMODEA*>(GlobalAlloc(GPTR, sizeof(DEVMODEA)));
    if (!names || !mode) {
        GlobalFree(names);
        GlobalFree(mode);
        return 0;
    }
    DEVNAMES header = {WORD(sizeof(DEVNAMES)), WORD(sizeof(DEVNAMES) + driver),
                       WORD(sizeof(DEVNAMES) + driver + device), 1};
    std::memcpy(names, &header, sizeof header);
    std::memcpy(names + header.wDriverOffset, kDefaultPrinterDriver, driver);
    std::memcpy(names + header.wDeviceOffset, kDefaultPrinterName, device);
    std::memcpy(names + header.wOutputOffset, kDefaultPrinterPort, port);
    std::strncpy(reinterpret_cast<char*>(mode->dmDeviceName), kDefaultPrinterName, 31);
    mode->dmSpecVersion = 0x0400;
    mode->dmSize = WORD(sizeof(DEVMODEA));
    mode->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                     DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
    mode->dmOrientation = 1;
    mode->dmPaperSize = 1;
    mode->dmPaperLength = 2794;
    mode->dmPaperWidth = 2159;
    mode->dmScale = 100;
    mode->dmCopies = 1;
    mode->dmPrintQuality = 300;
    mode->dmYResolution = 300;
    setup->hDevNames = names;
    setup->hDevMode = mode;
    if (setup->Flags & PSD_INHUNDREDTHSOFMILLIMETERS)
        setup->ptPaperSize = {21590, 27940};
    else
        setup->ptPaperSize = {8500, 11000};
    return 1;
}

// CreateICA, DeleteDC and IsPrinterInformationContext live with the other
// contexts in Gdi.cpp.

} // namespace win32
