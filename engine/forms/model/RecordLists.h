// The form objects the form runtime draws and tracks beside the plain ones:
// picture cells, three-dimensional buttons, and the record list engine with
// its line-value cache.
//
// Picture cells. A picture pop-up menu (kind 17) and a picture button (kind
// 27) show one cell of a picture cut into a grid of equal cells, chosen by
// the numeric value of the object's variable. The object's title describes
// the grid: columns, rows, the picture (":n" a 'PICT' resource, "?n" a
// picture of the engine's resource manager, anything else the name of a
// picture variable), then for a menu its margins and flags, for a button its
// flags and animation interval, separated by the language's parameter
// separator. Cells are numbered row by row from 1.
//
// Three-dimensional buttons (kinds 18 to 20 and the grid, 22) are frames the
// look draws raised or pressed over whatever lies under them; their state is
// the numeric value of the variable.
//
// Record lists: see RecordListState.h for the state each process keeps.
#pragma once

#include "engine/forms/model/RecordListState.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>
#include <utility>
#include <vector>

struct TypedValue;
struct FormState;

// --- Picture cells ---
// Flags of a picture button's description.
enum : int16_t {
    kCellStepFromShown = 1,    // step from the value shown during the click
    kCellWrap = 2,             // wrap around at both ends
    kCellRollover = 16,        // a cell shows while the mouse is over it
    kCellMomentary = 32,       // back to the first cell after the click
    kCellTransparent = 64,     // drawn transparently over what lies under it
    kCellDisabledCell = 128,   // the last cell shows while disabled
};
// The description last parsed: one set for the engine, read again before
// every use. The picture is owned when it was read from a variable.
struct PictureCellDescription {
    int16_t columns = 0;
    int16_t rows = 0;
    Handle picture = 0;
    bool ownsPicture = false;
    int16_t horizontalMargin = 0;
    int16_t verticalMargin = 0;
    int16_t flags = 0;
    int32_t interval = 0;
};
extern PictureCellDescription gPictureCells;
// Parses the description (a length-prefixed text) into gPictureCells,
// releasing the picture the previous one owned.
void ParsePictureCellDescription(const uint8_t* description, bool menu);
// Parses and hands out the parts (any pointer may be null); false when the
// description names no picture.
bool GetPictureCellDescription(const uint8_t* description, bool menu, Handle* picture, int16_t* columns,
                               int16_t* rows, int16_t* flags);
// Releases what the parsed description owns.
void ReleasePictureCellDescription();
// The cell's rectangle within the frame; false for a cell outside 1 to
// rows x columns (or a grid without cells).
bool GetPictureCellRect(const Rect* frame, int32_t cell, int16_t columns, int16_t rows, int16_t columnGap,
                        int16_t rowGap, Rect* out);
// The cell under the point, or the default outside the rectangle or when the
// grid has no cells.
int32_t HitTestGridCell(const Rect* rect, int16_t columns, int16_t rows, int32_t fallback, Point point);
// Draws the cell of the parsed description's picture so that it fills the
// rectangle; dimmed with the flag; a grey frame when there is no picture.
void DrawPictureCell(const PictureCellDescription* description, const Rect* rect, int32_t cell, bool dim);
// The cell for the variable's value: base 0 for menus, 1 for buttons.
void DrawPictureCellForValue(Handle object, const Rect* rect, int32_t base);
void DrawPictureMenuObject(Handle object, const Rect* rect);
void DrawPictureButtonObject(Handle object, const Rect* rect);
// Pops the grid up under the mouse; true when a cell was chosen.
bool TrackPictureMenuObject(Handle object, const ToolboxEvent* event);
// The pop-up grid's definition callback (draw 0, choose 1, size 2, place 3,
// redraw the highlight 16967).
void PictureGridMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item);
// Steps the button while the mouse stays down; true when the click was taken.
bool TrackPictureButtonClick(Handle object, const ToolboxEvent* event, void* lookProc);
// At idle: rollover and animation; true when the button must be redrawn.
bool StepPictureButtonObject(WindowPtr window, Handle object, const Rect* visible, Handle region);
// Tests: the menu's grid position relative to the mouse, the last step.
struct PictureMenuPlacement {
    int16_t top = 0, left = 0;
};
extern PictureMenuPlacement gLastPictureMenuPlacement;

// --- Three-dimensional buttons ---
constexpr uint8_t kButtonGrid3DKind = 22;
void DrawThreeDButtonObject(Handle object, const Rect* rect);
// The click on a push, toggle or radio button; true when the look tracked it.
bool TrackButtonObjectClick(Handle object, bool repeat, FormState* state, int16_t modifiers);
void DrawButtonGridObject(Handle object, const Rect* rect);
// True when the look answered another cell, which was stored.
bool TrackButtonGridClick(Handle object);
// Whether the form runtime sets the object's variable back to 0 after a click.
bool IsMomentaryButtonObject(Handle object);
// Turns off the other radio buttons of the form whose variable names start
// with the same letter.
void ClearRadioButtonGroup(Handle chain, Handle object);
// The long value of a numeric variable: reals truncated, eight-byte values
// by their low word, other types 0.
int32_t NumericObjectLong(const TypedValue* value);
// Stores a number into the object's numeric variable by its type: a real
// gets a real, a long a long, an eight-byte value its low word; any other
// value is replaced by a real.
void StoreNumericObjectValue(Handle object, int32_t n);
// The frame of a framed text object, drawn by the look.
void DrawFramedTextFrame(const Rect* rect, Handle text, int16_t justification, void* lookProc);

// --- Record lists ---
// List titles, the empty-list picture and the scroll-bar bracket act only
// while the user works in the user environment (gShell.userEnvironment).
// The record list state and the last drag's description of the running
// process.
RecordListState* CurrentRecordListState();
DragDescription* CurrentDragDescription();
// Forgets an ending process's last drag, freeing the kinds it offered.
void ReleaseProcessDragState(const void* process);
void SaveRecordListState();
void RestoreRecordListState();
// Around a long operation on the user process's displayed list: whether the
// busy flag was set before; the second takes that answer back.
bool ActivateListScrollBarsOnce();
void RestoreListScrollBars(bool previous);
// Shared state of the record lists (the user process's).
struct RecordListGlobals {
    uint8_t scrollBarsBusy = 0;
    // The cache of the user process's own list.
    Handle userListCache = 0;
    // Tests: counts of records loaded and methods run for lines.
    int64_t recordLoads = 0;
    int64_t methodRuns = 0;
};
extern RecordListGlobals gRecordLists;
void ResetRecordLists();
int32_t GetRecordListScrollScale();
void InvertRecordLine(int32_t line, const Rect* listRect);
void InvertSelectedRecordLines(int16_t table, const Rect* listRect);
void RedrawRecordList(int16_t table, const Rect* listRect, bool buffered, bool headerOnly);
void ScrollRecordList(Handle control, int16_t part, int16_t table, const Rect* listRect, Handle verticalBar,
                      Handle horizontalBar, FormState* state);
void ScrollRecordListLineUp(int16_t table, const Rect* listRect, Handle verticalBar);
void ScrollRecordListLineDown(int16_t table, const Rect* listRect, Handle verticalBar);
void PrepareRecordLine(int32_t position, int32_t record, int16_t table);
void PrepareRecordLineValues(int32_t position, int32_t record, int16_t table);
void RestoreAfterRecordLine(int16_t table);
void ReleaseRecordLine(int16_t table);
void RefreshListAreaObjects(Handle chain, int16_t table);
// What an empty line template left under the value objects of its first
// slot in the current port's pixels: for each value whose rectangle shows
// one colour all over (and that no value before it in the line overlaps),
// that colour. A line drawn into a slot that is a copy of the first leaves
// out the erase of a value whose back colour is that very colour.
struct LineTemplateColors {
    GrafPtr port = nullptr;
    std::vector<std::pair<Handle, uint32_t>> colors;
};
LineTemplateColors NoteLineTemplateColors(Handle chain, const Rect& firstSlot);
// Draws the line's values; `noted` (or null) is the template the line's
// slot is a copy of. Each value clips to its own rectangle; with
// `keepValueClip` the port's clip is left as the last value set it and the
// caller puts it back, else it comes back after the line.
void DrawRecordLine(Handle tableDefinition, Handle record, Handle chain, Handle cache,
                    const LineTemplateColors* noted = nullptr, bool keepValueClip = false);
void DetailAreaNeedsFullDrawing(bool* needed, int16_t table);
void DrawEmptyRecordList(const uint8_t* message, int16_t pictureId, int16_t table);
// Draws the band's objects of the chain without their values: the line
// template of the fast path.
void DrawRecordListHeader(Handle tableDefinition, Handle record, Handle chain);

// --- Line-value cache ---
Handle NewLineValueCache();
bool NewLineValueTable(Handle cache);
bool AddFieldValueToLine(Handle cache, Handle tableDefinition, Handle record, int16_t field);
bool AddVariableValueToLine(Handle cache, const TypedValue* value, bool flag);
void RewindLineValueCache(Handle cache);
// The next entry of the current table, or null; *flag gets its bit 15.
const LineValueEntry* NextLineValue(Handle cache, bool* flag);
void NextLineValueTableRound(Handle cache);
bool GetLineHighlight(Handle cache);
void SetLineHighlight(Handle cache, bool on);
void DisposeLineValueTable(Handle table);
void DisposeLineValueCaches(Handle cache);
// Tests: the number of tables and whether the cache fills (true) or replays.
int32_t CountLineValueTables(Handle cache);
bool IsLineValueCacheFilling(Handle cache);

// --- Text fitting ---
// The text itself when it fits the width; otherwise a shortened copy ending
// with the ellipsis in a shared buffer that the next call overwrites.
const uint8_t* FitTextToWidth(const uint8_t* text, int16_t width);
constexpr uint8_t kEllipsisCharacter = 201;
