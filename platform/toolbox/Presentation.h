// Graphics ports and the drawing, menu and print-record calls the engine's
// utility layer makes. Drawing calls draw on the port's surface (Drawing.h)
// and, while a test records, append one line to the drawing recorder's log
// ("InvertRect 1 2 3 4").
//
// GrafPort: the fields the engine reads of a port. portVersion is negative
// for a colour port, whose portPixMap is then its pixel map handle; visRgn
// and clipRgn are region handles (a Region at the start of the block);
// txFont, txSize and txFace are the port's text font, size and style bits;
// portBits is the bit map that copies into the port go to. A window is its
// port.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

struct Region {
    int16_t rgnSize;
    Rect rgnBBox;
};

struct BitMap {
    Ptr baseAddr;
    int16_t rowBytes;
    Rect bounds;
};

struct GrafPort {
    int16_t portVersion;
    Handle portPixMap;
    Rect portRect;
    Handle visRgn;
    Handle clipRgn;
    int16_t txFont;
    int16_t txSize;
    BitMap portBits;
    int16_t txFace;
};
using GrafPtr = GrafPort*;
using WindowPtr = GrafPort*;

// An 8 x 8 pattern, one byte a row.
struct Pattern {
    uint8_t pat[8];
};

// The drawing globals: the record the library fills when a program starts
// its drawing layer. Of it the engine reads the five standard patterns.
struct DrawingGlobals {
    Pattern dkGray;
    Pattern ltGray;
    Pattern gray;
    Pattern black;
    Pattern white;
};
// The library's one record, filled on first use.
DrawingGlobals* TbxDrawingGlobals();

// A control: the fields the engine reads. contrlHilite is 0 for a plain
// active control, a part code while that part is highlighted, and 255 while
// the control is inactive.
struct ControlRecord {
    Handle nextControl;
    WindowPtr contrlOwner;
    Rect contrlRect;
    uint8_t contrlVis;
    uint8_t contrlHilite;
    int16_t contrlValue;
    int16_t contrlMin;
    int16_t contrlMax;
    // Kept by the control manager (Controls.h): the definition id, the
    // caller's reference, its default action procedure and the title.
    int16_t procID;
    intptr_t contrlRfCon;
    void (*contrlAction)(Handle control, int16_t part);
    int16_t contrlPage; // a scroll bar's visible span (0: a fixed thumb)
    uint8_t contrlTitle[256];
};
using ControlHandle = Handle;
constexpr uint8_t kControlInactive = 255;

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

void TbxGetPort(GrafPtr* port);
void TbxSetPort(GrafPtr port);
// A rectangular region; disposed with TbxDisposeRgn.
Handle TbxNewRgn();
void TbxDisposeRgn(Handle region);
void TbxRectRgn(Handle region, const Rect* rect);
// Copies the current port's clip region into region / sets it from region.
void TbxGetClip(Handle region);
void TbxSetClip(Handle region);
// Sets the current port's clip region to the rectangle.
void TbxClipRect(const Rect* rect);
void TbxInvertRect(const Rect* rect);
void TbxEraseRect(const Rect* rect);
void TbxRGBBackColor(const RGBColor* color);
// Recorded as "RGBForeColor 0 0 65535".
void TbxRGBForeColor(const RGBColor* color);
// The current port's text style bits (0 plain), font number and size;
// recorded as "TextFace 0 0", "TextFont 1 0", "TextSize 12 0". The text
// calls below draw and measure with them (Text.cpp).
void TbxTextFace(int16_t face);
void TbxTextFont(int16_t font);
void TbxTextSize(int16_t size);
// Transfers pixels into the current port through its drawing-procedure slot
// (TbxStdBits in Drawing.h when none); recorded with the destination
// rectangle, the mode, and for a bit map the bytes of the source's first row
// inside sourceRect ("CopyBits 0 0 16 16 mode 1 bits 8001").
void TbxCopyBits(const BitMap* source, const BitMap* destination, const Rect* sourceRect,
                 const Rect* destinationRect, int16_t mode, Handle maskRegion);
// Enable or disable a 1-based item (0: the whole menu) in the menu's flags;
// recorded ("EnableItem <menu> <item>").
void TbxEnableItem(Handle menu, int16_t item);
void TbxDisableItem(Handle menu, int16_t item);
// Brings a print record up to date before it is overwritten.
void TbxPreparePrintRecord(Handle printRecord);

// --- Text ---
// Text style bits of txFace.
enum : int16_t { kBold = 1, kItalic = 2, kUnderline = 4, kOutline = 8, kShadow = 16, kCondense = 32, kExtend = 64 };
// Text is drawn with the family of the port's font number (Fonts.h; an
// unknown number draws as "System") at its size in pixels (0 means 12), its
// bold and italic faces, and underlined with that bit; condensed text is
// one pixel narrower a character, extended one wider. Bytes are Macintosh
// characters. Widths are whole pixels.
// The width of a length-prefixed string, of count bytes from first, of one
// character.
int16_t TbxStringWidth(const uint8_t* text);
int16_t TbxTextWidth(const void* text, int16_t first, int16_t count);
int16_t TbxCharWidth(int16_t character);
// The width of every byte 0-255 alone in the port's text style, as
// TbxCharWidth answers each, with the style's face looked up once.
void TbxByteWidths(int16_t widths[256]);
// locations[i] is the width of the first i bytes (count + 1 values).
void TbxMeasureText(int16_t count, const void* text, int16_t* locations);
// The metrics of the current port's font and size, from its face: ascent,
// descent, the widest advance and the line gap. The call goes through the
// trap table (kTrapGetFontInfo), so a program may replace it.
struct FontInfo {
    int16_t ascent;
    int16_t descent;
    int16_t widMax;
    int16_t leading;
};
void TbxGetFontInfo(FontInfo* info);
// How text is put down: srcOr (1, the default) inks in the fore colour,
// srcCopy (0) fills the characters' cell with the back colour first, srcXor
// (2) inverts the ink's pixels, srcBic (3) inks in the back colour.
void TbxTextMode(int16_t mode);
// Draw at the pen location (the baseline's left end) and move the pen past
// the text; recorded as "DrawText " followed by the characters, "DrawString
// <text>", "DrawChar <code>".
void TbxDrawText(const void* text, int16_t first, int16_t count);
void TbxDrawString(const uint8_t* text);
void TbxDrawChar(int16_t character);
// Draws the text wrapped into the box with the port's font: lines break at
// carriage returns and after spaces (a word wider than the box breaks where
// it stops fitting), each line a line height (ascent, descent and leading)
// below the one before, starting an ascent below the box's top, aligned
// left (0), centred (1) or right (-1); nothing is drawn outside the box.
// Recorded as "TextBox <top> <left> <bottom> <right>", then each line's
// DrawText.
void TbxTextBox(const void* text, int32_t length, const Rect* box, int16_t justification);
// The library's way of turning the port's regions into the device's for
// its own drawing: a setting, recorded as "SetRegionMode <mode> <a> <b>";
// the drawing here is the same in every mode.
void TbxSetRegionMode(int16_t mode, int16_t a, int16_t b);
int16_t TbxGetRegionMode();

// --- Menus ---
// A menu is a handle holding a MenuInfo: the header, then menuData, which
// holds the title (a length-prefixed string) followed by the items, each a
// length-prefixed text and four bytes (icon, key, mark, style), and a zero
// byte after the last item. enableFlags bit 0 enables the menu, bit n item n
// (items above 31 are always enabled). Callers may fill menuData directly,
// sizing the handle to hold what they write. The menu list holds the menus
// inserted into the menu bar and, apart, the submenus (TbxInsertMenu with
// kHierarchicalMenu).
#pragma pack(push, 2)
struct MenuInfo {
    int16_t menuID;
    int16_t menuWidth;
    int16_t menuHeight;
    Handle menuProc;
    int32_t enableFlags;
    uint8_t menuData[256];
};
#pragma pack(pop)
constexpr int kMenuDataOffset = 14;
constexpr int16_t kHierarchicalMenu = -1;
// The key code that marks an item with a submenu; its mark is the submenu's id.
constexpr uint8_t kSubmenuKey = 0x1B;

// A new menu with the title and no items, every item enabled; 0 when no
// memory is left.
Handle TbxNewMenu(int16_t menuID, const uint8_t* title);
// Takes the menu out of the menu list (when there) and frees it.
void TbxDisposeMenu(Handle menu);
// Adds the menu to the menu bar before the menu with id beforeID (at the end
// when there is none), or with kHierarchicalMenu to the submenus; a menu
// whose id is already listed is not added again.
void TbxInsertMenu(Handle menu, int16_t beforeID);
// Takes the menu of the id out of the menu list.
void TbxDeleteMenu(int16_t menuID);
// Empties the menu list (the menus themselves stay).
void TbxClearMenuBar();
// The listed menu of the id, or 0.
Handle TbxGetMenuHandle(int16_t menuID);
int16_t TbxCountMItems(Handle menu);
// The text of a 1-based item (the empty string outside the items).
void TbxGetMenuItemText(Handle menu, int16_t item, uint8_t* text);
// The key and mark bytes of an item (0 outside the items).
void TbxGetItemCmd(Handle menu, int16_t item, int16_t* key);
void TbxGetItemMark(Handle menu, int16_t item, int16_t* mark);

// Appends one item with the text as it stands (no metacharacters are read),
// no key, mark or style; the item is enabled.
void TbxAppendMenu(Handle menu, const uint8_t* text);
// Appends the names of the resources of a type in name order; for 'FONT' the
// font families the screen offers. Other types add nothing.
void TbxAppendResMenu(Handle menu, ResType type);
void TbxSetItemCmd(Handle menu, int16_t item, int16_t key);
void TbxSetItemMark(Handle menu, int16_t item, int16_t mark);
// The style byte of an item (bold 1, italic 2, ...; 0 outside the items).
void TbxSetItemStyle(Handle menu, int16_t item, int16_t style);
void TbxGetItemStyle(Handle menu, int16_t item, int16_t* style);
// Whether a 1-based item can be chosen: the menu is enabled and so is the
// item (items above 31 follow the menu). Item 0 asks about the menu.
bool TbxIsItemEnabled(Handle menu, int16_t item);
// A new menu from the 'MENU' resource of the id (a copy the caller owns);
// 0 when there is no such resource.
Handle TbxGetMenu(int16_t resourceID);
// A new handle holding the current menu list (the bar's menus in order, then
// the submenus): a 16-bit count of each, then the menu handles. The menus
// are shared, not copied. TbxSetMenuBar installs such a list again; a handle
// that is not one is ignored, and menus disposed since are left out.
Handle TbxGetMenuBar();
// The work of the toolbox's own SetMenuBar (the layer's trap table calls it).
void InstallMenuList(Handle menuList);
// The choice of a command key: (menu id << 16) | item of the first enabled
// item of an enabled menu of the bar whose key is the character (letters in
// either case); 0 when no item has it.
int32_t TbxMenuKey(int16_t character);
// A press in the menu bar at the global point, recorded as "MenuSelect <v>
// <h>". No one points at a menu here: the dialog responder chooses twice
// through ChooseListItem, first the menu with dialog number 0 and the bar's
// menu titles as its lines, then the item with the menu's id as the dialog's
// number and the item texts as its lines (the pop-up convention); an item
// that opens a submenu goes on into it as a pop-up's does
// (TbxChooseInSubmenu, through the submenu's definition when it has one),
// the answer then the submenu's id and item. The chosen menu's title stays
// highlighted. Answers (menu id << 16) | item; 0 when
// nothing was chosen or the menu or item is disabled (no title highlighted).
// While the shell's frame shows a Win32 bar of its own (GetMenu), the
// choice is made from that bar by the same responder convention (bar
// titles, then the menu's lines with dialog -1) and sent to the frame's
// procedure as WM_INITMENU, WM_MENUSELECT and WM_COMMAND (the item's id);
// the answer is then 0.
int32_t TbxMenuSelect(Point start);
constexpr int32_t kMenuBarChoiceDialog = 0;
// An edit command for a system window. There are no system windows: the
// command is never taken.
bool TbxSystemEdit(int16_t editCommand);

// Draws the menu bar of the current menu list; recorded as "DrawMenuBar".
void TbxDrawMenuBar();

// Dialogs from a 'DLOG' resource id: the dialog is a visible window of
// toolbox kind 2 (the dialog kind) placed by the 'DLOG' rectangle (100, 100,
// 400, 250 without one), made through the window calls so that whoever
// patched them sees it; recorded as "GetNewDialog <id>" and "DisposeDialog
// <id>". Null when the id is not positive.
WindowPtr TbxGetNewDialog(int16_t id, void* storage, WindowPtr behind);
// Closes and frees a dialog window; a dialog window made otherwise than by
// TbxGetNewDialog (one the engine built as a window and gave a dialog kind)
// is recorded with id 0.
void TbxDisposeDialog(WindowPtr dialog);
// The 'DLOG' id of an open dialog (0 for any other port).
int16_t TbxDialogIdOf(WindowPtr dialog);
// A dialog's item: its kind (4 to 7 a control item: button, check box,
// radio button, other control; 0 when never set), its handle (a
// ControlRecord for a control item) and its box. The items are those set
// with TbxSetDialogItem; the layer reads no 'DITL'.
struct ToolboxDialogItem {
    int16_t kind;
    Handle handle;
    Rect box;
};
void TbxGetDialogItem(WindowPtr dialog, int16_t item, int16_t* kind, Handle* handle, Rect* box);
// The number of items set on the dialog (0 for none or no dialog).
int16_t TbxCountDialogItems(WindowPtr dialog);
void TbxSetDialogItem(WindowPtr dialog, int16_t item, int16_t kind, Handle handle, const Rect* box);

// The "or" transfer mode of TbxCopyBits.
constexpr int16_t kSrcOrMode = 1;

// Appends a line to the log while recording (the calls of other files of
// this layer).
void TbxRecordPresentation(const char* line);
// The recorded calls, oldest first (tests): the drawing recorder's log.
const std::vector<std::string>& TbxPresentationLog();
// Empties the log and switches recording on: a test that reads the log
// starts here. A running program never records.
void TbxClearPresentationLog();

// --- Cursors ---
// Ids 1 to 4 give the library's own I-beam, cross, plus and watch (handles
// it keeps); other ids the 'CURS' resource's handle, 0 when there is none.
Handle TbxGetCursor(int16_t id);
// The arrow, shown (the hide level back to 0).
void TbxInitCursor();
// Showing and hiding nest: the cursor shows at level 0. Recorded
// ("ShowCursor", "HideCursor").
void TbxShowCursor();
void TbxHideCursor();
// Hidden until the mouse moves; recorded ("ObscureCursor").
void TbxObscureCursor();
// Sets the image from a cursor handle's 68 bytes (shorter data: nothing
// changes); recorded ("SetCursor <handle>").
void TbxSetCursor(Handle cursor);
// The cursor as the screen shows it: the image's 16 data and mask rows
// (bit 15 the left pixel) and its hot spot, the hide level (0 shown),
// whether it is obscured and whether it is the arrow.
struct CursorView {
    uint16_t data[16];
    int16_t level;
    bool obscured;
    bool arrow;
    uint16_t mask[16];
    Point hotSpot;
};
CursorView TbxCurrentCursor();
