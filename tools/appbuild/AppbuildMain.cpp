// appbuild DESCRIPTION OUTDIR: makes a structure and an empty data file from
// a description. appbuild --print STRUCTURE: prints a structure back as a
// description.
#include "tools/appbuild/AppBuilder.h"
#include "tools/rescomp/MacRomanText.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#ifndef QZ_ENGINE_RESOURCE_FILE
// The build may define another path; the bare name is only the fallback, and main passes it to
// StartBuilderEngine in every mode.
#define QZ_ENGINE_RESOURCE_FILE "qzengine.RSR"
#endif

namespace {

void Usage(std::ostream& out) {
    out << "Usage: appbuild DESCRIPTION OUTDIR   make OUTDIR/NAME.QZB and its empty data file NAME.QZD\n"
           "       appbuild --print STRUCTURE   print a structure file as a description\n"
           "       appbuild --open STRUCTURE    open it as the engine opens a database, and list its tables\n"
           "The description format is in examples/README.md.\n";
}

// A character as Unicode names it: "U+20AC".
std::string CodePointName(uint32_t code) {
    // Four digits is a minimum, so 0xE9 gives "U+00E9" and 0x1F600 gives "U+1F600". The longest
    // result, "U+" with eight digits and the terminator, takes 11 bytes and fits.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(code));
    return text;
}

// Descriptions are UTF-8; the structure keeps names and method text in the
// Macintosh character set, as the engine reads them.
bool ToMacintoshText(const std::string& utf8, const std::string& file, std::string* mac, std::string* error) {
    // The text is converted one line at a time so that an error can name the file and line. The
    // loop runs while start <= size, so "a\n" gives two passes: "a", then an empty last line at
    // start 2. That pass sets start to 3 and ends the loop, and empty input gets a single empty
    // pass.
    size_t start = 0;
    for (int line = 1; start <= utf8.size(); ++line) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        std::string converted;
        uint32_t bad = 0;
        if (!Utf8ToMacRoman(std::string_view(utf8).substr(start, end - start), converted, bad)) {
            *error = file + ":" + std::to_string(line) + ": " +
                     (bad == 0xFFFFFFFF ? std::string("not UTF-8 text: a description is a text file")
                                        : "the character " + CodePointName(bad) + " has no place in the engine's character set");
            return false;
        }
        *mac += converted;
        // Only a newline that was in the source is written back, so the converted text has the
        // same lines and the parser's line numbers still match the description file.
        if (end < utf8.size()) *mac += '\n';
        start = end + 1;
    }
    return true;
}

std::string ToUtf8(const std::string& mac) {
    std::string out;
    // The loop variable is unsigned so that bytes above 127 reach the conversion as 128 to 255,
    // not as negative values.
    for (unsigned char c : mac) AppendMacRomanAsUtf8(c, out);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(std::cout);
        return 0;
    }
    // With three arguments and neither switch, argv[1] is the description and argv[2] the output
    // directory. With a switch, argv[2] is the structure file. Any other count prints the usage
    // and exits with 2, while failures later on exit with 1.
    const bool print = argc == 3 && std::strcmp(argv[1], "--print") == 0;
    const bool open = argc == 3 && std::strcmp(argv[1], "--open") == 0;
    if (argc != 3) {
        Usage(std::cerr);
        return 2;
    }
    std::string error;
    AppDescription app;
    if (!print && !open) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << argv[1] << ": cannot read the description\n";
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), {}), mac;
        // Conversion comes first because the parser takes Macintosh text. Both steps run before
        // the engine starts, so a faulty description returns here with nothing to shut down.
        if (!ToMacintoshText(text, argv[1], &mac, &error) || !ParseDescription(mac, argv[1], &app, &error)) {
            std::cerr << error << "\n";
            return 1;
        }
    }
    if (!StartBuilderEngine(QZ_ENGINE_RESOURCE_FILE, &error)) {
        std::cerr << "appbuild: " << error << "\n";
        return 1;
    }
    std::string report;
    bool ok = print  ? ReadStructure(argv[2], &app, &error)
              : open ? OpenBuiltDatabase(argv[2], &report, &error)
                     : BuildApplication(app, argv[1], argv[2], &error);
    // The engine is stopped before the result is looked at, so success and failure both pass
    // through here. What is printed afterwards lives in app, report and error, which belong to
    // main.
    StopBuilderEngine();
    if (!ok) {
        std::cerr << error << "\n";
        return 1;
    }
    // The program runs the method named "Startup" when it opens the
    // application; without it nothing happens by itself.
    if (!print && !open &&
        std::none_of(app.methods.begin(), app.methods.end(), [](const MethodSpec& m) { return m.name == "Startup"; }))
        std::cerr << "appbuild: warning: the application has no method \"Startup\": it does nothing when it starts\n";
    // Names and method text are still in the Macintosh character set here and become UTF-8 only on
    // output.
    if (print) std::cout << ToUtf8(FormatDescription(app));
    if (open) std::cout << ToUtf8(report);
    return 0;
}
