/*
 * Answers system queries from POSIX calls where the host has a real answer (names, page size,
 * processors, folders) and from fixed values where the look must not vary (colours, metrics,
 * fonts). Folder queries build a path from the environment or the test roots, check that it is an
 * existing directory, then convert it to the ANSI code page for the caller. The test roots are the
 * only changeable state, shared by the folder helpers.
 */
#include "platform/win32/SystemInfo.h"

#include "platform/win32/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace win32 {

namespace {

struct Roots {
    std::string home, system;
};

Roots& R() {
    static Roots roots;
    return roots;
}

// Tries the test root, then a non-empty HOME, then the password entry of the real user, and ends
// at "/", so the result is never empty.
std::string Home() {
    if (!R().home.empty()) return R().home;
    const char* home = getenv("HOME");
    if (home && *home) return home;
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// A test home turns the environment off, so the variables of the machine running the tests cannot
// leak in. A value that is not an absolute path is ignored: with XDG_CONFIG_HOME set to "conf" and
// a home of /home/u, the answer is /home/u/.config.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = R().home.empty() ? getenv(variable) : nullptr;
    if (value && *value == '/') return value;
    return Home() + "/" + fallback;
}

// The size reported differs by outcome: with the zero when the text does not fit, without it on
// success. "host" needs 5 bytes: a size of 4 reports 5 and copies nothing, a size of 5 reports 4.
bool CopyAnswer(const std::string& text, LPSTR out, DWORD size, DWORD* written) {
    if (text.size() + 1 > size) {
        if (written) *written = DWORD(text.size() + 1);
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (written) *written = DWORD(text.size());
    return true;
}

} // namespace

BOOL GetComputerNameA(LPSTR buffer, DWORD* size) {
    char host[256] = {0};
    // One byte less than the zeroed array is offered, so a name that is cut short still ends in a
    // zero.
    if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
    std::string name = AnsiFromUtf8(host);
    DWORD written = 0;
    if (!CopyAnswer(name, buffer, *size, &written)) {
        *size = written;
        SetLastError(111); // ERROR_BUFFER_OVERFLOW
        return 0;
    }
    *size = written;
    return 1;
}

BOOL GetUserNameA(LPSTR buffer, DWORD* size) {
    struct passwd* pw = getpwuid(geteuid());
    std::string name = AnsiFromUtf8(pw && pw->pw_name ? pw->pw_name : "");
    if (name.size() + 1 > *size) {
        *size = DWORD(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Unlike the computer name, the length given back on success counts the zero.
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = DWORD(name.size() + 1);
    return 1;
}

DWORD GetVersion() { return 5; }

void GetSystemInfo(SYSTEM_INFO* info) {
    // Fields not set below, such as the address range and the processor mask, stay zero.
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = 9; // x64
    long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = DWORD(page > 0 ? page : 4096);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = DWORD(cpus > 0 ? cpus : 1);
    info->dwProcessorType = PROCESSOR_AMD_X8664;
    info->dwAllocationGranularity = 65536;
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    // Cleared before anything can fail, so each error return leaves an empty path.
    if (path) path[0] = 0;
    std::string system = R().system.empty() ? "" : R().system;
    std::string answer;
    switch (folder) {
    case CSIDL_FONTS: answer = XdgFolder("XDG_DATA_HOME", ".local/share") + "/fonts"; break;
    case CSIDL_APPDATA: answer = XdgFolder("XDG_CONFIG_HOME", ".config"); break;
    case CSIDL_STARTUP: answer = XdgFolder("XDG_CONFIG_HOME", ".config") + "/autostart"; break;
    case CSIDL_STARTMENU: answer = XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications"; break;
    case CSIDL_COMMON_STARTUP: answer = system + "/etc/xdg/autostart"; break;
    case CSIDL_COMMON_STARTMENU: answer = system + "/usr/share/applications"; break;
    default: return E_INVALIDARG;
    }
    struct stat st;
    // The check runs on the path before conversion, since the file system needs the original
    // bytes.
    if (stat(answer.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_FAIL;
    std::string text = AnsiFromUtf8(answer);
    // A text of MAX_PATH bytes would leave no room for the zero.
    if (!path || text.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return S_OK;
}

void SetShellFolderRootsForTests(const std::string& home, const std::string& system) {
    R().home = home;
    R().system = system;
}

DWORD GetSysColor(int index) {
    // The classic scheme: grey faces, white highlights, dark grey shadows.
    static const DWORD kColors[31] = {
        0xC0C0C0, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000, 0xFFFFFF, 0xC0C0C0,
        0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xDFDFDF, 0x000000,
        0xE1FFFF, 0xB5B5B5, 0x800000, 0xD1B499, 0xDBCDBF, 0xFF3399, 0xF0F0F0,
    };
    // Values are 0x00BBGGRR, so index 24, 0xE1FFFF, is full red and green with slightly less blue:
    // pale yellow.
    return index >= 0 && index <= 30 ? kColors[index] : 0;
}

namespace {

LOGFONTA ClassicFont(LONG weight) {
    LOGFONTA font{};
    // 8 points at 96 pixels per inch is 8 * 96 / 72 = 10.67, rounded to 11; the minus sign asks
    // for character height instead of cell height.
    font.lfHeight = -11;
    font.lfWeight = weight;
    font.lfOutPrecision = 1;
    std::strcpy(font.lfFaceName, "MS Sans Serif");
    return font;
}

} // namespace

BOOL SystemParametersInfoA(UINT action, UINT parameter, void* record, UINT) {
    if (!record) return FALSE;
    if (action == SPI_GETICONTITLELOGFONT) {
        // The parameter is the record's size here; 0 is accepted as not given.
        if (parameter != 0 && parameter < sizeof(LOGFONTA)) return FALSE;
        *static_cast<LOGFONTA*>(record) = ClassicFont(400);
        return TRUE;
    }
    if (action != SPI_GETNONCLIENTMETRICS) return FALSE;
    auto* metrics = static_cast<NONCLIENTMETRICSA*>(record);
    // The caller must fill in cbSize beforehand; it is checked before the whole record is
    // overwritten, so a record of another size is left untouched.
    if (metrics->cbSize != sizeof(NONCLIENTMETRICSA)) return FALSE;
    *metrics = NONCLIENTMETRICSA{sizeof(NONCLIENTMETRICSA),
                                 1,
                                 16,
                                 16,
                                 18,
                                 18,
                                 ClassicFont(700),
                                 12,
                                 14,
                                 ClassicFont(700),
                                 18,
                                 18,
                                 ClassicFont(400),
                                 ClassicFont(400),
                                 ClassicFont(400)};
    return TRUE;
}

} // namespace win32
