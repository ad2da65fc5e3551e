// Objects leaving and entering an area: a picture of them followed by the
// private block that carries the objects themselves, on the system
// clipboard (Cut, Copy) and in the picture field an area is saved into;
// Paste and Duplicate, with the placement of what arrives; and the
// clipboard of the text being edited, which keeps styles and field
// references.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/MacTypes.h"

// x of PlaceObjects when the objects go to the paste point.
constexpr int32_t kPlaceAtPastePoint = -2097152000;

// --- Pictures ---
// A picture of the list's objects at 100 %, its frame trimmed to their ink;
// recorded with picture comments unless Control is held. An empty list
// gives a 1 x 1 picture of an invisible line. Error 8 when no picture could
// be made.
OSErr PictureOfObjects(ChartArea* area, Handle list, Handle* picture);
OSErr EmptyPicture(ChartArea* area, Handle* picture);

// --- Field pictures ---
// The last six bytes of the field's value (zeros when it is absent or
// shorter than 17 bytes).
void ReadFieldPictureTrailer(ChartArea* area, int16_t table, int16_t field, uint8_t trailer[6]);
OSErr AppendSixByteRecord(ChartArea* area, const uint8_t trailer[6], Handle handle);
// Saves the area's content into its field when it changed since it was last
// stored there: a picture (or an empty one) with the private block and the
// field's trailer; a failure is offered again with fewer parts.
void SaveAreaToField(ChartArea* area);

// --- Objects ---
void CopyObjects(ChartArea* area, bool withBlock);
void CutObjects(ChartArea* area, uint8_t withBlock);
// The list becomes the component's copied objects and goes to the system
// clipboard as a picture (with the private block when asked); one text
// object also gives its text.
void ExportObjectsToClipboard(ChartArea* area, bool withBlock, Handle list);
// The component's text, its copied objects, then the system clipboard's
// text and picture, placed at the paste point, undoably.
void Paste(ChartArea* area);
OSErr PasteFromPicture(ChartArea* area, bool undoable, Handle picture);
OSErr PasteAsPictureObject(ChartArea* area, bool undoable, Handle picture);
// Appends the objects (new ids), moves them to the paste point (x is
// kPlaceAtPastePoint) or to (x, y) from the page's top-left, selects them
// when asked and starts an insertion undo record when undoable (else the
// list handle is freed; the objects are the area's).
OSErr PlaceObjects(ChartArea* area, bool undoable, bool draw, bool select, int32_t x, int32_t y, Handle list);
OSErr PlaceNewObject(ChartArea* area, bool undoable, bool draw, bool select, int32_t x, int32_t y, Handle object);
// A copy of the selection offset by the last duplicate offset, else 10
// points right and down, else none (a beep when a candidate leaves the
// page).
void DuplicateSelection(ChartArea* area);
// Where pasted objects are centred: the selected object's centre, else the
// last click, when on the visible page; else the visible page's centre.
UnitsPoint GetPastePoint(ChartArea* area);

// The union of the bounds of the list's objects (empty for no object).
UnitsRect ListBounds(ChartArea* area, Handle list);

// --- Page tests ---
bool ObjectWithinPage(ChartArea* area, Handle object);
bool ListWithinPage(ChartArea* area, Handle list);
bool ListWithinPageAfterOffset(ChartArea* area, int32_t dx, int32_t dy, Handle list);

// --- The text being edited ---
void CopyTextSelection(ChartArea* area);
void CutTextSelection(ChartArea* area);
void PasteText(ChartArea* area);
void PasteClipboardText(ChartArea* area, bool draw);
