// The icons a window keeps (WM_SETICON / WM_GETICON) and the shared icons
// loaded from a module's 'ICN#' resources.
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Icons.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace win32;

// The small and the big icon are separate slots: setting one returns what that slot held before
// and leaves the other alone.
TEST(WindowIcons, AWindowKeepsASmallAndABigIcon) {
    // A class without a procedure: its windows get the default one.
    WNDCLASSA windowClass{};
    windowClass.className = "QZIconTest";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "QZIconTest", "", 0, 0, 0, 50, 50, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // These numbers are not real icons. The messages just store and return them, so nothing here
    // may draw the window's icon.
    auto icon = [](intptr_t n) { return LPARAM(n); };
    EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, icon(0x10)), 0) << "nothing replaced";
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, icon(0x20)), 0);
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, icon(0x30)), icon(0x10)) << "the one replaced";
    EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), icon(0x30));
    EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_BIG, 0), icon(0x20));
    // The frame and child defaults keep them too.
    EXPECT_EQ(DefMDIChildProcA(window, WM_GETICON, ICON_BIG, 0), icon(0x20));
    EXPECT_EQ(DefFrameProcA(window, nullptr, WM_GETICON, ICON_SMALL, 0), icon(0x30));
    DestroyWindow(window);
}

TEST(WindowIcons, AnIconIsLoadedOnceFromItsModule) {
    TempFolder folder;
    std::string path = folder / "icons.RSR";
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    // Row 0: the left half black; row 1: the left half white; the rest
    // outside the mask.
    uint8_t data[256] = {};
    // A row of 32 pixels takes 4 bytes, so 128 bytes hold the image and the next 128 the mask.
    // Bytes 0 and 1 blacken columns 0 to 15 of row 0; 128 and 132 start rows 0 and 1 of the mask.
    data[0] = data[1] = 0xFF;
    data[128] = data[129] = 0xFF;
    data[132] = data[133] = 0xFF;
    Handle h = TbxNewHandle(256);
    std::memcpy(TbxDeref(h), data, 256);
    TbxAddResource(h, MakeFourCharCode("ICN#"), 300, nullptr);
    // One byte short of the 256 that image and mask need together, so loading it must fail.
    Handle cut = TbxNewHandle(255);
    TbxAddResource(cut, MakeFourCharCode("ICN#"), 301, nullptr);
    // Closed before the module is loaded, so that the new resources are in the file by then.
    TbxCloseResFile(file);
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);

    const int32_t live = LiveIconCount();
    HICON icon = LoadIconA(module, MakeIntResourceA(300));
    ASSERT_NE(icon, nullptr);
    // "#300" is the text form of the number 300 and must lead to the same icon.
    EXPECT_EQ(LoadIconA(module, "#300"), icon) << "shared";
    EXPECT_EQ(LiveIconCount(), live) << "shared icons are the system's";
    EXPECT_EQ(LoadIconA(module, MakeIntResourceA(301)), nullptr) << "too short";
    EXPECT_EQ(LoadIconA(module, MakeIntResourceA(302)), nullptr) << "missing";

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateBitmap(32, 32, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    RECT all{0, 0, 32, 32};
    // Grey is neither of the icon's colours, so a pixel left undrawn can be told from a black or
    // white one.
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &all, grey);
    ASSERT_TRUE(DrawIcon(dc, 0, 0, icon));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    // Inside the mask but clear in the image, which draws white.
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 255, 255));
    // Column 20 lies beyond the 16 masked columns, so the grey stays.
    EXPECT_EQ(GetPixel(dc, 20, 0), RGB(128, 128, 128)) << "outside the mask";
    EXPECT_EQ(GetPixel(dc, 0, 5), RGB(128, 128, 128));
    // The bitmap must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(grey);
    DeleteObject(target);
    DeleteDC(dc);
    FreeLibrary(module);
}

} // namespace
