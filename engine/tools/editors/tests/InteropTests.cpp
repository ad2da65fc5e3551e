// Outside programs read what the formats write, and write what the formats
// read: Gnumeric's ssconvert (delimited text, DIF, SYLK), coreutils' cut
// (fixed width), shapelib (DBF) and, where it is installed, LibreOffice.
// Known mappings of those programs (dates as serial numbers or their own
// texts, booleans in capitals) are accepted as such, cell by cell.
#include "engine/tools/editors/tests/ImportExportFixture.h"
#include "engine/tools/editors/tests/OutsideTools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The cells of a CSV document (quoted cells unquoted).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(cell);
            cell.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            rows.back().push_back(cell);
            cell.clear();
            rows.emplace_back();
        } else {
            cell += c;
        }
    }
    if (!cell.empty() || !rows.back().empty()) rows.back().push_back(cell);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// The fixture: three records of a text with an accent, a real with two
// decimals, a negative long, a date, a boolean and an empty value.
struct Row {
    std::string name;     // Macintosh set
    std::string nameUtf8; // as the outside programs show it
    double price;
    int32_t count;
    int16_t day, month, year;
    bool ok;
};
const Row kRows[3] = {{"Caf\x8E", "Caf\xC3\xA9", 12.25, -5, 5, 3, 2024, true},
                      {"Zo\x91", "Zo\xC3\xAB", 3.14, -1200, 31, 12, 1999, false},
                      {"Bob", "Bob", -0.5, -7, 29, 2, 2000, true}};

// Days since 30 December 1899, the serial number spreadsheets give dates.
int64_t Serial(int day, int month, int year) {
    auto days = [](int y, int m, int d) {
        y -= m <= 2;
        int64_t era = (y >= 0 ? y : y - 399) / 400;
        int64_t yoe = y - era * 400;
        int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    };
    return days(year, month, day) - days(1899, 12, 30);
}

// A date cell as an outside program shows it: our own text, a serial
// number, or digits of the day, month and year in some order.
bool DateMatches(const std::string& cell, const Row& r, const std::string& ours) {
    if (cell == ours) return true;
    char* end = nullptr;
    double serial = std::strtod(cell.c_str(), &end);
    if (end && *end == 0 && !cell.empty()) return int64_t(serial) == Serial(r.day, r.month, r.year);
    std::vector<int> numbers;
    std::string digits;
    for (char c : cell + " ") {
        if (c >= '0' && c <= '9') digits += c;
        else if (!digits.empty()) numbers.push_back(std::atoi(digits.c_str())), digits.clear();
    }
    if (numbers.size() != 3) return false;
    auto has = [&](int x) {
        for (int n : numbers)
            if (n == x || (x >= 100 && n == x % 100)) return true;
        return false;
    };
    return has(r.day) && has(r.month) && has(r.year);
}

bool BooleanMatches(const std::string& cell, bool value) {
    std::string lower;
    for (char c : cell) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == (value ? "true" : "false") || lower == (value ? "1" : "0");
}

bool NumberMatches(const std::string& cell, double value) {
    std::string text = Trim(cell);
    char* end = nullptr;
    double x = std::strtod(text.c_str(), &end);
    return end && *end == 0 && !text.empty() && std::fabs(x - value) < 1e-9;
}

class ImportExportInterop : public ImportExportTest {
protected:
    // The fixture's columns in an export of the settings.
    void AddFixtureColumns(ImportExportSettings* s) {
        std::vector<TypedValue> names, prices, counts, dates, oks, empties;
        for (const Row& r : kRows) {
            names.push_back(TextOf(r.name));
            prices.push_back(RealOf(r.price));
            counts.push_back(LongOf(r.count));
            dates.push_back(DateOf(r.day, r.month, r.year));
            oks.push_back(BooleanOf(r.ok));
            empties.push_back(TextOf(""));
        }
        AddExportColumn(s, 0, "Name", names)->width = 12;
        ExportColumn* price = AddExportColumn(s, 1, "Price", prices);
        price->displayFormat.SetFromPascal(P("##0.00").data());
        price->width = 10;
        AddExportColumn(s, 9, "Count", counts);
        AddExportColumn(s, 4, "When", dates);
        AddExportColumn(s, 6, "Ok", oks);
        AddExportColumn(s, 0, "Empty", empties)->width = 6;
    }
    // Our text of a fixture date (the date column's default format).
    std::string DateText(const Row& r) {
        ImportExportSettings* s = NewSettings();
        AddExportColumn(s, 4, "D", {DateOf(r.day, r.month, r.year)});
        std::string line = Export(s, kDelimitedFormat, 1);
        return line.substr(0, line.size() - 2);
    }
    // Compares one row of cells (from an outside reader) with a record.
    void ExpectRow(const std::vector<std::string>& cells, const Row& r, const std::string& what) {
        ASSERT_GE(cells.size(), 5u) << what;
        EXPECT_EQ(cells[0], r.nameUtf8) << what;
        EXPECT_TRUE(NumberMatches(cells[1], r.price)) << what << ": " << cells[1];
        EXPECT_TRUE(NumberMatches(cells[2], r.count)) << what << ": " << cells[2];
        EXPECT_TRUE(DateMatches(cells[3], r, DateText(r))) << what << ": " << cells[3];
        EXPECT_TRUE(BooleanMatches(cells[4], r.ok)) << what << ": " << cells[4];
        if (cells.size() > 5) {
            EXPECT_EQ(Trim(cells[5]), "") << what;
        }
    }
    std::string Write(uint8_t format, const std::string& name, bool titles = false) {
        ImportExportSettings* s = NewSettings();
        s->columnTitles = titles ? 1 : 0;
        if (format == kFixedWidthFormat) {
            s->format = format;
            Run([&] { s->ResetDelimiters(); });
        }
        AddFixtureColumns(s);
        folder->Write(name, Export(s, format, 3));
        return *folder / name;
    }
    // Reads a document of an outside program with our reader of the type;
    // the import columns' texts, record by record.
    std::vector<std::vector<std::string>> Import(const std::string& bytes, uint32_t type,
                                                 const std::function<void(ImportExportSettings*)>& set = {}) {
        ImportExportSettings* s = NewSettings(1);
        if (set) set(s);
        int32_t size = AttachDocument(s, bytes, "theirs");
        bool chosen = false;
        Run([&] {
            chosen = CreateFormatHandler(s, size, type);
            if (chosen) s->handler->ReadHeader();
        });
        EXPECT_TRUE(chosen);
        std::vector<std::vector<std::string>> rows;
        if (!chosen) return rows;
        GiveImportColumnsSources(s);
        int32_t n = ReadAll(s);
        for (int32_t r = 0; r < n; ++r) {
            rows.emplace_back();
            for (int c = 0; c < CountColumns(s->importColumns); ++c) rows.back().push_back(ImportedText(s, c, r));
        }
        return rows;
    }
    std::string Ssconvert(const std::string& from, const std::string& to, const std::string& options = "") {
        int status = 0;
        Output("ssconvert " + options + " " + Quote(from) + " " + Quote(to), &status);
        EXPECT_EQ(status, 0) << "ssconvert " << from;
        return folder->Read(to.substr(folder->path().size() + 1));
    }
};

TEST_F(ImportExportInterop, SpreadsheetsReadOurTextDifAndSylk) {
    REQUIRE_TOOL("ssconvert");
    struct Case {
        uint8_t format;
        const char* name;
        const char* options;
    } cases[] = {{kDelimitedFormat, "ours.txt", "-I Gnumeric_stf:stf_csvtab"},
                 {kDifFormat, "ours.dif", ""},
                 {kSylkFormat, "ours.slk", ""}};
    for (const Case& c : cases) {
        std::string path = Write(c.format, c.name);
        std::string csv = Ssconvert(path, *folder / (std::string(c.name) + ".csv"),
                                    std::string("--import-encoding=WINDOWS-1252 ") + c.options);
        auto rows = ParseCsv(csv);
        ASSERT_EQ(rows.size(), 3u) << c.name << ":\n" << csv;
        for (int r = 0; r < 3; ++r) ExpectRow(rows[size_t(r)], kRows[r], c.name);
    }
}

TEST_F(ImportExportInterop, FixedWidthColumnsLieAtTheirByteRanges) {
    REQUIRE_TOOL("cut");
    std::string path = Write(kFixedWidthFormat, "ours.prn");
    // Name 12, Price 10, Count 10, When 8, Ok 10, Empty 6.
    const int widths[] = {12, 10, 10, 8, 10, 6};
    std::vector<std::vector<std::string>> columns;
    int start = 1;
    for (int w : widths) {
        std::string out = Output("cut -b " + std::to_string(start) + "-" + std::to_string(start + w - 1) + " " +
                                 Quote(path) + " | iconv -f WINDOWS-1252 -t UTF-8");
        std::vector<std::string> cells;
        std::stringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            cells.push_back(Trim(line));
        }
        columns.push_back(cells);
        start += w;
    }
    for (int r = 0; r < 3; ++r) {
        std::vector<std::string> cells;
        for (auto& column : columns) cells.push_back(size_t(r) < column.size() ? column[size_t(r)] : "?");
        ExpectRow(cells, kRows[r], "fixed width");
    }
}

TEST_F(ImportExportInterop, ShapelibReadsOurDbf) {
    REQUIRE_TOOL("dbfdump");
    std::string path = Write(kDbfFormat, "ours.dbf");
    std::string dump = Output("dbfdump -m -r " + Quote(path) + " | iconv -f WINDOWS-1252 -t UTF-8");
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Record:", 0) == 0) rows.emplace_back();
        else if (!rows.empty() && line.find(": ") != std::string::npos)
            rows.back().push_back(Trim(line.substr(line.find(": ") + 2)));
    }
    ASSERT_EQ(rows.size(), 3u) << dump;
    for (int r = 0; r < 3; ++r) {
        // dBASE dates are digits, year first.
        char date[32];
        std::snprintf(date, sizeof date, "%04d%02d%02d", kRows[r].year, kRows[r].month, kRows[r].day);
        ASSERT_EQ(rows[size_t(r)].size(), 6u) << dump;
        EXPECT_EQ(rows[size_t(r)][3], date);
        EXPECT_EQ(rows[size_t(r)][4], kRows[r].ok ? "T" : "F");
        rows[size_t(r)][3] = std::to_string(Serial(kRows[r].day, kRows[r].month, kRows[r].year));
        rows[size_t(r)][4] = kRows[r].ok ? "true" : "false";
        ExpectRow(rows[size_t(r)], kRows[r], "dbfdump");
    }
}

TEST_F(ImportExportInterop, LibreOfficeReadsOurFixedWidthAndDbfAndWritesDbf) {
    REQUIRE_TOOL("soffice");
    if (Output("ls /usr/lib/libreoffice/program/libdbaselo.so").empty())
        GTEST_SKIP() << "LibreOffice's dBase driver is not installed (libreoffice-base-drivers)";
    // Each run gets a scratch profile and a time limit (Output's).
    std::string soffice = "soffice --headless -env:UserInstallation=file://" + folder->path() + "/profile ";
    auto convert = [&](const std::string& filter, const std::string& to, const std::string& path) {
        int status = 0;
        // Comma-separated UTF-8 text out (the filter's own default is the
        // system's 8-bit set).
        std::string out = to == "csv" ? "\"csv:Text - txt - csv (StarCalc):44,34,76\"" : to;
        Output(soffice + (filter.empty() ? "" : "--infilter=\"" + filter + "\" ") + "--convert-to " + out +
                   " --outdir " + Quote(folder->path()) + " " + Quote(path),
               &status);
        EXPECT_EQ(status, 0) << path;
    };
    convert("dBase:ANSI", "csv", Write(kDbfFormat, "lo.dbf"));
    auto rows = ParseCsv(folder->Read("lo.csv"));
    ASSERT_EQ(rows.size(), 4u) << "a title row and three records";
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rows[size_t(r) + 1][0], kRows[r].nameUtf8);

    // The fixed-width text filter with the columns' starts: Name 0, Price
    // 12, Count 22, When 32, Ok 40, Empty 50; all read as text (2).
    convert("Text - txt - csv (StarCalc):FIX,34,ANSI,1,0/2/12/2/22/2/32/2/40/2/50/2", "csv",
            Write(kFixedWidthFormat, "fixed.txt"));
    rows = ParseCsv(folder->Read("fixed.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        // Read as text, the cells keep their pads.
        for (std::string& cell : rows[size_t(r)]) cell = Trim(cell);
        ExpectRow(rows[size_t(r)], kRows[r], "LibreOffice fixed width");
    }

    // Their DBF, read by ours.
    folder->Write("sheet.csv", "NAME,COUNT\nAnn,12\nBob,-3\n");
    convert("", "dbf", *folder / "sheet.csv");
    auto records = Import(folder->Read("sheet.dbf"), kDbfDocumentType);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Trim(records[1][0]), "Bob");
}

TEST_F(ImportExportInterop, WeReadTheirTextDifSylkAndDbf) {
    REQUIRE_TOOL("ssconvert");
    // A sheet of three rows: a title row, then two records.
    folder->Write("theirs.csv", "Name,Count,Note\nCaf\xC3\xA9,12,x y\nBob,-3,\n");
    std::string sheet = *folder / "theirs.csv";

    // Their configurable text: tabs, Windows-1252, Windows line ends.
    std::string text = Ssconvert(sheet, *folder / "theirs.txt",
                                 "--export-type=Gnumeric_stf:stf_assistant -O \"separator='\t' charset=WINDOWS-1252 "
                                 "eol=windows quoting-mode=never\"");
    auto rows = Import(text, kTextDocumentType);
    ASSERT_EQ(rows.size(), 3u) << text;
    EXPECT_EQ(rows[1][0], "Caf\x8E");
    EXPECT_EQ(rows[1][1], "12");
    EXPECT_EQ(rows[2][1], "-3");

    // Their plain CSV: UTF-8 and line feeds, ASCII cells.
    folder->Write("ascii.csv", "Name,Count\nAnn,12\nBob,-3\n");
    std::string csv = Ssconvert(*folder / "ascii.csv", *folder / "plain.csv");
    rows = Import(csv, kCsvDocumentType, [](ImportExportSettings* s) { std::memcpy(s->fieldEnd, ",\0\0", 4); });
    ASSERT_EQ(rows.size(), 3u) << csv;
    EXPECT_EQ(rows[2][0], "Bob");
    EXPECT_EQ(rows[2][1], "-3");

    // Their DIF (line feeds) and SYLK, characters outside ASCII as they give
    // them.
    for (auto [name, type] : {std::pair{"theirs.dif", kDifDocumentType}, std::pair{"theirs.slk", kSylkDocumentType}}) {
        std::string document = Ssconvert(sheet, *folder / name);
        rows = Import(document, type);
        ASSERT_EQ(rows.size(), 3u) << name << ":\n" << document;
        EXPECT_EQ(rows[0][0], "Name") << name;
        EXPECT_EQ(rows[1][1], "12") << name;
        EXPECT_EQ(rows[2][0], "Bob") << name;
        EXPECT_EQ(rows[2][1], "-3") << name;
        std::string cafe = rows[1][0];
        EXPECT_TRUE(cafe == "Caf\x8E" || cafe == "Caf?" || cafe == "Caf\xC3\xA9" || cafe.substr(0, 3) == "Caf")
            << name << ": " << cafe;
    }
}

TEST_F(ImportExportInterop, WeReadShapelibsDbf) {
    REQUIRE_TOOL("dbfcreate");
    std::string path = *folder / "shapes.dbf";
    int status = 0;
    Output("dbfcreate " + Quote(path) + " -s NAME 20 -n COUNT 5 0 -n PRICE 8 2", &status);
    ASSERT_EQ(status, 0);
    Output("dbfadd " + Quote(path) + " Ann 12 1.5");
    Output("dbfadd " + Quote(path) + " Bob -3 0.25");
    auto rows = Import(folder->Read("shapes.dbf"), kDbfDocumentType);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Trim(rows[0][0]), "Ann");
    EXPECT_EQ(Trim(rows[1][1]), "-3");
    EXPECT_EQ(Trim(rows[1][2]), "0.25");
}

} // namespace
