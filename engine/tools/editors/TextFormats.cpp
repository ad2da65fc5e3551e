// Delimited text and fixed-width text: their probes, header readers, record
// readers and writers.
#include "engine/tools/editors/ImportExportFormats.h"

#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/Stream.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kValueMaximum = 255;
constexpr int32_t kLongValueMaximum = 32767;
constexpr int32_t kMaximumColumns = 511;
// Given in place of the field end where a line is to be scanned or read whole, so that the record
// end is the one delimiter looked for.
constexpr uint8_t kNoDelimiter[4] = {0, 0, 0, 0};

// The pad is the entry's first byte; an entry that starts with zero pads with a space.
uint8_t PadOf(const uint8_t* entry) { return entry[0] ? entry[0] : ' '; }

// Writes a length byte and then the characters, so out needs 256 bytes for the longest text. The
// clamp keeps the length within that one byte: 300 becomes 255, and a negative length gives an
// empty text.
void ToPString(const uint8_t* bytes, int32_t n, uint8_t* out) {
    n = std::clamp<int32_t>(n, 0, 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, bytes, size_t(n));
}

// Turns the document-wide record number into the index at which the columns store the value. With
// record 250 and a block that starts at 200 the element is 50; the start 0x7FFFFFFF, which both
// ReadHeader methods set, means no block, and the record number itself is the element.
int32_t ElementOf(const ImportExportFormat* handler) {
    return handler->blockStart == 0x7FFFFFFF ? handler->currentRecord : handler->currentRecord - handler->blockStart;
}

// Writes n pads in pieces of at most 256 bytes, so 600 goes out as 256, 256 and 88. A zero or
// negative n writes nothing, and callers rely on that: they pass width minus length without
// checking which one is larger.
void WritePads(ImportExportFormat* handler, uint8_t pad, int32_t n) {
    uint8_t pads[256];
    while (n > 0) {
        int32_t k = std::min<int32_t>(n, 256);
        std::memset(pads, pad, size_t(k));
        handler->WriteRawBytes(pads, k);
        n -= k;
    }
}

} // namespace

// --- Delimited text ---

void TextFormat::WriteTitleLine() {
    if (!settings->titleLine) return;
    uint8_t title[256];
    settings->titleText.GetPascal(title, 255, kMacKind);
    WriteMappedBytes(title + 1, title[0]);
    // The title goes through the character mapping, but delimiters are written raw, so that their
    // bytes reach the document exactly as the settings hold them.
    WriteRawBytes(settings->recordEnd, ImportExportSettings::EntryLength(settings->recordEnd));
}

// The title line and the column titles are separate choices: the first is written even where the
// second is off. With line numbers on, the titles begin with one for the number column, which
// keeps them above the values that WriteRecord writes.
bool TextFormat::WriteHeader() {
    int32_t fieldLength = ImportExportSettings::EntryLength(settings->fieldEnd);
    WriteTitleLine();
    if (!settings->columnTitles) return true;
    bool first = true;
    if (settings->lineNumbers) {
        uint8_t text[256];
        GetIndexedString(text, kRunTextList, 9);
        WriteMappedBytes(text + 1, text[0]);
        first = false;
    }
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        // The field end goes before a column and not after it, so a line has no delimiter ahead of
        // its record end. The line number counts as a first column, hence first is already false
        // when there is one.
        if (!first) WriteRawBytes(settings->fieldEnd, fieldLength);
        first = false;
        uint8_t title[256];
        c->Title(title, false, false);
        WriteMappedBytes(title + 1, title[0]);
    }
    WriteRawBytes(settings->recordEnd, ImportExportSettings::EntryLength(settings->recordEnd));
    return true;
}

bool TextFormat::WriteRecord(int32_t element) {
    int32_t fieldLength = ImportExportSettings::EntryLength(settings->fieldEnd);
    bool first = true;
    if (settings->lineNumbers) {
        char number[16];
        // Elements count from zero within the block and line numbers from one over the whole
        // export: with a block base of 200, element 0 is written as 201. The 16 bytes hold the
        // longest 32-bit number, 11 characters with its sign, and the closing zero.
        int k = std::snprintf(number, sizeof number, "%d", BlockBase() + element + 1);
        WriteRawBytes(number, k);
        first = false;
    }
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        if (!first) WriteRawBytes(settings->fieldEnd, fieldLength);
        first = false;
        uint8_t text[257];
        Handle h = 0;
        int32_t n = 0;
        c->ValueText(text, element, &h, &n, false, false);
        // ValueText answers in one of two ways: a long text comes as a handle with its length in
        // n, other values as a Pascal text whose first byte is the length. The handle has to be
        // tested first.
        if (h) WriteMappedBytes(reinterpret_cast<const uint8_t*>(TbxDeref(h)), n);
        else WriteMappedBytes(text + 1, text[0]);
    }
    WriteRawBytes(settings->recordEnd, ImportExportSettings::EntryLength(settings->recordEnd));
    return true;
}

bool TextFormat::WriteTrailer() {
    WriteRawBytes(settings->fileEnd, ImportExportSettings::EntryLength(settings->fileEnd));
    return true;
}

int32_t TextFormat::ReadHeader() {
    blockStart = 0x7FFFFFFF;
    recordCount = 0;
    SeekInput(0);
    int32_t start, length, outcome;
    // A trial scan for the first record end, made before any column is added. Outcome 2 means that
    // the limit came before a delimiter; the user is then alerted and the header refused with -1.
    ScanToDelimiter(&start, &length, &outcome, INT_MAX, kNoDelimiter, settings->recordEnd);
    if (outcome == 2) {
        ShowImportExportAlert(15, 0);
        SeekInput(0);
        return -1;
    }
    SeekInput(0);
    currentRecord = 0;
    bool failed = false;
    int32_t n = settings->firstLine;
    int32_t skipped = 0;
    // Passes over one whole line whatever its length. A failed scan is remembered in failed, which
    // also stops the loop that skips up to the data.
    auto skipLine = [&] {
        int32_t s, l, o;
        if (!ScanToDelimiter(&s, &l, &o, INT_MAX, kNoDelimiter, settings->recordEnd)) failed = true;
        ++skipped;
    };
    uint8_t value[kValueMaximum + 1];
    uint8_t text[256];
    int32_t columns = 0;
    if (settings->columnTitles) {
        for (int32_t i = 0; n >= 3 && i < n - 2; ++i) skipLine();
        ExportColumn* last = nullptr;
        while (columns < kMaximumColumns) {
            bool ok = ReadDelimitedValue(value, &length, &outcome, kValueMaximum, settings->fieldEnd,
                                         settings->recordEnd);
            // A failed read with no characters means that nothing was left. A failed read that did
            // return characters is a value cut off by the document's end, so it is still used
            // before the loop stops.
            if (!ok && length == 0) {
                failed = true;
                break;
            }
            ToPString(value, length, text);
            last = settings->AppendImportColumn(0, text, 0, last);
            ++columns;
            if (!ok) failed = true;
            if (!ok || outcome != 0) break;
        }
        ++skipped;
    }
    int32_t dataLine = settings->columnTitles ? std::max<int32_t>(n, 2) : n;
    while (skipped < dataLine - 1 && !failed) skipLine();
    // Taken after the heading lines and before the first data line is read for its types, since
    // ReadRecord measures the average record length from here.
    dataStart = InputPosition();
    if (settings->columnTitles) {
        ExportColumn* column = settings->importColumns;
        while (column) {
            bool ok = ReadDelimitedValue(value, &length, &outcome, kValueMaximum, settings->fieldEnd,
                                         settings->recordEnd);
            if (!ok && length == 0) {
                failed = true;
                break;
            }
            ToPString(value, length, text);
            column->valueType = GuessValueType(text);
            column = column->next;
            // The first 255 characters are enough to guess a type. The rest of a longer value has
            // to be passed over, or it would be read as the next column's value.
            if (outcome == 2) {
                int32_t s, l;
                ok = ScanToDelimiter(&s, &l, &outcome, INT_MAX, settings->fieldEnd, settings->recordEnd);
            }
            if (!ok) failed = true;
            if (!ok || outcome == 1) break;
        }
    } else {
        ExportColumn* last = nullptr;
        while (columns < kMaximumColumns) {
            bool ok = ReadDelimitedValue(value, &length, &outcome, kValueMaximum, settings->fieldEnd,
                                         settings->recordEnd);
            if (!ok && length == 0) {
                failed = true;
                break;
            }
            ToPString(value, length, text);
            if (length > 0) last = settings->AppendImportColumn(GuessValueType(text), nullptr, 0, last);
            else if (outcome == 0 || outcome == 1) last = settings->AppendImportColumn(0, nullptr, 0, last);
            ++columns;
            if (outcome == 2) {
                int32_t s, l;
                ok = ScanToDelimiter(&s, &l, &outcome, INT_MAX, settings->fieldEnd, settings->recordEnd);
            }
            if (!ok) failed = true;
            if (!ok || outcome == 1) break;
        }
    }
    if (recordCount <= 0) {
        int32_t after = InputPosition();
        recordCount = after > 0 ? -((documentSize - dataStart) / after) : 0;
    }
    // The input is left at the document's start and not at dataStart. ReadRecord reads from
    // wherever the input stands, so it has to be moved past any heading lines first.
    SeekInput(0);
    return failed ? kEndOfDocument : 0;
}

// Called once ReadDelimitedValue has stopped at its limit with outcome 2. On return outcome
// describes the value's real end, so ReadRecord can tell a field end from a record end. For 300
// characters, 255 were read before, 45 are scanned here, and 300 are read again.
bool TextFormat::StoreLongValue(ExportColumn* column, int32_t element, int32_t* outcome) {
    // The value's first 255 characters were read; the rest is scanned, then
    // the whole value is read again into one text.
    int32_t scanStart, scanned;
    bool ok = ScanToDelimiter(&scanStart, &scanned, outcome, kLongValueMaximum - kValueMaximum, settings->fieldEnd,
                              settings->recordEnd);
    // The position behind the scan is kept because the second reading moves the input; passRest
    // returns to it before it goes on.
    int32_t after = InputPosition();
    // A value longer than a text holds keeps its first 32767 characters; the
    // rest is passed over to the value's end, so that the next value read is
    // the next column's and the line keeps its columns.
    auto passRest = [&] {
        SeekInput(after);
        if (ok && *outcome == 2) {
            int32_t start, length;
            ok = ScanToDelimiter(&start, &length, outcome, INT_MAX, settings->fieldEnd, settings->recordEnd);
        }
        return ok;
    };
    int32_t total = kValueMaximum + scanned;
    // Back to the value's first byte: 255 stored characters before the scan,
    // plus the line feeds among them, which are never stored.
    int32_t position = scanStart;
    for (int32_t stored = 0; stored < kValueMaximum && position > 0;) {
        --position;
        // Reading a byte moves the input forward, so the step back needs a new seek for each byte.
        // With two line feeds among the 255 stored characters, the loop goes back 257 bytes.
        SeekInput(position);
        uint8_t byte;
        ReadMappedByte(&byte);
        if (byte != 10) ++stored;
    }
    Handle text = TbxNewHandle(total);
    // Without memory the value is dropped, but the input still moves past it, so the columns that
    // follow get their own values.
    if (!text) return passRest();
    SeekInput(position);
    auto* chars = reinterpret_cast<uint8_t*>(TbxDeref(text));
    for (int32_t n = 0; n < total;) {
        uint8_t byte;
        if (!ReadMappedByte(&byte)) break;
        if (byte != 10) chars[n++] = byte;
    }
    ConvertReadCharacters(chars, total);
    // The column is handed the handle itself, which is not disposed of here.
    column->StoreLongText(text, total, element, idle != 0);
    return passRest();
}

// Reads one line into the import columns, all at the same element. Surplus values are read and
// dropped, and columns the line doesn't reach get empty texts. It returns 0 while more may follow
// and kEndOfDocument once the input has run out, which can be along with a last, stored record.
int32_t TextFormat::ReadRecord() {
    ExportColumn* column = settings->importColumns;
    if (!column) return 0;
    int32_t element = ElementOf(this);
    uint8_t value[kValueMaximum + 1];
    uint8_t text[256];
    int32_t length, outcome;
    bool ok = ReadDelimitedValue(value, &length, &outcome, kValueMaximum, settings->fieldEnd, settings->recordEnd);
    if (length == 0 && !ok) {
        CountRecord(true);
        return kEndOfDocument;
    }
    if (length == 0 && outcome == 1) {
        uint8_t next;
        // An empty line is a record only if something follows it. One byte is read to find out and
        // then given back by the seek below; with nothing behind it, the line is just the
        // document's end and the total becomes the number of records already read.
        if (!ReadRawByte(&next)) {
            recordCount = currentRecord;
            return kEndOfDocument;
        }
        text[0] = 0;
        for (ExportColumn* c = column; c; c = c->next) c->StoreText(text, element, idle != 0);
        SeekInput(InputPosition() - 1);
        CountRecord(false);
        return 0;
    }
    bool ended = false;
    for (;;) {
        if (column) {
            if (outcome == 2) ok = StoreLongValue(column, element, &outcome);
            else {
                ToPString(value, length, text);
                column->StoreText(text, element, idle != 0);
            }
            column = column->next;
        } else if (outcome == 2) {
            // A surplus value longer than 255 characters is scanned to its end, because its
            // remainder would otherwise pass for further values.
            int32_t s, l;
            ok = ScanToDelimiter(&s, &l, &outcome, INT_MAX, settings->fieldEnd, settings->recordEnd);
        }
        ended = outcome == 1;
        if (!ok || ended) break;
        ok = ReadDelimitedValue(value, &length, &outcome, kValueMaximum, settings->fieldEnd, settings->recordEnd);
        if (!ok && length == 0) {
            // The document ended right after a field end: one more, empty
            // value.
            if (column) {
                text[0] = 0;
                column->StoreText(text, element, idle != 0);
                column = column->next;
            }
            break;
        }
    }
    text[0] = 0;
    // A line with fewer values than columns leaves the other columns empty: with three columns and
    // the line "a,b" under a comma delimiter, the third stores an empty text for this element.
    for (; column; column = column->next) column->StoreText(text, element, idle != 0);
    ++currentRecord;
    // The document ended without a closing record end. The record has been stored and counted all
    // the same, and the total is now exact, so it is set as a positive number.
    if (!ok) {
        recordCount = currentRecord;
        return kEndOfDocument;
    }
    // A count of zero or less is an estimate, kept negative to tell it from an exact total. With
    // 10,000 data bytes and 500 of them read for 10 records, a record averages 50 bytes and the
    // estimate becomes -200. It is not left below the number of records already read.
    if (recordCount <= 0) {
        if (-recordCount < currentRecord) {
            recordCount = -currentRecord;
        } else {
            int32_t perRecord = (InputPosition() - dataStart) / currentRecord;
            // Records too short to measure keep the estimate there is.
            if (perRecord > 0) recordCount = -((documentSize - dataStart) / perRecord);
            if (-recordCount < currentRecord) recordCount = -currentRecord;
        }
    }
    return 0;
}

int32_t TextFormat::SkipRecord() {
    int32_t start, length, outcome;
    bool ok = ScanToDelimiter(&start, &length, &outcome, kValueMaximum, kNoDelimiter, settings->recordEnd);
    // No column is touched. The flag is true when the scan ran into the document's end, as in
    // ReadRecord.
    CountRecord(!ok);
    return ok ? 0 : kEndOfDocument;
}

// --- Fixed width ---

int32_t FixedWidthFormat::Probe() {
    dataStart = InputPosition();
    TextProbe();
    int32_t start, first, outcome;
    ScanToDelimiter(&start, &first, &outcome, 1024, kNoDelimiter, settings->recordEnd);
    bool ok = ScanToDelimiter(&start, &lineLength, &outcome, 1024, kNoDelimiter, settings->recordEnd);
    int32_t result = 0;
    // The second line must reach its record end within 1024 characters; a longer one rules the
    // format out.
    if (!ok || outcome != 1) result = -1;
    bool control = false;
    uint8_t line[kValueMaximum + 1];
    for (int32_t i = 0; i < 100 && result == 0; ++i) {
        int32_t length;
        if (!ReadDelimitedValue(line, &length, &outcome, kValueMaximum, kNoDelimiter, settings->recordEnd)) {
            result = kEndOfDocument;
            break;
        }
        // A line longer than the reader's maximum has a length of its own.
        if (outcome == 2) {
            int32_t s, more;
            ScanToDelimiter(&s, &more, &outcome, INT_MAX, kNoDelimiter, settings->recordEnd);
            length += more;
        }
        if (length != lineLength) {
            result = -1;
            break;
        }
        // The length may by now include the scanned remainder of a long line, while the buffer
        // holds 255 characters at most, so both limits are needed.
        for (int32_t k = 0; k < length && k < kValueMaximum; ++k)
            if (line[k] < 32) control = true;
    }
    if (result == 0 && control) result = -1;
    if (result != 0) {
        SeekInput(0);
        return result;
    }
    SeekInput(dataStart);
    if (first != lineLength) settings->firstLine = 2;
    return 0;
}

int32_t FixedWidthFormat::ReadHeader() {
    blockStart = 0x7FFFFFFF;
    recordCount = 0;
    SeekInput(0);
    currentRecord = 0;
    bool failed = false;
    int32_t n = settings->firstLine;
    int32_t skipped = 0;
    auto skipLine = [&] {
        int32_t s, l, o;
        if (!ScanToDelimiter(&s, &l, &o, INT_MAX, kNoDelimiter, settings->recordEnd)) failed = true;
        ++skipped;
    };
    uint8_t value[kValueMaximum + 1];
    uint8_t text[256];
    int32_t length, outcome;
    // Reads the padded values of one line, giving each non-empty one to add.
    auto readLine = [&](int32_t limit, auto add) {
        for (int32_t columns = 0; columns < limit;) {
            bool ok = ReadPaddedValue(value, &length, &outcome, kValueMaximum, settings->fieldEnd, settings->recordEnd);
            if (length > 0) {
                ToPString(value, length, text);
                // The callback decides what becomes of a value and can end the line by returning
                // false, as it does below once the columns run out. The value's length is passed
                // along to serve as the column's width.
                if (!add(text, length)) break;
                ++columns;
            }
            if (!ok) failed = true;
            if (!ok || outcome == 1 || length == 0) break;
        }
    };
    if (settings->columnTitles) {
        for (int32_t i = 0; n >= 3 && i < n - 2; ++i) skipLine();
        ExportColumn* last = nullptr;
        readLine(kMaximumColumns, [&](const uint8_t* name, int32_t width) {
            last = settings->AppendImportColumn(0, name, int16_t(width), last);
            return true;
        });
        // readLine can stop before the record end, for instance at an empty value or at the column
        // limit. The rest of the titles line is then skipped, which also counts the line;
        // otherwise it only needs counting.
        if (outcome != 1 && !failed) skipLine();
        else ++skipped;
    }
    int32_t dataLine = settings->columnTitles ? std::max<int32_t>(n, 2) : n;
    while (skipped < dataLine - 1 && !failed) skipLine();
    dataStart = InputPosition();
    if (settings->columnTitles) {
        ExportColumn* column = settings->importColumns;
        readLine(INT_MAX, [&](const uint8_t* guessed, int32_t) {
            if (!column) return false;
            column->valueType = GuessValueType(guessed);
            column = column->next;
            return true;
        });
    } else {
        ExportColumn* last = nullptr;
        readLine(INT_MAX, [&](const uint8_t* guessed, int32_t width) {
            last = settings->AppendImportColumn(GuessValueType(guessed), nullptr, int16_t(width), last);
            return true;
        });
    }
    // The lineLength that Probe measured gives the first estimate, negative as in the delimited
    // format: 8,000 data bytes in lines of 40 give -200. The test guards the division when no
    // length is known.
    if (recordCount <= 0) recordCount = lineLength > 0 ? -((documentSize - dataStart) / lineLength) : 0;
    SeekInput(dataStart);
    return failed ? kEndOfDocument : 0;
}

int32_t FixedWidthFormat::GuessColumnTypes() {
    Rewind();
    uint8_t value[kValueMaximum + 1];
    uint8_t text[256];
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        int32_t length, outcome;
        // The column's width is the read limit, clamped because the buffer holds 255 characters
        // and a terminator: a width of 300 reads 255.
        bool ok = ReadPaddedValue(value, &length, &outcome, std::clamp<int32_t>(c->width, 0, kValueMaximum),
                                  settings->fieldEnd, settings->recordEnd);
        ToPString(value, length, text);
        c->valueType = GuessValueType(text);
        if (!ok || outcome == 1 || outcome == 2) break;
    }
    return 0;
}

// Cuts a line into columns by width alone; no field end is looked for. Stopping at the limit is
// therefore the normal way for a value to end, and a record end or an empty read means that the
// line is over.
int32_t FixedWidthFormat::ReadRecord() {
    int32_t element = ElementOf(this);
    uint8_t value[kValueMaximum + 1];
    uint8_t text[256];
    bool ended = false, failed = false;
    for (ExportColumn* c = settings->importColumns; c && !ended; c = c->next) {
        int32_t length, outcome;
        bool ok = ReadDelimitedValue(value, &length, &outcome, std::clamp<int32_t>(c->width, 0, kValueMaximum),
                                     kNoDelimiter, settings->recordEnd);
        if (outcome == 1 || length == 0) ended = true;
        ToPString(value, length, text);
        c->StoreText(text, element, idle != 0);
        if (!ok) {
            failed = true;
            break;
        }
    }
    // The columns are used up but the line is still open, as with widths 10 and 20 on a line of
    // 40. The remaining 10 characters and the record end have to be passed so that the next record
    // starts on its own line.
    if (!ended && !failed) {
        int32_t s, l, o;
        failed = !ScanToDelimiter(&s, &l, &o, kValueMaximum, kNoDelimiter, settings->recordEnd);
        ended = o == 1;
    }
    if (failed) {
        // A last line without a record end still counts as a record while the total is an
        // estimate. An empty read has set ended, so reaching the document's end with no characters
        // adds nothing.
        if (!ended && recordCount <= 0) ++currentRecord;
        CountRecord(true);
        return kEndOfDocument;
    }
    CountRecord(false);
    return 0;
}

bool FixedWidthFormat::WriteHeader() {
    int32_t fieldLength = ImportExportSettings::EntryLength(settings->fieldEnd);
    WriteTitleLine();
    if (!settings->columnTitles) return true;
    uint8_t pad = PadOf(settings->alphaPad);
    bool first = true;
    if (settings->lineNumbers) {
        uint8_t text[256];
        GetIndexedString(text, kRunTextList, 9);
        WriteMappedBytes(text + 1, text[0]);
        // Line numbers take a column 8 wide, here and in WriteRecord; the two must agree for the
        // title to stand above its numbers.
        WritePads(this, pad, 8 - text[0]);
        first = false;
    }
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        if (!first) WriteRawBytes(settings->fieldEnd, fieldLength);
        first = false;
        uint8_t title[256];
        c->Title(title, false, false);
        WriteMappedBytes(title + 1, title[0]);
        WritePads(this, pad, c->width - title[0]);
    }
    WriteRawBytes(settings->recordEnd, ImportExportSettings::EntryLength(settings->recordEnd));
    return true;
}

bool FixedWidthFormat::WriteRecord(int32_t element) {
    int32_t fieldLength = ImportExportSettings::EntryLength(settings->fieldEnd);
    bool first = true;
    if (settings->lineNumbers) {
        char number[16];
        int k = std::snprintf(number, sizeof number, "%d", BlockBase() + element + 1);
        // Numbers are set to the right: 42 gets six pads before it.
        WritePads(this, PadOf(settings->numberPad), 8 - k);
        WriteRawBytes(number, k);
        first = false;
    }
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        if (!first) WriteRawBytes(settings->fieldEnd, fieldLength);
        first = false;
        uint8_t type = c->valueType;
        // These two types write no characters, not even pads, but their field end is already out,
        // so the later columns keep their place in the order.
        if (type == 3 || type == 30) continue;
        int32_t w = std::max<int32_t>(c->width, 0);
        uint8_t text[257];
        Handle h = 0;
        int32_t n = 0;
        c->ValueText(text, element, &h, &n, false, false);
        const uint8_t* chars = h ? reinterpret_cast<const uint8_t*>(TbxDeref(h)) : text + 1;
        if (!h) n = text[0];
        // A value longer than its column is cut, so "Annabel" in a width of 4 becomes "Anna". This
        // also keeps the pad count below from going negative.
        n = std::min(n, w);
        bool number = type == 1 || type == 8 || type == 9 || type == 25;
        bool datePadded = type == 4 || type == 6 || type == 11;
        // Number and date types are padded in front and the others behind: in a width of 6, the
        // number 42 gets four pads before it, and the text "Ann" three after it.
        if (number || datePadded) {
            WritePads(this, PadOf(number ? settings->numberPad : settings->datePad), w - n);
            WriteMappedBytes(chars, n);
        } else {
            WriteMappedBytes(chars, n);
            WritePads(this, PadOf(settings->alphaPad), w - n);
        }
    }
    WriteRawBytes(settings->recordEnd, ImportExportSettings::EntryLength(settings->recordEnd));
    return true;
}

bool FixedWidthFormat::WriteTrailer() { return TextFormat::WriteTrailer(); }
