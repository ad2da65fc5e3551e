// The window and screen commands typed as method lines in a language
// process, inside the shell's frame, and the native window helpers under
// them.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineResources.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/ToolBar.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/commands/MessageWindow.h"
#include "engine/commands/WindowCommands.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/Menus.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Printing.h"
#include "platform/win32/Profile.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/WindowPlacement.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives window, screen, print dialog and message commands against a real frame, mostly as method
// lines, and checks the result in window records, the process's record, native window state and
// saved pixels. WindowCommands builds the frame, the window registry and the process; Line runs a
// command and expects no error, Open returns the window behind the reference a command left in a
// variable, and InProcess reaches the process's record. MessageCommands adds font metrics and
// pixel reading on top. Windows, globals and hooks outlive a command, so tests put back what they
// change and TearDown clears the rest.
std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
int16_t ProcIdOf(WindowPtr w) { return reinterpret_cast<WindowRecord*>(w)->procID; }
using testvalues::TextOf;

// A language process inside a frame at (10, 20) with a 400 by 300 client
// area, so the process windows are children of its document area.
class WindowCommands : public CommandHarness {
protected:
    void SetUp() override {
        // The profile has to exist before ReadDebugProfile reads it, and it goes into the
        // temporary folder only once the variable points there. The four numbers are left, top,
        // right and bottom: 410 - 10 gives the width of 400, 320 - 20 the height of 300.
        setenv("QZ_CONFIG_DIR", config_.path().c_str(), 1);
        ResetFrameWindow();
        win32::WriteProfileStringA("QZ", "MDI", "10 20 410 320");
        ReadDebugProfile();
        // The window classes come before the frame that is made from them, and the registry before
        // the harness's process, because Open looks windows up in it.
        ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
        ASSERT_TRUE(CreateFrameWindow("\xA0", win32::SW_SHOW));
        CreateWindowRegistry(10);
        CommandHarness::SetUp();
    }
    void TearDown() override {
        // The process's windows close first, while the process, the registry and the frame are
        // still there. The web flag is cleared here because some tests end with it set.
        InProcess([] {
            CloseProcessWindowsToLevel(1);
            ResetProcessWindowDefaults();
            CurrentProcessRecord()->webRequest.IsWebProcess = 0;
        });
        // Windows made by Plain are not on the process's stack, so the call above does not reach
        // them. They go before the registry and the frame are taken down.
        for (WindowPtr w : own_) TbxDisposeWindow(w);
        ResetUpdateRegions();
        DisposeWindowRegistry();
        ResetCurrentLook();
        CommandHarness::TearDown();
        ResetFrameWindow();
        unsetenv("QZ_CONFIG_DIR");
    }
    void Line(const std::string& line) {
        // A command that reports an error fails the test with its text, so this suits only lines
        // that are expected to leave lastError at 0, including those that quietly do nothing.
        RunText(line);
        EXPECT_EQ(lastError, 0) << line;
    }
    WindowPtr WindowNamed(const std::string& variable) {
        return TbxWindowFromReference(uint32_t(Number(variable)));
    }
    // A window of the process opened by the command, its reference in vW;
    // registered as the engine's window traps register it.
    WindowPtr Open(const std::string& arguments, const std::string& variable = "vW") {
        Line(variable + ":=OpenWindowForProcess(" + arguments + ")");
        WindowPtr w = WindowNamed(variable);
        // With the trap patches installed the new window is already in the registry, under the
        // layer its type gave it. The check keeps it from being entered a second time as a
        // document window.
        if (w && !FindWindowRegistryIndex(w)) RegisterWindow(w, 1, kDocumentLayer);
        return w;
    }
    // Whether the window waits for a redraw of its whole content.
    static bool WholeRedrawPending(WindowPtr w) {
        Handle region = GetWindowUpdateRegion(w);
        if (!region) return false;
        // Only the bounding box is compared with the port's rectangle. A window with no update
        // region counts as not waiting.
        Rect bounds = TbxDerefAs<Region>(region)->rgnBBox;
        return bounds.left <= w->portRect.left && bounds.top <= w->portRect.top &&
               bounds.right >= w->portRect.right && bounds.bottom >= w->portRect.bottom;
    }
    // A window of nobody's, disposed at the end.
    WindowPtr Plain(int16_t procID, Rect bounds = {100, 100, 200, 300}) {
        WindowPtr w = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x05Plain"), true, procID,
                                   InFrontOfAll(), false, 0);
        own_.push_back(w);
        return w;
    }
    // The window's content size and title.
    static void ExpectWindow(WindowPtr w, int width, int height, const std::string& title) {
        // A failed ASSERT here leaves only this helper. A test that goes on to use the window
        // needs its own ASSERT_NE on the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->portRect.right - w->portRect.left, width);
        EXPECT_EQ(w->portRect.bottom - w->portRect.top, height);
        uint8_t given[256];
        TbxGetWTitle(w, given);
        EXPECT_EQ(PText(given), title);
    }
    // The variables vL, vT, vR and vB.
    void ExpectRectVariables(double left, double top, double right, double bottom) {
        EXPECT_EQ(Number("vL"), left);
        EXPECT_EQ(Number("vT"), top);
        EXPECT_EQ(Number("vR"), right);
        EXPECT_EQ(Number("vB"), bottom);
    }
    // Reads a language array element by element, counting from 1. It uses the variables vN and vE
    // for this, so a test loses whatever it kept in them.
    std::vector<int32_t> ArrayOf(const std::string& name) {
        Line("vN:=GetArraySize(" + name + ")");
        std::vector<int32_t> out;
        for (int i = 1; i <= int(Number("vN")); ++i) {
            Line("vE:=" + name + "{" + std::to_string(i) + "}");
            out.push_back(int32_t(Number("vE")));
        }
        return out;
    }
    TempFolder config_;
    std::vector<WindowPtr> own_;
};

TEST_F(WindowCommands, TypesResolveToWindowTypeVariantAndFloating) {
    // The sign of the given number decides floating, and the type comes from its absolute value.
    // Some numbers are moved as well: 1984 gives 720 and -1990 gives 726, both 1264 less, while
    // 1993 and 1999 come back as they are. The variant can depend on the sign: 5 gives 4, -5 gives
    // 2.
    struct Case {
        int32_t given;
        int16_t type, variant;
        bool floating;
    } cases[] = {{1, 1, 4, false},      {-1, 1, 4, true},     {2, 2, 1, false},    {-3, 3, 2, true},
                 {5, 5, 4, false},      {-5, 5, 2, true},     {-8, 8, 1, true},    {4, 4, 1, false},
                 {1984, 720, 1, false}, {-1990, 726, 2, true}, {1993, 1993, 1, false}, {735, 735, 1, false},
                 {-1999, 1999, 2, true}, {736, 736, 1, false}};
    for (const Case& c : cases) {
        ProcessWindowType made = ResolveProcessWindowType(c.given);
        EXPECT_EQ(made.type, c.type) << c.given;
        EXPECT_EQ(made.variant, c.variant) << c.given;
        EXPECT_EQ(made.floating, c.floating) << c.given;
    }
}

TEST_F(WindowCommands, OpeningAndClosingProcessWindows) {
    // Closing with no window open changes nothing.
    Line("CloseWindowOfProcess");
    Line("vNone:=OpenWindowForProcess");
    EXPECT_EQ(Number("vNone"), 0);

    // The command takes left, top, right and bottom, unlike Rect: 240 - 40 is the width of 200 and
    // 230 - 80 the height of 150.
    WindowPtr first = Open("40;80;240;230;8;\"Orders\"");
    ExpectWindow(first, 200, 150, "Orders");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ProcIdOf(first), 8);

    // -8: a floating-capable window of type 8; the result is the new
    // current window.
    WindowPtr floating = Open("60;100;260;200;-8;\"Palette\"", "vF");
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(ProcIdOf(floating), 8);
    InProcess([&] { EXPECT_EQ(CurrentProcessRecord()->currentLanguageWindow, floating); });

    // Without parameters the current window comes forward.
    TbxSelectWindow(first);
    Line("vSame:=OpenWindowForProcess");
    EXPECT_EQ(Number("vSame"), Number("vF"));
    EXPECT_EQ(TbxFrontWindow(), floating);

    // Closing takes the top window; the one below becomes current.
    Line("CloseWindowOfProcess");
    EXPECT_FALSE(TbxIsWindow(floating));
    // The entry below on the process's stack takes over, so a later command without a window
    // reference works on the first window again.
    InProcess([&] { EXPECT_EQ(CurrentProcessRecord()->currentLanguageWindow, first); });
    // A key no external window has closes nothing.
    Line("CloseWindowOfProcess(12345)");
    EXPECT_TRUE(TbxIsWindow(first));

    // A screenshot of the process window, drawn in as a method would.
    TbxSetPort(first);
    // Top, left, bottom, right again: a frame 160 wide and 60 high. TbxMoveTo takes the horizontal
    // position first, so the text starts inside it.
    Rect box{20, 20, 80, 180};
    TbxFrameRect(&box);
    TbxMoveTo(30, 55);
    TbxDrawString(reinterpret_cast<const uint8_t*>("\x06Orders"));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(first, std::string(QZ_SCREENSHOT_DIR) + "/process-window-opened.png"));
}

TEST_F(WindowCommands, SetWindowTitleRetitlesTheCurrentWindowElseTheMainOne) {
    WindowPtr main = Plain(8);
    // With no current window the command falls back on the main window, so both fields are set:
    // the main one to a plain window, the current one to none.
    InProcess([&] {
        CurrentProcessRecord()->mainWindow = main;
        CurrentProcessRecord()->currentLanguageWindow = nullptr;
    });
    Line("SetWindowTitle(\"Orders\")");
    ExpectWindow(main, 200, 100, "Orders");
    WindowPtr list = Open("40;80;240;230;8;\"List\"");
    Line("SetWindowTitle(\"Customers\")");
    ExpectWindow(list, 200, 150, "Customers");
    ExpectWindow(main, 200, 100, "Orders");
    // A reference given as second parameter wins over the current window, which is still the list.
    Line("SetWindowTitle(\"Back\";" + std::to_string(TbxWindowReference(main)) + ")");
    ExpectWindow(main, 200, 100, "Back");
    // The plain window is disposed in TearDown, so the process must not go on naming it as its
    // main window.
    InProcess([] { CurrentProcessRecord()->mainWindow = nullptr; });
}

TEST_F(WindowCommands, AnEmptyRectangleTakesTheDefaultsOnce) {
    InProcess([] {
        ProcessWindowDefaults defaults;
        defaults.width = 320;
        defaults.height = 110;
        // Six bytes are the length byte and the five letters of the title.
        std::memcpy(defaults.title, "\x05Input", 6);
        SetProcessWindowDefaults(defaults);
    });
    // Left equals right and top equals bottom, which makes the rectangle empty. The size and the
    // title then both come from the defaults.
    ExpectWindow(Open("30;60;30;60"), 320, 110, "Input");
    // The second window no longer does.
    ExpectWindow(Open("30;60;30;60;1;\"Next\"", "vW2"), 0, 0, "Next");
}

// The variant the type gives files the window in its layer; the close
// method goes with the window's entry on the process's stack, cut to 31
// characters.
TEST_F(WindowCommands, TheWindowTakesItsVariantAndItsCloseMethod) {
    struct Case {
        std::string arguments;
        int32_t layer;
        std::string closeMethod;
    } cases[] = {
        {"40;80;240;230;8;\"Doc\";\"OnClose\"", kDocumentLayer, "OnClose"},
        {"40;80;240;230;-2;\"Float\"", kFloatingLayer, ""},
        {"40;80;240;230;5;\"Dialog\";\"" + std::string(40, 'M') + "\"", kDialogLayer, std::string(31, 'M')},
        {"40;80;240;230;1984;\"Tool\";\"\"", kDocumentLayer, ""},
    };
    // The engine's window traps file each new window in the registry.
    InstallTrapPatches();
    for (const Case& c : cases) {
        WindowPtr w = Open(c.arguments);
        ASSERT_NE(w, nullptr) << c.arguments;
        WindowRegistryEntry entry{};
        InProcess([&] {
            ASSERT_NE(CopyWindowRegistryEntry(w, &entry), 0);
            ProcessRecord* process = CurrentProcessRecord();
            // The newest window is the last entry of the stack, at windowLevelCount - 1. The
            // handle is followed inside InProcess, where the record belongs to the running
            // process.
            const WindowLevelEntry& level =
                TbxDerefAs<WindowLevelEntry>(process->windowLevels)[process->windowLevelCount - 1];
            EXPECT_EQ(level.window, w);
            // The stored name is a length byte and at most 31 characters: the name of forty
            // letters M comes back as 31 of them.
            EXPECT_EQ(PText(level.closeMethodName), c.closeMethod) << c.arguments;
        });
        EXPECT_EQ(entry.kind, c.layer) << c.arguments;
    }
    RemoveTrapPatches();
}

TEST_F(WindowCommands, RectanglesInTheFrameAndOnTheScreen) {
    // -1: the frame's client area in screen coordinates.
    Line("GetWindowRectangle(vL;vT;vR;vB;-1)");
    ExpectRectVariables(10, 20, 410, 320);

    // A process window: its content in the frame's client coordinates, 20
    // lower; the current window when none is named.
    WindowPtr w = Open("60;100;260;250;4;\"Rect\"");
    ASSERT_NE(w, nullptr);
    Rect content = TbxWindowContentRect(w);
    Line("GetWindowRectangle(vL;vT;vR;vB)");
    // The content rectangle is in screen coordinates. Taking off the frame's origin (10, 20) gives
    // client coordinates, and 20 is then added to the vertical ones: a top at screen row 100 is
    // reported as 100 - 20 + 20 = 100.
    ExpectRectVariables(content.left - 10, content.top - 20 + 20, content.right - 10, content.bottom - 20 + 20);

    // An unknown window writes nothing.
    Line("vL:=-5");
    Line("GetWindowRectangle(vL;vT;vR;vB;999999)");
    EXPECT_EQ(Number("vL"), -5);
}

TEST_F(WindowCommands, SettingTheSameSizeOnlyMoves) {
    WindowPtr w = Open("60;100;260;250;8;\"Move\"");
    ASSERT_NE(w, nullptr);
    // The form shown in the window: an event that reaches it clears its
    // per-event menu choice.
    FormState form{};
    form.window = w;
    form.menuChoice444 = 7;
    // The form is a local object linked to the window. It has to be unlinked before the test ends,
    // because the window lives on until TearDown. The 7 in its menu choice is a marker that a form
    // event would set to 0.
    InProcess([&] { ExchangeWindowFormContext(w, &form); });
    // The window opened 200 by 150, and 230 - 30 and 220 - 70 give the same size, so only the
    // position changes.
    Line("SetWindowRectangle(30;70;230;220;vW)");
    Rect content = TbxWindowContentRect(w);
    EXPECT_EQ(content.left, 30);
    EXPECT_EQ(content.top, 70);
    EXPECT_EQ(w->portRect.right - w->portRect.left, 200);
    EXPECT_EQ(form.menuChoice444, 7) << "no form event for a move";

    // Same corner, new size: 330 - 30 = 300 by 270 - 70 = 200. The form gets an event and the
    // whole content is marked for redrawing.
    Line("SetWindowRectangle(30;70;330;270;vW)");
    EXPECT_EQ(w->portRect.right - w->portRect.left, 300);
    EXPECT_EQ(w->portRect.bottom - w->portRect.top, 200);
    EXPECT_EQ(form.menuChoice444, 0) << "the resize reaches the form";
    EXPECT_TRUE(WholeRedrawPending(w));
    InProcess([&] { ExchangeWindowFormContext(w, nullptr); });
}

TEST_F(WindowCommands, ListsKindsOwnersAndTitles) {
    WindowPtr a = Open("40;80;240;230;8;\"First\"", "vA");
    WindowPtr b = Open("60;100;260;250;4;\"Second\"", "vB");
    ASSERT_TRUE(a && b);
    // The window kind, set by hand, makes this a dialog to the list command. It then appears only
    // when the star is given.
    WindowPtr dialog = Plain(1);
    TbxSetWindowKind(dialog, kEngineDialogWindowKind);
    // The hidden window is in neither list, which is why the star adds exactly one entry, the
    // dialog.
    WindowPtr hidden = Plain(4);
    TbxHideWindow(hidden);

    Line("GetWindowList(aW)");
    std::vector<int32_t> plain = ArrayOf("aW");
    Line("GetWindowList(aD;*)");
    std::vector<int32_t> starred = ArrayOf("aD");
    auto has = [](const std::vector<int32_t>& list, WindowPtr w) {
        return std::find(list.begin(), list.end(), int32_t(TbxWindowReference(w))) != list.end();
    };
    EXPECT_TRUE(has(plain, a) && has(plain, b));
    EXPECT_FALSE(has(plain, dialog));
    EXPECT_TRUE(has(starred, dialog));
    EXPECT_FALSE(has(starred, hidden));
    EXPECT_EQ(starred.size(), plain.size() + 1);
    // The starred list begins with the frontmost window, and the dialog was placed in front of the
    // process's windows. The plain list begins with the first window that is no dialog, and
    // GetFrontmostWindow agrees with each list's first entry.
    EXPECT_EQ(starred.front(), int32_t(TbxWindowReference(TbxFrontWindow())));

    Line("vFront:=GetFrontmostWindow");
    Line("vFrontAll:=GetFrontmostWindow(*)");
    EXPECT_EQ(Number("vFront"), plain.front());
    EXPECT_EQ(Number("vFrontAll"), starred.front());
    // Next means further back: vB was opened after vA and lies in front of it.
    Line("vNext:=GetNextWindow(vB)");
    EXPECT_EQ(Number("vNext"), Number("vA"));

    struct Case {
        std::string line;
        double expected;
    } cases[] = {
        {"vK:=GetWindowKindCode(vA)", 8},       // a document window
        {"vK:=GetWindowKindCode(999999)", 0},   // an unknown window
        {"vK:=GetWindowKindCode(-1)", 0},       // the frame is no window here
        {"vK:=GetWindowOwnerProcess(vA)", 1},
        {"vK:=GetWindowOwnerProcess(999999)", 0},
        {"vK:=WindowConstantOne", 1},
    };
    for (const Case& c : cases) {
        Line(c.line);
        EXPECT_EQ(Number("vK"), c.expected) << c.line;
    }
    Line("vT:=GetWindowTitle(vA)");
    EXPECT_EQ(TextOf(Variable("vT")), "First");
    // Without a reference the command takes the current window, which is the one opened last.
    Line("vT:=GetWindowTitle");
    EXPECT_EQ(TextOf(Variable("vT")), "Second");

    // The window at a point, and its part.
    Rect content = TbxWindowContentRect(b);
    // The command takes the horizontal position first. The dialog is further forward but starts at
    // column 100, and the window was opened at column 60, so a point 5 in from its corner lies to
    // the left of the dialog.
    Line("vP:=GetWindowAtPoint(" + std::to_string(content.left + 5) + ";" + std::to_string(content.top + 5) +
         ";vPart)");
    EXPECT_EQ(Number("vP"), Number("vB"));
    EXPECT_EQ(Number("vPart"), kInContent);

    // Hidden, then shown again.
    Line("HideWindow(vA)");
    EXPECT_FALSE(TbxIsWindowVisible(a));
    Line("ShowWindow(vA)");
    EXPECT_TRUE(TbxIsWindowVisible(a));
}

TEST_F(WindowCommands, AWebProcessGetsNoWindow) {
    WindowPtr w = Open("40;80;240;230;8;\"Web\"");
    ASSERT_NE(w, nullptr);
    // The window is opened and hidden while the process is still an ordinary one. If ShowWindow
    // did its work in spite of the web flag, the window would become visible again.
    Line("HideWindow");
    ASSERT_FALSE(TbxIsWindowVisible(w));
    InProcess([] { CurrentProcessRecord()->webRequest.IsWebProcess = 1; });
    Line("ShowWindow(vW)");
    EXPECT_FALSE(TbxIsWindowVisible(w));
    Line("vT:=GetWindowTitle(vW)");
    EXPECT_EQ(TextOf(Variable("vT")), "");
    Line("GetWindowList(aW)");
    EXPECT_TRUE(ArrayOf("aW").empty());
    Line("vL:=-5");
    // Even -1, the frame itself, writes nothing in a web process, so the marker of -5 stays.
    Line("GetWindowRectangle(vL;vT;vR;vB;-1)");
    EXPECT_EQ(Number("vL"), -5);
}

TEST_F(WindowCommands, MaximisingNeedsAMaximiseBox) {
    // Type 4 has no maximise box and type 8 has one. Both windows open 200 wide, so the width
    // alone tells whether a command did anything.
    WindowPtr plain = Open("40;80;240;230;4;\"NoBox\"", "vP");
    WindowPtr zoomable = Open("60;100;260;250;8;\"Box\"", "vZ");
    ASSERT_TRUE(plain && zoomable);
    Line("MaximizeWindow(vP)");
    EXPECT_EQ(plain->portRect.right - plain->portRect.left, 200);
    EXPECT_FALSE(win32::IsZoomed(TbxGetWindowHWND(plain)));

    Line("MaximizeWindow(vZ)");
    EXPECT_TRUE(win32::IsZoomed(TbxGetWindowHWND(zoomable)));
    EXPECT_GT(zoomable->portRect.right - zoomable->portRect.left, 200);
    // A second maximise changes nothing; restoring gives the size back.
    int16_t wide = int16_t(zoomable->portRect.right - zoomable->portRect.left);
    Line("MaximizeWindow(vZ)");
    EXPECT_EQ(zoomable->portRect.right - zoomable->portRect.left, wide);
    Line("RestoreWindowSize(vZ)");
    EXPECT_FALSE(win32::IsZoomed(TbxGetWindowHWND(zoomable)));
    EXPECT_EQ(zoomable->portRect.right - zoomable->portRect.left, 200);
}

TEST_F(WindowCommands, RedrawingAndErasing) {
    WindowPtr w = Open("40;80;240;230;4;\"Draw\"");
    ASSERT_NE(w, nullptr);
    // A new window must not be waiting for a whole redraw already, or the check after RedrawWindow
    // would say nothing about the command.
    ASSERT_FALSE(WholeRedrawPending(w));
    Line("RedrawWindow(vW)");
    EXPECT_TRUE(WholeRedrawPending(w));

    // Erasing the current window sends the pen home; the caller's port
    // stays current.
    WindowPtr other = Plain(4);
    // The pen belongs to its port, so w has to be the current port while its pen is moved. The
    // other port is then made current, to see whether the erase leaves it so.
    InProcess([&] {
        TbxSetPort(w);
        TbxMoveTo(50, 60);
        TbxSetPort(other);
    });
    Line("EraseWindow");
    InProcess([&] {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        EXPECT_EQ(port, other);
        // The pen's position can only be read through the current port, so w is selected after the
        // check on the caller's port.
        TbxSetPort(w);
        Point pen{};
        TbxGetPen(&pen);
        EXPECT_EQ(pen.h, 0);
        EXPECT_EQ(pen.v, 0);
    });
}

// The look a method chooses is the structure's: written to its 'Look' 128
// byte, it is there when the structure is opened again (255: the user's
// preference).
TEST_F(WindowCommands, AChosenLookIsKeptInTheStructure) {
    TempFolder folder;
    const std::string path = folder / "Looks.QZB";
    // The engine's structure file is replaced by a temporary one for this test. Its reference is
    // kept and put back at the end, after the temporary file is closed and before its folder goes.
    const int16_t saved = StructureResourceRef;
    StructureResourceRef = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZBS"), MakeFourCharCode("QZ  "));
    ASSERT_GT(StructureResourceRef, 0);
    // Closing and opening the file makes the read come from what was stored, not from a resource
    // still in memory. The reference is assigned anew because opening returns one of its own. A
    // missing or empty resource gives -1, which no stored byte can equal.
    auto storedByte = [&] {
        CloseResourceFile(StructureResourceRef);
        StructureResourceRef = OpenResourceFileByPath(path.c_str());
        Handle look = GetResourceCurrentFile(MakeFourCharCode("Look"), 128);
        return look && TbxGetHandleSize(look) >= 1 ? int(TbxDeref(look)[0]) : -1;
    };
    Line("SelectLookCommand(3)");
    EXPECT_EQ(storedByte(), 3);
    // The choice is kept in one byte, so -1 is stored as 255.
    Line("SelectLookCommand(-1)");
    EXPECT_EQ(storedByte(), 255);
    Line("SelectLookCommand(7)");
    EXPECT_EQ(storedByte(), 255) << "a look outside -1 to 4 stores nothing";
    CloseResourceFile(StructureResourceRef);
    StructureResourceRef = saved;
}

TEST_F(WindowCommands, LooksAndScreens) {
    // An unknown look changes nothing; a known one is current and every
    // window is marked for redrawing.
    WindowPtr w = Open("40;80;240;230;4;\"Look\"");
    ASSERT_NE(w, nullptr);
    Line("SelectLookCommand(2)");
    Line("vK:=GetCurrentLookKind");
    EXPECT_EQ(Number("vK"), 2);
    EXPECT_TRUE(WholeRedrawPending(w));
    // The values 5 and -2 lie just outside the range of -1 to 4, and 99 far outside it. Each one
    // leaves the look at 2.
    for (const char* refused : {"5", "-2", "99"}) {
        Line(std::string("SelectLookCommand(") + refused + ")");
        Line("vK:=GetCurrentLookKind");
        EXPECT_EQ(Number("vK"), 2) << refused;
    }

    Line("GetMainScreenBounds(vL;vT;vR;vB)");
    Rect screen = TbxScreenBounds();
    ExpectRectVariables(screen.left, screen.top, screen.right, screen.bottom);
    Line("GetMainScreenDepth(vD;vC)");
    EXPECT_EQ(Number("vD"), 32);
    Line("vN:=GetMainScreenNumber");
    EXPECT_EQ(Number("vN"), 1);
    Line("vH:=GetMenuBarHeight");
    EXPECT_EQ(Number("vH"), win32::GetSystemMetrics(15));
    // The main window's area, or with any parameter the whole screen.
    Line("vW:=GetScreenWidth");
    Line("vWS:=GetScreenWidth(1)");
    Line("vHS:=GetScreenHeight(*)");
    // The frame's client area is 410 - 10 = 400 wide. With a parameter, be it a number or the
    // star, the desktop's size is returned.
    EXPECT_EQ(Number("vW"), 400);
    win32::RECT desktop{};
    win32::GetClientRect(win32::GetDesktopWindow(), &desktop);
    EXPECT_EQ(Number("vWS"), desktop.right);
    EXPECT_EQ(Number("vHS"), desktop.bottom);
    // The command accepts parameters of different kinds and does nothing visible here; Line only
    // checks that it reports no error.
    Line("IgnoredCommand537(1;\"a\";vW)");
}

// --- The native window helpers ---

TEST_F(WindowCommands, MinimisedWindowsAndTheirIcons) {
    WindowPtr w = Plain(4);
    win32::HWND native = TbxGetWindowHWND(w);
    EXPECT_FALSE(IsWindowIconic(w));
    // The icon is drawn only while the window is minimised, and the result tells whether that was
    // so.
    EXPECT_FALSE(DrawWindowIcon(w, 128));
    win32::ShowWindow(native, win32::SW_MINIMIZE);
    EXPECT_TRUE(IsWindowIconic(w));
    EXPECT_TRUE(DrawWindowIcon(w, 128));
    RestoreIconicWindow(w);
    EXPECT_FALSE(IsWindowIconic(w));
    GrafPort* found = nullptr;
    // The content rectangle is read after the window is restored, because it is used to pick a
    // point on the open window. Point takes the vertical value first, hence top before left.
    Rect content = TbxWindowContentRect(w);
    EXPECT_EQ(FindWindowAtPoint(Point{int16_t(content.top + 2), int16_t(content.left + 2)}, &found), kInContent);
    EXPECT_EQ(found, w);
}

TEST_F(WindowCommands, PopUpWindowsMapIntoTheFrame) {
    WindowPtr w = Plain(4, Rect{120, 110, 220, 310});
    win32::HWND native = TbxGetWindowHWND(w);
    // Once it is a pop-up the window is no longer a child of the document area, so its rectangle
    // is in screen coordinates and has to be mapped.
    win32::SetWindowLongA(native, win32::GWL_STYLE, win32::LONG_PTR(win32::WS_POPUP));
    Rect r{120, 110, 220, 310};
    // With the frame at (10, 20), the columns lose 10 and the rows lose 20 and gain 20: left 110
    // becomes 100, right 310 becomes 300, and top 120 and bottom 220 stay. These are the same
    // steps GetWindowRectangle takes for a process window.
    GlobalRectToFrameClient(w, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 220);
}

TEST_F(WindowCommands, FrameTitleAndPendingMessage) {
    SetFrameTitle(reinterpret_cast<const uint8_t*>("\x07" "Invoice"));
    std::string text;
    ASSERT_TRUE(win32::GetFrameWindowText(FrameWindowHandle(), &text));
    EXPECT_EQ(text, "Invoice");
    EXPECT_EQ(PText(FrameTitle()), "Invoice");
    std::string longTitle(70, 'x');
    // The first byte is the length, 70. The stored title holds at most 63 characters, so seven are
    // cut off.
    uint8_t given[256] = {70};
    std::memcpy(given + 1, longTitle.data(), 70);
    SetFrameTitle(given);
    EXPECT_EQ(PText(FrameTitle()).size(), 63u);

    // Nothing posted: nothing handed on; once posted, handed on once.
    FramePendingMessageHandled = 0;
    EngineStarted = 1;
    ProcessPendingFrameMessage();
    EXPECT_EQ(FramePendingMessageHandled, 0);
    win32::PostMessageA(FrameWindowHandle(), kFramePendingMessage, 0, 0);
    ProcessPendingFrameMessage();
    EXPECT_EQ(FramePendingMessageHandled, 1);
    win32::MSG left{};
    // The range covers this one message only, so nothing found means that the call above took it
    // off the queue.
    EXPECT_FALSE(win32::PeekMessageA(&left, FrameWindowHandle(), kFramePendingMessage, kFramePendingMessage,
                                     win32::PM_REMOVE));
    FramePendingMessageHandled = 0;
    EngineStarted = 0;
}

// The help menu is the last menu of the frame's bar: items go in by
// position, a command value of 0 a separator; deleting takes the item at
// position - 1; without a help menu nothing changes and the count is 0.
TEST_F(WindowCommands, HelpMenuItemsOfTheFramesLastMenu) {
    win32::HWND frame = FrameWindowHandle();
    // The frame's own bar is kept aside and a test bar takes its place, so that the help menu's
    // contents are known from the start.
    win32::HMENU shown = win32::GetMenu(frame);
    win32::HMENU bar = win32::CreateMenu();
    win32::SetMenu(frame, bar);
    EXPECT_EQ(GetLastMenuItemCount(), 0);
    EXPECT_FALSE(InsertHelpMenuItem(0, 100, 0)) << "a bar without menus";
    win32::HMENU file = win32::CreatePopupMenu(), help = win32::CreatePopupMenu();
    for (win32::HMENU menu : {file, help}) {
        win32::MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = win32::MIIM_SUBMENU;
        info.hSubMenu = menu;
        // Position 99 lies past the end, so each menu is appended. That leaves help as the last
        // one, and the helpers below work on the last menu.
        win32::InsertMenuItemA(bar, 99, true, &info);
    }
    EXPECT_TRUE(InsertHelpMenuItem(0, 300, 7));
    // Inserting at position 0 pushes the first item down. With the appended one the order is
    // separator, 300, 301.
    EXPECT_TRUE(InsertHelpMenuItem(0, 0, 0));
    EXPECT_TRUE(InsertHelpMenuItem(5, 301, 8)) << "past the end appends";
    EXPECT_EQ(GetLastMenuItemCount(), 3);
    std::vector<win32::MenuItemModel> items = win32::MenuItems(help);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].type & win32::MFT_SEPARATOR);
    EXPECT_EQ(items[1].id, 300u);
    EXPECT_EQ(items[1].data, 7u);
    EXPECT_EQ(items[2].id, 301u);
    EXPECT_EQ(win32::GetMenuItemCount(file), 0) << "the other menus stay";
    // Positions count from 1 here, so 1 takes the separator at index 0 and leaves 300 first. Both
    // 0 and 9 name no item and are refused.
    EXPECT_TRUE(DeleteHelpMenuItem(1));
    EXPECT_FALSE(DeleteHelpMenuItem(0));
    EXPECT_FALSE(DeleteHelpMenuItem(9));
    items = win32::MenuItems(help);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 300u);
    // The frame gets its own bar back before the test bar is destroyed, so it is not left holding
    // a destroyed menu.
    win32::SetMenu(frame, shown);
    win32::DestroyMenu(bar);
}

// The document area moves down by the tool bar's height from its normal
// place and gets as much shorter.
TEST_F(WindowCommands, TheDocumentAreaMakesRoomForTheToolBar) {
    win32::HWND area = DocumentAreaHandle();
    ASSERT_NE(area, nullptr);
    win32::SetWindowPos(area, nullptr, 0, 0, 400, 300, win32::SWP_NOZORDER);
    // The top moves from 0 to 32 while the bottom stays at 300, so the area's height falls from
    // 300 to 268.
    AdjustFrameForToolBar(32);
    win32::WINDOWPLACEMENT placement{};
    ASSERT_TRUE(win32::GetWindowPlacement(area, &placement));
    const win32::RECT& r = placement.rcNormalPosition;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 32);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
}

// Showing the tool bar moves the document area down by the bar's height;
// closing it gives the room back. Asking twice changes nothing more.
TEST_F(WindowCommands, TheToolBarTakesItsRoomFromTheDocumentArea) {
    win32::HWND area = DocumentAreaHandle();
    ASSERT_NE(area, nullptr);
    win32::SetWindowPos(area, nullptr, 0, 0, 400, 300, win32::SWP_NOZORDER);
    // Reads the document area's normal position as left, top, right, bottom, so that a whole
    // rectangle can be compared at once.
    const auto placed = [&] {
        win32::WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        EXPECT_TRUE(win32::GetWindowPlacement(area, &placement));
        const win32::RECT& r = placement.rcNormalPosition;
        return std::vector<int32_t>{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
    };
    CreateToolBarWindow();
    CreateToolBarWindow();
    // If the second call had moved the area again, the top would be twice the bar's height.
    EXPECT_EQ(placed(), (std::vector<int32_t>{0, kToolBarHeight, 400, 300}));
    CloseToolBarWindow();
    CloseToolBarWindow();
    // If the second close had given room back again, the top would be above 0.
    EXPECT_EQ(placed(), (std::vector<int32_t>{0, 0, 400, 300}));
}

TEST_F(WindowCommands, MnemonicsPressEveryActiveButtonCarryingThem) {
    // With the manual clock the time that passes comes from the presses and not from the speed of
    // the machine. The real clock is put back at the end for later tests.
    ClockUseManual(100);
    WindowPtr w = Open("40;80;240;330;4;\"Keys\"");
    ASSERT_NE(w, nullptr);
    Rect r1{10, 10, 30, 90}, r2{40, 10, 60, 90}, r3{70, 10, 90, 90}, r4{100, 10, 120, 90};
    Handle save = TbxNewControl(w, &r1, reinterpret_cast<const uint8_t*>("\x05&Save"), true, 0, 0, 1, 0, 0);
    // The literal is split because A is a hexadecimal digit: "\x06A" would be read as one escape
    // and the length byte would be lost.
    Handle also = TbxNewControl(w, &r2, reinterpret_cast<const uint8_t*>("\x06" "A&lso"), true, 0, 0, 1, 0, 0);
    Handle again = TbxNewControl(w, &r3, reinterpret_cast<const uint8_t*>("\x05&sent"), true, 0, 0, 1, 0, 0);
    Handle off = TbxNewControl(w, &r4, reinterpret_cast<const uint8_t*>("\x04&Sub"), true, 0, 0, 1, 0, 0);
    // A highlight of 255 makes the control inactive, so its mnemonic S must not count.
    TbxHiliteControl(off, 255);
    uint32_t before = TbxTickCount();
    struct Case {
        uint8_t character;
        int pressed;
    } cases[] = {{'s', 2}, {'L', 1}, {'q', 0}};
    for (const Case& c : cases) EXPECT_EQ(PressButtonByMnemonic(c.character), c.pressed) << c.character;
    // Two presses, one and none make three, at 15 ticks each: 45.
    EXPECT_GE(TbxTickCount() - before, 45u) << "each press shows for 15 ticks";
    // A pressed button goes back to its normal look, and the inactive one keeps its 255.
    EXPECT_EQ(TbxDerefAs<ControlRecord>(save)->contrlHilite, 0);
    EXPECT_EQ(TbxDerefAs<ControlRecord>(off)->contrlHilite, 255);
    (void)also;
    (void)again;
    ClockUseReal();
}

TEST_F(WindowCommands, ControlPartsTakeTheSystemFaceColour) {
    // A 32-bit map of 3 by 2 pixels: magenta becomes white with the option
    // off and the button face with it on; other pixels stay.
    for (uint8_t option : {0, 1}) {
        gShell.systemColorOption = option;
        // The fourth pixel, 0x00FF00FE, differs from magenta by one in its last channel. It must
        // stay, which shows that only the exact colour is replaced.
        uint32_t pixels[6] = {0x00FF00FF, 0x00123456, 0x00FF00FF, 0x00FF00FE, 0x00FF00FF, 0};
        PixMap map{};
        map.baseAddr = reinterpret_cast<Ptr>(pixels);
        // A row is 3 pixels of 4 bytes, 12 in all. The high bit marks a pixel map, which is how
        // the map can be passed as a BitMap pointer below and still be told from one.
        map.rowBytes = int16_t(0x8000 | 12);
        map.bounds = Rect{0, 0, 2, 3};
        map.pixelSize = 32;
        Rect source{0, 0, 2, 3}, target{0, 0, 2, 3};
        WindowPtr w = Plain(4);
        TbxSetPort(w);
        DrawSystemColoredControlPart(reinterpret_cast<BitMap*>(&map), &source, &target, 0, 0);
        uint32_t face = win32::GetSysColor(15);
        // A system colour has red in its lowest byte and a pixel has blue there, so the two change
        // places: 0x00C0C8D0 becomes 0x00D0C8C0.
        uint32_t expected = option ? ((face & 0xFF) << 16 | (face & 0xFF00) | (face >> 16 & 0xFF)) : 0x00FFFFFF;
        EXPECT_EQ(pixels[0], expected);
        EXPECT_EQ(pixels[2], expected);
        EXPECT_EQ(pixels[4], expected);
        EXPECT_EQ(pixels[1], 0x00123456u);
        EXPECT_EQ(pixels[3], 0x00FF00FEu);
    }
    // The option is a shell-wide setting, so it is switched off again for the tests that follow.
    gShell.systemColorOption = 0;
}

TEST_F(WindowCommands, DefaultAndSystemColours) {
    WindowPtr w = Plain(4);
    TbxSetPort(w);
    const RGBColor red{0xFFFF, 0, 0};
    TbxRGBForeColor(&red);
    TbxRGBBackColor(&red);
    RestoreDefaultColors();
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    EXPECT_EQ(fore.red, gUtil.StandardColors.DefaultTextColor.red);
    EXPECT_EQ(back.green, gUtil.StandardColors.White.green);

    // The system colours are used for the erase alone.
    gShell.systemColorOption = 1;
    // Red is set as the port's background beforehand. Finding it again after the erase shows that
    // the system colour was put in only for the erase and then taken out.
    TbxRGBBackColor(&red);
    Rect r{0, 0, 10, 10};
    EraseRectWithSystemColors(&r);
    TbxGetBackColor(&back);
    EXPECT_EQ(back.red, 0xFFFF);
    EXPECT_EQ(back.green, 0);
    gShell.systemColorOption = 0;
}

// A responder that accepts the print dialog after clicking the controls
// it is given, and notes the preview box the hook made.
class PrintResponder : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    bool AnswerPrintDialog(win32::PrintDialogChoices* choices) override {
        // The clicks are copied for each dialog, so a test can change them between two runs.
        // Returning true accepts the dialog.
        choices->clickedControls = clicks;
        return true;
    }
    std::vector<int32_t> clicks;
};

TEST_F(WindowCommands, PrintDialogOffersThePreviewBox) {
    PrintResponder responder;
    win32::SetDialogResponder(&responder);
    // As the engine's start-up hands it to the library.
    TbxSetPrintDialogHookInstaller(&InstallPrintDialogHook);
    // The second value is the box's state when the dialog opens, and a click on it turns that
    // state over. In the last case it goes from 1 to 0, and the click on control 7 leaves it
    // there.
    struct Case {
        uint8_t offered, checkedBefore;
        std::vector<int32_t> clicks;
        bool hooked;
        uint8_t checkedAfter;
    } cases[] = {
        {0, 0, {kPrintPreviewBoxId}, false, 0}, // not offered: no hook, no box
        {1, 0, {}, true, 0},
        {1, 0, {kPrintPreviewBoxId}, true, 1},
        {1, 1, {kPrintPreviewBoxId, 7}, true, 0}, // another control changes nothing
    };
    for (const Case& c : cases) {
        gPrintPreviewOption = PrintPreviewOption{c.offered, c.checkedBefore};
        responder.clicks = c.clicks;
        win32::PRINTDLGA record{};
        record.lStructSize = sizeof record;
        record.hwndOwner = FrameWindowHandle();
        // A first argument of 1 prepares the record for the dialog, setting the hook and its flag
        // if the preview is offered. The call with 0 afterwards takes both out again, and the
        // checks on the flag and the pointer cover either state.
        TbxPrintDialogHookInstaller()(1, 0, 0, &record);
        EXPECT_EQ((record.Flags & win32::PD_ENABLEPRINTHOOK) != 0, c.hooked);
        EXPECT_EQ(record.lpfnPrintHook != nullptr, c.hooked);
        EXPECT_TRUE(win32::PrintDlgA(&record));
        TbxPrintDialogHookInstaller()(0, 0, 0, &record);
        EXPECT_EQ(record.Flags & win32::PD_ENABLEPRINTHOOK, 0u);
        EXPECT_EQ(record.lpfnPrintHook, nullptr);
        EXPECT_EQ(gPrintPreviewOption.checked, c.checkedAfter);
        // The dialog hands these two memory blocks over to its caller, who has to free them after
        // each run.
        win32::GlobalFree(record.hDevMode);
        win32::GlobalFree(record.hDevNames);
    }
    // The responder is a local object, so the library must let go of it before the test returns.
    win32::SetDialogResponder(nullptr);
    TbxSetPrintDialogHookInstaller(nullptr);
    gPrintPreviewOption = PrintPreviewOption{};
}

TEST_F(WindowCommands, PreviewBoxSitsUnderTheDialogsControls) {
    // The engine's resource file holds the box's title.
    int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engine, 0);
    // The conversion routine is set before any resource is read from the file, so that the box's
    // title is converted when it is loaded.
    TbxSetResFileFlipProc(engine, FlipEngineFileResource);
    TbxUseResFile(engine);
    win32::HWND dialog = win32::CreateWindowExA(0, "#32770", "Print", 0, 0, 0, 424, 280, FrameWindowHandle(), nullptr);
    ASSERT_NE(dialog, nullptr);
    // 77 is only a marker for a font. The box must answer with the same value later, which shows
    // that it took over the dialog's font.
    win32::DispatchFrameMessage(dialog, win32::WM_SETFONT, 77, 0);
    // The preview is offered and already checked, so the box has to come up checked.
    gPrintPreviewOption = PrintPreviewOption{1, 1};
    PrintDialogHookProc(dialog, win32::WM_INITDIALOG, 0, 0);
    win32::RECT frame{};
    ASSERT_TRUE(win32::GetFrameWindowRect(dialog, &frame));
    // (6, 3, 200, 14) dialog units are (12, 6) and 400 by 28 pixels: the
    // dialog grows by 28 + 6 + 10.
    EXPECT_EQ(frame.bottom - frame.top, 280 + 44);
    win32::HWND box = win32::FindWindowExA(dialog, nullptr, "BUTTON", nullptr);
    ASSERT_NE(box, nullptr);
    std::string title;
    ASSERT_TRUE(win32::GetFrameWindowText(box, &title));
    EXPECT_EQ(title, "Preview on screen");
    EXPECT_EQ(win32::GetWindowLongA(box, win32::GWL_ID), kPrintPreviewBoxId);
    EXPECT_EQ(win32::GetWindowLongA(box, win32::GWL_STYLE), 0x50030003);
    EXPECT_EQ(win32::DispatchFrameMessage(box, win32::WM_GETFONT, 0, 0), 77);
    EXPECT_EQ(win32::DispatchFrameMessage(box, win32::BM_GETCHECK, 0, 0), win32::LRESULT(win32::BST_CHECKED));
    win32::RECT place{};
    ASSERT_TRUE(win32::GetFrameWindowRect(box, &place));
    EXPECT_EQ(place.left, 12);
    // The box goes below what the dialog held before it grew: the old height of 280 less 10, plus
    // the 6 pixels of the box's own offset, gives 276.
    EXPECT_EQ(place.top, 6 + 280 - 10);
    EXPECT_EQ(place.right - place.left, 400);
    // Searching on from the box finds no other button, so the hook made exactly one.
    EXPECT_EQ(win32::FindWindowExA(dialog, box, "BUTTON", nullptr), nullptr);
    win32::DestroyChildWindows(dialog);
    EXPECT_EQ(win32::FindWindowExA(dialog, nullptr, nullptr, nullptr), nullptr);
    win32::DestroyWindow(dialog);
    TbxCloseResFile(engine);
    gPrintPreviewOption = PrintPreviewOption{};
}

// The messages a native window receives, in order.
struct SeenMessage {
    win32::UINT message;
    win32::WPARAM wParam;
    win32::LPARAM lParam;
};
// A window procedure is a plain function with no object to write to, so the messages collect in
// this global. Each part of a test has to clear it first.
std::vector<SeenMessage> gSeen;
win32::LRESULT RecordMessage(win32::HWND, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    gSeen.push_back({message, wParam, lParam});
    // The message goes no further, so the clicks sent in the test are recorded but have no effect
    // on the window.
    return 0;
}

TEST_F(WindowCommands, CaptionDragsAndControlClicksReachTheNativeWindow) {
    WindowPtr w = Open("40;80;240;230;4;\"Drag\"");
    ASSERT_NE(w, nullptr);
    win32::HWND native = TbxGetWindowHWND(w);
    // The recorder replaces the window's procedure before the list is cleared, so that messages
    // from setting it up do not count. The last line of the test takes it off again, before
    // TearDown closes the window.
    win32::SetWindowProcedure(native, &RecordMessage);
    gSeen.clear();
    // The cursor's position is shared by the whole session, so it is noted here and put back after
    // the drag.
    win32::POINT before{};
    win32::GetCursorPos(&before);
    win32::SetCursorPosition(123, 45);
    Line("DragFrontWindow");
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, win32::WM_NCLBUTTONDOWN);
    EXPECT_EQ(gSeen[0].wParam, 2u); // on the caption
    // The vertical position is in the high half and the horizontal one in the low half: 45 above
    // 123.
    EXPECT_EQ(gSeen[0].lParam, (45 << 16) | 123);
    win32::SetCursorPosition(before.x, before.y);

    // A toolbox point (v low, h high) arrives as x low, y high.
    gSeen.clear();
    Rect r{10, 10, 30, 90};
    Handle button = TbxNewControl(w, &r, reinterpret_cast<const uint8_t*>("\x02OK"), true, 0, 0, 1, 0, 0);
    // The point has h 30 in its high half and v 12 in its low half. The native message wants them
    // the other way round, so 12 arrives above 30.
    SendMouseDownToControl(button, (30 << 16) | 12);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, win32::WM_LBUTTONDOWN);
    EXPECT_EQ(gSeen[0].lParam, (12 << 16) | 30);

    // In a web process nothing is dragged.
    gSeen.clear();
    InProcess([] { CurrentProcessRecord()->webRequest.IsWebProcess = 1; });
    Line("DragFrontWindow");
    EXPECT_TRUE(gSeen.empty());
    win32::SetWindowProcedure(native, nullptr);
}

TEST_F(WindowCommands, ExternalWindowsNeedAnArea) {
    // Without a plug-in area nothing opens: the result stays 0.
    for (const char* line : {"vX:=OpenExternalWindow(10;20;110;120;-3;\"Tool\";\"\")",
                             "vX:=OpenExternalWindow(10;20;110;120;8;\"Tool\";\"Chart\")"}) {
        // The variable is set to -1 first, so that a 0 afterwards is the command's result and not
        // a value left from the line before.
        Line("vX:=-1");
        Line(line);
        EXPECT_EQ(Number("vX"), 0) << line;
    }
}

} // namespace

namespace {

// Messages written into a process's own window, read back from its pixels
// (rows of ink per message line) and the process's message position.
class MessageCommands : public WindowCommands {
protected:
    MessageMetrics Metrics(WindowPtr w) {
        MessageMetrics m;
        InProcess([&] {
            // The message font is set in the current port, so the window's port has to be selected
            // before the metrics are taken.
            TbxSetPort(w);
            m = UseMessageFont();
        });
        return m;
    }
    Point Position() {
        Point at{};
        InProcess([&] {
            at.h = CurrentProcessRecord()->messageH;
            at.v = CurrentProcessRecord()->messageV;
        });
        return at;
    }
    // Whether the rows from top to top + height hold dark pixels.
    static bool Inked(const Surface& s, int top, int height) {
        // The rows are held inside the surface, so a line that reaches past the edge does not read
        // outside it. A pixel counts as dark when its lowest colour byte is under 0x80.
        for (int y = std::max(top, 0); y < std::min(top + height, int(s.height)); ++y)
            for (int x = 0; x < s.width; ++x)
                if ((s.At(x, y) & 0xFF) < 0x80) return true;
        return false;
    }
    Surface Pixels(WindowPtr w, const std::string& name) {
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        const std::string path = std::string(QZ_SCREENSHOT_DIR) + "/" + name;
        Surface s;
        // The window is saved as a picture and loaded again, so the test looks at the same pixels
        // a person sees in the screenshot.
        EXPECT_TRUE(SavePortPng(w, path));
        EXPECT_TRUE(LoadSurfacePng(path, s));
        return s;
    }
};

TEST_F(MessageCommands, LinesWrapAtTheRightEdgeAndEmptyLinesStayEmpty) {
    WindowPtr w = Open("20;40;220;240;8;\"Messages\"");
    ASSERT_NE(w, nullptr);
    const MessageMetrics m = Metrics(w);
    const int width = w->portRect.right - w->portRect.left;
    // "A" CR CR "B": B two lines below A, the line between empty.
    Line("WriteMessage(\"A\"+CharacterFromCode(13)+CharacterFromCode(13)+\"B\")");
    // Two carriage returns move down two lines from the top and back to the left edge. The letter
    // B then moves the position one character to the right.
    EXPECT_EQ(Position().v, 2 * m.lineHeight);
    EXPECT_EQ(Position().h, m.charWidth);
    Surface s = Pixels(w, "message-lines.png");
    EXPECT_TRUE(Inked(s, 0, m.lineHeight));
    EXPECT_FALSE(Inked(s, m.lineHeight, m.lineHeight));
    EXPECT_TRUE(Inked(s, 2 * m.lineHeight, m.lineHeight));
    // A line longer than the window wraps after the last whole character.
    Line("SetMessagePosition(0;4)");
    const int perLine = width / m.charWidth;
    Line("WriteMessage(\"" + std::string(size_t(perLine + 3), 'x') + "\")");
    EXPECT_EQ(Position().v, 5 * m.lineHeight);
    EXPECT_EQ(Position().h, 3 * m.charWidth);
}

TEST_F(MessageCommands, WritingPastTheBottomScrollsOneLineAtATime) {
    WindowPtr w = Open("20;40;220;140;8;\"Messages\"");
    ASSERT_NE(w, nullptr);
    const MessageMetrics m = Metrics(w);
    const int height = w->portRect.bottom - w->portRect.top;
    // Only whole lines count. In a window 100 high with lines of 16, for example, 6 fit; 9 are
    // written, the text scrolls three times and the position ends at 5 * 16 = 80.
    const int lines = height / m.lineHeight;
    std::string text;
    // Each line after the first closes the string, adds a carriage return and opens a new string.
    // The quotes at the two ends come from the line that runs the command.
    for (int i = 1; i <= lines + 3; ++i) text += (i > 1 ? "\"+CharacterFromCode(13)+\"" : "") + std::string("line ") + std::to_string(i);
    Line("WriteMessage(\"" + text + "\")");
    // The last line is the last whole one; the first rows show a later line.
    EXPECT_EQ(Position().v, (lines - 1) * m.lineHeight);
    Surface s = Pixels(w, "message-window.png");
    EXPECT_TRUE(Inked(s, 0, m.lineHeight));
    EXPECT_TRUE(Inked(s, (lines - 1) * m.lineHeight, m.lineHeight));
}

TEST_F(MessageCommands, ThePositionStaysOnTheLastWholeCellAndNarrowWindowsStillEnd) {
    WindowPtr w = Open("20;40;220;140;8;\"Messages\"");
    ASSERT_NE(w, nullptr);
    const MessageMetrics m = Metrics(w);
    const int width = w->portRect.right - w->portRect.left, height = w->portRect.bottom - w->portRect.top;
    Line("SetMessagePosition(1000;1000)");
    // The position leaves room for one whole character and one whole line. With characters 7 wide
    // in a width of 200, for example, (200 - 7) / 7 is 27, so h is 189 and not 1000 columns out.
    EXPECT_EQ(Position().h, m.charWidth * ((width - m.charWidth) / m.charWidth));
    EXPECT_EQ(Position().v, m.lineHeight * ((height - m.lineHeight) / m.lineHeight));
    // Negative columns and lines are taken as 0.
    Line("SetMessagePosition(-3;-1)");
    EXPECT_EQ(Position().h, 0);
    EXPECT_EQ(Position().v, 0);
    // A window narrower than one character still takes one per line.
    WindowPtr narrow = Open("20;40;" + std::to_string(20 + 11) + ";140;8;\"Narrow\"", "vN2");
    ASSERT_NE(narrow, nullptr);
    // Under two characters wide, the window has room for at most one on a line. The wrapping must
    // still place a character on each line and move on, or writing the text would not end.
    ASSERT_LT(narrow->portRect.right - narrow->portRect.left, 2 * m.charWidth);
    Line("WriteMessage(\"abc\")");
    EXPECT_GT(Position().v, 0);
    // Without a window of its own the process writes nothing there.
    Line("CloseWindowOfProcess");
    Line("CloseWindowOfProcess");
    Line("WriteMessage(\"nowhere\")");
}

} // namespace
