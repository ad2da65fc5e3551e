// Fuzz target for the drop description as the engine hands it over: bytes
// and their count. A refused block leaves the target as it was; a taken one
// holds only what lay inside the bytes, every entry readable, and copies back
// byte for byte (capacity set to the count, name lengths cut to 32).
#include "framework/views/tests/DropDescriptionFuzz.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/views/DropTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "drop description fuzz: %s\n", message);
    std::abort();
}

std::vector<uint8_t> Bytes(const DropTarget& target) {
    const uint8_t* block = target.GetEntries();
    return std::vector<uint8_t>(block, block + target.GetDescriptionSize());
}

} // namespace

int DropDescriptionFuzzInput(const uint8_t* data, size_t size) {
    if (!GetHandleManager()) GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    DropTarget target;
    UnicodeString40 kind;
    kind.SetFromAnsiText("before");
    target.AddKind(true, false, &kind);
    std::vector<uint8_t> before = Bytes(target);
    if (!target.SetDescriptionFromBytes(data, size)) {
        Check(Bytes(target) == before, "a refused block changed the target");
        return 0;
    }
    int32_t count = target.GetCount();
    Check(size_t(target.GetDescriptionSize()) <= size, "the target holds more than it was given");
    Check(target.GetCapacity() == count, "the copy has room beyond its entries");
    std::vector<uint8_t> expected(data, data + target.GetDescriptionSize());
    std::memcpy(expected.data() + 22, &count, 2);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* length = expected.data() + 26 + 70 * i + 2;
        uint16_t value;
        std::memcpy(&value, length, 2);
        if (value > 32) value = 32, std::memcpy(length, &value, 2);
    }
    Check(Bytes(target) == expected, "the block does not copy back byte for byte");
    DropTarget copy(target);
    Check(Bytes(copy) == expected, "a copy differs from its source");
    ObjectArray kinds;
    target.GetKinds(true, true, &kinds);
    Check(kinds.GetCount() == target.CountEntries(true, true), "the kinds and the count disagree");
    for (int32_t index = 1; index <= kinds.GetCount(); ++index)
        Check(kinds.GetItem(index)->GetLength() <= 32, "a kind name beyond 32 characters");
    target.AcceptsDrag(&copy, -1);
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DropDescriptionFuzzInput(data, size);
    return 0;
}
#endif
