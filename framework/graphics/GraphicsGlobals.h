// The graphics layer's process-wide state, made by InitGraphics and undone
// by ShutdownGraphics: the five looks, the screen's pixels per inch and the
// palette size the first attached context reports.
#pragma once

#include "platform/win32/Types.h"

#include <cstdint>
#include <vector>

class Appearance;
class ClipboardTypeList;
class CursorManager;
class ListCollection;
class MenuBar;
class MenuCommandId;
class PanelItem;

struct GraphicsGlobals {
    // By index: 0 the Macintosh look, 1 and 2 the Windows look, 3 and 4 the
    // third look.
    Appearance* looks[5] = {};
    ListCollection* fontCacheList = nullptr;
    int32_t pixelsPerInchX = 96;
    int32_t pixelsPerInchY = 96;
    // -1 for devices without a palette; above 0 every stored colour carries
    // the palette-relative flag. Read from the first context a port attaches.
    int16_t paletteSize = 0;
    bool paletteRead = false;
    std::vector<uint32_t> paletteEntries;
    CursorManager* cursorManager = nullptr;
    // The clipboard types of the process, made by framework start-up.
    ClipboardTypeList* clipboardTypeList = nullptr;
    // The menu command registry: entry i (from 1) numbers Win32 menu item
    // id i; null entries are free. Pointers, so not a LongArray.
    std::vector<MenuCommandId*>* menuRegistry = nullptr;
    // The procedure CallWithMenuHandlingSuspended hands its message to
    // (none until one is installed), and the flag it sets meanwhile.
    intptr_t (*menuPassOnProcedure)(win32::HWND, uint32_t, uintptr_t, intptr_t) = nullptr;
    bool menuHandlingSuspended = false;
    // While a pop-up menu is tracked: the procedure the pop-up procedure
    // replaced on the owner window, the panel under the pointer and the
    // panel last measured (open).
    intptr_t (*popupReplacedProcedure)(win32::HWND, uint32_t, uintptr_t, intptr_t) = nullptr;
    PanelItem* hoveredPanel = nullptr;
    PanelItem* openPanel = nullptr;
    // The mixed-state check bitmap (an HBITMAP), made on first use.
    void* mixedStateBitmap = nullptr;
    // The menus' check, bullet and mixed mark icons, each looked up on first
    // use and kept until ShutdownMenus (null until looked up).
    class ColorIcon* menuMarkIcons[3] = {};
    // Every menu bar (made with the first), the main window the hook was
    // installed on and the procedure the hook replaced there.
    std::vector<MenuBar*>* menuBars = nullptr;
    win32::HWND hookedMainWindow = nullptr;
    intptr_t (*mainWindowProcedure)(win32::HWND, uint32_t, uintptr_t, intptr_t) = nullptr;
    // The grow box's icon, looked up once for all ports (null: none).
    class ColorIcon* growBoxIcon = nullptr;
    bool growBoxLooked = false;
    // QuickTime's version from start-up (InitPictureServices); 0 without it.
    int32_t quickTimeVersion = 0;
};

GraphicsGlobals& GetGraphicsGlobals();
// Tests: forgets everything (after ShutdownGraphics).
void ResetGraphicsGlobals();

// Makes the looks and the font cache list and reads the screen's pixels per
// inch; ShutdownGraphics destroys them.
void InitGraphics();
void ShutdownGraphics();
// The look of an index 0 to 4; any other index gives look 2. Null before
// InitGraphics.
Appearance* GetAppearance(int32_t index);
// The look the engine has chosen (the host bridge's current look index);
// null before InitGraphics.
Appearance* GetCurrentAppearance();
// The flag the menu code reads: nothing sets it.
bool IsGraphicsFlagSet();
