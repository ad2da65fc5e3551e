// The commands on the form in use, typed as method lines: a form of three
// pages runs for the test process, and each line leaves its request in the
// form in use or changes the objects it designates.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Windows.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Variables.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Writes a counted string: a length byte, then the characters with no terminator. The destination
// needs size + 1 bytes, and a name may have at most 255 characters or the length byte wraps.
void SetName(uint8_t* out, const std::string& name) {
    out[0] = uint8_t(name.size());
    std::memcpy(out + 1, name.data(), name.size());
}
// Reads a counted string back by its length byte, so bytes left behind it from a longer earlier
// value are not picked up.
std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Gives each test a fresh form whose objects it keeps by handle. A line goes through the harness,
// finds the form by the reference in frame.contextLong, and the test then reads the outcome from
// running or straight from the object records.
class FormCommands : public CommandHarness {
protected:
    // The objects sit on pages 0, 1 and 2 so that tests can show a command reaching across pages;
    // page 3 stays empty and serves only as the upper limit for page requests.
    void SetUp() override {
        CommandHarness::SetUp();
        form = NewFormRecord();
        ASSERT_TRUE(SetFormLastPage(form, 3));
        // Rect is top, left, bottom, right. These bounds come back as 60, 50, 460, 350 when
        // GetObjectRectangle finds no object.
        FormObjectOf(form)->rect = Rect{50, 60, 350, 460};
        variable = Active("vName", kEnterableVariableKind, Rect{10, 10, 30, 110}, 1);
        button = Active("bOK", kButtonKind, Rect{40, 200, 60, 280}, 0);
        other = Active("bOther", kButtonKind, Rect{100, 20, 120, 60}, 2);
        title = NewTextObjectRecord();
        SetName(FormObjectOf(title)->name, "title");
        FormObjectOf(title)->rect = Rect{0, 0, 20, 100};
        AppendFormObject(form, 1, title);
        field = NewFieldObjectRecord();
        SetName(FormObjectOf(field)->name, "fName");
        // Field 2 of table 1 is what the focus tests expect back, in gotoField and gotoTable and
        // in the pointer to the focused object.
        FormObjectAs<FieldObjectRecord>(field)->field = 2;
        FormObjectAs<FieldObjectRecord>(field)->table = 1;
        FormObjectOf(field)->rect = Rect{70, 10, 90, 200};
        AppendFormObject(form, 1, field);
        shape = NewShapeObjectRecord();
        SetName(FormObjectOf(shape)->name, "shape");
        AppendFormObject(form, 0, shape);
        // The form as the form runtime runs it: the method's frame carries
        // its reference.
        running.pageContainer = form;
        running.tableNumber = 1;
        running.currentPage = 1;
        // -1 means no page is requested; the next and previous commands then count from
        // currentPage.
        running.pendingPage = -1;
        running.pendingSelectionStart = running.pendingSelectionEnd = -1;
        // From here on the commands see running as the form in use. Releasing this reference is
        // how a test simulates a method without a form.
        frame.contextLong = FormStateReference(&running);
    }
    // Detaches the form state from the frame before freeing what it refers to. A test that has
    // already released the reference releases it a second time here.
    void TearDown() override {
        frame.contextLong = 0;
        ReleaseFormStateReference(&running);
        if (running.listLineCache) DisposeLineValueCaches(running.listLineCache);
        // gRecordLists outlives the fixture, so a cache left in it is freed and the field cleared;
        // otherwise the next test would start with a dead handle.
        if (gRecordLists.userListCache) DisposeLineValueCaches(gRecordLists.userListCache);
        gRecordLists.userListCache = 0;
        if (running.entryText) TbxTEDispose(running.entryText);
        DisposeFormObject(form);
        CommandHarness::TearDown();
    }
    // Builds an active object and appends it to the given page. The object name and the variable
    // name are the same, so a line can designate it either way: *;"bOK" by object, bOK by
    // variable.
    Handle Active(const std::string& name, uint8_t kind, Rect rect, int16_t page) {
        Handle h = NewActiveObjectRecord();
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        SetName(a->header.name, name);
        SetName(a->variableName, name);
        a->kind = kind;
        a->header.rect = rect;
        AppendFormObject(form, page, h);
        return h;
    }
    // Copies the pointer record out of the variable's handle. A variable that holds no pointer
    // fails the expectation and yields a record of zeros, so the caller can go on comparing
    // without dereferencing a null handle.
    PointerRecord Pointer(const std::string& name) {
        TypedValue v = Variable(name);
        PointerRecord record{};
        EXPECT_EQ(v.type, kPointerValue) << name;
        Handle h = 0;
        // The payload holds a handle to the record rather than the record itself, hence the two
        // copies.
        if (v.type == kPointerValue) std::memcpy(&h, v.payload, sizeof h);
        if (h) std::memcpy(&record, TbxDeref(h), sizeof record);
        return record;
    }
    // Runs one method line and requires that it leaves no error. The check is not fatal, so later
    // lines still run and report under their own text.
    void Line(const std::string& line) {
        RunText(line);
        EXPECT_EQ(lastError, 0) << line;
    }
    // Returns the stored rectangle, which for a hidden object is the parked one;
    // GetObjectRectangle reports the place where it would show.
    static Rect RectOf(Handle h) { return FormObjectOf(h)->rect; }

    Handle form = 0, variable = 0, button = 0, other = 0, title = 0, field = 0, shape = 0;
    // The reference made in SetUp stands for this member's address, so it must be released before
    // the fixture goes.
    FormState running{};
};

// A rectangle as "top left bottom right".
std::string Show(const Rect& r) {
    return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
           std::to_string(r.right);
}

// Requests are held within 1 to 3: page 0 becomes 1 and page 9 becomes 3. Page 0 holds objects
// here but cannot be requested.
TEST_F(FormCommands, PagesAreRequestedWithinTheForm) {
    struct Case {
        const char* line;
        int16_t requested;
    } cases[] = {
        {"GoToFormPage(0)", 1},       {"GoToFormPage(2)", 2}, {"GoToFormPage(9)", 3},
        {"GoToFirstFormPage", 1},     {"GoToLastFormPage", 3},
    };
    for (const Case& c : cases) {
        // Each case starts with no request, so a value left by the line before cannot satisfy it.
        running.pendingPage = -1;
        Line(c.line);
        EXPECT_EQ(running.pendingPage, c.requested) << c.line;
    }
    // The second call starts from the page the first one requested.
    running.pendingPage = -1;
    // From currentPage 1 the first call requests 2 and the second 3; the third, below, stays at 3.
    Line("GoToNextFormPage");
    Line("GoToNextFormPage");
    EXPECT_EQ(running.pendingPage, 3);
    Line("GoToNextFormPage");
    EXPECT_EQ(running.pendingPage, 3);
    // Counting down from the requested 3 gives 2, then 1, and the third call stays at 1.
    Line("GoToPreviousFormPage");
    Line("GoToPreviousFormPage");
    Line("GoToPreviousFormPage");
    EXPECT_EQ(running.pendingPage, 1);
    // pendingPage is still 1 here, so an answer of 2 shows that the command reads the page in use
    // and not the requested one.
    running.currentPage = 2;
    Line("vPage:=GetCurrentFormPage");
    EXPECT_EQ(Number("vPage"), 2);

    // Without a form for the method nothing is requested and the page is 0.
    running.pendingPage = -1;
    // frame.contextLong keeps its old value; the released reference alone makes the commands find
    // no form.
    ReleaseFormStateReference(&running);
    Line("GoToFormPage(2)");
    Line("vPage:=GetCurrentFormPage");
    EXPECT_EQ(Number("vPage"), 0);
    Line("AcceptFormInUse");
    EXPECT_EQ(running.pendingPage, -1);
    EXPECT_EQ(running.endOfEntry, 0);
}

// The state is not reset between the two lines, so cancelling has to replace what accepting left:
// cancelled goes from 0 to 1 and closingAction from 2 to 1.
TEST_F(FormCommands, AcceptAndCancelRequestTheClosingActions) {
    Line("AcceptFormInUse");
    EXPECT_EQ(running.endOfEntry, 1);
    EXPECT_EQ(running.cancelled, 0);
    EXPECT_EQ(running.closingAction, 2);
    Line("CancelFormInUse");
    EXPECT_EQ(running.endOfEntry, 1);
    EXPECT_EQ(running.cancelled, 1);
    EXPECT_EQ(running.closingAction, 1);
}

TEST_F(FormCommands, ObjectsMoveOrArePlaced) {
    // The first number is horizontal and the second vertical: 40 200 60 280 moved by 10 and 5
    // gives 45 210 65 290.
    Line("MoveObjects(*;\"bOK\";10;5)");
    EXPECT_EQ(Show(RectOf(button)), "45 210 65 290");
    // With the closing star the numbers are left, top, right, bottom of the new place, and the
    // earlier position no longer counts.
    Line("MoveObjects(*;\"bOK\";10;5;100;50;*)");
    EXPECT_EQ(Show(RectOf(button)), "5 10 50 100");
    // Without the star the two more numbers grow the object.
    Line("MoveObjects(vName;1;2;3;4)");
    // From 10 10 30 110: top 10+2, left 10+1, bottom 30+2+4, right 110+1+3.
    EXPECT_EQ(Show(RectOf(variable)), "12 11 36 114");
    // A wildcard name designates every object it matches, on every page.
    Line("MoveObjects(*;\"b@\";0;100)");
    // bOK was last placed at top 5 and bOther stands at 100, so both gain 100. "title" does not
    // match b@ and stays.
    EXPECT_EQ(RectOf(button).top, 105);
    EXPECT_EQ(RectOf(other).top, 200);
    EXPECT_EQ(RectOf(title).top, 0);
    // A hidden object is placed where it will show, and stays parked.
    FormObjectOf(other)->hidden = 1;
    // Parking shifts left and right by -10000 and leaves top and bottom alone.
    FormObjectOf(other)->rect = Rect{100, 20 - 10000, 120, 60 - 10000};
    Line("MoveObjects(*;\"bOther\";1;2;3;4;*)");
    // The place asked for is 2 1 4 3; with the parking offset its left is 1-10000 and its right
    // 3-10000.
    EXPECT_EQ(Show(RectOf(other)), "2 -9999 4 -9997");

    // List lines are built again: a list form's own cache goes, otherwise
    // the engine-wide one.
    gRecordLists.userListCache = NewLineValueCache();
    // No object matches, yet the cache is dropped: that does not depend on anything having moved.
    Line("MoveObjects(*;\"nothing\";1;1)");
    EXPECT_EQ(gRecordLists.userListCache, 0u);
    running.listForm = 1;
    running.listLineCache = NewLineValueCache();
    gRecordLists.userListCache = NewLineValueCache();
    Line("MoveObjects(*;\"nothing\";1;1)");
    EXPECT_EQ(running.listLineCache, 0u);
    // The engine-wide cache must survive when the list form has its own; TearDown frees it.
    EXPECT_NE(gRecordLists.userListCache, 0u);

    // Without a form for the method nothing moves.
    ReleaseFormStateReference(&running);
    Line("MoveObjects(*;\"bOK\";10;5)");
    // Still the rectangle left by the wildcard move: 5 10 50 100 moved down by 100.
    EXPECT_EQ(Show(RectOf(button)), "105 10 150 100");
}

TEST_F(FormCommands, ObjectRectanglesAreTheUnionOfTheDesignated) {
    // bOK is 40 200 60 280 and bOther 100 20 120 60. The union takes the smallest left 20 and top
    // 40, and the largest right 280 and bottom 120, although the two are on different pages.
    Line("GetObjectRectangle(*;\"b@\";vL;vT;vR;vB)");
    EXPECT_EQ(Number("vL"), 20);
    EXPECT_EQ(Number("vT"), 40);
    EXPECT_EQ(Number("vR"), 280);
    EXPECT_EQ(Number("vB"), 120);
    Line("GetObjectRectangle(vName;vL;vT;vR;vB)");
    EXPECT_EQ(Number("vL"), 10);
    EXPECT_EQ(Number("vB"), 30);
    // No object: the default window rectangle of the form.
    Line("GetObjectRectangle(*;\"nothing\";vL;vT;vR;vB)");
    EXPECT_EQ(Number("vL"), 60);
    EXPECT_EQ(Number("vT"), 50);
    EXPECT_EQ(Number("vR"), 460);
    EXPECT_EQ(Number("vB"), 350);
    // Without a form in use, zeros.
    ReleaseFormStateReference(&running);
    Line("GetObjectRectangle(vName;vL;vT;vR;vB)");
    EXPECT_EQ(Number("vL"), 0);
    EXPECT_EQ(Number("vB"), 0);
}

TEST_F(FormCommands, FocusAndHighlightRequests) {
    // A field is requested by field and table numbers, with the object name emptied; a variable by
    // its name, with the field number zeroed. Each form of request clears the other, so only one
    // target stands.
    Line("MoveFocusToObject(*;\"fName\")");
    EXPECT_EQ(running.gotoField, 2);
    EXPECT_EQ(running.gotoTable, 1);
    EXPECT_EQ(running.gotoObjectName[0], 0);
    Line("MoveFocusToObject(vName)");
    EXPECT_EQ(running.gotoField, 0);
    EXPECT_EQ(PText(running.gotoObjectName), "vName");
    Line("MoveFocusToObject(*;\"title\")"); // a text object takes no focus
    EXPECT_EQ(PText(running.gotoObjectName), "vName");

    // Positions in a method count from 1 and the stored ones from 0, so 1 becomes 0. The end is
    // limited to 32000.
    Line("HighlightObjectText(bOK;1;32500)");
    EXPECT_EQ(PText(running.gotoObjectName), "bOK");
    EXPECT_EQ(running.pendingSelectionStart, 0);
    EXPECT_EQ(running.pendingSelectionEnd, 32000);
    // Without an object the range alone is requested. A start of 0 is held at 0 rather than
    // becoming -1, which marks no pending selection.
    Line("HighlightObjectText(0;5)");
    EXPECT_EQ(running.pendingSelectionStart, 0);
    EXPECT_EQ(running.pendingSelectionEnd, 4);
    // With just two arguments, a variable in first place supplies the start and is not taken as an
    // object: 3 and 7 become 2 and 6.
    Line("vFirst:=3");
    Line("HighlightObjectText(vFirst;7)");
    EXPECT_EQ(running.pendingSelectionStart, 2);
    EXPECT_EQ(running.pendingSelectionEnd, 6);
}

TEST_F(FormCommands, HighlightedAndEditedText) {
    // With no text being edited the outputs are -1 and -2, values that no real selection gives.
    Line("GetHighlightedText(vA;vB)");
    EXPECT_EQ(Number("vA"), -1);
    EXPECT_EQ(Number("vB"), -2);
    Line("vEdited:=GetEditedText");
    EXPECT_EQ(testvalues::TextOf(Variable("vEdited")), "");

    Rect r{0, 0, 20, 100};
    running.entryText = TbxTENew(&r, &r);
    TbxTESetText("hello", 5, running.entryText);
    // The edit record counts offsets from 0, the command from 1, so 1 to 4 is reported as 2 to 5.
    TbxTESetSelect(1, 4, running.entryText);
    Line("GetHighlightedText(vName;vA;vB)");
    EXPECT_EQ(Number("vA"), 2);
    EXPECT_EQ(Number("vB"), 5);
    Line("vEdited:=GetEditedText");
    EXPECT_EQ(testvalues::TextOf(Variable("vEdited")), "hello");
}

TEST_F(FormCommands, TypedCharacter) {
    // Only the first character is kept. An empty string stores 0, and a stored 0 reads back as
    // empty text, not as a one-character string.
    Line("ReplaceTypedCharacter(\"xy\")");
    EXPECT_EQ(running.keystroke, 'x');
    Line("vChar:=GetTypedCharacter");
    EXPECT_EQ(testvalues::TextOf(Variable("vChar")), "x");
    Line("ReplaceTypedCharacter(\"\")");
    EXPECT_EQ(running.keystroke, 0);
    Line("vChar:=GetTypedCharacter");
    EXPECT_EQ(testvalues::TextOf(Variable("vChar")), "");
}

TEST_F(FormCommands, TextAttributes) {
    // A font may be given by name, here resolved to number 102, or directly by number as in the
    // next line, which is stored as it is.
    Line("SetObjectFont(*;\"title\";\"%password\")");
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(title)->font, 102);
    Line("SetObjectFont(vName;4)");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(variable)->font, 4);
    Line("SetObjectFontSize(*;\"@\";14)");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(button)->size, 14);
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(field)->size, 14);
    // A negative style is stored as 0.
    Line("SetObjectStyle(*;\"fName\";-3)");
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(field)->face, 0);
    Line("SetObjectStyle(*;\"fName\";2)");
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(field)->face, 2);

    // Colour codes: 9 gives background 1 and foreground 1 exchanged for 0;
    // 0 gives the colour-table entries 256 and 256.
    struct Case {
        // Zero and negative values carry two table entries: 515 is 2*256+3, so -515 gives
        // foreground 256+3 and background 256+2.
        int32_t value;
        int16_t foreground, background;
    } cases[] = {{9, 0, 1}, {0, 256, 256}, {8, 1, 1}, {70, 7, 7}, {-515, 259, 258}};
    for (const Case& c : cases) {
        Line("SetObjectPaletteColors(*;\"shape\";" + std::to_string(c.value) + ")");
        // The expected colours go through the engine's own conversion, so these cases check how a
        // value splits into two codes and not the conversion itself.
        int32_t fore = 0, back = 0;
        ResolveColorCodes(c.foreground, c.background, &fore, &back);
        EXPECT_EQ(FormObjectAs<ShapeObjectRecord>(shape)->foreColor, fore) << c.value;
        EXPECT_EQ(FormObjectAs<ShapeObjectRecord>(shape)->backColor, back) << c.value;
    }
    // RGB values are stored unchanged, foreground first.
    Line("SetObjectRgbColors(*;\"shape\";16711680;255)");
    EXPECT_EQ(FormObjectAs<ShapeObjectRecord>(shape)->foreColor, 16711680);
    EXPECT_EQ(FormObjectAs<ShapeObjectRecord>(shape)->backColor, 255);
    // A shape has no font.
    Line("SetObjectFontSize(*;\"shape\";30)");
    // The size 30 must not end up in a shape's own fields, such as the pen width.
    EXPECT_EQ(FormObjectAs<ShapeObjectRecord>(shape)->penWidth, 0);
}

TEST_F(FormCommands, EntryProperties) {
    Line("SetObjectEntryFilter(vName;\"&9\")");
    // The filter lives in a separate block that the object refers to; the command has to create
    // it, since the object was built without one being set.
    Handle filter = FormObjectAs<ActiveObjectRecord>(variable)->entryFilter;
    ASSERT_NE(filter, 0);
    EXPECT_EQ(PText(TbxDerefAs<EntryFilterRecord>(filter)->filter), "&9");
    // The block is sized to its text, two characters here. The records below are checked the same
    // way, so a longer text has to resize the handle before it is written.
    EXPECT_EQ(TbxGetHandleSize(filter), EntryFilterSize(2));

    Line("SetObjectFormat(*;\"fName\";\"###,##0.00\")");
    EXPECT_EQ(PText(FormObjectAs<FieldObjectRecord>(field)->format), "###,##0.00");
    EXPECT_EQ(TbxGetHandleSize(field), FieldRecordSize(10));
    // On a button the format command writes the title, whereas on a field it writes the format.
    Line("SetObjectFormat(*;\"bOK\";\"Go\")");
    EXPECT_EQ(PText(FormObjectAs<ActiveObjectRecord>(button)->title), "Go");
    EXPECT_EQ(TbxGetHandleSize(button), ActiveRecordSize(2));

    Line("SetObjectChoiceList(vName;\"Colours\")");
    EXPECT_EQ(TbxDerefAs<EntryFilterRecord>(FormObjectAs<ActiveObjectRecord>(variable)->entryFilter)->list1, -1);

    // (1=0) is false in the method language. Enterability is kept in two places, the object's kind
    // and the filter record, and both must change together.
    Line("SetObjectEnterable(vName;(1=0))");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(variable)->kind, kVariableKind);
    EXPECT_EQ(TbxDerefAs<EntryFilterRecord>(FormObjectAs<ActiveObjectRecord>(variable)->entryFilter)->enterable, 0);
    Line("SetObjectEnterable(vName;(1=1))");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(variable)->kind, kEnterableVariableKind);
    // A button stays a button.
    Line("SetObjectEnterable(*;\"bOK\";(1=0))");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(button)->kind, kButtonKind);
}

TEST_F(FormCommands, HiddenObjectsAreParkedAndComeBack) {
    running.listForm = 1;
    running.listLineCache = NewLineValueCache();
    Line("SetObjectVisible(*;\"bOK\";(1=0))");
    EXPECT_EQ(FormObjectOf(button)->hidden, 1);
    // Hiding moves the left edge from 200 to -9800, the same parking that MoveObjects respects.
    EXPECT_EQ(RectOf(button).left, 200 - 10000);
    EXPECT_EQ(running.listLineCache, 0u) << "the cached list-line values are freed";
    // Its display bounds stay where it was.
    Line("GetObjectRectangle(*;\"bOK\";vL;vT;vR;vB)");
    EXPECT_EQ(Number("vL"), 200);
    // A second shift would put the left edge at -19800, and showing the object once would then
    // leave it at -9800 instead of 200.
    Line("SetObjectVisible(*;\"bOK\";(1=0))"); // hiding twice parks once
    Line("SetObjectVisible(*;\"bOK\";(1=1))");
    EXPECT_EQ(FormObjectOf(button)->hidden, 0);
    EXPECT_EQ(Show(RectOf(button)), "40 200 60 280");
}

TEST_F(FormCommands, TitlesFlagsAndToggles) {
    Line("SetObjectVariableTitle(*;\"bOK\";\"Accept\")");
    EXPECT_EQ(PText(FormObjectAs<ActiveObjectRecord>(button)->title), "Accept");
    // A variable's object takes no title.
    Line("SetObjectVariableTitle(vName;\"Nope\")");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(variable)->title[0], 0);

    // The assignment creates the variable; without a record in the process table the flags helper
    // below would just return 0.
    Line("vName:=5");
    // Looks the variable up in the process's own table and returns its flag word, or 0 when it is
    // not found. It runs inside the process because the table belongs to the current one.
    auto flags = [&] {
        uint16_t out = 0;
        InProcess([&] {
            uint8_t name[32];
            SetName(name, "vName");
            Handle* table = nullptr;
            int16_t* count = nullptr;
            GetProcessVariableTable(&table, &count);
            for (int16_t i = 1; table && count && i <= *count; ++i) {
                Handle record = VariableRecordAt(*table, *count, i);
                // Six bytes are the length byte and the five letters, so a longer name starting
                // with vName does not match. Records are numbered from 1.
                if (record && std::memcmp(TbxDeref(record), name, 6) == 0)
                    std::memcpy(&out, TbxDeref(record) + kVariableFlags, 2);
            }
        });
        return out;
    };
    Line("SetObjectVariableFlag(vName)");
    EXPECT_TRUE(flags() & 0x8000);
    Line("ClearObjectVariableFlag(*;\"vName\")");
    EXPECT_FALSE(flags() & 0x8000);

    Line("ToggleActiveObjects(*;\"b@\")");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(button)->inverted, 1);
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(other)->inverted, 1);
    // The wildcard line inverted both buttons; toggling bOK again takes it from 1 back to 0.
    Line("ToggleActiveObjects(bOK)");
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(button)->inverted, 0);
}

TEST_F(FormCommands, FocusedObjectAndDragSource) {
    Line("vP:=GetFocusedObject");
    // With no object in entry the record is all zeros. A field pointer also has kind 0, so the
    // field and table numbers tell the two apart.
    PointerRecord none = Pointer("vP");
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.field.field, 0);
    EXPECT_EQ(none.field.table, 0);
    running.entryObject = variable;
    Line("vP:=GetFocusedObject");
    PointerRecord p = Pointer("vP");
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.scope, 1);
    EXPECT_EQ(PText(p.variable.name), "vName");
    running.entryObject = field;
    Line("vP:=GetFocusedObject");
    p = Pointer("vP");
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.field.field, 2);
    EXPECT_EQ(p.field.table, 1);

    // vP still holds the field pointer from above, so a field number of 0 shows that the command
    // overwrites it when there is no drag.
    Line("GetDragSource(vP;vE;vProc)");
    EXPECT_EQ(Pointer("vP").field.field, 0);
    EXPECT_EQ(Number("vE"), -1);
    EXPECT_EQ(Number("vProc"), 0);
    Line("vDrop:=GetDropPosition");
    EXPECT_EQ(Number("vDrop"), -1);
    // A real drag and its drop: DescribedFormSessionTests.
}

TEST_F(FormCommands, TimerRedrawEventAndIgnoredCommands) {
    Line("SetFormTimer(30)");
    EXPECT_EQ(running.timerInterval, 30) << "the running form's idle pass fires the timer";
    Line("SetFormTimer(-1)");
    EXPECT_EQ(running.timerInterval, -1);
    Line("SetFormTimer(0)");
    EXPECT_EQ(running.timerInterval, 0);
    // The variables exist, as those a form shows do.
    Line("vName:=1");
    Line("vNobody:=1");
    // A redraw is requested only if an object of the form shows the variable: vName has one,
    // vNobody has none.
    Line("RedrawObjects(vName)");
    EXPECT_EQ(running.redrawAfterMethod, 1);
    running.redrawAfterMethod = 0;
    Line("RedrawObjects(vNobody)");
    EXPECT_EQ(running.redrawAfterMethod, 0);
    Line("vEvent:=GetFormEvent");
    EXPECT_EQ(Number("vEvent"), 0);
    // The result is a pointer value even though this fixture sets no table for the method.
    Line("vT:=GetContextTablePointer");
    EXPECT_EQ(Variable("vT").type, kPointerValue);
    // These lines pass if they parse with varied arguments and leave no error; Line makes that
    // check.
    for (const char* line : {"IgnoredCommand648(1;\"a\")", "IgnoredCommand649", "IgnoredCommand650(vName)",
                             "IgnoredCommand651(1;2;3)"})
        Line(line);
    // No table: the stored form's properties leave the variables alone.
    Line("vW:=-1");
    Line("GetFormProperties(\"Input\";vW;vH)");
    EXPECT_EQ(Number("vW"), -1);
}

// A table "People" whose form list names "Input" (stored form 10) in a
// resource file of the engine resource manager, the default table of the
// test's methods.
class StoredFormCommands : public CommandHarness {
protected:
    // Builds the chain by which a form name is resolved: the table's definition refers to the form
    // list, the list maps "Input" to id 10, and the form resource is stored under that id.
    void SetUp() override {
        CommandHarness::SetUp();
        InitResourceManager();
        // The process id keeps test programs running at the same time from sharing a file; the
        // remove clears a leftover of the same name.
        path = std::filesystem::temp_directory_path() / ("qz_formcmd_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
        list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
        int16_t count = 1, id = 10;
        std::memcpy(TbxDeref(list), &count, 2);
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize;
        // Length byte and five letters. The rest of the entry stays zero from the cleared
        // allocation.
        std::memcpy(entry + kFormListNameOffset, "\5Input", 6);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
        // The definition stores the handle's four bytes but does not take the list over; the
        // fixture keeps it and must unlink it before disposing of it.
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &list, 4);
        // The first shape reaches right to 320 and down to 110, the least width and height the
        // properties test accepts.
        std::vector<uint8_t> bytes = FormStream::Form(2).Shape(2, 10, 20, 110, 320).End().Shape(3, 0, 0, 5, 5).End().bytes;
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, MakeFourCharCode("FOQZ"), 10);
        UpdateResourceFile(file);
        // Makes table 1 the default, so a line may name "Input" without [People].
        frame.table = 1;
        frame.tableDefinition = GetTableDefinition(1);
    }
    // Goes in reverse: windows close while their form and table still exist, the list is unlinked
    // from the definition before it is disposed of, and the file is deleted only after the
    // resource manager has been reset.
    void TearDown() override {
        InProcess([] { CloseProcessWindowsToLevel(1); });
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
        TbxDisposeHandle(list);
        frame.tableDefinition = 0;
        frame.table = 0;
        SetTestTables({});
        ResetResourceManager();
        std::filesystem::remove(path);
        CommandHarness::TearDown();
    }
    void Line(const std::string& line) {
        RunText(line);
        EXPECT_EQ(lastError, 0) << line;
    }
    // Counts the window levels of the test process, read inside it because the current process
    // record is asked for.
    int16_t Levels() {
        int16_t n = 0;
        InProcess([&] { n = CurrentProcessRecord()->windowLevelCount; });
        return n;
    }
    std::filesystem::path path;
    int16_t file = 0;
    Handle list = 0;
};

TEST_F(StoredFormCommands, PropertiesOfAStoredForm) {
    // Only the outputs given are written.
    Line("vLast:=-1");
    Line("GetFormProperties(\"Input\";vW;vH)");
    EXPECT_GE(Number("vW"), 320);
    EXPECT_GE(Number("vH"), 110);
    EXPECT_EQ(Number("vLast"), -1);
    // The same form with its table named; giving all five outputs now overwrites the -1 in vLast.
    Line("GetFormProperties([People];\"Input\";vW;vH;vLast;vFixedW;vFixedH)");
    EXPECT_EQ(Number("vLast"), 2);
    EXPECT_EQ(Variable("vFixedW").type, kBooleanValue);
    EXPECT_EQ(Number("vFixedW"), 0);
    // A form that does not exist changes nothing.
    Line("vW:=-5");
    Line("GetFormProperties(\"Missing\";vW;vH)");
    EXPECT_EQ(Number("vW"), -5);
}

TEST_F(StoredFormCommands, FormWindowsOpenSizedForTheirForm) {
    // A missing form gives reference 0 and no error, so a method has to test the result.
    Line("vWin:=OpenFormWindow(\"Missing\")");
    EXPECT_EQ(Number("vWin"), 0);
    EXPECT_EQ(Levels(), 0) << "nothing opens for a missing form";

    Line("vWin:=OpenFormWindow(\"Input\";-8;100;60)");
    ASSERT_NE(Number("vWin"), 0);
    // The variable holds a reference number, not an address, so it must be converted. The fatal
    // checks stop the test before a null window is read.
    WindowPtr window = TbxWindowFromReference(uint32_t(Number("vWin")));
    ASSERT_NE(window, nullptr);
    const auto* record = reinterpret_cast<const WindowRecord*>(window);
    EXPECT_EQ(record->procID, 4) << "-8 is 8, which a form without sizing opens as 4";
    EXPECT_EQ(Levels(), 1);
    Line("vCurrent:=OpenFormWindow");
    EXPECT_EQ(Number("vCurrent"), Number("vWin")) << "no parameter: the current window";

    // The remembered position: a writable structure gets an empty 'POSW'.
    EXPECT_EQ(GetResource(MakeFourCharCode("POSW"), 10, 0), 0u);
    // The star replaces the type and position. It creates the record under the form's own id, 10;
    // the plain call above left none.
    Line("vWin:=OpenFormWindow(\"Input\";*)");
    EXPECT_NE(Number("vWin"), 0);
    EXPECT_NE(GetResource(MakeFourCharCode("POSW"), 10, 0), 0u);
    // The first window is still open, so this one adds a second level. TearDown closes them.
    EXPECT_EQ(Levels(), 2);
}

} // namespace
