// The picture chart (type 3): a column chart whose bars are filled with a
// picture per series, at its own size, stretched or repeated across and
// down the bar, aligned to either side or the middle. Its own data (18
// bytes after the common record): the column chart's ten (bar list,
// horizontal, stacking, overlap, gap), the two alignments, the two size
// modes and the picture list handle (an int16 count, then one picture
// handle per series, 0 for none). The chart owns its pictures.
#pragma once

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ColumnChart.h"

constexpr int32_t kPictureHorizontalAlignment = kColumnData + 10;
constexpr int32_t kPictureVerticalAlignment = kColumnData + 11;
constexpr int32_t kPictureWidthMode = kColumnData + 12;
constexpr int32_t kPictureHeightMode = kColumnData + 13;
constexpr int32_t kPictureList = kColumnData + 14;
constexpr int32_t kPictureDataSize = 18;
// The series pictures of a new chart: 'PICT' 14700 on, fifty of them.
constexpr int16_t kFirstSeriesPicture = 14700;
constexpr int16_t kSeriesPictureCount = 50;

// Messages 23 and 24: the picture of a series got or set. The record: the
// picture handle, a flag (1: the selected part), a pad byte, then the part
// code and the outside index used when the flag is 0.
constexpr int16_t kChartGetPicture = 23;
constexpr int16_t kChartSetPicture = 24;
struct SeriesPictureMessage {
    uint32_t picture;
    uint8_t useSelected, pad;
    int16_t code, index;
};

OSErr PictureChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
// The picture of series s (from 1), 0 for none.
Handle SeriesPicture(Handle record, int16_t series);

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
