// The desktop front end in process, with SDL's dummy video driver (no
// display needed): the window's pixels against the composed screen, what
// each present pushed, SDL's input as toolbox events, the window manager's
// events as the frame's messages, the cursor and the clipboard.
#include "platform/desktop/Desktop.h"
#include "platform/win32/Clipboard.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/ScreenDamage.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/WindowPlacement.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace win32;

// Pascal strings start with a length byte, so callers write it as an escape. It stands in a
// literal of its own where the text begins with a hex digit: in "\x04Edit" the E would be read as
// part of the escape. "\x05Hello" needs no split.
const uint8_t* P(const char* pascal) { return reinterpret_cast<const uint8_t*>(pascal); }

// One message as the frame received it. The screen width is sampled inside the window procedure,
// so a test can tell whether the screen had already changed size when the message arrived.
struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int screenWidth; // SM_CXSCREEN when the message came
};
// Filled by RecordingFrame and emptied by the tests before each act they check, so the counts and
// indexes they expect hold for that act alone.
std::vector<Message> gMessages;
std::vector<std::string> gDropped;

// The frame's window procedure: it records and otherwise does nothing. WM_CLOSE gets 0 and
// destroys nothing, so the frame lives on for the checks that follow a close.
LRESULT RecordingFrame(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE || message == WM_DESTROY) return 0;
    gMessages.push_back({message, wParam, lParam, GetSystemMetrics(SM_CXSCREEN)});
    if (message == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a path.
        for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
            char path[512];
            DragQueryFileA(drop, i, path, sizeof path);
            gDropped.emplace_back(path);
        }
        // Releases the drop's memory, so the paths have to be copied out before this.
        DragFinish(drop);
    }
    // Nonzero agrees to the session's end. The test of the window manager's events relies on this
    // answer, as it expects WM_ENDSESSION to follow the question.
    return message == WM_QUERYENDSESSION ? 1 : 0;
}

class DesktopTest : public ::testing::Test {
protected:
    // Opens the front end and then a frame for it to show. The assertions stop here when a step
    // fails, because the later ones need the window the earlier ones made.
    void SetUp() override {
        // SDL reads the driver's name when its video starts, so this must come before the front
        // end opens. The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::ostringstream err;
        ASSERT_TRUE(OpenDesktopFrontEnd(err, DesktopOptions{true})) << err.str();
        EXPECT_TRUE(PersonAtScreen());
        WNDCLASSA frameClass{};
        frameClass.procedure = RecordingFrame;
        frameClass.className = "DesktopTestFrame";
        RegisterClassA(&frameClass);
        frame_ = CreateWindowExA(0, "DesktopTestFrame", "Test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr);
        ASSERT_NE(frame_, nullptr);
        ShowWindow(frame_, SW_SHOW);
        ASSERT_NE(DesktopSdlWindow(), nullptr);
        gMessages.clear();
        gDropped.clear();
        // Presents the opening screen and forgets that present, so a test counts only the ones it
        // causes.
        ServiceDesktopNow();
        ClearDesktopPresents();
    }
    // Undoes state that belongs to the process and not to the fixture, which would otherwise leak
    // into the next test. It runs even when SetUp stopped early, hence the check of frame_. The
    // frame is destroyed while the front end is still open.
    void TearDown() override {
        TbxResetWindows();
        TbxClearMenuBar();
        TbxHiliteMenu(0);
        if (frame_) DestroyWindow(frame_);
        UnregisterClassA("DesktopTestFrame", nullptr);
        CloseDesktopFrontEnd();
        EXPECT_FALSE(PersonAtScreen());
        EventQueueReset();
        ResetInput();
        ResetScreenDamage();
        TbxResetScrap();
        unsetenv("SDL_VIDEODRIVER");
    }

    // The window's surface as a surface of ours.
    static Surface WindowPixels() {
        // Fetched anew at each call, since SDL invalidates a window's surface when the window
        // changes size.
        SDL_Surface* target = SDL_GetWindowSurface(DesktopSdlWindow());
        Surface out;
        ResizeSurface(out, target->w, target->h);
        for (int y = 0; y < target->h; ++y) {
            // The pitch is in bytes and may exceed four times the width, so rows are stepped
            // through a byte pointer and only then read as 32-bit pixels.
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(target->pixels) + y * target->pitch);
            // The top byte holds no colour and is masked off, so that comparing pixels with the
            // composed screen compares colour alone.
            for (int x = 0; x < target->w; ++x) out.Row(y)[x] = row[x] & 0xFFFFFF;
        }
        return out;
    }

    // Pushes an SDL event and has the front end take it.
    static void Push(SDL_Event event) {
        // The event is a copy, so the caller's own stays unstamped and can be pushed again, as the
        // clipboard test does.
        if (!event.common.timestamp) event.common.timestamp = SDL_GetTicks();
        SDL_PushEvent(&event);
        ServiceDesktopNow();
    }

    static SDL_Event WindowEvent(uint8_t kind, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(DesktopSdlWindow());
        e.window.event = kind;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return e;
    }

    HWND frame_ = nullptr;
};

// The area of the rectangles (which may overlap: an upper bound).
int64_t AreaOf(const std::vector<Rect>& rects) {
    int64_t area = 0;
    // The width is widened before the multiplication, so the product is worked out in 64 bits.
    for (const Rect& r : rects) area += int64_t(r.right - r.left) * (r.bottom - r.top);
    return area;
}

// The right and bottom edges are outside, as in QuickDraw: a rectangle from 10 to 20 covers the
// pixels 10 to 19.
bool Inside(const std::vector<Rect>& rects, int32_t x, int32_t y) {
    for (const Rect& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Runs a list of drawing steps, servicing the front end once after each. Three pictures are
// compared: the window before the step, the window after it, and a fresh composition of the screen
// that serves as the expected result.
TEST_F(DesktopTest, TheWindowShowsTheComposedScreenAndEachPresentPushesOnlyWhatChanged) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    Handle file = TbxNewMenu(1, P("\x04" "File"));
    Handle edit = TbxNewMenu(2, P("\x04" "Edit"));
    TbxInsertMenu(file, 0);
    TbxInsertMenu(edit, 0);
    Rect backBounds{60, 40, 260, 300}, frontBounds{120, 200, 300, 520};
    // The steps capture these by reference and fill them in as they run, so the order of the list
    // matters: the windows must be made before they are drawn in, and desk is set by the first
    // outline step and used by the second.
    WindowPtr back = nullptr, front = nullptr;
    GrafPtr desk = nullptr;
    Pattern black{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    struct Step {
        const char* what;
        std::function<void()> act;
        // The most pixels the present may push (0: no limit).
        int64_t most;
    };
    // The limits are areas in pixels. The menu bar may push its own strip, 640 wide; the small
    // fill runs from 10 to 20 both ways, so it may push 10 * 10 = 100.
    std::vector<Step> steps = {
        {"menu bar", [] { TbxDrawMenuBar(); }, 640 * kMenuBarHeight},
        {"two windows", [&] {
             back = TbxNewWindow(nullptr, &backBounds, P("\x04" "Back"), true, 0, InFrontOfAll(), true, 0);
             front = TbxNewWindow(nullptr, &frontBounds, P("\x05" "Front"), true, 0, InFrontOfAll(), true, 0);
         }, 0},
        {"a small fill", [&] {
             TbxSetPort(back);
             Rect r{10, 10, 20, 20};
             TbxFillRect(&r, &black);
         }, 100},
        {"text", [&] {
             TbxSetPort(front);
             TbxMoveTo(10, 30);
             TbxDrawString(P("\x05Hello"));
         }, 0},
        {"a move", [&] { TbxMoveWindow(front, 240, 150, false); }, 0},
        {"a reorder", [&] { TbxSelectWindow(back); }, 0},
        {"a highlighted menu", [] { TbxHiliteMenu(2); }, 640 * kMenuBarHeight},
        {"an xor outline", [&] {
             // The outline is drawn on the window manager's port, across the windows. In xor mode
             // the same frame drawn again restores the pixels beneath, which is what the next step
             // does.
             TbxGetWMgrPort(&desk);
             TbxSetPort(desk);
             TbxPenMode(kPatXor);
             Rect outline{100, 100, 200, 300};
             TbxFrameRect(&outline);
         }, 0},
        {"the outline taken back", [&] {
             TbxSetPort(desk);
             TbxPenMode(kPatXor);
             Rect outline{100, 100, 200, 300};
             TbxFrameRect(&outline);
             // Puts the port's pen back from xor to its normal mode for whatever draws there
             // later.
             TbxPenNormal();
         }, 0},
        {"a retitle", [&] { TbxSetWTitle(back, P("\x07" "Renamed")); }, 0},
        {"nothing", [] {}, 0},
        {"a close", [&] { TbxDisposeWindow(front); }, 0},
    };
    // What the window showed before each step.
    Surface before = WindowPixels();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ClearDesktopPresents();
        step.act();
        ServiceDesktopNow();
        Surface now, shown = WindowPixels();
        ASSERT_TRUE(ComposeScreen(now));
        // The loops below index both surfaces by the size of the composed one, so a mismatch has
        // to stop the test.
        ASSERT_EQ(shown.width, now.width);
        ASSERT_EQ(shown.height, now.height);
        std::vector<Rect> pushed;
        // Gathers the rectangles of the presents into one list, so a changed pixel may lie in
        // whichever of them covers it.
        for (const auto& present : DesktopPresents()) pushed.insert(pushed.end(), present.begin(), present.end());
        EXPECT_LE(DesktopPresents().size(), 1u);
        int64_t wrong = 0, missed = 0, changed = 0;
        for (int32_t y = 0; y < now.height; ++y)
            for (int32_t x = 0; x < now.width; ++x) {
                // Counts pixels instead of asserting each one, so a failure reports one total per
                // step and not thousands of lines.
                wrong += shown.At(x, y) != now.At(x, y);
                if (before.At(x, y) != shown.At(x, y)) {
                    ++changed;
                    missed += !Inside(pushed, x, y);
                }
            }
        EXPECT_EQ(wrong, 0) << "pixels of the window that differ from the composed screen";
        EXPECT_EQ(missed, 0) << "changed pixels no present pushed";
        // The step named "nothing" depends on this: with no pixel changed, even a small push is a
        // failure.
        if (changed == 0) {
            EXPECT_TRUE(pushed.empty()) << "a present with nothing changed";
        }
        if (step.most) {
            EXPECT_LE(AreaOf(pushed), step.most);
        }
        // A 640 by 480 screen has 307200 pixels. Overlapping rectangles count twice in the sum, so
        // the test is stricter than the pixels really covered.
        EXPECT_LT(AreaOf(pushed), int64_t(now.width) * now.height) << "never the whole frame for a change";
        // The next step is measured against what the window shows now.
        before = shown;
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveSurfacePng(WindowPixels(), std::string(QZ_SCREENSHOT_DIR) + "/desktop-window.png"));
    TbxDisposeMenu(file);
    TbxDisposeMenu(edit);
}

// Builds a key event for the desktop's window. The pressed state follows from the type, and the
// scancode is looked up from the key symbol, so the two agree.
SDL_Event Key(uint32_t type, SDL_Keycode sym, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(DesktopSdlWindow());
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(DesktopSdlWindow());
    // Copies at most one byte less than the buffer holds; the event was zeroed above, so the text
    // always ends in a null.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

TEST_F(DesktopTest, KeysAndTextBecomeToolboxKeyEvents) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        int16_t kind;
        uint8_t character;
        uint8_t code;
        uint16_t modifiers; // the modifier bits expected (button-up left out)
    };
    // Each case pushes a sequence that must make exactly one toolbox event, so a modifier's own
    // key press adds none. For "e acute" the key press supplies the code 0x0E and the text
    // supplies the character: UTF-8 C3 A9 is 0x8E in the Macintosh set.
    const Case cases[] = {
        {"a letter", {Key(SDL_KEYDOWN, SDLK_a), Text("a")}, kKeyDown, 'a', 0x00, 0},
        {"shifted", {Key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), Key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT), Text("A")},
         kKeyDown, 'A', 0x00, kShiftKey},
        {"e acute", {Key(SDL_KEYDOWN, SDLK_e), Text("\xC3\xA9")}, kKeyDown, 0x8E, 0x0E, 0},
        {"a repeat", {Key(SDL_KEYDOWN, SDLK_x, 0, 1), Text("x")}, kAutoKey, 'x', 0x07, 0},
        {"Tab", {Key(SDL_KEYDOWN, SDLK_TAB)}, kKeyDown, 9, 0x30, 0},
        {"Return", {Key(SDL_KEYDOWN, SDLK_RETURN)}, kKeyDown, 13, 0x24, 0},
        {"Enter", {Key(SDL_KEYDOWN, SDLK_KP_ENTER)}, kKeyDown, 3, 0x4C, 0},
        {"left", {Key(SDL_KEYDOWN, SDLK_LEFT)}, kKeyDown, 28, 0x7B, 0},
        {"right", {Key(SDL_KEYDOWN, SDLK_RIGHT)}, kKeyDown, 29, 0x7C, 0},
        {"up", {Key(SDL_KEYDOWN, SDLK_UP)}, kKeyDown, 30, 0x7E, 0},
        {"down", {Key(SDL_KEYDOWN, SDLK_DOWN)}, kKeyDown, 31, 0x7D, 0},
        {"Escape", {Key(SDL_KEYDOWN, SDLK_ESCAPE)}, kKeyDown, 27, 0x35, 0},
        {"control is the command key",
         {Key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), Key(SDL_KEYDOWN, SDLK_q, KMOD_LCTRL), Text("q")}, kKeyDown, 'q',
         0x0C, kCommandKey},
        {"alt is the option key", {Key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT), Key(SDL_KEYDOWN, SDLK_TAB, KMOD_LALT)},
         kKeyDown, 9, 0x30, kOptionKey},
        {"the system key is the control key",
         {Key(SDL_KEYDOWN, SDLK_LGUI, KMOD_LGUI), Key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LGUI)}, kKeyDown, 13, 0x24,
         kControlKey},
        {"a key up", {Key(SDL_KEYUP, SDLK_TAB)}, kKeyUp, 9, 0x30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases press a modifier and never release it, so the queue and the input state are
        // reset before each.
        EventQueueReset();
        ResetInput();
        for (const SDL_Event& e : c.events) Push(e);
        ToolboxEvent got{};
        // The mask -1 has all its bits set and so accepts every kind of event.
        ASSERT_TRUE(EventQueueTake(-1, &got, true));
        EXPECT_EQ(got.kind, c.kind);
        // The message packs the character in its low byte and the key code in the next: the
        // repeated x arrives as 0x0778, code 0x07 and character 0x78.
        EXPECT_EQ(got.message & 0xFF, c.character);
        EXPECT_EQ((got.message >> 8) & 0xFF, c.code);
        EXPECT_EQ(got.modifiers & ~kButtonUp, c.modifiers);
        EXPECT_FALSE(EventQueueTake(-1, &got, true)) << "one event only, kind " << got.kind;
    }
    // A character the Macintosh set lacks is dropped.
    EventQueueReset();
    // The press of a printing key puts nothing in the queue by itself, which is why the count is
    // still zero once the text has been refused.
    Push(Key(SDL_KEYDOWN, SDLK_a));
    Push(Text("\xE2\x82\xBD")); // the rouble sign
    EXPECT_EQ(EventQueueCount(), 0);
}

TEST_F(DesktopTest, TwoQuickClicksAreOneDoubleClickOfATextEditField) {
    Rect bounds{100, 100, 200, 400};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, P("\x04" "Edit"), true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(window);
    Rect view{10, 10, 40, 290};
    TEHandle te = TbxTENew(&view, &view);
    TbxTESetText("hello world", 11, te);
    TbxTEActivate(te);
    // Offset 8 is the r of "world", which spans offsets 6 to 11, the range the double click should
    // select.
    Point inWorld = TbxTEGetPoint(8, te); // in "world"
    Point global = inWorld;
    // Lifted 4 pixels so that the click falls within the line of text and not at its foot.
    global.v = int16_t(global.v - 4);
    // Converts through the current port, so the window must have been made the port first.
    TbxLocalToGlobal(&global);
    for (int click = 0; click < 2; ++click)
        for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.windowID = SDL_GetWindowID(DesktopSdlWindow());
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = uint8_t(click + 1);
            // Global toolbox coordinates are used directly as the SDL window's own, with h across
            // and v down.
            e.button.x = global.h;
            e.button.y = global.v;
            Push(e);
        }
    int downs = 0;
    // Takes events until the queue is empty. Presses and releases alike must carry the clicked
    // point, but only the presses go on to the field.
    for (ToolboxEvent event{}; EventQueueTake(-1, &event, true);) {
        EXPECT_EQ(event.where.h, global.h);
        EXPECT_EQ(event.where.v, global.v);
        if (event.kind != kMouseDown) continue;
        ++downs;
        // The bit means the button is up, so a press must arrive with it clear.
        EXPECT_EQ(event.modifiers & kButtonUp, 0);
        Point local = event.where;
        TbxGlobalToLocal(&local);
        // The false says the selection is not being extended, as a shift-click would. Nothing
        // passed here says which click of the two this is; TextEdit has to work that out.
        TbxTEClick(local, false, te);
    }
    EXPECT_EQ(downs, 2);
    const TERec* record = TbxDerefAs<TERec>(te);
    EXPECT_EQ(record->selStart, 6);
    EXPECT_EQ(record->selEnd, 11);
    TbxTEDispose(te);
}

TEST_F(DesktopTest, TheWindowManagersEventsReachTheFrameAsMessages) {
    // A new size: the screen follows before the frame hears of it.
    SDL_SetWindowSize(DesktopSdlWindow(), 800, 600);
    ServiceDesktopNow();
    ASSERT_FALSE(gMessages.empty());
    // A reference into the vector, good only until gMessages is cleared below.
    const Message& size = gMessages.back();
    EXPECT_EQ(size.message, WM_SIZE);
    EXPECT_EQ(size.wParam, 0u);
    // WM_SIZE carries the width in the low word and the height in the high word.
    EXPECT_EQ(size.lParam, MakeMouseLParam(800, 600));
    // Sampled when the message came, so 800 here proves that the screen had been resized before
    // the frame was told.
    EXPECT_EQ(size.screenWidth, 800);
    EXPECT_EQ(TbxScreenBounds().bottom, 600);
    RECT client{};
    GetClientRect(frame_, &client);
    EXPECT_EQ(client.right, 800);
    gMessages.clear();

    struct Case {
        const char* what;
        uint8_t event;
        std::vector<UINT> messages;
        WPARAM firstWParam;
        bool iconic;
    };
    // The order matters: the window stays iconic from "minimise" until "restore", and the later
    // cases expect it restored.
    const Case cases[] = {
        {"minimise", SDL_WINDOWEVENT_MINIMIZED, {WM_SIZE}, SIZE_MINIMIZED, true},
        {"restore", SDL_WINDOWEVENT_RESTORED, {WM_SIZE}, 0, false},
        {"focus out", SDL_WINDOWEVENT_FOCUS_LOST, {WM_ACTIVATEAPP}, FALSE, false},
        {"focus in", SDL_WINDOWEVENT_FOCUS_GAINED, {WM_ACTIVATEAPP}, TRUE, false},
        {"close", SDL_WINDOWEVENT_CLOSE, {WM_CLOSE}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gMessages.clear();
        Push(WindowEvent(c.event));
        // Stops the test on a wrong count, since the lines below index the messages.
        ASSERT_EQ(gMessages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(gMessages[i].message, c.messages[i]);
        EXPECT_EQ(gMessages[0].wParam, c.firstWParam);
        EXPECT_EQ(bool(IsIconic(frame_)), c.iconic);
    }

    // The session's end: asked, then told.
    gMessages.clear();
    SDL_Event end{};
    end.type = SDL_APP_TERMINATING;
    Push(end);
    ASSERT_EQ(gMessages.size(), 2u);
    EXPECT_EQ(gMessages[0].message, WM_QUERYENDSESSION);
    EXPECT_EQ(gMessages[1].message, WM_ENDSESSION);

    // Files dropped on the window.
    gMessages.clear();
    SDL_Event drop{};
    drop.type = SDL_DROPBEGIN;
    Push(drop);
    for (const char* path : {"/tmp/One.QZB", "/tmp/Two.txt"}) {
        drop.type = SDL_DROPFILE;
        // Whoever takes the event frees the name with SDL_free, so it must come from SDL's
        // allocator and cannot be the literal itself.
        drop.drop.file = SDL_strdup(path);
        // Queued without servicing, so both files wait for the end of the drop and reach the frame
        // in one WM_DROPFILES.
        SDL_PushEvent(&drop);
    }
    drop.type = SDL_DROPCOMPLETE;
    drop.drop.file = nullptr;
    Push(drop);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0].message, WM_DROPFILES);
    EXPECT_EQ(gDropped, (std::vector<std::string>{"/tmp/One.QZB", "/tmp/Two.txt"}));

    // The frame's own calls reach the window: its title.
    SetFrameWindowText(frame_, "Orders \xE9t\xE9");
    // The frame's text is in code page 1252 and SDL's titles are in UTF-8, so the byte E9 becomes
    // C3 A9.
    EXPECT_STREQ(SDL_GetWindowTitle(DesktopSdlWindow()), "Orders \xC3\xA9t\xC3\xA9");
}

TEST_F(DesktopTest, TheCursorIsMadeFromTheToolboxImage) {
    Cursor cursor{};
    for (int row = 0; row < 16; ++row) {
        // The four ink bits shift with the row, giving F000, 7800, 3C00 and 1E00 in turn, so a row
        // taken from the wrong place shows. The ink stays inside the mask, which covers the left
        // eight columns.
        cursor.data[row] = uint16_t(0xF000 >> (row % 4));
        cursor.mask[row] = uint16_t(0xFF00);
    }
    cursor.hotSpot = Point{3, 2};
    SetCursorImage(&cursor);
    SDL_Surface* picture = DesktopCursorPicture();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->w, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t pixel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(picture->pixels) + y * picture->pitch)[x];
            // Bit 15 is the leftmost pixel.
            bool ink = (cursor.data[y] >> (15 - x)) & 1, opaque = (cursor.mask[y] >> (15 - x)) & 1;
            // Ink is opaque black, mask without ink is opaque white, and the rest is transparent.
            // Row 1 has the data 7800: columns 1 to 4 are black, 0 and 5 to 7 white, 8 to 15
            // clear.
            uint32_t expected = ink ? 0xFF000000u : opaque ? 0xFFFFFFFFu : 0u;
            ASSERT_EQ(pixel, expected) << x << "," << y;
        }
    // The same image again is the same cursor; the arrow has no picture.
    SetCursorImage(&cursor);
    EXPECT_EQ(DesktopCursorPicture(), picture);
    TbxInitCursor();
    EXPECT_EQ(DesktopCursorPicture(), nullptr);
    TbxHideCursor();
    // SDL_QUERY reads the cursor's state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    TbxShowCursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(DesktopTest, TextGoesBothWaysThroughTheClipboard) {
    // The system clipboard's CF_TEXT (code page 1252, CR LF) is the
    // desktop's text (UTF-8, LF).
    const char ansi[] = "One\r\nTwo \xE9";
    // Clipboard data must be in a movable block. The size of the array includes its closing null,
    // which CF_TEXT needs to mark its end.
    void* block = win32::GlobalAlloc(win32::GMEM_MOVEABLE | win32::GMEM_ZEROINIT, sizeof ansi);
    std::memcpy(win32::GlobalLock(block), ansi, sizeof ansi);
    win32::GlobalUnlock(block);
    ASSERT_TRUE(win32::OpenClipboard(nullptr));
    win32::EmptyClipboard();
    // The clipboard owns the block from here on, so the test does not free it.
    win32::SetClipboardData(win32::CF_TEXT, block);
    win32::CloseClipboard();
    char* offered = SDL_GetClipboardText();
    EXPECT_STREQ(offered, "One\nTwo \xC3\xA9");
    SDL_free(offered);

    win32::DWORD sequence = win32::GetClipboardSequenceNumber();
    // This text already has CR LF, which must come through as it is and not gain a second CR.
    SDL_SetClipboardText("Three\r\nFour \xC3\xBC");
    SDL_Event update{};
    update.type = SDL_CLIPBOARDUPDATE;
    // The test sends the change notice itself; taking it is what makes the front end read the
    // desktop's text.
    Push(update);
    EXPECT_GT(win32::GetClipboardSequenceNumber(), sequence);
    ASSERT_TRUE(win32::OpenClipboard(nullptr));
    void* text = win32::GetClipboardData(win32::CF_TEXT);
    ASSERT_NE(text, nullptr);
    // Compared before the clipboard is closed, because the pointer belongs to the clipboard.
    EXPECT_STREQ(static_cast<const char*>(text), "Three\r\nFour \xFC");
    win32::CloseClipboard();
    // What the program put itself coming back is no change.
    sequence = win32::GetClipboardSequenceNumber();
    // The desktop's text is the same as at the last notice, so the sequence number must not move.
    Push(update);
    EXPECT_EQ(win32::GetClipboardSequenceNumber(), sequence);
    // TearDown has no such call, so the test empties the clipboard itself.
    win32::ResetClipboard();
}

} // namespace
