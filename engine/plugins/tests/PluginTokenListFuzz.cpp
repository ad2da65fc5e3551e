// Token lists through 162 (turned to the machine's order) and 116 (shown as
// text). A refused list is left byte for byte as it came and no handle is
// kept; an accepted one that was given in the file order of a valid list
// comes back as that list, and whatever 116 makes of it is the caller's one
// handle or nothing.
#include "engine/plugins/tests/PluginTokenListFuzz.h"

#include "engine/lang/TokenizedCode.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

bool TokenListToFileOrder(uint8_t* bytes, size_t size) {
    uint32_t mark = 0;
    if (size >= 4) std::memcpy(&mark, bytes, 4);
    size_t skip = 0;
    if (mark == kTokenListMark && size >= size_t(kTokenListHeader)) {
        for (int i = 0; i < 8; ++i) SwapLongInPlace(bytes + 4 * i);
        skip = size_t(kTokenListHeader);
    }
    uint8_t* code = bytes + skip;
    if (size - skip < size_t(kCodeHeaderSize)) return false;
    uint16_t count;
    std::memcpy(&count, code + kCodeCountOffset, 2);
    int32_t walked = 0;
    SwapStructureToFile(31, code, 0, &walked, kCodeHeaderSize);
    const size_t tokens = size - skip - size_t(kCodeHeaderSize);
    if (count > tokens) return false;
    if (SwapTypedItemList(0, count, code + kCodeHeaderSize)) return false;
    // Bare code whose first word now reads as the list mark would be taken for a list.
    std::memcpy(&mark, bytes, 4);
    return skip != 0 || (mark != kTokenListMark && mark != kTokenListMarkSwapped);
}

namespace {

int16_t Call(int16_t selector, EngineCallbackBlock* block) {
    PluginCallback(selector, block);
    return block->result;
}

} // namespace

int PluginTokenListFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool turn = data[0] & 1;
    std::vector<uint8_t> given(data + 1, data + size);
    const bool wellFormed = turn && TokenListToFileOrder(given.data(), given.size());
    const int32_t handlesBefore = TbxLiveHandleCount();
    Handle list = TbxNewHandle(int32_t(given.size()));
    if (!list) return 0;
    if (!given.empty()) std::memcpy(TbxDeref(list), given.data(), given.size());

    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    block.handle.SetHandle(list);
    const int16_t result = Call(162, &block);
    FuzzCheck(TbxGetHandleSize(list) == int32_t(given.size()), "the list keeps its size");
    const uint8_t* now = reinterpret_cast<const uint8_t*>(TbxDeref(list));
    if (result != 0) {
        FuzzCheck(result == -50, "a list is refused as of an unknown kind");
        FuzzCheck(given.empty() || std::memcmp(now, given.data(), given.size()) == 0,
                  "a refused list is left as it came");
        TbxDisposeHandle(list);
        FuzzCheck(TbxLiveHandleCount() == handlesBefore, "a refused list keeps no handle");
        return 0;
    }
    // A well-formed list turned to the file order comes back as it was.
    if (turn && wellFormed)
        FuzzCheck(std::memcmp(now, data + 1, size - 1) == 0, "a list in the file order converts back");
    std::memset(&block, 0, sizeof block);
    block.long1.SetHandle(list);
    const int32_t handlesShown = TbxLiveHandleCount();
    if (Call(116, &block) == 0) {
        Handle text = block.handle.GetHandle();
        FuzzCheck(text != 0 && TbxIsValidHandle(text), "a shown list gives a text handle");
        FuzzCheck(TbxLiveHandleCount() == handlesShown + 1, "and keeps no other");
        TbxDisposeHandle(text);
    } else {
        FuzzCheck(block.handle.GetHandle() == 0, "a list that cannot be shown gives no text");
        FuzzCheck(TbxLiveHandleCount() == handlesShown, "nor keeps a handle");
    }
    TbxDisposeHandle(list);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "nothing is left behind");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include "platform/toolbox/Resources.h"

// The engine's byte-swap descriptions, read once from its resource file as at start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    LoadByteSwapDescriptions("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PluginTokenListFuzzInput(data, size);
    return 0;
}
#endif
