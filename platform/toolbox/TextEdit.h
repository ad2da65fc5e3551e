// The text edit record and its editing engine: a text of at most 32767
// bytes, wrapped into lines inside a destination rectangle, shown through a
// view rectangle of the record's port, with a selection, a blinking caret,
// keys, mouse selection, styles and the clipboard.
//
// What callers rely on:
// - The landed fields keep their names and `lineStarts` stays last: nLines
//   + 1 offsets in the record's block, the last one the text length. Readers
//   of the line table (TextLineBoundary) walk it directly.
// - Offsets are 16-bit. A change that would take the text past 32767 bytes
//   is refused and changes nothing (text, styles, selection, lines).
// - A record made by TbxTEStyleNew keeps style runs; one made by TbxTENew
//   is monostyled (txFont, txSize, txFace) and its style calls change those.
// - Widths and heights come from the current port's text path
//   (TbxStringWidth, TbxGetFontInfo) with each run's font, size and face, so
//   breaks and offsets follow whatever draws the text.
// - Drawing goes into the record's port (inPort), made current for the call
//   and put back after; a record without a port draws nothing.
// - Coordinates are the port's local ones: the destination rectangle's
//   top-left is where the first line starts.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

#include <vector>

using TEHandle = Handle;

// Answers false to end a mouse-tracking loop (TbxTEClick).
using TEClickLoopProc = bool (*)(TEHandle te);
// Whether the byte at the offset ends a word (double-clicks select between
// two such bytes).
using TEWordBreakProc = bool (*)(const uint8_t* text, int16_t offset);

struct TERec {
    int16_t teLength;
    Handle hText;
    Rect destRect;
    Rect viewRect;
    int16_t selStart;
    int16_t selEnd;
    Rect selRect;       // the caret, or the bounds of the selection's first line
    int16_t lineHeight; // -1: each line's height from its tallest run
    int16_t fontAscent; // -1: each line's ascent from its tallest run
    Point selPoint;     // where the last click fell
    Boolean active;
    Boolean caretState; // the caret is shown
    uint32_t caretTime; // tick of the last blink
    uint32_t clickTime; // tick of the last click
    int16_t clickLoc;   // offset of the last click
    int16_t just;       // 0 and -2 left, 1 centre, -1 right
    int16_t crOnly;     // negative: lines break only at returns
    int16_t txFont;     // the monostyled record's font, size and face
    int16_t txSize;
    int16_t txFace;
    GrafPtr inPort;
    Boolean autoView;
    Handle hStyle;      // the style runs (0 for a monostyled record)
    TEClickLoopProc clickLoop;
    TEWordBreakProc wordBreak;
    int16_t nLines;
    int16_t lineStarts[1]; // nLines + 1 entries in the record's block
};

// A style as the clipboard and the resources keep it (host order here).
struct TEStyle {
    int16_t lineHeight;
    int16_t ascent;
    int16_t font;
    uint8_t face;
    uint8_t filler;
    int16_t size;
    RGBColor color;
};
static_assert(sizeof(TEStyle) == 16);

// One run of a style scrap: the style from `start` on.
struct StyleRun {
    int32_t start;
    TEStyle style;
};
static_assert(sizeof(StyleRun) == 20);

// A style scrap: a 16-bit run count, then the runs (2 + 20 × count bytes).
constexpr int32_t kStyleScrapHeader = 2;

// What TbxTESetStyle and TbxTEContinuousStyle take.
struct TextStyle {
    int16_t tsFont;
    uint8_t tsFace;
    uint8_t filler;
    int16_t tsSize;
    RGBColor tsColor;
};

enum : int16_t {
    kTEDoFont = 1,
    kTEDoFace = 2,
    kTEDoSize = 4,
    kTEDoColor = 8,
    kTEDoAll = 15,
    kTEAddSize = 16,
    kTEDoToggle = 32,
};
enum : int16_t { kTEJustLeft = 0, kTEJustCenter = 1, kTEJustRight = -1, kTEJustForceLeft = -2 };
constexpr int32_t kTEMaxLength = 32767;
// The caret's blink interval in ticks.
uint32_t TbxGetCaretTime();

// --- Records ---
// A new empty monostyled record in the current port's font, size and face
// (null when memory runs out).
TEHandle TbxTENew(const Rect* destRect, const Rect* viewRect);
// A new empty styled record, its one run in the current port's font, size
// and face, black.
TEHandle TbxTEStyleNew(const Rect* destRect, const Rect* viewRect);
// Replaces the text by a copy of length characters (at most 32767; a
// styled record's text takes the style of its first character), re-wraps
// and selects its end; the memory error when the copy cannot be made (the
// record then keeps its text).
OSErr TbxTESetText(const void* text, int32_t length, TEHandle te);
// Selects start to end, both kept within the text (end never before start).
void TbxTESetSelect(int32_t start, int32_t end, TEHandle te);
// The handle of the record's characters (the record's own).
Handle TbxTEGetText(TEHandle te);
// Frees the record, its text and its styles.
void TbxTEDispose(TEHandle te);
// Lays the lines out again: wraps at the destination width after the last
// blank that fits, breaks a longer word at its last fitting character and
// ends a line after each return.
void TbxTECalText(TEHandle te);

// --- Editing ---
// Typing: 8 deletes the selection or the byte before the caret; 28 and 29
// move one byte (a selection collapses to its start or end); 30 and 31 move
// one line at the nearest horizontal position (up from the first line goes
// to 0, down from the last to the end); other bytes replace the selection.
void TbxTEKey(int16_t key, TEHandle te);
// Deletes the selection.
void TbxTEDelete(TEHandle te);
// Inserts the bytes before the selection; both ends move by the length.
void TbxTEInsert(const void* text, int32_t length, TEHandle te);
// The same, the inserted bytes taking the style scrap's runs (starts
// relative to the insertion); without a scrap, the style at the caret.
void TbxTEStyleInsert(const void* text, int32_t length, Handle scrap, TEHandle te);
// The record's style runs (0 for a monostyled record).
Handle TbxTEGetStyleHandle(TEHandle te);
// The style of the character at the offset, with its line height and
// ascent when asked.
void TbxTEGetStyleAt(int16_t offset, TextStyle* style, int16_t* lineHeight, int16_t* ascent, TEHandle te);

// --- Styles ---
// The runs of the selection as a new style scrap handle, starts relative to
// the selection (an empty selection: the style at the caret); 0 for a
// monostyled record.
Handle TbxGetStylScrap(TEHandle te);
// Applies a style scrap's runs to the range, each from its start (relative
// to rangeStart) to the next run's; runs past the data or the range are
// left out.
OSErr TbxTEApplyStyleScrap(int32_t rangeStart, int32_t rangeEnd, Handle scrap, bool redraw, TEHandle te);
// Sets the selection's style: font 1, face 2, size 4, colour 8, all 15,
// add size 16, toggle 32. An empty face makes plain, a face adds its bits;
// with toggle the bits the whole selection has are removed, else added. An
// empty selection sets the style of what is typed next.
void TbxTESetStyle(int16_t mode, const TextStyle* style, bool redraw, TEHandle te);
// Whether the asked attributes (mode bits) are the same over the whole
// selection; the bits of those that are not are cleared, and `style` gets
// the values (for the face, the bits every run has).
bool TbxTEContinuousStyle(int16_t* mode, TextStyle* style, TEHandle te);
void TbxTESetAlignment(int16_t just, TEHandle te);
// The offset nearest the point.
int16_t TbxTEGetOffset(Point point, TEHandle te);
// The point of the offset: h the left edge of its character, v the bottom
// of its line.
Point TbxTEGetPoint(int16_t offset, TEHandle te);
// The heights of lines startLine to endLine (1-based, kept within the lines).
int32_t TbxTEGetHeight(int32_t endLine, int32_t startLine, TEHandle te);

// --- Mouse ---
// A click at the point: places the caret there, or with extend grows the
// selection from its far end; a second click at the same place within the
// double-click time selects the word. While the button stays down the click
// loop is called (false ends the tracking) and the selection follows the
// pointer.
void TbxTEClick(Point point, bool extend, TEHandle te);
void TbxTESetClickLoop(TEClickLoopProc proc, TEHandle te);
void TbxTESetWordBreak(TEWordBreakProc proc, TEHandle te);

// --- Showing ---
// The highlight and the caret show only while the record is active.
void TbxTEActivate(TEHandle te);
void TbxTEDeactivate(TEHandle te);
// Blinks the caret every TbxGetCaretTime ticks.
void TbxTEIdle(TEHandle te);
// Draws the lines that meet the rectangle, each run in its style, then the
// highlight and the caret (the caller erases).
void TbxTEUpdate(const Rect* rect, TEHandle te);
void TbxTEAutoView(bool on, TEHandle te);
// With automatic view on, scrolls the destination so the selection's start
// is inside the view.
void TbxTESelView(TEHandle te);
// Moves the destination rectangle (the text) by (dh, dv) and redraws.
void TbxTEScroll(int16_t dh, int16_t dv, TEHandle te);

// --- Clipboard ---
// The TextEdit scrap sits beside the desk scrap. Cut and copy fill it and,
// for a styled record, the desk scrap ('TEXT' and 'styl', the runs most
// significant byte first as resources hold them). Paste takes the desk
// 'TEXT' first whenever the desk scrap changed since the TextEdit scrap last
// met it, so every record pastes what was last put on the clipboard.
void TbxTECut(TEHandle te);
void TbxTECopy(TEHandle te);
void TbxTEPaste(TEHandle te);
// Inserts the clipboard's text with its styles.
void TbxTEStylePaste(TEHandle te);
// The TextEdit scrap to the desk scrap, and back (noTypeErr, and an empty
// TextEdit scrap, when the desk holds no 'TEXT').
OSErr TbxTEToScrap();
OSErr TbxTEFromScrap();
int32_t TbxTEGetScrapLength();
void TbxTESetScrapLength(int32_t length);

// The desk scrap's 'styl' form of a host-order style scrap, and back (runs
// past the data are left out; false for fewer than two bytes).
void StyleScrapToResource(const uint8_t* scrap, int32_t size, std::vector<uint8_t>* out);
bool StyleScrapFromResource(const uint8_t* data, int32_t size, std::vector<uint8_t>* out);
