#include "framework/foundation/DockLayout.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int32_t kIdsAt = 6;

int16_t Read16(const uint8_t* p) {
    int16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

void Write16(uint8_t* p, int16_t value) { std::memcpy(p, &value, 2); }

// Puts the container's bytes into the engine file's 'DOCK' named name.
void StoreContainer(ResourceFile* engineFile, Handle layout, StringObject* name) {
    TbxLockHandle(layout);
    const void* bytes = TbxDeref(layout);
    int32_t size = TbxGetHandleSize(layout);
    Handle existing = engineFile->GetNamedResource(kDockResourceType, name, nullptr);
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
    int32_t count = Read16(data + 4);
    // The count is trusted only as far as the ids lie inside the data.
    for (int32_t n = 0; n < count && kIdsAt + 2 * (n + 1) <= size; ++n) out->barIds.push_back(Read16(data + kIdsAt + 2 * n));
    return true;
}

bool ReadDockLayout(ResourceFile* file, int16_t id, DockLayoutDescription* out) {
    *out = DockLayoutDescription{};
    if (!file) return false;
    Handle resource = file->GetResource(kDockLayoutType, id, nullptr);
    if (!resource) return false;
    int32_t size = file->GetResourceSize(resource);
    bool read = ParseDockLayout(static_cast<const uint8_t*>(file->LockResource(resource)), size, out);
    file->UnlockResource(resource);
    file->ReleaseResource(resource);
    return read;
}

int32_t SaveDockLayout(Handle layout, int16_t dockId, bool noSave, const std::vector<DockLayoutBar>& bars,
                       const std::function<void(ResourceFile* container)>& saveLayoutObject, StringObject* name) {
    if (!layout) return 0;
    if (noSave) return 1;
    {
        ResourceContainer container(layout, false);
        Handle entry = container.GetResource(kDockLayoutType, dockId, nullptr);
        if (!entry) return 0;
        int32_t size = container.GetResourceSize(entry);
        int16_t menuBarId = 0, bottomBarId = 0;
        if (const auto* stored = static_cast<const uint8_t*>(container.LockResource(entry))) {
            if (size >= 2) menuBarId = Read16(stored);
            if (size >= 4) bottomBarId = Read16(stored + 2);
        }
        container.UnlockResource(entry);
        std::vector<int16_t> ids;
        for (const DockLayoutBar& bar : bars)
            if (bar.id != menuBarId) ids.push_back(bar.id);
        // The entry is sized for the ids first and the count follows them,
        // so that the loader reads exactly the bars written.
        int32_t needed = kIdsAt + 2 * int32_t(ids.size());
        if (size != needed && !container.SetResourceSize(entry, needed)) {
            container.ReleaseResource(entry);
            return 0;
        }
        auto* data = static_cast<uint8_t*>(container.LockResource(entry));
        Write16(data, menuBarId);
        Write16(data + 2, bottomBarId);
        Write16(data + 4, int16_t(ids.size()));
        for (size_t n = 0; n < ids.size(); ++n) Write16(data + kIdsAt + 2 * n, ids[n]);
        for (const DockLayoutBar& bar : bars)
            if (bar.save) bar.save(&container);
        if (saveLayoutObject) saveLayoutObject(&container);
        container.UnlockResource(entry);
        container.WriteResource(entry);
        container.ReleaseResource(entry);
    }
    HostBridge* bridge = GetHostBridge();
    ToolboxResourceFile* engineFile = bridge ? bridge->OpenEngineResourceFile() : nullptr;
    if (engineFile) StoreContainer(engineFile, layout, name);
    if (bridge) bridge->CloseEngineResourceFile();
    return engineFile ? 1 : 0;
}
