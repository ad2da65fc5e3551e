/*
 * Hands a document to the desktop's opener, or a program its single argument, by spawning
 * directly, and keeps a process-wide list of requests. ShellExecuteA checks the verb and file,
 * records the request, and only then looks for a display.
 */
#include "platform/win32/ShellExecute.h"

#include "platform/win32/Paths.h"

#include <spawn.h>
#include <sys/stat.h>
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

intptr_t ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, int) {
    if (!file || !file[0] || (verb && std::strcmp(verb, "open") != 0)) return 31;
    const bool program = parameters && parameters[0];
    // Recorded before the display check and the spawn, so a request that fails to start is listed
    // too.
    Requests().emplace_back(program ? std::string(file) + " " + parameters : std::string(file));
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !display[0]) && (!wayland || !wayland[0])) return 33;
    std::string name = program ? std::string(file) : std::string("xdg-open");
    std::string argument = program ? Utf8FromAnsi(parameters) : std::string(file);
    char* argv[] = {name.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv, environ) != 0) return 2;
    // The opener hands the file on and ends; the caller does not wait for it.
    waitpid(pid, nullptr, WNOHANG);
    return 42;
}

intptr_t FindExecutableA(LPCSTR file, LPCSTR, LPSTR result) {
    // Cleared first, so the failing answers leave an empty string.
    if (result) result[0] = 0;
    if (!file || !file[0]) return 31;
    struct stat info;
    if (stat(PathFromAnsi(file).c_str(), &info) != 0) return 2;
    if (result) std::strcpy(result, "xdg-open");
    return 42;
}

// Refers to the live list, so later requests and clearing show through it; copy it to keep a
// snapshot.
const std::vector<std::string>& ShellExecuteRequests() { return Requests(); }

void ClearShellExecuteRequests() { Requests().clear(); }

} // namespace win32
