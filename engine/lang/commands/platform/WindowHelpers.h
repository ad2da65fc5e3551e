// Helpers over the native side of the engine's windows that need no window
// layer of their own: how the toolbox library creates the next native
// window.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The block handed to the toolbox library as option 86: how it makes the
// native window of the next toolbox window. Field order as the library
// reads it; the owner is an address, so it has pointer size.
struct NativeWindowStyleBlock {
    void* owner; // the frame window
    uint32_t style;
    uint32_t flag;
    uint16_t resources[3];
    uint32_t zero;
    uint32_t flag2;
    uint32_t flag3;
};
constexpr int16_t kNativeWindowStyleOption = 86;
// Sets option 86 for a window kind (the second argument is not read):
// kind 0 with variant -42 and kind 8 (document windows), kind 1 with variant
// 5 over a front window of kind 5 or more, kind 3 with variant 2, kind 7;
// other kinds and variants set nothing. The block is the one the option
// points at until the next call.
void SetNativeWindowStyleForKind(int32_t kind, int32_t unused, int32_t variant);
const NativeWindowStyleBlock* CurrentNativeWindowStyle();
// Option 53 before a window is created.
void SetNextWindowOption53();
