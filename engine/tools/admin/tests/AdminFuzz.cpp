// The users-and-groups file and structure check fuzz targets. Beyond not
// crashing: a refused users file leaves the tables, "PAQZ" 1 and the handle
// count as they were and an accepted one is written back whole; a check of
// any structure image answers one of its results and leaves the file as it
// was.
#include "engine/tools/admin/tests/AdminFuzz.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/db/Passwords.h"
#include "engine/tools/admin/StructureCheck.h"
#include "engine/db/Users.h"
#include "engine/tools/admin/UsersEditor.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#ifdef QZ_FUZZ_MAIN
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/win32/DialogResponder.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The process id in the name keeps fuzz processes that run side by side out of each other's files.
// Within one process the same kind gives the same path again, and EndAdminFuzz relies on that to
// find what to remove. A failure to create the folder goes into the ignored error code and does
// not throw.
std::filesystem::path FuzzFolder(const char* kind) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string("qz_") + kind + "_" + std::to_string(getpid()));
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// A file that cannot be opened reads as empty, so a comparison with a non-empty input fails
// instead of passing unnoticed.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int UsersFileFuzzInput(const uint8_t* data, size_t size) {
    const std::string folder = FuzzFolder("usersfuzz").string();
    const std::string path = folder + "/In.QZU", out = folder + "/Out.QZU";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    FSSpec in{}, back{};
    TbxPathToFSSpec(path.c_str(), &in);
    TbxPathToFSSpec(out.c_str(), &back);
    Handle before = GetResource(MakeFourCharCode("PAQZ"), 1, 0);
    // The bytes are copied out because an accepted import resizes and overwrites this same
    // resource.
    const Bytes stored = before ? Bytes(TbxDeref(before), TbxDeref(before) + TbxGetHandleSize(before)) : Bytes();
    if (before) ReleaseResource(before);
    const size_t users = GetUserGroupTables().secondUsers.size();
    // Counted after the lookup above, so that whatever fetching and releasing the resource does to
    // the count is already in the baseline.
    const int32_t handles = TbxLiveHandleCount();
    const OSErr result = ImportUsersAndGroups(in);
    if (result != noErr) {
        Handle after = GetResource(MakeFourCharCode("PAQZ"), 1, 0);
        // This also fails when there is no 'PAQZ' 1 at all, so a structure with stored users must
        // be set up before the first input runs.
        FuzzCheck(after && Bytes(TbxDeref(after), TbxDeref(after) + TbxGetHandleSize(after)) == stored,
                  "a refused file leaves the resource as it was");
        if (after) ReleaseResource(after);
        FuzzCheck(GetUserGroupTables().secondUsers.size() == users, "a refused file changes no table");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused file keeps no handle");
        return 0;
    }
    // Read again as the current form: a marked file comes back at its size
    // (the padding after short start-up names is new each time it is
    // stored, so the bytes themselves may differ there).
    Bytes plain(data, data + size);
    // Scrambling is its own inverse, as the export shows by calling it twice, so one pass over the
    // input gives the plain image. An image shorter than six bytes has been refused by now, so the
    // vector is not empty here.
    ScrambleWithKeyOf(plain.data(), int32_t(plain.size()), nullptr);
    // Both bytes of the mark are 0xA0, so the test reads the same in either byte order.
    if (ExportUsersAndGroups(back) == noErr && plain.size() >= 2 && plain[0] == 0xA0 && plain[1] == 0xA0)
        FuzzCheck(std::filesystem::file_size(out) == size, "an accepted file is written back whole");
    return 1;
}

std::string StructureFuzzFolder() { return FuzzFolder("structurefuzz").string(); }

// Puts the image in the place of the open structure, runs the check, then restores the globals it
// replaced. The file is compared with the input only after it has been closed.
int StructureImageFuzzInput(const uint8_t* data, size_t size) {
    const std::string path = StructureFuzzFolder() + "/Fuzz.QZB";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    FSSpec location{};
    TbxPathToFSSpec(path.c_str(), &location);
    const int16_t savedRef = StructureResourceRef;
    FSSpec* savedLocation = StructureFileLocation;
    const int16_t savedCurrent = CurrentResourceFile();
    const int16_t ref = OpenResourceFile(&location);
    // An image that does not open as a resource file ends here, before any of the globals below is
    // replaced, so there is nothing to restore.
    if (ref <= 0) return 0;
    // Saved by value, because the record is overwritten in place. StructureFileLocation is saved
    // apart from it, since it is only a pointer and is about to point into gDatabase.
    const FSSpec savedStructure = gDatabase.structure;
    uint8_t savedName[82];
    std::memcpy(savedName, gDatabase.structureName, sizeof savedName);
    gDatabase.structure = location;
    // A length byte and at most 81 characters, 82 bytes in all, the size of savedName. A name of 8
    // characters copies 9 bytes.
    std::memcpy(gDatabase.structureName, location.name, size_t(std::min<int>(location.name[0], 81)) + 1);
    StructureFileLocation = &gDatabase.structure;
    StructureResourceRef = ref;
    UseResourceFile(ref);
    StructureCheckRequest request;
    request.autoStart = 1;
    request.operation = 1;
    const int16_t result = CheckStructureResources(request);
    // The last term takes in every value below -1, so the results that fail here are 1 and
    // anything above 2.
    FuzzCheck(result == 0 || result == -1 || result == 2 || result == -108 || result == -128 || result < -1,
              "the check answers one of its results");
    // Closed before the file is read back, so that anything written at the close would show in the
    // comparison too.
    CloseResourceFile(ref);
    StructureResourceRef = savedRef;
    StructureFileLocation = savedLocation;
    gDatabase.structure = savedStructure;
    std::memcpy(gDatabase.structureName, savedName, sizeof savedName);
    if (savedCurrent > 0) UseResourceFile(savedCurrent);
    const Bytes after = ReadAll(path);
    // The size is tested first so that memcmp is not handed the data pointer of an empty input,
    // which may be null.
    FuzzCheck(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
              "a check never writes the structure");
    return 1;
}

// Must run in the process that ran the targets, because the folder names hold its id.
void EndAdminFuzz() {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder("usersfuzz"), ignored);
    std::filesystem::remove_all(FuzzFolder("structurefuzz"), ignored);
}

#ifdef QZ_FUZZ_MAIN
namespace {

// Answers engine dialogs with their OK item, so that a run does not wait for a person. The file,
// folder and colour choosers choose nothing.
class AnswerAll : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog*) override { return "bOK"; }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};
AnswerAll gAnswers;

// Makes a zeroed record with a length-prefixed name at the offset given; the size must leave room
// for the length byte and the characters. Whatever is not the name stays zero, so a group made
// this way has no members and no owner.
Handle Record(int32_t size, const char* name, int32_t nameOffset) {
    Handle h = TbxNewHandleClear(size);
    TbxDeref(h)[nameOffset] = uint8_t(std::strlen(name));
    std::memcpy(TbxDeref(h) + nameOffset + 1, name, std::strlen(name));
    return h;
}

} // namespace

// libFuzzer calls this once before the first input. The object heap and the handle manager go in
// first, ahead of the resource manager and the records made below.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
    InitResourceManager();
    win32::SetDialogResponder(&gAnswers);
#ifdef QZ_FUZZ_USERS_FILE
    // A structure with a designer, an administrator and second tables.
    const std::string path = FuzzFolder("usersfuzz").string() + "/Base.QZB";
    std::filesystem::remove(path);
    StructureResourceRef = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    SetDefaultResourceFile(StructureResourceRef);
    UserGroupTables& t = GetUserGroupTables();
    t.users = {Record(kUserRecordSize, "Designer", kUserNameOffset), Record(kUserRecordSize, "Administrator", kUserNameOffset)};
    t.secondUsers = {Record(kUserRecordSize, "Ann", kUserNameOffset)};
    t.secondGroups = {Record(kGroupMembersOffset, "Desk", 0)};
    // Writes the tables into the structure, so that the first input already finds a 'PAQZ' 1 to
    // compare with.
    StoreUsersAndGroups(1);
#endif
    // std::atexit takes a plain function, so the lambda captures nothing. The tables and resources
    // go before the foundation globals, which hold the handle manager.
    std::atexit([] {
        ClearUserGroupTables();
        ResetResourceManager();
        EndAdminFuzz();
        ResetFoundationGlobals();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef QZ_FUZZ_USERS_FILE
    return UsersFileFuzzInput(data, size);
#else
    return StructureImageFuzzInput(data, size);
#endif
}
#endif
