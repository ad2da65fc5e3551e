// Fuzz target for the resource commands: damaged resource files opened by
// OpenApplicationResourceFile and walked by the type, list and data
// commands; damaged 'STR#' data read by GetStringListItem,
// StringListToArray, GetResourceData, ReadResourceName and
// ReadResourceAttributes; a damaged picture index ("PIC#" 128 of the
// structure) listed by GetPictureLibraryList and searched by name by
// GetPictureFromLibrary. Beyond not reading outside the data:
// - a file the command refuses is not left open (the process holds as many
//   open files as before), nor is one it opened once it is closed;
// - the data read back through a BLOB is the list's bytes; every item lies
//   inside them;
// - the library list has the entries the index's bytes hold (never more
//   than its count), each with the number its entry stores.
#include "engine/commands/tests/ResourceCommandFuzz.h"
#include "engine/commands/tests/FuzzLanguage.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/commands/ResourceFiles.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr FourCharCode kStringList = MakeFourCharCode("STR#");
constexpr int16_t kListId = 900;
constexpr FourCharCode kPictureIndex = MakeFourCharCode("PIC#");
constexpr int32_t kIndexEntrySize = 34;

std::filesystem::path gFolder;
int16_t gListFile = 0;
int16_t gStructure = 0;

std::string PathOf(const char* name) { return (gFolder / name).string(); }

// The files the process has open.
int OpenFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The bytes as the structure's picture index, listed and searched.
int FuzzPictureIndex(const std::string& bytes) {
    if (gStructure <= 0) return 0;
    UseResourceFile(gStructure);
    Handle index = GetResource(kPictureIndex, 128, 1);
    if (!index) {
        index = TbxNewHandle(0);
        AddResource(index, kPictureIndex, 128);
    }
    TbxSetHandleSize(index, int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(index), bytes.data(), bytes.size());
    int16_t count = 0;
    if (bytes.size() >= 2) std::memcpy(&count, bytes.data(), 2);
    const int32_t held = bytes.size() < 2 ? 0 : int32_t((bytes.size() - 2) / kIndexEntrySize);
    const int32_t entries = std::clamp<int32_t>(count, 0, held);
    FuzzInProcess([&] {
        FuzzLine("GetPictureLibraryList(aNumbers;aNames)");
        FuzzLine("vN:=GetArraySize(aNumbers)");
        FuzzCheck(FuzzNumber("vN") == entries, "one element an entry the index holds");
        FuzzLine("vN:=GetArraySize(aNames)");
        FuzzCheck(FuzzNumber("vN") == entries, "one name an entry");
        for (int32_t i = 0; i < std::min(entries, 3); ++i) {
            FuzzLine("vX:=aNumbers{" + std::to_string(i + 1) + "}");
            int16_t number;
            std::memcpy(&number, bytes.data() + 2 + i * kIndexEntrySize + 32, 2);
            FuzzCheck(FuzzNumber("vX") == number, "the entry's number");
        }
        // The structure holds no pictures: a name found or not, none is read.
        FuzzLine(entries > 0 ? "GetPictureFromLibrary(aNames{1};vP)" : "GetPictureFromLibrary(\"none\";vP)");
        FuzzCheck(FuzzNumber("OK") == 0, "no picture read");
    });
    return entries > 0;
}

} // namespace

void PrepareResourceCommandFuzz() {
    PrepareFuzzLanguage();
    if (gListFile > 0) return;
    gFolder = std::filesystem::temp_directory_path() / ("qz_resource_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(gFolder);
    gDatabase.databaseOpened = 1;
    // A structure of the engine's resource manager, for the picture index.
    InitResourceManager();
    gStructure = CreateResourceFileByPath(PathOf("Base.QZB").c_str(), MakeFourCharCode("QZBS"),
                                          MakeFourCharCode("QZ  "));
    StructureResourceRef = gStructure;
    NewResourceFileStack();
    const std::string lists = PathOf("Lists.RSR");
    TbxCreateResFile(lists.c_str());
    FuzzInProcess([&] {
        FuzzLine("vLists:=OpenApplicationResourceFile(\"" + lists + "\")");
        gListFile = int16_t(FuzzNumber("vLists"));
    });
}

void EndResourceCommandFuzz() {
    if (gListFile > 0) {
        CloseResourceFileStack();
        CloseResourceFile(gStructure);
        ResetResourceManager();
        StructureResourceRef = gStructure = 0;
        gUtil.PictureIndex = 0;
        gDatabase.databaseOpened = 0;
        gListFile = 0;
        std::filesystem::remove_all(gFolder);
    }
    EndFuzzLanguage();
}

int FuzzResourceCommands(const uint8_t* data, size_t size) {
    if (size < 1 || gListFile <= 0) return 0;
    int accepted = 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 3 == 2) return FuzzPictureIndex(bytes);
    if (data[0] % 3 == 0) {
        const std::string path = PathOf("Damaged.RSR");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        const int files = OpenFiles();
        FuzzInProcess([&] {
            FuzzLine("vRef:=OpenApplicationResourceFile(\"" + path + "\")");
            if (FuzzNumber("vRef") == 0) return;
            accepted = 1;
            FuzzLine("GetResourceTypes(aTypes;vRef)");
            FuzzLine("vTypes:=GetArraySize(aTypes)");
            for (int i = 1; i <= 3 && i <= FuzzNumber("vTypes"); ++i) {
                const std::string type = "aTypes{" + std::to_string(i) + "}";
                FuzzLine("GetResourceList(" + type + ";aIds;aNames;vRef)");
                FuzzLine("vIds:=GetArraySize(aIds)");
                if (FuzzNumber("vIds") >= 1) FuzzLine("GetResourceData(" + type + ";aIds{1};vB;vRef)");
            }
            FuzzLine("CloseApplicationResourceFile(vRef)");
        });
        FuzzCheck(OpenFiles() == files, "no resource file is left open");
        std::filesystem::remove(path);
        return accepted;
    }
    // The list's data as it is in memory, written over what the file held.
    const int16_t current = TbxCurResFile();
    TbxUseResFile(gListFile);
    Handle list = TbxGet1Resource(kStringList, kListId);
    if (!list) {
        list = TbxNewHandle(0);
        TbxAddResource(list, kStringList, kListId, reinterpret_cast<const uint8_t*>("\0"));
    }
    TbxSetHandleSize(list, int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(list), bytes.data(), bytes.size());
    TbxUseResFile(current);
    FuzzInProcess([&] {
        FuzzReplace("vB", FuzzBlob(""));
        FuzzLine("GetResourceData(\"STR#\";900;vB;vLists)");
        FuzzCheck(FuzzData("vB") == bytes, "the data read is the list's");
        int16_t count = 0;
        if (bytes.size() >= 2) std::memcpy(&count, bytes.data(), 2);
        for (int32_t item : {0, 1, 2, int32_t(count), int32_t(count) + 1, 32767}) {
            FuzzLine("vS:=GetStringListItem(900;" + std::to_string(item) + ";vLists)");
            if (FuzzNumber("OK") == 1) accepted = 1;
        }
        FuzzLine("StringListToArray(900;aItems;vLists)");
        FuzzLine("vN:=GetArraySize(aItems)");
        FuzzCheck(FuzzNumber("vN") <= (count > 0 ? count : 0), "no more items than the count");
        FuzzLine("vName:=ReadResourceName(\"STR#\";900;vLists)");
        FuzzLine("vAttributes:=ReadResourceAttributes(\"STR#\";900;vLists)");
        FuzzReplace("vB", TypedValue{});
    });
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrepareResourceCommandFuzz();
    FuzzResourceCommands(data, size);
    return 0;
}
#endif
