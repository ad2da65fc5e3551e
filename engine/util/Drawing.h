// What the engine's windows, forms, dialogs, lists and editors share to
// draw and to interact: texts in boxes, the colour codes and look colours of
// the current port, picture recolouring and engraving, engine windows kept
// reachable, the mouse and modifier keys, control tracking, long pop-up
// menus and text keys.
#pragma once

#include "engine/util/UtilState.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

// --- Text in a box ---
// Texts are bytes (a two-byte script never has a character split) in the
// current port's font. A carriage return ends a paragraph. Justification:
// -2 forced left, 0 the system direction's (left, or right when the system
// runs right to left), -1 right, 1 centred.

// The longest run of bytes a line holds; longer paragraphs draw in pieces.
constexpr int32_t kBoxLineLimit = 1000;

// Draws the text in the box: one line, cut at the last whole character that
// fits, when the box is at most one and a half lines high; word-wrapped
// otherwise, stopping at the box's bottom.
void DrawTextInBox(const uint8_t* text, int32_t length, const Rect* box, int16_t justification);
// Wraps the text to a width without drawing: answers the line height and
// sets the widest line's width plus 1 and the lines' total height (both 0
// for an empty text or a width below 1).
int16_t MeasureTextInBox(const uint8_t* text, int32_t length, int16_t* widest, int16_t* height, int16_t width);
int16_t MeasurePStringInBox(const uint8_t* text, int16_t* widest, int16_t* height, int16_t width);
// The bytes of the first line of the text wrapped to the width: all (at most
// 1000) when they fit, else up to a break, at least 1; 0 for no text.
int32_t FitTextInWidth(const uint8_t* text, int32_t length, int16_t width);
// Fills offsets (count + 1 values) with the pixel offsets of the character
// boundaries of the longest prefix (at most count bytes) that fits the
// width, in a two-byte script of all count bytes; answers that prefix's
// length.
int16_t MeasureCharOffsets(int16_t count, const uint8_t* text, int16_t* offsets, int16_t width);
// The current font's line height: ascent + descent + leading + 1.
int16_t CurrentLineHeight();

// --- Colour codes ---
// A colour value is 0xRRGGBB; -1 and -2 stand for the look's default text
// and background colours. A colour code is 0-7 the classic colours (black,
// white, red, green, blue, cyan, magenta, yellow), 1000 and 1001 the look's
// default text and background, 256-511 entries of the engine palette.

// The RGB values of codes 0-7, as 0xRRGGBB.
extern const int32_t StandardColorValues[8];
// Each byte of the value in both halves of its 16-bit component, and back.
void ColorValueToRGB(int32_t value, RGBColor* color);
int32_t RGBToColorValue(const RGBColor* color);
// The default text colour in front, white behind.
void ResetPortColors();
// Also the pen and a white background pattern.
void ResetPenAndColors();
// 'pltt' 1010, loaded on the first call (0 when there is none).
Handle GetEnginePalette();
// The colour value of an entry of the engine palette; an index outside its
// entries takes the last; 0 without a palette.
int32_t PaletteColorValue(int32_t index);
// The number of entries of the engine palette (0 without one).
int32_t EnginePaletteCount();
// The colour values of a foreground and a background code (0 behind is
// white, 1 behind black).
void ResolveColorCodes(int16_t foreground, int16_t background, int32_t* foregroundValue, int32_t* backgroundValue);
// Sets the current port's colours from two codes (codes above 511 are cut
// to 511).
void SetColorsByCode(int16_t foreground, int16_t background);
// The first entry of the palette-mode palette of the value; -1 when none.
int16_t FindPaletteColorIndex(int32_t value);
// Whether the look draws text on the face grey (the alternate colours):
// never while the current process prints.
bool LookWantsAlternateColors();
// Sets a control's value (only when it differs) without drawing it, marks
// its list scroll bar form inactive, then shows it.
void SetControlValueQuietly(Handle control, int16_t value);
// Whether the current process prints (process 0 never does).
bool IsCurrentProcessPrinting();

// A look's answer to a colour request.
struct LookMessage;
using LookProc = int32_t (*)(LookMessage* message);
// Sets two colour values (both 0 or more) directly, or asks the procedure
// (the current look when none) for its colours of those codes.
void SetLookColors(int32_t foreground, int32_t background, LookProc procedure);
// The same for a list item or a variable of a value type: the look learns
// the type's colour kind and the type.
void SetListItemColors(int32_t foreground, int32_t background, int16_t itemType, LookProc procedure);
// The colour kind a look is told for a value type.
int16_t ColorKindOfType(int16_t type);
// As SetLookColors for a form object (null: a plain request): a field or
// variable object's own look procedure is asked, with the colour kind of the
// field (7 for a field of type 6, else 8; its definition the one given, else
// its table's, else the process's current table's) and the flag 1 when its
// entry attributes make it not enterable; or of the variable's type, the
// type in the flag.
void SetObjectColors(int32_t foreground, int32_t background, Handle object, Handle fieldTable);
// The background colour of the current look's standard colours (the port's
// colours are as before afterwards).
void GetLookBackgroundColor(RGBColor* color);

// --- Look requests ---
// Hands a rectangle to a look (message 3, part kind 0): look 1 while the
// printer's port is current, else the procedure, else the current look; the
// look's answer.
int32_t CallLookForRect(const Rect* rect, LookProc procedure);
// Has the default look (look 3) draw a part of a kind and variant in the
// rectangle, in its standard colours (background -2, text -1); the port's
// colours are reset after.
void DrawLookFrame(const Rect* rect, int16_t part, int16_t variant);
void DrawLookFrame24(const Rect* rect);
void DrawLookFrame84(const Rect* rect);
void DrawLookFrame25(const Rect* rect);
void DrawLookFrame15(const Rect* rect);
// Prepares a caller's message to draw a progress bar part (kind 11) in the
// rectangle: state flags 0x12 added, the look's text and background colours,
// no extra data.
void InitLookDrawRecord(const Rect* rect, LookMessage* message);
// Has the default look draw a progress bar from the first value to the
// maximum showing the second (the option its indicator flags, the title its
// labels' format), in the engine's alternate text colour on the face grey.
// A progress thermometer passes 0, its value twice, the maximum, 0 and no
// title.
void DrawThermometerBar(LookMessage* message, double first, double second, double third, double maximum,
                        int16_t option, const uint8_t* title);

// --- Style sheets ---
// A style-sheet list is a CountedList of 238-byte entries: the name (a
// PString of up to 31 characters), the 16-bit id at 32 and three 68-byte
// font blocks at 34, 102 and 170 (the second read on systems before version
// 4, the third on later ones). A font block: the font name (PString of up to
// 63 characters, or a length byte of 0x80 or above that is itself a font
// number), the font number at 64, the size at 66 and the style bits at 67.
constexpr int16_t kStyleSheetEntrySize = 238;
constexpr int32_t kStyleSheetIdOffset = 32;
constexpr int32_t kStyleBlock0Offset = 34;
constexpr int32_t kStyleBlock1Offset = 102;
constexpr int32_t kStyleBlock2Offset = 170;
constexpr int32_t kFontBlockNumberOffset = 64;

// Loads the structure's 'Styl' 128, or makes it from the engine's default
// style 'Styl' 803 and stores it, when no list is current.
void LoadStyleSheets();
// Drops the current list without releasing it (the resource manager owns it).
void ForgetStyleSheets();
// Fills each entry's font number of the running system's block from its name.
void ResolveStyleSheetFonts(Handle list);
// The font, size and style of the last entry with the id; font 1, size 0,
// style 0 for id -1 or an id no entry has. Each out may be null.
void GetStyleSheetFont(int16_t id, int16_t* font, int16_t* size, int16_t* style);
// The 0-based index of the id's entry (-1 when none), and the id at an index
// (0 outside the entries).
int16_t StyleSheetIndex(int16_t id);
int16_t StyleSheetIdAt(int16_t index);
// Sets the port's font, size and style (with the extra bits) from the id.
void ApplyStyleSheet(int16_t id, int16_t extraStyle);
// Applies the style and answers its line height.
int16_t StyleSheetLineHeight(int16_t id);
// Whether style tables are read in their system-look font block (the third
// of an entry; else the second).
bool StyleSheetUsesSystemBlock();
// Makes the 'Stl#' table of the id current (one table serves each block of
// 3000 ids, read on the block's first use); answers the previous table.
Handle SelectStyleSheetTable(int16_t id);
// Makes a table current again (what SelectStyleSheetTable answered).
void SetStyleSheetTable(Handle table);
// Writes a copy of the current list (loaded first) into the current toolbox
// resource file as 'Stl#' id, without a name; nothing when no copy can be
// made or the file holds that id already.
void WriteStyleSheetTable(int16_t id);
// In every entry of the current table with the name (compared as variable
// names), font block 1-3 takes the font name (up to 63 characters) and its
// number, and the size and style when above 0.
void SetStyleSheetFont(const uint8_t* name, int16_t block, const uint8_t* fontName, int16_t size, int16_t style);

// --- Picture index ---
// 'PIC#' 128: a 16-bit count, then 34-byte entries of a name (PString of up
// to 31 characters) and the id of the structure's 'PICT' that holds it.
void LoadPictureIndex();
// Entry n (0-based): its id and name (id 0 and no name beyond the entries);
// for a negative n the id is n and the name that of the engine's own 'PICT' -n.
void GetPictureNameAndId(int16_t n, int16_t* id, uint8_t* name);
// The name of the first entry of the id (false and no name when none).
bool FindPictureName(int16_t id, uint8_t* name);
// The id of the first entry of the name (0 when none).
int16_t FindPictureIdByName(const uint8_t* name);
// The picture choice dialog: its list takes the index's entries (name and
// id; the first selected); choosing an id sets the dialog's "vIndex" to it
// and its "vPict2" to a copy of the structure's 'PICT' of that id as a
// picture value; the id of entry n (from 0), or of the selected item for -1
// (0 when none); closing forgets the index.
struct HierList;
struct DialogContext;
void FillPictureChoiceList(HierList* list);
void PictureChoiceSelect(DialogContext* dialog, int16_t id);
int16_t SelectedPictureId(HierList* list, int16_t n);
void ClosePictureChoice();

// --- Form objects ---
// The event mask the form readers give field and active objects of older
// forms: 0x9801FA, or 0x9801F0 with the flag (the type does not matter).
int32_t DefaultObjectEventMask(int16_t type, bool flag);
// Fills a plug-in area's event block from its active object record (the
// private data handle is left locked for the caller to unlock); the caller's
// four values are the caller's to put in.
struct AreaEventBlock;
void FillAreaEventBlock(Handle object, AreaEventBlock* block);
// Gives a form object event 16 with four values: a plug-in area whose
// plug-in wants area events first gets them in its event block (event 602)
// as it is drawn; unless it answers 0x600, the object is redrawn for event
// 16 (value1 and value3 the record's first and second value, value2 its
// answer, value4 its further word), and when the method leaves that word
// -1 the entries it added to the current form's pending list go to the
// form runtime with value4. A chart area gets the chart's default options;
// an active object whose value3 is a table number takes that table's
// current record number (the selection record's field it copies).
void CallFormObjectEvent(Handle object, int16_t value1, int16_t value2, int16_t value3, int16_t value4);
// The number the decimal digits at the end of a PString make (0 without).
int32_t TrailingNumberOfPString(const uint8_t* text);

// --- Port colours and drawing procedures ---
struct BitMap;
struct PixMap;
struct QDProcs;
using BitsProc = void (*)(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect,
                          int16_t mode, Handle maskRegion);

// A port's background and foreground, saved to be put back.
struct ColorSaveRecord {
    RGBColor background;
    RGBColor foreground;
};
// What installing a bit-image procedure replaced: the port, the procedure it
// had (none when it had no record of its own), and whether it had a record.
struct BitsProcSave {
    GrafPtr port;
    BitsProc replaced;
    bool hadRecord;
};

GrafPtr GetCurrentPort();
void GetPortForeColor(GrafPtr port, RGBColor* color);
void GetPortBackColor(GrafPtr port, RGBColor* color);
bool EqualRGB(const RGBColor* a, const RGBColor* b);
// Colours are set back only where they differ from the port's present ones.
void SavePortColors(ColorSaveRecord* save);
void RestorePortColors(const ColorSaveRecord* save);
// In colour drawing only (false otherwise): saves, then sets the default
// text colour on white.
bool SaveAndResetColors(ColorSaveRecord* save);
void RestoreSavedColors(const ColorSaveRecord* save);
// True without a current look record or when its kind is not 0.
bool LookIsNotPlain();

// A port's drawing-procedure record (null: the standard procedures).
void SetPortGrafProcs(GrafPtr port, QDProcs* procs);
QDProcs* GetPortGrafProcs(GrafPtr port);
// Gives a port without a record the whole given one (answers null); else
// swaps only the bit-image procedure and answers the one it had.
BitsProc SwapPortBitsProc(GrafPtr port, QDProcs* procs);
// Put the procedure into the current port (never the printer port's);
// RemoveTransparentBitsProc undoes any of the three.
void InstallTransparentBitsProc(BitsProcSave* save);
void InstallRecolorBitsProc(BitsProcSave* save);
void InstallRecolorBitsProcB(BitsProcSave* save);
void RemoveTransparentBitsProc(BitsProcSave* save);
// Plots a colour icon record (PlotColorIcon) through a recoloured copy of
// its colour table: pure greys become the look's colours (black the
// alternate text colour, white the highlight colour, greys near 0xC000 the
// face grey, near 0x4000 the shadow grey); its own table is put back. When
// no copy can be made the icon is plotted as it is.
void PlotColorIconRecolored(Rect* rect, Handle icon);
// The standard transfer in the transparent mode (36).
void TransparentBitsProc(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                         Handle maskRegion);
// Recolour a pixel map in place to the face grey's two tones (RecolorBitsProc:
// face grey stays, text and shadow colours become the mid grey, the rest the
// highlight colour) or lighten its face grey (RecolorBitsProcB), then
// transfer it; an indexed map is drawn through a recoloured copy of its
// colour table.
void RecolorBitsProc(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                     Handle maskRegion);
void RecolorBitsProcB(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                      Handle maskRegion);
// The current port's clip becomes the region within the rectangle, or
// within the oval inscribed in it.
void ClipToRectAndRegion(Handle region, const Rect* rect);
void ClipToOvalAndRegion(Handle region, const Rect* rect);
// Other names the engine's code takes these by (the address of a procedure
// is taken through ReturnPointer, which answers its argument).
void GetPortForeColorFwd(GrafPtr port, RGBColor* color);
void GetPortBackColorFwd(GrafPtr port, RGBColor* color);
QDProcs* GetPortGrafProcsB(GrafPtr port);
void* ReturnPointer(void* pointer);
// A port's rectangle.
void CopyPortRect(GrafPtr port, Rect* out);
// An entry of a colour table (8 bytes: its value, then its colour).
struct ColorSpec {
    int16_t value;
    RGBColor rgb;
};
// The entry becomes white when its three components agree with the face
// grey's in their top four bits.
void WhitenFaceColorEntry(ColorSpec* entry);
// Plays the picture into the rectangle with picture draw mode 1 and the
// library's picture option for the screen (for the page while printing to
// the printer's port), the memory reserve kept whole meanwhile; the mode and
// option are put back.
void DrawPictureSafely(Handle picture, const Rect* rect);
// The same; with the flag the picture's bit images are drawn transparent
// (their white pixels leave what lies behind), the background left white.
void DrawPictureTransparent(Handle picture, const Rect* rect, bool transparent);
// Moves the rectangle's pixels by (dh, dv); with the flag the uncovered area
// is erased in the look's background (the port's colours put back after).
void ScrollRectContents(const Rect* rect, int16_t dh, int16_t dv, bool erase);
// Redraws what the rectangle shows, engraved in the face and shadow greys;
// nothing while a picture records, the port has a drawing-procedure record
// or the process prints to the printer port.
void EngraveRectContents(const Rect* rect);

struct GrafPort;
struct Cursor;

// --- Windows, mouse and keyboard ---
// The title bar height the placement rules count with.
constexpr int16_t TitleBarHeight = 20;
// The frame's border width, kept at start-up from the system metrics.
extern int16_t WindowBorderWidth;
// Whether the next window is kept reachable: 1 at load and after every
// creation; NewEngineWindow sets it for its own creation.
extern uint8_t KeepWindowOnScreen;
// A window of the engine: the registry is told its kind, then it is placed
// and created (PlaceAndCreateWindow).
GrafPort* NewEngineWindow(const Rect* bounds, uint8_t keepOnScreen, const uint8_t* title, bool visible,
                          int16_t procID, int32_t kind, GrafPort* behind, bool closeBox, int32_t refCon);
// Creates the window, first moving a rectangle whose title bar would be out
// of reach to (50, 20), or (80, 20) under the tool bar; a bottom of -1000
// or less marks a window parked out of sight on purpose.
GrafPort* PlaceAndCreateWindow(void* storage, const Rect* bounds, const uint8_t* title, bool visible,
                               int16_t procID, GrafPort* behind, bool closeBox, int32_t refCon);
// The main window's area: the frame's client area (below the tool bar), or
// the desktop's when the engine runs without a frame.
void GetMainWindowArea(Rect* area);
// A message window of a language process: class 1, the registry's next
// kind, in front of all windows.
GrafPort* NewWindowForProcess(const Rect* bounds, const uint8_t* title, uint8_t visible, int16_t procID,
                              bool closeBox, int32_t refCon);
void BringWindowToFront(GrafPort* window);
// Sets the title only when it differs from the window's.
void SetWindowTitleIfDifferent(GrafPort* window, const uint8_t* title);
// Whether the engine keeps its windows' titles up to date (the user
// environment's windows do): on unless start-up turns it off.
extern uint8_t WindowTitlesManaged;
// The same, only while titles are managed and the current process is the
// user process (process 1).
void SetWindowTitleIfChanged(GrafPort* window, const uint8_t* title);
// The window's port rectangle in screen coordinates.
void GetWindowRectGlobal(GrafPort* window, Rect* rect);

// Whether the window is registered, not floating (a floating window takes
// no part in activation), and its process (or, without a live process, its
// registry entry) is active.
bool IsWindowOfActiveProcess(void* window);
// False while the engine is inside a toolbox event call or plug-in code
// (ExternalCallFlag). Otherwise, without a window: whether the front window
// belongs to the current process; with one: whether it is the front-most
// visible registered window of an active process.
bool IsFrontWindowOfProcess(void* window);
// For a mouse-down in the menu bar: *choice the menu choice (menu id in the
// high word, item in the low) and true; false for any other event.
struct ToolboxEvent;
bool MenuBarClickChoice(const ToolboxEvent* event, int32_t* choice);
// The context value of the first window from the front, palettes skipped,
// that the window reference list holds as kind 1, 2 or 5; 0 without one.
void FrontWindowContextValue(int32_t* value);
// The clip becomes its intersection with the rectangle: whether that is
// not empty.
bool RectMeetsPortClip(const Rect* rect);
// The region becomes the clip, then goes.
void SetClipAndDispose(Handle region);
// Dialog item procedures: the item's box painted grey (pattern bit clear)
// while the procedure's own flag (0, 1, 2) is set, or framed by a 1 × 1
// black pen; in the window's process, on the reset colours, clipped to the
// port.
extern uint8_t GreyDialogItemFlags[3];
void GreyDialogItemA(WindowPtr dialog, int16_t item);
void GreyDialogItemB(WindowPtr dialog, int16_t item);
void GreyDialogItemC(WindowPtr dialog, int16_t item);
void FrameDialogItem(WindowPtr dialog, int16_t item);

// Whether the strip just above the rectangle's top meets the screen (the
// window's title bar can be reached).
bool IsTitleBarOnScreen(const Rect& rect);
// A rectangle whose title bar is out of reach is centred in the main window
// area, or put 10 pixels inside its corner when it does not fit.
void CenterRectOnScreen(Rect* rect);
// Swaps top and bottom, left and right, so that the rectangle is not inverted.
void NormalizeRect(Rect* rect);
// The rectangle of the window placement mode ('CUST' 26): 0 and 1 the main
// window area less the frame, 2 the customised rectangle, 3 that rectangle
// centred; another mode leaves it.
void AdjustRectForWindowFrame(Rect* rect);

// Draws the text cut with "..." to fit the width (never splitting a
// two-byte character); nothing when nothing fits.
void DrawTextTruncated(const uint8_t* text, int16_t length, int16_t width);
void DrawPStringTruncated(const uint8_t* string, int16_t width);

bool IsMouseStillDown();
bool IsMouseStillDownFwd();
// The still-down state; with a port it is made current first, with a point
// the mouse position in the current port.
bool GetMouseState(GrafPort* port, Point* where);
bool PollMouse(GrafPort* port, Point* where);
// A click no hand holds (one a method posted, or a key that clicks a
// button) is a whole click at its point: while a release point is set
// (global coordinates), GetMouseState answers the button released there.
// The scope puts back what was set before.
class SyntheticReleaseScope {
public:
    explicit SyntheticReleaseScope(const Point* global);
    ~SyntheticReleaseScope();
    SyntheticReleaseScope(const SyntheticReleaseScope&) = delete;
    SyntheticReleaseScope& operator=(const SyntheticReleaseScope&) = delete;

private:
    bool hadPoint_;
    Point savedPoint_;
};
// Sets the cursor (the arrow when none), unless a window is given and the
// mouse lies over another window in front of it.
void SetCursorShape(const Cursor* cursor, GrafPort* window);
// Whether key k of the toolbox key map is held (bit 0x80 >> (k mod 8) of
// byte k / 8).
bool KeyMapKeyDown(int key);
// Whether Option (key 58) or Shift (key 56) is held in the key map.
bool OptionKeyDown();
bool ShiftKeyDown();
bool IsControlKeyDown();
// Follows a press in the zoom box: true when released inside.
bool TrackZoomBox(int16_t part, GrafPort* window, Point start);
// A text edit record scrolls its selection into view as it changes (or not).
void EnableTextAutoView(Handle textEdit);
void DisableTextAutoView(Handle textEdit);
// Whether a window reference record is of kind 1 (its first byte) with bit
// 0x10 of its byte 15 set.
bool IsFirstKindWithFlag10(const uint8_t* record);
// Installed in place of the toolbox's SystemTask: the library's message
// pump, then the scheduler's time-slice check.
void YieldCallback();

// --- Control tracking, pop-up menus and text keys ---
// Puts PatchedTrackControl in place of the toolbox's control tracking
// (start-up, once).
void InstallTrackControlPatch();
using ControlActionProc = void (*)(Handle control, int16_t part);
int16_t PatchedTrackControl(Handle control, Point start, ControlActionProc action);
int16_t TrackControlThrottled(Handle control, Point start, ControlActionProc action);
// The wrapper every tracking calls: the caller's procedure at most once per
// 3 ticks, and only while the tracking process is current.
void ThrottledActionProc(Handle control, int16_t part);
// The tracking state (tests read it).
struct ControlTrackingState {
    using TrackRoutine = int16_t (*)(Handle, Point, ControlActionProc);
    TrackRoutine replaced = nullptr;
    ControlActionProc wrapper = nullptr;
    ControlActionProc callerAction = nullptr;
    int16_t trackingProcess = -1;
    uint32_t lastActionTick = 0;
};
extern ControlTrackingState gControlTracking;

// Pop-up menus of any length: (menu id << 16) | item, 0 for none.
int32_t PopUpMenuAtPoint(Point point, int16_t menuId, int16_t item, int32_t option1, int32_t option2);
int32_t PopUpMenuSelectLong(Handle menu, int16_t top, int16_t left, int16_t item, int32_t option1, int32_t option2);

// One key for a text edit record: Home, End, arrows with command (words)
// and shift (extension); other keys go to the record.
void HandleTextEditKey(int16_t key, int16_t modifiers, Handle textEdit);
int16_t PreviousCharOffset(int16_t offset, Handle textEdit);
int16_t NextCharOffset(int16_t offset, Handle textEdit);
int16_t PreviousWordOffset(int16_t offset, Handle textEdit);
int16_t NextWordOffset(int16_t offset, Handle textEdit);
// The text key state: the record whose anchor is kept, the anchor, and
// whether the selection's start is the moving end of vertical moves.
struct TextKeyState {
    Handle record = 0;
    int16_t anchor = 0;
    uint8_t startMoves = 0;
};
extern TextKeyState gTextKeys;
