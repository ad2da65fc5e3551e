// The page printer: its device mode and what a device mode from elsewhere
// may change, the page geometry its contexts report, and documents printed
// to page images and a PDF file.
#include "platform/win32/Printing.h"

#include "platform/win32/Gdi.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win32;

namespace {

// A test must end on the GDI object count that SetUp recorded, so a context it creates has to be
// deleted before its body returns.
class PrintingTest : public ::testing::Test {
protected:
    // The table is not reset: contexts that outlive a test (the screen
    // port's) belong to others. Each test gives back what it made instead.
    void SetUp() override { live_ = GdiLiveObjectCount(); }
    void TearDown() override {
        // Comes before the count, so that whatever this call releases is not reported as left
        // behind.
        ResetPrinting();
        EXPECT_EQ(GdiLiveObjectCount(), live_) << "a test left GDI objects behind";
    }
    int32_t live_ = 0;
    // Opens the printer, asks for the size with no flags, then fetches the mode. A null `in` gives
    // the printer's own mode; otherwise the usable fields of `in` are merged into it. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    DEVMODEA Mode(const DEVMODEA* in) {
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinterA(kDefaultPrinterName, &printer, nullptr));
        EXPECT_EQ(DocumentPropertiesA(nullptr, printer, kDefaultPrinterName, nullptr, nullptr, 0), 156);
        DEVMODEA out{};
        EXPECT_EQ(DocumentPropertiesA(nullptr, printer, kDefaultPrinterName, &out, in,
                                      DM_OUT_BUFFER | (in ? DM_IN_BUFFER : 0)),
                  kDocumentPropertiesOk);
        EXPECT_TRUE(ClosePrinter(printer));
        return out;
    }
};

} // namespace

TEST_F(PrintingTest, OnlyThePagePrinterOpensAndAClosedHandleIsRefused) {
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterA("Other Printer", &printer, nullptr));
    EXPECT_EQ(printer, nullptr);
    ASSERT_TRUE(OpenPrinterA("page printer", &printer, nullptr));
    EXPECT_TRUE(ClosePrinter(printer));
    // The same handle value again: the first close must have ended it, so this and the query below
    // have to fail.
    EXPECT_FALSE(ClosePrinter(printer));
    DEVMODEA out{};
    EXPECT_LT(DocumentPropertiesA(nullptr, printer, nullptr, &out, nullptr, DM_OUT_BUFFER), 0);
}

TEST_F(PrintingTest, AForeignDeviceModeChangesOnlyTheFieldsBothList) {
    DEVMODEA plain = Mode(nullptr);
    EXPECT_EQ(plain.dmSize, 156);
    EXPECT_STREQ(reinterpret_cast<const char*>(plain.dmDeviceName), kDefaultPrinterName);
    EXPECT_EQ(plain.dmPaperSize, 1);
    DEVMODEA foreign{};
    foreign.dmFields = DM_ORIENTATION | DM_DUPLEX | DM_COLOR | DM_PAPERSIZE;
    foreign.dmOrientation = DMORIENT_LANDSCAPE;
    foreign.dmDuplex = 2;
    foreign.dmColor = 2;
    foreign.dmPaperSize = 9;
    foreign.dmCopies = 7;        // not listed: stays
    foreign.dmPrintQuality = 150; // not listed: stays
    DEVMODEA merged = Mode(&foreign);
    EXPECT_EQ(merged.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(merged.dmPaperSize, 9);
    // In tenths of a millimetre: code 9 is A4, 210.0 by 297.0 mm. The input left both lengths at 0
    // and unlisted, so they must come from the code.
    EXPECT_EQ(merged.dmPaperWidth, 2100) << "the paper's size follows its code";
    EXPECT_EQ(merged.dmPaperLength, 2970);
    EXPECT_EQ(merged.dmCopies, 1);
    EXPECT_EQ(merged.dmPrintQuality, 300);
    EXPECT_EQ(merged.dmDuplex, 0) << "the printer has no duplex";
    // The input listed duplex, yet the result lists exactly what the printer's own mode lists.
    EXPECT_EQ(merged.dmFields, plain.dmFields);
    // Values the printer cannot use are not taken.
    DEVMODEA odd = plain;
    // The copy keeps the printer's own dmFields, so these are refused for their values alone.
    odd.dmOrientation = 7, odd.dmScale = 5, odd.dmPaperSize = 25, odd.dmPrintQuality = -3;
    DEVMODEA kept = Mode(&odd);
    EXPECT_EQ(kept.dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(kept.dmScale, 100);
    EXPECT_EQ(kept.dmPaperSize, 1);
    EXPECT_EQ(kept.dmPrintQuality, 300);
}

TEST_F(PrintingTest, ContextsFollowTheDeviceModesPaperOrientationAndResolution) {
    // Expected pixels for Win32 paper codes 1 (Letter, 8.5 by 11 inches) and 9 (A4). The margin is
    // a quarter inch on each side with fractions dropped: at 150 dpi 37.5 becomes 37, and the
    // printable width is 1275 - 2 * 37 = 1201. A4's height at 300 dpi is 2970 * 300 / 254 =
    // 3507.9, which gives 3507. Landscape swaps width and height and keeps the margin.
    struct Case {
        SHORT paper, orientation, dpi;
        int width, height, offset, horz, vert;
    } cases[] = {
        {1, DMORIENT_PORTRAIT, 300, 2550, 3300, 75, 2400, 3150},
        {1, DMORIENT_LANDSCAPE, 300, 3300, 2550, 75, 3150, 2400},
        {1, DMORIENT_PORTRAIT, 150, 1275, 1650, 37, 1201, 1576},
        {9, DMORIENT_PORTRAIT, 300, 2480, 3507, 75, 2330, 3357},
    };
    for (const Case& c : cases) {
        DEVMODEA in = Mode(nullptr);
        in.dmPaperSize = c.paper, in.dmOrientation = c.orientation, in.dmPrintQuality = in.dmYResolution = c.dpi;
        DEVMODEA mode = Mode(&in);
        HDC info = CreateICA(kDefaultPrinterDriver, kDefaultPrinterName, nullptr, &mode);
        HDC page = CreateDCA(kDefaultPrinterDriver, kDefaultPrinterName, nullptr, &mode);
        for (HDC dc : {info, page}) {
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
            EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.width) << c.paper << c.orientation << c.dpi;
            EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.height);
            EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), c.offset);
            EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), c.offset);
            EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horz);
            EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vert);
        }
        // The surface spans the whole sheet, margins included, not just HORZRES by VERTRES.
        EXPECT_EQ(GetDCSurface(page)->width, c.width);
        EXPECT_EQ(GetDCSurface(page)->height, c.height);
        DeleteDC(info);
        DeleteDC(page);
    }
}

// Takes a document through its required order, StartDoc, StartPage, EndPage, EndDoc, and tries
// calls out of turn, which must return 0 and leave the document usable.
TEST_F(PrintingTest, ADocumentGivesOnePageImageAPageAndAPdf) {
    TempFolder folder;
    std::string pdf = folder / "printed.pdf";
    DEVMODEA in = Mode(nullptr);
    in.dmPrintQuality = in.dmYResolution = 150;
    DEVMODEA mode = Mode(&in);
    HDC dc = CreateDCA(kDefaultPrinterDriver, kDefaultPrinterName, nullptr, &mode);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(StartPage(dc), 0) << "no document yet";
    DOCINFOA info{sizeof(DOCINFOA), "Two pages", pdf.c_str(), nullptr, 0};
    KeepPrintedPages(true);
    ASSERT_GT(StartDocA(dc, &info), 0);
    EXPECT_EQ(StartDocA(dc, &info), 0) << "one document at a time";
    EXPECT_EQ(EndPage(dc), 0) << "no page started";
    // Selected once, before the first page; the second page's rectangle must still come out
    // filled.
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    for (int n = 0; n < 2; ++n) {
        ASSERT_GT(StartPage(dc), 0);
        EXPECT_EQ(StartPage(dc), 0);
        // The squares start at device x 0 on page 0 and x 10 on page 1, so one pixel tells the
        // pages apart.
        Rectangle(dc, 10 * n, 0, 10 * n + 5, 5);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(EndDoc(dc), 0);
    const std::vector<Surface>& pages = GetPrintedPages();
    ASSERT_EQ(pages.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(pages[size_t(n)].width, 1275);
        // Device (0, 0) lies at the printable corner, 37 pixels in.
        EXPECT_EQ(pages[size_t(n)].At(37 + 10 * n, 37), 0u) << n;
        // Probes where the other page drew: on page 1 that is x 37, which would be black if page
        // 0's drawing had carried over.
        EXPECT_EQ(pages[size_t(n)].At(37 + 10 * (1 - n), 37), 0xFFFFFFu) << "each page starts white";
    }
    std::string bytes = folder.Read("printed.pdf");
    EXPECT_EQ(bytes.compare(0, 8, "%PDF-1.4"), 0);
    EXPECT_NE(bytes.find("/Count 2"), std::string::npos);
    // The image is the full sheet, 8.5 * 150 = 1275 by 11 * 150 = 1650, not the 1201 by 1576
    // printable area.
    EXPECT_NE(bytes.find("/Width 1275 /Height 1650"), std::string::npos);
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
    DeleteDC(dc);
}
