// The tools' list items: the debugger's code list (layout around the current
// line, indentation by block tokens, breakpoints toggled by modifiers,
// scrolling one line at a time and sideways, line drawing shared with
// RedrawListRow) and the breakpoint condition.
#include "engine/forms/items/DialogItems.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/services/InternationalTables.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/International.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/text/FieldLists.h"
#include "engine/forms/items/tests/ItemResourceFixtures.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/services/PictureCaches.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Given as the fourth argument of the Init calls in these tests, where a counted string is one
// length byte followed by its characters.
const uint8_t kEmpty[1] = {0};

// A line of code: a leading token of the kind (none for 255), then a text
// constant.
Handle Line(uint8_t kind, const std::string& text) {
    // The zeroed handle takes the tokens in call order, so the block token, when there is one,
    // stands before the text. A kind of 255 adds no block token and leaves a line that neither
    // opens nor closes a block.
    Handle code = TbxNewHandleClear(kNewCodeSize);
    CodeToken token{};
    if (kind != 255) {
        token.kind = kind;
        AppendToken(code, &token);
    }
    // Clears the token before its second use, so that nothing set for the block token is carried
    // into the constant's fields.
    token = CodeToken{};
    token.kind = kConstantToken;
    token.constant.subtype = kStringConstant;
    token.constant.text[0] = uint8_t(text.size());
    std::memcpy(token.constant.text + 1, text.data(), text.size());
    AppendToken(code, &token);
    return code;
}

// A method of lines, freed with it.
struct Method {
    explicit Method(const std::vector<std::pair<uint8_t, std::string>>& lines) {
        record.methodLines = TbxNewHandle(int32_t(sizeof(Handle) * lines.size()));
        for (size_t n = 0; n < lines.size(); ++n) {
            Handle code = Line(lines[n].first, lines[n].second);
            // The block is dereferenced anew in each round, after Line has allocated, because a
            // handle's block may move when memory is allocated.
            std::memcpy(TbxDeref(record.methodLines) + sizeof(Handle) * n, &code, sizeof code);
        }
        record.methodLineCount = int16_t(lines.size());
        // Pointing the record at the member lets a test move the current line by assigning
        // running. It also ties the record to this object: a copied Method would still point at
        // the first one's running, and both destructors would dispose the same handles.
        record.runningLine = &running;
    }
    explicit Method(int16_t count) : Method(Plain(count)) {}
    // Disposes each line's code before the block that holds the handles, since the handles can be
    // read only while that block exists. The loop trusts methodLineCount, so a test must not
    // change the count.
    ~Method() {
        for (int16_t n = 0; n < record.methodLineCount; ++n) {
            Handle code;
            std::memcpy(&code, TbxDeref(record.methodLines) + sizeof(Handle) * size_t(n), sizeof code);
            TbxDisposeHandle(code);
        }
        TbxDisposeHandle(record.methodLines);
    }
    static std::vector<std::pair<uint8_t, std::string>> Plain(int16_t count) {
        std::vector<std::pair<uint8_t, std::string>> lines;
        for (int16_t n = 1; n <= count; ++n) lines.emplace_back(255, "line " + std::to_string(n));
        return lines;
    }
    // The method's call record and the line it runs.
    ExecutionFrame record{};
    int16_t running = 0;
};

// A code list that counts the lines it draws.
class CountingList : public DebuggerListItem {
public:
    using DebuggerListItem::DebuggerListItem;
    // Because DrawLine is virtual, the list's own drawing and scrolling code arrives here too, and
    // drawn keeps the lines in the order they were asked for. Drawing during set-up is counted as
    // well, so tests clear drawn just before the step they measure.
    void DrawLine(int16_t line) override {
        drawn.push_back(line);
        DebuggerListItem::DrawLine(line);
    }
    std::vector<int16_t> drawn;
};

// Gives each test a window with an open dialog, a fresh debugger state and an empty call chain.
// Lists are added to the dialog and read the chain through a pointer, while breakpoints and
// catches live in the global debugger state that State() returns. Tests that need to see the
// commands sent upwards make a CommandOwner of their own in the same window and delete it
// themselves.
class ToolListItems : public ::testing::Test {
protected:
    // The manual clock starts at a fixed tick and the event queue is emptied, so neither real time
    // nor events left by an earlier test can change a result. The window comes before the dialog
    // that opens in it.
    void SetUp() override {
        ClockUseManual(500);
        EventQueueReset();
        // A Rect is top, left, bottom, right, and a Point is vertical before horizontal. This
        // frame is therefore 300 high and 400 wide.
        Rect frame{60, 60, 360, 460};
        window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1D"), true, 0, InFrontOfAll(),
                              true, 0);
        // Toolbox drawing and coordinate conversion work on the current port, so the window has to
        // be made current before anything draws or converts a point.
        TbxSetPort(window);
        dialog = new ItemDialog();
        dialog->OpenInWindow(window);
        CreateDebuggerObject();
    }
    // Takes things down in dependency order: the dialog goes while its window and the debugger
    // state still exist, then the window, then the state. Putting the real clock back last keeps
    // the manual time in force during the clean-up.
    void TearDown() override {
        delete dialog;
        TbxDisposeWindow(window);
        DestroyDebuggerObject();
        // The tokenizer's command order, made while a condition is read.
        ResetSortedCommandList();
        EventQueueReset();
        ClockUseReal();
    }
    // Makes the method the newest of the chain the lists show (a database
    // method's entry, which always resolves).
    void PutInChain(ExecutionFrame* method) {
        // Push adds the entry at the end, so its index is Count() - 1, and its code is then
        // pointed at the test's own record. The reference has the same kind and number as the one
        // in AddBreakpointTo, so both name the same method.
        chain.Push(new MethodRefKind5(1));
        reinterpret_cast<CallChainItem*>(chain.entries.GetElements())[chain.Count() - 1].code = method;
    }
    // Dereferences the global state without a check, so it can be used only between
    // CreateDebuggerObject in SetUp and DestroyDebuggerObject in TearDown.
    DebuggerState& State() { return *GetDebuggerState(); }
    int32_t BreakpointCount() { return State().breakpoints.GetCount(); }
    // Counts from 1 while At counts from 0, so BreakpointNumber(1) is At(0). The number is a
    // position and not an id: after a deletion the same number names the next breakpoint.
    BreakpointEntry* BreakpointNumber(int32_t n) { return State().breakpoints.At(n - 1); }
    int32_t AddBreakpointTo(int16_t line) {
        MethodRefKind5 reference(1);
        return State().AddBreakpoint(&reference, line, true);
    }
    // A list whose text area holds exactly `lines` lines.
    CountingList* AddList(ExecutionFrame* method, int16_t lines = 10) {
        // The chain is set before a method is shown, as the list looks the method up there. With a
        // null method the list is only laid out, and the caller shows one afterwards, when the
        // number of visible lines is already settled.
        auto* list = new CountingList();
        list->chain = &chain;
        if (method) list->ShowCallChainEntry(method);
        // The bottom edge is derived from the line height, so the list holds a whole number of
        // lines whatever the font measures: with 10 lines the height is 10 * LineHeight() and
        // visibleLines comes out as 10.
        Rect bounds{10, 10, int16_t(10 + lines * list->LineHeight()), 380};
        EXPECT_GE(list->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
        list->SetBounds(&bounds, false);
        return list;
    }
    // A point 3 below the line's top and 14 to the right of its left edge, which Hit takes as a
    // click on the line's marker. Moving it 40 further right puts it in the text.
    Point Marker(CountingList* list, int16_t line) {
        Rect area = list->LineRect(line);
        return Point{int16_t(area.top + 3), int16_t(area.left + 14)};
    }
    // A COLORREF keeps red in its lowest byte and blue in its third, so the two are exchanged to
    // give 0xRRGGBB. A red pixel read as 0x0000DD becomes 0xDD0000, while green stays in the
    // middle byte.
    uint32_t Pixel(int16_t h, int16_t v) {
        win32::COLORREF c = win32::GetPixel(TbxGetPortHDC(window), h, v);
        return uint32_t((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }

    WindowPtr window = nullptr;
    ItemDialog* dialog = nullptr;
    CallChain chain{nullptr};
};

TEST_F(ToolListItems, CodeListCentresTheCurrentLineAndKeepsTheLastPageFull) {
    Method method(100);
    struct Case {
        int16_t current;
        int16_t first;
    } cases[] = {{50, 45}, {2, 0}, {0, 0}, {98, 91}, {101, 91}};
    for (const Case& c : cases) {
        method.running = c.current;
        // Each case gets a new list, laid out before the method is shown, so that no scroll
        // position is left from the case before and centring has ten visible lines to work with.
        CountingList* list = AddList(nullptr);
        list->ShowCallChainEntry(&method.record);
        EXPECT_EQ(list->visibleLines, 10);
        EXPECT_EQ(list->lineCount, 101);
        EXPECT_EQ(list->firstVisibleLine, c.first) << c.current;
        // The list starts at 10 and leaves 27 pixels on the left for the markers before its text
        // begins.
        EXPECT_EQ(list->textRect.left, 10 + 27);
    }
    Method shorter(4);
    shorter.running = 3;
    CountingList* list = AddList(&shorter.record);
    EXPECT_EQ(list->firstVisibleLine, 0);
    // The line under a point is limited to the lines there are.
    EXPECT_EQ(list->LineAt(int16_t(10 + 9 * list->LineHeight())), 5);
    EXPECT_EQ(list->LineAt(10), 1);
}

// An opening token deepens the lines after it, not its own, and a closing token still stands at
// the depth of its block and lowers the lines that follow. "if" is thus at 0, "a", "else" and "end
// if" at 1, and "case" back at 0. A case counts two levels, so "branch" and "end case" stand at 2
// and "while" returns to 0.
TEST_F(ToolListItems, CodeListIndentsByTheBlockTokens) {
    Method method({{kIfToken, "if"},
                   {255, "a"},
                   {kElseToken, "else"},
                   {kEndIfToken, "end if"},
                   {kCaseToken, "case"},
                   {kCaseBranchToken, "branch"},
                   {kEndCaseToken, "end case"},
                   {kWhileToken, "while"},
                   {kForToken, "for"},
                   {kRepeatToken, "repeat"},
                   {kUntilToken, "until"},
                   {kEndForToken, "end for"},
                   {kEndWhileToken, "end while"},
                   {255, "b"}});
    CountingList* list = AddList(&method.record, 20);
    std::vector<int16_t> depths;
    // LineDepth takes line numbers from 1, so depths[n] belongs to line n + 1.
    for (int16_t line = 1; line <= 14; ++line) depths.push_back(list->LineDepth(line));
    EXPECT_EQ(depths, (std::vector<int16_t>{0, 1, 1, 1, 0, 2, 2, 0, 1, 2, 3, 2, 1, 0}));
    EXPECT_NE(list->LineText(2).find("a"), std::string::npos);
}

// Answers the breakpoint dialog: OK or Cancel, as the test says.
class BreakpointDialogResponder final : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog* d) override {
        // Only the breakpoint dialog is counted, so another engine dialog cannot make a step look
        // as if it had asked.
        if (d->name == "BreakPoint") ++asked;
        // The conditional binds last: "bOK" is answered only when the dialog is the breakpoint
        // dialog and accept is set. In every other case the answer names no button, which the
        // steps below count as a cancelled dialog.
        return d->name == "BreakPoint" && accept ? "bOK" : "";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    bool accept = false;
    int32_t asked = 0;
};

TEST_F(ToolListItems, MarkerClicksToggleBreakpointsByModifier) {
    std::ostringstream err;
    const int16_t engineFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    ASSERT_GE(engineFile, 1) << err.str();
    // Engine forms read their stored objects through the byte-swap
    // descriptions and compare names with the international tables.
    if (!gUtil.byteSwap) {
        ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
    }
    // Copies the tables before LoadInternationalTables changes them. They are shared by the whole
    // program, so the copy is assigned back at the end for the tests that follow.
    const TextTables savedTables = GetTextTables();
    LoadInternationalTables();
    InitTextServices();
    BreakpointDialogResponder responder;
    win32::SetDialogResponder(&responder);
    Method method(20);
    CountingList* list = AddList(&method.record);
    // Not in the call chain: nothing happens.
    EXPECT_FALSE(list->Hit(Marker(list, 3), 0));
    EXPECT_EQ(BreakpointCount(), 0);
    // The list was given its method while the chain was still empty, and it is not shown again
    // here. The next clicks work all the same, so the chain has to be consulted at the click and
    // not only when the method is shown.
    PutInChain(&method.record);
    struct Step {
        uint16_t modifiers;
        bool dialogAccepts;
        int32_t breakpoints;
        uint8_t stored;
        int32_t dialogs;
    } steps[] = {
        {0, false, 1, 1, 0},                      // add
        {0, false, 0, 0, 0},                      // any other click removes
        {kOptionKey, false, 0, 0, 1},             // option alone: dialog cancelled, removed again
        {kOptionKey, true, 1, 1, 1},              // option alone: dialog accepted, kept
        {kOptionKey, false, 1, 1, 1},             // option alone on one: its dialog, kept
        {kShiftKey, false, 0, 0, 0},              // removes
        {kShiftKey | kOptionKey, false, 1, 0, 0}, // added with the last argument 0
    };
    for (const Step& step : steps) {
        // The answer is set and the counter cleared before each click, so that asked tells about
        // this step alone.
        responder.accept = step.dialogAccepts;
        responder.asked = 0;
        EXPECT_TRUE(list->Hit(Marker(list, 3), step.modifiers));
        // Reduced to 0 or 1, because the step only says whether the dialog came up, not how often.
        EXPECT_EQ(responder.asked > 0 ? 1 : 0, step.dialogs) << step.modifiers;
        ASSERT_EQ(BreakpointCount(), step.breakpoints) << step.modifiers;
        // With no breakpoint left there is no entry to look at, so the stored value in such a step
        // is not read.
        if (step.breakpoints) {
            EXPECT_EQ(BreakpointNumber(1)->stored, step.stored) << step.modifiers;
            EXPECT_EQ(BreakpointNumber(1)->statement, 3);
        }
    }
    EXPECT_EQ(list->BreakpointAt(3), BreakpointNumber(1)->id);
    // A click in the text area is no marker click.
    Point text = Marker(list, 4);
    text.h = int16_t(text.h + 40);
    EXPECT_FALSE(list->Hit(text, 0));
    // The responder is a local of this test, so it has to be unregistered before the test returns.
    // The loaded icons, tables and settings are then dropped, and the resource file is closed
    // last.
    win32::SetDialogResponder(nullptr);
    ReleaseCheckIcons();
    ResetUtilState();
    TbxResetInternationalSettings();
    GetTextTables() = savedTables;
    TbxCloseResFile(engineFile);
}

// With 30 lines the list counts 31 and shows 10, so firstVisibleLine runs from 0 to 21. Parts 20
// and 21 move by one line up and down, 23 moves down by a page, and 129 takes the position from
// value. The last argument selects the vertical or the sideways bar.
TEST_F(ToolListItems, CodeListScrollsOneLineAtATimeAndSideways) {
    Method method(30);
    CountingList* list = AddList(&method.record);
    int32_t value = 0;
    // Forgets the lines drawn while the list was set up, so that the next checks see only what
    // scrolling draws.
    list->drawn.clear();
    EXPECT_TRUE(list->ScrollBarChanged(20, 0, &value, false));
    EXPECT_EQ(list->firstVisibleLine, 0) << "up at the top stays";
    EXPECT_TRUE(list->drawn.empty());
    list->ScrollBarChanged(21, 0, &value, false);
    EXPECT_EQ(list->firstVisibleLine, 1);
    EXPECT_EQ(list->drawn, std::vector<int16_t>{11}) << "only the uncovered line is drawn";
    list->drawn.clear();
    list->ScrollBarChanged(20, 1, &value, false);
    EXPECT_EQ(list->drawn, std::vector<int16_t>{1});
    list->ScrollBarChanged(23, 0, &value, false);
    list->ScrollBarChanged(23, 0, &value, false);
    list->ScrollBarChanged(23, 0, &value, false);
    EXPECT_EQ(list->firstVisibleLine, 31 - 10) << "the last page stays full";
    list->ScrollBarChanged(21, 0, &value, false);
    EXPECT_EQ(list->firstVisibleLine, 21);
    value = 3;
    list->ScrollBarChanged(129, 0, &value, false);
    EXPECT_EQ(list->firstVisibleLine, 3);

    // Each row continues from the offset of the row before. A step is 10 pixels and the offset
    // stays within 0 and 15000: a second step left at 0 changes nothing, a thumb of 20000 gives
    // 15000, a further step right stays there, and -5 gives 0.
    struct Sideways {
        int16_t part;
        int32_t thumb;
        int16_t offset;
    } sideways[] = {{21, 0, 10}, {21, 0, 20}, {20, 0, 10}, {20, 0, 0}, {20, 0, 0},
                    {129, 20000, 15000}, {21, 0, 15000}, {129, -5, 0}};
    for (const Sideways& s : sideways) {
        value = s.thumb;
        list->ScrollBarChanged(s.part, 0, &value, true);
        EXPECT_EQ(list->horizontalOffset, s.offset) << s.part << " " << s.thumb;
    }
}

// An edit needs two things: a method that is last in the call chain, which sets
// lineEditingAllowed, and command 100 before the click. The same pair of TrackClick calls is made
// without and with the command, so the command is the one difference between them.
TEST_F(ToolListItems, LinesAreEditedInPlaceOnlyWhenPreparedAndAllowed) {
    Method method(12);
    PutInChain(&method.record);
    CountingList* list = AddList(nullptr);
    // Shown after PutInChain, because whether lines may be edited is settled when the method is
    // shown.
    list->ShowCallChainEntry(&method.record);
    ASSERT_EQ(list->lineEditingAllowed, 1);
    Rect line = list->LineRect(3);
    Point at{int16_t(line.top + 3), int16_t(line.left + 60)};
    // Without command 100 a click edits nothing.
    list->TrackClick(&at, 0, false);
    list->TrackClick(&at, 0, true);
    EXPECT_EQ(list->editRecord, 0);
    EXPECT_TRUE(list->HandleCommand(100, 0, 0));
    list->TrackClick(&at, 0, false);
    list->TrackClick(&at, 0, true);
    ASSERT_NE(list->editRecord, 0);
    EXPECT_EQ(list->editLine, 3);
    EXPECT_FALSE(list->HandleCommand(-3, 0, 0)) << "nothing selected to copy";
    // Command 102 ends the edit and releases its record. A line of -1 then says that none is being
    // edited, since 0 and above could be taken for a position.
    EXPECT_TRUE(list->HandleCommand(102, 0, 0));
    EXPECT_EQ(list->editRecord, 0);
    EXPECT_EQ(list->editLine, -1);
    // A method that is not the chain's last cannot be edited.
    Method other(5);
    // This method was never put in the chain, so showing it takes the permission away again, and
    // command 100 must leave no edit pending.
    list->ShowCallChainEntry(&other.record);
    EXPECT_EQ(list->lineEditingAllowed, 0);
    list->HandleCommand(100, 0, 0);
    EXPECT_EQ(list->editPending, 0);
}

TEST_F(ToolListItems, RedrawListRowDrawsTheCodeListsLine) {
    Method method(30);
    CountingList* list = AddList(&method.record);
    list->drawn.clear();
    RedrawListRow(list, 4);
    EXPECT_EQ(list->drawn, std::vector<int16_t>{4});
}

TEST_F(ToolListItems, CodeListDrawsIndentedLinesWithItsMarks) {
    Method method({{255, "vTotal:=0"},
                   {kForToken, "for each line"},
                   {kIfToken, "if the line counts"},
                   {255, "vTotal:=vTotal+1"},
                   {kEndIfToken, "end if"},
                   {kEndForToken, "end for"},
                   {255, "alert the total"}});
    method.running = 4;
    PutInChain(&method.record);
    CountingList* list = AddList(&method.record, 12);
    ASSERT_TRUE(list->Hit(Marker(list, 2), 0));
    list->DrawContent();
    Rect current = list->LineRect(4), breakpoint = list->LineRect(2);
    // The two marks are sampled 8 pixels below their line's top, at 14 and 18 pixels from the
    // list's left edge: green for the current line, red for the breakpoint.
    EXPECT_EQ(Pixel(int16_t(list->bounds.left + 14), int16_t(current.top + 8)), 0x009900u) << "current line";
    EXPECT_EQ(Pixel(int16_t(list->bounds.left + 18), int16_t(breakpoint.top + 8)), 0xDD0000u) << "breakpoint";
    // Makes the folder when it is missing and accepts one that is already there, so the picture
    // can be written on a first run too.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/debugger-code-list.png"));
}

// An owner that notes the commands its items send.
class CommandOwner : public ItemDialog {
public:
    // Notes the command and reports it as handled without calling ItemDialog's own handling. An
    // empty commands list therefore shows that an item dealt with a message itself and passed
    // nothing up.
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override {
        commands.push_back({command, value, sender});
        return true;
    }
    struct Sent {
        int32_t command;
        intptr_t value, sender;
    };
    std::vector<Sent> commands;
};

// A breakpoint pane in the owner, opened in the window (null when its Init
// refuses).
ExplorerListPaneA* NewBreakpointPane(CommandOwner* owner, WindowPtr window) {
    owner->OpenInWindow(window);
    auto* pane = new ExplorerListPaneA();
    Rect bounds{10, 10, 200, 300};
    return pane->Init(owner, &bounds, true, kEmpty, nullptr, -1) >= 0 ? pane : nullptr;
}

HierItem AddRow(HierList* list, const char* text, int16_t field, int32_t table) {
    // The first byte is the count and the rest starts as zero, so a text may have at most 63
    // characters. The row is appended through the list's own first and last item, which puts it at
    // the top level. A table of 0 stands for the table the field list was made for.
    uint8_t name[64] = {uint8_t(std::strlen(text))};
    std::memcpy(name + 1, text, name[0]);
    return AppendHierListItem(list, name, field, 0, table, nullptr, 1, 0, 0, &list->firstItem, &list->lastItem);
}

// The table and field a field list's row gives as "crit" drag data.
struct Criterion {
    int32_t table = 0;
    int16_t field = 0;
};
// Sets draggedRow directly in place of a real mouse drag and asks for the data. When none comes,
// the failed expectation is noted and zeros are returned, so the caller can go on.
Criterion DraggedCriterion(ReportEditorListItem* fields, int16_t row) {
    fields->draggedRow = row;
    void* data = nullptr;
    int32_t length = 0;
    Criterion c;
    EXPECT_TRUE(fields->GetDragData(kDragCriterion, &data, &length)) << row;
    if (!data) return c;
    EXPECT_EQ(length, 6);
    // The data is six packed bytes, the table in the first four and the field in the last two. The
    // parts are copied one by one because Criterion itself may be padded to a larger size.
    std::memcpy(&c.table, data, 4);
    std::memcpy(&c.field, static_cast<uint8_t*>(data) + 4, 2);
    // The data block belongs to the caller of GetDragData, so it is disposed here once both values
    // are copied.
    TbxDisposePtr(static_cast<Ptr>(data));
    return c;
}

TEST_F(ToolListItems, FieldListDragsCriteriaAndSendsItsCommandTarget) {
    auto* owner = new CommandOwner();
    owner->OpenInWindow(window);
    auto* fields = new ReportEditorListItem(7);
    Rect bounds{10, 10, 200, 200};
    ASSERT_GE(fields->Init(owner, &bounds, true, kEmpty, nullptr, -1), 0);
    ASSERT_NE(fields->list, nullptr);
    // With toggling off, a double click on a row does not open or close it and is free to send the
    // command target.
    EXPECT_EQ(fields->list->doubleClickToggles, 0);
    AddRow(fields->list, "Name", 2, 0);
    HierItem other = AddRow(fields->list, "[Invoices]Total", 5, 3);
    // Rows are addressed by number afterwards, so the line table has to be rebuilt once the items
    // are added.
    RefreshHierListLines(fields->list);

    struct Case {
        int16_t row;
        int32_t table;
        int16_t field;
    } cases[] = {{1, 7, 2}, {2, 3, 5}};
    for (const Case& c : cases) {
        DragState state;
        Point at{int16_t(bounds.top + 2), 40};
        // The drag offers each row both as a criterion and as text. Row 1 was added with table 0
        // and so reports the list's own table 7, while row 2 names table 3 and keeps it.
        fields->PrepareDrag(&at, &state);
        EXPECT_TRUE(state.DropRegionAcceptsKind(kDragCriterion));
        EXPECT_TRUE(state.DropRegionAcceptsKind(kDragText));
        const Criterion dragged = DraggedCriterion(fields, c.row);
        EXPECT_EQ(dragged.table, c.table) << c.row;
        EXPECT_EQ(dragged.field, c.field) << c.row;
    }
    // Without a row there is nothing to drag.
    fields->draggedRow = 9;
    void* data = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(fields->GetDragData(kDragCriterion, &data, &length));
    EXPECT_EQ(fields->ReceiveDrop(nullptr, Point{}, nullptr, 0, kDragCriterion), 0);

    // A double click without a command target does nothing.
    SelectHierListItem(fields->list, other, false, -1);
    EXPECT_TRUE(fields->DoubleClick(Point{}, 0));
    EXPECT_TRUE(owner->commands.empty());
    // The target becomes the command itself. The field travels in the upper part of the value, so
    // field 5 arrives as 5 << 16 = 327680, and the table 3 is sent in the sender's place.
    fields->commandTarget = 40;
    EXPECT_TRUE(fields->DoubleClick(Point{}, 0));
    ASSERT_EQ(owner->commands.size(), 1u);
    EXPECT_EQ(owner->commands[0].command, 40);
    EXPECT_EQ(owner->commands[0].value, intptr_t(5) << 16);
    EXPECT_EQ(owner->commands[0].sender, 3);
    delete owner;
}

TEST_F(ToolListItems, AFieldUnderASubtableFieldNamesTheSubtable) {
    // Invoices: id, lines (a subtable of qty and price).
    SetTestTables({{"Invoices", {{"id", 0, 0, 0}, {"lines", 7, 0, 0}}}});
    Handle lines = NewTestDefinition({{"qty", 0, 0, 0}, {"price", 0, 0, 0}});
    // The second field of Invoices is the subtable field, and its definition is reached through
    // table 1, so the tables must be set before the link is made.
    LinkTestSubtable(GetTableDefinition(1), 2, lines);
    auto* owner = new CommandOwner();
    owner->OpenInWindow(window);
    auto* fields = new ReportEditorListItem(1);
    Rect bounds{10, 10, 200, 200};
    ASSERT_GE(fields->Init(owner, &bounds, true, kEmpty, nullptr, -1), 0);
    fields->FillWithTableFields(1, kWithTexts);
    ExpandAllHierListItems(fields->list, true);
    RefreshHierListLines(fields->list);

    struct Case {
        int16_t row;
        int32_t table;
        int16_t field;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, int32_t(lines), 1}, {4, int32_t(lines), 2}};
    for (const Case& c : cases) {
        // A field of the subtable reports the subtable's definition handle where a table number
        // would stand, and its number within the subtable. Price on row 4 is therefore field 2 of
        // that handle, not field 4 of Invoices.
        const Criterion dragged = DraggedCriterion(fields, c.row);
        EXPECT_EQ(dragged.table, c.table) << c.row;
        EXPECT_EQ(dragged.field, c.field) << c.row;
    }
    fields->commandTarget = 40;
    SelectHierListItem(fields->list, fields->GetRow(4), false, -1);
    EXPECT_TRUE(fields->DoubleClick(Point{}, 0));
    ASSERT_EQ(owner->commands.size(), 1u);
    EXPECT_EQ(owner->commands[0].value, intptr_t(2) << 16);
    EXPECT_EQ(owner->commands[0].sender, intptr_t(lines));
    delete owner;
    // The test tables are global, so they are emptied again for the tests that follow, after the
    // list that was filled from them is gone.
    SetTestTables({});
}

// The row texts and data of a pane, top to bottom.
struct PaneRow {
    std::string name, condition;
    intptr_t id;
    int32_t image;
};
// Walks the top-level rows from the first child of -1, the root, through the next siblings until
// -1 comes back. It reads what the list object holds at that moment and does not trigger a pending
// rebuild.
std::vector<PaneRow> Rows(TreeListItem* pane) {
    std::vector<PaneRow> rows;
    for (int32_t row = ListObjectGetRelatedItem(pane->listObject, -1, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(pane->listObject, row, kRelNextSibling)) {
        uint8_t first[256] = {0}, second[256] = {0};
        ListItemData data{};
        // The length goes in as the room in the buffer and comes back as the length of the text,
        // which is why the strings below are cut by it.
        data.textLength = 255;
        data.text = first;
        data.text2Length = 255;
        data.text2 = second;
        EXPECT_TRUE(ListObjectGetItemData(pane->listObject, row, &data));
        rows.push_back({std::string(reinterpret_cast<char*>(first), size_t(data.textLength)),
                        std::string(reinterpret_cast<char*>(second), size_t(data.text2Length)), data.data,
                        data.image});
    }
    return rows;
}

// Selects the pane's row that shows the entry of the id.
void SelectRowOf(DebuggerEntryPane* pane, int32_t id) {
    // A failing ASSERT leaves only this helper and not the calling test. It also requires a
    // function that returns void, so the row cannot be handed back as a result.
    const int32_t row = pane->RowOfId(id);
    ASSERT_NE(row, -1);
    ASSERT_TRUE(SelectPaneRow(pane, row));
    ASSERT_EQ(pane->QueryListItem0(), row);
}

TEST_F(ToolListItems, BreakpointPaneShowsEveryBreakpointAndActsOnItsMessages) {
    for (int16_t line : {2, 5, 7}) AddBreakpointTo(line);
    // Set directly on the entry before the pane exists, so the first Redraw already has a disabled
    // breakpoint to show.
    BreakpointNumber(2)->disabled = 1;
    // A loaded statement list of the method, so that markers can be seen.
    MethodRefKind5 reference(1);
    Handle lines = TbxNewHandle(64);
    // Registers the handle as the method's loaded statements, so that StatementMarker can later
    // tell which breakpoint marks a statement of it.
    State().NoteStatementsLoaded(BreakpointNumber(1)->method->value, lines, 8);
    auto* owner = new CommandOwner();
    ExplorerListPaneA* pane = NewBreakpointPane(owner, window);
    ASSERT_NE(pane, nullptr);
    pane->Redraw(true);
    std::vector<PaneRow> rows = Rows(pane);
    ASSERT_EQ(rows.size(), 3u) << "disabled breakpoints have their rows too";
    for (size_t n = 0; n < rows.size(); ++n) {
        // Rows appear in the order of the state's list, so row 0 is breakpoint number 1. The image
        // is the negated icon id.
        BreakpointEntry* breakpoint = BreakpointNumber(int32_t(n + 1));
        uint8_t name[256] = {0};
        breakpoint->GetDisplayName(name, 255);
        EXPECT_EQ(rows[n].id, breakpoint->id);
        EXPECT_EQ(rows[n].name, std::string(reinterpret_cast<char*>(name + 1), name[0]));
        EXPECT_EQ(rows[n].image, -breakpoint->GetIconId());
    }
    EXPECT_NE(rows[0].image, rows[1].image) << "a disabled breakpoint shows its own icon";

    // A change of the state marks the pane; the rows follow at idle time.
    State().AddBreakpoint(&reference, 8, true);
    // Adding only sets the mark, and Idle rebuilds the rows and clears it. Between the two, the
    // pane still shows the old three rows, so code that reads rows after a change has to let Idle
    // run first.
    EXPECT_EQ(pane->rebuildPending, 1);
    EXPECT_EQ(Rows(pane).size(), 3u) << "not at once";
    pane->Idle();
    EXPECT_EQ(pane->rebuildPending, 0);
    EXPECT_EQ(Rows(pane).size(), 4u);

    // The open action (a double click) toggles the selected row's breakpoint
    // and its icon, without the pane rebuilding itself.
    const int32_t first = BreakpointNumber(1)->id;
    SelectRowOf(pane, first);
    EXPECT_TRUE(pane->DoubleClick(Point{}, 0));
    EXPECT_EQ(BreakpointNumber(1)->disabled, 1);
    EXPECT_EQ(pane->rebuildPending, 0);
    EXPECT_EQ(Rows(pane)[0].image, -BreakpointNumber(1)->GetIconId());
    EXPECT_TRUE(pane->HandleCommand(kPaneToggleCommand, 0, 0));
    EXPECT_EQ(BreakpointNumber(1)->disabled, 0);

    // Backspace and Delete delete the selected breakpoint: its row and its
    // statement's marker go at once.
    EXPECT_EQ(State().StatementMarker(lines, 2), first);
    for (int16_t key : {8, 127}) {
        const int32_t id = BreakpointNumber(1)->id;
        SelectRowOf(pane, id);
        const size_t before = Rows(pane).size();
        EXPECT_TRUE(pane->HandleKey(key, 0));
        EXPECT_EQ(State().FindBreakpoint(id), nullptr) << key;
        EXPECT_EQ(Rows(pane).size(), before - 1) << key;
        EXPECT_EQ(pane->RowOfId(id), -1);
    }
    EXPECT_EQ(State().StatementMarker(lines, 2), 0);
    EXPECT_TRUE(owner->commands.empty()) << "the pane answers its messages itself";

    // An edited condition reaches the breakpoint through the list's callback.
    ListNotice notice{};
    // The row's data is the entry's id, and the callback finds the breakpoint by it. The text is
    // given with its own length, here 3 for "1+1", and not as a counted string.
    notice.data.data = BreakpointNumber(1)->id;
    uint8_t text[] = "1+1";
    notice.data.text2 = text;
    notice.data.text2Length = 3;
    EXPECT_EQ(ExplorerPaneCallback(pane->listObject, kListEdited, &notice), 1);
    EXPECT_NE(BreakpointNumber(1)->condition, 0);
    // The buffer still holds "1+1". A length of 0 alone makes the condition empty and removes the
    // one just set.
    notice.data.text2Length = 0;
    EXPECT_EQ(ExplorerPaneCallback(pane->listObject, kListEdited, &notice), 1);
    EXPECT_EQ(BreakpointNumber(1)->condition, 0) << "an empty condition leaves none";
    // For this notice an answer of 1 turns the edit down, while for kListEdited it goes with a
    // change that was carried out.
    EXPECT_EQ(ExplorerPaneCallback(pane->listObject, kListWillEdit, &notice), 1) << "the name is not edited";

    // Message 12 clears every breakpoint.
    EXPECT_TRUE(pane->HandleCommand(kPaneClearAllCommand, 0, 0));
    EXPECT_EQ(BreakpointCount(), 0);
    pane->Idle();
    EXPECT_TRUE(Rows(pane).empty());
    delete owner;
    // The state is told that the statements are gone before the handle is freed, so it does not go
    // on holding a handle that no longer exists.
    State().NoteStatementsDisposed(lines);
    TbxDisposeHandle(lines);
}

// Answers each pop-up with the scripted line (and a submenu with its own)
// and keeps the lines it saw.
class PaneMenuResponder final : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog*) override { return ""; }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // Entries count from 1 and an answer of 0 means that nothing was chosen. seen keeps only the
    // lines of the latest pop-up.
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
        seen = lines;
        return answer;
    }
    int32_t ChooseSubmenuItem(int32_t, const std::vector<std::string>& lines) override {
        submenuLines = lines;
        return submenuAnswer;
    }
    int32_t answer = 0, submenuAnswer = 0;
    std::vector<std::string> seen, submenuLines;
};

// Both panes read the same debugger state and are placed side by side in one owner. Each
// ContextClick asks the responder for an entry, and the pane carries it out itself, which the
// owner's empty command list confirms at the end.
TEST_F(ToolListItems, PaneMenusSendTheirMessages) {
    int16_t resources = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(resources, 0);
    PaneMenuResponder responder;
    win32::SetDialogResponder(&responder);
    auto* owner = new CommandOwner();
    owner->OpenInWindow(window);
    ExplorerListPaneA* breakpoints = NewBreakpointPane(owner, window);
    ASSERT_NE(breakpoints, nullptr);
    auto* catches = new ExplorerListPaneB();
    Rect bounds{10, 310, 200, 390};
    ASSERT_GE(catches->Init(owner, &bounds, true, kEmpty, nullptr, -1), 0);
    Point at{40, 40};

    // Breakpoint pane: 1 clears all, 2 toggles the selected one.
    for (int16_t line : {2, 5}) AddBreakpointTo(line);
    breakpoints->Redraw(false);
    // The toggle entry works on the selected row, so number 2 is selected first and number 1 stays
    // as it was.
    SelectRowOf(breakpoints, BreakpointNumber(2)->id);
    responder.answer = 2;
    breakpoints->ContextClick(&at);
    EXPECT_EQ(responder.seen.size(), 2u);
    EXPECT_EQ(BreakpointNumber(2)->disabled, 1);
    responder.answer = 0;
    breakpoints->ContextClick(&at);
    EXPECT_EQ(BreakpointCount(), 2) << "no choice, no message";
    responder.answer = 1;
    breakpoints->ContextClick(&at);
    EXPECT_EQ(BreakpointCount(), 0);

    // Catch pane: 1 adds a catch of command 41 and selects its row; 3
    // toggles it; the submenu adds a catch of the chosen command; 2 clears.
    auto catchCount = [&] { return State().catches.GetCount(); };
    responder.answer = 1;
    catches->ContextClick(&at);
    ASSERT_EQ(catchCount(), 1);
    EXPECT_EQ(static_cast<CommandCatch*>(State().catches.At(0))->command, kDefaultCatchCommand);
    // The new catch's row is selected by the pane, so the toggle entry chosen next needs no
    // selection by the test.
    EXPECT_EQ(catches->SelectedId(), State().catches.At(0)->id);
    EXPECT_EQ(responder.seen.front(), "New Catch") << "entry 1 is titled from the value display list";
    responder.answer = 3;
    catches->ContextClick(&at);
    EXPECT_EQ(State().catches.At(0)->disabled, 1);
    // Entry 4 leads to the submenu, whose answer counts from 1 as well: 7 picks the seventh name,
    // submenuLines[6], and becomes the command number of the catch.
    responder.answer = 4;
    responder.submenuAnswer = 7;
    catches->ContextClick(&at);
    ASSERT_EQ(catchCount(), 2);
    EXPECT_EQ(static_cast<CommandCatch*>(State().catches.At(1))->command, 7);
    ASSERT_GE(responder.submenuLines.size(), 7u) << "the submenu lists the command names";
    uint8_t name[256] = {0};
    GetIndexedString(name, GetTextTables().KeywordStringList, 7);
    EXPECT_EQ(responder.submenuLines[6], std::string(reinterpret_cast<char*>(name + 1), name[0]));
    EXPECT_EQ(Rows(catches).size(), 2u);
    // Clearing takes the catches' rows away at once, without a call to Idle.
    responder.answer = 2;
    responder.submenuAnswer = 0;
    catches->ContextClick(&at);
    EXPECT_EQ(catchCount(), 0);
    EXPECT_TRUE(Rows(catches).empty());
    EXPECT_TRUE(owner->commands.empty());
    delete owner;
    win32::SetDialogResponder(nullptr);
    TbxCloseResFile(resources);
}

TEST_F(ToolListItems, CatchPaneEditsReplaceTheCatchOrSetItsCondition) {
    auto* owner = new CommandOwner();
    owner->OpenInWindow(window);
    auto* pane = new ExplorerListPaneB();
    Rect bounds{10, 10, 200, 300};
    ASSERT_GE(pane->Init(owner, &bounds, true, kEmpty, nullptr, -1), 0);
    // The open action with nothing selected adds a catch of command 41.
    EXPECT_TRUE(pane->DoubleClick(Point{}, 0));
    ASSERT_EQ(State().catches.GetCount(), 1);
    // The id is kept as a value, because the entry itself is about to be replaced and a pointer to
    // it could not be used afterwards.
    const int32_t id = State().catches.At(0)->id;
    // With the row selected, it toggles the catch.
    EXPECT_EQ(pane->SelectedId(), id);
    EXPECT_TRUE(pane->DoubleClick(Point{}, 0));
    EXPECT_EQ(State().catches.At(0)->disabled, 1);

    // The first column: a catch made from the typed text takes its place.
    ListNotice notice{};
    notice.item = pane->RowOfId(id);
    notice.data.data = id;
    uint8_t typed[] = "vTotal";
    notice.data.text = typed;
    notice.data.textLength = 6;
    EXPECT_EQ(CatchPaneCallback(pane->listObject, kListEdited, &notice), 1);
    ASSERT_EQ(State().catches.GetCount(), 1);
    // Fetched anew after the edit: position 0 now holds another object of another kind, which has
    // taken over the old one's id.
    ExplorerListEntry* replaced = State().catches.At(0);
    EXPECT_EQ(replaced->GetTag(), MakeFourCharCode("Vari"));
    EXPECT_EQ(replaced->id, id) << "the new catch keeps the row's id";
    uint8_t shown[256] = {0};
    replaced->GetDisplayName(shown, 255);
    EXPECT_EQ(Rows(pane)[0].name, std::string(reinterpret_cast<char*>(shown + 1), shown[0]));
    // The second column sets the condition, shown as it reads back.
    notice.data.text = nullptr;
    // Emptying the first column's text leaves the notice with an edit of the second column alone,
    // so the catch is kept and gets a condition.
    notice.data.textLength = 0;
    uint8_t condition[] = "1 +  1";
    notice.data.text2 = condition;
    notice.data.text2Length = 6;
    EXPECT_EQ(CatchPaneCallback(pane->listObject, kListEdited, &notice), 1);
    EXPECT_NE(replaced->condition, 0);
    uint8_t conditionText[256] = {0};
    replaced->GetConditionText(conditionText, 255);
    // The condition is stored as code and turned back into text, so its spacing may differ from
    // what was typed. The row is compared with the text the catch gives back, not with "1 +  1".
    EXPECT_EQ(Rows(pane)[0].condition, std::string(reinterpret_cast<char*>(conditionText + 1), conditionText[0]));

    // Delete removes the catch and its row; a state change marks the pane.
    SelectRowOf(pane, id);
    EXPECT_TRUE(pane->HandleKey(127, 0));
    EXPECT_EQ(State().catches.GetCount(), 0);
    EXPECT_TRUE(Rows(pane).empty());
    EXPECT_TRUE(pane->HandleMessage(kDebuggerChangedMessage, 0, 0, 0));
    EXPECT_EQ(pane->rebuildPending, 1);
    delete owner;
}

// The panes' header titles come from the value display list, so a list of
// other titles shows in them.
TEST_F(ToolListItems, PanesTakeTheirTitlesFromTheValueDisplayList) {
    int16_t resources = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(resources, 0);
    // The process id in the name keeps runs at the same time from using one file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("qz_pane_titles_" + std::to_string(::getpid()) + ".RSR")).string();
    TbxCreateResFile(path.c_str());
    // The resource file opened last is searched first, so the list added to it is found before the
    // engine's own list of the same type and number.
    int16_t titles = TbxOpenResFile(path.c_str());
    ASSERT_GT(titles, 0);
    ItemBytes list;
    // A string list starts with a word giving its count, followed by that many counted strings.
    // The word has to agree with the 24 entries written by the loop.
    PutWord(list, 24);
    for (int n = 1; n <= 24; ++n) {
        std::string text = n == 21 ? "Stop" : n == 22 ? "When" : n == 24 ? "Watch" : "";
        list.push_back(uint8_t(text.size()));
        list.insert(list.end(), text.begin(), text.end());
    }
    AddFixtureResource("STR#", 852, list);
    auto* owner = new CommandOwner();
    ExplorerListPaneA* pane = NewBreakpointPane(owner, window);
    ASSERT_NE(pane, nullptr);
    auto* catches = new ExplorerListPaneB();
    Rect bounds{10, 310, 200, 390};
    ASSERT_GE(catches->Init(owner, &bounds, true, kEmpty, nullptr, -1), 0);

    // Entry 21 titles the breakpoint pane's first column and 24 the catch pane's, while both share
    // 22 for the second. The maximum counts characters without the length byte: 2 cuts "Stop" to
    // "St", 0 leaves nothing, and 63 just fits the 64-byte buffers.
    struct Case {
        TreeListItem* pane;
        int16_t maximum;
        std::string first, second;
    } cases[] = {{pane, 63, "Stop", "When"}, {pane, 2, "St", "Wh"}, {pane, 0, "", ""}, {catches, 63, "Watch", "When"}};
    for (const Case& c : cases) {
        uint8_t first[64] = {0}, second[64] = {0};
        c.pane->GetColumnTitles(first, second, c.maximum);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(first + 1), first[0]), c.first) << c.maximum;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(second + 1), second[0]), c.second) << c.maximum;
    }

    // Drawn, the header carries the titles' ink; a list with the same header
    // and no titles carries less.
    auto blackInHeader = [&](TreeListItem* item) {
        // The whole window is erased to white and the clip opened before drawing, so the black
        // pixels counted in the header come from this item and not from one drawn before it.
        TbxSetPort(window);
        RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        TbxRGBBackColor(&white);
        TbxEraseRect(&window->portRect);
        TbxClipRect(&window->portRect);
        item->Draw();
        Rect header = item->HeaderRect();
        int count = 0;
        for (int16_t v = header.top; v < header.bottom; ++v)
            for (int16_t h = header.left; h < header.right; ++h) count += Pixel(h, v) == 0;
        return count;
    };
    int titled = blackInHeader(pane);
    auto* plain = new TreeListItem(nullptr, 2, 203, true);
    // The same bounds as in NewBreakpointPane, so the two headers cover equal areas and the black
    // pixel counts can be compared.
    Rect plainBounds{10, 10, 200, 300};
    ASSERT_GE(plain->Init(owner, &plainBounds, true, kEmpty, nullptr, -1), 0);
    EXPECT_GT(titled, blackInHeader(plain));
    delete owner;
    // The files are closed in the reverse order of opening, and the temporary one is removed only
    // after it is closed.
    TbxCloseResFile(titles);
    TbxCloseResFile(resources);
    std::filesystem::remove(path);
}

// A dialog that notes which of its operations the window's messages reach.
class NotingDialog : public ItemDialog {
public:
    // The overrides write a word with a trailing space and do nothing else, so seen shows which
    // operations were reached, in what order and how often.
    void IdleEvent() override { seen += "idle "; }
    void MouseDown(const ToolboxEvent* event) override { seen += "down" + At(event) + " "; }
    void MouseUp(const ToolboxEvent* event) override { seen += "up" + At(event) + " "; }
    void KeyDown(const ToolboxEvent* event) override {
        // The character is the low byte of the message. An 'x' with the shift key down is noted as
        // "key120/512".
        seen += "key" + std::to_string(event->message & 0xFF) + "/" + std::to_string(event->modifiers) + " ";
    }
    void Update() override { seen += "update "; }
    void MouseMoved(Point point) override { seen += "moved" + std::to_string(point.h) + "," + std::to_string(point.v) + " "; }
    void ActivateWindow(bool active) override { seen += active ? "on " : "off "; }
    static std::string At(const ToolboxEvent* event) {
        // Writes horizontal before vertical, the reverse of how a Point is built: Point{7, 5} is
        // noted as "5,7".
        return std::to_string(event->where.h) + "," + std::to_string(event->where.v);
    }
    std::string seen;
};

TEST_F(ToolListItems, ExplorerWindowMessagesReachTheDialogAndAnswerAsTheWindowExpects) {
    auto* noting = new NotingDialog();
    noting->OpenInWindow(window);
    // The mouse is at (30, 20) in the window's coordinates.
    Point mouse{20, 30};
    // The event queue keeps the mouse in screen coordinates, so the window point is converted
    // first. The dialog must then be told 30,20 again, which shows that the callback converts it
    // back.
    TbxLocalToGlobal(&mouse);
    EventQueueSetMouse(mouse);
    const ToolboxEvent click{kMouseDown, 0, 0, Point{7, 5}, 0};
    const ToolboxEvent release{kMouseUp, 0, 0, Point{9, 6}, 0};
    const ToolboxEvent key{kKeyDown, 'x', 0, Point{0, 0}, kShiftKey};
    struct Case {
        int16_t message;
        const ToolboxEvent* event;
        const char* seen;
        int32_t answer;
    } cases[] = {
        {kWindowMessageAskEvents, nullptr, "", kWindowWantsEvents},
        {kWindowMessageOpened, nullptr, "", 0},
        {kWindowMessageIdle, nullptr, "idle ", 0},
        {kWindowMessageMouseDown, &click, "down5,7 ", kWindowEventTaken},
        {kWindowMessageMouseUp, &release, "up6,9 ", kWindowEventTaken},
        {kWindowMessageKeyDown, &key, "key120/512 ", kWindowEventTaken},
        {kWindowMessageAutoKey, &key, "key120/512 ", kWindowEventTaken},
        {kWindowMessageUpdate, nullptr, "update ", 0},
        {kWindowMessageMouseMoved, nullptr, "moved30,20 ", kWindowEventTaken},
        {kWindowMessageActivate, nullptr, "on ", 0},
        {kWindowMessageDeactivate, nullptr, "off ", 0},
        {40, nullptr, "", 0},
    };
    for (const Case& c : cases) {
        // Cleared for each message, so a message that reaches no operation, such as 40, has to
        // leave it empty. Such a message is answered with 0.
        noting->seen.clear();
        EXPECT_EQ(DialogWindowEventCallback(noting, c.message, c.event), c.answer) << c.message;
        EXPECT_EQ(noting->seen, c.seen) << c.message;
    }
    // Without a dialog attached only the answers remain.
    for (const Case& c : cases)
        EXPECT_EQ(DialogWindowEventCallback(nullptr, c.message, c.event), c.answer) << c.message;
    delete noting;
}

TEST_F(ToolListItems, RelationPathsFollowTheRelationsOnceEach) {
    // Orders -> Customers -> Regions, Orders -> Items; Lonely is reached from
    // nowhere and Regions leads nowhere.
    SetTestTables({{"Orders", {{"Customer", 8, 2, 0}, {"Item", 8, 3, 0}}},
                   {"Customers", {{"Region", 8, 4, 0}}},
                   {"Items", {{"Name", 0, 0, 0}}},
                   {"Regions", {{"Name", 0, 0, 0}}},
                   {"Lonely", {{"Name", 0, 0, 0}}}});
    // A path is a row of table and field pairs, one for each relation followed: {1, 1, 2, 1}
    // leaves Orders by field 1 and Customers by field 1 to arrive at Regions. Relations are
    // followed in their own direction only, so 2 to 1 has no path, and neither has a table to
    // itself.
    struct PathCase {
        int16_t from, to;
        std::vector<int16_t> path;
    } paths[] = {{1, 2, {1, 1}}, {1, 4, {1, 1, 2, 1}}, {1, 3, {1, 2}}, {1, 5, {}}, {2, 1, {}}, {1, 1, {}}};
    for (const PathCase& c : paths) {
        ShortHandleArray path(4, 0);
        // The answer is true exactly when a path was written, and a new, empty array is used for
        // each pair.
        EXPECT_EQ(FindRelationPath(c.from, c.to, &path), !c.path.empty()) << c.from << " to " << c.to;
        std::vector<int16_t> got(size_t(path.GetCount()));
        if (!got.empty()) std::memcpy(got.data(), path.GetElements(), got.size() * 2);
        EXPECT_EQ(got, c.path) << c.from << " to " << c.to;
    }

    // The list's own table is Regions. Taken last to first: Lonely has no
    // path, Regions given by number repeats the path of the own table, table
    // 9 does not exist, the start table and a field past Items' fields are
    // passed over.
    RelationFieldList holder(4);
    for (auto [table, field] : std::vector<std::pair<int16_t, int16_t>>{
             {3, 1}, {2, 1}, {0, 1}, {3, 5}, {1, 1}, {9, 1}, {4, 1}, {5, 1}})
        holder.Add(table, field);
    HandleList result(4, 0, 1);
    CollectRelationPaths(&holder, 1, &result);
    std::vector<std::vector<int16_t>> got;
    for (int32_t n = 0; n < result.GetCount(); ++n) {
        Handle kept;
        std::memcpy(&kept, result.GetElements() + n * sizeof(Handle), sizeof kept);
        // The size is in bytes and the numbers have two bytes each, so eight bytes give the four
        // numbers of a path with two relations.
        std::vector<int16_t> path(size_t(TbxGetHandleSize(kept)) / 2);
        std::memcpy(path.data(), TbxDeref(kept), path.size() * 2);
        got.push_back(path);
    }
    // From the end, table 4 gives the first path, table 0 repeats it and adds nothing, table 2
    // gives {1, 1} and table 3 with field 1 gives {1, 2}. {1, 1} is kept although the first path
    // begins with it, as only whole paths count as repeated.
    EXPECT_EQ(got, (std::vector<std::vector<int16_t>>{{1, 1, 2, 1}, {1, 1}, {1, 2}}));
    SetTestTables({});
}

TEST_F(ToolListItems, ConditionTextComesBackOrIsEmpty) {
    BreakpointEntry item;
    uint8_t text[64] = {0};
    int32_t length = 0;
    EXPECT_TRUE(item.SetCondition(text, &length, 63));
    // An empty condition is accepted, not refused: the call succeeds and no code is made.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(item.condition, 0);
    std::memcpy(text, "1+2", 3);
    length = 3;
    // The text is plain characters with a separate length that goes in and comes back. The 63 is
    // one less than the buffer, which leaves a byte to spare.
    EXPECT_TRUE(item.SetCondition(text, &length, 63));
    EXPECT_GT(length, 0);
    EXPECT_NE(item.condition, 0);
    length = 0;
    EXPECT_TRUE(item.SetCondition(text, &length, 63));
    EXPECT_EQ(item.condition, 0) << "the old code is freed";
}

TEST_F(ToolListItems, PictureCacheIsMadeOnceAndHandedToPictureReferences) {
    // A cache is there before this test calls InitPictureCache. The later call must keep it rather
    // than make another, so that pointers already handed out, such as the one picture references
    // use, go on naming the same cache.
    PictureCache* cache = GetPictureCache();
    ASSERT_NE(cache, nullptr);
    InitPictureCache();
    EXPECT_EQ(GetPictureCache(), cache);
    EXPECT_EQ(PictureReferencesCache(), cache);
}

} // namespace
