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
void ActivateTextEdit(ChartArea* area, bool on, TEHandle record);
void IdleTextEdit(ChartArea* area, TEHandle record);
void KeyTextEdit(ChartArea* area, uint8_t character, TEHandle record);
void ClickTextEdit(ChartArea* area, Point point, bool extend, TEHandle record);
Point GetTextPoint(ChartArea* area, int16_t offset, TEHandle record);
// Left is kept as force-left and read as left.
int16_t GetTextJustification(TEHandle record);
void SetTextJustificationInPort(ChartArea* area, bool draw, int16_t justification, TEHandle record);
void DeleteTextSelectionInPort(ChartArea* area, bool selectAll, bool draw, TEHandle record);
void CutText(ChartArea* area, bool draw, TEHandle record);
void CopyText(ChartArea* area, bool selectAll, TEHandle record);
void PasteStyledText(ChartArea* area, bool draw, TEHandle record);
// A face change without the toggle bit sets exactly the style's face (the
// toolbox alone would add it to the faces there); the lines are then
// broken again.
void SetTextStyle(ChartArea* area, bool draw, int16_t mode, const ::TextStyle* style, TEHandle record);
// A style scrap's runs over [start, end) of the text.
void SetTextStyleRuns(ChartArea* area, bool draw, int16_t start, int16_t end, Handle scrap, TEHandle record);
void GetContinuousStyle(ChartArea* area, bool selectAll, int16_t* mode, ::TextStyle* style, TEHandle record);

// --- Text objects ---
constexpr int32_t kNewFrameWidth = 256;
constexpr int32_t kNewTextSquare = 221184; // 216 points
// Error of a text that cannot be copied whole.
constexpr OSErr kErrTextNotCopied = 63;

// A kind 1 object over the record (disposed when the object cannot be made).
OSErr CreateTextObject(ChartArea* area, TEHandle record, const UnitsRect* rect, Handle* object);
// A text object for pasted or dropped text: over the selected object's
// rectangle, else a 216-point square at the paste point; without a style
// scrap the text takes the area's current font, size, face and colour.
OSErr NewTextObjectFromText(ChartArea* area, Handle text, Handle scrap, Handle* object);
// The same over the rectangle given; the text and the scrap are the
// call's to free.
OSErr NewTextObjectInRect(ChartArea* area, const UnitsRect* rect, Handle text, Handle scrap, Handle* object);
// A new record with the source's rectangles, justification, text and
// styles (error 63 when it cannot be had whole).
OSErr CopyTextEditRecord(ChartArea* area, TEHandle source, TEHandle* copy);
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
Handle GetFieldReferences(Handle object);
// The selection deleted, cut, or replaced by the n characters of the
// text edit scrap with their styles (references kept whole each time).
void ClearText(ChartArea* area, Handle object);
void CutTextObject(ChartArea* area, Handle object);
void PasteTextLength(ChartArea* area, Handle object, int32_t n);
// A click in the text being edited (extending with Shift), the selection
// then widened over the references it cuts.
void ClickTextObject(ChartArea* area, Handle object, Point point, bool extend);
// The whole text replaced (with its style scrap, when given); false when
// too long. The second form drops the field references first.
bool ReplaceAllText(ChartArea* area, int32_t length, const void* text, Handle scrap, Handle object);
bool ReplaceAllTextDroppingReferences(ChartArea* area, int32_t length, const void* text, Handle scrap, Handle object);
// The entry (which the list then owns) takes the selection's place with
// its text; false (the entry not taken) when the text would be too long.
bool InsertFieldReference(ChartArea* area, bool draw, Handle entry, int32_t length, const void* text, Handle object);
// The reference's characters replaced by a new value's text; those after
// it move.
void UpdateFieldReferenceText(ChartArea* area, bool draw, int32_t length, const void* text, int16_t index, Handle object);

// A field reference entry's reference and format texts as length-prefixed
// strings (at most 255 characters).
void GetReferenceText(Handle entry, uint8_t* text);
OSErr SetReferenceText(Handle entry, const uint8_t* text);
void GetFormatText(Handle entry, uint8_t* text);
OSErr SetFormatText(Handle entry, const uint8_t* text);
// The reference text in a new handle (0 when memory is short).
Handle CopyReferenceText(Handle entry);

bool IsTextBeingEdited(Handle object);
void SetTextBeingEdited(Handle object, bool on);
bool IsTextHeightAuto(Handle object);
// Angle 0 and not hidden.
bool IsTextObjectEditable(Handle object);
int16_t GetTextObjectJustification(Handle object);

// The style over the whole text: font and size -1 when they vary, face
// 0x8000, colour -3.
struct TextObjectStyle {
    int16_t font;
    int16_t size;
    int16_t face;
    int32_t color;
};
void GetTextObjectStyle(ChartArea* area, TextObjectStyle* style, Handle object);
