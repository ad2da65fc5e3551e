// The resource family of the callback entry over real engine resource files,
// asked by plug-ins through the entry and by the framework's engine-served
// resource files through the nine registered entry functions.
#include "engine/plugins/PluginCallback.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/core/MethodTables.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/EngineResourceFile.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>
#include <tuple>
#include <string>

namespace {

// The type of the three resources SetUp makes. Block() puts it in long1, so a request that leaves
// long1 alone is about this type.
constexpr FourCharCode kType = MakeFourCharCode("TEXT");

// The test's resource file stands as the open structure while it lives.
struct OpenStructure {
    // StructureFileLocation points at this member while the object lives, so the object has to
    // stay where it was built and outlive the requests that use the open structure.
    FSSpec location{};
    // The member initializers run before the constructor body, so these two take the old values
    // before the body replaces them. The destructor puts both back, which ends the pointer into
    // location before that member goes away.
    FSSpec* savedLocation = StructureFileLocation;
    int16_t savedRef = StructureResourceRef;
    OpenStructure(const std::string& path, int16_t file) {
        EXPECT_EQ(TbxPathToFSSpec(path.c_str(), &location), noErr);
        StructureFileLocation = &location;
        StructureResourceRef = file;
        UseResourceFile(file);
    }
    ~OpenStructure() {
        StructureFileLocation = savedLocation;
        StructureResourceRef = savedRef;
    }
};

// Puts three resources of one type in a fresh Base.QZB and connects both ways into the engine: the
// callback pointer for requests made like a plug-in's, and the registered entry functions for the
// framework's classes. A test fills a block from Block(), passes it with a selector to Call(), and
// reads the answer out of the same block.
class ResourceSelectors : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        GetFoundationGlobals().engineCallback = &PluginCallback;
        RegisterEngineResourceEntries();
        file = CreateResourceFileByPath(PathOf("Base.QZB").c_str(), MakeFourCharCode("BAS5"), 0);
        ASSERT_GT(file, 0);
        // The first element fixes the tuple type for the braced ones after it. The ids leave a gap
        // between 129 and 300, so positions 1 to 3 cannot be mistaken for ids.
        for (auto [id, name, text] : {std::tuple{128, "first", "one"}, {129, "second", "two"}, {300, "", "three"}}) {
            // The handle holds the characters without a terminator, so "one" is stored as 3 bytes
            // and "three" as 5. The size checks in the tests count on this.
            Handle h = TbxNewHandle(int32_t(std::strlen(text)));
            std::memcpy(TbxDeref(h), text, std::strlen(text));
            AddResource(h, kType, int16_t(id));
            // Resource names are length-prefixed: "second" becomes the byte 6 and six characters.
            // The buffer leaves room for 31 characters after the length byte.
            uint8_t pname[32] = {uint8_t(std::strlen(name))};
            std::memcpy(pname + 1, name, pname[0]);
            // Resource 300 has an empty name and skips this call, so it stays unnamed until a test
            // renames it.
            if (pname[0]) SetResourceName(kType, int16_t(id), pname, 0);
        }
        // The write has to come before the release below, since until then the data exists only in
        // memory.
        UpdateResourceFile(file);
        ASSERT_EQ(ResourceManagerError(), 0);
        // Written: their data leaves memory until a request loads it again.
        for (int16_t id : {128, 129, 300}) ReleaseResource(FindResourceHandle(kType, id));
    }
    // GoogleTest runs this even when an ASSERT stops SetUp, so a file number that is still 0 is
    // skipped. The files are closed first, while the callback and the entry functions are still in
    // place.
    void TearDown() override {
        for (int16_t ref : {file, other})
            if (ref > 0) CloseResourceFile(ref);
        HostBridge::RegisterResourceEntries(nullptr);
        GetFoundationGlobals().engineCallback = nullptr;
        ResourceFixture::TearDown();
    }
    // Clearing the whole block makes an unset flag, id or handle read as zero. The same fields
    // carry arguments in and answers out, so tests start from a fresh block unless they mean to
    // pass an earlier answer back in.
    EngineCallbackBlock Block() const {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.tableNumber = file;
        block.long1.Set(int32_t(kType));
        return block;
    }
    // Returns the result field as the request left it. Nothing here clears it beforehand, which
    // matters when a block is used for a second request.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    // Zero means no file to close. A test that makes a second file stores it in other so that
    // TearDown closes it, even after a failed ASSERT.
    int16_t file = 0, other = 0;
};

TEST_F(ResourceSelectors, RemovingByNameWritesTheIdBack) {
    EngineCallbackBlock block = Block();
    // Seven bytes are the length byte 6 and the six letters of "second". With long2 still zero
    // from Block(), the 129 expected below can only come from the lookup by name.
    std::memcpy(block.text, "\x06second", 7);
    EXPECT_EQ(Call(311, &block), 0);
    EXPECT_EQ(block.long2.Get(), 129);
    block = Block();
    block.long2.Set(129);
    // Asking for 129 again shows that the resource is really gone: the request fails and long3
    // stays 0, whereas a resource that is found gives 1 there in the add-and-name test.
    EXPECT_EQ(Call(318, &block), kResErrNotResource);
    EXPECT_EQ(block.long3.Get(), 0);
    // A missing resource: the resource manager's -3.
    block = Block();
    block.long2.Set(999);
    EXPECT_EQ(Call(311, &block), -3);
    block = Block();
    block.long2.Set(999);
    EXPECT_EQ(Call(417, &block), -3);
}

TEST_F(ResourceSelectors, UsingAFileTwiceRestoresThePreviousOne) {
    other = CreateResourceFileByPath(PathOf("Other.QZB").c_str(), MakeFourCharCode("BAS5"), 0);
    ASSERT_GT(other, 0);
    // Makes the starting point certain, because the swap below is judged by which file was current
    // before it.
    UseResourceFile(file);
    EngineCallbackBlock block = Block();
    block.tableNumber = other;
    // Request 384 makes the file in tableNumber current and writes the previous one back into the
    // same field. Sending the block again unchanged therefore undoes the switch: other goes in and
    // file comes out, then file goes in and other comes out.
    EXPECT_EQ(Call(384, &block), 0);
    EXPECT_EQ(CurrentResourceFile(), other);
    EXPECT_EQ(block.tableNumber, file);
    EXPECT_EQ(Call(384, &block), 0);
    EXPECT_EQ(CurrentResourceFile(), file);
    EXPECT_EQ(block.tableNumber, other);
    // A request on another file leaves the current one current.
    block = Block();
    block.tableNumber = other;
    Call(317, &block);
    // The second file was made without resources, so 0 here and not 3 shows that the count came
    // from the file in the block and not from the current one.
    EXPECT_EQ(block.long3.Get(), 0);
    EXPECT_EQ(CurrentResourceFile(), file);
    block.tableNumber = 77;
    EXPECT_EQ(Call(317, &block), kResErrUnknownFile) << "a file that is not open";
    EXPECT_EQ(CurrentResourceFile(), file);
}

TEST_F(ResourceSelectors, AStructureWithoutItsCompanionOpensNeither) {
    // Taken with the fixture's file already open. An equal count after the refused request shows
    // that no half-opened structure stays behind.
    const size_t filesBefore = gResources.files.size();
    std::string path = PathOf("Base.QZB");
    EngineCallbackBlock block = Block();
    // The path lives in a local variable, so the pointer put in the block stays valid for the
    // whole call.
    block.handle.SetPointer(path.c_str());
    Call(342, &block);
    EXPECT_EQ(block.tableNumber, -1);
    EXPECT_EQ(block.fieldNumber, -1);
    EXPECT_EQ(gResources.files.size(), filesBefore);

    // With its companion both open.
    TbxCreateResFile(PathOf("Base.RSR").c_str());
    block = Block();
    block.handle.SetPointer(path.c_str());
    EXPECT_EQ(Call(342, &block), 0);
    EXPECT_GT(block.tableNumber, 0);
    EXPECT_GT(block.fieldNumber, 0);
    // The companion's reference comes back in fieldNumber and belongs to the toolbox's resource
    // files, so it is closed there. TearDown knows nothing of it.
    TbxCloseResFile(block.fieldNumber);
}

TEST_F(ResourceSelectors, PlugInRequestsAddCountListAndName) {
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(317, &block), 0);
    EXPECT_EQ(block.long3.Get(), 3);
    Handle h = TbxNewHandle(4);
    block = Block();
    block.flagA = 1;
    block.handle.SetHandle(h);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x05fresh"
    // would read the f as part of the number.
    std::memcpy(block.text, "\x05" "fresh", 6);
    EXPECT_EQ(Call(310, &block), 0);
    // No id was passed in. The entry picks a free one and returns it in long2, and the next
    // request uses it to read the name back.
    int16_t id = int16_t(block.long2.Get());
    EXPECT_NE(id, 128);
    block = Block();
    block.long2.Set(id);
    EXPECT_EQ(Call(318, &block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.text + 1), block.text[0]), "fresh");
    EXPECT_EQ(block.long3.Get(), 1);
    block = Block();
    block.long2.Set(2);
    EXPECT_EQ(Call(313, &block), 0);
    EXPECT_TRUE(block.handle.GetHandle());
    block = Block();
    EXPECT_EQ(Call(324, &block), 0);
    Handle ids = block.handle.GetHandle();
    ASSERT_TRUE(ids);
    // Two bytes for each id: the three resources from SetUp and the one just added make 4 * 2 = 8.
    // The list belongs to the caller, who disposes it.
    EXPECT_EQ(TbxGetHandleSize(ids), 8);
    TbxDisposeHandle(ids);
}

// The framework's engine-served resource file over the same structure, every
// call answered by the engine's entries.
TEST_F(ResourceSelectors, TheFrameworksResourceFileReadsThroughTheEntries) {
    TbxCreateResFile(PathOf("Base.RSR").c_str());
    std::string path = PathOf("Base.QZB");
    auto served = std::make_unique<EngineResourceFile>(path.c_str());
    ASSERT_TRUE(served->IsOpen());
    EXPECT_EQ(served->CountResources(kType), 3);
    uint8_t loaded = 0;
    Handle one = served->GetResource(kType, 128, &loaded);
    ASSERT_TRUE(one);
    // The handle's data has no terminator, so the string is built from its start and its size.
    EXPECT_EQ(std::string(TbxDeref(one), TbxDeref(one) + TbxGetHandleSize(one)), "one");
    Handle third = served->GetIndexedResource(kType, 3, nullptr);
    EXPECT_TRUE(third);
    EXPECT_EQ(served->GetIdByName(kType, reinterpret_cast<const uint8_t*>("\x06second")), 129);
    EXPECT_EQ(served->GetResourceId(one), 128);
    EXPECT_EQ(served->GetSizeOnDisk(kType, 128), 3);
    // The id and name lists are handed over to the caller, so smart pointers take them at once and
    // free them even if an ASSERT leaves the test.
    std::unique_ptr<ShortArray> idList(served->GetResourceIds(kType));
    ASSERT_TRUE(idList);
    EXPECT_EQ(idList->GetCount(), 3);
    std::unique_ptr<ObjectArray> names(served->GetResourceNames(kType));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->GetCount(), 3);
    UnicodeString63 name;
    name.SetFromAnsiText("renamed");
    // Resource 300 had no name before, so reading "renamed" back cannot be satisfied by something
    // SetUp stored.
    EXPECT_TRUE(served->SetResourceName(kType, 300, &name));
    UnicodeString63 back;
    served->GetResourceName(&back, kType, 300);
    EXPECT_TRUE(back.EqualsText("renamed"));
    EXPECT_NE(served->GetTimeStamp(kType, 129), 0);
    // The first removal takes the count from 3 to 2. Repeating it has to report false, since the
    // id is no longer there.
    EXPECT_TRUE(served->RemoveResourceById(kType, 129));
    EXPECT_EQ(served->CountResources(kType), 2);
    EXPECT_FALSE(served->RemoveResourceById(kType, 129));
    // The served file is destroyed while the entry functions are still registered; TearDown
    // withdraws them.
    served.reset();
}

// A structure made through the entry: the initial resources, a table with
// a field, and the edits finished.
TEST_F(ResourceSelectors, AStructureIsEditedThroughTheEntry) {
    // The tables and fields below are added to these initial resources, so they have to be there
    // before request 349.
    ASSERT_TRUE(CreateStructureResources(file));
    EngineCallbackBlock block = Block();
    std::memcpy(block.text, "\x07" "Clients", 8);
    block.long1.Set(1);
    EXPECT_EQ(Call(349, &block), 0);
    EXPECT_EQ(block.tableNumber, 1);
    block = Block();
    // For request 350 fieldNumber names the table on the way in and holds the new field's number
    // on the way out, while tableNumber keeps the resource file from Block(). long1 and long2 give
    // the field's type and length.
    block.fieldNumber = 1;
    std::memcpy(block.text, "\x04" "Name", 5);
    block.long1.Set(kFieldAlpha);
    block.long2.Set(20);
    EXPECT_EQ(Call(350, &block), 0);
    EXPECT_EQ(block.fieldNumber, 1);
    block = Block();
    block.fieldNumber = 9;
    std::memcpy(block.text, "\x04" "Lost", 5);
    EXPECT_EQ(Call(350, &block), 4001) << "no table 9";
    block = Block();
    EXPECT_EQ(Call(352, &block), 0);
}

TEST_F(ResourceSelectors, ANewStructureHasItsResourcesAndCompanion) {
    const size_t filesBefore = gResources.files.size();
    // The toolbox keeps its own current file, separate from the engine's. Creating the companion
    // must not change it, so it is noted here and compared after the call.
    const int16_t toolboxBefore = TbxCurResFile();
    std::string path = PathOf("New.QZB");
    EngineCallbackBlock block = Block();
    block.handle.SetPointer(path.c_str());
    EXPECT_EQ(Call(346, &block), 0);
    ASSERT_GT(block.tableNumber, 0);
    ASSERT_GT(block.fieldNumber, 0);
    EXPECT_EQ(TbxCurResFile(), toolboxBefore) << "the current toolbox file is kept";
    const int16_t made = block.tableNumber;
    // The lookup below searches just the current file, so the new structure is made current for it
    // and the fixture's file is put back before the new one is closed.
    UseResourceFile(made);
    EXPECT_NE(GetResourceCurrentFile(MakeFourCharCode("PRQZ"), 0), 0u) << "the initial structure resources";
    UseResourceFile(file);
    CloseResourceFile(made);
    // Both references come from one request but belong to different managers: the structure is
    // closed by the engine, its companion by the toolbox. This has to happen before block is
    // filled again below, which would lose the reference.
    TbxCloseResFile(block.fieldNumber);
    EXPECT_TRUE(std::filesystem::exists(PathOf("New.RSR")));

    // A path naming a file, or one whose companion is there, makes nothing.
    for (const char* name : {"New.QZB", "Base.QZB"}) {
        if (std::string(name) == "Base.QZB") TbxCreateResFile(PathOf("Base.RSR").c_str());
        std::string taken = PathOf(name);
        block = Block();
        block.handle.SetPointer(taken.c_str());
        EXPECT_NE(Call(346, &block), 0) << name;
        EXPECT_EQ(block.tableNumber, -1) << name;
        EXPECT_EQ(block.fieldNumber, -1) << name;
    }
    std::string orphan = PathOf("Orphan.QZB");
    TbxCreateResFile(PathOf("Orphan.RSR").c_str());
    block = Block();
    block.handle.SetPointer(orphan.c_str());
    EXPECT_EQ(Call(346, &block), dupFNErr) << "a companion already there is not taken over";
    EXPECT_FALSE(std::filesystem::exists(orphan)) << "and no structure is left";
    // The new pair was closed and the three refused requests opened nothing that stayed, so the
    // count is back where it began.
    EXPECT_EQ(gResources.files.size(), filesBefore);
}

TEST_F(ResourceSelectors, TheStructuresToolboxFileOpensNestedAndIsMadeCurrent) {
    TbxCreateResFile(PathOf("Base.RSR").c_str());
    FSSpec location;
    TbxPathToFSSpec(PathOf("Base.QZB").c_str(), &location);
    FSSpec* saved = StructureFileLocation;
    // The global points at a local variable until the last line of the test puts the saved value
    // back. The checks between are all EXPECT, which do not leave the test, so that line is
    // reached.
    StructureFileLocation = &location;
    EngineCallbackBlock block = Block();
    // flagA 1 opens a level and flagA 0 closes one. The levels run 1, 2, 1, 0 over the first four
    // requests, and the file stays open until the last of them.
    block.flagA = 1;
    EXPECT_EQ(Call(334, &block), 0);
    const int32_t ref = block.long1.Get();
    EXPECT_GT(ref, 0);
    EXPECT_EQ(TbxCurResFile(), ref);
    block = Block();
    block.flagA = 1;
    Call(334, &block);
    EXPECT_EQ(block.long1.Get(), ref) << "a nested call finds it open";
    block = Block();
    Call(334, &block);
    EXPECT_EQ(StructureToolboxRef(), ref) << "open while a level remains";
    block = Block();
    Call(334, &block);
    EXPECT_EQ(StructureToolboxRef(), -1) << "closed by the last level";

    // No structure file: 0, and no level is left open.
    StructureFileLocation = nullptr;
    block = Block();
    block.flagA = 1;
    Call(334, &block);
    EXPECT_EQ(block.long1.Get(), 0);
    StructureFileLocation = &location;
    block = Block();
    block.flagA = 1;
    // One open and one close have to bring the file back to -1. Had the failed request above
    // counted as a level, the total here would be 2 and the single close would leave the file
    // open.
    Call(334, &block);
    EXPECT_GT(block.long1.Get(), 0) << "the failed call left no level behind";
    block = Block();
    Call(334, &block);
    EXPECT_EQ(StructureToolboxRef(), -1);
    StructureFileLocation = saved;
}

// Answers an open dialog with one path, or cancels it.
class PathResponder : public win32::DialogResponder {
public:
    std::string path;
    void RunFileDialog(win32::FileDialogSession* session) override {
        // Returning without pressing anything is what cancels the dialog, so an empty path stands
        // for a user who chose no file.
        if (path.empty()) return;
        session->TypeFileName(path);
        session->PressControl(1);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

TEST_F(ResourceSelectors, AMethodIsReadFromAChosenFile) {
    // A file of project methods, and a transfer file of a form.
    auto make = [&](const char* name, std::vector<std::tuple<FourCharCode, int16_t, std::vector<uint8_t>>> resources) {
        std::string path = PathOf(name);
        int16_t ref = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("BAS5"), 0);
        EXPECT_GT(ref, 0);
        UseResourceFile(ref);
        for (auto& [type, id, bytes] : resources) {
            Handle h = TbxNewHandle(int32_t(bytes.size()));
            std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
            AddResource(h, type, id);
        }
        CloseResourceFile(ref);
        UseResourceFile(file);
        return path;
    };
    // One entry of a method table, laid out by hand: the length-prefixed name at offset 0 and the
    // two-byte id at offset 32, within 88 bytes.
    std::vector<uint8_t> entries(88, 0);
    entries[0] = 3;
    std::memcpy(entries.data() + 1, "Two", 3);
    const int16_t methodId = 321;
    std::memcpy(entries.data() + 32, &methodId, 2);
    const std::string methods = make("Methods.QZB", {{MakeFourCharCode("TPQZ"), 0, entries}});
    const std::string form = make("Form.QZB", {{MakeFourCharCode("TBQZ"), 128, std::vector<uint8_t>(32, 0)}, {MakeFourCharCode("FOQZ"), 7, {1, 2}}});
    const size_t filesBefore = gResources.files.size();

    PathResponder responder;
    win32::SetDialogResponder(&responder);
    // The answer tells what the chosen file held: kind 2 with id 321 from the method table entry,
    // kind 1 with id 7 from the FOQZ resource, and result 1 with kind 0 when the dialog is
    // cancelled.
    struct Case {
        std::string path;
        int16_t result, kind;
        int32_t id;
    } cases[] = {{methods, 0, 2, 321}, {form, 0, 1, 7}, {"", 1, 0, 0}};
    for (const Case& c : cases) {
        responder.path = c.path;
        EngineCallbackBlock block = Block();
        EXPECT_EQ(Call(390, &block), c.result) << c.path;
        EXPECT_EQ(block.shortValue, c.kind) << c.path;
        // Block() put the resource type in long1, so the field is compared with an id just where
        // the request succeeded.
        if (c.result == 0) {
            EXPECT_EQ(block.long1.Get(), c.id) << c.path;
        }
        EXPECT_EQ(gResources.files.size(), filesBefore) << "the chosen file is closed again";
        EXPECT_EQ(CurrentResourceFile(), file);
    }
    // The responder is a local variable, so it is taken out before the test ends and its address
    // goes stale.
    win32::SetDialogResponder(nullptr);
    // The dialog's table of file types, made on its first use.
    DisposeExtensionTable();
}

// A project method leaves the structure for a transfer file and comes back
// under a fresh code id; the changed-methods list finds it by its stamp.
TEST_F(ResourceSelectors, AProjectMethodTravelsThroughATransferFile) {
    // The transfer requests below pass a bare file name, and the test then finds Moved.QZR in the
    // folder of Base.QZB. The open structure's location supplies that folder.
    OpenStructure structure(PathOf("Base.QZB"), file);
    auto add = [](FourCharCode type, int16_t id, const std::vector<uint8_t>& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, type, id);
        return h;
    };
    MethodTableEntry entry{};
    std::memcpy(entry.name, "\3Two", 4);
    entry.resourceId = 321;
    std::vector<uint8_t> entryBytes(sizeof entry);
    std::memcpy(entryBytes.data(), &entry, sizeof entry);
    // The directory is the same handle that was added to the file as a resource, so the table in
    // memory and the stored one are one object. The test clears the global at its end, before
    // TearDown closes that file.
    gStructure.methodDirectory = add(MakeFourCharCode("TPQZ"), 0, entryBytes);
    gStructure.methodCount = 1;
    add(MakeFourCharCode("CCQZ"), 321, {1, 2, 3});
    add(MakeFourCharCode("CCHE"), 321, {4, 5});

    // Changed since the first day; nothing changed after a far day.
    for (auto [year, count] : {std::pair<int16_t, int32_t>{1904, 1}, {2100, 0}}) {
        EngineCallbackBlock block = Block();
        block.dateValue[0] = 1;
        block.dateValue[1] = 1;
        block.dateValue[2] = year;
        EXPECT_EQ(Call(386, &block), 0);
        EXPECT_EQ(block.long2.Get(), count) << year;
        // Form methods are counted apart from project methods: lineCount for the former, long2 for
        // the latter. This structure has no forms, so lineCount is 0 for both dates.
        EXPECT_EQ(block.lineCount, 0);
        Handle ids = block.long4.GetHandle();
        ASSERT_NE(ids, Handle(0));
        // Four bytes for each id. For the year 2100 that is a handle of size 0, not a missing one,
        // so all three lists are disposed in both rounds.
        EXPECT_EQ(TbxGetHandleSize(ids), 4 * count);
        if (count == 1) {
            EXPECT_EQ(TbxDerefAs<int32_t>(ids)[0], 321);
            EXPECT_EQ(std::memcmp(TbxDeref(block.long1.GetHandle()), "\3Two", 4), 0);
        }
        for (Handle h : {block.long1.GetHandle(), block.long3.GetHandle(), ids}) TbxDisposeHandle(h);
    }

    // Refused: a missing method, a form method.
    for (auto [id, kind] : {std::pair<int32_t, int16_t>{999, 2}, {321, 1}}) {
        EngineCallbackBlock block = Block();
        // The octal escape \11 is 9, the length of "Moved.QZR", so ten bytes are copied with the
        // length byte.
        std::memcpy(block.text, "\11Moved.QZR", 10);
        block.long1.Set(id);
        block.lineCount = kind;
        EXPECT_EQ(Call(387, &block), 1) << id << "/" << kind;
    }
    EngineCallbackBlock block = Block();
    std::memcpy(block.text, "\11Moved.QZR", 10);
    block.long1.Set(321);
    block.lineCount = 2;
    EXPECT_EQ(Call(387, &block), 0);
    EXPECT_EQ(CurrentResourceFile(), file);
    const int16_t moved = OpenResourceFileByPath(PathOf("Moved.QZR").c_str());
    ASSERT_GT(moved, 0);
    UseResourceFile(moved);
    for (auto [type, id] : {std::pair<FourCharCode, int16_t>{MakeFourCharCode("CCQZ"), 321},
                            {MakeFourCharCode("CCHE"), 321},
                            {MakeFourCharCode("TPQZ"), 128}})
        EXPECT_NE(GetResourceCurrentFile(type, id), Handle(0)) << id;
    CloseResourceFile(moved);
    UseResourceFile(file);

    // Back in where no method of its name is listed: a fresh code id and a
    // second entry at the end of the table.
    gStructure.methodCount = 0;
    block = Block();
    std::memcpy(block.text, "\11Moved.QZR", 10);
    EXPECT_EQ(Call(388, &block), 0);
    ASSERT_EQ(gStructure.methodCount, 1);
    gStructure.methodCount = 2;
    const MethodTableEntry* back = MethodTableAt(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->name, "\3Two", 4), 0);
    EXPECT_NE(back->resourceId, 321);
    Handle code = GetResourceCurrentFile(MakeFourCharCode("CCQZ"), back->resourceId);
    ASSERT_NE(code, Handle(0));
    // The three bytes {1, 2, 3} stored under 321 came back under the new id.
    EXPECT_EQ(TbxGetHandleSize(code), 3);
    // The same name again adds no entry; a missing file moves nothing.
    block = Block();
    std::memcpy(block.text, "\11Moved.QZR", 10);
    Call(388, &block);
    EXPECT_EQ(gStructure.methodCount, 2);
    block = Block();
    std::memcpy(block.text, "\11Other.QZR", 10);
    EXPECT_EQ(Call(388, &block), 1);

    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    DisposeExtensionTable();
}

// A form method is named by its table, the separator and its form, and
// known by its form's id: its text is read and written there, it shows in
// the changed-methods list, and it leaves for a transfer file with its form
// and comes back as a new form of its table.
TEST_F(ResourceSelectors, AFormMethodTravelsWithItsForm) {
    OpenStructure structure(PathOf("Base.QZB"), file);
    SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
    // A form list with one form, built by hand: the count at the start, then behind the header one
    // entry with the name "Input" and the id 10.
    Handle list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
    const int16_t one = 1, formId = 10;
    std::memcpy(TbxDeref(list), &one, 2);
    std::memcpy(TbxDeref(list) + kFormListHeaderSize + kFormListNameOffset, "\5Input", 6);
    std::memcpy(TbxDeref(list) + kFormListHeaderSize + kFormListIdOffset, &formId, 2);
    // The table definition stores the list's handle as a four-byte value, so the handle itself is
    // copied in, not the list's data. The request finds the form by following it from the table.
    std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &list, 4);
    const std::vector<uint8_t> bytes = FormStream::Form(1).Shape(2, 10, 20, 110, 320).End().bytes;
    Handle stored = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(stored), bytes.data(), bytes.size());
    // The form is stored under the id its list entry gives. The two have to agree for the form to
    // be found by name and then loaded.
    AddResource(stored, MakeFourCharCode("FOQZ"), formId);
    auto text = [](const char* s) {
        Handle h = TbxNewHandle(int32_t(std::strlen(s)));
        std::memcpy(TbxDeref(h), s, std::strlen(s));
        return h;
    };
    auto named = [&](const char* name) {
        EngineCallbackBlock block = Block();
        block.text[0] = uint8_t(std::strlen(name));
        std::memcpy(block.text + 1, name, block.text[0]);
        return block;
    };

    // Found by name: the form's id, kind 1; a name that misses is 1.
    for (auto [name, result] : {std::pair<const char*, int16_t>{"People::Input", 0}, {"people::input", 0},
                                {"People::Output", 1}, {"Staff::Input", 1}, {"People::", 1}, {"PeopleInput", 1}}) {
        EngineCallbackBlock block = named(name);
        EXPECT_EQ(Call(391, &block), result) << name;
        if (result == 0) {
            EXPECT_EQ(block.lineCount, 1) << name;
            EXPECT_EQ(block.long1.Get(), formId) << name;
        }
    }
    // Its text goes under the form's id: an id no form list holds is 1.
    Handle plain = text("vDone:=True");
    EngineCallbackBlock block = Block();
    block.textHandle = plain;
    block.textLength = 11;
    block.lineCount = 1;
    block.long1.Set(11);
    EXPECT_EQ(Call(389, &block), 1);
    // The id is now right but the kind asks for a project method. The check for FOHE after it
    // makes sure that neither refused request stored any text.
    block.lineCount = 2;
    block.long1.Set(formId);
    EXPECT_EQ(Call(389, &block), 1) << "no project method has the form's id";
    EXPECT_EQ(GetResourceCurrentFile(MakeFourCharCode("FOHE"), formId), Handle(0));
    // Stored as a styled-text stream, it reads back as the same plain text.
    block.lineCount = 1;
    // The block still carries the form's id and the text from the refused requests, so changing
    // the kind back to 1 is enough for this one to succeed.
    ASSERT_EQ(Call(389, &block), 0);
    // The source text is freed before the reading below, so what comes back has to be what was
    // stored.
    TbxDisposeHandle(plain);
    Handle stream = GetResourceCurrentFile(MakeFourCharCode("FOHE"), formId);
    ASSERT_NE(stream, Handle(0));
    ASSERT_GE(TbxGetHandleSize(stream), 4);
    EXPECT_EQ(std::memcmp(TbxDeref(stream), "OCEH", 4), 0) << "the stream's tag, least significant byte first";
    EngineCallbackBlock read = named("People::Input");
    ASSERT_EQ(Call(404, &read), 0);
    ASSERT_EQ(read.textLength, 11);
    EXPECT_EQ(std::memcmp(TbxDeref(read.textHandle), "vDone:=True", 11), 0);
    TbxDisposeHandle(read.textHandle);

    // The changed-methods list gives it first, under its full name.
    block = Block();
    block.dateValue[0] = 1;
    block.dateValue[1] = 1;
    block.dateValue[2] = 1904;
    ASSERT_EQ(Call(386, &block), 0);
    EXPECT_EQ(block.lineCount, 1);
    EXPECT_EQ(block.long2.Get(), 0);
    ASSERT_EQ(TbxGetHandleSize(block.long4.GetHandle()), 4);
    EXPECT_EQ(TbxDerefAs<int32_t>(block.long4.GetHandle())[0], formId);
    const uint8_t* entry = TbxDeref(block.long3.GetHandle());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 1), entry[0]), "People::Input");
    // With its plain text (a handle and a length after the 32-byte name),
    // which the plug-in disposes.
    Handle listed = 0;
    int32_t listedLength = 0;
    std::memcpy(&listed, entry + 32, 4);
    std::memcpy(&listedLength, entry + 36, 4);
    ASSERT_EQ(listedLength, 11);
    EXPECT_EQ(std::memcmp(TbxDeref(listed), "vDone:=True", 11), 0);
    // Each list entry carries a text handle of its own, which disposing the list does not free. It
    // was copied out above because entry points into the list's data and is useless once the list
    // is gone.
    for (Handle h : {listed, block.long1.GetHandle(), block.long3.GetHandle(), block.long4.GetHandle()})
        TbxDisposeHandle(h);

    // Out with its form, text, table name and list entry.
    block = Block();
    std::memcpy(block.text, "\11Moved.QZR", 10);
    block.long1.Set(formId);
    block.lineCount = 1;
    ASSERT_EQ(Call(387, &block), 0);
    const int16_t moved = OpenResourceFileByPath(PathOf("Moved.QZR").c_str());
    ASSERT_GT(moved, 0);
    UseResourceFile(moved);
    for (auto [type, id] : {std::pair<FourCharCode, int16_t>{MakeFourCharCode("FOQZ"), formId},
                            {MakeFourCharCode("FOHE"), formId},
                            {MakeFourCharCode("TBQZ"), 128},
                            {MakeFourCharCode("form"), 128}})
        EXPECT_NE(GetResourceCurrentFile(type, id), Handle(0)) << id;
    CloseResourceFile(moved);
    UseResourceFile(file);

    // Back in: a second form of the table under a new id, with its text.
    block = Block();
    std::memcpy(block.text, "\11Moved.QZR", 10);
    ASSERT_EQ(Call(388, &block), 0);
    // The list is read from the definition again, so the checks follow the handle the table holds
    // after the import. Entries are counted from 1, so 2 is the form that came back, under the
    // same name but a new id.
    list = TableFormList(GetTableDefinition(1));
    ASSERT_EQ(FormListCount(list), 2);
    const int16_t newId = FormListEntryId(list, 2);
    EXPECT_NE(newId, formId);
    uint8_t name[33] = {};
    FormListEntryName(list, 2, name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Input");
    EXPECT_NE(GetResourceCurrentFile(MakeFourCharCode("FOQZ"), newId), Handle(0));
    EXPECT_NE(GetResourceCurrentFile(MakeFourCharCode("FOHE"), newId), Handle(0));
    EXPECT_EQ(CurrentResourceFile(), file);

    // The handle in the definition is cleared before the list is disposed, so that emptying the
    // tables afterwards does not meet a handle already freed.
    std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
    TbxDisposeHandle(list);
    SetTestTables({});
    DisposeExtensionTable();
}

} // namespace
