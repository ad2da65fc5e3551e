#include "platform/desktop/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>

int DisplayConnectionDescriptor(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return XConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        // The Wayland client library is SDL's to load: it is asked for by
        // name, so the program does not link it.
        using GetFd = int (*)(void*);
        if (auto getFd = reinterpret_cast<GetFd>(dlsym(RTLD_DEFAULT, "wl_display_get_fd")))
            return getFd(info.info.wl.display);
    }
#endif
    return -1;
}
