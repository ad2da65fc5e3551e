// Table contexts for tests: the running process's contexts over the open
// test structure (SetTestTables), made as process creation makes them and
// freed with everything they hold.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TableContext;

// Gives the running process (or the engine, with no process) fresh contexts.
void UseTestTableContexts();
// Frees the current array of contexts and everything the contexts hold.
void FreeTestTableContexts();
// Frees a list record and its nested list records.
void FreeTestListRecord(Handle listRecord);

// n idle test processes (record number = process number), each with its
// own table contexts; process 1 runs.
void MakeTestProcessesWithContexts(int16_t n);
// Makes process n the running one, with its table contexts current.
void BecomeTestProcess(int16_t n);
// Frees every test process's contexts, then the processes.
void ClearTestProcessesWithContexts();
