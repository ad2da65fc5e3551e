// Drives the tag processor's fuzz target with nested, unbalanced and
// bracket tags, includes in and out of the web folder, and mutations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/EngineResources.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/PageTemplateFuzz.h"
#include "engine/web/tests/WebFixture.h"

namespace {

// The mode byte goes in front of the page text, as FuzzPageTemplate expects: 1 for comment tags, 0
// for bracket tags.
FuzzSeed Seed(uint8_t mode, const std::string& page) {
    FuzzSeed seed{{mode}, {}};
    seed.bytes.insert(seed.bytes.end(), page.begin(), page.end());
    return seed;
}

using PageTemplateFuzz = WebTest;

TEST_F(PageTemplateFuzz, PagesComeOutBoundedAndTheSameEachTime) {
    // A process has to be current before the fixture is made, because its variables live in that
    // process.
    UseProcess();
    ResetWebServer();
    const std::string base =
        (std::filesystem::temp_directory_path() / ("qz_page_fuzz_" + std::to_string(getpid()))).string();
    MakePageTemplateFixture(base);
    // Several seeds are broken on purpose: a block or a tag never closed, a loop over a text, a
    // condition that is not a boolean, an unknown method. Each must still give bounded and
    // repeatable output.
    std::vector<FuzzSeed> seeds = {
        Seed(1, "<p><!--#QZVAR vTag--> <!--QZHTMLVAR vTag--> <!--#QZVAR vNumber;###--></p>"),
        Seed(0, "<b>[vTag]</b><script>[vSecret]</script>[vNumber][[x]"),
        Seed(1, "<!--#QZIF (vNumber=42)-->a<!--#QZIF (1=2)-->b<!--#QZELSE-->c<!--#QZENDIF--><!--#QZELSE-->d<!--#QZENDIF-->"),
        Seed(1, "<!--#QZLOOP aList-->[<!--#QZVAR aList-->]<!--#QZENDLOOP--><!--#QZLOOP vTag-->x<!--#QZENDLOOP-->"),
        Seed(1, "<!--#QZIF (1=1)-->open<!--#QZLOOP aList-->never closed"),
        Seed(1, "<!--#QZINCLUDE inc.html--><!--#QZINCLUDE ../outside.html--><!--#QZINCLUDE /sub/deep.html-->"),
        Seed(1, "<!--#QZVAR vTag"), Seed(1, "<!-- plain --><!--#QZSCRIPT/NoMethod/x-->"),
        Seed(0, "<!--#QZIF (\"text\")-->a<!--#QZENDIF-->[<!--#QZINCLUDE inc.html-->]"),
    };
    int changed = 0;
    for (const FuzzSeed& seed : seeds) changed += FuzzPageTemplate(seed.bytes.data(), seed.bytes.size());
    // A seed adds 1 when its output differs from its text, so at least eight of the nine must have
    // had something expanded or reported.
    EXPECT_GE(changed, 8);
    const FuzzCounts counts = RunFuzzCampaign(FuzzPageTemplate, seeds, 40, 200, 20261215);
    // Asks that enough mutated pages still come out changed; mutations that destroyed nearly every
    // tag would leave the processor hardly tested.
    EXPECT_GT(counts.accepted, 100);
    // The web folder set by the fixture lies under the directory removed below, so the server is
    // reset first.
    ResetWebServer();
    ResetSortedCommandList();
    std::filesystem::remove_all(base);
}

}  // namespace
