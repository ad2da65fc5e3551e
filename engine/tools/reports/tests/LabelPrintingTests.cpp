// Printing labels through method text: where each record's label lands on
// the sheet (fill orders, the first label, sheets that fill exactly),
// labels per record with the document's method, the text of field lists,
// the command's ways (a missing document retried with ".QLB", a table
// without an output form, form labels row by row), and the PDF that an
// outside reader reads back.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/services/Printing.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/tests/PdfReaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Header 0..20, detail 20..40, footer 40..60.
const char* kLabelForm = R"(
        text 2 10 18 300 text="HEAD" size=10
        field 22 10 38 100 field=2 size=10
        text 42 10 58 300 text="FOOT" size=10)";

constexpr int16_t kWidth = 288, kHeight = 108;

class LabelPrinting : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        MakeOutputForm(kLabelForm, Areas{{20, 40}, 0, {}, 60});
    }
    // A document of 2 x 7 labels of 288 x 108 points (the whole US Letter
    // page) whose one element is a field list of the given fields at
    // (10, 10), saved as folder/NAME.QLB.
    void SaveSheet(const std::string& name, const std::vector<std::pair<int16_t, int16_t>>& fields,
                   const std::function<void(LabelDocument*)>& adjust = nullptr) {
        InProcess([&] {
            ResetLabelsForTests();
            ASSERT_TRUE(NewLabelDocument(true));
            LabelDocument* d = LabelDocumentPtr();
            d->labelsAcross = 2;
            d->labelsDown = 7;
            d->labelWidth = kWidth;
            d->labelHeight = kHeight;
            const Point at{10, 10};
            int16_t element = 0;
            for (const auto& [table, field] : fields) {
                if (element == 0) element = AddFieldToElement(0, &at, table, field, 0, true);
                else AddFieldToElement(element, nullptr, table, int16_t(std::abs(field)), 0, true, field < 0);
            }
            if (element) {
                LabelElement& e = LabelElementsPtr()[element];
                e.rect = Rect{10, 10, 90, 270};
            }
            if (adjust) adjust(LabelDocumentPtr());
            Handle h = 0;
            SaveLabelDocumentToHandle(&h);
            std::ofstream(folder + "/" + name + ".QLB", std::ios::binary)
                .write(reinterpret_cast<const char*>(TbxDeref(h)), TbxGetHandleSize(h));
            TbxDisposeHandle(h);
            ResetLabelsForTests();
        });
    }
    void Orders(int count) {
        for (int i = 1; i <= count; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "N%02d", i);
            Order(i, name);
        }
        InProcess([] { SelectAllRecords(1); });
    }
    // Each name printed, with its page and its label's column and row.
    struct Place {
        size_t page;
        int column, row;
    };
    std::map<std::string, Place> Places() {
        std::map<std::string, Place> places;
        for (size_t p = 0; p < Pages().size(); ++p)
            for (const PageText& t : PageTexts(Pages()[p]))
                if (t.text.size() == 3 && t.text[0] == 'N') places[t.text] = {p + 1, t.h / kWidth + 1, t.v / kHeight + 1};
        return places;
    }
    std::string Command(const std::string& name, const char* option = ";*") {
        return "PrintRecordsWithForm([Orders];\"" + folder + "/" + name + "\"" + option + ")";
    }
};

} // namespace

TEST_F(LabelPrinting, LabelsFillTheSheetFromTheFirstLabelInEitherOrder) {
    SaveSheet("Across", {{1, 2}}, [](LabelDocument* d) { d->firstLabel = 4; });
    SaveSheet("Down", {{1, 2}}, [](LabelDocument* d) {
        d->firstLabel = 4;
        d->fillOrder = 1;
    });
    Orders(20);
    RunText(Command("Across"));
    EXPECT_EQ(Ok(), 1);
    std::map<std::string, Place> places = Places();
    ASSERT_EQ(places.size(), 20u);
    EXPECT_EQ(places["N01"].column, 2);
    EXPECT_EQ(places["N01"].row, 2);
    EXPECT_EQ(places["N02"].column, 1);
    EXPECT_EQ(places["N02"].row, 3);
    // Labels 4 to 14 take eleven records; the twelfth starts sheet 2.
    EXPECT_EQ(places["N11"].page, 1u);
    EXPECT_EQ(places["N12"].page, 2u);
    EXPECT_EQ(places["N12"].column, 1);
    EXPECT_EQ(places["N12"].row, 1);
    EXPECT_EQ(Pages().size(), 2u);

    const size_t before = Pages().size();
    RunText(Command("Down"));
    places.clear();
    for (size_t p = before; p < Pages().size(); ++p)
        for (const PageText& t : PageTexts(Pages()[p]))
            if (t.text == "N01") places[t.text] = {p + 1, t.h / kWidth + 1, t.v / kHeight + 1};
    EXPECT_EQ(places["N01"].column, 1);
    EXPECT_EQ(places["N01"].row, 4);
}

TEST_F(LabelPrinting, AnExactFillPrintsNoEmptySheet) {
    SaveSheet("Exact", {{1, 2}});
    Orders(14);
    RunText(Command("Exact"));
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Pages().size(), 1u);
    EXPECT_EQ(Places().size(), 14u);
}

TEST_F(LabelPrinting, EachRecordGetsItsLabelsPerRecordAndAMissingMethodIsSkipped) {
    SaveSheet("Copies", {{1, 2}}, [](LabelDocument* d) {
        d->labelsPerRecord = 3;
        d->methodTiming = 1;
        std::memcpy(d->methodName, "\7Missing", 8);
    });
    Orders(2);
    RunText(Command("Copies"));
    EXPECT_EQ(Ok(), 1);
    std::vector<std::string> names;
    for (const PageText& t : PageTexts(Pages()[0]))
        if (t.text.size() == 3 && t.text[0] == 'N') names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"N01", "N01", "N01", "N02", "N02", "N02"}));
}

TEST_F(LabelPrinting, TheDocumentsMethodRunsForEachLabelOrOnceForEachRecord) {
    SetProjectMethod("Stamp", {"vRuns:=vRuns+1"});
    Orders(2);
    const struct {
        const char* name;
        uint8_t timing;
        double runs;
    } cases[] = {{"PerRecord", 0, 2}, {"PerLabel", 1, 6}};
    for (const auto& c : cases) {
        SaveSheet(c.name, {{1, 2}}, [&](LabelDocument* d) {
            d->labelsPerRecord = 3;
            d->methodTiming = c.timing;
            std::memcpy(d->methodName, "\5Stamp", 6);
        });
        RunText("vRuns:=0");
        RunText(Command(c.name));
        EXPECT_EQ(Ok(), 1) << c.name;
        EXPECT_EQ(Number("vRuns"), c.runs) << c.name << ": two records of three labels";
    }
}

// While the labels print the process's window is titled "Printing: " and
// the table's name; afterwards it has its own title again: nothing is left
// saying that it prints (a window so titled looked like a progress window
// that never closed, and was saved as a picture at quit).
TEST_F(LabelPrinting, TheWindowHasItsOwnTitleBackWhenTheLabelsArePrinted) {
    SaveSheet("Titled", {{1, 2}});
    Orders(2);
    WindowPtr window = nullptr;
    InProcess([&] {
        Rect bounds{40, 40, 240, 440};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\12Order list"), true, 0,
                              InFrontOfAll(), false, 0);
        CurrentProcessRecord()->currentLanguageWindow = window;
    });
    ASSERT_NE(window, nullptr);
    RunText(Command("Titled"));
    EXPECT_EQ(Ok(), 1);
    uint8_t title[256] = {0};
    TbxGetWTitle(window, title);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "Order list") << "its own title back";
    InProcess([&] {
        CurrentProcessRecord()->currentLanguageWindow = nullptr;
        TbxDisposeWindow(window);
    });
}

TEST_F(LabelPrinting, AnEmptyFieldOnItsOwnLineLeavesNoEmptyLine) {
    // The name; the notes (empty) on a new line; the id on the notes' line.
    SaveSheet("Lines", {{1, 2}, {1, -4}, {1, 1}});
    Order(7, "Ann");
    InProcess([] { SelectAllRecords(1); });
    RunText(Command("Lines"));
    ASSERT_EQ(Pages().size(), 1u);
    EXPECT_EQ(PageLines(Pages()[0]), (std::vector<std::string>{"Ann", "7"}));
}

TEST_F(LabelPrinting, AMissingNameIsTriedWithTheLabelExtensionAndNoDocumentPrintsNothing) {
    SaveSheet("Named", {{1, 2}});
    Orders(2);
    // "Named.txt" does not exist: "Named.QLB" does.
    RunText(Command("Named.txt"));
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Places().size(), 2u);
    // Neither exists: the editor is asked for, and without it nothing prints.
    const size_t pages = Pages().size();
    RunText(Command("Nowhere"));
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Pages().size(), pages);
}

TEST_F(LabelPrinting, AnUnreadableDocumentShowsTextSeventyOne) {
    std::ofstream(folder + "/Empty.QLB", std::ios::binary).flush();
    Orders(1);
    const int beeps = TbxSysBeepCount();
    RunText(Command("Empty"));
    EXPECT_EQ(Ok(), 0);
    EXPECT_TRUE(Pages().empty());
    EXPECT_EQ(TbxSysBeepCount(), beeps);
}

TEST_F(LabelPrinting, WithoutAnOutputFormNothingPrints) {
    SaveSheet("Any", {{1, 2}});
    Orders(1);
    InProcess([] { std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4); });
    RunText(Command("Any"));
    EXPECT_EQ(Ok(), 0);
    EXPECT_TRUE(Pages().empty());
}

TEST_F(LabelPrinting, FormLabelsOfNoWidthPrintOnePerRowBelowTheHeader) {
    Orders(3);
    // The label width of the form's entry (its word at 54) is 0.
    std::memset(TbxDeref(formList) + kFormListHeaderSize + 54, 0, 2);
    RunText("PrintRecordsWithForm([Orders];*)");
    EXPECT_EQ(Ok(), 1);
    ASSERT_EQ(Pages().size(), 1u);
    std::vector<PageText> texts = PageTexts(Pages()[0]);
    std::vector<int16_t> rows;
    for (const PageText& t : texts)
        if (t.text.size() == 3 && t.text[0] == 'N') rows.push_back(t.v);
    ASSERT_EQ(rows.size(), 3u);
    // The header's 20 points are left free; each label is 20 high.
    EXPECT_GE(rows[0], 20);
    EXPECT_LT(rows[0], 40);
    EXPECT_EQ(rows[1] - rows[0], 20);
    EXPECT_EQ(rows[2] - rows[1], 20);
    for (const PageText& t : texts) EXPECT_NE(t.text, "HEAD") << "the header is not printed";
}

TEST_F(LabelPrinting, ThePdfHasTheSheetsAndEachNameInsideItsLabel) {
    SaveSheet("Reader", {{1, 2}}, [](LabelDocument* d) { d->firstLabel = 4; });
    Orders(20);
    RunText(Command("Reader"));
    const std::string pdf = TbxPrLastDocumentPath();
    ASSERT_FALSE(pdf.empty());
    for (const char* tool : {"pdfinfo", "pdftotext"})
        if (!ReaderInstalled(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh --readers installs it)";
    const std::string info = RunReader("pdfinfo " + ShellQuoted(pdf));
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    // Each record's name lies inside the label it was given (points from the
    // paper's corner: the page starts 18 points in).
    const std::string boxes = RunReader("pdftotext -bbox " + ShellQuoted(pdf) + " -");
    int page = 0, found = 0;
    std::istringstream lines(boxes);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        const size_t open = line.find("<word ");
        if (open == std::string::npos) continue;
        auto number = [&line](const char* key) {
            const size_t at = line.find(std::string(key) + "=\"");
            return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + std::strlen(key) + 2);
        };
        const size_t close = line.find('>', open), end = line.find("</word>");
        if (close == std::string::npos || end == std::string::npos) continue;
        const std::string word = line.substr(close + 1, end - close - 1);
        if (word.size() != 3 || word[0] != 'N') continue;
        const int i = std::atoi(word.c_str() + 1);
        const int label = (i <= 11 ? i + 3 : i - 11) - 1;
        EXPECT_EQ(page, i <= 11 ? 1 : 2) << word;
        const double left = 18 + (label % 2) * kWidth, top = 18 + (label / 2) * kHeight;
        EXPECT_GE(number("xMin"), left) << word;
        EXPECT_LE(number("xMax"), left + kWidth) << word;
        EXPECT_GE(number("yMin"), top) << word;
        EXPECT_LE(number("yMax"), top + kHeight) << word;
        ++found;
    }
    EXPECT_EQ(found, 20);
    // The first sheet's page image, for a reviewer.
    ASSERT_FALSE(Pages().empty());
    Surface image;
    ASSERT_TRUE(TbxPrPageImage(Pages()[0], GlobalPrintRecord(), image));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveSurfacePng(image, std::string(QZ_SCREENSHOT_DIR) + "/label_sheet_page1.png");
}

TEST_F(LabelPrinting, CancellingAPrintDialogPrintsNothing) {
    SaveSheet("Asked", {{1, 2}});
    Orders(2);
    for (bool pageSetup : {true, false}) {
        user.acceptPageSetup = !pageSetup;
        user.acceptJob = pageSetup;
        RunText(Command("Asked", ""));
        EXPECT_EQ(Ok(), 0) << pageSetup;
        EXPECT_TRUE(Pages().empty()) << pageSetup;
    }
    user.acceptPageSetup = user.acceptJob = true;
    RunText(Command("Asked", ""));
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Places().size(), 2u);
}

TEST_F(LabelPrinting, APrintErrorShowsItsTextOnceAndCancels) {
    SaveSheet("Failing", {{1, 2}});
    Orders(30);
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
    RunText(Command("Failing"));
    EXPECT_EQ(Ok(), 0);
    int shown = 0;
    for (const std::string& name : user.seen) shown += name.find("rror") != std::string::npos || name == "attention";
    EXPECT_EQ(shown, 1) << "error text 45, once";
    EXPECT_EQ(PrintJobOwner, 0);
    InProcess([] { InstallPrintHook(nullptr, 0); });
}

TEST_F(LabelPrinting, APictureFieldIsDrawnAtItsOwnSizeAndCutAtTheElement) {
    Order(1, "P");
    Surface image;
    InProcess([&] {
        // The element is 50 wide and 200 high at (10, 10); the picture
        // 100 x 100, in the current record.
        ResetLabelsForTests();
        ASSERT_TRUE(NewLabelDocument(true));
        const Point at{10, 10};
        const int16_t element = AddFieldToElement(0, &at, 1, 5, 3, true);
        ASSERT_EQ(element, 1);
        LabelElementsPtr()[1].rect = Rect{10, 10, 210, 60};
        GrafPort port{};
        TbxOpenCPort(&port);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(&port);
        const Rect frame{0, 0, 100, 100};
        Handle picture = TbxOpenPicture(&frame);
        TbxPaintRect(&frame);
        TbxClosePicture();
        SelectAllRecords(1);
        LoadCurrentRecord(GetSelectedRecordNumber(0, 1), 1, 1, 0);
        TypedValue value{};
        value.type = 3; // a picture field's value: its handle after two bytes
        std::memcpy(value.payload + 2, &picture, 4);
        SetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 5, &value);
        // The label drawn on a page of its own, as the sheet loop draws it.
        const Rect page = TbxPrintRecordPage(GlobalPrintRecord());
        Handle sheet = TbxOpenPicture(&page);
        DrawLabelElement(1, 0, 0, true);
        TbxClosePicture();
        TbxSetPort(saved);
        TbxCloseCPort(&port);
        TbxPrPageImage(sheet, GlobalPrintRecord(), image);
        TbxDisposeHandle(sheet);
        UnloadCurrentRecord(1);
        ResetLabelsForTests();
    });
    ASSERT_GT(image.width, 0);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveSurfacePng(image, std::string(QZ_SCREENSHOT_DIR) + "/label_picture_field.png");
    // The page image covers the paper, whose corner lies 18 points before
    // the page's; ink is what is not white.
    auto ink = [&image](int h, int v) {
        const uint32_t p = image.pixels[size_t((v + 18) * 300 / 72) * size_t(image.width) + size_t((h + 18) * 300 / 72)];
        return (p & 0xFFFFFF) != 0xFFFFFF;
    };
    EXPECT_TRUE(ink(12, 12));
    EXPECT_TRUE(ink(58, 100));
    EXPECT_FALSE(ink(30, 150)) << "at its own size, not stretched to the element";
    EXPECT_FALSE(ink(70, 30)) << "cut at the element's right";
    EXPECT_FALSE(ink(5, 5));
}

// A text below 6 points is drawn at 6: its ink is as tall as the same text
// at 6, and shorter than at 12.
TEST_F(LabelPrinting, TextsBelowSixPointsAreDrawnAtSix) {
    auto inkRows = [&](int16_t size) {
        Surface image;
        InProcess([&] {
            ResetLabelsForTests();
            ASSERT_TRUE(NewLabelDocument(true));
            const Point at{10, 10};
            const int16_t element = AddTextElement(reinterpret_cast<const uint8_t*>("HHHH"), 4, &at);
            ASSERT_EQ(element, 1);
            LabelElement& e = LabelElementsPtr()[1];
            e.fontSize = size;
            e.rect = Rect{10, 10, 60, 200};
            // Only the text inks: no fill, no outline.
            e.fillBackColor = -256;
            std::memset(e.fillPattern, 0, 8);
            e.thickness = 0;
            GrafPort port{};
            TbxOpenCPort(&port);
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            TbxSetPort(&port);
            const Rect page = TbxPrintRecordPage(GlobalPrintRecord());
            Handle sheet = TbxOpenPicture(&page);
            DrawLabelElement(1, 0, 0, true);
            TbxClosePicture();
            TbxSetPort(saved);
            TbxCloseCPort(&port);
            TbxPrPageImage(sheet, GlobalPrintRecord(), image);
            TbxDisposeHandle(sheet);
            ResetLabelsForTests();
        });
        int rows = 0;
        for (int v = 0; v < image.height; ++v)
            for (int h = 0; h < image.width; ++h)
                if ((image.pixels[size_t(v) * size_t(image.width) + size_t(h)] & 0xFFFFFF) != 0xFFFFFF) {
                    ++rows;
                    break;
                }
        return rows;
    };
    const int six = inkRows(6);
    ASSERT_GT(six, 0);
    for (int16_t size : {2, 4, 5}) EXPECT_EQ(inkRows(size), six) << size << " points";
    EXPECT_GT(inkRows(12), six);
}
