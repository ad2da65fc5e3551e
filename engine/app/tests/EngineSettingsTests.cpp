// The customisation and international records as start-up keeps them, and
// the memory settings it makes agree with them.
#include "engine/services/EngineSettings.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/MainLoop.h"
#include "platform/win32/Profile.h"
#include "engine/db/Cache.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A stored record: most significant byte first.
struct Stored {
    std::vector<uint8_t> bytes;
    explicit Stored(size_t size) : bytes(size, 0) {}
    // Each byte is placed by hand, so the stored order does not depend on the host. Both at and at
    // + 1 must lie inside the size given to the constructor, because the index is not checked.
    Stored& Word(size_t at, int16_t v) {
        bytes[at] = uint8_t(uint16_t(v) >> 8);
        bytes[at + 1] = uint8_t(v);
        return *this;
    }
    // Split into two words, high one first: 80000 is 0x13880, so the word at the offset gets 1 and
    // the next gets 0x3880. The value is made unsigned before the shift so a negative one keeps
    // its bit pattern.
    Stored& Long(size_t at, int32_t v) {
        Word(at, int16_t(uint32_t(v) >> 16));
        return Word(at + 2, int16_t(v));
    }
};

// Reads the kept record, not the stored one: the offsets are the same, but the numbers are in host
// order. The record is asked for at each call, so no pointer outlives a SetCustomSettings.
int16_t Word(int offset) {
    int16_t v;
    std::memcpy(&v, CustomSettings() + offset, 2);
    return v;
}
int32_t Long(int offset) {
    int32_t v;
    std::memcpy(&v, CustomSettings() + offset, 4);
    return v;
}

class EngineSettings : public ::testing::Test {
protected:
    // The records, the partition and the cache area are shared by the whole process, so each goes
    // back to its default here; otherwise one test's sizes would reach the next.
    void TearDown() override {
        SetCustomSettings(nullptr, 0);
        SetInternationalValues(nullptr, 0);
        TbxSetMemoryPartition(0, 0);
        SetCacheAreaSetting(kDefaultCacheAreaSize);
        FreeCacheArea();
    }
};

TEST_F(EngineSettings, AShortCustomisationRecordIsPaddedThenGetsItsMemoryDefaults) {
    // At 50 bytes the record ends before offset 82, so the values expected from there on can only
    // come from the padding.
    Stored stored(50);
    stored.Word(26, 3).Long(40, 20000).Long(44, 1234);
    SetCustomSettings(stored.bytes.data(), int32_t(stored.bytes.size()));
    EXPECT_EQ(Word(26), 3);
    EXPECT_EQ(Word(82), 64);
    EXPECT_EQ(Word(84), 2);
    EXPECT_EQ(Word(86), 768);
    EXPECT_EQ(Word(88), 0);
    // Below 50000 the start-up process still gets 50000; the least free
    // memory is raised to 300000.
    ApplyMemorySettingRules();
    // The two minimums work differently: the stack size stays 20000 in the record and is raised
    // only in what StartupStackSize returns, while the free memory at 44 is rewritten in the
    // record.
    EXPECT_EQ(Long(40), 20000);
    EXPECT_EQ(StartupStackSize(), 50000);
    EXPECT_EQ(Long(44), 300000);

    // A full record with 80000 and 400000, both above their minimums, must pass through the rules
    // unchanged.
    stored = Stored(92);
    stored.Long(40, 80000).Long(44, 400000).Word(82, 10).Word(84, 3).Word(86, 100);
    SetCustomSettings(stored.bytes.data(), int32_t(stored.bytes.size()));
    ApplyMemorySettingRules();
    EXPECT_EQ(StartupStackSize(), 80000);
    EXPECT_EQ(Long(44), 400000);
    EXPECT_EQ(Word(82), 10);
    EXPECT_EQ(Word(84), 3);
    EXPECT_EQ(Word(86), 100);

    // Missing altogether: all defaults, a zero stack becomes 50000.
    SetCustomSettings(nullptr, 0);
    ApplyMemorySettingRules();
    // A stack size of 0 is replaced in the record itself, unlike the 20000 above, which stayed.
    EXPECT_EQ(Long(40), 50000);
    EXPECT_EQ(Word(82), 64);
}

TEST_F(EngineSettings, TheFiveInternationalValuesAreNormalised) {
    struct Case {
        int16_t word;
        // What the five words become when all are stored with the same value. A 0 is replaced in
        // the second, third and fifth places, a -1 in each of the five, and 7 is kept throughout.
        std::vector<int16_t> expected;
    } cases[] = {{0, {0, 12, 9, 0, 9}}, {-1, {1, 12, 9, 4, 9}}, {7, {7, 7, 7, 7, 7}}};
    for (const Case& c : cases) {
        Stored stored(10);
        for (size_t i = 0; i < 5; ++i) stored.Word(2 * i, c.word);
        SetInternationalValues(stored.bytes.data(), 10);
        const std::vector<int16_t>& values = InternationalValues();
        ASSERT_GE(values.size(), 17u);
        EXPECT_EQ(std::vector<int16_t>(values.begin(), values.begin() + 5), c.expected) << c.word;
        // The list runs on past the five stored words, and this later entry must not pick up
        // anything from them.
        EXPECT_EQ(values[16], 0);
    }
}

TEST_F(EngineSettings, PresentMemorySettingsAreKeptAndMissingOnesWrittenFromTheRecord) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qz_settings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string path = (folder / "Settings.RSR").string();
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    const uint8_t kNoName[1] = {0};
    // Adds a resource to the file opened above. The handle belongs to the resource file once
    // added, so it is not disposed of here.
    auto add = [&](ResType type, int16_t id, const std::vector<uint8_t>& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        TbxAddResource(h, type, id, kNoName);
    };
    // Block size, block count and cache size each differ from the defaults 768, 2 and 64, so a
    // value taken from the wrong place shows.
    Stored custom(92);
    custom.Word(82, 10).Word(84, 3).Word(86, 100);
    add(0x43555354, 0, custom.bytes);
    add(0x6D656D21, 0, Stored(4).Long(0, 500000).bytes);
    // A count of 0 is treated as missing, and id -2 is not added at all; these are the two
    // settings that must be filled in from the record.
    add(0x6D656D21, 1, Stored(4).Long(0, 0).bytes);

    // The size 500000 is the one present in the file, not the record's 100; the count 3 comes from
    // the record's word at 84.
    EXPECT_EQ(LoadEngineSettings(), 500000 * 3);
    // The total is the partition the free memory is reported against.
    EXPECT_LE(TbxFreeMem(), 500000 * 3);
    // The margin of 100000 leaves room for what is already allocated in the partition.
    EXPECT_GT(TbxFreeMem(), 500000 * 3 - 100000);
    auto value = [](int16_t id) {
        Handle h = TbxGet1Resource(0x6D656D21, id);
        // An absent resource gives -1, which none of the expected values equals. The bytes are
        // joined most significant first, unsigned so that the top byte can be shifted by 24.
        if (!h) return -1;
        const uint8_t* p = TbxDeref(h);
        return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    };
    EXPECT_EQ(value(0), 500000);
    EXPECT_EQ(value(1), 3);
    // The record's 10 counts units of 16384 bytes, so the setting written is 163840.
    EXPECT_EQ(value(-2), 10 * 16384);
    TbxCloseResFile(file);
    // The cache is made later, with the settings' file closed: it still gets
    // the size the setting gave.
    ASSERT_EQ(AllocateCacheArea(), noErr);
    EXPECT_EQ(gCache.areaSize, 10 * 16384);
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// The user's choice of plain method text is read from QZ.INI; anything but
// 1 keeps the styled text.
TEST(UserSettings, PlainCodeIsTheUsersChoice) {
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("qz_user_" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    // Set before the first profile write, so that QZ.INI is made in the temporary folder and not
    // among the user's own settings.
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    // The value 1 comes first, so the ones after it must actively bring the setting back to 0.
    for (const char* value : {"1", "0", "7", ""}) {
        win32::WritePrivateProfileStringA("QZ", "PlainCode", value, "QZ.INI");
        LoadUserSettings();
        EXPECT_EQ(PlainCodeDisplay, std::string(value) == "1" ? 1 : 0) << value;
    }
    PlainCodeDisplay = 0;
    unsetenv("QZ_CONFIG_DIR");
    std::filesystem::remove_all(config);
}

} // namespace
