// The front window of a process among registered windows, clips set from
// rectangles and regions, and the dialog item procedures that grey or frame
// an item.
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Icons.h"
#include "platform/win32/ModuleResources.h"

#include <string>
#include <vector>

namespace {

const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

using WindowQueries = DrawingPort;

TEST_F(WindowQueries, AClipMeetsARectangleOrIsEmpty) {
    const Rect port{0, 0, 100, 100};
    TbxClipRect(&port);
    const Rect inside{50, 50, 150, 150}, outside{200, 200, 210, 210};
    EXPECT_TRUE(RectMeetsPortClip(&inside));
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    Rect box = TbxRegionBounds(clip);
    EXPECT_EQ((std::vector<int16_t>{box.top, box.left, box.bottom, box.right}), (std::vector<int16_t>{50, 50, 100, 100}));
    EXPECT_FALSE(RectMeetsPortClip(&outside));
    TbxGetClip(clip);
    EXPECT_TRUE(TbxEmptyRgn(clip));
    // A region handed over becomes the clip and is gone after.
    const int32_t live = TbxLiveHandleCount();
    Handle region = TbxNewRgn();
    const Rect small{1, 2, 3, 4};
    TbxRectRgn(region, &small);
    SetClipAndDispose(region);
    EXPECT_EQ(TbxLiveHandleCount(), live);
    TbxGetClip(clip);
    box = TbxRegionBounds(clip);
    EXPECT_EQ((std::vector<int16_t>{box.top, box.left, box.bottom, box.right}), (std::vector<int16_t>{1, 2, 3, 4}));
    TbxDisposeRgn(clip);
}

TEST_F(WindowQueries, TheFrontWindowIsTheFirstOfAnActiveProcess) {
    MakeIdleTestProcesses(2);
    CreateWindowRegistry(8);
    const Rect a{50, 50, 150, 250}, b{60, 60, 160, 260}, c{70, 70, 170, 270};
    WindowPtr back = TbxNewWindow(nullptr, &a, P("\x01" "A"), true, 0, InFrontOfAll(), false, 0);
    WindowPtr middle = TbxNewWindow(nullptr, &b, P("\x01" "B"), true, 0, InFrontOfAll(), false, 0);
    WindowPtr front = TbxNewWindow(nullptr, &c, P("\x01" "C"), true, 0, InFrontOfAll(), false, 0);
    RegisterWindow(back, 1, 1);
    RegisterWindow(middle, 1, 1);
    // The front window is not registered: it is passed over.
    EXPECT_TRUE(IsFrontWindowOfProcess(middle));
    EXPECT_FALSE(IsFrontWindowOfProcess(back));
    EXPECT_FALSE(IsFrontWindowOfProcess(front));
    // A suspended process's window is passed over too.
    RegisterWindow(front, 2, 1);
    WindowRegistryEntry* floating = nullptr;
    EXPECT_TRUE(IsFrontWindowOfProcess(front));
    ProcessEntryAt(2)->paused = 1;
    EXPECT_FALSE(IsWindowOfActiveProcess(front));
    EXPECT_TRUE(IsWindowOfActiveProcess(middle));
    EXPECT_TRUE(IsFrontWindowOfProcess(middle));
    ProcessEntryAt(2)->paused = 0;
    // Hidden windows do not count.
    TbxHideWindow(front);
    EXPECT_TRUE(IsFrontWindowOfProcess(middle));
    // A floating window takes no part: the one behind it is in front.
    TbxShowWindow(front);
    FindWindowProcessEntry(front, &floating);
    floating->kind = kFloatingLayer;
    EXPECT_FALSE(IsWindowOfActiveProcess(front));
    EXPECT_TRUE(IsFrontWindowOfProcess(middle));
    // Inside a toolbox event call or plug-in code no window is in front.
    ExternalCallFlag = 1;
    EXPECT_FALSE(IsFrontWindowOfProcess(middle));
    EXPECT_FALSE(IsFrontWindowOfProcess(nullptr));
    ExternalCallFlag = 0;
    TbxHideWindow(front);
    EXPECT_FALSE(IsWindowOfActiveProcess(nullptr));
    int32_t context = -1;
    FrontWindowContextValue(&context);
    EXPECT_EQ(context, 0) << "the window reference list holds none of them";
    DisposeWindowRegistry();
    TbxResetWindows();
    ClearTestProcesses();
    TbxSetPort(&port_);
}

// Each new engine window gets its small icon: the program's first, the
// document windows' after.
TEST_F(WindowQueries, NewWindowsGetTheirIcons) {
    win32::SetProgramResourceFile(QZ_ENGINE_RESOURCE_FILE);
    win32::HMODULE program = win32::GetModuleHandleA(nullptr);
    win32::HICON programIcon = win32::LoadIconA(program, win32::MakeIntResourceA(kProgramIconNumber));
    win32::HICON documentIcon = win32::LoadIconA(program, win32::MakeIntResourceA(kDocumentIconNumber));
    ASSERT_NE(programIcon, nullptr);
    ASSERT_NE(documentIcon, nullptr);
    WindowIconNumber = kProgramIconNumber;
    const Rect bounds{60, 60, 160, 260};
    auto iconOf = [](GrafPort* window) {
        return win32::SendMessageA(TbxGetWindowHWND(window), win32::WM_GETICON, win32::ICON_SMALL, 0);
    };
    GrafPort* first = NewEngineWindow(&bounds, 1, P("\x01" "A"), true, 0, 1, InFrontOfAll(), false, 0);
    GrafPort* second = NewEngineWindow(&bounds, 1, P("\x01" "B"), true, 0, 1, InFrontOfAll(), false, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(iconOf(first), reinterpret_cast<win32::LPARAM>(programIcon));
    EXPECT_EQ(iconOf(second), reinterpret_cast<win32::LPARAM>(documentIcon));
    EXPECT_EQ(WindowIconNumber, kDocumentIconNumber);
    TbxDisposeWindow(second);
    TbxDisposeWindow(first);
    TbxResetWindows();
    win32::SetProgramResourceFile(nullptr);
    TbxSetPort(&port_);
}

// A mouse-down in the menu bar gives the menu choice (the responder picks
// the first item); one elsewhere, or another event, gives none.
TEST_F(WindowQueries, AClickInTheMenuBarGivesTheMenuChoice) {
    struct Picker : win32::DialogResponder {
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
        int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t) override { return 1; }
    } user;
    win32::DialogResponder* outer = win32::GetDialogResponder();
    win32::SetDialogResponder(&user);
    Handle menu = TbxNewMenu(3000, P("\003App"));
    TbxAppendMenu(menu, P("\004Item"));
    TbxClearMenuBar();
    TbxInsertMenu(menu, 0);
    struct {
        int16_t kind;
        Point where;
        bool inBar;
    } cases[] = {{kMouseDown, {5, 20}, true}, {kMouseDown, {400, 300}, false}, {kKeyDown, {5, 20}, false}};
    for (auto& c : cases) {
        ToolboxEvent event{};
        event.kind = c.kind;
        event.where = c.where;
        int32_t choice = -7;
        EXPECT_EQ(MenuBarClickChoice(&event, &choice), c.inBar) << c.where.v << " " << c.where.h;
        EXPECT_EQ(choice, c.inBar ? int32_t(3000 << 16 | 1) : -7);
    }
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
    win32::SetDialogResponder(outer);
}

TEST_F(WindowQueries, DialogItemsAreGreyedWhileTheirFlagIsSetOrFramed) {
    WindowPtr dialog = TbxGetNewDialog(3000, nullptr, InFrontOfAll());
    ASSERT_NE(dialog, nullptr);
    const Rect item{10, 10, 30, 50};
    TbxSetDialogItem(dialog, 1, 0, 0, &item);
    TbxSetPort(dialog);
    TbxEraseRect(&dialog->portRect);
    TbxSetPort(&port_);
    Surface* surface = TbxPortSurface(dialog);
    ASSERT_NE(surface, nullptr);
    auto at = [&](int x, int y) { return surface->At(x, y); };
    const std::vector<uint32_t> blank = surface->pixels;
    GreyDialogItemFlags[0] = 0;
    GreyDialogItemA(dialog, 1);
    EXPECT_EQ(surface->pixels, blank) << "the flag is clear: nothing is drawn";
    FrameDialogItem(dialog, 1);
    EXPECT_EQ(at(10, 10), 0x000000u) << "the frame";
    EXPECT_EQ(at(49, 29), 0x000000u);
    EXPECT_EQ(at(20, 20), 0xFFFFFFu) << "the inside stays";
    // Painting grey with the pattern's bits cleared lightens what is there:
    // a black item becomes a checkerboard of black and white.
    TbxSetPort(dialog);
    TbxPaintRect(&item);
    TbxSetPort(&port_);
    GreyDialogItemFlags[1] = 1;
    GreyDialogItemB(dialog, 1);
    int white = 0;
    for (int x = 12; x < 20; ++x)
        white += at(x, 15) == 0xFFFFFFu;
    EXPECT_EQ(white, 4) << "every other pixel of a row";
    // The pen is back to copying black: a rectangle paints solid.
    TbxSetPort(dialog);
    const Rect solid{40, 10, 50, 20};
    TbxPaintRect(&solid);
    TbxSetPort(&port_);
    EXPECT_EQ(at(13, 45), 0x000000u);
    EXPECT_EQ(at(14, 45), 0x000000u);
    GreyDialogItemFlags[1] = 0;
    GrafPtr current;
    TbxGetPort(&current);
    EXPECT_EQ(current, &port_) << "the port is put back";
    TbxDisposeDialog(dialog);
    TbxResetWindows();
    TbxSetPort(&port_);
}

} // namespace
