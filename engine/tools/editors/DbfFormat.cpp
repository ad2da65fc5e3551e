// dBASE III data files: a 32-byte header, 32-byte field descriptors ended by
// 0x0D, fixed-length records, 0x1A at the end; numbers little-endian. Texts
// pass through the filter tables 'CFLT' 431 (engine to DBF, which is the
// Windows character set) and 432 (back).
#include "engine/tools/editors/ImportExportFormats.h"

#include "engine/services/EngineResources.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "framework/foundation/Stream.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr ResType kFilterType = 0x43464C54; // 'CFLT'
constexpr int16_t kExportFilter = 431;
constexpr int16_t kImportFilter = 432;
constexpr int32_t kDescriptorSize = 32;
// The width must fit the single length byte at offset 16 of a field descriptor.
constexpr int16_t kMaximumWidth = 254;
// 65535 - 33 = 65502, and 65502 / 32 rounds down to 2046 descriptors.
constexpr int32_t kMaximumFields = (0xFFFF - 33) / kDescriptorSize;

struct FilterTables {
    uint8_t toDbf[256];
    uint8_t fromDbf[256];
};

// The two tables from the engine's resource file. 432 missing: the inverse
// of 431, made in memory (the engine's resource file is never written);
// 431 missing as well: bytes pass unchanged.
void LoadFilterTables(FilterTables* tables) {
    // Identity comes first, so bytes that neither table nor the inverse loop covers map to
    // themselves. In that loop, when two engine characters share one DBF byte, the higher code
    // wins.
    for (int i = 0; i < 256; ++i) tables->toDbf[i] = tables->fromDbf[i] = uint8_t(i);
    // The current resource file is global state: it is saved here and put back before the handles
    // are examined, so callers find it as they left it.
    int16_t previous = TbxCurResFile();
    if (int16_t engine = EngineResourceFileRef()) TbxUseResFile(engine);
    Handle exportTable = TbxGet1Resource(kFilterType, kExportFilter);
    Handle importTable = TbxGet1Resource(kFilterType, kImportFilter);
    TbxUseResFile(previous);
    // A resource shorter than 256 bytes counts as absent, since the copy would read past its end.
    bool hasExport = exportTable && TbxGetHandleSize(exportTable) >= 256;
    if (hasExport) std::memcpy(tables->toDbf, TbxDeref(exportTable), 256);
    if (importTable && TbxGetHandleSize(importTable) >= 256) std::memcpy(tables->fromDbf, TbxDeref(importTable), 256);
    else if (hasExport)
        for (int i = 0; i < 256; ++i) tables->fromDbf[tables->toDbf[i]] = uint8_t(i);
}

bool gTablesStale = false;

// Loads on first use and again after ForgetDbfTables. The reload fills the same static object, so
// pointers handed out earlier stay valid, though the bytes behind them may change.
const FilterTables& CurrentTables() {
    static FilterTables tables;
    static bool loaded = false;
    if (!loaded || gTablesStale) {
        LoadFilterTables(&tables);
        loaded = true;
        gTablesStale = false;
    }
    return tables;
}

void PutShort(uint8_t* at, int32_t x) {
    at[0] = uint8_t(x);
    at[1] = uint8_t(x >> 8);
}

// The unsigned cast makes the shifts well defined for negative values too.
void PutLong(uint8_t* at, int32_t x) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(uint32_t(x) >> (8 * i));
}

int32_t GetLong(const uint8_t* at) {
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

int16_t GetShort(const uint8_t* at) { return int16_t(at[0] | at[1] << 8); }

char TypeLetter(uint8_t type) {
    switch (type) {
    case 1: return 'F';
    case 4: return 'D';
    case 6: return 'L';
    case 8:
    case 9:
    case 25: return 'N';
    default: return 'C';
    }
}

// WriteHeader uses this width for both the record length and the descriptors, and WriteRecord lays
// out its fields by it, so the three must keep sharing it. Types 3 and 30 occupy no bytes in a
// record but still get a descriptor.
int16_t ColumnWidth(ExportColumn* c) {
    if (c->valueType == 6) return 1;
    if (c->valueType == 3 || c->valueType == 30) return 0;
    return int16_t(std::clamp<int32_t>(c->width, 0, kMaximumWidth));
}

// A blockStart of 0x7FFFFFFF means that no block is in use, and the record number is itself the
// element. Otherwise the element counts from the block: record 120 with blockStart 100 gives 20.
int32_t ElementOf(const ImportExportFormat* handler) {
    return handler->blockStart == 0x7FFFFFFF ? handler->currentRecord : handler->currentRecord - handler->blockStart;
}

// Characters other than digits are skipped, not treated as errors, so " 7" gives 7 and an
// all-blank field gives 0.
int32_t DigitsOf(const uint8_t* chars, int32_t n) {
    int32_t x = 0;
    for (int32_t i = 0; i < n; ++i)
        if (chars[i] >= '0' && chars[i] <= '9') x = x * 10 + (chars[i] - '0');
    return x;
}

} // namespace

void ForgetDbfTables() { gTablesStale = true; }

const uint8_t* DbfExportTable() { return CurrentTables().toDbf; }
const uint8_t* DbfImportTable() { return CurrentTables().fromDbf; }

// --- Reading ---

int32_t DbfFormat::Probe() {
    // Failure paths rewind to 0 before returning: kEndOfDocument for a file cut short, -1 for a
    // version byte that is not accepted. Success returns 0 and leaves recordCount, recordLength,
    // fieldCount and dataStart set for the other read methods.
    SeekInput(0);
    uint8_t header[32];
    if (ReadRawBytes(header, 32) != 32) {
        SeekInput(0);
        return kEndOfDocument;
    }
    // The signed comparison also refuses version bytes with the high bit set: 0x83 becomes -125,
    // which is below 3.
    if (int8_t(header[0]) < 3) {
        SeekInput(0);
        return -1;
    }
    recordCount = GetLong(header + 4);
    int16_t headerLength = GetShort(header + 8);
    recordLength = GetShort(header + 10);
    // Descriptors are walked in whole 32-byte steps, so 0x0D ends the list only as the first byte
    // of a step; the same value inside a descriptor is passed over.
    for (;;) {
        uint8_t first;
        if (!ReadRawByte(&first)) {
            SeekInput(0);
            return kEndOfDocument;
        }
        if (first == 0x0D) break;
        uint8_t rest[31];
        if (ReadRawBytes(rest, 31) != 31) {
            SeekInput(0);
            return kEndOfDocument;
        }
    }
    // A header's 16-bit length holds 33 bytes and 32 a field: descriptors
    // past the 2046 it can describe lie, and are not read as columns (read,
    // 40,000 of them took minutes to append).
    fieldCount = int16_t(std::min<int32_t>((InputPosition() - 33) / kDescriptorSize, kMaximumFields));
    // GetShort returns a signed value, and the cast restores lengths above 32767: 65505 arrives as
    // -31 and becomes 65505 again. Taking the start from the header also skips any filler after
    // the terminator.
    dataStart = uint16_t(headerLength);
    return 0;
}

// Relies on the fieldCount set by Probe. A descriptor that cannot be read in full ends the list,
// and the columns appended so far are kept.
int32_t DbfFormat::ReadHeader() {
    blockStart = 0x7FFFFFFF;
    currentRecord = 0;
    SeekInput(32);
    const uint8_t* fromDbf = DbfImportTable();
    ExportColumn* last = nullptr;
    for (int16_t f = 0; f < fieldCount; ++f) {
        uint8_t descriptor[kDescriptorSize];
        if (ReadRawBytes(descriptor, kDescriptorSize) != kDescriptorSize) break;
        // The name is a length-prefixed string: name[0] grows with each character and serves as
        // the index, so "CITY" becomes 4, C, I, T, Y. Eleven characters plus the length byte just
        // fill the array.
        uint8_t name[12] = {0};
        for (int i = 0; i < 11 && descriptor[i]; ++i) name[++name[0]] = fromDbf[descriptor[i]];
        uint8_t type;
        switch (descriptor[11]) {
        case 'D': type = 4; break;
        case 'F': type = 1; break;
        case 'L': type = 6; break;
        // Numbers without decimals are long integers; with decimals, reals
        // (a long column would drop the fraction).
        case 'N': type = descriptor[17] > 0 ? 1 : 9; break;
        default: type = 0; break;
        }
        last = settings->AppendImportColumn(type, name, descriptor[16], last);
    }
    uint8_t end;
    ReadRawByte(&end);
    return 0;
}

int32_t DbfFormat::ReadRecord() {
    // The length is a divisor and the step of the search below, so zero or less must stop here.
    if (recordLength <= 0) {
        recordCount = currentRecord;
        return kEndOfDocument;
    }
    // Record k starts at the data start plus k record lengths, whatever the
    // column list says: records are found by the header's record length.
    int64_t offset = int64_t(InputPosition()) - dataStart;
    // Rounds up to the next record boundary. With a record length of 50, offset 50 gives record 1
    // and offset 51 gives record 2.
    int64_t k = offset <= 0 ? 0 : (offset + recordLength - 1) / recordLength;
    for (;;) {
        int64_t at = dataStart + k * recordLength;
        uint8_t deletion;
        // The position is computed in 64 bits and checked before being narrowed for the seek.
        // Running off the file lowers recordCount to the records actually read.
        if (at > INT32_MAX || (SeekInput(int32_t(at)), !ReadRawByte(&deletion))) {
            recordCount = currentRecord;
            return kEndOfDocument;
        }
        // Only a space marks a live record. The closing 0x1A is therefore passed over like a
        // deleted one, and the next read then meets the end of the file.
        if (deletion == ' ') break;
        // A deleted record is passed over without being counted.
        if (currentRecord == recordCount) return kEndOfDocument;
        ++k;
    }
    int32_t element = ElementOf(this);
    const uint8_t* fromDbf = DbfImportTable();
    bool failed = false;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        uint8_t text[256];
        text[0] = 0;
        uint8_t bytes[256];
        switch (c->valueType) {
        case 4: {
            // Dates are stored as YYYYMMDD: "19990407" splits into 1999, 4 and 7. They are turned
            // into text because StoreText takes text for all column types.
            uint8_t digits[8];
            if (ReadRawBytes(digits, 8) != 8) failed = true;
            DateRecord date{};
            date.year = int16_t(DigitsOf(digits, 4));
            date.month = int16_t(DigitsOf(digits + 4, 2));
            date.day = int16_t(DigitsOf(digits + 6, 2));
            DateToText(&date, text, 0);
            break;
        }
        case 6: {
            // Letters other than T and Y in either case, blanks included, read as false.
            uint8_t letter = 0;
            if (!ReadRawByte(&letter)) failed = true;
            bool truth = letter == 'T' || letter == 'Y' || letter == 't' || letter == 'y';
            BooleanToText(truth ? 1 : 0, text);
            break;
        }
        default: {
            // 255 is the most that the length byte and the 256-byte buffers can hold.
            int32_t w = std::clamp<int32_t>(c->width, 0, 255);
            int32_t got = ReadRawBytes(bytes, w);
            if (got != w) failed = true;
            // Only types 0, 2 and 24 go through the filter table; other fields, numbers among
            // them, keep their raw bytes.
            bool translate = c->valueType == 0 || c->valueType == 2 || c->valueType == 24;
            text[0] = uint8_t(got);
            for (int32_t i = 0; i < got; ++i) text[1 + i] = translate ? fromDbf[bytes[i]] : bytes[i];
            break;
        }
        }
        c->StoreText(text, element, idle != 0);
    }
    // Moves to the next record's start however many bytes the columns consumed, so the next call
    // computes its k from an exact boundary.
    if (dataStart + (k + 1) * recordLength <= INT32_MAX) SeekInput(int32_t(dataStart + (k + 1) * recordLength));
    if (failed) {
        CountRecord(true);
        return kEndOfDocument;
    }
    CountRecord(false);
    // The end is reported together with the last record, so kEndOfDocument here does not mean that
    // nothing was stored.
    return currentRecord == recordCount ? kEndOfDocument : 0;
}

int32_t DbfFormat::SkipRecord() {
    uint8_t byte;
    // Seeking to the record's last byte and reading it both reveals a truncated record and leaves
    // the position on the next one: from 147 with length 50, byte 196 is read and the position
    // becomes 197.
    int64_t end = int64_t(InputPosition()) + recordLength;
    if (recordLength <= 0 || end > INT32_MAX || (SeekInput(int32_t(end - 1)), !ReadRawByte(&byte))) {
        CountRecord(true);
        return kEndOfDocument;
    }
    CountRecord(false);
    return 0;
}

// --- Writing ---

bool DbfFormat::WriteHeader() {
    // Each export starts with freshly loaded tables; WriteRecord then uses the cached copy.
    ForgetDbfTables();
    const uint8_t* toDbf = DbfExportTable();
    // The length starts at 1 for the deletion flag. Columns of 20, 8 and 1 give a record length of
    // 30 and a header length of 33 + 96 = 129.
    int32_t n = 0, length = 1;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        ++n;
        length += ColumnWidth(c);
    }
    uint8_t header[32] = {};
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    header[0] = 3;
    // The year is kept as two digits: 2007 is written as 7.
    header[1] = uint8_t((today.tm_year + 1900) % 100);
    header[2] = uint8_t(today.tm_mon + 1);
    header[3] = uint8_t(today.tm_mday);
    // This is the expected count; WriteTrailer corrects it if recordsWritten ends up different.
    PutLong(header + 4, recordCount);
    PutShort(header + 8, 33 + 32 * n);
    PutShort(header + 10, length);
    WriteRawBytes(header, 32);
    recordsWritten = 0;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        uint8_t descriptor[kDescriptorSize] = {};
        uint8_t title[256];
        c->Title(title, false, false);
        // At most ten characters are used, so the eleventh name byte stays zero and ends the name.
        // A character that translates to zero ends it early.
        for (int i = 0; i < 10 && i < title[0]; ++i) {
            descriptor[i] = toDbf[title[1 + i]];
            if (descriptor[i] == 0) break;
        }
        descriptor[11] = uint8_t(TypeLetter(c->valueType));
        descriptor[16] = uint8_t(ColumnWidth(c));
        descriptor[17] = c->valueType == 1 ? uint8_t(c->DecimalPlaces()) : 0;
        WriteRawBytes(descriptor, kDescriptorSize);
        // The records carry plain numbers and dates of format 7.
        if (c->valueType == 1 || c->valueType == 8 || c->valueType == 9 || c->valueType == 25)
            c->displayFormat.SetEmpty(false);
        if (c->valueType == 4) c->dateFormat = 7;
    }
    uint8_t end = 0x0D;
    WriteRawBytes(&end, 1);
    return true;
}

// WriteHeader must have run first, as it sets the column formats that these values rely on.
bool DbfFormat::WriteRecord(int32_t element) {
    const uint8_t* toDbf = DbfExportTable();
    std::vector<uint8_t> line;
    line.push_back(' ');
    uint8_t alphaPad = settings->alphaPad[0] ? settings->alphaPad[0] : ' ';
    uint8_t numberPad = settings->numberPad[0] ? settings->numberPad[0] : ' ';
    uint8_t datePad = settings->datePad[0] ? settings->datePad[0] : ' ';
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        int32_t w = ColumnWidth(c);
        uint8_t text[257];
        Handle h = 0;
        int32_t n = 0;
        c->ValueText(text, element, &h, &n, false, false);
        switch (c->valueType) {
        case 3:
        case 30: break;
        case 1:
        case 8:
        case 9:
        case 25: {
            // Numbers are right-aligned: "42" in a width of 5 gets three pad characters in front.
            // Capping k at w keeps the pad count from going negative.
            int32_t k = std::min<int32_t>(text[0], w);
            line.insert(line.end(), size_t(w - k), numberPad);
            line.insert(line.end(), text + 1, text + 1 + k);
            break;
        }
        case 2: {
            // Type 2 text may come back in a handle with its length in n; without a handle it is
            // in the text buffer.
            const uint8_t* chars = h ? reinterpret_cast<const uint8_t*>(TbxDeref(h)) : text + 1;
            int32_t k = std::min<int32_t>(h ? n : text[0], w);
            for (int32_t i = 0; i < k; ++i) line.push_back(toDbf[chars[i]]);
            line.insert(line.end(), size_t(w - k), alphaPad);
            break;
        }
        case 4: {
            DateRecord date{};
            // The text is parsed back into a date so that the output is YYYYMMDD. The clamps hold
            // the parts to 4, 2 and 2 digits, eight in all.
            TextToDate(text, &date);
            char digits[16];
            std::snprintf(digits, sizeof digits, "%04d%02d%02d", std::clamp<int>(date.year, 0, 9999),
                          std::clamp<int>(date.month, 0, 99), std::clamp<int>(date.day, 0, 99));
            // Padding goes in front but leaves eight places for the digits: width 12 with an
            // 8-character text gives 4 pads. A column narrower than 8 gets no pads and only the
            // leading digits.
            int32_t pads = std::clamp<int32_t>(w - text[0], 0, std::max<int32_t>(w - 8, 0));
            line.insert(line.end(), size_t(pads), datePad);
            line.insert(line.end(), digits, digits + std::min<int32_t>(8, w - pads));
            break;
        }
        case 6: line.push_back(c->IsTrueText(text) ? 'T' : 'F'); break;
        default: {
            int32_t k = std::min<int32_t>(text[0], w);
            // After the first byte that translates to zero, the rest of the text is written as
            // zeros: five characters with a zero in third place, in a width of 8, give two
            // characters, three zeros and three pads.
            bool zero = false;
            for (int32_t i = 0; i < k; ++i) {
                uint8_t b = toDbf[text[1 + i]];
                if (b == 0) zero = true;
                line.push_back(zero ? 0 : b);
            }
            line.insert(line.end(), size_t(w - k), alphaPad);
            break;
        }
        }
    }
    WriteRawBytes(line.data(), int32_t(line.size()));
    ++recordsWritten;
    return true;
}

bool DbfFormat::WriteTrailer() {
    uint8_t end = 0x1A;
    WriteRawBytes(&end, 1);
    // Fewer records than the header declared (a stopped run, a record that
    // vanished): the header gets the true count.
    if (outputStream && recordsWritten != recordCount) {
        // The count sits at offset 4, where Probe reads it. The old position is restored so that
        // the stream again stands after the end mark.
        int32_t position = outputStream->GetPosition();
        uint8_t count[4];
        PutLong(count, recordsWritten);
        outputStream->SetPosition(4);
        outputStream->WriteBytes(count, 4);
        outputStream->SetPosition(position);
    }
    return true;
}
