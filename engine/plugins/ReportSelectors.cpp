// The callback entry's report documents: making, loading and running one
// (526, 520, 522), and shaping one a plug-in builds (527 adds a column, 530
// hides lines and sets styles and titles). A document handed in by a
// plug-in is checked before anything in it is trusted.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/tools/reports/Reports.h"
#include "engine/tools/reports/SylkReportWriter.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kNoSuchFile = -43;
constexpr int16_t kOutOfMemory = -108;
constexpr int16_t kBadTable = 4001;
constexpr int16_t kMostReportTextLength = 50;
constexpr int32_t kLastHiddenLine = 32;

// The block's table, or the running method's default table for 0; 0 when
// neither names a table of the structure.
int16_t RequestedTable(const EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (table == 0 && CurrentExecutionFrame && CurrentExecutionFrame->tableDefinition)
        table = CurrentExecutionFrame->table;
    return table >= 1 && table <= GetTableCount() ? table : int16_t(0);
}

// 520: the path is the text handle's first `textLength` characters.
void LoadDocument(EngineCallbackBlock* block) {
    block->handle.Set(0);
    const int16_t length = block->textLength;
    Handle text = block->textHandle;
    if (length < 1 || length > 255 || !text || !TbxIsValidHandle(text) || TbxGetHandleSize(text) < length) {
        block->result = kNoSuchFile;
        return;
    }
    uint8_t path[256];
    path[0] = uint8_t(length);
    std::memcpy(path + 1, TbxDeref(text), size_t(length));
    gUtil.LastToolboxError = 0;
    Handle document = 0;
    if (OpenReportDocument(path, 0, &document)) {
        block->handle.SetHandle(document);
        return;
    }
    const int16_t error = int16_t(gUtil.LastToolboxError);
    if (error == memFullErr) block->result = kOutOfMemory;
    else block->result = error != 0 ? error : kNoSuchFile;
}

// 522: the report's text (as the spreadsheet output makes it) in a new
// block of the framework's handle manager.
void ExecuteDocument(EngineCallbackBlock* block) {
    block->long1.Set(0);
    Handle document = block->handle.GetHandle();
    if (!CheckReportDocument(document)) {
        block->result = -1;
        return;
    }
    const int16_t table = RequestedTable(block);
    if (!table) {
        block->result = kBadTable;
        return;
    }
    SylkReportWriter* writer = nullptr;
    {
        HandleLock lock(document);
        auto* record = TbxDerefAs<ReportDocument>(document);
        const uint8_t destination = record->destination;
        record->destination = kReportToSpreadsheet;
        LastError = 0;
        writer = ExecuteReport(table, record, true, false);
        // The document may have moved while the report ran.
        TbxDerefAs<ReportDocument>(document)->destination = destination;
    }
    if (!writer) {
        block->result = LastError != 0 ? LastError : int16_t(-1);
        return;
    }
    const int32_t length = writer->GetLength();
    HandleManager* manager = GetHandleManager();
    Handle text = manager->NewHandle(length, 0);
    if (!text) {
        block->result = kOutOfMemory;
    } else {
        if (length > 0) std::memcpy(manager->LockHandle(text), TbxDeref(writer->GetHandle()), size_t(length));
        manager->UnlockHandle(text);
        block->long1.SetHandle(text);
    }
    delete writer;
}

// A break row with the column's default font, size and style.
ReportBreakRow DefaultBreakRow(const ReportDocument& record) {
    ReportBreakRow row;
    std::memset(&row, 0, sizeof row);
    row.rowFont = record.defaultFont;
    row.rowSize = record.defaultSize;
    row.rowStyle = record.defaultStyle;
    return row;
}

// One break row more in every column, at the top of the break lines: the
// rows, the line heights and the hidden bits move down one place.
OSErr AddBreakRowAtTop(ReportDocument* record) {
    const int16_t count = record->breakRowCount;
    for (int16_t i = 0; i < record->columnCount; ++i) {
        const Handle rows = ReportColumns(record)[i].breakRows;
        TbxSetHandleSize(rows, int32_t(count + 1) * kReportBreakRowBytes);
        if (const OSErr error = TbxMemError(); error != noErr) {
            // The columns grown so far give their new row back.
            for (int16_t k = 0; k < i; ++k) {
                const Handle grown = ReportColumns(record)[k].breakRows;
                std::memmove(TbxDeref(grown), TbxDeref(grown) + kReportBreakRowBytes,
                             size_t(count) * kReportBreakRowBytes);
                TbxSetHandleSize(grown, int32_t(count) * kReportBreakRowBytes);
            }
            return error;
        }
    }
    const ReportBreakRow fresh = DefaultBreakRow(*record);
    for (int16_t i = 0; i < record->columnCount; ++i) {
        uint8_t* rows = TbxDeref(ReportColumns(record)[i].breakRows);
        std::memmove(rows + kReportBreakRowBytes, rows, size_t(count) * kReportBreakRowBytes);
        std::memcpy(rows, &fresh, sizeof fresh);
    }
    // Lines 1 and 2 are the titles and the detail line; break row r is line r + 2.
    int16_t* heights = record->lineHeights;
    std::memmove(heights + 3, heights + 2, sizeof(int16_t) * size_t(std::min<int16_t>(count, 19)));
    heights[2] = 0;
    for (int32_t bit = std::min<int32_t>(count + 1, 31); bit >= 2; --bit)
        SetReportLineHidden(record, bit + 1, ReportLineHidden(record, bit));
    SetReportLineHidden(record, 2, false);
    record->breakRowCount = int16_t(count + 1);
    return noErr;
}

// 527: a column for the field, after an optional break row more.
void AddColumn(EngineCallbackBlock* block, Handle document) {
    HandleLock lock(document);
    auto* record = TbxDerefAs<ReportDocument>(document);
    if (block->flagA && record->breakRowCount < kMostReportBreakRows) {
        if (const OSErr error = AddBreakRowAtTop(record); error != noErr) {
            block->result = error;
            return;
        }
    }
    ReportColumn column;
    std::memset(&column, 0, sizeof column);
    column.titleFont = column.detailFont = record->defaultFont;
    column.titleSize = column.detailSize = record->defaultSize;
    column.titleStyle = column.detailStyle = record->defaultStyle;
    column.isFieldColumn = 1;
    column.columnTable = block->tableNumber;
    column.columnField = block->fieldNumber;
    column.width = 20;
    column.autoWidth = block->flagA;
    column.repeatValues = block->flagB;
    Handle rows = TbxNewHandleClear(int32_t(record->breakRowCount) * kReportBreakRowBytes);
    if (!rows) {
        block->result = TbxMemError();
        return;
    }
    column.breakRows = rows;
    const int32_t count = record->columnCount;
    TbxSetHandleSize(record->columns, (count + 1) * int32_t(sizeof(ReportColumn)));
    if (const OSErr error = TbxMemError(); error != noErr) {
        TbxDisposeHandle(rows);
        block->result = error;
        return;
    }
    ReportColumns(record)[count] = column;
    record->columnCount = int16_t(count + 1);
    block->result = noErr;
}

// Copies at most 50 characters of the text into a 52-byte string.
void CopyReportText(const uint8_t* text, uint8_t* to) {
    const uint8_t n = std::min<uint8_t>(text[0], kMostReportTextLength);
    to[0] = n;
    std::memcpy(to + 1, text + 1, n);
}

// 530: the four-character command in `long1`.
int16_t ColumnCommand(EngineCallbackBlock* block, ReportDocument* record) {
    const uint32_t command = uint32_t(block->long1.Get());
    const int32_t a = block->long2.Get(), b = block->long3.Get(), c = block->long4;
    const bool columnOk = a >= 1 && a <= record->columnCount;
    if (command == MakeFourCharCode("HIDE") || command == MakeFourCharCode("SHOW")) {
        if (a < 1 || a > kLastHiddenLine) return -1;
        SetReportLineHidden(record, a - 1, command == MakeFourCharCode("HIDE"));
        return 0;
    }
    if (command == MakeFourCharCode("STAT")) {
        if (!columnOk || b < 1 || b > record->breakRowCount || c < 0 || c > 31) return -1;
        ReportBreakRow& row = ReportBreakRows(&ReportColumns(record)[a - 1])[b - 1];
        row.rowStyle = uint8_t(row.rowStyle | c);
        return 0;
    }
    if (command == MakeFourCharCode("TITL")) {
        if (!columnOk || b < 1 || b > record->breakRowCount + 2) return -1;
        ReportColumn& column = ReportColumns(record)[a - 1];
        if (b == 1) CopyReportText(block->text, column.title);
        else if (b == 2) CopyReportText(block->text, column.format);
        else CopyReportText(block->text, ReportBreakRows(&column)[b - 3].label);
        return 0;
    }
    return -1;
}

} // namespace

void HandleReportSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 520: LoadDocument(block); break;
    case 522: ExecuteDocument(block); break;
    case 526: {
        Handle document = NewReportDocument(block->tableNumber);
        block->handle.SetHandle(document);
        if (!document) block->result = kOutOfMemory;
        break;
    }
    case 527:
    case 530: {
        // Counts and handles that do not fit refuse the document whole.
        Handle document = block->handle.GetHandle();
        if (!CheckReportDocument(document)) {
            block->result = -1;
            break;
        }
        if (selector == 527) {
            AddColumn(block, document);
        } else {
            HandleLock lock(document);
            block->result = ColumnCommand(block, TbxDerefAs<ReportDocument>(document));
        }
        break;
    }
    default: RefuseEngineSelector(selector, block); break;
    }
}
