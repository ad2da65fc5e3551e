// Report documents and their runs: the file read back field by field (both
// formats, damaged files refused), the record walk's break levels and
// accumulators seen through the text file and SYLK outputs, and the printed
// pages with their headers, page breaks and automatic widths.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/services/Progress.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/tools/reports/tests/SpreadsheetAddOn.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/Reports.h"
#include "engine/tools/reports/SylkReportWriter.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/tests/PdfReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// Declared outside the unnamed namespace below; inside it, the name would mean another function,
// local to this file.
int ReportDocumentFuzzInput(const uint8_t* data, size_t size);

namespace {

using Lines = std::vector<std::string>;

// A short description of a column, which Make turns into a full ReportColumn. The constructor's
// defaults let a test give just the field and the title.
struct Col {
    Col(int16_t f, std::string t, uint8_t fn = 0, std::string code = "", bool hide = false)
        : field(f), title(std::move(t)), functions(fn), formula(std::move(code)), hidden(hide) {}
    int16_t field; // 0 with a formula
    std::string title;
    uint8_t functions; // on every break row
    std::string formula;
    bool hidden;
    bool repeat = false;
    std::string format;
};

// Writes a length byte and then the characters. The target needs room for one byte more than the
// text, and the text may have at most 255 characters.
void SetPString(uint8_t* to, const std::string& s) {
    to[0] = uint8_t(s.size());
    std::memcpy(to + 1, s.data(), s.size());
}

// Answers the save and open dialogs with a path.
class FileUser : public PrintUser {
public:
    void RunFileDialog(win32::FileDialogSession* session) override {
        ++fileDialogs;
        // With no path set, the dialog is counted but gets no answer.
        if (path.empty()) return;
        // Runs at the last moment before the answer, so a failure set up here strikes the writing
        // of the file and not earlier file work.
        if (beforeAnswer) beforeAnswer();
        session->TypeFileName(path);
        session->PressControl(1);
    }
    std::string path;
    int fileDialogs = 0;
    std::function<void()> beforeAnswer;
};

// Holds one report on the Orders table in `report`. A test enters orders and selects them,
// describes the report with Make, adjusts it through Doc and Row, and reads the result through
// RunToFile, Sylk or Bytes. The run goes over the current selection, so orders entered after
// SelectAll need another call.
class Reports : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        // Comes after PrintTest::SetUp, so that nothing set there takes the place of `files`.
        win32::SetDialogResponder(&files);
        InProcess([] {
            if (!gUtil.byteSwap) {
                ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
            }
        });
    }
    void TearDown() override {
        InProcess([&] {
            DisposeReportDocument(report);
            report = 0;
        });
        PrintTest::TearDown();
    }

    // A report of Orders in `report`.
    void Make(int16_t breakRows, const std::vector<Col>& cols, const std::vector<int16_t>& sorts,
              uint8_t destination = kReportToDiskFile) {
        // Drops the report of an earlier call first, so a test can call Make in a loop.
        // `breakRows` includes the grand total's row: 2 means one break level and the total.
        InProcess([&] {
            DisposeReportDocument(report);
            report = NewReportDocument(1);
            ReportDocument* r = Doc();
            r->breakRowCount = breakRows;
            r->destination = destination;
            // An entry is a column number counted from 1, negative for descending: {1, -2} sorts
            // by the first column upwards, then by the second downwards.
            for (size_t k = 0; k < sorts.size(); ++k) r->sortEntries[k] = sorts[k];
            r->sortCount = int16_t(sorts.size());
            TbxSetHandleSize(r->columns, int32_t(cols.size() * sizeof(ReportColumn)));
            for (size_t i = 0; i < cols.size(); ++i) {
                // Zeroed, so the handles and fields not set below are 0.
                ReportColumn c{};
                SetPString(c.title, cols[i].title);
                SetPString(c.format, cols[i].format);
                c.titleFont = c.detailFont = r->defaultFont;
                c.titleSize = c.detailSize = r->defaultSize;
                // A fixed width, so that content does not move the columns unless a test turns
                // autoWidth on.
                c.width = 80;
                c.autoWidth = 0;
                c.isFieldColumn = cols[i].formula.empty() ? 1 : 0;
                c.columnField = cols[i].field;
                c.hidden = cols[i].hidden;
                c.repeatValues = cols[i].repeat;
                // The formula text is turned into code against the definition of Orders. The
                // variable is named after the column's place from 1, so the third column gets
                // "C3".
                if (!c.isFieldColumn) {
                    TokenizeFormulaText(GetTableDefinition(1), reinterpret_cast<const uint8_t*>(cols[i].formula.data()),
                                        int32_t(cols[i].formula.size()), &c.formula);
                    SetPString(c.variableName, "C" + std::to_string(i + 1));
                }
                // One record for each break row, all in one handle owned by the column.
                c.breakRows = TbxNewHandleClear(breakRows * kReportBreakRowBytes);
                for (int16_t row = 0; row < breakRows; ++row) {
                    ReportBreakRow& b = TbxDerefAs<ReportBreakRow>(c.breakRows)[row];
                    b.rowFont = r->defaultFont;
                    b.rowSize = r->defaultSize;
                    b.functions = cols[i].functions;
                }
                // Fetched again, because the calls above allocate and a pointer taken before them
                // may no longer hold.
                r = Doc();
                // The copy hands the formula and break row handles over to the document, which
                // frees them when it is disposed of.
                ReportColumns(r)[i] = c;
            }
            // Set last, so the count does not promise columns that are not filled in yet.
            r->columnCount = int16_t(cols.size());
        });
    }
    ReportDocument* Doc() { return TbxDerefAs<ReportDocument>(report); }
    // The column counts from 0 but the row from 1: Row(0, 1) is the first break row of the first
    // column. Use the reference at once and do not keep it across calls that allocate.
    ReportBreakRow& Row(int16_t column, int16_t row) { return ReportBreakRows(&ReportColumns(Doc())[column])[row - 1]; }

    // The report run to a text file: the file's bytes.
    std::string RunToFile() {
        // The run asks for its file through the save dialog, which `files` answers with this path.
        files.path = folder + "/out.TXT";
        // Without this, a run that wrote nothing would be given the bytes of the run before.
        std::filesystem::remove(files.path);
        InProcess([&] {
            Doc()->destination = kReportToDiskFile;
            ExecuteReport(1, Doc(), true, false);
        });
        // Binary, so that the carriage returns which end the lines arrive unchanged.
        std::ifstream in(files.path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Sylk() {
        std::string text;
        InProcess([&] {
            Doc()->destination = kReportToSpreadsheet;
            // The writer returned by a spreadsheet run belongs to the caller. Its text is copied
            // before the delete; a null writer leaves the string empty.
            SylkReportWriter* w = ExecuteReport(1, Doc(), true, false);
            if (!w) return;
            text.assign(reinterpret_cast<const char*>(TbxDeref(w->GetHandle())), size_t(w->GetLength()));
            delete w;
        });
        return text;
    }

    void SelectAll() {
        InProcess([] { SelectAllRecords(1); });
    }
    // Three orders over two names.
    void ThreeOrders() {
        // The sums to expect are 15 for Ann, -4 for Bob and 11 in all.
        Order(1, "Ann", 10);
        Order(2, "Ann", 5);
        Order(3, "Bob", -4);
        SelectAll();
    }

    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> bytes;
        InProcess([&] { WriteReportDocumentBytes(Doc(), &bytes); });
        return bytes;
    }

    Handle report = 0;
    FileUser files;
};

// --- The document ---

TEST_F(Reports, ASavedDocumentLoadsBackTheSameRecordWithItsDefaultFontPositive) {
    Make(2, {{2, "Name"}, {3, "Amount", kReportSum | kReportCount}, {0, "Twice", kReportSum, "[Orders]amount*2"}},
         {1, -2});
    InProcess([&] {
        // Stored as -3, which is 0xFFFD, hence the bytes FF and FD checked below.
        Doc()->defaultFont = 3;
        SetPString(Doc()->headers[1], "Page #P");
        SetReportLineHidden(Doc(), 3, true);
        ReportColumns(Doc())[1].repeatValues = 1;
        ReportColumns(Doc())[0].hidden = 1;
        SetPString(Row(0, 1).label, "Total #");
    });
    const std::vector<uint8_t> bytes = Bytes();
    // Four bytes of marker and version come before the record of 834 bytes, and every offset below
    // adds those 4.
    ASSERT_GE(bytes.size(), 838u);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x80, 0x1A, 0, 1}));
    EXPECT_EQ(bytes[4 + 22], 0xFF) << "DefaultFont is stored negated, most significant byte first";
    EXPECT_EQ(bytes[4 + 23], 0xFD);
    InProcess([&] {
        ReportDocument loaded{};
        ASSERT_EQ(ReadReportDocumentBytes(bytes.data(), int32_t(bytes.size()), &loaded), noErr);
        EXPECT_EQ(loaded.defaultFont, 3);
        ReportDocument a = *Doc(), b = loaded;
        // The two column handles differ by nature, so they are cleared in the copies before the
        // bytes are compared.
        a.columns = b.columns = 0;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the record comes back whole";
        ASSERT_EQ(loaded.columnCount, 3);
        for (int16_t i = 0; i < 3; ++i) {
            // Columns hold handles of their own and cannot be compared whole. The two stretches
            // leave out bytes 116 to 119 and those from 164 on; repeatValues and hidden are
            // compared by name.
            ReportColumn x = ReportColumns(Doc())[i], y = ReportColumns(&loaded)[i];
            EXPECT_EQ(std::memcmp(&x, &y, 116), 0) << i;
            EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&x) + 120, reinterpret_cast<uint8_t*>(&y) + 120, 44), 0);
            EXPECT_EQ(x.repeatValues, y.repeatValues);
            EXPECT_EQ(x.hidden, y.hidden);
            for (int16_t r = 0; r < 2; ++r) {
                ReportBreakRow p = ReportBreakRows(&x)[r], q = ReportBreakRows(&y)[r];
                EXPECT_EQ(std::memcmp(&p, &q, 60), 0);
            }
        }
        // The formula reads back as the same code.
        Handle f = ReportColumns(&loaded)[2].formula;
        Handle g = ReportColumns(Doc())[2].formula;
        // Two formulas at different addresses count as equal when their size and code bytes match.
        ASSERT_TRUE(f);
        ASSERT_EQ(TbxGetHandleSize(f), TbxGetHandleSize(g));
        EXPECT_EQ(std::memcmp(TbxDeref(f), TbxDeref(g), size_t(TbxGetHandleSize(f))), 0);
        // Saved again, the same bytes.
        std::vector<uint8_t> again;
        // Writing the loaded record again would also show a value that was lost or misplaced
        // without the comparisons above noticing.
        WriteReportDocumentBytes(&loaded, &again);
        EXPECT_EQ(again, bytes);
        // `loaded` lives on the stack, so its columns are freed but not the record itself.
        DisposeReportColumns(&loaded);
    });
}

// A file made by hand in file order reads field by field.
TEST_F(Reports, AHandBuiltFileReadsFieldByField) {
    // The header, the record, one column and one break row: 4 + 834 + 194 + 112 = 1144 bytes.
    std::vector<uint8_t> f(4 + 834 + 194 + 112, 0);
    // Files hold their numbers with the most significant byte first, whatever order the machine
    // uses.
    auto put = [&](size_t at, uint16_t v) {
        f[at] = uint8_t(v >> 8);
        f[at + 1] = uint8_t(v);
    };
    put(0, 0x801A);
    put(2, 1);
    // Points past the header, so offsets from `r` are offsets in the record, while those given to
    // `put` still need the 4.
    uint8_t* r = f.data() + 4;
    put(4 + 0, 30);           // TopMargin
    put(4 + 6, 12);           // RightMargin
    put(4 + 22, uint16_t(-4)); // DefaultFont, negated
    put(4 + 28, 1);           // ColumnCount
    // The headers start at 114 and take 82 bytes each, so this is headers[1]. The text is three
    // characters after its length byte.
    std::memcpy(r + 114 + 82, "\3#P!", 4);
    put(4 + 610, uint16_t(-1)); // sort entry 1: column 1 descending
    put(4 + 650, 1);
    r[698] = 0x40;            // detail lines hidden
    put(4 + 702, 1);          // PageBreakLevel
    put(4 + 704, 1);          // BreakRowCount
    put(4 + 706, 1);
    r[831] = 3;
    uint8_t* c = f.data() + 4 + 834;
    std::memcpy(c, "\4Name", 5);
    c[114] = 1;
    put(4 + 834 + 154, 2);    // ColumnField
    put(4 + 834 + 172, 144);  // Width
    c[190] = 1;               // RepeatValues
    // The break rows of a column follow its 194 bytes directly.
    uint8_t* b = c + 194;
    std::memcpy(b, "\2T#", 3);
    b[59] = 0x88;             // sum and count
    put(4 + 834 + 194 + 52, 7);
    // Each value put in above differs from zero, so a field read from the wrong offset would show
    // up as 0 or as another field's value.
    InProcess([&] {
        ReportDocument d{};
        ASSERT_EQ(ReadReportDocumentBytes(f.data(), int32_t(f.size()), &d), noErr);
        EXPECT_EQ(d.topMargin, 30);
        EXPECT_EQ(d.rightMargin, 12);
        EXPECT_EQ(d.defaultFont, 4);
        EXPECT_EQ(d.sortEntries[0], -1);
        EXPECT_EQ(d.sortCount, 1);
        EXPECT_TRUE(ReportLineHidden(&d, 1));
        EXPECT_FALSE(ReportLineHidden(&d, 0));
        EXPECT_EQ(d.pageBreakLevel, 1);
        EXPECT_EQ(d.destination, 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(d.headers[1] + 1), d.headers[1][0]), "#P!");
        ASSERT_EQ(d.columnCount, 1);
        const ReportColumn& col = ReportColumns(&d)[0];
        EXPECT_EQ(col.columnField, 2);
        EXPECT_EQ(col.width, 144);
        EXPECT_EQ(col.repeatValues, 1);
        const ReportBreakRow& row = ReportBreakRows(&col)[0];
        EXPECT_EQ(row.functions, 0x88);
        EXPECT_EQ(row.rowFont, 7);
        EXPECT_EQ(row.label[0], 2);
        DisposeReportColumns(&d);
    });
}

TEST_F(Reports, AnOlderFileTakesItsMarginsFromItsFirstBytesAndClearsRepeatAndHidden) {
    // Without the four header bytes, and with 174 bytes for a column instead of 194.
    std::vector<uint8_t> f(834 + 174 + 112, 0);
    auto put = [&](size_t at, uint16_t v) {
        f[at] = uint8_t(v >> 8);
        f[at + 1] = uint8_t(v);
    };
    // The top margin stands where a current file has its marker.
    put(0, 40);
    put(2, 33);
    put(22, 5); // a positive DefaultFont: an older file
    put(28, 1);
    put(704, 1);
    f[834 + 114] = 1;
    // From here on, the older entry's fields lie 20 bytes earlier than in a current one:
    // ColumnField is at 134 and moves to 154, Width at 152 moves to 172.
    put(834 + 132 + 2, 3);  // ColumnField, at 154 of the entry
    put(834 + 132 + 20, 60); // Width, at 172
    // Both bytes are set so that the zeros expected below show the reader clearing them, not just
    // finding them empty.
    f[834 + 132 + 38] = 1;  // RepeatValues (190)
    f[834 + 132 + 39] = 1;  // Hidden (191)
    InProcess([&] {
        ReportDocument d{};
        ASSERT_EQ(ReadReportDocumentBytes(f.data(), int32_t(f.size()), &d), noErr);
        EXPECT_EQ(d.topMargin, 40);
        EXPECT_EQ(d.bottomMargin, 33);
        ASSERT_EQ(d.columnCount, 1);
        EXPECT_EQ(ReportColumns(&d)[0].columnField, 3);
        EXPECT_EQ(ReportColumns(&d)[0].width, 60);
        EXPECT_EQ(ReportColumns(&d)[0].repeatValues, 0);
        EXPECT_EQ(ReportColumns(&d)[0].hidden, 0);
        DisposeReportColumns(&d);
    });
}

TEST_F(Reports, AnOlderFilesFormulaIsConvertedToTheCurrentLayout) {
    // An older file: one formula column whose code is the constant 42 (a
    // long), in file order.
    std::vector<uint8_t> f(834 + 174 + 112, 0);
    // Just the low bytes are set. The zero high byte keeps the font positive, which marks the file
    // as older.
    f[22 + 1] = 5;  // DefaultFont 5: an older file
    f[28 + 1] = 1;  // one column
    f[704 + 1] = 1; // one break row
    f[706 + 1] = 1;
    f[834 + 114] = 0; // a formula column
    const uint8_t code[] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 9, 0, 0, 0, 0, 42};
    // The code comes after the break row, led by its length in two bytes, high byte first: 0 and
    // 24.
    f.push_back(0);
    f.push_back(uint8_t(sizeof code));
    f.insert(f.end(), code, code + sizeof code);
    InProcess([&] {
        ReportDocument d{};
        ASSERT_EQ(ReadReportDocumentBytes(f.data(), int32_t(f.size()), &d), noErr);
        ASSERT_EQ(d.columnCount, 1);
        Handle formula = ReportColumns(&d)[0].formula;
        // The read position: ReadToken gets its address, and 0 asks for the first token.
        int32_t at = 0;
        CodeToken token{};
        ASSERT_EQ(ReadToken(formula, &token, &at), kConstantToken);
        EXPECT_EQ(token.constant.subtype, kLongConstant);
        int32_t value = 0;
        // The file has the long with its high byte first, so a reader that did not turn the bytes
        // round would not give 42 here.
        std::memcpy(&value, &token.constant.integer, 4);
        EXPECT_EQ(value, 42);
        DisposeReportColumns(&d);
    });
}

TEST_F(Reports, AFormulaThatNoLongerMatchesTheStructureLoadsEmpty) {
    Make(1, {{0, "F", 0, "[Orders]amount"}}, {});
    InProcess([&] {
        // The field the formula names is past the table's fields.
        Handle f = ReportColumns(Doc())[0].formula;
        int32_t at = 0;
        CodeToken token{};
        ReadToken(f, &token, &at);
        // Makes sure that the code starts with a field token before its bytes are overwritten; on
        // any other token the patch would mean something else.
        ASSERT_EQ(token.kind, kFieldToken);
        int16_t field = 60;
        // The field number lies two bytes into the first token, which follows the code header.
        std::memcpy(TbxDeref(f) + kCodeHeaderSize + 2, &field, 2);
    });
    const std::vector<uint8_t> bytes = Bytes();
    InProcess([&] {
        ReportDocument d{};
        // The file still loads without an error: an outdated formula costs the column its code but
        // not the user the report.
        ASSERT_EQ(ReadReportDocumentBytes(bytes.data(), int32_t(bytes.size()), &d), noErr);
        ASSERT_EQ(d.columnCount, 1);
        Handle f = ReportColumns(&d)[0].formula;
        ASSERT_TRUE(f);
        // The formula is a handle to valid, empty code and not 0, so code that reads formulas need
        // not treat the column specially.
        EXPECT_EQ(TbxGetHandleSize(f), kNewCodeSize);
        EXPECT_EQ(CodeByteCount(f), 0);
        DisposeReportColumns(&d);
    });
}

TEST_F(Reports, FilesWhoseCountsDoNotFitAreRefusedAndLeaveNothingAllocated) {
    Make(2, {{2, "Name"}, {0, "F", 0, "[Orders]amount+1"}}, {1});
    const std::vector<uint8_t> good = Bytes();
    struct Case {
        const char* what;
        // A case either overwrites the two bytes at `at` with `value` or shortens the file by
        // `cut`.
        size_t at;
        uint16_t value;
        size_t cut; // 0: whole
    };
    // The report has two columns, so a sort entry of 3 is one too far. The formula length follows
    // both columns with their two break rows each: 4 + 834 + 2 * (194 + 224) = 1674.
    const Case cases[] = {
        {"negative column count", 4 + 28, 0xFFFF, 0},
        {"column count past the data", 4 + 28, 0x7FFF, 0},
        {"no break row", 4 + 704, 0, 0},
        {"break rows past the data", 4 + 704, 0x7FFF, 0},
        {"sort count past 20", 4 + 650, 21, 0},
        {"sort entry past the columns", 4 + 610, 3, 0},
        {"sort entry 0 in use", 4 + 610, 0, 0},
        {"formula length past the end", 4 + 834 + 2 * (194 + 224), 0x7FFF, 0},
        {"cut inside a column", 0, 0, 4 + 834 + 100},
        {"cut inside the formula", 0, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = good;
        // A cut of 1 is a sign, not a length: it takes three bytes off the end, which falls inside
        // the formula that closes the file.
        if (c.cut == 1) {
            f.resize(f.size() - 3);
        } else if (c.cut) {
            f.resize(c.cut);
        } else {
            f[c.at] = uint8_t(c.value >> 8);
            f[c.at + 1] = uint8_t(c.value);
        }
        InProcess([&] {
            // Counted around the read, because a file can fail in its last part, after handles for
            // earlier parts were made. These have to be given back.
            const int32_t before = TbxLiveHandleCount();
            ReportDocument d{};
            EXPECT_NE(ReadReportDocumentBytes(f.data(), int32_t(f.size()), &d), noErr) << c.what;
            // A handle left here after a refusal would invite the caller to dispose of it a second
            // time.
            EXPECT_EQ(uint32_t(d.columns), 0u) << c.what;
            EXPECT_EQ(TbxLiveHandleCount(), before) << c.what;
        });
    }
}

// A document handed in by a plug-in is checked before its handles are used.
TEST_F(Reports, ADocumentFromOutsideIsTrustedOnlyWhenItsCountsFitItsHandles) {
    Make(2, {{2, "Name"}, {3, "Amount", kReportSum}}, {1});
    struct Case {
        const char* what;
        std::function<void(ReportDocument*)> damage;
        bool trusted;
    };
    // The counts must agree with the sizes of the handles: both columns have two break rows, so a
    // count of 3 would read past them. A sort entry is judged without its sign, so -3 is out of
    // range with two columns.
    const Case cases[] = {
        {"as made", [](ReportDocument*) {}, true},
        {"a column more than its handle holds", [](ReportDocument* r) { ++r->columnCount; }, false},
        {"no break row", [](ReportDocument* r) { r->breakRowCount = 0; }, false},
        {"more break rows than a column holds", [](ReportDocument* r) { r->breakRowCount = 3; }, false},
        {"a sort entry past the columns", [](ReportDocument* r) { r->sortEntries[0] = -3; }, false},
        {"21 sort entries", [](ReportDocument* r) { r->sortCount = 21; }, false},
        {"no column handle", [](ReportDocument* r) { r->columns = 0; }, false},
    };
    for (const Case& c : cases) {
        InProcess([&] {
            // Copying the record back also restores the column handle that the last case sets to
            // 0; otherwise TearDown could not free the columns.
            const ReportDocument saved = *Doc();
            c.damage(Doc());
            EXPECT_EQ(CheckReportDocument(report), c.trusted) << c.what;
            *Doc() = saved;
        });
    }
    InProcess([&] {
        // Too short to hold even the counts, so the size has to be looked at before any field is.
        Handle small = TbxNewHandleClear(100);
        EXPECT_FALSE(CheckReportDocument(small)) << "a handle shorter than a record";
        TbxDisposeHandle(small);
    });
}

TEST_F(Reports, AMissingFileIsNotAnErrorAndSavingOverAFileReplacesIt) {
    Make(1, {{2, "Name"}}, {});
    InProcess([&] {
        Handle h = 0;
        uint8_t missing[256];
        SetPString(missing, folder + "/Missing");
        // The name goes in without its extension, as it does for Sales further down, which finds
        // Sales.QRP.
        EXPECT_FALSE(OpenReportDocument(missing, 1, &h));
        EXPECT_EQ(h, 0u);
    });
    EXPECT_TRUE(user.seen.empty()) << "no message";
    const std::string path = folder + "/Sales.QRP";
    // Longer than the report that replaces it, so old bytes left behind the new ones would show in
    // the file size.
    std::ofstream(path) << std::string(5000, 'x');
    InProcess([&] {
        FSSpec location{};
        ASSERT_EQ(TbxPathToFSSpec(path.c_str(), &location), noErr);
        EXPECT_TRUE(SaveReportDocument(Doc(), &location));
    });
    // Header, record, one column and one break row make 1144 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 4u + 834 + 194 + 112);
    InProcess([&] {
        Handle h = 0;
        uint8_t name[256];
        SetPString(name, folder + "/Sales");
        ASSERT_TRUE(OpenReportDocument(name, 1, &h));
        EXPECT_EQ(TbxDerefAs<ReportDocument>(h)->columnCount, 1);
        DisposeReportDocument(h);
    });
}

TEST_F(Reports, FuzzedFilesAreReadWholeOrRefusedWithNothingAllocated) {
    Make(2, {{2, "Name", kReportSum}, {0, "F", kReportCount, "[Orders]amount*2+Length([Orders]name)"}}, {1, -2});
    InProcess([&] { ReportColumns(Doc())[1].hidden = 1; });
    const std::vector<uint8_t> current = Bytes();
    // An older file: the record without the marker, 174-byte columns.
    std::vector<uint8_t> old(current.begin() + 4, current.begin() + 4 + 834);
    // Clearing the high byte turns the negated font positive, the sign of an older file: FF FD,
    // which is -3, becomes 00 FD, which is 253.
    old[22] = 0;
    old[28] = 0;
    old[29] = 1;
    // No sort entries: the second one taken over, -2, would point past the single column that is
    // left.
    old[650] = old[651] = 0;
    old.resize(834 + 174 + 2 * 112, 0);
    // A field column, so no formula has to follow the break rows.
    old[834 + 114] = 1;
    const size_t formulaAt = 4 + 834 + 2 * (194 + 224);
    // Each seed comes with the offsets of its counts and lengths, the places where a changed value
    // upsets the reading most.
    std::vector<FuzzSeed> seeds = {{current, {4 + 28, 4 + 650, 4 + 704, formulaAt}}, {old, {28, 704}}};
    FuzzCounts counts;
    InProcess([&] { counts = RunFuzzCampaign(&ReportDocumentFuzzInput, seeds, 30, 30, 0x5E9); });
    // Both must occur. A campaign in which every input is refused, or none is, would leave one
    // half of the reader untried.
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

// --- The record walk, seen through the text file ---

TEST_F(Reports, WithoutSortEntriesOnlyTheGrandTotalFollowsTheLastRecord) {
    // One break row and no sort entry leave the grand total as the only break: 10 + 5 - 4 = 11,
    // and 3 records.
    ThreeOrders();
    Make(1, {{2, "Name"}, {3, "Amount", kReportSum | kReportCount}}, {});
    // A break cell with two functions is one cell of two lines.
    EXPECT_EQ(RunToFile(), "Name\tAmount\rAnn\t10\rAnn\t5\rBob\t-4\r\t11\r3\r");
}

TEST_F(Reports, BreakLevelsAndTheirRows) {
    Order(1, "Ann", 1);
    Order(2, "Ann", 2);
    Order(3, "Bob", 4);
    SelectAll();
    struct Case {
        const char* what;
        // Counts the grand total's row, so a report with two sort levels needs 3 for each level to
        // have its own.
        int16_t breakRows;
        std::vector<int16_t> sorts;
        uint8_t functions;
        bool repeat;
        const char* file;
    };
    const Case cases[] = {
        // Three sort levels, two rows: only level 1 (with its label) and
        // the grand total get rows.
        {"two rows", 2, {1, 2, 3}, kReportSum, false,
         "Name\tId\tAmount\rAnn\t1\t1\r\t2\t2\rEnd Ann\t\t3\rBob\t3\t4\rEnd Bob\t\t4\r\t\t7\r"},
        // A level-2 change under the same name: level 2's row, and the
        // name blank on the detail line unless it repeats.
        {"level two", 3, {1, 2}, kReportCount, false,
         "Name\tId\tAmount\rAnn\t1\t1\r\t\t1\r\t2\t2\r\t\t1\rEnd Ann\t\t2\rBob\t3\t4\r\t\t1\rEnd Bob\t\t1\r\t\t3\r"},
        {"repeating", 3, {1, 2}, kReportCount, true,
         "Name\tId\tAmount\rAnn\t1\t1\r\t\t1\rAnn\t2\t2\r\t\t1\rEnd Ann\t\t2\rBob\t3\t4\r\t\t1\rEnd Bob\t\t1\r\t\t3\r"},
    };
    // Make disposes of the report of the case before, so the cases do not affect one another.
    for (const Case& c : cases) {
        Make(c.breakRows, {{2, "Name"}, {1, "Id"}, {3, "Amount", c.functions}}, c.sorts);
        InProcess([&] {
            // Break rows run from the innermost level outwards, with the grand total last, so
            // level 1 has the row before the last. The # in its label becomes the value that ends,
            // as in "End Ann".
            SetPString(Row(0, int16_t(c.breakRows - 1)).label, "End #");
            ReportColumns(Doc())[0].repeatValues = c.repeat;
        });
        EXPECT_EQ(RunToFile(), c.file) << c.what;
    }
}

TEST_F(Reports, TextAndBlankValuesCountButHaveNoSumAverageMinimumOrMaximum) {
    Order(1, "Ann", -4, "a note");
    Order(2, "Bob", -2, "b note");
    Order(3, "Cid", 0, "c note");
    // The engine's blank real in the third record.
    const uint8_t blank[8] = {0x14, 0, 0, 0, 0xFF, 0xFF, 0xF8, 0x7F};
    // Copied byte by byte, as the blank is known by its exact bits.
    double value;
    std::memcpy(&value, blank, 8);
    InProcess([&] { SelectAllRecords(1); });
    // The order was entered with 0 and gets the blank afterwards. Selecting all first makes the
    // last record selected the third one.
    SetOrderField(Selection().back(), 3, testvalues::Real(value));
    SelectAll();
    const uint8_t all = kReportSum | kReportAverage | kReportMinimum | kReportMaximum | kReportCount;
    Make(1, {{4, "Notes", all}, {0, "Text", kReportSum | kReportCount, "\"x\""}, {3, "Amount", all}}, {});
    const std::string file = RunToFile();
    // The notes: nothing but the count; the text formula: 0 a record; the
    // amounts: the blank counts, the maximum of negatives is the largest.
    EXPECT_EQ(file.substr(file.rfind("\r\r\r\r3")), "\r\r\r\r3\t0\r3\t-6\r-2\r-4\r-2\r3\r");
}

TEST_F(Reports, AValueWithTheWildcardCharacterStillBreaks) {
    // With @ taken as a wildcard, "A@" would match "AB" and the two orders would share one total
    // of 3. Compared literally, they break into 1 and 2.
    Order(1, "A@", 1);
    Order(2, "AB", 2);
    SelectAll();
    Make(2, {{2, "Name"}, {3, "Amount", kReportSum}}, {1});
    EXPECT_EQ(RunToFile(), "Name\tAmount\rA@\t1\r\t1\rAB\t2\r\t2\r\t3\r");
}

TEST_F(Reports, AHiddenLastColumnStillEndsTheLine) {
    ThreeOrders();
    // The hidden column keeps its tab and the line end but loses its title and values, so a record
    // still makes one line: "Ann", a tab and a return.
    Make(1, {{2, "Name"}, {3, "Amount", 0, "", true}}, {});
    EXPECT_EQ(RunToFile(), "Name\t\rAnn\t\rAnn\t\rBob\t\r\t\r");
}

TEST_F(Reports, AWriteErrorStopsTheFileKeepsWhatWasWrittenAndCancels) {
    ThreeOrders();
    Make(1, {{2, "Name"}, {3, "Amount", kReportSum}}, {});
    std::string shown;
    // Answers the engine's dialogs with OK and gathers their texts, so that the message can be
    // looked for after the run.
    files.engine = [&](win32::EngineDialog* dialog) {
        for (const auto& [name, text] : dialog->texts) shown += text + "\n";
        return std::string("bOK");
    };
    // The file's first write fails.
    files.beforeAnswer = [] { TbxFailNextFileTransfers(1); };
    uint8_t cancelled = 0;
    files.path = folder + "/out.TXT";
    InProcess([&] {
        ExecuteReport(1, Doc(), true, false);
        // Read and then cleared while still in the process, so the cancel does not reach later
        // work.
        cancelled = InterruptedFlag;
        InterruptedFlag = 0;
    });
    EXPECT_EQ(cancelled, 1);
    EXPECT_NE(shown.find("The document could not be written."), std::string::npos) << shown;
    EXPECT_TRUE(std::filesystem::exists(files.path)) << "the file stays";
    EXPECT_EQ(std::filesystem::file_size(files.path), 0u) << "nothing more is written after the error";
}

// --- SYLK ---

TEST_F(Reports, SylkWithDetailLinesHiddenWritesBreakValuesWithoutFormulas) {
    ThreeOrders();
    Make(2, {{2, "Name"}, {3, "Amount", kReportSum}}, {1});
    // With the detail lines present, a total is written as a SUM formula over them beside its
    // value.
    const std::string shown = Sylk();
    EXPECT_NE(shown.find(";ESUM("), std::string::npos) << shown;
    InProcess([&] { SetReportLineHidden(Doc(), 1, true); });
    const std::string hidden = Sylk();
    EXPECT_EQ(hidden.find(";ESUM"), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("K15"), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("K11"), std::string::npos) << hidden;
}

TEST_F(Reports, AnEmptySelectionGivesNoSylk) {
    Make(1, {{2, "Name"}}, {});
    // Without records the run gives no text, and Sylk turns a missing writer into an empty string.
    EXPECT_EQ(Sylk(), "");
}

} // namespace

// --- The printed report ---

namespace {

// Adds runs to the printer and reads back the pages they make. Pages pile up over a test, so each
// run has to be told apart from the ones before it.
class PrintedReports : public Reports {
protected:
    // Runs the report to the printer without the job dialog; every page's
    // lines.
    std::vector<Lines> Print(bool skipDialog = true) {
        // The number of pages so far marks where this run's begin, so a second Print in a test
        // does not return the first one's pages.
        const size_t before = Pages().size();
        InProcess([&] {
            Doc()->destination = kReportToPrinter;
            ExecuteReport(1, Doc(), skipDialog, false);
        });
        std::vector<Lines> pages;
        for (size_t i = before; i < Pages().size(); ++i) pages.push_back(PageLines(Pages()[i]));
        return pages;
    }
    // Where the texts of the first page start, by text.
    std::map<std::string, int16_t> FirstPageColumns() {
        std::map<std::string, int16_t> at;
        // Looks at the last page printed, so it suits reports of one page. A text that occurs
        // twice keeps its last position; look up texts that are unique on the page.
        for (const PageText& t : PageTexts(Pages().back())) at[t.text] = t.h;
        return at;
    }
};

} // namespace

TEST_F(PrintedReports, AnEmptySelectionOpensNoJobDialogAndPrintsNothing) {
    Make(1, {{2, "Name"}}, {}, kReportToPrinter);
    // The job dialog is allowed here, so the count of 0 below shows that the run ended before
    // asking for it.
    EXPECT_TRUE(Print(false).empty());
    EXPECT_EQ(user.jobs, 0);
}

TEST_F(PrintedReports, ABreakOfThePageBreakLevelStartsANewPageButTheGrandTotalDoesNot) {
    ThreeOrders();
    Make(2, {{2, "Name"}, {3, "Amount", kReportSum}}, {1}, kReportToPrinter);
    InProcess([&] {
        // Ann to Bob is a break of level 1 and starts page 2. The end of the report is the grand
        // total's break and stays on that page, so 11 follows Bob's -4.
        Doc()->pageBreakLevel = 1;
        SetPString(Doc()->headers[0], "Sales #P");
        SetPString(Doc()->footers[2], "End of page #p");
    });
    const auto pages = Print();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (Lines{"Sales 1", "Name Amount", "Ann 10", "5", "15", "End of page 1"}));
    EXPECT_EQ(pages[1], (Lines{"Sales 2", "Name Amount", "Bob -4", "-4", "11", "End of page 2"}));
    // The first page's image, for a reviewer: grey grid lines frame the
    // cells below the header band.
    Surface image;
    // Two pages were printed, so the last but one is the first page.
    ASSERT_TRUE(TbxPrPageImage(Pages()[Pages().size() - 2], GlobalPrintRecord(), image));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveSurfacePng(image, std::string(QZ_SCREENSHOT_DIR) + "/report_page1.png");
    int grey = 0;
    // Counts a pixel as grey when its lowest and third bytes match and it is neither white nor
    // black.
    for (uint32_t pixel : image.pixels) grey += (pixel != 0xFFFFFF && (pixel & 0xFF) == ((pixel >> 16) & 0xFF) && pixel != 0) ? 1 : 0;
    EXPECT_GT(grey, 0) << "the grid is drawn in grey";
}

TEST_F(PrintedReports, HeaderCodesGiveThePageNumberAndTheDate) {
    Order(1, "Ann", 1);
    Order(2, "Bob", 2);
    Order(3, "Cid", 3);
    SelectAll();
    // Three names with a page break after each give three pages, so the header is checked on a
    // page whose number is not 1.
    Make(2, {{2, "Name"}}, {1}, kReportToPrinter);
    InProcess([&] {
        Doc()->pageBreakLevel = 1;
        SetPString(Doc()->headers[1], "Page #P of #D");
    });
    const auto pages = Print();
    ASSERT_EQ(pages.size(), 3u);
    uint32_t now = 0;
    TbxGetDateTime(&now);
    uint8_t date[256] = {0};
    // Written out by the same toolbox call and in the long form, so the expected date follows the
    // machine's settings.
    TbxIUDatePString(now, longDate, date, 0);
    EXPECT_EQ(pages[2][0], "Page 3 of " + std::string(reinterpret_cast<char*>(date + 1), date[0]));
}

TEST_F(PrintedReports, ALineTallerThanAFreshPageIsCutAndABreakRowThatDoesNotFitStartsAPage) {
    std::string note;
    for (int i = 0; i < 200; ++i) note += "line " + std::to_string(i) + "\r";
    Order(1, "Ann", 1, note);
    SelectAll();
    // The note has 200 lines, more than a page holds. Two pages in all mean that its rest is cut
    // and not carried over, and that the second page is there for the total alone.
    Make(1, {{4, "Notes"}, {3, "Amount", kReportSum}}, {}, kReportToPrinter);
    const auto pages = Print();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0][1], "line 0") << "no title line above? " << pages[0][0];
    EXPECT_EQ(pages[1], (Lines{"Notes Amount", "1"})) << "the grand total on a page of its own";
}

TEST_F(PrintedReports, AutomaticWidthsAreTheWidestContentPlusThirteenAndIgnoreHiddenTitles) {
    Order(1, "Ann", 1);
    SelectAll();
    Make(1, {{2, "A rather long title"}, {3, "Amount"}}, {}, kReportToPrinter);
    // Just the first column measures itself; the second keeps its fixed width, and its start shows
    // where the first one ends.
    InProcess([&] { ReportColumns(Doc())[0].autoWidth = 1; });
    int16_t titleWidth = 0, valueWidth = 0;
    InProcess([&] {
        // The font, size and face have to match the report's before anything is measured, or the
        // widths would not be comparable.
        TbxTextFont(Doc()->defaultFont);
        TbxTextSize(Doc()->defaultSize);
        TbxTextFace(0);
        titleWidth = TbxTextWidth("A rather long title", 0, 19);
        valueWidth = TbxTextWidth("Ann", 0, 3);
    });
    // The second column starts where the first one's width ends.
    Print();
    auto at = FirstPageColumns();
    // The title is wider than "Ann", so it decides the width while the title line is shown.
    EXPECT_EQ(at["Amount"] - at["A rather long title"], titleWidth + 13);
    InProcess([&] {
        SetReportLineHidden(Doc(), 0, true);
        ReportColumns(Doc())[1].detailJustification = 10;
    });
    const auto pages = Print();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (Lines{"Ann 1"})) << "no title line";
    // Read again after the second run, because the first positions belong to a page with titles.
    // The values now mark where the columns start.
    at = FirstPageColumns();
    EXPECT_EQ(at["1"] - at["Ann"], valueWidth + 13);
}

TEST_F(PrintedReports, TheReportCommandPrintsASavedDocumentToAPdfThatReadersRead) {
    ThreeOrders();
    Make(2, {{2, "Name"}, {3, "Amount", kReportSum}}, {1}, kReportToPrinter);
    InProcess([&] {
        // Saved with the document, so the two pages expected below also show that the level
        // survived the file.
        Doc()->pageBreakLevel = 1;
        SetPString(Doc()->headers[2], "Page #P");
        FSSpec location{};
        // A file not there yet gets its location all the same.
        const OSErr made = TbxPathToFSSpec((folder + "/Sales.QRP").c_str(), &location);
        // Both results leave a usable location; any other would make the save below meaningless.
        ASSERT_TRUE(made == noErr || made == fnfErr) << made;
        ASSERT_TRUE(SaveReportDocument(Doc(), &location));
    });
    const size_t before = Pages().size();
    // The command gets the name without .QRP and runs the saved file, not the report in memory.
    RunText("RunReport([Orders];\"" + folder + "/Sales\";*)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(user.jobs, 0) << "the star skips the job dialog";
    ASSERT_EQ(Pages().size() - before, 2u);
    const std::string pdf = TbxPrLastDocumentPath();
    EXPECT_NE(std::filesystem::path(pdf).filename().string().find("-Sales.pdf"), std::string::npos) << pdf;
    // The skip stands after the checks on pages and file name, so those hold even where no PDF
    // reader is installed.
    if (!ReaderInstalled("pdfinfo") || !ReaderInstalled("pdftotext"))
        GTEST_SKIP() << "pdfinfo is not installed (scripts/setup.sh --readers installs it)";
    EXPECT_NE(RunReader("pdfinfo " + ShellQuoted(pdf)).find("Pages:           2"), std::string::npos);
    // First and last page are set to the same number, so a text is found on the page it belongs to
    // and not just somewhere in the file.
    for (int page = 1; page <= 2; ++page) {
        const std::string text =
            RunReader("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                      ShellQuoted(pdf) + " -");
        EXPECT_NE(text.find("Name"), std::string::npos) << text;
        EXPECT_NE(text.find("Amount"), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << text;
        if (page == 2) {
            EXPECT_NE(text.find("11"), std::string::npos) << "the grand total on the last page\n" << text;
        }
    }
}

// A spreadsheet reads the SYLK text with its formulas recomputed and finds
// the values the text file output has in the same cells.
TEST_F(Reports, ASpreadsheetRecomputesEveryTotalToTheValueWrittenBesideIt) {
    if (!ReaderInstalled("ssconvert")) GTEST_SKIP() << "ssconvert is not installed (scripts/setup.sh --readers installs it)";
    Order(1, "Ann", 10);
    Order(2, "Ann", 5);
    Order(3, "Bob", -4);
    Order(4, "Bob", 7);
    Order(5, "Cid", 2.5);
    SelectAll();
    // Every function gets a column of its own, so a break cell has a single line. The splitting of
    // the text file below depends on it. Ids differ, so each record also ends a level 2 group.
    Make(3,
         {{2, "Name"}, {1, "Id"}, {3, "Sum", kReportSum}, {3, "Average", kReportAverage}, {3, "Min", kReportMinimum},
          {3, "Max", kReportMaximum}, {3, "Count", kReportCount}},
         {1, 2});
    const std::string sylk = Sylk();
    ASSERT_NE(sylk.find(";EAVERAGE("), std::string::npos) << sylk;
    // The same report and selection run a second time; RunToFile changes the destination and
    // leaves the rest as it is.
    const std::string text = RunToFile();
    const std::string slk = folder + "/report.slk", csv = folder + "/report.csv";
    std::string lf = sylk;
    // The SYLK text ends its lines with a carriage return; the copy given to the converter gets
    // line feeds.
    for (char& ch : lf)
        if (ch == '\r') ch = '\n';
    std::ofstream(slk, std::ios::binary) << lf;
    // Recalculating makes the converter work out the formulas instead of passing on the values
    // written beside them, and that is what gives the comparison its worth.
    RunReader("ssconvert --recalc " + ShellQuoted(slk) + " " + ShellQuoted(csv) + " 2>/dev/null");
    std::ifstream in(csv);
    ASSERT_TRUE(in) << "ssconvert wrote nothing for\n" << sylk;
    std::vector<Lines> sheet;
    for (std::string line; std::getline(in, line);) {
        Lines cells;
        std::string cell;
        std::istringstream cs(line);
        // Splitting at commas is enough because no name or number here contains one. Quotes are
        // taken off so that texts compare directly.
        while (std::getline(cs, cell, ',')) {
            if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
            cells.push_back(cell);
        }
        sheet.push_back(cells);
    }
    std::vector<Lines> expected;
    std::istringstream rows(text);
    // A carriage return separates the rows here. A cell with two functions would hold one as well
    // and be torn into two rows.
    for (std::string line; std::getline(rows, line, '\r');) {
        Lines cells;
        std::string cell;
        std::istringstream cs(line);
        while (std::getline(cs, cell, '\t')) cells.push_back(cell);
        expected.push_back(cells);
    }
    ASSERT_EQ(sheet.size(), expected.size()) << sylk;
    for (size_t r = 0; r < sheet.size(); ++r) {
        for (size_t c = 0; c < expected[r].size(); ++c) {
            // Reading cells this way drops an empty one at the end of a line, so a cell missing
            // from the sheet counts as empty.
            const std::string want = expected[r][c], got = c < sheet[r].size() ? sheet[r][c] : "";
            char* end = nullptr;
            const double w = std::strtod(want.c_str(), &end);
            // When the whole cell parses as a number the values are compared with a small
            // tolerance, as the two programs may write the same number differently. Anything else
            // has to match exactly.
            if (!want.empty() && *end == 0) EXPECT_NEAR(std::strtod(got.c_str(), nullptr), w, 1e-9) << r << "," << c;
            else EXPECT_EQ(got, want) << r << "," << c;
        }
    }
}

// --- The graph ---

TEST_F(Reports, AGraphWhosePreconditionsFailShowsItsAlert) {
    std::vector<std::string> messages;
    // The text of each alert is kept in order, so the number of alerts can be checked as well as
    // their wording.
    files.engine = [&](win32::EngineDialog* dialog) {
        messages.push_back(dialog->texts["mess0"]);
        return std::string("bOK");
    };
    struct Case {
        const char* what;
        bool records;
        int16_t breakRows;
        std::vector<Col> cols;
        std::vector<int16_t> sorts;
        // The place of the expected message in string list 138.
        int item;
    };
    // Each case departs in one respect from the same report: two break rows, Name as the first
    // column, a summed Amount, one sort entry and a selection with records.
    const Case cases[] = {
        {"one break row", true, 1, {{2, "Name"}, {3, "Amount", kReportSum}}, {1}, 12},
        {"no data column", true, 2, {{2, "Name"}, {3, "Amount"}}, {1}, 10},
        {"no sort entry", true, 2, {{2, "Name"}, {3, "Amount", kReportSum}}, {}, 11},
        {"no label column", true, 2, {{1, "Id"}, {3, "Amount", kReportSum}}, {1}, 9},
        {"an empty selection", false, 2, {{2, "Name"}, {3, "Amount", kReportSum}}, {1}, 8},
    };
    Order(1, "Ann", 10);
    for (const Case& c : cases) {
        // Set anew for each case, since the selection outlasts a run and the last case needs it
        // empty.
        InProcess([&] {
            if (c.records) SelectAllRecords(1);
            else ResizeSelection(1, 0);
        });
        Make(c.breakRows, c.cols, c.sorts, kReportToGraph);
        messages.clear();
        InProcess([&] { ExecuteReport(1, Doc(), true, false); });
        uint8_t expected[256] = {0};
        // Taken from the engine's own strings, so a change of wording does not break the test but
        // a wrong alert does.
        InProcess([&] { GetIndexedString(expected, 138, int16_t(c.item)); });
        // Exactly one alert: the run stops at the first precondition that fails.
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0], std::string(reinterpret_cast<char*>(expected + 1), expected[0])) << c.what;
    }
}

// --- The spreadsheet add-on's window ---

TEST_F(Reports, TheSpreadsheetAddOnGetsTheSylkTextInANewNumberedWindowEachTime) {
    ThreeOrders();
    Make(1, {{2, "Name"}, {3, "Amount", kReportSum}}, {}, kReportToSpreadsheet);
    std::vector<std::string> titles;
    InProcess([&] {
        // Without the add-on the text goes nowhere.
        ShowReportInGlassmereWindow(ExecuteReport(1, Doc(), true, false));
        // The add-on is installed after this check, so the first report has nowhere to go and must
        // open no window.
        EXPECT_EQ(ExternalWindowCount(), 0);
        InstallSpreadsheetAddOn();
        for (int run = 0; run < 2; ++run) {
            // The writer is handed over with the call, and the test does not delete it afterwards.
            ShowReportInGlassmereWindow(ExecuteReport(1, Doc(), true, false));
            ASSERT_EQ(ExternalWindowCount(), run + 1);
            uint8_t title[256];
            // External windows count from 1, so run 0 looks at window 1.
            TbxGetWTitle(ExternalWindowAt(int16_t(run + 1)), title);
            titles.emplace_back(reinterpret_cast<char*>(title + 1), title[0]);
        }
        RemoveSpreadsheetAddOn();
    });
    ASSERT_EQ(titles.size(), 2u);
    ASSERT_EQ(titles[0].rfind("Report ", 0), 0u) << titles[0];
    // The first number is read from the title and not assumed, as the numbering may have moved on
    // before this test. "Report " has 7 characters; the digits follow.
    EXPECT_EQ(titles[1], "Report " + std::to_string(std::stoi(titles[0].substr(7)) + 1));
    // Three reports were run but two texts arrived: the one made before the add-on was installed
    // did not reach it later.
    ASSERT_EQ(SpreadsheetAddOnTexts().size(), 2u);
    EXPECT_EQ(SpreadsheetAddOnTexts()[0].rfind("ID;PQZREPORT;N;E", 0), 0u);
    EXPECT_NE(SpreadsheetAddOnTexts()[0].find("K11"), std::string::npos) << "the grand total";
}
