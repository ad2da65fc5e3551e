// The engine's start-up state: font settings, named constants and the cache
// area's size.
#include "engine/lang/Variables.h"
#include "engine/app/EngineGlobals.h"
#include "engine/app/EngineResources.h"

#include "engine/app/EngineMenus.h"
#include "engine/db/Cache.h"
#include "engine/db/TableTitles.h"
#include "engine/lang/Errors.h"
#include "engine/lang/NamedFlags.h"
#include "engine/util/UtilState.h"
#include "engine/app/EngineSettings.h"
#include "engine/lang/commands/platform/SystemInfo.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/tests/ChildProcess.h"
#include "engine/lang/Variables.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::basic_string<uint8_t> P(const char* text) {
    std::basic_string<uint8_t> s(1, uint8_t(std::strlen(text)));
    s.append(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    return s;
}

class EngineGlobals : public ::testing::Test {
protected:
    void TearDown() override {
        FreeCacheArea();
        ResetShellGlobals();
        // The constants are interprocess values too.
        ResetVariableState();
    }
};

// The engine starts with its named-flag table: without it no process could
// ever take a flag (every request would find it held).
TEST_F(EngineGlobals, StartUpMakesTheNamedFlagTable) {
    InitEngineGlobals();
    ASSERT_NE(GetNamedFlagRegistry(), nullptr);
    const uint8_t name[] = "\004Lock";
    EXPECT_EQ(SetNamedFlag(name, 0), 0);
    EXPECT_EQ(FindNamedFlag(GetNamedFlagRegistry(), name), 0);
    ClearNamedFlag(name);
    DisposeNamedFlagRegistry();
    ReleaseEngineMenus();
    FreeTitleRegistry();
    TbxSetGrowZone(nullptr);
    ResetErrorReporting();
    // The text tables took the toolbox's international record.
    TbxResetInternationalSettings();
}

TEST_F(EngineGlobals, NormalizeFontSettingsScalesUnlessAlreadyInScreenUnits) {
    struct Case {
        FontSettings in;
        int16_t flag;
        FontSettings out;
    } cases[] = {
        {{1, 9, 9, 1, 9}, 0, {1, 12, 12, 1, 12}},
        {{1, 9, 9, 1, 9}, 1, {1, 9, 9, 1, 9}},
        {{3, 10, 7, 4, 10}, 1, {1, 10, 7, 1, 10}},
        {{3, 10, 7, 4, 10}, 1024, {1, 13, 9, 1, 13}},
    };
    for (const Case& c : cases) {
        gShell.fonts = c.in;
        NormalizeFontSettings(c.flag);
        const FontSettings& f = gShell.fonts;
        EXPECT_EQ(f.listFont, c.out.listFont);
        EXPECT_EQ(f.listSize, c.out.listSize) << c.flag;
        EXPECT_EQ(f.listSecondSize, c.out.listSecondSize);
        EXPECT_EQ(f.otherFont, c.out.otherFont);
        EXPECT_EQ(f.otherSize, c.out.otherSize);
    }
}

TEST_F(EngineGlobals, ConstantItemsAreTypedByTheirLetter) {
    NamedConstant c;
    ASSERT_TRUE(ParseConstantItem(P("pi:3.14:r").c_str(), &c));
    double real = 0;
    std::memcpy(&real, c.value.payload, 8);
    EXPECT_EQ(c.value.type, kRealValue);
    EXPECT_DOUBLE_EQ(real, 3.14);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.name + 1), c.name[0]), "pi");
    ASSERT_TRUE(ParseConstantItem(P("half:0,5:R").c_str(), &c));
    std::memcpy(&real, c.value.payload, 8);
    EXPECT_DOUBLE_EQ(real, 0.5);

    struct LongCase {
        const char* item;
        int32_t value;
    } longs[] = {{"n:100", 100}, {"n:-7:i", -7}, {"n:42:L", 42}, {"n:42:q", 0}};
    for (const LongCase& l : longs) {
        ASSERT_TRUE(ParseConstantItem(P(l.item).c_str(), &c)) << l.item;
        int32_t number = 1;
        std::memcpy(&number, c.value.payload, 4);
        EXPECT_EQ(c.value.type, kLongValue) << l.item;
        EXPECT_EQ(number, l.value) << l.item;
    }

    ASSERT_TRUE(ParseConstantItem(P("greeting:hello:s").c_str(), &c));
    EXPECT_EQ(c.value.type, kStringValue);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.value.payload + 3), c.value.payload[2]), "hello");

    ASSERT_TRUE(ParseConstantItem(P("body:some text:t").c_str(), &c));
    EXPECT_EQ(c.value.type, kTextValue);
    DisposeValue(&c.value);

    EXPECT_FALSE(ParseConstantItem(P("no colon here").c_str(), &c));
}

// A 'QZK#' list in its in-memory form: a native count, then the items.
Handle ConstantList(std::initializer_list<const char*> items) {
    std::basic_string<uint8_t> bytes(2, 0);
    int16_t count = int16_t(items.size());
    std::memcpy(bytes.data(), &count, 2);
    for (const char* item : items) bytes += P(item);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// The wildcard of name comparisons is the engine's resource's to choose.
TEST_F(EngineGlobals, TheWildcardIsItem3OfTheNameMarks) {
    char folder[] = "/tmp/qzwildXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string path = std::string(folder) + "/Marks.RSR";
    const uint8_t kNoName[1] = {0};
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    TbxAddResource(ConstantList({"", "", "*"}), 0x53545223 /* 'STR#' */, 106, kNoName);
    LoadWildcardCharacter();
    EXPECT_EQ(WildcardChar(), '*');
    TbxCloseResFile(file);
    // The list read last went with its file.
    gUtil.indexCache = IndexedStringCache{0, 0, 0, 0, 2};
    LoadWildcardCharacter();
    EXPECT_EQ(WildcardChar(), '@');
    std::filesystem::remove_all(folder);
}

TEST_F(EngineGlobals, ConstantListsBelow15000CountOnlyTheFirstTime) {
    char folder[] = "/tmp/qzconstXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string lower = std::string(folder) + "/Lower.RSR", upper = std::string(folder) + "/Upper.RSR";
    const FourCharCode kType = 0x515A4B23;
    const uint8_t kNoName[1] = {0};
    TbxCreateResFile(lower.c_str());
    int16_t low = TbxOpenResFile(lower.c_str());
    TbxAddResource(ConstantList({"a:1", "b:2", "x:9"}), kType, 100, kNoName);
    TbxAddResource(ConstantList({"c:3"}), kType, 15000, kNoName);
    TbxCreateResFile(upper.c_str());
    int16_t up = TbxOpenResFile(upper.c_str());
    TbxAddResource(ConstantList({"a:10", "skipped"}), kType, 100, kNoName);
    TbxAddResource(ConstantList({"c:30"}), kType, 15000, kNoName);

    LoadConstantLists();
    auto value = [](const char* name) {
        const NamedConstant* c = FindNamedConstant(P(name).c_str());
        int32_t number = -1;
        if (c) std::memcpy(&number, c->value.payload, 4);
        return number;
    };
    // The upper file's list 100 is met first: the lower one's is passed over.
    EXPECT_EQ(value("a"), 10);
    EXPECT_EQ(value("b"), -1);
    EXPECT_EQ(value("x"), -1);
    // Both lists 15000 are taken: the one met last defines the name.
    const NamedConstant* c = FindNamedConstant(P("c").c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->resourceId, 15000);
    EXPECT_EQ(c->item, 1);
    EXPECT_EQ(FindNamedConstant(P("skipped").c_str()), nullptr);
    EXPECT_NE(value("c"), -1);

    TbxCloseResFile(up);
    TbxCloseResFile(low);
    std::system((std::string("rm -rf ") + folder).c_str());
}

TEST_F(EngineGlobals, CacheAreaSizeIsRoundedAndRetriedSmaller) {
    EXPECT_EQ(CacheAreaRequestSize(100 * 1024), 100 * 1024);
    EXPECT_EQ(CacheAreaRequestSize(40 * 1024), 64 * 1024);
    EXPECT_EQ(CacheAreaRequestSize(100 * 1024 + 1000), 100 * 1024);

    // Without a setting the area is 4 MB. With no page-aligned memory and
    // no global block of that size, the next request is 32 KB less.
    TbxFailAllocationsAbove(4 * 1024 * 1024 - 1);
    ASSERT_EQ(AllocateCacheArea(), noErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(gCache.areaSize, 4 * 1024 * 1024 - 32768);
    EXPECT_TRUE(gShell.cacheMemory.global);
    EXPECT_GE(gCache.minimumReclaim, 512 * 1024);

    // Nothing to be had down to 64 KB: the open is refused.
    TbxFailAllocationsAbove(65535);
    EXPECT_EQ(AllocateCacheArea(), memFullErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(gCache.base, nullptr);
    EXPECT_EQ(gShell.cacheMemory.block, nullptr);
}

// The area lives in page-aligned memory held in physical memory; freeing it
// gives the pages back.
TEST_F(EngineGlobals, CacheAreaIsLockedPageAlignedMemory) {
    SetCacheAreaSetting(100 * 1024);
    ASSERT_EQ(AllocateCacheArea(), noErr);
    const CacheAreaMemory memory = gShell.cacheMemory;
    EXPECT_FALSE(memory.global);
    EXPECT_EQ(static_cast<void*>(gCache.base), memory.block);
    EXPECT_EQ(gCache.areaSize, 100 * 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.block) % GetPageSize(), 0u);
    EXPECT_EQ(memory.size % int32_t(GetPageSize()), 0);
    EXPECT_TRUE(memory.lockedSize == memory.size || memory.lockedSize == 0);
    Handle h = CacheAllocate(1000, 0);
    ASSERT_NE(h, 0u);
    std::memset(TbxDeref(h), 0x5A, 1000);
    FreeCacheArea();
    EXPECT_EQ(gShell.cacheMemory.block, nullptr);
    EXPECT_FALSE(win32::VirtualFree(memory.block, 0, win32::MEM_RELEASE)) << "the region is already released";

    // Page-aligned memory not to be had (66 KB takes 68 KB of pages): a
    // global block of the size serves.
    SetCacheAreaSetting(66 * 1024);
    TbxFailAllocationsAbove(66 * 1024);
    ASSERT_EQ(AllocateCacheArea(), noErr);
    TbxClearAllocationFailures();
    EXPECT_TRUE(gShell.cacheMemory.global);
    EXPECT_EQ(gCache.areaSize, 66 * 1024);
    SetCacheAreaSetting(kDefaultCacheAreaSize);
}

// Refused the lock (no right to lock pages), the area still opens in the
// same memory, unlocked.
TEST_F(EngineGlobals, CacheAreaWorksUnlockedWhenLockingIsRefused) {
    int status = InChild([] {
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) return 3;
        // The superuser locks regardless of the limit: become nobody.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 2;
        SetCacheAreaSetting(128 * 1024);
        if (AllocateCacheArea() != noErr) return 1;
        const CacheAreaMemory memory = gShell.cacheMemory;
        if (memory.global || memory.lockedSize != 0 || static_cast<void*>(gCache.base) != memory.block) return 4;
        Handle h = CacheAllocate(5000, 0);
        if (!h) return 5;
        std::memset(TbxDeref(h), 0x5A, 5000);
        FreeCacheArea();
        return win32::VirtualFree(memory.block, 0, win32::MEM_RELEASE) ? 6 : 0;
    });
    if (status == 2) GTEST_SKIP() << "the test cannot give up the right to lock memory";
    EXPECT_EQ(status, 0);
}

} // namespace

namespace {

// The preference files: the first is made in the preferences folder of the
// user's configuration folder, the second is only opened, from there or
// beside the program; the current resource file is left alone.
TEST(EnginePreferences, TheFirstFileIsMadeAndTheSecondOnlyOpened) {
    namespace fs = std::filesystem;
    fs::path config = fs::temp_directory_path() / ("qz_prefs_" + std::to_string(::getpid()));
    fs::remove_all(config);
    fs::create_directories(config);
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    // No engine file: the lists are missing, so nothing is named.
    EXPECT_EQ(EnginePreferencesFolder(), (config / "QZ").string());
    EXPECT_EQ(OpenPreferenceFiles(), -1);
    EXPECT_EQ(SecondSettingsFileRef(), -1);

    std::ostringstream err;
    int16_t engine = OpenEngineResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(engine, 1) << err.str();
    int16_t first = OpenPreferenceFiles();
    EXPECT_GE(first, 1);
    EXPECT_EQ(TbxCurResFile(), engine);
    EXPECT_TRUE(fs::is_regular_file(config / "QZ" / "QZ Preferences.RSR"));
    EXPECT_EQ(SecondSettingsFileRef(), -1);
    EXPECT_FALSE(fs::exists(config / "QZ" / "QZ Settings.RSR"));
    ClosePreferenceFiles();

    TbxCreateResFile((config / "QZ" / "QZ Settings.RSR").c_str());
    OpenPreferenceFiles();
    EXPECT_GE(SecondSettingsFileRef(), 1);
    ClosePreferenceFiles();
    EXPECT_EQ(PreferenceFileRef(), -1);
    EXPECT_EQ(SecondSettingsFileRef(), -1);
    TbxCloseResFile(engine);
    unsetenv("QZ_CONFIG_DIR");
    fs::remove_all(config);
}

} // namespace
