/*
 * Draws a column chart whose bars show pictures, and answers the messages sent to a chart of this
 * type. PictureChartHandler deals itself with whatever touches the picture list and passes other
 * messages to the column chart's frame through kPictureOps. The list is the shared state: it is
 * built from resources, read from a saved block or copied from another chart, then read by the
 * bars, the legend and the picture messages, and freed on release. On its way to the screen a
 * picture passes through PictureTiles, which works out the rectangles, and DrawPictureInBar, which
 * clips and draws them.
 */
#include "engine/chart/charts/PictureChart.h"

#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

// Halving rounded down, also below zero.
int32_t Half(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The starts of the tiles along one side of the bar, [lo, hi).
std::vector<int32_t> Starts(int32_t lo, int32_t hi, int32_t size, uint8_t alignment, bool repeat) {
    std::vector<int32_t> out;
    // A tile without size would not carry start past hi, so the loops below would not end; such a
    // picture gets one rectangle.
    if (size <= 0) repeat = false;
    // For a bar from 10 to 50 and a size of 30 the start is 10, 15 (60 / 2 - 30 / 2) or 20 by
    // alignment. A centred picture larger than the bar starts before lo.
    int32_t start = alignment == 0 ? lo : alignment == 1 ? Half(lo + hi) - Half(size) : hi - size;
    if (!repeat) {
        out.push_back(start);
        return out;
    }
    // From 10 to 50 with a size of 30 this gives 20, then -10, whose end at 20 is still past lo;
    // -40 ends before it. Inserting at the front keeps the starts ascending.
    if (alignment == 2) {
        // Leftward (upward) from the far side until the near edge is passed.
        for (; start + size > lo; start -= size) out.insert(out.begin(), start);
        return out;
    }
    // The centred tile keeps its place and whole tiles are stepped back until lo is covered: 15
    // becomes -15, and the run is -15, 15, 45. Aligned to the near side, start is lo already and
    // the run is 10, 40.
    if (alignment == 1)
        while (start > lo) start -= size;
    for (; start < hi; start += size) out.push_back(start);
    return out;
}

} // namespace

// Works out the two directions apart and crosses them, row by row: three starts across and two
// down give six rectangles. In mode 1 the tile is as large as the bar, and Starts then returns the
// bar's near edge whatever the alignment. Tiles may reach beyond the bar, so the caller must clip.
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

// The picture's frame gives its own size, which alignment and repeats start from; a tile of
// another size makes TbxDrawPicture scale to it. The former clip must come back after the last
// tile, or the lines and bars drawn next would be cut to this bar.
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

namespace {

int16_t SeriesTotal(Handle r) { return SeriesCount(ChartHandleAt(r, kChSeriesList)); }
uint8_t Stacking(Handle r) { return ChartBytes(r)[kColumnStacking]; }

PicturePlacement PlacementOf(Handle r) {
    const uint8_t* b = ChartBytes(r);
    return PicturePlacement{b[kPictureHorizontalAlignment], b[kPictureVerticalAlignment], b[kPictureWidthMode],
                            b[kPictureHeightMode]};
}

// A missing list counts as empty, so loops over the pictures need no test of their own.
int16_t PictureCount(Handle list) { return list ? ChartGet<int16_t>(list, 0) : int16_t(0); }
// The index runs from 1 and is not checked here: entry 3 lies at byte 2 + 4 * 2 = 10.
Handle PictureAt(Handle list, int16_t i) { return Handle(ChartGet<int32_t>(list, 2 + 4 * (i - 1))); }
void SetPictureAt(Handle list, int16_t i, Handle picture) { ChartPut<int32_t>(list, 2 + 4 * (i - 1), int32_t(picture)); }

// The pictures go before the list, as their handles are stored in it. The builders also hand over
// a list that is only partly filled when a later picture fails.
void FreePictureList(Handle list) {
    if (!list) return;
    for (int16_t i = 1; i <= PictureCount(list); i++) DisposeChartHandle(PictureAt(list, i));
    DisposeChartHandle(list);
}

// A resource picture made the chart's own: detached from its file,
// unlocked and never purged.
void OwnPicture(Handle picture) {
    // Once detached, the picture no longer goes away with its resource file, and asking for the
    // same id again loads another copy instead of returning this one.
    TbxDetachResource(picture);
    UnlockChartHandle(picture);
    TbxHNoPurge(picture);
}

// Series i (from 0) takes picture 14700 + i, the fifty ids in turn; a
// missing one starts the count again at 14700.
OSErr BuildPictureList(int16_t n, Handle* out) {
    *out = 0;
    // The list stays local until it is complete, so after a failed build the caller finds the 0
    // put into out.
    Handle list = NewChartHandle(2 + 4 * std::max<int32_t>(n, 0));
    if (!list) return memFullErr;
    ChartPut<int16_t>(list, 0, n);
    int16_t id = kFirstSeriesPicture;
    for (int16_t i = 1; i <= n; i++) {
        Handle picture = TbxGetPicture(id);
        // A null picture with noErr counts as missing too; another error ends the build. With only
        // 14700 to 14703 present, the fifth series misses 14704 and takes 14700, and the sixth
        // goes on with 14701.
        if (!picture) {
            const OSErr err = TbxResError();
            if (err != resNotFound && err != noErr) {
                FreePictureList(list);
                return err;
            }
            id = kFirstSeriesPicture;
            picture = TbxGetPicture(id);
            if (!picture) {
                FreePictureList(list);
                // TbxResError can be noErr for a missing resource; resNotFound stands in then, so
                // that the caller does not take the failure for success.
                return TbxResError() != noErr ? TbxResError() : OSErr(resNotFound);
            }
        }
        // Two series of one id share nothing: each owns its copy.
        if (IsResourceHandle(picture)) OwnPicture(picture);
        else if (DuplicateChartHandle(&picture) != noErr) {
            // A picture that is no resource cannot be detached, so the list gets a duplicate;
            // without memory for it the pictures gathered so far are given up.
            FreePictureList(list);
            return memFullErr;
        }
        SetPictureAt(list, i, picture);
        // After 14749 the count is back at 14700, so with the fifty pictures present series 51
        // takes the first one again.
        id = id == kFirstSeriesPicture + kSeriesPictureCount - 1 ? kFirstSeriesPicture : int16_t(id + 1);
    }
    *out = list;
    return noErr;
}

// Copies picture by picture, since a copy of the list block alone would leave two charts owning
// the same handles. A missing source list is no error: the copy then has none either. An empty
// slot is passed over but keeps its place, so the series numbers still fit.
OSErr CopyPictureList(Handle source, Handle* out) {
    *out = 0;
    if (!source) return noErr;
    const int16_t n = PictureCount(source);
    Handle list = NewChartHandle(2 + 4 * std::max<int32_t>(n, 0));
    if (!list) return memFullErr;
    ChartPut<int16_t>(list, 0, n);
    for (int16_t i = 1; i <= n; i++) {
        Handle picture = PictureAt(source, i);
        if (!picture) continue;
        const OSErr err = DuplicateChartHandle(&picture);
        if (err != noErr) {
            FreePictureList(list);
            return err;
        }
        LockChartHandle(picture);
        SetPictureAt(list, i, picture);
    }
    *out = list;
    return noErr;
}

uint16_t Swapped16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
// Swaps the halves and the bytes in them: 0x11223344 gives 0x4433 for the upper half and 0x2211
// for the lower, together 0x44332211.
uint32_t Swapped32(uint32_t v) { return uint32_t(Swapped16(uint16_t(v))) << 16 | Swapped16(uint16_t(v >> 16)); }

// The saved form: the 18 bytes (handles cleared), the count, then each
// picture's length and bytes (length 0: none).
OSErr SavePictureChart(Handle r, int32_t* answer) {
    const Handle list = ChartHandleAt(r, kPictureList);
    const int16_t n = PictureCount(list);
    int32_t size = kPictureDataSize + 2;
    // The size must be exact, as the reader refuses a block with bytes left over. Two series, one
    // with a picture of 100 bytes and one with none, take 18 + 2 + 104 + 4 = 128 bytes.
    for (int16_t i = 1; i <= n; i++) size += 4 + (PictureAt(list, i) ? TbxGetHandleSize(PictureAt(list, i)) : 0);
    Handle h = NewChartHandle(size);
    if (!h) return memFullErr;
    uint8_t* out = ChartBytes(h);
    std::memcpy(out, ChartBytes(r) + kColumnData, kPictureDataSize);
    // The bar list at 0 and the picture list at 14 are handles, which would mean nothing when the
    // block is read later.
    std::memset(out, 0, 4);
    std::memset(out + 14, 0, 4);
    std::memcpy(out + kPictureDataSize, &n, 2);
    int32_t at = kPictureDataSize + 2;
    // The lengths go through memcpy because a picture of odd length puts what follows it at an odd
    // offset.
    for (int16_t i = 1; i <= n; i++) {
        const Handle picture = PictureAt(list, i);
        const int32_t length = picture ? TbxGetHandleSize(picture) : 0;
        std::memcpy(out + at, &length, 4);
        if (length > 0) std::memcpy(out + at + 4, TbxDeref(picture), size_t(length));
        at += 4 + length;
    }
    *answer = int32_t(h);
    return noErr;
}

// Reads the saved form back; every length must fit the bytes left and the
// block must end with the last picture, else 1000 and nothing is kept.
OSErr ReadPictureChart(Handle saved, Handle r) {
    const int32_t size = TbxGetHandleSize(saved);
    // The fixed part and the count must be present before the count can be read.
    if (size < kPictureDataSize + 2) return kErrBadSavedLength;
    const bool swap = ReadingSwappedDocument();
    const uint8_t* in = ChartBytes(saved);
    int16_t n;
    std::memcpy(&n, in + kPictureDataSize, 2);
    if (swap) n = int16_t(Swapped16(uint16_t(n)));
    if (n < 0) return kErrBadSavedLength;
    Handle list = NewChartHandle(2 + 4 * int32_t(n));
    if (!list) return memFullErr;
    ChartPut<int16_t>(list, 0, n);
    int32_t at = kPictureDataSize + 2;
    for (int16_t i = 1; i <= n; i++) {
        if (size - at < 4) {
            FreePictureList(list);
            return kErrBadSavedLength;
        }
        uint32_t length;
        std::memcpy(&length, ChartBytes(saved) + at, 4);
        if (swap) length = Swapped32(length);
        at += 4;
        // The difference cannot be negative here, as at has not passed size. Compared unsigned, a
        // length with its top bit set is refused too, before it is cast to int32_t.
        if (length > uint32_t(size - at)) {
            FreePictureList(list);
            return kErrBadSavedLength;
        }
        // A series saved without a picture: no bytes follow the length, and the slot is not
        // written.
        if (length == 0) continue;
        Handle picture = NewChartHandle(int32_t(length));
        if (!picture) {
            FreePictureList(list);
            return memFullErr;
        }
        std::memcpy(TbxDeref(picture), ChartBytes(saved) + at, length);
        // The size word and the frame are the other byte order's.
        if (swap)
            for (uint32_t w = 0; w < 5 && 2 * w + 2 <= length; w++) {
                // The bound on length keeps a short picture from being written past its end: of 7
                // bytes, only the first three words are swapped.
                uint16_t v;
                std::memcpy(&v, ChartBytes(picture) + 2 * w, 2);
                v = Swapped16(v);
                std::memcpy(ChartBytes(picture) + 2 * w, &v, 2);
            }
        SetPictureAt(list, i, picture);
        at += int32_t(length);
    }
    // Bytes after the last picture show that the count or a length does not fit the block, so it
    // is refused even though the reading went through.
    if (at != size) {
        FreePictureList(list);
        return kErrBadSavedLength;
    }
    // The record has not been touched up to here, so a refused block leaves it as Initialise
    // cleared it. The copy also overwrites the two handle fields, so these must be set after it.
    std::memcpy(ChartBytes(r) + kColumnData, in, kPictureDataSize);
    SetChartHandleAt(r, kColumnBars, 0);
    SetChartHandleAt(r, kPictureList, list);
    // The other settings are single bytes and need no swapping.
    if (swap) {
        SwapChartWord(r, kColumnOverlap);
        SwapChartWord(r, kColumnGap);
    }
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    return noErr;
}

// Fills the record's own part from a saved block or with a new chart's defaults. The saved path
// returns early, so the defaults do not override what was stored. The record must be grown first,
// as the fields written here lie beyond the common part.
OSErr Initialise(ChartArea* area, Handle saved, Handle r) {
    const OSErr grown = SetChartHandleSize(r, kChartRecord2DSize + kPictureDataSize);
    if (grown != noErr) return grown;
    // With the picture list at 0, a release after a failed start has no pictures to free.
    std::memset(ChartBytes(r) + kColumnData, 0, kPictureDataSize);
    if (saved) return ReadPictureChart(saved, r);
    const int16_t n = SeriesTotal(r);
    Handle pictures = 0;
    OSErr err = BuildPictureList(n, &pictures);
    // The pictures take the series fills' place: the fill list is left as
    // it is, and the legend keys show the pictures.
    if (err == noErr) err = SetChartList16Count(area, n, ChartHandleAt(r, kChSeriesLines));
    if (err == noErr) err = SetFillListCount(area, n, false, ChartHandleAt(r, kChLabelFills));
    if (err == noErr) err = SetChartList10Count(area, n, ChartHandleAt(r, kChLabelStyles));
    if (err == noErr) err = RefreshSeriesNames(area, ChartHandleAt(r, kChSeriesNames), ChartHandleAt(r, kChLegendEntries));
    if (err != noErr) {
        // The record does not hold the list yet, so it would be lost if it were not freed here.
        FreePictureList(pictures);
        return err;
    }
    SetChartHandleAt(r, kPictureList, pictures);
    uint8_t* b = ChartBytes(r);
    if (n < 2) b[kChTipParts] &= uint8_t(~2);
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    ChartPut<int16_t>(r, kChDepthH, 0);
    ChartPut<int16_t>(r, kChDepthV, 0);
    ChartPut<int16_t>(r, kColumnGap, 25);
    // With these settings a picture keeps its own width, centred, and is stretched to the bar's
    // height: 32 wide in a bar from 10 to 50, it covers 14 to 46. While the height is stretched,
    // the vertical alignment has no effect.
    b[kPictureHorizontalAlignment] = 1;
    b[kPictureVerticalAlignment] = 2;
    b[kPictureWidthMode] = 0;
    b[kPictureHeightMode] = 1;
    b[kChCategoriesOnTicks] = 0;
    ComputeValueRange(area, 0, r);
    // Counted on the first series: 10 values leave the orientation alone, 11 change it.
    if (SeriesEntryCount(SeriesValues(ChartHandleAt(r, kChSeriesList), 1)) > 10)
        ChartBytes(r)[kChAxisLabels2D + kAxisLabelOrientation] = 3;
    return noErr;
}

// Goes category by category and, within one, series by series, so where bars overlap a later
// series covers an earlier one. The picture comes before the line, which it would otherwise paint
// over. A series beyond the end of one list lacks that part but still gets the other.
void DrawPictureBars(ChartArea* area, Handle r) {
    const int16_t n = SeriesTotal(r);
    const int32_t m = SeriesEntryCount(ChartHandleAt(r, kChCategories));
    const Handle list = ChartHandleAt(r, kPictureList), lines = ChartHandleAt(r, kChSeriesLines);
    const PicturePlacement placement = PlacementOf(r);
    for (int32_t c = 1; c <= m; c++)
        for (int16_t s = 1; s <= n; s++) {
            Rect bar;
            // ColumnBar returns false for a pair that has no bar to draw, and bar is not used
            // then.
            if (!ColumnBar(r, c, s, &bar)) continue;
            if (s <= PictureCount(list)) DrawPictureInBar(PictureAt(list, s), bar, placement);
            const uint8_t* pen = s <= ChartListCount(lines) ? ChartListEntry(lines, kPenSpecSize, s) : nullptr;
            if (pen && pen[kPaintMode] != 0) {
                FrameRectWithLineStyle(area, &bar, pen);
                // While recording, the width is put back to 1 in the recording and in the pen, so
                // that this bar's line width does not carry over to what is drawn next.
                if (area->chartRecording) {
                    EmitLineWidthComment(area, 1, 1);
                    TbxPenSize(1, 1);
                }
            }
        }
}

// The legend with each series' picture in its key square.
void DrawPictureLegend(ChartArea* area, Handle r) {
    const uint8_t* b = ChartBytes(r);
    Rect legend = LegendRect(r);
    FillRectWithFill(area, &legend, b + kChLegendBackground);
    FrameRectWithLineStyle(area, &legend, b + kChLegendFrame);
    std::vector<LegendSlot> slots;
    LayOutLegendEntries(area, r, &slots);
    const Handle entries = ChartHandleAt(r, kChLegendEntries), list = ChartHandleAt(r, kPictureList);
    uint8_t thin[kPenSpecSize];
    DefaultLineStyle(thin);
    for (const LegendSlot& slot : slots) {
        // In the key square the picture is scaled as a whole, without the placement the bars use.
        // The thin frame follows it and is drawn for a series without a picture as well.
        if (slot.entry <= PictureCount(list) && PictureAt(list, slot.entry))
            TbxDrawPicture(PictureAt(list, slot.entry), &slot.key);
        FrameRectWithLineStyle(area, &slot.key, thin);
        Handle name;
        std::memcpy(&name, ChartListEntry(entries, kLegendEntrySize, slot.entry) + kLegendEntryName, 4);
        if (name) {
            SetChartTextStyle(b + kChLegendText);
            TbxMoveTo(slot.name.h, slot.name.v);
            // TbxDrawText takes its length as int16_t, so a longer name is cut at 32767 bytes
            // instead of ending up with a negative length.
            TbxDrawText(TbxDeref(name), 0, int16_t(std::min<int32_t>(TbxGetHandleSize(name), 32767)));
        }
    }
}

// Answers with nine int16 values in a new handle: the number of settings that follow, 8, then the
// settings in the order in which SetPictureOptions reads them. The two methods must be changed
// together.
OSErr GetPictureOptions(Handle r, int32_t* answer) {
    Handle h = NewChartHandle(18);
    if (!h) return memFullErr;
    const uint8_t* b = ChartBytes(r);
    const int16_t values[9] = {8,
                               b[kColumnHorizontal],
                               b[kColumnStacking],
                               ChartGet<int16_t>(r, kColumnOverlap),
                               ChartGet<int16_t>(r, kColumnGap),
                               b[kPictureHorizontalAlignment],
                               b[kPictureVerticalAlignment],
                               b[kPictureWidthMode],
                               b[kPictureHeightMode]};
    std::memcpy(TbxDeref(h), values, sizeof values);
    *answer = int32_t(h);
    return noErr;
}

void SetPictureOptions(Handle options, Handle r) {
    // A shorter block is ignored as a whole, since reading nine values would run past its end. The
    // leading count is not looked at.
    if (!options || TbxGetHandleSize(options) < 18) return;
    int16_t values[9];
    std::memcpy(values, TbxDeref(options), sizeof values);
    uint8_t* b = ChartBytes(r);
    // A value out of its range leaves the setting alone, so -1 can be passed for a setting to
    // keep. A gap of 100 is taken, 101 is not.
    if (values[1] >= 0) b[kColumnHorizontal] = values[1] != 0;
    if (values[2] >= 0 && values[2] <= 2) b[kColumnStacking] = uint8_t(values[2]);
    if (values[3] >= 0 && values[3] <= 100) ChartPut<int16_t>(r, kColumnOverlap, values[3]);
    if (values[4] >= 0 && values[4] <= 100) ChartPut<int16_t>(r, kColumnGap, values[4]);
    // The offsets follow the order of values 5 to 8: a 2 in value 7 sets the width mode to
    // repeated.
    const int32_t at[4] = {kPictureHorizontalAlignment, kPictureVerticalAlignment, kPictureWidthMode, kPictureHeightMode};
    for (int k = 0; k < 4; k++)
        if (values[5 + k] >= 0 && values[5 + k] <= 2) b[at[k]] = uint8_t(values[5 + k]);
}

// "ct_PictureChartOptions": the column chart's settings and the pictures'
// alignment and size across and down the bar.
class PictureOptionsDialog final : public ChartDialog {
public:
    explicit PictureOptionsDialog(Handle r) : r_(r) { TbxGetIndString(title_, kChartPromptList, 31); }
    const char* Form() const override { return "ct_PictureChartOptions"; }
    const uint8_t* Title() const override { return title_; }
    // Menu items count from 1 and the stored settings from 0, hence the + 1 here and the - 1 in
    // ReadBack. vLiVert and vLiHoriz hold size modes, not alignments, and share one menu resource.
    // The vertical alignment has no field here and keeps its value.
    void Fill(void* context) override {
        const uint8_t* b = ChartBytes(r_);
        HostFillDialogArrayFromResource(context, "vLiAlign", 14554, MakeFourCharCode("MENU"));
        HostFillDialogArrayFromResource(context, "vLiVert", 14550, MakeFourCharCode("MENU"));
        HostFillDialogArrayFromResource(context, "vLiHoriz", 14550, MakeFourCharCode("MENU"));
        HostSetDialogNumber(context, "vLiAlign", b[kPictureHorizontalAlignment] + 1);
        HostSetDialogNumber(context, "vLiVert", b[kPictureHeightMode] + 1);
        HostSetDialogNumber(context, "vLiHoriz", b[kPictureWidthMode] + 1);
        HostSetDialogNumber(context, "vOver", ChartGet<int16_t>(r_, kColumnOverlap));
        HostSetDialogNumber(context, "vGap", ChartGet<int16_t>(r_, kColumnGap));
    }
    void Opened(void* dialog) override {
        // Stacking 2 sets both vStack and vProp, 1 sets vStack alone. vProp can be entered only
        // while the chart is stacked.
        HostSetDialogNumber(dialog, "vStack", Stacking(r_) != 0);
        HostSetDialogNumber(dialog, "vProp", Stacking(r_) == 2);
        HostSetDialogNumber(dialog, "vHoriz", ChartBytes(r_)[kColumnHorizontal] != 0);
        HostSetDialogObjectEnterable(dialog, "vStack", true);
        HostSetDialogObjectEnterable(dialog, "vProp", Stacking(r_) != 0);
    }
    void Used(void* dialog, const char* object) override {
        if (!HostDialogNameEquals(object, "vStack")) return;
        const bool stacked = HostGetDialogNumber(dialog, "vStack") != 0;
        // vProp must go off with vStack: ReadBack looks at vProp first and would store 2 for a
        // chart that is no longer stacked.
        if (!stacked) HostSetDialogNumber(dialog, "vProp", 0);
        // Using vStack also sets the overlap shown, 100 for stacked and 0 otherwise. A number
        // typed afterwards still counts, as ReadBack takes what the field holds.
        HostSetDialogNumber(dialog, "vOver", stacked ? 100 : 0);
        HostSetDialogObjectEnterable(dialog, "vProp", stacked);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override {
        uint8_t* b = ChartBytes(r_);
        b[kColumnStacking] = HostGetDialogNumber(dialog, "vProp") ? 2 : HostGetDialogNumber(dialog, "vStack") ? 1 : 0;
        b[kColumnHorizontal] = HostGetDialogNumber(dialog, "vHoriz") != 0;
        // Clamped as int32_t before the cast, so an entry of 65537 becomes 100 and not 1.
        ChartPut<int16_t>(r_, kColumnOverlap, int16_t(std::clamp<int32_t>(HostGetDialogNumber(dialog, "vOver"), 0, 100)));
        ChartPut<int16_t>(r_, kColumnGap, int16_t(std::clamp<int32_t>(HostGetDialogNumber(dialog, "vGap"), 0, 100)));
        const std::pair<const char*, int32_t> menus[3] = {
            {"vLiAlign", kPictureHorizontalAlignment}, {"vLiVert", kPictureHeightMode}, {"vLiHoriz", kPictureWidthMode}};
        for (const auto& [name, at] : menus) {
            const int32_t item = HostGetDialogNumber(dialog, name);
            // An item outside the three leaves the setting as it was.
            if (item >= 1 && item <= 3) ChartBytes(r_)[at] = uint8_t(item - 1);
        }
    }

private:
    Handle r_;
    uint8_t title_[256] = {0};
};

// The dialog writes into the record itself, so the result tells only whether RunChartDialog ended
// with 0.
bool RunPictureOptions(ChartArea*, Handle r) {
    PictureOptionsDialog dialog(r);
    return RunChartDialog(dialog) == 0;
}

bool AlwaysSearchable(Handle) { return true; }
int32_t LineStyleMenuCleared(Handle) { return 0x200000; }
void NoDefaults(ChartArea*, Handle) {}
void SwapPictureWords(Handle r) {
    SwapChartWord(r, kColumnOverlap);
    SwapChartWord(r, kColumnGap);
}

// The column chart's layout, hit test and selection marks can work on this record because its own
// data begin with the column chart's fields. Drawing, options and legend are replaced by the
// methods above.
const Chart2DOps kPictureOps = {kPictureDataSize, NoDefaults,        SwapPictureWords,     LayOutColumnBars,
                                DrawPictureBars,  ColumnSeriesAt,    AlwaysSearchable,     MarkColumnSeries,
                                GetPictureOptions, SetPictureOptions, RunPictureOptions,   LineStyleMenuCleared,
                                nullptr,          DrawPictureLegend};

// The series a picture record names: the selected part or the outside
// reference; only a series in the list.
bool PictureSeries(const SeriesPictureMessage* m, Handle r, int16_t* series) {
    int16_t code, index;
    // A selected part already carries the series number; a reference from outside has to be turned
    // into one by PartFromReference, which can fail.
    if (m->useSelected) {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        code = PartCode(selected);
        index = PartIndex(selected);
    } else {
        code = m->code;
        if (!PartFromReference(code, m->index, &index)) return false;
    }
    const Handle list = ChartHandleAt(r, kPictureList);
    // Other parts and numbers beyond the list are refused, so the caller can use the series as a
    // list index without a further test.
    if (code != kPartSeries || index < 1 || index > PictureCount(list)) return false;
    *series = index;
    return true;
}

} // namespace

// Gives the chart's own handle, not a copy: it is good until the picture is replaced or the chart
// released.
Handle SeriesPicture(Handle r, int16_t series) {
    const Handle list = ChartHandleAt(r, kPictureList);
    return series >= 1 && series <= PictureCount(list) ? PictureAt(list, series) : Handle(0);
}

// Messages that concern the pictures are answered here and the others go on to the column frame. A
// caller that wants no answer may pass null; the answer then goes into a local.
OSErr PictureChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    int32_t scratch = 0;
    if (!answer) answer = &scratch;
    switch (message) {
    case kChartInitialise: return Initialise(area, Handle(argument), r);
    case kChartRelease:
        // The column frame handles the release first. Setting the slot to 0 after the pictures are
        // freed keeps a second release from freeing them again.
        Chart2DHandler(kPictureOps, area, message, argument, answer, r);
        FreePictureList(ChartHandleAt(r, kPictureList));
        SetChartHandleAt(r, kPictureList, 0);
        return noErr;
    case kChartCopy: {
        // The record is the copy and the argument its source. The slot is cleared before the
        // common step and again after it, so the copy cannot be left holding the source's list; if
        // it were, releasing both charts would free the same pictures twice.
        SetChartHandleAt(r, kPictureList, 0);
        OSErr err = Chart2DHandler(kPictureOps, area, message, argument, answer, r);
        Handle pictures = 0;
        SetChartHandleAt(r, kPictureList, 0);
        if (err == noErr) err = CopyPictureList(ChartHandleAt(Handle(argument), kPictureList), &pictures);
        if (err != noErr) {
            // A copy that fails halfway also gives back its bar list, so the record left to the
            // caller owns neither list.
            DisposeChartHandle(ChartHandleAt(r, kColumnBars));
            SetChartHandleAt(r, kColumnBars, 0);
            return err;
        }
        SetChartHandleAt(r, kPictureList, pictures);
        return noErr;
    }
    case kChartGetPicture:
    case kChartSetPicture: {
        auto* m = reinterpret_cast<SeriesPictureMessage*>(argument);
        int16_t series;
        // A part that names no series in the list is not an error: the message record stays as it
        // came.
        if (!m || !PictureSeries(m, r, &series)) return noErr;
        const Handle list = ChartHandleAt(r, kPictureList);
        if (message == kChartGetPicture) {
            // The handle still belongs to the chart, so the caller must not dispose of it.
            m->picture = PictureAt(list, series);
            return noErr;
        }
        // A picture that is set passes into the chart's ownership and the old one is disposed of.
        // Setting the very handle that was got before must not free it, hence the comparison.
        if (PictureAt(list, series) != Handle(m->picture)) DisposeChartHandle(PictureAt(list, series));
        SetPictureAt(list, series, Handle(m->picture));
        ChartBytes(r)[kChRedraw] = 1;
        return noErr;
    }
    case kChartSaveData: return SavePictureChart(r, answer);
    case kChartMenus: {
        int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        // A series has no fill: it gets the menus of an axis or a grid.
        if (PartCode(selected) == kPartSeries) selected = MakePart(kPartAxis, 0);
        *answer = PartMenuMask(selected, true) & ~0x200000;
        return noErr;
    }
    // Both depth messages are refused here, before the column frame could take them.
    case kChartGetDepth:
    case kChartSetDepth: return kErrChartMessageUnknown;
    default: return Chart2DHandler(kPictureOps, area, message, argument, answer, r);
    }
}
