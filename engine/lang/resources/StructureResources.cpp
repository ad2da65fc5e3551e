/*
 * Reads, copies and writes resources in one of two places, the engine's own store or the
 * structure's toolbox resource file, picked by a flag in the call. Toolbox access goes through
 * WithStructureFile, which opens the file under a nesting count in gFork, makes it current for one
 * step and then restores the caller's current file. Long values, resources derived from another's
 * id, the default list font and the colour table are built on these, the last two cached in gFork.
 * The remaining helpers deal with related tables, free disk space, user names and processes.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/lang/resources/StructureResources.h"

#include "engine/services/EngineGlobals.h"
#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// nesting, ref: the nested uses of the structure's toolbox resource file
// and its reference number (-1 when not open).
// reloadListFont, listFont, listSize: the default list font cache.
// colorTable: the copy of the user's colour table, 0 until loaded.
struct StructureResourceState {
    int16_t nesting = 0;
    int16_t ref = -1;
    uint8_t reloadListFont = 1;
    int16_t listFont = 1;
    int16_t listSize = 9;
    Handle colorTable = 0;
};
StructureResourceState gFork;

// 32 bytes hold 256 bits, one for each table number in the sets that MarkVisitedInTree uses.
constexpr int kSetBytes = 32;

bool EngineFileOpen() {
    return ChooseCurrentFile() >= 1;
}

FourCharCode DerivedType(int16_t id) {
    // The id fills the low half under the two letters: id 5 gives 0x46690005. The cast to uint16_t
    // keeps a negative id from spreading its sign over the letters, so -1 gives 0x4669FFFF.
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
    // Runs even when the open failed, because the open has counted itself in either case. A return
    // inside step leaves only the step, so the close and the restore still happen.
    CloseStructureResourceFile();
    TbxUseResFile(saved);
    return result;
}

} // namespace

bool OpenStructureResourceFile() {
    // Only the outermost call opens the file. The count goes up on failure too, so every call
    // needs its own close, and after a failed open the inner calls answer false without trying
    // again.
    if (gFork.nesting++ == 0) {
        gFork.ref = -1;
        if (StructureFileLocation) {
            int16_t saved = TbxCurResFile();
            gFork.ref = TbxFSpOpenResFile(StructureFileLocation, fsCurPerm);
            // Opening a resource file makes it the current one, so the caller's is put back.
            TbxUseResFile(saved);
        }
    }
    return gFork.ref != -1;
}

bool CloseStructureResourceFile() {
    if (gFork.nesting > 0 && --gFork.nesting == 0 && gFork.ref != -1) {
        int16_t saved = TbxCurResFile();
        int16_t ref = gFork.ref;
        gFork.ref = -1;
        TbxCloseResFile(ref);
        // If the closed file was itself current, its number is no longer valid and must not be
        // selected again.
        if (saved != ref) TbxUseResFile(saved);
    }
    return true;
}

int16_t StructureToolboxRef() {
    return gFork.ref;
}

bool ReopenStructureResourceFile() {
    if (gFork.nesting == 0 || gFork.ref == -1 || !StructureFileLocation) return gFork.ref != -1;
    const int16_t saved = TbxCurResFile();
    const int16_t old = gFork.ref;
    // The nesting count is left alone, so closes still to come match their opens. If the old file
    // was current the new one is made current, since its reference number may differ.
    TbxCloseResFile(old);
    gFork.ref = TbxFSpOpenResFile(StructureFileLocation, fsCurPerm);
    if (saved != old) TbxUseResFile(saved);
    else if (gFork.ref != -1) TbxUseResFile(gFork.ref);
    return gFork.ref != -1;
}

void ResetStructureResources() {
    // Closes the file whatever the nesting; the fresh state below also sets the count to 0 and has
    // the list font read anew.
    if (gFork.ref != -1) TbxCloseResFile(gFork.ref);
    if (gFork.colorTable && TbxIsValidHandle(gFork.colorTable)) TbxDisposeHandle(gFork.colorTable);
    gFork = StructureResourceState();
}

// Answers 0 on success, -1 when the store cannot be used, -2 when the resource is not found and -3
// when it is shorter than length; the buffer is written only on 0. From a longer resource just the
// first length bytes are copied.
int16_t ReadResourceData(FourCharCode type, int16_t id, void* buffer, int32_t length,
                         uint8_t engineStore) {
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
        // The block may have been purged since an earlier use, which TbxHPurge below allows, so it
        // is loaded before its size and bytes are used.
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
        // TbxHandToHand overwrites its argument with the new handle, so it works on a second
        // variable and h can still be released. The copy belongs to the caller.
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

int16_t WriteResourceData(FourCharCode type, int16_t id, const void* data, int32_t length,
                          uint8_t engineStore) {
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
            if (OSErr err = SetHandleSizeChecked(h, length); err != noErr) return int16_t(err);
            std::memcpy(TbxDeref(h), data, size_t(length));
            TbxChangedResource(h);
            result = TbxResError();
        } else {
            // Missing here, or found only in a file opened before the
            // structure's (the engine's own): the structure gets a copy of
            // its own and the other file is left as it is.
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
    // WriteResourceData allocates or resizes another block while it holds a raw pointer into h, so
    // h must not move. Putting back the saved state, rather than unlocking, keeps a handle locked
    // that came in locked.
    uint8_t state = TbxHGetState(h);
    TbxLockHandle(h);
    int16_t result = WriteResourceData(type, id, TbxDeref(h), TbxGetHandleSize(h), engineStore);
    TbxHSetState(h, state);
    return result;
}

// A negative id goes to the engine's store, any other to the structure's toolbox file;
// WriteLongResource follows the same rule and the two must stay in step. Any failure, including a
// resource under 4 bytes, gives the default.
int32_t ReadLongResource(FourCharCode type, int16_t id, int32_t defaultValue) {
    int32_t value = 0;
    return ReadResourceData(type, id, &value, 4, id < 0) == 0 ? value : defaultValue;
}

int16_t WriteLongResource(FourCharCode type, int16_t id, int32_t value) {
    return WriteResourceData(type, id, &value, 4, id < 0);
}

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

// Follows a definition to the tables it leads to. A table outside candidates answers 1, and a
// numbered table is taken out of candidates when one below it answers 1. With candidates 1 and 2,
// where 1 leads to 2 and 2 to 3, table 3 answers 1, so 2 is taken out and then 1.
uint8_t MarkVisitedInTree(uint8_t* candidates, uint8_t* visited, Handle definition) {
    int16_t t = definition ? TableNumberOf(definition) : 0;
    // visited holds only the tables on the path being walked, as each is removed again at the end.
    // Meeting one a second time means a circle, which is answered from candidates instead of being
    // followed without end.
    if (t != 0 && BitSetContains(visited, t, kSetBytes))
        return !BitSetContains(candidates, t, kSetBytes);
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
        // With 7 here the field holds the handle of another definition at offset 40. Otherwise a
        // related table's number is there, followed only when it is above 0 and the word at offset
        // 50 is 0.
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
    if (added) ExcludeFromBitSet(visited, t, kSetBytes);
    return result;
}

int32_t CapVolumeFreeBytes(uint64_t blockSize, uint64_t freeBlocks) {
    constexpr uint64_t kCap = 2147483646;
    // Dividing the cap avoids a product that could wrap. With 4096-byte blocks the limit is
    // 524287: that many give 2147479552 bytes, and one more gives the cap.
    if (blockSize != 0 && freeBlocks > kCap / blockSize) return int32_t(kCap);
    return int32_t(blockSize * freeBlocks);
}

OSErr GetVolumeFreeBytes(int16_t volume, int32_t* bytes) {
    VolumeParamBlock block{};
    block.ioVRefNum = volume;
    // The one volume is measured where the structure lies.
    if (StructureFileLocation)
        std::memcpy(
            &block.ioDirID,
            reinterpret_cast<const uint8_t*>(StructureFileLocation) + offsetof(FSSpec, parID), 4);
    OSErr err = TbxResolvePathBlock(&block);
    *bytes = err == noErr ? CapVolumeFreeBytes(block.ioVAlBlkSiz, block.ioVFrBlk) : 0;
    return err;
}

void CallWithResourceFile(int32_t value, void (*routine)(int32_t)) {
    int16_t saved = TbxCurResFile();
    // The routine has to return normally, since the caller's resource file is selected again only
    // after it.
    TbxUseResFile(0);
    routine(value);
    TbxUseResFile(saved);
}

int32_t CallProcWithObject(void* object, int32_t value, void* pointer,
                           int32_t (*routine)(void*, int32_t, void*)) {
    return routine(object, value, pointer);
}

void GetDefaultListFont(int16_t* font, int16_t* size) {
    if (gFork.reloadListFont) {
        const EngineFontSettingsRecord settings = *EngineFontSettings();
        int16_t defaultFont = settings.useDialogFont ? settings.dialogFont : settings.font;
        // The settings only supply fallbacks; a stored 'fnum' or 'fsiz' resource wins over them. A
        // size setting of 9 becomes 9 * 4 / 3 = 12.
        if (settings.forceFont0 && settings.forceFont0Also) defaultFont = 0;
        int16_t defaultSize = int16_t(settings.size * 4 / 3);
        gFork.listFont = int16_t(ReadLongResource(MakeFourCharCode("fnum"), 128, defaultFont));
        gFork.listSize = int16_t(ReadLongResource(MakeFourCharCode("fsiz"), 128, defaultSize));
    }
    gFork.reloadListFont = 0;
    *font = gFork.listFont;
    *size = gFork.listSize;
}

void SetDefaultListFont(int16_t font, int16_t size) {
    WriteLongResource(MakeFourCharCode("fnum"), 128, font);
    WriteLongResource(MakeFourCharCode("fsiz"), 128, size);
    // The cache is not filled from the arguments; the next GetDefaultListFont reads back what was
    // really stored.
    gFork.reloadListFont = 1;
}

void UseDefaultListFont() {
    int16_t font = 0, size = 0;
    GetDefaultListFont(&font, &size);
    TbxTextFace(0);
    TbxTextFont(font);
    TbxTextSize(size);
}

void GetClutColor(int16_t index, RGBColor* color) {
    *color = RGBColor{0, 0, 0};
    if (index == 0) return;
    if (!gFork.colorTable) {
        const FourCharCode clut = MakeFourCharCode("clut");
        // Users 0 and -1 share table 1. The table is looked up in the engine's store first, then
        // as number 1000 in the toolbox file. If both fail the handle stays 0 and the next call
        // tries again.
        int16_t user = CurrentUser == 0 || CurrentUser == -1 ? 1 : CurrentUser;
        if (LoadResourceCopy(clut, user, &gFork.colorTable, 1) != 0)
            LoadResourceCopy(clut, 1000, &gFork.colorTable, 0);
    }
    Handle table = gFork.colorTable;
    if (!table || index < 0 || TbxGetHandleSize(table) < 8) return;
    // The word at offset 6 is the number of the last entry, as in ColourTable. Entries of 8 bytes
    // start at offset 8, each with a word before its colour: index 3 lies at 32 and its three
    // colour words begin at 34.
    int16_t lastEntry;
    std::memcpy(&lastEntry, TbxDeref(table) + 6, 2);
    // An index past the table's last entry answers black.
    int64_t at = 8 + int64_t(index) * 8;
    if (index > lastEntry || at + 8 > TbxGetHandleSize(table)) return;
    uint16_t rgb[3];
    std::memcpy(rgb, TbxDeref(table) + at + 2, 6);
    *color = RGBColor{rgb[0], rgb[1], rgb[2]};
}

// When the name comes from a user record, the buffer needs room for 81 bytes, the length byte and
// up to 80 characters.
void GetCurrentUserName(uint8_t* name) {
    name[0] = 0;
    if (PasswordModuleActive) {
        GetModuleEntryName(CurrentUser, name);
        return;
    }
    if (CurrentUser == 0 || CurrentUser == -1) return;
    Handle record = GetUserRecord(CurrentUser);
    if (!record || TbxGetHandleSize(record) < 5) return;
    const uint8_t* stored = TbxDeref(record) + 4;
    int32_t n = stored[0];
    if (n > 80) n = 80;
    // Keeps the copy inside the record, whose name starts after 4 bytes and a length byte: a
    // 20-byte record with a stored length of 200 is cut to 80 and then to 15.
    if (n > TbxGetHandleSize(record) - 5) n = TbxGetHandleSize(record) - 5;
    name[0] = uint8_t(n);
    std::memcpy(name + 1, stored + 1, size_t(n));
}

bool IsOtherIdleProcess(int16_t process) {
    ProcessEntry* entry = ProcessEntryAt(process);
    // The entry is tested first because a process number may have none, which answers false.
    return entry && entry->paused == 0 && entry->inUse && process != CurrentProcessNumber &&
           process != gScheduler.EngineProcessNumbers[0] &&
           process != gScheduler.EngineProcessNumbers[1];
}
