// The structure check and repair tool over a structure our application
// builder writes, completed with the resources it does not write (choice
// lists, pictures, hierarchical lists, database methods, users), and over
// damaged copies of it.
#include "engine/tools/admin/StructureCheck.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/tools/admin/tests/AdminFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/util/Drawing.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/toolbox/Memory.h"
#include "tools/appbuild/AppBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace {

// The parameter takes a literal of four characters and its terminator, so a type of another length
// doesn't compile.
constexpr FourCharCode T(const char (&c)[5]) { return MakeFourCharCode(c); }

// The tests count what is declared here: two tables, two project methods, and one form whose field
// has an object method. Adding or removing any of these changes the statistics they expect.
const char* const kDescription = R"(structure Shop
table Items
field Name alpha 20
field Count long
table Orders
field Number long
method Startup
  vCount:=1
end method
method Refill
  vCount:=vCount+1
end method
menu File
item Refill Refill
form Items Item input
  label "Name" 10 10
  field Name 90 10 200 18
  object-method Name
    vCount:=2
  end method
end form
)";

// Structure resources are written in the host's byte order, unlike the registers, which are read
// byte by byte further down. The copy works at odd offsets too, and the vector must already reach
// past the word.
void PutWord(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
// Writes a length byte and the text without a terminator. The bytes after it keep what the caller
// filled them with, zeros in these tests.
void PutName(std::vector<uint8_t>& b, size_t at, const char* name) {
    b[at] = uint8_t(std::strlen(name));
    std::memcpy(b.data() + at + 1, name, std::strlen(name));
}

// Each test begins with a freshly built structure open and current, completed with the resources
// the builder leaves out, and with its file's bytes in `original`. The tests damage resources
// through Put or Damage, call Run, and then read LastStructureCheck or the repaired file through
// Repaired.
class StructureCheck : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        std::ostringstream err;
        programFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
        ASSERT_GE(programFile, 1) << err.str();
        ResetCommandSyntax();
        LoadInternationalTables();
        InitTextServices();
        // The tool's dialog goes through the host bridge as plug-ins do.
        InitHostBridge(PluginCallback);
        InitGraphics();
        CreateWindowRegistry(10);
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        AppDescription app;
        std::string error;
        ASSERT_TRUE(ParseDescription(kDescription, "shop", &app, &error)) << error;
        ASSERT_TRUE(BuildApplication(app, "shop", PathOf("app"), &error)) << error;
        // The tool's dialogs run in the engine's context (the structure's
        // forms were read back by the builder outside it).
        CurrentProcessRecord()->engineContext = 1;
        OpenStructure("app/Shop.QZB");
        AddMissingResources();
        // Added resources are in memory until this writes them. `original` is read after it, or
        // the tests that compare the file with it would start from a file without them.
        UpdateResourceFile(StructureResourceRef);
        original = Read("app/Shop.QZB");
    }
    void TearDown() override {
        // The stop function is global, and one left in place would stop the runs of later tests.
        SetStructureCheckStopProc(nullptr);
        CloseStructure();
        ClearUserGroupTables();
        ClearTestProcesses();
        ReleaseCheckIcons();
        DisposeWindowRegistry();
        ShutdownGraphics();
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        ResetCommandSyntax();
        ResetCommandNameIndex();
        GetInternationalTables() = InternationalTables{};
        TbxResetInternationalSettings();
        // The field starts at -1, so a SetUp that failed before opening the program's resources
        // closes nothing here.
        if (programFile >= 1) TbxCloseResFile(programFile);
        ResourceFixture::TearDown();
    }
    // A check request doesn't name the structure, so the tool finds it through these globals: its
    // place and name in gDatabase, the open file's number, and the current file. They have to be
    // changed together whenever a test turns to another file.
    void OpenStructure(const std::string& name) {
        location = LocationOf(name);
        gDatabase.structure = location;
        std::memcpy(gDatabase.structureName, location.name, size_t(location.name[0]) + 1);
        StructureFileLocation = &gDatabase.structure;
        StructureResourceRef = OpenResourceFile(&location);
        // A failed assertion leaves this helper alone; the test that called it goes on.
        ASSERT_GT(StructureResourceRef, 0);
        UseResourceFile(StructureResourceRef);
        SetDefaultResourceFile(StructureResourceRef);
    }
    // May be called when the structure is closed already: the number is then 0 and no file is
    // closed twice. The loop over damaged files and TearDown both count on that.
    void CloseStructure() {
        if (StructureResourceRef > 0) CloseResourceFile(StructureResourceRef);
        StructureResourceRef = 0;
        StructureFileLocation = nullptr;
        ResetStructureResources();
    }
    // Puts a resource into the current file, which must be the structure. An old one of the same
    // type and id is taken out first, since adding doesn't replace it, and its handle, now
    // belonging to no file, is disposed of. The change stays in memory until UpdateResourceFile.
    void Put(FourCharCode type, int16_t id, const std::vector<uint8_t>& bytes) {
        if (Handle old = GetResourceCurrentFile(type, id)) {
            RemoveResource(old);
            TbxDisposeHandle(old);
        }
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, type, id);
        ASSERT_EQ(ResourceManagerError(), noErr);
    }
    // What the builder leaves out: a choice list, a picture, a hierarchical
    // list, the database methods and a designer with a password.
    void AddMissingResources() {
        // A 6-byte head with the count first, then 34 bytes for each list: its name in 32 and its
        // id in the last 2. With one list that is 40 bytes, and the id 300 at offset 38 must agree
        // with the "ENQZ" put below.
        std::vector<uint8_t> lists(6 + 34, 0);
        PutWord(lists, 0, 1);
        PutName(lists, 6, "Colours");
        PutWord(lists, 6 + 32, 300);
        Put(T("LEQZ"), 0, lists);
        Put(T("ENQZ"), 300, std::vector<uint8_t>(216, 0));
        // The same 34-byte entries as the choice lists have, but after a head of 2 bytes, so the
        // id 400 lies at offset 34.
        std::vector<uint8_t> pictures(2 + 34, 0);
        PutWord(pictures, 0, 1);
        PutName(pictures, 2, "Logo");
        PutWord(pictures, 2 + 32, 400);
        Put(T("PIC#"), 128, pictures);
        Put(T("PICT"), 400, std::vector<uint8_t>(40, 0));
        // This directory has no count in front: the name starts at offset 0 and the id is at 16,
        // which makes 18 bytes for one list.
        std::vector<uint8_t> hier(18, 0);
        PutName(hier, 0, "Places");
        PutWord(hier, 16, 500);
        Put(T("LiHe"), 0, hier);
        Put(T("HEQZ"), 500, {3, 'a', 'b', 'c'});
        // Kept as the builder wrote it when it is there, so the checks see real contents where
        // they can.
        if (!GetResourceCurrentFile(T("DBPR"), 0)) Put(T("DBPR"), 0, std::vector<uint8_t>(16, 0xFF));
        UserGroupTables& t = GetUserGroupTables();
        ClearUserGroupTables();
        Handle designer = TbxNewHandleClear(kUserRecordSize);
        PutUser(designer, "Designer");
        t.users.push_back(designer);
        Handle admin = TbxNewHandleClear(kUserRecordSize);
        PutUser(admin, "Administrator");
        t.users.push_back(admin);
        StoreUsersAndGroups(1);
        // Project methods kept for group 1.
        Handle methods = GetResourceCurrentFile(T("TPQZ"), 0);
        ASSERT_NE(methods, Handle(0));
        // Each method is a record of 44 bytes with its access group at 38. The test of damaged
        // passwords needs them to be other than 0, or it couldn't tell cleared groups from groups
        // that were never set.
        for (int32_t at = 0; at + 44 <= TbxGetHandleSize(methods); at += 44) {
            const int16_t group = 1;
            std::memcpy(TbxDeref(methods) + at + 38, &group, 2);
        }
        // The bytes were changed through the handle, which the resource manager doesn't notice.
        // Without this mark the next update would leave the groups out of the file.
        MarkResourceChanged(methods);
    }
    // The record comes in zeroed, so only what differs from zero is written: the name as length
    // and text, and 16 bytes of 0xFF for the window's rectangle.
    static void PutUser(Handle user, const char* name) {
        TbxDeref(user)[kUserNameOffset] = uint8_t(std::strlen(name));
        std::memcpy(TbxDeref(user) + kUserNameOffset + 1, name, std::strlen(name));
        std::memset(TbxDeref(user) + kUserWindowRectOffset, 0xFF, 16);
    }
    // Runs the tool without waiting for its button. Operation 1 checks and 2 repairs into
    // Shop2.QZB; with no types given everything is examined. The tests meet 0 for a sound
    // structure, -1 for one with problems, 2 for one that can't be used and -128 for a stopped
    // run.
    int16_t Run(int32_t operation, std::vector<StructureCheckType> types = {}) {
        StructureCheckRequest request;
        request.autoStart = 1;
        request.operation = operation;
        request.types = std::move(types);
        request.newFile = LocationOf("app/Shop2.QZB");
        return CheckStructureResources(request);
    }
    // A resource of the repaired file, as bytes; empty when missing.
    std::vector<uint8_t> Repaired(FourCharCode type, int16_t id) {
        // Opening the repaired file beside the structure changes the current file. It is put back
        // at the end, because Put and the lookups of the tests expect the structure there.
        const int16_t saved = CurrentResourceFile();
        FSSpec location = LocationOf("app/Shop2.QZB");
        const int16_t ref = OpenResourceFile(&location);
        EXPECT_GT(ref, 0);
        std::vector<uint8_t> out;
        UseResourceFile(ref);
        if (Handle h = GetResourceCurrentFile(type, id))
            out.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        CloseResourceFile(ref);
        UseResourceFile(saved);
        return out;
    }
    // Replaces a resource of the structure by damaged bytes, written.
    void Damage(FourCharCode type, int16_t id, const std::vector<uint8_t>& bytes) {
        Put(type, id, bytes);
        UpdateResourceFile(StructureResourceRef);
        original = Read("app/Shop.QZB");
    }
    bool Logged(const std::string& text) const { return LastStructureCheck().log.find(text) != std::string::npos; }

    int16_t programFile = -1;
    FSSpec location{};
    Bytes original;
};

TEST_F(StructureCheck, ASoundStructureChecksSoundAndTheRepairStepsDoNotRun) {
    EXPECT_EQ(Run(1), 0) << LastStructureCheck().log;
    const StructureCheckOutcome& out = LastStructureCheck();
    EXPECT_TRUE(out.sound) << out.errors;
    EXPECT_TRUE(Logged("the structure is sound")) << out.log;
    // Steps 0 to 8 belong to a check. The last three run in a repair alone, and 9 among them only
    // when orphan code is to be recovered.
    for (int step = 0; step <= 8; ++step) EXPECT_TRUE(out.ran[size_t(step)]) << step;
    EXPECT_FALSE(out.ran[9]);
    EXPECT_FALSE(out.ran[10]);
    EXPECT_FALSE(out.ran[11]);
    // The first index is a kind of resource and not a step: step 9 hasn't run, yet row 9 counts
    // the choice lists. In each row the columns are how many were met, how many were good and how
    // many bad.
    EXPECT_EQ(out.stats[9][0], 1) << "one choice list";
    EXPECT_EQ(out.stats[10][1], 1) << "one sound picture";
    EXPECT_EQ(out.stats[11][1], 1) << "one sound hierarchical list";
    EXPECT_EQ(out.stats[6][0], 2) << "two project methods";
    EXPECT_EQ(out.stats[6][1], 2);
    EXPECT_GE(out.stats[0][0], 2) << "two tables";
    EXPECT_EQ(out.stats[2][1], 1) << "one sound form";
    EXPECT_EQ(Read("app/Shop.QZB"), original) << "a check never writes the structure";
}

TEST_F(StructureCheck, OnlyTheSelectedTypesAreCatalogued) {
    // Naming one type narrows both the catalogue and the steps. Step 1 still runs for the
    // passwords, while step 2 is passed over.
    EXPECT_EQ(Run(1, {{T("PAQZ"), 0}}), 0) << LastStructureCheck().log;
    const StructureCheckOutcome& out = LastStructureCheck();
    ASSERT_FALSE(out.catalogue.empty());
    for (const StructureCatalogueEntry& e : out.catalogue) EXPECT_EQ(e.type, T("PAQZ"));
    EXPECT_TRUE(out.ran[1]);
    EXPECT_FALSE(out.ran[2]) << "a check runs only the selected steps";
}

TEST_F(StructureCheck, AStopDuringAStepEndsTheRunThere) {
    // The stop is asked for while step 2 is under way, so that step still counts as run and step 3
    // is the first that must not.
    SetStructureCheckStopProc([](int32_t step, int32_t, int32_t) -> int16_t { return step == 2 ? 1 : 0; });
    EXPECT_EQ(Run(1), -128);
    const StructureCheckOutcome& out = LastStructureCheck();
    EXPECT_TRUE(out.ran[1]);
    EXPECT_TRUE(out.ran[2]);
    EXPECT_FALSE(out.ran[3]) << "no step after the stop";
    EXPECT_TRUE(Logged("stopped"));
}

TEST_F(StructureCheck, MissingPropertiesMakeTheStructureUnusable) {
    Handle properties = GetResourceCurrentFile(T("PRQZ"), 0);
    ASSERT_NE(properties, Handle(0));
    // The format byte is kept: the tool reads it first.
    std::vector<uint8_t> keep(TbxDeref(properties), TbxDeref(properties) + TbxGetHandleSize(properties));
    RemoveResource(properties);
    TbxDisposeHandle(properties);
    UpdateResourceFile(StructureResourceRef);
    // Without its properties a structure isn't merely unsound: the answer is 2, where damage to
    // other resources gives -1.
    EXPECT_EQ(Run(1), 2);
    EXPECT_FALSE(LastStructureCheck().ran[9]);
    Put(T("PRQZ"), 0, keep);
}

TEST_F(StructureCheck, DamagedPasswordsRepairIntoTheDesignerAloneWithAccessGroupsCleared) {
    Handle users = GetResourceCurrentFile(T("PAQZ"), 0);
    ASSERT_NE(users, Handle(0));
    std::vector<uint8_t> bytes(TbxDeref(users), TbxDeref(users) + TbxGetHandleSize(users));
    bytes.resize(bytes.size() - 3); // the walk no longer ends at the end
    Damage(T("PAQZ"), 0, bytes);
    ASSERT_EQ(Run(1), -1) << LastStructureCheck().log;
    EXPECT_FALSE(LastStructureCheck().sound);
    // A repair of a damaged structure answers that it was not sound.
    EXPECT_EQ(Run(2), -1) << LastStructureCheck().log;
    const StructureCheckOutcome& out = LastStructureCheck();
    EXPECT_TRUE(out.passwordsRebuilt);
    EXPECT_FALSE(out.status2.empty()) << "the reset is shown";
    EXPECT_EQ(Read("app/Shop.QZB"), original) << "the repair leaves the structure as it was";
    std::vector<uint8_t> users0 = Repaired(T("PAQZ"), 0);
    // A head of 6 bytes and a single user record: the administrator of the fixture is gone, and so
    // is anything that followed the users.
    ASSERT_EQ(users0.size(), 6 + size_t(kUserRecordSize));
    // The data is stored scrambled, and scrambling it once more with the same key restores it.
    // Until then the count at offset 2 and the name can't be read.
    ScrambleWithKeyOf(users0.data(), int32_t(users0.size()), nullptr);
    int16_t count;
    std::memcpy(&count, users0.data() + 2, 2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(users0.data() + 6 + kUserNameOffset + 1), 8), "Designer");
    const std::vector<uint8_t> methods = Repaired(T("TPQZ"), 0);
    // Two methods of 44 bytes: the reset of the passwords drops none of them. Their groups go from
    // the 1 the fixture set to 0, since the groups they named no longer exist.
    ASSERT_EQ(methods.size(), 88u);
    for (size_t at = 0; at < methods.size(); at += 44) {
        int16_t group;
        std::memcpy(&group, methods.data() + at + 38, 2);
        EXPECT_EQ(group, 0) << "access groups of project methods are cleared";
    }
    EXPECT_TRUE(Logged("Access groups cleared: project method Refill")) << out.log;
}

// The directory still names list 300 after the list itself is removed. The repair keeps the entry
// and makes a list of the same 216 bytes the fixture uses for an empty one, so what refers to the
// id still finds something.
TEST_F(StructureCheck, AListTheDirectoryNamesIsRepairedEmptyUnderItsId) {
    Handle list = GetResourceCurrentFile(T("ENQZ"), 300);
    ASSERT_NE(list, Handle(0));
    RemoveResource(list);
    TbxDisposeHandle(list);
    UpdateResourceFile(StructureResourceRef);
    original = Read("app/Shop.QZB");
    EXPECT_EQ(Run(2), -1) << LastStructureCheck().log;
    EXPECT_EQ(LastStructureCheck().stats[9][2], 1) << "counted bad";
    EXPECT_EQ(Repaired(T("ENQZ"), 300).size(), 216u) << "an empty list under that id";
    EXPECT_FALSE(Repaired(T("LEQZ"), 0).empty());
    EXPECT_FALSE(Repaired(T("PRQZ"), 0).empty());
    EXPECT_EQ(Read("app/Shop.QZB"), original);
}

// A damaged resource a check finds is noted in the structure's register
// "RegS" 1 (in the structure's own resource file), by type and id, stored
// most significant byte first; a repair notes nothing there.
TEST_F(StructureCheck, DamageACheckFindsIsNotedInTheStructuresRegister) {
    std::vector<uint8_t> lists(6 + 34, 0);
    PutWord(lists, 0, 5); // five lists said, one there
    PutName(lists, 6, "Colours");
    PutWord(lists, 6 + 32, 300);
    Damage(T("LEQZ"), 0, lists);
    // Reads the register from the ".RSR" beside the structure and gives back type and id for each
    // entry. A file or register that isn't there gives no entries, which is just what the first
    // expectation below needs.
    const auto entries = [&]() {
        std::vector<std::pair<uint32_t, int32_t>> found;
        const int16_t saved = TbxCurResFile();
        const int16_t ref = TbxOpenResFile(PathOf("app/Shop.RSR").c_str());
        if (ref <= 0) return found;
        TbxUseResFile(ref);
        if (Handle reg = TbxGet1Resource(T("RegS"), 1)) {
            const uint8_t* b = TbxDeref(reg);
            const int32_t size = TbxGetHandleSize(reg);
            const auto be32 = [&](int32_t at) {
                return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]);
            };
            // Entries of 268 bytes follow a head of 48, with the type at their start and the id 8
            // bytes on. The count at 40 is believed only as far as the bytes reach: one entry
            // needs 316, and its id is at 56.
            for (int32_t i = 0; size >= 44 && i < be32(40) && 48 + 268 * (i + 1) <= size; ++i)
                found.emplace_back(uint32_t(be32(48 + 268 * i)), be32(48 + 268 * i + 8));
        }
        TbxCloseResFile(ref);
        TbxUseResFile(saved);
        return found;
    };
    // The repair has to come before the check. Once the check has noted the damage the register is
    // no longer empty, and nothing would show that the repair added no entry.
    EXPECT_EQ(Run(2), -1) << LastStructureCheck().log;
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(Run(1), -1) << LastStructureCheck().log;
    EXPECT_EQ(entries(), (std::vector<std::pair<uint32_t, int32_t>>{{T("LEQZ"), 0}})) << LastStructureCheck().log;
}

TEST_F(StructureCheck, AnEmptyMenuBarSlotIsSkippedWithoutACount) {
    Handle bars = GetResourceCurrentFile(T("LIBA"), 0);
    ASSERT_NE(bars, Handle(0));
    std::vector<uint8_t> bytes(TbxDeref(bars), TbxDeref(bars) + TbxGetHandleSize(bars));
    int16_t count;
    std::memcpy(&count, bytes.data(), 2);
    // A slot of -1 goes in straight after the count, and the count is raised to include it. Both
    // bytes are 0xFF, so the order they are stored in doesn't matter. A count that was left alone
    // would be damage, not an empty slot.
    bytes.insert(bytes.begin() + 2, {0xFF, 0xFF});
    ++count;
    std::memcpy(bytes.data(), &count, 2);
    Damage(T("LIBA"), 0, bytes);
    EXPECT_EQ(Run(1), 0) << LastStructureCheck().log;
    EXPECT_EQ(LastStructureCheck().stats[8][0], count - 1) << "the empty slot is not a bar";
}

TEST_F(StructureCheck, ARepairCopiesEveryOtherResourceButTheRegisters) {
    // The two resources go in together to be told apart: "XTRA" is a type the tool has no step for
    // and must arrive byte for byte, while the register must be left behind.
    Put(T("RegS"), 1, {0, 0, 0, 0});
    Put(T("XTRA"), 7, {1, 2, 3});
    UpdateResourceFile(StructureResourceRef);
    EXPECT_EQ(Run(2), 0) << LastStructureCheck().log;
    EXPECT_TRUE(LastStructureCheck().ran[10]);
    EXPECT_EQ(Repaired(T("XTRA"), 7), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Repaired(T("RegS"), 1).empty()) << "registers are never copied";
    // The id asked for comes from offset 32 of the first project method, so this looks up code
    // that a method really uses.
    EXPECT_FALSE(Repaired(T("CCQZ"), [] {
                     Handle m = GetResourceCurrentFile(T("TPQZ"), 0);
                     int16_t id = 0;
                     std::memcpy(&id, TbxDeref(m) + 32, 2);
                     return id;
                 }())
                     .empty());
}

} // namespace

namespace {

// The bad entries a run found, as type and id.
std::set<std::pair<FourCharCode, int16_t>> BadEntries() {
    // A set, so runs can be compared whatever the order of their catalogues, and a resource listed
    // twice counts once.
    std::set<std::pair<FourCharCode, int16_t>> out;
    for (const StructureCatalogueEntry& e : LastStructureCheck().catalogue)
        if (e.bad) out.insert({e.type, e.id});
    return out;
}

} // namespace

// An older form: one item list whose only item (kind 9, named "bOK")
// names the code; with a byte more than its sequences hold it is invalid.
Bytes OlderForm(int16_t code, bool byteTooMany) {
    // The head is 4 bytes with the number of items at offset 2. The item then takes 44, with its
    // name at 10 and its code's id at 36. The text adds 8 and the two closing words 4, which makes
    // 60 bytes, or 61 with the one too many.
    Bytes b{13, 0, 0, 0};
    PutWord(b, 2, 1);
    const size_t at = b.size();
    b.resize(at + 44, 0);
    b[at] = 9;
    PutName(b, at + 10, "bOK");
    PutWord(b, at + 36, code);
    b.insert(b.end(), {6, 's', 'c', 'r', 'i', 'p', 't', 0}); // a text rounded up to even
    b.insert(b.end(), {0, 0});                               // no tail
    b.insert(b.end(), {0, 0});                               // the sequence's end
    if (byteTooMany) b.push_back(0);
    return b;
}

TEST_F(StructureCheck, AFormsObjectMethodsAreCheckedInBothFormFormats) {
    ASSERT_EQ(Run(1), 0) << LastStructureCheck().log;
    // The field's method: the code the check names after the form.
    int16_t code = 0;
    // The id isn't fixed by the description, so it is looked up. The catalogue gives an object
    // method's code the name of its form and a full stop.
    for (const StructureCatalogueEntry& e : LastStructureCheck().catalogue)
        if (e.type == T("CCQZ") && std::string(reinterpret_cast<const char*>(e.name + 1), e.name[0]) == "Item.")
            code = e.id;
    ASSERT_NE(code, 0) << "the object method is examined";
    Handle h = GetResourceCurrentFile(T("CCQZ"), code);
    // Copies and not handles are kept, because Put disposes of the handle it replaces and each
    // case replaces both resources.
    const Bytes method(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    h = GetIndexedResource(T("FOQZ"), 1);
    int16_t form = 0;
    FourCharCode type = 0;
    GetResourceInfo(h, &form, &type);
    const Bytes chunked(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    struct Case {
        const char* what;
        Bytes form, code;
        int16_t result, good, bad;
    };
    // The result speaks for the whole structure, the two counts for the object methods alone. In
    // the last case the code is sound, so good is 1 and bad 0, but the form around it is invalid
    // and the run still answers -1.
    const Case cases[] = {
        {"stored as chunks, sound code", chunked, method, 0, 1, 0},
        {"stored as chunks, damaged code", chunked, Bytes(12, 0xEE), -1, 0, 1},
        {"an older form naming the code", OlderForm(code, false), method, 0, 1, 0},
        {"an older form naming damaged code", OlderForm(code, false), Bytes(12, 0xEE), -1, 0, 1},
        {"an older form with a byte too many", OlderForm(code, true), method, -1, 1, 0},
    };
    for (const Case& c : cases) {
        Put(T("FOQZ"), form, c.form);
        Put(T("CCQZ"), code, c.code);
        UpdateResourceFile(StructureResourceRef);
        EXPECT_EQ(Run(1), c.result) << c.what << "\n" << LastStructureCheck().log;
        EXPECT_EQ(LastStructureCheck().stats[4][1], c.good) << c.what;
        EXPECT_EQ(LastStructureCheck().stats[4][2], c.bad) << c.what;
        // A form is marked bad in the catalogue both when its own bytes are invalid and when only
        // the code it names is damaged. Hence the test on the result and not on the counts.
        EXPECT_EQ(BadEntries().count({T("FOQZ"), form}), c.result == 0 ? 0u : 1u) << c.what;
    }
    Put(T("FOQZ"), form, chunked);
    Put(T("CCQZ"), code, method);
}

TEST_F(StructureCheck, WithoutAnOpenDatabaseTheRunLeavesTheStructureOpenedAfresh) {
    for (int16_t opened : {0, 1}) {
        gDatabase.databaseOpened = opened;
        // Reading the resource leaves a copy in memory. What becomes of that copy during the run
        // is what the last expectation asks about.
        ASSERT_NE(GetResourceCurrentFile(T("WNQZ"), 0), Handle(0));
        EXPECT_EQ(Run(1), 0) << LastStructureCheck().log;
        ASSERT_GT(StructureResourceRef, 0);
        // The tool works with other files during the run and must hand back an open structure as
        // the current one, or later lookups would go to the wrong file.
        EXPECT_EQ(CurrentResourceFile(), StructureResourceRef);
        EXPECT_EQ(LoadedResourceData(T("WNQZ"), 0, 1) != 0, opened != 0)
            << (opened ? "the open database's copies are kept" : "nothing read before is kept");
    }
    gDatabase.databaseOpened = 0;
}

TEST_F(StructureCheck, AStructureWithoutItsToolboxFileLeavesNoLevelOfItOpen) {
    ASSERT_TRUE(std::filesystem::remove(PathOf("app/Shop.RSR")));
    Run(1);
    // The run tries to open the structure's ".RSR" and can't. -1 shows that the failed try left
    // nothing counted as open.
    EXPECT_EQ(StructureToolboxRef(), -1);
    // An empty resource file is enough to open. If the failed run had left a level open, this
    // would not be a fresh opening; the close below keeps it in balance.
    TbxCreateResFile(PathOf("app/Shop.RSR").c_str());
    EXPECT_TRUE(OpenStructureResourceFile()) << "the file opens once it is there";
    CloseStructureResourceFile();
}

TEST_F(StructureCheck, EachExaminedResourceMutatedIsCheckedWithoutWritingTheStructure) {
    std::mt19937 rng(0x5C1);
    for (const std::string type : {"LEQZ", "LIBA", "BAQZ", "MENQ", "TPQZ", "DBPR", "PIC#", "LiHe", "PRQZ", "WNQZ",
                                   "TFQZ", "FOQZ", "PAQZ", "FIQZ"}) {
        // The name is known only at run time, so the literal-based T can't be used. The characters
        // are packed in the same order, the first one highest: "LEQZ" gives 0x4C45515A.
        const FourCharCode t = FourCharCode(uint8_t(type[0])) << 24 | FourCharCode(uint8_t(type[1])) << 16 |
                               FourCharCode(uint8_t(type[2])) << 8 | uint8_t(type[3]);
        Handle h = GetIndexedResource(t, 1);
        ASSERT_NE(h, Handle(0)) << type;
        int16_t id = 0;
        FourCharCode got = 0;
        GetResourceInfo(h, &id, &got);
        // The bytes are copied into the seed before the first Put, which disposes of the handle
        // they come from. They are also what is put back afterwards.
        const FuzzSeed seed{Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)), {0, 2}};
        for (int round = 0; round < 6; ++round) {
            Put(t, id, MutateSeed(seed, rng));
            const int16_t result = Run(1);
            // Which answer comes depends on what the mutation hit, and some mutations do no harm.
            // The test asks that a run ends with one of the three answers for a finished check.
            EXPECT_TRUE(result == 0 || result == -1 || result == 2) << type << " " << result;
        }
        // Put back before the next type, so each type is mutated in an otherwise sound structure.
        // The check after the loop would fail if one had been left damaged.
        Put(t, id, seed.bytes);
    }
    EXPECT_EQ(Run(1), 0) << "sound again once each is put back";
}

TEST_F(StructureCheck, DamagedFilesAreCheckedAndRepairedNeverWorse) {
    UpdateResourceFile(StructureResourceRef);
    const Bytes image = Read("app/Shop.QZB");
    ASSERT_GT(image.size(), 512u);
    std::vector<Bytes> damaged;
    // Cuts at the header, the middle and near the end, and flipped bytes
    // throughout (the map lies at the end of the file).
    for (size_t cut : {size_t(0), size_t(7), size_t(64), image.size() / 3, image.size() / 2, image.size() - 600,
                       image.size() - 100, image.size() - 9, image.size() - 1})
        damaged.emplace_back(image.begin(), image.begin() + long(cut));
    std::mt19937 rng(0xB17);
    for (int i = 0; i < 24; ++i) {
        Bytes b = image;
        // Half the flips in the last 800 bytes, where the map lies.
        const size_t at = i % 2 ? rng() % b.size() : b.size() - 1 - rng() % std::min<size_t>(800, b.size());
        b[at] ^= uint8_t(1u << (rng() % 8));
        damaged.push_back(b);
    }
    int opened = 0, repaired = 0;
    for (size_t k = 0; k < damaged.size(); ++k) {
        opened += StructureImageFuzzInput(damaged[k].data(), damaged[k].size());
        // There are 9 cuts and 24 flips, 33 files in all. Each is checked as an image, and every
        // third, 11 of them, also goes through the slower check, repair and second check.
        if (k % 3 != 0) continue;
        // A repair of the damaged file into a new one: the damaged file is
        // left as it was, and the new one checks no worse.
        CloseStructure();
        Write("app/Damaged.QZB", damaged[k]);
        // A toolbox file left by an earlier round would bring its register of damages into this
        // one.
        std::filesystem::remove(PathOf("app/Damaged.RSR"));
        FSSpec location = LocationOf("app/Damaged.QZB");
        StructureResourceRef = OpenResourceFile(&location);
        // Some files are too damaged to open and have nothing to repair. The sound structure is
        // opened again before going on, as at the end of a full round, so the next round finds the
        // same state.
        if (StructureResourceRef <= 0) {
            OpenStructure("app/Shop.QZB");
            continue;
        }
        gDatabase.structure = location;
        std::memcpy(gDatabase.structureName, location.name, size_t(location.name[0]) + 1);
        StructureFileLocation = &gDatabase.structure;
        UseResourceFile(StructureResourceRef);
        Run(1);
        // Taken between the two runs, because the repair replaces the outcome that BadEntries
        // reads.
        const auto before = BadEntries();
        const int16_t result = Run(2);
        EXPECT_TRUE(result == 0 || result == -1 || result == 2 || result == -108) << k << " " << result;
        EXPECT_EQ(Read("app/Damaged.QZB"), damaged[k]) << k;
        CloseStructure();
        // With any other answer there is no finished repair to look at, so the second check is
        // left out and the round isn't counted.
        if (result == 0 || result == -1) {
            ++repaired;
            OpenStructure("app/Shop2.QZB");
            StructureCheckRequest check;
            check.autoStart = 1;
            CheckStructureResources(check);
            // The repaired file may keep problems the damaged one had. What fails the test is a
            // bad type and id that the first check didn't report.
            for (const auto& bad : BadEntries())
                EXPECT_TRUE(before.count(bad)) << k << ": a new problem in the repaired file, id " << bad.second;
            CloseStructure();
        }
        OpenStructure("app/Shop.QZB");
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(repaired, 0);
    EndAdminFuzz();
}

namespace {

// Answers the tool's dialog: a click on each named object in turn, then
// the stop button; what the dialog showed at each ask is kept.
class ToolUser : public win32::DialogResponder {
public:
    ToolUser() { win32::SetDialogResponder(this); }
    ~ToolUser() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // A copy is kept, since the tool goes on changing the dialog between asks. It is stored
        // before `look` is called, so `look` finds a size of 1 at the first ask and 2 at the
        // second.
        seen.push_back(*dialog);
        if (look) look(dialog);
        // With no clicks left the answer is the stop button, so a dialog ends even when a test
        // lists nothing.
        if (clicks.empty()) return "bQuit";
        const std::string next = clicks.front();
        clicks.erase(clicks.begin());
        return next;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::vector<std::string> clicks;
    std::vector<win32::EngineDialog> seen;
    std::function<void(win32::EngineDialog*)> look;
};

// How many dark pixels the dialog's window shows inside a named object.
int DarkPixels(const win32::EngineDialog* d, const std::string& object) {
    WindowPtr window = d->window ? TbxWindowFromReference(d->window) : nullptr;
    const Surface* surface = window ? TbxPortSurface(window) : nullptr;
    if (!surface) return -1;
    // The objects' rectangles are global: the window's place less its origin.
    Rect frame{};
    GetWindowRectGlobal(window, &frame);
    // With the window's frame at 100 across the screen and its own origin at 0, dx is 100, and an
    // object at 130 on the screen starts at 30 on the surface.
    const int32_t dx = frame.left - window->portRect.left, dy = frame.top - window->portRect.top;
    int dark = 0;
    for (const auto& [name, r] : d->objects) {
        if (name != object) continue;
        // Objects may reach past the window, so points outside the surface are skipped. The mask
        // drops the top byte and compares the colour alone.
        for (int32_t y = r.top - dy; y < r.bottom - dy; ++y)
            for (int32_t x = r.left - dx; x < r.right - dx; ++x)
                if (surface->Contains(x, y) && (surface->At(x, y) & 0xFFFFFF) < 0x404040) ++dark;
    }
    return dark;
}

void SaveShot(const win32::EngineDialog* d, const std::string& name) {
    WindowPtr window = d->window ? TbxWindowFromReference(d->window) : nullptr;
    if (!window) return;
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
}

} // namespace

TEST_F(StructureCheck, TheDialogRunsAtItsButtonAndShowsStepsStatisticsAndProblems) {
    Handle list = GetResourceCurrentFile(T("ENQZ"), 300);
    ASSERT_NE(list, Handle(0));
    RemoveResource(list);
    TbxDisposeHandle(list);
    UpdateResourceFile(StructureResourceRef);
    // The list removed above is missing in both rounds: the check reports it, and the repair,
    // which leaves the structure alone, meets it again. The responder is made inside the loop so
    // that each round starts with its own clicks and an empty record.
    for (int32_t operation : {1, 2}) {
        ToolUser user;
        user.clicks = {"bCheck"};
        // The thermometer (empty before the run, full after it) and the
        // steps' mode pictures, as drawn.
        int thermometer[2] = {-1, -1}, modes = -1;
        user.look = [&](win32::EngineDialog* d) {
            // Two asks are expected, one before the run and one after it, when the clicks have run
            // out. The mode pictures are counted at the first and the picture is saved at the
            // second.
            thermometer[user.seen.size() - 1] = DarkPixels(d, "vTherm");
            if (user.seen.size() == 1) modes = DarkPixels(d, "tSelectOp");
            if (user.seen.size() == 2) SaveShot(d, operation == 1 ? "structure-check" : "structure-repair");
        };
        StructureCheckRequest request;
        request.operation = operation;
        request.newFile = LocationOf("app/Shop2.QZB");
        // The dialog is closed with the stop button here too, but after a finished run. The answer
        // is then the run's own -1 and not -128.
        EXPECT_EQ(CheckStructureResources(request), -1) << LastStructureCheck().log;
        ASSERT_EQ(user.seen.size(), 2u);
        EXPECT_EQ(user.seen[0].name, operation == 1 ? "FDCheckStruct" : "FDRepairStruct");
        EXPECT_TRUE(user.seen[0].enabled["bCheck"]);
        const win32::EngineDialog& after = user.seen[1];
        EXPECT_FALSE(after.enabled.at("bCheck")) << "one run";
        EXPECT_NE(after.texts.at("vStats").find("Choice lists: 1"), std::string::npos) << after.texts.at("vStats");
        EXPECT_NE(after.texts.at("vErrors").find("Colours"), std::string::npos) << after.texts.at("vErrors");
        EXPECT_NE(after.texts.at("tObjectList").find("Passwords"), std::string::npos);
        EXPECT_NE(after.texts.at("tStatusList").find("Done"), std::string::npos);
        EXPECT_GT(modes, 12 * 10) << "a mode picture on each step's row";
        // The bar is taken as 250 by 12, or 3000 pixels. Its frame alone must stay under an
        // eighth, 375, and the finished run must add more than a third, 1000. The wide margins
        // leave room for how it is drawn.
        EXPECT_LT(thermometer[0], 250 * 12 / 8) << "before the run: its frame alone";
        EXPECT_GT(thermometer[1], thermometer[0] + 250 * 12 / 3) << "after it: filled the whole way";
    }
    // Closed before any run: a stop.
    ToolUser user;
    StructureCheckRequest request;
    // No clicks are given, so the first ask is answered with the stop button and no step runs.
    EXPECT_EQ(CheckStructureResources(request), -128);
}

namespace {
// Where the tool's "bQuit" is (global), pressed once the menu bars' step
// runs.
Point gQuit{};
int16_t PressQuitInStep3(int32_t step, int32_t, int32_t) {
    // A point of zeros means the button's place isn't known yet or the press has been made. The
    // tool asks many times during a step, and clearing the point below keeps it to one click.
    if (step != 3 || (gQuit.h == 0 && gQuit.v == 0)) return 0;
    ToolboxEvent press{};
    press.kind = kMouseDown;
    press.where = gQuit;
    // The press and the release are both queued, as a real click gives them. The function itself
    // returns 0, so the stop that follows can only come from the tool reading its events.
    EventQueuePost(press);
    press.kind = kMouseUp;
    EventQueuePost(press);
    gQuit = Point{};
    return 0;
}
} // namespace

TEST_F(StructureCheck, APressOfQuitDuringARunStopsItThere) {
    ToolUser user;
    user.clicks = {"bCheck"};
    gQuit = Point{};
    // The button's place is known once the dialog is up, so its middle is taken when the tool
    // first asks, before the run begins. The vertical coordinate comes first in a Point.
    user.look = [](win32::EngineDialog* d) {
        for (const auto& [name, r] : d->objects)
            if (name == "bQuit") gQuit = Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    };
    SetStructureCheckStopProc(PressQuitInStep3);
    StructureCheckRequest request;
    EXPECT_EQ(CheckStructureResources(request), -128) << LastStructureCheck().log;
    EXPECT_TRUE(LastStructureCheck().ran[3]);
    EXPECT_FALSE(LastStructureCheck().ran[4]) << "no step after the stop";
    EXPECT_TRUE(Logged("stopped"));
}

TEST_F(StructureCheck, OrphanCodeBecomesAProjectMethodOnlyInARepairThatAsksForIt) {
    Handle methods = GetResourceCurrentFile(T("TPQZ"), 0);
    int16_t used = 0;
    std::memcpy(&used, TbxDeref(methods) + 32, 2);
    Handle code = GetResourceCurrentFile(T("CCQZ"), used);
    ASSERT_NE(code, Handle(0));
    // A copy of sound code under an id no method names. Being sound, it isn't a problem, which is
    // why the repair still answers 0.
    Put(T("CCQZ"), 9000, Bytes(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code)));
    UpdateResourceFile(StructureResourceRef);
    StructureCheckRequest request;
    request.autoStart = 1;
    request.operation = 2;
    request.recoverOrphans = 1;
    request.newFile = LocationOf("app/Shop2.QZB");
    EXPECT_EQ(CheckStructureResources(request), 0) << LastStructureCheck().log;
    EXPECT_TRUE(LastStructureCheck().ran[9]);
    const Bytes list = Repaired(T("TPQZ"), 0);
    // The fixture's two records take 88 bytes and the recovered method is the third. Its name
    // therefore starts at 88, and the id of its code is at 88 + 32.
    ASSERT_EQ(list.size(), 3 * 44u) << "one method more";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + 88 + 1), list[88]), "Recovered method 1");
    int16_t id = 0;
    std::memcpy(&id, list.data() + 88 + 32, 2);
    EXPECT_EQ(id, 9000);
    EXPECT_FALSE(Repaired(T("CCQZ"), 9000).empty());
    // A repair without the request keeps the orphan as the other resources
    // are kept, with no method naming it.
    request.recoverOrphans = 0;
    // Runs into the same new file, so what Repaired reads below is the second repair's result: two
    // methods again, not three.
    CheckStructureResources(request);
    EXPECT_FALSE(LastStructureCheck().ran[9]);
    EXPECT_EQ(Repaired(T("TPQZ"), 0).size(), 2 * 44u);
}

TEST_F(StructureCheck, ACompiledStructureSkipsEveryMethodCheck) {
    Handle methods = GetResourceCurrentFile(T("TPQZ"), 0);
    int16_t used = 0;
    std::memcpy(&used, TbxDeref(methods) + 32, 2);
    // Code that no validation would pass.
    Put(T("CCQZ"), used, Bytes(12, 0xEE));
    UpdateResourceFile(StructureResourceRef);
    // The same bytes have to fail first. Otherwise the 0 below could mean that they pass as code,
    // and not that the compiled structure's methods were left unexamined.
    EXPECT_EQ(Run(1), -1) << "interpreted: the code is damaged";
    // This resource is what makes the tool take the structure for a compiled one. The damaged code
    // stays where it is, and steps 4 and 5, which would find it, are skipped.
    Put(T("VART"), 0, {0, 0, 0, 1});
    UpdateResourceFile(StructureResourceRef);
    EXPECT_EQ(Run(1), 0) << LastStructureCheck().log;
    EXPECT_FALSE(LastStructureCheck().ran[4]);
    EXPECT_FALSE(LastStructureCheck().ran[5]);
    EXPECT_EQ(LastStructureCheck().modes[9], 8) << "orphan code is never recovered";
}
