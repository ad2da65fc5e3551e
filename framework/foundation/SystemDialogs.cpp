// The system environment's modal choices: the colour picker and the folder
// chooser, answered by the platform's dialog responder.
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/WindowView.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"

// The record is asked for again on each call until there is one, and its window field is read
// afresh each time. Failing that, the foreground window is followed up to its topmost parent; the
// answer is null when there is no foreground window.
void* SystemEnvironment::GetMainWindow() {
    // The library's main window, as the shell handed it over, first.
    if (!mainWindowRecord_)
        mainWindowRecord_ = reinterpret_cast<TbxMainWindowRecord*>(TbxSetOption(0, kOptionMainWindowRecord, 0));
    if (mainWindowRecord_ && mainWindowRecord_->window) return mainWindowRecord_->window;
    win32::HWND window = win32::GetForegroundWindow();
    while (window && win32::GetParent(window))
        window = win32::GetParent(window);
    return window;
}

// Answers in screen coordinates. A client rectangle starts at 0, 0, so its position has to come
// from mapping that origin to the screen. Without a window, or when either call fails, the
// screen's rectangle is used.
void SystemEnvironment::GetMainClientRect(Shape* rect) {
    auto window = static_cast<win32::HWND>(GetMainWindow());
    win32::RECT client;
    win32::POINT origin{0, 0};
    if (window && win32::GetClientRect(window, &client) && win32::ClientToScreen(window, &origin)) {
        rect->x = origin.x;
        rect->y = origin.y;
        rect->width = client.right - client.left;
        rect->height = client.bottom - client.top;
        return;
    }
    Rect screen;
    GetScreenRect(&screen);
    rect->x = screen.left;
    rect->y = screen.top;
    rect->width = screen.right - screen.left;
    rect->height = screen.bottom - screen.top;
}

// Shrinks the main client area by the view's frame and a margin of 5 on each side. With left and
// right insets of 4, x grows by 9 and the width loses 18.
void SystemEnvironment::GetNewWindowRect(WindowView* view, Shape* rect) {
    GetMainClientRect(rect);
    int16_t left, top, right, bottom;
    view->GetFrameInsets(&left, &top, &right, &bottom);
    rect->x += left + 5;
    rect->y += top + GetMenuBarHeight() + 5;
    rect->width -= left + right + 10;
    rect->height -= top + bottom + 10;
}

namespace {

// The pending key-down, taken when it qualifies.
KeyBinding* TakePendingKeyDown(bool plainOnly) {
    ToolboxEvent event;
    // This looks without removing, so a key-down refused for its modifiers stays in the queue for
    // a later reader. With plainOnly, any bit of 0x1F00 refuses it.
    if (!TbxEventAvail(1 << kKeyDown, &event)) return nullptr;
    if (plainOnly && (event.modifiers & 0x1F00)) return nullptr;
    if (!TbxGetNextEvent((1 << kKeyDown) | (1 << kAutoKey), &event)) return nullptr;
    return new KeyBinding(event);
}

} // namespace

// Answers a new KeyBinding that the caller owns, or null. The traps are in place just for the
// second try and are taken out again whether or not it found a key.
KeyBinding* SystemEnvironment::TakeKeyDown(bool plainOnly) {
    if (KeyBinding* binding = TakePendingKeyDown(plainOnly)) return binding;
    HostBridge* bridge = GetHostBridge();
    if (!bridge) return nullptr;
    // Once more with the engine's event traps in place.
    bridge->PatchEventTraps();
    KeyBinding* binding = TakePendingKeyDown(plainOnly);
    bridge->UnpatchEventTraps();
    return binding;
}

bool SystemEnvironment::ChooseColor(uint32_t* colour) {
    win32::CHOOSECOLORA record{};
    record.lStructSize = win32::kChooseColorRecordSize;
    record.hwndOwner = static_cast<win32::HWND>(GetMainWindow());
    record.rgbResult = *colour;
    // The dialog reads and writes the custom colours through this pointer; as a member they last
    // from one call to the next.
    record.lpCustColors = customColors_;
    record.Flags = win32::CC_RGBINIT;
    // Cancelling and confirming the same colour both answer false, so true means that *colour has
    // changed.
    if (!win32::ChooseColorA(&record) || record.rgbResult == *colour) return false;
    *colour = record.rgbResult;
    return true;
}

// Takes ownership of the item and frees the one held before, so the item passed must not be the
// one already held. Null just releases it, as the destructor does.
void SystemEnvironment::SetLastFolderItem(void* item) {
    if (lastFolderItem_) win32::ILFree(static_cast<win32::PIDLIST_ABSOLUTE>(lastFolderItem_));
    lastFolderItem_ = item;
}

FolderSpec* SystemEnvironment::ChooseFolder(StringObject* prompt) {
    char title[256] = {0};
    if (prompt) prompt->GetCString(title, sizeof title, kAnsiKind);
    char name[win32::MAX_PATH];
    win32::BROWSEINFOA info{};
    info.hwndOwner = static_cast<win32::HWND>(GetMainWindow());
    info.pszDisplayName = name;
    info.lpszTitle = title;
    win32::PIDLIST_ABSOLUTE item = win32::SHBrowseForFolderA(&info);
    if (!item) return nullptr;
    // Stored before the path is asked for, so the item has an owner even when it has no
    // file-system path and null is answered.
    SetLastFolderItem(item);
    char path[win32::MAX_PATH];
    if (!win32::SHGetPathFromIDListA(item, path)) return nullptr;
    return new FolderSpec(path);
}
