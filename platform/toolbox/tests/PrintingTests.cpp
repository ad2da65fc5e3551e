// The print manager: the record it makes and checks, documents recorded
// page by page into numbered PDF files, its sticky error, the idle
// procedure, the dialogs through the responder, and the PDF pages as
// outside readers see them against our own page images.
#include "platform/toolbox/Printing.h"

#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/tests/PdfReaders.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Printing.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Exercises the print manager end to end: a print record goes in, pages are drawn through a
// document port, and numbered PDF files come out to be searched, rendered and compared. The
// fixture gives each test a fresh default record and output folder, then puts back the
// process-wide printing, environment and dialog state. Documents follow one nesting: open the
// manager, open a document, open and close pages, close the document, close the manager. The last
// test reads the PDF with outside tools and measures it against the page images made here.
class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        record = TbxNewHandleClear(kPrintRecordBytes);
        TbxPrintDefault(record);
        TbxPrSetOutputFolder(folder.path());
        TbxPrSetDocumentName("Orders");
    }
    // Printing is reset while the record is still a live handle. The responder has to be cleared
    // as well, because a test may set it to a local object that is gone once the test body
    // returns.
    void TearDown() override {
        TbxResetPrinting();
        TbxDisposeHandle(record);
        TbxResetEnvironment();
        win32::SetDialogResponder(nullptr);
        TbxSetPrintDialogHookInstaller(nullptr);
    }
    // One page of a text line and a rule on the document's port.
    static void DrawPage(GrafPtr port, const char* text) {
        // The drawing calls below name no port, so they work on the current one and belong between
        // the page's opening and closing.
        TbxPrOpenPage(port, nullptr);
        TbxTextFont(0);
        TbxTextSize(12);
        TbxMoveTo(72, 72);
        TbxDrawText(text, 0, int16_t(std::strlen(text)));
        TbxPenSize(1, 2);
        TbxMoveTo(72, 90);
        TbxLineTo(400, 90);
        // Rect order is top, left, bottom, right: the box starts 72 across and 120 down, and is
        // 228 wide and 80 high.
        Rect box{120, 72, 200, 300};
        TbxFrameRect(&box);
        TbxPrClosePage(port);
    }
    // A file that can't be opened reads as an empty string, so the searches for PDF text in it
    // fail instead of crashing.
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // As a member it exists before SetUp asks for its path and is destroyed after TearDown has
    // reset printing.
    TempFolder folder;
    Handle record = 0;
};

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// A global, since the plain function registered as the idle procedure has no other place to count;
// the test using it sets it to zero first.
int gIdleCalls = 0;
void CountIdle() { ++gIdleCalls; }

} // namespace

TEST_F(Printing, TheDefaultRecordDescribesALetterPageAt72UnitsAnInchAndLandscapeSwaps) {
    EXPECT_EQ(TbxPrintRecordWord(record, 4), 72);
    EXPECT_EQ(TbxPrintRecordWord(record, 6), 72);
    EXPECT_TRUE(SameRect(TbxPrintRecordPage(record), Rect{0, 0, 756, 576}));
    // The paper lies 18 units outside the page on each side: 594 + 18 = 612 wide and 774 + 18 =
    // 792 high, which at 72 an inch is 8.5 by 11 inches.
    EXPECT_TRUE(SameRect(TbxPrintRecordPaper(record), Rect{-18, -18, 774, 594}));
    EXPECT_EQ(TbxPrintRecordWord(record, kPrintRecordCopiesOffset), 1);
    // Validation returns true when it had to change the record, so false means that nothing needed
    // mending.
    EXPECT_FALSE(TbxPrValidate(record)) << "a default record is consistent";
    // A page rectangle wider than high, no orientation said: landscape.
    TbxDeref(record)[30] = 0;
    // Six bytes into the page rectangle is its right edge. At 900 against a bottom of 756 the page
    // is wider than high, and validation answers with the standard landscape page, not the 900.
    TbxSetPrintRecordWord(record, kPrintRecordPageOffset + 6, 900);
    EXPECT_TRUE(TbxPrValidate(record));
    EXPECT_TRUE(SameRect(TbxPrintRecordPage(record), Rect{0, 0, 576, 756}));
    EXPECT_TRUE(SameRect(TbxPrintRecordPaper(record), Rect{-18, -18, 594, 774}));
    EXPECT_FALSE(TbxPrValidate(record));
    // Option 61: the whole sheet.
    TbxSetOption(1, 61, 1);
    TbxPrintDefault(record);
    // The page now starts at the paper's corner and has its full 792 by 612 size, with no 18 unit
    // margin.
    EXPECT_TRUE(SameRect(TbxPrintRecordPage(record), Rect{0, 0, 792, 612}));
}

TEST_F(Printing, AnyBytesAreMadeConsistentAndOnlyRegisteredIdleProceduresStay) {
    uint32_t registered = TbxPrRegisterIdleProc(&CountIdle);
    ASSERT_GT(registered, 0u);
    EXPECT_EQ(TbxPrRegisterIdleProc(&CountIdle), registered) << "one number a procedure";
    // As signed 16-bit words these fills give 0, -1, 32639 and -32640, so counts and edges are
    // tried at zero, negative and very large.
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF), uint8_t(0x7F), uint8_t(0x80)}) {
        std::memset(TbxDeref(record), fill, kPrintRecordBytes);
        TbxPrValidate(record);
        // The second call must find nothing left to change: one validation has to settle a record
        // whatever it held.
        EXPECT_FALSE(TbxPrValidate(record)) << int(fill);
        EXPECT_EQ(TbxPrintRecordWord(record, 4), 72);
        EXPECT_GE(TbxPrintRecordWord(record, kPrintRecordCopiesOffset), 1);
        // The fills leave numbers that were never registered in this field, and validation turns
        // them into 0, which stands for no procedure.
        EXPECT_EQ(TbxPrintRecordIdleProc(record), 0u) << int(fill);
    }
    TbxSetPrintRecordIdleProc(record, registered);
    EXPECT_FALSE(TbxPrValidate(record));
    EXPECT_EQ(TbxPrintRecordIdleProc(record), registered);
    // A short handle grows to a whole record.
    Handle small = TbxNewHandleClear(10);
    EXPECT_TRUE(TbxPrValidate(small));
    EXPECT_EQ(TbxGetHandleSize(small), kPrintRecordBytes);
    TbxDisposeHandle(small);
}

TEST_F(Printing, DocumentsGoToNumberedPdfFilesAPageAtATimeAndTheIdleProcedureRuns) {
    gIdleCalls = 0;
    TbxSetPrintRecordIdleProc(record, TbxPrRegisterIdleProc(&CountIdle));
    TbxPrOpen();
    ASSERT_EQ(TbxPrError(), 0);
    uint8_t general[8] = {};
    general[0] = 7; // host order: opcode 7
    // The opcode is a 16-bit word, low byte first here. The result comes back in the word after
    // it, at byte 2.
    std::memcpy(general, "\x07\x00", 2);
    TbxPrGeneral(general);
    EXPECT_EQ(general[2], 0);
    general[0] = 4;
    TbxPrGeneral(general);
    EXPECT_EQ(general[2], 2) << "other opcodes are not done";
    GrafPtr before = nullptr;
    TbxGetPort(&before);
    GrafPtr port = TbxPrOpenDoc(record, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(SameRect(port->portRect, Rect{0, 0, 756, 576}));
    DrawPage(port, "First page");
    GrafPtr after = nullptr;
    TbxGetPort(&after);
    EXPECT_EQ(after, before) << "the port before comes back after each page";
    DrawPage(port, "Second page");
    EXPECT_EQ(TbxPrPagesEnded(), 2);
    // Two pages with two calls each make 4; the picture file call below adds one for each page,
    // giving 6.
    EXPECT_EQ(gIdleCalls, 4) << "at each page's start and end";
    TbxPrCloseDoc(port);
    TbxPrPicFile(record, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gIdleCalls, 6) << "and for each page of a spooled document";
    TbxPrClose();
    EXPECT_EQ(TbxPrError(), 0);
    std::string first = TbxPrLastDocumentPath();
    EXPECT_EQ(std::filesystem::path(first).filename(), "01-Orders.pdf");
    std::string bytes = Read(first);
    EXPECT_EQ(bytes.compare(0, 8, "%PDF-1.4"), 0);
    EXPECT_NE(bytes.find("/Count 2"), std::string::npos);
    EXPECT_NE(bytes.find("/FontFile2"), std::string::npos) << "the text's face is embedded";
    // The next document takes the next number; a name is made safe.
    TbxPrSetDocumentName("A/B: list?");
    TbxPrOpen();
    port = TbxPrOpenDoc(record, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    DrawPage(port, "Again");
    TbxPrCloseDoc(port);
    TbxPrClose();
    // The slash, the colon and the question mark each become an underscore, while the space is
    // kept.
    EXPECT_EQ(std::filesystem::path(TbxPrLastDocumentPath()).filename(), "02-A_B_ list_.pdf");
}

TEST_F(Printing, AnErrorStaysAndFailsTheDocumentsLaterPages) {
    TbxPrOpen();
    GrafPtr port = TbxPrOpenDoc(record, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    DrawPage(port, "Printed");
    TbxPrSetError(kPrintAbort);
    DrawPage(port, "Not printed");
    // The second page was opened, drawn and closed like the first, but with the error standing it
    // isn't counted.
    EXPECT_EQ(TbxPrPagesEnded(), 1);
    EXPECT_EQ(TbxPrError(), kPrintAbort);
    TbxPrCloseDoc(port);
    EXPECT_EQ(TbxPrError(), kPrintAbort) << "sticky";
    EXPECT_EQ(TbxPrOpenDoc(record, nullptr, nullptr), nullptr) << "no document while it stands";
    TbxPrClose();
    TbxPrOpen();
    EXPECT_EQ(TbxPrError(), 0) << "the outermost open starts over";
    // No page is open here, so closing one is itself the error, and it is recorded without needing
    // a port.
    TbxPrClosePage(nullptr);
    EXPECT_EQ(TbxPrError(), kPrintCallOutOfOrder);
    TbxPrClose();
    // Without TbxPrOpen there is no document.
    EXPECT_EQ(TbxPrOpenDoc(record, nullptr, nullptr), nullptr);
}

TEST_F(Printing, TheDialogsChangeTheRecordThroughTheResponder) {
    // Plays the user: page setup gets an orientation, the job dialog gets copies and a page range,
    // and the return value is the OK or Cancel button.
    struct User : win32::DialogResponder {
        bool AnswerPrintDialog(win32::PrintDialogChoices* c) override {
            if (c->pageSetup) {
                c->orientation = 2;
            } else {
                c->copies = 3;
                c->pageRange = true;
                c->fromPage = 2;
                c->toPage = 2;
            }
            return accept;
        }
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
        bool accept = true;
    } user;
    // Static so the lambda can reach it without a capture, and cleared because it would keep its
    // entries if the test ran again in the same process.
    static std::vector<int32_t> installs;
    installs.clear();
    TbxSetPrintDialogHookInstaller([](int32_t installing, intptr_t, intptr_t, void* r) {
        installs.push_back(installing);
        EXPECT_NE(r, nullptr);
    });
    EXPECT_FALSE(TbxPrStlDialog(record)) << "no responder: cancelled";
    win32::SetDialogResponder(&user);
    ASSERT_TRUE(TbxPrStlDialog(record));
    EXPECT_TRUE(SameRect(TbxPrintRecordPage(record), Rect{0, 0, 576, 756}));
    ASSERT_TRUE(TbxPrJobDialog(record));
    // One install and one removal across the three dialog calls so far, in that order.
    EXPECT_EQ(installs, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(TbxPrintRecordWord(record, kPrintRecordCopiesOffset), 3);
    EXPECT_EQ(TbxPrintRecordWord(record, kPrintRecordFirstPageOffset), 2);
    EXPECT_EQ(TbxPrintRecordWord(record, kPrintRecordLastPageOffset), 2);
    user.accept = false;
    EXPECT_FALSE(TbxPrJobDialog(record));
    EXPECT_EQ(TbxPrintRecordWord(record, kPrintRecordCopiesOffset), 3) << "a cancelled dialog changes nothing";
    // Only the chosen page is written.
    TbxPrOpen();
    GrafPtr port = TbxPrOpenDoc(record, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    for (const char* text : {"one", "two", "three"}) DrawPage(port, text);
    TbxPrCloseDoc(port);
    TbxPrClose();
    // Of three pages drawn, the range 2 to 2 leaves one. The 3 copies asked for don't multiply the
    // pages in the file.
    EXPECT_NE(Read(TbxPrLastDocumentPath()).find("/Count 1"), std::string::npos);
}

TEST_F(Printing, ThePdfPagesReadAsTheirPageImagesShowThem) {
    // Set before the document opens, so its pages are still there to be turned into images after
    // it closes.
    TbxPrKeepPages(true);
    TbxPrOpen();
    GrafPtr port = TbxPrOpenDoc(record, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    DrawPage(port, "Alpha Beta 1234");
    TbxPrOpenPage(port, nullptr);
    // 0xAA and 0x55 are alternating bits shifted by one, so the rows form a checkerboard with half
    // the pixels inked.
    Pattern gray{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    Rect box{100, 100, 300, 300};
    TbxFillRect(&box, &gray);
    TbxPenSize(3, 3);
    Rect oval{320, 100, 420, 400};
    TbxFrameOval(&oval);
    TbxTextFace(kBold | kUnderline);
    TbxMoveTo(100, 500);
    TbxDrawText("Bold and underlined", 0, 19);
    TbxPrClosePage(port);
    TbxPrCloseDoc(port);
    TbxPrClose();
    ASSERT_EQ(TbxPrKeptPages().size(), 2u);
    std::vector<Surface> images(2);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(TbxPrPageImage(TbxPrKeptPages()[i], record, images[i]));
        // Images cover the whole sheet at 300 dots an inch: 612 / 72 * 300 = 2550 across and 792 /
        // 72 * 300 = 3300 down.
        EXPECT_EQ(images[i].width, 2550);
        EXPECT_EQ(images[i].height, 3300);
    }
    // The text's first ink lies past the printable corner at (75, 75).
    bool inked = false;
    // The 18 unit margin is 18 * 300 / 72 = 75 pixels. The text's baseline at 72 falls on row 75 +
    // 300 = 375, so rows up to 399 take in the text line.
    for (int y = 75; y < 400 && !inked; ++y)
        for (int x = 0; x < 75; ++x) inked = inked || images[0].Row(y)[x] != 0xFFFFFF;
    EXPECT_FALSE(inked) << "nothing left of the printable area";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveSurfacePng(images[1], std::string(QZ_SCREENSHOT_DIR) + "/print_manager_page2.png");

    const std::string pdf = TbxPrLastDocumentPath();
    // Skipping returns from the test, so the checks above have already run and the page picture is
    // saved even where a reader is missing.
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
        if (!ReaderInstalled(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh --readers installs it)";
    std::string info = RunReader("pdfinfo " + ShellQuoted(pdf));
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    std::string text = RunReader("pdftotext -f 1 -l 1 " + ShellQuoted(pdf) + " -");
    EXPECT_NE(text.find("Alpha Beta 1234"), std::string::npos) << text;
    for (int page = 1; page <= 2; ++page) {
        Surface rendered;
        // Rendered at the same 300 dots an inch as the images, since the sizes must match before
        // the ink is compared. Reader pages count from 1, the images from 0.
        ASSERT_TRUE(RenderPdfPage(pdf, page, 300, rendered));
        EXPECT_EQ(rendered.width, images[size_t(page - 1)].width);
        EXPECT_EQ(rendered.height, images[size_t(page - 1)].height);
        double agreement = InkAgreement(rendered, images[size_t(page - 1)]);
        EXPECT_GE(agreement, 0.98) << page;
        // The page number is part of the key, because a repeated key would replace the first
        // page's value in the test report.
        RecordProperty("agreement" + std::to_string(page), std::to_string(agreement));
    }
}
