/*
 * Reads and writes a structure's resources in two stores: the engine's own resource file and a
 * toolbox resource file with the extension .RSR beside the structure file. The engineStore
 * argument picks the store. Toolbox work goes through WithStructureFile, which opens the file,
 * makes it current, runs the step and puts the caller's file back; gFork counts nested opens so
 * that the file stays open until the last close. Helpers for derived resources, for walking
 * related tables and for free disk space complete it.
 */
#include "engine/util/resources/StructureResources.h"

#include "engine/db/Placeholders.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <sys/statvfs.h>

#include <cstring>
#include <string>

namespace {

struct StructureFork {
    // Opens not yet matched by a close, counting those that failed; ref is -1 while no file is
    // open.
    int16_t nesting = 0;
    int16_t ref = -1;
};
StructureFork gFork;

constexpr int kSetBytes = 32;

bool EngineFileOpen() { return ChooseCurrentFile() >= 1; }

// Puts 'Fi' in the upper two bytes and the id in the lower two: id 5 gives 0x46690005. The
// unsigned cast keeps a negative id from spreading its sign over the letters; -1 gives 0x4669FFFF.
FourCharCode DerivedType(int16_t id) {
    return (FourCharCode('F') << 24) | (FourCharCode('i') << 16) | uint16_t(id);
}

// Runs a toolbox-side step with the structure file current; -1 without it.
template <typename Step> int16_t WithStructureFile(Step step) {
    int16_t saved = TbxCurResFile();
    OpenStructureResourceFile();
    int16_t result = -1;
    if (gFork.ref != -1) {
        TbxUseResFile(gFork.ref);
        result = step();
    }
    // Closed even when the open failed, because the open raised the nesting count either way.
    CloseStructureResourceFile();
    TbxUseResFile(saved);
    return result;
}

} // namespace

bool OpenStructureResourceFile() {
    // Only the outermost open touches the file. If it fails, inner opens do not try again; they
    // answer false until the count is back at 0.
    if (gFork.nesting++ == 0) {
        gFork.ref = -1;
        if (StructureFileSpecPtr) {
            std::string path = TbxFSSpecPath(StructureFileSpecPtr);
            size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
            // A dot counts only in the last part of the path: "/a/Data.db" becomes "/a/Data.RSR",
            // while "/a.b/Data" keeps its folder name and becomes "/a.b/Data.RSR".
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
            path += ".RSR";
            int16_t saved = TbxCurResFile();
            TbxCreateResFile(path.c_str());
            gFork.ref = TbxOpenResFile(path.c_str());
            TbxUseResFile(saved);
        }
    }
    return gFork.ref != -1;
}

bool CloseStructureResourceFile() {
    // A close without an open is ignored, so the count never goes below 0.
    if (gFork.nesting > 0 && --gFork.nesting == 0 && gFork.ref != -1) {
        int16_t saved = TbxCurResFile();
        TbxCloseResFile(gFork.ref);
        gFork.ref = -1;
        if (saved != gFork.ref) TbxUseResFile(saved);
    }
    return true;
}

int16_t StructureToolboxRef() { return gFork.ref; }

// Closes the file whatever the nesting count and starts again from 0.
void ResetStructureResources() {
    if (gFork.ref != -1) TbxCloseResFile(gFork.ref);
    gFork = StructureFork();
}

// Answers 0, or -1 when the store's file is not open, -2 when the resource is missing and -3 when
// it holds fewer than length bytes. The buffer is filled only on 0; of a longer resource, just the
// first length bytes are copied.
int16_t ReadResourceData(FourCharCode type, int16_t id, void* buffer, int32_t length, uint8_t engineStore) {
    if (engineStore) {
        if (!EngineFileOpen()) return -1;
        Handle h = GetResource(type, id, 1);
        if (!h) return -2;
        int16_t result = 0;
        if (TbxGetHandleSize(h) < length)
            result = -3;
        else
            std::memcpy(buffer, TbxDeref(h), size_t(length));
        ReleaseResource(h);
        return result;
    }
    return WithStructureFile([&]() -> int16_t {
        Handle h = TbxGetResource(type, id);
        if (!h) return -2;
        // An earlier read left the block purgeable, so its data may be gone from memory and must
        // be loaded before the size is taken.
        TbxLoadResource(h);
        int16_t result = 0;
        if (TbxGetHandleSize(h) < length)
            result = -3;
        else
            std::memcpy(buffer, TbxDeref(h), size_t(length));
        TbxHPurge(h);
        return result;
    });
}

int16_t LoadResourceCopy(FourCharCode type, int16_t id, Handle* out, uint8_t engineStore) {
    *out = 0;
    if (engineStore) {
        if (!EngineFileOpen()) return -1;
        Handle h = GetResource(type, id, 1);
        if (!h) return -2;
        // TbxHandToHand replaces the handle passed to it with a new one, so h itself is kept for
        // the release. The caller owns the copy; a failed copy answers -2, just like a missing
        // resource.
        Handle copy = h;
        int16_t result = TbxHandToHand(&copy) == noErr ? 0 : -2;
        if (result == 0) *out = copy;
        ReleaseResource(h);
        return result;
    }
    return WithStructureFile([&]() -> int16_t {
        Handle h = TbxGetResource(type, id);
        if (!h) return -2;
        TbxLoadResource(h);
        Handle copy = h;
        int16_t result = TbxHandToHand(&copy) == noErr ? 0 : -2;
        if (result == 0) *out = copy;
        TbxHPurge(h);
        return result;
    });
}

int16_t WriteResourceData(FourCharCode type, int16_t id, const void* data, int32_t length, uint8_t engineStore) {
    if (engineStore) {
        if (!EngineFileOpen()) return -1;
        Handle h = NewHandleChecked(length);
        if (!h) return 0; // the memory error stays in LastToolboxError
        std::memcpy(TbxDeref(h), data, size_t(length));
        AddResource(h, type, id);
        UpdateResourceFile(StructureResourceRef);
        ReleaseResource(h);
        return 0;
    }
    return WithStructureFile([&]() -> int16_t {
        int16_t result = 0;
        Handle h = TbxGetResource(type, id);
        if (h && TbxHomeResFile(h) == gFork.ref) {
            TbxLoadResource(h);
            SetHandleSizeChecked(h, length);
            std::memcpy(TbxDeref(h), data, size_t(length));
            TbxChangedResource(h);
            result = TbxResError();
        } else {
            // Missing here, or found only in a file below the structure's
            // (the engine's own): the structure gets a copy of its own.
            h = TbxNewHandle(length);
            if (!h) return int16_t(memFullErr);
            std::memcpy(TbxDeref(h), data, size_t(length));
            static const uint8_t kEmptyName[1] = {0};
            TbxAddResource(h, type, id, kEmptyName);
        }
        TbxUpdateResFile(gFork.ref);
        TbxHPurge(h);
        return result;
    });
}

int16_t WriteHandleResource(FourCharCode type, int16_t id, Handle h, uint8_t engineStore) {
    uint8_t state = TbxHGetState(h);
    // WriteResourceData allocates memory while it holds a bare pointer into h, and an unlocked
    // block could move meanwhile. Restoring the saved state keeps a handle locked if the caller
    // had locked it.
    TbxLockHandle(h);
    int16_t result = WriteResourceData(type, id, TbxDeref(h), TbxGetHandleSize(h), engineStore);
    TbxHSetState(h, state);
    return result;
}

int32_t ReadLongResource(FourCharCode type, int16_t id, int32_t defaultValue) {
    int32_t value = 0;
    // The sign of the id picks the store: negative ids are in the engine file, others in the
    // toolbox file. WriteLongResource must keep to the same rule. Any failure, including a
    // resource under 4 bytes, gives the default.
    return ReadResourceData(type, id, &value, 4, id < 0) == 0 ? value : defaultValue;
}

int16_t WriteLongResource(FourCharCode type, int16_t id, int32_t value) {
    return WriteResourceData(type, id, &value, 4, id < 0);
}

// The id of the base becomes part of the type: item 3 of base 12 is resource 3 of type
// DerivedType(12).
Handle GetDerivedResource(Handle base, int16_t id) {
    int16_t baseId = 0;
    FourCharCode baseType = 0;
    GetResourceInfo(base, &baseId, &baseType);
    return GetResource(DerivedType(baseId), id, 1);
}

void AddDerivedResource(Handle base, int16_t id, Handle data) {
    int16_t baseId = 0;
    FourCharCode baseType = 0;
    GetResourceInfo(base, &baseId, &baseType);
    AddResource(data, DerivedType(baseId), id);
}

void RemoveDerivedResource(Handle base, int16_t id) {
    Handle h = GetDerivedResource(base, id);
    if (!h) return;
    RemoveResource(h);
    TbxDisposeHandle(h);
}

// Walks related tables depth first and answers 1 when the table, or one it reaches, is not a
// candidate; each table on the way there loses its own candidate bit. With candidates 1 and 2,
// where 1 leads to 2 and 2 to 3, table 3 answers 1, so 2 and then 1 are excluded. A definition
// numbered 0 is in neither set but still passes the answer up.
uint8_t MarkVisitedInTree(uint8_t* candidates, uint8_t* visited, Handle definition) {
    int16_t t = definition ? TableNumberOf(definition) : 0;
    if (t != 0 && BitSetContains(visited, t, kSetBytes)) return !BitSetContains(candidates, t, kSetBytes);
    bool added = false;
    if (t != 0) {
        IncludeInBitSet(visited, t, kSetBytes);
        added = true;
    }
    uint8_t result = t != 0 && !BitSetContains(candidates, t, kSetBytes);
    int16_t fields = definition ? FieldCountOf(definition) : 0;
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* d = FieldDescriptorOf(definition, f);
        Handle next = 0;
        // With 7 in byte 32 the descriptor holds the next definition's handle itself; otherwise it
        // holds a table number, followed only if positive and the value at offset 50 is 0.
        if (d[32] == 7) {
            std::memcpy(&next, d + 40, 4);
        } else {
            int16_t related, invisible;
            std::memcpy(&related, d + 40, 2);
            std::memcpy(&invisible, d + 50, 2);
            if (related > 0 && invisible == 0) next = GetTableDefinition(related);
        }
        if (next && MarkVisitedInTree(candidates, visited, next)) {
            if (t != 0) ExcludeFromBitSet(candidates, t, kSetBytes);
            result = 1;
        }
    }
    // Leaves visited holding just the tables on the current path. That is enough to stop cycles,
    // and a table shared by two branches is examined in both.
    if (added) ExcludeFromBitSet(visited, t, kSetBytes);
    return result;
}

int32_t CapVolumeFreeBytes(uint64_t blockSize, uint64_t freeBlocks) {
    constexpr uint64_t kCap = 2147483646;
    // Dividing first avoids overflow in the product. With 4096-byte blocks the limit is 524287
    // blocks, or 2147479552 bytes; one block more gives the cap. A block size of 0 skips the
    // division and yields 0.
    if (blockSize != 0 && freeBlocks > kCap / blockSize) return int32_t(kCap);
    return int32_t(blockSize * freeBlocks);
}

OSErr GetVolumeFreeBytes(int16_t volume, int32_t* bytes) {
    *bytes = 0;
    if (volume != 0 && volume != kToolboxVolume) return nsvErr;
    struct statvfs info;
    std::string folder = StructureFileSpecPtr ? TbxFSSpecPath(StructureFileSpecPtr) : std::string("/");
    // Keeps the path up to its last slash. Without a slash, npos + 1 wraps to 0, the folder is
    // empty and "/" is measured instead.
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    if (::statvfs(folder.empty() ? "/" : folder.c_str(), &info) != 0) return ioErr;
    *bytes = CapVolumeFreeBytes(info.f_frsize, info.f_bavail);
    return noErr;
}

void CallWithResourceFile(int32_t value, void (*routine)(int32_t)) {
    int16_t saved = TbxCurResFile();
    TbxUseResFile(0);
    routine(value);
    TbxUseResFile(saved);
}

int32_t CallProcWithObject(void* object, int32_t value, void* pointer,
                           int32_t (*routine)(void*, int32_t, void*)) {
    return routine(object, value, pointer);
}
