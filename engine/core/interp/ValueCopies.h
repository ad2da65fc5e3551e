// Moving a value between the interpreter's own places. A value is a
// 260-byte record, but a number, a date or a boolean keeps all it has in
// its first sixteen bytes (type, kind and at most eight bytes of payload):
// those are copied alone, which matters on every operand of every line.
#pragma once

#include "engine/core/interp/ValueAccess.h"

namespace interp {

inline void CopyValue(TypedValue* to, const TypedValue* from) {
    switch (from->type) {
    case vt::Real:
    case vt::Long:
    case vt::Time:
    case vt::Boolean:
    case vt::Date:
    case vt::EightByte: std::memcpy(to, from, 16); break;
    default: std::memcpy(to, from, sizeof(TypedValue)); break;
    }
}

} // namespace interp
