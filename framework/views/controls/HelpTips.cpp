/*
 * Hands out the shared tip manager and passes tips to their pane, ignoring requests without one.
 */
#include "framework/views/controls/HelpTips.h"

#include "framework/views/Pane.h"
#include "framework/views/ViewsGlobals.h"

TipManager* GetTipManager() { return GetViewsGlobals().tipManager; }

void TipManager::ShowTip(StringObject* text, Pane* pane, const PointShape* point) {
    if (pane) pane->ShowToolTip(text, point);
}
