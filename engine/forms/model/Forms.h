// The form model: a form of the application held in memory as chains of
// form object records, one relocatable handle per object, hung on a page
// container (`FormRecord`) that stands for the form itself.
//
// Every record starts with the common header below; the type byte says which
// of the typed records follows it. Records are allocated zero-filled with
// the creators here and own the handles named in their comments; the
// `DisposeFormObject` of the utility layer frees a chain with all of that.
//
// A `FormRecord` keeps, for each page from 0 to its last page, the first and
// last object handle of that page's chain. Page 0 holds the objects shown on
// every page. The form's own next handle points to the first object of page
// 1. `GetPageObjectList` joins page 0 in front of another page for the
// length of one operation.
//
// Handles are 32-bit tokens, so every handle field keeps its width; the
// look procedure, area host, drop target and dialog variable are addresses
// and so pointer-sized. Sizes (created, and cut to end with a text) come
// from the structures, never from counted bytes.
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstddef>
#include <vector>

// --- Types ---
enum FormObjectType : uint8_t {
    kFieldObjectType = 1,
    kRectObjectType = 2,
    kRoundRectObjectType = 3,
    kOvalObjectType = 4,
    kTextObjectType = 5,
    kLineObjectType = 6,
    kActiveObjectType = 9,
    kPictureObjectType = 10,
    kSubformObjectType = 11,
    kFormRecordType = 17,
    kGroupObjectType = 18,
    kGridObjectType = 19,
    kFramedTextObjectType = 20,
    kLibraryPictureObjectType = 21,
};

// The kind byte of an active object (type 9).
enum ActiveObjectKind : uint8_t {
    kEnterableVariableKind = 0,
    kVariableKind = 1,
    kButtonKind = 2,
    kRadioButtonKind = 3,
    kCheckBoxKind = 4,
    kPopUpMenuKind = 5,
    kScrollableAreaKind = 6,
    kInvisibleButtonKind = 7,
    kHighlightButtonKind = 8,
    kValueHighlightButtonKind = 9,
    kChartAreaKind = 10,
    kPluginAreaKind = 11,
    kThermometerKind = 12,
    kRulerKind = 13,
    kDialKind = 14,
    kTabControlKind = 16,
    kPicturePopUpKind = 17,
    kDropDownListKind = 21,
    kHierarchicalListKind = 23,
    kArrayPopUpKind = 26,
    kPictureButtonKind = 27,
    kDefaultButtonKind = 28,
    kLookObjectKind = 29,
};
constexpr uint8_t kPushButton3DKind = 18;
// The sub-kind that makes a button a splitter.
constexpr uint8_t kSplitterSubKind = 16;

// The default event masks of records read from the older stream: events 4
// to 8, 19, 20 and 23; and those with 1 and 3 as well.
constexpr int32_t kNarrowObjectEventMask = 9961968;
constexpr int32_t kWideObjectEventMask = 9961978;

// Common header of every record.
struct FormObjectRecord {
    Handle next; // the next record of the chain, 0 at its end
    uint8_t mark;
    uint8_t type; // FormObjectType
    uint8_t hidden;
    uint8_t changed;
    uint8_t resizingOptions; // bits 0-3: move across, grow across, move down, grow down
    uint8_t resizingWork;
    uint8_t name[32];
    Rect rect;
};

// Rectangle, rounded rectangle, oval and line (types 2, 3, 4, 6).
struct ShapeObjectRecord {
    FormObjectRecord header;
    int16_t penWidth; // negative: a border style of a rectangle or line
    int16_t penHeight;
    uint8_t fill; // a line's direction flag: bottom-left to top-right
    uint8_t pictureComment;
    uint8_t fillPattern[8];
    uint8_t framePattern[8]; // a first long of 01 02 03 04: no frame
    int32_t foreColor;
    int32_t backColor;
    void* lookProc;
    int32_t lookPart;
};

// Grid (type 19).
struct GridObjectRecord {
    FormObjectRecord header;
    int16_t penWidth;
    int16_t penHeight;
    uint8_t fill;
    uint8_t pictureComment;
    uint8_t fillPattern[8];
    uint8_t framePattern[8];
    int32_t foreColor;
    int32_t backColor;
    int16_t rows;
    int16_t columns;
    void* lookProc;
    int32_t lookPart;
};

// Text and framed text (types 5 and 20). Owns text and storedText.
struct TextObjectRecord {
    FormObjectRecord header;
    uint8_t fillPattern[8]; // a first long of all ones: fill with the background colour
    uint8_t face;
    uint8_t byte1;
    int16_t font;
    int16_t size;
    int16_t justification; // the toolbox code plus 10
    int32_t foreColor;
    int32_t backColor;
    int16_t word1;
    uint8_t opaque;
    Handle text;       // the text's bytes, no length prefix
    Handle storedText; // the stored text while references are expanded
    int16_t textLength;
    int16_t storedTextLength;
    void* lookProc;
    int32_t lookPart;
};

// Picture (type 10). Owns picture.
struct PictureObjectRecord {
    FormObjectRecord header;
    Handle picture;
    uint8_t transparent;
    int16_t displayMode; // 1 centred at its own size, else scaled
    int32_t webNumber;
    int32_t long1;
};

// Library picture (type 21): the picture is attached only while drawn.
struct LibraryPictureObjectRecord {
    FormObjectRecord header;
    Handle picture;
    uint8_t transparent;
    int16_t libraryNumber;
    uint8_t pictureName[32];
    int16_t displayMode;
    int32_t webNumber;
    int32_t long1;
};

// Group (type 18). Owns its member chain (kept only with keep-groups on).
struct GroupObjectRecord {
    FormObjectRecord header;
    Handle members;
    void* lookProc;
    int16_t frameStyle;
};

// Subform area (type 11).
struct SubformObjectRecord {
    FormObjectRecord header;
    int16_t option;
    int16_t word1;
    int16_t tableReference; // > 0 a subtable field, < 0 minus another table, 0 none
    uint8_t listFormName[32];
    uint8_t detailFormName[32];
    void* lookProc;
    int32_t lookPart;
};

// Field of a table (type 1). Owns entryFilter and dropTarget; cut to end
// with its display format.
struct FieldObjectRecord {
    FormObjectRecord header;
    uint8_t face;
    uint8_t byte1;
    int16_t font;
    int16_t size;
    int16_t field; // 1-based within its table
    uint8_t optionA;
    uint8_t table; // 0: the form's table
    uint8_t eventDefault;
    uint8_t justification;
    uint8_t entry; // 0 or 255
    uint8_t byte2;
    int32_t foreColor;
    int32_t backColor;
    int32_t methodNumber;
    void* lookProc;
    int32_t lookPart;
    uint8_t focusFrame;
    uint8_t focusFlag2;
    uint8_t bytes3[2];
    uint8_t byte5;
    uint8_t byte6;
    int32_t scrollBar;
    Handle entryFilter; // EntryFilterRecord, or 0
    int16_t word1;
    int16_t helpTip;
    int16_t helpTipList;
    int16_t helpTipIndex;
    int32_t eventMask;
    uint8_t transparent;
    uint8_t byte7;
    int32_t optionLong;
    void* dropTarget;
    uint8_t format[256]; // the display format; the record ends with it
};

// Active object (type 9): variables, buttons, lists, areas. Owns
// entryFilter, defaultValues, the group link of drop-down lists, areaHost and
// dropTarget; cut to end with its title.
struct ActiveObjectRecord {
    FormObjectRecord header;
    uint8_t byte1; // at most 3
    uint8_t bytes2[3];
    uint8_t focusFrame;
    uint8_t focusFlag2;
    int16_t words[2];
    int16_t font;
    uint8_t face;
    uint8_t byte3;
    int16_t size;
    uint8_t optionA;
    uint8_t justification;
    int32_t foreColor;
    int32_t backColor;
    uint8_t kind; // ActiveObjectKind
    uint8_t subKind; // low bit: three-state
    int16_t methodNumber;
    uint8_t entry;
    uint8_t eventDefault;
    uint8_t optionBytes[2];
    int16_t option5;
    int16_t word4;
    void* lookProc;
    int32_t lookPart;
    Handle entryFilter;
    int32_t privateData; // an external area's private data
    uint8_t inverted;
    uint8_t bangFocus; // the focus flag of a kind-23 object titled "!"
    uint8_t flag3;
    uint8_t noAreaDraw;
    uint8_t interprocess; // the variable is an interprocess variable
    uint8_t byte4;
    int16_t state; // first visible row, last shown value ...
    int16_t word5;
    Handle groupLink; // next scrollable area of the group, or an owned handle
    uint8_t groupHead;
    uint8_t byte5;
    int16_t rowHeight;
    int16_t helpTip;
    int16_t helpTipList;
    int16_t helpTipIndex;
    int32_t long1; // -1
    void* dialogVariable;
    uint8_t variableName[32];
    int32_t eventMask;
    int32_t long2;
    Handle defaultValues;
    uint8_t transparent;
    uint8_t byte6;
    int32_t optionLong;
    int32_t longs[2];
    void* areaHost;
    void* dropTarget;
    uint8_t title[256]; // the record ends with it
};

struct FormPageEntry {
    Handle first;
    Handle last;
};

// The page container (type 17): the form itself.
struct FormRecord {
    FormObjectRecord header; // rect: the default window rectangle
    int16_t lastPage;
    int32_t eventMask;
    uint8_t sizing; // 0: no limits
    uint8_t fixedWidth;
    uint8_t fixedHeight;
    int16_t minWidth;
    int16_t minHeight;
    int16_t maxWidth;
    int16_t maxHeight;
    int16_t width;
    int16_t height;
    void* lookProc;
    int16_t inheritedTable;
    uint8_t inheritedName[32];
    FormPageEntry pages[]; // 0 to lastPage
};

// The data-entry attributes of a field or enterable variable. The ranges
// hold a 10-byte extended real on file and an 8-byte double in memory.
struct EntryFilterRecord {
    int16_t list1; // -1 none
    uint8_t bytes1[2];
    int16_t list2;
    uint8_t bytes2[2];
    int16_t list3;
    uint8_t minimumType; // 5 none; 1 and 11 a real
    uint8_t byte3;
    uint8_t minimum[10];
    uint8_t maximumType;
    uint8_t byte4;
    uint8_t maximum[10];
    uint8_t enterable;
    uint8_t byte5;
    uint8_t defaultValue[32];
    uint8_t filter[256]; // the record ends with it
};
static_assert(offsetof(EntryFilterRecord, filter) == 68);

constexpr int32_t kFormRecordBaseSize = int32_t(offsetof(FormRecord, pages));
inline int32_t FormRecordSize(int16_t lastPage) {
    return kFormRecordBaseSize + (lastPage + 1) * int32_t(sizeof(FormPageEntry));
}
inline int32_t FieldRecordSize(uint8_t formatLength) {
    return int32_t(offsetof(FieldObjectRecord, format)) + 1 + formatLength;
}
inline int32_t ActiveRecordSize(uint8_t titleLength) {
    return int32_t(offsetof(ActiveObjectRecord, title)) + 1 + titleLength;
}
inline int32_t EntryFilterSize(uint8_t filterLength) {
    return int32_t(offsetof(EntryFilterRecord, filter)) + 1 + filterLength;
}

// The record behind a handle, as its header or as a typed record (valid
// until the handle moves). Every walk of an object chain asks it several
// times per object, so a live handle of the table is answered right here,
// always inline (left to itself the compiler calls an out-of-line copy of
// the whole dereference); anything else goes to FormObjectOfOther.
FormObjectRecord* FormObjectOfOther(Handle object);
[[gnu::always_inline]] inline FormObjectRecord* FormObjectOf(Handle object) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(object)) return reinterpret_cast<FormObjectRecord*>(s->data);
    return FormObjectOfOther(object);
}
template <typename T> [[gnu::always_inline]] inline T* FormObjectAs(Handle object) {
    return reinterpret_cast<T*>(FormObjectOf(object));
}
// An active object of kind 10 (chart area) or 11 (plug-in area): asked of
// every object of a form by the walks that tell the areas of its life.
inline bool IsAreaRecord(const FormObjectRecord* r) {
    if (!r || r->type != kActiveObjectType) return false;
    const uint8_t kind = reinterpret_cast<const ActiveObjectRecord*>(r)->kind;
    return kind == kChartAreaKind || kind == kPluginAreaKind;
}

// --- Creators: zero-filled records of the type, run-time fields at their
// defaults; 0 on a memory error.
Handle NewFormRecord();
Handle NewFieldObjectRecord();
Handle NewShapeObjectRecord();
Handle NewRoundRectObjectRecord();
Handle NewOvalObjectRecord();
Handle NewTextObjectRecord();
Handle NewLineObjectRecord();
Handle NewActiveObjectRecord();
Handle NewPictureObjectRecord();
Handle NewSubformObjectRecord();
Handle NewGroupObjectRecord();
Handle NewGridObjectRecord();
Handle NewFramedTextObjectRecord();
// The creator of a type, 0 for a type without one.
Handle NewFormObjectOfType(uint8_t type);
// The same, a field or an active object made at once at the size its text
// of textLength characters (display format, title) gives it, as a reader
// that knows the text resizes it to.
Handle NewFormObjectOfType(uint8_t type, uint8_t textLength);
// Grows a form to hold pages 0 to lastPage (the new entries empty).
bool SetFormLastPage(Handle form, int16_t lastPage);
// Appends an object to a page of the form (keeping the form's next handle
// on page 1's first object).
void AppendFormObject(Handle form, int16_t page, Handle object);

// --- Stored forms ---
// The numbers of the forms being loaded, outermost first: a form taking
// over another's objects stops at a number already there.
using FormLoadingChain = std::vector<int16_t>;

// Loads 'FOQZ' number into the current form (gForms.currentForm, 0 on
// failure) with the last object of its page 1. The result is the resource
// file the form came from when it was read through the toolbox calls, else
// 0; the error is left in LastToolboxError (9001 a version other than 13,
// -39 an object cut short: the form keeps what was read).
int16_t LoadFormByNumber(int16_t number, FormLoadingChain* chain, bool takeInherited);
// Links the objects of the form's inherited form (its page 0, then page 1)
// in front of the form's page 0, loading it with the chain; nothing when its
// number is already in the chain (a form inheriting itself, directly or
// not). Chunked forms name an inherited form; the loader calls this.
void TakeInheritedObjects(Handle form, FormLoadingChain& chain);
// The loader's last step for a top-level form: its width and height from
// its objects when it has none, and its size limits (none when its sizing
// flag is off: 50 x 50 to 32767 x 32767).
void ComputeFormSize(Handle form);
// The stream reader alone: the `FormRecord` of the older stream format in
// the handle (host order), or 0 with the error (9001 a version other than
// 13; a memory error). error -39: an object was cut short, and the form
// holds what came before it.
Handle ReadFormStream(Handle resource, OSErr* error);
// Loads 'CCQZ' number (the code blocks of a form or method) into the
// companion state: gForms.companionList (a handle of block handles, 0 when
// none), companionCount and companionHeader. Answers the header.
void LoadFormCompanionResource(int16_t number);
// Turns a text ':' list id ',' index into that string of the application's
// 'STR#' list, in place (a length-prefixed string of up to 255 characters);
// any other text stays.
void ResolveStringReference(uint8_t* text);

// --- Preparation ---
// The longest text an object holds.
constexpr int32_t kFormTextLimit = 32000;
// What the caller prepares a form for: the table and record buffer of
// fields without a table of their own, whether the record is new (defaults
// are assigned then) and whether the form shows in a subform.
struct FormPreparation {
    int16_t table;
    Handle record;
    bool newRecord;
    uint8_t subform;
};
enum : int16_t { kPrepareAll = 0, kPrepareTextsOnly = 1, kPrepareAllButTexts = 2 };
// Readies every page of a form (or one chain) for display, printing or HTML:
// texts with references keep their stored text aside and show the values.
void PrepareFormObjects(const FormPreparation* context, Handle formOrChain, int16_t mode);
// Puts the stored texts back; harmless on objects not prepared.
void RestoreFormObjects(Handle formOrChain);
// Expands the references of the handle's text in place (at most
// kFormTextLimit bytes).
void ExpandTextReferences(Handle text, int16_t table, Handle record);
// The same on a length-prefixed text, cut to maximum (at most 255); a
// string reference is resolved first when resolve is set.
void ExpandReferencesInPString(uint8_t* text, int16_t maximum, int16_t table, Handle record, bool resolve);
// Whether a '<' is followed later by a '>'.
bool TextHasReference(const uint8_t* bytes, int32_t count);

// --- Indicators and boolean choices ---
// The real an indicator format gives for an empty or missing item; compare
// with RealsNearlyEqual.
constexpr double kNoValueReal = -1.0e300;
// Indicator flags: labels asked for (either bit), and put before the scale.
enum : int16_t { kIndicatorLabelsBefore = 0x1, kIndicatorScaleLabels = 0x2, kIndicatorLabels = 0x10 };
// Splits an indicator format (items separated by the engine's list
// separator): minimum, maximum, step, a fourth real, flags and the label
// format; a null output is skipped.
void ParseIndicatorFormat(const uint8_t* format, double* minimum, double* maximum, double* step, double* fourth,
                          int16_t* flags, uint8_t* labelFormat);
// Shrinks an indicator's rectangle to leave room for its labels (current
// port's font).
void AdjustIndicatorRectForLabels(Rect* rect, int16_t flags, const uint8_t* label);
// The value a typed character gives a boolean shown with the choices text
// ("true;false"): arrows and space toggle, the initials choose.
int16_t BooleanKeyValue(uint8_t character, int16_t value, const uint8_t* choices);
// A key or auto-key event on a boolean field with that display format (empty:
// the engine's two words): the new value, the rectangle invalidated when it
// changed; other events keep the value.
struct ToolboxEvent;
int16_t HandleBooleanFieldKey(const ToolboxEvent* event, const Rect* rect, int16_t value, const uint8_t* format);
// Draws a boolean (1 true, 0 false, -1 undefined) in the current port: one
// check box titled with the choices text, or, for "true;false", two radio
// buttons (empty: the engine's two words).
void DrawBooleanChoices(const Rect* rect, int16_t value, const uint8_t* choices);
// The new value of a boolean field for an event on it: a click tracked by
// the field's look (or the current one), a key as HandleBooleanFieldKey;
// a three-state field tracks its undefined value as 2.
struct FieldObjectRecord;
int16_t HandleBooleanFieldEvent(const ToolboxEvent* event, const Rect* rect, int16_t value, const uint8_t* choices,
                                const FieldObjectRecord* field, bool threeState);

// --- Geometry ---
// Whether the object is a splitter (a button of sub-kind 16, or a
// look-drawn object), and whether it is vertical (taller than wide).
bool IsOrientedBarObject(Handle object, bool* vertical);
// Moves and stretches the objects of a chain after the window's content
// (content: its rectangle before the change) grew by dh and dv, each object
// by its resizing options and the splitters between it and the window's
// edges. The caller redraws.
void ResizeFormObjects(Handle chain, int16_t dh, int16_t dv, const Rect* content);
// Moves a splitter of the chain by delta (across it), with the objects that
// follow it by their resizing options and those lying on it; the move is
// held within the regions beside it and stopped by objects that would be
// turned inside out, pushed out of the region, or that stay put. The
// distance moved (0: nothing changed).
// With delta kDragSplitter the user drags it in the current port, within
// those limits less 6 pixels on each side.
int16_t MoveSplitter(Handle chain, Handle splitter, const Rect* content, int16_t delta);
constexpr int16_t kDragSplitter = INT16_MIN;
// The user drags a splitter in port: its outline (a grey 2 x 2 frame, drawn
// in exclusive-or and clipped to content) follows the mouse across it,
// within minimum..maximum of where it stands, while the button is down,
// under the resize cursor (500 across, 352 up and down). The distance on
// release. Unless keep is set, the splitter and the objects of the chain
// named after it with the wildcard after the name then move by it.
int16_t DragSplitter(GrafPtr port, Handle chain, Handle splitter, const Rect* content, int16_t minimum,
                     int16_t maximum, bool keep);

// --- External area events ---
// What an area is told: its initialisation (16, private data cleared first),
// the process's current event, its deinitialisation (17) or event 18.
enum : int16_t { kAreaInitialise = 0, kAreaCurrentEvent = 1, kAreaDeinitialise = 2, kAreaThirdEvent = 3 };
// The message of an event for which no area routine was found, and the
// message of a deinitialisation that keeps the area's hot-link subscriptions.
constexpr uint32_t kNoAreaRoutineMessage = 4444;
constexpr uint32_t kKeepHotLinksMessage = 122;
// Delivers one event to an external area object (an active object of kind
// 10 or 11) through its routine, with the form runtime's CurrentFormEvent as
// the process's current event: a plug-in routine is handed the address of
// the record's code and reads and answers (message, reply) in the record
// itself; the message of an event no routine took is 4444. The area's
// private data is kept in the record and in the variable its title names.
void SendAreaEvent(Handle object, int16_t eventType);
// The same with the record locked for the call.
void SendAreaEventToObject(Handle object, int16_t eventType);
// The engine's own area procedures (inside engine dialogs), chosen by the
// small number held in the variable named by the area's title and '#': a
// fixed registry, so a method can only pick one of these.
using EngineAreaProcedure = void (*)(const uint8_t* name, int32_t* privateData, const uint8_t* sameName,
                                     const Rect* rect, int16_t event);
constexpr int16_t kEngineAreaProcedureCount = 16;
void SetEngineAreaProcedure(int16_t number, EngineAreaProcedure procedure);
// The numbers of the engine's area procedures: the print preview, the label
// area, the previews of the chart dialogs "ct_Preferences",
// "ct_RoundCorners", "ct_AlignObjects", "ct_3DView" and "ct_Depth", and
// the label editor's sheet previews.
enum : int16_t {
    kPrintPreviewAreaProcedure = 1,
    kLabelAreaProcedure = 2,
    kChartPreferencesPreviewProcedure = 3,
    kChartRoundCornersPreviewProcedure = 4,
    kChartAlignObjectsPreviewProcedure = 5,
    kChart3DViewPreviewProcedure = 6,
    kChartDepthPreviewProcedure = 7,
    kLabelPreviewAreaProcedure = 8,
};

// --- Lookups over chains ---
// For a form: page p above 0 gets page 0 joined in front of it (until page
// 0 is asked for, which undoes the join); any other record is its own list.
Handle GetPageObjectList(Handle formOrChain, int16_t page);
Handle FindFormObjectByName(Handle chainOrForm, const uint8_t* name);
Handle FindVariableObjectByName(Handle chainOrForm, const uint8_t* name);
int16_t GetObjectListRight(Handle chain);
int16_t GetObjectListBottom(Handle chain);
// Both in one walk of the chain (a line's start counts too); 1 at least.
void GetObjectListExtent(Handle chain, int16_t* right, int16_t* bottom);
void GetFormObjectRect(Handle object, Rect* out);

// --- The values objects show ---
// The disabled bit (bit 15 of the flags word) of the variable the process
// looked up last, in the interprocess or the process table; 0 when none.
uint8_t IsCurrentVariableDisabled(bool interprocess);
// For an active object, the disabled bit of the variable it shows; 0 for
// other objects.
uint8_t IsObjectVariableDisabled(Handle object);
// The value of the variable an active object shows (a shallow copy: its
// handles stay the variable's), its disabled bit and whether it changed
// since the process (interprocess) or the entry level (process) last looked,
// clearing that when asked; false when the object has no value.
struct TypedValue;
bool FetchObjectVariableValue(Handle object, TypedValue* value, uint8_t* disabled, uint8_t* modified,
                              bool clearModified);

// --- Objects of a form in use as a set ---
// What designates objects: a field reference (kind 3: table, field and an
// optional subtable path, naming the field at the path's end) or a variable
// (any other kind: its name and scope); null designates by name.
struct AssignmentTarget;
struct FormObjectSelection {
    const AssignmentTarget* designator;
    const uint8_t* name;  // compared as variable names, '@' a wildcard
    int16_t defaultTable; // what table 0 stands for on either side
};
using FormObjectCallback = void (*)(Handle object, bool onCurrentPage, void* data);
// Calls back for every matching object of every page of the form; objects
// of page 0 and of the current page are flagged on the current page.
void VisitFormObjects(Handle form, int16_t currentPage, const FormObjectSelection& selection,
                      FormObjectCallback callback, void* data);
// The union of the matching objects' rectangles (a hidden one where it is
// shown again); the default window
// rectangle of new forms (the form's own rectangle) when nothing matches.
void GetObjectSetBounds(Handle form, int16_t currentPage, const FormObjectSelection& selection, Rect* out);
// Adds an object's display bounds, moved by the form's scroll offsets, to the
// update region of the form's window; nothing without a window or while the
// running process serves the web.
struct FormState;
void InvalidateFormObjects(const FormState* state, Handle object);
// Gives every matching object of the form in use a new rectangle: the given
// one when place is set, else its display bounds moved by rect's left and
// top with its right and bottom also grown by rect's right and bottom (a
// parked object keeps its distance from its place). Objects on the window's
// current page are invalidated before and after; a list window is
// invalidated whole at the end. A state without a window (an engine dialog's
// form) only has its objects moved.
void InvalidateSelectedFormObjects(const FormState* state, const FormObjectSelection& selection, const Rect* rect,
                                   bool place);
// Drops cached list-line values so that list lines are built again: those
// of the form when it is a list form holding some, else the engine-wide
// cache of user lists; the process's list drawing forgets a cache it used.
void DropListLineValues(FormState* state);
// The window sizes the form allows (32767: unlimited). A resizable form adds
// what its objects need: the window's right and bottom edges stop where an
// object of their band would be crossed, turned inside out or pushed out of
// its region. A fixed size gives minimum = maximum = that size. What the
// window shows besides the form's content (its port less the state's content
// rectangle) is taken off; a maximum below its minimum is raised to it.
void GetFormWindowSizeLimits(const FormState* state, int16_t* minWidth, int16_t* maxWidth, int16_t* minHeight,
                             int16_t* maxHeight);
// Redraws a rectangle of the form in use (the process's form context) with
// its data through the offscreen world, copied to the window at the end;
// nothing is drawn when no world can be had for it.
void DrawAreaOffscreen(const Rect* rect);
// For each subform area of the chain whose table reference names a table
// (a positive reference: entry n of tableList, 0 none; a negative one: table
// -reference), the forms of that table named by the area's list and detail
// form names become the running process's output and input forms of the
// table (the last of several namesakes; an empty name changes nothing).
void ResolveTableReferenceObjects(const int16_t* tableList, int16_t tableCount, Handle chain);

// The error of the allocation that just failed (memFullErr when the memory
// manager kept none).
OSErr FormAllocationError();

// --- State ---
struct FormsState {
    // The form LoadFormByNumber made current and the last object of its page 1.
    Handle currentForm = 0;
    Handle currentLastObject = 0;
    // The companion list loaded last: block handles, their count (signed as
    // stored) and the resource's two header values.
    Handle companionList = 0;
    int16_t companionCount = 0;
    int32_t companionHeader[2] = {};
    // Whether every line of that list passed the token check without a
    // table (a code check need not walk them again).
    bool companionTokensChecked = false;
    // Groups keep their members (off: members take the group's place).
    bool keepGroups = false;
    // String references in stored texts are left as they are.
    bool keepStringReferences = false;
    // The rectangle of area event 29.
    Rect areaEventRect = {};
    // The engine area procedures by number (1 to kEngineAreaProcedureCount).
    EngineAreaProcedure areaProcedures[kEngineAreaProcedureCount] = {};
};
extern FormsState gForms;
// Puts the state back to its start-up values (tests); owns nothing.
void ResetFormsState();
// Tests: the lines the companion loader hands out for a number instead of
// reading a resource (a null hook: read resources). The hook fills the list
// and the count.
using CompanionResourceHook = void (*)(int16_t id, Handle* list, int16_t* count);
void SetCompanionResourceHook(CompanionResourceHook hook);
