/*
 * Ties the settings to a Windows printer, prints documents on it and stores its device mode in the
 * stream. The device mode lives in a global memory block, and the validated flag says which way
 * Validate works: when set, the page is taken from the device mode; when clear, the settings go to
 * the driver. The dialogs, the stream reader and the defaults replace or change the block and then
 * validate. A document runs from BeginDocument through NextPage to EndDocument, holding the print
 * job, the printer context and the port throughout.
 */
#include "framework/views/printing/Printer.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/PortVariants.h"
#include "platform/win32/Printing.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace win32;

namespace {

constexpr int32_t kWindowsModeTag = int32_t(0x57505249); // 'WPRI'
constexpr int32_t kCustomTag = int32_t(0x43505249);      // 'CPRI'
// Just the public part of a device mode is stored; the private data a driver appends to it is left
// out.
constexpr int32_t kStoredModeSize = int32_t(sizeof(DEVMODEA));
constexpr int32_t kDocumentNameMax = 250;

HWND MainWindow() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? static_cast<HWND>(environment->GetMainWindow()) : nullptr;
}

// Version 1 streams wrote some lengths in the other byte order; a length
// too large to be one is taken reversed.
int32_t FixedLength(int32_t length, uint32_t limit) {
    // The comparison is unsigned so that a reversed length that looks negative is caught too:
    // 0x9C000000 exceeds 0xFFFFFF and becomes 0x9C, or 156.
    return uint32_t(length) > limit ? int32_t(__builtin_bswap32(uint32_t(length))) : length;
}

// Skips a block the stream must hold whole.
int32_t SkipBlock(Stream* stream, int32_t length) {
    if (!stream->HasBytesLeft(length)) return stream->GetError();
    return length > 0 ? stream->Skip(length) : 0;
}

} // namespace

// Runs after the base constructor, so the virtual Validate that the defaults call is the one of
// this class and can read the default printer.
Printer::Printer() { ResetToDefaults(); }

// The printer is set up in full before the read, so the chunks of this class are understood and
// there is a device mode to merge into.
Printer::Printer(Stream* stream) : Printer() { ReadFromStream(stream, 0); }

Printer::~Printer() {
    // EndDocument deletes the context and the port and clears printingDc, so the check below does
    // not delete it twice.
    if (printing) EndDocument();
    // A context the print dialog handed over but no document used.
    if (printingDc) DeleteDC(printingDc);
    ReleaseDeviceMode();
}

// The block is movable: the pointer holds only while locked, and each lock needs its UnlockMode.
// The result is null without a device mode.
DEVMODEA* Printer::LockMode() { return static_cast<DEVMODEA*>(GlobalLock(deviceMode)); }

void Printer::UnlockMode() { GlobalUnlock(deviceMode); }

const DEVMODEA* Printer::GetDeviceMode() const { return static_cast<const DEVMODEA*>(deviceMode); }

void Printer::DeleteMeasuringContext() {
    if (measuringDc) DeleteDC(measuringDc);
    measuringDc = nullptr;
}

void Printer::ReleaseDeviceMode() {
    DeleteMeasuringContext();
    GlobalFree(deviceMode);
    GlobalFree(deviceNames);
    deviceMode = deviceNames = nullptr;
}

// --- The default printer ---

void Printer::ReadDefaultPrinter() {
    // The entry reads device, driver, port. "Page Printer,winspool,PDF:" gives the device name
    // "Page Printer" and the driver name "winspool"; without a comma the driver name stays empty.
    char device[512] = {};
    GetProfileStringA("windows", "device", "Page Printer,winspool,PDF:", device, sizeof device);
    char* firstComma = std::strchr(device, ',');
    if (firstComma) *firstComma = 0;
    std::strncpy(deviceName, device, sizeof deviceName - 1);
    driverName[0] = 0;
    if (firstComma) {
        char* driver = firstComma + 1;
        if (char* second = std::strchr(driver, ',')) *second = 0;
        std::strncpy(driverName, driver, sizeof driverName - 1);
    }
    if (!deviceName[0]) return;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    if (!OpenPrinterA(deviceName, &printer, &defaults)) return;
    // With no output buffer the call returns the size needed, including the driver's private data,
    // which is why the block is not simply a DEVMODEA. An error comes back negative and fails the
    // test below.
    LONG size = DocumentPropertiesA(MainWindow(), printer, deviceName, nullptr, nullptr, 0);
    if (size >= kStoredModeSize) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(size));
        auto* mode = static_cast<DEVMODEA*>(GlobalLock(block));
        bool ok = mode && DocumentPropertiesA(MainWindow(), printer, deviceName, mode, nullptr, DM_OUT_BUFFER) ==
                              kDocumentPropertiesOk;
        GlobalUnlock(block);
        if (ok) {
            // The old handle is overwritten, not freed, so the caller must have released it, as
            // ResetToDefaults does. Setting validated lets the next Validate take the page from
            // this mode.
            deviceMode = block;
            validated = true;
        } else {
            GlobalFree(block);
        }
    }
    ClosePrinter(printer);
}

// The order matters: the old blocks go first, then the default printer is read, and the base
// resets the page and calls Validate, which fills it from the new device mode. Without a printer
// the base defaults stand.
void Printer::ResetToDefaults() {
    ReleaseDeviceMode();
    validated = false;
    measuringPort = nullptr;
    ReadDefaultPrinter();
    PrintSettings::ResetToDefaults();
}

// --- Measuring ---

HDC Printer::GetDC() {
    // Made on first use and kept. Validate deletes it whenever there is a device mode, so a caller
    // should ask again after validating rather than keep the handle.
    if (!measuringDc && deviceMode) {
        measuringDc = CreateDCA(driverName, deviceName, nullptr, LockMode());
        UnlockMode();
        if (measuringDc) SelectObject(measuringDc, GetStockObject(SYSTEM_FONT));
    }
    return measuringDc;
}

bool Printer::SetMeasuringPort(GraphicsPort* measuring) {
    bool changed = measuring != measuringPort;
    // The port is borrowed: this class replaces or forgets the pointer without deleting it.
    measuringPort = measuring;
    return changed;
}

// --- The device mode and the settings ---

void Printer::ApplyDocumentProperties() {
    // Passes false so as not to wait for another owner. Validate and MergeDeviceMode already hold
    // the job when they call this, so there it just counts one claim more.
    if (!deviceMode || !AcquirePrintJob(false)) return;
    DEVMODEA* mode = LockMode();
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    const char* name = reinterpret_cast<const char*>(mode->dmDeviceName);
    // The name field may fill all 32 bytes without a terminator; the zeroed 33rd byte supplies it.
    char named[33] = {};
    std::memcpy(named, name, 32);
    if (OpenPrinterA(named, &printer, &defaults)) {
        // The same block serves as input and output: the driver takes the wishes and writes back
        // what it accepts.
        DocumentPropertiesA(MainWindow(), printer, named, mode, mode, DM_IN_BUFFER | DM_OUT_BUFFER);
        ClosePrinter(printer);
    }
    UnlockMode();
    ReleasePrintJob();
}

void Printer::Validate() {
    if (deviceMode) {
        DEVMODEA* mode = LockMode();
        if (validated) {
            // The printer's word is taken for the page.
            page.landscape = mode->dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0;
            copies = mode->dmCopies;
            page.paperCode = mode->dmPaperSize;
            if (page.paperCode != 0) {
                PaperSizeFromCode(page.paperCode, &page.width, &page.height);
                // The table gives upright sizes, so landscape A4 becomes 29700 x 21000.
                if (page.landscape) std::swap(page.width, page.height);
            } else {
                page.width = mode->dmPaperWidth * 10;
                page.height = mode->dmPaperLength * 10;
            }
            char named[33] = {};
            std::memcpy(named, mode->dmDeviceName, 32);
            // An information context is enough to ask for the metrics. If it cannot be made, the
            // resolutions and minimum margins stay as they were.
            HDC info = CreateICA("winspool", named, nullptr, mode);
            if (info) {
                page.horizontalResolution = int16_t(GetDeviceCaps(info, LOGPIXELSX));
                page.verticalResolution = int16_t(GetDeviceCaps(info, LOGPIXELSY));
                // Stands in for a resolution of 0, which would divide by zero below.
                int x = page.horizontalResolution > 0 ? page.horizontalResolution : 1;
                int y = page.verticalResolution > 0 ? page.verticalResolution : 1;
                // An inch is 2540 hundredths of a millimetre: an offset of 100 dots at 600 per
                // inch gives 254000 / 600 = 423.
                page.minimumLeft = GetDeviceCaps(info, PHYSICALOFFSETX) * 2540 / x;
                page.minimumTop = GetDeviceCaps(info, PHYSICALOFFSETY) * 2540 / y;
                // What is left of the paper after the offset and the printable width: 21000 - 423
                // - 20150 = 427 for 4760 dots at 600 per inch.
                page.minimumRight = page.width - page.minimumLeft - GetDeviceCaps(info, HORZRES) * 2540 / x;
                page.minimumBottom = page.height - page.minimumTop - GetDeviceCaps(info, VERTRES) * 2540 / y;
                DeleteDC(info);
            }
            page.scale = (mode->dmFields & DM_SCALE) && mode->dmScale > 0 ? mode->dmScale : 100;
            if (page.scale != 100) {
                // Physical lengths become document lengths: 21000 at scale 50 is 42000. The
                // margins are not in the list because they are kept in document lengths already.
                for (int32_t* v : {&page.width, &page.height, &page.minimumLeft, &page.minimumRight,
                                   &page.minimumTop, &page.minimumBottom})
                    *v = *v * 100 / page.scale;
            }
        } else if (AcquirePrintJob(true)) {
            // The settings go to the printer, which checks them.
            if (mode->dmFields & DM_ORIENTATION)
                mode->dmOrientation = page.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            // Fields that the device mode does not flag are left alone, as the driver does not use
            // them.
            if (mode->dmFields & DM_SCALE) mode->dmScale = page.scale;
            if (mode->dmFields & DM_PAPERSIZE) mode->dmPaperSize = page.paperCode;
            if (page.paperCode == 0) {
                mode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
                // Document hundredths to physical tenths: 42000 * 50 / 1000 = 2100. The product is
                // taken in 64 bits so that it cannot overflow.
                mode->dmPaperWidth = SHORT(int64_t(page.width) * page.scale / 1000);
                mode->dmPaperLength = SHORT(int64_t(page.height) * page.scale / 1000);
            }
            // ApplyDocumentProperties locks the block itself, so this lock is given up first. The
            // one taken again afterwards only balances the UnlockMode below; mode must not be used
            // after this point.
            UnlockMode();
            ApplyDocumentProperties();
            LockMode();
            ReleasePrintJob();
        }
        UnlockMode();
        // The measuring context was made from the earlier device mode; GetDC makes a new one on
        // demand.
        DeleteMeasuringContext();
    }
    // Comes last because it clamps the margins to the minimums just read and compares the final
    // page with the saved copy.
    PrintSettings::Validate();
}

// --- The dialogs ---

void Printer::FillDeviceMode(bool withCopies) {
    DEVMODEA* mode = LockMode();
    if (!mode) return;
    // Flags the fields as set, whereas Validate writes just those flagged already, so the dialogs
    // open with these settings.
    mode->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | (withCopies ? DM_COPIES : 0);
    mode->dmPaperSize = page.paperCode;
    mode->dmScale = page.scale;
    mode->dmOrientation = page.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    if (withCopies) mode->dmCopies = SHORT(std::clamp(copies, 1, 9999));
    if (page.paperCode == 0) {
        // The document's size back to the paper's, in tenths of a millimetre.
        mode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        int32_t w = page.width, h = page.height;
        // A landscape page of 29700 x 21000 turns back into paper of 21000 x 29700, stored as 2100
        // x 2970.
        if (page.landscape) std::swap(w, h);
        mode->dmPaperWidth = SHORT(int64_t(w) * page.scale / 1000);
        mode->dmPaperLength = SHORT(int64_t(h) * page.scale / 1000);
    }
    UnlockMode();
}

void Printer::TakeDialogBlocks(HGLOBAL mode, HGLOBAL names) {
    // A dialog may hand back the same block or another one. A block it kept must not be freed, as
    // it is stored again below; from here on the Printer owns both.
    if (mode != deviceMode) GlobalFree(deviceMode);
    if (names != deviceNames) GlobalFree(deviceNames);
    deviceMode = mode;
    deviceNames = names;
    DeleteMeasuringContext();
    // The user's choice is in the device mode, so Validate must read it rather than overwrite it
    // with the old settings.
    validated = true;
    Validate();
}

bool Printer::RunPageSetupDialog() {
    if (printing || !AcquirePrintJob(true)) return false;
    FillDeviceMode(false);
    int32_t scale = page.scale > 0 ? page.scale : 100;
    // The dialog works on real paper: a document width of 42000 at scale 50 is shown as 21000.
    auto physical = [&](int32_t v) { return LONG(int64_t(v) * scale / 100); };
    PAGESETUPDLGA setup{};
    setup.lStructSize = sizeof setup;
    setup.hwndOwner = MainWindow();
    setup.hDevMode = deviceMode;
    setup.hDevNames = deviceNames;
    setup.Flags = PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS;
    setup.ptPaperSize = POINT{physical(page.width), physical(page.height)};
    setup.rtMargin = RECT{physical(page.left), physical(page.top), physical(page.right), physical(page.bottom)};
    bool accepted = PageSetupDlgA(&setup) != 0;
    if (accepted) {
        TakeDialogBlocks(setup.hDevMode, setup.hDevNames);
        // Read again because the dialog may have changed the scale, and the way back must use the
        // new one.
        int32_t taken = page.scale > 0 ? page.scale : 100;
        auto document = [&](LONG v) { return int32_t(int64_t(v) * 100 / taken); };
        page.width = document(setup.ptPaperSize.x);
        page.height = document(setup.ptPaperSize.y);
        // TakeDialogBlocks has already validated, so the minimums are those of the printer just
        // chosen.
        page.left = std::max(document(setup.rtMargin.left), page.minimumLeft);
        page.top = std::max(document(setup.rtMargin.top), page.minimumTop);
        page.right = std::max(document(setup.rtMargin.right), page.minimumRight);
        page.bottom = std::max(document(setup.rtMargin.bottom), page.minimumBottom);
    }
    ReleasePrintJob();
    return accepted;
}

bool Printer::RunPrintDialog() {
    if (printing || !AcquirePrintJob(true)) return false;
    FillDeviceMode(true);
    PRINTDLGA print{};
    print.lStructSize = sizeof print;
    print.hwndOwner = MainWindow();
    print.hDevMode = deviceMode;
    print.hDevNames = deviceNames;
    print.Flags = PD_RETURNDC | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOSELECTION;
    print.nMinPage = 1;
    // The dialog holds page numbers in 16 bits; clamping keeps larger values from wrapping around.
    print.nMaxPage = WORD(std::clamp(highestPage, 1, 0xFFFF));
    print.nFromPage = WORD(std::clamp(firstPage, 1, 0xFFFF));
    print.nToPage = WORD(std::clamp(lastPage, 1, 0xFFFF));
    print.nCopies = WORD(std::clamp(copies, 1, 0xFFFF));
    bool accepted = PrintDlgA(&print) != 0;
    if (accepted) {
        TakeDialogBlocks(print.hDevMode, print.hDevNames);
        firstPage = print.nFromPage;
        lastPage = print.nToPage;
        // A context from an earlier dialog that no document used would be lost here. The new one
        // is kept for BeginDocument, which prefers it to making its own.
        if (printingDc) DeleteDC(printingDc);
        printingDc = print.hDC;
    }
    ReleasePrintJob();
    return accepted;
}

void Printer::Revalidate() {
    validated = true;
    Validate();
}

bool Printer::Clear() {
    // The device mode itself stays; until a device mode is taken again, its values do not count
    // for the page.
    validated = false;
    return PrintSettings::Clear();
}

void Printer::ReleasePrintJob() {
    // EndDocument gives up the claim of BeginDocument, and the call below the caller's own. Any
    // release while printing therefore ends the document, which is one reason the dialogs refuse
    // to run then.
    if (printing) EndDocument();
    PrintSettings::ReleasePrintJob();
}

// --- Documents ---

void Printer::PreparePage() {
    // Device units and a zero origin come first, so that the port's offset alone places the page.
    // An offset of 100 dots at a port scale of 6.25 moves the origin by -16.
    SetMapMode(printingDc, MM_TEXT);
    SetViewportOrgEx(printingDc, 0, 0, nullptr);
    // The port's (0, 0) is the paper's corner, outside the printable area.
    port->OffsetOrigin(int32_t(std::lround(-GetDeviceCaps(printingDc, PHYSICALOFFSETX) / portScaleX)),
                       int32_t(std::lround(-GetDeviceCaps(printingDc, PHYSICALOFFSETY) / portScaleY)));
}

BasicPort* Printer::BeginDocument(StringObject* name) {
    if (printing || !AcquirePrintJob(true)) return nullptr;
    // A context from the print dialog is used as it is; otherwise one is made from the current
    // device mode.
    if (deviceMode && !printingDc) {
        printingDc = CreateDCA(driverName, deviceName, nullptr, LockMode());
        UnlockMode();
    }
    if (!printingDc) {
        ReleasePrintJob();
        return nullptr;
    }
    char title[kDocumentNameMax + 1] = {};
    if (name) name->CopyCharacters(title, kDocumentNameMax, kAnsiKind);
    DOCINFOA info{int(sizeof(DOCINFOA)), title, nullptr, nullptr, 0};
    if (StartDocA(printingDc, &info) <= 0 || StartPage(printingDc) <= 0) {
        DeleteDC(printingDc);
        printingDc = nullptr;
        ReleasePrintJob();
        return port;
    }
    printing = true;
    HDC screen = CreateCompatibleDC(nullptr);
    // Printer dots per screen dot: 600 / 96 = 6.25, so drawing laid out for the screen keeps its
    // size on paper.
    portScaleX = double(GetDeviceCaps(printingDc, LOGPIXELSX)) / GetDeviceCaps(screen, LOGPIXELSX);
    portScaleY = double(GetDeviceCaps(printingDc, LOGPIXELSY)) / GetDeviceCaps(screen, LOGPIXELSY);
    DeleteDC(screen);
    // Pages 2 to 5 make 4. currentPage counts from 1 within the run, whatever the first page
    // number is.
    pageCount = lastPage - firstPage + 1;
    currentPage = 1;
    // The port belongs to the Printer and is deleted in EndDocument; callers just draw on it.
    port = new BasicPort(printingDc, portScaleX, portScaleY);
    PreparePage();
    return port;
}

bool Printer::NextPage() {
    if (!printing || !printingDc || !port) return false;
    port->ReleaseDC();
    if (EndPage(printingDc) <= 0) return false;
    // After the last page this still answers true but starts no page: in a run of 4 the fourth
    // call makes currentPage 5, and the port is left without a context.
    if (++currentPage > pageCount) return true;
    if (StartPage(printingDc) <= 0) return false;
    port->AttachDC(printingDc);
    port->SetScale(portScaleX, portScaleY);
    PreparePage();
    return true;
}

void Printer::EndDocument() {
    if (!printing || !printingDc || !port) return;
    port->ReleaseDC();
    // If NextPage has moved past the last page, that page is already ended and must not be ended
    // again.
    if (currentPage <= pageCount) EndPage(printingDc);
    pageCount = currentPage = 0;
    // Must be cleared before the ReleasePrintJob below, which would otherwise call EndDocument
    // again.
    printing = false;
    EndDoc(printingDc);
    delete port;
    port = nullptr;
    DeleteDC(printingDc);
    printingDc = nullptr;
    ReleasePrintJob();
}

// --- The stream form ---

void Printer::MergeDeviceMode(const DEVMODEA& stored) {
    if (!deviceMode || !AcquirePrintJob(true)) return;
    DEVMODEA* mode = LockMode();
    // A setting is taken only if both device modes flag it. A stored duplex choice is dropped when
    // the current printer does not flag duplex.
    DWORD both = mode->dmFields & stored.dmFields;
    auto take = [&](DWORD flag, auto member) {
        if (both & flag) mode->*member = stored.*member;
    };
    take(DM_ORIENTATION, &DEVMODEA::dmOrientation);
    take(DM_PAPERSIZE, &DEVMODEA::dmPaperSize);
    take(DM_PAPERLENGTH, &DEVMODEA::dmPaperLength);
    take(DM_PAPERWIDTH, &DEVMODEA::dmPaperWidth);
    take(DM_SCALE, &DEVMODEA::dmScale);
    take(DM_COPIES, &DEVMODEA::dmCopies);
    take(DM_DEFAULTSOURCE, &DEVMODEA::dmDefaultSource);
    take(DM_PRINTQUALITY, &DEVMODEA::dmPrintQuality);
    take(DM_COLOR, &DEVMODEA::dmColor);
    take(DM_DUPLEX, &DEVMODEA::dmDuplex);
    take(DM_YRESOLUTION, &DEVMODEA::dmYResolution);
    take(DM_TTOPTION, &DEVMODEA::dmTTOption);
    take(DM_COLLATE, &DEVMODEA::dmCollate);
    // An array cannot be assigned through a member pointer, so the form name is copied by itself.
    if (both & DM_FORMNAME) std::memcpy(mode->dmFormName, stored.dmFormName, sizeof mode->dmFormName);
    take(DM_ICMMETHOD, &DEVMODEA::dmICMMethod);
    take(DM_ICMINTENT, &DEVMODEA::dmICMIntent);
    take(DM_MEDIATYPE, &DEVMODEA::dmMediaType);
    take(DM_DITHERTYPE, &DEVMODEA::dmDitherType);
    UnlockMode();
    ApplyDocumentProperties();
    ReleasePrintJob();
}

int32_t Printer::ReadChunk(Stream* stream, int32_t tag, int32_t version) {
    if (tag == kCustomTag) {
        for (int block = 0; block < 2; ++block) {
            int32_t length = stream->ReadLong();
            // The two blocks are passed over unread, each behind its own length, to reach the next
            // tag.
            if (stream->GetError() != 0 || SkipBlock(stream, length) != 0) return stream->GetError();
        }
        return 0;
    }
    if (tag != kWindowsModeTag) return PrintSettings::ReadChunk(stream, tag, version);
    int32_t length = stream->ReadLong();
    // Version 1 holds two lengths; the first is dropped and the second, which may be reversed,
    // counts.
    if (version == 1) length = FixedLength(stream->ReadLong(), 0xFFFFFF);
    if (stream->GetError() != 0) return stream->GetError();
    if (!stream->HasBytesLeft(length)) return stream->GetError();
    if (length < kStoredModeSize) {
        stream->Skip(length);
        // A block too short to be a device mode is passed over, and the default printer's settings
        // replace the page read so far.
        ResetToDefaults();
    } else {
        DEVMODEA stored{};
        int32_t n = kStoredModeSize;
        stream->ReadBytes(&stored, &n);
        // Skips the rest of a longer block, so that the next read starts right behind it.
        stream->Skip(length - kStoredModeSize);
        if (stream->GetError() != 0) return stream->GetError();
        MergeDeviceMode(stored);
        // The page is now taken from the merged mode. If that differs from the page chunk,
        // ReadFromStream reports kPrintChangedByPrinter.
        Revalidate();
    }
    if (version == 1) {
        int32_t trailing = stream->ReadLong();
        if (stream->GetError() != 0) return stream->GetError();
        if (SkipBlock(stream, FixedLength(trailing, 0xFFFFFF)) != 0) return stream->GetError();
    }
    return stream->GetError();
}

void Printer::WriteChunks(Stream* stream) {
    // The page chunk goes first, so on reading the copy is saved before the device mode can change
    // the page.
    PrintSettings::WriteChunks(stream);
    stream->WriteLong(kWindowsModeTag);
    stream->WriteLong(kStoredModeSize);
    // Without a device mode zeros are written; their dmFields is 0, so MergeDeviceMode takes
    // nothing from them.
    DEVMODEA stored{};
    if (const DEVMODEA* mode = static_cast<const DEVMODEA*>(GlobalLock(deviceMode))) {
        std::memcpy(&stored, mode, sizeof stored);
        GlobalUnlock(deviceMode);
    }
    stream->WriteBytes(&stored, kStoredModeSize);
}
