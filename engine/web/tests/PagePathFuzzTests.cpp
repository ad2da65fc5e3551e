// Drives the URL resolver's fuzz target with climbing, encoded, doubled and
// linked paths and their mutations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/PagePathFuzz.h"

namespace {

// Puts the mode byte in front of the path, the layout FuzzPagePath reads: mode 1 starts in the
// sub-folder, and mode 3 also calls ForgetLastFolderStep.
FuzzSeed Seed(uint8_t mode, const std::string& path) {
    FuzzSeed seed{{mode}, {}};
    seed.bytes.insert(seed.bytes.end(), path.begin(), path.end());
    return seed;
}

TEST(PagePathFuzz, ResolvedFilesStayInsideTheWebFolder) {
    const std::string base =
        (std::filesystem::temp_directory_path() / ("qz_path_fuzz_" + std::to_string(getpid()))).string();
    ResetWebServer();
    MakePagePathFixture(base);
    // Some paths differ only in whether they stay inside: from the sub-folder, "../index.html"
    // ends in the web folder, while "../../secret.txt" ends above it.
    std::vector<FuzzSeed> seeds = {
        Seed(0, "/index.html"),           Seed(1, "a.html"),           Seed(1, "../index.html"),
        Seed(1, "deep/b.gif"),            Seed(1, "../../secret.txt"), Seed(0, "/%2e%2e/secret.txt"),
        Seed(0, "/__/__/base.QZD"),       Seed(0, "\\..\\secret.txt"), Seed(0, "/out.txt"),
        Seed(0, "/outdir/o.html"),        Seed(1, "in.html"),          Seed(0, "/x.QZB"),
        Seed(0, "/key.pem"),              Seed(0, "/C:/secret.txt"),   Seed(0, "//secret.txt"),
        Seed(0, "/sub/deep/../a.html"),   Seed(1, "_/sub/a.html"),     Seed(3, "deep/../../index.html"),
        Seed(0, "/sub/%2E%2E/index.html"), Seed(0, "/index.html%00.txt"), Seed(0, std::string(300, '/')),
        Seed(1, "deep/%2f..%2f..%2f..%2fsecret.txt"),
    };
    int resolved = 0;
    for (const FuzzSeed& seed : seeds) resolved += FuzzPagePath(seed.bytes.data(), seed.bytes.size());
    // Each seed adds 1 when it resolves and 0 when it is refused, so the total shows a good path
    // newly refused as well as a bad one newly accepted.
    EXPECT_EQ(resolved, 9);
    const FuzzCounts counts = RunFuzzCampaign(FuzzPagePath, seeds, 120, 1000, 20261215);
    // The two lower bounds show that the mutated inputs reach both outcomes; a campaign in which
    // nearly everything was refused would hardly exercise the checks on resolved files.
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 500);
    // The server's web folder points into the fixture, so the server is reset before the directory
    // is removed.
    ResetWebServer();
    std::filesystem::remove_all(base);
}

}  // namespace
