// Temporary bodies for services of the views and controls that are not built
// yet. Each does the least its callers need and goes when the service is built.
#include "framework/views/Placeholders.h"

#include "framework/views/toolbars/Toolbars.h"

#include <algorithm>

// Placeholder until rich-edit fields are built: no library to load.
void LoadRichEditLibrary() {}

// Placeholder until rich-edit fields are built: no library to free.
void FreeRichEditLibrary() {}

// Placeholder: no docking view exists yet to take the event.
int32_t HandleHostedAreaEvent(Pane*, int32_t) { return 0; }

// --- Dock host services toolbars call ---

void DockView(View* host, ToolBarControl* bar, uint8_t area, int32_t h, int32_t v, bool redraw) {
    if (!host || !bar) return;
    bar->SetArea(area);
    bar->SetSize(0, 0, redraw);
    bar->MoveTo(h, v, redraw);
}

void SetBottomBar(View* host, DockBar* bar) {
    if (host && bar) bar->MoveTo(0, host->height - bar->height, false);
}

Pane* CreateCustomItem(View*, View*, GraphicsPort*, ResourceFile*, ResType, int16_t) { return nullptr; }
