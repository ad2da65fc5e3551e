// Printing chart documents through the print manager: the default record's
// margins, sheets tiled and skipped, the order of a backward range, a merge
// over a table's selection, a stop by the user, the page resized with its
// objects, and the PDF an outside reader opens.
#include "engine/chart/document/ChartPrinting.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Chart units run 1024 to a point, so a page of 200 by 100 points is 204800 by 102400 units.
constexpr int32_t P = 1024;

class ChartPrintingTest : public ::testing::Test {
protected:
    // The reset comes before page keeping is turned on, so the pages counted in a test are its own
    // and not those of an earlier one.
    void SetUp() override {
        TbxResetPrinting();
        TbxPrKeepPages(true);
        ASSERT_EQ(CreateOffscreenArea(&handle_), 0);
        area = AreaRecord(handle_);
        // A Pascal string: the length byte 5 and the five letters make up the 6 bytes copied,
        // without the literal's closing zero.
        std::memcpy(area->documentName, "\x05Sales", 6);
    }
    void TearDown() override {
        // The undo is discarded while the objects still exist. An empty list then replaces the
        // disposed one, so the area still has a list while the fixture's members are destroyed.
        DiscardChartUndo(area);
        DisposeObjectList(area, &area->objectList);
        NewObjectList(0, &area->objectList);
        TbxPrKeepPages(false);
        TbxResetPrinting();
    }
    // The page centred on the origin as the area keeps it.
    void SetPage(int32_t widthPoints, int32_t heightPoints) {
        const int32_t w = widthPoints * P, h = heightPoints * P;
        // The rectangle is stored as top, left, bottom, right with y growing upward: 200 by 100
        // points gives 51200, -102400, -51200, 102400. Bottom and right are worked out from the
        // opposite edge and the whole size, so the rectangle spans exactly h and w even where
        // halving rounds.
        area->Put<int32_t>(kSetPageWidth, w);
        area->Put<int32_t>(kSetPageHeight, h);
        area->Put<int32_t>(kSetPageRect, h >> 1);
        area->Put<int32_t>(kSetPageRect + 4, -(w >> 1));
        area->Put<int32_t>(kSetPageRect + 8, (h >> 1) - h);
        area->Put<int32_t>(kSetPageRect + 12, -(w >> 1) + w);
    }
    // A filled rectangle, in points from the page's top-left (y downward).
    Handle AddRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        const int32_t pageTop = area->Get<int32_t>(kSetPageRect), pageLeft = area->Get<int32_t>(kSetPageRect + 4);
        // Distances down the page are subtracted from its top because chart units grow upward. On
        // a page of 200 by 100 points the corner (10, 10) becomes top 51200 - 10240 = 40960 and
        // left -102400 + 10240 = -92160.
        const UnitsRect r{pageTop - top * P, pageLeft + left * P, pageTop - bottom * P, pageLeft + right * P};
        Handle shape = 0;
        EXPECT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
        ApplyCurrentAttributes(area, shape);
        // Set after the current attributes, so that they cannot replace the black fill the ink
        // checks look for.
        SetFillBlack(shape);
        // From here the shape goes when the list is disposed, so a test must not dispose the
        // returned handle itself.
        EXPECT_EQ(AppendObjectToList(shape, area->objectList), noErr);
        return shape;
    }
    static void SetFillBlack(Handle shape) {
        // The fill's fields follow the pen's in the style block, hence the step over kPenSpecSize.
        // The 16-bit value is copied as bytes, which asks nothing of the address's alignment.
        uint8_t* style = GetObjectStyleBlock(shape) + kPenSpecSize;
        style[kPaintMode] = 1;
        const int16_t black = 10000;
        std::memcpy(style + kPaintValue, &black, 2);
    }
    // Looked up in the area's settings at each call rather than kept, so a record replaced in the
    // meantime is not used stale.
    Handle Record() const { return Handle(area->Get<int32_t>(kSetPrintRecord)); }
    // first may be greater than last, which asks for the sheets in backward order.
    void SetRange(int16_t first, int16_t last) {
        TbxSetPrintRecordWord(Record(), kPrintRecordFirstPageOffset, first);
        TbxSetPrintRecordWord(Record(), kPrintRecordLastPageOffset, last);
    }
    // The ink's bounding box on a kept page's image (300 dots an inch).
    Rect InkOf(size_t page) {
        Surface image;
        EXPECT_TRUE(TbxPrPageImage(TbxPrKeptPages().at(page), Record(), image));
        // The box starts inside out, so the first inked pixel sets all four edges and a blank page
        // gives back {32767, 32767, -1, -1}. Bottom and right lie one past the ink: a single pixel
        // at x 40, y 7 gives top 7, left 40, bottom 8, right 41. The mask drops the top byte, so
        // only the colour decides what counts as white.
        Rect ink{32767, 32767, -1, -1};
        for (int32_t y = 0; y < image.height; y++)
            for (int32_t x = 0; x < image.width; x++)
                if ((image.At(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    ink.top = std::min<int16_t>(ink.top, int16_t(y));
                    ink.left = std::min<int16_t>(ink.left, int16_t(x));
                    ink.bottom = std::max<int16_t>(ink.bottom, int16_t(y + 1));
                    ink.right = std::max<int16_t>(ink.right, int16_t(x + 1));
                }
        return ink;
    }

    EngineResourceFile resources;
    StartedChart chart;
    // Of these selectors, the merge test supplies the answers to 6 and 51 and looks for 3 and 5
    // among the blocks sent.
    EngineRecorder engine{104, 105, 3, 5, 6, 8, 51};
    Handle handle_ = 0;
    ChartArea* area = nullptr;
};

// 18 points are a quarter of an inch at 72 to the inch. Taken off both sides of a US Letter sheet,
// 612 by 792 points, they leave 576 by 756. The page size is 16.16 fixed point, hence the shifts.
TEST_F(ChartPrintingTest, TheDefaultRecordKeepsAQuarterInchOnEverySide) {
    const Handle record = NewDefaultPrintRecord();
    ASSERT_NE(record, 0u);
    EXPECT_EQ(TbxGetHandleSize(record), kPrintRecordBytes);
    int16_t margins[4];
    ComputePageMargins(nullptr, &margins[0], &margins[1], &margins[2], &margins[3], record);
    for (int16_t m : margins) EXPECT_EQ(m, 18);
    Fixed w, h;
    GetPrintPageSize(&w, &h, record);
    EXPECT_EQ(w, 576 << 16);
    EXPECT_EQ(h, 756 << 16);
    TbxDisposeHandle(record);
}

TEST_F(ChartPrintingTest, SheetsAreTiledSkippedAndTakenInTheRangesOrder) {
    struct Case {
        std::string name;
        int32_t width, height;         // the page, points
        std::array<int32_t, 4> object; // left, top, right, bottom
        int16_t first, last;
        size_t sheets;
        int inkSheet; // the sheet the object lands on, -1 to skip the check
    } cases[] = {
        {"a small page is one sheet whatever the range", 200, 100, {10, 10, 190, 90}, 3, 5, 1, 0},
        {"two wide, backward: page 2 first", 1100, 700, {10, 10, 1090, 690}, 2, 1, 2, -1},
        {"a sheet without objects is left out", 1100, 700, {700, 10, 1000, 600}, 1, 2, 1, 0},
    };
    // One sheet takes 576 by 756 points. The 200 by 100 page fits on one and is printed although
    // the range 3 to 5 does not include it; 1100 by 700 needs two across and one down. In the last
    // case the object spans 700 to 1000, wholly past 576, so the first sheet is empty and only one
    // is kept.
    for (const Case& c : cases) {
        TbxResetPrinting();
        TbxPrKeepPages(true);
        SetPage(c.width, c.height);
        AddRectangle(c.object[0], c.object[1], c.object[2], c.object[3]);
        SetRange(c.first, c.last);
        EXPECT_EQ(PrintChartDocument(area, false, 0, area->objectList), 0) << c.name;
        ASSERT_EQ(TbxPrKeptPages().size(), c.sheets) << c.name;
        // Printing puts the range back to 1 to 9999, so a range chosen for one job does not limit
        // the next.
        EXPECT_EQ(TbxPrintRecordWord(Record(), kPrintRecordFirstPageOffset), 1) << c.name;
        EXPECT_EQ(TbxPrintRecordWord(Record(), kPrintRecordLastPageOffset), 9999) << c.name;
        EXPECT_EQ(area->kind, kAreaOffscreen) << "the area's kind back: " << c.name;
        if (c.name.rfind("a small", 0) == 0) {
            // Centred on the printable area: 576 x 756 points from a quarter
            // inch in, at 300 dots an inch.
            const Rect ink = InkOf(0);
            // The object is centred on its own page, so its ink should be centred on the sheet:
            // (18 + 288) * 300 / 72 = 1275 across and (18 + 378) * 300 / 72 = 1650 down. The 8
            // dots allowed are just under 2 points.
            const double centreX = (ink.left + ink.right) / 2.0, centreY = (ink.top + ink.bottom) / 2.0;
            EXPECT_NEAR(centreX, (18 + 576 / 2.0) * 300 / 72, 8) << c.name;
            EXPECT_NEAR(centreY, (18 + 756 / 2.0) * 300 / 72, 8) << c.name;
        }
        if (c.name.rfind("two wide", 0) == 0) {
            // Page 2 (the right half) went out first: its ink starts at the sheet's left.
            const Rect first = InkOf(0), second = InkOf(1);
            // The object ends at 1090, short of the second sheet's far edge at 1152, but runs
            // right across the cut at 576. The right half's ink therefore ends further left than
            // the left half's, which tells the two sheets apart.
            EXPECT_LT(first.right, second.right) << c.name;
        }
        // Each case needs a list of its own, or the rectangles of earlier cases would add ink and
        // sheets.
        DisposeObjectList(area, &area->objectList);
        NewObjectList(0, &area->objectList);
    }
}

void AnswerFiveRecords(EngineCallbackBlock* block) { block->long1.Set(5); }
void AnswerPosition(EngineCallbackBlock* block) { block->long1.Set(3); }

// The page fits on one sheet, so five records make five kept pages. The position answered, 3,
// differs from the count of 5, so the last check can tell a return to the current record from
// staying on the last one.
TEST_F(ChartPrintingTest, AMergePrintsOnceARecordAndGoesBackToTheCurrentOne) {
    engine.Answer(6, AnswerFiveRecords);
    engine.Answer(51, AnswerPosition);
    SetPage(200, 100);
    AddRectangle(10, 10, 50, 50);
    EXPECT_EQ(PrintChartDocument(area, true, 4, area->objectList), 0);
    EXPECT_EQ(TbxPrKeptPages().size(), 5u);
    int next = 0;
    for (const SentBlock& s : engine.sent) next += s.selector == 3;
    EXPECT_EQ(next, 5);
    const EngineCallbackBlock* back = engine.Last(5);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->recordArg, 3) << "the record that was current";
    EXPECT_EQ(back->tableNumber, 4);
}

// A global because the idle procedure takes no arguments. It lets the abort be raised once only,
// and must be cleared before each print that uses StopPrinting.
bool gStopped = false;
void StopPrinting() {
    if (!gStopped) TbxPrSetError(kPrintAbort);
    gStopped = true;
}

TEST_F(ChartPrintingTest, AStopByTheUserAnswersCancelled) {
    SetPage(1100, 700);
    AddRectangle(10, 10, 1090, 690);
    gStopped = false;
    TbxSetPrintRecordIdleProc(Record(), TbxPrRegisterIdleProc(StopPrinting));
    // The object covers both sheets of this page, so fewer than two kept pages shows that the job
    // ended early; 20 is the answer for a cancelled print.
    EXPECT_EQ(PrintChartDocument(area, false, 0, area->objectList), 20);
    EXPECT_LT(TbxPrKeptPages().size(), 2u);
    TbxSetPrintRecordIdleProc(Record(), 0);
}

TEST_F(ChartPrintingTest, ResizingThePageMovesTheObjectsWithItsCorner) {
    SetPage(200, 100);
    const Handle shape = AddRectangle(10, 10, 50, 50);
    const UnitsRect before = GetObjectRect(shape);
    ResizeAreaPage(area, 200 * P, 100 * P);
    EXPECT_EQ(GetObjectRect(shape).left, before.left) << "the same size moves nothing";
    // Growing from 200 by 100 to 400 by 300 points about the origin moves the left edge from -100
    // to -200 and the top from 50 to 150. The object moves by the same 100 left and 100 up, which
    // keeps its distance from the top-left corner.
    ResizeAreaPage(area, 400 * P, 300 * P);
    EXPECT_EQ(GetObjectRect(shape).left, before.left - 100 * P);
    EXPECT_EQ(GetObjectRect(shape).top, before.top + 100 * P);
    EXPECT_EQ(area->Get<int32_t>(kSetPageRect + 4), -200 * P);
    int32_t w, h;
    GetMaxPageSize(area, &w, &h);
    EXPECT_EQ(w, 3500 * P);
}

// The shell's own lookup answers 0 when the tool is found. The name goes into the command as it
// stands, so pass a bare program name.
bool Installed(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Collects standard output only, to its end. A command that cannot be started gives an empty
// string, and the exit status is not reported.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST_F(ChartPrintingTest, PopplerReadsATiledDocumentAndItsTexts) {
    if (!Installed("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed (scripts/setup.sh --readers installs it)";
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qz-chart-print";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    TbxPrSetOutputFolder(folder.string());
    SetPage(1100, 700);
    AddRectangle(10, 10, 300, 200);
    Handle text = TbxNewHandle(14);
    std::memcpy(TbxDeref(text), "Quarterly sums", 14);
    // The text lies 800 to 1000 points across, past the cut at 576, while the rectangle ends at
    // 300. Each of the two sheets thus holds an object and neither is left out, which the page
    // count of 2 relies on.
    const UnitsRect box{area->Get<int32_t>(kSetPageRect) - 300 * P, area->Get<int32_t>(kSetPageRect + 4) + 800 * P,
                        area->Get<int32_t>(kSetPageRect) - 500 * P, area->Get<int32_t>(kSetPageRect + 4) + 1000 * P};
    Handle words = 0;
    ASSERT_EQ(NewTextObjectFromText(area, text, 0, &words), noErr);
    SetTextObjectRect(area, &box, words);
    ASSERT_EQ(AppendObjectToList(words, area->objectList), noErr);
    ASSERT_EQ(PrintChartDocument(area, false, 0, area->objectList), 0);
    const std::string pdf = TbxPrLastDocumentPath();
    ASSERT_FALSE(pdf.empty());
    const std::string info = Output("pdfinfo '" + pdf + "'");
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    // The 6 steps over "Pages:", and atoi skips the blanks before the number.
    EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 2) << info;
    if (Installed("pdftotext")) {
        EXPECT_NE(Output("pdftotext '" + pdf + "' -").find("Quarterly sums"), std::string::npos);
    }
    // The first printed page for a reviewer.
    Surface image;
    ASSERT_TRUE(TbxPrPageImage(TbxPrKeptPages().at(0), Record(), image));
    EXPECT_TRUE(SaveSurfacePng(image, QZ_SCREENSHOT_DIR "/chart-printed-page.png"));
    TbxPrSetOutputFolder("");
    std::filesystem::remove_all(folder);
}

} // namespace
