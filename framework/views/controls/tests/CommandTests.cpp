// Commands and command tables: value propagation to bound controls, menus
// and menu bars (the sender left out), radio groups, the enabled state, the
// edit commands, tables read from 'XCOM' (free slots, group resources, ids
// too large to hold) and a campaign over damaged and cut resources.
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandTable.h"
#include "framework/views/controls/CommandControls.h"
#include "framework/views/controls/tests/CommandTableFuzz.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/Menu.h"
#include "framework/graphics/MenuBar.h"
#include "framework/views/KeyResources.h"
#include "platform/screen/tests/DamageBytes.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Observers that write down what they are told.
struct Log {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

// The control's operations are final, so the recorder hears them where
// they end: the refresh each asks for (an unplaced control counts as shown).
// A refresh after the enabled flag moved comes from SetEnabledState, any
// other from ValueChanged.
class RecordingControl : public CommandControl {
public:
    RecordingControl(Log* log, const char* name) : CommandControl(nullptr, 0), log_(log), name_(name) {}
    void Refresh(bool redraw) override {
        // Compares the flag with the one last heard, since Refresh itself is not told why it was
        // called. The first refresh after a change is logged as "enabled" or "disabled"; the next,
        // with the flag settled, is logged as a value.
        if (commandEnabled != heardEnabled_) {
            heardEnabled_ = commandEnabled;
            log_->Add(name_ + (commandEnabled ? " enabled" : " disabled") + (redraw ? " redraw" : ""));
        } else {
            log_->Add(name_ + (redraw ? " value redraw" : " value"));
        }
    }
    // Binds as a control does.
    void Bind(Command* target) {
        // Sets both directions of the link: the control's pointer and the command's list. Tests
        // undo the list half with RemoveControl before the control goes out of scope, unless the
        // command dies first.
        command = target;
        target->AddControl(this);
    }

private:
    Log* log_;
    std::string name_;
    // Starts as enabled, so the first refresh from an enabled command is logged as a value and not
    // as a change of state.
    uint8_t heardEnabled_ = 1;
};

// Built with no pane and an empty Build, so it needs no window or port. It logs the command's id
// alone, so changes of value, title and state look the same here.
class RecordingMenu : public Menu {
public:
    explicit RecordingMenu(Log* log) : Menu(static_cast<Pane*>(nullptr), 0), log_(log) {}
    void Build(GraphicsPort*, bool, bool) override {}
    void CommandChanged(Command* command) override { log_->Add("menu " + std::to_string(command->GetId())); }
    void ForgetCommand(Command* command) override {
        log_->Add("menu forgets " + std::to_string(command->GetId()));
    }

private:
    Log* log_;
};

class RecordingBar : public MenuBar {
public:
    explicit RecordingBar(Log* log) : MenuBar(nullptr, nullptr, 0), log_(log) {}
    void UpdateFromCommand(Command* command) override { log_->Add("bar " + std::to_string(command->GetId())); }

private:
    Log* log_;
};

std::string Text(StringObject* text) {
    char out[256];
    text->GetCString(out, sizeof out, kAnsiKind);
    return out;
}

// Callers pass String(...).get() inline, so the object dies at the end of that statement. Tests
// that read a title or value back later rely on the command having its own copy.
std::unique_ptr<UnicodeString255> String(const char* text) {
    auto string = std::make_unique<UnicodeString255>();
    string->SetFromAnsiText(text);
    return string;
}

TEST(Commands, AValueReachesEveryObserverButTheSender) {
    Log log;
    // Declared before its observers and so destroyed after them. That is why the test takes every
    // observer off before it ends: the command must not still list one that is gone.
    Command command(5, String("Bold").get(), false);
    RecordingControl a(&log, "a"), b(&log, "b"), c(&log, "c");
    RecordingMenu menu(&log);
    RecordingBar bar(&log);
    a.Bind(&command), b.Bind(&command), c.Bind(&command);
    command.AddMenu(&menu);
    command.AddMenuBar(&bar);

    // The order is controls as they were bound, then menus, then menu bars. As the sender, b gets
    // no refresh and its valueDirty stays 0, while a is marked dirty.
    command.SetLongValue(&b, 1, true);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a value redraw", "c value redraw", "menu 5", "bar 5"}));
    EXPECT_EQ(command.GetValueLong(), 1);
    EXPECT_EQ(a.valueDirty, 1);
    EXPECT_EQ(b.valueDirty, 0);

    // The same value again tells nobody; on an undefined value it does.
    log.lines.clear();
    command.SetLongValue(nullptr, 1, true);
    EXPECT_TRUE(log.lines.empty());
    command.SetValueUndefined(nullptr, false);
    EXPECT_TRUE(command.IsValueUndefined());
    log.lines.clear();
    command.SetLongValue(nullptr, 1, false);
    // With a null sender nobody is left out: three controls, one menu and one bar make five lines.
    // The number is still 1, so it is the undefined state that makes this count as a change.
    EXPECT_EQ(log.lines.size(), 5u);
    EXPECT_FALSE(command.IsValueUndefined());

    // A removed observer hears nothing more.
    command.RemoveControl(&a);
    command.RemoveMenu(&menu);
    command.RemoveMenuBar(&bar);
    log.lines.clear();
    command.SetLongValue(nullptr, 0, false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"b value", "c value"}));
    command.RemoveControl(&b);
    command.RemoveControl(&c);
}

TEST(Commands, SettingTheHeldObjectNotifiesOnceAndChangesNothing) {
    Log log;
    Command command(4);
    RecordingControl a(&log, "a");
    a.Bind(&command);
    command.SetLongValue(nullptr, 7, false);
    DataObject* held = command.GetValue();
    log.lines.clear();
    // Passing the command its own object must not free it before it is stored again. Although both
    // flags are true, a hears one refresh, and that without redraw.
    command.SetValue(nullptr, held, true, true);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a value"}));
    EXPECT_EQ(command.GetValue(), held);
    EXPECT_EQ(command.GetValueLong(), 7);

    // Another object: before and after, the copy kept.
    FourByteValue other(9);
    log.lines.clear();
    // The first refresh comes without redraw while the old value is being left, the second with
    // the redraw asked for. The command holds an object of its own, so other may go out of scope.
    command.SetValue(nullptr, &other, false, true);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a value", "a value redraw"}));
    EXPECT_NE(command.GetValue(), &other);
    EXPECT_EQ(command.GetValueLong(), 9);
    command.RemoveControl(&a);
}

TEST(Commands, EnablingTellsControlsQuietlyThenEveryObserver) {
    Log log;
    Command command(3);
    RecordingControl a(&log, "a");
    RecordingMenu menu(&log);
    a.Bind(&command);
    command.AddMenu(&menu);
    command.SetEnabled(true, true); // unchanged
    EXPECT_TRUE(log.lines.empty());
    command.SetEnabled(false, true);
    // Two passes. The first moves the control's enabled flag and asks for no redraw, though redraw
    // was requested; the second is the ordinary notice to controls and menus and carries the
    // redraw.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a disabled", "a value redraw", "menu 3"}));
    EXPECT_FALSE(command.IsEnabled());
    EXPECT_EQ(a.commandEnabled, 0);
    command.RemoveControl(&a);
    command.RemoveMenu(&menu);
}

TEST(Commands, ATitleGoesToMenusThenBarsAndAnEqualOneToNobody) {
    Log log;
    Command command(2, String("Copy").get(), false);
    RecordingControl a(&log, "a");
    RecordingMenu menu(&log);
    RecordingBar bar(&log);
    a.Bind(&command);
    command.AddMenu(&menu);
    command.AddMenuBar(&bar);
    // Equality goes by the text, since this is a different object from the one the command was
    // made with.
    command.SetTitle(String("Copy").get());
    EXPECT_TRUE(log.lines.empty());
    command.SetTitle(String("Copy Cells").get());
    // Control a is still bound but logs nothing: a new title is passed to menus and bars and not
    // to controls.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"menu 2", "bar 2"}));
    UnicodeString255 title;
    command.GetTitle(&title);
    EXPECT_EQ(Text(&title), "Copy Cells");
    command.RemoveControl(&a);
    command.RemoveMenu(&menu);
    command.RemoveMenuBar(&bar);
}

TEST(Commands, ACommandDestroyedFirstClearsItsControlsAndMenus) {
    Log log;
    RecordingControl a(&log, "a"), b(&log, "b");
    RecordingMenu menu(&log);
    RecordingBar bar(&log);
    {
        // The inner scope makes the command die before its observers, the reverse of the other
        // tests. Its destructor has to clear the controls' pointers, so no RemoveControl follows.
        Command command(11);
        a.Bind(&command), b.Bind(&command);
        command.AddMenu(&menu);
        command.AddMenuBar(&bar);
    }
    EXPECT_EQ(a.command, nullptr);
    EXPECT_EQ(b.command, nullptr);
    // The single line shows that the controls are cleared without a refresh and that the bar gets
    // no UpdateFromCommand call.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"menu forgets 11"}));
}

TEST(Commands, StringValuesAndValuesFromTheDataList) {
    Log log;
    Command command(6);
    RecordingControl a(&log, "a");
    a.Bind(&command);
    command.SetStringValue(nullptr, String("Red").get(), false);
    EXPECT_EQ(command.GetValue()->GetTypeCode(), kStringType);
    command.SetStringValue(nullptr, String("Red").get(), false); // equal: nobody told
    EXPECT_EQ(log.lines.size(), 1u);
    // The comparison minds case: "Red" to "red" is a change and adds the second line, where the
    // equal "Red" above added none.
    command.SetStringValue(nullptr, String("red").get(), false);
    EXPECT_EQ(log.lines.size(), 2u);

    // Holds 10, 20, 30 at positions 1 to 3. The command takes this very array and not a copy, as
    // GetData shows below, and the test does not delete it.
    auto* items = new LongArray(3);
    for (int32_t i = 1; i <= 3; ++i) items->SetLong(10 * i, i);
    command.SetData(items, false);
    // Takes position 2, so the text value gives way to a long of 20. The type code is checked as
    // well because the kind of value changes with it.
    command.SetValueFromDataItem(nullptr, 2, false);
    EXPECT_EQ(command.GetValue()->GetTypeCode(), kLongType);
    EXPECT_EQ(command.GetValueLong(), 20);
    // Null stands for the command's own value, 20, found at position 2. Positions start at 1,
    // which leaves 0 free to mean not found.
    EXPECT_EQ(command.FindValueInData(nullptr), 2);
    FourByteValue thirty(30), absent(31);
    EXPECT_EQ(command.FindValueInData(&thirty), 3);
    EXPECT_EQ(command.FindValueInData(&absent), 0);
    // Setting the list already held must not free it first, or the command would be left with a
    // dead pointer.
    command.SetData(items, false); // the same object: kept
    EXPECT_EQ(command.GetData(), items);

    FourByteValue target(5);
    command.ApplyValueTo(&target);
    EXPECT_EQ(target.GetLong(-1), 20);
    Command empty(7);
    // A command without a value writes 0 into the target, replacing the 20 from before, and does
    // not leave it untouched. Without a data list the search gives 0.
    empty.ApplyValueTo(&target);
    EXPECT_EQ(target.GetLong(-1), 0);
    EXPECT_EQ(empty.FindValueInData(&thirty), 0);
    command.RemoveControl(&a);
}

// A radio group: leader 20 with members 21, 22, 23.
class RadioGroup : public ::testing::Test {
protected:
    void SetUp() override {
        // Both halves of the group link are made here, the member's pointer to its leader and the
        // leader's list, as the table's checks expect to find them.
        for (int32_t i = 0; i < 3; ++i) {
            members[i] = std::make_unique<Command>(21 + i);
            members[i]->SetGroupLeader(&leader);
            leader.AddGroupMember(members[i].get());
            controls[i] = std::make_unique<RecordingControl>(&log, ("m" + std::to_string(21 + i)).c_str());
            controls[i]->Bind(members[i].get());
        }
        leaderControl.Bind(&leader);
    }
    void TearDown() override {
        // Uses every member without a null check, so a test that destroys one has to put another
        // in its place.
        for (int32_t i = 0; i < 3; ++i) members[i]->RemoveControl(controls[i].get());
        leader.RemoveControl(&leaderControl);
    }
    // The leader's value comes first, then members 21, 22 and 23. The leader holds the id of the
    // selected member, a member 1 when selected and 0 when not.
    std::vector<int32_t> Values() {
        return {leader.GetValueLong(), members[0]->GetValueLong(), members[1]->GetValueLong(),
                members[2]->GetValueLong()};
    }

    // Members are destroyed in reverse order: controls before the commands, the grouped commands
    // before their leader, and the log last, as the recorders keep a pointer to it.
    Log log;
    Command leader{20, nullptr, true};
    std::unique_ptr<Command> members[3];
    std::unique_ptr<RecordingControl> controls[3];
    RecordingControl leaderControl{&log, "leader"};
};

TEST_F(RadioGroup, SelectingAMemberClearsTheOthersAndSetsTheLeader) {
    members[0]->SetLongValue(nullptr, 1, false);
    log.lines.clear();
    // Selects 22 while 21 is on. The notice before the change skips m22's control because it is
    // the sender; the one after the change reaches it too. m23 is told although it was not on, and
    // the leader's value moves from 21 to 22 without a line from its control.
    members[1]->SetLongValue(controls[1].get(), 1, true);
    EXPECT_EQ(Values(), (std::vector<int32_t>{22, 0, 1, 0}));
    // The member's own observers before, each other member as it is
    // cleared, then everyone of the member again; the leader is not told.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"m21 value", "m23 value", "m22 value redraw"}));
    // Already selected: nothing happens.
    log.lines.clear();
    members[1]->SetLongValue(nullptr, 1, true);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(RadioGroup, TheLeadersValueChecksOneMemberOrShowsAllMixed) {
    // Works the other way round from selecting a member: the value 23 is looked up as an id, so
    // command 23 gets 1 and the others 0.
    leader.SetLongValue(nullptr, 23, false);
    EXPECT_EQ(Values(), (std::vector<int32_t>{23, 0, 0, 1}));
    leader.SetLongValue(nullptr, kGroupMixedValue, false);
    // Mixed is no member's id. The leader keeps it as its value and all three members get 2, the
    // third state beside 0 and 1.
    EXPECT_EQ(Values(), (std::vector<int32_t>{kGroupMixedValue, 2, 2, 2}));
    for (auto& member : members) EXPECT_EQ(member->GetValue()->GetTypeCode(), kLongType);
    // A member holding a text value is given a long one.
    members[0]->SetStringValue(nullptr, String("x").get(), false);
    leader.SetLongValue(nullptr, 21, false);
    EXPECT_EQ(members[0]->GetValue()->GetTypeCode(), kLongType);
    EXPECT_EQ(Values(), (std::vector<int32_t>{21, 1, 0, 0}));
}

TEST_F(RadioGroup, ALeaderOrMemberDestroyedLeavesTheGroupWithoutDanglingLinks) {
    members[2]->RemoveControl(controls[2].get());
    // RemoveControl took the control off the command's list, so the command's destructor will not
    // reach it to clear this pointer.
    controls[2]->command = nullptr; // unbound, as a control that let go of it
    members[2].reset();
    // The destroyed member took itself off the leader's list. Otherwise the next SetLongValue on
    // the leader would walk into freed memory.
    EXPECT_EQ(leader.GetGroupMembers()->GetCount(), 2);
    leader.SetLongValue(nullptr, 22, false);
    EXPECT_EQ(members[1]->GetValueLong(), 1);
    {
        // A second leader that lives for this block alone. Its destructor must clear the leader
        // pointer of the member that was moved to it.
        Command other(30, nullptr, true);
        members[0]->SetGroupLeader(&other);
        other.AddGroupMember(members[0].get());
    }
    EXPECT_EQ(members[0]->GetGroupLeader(), nullptr);
    members[0]->SetLongValue(nullptr, 1, false); // a plain command now
    EXPECT_EQ(members[0]->GetValueLong(), 1);
    // TearDown calls RemoveControl through this pointer. The new command was not given that
    // control, so removing one that is not listed has to do nothing.
    members[2] = std::make_unique<Command>(23); // for TearDown
}

TEST(CommandTables, CreatingDeletingAndFindingCommands) {
    CommandTable table;
    // Ids run from 1 to kMaxCommandId. Zero, a negative id, one past the limit and an id already
    // taken all give null and leave the table as it was.
    EXPECT_EQ(table.CreateCommand(0, nullptr), nullptr);
    EXPECT_EQ(table.CreateCommand(-4, nullptr), nullptr);
    EXPECT_EQ(table.CreateCommand(kMaxCommandId + 1, nullptr), nullptr);
    Command* four = table.CreateCommand(4, String("Four").get());
    ASSERT_NE(four, nullptr);
    // The count is the highest slot and not the number of commands: a lone command 4 makes it 4,
    // with slots 1 to 3 free.
    EXPECT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.CreateCommand(4, nullptr), nullptr); // taken
    EXPECT_EQ(table.GetCommand(4), four);
    EXPECT_EQ(table.GetCommand(3), nullptr);
    EXPECT_EQ(table.GetCommand(0), nullptr);
    EXPECT_EQ(table.GetCommand(5), nullptr);
    EXPECT_TRUE(table.IsCommandEnabled(4));
    // A free slot reads as disabled, so callers may ask about an id without first checking that a
    // command is there.
    EXPECT_FALSE(table.IsCommandEnabled(2));
    four->SetEnabled(false, false);
    EXPECT_FALSE(table.IsCommandEnabled(4));
    table.DeleteCommand(4);
    table.DeleteCommand(99);
    EXPECT_EQ(table.GetCommand(4), nullptr);
    // Deleting frees the slot but does not lower the count, so loops up to GetCount must skip null
    // commands. Deleting 99, past the end, does nothing.
    EXPECT_EQ(table.GetCount(), 4);
    // Reserving less than is already held succeeds, and too large a request is refused. Neither
    // changes the count.
    EXPECT_TRUE(table.Reserve(2));
    EXPECT_FALSE(table.Reserve(kMaxCommandId + 101));
    EXPECT_EQ(table.GetCount(), 4);
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
}

TEST(CommandTables, EditCommandsTakeTheirTitlesAlwaysAndTheirStatesOnChange) {
    CommandTable table;
    Log log;
    RecordingControl cut(&log, "cut");
    // Id 4 is left out on purpose: the update has to step over a free slot among the edit
    // commands.
    for (int32_t id : {1, 2, 3, 5}) table.CreateCommand(id, String("Old").get());
    cut.Bind(table.GetCommand(3));
    // Commands 1, 2, 3 and 5 enabled: bits 0, 1, 2 and 4.
    EXPECT_FALSE(table.UpdateEditCommands(0x17, String("Undo Typing").get(), String("Redo").get(), false));
    UnicodeString255 title;
    table.GetCommand(1)->GetTitle(&title);
    EXPECT_EQ(Text(&title), "Undo Typing");
    table.GetCommand(2)->GetTitle(&title);
    EXPECT_EQ(Text(&title), "Redo");
    EXPECT_TRUE(log.lines.empty());

    // Bit n stands for command n + 1. 0x17 is 1 + 2 + 4 + 16 and 0x13 lacks the 4, so bit 2 drops
    // and command 3 alone is disabled. The result tells whether a state changed or the update was
    // forced; the new titles in the call above still gave false.
    EXPECT_TRUE(table.UpdateEditCommands(0x13, String("Undo").get(), String("Redo").get(), false));
    EXPECT_FALSE(table.IsCommandEnabled(3));
    EXPECT_TRUE(table.IsCommandEnabled(5));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"cut disabled", "cut value"}));
    // Forced: set again (with redraw) though nothing differs.
    log.lines.clear();
    EXPECT_TRUE(table.UpdateEditCommands(0x13, String("Undo").get(), String("Redo").get(), true));
    EXPECT_TRUE(log.lines.empty()); // unchanged states tell nobody
    // The control is destroyed before the table, so it must leave the command's list first.
    table.GetCommand(3)->RemoveControl(&cut);
}

// Tables read from 'XCOM' resources in a file of the test's own.
class CommandResources : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetResources();
        // Opened after the reset, so that the reset does not take this file with it.
        file = new ToolboxResourceFile((folder / "Commands.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
    }
    void TearDown() override {
        // Closes the file while its folder still exists: the folder is a field of the fixture and
        // is destroyed after TearDown.
        delete file;
        TbxResetResources();
    }
    // Lays out a two-byte count and then 36 bytes an entry: the id in four, the title's length in
    // one, its text in the other 31. Three entries make 2 + 3 * 36 = 110 bytes. The text is copied
    // without a length check, so titles here must fit in 31 bytes.
    static std::vector<uint8_t> Resource(const std::vector<std::pair<int32_t, std::string>>& entries) {
        std::vector<uint8_t> data(2);
        auto count = int16_t(entries.size());
        std::memcpy(data.data(), &count, 2);
        for (const auto& [id, title] : entries) {
            uint8_t entry[36] = {};
            std::memcpy(entry, &id, 4);
            entry[4] = uint8_t(title.size());
            std::memcpy(entry + 5, title.data(), title.size());
            data.insert(data.end(), entry, entry + 36);
        }
        return data;
    }
    // Removes the id first so a test can call this again with new data. The name matters for group
    // resources, which are found by it. A failed ASSERT leaves this helper, not the calling test.
    void Add(int16_t id, const std::vector<uint8_t>& data, const char* name = nullptr) {
        UnicodeString63 text;
        if (name) text.SetFromAnsiText(name);
        file->RemoveResourceById(kCommandResourceType, id);
        ASSERT_EQ(file->AddResource(kCommandResourceType, id, name ? &text : nullptr, data.data(),
                                    int32_t(data.size())),
                  id);
    }
    // The command must exist; the pointer is used unchecked.
    std::string TitleOf(const CommandTable& table, int32_t id) {
        UnicodeString255 title;
        table.GetCommand(id)->GetTitle(&title);
        return Text(&title);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
};

TEST_F(CommandResources, IdsNeedNotBeDenseAndAnIdOfZeroMakesNothing) {
    Add(128, Resource({{3, "Three"}, {0, "Nothing"}, {250, "Last"}}));
    CommandTable table;
    table.Load(file, 128);
    EXPECT_EQ(table.GetCount(), 250);
    // Of the 250 slots, 3 and 250 are held, which leaves 248 free. The entry with id 0 is passed
    // over without ending the load, since "Last" comes after it.
    int32_t free = 0;
    for (int32_t id = 1; id <= table.GetCount(); ++id) free += table.GetCommand(id) == nullptr;
    EXPECT_EQ(free, 248);
    EXPECT_EQ(TitleOf(table, 3), "Three");
    EXPECT_EQ(TitleOf(table, 250), "Last");
    EXPECT_EQ(table.GetCommand(0), nullptr);
    EXPECT_EQ(table.GetCommand(251), nullptr);
    CheckCommandTable(table);
    // A missing resource empties the table.
    table.Load(file, 129);
    EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(CommandResources, ALeadersMembersComeFromTheResourceItsTitleNames) {
    // A negative id marks a leader: -10 makes command 10, and its title "Align" is the name of the
    // resource its members are read from.
    Add(128, Resource({{1, "Cut"}, {-10, "Align"}, {1, "Cut again"}}));
    Add(300, Resource({{11, "Left"}, {-12, "Right"}, {0, ""}, {10, "Itself"}}), "Align");
    CommandTable table;
    table.Load(file, 128);
    EXPECT_EQ(table.GetCount(), 12);
    EXPECT_EQ(TitleOf(table, 1), "Cut again"); // a later entry takes the slot
    Command* align = table.GetCommand(10);
    ASSERT_NE(align, nullptr);
    EXPECT_TRUE(align->IsGroupLeader());
    // Four entries give two members: 11 and 12 are kept, 0 is skipped, and 10, the leader's own
    // id, does not replace the leader or join its own group.
    EXPECT_EQ(align->GetGroupMembers()->GetCount(), 2);
    Command* right = table.GetCommand(12);
    ASSERT_NE(right, nullptr);
    EXPECT_FALSE(right->IsGroupLeader()); // the sign means nothing there
    EXPECT_EQ(right->GetGroupLeader(), align);
    EXPECT_EQ(TitleOf(table, 11), "Left");
    CheckCommandTable(table);

    // The group works through the table.
    table.GetCommand(11)->SetLongValue(nullptr, 1, false);
    EXPECT_EQ(align->GetValueLong(), 11);
    align->SetLongValue(nullptr, kGroupMixedValue, false);
    EXPECT_EQ(table.GetCommand(11)->GetValueLong(), 2);
    EXPECT_EQ(right->GetValueLong(), 2);
    // Deleting the leader leaves members without a leader.
    table.DeleteCommand(10);
    EXPECT_EQ(right->GetGroupLeader(), nullptr);
}

TEST_F(CommandResources, AnIdTooLargeToHoldStopsTheLoadWithTheCommandsMade) {
    // The bounds are tried on both signs because the size of the id decides. INT32_MIN is a case
    // of its own, as its negation does not fit in 32 bits.
    for (int32_t huge : {kMaxCommandId + 1, INT32_MAX, INT32_MIN, -(kMaxCommandId + 1)}) {
        Add(128, Resource({{2, "Two"}, {7, "Seven"}, {huge, "Huge"}, {9, "Never"}}));
        CommandTable table;
        table.Load(file, 128);
        // The load stops at the bad entry: 2 and 7 stay, and 9 is not reached even though its id
        // is fine.
        EXPECT_EQ(table.GetCount(), 7) << huge;
        EXPECT_NE(table.GetCommand(2), nullptr);
        CheckCommandTable(table);
    }
    // In a group resource too: the members before it stay, nothing after.
    Add(128, Resource({{-5, "Group"}, {6, "After"}}));
    Add(129, Resource({{40, "A"}, {INT32_MAX, "B"}, {41, "C"}}), "Group");
    CommandTable table;
    table.Load(file, 128);
    // The stop carries outward. Leader 5 and member 40 are kept, 41 is not read, and neither is 6,
    // which follows the leader in the outer resource.
    EXPECT_EQ(table.GetCount(), 40);
    EXPECT_EQ(table.GetCommand(6), nullptr);
    EXPECT_EQ(table.GetCommand(5)->GetGroupMembers()->GetCount(), 1);
    // The largest id that may be held is.
    Add(128, Resource({{kMaxCommandId, "Max"}}));
    table.Load(file, 128);
    EXPECT_EQ(table.GetCount(), kMaxCommandId);
}

// Damaged and cut copies of good resources, the group resource included.
TEST(CommandTableFuzz, DamagedAndCutResourcesKeepTheTableSound) {
    TbxResetResources();
    // Builds the same 36-byte entry as the fixture's Resource, repeated here because this test
    // does not use the fixture.
    auto entry = [](std::vector<uint8_t>& data, int32_t id, const char* title) {
        uint8_t bytes[36] = {};
        std::memcpy(bytes, &id, 4);
        bytes[4] = uint8_t(std::strlen(title));
        std::memcpy(bytes + 5, title, std::strlen(title));
        data.insert(data.end(), bytes, bytes + 36);
    };
    std::vector<uint8_t> table = {0, 0}, group = {0, 0};
    int16_t three = 3, four = 4;
    std::memcpy(table.data(), &three, 2);
    std::memcpy(group.data(), &four, 2);
    entry(table, 1, "Open"), entry(table, -8, "Group"), entry(table, 30, ":9000,2");
    entry(group, 9, "A"), entry(group, 10, "B"), entry(group, -11, "C"), entry(group, 0, "");
    // The seed: the first byte splits the input between the two resources.
    size_t total = table.size() + group.size();
    // Searches for the byte that makes the target cut exactly between the two. The table has 110
    // bytes and the group 146, 256 together; 110 * 256 / 255 rounds down to 110, so split is 110.
    uint8_t split = 0;
    while (split < 255 && size_t(split) * total / 255 != table.size()) ++split;
    // Needed because the loop also ends at 255 without a match. If entries are added and the
    // payload grows, some sizes can no longer be reached by a single byte.
    ASSERT_EQ(size_t(split) * total / 255, table.size());
    std::vector<uint8_t> seed = {split};
    seed.insert(seed.end(), table.begin(), table.end());
    seed.insert(seed.end(), group.begin(), group.end());
    EXPECT_EQ(CommandTableFuzzInput(seed.data(), seed.size()), 1);

    // A fixed seed makes the damage the same from run to run, so a failing round can be repeated.
    std::mt19937 random(47);
    int accepted = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> damaged = seed;
        // Every third round cuts the seed to a length from 1 to 256 of its 257 bytes; the others
        // damage bytes. A length of 1 leaves both resources empty.
        if (round % 3 == 0)
            damaged.resize(1 + random() % (damaged.size() - 1));
        else
            DamageBytes(damaged, random);
        if (round % 7 == 0 && damaged.size() > 3) { // a count near the limit
            damaged[1] = 0x7F, damaged[2] = 0xFF;
        }
        accepted += CommandTableFuzzInput(damaged.data(), damaged.size());
    }
    // Guards the campaign itself: if nearly all inputs were refused at once, the table's checks
    // would pass without having looked at any commands.
    EXPECT_GT(accepted, 100);
    // Closes and deletes the target's file before the resources are reset for the tests that
    // follow.
    CommandTableFuzzDone();
    TbxResetResources();
}

} // namespace
