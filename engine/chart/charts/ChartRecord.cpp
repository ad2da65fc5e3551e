/*
 * Creates, duplicates and frees chart records and the lists and value blocks that hang off them as
 * handles at fixed byte offsets. A new record gets its head, empty lists and the caller's data,
 * then its 2D or 3D blocks, and is then handed to its chart type by message. Copying starts from a
 * byte copy whose handle slots are cleared and refilled with duplicates. Freeing walks the same
 * slots, so a slot must hold either a handle the record owns or zero. Entries of lists and blocks
 * are numbered from 1.
 */
#include "engine/chart/charts/ChartRecord.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

// A real takes the first eight bytes of its 10-byte slot; the last two are neither read nor
// written here.
double ChartReal(Handle record, int32_t offset) { return ChartGet<double>(record, offset); }
void SetChartReal(Handle record, int32_t offset, double value) { ChartPut<double>(record, offset, value); }

namespace {

// Called after an allocation has failed. If the memory manager recorded no error, memFullErr is
// answered, so that the failure can't reach the caller as noErr.
OSErr AllocationError() {
    const OSErr err = TbxMemError();
    return err != noErr ? err : OSErr(memFullErr);
}

// --- Counted lists ---

OSErr NewCountedList(int16_t count, int32_t entrySize, Handle* list) {
    *list = NewChartHandle(2 + std::max<int32_t>(count, 0) * entrySize);
    if (!*list) return AllocationError();
    std::memcpy(TbxDeref(*list), &count, 2);
    return noErr;
}

// Face and colour become zero, since the whole style is cleared before font and size go in.
void PutTextStyle(uint8_t* style, int16_t font, int16_t size) {
    std::memset(style, 0, kTextStyleSize);
    std::memcpy(style, &font, 2);
    std::memcpy(style + 2, &size, 2);
}

// Resizes a counted list; the entries from `from` on are new (cleared).
OSErr ResizeCountedList(Handle list, int16_t count, int32_t entrySize, int16_t* from) {
    *from = ChartListCount(list);
    // Equal counts return before anything is touched; `from` then equals the count, so the
    // callers' loops over new entries do nothing.
    if (count == *from) return noErr;
    // Shrinking cuts off the tail without looking into it. Handles inside the dropped entries must
    // be freed beforehand, as SetChartList20Count does.
    const OSErr err = SetChartHandleSize(list, 2 + std::max<int32_t>(count, 0) * entrySize);
    if (err != noErr) return err;
    // Going from 3 to 5 entries of 14 bytes, this clears the 28 bytes that start at entry 4.
    if (count > *from) std::memset(ChartListEntry(list, entrySize, int16_t(*from + 1)), 0, size_t(count - *from) * entrySize);
    // The count is written after the size change has succeeded, so a failed resize leaves the list
    // with its old count.
    std::memcpy(TbxDeref(list), &count, 2);
    return noErr;
}

// Frees the handle at the offset through the disposer (which clears it).
template <typename Dispose> void DisposeAt(ChartArea* area, Handle record, int32_t offset, Dispose dispose) {
    // The disposers take a Handle pointer, while the record holds a 32-bit token at a packed
    // offset, so a local copy goes in and the slot is cleared separately.
    Handle h = ChartHandleAt(record, offset);
    dispose(area, &h);
    SetChartHandleAt(record, offset, 0);
}

void FreeAt(Handle record, int32_t offset) {
    DisposeChartHandle(ChartHandleAt(record, offset));
    SetChartHandleAt(record, offset, 0);
}

// Where the part's owned handles lie: label format texts, title texts
// (and for 2D the value-label lists and format text).
int32_t PartAxes(Handle record) { return IsChart2D(record) ? 2 : 3; }
// For axis 1 of a 2D record this is 532 + 26 + 12 + 2 = 572. The 2D flag picks the base, so it has
// to be set before any of the part's handles are looked up.
int32_t LabelFormatAt(Handle record, int32_t axis) {
    return (IsChart2D(record) ? kChAxisLabels2D : kChAxisLabels3D) + axis * kAxisLabelSize + kAxisLabelFormat +
           kNumberFormatText;
}
// For axis 1 of a 2D record this is 584 + 30 + 26 = 640, the last four bytes of the 644-byte
// common record.
int32_t TitleTextAt(Handle record, int32_t axis) {
    return (IsChart2D(record) ? kChAxisTitles2D : kChAxisTitles3D) + axis * kAxisTitleSize + kAxisTitleText;
}

// Every handle the part owns, for freeing and copying.
template <typename Visit> void VisitPartHandles(Handle record, Visit visit) {
    // A 2D record has seven slots here, three of its own and two for each of two axes; a 3D record
    // has six. FreePart and CopyChartRecord both rely on this walk, so a new owned handle in the
    // part must be added here to be freed and copied.
    if (IsChart2D(record)) {
        visit(kChLabelFills);
        visit(kChLabelStyles);
        visit(kChLabelSettings + 4 + kNumberFormatText);
    }
    for (int32_t axis = 0; axis < PartAxes(record); axis++) {
        visit(LabelFormatAt(record, axis));
        visit(TitleTextAt(record, axis));
    }
}

// The slots of the part hold flat handles with no further handles inside, so a plain free is
// enough for them.
void FreePart(Handle record) {
    VisitPartHandles(record, [&](int32_t at) { FreeAt(record, at); });
}

// The series list, the two blocks and the legend entries can hold handles of their own and go
// through their disposers, which free the inner ones first. Slots are zeroed as they are freed.
// The data must be taken out beforehand with ForgetData if the caller is to keep it.
void FreeCommon(ChartArea* area, Handle record) {
    FreeAt(record, kChTipValueFormat + kNumberFormatText);
    FreeAt(record, kChTipXFormat + kNumberFormatText);
    DisposeAt(area, record, kChSeriesList, DisposeHandlePairList);
    DisposeAt(area, record, kChCategories, DisposeSeriesBlock);
    DisposeAt(area, record, kChSeriesNames, DisposeSeriesBlock);
    FreeAt(record, kChSeriesFills);
    DisposeAt(area, record, kChSeriesLines, DisposeChartList16);
    DisposeAt(area, record, kChLegendEntries, DisposeChartList20);
}

// The axis blocks of a new chart, for `axes` axes; the value axis (1)
// shows its major grid, every axis of a 3D chart does.
void InitAxisBlocks(Handle record, int32_t axes, int32_t lines, int32_t grids, int32_t labels, int32_t titles) {
    // The raw pointer stays in use through the loop, which makes no allocation that could move the
    // record.
    uint8_t* b = ChartBytes(record);
    for (int32_t axis = 0; axis < axes; axis++) {
        uint8_t* line = b + lines + axis * kAxisLineSize;
        line[kAxisLineMajorTicks] = 3;
        DefaultLineStyle(line + kAxisLinePen);
        uint8_t* grid = b + grids + axis * kGridSize;
        DefaultLineStyle(grid + kGridMinorPen);
        DefaultLineStyle(grid + kGridMajorPen);
        // Three axes mean a 3D chart, where all major grids are on; with two axes the category
        // axis (0) starts without one.
        grid[kGridMajorShown] = axes == 3 || axis == 1;
        uint8_t* label = b + labels + axis * kAxisLabelSize;
        label[kAxisLabelPosition] = 1;
        PutTextStyle(label + kAxisLabelStyle, 1, 9);
        uint8_t* title = b + titles + axis * kAxisTitleSize;
        // The title block repeats the label block's orientation, text style, format and rectangle:
        // bytes 1 to 25, stopping just before the title's text handle at 26. The label's format
        // handle lies within that range, so its slot must still be empty here, or two blocks would
        // hold the same handle.
        std::memcpy(title + 1, label + 1, kAxisLabelSize - 1);
    }
}

OSErr InitPart(Handle record) {
    uint8_t* b = ChartBytes(record);
    if (IsChart2D(record)) {
        DefaultLineStyle(b + kChPlotFrame);
        DefaultFill(b + kChPlotFill);
        InitAxisBlocks(record, 2, kChAxisLines2D, kChGrids2D, kChAxisLabels2D, kChAxisTitles2D);
        Handle fills = 0, styles = 0;
        // From here on the record is reached through SetChartHandleAt, which dereferences it
        // again, and not through `b`, since allocating may move blocks.
        OSErr err = NewFillList(nullptr, 0, &fills);
        if (err == noErr) err = NewChartList10(nullptr, 0, &styles);
        if (err != noErr) {
            // The styles are made last, so if either step fails there is at most the fill list to
            // free. The record's slots have not been set yet, and a later FreePart can't free it a
            // second time.
            DisposeChartHandle(fills);
            return err;
        }
        SetChartHandleAt(record, kChLabelFills, fills);
        SetChartHandleAt(record, kChLabelStyles, styles);
        return noErr;
    }
    // Fixed numbers carry 16 fraction bits, so the two angles are 25.0 and 10.0.
    ChartPut<Fixed>(record, kChViewAngle1, 25 << 16);
    ChartPut<Fixed>(record, kChViewAngle2, 10 << 16);
    InitAxisBlocks(record, 3, kChAxisLines3D, kChGrids3D, kChAxisLabels3D, kChAxisTitles3D);
    for (int32_t wall = 0; wall < 3; wall++) {
        DefaultLineStyle(b + kChWalls + wall * kWallSize);
        DefaultFill(b + kChWalls + wall * kWallSize + kPenSpecSize);
    }
    return noErr;
}

void InitHead(Handle record, uint8_t type, uint8_t placement, const Rect* frame) {
    uint8_t* b = ChartBytes(record);
    b[kChType] = type;
    b[kChRedraw] = 1;
    // This test must agree with the one that picks the record size in NewChartRecord; afterwards
    // IsChart2D reads the stored flag and decides which blocks the bytes after the head are.
    b[kCh2D] = type >= 1 && type <= 8;
    b[kChPlacement] = placement;
    std::memcpy(b + kChFrame, frame, sizeof *frame);
    const Rect plot{0, 0, 100, 100};
    std::memcpy(b + kChPlot, &plot, sizeof plot);
    // One fill sets the four neighbouring flags, so minimum, maximum, minor and major unit all
    // start as automatic.
    std::memset(b + kChAutoMinimum, 1, 4);
    b[kChCategoryFrequency] = b[kChSeriesFrequency] = 1;
    b[kChTipParts] = 7;
    b[kChTipInToolBox] = 1;
    // The legend.
    b[kChLegendColumn] = 1;
    b[kChLegendPosition] = 3;
    b[kChLegendPlace] = 2;
    DefaultLineStyle(b + kChLegendFrame);
    DefaultFill(b + kChLegendBackground);
    PutTextStyle(b + kChLegendText, 1, 9);
    ChartPut<int16_t>(record, kChLegendMarginH, 8);
    ChartPut<int16_t>(record, kChLegendMarginV, 8);
    ChartPut<int16_t>(record, kChLegendKeySize, 16);
}

// The three data handles of a record: given back to the caller.
void ForgetData(Handle record) {
    // Clears the slots without freeing what they name. It has to run before FreeCommon, which
    // would otherwise dispose of data that still belongs to the caller.
    SetChartHandleAt(record, kChSeriesList, 0);
    SetChartHandleAt(record, kChCategories, 0);
    SetChartHandleAt(record, kChSeriesNames, 0);
}

} // namespace

void DefaultLineStyle(uint8_t* pen) {
    std::memset(pen, 0, kPenSpecSize);
    pen[kPaintMode] = 1;
    const int16_t solid = 10000, width = 256;
    std::memcpy(pen + kPaintValue, &solid, 2);
    std::memcpy(pen + kPenWidth, &width, 2);
}

// Unlike the line style, the fill leaves its solid value at zero and sets just the mode.
void DefaultFill(uint8_t* paint) {
    std::memset(paint, 0, kPaintSpecSize);
    paint[kPaintMode] = 1;
}

// Ownership of the series, categories and names passes to the record on success only. On failure
// they come back untouched, and the caller must free them.
OSErr NewChartRecord(ChartArea* area, uint8_t type, uint8_t placement, const Rect* frame, int16_t table,
                     int16_t categoryField, int16_t seriesField, int16_t valueField, Handle series, Handle categories,
                     Handle names, Handle* record) {
    *record = NewChartHandle(type >= 1 && type <= 8 ? kChartRecord2DSize : kChartRecord3DSize);
    if (!*record) return AllocationError();
    const Handle r = *record;
    InitHead(r, type, placement, frame);
    Handle entries = 0, fills = 0, lines = 0;
    // Each step runs only if those before it succeeded. The three slots are set regardless: a list
    // that could not be made is zero, and those that were made can then be freed with the record.
    OSErr err = NewChartList20(area, 0, &entries);
    if (err == noErr) err = NewFillList(area, 0, &fills);
    if (err == noErr) err = NewChartList16(area, 0, &lines);
    SetChartHandleAt(r, kChLegendEntries, entries);
    SetChartHandleAt(r, kChSeriesFills, fills);
    SetChartHandleAt(r, kChSeriesLines, lines);
    // The first series alone decides whether the value axis counts in dates; with no series the
    // scale is linear.
    const Handle first = SeriesCount(series) > 0 ? SeriesValues(series, 1) : 0;
    ChartBytes(r)[kChValueScale] = first && SeriesBlockKind(first) == kValueDate ? 2 : 0;
    ChartBytes(r)[kChThreeField] = seriesField != 0;
    ChartPut<int16_t>(r, kChSourceTable, table);
    ChartPut<int16_t>(r, kChCategoryField, categoryField);
    ChartPut<int16_t>(r, kChSeriesField, seriesField);
    ChartPut<int16_t>(r, kChValueField, valueField);
    // The data goes in before the type is told to initialise, so the type can already read it from
    // the record.
    SetChartHandleAt(r, kChSeriesList, series);
    SetChartHandleAt(r, kChCategories, categories);
    SetChartHandleAt(r, kChSeriesNames, names);
    if (err == noErr) err = InitPart(r);
    if (err == noErr) err = SendChartTypeMessage(area, kChartInitialise, 0, nullptr, r);
    if (err != noErr) {
        // The caller keeps its data.
        ForgetData(r);
        FreeCommon(area, r);
        FreePart(r);
        DisposeChartHandle(r);
        *record = 0;
        return err;
    }
    // The answers of these two messages are not looked at: once the type has accepted the record,
    // creation counts as successful.
    SendChartTypeMessage(area, kChartRelayout, 0, nullptr, r);
    SendChartTypeMessage(area, kChartFrameChanged, 0, nullptr, r);
    return noErr;
}

namespace {

// Records whose tips method may run; kept beside the records, never stored.
std::unordered_set<Handle>& TrustedRecords() {
    // Built on first use, and keyed by the handle token itself, so an entry must go when its
    // record does.
    static std::unordered_set<Handle> records;
    return records;
}

} // namespace

void SetChartMethodTrusted(Handle record, bool trusted) {
    if (!record) return;
    if (trusted) TrustedRecords().insert(record);
    else TrustedRecords().erase(record);
}

// A record that was not entered answers false, and so does a null one; permission has to be given
// explicitly.
bool ChartMethodTrusted(Handle record) { return record && TrustedRecords().count(record) != 0; }

void DisposeChartRecord(ChartArea* area, Handle* record) {
    const Handle r = *record;
    if (!r) return;
    // The token may be given to a later record once this one is freed, and that record must not
    // inherit the entry.
    TrustedRecords().erase(r);
    FreeCommon(area, r);
    FreePart(r);
    // The type is told while the record still exists, but after the common and part slots have
    // been freed and zeroed. A release handler can read the type's own data, yet finds no series,
    // categories or legend entries.
    SendChartTypeMessage(area, kChartRelease, 0, nullptr, r);
    DisposeChartHandle(r);
    *record = 0;
}

// Works in two stages: a byte copy with all its handle slots zeroed, then one duplicate after
// another put into its slot. At any point the copy holds only its own handles or zeros, which lets
// a failure be undone with the ordinary freeing functions.
OSErr CopyChartRecord(ChartArea* area, Handle source, Handle* copy) {
    *copy = 0;
    // DuplicateChartHandle replaces the handle it is given with the duplicate, so a local goes in
    // and `source` stays as it was.
    Handle c = source;
    if (DuplicateChartHandle(&c) != noErr) return AllocationError();
    LockChartHandle(c);
    uint8_t* b = ChartBytes(c);
    // The copy starts with no change to undo and none of the source's
    // handles until its own are made.
    std::memset(b + kChLastChange, 0, kChLastChangeSize);
    // These are the slots FreeCommon frees. One left out would keep the source's handle, and
    // freeing the copy would then free the source's data.
    static constexpr int32_t kCommonHandles[] = {kChTipValueFormat + kNumberFormatText, kChTipXFormat + kNumberFormatText,
                                                 kChLegendEntries, kChSeriesFills, kChSeriesLines, kChSeriesList,
                                                 kChCategories, kChSeriesNames};
    for (int32_t at : kCommonHandles) SetChartHandleAt(c, at, 0);
    VisitPartHandles(c, [&](int32_t at) { SetChartHandleAt(c, at, 0); });

    OSErr err = noErr;
    // Stores a duplicate, or zero if making it failed, and remembers the first error. It doesn't
    // stop the caller, so loops that use it may try further slots after a failure; those results
    // are stored as well and freed with the copy.
    auto take = [&](int32_t at, OSErr made, Handle h) {
        SetChartHandleAt(c, at, made == noErr ? h : 0);
        if (err == noErr) err = made;
    };
    for (int32_t at : {int32_t(kChTipValueFormat + kNumberFormatText), int32_t(kChTipXFormat + kNumberFormatText),
                       int32_t(kChSeriesFills), int32_t(kChSeriesLines)}) {
        Handle h = ChartHandleAt(source, at);
        OSErr made = h ? DuplicateChartHandle(&h) : OSErr(noErr);
        if (h && made == noErr) LockChartHandle(h);
        take(at, made, h);
    }
    if (err == noErr) {
        // The legend entries with their names.
        Handle entries = ChartHandleAt(source, kChLegendEntries);
        // This duplicates the entries byte for byte, so until the loop below has replaced them,
        // the names in the new list are still the source's handles.
        OSErr made = entries ? DuplicateChartHandle(&entries) : OSErr(noErr);
        if (entries && made == noErr) {
            LockChartHandle(entries);
            for (int16_t i = 1; i <= ChartListCount(entries); i++) {
                uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, i);
                Handle name;
                std::memcpy(&name, entry + kLegendEntryName, 4);
                if (name && made == noErr) {
                    made = DuplicateChartHandle(&name);
                    if (made == noErr) LockChartHandle(name);
                }
                // After a failure the loop goes on and zeroes this name and those after it, so
                // that no entry of the new list still refers to a name of the source.
                if (made != noErr) name = 0;
                std::memcpy(entry + kLegendEntryName, &name, 4);
            }
        }
        take(kChLegendEntries, made, entries);
    }
    if (err == noErr) {
        // The series one by one, then the two blocks.
        const Handle series = ChartHandleAt(source, kChSeriesList);
        Handle list = 0;
        OSErr made = series ? NewHandlePairList(area, 0, &list) : OSErr(noErr);
        for (int16_t i = 1; series && made == noErr && i <= SeriesCount(series); i++) {
            const uint8_t* entry = ChartListEntry(series, kSeriesEntrySize, i);
            int16_t sourceNumber;
            Handle formula, values;
            // Handles sit at offsets 2 and 6 of a 10-byte entry, so they are copied out rather
            // than read through a typed pointer.
            std::memcpy(&sourceNumber, entry, 2);
            std::memcpy(&formula, entry + 2, 4);
            std::memcpy(&values, entry + 6, 4);
            Handle valuesCopy = 0;
            if (formula) {
                made = DuplicateChartHandle(&formula);
                // Leaves before the cleanup below: with no duplicate made, `formula` may still be
                // the source's own handle and must not be freed.
                if (made != noErr) break;
                LockChartHandle(formula);
            }
            made = CopySeriesBlock(values, &valuesCopy);
            // The list takes over both handles only if this succeeds; otherwise they belong to
            // nobody and are freed just below.
            if (made == noErr) made = AppendSeriesEntry(list, sourceNumber, formula, valuesCopy);
            if (made != noErr) {
                DisposeChartHandle(formula);
                DisposeSeriesBlock(area, &valuesCopy);
            }
        }
        take(kChSeriesList, made, list);
        // The slot was set to zero by `take`, so the partly built list is reachable only through
        // the local. Freeing it also frees the series already appended.
        if (made != noErr) DisposeHandlePairList(area, &list);
    }
    for (int32_t at : {kChCategories, kChSeriesNames}) {
        if (err != noErr) break;
        Handle block = 0;
        const OSErr made = CopySeriesBlock(ChartHandleAt(source, at), &block);
        take(at, made, block);
    }
    if (err == noErr) {
        // The copy has the source's 2D flag, so walking the copy gives offsets that are valid in
        // the source too.
        VisitPartHandles(c, [&](int32_t at) {
            Handle h = ChartHandleAt(source, at);
            OSErr made = h ? DuplicateChartHandle(&h) : OSErr(noErr);
            if (h && made == noErr) LockChartHandle(h);
            take(at, made, h);
        });
    }
    // The bytes after the common record are still a plain copy. The type receives the source as
    // the message argument and can make its own duplicates from it.
    if (err == noErr) err = SendChartTypeMessage(area, kChartCopy, intptr_t(source), nullptr, c);
    if (err == noErr) SetChartMethodTrusted(c, ChartMethodTrusted(source));
    if (err != noErr) {
        // Slots not reached yet are zero, so this frees what was made for the copy and nothing of
        // the source.
        FreeCommon(area, c);
        FreePart(c);
        DisposeChartHandle(c);
        return err;
    }
    *copy = c;
    return noErr;
}

OSErr NewDefaultChartRecord(ChartArea* area, uint8_t type, const Rect* frame, Handle* record) {
    *record = 0;
    static constexpr int16_t kSamples[3][3] = {{50, 60, 70}, {15, 25, 35}, {10, 20, 30}};
    Handle series = 0, categories = 0, names = 0;
    OSErr err = NewHandlePairList(area, 0, &series);
    for (int s = 0; s < 3 && err == noErr; s++) {
        Handle values = 0;
        err = NewSeriesBlock(area, 0, kValueInteger, 3, &values);
        // The samples are 16-bit, matching the two-byte entries of an integer block.
        for (int k = 0; k < 3 && err == noErr; k++) WriteSeriesEntry(area, k + 1, &kSamples[s][k], values);
        if (err == noErr) err = AppendSeriesEntry(series, int16_t(s + 1), 0, values);
        // If appending failed, the values are still ours. If the block could not be made, the
        // handle is zero and the disposer returns at once.
        if (err != noErr) DisposeSeriesBlock(area, &values);
    }
    for (Handle* block : {&categories, &names}) {
        if (err == noErr) err = NewSeriesBlock(area, 0, kValueInteger, 3, block);
        // The counter serves as both entry number and value, which gives 1, 2, 3.
        for (int16_t k = 1; k <= 3 && err == noErr; k++) WriteSeriesEntry(area, k, &k, *block);
    }
    // Table and field numbers of zero mean no data source, and the zero series field also leaves
    // the three-field flag off.
    if (err == noErr) err = NewChartRecord(area, type, 1, frame, 0, 0, 0, 0, series, categories, names, record);
    if (err != noErr) {
        // NewChartRecord lets go of the data when it fails, so freeing it here doesn't free it
        // twice. Parts that were not reached are zero and are skipped.
        DisposeHandlePairList(area, &series);
        DisposeSeriesBlock(area, &categories);
        DisposeSeriesBlock(area, &names);
        return err;
    }
    // No grids and no labels in the sample of a 3D chart (a 2D record has
    // other blocks at those places).
    for (int32_t axis = 0; axis < 3 && !IsChart2D(*record); axis++) {
        ChartBytes(*record)[kChGrids3D + axis * kGridSize] = 0;
        ChartBytes(*record)[kChAxisLabels3D + axis * kAxisLabelSize] = 0;
    }
    // The relayout inside NewChartRecord ran before the 3D axis blocks were changed above, so the
    // layout is asked for again.
    SendChartTypeMessage(area, kChartRelayout, 0, nullptr, *record);
    return noErr;
}

// --- Series blocks ---

namespace {

// Two bytes of kind, two of entry size and four of count come before the first entry.
constexpr int32_t kBlockHeader = 8;

// An alpha entry is a length byte plus the longest text, so a maximum of 31 takes 32 bytes. A text
// entry has its handle at offset 2, and a date is three 16-bit numbers. Unknown kinds get size
// zero, so such a block has a count but no entry bytes.
int16_t EntrySizeOf(int16_t kind, int16_t maxAlphaLength) {
    switch (kind) {
    case kValueAlpha: return int16_t(maxAlphaLength + 1);
    case kValueReal: return 8;
    case kValueText: return 6;
    case kValuePicture: return 4;
    case kValueDate: return 6;
    case kValueBoolean: return 1;
    case kValueInteger: return 2;
    case kValueLong: return 4;
    case kValueTime: return 4;
    default: return 0;
    }
}

// Entry 3 of an integer block starts at 8 + 2 * 2 = 12. The number is not checked here; callers
// compare it with the count first.
uint8_t* EntryAt(Handle block, int32_t n) {
    return ChartBytes(block) + kBlockHeader + (n - 1) * SeriesEntrySize(block);
}

Handle TextOfEntry(Handle block, int32_t n) {
    Handle h;
    std::memcpy(&h, EntryAt(block, n) + 2, 4);
    return h;
}

} // namespace

OSErr NewSeriesBlock(ChartArea*, int16_t maxAlphaLength, int16_t kind, int32_t count, Handle* block) {
    const int16_t size = EntrySizeOf(kind, maxAlphaLength);
    *block = NewChartHandle(kBlockHeader + std::max<int32_t>(count, 0) * size);
    if (!*block) return AllocationError();
    std::memcpy(ChartBytes(*block), &kind, 2);
    std::memcpy(ChartBytes(*block) + 2, &size, 2);
    std::memcpy(ChartBytes(*block) + 4, &count, 4);
    return noErr;
}

// A null block answers kind -1, which matches no value kind, and zero for size and count, so loops
// over it do not run and range checks fail.
int16_t SeriesBlockKind(Handle block) { return block ? ChartGet<int16_t>(block, 0) : int16_t(-1); }
int16_t SeriesEntrySize(Handle block) { return block ? ChartGet<int16_t>(block, 2) : int16_t(0); }
int32_t SeriesEntryCount(Handle block) { return block ? ChartGet<int32_t>(block, 4) : 0; }

void DisposeSeriesBlock(ChartArea*, Handle* block) {
    if (!*block) return;
    // Text entries own a handle each, and these must go while the block that lists them can still
    // be read.
    if (SeriesBlockKind(*block) == kValueText)
        for (int32_t n = 1; n <= SeriesEntryCount(*block); n++) DisposeChartHandle(TextOfEntry(*block, n));
    DisposeChartHandle(*block);
    *block = 0;
}

OSErr CopySeriesBlock(Handle source, Handle* copy) {
    *copy = source;
    if (!source) return noErr;
    OSErr err = DuplicateChartHandle(copy);
    if (err != noErr) {
        *copy = 0;
        return err;
    }
    LockChartHandle(*copy);
    if (SeriesBlockKind(source) != kValueText) return noErr;
    // Each text gets its own handle; a failure frees those made.
    for (int32_t n = 1; n <= SeriesEntryCount(source); n++) {
        Handle text = TextOfEntry(source, n);
        if (text && (err = DuplicateChartHandle(&text)) != noErr) {
            // Only the entries before n have their own texts. From n on, the copy still holds the
            // source's handles, which is why DisposeSeriesBlock can't be used here: it would free
            // the source's texts too.
            for (int32_t k = 1; k < n; k++) DisposeChartHandle(TextOfEntry(*copy, k));
            DisposeChartHandle(*copy);
            *copy = 0;
            return err;
        }
        if (text) LockChartHandle(text);
        std::memcpy(EntryAt(*copy, n) + 2, &text, 4);
    }
    return noErr;
}

// The destination needs room for a whole entry of the block. A number out of range, or a null
// block, leaves it unchanged, so callers that may hit this should initialise it.
void ReadSeriesEntry(ChartArea*, int32_t n, void* destination, Handle block) {
    if (n < 1 || n > SeriesEntryCount(block)) return;
    std::memcpy(destination, EntryAt(block, n), size_t(SeriesEntrySize(block)));
}

void WriteSeriesEntry(ChartArea*, int32_t n, const void* source, Handle block) {
    if (n < 1 || n > SeriesEntryCount(block)) return;
    std::memcpy(EntryAt(block, n), source, size_t(SeriesEntrySize(block)));
}

// Kinds without a numeric reading, such as alpha, text, boolean or time, count as 0, as does a
// number out of range.
double GetSeriesValue(ChartArea*, uint8_t valueScale, int32_t n, Handle block) {
    if (n < 1 || n > SeriesEntryCount(block)) return 0;
    const uint8_t* entry = EntryAt(block, n);
    double value = 0;
    switch (SeriesBlockKind(block)) {
    case kValueReal: std::memcpy(&value, entry, 8); break;
    case kValueInteger: {
        int16_t v;
        std::memcpy(&v, entry, 2);
        value = v;
        break;
    }
    case kValueLong: {
        int32_t v;
        std::memcpy(&v, entry, 4);
        value = v;
        break;
    }
    case kValueDate: {
        int16_t d[3];
        std::memcpy(d, entry, 6);
        value = DayNumber(d[0], d[1], d[2]);
        break;
    }
    default: break;
    }
    // On the logarithmic scale 1000 becomes 3, while 1, 0 and -5 all become 0. The date scale (2)
    // changes nothing here, since dates were already turned into day numbers.
    if (valueScale == 1) return value > 0 ? std::log10(value) : 0;
    return value;
}

// --- The series list ---

OSErr NewHandlePairList(ChartArea*, int16_t count, Handle* list) { return NewCountedList(count, kSeriesEntrySize, list); }

// Frees the formulas and value blocks with the list. Any handle got from SeriesValues is invalid
// afterwards.
void DisposeHandlePairList(ChartArea* area, Handle* list) {
    if (!*list) return;
    for (int16_t i = 1; i <= SeriesCount(*list); i++) {
        uint8_t* entry = ChartListEntry(*list, kSeriesEntrySize, i);
        Handle formula, values;
        std::memcpy(&formula, entry + 2, 4);
        std::memcpy(&values, entry + 6, 4);
        DisposeChartHandle(formula);
        DisposeSeriesBlock(area, &values);
    }
    DisposeChartHandle(*list);
    *list = 0;
}

// On success the list owns the formula and the values; on an error the list is as before and both
// remain the caller's.
OSErr AppendSeriesEntry(Handle list, int16_t source, Handle formula, Handle values) {
    int16_t from;
    const OSErr err = ResizeCountedList(list, int16_t(SeriesCount(list) + 1), kSeriesEntrySize, &from);
    if (err != noErr) return err;
    uint8_t* entry = ChartListEntry(list, kSeriesEntrySize, int16_t(from + 1));
    std::memcpy(entry, &source, 2);
    std::memcpy(entry + 2, &formula, 4);
    std::memcpy(entry + 6, &values, 4);
    return noErr;
}

void SetSeriesSource(Handle list, int16_t n, int16_t source) {
    if (n >= 1 && n <= SeriesCount(list)) std::memcpy(ChartListEntry(list, kSeriesEntrySize, n), &source, 2);
}

int16_t SeriesCount(Handle list) { return ChartListCount(list); }

// The handle still belongs to the list and must not be disposed of by the caller. Zero means a
// null list or a number out of range.
Handle SeriesValues(Handle list, int16_t n) {
    if (n < 1 || n > SeriesCount(list)) return 0;
    Handle values;
    std::memcpy(&values, ChartListEntry(list, kSeriesEntrySize, n) + 6, 4);
    return values;
}

// --- Counted lists ---

int16_t ChartListCount(Handle list) { return list ? ChartGet<int16_t>(list, 0) : int16_t(0); }

// Entry 3 of a 10-byte list starts at 2 + 2 * 10 = 22. There is no range check, and the pointer
// should not be kept across anything that resizes the list or may move it.
uint8_t* ChartListEntry(Handle list, int32_t entrySize, int16_t n) { return ChartBytes(list) + 2 + (n - 1) * entrySize; }

// Starts empty and then grows, so the entries get their defaults in the same place as later
// additions.
OSErr NewFillList(ChartArea* area, int16_t count, Handle* list) {
    OSErr err = NewCountedList(0, kPaintSpecSize, list);
    if (err == noErr) err = SetFillListCount(area, count, false, *list);
    return err;
}

OSErr NewChartList16(ChartArea* area, int16_t count, Handle* list) {
    OSErr err = NewCountedList(0, kPenSpecSize, list);
    if (err == noErr) err = SetChartList16Count(area, count, *list);
    return err;
}

OSErr NewChartList10(ChartArea* area, int16_t count, Handle* list) {
    OSErr err = NewCountedList(0, kTextStyleSize, list);
    if (err == noErr) err = SetChartList10Count(area, count, *list);
    return err;
}

OSErr NewChartList20(ChartArea*, int16_t count, Handle* list) { return NewCountedList(count, kLegendEntrySize, list); }

void DisposeChartList16(ChartArea*, Handle* list) {
    DisposeChartHandle(*list);
    *list = 0;
}

void DisposeChartList10(ChartArea*, Handle* list) {
    DisposeChartHandle(*list);
    *list = 0;
}

void DisposeChartList20(ChartArea* area, Handle* list) {
    if (!*list) return;
    // Shrinking to nothing frees the entries' names before the list itself goes.
    SetChartList20Count(area, 0, *list);
    DisposeChartHandle(*list);
    *list = 0;
}

OSErr SetFillListCount(ChartArea* area, int16_t count, bool areaDefaults, Handle list) {
    int16_t from;
    const OSErr err = ResizeCountedList(list, count, kPaintSpecSize, &from);
    if (err != noErr) return err;
    // A null area is allowed, as InitPart passes one; the entries then get the plain default fill.
    const Handle defaults = area && areaDefaults ? area->seriesFills : 0;
    const int16_t n = ChartListCount(defaults);
    for (int16_t i = from; i < count; i++) {
        uint8_t* entry = ChartListEntry(list, kPaintSpecSize, int16_t(i + 1));
        // With three area defaults, growing from 2 to 5 entries gives the new ones defaults 3, 1
        // and 2, because the cycle follows the position in the list and not the number of entries
        // added.
        if (n > 0) std::memcpy(entry, ChartListEntry(defaults, kPaintSpecSize, int16_t(i % n + 1)), kPaintSpecSize);
        else DefaultFill(entry);
    }
    return noErr;
}

OSErr SetChartList16Count(ChartArea*, int16_t count, Handle list) {
    int16_t from;
    const OSErr err = ResizeCountedList(list, count, kPenSpecSize, &from);
    for (int16_t i = from; err == noErr && i < count; i++)
        DefaultLineStyle(ChartListEntry(list, kPenSpecSize, int16_t(i + 1)));
    return err;
}

OSErr SetChartList10Count(ChartArea*, int16_t count, Handle list) {
    int16_t from;
    const OSErr err = ResizeCountedList(list, count, kTextStyleSize, &from);
    for (int16_t i = from; err == noErr && i < count; i++)
        PutTextStyle(ChartListEntry(list, kTextStyleSize, int16_t(i + 1)), 1, 9);
    return err;
}

OSErr SetChartList20Count(ChartArea*, int16_t count, Handle list) {
    // The names of the entries that go are freed first.
    for (int16_t i = ChartListCount(list); i > count; i--) {
        uint8_t* entry = ChartListEntry(list, kLegendEntrySize, i);
        Handle name;
        std::memcpy(&name, entry + kLegendEntryName, 4);
        DisposeChartHandle(name);
        // If the resize below fails, the entry stays in the list, and its cleared name keeps it
        // from being freed a second time.
        std::memset(entry + kLegendEntryName, 0, 4);
    }
    int16_t from;
    return ResizeCountedList(list, count, kLegendEntrySize, &from);
}

void CopyFillsToLegendKeys(Handle fills, Handle entries) {
    // The shorter list sets the limit; keys beyond the last fill keep what they had. The 14 bytes
    // of a fill end just before the user-name flag at offset 14, so names are not disturbed.
    const int16_t n = std::min(ChartListCount(fills), ChartListCount(entries));
    for (int16_t i = 1; i <= n; i++)
        std::memcpy(ChartListEntry(entries, kLegendEntrySize, i), ChartListEntry(fills, kPaintSpecSize, i), kPaintSpecSize);
}

OSErr RefreshSeriesNames(ChartArea* area, Handle names, Handle entries) {
    const int32_t count = SeriesEntryCount(names);
    // List counts are 16-bit, so more than 32767 names are cut off there. Entries beyond the new
    // count are dropped, including those the user had named.
    const OSErr err = SetChartList20Count(area, int16_t(std::min<int32_t>(count, 32767)), entries);
    if (err != noErr) return err;
    for (int16_t i = 1; i <= ChartListCount(entries); i++) {
        uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, i);
        if (entry[kLegendEntryUserName]) continue;
        Handle old;
        std::memcpy(&old, entry + kLegendEntryName, 4);
        DisposeChartHandle(old);
        // The names block's entry as the engine writes it.
        HostValue value{};
        value.kind = SeriesBlockKind(names);
        // An alpha entry begins with its length byte and goes into the string member; other kinds
        // go into the value bytes as they are stored.
        if (value.kind == kValueAlpha) ReadSeriesEntry(area, i, value.string, names);
        else ReadSeriesEntry(area, i, value.value, names);
        Handle text = 0;
        // A name that can't be formatted is stored as zero, which also replaces the old handle
        // freed above.
        if (HostFormatValue(&value, nullptr, 0, &text) != 0) text = 0;
        // The entry is looked up again, since the formatter allocates a text and the list may have
        // moved meanwhile.
        entry = ChartListEntry(entries, kLegendEntrySize, i);
        std::memcpy(entry + kLegendEntryName, &text, 4);
    }
    return noErr;
}

void BuildDefaultSeriesFills(ChartArea* area, int16_t patternCount, const uint8_t* patterns, Handle palette) {
    // The old list goes first and the slot is cleared, so if building fails the area has no
    // default fills, and SetFillListCount falls back to the plain one.
    DisposeChartHandle(area->seriesFills);
    area->seriesFills = 0;
    int16_t paletteEntries = 0;
    if (palette) std::memcpy(&paletteEntries, TbxDeref(palette), 2);
    // A first word of 17 in the palette gives 16 fills, and 0 or 1 gives none. With a palette,
    // neither the pattern count nor the patterns are read.
    const int16_t count = palette ? int16_t(std::max(0, paletteEntries - 1)) : patternCount;
    Handle list = 0;
    if (NewCountedList(count, kPaintSpecSize, &list) != noErr) {
        // The first byte, hexadecimal 15, is the length of the Pascal string: 21 characters. It
        // has to change along with the text.
        TbxDebugStr(reinterpret_cast<const uint8_t*>("\x15*** bad default fills"));
        return;
    }
    for (int16_t i = 0; i < count; i++) {
        uint8_t* entry = ChartListEntry(list, kPaintSpecSize, int16_t(i + 1));
        if (palette) {
            // Entries 2, 1, 3, 4, ...
            const int16_t index = i == 0 ? 1 : i == 1 ? 0 : i;
            RGBColor color;
            TbxGetEntryColor(palette, index, &color);
            const uint32_t packed = PackRGB(&color);
            const int16_t solid = 10000;
            entry[kPaintMode] = 1;
            std::memcpy(entry + kPaintColor, &packed, 4);
            std::memcpy(entry + kPaintValue, &solid, 2);
        } else {
            entry[kPaintMode] = 2;
            // Patterns lie one after another at eight bytes each, so the caller must supply 8 *
            // patternCount bytes.
            std::memcpy(entry + kPaintPattern, patterns + 8 * i, 8);
        }
    }
    area->seriesFills = list;
}
