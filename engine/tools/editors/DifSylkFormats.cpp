// DIF (a header of topics, then one tuple of cells per record) and SYLK
// (cell records addressed by row and column). Both are line formats: lines
// are read with the text reader's line reader and written with their own
// line end, carriage return (and line feed for Windows text).
#include "engine/tools/editors/ImportExportFormats.h"

#include "engine/services/EngineResources.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest line or value the readers ask for; every buffer that takes one is a byte larger.
constexpr int32_t kLineMaximum = 255;
constexpr uint8_t kComma[4] = {',', 0, 0, 0};
constexpr uint8_t kNoDelimiter[4] = {0, 0, 0, 0};

// The place of the current record in the column arrays. A blockStart of 0x7FFFFFFF means that no
// block is set, so the record number itself serves; with blockStart 100, record 120 goes to
// element 20.
int32_t ElementOf(const ImportExportFormat* handler) {
    return handler->blockStart == 0x7FFFFFFF ? handler->currentRecord : handler->currentRecord - handler->blockStart;
}

void WriteLineEnd(ImportExportFormat* handler) {
    if (handler->settings->platform == 2) handler->WriteRawText("\r\n");
    else handler->WriteRawText("\r");
}

// The text goes out raw, so this is for the formats' own keywords and numbers; column text goes
// through WriteMappedBytes instead.
void WriteLine(ImportExportFormat* handler, const std::string& text) {
    handler->WriteRawBytes(text.data(), int32_t(text.size()));
    WriteLineEnd(handler);
}

// The value types written without quotes: as a "0,value" cell in DIF and as a bare K value in
// SYLK.
bool IsNumericColumn(uint8_t type) { return type == 1 || type == 8 || type == 9 || type == 25; }

// The number at the start of a text (a sign and digits), clamped.
int32_t NumberOf(const uint8_t* chars, int32_t n) {
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // -12,5" gives -12 and a text without digits gives 0.
    int32_t i = 0;
    while (i < n && chars[i] == ' ') ++i;
    bool negative = i < n && chars[i] == '-';
    if (i < n && (chars[i] == '-' || chars[i] == '+')) ++i;
    int64_t x = 0;
    // Clamping after each digit keeps x at INT32_MAX or less, so the next multiplication by ten
    // cannot overflow the 64-bit sum, however many digits follow.
    for (; i < n && chars[i] >= '0' && chars[i] <= '9'; ++i) x = std::min<int64_t>(x * 10 + (chars[i] - '0'), INT32_MAX);
    return int32_t(negative ? -x : x);
}

// Cuts the text to the 255 bytes a length byte can count; out must have room for 256.
void ToPString(const uint8_t* bytes, int32_t n, uint8_t* out) {
    n = std::clamp<int32_t>(n, 0, 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, bytes, size_t(n));
}

// The lengths are compared first, so "TABLES" does not pass for "TABLE" and memcmp never reads
// beyond the line.
bool LineIs(const uint8_t* line, int32_t n, const char* word) {
    int32_t k = int32_t(std::strlen(word));
    return n == k && std::memcmp(line, word, size_t(k)) == 0;
}

// The value text of a column for the writers: its text's bytes (a text
// column's handle) or the value characters.
struct ColumnValue {
    uint8_t text[257];
    Handle handle = 0;
    int32_t length = 0;
    // A set handle takes precedence over the characters in text, whose first byte is the length
    // and is skipped. The pointer is fetched anew on each call because a handle's block can move.
    const uint8_t* Bytes() const { return handle ? reinterpret_cast<const uint8_t*>(TbxDeref(handle)) : text + 1; }
    int32_t Size() const { return handle ? length : text[0]; }
};

void ValueOf(ExportColumn* c, int32_t element, ColumnValue* out) {
    c->ValueText(out->text, element, &out->handle, &out->length, false, false);
}

// --- SYLK lines ---

// One field of a cell record: its letter, and the text after it (a quoted K
// value without its quotes).
struct SylkField {
    uint8_t letter;
    bool quoted;
    std::string text;
};

// The fields of a line beginning with 'C' (none for other lines).
std::vector<SylkField> CellFields(const uint8_t* line, int32_t n) {
    // Callers test for the leading 'C' themselves; the scan starts just after it. The line
    // C;Y2;X1;K"a;b" gives Y with 2, X with 1 and a quoted K with a;b.
    std::vector<SylkField> fields;
    int32_t i = 1;
    while (i < n) {
        // A field starts at a semicolon followed by a letter; a semicolon that ends the line
        // starts none.
        if (line[i] != ';' || i + 1 >= n) {
            ++i;
            continue;
        }
        SylkField field{line[i + 1], false, {}};
        i += 2;
        // Only a K value can be quoted, and within the quotes a semicolon belongs to the text
        // instead of ending the field.
        if (field.letter == 'K' && i < n && line[i] == '"') {
            field.quoted = true;
            int32_t start = ++i;
            while (i < n && line[i] != '"') ++i;
            field.text.assign(reinterpret_cast<const char*>(line + start), size_t(i - start));
            // Whatever stands between the closing quote and the next semicolon is dropped. Without
            // a closing quote the text runs to the end of the line.
            if (i < n) ++i;
            while (i < n && line[i] != ';') ++i;
        } else {
            int32_t start = i;
            while (i < n && line[i] != ';') ++i;
            field.text.assign(reinterpret_cast<const char*>(line + start), size_t(i - start));
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

int32_t FieldNumber(const SylkField& f) {
    return NumberOf(reinterpret_cast<const uint8_t*>(f.text.data()), int32_t(f.text.size()));
}

} // namespace

// Builds a length-prefixed string: an indexed string from the engine's resources, then the
// version. The engine's resource file is made current just for the lookup and the previous one is
// put back.
void EngineNameAndVersion(uint8_t* out) {
    int16_t previous = TbxCurResFile();
    if (int16_t engine = EngineResourceFileRef()) TbxUseResFile(engine);
    GetIndexedString(out, 1001, 7);
    TbxUseResFile(previous);
    uint16_t low = uint16_t(kImportExportVersion & 0xFFFF);
    char digits[16];
    // Three hexadecimal digits of the version's low word, with dots between: 0x0612 gives 6.1.2.
    int k = std::snprintf(digits, sizeof digits, "%X.%X.%X", (low >> 8) & 0xF, (low >> 4) & 0xF, low & 0xF);
    for (int i = 0; i < k && out[0] < 255; ++i) out[++out[0]] = uint8_t(digits[i]);
}

// --- DIF ---

bool DifFormat::ReadChunk(uint8_t* topic, int32_t* value) {
    // A topic takes three lines: its name, a pair of numbers and a string. VECTORS, then 0,3, then
    // "" gives the topic VECTORS and the value 3. The result is false when the input ends before
    // the third line.
    int32_t n;
    uint8_t line[kLineMaximum + 1];
    if (!ReadTextLine(line, &n, kLineMaximum)) return false;
    ToPString(line, n, topic);
    int32_t outcome;
    // Reads up to the comma only to move past the first number, so that the next line read yields
    // the second one.
    ReadDelimitedValue(line, &n, &outcome, kLineMaximum, kComma, kNoDelimiter);
    if (!ReadTextLine(line, &n, kLineMaximum)) return false;
    *value = NumberOf(line, n);
    return ReadTextLine(line, &n, kLineMaximum);
}

// Splits the first line of a cell at its comma: "0,12.5" gives indicator 0 and the rest 12.5. An
// empty number gives INT32_MIN, which matches neither the numeric nor the text case in the
// callers.
bool DifFormat::ReadIndicator(int32_t* indicator, uint8_t* rest, int32_t* restLength) {
    uint8_t number[kLineMaximum + 1];
    int32_t n, outcome;
    ReadDelimitedValue(number, &n, &outcome, kLineMaximum, kComma, kNoDelimiter);
    *indicator = n > 0 ? NumberOf(number, n) : INT32_MIN;
    return ReadTextLine(rest, restLength, kLineMaximum);
}

// Accepts the input as DIF when TABLE comes first and both VECTORS and TUPLES come before DATA.
// Unknown topics in between are passed over.
int32_t DifFormat::Probe() {
    vectorCount = 0;
    bool table = false, vectors = false, tuples = false, data = false;
    int32_t result = 0;
    while (result == 0) {
        uint8_t topic[256];
        int32_t value = 0;
        bool read = ReadChunk(topic, &value);
        if (LineIs(topic + 1, topic[0], "TABLE")) table = true;
        else if (LineIs(topic + 1, topic[0], "VECTORS")) {
            // The vector count is kept in 16 bits, so a declared 40000 becomes 32767 and a
            // negative count becomes 0.
            vectorCount = int16_t(std::clamp<int32_t>(value, 0, INT16_MAX));
            vectors = true;
        } else if (LineIs(topic + 1, topic[0], "TUPLES")) {
            recordCount = value;
            tuples = true;
        } else if (LineIs(topic + 1, topic[0], "DATA")) {
            data = true;
        }
        // Until TABLE has been seen, any other topic refuses the input at once; after it, only
        // running out of lines ends the search.
        result = !table ? -1 : read ? 0 : kEndOfDocument;
        if (data && result == 0) {
            if (!vectors || !tuples) result = -1;
            else {
                // The first tuple starts here. ReadHeader comes back to this position twice,
                // before and after it looks at that tuple.
                dataStart = InputPosition();
                return 0;
            }
        }
    }
    // Reached only when the input is refused: the position goes back to the start, as though
    // nothing had been read.
    SeekInput(0);
    return result;
}

// Makes the import columns from the first tuple alone: a cell with indicator 0 gives a column of
// type 1, one with indicator 1 a column of type 0, and other indicators give none.
int32_t DifFormat::ReadHeader() {
    SeekInput(dataStart);
    blockStart = 0x7FFFFFFF;
    currentRecord = 0;
    uint8_t line[kLineMaximum + 1];
    int32_t n;
    // These two lines are the head of the tuple, "-1,0" and "BOT", and hold no cell.
    ReadTextLine(line, &n, kLineMaximum);
    ReadTextLine(line, &n, kLineMaximum);
    ExportColumn* last = nullptr;
    for (int16_t v = 0; v < vectorCount; ++v) {
        int32_t indicator;
        if (!ReadIndicator(&indicator, line, &n)) break;
        // The second line of the cell has to be consumed too, or the next indicator would be read
        // from it.
        ReadTextLine(line, &n, kLineMaximum);
        if (indicator == 0) last = settings->AppendImportColumn(1, nullptr, 0, last);
        else if (indicator == 1) last = settings->AppendImportColumn(0, nullptr, 0, last);
    }
    // The first tuple was only looked at, so ReadRecord must find it again as the first record.
    SeekInput(dataStart);
    return 0;
}

// Reads the two head lines of a tuple and then two lines for each import column, in list order.
// The record is counted only when all of them were there.
int32_t DifFormat::ReadRecord() {
    if (currentRecord == recordCount) return kEndOfDocument;
    int32_t element = ElementOf(this);
    uint8_t line[kLineMaximum + 1];
    uint8_t text[256];
    int32_t n;
    bool ok = ReadTextLine(line, &n, kLineMaximum);
    ok = ok && ReadTextLine(line, &n, kLineMaximum);
    // The end of the data: the tuples declared were more than there are.
    if (ok && LineIs(line, n, "EOD")) ok = false;
    for (ExportColumn* c = settings->importColumns; c && ok; c = c->next) {
        int32_t indicator;
        uint8_t rest[kLineMaximum + 1];
        int32_t restLength;
        ok = ReadIndicator(&indicator, rest, &restLength);
        bool second = ok && ReadTextLine(line, &n, kLineMaximum);
        // A numeric cell has its value on the indicator line, after the comma; a text cell has it
        // on the second line, in quotes.
        if (indicator == 0) {
            ToPString(rest, restLength, text);
            c->StoreText(text, element, idle != 0);
        } else if (indicator == 1) {
            const uint8_t* chars = line;
            // The length shrinks once for each quote: the five characters "abc" with their quotes
            // become the three of abc.
            int32_t k = n;
            if (k > 0 && chars[0] == '"') {
                ++chars;
                --k;
            }
            if (k > 0) --k; // the closing quote
            ToPString(chars, k, text);
            c->StoreText(text, element, idle != 0);
        }
        ok = ok && second;
    }
    if (!ok) {
        // The document ended before the tuples it declared: the count becomes
        // what was read, so that a run stops here.
        recordCount = currentRecord;
        return kEndOfDocument;
    }
    CountRecord(false);
    return 0;
}

// Passes over a tuple without looking at its content: two head lines and two for each vector, so 8
// lines with 3 vectors. Running out of lines fixes the record count, as in ReadRecord.
int32_t DifFormat::SkipRecord() {
    uint8_t line[kLineMaximum + 1];
    int32_t n;
    bool ok = true;
    for (int32_t i = 0; i < 2 + 2 * vectorCount && ok; ++i) ok = ReadTextLine(line, &n, kLineMaximum);
    if (!ok) {
        recordCount = currentRecord;
        return kEndOfDocument;
    }
    CountRecord(false);
    return 0;
}

// Writes the four topics in the three-line shape that ReadChunk takes apart. The numbers of
// columns and records go out before any tuple, so recordCount must be known by now.
bool DifFormat::WriteHeader() {
    uint8_t name[256];
    EngineNameAndVersion(name);
    int32_t columns = 0;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) ++columns;
    WriteLine(this, "TABLE");
    WriteLine(this, "0,1");
    WriteLine(this, "\"" + std::string(reinterpret_cast<const char*>(name + 1), name[0]) + "\"");
    WriteLine(this, "VECTORS");
    WriteLine(this, "0," + std::to_string(columns));
    WriteLine(this, "\"\"");
    WriteLine(this, "TUPLES");
    WriteLine(this, "0," + std::to_string(recordCount));
    WriteLine(this, "\"\"");
    WriteLine(this, "DATA");
    WriteLine(this, "0,0");
    WriteLine(this, "\"\"");
    return true;
}

// Each column takes two lines: a number gives "0,12" and then "V", a text gives "1,0" and then the
// text in quotes.
bool DifFormat::WriteRecord(int32_t element) {
    WriteLine(this, "-1,0");
    WriteLine(this, "BOT");
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        ColumnValue value;
        ValueOf(c, element, &value);
        if (IsNumericColumn(c->valueType)) {
            WriteRawText("0,");
            WriteMappedBytes(value.Bytes(), value.Size());
            WriteLineEnd(this);
            WriteLine(this, "V");
        } else {
            WriteLine(this, "1,0");
            WriteRawText("\"");
            WriteMappedBytes(value.Bytes(), value.Size());
            WriteRawText("\"");
            WriteLineEnd(this);
        }
    }
    return true;
}

// Has the shape of a tuple's head, with EOD in place of BOT; ReadRecord stops at that word.
bool DifFormat::WriteTrailer() {
    WriteLine(this, "-1,0");
    WriteLine(this, "EOD");
    return true;
}

// --- SYLK ---

int32_t SylkFormat::Probe() {
    // The first line decides: it must begin with "ID;". Its length is tested before the
    // comparison, and the cell lines start right after it.
    uint8_t line[kLineMaximum + 1];
    int32_t n;
    if (ReadTextLine(line, &n, kLineMaximum) && n >= 3 && std::memcmp(line, "ID;", 3) == 0) {
        dataStart = InputPosition();
        return 0;
    }
    SeekInput(0);
    return -1;
}

int32_t SylkFormat::ReadHeader() {
    SeekInput(dataStart);
    blockStart = 0x7FFFFFFF;
    currentRecord = 0;
    uint8_t line[kLineMaximum + 1];
    int32_t n;
    // Stays the result when no row other than 1 turns up before the end, so a document with a
    // single row reports its end here.
    int32_t result = kEndOfDocument;
    int32_t row = 1;
    ExportColumn* last = nullptr;
    bool stop = false;
    while (!stop && ReadTextLine(line, &n, kLineMaximum)) {
        if (n > 0 && line[0] == 'E') break;
        if (n == 0 || line[0] != 'C') continue;
        for (const SylkField& f : CellFields(line, n)) {
            if (f.letter == 'Y') {
                // The row holds for the following lines too, since a cell line may leave out its
                // Y.
                row = FieldNumber(f);
                if (row != 1) {
                    result = 0;
                    stop = true;
                    break;
                }
            } else if (f.letter == 'K' && row == 1) {
                uint8_t text[256];
                ToPString(reinterpret_cast<const uint8_t*>(f.text.data()), int32_t(f.text.size()), text);
                // Each value in row 1 makes a column. Unquoted values give type 1; quoted ones get
                // a type guessed from their text.
                last = settings->AppendImportColumn(f.quoted ? GuessValueType(text) : uint8_t(1), nullptr, 0, last);
            }
        }
    }
    if (recordCount <= 0) {
        int32_t read = InputPosition() - dataStart;
        // An estimate, negative to keep it apart from an exact count: the size of the data divided
        // by the bytes scanned for row 1. With 10000 bytes of data and 100 scanned it is -100.
        // Nothing scanned gives 0, which avoids a division by zero.
        recordCount = read > 0 ? -((documentSize - dataStart) / read) : 0;
    }
    SeekInput(dataStart);
    return result;
}

void SylkFormat::EndOfDocument(bool recordHasCells) {
    // The last record, ended by the document rather than by the next row,
    // counts when it holds cells; the count is then exact.
    if (recordHasCells) {
        ++currentRecord;
        recordCount = currentRecord;
    } else {
        CountRecord(true);
    }
}

// Collects the cell lines of one row, and learns that the row is over only from a line of a later
// one. Rows count from 1, so record 0 wants row 1.
int32_t SylkFormat::ReadRecord() {
    int32_t element = ElementOf(this);
    int32_t wanted = currentRecord + 1;
    ExportColumn* column = settings->importColumns;
    // The 1-based number of the column that column points to; the two must always advance
    // together.
    int32_t position = 1;
    uint8_t line[kLineMaximum + 1];
    int32_t n;
    bool cells = false;
    for (;;) {
        int32_t start = InputPosition();
        bool read = ReadTextLine(line, &n, kLineMaximum);
        if (!read || (n > 0 && line[0] == 'E')) {
            if (!read) SeekInput(start);
            EndOfDocument(cells);
            return kEndOfDocument;
        }
        if (n == 0 || line[0] != 'C') continue;
        std::vector<SylkField> fields = CellFields(line, n);
        bool passOver = false;
        // All fields are searched for a row before any value is stored, so a line of another row
        // leaves this record untouched.
        for (const SylkField& f : fields) {
            if (f.letter == 'Y') {
                int32_t row = FieldNumber(f);
                // A row already passed cannot start a record again: its line
                // is passed over, so that every read moves on.
                if (row < wanted) {
                    passOver = true;
                    break;
                }
                if (row != wanted) {
                    // The line of a later row is given back for the next call. If row 5 comes
                    // while row 3 is wanted, records 3 and 4 come out without cells and the line
                    // is used at last for row 5.
                    SeekInput(start);
                    CountRecord(false);
                    return 0;
                }
            }
        }
        if (passOver) continue;
        cells = true;
        for (const SylkField& f : fields) {
            if (f.letter == 'X') {
                int32_t x = FieldNumber(f);
                // X moves forward only: at position 2, X4 goes on by two columns. Past the last
                // column the pointer is null, and further values are ignored.
                while (column && position < x) {
                    column = column->next;
                    ++position;
                }
            } else if (f.letter == 'K') {
                if (!column) continue;
                uint8_t text[256];
                ToPString(reinterpret_cast<const uint8_t*>(f.text.data()), int32_t(f.text.size()), text);
                column->StoreText(text, element, idle != 0);
                // Moving on after each value lets a following cell without an X land in the next
                // column.
                column = column->next;
                ++position;
            }
        }
    }
}

// Follows the same row rules as ReadRecord but stores nothing, so skipping and reading agree on
// where a record ends.
int32_t SylkFormat::SkipRecord() {
    int32_t wanted = currentRecord + 1;
    uint8_t line[kLineMaximum + 1];
    int32_t n;
    bool cells = false;
    for (;;) {
        int32_t start = InputPosition();
        bool read = ReadTextLine(line, &n, kLineMaximum);
        if (!read || (n > 0 && line[0] == 'E')) {
            SeekInput(start);
            EndOfDocument(cells);
            return kEndOfDocument;
        }
        if (n == 0 || line[0] != 'C') continue;
        bool passOver = false;
        for (const SylkField& f : CellFields(line, n)) {
            if (f.letter != 'Y') continue;
            int32_t row = FieldNumber(f);
            if (row < wanted) passOver = true;
            if (row > wanted) {
                SeekInput(start);
                CountRecord(false);
                return 0;
            }
        }
        if (!passOver) cells = true;
    }
}

// Begins with the "ID;" that Probe asks for.
bool SylkFormat::WriteHeader() {
    uint8_t name[256];
    EngineNameAndVersion(name);
    WriteLine(this, "ID;P" + std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    return true;
}

bool SylkFormat::WriteRecord(int32_t element) {
    int32_t x = 1;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next, ++x) {
        // Only the first cell names the row; the others rely on it being carried over. The row
        // counts from 1 over the whole export: a block base of 100 and element 4 give Y105.
        if (x == 1) WriteRawText(("C;Y" + std::to_string(BlockBase() + element + 1) + ";X1").c_str());
        else WriteRawText(("C;X" + std::to_string(x)).c_str());
        WriteRawText(";K");
        ColumnValue value;
        ValueOf(c, element, &value);
        uint8_t type = c->valueType;
        if (IsNumericColumn(type)) {
            // Numbers go out raw and the listed types as mapped text in quotes. For any other type
            // the K stays empty, as it does for type 2 without a text.
            WriteRawBytes(value.Bytes(), value.Size());
        } else if (type == 0 || type == 4 || type == 6 || type == 11 || type == 24 ||
                   (type == 2 && value.handle && value.length > 0)) {
            WriteRawText("\"");
            WriteMappedBytes(value.Bytes(), value.Size());
            WriteRawText("\"");
        }
        WriteLineEnd(this);
    }
    return true;
}

bool SylkFormat::WriteTrailer() {
    // The line that makes ReadRecord and SkipRecord end the document.
    WriteLine(this, "E");
    return true;
}
