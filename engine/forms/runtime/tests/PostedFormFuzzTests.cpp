// The posted-form fuzz target driven as a campaign over bodies a browser
// sends and their damaged forms, for an input form, a list form and a query
// form.
#include "engine/forms/runtime/tests/PostedFormFuzz.h"

#include "engine/db/tests/DataFileFixture.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

FuzzSeed BodySeed(uint8_t mode, const std::string& body) {
    FuzzSeed seed;
    seed.bytes.push_back(mode);
    seed.bytes.insert(seed.bytes.end(), body.begin(), body.end());
    return seed;
}

class PostedFormFuzz : public FormRuntimeTest {
protected:
    void SetUp() override {
        FormRuntimeTest::SetUp();
        PreparePostedFormTable();
    }
    void TearDown() override {
        ReleasePostedFormTable();
        FormRuntimeTest::TearDown();
    }
};

TEST_F(PostedFormFuzz, PostsChangeOnlyWhatThePageLetsABrowserEnter) {
    // No one answers the mandatory value's alert: it ends as the headless
    // dialog does.
    ScriptedResponder user;
    const std::vector<FuzzSeed> seeds = {
        BodySeed(0, "QZField-0-1=Smith&QZField-0-2=42&QZField-0-4=on&QZVar.vName=Ann+Lee&accept=OK\r\n"),
        BodySeed(0, "QZField-0-2=5000&QZField-0-6=1&QZField-0-7=x&QZVar.vFar=3&vSecret=8&QZVar.bOK=OK"),
        BodySeed(0, "QZradio.r=rB&QZVar.cOn=on&QZVar.aList=2&QZVar.bStop=Stop"),
        BodySeed(0, "12.x=25&12.y=25&QZVar.bNext=Next&QZField-0-5=01%2F02%2F2003"),
        BodySeed(0, "QZField-0-1=&QZVar.zzzdone=Done&cancel=1"),
        BodySeed(1, "QZVar.zzzdone=Done"),
        BodySeed(2, "QZField-0-1=Sm%40&QZField-0-4=off&QZField-1-3=notes&accept=1"),
        BodySeed(0, "QZField-65537-1=x&QZField-0-32769=y&QZfield-0-1=%01%FF%00z&QZVar.0x0102030405=1"),
        BodySeed(3, std::string(300, '&') + "=" + std::string(200, '%')),
    };
    for (const FuzzSeed& seed : seeds) PostedFormFuzzInput(seed.bytes.data(), seed.bytes.size());
    const FuzzCounts counts = RunFuzzCampaign(PostedFormFuzzInput, seeds, 40, 100, 961);
    EXPECT_GT(counts.accepted, 300);
}

} // namespace
