// Services of the views and controls that are not built yet, declared under
// the names their callers use. Their temporary bodies are in Placeholders.cpp.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/FormDialog.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Events.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Fonts.h"

class CommandControl;
class DataObject;
class Collection;
class FieldReference;
class LinkedList;
class Menu;
class MenuBar;
class Pane;
class GraphicsPort;
class RegionShape;
class StringObject;

// Start-up and end of the rich-edit library.
void LoadRichEditLibrary();
void FreeRichEditLibrary();

// --- Hosted areas of form dialogs ---
// Hands a form's area event to the docking view hosted on the area;
// answers the view's result. Placeholder until docking views are built:
// no pane takes area events yet, so it answers 0.
int32_t HandleHostedAreaEvent(Pane* pane, int32_t event);

// --- Dock host services toolbars call (dock hosts are built later) ---
class ToolBarControl;
class DockBar;
// Placeholder: moves the bar to (h, v) and sizes it for its area.
void DockView(View* host, ToolBarControl* bar, uint8_t area, int32_t h, int32_t v, bool redraw);
// Placeholder: puts the bar along the host's bottom edge.
void SetBottomBar(View* host, DockBar* bar);
// Placeholder: a host makes no items of its own types yet, so none.
Pane* CreateCustomItem(View* host, View* bar, GraphicsPort* port, ResourceFile* file, ResType type, int16_t id);
