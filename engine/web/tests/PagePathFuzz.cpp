// Beyond not crashing: a resolved file lies inside the web folder by its
// canonical path (compared by whole components), is a plain file, is never
// one of the engine's own files, and resolving it again by its path from
// the top of the web folder gives the same file.
#include "engine/web/tests/PagePathFuzz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebServer.h"

namespace fs = std::filesystem;

namespace {

// Both folders are held in canonical form, because resolved paths are compared with them as text.
// An empty gRoot means that the fixture has not been made yet.
std::string gRoot;
std::string gSub;

void Put(const fs::path& path, const char* bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

// Lays out files on both sides of the web folder's edge, so that a path that climbs out has
// something real to reach. It must run before FuzzPagePath, which refuses every input until then.
std::string MakePagePathFixture(const std::string& base) {
    const fs::path top = base;
    fs::create_directories(top / "WebFolder" / "sub" / "deep");
    fs::create_directories(top / "outside");
    Put(top / "secret.txt", "outside");
    Put(top / "base.QZD", "data");
    Put(top / "outside" / "o.html", "outside");
    Put(top / "WebFolder" / "index.html", "in");
    Put(top / "WebFolder" / "x.QZB", "structure");
    Put(top / "WebFolder" / "key.pem", "key");
    Put(top / "WebFolder" / "sub" / "a.html", "in");
    Put(top / "WebFolder" / "sub" / "deep" / "b.gif", "in");
    // With an error code the link calls do not throw, so a link that exists already or cannot be
    // made does not stop the fixture.
    std::error_code ignored;
    fs::create_symlink(top / "secret.txt", top / "WebFolder" / "out.txt", ignored);
    fs::create_directory_symlink(top / "outside", top / "WebFolder" / "outdir", ignored);
    fs::create_symlink(top / "WebFolder" / "index.html", top / "WebFolder" / "sub" / "in.html", ignored);
    // The temporary folder may itself lie behind a link; without this step the prefix check on
    // resolved paths would then fail for good files.
    gRoot = fs::canonical(top / "WebFolder").string();
    gSub = fs::canonical(top / "WebFolder" / "sub").string();
    SetWebFolderForTests(gRoot.c_str());
    return gRoot;
}

int FuzzPagePath(const uint8_t* data, size_t size) {
    if (size == 0 || gRoot.empty()) return 0;
    // Bit 0 starts the search in the sub-folder and bit 1 calls ForgetLastFolderStep first, so
    // mode 3 does both. The other bits are ignored.
    const char* start = data[0] & 1 ? gSub.c_str() : nullptr;
    if (data[0] & 2) ForgetLastFolderStep();
    std::string resolved;
    const int32_t status =
        ResolveWebPath(reinterpret_cast<const char*>(data + 1), int32_t(size - 1), start, &resolved);
    FuzzCheck(status == 0 || status == -43, "the answer is found or refused");
    if (status != 0) return 0;
    char real[PATH_MAX];
    FuzzCheck(realpath(resolved.c_str(), real) != nullptr && resolved == real, "the path is canonical");
    // The slash check stops a sibling that merely shares the prefix: "/t/WebFolderX/a" begins with
    // "/t/WebFolder" but has an X where the slash must be. The size check demands at least one
    // character after that slash.
    FuzzCheck(resolved.size() > gRoot.size() + 1 && resolved.compare(0, gRoot.size(), gRoot) == 0 &&
                  resolved[gRoot.size()] == '/',
              "the file lies inside the web folder");
    struct stat info;
    FuzzCheck(stat(real, &info) == 0 && S_ISREG(info.st_mode), "a plain file");
    FuzzCheck(!IsEngineFilePath(resolved.data(), resolved.size()), "never an engine file");
    // The remainder keeps its leading slash, as in "/sub/a.html", and is resolved with no start
    // folder, so the result cannot depend on the mode of the first call.
    const std::string again = resolved.substr(gRoot.size());
    std::string second;
    FuzzCheck(ResolveWebPath(again.data(), int32_t(again.size()), nullptr, &second) == 0 && second == resolved,
              "the resolved path resolves to itself");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fixture is made on the first input and kept for the rest of the process; the process id
    // in its name keeps parallel runs apart.
    static bool ready = false;
    if (!ready) {
        MakePagePathFixture((fs::temp_directory_path() / ("qz_path_fuzz_" + std::to_string(getpid()))).string());
        ready = true;
    }
    FuzzPagePath(data, size);
    return 0;
}
#endif
