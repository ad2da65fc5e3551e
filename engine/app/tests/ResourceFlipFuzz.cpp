// Fuzz target for the byte-order callback: the first byte picks the type (its
// index in the callback's list), the rest is the resource. Both directions
// run on a block poisoned past the resource, so a field read or written
// outside it is caught; a type of the callback's own rules goes to file order
// and back (and from file order and back) to the same bytes.
#include "engine/services/ResourceByteOrder.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

int ResourceFlipFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int16_t index = int16_t(data[0] % kByteOrderTypeCount);
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    if (!input.handle) return 0;
    const int32_t n = int32_t(input.size);
    std::vector<uint8_t> original(data + 1, data + size);
    bool rule = IsByteOrderRuleType(ByteOrderTypeAt(index));
    for (int16_t first : {0, 1}) {
        FuzzCheck(FlipResourceByteOrder(first, index, n, TbxDeref(input.handle)) == 1, "the callback answers 1");
        FuzzCheck(FlipResourceByteOrder(int16_t(1 - first), index, n, TbxDeref(input.handle)) == 1,
                  "the callback answers 1");
        if (rule)
            FuzzCheck(n == 0 || std::memcmp(TbxDeref(input.handle), original.data(), size_t(n)) == 0,
                      "a conversion and its reverse give the bytes back");
        if (n) std::memcpy(TbxDeref(input.handle), original.data(), size_t(n));
    }
    DisposeFuzzInput(&input);
    return rule ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResourceFlipFuzzInput(data, size);
    return 0;
}
#endif
