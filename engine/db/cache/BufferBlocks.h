// The three blocks of a record buffer (the buffer with its inline data, the
// field slots and the separate handles), taken and given back as one.
//
// A record read to look at one field and freed at once costs three
// allocations and three releases; a scan pays that on every record. The
// blocks of a freed plain buffer are therefore kept aside, a few at a time,
// and handed to the next buffer of exactly the same sizes. Whoever takes
// them writes every byte it relies on. Nothing is kept in them between uses
// but their sizes, so what a record held never reaches the next one.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// The saved copy of a record just written, not made yet: it is the buffer
// as it stands, and is made from it before the buffer next changes or when
// it is read. A loop saving new records and letting each go never needs it.
// Like the stub markers, never a handle (bits 30 and 31 set, past any area).
constexpr Handle kPendingSavedCopy = Handle(-6);

// The saved copy of a buffer first changed as NewRecordBuffer made it (a
// new record's): an empty buffer of the definition, made only when it is
// read. A loop creating records, setting their fields and saving them never
// reads it, and would otherwise copy and free an empty record for each.
constexpr Handle kFreshSavedCopy = Handle(-8);

// Makes a pending saved copy now (nothing for any other buffer).
void MakePendingSavedCopy(Handle definition, Handle buffer);

struct RecordBufferBlocks {
    Handle buffer = 0;
    Handle slots = 0;
    Handle handles = 0;
};

// Blocks for a buffer of dataSize inline bytes and the given fields: kept
// ones of the same sizes, or new ones. False (nothing held) when memory is
// short.
bool TakeRecordBufferBlocks(int32_t dataSize, int32_t fields, RecordBufferBlocks* out);
// Gives the blocks back: kept aside when their sizes make a buffer again,
// released otherwise.
void GiveRecordBufferBlocks(const RecordBufferBlocks& blocks);
// Releases every kept block (the write-back and closing ask for the room);
// answers the bytes given back to the cache area.
int32_t ReleaseKeptRecordBufferBlocks();
// The cache area is formatted anew or freed: the kept handles mean nothing
// any more and are dropped without being released.
void ForgetKeptRecordBufferBlocks();
