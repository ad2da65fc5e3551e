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

// --- Scrolling views (the mouse trackers scroll them) ---
#include "framework/views/View.h"

// A view that shows part of a larger content (of a size its maker sets);
// scrolling itself arrives through HandleMessage.
class ScrollingView : public View {
public:
    using View::View;
    // The steps for scrolling backwards (up, left) or forwards.
    virtual int32_t GetVerticalLineStep(bool backwards);
    virtual int32_t GetHorizontalLineStep(bool backwards);
    virtual int32_t GetHorizontalPageStep(bool backwards);
    virtual int32_t GetVerticalPageStep(bool backwards);
    int32_t GetImageWidth() const { return imageWidth; }
    int32_t GetImageHeight() const { return imageHeight; }

    int32_t imageWidth = 0, imageHeight = 0;
};
