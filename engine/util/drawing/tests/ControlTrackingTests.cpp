// Throttled control tracking in language processes, pop-up menus longer than
// the toolbox shows, and the text keys of text edit records.
#include "engine/util/Drawing.h"

#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Casts a literal to a Pascal string without adding a length byte: the literal must carry its own,
// as in "\x01W". An empty literal works because its terminator reads as length 0.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The two lists grow together, so index i in both describes the same call.
struct Calls {
    std::vector<uint32_t> ticks;
    std::vector<int16_t> processes;
};
Calls gCalls;

// An action procedure is a plain function pointer with no context argument, so what it sees goes
// into a global.
void CountAction(Handle, int16_t) {
    gCalls.ticks.push_back(TbxTickCount());
    gCalls.processes.push_back(GetCurrentProcessNumber());
}

// What the routine behind the patch was handed.
struct Seen {
    int calls = 0;
    ControlActionProc action = nullptr;
    int16_t trackingProcess = 0;
};
Seen gSeen;
// Takes the tracking process during the call, because it is back at -1 by the time the caller can
// look. The result 7 lets the tests see that the return value passes through the patch unchanged.
int16_t RecordingTrack(Handle, Point, ControlActionProc action) {
    ++gSeen.calls;
    gSeen.action = action;
    gSeen.trackingProcess = gControlTracking.trackingProcess;
    return 7;
}

class ControlTracking : public ::testing::Test {
protected:
    void SetUp() override {
        MakeIdleTestProcesses(2);
        EventQueueReset();
        win32::ResetInput();
        gCalls = Calls{};
        gSeen = Seen{};
        // Read before a test installs the patch, so that teardown can put the unpatched routine
        // back.
        shipped_ = TbxNGetTrapAddress(kTrapTrackControl, 1);
        savedTracking_ = gControlTracking;
    }
    // The trap goes back first, so the patch is out of the way before its state is overwritten.
    // Leaving it installed would carry throttling over into later tests.
    void TearDown() override {
        TbxNSetTrapAddress(shipped_, kTrapTrackControl, 1);
        gControlTracking = savedTracking_;
        TbxResetWindows();
        EventQueueReset();
        win32::ResetInput();
        ClearTestProcesses();
    }
    TrapRoutine shipped_ = nullptr;
    ControlTrackingState savedTracking_;
};

// Holds the mouse on the scroll bar's down arrow through a scripted pointer and measures the ticks
// between action calls.
TEST_F(ControlTracking, AHeldScrollArrowCallsTheActionAtMostOncePerThreeTicks) {
    RunInTestProcess(1, [] {
        InstallTrackControlPatch();
        Rect bounds{100, 100, 300, 300}, bar{10, 150, 190, 166};
        WindowPtr w = TbxNewWindow(nullptr, &bounds, P("\x01W"), true, 0, InFrontOfAll(), false, 0);
        TbxSetPort(w);
        Handle scroll = TbxNewControl(w, &bar, P(""), true, 0, 0, 100, kScrollBarProc, 0);
        // A point is vertical first: 180 lies in the last 16 of a bar that ends at 190, which is
        // its down arrow. The event queue needs global coordinates while tracking takes local
        // ones, hence the two points.
        Point arrow{180, 158}, global = arrow;
        TbxLocalToGlobal(&global);
        EventQueueSetMouse(global);
        EventQueueSetButton(true);
        // Twenty steps of one tick with the button down, then one with it up. Without the release
        // at the end, tracking would have no scripted way to finish.
        std::vector<PointerStep> steps(20, PointerStep{1, global, true});
        steps.push_back({1, global, false});
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        uint32_t start = TbxTickCount();
        EXPECT_EQ(TbxTrackControl(scroll, arrow, CountAction), kInDownButton);
        uint32_t held = TbxTickCount() - start;
        // At least three calls are required, or the limits below could pass with nothing to
        // measure.
        ASSERT_GE(gCalls.ticks.size(), 3u);
        // The extra one allows for a call at the very start: 20 ticks held allow 20 / 3 + 1 = 7
        // calls.
        EXPECT_LE(gCalls.ticks.size(), held / 3 + 1);
        for (size_t i = 1; i < gCalls.ticks.size(); ++i)
            EXPECT_GE(gCalls.ticks[i] - gCalls.ticks[i - 1], 3u) << "call " << i;
        for (int16_t p : gCalls.processes) EXPECT_EQ(p, 1);
        EXPECT_EQ(gControlTracking.trackingProcess, -1) << "none once tracking ends";
    });
}

// Sets by hand the state that tracking would set, then drives the wrapper directly so that clock
// and process can be chosen for each row.
TEST_F(ControlTracking, TheActionRunsOnlyWhileTheTrackingProcessIsCurrent) {
    gControlTracking.wrapper = &ThrottledActionProc;
    gControlTracking.callerAction = CountAction;
    gControlTracking.trackingProcess = 1;
    // Far enough back that the first row is not held up by the three-tick limit, so its lack of a
    // call is due to the process alone.
    gControlTracking.lastActionTick = TbxTickCount() - 100;
    struct Case {
        int16_t process;
        uint32_t advance;
        size_t calls;
    } cases[] = {{2, 10, 0}, {1, 10, 1}, {1, 2, 1}, {1, 1, 2}, {2, 5, 2}, {1, 0, 2}, {1, 3, 3}};
    // Each row: the clock moves on, then the wrapper is called with the
    // process current. Another process never runs the caller's procedure,
    // but its turn still counts as the last call's time.
    for (const Case& c : cases) {
        ClockAdvanceTicks(c.advance);
        MakeTestProcessCurrent(c.process);
        ThrottledActionProc(0, kInUpButton);
        EXPECT_EQ(gCalls.ticks.size(), c.calls) << c.process << " after " << c.advance;
    }
    MakeTestProcessCurrent(1);
    for (int16_t p : gCalls.processes) EXPECT_EQ(p, 1);
}

// The patch starts tracking by calling the trap again with its own wrapper as the action. It must
// recognise that wrapper and pass the call on, or it would enter itself without end.
TEST_F(ControlTracking, TheWrapperAsActionGoesStraightToTheReplacedRoutine) {
    RunInTestProcess(2, [] {
        InstallTrackControlPatch();
        // Set after the install, so that calls passed on by the patch arrive at the recorder and
        // need no real control.
        gControlTracking.replaced = RecordingTrack;
        EXPECT_EQ(TbxTrackControl(0, Point{0, 0}, gControlTracking.wrapper), 7);
        EXPECT_EQ(gSeen.calls, 1);
        EXPECT_EQ(gSeen.trackingProcess, -1) << "no throttled tracking was started";
        EXPECT_EQ(TbxTrackControl(0, Point{0, 0}, CountAction), 7);
        EXPECT_EQ(gSeen.calls, 2) << "once through the throttle, then straight on";
        // The caller's own procedure is kept aside for the wrapper to run, so it is not what
        // arrives here.
        EXPECT_EQ(gSeen.action, &ThrottledActionProc) << "the toolbox sees the wrapper";
        EXPECT_EQ(gSeen.trackingProcess, 2);
        EXPECT_EQ(gControlTracking.trackingProcess, -1);
    });
}

// Answers the pop-up with its last item and the list dialog with `listAnswer`.
// A value set quietly changes no pixel; a hidden control is shown, drawn.
TEST(QuietControls, AValueChangesWithoutDrawingAndAHiddenControlIsShown) {
    Rect bounds{100, 100, 300, 300}, bar{10, 150, 190, 166};
    WindowPtr w = TbxNewWindow(nullptr, &bounds, P("\x01W"), true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(w);
    Handle scroll = TbxNewControl(w, &bar, P(""), true, 10, 0, 100, kScrollBarProc, 0);
    Surface* surface = TbxPortSurface(w);
    ASSERT_NE(surface, nullptr);
    // A copy of the pixels, not a reference, since the surface itself may be drawn on afterwards.
    const std::vector<uint32_t> before = surface->pixels;
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    SetControlValueQuietly(scroll, 50);
    EXPECT_EQ(TbxGetControlValue(scroll), 50);
    EXPECT_EQ(surface->pixels, before) << "nothing is drawn";
    EXPECT_EQ(TbxDerefAs<ControlRecord>(scroll)->contrlHilite, kControlInactive) << "its list form marked inactive";
    // A second region is filled and compared by shape; comparing the handles would say nothing
    // about the clip.
    Handle after = TbxNewRgn();
    TbxGetClip(after);
    EXPECT_TRUE(TbxEqualRgn(clip, after)) << "the clip is put back";
    TbxHideControl(scroll);
    const std::vector<uint32_t> hidden = surface->pixels;
    // The value is already 50, so the pixels can change just because the control is shown.
    SetControlValueQuietly(scroll, 50);
    EXPECT_NE(surface->pixels, hidden) << "the hidden control is shown";
    TbxDisposeRgn(clip);
    TbxDisposeRgn(after);
    TbxResetWindows();
}

// Stands in for the user in menus and in the list dialog. The other choices are stubs that
// decline.
class MenuResponder : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // Both the pop-up and the whole list arrive here. Id 103 is the list dialog; a pop-up comes
    // with its menu's id, such as 310.
    int32_t ChooseListItem(int32_t dialogId, const std::vector<std::string>& lines, int32_t) override {
        dialogs.push_back(dialogId);
        counts.push_back(lines.size());
        if (dialogId == 103) return listAnswer;
        // Keeps three lines at most, enough to check the order without copying tens of thousands
        // of strings.
        firstLines.assign(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 3));
        // A popUpAnswer of 0 means the last line, which for a cut menu is the extra item that
        // opens the whole list.
        return popUpAnswer ? popUpAnswer : int32_t(lines.size());
    }
    int32_t listAnswer = 0, popUpAnswer = 0;
    std::vector<int32_t> dialogs;
    std::vector<size_t> counts;
    std::vector<std::string> firstLines;
};

// A menu record of n items "1", "2", ... (their numbers mod 10), all enabled.
Handle LongMenu(int16_t id, int32_t n) {
    // Lays out the record byte by byte: the header with the id at 0 and the enable flags at 10,
    // the title "M", then six bytes per item and a closing zero. With 40000 items, 2 + 240000 + 1
    // bytes follow the header.
    std::vector<uint8_t> bytes(kMenuDataOffset, 0);
    std::memcpy(bytes.data(), &id, 2);
    // All bits set, so that no item is disabled.
    const int32_t enabled = -1;
    std::memcpy(bytes.data() + 10, &enabled, 4);
    bytes.push_back(1);
    bytes.push_back('M');
    for (int32_t i = 1; i <= n; ++i) {
        bytes.push_back(1);
        bytes.push_back(uint8_t('0' + i % 10));
        // Four zero bytes of item attributes follow the text; without them the next item's length
        // would be read from the wrong place.
        bytes.insert(bytes.end(), 4, 0);
    }
    // A zero where the next item's length would be ends the list.
    bytes.push_back(0);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// The pop-up is answered with item 32767, the extra one, which leads to dialog 103 and its answer
// 39000. The result has the menu id in the high 16 bits and the item in the low 16, so an item
// above 32767 must be read back as unsigned.
TEST_F(ControlTracking, AMenuTooLongShowsItsFirstItemsAndOpensTheWholeListFromTheLast) {
    MenuResponder responder;
    win32::SetDialogResponder(&responder);
    // Counted before the first menu is made, so the comparison at the end also catches a cut copy
    // that was not disposed of.
    int32_t live = TbxLiveHandleCount();
    Handle menu = LongMenu(310, 40000);
    int32_t menuSize = TbxGetHandleSize(menu);
    responder.listAnswer = 39000;
    EXPECT_EQ(PopUpMenuSelectLong(menu, 50, 60, 1, 7, 9), int32_t(310 << 16 | 39000));
    EXPECT_EQ(responder.dialogs, (std::vector<int32_t>{310, 103}));
    EXPECT_EQ(responder.counts, (std::vector<size_t>{32767, 40000})) << "32766 items and the extra, then all";
    EXPECT_EQ(responder.firstLines, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(TbxGetHandleSize(menu), menuSize) << "the caller's menu is not cut";

    // An item of the shown part is answered as it stands; the cut copy goes.
    responder = MenuResponder{};
    responder.popUpAnswer = 5;
    EXPECT_EQ(PopUpMenuSelectLong(menu, 50, 60, 1, 0, 0), int32_t(310 << 16 | 5));
    EXPECT_EQ(responder.dialogs, (std::vector<int32_t>{310}));
    TbxDisposeHandle(menu);

    // A short menu is shown whole; an empty one answers 0 without showing.
    Handle shortMenu = LongMenu(311, 3);
    responder = MenuResponder{};
    EXPECT_EQ(PopUpMenuSelectLong(shortMenu, 50, 60, 1, 0, 0), int32_t(311 << 16 | 3));
    TbxDisposeHandle(shortMenu);
    Handle empty = LongMenu(312, 0);
    responder = MenuResponder{};
    EXPECT_EQ(PopUpMenuSelectLong(empty, 50, 60, 1, 0, 0), 0);
    EXPECT_TRUE(responder.dialogs.empty());
    TbxDisposeHandle(empty);
    EXPECT_EQ(TbxLiveHandleCount(), live);
    // The responder is a local, so it has to be unregistered before the test returns.
    win32::SetDialogResponder(nullptr);
}

// A text edit record in a window of its own, for the key tests.
class TextKeys : public ::testing::Test {
protected:
    // The clock is set by hand so that timing in the text edit code does not depend on how fast
    // the test runs. The port is set before the record is made, because a new text edit record
    // belongs to the current port.
    void SetUp() override {
        ClockUseManual(100);
        Rect bounds{100, 100, 300, 500};
        window_ = TbxNewWindow(nullptr, &bounds, P("\x01T"), true, 0, InFrontOfAll(), false, 0);
        TbxSetPort(window_);
        Rect dest{0, 0, 200, 380};
        te_ = TbxTENew(&dest, &dest);
        gTextKeys = TextKeyState{};
    }
    // The record is disposed of while its window still exists. The script settings and the
    // double-byte mode are global and would otherwise change how later tests step through text.
    void TearDown() override {
        TbxTEDispose(te_);
        gTextKeys = TextKeyState{};
        TbxResetWindows();
        TbxResetInternationalSettings();
        gUtil.DoubleByteMode = 0;
        ClockUseReal();
    }
    // Line starts are recalculated after the text is set, since Home and End depend on them.
    void SetText(const std::string& text) {
        TbxTESetText(text.data(), int32_t(text.size()), te_);
        TbxTECalText(te_);
    }
    std::pair<int, int> Sel() { return {TbxDerefAs<TERec>(te_)->selStart, TbxDerefAs<TERec>(te_)->selEnd}; }
    std::string Text() {
        const TERec* r = TbxDerefAs<TERec>(te_);
        // The text handle holds no terminator, so the length comes from the record.
        return std::string(reinterpret_cast<const char*>(TbxDeref(r->hText)), size_t(r->teLength));
    }
    WindowPtr window_ = nullptr;
    TEHandle te_ = 0;
};

// Keys are given as character codes and the modifiers as the event record's command and shift
// bits.
constexpr int16_t kHome = 1, kEnd = 4, kLeft = 28, kRight = 29, kPageUp = 11;
constexpr int16_t kCommand = 0x0100, kShift = 0x0200;

TEST_F(TextKeys, ArrowsHomeAndEndMoveAndExtendTheSelection) {
    // "hello world" (0-10), a return at 11, "second line" from 12 to 23.
    SetText("hello world\rsecond line");
    struct Key {
        int16_t key, modifiers;
    };
    struct Case {
        std::pair<int, int> from;
        std::vector<Key> keys;
        std::pair<int, int> to;
    } cases[] = {
        {{0, 0}, {{kLeft, kShift}}, {0, 0}},                    // shift-Left at 0 changes nothing
        {{23, 23}, {{kRight, kShift}}, {23, 23}},               // shift-Right at L changes nothing
        {{3, 3}, {{kLeft, 0}}, {2, 2}},
        {{3, 3}, {{kRight, 0}}, {4, 4}},
        {{2, 5}, {{kLeft, 0}}, {2, 2}},                         // a selection collapses to its start
        {{2, 5}, {{kRight, 0}}, {5, 5}},                        // ... or its end
        {{3, 3}, {{kRight, kShift}, {kRight, kShift}}, {3, 5}}, // extends from the anchor
        {{3, 3}, {{kRight, kShift}, {kLeft, kShift}, {kLeft, kShift}}, {2, 3}},
        {{2, 2}, {{kEnd, kCommand}}, {23, 23}},                 // command-End: the end of the text
        {{2, 2}, {{kEnd, 0}}, {11, 11}},                        // End: the end of the line
        {{15, 15}, {{kEnd, 0}}, {23, 23}},                      // on the last line: L
        {{15, 15}, {{kHome, 0}}, {12, 12}},
        {{15, 15}, {{kHome, kCommand}}, {0, 0}},
        {{2, 4}, {{kEnd, kShift}}, {2, 11}},                    // shift moves only the end
        {{15, 17}, {{kHome, kShift}}, {12, 17}},
        {{0, 0}, {{kRight, kCommand}}, {5, 5}},                 // over a word
        {{11, 11}, {{kLeft, kCommand}}, {6, 6}},
        {{11, 11}, {{kLeft, kCommand | kShift}}, {6, 11}},
        {{7, 9}, {{kPageUp, 0}}, {7, 9}},                       // the selection stays
    };
    for (const Case& c : cases) {
        TbxTESetSelect(c.from.first, c.from.second, te_);
        // Cleared for each row, or the anchor of an earlier shifted move could steer this one.
        // Within a row it is kept, because repeated shifted arrows need it.
        gTextKeys = TextKeyState{};
        for (const Key& k : c.keys) HandleTextEditKey(k.key, k.modifiers, te_);
        EXPECT_EQ(Sel(), c.to) << "from " << c.from.first << "," << c.from.second << " key " << c.keys[0].key;
    }
    // Any other key goes to the record.
    TbxTESetSelect(0, 0, te_);
    HandleTextEditKey('x', 0, te_);
    EXPECT_EQ(Text().substr(0, 6), "xhello");
}

// The text has four bytes: "a" at 0, a two-byte character at 1 and 2, and "b" at 3. Offset 2 would
// split the character, so neither direction may stop there.
TEST_F(TextKeys, ArrowsStepOverBothBytesOfATwoByteCharacter) {
    TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 2, 0, 1});
    gUtil.DoubleByteMode = 1;
    // The literal is split before "b" because b is also a hex digit and would be read as part of
    // the escape.
    SetText(std::string("a\x82\xA0" "b", 4));
    struct Case {
        int from;
        int16_t key;
        int to;
    } cases[] = {{3, kLeft, 1}, {1, kRight, 3}, {4, kLeft, 3}, {0, kRight, 1}};
    for (const Case& c : cases) {
        TbxTESetSelect(c.from, c.from, te_);
        HandleTextEditKey(c.key, 0, te_);
        EXPECT_EQ(Sel(), std::make_pair(c.to, c.to)) << c.from << " " << c.key;
    }
    // The offset functions are also checked directly, without a key or a change of selection.
    EXPECT_EQ(PreviousCharOffset(3, te_), 1);
    EXPECT_EQ(NextCharOffset(1, te_), 3);
    EXPECT_EQ(NextCharOffset(4, te_), 4) << "never past the end";
}

// An empty replacement leaves both the text and the selection alone. The second call relies on
// that: it replaces 6 to 11 without selecting again.
TEST_F(TextKeys, ASelectionIsReplacedOnlyByAText) {
    SetText("hello world");
    TbxTESetSelect(6, 11, te_);
    ReplaceTextEditSelection(te_, P("\x00"));
    EXPECT_EQ(Text(), "hello world");
    ReplaceTextEditSelection(te_, P("\x05there"));
    EXPECT_EQ(Text(), "hello there");
}

} // namespace
