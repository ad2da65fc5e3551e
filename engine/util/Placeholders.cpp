#include "engine/util/Placeholders.h"

#include "engine/lang/Interpreter.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/Processes.h"

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealsNearlyEqual(const double* a, const double* b) { return std::fabs(*b - *a) <= ComparisonTolerance; }

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealLessBeyondTolerance(const double* a, const double* b) { return *b - *a > ComparisonTolerance; }

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealGreaterBeyondTolerance(const double* a, const double* b) { return *a - *b > ComparisonTolerance; }

// Placeholder until the handle lists exist: each listed handle, then the list.
void DisposeHandleList(Handle list) {
    if (!list) return;
    int32_t n = TbxGetHandleSize(list) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle h;
        std::memcpy(&h, TbxDeref(list) + 4 * i, 4);
        if (h) TbxDisposeHandle(h);
    }
    TbxDisposeHandle(list);
}

// Placeholder until the window helpers exist: the slice check itself.
void YieldCallback() { SwitchIfSliceElapsed(); }

// The framework's shutdown (its header's plug-in names clash with the
// language's value names here).
void ShutdownFramework();

// Placeholder until the application's quit exists: the framework's
// shutdown, then the engine's.
void QuitApplication() {
    ShutdownFramework();
    TerminateEngine();
    std::exit(0);
}

// Placeholder until the standard colours exist: black on white.
void ResetPortColors() {
    const RGBColor black{0, 0, 0}, white{65535, 65535, 65535};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
}

// Placeholder until the utilities' key tests exist: the key map's shift bit.
bool ShiftKeyDown() {
    constexpr int kShiftKeyCode = 56;
    uint8_t keys[16];
    TbxGetKeys(keys);
    return keys[kShiftKeyCode >> 3] & (0x80 >> (kShiftKeyCode & 7));
}
