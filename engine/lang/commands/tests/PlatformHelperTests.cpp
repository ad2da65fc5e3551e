// The platform helpers of the commands: file associations and system facts.
#include "engine/lang/commands/platform/FileAssociations.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Files.h"
#include "platform/win32/Registry.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The platform helpers are called directly, without method text, and judged by what they leave in
// the registry, in globals and in toolbox options. They cover file associations, mouse buttons,
// version flags, the printing method, locked memory, system colours and native window styles. Much
// of that state outlives a test, so tests clear what they depend on and put back what they
// changed. Those that write registry keys or settings first point QZ_CONFIG_DIR at a temporary
// folder.
class FileAssociations : public ::testing::Test {
protected:
    void SetUp() override { setenv("QZ_CONFIG_DIR", config_.path().c_str(), 1); }
    void TearDown() override {
        // Only the list opened last is closed here; a test that calls UseList twice must close the
        // first file itself, since file_ is overwritten.
        if (file_ > 0) TbxCloseResFile(file_);
        gUtil.DoubleByteMode = 0;
        unsetenv("QZ_CONFIG_DIR");
    }
    // A resource file holding 'STR#' 181 with the items, current.
    void UseList(const std::vector<std::string>& items) {
        // The running number gives each list a new file, so a second list in one test does not
        // meet the first one's resource.
        std::string path = folder_ / ("assoc" + std::to_string(++files_) + ".RSR");
        TbxCreateResFile(path.c_str());
        file_ = TbxOpenResFile(path.c_str());
        // The resource is a two-byte count followed by the strings, each behind its length byte:
        // ".QZB" is stored as 4 and then its four characters. An item can therefore have at most
        // 255 characters.
        std::vector<uint8_t> data(2);
        uint16_t count = uint16_t(items.size());
        std::memcpy(data.data(), &count, 2);
        for (const std::string& s : items) {
            data.push_back(uint8_t(s.size()));
            data.insert(data.end(), s.begin(), s.end());
        }
        Handle h = TbxNewHandle(int32_t(data.size()));
        std::memcpy(TbxDeref(h), data.data(), data.size());
        TbxAddResource(h, MakeFourCharCode("STR#"), 181, reinterpret_cast<const uint8_t*>("\0"));
        TbxUpdateResFile(file_);
    }
    static std::string Value(const std::string& key) {
        win32::HKEY k = nullptr;
        if (win32::RegOpenKeyExA(win32::HKEY_CLASSES_ROOT, key.c_str(), 0, 0, &k) != 0) return "<none>";
        char data[512] = {0};
        win32::DWORD size = sizeof data, type = 0;
        long r = win32::RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<uint8_t*>(data), &size);
        win32::RegCloseKey(k);
        return r == 0 ? std::string(data) : "<none>";
    }
    // The registration writes the running program's path into commands and icons; under test that
    // is the test executable itself.
    static std::string Program() {
        char path[256];
        win32::GetModuleFileNameA(nullptr, path, sizeof path);
        return path;
    }
    TempFolder config_, folder_;
    int16_t file_ = 0;
    int files_ = 0;
};

// The list is read in fours: extension, type name, description and icon suffix. The first four
// make .QZB point to QZ.Structure, described as Structure, with the program's path plus ",1" as
// its icon.
TEST_F(FileAssociations, StructureExtensionsGetTheOpenCommand) {
    UseList({".QZB", "QZ.Structure", "Structure", ",1", ".qzc", "QZ.Lower", "Lower", ",2", ".QZD", "QZ.Data",
             "Data", ",3"});
    RegisterFileAssociations();
    EXPECT_EQ(Value(".QZB"), "QZ.Structure");
    EXPECT_EQ(Value("QZ.Structure"), "Structure");
    EXPECT_EQ(Value("QZ.Structure\\shell\\open\\command"), "\"" + Program() + "\" \"%1\"");
    EXPECT_EQ(Value("QZ.Structure\\shell\\open\\ddeexec"), "[open(%1)]");
    EXPECT_EQ(Value("QZ.Structure\\shell\\open\\ddeexec\\application"), "QZ");
    EXPECT_EQ(Value("QZ.Structure\\DefaultIcon"), Program() + ",1");
    // Other extensions, and other letter cases, get no open command.
    EXPECT_EQ(Value(".qzc"), "QZ.Lower");
    EXPECT_EQ(Value("QZ.Lower\\shell\\open\\command"), "<none>");
    EXPECT_EQ(Value("QZ.Data"), "Data");
    EXPECT_EQ(Value("QZ.Data\\DefaultIcon"), Program() + ",3");
    EXPECT_EQ(Value("QZ.Data\\shell\\open\\command"), "<none>");
}

TEST_F(FileAssociations, NothingWrittenForAnEmptyListOrDoubleByteMode) {
    // Only the first extension is empty; the rest of the group is filled in, yet nothing is
    // written.
    UseList({"", "QZ.Structure", "Structure", ",1"});
    RegisterFileAssociations();
    EXPECT_EQ(Value("QZ.Structure"), "<none>");
    TbxCloseResFile(file_);
    UseList({".QZB", "QZ.Structure", "Structure", ",1"});
    // This list would register .QZB in normal mode, so the missing key can only come from the
    // double-byte mode.
    gUtil.DoubleByteMode = 1;
    RegisterFileAssociations();
    EXPECT_EQ(Value(".QZB"), "<none>");
}

} // namespace

#include "engine/lang/commands/platform/SystemInfo.h"
#include "platform/toolbox/Environment.h"
#include "platform/win32/Input.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/tests/ChildProcess.h"

#include <sys/resource.h>

#include <utility>

namespace {

// With metric 23 at 1 the right button counts as 1 and the left as 2, so both held give 3. With
// the swap off, the left button alone gives 1.
TEST(SystemInfo, MouseButtonsFollowTheSwap) {
    win32::ResetInput();
    win32::SetSystemMetric(23, 1);
    win32::SetKeyDown(win32::VK_RBUTTON, true);
    EXPECT_EQ(GetMouseButtonState(), 1);
    win32::SetKeyDown(win32::VK_LBUTTON, true);
    EXPECT_EQ(GetMouseButtonState(), 3);
    win32::SetSystemMetric(23, 0);
    win32::SetKeyDown(win32::VK_RBUTTON, false);
    EXPECT_EQ(GetMouseButtonState(), 1);
    win32::ResetInput();
}

TEST(SystemInfo, VersionFlagsAfterTheFirstQuestion) {
    // The flags must be cleared for the order of calls to matter: the first IsWindowsNT answers
    // false, and the same question asked again answers true.
    gVersionFlags = VersionFlags{};
    EXPECT_FALSE(IsWindowsNT());
    EXPECT_FALSE(IsWindows9x());
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_FALSE(IsLegacyWindows());
    EXPECT_EQ(GetProcessorType(), 8664);
    EXPECT_EQ(GetPageSize() % 4096, 0u);
}

TEST(SystemInfo, PrintingMethodLeavesOption155OnNt) {
    TempFolder config;
    setenv("QZ_CONFIG_DIR", config.path().c_str(), 1);
    gVersionFlags = VersionFlags{};
    // A first argument of 1 stores the option and 0 reads it back. The 7 is a marker that must
    // survive both switching the printing method on and switching it off.
    TbxSetOption(1, 155, 7);
    gPrintingMethod = PrintingMethodState{};
    SetupPrintingMethod(true);
    SetupPrintingMethod(false);
    EXPECT_EQ(TbxSetOption(0, 155, 0), 7);
    // Method 1 from the settings: clipping 1, the option still untouched on NT.
    win32::WritePrivateProfileStringA("PRINTING", "Method", "1", "VIDUDOV.INI");
    SetupPrintingMethod(true);
    EXPECT_EQ(gPrintingMethod.clipping, 1);
    EXPECT_FALSE(gPrintingMethod.optionChanged);
    SetupPrintingMethod(false);
    EXPECT_EQ(TbxSetOption(0, 155, 0), 7);
    // A null key removes the whole section.
    win32::WritePrivateProfileStringA("PRINTING", nullptr, nullptr, "VIDUDOV.INI");
    TbxSetOption(1, 155, 0);
    gPrintingMethod = PrintingMethodState{};
    unsetenv("QZ_CONFIG_DIR");
}

// The working-set bounds as the platform keeps them.
std::pair<size_t, size_t> WorkingSet() {
    win32::SIZE_T minimum = 0, maximum = 0;
    win32::GetProcessWorkingSetSize(win32::GetCurrentProcess(), &minimum, &maximum);
    return {minimum, maximum};
}

TEST(SystemInfo, LockedMemoryRoundsToPagesAndFreesWhatItLocked) {
    // The answer is dropped; the call is there so that the version has been asked for before
    // memory is allocated.
    IsWindows9x();
    int32_t page = int32_t(GetPageSize());
    auto before = WorkingSet();
    int32_t locked = -1;
    // One byte more than a page needs two: with pages of 4096 bytes, 4097 becomes 8192. Filling
    // both pages below shows that the rounded size is usable.
    auto* block = static_cast<uint8_t*>(AllocateLockedMemory(page + 1, &locked));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(locked == 2 * page || locked == 0) << locked;
    std::memset(block, 0x5A, size_t(2 * page));
    // A successful lock raises the minimum working set by the locked bytes, and freeing must bring
    // both bounds back. If the system refuses the lock, locked is 0 and this check is passed over.
    if (locked) EXPECT_EQ(WorkingSet().first, before.first + size_t(locked));
    FreeLockedMemory(block, 2 * page, locked);
    EXPECT_EQ(WorkingSet(), before);
    // A block is released whole: freeing it again finds nothing.
    EXPECT_FALSE(win32::VirtualFree(block, 0, win32::MEM_RELEASE));
}

TEST(SystemInfo, LockedMemoryWorksWhenLockingIsRefused) {
    // Dropping the limit and the user cannot be undone, so it happens in a child process. Its
    // status names the step that failed; 0 is success, and 2 only skips the test.
    int status = InChild([] {
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) return 3;
        // The superuser locks regardless of the limit: become nobody.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 2;
        IsWindows9x();
        int32_t page = int32_t(GetPageSize());
        auto before = WorkingSet();
        int32_t locked = -1;
        // Five bytes short of three pages still rounds up to three: 12283 becomes 12288 with pages
        // of 4096 bytes.
        auto* block = static_cast<uint8_t*>(AllocateLockedMemory(3 * page - 5, &locked));
        if (!block) return 1;
        if (locked != 0) return 5;
        std::memset(block, 0x5A, size_t(3 * page));
        FreeLockedMemory(block, 3 * page, locked);
        // Nothing was locked, so the free is given 0 and the minimum working set stays three pages
        // higher than before.
        return WorkingSet().first == before.first + size_t(3 * page) ? 0 : 4;
    });
    if (status == 2) GTEST_SKIP() << "the test cannot give up the right to lock memory";
    EXPECT_EQ(status, 0);
}

TEST(SystemInfo, SystemColoursAsRgb) {
    ReadSystemColors();
    EXPECT_EQ(gSystemColors.buttonFace, win32::GetSysColor(15));
    uint32_t face = gSystemColors.buttonFace;
    // Multiplying by 257 spreads a byte over 16 bits, so 0xFF becomes 65535 and 0x80 becomes
    // 0x8080. Red is the lowest byte of the system colour and blue the third.
    EXPECT_EQ(gSystemColors.buttonFaceRGB.red, (face & 0xFF) * 257);
    EXPECT_EQ(gSystemColors.buttonFaceRGB.blue, ((face >> 16) & 0xFF) * 257);
}

} // namespace

#include "engine/lang/commands/platform/WindowHelpers.h"

namespace {

TEST(WindowHelpers, NativeStyleRowByRow) {
    struct Row {
        int32_t kind, variant;
        bool set;
        uint32_t style, flag;
        uint16_t r1, r2, r3;
        uint32_t flag2, flag3;
    } rows[] = {
        {0, -42, true, 0x84CD0000u, 0, 64432, 64403, 64404, 0, 1},
        {8, 0, true, 0x84CD0000u, 0, 64432, 64403, 64404, 0, 1},
        {3, 2, true, 0x44000000u, 0, 64432, 0, 0, 1, 0},
        {7, 9, true, 0x80800000u, 0, 0, 64430, 64431, 1, 0},
        {0, 0, false, 0, 0, 0, 0, 0, 0, 0},
        {3, 1, false, 0, 0, 0, 0, 0, 0, 0},
        {1, 5, false, 0, 0, 0, 0, 0, 0, 0}, // no front window of kind 5 or more
    };
    for (const Row& r : rows) {
        // Cleared before every row, so that a style left by the row before cannot pass for this
        // row's result.
        TbxSetOption(1, kNativeWindowStyleOption, 0);
        SetNativeWindowStyleForKind(r.kind, 0, r.variant);
        intptr_t option = TbxSetOption(0, kNativeWindowStyleOption, 0);
        EXPECT_EQ(option != 0, r.set) << r.kind << " " << r.variant;
        // A row that sets no style leaves the option at 0, and there is no block to read.
        if (!r.set) continue;
        const NativeWindowStyleBlock* b = reinterpret_cast<const NativeWindowStyleBlock*>(option);
        EXPECT_EQ(b->style, r.style);
        EXPECT_EQ(b->flag, r.flag);
        EXPECT_EQ(b->resources[0], r.r1);
        EXPECT_EQ(b->resources[1], r.r2);
        EXPECT_EQ(b->resources[2], r.r3);
        EXPECT_EQ(b->zero, 0u);
        EXPECT_EQ(b->flag2, r.flag2);
        EXPECT_EQ(b->flag3, r.flag3);
    }
    TbxSetOption(1, kNativeWindowStyleOption, 0);
}

} // namespace
