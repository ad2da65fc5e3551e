// Printing a selection with its form, through method text: what each page
// draws (the text runs of its recorded picture, in order), break areas and
// headers where a sort level changes, page breaks with their footers and
// headers, records taller than a page, deleted records, print errors, and
// the PDF an outside reader reads back against our page images.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/services/Progress.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Deletion.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/Commands.h"
#include "engine/core/Processes.h"
#include "engine/services/Printing.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/tests/PdfReaders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

namespace {

using Lines = std::vector<std::string>;

// Header 0..20, detail 20..40, break area 1 40..60, footer 60..80.
const char* kSimpleForm = R"(
        text 2 10 18 300 text="HEAD" size=10
        field 22 10 38 100 field=1 size=10
        field 22 110 38 300 field=2 size=10
        text 42 10 58 300 text="BREAK" size=10
        text 62 10 78 300 text="FOOT" size=10)";

class SelectionPrinting : public PrintTest {
protected:
    void Simple() { MakeOutputForm(kSimpleForm, Areas{{20, 40, 60}, 1, {}, 80}); }
    // Header 20..30, detail 30..50, break areas 1 (level 1) and 2 (level
    // 0), and a subtotal in the form method: the printout keeps its break
    // levels.
    void OneBreakLevel() {
        MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        text 21 10 29 300 text="H1" size=8
        field 32 10 48 100 field=1 size=10
        field 32 110 48 300 field=2 size=10
        text 52 10 68 300 text="B1" size=10
        text 72 10 88 300 text="B0" size=10)",
                       Areas{{20, 50, 70, 90}, 2, {30}, 0});
        SetFormMethod({"vTotal:=GetReportSubtotal([Orders]amount)"});
    }
    void Select() {
        InProcess([] { SelectAllRecords(1); });
    }
    // Every page's lines, page after page.
    std::vector<Lines> AllPages() {
        std::vector<Lines> pages;
        for (Handle page : Pages()) pages.push_back(PageLines(page));
        return pages;
    }
};

} // namespace

TEST_F(SelectionPrinting, WithoutAnOutputFormOrWithAnEmptySelectionNothingPrints) {
    RunText("PrintSelection([Orders];*)");
    EXPECT_TRUE(Pages().empty());
    EXPECT_EQ(Ok(), 1) << "no form: OK 1";
    Simple();
    RunText("PrintSelection([Orders])");
    EXPECT_TRUE(Pages().empty());
    EXPECT_EQ(user.jobs + user.pageSetups, 0) << "an empty selection shows no dialog";
    EXPECT_EQ(Ok(), 1);
}

TEST_F(SelectionPrinting, OneSortLevelWithoutSubtotalsPrintsTheLastBreakAreaOnceAfterTheLastRecord) {
    Simple();
    Order(2, "two");
    Order(1, "one");
    Select();
    RunText("OrderByFields([Orders]id)");
    RunText("PrintSelection([Orders];*)");
    EXPECT_EQ(Ok(), 1);
    ASSERT_EQ(Pages().size(), 1u);
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "1 one", "2 two", "BREAK", "FOOT"}));
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->breakLevels, 0); });
    EXPECT_EQ(PrintJobOwner, 0);
    EXPECT_EQ(std::filesystem::path(TbxPrLastDocumentPath()).filename(), "01-Orders.pdf");
}

TEST_F(SelectionPrinting, ALevelTwoChangePrintsTheDeeperBreakAreasWithThePreviousRecordThenItsHeaders) {
    // Break headers of levels 1 (20..30) and 2 (30..40); the detail 40..60;
    // break areas 1 (level 2), 2 (level 1) and 3 (level 0); the footer.
    MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        text 21 10 29 300 text="H1" size=8
        text 31 10 39 300 text="H2" size=8
        field 42 10 58 100 field=1 size=10
        field 42 110 58 300 field=2 size=10
        field 62 10 78 100 field=1 size=10
        text 62 110 78 300 text="B2" size=10
        text 82 10 98 300 text="B1" size=10
        text 102 10 118 300 text="B0" size=10
        text 122 10 138 300 text="FOOT" size=10)",
                   Areas{{20, 60, 80, 100, 120}, 3, {30, 40}, 140});
    // A subtotal in the form method: the printout keeps break levels.
    SetFormMethod({"vTotal:=GetReportSubtotal([Orders]amount)"});
    Order(1, "A", 10);
    Order(2, "A", 20);
    Order(3, "B", 30);
    Select();
    // Three sort levels: two break levels, name and id.
    RunText("OrderByFields([Orders]name;[Orders]id;[Orders]amount)");
    RunText("PrintSelection([Orders];*)");
    ASSERT_EQ(Pages().size(), 1u);
    // Break area 1 shows the record before the change (its id field).
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "H1", "H2", "1 A", "1 B2", "H2", "2 A", "2 B2", "B1", "H1", "H2", "3 B",
                                    "3 B2", "B1", "B0", "FOOT"}));
}

// Orders with a subtable of lines, each line a quantity (field 8).
class SubtableSubtotals : public SelectionPrinting {
protected:
    std::vector<TestTable> Tables() override {
        std::vector<TestTable> tables = PrintTest::Tables();
        tables[0].fields.push_back({"lines", kFieldSubtableType, 0, 0});
        return tables;
    }
    void LinkDefinitions() override {
        Handle lines = NewTestDefinition({{"qty", kFieldReal, 0, 0}});
        LayOutTestDefinition(lines);
        LinkTestSubtable(GetTableDefinition(1), 8, lines);
    }
    void OrderWithLines(int32_t id, const std::vector<std::string>& quantities) {
        RunText("MakeNewCurrentRecord([Orders])");
        RunText("[Orders]id:=" + std::to_string(id));
        for (const std::string& quantity : quantities) {
            RunText("CreateSubrecord([Orders]lines)");
            RunText("[Orders]lines'qty:=" + quantity);
        }
        RunText("StoreCurrentRecord([Orders])");
        ASSERT_EQ(lastError, 0);
    }
};

// Runs each command as the dispatcher would, noting the level-20 slot of
// the lines' subtotal each time the form's method asks for a subtotal.
std::vector<double> gOwnSums;
void NoteOwnSum(int16_t command, void** parameters, int16_t count) {
    const int16_t qty[] = {1};
    if (command == 97) gOwnSums.push_back(GetBreakSubtotal(0, 8, 1, 20, nullptr, 1, qty));
    static void* const kNone[1] = {nullptr};
    CommandCall call{};
    call.methodContext = CurrentExecutionFrame;
    call.parameters = parameters ? parameters : const_cast<void**>(kNone);
    call.parameterCount = parameters ? count : 0;
    call.command = command;
    call.result = CommandResultSlot;
    if (CommandImplementation implementation = FindCommandImplementation(command)) implementation(&call);
}

// The subtotal of a field inside a subtable, named in the form's method, is
// the sum of the subrecords of the records printed: 1.5 + 2, an order
// without lines and 4 print 7.5 at the break. The level-20 slot holds each
// record's own sum as it prints.
TEST_F(SubtableSubtotals, ASubtableFieldsSubtotalIsTheSumOfItsSubrecords) {
    MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        field 22 10 38 100 field=1 size=10
        variable 42 10 58 300 name="vTotal" size=10
        text 62 10 78 300 text="FOOT" size=10)",
                   Areas{{20, 40, 60}, 1, {}, 80});
    SetFormMethod({"vTotal:=GetReportSubtotal([Orders]lines'qty)"});
    OrderWithLines(1, {"1.5", "2"});
    OrderWithLines(2, {});
    OrderWithLines(3, {"4"});
    Select();
    RunText("OrderByFields([Orders]id)");
    gOwnSums.clear();
    SetBuiltinCommandHook(NoteOwnSum);
    RunText("PrintSelection([Orders];*)");
    SetBuiltinCommandHook(nullptr);
    EXPECT_EQ(lastError, 0);
    ASSERT_EQ(Pages().size(), 1u);
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "1", "2", "3", "7.5", "FOOT"}));
    EXPECT_EQ(Number("vTotal"), 7.5);
    std::vector<double> changes;
    for (double sum : gOwnSums)
        if (changes.empty() || changes.back() != sum) changes.push_back(sum);
    EXPECT_EQ(changes, (std::vector<double>{0, 3.5, 0, 4})) << "the slot before the first record, then each record's";
}

TEST_F(SelectionPrinting, AlphaBreakValuesCompareAsPlainTextsWithoutTheWildcard) {
    OneBreakLevel();
    // Matched with '@' as a wildcard, one of these names would equal the
    // next in either order of comparison, and its break would be lost.
    Order(1, "A@");
    Order(2, "A@B");
    Order(3, "AB");
    Select();
    RunText("OrderByFields([Orders]name;[Orders]id)");
    RunText("PrintSelection([Orders];*)");
    ASSERT_EQ(Pages().size(), 1u);
    const Lines lines = AllPages()[0];
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "B1"), 3) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "H1"), 3) << ::testing::PrintToString(lines);
}

TEST_F(SelectionPrinting, EightByteBreakValuesCompareAllTheirBytes) {
    OneBreakLevel();
    // Equal values share a break; values alike in their low four bytes
    // differ all the same.
    const int64_t high = (int64_t(1) << 32) + 1;
    const struct {
        int32_t id;
        const char* name;
        int64_t serial;
    } records[] = {{1, "a", 1}, {2, "b", 1}, {3, "c", high}, {4, "d", high}};
    for (const auto& r : records) {
        TypedValue serial{};
        serial.type = kEightByteValue;
        SetEightByteValue(&serial, r.serial);
        SetOrderField(Order(r.id, r.name), 7, serial);
    }
    Select();
    RunText("OrderByFields([Orders]serial;[Orders]id)");
    RunText("PrintSelection([Orders];*)");
    ASSERT_EQ(Pages().size(), 1u);
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "H1", "1 a", "2 b", "B1", "H1", "3 c", "4 d", "B1", "B0"}));
}

TEST_F(SelectionPrinting, WithoutSubtotalsTheBreakHeadersPrintBeforeEveryRecord) {
    MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        text 21 10 29 300 text="H1" size=8
        field 32 10 48 100 field=1 size=10)",
                   Areas{{20, 50}, 0, {30}, 0});
    Order(1, "A");
    Order(2, "A");
    Select();
    RunText("OrderByFields([Orders]name;[Orders]id)");
    RunText("SetBreakLevels(1)");
    RunText("PrintSelection([Orders];*)");
    ASSERT_EQ(Pages().size(), 1u);
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "H1", "1", "H1", "2"}));
}

TEST_F(SelectionPrinting, APageBreakPrintsTheFooterAndBreakAreaOneThenTheHeaders) {
    Simple();
    // 40 records of 20 units: 756 - 20 (footer) - 20 (break area 1) leaves
    // room for 34 below the header.
    for (int i = 1; i <= 40; ++i) Order(i, "n");
    Select();
    RunText("OrderByFields([Orders]id)");
    RunText("PrintSelection([Orders];*)");
    std::vector<Lines> pages = AllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].front(), "HEAD");
    EXPECT_EQ(pages[0].size(), 1u + 34u + 2u);
    EXPECT_EQ(pages[0][pages[0].size() - 2], "BREAK");
    EXPECT_EQ(pages[0].back(), "FOOT");
    EXPECT_EQ((Lines{pages[1].begin(), pages[1].begin() + 2}), (Lines{"HEAD", "35 n"}));
    EXPECT_EQ(pages[1].back(), "FOOT");
    RunText("vPage:=GetPrintedPageNumber");
    EXPECT_EQ(Number("vPage"), 0) << "the job is over";
}

TEST_F(SelectionPrinting, ARecordTallerThanAPageGoesAcrossPagesAndIsFollowedByAPageBreak) {
    // The notes field (20..40) grows with its text.
    MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        field 22 10 38 60 field=1 size=10
        field 22 70 38 300 field=4 size=10)",
                   Areas{{20, 40}, 0, {}, 0});
    std::string notes;
    for (int i = 1; i <= 80; ++i) notes += "line " + std::to_string(i) + "\r";
    Order(1, "tall", 0, notes);
    Order(2, "after");
    Select();
    RunText("OrderByFields([Orders]id)");
    RunText("PrintSelection([Orders];*)");
    std::vector<Lines> pages = AllPages();
    ASSERT_GE(pages.size(), 3u) << "two pages of notes, then the next record's page";
    std::string first;
    for (const std::string& line : pages[0]) first += line + "|";
    EXPECT_NE(first.find("line 1"), std::string::npos);
    EXPECT_EQ(pages.back(), (Lines{"HEAD", "2"})) << "the next record starts a page of its own";
}

// A page that cannot hold what remains of a record even when it is empty
// (a footer as tall as the page, a text line taller than the room above the
// footer) stops the printout with the print error: no page loop.
TEST_F(SelectionPrinting, WhatNoEmptyPageCanHoldStopsWithThePrintErrorInsteadOfAddingPages) {
    const struct {
        const char* name;
        int16_t footerBottom; // the footer runs from 40 to here
        int16_t textSize;
    } cases[] = {
        {"a footer taller than the page", 280, 10},
        {"a line taller than the room above the footer", 60, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        field 22 10 38 300 field=4 size=)" + std::to_string(c.textSize) + R"(
        text 42 10 58 300 text="FOOT" size=10)",
                       Areas{{20, 40}, 0, {}, c.footerBottom});
        InProcess([] {
            for (int32_t i = GetTableContext(1)->count; i-- > 0;) {
                RecordToDelete = GetSelectedRecordNumber(i, 1);
                DeleteRecord(1, 0, 0);
            }
        });
        Order(1, "one", 0, "first\rsecond\rthird");
        Select();
        // A page 200 high, taken as it is (">": the settings kept).
        InProcess([] {
            const Rect page{0, 0, 200, 576};
            std::memcpy(TbxDeref(GlobalPrintRecord()) + kPrintRecordPageOffset, &page, sizeof page);
        });
        const size_t before = Pages().size();
        user.seen.clear();
        RunText("PrintSelection([Orders];>)");
        EXPECT_EQ(Ok(), 0);
        EXPECT_LE(Pages().size() - before, 1u);
        int shown = 0;
        for (const std::string& name : user.seen) shown += name.find("rror") != std::string::npos || name == "attention";
        EXPECT_EQ(shown, 1) << "the print error, once";
        EXPECT_EQ(PrintJobOwner, 0);
    }
}

namespace {

// The texts a page shows (its runs within the page, top to bottom).
Lines ShownLines(Handle page, int16_t height) {
    Lines lines;
    for (const PageText& t : PageTexts(page))
        if (t.v >= 0 && t.v <= height) lines.push_back(t.text);
    return lines;
}

} // namespace

// A picture field taller than a page prints in pieces: the picture's top on
// the first page, its bottom on the next (after the header a page break
// prints), the detail's objects below it after its end.
TEST_F(SelectionPrinting, ATallPictureFieldGoesOnAcrossAPageBreak) {
    MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        field 22 10 100 300 field=5
        text 102 10 118 300 text="BELOW" size=10)",
                   Areas{{20, 120}, 0, {}, 0});
    const int32_t record = Order(1, "tall");
    Handle picture = 0;
    InProcess([&] {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        GrafPtr port = CreatePortRecord();
        TbxSetPort(port);
        const Rect frame{0, 0, 1200, 200};
        picture = TbxOpenPicture(&frame);
        TbxFrameRect(&frame);
        TbxTextFont(1);
        TbxTextSize(10);
        TbxMoveTo(10, 20);
        TbxDrawString(reinterpret_cast<const uint8_t*>("\3TOP"));
        TbxMoveTo(10, 1190);
        TbxDrawString(reinterpret_cast<const uint8_t*>("\6BOTTOM"));
        TbxClosePicture();
        TbxSetPort(saved);
        DisposePortRecord(port);
    });
    ASSERT_NE(picture, Handle(0));
    // A field's picture value: a 16-bit size, then the handle.
    TypedValue value{};
    value.type = kFieldPicture;
    const int16_t size = int16_t(std::min<int32_t>(TbxGetHandleSize(picture), 32767));
    std::memcpy(value.payload, &size, 2);
    std::memcpy(value.payload + 2, &picture, 4);
    SetOrderField(record, 5, value);
    Select();
    RunText("PrintSelection([Orders];*)");
    EXPECT_EQ(Ok(), 1);
    ASSERT_EQ(Pages().size(), 2u);
    const int16_t height = TbxPrintRecordPage(GlobalPrintRecord()).bottom;
    EXPECT_EQ(ShownLines(Pages()[0], height), (Lines{"HEAD", "TOP"}));
    EXPECT_EQ(ShownLines(Pages()[1], height), (Lines{"HEAD", "BOTTOM", "BELOW"}));
    Surface image;
    ASSERT_TRUE(TbxPrPageImage(Pages()[1], GlobalPrintRecord(), image));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveSurfacePng(image, std::string(QZ_SCREENSHOT_DIR) + "/selection_tall_picture_page2.png");
}

namespace {

// The area routine "Pieces": prints 1000 units in pieces of at most 300,
// noting each event, and for each piece drawn the page it lands on (pages
// ended so far + 1), its rectangle, and a text at its top.
struct PieceCall {
    int16_t event;
    size_t page;
    Rect rect;
};
std::vector<PieceCall> gPieceCalls;
int32_t gPieceDone = 0;
const std::vector<Handle>* gKeptPages = nullptr;

void PiecesRoutine(int16_t*, int16_t, void** blocks, int16_t, void*) {
    auto* event = static_cast<AreaEventRecord*>(blocks[0]);
    const Rect rect = *static_cast<Rect*>(blocks[1]);
    gPieceCalls.push_back({event->eventCode, gKeptPages->size() + 1, rect});
    switch (event->eventCode) {
    case 27: event->firstValue = 104; break;
    case 28: event->firstValue = std::min<int32_t>(300, 1000 - gPieceDone); break;
    case 29: {
        gPieceDone += rect.bottom - rect.top;
        TbxTextFont(1);
        TbxTextSize(10);
        TbxMoveTo(rect.left, int16_t(rect.top + 12));
        uint8_t text[32];
        const std::string piece = "piece " + std::to_string(rect.bottom - rect.top);
        text[0] = uint8_t(piece.size());
        std::memcpy(text + 1, piece.data(), piece.size());
        TbxDrawString(text);
        break;
    }
    default: break;
    }
}

} // namespace

// A plug-in area that prints in pieces: initialised (16) and asked (27),
// then asked for each piece (28) and drawing it (29) where the page has
// room above the footer, the last piece cut there and the rest after a
// page break; the detail's objects below it follow its last piece.
TEST_F(SelectionPrinting, APluginAreaPrintsInPiecesWhereThePagesHaveRoom) {
    InProcess([] {
        InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\6Pieces"), {0, 0, 0, 0}, 0)},
                            PiecesRoutine);
    });
    gPieceCalls.clear();
    gPieceDone = 0;
    gKeptPages = &Pages();
    MakeOutputForm(R"(
        text 2 10 18 300 text="HEAD" size=10
        variable 22 10 40 300 kind=11 title="Pieces"
        text 42 10 58 300 text="AFTER" size=10)",
                   Areas{{20, 60}, 0, {}, 0});
    Order(1, "one");
    Select();
    RunText("PrintSelection([Orders];*)");
    InProcess([] { RemoveTestRoutines(); });
    EXPECT_EQ(Ok(), 1);
    std::vector<int16_t> events;
    std::vector<std::tuple<size_t, int16_t, int16_t>> pieces; // page, top, height
    for (const PieceCall& call : gPieceCalls) {
        events.push_back(call.event);
        if (call.event == 29) pieces.push_back({call.page, call.rect.top, int16_t(call.rect.bottom - call.rect.top)});
    }
    EXPECT_EQ(events, (std::vector<int16_t>{16, 27, 28, 29, 28, 29, 28, 29, 28, 29, 28}));
    // 756 high, the area's top at 22: 300, 300 and the 134 left on page 1
    // (of the 300 asked), the 266 still to print after the header of page 2.
    EXPECT_EQ(pieces, (std::vector<std::tuple<size_t, int16_t, int16_t>>{
                          {1, 22, 300}, {1, 322, 300}, {1, 622, 134}, {2, 20, 266}}));
    ASSERT_EQ(Pages().size(), 2u);
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "piece 300", "piece 300", "piece 134"}));
    EXPECT_EQ(AllPages()[1], (Lines{"HEAD", "piece 266", "AFTER"}));
}

TEST_F(SelectionPrinting, DeletedRecordsAreSkipped) {
    Simple();
    Order(1, "one");
    int32_t second = Order(2, "two");
    Order(3, "three");
    Select();
    RunText("OrderByFields([Orders]id)");
    // The selection still lists the record after it went.
    InProcess([&] {
        std::vector<int32_t> kept;
        for (int32_t i = 0; i < GetTableContext(1)->count; ++i) kept.push_back(GetSelectedRecordNumber(i, 1));
        RecordToDelete = second;
        DeleteRecord(1, 0, 0);
        ResizeSelection(1, int32_t(kept.size()));
        for (size_t i = 0; i < kept.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, kept[i]);
    });
    RunText("PrintSelection([Orders];*)");
    ASSERT_EQ(Pages().size(), 1u);
    EXPECT_EQ(AllPages()[0], (Lines{"HEAD", "1 one", "3 three", "BREAK", "FOOT"}));
}

TEST_F(SelectionPrinting, APrintErrorShowsItsTextOnceAndCancels) {
    Simple();
    for (int i = 1; i <= 3; ++i) Order(i, "n");
    Select();
    RunText("OrderByFields([Orders]id)");
    // A plug-in's print hook fails the printer at its second progress step.
    static int steps = 0;
    steps = 0;
    InProcess([] {
        InstallPrintHook(
            [](ToolboxEvent* event, GrafPtr*, const uint8_t*, Handle, int16_t, int16_t, int32_t, int32_t, int32_t*) {
                if (event->kind == 18 && ++steps == 2) TbxPrSetError(-36);
            },
            0);
    });
    RunText("PrintSelection([Orders];*)");
    EXPECT_EQ(Ok(), 0);
    int shown = 0;
    for (const std::string& name : user.seen) shown += name.find("rror") != std::string::npos || name == "attention";
    EXPECT_EQ(shown, 1) << "error text 45, once";
    EXPECT_EQ(PrintJobOwner, 0);
    InProcess([] { InstallPrintHook(nullptr, 0); });
}

TEST_F(SelectionPrinting, AnOutsideReaderFindsEachRecordOnItsPageAndRendersWhatThePageImagesShow) {
    // Three pages: a record a page through a detail of 700 units.
    MakeOutputForm(R"(
        text 2 10 18 300 text="Orders" size=12
        field 22 10 40 100 field=1 size=12
        field 22 110 40 400 field=2 size=12
        rect 50 10 700 500)",
                   Areas{{20, 720}, 0, {}, 0});
    Order(1, "Alpha Beta");
    Order(2, "Gamma Delta");
    Order(3, "Epsilon Zeta");
    Select();
    RunText("OrderByFields([Orders]id)");
    RunText("PrintSelection([Orders];*)");
    ASSERT_EQ(Pages().size(), 3u);
    const std::string pdf = TbxPrLastDocumentPath();
    ASSERT_FALSE(pdf.empty());
    std::vector<Surface> images(3);
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(TbxPrPageImage(Pages()[i], GlobalPrintRecord(), images[i]));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveSurfacePng(images[0], std::string(QZ_SCREENSHOT_DIR) + "/selection_printout_page1.png");
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
        if (!ReaderInstalled(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh --readers installs it)";
    const std::string info = RunReader("pdfinfo " + ShellQuoted(pdf));
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    const char* names[] = {"Alpha Beta", "Gamma Delta", "Epsilon Zeta"};
    for (int page = 1; page <= 3; ++page) {
        const std::string text = RunReader("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                           " " + ShellQuoted(pdf) + " -");
        const size_t title = text.find("Orders"), id = text.find(std::to_string(page)), name = text.find(names[page - 1]);
        EXPECT_NE(name, std::string::npos) << page << ": " << text;
        EXPECT_LT(title, name) << "the header above the record";
        EXPECT_NE(id, std::string::npos);
        for (int other = 0; other < 3; ++other) {
            if (other == page - 1) continue;
            EXPECT_EQ(text.find(names[other]), std::string::npos) << page;
        }
        Surface rendered;
        ASSERT_TRUE(RenderPdfPage(pdf, page, 300, rendered));
        EXPECT_EQ(rendered.width, images[size_t(page - 1)].width);
        EXPECT_EQ(rendered.height, images[size_t(page - 1)].height);
        EXPECT_GE(InkAgreement(rendered, images[size_t(page - 1)]), 0.98) << page;
    }
}
