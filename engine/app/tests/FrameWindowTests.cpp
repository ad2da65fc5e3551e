// The entry's frame: its placement kept in the user's profile, the window
// classes, the debug profile, the DDE conversation, a second instance
// handing its file to the first, and files dropped on the frame.
#include "engine/services/EngineResources.h"
#include "engine/services/ToolBar.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/MainLoop.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/Printing.h"

#include "platform/toolbox/Events.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/WindowPlacement.h"
#include "platform/win32/Input.h"
#include "platform/win32/Presentation.h"
#include "platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty profile folder of its own, no frame and no pending request. Frame,
// flags and queues are global to the process, so they are cleared both before and after a test.
class FrameWindowShell : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qz_frame_" + std::to_string(::getpid()));
        // A folder left by an earlier run with the same process id would bring its old profile
        // along.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Comes before the reset and everything else that may read or write a profile, so the
        // user's own settings are not touched.
        setenv("QZ_CONFIG_DIR", folder.c_str(), 1);
        ResetFrameWindow();
        // The request is a string with its length in the first byte, so a length of 0 empties it.
        PendingOpenRequest()[0] = 0;
    }
    void TearDown() override {
        // The frame goes first, while the profile folder still exists and the variable still
        // points to it.
        ResetFrameWindow();
        PendingOpenRequest()[0] = 0;
        TbxFlushEvents(-1, 0);
        // Takes out file requests until none is left, so that a test which stopped early leaves
        // nothing for the next.
        while (TbxTakeOpenDocument(nullptr)) {
        }
        unsetenv("QZ_CONFIG_DIR");
        fs::remove_all(folder);
    }
    static win32::RECT Desktop() {
        win32::RECT r{};
        win32::GetClientRect(win32::GetDesktopWindow(), &r);
        return r;
    }
    // In the frame's placements the right and bottom fields hold a width and a height: a frame at
    // 10, 20 with 300 and 200 reaches to 310 across and 220 down.
    static bool Same(const win32::RECT& a, const win32::RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    std::string Pending() {
        const uint8_t* p = PendingOpenRequest();
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    fs::path folder;
};

TEST_F(FrameWindowShell, PlacementFallsBackToTheDesktopUnlessWholeAndOnIt) {
    win32::RECT desktop = Desktop();
    // The placements below are expected to be accepted, so the desktop must be large enough for
    // them.
    ASSERT_GT(desktop.right, 300);
    ASSERT_GT(desktop.bottom, 200);
    EXPECT_TRUE(Same(ReadFramePlacement(), desktop)); // no key
    struct Case {
        std::string value;
        win32::RECT expected;
    };
    // Four numbers are needed, and the text around them is ignored. Three numbers, none, or a
    // width one more than the desktop's all give the whole desktop.
    const Case cases[] = {
        {"10 20 300", desktop},
        {"10 20 300 200", win32::RECT{10, 20, 300, 200}},
        {"left 10, top 20: 300/200", win32::RECT{10, 20, 300, 200}},
        {"10 20 " + std::to_string(desktop.right + 1) + " 200", desktop},
        {"abc", desktop},
    };
    for (const Case& c : cases) {
        win32::WriteProfileStringA("QZ", "MDI", c.value.c_str());
        EXPECT_TRUE(Same(ReadFramePlacement(), c.expected)) << c.value;
    }
    // The last case left an unusable entry behind, so a good one is written again before the frame
    // is made.
    win32::WriteProfileStringA("QZ", "MDI", "10 20 300 200");
    EXPECT_TRUE(Same(ReadFramePlacement(), win32::RECT{10, 20, 300, 200}));

    // The frame is made where the placement says and puts it back at the end.
    ReadDebugProfile();
    // The profile is read first because it decides which classes are registered, and the frame
    // needs its class registered before it can be made.
    ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
    ASSERT_TRUE(CreateFrameWindow("\xA0", win32::SW_SHOW));
    win32::RECT made{};
    ASSERT_TRUE(win32::GetFrameWindowRect(FrameWindowHandle(), &made));
    EXPECT_TRUE(Same(made, win32::RECT{10, 20, 300, 200}));
    EXPECT_TRUE(win32::AcceptsDroppedFiles(FrameWindowHandle()));
    EXPECT_EQ(win32::WindowClassName(DocumentAreaHandle()), "mdiclient");
    // The entry is blanked so that the value read after the shutdown can only be the one the
    // shutdown wrote.
    win32::WriteProfileStringA("QZ", "MDI", "");
    ShutdownApplication();
    char saved[64] = {0};
    win32::GetProfileStringA("QZ", "MDI", "", saved, sizeof saved);
    EXPECT_STREQ(saved, "10 20 300 200");
    EXPECT_EQ(FrameWindowHandle(), nullptr);
}

// The frame keeps off the bar the desktop reserves along one edge; with
// none (headless) it takes the placement as it is.
TEST_F(FrameWindowShell, TheFrameFitsBesideTheDesktopsBar) {
    const win32::RECT desktop = Desktop();
    // The desktop starts at 0, 0, so its right and bottom are also its width and height.
    const win32::LONG w = desktop.right, h = desktop.bottom;
    struct Case {
        win32::RECT work;
        // The result holds a width and a height in its last two fields. With a bar 30 high at the
        // top, the work area runs from 30 to h, and the frame gets top 30 and height h - 30.
        win32::RECT expected;
    } cases[] = {
        {win32::RECT{0, 0, w, h - 40}, win32::RECT{0, 0, w, h - 40}},  // bar at the bottom: cut there
        {win32::RECT{0, 0, w - 50, h}, win32::RECT{0, 0, w - 50, h}},  // at the right
        {win32::RECT{0, 30, w, h}, win32::RECT{0, 30, w, h - 30}},     // above: below it, 30 shorter
        {win32::RECT{60, 0, w, h}, win32::RECT{60, 0, w - 60, h}},     // at the left
        {win32::RECT{}, desktop},                                       // none
    };
    for (const Case& c : cases) {
        win32::SetDesktopWorkArea(&c.work);
        // Each case starts from the full desktop again, because the fitting changes the rectangle
        // in place.
        win32::RECT r = desktop;
        FitRectBesideTaskbar(&r);
        EXPECT_TRUE(Same(r, c.expected)) << c.work.left << "," << c.work.top << "," << c.work.right << ","
                                         << c.work.bottom << " gave " << r.left << "," << r.top << "," << r.right
                                         << "," << r.bottom;
    }
    // A frame placed clear of the bar stays where it is.
    const win32::RECT bottomBar{0, 0, w, h - 40};
    win32::SetDesktopWorkArea(&bottomBar);
    // This one ends at 20 + 200 = 220 down, above the bar on any desktop at least 260 high, so
    // neither its place nor its size may change.
    win32::RECT placed{10, 20, 300, 200};
    FitRectBesideTaskbar(&placed);
    EXPECT_TRUE(Same(placed, win32::RECT{10, 20, 300, 200}));
    // The work area is a global setting; null removes the one set here, so later tests see the
    // real desktop.
    win32::SetDesktopWorkArea(nullptr);
}

TEST_F(FrameWindowShell, DebugProfileSetsTheModeAndThePrintSettings) {
    // No VIDUDOV.INI exists in the new folder yet, so these are the defaults: MDI on, debug
    // strings off.
    ReadDebugProfile();
    EXPECT_TRUE(ShellFlags & kShellMdiMode);
    EXPECT_TRUE(ShellFlags & kShellNoDebugStrings);
    EXPECT_EQ(DebugProfileSettings.printClipping, 3);
    EXPECT_EQ(DebugProfileSettings.printMethod, 0);
    ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
    EXPECT_EQ(win32::RegisteredClassNames().size(), 5u);

    // Clears the flags and the five registered classes, so the second half counts only its own.
    ResetFrameWindow();
    win32::WritePrivateProfileStringA("TESTING", "MDI", "0", "VIDUDOV.INI");
    win32::WritePrivateProfileStringA("TESTING", "DEBUGSTR", "1", "VIDUDOV.INI");
    win32::WritePrivateProfileStringA("PRINTING", "Method", "1", "VIDUDOV.INI");
    win32::WritePrivateProfileStringA("PRINTING", "Clipping", "3", "VIDUDOV.INI");
    ReadDebugProfile();
    EXPECT_FALSE(ShellFlags & kShellMdiMode);
    // The flag has the opposite sense of the entry: DEBUGSTR 1 clears it.
    EXPECT_FALSE(ShellFlags & kShellNoDebugStrings);
    // Clipping was written as 3, but together with Method 1 the setting comes out as 1.
    EXPECT_EQ(DebugProfileSettings.printClipping, 1);
    ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
    std::vector<std::string> classes = win32::RegisteredClassNames();
    // Without MDI two of the five classes are not registered. The checks that follow also fix the
    // order of the remaining three.
    ASSERT_EQ(classes.size(), 3u);
    EXPECT_EQ(classes[0], ProgramFolderName());
    EXPECT_EQ(classes[1], "TrellisSubWndClass");
    EXPECT_EQ(classes[2], "TrellisDialogWndClass");
    // Without MDI the document area is a plain child of the frame's class.
    ASSERT_TRUE(CreateFrameWindow("\xA0", win32::SW_SHOW));
    EXPECT_EQ(win32::WindowClassName(DocumentAreaHandle()), ProgramFolderName());
}

TEST_F(FrameWindowShell, MessageQueueShrinksToEightThenFails) {
    // The system grants at most 100 messages here, so the first size asked for is refused and a
    // smaller one must be tried until it is accepted.
    win32::SetLargestMessageQueue(100);
    EXPECT_TRUE(RegisterWindowClasses(nullptr, 0));
    ResetFrameWindow();
    // One below the smallest size tried, 8, so each attempt is refused.
    win32::SetLargestMessageQueue(7);
    EXPECT_FALSE(RegisterWindowClasses(nullptr, 0));
    // The queue is settled before the classes, so a failed start leaves none registered.
    EXPECT_TRUE(win32::RegisteredClassNames().empty());
}

TEST_F(FrameWindowShell, DdeAnswersTheSystemTopicAndKeepsOnlyOpenCommands) {
    struct Initiate {
        const char* application;
        const char* topic;
        bool answered;
    };
    // Letter case does not matter. A null application stands for any and is answered; a null topic
    // is not.
    const Initiate initiates[] = {
        {"qz", "SYSTEM", true}, {"QZ", "Data", false}, {nullptr, "System", true},
        {"other", "System", false}, {"QZ", nullptr, false},
    };
    for (const Initiate& i : initiates)
        EXPECT_EQ(AnswerDdeInitiate(i.application, i.topic), i.answered)
            << (i.application ? i.application : "-") << " " << (i.topic ? i.topic : "-");

    struct Execute {
        std::string command;
        bool kept;
    };
    // A command is kept only when it has the open form, a path and its closing bracket. The last
    // one is 6 + 250 + 2 = 258 characters, more than the 255 a length byte can count.
    const Execute executes[] = {
        {"[open(/data/Base.QZB)]", true}, {"[open()]", false}, {"[close(/a)]", false},
        {"[open(/a)", false},            {"", false},         {"[open(" + std::string(250, 'a') + ")]", false},
    };
    for (const Execute& e : executes) {
        // Emptied each time, so a refused command is seen to leave nothing and not the text of the
        // case before.
        PendingOpenRequest()[0] = 0;
        EXPECT_EQ(AcceptDdeExecute(e.command.c_str()), e.kept) << e.command;
        // A kept command is stored whole, brackets included; the path is not taken out at this
        // point.
        EXPECT_EQ(Pending(), e.kept ? e.command : std::string()) << e.command;
    }
}

TEST_F(FrameWindowShell, ASecondInstanceHandsItsFileToTheFirst) {
    const std::string frameClass = ProgramFolderName();
    // The claim is made before the fork, so the child is certain to find the first instance.
    ASSERT_TRUE(win32::ClaimProgramInstance(frameClass.c_str()));
    // The claim is this program's own: it is not another instance.
    EXPECT_EQ(win32::FindWindowA(frameClass.c_str(), nullptr), nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The second instance: the first is found and told what to open.
        int status = 1;
        // The three steps are joined so that the child's exit code is 0 only if the window is
        // found, comes to the front and accepts the command. The child cannot report through the
        // test framework, whose results live in the parent.
        if (win32::HWND running = win32::FindWindowA(frameClass.c_str(), nullptr);
            running && win32::SetForegroundWindow(running) &&
            win32::DdeExecuteInWindow(running, "[open(/data/Base.QZB)]"))
            status = 0;
        // Leaves without running exit handlers or destructors, which belong to the parent's copy
        // of the test program.
        _exit(status);
    }
    int status = -1;
    // Once the child has ended its command has been sent, so the receive below needs no waiting or
    // retrying.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ReceiveForwardedRequests();
    EXPECT_EQ(Pending(), "[open(/data/Base.QZB)]");
    std::string none;
    // The one command was already taken by the call above, so nothing remains to be received.
    EXPECT_FALSE(win32::ReceiveDdeExecute(&none));

    // The claim goes with the frame: then nobody listens.
    ShutdownApplication();
    // This search runs in the program that held the claim, which is not shown its own claim
    // either; the expected null is the same as before the shutdown.
    EXPECT_EQ(win32::FindWindowA(frameClass.c_str(), nullptr), nullptr);
    // The folder of the claims gives all rights to its owner and none to group or others, so other
    // users cannot reach the sockets in it.
    EXPECT_EQ(fs::status(folder / "instances").permissions() & fs::perms::all, fs::perms::owner_all);
}

// Idle and slow peers are read a little at each step: none holds the program
// up, and a command that arrives in pieces is taken whole once it ends.
TEST_F(FrameWindowShell, IdleAndSlowPeersHoldNothingUp) {
    ASSERT_TRUE(win32::ClaimProgramInstance(ProgramFolderName().c_str()));
    std::string socketPath;
    // The socket's name is not known to the test, so it is found by its extension in the folder
    // the claim has made.
    for (const auto& entry : fs::directory_iterator(folder / "instances"))
        if (entry.path().extension() == ".sock") socketPath = entry.path().string();
    ASSERT_FALSE(socketPath.empty());
    // Opens a plain connection to the claim, without the client code, so that the test decides
    // when bytes are sent and when the connection ends.
    auto connectPeer = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The extra byte copies the final zero; path and zero together must fit in sun_path.
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    auto sendText = [](int fd, const std::string& text) {
        // MSG_NOSIGNAL makes a send to a closed connection fail with an error, where a signal
        // would end the whole test program.
        EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    };
    std::string command;
    std::vector<int> idle;
    // Each peer connects and stays silent. The receive after each one must return at once with
    // nothing; if it waited for data the test would hang here.
    for (int i = 0; i < 20; ++i) {
        idle.push_back(connectPeer());
        EXPECT_FALSE(win32::ReceiveDdeExecute(&command)) << i;
    }
    int slow = connectPeer();
    sendText(slow, "[open(/data/");
    // Half a command with its connection still open must be kept back, not handed over or dropped.
    EXPECT_FALSE(win32::ReceiveDdeExecute(&command));
    int quick = connectPeer();
    sendText(quick, "[open(/b/Quick.QZB)]");
    ::close(quick);
    // The later peer is served first: its command is complete, while the slow one still waits for
    // its second half.
    ASSERT_TRUE(win32::ReceiveDdeExecute(&command));
    EXPECT_EQ(command, "[open(/b/Quick.QZB)]");
    EXPECT_FALSE(win32::ReceiveDdeExecute(&command));
    // The rest must be joined to the piece read earlier, /data/ and Slow.QZB giving one path.
    sendText(slow, "Slow.QZB)]");
    ::close(slow);
    ASSERT_TRUE(win32::ReceiveDdeExecute(&command));
    EXPECT_EQ(command, "[open(/data/Slow.QZB)]");
    EXPECT_FALSE(win32::ReceiveDdeExecute(&command));
    for (int fd : idle) ::close(fd);
    // No frame was made in this test, so the claim is released directly and not by a shutdown.
    win32::ReleaseProgramInstance();
}

TEST_F(FrameWindowShell, DroppedFilesBecomeOpenRequestsInDropOrder) {
    // A drop without files must leave neither a request nor a name behind.
    HandleDroppedFiles(win32::MakeFileDrop({}));
    EXPECT_FALSE(TbxTakeOpenDocument(nullptr));
    win32::HDROP drop = win32::MakeFileDrop({"/a/One.QZB", "/a/Two.QZD", "/b/Three.QZB"});
    HandleDroppedFiles(drop);
    for (const char* expected : {"/a/One.QZB", "/a/Two.QZD", "/b/Three.QZB"}) {
        std::string path;
        ASSERT_TRUE(TbxTakeOpenDocument(&path));
        EXPECT_EQ(path, expected);
        ToolboxEvent event;
        // Each file brings one event of its own besides its queued path, so the engine is woken
        // once for each document.
        ASSERT_TRUE(TbxGetNextEvent(-1, &event));
        EXPECT_EQ(event.kind, kHighLevelEvent);
    }
    EXPECT_FALSE(TbxTakeOpenDocument(nullptr));
    // The drop is given back once read.
    EXPECT_EQ(win32::DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST_F(FrameWindowShell, StringTableComesFromTheEngineFileAndTheProductNameFromTheBuild) {
    std::ostringstream err;
    int16_t file = OpenProgramResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(file, 1) << err.str();
    char text[64];
    // The result is the number of characters copied, without the final zero: 14 + 1 + 5 = 20.
    EXPECT_EQ(win32::LoadStringA(nullptr, 2048, text, sizeof text), 20);
    EXPECT_STREQ(text, "Initialization Error");
    // A buffer of 5 holds four characters and the final zero, so the text is cut and the result is
    // the shortened length.
    EXPECT_EQ(win32::LoadStringA(nullptr, 2177, text, 5), 4);
    EXPECT_STREQ(text, "QZ.H");
    EXPECT_GT(win32::LoadStringA(nullptr, 2176, text, sizeof text), 0);
    EXPECT_STREQ(text, win32::ProductName());
    EXPECT_EQ(win32::LoadStringA(nullptr, 2052, text, sizeof text), 0);
    // An unknown number gives 0 and also empties the buffer, so no text from the call before can
    // be shown by mistake.
    EXPECT_EQ(win32::LoadStringA(nullptr, 9999, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    TbxCloseResFile(file);
}

// Each answer of the display check other than 0 stops the start with the
// error box; 0 starts the palettes.
TEST_F(FrameWindowShell, TheDisplayCheckStopsTheStartWithItsErrorBox) {
    std::ostringstream err;
    // The texts of the error box come from the engine's file, so it must be open before the check
    // runs.
    int16_t file = OpenProgramResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(file, 1) << err.str();
    const std::string product = win32::ProductName();
    // The answers 100 and 101 bring up a box without text, and 7 stands for an answer with no
    // message of its own, which gets the general one.
    struct Case {
        int32_t answer;
        std::string text;
    } cases[] = {
        {1, "Windows version must be 3.0 or higher."},
        {2, "CPU must be Intel 386 or higher."},
        {3, "Windows must be in enhanced and protected mode."},
        {100, ""},
        {101, ""},
        {102, "Not enough free memory to run \"" + product + "\"."},
        {7, "Problem during initialization. \"" + product + "\" cannot be run."},
    };
    for (const Case& c : cases) {
        TbxSetQueryDisplayAnswer(c.answer);
        EXPECT_FALSE(SetUpToolboxGlobalsTable()) << c.answer;
        // Stops the test here if nothing was logged, since back() on an empty list is undefined.
        ASSERT_FALSE(win32::FrameCallLog().empty());
        EXPECT_EQ(win32::FrameCallLog().back(), "MessageBox Initialization Error|" + c.text) << c.answer;
        // The query is still the last entry, which shows that no later step of the start ran.
        EXPECT_EQ(TbxStartupLog().back(), "QueryDisplay 0 244");
    }
    TbxSetQueryDisplayAnswer(0);
    // The log still holds the boxes of the cases above, so the successful start is checked by an
    // unchanged count.
    size_t boxes = win32::FrameCallLog().size();
    EXPECT_TRUE(SetUpToolboxGlobalsTable());
    EXPECT_EQ(win32::FrameCallLog().size(), boxes);
    EXPECT_EQ(TbxStartupLog().back(), "InitPalettes");
    TbxCloseResFile(file);
}

// The frame hands the port layer its record and takes the product name as
// its title; the help calls then name the help file.
TEST_F(FrameWindowShell, TheFrameHandsThePortLayerItsRecordAndIsTitled) {
    std::ostringstream err;
    int16_t file = OpenProgramResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(file, 1) << err.str();
    ReadDebugProfile();
    // Added after the profile has been read, because that reading sets the same flags; the record
    // is expected to carry the combined value.
    ShellFlags |= kShellPortStarting;
    ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
    ASSERT_TRUE(InitApplication(nullptr, win32::SW_SHOW));
    const PortInitRecord* record = TbxPortInitRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->version, 0x0102);
    EXPECT_EQ(record->frameWindow, FrameWindowHandle());
    EXPECT_EQ(record->clientWindow, DocumentAreaHandle());
    EXPECT_EQ(record->flags, ShellFlags);
    // The two callbacks are told apart by their results: the first returns its first argument, the
    // second 0.
    EXPECT_EQ(record->portCallbackA(42, 7), 42);
    EXPECT_EQ(record->portCallbackB(42, 7), 0);
    EXPECT_STREQ(record->frameClassName, ProgramFolderName().c_str());
    EXPECT_STREQ(record->subWindowClassName, "TrellisSubWndClass");
    EXPECT_STREQ(record->subMdiWindowClassName, "TrellisSubMDIWndClass");
    EXPECT_STREQ(record->dialogWindowClassName, "TrellisDialogWndClass");
    EXPECT_STREQ(record->portResourceFile, "TBXPORT.RSR");
    EXPECT_EQ(ColorControlsFlag, 1);
    char title[64] = {0};
    win32::GetWindowTextA(FrameWindowHandle(), title, sizeof title);
    EXPECT_STREQ(title, win32::ProductName());
    // Whatever its name says, the buffer holds the help file's name once the start is done; the
    // title above has the product name.
    EXPECT_STREQ(ProductNameBuffer, "QZ.HLP");
    const std::vector<std::string> calls = {"LoadAccelerators TBXAcc", "UpdateWindow", "SetClipboardViewer"};
    // The whole log is compared, so an extra call fails the test as much as a missing or misplaced
    // one.
    EXPECT_EQ(win32::FrameCallLog(), calls);
    // The port layer holds the same handle as the engine, not a copy, so the table may be disposed
    // of only once the layer no longer needs it.
    EXPECT_EQ(TbxFileTypeMap(), GetExtensionTable());
    DisposeExtensionTable();
    TbxCloseResFile(file);
}

// The frame's messages: sizing, the Help menu, closing, DDE and its end.
TEST_F(FrameWindowShell, TheFrameProcedureTurnsMessagesIntoEngineActions) {
    std::ostringstream err;
    int16_t file = OpenProgramResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(file, 1) << err.str();
    ReadDebugProfile();
    ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
    ASSERT_TRUE(CreateFrameWindow("\xA0", win32::SW_SHOW));
    win32::HWND frame = FrameWindowHandle();
    EXPECT_TRUE(win32::AcceptsDroppedFiles(frame)) << "the frame takes drops from its creation";

    // The new size is packed as Windows sends it, height 300 in the high word and width 400 in the
    // low one. The document area must then fill the frame.
    win32::SendMessageA(frame, win32::WM_SIZE, 0, win32::LPARAM(300) << 16 | 400);
    win32::RECT area{};
    ASSERT_TRUE(win32::GetFrameWindowRect(DocumentAreaHandle(), &area));
    EXPECT_TRUE(Same(area, win32::RECT{0, 0, 400, 300}));

    win32::ClearFrameCallLog();
    // Four items of the Help menu. The two that name a topic use WinHelp's keyword search, command
    // 257.
    for (win32::WPARAM id : {129, 131, 134, 136}) win32::SendMessageA(frame, win32::WM_COMMAND, id, 0);
    const std::vector<std::string> help = {"WinHelp QZ.HLP 3", "WinHelp QZ.HLP 257 glossary",
                                           "WinHelp QZ.HLP 257 windows", "WinHelp QZ.HLP 4"};
    EXPECT_EQ(win32::FrameCallLog(), help);
    // A command the frame does not handle itself is passed on with its number: 0x1234 is 4660.
    win32::SendMessageA(frame, win32::WM_COMMAND, 0x1234, 0);
    EXPECT_EQ(TbxStartupLog().back(), "PostMenuCommand 4660");
    win32::SendMessageA(frame, win32::WM_CLOSE, 0, 0);
    EXPECT_EQ(TbxStartupLog().back(), "PostMenuCommand 65535");

    // The close box: the Quit command while the user event loop is not
    // running, else the key that ends that loop.
    TbxFlushEvents(-1, 0);
    // With the loop stopped the event is Q with the command key; with it running, the character
    // 0xC4 without that key.
    for (int16_t loopStopped : {1, 0}) {
        gMainLoop.eventLoopStopped = loopStopped;
        win32::SendMessageA(frame, win32::WM_SYSCOMMAND, win32::SC_CLOSE, 0);
        ToolboxEvent event;
        ASSERT_TRUE(TbxGetNextEvent(-1, &event));
        EXPECT_EQ(event.kind, kKeyDown);
        // The low byte of a key event's message is the character; the bits above it are masked
        // off.
        EXPECT_EQ(event.message & 0xFF, loopStopped ? uint32_t('Q') : 0xC4u);
        EXPECT_EQ(event.modifiers & kCommandKey, loopStopped ? kCommandKey : 0);
    }
    ResetMainLoopState();

    // DDE: an initiate on the system topic is acknowledged, another topic is not.
    struct Initiate {
        const char* application;
        const char* topic;
        bool answered;
    } initiates[] = {{"qz", "SYSTEM", true}, {"QZ", "Data", false}, {nullptr, "System", true}};
    for (const Initiate& i : initiates) {
        win32::ClearFrameCallLog();
        // The message carries names as atoms, and an atom of 0 stands for any application, like
        // the null name in the direct call.
        win32::ATOM app = i.application ? win32::GlobalAddAtomA(i.application) : 0;
        win32::ATOM topic = win32::GlobalAddAtomA(i.topic);
        // The sender's window goes in the first parameter, here just the number 7; the application
        // is in the low word of the second and the topic in the high word.
        win32::SendMessageA(frame, win32::WM_DDE_INITIATE, 7, win32::LPARAM(app) | win32::LPARAM(topic) << 16);
        EXPECT_EQ(win32::FrameCallLog().size(), i.answered ? 1u : 0u) << i.topic;
        if (i.answered) {
            // 0x3e4 is WM_DDE_ACK. The search from position 0 checks only the start of the entry,
            // since the rest depends on handles.
            EXPECT_EQ(win32::FrameCallLog()[0].rfind("Post 0x3e4 ", 0), 0u);
        }
        // Each atom added here is given back, and 0 was never added, so it is skipped.
        if (app) win32::GlobalDeleteAtom(app);
        win32::GlobalDeleteAtom(topic);
    }
    EXPECT_TRUE(AcceptForwardedCommand("[open(/data/Base.QZB)]"));
    EXPECT_EQ(Pending(), "[open(/data/Base.QZB)]");
    EXPECT_FALSE(AcceptForwardedCommand("[close(/data/Base.QZB)]"));
    EXPECT_EQ(Pending(), "[open(/data/Base.QZB)]") << "a refused command leaves the request";

    // The frame's end quits help and leaves the clipboard chain.
    win32::ClearFrameCallLog();
    // Destroyed directly and not through ShutdownApplication, so the two calls must come from the
    // frame's own handling of its end.
    win32::DestroyWindow(frame);
    const std::vector<std::string> end = {"WinHelp QZ.HLP 2", "LeaveClipboardChain"};
    EXPECT_EQ(win32::FrameCallLog(), end);
    EXPECT_EQ(FrameWindowHandle(), nullptr);
    TbxCloseResFile(file);
}

// Activation, the caption while a splash window is made, the input method
// around moves, the MDI client under the tool bar, the close box during a
// print job, and the document windows' own procedure.
TEST_F(FrameWindowShell, ActivationInputMethodAndDocumentWindowMessages) {
    ReadDebugProfile();
    ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
    ASSERT_TRUE(CreateFrameWindow("\xA0", win32::SW_SHOW));
    win32::HWND frame = FrameWindowHandle();
    // An empty log gives an empty text, so a check fails with a message and does not read past the
    // list.
    auto lastCall = [] { return TbxStartupLog().empty() ? std::string() : TbxStartupLog().back(); };

    // A click outside the menu bar activates nothing while a hook loop runs.
    const win32::LPARAM client = 1;
    EXPECT_EQ(win32::SendMessageA(frame, win32::WM_MOUSEACTIVATE, 0, client), win32::MA_ACTIVATE);
    // Stands for a hook loop in progress. The depth is a counter, so this call needs its match
    // below or later tests would still see a loop running.
    RaiseHookDepth();
    EXPECT_EQ(win32::SendMessageA(frame, win32::WM_MOUSEACTIVATE, 0, client), win32::MA_NOACTIVATE);
    EXPECT_EQ(win32::SendMessageA(frame, win32::WM_MOUSEACTIVATE, 0, win32::HTMENU), win32::MA_ACTIVATE);
    LowerHookDepth();
    EXPECT_EQ(HookDepth(), 0);

    // While a window of kind 6 or 7 is being made the frame keeps its
    // caption (1) and a document window refuses (0).
    win32::HWND child = win32::CreateWindowExA(0, "TrellisSubMDIWndClass", "", win32::WS_CHILD, 0, 0, 100, 100,
                                               DocumentAreaHandle(), nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(win32::AcceptsDroppedFiles(child));
    // Both fields matter: the flag says a window is being made, the kind says which. Kind 1 below,
    // with the flag still set, is not treated specially.
    gWindowRegistry.inCreation = 1;
    for (int32_t kind : {6, 7}) {
        gWindowRegistry.creatingKind = kind;
        EXPECT_EQ(win32::SendMessageA(frame, win32::WM_NCACTIVATE, 1, 0), 1) << kind;
        EXPECT_EQ(win32::SendMessageA(child, win32::WM_NCACTIVATE, 1, 0), 0) << kind;
    }
    gWindowRegistry.creatingKind = 1;
    win32::SendMessageA(frame, win32::WM_NCACTIVATE, 1, 0);
    // For other kinds the message goes on to the library: 134 is WM_NCACTIVATE.
    EXPECT_EQ(lastCall(), "HandleNonClient 134");
    gWindowRegistry.inCreation = 0;
    gWindowRegistry.creatingKind = 0;

    // The input method: a change of more than one thing completes the
    // composition; a move holds its window and lets it go at the end.
    win32::ClearImmCallLog();
    // With only SWP_NOSIZE set the input method is left alone.
    win32::WINDOWPOS one{frame, nullptr, 0, 0, 10, 10, win32::SWP_NOSIZE};
    win32::SendMessageA(frame, win32::WM_WINDOWPOSCHANGING, 0, reinterpret_cast<win32::LPARAM>(&one));
    EXPECT_TRUE(win32::ImmCallLog().empty());
    win32::WINDOWPOS two{frame, nullptr, 0, 0, 10, 10, win32::SWP_NOSIZE | win32::SWP_NOMOVE};
    win32::SendMessageA(frame, win32::WM_WINDOWPOSCHANGING, 0, reinterpret_cast<win32::LPARAM>(&two));
    for (win32::UINT m : {win32::WM_ENTERSIZEMOVE, win32::WM_MOVING, win32::WM_EXITSIZEMOVE})
        win32::SendMessageA(child, m, 0, 0);
    // The first two entries come from the second position change, where the composition is
    // completed; the last three come from the move messages sent to the child.
    const std::vector<std::string> ime = {"ImmNotifyIME 21 1", "ImmReleaseContext", "ImmGetCompositionWindow",
                                          "ImmSetCompositionWindow", "ImmReleaseContext"};
    EXPECT_EQ(win32::ImmCallLog(), ime);

    // Keys go to the library; the Windows keys of a document window do not.
    win32::SendMessageA(frame, win32::WM_CHAR, 'a', 0);
    EXPECT_EQ(lastCall(), "HandleKeyMessage 258");
    size_t before = TbxStartupLog().size();
    win32::SendMessageA(child, win32::WM_KEYDOWN, win32::VK_LWIN, 0);
    // The log must not have grown, so the key was not passed to the library.
    EXPECT_EQ(TbxStartupLog().size(), before);
    win32::SendMessageA(child, win32::WM_SYSCOMMAND, 0xF020, 0);
    // 0xF020 is 61472, so the command arrives with its number unchanged.
    EXPECT_EQ(lastCall(), "AfterSysCommand 61472");
    // A document window does not hold up the end of the session; 1 agrees to it.
    EXPECT_EQ(win32::SendMessageA(child, win32::WM_QUERYENDSESSION, 0, 0), 1);

    // The MDI client is 32 pixels shorter under the tool bar.
    win32::WINDOWPOS area{DocumentAreaHandle(), nullptr, 0, 0, 400, 300, 0};
    win32::SendMessageA(DocumentAreaHandle(), win32::WM_WINDOWPOSCHANGING, 0, reinterpret_cast<win32::LPARAM>(&area));
    EXPECT_EQ(area.cy, 300);
    int toolBar = 0;
    // Only whether a tool bar is set matters here, so the address of a local serves as one. It is
    // taken back right after the message, before the variable can go out of scope.
    SetToolBarWindow(&toolBar);
    win32::SendMessageA(DocumentAreaHandle(), win32::WM_WINDOWPOSCHANGING, 0, reinterpret_cast<win32::LPARAM>(&area));
    SetToolBarWindow(nullptr);
    // The same record is sent twice: unchanged at 300 without the bar, then 300 - 32 = 268 with
    // it.
    EXPECT_EQ(area.cy, 268);

    // The close box waits while the user process prints.
    TbxFlushEvents(-1, 0);
    gMainLoop.userProcess = 1;
    // With the user process as 1, an owner of -1 holds the close box back, while the 2 below does
    // not.
    PrintJobOwner = -1;
    win32::SendMessageA(frame, win32::WM_SYSCOMMAND, win32::SC_CLOSE, 0);
    ToolboxEvent event;
    EXPECT_FALSE(TbxGetNextEvent(-1, &event));
    PrintJobOwner = 2;
    win32::SendMessageA(frame, win32::WM_SYSCOMMAND, win32::SC_CLOSE, 0);
    EXPECT_TRUE(TbxGetNextEvent(-1, &event)) << "another process's print job holds nothing back";
    // The owner and the main loop's state are global, and leaving them would block the close box
    // in later tests.
    PrintJobOwner = 0;
    ResetMainLoopState();
    // The child is destroyed here; the frame is left to the fixture's reset.
    win32::DestroyWindow(child);
}

} // namespace
