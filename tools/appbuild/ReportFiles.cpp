// The description's reports as report documents beside the structure
// (NAME.QRP, written by the engine's own writer), and back.
#include "tools/appbuild/MethodCode.h"

#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/reports/Reports.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Writes a length byte followed by the text, cut to capacity - 1 bytes so that both fit in the
// field. With capacity 82 a text of 100 bytes keeps its first 81. The capacity must not exceed
// 256, or the length would not fit its byte.
void SetText(uint8_t* to, const std::string& text, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    to[0] = uint8_t(n);
    std::memcpy(to + 1, text.data(), n);
}
// The reverse of SetText. The stored length is held to capacity - 1, so a length byte of 200 in a
// field of 52 yields 51 bytes and reads nothing beyond the field.
std::string Text(const uint8_t* from, size_t capacity) {
    return std::string(reinterpret_cast<const char*>(from + 1), std::min<size_t>(from[0], capacity - 1));
}

// Numbers count from 1, which leaves 0 to mean that no field has the name. The first match wins.
int FieldNumber(const TableSpec& table, const std::string& name) {
    for (size_t f = 0; f < table.fields.size(); ++f)
        if (table.fields[f].name == name) return int(f) + 1;
    return 0;
}

// The record of a report: one break row per sort level and the grand
// total; the functions on every row, the label on the sort levels' rows.
bool BuildReport(const AppDescription& app, const ReportSpec& described, ReportDocument* r, std::string* why) {
    const int table = FindTableNumber(app, described.table);
    InitReportDefaults(int16_t(table), r);
    const TableSpec& t = app.tables[size_t(table - 1)];
    // Two sort levels give three rows: rows 0 and 1 belong to the sorts and row 2 is the grand
    // total.
    const int16_t rows = int16_t(described.sorts.size() + 1);
    r->breakRowCount = rows;
    r->sortCount = int16_t(described.sorts.size());
    // The sign holds the direction, so the field index is moved up by one first: index 2 with the
    // flag set becomes -3. Without the shift, index 0 could not carry a sign. ReadReports undoes
    // this.
    for (size_t k = 0; k < described.sorts.size(); ++k)
        r->sortEntries[k] = int16_t((described.sorts[k].first + 1) * (described.sorts[k].second ? -1 : 1));
    SetReportLineHidden(r, 0, described.hideTitles);
    SetReportLineHidden(r, 1, described.hideDetails);
    for (int k = 0; k < 3; ++k) {
        SetText(r->headers[k], described.headers[k], 82);
        SetText(r->footers[k], described.footers[k], 82);
    }
    TbxSetHandleSize(r->columns, int32_t(described.columns.size() * sizeof(ReportColumn)));
    for (size_t i = 0; i < described.columns.size(); ++i) {
        const ReportColumnSpec& s = described.columns[i];
        ReportColumn c{};
        SetText(c.title, s.title.empty() ? s.name : s.title, 52);
        c.titleFont = c.detailFont = r->defaultFont;
        c.titleSize = c.detailSize = r->defaultSize;
        c.unused170 = 2;
        c.width = 20;
        c.autoWidth = 1;
        c.hidden = s.hidden;
        c.repeatValues = s.repeat;
        // An empty formula is what makes a column a field column; the name is then looked up in
        // the report's table. Otherwise the name serves only as a default title and in error
        // messages.
        c.isFieldColumn = s.formula.empty() ? 1 : 0;
        if (c.isFieldColumn) {
            c.columnField = int16_t(FieldNumber(t, s.name));
        } else {
            TokenizeFormulaText(GetTableDefinition(int16_t(table)), reinterpret_cast<const uint8_t*>(s.formula.data()),
                                int32_t(s.formula.size()), &c.formula);
            // A null handle is settled here, so the test below reaches CodeByteCount only with a
            // real one.
            const std::string fault = c.formula ? CheckFormulaCode(c.formula) : "out of memory";
            if (!fault.empty() || CodeByteCount(c.formula) == 0) {
                *why = "formula " + s.name + ": " + (fault.empty() ? std::string("it says nothing") : fault);
                // The column is not yet stored in the report, so its formula has to be released
                // here; the caller's DisposeReportColumns works from the report.
                if (c.formula) TbxDisposeHandle(c.formula);
                return false;
            }
            // The counter goes up before use, so each formula column of the report gets a
            // different name, one number above the last.
            SetText(c.variableName, "C" + std::to_string(++r->formulaCounter), 32);
        }
        c.breakRows = TbxNewHandleClear(rows * kReportBreakRowBytes);
        for (int16_t row = 0; c.breakRows && row < rows; ++row) {
            ReportBreakRow& b = TbxDerefAs<ReportBreakRow>(c.breakRows)[row];
            b.rowFont = r->defaultFont;
            b.rowSize = r->defaultSize;
            b.functions = s.functions;
            // The last row takes the total's text and the rows before it the label. With no sorts,
            // row 0 is the last row and holds the total.
            SetText(b.label, row + 1 == rows ? s.total : s.label, 52);
        }
        // The column is filled as a local and copied in after the allocations above, so no pointer
        // into the columns' handle is held across them. The count then rises by one, so it covers
        // finished columns only if a later column fails.
        ReportColumns(r)[i] = c;
        r->columnCount = int16_t(i + 1);
    }
    return true;
}

} // namespace

bool WriteReports(const AppDescription& app, const std::string& folder, const std::string& file, std::string* error) {
    // Returning before UseStructureForCode means there is no state to reset.
    if (app.reports.empty()) return true;
    UseStructureForCode(0);
    bool ok = true;
    for (const ReportSpec& described : app.reports) {
        ReportDocument r;
        std::string why;
        ok = BuildReport(app, described, &r, &why);
        std::vector<uint8_t> bytes;
        if (ok) ok = WriteReportDocumentBytes(&r, &bytes);
        // Runs whether or not the report was built. The file is written from bytes, which no
        // longer needs the columns.
        DisposeReportColumns(&r);
        const std::string path = folder + "/" + described.name + ".QRP";
        if (ok) {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ok = bool(out);
            if (!ok) why = "cannot write " + path;
        }
        // The first failure ends the loop, and files written for earlier reports stay. It leaves
        // by break, not return, so that ResetStructureState still runs.
        if (!ok) {
            *error = file + ":" + std::to_string(described.line) + ": report " + described.name + ": " +
                     (why.empty() ? std::string("cannot be written") : why);
            break;
        }
    }
    ResetStructureState();
    return ok;
}

bool ReadReports(AppDescription* app, const std::string& structurePath, std::string* error) {
    const fs::path folder = fs::path(structurePath).parent_path();
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".QRP") files.push_back(entry.path());
    // Directory iteration has no defined order; sorting makes the reports come out in the same
    // order on each run.
    std::sort(files.begin(), files.end());
    if (files.empty()) return true;
    UseStructureForCode(0);
    bool ok = true;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ReportDocument r;
        // The table number is checked against the description here because it indexes app->tables
        // just below. The tables must therefore be in the description before this is called.
        if (ReadReportDocumentBytes(bytes.data(), int32_t(bytes.size()), &r) != noErr || r.tableNumber < 1 ||
            size_t(r.tableNumber) > app->tables.size()) {
            *error = path.string() + ": not a report document of this structure";
            ok = false;
            break;
        }
        const TableSpec& t = app->tables[size_t(r.tableNumber - 1)];
        ReportSpec described;
        described.table = t.name;
        described.name = path.stem().string();
        described.hideTitles = ReportLineHidden(&r, 0);
        described.hideDetails = ReportLineHidden(&r, 1);
        for (int k = 0; k < 3; ++k) {
            described.headers[k] = Text(r.headers[k], 82);
            described.footers[k] = Text(r.footers[k], 82);
        }
        for (int16_t i = 0; i < r.columnCount; ++i) {
            const ReportColumn& c = ReportColumns(&r)[i];
            ReportColumnSpec s;
            const std::string title = Text(c.title, 52);
            if (c.isFieldColumn) {
                // A number outside the table is kept visible as a made-up name, such as field9,
                // instead of indexing past the fields.
                s.name = c.columnField >= 1 && size_t(c.columnField) <= t.fields.size()
                             ? t.fields[size_t(c.columnField - 1)].name
                             : "field" + std::to_string(c.columnField);
            } else {
                // A formula column is known only by its title, so the title becomes its name.
                s.name = title;
                Handle text = 0;
                int32_t length = 0;
                FormulaTokensToText(GetTableDefinition(r.tableNumber), c.formula, &text, &length);
                if (text) {
                    s.formula.assign(reinterpret_cast<const char*>(TbxDeref(text)), size_t(length));
                    TbxDisposeHandle(text);
                }
            }
            // The title is recorded only where it differs from the name, matching BuildReport,
            // which falls back to the name when the title is empty.
            if (title != s.name) s.title = title;
            s.hidden = c.hidden;
            s.repeat = c.repeatValues;
            if (const ReportBreakRow* rows = ReportBreakRows(&c)) {
                // BuildReport puts the same functions on each row, so row 0 speaks for them all.
                // Row 0 is a sort level's row only when there is more than one row; otherwise it
                // is the total's row and gives no label.
                s.functions = rows[0].functions;
                if (r.breakRowCount > 1) s.label = Text(rows[0].label, 52);
                s.total = Text(rows[r.breakRowCount - 1].label, 52);
            }
            described.columns.push_back(s);
        }
        for (int16_t k = 0; k < r.sortCount; ++k)
            described.sorts.push_back({std::abs(r.sortEntries[k]) - 1, r.sortEntries[k] < 0});
        DisposeReportColumns(&r);
        app->reports.push_back(described);
    }
    ResetStructureState();
    return ok;
}
