// Services of the views and controls that are not built yet, declared under
// the names their callers use. Every one of them is built now; the headers
// below are what the files including this one still take from it.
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
