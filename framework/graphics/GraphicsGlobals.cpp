/*
 * Holds the one set of graphics state for the process and builds and tears down the looks and the
 * font cache list in it. InitGraphics has to run before a look is asked for, since the getters
 * only read the slots it fills. ShutdownGraphics nulls what it deletes, so a second call does no
 * harm.
 */
#include "framework/graphics/GraphicsGlobals.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/LinkedList.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/views/looks/Looks.h"
#include "platform/win32/Gdi.h"

namespace {
GraphicsGlobals gGraphics;
} // namespace

GraphicsGlobals& GetGraphicsGlobals() {
    return gGraphics;
}

void ResetGraphicsGlobals() {
    gGraphics = GraphicsGlobals{};
}

void InitGraphics() {
    GraphicsGlobals& g = gGraphics;
    // Each slot gets an object of its own, even where two share a class, because ShutdownGraphics
    // deletes slot by slot.
    g.looks[0] = new MacAppearance;
    g.looks[1] = new WindowsAppearance;
    g.looks[2] = new WindowsAppearance;
    g.looks[3] = new PaletteAppearance;
    g.looks[4] = new PaletteAppearance;
    g.fontCacheList = new ListCollection;
    // A memory context made from null is compatible with the screen, so no window is needed to ask
    // for its resolution.
    win32::HDC screen = win32::CreateCompatibleDC(nullptr);
    g.pixelsPerInchX = win32::GetDeviceCaps(screen, win32::LOGPIXELSX);
    g.pixelsPerInchY = win32::GetDeviceCaps(screen, win32::LOGPIXELSY);
    win32::DeleteDC(screen);
}

void ShutdownGraphics() {
    GraphicsGlobals& g = gGraphics;
    for (Appearance*& look : g.looks) {
        delete look;
        look = nullptr;
    }
    if (g.fontCacheList) {
        g.fontCacheList->RemoveAll(false);
        delete g.fontCacheList;
        g.fontCacheList = nullptr;
    }
    delete g.growBoxIcon;
    g.growBoxIcon = nullptr;
    g.growBoxLooked = false;
    g.paletteEntries.clear();
    g.paletteRead = false;
    g.paletteSize = 0;
}

Appearance* GetAppearance(int32_t index) {
    if (index < 0 || index > 4) index = 2;
    return gGraphics.looks[index];
}

Appearance* GetCurrentAppearance() {
    if (!gGraphics.looks[2]) return nullptr;
    HostBridge* bridge = GetHostBridge();
    return GetAppearance(bridge ? bridge->GetCurrentLookIndex() : 2);
}

bool IsGraphicsFlagSet() {
    return false;
}
