// What the views' description fuzz targets share: a scratch resource file
// named for the target and the process, a hidden window with a port to draw
// in when the target draws, the check that stops a run with the target's
// name, and the replacing of one resource by the input's bytes.
#pragma once

#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Stops the run, naming the target and the invariant that broke.
inline void FuzzCheck(const char* target, bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "%s: %s\n", target, message);
    std::abort();
}

struct FuzzWorld {
    std::string path;
    ToolboxResourceFile* file = nullptr;
    WindowPtr window = nullptr;
    GraphicsPort* port = nullptr;

    // The scratch file "<stem><process id>.RSR" in TMPDIR (or /tmp); with
    // bounds also a hidden window of those bounds and a port on it.
    void Open(const char* stem, const Rect* bounds) {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/" + stem + std::to_string(getpid()) + ".RSR";
        file = new ToolboxResourceFile(path.c_str(), true);
        if (!bounds) return;
        window = TbxNewWindow(nullptr, bounds, reinterpret_cast<const uint8_t*>("\x04" "Fuzz"), false, 0,
                              InFrontOfAll(), false, 0);
        port = new GraphicsPort(TbxGetPortHDC(window));
    }
    // The port, the window and the file go; the file is removed.
    void Close() {
        delete port;
        port = nullptr;
        if (window) TbxDisposeWindow(window);
        window = nullptr;
        if (!file) return;
        delete file;
        file = nullptr;
        std::remove(path.c_str());
    }
    void Replace(ResType type, int16_t id, const uint8_t* data, size_t size) {
        file->RemoveResourceById(type, id);
        file->AddResource(type, id, nullptr, data, int32_t(size));
    }
};
