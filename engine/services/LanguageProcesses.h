// Creating language processes: every process of the engine gets its record
// in the process list here, with a stack the memory can bear, and is
// launched through the scheduler.
#pragma once

#include "platform/toolbox/MacTypes.h"

using ProcessBody = void (*)();
// The body that registers a record for the process already running.
inline const ProcessBody kRunningProcessBody = reinterpret_cast<ProcessBody>(intptr_t(-1));

// The process kinds the engine sets after creation.
enum : int32_t {
    kStartupProcessKind = -1,
    kWebProcessKind = -3,
    kFlushProcessKind = -4,
    kIndexBuildProcessKind = -5,
    kPluginProcessKind = -9,
    kDefaultProcessKind = -10,
    kContextFreeWebProcessKind = -11,
    kMenuMethodProcessKind = 2,
    kLanguageStartedProcessKind = 4,
};

// Creates a process record (reusing the last ended slot, else adding one),
// checks that memory can bear its stack and launches the body. A negative
// wait option: do not wait for the start (its absolute value is the slice
// parameter); the absolute stack size is used. Answers the slot, 0 on
// failure (-108 in the last toolbox error when memory ran short; a slot the
// call added is given back).
// The number of live language processes: one more at each creation, one
// less when a process's state is released.
extern int16_t LiveLanguageProcesses;
int16_t CreateLanguageProcess(ProcessBody body, int16_t waitOption, int32_t stackSize, const uint8_t* name,
                              int16_t launchOption);
// The process's database state: a slot number releases the record (its
// named flags, an open transaction, its channel) and marks it ended; the
// negated process number runs as the close hook and ends the process.
void ReleaseProcessState(int16_t number);
// Marks a body that clears its record's start-pending flag itself once it
// has started: a creator told to wait is held until then. The language,
// event and device-poll bodies are marked already; any other body's creator
// goes on as soon as the body begins.
void SetBodyReportsItsStart(ProcessBody body);
// Sets the kind of a live record; slots of 0 or below and ended records are
// left alone.
void SetProcessKind(int16_t recordNumber, int32_t kind);
// The stack size of a kind of process: the 32-bit 'QSTK' of that id, 40000
// when missing.
int32_t GetStackSizeSetting(int16_t id);
// The slot of the live process of that name (the last in slot order), by the
// engine's variable-name comparison; 0 when none.
int16_t FindProcessByName(const uint8_t* name);
// --- Table contexts of a language process ---
// Gives the running process its array of 255 table-context pointers on its
// first use (then every table gets a context), makes it the current array
// and creates the contexts of the tables after first.
void SetUpTableContexts(int16_t first);
// Creates and initialises the contexts of the tables after n (an empty
// selection, no current record, the table descriptor's settings, a list
// record titled with the table's name).
void CreateTableContexts(int16_t n);
// A list record for a definition: 62 + 12 x field count bytes with the
// title, and a nested list record for each subtable field.
Handle NewListDisplayRecord(Handle definition, const uint8_t* title);
// Frees the record's table contexts and their array. With the database open
// the tables first give up the process's current records, selections,
// highlight bitmaps and locks; without it only memory is given back.
struct ProcessRecord;
void ReleaseTableContexts(ProcessRecord* record, bool databaseOpen);
// Frees a record of the process list with what it still holds (the list is
// being emptied: a restart, the program's end).
void DisposeProcessRecord(ProcessRecord* record);
// Frees a pointer block.
void DisposePointer(Ptr block);
