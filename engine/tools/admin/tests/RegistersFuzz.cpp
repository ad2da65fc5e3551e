// Beyond not crashing: a register that fails its checks is replaced by a
// sound one holding the new report alone, a sound one keeps its entries and
// counts the report, the current resource file is given back and no handle
// outlives a target; a password field never matches past the work factor's
// cap; a binding is read, never written, by a load without a module.
#include "engine/tools/admin/tests/RegistersFuzz.h"

#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Libraries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The process id is part of the name, so test programs running side by side don't delete or
// overwrite each other's files.
std::filesystem::path FolderPath() {
    return std::filesystem::temp_directory_path() / ("qz_registers_fuzz_" + std::to_string(getpid()));
}

// Made again after a run's end removed it.
std::string Folder() {
    const std::filesystem::path folder = FolderPath();
    std::error_code ignored;
    // One call makes the parent and "program" inside it. An error is dropped here and shows later
    // as a file that doesn't open, which makes a target return 0 before its checks.
    std::filesystem::create_directories(folder / "program", ignored);
    return folder.string();
}

std::string DataPath() { return Folder() + "/Data.QZD"; }
// The two paths must differ in their extension alone: the engine is told the ".QZD" path and finds
// its register in the ".QZR" beside it, which is where the targets place and read theirs.
std::string RegisterPath() { return Folder() + "/Data.QZR"; }

// Registers keep their numbers most significant byte first, whatever the host's order. The casts
// come before the shifts so that a first byte of 0x80 or more isn't shifted into the sign of an
// int. The bytes 00 00 10 92 give 4242.
int32_t Be32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }

// Writes the bytes as the one resource of a fresh ".QZR".
bool PlaceRegister(FourCharCode type, int16_t id, const uint8_t* data, size_t size) {
    // Without the removal the register of the last input would still be in the file beside the new
    // one.
    std::remove(RegisterPath().c_str());
    TbxCreateResFile(RegisterPath().c_str());
    const int16_t saved = TbxCurResFile();
    const int16_t ref = TbxOpenResFile(RegisterPath().c_str());
    if (ref <= 0) return false;
    TbxUseResFile(ref);
    Handle h = TbxNewHandle(int32_t(size));
    bool placed = h != 0;
    if (h) {
        if (size) std::memcpy(TbxDeref(h), data, size);
        static const uint8_t kNoName[1] = {0};
        // Once added, the handle belongs to the open resource file and goes when that is closed.
        // After a refused add it is still this function's, which is why the failing branch alone
        // disposes of it.
        TbxAddResource(h, type, id, kNoName);
        placed = TbxResError() == noErr;
        if (!placed) TbxDisposeHandle(h);
    }
    // Closing writes the register out, so it has to happen before the engine opens the file
    // itself. The file closed here was the current one, so the saved one is then made current
    // again.
    TbxCloseResFile(ref);
    TbxUseResFile(saved);
    return placed;
}

// The register's bytes in the ".QZR".
std::vector<uint8_t> ReadRegister(FourCharCode type, int16_t id) {
    const int16_t saved = TbxCurResFile();
    const int16_t ref = TbxOpenResFile(RegisterPath().c_str());
    std::vector<uint8_t> bytes;
    if (ref > 0) {
        TbxUseResFile(ref);
        // The search is limited to the current file, so a register in another open file can't
        // stand in for a missing one. The bytes are copied out before the close, which releases
        // the handle.
        if (Handle h = TbxGet1Resource(type, id)) bytes.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        TbxCloseResFile(ref);
    }
    TbxUseResFile(saved);
    return bytes;
}

} // namespace

// Bit 0 of the first byte picks the register, and the bytes after it become its contents. One
// report is then made and the file compared with the input. The answer is 1 when the input was a
// sound register, 0 when it was not or could not be placed.
int FuzzRegisterFile(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool records = (data[0] & 1) == 0;
    const FourCharCode type = MakeFourCharCode(records ? "RegR" : "RegI");
    const int16_t id = 1;
    const int32_t value = 4242;
    UseDamageRegisterFileForTests(DataPath().c_str());
    if (!PlaceRegister(type, id, data + 1, size - 1)) return 0;
    // Soundness is judged on the input bytes before the report, as the file holds something else
    // afterwards. The old count at offset 40 is read only when they are sound, since a shorter
    // input may end before it.
    const bool sound = IsRegisterSound(data + 1, int32_t(size - 1), type);
    const int32_t before = sound ? Be32(data + 1 + 40) : 0;
    // Both are noted after the register is placed, so the comparison covers the report alone and
    // not this target's own setup.
    const int32_t handles = TbxLiveHandleCount();
    const int16_t current = TbxCurResFile();
    if (records)
        AddDamagedRecord(id, value);
    else
        AddDamagedIndex(value);
    FuzzCheck(TbxCurResFile() == current, "the current resource file is given back");
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the report");
    std::vector<uint8_t> after = ReadRegister(type, id);
    FuzzCheck(IsRegisterSound(after.data(), int32_t(after.size()), type), "the register is sound afterwards");
    const int32_t count = Be32(after.data() + 40);
    if (!sound) {
        FuzzCheck(after.size() == size_t(records ? kRecordRegisterSize : kIndexRegisterSize), "a new register");
        FuzzCheck(count == 1 && Be32(after.data() + kRegisterHeaderSize) == value, "a new register holds the report");
    } else {
        // The size must hold even when an entry is added: a sound register has its room for
        // entries laid out beforehand, and the report goes into that room or nowhere.
        FuzzCheck(after.size() == size - 1, "a sound register keeps its size");
        FuzzCheck(count == before || count == before + 1, "a report counts once at most");
        // Every entry but the one the report may fill is the same.
        const int32_t filled = kRegisterHeaderSize + 4 * before;
        for (size_t at = kRegisterHeaderSize; at + 4 <= after.size(); at += 4)
            if (int32_t(at) != filled) FuzzCheck(std::memcmp(after.data() + at, data + 1 + at, 4) == 0, "entries kept");
    }
    return sound ? 1 : 0;
}

// Returns 1 on a match. The checks hang on the field's first byte, which is a length or the
// verifier's mark. A plausible older form, or a verifier within the cap, isn't judged here: its
// answer is just handed back for the caller to count.
int FuzzPasswordField(const uint8_t* data, size_t size) {
    if (size < size_t(kPasswordFieldSize)) return 0;
    uint8_t typed[256] = {0};
    // The typed password is a length byte and its text, so 255 bytes is the most it can say and
    // the array's 256 the most it needs. An input of 316 bytes leaves 300 after the 16-byte field,
    // cut to 255.
    typed[0] = uint8_t(std::min<size_t>(size - kPasswordFieldSize, 255));
    std::memcpy(typed + 1, data + kPasswordFieldSize, typed[0]);
    const bool match = PasswordMatches(data, typed);
    if (data[0] == kVerifierMark && data[1] > kMaximumWorkFactor) FuzzCheck(!match, "past the cap nothing matches");
    if (data[0] > kPasswordLimit && data[0] != kVerifierMark) FuzzCheck(!match, "an unknown form matches nothing");
    if (data[0] == 0) FuzzCheck(match == (typed[0] == 0), "an empty password matches the empty text alone");
    return match ? 1 : 0;
}

namespace {
// Kept from one input to the next so that the resource manager is started once. EndRegistersFuzz
// clears it together with the manager, and the next input starts it again.
bool gManagerReady = false;
} // namespace

int FuzzModuleBinding(const uint8_t* data, size_t size) {
    if (!gManagerReady) {
        InitResourceManager();
        gManagerReady = true;
    }
    // A structure of its own for each input, closed at the end.
    const std::string path = Folder() + "/Base.QZB";
    std::remove(path.c_str());
    const int16_t structure =
        CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    if (structure <= 0) return 0;
    // Folder() makes "program" and puts nothing in it, so the load has no module to find there.
    win32::SetProgramFolderForTests(Folder() + "/program");
    // The load takes no file as an argument. The structure reaches it through this global and the
    // current resource file, so both are set first.
    StructureResourceRef = structure;
    UseResourceFile(structure);
    int result = 0;
    if (Handle h = TbxNewHandle(int32_t(size))) {
        if (size) std::memcpy(TbxDeref(h), data, size);
        AddResource(h, MakeFourCharCode("PWxx"), 0);
        const int16_t loaded = LoadPasswordModule(0);
        // A binding counts when its first two bytes are there and not both zero, which needs no
        // byte order. {0, 7} is bound and must be refused; {0, 0}, a single byte and an empty
        // resource are unbound and must give 0.
        const bool bound = size >= 2 && (data[0] | data[1]) != 0;
        FuzzCheck(loaded == (bound ? kPasswordModuleRefused : 0), "a binding without a module refuses");
        FuzzCheck(PasswordModuleLoaded == 0, "no module is loaded");
        Handle kept = GetResource(MakeFourCharCode("PWxx"), 0, 0);
        FuzzCheck(kept && TbxGetHandleSize(kept) == int32_t(size) &&
                      (size == 0 || std::memcmp(TbxDeref(kept), data, size) == 0),
                  "the binding is left as it was");
        result = bound ? 1 : 0;
    }
    // The added handle belongs to the structure and is released by this close. The global is
    // cleared next so that nothing later works through a closed file's number.
    CloseResourceFile(structure);
    StructureResourceRef = 0;
    return result;
}

void EndRegistersFuzz() {
    UseDamageRegisterFileForTests(nullptr);
    win32::SetProgramFolderForTests("");
    StructureResourceRef = 0;
    ResetResourceManager();
    gManagerReady = false;
    std::filesystem::remove_all(FolderPath());
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
    // What the start made goes before the leak check at the end (the
    // targets close what they open at each input).
    std::atexit([] {
        ResetFoundationGlobals();
        std::error_code ignored;
        std::filesystem::remove_all(FolderPath(), ignored);
    });
    return 0;
}

// The targets get the input without its first byte, so the register target's own choice is the
// second one. An input starting 03 01 goes to the registers (3 % 3 is 0) and there picks "RegI".
// An input of one byte hands them size 0, which each of them accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: return FuzzRegisterFile(data + 1, size - 1);
    case 1: return FuzzPasswordField(data + 1, size - 1);
    default: return FuzzModuleBinding(data + 1, size - 1);
    }
}
#endif
