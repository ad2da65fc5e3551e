// Fuzz target of the archived field reference reader ("4OBJ"/"5OBJ"),
// shaped as a fuzzing engine drives it (bytes in, 0 out) and driven here by
// a deterministic test. Beyond not crashing, a refused record leaves the
// reference empty and holding no tokens, and an accepted one, written back,
// reads back as the same reference.
#include "framework/foundation/FieldReference.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>

namespace {

bool SameTokens(Handle a, Handle b) {
    if (!a || !b) return a == b;
    int32_t n = TbxGetHandleSize(a);
    return n == TbxGetHandleSize(b) && std::memcmp(TbxDeref(a), TbxDeref(b), size_t(n)) == 0;
}

bool SameText(StringObject& a, StringObject& b) {
    if (a.GetLength() != b.GetLength()) return false;
    for (int32_t i = 1; i <= a.GetLength(); ++i)
        if (a.GetCharAt(i) != b.GetCharAt(i)) return false;
    return true;
}

} // namespace

extern "C" int FieldReferenceFuzzOne(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    int32_t live = TbxLiveHandleCount();
    FieldReference reference(nullptr, 0);
    int16_t table, field;
    if (!reference.ReadArchive(data, int32_t(size))) {
        reference.GetTableAndField(&table, &field);
        if (table || field || reference.GetTokens() || reference.GetDateFormat() ||
            reference.GetTimeFormat() || TbxLiveHandleCount() != live)
            std::abort();
        return 0;
    }
    Handle archive = reference.ToHandle();
    if (!archive) std::abort();
    FieldReference copy(nullptr, 0);
    bool again = copy.ReadArchive(TbxDeref(archive), TbxGetHandleSize(archive));
    TbxDisposeHandle(archive);
    int16_t table2, field2;
    reference.GetTableAndField(&table, &field);
    copy.GetTableAndField(&table2, &field2);
    UnicodeString255 format, format2;
    reference.GetFormat(&format);
    copy.GetFormat(&format2);
    if (!again || table != table2 || field != field2 ||
        (reference.GetDateFormat() & 0xFF) != copy.GetDateFormat() ||
        (reference.GetTimeFormat() & 0xFF) != copy.GetTimeFormat() || !SameText(format, format2) ||
        !SameTokens(reference.GetTokens(), copy.GetTokens()))
        std::abort();
    return 0;
}
