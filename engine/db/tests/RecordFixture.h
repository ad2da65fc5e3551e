// Record buffers for tests: definitions laid out as the structure lays them
// out, and field values built in one line.
#pragma once

#include "engine/core/Values.h"
#include "platform/toolbox/MacTypes.h"

#include <string>

// Sets each field's data offset (+36) and the record data size (+22) of a
// definition: alpha 2, real 10, date 6, boolean and integer 2, long and time
// 4, eight-byte and subtable 8, text, picture and BLOB none.
void LayOutTestDefinition(Handle definition);

TypedValue AlphaValue(const std::string& text);
TypedValue RealValue(double x);
TypedValue WordValue(uint8_t type, int16_t x); // boolean, integer
TypedValue LongValue(uint8_t type, int32_t x); // long, time
TypedValue EightByteValue(int64_t x);
TypedValue DateValue(int16_t day, int16_t month, int16_t year);
// Text, picture or BLOB: a new handle holding the bytes (null when empty).
TypedValue DataValue(uint8_t type, const std::string& bytes);
TypedValue ChainValue(Handle head);
// The characters of an alpha value, or of a text, picture or BLOB handle.
std::string ValueText(const TypedValue& value);

#include <vector>

using RecordBytes = std::vector<uint8_t>;

// A serialized record written field by field in the stored layout, in the
// host's byte order or the other one (eight-byte values and reals are
// written as they are stored, the same in both orders).
class RecordWriter {
public:
    explicit RecordWriter(bool otherOrder = false) : other(otherOrder) {}
    RecordWriter& Alpha(const std::string& text);
    RecordWriter& Real(double x);
    RecordWriter& Word(uint8_t type, int16_t x); // boolean, integer
    RecordWriter& Long(uint8_t type, int32_t x); // long, time
    RecordWriter& EightByte(int64_t x);
    RecordWriter& Date(int16_t day, int16_t month, int16_t year);
    // Text, picture or BLOB; no bytes: no separate data.
    RecordWriter& Data(uint8_t type, const std::string& bytes);
    // A subtable field and its subrecords (each serialized alone).
    RecordWriter& Subtable(const std::vector<RecordBytes>& subrecords);
    // A field of any type with raw inline bytes.
    RecordWriter& Raw(uint8_t type, const RecordBytes& inlineBytes);
    RecordBytes Bytes() const;

private:
    struct Field {
        uint8_t type;
        uint8_t separate;
        RecordBytes inlineBytes;
        std::string data;
        std::vector<RecordBytes> subrecords;
    };
    void PutWord(RecordBytes& out, int16_t v) const;
    void PutLong(RecordBytes& out, int32_t v) const;
    bool other;
    std::vector<Field> fields;
};

// The 14-byte header in front of a serialized record: the mark, the
// checksum of the data (in the data's order), a date, record x 256 + table
// and the length; otherOrder writes the header's numbers swapped.
RecordBytes StoredRecordBytes(const RecordBytes& data, uint16_t mark, int32_t record, int16_t table,
                              bool otherOrder = false);
