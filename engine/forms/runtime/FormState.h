// The record of one form in use and the entries of its subform areas.
//
// Every form that runs (a record form, a list form, a form shown as a
// dialog, an engine dialog, an entered subform, a form run for a browser)
// has one FormState, made and freed by the runner that shows it. The
// dispatcher receives it with every event and keeps it as the process's form
// context meanwhile; handlers reach it through the dispatch context. Fields
// are in the order the form runtime has always kept them; handles are 32-bit
// tokens, windows, controls and objects with a virtual destructor pointers.
// Flags are bytes, 0 or 1.
#pragma once

#include "engine/forms/model/RecordListState.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

struct DialogRecord;
class ButtonPalette;
struct DialogContext;

// An object the dispatcher notifies and releases after the event.
class AttachedAreaObject {
public:
    virtual ~AttachedAreaObject() = default;
};

// The callback an engine dialog installs: called after each object method
// with the dialog, its event record, the object's name, the event code and
// the object's enterable state.
using FormEventCallback = void (*)(void* data, void* data2, const uint8_t* objectName, int16_t event,
                                   int16_t enterable);

// The drawing geometry of a list form the process had before the form's
// own was installed: the offsets, the header and break positions and the
// list's scroll values.
struct FormDrawingState {
    int16_t horizontalOffset;
    int16_t verticalOffset;
    int32_t headerHeight;
    int32_t lineHeight;
    int32_t footerHeight;
    int32_t scrollTop;
    int32_t totalHeight;
    int32_t contentWidth;
    int16_t scrollLeft;
    Handle listForm;
};

struct FormState {
    WindowPtr window;
    Handle tableDefinition;
    Handle record;
    Handle pageObjects;
    uint8_t modificationAllowed;
    uint8_t subtableForm;
    uint8_t hasNextRecord;
    uint8_t hasPreviousRecord;
    uint8_t recordExists;
    uint8_t scrollBars;
    uint8_t displayOnly;
    uint8_t listForm;
    uint8_t queryMode;
    int32_t tableNumber;
    int32_t recordNumber;
    Handle entryText;
    Handle parkedEntryText;
    Handle entryFormat;
    Handle entryObject;
    Handle lastEntryObject;
    Handle nextEntryObject;
    Handle pendingGotoObject;
    Handle subformEntries;
    int16_t subformCount; // -1 while the form has no loaded page
    uint8_t endOfEntry;
    uint8_t cancelled;
    uint8_t formLoaded;
    uint8_t closingAction;
    ControlHandle verticalScrollBar;
    ControlHandle horizontalScrollBar;
    int16_t horizontalOffset;
    int16_t verticalOffset;
    int16_t originOffset;
    int16_t lastHorizontalOffset;
    int16_t lastVerticalOffset;
    int16_t controlHorizontalOffset;
    int16_t controlVerticalOffset;
    int16_t listFormIndex;
    Handle currentSubformArea;
    Handle formMethod;
    Handle tableMethod;
    int16_t formMethodWord;
    int16_t tableMethodWord;
    int16_t formMethodNumber;
    int16_t tableMethodNumber;
    Handle pageControls;
    int16_t pageControlCount;
    Rect windowRect;
    Rect formArea;
    Rect listBodyArea;
    Rect listHeaderArea;
    Rect listArea;
    int16_t windowLevel;
    uint8_t relatedTables[32];
    Rect windowScreenRect;
    int16_t currentPage;
    Handle pageContainer;
    int16_t editedSubformEntry;
    uint8_t subformAreaEntered;
    int16_t listHeaderMarker;
    int16_t listDetailMarker;
    uint8_t listGeometry[40];
    int32_t listScrollPosition;
    int32_t listScrollExtent;
    int16_t listHorizontalScroll;
    int16_t savedListLineWord;
    int16_t ownListLineWord;
    int32_t listSelectionCounter;
    uint8_t buttonPalette;
    Handle queryCriteria;
    int16_t menuBar;
    uint8_t displayChanged;
    uint8_t subformLineMethod;
    uint8_t subformMethod;
    int16_t gotoField;
    int16_t gotoTable;
    int16_t pendingSelectionStart;
    int16_t pendingSelectionEnd;
    int16_t pendingPage;
    uint8_t gotoObjectName[32];
    uint8_t gotoNameIsReference;
    uint8_t previousKeyContinuity;
    uint8_t keyContinuity;
    uint8_t savedTextPresent;
    Handle redisplayedEntryObject;
    int16_t savedSubtablePath[6];
    int16_t savedPathDepth;
    Handle savedText;
    uint8_t changeMethodRunning;
    uint8_t keyEquivalents[32];
    int32_t entryObjectAttributes[2];
    int16_t areaObjectCount;
    Handle areaObjects;
    uint8_t recordChanged;
    uint8_t subformMarkerDrawn;
    uint8_t inObjectMethod;
    TypedValue scratchValue;
    uint8_t infoBand;
    Handle tableContext;
    uint8_t currentObjectName[32];
    void* eventCallbackData;
    uint8_t listHasFocus;
    uint8_t followWindowSize;
    uint8_t doubleClick;
    FormEventCallback eventCallback;
    void* eventCallbackData2;
    Rect lastWindowRect;
    // The window's title and port rectangle as the load found them: the
    // close gives them back (a record form opened from a list runs in the
    // list's window and must leave it as the list had it).
    uint8_t foundWindowTitle[256];
    Rect foundPortRect;
    uint8_t windowFound;
    uint8_t valueChangePending;
    uint8_t valueChangeRunning;
    DialogContext* dialogContext;
    Handle listLineCache;
    uint8_t displaySuspended;
    uint8_t leavingObject;
    uint8_t formActive;
    uint8_t updatePending;
    uint8_t focusDrawn;
    uint8_t subformRoutingSuspended;
    uint8_t printJobKept;
    uint8_t redrawAfterMethod;
    uint8_t invalidateRequested;
    int16_t windowIcon;
    AttachedAreaObject* attachedAreaObject;

    // --- What the dispatcher keeps beside the fields above ---
    // The form's element byte of a pending go-to variable name.
    uint8_t gotoElement;
    // Cleared at the start of every event: the redisplay request, the
    // mouse-over object and the choice of menu 444 kept for the event method.
    uint8_t redisplayRequested;
    uint8_t perEventFlags[2];
    int32_t menuChoice444;
    Handle mouseOverObject;
    // The key the key handler keeps for the next event (0 none).
    int16_t pendingKey;
    // The form is run for a browser by a web process.
    uint8_t webForm;
    // A web form keeps its process's pending reply document from set-up to
    // close, and for a list form the list's row and header areas its page
    // is rendered from (0 none).
    Handle savedReply;
    Handle listRowRecord;
    Handle listHeaderRecord;
    // The form is not ended when its process aborts.
    uint8_t keepOpenOnAbort;
    // The form's content rectangle (the window less its scroll bars).
    Rect contentRect;
    // The method context the event method is asked with.
    void* methodContext;
    // The form's subform state while its subform's own form takes the
    // events.
    FormState* subformState;
    // The subform state was made by this form for its first opened line,
    // and goes with the form's close.
    uint8_t ownsSubformState;
    // The form's pending list: a handle of the entries (object handles)
    // waiting for the form's runtime controller, the newest first; 0 while
    // empty. AddPendingFormEntry and HandlePendingFormEntry keep it.
    Handle pendingEntries;

    // --- What window drawing, layout and refresh keep ---
    // {object handle, 32-bit value} pairs handed on after the event (0 none).
    Handle deferredValues;
    // The hot links' change counter when the form last looked for the keys
    // of its areas among those waiting for an update.
    uint32_t hotLinkCounter;
    // The process's list drawing state while the form's own is installed.
    FormDrawingState savedDrawing;
    uint8_t drawingSaved;
    // The entry object and the table counters noted before a method runs.
    int32_t savedSelectionCount;
    int32_t savedRecordCounter;
    // A method's new selection keeps the highlighted records of a list form.
    uint8_t keepHighlightOnNewSelection;

    // --- What the button palette and drops keep ---
    // The palette of the form window (null none), its width at the window's
    // left (0 for a bar at the bottom) and its rectangle in the window.
    ButtonPalette* palette;
    int16_t paletteWidth;
    Rect paletteRect;
    // How the runner shows the form, which picks the palette: a selection of
    // records, a dialog, a form that edits no record.
    uint8_t selectionList;
    uint8_t dialogForm;
    uint8_t noRecordForm;
    // The record counters of the entry palette are not drawn.
    uint8_t countersHidden;
    // The record-move buttons' enable flags: accept and delete, first
    // record, last record, previous and next record.
    uint8_t paletteEnables[4];
    // The form's last page (the next-page button is off on it).
    int16_t lastPage;
    // What was dropped on the window, delivered once a drop was handed over;
    // the runtime runs the drop from it.
    DragDescription drop;
    // --- What the runners and the life cycle keep ---
    // The form's position in its table's form list; 0 lets the load take
    // the table's input form (its output form for a list form).
    int16_t formNumber;
    // The form timer: its interval in ticks (0 none, -1 every pass) and the
    // tick it last fired.
    int32_t timerInterval;
    uint32_t timerLastTick;
    // A list form's scroll bars run the other way.
    uint8_t invertedScrollBars;
    // Computed before the record is saved: something in the form changed.
    uint8_t modified;
    // The record is shown for the first time in this run of the form.
    uint8_t firstDisplay;
    // Set when the form was counted in FormBusyCounter at load.
    uint8_t countedBusy;
    // What the load took from the window, given back at close in the
    // opposite order: the two registry handlers and their data, the
    // registry's form context, the window that was current, and whether the
    // window-stack entry was taken over.
    void* previousHandler;
    void* previousHandlerData;
    void* previousHandler2;
    void* previousHandler2Data;
    void* previousFormContext;
    void* previousCurrentWindow;
    uint8_t tookWindowStackEntry;
    // The window-stack level when the form's methods began to run: windows
    // they open above it are closed.
    int16_t methodWindowLevel;
    // The stored form's resource number (the 'POSW' id) and its size.
    int16_t formResourceNumber;
    uint8_t fixedSize;
    // The control chain hidden for the form's life.
    Handle hiddenControls;
    // --- What subform lines, keystroke steps and subform routing keep ---
    // Set while a line's record is being opened in the subform's form.
    uint8_t openingLine;
    // The form's option byte read when it ends by accepting: with it, a
    // subtable form's accepted line is followed by a new one.
    uint8_t acceptOption;
    // The process was inside a transaction when the form started: the
    // subform's lines leave that transaction alone.
    uint8_t startedInTransaction;
    // A copy of the subrecord edited in the subform's form, which gives the
    // line back as it was when that form is cancelled (0 none).
    Handle editedLineCopy;
    // The keystroke a keystroke method sees and may change (0 refuses it).
    int32_t keystroke;
    // The window's size limits for the form, and whether its width and its
    // height follow the window.
    int16_t minimumWidth, maximumWidth, minimumHeight, maximumHeight;
    uint8_t widthResizable, heightResizable;

    // --- What clicks keep ---
    // The object of the last real click (0 after a synthetic one) and its
    // tick count; the tick of the last click on a picture and of the last
    // click on a list form's line; set while a cancel button is clicked, so
    // that leaving the entry object does not refuse an incomplete value.
    Handle lastClickObject;
    uint32_t lastClickTime;
    uint32_t pictureClickTime;
    uint32_t listClickTime;
    uint8_t cancelPressed;

    // --- What keys and idle keep ---
    // The form ended by the accept or cancel key (not by a click).
    uint8_t endedByKey;
    // The rectangle of the object whose tip is shown.
    Rect mouseOverRect;
    // The object whose value the application changed, for the value-changed
    // step after the event (0 none).
    Handle valueChangedObject;

    // --- What an engine dialog's buttons take ---
    // The titles of the "bOK" and "bCancel" buttons (length-prefixed, up to
    // 80 characters; empty keeps the dialog's own).
    uint8_t dialogOkTitle[81];
    uint8_t dialogCancelTitle[81];
};

// One subform area of the current page.
struct SubformEntry {
    ControlHandle scrollBar;
    Handle objects;
    Handle formMethod;
    Handle tableMethod;
    int16_t formMethodWord;
    int16_t tableMethodWord;
    int16_t formMethodNumber;
    int16_t tableMethodNumber;
    int16_t formNumber;
    Handle tableDefinition;
    Handle lineRecord;
    Handle areaObject;
    int16_t firstVisibleLine;
    int16_t lineHeight;
    int16_t headerHeight;
    int16_t footerHeight;
    int16_t lineCount;
    int16_t lastLineCount;
    int16_t formIndex;
    int16_t selectedLine;
    int32_t editedRecord;
    int32_t selectionCounters[2];
    Handle savedLineRecord;
    Handle lineCache;
    // The tick of the last click on an area that opens its lines by a
    // double click.
    uint32_t clickTime;
};

// The scratch record the dispatcher builds for one event and hands to
// every handler.
struct FormEventContext {
    Handle objectCursor;
    Handle hitObject;
    WindowPtr clickWindow;
    int16_t actionResult;
    int16_t clickMode; // 20: a scroll request handled as a click
    FormState* form;
    ToolboxEvent* event;
    ToolboxEvent eventCopy;
    uint8_t runResizeMethods;
    void* savedFormContext;
};
