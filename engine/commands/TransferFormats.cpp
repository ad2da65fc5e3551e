/*
 * Turns typed values and raw records into big-endian bytes and back, in a channel layout and a
 * document layout. Value encoders build the payload on its own first and append it once its code
 * and size are known, so a refused value adds nothing to the caller's buffer. Readers pull from a
 * TransferSource in order, check a length before asking for the bytes it announces, and then build
 * the value. On a port, bytes pass through the nibble form after encoding and before decoding.
 * Document entries reuse the channel converters where the payload bytes are the same.
 */
#include "engine/commands/TransferFormats.h"

#include "engine/core/interp/ValueAccess.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMaxText = 32767;
// Pictures and BLOBs of a port arrive in pieces of this size.
constexpr int32_t kPiece = 65536;

using interp::Bytes;
using interp::Get;
using interp::Put;

// Shifts the highest wanted byte down first, so the most significant one goes out first: 0x1234 in
// two bytes gives 0x12, then 0x34. Bits above the requested width are dropped.
void PutBig(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetBig(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// The picture header's five words change byte order between memory and
// the transfer.
void SwapPictureHeader(uint8_t* bytes, int32_t size) {
    // The bound stops at whole words, so a picture shorter than its header is not overrun: with 7
    // bytes, three words are converted and the last byte stays as it is.
    for (int i = 0; i < 5 && 2 * i + 1 < size; ++i) {
        uint16_t w;
        std::memcpy(&w, bytes + 2 * i, 2);
        bytes[2 * i] = uint8_t(w >> 8);
        bytes[2 * i + 1] = uint8_t(w);
    }
}

void PictureHeaderFromBig(uint8_t* bytes, int32_t size) {
    for (int i = 0; i < 5 && 2 * i + 1 < size; ++i) {
        uint16_t w = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        std::memcpy(bytes + 2 * i, &w, 2);
    }
}

// The data bytes of a picture or BLOB value.
void AppendData(const TypedValue* v, std::vector<uint8_t>* out, bool picture) {
    Handle h = interp::DataHandleOf(v);
    int32_t size = Get<int32_t>(v, vt::Payload);
    if (!h || size <= 0) return;
    // The size in the value may exceed what the handle holds; the smaller one is used so the copy
    // stays inside the block.
    size = std::min(size, TbxGetHandleSize(h));
    size_t start = out->size();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(h));
    out->insert(out->end(), bytes, bytes + size);
    if (picture) SwapPictureHeader(out->data() + start, size);
}

// The payload of a value in the channel format (its code in *code).
bool ChannelPayload(const TypedValue* v, uint8_t* code, std::vector<uint8_t>* out) {
    // Appends bare payload bytes; the caller adds the length, whose width depends on the code. For
    // an unsupported type both out and code are left untouched.
    const uint8_t* b = Bytes(v);
    switch (v->type) {
    case kRealValue: {
        uint8_t extended[10];
        DoubleToMacExtended(interp::RealOf(v), extended);
        out->insert(out->end(), extended, extended + 10);
        *code = 2;
        return true;
    }
    case kDateValue:
        PutBig(out, uint16_t(Get<int16_t>(v, 2)), 2);
        PutBig(out, uint16_t(Get<int16_t>(v, 4)), 2);
        PutBig(out, uint16_t(Get<int16_t>(v, 6)), 2);
        *code = 3;
        return true;
    case kTextValue: {
        int32_t length = 0;
        const uint8_t* chars = interp::CharactersOf(v, &length);
        if (chars && length > 0) out->insert(out->end(), chars, chars + length);
        *code = 4;
        return true;
    }
    case kBooleanValue:
        out->push_back(b[2] ? 1 : 0);
        *code = 5;
        return true;
    case kPictureValue:
        AppendData(v, out, true);
        *code = 6;
        return true;
    case kLongValue:
    case kTimeValue:
        PutBig(out, uint32_t(Get<int32_t>(v, 2)), 4);
        *code = v->type == kLongValue ? 7 : 8;
        return true;
    case kStringValue: {
        const uint8_t* s = b + vt::StringText;
        // The width in two bytes, then the length byte with just the characters in use: a string
        // of width 10 holding abc takes 2 + 1 + 3 = 6 bytes.
        PutBig(out, uint16_t(Get<int16_t>(v, 2)), 2);
        out->insert(out->end(), s, s + 1 + s[0]);
        *code = 9;
        return true;
    }
    case kBlobValue:
        AppendData(v, out, false);
        *code = 16;
        return true;
    default: return false;
    }
}

// Reads exactly count bytes into out (grown as they arrive); false when the
// source ends first.
bool ReadBytes(TransferSource* source, int64_t count, std::vector<uint8_t>* out) {
    // A source that knows its size refuses an overlong count here, before anything is allocated; a
    // negative answer skips the test and leaves the check to the loop.
    int64_t left = source->Remaining();
    if (left >= 0 && count > left) return false;
    out->clear();
    while (int64_t(out->size()) < count) {
        // A count of 150000 is taken as 65536, 65536 and 18928, so the buffer is extended at most
        // one piece beyond what has really arrived.
        int32_t piece = int32_t(std::min<int64_t>(count - int64_t(out->size()), kPiece));
        size_t at = out->size();
        out->resize(at + size_t(piece));
        if (source->Read(out->data() + at, piece) != piece) return false;
    }
    return true;
}

bool NewDataValue(TypedValue* v, uint8_t type, const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!h) return false;
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    if (type == kPictureValue) PictureHeaderFromBig(reinterpret_cast<uint8_t*>(TbxDeref(h)), int32_t(bytes.size()));
    interp::SetDataValue(v, type, int32_t(bytes.size()), h);
    return true;
}

// Length must lie in 0 to 32767, which both callers check beforehand, because it is narrowed to
// int16_t below.
bool NewTextValue(TypedValue* v, const uint8_t* chars, int32_t length) {
    Handle h = TbxNewHandle(length);
    if (!h) return false;
    if (length) std::memcpy(TbxDeref(h), chars, size_t(length));
    interp::SetText(v, int16_t(length), h);
    return true;
}

// A value of a channel code from its payload; false when the payload does
// not fit the type.
bool ValueFromChannelPayload(uint8_t code, const std::vector<uint8_t>& p, TypedValue* v) {
    int32_t n = int32_t(p.size());
    // The value is cleared before the payload is examined, so a false return can leave a zero type
    // behind; ReadChannelValue sets it back to undefined for that reason.
    std::memset(v, 0, sizeof *v);
    switch (code) {
    case 2: {
        if (n != 10) return false;
        double x;
        MacExtendedToDouble(p.data(), &x);
        interp::SetReal(v, x);
        return true;
    }
    case 3:
        if (n != 6) return false;
        v->type = kDateValue;
        Put(v, 2, int16_t(GetBig(p.data(), 2)));
        Put(v, 4, int16_t(GetBig(p.data() + 2, 2)));
        Put(v, 6, int16_t(GetBig(p.data() + 4, 2)));
        return true;
    case 4: return n <= kMaxText && NewTextValue(v, p.data(), n);
    case 5:
        if (n != 1) return false;
        interp::SetBoolean(v, p[0] != 0);
        return true;
    case 6: return NewDataValue(v, kPictureValue, p);
    case 7:
    case 8:
        if (n != 4) return false;
        interp::SetLongValue(v, int32_t(GetBig(p.data(), 4)), code == 7 ? kLongValue : kTimeValue);
        return true;
    case 9: {
        if (n < 3) return false;
        int32_t width = int32_t(GetBig(p.data(), 2));
        uint8_t length = p[2];
        // The payload must be exactly the three leading bytes plus the characters: width 10 with
        // length 3 needs n = 6. The string may not be longer than its width, nor the width than a
        // length byte can express.
        if (n != 3 + length || width > 255 || length > width) return false;
        v->type = kStringValue;
        Put(v, 2, int16_t(width));
        std::memcpy(Bytes(v) + vt::StringText, p.data() + 2, size_t(length) + 1);
        return true;
    }
    case 16: return NewDataValue(v, kBlobValue, p);
    default: return false;
    }
}

// Pictures and BLOBs can pass 65535 bytes, so their length takes four bytes. The largest text
// still fits two, even doubled for a port: 2 * 32767 = 65534.
int LengthBytesOfCode(uint8_t code) { return code == 6 || code == 16 ? 4 : 2; }

bool KnownChannelCode(uint8_t code) { return (code >= 2 && code <= 9) || code == 16; }

// The largest payload a code can have (pictures and BLOBs: any).
int64_t MaxPayload(uint8_t code) {
    switch (code) {
    case 2: return 10;
    case 3: return 6;
    case 4: return kMaxText;
    case 5: return 1;
    case 7:
    case 8: return 4;
    // Two bytes of width, one of length and up to 255 characters: 2 + 1 + 255 = 258.
    case 9: return 258;
    default: return INT32_MAX;
    }
}

} // namespace

int32_t MemorySource::Read(uint8_t* out, int32_t count) {
    // A negative count reads nothing, and a count past the end is cut to what is left; the short
    // result is how callers notice the end.
    int32_t n = int32_t(std::min<size_t>(size_t(std::max(count, 0)), size_ - at_));
    if (n > 0) std::memcpy(out, data_ + at_, size_t(n));
    at_ += size_t(n);
    return n;
}

// Each byte becomes two characters, high half first: 0xA7 gives 0x4A and 0x47. The output is
// appended, so a length and its payload can be encoded one after the other.
void EncodeNibbles(const uint8_t* bytes, int32_t count, std::vector<uint8_t>* out) {
    for (int32_t i = 0; i < count; ++i) {
        out->push_back(uint8_t(0x40 + (bytes[i] >> 4)));
        out->push_back(uint8_t(0x40 + (bytes[i] & 15)));
    }
}

// Writes count / 2 bytes to out, which the caller must have sized. An odd count fails after the
// whole pairs were written, so the contents of out mean nothing on false.
bool DecodeNibbles(const uint8_t* text, int32_t count, uint8_t* out) {
    for (int32_t i = 0; i + 1 < count; i += 2) {
        if ((text[i] & 0xF0) != 0x40 || (text[i + 1] & 0xF0) != 0x40) return false;
        out[i / 2] = uint8_t((text[i] & 15) << 4 | (text[i + 1] & 15));
    }
    return (count & 1) == 0;
}

bool EncodeChannelValue(const TypedValue* value, bool port, std::vector<uint8_t>* out) {
    std::vector<uint8_t> payload;
    uint8_t code = 0;
    if (!ChannelPayload(value, &code, &payload)) return false;
    int lengthBytes = LengthBytesOfCode(code);
    out->push_back(code);
    if (!port) {
        PutBig(out, uint32_t(payload.size()), lengthBytes);
        out->insert(out->end(), payload.begin(), payload.end());
        return true;
    }
    std::vector<uint8_t> length;
    // The length counts characters, so a 6-byte date gives 12, sent as 0x40 0x40 0x40 0x4C. The
    // type code before it stays a plain byte.
    PutBig(&length, uint32_t(payload.size() * 2), lengthBytes);
    EncodeNibbles(length.data(), int32_t(length.size()), out);
    EncodeNibbles(payload.data(), int32_t(payload.size()), out);
    return true;
}

TransferRead ReadChannelValue(TransferSource* source, bool port, TypedValue* value) {
    std::memset(value, 0, sizeof *value);
    value->type = kUndefinedValue;
    uint8_t code;
    if (source->Read(&code, 1) != 1) return TransferRead::kDamaged;
    if (!KnownChannelCode(code)) return TransferRead::kSkipped;
    int lengthBytes = LengthBytesOfCode(code);
    uint8_t lengthText[8], lengthBytesRead[4];
    int lengthChars = port ? 2 * lengthBytes : lengthBytes;
    if (source->Read(lengthText, lengthChars) != lengthChars) return TransferRead::kDamaged;
    if (port) {
        if (!DecodeNibbles(lengthText, lengthChars, lengthBytesRead)) return TransferRead::kDamaged;
    } else {
        std::memcpy(lengthBytesRead, lengthText, size_t(lengthBytes));
    }
    int64_t length = GetBig(lengthBytesRead, lengthBytes);
    // On a port the length counts characters, two to a byte.
    if (port && (length & 1)) return TransferRead::kDamaged;
    int64_t bytes = port ? length / 2 : length;
    // Both tests are needed. A port length of 0x90000000 halves to 0x48000000, which MaxPayload
    // lets through for a picture, yet the raw character count would not fit the int32_t used for
    // decoding.
    if (bytes > MaxPayload(code) || length > INT32_MAX) return TransferRead::kDamaged;
    std::vector<uint8_t> raw, payload;
    if (!ReadBytes(source, length, &raw)) return TransferRead::kDamaged;
    if (port) {
        payload.resize(size_t(bytes));
        if (!DecodeNibbles(raw.data(), int32_t(raw.size()), payload.data())) return TransferRead::kDamaged;
    } else {
        payload.swap(raw);
    }
    if (!ValueFromChannelPayload(code, payload, value)) {
        value->type = kUndefinedValue;
        return TransferRead::kDamaged;
    }
    return TransferRead::kValue;
}

bool EncodeDocumentEntry(const TypedValue* v, std::vector<uint8_t>* out) {
    const uint8_t* b = Bytes(v);
    std::vector<uint8_t> payload;
    uint8_t code = 0;
    switch (v->type) {
    case kRealValue:
    case kDateValue:
    case kLongValue:
    case kTimeValue:
        // These four types are all handled by ChannelPayload, so its result needs no test; the
        // code it returns is dropped because an entry carries the value's own type.
        ChannelPayload(v, &code, &payload);
        break;
    case kTextValue: {
        int32_t length = 0;
        const uint8_t* chars = interp::CharactersOf(v, &length);
        length = std::clamp(length, 0, kMaxText);
        PutBig(&payload, uint32_t(length), 2);
        if (chars && length) payload.insert(payload.end(), chars, chars + length);
        break;
    }
    case kBooleanValue:
        // The byte after the boolean is unused storage: written as zero.
        payload = {uint8_t(b[2] ? 1 : 0), 0};
        break;
    case kPictureValue:
    case kBlobValue: {
        std::vector<uint8_t> data;
        AppendData(v, &data, v->type == kPictureValue);
        PutBig(&payload, uint32_t(data.size()), 4);
        payload.insert(payload.end(), data.begin(), data.end());
        break;
    }
    case kStringValue: {
        int16_t width = std::clamp<int16_t>(Get<int16_t>(v, 2), 0, 255);
        const uint8_t* s = b + vt::StringText;
        PutBig(&payload, uint16_t(width), 2);
        // The length byte and the full width, what lies past the
        // characters written as zeros.
        std::vector<uint8_t> slot(size_t(width) + 1, 0);
        // The stored length is held to the width so the copy fits the slot. Width 10 holding abc
        // writes 2 + 11 = 13 bytes: the width, a 3, the characters and seven zeros.
        uint8_t length = std::min<uint8_t>(s[0], uint8_t(width));
        slot[0] = length;
        std::memcpy(slot.data() + 1, s + 1, length);
        payload.insert(payload.end(), slot.begin(), slot.end());
        break;
    }
    default: return false;
    }
    // Written after the payload is complete, so an unsupported type returns false with out
    // unchanged. The second header byte is zero, and ReadDocumentEntry does not look at it.
    out->push_back(v->type);
    out->push_back(0);
    out->insert(out->end(), payload.begin(), payload.end());
    return true;
}

void EncodeDocumentEnd(std::vector<uint8_t>* out) {
    out->push_back(kUndefinedValue);
    out->push_back(0);
}

TransferRead ReadDocumentEntry(TransferSource* source, TypedValue* value) {
    std::memset(value, 0, sizeof *value);
    value->type = kUndefinedValue;
    uint8_t header[2];
    if (source->Read(header, 2) != 2) return TransferRead::kDamaged;
    uint8_t type = header[0];
    std::vector<uint8_t> p;
    auto fixed = [&](int64_t n) { return ReadBytes(source, n, &p); };
    auto sized = [&](int lengthBytes, int64_t limit, std::vector<uint8_t>* data) {
        uint8_t l[4];
        if (source->Read(l, lengthBytes) != lengthBytes) return false;
        int64_t n = GetBig(l, lengthBytes);
        return n <= limit && ReadBytes(source, n, data);
    };
    switch (type) {
    case kUndefinedValue: return TransferRead::kEnd;
    case kRealValue:
        if (!fixed(10) || !ValueFromChannelPayload(2, p, value)) return TransferRead::kDamaged;
        return TransferRead::kValue;
    case kDateValue:
        if (!fixed(6) || !ValueFromChannelPayload(3, p, value)) return TransferRead::kDamaged;
        return TransferRead::kValue;
    case kLongValue:
    case kTimeValue:
        if (!fixed(4) || !ValueFromChannelPayload(type == kLongValue ? 7 : 8, p, value)) return TransferRead::kDamaged;
        return TransferRead::kValue;
    case kBooleanValue:
        if (!fixed(2)) return TransferRead::kDamaged;
        interp::SetBoolean(value, p[0] != 0);
        return TransferRead::kValue;
    case kTextValue:
        if (!sized(2, kMaxText, &p) || !NewTextValue(value, p.data(), int32_t(p.size())))
            return TransferRead::kDamaged;
        return TransferRead::kValue;
    case kPictureValue:
    case kBlobValue:
        if (!sized(4, INT32_MAX, &p) || !NewDataValue(value, type, p)) return TransferRead::kDamaged;
        return TransferRead::kValue;
    case kStringValue: {
        uint8_t w[2];
        if (source->Read(w, 2) != 2) return TransferRead::kDamaged;
        int32_t width = int32_t(GetBig(w, 2));
        // The order matters: the width bounds the read, and p[0] exists once fixed has succeeded,
        // since even width 0 reads one byte. A width of 0xFFFF reads as 65535 and is refused.
        if (width > 255 || !fixed(width + 1) || p[0] > width) return TransferRead::kDamaged;
        value->type = kStringValue;
        Put(value, 2, int16_t(width));
        std::memcpy(Bytes(value) + vt::StringText, p.data(), size_t(p[0]) + 1);
        return TransferRead::kValue;
    }
    default:
        // A header of a type without an entry carries no payload.
        return TransferRead::kSkipped;
    }
}

// Compares the encoded bytes, so unused storage behind a string's characters or a boolean does not
// count, while a different string width does. A value whose type has no entry is unequal to
// everything, itself included.
bool SameTransferredValue(const TypedValue* a, const TypedValue* b) {
    std::vector<uint8_t> x, y;
    return EncodeDocumentEntry(a, &x) && EncodeDocumentEntry(b, &y) && x == y;
}

void EncodeChannelRecord(const uint8_t* data, int32_t size, bool port, std::vector<uint8_t>* out) {
    size = std::max(size, int32_t(0));
    if (!port) {
        PutBig(out, uint32_t(size), 4);
        out->insert(out->end(), data, data + size);
        return;
    }
    std::vector<uint8_t> length;
    PutBig(&length, uint32_t(size) * 2, 4);
    EncodeNibbles(length.data(), 4, out);
    EncodeNibbles(data, size, out);
}

bool ReadChannelRecord(TransferSource* source, bool port, std::vector<uint8_t>* data) {
    data->clear();
    uint8_t text[8], bytes[4];
    int chars = port ? 8 : 4;
    if (source->Read(text, chars) != chars) return false;
    if (port) {
        if (!DecodeNibbles(text, 8, bytes)) return false;
    } else {
        std::memcpy(bytes, text, 4);
    }
    // A length with the top bit set turns negative in this cast and then fails the same test as
    // zero.
    int32_t length = int32_t(GetBig(bytes, 4));
    if (length < 1 || (port && (length & 1))) return false;
    std::vector<uint8_t> raw;
    if (!ReadBytes(source, length, &raw)) return false;
    if (!port) {
        data->swap(raw);
        return true;
    }
    data->resize(raw.size() / 2);
    if (!DecodeNibbles(raw.data(), int32_t(raw.size()), data->data())) {
        data->clear();
        return false;
    }
    return true;
}
