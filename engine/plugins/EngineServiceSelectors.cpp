// The engine services of the callback entry that the framework's host bridge
// asks for: what the engine and the open database are, paths, the current
// user, window registry bytes, the next window's kind, the program instance,
// and a few flags the entry keeps itself.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/ClipboardPictures.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/EngineResources.h"
#include "engine/services/ToolBar.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/LogFile.h"
#include "engine/db/Structure.h"
#include "engine/db/WriteBack.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/db/Users.h"
#include "engine/tools/pictures/PictureWriters.h"
#include "engine/tools/pictures/editor/StandaloneEditor.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/Reports.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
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

// 104, 105, 120: the print job. Its owner is the one word the print layer
// and the quit read (negative: the print manager open for that process).
int16_t PrintOwnerNumber() { return PrintJobOwner < 0 ? int16_t(-PrintJobOwner) : PrintJobOwner; }

// Plug-ins print through the engine's job: taking it is becoming its owner.
void TakePrintJob() { PrintJobOwner = int16_t(-CurrentProcessNumber); }

void PrintJob(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 104:
        block->long1.Set(PrintOwnerNumber());
        if (PrintJobOwner != 0 && PrintOwnerNumber() != CurrentProcessNumber) WaitForSharedResource(&PrintJobOwner);
        TakePrintJob();
        break;
    case 105:
        if (PrintJobOwner != 0 && PrintOwnerNumber() == CurrentProcessNumber) PrintJobOwner = 0;
        break;
    case 120:
        if (PrintJobOwner != 0 && PrintOwnerNumber() != CurrentProcessNumber) {
            block->long1.Set(PrintOwnerNumber());
        } else {
            block->long1.Set(0);
            TakePrintJob();
        }
        break;
    default: break;
    }
}

// 115: the engine's own file: the length of its full path, its volume,
// folder id and name; with 'PATH' in `long2` the path itself, zero-ended, at
// `long3` within `long4` bytes.
void EngineFilePath(EngineCallbackBlock* block) {
    const std::string path = ProgramFileSpec();
    FSSpec location{};
    TbxPathToFSSpec(path.c_str(), &location);
    block->long1.Set(int32_t(path.size()));
    block->fieldNumber = location.vRefNum;
    int32_t folder;
    std::memcpy(&folder, reinterpret_cast<const uint8_t*>(&location) + 2, 4);
    block->recordArg = folder;
    PutText(block->text, NameOf(path));
    if (uint32_t(block->long2.Get()) != MakeFourCharCode("PATH")) return;
    auto* out = static_cast<char*>(block->long3.GetPointer());
    const int32_t room = block->long4;
    if (!out || room < 1) return;
    size_t n = std::min<size_t>(path.size(), size_t(room - 1));
    std::memcpy(out, path.data(), n);
    out[n] = 0;
    block->long4 = int32_t(n) - 1;
}

// 425: the engine dialog in `handle` ends, accepted when `long1`'s low
// byte is set, with the ending object "+". Its closing action follows the
// answer (2 accepted, 1 cancelled), as any end of a dialog leaves it: an
// accepted dialog never carries the cancelling action.
void EndEngineDialog(EngineCallbackBlock* block) {
    auto* dialog = static_cast<DialogContext*>(block->handle.GetPointer());
    if (!dialog) return;
    EndDialogRun(dialog, uint8_t((block->long1.Get() & 0xFF) == 0));
}

// 307: the engine's Edit menu, item by bit of `long1` (bit 0 item 1, bits
// 2 to 6 items 3 to 7): set enables, clear disables.
void EnableEditMenuEntries(EngineCallbackBlock* block) {
    Handle menu = TbxGetMenuHandle(kEngineEditMenuId);
    if (!menu) {
        block->result = -1;
        return;
    }
    const int32_t bits = block->long1.Get();
    for (int16_t item : {1, 3, 4, 5, 6, 7}) {
        const bool on = (bits >> (item - 1)) & 1;
        if (on) TbxEnableItem(menu, item);
        else TbxDisableItem(menu, item);
        // The first item's title names what undo would undo.
        if (item == 1 && block->text[0] != 0) TbxSetMenuItemText(menu, 1, block->text);
    }
}

// 357: a plug-in's code (0 to 11) for the kind of the next window, and the
// two flags codes 2 and 8 set; a code outside the table is the kind itself.
void SetNextWindowKindFromCode(int32_t code) {
    static const int32_t kKinds[12] = {0, 1, 2, 4, 4, 4, 5, 3, 6, 7, 8, 9};
    SetNextWindowKind(code >= 0 && code < 12 ? kKinds[code] : code);
    gWindowRegistry.creationOptionFlag = code == 2 || code == 8 ? 1 : 0;
    gWindowRegistry.secondWindowFlag = code == 8 ? 1 : 0;
}

// 305: a tip for the screen rectangle at `long1` with the text of
// `alphaValue` (of `text` with 'TIPS' in `longValue`), placed at the screen
// point `long3`, `long4` when `long2` holds 'WHER'.
void ShowPluginToolTip(EngineCallbackBlock* block) {
    const uint8_t* text =
        uint32_t(block->longValue.Get()) == MakeFourCharCode("TIPS") ? block->text : block->alphaValue;
    Rect local{};
    const Rect* area = nullptr;
    if (const auto* screen = static_cast<const Rect*>(block->long1.GetPointer())) {
        // The tip takes a rectangle of the current port.
        Point topLeft{screen->top, screen->left}, bottomRight{screen->bottom, screen->right};
        TbxGlobalToLocal(&topLeft);
        TbxGlobalToLocal(&bottomRight);
        local = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
        area = &local;
    }
    int16_t h = 0, v = 0;
    if (uint32_t(block->long2.Get()) == MakeFourCharCode("WHER")) {
        h = int16_t(block->long3.Get());
        v = int16_t(block->long4);
    }
    ShowToolTip(text, area, h, v);
}

// 306: the name in `text` (at most 31 characters) becomes the current form's
// pending object, `long1` is kept beside it, and the form gets event 33.
void SendNameToCurrentForm(EngineCallbackBlock* block) {
    auto* form = static_cast<FormState*>(CurrentFormContext);
    if (!form) return;
    const uint8_t length = std::min<uint8_t>(block->text[0], 31);
    form->gotoObjectName[0] = length;
    std::memcpy(form->gotoObjectName + 1, block->text + 1, length);
    form->gotoNameIsReference = uint8_t(block->long1.Get());
    ToolboxEvent event{};
    event.kind = kFormRunFormMethod;
    DispatchFormEvent(form, &event);
}

} // namespace

void HandleEngineServiceSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 56: ApplicationInfo(block); break;
    case 335: PutText(block->text, ProgramFileSpec()); break;
    case 411: PutText(block->text, StructureFileLocation ? FolderOf(TbxFSpPath(StructureFileLocation)) : std::string()); break;
    case 427: PutText(block->text, AppDataFolder()); break;
    case 357: SetNextWindowKindFromCode(block->long1.Get()); break;
    case 134: gWindowRegistry.creationOptionFlag = 1; break;
    case 400: block->long1.Set(CurrentUser ? CurrentUser : 1); break;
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
    case 104: case 105: case 120: PrintJob(selector, block); break;
    case 113:
        block->handle.SetHandle(gDataFile.tableDirectory);
        block->long1.SetHandle(gDataFile.segmentTable);
        block->long2.SetPointer(&gDataFile.header);
        break;
    case 114: gDataFile.directoryChanged = gDataFile.dataFileChanged = 1; break;
    case 115: EngineFilePath(block); break;
    case 130: block->handle.SetHandle(GlobalPrintRecord()); break;
    case 425: EndEngineDialog(block); break;
    case 307: EnableEditMenuEntries(block); break;
    case 305: ShowPluginToolTip(block); break;
    case 306: SendNameToCurrentForm(block); break;
    case 254: {
        // The format in `long2` picks the converter; anything unnamed is GIF.
        // Only a live handle can be a picture.
        Handle picture = block->handle.GetHandle();
        if (picture && !TbxIsValidHandle(picture)) picture = 0;
        const FourCharCode format = FourCharCode(block->long2.Get());
        const FourCharCode subtype = FourCharCode(block->long3.Get());
        if (format == MakeFourCharCode("QTIM"))
            block->long1.SetHandle(ExportPictureWithQuickTime(picture, subtype));
        else if (format == MakeFourCharCode("EMF "))
            block->long1.SetPointer(PictureToEnhMetafile(picture, subtype));
        else if (format == MakeFourCharCode("WMF "))
            block->long1.SetPointer(PictureToMetafile(picture, subtype));
        else
            block->long1.SetHandle(ConvertPictureToGif(picture));
        break;
    }
    case 402: PluginEditPicture(block); break;
    case 519: {
        // A handle from the plug-in is edited only when it is a document
        // the engine can trust (or null, for a new one), for a table that
        // exists.
        Handle document = block->handle.GetHandle();
        if (document && (!TbxIsValidHandle(document) || !CheckReportDocument(document))) {
            block->result = -1;
            break;
        }
        const ProcessRecord* process = CurrentProcessRecord();
        const int16_t table = block->tableNumber ? block->tableNumber : process ? process->currentTable : int16_t(0);
        if (!GetTableDefinition(table)) {
            block->result = -1;
            break;
        }
        const uint8_t discarded = RunReportEditor(table, &document, nullptr);
        block->result = discarded ? -1 : document ? 0 : -108;
        if (!discarded) block->handle.SetHandle(document);
        break;
    }
    case 521:
        // Only a live handle can be a document.
        if (Handle document = block->handle.GetHandle(); document && TbxIsValidHandle(document)) {
            // A record whose columns cannot be trusted is freed alone.
            if (CheckReportDocument(document)) DisposeReportDocument(document);
            else TbxDisposeHandle(document);
        }
        break;
    case 80: {
        // The page of the form whose event runs; a process with no form is
        // on page 1.
        const auto* form = static_cast<const FormState*>(CurrentFormContext);
        block->long1.Set(form && form->currentPage > 0 ? form->currentPage : 1);
        break;
    }
    case 69: block->handle.SetPointer(reinterpret_cast<void*>(&FreeMemoryOnShortage)); break;
    case 81: {
        // The window of the current process's form context, none without one.
        const auto* form = static_cast<const FormState*>(CurrentFormContext);
        block->handle.SetPointer(form ? form->window : nullptr);
        break;
    }
    case 164: block->long1.Set(GetPreferredLook()); break;
    case 426: block->long4.Set(SavedResFile); break;
    case 79: block->handle.Set(GetPluginHostState().eventHookData); break;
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
