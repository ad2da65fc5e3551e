// appbuild DESCRIPTION OUTDIR: makes a structure and an empty data file from
// a description. appbuild --print STRUCTURE: prints a structure back as a
// description.
#include "tools/appbuild/AppBuilder.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#ifndef QZ_ENGINE_RESOURCE_FILE
#define QZ_ENGINE_RESOURCE_FILE "qzengine.RSR"
#endif

namespace {

void Usage(std::ostream& out) {
    out << "Usage: appbuild DESCRIPTION OUTDIR   make OUTDIR/NAME.QZB and its empty data file NAME.QZD\n"
           "       appbuild --print STRUCTURE   print a structure file as a description\n"
           "The description format is in examples/README.md.\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(std::cout);
        return 0;
    }
    const bool print = argc == 3 && std::strcmp(argv[1], "--print") == 0;
    if (argc != 3) {
        Usage(std::cerr);
        return 2;
    }
    std::string error;
    AppDescription app;
    if (!print) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << argv[1] << ": cannot read the description\n";
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (!ParseDescription(text, argv[1], &app, &error)) {
            std::cerr << error << "\n";
            return 1;
        }
    }
    if (!StartBuilderEngine(QZ_ENGINE_RESOURCE_FILE, &error)) {
        std::cerr << "appbuild: " << error << "\n";
        return 1;
    }
    bool ok = print ? ReadStructure(argv[2], &app, &error) : BuildApplication(app, argv[1], argv[2], &error);
    StopBuilderEngine();
    if (!ok) {
        std::cerr << error << "\n";
        return 1;
    }
    if (print) std::cout << FormatDescription(app);
    return 0;
}
