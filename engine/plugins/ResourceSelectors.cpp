// The resource family of the callback entry: the engine resource manager's
// resources and files for plug-ins and for the framework's engine-served
// resource files, and the structure file's two resource files.
//
// Every resource request works on the engine resource file in `tableNumber`:
// that file is made current for the operation and the previous one put back
// after, and `result` is the resource manager's last error. Requests that
// name a resource handle take it from `handle`, or from `long1` when `handle`
// is empty (the framework's resource files pass it there).
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/StructureEditing.h"
#include "engine/core/Scheduler.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr FourCharCode kInitialSettingsType = MakeFourCharCode("INQZ");

FourCharCode TypeOf(const EngineCallbackBlock* block) { return FourCharCode(uint32_t(block->long1.Get())); }
int16_t IdOf(const EngineCallbackBlock* block) { return int16_t(block->long2.Get()); }

Handle ResourceHandleOf(const EngineCallbackBlock* block) {
    Handle h = block->handle.GetHandle();
    return h ? h : block->long1.GetHandle();
}

// Runs an operation with the request's file current and answers the
// resource manager's error; a file that is not open is refused at once.
template <typename Operation> void WithRequestFile(EngineCallbackBlock* block, Operation operation) {
    // A file that is not open would make the default file current instead.
    if (block->tableNumber != 0 && ResourceFileIndex(block->tableNumber) == 0) {
        block->result = kResErrUnknownFile;
        return;
    }
    const int16_t previous = CurrentResourceFile();
    gResources.ResourceManagerError = 0;
    UseResourceFile(block->tableNumber);
    operation();
    block->result = ResourceManagerError();
    UseResourceFile(previous);
}

void CopyName(uint8_t* destination, const uint8_t* name) {
    uint8_t n = std::min<uint8_t>(name[0], 247);
    destination[0] = n;
    std::memcpy(destination + 1, name + 1, n);
}

// --- The operations the framework's resource files also call ---

void RemoveResourceRequest(EngineCallbackBlock* block, int32_t framework) {
    WithRequestFile(block, [&] {
        if (Handle h = block->handle.GetHandle()) {
            RemoveResource(h);
            return;
        }
        int16_t id = IdOf(block);
        if (id == 0 && block->text[0]) {
            id = GetResourceByName(TypeOf(block), block->text, uint8_t(framework));
            if (ResourceManagerError() != 0) return;
            block->long2.Set(id);
        }
        // Data that was released belongs to no caller any more: it goes with
        // its resource instead of staying behind unowned.
        ResourceEntry* entry = FindResourceEntry(ChooseCurrentFile(), TypeOf(block), id, framework != 0);
        Handle orphan = entry && (entry->flags & kResReleased) ? entry->data : 0;
        RemoveResourceById(TypeOf(block), id, uint8_t(framework));
        if (orphan && ResourceManagerError() == 0) TbxDisposeHandle(orphan);
    });
}

void GetResourceRequest(EngineCallbackBlock* block, int32_t framework) {
    WithRequestFile(block, [&] {
        int16_t id = IdOf(block);
        if (id == 0 && block->text[0]) {
            id = GetResourceByName(TypeOf(block), block->text, uint8_t(framework));
            if (ResourceManagerError() != 0) {
                block->handle.SetHandle(0);
                return;
            }
        }
        // The caller learns whether this get loaded the data (a handle it
        // must release) when it asks through `long4`.
        const bool wasLoaded = FindResourceHandle(TypeOf(block), id) != 0;
        Handle h = GetResource(TypeOf(block), id, uint8_t(framework));
        block->handle.SetHandle(h);
        if (block->long4 == 1) block->long4 = h && !wasLoaded ? 1 : 0;
        block->flagA = 0;
    });
}

void GetIndexedResourceRequest(EngineCallbackBlock* block, int32_t) {
    WithRequestFile(block, [&] {
        Handle h = GetIndexedResource(TypeOf(block), IdOf(block));
        block->handle.SetHandle(h);
        if (block->long4 == 1) block->long4 = h ? 1 : 0;
    });
}

void CountResourcesRequest(EngineCallbackBlock* block, int32_t) {
    WithRequestFile(block, [&] { block->long3.Set(CountResourcesOfType(TypeOf(block))); });
}

// 318: what the request knows of a resource. The framework reads the size
// the resource takes in the file in `long3`, plug-ins whether it exists.
void ResourceInfoRequest(EngineCallbackBlock* block, int32_t framework) {
    WithRequestFile(block, [&] {
        if (Handle h = block->handle.GetHandle()) {
            int16_t id = 0;
            FourCharCode type = 0;
            GetResourceInfo(h, &id, &type);
            if (ResourceManagerError() != 0) return;
            block->long1.Set(int32_t(type));
            block->long2.Set(id);
            uint8_t name[256] = {0};
            GetResourceName(type, id, name, uint8_t(framework));
            CopyName(block->text, name);
            block->long3.Set(framework ? GetResourceDataSize(type, id) : 1);
            gResources.ResourceManagerError = 0;
            return;
        }
        FourCharCode type = TypeOf(block);
        int16_t id = IdOf(block);
        if (id == 0 && block->text[0]) {
            id = GetResourceByName(type, block->text, uint8_t(framework));
            if (ResourceManagerError() != 0) return;
            block->long2.Set(id);
        } else {
            uint8_t name[256] = {0};
            GetResourceName(type, id, name, uint8_t(framework));
            CopyName(block->text, name);
        }
        const bool exists = FindResourceEntry(ChooseCurrentFile(), type, id, framework != 0) != nullptr;
        block->long3.Set(framework ? (exists ? GetResourceDataSize(type, id) : 0) : (exists ? 1 : 0));
        gResources.ResourceManagerError = exists ? OSErr(0) : OSErr(kResErrNotResource);
    });
}

void SetResourceNameRequest(EngineCallbackBlock* block, int32_t framework) {
    WithRequestFile(block, [&] {
        if (Handle h = block->handle.GetHandle()) {
            int16_t id = 0;
            FourCharCode type = 0;
            GetResourceInfo(h, &id, &type);
            if (ResourceManagerError() != 0) return;
            block->long1.Set(int32_t(type));
            block->long2.Set(id);
        }
        SetResourceName(TypeOf(block), IdOf(block), block->text, uint8_t(framework));
    });
}

void ResourceIdsRequest(EngineCallbackBlock* block, int32_t) {
    WithRequestFile(block, [&] { block->handle.SetHandle(GetResourceIds(TypeOf(block))); });
}

void ResourceNamesRequest(EngineCallbackBlock* block, int32_t framework) {
    WithRequestFile(block, [&] { block->handle.SetHandle(ListResourceNames(TypeOf(block), uint8_t(framework))); });
}

// 417: the handle's stamp, else that of resource (`longValue`, `shortValue`)
// or, with neither, (`long1`, `long2`) as the framework asks.
void ResourceTimeStampRequest(EngineCallbackBlock* block, int32_t framework) {
    WithRequestFile(block, [&] {
        if (Handle h = block->handle.GetHandle()) {
            block->long1.Set(GetResourceHandleTimeStamp(h));
            return;
        }
        FourCharCode type = block->longValue.Get() ? FourCharCode(uint32_t(block->longValue.Get())) : TypeOf(block);
        int16_t id = block->longValue.Get() ? block->shortValue : IdOf(block);
        block->long1.Set(GetResourceTimeStamp(type, id, uint8_t(framework)));
    });
}

void AddResourceRequest(EngineCallbackBlock* block) {
    WithRequestFile(block, [&] {
        Handle h = block->handle.GetHandle();
        if (!h || !TbxIsValidHandle(h)) {
            gResources.ResourceManagerError = kResErrNotResource;
            return;
        }
        int16_t id = IdOf(block);
        if (block->flagA) {
            id = UniqueResourceId(TypeOf(block));
            block->long2.Set(id);
        }
        AddResource(h, TypeOf(block), id);
        if (ResourceManagerError() == 0 && block->text[0]) SetResourceName(TypeOf(block), id, block->text, 0);
    });
}

void ReleaseResourceRequest(EngineCallbackBlock* block) {
    WithRequestFile(block, [&] {
        if (Handle h = ResourceHandleOf(block)) {
            ReleaseResource(h);
            return;
        }
        uint8_t load = SetResourceLoad(0);
        Handle h = GetResource(TypeOf(block), IdOf(block), 0);
        SetResourceLoad(load);
        if (h) ReleaseResource(h);
    });
}

// 384: the request's file becomes current; the previous one comes back in
// `tableNumber`.
void UseFileRequest(EngineCallbackBlock* block) {
    if (block->tableNumber != 0 && ResourceFileIndex(block->tableNumber) == 0) {
        block->result = kResErrUnknownFile;
        return;
    }
    const int16_t previous = CurrentResourceFile();
    gResources.ResourceManagerError = 0;
    UseResourceFile(block->tableNumber);
    block->result = ResourceManagerError();
    if (block->result == 0) block->tableNumber = previous;
}

// --- Structure files ---

void RefuseStructureFile(EngineCallbackBlock* block) {
    block->tableNumber = -1;
    block->fieldNumber = -1;
}

// 342: the path (zero-terminated, at `handle` or the framework's `long1`)
// as the engine file and its ".RSR" companion as the toolbox file; both or
// neither.
void OpenStructureFile(EngineCallbackBlock* block) {
    const char* path = static_cast<const char*>(block->handle.GetPointer());
    if (!path) path = static_cast<const char*>(block->long1.GetPointer());
    RefuseStructureFile(block);
    if (!path) {
        block->result = -1;
        return;
    }
    std::string base(path);
    int16_t engineFile = OpenResourceFileByPath(path);
    if (engineFile <= 0 || ResourceManagerError() != 0) {
        block->result = ResourceManagerError() ? ResourceManagerError() : int16_t(-1);
        return;
    }
    std::string companion = TbxResourceForkPath(base);
    struct stat info;
    int16_t toolboxFile = stat(companion.c_str(), &info) == 0 ? TbxOpenResFile(companion.c_str()) : int16_t(-1);
    if (toolboxFile <= 0) {
        CloseResourceFile(engineFile);
        block->result = TbxResError() ? TbxResError() : int16_t(-1);
        return;
    }
    block->tableNumber = engineFile;
    block->fieldNumber = toolboxFile;
    block->result = TbxResError();
}

// 346: a new structure at the path (which must not name a file): the engine
// file with the initial structure resources and its ".RSR" companion with
// the engine's 'INQZ' 1; both references, or -1 in both and nothing left.
void CreateStructureFileRequest(EngineCallbackBlock* block) {
    const char* path = static_cast<const char*>(block->handle.GetPointer());
    if (!path) path = static_cast<const char*>(block->long1.GetPointer());
    RefuseStructureFile(block);
    struct stat info;
    if (!path || *path == 0) {
        block->result = -1;
        return;
    }
    if (stat(path, &info) == 0) {
        block->result = dupFNErr;
        return;
    }
    const std::string companion = TbxResourceForkPath(path);
    // A companion already there belongs to someone else: it is not taken over.
    if (stat(companion.c_str(), &info) == 0) {
        block->result = dupFNErr;
        return;
    }
    const int16_t savedToolbox = TbxCurResFile();
    gResources.ResourceManagerError = 0;
    const int16_t engineFile = CreateResourceFileByPath(path, kStructureFileType, EngineCreatorCode);
    bool made = engineFile > 0 && ResourceManagerError() == noErr && CreateStructureResources(engineFile);
    OSErr error = made ? OSErr(noErr) : (ResourceManagerError() ? ResourceManagerError() : OSErr(-1));
    int16_t toolboxFile = -1;
    if (made) {
        // The engine's initial settings resource, copied before the new file is current.
        Handle settings = 0;
        if (Handle source = TbxGetResource(kInitialSettingsType, 1)) {
            settings = TbxNewHandle(TbxGetHandleSize(source));
            if (settings) std::memcpy(TbxDeref(settings), TbxDeref(source), size_t(TbxGetHandleSize(source)));
        }
        FSSpec location;
        TbxPathToFSSpec(path, &location);
        TbxFSpCreateResFile(&location, EngineCreatorCode, kStructureFileType, 0);
        if (TbxResError() == noErr) toolboxFile = TbxOpenResFile(companion.c_str());
        made = toolboxFile > 0;
        if (made && settings) {
            TbxUseResFile(toolboxFile);
            TbxAddResource(settings, kInitialSettingsType, 1, reinterpret_cast<const uint8_t*>(""));
            made = TbxResError() == noErr;
            if (made) settings = 0;
            TbxUpdateResFile(toolboxFile);
        }
        if (settings) TbxDisposeHandle(settings);
        if (!made) error = TbxResError() ? TbxResError() : OSErr(-1);
    }
    TbxUseResFile(savedToolbox);
    if (!made) {
        if (toolboxFile > 0) TbxCloseResFile(toolboxFile);
        if (engineFile > 0) CloseResourceFile(engineFile);
        std::remove(path);
        std::remove(companion.c_str());
        block->result = error;
        return;
    }
    block->tableNumber = engineFile;
    block->fieldNumber = toolboxFile;
    block->result = noErr;
}

// 334: with `flagA` the structure's toolbox file is made current (opened by
// the first of nested calls) and its reference given in `long1`, 0 when it
// cannot be opened; without, one nesting level ends.
void StructureToolboxFileRequest(EngineCallbackBlock* block) {
    if (!block->flagA) {
        CloseStructureResourceFile();
        return;
    }
    if (!OpenStructureResourceFile()) {
        // A level that opened nothing is not left for the caller to end.
        CloseStructureResourceFile();
        block->long1.Set(0);
        return;
    }
    TbxUseResFile(StructureToolboxRef());
    block->long1.Set(StructureToolboxRef());
}

void StructureFiles(EngineCallbackBlock* block) {
    block->tableNumber = StructureResourceRef;
    block->fieldNumber = gScheduler.structureResourceFile;
}

// --- The nine entries the framework's resource files call ---

const EngineResourceEntries kEntries{
    CountResourcesRequest,  ResourceInfoRequest,       SetResourceNameRequest,
    RemoveResourceRequest,  GetResourceRequest,        GetIndexedResourceRequest,
    ResourceIdsRequest,     ResourceNamesRequest,      ResourceTimeStampRequest,
};

} // namespace

const EngineResourceEntries* EngineResourceEntryTable() { return &kEntries; }

void RegisterEngineResourceEntries() { HostBridge::RegisterResourceEntries(&kEntries); }

void HandleResourceSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 310: AddResourceRequest(block); break;
    case 311: RemoveResourceRequest(block, 0); break;
    case 312: GetResourceRequest(block, 0); break;
    case 313: GetIndexedResourceRequest(block, 0); break;
    case 314: ReleaseResourceRequest(block); break;
    case 315: WithRequestFile(block, [&] { DetachResource(ResourceHandleOf(block)); }); break;
    case 316: WithRequestFile(block, [&] { MarkResourceChanged(ResourceHandleOf(block)); }); break;
    case 317: CountResourcesRequest(block, 0); break;
    case 318: ResourceInfoRequest(block, 0); break;
    case 319: SetResourceNameRequest(block, 0); break;
    case 320: WithRequestFile(block, [&] { block->long3.Set(CountResourceTypes()); }); break;
    case 321:
        WithRequestFile(block, [&] { block->long1.Set(int32_t(GetIndexedResourceType(int16_t(block->long3.Get())))); });
        break;
    case 322:
        WithRequestFile(block, [&] {
            if (block->flagA) LockResource(ResourceHandleOf(block));
            else UnlockResource(ResourceHandleOf(block));
        });
        break;
    case 323: block->flagA = SetResourceLoad(block->flagA ? 1 : 0); break;
    case 324: ResourceIdsRequest(block, 0); break;
    case 325: ResourceNamesRequest(block, 0); break;
    case 326: WithRequestFile(block, [&] { block->handle.SetHandle(ListResourceTypes()); }); break;
    case 392: WithRequestFile(block, [&] { block->long2.Set(UniqueResourceId(TypeOf(block))); }); break;
    case 417: ResourceTimeStampRequest(block, 0); break;
    case 384: UseFileRequest(block); break;
    case 343:
        gResources.ResourceManagerError = 0;
        CloseResourceFile(block->tableNumber);
        block->result = ResourceManagerError();
        break;
    case 348:
        gResources.ResourceManagerError = 0;
        UpdateResourceFile(block->tableNumber);
        block->result = ResourceManagerError();
        break;
    case 342: OpenStructureFile(block); break;
    case 346: CreateStructureFileRequest(block); break;
    case 334: StructureToolboxFileRequest(block); break;
    case 347: StructureFiles(block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}
