// Reading records for a scan: when the records of a table missing from the
// cache are asked for in rising order, the record asked for is read together
// with the records after it that lie close behind it in the data file, in one
// read, and those enter the cache marked as not used yet.
//
// A record read ahead is checked exactly as a record read alone (mark,
// length, number, checksum, byte order); one that fails a check is simply
// not entered, so that its own load later reads it and reports it as it
// always did. Only records the cache does not hold are read ahead, with the
// address their address page in the cache gives, and nothing read ahead is
// entered once anything else may have run (a process switch, a write-back,
// a record entered by someone else): the bytes read could be stale by then.
//
// An image not used yet carries the use counter 0: the write-back releases
// only images used at least once, so a scan's read-ahead is not given back
// before the scan reaches it; the write-back's ageing makes an image left
// unused releasable after a round.
#pragma once

#include "engine/db/DataFile.h"
#include "platform/toolbox/MacTypes.h"

// The record's cached image as ReadStoredRecord gives it (same checks, same
// errors, same damaged-record list), reading its neighbours ahead when the
// table's misses rise.
Handle ReadStoredRecordOfScan(Handle definition, int32_t record, int16_t table, DataAddress address,
                              int32_t* length, uint8_t* notCached);
// Forgets which records each table missed last (a new cache area).
void ForgetScanReadAhead();

// The sized read in two halves, for a caller that has the bytes already:
// the bytes a sized read takes at the address for the stored length (the
// length rounded up to the segment's unit, within the segment), 0 when the
// length cannot be believed; then the checks and the cache entry of an
// image holding those bytes (locked; released on failure, with the error in
// LastToolboxError). *length: the stored length in, the data length out.
int32_t SizedRecordReadCount(DataAddress address, int32_t stored);
Handle FinishSizedRecordRead(Handle image, OSErr readError, int32_t record, int16_t table, DataAddress address,
                             int32_t* length, uint8_t* notCached);
