// The two formats in which variables travel between engines: the channel
// format (its own type codes; on a serial port every byte after the type
// code as two characters 0x40-0x4F) and the variable document ('VAR1',
// entries carrying the value's own type code, ended by a header of type 5).
// All numbers most significant byte first.
//
// Readers take their bytes from one source and check every length against
// its type (real 10, date 6, long and time 4, boolean 1, string by its
// width, text 32767) and against the bytes the source has left; a length
// that fails ends the read as a short read does. Pictures and BLOBs of a
// source of unknown size (a port) are read in pieces, the buffer growing
// only as bytes arrive.
#pragma once

#include "engine/core/Values.h"

#include <vector>

class TransferSource {
public:
    virtual ~TransferSource() = default;
    // Reads up to count bytes; the count read (fewer: the source ended).
    virtual int32_t Read(uint8_t* out, int32_t count) = 0;
    // The bytes left, or -1 when the source cannot tell (a port).
    virtual int64_t Remaining() = 0;
};

class MemorySource : public TransferSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t Read(uint8_t* out, int32_t count) override;
    int64_t Remaining() override { return int64_t(size_ - at_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

enum class TransferRead {
    kValue,   // a value was read
    kSkipped, // an entry of a type without a place here: nothing to assign
    kEnd,     // the document's end header
    kDamaged, // a short read or a length its type refuses: nothing read
};

// The channel format: false for a value whose type has no entry.
bool EncodeChannelValue(const TypedValue* value, bool port, std::vector<uint8_t>* out);
// Reads one value (its handles the caller's).
TransferRead ReadChannelValue(TransferSource* source, bool port, TypedValue* value);

// The channel format of a record: a 4-byte length, then the record's stored
// bytes; on a port both encoded, the length counting characters.
void EncodeChannelRecord(const uint8_t* data, int32_t size, bool port, std::vector<uint8_t>* out);
// Reads a record's bytes in the channel format; false when the source ends
// first, the length is below 1 (on a port: odd) or a character lies outside
// 0x40-0x4F. A length beyond what a document holds allocates nothing; on a
// port the bytes are taken as they arrive.
bool ReadChannelRecord(TransferSource* source, bool port, std::vector<uint8_t>* data);

// The variable document format: false for a value whose type has no entry
// (nothing written for it).
bool EncodeDocumentEntry(const TypedValue* value, std::vector<uint8_t>* out);
void EncodeDocumentEnd(std::vector<uint8_t>* out);
TransferRead ReadDocumentEntry(TransferSource* source, TypedValue* value);

// The nibble-letter form of a port: high nibble + 0x40, low nibble + 0x40.
void EncodeNibbles(const uint8_t* bytes, int32_t count, std::vector<uint8_t>* out);
// false when a character lies outside 0x40-0x4F.
bool DecodeNibbles(const uint8_t* text, int32_t count, uint8_t* out);

// Whether two transferable values are equal (tests and the fuzz target).
bool SameTransferredValue(const TypedValue* a, const TypedValue* b);

// Converts a value read for a typed compiled variable into the type the
// variable holds (current); false when that type cannot take it.
bool ConvertForTypedVariable(const TypedValue* current, TypedValue* value);
