// Beyond not crashing: the same page and variables give the same output;
// the output stays within a bound of the page's size; what a value tag
// wrote is never expanded again (the secret that only a second expansion
// would reveal never shows); nothing outside the web folder is read; no
// handle is left owned.
#include "engine/web/tests/PageTemplateFuzz.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebServer.h"
#include "platform/toolbox/Memory.h"

namespace fs = std::filesystem;

namespace {

// Compares at every start where the whole part still fits, so the last comparison ends exactly at
// the end of the text. A text shorter than the part gives false.
bool ContainsNoCase(const std::string& text, const char* part) {
    const size_t n = std::strlen(part);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.data() + i, part, n) == 0) return true;
    return false;
}

// Runs one statement in the current process, which keeps the variable it assigns. A statement that
// yields no tokens is dropped without a report.
void Run(const std::string& statement) {
    Handle tokens = 0;
    TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>(statement.data()), int32_t(statement.size()), &tokens);
    if (!tokens) return;
    ExecuteMethod(0, nullptr, nullptr, tokens, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
    TbxDisposeHandle(tokens);
}

std::string Process(const std::string& page) {
    Handle text = TbxNewHandle(int32_t(page.size()));
    if (!text) return {};
    std::memcpy(TbxDeref(text), page.data(), page.size());
    ProcessPageText(text, IncludeContext{});
    // The handle is dereferenced again after the call, because processing changes the text's size
    // and may move its block; a pointer taken earlier could be stale.
    std::string out(reinterpret_cast<const char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
    TbxDisposeHandle(text);
    return out;
}

bool gReady = false;

}  // namespace

void MakePageTemplateFixture(const std::string& base) {
    const fs::path top = base;
    fs::create_directories(top / "WebFolder" / "sub");
    std::ofstream(top / "outside.html") << "<body>OUTSIDE</body>";
    std::ofstream(top / "WebFolder" / "inc.html") << "<html><body>inc [vTag]<!--#QZVAR vTag--><form>"
                                                     "<!--#QZINCLUDE sub/deep.html--></form></body></html>";
    std::ofstream(top / "WebFolder" / "sub" / "deep.html") << "<body>deep</body>";
    SetWebFolderForTests(fs::canonical(top / "WebFolder").c_str());
    // The value names the secret in both syntaxes, so a second expansion would show "LEAK"
    // whichever one the input selects.
    Run("vTag:=\"<!--#QZVAR vSecret-->[vSecret]\"");
    Run("vSecret:=\"LEAK\"");
    Run("vNumber:=42");
    Run("DeclareTextArray(aList;3)");
    gReady = true;
}

int FuzzPageTemplate(const uint8_t* data, size_t size) {
    if (size < 1 || !gReady) return 0;
    // Only bit 0 counts: an even first byte selects bracket tags, an odd one comment tags.
    GetWebServerSettings().tagSyntax = data[0] & 1;
    const std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
    // What a first pass loads once (texts, tables) stays: one pass first.
    Process(page);
    // Taken after the warm-up pass, so handles loaded once and kept do not look like leaks in the
    // final comparison.
    const int32_t handles = TbxLiveHandleCount();
    const std::string first = Process(page);
    const std::string second = Process(page);
    FuzzCheck(first == second, "the same page gives the same output");
    // Includes, loops and messages may make a page grow, so the bound allows for a fixed part: an
    // empty page may give up to 20000 bytes, one of 100 bytes up to 40000.
    FuzzCheck(first.size() <= 200 * (page.size() + 100), "the output is bounded");
    // A page that names the secret or contains the word itself may show it rightly, so only the
    // other pages can prove a second expansion.
    if (!ContainsNoCase(page, "vSecret") && !ContainsNoCase(page, "LEAK"))
        FuzzCheck(!ContainsNoCase(first, "LEAK"), "a value is never expanded again");
    if (!ContainsNoCase(page, "OUTSIDE")) FuzzCheck(!ContainsNoCase(first, "OUTSIDE"), "nothing outside is read");
    FuzzCheck(first.find('\x1E') == std::string::npos && first.find('\x1F') == std::string::npos,
              "no marker is left in a page");
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left owned");
    // Compares with the input, so a page without any tags counts as refused although it passed all
    // the checks.
    return first != page ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/lang/tests/ProcessFixture.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        // The scheduler and a current process must exist before the fixture, which runs statements
        // to make its variables.
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        MakePageTemplateFixture((fs::temp_directory_path() / ("qz_page_fuzz_" + std::to_string(getpid()))).string());
        ready = true;
    }
    FuzzPageTemplate(data, size);
    return 0;
}
#endif
