// The per-process, per-table block of the database engine.
//
// Every language process that uses the database has an array of 255 table
// context pointers (table t at index t - 1), made by SetUpTableContexts on
// its first use. While a process runs its array is CurrentTableContexts; the
// process switch saves and restores that global, so every selection, lock
// count and current record operation works on the running process's own
// contexts.
//
// A context holds the table's selection (list and the fields marked
// "selection"), its current record state (marked "current record", kept by
// the current-record code), the highlighted records, the table's list record
// and the per-table state of the transaction. Handles are 32-bit tokens; the
// block is an in-memory struct that nothing reads by byte offset.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr int kTableContextSlots = 255;

struct TableContext {
    // Selection: the record numbers, in the form the two flags say: one
    // block of 32-bit numbers, a page table of 4100-byte pages backed by the
    // swap file (paged), or a record bitmap (bitmapForm). Never null between
    // operations.
    Handle list;
    uint8_t paged;
    uint8_t bitmapForm;
    // Selection: where the swap file of a paged selection lives.
    int16_t swapVolume;
    int32_t swapFolder;
    // Selection, bitmap form: the number of leading records (a multiple of
    // 32) whose bits are all set, so that position p below it is record p;
    // -1 otherwise.
    int32_t identityPrefix;
    // The record locks the process holds in the table.
    int32_t locksHeld;
    // Before a record of the table is written, the index keys of this
    // buffer's values are removed for that record; null unless set.
    Handle secondRecordBuffer;
    // Current record: its number (-1 none, -3 new) and buffer.
    int32_t recordNumber;
    Handle recordBuffer;
    // Selection: number of positions and the current one (0-based).
    int32_t count;
    int32_t position;
    // Current record: stored size, data address (-1 at creation), and flags.
    int32_t storedSize;
    int32_t dataAddress;
    uint8_t loaded;
    uint8_t readOnly;
    uint8_t tableReadOnly;
    uint8_t modified;
    // The table's order list.
    int32_t orderEntryCount;
    Handle orderList;
    // The query commands' state of the table's last query.
    Handle lastQuery[2];
    int16_t lastQueryWord;
    uint8_t orderListUsed;
    // Selection: set while ResizeSelection runs (the memory-shortage
    // write-back leaves such a selection alone).
    uint8_t resizing;
    // Selection: set whenever the content is replaced or resized; record
    // list displays read and clear it.
    uint8_t changed;
    // Highlighted records: set by every change of a highlight bit.
    uint8_t highlightRedraw;
    // Selection: raised by every resize and every replacement.
    int32_t changeCount;
    // Current record: its change count and the record-absent flag.
    int32_t currentRecordChangeCount;
    uint8_t recordAbsent;
    // A value taken from the table's counter: used and taken flags, a byte
    // and the value.
    uint8_t counterUsed;
    uint8_t counterTaken;
    uint8_t counterByte;
    int32_t counterValue;
    // Transaction: the roots of the existing-record and new-record trees.
    Handle existingRecordTree;
    Handle newRecordTree;
    // 1 at creation; read by index page read-ahead, scans and sorts.
    uint8_t fastAccess;
    // Transaction: records created minus records deleted.
    int32_t netLiveRecordChange;
    // Copied from the table descriptor at creation.
    int32_t indexUseThreshold;
    int32_t secondSetting;
    int32_t thirdSetting;
    // Transaction: record numbers 18000000 + i handed out so far.
    int32_t transactionRecordCount;
    // Current record: the record stack and its depth.
    Handle recordStack;
    int16_t stackDepth;
    // Two handles of other subsystems (the first released at close).
    Handle otherHandles[2];
    // Highlighted records: the bitmap over the table's records, how many
    // records it covers, and the bitmap over the transaction's new records.
    Handle highlightBitmap;
    int32_t highlightBitCount;
    Handle transactionHighlightBitmap;
    // A handle and a word of other subsystems.
    Handle otherHandle;
    int16_t otherWord;
    // The table's list record.
    Handle listRecord;
    // The label layout the label-printing command keeps for the table (an
    // old fixed label record: counts, margins, font and its lines), made on
    // first use; 0 none.
    Handle oldLabelRecord;
    // The report the report command's editor left for the table (a report
    // document); 0 none.
    Handle rememberedReport;
    // The process's input and output forms of the table: positions in its
    // form list, 0 none chosen.
    int16_t inputFormNumber;
    int16_t outputFormNumber;
};

// The running process's array of 255 table contexts (null when none).
extern TableContext** CurrentTableContexts;

// The running process's context of a 1-based table; null when the process
// has no contexts or the table has none.
TableContext* GetTableContext(int16_t table);

// --- List records ---
// A list record is a handle of a 62-byte header and one 12-byte entry per
// field of its definition. Header: the definition it shows (+0), the title
// (+4, a length-prefixed string of at most 31 characters), the 16-bit word
// (+36: the table's first properties entry word, or a subtable field's
// flags). Entry of a subtable field: the subtable's definition, the
// subtable's own list record and the field's current subrecord (null none).
constexpr int32_t kListRecordHeaderSize = 62;
constexpr int32_t kListRecordEntrySize = 12;
constexpr int kListRecordDefinition = 0;
constexpr int kListRecordTitle = 4;
constexpr int kListRecordWord = 36;
constexpr int kListEntryDefinition = 0;
constexpr int kListEntryRecord = 4;
constexpr int kListEntrySubrecord = 8;
