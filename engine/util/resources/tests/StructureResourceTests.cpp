/*
 * Exercises the settings a structure keeps for itself: long values and raw data, the default list
 * font, the colour table and the shell's fonts, along with the current user's name, idle processes
 * and free space. The fixture sets up two stores, an engine container and a toolbox resource fork,
 * and points the globals StructureResourceRef and StructureFileLocation at them. Several getters
 * keep what they first found, so a test that changes the source must call ResetStructureResources
 * before it can see the new value.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/services/EngineGlobals.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Presentation.h"

namespace {

constexpr FourCharCode kFnum = MakeFourCharCode("fnum");
constexpr FourCharCode kClut = MakeFourCharCode("clut");

// An open structure: its engine container "Base.QZB" (current and default)
// and, unless a test removes it, its resource fork "Base.RSR".
class StructureResources : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // Noted before anything is opened, so that tests can check that work on the fork leaves
        // this file current.
        engineToolboxFile = TbxCurResFile();
        location = LocationOf("Base.QZB");
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        SetDefaultResourceFile(StructureResourceRef);
        // The global points into the fixture itself, so TearDown has to clear it before the
        // fixture is destroyed.
        StructureFileLocation = &location;
        TbxCreateResFile(PathOf("Base.RSR").c_str());
        ASSERT_EQ(TbxResError(), noErr);
    }
    void TearDown() override {
        // Values kept from one test would otherwise answer in the next.
        ResetStructureResources();
        StructureFileLocation = nullptr;
        StructureResourceRef = 0;
        UseTestPasswordSystem(false);
        UsePasswordModuleEntryForTests(nullptr);
        ClearTestProcesses();
        ResourceFixture::TearDown();
    }
    // A colour table in host order: entries (value, red, green, blue).
    static Handle ColorTable(const std::vector<std::array<uint16_t, 4>>& entries) {
        // Eight bytes of header and eight for each entry, so two entries take 24 bytes. The clear
        // leaves the first six header bytes at zero.
        Handle h = TbxNewHandleClear(int32_t(8 + 8 * entries.size()));
        int16_t last = int16_t(entries.size() - 1);
        // Bytes 6 and 7 hold the index of the last entry, not the count: 1 for a table of two.
        std::memcpy(TbxDeref(h) + 6, &last, 2);
        for (size_t i = 0; i < entries.size(); ++i)
            std::memcpy(TbxDeref(h) + 8 + 8 * i, entries[i].data(), 8);
        return h;
    }
    static std::array<uint16_t, 3> Color(int16_t index) {
        // Starts from a colour no test expects, so a black result proves that GetClutColor wrote
        // it.
        RGBColor c{1, 1, 1};
        GetClutColor(index, &c);
        return {c.red, c.green, c.blue};
    }
    FSSpec location;
    int16_t engineToolboxFile = 0;
};

TEST_F(StructureResources, LongSettingsChooseTheirPlaceByTheIdsSign) {
    // Nothing is stored yet, so the third argument comes back as the default.
    EXPECT_EQ(ReadLongResource(kFnum, 128, 3), 3);
    EXPECT_EQ(WriteLongResource(kFnum, 128, 5), 0);
    EXPECT_EQ(ReadLongResource(kFnum, 128, 3), 5);
    EXPECT_EQ(GetResource(kFnum, 128, 1), 0u); // not in the engine store
    EXPECT_EQ(WriteLongResource(kFnum, -128, 6), 0);
    EXPECT_EQ(ReadLongResource(kFnum, -128, 3), 6);
    int32_t value = 0;
    // The stored long has 4 bytes, so a request for 8 is refused with -3; id 129 was not stored at
    // all and gives -2.
    EXPECT_EQ(ReadResourceData(kFnum, 128, &value, 8, 0), -3); // shorter than asked
    EXPECT_EQ(ReadResourceData(kFnum, 129, &value, 4, 0), -2);
    // Nested uses open the fork once and leave the current file alone.
    ASSERT_TRUE(OpenStructureResourceFile());
    int16_t ref = StructureToolboxRef();
    ASSERT_TRUE(OpenStructureResourceFile());
    EXPECT_EQ(StructureToolboxRef(), ref);
    EXPECT_EQ(TbxCurResFile(), engineToolboxFile);
    // Opens are counted: after two of them the first close keeps the same file open, and the
    // second brings the reference to -1.
    CloseStructureResourceFile();
    EXPECT_EQ(StructureToolboxRef(), ref);
    CloseStructureResourceFile();
    EXPECT_EQ(StructureToolboxRef(), -1);
    EXPECT_EQ(TbxCurResFile(), engineToolboxFile);
    // Without a fork there is no toolbox side.
    std::filesystem::remove(PathOf("Base.RSR"));
    EXPECT_FALSE(OpenStructureResourceFile());
    CloseStructureResourceFile();
    // A positive id has nowhere to go without the fork: the read falls back to its default and the
    // write reports -1.
    EXPECT_EQ(ReadLongResource(kFnum, 128, 3), 3);
    EXPECT_EQ(WriteLongResource(kFnum, 128, 5), -1);
}

TEST_F(StructureResources, WritingAResourceOfTheEnginesOwnFileCopiesItToTheStructure) {
    // The whole file is read before the write, to be compared with the disk afterwards.
    const Bytes engineBytes = [] {
        std::ifstream in(QZ_ENGINE_RESOURCE_FILE, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    Handle original = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(original, 0u);
    // The bytes are copied out, since a write that went through the same handle would change both
    // sides of the comparison below.
    const Bytes originalData(TbxDeref(original), TbxDeref(original) + TbxGetHandleSize(original));
    const char kCopy[] = "the structure's own";
    // sizeof counts the closing zero, which lets the loaded data be compared as a C string.
    ASSERT_EQ(WriteResourceData(kByteSwapResourceType, kByteSwapResourceId, kCopy, sizeof kCopy, 0),
              0);
    Handle copy = 0;
    ASSERT_EQ(LoadResourceCopy(kByteSwapResourceType, kByteSwapResourceId, &copy, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(TbxDeref(copy)), kCopy);
    // The loaded copy belongs to the caller, who disposes of it.
    TbxDisposeHandle(copy);
    // The engine's file still answers its own data and is unchanged on disk.
    TbxUseResFile(engineToolboxFile);
    // TbxGet1Resource searches the current file alone, which is why the engine's file is made
    // current first; otherwise the structure's copy could answer.
    Handle own = TbxGet1Resource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(own, 0u);
    EXPECT_EQ(Bytes(TbxDeref(own), TbxDeref(own) + TbxGetHandleSize(own)), originalData);
    std::ifstream in(QZ_ENGINE_RESOURCE_FILE, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), engineBytes);
    // A second write changes the structure's copy in place.
    const char kSecond[] = "changed";
    ASSERT_EQ(
        WriteResourceData(kByteSwapResourceType, kByteSwapResourceId, kSecond, sizeof kSecond, 0),
        0);
    char read[sizeof kSecond] = {};
    EXPECT_EQ(ReadResourceData(kByteSwapResourceType, kByteSwapResourceId, read, sizeof read, 0),
              0);
    EXPECT_STREQ(read, kSecond);
}

TEST_F(StructureResources, DefaultListFontComesFromTheSettingsUntilTheStructureSetsOne) {
    auto& settings = *EngineFontSettings();
    // The reference above reaches the live settings, so they are saved here and put back at the
    // end of the test.
    const EngineFontSettingsRecord saved = settings;
    // Font 3 at size 9, with 7 as the dialog font. The size read back is 9 * 4 / 3 = 12.
    settings = {3, 9, 0, 7, 0, 0};
    int16_t font = 0, size = 0;
    GetDefaultListFont(&font, &size);
    EXPECT_EQ(font, 3);
    EXPECT_EQ(size, 12); // four thirds of the settings' size
    settings.useDialogFont = 1;
    GetDefaultListFont(&font, &size); // cached
    EXPECT_EQ(font, 3);
    // Setting the font replaces the kept values at once, and its size comes back as given: 10, not
    // scaled by four thirds.
    SetDefaultListFont(4, 10);
    GetDefaultListFont(&font, &size);
    EXPECT_EQ(font, 4);
    EXPECT_EQ(size, 10);
    // Emptied so that the comparison sees just the three calls of UseDefaultListFont.
    TbxClearPresentationLog();
    UseDefaultListFont();
    EXPECT_EQ(TbxPresentationLog(),
              (std::vector<std::string>{"TextFace 0 0", "TextFont 4 0", "TextSize 10 0"}));
    // Without the structure's own values, the dialog font, or font 0 when forced.
    StructureFileLocation = nullptr;
    // Clearing the location is not enough, as font 4 would still answer from the kept values.
    ResetStructureResources();
    GetDefaultListFont(&font, &size);
    EXPECT_EQ(font, 7);
    ResetStructureResources();
    // useDialogFont is still 1, so this also shows that forcing font 0 wins over the dialog font.
    settings.forceFont0 = settings.forceFont0Also = 1;
    GetDefaultListFont(&font, &size);
    EXPECT_EQ(font, 0);
    settings = saved;
}

TEST_F(StructureResources, ColourTableOfTheUserLoadedOnce) {
    EXPECT_EQ(Color(0), (std::array<uint16_t, 3>{0, 0, 0}));
    CurrentUser = 2;
    Handle table = ColorTable({{0, 1, 2, 3}, {1, 0xFFFF, 0x8000, 0x0100}});
    // The table's id is the number of the user, here 2.
    AddResource(table, kClut, 2);
    EXPECT_EQ(Color(1), (std::array<uint16_t, 3>{0xFFFF, 0x8000, 0x0100}));
    EXPECT_EQ(Color(2), (std::array<uint16_t, 3>{0, 0, 0})); // past the last entry
    EXPECT_EQ(Color(-1), (std::array<uint16_t, 3>{0, 0, 0}));
    // The table leaves the store and its memory is released, so the colour read next can come only
    // from what GetClutColor kept.
    RemoveResourceById(kClut, 2, 1);
    TbxDisposeHandle(table);
    EXPECT_EQ(Color(1), (std::array<uint16_t, 3>{0xFFFF, 0x8000, 0x0100})); // kept
    // No table of the user in the engine store: 'clut' 1000 of the structure.
    ResetStructureResources();
    // Opening the fork makes it the current file, and TbxAddResource adds to the current file. The
    // previous one is therefore noted here and made current again after the close.
    int16_t saved = TbxCurResFile();
    int16_t fork = TbxOpenResFile(PathOf("Base.RSR").c_str());
    // The added handle now belongs to the resource file, so the test does not dispose of it. Index
    // 2 exists in this table but not in the earlier one, which tells the two apart.
    TbxAddResource(ColorTable({{0, 9, 9, 9}, {1, 4, 5, 6}, {2, 7, 8, 0xABCD}}), kClut, 1000,
                   nullptr);
    TbxCloseResFile(fork);
    TbxUseResFile(saved);
    EXPECT_EQ(Color(2), (std::array<uint16_t, 3>{7, 8, 0xABCD}));
}

TEST_F(StructureResources, CurrentUserNameIdleProcessesAndFreeSpace) {
    uint8_t name[256];
    // Names are Pascal strings: the first byte is the length and the text follows without a
    // closing zero.
    auto text = [&] { return std::string(reinterpret_cast<char*>(name + 1), name[0]); };
    UseTestPasswordSystem(true, 0, 2);
    for (int16_t user : {1, 2}) {
        const std::string given = user == 1 ? "Alice" : std::string(31, 'b');
        uint8_t* record = TbxDeref(GetUserRecord(user));
        record[kUserNameOffset] = uint8_t(given.size());
        std::memcpy(record + kUserNameOffset + 1, given.data(), given.size());
    }
    GetCurrentUserName(name);
    EXPECT_EQ(text(), "");
    CurrentUser = 1;
    GetCurrentUserName(name);
    EXPECT_EQ(text(), "Alice");
    CurrentUser = 2;
    GetCurrentUserName(name);
    EXPECT_EQ(text(), std::string(31, 'b'));
    // With a password module, the name of its entry whose number is the user.
    UsePasswordModuleEntryForTests([](PasswordModuleCall* call) -> int16_t {
        // Selector 5 asks for the number of entries, returned as four bytes in value; selector 6
        // asks for the name and number of the entry whose index is in value.
        if (call->selector == 5) {
            const int32_t count = 2;
            std::memcpy(&call->value, &count, 4);
        } else if (call->selector == 6) {
            // Entry 1 is Bob with number 7 and entry 2 is Alice with number 1. User 1 must
            // therefore get Alice, which shows that the match is by number and not by position.
            const char* names[] = {"Module Bob", "Module Alice"};
            const char* given = names[call->value == 1 ? 0 : 1];
            call->name[0] = uint8_t(std::strlen(given));
            std::memcpy(call->name + 1, given, call->name[0]);
            *call->number = int16_t(call->value == 1 ? 7 : 1);
        }
        return 0;
    });
    CurrentUser = 1;
    GetCurrentUserName(name);
    EXPECT_EQ(text(), "Module Alice");
    CurrentUser = 3;
    GetCurrentUserName(name);
    EXPECT_EQ(text(), "") << "no entry has the number";
    UsePasswordModuleEntryForTests(nullptr);

    MakeIdleTestProcesses(5);
    ProcessEntryAt(3)->paused = 1;
    ProcessEntryAt(5)->inUse = 0;
    gScheduler.EngineProcessNumbers[1] = 4;
    RunInTestProcess(1, [] {
        // Process 2 alone qualifies: 1 is the one asking, 3 is paused, 4 is listed in
        // EngineProcessNumbers, 5 is not in use, and 0 and 6 lie outside the table.
        const bool expected[] = {false, false, true, false, false, false, false};
        for (int16_t p = 0; p <= 6; ++p)
            EXPECT_EQ(IsOtherIdleProcess(p), expected[p]) << p;
    });
    ProcessEntryAt(5)->inUse = 1;

    int32_t bytes = -1;
    EXPECT_EQ(GetVolumeFreeBytes(-1, &bytes), noErr);
    EXPECT_GT(bytes, 0);
    // For a volume that does not exist the count is set to 0 as well, so the size from the call
    // before does not linger.
    EXPECT_EQ(GetVolumeFreeBytes(3, &bytes), nsvErr);
    EXPECT_EQ(bytes, 0);
}

} // namespace

// The structure's font settings: 'xfon' 0 holds the five values and flag 1
// (sizes already in screen units); a stored flag 0 scales the sizes by 4/3
// when they are read, and the other font 4 and list font 3 become 1.
TEST_F(StructureResources, FontSettingsGoToXfonAndComeBackNormalised) {
    constexpr FourCharCode kXfon = MakeFourCharCode("xfon");
    gShell.fonts = {1, 9, 12, 1, 10};
    LoadFontSettings(); // none stored: kept
    EXPECT_EQ(gShell.fonts.listSize, 9);
    gShell.fonts = {3, 9, 12, 4, 10};
    ASSERT_EQ(StoreFontSettings(), 0);
    // The resource is 30 bytes, or 15 words: five values, the flag in word 5, and nine words that
    // stay zero.
    int16_t words[15] = {0};
    ASSERT_EQ(ReadResourceData(kXfon, 0, words, 30, 1), 0);
    const int16_t stored[15] = {3, 9, 12, 4, 10, 1};
    EXPECT_TRUE(std::equal(words, words + 15, stored));
    struct Case {
        int16_t flag;
        FontSettings read;
    } cases[] = {{1, {1, 9, 12, 1, 10}}, {0, {1, 12, 16, 1, 13}}};
    for (const Case& c : cases) {
        // The other words are still 3, 9, 12, 4, 10. Flag 1 keeps the sizes; flag 0 turns 9 into
        // 12, 12 into 16 and 10 into 13, dropping the fraction of 13.33. The fonts become 1 in
        // both cases.
        words[5] = c.flag;
        ASSERT_EQ(WriteResourceData(kXfon, 0, words, 30, 1), 0);
        // Zeroed so that values left from the previous case cannot pass for loaded ones.
        gShell.fonts = {};
        LoadFontSettings();
        const FontSettings& f = gShell.fonts;
        EXPECT_EQ((std::vector<int16_t>{f.listFont, f.listSize, f.listSecondSize, f.otherFont, f.otherSize}),
                  (std::vector<int16_t>{c.read.listFont, c.read.listSize, c.read.listSecondSize, c.read.otherFont,
                                        c.read.otherSize}))
            << "flag " << c.flag;
    }
    // Stored again: flag 1 with the values as they now are.
    ASSERT_EQ(StoreFontSettings(), 0);
    // The flag 0 case ran last, so the scaled sizes are what is stored. With flag 1 beside them,
    // the next load will not scale them a second time.
    ASSERT_EQ(ReadResourceData(kXfon, 0, words, 30, 1), 0);
    const int16_t restored[15] = {1, 12, 16, 1, 13, 1};
    EXPECT_TRUE(std::equal(words, words + 15, restored));
    ResetShellGlobals();
}
