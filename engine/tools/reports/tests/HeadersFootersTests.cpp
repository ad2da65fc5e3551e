// The report editor's headers and footers dialog, answered by a scripted
// user: the two sets, the units, the size not in the list, the codes, and
// the record put back whole when the dialog is cancelled.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/tools/reports/ReportPanes.h"
#include "engine/tools/reports/Reports.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Chooses the next pop-up item the script names (0: none).
class PopUpUser : public PrintUser {
public:
    // The choice is used up by the first pop-up that asks, so a script must set popUpChoice again
    // before each item it returns for a pop-up.
    int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t) override {
        const int32_t item = popUpChoice;
        popUpChoice = 0;
        return item;
    }
    int32_t popUpChoice = 0;
};

// The first byte of a Pascal string holds its length, and the characters follow without a
// terminator.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
// The length must fit one byte and the field behind the pointer; neither is tested here, so keep
// the texts short.
void SetText(uint8_t* to, const std::string& s) {
    to[0] = uint8_t(s.size());
    std::memcpy(to + 1, s.data(), s.size());
}

class HeadersFooters : public PrintTest {
protected:
    // The record is copied out of the new document's handle and the handle is disposed at once, so
    // the dialog works on the fixture's own copy. Handles inside the record outlive that disposal
    // and are released in TearDown.
    void SetUp() override {
        PrintTest::SetUp();
        win32::SetDialogResponder(&popUps);
        InProcess([&] {
            Handle h = NewReportDocument(1);
            std::memcpy(&record, TbxDeref(h), sizeof record);
            TbxDisposeHandle(h);
        });
    }
    void TearDown() override {
        // The columns go first, while the base fixture that InProcess belongs to is still set up.
        InProcess([&] { DisposeReportColumns(&record); });
        PrintTest::TearDown();
    }
    // Runs the dialog; the script answers each time the dialog asks.
    bool Run(std::function<std::string(int ask, win32::EngineDialog*)> script) {
        // Counts only the questions of this dialog, because any other dialog is answered with an
        // empty string before the counter moves. The first question is therefore always ask 0.
        int asks = 0;
        popUps.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "Headers & Footers") return "";
            return script(asks++, d);
        };
        bool accepted = false;
        InProcess([&] { accepted = RunHeadersFootersDialog(&record); });
        // The responder captures this call's locals by reference, so it must not outlast the call.
        popUps.engine = nullptr;
        return accepted;
    }
    // Counts the pixels that are not white inside a named dialog object. It answers -1 when the
    // window, its surface or the object can't be found, which a test can tell from 0, an object
    // with nothing drawn.
    static int Ink(win32::EngineDialog* d, const std::string& object) {
        WindowPtr w = TbxWindowFromReference(d->window);
        if (!w) return -1;
        const Point origin = WindowOriginOnScreen(w);
        const Surface* surface = TbxPortSurface(w);
        for (const auto& [name, r] : d->objects) {
            if (name != object || !surface) continue;
            int ink = 0;
            for (int v = r.top; v < r.bottom; ++v)
                for (int h = r.left; h < r.right; ++h) {
                    // Object rectangles are in screen coordinates; taking off the window's origin
                    // and the port's top left corner gives the pixel in the surface.
                    const int x = h - origin.h - w->portRect.left, y = v - origin.v - w->portRect.top;
                    if (x < 0 || y < 0 || x >= surface->width || y >= surface->height) continue;
                    // The mask drops the top byte, so white counts as white whatever that byte
                    // holds.
                    if ((surface->pixels[size_t(y) * size_t(surface->width) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF) ++ink;
                }
            return ink;
        }
        return -1;
    }

    PopUpUser popUps;
    ReportDocument record{};
};

TEST_F(HeadersFooters, SwitchingSetsKeepsEditsAndCancelPutsEverythingBack) {
    SetText(record.headers[0], "Old left");
    const ReportDocument before = record;
    // The starting values are ones the dialog should not produce, so a step that never ran fails
    // its expectation.
    std::string footerShown = "?", headerKept, previewShot;
    uint8_t frameDuring = 9, unitDuring = 9;
    int previewInk = -1;
    const bool accepted = Run([&](int ask, win32::EngineDialog* d) -> std::string {
        switch (ask) {
        case 0:
            d->texts["vLeft"] = "Top left";
            // Item 2 switches from the headers to the footers; the text typed just before must
            // reach the record by that switch.
            popUps.popUpChoice = 2;
            return "tEditWhat";
        case 1:
            footerShown = d->texts["vLeft"];
            headerKept = Text(record.headers[0]);
            d->texts["vCenter"] = "Foot";
            return "bWithFrame";
        case 2:
            frameDuring = record.withFrame;
            // Items count from 1 and units from 0, so item 3 stores unit 2.
            popUps.popUpChoice = 3;
            return "tUnits";
        case 3: {
            unitDuring = record.rulerUnit;
            previewInk = Ink(d, "vPreview");
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            if (WindowPtr w = TbxWindowFromReference(d->window))
                SavePortPng(w, std::string(QZ_SCREENSHOT_DIR) + "/headers-footers.png");
            return "bCancel";
        }
        default: return "";
        }
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(footerShown, "") << "the footers' own left text";
    EXPECT_EQ(headerKept, "Top left");
    EXPECT_EQ(frameDuring, 0);
    EXPECT_EQ(unitDuring, 2) << "inches";
    EXPECT_GT(previewInk, 0) << "the page picture is drawn";
    // The comparison covers the whole record, including the frame, the unit and the header text
    // that were seen changed while the dialog was open.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "every field put back";
}

TEST_F(HeadersFooters, HeightsShowInTheUnitAndAreStoredInPoints) {
    struct Case {
        int16_t points;
        uint8_t unit;
        double shown;
    };
    // Unit 0 is points, 1 centimetres and 2 inches: 25 / 72 x 2.54 = 0.88194 and 36 / 72 = 0.5.
    for (const Case& c : std::vector<Case>{{25, 0, 25}, {25, 1, 0.88194}, {36, 2, 0.5}}) {
        EXPECT_NEAR(BandHeightInUnit(c.points, c.unit, 72), c.shown, 1e-4) << int(c.unit);
        EXPECT_EQ(BandHeightFromUnit(c.shown, c.unit, 72), c.points) << int(c.unit);
    }
    // 72 / 2.54 is 28.35, and the stored height is a whole number of points.
    EXPECT_EQ(BandHeightFromUnit(1, 1, 72), 28) << "one centimetre";
    record.rulerUnit = 1;
    record.topMargin = 25;
    double shown = 0;
    const bool accepted = Run([&](int ask, win32::EngineDialog*) -> std::string {
        if (ask > 0) return "";
        // The height is read before it is overwritten, so one run checks both the conversion shown
        // and the one stored on OK.
        GetDialogReal(HeadersFootersContext(), "vHeight", &shown);
        SetDialogReal(HeadersFootersContext(), "vHeight", 1.0);
        return "bOK";
    });
    EXPECT_TRUE(accepted);
    EXPECT_NEAR(shown, 0.8819, 1e-4);
    EXPECT_EQ(record.topMargin, 28);
}

TEST_F(HeadersFooters, ASizeOutsideTheListShowsAsTheLastItemAndStays) {
    record.headerSize = 11;
    int32_t sizeItem = 0;
    std::string sizes;
    const bool accepted = Run([&](int ask, win32::EngineDialog* d) -> std::string {
        if (ask == 0) {
            sizeItem = d->numbers["arSize403"];
            sizes = d->texts["arSize403"];
            return "cbFace405";
        }
        return ask == 1 ? "bOK" : "";
    });
    EXPECT_TRUE(accepted);
    // Items in the pop-up's text are separated by carriage returns, so the piece after the last
    // one is the item added for 11.
    EXPECT_EQ(sizeItem, 8);
    EXPECT_EQ(sizes.substr(sizes.rfind('\r') + 1), "11");
    EXPECT_EQ(record.headerSize, 11);
    EXPECT_EQ(record.headerStyle, 1) << "bold, and plain turned off";
}

TEST_F(HeadersFooters, ACodeIsAppendedEvenAfterTheSameCode) {
    SetText(record.headers[1], "Page #P");
    std::string shown;
    const bool accepted = Run([&](int ask, win32::EngineDialog* d) -> std::string {
        if (ask == 0) {
            // Item 1 adds the page code to a text that already ends in it, so a dialog that
            // skipped repeated codes would fail here.
            popUps.popUpChoice = 1;
            return "tCodeCenter";
        }
        if (ask == 1) {
            shown = d->texts["vCenter"];
            popUps.popUpChoice = 3;
            return "tCodeRight";
        }
        return ask == 2 ? "bOK" : "";
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(shown, "Page #P#P");
    // Headers are indexed left, centre, right, so the centre text is 1 and the right one 2.
    EXPECT_EQ(Text(record.headers[1]), "Page #P#P");
    EXPECT_EQ(Text(record.headers[2]), "#D");
}

} // namespace
