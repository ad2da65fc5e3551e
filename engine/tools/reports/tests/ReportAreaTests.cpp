// The report editor's area on a working record of Orders: columns and
// their sort entries, break lines, formulas, fonts, functions, formats,
// fields dropped and double-clicked, the in-place editor and the grid drawn.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/reports/ReportPanes.h"
#include "engine/tools/reports/Reports.h"
#include "engine/util/text/FormulaText.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/screen/Png.h"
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

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class ReportArea : public PrintTest {
protected:
    std::vector<TestTable> Tables() override {
        std::vector<TestTable> tables = PrintTest::Tables();
        tables[0].fields.push_back({"when", kFieldDate, 0, 0});
        return tables;
    }
    void SetUp() override {
        PrintTest::SetUp();
        InProcess([&] {
            Handle h = NewReportDocument(1);
            std::memcpy(&record, TbxDeref(h), sizeof record);
            TbxDisposeHandle(h);
            pane.LoadIntoArea(&record);
            pane.sortListChanged = [](void* data) { ++*static_cast<int*>(data); };
            pane.sortListData = &sortNotices;
        });
    }
    void TearDown() override {
        InProcess([&] {
            pane.LoadIntoArea(nullptr);
            DisposeReportColumns(&record);
        });
        PrintTest::TearDown();
    }
    // n field columns of Orders, fields 1.. n.
    void Columns(int16_t n) {
        InProcess([&] {
            for (int16_t f = 1; f <= n; ++f) ASSERT_TRUE(pane.AddFieldColumn(GetTableDefinition(1), f, 0, true));
        });
    }
    std::vector<int16_t> Sorts() { return std::vector<int16_t>(record.sortEntries, record.sortEntries + record.sortCount); }
    void SetSorts(const std::vector<int16_t>& sorts) {
        for (size_t k = 0; k < sorts.size(); ++k) record.sortEntries[k] = sorts[k];
        record.sortCount = int16_t(sorts.size());
    }

    ReportDocument record{};
    ReportAreaPane pane;
    int sortNotices = 0;
};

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
        pane.InsertColumn();
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{2, -3}));
        EXPECT_EQ(pane.SelectedColumn(), 1);
        const ReportColumn& fresh = ReportColumns(&record)[0];
        EXPECT_EQ(fresh.columnField, 0);
        EXPECT_EQ(fresh.autoWidth, 1);
        EXPECT_EQ(TbxGetHandleSize(fresh.breakRows), record.breakRowCount * kReportBreakRowBytes);
    });
    EXPECT_GE(sortNotices, 2);
}

TEST_F(ReportArea, SortAndBreakLinesStopAtNineteen) {
    Columns(1);
    InProcess([&] {
        for (int k = 0; k < 25; ++k) pane.InsertBreakLine(true);
        EXPECT_EQ(record.breakRowCount, 19);
        // 19 columns in the sort list, the twentieth refused.
        for (int k = 0; k < 20; ++k) pane.AddFieldColumn(GetTableDefinition(1), 2, 0, true);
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
        pane.MoveSortEntry(1, 3);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{-2, 1, 3}));
        pane.MoveSortEntry(3, 0);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{-2, 1, 3}));
        pane.MoveSortEntry(3, 1);
        EXPECT_EQ(Sorts(), (std::vector<int16_t>{3, -2, 1}));
        // A field column without a field can only leave the list.
        pane.SetSelection(0, 0);
        pane.InsertColumn();
        pane.ToggleSortColumn(4, true, true);
        EXPECT_EQ(record.sortCount, 3);
    });
}

TEST_F(ReportArea, FormulaColumnsAreNumberedOnceAndEmptiedOnesLoseTheirField) {
    Columns(2);
    InProcess([&] {
        auto formula = [](const char* text) {
            Handle code = 0;
            TokenizeFormulaText(GetTableDefinition(1), reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text)),
                                &code);
            return code;
        };
        pane.ApplyEditedContents(1, formula("[Orders]amount*2"), true);
        pane.ApplyEditedContents(2, formula("[Orders]amount+1"), true);
        EXPECT_EQ(Text(ReportColumns(&record)[0].variableName), "C1");
        EXPECT_EQ(Text(ReportColumns(&record)[1].variableName), "C2");
        pane.ApplyEditedContents(1, formula("[Orders]amount*3"), true);
        EXPECT_EQ(Text(ReportColumns(&record)[0].variableName), "C1") << "kept when edited again";
        EXPECT_EQ(record.formulaCounter, 2);
        pane.ApplyEditedContents(2, formula("[Orders]name"), true);
        EXPECT_EQ(ReportColumns(&record)[1].isFieldColumn, 1);
        EXPECT_EQ(ReportColumns(&record)[1].columnField, 2);
        SetSorts({1});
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
        const int16_t font = ReportColumns(&record)[0].titleFont;
        pane.SetSelection(0, 0);
        pane.SetCellFont(22);
        EXPECT_EQ(record.defaultFont, 22);
        EXPECT_EQ(ReportColumns(&record)[0].titleFont, font) << "nothing selected: the default only";
        pane.InsertColumn();
        EXPECT_EQ(ReportColumns(&record)[2].detailFont, 22) << "a new column takes the new default";
        // The sum on a whole column: every break row, labels cleared.
        pane.InsertBreakLine(true);
        std::memcpy(ReportBreakRows(&ReportColumns(&record)[0])[0].label, "\003Sub", 4);
        pane.SetSelection(1, 0);
        pane.SetFunction(0, true);
        for (int16_t r = 0; r < record.breakRowCount; ++r) {
            EXPECT_EQ(ReportBreakRows(&ReportColumns(&record)[0])[r].functions, kReportSum);
            EXPECT_EQ(ReportBreakRows(&ReportColumns(&record)[0])[r].label[0], 0);
        }
        EXPECT_EQ(pane.MenuState().functionsShown, kReportSum);
        // A whole line's style goes to every column of it.
        pane.SetSelection(0, 1);
        pane.SetCellStyle(2, true);
        for (int16_t c = 0; c < record.columnCount; ++c) EXPECT_EQ(ReportColumns(&record)[c].titleStyle, 1);
        EXPECT_EQ(pane.SelectionFont(), -1) << "a whole line is mixed";
        // Formats: a date column takes the number of the matching item.
        pane.AddFieldColumn(GetTableDefinition(1), 8, 0, true);
        pane.SetSelection(pane.SelectedColumn(), 2);
        pane.SetColumnFormat(reinterpret_cast<const uint8_t*>("\004Long"));
        EXPECT_EQ(Text(ReportColumns(&record)[record.columnCount - 1].format), "3");
        pane.SetColumnFormat(reinterpret_cast<const uint8_t*>("\005Weird"));
        EXPECT_EQ(ReportColumns(&record)[record.columnCount - 1].format[0], 0);
        pane.SetSelection(2, 2);
        pane.SetColumnFormat(reinterpret_cast<const uint8_t*>("\005###.0"));
        EXPECT_EQ(Text(ReportColumns(&record)[1].format), "###.0");
    });
}

TEST_F(ReportArea, FieldsDroppedAndChosenMakeOrSelectColumns) {
    Columns(2);
    InProcess([&] {
        Handle orders = GetTableDefinition(1);
        EXPECT_FALSE(pane.AddFieldColumn(orders, 2, 0, false));
        EXPECT_EQ(record.columnCount, 2) << "a field shown already is only selected";
        EXPECT_EQ(pane.SelectedColumn(), 2);
        for (int16_t field : {5, 6}) EXPECT_FALSE(pane.AddFieldColumn(orders, field, 0, true)) << "picture and BLOB";
        // A "fldI" drop on column 1 makes it show the amount; a "crit"
        // whose length is wrong is refused.
        pane.bounds = Rect{0, 0, 200, 480};
        const Rect cell = pane.CellRect(1, 1);
        const Point on{int16_t(cell.top + 2), int16_t(cell.left + 2)};
        int32_t reference = (0 << 16) | 3;
        EXPECT_EQ(pane.ReceiveDrop(nullptr, on, &reference, 4, kDragFieldRef), 1);
        EXPECT_EQ(ReportColumns(&record)[0].columnField, 3);
        EXPECT_EQ(Text(ReportColumns(&record)[0].title), "amount");
        uint8_t crit[8] = {};
        EXPECT_EQ(pane.ReceiveDrop(nullptr, on, crit, 8, MakeFourCharCode("crit")), 0);
        EXPECT_EQ(record.columnCount, 2);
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
        WindowPtr window = TbxNewCWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\006Report"), true, 0,
                                         reinterpret_cast<WindowPtr>(-1), false, 0);
        ASSERT_NE(window, nullptr);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        pane.bounds = Rect{0, 0, 200, 480};
        pane.ComputeGeometry();
        pane.SetSelection(2, 1);
        ASSERT_TRUE(pane.BeginCellEditing());
        TbxTESetSelect(0, 32767, pane.EditRecord());
        TbxTEKey('N', pane.EditRecord());
        TbxTEKey('o', pane.EditRecord());
        pane.DrawContent();
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(SavePortPng(window, shots + "/report-area.png"));
        EXPECT_TRUE(pane.HandleKey(3, 0)); // Enter ends the editing
        EXPECT_FALSE(pane.Editing());
        EXPECT_EQ(Text(ReportColumns(&record)[1].title), "No");
        TbxSetPort(saved);
        TbxDisposeWindow(window);
    });
}

TEST_F(ReportArea, ThePopUpMenusActOnWhatTheyAreOpenedOn) {
    // Chooses the scripted item of the next pop-up menu.
    struct Chooser : PrintUser {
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
    win32::SetDialogResponder(&user);
}

} // namespace
