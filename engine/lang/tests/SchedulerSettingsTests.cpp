// The scheduler's settings: the "schd" resource in the structure's fork and
// the keys of "QZ.INI".
#include "engine/services/ToolBar.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <fstream>

namespace {

// Checks that scheduler timings survive the trip between stored form and memory. The fixture
// builds a throwaway structure with a resource fork and points the globals at it; tests then put
// raw bytes in the fork and read them through the engine, or save through the engine and compare
// raw bytes. The last test goes through start-up and a settings file instead.
constexpr FourCharCode kSchd = MakeFourCharCode("schd");

class SchedulerSettings : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        location = LocationOf("Base.QZB");
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        // The global borrows the fixture's member, so TearDown has to clear it before the fixture
        // goes.
        StructureFileLocation = &location;
        TbxCreateResFile(PathOf("Base.RSR").c_str());
        ASSERT_EQ(TbxResError(), noErr);
    }
    void TearDown() override {
        ResetStructureResources();
        StructureFileLocation = nullptr;
        StructureResourceRef = 0;
        ResetSchedulerGlobals();
        ResourceFixture::TearDown();
    }
    // Puts "schd" 1 with these bytes into the structure's fork.
    void PutSettings(const Bytes& bytes) {
        int16_t saved = TbxCurResFile();
        int16_t fork = TbxOpenResFile(PathOf("Base.RSR").c_str());
        ASSERT_GT(fork, 0);
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        static const uint8_t kNoName[1] = {0};
        TbxAddResource(h, kSchd, 1, kNoName);
        // The handle belongs to the fork once added, so closing the fork takes care of it and
        // nothing disposes of it here.
        TbxCloseResFile(fork);
        TbxUseResFile(saved);
    }
    Bytes GetSettings() {
        int16_t saved = TbxCurResFile();
        int16_t fork = TbxOpenResFile(PathOf("Base.RSR").c_str());
        Handle h = TbxGet1Resource(kSchd, 1);
        Bytes bytes;
        // Copied out before the fork closes, which releases the handle. A missing resource gives
        // empty bytes.
        if (h) bytes.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        TbxCloseResFile(fork);
        TbxUseResFile(saved);
        return bytes;
    }
    FSSpec location{};
};

TEST_F(SchedulerSettings, AMissingResourceGivesKindOne) {
    int16_t t = -1, lo = -1, hi = -1;
    ReadSchedulerSettings(-1, &t, &lo, &hi);
    EXPECT_EQ(GetSchedulerKind(t, lo, hi), 1);
}

TEST_F(SchedulerSettings, WordsAreReadMostSignificantByteFirstAndClamped) {
    Bytes bytes(26, 0);
    bytes[0] = 0, bytes[1] = 70;     // TICKSBETWEEN above 60
    bytes[2] = 0x01, bytes[3] = 0x10; // MAXTIME: the low byte, 16 ticks
    bytes[4] = 0x00, bytes[5] = 0x02; // MINTIME: 2 ticks
    PutSettings(bytes);
    int16_t t = -1, lo = -1, hi = -1;
    ReadSchedulerSettings(-1, &t, &lo, &hi);
    EXPECT_EQ(t, 60);
    EXPECT_EQ(hi, 4096);
    // Times are held in 1/256 tick: 16 * 256 = 4096 and 2 * 256 = 512. The resource stores the
    // maximum before the minimum, while the calls take the minimum first.
    EXPECT_EQ(lo, 512);
}

TEST_F(SchedulerSettings, SavingCreatesThirteenWords) {
    EXPECT_EQ(SaveSchedulerSettings(-1, 5, 0, 256), 0);
    Bytes expected(26, 0);
    expected[1] = 5;
    // 256 is saved as one whole tick.
    expected[3] = 1;
    EXPECT_EQ(GetSettings(), expected);
    int16_t t = -1, lo = -1, hi = -1;
    ReadSchedulerSettings(1, &t, &lo, &hi);
    EXPECT_EQ(GetSchedulerKind(t, lo, hi), 2);
}

TEST_F(SchedulerSettings, StartUpReadsTheFourKeysOfTheSettingsFile) {
    const char* old = std::getenv("QZ_CONFIG_DIR");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer only
    // tells unset from empty.
    std::string saved = old ? old : "";
    setenv("QZ_CONFIG_DIR", folder.c_str(), 1);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // start-up reads it.
    std::ofstream(PathOf("QZ.INI")) << "[QZ]\nMAXTIME=1000\nMINTIME=10\nTICKSBETWEEN=3\n";
    InitScheduler();
    // Taken as written, with no scaling by 256.
    EXPECT_EQ(gScheduler.maxTime, 1000);
    EXPECT_EQ(gScheduler.minTime, 10);
    EXPECT_EQ(gScheduler.ticksBetween, 3);
    EXPECT_EQ(gScheduler.stepTime, 64) << "a missing key keeps its default";
    // The start-up made the shell's tool bar window; the scheduler's full
    // shutdown would close it.
    CloseToolBarWindow();
    ShutdownProcessTables();
    if (old) setenv("QZ_CONFIG_DIR", saved.c_str(), 1);
    else unsetenv("QZ_CONFIG_DIR");
}

} // namespace
