// The resource compiler: builds a resource file from text sources, or prints
// a resource file as text.
//
//   rescomp -o <output file> <source files...>
//   rescomp --dump <resource file> [-o <text file>]
#include "tools/rescomp/ResourceDump.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

int Usage() {
    std::cerr << "usage: rescomp -o <output file> <source files...>\n"
                 "       rescomp --dump <resource file> [-o <text file>]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* dump = nullptr;
    std::vector<const char*> sources;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dump = argv[++i];
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            sources.push_back(argv[i]);
        }
    }
    std::string error;
    if (dump) {
        if (!sources.empty()) return Usage();
        std::vector<SourceResource> resources;
        if (!ReadResourceFile(dump, resources, error)) {
            std::cerr << "rescomp: " << error << "\n";
            return 1;
        }
        std::string text = FormatResourceSource(resources);
        if (!output) {
            std::cout << text;
            return 0;
        }
        std::ofstream out(output, std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::cerr << "rescomp: cannot write " << output << "\n";
            std::remove(output);
            return 1;
        }
        return 0;
    }
    if (!output || sources.empty()) return Usage();
    ResourceSourceSet set;
    for (const char* source : sources) {
        if (!ParseResourceSourceFile(source, set, error)) {
            std::cerr << error << "\n";
            std::remove(output); // a stale file must not pass for a good one
            return 1;
        }
    }
    if (!WriteResourceFile(output, set.resources, error)) {
        std::cerr << "rescomp: " << error << "\n";
        return 1;
    }
    return 0;
}
