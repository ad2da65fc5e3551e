#include "engine/chart/charts/PictureChart.h"

#include "engine/chart/component/ChartUtilities.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"

namespace {

// Halving rounded down, also below zero.
int32_t Half(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The starts of the tiles along one side of the bar, [lo, hi).
std::vector<int32_t> Starts(int32_t lo, int32_t hi, int32_t size, uint8_t alignment, bool repeat) {
    std::vector<int32_t> out;
    if (size <= 0) repeat = false;
    int32_t start = alignment == 0 ? lo : alignment == 1 ? Half(lo + hi) - Half(size) : hi - size;
    if (!repeat) {
        out.push_back(start);
        return out;
    }
    if (alignment == 2) {
        // Leftward (upward) from the far side until the near edge is passed.
        for (; start + size > lo; start -= size) out.insert(out.begin(), start);
        return out;
    }
    if (alignment == 1)
        while (start > lo) start -= size;
    for (; start < hi; start += size) out.push_back(start);
    return out;
}

} // namespace

std::vector<Rect> PictureTiles(const Rect& bar, int16_t w, int16_t h, const PicturePlacement& placement) {
    const int32_t tileW = placement.widthMode == 1 ? bar.right - bar.left : w;
    const int32_t tileH = placement.heightMode == 1 ? bar.bottom - bar.top : h;
    const auto across = Starts(bar.left, bar.right, tileW, placement.horizontalAlignment, placement.widthMode == 2);
    const auto down = Starts(bar.top, bar.bottom, tileH, placement.verticalAlignment, placement.heightMode == 2);
    std::vector<Rect> tiles;
    for (int32_t v : down)
        for (int32_t left : across)
            tiles.push_back(Rect{int16_t(v), int16_t(left), int16_t(v + tileH), int16_t(left + tileW)});
    return tiles;
}

void DrawPictureInBar(Handle picture, const Rect& bar, const PicturePlacement& placement) {
    if (!picture) return;
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    Handle clip;
    SaveClipRegion(&clip);
    // A bar lies inside the plot the chart is clipped to.
    TbxClipRect(&bar);
    for (const Rect& tile : PictureTiles(bar, int16_t(frame.right - frame.left), int16_t(frame.bottom - frame.top), placement))
        TbxDrawPicture(picture, &tile);
    RestoreClipRegion(clip);
}
