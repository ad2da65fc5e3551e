// Text objects: styled text in a toolbox text edit record, optionally
// framed, rotated and carrying field references.
//
// The record is kept unbound (no port) and is bound to the current port
// only for the one toolbox call of each wrapper below, so an object can be
// drawn or measured into any port. A wrapper that takes a draw flag lays
// the text out hidden when the flag is clear: the record's rectangles move
// far outside the port for the call, keeping their width.
//
// A field reference list is a handle with an int16 count and that many
// int32 handles of entries, in increasing order of start; an entry is the
// bytes a chart document stores for it (start from 1, length, table, field,
// the lengths of its two texts, two kept bytes, then the texts).
#pragma once

#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/TextEdit.h"

// --- The record, bound for one call ---
// A styled record over the two rectangles, left unbound.
OSErr NewTextEditRecord(ChartArea* area, const Rect* destination, const Rect* view, TEHandle* record);
void DisposeTextEditRecord(ChartArea* area, TEHandle* record);
int16_t GetTextLinesHeight(ChartArea* area, int32_t endLine, int32_t startLine, TEHandle record);
// A new style scrap of the selection (of all the text with selectAll).
Handle GetTextStyleScrap(ChartArea* area, bool selectAll, TEHandle record);
// The styled insert; nothing for a length below 1.
void InsertStyledText(ChartArea* area, bool draw, const void* text, int32_t length, Handle scrap, TEHandle record);
void CalcTextEdit(ChartArea* area, TEHandle record);

// --- Text objects ---
constexpr int32_t kNewFrameWidth = 256;
// Error of a text that cannot be copied whole.
constexpr OSErr kErrTextNotCopied = 63;

// A kind 1 object over the record (disposed when the object cannot be made).
OSErr CreateTextObject(ChartArea* area, TEHandle record, const UnitsRect* rect, Handle* object);
// After the object record was copied: its own edit record, field
// references and cache; on a failure the object keeps the source's.
OSErr CopyTextObjectData(ChartArea* area, Handle object);
void DisposeTextObjectData(ChartArea* area, Handle object);
OSErr CopyFieldReferenceList(Handle list, Handle* copy);
void DisposeFieldReferenceList(Handle* list);
// The record's rectangles from the view rectangle (the view rectangle goes
// one text size lower when the height follows the text).
void SetTextEditRects(ChartArea* area, const Rect* view, Handle object);
// The height follows the text unless fixed; the record takes the object's
// rectangle at 100 %.
void LayoutTextObject(ChartArea* area, Handle object);
void SetTextObjectRect(ChartArea* area, const UnitsRect* rect, Handle object);
// The rectangle scales; the font does not: the text is broken again.
void ScaleTextObject(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, Handle object);
inline TEHandle TextObjectRecord(Handle object) { return TEHandle(ObjectGet<int32_t>(object, kTextEdit)); }

// --- Drawing ---
// Draws the record into the rectangle of the current port without erasing
// what lies below (the erase routine does nothing for the call).
void DrawTextEditTransparent(ChartArea* area, const Rect* rect, TEHandle record);
void UpdateTextEdit(ChartArea* area, const Rect* rect, TEHandle record);
// At 100 % directly, at other zooms as a picture of the 100 % drawing
// scaled; turned as a cached turned bitmap; then the frame.
void DrawTextObject(ChartArea* area, Handle object);
void DrawTextFrame(ChartArea* area, Handle object);
// The frame's outline in units: grown by half a wide frame's width.
UnitsRect TextFrameRect(Handle object);

// --- Editing: the length limit and whole field references ---
// A field reference entry: start (from 1), length, table, field, the
// lengths of its two texts, two kept bytes, the texts.
enum : int32_t {
    kRefStart = 0,
    kRefLength = 2,
    kRefTable = 4,
    kRefField = 6,
    kRefTextLength = 8,
    kRefFormatLength = 10,
    kRefTexts = 14,
};
constexpr int32_t kMaxTextObjectLength = 32760;
// Whether replacing the selection by n characters keeps the text within
// 32760 characters; beeps when not.
bool CheckTextLength(ChartArea* area, TEHandle record, int32_t n);
// Before the selection is replaced by n characters: the limit checked,
// the selection widened so that it cuts no field reference, the references
// it covers removed and those after it moved. False (nothing changed) when
// the text would grow too long.
bool PrepareTextReplace(ChartArea* area, Handle object, int32_t n);
// Widens the selection so that it cuts no field reference.
void NormaliseTextSelection(ChartArea* area, Handle object);
// Typing one character; the backspace character deletes (a whole
// reference when the caret follows one).
void TypeTextKey(ChartArea* area, Handle object, uint8_t character);
void DeleteTextKey(ChartArea* area, Handle object);
void InsertText(ChartArea* area, bool draw, const void* text, int32_t length, TEHandle record);
void SetTextSelectionInPort(ChartArea* area, bool draw, int16_t start, int16_t end, TEHandle record);
int16_t FieldReferenceCount(Handle object);
Handle GetFieldReference(Handle object, int16_t index); // from 1

// The style over the whole text: font and size -1 when they vary, face
// 0x8000, colour -3.
struct TextObjectStyle {
    int16_t font;
    int16_t size;
    int16_t face;
    int32_t color;
};
void GetTextObjectStyle(ChartArea* area, TextObjectStyle* style, Handle object);
