// Resource files: the toolbox and module variants, strings of 'STR ', 'STR#'
// and MakeFourCharCode("TEXT") resources and handles, and object arrays as string lists.
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ModuleResourceFile.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises resource files through a toolbox variant that can be changed and a module variant that
// only reads. Most tests write known bytes through one route and read them back through another,
// so that storage, byte order and string conversion are checked together. The toolbox and module
// tables are process-wide state, so the fixtures reset them on both sides of each test. Files live
// in a temporary folder, and an object must be closed before another one can read from disk what
// it wrote. The last test swaps in a dialog responder and has to take it out again.
std::string Text(StringObject* s) {
    char buffer[512];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// Puts a length byte before the characters: "abc" becomes 3, 'a', 'b', 'c'. The length is cut to
// one byte, so the text must not exceed 255 characters.
std::vector<uint8_t> Pascal(const std::string& s) {
    std::vector<uint8_t> p{uint8_t(s.size())};
    p.insert(p.end(), s.begin(), s.end());
    return p;
}

// A 'STR#' in host order (as the manager hands it out once loaded).
std::vector<uint8_t> StringList(const std::vector<std::string>& items) {
    // The first two bytes are reserved for the count and filled by memcpy, which keeps the host's
    // byte order. {"a", "b"} gives the count 2, then 1, 'a', 1, 'b': six bytes in all.
    std::vector<uint8_t> data(2);
    uint16_t n = uint16_t(items.size());
    std::memcpy(data.data(), &n, 2);
    for (const std::string& s : items) {
        auto p = Pascal(s);
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

// A fresh toolbox resource file in a temporary folder, made current by no one.
class ToolboxFile : public ::testing::Test {
protected:
    // The reset comes first so that nothing an earlier test left open is seen here. If the
    // assertion fails, the test body is skipped but TearDown still runs.
    void SetUp() override {
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Doc.qzd").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
    }
    // The file is closed while the toolbox state it refers to still exists, and before the folder
    // member is destroyed along with the fixture.
    void TearDown() override {
        delete file;
        TbxResetResources();
    }
    // Expects the requested id back, so it can't be used with -1 for a fresh id. A failed
    // assertion leaves only this helper, not the test that called it.
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& data,
             const char* name = nullptr) {
        UnicodeString63 n;
        if (name) n.SetFromAnsiText(name);
        ASSERT_EQ(
            file->AddResource(type, id, name ? &n : nullptr, data.data(), int32_t(data.size())),
            id);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
};

// The 'STR ' and the 'STR#' share id 128 on purpose: ":128" must reach the single string and
// ":128,3" the third item of the list.
TEST_F(ToolboxFile, StringsByReferenceIndexAndName) {
    Add(kResTypeStr, 128, Pascal("Single"));
    Add(kResTypeStrList, 128, StringList({"one", "two", "three", "four"}), "Numbers");
    // A reference that doesn't parse as a number comes back as its own text, as ":12x" and ":" do.
    // A well-formed one that finds nothing gives an empty string: ":128,5" asks for a fifth item
    // of four.
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {{":128", "Single"}, {":128,3", "three"}, {"Hello", "Hello"},
                 {":128,5", ""},     {":12x", ":12x"},    {":", ":"}};
    for (const Case& c : cases) {
        UnicodeString255 s;
        // The reference is passed as length-prefixed bytes. The temporary vector lives until the
        // end of this statement, which covers the call.
        file->GetStringByReference(&s, Pascal(c.reference).data());
        EXPECT_EQ(Text(&s), c.expected) << c.reference;
    }
    UnicodeString255 s, name;
    name.SetFromAnsiText("Numbers");
    file->GetNamedIndexedString(&s, &name, 2);
    EXPECT_EQ(Text(&s), "two");
}

TEST_F(ToolboxFile, TwoItemsOfOneListLoadItOnce) {
    Add(kResTypeStrList, 200, StringList({"a", "b"}));
    // The list must be on disk before the reset below, or the reopened file would have nothing to
    // load.
    ASSERT_EQ(file->Update(), 0);
    // A purged list must be read from the file again: count the handles made.
    TbxResetResources();
    delete file;
    file = new ToolboxResourceFile((folder / "Doc.qzd").c_str(), false);
    UnicodeString15 s;
    // Taken after the file is open, so handles made by opening it don't count. The first read may
    // then add one handle, for the list, and the second none.
    int32_t before = TbxLiveHandleCount();
    file->GetIndexedString(&s, 200, 1);
    int32_t afterFirst = TbxLiveHandleCount();
    file->GetIndexedString(&s, 200, 2);
    EXPECT_EQ(Text(&s), "b");
    EXPECT_EQ(afterFirst - before, 1);
    EXPECT_EQ(TbxLiveHandleCount(), afterFirst);
}

// "App.qzd" has its dot four characters from the end, so the extension is replaced. In
// "Data.longext" the dot is eight from the end, so it counts as part of the name and the new
// extension is appended.
TEST(ToolboxResourceFileOpen, ExtensionIsReplacedOnlyWithinTheLastFourCharacters) {
    TbxResetResources();
    TempFolder folder;
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"App.qzd", "App.RSR"}, {"Data.longext", "Data.longext.RSR"}, {"Plain", "Plain.RSR"}};
    for (const Case& c : cases) {
        // Opening with true creates the file, so the name on disk shows which rule was applied.
        // Each file closes at the end of its round, before the folder goes.
        ToolboxResourceFile file((folder / c.name).c_str(), true);
        EXPECT_TRUE(file.IsOpen()) << c.name;
        EXPECT_TRUE(std::filesystem::exists(folder / c.expected)) << c.name;
    }
    TbxResetResources();
}

// A used id is replaced here, whereas ResourceContainer keeps the old entry and picks another id.
// The new text is one byte longer than the old, so a size kept from the old entry would show as
// "new".
TEST_F(ToolboxFile, AddReplacesAUsedIdAndMakesFreshOnes) {
    Add(kResTypeText, 5, {'o', 'l', 'd'});
    Add(kResTypeText, 5, {'n', 'e', 'w', '!'});
    EXPECT_EQ(file->CountResources(kResTypeText), 1);
    UnicodeString15 s;
    s.LoadTextResource(file, 5, nullptr);
    EXPECT_EQ(Text(&s), "new!");
    // An id of -1 asks for an unused one. As -1 is also the answer on failure, the result is
    // compared with both -1 and the id already taken.
    int16_t fresh = file->AddResource(kResTypeText, -1, nullptr, "x", 1);
    EXPECT_NE(fresh, -1);
    EXPECT_NE(fresh, 5);
}

TEST_F(ToolboxFile, ChangedResourceSurvivesRelease) {
    Add(kResTypeText, 9, {'a', 'b'});
    // Writes the two-byte version first, so that the resize and the added byte below are the only
    // change still pending.
    ASSERT_EQ(file->Update(), 0);
    Handle h = file->GetResource(kResTypeText, 9, nullptr);
    // Growing from two bytes to three makes index 2 valid for the write that follows.
    ASSERT_TRUE(file->SetResourceSize(h, 3));
    static_cast<uint8_t*>(file->LockResource(h))[2] = 'c';
    file->UnlockResource(h);
    file->ReleaseResource(h);
    // The only use has been released, yet the handle must stay, because it holds the one copy of
    // the change until Update writes it.
    EXPECT_TRUE(TbxIsValidHandle(h));
    EXPECT_EQ(file->Update(), 0);
    UnicodeString15 s;
    s.LoadTextResource(file, 9, nullptr);
    EXPECT_EQ(Text(&s), "abc");
}

TEST_F(ToolboxFile, EveryOperationLeavesTheCurrentFileCurrent) {
    Add(kResTypeText, 1, {'t'}, "One");
    // Opened as a second file so that the current file differs from the one operated on. An
    // operation that switches files and doesn't switch back is then noticed.
    ToolboxResourceFile other((folder / "Other.qzd").c_str(), true);
    int16_t current = other.GetFileRef();
    UnicodeString63 name, out;
    name.SetFromAnsiText("One");
    // Results are ignored, as only the current file matters. Missing ids and a negative size are
    // included because early exits must restore the current file too. Order counts: "Add" makes
    // the id 2 that "RemoveById" then takes away.
    std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"Add", [&] { file->AddResource(kResTypeText, 2, nullptr, "x", 1); }},
        {"AddFails", [&] { file->AddResource(kResTypeText, 3, nullptr, nullptr, -5); }},
        {"RemoveById", [&] { file->RemoveResourceById(kResTypeText, 2); }},
        {"RemoveMissing", [&] { file->RemoveResourceById(kResTypeText, 99); }},
        {"Get", [&] { file->ReleaseResource(file->GetResource(kResTypeText, 1, nullptr)); }},
        {"GetMissing", [&] { file->GetResource(kResTypeText, 99, nullptr); }},
        {"Named", [&] { file->GetNamedResource(kResTypeText, &name, nullptr); }},
        {"IdByName", [&] { file->GetIdByName(kResTypeText, &name); }},
        {"IdByIndex", [&] { file->GetIdByIndex(kResTypeText, 7); }},
        {"Types", [&] { delete file->GetTypes(); }},
        {"Names", [&] { delete file->GetResourceNames(kResTypeText); }},
        {"Ids", [&] { delete file->GetResourceIds(kResTypeText); }},
        {"Unique", [&] { file->UniqueId(kResTypeText); }},
        {"Count", [&] { file->CountResources(kResTypeText); }},
        {"Indexed", [&] { file->GetIndexedResource(kResTypeText, 1, nullptr); }},
        {"Name", [&] { file->GetResourceName(&out, kResTypeText, 1); }},
        {"SizeOnDisk", [&] { file->GetSizeOnDisk(kResTypeText, 1); }},
        {"SetName", [&] { file->SetResourceName(kResTypeText, 1, &name); }},
        {"SetNameMissing", [&] { file->SetResourceName(kResTypeText, 77, &name); }},
        {"Has", [&] { file->HasResource(kResTypeText, 1); }},
        {"ReleaseById", [&] { file->ReleaseResourceById(kResTypeText, 1); }},
        {"RemoveAll", [&] { file->RemoveAllOfType(MakeFourCharCode("ZZZZ")); }},
        {"String", [&] { file->GetIndexedString(&out, 5, 1); }},
    };
    for (auto& [label, operation] : operations) {
        // Set again before each operation, so that one that fails to restore it doesn't make the
        // later ones fail as well.
        TbxUseResFile(current);
        operation();
        EXPECT_EQ(TbxCurResFile(), current) << label;
    }
}

TEST(ToolboxResourceFileClosed, AnswersEmptyResults) {
    // The cast picks the constructor that takes a file reference; with -1 there is no open file
    // behind the object.
    ToolboxResourceFile file(int16_t(-1));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Update(), 401);
    EXPECT_EQ(file.GetResource(kResTypeText, 1, nullptr), 0u);
    EXPECT_EQ(file.AddResource(kResTypeText, 1, nullptr, "x", 1), -1);
    EXPECT_EQ(file.CountResources(kResTypeText), 0);
    EXPECT_FALSE(file.HasResource(kResTypeText, 1));
    UnicodeString15 s;
    // Filled beforehand so that the length 0 below proves the failed read emptied the string, not
    // that it was left untouched.
    s.SetFromAnsiText("old");
    file.GetIndexedString(&s, 1, 1);
    EXPECT_EQ(s.GetLength(), 0);
}

TEST_F(ToolboxFile, WriteStringListReplacesTheResourceOfTheId) {
    Add(kResTypeStrList, 300, StringList({"old"}));
    UnicodeString15 first;
    file->GetIndexedString(&first, 300, 1); // the old list is now cached
    ObjectArray array;
    for (const char* t : {"x", "y"}) {
        auto* s = new UnicodeString15;
        s->SetFromAnsiText(t);
        array.AppendObject(s, false);
    }
    EXPECT_EQ(file->WriteStringList(&array, 300, nullptr, kResTypeStrList), 300);
    EXPECT_EQ(file->CountResources(kResTypeStrList), 1);
    UnicodeString15 s;
    // The old list had a single item, so only the new list can answer for item 2. A list still
    // served from the cache would give an empty string.
    file->GetIndexedString(&s, 300, 2);
    EXPECT_EQ(Text(&s), "y");
}

TEST_F(ToolboxFile, ObjectArrayStringsRoundTripInOrder) {
    ObjectArray array;
    for (const char* t : {"a", "b", "c"}) {
        auto* s = new UnicodeString15;
        s->SetFromAnsiText(t);
        array.AppendObject(s, false);
    }
    array.AppendObject(nullptr, false); // an empty slot: an empty string
    EXPECT_EQ(array.SaveStrings(file, 400, nullptr), 400);
    ObjectArray loaded;
    loaded.LoadStrings(file, 400);
    // The empty slot keeps its place in the saved list: three strings and one null make four
    // items, the last of them empty.
    ASSERT_EQ(loaded.GetCount(), 4);
    EXPECT_EQ(Text(loaded.GetItem(1)), "a");
    EXPECT_EQ(Text(loaded.GetItem(3)), "c");
    EXPECT_EQ(Text(loaded.GetItem(4)), "");
    loaded.AppendStrings(file, 999); // missing: nothing changes
    EXPECT_EQ(loaded.GetCount(), 4);
}

TEST_F(ToolboxFile, TextAndStringResourcesSaveAndLoad) {
    UnicodeString63 s, name, missing;
    s.SetFromAnsiText("caf\xe9");
    name.SetFromAnsiText("Greeting");
    // With id -1 the resource is looked up by name. None has this name yet, so a fresh id is given
    // out, and the second save below must find it again.
    int16_t id = s.SaveTextResource(file, -1, &name);
    ASSERT_NE(id, -1);
    s.SetFromAnsiText("longer text");
    EXPECT_EQ(s.SaveTextResource(file, -1, &name), id); // rewritten by name
    EXPECT_EQ(file->CountResources(kResTypeText), 1);
    UnicodeString63 back;
    back.LoadTextResource(file, -1, &name);
    EXPECT_EQ(Text(&back), "longer text");
    Handle h = file->GetResource(kResTypeText, id, nullptr);
    // The 11 characters of "longer text" at one byte each: a text resource has neither a length
    // byte nor a terminator.
    EXPECT_EQ(file->GetResourceSize(h), 11);

    s.SetFromAnsiText("caf\xe9");
    EXPECT_EQ(s.SaveStringResource(file, 50, nullptr), 50);
    Handle str = file->GetResource(kResTypeStr, 50, nullptr);
    auto* p = static_cast<const uint8_t*>(file->LockResource(str));
    // Byte 0 is the length, 'c', 'a', 'f' are bytes 1 to 3, and the accented letter is byte 4. It
    // is stored in another character set than it was given in, and loading must turn it back into
    // 0xE9.
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[4], 0x8E); // e acute in the Macintosh set
    file->UnlockResource(str);
    back.LoadStringResource(file, 50, nullptr);
    EXPECT_EQ(Text(&back), "caf\xe9");

    missing.SetFromAnsiText("Nobody");
    back.SetFromAnsiText("stale");
    back.LoadTextResource(file, -1, &missing);
    EXPECT_EQ(back.GetLength(), 0);
}

TEST(StringHandles, SetFromHandleAndStoreInHandle) {
    HandleManager* m = GetHandleManager();
    // Size 6 takes in the literal's terminating zero and size 5 doesn't; both must read as the
    // same five characters.
    for (int32_t size : {6, 5}) {
        Handle h = m->NewHandleFromData("abcde", size);
        UnicodeString15 s;
        s.SetFromHandle(h, kAnsiKind);
        EXPECT_EQ(Text(&s), "abcde") << size;
        m->DisposeHandle(h);
    }
    UnicodeString15 abc;
    abc.SetFromAnsiText("abc");
    // Sizes are in bytes. "abc" takes 3 as ANSI text and 6 as Unicode, and a terminator adds one
    // character of its kind: 4 and 8.
    struct Case {
        int32_t kind;
        bool terminate;
        int32_t size;
    } cases[] = {{kAnsiKind, false, 3},
                 {kAnsiKind, true, 4},
                 {kUnicodeKind, false, 6},
                 {kUnicodeKind, true, 8}};
    for (const Case& c : cases) {
        Handle h = abc.NewTextHandle(c.kind, c.terminate);
        EXPECT_EQ(m->GetHandleSize(h), c.size) << c.kind << c.terminate;
        UnicodeString15 back;
        back.SetFromHandle(h, c.kind);
        EXPECT_EQ(Text(&back), "abc");
        m->DisposeHandle(h);
    }
}

// Module resources: a resource file read as data.
class ModuleFile : public ::testing::Test {
protected:
    // Builds the file with plain toolbox calls: three bytes under id 101 without a name, and one
    // zero byte under id 7 named "First". It is closed at the end so that a module can read it
    // from disk.
    void SetUp() override {
        TbxResetResources();
        win32::ResetModuleResources();
        path = folder / "Module.RSR";
        TbxCreateResFile(path.c_str());
        int16_t ref = TbxOpenResFile(path.c_str());
        Handle h = TbxNewHandle(3);
        std::memcpy(TbxDeref(h), "abc", 3);
        TbxAddResource(h, MakeFourCharCode("DATA"), 101, nullptr);
        Handle named = TbxNewHandleClear(1);
        uint8_t name[] = {5, 'F', 'i', 'r', 's', 't'};
        TbxAddResource(named, MakeFourCharCode("DATA"), 7, name);
        TbxCloseResFile(ref);
    }
    void TearDown() override {
        win32::ResetModuleResources();
        TbxResetResources();
    }
    TempFolder folder;
    std::string path;
};

TEST_F(ModuleFile, ReachedByNameNeverByNumberAndRefusesChanges) {
    ModuleResourceFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    // The entry exists, but this variant finds it only under the text "#101", not by the number.
    EXPECT_EQ(file.GetResource(MakeFourCharCode("DATA"), 101, nullptr), 0u);
    uint8_t isRecord = 0;
    Handle h = file.GetNamedResource(MakeFourCharCode("DATA"), "#101", &isRecord);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(isRecord, 1);
    EXPECT_EQ(file.GetResourceSize(h), 3);
    EXPECT_EQ(std::memcmp(file.LockResource(h), "abc", 3), 0);
    file.ReleaseResource(h);
    // Found although stored as "First": the lookup ignores case.
    Handle named = file.GetNamedResource(MakeFourCharCode("DATA"), "first", nullptr);
    EXPECT_NE(named, 0u);
    file.ReleaseResource(named);
    EXPECT_EQ(file.CountResources(MakeFourCharCode("DATA")), 2);
    ObjectArray* names = file.GetResourceNames(MakeFourCharCode("DATA"));
    ASSERT_NE(names, nullptr);
    // Named entries are listed before numbered ones, so "First" leads although "#101" was added
    // earlier.
    EXPECT_EQ(Text(names->GetItem(1)), "First");
    EXPECT_EQ(Text(names->GetItem(2)), "#101");
    delete names;

    // From here on each change is refused with its own failure value, and the queries that give an
    // id answer -1, even for a name that exists.
    EXPECT_EQ(file.AddResource(MakeFourCharCode("DATA"), 5, nullptr, "x", 1), -1);
    EXPECT_FALSE(file.RemoveResourceById(MakeFourCharCode("DATA"), 101));
    EXPECT_FALSE(file.SetResourceName(MakeFourCharCode("DATA"), 101, nullptr));
    EXPECT_EQ(file.Update(), -2);
    EXPECT_EQ(file.UniqueId(MakeFourCharCode("DATA")), -1);
    EXPECT_EQ(file.GetIdByName(MakeFourCharCode("DATA"), "First"), -1);
}

// A module's data is stored big-endian like any resource file's; locked, it
// reads as the toolbox variant reads the same file: in host order. (Both
// are opened by their file locations.)
TEST_F(ModuleFile, DataArrivesInHostOrderAsFromAToolboxFile) {
    DiskFile document((folder / "Both.qzd").c_str(), 0, 0);
    // Laid out as a two-byte count and two entries of six bytes, 2 + 2 * 6 = 14. Each entry starts
    // with a four-byte number, at 2 and at 8, and its last two bytes stay zero. The bytes within
    // each number differ, so a missing or wrong swap shows.
    std::vector<uint8_t> keys(14, 0);
    uint16_t two = 2;
    uint32_t first = 0x01020304, second = 0x0A0B0C0D;
    std::memcpy(&keys[0], &two, 2);
    std::memcpy(&keys[2], &first, 4);
    std::memcpy(&keys[8], &second, 4);
    std::vector<uint8_t> list = StringList({"alpha", "beta"});
    {
        ToolboxResourceFile writer(&document, true);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_EQ(
            writer.AddResource(kResTypeStrList, 128, nullptr, list.data(), int32_t(list.size())),
            128);
        ASSERT_EQ(writer.AddResource(MakeFourCharCode("XKEY"), 5, nullptr, keys.data(),
                                     int32_t(keys.size())),
                  5);
    }
    // The writer has gone out of scope by now, so its file is closed. The reset drops what the
    // toolbox still holds, and both readers start from the file on disk.
    TbxResetResources();
    DiskFile resources((folder / "Both.RSR").c_str(), 0, 0); // the resource file of Both.qzd
    ToolboxResourceFile toolbox(&document, false);
    ModuleResourceFile module(&resources);
    ASSERT_TRUE(toolbox.IsOpen());
    ASSERT_TRUE(module.IsOpen());
    struct Case {
        ResType type;
        const char* name;
        int16_t id;
        const std::vector<uint8_t>* host;
    } cases[] = {{kResTypeStrList, "#128", 128, &list}, {MakeFourCharCode("XKEY"), "#5", 5, &keys}};
    for (const Case& c : cases) {
        Handle fromToolbox = toolbox.GetResource(c.type, c.id, nullptr);
        Handle fromModule = module.GetNamedResource(c.type, c.name, nullptr);
        ASSERT_NE(fromToolbox, 0u);
        ASSERT_NE(fromModule, 0u);
        // Checked before the bytes are compared, so that memcmp doesn't read beyond the module's
        // block.
        ASSERT_EQ(module.GetResourceSize(fromModule), int32_t(c.host->size()));
        EXPECT_EQ(std::memcmp(toolbox.LockResource(fromToolbox), c.host->data(), c.host->size()),
                  0);
        EXPECT_EQ(std::memcmp(module.LockResource(fromModule), c.host->data(), c.host->size()), 0);
        // The detached handle belongs to the caller and is disposed of through the handle manager,
        // while fromModule is still released separately below. Its bytes must be in host order as
        // well.
        Handle detached = module.DetachResource(fromModule);
        EXPECT_EQ(
            std::memcmp(GetHandleManager()->LockHandle(detached), c.host->data(), c.host->size()),
            0);
        GetHandleManager()->DisposeHandle(detached);
        toolbox.UnlockResource(fromToolbox);
        toolbox.ReleaseResource(fromToolbox);
        module.ReleaseResource(fromModule);
    }
}

TEST(ModuleResourceFileNames, TypeNamesWithALeadingDigit) {
    // Room for the underscore, the four characters of the type and the terminator.
    char name[6];
    ModuleResourceFile::ResourceTypeToWin32Name(MakeFourCharCode("1abc"), name);
    EXPECT_STREQ(name, "_1abc");
    EXPECT_EQ(ModuleResourceFile::Win32NameToResourceType("_1abc"), MakeFourCharCode("1abc"));
    // MakeIntResourceA packs a number into a pointer, so the conversion must recognise it and
    // return 5 rather than read it as text.
    EXPECT_EQ(ModuleResourceFile::Win32NameToResourceType(win32::MakeIntResourceA(5)), 5u);
}

} // namespace

namespace {

// Stands in for the user: it accepts each folder or colour request with a fixed answer, so no
// dialog has to open.
class FixedAnswers final : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string* path) override {
        *path = "/tmp";
        return true;
    }
    bool ChooseColor(win32::COLORREF* colour) override {
        *colour = 0x00FF00;
        return true;
    }
};

TEST(SystemDialogs, ChoicesComeFromTheResponderAndCancelWithoutOne) {
    SystemEnvironment* environment = GetSystemEnvironment();
    uint32_t colour = 0x0000FF;
    // Asked before a responder is set, so this must behave like a cancelled dialog.
    EXPECT_FALSE(environment->ChooseColor(&colour));
    EXPECT_EQ(environment->ChooseFolder(nullptr), nullptr);
    FixedAnswers answers;
    win32::SetDialogResponder(&answers);
    EXPECT_TRUE(environment->ChooseColor(&colour));
    EXPECT_EQ(colour, 0x00FF00u);
    EXPECT_FALSE(environment->ChooseColor(&colour)); // the same colour again
    // The caller owns the returned folder and deletes it below.
    FolderSpec* folder = environment->ChooseFolder(nullptr);
    ASSERT_NE(folder, nullptr);
    UnicodeString255 path;
    folder->GetFullPath(&path);
    EXPECT_NE(Text(&path).find("/tmp"), std::string::npos);
    delete folder;
    // The responder is a local object known by its address, so it must be unregistered before it
    // goes out of scope.
    win32::ResetCommonDialogs();
}

} // namespace
