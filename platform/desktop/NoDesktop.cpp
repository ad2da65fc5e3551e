// The desktop face of a build without SDL2: every run is headless.
#include "platform/desktop/Desktop.h"

#include <cstdlib>

bool DisplayAvailable() {
    // Answers from the environment alone, so it can be true although no window will open in this
    // build.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

bool OpenDesktopFrontEnd(std::ostream& err, const DesktopOptions&) {
    // Kept across calls, so that repeated attempts to open print the message once.
    static bool said = false;
    if (!said) err << "qzengine: this build has no desktop front end (SDL2): running without a window\n";
    said = true;
    return false;
}

void CloseDesktopFrontEnd() {}
SDL_Window* DesktopSdlWindow() { return nullptr; }
void ServiceDesktopNow() {}
const std::vector<std::vector<Rect>>& DesktopPresents() {
    // The caller gets a reference, so the empty list has to outlive the call.
    static const std::vector<std::vector<Rect>> none;
    return none;
}
void ClearDesktopPresents() {}
SDL_Surface* DesktopCursorPicture() { return nullptr; }
