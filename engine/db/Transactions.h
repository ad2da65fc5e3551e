// Transactions: inside one, a process's saves, creations and deletions go
// into its own record trees (TableContext: existingRecordTree for records
// that existed, newRecordTree for records 18000000 + i it created) instead
// of the data file. Validating replays them through the normal record code
// under the data-file access lock; cancelling drops them and unlocks the
// records. One process may hold the transaction exclusively: no other may
// then start one, nor validate or cancel its own, until it has ended.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TransactionState {
    // The process holding the transaction exclusively (0: none).
    int16_t exclusiveHolder = 0;
    // Set while a backup brings the database to a quiet state: no
    // transaction starts.
    uint8_t backupInProgress = 0;
    // The fifth byte of 'BBOX' 0: the cache is flushed after each validation.
    uint8_t flushAfterValidation = 0;
    // Validations writing their records back: a flush that finishes
    // meanwhile keeps the rollback journal, so that a crash before the
    // write-back ends replays to a file without the transaction.
    int16_t validationsWritingBack = 0;
    // The engine's one open transaction file: its owner and reference.
    int16_t fileOwner = 0;
    int16_t fileRef = 0;
};
extern TransactionState gTransactions;
void ResetTransactionState();

// Nested starts do nothing. LastError: the allocation error or 0.
void StartTransaction(uint8_t exclusive);
// OK 1 and LastError 0 on success; OK 0 and the first error met (9444 when
// a failure left no code) otherwise.
void ValidateTransaction(int16_t keepBuffers);
void CancelTransaction();
// Whether the running process is in a transaction.
bool InTransaction();
// Frees the transaction's named sets, index page tables and contexts and
// its per-table transaction bitmaps.
void FreeTransactionState();
void SaveCurrentRecordsOfAllTables(uint8_t keepBuffers);
void RestoreCurrentRecordsOfAllTables(uint8_t keepBuffers);
// Opens the running process's transaction file (made on first use in the
// private temporary folder, "$" + process number + "$.trs"); its reference,
// 0 when it cannot be had.
int16_t OpenTransactionFile();
// The same for any process in a transaction (the write-back pages out every
// such process's records and key pages).
struct ProcessRecord;
int16_t OpenTransactionFileOf(ProcessRecord* process);
// Saves the table's current record into the transaction: a new record
// takes the next number 18000000 + i. 0 or the error.
OSErr SaveRecordInTransaction(int16_t table, uint8_t isNew);
