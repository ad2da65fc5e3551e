// The callback entry's services for windows, external windows, the print
// and progress hooks, the web server, the tool bar and a few small engine
// services (user and group names, memory handles, the framework's heaps).
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/ClipboardWindow.h"
#include "engine/services/MainLoop.h"
#include "engine/services/Progress.h"
#include "engine/services/ToolBar.h"
#include "engine/services/WindowKinds.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Users.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "engine/web/WebServer.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/NetworkInterface.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kTicksPerSecond = 60;
constexpr FourCharCode kRealCode = 0x7265616C;  // 'real'
constexpr FourCharCode kReelCode = 0x7265656C;  // 'reel'
constexpr FourCharCode kPassCode = 0x70617373;  // 'pass'
constexpr int16_t kUnsupportedRealSize = -9941;
constexpr int16_t kHookRefused = -3;
constexpr int16_t kUnknownHookKind = -2;
constexpr int32_t kNameSize = 32;
constexpr int32_t kNetworkCall25 = 25;
constexpr int16_t kWebComponentCode = 2;
// The engine's own window title: 'STR#' 33 item 5.
constexpr int16_t kWindowTitles = 33;
constexpr int16_t kEngineWindowTitle = 5;

// 64: the last plug-in whose bundle id is the low word of `long1`.
void FindPluginByBundle(EngineCallbackBlock* block) {
    const auto bundle = int16_t(block->long1.Get() & 0xFFFF);
    int16_t found = 0;
    for (int16_t k = 1; k <= PluginCount(); ++k)
        if (const PluginEntry* entry = GetPluginEntry(k); entry && entry->bundleId == bundle) found = k;
    block->long2.Set(found);
    if (found) block->handle.SetPointer(reinterpret_cast<void*>(GetPluginEntry(found)->globalSlot));
    else block->handle.Set(0);
}

// 66: the external window of the key in `handle` (else of the window in
// `longValue`): its number; its title and its plug-ins menu item become
// `text`, or the engine's own window title when `text` is empty.
void FindPluginExternalWindow(EngineCallbackBlock* block) {
    int16_t position = FindExternalWindowByKey(block->handle.Get());
    if (!position) position = FindExternalWindow(block->longValue.GetPointer());
    block->shortValue = position;
    if (!position) return;
    uint8_t title[256] = {0};
    if (block->text[0]) std::memcpy(title, block->text, size_t(block->text[0]) + 1);
    else GetIndexedString(title, kWindowTitles, kEngineWindowTitle);
    SetExternalWindowTitle(position, title);
}

// 67: the rectangle's four words lie in the first halves of `long1` (top,
// left) and `long2` (bottom, right).
void OpenPluginExternalWindow(EngineCallbackBlock* block) {
    Rect bounds{};
    std::memcpy(&bounds.top, block->long1.bytes, 4);
    std::memcpy(&bounds.bottom, block->long2.bytes, 4);
    block->handle.Set(OpenExternalWindowForArea(block->alphaValue, 0, &bounds, block->text));
}

void ClosePluginExternalWindow(EngineCallbackBlock* block) {
    const int16_t position = FindExternalWindowByKey(block->handle.Get());
    block->longValue.Set(position);
    if (position) CloseExternalWindow(ExternalWindowAt(position), false);
}

// 112 and 145: the 32-byte names of the users (or groups) of the first
// table, then of the second, in a new handle.
void NameList(bool groups, EngineCallbackBlock* block) {
    const UserGroupTables& tables = GetUserGroupTables();
    const std::vector<Handle>& first = groups ? tables.groups : tables.users;
    const std::vector<Handle>& second = groups ? tables.secondGroups : tables.secondUsers;
    const int32_t nameOffset = groups ? 0 : 4;
    Handle names = TbxNewHandleClear(int32_t(first.size() + second.size()) * kNameSize);
    if (!names) {
        block->result = int16_t(TbxMemError());
        return;
    }
    int32_t at = 0;
    for (const std::vector<Handle>* list : {&first, &second})
        for (Handle record : *list) {
            if (record && TbxGetHandleSize(record) >= nameOffset + kNameSize) {
                uint8_t* out = reinterpret_cast<uint8_t*>(TbxDeref(names)) + at * kNameSize;
                std::memcpy(out, TbxDeref(record) + nameOffset, kNameSize);
                out[0] = std::min<uint8_t>(out[0], kNameSize - 1);
            }
            ++at;
        }
    block->handle.SetHandle(names);
    block->long1.Set(int32_t(first.size()));
    block->long2.Set(int32_t(second.size()));
}

// 153: the size of the language's reals.
void RealSize(EngineCallbackBlock* block) {
    const auto code = FourCharCode(block->longValue.Get());
    if (code == kRealCode || code == kReelCode) {
        block->shortValue = 8;
        return;
    }
    if (code == kPassCode) block->shortValue = 0;
    block->result = kUnsupportedRealSize;
}

// 161: the native window of the port in `handle` (the current one when 0)
// and the port's device context, both pointer-size in their slots.
void NativeWindowOfPort(EngineCallbackBlock* block) {
    GrafPtr port = static_cast<GrafPtr>(block->handle.GetPointer());
    if (!port) TbxGetPort(&port);
    block->handle.SetPointer(port ? TbxGetWindowHWND(reinterpret_cast<WindowPtr>(port)) : nullptr);
    block->long1.SetPointer(port ? TbxGetPortHDC(port) : nullptr);
}

// The resource file of the plug-in whose call runs (its bundle id is the
// calling id); 0 when none is known.
int16_t CallingPluginResourceFile() {
    for (int16_t k = 1; k <= PluginCount(); ++k)
        if (const PluginEntry* entry = GetPluginEntry(k); entry && entry->bundleId == CallingPluginId)
            return entry->resFile > 0 ? entry->resFile : 0;
    return 0;
}

// 168: a hook of kind `long1` (1 progress, 2 print): the routine `long2`
// (null removes it) with the data word `long3`.
void InstallHook(EngineCallbackBlock* block) {
    void* routine = block->long2.GetPointer();
    switch (block->long1.Get()) {
    case 1:
        if (OpenThermometerCount() > 0) {
            block->result = kHookRefused;
            return;
        }
        SetProgressHook(reinterpret_cast<ProgressHook>(routine), block->long3.GetPointer());
        return;
    case 2:
        if (gPrintJob.progressDepth > 0) {
            block->result = kHookRefused;
            return;
        }
        block->result = InstallPrintHook(reinterpret_cast<PrintHookProc>(routine), CallingPluginResourceFile());
        if (block->result == 0) gPrintJob.hookData = int32_t(block->long3.Get() & 0xFFFF);
        return;
    default: block->result = kUnknownHookKind; return;
    }
}

// 170: the web transport's six routines (accept, close, read, write, idle
// and notify; the sixth from `handle`, since `recordArg` cannot hold an
// address); 171: the request and reply filters, their release routine and
// the untranslated-reply flag.
void SetWebTransport(EngineCallbackBlock* block) {
    WebTransportHooks hooks{};
    hooks.accept = reinterpret_cast<decltype(hooks.accept)>(block->long1.GetPointer());
    hooks.close = reinterpret_cast<decltype(hooks.close)>(block->long2.GetPointer());
    hooks.read = reinterpret_cast<decltype(hooks.read)>(block->long3.GetPointer());
    hooks.write = reinterpret_cast<decltype(hooks.write)>(block->long4.GetPointer());
    hooks.idle = reinterpret_cast<decltype(hooks.idle)>(block->longValue.GetPointer());
    hooks.notify = reinterpret_cast<decltype(hooks.notify)>(block->handle.GetPointer());
    InstallWebTransportHooks(hooks.accept ? &hooks : nullptr);
}

void SetWebFilters(EngineCallbackBlock* block) {
    WebFilterHooks hooks{};
    hooks.request = reinterpret_cast<decltype(hooks.request)>(block->long1.GetPointer());
    hooks.reply = reinterpret_cast<decltype(hooks.reply)>(block->long2.GetPointer());
    hooks.release = reinterpret_cast<decltype(hooks.release)>(block->long3.GetPointer());
    hooks.untranslatedReply = uint8_t(block->long4.Get() != 0);
    InstallWebFilterHooks(hooks.request || hooks.reply ? &hooks : nullptr);
}

// 176: the connection's two context numbers, and as text.
void WebContextIds(EngineCallbackBlock* block) {
    const ProcessRecord* process = CurrentProcessRecord();
    const int32_t context = process ? process->webRequest.ContextNumber : 0;
    const int32_t own = process ? process->webRequest.OwnContextNumber : 0;
    block->long1.Set(context);
    block->long2.Set(own);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld %ld", long(context), long(own));
    block->text[0] = uint8_t(n);
    std::memcpy(block->text + 1, text, size_t(n));
}

// 177: the time-out of the current web process, in seconds.
void WebTimeout(EngineCallbackBlock* block) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) {
        block->result = -1;
        return;
    }
    int32_t& ticks = process->webRequest.WebTimeoutTicks;
    block->long2.Set(ticks > 0 ? ticks / kTicksPerSecond : 0);
    const int32_t asked = block->long1.Get();
    if (asked == -1) block->long1.Set(ticks > 0 ? 1 : 0);
    else ticks = asked > 0 ? int32_t(std::min<int64_t>(int64_t(asked) * kTicksPerSecond, INT32_MAX)) : 0;
}

// 179: 0 closes the tool bar, 1 makes it, 2 turns it over.
void ShowToolBar(int32_t how) {
    const bool shown = ToolBarWindow() != nullptr;
    if (how == 0 || (how == 2 && shown)) CloseToolBarWindow();
    else if (how == 1 || how == 2) CreateToolBarWindow();
}

// 434: memory handles by `long1`.
void MemoryHandle(EngineCallbackBlock* block) {
    Handle h = block->handle.GetHandle();
    const bool live = h && TbxIsValidHandle(h);
    switch (block->long1.Get()) {
    case 1: block->handle.SetHandle(TbxNewHandle(std::max<int32_t>(block->long2.Get(), 0))); break;
    case 2:
        if (live) TbxDisposeHandle(h);
        break;
    case 3:
        if (!live) {
            block->result = nilHandleErr;
            break;
        }
        TbxSetHandleSize(h, std::max<int32_t>(block->long2.Get(), 0));
        block->result = TbxMemError();
        break;
    case 4: block->long2.Set(live ? TbxGetHandleSize(h) : 0); break;
    case 5:
        if (live) TbxLockHandle(h);
        block->long3.SetPointer(live ? TbxDeref(h) : nullptr);
        break;
    case 6:
        if (live) TbxUnlockHandle(h);
        break;
    default: break;
    }
}

// 437: call 25 of the web's network component.
void NetworkCall(EngineCallbackBlock* block) {
    const int16_t component = FindNetworkComponentByCode(kWebComponentCode);
    if (!component) {
        block->long3.Set(-1);
        return;
    }
    NetCallBlock call{};
    call.call = kNetworkCall25;
    call.buffer = intptr_t(block->long1.Get());
    call.length = intptr_t(block->long2.Get());
    CallNetworkComponent(&call, component);
    block->long3.Set(call.value40);
}

// 379: a window of the bounds at `long1` titled `text`, procedure `long2`,
// close box from `long3`'s low byte, reference `long4`; it becomes the
// current port.
void NewPluginWindow(EngineCallbackBlock* block) {
    const auto* bounds = static_cast<const Rect*>(block->long1.GetPointer());
    if (!bounds) {
        block->result = -1;
        return;
    }
    WindowPtr window = TbxNewCWindow(nullptr, bounds, block->text, true, int16_t(block->long2.Get()),
                                     reinterpret_cast<WindowPtr>(-1), Boolean(block->long3.Get() & 0xFF),
                                     intptr_t(block->long4.Get()));
    block->handle.SetPointer(window);
    if (window) TbxSetPort(window);
    else block->result = -1;
}

// 524 and 525: the drop target of the external window with the key, else
// of the current form's plug-in area with it. The window's or area's slot
// is given (null when neither exists) with a setter for a new target.
struct DropTargetSlot {
    FormObjectDropTarget* target = nullptr;
    ExternalWindowRecord* window = nullptr;
    Handle area = 0;
    void Set(FormObjectDropTarget* made) {
        target = made;
        if (window) window->viewObject = made;
        else FormObjectAs<ActiveObjectRecord>(area)->dropTarget = made;
    }
};

bool FindDropTargetSlot(int32_t key, DropTargetSlot* slot) {
    if (const int16_t position = FindExternalWindowByKey(key))
        if ((slot->window = GetExternalWindowRecord(position))) {
            slot->target = slot->window->viewObject;
            return true;
        }
    if ((slot->area = FindFormPluginArea(key))) {
        slot->target = static_cast<FormObjectDropTarget*>(FormObjectAs<ActiveObjectRecord>(slot->area)->dropTarget);
        return true;
    }
    return false;
}

// 524: the description held by the handle in `handle` (0: none, so no
// entries; else of version 1, its entries within the handle) replaces the
// entries of the target of key `long1`.
void MakeDropTarget(EngineCallbackBlock* block) {
    const Handle description = block->handle.GetHandle();
    const int32_t size = description && TbxIsValidHandle(description) ? TbxGetHandleSize(description) : 0;
    DropTargetSlot slot;
    uint16_t version = 0;
    if (size >= kDropHeaderSize) std::memcpy(&version, TbxDeref(description), 2);
    if ((description && version != 1) || !FindDropTargetSlot(block->long1.Get(), &slot)) {
        block->result = -1;
        return;
    }
    if (!description) {
        if (slot.target)
            while (slot.target->GetCount() > 0) slot.target->RemoveEntryAt(1);
        return;
    }
    FormObjectDropTarget* target = slot.target ? slot.target : new FormObjectDropTarget(false, false);
    if (!target->SetDescriptionFromBytes(TbxDeref(description), size_t(size))) {
        if (!slot.target) delete target;
        block->result = -1;
        return;
    }
    if (!slot.target) slot.Set(target);
}

// 525: a new handle holding the entries of the target of key `long1` (the
// caller's to dispose of; 0 when the target has none) into `handle`.
void GetDropEntries(EngineCallbackBlock* block) {
    DropTargetSlot slot;
    const bool found = FindDropTargetSlot(block->long1.Get(), &slot);
    Handle entries = 0;
    if (found && slot.target && slot.target->GetEntries()) {
        const int32_t size = slot.target->GetDescriptionSize();
        if ((entries = TbxNewHandle(size))) std::memcpy(TbxDeref(entries), slot.target->GetEntries(), size_t(size));
    }
    block->handle.SetHandle(entries);
    if (!found) block->result = -1;
}

// Whether the window has something to redraw: its toolbox update region or
// the one the engine keeps pending for it.
bool NeedsRedraw(void* window) {
    auto* w = static_cast<WindowPtr>(window);
    if (!w || !TbxIsWindow(w)) return false;
    if (!TbxEmptyRgn(AsWindowRecord(w)->updateRgn)) return true;
    const Handle pending = GetWindowUpdateRegion(window);
    return pending && !TbxEmptyRgn(pending);
}

// A window redrawn through its form (form event 6), else by the drawing
// given, between the update's begin and end.
template <typename Draw>
void RedrawWindow(void* window, Draw draw) {
    auto* w = static_cast<WindowPtr>(window);
    if (auto* form = static_cast<FormState*>(GetWindowFormContext(window))) {
        SendUpdateToForm(w, form);
        return;
    }
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(w);
    TbxBeginUpdate(w);
    draw();
    TbxEndUpdate(w);
    TbxSetPort(saved);
}

// 46: the clipboard window, the process's main window and the windows of
// its levels are redrawn where they need it. The main window shows the
// start-up picture only while nothing was written into it.
void UpdatePluginWindows() {
    if (ClipboardWindow && NeedsRedraw(ClipboardWindow)) DrawClipboardWindow();
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    if (void* main = process->mainWindow; main && TbxIsWindow(static_cast<WindowPtr>(main))) {
        const bool untouched = process->messageH == 0 && process->messageV == 0;
        RedrawWindow(main, [&] {
            if (untouched) DrawSplashPicture(main);
        });
    }
    if (!process->windowLevels) return;
    const int32_t room = TbxGetHandleSize(process->windowLevels) / int32_t(sizeof(WindowLevelEntry));
    for (int16_t i = 0; i < process->windowLevelCount && i < room; ++i) {
        void* window = TbxDerefAs<WindowLevelEntry>(process->windowLevels)[i].window;
        if (NeedsRedraw(window)) RedrawWindow(window, [] {});
    }
}

// 180: a region area in the current form, or in the external window that
// is the current port. The region comes from a Windows region ('HRGN' in
// `handle`, the region in `long1`), a toolbox region ('MRGN'), or the
// rectangle `long1` to `long4` (top, left, bottom, right); the record's
// address goes to `long1`.
void NewRegionArea(EngineCallbackBlock* block) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    const int16_t window = port && IsExternalWindow(port) ? FindExternalWindow(port) : int16_t(0);
    const void* owner = window ? static_cast<const void*>(GetExternalWindowRecord(window)) : CurrentFormContext;
    if (!owner) {
        block->result = -1;
        return;
    }
    auto area = std::make_unique<PluginRegionArea>();
    area->region = TbxNewRgn();
    if (!area->region) {
        block->result = -108;
        return;
    }
    const uint32_t kind = uint32_t(block->handle.Get());
    BandList bands;
    if (kind == MakeFourCharCode("HRGN")) {
        auto given = static_cast<win32::HRGN>(block->long1.GetPointer());
        if (!given || !win32::GetRegionBands(given, bands)) {
            block->result = -1;
            return;
        }
        WriteRegionBands(area->region, bands);
        area->regionKind = kind;
    } else if (kind == MakeFourCharCode("MRGN")) {
        Handle given = block->long1.GetHandle();
        if (!given || !TbxIsValidHandle(given)) {
            block->result = -1;
            return;
        }
        WriteRegionBands(area->region, ReadRegionBands(given));
        area->regionKind = kind;
    } else {
        auto clamp = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
        const Rect r{clamp(block->long1.Get()), clamp(block->long2.Get()), clamp(block->long3.Get()),
                     clamp(block->long4)};
        TbxRectRgn(area->region, &r);
        area->regionKind = MakeFourCharCode("RECT");
    }
    area->bounds = TbxDerefAs<Region>(area->region)->rgnBBox;
    area->procedureData = block->longValue.Get();
    area->externalWindow = window;
    block->long1.SetPointer(area.get());
    GetPluginHostState().regionAreas.emplace_back(std::move(area), owner);
}

// 511 and 512: in a page form, the active objects named by `text` (a
// wildcard name, 511) or whose two numbers are `tableNumber` and
// `fieldNumber` (512) are redrawn at the next update; a list form's window
// is redrawn whole.
void RedrawFormObjects(int16_t selector, const EngineCallbackBlock* block) {
    auto* form = static_cast<FormState*>(CurrentFormContext);
    if (!form || !form->window) return;
    if (form->listForm) {
        const Rect all = form->window->portRect;
        InvalidateWindowRect(form->window, &all);
        return;
    }
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (header->type != kActiveObjectType) continue;
        bool named;
        if (selector == 511) {
            uint8_t name[33];
            std::memcpy(name, header->name, 32);
            name[0] = std::min<uint8_t>(name[0], 31);
            named = CompareVariableNames(name, block->text) == 0;
        } else {
            const auto* active = FormObjectAs<ActiveObjectRecord>(object);
            named = active->words[0] == block->tableNumber && active->words[1] == block->fieldNumber;
        }
        if (named) InvalidateFormObject(form, object);
    }
}

} // namespace

PluginRegionArea::~PluginRegionArea() {
    if (region) TbxDisposeRgn(region);
}

void HandleWindowServiceSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 23: block->long1.Set(CallingPluginId); break;
    case 46: UpdatePluginWindows(); break;
    case 64: FindPluginByBundle(block); break;
    case 65: {
        // A process running a form runs its objects' methods for the event
        // (not again from inside them); otherwise the external windows'
        // watches are checked.
        static bool running = false;
        auto* form = static_cast<FormState*>(CurrentFormContext);
        if (form && !running) {
            running = true;
            RunObjectListMethods(form->pageObjects, form->tableDefinition, form->record, 0);
            running = false;
        } else if (!form) {
            CheckExternalWindowWatches();
        }
        break;
    }
    case 66: FindPluginExternalWindow(block); break;
    case 67: OpenPluginExternalWindow(block); break;
    case 68: ClosePluginExternalWindow(block); break;
    // Resource bytes are never run as code: the engine's 'ORTh' hook is
    // refused and nothing is loaded.
    case 77: block->result = -1; break;
    case 112: NameList(false, block); break;
    case 145: NameList(true, block); break;
    case 153: RealSize(block); break;
    case 161: NativeWindowOfPort(block); break;
    case 168: InstallHook(block); break;
    case 170: SetWebTransport(block); break;
    case 171: SetWebFilters(block); break;
    case 172:
        if (!StartWebServer(1)) block->result = -1;
        break;
    case 173: StopWebServer(); break;
    case 174:
        block->long1.Set(StructurePort());
        block->long2.Set(GetWebServerState().serverProcess);
        break;
    case 175:
        if (!SetStructurePort(uint16_t(block->long1.Get()))) block->result = -1;
        break;
    case 176: WebContextIds(block); break;
    case 177: WebTimeout(block); break;
    case 178:
        block->long1.Set(ToolBarWindow() ? 1 : 0);
        block->long2.Set(30);
        break;
    case 179: ShowToolBar(block->long1.Get()); break;
    case 180: NewRegionArea(block); break;
    case 220: DoAbout(); break;
    case 300: {
        Point start{};
        const int32_t point = block->long2.Get();
        start.v = int16_t(point >> 16);
        start.h = int16_t(point & 0xFFFF);
        block->shortValue = TrackControlThrottled(block->long1.GetHandle(), start,
                                                  reinterpret_cast<ControlActionProc>(block->long3.GetPointer()));
        break;
    }
    case 304: {
        auto* message = static_cast<LookMessage*>(block->long1.GetPointer());
        if (auto routine = reinterpret_cast<int32_t (*)(LookMessage*)>(block->handle.GetPointer())) routine(message);
        else if (message) CallCurrentLook(message);
        break;
    }
    case 379: NewPluginWindow(block); break;
    case 380: DisposeWindowPort(block->handle.GetPointer()); break;
    case 511: case 512: RedrawFormObjects(selector, block); break;
    case 408: SwapWindowOwner(int16_t(block->long2.Get()), int16_t(block->long1.Get()), block->flagA != 0); break;
    case 420: block->handle.SetPointer(FindActiveWindow()); break;
    case 433:
        if (block->flagA) {
            block->handle.SetPointer(GetFoundationGlobals().objectHeap);
            block->long1.SetPointer(GetFoundationGlobals().handleManager);
            block->long2.Set(0);
            block->long3.Set(0);
            block->long4 = 0;
        }
        break;
    case 434: MemoryHandle(block); break;
    case 437: NetworkCall(block); break;
    case 524: MakeDropTarget(block); break;
    case 525: GetDropEntries(block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}
