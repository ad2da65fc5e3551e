#include "engine/db/tests/RecordFixture.h"

#include "engine/db/Structure.h"
#include "engine/lang/interp/ValueAccess.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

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
        default:
            break;
        }
    }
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
    if (value.type == kFieldAlpha) return std::string(reinterpret_cast<const char*>(value.payload + 1), value.payload[0]);
    Handle h = interp::Get<Handle>(&value, 4);
    if (!h) return std::string();
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}
