// Selections: the ordered record numbers a process works with in a table,
// with a current position; the highlighted records of record lists; and the
// temporary folder with the swap files that large selections page to.
//
// A selection lives in the table's TableContext in one of three forms: one
// block of 32-bit record numbers; pages of 1024 numbers (4100-byte blocks:
// the numbers, then a dirty word) under a page table, backed by a swap file
// in which page k lies at 4096k; or a record bitmap of the table whose set
// bits are the selected records in ascending order. Record numbers: 0 and
// up records of the table, 18000000 + i the i-th new record of the running
// transaction, -1 none, -3 a new unsaved record.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr int32_t kSelectionPageNumbers = 1024;
constexpr int32_t kSelectionPageSize = 4100;

// --- Positions ---
// The record at a position; -1 outside 0 to count - 1.
int32_t GetSelectedRecordNumber(int32_t position, int16_t table);
// Stores a record at a position below the list's capacity (callers resize
// first); the bitmap form sets the record's bit instead.
void SetSelectedRecordNumber(int32_t position, int16_t table, int32_t record);

// --- Size and content ---
// Sets the count (0 empties; table 0 empties every table's selection).
void ResizeSelection(int16_t table, int32_t n);
// Keeps the first n positions; the position becomes 0.
void ReduceSelection(int16_t table, int32_t n);
void SelectOneRecord(int16_t table, int32_t record);
// The records of a bitmap in ascending order; 1024 + t: table t, and inside
// a transaction the records it deleted are dropped first.
void BitmapToSelection(Handle bitmap, int16_t table);
// Appends the live new records of the transaction whose bits are set.
void AddTransactionRecordsToSelection(Handle bitmap, int16_t table);
// Clears the bits of the slots on the table's chain of deleted records.
void ClearDeletedRecordBits(Handle bitmap, int16_t table);
// Every live record; the first becomes the current record.
void SelectAllRecords(int16_t table);
// The number of live records (cached in the table descriptor).
int32_t CountRecordsInTable(int16_t table);
// Moves the selection under the temporary name "zzsel" + k and answers k;
// RestoreSelectionFromTempName brings it back.
int32_t SaveSelectionToTempName(int16_t table);
void RestoreSelectionFromTempName(int32_t k);

// --- Highlighted records ---
void EnsureHighlightBitmaps(int16_t table);
// Brings the highlight bitmaps to the table's record count (and the
// transaction's); mark sets the selection's changed flag.
void ResizeTableBitmaps(int16_t table, uint8_t mark);
void UpdateTableBitmaps(int16_t table);
void RefreshTableBitmaps(int16_t table);
void FreeHighlightBitmaps(int16_t table);
void HighlightRecord(int32_t record, int16_t table);
void UnhighlightRecord(int32_t record, int16_t table);
bool IsRecordHighlighted(int32_t record, int16_t table);
// The first highlighted record from start; a negative table searches the
// transaction bitmap of table -t and answers bit numbers. -1 none.
int32_t NextHighlightedRecord(int32_t start, int16_t table);
void ClearTableBitmaps(int16_t table);
int32_t CountHighlightedRecords(int16_t table);
void HighlightedToSelection(int16_t table);

// --- The temporary folder and selection swap files ---
// The folder of swap and transaction files: a private folder made once per
// engine instance (mode 0700) inside the folder chosen at open, else inside
// the system's temporary folder. Answers the volume, or 0 with *folder 0
// when no folder can be made.
int16_t GetTemporaryFolder(int32_t* folder);
// The folder chosen at open for temporary files (volume 0: none).
void SetChosenTemporaryFolder(int16_t volume, int32_t folder);
// Removes the private folder and the files in it (at quit).
void RemoveTemporaryFolder();
// Turns the table's selection into the paged form with room for size
// numbers (-1: the current count), writing the current numbers to a new
// swap file that becomes the engine's open one. A toolbox error.
OSErr CreateSelectionSwapFile(int16_t table, int32_t size);
// Writes the dirty pages of a paged selection to its swap file and, when
// all went there, releases the pages and the page table (list left null)
// and closes the swap file if it is the open one; a toolbox error, the
// selection unchanged.
OSErr WriteOutSelectionPages(int16_t table);
// The write-back's paging of a paged selection that is not being resized:
// every page in memory goes, a changed one written to the swap file first
// (one whose write fails stays); the page table stays, so pages are read
// back on demand. The bytes released.
int32_t ReleaseSelectionPages(int16_t table);
// Makes the table's swap file (of the running process) the open one.
OSErr OpenSelectionSwapFile(int16_t table);
// The engine's one open swap file: its table, owner process and reference
// number (0: none).
struct SwapFileSlot {
    int16_t table;
    int16_t process;
    int16_t refNum;
};
SwapFileSlot OpenSwapFile();
// Closes the open swap file, if any (tests, close).
void CloseOpenSwapFile();
