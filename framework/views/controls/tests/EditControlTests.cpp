// The edit control: built from 'XEDT' (place, size, filter kind, cut
// descriptions), committing on Tab and on a consumed Enter, a rejecting
// supervisor, hiding while focused, clones, the edit commands and the
// text it shows while not focused.
#include "framework/views/controls/EditControl.h"

#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/FocusGroups.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/text/EntryFilters.h"
#include "framework/views/text/TextPane.h"
#include "framework/views/text/tests/TextPaneProbe.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes 'XEDT' resources into a scratch file, builds edit controls from them in a real window and
// drives them with keys, messages and drawing. A committed text goes from the pane into the
// control's command and then up to the JudgingHost, which notes it and may turn it down. Resources
// 10 and 11 are bound to commands 1 and 2, so a test can follow a value by asking the command, the
// pane or the host. EnterEatingControl swaps in a pane that uses up Enter, to reach the commit
// that happens without a change of focus.
constexpr ResType kEdit = MakeFourCharCode("XEDT");

void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }
void Put16(std::vector<uint8_t>& data, size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); }

// A host-order 'XEDT': command, place, size, title and filter kind.
std::vector<uint8_t> EditBytes(int32_t commandId, int32_t h, int32_t v, int32_t w, int32_t ht, int16_t filterKind,
                               const char* title = "", size_t size = 58) {
    // The description is laid out in full and then copied into a buffer of the wanted size. A
    // smaller size cuts it off mid-field, and a larger one leaves zeros after byte 58.
    std::vector<uint8_t> data(size, 0);
    std::vector<uint8_t> full(58, 0);
    Put32(full, 0, commandId);
    Put32(full, 4, h);
    Put32(full, 8, v);
    Put32(full, 12, w);
    Put32(full, 16, ht);
    // The title is a length byte at 20 with its characters from 21, so it must end before the
    // filter kind at 54.
    full[20] = uint8_t(std::strlen(title));
    std::memcpy(full.data() + 21, title, std::strlen(title));
    Put16(full, 54, filterKind);
    std::memcpy(data.data(), full.data(), std::min(size, full.size()));
    return data;
}

// A supervisor that can turn the text down, and keeps what it was offered.
class JudgingHost : public CommandHost {
public:
    using CommandHost::CommandHost;
    // By the time the message arrives the command already holds the new text, so reading the
    // command shows what is being offered. The text is noted before the reject test, which is why
    // refused texts count in offered but never reach performed.
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code > 0) {
            if (Command* command = FindCommand(code); command && command->GetValue()) {
                UnicodeString255 text;
                command->ApplyValueTo(&text);
                offered.push_back(NarrowText(&text));
            }
            if (reject) return false;
        }
        return CommandHost::HandleMessage(sender, code, argument);
    }
    std::vector<std::string> offered;
    bool reject = false;
};

// A pane that keeps Enter for itself, as a filter of an owner might.
class EnterEatingPane : public TextPane {
public:
    using TextPane::TextPane;
    // An answer of 0 means the key was used and 1 that it was not. Plain Enter and Return give 0
    // without changing the text; with Ctrl they give 1, so the control sees a key its pane left
    // alone.
    int32_t HandleKeyDown(void* keyEvent) override {
        auto* key = static_cast<KeyEvent*>(keyEvent);
        if (key->keyCode == kKeyEnter || key->keyCode == kKeyReturn) return key->IsCtrlDown() ? 1 : 0;
        return TextPane::HandleKeyDown(keyEvent);
    }
};

class EnterEatingControl : public EditControl {
public:
    using EditControl::EditControl;
    // The frame is inset by 2 on each side, so a control of 120 by 22 gets a pane of 116 by 18.
    // The filter is set before the value is shown, and the pane is stored in textPane first
    // because ShowValueInPane works on it.
    void CreateTextPane() override {
        RectShape frame(2, 2, width - 4, height - 4);
        textPane = new EnterEatingPane(this, &frame);
        textPane->SetFilter(filter, false);
        ShowValueInPane();
    }
};

class EditControls : public ViewFixture {
protected:
    // The commands are added before any control is built, since a control looks its command up by
    // id through the host. Only the descriptions are stored here; each test makes its own
    // controls.
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Edits.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        window = OpenWindow(300, 160);
        host = new JudgingHost(window);
        first = host->Add(1, "First");
        second = host->Add(2, "Second");
        SetText(first, "old");
        Add(10, EditBytes(1, 10, 10, 120, 22, 0, "Name"));
        Add(11, EditBytes(2, 10, 40, 120, 22, -1));
        port = window->PreparePort();
    }
    // The port is released while its window still exists, and the file is deleted only after the
    // base fixture has finished its own teardown.
    void TearDown() override {
        window->ReleasePort();
        SetDrawingRecording(false);
        ClearDrawingLog();
        TermTextPaneModule();
        EventQueueReset();
        ViewFixture::TearDown();
        delete file;
        TbxResetResources();
    }
    void Add(int16_t id, const std::vector<uint8_t>& data) {
        // Any resource with the same id goes first, so a test can store a new description under
        // one id again and again, as the loop over the filter kinds does with 20.
        file->RemoveResourceById(kEdit, id);
        ASSERT_EQ(file->AddResource(kEdit, id, nullptr, data.data(), int32_t(data.size())), id);
    }
    // This changes the command only. Tests that need a control to notice call ValueChanged on it
    // themselves.
    static void SetText(Command* command, const char* text) {
        MacString255 s;
        s.SetFromMacText(text);
        command->SetStringValue(nullptr, &s, false);
    }
    static std::string ValueOf(Command* command) {
        UnicodeString255 text;
        command->ApplyValueTo(&text);
        return NarrowText(&text);
    }
    Pane* Target() { return window->GetTarget(); }
    // Returns 0 when the key was used and 1 when it was not.
    int32_t Press(uint8_t macKey, uint8_t ch = 0, uint16_t modifiers = 0) {
        return PressKey(window, macKey, ch, modifiers);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    WindowView* window = nullptr;
    JudgingHost* host = nullptr;
    Command* first = nullptr;
    Command* second = nullptr;
    GraphicsPort* port = nullptr;
};

TEST_F(EditControls, BuiltFromTheirDescriptions) {
    // The last argument is 0, so the command id comes from the description: its 1 leads to the
    // first command.
    auto* named = new EditControl(host, port, file, 10, 0);
    EXPECT_EQ(named->GetCommand(), first);
    EXPECT_EQ((std::vector<int32_t>{named->locationH, named->locationV, named->width, named->height}),
              (std::vector<int32_t>{10, 10, 120, 22}));
    EXPECT_EQ(named->id, 10);
    EXPECT_TRUE(named->focusMember);
    EXPECT_EQ(named->cursorId, 1);
    EXPECT_EQ(named->GetFilter(), nullptr);
    EXPECT_TRUE(named->valueDirty);
    named->SetFocusMember(false);
    // The cursor follows membership: it was 1 as a focus member and drops to 0 on leaving.
    EXPECT_EQ(named->cursorId, 0);
    // Each filter kind, and kinds that name none; a description cut before
    // the kind has none.
    const std::pair<int16_t, bool> kinds[] = {{-1, true}, {-2, true}, {-3, true}, {-4, true},
                                              {-5, false}, {0, false}, {3, false}};
    for (auto [kind, filtered] : kinds) {
        Add(20, EditBytes(2, 0, 0, 50, 20, kind));
        auto* control = new EditControl(host, port, file, 20, 0);
        EXPECT_EQ(control->GetFilter() != nullptr, filtered) << kind;
        if (kind == -2) {
            char16_t minus = u'-';
            EXPECT_FALSE(control->GetFilter()->AcceptChar(&minus, 0)) << "the unsigned integer filter";
        }
    }
    // The kind takes bytes 54 and 55. With 55 bytes only half of it is there, so the -1 must not
    // be read.
    Add(21, EditBytes(2, 5, 6, 50, 20, -1, "", 55));
    EXPECT_EQ((new EditControl(host, port, file, 21, 0))->GetFilter(), nullptr);
    // Without a description the control keeps its view's place and size.
    auto* missing = new EditControl(host, port, file, 99, 2);
    EXPECT_EQ(missing->width, host->width);
    EXPECT_EQ(missing->height, host->height);
    // With no description to name a command, the id passed to the constructor, 2, decides.
    EXPECT_EQ(missing->GetCommand(), second);
    // A clone shares the command itself but not the filter.
    auto* numbers = new EditControl(host, port, file, 11, 0);
    ASSERT_NE(numbers->GetFilter(), nullptr);
    auto* copy = static_cast<EditControl*>(numbers->Clone(host, port));
    EXPECT_EQ(copy->GetCommand(), second);
    EXPECT_EQ(copy->GetFilter(), nullptr);
    EXPECT_EQ(copy->width, 120);
    // A clone starts without a pane, because a pane exists only while a control has the focus.
    EXPECT_EQ(copy->GetTextPane(), nullptr);
}

TEST_F(EditControls, TabCommitsEvenUntypedAndARejectionKeepsTheFocus) {
    auto* name = new EditControl(host, port, file, 10, 0);
    auto* numbers = new EditControl(host, port, file, 11, 0);
    // Taking the focus creates the pane, fills it from the command and selects the whole text, so
    // the first typed character replaces the old value.
    ASSERT_TRUE(name->RequestTarget());
    ASSERT_NE(name->GetTextPane(), nullptr);
    EXPECT_EQ(PaneText(name->GetTextPane()), "old");
    EXPECT_EQ(PaneSelection(name->GetTextPane()), (std::pair<int32_t, int32_t>{0, 3}));
    // Key code 48 with character 9 is Tab. The name control commits first and the focus then moves
    // on to the numbers control.
    EXPECT_EQ(Press(48, 9), 0);
    EXPECT_EQ(Target(), numbers);
    ASSERT_EQ(host->performed.size(), 1u) << "Tab commits with nothing typed";
    EXPECT_EQ(host->performed[0], (std::pair<Pane*, int32_t>{name, 1}));
    EXPECT_EQ(name->GetTextPane(), nullptr) << "the pane goes with the focus";
    // The number control's filter works in its pane; a rejection puts the
    // old value back, keeps the typed text and the focus.
    SetText(second, "12");
    // The numbers control already opened its pane when Tab reached it. Giving up the focus and
    // taking it again makes a fresh pane that shows 12, fully selected.
    numbers->ValueChanged(false);
    numbers->ResignTarget(nullptr);
    ASSERT_TRUE(numbers->BecomeTarget());
    // The filter refuses the letter, so the key comes back unused. The 7 then replaces the
    // selected 12 and the 5 follows it, giving 75.
    EXPECT_EQ(Press(0, 'x'), 1);
    EXPECT_EQ(Press(0, '7'), 0);
    EXPECT_EQ(Press(0, '5'), 0);
    host->reject = true;
    EXPECT_EQ(Press(48, 9), 1);
    EXPECT_EQ(Target(), numbers);
    EXPECT_EQ(host->offered.back(), "75");
    // The command briefly held 75 while the host judged it, and the refusal put 12 back. The pane
    // keeps 75 and stays modified, so the user can correct it or try again.
    EXPECT_EQ(ValueOf(second), "12");
    ASSERT_NE(numbers->GetTextPane(), nullptr);
    EXPECT_EQ(PaneText(numbers->GetTextPane()), "75");
    EXPECT_TRUE(numbers->GetTextPane()->IsModified());
    EXPECT_TRUE(numbers->GetTextPane()->isTarget);
    // Accepted: the value is the text and the pane is no longer modified.
    host->reject = false;
    // Commit offers the same 75 again without any new typing, because the pane is still marked as
    // modified.
    EXPECT_TRUE(numbers->Commit());
    EXPECT_EQ(ValueOf(second), "75");
    EXPECT_FALSE(numbers->GetTextPane()->IsModified());
    EXPECT_TRUE(numbers->Commit()) << "nothing left to commit";
    // The second Commit succeeds without asking the host, so the count stays at three.
    EXPECT_EQ(host->offered.size(), 3u) << "offered: old, 75 (rejected), 75";
}

TEST_F(EditControls, AConsumedEnterCommitsInPlaceButCtrlReturnDoesNot) {
    auto* control = new EnterEatingControl(host, port, file, 10, 0);
    ASSERT_TRUE(control->RequestTarget());
    // The n replaces the selected "old", which leaves the pane modified for the steps below.
    EXPECT_EQ(Press(0, 'n'), 0);
    // The pane answers 1 for this key, so the control does not treat it as consumed and no commit
    // follows.
    EXPECT_EQ(Press(36, 13, kCommandKey), 1) << "Ctrl+Return is the owner's";
    EXPECT_TRUE(host->performed.empty());
    EXPECT_EQ(ValueOf(first), "old");
    // Here the pane answers 0, and that is what makes the control commit while it keeps both focus
    // and pane.
    EXPECT_EQ(Press(76), 0);
    ASSERT_EQ(host->performed.size(), 1u);
    EXPECT_EQ(ValueOf(first), "n");
    EXPECT_EQ(Target(), control);
    EXPECT_FALSE(control->GetTextPane()->IsModified());
    // Enter again with nothing changed commits nothing.
    EXPECT_EQ(Press(76), 0);
    EXPECT_EQ(host->performed.size(), 1u);
}

TEST_F(EditControls, HidingReleasesTheFocusWithoutCommitting) {
    auto* control = new EditControl(host, port, file, 10, 0);
    ASSERT_TRUE(control->RequestTarget());
    // Leaves a typed but uncommitted text in the pane, so that a commit on hiding would show up in
    // the command.
    Press(0, 'q');
    control->SetVisible(false);
    EXPECT_EQ(Target(), nullptr);
    EXPECT_FALSE(control->isTarget);
    EXPECT_TRUE(host->performed.empty());
    EXPECT_EQ(ValueOf(first), "old");
    EXPECT_EQ(Press(0, 'r'), 1) << "a hidden control takes no keys";
}

TEST_F(EditControls, EditCommandsGoToThePaneAndTheValueIsShownUnfocused) {
    auto* control = new EditControl(host, port, file, 10, 0);
    // The edit commands are answered by the pane, so without one there are no flags, no state and
    // no accepted data type.
    EXPECT_EQ(control->GetEditCommandFlags(), 0);
    EXPECT_FALSE(control->HasEditCommandState());
    EXPECT_FALSE(control->AcceptsDataType(MakeFourCharCode("TEXT")));
    // Unfocused, the control draws the value as the box's label.
    SetDrawingRecording(true);
    // Recording is on only around this draw, so the log searched below holds the drawing of the
    // unfocused control.
    window->Render(port);
    SetDrawingRecording(false);
    bool shown = false;
    for (const std::string& line : DrawingLog()) shown = shown || line.find("old") != std::string::npos;
    EXPECT_TRUE(shown);
    ASSERT_TRUE(control->RequestTarget());
    EXPECT_TRUE(control->AcceptsDataType(MakeFourCharCode("TEXT")));
    // Clear (6) empties the selected text through the pane.
    EXPECT_TRUE(control->HandleMessage(nullptr, 6, 0));
    EXPECT_EQ(PaneText(control->GetTextPane()), "");
    EXPECT_TRUE(control->HasEditCommandState());
    // A value changed elsewhere shows at the next draw.
    SetText(first, "new");
    // ValueChanged marks the shown value as stale. The next Render loads it into the open pane and
    // clears valueDirty.
    control->ValueChanged(false);
    window->Render(port);
    EXPECT_EQ(PaneText(control->GetTextPane()), "new");
    EXPECT_FALSE(control->valueDirty);
    // The pane follows the control's size.
    control->SetSize(200, 30, false);
    // The inset of 2 on each side holds after resizing: 200 gives 196 and 30 gives 26.
    EXPECT_EQ(control->GetTextPane()->width, 196);
    EXPECT_EQ(control->GetTextPane()->height, 26);
    // The string value a long becomes.
    first->SetLongValue(nullptr, 42, false);
    // EnsureValue replaces the command's long value with a string one, so 42 becomes "42".
    control->EnsureValue();
    EXPECT_EQ(first->GetValue()->GetTypeCode(), int32_t(kStringType));
    EXPECT_EQ(ValueOf(first), "42");
}

} // namespace
