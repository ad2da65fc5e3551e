// The debugger's state: breakpoints and their markers, the stored lists per
// user, catches made from text, the panes told of changes, the memory
// shortages counted per minute.
#include "engine/tools/debugger/tests/DebuggerFixture.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/TickClock.h"

#include <memory>

namespace {

// A null handle gives an empty vector, so a list that was not written compares as no bytes.
std::vector<uint8_t> BytesOf(Handle h) {
    return h ? std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : std::vector<uint8_t>{};
}

// The caller disposes the handle. The copy is skipped for an empty vector, whose data pointer may
// be null.
Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

class Debugger : public DebuggerFixture {
protected:
    DebuggerState& State() { return *GetDebuggerState(); }
    // Gives back the new breakpoint's id, or 0 when it is refused, as for a duplicate or a code id
    // the method table lacks.
    int32_t Add(int16_t codeId, int16_t statement, bool stored) {
        ProjectMethodRef reference(codeId, true);
        return State().AddBreakpoint(&reference, statement, stored);
    }
    // Works on a copy and frees the written handle, so it can be called before and after a read to
    // compare the two forms.
    std::vector<uint8_t> StoredBreakpoints() {
        Handle h = 0;
        EXPECT_EQ(State().WriteBreakpoints(&h), 0);
        std::vector<uint8_t> bytes = BytesOf(h);
        TbxDisposeHandle(h);
        return bytes;
    }
    std::vector<uint8_t> StoredCatches() {
        Handle h = 0;
        EXPECT_EQ(State().WriteCatches(&h), 0);
        std::vector<uint8_t> bytes = BytesOf(h);
        TbxDisposeHandle(h);
        return bytes;
    }
};

// Covers both ways a marker gets set: on a list already loaded when the breakpoint is added, and
// on a list loaded afterwards.
TEST_F(Debugger, ABreakpointIsAddedOnceAndMarksItsStatementInLoadedCode) {
    SetMethods({{"Tally", 40}});
    Handle ten = Statements(10);
    DebuggerNoteFormResourceLoaded(40, ten, 10);
    const int32_t id = Add(40, 3, true);
    EXPECT_GT(id, 0);
    EXPECT_EQ(Add(40, 3, true), 0) << "the same stored breakpoint twice";
    EXPECT_EQ(State().breakpoints.GetCount(), 1);
    EXPECT_EQ(State().StatementMarker(ten, 3), id);
    EXPECT_EQ(State().MarkerIcon(int16_t(id)), kBreakpointIcon);
    EXPECT_EQ(Add(77, 1, true), 0) << "a method not in the structure";

    // Loaded again: statement 3 is marked, statement 12 of ten is not.
    const int32_t beyond = Add(40, 12, true);
    EXPECT_GT(beyond, 0);
    Handle again = Statements(10);
    DebuggerNoteFormResourceLoaded(40, again, 10);
    EXPECT_EQ(State().StatementMarker(again, 3), id);
    // Runs to 12 on purpose: 11 and 12 lie past the ten lines, and asking for their marker must
    // answer 0.
    for (int16_t s = 1; s <= 12; ++s) {
        if (s == 3) continue;
        EXPECT_EQ(State().StatementMarker(again, s), 0) << s;
    }

    // Removing clears the marker in every loaded copy.
    ProjectMethodRef reference(40, true);
    State().RemoveBreakpoint(&reference, 3);
    EXPECT_EQ(State().StatementMarker(ten, 3), 0);
    EXPECT_EQ(State().StatementMarker(again, 3), 0);
    EXPECT_EQ(State().MarkerIcon(int16_t(id)), 0) << "no breakpoint has the id now";
    // These values can stand in a code list without being breakpoint ids, so they have no
    // breakpoint icon.
    for (int16_t own : {kCodeListMarkA, kCodeListMarkB, int16_t(0)}) EXPECT_EQ(State().MarkerIcon(own), 0);
}

TEST_F(Debugger, ReleasingCodeDeletesItsTemporaryBreakpointsOnly) {
    SetMethods({{"Tally", 40}, {"Other", 41}});
    Handle lines = Statements(8);
    DebuggerNoteFormResourceLoaded(40, lines, 8);
    const int32_t stored = Add(40, 2, true);
    const int32_t temporary = Add(40, 4, false);
    // Same statement number as the temporary one above but in method 41, which shows that the
    // deletion goes by method and not by statement alone.
    const int32_t elsewhere = Add(41, 4, false);
    EXPECT_EQ(State().StatementMarker(lines, 4), 0) << "a temporary breakpoint sets no marker here";
    EXPECT_EQ(State().MarkerIcon(int16_t(temporary)), kTemporaryBreakpointIcon);
    State().ToggleBreakpoint(stored);
    EXPECT_EQ(State().MarkerIcon(int16_t(stored)), kDisabledEntryIcon);
    // Only tells the debugger that the list is going. The handle stays in the fixture's owned list
    // and is freed in TearDown.
    DebuggerNoteHandleListDisposed(lines);
    EXPECT_NE(State().FindBreakpoint(stored), nullptr);
    EXPECT_EQ(State().FindBreakpoint(temporary), nullptr);
    EXPECT_NE(State().FindBreakpoint(elsewhere), nullptr) << "another method's stays";
    EXPECT_EQ(State().StatementMarker(lines, 2), 0) << "the list is no longer noted";
}

// Takes both lists through a full round trip, then spoils single header or tag fields to see each
// refusal.
TEST_F(Debugger, StoredListsReadBackAndRefuseOtherVersionsAndTags) {
    SetMethods({{"Tally", 40}});
    Add(40, 2, true);
    Add(40, 5, false);
    const int32_t third = Add(40, 7, true);
    uint8_t text[64] = "1+1";
    int32_t length = 3;
    // The limit of 63 is one less than the buffer's size, and the length is passed by address.
    ASSERT_TRUE(State().SetBreakpointCondition(third, text, &length, 63));
    State().breakpoints.At(0)->SetSkipCount(12);
    std::vector<uint8_t> breakpoints = StoredBreakpoints();
    // The stored form opens with two 32-bit fields: the version in bytes 0 to 3 and the count in
    // bytes 4 to 7.
    int32_t version, count;
    std::memcpy(&version, breakpoints.data(), 4);
    std::memcpy(&count, breakpoints.data() + 4, 4);
    EXPECT_EQ(version, -2);
    EXPECT_EQ(count, 2) << "the temporary breakpoint is not stored";

    State().AddCommandCatch(5);
    ExplorerListEntry* expression = State().MakeCatchFromText(reinterpret_cast<const uint8_t*>("vTotal+1"), 8);
    ASSERT_NE(expression, nullptr);
    State().AddCatch(expression);
    std::vector<uint8_t> catches = StoredCatches();
    std::memcpy(&version, catches.data(), 4);
    EXPECT_EQ(version, -3);

    // Read back, the same bytes are written again.
    Handle h = HandleOf(breakpoints);
    EXPECT_EQ(State().ReadBreakpoints(h), 0);
    TbxDisposeHandle(h);
    // Reading replaces the list instead of adding to it: three breakpoints were there, two were
    // stored, and two are left.
    EXPECT_EQ(State().breakpoints.GetCount(), 2);
    EXPECT_EQ(StoredBreakpoints(), breakpoints);
    h = HandleOf(catches);
    EXPECT_EQ(State().ReadCatches(h), 0);
    TbxDisposeHandle(h);
    EXPECT_EQ(State().catches.GetCount(), 2);
    EXPECT_EQ(StoredCatches(), catches);

    // Another version reads as -1 with the list emptied.
    for (int32_t other : {-1, -4, 2}) {
        std::vector<uint8_t> changed = breakpoints;
        std::memcpy(changed.data(), &other, 4);
        h = HandleOf(changed);
        EXPECT_EQ(State().ReadBreakpoints(h), -1) << other;
        TbxDisposeHandle(h);
        EXPECT_EQ(State().breakpoints.GetCount(), 0);
    }
    std::vector<uint8_t> changed = catches;
    // In little-endian order these bytes are -2, the version of the breakpoint list, which the
    // catch reader must refuse because its own is -3.
    std::memcpy(changed.data(), "\xfe\xff\xff\xff", 4);
    h = HandleOf(changed);
    EXPECT_EQ(State().ReadCatches(h), -1);
    TbxDisposeHandle(h);
    // An unknown tag: -108, nothing kept.
    changed = catches;
    // Byte 8 follows the version and the count, so this overwrites the tag of the first entry.
    std::memcpy(changed.data() + 8, "XXXX", 4);
    h = HandleOf(changed);
    EXPECT_EQ(State().ReadCatches(h), -108);
    TbxDisposeHandle(h);
    EXPECT_EQ(State().catches.GetCount(), 0);
}

TEST_F(Debugger, BreakpointsOfMethodsGoneFromTheStructureAreDroppedWhenRead) {
    SetMethods({{"Tally", 40}, {"Gone", 41}});
    Add(40, 1, true);
    Add(41, 1, true);
    std::vector<uint8_t> stored = StoredBreakpoints();
    // The method table changes between writing and reading. Both methods had to exist earlier, or
    // the second breakpoint would have been refused when added.
    SetMethods({{"Tally", 40}});
    Handle h = HandleOf(stored);
    EXPECT_EQ(State().ReadBreakpoints(h), 0);
    TbxDisposeHandle(h);
    ASSERT_EQ(State().breakpoints.GetCount(), 1);
    EXPECT_EQ(State().breakpoints.At(0)->method->value, 40);
}

// Saves under several users in turn, then checks what read-only mode blocks and what a later load
// brings back.
TEST_F(Debugger, EachUserKeepsItsOwnBreakpointsUnlessTheStructureIsReadOnly) {
    SetMethods({{"Tally", 40}});
    Add(40, 2, true);
    // An empty list where none is stored adds nothing.
    CurrentUser = 5;
    DebuggerQuit(1);
    EXPECT_EQ(GetResource(kCatchResource, 5, 0), 0u);
    State().AddCommandCatch(12);
    const struct {
        int16_t user;
        // User 0 is stored under resource id 1, while user 5 uses its own number.
        int16_t id;
    } cases[] = {{5, 5}, {0, 1}};
    for (const auto& c : cases) {
        CurrentUser = c.user;
        // Saving leaves the lists in memory, which is why the second user in the table can store
        // the same entries without adding them again.
        DebuggerQuit(1);
        EXPECT_NE(GetResource(kBreakpointResource, c.id, 0), 0u) << c.user;
        EXPECT_NE(GetResource(kCatchResource, c.id, 0), 0u) << c.user;
    }
    // Read only: nothing saved, and loading empties the list.
    CurrentUser = 7;
    StructureReadOnly = 1;
    DebuggerQuit(1);
    EXPECT_EQ(GetResource(kBreakpointResource, 7, 0), 0u);
    // User 5 has a stored list, so the empty result below comes from the read-only flag and not
    // from a missing resource.
    CurrentUser = 5;
    State().LoadBreakpoints();
    EXPECT_EQ(State().breakpoints.GetCount(), 0);
    StructureReadOnly = 0;
    DebuggerOpenDatabase();
    EXPECT_EQ(State().breakpoints.GetCount(), 1) << "user 5's list";
    // Saved again over the existing resource.
    Add(40, 3, true);
    DebuggerQuit(1);
    // Passing 1 saves and passing 0 clears, so the saving call has to come first for the two
    // breakpoints to be found again.
    DebuggerQuit(0);
    EXPECT_EQ(State().breakpoints.GetCount(), 0) << "cleared at the quit's end";
    State().LoadBreakpoints();
    EXPECT_EQ(State().breakpoints.GetCount(), 2);
}

// The kind of catch follows from the text: a plain name gives a variable, a leading 0xD7 byte
// makes that variable interprocess, and anything to be computed gives an expression.
TEST_F(Debugger, CatchesAreMadeFromWhatIsTyped) {
    const struct {
        const char* text;
        FourCharCode tag;
        uint8_t interprocess;
    } cases[] = {
        {"vTotal+1", MakeFourCharCode("Expr"), 0},
        {"vTotal", MakeFourCharCode("Vari"), 0},
        {"\xD7vShared", MakeFourCharCode("Vari"), 1},
    };
    for (const auto& c : cases) {
        ExplorerListEntry* entry =
            State().MakeCatchFromText(reinterpret_cast<const uint8_t*>(c.text), int32_t(std::strlen(c.text)));
        ASSERT_NE(entry, nullptr) << c.text;
        EXPECT_EQ(entry->GetTag(), c.tag) << c.text;
        // The cast holds only for entries tagged "Vari", so the tag is tested first and other
        // kinds count as 0.
        const uint8_t interprocess =
            c.tag == MakeFourCharCode("Vari") ? static_cast<VariableCatch*>(entry)->interprocess : uint8_t(0);
        EXPECT_EQ(interprocess, c.interprocess) << c.text;
        // An entry that was never handed to AddCatch still belongs to the test.
        delete entry;
    }
    EXPECT_EQ(State().MakeCatchFromText(reinterpret_cast<const uint8_t*>(""), 0), nullptr);
    // Replacing keeps the id; an unknown id drops the new entry.
    ExplorerListEntry* first = State().AddCommandCatch(5);
    const int32_t id = first->id;
    auto* method = new MethodCatch();
    State().ReplaceCatch(id, method);
    // Compares pointers: the list holds the very object passed in, so the test must not delete it.
    EXPECT_EQ(State().FindCatch(id), method);
    State().ReplaceCatch(9999, new MethodCatch());
    EXPECT_EQ(State().catches.GetCount(), 1);
    State().DeleteCatch(id);
    EXPECT_EQ(State().catches.GetCount(), 0);
}

// A pane that counts the change messages it gets.
class CountingPane : public DialogItem {
public:
    // Answers true to every message but counts only the change message, so other traffic cannot
    // disturb the totals.
    bool HandleMessage(intptr_t a, intptr_t, intptr_t, intptr_t) override {
        if (a == kDebuggerChangedMessage) ++changes;
        return true;
    }
    int changes = 0;
};

TEST_F(Debugger, PanesAreToldOfStoredChangesOnly) {
    SetMethods({{"Tally", 40}});
    CountingPane pane;
    State().AddToNotifyList(&pane);
    // Registering the same pane again must not double its messages; the count of 1 further down
    // depends on it.
    State().AddToNotifyList(&pane);
    Add(40, 1, false);
    EXPECT_EQ(pane.changes, 0) << "a temporary breakpoint tells nobody";
    const int32_t id = Add(40, 2, true);
    EXPECT_EQ(pane.changes, 1) << "registered once";
    State().ToggleBreakpoint(id);
    // The count goes from 1 to 3 by the toggle and this first removal. The second removal finds no
    // entry and sends nothing.
    State().RemoveBreakpointById(id);
    State().RemoveBreakpointById(id);
    EXPECT_EQ(pane.changes, 3) << "an id no entry has changes nothing";
    // The pane is a local of this test and is gone before TearDown destroys the debugger state, so
    // it must leave the list here.
    State().RemoveFromNotifyList(&pane);
    State().ClearBreakpoints();
    EXPECT_EQ(pane.changes, 3);
}

TEST_F(Debugger, ShortagesAreCountedPerMinute) {
    ClockUseManual(1000);
    // The fixture made its object before the clock was set by hand, so a new one is made that
    // knows only the manual time.
    DestroyDebuggerObject();
    CreateDebuggerObject();
    EXPECT_EQ(DebuggerReleaseMemory(), 0);
    ClockAdvanceTicks(3000);
    DebuggerReleaseMemory();
    EXPECT_EQ(State().shortagesLastMinute, 0);
    // A tick is a sixtieth of a second, so a minute is 3600 ticks. The calls fall at 1000, 4000
    // and 4601: the second is 3000 ticks in and still within the minute, the third is 3601 ticks
    // in and past it.
    ClockAdvanceTicks(601);
    DebuggerReleaseMemory();
    // The call that turns the minute is counted in the minute it closes, giving 3, and the new
    // minute starts at 0.
    EXPECT_EQ(State().shortagesLastMinute, 3) << "the minute turned on the third call";
    EXPECT_EQ(State().shortagesThisMinute, 0);
}

} // namespace
