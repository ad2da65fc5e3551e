// Chart documents from any bytes: a refused document answers the reader's
// code and leaves the area (its objects, hot links and settings) and the
// live handles as they were; a document read, written again and read once
// more gives the same bytes.
#include "engine/chart/document/tests/ChartFuzzInputs.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/drawing/Units.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Feeds one input to the document reader on an area that already holds a rectangle, and judges the
// outcome by saved bytes and by the count of live handles. The counts nest: one is taken before
// anything is made and one when the area stands, so each check knows which handles must remain.
// The area starts as zero bytes with a view transform and an empty object list, and has to be
// cleared before the last count.
std::unique_ptr<ChartArea> NewFuzzArea() {
    auto area = std::make_unique<ChartArea>();
    std::memset(area.get(), 0, sizeof(ChartArea));
    InitViewTransform(area.get());
    NewObjectList(0, &area->objectList);
    return area;
}

// Frees what a read may have put into the area. The print record's handle is kept as a number
// among the settings, so it is zeroed once freed.
void ClearFuzzArea(ChartArea* area) {
    DisposeObjectList(area, &area->objectList);
    FreeHotLinkList(&area->hotLinkList);
    DisposeChartHandle(Handle(area->Get<int32_t>(kSetPrintRecord)));
    area->Put<int32_t>(kSetPrintRecord, 0);
}

// A failed write gives an empty vector, which the caller takes as nothing to read again.
std::vector<uint8_t> SaveArea(ChartArea* area) {
    Handle memory = TbxNewHandle(0);
    const OSErr err = WriteChartDocument(area, memory, 0);
    std::vector<uint8_t> bytes;
    if (err == noErr) bytes.assign(TbxDeref(memory), TbxDeref(memory) + TbxGetHandleSize(memory));
    TbxDisposeHandle(memory);
    return bytes;
}

} // namespace

int ChartDocumentFuzzInput(const uint8_t* data, size_t size) {
    const int32_t start = TbxLiveHandleCount();
    auto area = NewFuzzArea();
    Handle rectangle = 0;
    const UnitsRect box{10 * 1024, 0, 0, 20 * 1024};
    CreateShapeObject(area.get(), &box, 0, &rectangle);
    SetObjectId(rectangle, 1);
    AppendObjectToList(rectangle, area->objectList);
    const std::vector<uint8_t> before = SaveArea(area.get());
    const int32_t withArea = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    // An input without a handle counts as refused, so the checks for refusal still run on it.
    const OSErr err = input.handle ? ReadChartDocument(area.get(), input.handle, 0) : OSErr(kErrDocumentPastEnd);
    FuzzCheck(!DocumentBytesReversed(), "the byte-order flag holds only while reading");
    if (err != noErr) {
        FuzzCheck(SaveArea(area.get()) == before, "a refused document leaves the area as it was");
        // The input's own handle was made after the count and is still alive, hence the 1.
        FuzzCheck(TbxLiveHandleCount() == withArea + (input.handle ? 1 : 0), "a refused document allocates nothing");
    } else {
        const std::vector<uint8_t> once = SaveArea(area.get());
        if (!once.empty()) {
            auto again = NewFuzzArea();
            Handle h = TbxNewHandle(int32_t(once.size()));
            std::memcpy(TbxDeref(h), once.data(), once.size());
            FuzzCheck(ReadChartDocument(again.get(), h, 0) == noErr, "what was read is written readably");
            TbxDisposeHandle(h);
            FuzzCheck(SaveArea(again.get()) == once, "read again, the same document");
            ClearFuzzArea(again.get());
        }
    }
    DisposeFuzzInput(&input);
    ClearFuzzArea(area.get());
    FuzzCheck(TbxLiveHandleCount() == start, "nothing stays allocated");
    return err == noErr;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChartDocumentFuzzInput(data, size);
    return 0;
}
#endif
