// The drawing half of the form model: offscreen bracketing of a window's
// drawing, the engine's standard colours, and the form objects drawn from
// array variables and tab strips.
//
// Offscreen drawing. Drawing between a Begin and an End goes into one
// offscreen world that covers the rectangle being drawn; the outermost End
// copies that rectangle to the window at once, so a redraw never shows its
// stages. Brackets nest. One process at a time owns the world: Begins and
// Ends of any other process pass through untouched and its drawing goes to
// its window directly. The mode decides how worlds live:
//   -3  off: nothing is drawn offscreen;
//   -4  one world as large as the screen is kept between uses;
//   -5  the world left by -4 is used while it still fits, none is made;
//   any other value: a world of the rectangle is made for each use.
// A world that cannot be had is never an error: the caller draws directly.
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Worlds.h"

#include <cstdint>

// --- Offscreen drawing ---
// Records the mode and returns the one asked for before. With no owner, a
// kept world that the new mode no longer wants is released at once; in
// every other case the mode takes effect at the next outermost Begin.
int32_t SetOffscreenMode(int32_t mode);
void ReleaseOffscreenWorld();
// Begin for the current process's drawing rectangle in the current port.
void BeginWindowOffscreenDrawing();
// Begin for a rectangle of the current port (local coordinates).
void BeginPortOffscreenDrawing(const Rect* rect);
// The outermost End copies the buffered rectangle to the window.
void EndOffscreenDrawing();
// The outermost End gives the window back without copying anything.
void EndPortOffscreenDrawing();
// The world being drawn into, when the current process owns the drawing and
// draws offscreen; else null.
GWorldPtr GetOffscreenWorld();
// The window whose drawing the world buffers, for the world itself; any
// other port unchanged.
GrafPtr MapOffscreenToWindowPort(GrafPtr port);
// Copies from the world to the buffered window in copy mode, black on white.
void CopyOffscreenToWindow(const Rect* source, const Rect* destination);
// The picture repeated over the rectangle from its top-left corner, clipped
// to it; transparent copies leave the background colour's pixels alone.
void DrawPictureInObjectRect(Handle picture, const Rect* rect, bool transparent);

// The port's own pixels as the source of a copy within the port: its pixel
// map (a colour port's portBits are no picture of what was drawn).
const BitMap* PortPixels(GrafPtr port);

// The clip region and port saved by SaveClipAndPort; the port given back its
// clip by RestoreClipAndPort, which also disposes of the saved region.
struct ClipAndPort {
    Handle clip;
    GrafPtr port;
    GrafPtr current;
};
// Saves the current port and its clip, then clips that port to the
// intersection of its clip and the rectangle.
void SaveClipAndPort(ClipAndPort* save, const Rect* rect);
// Gives the saved port its saved clip back and makes the saved port current
// again, then disposes of the saved region.
void RestoreClipAndPort(ClipAndPort* save);
// Saves the current port and its clip, leaving the clip as it is.
void SaveClipAndPort(ClipAndPort* save);
// Gives the saved port its saved clip back, keeping the saved region and
// whichever port is current.
void RestoreSavedPort(ClipAndPort* save);
// Clips the saved port to the rectangle within its saved clip, whichever
// port is current.
void SetClipInSavedPort(ClipAndPort* save, const Rect* rect);

// The module's state: one set for the whole engine.
struct OffscreenState {
    int16_t owner = -1;     // the process that owns the drawing; -1 none
    int16_t depth = 0;      // the owner's open Begins
    int16_t useCount = 0;   // of them, those that draw into the world
    int32_t requestedMode = 0;
    int32_t activeMode = 0;
    GWorldPtr world = nullptr;
    GrafPtr savedPort = nullptr;
    GDHandle savedDevice = 0;
    GrafPtr bufferedPort = nullptr;
    Rect bufferedRect{};
    Rect keptBounds{};      // the kept world's bounds (modes -4 and -5)
    int16_t keptDepth = 0;
    // Worlds made so far, buffer and tile worlds alike: a redraw in mode -4
    // makes none once the screen-sized world exists.
    int64_t worldsMade = 0;
};
extern OffscreenState gOffscreen;
// Releases the world and puts the module back to its start-up state.
void ResetOffscreenDrawing();

// --- Ports ---
// Whether the port (null: the current one) records a picture.
bool IsRecordingPicture(GrafPtr port = nullptr);

// --- Standard colours ---
// Packed colours hold red in the low byte, green in the next, blue in the
// third. The table's seven roles:
enum StandardColorIndex : int16_t {
    kFrameColor = 0,
    kButtonShadowColor = 1,
    kButtonFaceColor = 2,
    kBevelLightColor = 3,
    kButtonTextColor = 4,
    kGrayTextColor = 5,
    kButtonHighlightColor = 6,
};
constexpr int16_t kStandardColorCount = 7;
// The table, filled with the defaults at start.
struct StandardColorTable {
    uint32_t colors[kStandardColorCount] = {0x000000, 0x888888, 0xDDDDDD, 0xFFFFFF, 0x000000, 0x888888, 0xFFFFFF};
};
extern StandardColorTable gStandardColors;
// The packed colour of the role (0 to 6); black for any other index.
uint32_t GetStandardColor(int16_t index);
// Fills the table from the system colours (the window frame, button shadow,
// face, highlight text, button text, grey text and button highlight).
void LoadStandardColorsFromSystem();
// Puts the defaults back (black, greys 0x88 and 0xDD, white, black, grey
// 0x88, white).
void ResetStandardColors();
// The current port's foreground or background from a packed colour.
void SetForeColorPacked(uint32_t color);
void SetBackColorPacked(uint32_t color);
// The current port's text transfer mode and pen's vertical position.
int16_t GetPortTextMode(GrafPtr port);
int16_t GetPortPenV(GrafPtr port);
// The carriage returns in a length-prefixed text (0 for one line).
int16_t CountTextLines(const uint8_t* text);

// --- Array objects ---
// Pop-up menus, drop-down lists and combo boxes show an array variable of
// reals, integers, longs, dates, texts or strings: its elements 1 to n are
// the items, its current element the selected one, and element 0 of a
// combo box the box's own value. An element whose text is "-" is a
// separator: drawn as a line, never chosen.
struct TypedValue;
constexpr uint8_t kComboBoxKind = 25;
// Keys the objects read.
enum : uint8_t {
    kBackspaceKey = 8,
    kEnterKey = 3,
    kReturnKey = 13,
    kEscapeKey = 27,
    kLeftArrowKey = 28,
    kRightArrowKey = 29,
    kUpArrowKey = 30,
    kDownArrowKey = 31,
    kDeleteKey = 127,
};
// Keys closer together than this (ticks) add to one type-ahead text.
constexpr int32_t kTypeAheadPause = 45;
constexpr uint8_t kTypeAheadLength = 10;

// The array objects' shared state: the type-ahead text and its last key's
// tick, and the one drop-down list that can be open.
struct ArrayObjectState {
    uint8_t typeAhead[kTypeAheadLength + 1] = {0};
    uint32_t lastKeyTick = 0;
    Handle listObject = 0;
    WindowPtr listWindow = nullptr;
    Handle listScrollBar = 0;
    int32_t firstVisible = 1;
    int32_t visibleLines = 0;
    int32_t selectedLine = 0;
    int16_t lineHeight = 0;
    uint8_t justification = 0;
    // Set when a click elsewhere closed the list, with the mouse then.
    bool closedOutside = false;
    Point closedAt{0, 0};
};
extern ArrayObjectState gArrayObjects;
void ResetArrayObjects();

// Reads the object's variable; true for an array the objects show. The
// disabled bit of the variable goes to *disabled (when given).
bool FetchArrayObjectValue(Handle object, TypedValue* value, uint8_t* disabled);
// The display text (at most 255 characters) of element 0 to n by the
// object's display format; false (and an empty text) outside them.
bool GetArrayElementDisplayText(Handle object, int32_t element, const TypedValue* array, uint8_t* text);
bool IsSelectableElement(Handle object, const TypedValue* array, int32_t element);
// From the element, one step (+1 or -1) at a time past separators; the last
// element stood on when it runs past either end.
int32_t FindNextSelectableElement(Handle object, const TypedValue* array, int32_t element, int32_t step);
// Adds the character to the type-ahead text (emptied after a pause) and
// answers the element with the smallest text not below it; 0 when none.
int32_t FindElementByTypeAhead(Handle object, const TypedValue* array, uint8_t character, uint32_t when);
// A key on a closed object: arrows step over separators, other characters
// type ahead; true when the key was used (the variable is then stored).
bool HandleArrayObjectKey(Handle object, const ToolboxEvent* event);
// Element n's value copied into element 0 (a text gets its own handle).
void CopyElementToElementZero(Handle object, TypedValue* array, int32_t element);
// The typed text converted by the array's type into element 0 and stored;
// the object's changed byte is set when element 0 changed or the current
// element was not 0 (it becomes 0).
bool StoreComboBoxText(Handle object, const uint8_t* typed);
// A combo box's text field: element 0's display text shown in it (through
// the field's entry filter, its segments, when it has one), and the text
// typed into it (the filter's entry positions only) stored as element 0.
void SyncArrayObjectFromVariable(Handle object, Handle textField, Handle segments);
bool StoreComboBoxEntry(Handle textField, Handle object, Handle segments);
// Whether a click makes the object behave as a drop-down list (true) or as
// a pop-up menu (false).
bool HasOwnPicture(Handle object);
void InsetPopupTextRect(Handle object, Rect* rect);
bool HitTestDropButton(Handle object, const ToolboxEvent* event, int16_t horizontalOffset);
// Pops the elements up as menu 990 (the first 255); true when one was chosen.
bool TrackPopupMenuObject(Handle object);
// Opens the drop-down list under the object and tracks it; false when it
// cannot open or was closed with nothing chosen.
bool TrackListObjectClick(Handle object);
// Closes the open drop-down list when a click lands outside it.
void CloseDropDownPopupOutside(void* clickedWindow);

// --- Tab controls ---
// The object's first word after the focus flags holds the strip height, the
// second the flags below; its state word the first visible tab and the word
// after it the last tab drawn when the strip overflows (0: all fit).
enum : int16_t {
    kTabsOverflow = 1,      // the tabs do not fit: arrows are shown
    kTabsPicturesOnly = 2,
    kTabsLaidOut = 4,
    kTabsRestart = 128,     // the next drawing starts again from the first tab
};
// The strip height, the overflow flag and the first visible tab, so that the
// selected tab shows.
void LayoutTabControl(Handle object);
void DrawTabControlObject(Handle object, const Rect* rect, void* lookProc);
// A click (global point) in the strip: the arrows scroll by one tab, a tab
// that is enabled becomes the array's current element; true when the
// selected tab changed.
bool TrackTabControlClick(Handle object, const ToolboxEvent* event);
// While the mouse rests over a pictures-only strip (a point local to the
// port), the tip of the tab under it shows the tab's text.
void ShowTabTip(Point where, Handle object);
// The boolean array named after the object's variable with "_" added;
// false when there is none.
bool FetchTabEnableArray(Handle object, TypedValue* value);
// Tab i is disabled when the enable array has it and its bit i is 0.
bool IsTabEnabled(const TypedValue* enable, int32_t tab);

// --- Look buttons ---
// The rounded push button (look 2) and the rectangular one (look 3) in the
// standard colours: value 0 normal, 1 pressed; a dimmed title is grey (the
// rounded one keeps its colour when grey text is the face colour); the
// default button has an outer frame, the focus a grey ring inside.
void DrawRoundButton(const Rect* rect, int16_t value, bool dimmed, bool isDefault, bool focus, const uint8_t* title);
void DrawRoundButtonTitle(const Rect* rect, int16_t value, bool dimmed, const uint8_t* title);
void DrawLookButton(const Rect* rect, int16_t value, bool dimmed, bool focus, bool isDefault, const uint8_t* title);
void DrawLookButtonTitle(const Rect* rect, int16_t value, bool dimmed, const uint8_t* title);
// A check box (checkBox set) or radio button with its icon ('cicn' 130 to
// 137: check box off, on, off grey, on grey, then the radio button's) at
// the rectangle's left and its title beside it, wrapped when it holds
// returns or is too wide; a disabled part is grey and its title engraved.
// A three-state check box shows its value (0 to 2) as the icon.
void DrawIconButton(bool checkBox, const Rect* rect, const uint8_t* title, int16_t value, bool enabled, bool focus,
                    bool triState);
// The icons alone, as the looks draw them while a click is tracked (grey:
// pressed).
void DrawCheckBoxIcon(const Rect* rect, int16_t value, bool grey, bool triState);
void DrawRadioIcon(const Rect* rect, int16_t value, bool grey);
// Two radio buttons side by side: the first shows the value, the second its
// opposite.
void DrawTwoChoicePart(const Rect* rect, const uint8_t* firstTitle, const uint8_t* secondTitle, int16_t value,
                       bool dimmed, bool focus);
// Frees the icons the painters keep (tests).
void ReleaseCheckIcons();

// --- Colour icons ---
// The icon at its own size with its top-left at the rectangle's, whose
// bottom and right are set to fit it: its one-bit image on the printer's
// port, through copies a picture can record while the port records one,
// else plotted through its mask and colour table.
void PlotColorIcon(Rect* rect, Handle icon);
// The icon engraved (drawn disabled): a light-on-shadow relief of its dark
// pixels on the button face colour.
void DrawEngravedColorIcon(const Rect* rect, Handle icon);
// The icon plotted with its colours lightened halfway to white, or darkened.
void PlotShadedColorIcon(const Rect* rect, Handle icon, bool lighten);
// Halves each channel, and once more those other than the largest when two
// of the halved channels differ by more than 511.
void DarkenColor(RGBColor* color);

// --- Run-time drawing of form objects ---
// The form's scroll position, horizontal in [1], vertical in [0]: objects
// draw at their rectangle less it, so the visible part of the form is the
// window's form area plus it. Each language process carries its own.
extern int16_t FormScroll[2];
struct FormState;
// Draws a chain in the current port, inside the current clip and the
// process's drawing rectangle (the window's form area): each object that
// meets the visible area (grown by 3 for objects with a look part and
// default buttons), fields of the record buffer when withData is set (else
// empty frames), subform area names with areaNames. The form state, when
// given, names the current object and the form whose look draws the
// background. With redraw, external areas are not sent an update.
void DrawFormObjectsClipped(Handle tableDefinition, Handle record, Handle chain, bool withData, bool areaNames,
                            const FormState* state, bool redraw);
// One active object (type 9) by its kind; currentObject is the form's.
void DrawFormObject(Handle object, Handle currentObject, bool redraw);
// Draws one object at its rectangle, its record locked meanwhile; an
// external area given a flag is handed the engine's current event instead.
void RedrawFormObject(Handle object, int16_t flag);
// Tests: when set, stands for drawing an object (redraw true for
// RedrawFormObject) and what the plug-in or method it sets off answers.
extern void (*FormObjectDrawTestHook)(Handle object, bool redraw);
// Whether the object's rectangle meets the area; a line's rectangle is that
// of its two corners, one pixel thicker across.
bool ObjectIntersectsArea(const Rect* area, const Rect* rect, uint8_t type);
// The look part of fields, shapes, texts, active objects, groups and grids;
// 0 for others.
int32_t GetObjectLookPart(Handle object);
// While the process prints: a rectangle lower than a line of the font is
// moved up to be one line high.
void FitRectToFontWhilePrinting(Rect* rect, int16_t font, int16_t size, int16_t face);
// The text justification of a stored code: 0 the system's default, 10
// left, else the code less 10.
int16_t ResolveJustification(int16_t code);
// How a field object's text sits in its box, shown or being entered: its own
// justification code, else numbers to the right and other values by the
// system's text direction.
int16_t FieldTextJustification(int16_t code, uint8_t fieldType);
// While a picture is recorded (a printed page): the comment that keeps the
// pen's scale for the lines that follow, and the one that puts it back.
void EmitPenScaleComment();
void EmitLineScaleComment();
// A line from a rectangle's top-left corner to its bottom-right less the
// pen, or, rising, from its bottom-left to its top-right.
void DrawRectDiagonal(const Rect* rect, bool rising, int16_t penWidth, int16_t penHeight);
// The display mode a picture format gives: its first character's low four
// bits when that is below 32, else 0 (scaled).
int16_t PictureDisplayMode(const uint8_t* format);
// A picture value drawn into the rectangle in a display mode (1 centred, 3
// on the background by the origin and transfer mode of its six-byte
// trailer, 4 top-left, 5 fitted, 6 fitted and centred, else scaled).
void DrawPictureValue(Handle picture, const Rect* rect, int16_t mode);
// Drawing settings of the engine.
struct ObjectDrawingState {
    // Buttons, check boxes and radio buttons are left out of printed forms.
    bool hideControlsInPrint = true;
};
extern ObjectDrawingState gObjectDrawing;
// Drop-down lists and combo boxes: the variable read, the object drawn at
// its scrolled rectangle.
void DrawArrayObjectFromVariable(Handle object);
// The same with the text to show (length-prefixed; null none) and whether
// the object is disabled; rect is already scrolled.
void DrawArrayObject(Handle object, const Rect* rect, const uint8_t* text, bool disabled);

// --- What the form runtime draws through ---
// A form window that shows entered values (one 32-bit entry per field of
// the table: a boolean 0 none, 1 true, 2 false; any other field 0 or the
// handle of the entered text) instead of a record: fields from their
// entries, active objects and subform areas only with data, the rest as
// they are; every object meeting the visible area by plain intersection.
void DrawFormObjectList(Handle tableDefinition, Handle entries, Handle chain, bool withData);
void DrawFieldObjectOutline(Handle object, Handle tableDefinition, Handle entries);
// Redraws offscreen, in chain order, the objects of the chain that meet the
// object's rectangle (grown by 3), within the drawing rectangle.
void DrawFormObjectGroup(Handle tableDefinition, Handle record, Handle chain, Handle object, const FormState* state);
// Tests: told of every group drawn, by the object it was drawn for.
extern void (*FormObjectGroupDrawHook)(Handle object);
// Draws a hierarchical-list object again in its rectangle.
void DisplayHierListObject(Handle object);
// The style bits of an object: a focus frame, a scroll bar.
enum : int32_t { kStyleFocusFrame = 1, kStyleScrollBar = 2 };
int32_t GetFormObjectStyleLong(Handle object);
// Empties a line-value cache (its tables freed), keeping the handle, which
// fills again at its next use.
void ClearLineValueCache(Handle cache);
// Sets the maxima of the form window's scroll bars from how far its page's
// objects reach beyond the form area; answers the vertical bar's value.
int32_t UpdateFormScrollBars(Handle object, FormState* state, int32_t argument);

// --- Clicks on variable-driven objects ---
// Follows a press while the button is down, the rectangle (local) inverted
// while the pointer is inside it; whether the release fell inside. The
// rectangle shows as before in either case.
bool TrackInvertedPress(const Rect& rect);
// A boolean shown as an indicator, clicked: the state it takes (1 and 0
// swap; in query mode not searched (-1) becomes true (1), true false (0)
// and false not searched), drawn in the rectangle with the object's choices.
int16_t FormatIndicatorValue(Handle object, const Rect* rect, int16_t state, bool queryMode);
// A click on a list area (a tab strip over an array): the element under the
// point, among equal parts of the strip, becomes the array's current one;
// true when it changed.
bool TrackPopupObjectClick(Handle object, const ToolboxEvent* event);
// Tracked while the button is held (inverted while the pointer is inside);
// released inside, the variable flips between 0 and 1. True when it did.
bool ToggleObjectValueOnClick(Handle object, const ToolboxEvent* event);
// A look-drawn button: tracked as pressed while the pointer is inside;
// released inside, the variable becomes 1 and the click acts.
bool TrackLookButtonClick(Handle object, const ToolboxEvent* event);
