// Print settings: the platform-neutral description of a printed page and a
// print run (paper, orientation, scale, margins, page range, copies, the
// document's name) with the platform print records kept as opaque data, and
// their tagged stream form 'XPRI'. The Windows paper codes translate to and
// from sizes here too.
//
// Lengths are in hundredths of a millimetre, as the document sees the page:
// the physical size x 100 / scale.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>

class BasicPort;
class Stream;
class StringObject;

// The page part of the settings, as the page-setup callers exchange it.
struct PageRecord {
    int16_t paperCode = 0;
    int16_t landscape = 0;
    int32_t width = 0, height = 0;
    int32_t minimumLeft = 0, minimumRight = 0, minimumTop = 0, minimumBottom = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int16_t scale = 100;
    int16_t horizontalResolution = 0, verticalResolution = 0;
};

// The results of reading settings from a stream, besides the stream's own
// errors.
enum : int32_t {
    kPrintNoStream = -3,
    kPrintNotValidated = 300,
    kPrintNotSettings = 301,
    kPrintChangedByPrinter = 302,
};

constexpr int32_t kPrintSettingsTag = int32_t(0x58505249); // 'XPRI'

class PrintSettings : public RootObject {
public:
    PrintSettings();
    // Reads the settings from the stream (defaults when that fails).
    explicit PrintSettings(Stream* stream);
    ~PrintSettings() override;
    PrintSettings(const PrintSettings&) = delete;
    PrintSettings& operator=(const PrintSettings&) = delete;

    // 0, a stream error other than its end, or one of the codes above.
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t parameter) override;

    virtual bool RunPageSetupDialog() { return false; }
    virtual bool RunPrintDialog() { return false; }
    // take: make this process the owner of the engine's print job (waiting
    // for it); else only take it when nobody owns it. Nested calls count.
    virtual bool AcquirePrintJob(bool take);
    virtual void ReleasePrintJob();
    virtual void GetDocumentName(StringObject* name);
    virtual void SetFirstPage(int32_t page);
    virtual void SetLastPage(int32_t page);
    virtual void SetCopies(int32_t copies);
    virtual void SetMaximumPage(int32_t page);
    virtual void SetDocumentName(StringObject* name);
    // The port to draw the first page on; none in the base.
    virtual BasicPort* BeginDocument(StringObject* name);
    virtual void EndDocument() {}
    virtual bool NextPage() { return false; }
    virtual int16_t GetPaperCode() { return page.paperCode; }
    virtual bool IsLandscape() { return page.landscape != 0; }
    virtual int16_t GetScale() { return page.scale; }
    virtual void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void GetMargins(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    virtual void GetPaperSize(int32_t* width, int32_t* height);
    virtual void GetPrintableSize(int32_t* width, int32_t* height);
    virtual void GetMinimumMargins(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    virtual void GetScaledPaperSize(int32_t* width, int32_t* height);
    virtual void GetScaledPrintableSize(int32_t* width, int32_t* height);
    virtual void GetScaledMinimumMargins(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    virtual void GetPageRecord(PageRecord* record);
    // Takes the page, margins and resolutions; each minimum margin becomes
    // the larger of the record's and the margin held before. Then validates.
    virtual void SetPageRecord(const PageRecord& record);
    virtual void ClampMargins();
    // A chunk of the stream by its tag; 0 to go on reading.
    virtual int32_t ReadChunk(Stream* stream, int32_t tag, int32_t version);
    virtual void WriteChunks(Stream* stream);
    virtual void Validate();
    virtual void ResetToDefaults();
    virtual void Revalidate() { Validate(); }
    virtual bool Clear();
    virtual void SaveCopy();

    // Read by tests and the printer.
    bool IsValidated() const { return validated; }
    bool IsPrinting() const { return printing; }
    int32_t GetUseCount() const { return useCount; }
    bool WasOwner() const { return wasOwner; }
    Handle GetMacRecord() const { return macRecord; }
    Handle GetWindowsRecord() const { return windowsRecord; }
    void GetPageRange(int32_t* first, int32_t* last, int32_t* highest) const {
        *first = firstPage;
        *last = lastPage;
        *highest = highestPage;
    }
    int32_t GetCopies() const { return copies; }
    void GetResolution(int16_t* horizontal, int16_t* vertical) const {
        *horizontal = page.horizontalResolution;
        *vertical = page.verticalResolution;
    }

protected:
    // What a chunk reader answers for a tag it does not know: the read
    // stops there, keeping what came before (chunks carry no common length).
    static constexpr int32_t kStopReading = -1;
    // Frees both platform records.
    void ReleaseRecords();
    bool MatchesCopy();

    PageRecord page;
    PageRecord copy;
    bool copySet = false;
    int32_t copiesSaved = 0;
    int32_t firstPage = 1, lastPage = 9999, highestPage = 9999, copies = 1;
    int32_t pageCount = 0, currentPage = 0;
    StringObject* documentName;
    Handle macRecord = 0;
    Handle windowsRecord = 0;
    int32_t useCount = 0;
    bool validated = false;
    bool printing = false;
    bool wasOwner = false;
};

// The size of a Windows paper code (1 to 68) in hundredths of a millimetre,
// width then height; 0 x 0 for codes without a fixed size and other codes.
void PaperSizeFromCode(int16_t code, int32_t* width, int32_t* height);
// The lowest code of that size (each dimension first rounded down to a
// multiple of 10), else the code whose size differs least by the product of
// the two differences.
int16_t PaperCodeFromSize(int32_t width, int32_t height);
