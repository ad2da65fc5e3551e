// The engine's start-up state: font settings, named constants and the cache
// area's size.
#include "engine/services/EventLog.h"
#include "platform/win32/EventLog.h"
#include "engine/core/Variables.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/lang/Interpreter.h"
#include "engine/services/Printing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Presentation.h"

#include "engine/services/EngineMenus.h"
#include "engine/db/Cache.h"
#include "engine/db/TableTitles.h"
#include "engine/core/Errors.h"
#include "engine/core/NamedFlags.h"
#include "engine/util/UtilState.h"
#include "engine/services/EngineSettings.h"
#include "engine/services/platform/SystemInfo.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/tests/ChildProcess.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include "engine/services/MainLoop.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/core/Processes.h"
#include "engine/lang/Commands.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Environment.h"
#include <gtest/gtest.h>

#include "engine/forms/items/DialogItems.h"

#include <algorithm>
#include <cmath>
#include <fstream>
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
        DisposeDialogItemFactories();
        FreeCacheArea();
        RemoveToolboxPatch();
        CloseEngineResourceFiles();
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
    int16_t engine = OpenProgramResourceFile(FindEngineResourceFile(), err);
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

namespace {

namespace fs = std::filesystem;

// A resource file at path holding 'TEST' 1 with its own name.
int16_t MakeNamedFile(const fs::path& path, FourCharCode fileType) {
    TbxCreateResFile(path.c_str());
    int16_t ref = TbxOpenResFile(path.c_str());
    std::string name = path.filename().string();
    Handle h = TbxNewHandle(int32_t(name.size()));
    std::memcpy(TbxDeref(h), name.data(), name.size());
    TbxAddResource(h, MakeFourCharCode("TEST"), 1, reinterpret_cast<const uint8_t*>("\0"));
    TbxCloseResFile(ref);
    if (fileType) {
        FSSpec location;
        TbxPathToFSSpec(path.c_str(), &location);
        FInfo info{};
        TbxFSpGetFInfo(&location, &info);
        info.fdType = fileType;
        TbxFSpSetFInfo(&location, &info);
    }
    return ref;
}

std::string TestResourceText() {
    Handle h = TbxGetResource(MakeFourCharCode("TEST"), 1);
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : "";
}

// "ResQZ" beside the program, then the extensions folder's 'QZRS' files by
// name: the last one opened is the engine's file and is current.
TEST(EngineResourceFiles, ResQZThenExtensionFilesByName) {
    // Earlier tests open the program's file and close it themselves: this
    // one starts as the engine does, with no file of its own yet.
    ResetEngineResourceFiles();
    fs::path root = fs::temp_directory_path() / ("qz_engres_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "QZ Extensions");
    SetProgramFileSpec((root / "qzengine").string());
    int16_t saved = TbxCurResFile();
    struct Case {
        const char* name;
        bool resqz;
        std::vector<std::pair<const char*, bool>> extensions; // name, typed 'QZRS'
        const char* current;
        int opened;
    };
    const Case cases[] = {
        {"nothing to open", false, {}, "", 0},
        {"ResQZ alone", true, {}, "ResQZ.RSR", 1},
        {"the last by name wins; untyped files are skipped", true,
         {{"b.RSR", true}, {"a.RSR", true}, {"z.RSR", false}}, "b.RSR", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.resqz) MakeNamedFile(root / "ResQZ.RSR", 0);
        for (auto& [name, typed] : c.extensions) MakeNamedFile(root / "QZ Extensions" / name, typed ? kEngineExtensionFileType : 0);
        int16_t engine = OpenEngineResourceFile();
        if (c.opened == 0) {
            EXPECT_EQ(engine, 0);
        } else {
            EXPECT_EQ(TbxCurResFile(), engine);
            EXPECT_EQ(TestResourceText(), c.current);
            EXPECT_EQ(EngineResourceFileRef(), engine);
        }
        CloseEngineResourceFiles();
        TbxUseResFile(saved);
        fs::remove(root / "ResQZ.RSR");
        for (auto& [name, typed] : c.extensions) fs::remove(root / "QZ Extensions" / name);
    }
    // 'BROM' 128 counts when the engine's files hold it.
    MakeNamedFile(root / "ResQZ.RSR", 0);
    EXPECT_FALSE(HasResourceBrom128()) << "no engine file open";
    OpenEngineResourceFile();
    EXPECT_FALSE(HasResourceBrom128());
    CloseEngineResourceFiles();
    int16_t writable = TbxOpenResFile((root / "ResQZ.RSR").c_str());
    TbxAddResource(TbxNewHandleClear(2), MakeFourCharCode("BROM"), 128, reinterpret_cast<const uint8_t*>("\0"));
    TbxCloseResFile(writable);
    int16_t engine = OpenEngineResourceFile();
    TbxUseResFile(saved);
    EXPECT_TRUE(HasResourceBrom128());
    EXPECT_EQ(TbxCurResFile(), saved) << "the current file is put back";
    EXPECT_NE(engine, 0);
    CloseEngineResourceFiles();
    TbxUseResFile(saved);
    SetProgramFileSpec("");
    fs::remove_all(root);
}

TEST_F(EngineGlobals, StartUpStepsSetTheirState) {
    std::ostringstream err;
    int16_t program = OpenProgramResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(program, 1) << err.str();
    ComparisonTolerance = 0.5;
    // "PrintEPS" off in section "All" of the settings file; option 61 set,
    // which the print record's defaults must not change.
    fs::path config = fs::temp_directory_path() / ("qz_steps_" + std::to_string(::getpid()));
    fs::create_directories(config);
    {
        std::ofstream ini(config / "QZ.INI");
        ini << "[All]\nPrintEPS=0\n";
    }
    const char* oldConfig = std::getenv("QZ_CONFIG_DIR");
    std::string keptConfig = oldConfig ? oldConfig : "";
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    TbxResetStartup();
    TbxSetOption(1, 61, 7);
    InitEngineGlobals();
    if (oldConfig) setenv("QZ_CONFIG_DIR", keptConfig.c_str(), 1);
    else unsetenv("QZ_CONFIG_DIR");
    fs::remove_all(config);
    struct Option {
        int16_t option;
        intptr_t value;
    };
    for (const Option& o : {Option{15, 0x8000}, Option{54, 0}, Option{44, 1}, Option{61, 7}, Option{1002, 0}})
        EXPECT_EQ(TbxSetOption(0, o.option, 0), o.value) << "option " << o.option;
    const std::vector<std::string>& log = TbxStartupLog();
    auto logged = [&](const char* line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(logged("SetStandardDrawingProcs 1"));
    EXPECT_TRUE(logged("SetStartupFlags 16384 1"));
    EXPECT_FALSE(logged("SetStartupFlags 16 1")) << "PrintEPS is off";
    // What plug-ins and compiled code are handed.
    ASSERT_EQ(gShell.pluginCallback, &PluginCallback);
    // The widened callback block: 496 bytes, its result code at byte 280.
    alignas(8) uint8_t block[496] = {};
    gShell.pluginCallback(524, block);
    int16_t result;
    std::memcpy(&result, block + 280, 2);
    EXPECT_EQ(result, -1) << "drop targets are not served yet";
    EXPECT_TRUE(std::isnan(gShell.nullReal));
    EXPECT_EQ(gShell.largestShort, 32767);
    EXPECT_EQ(gShell.largestLong, 2147483647);
    ASSERT_NE(gShell.clearedHandle, 0u);
    ASSERT_EQ(TbxGetHandleSize(gShell.clearedHandle), 40);
    EXPECT_TRUE(std::all_of(TbxDeref(gShell.clearedHandle), TbxDeref(gShell.clearedHandle) + 40,
                            [](uint8_t b) { return b == 0; }));
    const CompiledCodeCallbackTable& table = CompiledCodeCallbacks();
    EXPECT_EQ(table.first, 1);
    struct Slot {
        int slot;
        void* routine;
    };
    for (const Slot& c : {Slot{kCallbackNewHandle, reinterpret_cast<void*>(&TbxNewHandle)},
                          Slot{kCallbackGetHandleSize, reinterpret_cast<void*>(&TbxGetHandleSize)},
                          Slot{kCallbackEmpty, nullptr},
                          Slot{kCallbackStackSpace, reinterpret_cast<void*>(&GetStackSpace)},
                          Slot{kCallbackDispatcher, reinterpret_cast<void*>(&ExecuteBuiltinCommand)},
                          Slot{kCallbackPluginByNumber, reinterpret_cast<void*>(gShell.pluginRoutineByNumber)}})
        EXPECT_EQ(table.routines[c.slot], c.routine) << "slot " << c.slot;
    EXPECT_NE(gShell.pluginRoutineByNumber, nullptr);
    EXPECT_EQ(table.globals[kCallbackTolerance], &ComparisonTolerance);
    ASSERT_NE(gShell.resourceState, 0u);
    EXPECT_EQ(TbxGetHandleSize(gShell.resourceState), 10);
    EXPECT_EQ(*reinterpret_cast<int16_t*>(TbxDeref(gShell.resourceState)), 2);
    EXPECT_EQ(gShell.processDefault, 18000);
    EXPECT_EQ(gShell.creator, 0x515A3036u);
    EXPECT_EQ(gShell.dataMarker, 0x44440502u);
    EXPECT_EQ(gShell.engineVersion, 0xF0010674u);
    EXPECT_EQ(gShell.sharedTable.size(), 2728u);
    EXPECT_EQ(ComparisonTolerance, 1e-6);
    ASSERT_NE(GlobalPrintRecord(), 0u);
    EXPECT_EQ(TbxGetHandleSize(GlobalPrintRecord()), 120);
    EXPECT_EQ(TbxGetHandleSize(gShell.menuSlotTable), 512);
    EXPECT_EQ(gShell.rightTriangle[2].v, 5);
    EXPECT_EQ(gShell.rightTriangle[2].h, 10);
    EXPECT_EQ(gShell.downTriangle[2].v, 10);
    EXPECT_EQ(gShell.downTriangle[2].h, 5);
    uint8_t source[256];
    GetIndexedString(source, 33, 5);
    // 17. The event source is open under the application's title.
    ASSERT_TRUE(IsEventLogOpen());
    win32::ClearReportedEvents();
    LogSystemEvent(kEventDatabaseOpened, {source});
    ASSERT_EQ(win32::ReportedEvents().size(), 1u);
    EXPECT_EQ(win32::ReportedEvents()[0].source, std::string(reinterpret_cast<char*>(source + 1), source[0]));
    CloseEventLog();
    win32::ClearReportedEvents();
    struct Mask {
        int n;
        uint32_t low, high;
    };
    for (const Mask& m : {Mask{0, 0xFFFFFFFFu, 0x80000000u}, Mask{1, 0x7FFFFFFFu, 0xC0000000u},
                          Mask{16, 0x0000FFFFu, 0xFFFF8000u}, Mask{31, 0x00000001u, 0xFFFFFFFFu}}) {
        EXPECT_EQ(gShell.lowMasks[m.n], m.low) << m.n;
        EXPECT_EQ(gShell.highMasks[m.n], m.high) << m.n;
    }
    DisposeNamedFlagRegistry();
    ReleaseEngineMenus();
    FreeTitleRegistry();
    TbxSetGrowZone(nullptr);
    ResetErrorReporting();
    // The text tables took the toolbox's international record.
    TbxResetInternationalSettings();
    TbxCloseResFile(program);
}

// The splash picture is 'PICT' 5002 drawn at the window's origin, its size
// kept; without the picture nothing is drawn.
TEST(EngineSplash, DrawsPicture5002AtTheWindowOrigin) {
    fs::path path = fs::temp_directory_path() / ("qz_splash_" + std::to_string(::getpid()) + ".RSR");
    fs::remove(path);
    TbxCreateResFile(path.c_str());
    int16_t saved = TbxCurResFile();
    int16_t ref = TbxOpenResFile(path.c_str());
    ASSERT_GT(ref, 0);
    GrafPort window{}, other{};
    GrafPtr before = nullptr;
    TbxGetPort(&before);
    TbxSetPort(&other);
    TbxClearPresentationLog();
    DrawSplashPicture(&window);
    for (const std::string& line : TbxPresentationLog())
        EXPECT_NE(line.rfind("DrawPicture", 0), 0u) << "no 'PICT' 5002";
    Rect frame = {10, 20, 60, 120};
    Handle picture = TbxOpenPicture(&frame);
    TbxClosePicture();
    ASSERT_NE(picture, 0u);
    TbxAddResource(picture, MakeFourCharCode("PICT"), 5002, reinterpret_cast<const uint8_t*>("\0"));
    TbxClearPresentationLog();
    DrawSplashPicture(&window);
    const std::vector<std::string>& log = TbxPresentationLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("DrawPicture", 0) == 0; }), 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawPicture 0 0 50 100"), log.end());
    GrafPtr after = nullptr;
    TbxGetPort(&after);
    EXPECT_EQ(after, &other) << "the current port is put back";
    TbxSetPort(before);
    TbxCloseResFile(ref);
    TbxUseResFile(saved);
    fs::remove(path);
}

// The font-information replacement lifts the ascent to the customised line
// step for fonts other than 0 and 3, and goes when removed.
TEST_F(EngineGlobals, FontInformationReplacementFollowsTheCustomisation) {
    std::vector<uint8_t> custom(92, 0);
    custom[60] = 4; // the least leading, 4 * 256, stored most significant byte first
    SetCustomSettings(custom.data(), int32_t(custom.size()));
    InstallDeferredCallbacks();
    GrafPort port{};
    port.txSize = 12;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(&port);
    struct Case {
        int16_t font;
        bool installed;
        int16_t ascent;
    };
    for (const Case& c : {Case{2, false, 12}, Case{2, true, 16}, Case{0, true, 12}, Case{3, true, 12}}) {
        c.installed ? InstallToolboxPatch() : RemoveToolboxPatch();
        port.txFont = c.font;
        FontInfo info{};
        TbxGetFontInfo(&info);
        EXPECT_EQ(info.ascent, c.ascent) << "font " << c.font << " installed " << c.installed;
        EXPECT_EQ(info.descent, 3);
    }
    InstallToolboxPatch(); // twice changes nothing
    RemoveToolboxPatch();
    port.txFont = 2;
    FontInfo info{};
    TbxGetFontInfo(&info);
    EXPECT_EQ(info.ascent, 12);
    TbxSetPort(saved);
    std::fill(custom.begin(), custom.end(), 0);
    SetCustomSettings(custom.data(), int32_t(custom.size()));
}

TEST(EngineStringLists, GetStringFromListStaysInsideTheHandle) {
    std::vector<uint8_t> bytes = {0, 0, 3, 'o', 'n', 'e', 3, 't', 'w', 'o'};
    int16_t count = 2;
    std::memcpy(bytes.data(), &count, 2);
    Handle list = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(list), bytes.data(), bytes.size());
    struct Case {
        int16_t n;
        const char* expected;
    };
    for (const Case& c : {Case{1, "one"}, Case{2, "two"}, Case{0, ""}, Case{3, ""}}) {
        uint8_t out[256];
        GetStringFromList(list, c.n, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.expected) << c.n;
    }
    count = 3; // claims a third item past the end
    std::memcpy(TbxDeref(list), &count, 2);
    TbxDeref(list)[6] = 9; // the second item runs past the end
    uint8_t out[256];
    GetStringFromList(list, 2, out);
    EXPECT_EQ(out[0], 0);
    TbxDisposeHandle(list);
}

// Start-up builds the command order with the collation tables it has just
// loaded and keeps it as 'TR2#' 8, most significant byte first; the order
// reads back the same from there, and a stored order is taken as it stands.
// (Without loaded tables every name maps to 0 and the comparison falls back
// on the lengths alone, which put "beta" before "alpha".)
TEST(EngineStringLists, SortedCommandListIsBuiltInNameOrderAndStoredHighByteFirst) {
    const InternationalTables savedTables = GetInternationalTables();
    fs::path path = fs::temp_directory_path() / ("qz_sorted_" + std::to_string(::getpid()) + ".RSR");
    fs::remove(path);
    TbxCreateResFile(path.c_str());
    int16_t saved = TbxCurResFile();
    int16_t ref = TbxOpenResFile(path.c_str());
    ASSERT_GT(ref, 0);
    // Command 258 pins the byte order; 5 to 257 have no name.
    std::vector<std::string> items(258);
    items[0] = "beta";
    items[1] = "@hidden";
    items[2] = "alpha";
    items[3] = "alpha";
    items[257] = "aardvark";
    std::vector<uint8_t> names = {0, 0};
    int16_t count = int16_t(items.size());
    std::memcpy(names.data(), &count, 2);
    for (const std::string& n : items) {
        names.push_back(uint8_t(n.size()));
        names.insert(names.end(), n.begin(), n.end());
    }
    Handle list = TbxNewHandle(int32_t(names.size()));
    std::memcpy(TbxDeref(list), names.data(), names.size());
    TbxAddResource(list, MakeFourCharCode("STR#"), 8, reinterpret_cast<const uint8_t*>("\0"));
    auto numbers = [] {
        ResetSortedCommandList();
        Handle sorted = SortedCommandList();
        std::vector<int16_t> out(size_t(TbxGetHandleSize(sorted) / 2));
        std::memcpy(out.data(), TbxDeref(sorted), out.size() * 2);
        return out;
    };
    // A list sorted before the tables exist is not kept by the load.
    GetInternationalTables() = InternationalTables{};
    ResetSortedCommandList();
    SortedCommandList();
    LoadInternationalTables();
    const std::vector<uint8_t> stored = {0x01, 0x02, 0x00, 0x03, 0x00, 0x01};
    EXPECT_EQ(GetInternationalTables().functionsByName, stored)
        << "aardvark, alpha, beta; wildcard names and repeats left out";
    Handle written = TbxGet1Resource(MakeFourCharCode("TR2#"), 8);
    ASSERT_NE(written, Handle(0));
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(written), TbxDeref(written) + TbxGetHandleSize(written)), stored);
    EXPECT_EQ(numbers(), (std::vector<int16_t>{258, 3, 1})) << "read back from 'TR2#' 8";
    const uint8_t order[] = {0, 5, 1, 2, 0, 9};
    std::memcpy(TbxDeref(written), order, 6);
    EXPECT_EQ(numbers(), (std::vector<int16_t>{5, 258, 9}));
    TbxRmveResource(written);
    TbxDisposeHandle(written);
    EXPECT_EQ(numbers(), (std::vector<int16_t>{258, 3, 1})) << "sorted again without 'TR2#' 8";
    ResetSortedCommandList();
    TbxCloseResFile(ref);
    TbxUseResFile(saved);
    ResetUtilState();
    GetInternationalTables() = savedTables;
    fs::remove(path);
}

} // namespace
