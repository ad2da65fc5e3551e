// The picture services a test of picture commands needs, as the engine has
// them running: the host bridge over the engine's callback (which turns
// pictures into metafiles for drawing), and the picture services' version
// taken afresh, with the stand-in present or answering as a machine without
// it.
#pragma once

#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "platform/quicktime/QuickTime.h"

inline void StartPictureServices(bool installed = true) {
    if (!GetHostBridge()) InitHostBridge(PluginCallback);
    QtSetInstalled(installed);
    InitPictureServices();
}

inline void EndPictureServices() {
    QtSetInstalled(true);
    ShutdownPictureServices();
    DisposeHostBridge();
    ResetPluginHostState();
    GetFoundationGlobals().engineCallback = nullptr;
}

#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <filesystem>
#include <string>

// Plays a picture value (PICT data and the 6 bytes after it) into a world of
// its frame's size, white behind it, and saves it as screenshots/NAME.png
// for a reviewer.
inline bool SavePictureScreenshot(Handle picture, const std::string& name) {
    if (!picture || TbxGetHandleSize(picture) < 16) return false;
    int16_t frame[4];
    std::memcpy(frame, TbxDeref(picture) + 2, 8);
    const Rect bounds{0, 0, int16_t(frame[2] - frame[0]), int16_t(frame[3] - frame[1])};
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 32, &bounds) != noErr || !world) return false;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(world);
    TbxEraseRect(&bounds);
    TbxDrawPicture(picture, &bounds);
    TbxSetPort(saved);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    const bool written = SavePortPng(world, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
    TbxDisposeGWorld(world);
    return written;
}
