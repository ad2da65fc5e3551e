// The language and database state of one language process.
//
// Each live process has one ProcessRecord, made by CreateLanguageProcess and
// kept in the process list under its record number (1-based). The record
// number and the process number differ in general: the process number is the
// scheduler's (the index of the process's ProcessEntry plus one), the record
// number is the owner number that record locks, named sets, named flags and
// the cache flush use, and the number the record is released with at the end
// of the process's body.
//
// The leading fields are the header that the process list keeps even after a
// process ended (the released byte then set). The rest are in the order the
// engine's subsystems read them; stretches marked as a region belong to the
// subsystem named and grow there. Handles are 32-bit tokens; addresses kept
// here are pointer-sized. A new record is all zeros except where its creator
// says otherwise.
#pragma once

#include "engine/core/WebRequestState.h"
#include "platform/toolbox/MacTypes.h"

class HandleArray;
class ProgressThermometer;
struct TableContext;

constexpr int kProcessNameSize = 32;
constexpr int kProcessScratchValueSize = 260;
constexpr int kProcessTokenSlotSize = 88;
constexpr int kSubtableLevelDepth = 6;
// The method-call frame's size: the block is made zeroed and locked with the
// process and freed with it. The call chain keeps its entries in structures
// of its own and reads nothing of the block.
constexpr int kMethodCallFrameSize = 124;

struct ProcessRecord {
    // --- Header ---
    // Set once the record is free again; a released record is reused by
    // the next creation.
    uint8_t released;
    // The record belongs to a live process.
    uint8_t inUse;
    // The scheduler's number of the process; 0 until its launch returned.
    int16_t processNumber;
    // The owner number of locks, sets, flags and the flush (this record's
    // place in the process list).
    int16_t recordNumber;
    // Length-prefixed, at most 30 characters.
    uint8_t name[kProcessNameSize];
    // Set while the creator waits for the new process to start; the body
    // clears it.
    uint8_t starting;
    uint8_t startFailed;
    // Set while the process runs an engine dialog; its event waits then take
    // the form-object value from the dialog.
    uint8_t inDialog;
    // Set while the engine callback entry must leave the record, variable and
    // selection requests of outside callers undone; clear at creation and
    // while an engine dialog runs.
    uint8_t callbackHold;
    // Set at quit and by the stop requests of progress windows: no method
    // runs, waits on a word or a counter end, event waits answer event 33.
    uint8_t abort;

    // --- Database state ---
    // Per table a handle of one 32-bit mark per field; storing a field value
    // sets its mark to -1.
    Handle fieldModificationMarks;
    Handle namedSelections;
    // -1 until the process's transaction file is created, then where the
    // next paged-out block goes.
    int32_t transactionFileEnd;
    int32_t transactionState;
    int32_t triggerState;
    // Per index the transaction's added-keys and removed-keys roots.
    Handle indexContexts;
    // The process's copies of index pages its transaction changed.
    Handle indexPageTables;
    int16_t indexPageCount;
    uint8_t indexTransactionFlags;
    int32_t recordBufferState;
    uint8_t triggerFlag;
    uint8_t keyInsertion;
    // Raised by sorting, searching and other bulk operations; table triggers
    // do not run while it is above 0.
    int16_t bulkDepth;
    int32_t allocationState;

    // --- Variables and windows of the language ---
    // The process's variable table (a handle of variable record handles,
    // sorted by name) and its count; a count of -5: the process uses the
    // table and count of the first process, and the table is not disposed
    // with this record.
    Handle variableTable;
    int16_t variableCount;
    // Compiled mode: the address of the compiled "OK" variable, found on
    // first use.
    void* cachedOkAddress;
    // Entries {window, saved guard value, kind byte}.
    Handle windowLevels;
    int16_t windowLevelCount;
    void* currentLanguageWindow;
    // Above 0: the window levels are not closed.
    int16_t windowLevelGuard;
    uint8_t orderDialog;
    // The array of 255 table-context pointers; copied to the table-contexts
    // global at creation.
    TableContext** tableContexts;
    // The process list and the transaction list of named sets.
    Handle processSets;
    Handle transactionSets;
    // The records found (committed records) and the records created in the
    // transaction.
    Handle foundRecords;
    Handle transactionRecords;
    // -1 while a validated transaction's records are written back: no log
    // entry is written and the data-file access lock is not taken.
    int32_t logSuppression;
    uint8_t relationFlags[2];
    // 1 between a successful start of a transaction and its end.
    uint8_t inTransaction;
    uint8_t transactionFailed;
    // 1 while the transaction is validated or cancelled.
    uint8_t transactionEnding;
    uint8_t pausedByBackup;
    // The OK value commands set: 1 success, 0 failure.
    int16_t ok;

    // --- The claimed index ---
    // The index claimed by LockIndex, the index being worked on.
    int16_t indexNumber;
    int16_t maxKeysPerPage;
    uint8_t keyType;
    uint8_t scanMode;
    uint8_t indexProgress;
    // Claims the process holds now. A search may switch out while it holds
    // one; a window's handler run on top of it would wait for the claim
    // without end when it reads the same index, so none is run meanwhile.
    uint8_t indexClaimsHeld;
    int32_t indexLockState[3];
    int32_t recordStreamState[4];
    // Used around long operations such as index rebuilds.
    uint8_t progressState[2];
    // The relation walk's set of visited tables, one bit per table number.
    uint8_t visitedTables[32];
    // The polled device reference and a second word.
    int16_t devicePollReference;
    int16_t devicePollWord;

    // --- The interpreter ---
    // The table in which the tokenizer resolves field names without a table
    // (and that a field object without a table of its own refers to).
    int16_t currentTable;
    // Set when RunMethodByName has found and allowed the error method.
    uint8_t EnteringErrorMethod;
    // Errors are diverted to the error method.
    uint8_t ErrorMethodActive;
    // The error method's name, length-prefixed.
    uint8_t ErrorMethodName[32];
    // Scope of the variable reference being worked on: 0 local, 1 process,
    // 2 interprocess.
    uint8_t referenceScope;
    // The running method's local variable table and count.
    Handle localVariableTable;
    int16_t localVariableCount;
    // Of the reference being worked on; -1 none.
    int32_t elementIndex;
    // The column of a two-dimensional array; -1 none.
    int32_t secondElementIndex;
    // Position of the variable found by the last lookup; -1 none.
    int16_t lastFoundIndex;
    // One CodeToken: past the end of code an end token (kind 8).
    uint8_t tokenSlot[kProcessTokenSlotSize];

    // --- Debugger ---
    uint8_t debugger;
    // Set at creation; cleared while the runtime explorer evaluates in the
    // process (no tracing).
    uint8_t explorer;
    // The tick count noted with the debugger window.
    int32_t debuggerWindowTick;
    // Set: method lines do not check the time slice and the runtime error
    // dialog offers no continue, trace or edit.
    uint8_t noYield;
    void* debuggerWindow;
    void* callChain;
    // The runtime error dialog is shown only while it is set.
    uint8_t interactive;
    // The default form-window context, answered by GetProcessFormContext.
    void* defaultFormContext;
    // Cleared by the event and device-poll processes before they pass an
    // event on or run their method.
    uint8_t windowEventFlag;
    // The process's default window, made current when its last language
    // window closes.
    void* mainWindow;
    // Cleared when the modified-field flags of a record buffer are cleared.
    int32_t modificationWord;

    // --- Region of printing: the break state of subtotals ---
    int16_t breakLevels;
    Handle breakStatistics;
    uint8_t breakReset;
    // A print loop of the process runs (a selection printing, a report, a
    // form's printing methods); a print document of the process is open
    // (its pages go to the printer port).
    uint8_t printing;
    uint8_t printingToPort;
    // The printing commands' settings: print preview on, the print dialogs
    // already accepted, a form being printed record by record, the break
    // levels given (breakLevels) from the header level on, and the
    // accumulation (three 204-byte entries per value) and summary (five
    // 48-byte entries per value) lists of the accumulated values.
    uint8_t printPreview;
    uint8_t printSettingsChosen;
    uint8_t formPrinting;
    uint8_t breakSettingsSet;
    int16_t breakHeaderLevel;
    Handle printAccumulations;
    Handle printSummaries;
    // Printing a selection with its form: set while it runs; the level
    // whose change (or an outer one's) starts a new page after the break
    // areas; the subtotals the printout uses (0: no break processing); the
    // break level being printed (the subtotal functions read it); set until
    // the first record's subtotals are accumulated; set while a footer's
    // objects are drawn; the previous record's value of each break level
    // (86 bytes a level, levels 0 to breakLevels); the tables being printed
    // (one bit a table number); the printed table and the records printed
    // so far (the statistics commands read them).
    uint8_t printingWithBreaks;
    int16_t pageBreakLevel;
    int16_t subtotalCount;
    int16_t currentBreakLevel;
    uint8_t firstBreakRecord;
    uint8_t printingFooter;
    Handle breakValues;
    uint8_t printingTables[32];
    int16_t printedTable;
    int32_t recordsPrinted;
    // Where the next message goes in the process's own window (pixels from
    // its top left); both 0 when the window opens.
    int16_t messageH;
    int16_t messageV;

    // --- Region of the web server ---
    WebRequestState webRequest;

    int16_t menuBarNumber;
    // The menu choice whose method runs in the process.
    int32_t chosenMenuItem;
    // The PointerRecord of the form object whose object method is running;
    // null outside object methods.
    void* currentObjectReference;
    // The event record of the event wait in progress; cleared at the start
    // of each wait.
    void* currentEvent;
    // Working values of the operators and of array searches (two TypedValues).
    uint8_t operatorScratch[2][kProcessScratchValueSize];
    int16_t subtableLevelCount;
    // Field numbers, first pushed first.
    int16_t subtableLevels[kSubtableLevelDepth];
    // The last fetched variable has a fixed type.
    uint8_t fixedType;
    int16_t transactionFileRef;
    int32_t transactionFilePosition;
    // The event of the table trigger that is running.
    int16_t currentTriggerEvent;
    // --- Region of the web server, continued ---
    int32_t webMode;

    // --- Query and search state ---
    int32_t queryState[2];
    uint8_t queryFlag;
    // Where a query puts what it finds: 0 the current selection, 1 a set,
    // 2 a list of record numbers, 3 a count.
    int16_t QueryDestination;
    // The destination's name (length-prefixed, at most 80 characters) and
    // variable (a copy of the reference item), the record limit (0 or
    // below: none), the one-shot option and its value, and the flag of a
    // query that searches the current selection only.
    uint8_t queryDestinationName[82];
    uint8_t queryDestinationVariable[44];
    int32_t queryLimit;
    uint8_t queryOptionFlag;
    int32_t queryOptionValue;
    uint8_t queryWithinSelection;

    // Length-prefixed name of the process's locked-records set.
    uint8_t lockedSetName[32];
    // The code of the error diverted to the error method; cleared by
    // RunMethodByName.
    int16_t DivertedErrorCode;
    // The trigger stack: its depth, high-water mark and block.
    int16_t triggerDepth;
    int16_t triggerHighWater;
    Handle triggerStack;
    // Not 0: the runtime error dialog is not shown.
    int16_t silent;
    // Set: handlers posted to the process are not run.
    uint8_t suppressHandlers;
    // Copied from engine settings at creation.
    uint8_t settingCopies[2];
    // Unique, from a counter raised at every creation.
    int32_t serialNumber;
    // -10 at creation; -4 the cache flush, -5 index building, -3 web, 1 to 4
    // processes the application started.
    int32_t processKind;
    // Calls queued for the process (null until one is queued).
    HandleArray* callQueue;
    int32_t networkTimeout;
    // Receives the text of the failing line when the runtime error dialog is
    // not shown.
    Handle lineTextHandle;

    // --- Region of the shell ---
    // The open progress thermometer (null when none) and how deep progress
    // windows are nested.
    ProgressThermometer* progressThermometer;
    int16_t progressNesting;
    uint8_t thermometerHidden;
    // Selects the start-up picture ('MEPI' 500 + number).
    int16_t startupPicture;
    // Set while the process creates another one.
    uint8_t creatingProcess;
    // The creator passed its stack size negated.
    uint8_t negativeStackSize;
    // The method-call frame: a locked, zeroed block of
    // kMethodCallFrameSize bytes.
    Handle methodCallFrame;

    // --- Region of the built-in commands ---
    // Set while the process runs an engine dialog or a plug-in's call into
    // the engine: no busy cursor.
    uint8_t engineContext;
    // The tick at which the process began running commands without waiting
    // for an event (0 while it waits).
    uint32_t busyCursorStart;
    // Cleared before each command; -2000 after a compiled error method
    // asked to abort.
    int16_t compiledStatus;
    // The process's own variable table held aside while an engine dialog or
    // a plug-in's call makes another one current.
    Handle heldVariableTable;
    int16_t heldVariableCount;
    // The by-reference scratch of the running command: the value fetched
    // from the target and the value to store into it (two TypedValues).
    uint8_t commandFetched[kProcessScratchValueSize];
    uint8_t commandStore[kProcessScratchValueSize];

    // --- Region of the communication channel ---
    // Output and input references (the same open document for a document,
    // the driver references for a port; 0 none) and the document flag.
    int16_t channelOutput;
    int16_t channelInput;
    uint8_t channelIsDocument;
    // Bytes the port delivered that no command consumed yet.
    Handle channelInputBuffer;
    int32_t channelInputCount;
    // Ticks; 0 none.
    int32_t channelTimeout;
    // A byte b goes out as outputMap[b] and comes in as inputMap[b].
    uint8_t channelInputMap[256];
    uint8_t channelOutputMap[256];
    uint8_t channelUserCancel;

    // --- Region of the debugger ---
    // Where the last error was.
    int32_t errorPosition;
    // A debugger window was asked for the process; the debugger runs for it.
    uint8_t debuggerRequest;
    uint8_t debuggerRunning;
    // The debugger window hidden between two stops of the process.
    void* parkedDebuggerWindow;
    // The debugger's two settings resources of the process ('dbpr', 'dbws').
    Handle debuggerResources[2];

    // --- Region of forms: what a command that runs a form saves and puts back ---
    // The current form settings and the form nesting word.
    uint8_t formSettings[12];
    int16_t formNesting;
    // The part of the process's window being drawn (local coordinates): what
    // an offscreen Begin for the window buffers.
    Rect drawingRect;

    // --- Region of the form runtime ---
    // Set while the dispatcher runs an event of one of the process's forms.
    uint8_t formEventFlag;
    // The entry level (0: no pass of object methods open) and, per level 0
    // to 32, the tables' current-record change counters when the level was
    // entered (a handle of one 32-bit value per table, 0 never filled) and
    // the record buffer the level's pass began with.
    int16_t entryLevel;
    Handle savedTableCounters[33];
    Handle levelRecords[33];
    // The tables a form of the process is entering a new record of (a
    // reversed bit set over table numbers).
    uint8_t busyTables[32];

    // --- Region of the engine dialogs ---
    // Set while the application's About method runs in the process.
    uint8_t aboutMethodRunning;
};
