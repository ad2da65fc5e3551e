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

// --- Controls and trackers of the control issues (toolbars and tables use them) ---
#include "framework/views/MouseTracker.h"

// Moves a bar 5 pixels thick across its pane along one axis, between a
// minimum and a maximum, drawn in exclusive-or grey. With horizontal set
// the bar is as wide as the pane, placed at v = start, and follows vertical
// moves; otherwise it is as high as the pane at h = start.
class DividerTracker : public MouseTracker {
public:
    DividerTracker(Pane* pane, const EventRecord& event, int32_t start, int32_t minimum, int32_t maximum,
                   bool horizontal);
    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort* port, bool erase) override;
    int32_t GetBarPosition() const { return barPosition_; }

private:
    int32_t running_, barPosition_, minimum_, maximum_;
    bool horizontal_;
};
