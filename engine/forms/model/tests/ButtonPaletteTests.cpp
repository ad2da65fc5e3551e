// The button palettes of form windows: which palette a form gets and how
// wide it is, the buttons' enabled states from the form state, clicks that
// give or withhold a command, the counters, and the drawn palette (saved as
// a screenshot).
#include "engine/forms/model/ButtonPalettes.h"

#include "engine/services/EngineGlobals.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/runtime/tests/FormWindowFixture.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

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
        // A click tracked to its end can leave the scripted button down.
        EventQueueSetButton(false);
        FormWindowTest::TearDown();
    }
    ButtonPalette* Palette() const { return form.palette; }
    // The window's palette made and drawn on a white window.
    const Surface& CreateAndDrawPalette() {
        CreateButtonPalette(window);
        TbxSetPort(window);
        Rect whole = window->portRect;
        TbxEraseRect(&whole);
        DrawFormButtonPalette(window);
        return Pixels();
    }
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

// The selection bar's line across the top of its band, left out when the
// window's list object is of a kind other than the plain variables.
TEST_F(ButtonPalettes, TheSelectionBandHasItsLineUnlessTheListObjectIsOfAnotherKind) {
    form.selectionList = 1;
    form.formArea = window->portRect;
    Handle list = NewActiveObjectRecord();
    const struct {
        Handle entry;
        uint8_t kind;
        bool line;
    } cases[] = {{0, 0, true}, {list, kVariableKind, true}, {list, kEnterableVariableKind, true},
                 {list, kScrollableAreaKind, false}, {list, kHierarchicalListKind, false}};
    for (const auto& c : cases) {
        FormObjectAs<ActiveObjectRecord>(list)->kind = c.kind;
        form.entryObject = c.entry;
        CreateButtonPalette(window);
        RelayoutButtonPalette(window);
        TbxSetPort(window);
        Rect whole = window->portRect;
        TbxEraseRect(&whole);
        DrawFormButtonPalette(window);
        EXPECT_EQ(Pixels().At(10, form.paletteRect.top) & 0xFFFFFF, c.line ? 0x000000u : 0xFFFFFFu)
            << (c.entry ? int(c.kind) : -1);
        DisposeButtonPalette(window);
        TbxSetPort(window);
        TbxSetOrigin(0, 0);
    }
    form.entryObject = 0;
    DisposeFormObject(list);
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

// An icon button takes a click only where its image draws: a 20 x 20 image
// that paints its top half and leaves the bottom half to the background.
TEST_F(ButtonPalettes, AnIconButtonIsHitOnlyWhereItsImageDraws) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qz_palette_mask_" + std::to_string(::getpid()) + ".RSR")).string();
    std::filesystem::remove(path);
    TbxCreateResFile(path.c_str());
    const int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    // The in-memory picture: size and frame in host order, then the opcodes
    // big-endian: version 2, its header, black, paintRect (0, 0, 10, 20), end.
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t w) { bytes.push_back(uint8_t(w >> 8)); bytes.push_back(uint8_t(w)); };
    const int16_t head[5] = {0, 0, 0, 20, 20};
    bytes.resize(sizeof head);
    std::memcpy(bytes.data(), head, sizeof head);
    for (uint16_t w : {0x0011, 0x02FF, 0x0C00, 0xFFFE, 0, 0, 0x48, 0, 0x48, 0, 0, 0, 20, 20, 0, 0})
        word(w);
    for (uint16_t w : {0x001A, 0, 0, 0, 0x0031, 0, 0, 10, 20, 0x00FF}) word(w);
    const int16_t size = int16_t(bytes.size());
    std::memcpy(bytes.data(), &size, 2);
    Handle picture = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(picture), bytes.data(), bytes.size());
    constexpr int16_t kHalfImage = 30001;
    TbxAddResource(picture, MakeFourCharCode("PICT"), kHalfImage, reinterpret_cast<const uint8_t*>("\0"));
    ASSERT_EQ(TbxResError(), noErr);

    CreateButtonPalette(window);
    PaletteIconButton* accept = ButtonOf(2);
    ASSERT_TRUE(accept);
    accept->image = kHalfImage;
    const struct {
        Point at;
        int16_t command;
    } cases[] = {{{205, 30}, 2}, {{209, 43}, 2}, {{211, 30}, 0}, {{219, 43}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Click(c.at, c.at), c.command) << c.at.v << " " << c.at.h;
    accept->image = 683;
    EXPECT_EQ(Click(Point{215, 30}, Point{215, 30}), 2) << "the engine's image draws its whole square";
    TbxCloseResFile(file);
    std::filesystem::remove(path);
}

TEST_F(ButtonPalettes, ThePaletteStartsBelowTheTopBand) {
    form.infoBand = 1;
    const Surface& pixels = CreateAndDrawPalette();
    // The first-record button at (3, 3) of the palette, 66 pixels down.
    EXPECT_EQ(pixels.At(3 + 2, 66 + 3 + 2) & 0xFFFFFF, 0xDDDDDDu);
    EXPECT_EQ(pixels.At(3 + 10, 66 + 3 + 4) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(pixels.At(3 + 10, 3 + 4) & 0xFFFFFF, 0xFFFFFFu) << "nothing in the band";
    const Point first{13, 13}, accept{205, 30};
    EXPECT_EQ(Click(first, first), 3);
    EXPECT_EQ(Click(accept, accept), 2);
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
    const Surface& pixels = CreateAndDrawPalette();
    // The background picture's light grey, and the line at the right edge.
    EXPECT_EQ(pixels.At(70, 10) & 0xFFFFFF, 0xE0E0E0u);
    // The first-record button at (3, 3): its face, and its bar in black.
    EXPECT_EQ(pixels.At(3 + 2, 3 + 2) & 0xFFFFFF, 0xDDDDDDu);
    EXPECT_EQ(pixels.At(3 + 10, 3 + 4) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(pixels.At(76, 50) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(pixels.At(120, 50) & 0xFFFFFF, 0xFFFFFFu) << "nothing drawn over the form";
    // The form's own objects right of it: a picture button showing cell 5
    // of a picture of six cells, and a push, a toggle and a radio 3D button.
    std::vector<uint32_t> cells(30 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) cells[size_t(y * 30 + x)] = 0x203040u * uint32_t(1 + (y / 10) * 3 + x / 10);
    Handle picture = PictureOfPixels(cells, 30, 20);
    TypedValue value{};
    value.type = kPictureValue;
    const int32_t size = TbxGetHandleSize(picture);
    std::memcpy(value.payload, &size, 4);
    std::memcpy(value.payload + 4, &picture, 4);
    StoreVariable(reinterpret_cast<const uint8_t*>("\004pict"), &value);
    StoreLong("vCell", 4);
    Handle pictureButton = AddVariable(kPictureButtonKind, "vCell", Rect{20, 20, 60, 80});
    std::memcpy(FormObjectAs<ActiveObjectRecord>(pictureButton)->title, "\0143;2;pict;0;0", 13);
    std::vector<Handle> buttons;
    for (uint8_t k = 0; k < 3; ++k) {
        const std::string name = "b3d" + std::to_string(k);
        StoreLong(name.c_str(), k == 1 ? 1 : 0);
        Handle b = AddVariable(uint8_t(kPushButton3DKind + k), name.c_str(), Rect{int16_t(80 + 40 * k), 20,
                                                                                 int16_t(110 + 40 * k), 140});
        const std::string text = std::string("3D ") + (k == 0 ? "push" : k == 1 ? "toggle" : "radio");
        const std::string title = std::string(1, char(text.size())) + text;
        std::memcpy(FormObjectAs<ActiveObjectRecord>(b)->title, title.data(), title.size());
        buttons.push_back(b);
    }
    TbxSetPort(window);
    Rect r = FormObjectOf(pictureButton)->rect;
    DrawPictureButtonObject(pictureButton, &r);
    // A 3D button is the look's raised or pressed frame over what the form
    // shows under it (its title is no part of it): here a grey face with
    // the button's words, as a picture or a text object of the form gives.
    static const RGBColor kFace{0xDDDD, 0xDDDD, 0xDDDD}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};
    for (Handle b : buttons) {
        r = FormObjectOf(b)->rect;
        TbxRGBBackColor(&kFace);
        TbxEraseRect(&r);
        const uint8_t* words = FormObjectAs<ActiveObjectRecord>(b)->title;
        TbxMoveTo(int16_t((r.left + r.right - TbxStringWidth(words)) / 2), int16_t(r.top + 19));
        TbxDrawString(words);
        TbxRGBBackColor(&kWhite);
        DrawThreeDButtonObject(b, &r);
    }
    EXPECT_EQ(pixels.At(78 + 50, 40) & 0xFFFFFF, 0x203040u * 5) << "cell 5 of the picture, right of the palette";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SaveSurfacePng(pixels, dir + "/entry-form-palette.png"));
}

} // namespace
