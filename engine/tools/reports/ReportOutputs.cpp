// The report's destinations other than paper: a delimited text file, SYLK
// text for the spreadsheet add-on's window, and a graph of the break rows.
#include "engine/tools/reports/ReportsInternal.h"

#include "engine/services/Alerts.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/Progress.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FileLocations.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/MethodTables.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/reports/SylkReportWriter.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kReportStrings = 138;
constexpr int16_t kDiskFilePrompt = 6;
constexpr int16_t kCreateErrorText = 26;
constexpr int16_t kWriteErrorText = 42;
constexpr int16_t kDiskProgressMessage = 19;
constexpr int16_t kGraphProgressMessage = 10;
constexpr int16_t kWindowStrings = 659;
constexpr int16_t kWindowTitleItem = 6;
constexpr int32_t kGlassmereSelector = 2000;
constexpr int16_t kGlassmereBundle = 12256;

// The length byte can hold no more than 255, so a text of 300 bytes loses its last 45.
void ToPString(const std::string& s, uint8_t* out) {
    const size_t n = std::min<size_t>(s.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
}
std::string Title(const ReportColumn& c) { return std::string(reinterpret_cast<const char*>(c.title + 1), c.title[0]); }

// --- The text file ---

class TextFileOutput : public ReportOutput {
public:
    TextFileOutput(int16_t ref, const uint8_t* name, uint8_t field, uint8_t record)
        : ref_(ref), field_(field), record_(record) {
        std::memcpy(name_, name, size_t(name[0]) + 1);
        // The character map is copied once, so the whole file is written with the same map.
        // Without a process each byte maps to itself.
        if (ProcessRecord* p = CurrentProcessRecord()) std::memcpy(map_, p->channelOutputMap, 256);
        else
            for (int i = 0; i < 256; ++i) map_[i] = uint8_t(i);
    }

    // Writes the closed groups from the innermost level outward. With 2 sort levels and 3 break
    // rows, a break at level 1 writes rows 1 and 2, and the closing call with level 0 writes row 3
    // after them.
    void BreakRows(ReportRun& run, int16_t downTo) override {
        ReportDocument* r = run.record;
        for (int16_t L = r->sortCount; L >= downTo && !InterruptedFlag; --L) {
            if (r->breakRowCount <= L) continue;
            const int16_t row = int16_t(r->breakRowCount - L);
            // Hidden lines are numbered with 0 for the titles, 1 for the detail line and row + 1
            // for a break row.
            if (ReportLineHidden(r, row + 1)) continue;
            std::vector<std::string> cells;
            for (int16_t i = 0; i < run.ColumnCount(); ++i) cells.push_back(BreakRowCellText(run, i, row, nullptr));
            WriteLine(run, cells);
        }
    }
    void DetailLine(ReportRun& run) override {
        if (ReportLineHidden(run.record, 1)) return;
        std::vector<std::string> cells;
        // A sort value that is not repeated leaves an empty cell, which keeps its delimiter so
        // that the later columns stay in place.
        for (int16_t i = 0; i < run.ColumnCount(); ++i)
            cells.push_back(run.Column(i).printValue ? run.values[size_t(i)].text : std::string());
        WriteLine(run, cells);
    }
    void Titles(ReportRun& run) {
        // This must run before the walk and even when the title line is hidden, because the walk
        // sets the mark for sort columns only.
        for (int16_t i = 0; i < run.ColumnCount(); ++i) run.Column(i).printValue = 1;
        if (ReportLineHidden(run.record, 0)) return;
        std::vector<std::string> cells;
        for (int16_t i = 0; i < run.ColumnCount(); ++i) cells.push_back(Title(run.Column(i)));
        WriteLine(run, cells);
    }

private:
    void WriteLine(ReportRun& run, const std::vector<std::string>& cells) {
        std::string line;
        const int16_t last = int16_t(run.ColumnCount() - 1);
        for (int16_t i = 0; i <= last; ++i) {
            if (run.Column(i).hidden) {
                // The record delimiter is otherwise written with the last column's cell, so a
                // hidden last column must still end the line.
                if (i == last) line += char(record_);
                continue;
            }
            // The cast keeps the index within 0 to 255 where char is signed. Delimiters are added
            // as they are, without the map.
            for (char ch : cells[size_t(i)]) line += char(map_[uint8_t(ch)]);
            line += char(i == last ? record_ : field_);
        }
        Write(line);
    }
    void Write(const std::string& bytes) {
        if (InterruptedFlag || bytes.empty()) return;
        int32_t count = int32_t(bytes.size());
        OSErr error = TbxFSWrite(ref_, &count, bytes.data());
        // The call returns the number of bytes written in count, and a short write without an
        // error is treated as an I/O error.
        if (error == noErr && count != int32_t(bytes.size())) error = ioErr;
        if (error != noErr) {
            ReportErrorWithName(kWriteErrorText, error, name_);
            // The flag ends the walk and makes further writes return at once, so a full disk
            // brings up one message instead of one for each line.
            InterruptedFlag = 1;
        }
    }

    int16_t ref_;
    uint8_t field_, record_;
    uint8_t name_[256];
    uint8_t map_[256];
};

} // namespace

void OutputReportToTextFile(ReportRun& run) {
    uint8_t prompt[256] = {0};
    GetIndexedString(prompt, kReportStrings, kDiskFilePrompt);
    uint8_t name[256] = {0};
    DocumentReply reply{};
    SaveDocumentDialog(name, prompt, 1, MakeFourCharCode("TEXT"), 0, &reply, 0);
    // Nothing has been touched yet when the user cancels.
    if (!reply.good) return;
    const FourCharCode text = MakeFourCharCode("TEXT");
    OSErr error = TbxFSpCreate(&reply.location, EngineCreatorCode, text, 0);
    // An existing file is deleted and created again rather than overwritten, so nothing of its old
    // contents is left behind a shorter report.
    if (error == dupFNErr) {
        TbxFSpDelete(&reply.location);
        error = TbxFSpCreate(&reply.location, EngineCreatorCode, text, 0);
    }
    int16_t ref = 0;
    if (error == noErr) error = TbxFSpOpenDF(&reply.location, fsWrPerm, &ref);
    if (error != noErr) {
        ReportErrorWithName(kCreateErrorText, error, reply.location.name);
        return;
    }
    // Tab and carriage return stand unless the delimiter settings put others in their place.
    uint8_t field = 9, record = 13;
    GetDelimiterSettings(&field, &record);
    SetCursorShape(nullptr, nullptr);
    SortForReport(run, false);
    ResetReportAccumulators(run);
    // Write does nothing while this flag is set, so it must be cleared before the titles.
    InterruptedFlag = 0;
    TextFileOutput output(ref, reply.location.name, field, record);
    output.Titles(run);
    OpenProgress(reinterpret_cast<const uint8_t*>("\0"), kDiskProgressMessage, kProgressDelayed, 255);
    WalkReportRecords(run, output, true, kDiskProgressMessage);
    CloseProgress();
    // An interrupted run comes here too: the file is closed and keeps the lines written so far.
    TbxFSClose(ref);
    TbxFlushVol(nullptr, reply.location.vRefNum);
}

// --- SYLK ---

namespace {

// A resolved -1 is right and 1 is centered; any other value gives left.
uint8_t LetterOf(int16_t justification) {
    const int16_t j = ResolveJustification(justification);
    return j == -1 ? 'R' : j == 1 ? 'C' : 'L';
}

// Turns the walk into spreadsheet rows. The row of a line is the writer's current row plus the
// records passed so far, so the writer's row moves on only for titles and break rows. Group ranges
// are kept as 1-based record numbers.
class SylkOutput : public ReportOutput {
public:
    explicit SylkOutput(SylkReportWriter* writer) : w_(writer) {}

    void BeforeRecord(ReportRun& run, int32_t position) override {
        if (run.breakLevel != 0) {
            // The position of the new record counts from 0 and so equals the 1-based number of the
            // record before it. When the fourth record breaks, position is 3: the group is marked
            // as 1 to 3 and the next one starts at 4.
            w_->MarkSylkGroup(first_, position);
            firstPending_ = position + 1;
        }
    }
    void BreakRows(ReportRun& run, int16_t downTo) override {
        ReportDocument* r = run.record;
        // No record follows the last group, so it is marked here, up to the number of records
        // seen.
        if (downTo == 0) w_->MarkSylkGroup(first_, records_);
        for (int16_t L = r->sortCount; L >= downTo && !InterruptedFlag; --L)
            if (r->breakRowCount > L) BreakRow(run, int16_t(r->breakRowCount - L));
        if (downTo != 0) first_ = firstPending_;
    }
    void DetailLine(ReportRun& run) override {
        ReportDocument* r = run.record;
        w_->SetSylkRowLevel(run.breakLevel, r->sortCount);
        // The record counts even if its line is hidden, since BreakRow and the group ranges rely
        // on the number of records, not of lines shown.
        ++records_;
        if (ReportLineHidden(r, 1)) return;
        const int32_t row = w_->CurrentRow() + records_;
        int32_t v = 0;
        for (int16_t i = 0; i < run.ColumnCount(); ++i) {
            const ReportColumn& c = run.Column(i);
            if (c.hidden) continue;
            // Two numbers run side by side: v counts the shown columns and is the sheet's column,
            // while u counts hidden ones too and is the key for formats and fonts. With the first
            // column hidden, the second has v = 1 and u = 2.
            ++v;
            if (!c.printValue) continue;
            const int32_t u = i + 1;
            const uint8_t type = run.values[size_t(i)].type;
            // A column without its own justification goes by the type of its value: the four types
            // listed stand right, the rest left.
            const uint8_t letter = c.detailJustification != 0
                                       ? LetterOf(c.detailJustification)
                                       : ((type == 1 || type == 8 || type == 9 || type == 25) ? 'R' : 'L');
            // These keys must match the ones OutputReportToSylk defines: u for the format and u *
            // 100 for the detail font.
            w_->WriteSylkCellFormat(v, row, u, u * 100, letter);
            uint8_t text[256];
            ToPString(run.values[size_t(i)].text, text);
            w_->WriteSylkCell(v, row, text);
        }
    }
    void Titles(ReportRun& run) {
        for (int16_t i = 0; i < run.ColumnCount(); ++i) run.Column(i).printValue = 1;
        if (ReportLineHidden(run.record, 0)) return;
        const int32_t row = w_->CurrentRow() + records_ + 1;
        int32_t v = 0;
        for (int16_t i = 0; i < run.ColumnCount(); ++i) {
            const ReportColumn& c = run.Column(i);
            if (c.hidden) continue;
            ++v;
            // Titles use the negative column number as font key, which keeps them apart from the
            // positive keys of the other lines.
            w_->WriteSylkCellFormat(v, row, 0, -(i + 1), LetterOf(c.detailJustification));
            uint8_t text[256];
            ToPString(Title(c), text);
            w_->WriteSylkCell(v, row, text);
        }
        w_->NextSylkRow();
    }

private:
    void BreakRow(ReportRun& run, int16_t row) {
        ReportDocument* r = run.record;
        if (ReportLineHidden(r, row + 1)) return;
        const bool detailsHidden = ReportLineHidden(r, 1);
        const int32_t at = w_->CurrentRow() + records_ + 1;
        bool wrote = false;
        int32_t v = 0;
        for (int16_t i = 0; i < run.ColumnCount(); ++i) {
            const ReportColumn& c = run.Column(i);
            if (c.hidden) continue;
            ++v;
            const int32_t u = i + 1;
            const ReportBreakRow& b = run.Row(i, row);
            uint8_t letter = uint8_t(b.rowJustification == 9 ? 'R' : b.rowJustification == 11 ? 'C' : 'L');
            // With no justification chosen, a label stands left and totals stand right.
            if (b.rowJustification == 0) letter = uint8_t(b.label[0] != 0 ? 'L' : 'R');
            w_->WriteSylkCellFormat(v, at, u, u * row, letter);
            std::vector<std::string> lines;
            BreakRowCellText(run, i, row, nullptr, &lines);
            uint8_t text[256];
            if (b.label[0] != 0) {
                ToPString(lines.empty() ? std::string() : lines[0], text);
                w_->WriteSylkCell(v, at, text);
                wrote = true;
                continue;
            }
            size_t n = 0;
            for (int k = 0; k < 5; ++k) {
                // BreakRowCellText adds a line for each bit set, in this same order, so n follows
                // the bits. For functions 0xA0 the sum is lines[0] with kind 1 and the minimum is
                // lines[1] with kind 3.
                if (!(b.functions & (0x80 >> k))) continue;
                ToPString(n < lines.size() ? lines[n] : std::string(), text);
                ++n;
                // With the detail lines hidden the sheet has no detail cells for a formula to work
                // on, so the total goes out without one.
                const int16_t kind = detailsHidden ? int16_t(kSylkNoFormula) : int16_t(k + 1);
                if (w_->WriteSylkTotalCell(v, at, text, kind, row)) wrote = true;
            }
        }
        // The row moves on only if something was written; otherwise the next line takes the same
        // row.
        if (wrote) w_->NextSylkRow();
    }

    SylkReportWriter* w_;
    int32_t first_ = 1;
    int32_t firstPending_ = 1;
    int32_t records_ = 0;
};

// The font is defined by its name, looked up from the number the report stores.
void DefineFont(SylkReportWriter* w, int32_t key, int16_t font, int16_t size, uint8_t style) {
    uint8_t name[256] = {0};
    TbxGetFontName(font, name);
    w->DefineSylkFont(key, name, size, style);
}

} // namespace

// Answers null for an empty selection, a sort that did not succeed or an interrupted walk, and
// frees the writer in the last two cases. Otherwise the caller owns the finished writer.
SylkReportWriter* OutputReportToSylk(ReportRun& run) {
    ReportDocument* r = run.record;
    if (run.RecordCount() == 0) return nullptr;
    auto* writer = new SylkReportWriter(r->breakRowCount);
    writer->BeginSylkDocument();
    if (!SortForReport(run, true)) {
        delete writer;
        return nullptr;
    }
    // All formats and fonts are defined before the first cell, because the cells refer to them by
    // key.
    for (int16_t i = 0; i < run.ColumnCount(); ++i) {
        const ReportColumn& c = run.Column(i);
        if (c.hidden) continue;
        const int32_t u = i + 1;
        writer->DefineSylkFormat(u, c.format);
        DefineFont(writer, -u, c.titleFont, c.titleSize, c.titleStyle);
        DefineFont(writer, u * 100, c.detailFont, c.detailSize, c.detailStyle);
        for (int16_t row = 1; row <= r->breakRowCount; ++row) {
            const ReportBreakRow& b = run.Row(i, row);
            DefineFont(writer, u * row, b.rowFont, b.rowSize, b.rowStyle);
        }
    }
    ResetReportAccumulators(run);
    InterruptedFlag = 0;
    SylkOutput output(writer);
    output.Titles(run);
    WalkReportRecords(run, output, false, 0);
    if (InterruptedFlag) {
        delete writer;
        return nullptr;
    }
    writer->EndSylkDocument();
    return writer;
}

// --- The spreadsheet add-on's window ---

namespace {
int32_t gReportWindowNumber = 0;
}

// Tells the number the next report window will get without using it up.
int32_t NextReportWindowNumber() { return gReportWindowNumber + 1; }

// Owns the writer from here on and deletes it on every path, also when the plug-in or its routine
// is not there.
void ShowReportInGlassmereWindow(SylkReportWriter* writer) {
    if (!writer) return;
    const int16_t plugin = HasPlugin12256() ? FindPluginByBundleId(kGlassmereBundle) : 0;
    // The first character is the length byte, in octal: 015 is 13, the length of the name after
    // it.
    const uint8_t kRoutine[] = "\015_QZ Glassmere";
    const int16_t routine = plugin ? FindRoutineByName(kRoutine) : 0;
    if (!plugin || !routine) {
        delete writer;
        return;
    }
    Rect rect{};
    GetMainWindowBounds(&rect, FrameWindow() == nullptr);
    TbxInsetRect(&rect, 10, 10);
    // The top moves down to leave room for the window's title bar and border.
    rect.top = int16_t(rect.top + TitleBarHeight + WindowBorderWidth);
    if (GDHandle device = TbxGetMainDevice()) {
        const Rect screen = TbxDerefAs<GDevice>(device)->gdRect;
        // Past the screen's edge the window is moved, not made smaller: a right edge of 1300 on a
        // screen ending at 1280 shifts it by -20.
        if (rect.right > screen.right) TbxOffsetRect(&rect, int16_t(screen.right - rect.right), 0);
        if (rect.bottom > screen.bottom) TbxOffsetRect(&rect, 0, int16_t(screen.bottom - rect.bottom));
    }
    uint8_t title[256] = {0};
    GetIndexedString(title, kWindowStrings, kWindowTitleItem);
    const std::string number = std::to_string(++gReportWindowNumber);
    // The number is cut to the room left in the title, whose length byte ends at 255.
    const int n = std::min<int>(int(number.size()), 255 - title[0]);
    std::memcpy(title + 1 + title[0], number.data(), size_t(n));
    title[0] = uint8_t(title[0] + n);
    const int16_t before = ExternalWindowCount();
    // The count must have grown as well, since the window is then taken from the end of the list.
    if (OpenExternalWindow(kRoutine, &rect, title, 8, true) && ExternalWindowCount() > before) {
        GrafPort* window = ExternalWindowAt(ExternalWindowCount());
        // The text goes to the plug-in as a handle of its own.
        const int32_t length = writer->GetLength();
        Handle text = TbxNewHandle(length);
        if (text) {
            if (length > 0) std::memcpy(TbxDeref(text), TbxDeref(writer->GetHandle()), size_t(length));
            int16_t windowPlugin = plugin;
            // The plug-in receives the address of the handle variable, so it can set it to 0; the
            // handle is disposed of below only if it is still there.
            void* block[2] = {&windowPlugin, &text};
            PluginEntry* entry = GetPluginEntry(plugin);
            intptr_t answer = 0;
            // The flag is put back to its earlier value rather than to 0, so a call made inside
            // another plug-in call leaves the outer state as it was.
            const int16_t calling = ExternalCallFlag;
            ExternalCallFlag = 1;
            UseStructureResourceFile();
            CallPluginEntry(plugin, kGlassmereSelector, block, entry ? &entry->globalSlot : nullptr, &answer);
            ExternalCallFlag = calling;
            if (text) TbxDisposeHandle(text);
        } else {
            // Without memory for the text the window would stay empty, so it is closed again.
            CloseExternalWindow(window, true);
        }
    }
    delete writer;
}

// --- The graph ---

void OutputReportGraph(ReportRun& run) {
    ReportDocument* r = run.record;
    const int32_t total = run.RecordCount();
    std::vector<int16_t> data;
    int16_t labelColumn = -1;
    // The first record is loaded only to learn the type of each column's value, before any sorting
    // is done.
    if (total > 0) LoadReportRecord(run, 0);
    ComputeColumnValues(run);
    // At most 8 columns become series. A shown column with any function in row 1 is a series;
    // among the others, the first with one of the types listed below gives the labels.
    for (int16_t i = 0; i < run.ColumnCount() && data.size() < 8; ++i) {
        const ReportColumn& c = run.Column(i);
        if (c.hidden) continue;
        if (run.Row(i, 1).functions & 0xF8) {
            data.push_back(i);
        } else if (labelColumn < 0) {
            const uint8_t t = run.values[size_t(i)].type;
            if (t == 0 || t == 2 || t == 4 || t == 11) labelColumn = i;
        }
    }
    // The tests run in this order and the first that applies chooses the message, so the user sees
    // one reason even if several hold.
    int16_t alert = 0;
    if (r->breakRowCount <= 1) alert = 12;
    else if (data.empty()) alert = 10;
    else if (r->sortCount < 1) alert = 11;
    else if (labelColumn < 0) alert = 9;
    else if (total < 1) alert = 8;
    if (total > 0) UnloadCurrentRecord(run.table);
    if (alert) {
        uint8_t message[256] = {0};
        GetIndexedString(message, kReportStrings, alert);
        ShowAlert(message);
        return;
    }
    SortForReport(run, false);
    // Categories get one text for each break row, series one title for each data column, and
    // values one number for each category and series, category by category.
    TypedValue categories, series, values;
    std::memset(&categories, 0, sizeof categories);
    std::memset(&series, 0, sizeof series);
    std::memset(&values, 0, sizeof values);
    NewTextArray(&categories);
    NewTextArray(&series);
    NewRealArray(&values);
    uint8_t text[256];
    for (int16_t c : data) {
        ToPString(Title(run.Column(c)), text);
        AppendTextElement(&series, text);
    }
    struct GraphOutput : ReportOutput {
        TypedValue *categories, *values;
        int16_t label;
        std::vector<int16_t>* data;
        void BreakRows(ReportRun& run, int16_t downTo) override {
            ReportDocument* r = run.record;
            // The total of the whole report is left out, as it would dwarf the groups it sums.
            if (downTo == 0) downTo = 1;
            for (int16_t L = r->sortCount; L >= downTo; --L) {
                if (r->breakRowCount <= L) continue;
                std::string name = run.breakValues[size_t(label)];
                if (name.size() > 80) name.resize(80);
                uint8_t t[256];
                ToPString(name, t);
                AppendTextElement(categories, t);
                for (int16_t c : *data) {
                    const ReportBreakRow& b = run.Row(c, int16_t(r->breakRowCount - L));
                    double v = 0;
                    // One cell can hold only one value, so the last function set wins: with 0xA0
                    // the sum is replaced by the minimum.
                    for (int k = 0; k < 5; ++k)
                        if (b.functions & (0x80 >> k)) v = b.accumulators[k];
                    // A blank becomes 0, as an element must be added for every series to keep the
                    // values in step with the categories.
                    AppendRealElement(values, IsBlank(v) ? 0 : v);
                }
            }
        }
        void DetailLine(ReportRun&) override {}
    } output;
    // The output only points at these locals, so it must not be used after they are disposed of.
    output.categories = &categories;
    output.values = &values;
    output.label = labelColumn;
    output.data = &data;
    ResetReportAccumulators(run);
    InterruptedFlag = 0;
    OpenProgress(reinterpret_cast<const uint8_t*>("\0"), kGraphProgressMessage, kProgressDelayed, 255);
    WalkReportRecords(run, output, true, kGraphProgressMessage);
    CloseProgress();
    // An interrupted walk leaves incomplete arrays, so no window is opened, but the arrays are
    // freed either way.
    if (!InterruptedFlag) OpenReportGraphWindow(&categories, &series, &values);
    DisposeValue(&categories);
    DisposeValue(&series);
    DisposeValue(&values);
}
