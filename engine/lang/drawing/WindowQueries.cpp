// Which window is in front for a process, clips set and given up in one
// call, and the dialog item procedures that grey or frame an item.
#include "engine/services/MenuBars.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

bool IsWindowOfActiveProcess(void* window) {
    WindowRegistryEntry* entry = nullptr;
    if (!window || !FindWindowProcessEntry(window, &entry) || !entry) return false;
    // A floating window takes no part in activation.
    if (entry->kind == kFloatingLayer) return false;
    // A window of a live process follows its process; one whose process is
    // gone keeps the entry's own state.
    if (ProcessEntry* process = ProcessEntryAt(entry->owner); process && process->inUse) return !process->paused;
    return entry->active != 0;
}

bool IsFrontWindowOfProcess(void* window) {
    // Inside a toolbox event call or plug-in code no process runs: none is
    // in front.
    if (ExternalCallFlag) return false;
    if (!window) {
        void* front = GetFrontWindow();
        return front && GetWindowProcess(front) == GetCurrentProcessNumber();
    }
    for (WindowPtr w = TbxFrontWindow(); w; w = TbxGetNextWindow(w)) {
        if (!IsWindowVisible(w) || FindWindowRegistryIndex(w) == 0 || !IsWindowOfActiveProcess(w)) continue;
        return w == window;
    }
    return false;
}

void FrontWindowContextValue(int32_t* value) {
    *value = 0;
    for (WindowPtr w = TbxFrontWindow(); w; w = TbxGetNextWindow(w)) {
        if (IsPaletteWindowKind(w)) continue;
        Handle listed = FindListedWindowRef(w);
        if (!listed || TbxGetHandleSize(listed) < int32_t(sizeof(ListedWindowRecord))) continue;
        const auto* record = TbxDerefAs<ListedWindowRecord>(listed);
        if (record->kind == 1 || record->kind == 2) {
            *value = record->contextValue;
            return;
        }
        if (record->kind == 5) {
            *value = record->kind5ContextValue;
            return;
        }
    }
}

bool MenuBarClickChoice(const ToolboxEvent* event, int32_t* choice) {
    if (!event || event->kind != kMouseDown) return false;
    WindowPtr window = nullptr;
    if (TbxFindWindow(event->where, &window) != kInMenuBar) return false;
    *choice = SelectMenuFromEvent(event);
    return true;
}

bool RectMeetsPortClip(const Rect* rect) {
    Handle clip = TbxNewRgn(), area = TbxNewRgn();
    if (!clip || !area) {
        if (clip) TbxDisposeRgn(clip);
        if (area) TbxDisposeRgn(area);
        return false;
    }
    TbxGetClip(clip);
    TbxRectRgn(area, rect);
    TbxSectRgn(clip, area, clip);
    TbxSetClip(clip);
    const bool meets = !TbxEmptyRgn(clip);
    TbxDisposeRgn(clip);
    TbxDisposeRgn(area);
    return meets;
}

void SetClipAndDispose(Handle region) {
    TbxSetClip(region);
    TbxDisposeRgn(region);
}

uint8_t GreyDialogItemFlags[3] = {0, 0, 0};

namespace {

// Runs the drawing of one dialog item in its window's process, the colours
// reset and the clip the port's, everything put back after.
template <typename Draw> void DrawDialogItem(WindowPtr dialog, int16_t item, Draw draw) {
    WindowProcessContext context{};
    EnterWindowProcessContext(&context, dialog);
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(dialog);
    ColorSaveRecord colors;
    const bool reset = SaveAndResetColors(&colors);
    Handle clip = TbxNewRgn();
    if (clip) TbxGetClip(clip);
    TbxClipRect(&dialog->portRect);
    int16_t kind;
    Handle handle;
    Rect box;
    TbxGetDialogItem(dialog, item, &kind, &handle, &box);
    draw(box);
    if (clip) SetClipAndDispose(clip);
    if (reset) RestoreSavedColors(&colors);
    TbxSetPort(saved);
    LeaveWindowProcessContext(&context);
}

void GreyItem(WindowPtr dialog, int16_t item, int which) {
    DrawDialogItem(dialog, item, [which](const Rect& box) {
        if (!GreyDialogItemFlags[which]) return;
        TbxPenPat(GrayPattern());
        TbxPenMode(kPatBic);
        TbxPaintRect(&box);
        TbxPenMode(kPatCopy);
        TbxPenPat(BlackPattern());
    });
}

} // namespace

void GreyDialogItemA(WindowPtr dialog, int16_t item) { GreyItem(dialog, item, 0); }
void GreyDialogItemB(WindowPtr dialog, int16_t item) { GreyItem(dialog, item, 1); }
void GreyDialogItemC(WindowPtr dialog, int16_t item) { GreyItem(dialog, item, 2); }

void FrameDialogItem(WindowPtr dialog, int16_t item) {
    DrawDialogItem(dialog, item, [](const Rect& box) {
        TbxPenSize(1, 1);
        TbxPenPat(BlackPattern());
        TbxFrameRect(&box);
    });
}
