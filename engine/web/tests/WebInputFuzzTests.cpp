// Drives the web input fuzz targets with damaged inputs: every truncation
// and deterministic mutations of well-formed ones, and random bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lang/tests/MethodTextFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/Base64Text.h"
#include "engine/web/tests/WebInputFuzz.h"

namespace {

FuzzSeed Seed(const std::string& bytes, std::vector<size_t> fields = {}) {
    return FuzzSeed{FuzzBytes(bytes.begin(), bytes.end()), fields};
}

// The engine's vocabulary for the names, and two processes: 1 runs the
// targets, 2 stands as a context that takes no request.
class WebInputFuzz : public EngineText {
protected:
    // The order counts: the scheduler starts before the two processes are made, process 1 becomes
    // current next, and PrepareWebInputFuzz comes last because it works on the web fields of the
    // running process.
    void SetUp() override {
        EngineText::SetUp();
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        LoadTextTables();
        ResetWebServer();
        StartTestScheduler();
        MakeIdleTestProcesses(2);
        MakeTestProcessCurrent(1);
        PrepareWebInputFuzz();
    }
    // Runs the other way round: the targets let go of the web fields while process 1 still exists,
    // then the processes go, and the base fixture is taken down last because it was set up first.
    void TearDown() override {
        FinishWebInputFuzz();
        ClearTestProcesses();
        ResetWebServer();
        ResetCommandNameIndex();
        EngineText::TearDown();
    }
};

TEST_F(WebInputFuzz, BasicAuthorization) {
    // Twice 31 characters and the colon make 63 bytes, a multiple of 3, so their Base64 form is 84
    // characters with no padding.
    const std::string name31(31, 'n');
    std::vector<FuzzSeed> seeds = {
        Seed("GET / HTTP/1.0\r\nAuthorization: Basic " + Base64Text("bob:secret") + "==\r\n\r\n\r"),
        Seed("GET / HTTP/1.0\r\nauthorization: basic \t" + Base64Text(name31 + ":" + name31) + "\r\n\r"),
        Seed("x\r\nAuthorization: Basic " + std::string(254, 'Q') + "\r\n\r"),
        Seed("x\r\nAuthorization: Basic " + std::string(300, 'Q') + ":\r\n\r"),
        Seed("Authorization: Basic\r\n\r"),
    };
    FuzzCounts counts = RunFuzzCampaign(FuzzBasicAuthorization, seeds, 120, 800, 20260101);
    // Both floors are needed: a target that refused everything, or accepted everything, would
    // break no invariant and still have tested next to nothing.
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 200);
}

TEST_F(WebInputFuzz, PostedData) {
    const std::string name31(31, 'v');
    const std::string header = "GET /p?" + name31 + "=1 HTTP/1.0\r\n\r\n";
    const std::string page = "<HTML>page</HTML>";
    // The lengths are computed from the parts: the header is 7 + 31 + 15 = 53 bytes and the page
    // 17, which gives "53", "0" and "17", each followed by a tab.
    const std::string relayed = std::to_string(header.size()) + "\t0\t" + std::to_string(page.size()) + "\t";
    std::vector<FuzzSeed> seeds = {
        Seed("\x00" "a=1&b.x=2&OK=&" + name31 + "=%41%42%43\r\n"),
        Seed("\x00" "t=caf%E9+x&u=%01page&n=1.5&=&&x=%2"),
        Seed("\x01" "--QzB\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
             "--QzB\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
             "Content-Type: text/plain\r\n\r\nbytes\x00\xFF\r\n--QzB--\r\n"),
        Seed("\x02" + relayed + header + page, {1, 1 + relayed.find('\t') + 1, relayed.rfind('\t', relayed.size() - 2) + 1}),
        Seed("\x02" "2147483647\t2147483647\t2\tab"),
    };
    FuzzCounts counts = RunFuzzCampaign(FuzzPostedData, seeds, 100, 600, 20260202);
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 100);
}

TEST_F(WebInputFuzz, UrlActions) {
    std::vector<FuzzSeed> seeds;
    const std::vector<std::string> tails = {
        "/QZvar.x", "/QZvar-0x0102030405/1", "/3", "/1-2-3", "/M/a/b", "/QZstatic/12.gif", "/QZfield-2-3*7",
        "/QZfield-0-4", "/qzres/5", "/QZmenupict", "/QZlayout/7", "", "/" + std::string(300, 'z'),
    };
    // The path fills the low six bits of the first byte and i % 4 the two above them: path 32 with
    // tail 3 gives 32 + 192 = 224, which still fits one byte.
    for (int path = 0; path < 33; path += 2)
        for (size_t i = 0; i < tails.size(); i += 3) seeds.push_back(Seed(std::string(1, char(path + 64 * (i % 4))) + tails[i]));
    // The same tail goes in under first bytes 14 and 46, which differ only in the bit worth 32.
    // The loop above ends at path 32, so 46 comes from here alone.
    seeds.push_back(Seed(std::string(1, char(14)) + "/QZvar.0x0102030405"));
    seeds.push_back(Seed(std::string(1, char(14 + 32)) + "/QZvar.0x0102030405"));
    FuzzCounts counts = RunFuzzCampaign(FuzzUrlActions, seeds, 3, 150, 20260303);
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 10);
}

}  // namespace
