// Fuzz target for the structure reader: the check the open runs over a
// structure's resources and the loaders that read them after it (table
// definitions with their subtables, users and groups, the method directory).
// The first input byte chooses a resource of a seed structure made by the
// structure-editing calls, which the rest of the input replaces; the last
// choice takes the rest as the whole structure file. Driven by the unit tests;
// with QZ_FUZZ_MAIN (the structure_reader_fuzz program) it is also the
// libFuzzer entry. Beyond not reaching outside its buffers:
// - a refused structure answers the resource manager's code or -9989, owns
//   no handle afterwards and its file is not written;
// - an accepted one loads every table's definition with every field
//   descriptor inside its handle, loads its users, and opened again reads back
//   the same definitions; its file is not written (the container's rewrite
//   mark aside) and no handle outlives it.
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/StructureLoading.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/db/Users.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::string Folder() {
    return (std::filesystem::temp_directory_path() / ("qz_structure_fuzz_" + std::to_string(::getpid()))).string();
}

FSSpec LocationOf(const std::string& path) {
    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    return location;
}

const uint8_t* P(const char* text) {
    static uint8_t b[256];
    b[0] = uint8_t(std::strlen(text));
    std::memcpy(b + 1, text, b[0]);
    return b;
}

struct Seed {
    Bytes file;
    std::vector<std::pair<FourCharCode, int16_t>> resources;
};

// Two tables (one with a related field and a subtable), users and groups,
// and an older menu bar resource, made as the structure editor makes them.
Seed MakeSeed() {
    Seed seed;
    std::string folder = Folder() + "_seed";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    FSSpec location = LocationOf(folder + "/Seed.QZB");
    if (CreateStructureFile(&location) != noErr) return seed;
    int16_t ref = OpenResourceFile(&location);
    if (ref <= 0) return seed;
    int16_t table = 0, field = 0;
    CreateTableResources(ref, P("Orders"), 0, 1, 10, 10, &table);
    CreateFieldInStructure(ref, 1, 0, P("Customer"), kFieldLong, 0, 0, &field);
    CreateFieldInStructure(ref, 1, 0, P("Lines"), kFieldSubtableType, 0, 0, &field);
    CreateFieldInStructure(ref, 1, 2, P("Quantity"), kFieldInteger, 0, 0, &field);
    CreateTableResources(ref, P("Customers"), 0, 1, 10, 10, &table);
    CreateFieldInStructure(ref, 2, 0, P("Id"), kFieldLong, 0, 0, &field);
    CreateRelationInStructure(ref, 1, 1, 2, 1);
    UserGroupTables& t = GetUserGroupTables();
    ClearUserGroupTables();
    for (const char* name : {"Designer", "Guest"}) {
        Handle user = TbxNewHandleClear(kUserRecordSize);
        TbxDeref(user)[0] = uint8_t(std::strlen(name));
        std::memcpy(TbxDeref(user) + 1, name, std::strlen(name));
        t.users.push_back(user);
    }
    t.groups.push_back(TbxNewHandleClear(kGroupRecordSize + 4));
    t.secondUsers.push_back(TbxNewHandleClear(kUserRecordSize));
    StoreUsersAndGroups(1);
    ClearUserGroupTables();
    // One bar of one menu of one item, in the older form.
    Bytes menus(2 + 10 + 18 + 18 + 70 + 70, 0);
    int16_t bars = -1001, one = 1;
    std::memcpy(menus.data(), &bars, 2);
    std::memcpy(menus.data() + 2, &one, 2);
    std::memcpy(menus.data() + 12, &one, 2);
    Handle old = TbxNewHandle(int32_t(menus.size()));
    std::memcpy(TbxDeref(old), menus.data(), menus.size());
    AddResource(old, MakeFourCharCode("MEQZ"), 0);
    UpdateResourceFile(ref);
    for (int16_t ti = 1; ti <= CountResourceTypes(); ++ti) {
        FourCharCode type = GetIndexedResourceType(ti);
        for (int16_t i = 1; i <= CountResourcesOfType(type); ++i) {
            Handle h = GetIndexedResource(type, i);
            int16_t id = 0;
            FourCharCode found = 0;
            if (h) GetResourceInfo(h, &id, &found);
            if (h) seed.resources.push_back({type, id});
        }
    }
    CloseResourceFile(ref);
    seed.file = ReadFile(folder + "/Seed.QZB");
    std::filesystem::remove_all(folder);
    return seed;
}

const Seed& TheSeed() {
    static const Seed seed = MakeSeed();
    return seed;
}

// The fields of a loaded definition tree, handles left out, for comparing
// two loads.
void Describe(Handle d, Bytes& out, int depth) {
    FuzzCheck(d && TbxIsValidHandle(d), "every definition is a live handle");
    int32_t size = TbxGetHandleSize(d);
    FuzzCheck(size >= kFieldDescriptorOffset, "a definition holds its header");
    int16_t count = FieldCountOf(d);
    FuzzCheck(count >= 0 && size >= kFieldDescriptorOffset + kFieldDescriptorSize * int32_t(count),
              "every field descriptor lies inside its definition");
    out.insert(out.end(), TbxDeref(d), TbxDeref(d) + kDefinitionTableNumber);
    for (int16_t f = 1; f <= count; ++f) {
        const uint8_t* field = FieldDescriptorOf(d, f);
        out.insert(out.end(), field, field + kFieldSubtable);
        out.insert(out.end(), field + kFieldSubtable + 4, field + kFieldDescriptorSize);
        if (field[kFieldType] == kFieldSubtableType) {
            Handle sub;
            std::memcpy(&sub, field + kFieldSubtable, 4);
            Describe(sub, out, depth + 1);
        }
    }
}

// Opens the structure and runs the check; when it passes, the loaders. The
// description of what loaded goes to *loaded. The structure is closed again.
OSErr ReadStructure(const FSSpec& location, Bytes* loaded) {
    int16_t ref = OpenResourceFile(&location);
    if (ref == -1 || ref == 0) {
        OSErr err = ResourceManagerError();
        return err ? err : OSErr(-1);
    }
    StructureResourceRef = ref;
    SetDefaultResourceFile(ref);
    OSErr err = ValidateStructureResources();
    if (err == noErr) {
        Handle properties = GetResource(MakeFourCharCode("PRQZ"), 0, 0);
        int16_t tables = 0;
        if (properties) std::memcpy(&tables, TbxDeref(properties), 2);
        std::vector<int16_t> ids;
        for (int16_t t = 0; t < tables; ++t) {
            int16_t id;
            std::memcpy(&id, TbxDeref(properties) + kPropertiesHeaderSize + kPropertiesEntrySize * t, 2);
            ids.push_back(id);
        }
        gStructure.tables.assign(size_t(tables), TableDescriptor());
        for (int16_t t = 0; t < tables; ++t) {
            Handle definition = 0;
            FuzzCheck(LoadTableDefinitionTree(&definition, ids[size_t(t)]),
                      "a structure that passed the check loads every definition");
            gStructure.tables[size_t(t)].definition = definition;
            Describe(definition, *loaded, 0);
        }
        MarkRelatedFields();
        LoadUsersAndGroupsFromStructure(1);
        UserGroupTables& users = GetUserGroupTables();
        FuzzCheck(!users.errorMark || !GetResource(MakeFourCharCode("PAQZ"), 0, 0),
                  "users that passed the check load");
        loaded->push_back(uint8_t(users.users.size()));
        loaded->push_back(uint8_t(users.groups.size()));
        LoadMethodDirectory();
        if (gStructure.methodDirectory)
            FuzzCheck(gStructure.methodCount * 44 <= TbxGetHandleSize(gStructure.methodDirectory),
                      "the method directory holds its entries");
        FuzzCheck(OldMenuBarsAreSound(), "the older menu bars read whole");
    }
    ClearUserGroupTables();
    ResetStructureState();
    CloseResourceFile(ref);
    StructureResourceRef = 0;
    return err;
}

bool Unwritten(const Bytes& before, const Bytes& after) {
    if (before == after) return true;
    // An accepted container that asked for a rewrite gets its mark changed.
    return before.size() == after.size() && before.size() >= 4 && std::memcmp(before.data(), "WUDD", 4) == 0 &&
           std::memcmp(after.data(), "VUDD", 4) == 0 &&
           std::equal(before.begin() + 4, before.end(), after.begin() + 4);
}

} // namespace

int StructureReaderResourceCount() { return int(TheSeed().resources.size()); }

const std::vector<uint8_t>& StructureReaderSeedFile() { return TheSeed().file; }

Bytes StructureReaderSeedResource(int index) {
    const Seed& seed = TheSeed();
    std::string path = Folder() + "_read.QZB";
    WriteFile(path, seed.file.data(), seed.file.size());
    FSSpec location = LocationOf(path);
    Bytes out;
    int16_t ref = OpenResourceFile(&location);
    if (ref > 0) {
        auto [type, id] = seed.resources[size_t(index)];
        if (Handle h = GetResourceCurrentFile(type, id)) out.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        CloseResourceFile(ref);
    }
    std::remove(path.c_str());
    return out;
}

int StructureReaderFuzzInput(const uint8_t* data, size_t size) {
    const Seed& seed = TheSeed();
    FuzzCheck(!seed.file.empty(), "the seed structure is made");
    if (size == 0) return 0;
    gErrors.ErrorMessagesOn = 0;
    const std::string path = Folder() + ".QZB";
    const FSSpec location = LocationOf(path);
    size_t choice = data[0] % (seed.resources.size() + 1);
    if (choice == seed.resources.size()) {
        WriteFile(path, data + 1, size - 1);
    } else {
        WriteFile(path, seed.file.data(), seed.file.size());
        int16_t ref = OpenResourceFile(&location);
        FuzzCheck(ref > 0, "the seed opens");
        auto [type, id] = seed.resources[choice];
        Handle h = GetResourceCurrentFile(type, id);
        FuzzCheck(h != 0, "the seed holds its resources");
        TbxSetHandleSize(h, int32_t(size - 1));
        if (size > 1) std::memcpy(TbxDeref(h), data + 1, size - 1);
        MarkResourceChanged(h);
        UpdateResourceFile(ref);
        CloseResourceFile(ref);
    }
    const Bytes before = ReadFile(path);
    int32_t handles = TbxLiveHandleCount();
    Bytes loaded;
    OSErr err = ReadStructure(location, &loaded);
    FuzzCheck(Unwritten(before, ReadFile(path)), "the structure file is never written");
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the read");
    if (err == noErr) {
        Bytes again;
        FuzzCheck(ReadStructure(location, &again) == noErr && again == loaded,
                  "a structure that loaded reads back the same");
        FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the read");
    } else {
        FuzzCheck(err == kErrUntrustedStructure || err < 0, "a refused structure answers a known code");
    }
    std::remove(path.c_str());
    ResetErrorReporting();
    return err == noErr ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE) >= 1) LoadByteSwapDescriptions("");
        InitResourceManager();
        return true;
    }();
    (void)ready;
    StructureReaderFuzzInput(data, size);
    return 0;
}
#endif
