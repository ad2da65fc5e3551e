// The free memory of the system as the kernel reports it, for the start-up's
// check of the minimum the engine needs: available memory and the limit of
// the program's control group, whichever leaves less.
#include "platform/toolbox/SystemMemory.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string gRoot;

std::string Under(const std::string& path) { return gRoot + path; }

// The first line of a file, without its end; false when it cannot be read.
bool FirstLine(const std::string& path, std::string* line) {
    std::ifstream in(Under(path));
    return in && std::getline(in, *line);
}

// A decimal byte count ("max" or anything else: false).
bool ByteCount(const std::string& text, int64_t* bytes) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (value < 0) return false;
        *bytes = value;
        return true;
    } catch (...) {
        return false;
    }
}

// MemAvailable of /proc/meminfo, in bytes; -1 without it.
int64_t AvailableMemory() {
    std::ifstream in(Under("/proc/meminfo"));
    std::string key;
    int64_t kilobytes = 0;
    std::string rest;
    while (in >> key) {
        if (key == "MemAvailable:" && (in >> kilobytes)) return kilobytes * 1024;
        std::getline(in, rest);
    }
    return -1;
}

// What a group leaves below its limit: limit - usage (0 when over it); -1
// when the group has no limit or its files cannot be read.
int64_t Headroom(const std::string& folder, const char* limitName, const char* usageName) {
    std::string limitText, usageText;
    int64_t limit = 0, usage = 0;
    if (!FirstLine(folder + "/" + limitName, &limitText) || !ByteCount(limitText, &limit)) return -1;
    if (!FirstLine(folder + "/" + usageName, &usageText) || !ByteCount(usageText, &usage)) return -1;
    return std::max<int64_t>(limit - usage, 0);
}

int64_t Smaller(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

// The least headroom of the program's control groups: cgroup v2 ("0::path"),
// every group from the program's up to the root, whose limit holds for all
// below it; cgroup v1, the memory controller's group.
int64_t GroupHeadroom() {
    std::ifstream in(Under("/proc/self/cgroup"));
    std::string line;
    int64_t least = -1;
    while (std::getline(in, line)) {
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) continue;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            for (;;) {
                const std::string folder = "/sys/fs/cgroup" + (path == "/" ? "" : path);
                least = Smaller(least, Headroom(folder, "memory.max", "memory.current"));
                if (path == "/") break;
                const size_t slash = path.find_last_of('/');
                path = slash == 0 ? "/" : path.substr(0, slash);
            }
            continue;
        }
        std::stringstream list(controllers);
        for (std::string name; std::getline(list, name, ',');)
            if (name == "memory")
                least = Smaller(least, Headroom("/sys/fs/cgroup/memory" + (path == "/" ? "" : path),
                                                "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
    return least;
}

} // namespace

int64_t TbxSystemFreeMemory() { return Smaller(AvailableMemory(), GroupHeadroom()); }

void TbxSetSystemMemoryRoot(const char* folder) { gRoot = folder ? folder : ""; }
