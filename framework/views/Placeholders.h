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

// --- Toolbar item controls of the control issues still to come ---
#include "framework/views/controls/CommandControls.h"

class ResourceFile;

// Placeholder until the kinds below are built: a plain command control that
// takes the description header's place and size (60 × 20 without one) and
// draws nothing.
class PlaceholderDescribedControl : public CommandControl {
public:
    PlaceholderDescribedControl(View* superview, ResourceFile* file, ResType type, int16_t descriptionId,
                                int32_t commandId);
    ResType descriptionType;
};

#define QZ_PLACEHOLDER_CONTROL(Name, Type)                                                                   \
    class Name : public PlaceholderDescribedControl {                                                        \
    public:                                                                                                  \
        Name(View* superview, GraphicsPort*, ResourceFile* file, int16_t descriptionId, int32_t commandId)   \
            : PlaceholderDescribedControl(superview, file, MakeFourCharCode(Type), descriptionId, commandId) {} \
    };
QZ_PLACEHOLDER_CONTROL(EditControl, "XEDT")
QZ_PLACEHOLDER_CONTROL(DropDownControl, "XDRP")
QZ_PLACEHOLDER_CONTROL(StaticTextControl, "XTXT")
QZ_PLACEHOLDER_CONTROL(KeyLockIndicator, "XKLI")
QZ_PLACEHOLDER_CONTROL(IconControl, "XICO")
QZ_PLACEHOLDER_CONTROL(ColorChooserControl, "XCCH")
QZ_PLACEHOLDER_CONTROL(PatternPickerControl, "XCCH")
QZ_PLACEHOLDER_CONTROL(LineChooserControl, "XCCH")
#undef QZ_PLACEHOLDER_CONTROL

// Placeholder until the gauge is built: a 160 × 16 command control that
// keeps its count within 0 and the total and draws nothing.
class ProgressBarControl : public CommandControl {
public:
    ProgressBarControl(View* superview, int32_t total);
    void Advance(int32_t delta);
    int32_t total = 0;
    int32_t value = 0;
};

// Placeholder until the grip is built: a plain 8 × 8 command control.
class ToolBarGripControl : public CommandControl {
public:
    explicit ToolBarGripControl(View* superview);
};

// --- Dock host services toolbars call (dock hosts are built later) ---
class ToolBarControl;
class DockBar;
// Placeholder: moves the bar to (h, v) and sizes it for its area.
void DockView(View* host, ToolBarControl* bar, uint8_t area, int32_t h, int32_t v, bool redraw);
// Placeholder: puts the bar along the host's bottom edge.
void SetBottomBar(View* host, DockBar* bar);
// Placeholder: a host makes no items of its own types yet, so none.
Pane* CreateCustomItem(View* host, View* bar, GraphicsPort* port, ResourceFile* file, ResType type, int16_t id);
