// Pictures with a private block from any bytes: a block refused makes
// nothing and leaves nothing allocated; a block read, built again from
// what was read and read once more, builds the same block.
#include "engine/chart/document/tests/ChartFuzzInputs.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// The block of a list appended to an empty handle.
std::vector<uint8_t> BlockOf(ChartArea* area, Handle list) {
    Handle h = TbxNewHandle(0);
    std::vector<uint8_t> bytes;
    if (BuildPrivateScrap(area, false, list, h) == noErr) bytes.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

} // namespace

int ChartClipboardFuzzInput(const uint8_t* data, size_t size) {
    const int32_t start = TbxLiveHandleCount();
    ChartArea area{};
    InitViewTransform(&area);
    FuzzInput input = NewFuzzInput(data, size);
    int accepted = 0;
    const int32_t at = input.handle ? FindPrivateBlock(&area, input.handle) : -1;
    Handle list = 0;
    const OSErr err = at >= 0 ? ReadPrivateBlock(&area, nullptr, &list, at, input.handle) : OSErr(kErrNotAChartDocument);
    FuzzCheck(!DocumentBytesReversed(), "the byte-order flag holds only while reading");
    if (err != noErr) {
        FuzzCheck(!list, "a refused block makes no objects");
    } else if (list) {
        accepted = 1;
        const std::vector<uint8_t> once = BlockOf(&area, list);
        Handle h = TbxNewHandle(int32_t(once.size()));
        std::memcpy(TbxDeref(h), once.data(), once.size());
        Handle again = 0;
        FuzzCheck(FindPrivateBlock(&area, h) == 0, "a block built is found");
        FuzzCheck(ReadPrivateBlock(&area, nullptr, &again, 0, h) == noErr, "a block built reads");
        FuzzCheck(BlockOf(&area, again) == once, "copied again, the same block");
        DisposeObjectList(&area, &again);
        TbxDisposeHandle(h);
    }
    DisposeObjectList(&area, &list);
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == start, "nothing stays allocated");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChartClipboardFuzzInput(data, size);
    return 0;
}
#endif
