// Engine-served resource files against the engine double: the callback's
// resource selectors and the nine entry functions over a small store.
#include "EngineDouble.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/EngineResourceFile.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// The structure file selector answers with this number, and the entry functions expect it back in
// `tableNumber`.
constexpr int16_t kFile = 7;
constexpr ResType kType = 0x44415441; // 'DATA'

// The engine's resource store behind the entry functions: resources of one
// file by (type, id), with their names; every entry call is counted.
struct Store {
    struct Resource {
        // Owned by the store, which disposes of it in the destructor or when the "remove" entry
        // runs.
        Handle data;
        std::string name;
    };
    // The map's order makes ids ascend within a type, and the id list, the name list and the
    // 1-based index all follow it: with ids 5 and 9, index 2 is 9.
    std::map<std::pair<ResType, int16_t>, Resource> resources;
    std::map<std::string, int> entryCalls;
    bool loading = true;

    ~Store() {
        for (auto& [key, r] : resources)
            TbxDisposeHandle(r.data);
    }
    Resource* Find(const EngineCallbackBlock& b) {
        for (auto& [key, r] : resources) {
            // A handle in the block decides alone. Without one the type must match, together with
            // the name if `text` is not empty, or else the id in `long2`.
            if (b.handle.GetHandle()
                    ? r.data == b.handle.GetHandle()
                    : key.first == ResType(b.long1.Get()) &&
                          (b.text[0] ? r.name == GetPascal(b.text) : key.second == b.long2.Get()))
                return &r;
        }
        return nullptr;
    }
    std::pair<ResType, int16_t> KeyOf(const Resource* r) {
        // Resources are told apart by address, so this needs a pointer that Find returned and
        // whose entry is still in the map. The key comes back as a copy.
        for (auto& [key, value] : resources)
            if (&value == r) return key;
        return {0, 0};
    }
};
// The entry functions are plain function pointers and cannot capture the fixture, so they reach
// its store through this pointer. It is set only while a test runs.
Store* gStore = nullptr;

void Count(EngineCallbackBlock* b, const char* name) {
    ++gStore->entryCalls[name];
    // A wrong file number only marks the block; the entry that called Count still carries on with
    // its work.
    if (b->tableNumber != kFile) b->result = -1;
}

// The initialisers are matched to the table's members by position, so the order of these functions
// must not change.
const EngineResourceEntries kEntries = {
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "count");
        int32_t n = 0;
        for (auto& [key, r] : gStore->resources)
            n += key.first == ResType(b->long1.Get());
        b->long3.Set(n);
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "info");
        Store::Resource* r = gStore->Find(*b);
        if (!r) {
            b->result = -192;
            return;
        }
        b->long2.Set(gStore->KeyOf(r).second);
        PutPascal(b->text, r->name);
        b->long3.Set(TbxGetHandleSize(r->data));
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "name");
        std::string name = GetPascal(b->text);
        // The incoming text is the new name, but Find would take it as the name to search for.
        // Emptying it first makes the search go by handle, or by type and id.
        b->text[0] = 0;
        Store::Resource* r = gStore->Find(*b);
        if (r)
            r->name = name;
        else
            b->result = -192;
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "remove");
        Store::Resource* r = gStore->Find(*b);
        if (!r) {
            b->result = -192;
            return;
        }
        TbxDisposeHandle(r->data);
        // KeyOf has to run while the entry is still in the map. It returns the key by value, so
        // erasing does not pull it away from under the call.
        gStore->resources.erase(gStore->KeyOf(r));
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "get");
        Store::Resource* r = gStore->Find(*b);
        // This is the store's own handle, not a copy, so a caller must not dispose of it. A
        // missing resource answers 0 and sets no error.
        b->handle.SetHandle(r ? r->data : 0);
        b->flagA = 0;
        if (r && !gStore->loading) b->long4 = 0;
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "indexed");
        int32_t i = 0;
        // The counter advances only on resources of the right type, as the type is tested first.
        // An index past the last one leaves `handle` as it was sent.
        for (auto& [key, r] : gStore->resources)
            if (key.first == ResType(b->long1.Get()) && ++i == b->long2.Get())
                b->handle.SetHandle(r.data);
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "ids");
        std::vector<int16_t> ids;
        for (auto& [key, r] : gStore->resources)
            if (key.first == ResType(b->long1.Get())) ids.push_back(key.second);
        // With no resource of the type no handle is made. Otherwise the list takes two bytes an id
        // and belongs to the caller, so two ids make a handle of four bytes.
        if (ids.empty()) return;
        Handle h = TbxNewHandle(int32_t(ids.size() * 2));
        std::memcpy(TbxDeref(h), ids.data(), ids.size() * 2);
        b->handle.SetHandle(h);
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "names");
        std::vector<Store::Resource*> of;
        for (auto& [key, r] : gStore->resources)
            if (key.first == ResType(b->long1.Get())) of.push_back(&r);
        // Names sit in slots of 32 bytes, a length byte and up to 31 characters, so the second
        // name starts at offset 32. Clearing the handle leaves the unused tail of a slot zero.
        Handle h = TbxNewHandleClear(int32_t(of.size() * 32));
        for (size_t i = 0; i < of.size(); ++i)
            PutPascal(TbxDeref(h) + 32 * i, of[i]->name.substr(0, 31));
        b->handle.SetHandle(h);
    },
    [](EngineCallbackBlock* b, int32_t) {
        Count(b, "stamp");
        b->long1.Set(gStore->Find(*b) ? 1234567 : 0);
    },
};

class ServedResources : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // This has to come before any entry function can run, since they use the pointer without
        // testing it.
        gStore = &store;
        HostBridge::RegisterResourceEntries(&kEntries);
        // Answering this selector is what makes an EngineResourceFile built without a path open; a
        // test that removes the handler gets a closed one.
        engine.On(kSelStructureResourceFile, [](EngineCallbackBlock& b) {
            b.tableNumber = kFile;
            b.fieldNumber = 3;
        });
        engine.On(kSelAddResource, [this](EngineCallbackBlock& b) {
            // A set flag asks for a new id, 600 plus the number of resources held, so an empty
            // store gives 600. Otherwise the caller's id is used. The store keeps the handle it is
            // given.
            int16_t id = b.flagA ? int16_t(600 + store.resources.size()) : int16_t(b.long2.Get());
            store.resources[{ResType(b.long1.Get()), id}] = {b.handle.GetHandle(),
                                                             GetPascal(b.text)};
            b.long2.Set(id);
        });
        engine.On(kSelResourceLoading, [this](EngineCallbackBlock& b) {
            // The old setting goes out in the same flag that brought the new one, so the caller
            // can put it back later.
            uint8_t previous = store.loading;
            store.loading = b.flagA != 0;
            b.flagA = previous;
        });
        // Nothing in the store changes for these; the tests look only at the calls the engine
        // double recorded.
        for (int16_t s :
             {kSelReleaseResource, kSelForgetResource, kSelUpdateResourceFile, kSelLockResource})
            engine.On(s, [](EngineCallbackBlock&) {});
    }
    void TearDown() override {
        // The pointer is cleared only after the base has finished. The store itself is a member
        // and disposes of its handles later, when the fixture is destroyed.
        BridgeTest::TearDown();
        gStore = nullptr;
    }
    // The store takes over the new handle. Use an id not yet present, because the entry is
    // replaced without disposing of the handle it held.
    void Put(int16_t id, const std::string& name, const std::string& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        store.resources[{kType, id}] = {h, name};
    }

    Store store;
};

TEST_F(ServedResources, WithoutAStructureFileNothingIsOpenOrAsked) {
    // With no handler to name a file the object stays closed. The checks below show that it then
    // answers by itself, and that neither an entry function nor the update selector is reached.
    engine.Remove(kSelStructureResourceFile);
    EngineResourceFile file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.CountResources(kType), 0);
    EXPECT_EQ(file.GetResource(kType, 1, nullptr), 0u);
    EXPECT_EQ(file.Update(), 401);
    EXPECT_TRUE(store.entryCalls.empty());
    EXPECT_EQ(engine.Count(kSelUpdateResourceFile), 0);
}

TEST_F(ServedResources, TheOpenStructuresFileIsServed) {
    EngineResourceFile file;
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetEngineFileNumber(), kFile);
    EXPECT_FALSE(file.IsOwned());
    // The resources arrive after the file object was built and are still found, so its answers
    // come from the store at the time of each call.
    Put(5, "five", "12345");
    Put(9, "nine", "9");
    EXPECT_EQ(file.CountResources(kType), 2);
    Handle h = file.GetResource(kType, 9, nullptr);
    // The resource is a single byte without a terminator, so the length is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.LockResource(h)), 1), "9");
    EXPECT_EQ(engine.Last(kSelLockResource).in.flagA, 1);
    file.UnlockResource(h);
    EXPECT_EQ(file.GetResourceId(h), 9);
    EXPECT_EQ(file.GetIdByIndex(kType, 1), 5);
    EXPECT_EQ(file.GetIdByName(kType, "nine"), 9);
    EXPECT_EQ(file.GetIdByName(kType, "ten"), -1);
    // The expected 5 is the byte count of "12345", which happens to equal the id.
    EXPECT_EQ(file.GetSizeOnDisk(kType, 5), 5);
    UnicodeString255 name;
    file.GetResourceName(&name, kType, 5);
    char text[32];
    name.GetCString(text, sizeof text, kAnsiKind);
    EXPECT_STREQ(text, "five");
    EXPECT_TRUE(file.SetResourceName(kType, 5, &name));
    EXPECT_EQ(file.GetTimeStamp(kType, 5), 1234567);

    // The returned arrays belong to the caller, hence the owning pointers here and for the names.
    std::unique_ptr<ShortArray> ids(file.GetResourceIds(kType));
    ASSERT_EQ(ids->GetCount(), 2);
    EXPECT_EQ(ids->GetShort(2), 9);
    std::unique_ptr<ObjectArray> names(file.GetResourceNames(kType));
    ASSERT_EQ(names->GetCount(), 2);
    names->GetItem(2)->GetCString(text, sizeof text, kAnsiKind);
    EXPECT_STREQ(text, "nine");

    EXPECT_TRUE(file.HasResource(kType, 5));
    EXPECT_FALSE(file.HasResource(kType, 6));
    EXPECT_EQ(file.Update(), 0);
    EXPECT_EQ(engine.Last(kSelUpdateResourceFile).in.tableNumber, kFile);
}

TEST_F(ServedResources, AddingWithIdMinusOneAsksForANewId) {
    EngineResourceFile file;
    UnicodeString255 name("fresh");
    // The store is empty at this point, so the new id is 600 + 0.
    EXPECT_EQ(file.AddResource(kType, -1, &name, "abc", 3), 600);
    const EngineCallbackBlock& in = engine.Last(kSelAddResource).in;
    EXPECT_EQ(in.flagA, 1);
    EXPECT_EQ(GetPascal(in.text), "fresh");
    EXPECT_EQ(file.AddResource(kType, 12, nullptr, "d", 1), 12);
    EXPECT_EQ(engine.Last(kSelAddResource).in.flagA, 0);

    // This handler refuses without keeping the handle, so the copy made for the call is left to
    // the file object. The live count is taken just before the call to show whether the copy stays
    // behind.
    engine.On(kSelAddResource, [](EngineCallbackBlock& b) { b.result = -34; });
    int32_t live = TbxLiveHandleCount();
    EXPECT_EQ(file.AddResource(kType, 13, nullptr, "e", 1), -1);
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the refused copy is disposed of";
}

TEST_F(ServedResources, RemovingEveryResourceOfAType) {
    EngineResourceFile file;
    EXPECT_TRUE(file.RemoveAllOfType(kType)) << "none to remove";
    Put(1, "", "a");
    Put(2, "", "b");
    // Counted after both resources exist. Removing them frees two handles, while the id list
    // fetched on the way adds one and has to give it back; a list left behind would make the
    // difference one.
    int32_t live = TbxLiveHandleCount();
    EXPECT_TRUE(file.RemoveAllOfType(kType));
    EXPECT_TRUE(store.resources.empty());
    EXPECT_EQ(TbxLiveHandleCount(), live - 2) << "the id list is disposed of too";
    EXPECT_FALSE(file.RemoveResourceById(kType, 1));
}

TEST_F(ServedResources, ReleasingALoadedResourcePutsTheLoadSettingBack) {
    EngineResourceFile file;
    Put(4, "", "four");
    uint8_t loaded = 0;
    Handle h = file.GetResource(kType, 4, &loaded);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(loaded, 1) << "the flag comes back as the engine leaves it";
    // The record is emptied so that calls[0] and calls[1] below are the first two sent by the
    // release.
    engine.Forget();
    file.ReleaseResourceById(kType, 4);
    // The first two requests switch loading off and back on, so the setting is restored before the
    // other two go out.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-323, -323, -439, -314}));
    EXPECT_EQ(engine.calls[0].in.flagA, 0) << "loading off";
    EXPECT_EQ(engine.calls[1].in.flagA, 1) << "the previous setting back";
    EXPECT_TRUE(store.loading);
    EXPECT_EQ(engine.Last(kSelForgetResource).in.long1.GetHandle(), h);

    engine.Forget();
    file.ReleaseResourceById(kType, 4); // nothing loaded any more
    // A single request goes out this time, and the load setting is not touched.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-314}));
}

TEST_F(ServedResources, WithoutTheEntryTableTheEntryOperationsAnswerAsAnError) {
    Put(5, "five", "12345");
    // The open request goes through a selector and not through this table, so the file still opens
    // and only the entry operations answer with their error values.
    HostBridge::RegisterResourceEntries(nullptr);
    EngineResourceFile file;
    ASSERT_TRUE(file.IsOpen());
    UnicodeString255 name("five");
    EXPECT_EQ(file.CountResources(kType), 0);
    EXPECT_EQ(file.GetResource(kType, 5, nullptr), 0u);
    EXPECT_EQ(file.GetIndexedResource(kType, 1, nullptr), 0u);
    // The handle is a real one held by the store, so the -1 comes from the absent table and not
    // from a bad argument.
    EXPECT_EQ(file.GetResourceId(store.resources.begin()->second.data), -1);
    EXPECT_EQ(file.GetIdByName(kType, &name), -1);
    EXPECT_EQ(file.GetResourceNames(kType), nullptr);
    EXPECT_EQ(file.GetResourceIds(kType), nullptr);
    EXPECT_FALSE(file.RemoveResourceById(kType, 5));
    EXPECT_FALSE(file.RemoveAllOfType(kType));
    EXPECT_FALSE(file.SetResourceName(kType, 5, &name));
    EXPECT_EQ(file.GetTimeStamp(kType, 5), 0);
    EXPECT_EQ(file.GetSizeOnDisk(kType, 5), 0);
    EXPECT_TRUE(store.entryCalls.empty());
    EXPECT_EQ(store.resources.size(), 1u);
}

TEST_F(ServedResources, CurrentFilePairsAndTypes) {
    // The handler answers with the file that was current before: 7 coming in gives 2, anything
    // else gives 7. BeginUse thus learns of 2, and the first EndUse sends it back.
    engine.On(kSelUseResourceFile,
              [](EngineCallbackBlock& b) { b.tableNumber = b.tableNumber == kFile ? 2 : kFile; });
    engine.On(kSelResourceTypes, [](EngineCallbackBlock& b) {
        Handle h = TbxNewHandle(8);
        const int32_t types[2] = {int32_t(kType), 0x54455854};
        std::memcpy(TbxDeref(h), types, 8);
        b.handle.SetHandle(h);
    });
    EngineResourceFile file;
    file.BeginUse();
    file.EndUse();
    file.EndUse(); // nothing pushed: nothing sent
    EXPECT_EQ(engine.Count(kSelUseResourceFile), 2);
    EXPECT_EQ(engine.Last(kSelUseResourceFile).in.tableNumber, 2) << "the previous file back";
    std::unique_ptr<LongArray> types(file.GetTypes());
    ASSERT_EQ(types->GetCount(), 2);
    EXPECT_EQ(uint32_t(types->GetLong(1)), kType);
}

TEST_F(ServedResources, AFileItOpenedIsClosedWhenItGoes) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/qzserved.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/Base.RSR";
    TbxCreateResFile(path.c_str());
    // A real toolbox file is opened so that its closing can be observed. It is handed over in
    // `fieldNumber`, apart from the engine's own number 9 in `tableNumber`.
    int16_t toolbox = TbxOpenResFile(path.c_str());
    ASSERT_GT(toolbox, 0);
    engine.On(kSelOpenStructureFile, [&](EngineCallbackBlock& b) {
        EXPECT_STREQ(static_cast<const char*>(b.long1.GetPointer()), "/data/Base.QZB");
        b.tableNumber = 9;
        b.fieldNumber = toolbox;
    });
    engine.On(kSelCloseResourceFile, [](EngineCallbackBlock&) {});
    {
        // The inner block ends the object's life, so both closings can be checked after it.
        EngineResourceFile file("/data/Base.QZB");
        EXPECT_TRUE(file.IsOwned());
        EXPECT_EQ(file.GetEngineFileNumber(), 9);
    }
    EXPECT_EQ(engine.Last(kSelCloseResourceFile).in.tableNumber, 9);
    int16_t previous = TbxCurResFile();
    // Selecting the closed file is expected to fail, which proves the toolbox side was closed as
    // well. The current file is saved before and selected again afterwards.
    TbxUseResFile(toolbox);
    EXPECT_NE(TbxResError(), 0) << "the toolbox file is closed";
    TbxUseResFile(previous);
    std::filesystem::remove_all(folder);
}

} // namespace
