// Makes the language reference from the engine's resource file and the
// hand-written entries (tools/langdoc/LanguageReference.h).
//
//   langdoc RESOURCE-FILE REFERENCE-FOLDER -o OUTPUT [--strict] [--check FILE]
//
// REFERENCE-FOLDER holds commands.txt and language.txt. What is missing or
// wrong in them is listed on stderr; the page is written all the same.
// --strict makes such a problem fail the run (status 1); --check FILE fails
// it when FILE is not the page that was made. Status 2 for a command line
// it cannot use, 1 when a file cannot be read or written.
#include "tools/langdoc/LanguageReference.h"
#include "tools/rescomp/ResourceFileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char kUsage[] = "Usage: langdoc RESOURCE-FILE REFERENCE-FOLDER -o OUTPUT [--strict] [--check FILE]\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "langdoc: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int problem = errno;
    ok = std::fclose(out) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = errno;
        ok = false;
    }
    if (!ok) {
        error = path + ": cannot write: " + std::strerror(problem ? problem : EIO);
        std::remove(temporary.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    std::string output, check;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("\nMakes the language reference (Markdown) from the engine's resource file\n"
                       "and the entries in REFERENCE-FOLDER (commands.txt, language.txt).\n"
                       "\n"
                       "Options:\n"
                       "  -o FILE        the page to write\n"
                       "  --strict       fail when an entry is missing or wrong\n"
                       "  --check FILE   fail when FILE is not the page made\n",
                       stdout);
            return 0;
        }
        if (arg == "-o" || arg == "--check") {
            if (i + 1 == argc) return Usage(arg + " needs a file name");
            (arg == "-o" ? output : check) = argv[++i];
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option '" + arg + "'");
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2) return Usage("give the resource file and the reference folder");
    if (output.empty() && check.empty()) return Usage("no output file given (-o)");
    ReferenceSources sources;
    std::string error;
    std::string folder = operands[1];
    sources.commandsName = folder + "/commands.txt";
    sources.languageName = folder + "/language.txt";
    if (!ReadResourceFile(operands[0], sources.resources, error) ||
        !ReadTextFile(sources.commandsName, sources.commands, error) ||
        !ReadTextFile(sources.languageName, sources.language, error)) {
        std::fprintf(stderr, "langdoc: %s\n", error.c_str());
        return 1;
    }
    LanguageReference reference = MakeLanguageReference(sources);
    for (const std::string& problem : reference.problems) std::fprintf(stderr, "langdoc: %s\n", problem.c_str());
    if (!output.empty() && !WriteFile(output, reference.markdown, error)) {
        std::fprintf(stderr, "langdoc: %s\n", error.c_str());
        return 1;
    }
    int status = strict && !reference.problems.empty() ? 1 : 0;
    if (!check.empty()) {
        std::string committed;
        if (!ReadTextFile(check, committed, error)) {
            std::fprintf(stderr, "langdoc: %s\n", error.c_str());
            return 1;
        }
        if (committed != reference.markdown) {
            std::fprintf(stderr, "langdoc: %s is not the page the entries and the engine's tables make now%s\n",
                         check.c_str(), output.empty() ? "" : (": the new one is " + output).c_str());
            status = 1;
        }
    }
    return status;
}
