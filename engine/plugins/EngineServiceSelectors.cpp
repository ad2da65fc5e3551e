// The engine services of the callback entry that the framework's host bridge
// asks for: what the engine and the open database are, paths, the current
// user, window registry bytes, the next window's kind, the program instance,
// and a few flags the entry keeps itself.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/app/EngineGlobals.h"
#include "engine/app/EngineResources.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/LogFile.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/util/resources/StructureResources.h"
#include "engine/tools/admin/Placeholders.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A path into a length-prefixed field of at most 247 characters.
void PutText(uint8_t* destination, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), 247);
    destination[0] = uint8_t(n);
    std::memcpy(destination + 1, text.data(), n);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 56: the engine and the open database. The flag set is stored most
// significant byte first: bit 1 always, 3 progress windows shown, 4 the
// structure read-only, 7 the process's web state.
void ApplicationInfo(EngineCallbackBlock* block) {
    block->tableNumber = StructureResourceRef;
    block->fieldNumber = gLog.ref;
    block->recordArg = int32_t(gDataFile.segmentTable);
    const std::string structure = StructureFileLocation ? TbxFSpPath(StructureFileLocation) : std::string();
    const std::string data = gDataFile.segment1Location.name[0] ? TbxFSpPath(&gDataFile.segment1Location)
                                                                : std::string();
    PutText(block->text, NameOf(structure));
    uint32_t bits = 1u << (31 - 1);
    const ProcessRecord* process = CurrentProcessRecord();
    if (process && !process->progressState[0]) bits |= 1u << (31 - 3);
    if (StructureFileLocation && access(structure.c_str(), W_OK) != 0) bits |= 1u << (31 - 4);
    if (process && process->webRequest.IsWebProcess) bits |= 1u << (31 - 7);
    block->long1.Set(int32_t(bits));
    block->long2.Set(int32_t(kEngineVersion));
    block->long3.Set(int32_t(FolderOf(structure).size()));
    block->long4 = int32_t(FolderOf(data).size());
    block->longValue.Set(EngineResourceFileRef());
    block->shortValue = gScheduler.structureResourceFile;
    std::string dataName = NameOf(data);
    size_t n = std::min<size_t>(dataName.size(), 80);
    block->alphaValue[0] = uint8_t(n);
    std::memcpy(block->alphaValue + 1, dataName.data(), n);
}

// 419 and 422: a byte of the window's registry entry.
void WindowRegistryByte(int16_t selector, EngineCallbackBlock* block) {
    WindowRegistryEntry* entry = nullptr;
    if (!FindWindowProcessEntry(block->handle.GetPointer(), &entry) || !entry) {
        block->result = -1;
        return;
    }
    block->flagA = selector == 419 ? entry->canActivate : entry->active;
}

std::string AppDataFolder() {
    char path[1024] = {0};
    if (win32::SHGetFolderPathA(nullptr, win32::CSIDL_APPDATA, nullptr, 0, path) != 0) return std::string();
    std::string folder(path);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "QZ/";
}

} // namespace

void HandleEngineServiceSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 56: ApplicationInfo(block); break;
    case 335: PutText(block->text, ProgramFileSpec()); break;
    case 411: PutText(block->text, StructureFileLocation ? FolderOf(TbxFSpPath(StructureFileLocation)) : std::string()); break;
    case 427: PutText(block->text, AppDataFolder()); break;
    case 357: SetNextWindowKind(block->long1.Get()); break;
    case 400: block->long1.Set(CurrentUserNumber ? CurrentUserNumber : 1); break;
    case 403: {
        uint8_t name[256] = {0};
        GetCurrentUserName(name);
        PutText(block->text, std::string(reinterpret_cast<char*>(name + 1), name[0]));
        break;
    }
    case 418: SetWindowActivatable(block->handle.GetPointer(), block->flagA != 0); break;
    case 419: case 422: WindowRegistryByte(selector, block); break;
    case 421: ActivateProcessWindow(block->handle.GetPointer(), false, false); break;
    case 432: block->long1.SetPointer(win32::GetModuleHandleA(nullptr)); break;
    case 523: {
        const ProcessRecord* process = CurrentProcessRecord();
        block->tableNumber = process ? int16_t(process->webRequest.Connection) : int16_t(0);
        break;
    }
    case 256: block->long1.Set(GetPluginHostState().toolTipFlag); break;
    case 257: GetPluginHostState().toolTipFlag = uint8_t(block->long1.Get()); break;
    case 264: {
        Handle text = block->handle.GetHandle();
        if (!text || !TbxIsValidHandle(text)) {
            block->result = -1;
            break;
        }
        std::string url(TbxDeref(text), TbxDeref(text) + TbxGetHandleSize(text));
        url.resize(std::min<size_t>(url.size(), 255));
        uint8_t pascal[256];
        pascal[0] = uint8_t(url.size());
        std::memcpy(pascal + 1, url.data(), url.size());
        if (!OpenUrlInBrowser(pascal)) block->result = -1;
        break;
    }
    default: RefuseEngineSelector(selector, block); break;
    }
}
