// Fuzz target for the item-list walk of older-format forms. The input is the
// list itself, in a block of its exact size. Beyond never reading outside it:
// - the walk changes nothing in the list and leaves no block behind;
// - an accepted list reports only non-zero resource numbers, and a second
//   walk reports the same items.
#include "engine/db/ItemLists.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {
void Record(int16_t resource, const uint8_t* name, int32_t, int32_t, void* user) {
    auto* seen = static_cast<std::vector<int32_t>*>(user);
    seen->push_back(resource);
    seen->push_back(name ? name[0] : -1);
}
} // namespace

int ItemListFuzzInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    std::vector<int32_t> first, second;
    bool accepted = WalkCodeItems(nullptr, input.handle, 7, Record, 0, &first);
    FuzzCheck(size == 0 || std::memcmp(TbxDeref(input.handle), data, size) == 0, "the walk changes nothing in the list");
    FuzzCheck(size_t(TbxGetHandleSize(input.handle)) == size, "the walk keeps the list's size");
    if (accepted) {
        for (size_t i = 0; i < first.size(); i += 2) FuzzCheck(first[i] != 0, "resource 0 is not reported");
        FuzzCheck(WalkCodeItems(nullptr, input.handle, 7, Record, 0, &second) && second == first,
                  "a second walk reports the same items");
    }
    DisposeFuzzInput(&input);
    return accepted ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ItemListFuzzInput(data, size);
    return 0;
}
#endif
