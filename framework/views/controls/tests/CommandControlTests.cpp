// Command controls: binding through the superviews, following the command's
// value and enabled state, performing through the superview chain, the
// placeholder modes, copies, commands that die first, the description
// header read within the resource for every description type, and a window
// of controls in their states saved as PNG.
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/controls/tests/EditDropDescriptionFuzz.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/Png.h"
#include "platform/screen/tests/DamageBytes.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

class CommandControls : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        window = OpenWindow(320, 120);
        host = new CommandHost(window);
        save = host->Add(7, "Save");
    }
    // Draws the window's panes now.
    void Draw() {
        GraphicsPort* port = window->PreparePort();
        ASSERT_NE(port, nullptr);
        window->Render(port);
        window->ReleasePort();
    }

    WindowView* window = nullptr;
    CommandHost* host = nullptr;
    Command* save = nullptr;
};

TEST_F(CommandControls, AnUnboundControlDrawsDisabledIgnoresClicksAndComesAliveWhenBound) {
    auto* control = new SampleControl(host, 99);
    EXPECT_EQ(control->GetCommand(), nullptr);
    EXPECT_EQ(control->GetCommandId(), 0);
    Draw();
    EXPECT_EQ(control->states, (std::vector<int32_t>{kControlStateDisabled}));
    EventRecord press = Press(5, 5);
    EXPECT_TRUE(control->HandleMouseDown(&press));
    EXPECT_TRUE(host->performed.empty());
    // Binding later takes the command and its state without drawing now
    // (the area is only invalidated).
    save->SetEnabled(false, false);
    size_t draws = control->states.size();
    control->BindCommand(7);
    EXPECT_EQ(control->GetCommand(), save);
    EXPECT_EQ(control->commandEnabled, 0);
    EXPECT_EQ(control->states.size(), draws);
    // A disabled command is not performed; an enabled one goes up the chain.
    EXPECT_TRUE(control->HandleMouseDown(&press));
    EXPECT_TRUE(host->performed.empty());
    save->SetEnabled(true, false);
    EXPECT_TRUE(control->HandleMouseDown(&press));
    EXPECT_EQ(host->performed, (std::vector<std::pair<Pane*, int32_t>>{{control, 7}}));
    control->states.clear();
    save->SetLongValue(nullptr, 1, false);
    Draw();
    EXPECT_EQ(control->states, (std::vector<int32_t>{1}));
    // Binding to 0 leaves it unbound: the command no longer tells it.
    control->BindCommand(0);
    EXPECT_EQ(control->GetCommand(), nullptr);
    control->valueDirty = 0;
    save->SetLongValue(nullptr, 3, false);
    EXPECT_EQ(control->valueDirty, 0);
}

TEST_F(CommandControls, ControlsFollowTheirCommandsValueAndEnabledState) {
    auto* shown = new SampleControl(host, 7, 0, 0);
    auto* hidden = new SampleControl(host, 7, 70, 0);
    auto* box = new View(host);
    auto* parked = new SampleControl(box, 7, 140, 0);
    hidden->SetVisible(false);
    box->SetVisible(false);
    ASSERT_TRUE(parked->hiddenByAncestor);
    for (SampleControl* control : {shown, hidden, parked}) control->refreshes = 0;
    save->SetEnabled(false, true);
    EXPECT_GT(shown->refreshes, 0);
    EXPECT_EQ(hidden->refreshes, 0);
    EXPECT_EQ(parked->refreshes, 0);
    for (SampleControl* control : {shown, hidden, parked}) {
        EXPECT_EQ(control->commandEnabled, 0);
        EXPECT_EQ(control->GetDrawState(), kControlStateDisabled);
    }
    // A value told to the controls marks them; the sender is not told.
    shown->valueDirty = hidden->valueDirty = 0;
    shown->refreshes = 0;
    save->SetLongValue(hidden, 2, true);
    EXPECT_EQ(shown->valueDirty, 1);
    EXPECT_EQ(hidden->valueDirty, 0);
    EXPECT_EQ(shown->refreshes, 1);
    // The same value again tells nobody.
    save->SetLongValue(nullptr, 2, true);
    EXPECT_EQ(shown->refreshes, 1);
    save->SetEnabled(true, false);
    EXPECT_EQ(shown->GetDrawState(), 2);
    // Shown again, a control looks at its value afresh.
    hidden->valueDirty = 0;
    hidden->SetVisible(true);
    EXPECT_EQ(hidden->valueDirty, 1);
}

// A command enabling or disabling its controls: each takes the state, and
// each shown one is refreshed once for the state (when it changed) and once
// for the value, drawn at once only for the value with redraw; a hidden or
// parked control, or one in a hidden window, only takes the flags. Many
// controls bound to one command are each told the same way.
TEST_F(CommandControls, EnablingTellsEachControlByItsState) {
    struct Row {
        const char* name;
        bool ownHidden, parkedInBox, windowHidden, alreadyInState, redraw;
        int refreshes, refreshesNow;
        bool drawn, invalid;
    } rows[] = {
        {"shown", false, false, false, false, false, 2, 0, false, true},
        // The drawing at once leaves nothing waiting.
        {"shown, redraw", false, false, false, false, true, 2, 1, true, false},
        {"already in the state", false, false, false, true, false, 1, 0, false, true},
        {"already, redraw", false, false, false, true, true, 1, 1, true, false},
        {"hidden", true, false, false, false, true, 0, 0, false, false},
        {"parked", false, true, false, false, true, 0, 0, false, false},
        {"window hidden", false, false, true, false, true, 0, 0, false, false},
    };
    for (const Row& row : rows) {
        for (int count : {1, 40}) {
            WindowView* w = OpenWindow(320, 120);
            auto* commands = new CommandHost(w);
            Command* command = commands->Add(7, "Save");
            View* box = row.parkedInBox ? new View(commands) : commands;
            std::vector<SampleControl*> controls;
            for (int i = 0; i < count; ++i) controls.push_back(new SampleControl(box, 7, (i % 8) * 30, (i / 8) * 20));
            for (SampleControl* control : controls) {
                if (row.ownHidden) control->SetVisible(false);
                if (row.alreadyInState) control->SetEnabledState(false, false);
                control->valueDirty = 0;
            }
            if (row.parkedInBox) box->SetVisible(false);
            if (row.windowHidden) w->SetVisible(false);
            ValidateWhole(w);
            for (SampleControl* control : controls) {
                control->refreshes = control->refreshesNow = 0;
                control->states.clear();
            }
            command->SetEnabled(false, row.redraw);
            for (SampleControl* control : controls) {
                EXPECT_EQ(control->commandEnabled, 0) << row.name;
                EXPECT_EQ(control->valueDirty, 1) << row.name;
                EXPECT_EQ(control->refreshes, row.refreshes) << row.name;
                EXPECT_EQ(control->refreshesNow, row.refreshesNow) << row.name;
                EXPECT_EQ(control->states, row.drawn ? std::vector<int32_t>{kControlStateDisabled}
                                                     : std::vector<int32_t>{})
                    << row.name;
            }
            EXPECT_EQ(!UpdateRegionEmpty(w), row.invalid) << row.name << " " << count;
            // The same state again tells nobody.
            for (SampleControl* control : controls) control->refreshes = 0;
            command->SetEnabled(false, row.redraw);
            for (SampleControl* control : controls) EXPECT_EQ(control->refreshes, 0) << row.name;
        }
    }
}

TEST_F(CommandControls, TheValueComesFromTheCommandOrIsCleared) {
    auto* control = new SampleControl(host, 7);
    FourByteValue target(55);
    EXPECT_EQ(save->GetValue(), nullptr);
    control->GetValueInto(&target);
    ASSERT_NE(save->GetValue(), nullptr);
    EXPECT_EQ(target.GetLong(0), 0);
    save->SetLongValue(nullptr, 9, false);
    control->GetValueInto(&target);
    EXPECT_EQ(target.GetLong(0), 9);
    control->BindCommand(0);
    target.SetLong(4, 0);
    control->GetValueInto(&target);
    EXPECT_EQ(target.GetLong(0), 0);
}

TEST_F(CommandControls, PlaceholderModesDrawNeutralOrNothing) {
    auto* control = new SampleControl(host, 7);
    save->SetLongValue(nullptr, 1, false);
    control->SetPlaceholderMode(1);
    Draw();
    EXPECT_EQ(control->neutral, 1);
    EXPECT_TRUE(control->states.empty());
    control->SetPlaceholderMode(2);
    Draw();
    EXPECT_EQ(control->neutral, 1);
    EXPECT_TRUE(control->states.empty());
    control->SetPlaceholderMode(0);
    Draw();
    EXPECT_EQ(control->states, (std::vector<int32_t>{1}));
}

TEST_F(CommandControls, ACopySharesTheSourcesCommandWhereTheIdIsUnknown) {
    auto* source = new SampleControl(host, 7, 30, 40);
    source->SetTitleFromText("Save");
    save->SetEnabled(false, false);
    auto* elsewhere = new View(window);
    auto* copy = new SampleControl(elsewhere, 0);
    ASSERT_EQ(elsewhere->FindCommand(7), nullptr);
    copy->CopyFrom(elsewhere, source, nullptr);
    EXPECT_EQ(copy->GetCommand(), save);
    EXPECT_EQ(copy->commandEnabled, 0);
    EXPECT_EQ(copy->locationH, 30);
    EXPECT_EQ(copy->locationV, 40);
    EXPECT_EQ(copy->x, elsewhere->x + 30);
    ASSERT_NE(copy->GetTitle(), nullptr);
    char text[32];
    copy->GetTitle()->GetCString(text, sizeof text, kAnsiKind);
    EXPECT_STREQ(text, "Save");
    save->SetEnabled(true, false);
    EXPECT_EQ(copy->commandEnabled, 1);
    EXPECT_EQ(source->commandEnabled, 1);
}

TEST_F(CommandControls, ACommandDestroyedFirstLeavesItsControlsUnbound) {
    auto* control = new SampleControl(host, 7);
    host->commands.clear();
    delete save;
    EXPECT_EQ(control->GetCommand(), nullptr);
    EXPECT_EQ(control->GetDrawState(), kControlStateDisabled);
    EventRecord press = Press(1, 1);
    control->HandleMouseDown(&press);
    EXPECT_TRUE(host->performed.empty());
    // And a control destroyed first leaves its command, which then tells
    // nobody (the sanitizers would see a told control that is gone).
    Command* other = host->Add(8, "Other");
    auto* second = new SampleControl(host, 8);
    other->SetLongValue(nullptr, 1, true);
    EXPECT_EQ(second->valueDirty, 1);
    delete second;
    other->SetLongValue(nullptr, 2, true);
    other->SetEnabled(false, true);
}

TEST_F(CommandControls, ATargetControlMustBeShownEnabledAndAMember) {
    auto* control = new SampleControl(host, 7);
    EXPECT_FALSE(control->CanBecomeTarget());
    control->SetFocusMember(true);
    EXPECT_TRUE(control->CanBecomeTarget());
    save->SetEnabled(false, false);
    EXPECT_FALSE(control->CanBecomeTarget());
    save->SetEnabled(true, false);
    host->SetVisible(false);
    EXPECT_FALSE(control->CanBecomeTarget());
    EXPECT_TRUE(control->IsCommandControl());
}

// --- Descriptions ---

void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }

// A host-order description: the header, and a title field at titleAt.
std::vector<uint8_t> Description(int32_t commandId, int32_t titleAt, const std::string& title, size_t size) {
    std::vector<uint8_t> data(size, 0);
    Put32(data, 0, commandId);
    Put32(data, 4, 12);
    Put32(data, 8, 14);
    Put32(data, 12, 0);
    Put32(data, 16, 30);
    if (titleAt >= 0) {
        data[size_t(titleAt)] = uint8_t(title.size());
        std::memcpy(data.data() + titleAt + 1, title.data(), title.size());
    }
    return data;
}

class ControlDescriptions : public CommandControls {
protected:
    void SetUp() override {
        CommandControls::SetUp();
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Controls.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
    }
    void TearDown() override {
        delete file;
        TbxResetResources();
        CommandControls::TearDown();
    }
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& data) {
        file->RemoveResourceById(type, id);
        ASSERT_EQ(file->AddResource(type, id, nullptr, data.data(), int32_t(data.size())), id);
    }
    static std::string TitleOf(Pane* pane) {
        if (!pane->GetTitle()) return "";
        char text[64];
        pane->GetTitle()->GetCString(text, sizeof text, kAnsiKind);
        return text;
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
};

TEST_F(ControlDescriptions, TheHeaderPlacesBindsAndTitlesTheControl) {
    host->Add(5, "Print");
    Add(MakeFourCharCode("XBUT"), 200, Description(7, 20, "Go", 56));
    auto* built = new SampleControl(host, file, MakeFourCharCode("XBUT"), 200, 0);
    EXPECT_EQ(built->GetCommand(), save);
    EXPECT_EQ(built->locationH, 12);
    EXPECT_EQ(built->locationV, 14);
    EXPECT_EQ(built->width, 60); // 0: the kind's default
    EXPECT_EQ(built->height, 30);
    EXPECT_EQ(TitleOf(built), "Go");
    // A command id given wins over the description's.
    auto* given = new SampleControl(host, file, MakeFourCharCode("XBUT"), 200, 5);
    EXPECT_EQ(given->GetCommandId(), 5);
    // A missing description: the default place and size, no title.
    auto* missing = new SampleControl(host, file, MakeFourCharCode("XBUT"), 201, 0);
    EXPECT_FALSE(missing->description.present);
    EXPECT_EQ(missing->locationH, 0);
    EXPECT_EQ(missing->locationV, 0);
    EXPECT_EQ(missing->width, 60);
    EXPECT_EQ(missing->height, 20);
    EXPECT_EQ(missing->GetTitle(), nullptr);
    EXPECT_EQ(missing->GetCommand(), nullptr);
}

// Every description type, cut at every length and with its title's length
// byte damaged: nothing is read outside the resource (the sanitizers watch),
// a description shorter than the header gives the default place, and a
// title is taken only when it lies wholly inside.
TEST_F(ControlDescriptions, CutAndDamagedDescriptionsAreReadOnlyWithinTheirSize) {
    const ResType types[] = {MakeFourCharCode("XBUT"), MakeFourCharCode("XCHK"), MakeFourCharCode("XMBU"),
                             MakeFourCharCode("XEDT"), MakeFourCharCode("XDRP"), MakeFourCharCode("XICO"),
                             MakeFourCharCode("XKLI"), MakeFourCharCode("XTXT"), MakeFourCharCode("XCCH")};
    for (ResType type : types) {
        const char name[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
        int32_t titleAt = TitleOffsetOfDescription(type);
        std::vector<uint8_t> whole = Description(7, titleAt, "Title", 64);
        for (size_t size = 1; size <= whole.size(); ++size) {
            for (uint8_t length : {uint8_t(5), uint8_t(31), uint8_t(255)}) {
                std::vector<uint8_t> data(whole.begin(), whole.begin() + long(size));
                if (titleAt >= 0 && size_t(titleAt) < size) data[size_t(titleAt)] = length;
                Add(type, 300, data);
                auto* control = new SampleControl(host, file, type, 300, 0);
                std::string context = std::string(name) + " size " + std::to_string(size);
                bool header = size >= 20;
                EXPECT_EQ(control->description.present, header) << context;
                EXPECT_EQ(control->locationH, header ? 12 : 0) << context;
                EXPECT_EQ(control->height, header ? 30 : 20) << context;
                EXPECT_EQ(control->GetCommand(), header ? save : nullptr) << context;
                // A length byte past the field's 31 characters reads the field.
                int32_t fits = titleAt >= 0 ? int32_t(size) - titleAt - 1 : -1;
                bool titled = header && titleAt >= 0 && fits >= std::min<int32_t>(length, 31);
                EXPECT_EQ(TitleOf(control), titled ? "Title" : "") << context << " length " << int(length);
                delete control;
            }
        }
    }
}

} // namespace

int ControlDescriptionFuzzInput(const uint8_t* data, size_t size);

namespace {

// The fuzz target's campaign: every type's seed cut at every length and
// damaged at random, and header values and title lengths at their limits.
TEST(ControlDescriptionFuzz, DamagedAndCutDescriptionsAreRefusedOrReadBackTheSame) {
    std::mt19937 random(47);
    int accepted = 0, refused = 0;
    // The types in the order the target's first byte picks them.
    const ResType order[] = {MakeFourCharCode("XBUT"), MakeFourCharCode("XCHK"), MakeFourCharCode("XMBU"),
                             MakeFourCharCode("XEDT"), MakeFourCharCode("XDRP"), MakeFourCharCode("XICO"),
                             MakeFourCharCode("XKLI"), MakeFourCharCode("XTXT"), MakeFourCharCode("XCCH"),
                             MakeFourCharCode("XPCH")};
    for (uint8_t selector = 0; selector < 10; ++selector) {
        ResType type = order[selector];
        std::vector<uint8_t> seed = {selector};
        std::vector<uint8_t> body = Description(7, TitleOffsetOfDescription(type), "Seed title", 64);
        seed.insert(seed.end(), body.begin(), body.end());
        for (size_t cut = 1; cut <= seed.size(); ++cut)
            (ControlDescriptionFuzzInput(seed.data(), cut) ? accepted : refused)++;
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> damaged = seed;
            DamageBytes(damaged, random);
            (ControlDescriptionFuzzInput(damaged.data(), damaged.size()) ? accepted : refused)++;
        }
        std::vector<uint8_t> limits = seed;
        for (size_t at = 1; at < 21; ++at) limits[at] = at % 4 == 0 ? 0x7F : 0xFF;
        EXPECT_EQ(ControlDescriptionFuzzInput(limits.data(), limits.size()), 1);
        if (TitleOffsetOfDescription(type) >= 0) {
            limits[size_t(1 + TitleOffsetOfDescription(type))] = 0xFF;
            EXPECT_EQ(ControlDescriptionFuzzInput(limits.data(), limits.size()), 1);
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
    // The edit and drop-down readers keep a scratch file; it goes with the
    // test, while the object heap it lives in is still there.
    EditDropDescriptionFuzzDone();
}

TEST_F(CommandControls, AWindowOfControlsInTheirStatesIsSavedAsPng) {
    host->Add(8, "Open")->SetLongValue(nullptr, 1, false);
    host->Add(9, "Close")->SetEnabled(false, false);
    struct Row {
        int32_t commandId;
        uint8_t mode;
        const char* title;
    } rows[] = {{99, 0, "Unbound"}, {7, 0, "Save"}, {8, 0, "Open"}, {9, 0, "Close"}, {7, 1, "Neutral"}, {7, 2, "None"}};
    std::vector<SampleControl*> controls;
    int32_t h = 4;
    for (const Row& row : rows) {
        auto* control = new SampleControl(host, row.commandId, h, 10);
        control->SetTitleFromText(row.title);
        control->SetPlaceholderMode(row.mode);
        controls.push_back(control);
        h += 52;
    }
    for (SampleControl* control : controls) control->SetSize(48, 20, false);
    Draw();
    EXPECT_EQ(controls[0]->states, (std::vector<int32_t>{kControlStateDisabled}));
    EXPECT_EQ(controls[1]->states, (std::vector<int32_t>{0}));
    EXPECT_EQ(controls[2]->states, (std::vector<int32_t>{1}));
    EXPECT_EQ(controls[3]->states, (std::vector<int32_t>{kControlStateDisabled}));
    EXPECT_EQ(controls[4]->neutral, 1);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    ASSERT_NE(pixels, nullptr);
    // Each drawn control frames its rectangle; the last is not drawn.
    for (size_t n = 0; n < controls.size(); ++n) {
        uint32_t corner = pixels->At(controls[n]->x, controls[n]->y + 10);
        EXPECT_EQ(corner != 0xFFFFFFu, n + 1 < controls.size()) << n;
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/controls_command_controls.png"));
}

} // namespace
