// Fuzz target for the readers of stored drawing data: the region handle form
// ('Wrgn', the region data after the tag), the 'POLY' stream form of a
// polygon, and a 'CURS' cursor handle. The first byte picks the reader. A
// refused input leaves the shape as it was and no region behind; an
// accepted one writes back to data that reads back the same.
#include "framework/foundation/HandleStream.h"
#include "framework/graphics/Shapes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Aborting is what makes a fuzzing engine report the input as a crash, and unlike assert it still
// works when NDEBUG is defined.
void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "shape data fuzz: %s\n", message);
    std::abort();
}

// An empty input gives a handle with nothing copied into it. The callers skip the input when no
// handle comes back.
Handle HandleOf(const uint8_t* data, size_t size) {
    Handle h = TbxNewHandle(int32_t(size));
    if (h && size) std::memcpy(TbxDeref(h), data, size);
    return h;
}

int RegionInput(const uint8_t* data, size_t size) {
    Handle h = HandleOf(data, size);
    if (!h) return 0;
    // Counted before the inner block and compared after it, when both shapes have been destroyed,
    // so a region still alive then is a leak.
    int before = win32::GdiLiveObjectCount();
    int accepted = 0;
    {
        RegionShape shape(1, 2, 3, 4);
        shape.ImportData(h);
        bool changed = !(shape.x == 1 && shape.y == 2 && shape.width == 3 && shape.height == 4);
        // ImportData's outcome is read off the shape: other bounds than 1, 2, 3, 4 or a null
        // region count as accepted. Data that describes just those bounds looks like a refusal and
        // skips the round trip.
        if (changed || shape.region == nullptr) {
            accepted = 1;
            Handle again = shape.ExportData();
            Check(again != 0, "an imported region does not export");
            RegionShape copy;
            copy.ImportData(again);
            Check(win32::EqualRgn(copy.region, shape.region),
                  "an exported region reads back different");
            TbxDisposeHandle(again);
        }
    }
    Check(win32::GdiLiveObjectCount() == before, "a region was left behind");
    TbxDisposeHandle(h);
    return accepted;
}

int PolygonInput(const uint8_t* data, size_t size) {
    Handle h = HandleOf(data, size);
    if (!h) return 0;
    PolygonShape polygon;
    // This point is the mark that shows whether a read replaced the polygon's contents.
    polygon.AddPoint(7, 8);
    int32_t error;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(1, 2);
        stream.OpenForReading();
        error = polygon.ReadFromStream(&stream);
        stream.Close();
    }
    TbxDisposeHandle(h);
    // A refused read must leave the marked point. A successful read that ends with one point at x
    // = 7 cannot be told from an untouched polygon, so it also returns 0.
    if (error || (polygon.GetCount() == 1 && polygon.GetPoint(0).x == 7)) {
        if (error)
            Check(polygon.GetCount() == 1 && polygon.GetPoint(0).x == 7,
                  "a refused polygon changed");
        return 0;
    }
    // The stream gets the handle's address, so the writer can fill it in, and the reader below
    // uses the same handle and the same byte order.
    Handle written = 0;
    {
        HandleStream stream(&written);
        stream.SetByteOrder(1, 2);
        stream.OpenForWriting();
        polygon.WriteToStream(&stream);
        stream.CloseAfterWriting(true);
    }
    PolygonShape back;
    {
        HandleStream stream(&written);
        stream.SetByteOrder(1, 2);
        stream.OpenForReading();
        Check(back.ReadFromStream(&stream) == 0, "a written polygon does not read");
        stream.Close();
    }
    Check(back.GetCount() == polygon.GetCount(), "a polygon reads back another count");
    for (int32_t i = 0; i < back.GetCount(); ++i)
        Check(back.GetPoint(i).x == polygon.GetPoint(i).x &&
                  back.GetPoint(i).y == polygon.GetPoint(i).y,
              "a polygon reads back other points");
    TbxDisposeHandle(written);
    return 1;
}

int CursorInput(const uint8_t* data, size_t size) {
    Handle h = HandleOf(data, size);
    if (!h) return 0;
    // Starting from the arrow makes the arrow flag below tell whether TbxSetCursor took the
    // handle.
    TbxInitCursor();
    TbxSetCursor(h);
    CursorView view = TbxCurrentCursor();
    bool accepted = !view.arrow;
    // 67 bytes must be refused, while 68 or more are taken, so trailing bytes do no harm.
    Check(accepted == (size >= 68), "a cursor of the wrong size was taken or a whole one refused");
    if (accepted)
        Check(std::memcmp(view.data, data, 32) == 0, "a cursor shows other rows than it holds");
    TbxDisposeHandle(h);
    TbxInitCursor();
    return accepted;
}

} // namespace

// The reader gets the bytes after the first, possibly none. A first byte of 4 gives 4 % 3 = 1, the
// polygon reader. The result is 1 for an accepted input, otherwise 0.
int ShapeDataFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0:
        return RegionInput(data + 1, size - 1);
    case 1:
        return PolygonInput(data + 1, size - 1);
    default:
        return CursorInput(data + 1, size - 1);
    }
}

#ifdef QZ_FUZZ_MAIN
// The accepted flag is dropped because libFuzzer expects 0 here; failures show through abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShapeDataFuzzInput(data, size);
    return 0;
}
#endif
