// The resource compiler: builds a resource file from text sources, or prints
// a resource file as text.
//
//   rescomp -o <output file> <source files...>
//   rescomp --dump <resource file> [-o <text file>]
//
// Status 0 on success, 1 when a file cannot be read or written (one line on
// stderr, "FILE: message"), 2 for a command line it cannot use.
#include "tools/rescomp/ResourceDump.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char kUsage[] = "Usage: rescomp -o OUTPUT SOURCE...\n"
                                "       rescomp --dump RESOURCE-FILE [-o TEXT-FILE]\n";

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "Compiles resource sources (text) into one resource file, or prints a\n"
               "resource file as source text.\n"
               "\n"
               "Options:\n"
               "  -o FILE        the file to write (the resource file, or the dump's text)\n"
               "  --dump FILE    print the resource file FILE as source text\n"
               "  -h, --help     show this help and exit\n",
               stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "rescomp: standard output: cannot write: %s\n", std::strerror(errno));
    return 1;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "rescomp: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// Writes text to path, or to stdout when path is null.
bool WriteText(const char* path, const std::string& text, std::string& error) {
    std::FILE* out = path ? std::fopen(path, "wb") : stdout;
    const char* name = path ? path : "standard output";
    if (!out) {
        error = std::string(name) + ": cannot create: " + std::strerror(errno);
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = std::fflush(out) == 0 && ok;
    int problem = errno;
    if (path) ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        error = std::string(name) + ": cannot write: " + std::strerror(problem ? problem : EIO);
        if (path) std::remove(path);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* dump = nullptr;
    std::vector<const char*> sources;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool last = i + 1 == argc;
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return Help();
        if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--dump") == 0) {
            if (last) return Usage(std::string(arg) + " needs a file name");
            (arg[1] == 'o' ? output : dump) = argv[++i];
        } else if (arg[0] == '-' && arg[1] != 0) {
            return Usage(std::string("unknown option '") + arg + "'");
        } else {
            sources.push_back(arg);
        }
    }
    std::string error;
    if (dump) {
        if (!sources.empty()) return Usage("--dump takes no source files");
        std::vector<SourceResource> resources;
        if (!ReadResourceFile(dump, resources, error) ||
            !WriteText(output, FormatResourceSource(resources), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (!output) return Usage("no output file given (-o)");
    if (sources.empty()) return Usage("no source files given");
    ResourceSourceSet set;
    for (const char* source : sources) {
        if (!ParseResourceSourceFile(source, set, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::remove(output); // a stale file must not pass for a good one
            return 1;
        }
    }
    if (!CompleteResourceSources(set, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::remove(output);
        return 1;
    }
    if (!WriteResourceFile(output, set.resources, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
