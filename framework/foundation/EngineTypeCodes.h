// The engine's field type codes and the two value-record offsets that the
// database, the language and the plug-in interface all name. They live here
// once so that engine code can include the plug-in interface beside the
// structure and value headers; the numbers are those stored in structure
// files and seen by plug-ins, so none may change.
#pragma once

#include <cstdint>

// Field types of a field descriptor (and of the engine's field answers).
enum : uint8_t {
    kFieldAlpha = 0,
    kFieldReal = 1,
    kFieldText = 2,
    kFieldPicture = 3,
    kFieldDate = 4,
    kFieldBoolean = 6,
    kFieldSubtableType = 7,
    kFieldInteger = 8,
    kFieldLong = 9,
    kFieldPictureLike = 10,
    kFieldTime = 11,
    kFieldEightByte = 25,
    kFieldBlob = 30,
};

// Offsets in a typed value record: the payload of scalar values (and the
// length of texts), and the handle of a text's characters.
constexpr int kValuePayload = 2;
constexpr int kValueTextHandle = 4;
