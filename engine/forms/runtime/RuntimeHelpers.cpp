// Callbacks that do nothing, tolerant comparisons of reals, handle lists,
// and the small wrappers of the runtime helpers (engine/util/Runtime.h).
#include "engine/util/Runtime.h"

#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Scheduler.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/PictureCaches.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

void NoOpCallback() {}
void NoOpHook() {}
void NoOpCallback1b(uint8_t) {}
void NoOpCallback4(int32_t, int32_t, int32_t, int32_t) {}

// A gap exactly equal to the tolerance counts as equal here. The two beyond-tolerance tests below
// use a strict comparison, so they are false for that same gap.
bool RealsNearlyEqual(const double* a, const double* b) { return std::fabs(*b - *a) <= ComparisonTolerance; }
// Exact, without tolerance. Because the test is negated, a NaN on either side gives true here but
// false in RealGreaterOrEqual.
bool RealLessOrEqual(const double* a, const double* b) { return !(*a > *b); }
bool RealGreaterOrEqual(const double* a, const double* b) { return *a >= *b; }
bool RealLessBeyondTolerance(const double* a, const double* b) { return *b - *a > ComparisonTolerance; }
bool RealGreaterBeyondTolerance(const double* a, const double* b) { return *a - *b > ComparisonTolerance; }

void DisposeHandleList(Handle* list, int16_t* count) {
    ProcessRecord* process = CurrentProcessRecord();
    // The debugger is told while the handle still refers to the list, so this must stay ahead of
    // the disposal.
    if (!process || !process->webRequest.IsWebProcess) DebuggerNoteHandleListDisposed(*list);
    if (*list) {
        // The count is the caller's word and may have gone stale; the list's
        // own size is the limit, so a wrong count never frees foreign blocks.
        int32_t held = TbxGetHandleSize(*list) / 4;
        // A negative count is taken by its magnitude: a count of -3 on an 8-byte list gives min(3,
        // 2), so two elements are freed.
        int32_t n = std::min<int32_t>(std::abs(int32_t(*count)), held);
        for (int32_t i = 0; i < n; ++i) {
            Handle h;
            // The list is dereferenced afresh on each pass, so no pointer into it is kept across a
            // dispose call.
            std::memcpy(&h, TbxDeref(*list) + 4 * i, 4);
            if (h) TbxDisposeHandle(h);
        }
        TbxDisposeHandle(*list);
    }
    *list = 0;
    *count = 0;
}

// Tests one pixel of a one-bit-deep bitmap whose top left corner lies at origin; bounds supplies
// only the size. The leftmost pixel is the high bit of its byte: x = 10 reads byte 1 with mask
// 0x20. Points outside are rejected first, so base is never read for them.
bool BitmapContainsPoint(Point point, const uint8_t* base, int16_t rowBytes, const Rect* bounds, Point origin) {
    int32_t width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
    int32_t x = point.h - origin.h, y = point.v - origin.v;
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return base[y * rowBytes + x / 8] & (0x80 >> (x % 8));
}

uint8_t GetPortTextFace(const GrafPort* port) { return uint8_t(port->txFace); }

void GetCurrentFontInfo(FontInfo* info) { TbxGetFontInfo(info); }

void PlotIconFromCache(const Rect* rect, int16_t number) {
    if (PictureCache* cache = GetPictureCache()) DrawCachedPicture(cache, rect, number);
}

void HiliteMenuTitle(int16_t menuId) { ToolboxHiliteMenu(menuId); }

// The text is a Pascal string. An empty one returns before the delete, so the selection stays as
// it was.
void ReplaceTextEditSelection(Handle textEdit, const uint8_t* text) {
    if (!textEdit || !text || !text[0]) return;
    TbxTEDelete(textEdit);
    TbxTEInsert(text + 1, text[0], textEdit);
}

// The framework's shutdown, declared here: its header's plug-in names clash
// with the language's value names.
void ShutdownFramework();

void CompactMemory() { TbxPurgeMem(8388608); }

void QuitApplication() {
    ShutdownFramework();
    TerminateEngine();
    std::exit(0);
}

// The index counts from 1 and each list entry is a 4-byte handle, so a 12-byte list accepts 1 to 3
// and index 3 reads bytes 8 to 11. Only the first two bytes of the element are overwritten. A bad
// index, an empty entry or an element that is too small is ignored silently.
void SetArrayElementWord(Handle handles, int16_t value, int32_t index) {
    if (!handles || index < 1 || index > TbxGetHandleSize(handles) / 4) return;
    Handle element;
    std::memcpy(&element, TbxDeref(handles) + 4 * (index - 1), 4);
    if (!element || TbxGetHandleSize(element) < 2) return;
    std::memcpy(TbxDeref(element), &value, 2);
}
