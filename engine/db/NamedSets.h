// Named sets and named selections: records of a table kept under a name.
//
// A named set is a toolbox handle: a 96-byte header, then a record bitmap.
// Header: next set of its list (+0, a 4-byte handle token), the record to
// make current when the set is used (+4, -1 none), the table (+8, 16 bits),
// how many records the bitmap covers (+10), the length-prefixed name of at
// most 80 characters (+14). A set sized for n records is 100 + n / 8 bytes.
// Inside a transaction each set has a transaction copy of the same name, in
// the process's transaction list, whose bit i stands for record 18000000 + i;
// cancelling the transaction drops that list and leaves the sets alone.
//
// A named selection is a 104-byte handle: next (+0), name (+4, 81 bytes),
// table (+86), count (+88), position (+92), in file (+96), bitmap form (+97),
// moved (+98), list (+100, a handle token, 0 when in file). Storing the
// current selection under a name moves its storage, a paged selection's swap
// file included (renamed, never read); using a moved one gives it back and
// deletes the name.
//
// Names beginning with the interprocess prefix (a leading character 215 is
// turned into it) live in the engine's lists; others in the process's.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr int32_t kNamedSetHeader = 96;
constexpr int32_t kNamedSelectionSize = 104;

// --- Named sets (errors left in LastToolboxError: 39 no such set, 35 sets
// of different tables) ---
Handle FindNamedSet(const uint8_t* name);
Handle FindOrCreateNamedSet(const uint8_t* name);
void UnlinkNamedSet(const uint8_t* name);
void DeleteNamedSet(const uint8_t* name);
OSErr CreateEmptySet(const uint8_t* name, int16_t table);
OSErr CreateSetFromSelection(const uint8_t* name, int16_t table, int32_t position);
OSErr AddCurrentRecordToSet(const uint8_t* name, int16_t table, uint8_t add);
bool IsRecordInSet(const uint8_t* name, int32_t record);
int32_t CountRecordsInSet(const uint8_t* name);
// Makes the set the current selection of its table; the position of the
// set's current record in it. *table is 0 when the set does not exist.
int32_t UseNamedSet(const uint8_t* name, int16_t* table);
// 1 intersection, 2 union, 3 difference.
OSErr CombineNamedSets(int16_t operation, const uint8_t* a, const uint8_t* b, const uint8_t* result);
OSErr CopyNamedSet(const uint8_t* source, const uint8_t* destination);
void StoreRecordListInSet(int16_t table, const uint8_t* name, int32_t n, const int32_t* records);
// The process's locked-records set ("LockedSet" unless the process names
// another) becomes a copy of the bitmaps, or empty for null.
void StoreLockedSet(Handle bitmap, Handle transactionBitmap, int16_t table);
// Set fields (tests and the commands).
int32_t NamedSetCurrentRecord(Handle set);
int16_t NamedSetTable(Handle set);
int32_t NamedSetBitCount(Handle set);
void SetNamedSetCurrentRecord(Handle set, int32_t record);
// Unlinks and frees the transaction copy of the set of that name.
void DeleteTransactionSetCopy(const uint8_t* name);
// The transaction copy of the set of that name, or null.
Handle FindTransactionSetCopy(const uint8_t* name);
// The transaction copy of the set of that name, made empty when missing;
// null when memory is short.
Handle FindOrCreateTransactionSetCopy(const uint8_t* name);
// Frees every set of the running process's transaction list (the end of a
// transaction) or of its process list.
void FreeTransactionSets();
void FreeProcessSets();

// --- Named selections ---
Handle FindNamedSelection(const uint8_t* name, uint8_t* interprocess);
void DeleteNamedSelection(const uint8_t* name);
void FreeNamedSelection(Handle selection, uint8_t interprocess);
void CreateNamedSelection(const uint8_t* name, int16_t table);
void CopyNamedSelection(const uint8_t* name, int16_t table);
// The table, or -1 when the name does not exist.
int16_t UseNamedSelection(const uint8_t* name);
Handle GetRecordNumbersOfNamedSelection(int16_t table, const uint8_t* name);
void StoreRecordList(int16_t table, const uint8_t* name, int16_t kind, int32_t n, const int32_t* records);
// Frees the running process's named selections (process end).
void FreeProcessNamedSelections();
// Frees the sets and named selections of a process that ends.
struct ProcessRecord;
void FreeNamedStateOf(ProcessRecord* record);

// Frees the engine's interprocess sets and named selections (close, tests).
void ResetNamedSets();
// The first of the engine's interprocess sets and named selections (each
// links to the next by its first word); none when there are none.
Handle FirstInterprocessSet();
Handle FirstInterprocessSelection();
