// The printer: the default printer's device mode and the page it gives, a
// stored device mode of another printer merged field by field, the 'XPRI'
// stream with its device mode (version 1 lengths included), the measuring
// context, and a two-page document printed to page images whose origin is
// the paper's corner (saved under screenshots/).
#include "../../../foundation/tests/EngineDouble.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/printing/Printer.h"
#include "framework/views/printing/tests/PrintSettingsFuzz.h"
#include "platform/screen/Png.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Printing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace win32;

namespace {

// Builds a print settings stream by hand, one field at a time. Each method appends and returns the
// object itself, so calls can be chained in the order the fields must lie in the stream.
struct Bytes {
    std::vector<uint8_t> data;
    // Writes the most significant byte first, to match the kMsbFirst order that Read passes on:
    // 156 becomes 00 00 00 9C.
    Bytes& Long(uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (24 - 8 * i)));
        return *this;
    }
    Bytes& Short(uint16_t v) {
        data.push_back(uint8_t(v >> 8));
        data.push_back(uint8_t(v));
        return *this;
    }
    // Appends the structure exactly as it lies in memory. Unlike Long and Short it swaps nothing,
    // so the numbers inside the mode keep the host's byte order while the fields around them are
    // big-endian.
    Bytes& Mode(const DEVMODEA& mode) {
        const auto* p = reinterpret_cast<const uint8_t*>(&mode);
        data.insert(data.end(), p, p + sizeof mode);
        return *this;
    }
};

// Chunk tags held as numbers. Since Long writes the high byte first, their letters come out in
// reading order.
constexpr uint32_t kXPRI = 0x58505249, kUPRI = 0x55505249, kWPRI = 0x57505249, kCPRI = 0x43505249;

// 'UPRI' of a Letter page with 10 mm margins.
Bytes& Page(Bytes& b, int16_t landscape) {
    // Sizes are in hundredths of a millimetre, and width and height trade places for landscape:
    // 21590 by 27940 upright, 27940 by 21590 on its side.
    b.Long(kUPRI).Short(1).Short(uint16_t(landscape)).Long(landscape ? 27940 : 21590).Long(landscape ? 21590 : 27940);
    // The record after its tag takes 2 + 2 bytes of shorts, 8 of sizes, 16 of margins and 6 of
    // closing shorts. That is the 34 counted in the stream size test below.
    return b.Long(1000).Long(1000).Long(1000).Long(1000).Short(100).Short(300).Short(300);
}

// Reads big-endian bytes into the printer and hands back the reader's result code, which the tests
// compare with 0, 200 or kPrintChangedByPrinter.
int32_t Read(Printer* printer, const std::vector<uint8_t>& bytes) {
    return ReadPrintSettingsBytes(printer, bytes.data(), bytes.size(), kMsbFirst);
}

} // namespace

// Gives each test scripted engine answers for the printer calls and a printing layer that keeps
// its finished pages. Printers must be created inside the test body, after SetUp has installed the
// handlers.
class PrinterTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // The handlers answer through long1: a fixed process number here, and 0 for both ways of
        // obtaining a printer.
        engine.On(kSelCurrentProcess, [](EngineCallbackBlock& b) { b.long1.Set(4); });
        engine.On(kSelAcquirePrinter, [](EngineCallbackBlock& b) { b.long1.Set(0); });
        engine.On(kSelTakeFreePrinter, [](EngineCallbackBlock& b) { b.long1.Set(0); });
        engine.On(kSelReleasePrinter, [](EngineCallbackBlock&) {});
        // Without this the pages would not be held for GetPrintedPages, which the document tests
        // count and inspect.
        KeepPrintedPages(true);
    }
    void TearDown() override {
        // Printing state outlives a single Printer object, so it is reset here to keep kept pages
        // and settings from reaching the next test. It runs before the base teardown, the reverse
        // of SetUp.
        ResetPrinting();
        BridgeTest::TearDown();
    }
};

TEST_F(PrinterTest, TheDefaultPrinterGivesALetterPageWithItsUnprintableEdges) {
    Printer printer;
    // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(printer.GetDeviceMode(), nullptr);
    EXPECT_EQ(printer.GetDeviceMode()->dmSize, 156);
    EXPECT_TRUE(printer.IsValidated());
    EXPECT_EQ(printer.GetPaperCode(), 1);
    int32_t w, h, l, t, r, b;
    printer.GetPaperSize(&w, &h);
    EXPECT_EQ(w, 21590);
    EXPECT_EQ(h, 27940);
    printer.GetMinimumMargins(&l, &t, &r, &b);
    EXPECT_EQ(l, 635) << "a quarter inch";
    EXPECT_EQ(r, 635);
    // The printable height is 3150 dots at 300 per inch, or 26670 hundredths of a millimetre. What
    // remains under it is 27940 - 635 - 26670 = 635, the same quarter inch as at the sides.
    EXPECT_EQ(b, 27940 - 635 - 3150 * 2540 / 300);
    printer.GetMargins(&l, &t, &r, &b);
    // Default margins are rounded up in steps of 500 from the minimum: 635 lies past 500, so the
    // margin becomes 1000.
    EXPECT_EQ(l, 1000) << "the next whole 5 mm past the minimum";
    int16_t x, y;
    printer.GetResolution(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(printer.GetUseCount(), 0) << "nothing kept the print job";
}

TEST_F(PrinterTest, AStoredLandscapeModeOfAnotherPrinterChangesOnlyTheFieldsBothList) {
    DEVMODEA foreign{};
    std::strcpy(reinterpret_cast<char*>(foreign.dmDeviceName), "Laser 9000");
    foreign.dmSize = 156;
    // A field is merged only when both modes list it in dmFields. Orientation is taken over;
    // duplex is listed here but still ends as 0 in the printer's mode; copies has a value here but
    // no flag, so the printer keeps its 1.
    foreign.dmFields = DM_ORIENTATION | DM_DUPLEX | DM_COLOR;
    foreign.dmOrientation = DMORIENT_LANDSCAPE;
    foreign.dmDuplex = 2;
    foreign.dmColor = 2;
    foreign.dmCopies = 9; // not listed
    Bytes b;
    b.Long(kXPRI).Long(2);
    // This is the version 2 layout, in which the mode's length follows the 'WPRI' tag directly.
    // The page record is landscape too, so it agrees with the stored mode and the read returns 0.
    Page(b, 1).Long(kWPRI).Long(156).Mode(foreign);
    Printer printer;
    EXPECT_EQ(Read(&printer, b.data), 0);
    const DEVMODEA* mode = printer.GetDeviceMode();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(mode->dmCopies, 1);
    EXPECT_EQ(mode->dmDuplex, 0);
    // The merge must not carry over the name: the result still describes the default printer and
    // not the one that stored the mode.
    EXPECT_STREQ(reinterpret_cast<const char*>(mode->dmDeviceName), kDefaultPrinterName);
    EXPECT_TRUE(printer.IsLandscape());
    int32_t w, h;
    printer.GetPaperSize(&w, &h);
    EXPECT_EQ(w, 27940);
    EXPECT_EQ(h, 21590);
    EXPECT_EQ(printer.GetUseCount(), 0);
}

TEST_F(PrinterTest, TheStreamKeepsTheDeviceModeAndReadsVersionOneLengths) {
    Printer first;
    PageRecord record;
    first.GetPageRecord(&record);
    std::vector<uint8_t> written = PrintSettingsBytes(&first, kMsbFirst);
    // Tag and version take 8 bytes, the 'UPRI' tag 4, its record 34, the 'WPRI' tag and length 8,
    // and the mode 156, which makes 210 in all.
    ASSERT_EQ(written.size(), 8u + 4 + 34 + 8 + 156);
    Printer second;
    EXPECT_EQ(Read(&second, written), 0);
    // Writing what was just read must give the same bytes, so neither reading nor writing may lose
    // or adjust a field.
    EXPECT_EQ(PrintSettingsBytes(&second, kMsbFirst), written);

    // A copy of the default printer's own mode with only the orientation turned. Any difference
    // after reading therefore comes from the length handling or from this one field.
    DEVMODEA stored = *first.GetDeviceMode();
    stored.dmOrientation = DMORIENT_LANDSCAPE;
    struct Case {
        const char* what;
        uint32_t length, trailing;
        bool landscape;
        int32_t result;
    } cases[] = {
        {"a length in its order", 156, 4, true, kPrintChangedByPrinter},
        {"a reversed length", 0x9C000000, 0x04000000, true, kPrintChangedByPrinter},
        {"a short mode resets to the defaults", 100, 4, false, 0},
        {"a length past the data", 0x7FFFFFFF, 4, false, 200},
    };
    // Each case builds a version 1 stream whose page record is portrait while the stored mode is
    // landscape. When the mode is accepted its orientation wins and the result reports the change.
    // When it is not, the page stays portrait.
    for (const Case& c : cases) {
        Bytes b;
        b.Long(kXPRI).Long(1);
        Page(b, 0).Long(kCPRI).Long(2).Short(0).Long(0);
        // Version 1 puts an extra long between the 'WPRI' tag and the length, which version 2 does
        // not have. The length may be in either byte order: 156 is 0x9C, so its reversed form is
        // 0x9C000000.
        b.Long(kWPRI).Long(0).Long(c.length);
        // The short case must supply exactly the 100 bytes it announces, or the reader would take
        // the fields behind it as part of the mode. The oversized case still writes a full mode,
        // so only its length is wrong.
        if (c.length == 100) b.data.insert(b.data.end(), 100, 0);
        else b.Mode(stored);
        b.Long(c.trailing).Long(0);
        Printer printer;
        EXPECT_EQ(Read(&printer, b.data), c.result) << c.what;
        EXPECT_EQ(printer.IsLandscape(), c.landscape) << c.what;
        // The print job has to be given back on the failing path as well, which the case with
        // result 200 checks.
        EXPECT_EQ(printer.GetUseCount(), 0) << c.what;
    }
}

TEST_F(PrinterTest, PortsMeasureOnThePrintersContext) {
    Printer printer;
    HDC dc = printer.GetDC();
    ASSERT_NE(dc, nullptr);
    // The same handle must come back on a second call, since ports compare and keep it as their
    // reference context.
    EXPECT_EQ(printer.GetDC(), dc) << "made once";
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
    HDC screen = CreateCompatibleDC(nullptr);
    {
        // The inner block destroys both ports before the screen context they were built on is
        // deleted. The printer is declared outside it and so outlives them.
        BasicPort a(screen), b(screen);
        EXPECT_TRUE(printer.SetMeasuringPort(&a));
        // The return value tells whether the measuring port changed: setting the same port again
        // gives false, switching to another gives true.
        EXPECT_FALSE(printer.SetMeasuringPort(&a));
        EXPECT_TRUE(printer.SetMeasuringPort(&b));
        a.SetReferencePrinter(&printer);
        UnicodeString255 face("Arial");
        a.SetFontName(&face);
        a.SetTextSize(12);
        // Selecting the font is the step after which the port must hold the printer's context, so
        // that text is measured at 300 dots per inch and not at the screen's resolution.
        a.SelectFont(1);
        EXPECT_EQ(a.referenceDc, dc);
        a.ReleaseReferencePrinter();
    }
    DeleteDC(screen);
}

TEST_F(PrinterTest, ATwoPageDocumentPrintsTwoPageImagesWithTheOriginAtThePapersCorner) {
    Printer printer;
    // Limits the job to pages 1 and 2. The loop below calls NextPage once for each, and the second
    // call is the one that runs past the range.
    printer.SetLastPage(2);
    UnicodeString255 name("Two pages");
    BasicPort* port = printer.BeginDocument(&name);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(printer.BeginDocument(&name), nullptr) << "one document at a time";
    EXPECT_EQ(printer.GetUseCount(), 1);
    UnicodeString255 text("Page"), face("Arial");
    for (int page = 1; page <= 2; ++page) {
        port->SetFontName(&face);
        port->SetTextSize(24);
        port->SetTextColorRGB(0, 0, 0);
        port->SetFillColorRGB(0, 0, 0);
        port->PaintRect(0, 0, 8, 8);           // at the paper's corner
        // The mark starts at x = 100 on page 1 and x = 200 on page 2, so a page that was repeated
        // or saved in the wrong order fails the checks at the end.
        port->PaintRect(100 * page, 200, 20, 20); // a mark telling the pages apart
        // 96 screen pixels are 300 printer pixels, so the pen stands at (300, 300) on the sheet.
        port->MoveTo(96, 96, true);
        text.SetFromMacText(page == 1 ? "First page" : "Second page");
        port->DrawString(&text);
        // The text lies right of and below its pen, inside the printable area.
        const Surface& sheet = *GetDCSurface(port->GetDC());
        // Looks for one black pixel in x 300 to 999, y 250 to 399. The box leaves out the corner
        // square, which ends at 25, and the mark, which starts at y = 625, so only the text can
        // satisfy it.
        bool inked = false;
        for (int y = 250; y < 400 && !inked; ++y)
            for (int x = 300; x < 1000 && !inked; ++x) inked = sheet.At(x, y) == 0;
        EXPECT_TRUE(inked) << page;
        // NextPage reports success even after the last page. The page counter, checked after the
        // loop, is what shows that the range is over.
        EXPECT_TRUE(printer.NextPage()) << page;
    }
    EXPECT_EQ(printer.GetCurrentPage(), 3) << "past the last page, no page was started";
    printer.EndDocument();
    EXPECT_FALSE(printer.IsPrinting());
    EXPECT_EQ(printer.GetUseCount(), 0);
    const std::vector<Surface>& pages = GetPrintedPages();
    // NextPage has already finished page 2, so EndDocument must not add another. The ASSERT also
    // protects the expectations in the loop, which are written for two pages.
    ASSERT_EQ(pages.size(), 2u) << "the last page is not ended twice";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    for (size_t i = 0; i < pages.size(); ++i) {
        const Surface& page = pages[i];
        // Letter paper at 300 dots per inch: 8.5 inches give 2550 pixels and 11 inches give 3300.
        // The image covers the whole sheet, unprintable edges included.
        EXPECT_EQ(page.width, 2550);
        EXPECT_EQ(page.height, 3300);
        // 8 screen pixels are 25 printer pixels, from the sheet's own corner.
        EXPECT_EQ(page.At(0, 0), 0u) << i;
        EXPECT_EQ(page.At(24, 24), 0u) << i;
        EXPECT_EQ(page.At(25, 25), 0xFFFFFFu) << i;
        // On page 1 this is 312 + 10 = 322 and on page 2 it is 625 + 10 = 635, both ten pixels
        // inside the 62 pixel wide mark.
        int32_t markX = int32_t(100 * (i + 1) * 3.125) + 10;
        EXPECT_EQ(page.At(markX, 200 * 3.125 + 10), 0u) << i;
        // Samples the place where the other page has its mark, which must be blank here.
        EXPECT_EQ(page.At(int32_t(100 * (2 - i) * 3.125) + 10, 200 * 3.125 + 10), 0xFFFFFFu) << i;
        std::string path = (std::filesystem::path(QZ_SCREENSHOT_DIR) /
                            ("printed-page-" + std::to_string(i + 1) + ".png")).string();
        EXPECT_TRUE(SaveSurfacePng(page, path));
    }
}

namespace {

// Plays the user of the print dialogs: keeps what each opened with, then
// cancels or makes its changes and accepts.
class PrintDialogUser final : public DialogResponder {
public:
    bool AnswerPrintDialog(PrintDialogChoices* choices) override {
        // The copy is taken before any change is made, so seen holds what the printer proposed and
        // not what the user chose.
        seen.push_back(*choices);
        if (!accept) return false;
        change(choices);
        return true;
    }
    void RunFileDialog(FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(COLORREF*) override { return false; }

    std::vector<PrintDialogChoices> seen;
    bool accept = true;
    // A plain function pointer, so tests can assign only lambdas that capture nothing. The default
    // leaves the choices as they are.
    void (*change)(PrintDialogChoices*) = [](PrintDialogChoices*) {};
};

// Adds a responder to the printer fixture. The base SetUp runs first and the base TearDown last,
// so the responder is in place only while the printing setup exists.
class PrintDialogTest : public PrinterTest {
protected:
    void SetUp() override {
        PrinterTest::SetUp();
        SetDialogResponder(&user);
    }
    void TearDown() override {
        // The responder is a member of this fixture and would dangle if it stayed registered after
        // the test.
        SetDialogResponder(nullptr);
        PrinterTest::TearDown();
    }
    PrintDialogUser user;
};

} // namespace

TEST_F(PrintDialogTest, PageSetupTakesTheChosenPaperScaleAndMarginsInDocumentUnits) {
    Printer printer;
    user.change = [](PrintDialogChoices* c) {
        c->orientation = DMORIENT_LANDSCAPE;
        c->paperCode = 9; // A4
        c->scale = 50;
        c->margins = RECT{2000, 2500, 100, 3000};
    };
    ASSERT_TRUE(printer.RunPageSetupDialog());
    ASSERT_EQ(user.seen.size(), 1u);
    // This refers into the vector, so it is good only until the next dialog run appends to seen.
    // The second run below is therefore read through user.seen[1].
    const PrintDialogChoices& opened = user.seen[0];
    EXPECT_TRUE(opened.pageSetup);
    EXPECT_EQ(opened.orientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(opened.paperCode, 1);
    EXPECT_EQ(opened.scale, 100);
    EXPECT_EQ(opened.margins.left, 1000) << "the page's own margins, in hundredths of a millimetre";

    EXPECT_TRUE(printer.IsLandscape());
    EXPECT_EQ(printer.GetPaperCode(), 9);
    EXPECT_EQ(printer.GetScale(), 50);
    int32_t w, h, l, t, r, b, ml, mt, mr, mb;
    printer.GetPaperSize(&w, &h);
    // At 50 percent a document unit prints at half size, so the sheet holds twice as many: A4 on
    // its side is 29700 by 21000 and becomes 59400 by 42000. The margins scale alike, 2000 to
    // 4000.
    EXPECT_EQ(w, 29700 * 2);
    EXPECT_EQ(h, 21000 * 2);
    printer.GetMargins(&l, &t, &r, &b);
    printer.GetMinimumMargins(&ml, &mt, &mr, &mb);
    EXPECT_EQ(l, 4000);
    EXPECT_EQ(t, 5000);
    EXPECT_EQ(r, mr) << "a margin below the printer's minimum is raised to it";
    // The chosen right margin of 100 scales to 200. A minimum above that proves the raise really
    // took place.
    EXPECT_GT(mr, 200);
    EXPECT_EQ(b, 6000);
    const DEVMODEA* mode = printer.GetDeviceMode();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->dmPaperSize, 9);
    EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(mode->dmSize, 156);
    EXPECT_TRUE(printer.IsValidated());
    EXPECT_EQ(printer.GetUseCount(), 0) << "the print job is given back";

    // The next run opens with what was chosen, in physical units.
    ASSERT_TRUE(printer.RunPageSetupDialog());
    EXPECT_EQ(user.seen[1].orientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(user.seen[1].scale, 50);
    // The margin goes back through the scale on its way into the dialog: 4000 document units at 50
    // percent are 2000 again.
    EXPECT_EQ(user.seen[1].margins.left, 2000);
}

TEST_F(PrintDialogTest, ACancelledOrRefusedDialogChangesNothing) {
    struct Case {
        const char* what;
        bool responder, accept, printing;
    } cases[] = {
        {"no responder", false, true, false},
        {"cancelled", true, false, false},
        {"while printing", true, true, true},
    };
    for (const Case& c : cases) {
        // Both dialogs go through each case with a fresh Printer, so a change left by one run
        // can't hide in the next.
        for (bool print : {false, true}) {
            Printer printer;
            user.seen.clear();
            user.accept = c.accept;
            user.change = [](PrintDialogChoices* choices) {
                choices->orientation = DMORIENT_LANDSCAPE;
                choices->copies = 4;
            };
            SetDialogResponder(c.responder ? &user : nullptr);
            UnicodeString255 name("Busy");
            if (c.printing) {
                ASSERT_NE(printer.BeginDocument(&name), nullptr);
            }
            // The count is 1 while a document is open and 0 otherwise, so the test compares with
            // the value before the call and not with a constant.
            int32_t uses = printer.GetUseCount();
            EXPECT_FALSE(print ? printer.RunPrintDialog() : printer.RunPageSetupDialog()) << c.what << print;
            EXPECT_FALSE(printer.IsLandscape()) << c.what << print;
            EXPECT_EQ(printer.GetCopies(), 1) << c.what << print;
            EXPECT_EQ(printer.GetUseCount(), uses) << c.what << print;
            // During printing the call must fail before the dialog opens, so the responder sees
            // nothing. A cancelled dialog is seen once.
            EXPECT_EQ(user.seen.size(), c.responder && !c.printing ? 1u : 0u) << c.what << print;
            if (c.printing) printer.EndDocument();
        }
    }
}

TEST_F(PrintDialogTest, ThePrintDialogSetsCopiesRangeAndTheContextTheDocumentUses) {
    Printer printer;
    printer.SetFirstPage(2);
    printer.SetLastPage(3);
    printer.SetMaximumPage(4);
    user.change = [](PrintDialogChoices* c) {
        c->copies = 3;
        c->pageRange = true;
        c->fromPage = 3;
        c->toPage = 20; // past the highest page
        c->scale = 1000; // the printer takes no such scale
    };
    ASSERT_TRUE(printer.RunPrintDialog());
    ASSERT_EQ(user.seen.size(), 1u);
    const PrintDialogChoices& opened = user.seen[0];
    EXPECT_FALSE(opened.pageSetup);
    EXPECT_EQ(opened.fromPage, 2);
    EXPECT_EQ(opened.toPage, 3);
    EXPECT_EQ(opened.minPage, 1);
    EXPECT_EQ(opened.maxPage, 4);
    EXPECT_EQ(opened.copies, 1);
    int32_t first, last, highest;
    printer.GetPageRange(&first, &last, &highest);
    EXPECT_EQ(first, 3);
    // The last page is cut from 20 to the maximum of 4, and the scale of 1000 is dropped so that
    // 100 stays, while the other choices are still accepted.
    EXPECT_EQ(last, 4);
    EXPECT_EQ(printer.GetCopies(), 3);
    EXPECT_EQ(printer.GetScale(), 100);
    EXPECT_EQ(printer.GetDeviceMode()->dmCopies, 3);
    EXPECT_EQ(printer.GetUseCount(), 0);

    // The document prints on the dialog's context: pages 3 and 4.
    UnicodeString255 name("Chosen pages");
    ASSERT_NE(printer.BeginDocument(&name), nullptr);
    // The first call finishes page 3 and the second finishes page 4. Three copies do not multiply
    // the kept images, so two remain.
    EXPECT_TRUE(printer.NextPage());
    EXPECT_TRUE(printer.NextPage());
    printer.EndDocument();
    EXPECT_EQ(GetPrintedPages().size(), 2u);
}

// Calls PrintDlgA directly and without the fixture. No responder is set, and the test has to free
// the blocks and reset printing itself.
TEST(PrintDialogs, TheRecordsAreCheckedAndDefaultsNeedNoResponder) {
    PRINTDLGA print{};
    print.lStructSize = sizeof print - 1;
    print.Flags = PD_RETURNDEFAULT;
    EXPECT_FALSE(PrintDlgA(&print));
    print.lStructSize = sizeof print;
    ASSERT_TRUE(PrintDlgA(&print));
    ASSERT_NE(print.hDevMode, nullptr);
    ASSERT_NE(print.hDevNames, nullptr);
    EXPECT_EQ(print.hDC, nullptr);
    EXPECT_EQ(static_cast<const DEVMODEA*>(print.hDevMode)->dmPaperSize, 1);
    // The handles from the previous call are still in the record. PD_RETURNDEFAULT requires both
    // to be null on entry, so a record has to be cleared before it is used again.
    EXPECT_FALSE(PrintDlgA(&print)) << "blocks passed in are refused with PD_RETURNDEFAULT";
    GlobalFree(print.hDevMode);
    GlobalFree(print.hDevNames);
    print = PRINTDLGA{};
    print.lStructSize = sizeof print;
    print.Flags = PD_RETURNDC;
    EXPECT_FALSE(PrintDlgA(&print)) << "no responder: cancelled";
    EXPECT_EQ(print.hDevMode, nullptr);
    EXPECT_EQ(print.hDC, nullptr);
    ResetPrinting();
}
