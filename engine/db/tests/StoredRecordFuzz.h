// The stored record readers as fuzz targets.
//
// FuzzRecordFromStream: the first byte's low bit chooses the definition (set:
// one with a field of every type and subtables two deep; clear: none, read and
// drop), the rest is a record stream read record after record.
// FuzzStoredRecord: the first four bytes are the address table's length of
// the record, the rest the record as it lies in the data file.
// FuzzFlipRecordByteOrder: the bytes are a serialized record of the other
// byte order.
// Each answers 1 when the input was accepted, 0 when it was refused.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzRecordFromStream(const uint8_t* data, size_t size);
int FuzzStoredRecord(const uint8_t* data, size_t size);
int FuzzFlipRecordByteOrder(const uint8_t* data, size_t size);
// The definition the stream target reads with (a table of every field type:
// alpha, real, text, picture, date, boolean, subtable, integer, long, time,
// eight-byte, BLOB; the subtable holds an alpha and a subtable of an alpha).
uintptr_t StreamFuzzDefinition();
// Closes and removes the data file the stored record target uses, and frees
// the definition.
void EndStoredRecordFuzz();
