// What the window benchmarks start with: the framework's heap and handles,
// the system environment on a manual clock and the graphics, then a shown
// window view of type 5 (moved first when a place is given) of the size.
#pragma once

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/WindowView.h"
#include "platform/screen/TickClock.h"

namespace bench {

inline WindowView* StartWindow(int32_t width, int32_t height, const Point* at = nullptr) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
    ClockUseManual(100);
    InitGraphics();
    auto* window = new WindowView(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
    if (at) window->MoveTo(at->h, at->v, false);
    window->SetSize(width, height, false);
    window->SetVisible(true);
    return window;
}

} // namespace bench
