// The animated busy cursor that the dispatcher's epilogue shows while a
// process runs commands without waiting for events.
#include "engine/lang/Commands.h"

#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {

bool FrontWindowIsRunningProcess() {
    void* front = FrontVisibleWindow();
    return front && GetWindowProcess(front) == CurrentProcessNumber;
}

} // namespace

// The 'acur' holds a frame count, a spare word, then per frame a 4-byte
// entry whose first word is the frame's 'CURS' id. The ids are all read
// before any cursor is loaded, and the loaded handles kept apart from the
// resource, so that loading one frame never overwrites the next frame's id;
// entries past the resource's bytes are not read.
void LoadAnimatedCursor() {
    ResetBusyCursor();
    Handle resource = TbxGetResource(MakeFourCharCode("acur"), 1);
    if (!resource) resource = TbxGetResource(MakeFourCharCode("acur"), 2);
    if (!resource) return;
    TbxLockHandle(resource);
    int32_t size = TbxGetHandleSize(resource);
    int16_t count = 0;
    if (size >= 4) std::memcpy(&count, TbxDeref(resource), 2);
    int32_t present = size >= 4 ? (size - 4) / 4 : 0;
    if (count < 0) count = 0;
    if (count > present) count = int16_t(present);
    if (count > int16_t(sizeof gBusyCursor.frames / sizeof gBusyCursor.frames[0]))
        count = int16_t(sizeof gBusyCursor.frames / sizeof gBusyCursor.frames[0]);
    int16_t ids[64];
    for (int16_t i = 0; i < count; ++i) std::memcpy(&ids[i], TbxDeref(resource) + 4 + 4 * i, 2);
    for (int16_t i = 0; i < count; ++i) gBusyCursor.frames[i] = TbxGetCursor(ids[i]);
    gBusyCursor.resource = resource;
    gBusyCursor.frameCount = count;
    gBusyCursor.currentFrame = 0;
}

void ShowBusyCursorFrame() {
    if (!gBusyCursor.resource || gBusyCursor.frameCount == 0 || !FrontWindowIsRunningProcess()) return;
    TbxShowCursor();
    TbxSetCursor(gBusyCursor.frames[gBusyCursor.currentFrame]);
}

void AdvanceBusyCursor(int16_t) {
    if (!gBusyCursor.resource || gBusyCursor.frameCount == 0) return;
    uint32_t now = TbxTickCount();
    if (now - gBusyCursor.lastFrameTick < 15) return;
    gBusyCursor.lastFrameTick = now;
    if (!FrontWindowIsRunningProcess()) return;
    gBusyCursor.currentFrame = int16_t((gBusyCursor.currentFrame + 1) % gBusyCursor.frameCount);
    ShowBusyCursorFrame();
}

void ResetBusyCursor() {
    if (gBusyCursor.resource) TbxUnlockHandle(gBusyCursor.resource);
    uint8_t needsLoad = gBusyCursor.needsLoad;
    gBusyCursor = BusyCursorState{};
    gBusyCursor.needsLoad = needsLoad;
}
