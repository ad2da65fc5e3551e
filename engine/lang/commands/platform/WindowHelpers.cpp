/*
 * Describes how the next native window is made in one static block and passes its address to the
 * toolbox as an option. Each matching window kind overwrites that same block.
 */
#include "engine/lang/commands/platform/WindowHelpers.h"

#include "engine/app/Placeholders.h"
#include "engine/lang/ProcessWindows.h"
#include "platform/toolbox/Environment.h"

namespace {
NativeWindowStyleBlock gStyle{};
}

void SetNativeWindowStyleForKind(int32_t kind, int32_t, int32_t variant) {
    NativeWindowStyleBlock& b = gStyle;
    // Fills the fields common to the handled kinds; flag2 and flag3 are left to the branches. Kind
    // 1 sets only flag2, so after kind 8 its flag3 is 1 and after kind 7 it is 0.
    auto set = [&](uint32_t style, uint32_t flag, uint16_t r1, uint16_t r2, uint16_t r3) {
        b.owner = FrameWindow();
        b.style = style;
        b.flag = flag;
        b.resources[0] = r1;
        b.resources[1] = r2;
        b.resources[2] = r3;
        b.zero = 0;
    };
    if ((kind == 0 && variant == -42) || kind == 8) {
        set(0x84CD0000u, 0, 64432, 64403, 64404);
        b.flag2 = 0;
        b.flag3 = 1;
    } else if (kind == 1 && variant == 5 && GetFrontWindowKind() >= 5) {
        // The third flag keeps what it was.
        set(0x84C800C0u, 1, 64432, 64428, 64429);
        b.flag2 = 0;
    } else if (kind == 3 && variant == 2) {
        set(0x44000000u, 0, 64432, 0, 0);
        b.flag2 = 1;
        b.flag3 = 0;
    } else if (kind == 7) {
        set(0x80800000u, 0, 0, 64430, 64431);
        b.flag2 = 1;
        b.flag3 = 0;
    } else {
        // Neither the block nor the option changes, so an earlier style stays in force.
        return;
    }
    TbxSetOption(1, kNativeWindowStyleOption, reinterpret_cast<intptr_t>(&gStyle));
}

const NativeWindowStyleBlock* CurrentNativeWindowStyle() { return &gStyle; }

void SetNextWindowOption53() { TbxSetOption(1, 53, 1); }
