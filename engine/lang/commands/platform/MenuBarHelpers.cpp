// Taking the frame's native menu bar away and giving it back.
#include "engine/lang/commands/platform/WindowHelpers.h"

#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Menus.h"

namespace {

// The flag is separate from the menu because a window without a menu also gives null, and that
// state still counts as hidden.
struct HiddenMenuBar {
    bool hidden = false;
    win32::HMENU menu = nullptr;
};
HiddenMenuBar gHiddenMenuBar;

} // namespace

void HideMenuBar() {
    if (gHiddenMenuBar.hidden) return;
    win32::HWND window = win32::GetForegroundWindow();
    gHiddenMenuBar.menu = window ? win32::GetMenu(window) : nullptr;
    // SetMenu does not destroy the menu it takes off, so the remembered handle stays usable for
    // ShowMenuBar.
    if (window) win32::SetMenu(window, nullptr);
    gHiddenMenuBar.hidden = true;
}

int32_t ShowMenuBar() {
    if (!gHiddenMenuBar.hidden) return 0;
    win32::HWND window = win32::GetForegroundWindow();
    int32_t result = window ? win32::SetMenu(window, gHiddenMenuBar.menu) : 0;
    // Forgotten even if SetMenu failed, so a second call answers 0.
    gHiddenMenuBar = HiddenMenuBar{};
    return result;
}
