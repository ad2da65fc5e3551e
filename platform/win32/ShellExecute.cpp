#include "platform/win32/ShellExecute.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace win32 {

namespace {
std::vector<std::string>& Requests() {
    static std::vector<std::string> requests;
    return requests;
}
} // namespace

intptr_t ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
    if (!file || !file[0] || (verb && std::strcmp(verb, "open") != 0)) return 31;
    Requests().emplace_back(file);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !display[0]) && (!wayland || !wayland[0])) return 33;
    std::string argument = file;
    char program[] = "xdg-open";
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return 2;
    // The opener hands the file on and ends; the caller does not wait for it.
    waitpid(pid, nullptr, WNOHANG);
    return 42;
}

const std::vector<std::string>& ShellExecuteRequests() { return Requests(); }

void ClearShellExecuteRequests() { Requests().clear(); }

} // namespace win32
