/*
 * Builds field values, serialized records and stored records with their header from plain C++
 * arguments. A RecordWriter call turns a value into its stored bytes at once, in the byte order
 * picked at construction, and queues it as a field; Bytes then lays the queued fields out in call
 * order, so that order decides the field numbers. StoredRecordBytes puts a header with a checksum
 * in front of such a result. Its byte order flag is separate from the writer's, so a record wholly
 * in the other order needs the flag in both places.
 */
#include "engine/db/tests/RecordFixture.h"

#include "engine/db/Structure.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// A field's offset is the sum of the sizes before it, so it is written before its own size is
// added. Alpha, real, long gives the offsets 0, 2 and 12 and a data size of 16. Field numbers
// start at 1.
void LayOutTestDefinition(Handle definition) {
    int16_t fields = FieldCountOf(definition);
    int32_t offset = 0;
    for (int16_t f = 1; f <= fields; ++f) {
        uint8_t* d = FieldDescriptorOf(definition, f);
        std::memcpy(d + kFieldDataOffset, &offset, 4);
        switch (d[kFieldType]) {
        case kFieldAlpha:
        case kFieldBoolean:
        case kFieldInteger:
            offset += 2;
            break;
        case kFieldReal:
            offset += 10;
            break;
        case kFieldDate:
            offset += 6;
            break;
        case kFieldLong:
        case kFieldTime:
            offset += 4;
            break;
        case kFieldEightByte:
        case kFieldSubtableType:
            offset += 8;
            break;
        // Types without inline data leave the offset as it is, so the next field gets the same
        // one.
        default:
            break;
        }
    }
    // The size is kept in 16 bits, so the sum must stay within 32767.
    int16_t size = int16_t(offset);
    std::memcpy(TbxDeref(definition) + kDefinitionDataSize, &size, 2);
}

namespace {
TypedValue Typed(uint8_t type) {
    TypedValue v{};
    v.type = type;
    return v;
}
} // namespace

// Held as a length byte and then the characters without a terminator, so the text can have at most
// 255 characters and must fit the payload.
TypedValue AlphaValue(const std::string& text) {
    TypedValue v = Typed(kFieldAlpha);
    v.payload[0] = uint8_t(text.size());
    std::memcpy(v.payload + 1, text.data(), text.size());
    return v;
}

TypedValue RealValue(double x) {
    TypedValue v = Typed(kFieldReal);
    interp::Put(&v, 2, x);
    return v;
}

TypedValue WordValue(uint8_t type, int16_t x) {
    TypedValue v = Typed(type);
    interp::Put(&v, 2, x);
    return v;
}

TypedValue LongValue(uint8_t type, int32_t x) {
    TypedValue v = Typed(type);
    interp::Put(&v, 2, x);
    return v;
}

TypedValue EightByteValue(int64_t x) {
    TypedValue v = Typed(kFieldEightByte);
    interp::Put(&v, 2, x);
    return v;
}

TypedValue DateValue(int16_t day, int16_t month, int16_t year) {
    TypedValue v = Typed(kFieldDate);
    interp::Put(&v, 2, day);
    interp::Put(&v, 4, month);
    interp::Put(&v, 6, year);
    return v;
}

TypedValue DataValue(uint8_t type, const std::string& bytes) {
    TypedValue v = Typed(type);
    Handle h = 0;
    if (!bytes.empty()) {
        h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    }
    // The size word is signed: 32767 bytes give 32767, while 32768 or more give -1. ValueText
    // takes the length from the handle, so long data still reads back whole.
    interp::Put<int16_t>(&v, 2, int16_t(bytes.size() >= 32768 ? -1 : bytes.size()));
    interp::Put<Handle>(&v, 4, h);
    return v;
}

TypedValue ChainValue(Handle head) {
    TypedValue v = Typed(kFieldSubtableType);
    interp::Put<Handle>(&v, 2, head);
    return v;
}

std::string ValueText(const TypedValue& value) {
    // An alpha carries its characters itself; other types are read through the handle at offset 4,
    // where DataValue puts it. A null handle gives an empty string, which matches DataValue's
    // empty input.
    if (value.type == kFieldAlpha) return std::string(reinterpret_cast<const char*>(value.payload + 1), value.payload[0]);
    Handle h = interp::Get<Handle>(&value, 4);
    if (!h) return std::string();
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}

void RecordWriter::PutWord(RecordBytes& out, int16_t v) const {
    uint16_t u = uint16_t(v);
    // The shift works on an int, so the cast is what drops the bits above 16: 0x1234 becomes
    // 0x3412.
    if (other) u = uint16_t(u << 8 | u >> 8);
    uint8_t b[2];
    std::memcpy(b, &u, 2);
    out.insert(out.end(), b, b + 2);
}

void RecordWriter::PutLong(RecordBytes& out, int32_t v) const {
    uint32_t u = uint32_t(v);
    if (other) u = __builtin_bswap32(u);
    uint8_t b[4];
    std::memcpy(b, &u, 4);
    out.insert(out.end(), b, b + 4);
}

RecordWriter& RecordWriter::Alpha(const std::string& text) {
    RecordBytes b{uint8_t(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    // Pads to an even length, which the length byte does not count: "ab" takes 4 bytes with the
    // pad, "abc" takes 4 without one and an empty text takes 2.
    if (b.size() & 1) b.push_back(0);
    fields.push_back({kFieldAlpha, 0, b, {}, {}});
    return *this;
}

RecordWriter& RecordWriter::Real(double x) {
    RecordBytes b(10);
    DoubleToMacExtended(x, b.data());
    fields.push_back({kFieldReal, 0, b, {}, {}});
    return *this;
}

RecordWriter& RecordWriter::Word(uint8_t type, int16_t x) {
    RecordBytes b;
    PutWord(b, x);
    fields.push_back({type, 0, b, {}, {}});
    return *this;
}

RecordWriter& RecordWriter::Long(uint8_t type, int32_t x) {
    RecordBytes b;
    PutLong(b, x);
    fields.push_back({type, 0, b, {}, {}});
    return *this;
}

RecordWriter& RecordWriter::EightByte(int64_t x) {
    RecordBytes b(8);
    std::memcpy(b.data(), &x, 8);
    fields.push_back({kFieldEightByte, 0, b, {}, {}});
    return *this;
}

RecordWriter& RecordWriter::Date(int16_t day, int16_t month, int16_t year) {
    RecordBytes b;
    PutWord(b, day);
    PutWord(b, month);
    PutWord(b, year);
    fields.push_back({kFieldDate, 0, b, {}, {}});
    return *this;
}

RecordWriter& RecordWriter::Data(uint8_t type, const std::string& bytes) {
    // With no inline bytes here, Bytes gives the slot offset 0; the flag tells whether a length
    // and the bytes follow in the separate area.
    fields.push_back({type, uint8_t(bytes.empty() ? 0 : 1), {}, bytes, {}});
    return *this;
}

RecordWriter& RecordWriter::Subtable(const std::vector<RecordBytes>& subrecords) {
    fields.push_back({kFieldSubtableType, 0, RecordBytes(8, 0), {}, subrecords});
    return *this;
}

RecordWriter& RecordWriter::Raw(uint8_t type, const RecordBytes& inlineBytes) {
    fields.push_back({type, 0, inlineBytes, {}, {}});
    return *this;
}

// Gathers four areas in one pass and joins them at the end, because the head needs the inline
// size, known only then. The order is an 8-byte head, a 4-byte slot for each field, inline data,
// subrecords, separate data. Alpha("ab") and Real(2.5) give slot offsets 0 and 4, 14 inline bytes
// and 8 + 8 + 14 = 30 bytes.
RecordBytes RecordWriter::Bytes() const {
    RecordBytes slots, data, subrecords, separate;
    uint8_t hasSeparate = 0, hasSubtables = 0;
    for (const Field& f : fields) {
        slots.push_back(f.type);
        slots.push_back(f.separate);
        // Taken before the field's bytes are appended, so it is the place where they will begin.
        PutWord(slots, int16_t(f.inlineBytes.empty() ? 0 : data.size()));
        data.insert(data.end(), f.inlineBytes.begin(), f.inlineBytes.end());
        if (f.type == kFieldSubtableType) {
            hasSubtables = 1;
            for (const RecordBytes& sub : f.subrecords) subrecords.insert(subrecords.end(), sub.begin(), sub.end());
            // A zero word ends the list of each subtable, an empty one too. Subrecords made by
            // Bytes begin with the word 1, so they cannot be taken for the end.
            PutWord(subrecords, 0);
        }
        if (f.type == kFieldText || f.type == kFieldPicture || f.type == kFieldBlob) {
            // Set by the field's type, even when the field holds no bytes and adds nothing to the
            // separate area.
            hasSeparate = 1;
            if (f.separate) {
                PutLong(separate, int32_t(f.data.size()));
                // Taken after the length, so the swap below touches the picture's own words and
                // not its length.
                size_t at = separate.size();
                separate.insert(separate.end(), f.data.begin(), f.data.end());
                // A picture starts with five 16-bit words of its writer's order.
                if (other && f.type == kFieldPicture && f.data.size() >= 10)
                    for (size_t w = 0; w < 5; ++w) std::swap(separate[at + 2 * w], separate[at + 2 * w + 1]);
            }
        }
    }
    RecordBytes out;
    PutWord(out, 1);
    PutWord(out, int16_t(data.size()));
    PutWord(out, int16_t(fields.size()));
    out.push_back(hasSeparate);
    out.push_back(hasSubtables);
    out.insert(out.end(), slots.begin(), slots.end());
    out.insert(out.end(), data.begin(), data.end());
    if (hasSubtables) out.insert(out.end(), subrecords.begin(), subrecords.end());
    if (hasSeparate) out.insert(out.end(), separate.begin(), separate.end());
    return out;
}

RecordBytes StoredRecordBytes(const RecordBytes& data, uint16_t mark, int32_t record, int16_t table, bool otherOrder) {
    auto word = [&](RecordBytes& out, uint16_t v) {
        if (otherOrder) v = uint16_t(v << 8 | v >> 8);
        uint8_t b[2];
        std::memcpy(b, &v, 2);
        out.insert(out.end(), b, b + 2);
    };
    auto longword = [&](RecordBytes& out, uint32_t v) {
        if (otherOrder) v = __builtin_bswap32(v);
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    };
    uint16_t sum = 0;
    // The checksum covers the length modulo 65536 and leaves out an odd last byte: 70000 bytes
    // give 4464 / 2 = 2232 words.
    int32_t words = int32_t(data.size() % 65536) / 2;
    for (int32_t i = 0; i < words; ++i) {
        uint16_t w;
        std::memcpy(&w, data.data() + 2 * i, 2);
        sum ^= w;
    }
    // word() swaps once more, so the two swaps cancel and the checksum's bytes lie in the same
    // order as the data's own words.
    if (otherOrder) sum = uint16_t(sum << 8 | sum >> 8); // read back as the header's number
    RecordBytes out;
    word(out, mark);
    word(out, sum);
    // The date is a constant, so the same arguments give the same bytes each time.
    word(out, uint16_t(1 | 1 << 7 | 1 << 11));
    // Record 260 of table 1 gives 66561. The table number must stay below 256, or it would run
    // into the record's part.
    longword(out, uint32_t(record * 256 + table));
    longword(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
