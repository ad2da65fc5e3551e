// Fuzz target for picture-cell descriptions, which come from stored forms:
// the input is a frame (four 16-bit words), a point (two words), a default
// (one word), a flag byte, then the description's characters. The grid it
// parses is cut over the frame and hit-tested at the point. Checked:
// - every cell's rectangle lies inside the frame, and a grid without cells
//   has none;
// - the hit test answers a cell of the grid, or the default;
// - the same input gives the same answer twice;
// - nothing the parse took is left behind.
#include "engine/forms/model/RecordLists.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int16_t Word(const uint8_t* p) { return int16_t(uint16_t(p[0]) << 8 | p[1]); }

std::vector<int32_t> Run(const Rect& frame, Point point, int16_t fallback, const uint8_t* description, bool menu) {
    ParsePictureCellDescription(description, menu);
    const int16_t columns = gPictureCells.columns, rows = gPictureCells.rows;
    std::vector<int32_t> seen{columns, rows, gPictureCells.flags, gPictureCells.interval};
    const int32_t cells = int32_t(columns) * rows;
    // Every cell of a small grid; the first and last of a large one.
    std::vector<int32_t> tried;
    for (int32_t cell = 0; cell <= cells + 1; ++cell) {
        if (cells > 64 && cell == 3) cell = cells - 2;
        tried.push_back(cell);
    }
    for (int32_t cell : tried) {
        Rect r{};
        const bool found = GetPictureCellRect(&frame, cell, columns, rows, 0, 0, &r);
        FuzzCheck(found == (cell >= 1 && cell <= cells), "a cell outside the grid has a rectangle");
        if (!found) continue;
        const bool sane = frame.right >= frame.left && frame.bottom >= frame.top;
        if (sane)
            FuzzCheck(r.left >= frame.left && r.right <= frame.right && r.top >= frame.top && r.bottom <= frame.bottom &&
                          r.left <= r.right && r.top <= r.bottom,
                      "a cell reaches outside the frame");
        seen.insert(seen.end(), {r.top, r.left, r.bottom, r.right});
    }
    const int32_t hit = HitTestGridCell(&frame, columns, rows, fallback, point);
    FuzzCheck(hit == fallback || (hit >= 1 && hit <= cells), "the hit test answers no cell");
    seen.push_back(hit);
    ReleasePictureCellDescription();
    return seen;
}

} // namespace

int PictureCellFuzzInput(const uint8_t* data, size_t size) {
    if (size < 15 || size > 15 + 255) return 0;
    const int32_t handles = TbxLiveHandleCount();
    Rect frame{Word(data), Word(data + 2), Word(data + 4), Word(data + 6)};
    const Point point{Word(data + 8), Word(data + 10)};
    const int16_t fallback = Word(data + 12);
    const bool menu = data[14] & 1;
    uint8_t description[256];
    description[0] = uint8_t(size - 15);
    std::memcpy(description + 1, data + 15, size - 15);
    const std::vector<int32_t> first = Run(frame, point, fallback, description, menu);
    const std::vector<int32_t> second = Run(frame, point, fallback, description, menu);
    FuzzCheck(first == second, "the same description answered differently");
    FuzzCheck(TbxLiveHandleCount() == handles, "the parse left a handle");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureCellFuzzInput(data, size);
    return 0;
}
#endif
