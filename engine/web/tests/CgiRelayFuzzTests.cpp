// Drives the relay's fuzz target with program outputs of every header
// style, hostile header values, and their mutations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plugins/NetworkComponents.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/CgiRelayFuzz.h"
#include "engine/web/tests/WebFixture.h"

namespace {

FuzzSeed Seed(uint8_t split, const std::string& output) {
    FuzzSeed seed{{split}, {}};
    seed.bytes.insert(seed.bytes.end(), output.begin(), output.end());
    return seed;
}

using CgiRelayFuzz = WebTest;

TEST_F(CgiRelayFuzz, RelayedRepliesAreWellFormed) {
    UseProcess();
    ResetWebServer();
    std::vector<FuzzSeed> seeds = {
        Seed(1, "Content-Type: text/plain\r\nX-A: 1\r\n\r\nbody"),
        Seed(2, "Content-Type: text/plain\nX-A: 1\n\nbody"),
        Seed(3, "Content-Type: text/plain\rX-A: 1\r\rbody"),
        Seed(4, "Status: 404 Not Found\r\nLocation: /x\r\n\r\nignored"),
        Seed(5, "X-A: a\nServer: evil\r\nDate: x\r\nContent-Length: 99\r\nServer: b\r\n\r\n" + std::string(300, 'z')),
        Seed(6, "no header end"),
        Seed(7, "\r\n\r\n"),
        Seed(8, ": empty name\r\nStatus:\r\n\r\n"),
        Seed(9, "Status: 200 OK\rX-Injected: 1\r\n\r\n\r\n\r\n"),
    };
    int relayed = 0;
    for (const FuzzSeed& seed : seeds) relayed += FuzzCgiRelay(seed.bytes.data(), seed.bytes.size());
    EXPECT_EQ(relayed, 8);
    const FuzzCounts counts = RunFuzzCampaign(FuzzCgiRelay, seeds, 150, 800, 20261215);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 200);
    CloseAllNetworkComponents();
    ResetWebServer();
}

}  // namespace
