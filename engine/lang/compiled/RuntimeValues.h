// The value forms the runtime entries read and write (see RuntimeEntries.h),
// and the reports they make.
#pragma once

#include "engine/core/Values.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace compiled {

constexpr int kPointerRecordBytes = 38;
// A field reference after its first word, as a pointer keeps it.
constexpr int kFieldReferenceWords = 9;
constexpr uint8_t kVariantValue = 12;

// Frees the handle kept at p (when it is one) and clears the word.
void FreeHandleAt(uint8_t* p);

std::string AlphaOf(const uint8_t* alpha);
std::string TextOf(const uint8_t* text);
std::string StringOf(const uint8_t* string);
// text := s: its handle resized, or made; unchanged when memory runs out.
void SetTextValue(uint8_t* text, const std::string& s);
// string := s, cut to the capacity (reported as 4).
void AssignString(uint8_t* string, const std::string& s);
// Gives a value its type; a variant's first assignment marks it assigned.
void SetValueType(uint8_t* value, uint8_t type);

// A compiled-code message made only with range checking.
void Report(int16_t code);

// The arena reference of the variable a variable pointer names (its name
// resolved through the manager when it is not a compiled reference); 0 none.
uint32_t PointerVariableAddress(const PointerRecord& pointer);

} // namespace compiled
