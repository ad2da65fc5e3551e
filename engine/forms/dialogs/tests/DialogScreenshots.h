// Saves what an engine dialog shows as screenshots/dialog-NAME.png in the
// build folder, from the responder's view of it.
#pragma once

#include "platform/screen/Png.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <filesystem>
#include <string>

inline bool SaveDialogScreenshot(const win32::EngineDialog& dialog) {
    WindowPtr window = dialog.window ? TbxWindowFromReference(dialog.window) : nullptr;
    if (!window) return false;
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    return SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/dialog-" + dialog.name + ".png");
}

// Where the window's local point (0, 0) is on the screen: what turns the
// responder's global rectangles into the window's pixels.
inline Point WindowOriginOnScreen(WindowPtr window) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Point origin{0, 0};
    TbxLocalToGlobal(&origin);
    TbxSetPort(saved);
    return origin;
}
