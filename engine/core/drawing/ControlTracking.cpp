// Throttled control tracking and pop-up menus of any length
// (engine/util/Drawing.h).
#include "engine/util/Drawing.h"

#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"

#include <cstdlib>
#include <cstring>
#include <vector>

ControlTrackingState gControlTracking;

namespace {
// The most items a pop-up menu shows; the last shown item then opens the
// whole list.
constexpr int32_t kMostShownItems = 32767;
// 'STR#' 128 item 18: the label of that last item.
constexpr int16_t kMoreItemsList = 128;
constexpr int16_t kMoreItemsIndex = 18;
// Ticks that must pass between two calls of the caller's action procedure.
constexpr uint32_t kActionInterval = 2;

// The offset of every item's title in the menu's data (a length-prefixed
// title, four attribute bytes; a zero byte ends the list), walked once.
std::vector<int32_t> ItemOffsets(Handle menu) {
    std::vector<int32_t> offsets;
    int32_t size = TbxGetHandleSize(menu);
    if (size <= kMenuDataOffset) return offsets;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(TbxDeref(menu));
    int32_t at = kMenuDataOffset + 1 + data[kMenuDataOffset];
    while (at < size && data[at] != 0) {
        int32_t next = at + 1 + data[at] + 4;
        if (next > size) break;
        offsets.push_back(at);
        at = next;
    }
    return offsets;
}

// A copy of the menu cut after item 32766, with item 32767 saying that more
// follow; 0 when no copy can be made.
Handle CutMenu(Handle menu, const std::vector<int32_t>& offsets) {
    Handle copy = menu;
    if (TbxHandToHand(&copy) != noErr) return 0;
    uint8_t label[256];
    TbxGetIndString(label, kMoreItemsList, kMoreItemsIndex);
    // An empty title would end the item list: without the engine's string
    // the label is its own ("More items" and the ellipsis character).
    static const uint8_t kFallback[] = "\x0BMore items\xC9";
    if (!label[0]) std::memcpy(label, kFallback, sizeof kFallback);
    int32_t at = offsets[kMostShownItems - 1];
    int32_t size = at + 1 + label[0] + 4 + 1;
    TbxSetHandleSize(copy, size);
    if (TbxGetHandleSize(copy) != size) {
        TbxDisposeHandle(copy);
        return 0;
    }
    uint8_t* data = reinterpret_cast<uint8_t*>(TbxDeref(copy));
    std::memcpy(data + at, label, size_t(label[0]) + 1);
    std::memset(data + at + 1 + label[0], 0, 5);
    return copy;
}

} // namespace

void InstallTrackControlPatch() {
    auto current = TrapRoutineOf<ControlTrackingState::TrackRoutine>(kTrapTrackControl);
    // Installed twice, the patch would call itself as the replaced routine.
    if (current != &PatchedTrackControl) gControlTracking.replaced = current;
    TbxNSetTrapAddress(AsTrapRoutine(&PatchedTrackControl), kTrapTrackControl, 1);
    gControlTracking.wrapper = &ThrottledActionProc;
    gControlTracking.trackingProcess = -1;
}

int16_t PatchedTrackControl(Handle control, Point start, ControlActionProc action) {
    if (action == gControlTracking.wrapper && gControlTracking.replaced)
        return gControlTracking.replaced(control, start, action);
    return TrackControlThrottled(control, start, action);
}

int16_t TrackControlThrottled(Handle control, Point start, ControlActionProc action) {
    ControlTrackingState& s = gControlTracking;
    int16_t outerProcess = s.trackingProcess;
    ControlActionProc outerAction = s.callerAction;
    s.trackingProcess = GetCurrentProcessNumber();
    s.callerAction = action == UseControlAction() && TbxIsControl(control)
                         ? TbxDerefAs<ControlRecord>(control)->contrlAction
                         : action;
    int16_t part = TbxTrackControl(control, start, s.wrapper ? s.wrapper : &ThrottledActionProc);
    // A tracking started from an action procedure gives the outer one back.
    s.trackingProcess = outerProcess;
    s.callerAction = outerAction;
    return part;
}

void ThrottledActionProc(Handle control, int16_t part) {
    ControlTrackingState& s = gControlTracking;
    uint32_t now = TbxTickCount();
    uint32_t since = now - s.lastActionTick;
    if (since <= kActionInterval || uint32_t(-int32_t(since)) <= kActionInterval) return;
    s.lastActionTick = TbxTickCount();
    // Tracking may yield: another process's turn never runs this one's code.
    if (GetCurrentProcessNumber() == s.trackingProcess && s.callerAction) s.callerAction(control, part);
}

int32_t PopUpMenuAtPoint(Point point, int16_t menuId, int16_t item, int32_t option1, int32_t option2) {
    TbxLocalToGlobal(&point);
    Handle menu = TbxGetMenuHandle(menuId);
    return menu ? PopUpMenuSelectLong(menu, point.v, point.h, item, option1, option2) : 0;
}

int32_t PopUpMenuSelectLong(Handle menu, int16_t top, int16_t left, int16_t item, int32_t option1, int32_t option2) {
    std::vector<int32_t> offsets = ItemOffsets(menu);
    if (offsets.empty()) return 0;
    Handle shown = menu;
    if (int32_t(offsets.size()) > kMostShownItems) {
        if (Handle cut = CutMenu(menu, offsets)) shown = cut;
        if (item > kMostShownItems || item < 0) item = int16_t(kMostShownItems);
    }
    int32_t choice = TbxPopUpMenuSelectEx(shown, top, left, item, option1, int16_t(option2));
    if (shown != menu) {
        TbxDisposeHandle(shown);
        if ((choice & 0xFFFF) == kMostShownItems) choice = RunPopUpListDialog(menu);
    }
    return choice;
}
