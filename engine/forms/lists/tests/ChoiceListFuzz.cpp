// Fuzz target for the choice-list stream reader. The input is the item part
// of a "List" stream (what follows its header), in a block of its exact
// size. Beyond never reading outside it:
// - a refused stream answers a read error and keeps only whole items;
// - an accepted stream saves, and the saved stream reads back the same tree.
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstddef>
#include <string>

namespace {

std::string TreeOf(HierItem item) {
    std::string out;
    for (; item; item = HierItemPtr(item)->next) {
        const HierListItem* p = HierItemPtr(item);
        out += std::string(reinterpret_cast<const char*>(p->text), size_t(p->text[0]) + 1);
        out += std::to_string(p->reference) + "/" + std::to_string(p->picture) + "/" + std::to_string(p->style);
        if (p->firstChild) out += "{" + TreeOf(p->firstChild) + "}";
        out += ";";
    }
    return out;
}

HierItem Read(Handle h, OSErr* error) {
    GrowableBuffer buffer;
    InitBufferForReading(&buffer, 1, h, 0);
    HierItem last = 0;
    return ReadChoiceListItems(&buffer, &last, error);
}

} // namespace

int ChoiceListFuzzInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    HierList list;
    InitHierList(&list, 0, 255);
    OSErr error = noErr;
    list.firstItem = Read(input.handle, &error);
    FuzzCheck(error == noErr || error == kChoiceListReadError || error == -108, "a refused stream answers a read error");
    for (HierItem item = list.firstItem; item; item = HierItemPtr(item)->next)
        FuzzCheck(TbxGetHandleSize(item) >= int32_t(offsetof(HierListItem, text)) + HierItemPtr(item)->text[0] + 1,
                  "only whole items are kept");
    if (error == noErr) {
        GrowableBuffer out;
        InitBuffer(&out, 1, 1);
        FuzzCheck(WriteChoiceListItems(&out, list.firstItem) == noErr, "an accepted stream saves");
        Handle saved = TrimBuffer(&out);
        HierList again;
        InitHierList(&again, 0, 255);
        OSErr second = noErr;
        again.firstItem = Read(saved, &second);
        FuzzCheck(second == noErr && TreeOf(again.firstItem) == TreeOf(list.firstItem), "the saved stream reads back the same");
        DisposeHierList(&again);
        TbxDisposeHandle(saved);
    }
    DisposeHierList(&list);
    DisposeFuzzInput(&input);
    return error == noErr ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChoiceListFuzzInput(data, size);
    return 0;
}
#endif
