/*
 * Reads and writes the value forms that the runtime entries work on. Texts and strings are read
 * into std::string copies, so an entry may overwrite a source it has already read. Strings are cut
 * to their capacity, while a text's handle grows or shrinks with its contents.
 */
#include "engine/lang/compiled/RuntimeValues.h"

#include "engine/lang/CompiledCode.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>

namespace compiled {

void FreeHandleAt(uint8_t* p) {
    Handle h = HandleAt(p);
    if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
    std::memset(p, 0, 4);
}

std::string AlphaOf(const uint8_t* alpha) { return std::string(reinterpret_cast<const char*>(alpha + 5), alpha[4]); }

std::string TextOf(const uint8_t* text) {
    Handle h = HandleAt(text + 4);
    if (!h || !TbxIsValidHandle(h)) return std::string();
    // A stored length beyond the handle's size is cut, so the read stays inside the block.
    const int32_t length = std::clamp<int32_t>(ShortAt(text + 2), 0, TbxGetHandleSize(h));
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(length));
}

std::string StringOf(const uint8_t* string) {
    return std::string(reinterpret_cast<const char*>(string + 5), string[4]);
}

// The caller must keep s within 32767 characters, as AssignText does, because the length is stored
// as a short.
void SetTextValue(uint8_t* text, const std::string& s) {
    Handle h = HandleAt(text + 4);
    if (h && TbxIsValidHandle(h)) {
        TbxSetHandleSize(h, int32_t(s.size()));
        if (TbxMemError() != noErr) return;
    } else if (s.empty()) {
        h = 0;
    } else if (!(h = TbxNewHandle(int32_t(s.size())))) {
        return;
    }
    if (!s.empty()) std::memcpy(TbxDeref(h), s.data(), s.size());
    SetValueType(text, kTextValue);
    const int16_t length = int16_t(s.size());
    std::memcpy(text + 2, &length, 2);
    std::memcpy(text + 4, &h, 4);
}

void AssignString(uint8_t* string, const std::string& s) {
    // Capped at 255 because the length is kept in one byte.
    const size_t capacity = size_t(std::clamp<int16_t>(ShortAt(string + 2), 0, 255));
    const size_t kept = std::min(capacity, s.size());
    string[4] = uint8_t(kept);
    std::memcpy(string + 5, s.data(), kept);
    if (kept < s.size()) Report(-4);
}

void SetValueType(uint8_t* value, uint8_t type) {
    if (value[0] == kVariantValue) value[1] = 3;
    value[0] = type;
}

void Report(int16_t code) {
    if (RangeChecking()) ShowCompiledCodeMessage(code);
}

uint32_t PointerVariableAddress(const PointerRecord& pointer) {
    const uint8_t* name = pointer.variable.name;
    if (name[0] == 5 && name[1] < 10) return CompiledReferenceAddress(name);
    uint8_t key[32];
    std::memcpy(key, name, 32);
    // The capped length keeps normalization inside the 32-byte copy; the pointer's record is not
    // changed.
    key[0] = std::min<uint8_t>(key[0], 31);
    NormalizeTextForCompare(key + 1, key[0]);
    return CompiledVariableAddress(key, pointer.scope == 2);
}

} // namespace compiled
