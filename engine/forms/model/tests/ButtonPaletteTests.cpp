// The button palettes of form windows: which palette a form gets and how
// wide it is, the buttons' enabled states from the form state, clicks that
// give or withhold a command, the counters, and the drawn palette (saved as
// a screenshot).
#include "engine/forms/model/ButtonPalettes.h"

#include "engine/app/EngineGlobals.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/runtime/tests/FormWindowFixture.h"
#include "engine/lang/ProcessWindows.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A look that records its messages and completes a tracked click when told.
struct PaletteLook {
    std::vector<LookMessage> messages;
    bool completes = true;
};
PaletteLook gLook;
int32_t RecordingLook(LookMessage* message) {
    gLook.messages.push_back(*message);
    if (message->message == kLookTrackPart) message->answer = gLook.completes ? 1 : 0;
    return 0;
}

class ButtonPalettes : public FormWindowTest {
protected:
    void SetUp() override {
        FormWindowTest::SetUp();
        RegisterWindow(window, CurrentProcessRecord()->processNumber, 8);
        ExchangeWindowFormContext(window, &form);
        form.lastPage = 3;
        std::memset(form.paletteEnables, 1, sizeof form.paletteEnables);
        ResizeSelection(1, 5);
        for (int16_t i = 0; i < 5; ++i) SetSelectedRecordNumber(i, 1, i);
        GetTableContext(1)->position = 2;
        form.recordNumber = 2;
        gLook = PaletteLook{};
        EventQueueReset();
    }
    void TearDown() override {
        DisposeButtonPalette(window);
        gPaletteLookProc = &AppearanceLook3;
        ExchangeWindowFormContext(window, nullptr);
        UnregisterWindow(window);
        EventQueueReset();
        FormWindowTest::TearDown();
    }
    ButtonPalette* Palette() const { return form.palette; }
    PaletteIconButton* ButtonOf(uint8_t command) const {
        // The entry palette: icon buttons, the two counters (6 and 7), icon buttons.
        for (int32_t i = 1; i <= Palette()->CountItems(); ++i) {
            if (i == 6 || i == 7) continue;
            auto* b = static_cast<PaletteIconButton*>(Palette()->ItemAt(i));
            if (b->command == command) return b;
        }
        return nullptr;
    }
    // A press at a palette point (palette coordinates) that moves to `to`
    // and is released there; the command TrackButtonPaletteClick answers.
    int16_t Click(Point at, Point to) {
        const int16_t width = form.paletteWidth;
        auto global = [&](Point p) {
            Point q{p.v, int16_t(p.h - width)};
            TbxLocalToGlobal(&q);
            return q;
        };
        const Point down = global(at), up = global(to);
        EventQueueReset();
        EventQueueSetMouse(down);
        EventQueueSetButton(true);
        const PointerStep steps[] = {{5, down, true}, {5, up, true}, {5, up, false}};
        EventQueueScriptPointer(steps, 3);
        return TrackButtonPaletteClick(Point{at.v, int16_t(at.h - width)}, window);
    }
    static int16_t TitleWidth(const char* title) {
        const EngineFontSettingsRecord* font = EngineFontSettings();
        TbxTextFont(font->font);
        TbxTextSize(font->size);
        TbxTextFace(1);
        uint8_t p[64] = {uint8_t(std::strlen(title))};
        std::memcpy(p + 1, title, p[0]);
        return TbxStringWidth(p);
    }
};

TEST_F(ButtonPalettes, TheFormStateChoosesThePaletteAndItsWidthShiftsTheForm) {
    const int16_t noRecordWidth = int16_t(std::max(TitleWidth("Accept"), TitleWidth("Cancel")) + 60);
    const struct {
        uint8_t selection, dialog, noRecord;
        int16_t width;
        int32_t items;
    } cases[] = {
        {0, 0, 0, 78, 12},           // the entry palette
        {0, 0, 1, noRecordWidth, 2}, // a form that edits no record
        {0, 1, 0, 0, 2},             // a dialog: a bar at the bottom
        {1, 1, 1, 0, 1},             // a selection list wins over the others
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        form.selectionList = c.selection;
        form.dialogForm = c.dialog;
        form.noRecordForm = c.noRecord;
        form.formArea = window->portRect;
        CreateButtonPalette(window);
        ASSERT_NE(Palette(), nullptr);
        EXPECT_EQ(form.paletteWidth, c.width);
        EXPECT_EQ(Palette()->CountItems(), c.items);
        EXPECT_EQ(window->portRect.left, -c.width) << "the form's coordinates start right of the palette";
        if (c.dialog && !c.selection) {
            EXPECT_EQ(form.formArea.bottom, kHeight - 35);
        }
        DisposeButtonPalette(window);
        EXPECT_EQ(form.palette, nullptr);
        TbxSetPort(window);
        TbxSetOrigin(0, 0);
    }
}

TEST_F(ButtonPalettes, ATextButtonNarrowerThanSeventyIsEightyWide) {
    CreateButtonPalette(window);
    const int16_t titleWidth = TitleWidth("Cancel");
    ASSERT_GT(titleWidth, 20);
    ASSERT_LT(titleWidth, 70);
    PaletteTextButton fitted(Palette(), 0, 0, 0, 20, 1, kDialogPaletteTitles, 2);
    EXPECT_EQ(fitted.width, 80);
    PaletteTextButton given(Palette(), 0, 0, 120, 20, 1, kDialogPaletteTitles, 2);
    EXPECT_EQ(given.width, 120) << "a given width stays";
}

TEST_F(ButtonPalettes, PageAndRecordButtonsFollowTheFormState) {
    const struct {
        int16_t page;
        uint8_t atFirstRecord;
        bool next, previous, first;
    } cases[] = {
        {1, 0, true, false, true},
        {2, 0, true, true, true},
        {3, 1, false, true, false},
    };
    CreateButtonPalette(window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        form.currentPage = c.page;
        form.paletteEnables[1] = c.atFirstRecord ? 0 : 1;
        form.paletteEnables[3] = c.atFirstRecord ? 0 : 1;
        ShowButtonPalette(window);
        EXPECT_EQ(ButtonOf(8)->enabled != 0, c.next);
        EXPECT_EQ(ButtonOf(9)->enabled != 0, c.previous);
        EXPECT_EQ(ButtonOf(3)->enabled != 0, c.first);
        EXPECT_EQ(ButtonOf(5)->enabled != 0, c.first);
        EXPECT_EQ(ButtonOf(6)->enabled != 0, c.first);
        EXPECT_TRUE(ButtonOf(1)->enabled) << "cancel keeps its state";
    }
    // A disabled button takes no click: the press falls through to nothing.
    const Point first{5, 5};
    EXPECT_EQ(Click(first, first), 0);
    form.paletteEnables[1] = 1;
    ShowButtonPalette(window);
    EXPECT_EQ(Click(first, first), 3);
    // The spacer image (command 0) never takes a click.
    EXPECT_EQ(Click(Point{35, 24}, Point{35, 24}), 0);
}

TEST_F(ButtonPalettes, PressMoveOffAndReleaseGivesNoCommand) {
    CreateButtonPalette(window);
    const Point accept{205, 30}, away{150, 60};
    EXPECT_EQ(Click(accept, accept), 2);
    EXPECT_EQ(Click(accept, away), 0);
    EXPECT_EQ(Click(away, away), 0) << "no button there";
    // A web process never gets palette clicks.
    CurrentProcessRecord()->webRequest.IsWebProcess = 1;
    EXPECT_EQ(Click(accept, accept), 0);
    CurrentProcessRecord()->webRequest.IsWebProcess = 0;
}

TEST_F(ButtonPalettes, TextButtonsAreLookPushButtonsThatGiveTheirCommandOnACompletedClick) {
    gPaletteLookProc = &RecordingLook;
    form.dialogForm = 1;
    form.formArea = window->portRect;
    CreateButtonPalette(window);
    auto* ok = static_cast<PaletteTextButton*>(Palette()->ItemAt(1));
    auto* cancel = static_cast<PaletteTextButton*>(Palette()->ItemAt(2));
    // Placed at the bottom right: above the horizontal bar when shown.
    EXPECT_EQ(ok->position.h, kWidth - 106);
    EXPECT_EQ(cancel->position.h, kWidth - 196);
    EXPECT_EQ(ok->position.v, kHeight - 46);
    form.scrollBars = 0;
    RelayoutButtonPalette(window);
    EXPECT_EQ(ok->position.v, kHeight - 30);
    DrawFormButtonPalette(window);
    ASSERT_EQ(gLook.messages.size(), 2u);
    const LookMessage& drawn = gLook.messages[0];
    EXPECT_EQ(drawn.message, kLookDrawPart);
    EXPECT_EQ(drawn.part, kLookPushButtonPart);
    EXPECT_EQ(drawn.flags, kLookEnabled | kLookDefault) << "command 2 is the default button";
    EXPECT_EQ(gLook.messages[1].flags, kLookEnabled);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(drawn.title + 1), drawn.title[0]), "OK");
    const Point inside{int16_t(ok->position.v + 5), int16_t(ok->position.h + 5)};
    EXPECT_EQ(TrackButtonPaletteClick(inside, window), 2);
    gLook.completes = false;
    EXPECT_EQ(TrackButtonPaletteClick(inside, window), 0);
    EXPECT_EQ(gLook.messages.back().message, kLookTrackPart);
}

TEST_F(ButtonPalettes, TheCountersShowThePositionAndTheCountAndReportChanges) {
    CreateButtonPalette(window);
    PaletteCounter* position = nullptr;
    PaletteCounter* count = nullptr;
    position = static_cast<PaletteCounter*>(Palette()->ItemAt(6));
    count = static_cast<PaletteCounter*>(Palette()->ItemAt(7));
    ASSERT_TRUE(position->showsPosition && !count->showsPosition);
    EXPECT_EQ(position->Value(&form), 3);
    EXPECT_EQ(count->Value(&form), 5);
    GetTableContext(1)->position = 0;
    EXPECT_EQ(position->Value(&form), 1) << "at the first record";
    DrawFormButtonPalette(window);
    EXPECT_FALSE(position->UpdateState(&form));
    form.recordNumber = -3;
    EXPECT_EQ(position->Value(&form), -1) << "a new record shows nothing";
    EXPECT_TRUE(position->UpdateState(&form));
    EXPECT_FALSE(count->UpdateState(&form)) << "the count never reports a change";
}

TEST_F(ButtonPalettes, TheEntryPaletteIsDrawnLeftOfTheForm) {
    CreateButtonPalette(window);
    TbxSetPort(window);
    Rect whole = window->portRect;
    TbxEraseRect(&whole);
    DrawFormButtonPalette(window);
    const Surface& pixels = Pixels();
    // The background picture's light grey, and the line at the right edge.
    EXPECT_EQ(pixels.At(10, 10) & 0xFFFFFF, 0xE0E0E0u);
    EXPECT_EQ(pixels.At(76, 50) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(pixels.At(120, 50) & 0xFFFFFF, 0xFFFFFFu) << "nothing drawn over the form";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SaveSurfacePng(pixels, dir + "/entry-palette.png"));
}

} // namespace
