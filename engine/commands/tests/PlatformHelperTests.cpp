// The platform helpers of the commands: file associations and system facts.
#include "engine/services/TextTables.h"
#include "engine/services/EngineGlobals.h"
#include "engine/commands/platform/FileAssociations.h"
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

// Runs the platform helpers against the emulated toolbox and Win32 layers and checks what they
// leave behind there: registry values, options, logged calls, window geometry. Association tests
// store a string list as a resource, call RegisterFileAssociations and read the registry back. The
// system fact tests set metrics, keys or settings first, and clear gVersionFlags where the order
// of questions matters. The window and dialog tests put local addresses, a scripted responder or a
// hand-built menu in place of real windows. Much of this state is global, so a test that changes
// it puts it back before the next one runs.
class FileAssociations : public ::testing::Test {
protected:
    // The variable must be set before a test touches the registry, so that settings kept under
    // QZ_CONFIG_DIR go to this test's own temporary folder and cannot carry over into another
    // test.
    void SetUp() override { setenv("QZ_CONFIG_DIR", config_.path().c_str(), 1); }
    void TearDown() override {
        // file_ stays 0 until UseList has run, so a test that never opened a list closes nothing.
        if (file_ > 0) TbxCloseResFile(file_);
        // gUtil is global, and one test here turns the mode on. Left at 1, it would stop later
        // tests from registering anything.
        gUtil.DoubleByteMode = 0;
        unsetenv("QZ_CONFIG_DIR");
    }
    // A resource file holding 'STR#' 181 with the items, current.
    void UseList(const std::vector<std::string>& items) {
        // The counter gives each call a new name, assoc1.RSR and then assoc2.RSR, so a second list
        // in one test never meets the first one's resource.
        std::string path = folder_ / ("assoc" + std::to_string(++files_) + ".RSR");
        TbxCreateResFile(path.c_str());
        file_ = TbxOpenResFile(path.c_str());
        // The data is a 16-bit count in the machine's byte order, then each string behind its
        // length byte. The list {".QZB"} becomes the count 1, the byte 4 and four characters, 7
        // bytes in all. A string must stay within 255 characters to fit its length byte.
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
        // Writes the added resource out to the file now, while it is still the current one.
        TbxUpdateResFile(file_);
    }
    static std::string Value(const std::string& key) {
        win32::HKEY k = nullptr;
        if (win32::RegOpenKeyExA(win32::HKEY_CLASSES_ROOT, key.c_str(), 0, 0, &k) != 0) return "<none>";
        // Zero-filled, because the result is built as a C string that ends at the first zero byte.
        char data[512] = {0};
        win32::DWORD size = sizeof data, type = 0;
        long r = win32::RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<uint8_t*>(data), &size);
        win32::RegCloseKey(k);
        return r == 0 ? std::string(data) : "<none>";
    }
    // Asks for the path the same way the helper's results are expected to show it, so the tests
    // hold wherever the test program is built.
    static std::string Program() {
        char path[256];
        win32::GetModuleFileNameA(nullptr, path, sizeof path);
        return path;
    }
    TempFolder config_, folder_;
    int16_t file_ = 0;
    int files_ = 0;
};

// The list is read in fours: extension, class name, description and icon suffix. The first four
// give .QZB the class QZ.Structure, and the suffix ",1" is appended to the program's path for
// DefaultIcon. Three groups are used to show that .QZB alone gets the shell commands, while the
// others still get their class, description and icon.
TEST_F(FileAssociations, StructureExtensionsGetTheOpenCommand) {
    UseList({".QZB", "QZ.Structure", "Structure", ",1", ".qzc", "QZ.Lower", "Lower", ",2", ".QZD", "QZ.Data",
             "Data", ",3"});
    RegisterFileAssociations();
    EXPECT_EQ(Value(".QZB"), "QZ.Structure");
    EXPECT_EQ(Value("QZ.Structure"), "Structure");
    // Program path and argument are each in quotes, so paths with spaces stay whole.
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

// Two separate reasons to write nothing: a list whose first string is empty, and double-byte mode
// with a list that would otherwise register.
TEST_F(FileAssociations, NothingWrittenForAnEmptyListOrDoubleByteMode) {
    UseList({"", "QZ.Structure", "Structure", ",1"});
    RegisterFileAssociations();
    // Looks at the class name, since the extension in this list is empty and gives no key to ask
    // for.
    EXPECT_EQ(Value("QZ.Structure"), "<none>");
    // UseList overwrites file_, so the first file has to be closed here; TearDown closes just the
    // last one.
    TbxCloseResFile(file_);
    UseList({".QZB", "QZ.Structure", "Structure", ",1"});
    gUtil.DoubleByteMode = 1;
    RegisterFileAssociations();
    EXPECT_EQ(Value(".QZB"), "<none>");
}

} // namespace

#include "engine/services/platform/SystemInfo.h"
#include "platform/toolbox/Environment.h"
#include "platform/win32/Input.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/tests/ChildProcess.h"

#include <sys/resource.h>

#include <utility>

namespace {

// With metric 23 at 1 the right button sets bit 0 and the left one bit 1, so both together give 3.
// With the metric back at 0 and the right button up, the left button alone gives 1.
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

// The order of the calls is the point. On cleared flags the first IsWindowsNT answers false, and
// the same question answers true once the earlier ones have been asked. Moving or dropping a line
// here changes the expected answers.
TEST(SystemInfo, VersionFlagsAfterTheFirstQuestion) {
    // The flags are global and other tests fill them in, so they are cleared to get the state
    // before any question.
    gVersionFlags = VersionFlags{};
    EXPECT_FALSE(IsWindowsNT());
    EXPECT_FALSE(IsWindows9x());
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_FALSE(IsLegacyWindows());
    EXPECT_EQ(GetProcessorType(), 8664);
    EXPECT_EQ(GetPageSize() % 4096, 0u);
}

// The option is set to 7 beforehand, a value the test can recognise afterwards.
// SetupPrintingMethod is run on and off twice, first without a stored method and then with method
// 1, and 7 has to survive both rounds.
TEST(SystemInfo, PrintingMethodLeavesOption155OnNt) {
    TempFolder config;
    setenv("QZ_CONFIG_DIR", config.path().c_str(), 1);
    gVersionFlags = VersionFlags{};
    TbxSetOption(1, 155, 7);
    gPrintingMethod = PrintingMethodState{};
    SetupPrintingMethod(true);
    SetupPrintingMethod(false);
    // With 0 as its first argument TbxSetOption reads: it returns the present value, and the last
    // argument does not replace it, as the second read below shows.
    EXPECT_EQ(TbxSetOption(0, 155, 0), 7);
    // Method 1 from the settings: clipping 1, the option still untouched on NT.
    win32::WritePrivateProfileStringA("PRINTING", "Method", "1", "VIDUDOV.INI");
    SetupPrintingMethod(true);
    EXPECT_EQ(gPrintingMethod.clipping, 1);
    EXPECT_FALSE(gPrintingMethod.optionChanged);
    SetupPrintingMethod(false);
    EXPECT_EQ(TbxSetOption(0, 155, 0), 7);
    // A null key name removes the whole PRINTING section, so the method does not outlast the test.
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

// Asks for one byte more than a page, so rounding has to give two: with 4096-byte pages, 4097
// becomes 8192. Locking may be refused on the machine running the test, so a locked size of 0 is
// accepted as well.
TEST(SystemInfo, LockedMemoryRoundsToPagesAndFreesWhatItLocked) {
    // The answer is dropped. The call is made for the version flags, which are not settled until a
    // question has been asked.
    IsWindows9x();
    int32_t page = int32_t(GetPageSize());
    auto before = WorkingSet();
    int32_t locked = -1;
    auto* block = static_cast<uint8_t*>(AllocateLockedMemory(page + 1, &locked));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(locked == 2 * page || locked == 0) << locked;
    // Writes the full two pages, not just the bytes asked for, so a block that was not really
    // rounded up would fault here.
    std::memset(block, 0x5A, size_t(2 * page));
    if (locked) {
        // Locking raises the minimum working set by the number of bytes locked; when nothing was
        // locked there is no rise to check.
        EXPECT_EQ(WorkingSet().first, before.first + size_t(locked));
    }
    FreeLockedMemory(block, 2 * page, locked);
    EXPECT_EQ(WorkingSet(), before);
    // A block is released whole: freeing it again finds nothing.
    EXPECT_FALSE(win32::VirtualFree(block, 0, win32::MEM_RELEASE));
}

// Runs in a child process, because a lowered hard limit and a dropped user id cannot be taken back
// and would affect every later test. The child reports through its exit status: 0 is success, 2
// means the rights could not be given up, and each other number marks the step that failed.
TEST(SystemInfo, LockedMemoryWorksWhenLockingIsRefused) {
    int status = InChild([] {
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) return 3;
        // The superuser locks regardless of the limit: become nobody.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 2;
        IsWindows9x();
        int32_t page = int32_t(GetPageSize());
        auto before = WorkingSet();
        int32_t locked = -1;
        // Rounds up to three whole pages: with 4096-byte pages, 12283 becomes 12288. The fill
        // below relies on that.
        auto* block = static_cast<uint8_t*>(AllocateLockedMemory(3 * page - 5, &locked));
        if (!block) return 1;
        if (locked != 0) return 5;
        // Nothing was locked, so the working set stays as it was, and
        // freeing the block leaves it so.
        if (WorkingSet() != before) return 6;
        std::memset(block, 0x5A, size_t(3 * page));
        FreeLockedMemory(block, 3 * page, locked);
        return WorkingSet() == before ? 0 : 4;
    });
    // Status 2 says nothing about the helper, so the test is skipped and not failed.
    if (status == 2) GTEST_SKIP() << "the test cannot give up the right to lock memory";
    EXPECT_EQ(status, 0);
}

// Red is the low byte of the system colour and blue is bits 16 to 23. Multiplying by 257 repeats
// the byte in both halves of a 16-bit component: 0xC0 becomes 0xC0C0, and 0xFF becomes 0xFFFF, the
// full range.
TEST(SystemInfo, SystemColoursAsRgb) {
    ReadSystemColors();
    EXPECT_EQ(gSystemColors.buttonFace, win32::GetSysColor(15));
    uint32_t face = gSystemColors.buttonFace;
    EXPECT_EQ(gSystemColors.buttonFaceRGB.red, (face & 0xFF) * 257);
    EXPECT_EQ(gSystemColors.buttonFaceRGB.blue, ((face >> 16) & 0xFF) * 257);
}

TEST(SystemInfo, ProgramFileNameIsTheNameAlone) {
    char path[4096];
    win32::DWORD n = win32::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string whole(path, n);
    // Empties the stored name, a string led by its length byte, so a name left from earlier cannot
    // pass the checks.
    gShell.applicationName[0] = 0;
    StoreProgramFileName();
    std::string name(reinterpret_cast<const char*>(gShell.applicationName + 1), gShell.applicationName[0]);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(whole.substr(whole.size() - name.size()), name);
    // The character just before the name must be the separator. Without this check a name cut
    // short at its front would still pass as the end of the path.
    EXPECT_EQ(whole[whole.size() - name.size() - 1], '/');
}

} // namespace

#include "engine/services/platform/WindowHelpers.h"
#include "framework/graphics/Colors.h"
#include "platform/toolbox/Presentation.h"

#include <cstdio>

namespace {

// The expected log lines are built from the same system colours the helper reads, 15 for the back
// and 18 for the text, so the test does not depend on particular colours. With the option at 0
// nothing may be logged; at 1 the back colour comes before the fore colour.
TEST(WindowHelpers, SystemButtonColorsOnlyWithTheOption) {
    RGBColor face, text;
    ColorToRGB(win32::GetSysColor(15), &face);
    ColorToRGB(win32::GetSysColor(18), &text);
    char back[64], fore[64];
    std::snprintf(back, sizeof back, "RGBBackColor %u %u %u", face.red, face.green, face.blue);
    std::snprintf(fore, sizeof fore, "RGBForeColor %u %u %u", text.red, text.green, text.blue);
    TbxClearPresentationLog();
    gShell.systemColorOption = 0;
    UseSystemButtonColors();
    EXPECT_TRUE(TbxPresentationLog().empty());
    gShell.systemColorOption = 1;
    UseSystemButtonColors();
    gShell.systemColorOption = 0;
    EXPECT_EQ(TbxPresentationLog(), (std::vector<std::string>{back, fore}));
    TbxClearPresentationLog();
}

// Each row gives a window kind and variant and the style block expected for them. Rows with set at
// false expect that no block is installed, so their remaining columns are not looked at.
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
        // Clears the option before each row; otherwise a block from the row before would make an
        // unset row look set.
        TbxSetOption(1, kNativeWindowStyleOption, 0);
        SetNativeWindowStyleForKind(r.kind, 0, r.variant);
        intptr_t option = TbxSetOption(0, kNativeWindowStyleOption, 0);
        EXPECT_EQ(option != 0, r.set) << r.kind << " " << r.variant;
        if (!r.set) continue;
        // The option's value is itself the address of the block, so it may be read only after the
        // check for 0 above.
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

#include "engine/forms/dialogs/Dialogs.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Events.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/WindowPlacement.h"

namespace {

// Sends one event to the window's filter and returns its verdict. The result -1 stands for no
// filter at all, which keeps it apart from the 0 of a refused key.
int16_t Filter(void* window, int16_t kind, uint8_t c) {
    TbxItemProc proc = TbxGetProcForItem(window, 0);
    if (!proc) return -1;
    ToolboxEvent event{};
    event.kind = kind;
    event.message = c;
    return proc(window, &event);
}

// The first four addresses are entered as the engine's dialogs, and their position in that table
// decides which filter each gets. The fifth is left out on purpose, to stand for some other
// window.
TEST(WindowHelpers, KeyFiltersOfTheEngineDialogs) {
    // Just the addresses of these integers matter; they serve as window identities.
    int windows[5];
    for (int i = 0; i < 4; ++i)
        KeyFilterDialogWindows[i] = &windows[i];
    uint8_t point[2];
    std::memcpy(point, GetTextTables().IntlDecimalPoint, 2);
    // The decimal point becomes a comma, stored as length 1 and the character. That is why window
    // 3 takes ',' and refuses '.', while window 2 refuses ',' too.
    GetTextTables().IntlDecimalPoint[0] = 1;
    GetTextTables().IntlDecimalPoint[1] = ',';
    struct Case {
        int window;
        int16_t kind;
        uint8_t c;
        int16_t accepted;
    } cases[] = {
        {0, kKeyDown, 'a', 1},  {0, kKeyDown, '_', 1},  {0, kKeyDown, '!', 0}, {0, kKeyDown, 8, 1},
        {1, kKeyDown, '7', 1},  {2, kKeyDown, 'a', 0},  {2, kKeyDown, 8, 1},   {2, kKeyDown, 28, 1},
        {2, kKeyDown, 29, 1},   {2, kKeyDown, '5', 1},  {2, kKeyDown, ',', 0}, {2, kMouseDown, 'a', 1},
        {3, kKeyDown, ',', 1},  {3, kKeyDown, '.', 0},  {3, kKeyDown, 'x', 0}, {3, kKeyDown, '9', 1},
    };
    for (const Case& c : cases) {
        // Installed anew for each case, since a filter is held by one window at a time.
        InstallKeyFilterForWindow(&windows[c.window]);
        EXPECT_EQ(Filter(&windows[c.window], c.kind, c.c), c.accepted) << c.window << " " << int(c.c);
    }
    // Another window gets none, and the previous one loses its filter.
    InstallKeyFilterForWindow(&windows[4]);
    EXPECT_EQ(TbxGetProcForItem(&windows[4], 0), nullptr);
    EXPECT_EQ(TbxGetProcForItem(&windows[3], 0), nullptr);
    InstallKeyFilterForWindow(&windows[2]);
    RemoveKeyFilter();
    EXPECT_EQ(TbxGetProcForItem(&windows[2], 0), nullptr);
    // The table points into this function's stack, so it must be emptied before the test returns.
    for (void*& w : KeyFilterDialogWindows)
        w = nullptr;
    std::memcpy(GetTextTables().IntlDecimalPoint, point, 2);
    TbxResetDialogs();
}

// Plays the user in list dialogs: it keeps what it was shown and returns the answer set
// beforehand. The file, folder and colour dialogs do nothing or decline.
class ListResponder : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t dialogId, const std::vector<std::string>& lines, int32_t selected) override {
        seenDialog = dialogId;
        seenLines = lines;
        seenSelected = selected;
        return answer;
    }
    int32_t answer = 0, seenDialog = 0, seenSelected = 0;
    std::vector<std::string> seenLines;
};

// A menu record: id, title, then each item and four bytes, and a zero.
Handle MenuRecord(int16_t id, const std::vector<std::string>& items) {
    // The fixed part is zeroed and then gets its id in the first two bytes; title and items follow
    // from kMenuDataOffset on.
    std::vector<uint8_t> bytes(kMenuDataOffset, 0);
    std::memcpy(bytes.data(), &id, 2);
    for (const std::string& text : std::vector<std::string>{"Title"}) {
        bytes.push_back(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    for (const std::string& text : items) {
        bytes.push_back(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.insert(bytes.end(), 4, 0);
    }
    // A zero where the next item's length byte would be ends the list.
    bytes.push_back(0);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

TEST(WindowHelpers, PopUpListDialogGivesTheMenuAndTheChosenLine) {
    Handle menu = MenuRecord(300, {"One", "Two", "Three"});
    // No responder: cancelled, item 0.
    EXPECT_EQ(RunPopUpListDialog(menu), 300 << 16);
    ListResponder responder;
    win32::SetDialogResponder(&responder);
    for (int32_t answer : {2, 0, 3, 9}) {
        responder.answer = answer;
        int32_t item = answer >= 1 && answer <= 3 ? answer : 0;
        EXPECT_EQ(RunPopUpListDialog(menu), (300 << 16) + item) << answer;
    }
    EXPECT_EQ(responder.seenDialog, 103);
    EXPECT_EQ(responder.seenLines, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(responder.seenSelected, 1);
    // The responder lives on this function's stack, so it has to be taken out before the test
    // ends.
    win32::SetDialogResponder(nullptr);
    TbxDisposeHandle(menu);
}

// First the desktop, which is the screen metrics as they are, then a frame with and without a tool
// bar and as an icon.
TEST(WindowHelpers, MainWindowBoundsOfDesktopAndFrame) {
    win32::SetSystemMetric(win32::SM_CXSCREEN, 1024);
    win32::SetSystemMetric(win32::SM_CYSCREEN, 768);
    Rect r{};
    GetMainWindowBounds(&r, true);
    EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{0, 0, 768, 1024}));
    int frameStorage = 0;
    auto* frame = reinterpret_cast<win32::HWND>(&frameStorage);
    win32::WINDOWPLACEMENT placement{};
    placement.rcNormalPosition = {10, 20, 610, 420};
    placement.ptMinPosition = {5, 7};
    // All three bottoms include 20 beyond the height: 480 + 20 = 500 for the open frame. For the
    // icon the numbers come from the placement: 610 - 5 = 605 for the right edge and 420 - 7 + 20
    // = 433 for the bottom. A tool bar moves just the top, to 30.
    struct Case {
        bool toolBar, iconic;
        int top, bottom, right;
    } cases[] = {{false, false, 0, 500, 800}, {true, false, 30, 500, 800}, {false, true, 0, 433, 605}};
    for (const Case& c : cases) {
        win32::SetWindowGeometry(frame, 800, 480, c.iconic, placement);
        GetFrameWindowBounds(frame, c.toolBar, &r);
        EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{c.top, 0, c.bottom, c.right}))
            << c.toolBar << c.iconic;
    }
    win32::ForgetWindowGeometry(frame);
    win32::ResetInput();
}

} // namespace

#include "engine/services/Printing.h"

namespace {

// Checks the order and arguments of toolbox calls through the records the toolbox layer keeps,
// which is why the records are reset at both ends.
TEST(WindowHelpers, RecordedCallsOfControlsDialogsAndPrintRecords) {
    TbxResetDialogs();
    Handle control = TbxNewHandleClear(sizeof(ControlRecord));
    auto* record = reinterpret_cast<ControlRecord*>(TbxDeref(control));
    record->contrlRect = {1, 2, 11, 22};
    // Starts out visible, so the test can tell that the control is hidden during the change and
    // gets its old value back.
    record->contrlVis = 255;
    Rect bounds{100, 50, 130, 250};
    SetControlBounds(control, &bounds);
    // The handle is dereferenced again, since the pointer taken before the call need not hold
    // after it.
    record = reinterpret_cast<ControlRecord*>(TbxDeref(control));
    EXPECT_EQ((std::vector<int>{record->contrlRect.top, record->contrlRect.left, record->contrlRect.bottom,
                                record->contrlRect.right}),
              (std::vector<int>{100, 50, 130, 250}));
    EXPECT_EQ(record->contrlVis, 255);
    const auto& calls = TbxRecordedControlCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].size);
    // The move gets left 50 and top 100; the size call after it gets width 250 - 50 = 200 and
    // height 130 - 100 = 30.
    EXPECT_EQ(calls[0].a, 50);
    EXPECT_EQ(calls[0].b, 100);
    EXPECT_TRUE(calls[1].size);
    EXPECT_EQ(calls[1].a, 200);
    EXPECT_EQ(calls[1].b, 30);
    for (const auto& call : calls)
        EXPECT_EQ(call.visible, 0) << "nothing drawn between the two calls";
    TbxDisposeHandle(control);

    SetSaveDialogFileType(MakeFourCharCode("TEXT"));
    EXPECT_EQ(TbxGetFileDialogTypes().count, 1);
    EXPECT_EQ(TbxGetFileDialogTypes().second, 0);
    EXPECT_EQ(TbxGetFileDialogTypes().type, MakeFourCharCode("TEXT"));

    // Bytes 1 to 120, none of them zero, so a part left uncopied in the cleared record would show.
    uint8_t print[120];
    for (int i = 0; i < 120; ++i)
        print[i] = uint8_t(i + 1);
    // The global record is swapped for one the test owns and put back at the end, so other tests
    // keep theirs.
    Handle saved = GlobalPrintRecord();
    GlobalPrintRecord() = TbxNewHandleClear(120);
    Handle kept = GlobalPrintRecord();
    SetPrintRecordData(print);
    // The old record is released once, yet the global handle stays the same one and receives the
    // new bytes.
    ASSERT_EQ(TbxReleasedPrintRecords().size(), 1u);
    EXPECT_EQ(TbxReleasedPrintRecords()[0], kept);
    EXPECT_EQ(GlobalPrintRecord(), kept);
    EXPECT_EQ(std::memcmp(TbxDeref(kept), print, 120), 0);
    TbxDisposeHandle(kept);
    GlobalPrintRecord() = saved;
    TbxResetDialogs();
}

} // namespace
