/*
 * Holds the page and print-run settings, counts nested claims on the print job, and saves and
 * loads the settings as a tagged stream. Reading clears the settings, hands the chunk tags to the
 * virtual ReadChunk, so that a derived class can add chunks of its own, and ends in the virtual
 * Validate. The page chunk is also kept as a copy: once Validate finds that the page no longer
 * matches it, the platform records are freed. Stored lengths are those of the document, and the
 * Scaled getters turn them into physical ones.
 */
#include "framework/views/printing/PrintSettings.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "platform/win32/Printing.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kReversedTag = int32_t(0x49525058); // 'XPRI' read in the other byte order
constexpr int32_t kPageTag = int32_t(0x55505249);     // 'UPRI'
constexpr int32_t kMacRecordTag = int32_t(0x4D505249); // 'MPRI'
constexpr int32_t kWindowsRecordTag = int32_t(0x57505249); // 'WPRI'
constexpr int32_t kVersion = 2;
constexpr int32_t kEndOfStream = 200;

// The default margin step: 5 mm.
constexpr int32_t kMarginStep = 500;

// The saved copy comes from a stream's page chunk, which holds no minimum
// margins: only what the chunk holds can tell that the page changed.
bool Differs(const PageRecord& a, const PageRecord& b) {
    // Margins do not count either: ClampMargins may raise them just before Validate compares, and
    // that alone does not cost the platform records.
    return a.paperCode != b.paperCode || a.landscape != b.landscape || a.width != b.width ||
           a.height != b.height || a.scale != b.scale || a.horizontalResolution != b.horizontalResolution;
}

// Document length to physical length, rounded toward zero: 42000 at scale 50 gives 21000, the
// width of A4.
int32_t Scaled(int32_t value, int16_t scale) { return scale == 100 ? value : value * scale / 100; }

// A record chunk: a length and that many bytes into a new handle (the
// bytes are skipped when no memory is left). A length the stream cannot
// hold ends the read before anything is made.
int32_t ReadRecord(Stream* stream, Handle* record) {
    int32_t length = stream->ReadLong();
    if (stream->GetError() != 0) return stream->GetError();
    // An empty chunk is no error and leaves the record held before in place.
    if (length == 0) return 0;
    if (!stream->HasBytesLeft(length)) return stream->GetError();
    Handle h = TbxNewHandle(length);
    if (!h) return stream->Skip(length);
    // ReadBytes takes the count wanted and leaves the count read in n, so a short read shows even
    // when the stream reports no error.
    int32_t n = length;
    stream->ReadBytes(TbxDeref(h), &n);
    if (stream->GetError() != 0 || n != length) {
        TbxDisposeHandle(h);
        return stream->GetError() != 0 ? stream->GetError() : kEndOfStream;
    }
    // The old record goes only once the new one is complete: a failed read keeps it, and a second
    // chunk with the same tag replaces the first.
    if (*record) TbxDisposeHandle(*record);
    *record = h;
    return 0;
}

} // namespace

// --- Paper sizes ---

void PaperSizeFromCode(int16_t code, int32_t* width, int32_t* height) {
    // The table is in tenths of a millimetre, settings in hundredths: A4, code 9, is 2100 x 2970
    // there and 21000 x 29700 here.
    int w = 0, h = 0;
    win32::GetPaperSizeTenths(code, &w, &h);
    *width = w * 10;
    *height = h * 10;
}

int16_t PaperCodeFromSize(int32_t width, int32_t height) {
    // Table sizes are whole tenths, so the last digit is dropped to let a converted size match
    // exactly: 21004 becomes 21000.
    width -= width % 10;
    height -= height % 10;
    int16_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int16_t code = 1; code <= 68; ++code) {
        int32_t w, h;
        PaperSizeFromCode(code, &w, &h);
        if (w == width && h == height) return code;
        int64_t distance = std::llabs((int64_t(width) - w) * (int64_t(height) - h));
        // The strict comparison keeps the lowest code among equals, and the huge starting distance
        // means that some code from 1 to 68 is returned for a size without a match.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = code;
        }
    }
    return best;
}

// --- Life cycle ---

PrintSettings::PrintSettings() : documentName(new UnicodeString255()) { Clear(); }

// While this constructor runs, virtual calls stay in this class, so ReadChunk knows just the base
// chunks. A derived class needs its own stream constructor that reads after its own part is built.
// The result of the read is dropped.
PrintSettings::PrintSettings(Stream* stream) : PrintSettings() { ReadFromStream(stream, 0); }

PrintSettings::~PrintSettings() {
    ReleaseRecords();
    delete documentName;
}

void PrintSettings::ReleaseRecords() {
    if (macRecord) TbxDisposeHandle(macRecord);
    if (windowsRecord) TbxDisposeHandle(windowsRecord);
    // Zeroed so that a second release, as from Clear and then the destructor, does not free a
    // handle twice.
    macRecord = windowsRecord = 0;
}

// Empties the page and the run before a read. The margins and highestPage keep their values,
// unlike in ResetToDefaults.
bool PrintSettings::Clear() {
    ReleaseRecords();
    page.paperCode = 0;
    page.landscape = 0;
    page.width = page.height = 0;
    page.minimumLeft = page.minimumRight = page.minimumTop = page.minimumBottom = 0;
    page.scale = 100;
    page.horizontalResolution = page.verticalResolution = 0;
    firstPage = 1;
    lastPage = 9999;
    copies = 1;
    copySet = false;
    return true;
}

void PrintSettings::ResetToDefaults() {
    page.landscape = 0;
    page.width = page.height = 0;
    page.minimumLeft = page.minimumRight = page.minimumTop = page.minimumBottom = 0;
    page.left = page.right = page.top = page.bottom = 0;
    page.horizontalResolution = page.verticalResolution = 0;
    pageCount = currentPage = 0;
    lastPage = highestPage = 9999;
    page.paperCode = -1;
    page.scale = 100;
    firstPage = 1;
    copies = 1;
    // Must run before the margins are set: a derived Validate may fill in the printer's paper size
    // and minimum margins, which the lines below build on.
    Validate();
    // At least 5 mm, on a whole step past the printer's minimum.
    page.left = (page.minimumLeft + kMarginStep) / kMarginStep * kMarginStep;
    // A minimum of 423 gives 923 / 500 = 1 step, so 500. A minimum already on a step moves to the
    // next one: 500 gives 1000.
    page.right = (page.minimumRight + kMarginStep) / kMarginStep * kMarginStep;
    page.top = (page.minimumTop + kMarginStep) / kMarginStep * kMarginStep;
    page.bottom = (page.minimumBottom + kMarginStep) / kMarginStep * kMarginStep;
}

// Margins are clamped first, then records that belong to another page are freed. This does not set
// validated; that is left to a derived class.
void PrintSettings::Validate() {
    ClampMargins();
    // Records made for another page no longer fit it.
    if (copySet && !MatchesCopy()) {
        ReleaseRecords();
        copySet = false;
    }
}

bool PrintSettings::MatchesCopy() {
    PageRecord now;
    GetPageRecord(&now);
    return !Differs(now, copy);
}

void PrintSettings::SaveCopy() {
    GetPageRecord(&copy);
    copySet = true;
    // Validate may clear copySet, so ReadFromStream compares this count to learn whether a page
    // chunk was read.
    ++copiesSaved;
}

// --- The print job ---

bool PrintSettings::AcquirePrintJob(bool take) {
    // Only the outermost claim reaches the bridge. When the job is already held, take has no
    // effect and wasOwner keeps its value.
    if (useCount != 0) {
        ++useCount;
        return true;
    }
    HostBridge* bridge = GetHostBridge();
    if (!bridge) return false;
    bool isCurrent = false;
    if (bridge->AcquirePrinter(take, &isCurrent)) useCount = 1;
    wasOwner = isCurrent;
    return useCount != 0;
}

void PrintSettings::ReleasePrintJob() {
    // The last of the nested releases gives the printer back; a release without a claim does
    // nothing.
    if (useCount == 1) {
        if (HostBridge* bridge = GetHostBridge()) bridge->ReleasePrinter();
        useCount = 0;
    } else if (useCount > 1) {
        --useCount;
    }
}

// --- Run settings ---

void PrintSettings::GetDocumentName(StringObject* name) { name->CopyFrom(documentName); }

void PrintSettings::SetDocumentName(StringObject* name) { documentName->CopyFrom(name); }

// The parameter hides the member page here. Clearing validated makes the next Validate of a
// Printer send its settings to the device mode instead of taking the page from it.
void PrintSettings::SetFirstPage(int32_t page) {
    firstPage = page;
    validated = false;
}

void PrintSettings::SetLastPage(int32_t page) {
    lastPage = page;
    validated = false;
}

void PrintSettings::SetCopies(int32_t n) {
    copies = n;
    validated = false;
}

void PrintSettings::SetMaximumPage(int32_t page) {
    highestPage = page;
    validated = false;
}

BasicPort* PrintSettings::BeginDocument(StringObject*) { return nullptr; }

// --- The page ---

void PrintSettings::SetMargins(int32_t l, int32_t t, int32_t r, int32_t b) {
    // Taken as they are; margins below the printer's minimum are raised at the next ClampMargins.
    page.left = l, page.top = t, page.right = r, page.bottom = b;
}

void PrintSettings::GetMargins(int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    *l = page.left, *t = page.top, *r = page.right, *b = page.bottom;
}

void PrintSettings::GetPaperSize(int32_t* w, int32_t* h) {
    *w = page.width;
    *h = page.height;
}

void PrintSettings::GetPrintableSize(int32_t* w, int32_t* h) {
    *w = page.width - page.minimumLeft - page.minimumRight;
    *h = page.height - page.minimumTop - page.minimumBottom;
}

void PrintSettings::GetMinimumMargins(int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    *l = page.minimumLeft, *t = page.minimumTop, *r = page.minimumRight, *b = page.minimumBottom;
}

void PrintSettings::GetScaledPaperSize(int32_t* w, int32_t* h) {
    GetPaperSize(w, h);
    *w = Scaled(*w, page.scale), *h = Scaled(*h, page.scale);
}

void PrintSettings::GetScaledPrintableSize(int32_t* w, int32_t* h) {
    GetPrintableSize(w, h);
    *w = Scaled(*w, page.scale), *h = Scaled(*h, page.scale);
}

void PrintSettings::GetScaledMinimumMargins(int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    GetMinimumMargins(l, t, r, b);
    *l = Scaled(*l, page.scale), *t = Scaled(*t, page.scale), *r = Scaled(*r, page.scale), *b = Scaled(*b, page.scale);
}

void PrintSettings::GetPageRecord(PageRecord* r) { *r = page; }

void PrintSettings::SetPageRecord(const PageRecord& r) {
    // The old margins are needed after page is overwritten: with 1500 held before and a minimum of
    // 400 in the record, the new minimum is 1500.
    PageRecord before = page;
    page = r;
    page.minimumLeft = std::max(r.minimumLeft, before.left);
    page.minimumRight = std::max(r.minimumRight, before.right);
    page.minimumTop = std::max(r.minimumTop, before.top);
    page.minimumBottom = std::max(r.minimumBottom, before.bottom);
    Validate();
}

void PrintSettings::ClampMargins() {
    page.left = std::max(page.left, page.minimumLeft);
    page.right = std::max(page.right, page.minimumRight);
    page.top = std::max(page.top, page.minimumTop);
    page.bottom = std::max(page.bottom, page.minimumBottom);
}

// --- The stream form ---

int32_t PrintSettings::ReadFromStream(Stream* stream, int32_t) {
    if (!stream) return kPrintNoStream;
    validated = false;
    Clear();
    // Compared at the end to tell whether this read saved a copy of a page chunk.
    int32_t savedBefore = copiesSaved;
    int16_t dataOrder, hostOrder;
    stream->GetByteOrder(&dataOrder, &hostOrder);
    int32_t tag = stream->ReadLong();
    int32_t result = stream->GetError();
    if (result == 0 && tag == kReversedTag)
        stream->SetByteOrder(dataOrder == kLsbFirst ? kMsbFirst : kLsbFirst, -3);
    else if (result == 0 && tag != kPrintSettingsTag)
        result = kPrintNotSettings;
    if (result == 0) {
        int32_t version = stream->ReadLong();
        result = stream->GetError();
        // The stream ends after its last chunk; one cut inside a chunk is an
        // error.
        while (result == 0 && stream->GetRemaining() > 0) {
            tag = stream->ReadLong();
            result = stream->GetError();
            if (result == 0) result = ReadChunk(stream, tag, version);
        }
    }
    // Put back on success and failure alike, since the caller goes on using the stream.
    stream->SetByteOrder(dataOrder, hostOrder);
    // An unknown tag ends the read without an error, and the chunks before it count.
    if (result == kStopReading) result = 0;
    if (result != 0) {
        // A half-read page must not stay in use, so defaults replace whatever was read, and the
        // caller still gets the error.
        ResetToDefaults();
        return result;
    }
    Validate();
    // Validated was cleared above, so it is true here only if a derived class set it on the way,
    // as Printer does on taking a device mode chunk.
    if (!validated) result = kPrintNotValidated;
    // The printer may have dropped the copy flag on the way; the copy stays.
    if (copiesSaved != savedBefore && !MatchesCopy()) result = kPrintChangedByPrinter;
    return result;
}

// The page chunk is 34 bytes after its tag, five shorts and six longs, in the order WriteChunks
// writes them; change both together. The minimum margins are not in it and stay 0 from Clear until
// a Validate fills them.
int32_t PrintSettings::ReadChunk(Stream* stream, int32_t tag, int32_t) {
    switch (tag) {
    case kPageTag:
        stream->ReadShortTo(&page.paperCode);
        stream->ReadShortTo(&page.landscape);
        stream->ReadLongTo(&page.width);
        stream->ReadLongTo(&page.height);
        stream->ReadLongTo(&page.left);
        stream->ReadLongTo(&page.right);
        stream->ReadLongTo(&page.top);
        stream->ReadLongTo(&page.bottom);
        stream->ReadShortTo(&page.scale);
        stream->ReadShortTo(&page.horizontalResolution);
        stream->ReadShortTo(&page.verticalResolution);
        if (stream->GetError() != 0) return stream->GetError();
        SaveCopy();
        return 0;
    case kMacRecordTag: return ReadRecord(stream, &macRecord);
    // Printer handles this tag itself, so reading a stream does not fill windowsRecord there.
    case kWindowsRecordTag: return ReadRecord(stream, &windowsRecord);
    default: return kStopReading;
    }
}

int32_t PrintSettings::WriteToStream(Stream* stream, int32_t) {
    if (!stream) return kPrintNoStream;
    stream->WriteLong(kPrintSettingsTag);
    stream->WriteLong(kVersion);
    WriteChunks(stream);
    // Single writes are not checked; the caller gets the error the stream holds at the end.
    return stream->GetError();
}

void PrintSettings::WriteChunks(Stream* stream) {
    stream->WriteLong(kPageTag);
    stream->WriteShort(page.paperCode);
    stream->WriteShort(page.landscape);
    stream->WriteLong(page.width);
    stream->WriteLong(page.height);
    stream->WriteLong(page.left);
    stream->WriteLong(page.right);
    stream->WriteLong(page.top);
    stream->WriteLong(page.bottom);
    stream->WriteShort(page.scale);
    stream->WriteShort(page.horizontalResolution);
    stream->WriteShort(page.verticalResolution);
    // A missing record writes no chunk at all, so its handle stays 0 when the stream is read back.
    if (macRecord) {
        stream->WriteLong(kMacRecordTag);
        stream->WriteHandle(macRecord);
    }
    if (windowsRecord) {
        stream->WriteLong(kWindowsRecordTag);
        stream->WriteHandle(windowsRecord);
    }
}
