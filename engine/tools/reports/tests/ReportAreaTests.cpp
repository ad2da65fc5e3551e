// The report editor's area on a working record of Orders: columns and
// their sort entries, break lines, formulas, fonts, functions, formats,
// fields dropped and double-clicked, the in-place editor and the grid drawn.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/reports/ReportPanes.h"
#include "engine/tools/reports/Reports.h"
#include "engine/lang/text/FormulaText.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/win32/Gdi.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Reads a length-prefixed string: the first byte is the count and the characters follow, so the
// bytes of "\002Id" give "Id". Nothing looks for a terminating zero.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The fixture owns the record and the pane edits it in place, so the tests act through the pane
// and read the outcome from the record. Calls that touch either one run inside InProcess.
class ReportArea : public PrintTest {
protected:
    std::vector<TestTable> Tables() override {
        std::vector<TestTable> tables = PrintTest::Tables();
        // Appended last so that the fields before it keep their numbers; the format test reaches
        // this date field as number 8.
        tables[0].fields.push_back({"when", kFieldDate, 0, 0});
        return tables;
    }
    void SetUp() override {
        PrintTest::SetUp();
        InProcess([&] {
            Handle h = NewReportDocument(1);
            // Only the bytes of the document are copied out. The handle is then freed on its own,
            // without the columns, which from here on belong to the record and are freed in
            // TearDown.
            std::memcpy(&record, TbxDeref(h), sizeof record);
            TbxDisposeHandle(h);
            pane.LoadIntoArea(&record);
            // The lambda captures nothing and is handed its counter through sortListData, so the
            // counter must live as long as the pane can notify. Both are members of the fixture.
            pane.sortListChanged = [](void* data) { ++*static_cast<int*>(data); };
            pane.sortListData = &sortNotices;
        });
    }
    void TearDown() override {
        InProcess([&] {
            // The pane is detached from the record before the columns are freed, so it is not left
            // working on columns that are gone.
            pane.LoadIntoArea(nullptr);
            DisposeReportColumns(&record);
        });
        PrintTest::TearDown();
    }
    // n field columns of Orders, fields 1.. n.
    void Columns(int16_t n) {
        InProcess([&] {
            // The last argument true adds a column even for a field that is shown already; with
            // false such a field is only selected. A failed ASSERT leaves just this lambda, and
            // the test that called Columns goes on.
            for (int16_t f = 1; f <= n; ++f) ASSERT_TRUE(pane.AddFieldColumn(GetTableDefinition(1), f, 0, true));
        });
    }
    // An entry is a column number counted from 1, not a field number, and a negative one sorts
    // descending: {1, -2} is column 1 ascending, then column 2 descending.
    std::vector<int16_t> Sorts() { return std::vector<int16_t>(record.sortEntries, record.sortEntries + record.sortCount); }
    // Writes straight into the record: the pane sends no notice, and neither the length nor the
    // column numbers are checked, so callers must pass entries that fit.
    void SetSorts(const std::vector<int16_t>& sorts) {
        for (size_t k = 0; k < sorts.size(); ++k) record.sortEntries[k] = sorts[k];
        record.sortCount = int16_t(sorts.size());
    }

    ReportDocument record{};
    ReportAreaPane pane;
    int sortNotices = 0;
};

// Sort entries hold column numbers, so they must follow when columns are deleted or inserted. The
// sign has to survive the renumbering, and an entry whose column is deleted must go.
TEST_F(ReportArea, ColumnsRenumberTheSortEntries) {
    Columns(3);
    InProcess([&] {
        SetSorts({-3, 2});
        pane.SetSelection(2, 0);
        pane.DeleteColumn();
        EXPECT_EQ(record.columnCount, 2);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{-2})) << "-3 becomes -2, 2 goes";
        EXPECT_EQ(ReportColumns(&record)[1].columnField, 3);
        SetSorts({1, -2});
        pane.SetSelection(1, 0);
        // The new column goes in front of the selected one, so the old columns 1 and 2 become 2
        // and 3 and the entries {1, -2} become {2, -3}. With nothing selected it would go last.
        pane.InsertColumn();
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{2, -3}));
        EXPECT_EQ(pane.SelectedColumn(), 1);
        // The columns lie in one block sized by their number, so the reference is taken after the
        // insertion, not before it.
        const ReportColumn& fresh = ReportColumns(&record)[0];
        EXPECT_EQ(fresh.columnField, 0);
        EXPECT_EQ(fresh.autoWidth, 1);
        // A new column must bring a full set of break rows, because code that walks the rows uses
        // the record's one breakRowCount for all columns.
        EXPECT_EQ(TbxGetHandleSize(fresh.breakRows), record.breakRowCount * kReportBreakRowBytes);
    });
    // The deletion and the insertion each change the list. SetSorts sends no notice, so it adds
    // nothing here, and the check is a lower bound because other pane calls may notify too.
    EXPECT_GE(sortNotices, 2);
}

TEST_F(ReportArea, SortAndBreakLinesStopAtNineteen) {
    Columns(1);
    InProcess([&] {
        // More insertions are asked for than can fit; the surplus calls must leave the count at
        // its limit.
        for (int k = 0; k < 25; ++k) pane.InsertBreakLine(true);
        EXPECT_EQ(record.breakRowCount, 19);
        // 19 columns in the sort list, the twentieth refused.
        for (int k = 0; k < 20; ++k) pane.AddFieldColumn(GetTableDefinition(1), 2, 0, true);
        // There are 21 columns by now, most of them repeats of field 2. Entries name columns and
        // not fields, so each repeat takes an entry of its own until the limit is met.
        for (int16_t c = 1; c <= 20; ++c) pane.ToggleSortColumn(c, true, true);
        EXPECT_EQ(record.sortCount, 19);
        // The grand total stays; another break line goes with its hidden bit.
        pane.SetSelection(0, int16_t(record.breakRowCount + 2));
        pane.DeleteBreakLine();
        EXPECT_EQ(record.breakRowCount, 19);
        SetReportLineHidden(&record, 4, true); // line 5
        pane.SetSelection(0, 4);
        pane.DeleteBreakLine();
        EXPECT_EQ(record.breakRowCount, 18);
        EXPECT_TRUE(ReportLineHidden(&record, 3)) << "line 5's bit moved to line 4";
        EXPECT_FALSE(ReportLineHidden(&record, 4));
    });
}

TEST_F(ReportArea, SortEntriesReverseAndMove) {
    Columns(3);
    InProcess([&] {
        SetSorts({1, 2, 3});
        pane.ReverseSortEntry(2);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{1, -2, 3}));
        // The target is a place in the list as it stands before the move, and the entry goes in
        // front of what is there. Moving entry 1 to place 3 puts it before the 3, which gives {-2,
        // 1, 3} and not {-2, 3, 1}.
        pane.MoveSortEntry(1, 3);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{-2, 1, 3}));
        pane.MoveSortEntry(3, 0);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{-2, 1, 3}));
        // The last entry goes in front of the first and the other two keep their order.
        pane.MoveSortEntry(3, 1);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{3, -2, 1}));
        // A field column without a field can only leave the list.
        pane.SetSelection(0, 0);
        // With nothing selected the column is appended, as number 4, and it has no field yet.
        pane.InsertColumn();
        pane.ToggleSortColumn(4, true, true);
        EXPECT_EQ(record.sortCount, 3);
    });
}

TEST_F(ReportArea, FormulaColumnsAreNumberedOnceAndEmptiedOnesLoseTheirField) {
    Columns(2);
    InProcess([&] {
        // Turns formula text into the token handle that ApplyEditedContents takes. The result of
        // the tokenizing is not checked here; the handle starts at 0, which is also the value that
        // stands for empty contents below.
        auto formula = [](const char* text) {
            Handle code = 0;
            TokenizeFormulaText(GetTableDefinition(1), reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text)),
                                &code);
            return code;
        };
        // A column that gets a formula takes its name from the record's formulaCounter, which goes
        // up by one for each newly named column. Editing a column that has a name must not draw a
        // new number, so the counter stays at 2 after the third edit.
        pane.ApplyEditedContents(1, formula("[Orders]amount*2"), true);
        pane.ApplyEditedContents(2, formula("[Orders]amount+1"), true);
        EXPECT_EQ(Text(ReportColumns(&record)[0].variableName), "C1");
        EXPECT_EQ(Text(ReportColumns(&record)[1].variableName), "C2");
        pane.ApplyEditedContents(1, formula("[Orders]amount*3"), true);
        EXPECT_EQ(Text(ReportColumns(&record)[0].variableName), "C1") << "kept when edited again";
        EXPECT_EQ(record.formulaCounter, 2);
        // A formula that is nothing but a field reference turns the column back into a field
        // column, here on field 2.
        pane.ApplyEditedContents(2, formula("[Orders]name"), true);
        EXPECT_EQ(ReportColumns(&record)[1].isFieldColumn, 1);
        EXPECT_EQ(ReportColumns(&record)[1].columnField, 2);
        SetSorts({1});
        // Contents of 0 empty the column. It is put in the sort list first so that its removal
        // from there can be seen.
        pane.ApplyEditedContents(1, 0, true);
        EXPECT_EQ(ReportColumns(&record)[0].columnField, 0);
        EXPECT_EQ(ReportColumns(&record)[0].autoWidth, 0);
        EXPECT_EQ(record.sortCount, 0) << "an emptied column leaves the sort list";
        pane.ApplyEditedContents(2, formula("[Orders]amount"), false);
        EXPECT_EQ(ReportColumns(&record)[1].columnField, 2) << "a cancelled edit changes nothing";
    });
}

TEST_F(ReportArea, FontsFunctionsAndFormatsGoWhereTheSelectionSays) {
    Columns(2);
    InProcess([&] {
        // Kept from before the change, to show that the cells already there do not follow the new
        // default.
        const int16_t font = ReportColumns(&record)[0].titleFont;
        pane.SetSelection(0, 0);
        pane.SetCellFont(22);
        EXPECT_EQ(record.defaultFont, 22);
        EXPECT_EQ(ReportColumns(&record)[0].titleFont, font) << "nothing selected: the default only";
        // Nothing is selected, so the column is appended and found at index 2, after the two made
        // at the start.
        pane.InsertColumn();
        EXPECT_EQ(ReportColumns(&record)[2].detailFont, 22) << "a new column takes the new default";
        // The sum on a whole column: every break row, labels cleared.
        pane.InsertBreakLine(true);
        // The label is set beforehand so that its clearing can be seen. Four bytes are copied: the
        // length and three letters.
        std::memcpy(ReportBreakRows(&ReportColumns(&record)[0])[0].label, "\003Sub", 4);
        pane.SetSelection(1, 0);
        // With a whole column selected the function goes into each break row, the grand total
        // included, and a row that takes a function gives up its label.
        pane.SetFunction(0, true);
        for (int16_t r = 0; r < record.breakRowCount; ++r) {
            EXPECT_EQ(ReportBreakRows(&ReportColumns(&record)[0])[r].functions, kReportSum);
            EXPECT_EQ(ReportBreakRows(&ReportColumns(&record)[0])[r].label[0], 0);
        }
        EXPECT_EQ(pane.MenuState().functionsShown, kReportSum);
        // A whole line's style goes to every column of it.
        pane.SetSelection(0, 1);
        // Style item 2 is bold, which is stored as style bit 1; that is why the cells are compared
        // with 1 and not with 2.
        pane.SetCellStyle(2, true);
        for (int16_t c = 0; c < record.columnCount; ++c) EXPECT_EQ(ReportColumns(&record)[c].titleStyle, 1);
        EXPECT_EQ(pane.SelectionFont(), -1) << "a whole line is mixed";
        // Formats: a date column takes the number of the matching item.
        pane.AddFieldColumn(GetTableDefinition(1), 8, 0, true);
        pane.SetSelection(pane.SelectedColumn(), 2);
        // For a date the name is looked up among the format items and the item's number is stored
        // as text, so "Long" is kept as "3". A name that matches no item leaves the format empty.
        pane.SetColumnFormat(reinterpret_cast<const uint8_t*>("\004Long"));
        EXPECT_EQ(Text(ReportColumns(&record)[record.columnCount - 1].format), "3");
        pane.SetColumnFormat(reinterpret_cast<const uint8_t*>("\005Weird"));
        EXPECT_EQ(ReportColumns(&record)[record.columnCount - 1].format[0], 0);
        pane.SetSelection(2, 2);
        // Column 2 is no date column, so the text is stored as it is, with no lookup.
        pane.SetColumnFormat(reinterpret_cast<const uint8_t*>("\005###.0"));
        EXPECT_EQ(Text(ReportColumns(&record)[1].format), "###.0");
    });
}

TEST_F(ReportArea, FieldsDroppedAndChosenMakeOrSelectColumns) {
    Columns(2);
    InProcess([&] {
        Handle orders = GetTableDefinition(1);
        // With false as the last argument a field already on show adds nothing: the call answers
        // false and selects the column that shows it.
        EXPECT_FALSE(pane.AddFieldColumn(orders, 2, 0, false));
        EXPECT_EQ(record.columnCount, 2) << "a field shown already is only selected";
        EXPECT_EQ(pane.SelectedColumn(), 2);
        for (int16_t field : {5, 6}) EXPECT_FALSE(pane.AddFieldColumn(orders, field, 0, true)) << "picture and BLOB";
        // A "fldI" drop on column 1 makes it show the amount; a "crit"
        // whose length is wrong is refused.
        pane.bounds = Rect{0, 0, 200, 480};
        // The title cell of column 1. The drop point is set two pixels inside it, clear of the
        // column's borders.
        const Rect cell = pane.CellRect(1, 1);
        const Point on{int16_t(cell.top + 2), int16_t(cell.left + 2)};
        // The low word is the field number, 3 for the amount. Dropped on a column, the reference
        // changes that column's field and title and adds no column.
        int32_t reference = (0 << 16) | 3;
        EXPECT_EQ(pane.ReceiveDrop(nullptr, on, &reference, 4, kDragFieldRef), 1);
        EXPECT_EQ(ReportColumns(&record)[0].columnField, 3);
        EXPECT_EQ(Text(ReportColumns(&record)[0].title), "amount");
        uint8_t crit[8] = {};
        // This kind carries six bytes, four for the table and two for the field, so a length of 8
        // is refused before anything changes.
        EXPECT_EQ(pane.ReceiveDrop(nullptr, on, crit, 8, MakeFourCharCode("crit")), 0);
        EXPECT_EQ(record.columnCount, 2);
        // "crit" names the table by its definition or, as the editor's field
        // list sends it, by its number; anything else adds nothing.
        pane.bounds.right = 2000;
        // The third member is the column count expected after the drop. It runs on from case to
        // case, starting at 2: two drops are accepted and the last three leave it at 4.
        const struct {
            uint32_t reference;
            int16_t field;
            int16_t columns;
        } drops[] = {{uint32_t(orders), 2, 3}, {1, 4, 4}, {0x7777, 2, 4}, {99, 2, 4}, {0, 2, 4}};
        for (const auto& d : drops) {
            // The two values are packed by hand. A struct of a four-byte and a two-byte integer
            // would normally be padded to 8 bytes, the length refused above.
            std::memcpy(crit, &d.reference, 4);
            std::memcpy(crit + 4, &d.field, 2);
            // Worked out afresh for each drop, since an accepted one moves the right edge. A point
            // on a column would change that column where a new one is wanted.
            const Point past{on.v, int16_t(pane.CellRect(record.columnCount, 1).right + 10)};
            pane.ReceiveDrop(nullptr, past, crit, 6, MakeFourCharCode("crit"));
            EXPECT_EQ(record.columnCount, d.columns) << d.reference;
        }
        EXPECT_EQ(ReportColumns(&record)[3].columnField, 4);
    });
}

TEST_F(ReportArea, CellsAreEditedInPlaceAndTheGridIsDrawn) {
    Columns(3);
    const std::string shots = std::string(QZ_SCREENSHOT_DIR);
    InProcess([&] {
        std::memcpy(ReportColumns(&record)[0].title, "\002Id", 3);
        pane.SetSelection(2, 0);
        pane.DoCommand(11, 1); // sum on the whole column
        pane.SetSelection(1, 3);
        pane.DoCommand(15, 1); // count in one cell
        const Rect frame{20, 20, 220, 500};
        // The window pointer of -1 asks for the new window to be put in front of the others.
        WindowPtr window = TbxNewCWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\006Report"), true, 0,
                                         reinterpret_cast<WindowPtr>(-1), false, 0);
        ASSERT_NE(window, nullptr);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        pane.bounds = Rect{0, 0, 200, 480};
        pane.ComputeGeometry();
        // The ruler in centimetres and the printer's width dashed.
        record.rulerUnit = 1;
        record.destination = 1;
        // A Rect lists top, left, bottom, right, so this page is 756 high and 400 wide. With
        // margins of 20 on both sides, 360 is left to print on.
        const Rect page{0, 0, 756, 400};
        std::memcpy(record.printRecord + kPrintRecordPageOffset, &page, sizeof page);
        record.leftMargin = record.rightMargin = 20;
        pane.SetSelection(2, 1);
        ASSERT_TRUE(pane.BeginCellEditing());
        // The range 0 to 32767 takes in the whole title, so the first key typed replaces it and
        // the result is "No", not the old title with letters added.
        TbxTESetSelect(0, 32767, pane.EditRecord());
        TbxTEKey('N', pane.EditRecord());
        TbxTEKey('o', pane.EditRecord());
        // Drawn while the in-place editor is still open, so the picture shows the cell being
        // edited as well as the grid.
        pane.DrawContent();
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(SavePortPng(window, shots + "/report-area.png"));
        EXPECT_TRUE(pane.HandleKey(3, 0)); // Enter ends the editing
        EXPECT_FALSE(pane.Editing());
        EXPECT_EQ(Text(ReportColumns(&record)[1].title), "No");
        // The old port comes back before the window is disposed, so that the current port is not
        // left on a window that is gone.
        TbxSetPort(saved);
        TbxDisposeWindow(window);
    });
}

TEST_F(ReportArea, ThePopUpMenusActOnWhatTheyAreOpenedOn) {
    // Chooses the scripted item of the next pop-up menu.
    struct Chooser : PrintUser {
        // Keeps the lines offered, so the test can tell which menu was opened, and answers with
        // the scripted line, counted from 1.
        int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
            shown = lines;
            return item;
        }
        int32_t item = 0;
        std::vector<std::string> shown;
    } chooser;
    win32::SetDialogResponder(&chooser);
    Columns(2);
    InProcess([&] {
        pane.bounds = Rect{0, 0, 200, 480};
        pane.ComputeGeometry();
        // Asks for the cell's rectangle at each call, because a menu choice can change the columns
        // and move the cells. The point lies just inside the top left corner.
        auto inside = [&](int16_t column, int16_t line) {
            const Rect r = pane.CellRect(column, line);
            return Point{int16_t(r.top + 2), int16_t(r.left + 2)};
        };
        chooser.item = 4; // sum, in the buttons' order
        Point cell = inside(1, 3);
        pane.ContextClick(&cell);
        EXPECT_EQ(ReportBreakRows(&ReportColumns(&record)[0])[0].functions, kReportSum);
        EXPECT_EQ(chooser.shown.size(), 5u);
        chooser.item = 2;
        Point header = inside(2, 0);
        pane.ContextClick(&header);
        EXPECT_EQ(record.columnCount, 1) << "delete column";
        chooser.item = 3;
        Point label = inside(0, 2);
        pane.ContextClick(&label);
        EXPECT_TRUE(ReportLineHidden(&record, 1)) << "the detail line hidden";
    });
    // The chooser is local to this test, so the fixture's own responder must be back in place
    // before the chooser is destroyed.
    win32::SetDialogResponder(&user);
}

// A line is as tall as its tallest cell: a title of two lines with
// automatic width, or one wrapped within a fixed width; empty cells leave
// the standard height.
TEST_F(ReportArea, LinesGrowWithTheLinesOfTheirCells) {
    Columns(2);
    InProcess([&] {
        for (int c = 0; c < 2; ++c) {
            // New columns take their titles from the fields; emptying titles and formats leaves
            // the first two lines nothing to measure but the standard height.
            ReportColumns(&record)[c].title[0] = 0;
            ReportColumns(&record)[c].format[0] = 0;
        }
        pane.ComputeGeometry();
        const int16_t plain = record.lineHeights[0];
        EXPECT_EQ(record.lineHeights[1], plain) << "empty lines keep the standard height";
        // The carriage return splits the title into two lines, and it alone makes the title line
        // taller while the widths are automatic.
        std::memcpy(ReportColumns(&record)[0].title, "\003a\rb", 4);
        pane.ComputeGeometry();
        const int16_t two = record.lineHeights[0];
        EXPECT_GT(two, plain);
        ReportColumn& fixed = ReportColumns(&record)[1];
        fixed.autoWidth = 0;
        fixed.width = 30;
        // The length byte is octal: \030 is 24, the number of characters, and the copy is 25 bytes
        // with the length.
        std::memcpy(fixed.title, "\030wide wide wide wide wide", 25);
        pane.ComputeGeometry();
        EXPECT_GT(record.lineHeights[0], two) << "wrapped into more than two lines";
        // At this width the second title needs a single line, so the tallest cell is again the
        // first column's title and the height falls back to two lines.
        fixed.width = 2000;
        pane.ComputeGeometry();
        EXPECT_EQ(record.lineHeights[0], two) << "wide enough for one line";
    });
}

// A window for the area, current while the test draws in it.
class ReportAreaInWindow : public ReportArea {
protected:
    // Must be called within InProcess and paired with Close. A failed ASSERT returns from this
    // method only, not from the test. The geometry is computed last because it follows the bounds,
    // and the tests read label width and cell positions straight afterwards.
    void Open() {
        const Rect frame{20, 20, 220, 500};
        window = TbxNewCWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\006Report"), true, 0,
                               reinterpret_cast<WindowPtr>(-1), false, 0);
        ASSERT_NE(window, nullptr);
        TbxGetPort(&saved);
        TbxSetPort(window);
        pane.bounds = Rect{0, 0, 200, 480};
        pane.ComputeGeometry();
    }
    void Close() {
        TbxSetPort(saved);
        TbxDisposeWindow(window);
    }
    // The top byte is masked off, so only the 24 bits of colour decide. The coordinates are local
    // to the window.
    bool Black(int16_t h, int16_t v) { return (win32::GetPixel(TbxGetPortHDC(window), h, v) & 0xFFFFFF) == 0; }
    uint32_t Raw(int16_t h, int16_t v) { return win32::GetPixel(TbxGetPortHDC(window), h, v); }
    // Pointer steps are scripted in screen coordinates while the pane takes local ones. The
    // arguments come as h, v but a Point is built as v, h, and the conversion uses the current
    // port, which must be the window.
    Point Global(int16_t h, int16_t v) {
        Point p{v, h};
        TbxLocalToGlobal(&p);
        return p;
    }
    WindowPtr window = nullptr;
    GrafPtr saved = nullptr;
};

// The ruler's ticks in points, centimetres and inches (at the print
// record's 72 units an inch), and the printer's printable width dashed.
TEST_F(ReportAreaInWindow, TheRulerCountsInTheUnitAndMarksThePrintableWidth) {
    Columns(3);
    InProcess([&] {
        Open();
        const int16_t origin = pane.labelWidth, tall = 10, low = 14; // rows of a long tick only, of every tick
        // At 72 units an inch a centimetre is 28.35, so its numbered tick falls at 28, and 2 mm is
        // 5.67, drawn at 6. In inches, 36 and 18 are a half and a quarter.
        const struct {
            uint8_t unit;
            int16_t numbered, plain; // a numbered tick and a plain one, from the origin
        } cases[] = {{0, 50, 10}, {1, 28, 6}, {2, 36, 18}};
        for (const auto& c : cases) {
            SCOPED_TRACE(int(c.unit));
            record.rulerUnit = c.unit;
            pane.DrawContent();
            EXPECT_TRUE(Black(int16_t(origin + c.numbered), tall));
            EXPECT_TRUE(Black(int16_t(origin + c.plain), low));
            EXPECT_FALSE(Black(int16_t(origin + c.plain), tall));
            EXPECT_FALSE(Black(int16_t(origin + c.plain + 2), low)) << "nothing between ticks";
        }
        // Page 576 wide less margins of 100 and 143: a dash at 333.
        const Rect page{0, 0, 756, 576};
        std::memcpy(record.printRecord + kPrintRecordPageOffset, &page, sizeof page);
        record.leftMargin = 100;
        record.rightMargin = 143;
        const int16_t dash = int16_t(origin + 333);
        // This drawing comes first, while no dash has been drawn yet, so a black pixel at the same
        // place later must come from the dashes.
        record.destination = 3; // a disk file: no dashes
        pane.DrawContent();
        EXPECT_FALSE(Black(dash, 2));
        record.destination = 1;
        pane.DrawContent();
        EXPECT_TRUE(Black(dash, 2));
        EXPECT_FALSE(Black(dash, 6)) << "a gap in the dashes";
        EXPECT_TRUE(Black(dash, 185)) << "down the whole area";
        // Scrolled by one column, the ruler's zero goes with the report.
        int32_t value = 0;
        ASSERT_TRUE(pane.ScrollBarChanged(kInDownButton, 0, &value, true));
        record.rulerUnit = 0;
        pane.DrawContent();
        // One column has gone out of view on the left, so the edge of the printable width stands
        // nearer by that column's width.
        const int16_t shifted = int16_t(dash - ReportColumns(&record)[0].width);
        EXPECT_TRUE(Black(shifted, 2));
        Close();
    });
}

// The bars scroll by column and line, a page is what the area shows, and
// the keys Home and Page Down scroll too.
TEST_F(ReportAreaInWindow, TheBarsAndKeysScrollByColumnLineAndPage) {
    Columns(3);
    InProcess([&] {
        Open();
        // Enough lines that they cannot all be shown at once; otherwise Page Down would have no
        // full page to scroll.
        for (int k = 0; k < 12; ++k) pane.InsertBreakLine(true);
        pane.SetSelection(0, 0);
        int32_t value = 0;
        // Each step starts from where the one before left the pane. The last two members are the
        // first column and line expected, counted from 0: three columns stop at 2, and the thumb's
        // 40 is held to 14, the last line.
        const struct {
            int16_t part;
            bool horizontal;
            int32_t given;
            int16_t column, line;
        } steps[] = {
            {kInDownButton, true, 0, 1, 0},   {kInDownButton, true, 0, 2, 0}, {kInDownButton, true, 0, 2, 0},
            {kInUpButton, true, 0, 1, 0},     {kInThumb, true, 99, 2, 0},     {kInThumb, true, -5, 0, 0},
            {kInDownButton, false, 0, 0, 1},  {kInThumb, false, 14, 0, 14},   {kInThumb, false, 40, 0, 14},
        };
        for (const auto& s : steps) {
            // The arrows count from the pane's own position and not from the value handed in: the
            // second step passes 0 and still goes from column 1 to 2. For the thumb the value is
            // the position asked for.
            value = s.given;
            ASSERT_TRUE(pane.ScrollBarChanged(s.part, 0, &value, s.horizontal));
            EXPECT_EQ((std::vector<int>{pane.firstColumn, pane.firstLine}), (std::vector<int>{s.column, s.line}))
                << s.part << (s.horizontal ? " across" : " down");
            // The value is written back after limiting, so a thumb sent to 99 across comes back as
            // 2.
            EXPECT_EQ(value, s.horizontal ? pane.firstColumn : pane.firstLine);
        }
        // Lines that fit under the header band: a page.
        int visible = 0;
        // Adds up line heights from 36, the bottom of the header band, and counts a line only if
        // its bottom is at or above 200, the bottom of the area. A line cut off there is not part
        // of the page.
        for (int y = 36, l = 0; l < record.breakRowCount + 2 && (y += record.lineHeights[l]) <= 200; ++l) ++visible;
        ASSERT_GT(visible, 1);
        // The last line index is breakRowCount + 1, so a page below it shows that Page Down
        // stopped after one page and not at the end of the list.
        ASSERT_LT(visible, record.breakRowCount + 1);
        EXPECT_TRUE(pane.HandleKey(1, 0)); // Home
        EXPECT_EQ(pane.firstLine, 0);
        EXPECT_TRUE(pane.HandleKey(12, 0)); // Page Down
        EXPECT_EQ(pane.firstLine, visible);
        // firstLine counts from 0 and CellRect from 1, so the first line in view is number visible
        // + 1.
        EXPECT_EQ(pane.CellRect(1, int16_t(visible + 1)).top, 36) << "the first line shown sits under the header band";
        Close();
    });
}

// A press on the border of a column without automatic width drags it (at
// least 10 wide); a press held 30 ticks opens the selection's menu.
TEST_F(ReportAreaInWindow, BordersDragAndAHeldPressOpensTheMenu) {
    struct Chooser : PrintUser {
        int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
            // Answers 0, which chooses nothing, so an opened menu leaves a record of its length
            // but changes no column.
            shown.push_back(lines.size());
            return 0;
        }
        std::vector<size_t> shown;
    } chooser;
    win32::SetDialogResponder(&chooser);
    Columns(2);
    InProcess([&] {
        Open();
        ReportColumn& first = ReportColumns(&record)[0];
        first.autoWidth = 0;
        first.width = 60;
        const int16_t v = 30;
        auto drag = [&](int16_t to) {
            EventQueueReset(); // no release of the drag before queued
            // Worked out from the present width at each call, since the drag before has moved the
            // border. The border is the column's last pixel, hence the 1 taken off.
            const int16_t border = int16_t(pane.labelWidth + first.width - 1);
            // The first number is the ticks to wait since the step before: press at once, move a
            // tick later, release a tick after that.
            const PointerStep steps[] = {{0, Global(border, v), true}, {1, Global(to, v), true}, {1, Global(to, v), false}};
            EventQueueScriptPointer(steps, 3);
            return pane.Hit(Point{v, border}, 0);
        };
        const int16_t border = int16_t(pane.labelWidth + 59);
        // The answer is the column's number, 0 for the label band and -1 for no border. The border
        // can be caught up to 2 pixels away, but not 3.
        EXPECT_EQ(pane.DraggableBorderAt(Point{v, int16_t(border + 2)}), 1);
        EXPECT_EQ(pane.DraggableBorderAt(Point{v, int16_t(border + 3)}), -1);
        // The border goes from 59 to 99 past the label band, and its pixel is counted in the
        // width, so the column becomes 100 wide.
        EXPECT_TRUE(drag(int16_t(border + 40)));
        EXPECT_EQ(first.width, 100);
        // This point would leave a width of 4, so the lower limit takes over.
        EXPECT_TRUE(drag(int16_t(pane.labelWidth + 3)));
        EXPECT_EQ(first.width, 10) << "never narrower than 10";
        const int16_t autoBorder = int16_t(pane.CellRect(2, 0).right - 1);
        EXPECT_EQ(pane.DraggableBorderAt(Point{v, autoBorder}), -1) << "an automatic width is not dragged";
        EXPECT_EQ(pane.DraggableBorderAt(Point{v, int16_t(pane.labelWidth - 1)}), 0) << "the label band's border";
        EventQueueReset();

        // Held on the second column's header: the column menu (8 items).
        const Rect header = pane.CellRect(2, 0);
        const Point press{int16_t(header.top + 3), int16_t(header.left + 5)};
        // The button stays down for 40 ticks without moving, past the 30 that open the menu, and
        // is let go one tick later.
        const PointerStep held[] = {{0, Global(press.h, press.v), true}, {40, Global(press.h, press.v), true},
                                    {1, Global(press.h, press.v), false}};
        EventQueueScriptPointer(held, 3);
        EXPECT_TRUE(pane.Hit(press, 0));
        EXPECT_EQ(pane.SelectedColumn(), 2);
        EXPECT_EQ(chooser.shown, (std::vector<size_t>{8}));
        // A short press opens nothing.
        const PointerStep brief[] = {{0, Global(press.h, press.v), true}, {5, Global(press.h, press.v), false}};
        EventQueueReset();
        EventQueueScriptPointer(brief, 2);
        pane.Hit(Point{int16_t(pane.CellRect(1, 1).top + 3), int16_t(pane.CellRect(1, 1).left + 5)}, 0);
        EXPECT_EQ(chooser.shown.size(), 1u);
        EventQueueReset();
        Close();
    });
    win32::SetDialogResponder(&user);
}

// A drag over the grid frames the column under the mouse, or past the last
// column the rest of the grid, and takes the frame away when it leaves.
TEST_F(ReportAreaInWindow, ADragFramesTheColumnItWouldDropOn) {
    Columns(2);
    InProcess([&] {
        Open();
        pane.DrawContent();
        DragState state;
        // The kinds listed here are what the pane has to choose from; it answers with the one it
        // takes.
        state.AddKind(kDragFieldRef);
        Handle region = TbxNewRgn();
        const Rect second = pane.CellRect(2, 1);
        // Counts how many of the 170 pixels in one vertical line differ from an earlier copy, so a
        // frame can be detected without knowing its exact pattern.
        auto changed = [&](int16_t h, const std::vector<uint32_t>& before) {
            int n = 0;
            for (int16_t y = 20; y < 190; ++y) n += Raw(h, y) != before[size_t(y - 20)];
            return n;
        };
        auto column = [&](int16_t h) {
            std::vector<uint32_t> v;
            for (int16_t y = 20; y < 190; ++y) v.push_back(Raw(h, y));
            return v;
        };
        // Taken before the drag enters, as the picture that must come back once the frame is
        // removed.
        const std::vector<uint32_t> edge = column(second.left);
        EXPECT_EQ(pane.AcceptDrag(Point{int16_t(second.top + 2), int16_t(second.left + 4)}, nullptr, region, &state),
                  kDragFieldRef);
        const Rect box = TbxDerefAs<Region>(region)->rgnBBox;
        EXPECT_EQ((std::vector<int>{box.left, box.right, box.bottom}),
                  (std::vector<int>{second.left, second.right, pane.bounds.bottom}));
        // A grey line need not change each pixel it crosses, so a part of the 170 is enough.
        EXPECT_GT(changed(second.left, edge), 40) << "framed in grey";
        pane.LeaveDropRegion(region);
        // Not a single pixel may differ, so taking the frame away has to restore what lay under
        // it.
        EXPECT_EQ(changed(second.left, edge), 0) << "the frame taken away";
        // Past the last column: the band to the grid's right edge.
        pane.AcceptDrag(Point{int16_t(second.top + 2), int16_t(second.right + 20)}, nullptr, region, &state);
        const Rect rest = TbxDerefAs<Region>(region)->rgnBBox;
        EXPECT_EQ((std::vector<int>{rest.left, rest.right}), (std::vector<int>{second.right, pane.bounds.right}));
        pane.LeaveDropRegion(region);
        DragState other;
        other.AddKind(MakeFourCharCode("TEXT"));
        // A drag that offers only a kind the pane does not take is refused, even over a column
        // that accepted the field reference.
        EXPECT_EQ(pane.AcceptDrag(Point{int16_t(second.top + 2), int16_t(second.left + 4)}, nullptr, region, &other),
                  kRejectDrop);
        TbxDisposeRgn(region);
        Close();
    });
}

// A double click on a column's header edits its contents; meanwhile the
// file, font and style menus are off and cut to clear are on, and every
// menu comes back as it was.
TEST_F(ReportAreaInWindow, TheFormulaEditorRunsWithTheEditorsMenusAside) {
    Columns(2);
    std::vector<bool> during;
    InProcess([&] {
        Open();
        std::vector<Handle> menus;
        // The order matters below: index 0 is the file menu, 1 the edit menu, 2 the font and 3 the
        // style menu.
        for (int16_t id : {331, 332, 281, 282}) {
            Handle m = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\001M"));
            for (int k = 0; k < 8; ++k) TbxAppendMenu(m, reinterpret_cast<const uint8_t*>("\001i"));
            TbxInsertMenu(m, 0);
            menus.push_back(m);
        }
        // With one item off beforehand, putting the menus back can be told from simply turning all
        // items on.
        TbxDisableItem(menus[1], 4); // copy off before
        // Called while the dialog is open, which is the one moment the changed menus can be seen.
        // Answering with the cancel button ends the editor and leaves the column's contents alone.
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "Calc Editor") return "";
            // Item 0 stands for the menu as a whole, while 3 to 6 are single items of the edit
            // menu. The seven answers are compared below in this order.
            for (Handle m : {menus[0], menus[2], menus[3]}) during.push_back(TbxIsItemEnabled(m, 0));
            for (int16_t item = 3; item <= 6; ++item) during.push_back(TbxIsItemEnabled(menus[1], item));
            return "bCancel";
        };
        const Rect header = pane.CellRect(2, 0);
        const Point click{int16_t(header.top + 3), int16_t(header.left + 5)};
        pane.Hit(click, 0);
        EXPECT_TRUE(during.empty()) << "one click selects";
        // The second hit at the same point is what makes the double click.
        pane.Hit(click, 0);
        EXPECT_EQ(during, (std::vector<bool>{false, false, false, true, true, true, true}));
        for (Handle m : {menus[0], menus[2], menus[3]}) EXPECT_TRUE(TbxIsItemEnabled(m, 0));
        EXPECT_FALSE(TbxIsItemEnabled(menus[1], 4)) << "copy off again";
        EXPECT_TRUE(TbxIsItemEnabled(menus[1], 3));
        // The handler refers to locals of this test, so it is removed before they go out of scope.
        user.engine = nullptr;
        for (Handle m : menus) TbxDisposeMenu(m);
        Close();
    });
}

} // namespace
