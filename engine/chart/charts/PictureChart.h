// The picture chart (type 3): a column chart whose bars are filled with a
// picture per series, at its own size, stretched or repeated across and
// down the bar, aligned to either side or the middle.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

#include <vector>

// How a series' picture sits in its bar: alignments 0 left (top), 1
// centred, 2 right (bottom); size modes 0 the picture's own, 1 stretched to
// the bar, 2 the picture's own repeated to pass the bar's far edge.
struct PicturePlacement {
    uint8_t horizontalAlignment, verticalAlignment, widthMode, heightMode;
};

// The rectangles the picture (frame w x h) is drawn into over bar R, each
// to be clipped to R.
std::vector<Rect> PictureTiles(const Rect& bar, int16_t w, int16_t h, const PicturePlacement& placement);
// Draws the picture's tiles into the bar, clipped to it.
void DrawPictureInBar(Handle picture, const Rect& bar, const PicturePlacement& placement);
