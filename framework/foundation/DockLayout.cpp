/*
 * Reads, builds and saves docking-bar layouts held as resources inside a container that lives in a
 * memory handle. The parsers turn raw bytes into description structs and stop at the end of the
 * data, and a shared template feeds them from a resource file. Building copies framework resources
 * into a fresh handle, steered by a profile when one can be read. Saving edits the layout entry
 * inside the caller's handle, lets the bars write theirs, then copies the handle's bytes into the
 * engine's file. In both, the container object goes out of scope before the handle is used as a
 * plain block of bytes.
 */
#include "framework/foundation/DockLayout.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/StringObject.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// The menu bar id, bottom bar id and count take two bytes each, so id n (from zero) starts at 6 +
// 2 * n.
constexpr int32_t kIdsAt = 6;

// A four-byte version and a two-byte count come before the entries.
constexpr int32_t kProfileEntriesAt = 6;
// Four bytes of type, then two for the first id and two for the last.
constexpr int32_t kProfileEntrySize = 8;

// The types a container takes when the framework has no profile.
constexpr const char* kToolbarTypes[] = {"XBAR", "XBUT", "XCAT", "XCCH", "XCHK", "XCOM", "XDOK", "XDRP",
                                         "XEDT", "XIC#", "XICO", "XKEY", "XKLI", "XLCH", "XMBA", "XMBU",
                                         "XMNU", "XPRO", "XRAD", "XTH#", "XTHM", "XTXT", "STR#"};

// The first character lands in the top byte, matching the ResType constants: "XDOK" gives
// 0x58444F4B, which is kDockLayoutType.
ResType TypeOfText(const char* text) {
    return (ResType(uint8_t(text[0])) << 24) | (ResType(uint8_t(text[1])) << 16) | (ResType(uint8_t(text[2])) << 8) |
           ResType(uint8_t(text[3]));
}

// Copying the bytes instead of casting the pointer keeps the read valid at any alignment; the
// value is taken in host byte order.
int32_t Read32(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Copies the resource (type, id) of the framework, with its name, into the
// container.
void CopyResource(ResourceFile* framework, ResourceFile* container, ResType type, int16_t id) {
    Handle resource = framework->GetResource(type, id, nullptr);
    // A resource the framework can't supply is skipped, and the container keeps whatever it held
    // under that id.
    if (!resource) return;
    UnicodeString255 name;
    framework->GetResourceName(&name, type, id);
    int32_t size = framework->GetResourceSize(resource);
    const void* data = framework->LockResource(resource);
    // Removing first makes the copy replace an entry of the same type and id rather than stand
    // beside it.
    container->RemoveResourceById(type, id);
    container->AddResource(type, id, name.GetLength() > 0 ? &name : nullptr, data, size);
    framework->UnlockResource(resource);
    framework->ReleaseResource(resource);
}

// Every resource of the type whose id lies within [first, last].
void CopyResources(ResourceFile* framework, ResourceFile* container, ResType type, int32_t first, int32_t last) {
    ShortArray* ids = framework->GetResourceIds(type);
    if (!ids) return;
    // The list counts from one. The bounds are inclusive and wider than the ids, so INT16_MIN to
    // INT16_MAX takes every id.
    for (int32_t n = 1; n <= ids->GetCount(); ++n) {
        int16_t id = ids->GetShort(n);
        if (id >= first && id <= last) CopyResource(framework, container, type, id);
    }
    delete ids;
}

int16_t Read16(const uint8_t* p) {
    int16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

void Write16(uint8_t* p, int16_t value) { std::memcpy(p, &value, 2); }

// Puts the container's bytes into the engine file's 'DOCK' named name.
void StoreContainer(ResourceFile* engineFile, Handle layout, StringObject* name) {
    // The handle stays locked until the end because bytes points straight into its block while the
    // engine file is being changed.
    TbxLockHandle(layout);
    const void* bytes = TbxDeref(layout);
    int32_t size = TbxGetHandleSize(layout);
    Handle existing = engineFile->GetNamedResource(kDockResourceType, name, nullptr);
    // Resizing in place lets an existing entry keep its id. If the resize fails, the entry is
    // removed and the bytes go in as a new one under a fresh id.
    if (existing && engineFile->SetResourceSize(existing, size)) {
        std::memcpy(engineFile->LockResource(existing), bytes, size_t(size));
        engineFile->UnlockResource(existing);
        engineFile->WriteResource(existing);
        engineFile->ReleaseResource(existing);
    } else {
        if (existing) engineFile->RemoveResource(existing);
        engineFile->AddResource(kDockResourceType, engineFile->UniqueId(kDockResourceType), name, bytes, size);
    }
    engineFile->Update();
    TbxUnlockHandle(layout);
}

}  // namespace

bool ParseDockLayout(const uint8_t* data, int32_t size, DockLayoutDescription* out) {
    *out = DockLayoutDescription{};
    if (!data || size < kIdsAt) return false;
    out->menuBarId = Read16(data);
    out->bottomBarId = Read16(data + 2);
    // The count is unsigned: a stored 0xFFFF means 65535, not -1, and the size test ends the loop.
    // With 9 bytes and a count of 3, one id is read, since the second would end at byte 10.
    int32_t count = uint16_t(Read16(data + 4));
    // The count is trusted only as far as the ids lie inside the data.
    for (int32_t n = 0; n < count && kIdsAt + 2 * (n + 1) <= size; ++n) out->barIds.push_back(Read16(data + kIdsAt + 2 * n));
    return true;
}

// Hands the bytes of resource (type, id) to parse; the description is
// cleared first and false without the resource.
template <typename Description>
bool ReadResource(ResourceFile* file, ResType type, int16_t id, Description* out,
                  bool (*parse)(const uint8_t*, int32_t, Description*)) {
    *out = Description{};
    if (!file) return false;
    Handle resource = file->GetResource(type, id, nullptr);
    if (!resource) return false;
    int32_t size = file->GetResourceSize(resource);
    // The parser copies values into out and keeps no pointer to the data, so the resource can be
    // unlocked and released right after.
    bool read = parse(static_cast<const uint8_t*>(file->LockResource(resource)), size, out);
    file->UnlockResource(resource);
    file->ReleaseResource(resource);
    return read;
}

bool ReadDockLayout(ResourceFile* file, int16_t id, DockLayoutDescription* out) {
    return ReadResource(file, kDockLayoutType, id, out, ParseDockLayout);
}

bool ParseToolbarProfile(const uint8_t* data, int32_t size, ToolbarProfile* out) {
    *out = ToolbarProfile{};
    if (!data || size < kProfileEntriesAt) return false;
    out->version = Read32(data);
    // Read as unsigned like the layout's count. With 20 bytes one entry fits (6 to 13), because a
    // second would need 22.
    int32_t count = uint16_t(Read16(data + 4));
    for (int32_t n = 0; n < count && kProfileEntriesAt + kProfileEntrySize * (n + 1) <= size; ++n) {
        const uint8_t* entry = data + kProfileEntriesAt + kProfileEntrySize * n;
        ToolbarProfileEntry item;
        std::memcpy(&item.type, entry, 4);
        item.firstId = Read16(entry + 4);
        item.lastId = Read16(entry + 6);
        out->entries.push_back(item);
    }
    return true;
}

bool ReadToolbarProfile(ResourceFile* file, int16_t id, ToolbarProfile* out) {
    return ReadResource(file, kToolbarProfileType, id, out, ParseToolbarProfile);
}

// Leaves *version unchanged when it answers false, so the caller's default survives.
bool ReadDockVersion(ResourceFile* container, int32_t* version) {
    Handle resource = container->GetResource(kDockVersionType, 0, nullptr);
    if (!resource) return false;
    bool whole = container->GetResourceSize(resource) >= 4;
    if (whole) *version = Read32(static_cast<const uint8_t*>(container->LockResource(resource)));
    container->UnlockResource(resource);
    container->ReleaseResource(resource);
    return whole;
}

bool IsWholeContainer(Handle block) {
    int32_t size = TbxGetHandleSize(block);
    // The declared count sits in bytes 8 to 11, so a shorter block can't be checked.
    if (size < 12) return false;
    TbxLockHandle(block);
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(block));
    uint32_t declared;
    std::memcpy(&declared, bytes + 8, 4);
    // A block that starts with these four characters stores its count in the opposite byte order
    // to the host, so it is swapped before comparing.
    if (std::memcmp(bytes, "VRES", 4) == 0) declared = __builtin_bswap32(declared);
    bool whole = false;
    {
        ResourceContainer container(bytes, size);
        if (container.IsValid()) {
            // Adds up the entries of each type the container can still reach. If the header
            // declares 5 but two types yield 3 and 1, the sum is 4 and the block isn't whole.
            uint32_t counted = 0;
            LongArray* types = container.GetTypes();
            for (int32_t n = 1; n <= types->GetCount(); ++n) counted += uint32_t(container.CountResources(ResType(types->GetLong(n))));
            delete types;
            whole = counted == declared;
        }
    }
    TbxUnlockHandle(block);
    return whole;
}

Handle BuildToolbarContainer(ResourceFile* framework, int16_t id) {
    Handle block = TbxNewHandle(0);
    if (!block) return 0;
    bool failed = false;
    {
        ResourceContainer container(block, true);
        ToolbarProfile profile;
        // False for a null framework, a missing profile or one too short to parse; the last two
        // fall back to the fixed type list. A null framework yields a container with just the
        // version entry.
        bool profiled = ReadToolbarProfile(framework, id, &profile);
        if (profiled) {
            for (const ToolbarProfileEntry& entry : profile.entries) {
                // -1 is the marker for all ids, tested on the first id alone, so the last id is
                // ignored then and no range can start at -1.
                if (entry.firstId == -1)
                    CopyResources(framework, &container, entry.type, INT16_MIN, INT16_MAX);
                else
                    CopyResources(framework, &container, entry.type, entry.firstId, entry.lastId);
            }
        } else if (framework) {
            for (const char* type : kToolbarTypes) CopyResources(framework, &container, TypeOfText(type), INT16_MIN, INT16_MAX);
        }
        int32_t version = profiled ? profile.version : 0;
        container.AddResource(kDockVersionType, 0, nullptr, &version, 4);
        failed = container.Update() != 0;
    }
    // The container object is already gone here, so the handle can be disposed of, or handed to
    // the caller, who then owns it.
    if (failed) {
        TbxDisposeHandle(block);
        return 0;
    }
    return block;
}

int32_t SaveDockLayout(Handle layout, int16_t dockId, bool noSave, const std::vector<DockLayoutBar>& bars,
                       const std::function<void(ResourceFile* container)>& saveLayoutObject, StringObject* name) {
    // Tested before noSave, so a null handle answers 0 even when saving is switched off.
    if (!layout) return 0;
    if (noSave) return 1;
    {
        ResourceContainer container(layout, false);
        Handle entry = container.GetResource(kDockLayoutType, dockId, nullptr);
        if (!entry) return 0;
        int32_t size = container.GetResourceSize(entry);
        // These two ids are carried over from the stored entry, not taken from bars. An entry too
        // short to hold one leaves it 0.
        int16_t menuBarId = 0, bottomBarId = 0;
        if (const auto* stored = static_cast<const uint8_t*>(container.LockResource(entry))) {
            if (size >= 2) menuBarId = Read16(stored);
            if (size >= 4) bottomBarId = Read16(stored + 2);
        }
        container.UnlockResource(entry);
        std::vector<int16_t> ids;
        // With menu bar 5 and bars 5, 7 and 9, the list becomes 7 and 9 and needed is 6 + 2 * 2 =
        // 10 bytes.
        for (const DockLayoutBar& bar : bars)
            if (bar.id != menuBarId) ids.push_back(bar.id);
        // The entry is sized for the ids first and the count follows them,
        // so that the loader reads exactly the bars written.
        int32_t needed = kIdsAt + 2 * int32_t(ids.size());
        if (size != needed && !container.SetResourceSize(entry, needed)) {
            container.ReleaseResource(entry);
            return 0;
        }
        // Locked again after the resize, because the earlier pointer may no longer match the
        // entry's storage.
        auto* data = static_cast<uint8_t*>(container.LockResource(entry));
        Write16(data, menuBarId);
        Write16(data + 2, bottomBarId);
        Write16(data + 4, int16_t(ids.size()));
        for (size_t n = 0; n < ids.size(); ++n) Write16(data + kIdsAt + 2 * n, ids[n]);
        // Goes over bars rather than ids, so the menu bar's own save runs too. A bar without a
        // callback is still listed.
        for (const DockLayoutBar& bar : bars)
            if (bar.save) bar.save(&container);
        if (saveLayoutObject) saveLayoutObject(&container);
        container.UnlockResource(entry);
        container.WriteResource(entry);
        container.ReleaseResource(entry);
    }
    // By now the bars have written into the container, so a 0 from here on doesn't mean that the
    // layout was left untouched.
    HostBridge* bridge = GetHostBridge();
    ToolboxResourceFile* engineFile = bridge ? bridge->OpenEngineResourceFile() : nullptr;
    if (engineFile) StoreContainer(engineFile, layout, name);
    if (bridge) bridge->CloseEngineResourceFile();
    return engineFile ? 1 : 0;
}
