// Typed values for the interpreter's tests, built field by field.
#pragma once

#include "engine/core/interp/ValueAccess.h"
#include "platform/toolbox/Memory.h"

#include <string>
#include <utility>

namespace testvalues {

inline TypedValue Undefined() {
    TypedValue v{};
    v.type = vt::Undefined;
    return v;
}
inline TypedValue Real(double x) {
    TypedValue v{};
    interp::SetReal(&v, x);
    return v;
}
inline TypedValue Long(int32_t x) {
    TypedValue v{};
    interp::SetLongValue(&v, x);
    return v;
}
// A time uses the long's setter and differs from a long only in its type tag.
inline TypedValue Time(int32_t seconds) {
    TypedValue v{};
    interp::SetLongValue(&v, seconds, vt::Time);
    return v;
}
inline TypedValue EightByte(int64_t x) {
    TypedValue v{};
    interp::SetEightByte(&v, x);
    return v;
}
inline TypedValue Bool(bool x) {
    TypedValue v{};
    interp::SetBoolean(&v, x);
    return v;
}
// Day, month and year go in as three words at offsets 2, 4 and 6. Nothing checks them, so a test
// can also build dates that do not exist.
inline TypedValue Date(int16_t day, int16_t month, int16_t year) {
    TypedValue v{};
    v.type = vt::Date;
    interp::Put(&v, 2, day);
    interp::Put(&v, 4, month);
    interp::Put(&v, 6, year);
    return v;
}
// The text lives in a handle of its own that the value refers to. Its length is kept as a 16-bit
// number, so s must not exceed 32767 bytes.
inline TypedValue Text(const std::string& s) {
    TypedValue v{};
    Handle h = TbxNewHandle(int32_t(s.size()));
    // An empty text still gets a handle, of size zero, but has nothing to copy.
    if (!s.empty()) std::memcpy(TbxDeref(h), s.data(), s.size());
    interp::SetText(&v, int16_t(s.size()), h);
    return v;
}
// A string variable's value of that width.
inline TypedValue String(const std::string& s, int16_t width = 80) {
    // The width is stored apart from the text's own length: "ab" with width 10 puts 10 at offset
    // 2, then the length byte 2 and the two characters at vt::StringText.
    TypedValue v{};
    v.type = vt::String;
    interp::Put(&v, 2, width);
    uint8_t* p = interp::Bytes(&v) + vt::StringText;
    p[0] = uint8_t(s.size());
    std::memcpy(p + 1, s.data(), s.size());
    return v;
}
inline TypedValue Blob(const std::string& bytes) {
    TypedValue v{};
    // Arranged like Text, but the length is passed as a 32-bit number.
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    interp::SetDataValue(&v, vt::Blob, int32_t(bytes.size()), h);
    return v;
}

// Reads back both kinds of text so that a test can compare them with a plain string.
inline std::string TextOf(const TypedValue& v) {
    if (v.type == vt::String) {
        const uint8_t* p = interp::Bytes(&v) + vt::StringText;
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    // Any other type gives a readable marker instead of an empty string, so a result of the wrong
    // type shows up in the failed comparison.
    if (v.type != vt::Text) return "<type " + std::to_string(v.type) + ">";
    Handle h = interp::TextHandleOf(&v);
    int16_t n = interp::TextLengthOf(&v);
    if (!h || n <= 0) return "";
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(n));
}

// Pairs of starting values for two operands (each made anew on every call:
// a variable owns its text): numbers at their limits, texts, a date, an
// eight-byte value, booleans, an undefined one, and pairs that mix types.
using MakeValue = TypedValue (*)();
// Adding 1 to 0x7FFFFFFF leaves the 32-bit range, 1 shifted left by 40 does not fit in a long, and
// the last pair offers a zero divisor.
inline const std::pair<MakeValue, MakeValue> kOperandStarts[] = {
    {[] { return Long(7); }, [] { return Long(2); }},
    {[] { return Long(0x7FFFFFFF); }, [] { return Long(1); }},
    {[] { return Real(2.5); }, [] { return Long(-3); }},
    {[] { return Text("ab"); }, [] { return Text("cd"); }},
    {[] { return Text("ab"); }, [] { return Long(1); }},
    {[] { return Undefined(); }, [] { return Real(4); }},
    {[] { return Date(1, 2, 2020); }, [] { return Long(30); }},
    {[] { return EightByte(int64_t(1) << 40); }, [] { return Long(3); }},
    {[] { return Bool(true); }, [] { return Bool(false); }},
    {[] { return Real(1); }, [] { return Real(0); }},
};

} // namespace testvalues
