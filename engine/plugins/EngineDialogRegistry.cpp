// The registry of engine dialogs that plug-ins run modeless. The links live
// at the end of each dialog context (handler, next, previous) with one head
// here, so registering and unregistering allocate nothing and a context that
// is disposed while registered is unlinked first (202, 336, 359).
#include "engine/plugins/PluginCallback.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

#include <cctype>

namespace {

constexpr int16_t kIdleEvent = 18;
constexpr int16_t kEngineActivateEvent = 38;
constexpr int16_t kPointEvent = 39;
constexpr uint16_t kCommandKey = 0x0100;
constexpr uint16_t kModifierKeys = 0x1F00;

DialogContext* gHead = nullptr;

bool IsRegistered(DialogContext* dialog) {
    for (DialogContext* d = gHead; d; d = GetDialogPluginValues(d)->next)
        if (d == dialog) return true;
    return false;
}

// The window an event is meant for, by its kind; null: not routed.
void* TargetWindow(const ToolboxEvent* event) {
    switch (event->kind) {
    case kMouseDown: {
        WindowPtr window = nullptr;
        int16_t part = TbxFindWindow(event->where, &window);
        if (part == kInSysWindow) return nullptr;
        if (part != kInMenuBar) return window;
        // A menu-bar press belongs to the front window that is no engine
        // dialog, when its process is the active one.
        void* front = FindFrontProcessWindow();
        if (!front || IsEngineDialogWindow(front)) return nullptr;
        return GetWindowProcess(front) == gWindowRegistry.frontProcess ? front : nullptr;
    }
    case kKeyDown:
    case kAutoKey: {
        char c = char(std::toupper(int(event->message & 0xFF)));
        bool editKey = c == 'A' || c == 'C' || c == 'V' || c == 'X' || c == 'Z';
        if ((event->modifiers & kModifierKeys) == kCommandKey && editKey) return FindActiveWindow();
        return FindFrontProcessWindow();
    }
    case kUpdateEvent:
    case kActivateEvent:
    case kEngineActivateEvent: return TbxWindowFromReference(event->message);
    case kPointEvent: {
        WindowPtr window = nullptr;
        TbxFindWindow(event->where, &window);
        return window;
    }
    default: return nullptr;
    }
}

} // namespace

void RegisterEngineDialog(DialogContext* dialog, EngineDialogHandler handler) {
    if (!dialog) return;
    UnregisterEngineDialog(dialog);
    DialogPluginValues* links = GetDialogPluginValues(dialog);
    links->handler = handler;
    links->previous = nullptr;
    links->next = gHead;
    if (gHead) GetDialogPluginValues(gHead)->previous = dialog;
    gHead = dialog;
}

void UnregisterEngineDialog(DialogContext* dialog) {
    if (!dialog || !IsRegistered(dialog)) return;
    DialogPluginValues* links = GetDialogPluginValues(dialog);
    if (links->previous) GetDialogPluginValues(links->previous)->next = links->next;
    else gHead = links->next;
    if (links->next) GetDialogPluginValues(links->next)->previous = links->previous;
    links->next = links->previous = nullptr;
    links->handler = nullptr;
}

DialogContext* FindEngineDialogOfWindow(void* window) {
    if (!window) return nullptr;
    for (DialogContext* d = gHead; d; d = GetDialogPluginValues(d)->next)
        if (GetDialogWindow(d) == window) return d;
    return nullptr;
}

int32_t RouteEventToEngineDialog(ToolboxEvent* event) {
    if (!event || event->kind == kNullEvent || event->kind == kIdleEvent) {
        ToolboxEvent idle{};
        if (event) idle = *event;
        idle.kind = kIdleEvent;
        for (DialogContext* d = gHead; d;) {
            // The handler may unregister its own dialog.
            DialogContext* next = GetDialogPluginValues(d)->next;
            WindowPtr window = GetDialogWindow(d);
            EngineDialogHandler handler = GetDialogPluginValues(d)->handler;
            if (handler && window && IsWindowVisible(window) && GetWindowProcess(window) == GetCurrentProcessNumber())
                handler(d, &idle);
            d = next;
        }
        return 0;
    }
    DialogContext* dialog = FindEngineDialogOfWindow(TargetWindow(event));
    if (!dialog) return 0;
    EngineDialogHandler handler = GetDialogPluginValues(dialog)->handler;
    return handler && handler(dialog, event) ? 1 : 0;
}
