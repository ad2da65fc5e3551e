// The system environment's modal choices: the colour picker and the folder
// chooser, answered by the platform's dialog responder.
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/win32/CommonDialogs.h"

void* SystemEnvironment::GetMainWindow() {
    win32::HWND window = win32::GetForegroundWindow();
    while (window && win32::GetParent(window))
        window = win32::GetParent(window);
    return window;
}

bool SystemEnvironment::ChooseColor(uint32_t* colour) {
    win32::CHOOSECOLORA record{};
    record.lStructSize = win32::kChooseColorRecordSize;
    record.hwndOwner = static_cast<win32::HWND>(GetMainWindow());
    record.rgbResult = *colour;
    record.lpCustColors = customColors_;
    record.Flags = win32::CC_RGBINIT;
    if (!win32::ChooseColorA(&record) || record.rgbResult == *colour) return false;
    *colour = record.rgbResult;
    return true;
}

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
    SetLastFolderItem(item);
    char path[win32::MAX_PATH];
    if (!win32::SHGetPathFromIDListA(item, path)) return nullptr;
    return new FolderSpec(path);
}
