// What the label files share among themselves (others include Labels.h).
#pragma once

#include "engine/tools/reports/Labels.h"

// The labels' state: the document, the undo copy, and what the last read
// found of its print record.
struct LabelState {
    Handle document = 0;
    Handle undoSnapshot = 0;
    // The print record read with the last document had to be corrected.
    bool readPrintRecordChanged = false;
    // Modifier bits of the event being handled (command 0x100, shift 0x200,
    // option 0x800, control 0x1000).
    int16_t modifiers = 0;
};
extern LabelState gLabels;

// Element 0's attributes in a new document.
void InitTemplateElement(LabelElement* e);
// Top, bottom, left and right margins from the page and the paper.
void ComputeLabelMargins(LabelDocument* d);
// The document's print record takes the engine's settings (made when
// create), with paper and page from them; false when the engine has none.
bool TakeEngineSettings(Handle document, bool create);
void DisposeLabelDocumentHandle(Handle document);
// Appends an element (copied, owning what it holds): its index, or 0 when
// the document is full or memory short (beep 10, nothing changes).
int16_t AppendLabelElement(const LabelElement& e);
// Where new elements go: 10 right of the edit area's left, the bottom 10
// above its bottom.
Point DefaultElementPlace(int16_t height);
// Lines in an element's text (carriage returns + 1).
int16_t LabelTextLineCount(const LabelElement& e);
// A new element's attributes: from the editor's controls while it is open,
// else from element 0; text, format, field list and picture cleared.
void InitElementFromControls(LabelElement* e, bool selected);

// --- Drawing ---
// Label coordinates to the edit area's with the zoom, and back.
Rect LabelToScreen(const Rect& r);
Rect ScreenToLabel(const Rect& r);
// Draws element index in the current port: in the editor (print false)
// zoomed, with its handles when selected; on paper at the label's origin.
void DrawLabelElement(int16_t index, int16_t originH, int16_t originV, bool print);
void DrawElementHandles(int16_t index);
// The font when the toolbox has a name for it, else 1.
int16_t ValidFontNumber(int16_t font);
// A field's type (-1 when the table has no such field).
int16_t LabelFieldType(int16_t table, int16_t field);
// A field of the table's current record as text for a label (a new handle
// the caller frees, in *out); its length, and its type in *type.
int32_t FormatFieldForLabel(const LabelElement& e, int16_t table, int16_t field, int16_t* type, Handle* out);
// Appends a field's value with its separator; true when the value was
// skipped (empty).
bool AppendFieldValueText(const LabelElement& e, int16_t table, int16_t field, int32_t* length, Handle text,
                          bool previousSkipped);
// A field list's text for the current records: -1 no usable first field,
// 1 a picture (in *out), 0 a text.
int16_t BuildFieldListPrintText(const LabelElement& e, int32_t* length, Handle* out);

// --- Printing ---
// The label layout values the command uses (copied from and back into the
// table's old label record) and the form-label flag.
struct LabelLayoutValues {
    int16_t leftMargin, rightMargin, bottomMargin, topMargin;
    int16_t across, down;
    int16_t font, size, style;
    int16_t perRecord;
};
// Prints the table's selection on sheets of the label document, after the
// first sheet was begun; skipClipAndProgress for the table record's mode 2.
void PrintLabelsForSelection(int16_t table, bool skipClipAndProgress);

// --- The edit area's commands ---
void SelectAllElements();
void DeselectAllElements();
// Unless Shift is held every element is deselected first; with Option an
// element must lie wholly inside, otherwise meet the rectangle.
void SelectElementsInRect(const Rect& area, int16_t modifiers);
void BringToFront();
void SendToBack();
void MoveForward();
void MoveBackward();
// Copies of the selected elements (with their own text, field list and
// picture), 10 right and 10 down, selected instead of their sources;
// nothing when they would pass 500 elements.
void DuplicateElements();
void DeleteElement(int16_t index);
void DeleteSelectedElements();
// Tools 6-9: right, left, bottom, top edges; 10-11: vertical and
// horizontal centres; 12-13: distribute vertically and horizontally.
void AlignEdges(int16_t tool);
void AlignCentres(int16_t tool);
void DistributeElements(int16_t tool, int16_t modifiers);
// The makers; each answers the new element's index, 0 when refused.
int16_t AddShapeElement(int16_t kind, const Rect& rect, int16_t direction);
int16_t AddPictureElement(Handle picture);
// The selection moved, or resized (right and bottom edges) refusing with
// beep 5 below 2 points; false when refused.
bool MoveOrResizeSelection(int16_t dh, int16_t dv, bool resize);
// A rectangle around the selection grown by grow points, behind its lowest
// element and alone selected; its index, 0 when refused.
int16_t FrameSelection(int16_t grow);
// The edit area's keys that change the label: arrows (Option resizes,
// Command steps 10), Delete, Command with a digit, A and D.
void ApplyLabelKey(uint8_t character, int16_t modifiers);

// --- The editor's layout ---
// A length in points shown in a unit (1 points, 2 millimetres, 3
// centimetres, 4 inches; any other 0), and a typed length back in points.
double PointsToUnit(int16_t points, int16_t unit);
int16_t UnitToPoints(double value, int16_t unit);
// With recompute the label size comes from the paper, margins, gaps and
// counts (the paper turned in horizontal orientation); the first label
// stays on the sheet.
void RecomputeLabelSize(bool recompute);
// A typed count (across or down) kept within 1 to 25.
void SetTypedLabelCount(bool across, int32_t count);
// A count raised or lowered by a button: beep 5 and false outside 1 to 25.
bool StepLabelCount(bool across, int16_t step);
// The sheet preview in an area: a label's rectangle (column and row from
// 1) and number, and a click that makes the label under it the first one
// (true when that changed).
Rect PreviewLabelRect(const Rect& area, int16_t column, int16_t row, double* scale);
int16_t PreviewLabelNumber(int16_t column, int16_t row);
bool ClickSheetPreview(const Rect& area, Point where);
// A drag's offset in the edit area, moved through the zoom onto the
// selected elements.
void MoveSelectionByScreenOffset(int16_t dh, int16_t dv);
// The element whose handle holds the point (+10000), else the topmost one
// under it, else 0 (edit-area coordinates); the hit class (0 nothing, 1 an
// element to select, 2 a selected one, 3 a handle) and its element.
int16_t HitTestElements(Point where);
int16_t ClassifyHit(Point where, int16_t modifiers, int16_t* element);
// Field types a label takes, and whether a field list takes one more.
bool CanDropField(int16_t type);
bool FieldListTakes(int16_t element, int16_t type);
// A field dropped at an edit-area point: joined to the field list under it
// (on a new line with Shift) when that list takes it, else a new field
// list there; its element, 0 when refused.
int16_t DropFieldOnLabel(Point where, int16_t table, int16_t field, int16_t type, int16_t modifiers);

// What the editor's attribute controls read (colour codes, thickness, the
// patterns and whether one was chosen rather than "none", font, size,
// justification, style and format).
struct LabelControls {
    int16_t foreColour = 271;
    int16_t backColour = 255;
    int16_t thickness = 0;
    uint8_t framePattern[8] = {};
    bool frameChosen = false;
    uint8_t fillPattern[8] = {};
    bool fillChosen = false;
    int16_t fontNumber = 1;
    uint8_t fontName[42] = {};
    int16_t fontSize = 9;
    int16_t justification = 0;
    int16_t style = 0;
    uint8_t format[42] = {};
};
// One attribute (1 colour, 2 back colour, 3 thickness, 4 outline pattern,
// 5 fill pattern, 6-10 size, font, justification, style and format of texts
// and field lists) written into every selected element; with Shift the
// colours change only the outline's.
void ApplyAttributeToSelection(int16_t attribute, const LabelControls& controls, int16_t modifiers);

// --- The open editor ---
struct DialogContext;
// Whether the editor is open, its dialog, and what its attribute controls
// show (false when it is not open); the tool palette set to a tool.
bool LabelEditorIsOpen();
DialogContext* LabelEditorContext();
bool ReadLabelEditorControls(LabelControls* controls);
void SetLabelEditorTool(int16_t tool);
// The engine area procedures of the edit area ("ext_EtikArea") and of the
// two sheet previews.
void LabelEditAreaProcedure(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                            int16_t event);
void LabelPreviewProcedure(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                           int16_t event);
// Draws the sheet preview into the area of the page shown (only when it
// is not drawn yet, or with force), and the edit area likewise.
void DrawSheetPreview(const Rect& area, bool force);
void DrawEditArea(const Rect& area, bool force);
