// The row of a port-drawn menu under a point, shared by the menus that draw
// themselves.
#pragma once

#include "framework/graphics/Menu.h"

// The first position from first to last whose item rectangle holds y and
// that `usable` accepts; 0 for none.
template <typename Usable> int32_t FindMenuRowAt(Menu* menu, int32_t first, int32_t last, int32_t y, Usable usable) {
    for (int32_t p = first; p <= last; ++p) {
        int32_t left, top, h;
        menu->GetItemRect(p, &left, &top, &h);
        if (y >= top && y < top + h && usable(p)) return p;
    }
    return 0;
}
