// Labels: the engine's one label document (the geometry of a sheet of
// labels, how records map to labels and the elements drawn on each label),
// its file and undo copy, the label editor, the drawing of labels and the
// label-printing command.
//
// The document lives in one relocatable handle (CurrentLabelDocument);
// its elements in another, element 0 being the attribute template that new
// elements start from (never stored). Handles inside are 32-bit tokens.
//
// The file ("QZET", ".QLB") is a chunk file written least significant byte
// first (the chunk layer's order), read in either order:
//   'FORM' of type 'ETI4' holding 'Desc' (version, element count), 'Bloc'
//   (the sheet), 'PRNT' (the print record's bytes) and, per element, an
//   optional 'PICT', 'FFTS' (field list) and 'TEXT' before its 'Elem'.
// Older versions stored a fixed record of 978 or 986 bytes (big-endian).
#pragma once

#include "platform/toolbox/MacTypes.h"

struct ChunkStream;

// One element of a label, in memory.
struct LabelElement {
    uint8_t selected;
    // Scratch mark: the distribute commands' placing, and while printing
    // whether the element meets the label's rectangle.
    uint8_t placing;
    // In the coordinates of the label frame (its top-left is the origin).
    Rect rect;
    uint8_t framePattern[8];
    uint8_t fillPattern[8];
    // Bold 1, italic 2, underline 4, outline 8, shadow 16; 0 plain.
    uint8_t style;
    int16_t textLength;
    // The text of a text element or the display text of a field list.
    Handle text;
    uint8_t format[42];
    uint8_t fontName[42];
    int16_t fontNumber;
    // Outline pen size; 0 no outline (field lists are always outlined).
    int16_t thickness;
    int16_t frameColor;
    // Negative when the outline pattern is "none".
    int16_t frameBackColor;
    int16_t reserved;
    int16_t fontSize;
    // Text: 0 left, 1 centre, -1 right, other default; a line: direction 0-3.
    int16_t justification;
    int16_t kind;
    int16_t fillColor;
    // Negative: the fill is transparent.
    int16_t fillBackColor;
    int16_t lastFieldType;
    int16_t fieldCount;
    // fieldCount pairs of int16 (table, field); a negative field number
    // starts a new line.
    Handle fieldList;
    Handle picture;
    int32_t values[4];
};

// The label document, in memory.
struct LabelDocument {
    Rect page2Preview;
    Rect page3Preview;
    Rect paper;
    Rect page;
    Rect marginFrame;
    Rect labelFrame;
    Rect editArea;
    double previewScale;
    double editZoom;
    uint8_t editAreaActive;
    uint8_t editAreaDrawn;
    uint8_t previewDrawn;
    uint8_t layoutChanged;
    Handle formPicture;
    // 0: width and height entered; 1: right and bottom margins entered.
    uint8_t sizeMode;
    // 0 vertical (page 2 of the editor), 1 horizontal (page 3).
    uint8_t orientation;
    // 0 across first, 1 down first.
    uint8_t fillOrder;
    // 0 the method runs once per record, 1 before each label.
    uint8_t methodTiming;
    // Sixteen words stored together, from tool to formNumber.
    int16_t tool;
    int16_t dropTarget;
    int16_t lastClicked;
    int16_t labelWidth;
    int16_t labelHeight;
    int16_t firstLabel;
    int16_t labelsDown;
    int16_t labelsAcross;
    int16_t topMargin;
    int16_t bottomMargin;
    int16_t leftMargin;
    int16_t rightMargin;
    int16_t horizontalGap;
    int16_t verticalGap;
    int16_t labelsPerRecord;
    int16_t formNumber;
    uint8_t formName[42];
    uint8_t reservedName[42];
    uint8_t methodName[42];
    Handle printRecord;
    Handle loadedBytes;
    int32_t values[4];
    uint8_t documentName[256];
    int16_t elementCount;
    // elementCount + 1 LabelElement records.
    Handle elements;
};

// The fixed label record of older versions (file byte order big-endian).
struct OldLabelLine {
    int16_t fieldCount;
    int16_t fields[10];
    int16_t tables[10];
};
struct OldLabelRecord {
    int16_t lineCount;
    uint8_t ownPrintRecord;
    uint8_t pad;
    int16_t header;
    uint8_t printRecord[120];
    int16_t margins[4];
    int16_t labelsDown;
    int16_t labelsAcross;
    OldLabelLine lines[20];
    int16_t fontNumber;
    int16_t fontSize;
    uint8_t style;
    uint8_t pad2;
    int16_t labelsPerRecord;
};
static_assert(sizeof(OldLabelRecord) == 986, "the old label record is 986 bytes");

constexpr int16_t kMostLabelElements = 500;
constexpr int16_t kMostLabelsAcrossOrDown = 25;
constexpr int16_t kLabelDocumentVersion = 67;
constexpr int32_t kOldLabelRecordShort = 978;
constexpr int32_t kOldLabelRecordLong = 986;
constexpr int32_t kLabelLoadPrintRecordChanged = -9999;
constexpr uint32_t kLabelDocumentType = 0x515A4554; // 'QZET'

enum LabelElementKind : int16_t {
    kLabelText = 1,
    kLabelRectangle = 2,
    kLabelRoundRect = 3,
    kLabelOval = 4,
    kLabelLine = 5,
    kLabelPicture = 6,
    kLabelFieldList = 7,
};

// --- The document ---
// The one document (0 until first use) and the undo copy.
Handle& CurrentLabelDocument();
Handle& LabelUndoSnapshot();
// The document and its elements while nothing moves memory (null when none).
LabelDocument* LabelDocumentPtr();
LabelElement* LabelElementsPtr();

// Creates the document with its defaults (a copy of the engine's print
// settings when it has any); true, though element 0 may be missing when
// memory ran out.
bool NewLabelDocument(bool createPrintRecord);
void DisposeLabelDocument();
void DisposeLabelDocumentAtQuit();
// Opening a database forgets the document.
void DropLabelDocument();
// Frees the pictures, texts and field lists of elements 1..n and leaves
// element 0 alone.
void DisposeLabelElements();

// The chunk file. Writing: the first error (-3, -6); a failure to open the
// file's group or to close it only beeps and answers 0.
int32_t WriteLabelDocument(ChunkStream* stream);
// Reading: 0 (also when the version or element count is not one this
// engine reads: nothing changes then); -1 when the chunks ran out before
// the announced elements (those read are kept); another negative status
// when the file is damaged (the document is left as it was). Also in the
// last-error word.
int16_t ReadLabelDocument(ChunkStream* stream);
// Reads a document from a handle's bytes: the handle's size; -9999 when
// the print record inside had to be corrected (it stays in the document
// and is not made the engine's settings); -1 for any read error.
int32_t LoadLabelDocumentFromHandle(Handle h);
// Writes the document into the handle (created when *h is 0): 0, or the
// write error (-108 without a document), also in the last-error word.
int32_t SaveLabelDocumentToHandle(Handle* h);
void TakeLabelUndoSnapshot();
// Exchanges the document with the snapshot (a second undo undoes the
// first) and deselects every element.
void SwapLabelUndoSnapshot(Handle* snapshot);
// The save dialog for a "QZET" file; text 72 on an error.
void SaveLabelDocumentAs();
// The open dialog: -101 cancelled, -100 not openable (text 71 shown), -1
// an old record (converted into *old), 0 the bytes in *loaded (its length in
// *length).
int32_t OpenLabelDocumentFile(Handle* loaded, int32_t* length, OldLabelRecord* old);
// An old record's 978 or 986 bytes from the file, in host order, checked
// (counts 1 to 25, lines 0 to 20): false when the record cannot be used.
bool ReadOldLabelRecord(const uint8_t* bytes, int32_t size, OldLabelRecord* old);
// Makes the document from an old record: 0.
int16_t ConvertOldLabelDocument(const OldLabelRecord* old);

// --- Elements (the editor's makers, also used by the conversion) ---
// The label frame and zoom for an area (when the document's edit area is
// empty it becomes the area).
void FitLabelIntoEditArea(const Rect& area);
// Line height of a font, size and style: ascent + descent + leading + 2.
int16_t LabelLineHeight(int16_t font, int16_t size, int16_t style);
// Adds a field to a field list (element 0: a new one at the point, or at
// the default place when point is null); plain gives the fixed attributes
// of a converted record. The element's index, 0 when refused (beep 10).
int16_t AddFieldToElement(int16_t element, const Point* point, int16_t table, int16_t field, int16_t fieldType,
                          bool plain, bool newLine = false);
// The field references of a field list as the editor shows them.
void BuildFieldListDisplayText(int16_t element);
// A text element (up to 255 bytes of the text) at the point, or at the
// default place when point is null: its index, 0 when refused.
int16_t AddTextElement(const uint8_t* text, int32_t length, const Point* point);

// --- Printing ---
// The label-printing command: the table's selection printed as labels,
// with its output form or with the label document (named, chosen in the
// open dialog, or laid out in the editor). A negative table keeps the print
// settings; ":::" asks for no document. OK is 1 when labels printed.
void PrintLabelsCommand(int16_t table, uint8_t noDialogs, uint8_t useLabelDocument, const uint8_t* name);

// Tests: every label state back to its start (the document freed).
void ResetLabelsForTests();

// --- The editor ---
// Runs the label editor for a table: true when accepted (the caller's
// handle then names the document); the printing cancel flag is set when
// the editor was cancelled.
bool OpenLabelEditor(int16_t table, int32_t unused, Handle* document);
// Whether the table's fields may be laid out on labels.
bool CanUseLabelEditor(int16_t table);
