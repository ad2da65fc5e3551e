/*
 * Turns arbitrary bytes into a print record, has it validated and prints one page on it, checking
 * the results on the way. The campaign tests and the fuzzer entry point, built with QZ_FUZZ_MAIN
 * alone, share the one function. Live handles are counted before the record is made and after it
 * is disposed of, so validation and printing must free what they allocate.
 */
#include "engine/tools/reports/tests/PrintFuzz.h"
#include "engine/util/tests/FuzzInputs.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <cstring>

int PrintRecordFuzzInput(const uint8_t* data, size_t size) {
    uint8_t bytes[kPrintRecordBytes] = {};
    if (data && size > 0) std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    const int32_t before = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(bytes, sizeof bytes);
    if (!input.handle) return 0;
    const bool changed = TbxPrValidate(input.handle);
    FuzzCheck(TbxGetHandleSize(input.handle) == kPrintRecordBytes, "the record keeps its 120 bytes");
    // Validation has to settle in one pass, so a second call must report no change.
    FuzzCheck(!TbxPrValidate(input.handle), "a validated record is consistent");
    const Rect page = TbxPrintRecordPage(input.handle);
    FuzzCheck(page.bottom > page.top && page.right > page.left, "the page has room");
    // A document of one page on it, opened and closed as the job does.
    TbxPrOpen();
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // No port is an accepted answer: the page is skipped and the manager still closed.
    if (GrafPtr port = TbxPrOpenDoc(input.handle, nullptr, nullptr)) {
        TbxPrOpenPage(port, nullptr);
        TbxMoveTo(10, 20);
        TbxLineTo(page.right, page.bottom);
        TbxDrawText("page", 0, 4);
        TbxPrClosePage(port);
        TbxPrCloseDoc(port);
    }
    TbxPrClose();
    GrafPtr after = nullptr;
    TbxGetPort(&after);
    FuzzCheck(after == saved, "the port before is current again");
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == before, "nothing beyond the job's own stays allocated");
    return changed ? 0 : 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrintRecordFuzzInput(data, size);
    return 0;
}
#endif
