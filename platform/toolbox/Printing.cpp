/*
 * Runs print jobs whose settings live in a fixed-size record, and draws into memory-backed ports.
 * A job goes TbxPrOpen, TbxPrOpenDoc, then TbxPrOpenPage and TbxPrClosePage for each page, then
 * TbxPrCloseDoc and TbxPrClose. Drawing on a page is recorded as a picture, and closing the page
 * turns that picture into a PDF page when an output folder is set. The job, the sticky error and
 * the registered idle procedures share one state object reached through S(). The dialogs edit the
 * record, and ValidateBytes brings it back to a consistent form before it is used.
 */
#include "platform/toolbox/Printing.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PicturePdf.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/PdfDocument.h"
#include "platform/win32/Printing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace {

// Stands for an open-ended last page, and is also the highest page number a record may hold.
constexpr int16_t kAllPages = 9999;
constexpr int16_t kMostCopies = 99;
constexpr int32_t kEdge = 18; // a quarter inch at 72 units an inch
constexpr int16_t kPortrait = 1, kLandscape = 2;
constexpr int32_t kOrientationOffset = 30;
constexpr intptr_t kWholeSheetOption = 61, kImagePagesOption = 155, kKeepJobOption = 1002;
constexpr int16_t kIoError = -36;

// Copied bytewise, so an offset need not be aligned; the word is in the machine's own byte order.
int16_t Word(const uint8_t* bytes, int32_t offset) {
    int16_t v;
    std::memcpy(&v, bytes + offset, 2);
    return v;
}
void PutWord(uint8_t* bytes, int32_t offset, int16_t v) { std::memcpy(bytes + offset, &v, 2); }
// Field order is top, left, bottom, right, and GetRect must read it back the same way.
void PutRect(uint8_t* bytes, int32_t offset, const Rect& r) {
    PutWord(bytes, offset, r.top);
    PutWord(bytes, offset + 2, r.left);
    PutWord(bytes, offset + 4, r.bottom);
    PutWord(bytes, offset + 6, r.right);
}
Rect GetRect(const uint8_t* bytes, int32_t offset) {
    return Rect{Word(bytes, offset), Word(bytes, offset + 2), Word(bytes, offset + 4), Word(bytes, offset + 6)};
}

// A sheet's geometry in record units (72 an inch).
struct Sheet {
    int16_t paperCode = 1;
    int16_t orientation = kPortrait;
    int32_t width = 612, height = 792; // in its orientation
    int32_t edge = kEdge;
    // The printable page puts its top left at (0, 0), so the paper around it starts at negative
    // coordinates. A 612 by 792 sheet with an edge of 18 gives a page of 576 by 756 and a paper
    // rectangle from (-18, -18) to right 594, bottom 774.
    Rect Page() const { return Rect{0, 0, int16_t(height - 2 * edge), int16_t(width - 2 * edge)}; }
    Rect Paper() const {
        return Rect{int16_t(-edge), int16_t(-edge), int16_t(height - edge), int16_t(width - edge)};
    }
};

Sheet SheetOf(int16_t paperCode, int16_t orientation) {
    Sheet s;
    int w = 0, h = 0;
    // An unknown paper code falls back to code 1, and the sheet stores the replacement so that
    // validation writes it into the record.
    if (!win32::GetPaperSizeTenths(paperCode, &w, &h)) paperCode = 1, win32::GetPaperSizeTenths(1, &w, &h);
    s.paperCode = paperCode;
    s.orientation = orientation == kLandscape ? kLandscape : kPortrait;
    // Sizes come in tenths of a millimetre, 254 to the inch: 2159 * 72 / 254 gives 612 units.
    s.width = int32_t(std::lround(w * 72.0 / 254.0));
    s.height = int32_t(std::lround(h * 72.0 / 254.0));
    // The swap must follow the conversion of both sides; from here on width and height are those
    // of the turned sheet.
    if (s.orientation == kLandscape) std::swap(s.width, s.height);
    // With a zero edge the page and paper rectangles coincide and cover the whole sheet.
    s.edge = TbxSetOption(0, kWholeSheetOption, 0) != 0 ? 0 : kEdge;
    return s;
}

// The orientation a record stands for: its orientation field, else the
// shape of its page rectangle.
int16_t OrientationOf(const uint8_t* bytes) {
    int16_t o = bytes[kOrientationOffset];
    if (o == kPortrait || o == kLandscape) return o;
    // Reached only for a record whose orientation byte is neither value, such as one not yet
    // validated. Equal sides count as portrait.
    Rect page = GetRect(bytes, kPrintRecordPageOffset);
    return int32_t(page.right) - page.left > int32_t(page.bottom) - page.top ? kLandscape : kPortrait;
}

Sheet SheetOfRecord(const uint8_t* bytes) {
    return SheetOf(Word(bytes, kPrintRecordPaperCodeOffset), OrientationOf(bytes));
}

// One job in progress. The port is a plain pointer that TbxPrCloseDoc or TbxResetPrinting must
// delete. The record is a private copy, so later edits to the caller's handle do not reach the
// running job.
struct Document {
    GrafPort* port = nullptr;
    uint8_t record[kPrintRecordBytes] = {};
    Sheet sheet;
    std::unique_ptr<win32::PdfDocument> pdf;
    bool pageOpen = false;
    GrafPtr savedPort = nullptr;
    Handle picture = 0;
};

// State shared by the whole printing layer. pagesEnded counts pages closed without an error,
// including those outside the chosen range, and it keeps its value after the document closes.
struct PrintState {
    int openCount = 0;
    int16_t error = 0;
    std::unique_ptr<Document> document;
    std::vector<PrintIdleProc> idleProcs;
    std::string folder, name = "Document", lastPath;
    int32_t pagesEnded = 0;
    bool keep = false;
    std::vector<Handle> kept;
    // The job before, for the job dialog with option 1002.
    int16_t lastCopies = 1, lastFirst = 1, lastLast = kAllPages;
};

PrintState& S() {
    static PrintState state;
    return state;
}

void Fail(int16_t error) {
    // The first error wins, so later failures caused by it do not hide it.
    if (S().error == 0) S().error = error;
}

void CallIdle(const uint8_t* record) {
    if (S().error != 0) return;
    uint32_t number;
    std::memcpy(&number, record + kPrintRecordIdleOffset, 4);
    // Procedure numbers start at 1, and 0 means none. A number is checked against the list because
    // the record's bytes may hold anything.
    if (number >= 1 && number <= S().idleProcs.size() && S().idleProcs[number - 1]) S().idleProcs[number - 1]();
}

void DisposeKept() {
    // The handles are visible to callers through TbxPrKeptPages, so one may already have been
    // disposed.
    for (Handle h : S().kept)
        if (TbxIsValidHandle(h)) TbxDisposeHandle(h);
    S().kept.clear();
}

// A record's bytes made consistent; true when any changed.
bool ValidateBytes(uint8_t* bytes) {
    uint8_t was[kPrintRecordBytes];
    std::memcpy(was, bytes, sizeof was);
    // Each field to be preserved is read before the bytes are cleared below; a field not read here
    // is lost.
    Sheet sheet = SheetOfRecord(bytes);
    int16_t first = Word(bytes, kPrintRecordFirstPageOffset), last = Word(bytes, kPrintRecordLastPageOffset);
    int16_t copies = Word(bytes, kPrintRecordCopiesOffset);
    uint8_t loop = bytes[kPrintRecordLoopOffset], fromUser = bytes[kPrintRecordLoopOffset + 1];
    uint32_t idle;
    std::memcpy(&idle, bytes + kPrintRecordIdleOffset, 4);

    std::memset(bytes, 0, kPrintRecordBytes);
    PutWord(bytes, 0, kPrintRecordVersion);
    PutWord(bytes, 2, kPrintDevice);
    PutWord(bytes, 4, 72);
    PutWord(bytes, 6, 72);
    PutRect(bytes, kPrintRecordPageOffset, sheet.Page());
    PutRect(bytes, kPrintRecordPaperOffset, sheet.Paper());
    PutWord(bytes, 24, kPrintDevice);
    // Sheet size in hundredths of an inch, height first: 792 units become 1100 and 612 become 850.
    PutWord(bytes, 26, int16_t(std::lround(sheet.height * 100.0 / 72.0)));
    PutWord(bytes, 28, int16_t(std::lround(sheet.width * 100.0 / 72.0)));
    bytes[kOrientationOffset] = uint8_t(sheet.orientation);
    // Repeats bytes 2 to 15 at 32 to 45, so it must come after those have been written.
    std::memcpy(bytes + 32, bytes + 2, 14);
    // first is settled before last because last is checked against it. Pages 5 to 3 become 5 to
    // 9999, and an all-zero record becomes 1 to 9999.
    if (first < 1 || first > kAllPages) first = 1;
    if (last < first || last > kAllPages) last = kAllPages;
    PutWord(bytes, kPrintRecordFirstPageOffset, first);
    PutWord(bytes, kPrintRecordLastPageOffset, last);
    PutWord(bytes, kPrintRecordCopiesOffset, int16_t(std::clamp<int16_t>(copies, 1, kMostCopies)));
    bytes[kPrintRecordLoopOffset] = loop == 1 ? 1 : 0;
    bytes[kPrintRecordLoopOffset + 1] = fromUser == 1 ? 1 : 0;
    // A number that no registered procedure has is dropped to 0, so the record never refers past
    // the list.
    if (idle < 1 || idle > S().idleProcs.size()) idle = 0;
    std::memcpy(bytes + kPrintRecordIdleOffset, &idle, 4);
    PutWord(bytes, kPrintRecordPaperCodeOffset, sheet.paperCode);
    return std::memcmp(was, bytes, kPrintRecordBytes) != 0;
}

// The record's 120 bytes, the handle grown to hold them; null when it
// cannot be.
uint8_t* RecordBytes(Handle record) {
    if (!record || !TbxIsValidHandle(record)) return nullptr;
    if (TbxGetHandleSize(record) < kPrintRecordBytes) {
        // The old size is kept so that only the added bytes are zeroed. A 16-byte record keeps its
        // 16 bytes and gets zeros from 16 on.
        int32_t had = TbxGetHandleSize(record);
        TbxSetHandleSize(record, kPrintRecordBytes);
        if (TbxGetHandleSize(record) < kPrintRecordBytes) return nullptr;
        std::memset(TbxDeref(record) + had, 0, size_t(kPrintRecordBytes - had));
    }
    return TbxDeref(record);
}

win32::DEVMODEA ModeOf(const Sheet& sheet) {
    win32::DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // dmFields names the members that carry a value; a caller that sets another one must add its
    // flag, as the job dialog does for copies.
    mode.dmFields = win32::DM_ORIENTATION | win32::DM_PAPERSIZE;
    mode.dmOrientation = sheet.orientation == kLandscape ? win32::DMORIENT_LANDSCAPE : win32::DMORIENT_PORTRAIT;
    mode.dmPaperSize = sheet.paperCode;
    return mode;
}

// The page rectangle at the page printer's resolution, from the device's
// corner.
Rect DevicePage(const Sheet& sheet) {
    Rect page = sheet.Page();
    // Scales from 72 units an inch: a page 576 units wide is 8 inches, so 8 * kPrintPageDpi
    // pixels. The result must fit in 16 bits.
    auto px = [](int32_t v) { return int16_t(std::lround(v * double(kPrintPageDpi) / 72.0)); };
    return Rect{0, 0, px(page.bottom - page.top), px(page.right - page.left)};
}

// "NN-NAME.pdf" in the folder: one more than the highest NN there.
std::string NextDocumentPath(const std::string& folder, const std::string& name) {
    std::error_code error;
    // Errors go into the code instead of being thrown. A folder that cannot be made or opened
    // lists nothing, which leads to number 01.
    std::filesystem::create_directories(folder, error);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string file = entry.path().filename().string();
        size_t dash = file.find('-');
        // Only one to six digits before the first dash count, which also keeps the number within
        // an int. "07-Report.pdf" counts as 7, while "Report-2.pdf" is skipped.
        if (dash == 0 || dash == std::string::npos || dash > 6) continue;
        if (!std::all_of(file.begin(), file.begin() + long(dash), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max(highest, std::atoi(file.substr(0, dash).c_str()));
    }
    std::string safe;
    // Control characters and characters that file names cannot hold on Windows become underscores,
    // then spaces and dots are trimmed at both ends. "a/b: c." becomes "a_b_ c".
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        safe += (u < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                 c == '>' || c == '|' || u == 127)
                    ? '_'
                    : c;
    }
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
    while (!safe.empty() && (safe.front() == ' ' || safe.front() == '.')) safe.erase(safe.begin());
    if (safe.empty()) safe = "Document";
    char number[16];
    // Two digits is a minimum width: an empty folder gives 01, and 99 is followed by 100.
    std::snprintf(number, sizeof number, "%02d", highest + 1);
    return folder + "/" + number + "-" + safe + ".pdf";
}

std::string OutputFolder() {
    // A non-empty environment variable overrides the folder set by the program. An empty result
    // means the job runs without writing a PDF.
    const char* env = std::getenv("QZ_PRINT_DIR");
    if (env && *env) return env;
    return S().folder;
}

void ClosePort(GrafPort* port) {
    if (!port) return;
    // Frees what the port holds but not the port itself, which may live on the heap, on the stack
    // or with the caller. The regions are zeroed so that a second call does not dispose them
    // again.
    if (port->clipRgn) TbxDisposeRgn(port->clipRgn);
    if (port->visRgn) TbxDisposeRgn(port->visRgn);
    port->clipRgn = port->visRgn = 0;
    DetachPortSurface(port);
}

// Ports made for a device context: the context and where their pixels go.
struct ContextPort {
    win32::HDC context;
    Rect bounds;
};
// Keyed by port address. An entry lasts until TbxCloseCPort, which is where the pixels reach the
// context.
std::map<GrafPtr, ContextPort>& ContextPorts() {
    static std::map<GrafPtr, ContextPort> ports;
    return ports;
}

void OpenPortOver(GrafPtr port, const Rect& rect) {
    // Overwrites the port without releasing anything, so it must not still own regions or a
    // surface from an earlier opening.
    std::memset(static_cast<void*>(port), 0, sizeof(GrafPort));
    port->portRect = rect;
    port->portBits.bounds = rect;
    port->txSize = 12;
    AttachPortSurface(port, rect.right - rect.left, rect.bottom - rect.top);
    port->visRgn = TbxNewRgn();
    port->clipRgn = TbxNewRgn();
    if (port->visRgn) TbxRectRgn(port->visRgn, &rect);
    // The clip starts practically unbounded, leaving visRgn, set to the port's rectangle, as the
    // effective limit.
    Rect wide{-32767, -32767, 32767, 32767};
    if (port->clipRgn) TbxRectRgn(port->clipRgn, &wide);
}

} // namespace

// --- The record ---

Rect TbxPrintRecordPage(Handle record) {
    // These readers never grow the handle; a record too short to hold the field gives an empty
    // rectangle, or zero from the word and number readers.
    if (!record || !TbxIsValidHandle(record) || TbxGetHandleSize(record) < 16) return Rect{};
    return GetRect(TbxDeref(record), kPrintRecordPageOffset);
}

Rect TbxPrintRecordPaper(Handle record) {
    if (!record || !TbxIsValidHandle(record) || TbxGetHandleSize(record) < 24) return Rect{};
    return GetRect(TbxDeref(record), kPrintRecordPaperOffset);
}

int16_t TbxPrintRecordWord(Handle record, int32_t offset) {
    if (!record || !TbxIsValidHandle(record) || offset < 0 || TbxGetHandleSize(record) < offset + 2) return 0;
    return Word(TbxDeref(record), offset);
}

// Stores the word as given, without validation, and ignores an offset that does not fit in the
// record.
void TbxSetPrintRecordWord(Handle record, int32_t offset, int16_t value) {
    if (!record || !TbxIsValidHandle(record) || offset < 0 || TbxGetHandleSize(record) < offset + 2) return;
    PutWord(TbxDeref(record), offset, value);
}

uint32_t TbxPrintRecordIdleProc(Handle record) {
    if (!record || !TbxIsValidHandle(record) || TbxGetHandleSize(record) < kPrintRecordIdleOffset + 4) return 0;
    uint32_t number;
    std::memcpy(&number, TbxDeref(record) + kPrintRecordIdleOffset, 4);
    return number;
}

void TbxSetPrintRecordIdleProc(Handle record, uint32_t number) {
    if (!record || !TbxIsValidHandle(record) || TbxGetHandleSize(record) < kPrintRecordIdleOffset + 4) return;
    std::memcpy(TbxDeref(record) + kPrintRecordIdleOffset, &number, 4);
}

void TbxPrintDefault(Handle record) {
    uint8_t* bytes = RecordBytes(record);
    if (!bytes) return;
    std::memset(bytes, 0, kPrintRecordBytes);
    // Paper and orientation are all that need setting; validation derives the geometry and turns
    // the zeros into one copy of pages 1 to 9999.
    PutWord(bytes, kPrintRecordPaperCodeOffset, 1);
    bytes[kOrientationOffset] = kPortrait;
    ValidateBytes(bytes);
}

bool TbxPrValidate(Handle record) {
    uint8_t* bytes = RecordBytes(record);
    // True means the record was changed. False means it was already consistent or the handle could
    // not be used.
    return bytes && ValidateBytes(bytes);
}

// --- The layer ---

void TbxPrOpen() {
    // Openings nest, and only the outermost one clears the error, so an inner open cannot hide a
    // failure.
    if (S().openCount++ == 0) S().error = 0;
}

void TbxPrClose() {
    // An extra close is ignored. Closing the layer does not end a document that is still open.
    if (S().openCount > 0) --S().openCount;
}

bool TbxPrIsOpen() { return S().openCount > 0; }

int16_t TbxPrError() { return S().error; }

// Replaces the current error, unlike Fail; passing 0 lets a job carry on after a failure.
void TbxPrSetError(int16_t error) { S().error = error; }

void TbxPrGeneral(void* block) {
    if (!block) return;
    auto* words = static_cast<uint8_t*>(block);
    // The word at 0 is the request and the word at 2 receives the answer: request 7 gets 0, others
    // get 2.
    PutWord(words, 2, Word(words, 0) == 7 ? 0 : 2);
}

// --- Documents ---

GrafPtr TbxPrOpenDoc(Handle record, GrafPtr, void*) {
    PrintState& s = S();
    // One document at a time, and only while the layer is open.
    if (s.openCount == 0 || s.document) {
        Fail(kPrintCallOutOfOrder);
        return nullptr;
    }
    if (s.error != 0) return nullptr;
    uint8_t* bytes = RecordBytes(record);
    if (!bytes) {
        Fail(memFullErr);
        return nullptr;
    }
    auto document = std::make_unique<Document>();
    std::memcpy(document->record, bytes, kPrintRecordBytes);
    // Validates the job's copy, leaving the fields in the caller's record as they were.
    ValidateBytes(document->record);
    document->sheet = SheetOfRecord(document->record);
    std::string folder = OutputFolder();
    // Cleared first, so a job without a PDF, or one whose file cannot be opened, does not report
    // the previous job's path.
    s.lastPath.clear();
    if (!folder.empty()) {
        std::string path = NextDocumentPath(folder, s.name);
        document->pdf = std::make_unique<win32::PdfDocument>();
        if (!document->pdf->Open(path)) {
            Fail(kIoError);
            return nullptr;
        }
        s.lastPath = path;
    }
    // Allocated only after the last early return, so the failure paths above have no port to free.
    document->port = new GrafPort{};
    OpenPortOver(document->port, document->sheet.Page());
    s.pagesEnded = 0;
    GrafPtr port = document->port;
    s.document = std::move(document);
    return port;
}

void TbxPrOpenPage(GrafPtr port, const Rect* frame) {
    PrintState& s = S();
    Document* d = s.document.get();
    if (!d || port != d->port || d->pageOpen) {
        Fail(kPrintCallOutOfOrder);
        return;
    }
    // After an error the page is not opened. The matching TbxPrClosePage then counts as out of
    // order, but the first error stays.
    if (s.error != 0) return;
    // Remembered here and made current again by TbxPrClosePage. The pen and text settings below
    // are reset for each page, so nothing carries over from the one before.
    TbxGetPort(&d->savedPort);
    TbxSetPort(port);
    TbxPenNormal();
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    // The page as the port sees it now (its origin may have moved).
    Rect page = port->portRect;
    TbxClipRect(frame ? frame : &page);
    // From here on drawing is recorded; nothing is written to the PDF until the page closes.
    d->picture = TbxOpenPicture(&page);
    if (!d->picture) {
        TbxSetPort(d->savedPort);
        Fail(memFullErr);
        return;
    }
    d->pageOpen = true;
    CallIdle(d->record);
}

void TbxPrClosePage(GrafPtr port) {
    PrintState& s = S();
    Document* d = s.document.get();
    if (!d || port != d->port || !d->pageOpen) {
        Fail(kPrintCallOutOfOrder);
        return;
    }
    // The picture is closed while the page's port is still current, before the saved port comes
    // back.
    TbxClosePicture();
    TbxSetPort(d->savedPort);
    d->pageOpen = false;
    Handle picture = d->picture;
    d->picture = 0;
    if (s.error == 0) {
        // Pages are numbered in the order they end, and out-of-range ones count too. With a range
        // of 2 to 3, a four-page job writes its second and third pages.
        int32_t number = ++s.pagesEnded;
        bool inRange = number >= Word(d->record, kPrintRecordFirstPageOffset) &&
                       number <= Word(d->record, kPrintRecordLastPageOffset);
        if (d->pdf && inRange) {
            bool written;
            if (TbxSetOption(0, kImagePagesOption, 0) != 0) {
                // TbxPrPageImage takes its record as a handle, so the job's copy goes into a
                // temporary one.
                Handle record = TbxNewHandle(kPrintRecordBytes);
                Surface image;
                written = record != 0;
                if (record) {
                    std::memcpy(TbxDeref(record), d->record, kPrintRecordBytes);
                    written = TbxPrPageImage(picture, record, image) &&
                              d->pdf->AddImagePage(image, kPrintPageDpi, kPrintPageDpi);
                    TbxDisposeHandle(record);
                }
            } else {
                PdfPageGeometry geometry;
                // Sheet size and origin are in 72 units an inch, while the destination rectangle
                // is in pixels at kPrintPageDpi.
                geometry.sheetWidth = d->sheet.width;
                geometry.sheetHeight = d->sheet.height;
                geometry.originX = geometry.originY = d->sheet.edge;
                geometry.dpi = kPrintPageDpi;
                geometry.destination = DevicePage(d->sheet);
                written = AddPicturePdfPage(*d->pdf, picture, geometry);
            }
            if (!written) Fail(kIoError);
        }
    }
    // Keeping a page hands its picture over to the kept list, whether or not it was in range or
    // written; otherwise it is disposed here.
    if (s.keep && picture) s.kept.push_back(picture);
    else if (picture) TbxDisposeHandle(picture);
    CallIdle(d->record);
}

void TbxPrCloseDoc(GrafPtr port) {
    PrintState& s = S();
    Document* d = s.document.get();
    if (!d || port != d->port) {
        Fail(kPrintCallOutOfOrder);
        return;
    }
    if (d->pageOpen) {
        // A page left open ends unwritten.
        TbxClosePicture();
        TbxSetPort(d->savedPort);
        if (d->picture) TbxDisposeHandle(d->picture);
        d->pageOpen = false;
    }
    // Runs even after an error, so the file and the port are released whatever happened to the
    // pages.
    if (d->pdf && !d->pdf->Close()) Fail(kIoError);
    ClosePort(d->port);
    delete d->port;
    // Remembered before the document goes, since TbxPrJobDialog may offer these values for the
    // next job.
    s.lastCopies = Word(d->record, kPrintRecordCopiesOffset);
    s.lastFirst = Word(d->record, kPrintRecordFirstPageOffset);
    s.lastLast = Word(d->record, kPrintRecordLastPageOffset);
    s.document.reset();
}

void TbxPrPicFile(Handle record, void*, void*, void*, void*) {
    uint8_t bytes[kPrintRecordBytes] = {};
    if (record && TbxIsValidHandle(record) && TbxGetHandleSize(record) >= kPrintRecordBytes)
        std::memcpy(bytes, TbxDeref(record), kPrintRecordBytes);
    // The pages were already written as they closed, so this only calls the idle procedure once
    // for each ended page. A missing or short record leaves zeros, hence number 0 and no calls.
    for (int32_t page = 0; page < S().pagesEnded; ++page) CallIdle(bytes);
}

// --- Dialogs ---

bool TbxPrStlDialog(Handle record) {
    uint8_t* bytes = RecordBytes(record);
    if (!bytes) return false;
    Sheet sheet = SheetOfRecord(bytes);
    win32::PAGESETUPDLGA setup{};
    setup.lStructSize = sizeof setup;
    // GPTR memory is fixed and zeroed, so the handle can be used directly as a pointer.
    auto* mode = static_cast<win32::DEVMODEA*>(win32::GlobalAlloc(win32::GPTR, sizeof(win32::DEVMODEA)));
    if (mode) *mode = ModeOf(sheet);
    setup.hDevMode = mode;
    bool accepted = win32::PageSetupDlgA(&setup) != 0;
    // Fetched again, because the record's block may have moved or changed while the dialog was up.
    bytes = RecordBytes(record);
    if (accepted && bytes && setup.hDevMode && win32::GlobalSize(setup.hDevMode) >= sizeof(win32::DEVMODEA)) {
        const auto* chosen = static_cast<const win32::DEVMODEA*>(setup.hDevMode);
        PutWord(bytes, kPrintRecordPaperCodeOffset, chosen->dmPaperSize);
        bytes[kOrientationOffset] = chosen->dmOrientation == win32::DMORIENT_LANDSCAPE ? kLandscape : kPortrait;
        // Rebuilds the rectangles from the new paper and orientation; an unknown paper code
        // becomes 1.
        ValidateBytes(bytes);
    }
    // Frees what the structure holds now rather than mode, since the dialog may have put another
    // block there.
    win32::GlobalFree(setup.hDevMode);
    win32::GlobalFree(setup.hDevNames);
    return accepted;
}

bool TbxPrJobDialog(Handle record) {
    uint8_t* bytes = RecordBytes(record);
    if (!bytes) return false;
    PrintState& s = S();
    Sheet sheet = SheetOfRecord(bytes);
    win32::PRINTDLGA print{};
    print.lStructSize = sizeof print;
    auto* mode = static_cast<win32::DEVMODEA*>(win32::GlobalAlloc(win32::GPTR, sizeof(win32::DEVMODEA)));
    const bool keepJob = TbxSetOption(0, kKeepJobOption, 0) != 0;
    // With the option on, the dialog starts from the last closed job's copies and range instead of
    // the record's.
    int16_t copies = keepJob ? s.lastCopies : Word(bytes, kPrintRecordCopiesOffset);
    int16_t first = keepJob ? s.lastFirst : Word(bytes, kPrintRecordFirstPageOffset);
    int16_t last = keepJob ? s.lastLast : Word(bytes, kPrintRecordLastPageOffset);
    if (mode) {
        *mode = ModeOf(sheet);
        mode->dmFields |= win32::DM_COPIES;
        mode->dmCopies = std::max<int16_t>(copies, 1);
    }
    print.hDevMode = mode;
    // With this flag the copy count travels in the DEVMODE, which is where it is read back after
    // the dialog.
    print.Flags = win32::PD_USEDEVMODECOPIESANDCOLLATE;
    print.nMinPage = 1;
    print.nMaxPage = kAllPages;
    print.nFromPage = uint16_t(std::clamp<int16_t>(first, 1, kAllPages));
    print.nToPage = uint16_t(std::clamp<int16_t>(last, 1, kAllPages));
    // The page range is preselected only when it differs from the full 1 to 9999.
    if (first != 1 || last != kAllPages) print.Flags |= win32::PD_PAGENUMS;
    PrintDialogHookInstaller installer = TbxPrintDialogHookInstaller();
    // The two installer calls bracket the dialog; the second, with 0, runs whether or not the user
    // accepted.
    if (installer) installer(1, 0, 0, &print);
    bool accepted = win32::PrintDlgA(&print) != 0;
    if (installer) installer(0, 0, 0, &print);
    bytes = RecordBytes(record);
    if (accepted && bytes) {
        if (print.hDevMode && win32::GlobalSize(print.hDevMode) >= sizeof(win32::DEVMODEA)) {
            const auto* chosen = static_cast<const win32::DEVMODEA*>(print.hDevMode);
            PutWord(bytes, kPrintRecordCopiesOffset, chosen->dmCopies);
        }
        const bool range = (print.Flags & win32::PD_PAGENUMS) != 0;
        // Without a chosen range the full one is stored, replacing an earlier narrower range.
        PutWord(bytes, kPrintRecordFirstPageOffset, range ? int16_t(print.nFromPage) : 1);
        PutWord(bytes, kPrintRecordLastPageOffset, range ? int16_t(print.nToPage) : kAllPages);
        // Marks the record as accepted in the dialog; validation keeps this byte only when it is
        // exactly 1.
        bytes[kPrintRecordLoopOffset + 1] = 1;
        ValidateBytes(bytes);
    }
    if (print.hDC) win32::DeleteDC(print.hDC);
    win32::GlobalFree(print.hDevMode);
    win32::GlobalFree(print.hDevNames);
    return accepted;
}

// --- Idle procedures and output ---

uint32_t TbxPrRegisterIdleProc(PrintIdleProc proc) {
    std::vector<PrintIdleProc>& procs = S().idleProcs;
    // Registering a procedure twice returns its first number. Entries are never removed, so
    // numbers stored in records stay valid.
    for (size_t i = 0; i < procs.size(); ++i)
        if (procs[i] == proc) return uint32_t(i + 1);
    procs.push_back(proc);
    return uint32_t(procs.size());
}

// Folder and name are read when a document opens, so a change made during a job applies to the
// next one.
void TbxPrSetOutputFolder(const std::string& folder) { S().folder = folder; }
void TbxPrSetDocumentName(const std::string& name) { S().name = name; }
const std::string& TbxPrLastDocumentPath() { return S().lastPath; }
int32_t TbxPrPagesEnded() { return S().pagesEnded; }

void TbxPrKeepPages(bool keep) {
    S().keep = keep;
    // Handles obtained earlier from TbxPrKeptPages are dead after this.
    if (!keep) DisposeKept();
}

// The list keeps ownership, and it grows across jobs until keeping is turned off or printing is
// reset.
const std::vector<Handle>& TbxPrKeptPages() { return S().kept; }

bool TbxPrPageImage(Handle picture, Handle record, Surface& out) {
    uint8_t bytes[kPrintRecordBytes] = {};
    // Works on a local copy, zero-filled where the record is short, so the caller's record is not
    // changed.
    if (record && TbxIsValidHandle(record))
        std::memcpy(bytes, TbxDeref(record), size_t(std::min<int32_t>(TbxGetHandleSize(record), kPrintRecordBytes)));
    ValidateBytes(bytes);
    Sheet sheet = SheetOfRecord(bytes);
    win32::DEVMODEA mode = ModeOf(sheet);
    win32::HDC dc = win32::CreateDCA(win32::kDefaultPrinterDriver, win32::kDefaultPrinterName, nullptr, &mode);
    if (!dc) return false;
    Surface* sheetPixels = win32::GetDCSurface(dc);
    if (!sheetPixels) {
        win32::DeleteDC(dc);
        return false;
    }
    // Starts from white paper, so whatever the picture does not cover stays white.
    std::fill(sheetPixels->pixels.begin(), sheetPixels->pixels.end(), 0xFFFFFFu);
    Rect page = DevicePage(sheet);
    // The page lies `edge` in from the sheet's corner; the device's (0, 0)
    // lies at its printable offset.
    const int32_t edge = int32_t(std::lround(sheet.edge * double(kPrintPageDpi) / 72.0));
    const int32_t offsetX = win32::GetDeviceCaps(dc, win32::PHYSICALOFFSETX);
    const int32_t offsetY = win32::GetDeviceCaps(dc, win32::PHYSICALOFFSETY);
    Rect bounds = page;
    // Device coordinates start at the printable corner, not the sheet's. An edge of 75 pixels with
    // an offset of 50 puts the page at 25.
    TbxOffsetRect(&bounds, int16_t(edge - offsetX), int16_t(edge - offsetY));
    GrafPort port{};
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxUseHDCPort(&port, dc, &bounds);
    TbxSetPort(&port);
    // Anything under 12 bytes is not drawn; out then receives a blank sheet and the result is
    // false.
    bool played = TbxGetHandleSize(picture) >= 12;
    if (played) TbxDrawPicture(picture, &page);
    // The current port is switched back before the local port is closed and goes out of scope.
    TbxSetPort(saved);
    TbxCloseCPort(&port);
    // Closing the port has just moved its pixels to the context. They are copied out now because
    // the surface belongs to the context deleted next.
    out = *sheetPixels;
    win32::DeleteDC(dc);
    return played;
}

void TbxResetPrinting() {
    PrintState& s = S();
    if (s.document) {
        if (s.document->pageOpen) {
            TbxClosePicture();
            if (s.document->picture) TbxDisposeHandle(s.document->picture);
        }
        if (s.document->pdf) s.document->pdf->Close();
        ClosePort(s.document->port);
        delete s.document->port;
        s.document.reset();
    }
    // Must come before the state is replaced, or the kept handles would be lost without being
    // disposed.
    DisposeKept();
    // The procedures survive a reset, because records may still hold their numbers.
    std::vector<PrintIdleProc> procs = std::move(s.idleProcs);
    s = PrintState{};
    s.idleProcs = std::move(procs);
}

// --- Ports ---

void TbxOpenCPort(GrafPtr port) {
    if (!port) return;
    // No context is attached to such a port, so closing it discards its pixels.
    OpenPortOver(port, TbxScreenBounds());
}

void TbxCloseCPort(GrafPtr port) {
    if (!port) return;
    auto found = ContextPorts().find(port);
    if (found != ContextPorts().end()) {
        // The port's pixels go to its context in one transfer.
        Surface* pixels = TbxPortSurface(port);
        const Rect& b = found->second.bounds;
        if (pixels && pixels->width > 0 && pixels->height > 0) {
            win32::BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = pixels->width;
            // A negative height marks the rows as running from the top down.
            info.bmiHeader.biHeight = -pixels->height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = win32::BI_RGB;
            win32::SetDIBitsToDevice(found->second.context, b.left, b.top, win32::DWORD(pixels->width),
                                     win32::DWORD(pixels->height), 0, 0, 0, win32::UINT(pixels->height),
                                     pixels->pixels.data(), &info, win32::DIB_RGB_COLORS);
        }
        // Removed so that a later port at the same address does not send its pixels to this
        // context.
        ContextPorts().erase(found);
    }
    ClosePort(port);
}

void TbxUseHDCPort(GrafPtr port, void* context, const Rect* bounds) {
    if (!port || !bounds) return;
    // The port draws in coordinates of its own starting at (0, 0); bounds only says where the
    // pixels land. Bounds with left 20, top 10, right 220, bottom 110 give a 200 by 100 port
    // placed at (20, 10).
    Rect own{0, 0, int16_t(bounds->bottom - bounds->top), int16_t(bounds->right - bounds->left)};
    OpenPortOver(port, own);
    // The context must stay alive until TbxCloseCPort, which uses it for the transfer.
    ContextPorts()[port] = ContextPort{static_cast<win32::HDC>(context), *bounds};
}
