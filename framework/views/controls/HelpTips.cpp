#include "framework/views/controls/HelpTips.h"

#include "framework/foundation/HostBridge.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/Pane.h"
#include "framework/views/ViewsGlobals.h"

TipManager* GetTipManager() { return GetViewsGlobals().tipManager; }

void TipManager::ShowTip(StringObject* text, Pane* pane, const PointShape* point) {
    HostBridge* bridge = GetHostBridge();
    if (!bridge || !pane) return;
    int32_t h, v;
    pane->GetScreenLocation(&h, &v);
    // Top, left, bottom, right, as the engine reads a rectangle.
    const int16_t rect[4] = {int16_t(v), int16_t(h), int16_t(v + pane->height), int16_t(h + pane->width)};
    if (!point) {
        bridge->ShowToolTip(text, rect, nullptr);
        return;
    }
    const int32_t where[2] = {h + point->x, v + point->y};
    bridge->ShowToolTip(text, rect, where);
}
