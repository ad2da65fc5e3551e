// The format handler's common part: choosing a handler for a document,
// opening and choosing import and export documents, the record position of
// a run, and the character readers and writers of the line formats.
#include "engine/tools/editors/ImportExportFormats.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/TextTables.h"
#include "framework/foundation/Collation.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Files.h"

#include <cstring>

namespace {

// Shared base of the document handlers for import and export: it picks a handler by file type or
// by letting candidates probe the document, then serves records in blocks. A run probes first,
// then calls ReadHeader and loads blocks, which pull records through NextRecord: read from the
// document on import, fetched from the table on export. Reading goes through one window buffer and
// a logical position, so values and lines can step back a byte cheaply. The settings own the
// attached handler, and the columns point back to it. Delimiters and platform are shared state in
// the settings, which probing may change.
constexpr int32_t kProbeLimit = 65536;

// Null without a process record or when no input map is set; readers then leave the bytes as they
// are.
const uint8_t* ImportMap() {
    ProcessRecord* process = CurrentProcessRecord();
    return process ? process->channelInputMap : nullptr;
}

const uint8_t* ExportMap() {
    ProcessRecord* process = CurrentProcessRecord();
    return process ? process->channelOutputMap : nullptr;
}

bool IsTextType(uint32_t type) {
    return type == kTextDocumentType || type == kCsvDocumentType || type == kPrnDocumentType ||
           type == kXmlDocumentType;
}

// Probes the handler: kept (attached) when it accepts, freed otherwise.
bool ProbeAndKeep(ImportExportSettings* settings, ImportExportFormat* handler, uint8_t format) {
    // The handler is attached before it probes, which also frees the one attached before. When it
    // refuses, attaching null frees it again. The format number stays at the refused value, so the
    // next attempt or the caller has to set it.
    AttachFormatHandler(settings, handler);
    settings->format = format;
    if (handler->Probe() == 0) return true;
    AttachFormatHandler(settings, nullptr);
    return false;
}

// The fixed-width and delimited text choice of a text document.
bool ChooseTextHandler(ImportExportSettings* settings, int32_t size, bool formatIsFixed) {
    if (settings->textOnly) return ProbeAndKeep(settings, new TextFormat(settings, size), kDelimitedFormat);
    // The fixed-width attempt runs with an empty field delimiter. The old one is kept aside and
    // put back when that attempt refuses, because the delimited handler made next works with it.
    uint8_t keptFieldEnd[4];
    std::memcpy(keptFieldEnd, settings->fieldEnd, 4);
    settings->fieldEnd[0] = 0;
    auto* fixed = new FixedWidthFormat(settings, size);
    if (formatIsFixed) {
        AttachFormatHandler(settings, fixed);
        settings->format = kFixedWidthFormat;
        // The probe's result is ignored here: with the format already given as fixed-width, the
        // handler stays attached whatever it finds.
        fixed->Probe();
        return true;
    }
    if (ProbeAndKeep(settings, fixed, kFixedWidthFormat)) return true;
    std::memcpy(settings->fieldEnd, keptFieldEnd, 4);
    return ProbeAndKeep(settings, new TextFormat(settings, size), kDelimitedFormat);
}

// Matches one byte against a delimiter, advancing or restarting the match;
// a byte that breaks a partial match is tried again as the delimiter's
// first byte, so "CR CR LF" still ends a "CR LF" record.
bool Advance(const uint8_t* delimiter, int32_t length, int32_t* match, uint8_t byte) {
    // An empty delimiter never matches. Without this test a length of 0 would equal the match
    // count at once and end every value at its first byte.
    if (length == 0) return false;
    if (byte == delimiter[*match]) ++*match;
    else *match = byte == delimiter[0] ? 1 : 0;
    if (*match == length) {
        *match = 0;
        return true;
    }
    return false;
}

} // namespace

// --- The handler ---

ImportExportFormat::ImportExportFormat(ImportExportSettings* owner, int32_t size)
    : settings(owner), inputStream(owner->documentStream), documentSize(size) {}

int32_t ImportExportFormat::FetchRecord() { return FetchExportRecord(this); }

// On import this parses the next record of the document, on export it fetches one from the table,
// so LoadBlock and StepBack need not know the direction beyond this call.
int32_t ImportExportFormat::NextRecord() { return Reads() ? ReadRecord() : FetchRecord(); }

// The base probe accepts every document, since TextProbe returns 0 in each case; its use lies in
// setting platform, record end and dataStart.
int32_t ImportExportFormat::Probe() { return TextProbe(); }

int32_t ImportExportFormat::ReadHeader() {
    if (Reads()) {
        // 0x7FFFFFFF marks that no block is loaded, so the next LoadBlock can't mistake old column
        // arrays for the wanted records.
        blockStart = 0x7FFFFFFF;
        currentRecord = 0;
    } else {
        Rewind();
        currentRecord = 0;
    }
    return 0;
}

// Records per block, fewer when values may be large. It depends on the flags Prepare sets, so a
// change of columns needs Prepare again before blocks are loaded. Pictures are tested before
// texts: a table with both loads 20 at a time.
int32_t ImportExportFormat::BlockSize() const {
    if (idle) return 50;
    if (hasPictures) return 20;
    if (hasTexts) return 50;
    return 200;
}

// Derives the block size flags and whether whole arrays may be moved instead of single records.
// The arrays setting starts at 0 and is raised at the end when no column objects; a run through a
// form leaves early with all three cleared.
void ImportExportFormat::Prepare() {
    hasPictures = 0;
    hasTexts = 0;
    settings->arrays = 0;
    if (settings->useForm) return;
    uint8_t arrays = 1;
    Handle own = GetTableDefinition(settings->table);
    for (ExportColumn* c = settings->CurrentColumns(); c; c = c->next) {
        uint8_t type = c->valueType;
        // On import the type of the target field decides, not the type noted in the column. A
        // column without a table field counts as type 0, which sets neither flag.
        if (Reads()) type = c->source && c->source->tableDefinition ? c->source->FieldType() : uint8_t(0);
        if (type == 3 || type == 30) hasPictures = 1;
        if (type == 2) hasTexts = 1;
        if (type == 2 || type == 3 || type == 11 || type == 30) arrays = 0;
        // A block transfer needs a field of the table for every column.
        if (!c->source || !c->source->tableDefinition || c->source->tableDefinition != own || c->source->field < 1)
            arrays = 0;
    }
    // An update creates nothing, so it never goes through arrays (which
    // make every element a new record).
    if (Reads() && settings->importMode == 2) arrays = 0;
    settings->arrays = arrays;
}

void ImportExportFormat::Rewind() {
    if (Reads()) {
        // Reading goes back to the first byte after whatever the probe skipped, not to byte 0. The
        // record count found so far is kept.
        SeekInput(dataStart);
        blockStart = 0x7FFFFFFF;
        currentRecord = 0;
        return;
    }
    totalRecords = settings->table > 0 ? CountRecordsInTable(settings->table) : 0;
    TableContext* context = settings->table > 0 ? GetTableContext(settings->table) : nullptr;
    // The records the open transaction created count too.
    ProcessRecord* process = CurrentProcessRecord();
    if (context && process && process->inTransaction) totalRecords += context->transactionRecordCount;
    // Either the whole table or the current selection is exported; without a table context the
    // selection counts as empty.
    recordCount = settings->allRecords ? totalRecords : context ? context->count : 0;
    blockStart = 0x7FFFFFFF;
    currentRecord = 0;
}

int32_t ImportExportFormat::SeekRecord(int32_t n) {
    if (!Reads()) {
        currentRecord = n;
        return 0;
    }
    // Records have no index, so a document can only be skipped forwards: from record 7 to 5 the
    // reading starts again at dataStart and skips five. Seeking to the current record moves
    // nothing, except for 0, which goes to dataStart in any case.
    if (n < currentRecord || n == 0) {
        SeekInput(dataStart);
        currentRecord = 0;
    }
    // The loop relies on SkipRecord to raise currentRecord or to return a nonzero result; one that
    // did neither would never let it end.
    int32_t result = 0;
    while (currentRecord < n && result == 0) result = SkipRecord();
    return result;
}

int32_t ImportExportFormat::StepBack() {
    if (!Reads() || currentRecord <= 1) return 0;
    int32_t target = currentRecord - 1;
    SeekInput(0);
    // Steps back by reading again from byte 0: at record 5 the document is probed anew, which sets
    // dataStart, and four records are read. currentRecord is cleared after the probe so that the
    // loop counts from the start. A record that fails ends the loop early, and the result is still
    // 0.
    Probe();
    currentRecord = 0;
    while (currentRecord < target)
        if (NextRecord() != 0) break;
    return 0;
}

// The sign of recordCount tells whether the total is known. Reading three records takes it from 0
// to -1, -2 and -3; the end of the document then makes it 3.
void ImportExportFormat::CountRecord(bool atEnd) {
    if (atEnd && recordCount < 0) {
        recordCount = currentRecord;
        return;
    }
    ++currentRecord;
    // After a seek back the highest count stays: at record 1 with recordCount -3 nothing changes,
    // because 3 is not below 1.
    if (recordCount <= 0 && -recordCount < currentRecord) recordCount = -currentRecord;
}

int32_t ImportExportFormat::LoadBlock(int32_t first, int32_t count) {
    int32_t size = BlockSize();
    // A block already loaded serves the request when it covers all of it. With a block of 200
    // starting at 0, first 150 and count 50 are served, while count 51 loads anew. The sums are
    // 64-bit so that large record numbers can't overflow.
    if (blockStart != 0x7FFFFFFF && blockStart <= first && int64_t(first) + count <= int64_t(blockStart) + size)
        return 0;
    if (Reads()) {
        // A positive recordCount is the final total, so a start beyond it is refused without
        // touching the document.
        if (recordCount > 0 && recordCount < first) return kEndOfDocument;
        SeekRecord(first);
        // Taken from currentRecord rather than from first, because the seek may have stopped early
        // at the end of the document.
        blockStart = currentRecord;
        for (ExportColumn* c = settings->importColumns; c; c = c->next) c->RecycleArray();
        int32_t result = 0, loaded = 0;
        while (loaded < size) {
            result = NextRecord();
            if (result != 0) break;
            ++loaded;
        }
        // The count may still be negative here, so its magnitude is used. With 450 records and
        // blocks of 200, the last block holds 450 % 200 = 50, and the arrays are cut to that. This
        // holds as long as blocks start at multiples of the block size.
        int32_t magnitude = recordCount < 0 ? -recordCount : recordCount;
        if (result != 0 && magnitude % size != 0)
            for (ExportColumn* c = settings->importColumns; c; c = c->next) c->SetArrayCount(magnitude % size);
        return result;
    }
    currentRecord = first;
    blockStart = first;
    // The arrays are emptied before either way of filling them, by whole arrays or record by
    // record, so no values of the previous block remain.
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) c->EmptyArray();
    if (settings->arrays) return ExportBlockByArrays(this, first, size);
    int32_t result = 0;
    for (int32_t i = 0; i < size && result == 0; ++i) result = FetchRecord();
    return result;
}

void ImportExportFormat::SeekInput(int32_t position) {
    if (inputStream) {
        // Import only moves the logical position; the stream itself is repositioned when
        // FillWindow runs. Seeks inside the window therefore cost no file access. A negative
        // position becomes 0.
        readPosition_ = position < 0 ? 0 : position;
        return;
    }
    if (outputStream) outputStream->SetPosition(position);
}

int32_t ImportExportFormat::InputPosition() {
    // The stream's own position would be wrong here: it lies behind the window already read, ahead
    // of the bytes handed out.
    if (inputStream) return readPosition_;
    if (outputStream) return outputStream->GetPosition();
    return 0;
}

bool ImportExportFormat::FillWindow(int32_t position) {
    // The window is marked invalid first, so a failed read can't leave old bytes looking valid for
    // the new position.
    windowValid_ = false;
    if (!inputStream || position < 0) return false;
    inputStream->SetPosition(position);
    int32_t n = int32_t(sizeof window_);
    inputStream->ReadBytes(window_, &n);
    if (n <= 0) return false;
    windowStart_ = position;
    // The window may be filled only in part near the end of the document, so readers compare with
    // this count and not with the buffer's size.
    windowFill_ = n;
    windowValid_ = true;
    return true;
}

// At the end of the document this returns false and leaves the position unchanged, so callers that
// step back do so only after a byte was really read.
bool ImportExportFormat::ReadRawByte(uint8_t* byte) {
    int32_t p = readPosition_;
    if (!windowValid_ || p < windowStart_ || p >= windowStart_ + windowFill_) {
        if (!FillWindow(p)) return false;
    }
    *byte = window_[p - windowStart_];
    readPosition_ = p + 1;
    return true;
}

// Copies bytes unmapped and unconverted, window by window: with 100 bytes left in the window and
// 150 wanted, it takes 100, refills and takes 50. A result below n means the document ended.
int32_t ImportExportFormat::ReadRawBytes(void* out, int32_t n) {
    auto* bytes = static_cast<uint8_t*>(out);
    int32_t got = 0;
    while (got < n) {
        int32_t p = readPosition_;
        if (!windowValid_ || p < windowStart_ || p >= windowStart_ + windowFill_) {
            if (!FillWindow(p)) break;
        }
        int32_t available = windowStart_ + windowFill_ - p;
        int32_t take = n - got < available ? n - got : available;
        std::memcpy(bytes + got, window_ + (p - windowStart_), size_t(take));
        got += take;
        readPosition_ = p + take;
    }
    return got;
}

bool ImportExportFormat::ReadMappedByte(uint8_t* byte) {
    if (!ReadRawByte(byte)) return false;
    if (const uint8_t* map = ImportMap()) *byte = map[*byte];
    return true;
}

// Converts a finished value in place, for Windows text only. It runs after the matching, so
// delimiters are compared with bytes that went through the channel's map but not through this
// table.
void ImportExportFormat::ConvertReadCharacters(uint8_t* chars, int32_t n) {
    if (settings->platform != 2 || n <= 0) return;
    const uint8_t* table = GetAnsiToMacTable();
    for (int32_t i = 0; i < n; ++i) chars[i] = table[chars[i]];
}

// Decides the platform from the first carriage return within the probe limit: "a CR LF" gives 2,
// "a CR b" gives 1. Without a return, a line feed gives 2, and a text with neither gives 1. The
// read position is put back, and the result is 0 in each case.
int32_t ImportExportFormat::TextProbe() {
    int32_t start = InputPosition();
    bool windows = false, sawReturn = false, sawLineFeed = false;
    for (int32_t i = 0; i < kProbeLimit; ++i) {
        uint8_t byte;
        if (!ReadRawByte(&byte)) break;
        if (byte == 10) sawLineFeed = true;
        if (byte != 13) continue;
        sawReturn = true;
        uint8_t next;
        windows = ReadRawByte(&next) && next == 10;
        break;
    }
    SeekInput(start);
    // Lines ended by a bare line feed (as Linux programs write them) read
    // as Windows text whose records end at the line feed.
    bool lineFeedsOnly = !sawReturn && sawLineFeed;
    uint8_t found = windows || lineFeedsOnly ? 2 : 1;
    // Delimiters are reset only when the platform changes, so probing the same document again
    // keeps those set since.
    if (found != settings->platform) {
        settings->platform = found;
        settings->ResetDelimiters();
    }
    if (lineFeedsOnly) {
        // This comes after the reset, which could otherwise replace the line feed as record end.
        std::memset(settings->recordEnd, 0, 4);
        settings->recordEnd[0] = 10;
    }
    dataStart = start;
    return 0;
}

// --- Characters ---

// The matching shared by ReadDelimitedValue and ScanToDelimiter: bytes are
// stored into buffer when there is one, counted either way.
bool ImportExportFormat::MatchValue(uint8_t* buffer, int32_t* length, int32_t* outcome, int32_t maximum,
                                    const uint8_t* f, const uint8_t* r) {
    *length = 0;
    *outcome = 2;
    // Outcome 0 means ended by the field delimiter, 1 by the record end and 2 by neither. With no
    // room asked for, nothing is read and the call still succeeds.
    if (maximum <= 0) return true;
    int32_t fLength = ImportExportSettings::EntryLength(f), rLength = ImportExportSettings::EntryLength(r);
    int32_t fMatch = 0, rMatch = 0;
    uint8_t byte = 0;
    bool ok;
    // Every byte of every value imported comes through here: the channel's
    // map is looked up once, and the bytes are taken from the read window in
    // place while it holds them (ReadMappedByte fills it again).
    const uint8_t* map = ImportMap();
    // A byte that neither starts a delimiter nor is a line feed, read while
    // no delimiter is partly matched, is only stored: such runs are taken
    // in one loop (an empty delimiter matches nothing: its first byte stands
    // in as a line feed, which stops the run anyway).
    const uint8_t fFirst = fLength ? f[0] : 10, rFirst = rLength ? r[0] : 10;
    int32_t n = 0;
    for (;;) {
        int32_t p = readPosition_;
        if (windowValid_ && p >= windowStart_ && p < windowStart_ + windowFill_) {
            if (fMatch == 0 && rMatch == 0) {
                const uint8_t* at = window_ + (p - windowStart_);
                int32_t room = windowStart_ + windowFill_ - p;
                // The run is limited by the room left as well as by the window, so the buffer
                // never receives more than maximum bytes.
                if (room > maximum - n) room = maximum - n;
                int32_t i = 0;
                for (; i < room; ++i) {
                    uint8_t b = map ? map[at[i]] : at[i];
                    if (b == fFirst || b == rFirst || b == 10) break;
                    if (buffer) buffer[n + i] = b;
                }
                n += i;
                p += i;
                readPosition_ = p;
                // A value that fills the room stops before its delimiter: with maximum 3, "abc"
                // and a tab give length 3 and outcome 2, and the tab is the next byte read.
                if (n >= maximum) {
                    ok = true;
                    break;
                }
                // The run used up the window without meeting a special byte; the next turn finds
                // the position outside it and refills.
                if (i == room) continue;
            }
            byte = window_[p - windowStart_];
            readPosition_ = p + 1;
            if (map) byte = map[byte];
            ok = true;
        } else if (!(ok = ReadMappedByte(&byte))) {
            break;
        }
        if (Advance(f, fLength, &fMatch, byte)) {
            // The delimiter's earlier bytes were stored as part of the value before the match was
            // complete. With the delimiter "||", reading "ab||" has stored three bytes when the
            // second bar arrives, and 3 - 1 leaves "ab".
            n -= fLength - 1;
            *outcome = 0;
            break;
        }
        if (Advance(r, rLength, &rMatch, byte)) {
            // The record end's characters already stored are removed; a
            // line feed is never stored, so it is not counted back.
            int32_t stored = 0;
            // With the record end CR LF, "ab" and the CR are stored as three bytes; the LF
            // completes the match, one byte counts back and the length is 2.
            for (int32_t i = 0; i < rLength - 1; ++i) stored += r[i] != 10;
            n -= stored;
            *outcome = 1;
            break;
        }
        // Line feeds inside a value are dropped and take no room.
        if (byte != 10) {
            if (buffer) buffer[n] = byte;
            ++n;
        }
        if (n >= maximum) break;
    }
    *length = n;
    if (*length < 0) *length = 0;
    // When the delimiter ended in a carriage return, a line feed right after it belongs to the
    // same line end and is taken too. Otherwise the next value would begin with it. Any other byte
    // is given back; at the end of the document there is nothing to give back.
    if (ok && (*outcome == 0 || *outcome == 1) && byte == 13) {
        uint8_t next;
        if (ReadMappedByte(&next) && next != 10) readPosition_--;
    }
    return ok;
}

bool ImportExportFormat::ReadDelimitedValue(uint8_t* buffer, int32_t* length, int32_t* outcome, int32_t maximum,
                                            const uint8_t* f, const uint8_t* r) {
    bool ok = MatchValue(buffer, length, outcome, maximum, f, r);
    ConvertReadCharacters(buffer, *length);
    return ok;
}

bool ImportExportFormat::ReadPaddedValue(uint8_t* buffer, int32_t* length, int32_t* outcome, int32_t maximum,
                                         const uint8_t* f, const uint8_t* r) {
    *length = 0;
    if (maximum <= 0) {
        *outcome = 2;
        return true;
    }
    int32_t fLength = ImportExportSettings::EntryLength(f), rLength = ImportExportSettings::EntryLength(r);
    int32_t fMatch = 0, rMatch = 0, pads = 0;
    uint8_t pad = settings->alphaPad[0];
    uint8_t byte = 0;
    bool ok;
    *outcome = 2;
    while ((ok = ReadMappedByte(&byte))) {
        // Tested on the byte after the third pad. With a space as pad, "ab   cd" has stored five
        // bytes when "c" arrives: the value is "ab" with its three spaces, and "c" is given back
        // for the next column.
        if (pads > 2) {
            // A run of three or more pads ends the column: the rest of the
            // run belongs to it.
            *outcome = 0;
            while (byte == pad && *length < maximum) {
                buffer[(*length)++] = byte;
                if (!ReadMappedByte(&byte)) {
                    ok = false;
                    break;
                }
            }
            if (ok && byte != pad) readPosition_--;
            break;
        }
        if (Advance(f, fLength, &fMatch, byte)) {
            *length -= fLength - 1;
            *outcome = 0;
            break;
        }
        if (Advance(r, rLength, &rMatch, byte)) {
            int32_t stored = 0;
            for (int32_t i = 0; i < rLength - 1; ++i) stored += r[i] != 10;
            *length -= stored;
            *outcome = 1;
            break;
        }
        // Only consecutive pads count: any other byte restarts the count.
        pads = byte == pad && pad != 0 ? pads + 1 : 0;
        if (byte != 10) buffer[(*length)++] = byte;
        if (*length >= maximum) break;
    }
    if (*length < 0) *length = 0;
    if (ok && *outcome == 1 && byte == 13) {
        uint8_t next;
        if (ReadMappedByte(&next) && next != 10) readPosition_--;
    }
    return ok;
}

// Measures a value without storing it, passing over the same bytes as ReadDelimitedValue would.
// The length counts the bytes that would be stored, so line feeds within the value are not in it.
bool ImportExportFormat::ScanToDelimiter(int32_t* start, int32_t* length, int32_t* outcome, int32_t maximum,
                                         const uint8_t* f, const uint8_t* r) {
    *start = InputPosition();
    return MatchValue(nullptr, length, outcome, maximum, f, r);
}

// A line longer than maximum is read to its end and the rest dropped, so the next call starts on a
// new line: with maximum 3, "abcdef" gives "abc". An empty line gives length 0 and true.
bool ImportExportFormat::ReadTextLine(uint8_t* buffer, int32_t* length, int32_t maximum) {
    *length = 0;
    uint8_t byte = 0;
    bool ok;
    bool ended = false;
    while ((ok = ReadMappedByte(&byte))) {
        if (byte == 13) {
            uint8_t next;
            if (ReadMappedByte(&next) && next != 10) readPosition_--;
            ended = true;
            break;
        }
        // A line feed without a carriage return before it ends the line
        // (Linux line ends); one after a carriage return was taken above.
        if (byte == 10) {
            ended = true;
            break;
        }
        if (*length < maximum) buffer[(*length)++] = byte;
    }
    ConvertReadCharacters(buffer, *length);
    // A last line without a line end still counts as read.
    return ended || *length > 0;
}

// Follows the same line ends as ReadTextLine, so both stay in step over a document. Having seen
// any byte makes an unended last line count, even when maximum is 0.
bool ImportExportFormat::SkipTextLine(int32_t* start, int32_t* length, int32_t maximum) {
    *start = InputPosition();
    *length = 0;
    uint8_t byte = 0;
    bool ended = false, any = false;
    while (ReadMappedByte(&byte)) {
        any = true;
        if (byte == 13) {
            uint8_t next;
            if (ReadMappedByte(&next) && next != 10) readPosition_--;
            ended = true;
            break;
        }
        if (byte == 10) {
            ended = true;
            break;
        }
        if (*length < maximum) ++*length;
    }
    return ended || any;
}

void ImportExportFormat::WriteRawBytes(const void* bytes, int32_t count) {
    if (outputStream && count > 0) outputStream->WriteBytes(bytes, count);
}

void ImportExportFormat::WriteRawText(const char* text) { WriteRawBytes(text, int32_t(std::strlen(text))); }

// The order of the steps matters: the delimiters are looked for in the unmapped byte, then the
// channel's map applies, then the Mac to ANSI table for Windows documents. The caller's bytes stay
// unchanged.
void ImportExportFormat::WriteMappedBytes(const uint8_t* bytes, int32_t count) {
    if (!outputStream || count <= 0) return;
    static const uint8_t* const kIdentity = [] {
        static uint8_t table[256];
        for (int b = 0; b < 256; ++b) table[b] = uint8_t(b);
        return table;
    }();
    // Every byte of every value exported comes through here: one loop
    // without choices, an absent map standing in as the identity.
    const uint8_t* map = ExportMap();
    if (!map) map = kIdentity;
    const uint8_t* toAnsi = settings->platform == 2 ? GetMacToAnsiTable() : kIdentity;
    // A delimiter's first byte becomes a space; an empty delimiter (0)
    // matches no byte.
    const int32_t fieldFirst = settings->fieldEnd[0] ? settings->fieldEnd[0] : -1;
    const int32_t recordFirst = settings->recordEnd[0] ? settings->recordEnd[0] : -1;
    // The output goes through a fixed buffer, so a value of any length needs no allocation: 2500
    // bytes are written as 1024, 1024 and 452.
    uint8_t chunk[1024];
    for (int32_t done = 0; done < count;) {
        int32_t n = count - done < int32_t(sizeof chunk) ? count - done : int32_t(sizeof chunk);
        const uint8_t* from = bytes + done;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t b = from[i];
            // A delimiter's first byte within a value would look like its end when the document is
            // read again. With a tab as field delimiter, "a", tab, "b" is written as "a b".
            if (b == recordFirst || b == fieldFirst) b = ' ';
            chunk[i] = toAnsi[map[b]];
        }
        outputStream->WriteBytes(chunk, n);
        done += n;
    }
}

// Guesses a type from one length-prefixed value: 1 for a number, 6 for a boolean, 4 for a date, 11
// for a time and 0 for anything else. The order decides when several fit.
uint8_t ImportExportFormat::GuessValueType(const uint8_t* value) {
    uint8_t point = uint8_t(GetTextTables().IntlDecimalPoint[1] ? GetTextTables().IntlDecimalPoint[1] : '.');
    uint8_t pad = settings->numberPad[0];
    bool number = true;
    for (int i = 1; i <= value[0]; ++i) {
        uint8_t c = value[i];
        if (!((c >= '0' && c <= '9') || c == '-' || c == point || (pad && c == pad))) number = false;
    }
    // The test looks at characters, not at their order, so "12-3" passes as a number, and so does
    // an empty value.
    if (number) return 1;
    uint8_t text[256];
    int16_t flag = 0;
    if (TextToBoolean(value, &flag)) {
        BooleanToText(flag, text);
        if (ComparePStringsWildcard(text, value) == 0) return 6;
    }
    DateRecord date{};
    TextToDate(value, &date);
    // A date counts only when one of the 15 forms writes it back as the value reads, so a text the
    // parser merely tolerates is not taken for a date. Booleans and times are checked the same
    // way.
    if (IsValidDate(&date) && date.year != 0)
        for (int16_t form = 0; form <= 14; ++form) {
            DateToText(&date, text, form);
            if (ComparePStringsWildcard(text, value) == 0) return 4;
        }
    int32_t seconds = 0;
    TextToTime(value, &seconds);
    for (int16_t form = 0; form <= 5; ++form) {
        SecondsToTimeText(seconds, text, form);
        if (text[0] && ComparePStringsWildcard(text, value) == 0) return 11;
    }
    return 0;
}

// --- Handlers and documents ---

void AttachFormatHandler(ImportExportSettings* settings, ImportExportFormat* handler) {
    // Takes over ownership and deletes the handler attached before, unless it is the same one. The
    // columns of both lists are pointed to the new handler, or to null, so none keeps a deleted
    // one.
    if (settings->handler && settings->handler != handler) delete settings->handler;
    settings->handler = handler;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) c->handler = handler;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) c->handler = handler;
}

// The caller owns the new handler until it is attached; an unknown format gives null.
ImportExportFormat* NewFormatHandler(ImportExportSettings* settings, uint8_t format, int32_t documentSize) {
    switch (format) {
    case kDelimitedFormat: return new TextFormat(settings, documentSize);
    case kFixedWidthFormat: return new FixedWidthFormat(settings, documentSize);
    case kDifFormat: return new DifFormat(settings, documentSize);
    case kSylkFormat: return new SylkFormat(settings, documentSize);
    case kDbfFormat: return new DbfFormat(settings, documentSize);
    case kNativeFormat: return new NativeFormat(settings, documentSize);
    default: return nullptr;
    }
}

bool CreateFormatHandler(ImportExportSettings* settings, int32_t size, uint32_t type) {
    AttachFormatHandler(settings, nullptr);
    // The format is read here before any probe overwrites it: an earlier choice of fixed-width
    // holds for the new document.
    if (IsTextType(type)) return ChooseTextHandler(settings, size, settings->format == kFixedWidthFormat);
    switch (type) {
    case kNativeDocumentType: return ProbeAndKeep(settings, new NativeFormat(settings, size), kNativeFormat);
    case kBinaryDocumentType:
    case kDbfDocumentType: return ProbeAndKeep(settings, new DbfFormat(settings, size), kDbfFormat);
    case kDifDocumentType: return ProbeAndKeep(settings, new DifFormat(settings, size), kDifFormat);
    case kSylkDocumentType: return ProbeAndKeep(settings, new SylkFormat(settings, size), kSylkFormat);
    default: break;
    }
    // A document of another type is offered to each structured format in turn and to the text
    // handlers last. A known type above gets no such second try: when its handler refuses, the
    // result is false.
    for (uint8_t format : {kSylkFormat, kDifFormat, kDbfFormat, kNativeFormat})
        if (ProbeAndKeep(settings, NewFormatHandler(settings, format, size), format)) return true;
    return ChooseTextHandler(settings, size, false);
}

uint32_t DocumentTypeOfFormat(uint8_t format) {
    switch (format) {
    case kDifFormat: return kDifDocumentType;
    case kSylkFormat: return kSylkDocumentType;
    case kDbfFormat: return kDbfDocumentType;
    case kNativeFormat: return kNativeDocumentType;
    default: return kTextDocumentType;
    }
}

uint32_t ImportDocumentType(DiskFile* document) {
    if (!document) return 0;
    // A document object with a type of its own answers at once; otherwise the type comes from the
    // file's Finder information, and the general type stands in when that can't be read.
    if (!document->IsAnyType()) return document->GetFileType();
    FSSpec location;
    FInfo info{};
    if (document->GetToolboxFileSpec(&location) != noErr || TbxFSpGetFInfo(&location, &info) != noErr)
        return kAnyFileType;
    return info.fdType;
}

namespace {

bool SameDocument(DiskFile* a, DiskFile* b) {
    UnicodeHandleString pathA, pathB;
    a->GetNameWithExtension(&pathA);
    b->GetNameWithExtension(&pathB);
    return pathA.CompareString(&pathB, 1) == 0;
}

} // namespace

bool OpenImportDocument(ImportExportSettings* settings, DiskFile* document, uint32_t readAs) {
    if (!document) return false;
    settings->RefreshDocumentName();
    // The attached document is kept (with its stream) when the same file is
    // given again; only a new handler is made. Names are compared by their
    // whole path, so a file of the same name elsewhere is not taken for it.
    if (settings->document && settings->documentStream &&
        (document == settings->document || SameDocument(document, settings->document))) {
        // The function takes over the document passed in. Here the attached object stays in use,
        // so a second object for the same file is deleted.
        if (document != settings->document) delete document;
        settings->ReleaseImportColumns();
        AttachFormatHandler(settings, nullptr);
        if (!CreateFormatHandler(settings, settings->documentStream->GetLength(),
                                 readAs ? readAs : ImportDocumentType(settings->document))) {
            settings->CloseImportDocument();
            return false;
        }
    } else {
        auto* stream = new FileStream(document);
        // The new stream is opened before the old one is closed, so a file that can't be opened
        // leaves the attached document and its handler in place.
        if (stream->OpenForReading() != 0) {
            delete stream;
            delete document;
            return false;
        }
        if (settings->documentStream) {
            settings->CloseImportDocument();
            settings->ReleaseImportColumns();
            AttachFormatHandler(settings, nullptr);
        }
        settings->document = document;
        settings->documentStream = stream;
        settings->RefreshDocumentName();
        // A nonzero readAs overrides the document's own type, so a file can be read as a format
        // its type doesn't name.
        if (!CreateFormatHandler(settings, stream->GetLength(), readAs ? readAs : ImportDocumentType(document))) {
            ShowImportExportAlert(6, 3);
            return false;
        }
    }
    settings->ReleaseImportColumns();
    settings->handler->ReadHeader();
    return true;
}

bool ImportDataFromFile(ImportExportSettings* settings) {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return false;
    ToolboxResourceFile engineFile(EngineResourceFileRef());
    MacString255 name;
    name.SetFromText("Import data", kAnsiKind);
    int32_t index = 0;
    DiskFile* chosen = environment->AskFileToOpenNamed(&engineFile, &name, &index);
    if (!chosen) return false;
    return OpenImportDocument(settings, chosen);
}

bool ChooseExportFile(ImportExportSettings* settings) {
    static const char* const kTitles[] = {"Export TEXT", "Export TEXT", "Export DIFF",
                                          "Export SYLK", "Export DBF",  "Export QZ"};
    // The titles are indexed by format number, so this check guards the array. A new format needs
    // a title in the same position.
    if (settings->format > kNativeFormat) return false;
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return false;
    uint32_t type = DocumentTypeOfFormat(settings->format);
    FileDialog dialog;
    MacString255 title;
    title.SetFromText(kTitles[settings->format], kAnsiKind);
    dialog.SetTitle(&title);
    dialog.AddFilter(new FileTypeFilter(kTitles[settings->format], type, kDocumentCreator));
    dialog.SetSelectedIndex(1);
    DiskFile suggested("", type, kDocumentCreator);
    DiskFile* chosen = environment->RunSaveFileDialog(&dialog, &suggested);
    if (!chosen) return false;
    // The previous export document is closed only once a file was chosen; cancelling the dialog
    // leaves it attached.
    settings->CloseExportDocument();
    settings->document = chosen;
    settings->RefreshDocumentName();
    return true;
}

bool AttachExportDocument(ImportExportSettings* settings, StringObject* path) {
    // An empty path is refused before anything is closed, so the current export document survives.
    if (!path || path->GetLength() == 0) return false;
    auto* document = new DiskFile(path, 0, 0);
    settings->CloseExportDocument();
    settings->document = document;
    settings->RefreshDocumentName();
    return true;
}

bool AttachBareHandler(ImportExportSettings* settings) {
    // Attaches the base class itself, with document size 0: records can be counted and fetched in
    // blocks without any document format.
    AttachFormatHandler(settings, new ImportExportFormat(settings, 0));
    return settings->handler != nullptr;
}

int32_t ReprobeTextFormat(ImportExportSettings* settings, uint8_t format) {
    settings->ReleaseImportColumns();
    AttachFormatHandler(settings, nullptr);
    settings->format = format;
    int32_t size = settings->documentStream ? settings->documentStream->GetLength() : 0;
    // Every format other than fixed-width gets the delimited handler. Unlike ProbeAndKeep, the
    // handler stays attached whatever the probe returns; the caller receives the result.
    ImportExportFormat* handler = format == kFixedWidthFormat ? static_cast<ImportExportFormat*>(new FixedWidthFormat(settings, size))
                                                              : new TextFormat(settings, size);
    AttachFormatHandler(settings, handler);
    // The probe takes the current position as the start of the data, so it has to begin at byte 0.
    handler->SeekInput(0);
    return handler->Probe();
}

void ShowImportExportAlert(int16_t code, int32_t error) {
    int16_t item = 0;
    // Maps the code to an item of the alert list; other codes leave the message empty.
    switch (code) {
    case 2: item = 4; break;
    case 6: item = 3; break;
    case 11: item = 2; break;
    case 14: item = 5; break;
    case 15: item = 6; break;
    case 16: item = 7; break;
    default: break;
    }
    uint8_t message[256] = {0};
    if (item) GetIndexedString(message, kImportExportAlertList, item);
    // Three error codes bring up the error dialog with a number of its own, such as 203 with 33.
    // Others show a plain alert: OpenImportDocument's code 6 with error 3 shows item 3 alone.
    int16_t errorNumber = error == 203 ? 33 : error == 204 ? 44 : error == 211 ? 47 : 0;
    if (errorNumber) ShowErrorDialog(message, nullptr, nullptr, errorNumber);
    else ShowAlert(message);
}

void ShowNoRecordsAlert(int16_t kind) {
    uint8_t message[256] = {0};
    // Any kind other than 1 shows the alert with an empty message.
    if (kind == 1) GetIndexedString(message, kImportExportAlertList, 1);
    ShowAlert(message);
}
