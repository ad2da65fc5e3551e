// The report document: its defaults, its file (most significant byte first,
// converted through the byte-order descriptions of the record, the column
// entry and the break row), older files without the format marker, and the
// memory the record owns.
//
// A file's counts are checked against its length before anything is
// allocated, and a file that fails leaves the record owning nothing, so a
// damaged document costs a message and no memory.
#include "engine/tools/reports/Reports.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Numbers of the byte-order descriptions handed to FromFile and ToFile. Each one has to go with
// the structure whose bytes are passed, since the swap walks the data by the description and knows
// nothing of the C++ type.
constexpr int16_t kRecordDescription = 55;
constexpr int16_t kColumnDescription = 56;
constexpr int16_t kBreakRowDescription = 57;
constexpr int16_t kCodeHeaderDescription = 31;
// An older file's column entry fills bytes 0..131 and 152..193.
constexpr int32_t kOldColumnFirstPart = 132;
// The second part of an older entry goes to 132 + 20 = 152, and the 20 bytes between stay zero
// from the cleared column.
constexpr int32_t kOldColumnGap = 20;

// Swaps the structure in place, so a second call on the same bytes would undo the first. The
// walked offset starts at 0 for each structure and is dropped afterwards.
void FromFile(int16_t description, void* data, int32_t size) {
    int32_t walked = 0;
    SwapStructureFromFile(description, data, 0, &walked, size);
}
void ToFile(int16_t description, void* data, int32_t size) {
    int32_t walked = 0;
    SwapStructureToFile(description, data, 0, &walked, size);
}

// Builds the word from single bytes, so it works on any alignment and in any machine order: bytes
// 0x12, 0x34 give 0x1234.
uint16_t ReadBigWord(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }
void AppendBigWord(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}
void Append(std::vector<uint8_t>* out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// The fields that only mean something in memory, cleared in a record read
// from a file or written to one.
void ClearMemoryFields(ReportDocument* r) {
    // A handle that came from a file is a meaningless number here, and disposing it would damage
    // memory, so it is cleared before anything can fail and clean up.
    r->columns = 0;
    r->hasFormulaColumn = 0;
    r->hasForeignColumn = 0;
}
// Only forgets the handles and frees none of them. Callers working on a copy of a live column take
// out the handles they still need first.
void ClearMemoryFields(ReportColumn* c) {
    c->formula = 0;
    c->cellJustification = 0;
    c->cellStyle = 0;
    c->printValue = 0;
    c->breakValue = 0;
    c->breakValueLength = 0;
    c->cellText = 0;
    c->cellTextLength = 0;
    c->breakRows = 0;
}

// All zero, so its byte count is 0 as well. The caller owns the handle, which is 0 when memory
// fails.
Handle EmptyFormula() { return TbxNewHandleClear(kNewCodeSize); }

// The table definition formulas of the report are checked against: the
// report's table when the structure has it.
Handle ValidationTable(int16_t table) {
    // Table numbers run from 1 to the table count. A report naming a table outside that range gets
    // its formulas checked with no definition at all.
    return table >= 1 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
}

// An older-layout formula in file order turned into current code, 0 when
// it cannot be.
Handle ConvertOldLayoutFormula(const uint8_t* bytes, int32_t size) {
    // The swap works in place, so it runs on a private copy and the caller's file bytes stay as
    // they were for other attempts.
    Handle raw = TbxNewHandle(size);
    if (!raw) return 0;
    std::memcpy(TbxDeref(raw), bytes, size_t(size));
    Handle code = 0;
    // This swap answers true when it worked, while SwapTypedItemList answers true when the list is
    // malformed. The clone is a separate handle, so the raw copy goes away on both outcomes.
    if (SwapTokenListByteOrder(TbxDeref(raw), size)) code = CloneOldLayoutCode(raw);
    TbxDisposeHandle(raw);
    return code;
}

// A formula read from the file (L bytes in file order) as current code: a
// formula that cannot be converted or no longer matches the structure
// becomes the empty formula. 0 only when memory fails.
Handle ReadFormula(const uint8_t* bytes, int32_t size, bool currentFormat, int16_t table) {
    // Too short to hold even a header, which covers a stored length of 0. The column still gets a
    // formula, so the load goes on.
    if (size < kCodeHeaderSize) return EmptyFormula();
    Handle definition = ValidationTable(table);
    if (currentFormat) {
        Handle code = TbxNewHandle(size);
        if (!code) return 0;
        uint8_t* p = TbxDeref(code);
        std::memcpy(p, bytes, size_t(size));
        // The header has to be in memory order before CodeByteCount can read the count from it.
        FromFile(kCodeHeaderDescription, p, kCodeHeaderSize);
        // A count past the bytes there are is cut to them.
        const int32_t count = std::min<int32_t>(CodeByteCount(code), size - kCodeHeaderSize);
        // For example, a header claiming 50 bytes with only 10 behind it is set to 10, so the item
        // swap below stays inside the handle.
        if (CodeByteCount(code) > count) SetCodeByteCount(code, count);
        // The swap can change this shared flag. Saving and restoring it keeps a trial on one
        // formula from showing up in other code that uses the flag.
        const uint8_t overflow = gUtil.SwapOverflowFlag;
        const bool malformed = SwapTypedItemList(1, count, TbxDeref(code) + kCodeHeaderSize);
        gUtil.SwapOverflowFlag = overflow;
        // A result of 0 means the tokens were accepted. Ownership of the handle passes to the
        // caller; on rejection it is freed, and the older conversion starts again from the
        // untouched file bytes.
        if (!malformed && ValidateTokens(definition, code) == 0) return code;
        TbxDisposeHandle(code);
    }
    // An older file's formula, or one the current layout does not read.
    Handle code = ConvertOldLayoutFormula(bytes, size);
    if (code && ValidateTokens(definition, code) == 0) return code;
    if (code) TbxDisposeHandle(code);
    return EmptyFormula();
}

// The handles are zeroed after they are freed, so calling this twice on one column does no harm.
// The column entry itself belongs to the columns block and is not freed here.
void DisposeColumnContents(ReportColumn* c) {
    if (c->formula) TbxDisposeHandle(c->formula);
    if (c->breakRows) TbxDisposeHandle(c->breakRows);
    if (c->breakValue) TbxDisposeHandle(c->breakValue);
    if (c->cellText) TbxDisposeHandle(c->cellText);
    c->formula = c->breakRows = c->breakValue = c->cellText = 0;
}

} // namespace

// --- Defaults and access ---

void InitReportDefaults(int16_t table, ReportDocument* r) {
    // Overwrites the record without freeing anything, so it must not own columns at this point.
    // Counts, sort entries and hidden lines get their defaults from this clearing; only the other
    // values are set below.
    std::memset(r, 0, sizeof *r);
    int16_t font = 0, size = 0;
    GetDefaultListFont(&font, &size);
    r->topMargin = r->bottomMargin = 25;
    r->leftMargin = r->rightMargin = 15;
    r->headerFont = r->footerFont = r->defaultFont = font;
    r->headerSize = r->footerSize = r->defaultSize = size;
    r->withFrame = 1;
    // One break row is the least a document may have: both the reader and CheckReportDocument
    // refuse a smaller count.
    r->breakRowCount = 1;
    r->tableNumber = table;
    r->destination = kReportToPrinter;
    r->unused832 = -1;
    // The print manager fills a handle, while the record keeps the bytes inline, hence the detour.
    // If memory fails, the print record simply stays zero.
    Handle scratch = TbxNewHandleClear(kPrintRecordBytes);
    if (scratch) {
        // The print manager is opened only when the job is free: a printout
        // that holds it keeps it.
        const bool openHere = PrintJobOwner == 0;
        if (openHere) OpenPrintManager();
        TbxPrintDefault(scratch);
        if (openHere) ClosePrintManager();
        std::memcpy(r->printRecord, TbxDeref(scratch), kPrintRecordBytes);
        TbxDisposeHandle(scratch);
    }
    // An empty block rather than 0, because CheckReportDocument refuses a document without a
    // columns handle, even one with no columns.
    r->columns = TbxNewHandle(0);
}

Handle NewReportDocument(int16_t table) {
    Handle h = TbxNewHandleClear(kReportRecordBytes);
    if (!h) return 0;
    // The defaults are built on the stack since setting them allocates memory, which can move an
    // unlocked block under a pointer into it. The byte copy then hands the columns handle over to
    // the new document.
    ReportDocument record;
    InitReportDefaults(table, &record);
    std::memcpy(TbxDeref(h), &record, sizeof record);
    return h;
}

// Bits count from the high end of each byte: bit 10 is in byte 10 / 8 = 1 under mask 0x80 >> 2 =
// 0x20. A bit outside 0..31 reads as not hidden, and setting one does nothing.
bool ReportLineHidden(const ReportDocument* r, int32_t bit) {
    if (bit < 0 || bit >= 32) return false;
    return (r->hiddenLines[bit / 8] & (0x80 >> (bit % 8))) != 0;
}
void SetReportLineHidden(ReportDocument* r, int32_t bit, bool hidden) {
    if (bit < 0 || bit >= 32) return;
    const uint8_t mask = uint8_t(0x80 >> (bit % 8));
    if (hidden) r->hiddenLines[bit / 8] |= mask;
    else r->hiddenLines[bit / 8] &= uint8_t(~mask);
}

// The pointer leads into a relocatable block. Fetch it again after a call that may allocate memory
// or resize the columns, as the loops here do.
ReportColumn* ReportColumns(const ReportDocument* r) {
    return r->columns ? TbxDerefAs<ReportColumn>(r->columns) : nullptr;
}
ReportBreakRow* ReportBreakRows(const ReportColumn* c) {
    return c->breakRows ? TbxDerefAs<ReportBreakRow>(c->breakRows) : nullptr;
}

// --- Memory ---

void DisposeReportColumns(ReportDocument* r) {
    if (r->columns) {
        // The count is held to what the block can really contain: a count of 5 over a block with
        // room for 3 columns frees the contents of 3. A negative count frees only the block.
        const int32_t room = TbxGetHandleSize(r->columns) / int32_t(sizeof(ReportColumn));
        const int32_t n = std::min<int32_t>(std::max<int16_t>(r->columnCount, 0), room);
        // The contents go before the block, because their handles are stored in it.
        for (int32_t i = 0; i < n; ++i) DisposeColumnContents(&TbxDerefAs<ReportColumn>(r->columns)[i]);
        TbxDisposeHandle(r->columns);
    }
    // Both fields are reset together, so a second call finds nothing to free and the count never
    // outlives its block.
    r->columns = 0;
    r->columnCount = 0;
}

void DisposeReportDocument(Handle document) {
    if (!document) return;
    {
        // The pointer into the record is used across several Memory Manager calls, so the record
        // is locked. The inner block ends the lock before the handle itself is disposed.
        HandleLock lock(document);
        DisposeReportColumns(TbxDerefAs<ReportDocument>(document));
    }
    TbxDisposeHandle(document);
}

// Both allocations come before the new column is stored, and the count rises last, so a failure
// leaves the existing columns and their count as they were. The record must not move meanwhile:
// one that lives in a handle has to be locked.
bool AppendReportColumn(ReportDocument* record) {
    const int16_t count = std::max<int16_t>(record->columnCount, 0);
    // At least one row is made, even when the record's count is lower, to match the minimum the
    // document check asks for.
    const int16_t rows = std::max<int16_t>(record->breakRowCount, 1);
    Handle breakRows = TbxNewHandleClear(int32_t(rows) * kReportBreakRowBytes);
    if (!breakRows) return false;
    for (int16_t k = 0; k < rows; ++k) {
        ReportBreakRow& row = TbxDerefAs<ReportBreakRow>(breakRows)[k];
        row.rowFont = record->defaultFont;
        row.rowSize = record->defaultSize;
        row.rowStyle = record->defaultStyle;
    }
    if (!record->columns) record->columns = TbxNewHandle(0);
    if (!record->columns) {
        TbxDisposeHandle(breakRows);
        return false;
    }
    // Resizing returns no result, so the error has to be read by the very next call, before
    // another one replaces it.
    TbxSetHandleSize(record->columns, int32_t(count + 1) * int32_t(sizeof(ReportColumn)));
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(breakRows);
        return false;
    }
    ReportColumn c{};
    c.titleFont = c.detailFont = record->defaultFont;
    c.titleSize = c.detailSize = record->defaultSize;
    c.titleStyle = c.detailStyle = record->defaultStyle;
    c.isFieldColumn = 1;
    c.autoWidth = 1;
    c.unused170 = 2;
    c.width = 20;
    c.breakRows = breakRows;
    // Assigning the whole structure also fills the grown part of the block, whose bytes are
    // undefined until now. From here the column owns its break rows.
    TbxDerefAs<ReportColumn>(record->columns)[count] = c;
    record->columnCount = int16_t(count + 1);
    return true;
}

// Makes a deep copy of break rows and formulas. The target's columns field is overwritten, not
// freed, which suits a record just copied byte for byte, whose handle still belongs to the source.
// The other fields, the break row count among them, are left to the caller.
bool CopyReportColumns(const ReportDocument* from, ReportDocument* to) {
    to->columns = 0;
    to->columnCount = 0;
    const int16_t count = std::max<int16_t>(from->columnCount, 0);
    Handle columns = TbxNewHandleClear(int32_t(count) * int32_t(sizeof(ReportColumn)));
    if (!columns) return false;
    to->columns = columns;
    for (int16_t i = 0; i < count; ++i) {
        ReportColumn c = ReportColumns(from)[i];
        Handle rows = c.breakRows, formula = c.formula;
        // Drops the source's handles from the copy, so the two documents never share one. Cell
        // text and break values are not duplicated; the copy starts without them.
        ClearMemoryFields(&c);
        // TbxHandToHand replaces the handle in the variable by its duplicate. When it fails the
        // field stays 0, and the check below notices by comparing with the source.
        if (rows && TbxHandToHand(&rows) == noErr) c.breakRows = rows;
        if (formula && TbxHandToHand(&formula) == noErr) c.formula = formula;
        TbxDerefAs<ReportColumn>(columns)[i] = c;
        // The count follows the columns stored so far, so a failure at the third column frees
        // three entries, including the half-copied one.
        to->columnCount = int16_t(i + 1);
        if ((ReportColumns(from)[i].breakRows && !c.breakRows) || (ReportColumns(from)[i].formula && !c.formula)) {
            DisposeReportColumns(to);
            return false;
        }
    }
    to->columnCount = count;
    return true;
}

bool CheckReportDocument(Handle document) {
    // The size is tested before the record is looked at, since a smaller block would put the
    // fields below outside it.
    if (!document || !TbxIsValidHandle(document) || TbxGetHandleSize(document) < kReportRecordBytes) return false;
    const ReportDocument* r = TbxDerefAs<ReportDocument>(document);
    if (r->columnCount < 0 || r->breakRowCount < 1 || r->breakRowCount > kMostReportBreakRows + 1 ||
        r->sortCount < 0 || r->sortCount > kMostReportSortEntries)
        return false;
    if (!r->columns || !TbxIsValidHandle(r->columns) ||
        TbxGetHandleSize(r->columns) < int32_t(r->columnCount) * int32_t(sizeof(ReportColumn)))
        return false;
    // An entry's size is a column number counted from 1 and its sign is separate, so -3 needs at
    // least three columns.
    for (int16_t k = 0; k < r->sortCount; ++k)
        if (std::abs(r->sortEntries[k]) > r->columnCount) return false;
    for (int16_t i = 0; i < r->columnCount; ++i) {
        const ReportColumn& c = ReportColumns(r)[i];
        if (!c.breakRows || !TbxIsValidHandle(c.breakRows) ||
            TbxGetHandleSize(c.breakRows) < int32_t(r->breakRowCount) * kReportBreakRowBytes)
            return false;
        // A missing formula is accepted; only a handle that is present has to be valid.
        if (c.formula && !TbxIsValidHandle(c.formula)) return false;
    }
    return true;
}

// --- The file image ---

bool WriteReportDocumentBytes(const ReportDocument* record, std::vector<uint8_t>* out) {
    // The image is two words, the record, and then for each column its entry, its break rows and,
    // for a formula column, a length word with the code. The swaps work in place, so each part is
    // copied first and the live document keeps its memory order.
    out->clear();
    AppendBigWord(out, kReportFormatMarker);
    // The reader steps over this second word without looking at it.
    AppendBigWord(out, 1);
    ReportDocument r = *record;
    ClearMemoryFields(&r);
    // The minus sign tells the reader that the columns' repeat and hidden bytes count: font 3 is
    // stored as -3 and read back as 3. Taking the absolute value first keeps an already negative
    // font negative.
    r.defaultFont = int16_t(-std::abs(r.defaultFont));
    // The print record's idle procedure is a number of this run only.
    std::memset(r.printRecord + kPrintRecordIdleOffset, 0, 4);
    // After this the copy's numbers are in file order, so the loops below take their counts from
    // the original record.
    ToFile(kRecordDescription, &r, kReportRecordBytes);
    Append(out, &r, kReportRecordBytes);
    bool good = true;
    const int16_t rowCount = std::max<int16_t>(record->breakRowCount, 0);
    for (int16_t i = 0; i < record->columnCount; ++i) {
        ReportColumn c = ReportColumns(record)[i];
        const Handle rows = c.breakRows, formula = c.formula;
        ClearMemoryFields(&c);
        ToFile(kColumnDescription, &c, kReportColumnFileBytes);
        Append(out, &c, kReportColumnFileBytes);
        for (int16_t k = 0; k < rowCount; ++k) {
            // A row missing from memory is written as zeros. The reader expects the record's full
            // number of rows for each column, and a skipped one would shift everything after it.
            ReportBreakRow row{};
            if (rows && TbxGetHandleSize(rows) >= (k + 1) * kReportBreakRowBytes)
                row = TbxDerefAs<ReportBreakRow>(rows)[k];
            std::memset(row.accumulators, 0, sizeof row.accumulators);
            ToFile(kBreakRowDescription, &row, kReportBreakRowBytes);
            Append(out, &row, kReportBreakRowBytes);
        }
        // The flag is read from the live column because the local copy is already in file order.
        if (ReportColumns(record)[i].isFieldColumn) continue;
        // A formula column: its code's size, then the code in file order.
        std::vector<uint8_t> code(kNewCodeSize, 0);
        if (formula && TbxGetHandleSize(formula) >= kCodeHeaderSize) {
            // The length word is read back as a signed number and a negative one is refused, so
            // 32767 is the most that can be stored.
            const int32_t size = std::min<int32_t>(TbxGetHandleSize(formula), 32767);
            code.assign(TbxDeref(formula), TbxDeref(formula) + size);
        }
        // In memory the count has its low byte first: bytes 0x2C, 0x01 mean 300. It is read before
        // the header is swapped, and cut to the bytes that follow the header.
        const int32_t count = std::min<int32_t>(code[2] | code[3] << 8, int32_t(code.size()) - kCodeHeaderSize);
        const uint8_t overflow = gUtil.SwapOverflowFlag;
        // A malformed formula makes the result false, but the image is still completed, so the
        // lengths and the columns after it stay in step.
        if (SwapTypedItemList(0, count, code.data() + kCodeHeaderSize)) good = false;
        gUtil.SwapOverflowFlag = overflow;
        ToFile(kCodeHeaderDescription, code.data(), kCodeHeaderSize);
        AppendBigWord(out, uint16_t(code.size()));
        Append(out, code.data(), code.size());
    }
    return good;
}

// Everything is built in a local record and handed over only on success. After a failure the
// caller's record has no columns and its other fields are unchanged. Columns it held before are
// not freed, so it must come in owning none.
OSErr ReadReportDocumentBytes(const uint8_t* bytes, int32_t size, ReportDocument* record) {
    record->columns = 0;
    record->columnCount = 0;
    if (!bytes || size < kReportRecordBytes) return eofErr;
    const bool currentFormat = ReadBigWord(bytes) == kReportFormatMarker;
    int32_t at = 0;
    ReportDocument r;
    if (currentFormat) {
        if (size < 4 + kReportRecordBytes) return eofErr;
        at = 4;
    }
    // An older file's first two words are the margins: the record from 0.
    std::memcpy(&r, bytes + at, kReportRecordBytes);
    at += kReportRecordBytes;
    // The whole record is swapped before a single field is used; the counts below would otherwise
    // be read with their bytes reversed.
    FromFile(kRecordDescription, &r, kReportRecordBytes);
    ClearMemoryFields(&r);
    std::memset(r.printRecord + kPrintRecordIdleOffset, 0, 4);
    // A negated font marks a file whose columns carry their repeat and
    // hidden bytes; font 0 cannot be negated, so with the format marker it
    // counts as marked too.
    const bool keepFlags = r.defaultFont < 0 || (currentFormat && r.defaultFont == 0);
    // -32768 has no positive counterpart in 16 bits, so it becomes 32767.
    r.defaultFont = r.defaultFont == INT16_MIN ? INT16_MAX : int16_t(std::abs(r.defaultFont));
    const int16_t columnCount = r.columnCount;
    // From here the record's count means columns loaded so far, which is what DisposeReportColumns
    // needs if the load fails; the count from the file lives in the local variable.
    r.columnCount = 0;
    // The counts the rest of the file is read by must fit the file.
    const int32_t entryBytes = currentFormat ? kReportColumnFileBytes : kOldReportColumnFileBytes;
    if (columnCount < 0 || r.breakRowCount < 1 || r.sortCount < 0 || r.sortCount > kMostReportSortEntries)
        return paramErr;
    for (int16_t k = 0; k < r.sortCount; ++k) {
        const int16_t c = int16_t(std::abs(r.sortEntries[k]));
        if (c < 1 || c > columnCount) return paramErr;
    }
    // The least a column takes: with 2 break rows, one entry plus twice the row size. Formulas
    // come on top and are checked as they are met. The 64-bit arithmetic keeps large counts from
    // wrapping past the test.
    const int64_t columnBytes = int64_t(entryBytes) + int64_t(r.breakRowCount) * kReportBreakRowBytes;
    if (int64_t(columnCount) * columnBytes > int64_t(size - at)) return eofErr;
    r.columns = TbxNewHandleClear(int32_t(columnCount) * int32_t(sizeof(ReportColumn)));
    if (!r.columns) return memFullErr;
    OSErr error = noErr;
    for (int16_t i = 0; i < columnCount && error == noErr; ++i) {
        ReportColumn c{};
        uint8_t* raw = reinterpret_cast<uint8_t*>(&c);
        if (currentFormat) {
            std::memcpy(raw, bytes + at, kReportColumnFileBytes);
        } else {
            std::memcpy(raw, bytes + at, kOldColumnFirstPart);
            std::memcpy(raw + kOldColumnFirstPart + kOldColumnGap, bytes + at + kOldColumnFirstPart,
                        size_t(kOldReportColumnFileBytes - kOldColumnFirstPart));
        }
        at += entryBytes;
        FromFile(kColumnDescription, &c, kReportColumnFileBytes);
        ClearMemoryFields(&c);
        // Without the mark these two bytes of the file mean nothing, so both settings start off.
        if (!keepFlags) c.repeatValues = c.hidden = 0;
        const int32_t rowBytes = int32_t(r.breakRowCount) * kReportBreakRowBytes;
        // The copy below needs no length test of its own: the check before the loop covers the
        // first column, and the one at the end of each pass covers the next.
        c.breakRows = TbxNewHandle(rowBytes);
        if (!c.breakRows) {
            error = memFullErr;
            // Leaving without storing the column loses nothing, as it owns no handle yet.
            break;
        }
        std::memcpy(TbxDeref(c.breakRows), bytes + at, size_t(rowBytes));
        at += rowBytes;
        for (int16_t k = 0; k < r.breakRowCount; ++k) {
            ReportBreakRow* row = TbxDerefAs<ReportBreakRow>(c.breakRows) + k;
            FromFile(kBreakRowDescription, row, kReportBreakRowBytes);
            std::memset(row->accumulators, 0, sizeof row->accumulators);
        }
        if (!c.isFieldColumn) {
            if (size - at < 2) {
                error = eofErr;
            } else {
                // A stored length above 32767 turns negative here and ends the load below.
                const int16_t length = int16_t(ReadBigWord(bytes + at));
                at += 2;
                // ReadFormula gives 0 only for lack of memory. A formula that no longer fits the
                // structure comes back empty, so it does not stop the document from loading.
                if (length < 0 || length > size - at) error = eofErr;
                else if (!(c.formula = ReadFormula(bytes + at, length, currentFormat, r.tableNumber))) error = memFullErr;
                else at += length;
            }
        }
        // Stored and counted even when the formula failed, so that the cleanup after the loop
        // finds and frees this column's break rows.
        TbxDerefAs<ReportColumn>(r.columns)[i] = c;
        r.columnCount = int16_t(i + 1);
        // The rows that count must be there before the next column is read.
        if (error == noErr && i + 1 < columnCount && int64_t(columnCount - i - 1) * columnBytes > int64_t(size - at))
            error = eofErr;
    }
    if (error != noErr) {
        DisposeReportColumns(&r);
        return error;
    }
    *record = r;
    return noErr;
}

// --- Files ---

namespace {

// An empty file gives no error and no bytes; ReadReportDocumentBytes then refuses it as too short.
// Once opened, the file is closed whatever happens in between.
OSErr ReadWholeFile(const FSSpec& location, std::vector<uint8_t>* bytes) {
    int16_t ref = 0;
    OSErr error = TbxFSpOpenDF(&location, fsRdPerm, &ref);
    if (error != noErr) return error;
    int32_t length = 0;
    error = TbxGetEOF(ref, &length);
    if (error == noErr && length > 0) {
        bytes->resize(size_t(length));
        int32_t count = length;
        error = TbxSetFPos(ref, fsFromStart, 0);
        // The count goes in as the bytes wanted and comes back as the bytes read, so a short read
        // shows up in the comparison below.
        if (error == noErr) error = TbxFSRead(ref, &count, bytes->data());
        if (error == noErr && count != length) error = eofErr;
    }
    TbxFSClose(ref);
    return error;
}

} // namespace

bool LoadReportDocument(const uint8_t* name, ReportDocument* record, FSSpec* location) {
    uint8_t copy[256] = {0};
    // The name starts with its length byte, so length + 1 bytes are copied, at most 256. The
    // dialog gets this copy because its answer is read back from the same buffer.
    if (name) std::memcpy(copy, name, size_t(name[0]) + 1);
    DocumentReply reply{};
    static const uint8_t kNoPrompt[1] = {0};
    OpenDocumentDialog(copy, MakeFourCharCode("----"), 0, &reply, kNoPrompt);
    // A cancelled dialog answers an empty name or the 5-character one that
    // starts with the byte 1.
    if (!reply.good || copy[0] == 0 || (copy[0] == 5 && copy[1] == 1)) return false;
    std::vector<uint8_t> bytes;
    OSErr error = ReadWholeFile(reply.location, &bytes);
    // A file that is not there is recorded in LastToolboxError but shows no message, unlike the
    // other errors.
    if (error == fnfErr) {
        gUtil.LastToolboxError = error;
        return false;
    }
    if (error == noErr) error = ReadReportDocumentBytes(bytes.data(), int32_t(bytes.size()), record);
    if (error != noErr) {
        gUtil.LastToolboxError = error;
        ShowErrorWithName(kReportReadErrorText, error, reply.location.name);
        return false;
    }
    if (location) *location = reply.location;
    return true;
}

bool OpenReportDocument(const uint8_t* name, int16_t, Handle* report) {
    *report = TbxNewHandleClear(kReportRecordBytes);
    if (!*report) return false;
    bool loaded;
    {
        // The dialog and the reading both allocate memory while the record is reached through a
        // pointer, so the handle stays locked until they are done.
        HandleLock lock(*report);
        loaded = LoadReportDocument(name, TbxDerefAs<ReportDocument>(*report), nullptr);
    }
    if (!loaded) {
        // Freeing the record alone is enough, since a failed load leaves no columns in it.
        TbxDisposeHandle(*report);
        *report = 0;
    }
    return loaded;
}

bool SaveReportDocument(const ReportDocument* record, FSSpec* location) {
    SetSaveDialogFileType(kReportDocumentType);
    FSSpec target = *location;
    // An empty name means the document has no file yet, so the user is asked. The caller's
    // location changes only after the file has been created and opened.
    if (target.name[0] == 0) {
        uint8_t name[256] = {0};
        static const uint8_t kNoPrompt[1] = {0};
        DocumentReply reply{};
        SaveDocumentDialog(name, kNoPrompt, 1, kReportDocumentType, 0, &reply, 0);
        if (!reply.good) return false;
        target = reply.location;
    }
    OSErr error = TbxFSpCreate(&target, EngineCreatorCode, kReportDocumentType, 0);
    // An existing file is deleted and created anew, so no bytes of a longer old document remain
    // behind the new ones.
    if (error == dupFNErr) {
        TbxFSpDelete(&target);
        error = TbxFSpCreate(&target, EngineCreatorCode, kReportDocumentType, 0);
    }
    int16_t ref = 0;
    if (error == noErr) error = TbxFSpOpenDF(&target, fsRdWrPerm, &ref);
    if (error != noErr) {
        gUtil.LastToolboxError = error;
        ShowErrorText(kReportWriteErrorText, error);
        return false;
    }
    *location = target;
    std::vector<uint8_t> bytes;
    bool good = WriteReportDocumentBytes(record, &bytes);
    int32_t count = int32_t(bytes.size());
    error = TbxSetFPos(ref, fsFromStart, 0);
    if (error == noErr) error = TbxFSWrite(ref, &count, bytes.data());
    if (error == noErr && count != int32_t(bytes.size())) error = ioErr;
    // The file is closed even after a failed write. The result of closing counts only when nothing
    // failed earlier, so the first error is the one reported.
    const OSErr closed = TbxFSClose(ref);
    if (error == noErr) error = closed;
    TbxFlushVol(nullptr, target.vRefNum);
    if (error != noErr || !good) {
        // A formula that could not be converted leaves no file error behind, so paramErr stands in
        // for it in the message.
        if (error == noErr) error = paramErr;
        gUtil.LastToolboxError = error;
        ShowErrorText(kReportWriteErrorText, error);
        return false;
    }
    return true;
}
