// Sessions with forms the builder stored from a description, methods
// included, run by the engine in a language process while the test posts a
// user's presses, moves and keys to the event queue; commands are given as
// method text. A drag from one field onto another runs the target's drop
// method, and an input form with a method opened and closed by the command
// leaves nothing allocated.
#include "engine/forms/runtime/tests/MethodTextSession.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "platform/win32/DialogResponder.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/model/FormWindowViews.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kPeople[] = R"(structure Drags
table People
field Name alpha 20
field Age long
)";

// Age's method asks where a drag over it (event 21, whose answer would
// refuse it) and the drop on it (event 16) came from.
constexpr char kDragForm[] = R"(
form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
  button bOK "OK" 200 90 70 20 accept
  object-method Age
    Case of
      When (GetFormEvent=21)
        GetDragSource(vSource;vElement;vProcess)
        ResolvePointer(vSource;vName;vTable;vField)
        vAsks:=vAsks+1
      When (GetFormEvent=16)
        GetDragSource(vDropped;vDropElement;vDropProcess)
        ResolvePointer(vDropped;vName;vDropTable;vDropField)
        vPosition:=GetDropPosition
        vDrops:=vDrops+1
    End case
  end method
end form
)";

// A button that runs a project method.
constexpr char kButtonForm[] = R"(
method Clicked
  vClicked:=vClicked+1
end method

form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
  button bGo "Go" 200 90 70 20 method Clicked
end form
)";

// An input form with a method of its own.
constexpr char kMethodForm[] = R"(
form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
  button bOK "OK" 200 90 70 20 accept
  form-method
    vLoads:=vLoads+1
  end method
end form
)";

// Name at (10, 10) and Age at (10, 60), each 150 by 18; points as (v, h).
constexpr Point kNameInside{19, 40}, kAgeInside{69, 40};

class DescribedSession : public MethodTextSession {
protected:
    // The People table with the test's form.
    virtual const char* Form() const = 0;
    const char* Description() const override {
        static std::string text;
        text = std::string(kPeople) + Form();
        return text.c_str();
    }
};

class FormDrag : public DescribedSession {
protected:
    const char* Form() const override { return kDragForm; }
    // Name can be dragged; Age takes drops and its method hears of them.
    void Arrange(FormState* form) override {
        Handle name = FindField(form, 1), age = FindField(form, 2);
        ASSERT_NE(name, Handle(0));
        ASSERT_NE(age, Handle(0));
        FormObjectAs<FieldObjectRecord>(name)->dropTarget = new FormObjectDropTarget(true, false);
        FormObjectAs<FieldObjectRecord>(age)->dropTarget = new FormObjectDropTarget(false, true);
        FormObjectAs<FieldObjectRecord>(age)->eventMask |= (1 << kDropCheckEvent) | (1 << kMethodDrop);
        // The session registers the window only now: the drop finds the
        // form through it, as it does for a window the engine made.
        ExchangeWindowFormContext(form->window, form);
    }
    // A press at `from` held through the moves to `to` and released there.
    // Taking the press from the queue may step the pointer's script: its
    // first steps hold the pointer where it was pressed.
    static void PostDrag(FormState* form, Point from, Point to) {
        const Point start = Global(form, from), end = Global(form, to);
        EventQueueSetMouse(start);
        EventQueueSetButton(true);
        ToolboxEvent down{};
        down.kind = kMouseDown;
        down.where = start;
        EventQueuePost(down);
        static PointerStep steps[7];
        for (int i = 0; i < 3; ++i) steps[i] = PointerStep{1, start, true};
        steps[3] = PointerStep{1, Point{int16_t(start.v + 8), int16_t(start.h + 8)}, true};
        steps[4] = PointerStep{1, Point{int16_t(end.v - 2), end.h}, true};
        steps[5] = PointerStep{1, end, true};
        steps[6] = PointerStep{1, end, false};
        EventQueueScriptPointer(steps, 7);
    }
};

// While the drag is over the target, its method (asked whether it takes
// the drop) gets the dragged field's pointer (its table and field), the
// element -1 of a plain field and the process the drag began in; the drop
// itself runs the method once more, with the same source.
TEST_F(FormDrag, TheTargetsMethodGetsTheDraggedSourceOverItAndAtTheDrop) {
    struct Source {
        double table = -9, field = -9, element = -9, process = -9;
    } asked, dropped;
    double asks = 0, drops = 0, position = -9;
    int16_t self = 0;
    SessionOf(
        [&] {
            self = GetCurrentProcessNumber();
            SetNumber("vAsks", 0);
            SetNumber("vDrops", 0);
            const uint8_t accepted = AddThroughForm();
            asked = Source{Number("vTable"), Number("vField"), Number("vElement"), Number("vProcess")};
            dropped = Source{Number("vDropTable"), Number("vDropField"), Number("vDropElement"), Number("vDropProcess")};
            asks = Number("vAsks");
            drops = Number("vDrops");
            position = Number("vPosition");
            return accepted;
        },
        [](FormState* form) { PostDrag(form, kNameInside, kAgeInside); },
        Steps{[](FormState* form) { End(form, 1); }});
    EXPECT_GE(asks, 1) << "the target was asked while the drag was over it";
    EXPECT_EQ(drops, 1) << "the drop ran once";
    EXPECT_EQ(position, -1) << "a field has no rows to drop between";
    for (const Source& s : {asked, dropped}) {
        EXPECT_EQ(s.table, 1);
        EXPECT_EQ(s.field, 1) << "the source is the Name field";
        EXPECT_EQ(s.element, -1);
        EXPECT_EQ(s.process, self);
    }
}

class FormMethodSession : public DescribedSession {
protected:
    const char* Form() const override { return kMethodForm; }
    // The form's method is also kept under the form's own id, as older
    // structures keep it: the code a command could load for the form as
    // well as the form's own load.
    void SetUp() override {
        DescribedSession::SetUp();
        const int16_t id = FormListEntryId(storedList, 1);
        const int16_t method = FormListEntryWord(storedList, 1, kFormListMethodOffset);
        ASSERT_GT(method, 0);
        UseResourceFile(StructureResourceRef);
        Handle code = GetResource(MakeFourCharCode("CCQZ"), method, 1);
        ASSERT_NE(code, Handle(0));
        if (!GetResource(MakeFourCharCode("CCQZ"), id, 1)) {
            Handle copy = TbxNewHandle(TbxGetHandleSize(code));
            std::memcpy(TbxDeref(copy), TbxDeref(code), size_t(TbxGetHandleSize(code)));
            AddResource(copy, MakeFourCharCode("CCQZ"), id);
        }
    }
};

TEST_F(FormMethodSession, AnInputFormWithAMethodLeavesNothingAllocated) {
    std::vector<int32_t> handles;
    int16_t errors = 0;
    double loads = 0;
    SessionOf(
        [&] {
            SetNumber("vLoads", 0);
            for (int i = 0; i < 3; ++i) {
                errors |= RunLine("EnterNewRecord([People])");
                handles.push_back(TbxLiveHandleCount());
            }
            loads = Number("vLoads");
            return uint8_t(1);
        },
        [](FormState*) { PostKeys("\3"); },
        Steps{[](FormState*) { PostKeys("\3"); }, [](FormState*) { PostKeys("\3"); }});
    EXPECT_EQ(errors, 0);
    EXPECT_GE(loads, 3) << "the form's method ran each time";
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[2], handles[1]) << "an input form with a method leaves nothing behind";
}

class PostedEvents : public DescribedSession {
protected:
    const char* Form() const override { return kButtonForm; }
};

// Events a method posts before the form opens, in its process's first run:
// a click on a button that runs a method, a click into the Name field, keys
// and Enter. Each click is a whole click (pressed and released where it was
// posted), so the button's method runs; the events keep their order, so the
// keys are typed into Name and Enter accepts.
TEST_F(PostedEvents, APostedClickRunsTheButtonsMethodAndTheKeysAfterItFollow) {
    double clicked = -1;
    int16_t errors = 0;
    const uint8_t accepted = SessionOf(
        [&] {
            SetNumber("vClicked", 0);
            for (const char* line : {"PostClickEvent(230;100)", "PostClickEvent(50;19)", "PostKeyEvent(65)",
                                     "PostKeyEvent(66)", "PostKeyEvent(3)"})
                errors |= RunLine(line);
            const uint8_t ok = AddThroughForm();
            clicked = Number("vClicked");
            return ok;
        },
        [](FormState*) {}, Steps{});
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(clicked, 1) << "the button's method ran";
    EXPECT_EQ(accepted, 1) << "Enter, posted last, accepted the form";
    EXPECT_EQ(StoredRecords(1, 1), std::vector<std::string>{"AB/AB"}) << "the keys were typed in order";
}

// A field whose choice list must be used takes its value from the list: a
// click into it shows the list, the line the user picks becomes its text
// and the entry is left, so the record stores it.
class RequiredList : public DescribedSession {
protected:
    const char* Form() const override { return kDragForm; }
    void SetUp() override {
        DescribedSession::SetUp();
        HierList list{};
        InitHierList(&list, 0, 255);
        for (const char* text : {"Ada", "Grace", "Alan"}) {
            uint8_t p[32] = {uint8_t(std::strlen(text))};
            std::memcpy(p + 1, text, p[0]);
            AppendHierListItem(&list, p, 0, 0, 0, nullptr, 1, 0, 0, &list.firstItem, &list.lastItem);
        }
        UseResourceFile(StructureResourceRef);
        static const uint8_t kName[] = "\005Names";
        Handle empty = TbxNewHandle(0);
        ASSERT_EQ(AddChoiceList(empty, kName, &listNumber, &listPosition), noErr);
        ASSERT_EQ(SaveChoiceList(listNumber, &list), noErr);
        DisposeHierList(&list);
    }
    // Name's entry attributes ask for the list.
    void Arrange(FormState* form) override {
        Handle name = FindField(form, 1);
        ASSERT_NE(name, Handle(0));
        Handle filter = NewEntryFilterRecord();
        ASSERT_NE(filter, Handle(0));
        TbxDerefAs<EntryFilterRecord>(filter)->list1 = listNumber;
        TbxDerefAs<EntryFilterRecord>(filter)->bytes1[0] = 1;
        FormObjectAs<FieldObjectRecord>(name)->entryFilter = filter;
    }
    int16_t listNumber = 0, listPosition = 0;
};

class ListChooser final : public win32::DialogResponder {
public:
    ListChooser() { win32::SetDialogResponder(this); }
    ~ListChooser() override { win32::SetDialogResponder(nullptr); }
    std::vector<std::string> shown;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(dialog->name);
        // The second line, as the user's click would select it.
        if (LiveHierLists) {
            RebuildHierListLines(LiveHierLists);
            if (HierItem item = GetHierListLineItem(LiveHierLists, 2)) SelectHierListItem(LiveHierLists, item, false, -1);
        }
        return "bOK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

TEST_F(RequiredList, AClickInAFieldWithARequiredListChoosesFromIt) {
    ListChooser user;
    std::string entered = "?";
    SessionOf([this] { return AddThroughForm(); }, [](FormState* form) { PostClick(form, kNameInside); },
              Steps{[&](FormState* form) {
                  entered = form->entryObject ? "entered" : "left";
                  PostKeys("\3");
              }});
    ASSERT_EQ(user.shown.size(), 1u) << "the list was shown";
    EXPECT_EQ(user.shown[0], "GetEnumList");
    EXPECT_EQ(entered, "left") << "the choice left the entry";
    EXPECT_EQ(StoredRecords(1, 1), std::vector<std::string>{"Grace/Grace"});
}

// An input form of its own size, then a list of the same table in the same
// window: a list wider than the window that the input form sized, or a list
// with a size of its own.
constexpr char kReplacedForms[] = R"(
form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
  button bOK "OK" 200 90 70 20 accept
end form

form People Rows output%s
  label "Name" 0 0
  label "Age" 200 0
  list-column Name 200
  list-column Age 200
  label "End" 100 40
end form
)";

struct ReplacedCase {
    const char* size; // the list form's own size, or empty
    int16_t width, height; // the window's size while the list shows
};

class FormReplacesForm : public DescribedSession, public ::testing::WithParamInterface<ReplacedCase> {
protected:
    const char* Form() const override {
        static char text[sizeof kReplacedForms + 16];
        std::snprintf(text, sizeof text, kReplacedForms, GetParam().size);
        return text;
    }
};

// The list replaces the input form in its window: whatever the input form
// drew is gone (its OK button lay where the list leaves a strip below its
// lines, which shows the list form's own objects past its detail band), and
// the window has the size the list form's load gives it: its own when it
// has one, else the window's.
TEST_P(FormReplacesForm, TheListShowsNothingOfTheInputFormBeforeIt) {
    int16_t errors = 0;
    bool listShown = false;
    int16_t width = 0, height = 0;
    int64_t buttonInk = -1, labelInk = -1;
    SessionOf(
        [&] {
            for (const char* name : {"Ada", "Grace"})
                for (const std::string& line : {std::string("MakeNewCurrentRecord([People])"),
                                                "[People]Name:=\"" + std::string(name) + "\"",
                                                std::string("StoreCurrentRecord([People])")})
                    errors |= RunLine(line);
            errors |= RunLine("EnterNewRecord([People])");
            errors |= RunLine("SelectEveryRecord([People])");
            errors |= RunLine("BrowseSelection([People])");
            return uint8_t(1);
        },
        [](FormState* form) {
            // The input form as the user saw it, then the cancel key.
            RedrawWholeForm(form);
            PostKeys("\x1b");
        },
        Steps{[&](FormState* form) {
            listShown = form->listForm != 0;
            RedrawWholeForm(form);
            const Rect port = form->window->portRect;
            width = int16_t(port.right - port.left);
            height = int16_t(port.bottom - port.top);
            // Below the list's last line and left of the scroll bar: one
            // colour, that of the strip's left end.
            const Surface& s = *TbxPortSurface(form->window);
            const int16_t top = form->listBodyArea.top, bottom = form->listBodyArea.bottom;
            const uint32_t plain = s.At(20, top + 2);
            buttonInk = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 190; x < 280 && x < form->listBodyArea.right; ++x) buttonInk += s.At(x, y) != plain;
            // The form's own label past its lines shows there.
            labelInk = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 100; x < 140; ++x) labelInk += s.At(x, y) != plain;
            const std::string dir = QZ_SCREENSHOT_DIR;
            std::filesystem::create_directories(dir);
            SavePortPng(form->window,
                        dir + "/list-after-input-form" + (GetParam().size[0] ? "-sized" : "") + ".png");
            End(form, 2);
        }});
    EXPECT_EQ(errors, 0);
    ASSERT_TRUE(listShown);
    EXPECT_EQ(buttonInk, 0) << "the input form's button shows below the list";
    EXPECT_GT(labelInk, 0) << "the list form's label below its lines";
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(ListSizes, FormReplacesForm,
                         ::testing::Values(ReplacedCase{"", 300, 120}, ReplacedCase{" 420 160", 420, 160}),
                         [](const ::testing::TestParamInfo<ReplacedCase>& info) {
                             return std::string(info.param.size[0] ? "OfItsOwnSize" : "InTheWindowsSize");
                         });

// A list with a menu over it whose items run in the list's own process: one
// keeps only the oldest person and shows them in the input form in a window
// of its own (as a method showing the largest order does), one changes
// nothing. The list is four lines high.
constexpr char kListMenuForms[] = R"(
method KeepOldest
  SelectEveryRecord([People])
  OrderByFields([People]Age;<)
  StepToFirstRecord([People])
  ShrinkSelectionToCurrent([People])
  $window:=OpenFormWindow([People];"Entry")
  EditRecordAtPosition([People];*)
  CloseWindowOfProcess
end method

method CountRuns
  vRuns:=vRuns+1
end method

menu People
item "Keep oldest" KeepOldest
item "Count runs" CountRuns

form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
end form

form People Rows output 300 120
  label "Name" 3 2
  list-column Name 200
  list-column Age 60
end form
)";

class ListMenu : public DescribedSession {
protected:
    const char* Form() const override { return kListMenuForms; }
};

// Answers the menu bar's list with the menu's title and the menu's with the
// item, as a user pointing at them.
class MenuPointer final : public win32::DialogResponder {
public:
    explicit MenuPointer(std::string item) : item_(std::move(item)) { win32::SetDialogResponder(this); }
    ~MenuPointer() override { win32::SetDialogResponder(nullptr); }
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "People" || lines[i] == item_) return int32_t(i + 1);
        return 0;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }

private:
    std::string item_;
};

// Twenty people in the list, scrolled down a page by the scroll bar, the
// second line shown clicked; then a menu item is chosen. An item whose method
// keeps one person leaves the list showing that person on its first line,
// scrolled to the top, its bar's range that of one line; an item whose
// method leaves the selection alone leaves the list as it was.
TEST_F(ListMenu, AMenuMethodThatShrinksTheSelectionShowsItsRecordsAndOneThatDoesNotLeavesTheList) {
    struct Shown {
        int16_t barValue = -1, barMaximum = -1;
        int32_t count = -1;
        std::vector<bool> inked;
        std::vector<uint32_t> firstLine;
        std::vector<bool> highlighted;
    };
    const struct Case {
        const char* item;
        bool shrinks;
    } cases[] = {{"Keep oldest", true}, {"Count runs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Shown before, after;
        int16_t errors = 0;
        double runs = -1;
        bool listShown = false, opened = false;
        // What the user sees of the list: which of its four lines show a
        // record, the bar, and the people highlighted.
        auto look = [](FormState* form, Shown* shown) {
            RedrawWholeForm(form);
            const Surface& s = *TbxPortSurface(form->window);
            const int16_t top = int16_t(form->formArea.top + 20);
            // Text (or a highlighted line) is dark; the list's ground and
            // an empty line are not.
            auto dark = [](uint32_t p) {
                return (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
            };
            shown->inked.clear();
            for (int line = 0; line < 4; ++line) {
                int ink = 0;
                for (int y = top + 18 * line + 2; y < top + 18 * line + 16; ++y)
                    for (int x = 5; x < 195; ++x) ink += dark(s.At(x, y));
                shown->inked.push_back(ink > 10);
            }
            shown->firstLine.clear();
            for (int y = top; y < top + 18; ++y)
                for (int x = 5; x < 295; ++x) shown->firstLine.push_back(s.At(x, y));
            shown->barValue = TbxGetControlValue(form->verticalScrollBar);
            shown->barMaximum = TbxGetControlMaximum(form->verticalScrollBar);
            const TableContext* people = GetTableContext(1);
            shown->count = people->count;
            shown->highlighted.clear();
            for (int32_t i = 0; i < people->count; ++i)
                shown->highlighted.push_back(IsRecordHighlighted(GetSelectedRecordNumber(i, 1), 1));
        };
        MenuPointer user(c.item);
        SessionOf(
            [&] {
                SetNumber("vRuns", 0);
                // The first case's session stores the people, P1 aged 1 to
                // P20 aged 20.
                for (int i = 1; i <= 20 && CountRecordsInTable(1) < 20; ++i)
                    for (const std::string& line : {std::string("MakeNewCurrentRecord([People])"),
                                                    "[People]Name:=\"P" + std::to_string(i) + "\"",
                                                    "[People]Age:=" + std::to_string(i),
                                                    std::string("StoreCurrentRecord([People])")})
                        errors |= RunLine(line);
                errors |= RunLine("SelectMenuBar(1)");
                errors |= RunLine("SelectEveryRecord([People])");
                errors |= RunLine("EditSelection([People])");
                runs = Number("vRuns");
                FreeHighlightBitmaps(1);
                return uint8_t(1);
            },
            [&](FormState* form) {
                listShown = form->listForm != 0;
                // A press on the bar below its thumb: a page down.
                TbxSetPort(form->window);
                TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
                const Rect bar = TbxDerefAs<ControlRecord>(form->verticalScrollBar)->contrlRect;
                PostClick(form, Point{int16_t(bar.bottom - 24), int16_t(bar.left + 8)});
            },
            Steps{[&](FormState* form) {
                      PostClick(form, Point{int16_t(form->formArea.top + 20 + 18 + 9), 60});
                  },
                  [&](FormState* form) {
                      look(form, &before);
                      // A press in the menu bar.
                      ToolboxEvent down{};
                      down.kind = kMouseDown;
                      down.where = Point{5, 60};
                      EventQueuePost(down);
                  },
                  [&](FormState* form) {
                      opened = c.shrinks && !form->listForm;
                      if (opened) PostKeys("\x1b");
                  },
                  [&](FormState* form) {
                      look(form, &after);
                      const std::string dir = QZ_SCREENSHOT_DIR;
                      std::filesystem::create_directories(dir);
                      SavePortPng(form->window,
                                  dir + "/list-after-menu-" + std::string(c.shrinks ? "shrink" : "same") + ".png");
                      PostKeys("\x1b");
                  }});
        EXPECT_EQ(errors, 0);
        ASSERT_TRUE(listShown);
        ASSERT_EQ(before.count, 20);
        ASSERT_GT(before.barValue, 0) << "the list was scrolled down";
        EXPECT_EQ(before.inked, std::vector<bool>(4, true));
        EXPECT_EQ(std::count(before.highlighted.begin(), before.highlighted.end(), true), 1) << "the clicked line";
        if (c.shrinks) {
            EXPECT_TRUE(opened) << "the method showed the person kept in the input form";
            EXPECT_EQ(after.count, 1);
            EXPECT_EQ(after.inked, (std::vector<bool>{true, false, false, false})) << "one person, on the first line";
            EXPECT_TRUE(after.firstLine != before.firstLine) << "the line shows the person kept, read again";
            EXPECT_EQ(after.barValue, 0);
            EXPECT_EQ(after.barMaximum, 1 / GetRecordListScrollScale());
        } else {
            EXPECT_EQ(runs, 1) << "the item's method ran";
            EXPECT_EQ(after.count, 20);
            EXPECT_EQ(after.inked, before.inked);
            EXPECT_TRUE(after.firstLine == before.firstLine) << "the same lines";
            EXPECT_EQ(after.barValue, before.barValue);
            EXPECT_EQ(after.barMaximum, before.barMaximum);
            EXPECT_EQ(after.highlighted, before.highlighted);
        }
    }
}

} // namespace
