/*
 * Writes a chart record to the document stream and builds one again from it, part by part in a
 * fixed order that the writing and reading routines must share. WriteChartData sends the 2D flag,
 * head, legend, series lists, axis parts and the chart type's own data; ReadChartData takes them
 * in the same order and converts byte order as it goes. A handle field goes out as zero or not at
 * all, with the contents it refers to written separately. The first read error stays in
 * area->readError and makes the later steps fall through to one clean-up.
 */
#include "engine/chart/document/ChartData.h"

#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Offsets of the head's reals. Each has a 10-byte slot: the record uses the first 8 bytes for a
// double, the stream all 10 for the extended form, so conversion is done in place without moving
// other fields.
constexpr int32_t kHeadReals[] = {kChDataMinimum, kChDataMaximum, kChAxisMinimum, kChAxisMaximum,
                                  kChMinorUnit,   kChMajorUnit,   kChValueAxisScale};
// The leading bytes of a legend entry, converted as a paint spec when read.
constexpr int32_t kLegendKeyBytes = 14;
// Size of the extra pen that entries carry in stream version 7.
constexpr int32_t kOldLegendPenBytes = 16;
// A series block starts with a 2-byte kind, a 2-byte entry size and a 4-byte count.
constexpr int32_t kBlockHeaderBytes = 8;
// Reals take 10 bytes in the stream but 8 in a block in memory, so the two entry sizes must not be
// mixed.
constexpr int32_t kStoredRealBytes = 10;

// Does nothing when the document has the machine's own byte order, so callers convert without
// testing first. Converting one field twice would undo the work.
void Reverse(uint8_t* p, int width) {
    if (DocumentBytesReversed()) std::reverse(p, p + width);
}

// Keeps the first error: a memFullErr raised after kErrDocumentPastEnd leaves kErrDocumentPastEnd
// in place, and that is also what is returned.
OSErr Fail(ChartArea* area, OSErr err) {
    if (area->readError == noErr) area->readError = err;
    return area->readError;
}

// Covers ten bytes: three shorts at 0 to 5 and one 4-byte value at 6 to 9.
void ConvertTextStyle(uint8_t* style) {
    ConvertShorts(style, 3);
    Reverse(style + 6, 4);
}

// The axis blocks' integers: a line's pen, position and rectangle; a grid's
// two pens; a label's (or title's) text style and rectangle.
void ConvertAxisLine(uint8_t* b) {
    ConvertPenSpec(b + kAxisLinePen);
    Reverse(b + kAxisLinePosition, 2);
    ConvertShorts(b + kAxisLineRect, 4);
}
void ConvertGrid(uint8_t* b) {
    ConvertPenSpec(b + kGridMinorPen);
    ConvertPenSpec(b + kGridMajorPen);
}
// The format's text handle between the two is left alone; ReadAxisLabel clears it and reads its
// text separately.
void ConvertAxisLabel(uint8_t* b) {
    ConvertTextStyle(b + kAxisLabelStyle);
    ConvertShorts(b + kAxisLabelRect, 4);
}

// Copied byte by byte because the field may be unaligned; in a text entry, for instance, the
// handle sits 2 bytes in.
Handle HandleAt(const uint8_t* bytes, int32_t offset) {
    int32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return Handle(v);
}

// --- Writing ---

void WriteCountedList(ChartArea* area, Handle list, int32_t entrySize) {
    // A null list is written as count 0, and ReadCountedList turns that into a list with no
    // entries, not a null handle.
    const int16_t count = list ? ChartListCount(list) : 0;
    WriteDocumentShort(area, count);
    if (count > 0) WriteDocumentBytes(area, count * entrySize, TbxDeref(list) + 2);
}

// Record bytes whose handle field goes out as 0: a handle means nothing
// in a document, and a document written again stays the same bytes.
void WriteWithoutHandle(ChartArea* area, Handle record, int32_t at, int32_t bytes, int32_t handleAt) {
    // bytes must not exceed kChartLegendBytes, the size of this buffer. Working on a copy leaves
    // the live handle in the record intact.
    uint8_t copy[kChartLegendBytes];
    std::memcpy(copy, ChartBytes(record) + at, size_t(bytes));
    // Both at and handleAt are offsets in the record, so their difference is the handle's place in
    // the copy.
    std::memset(copy + (handleAt - at), 0, 4);
    WriteDocumentBytes(area, bytes, copy);
}

// In the stream an entry is its 14 key bytes, the user-name byte and then the name's contents,
// packed together whatever the spacing in memory.
void WriteLegendEntries(ChartArea* area, Handle entries) {
    const int16_t count = entries ? ChartListCount(entries) : 0;
    WriteDocumentShort(area, count);
    for (int16_t n = 1; n <= count && area->writeError == noErr; ++n) {
        const uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, n);
        WriteDocumentBytes(area, kLegendKeyBytes, entry);
        WriteDocumentBytes(area, 1, entry + kLegendEntryUserName);
        WriteHandleData(area, HandleAt(ChartListEntry(entries, kLegendEntrySize, n), kLegendEntryName));
    }
}

void WriteAxisLabel(ChartArea* area, Handle record, int32_t at, int32_t bytes) {
    // The format's text follows its own label directly, before the next label, which is the order
    // ReadAxisLabel expects.
    WriteWithoutHandle(area, record, at, bytes, at + kAxisLabelFormat + kNumberFormatText);
    WriteHandleData(area, ChartHandleAt(record, at + kAxisLabelFormat + kNumberFormatText));
}

// 2D and 3D records hold the same axis parts at different offsets and for two or three axes, so
// the offsets are chosen once and the tail is shared. A change in order or size here needs the
// same change in ReadParts.
void WriteParts(ChartArea* area, Handle record) {
    const int axes = IsChart2D(record) ? 2 : 3;
    const int32_t lines = IsChart2D(record) ? kChAxisLines2D : kChAxisLines3D;
    const int32_t grids = IsChart2D(record) ? kChGrids2D : kChGrids3D;
    const int32_t labels = IsChart2D(record) ? kChAxisLabels2D : kChAxisLabels3D;
    const int32_t titles = IsChart2D(record) ? kChAxisTitles2D : kChAxisTitles3D;
    if (IsChart2D(record)) {
        WriteDocumentBytes(area, 1, ChartBytes(record) + kChCategoriesOnTicks);
        WriteDocumentBytes(area, 4, ChartBytes(record) + kChDepthH);
        // One write covers two neighbouring fields, the plot's frame pen and its fill; the reader
        // converts them separately.
        WriteDocumentBytes(area, kPenSpecSize + kPaintSpecSize, ChartBytes(record) + kChPlotFrame);
        // The crossing value from a buffer of its own: the record's double
        // stays as it is.
        WriteDocumentReal(area, ChartReal(record, kChCategoryCross));
        WriteDocumentBytes(area, 2, ChartBytes(record) + kChValueCross);
        WriteCountedList(area, ChartHandleAt(record, kChLabelFills), kPaintSpecSize);
        WriteCountedList(area, ChartHandleAt(record, kChLabelStyles), kTextStyleSize);
        // The ten settings bytes hold a number format at offset 4, so its text handle lies at 4 +
        // kNumberFormatText.
        WriteWithoutHandle(area, record, kChLabelSettings, 10, int32_t(kChLabelSettings) + 4 + kNumberFormatText);
        WriteHandleData(area, ChartHandleAt(record, int32_t(kChLabelSettings) + 4 + kNumberFormatText));
    } else {
        WriteDocumentBytes(area, 8, ChartBytes(record) + kChViewAngle1);
        WriteDocumentBytes(area, 4, ChartBytes(record) + kChListsBuiltFor);
        WriteDocumentBytes(area, 3 * kWallSize, ChartBytes(record) + kChWalls);
        WriteDocumentBytes(area, 136, ChartBytes(record) + kChProjection);
    }
    WriteDocumentBytes(area, axes * kAxisLineSize, ChartBytes(record) + lines);
    WriteDocumentBytes(area, axes * kGridSize, ChartBytes(record) + grids);
    for (int a = 0; a < axes; ++a) WriteAxisLabel(area, record, labels + a * kAxisLabelSize, kAxisLabelSize);
    for (int a = 0; a < axes; ++a) {
        // A title begins with the same layout as a label, so kAxisLabelSize bytes are written the
        // same way while the offset advances by kAxisTitleSize. The title's own text follows.
        WriteAxisLabel(area, record, titles + a * kAxisTitleSize, kAxisLabelSize);
        WriteHandleData(area, ChartHandleAt(record, titles + a * kAxisTitleSize + kAxisTitleText));
    }
}

// --- Reading ---

OSErr ReadCountedList(ChartArea* area, int32_t entrySize, Handle* list, void (*convert)(uint8_t*)) {
    *list = 0;
    // On success the caller owns a non-null list, even for count 0. On failure *list stays 0 and
    // nothing is left allocated.
    const int16_t count = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (count < 0) return Fail(area, kErrDocumentBadLength);
    // The block holds the 2-byte count and then the entries: three entries of 10 bytes take 2 + 30
    // = 32.
    Handle h = NewChartHandle(2 + int32_t(count) * entrySize);
    if (!h) return Fail(area, memFullErr);
    std::memcpy(TbxDeref(h), &count, 2);
    if (count > 0 && ReadDocumentBytes(area, count * entrySize, TbxDeref(h) + 2) != noErr) {
        DisposeChartHandle(h);
        return area->readError;
    }
    // The count already came through ReadDocumentShort, so only the entries still need converting.
    // A null convert leaves them as read.
    for (int16_t n = 1; convert && n <= count; ++n) convert(TbxDeref(h) + 2 + (n - 1) * entrySize);
    *list = h;
    return noErr;
}

OSErr ReadLegendEntries(ChartArea* area, Handle* entries) {
    *entries = 0;
    const int16_t count = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (count < 0) return Fail(area, kErrDocumentBadLength);
    Handle h = NewChartHandle(2 + int32_t(count) * kLegendEntrySize);
    if (!h) return Fail(area, memFullErr);
    // The full count is stored before any entry is read, and the clean-up below walks up to it, so
    // entries not reached must still hold a zero name handle.
    std::memcpy(TbxDeref(h), &count, 2);
    for (int16_t n = 1; n <= count && area->readError == noErr; ++n) {
        // Each entry is put together here and copied into the list only when complete, so a
        // failure halfway leaves no partial entry behind.
        uint8_t entry[kLegendEntrySize] = {0};
        if (ReadDocumentBytes(area, kLegendKeyBytes, entry) != noErr) break;
        ConvertPaintSpec(entry);
        // The pen is read and dropped; skipping the read would make the next byte taken for the
        // user-name flag come from the pen.
        if (area->streamVersion == 7) {
            uint8_t pen[kOldLegendPenBytes];
            if (ReadDocumentBytes(area, kOldLegendPenBytes, pen) != noErr) break;
        }
        if (ReadDocumentBytes(area, 1, entry + kLegendEntryUserName) != noErr) break;
        Handle name = 0;
        if (ReadHandleData(area, &name) != noErr) break;
        std::memcpy(entry + kLegendEntryName, &name, 4);
        std::memcpy(ChartListEntry(h, kLegendEntrySize, n), entry, kLegendEntrySize);
    }
    if (area->readError != noErr) {
        // Only the entries read hold names.
        for (int16_t n = 1; n <= count; ++n) DisposeChartHandle(HandleAt(ChartListEntry(h, kLegendEntrySize, n), kLegendEntryName));
        DisposeChartHandle(h);
        return area->readError;
    }
    *entries = h;
    return noErr;
}

// The stored entry size of a kind (1 to 256 for alpha; -1 for none).
int16_t StoredEntrySize(int16_t kind, int16_t size) {
    // Only alpha entries take their size from the header. The other kinds have a fixed size that
    // ReadSeriesBlock compares with the header's, so a wrong size is refused. A text entry's 6
    // bytes are a 2-byte length and a 4-byte handle.
    switch (kind) {
    case kValueAlpha: return size >= 1 && size <= 256 ? size : -1;
    case kValueReal: return kStoredRealBytes;
    case kValueText: return 6;
    case kValuePicture: return 4;
    case kValueDate: return 6;
    case kValueBoolean: return 1;
    case kValueInteger: return 2;
    case kValueLong:
    case kValueTime: return 4;
    default: return -1;
    }
}

OSErr ReadSeriesList(ChartArea* area, Handle* list) {
    *list = 0;
    const int16_t count = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (count < 0) return Fail(area, kErrDocumentBadLength);
    Handle made = 0;
    // The list starts empty and grows by one entry per series, so it never counts a series that
    // was not read.
    if (NewHandlePairList(area, 0, &made) != noErr) return Fail(area, memFullErr);
    for (int16_t n = 1; n <= count && area->readError == noErr; ++n) {
        const int16_t source = ReadDocumentShort(area);
        Handle formula = 0, values = 0;
        if (area->readError != noErr || ReadHandleData(area, &formula) != noErr) break;
        // The formula does not belong to the list yet, so it has to be freed here; ReadSeriesBlock
        // has already freed its own block.
        if (ReadSeriesBlock(area, &values) != noErr) {
            DisposeChartHandle(formula);
            break;
        }
        // Once appended, the formula and values belong to the list. If appending fails both are
        // still held here and are freed, and the error set by Fail ends the loop.
        if (AppendSeriesEntry(made, source, formula, values) != noErr) {
            DisposeChartHandle(formula);
            DisposeSeriesBlock(area, &values);
            Fail(area, memFullErr);
        }
    }
    if (area->readError != noErr) {
        DisposeHandlePairList(area, &made);
        return area->readError;
    }
    *list = made;
    return noErr;
}

OSErr ReadAxisLabel(ChartArea* area, Handle record, int32_t at) {
    uint8_t* b = ChartBytes(record) + at;
    if (ReadDocumentBytes(area, kAxisLabelSize, b) != noErr) return area->readError;
    ConvertAxisLabel(b);
    // The bytes just read have overwritten the cleared field. It is zeroed again before the next
    // read, or a failure there would leave a stored number to be freed as a handle.
    SetChartHandleAt(record, at + kAxisLabelFormat + kNumberFormatText, 0);
    Handle text = 0;
    if (ReadHandleData(area, &text) == noErr) SetChartHandleAt(record, at + kAxisLabelFormat + kNumberFormatText, text);
    return area->readError;
}

OSErr ReadParts(ChartArea* area, Handle record) {
    // Mirrors WriteParts field by field. Each handle goes into the record as soon as it is made,
    // so an early return leaks nothing: ReadChartData disposes of the record with what it holds.
    const bool twoD = IsChart2D(record);
    const int axes = twoD ? 2 : 3;
    const int32_t lines = twoD ? kChAxisLines2D : kChAxisLines3D;
    const int32_t grids = twoD ? kChGrids2D : kChGrids3D;
    const int32_t labels = twoD ? kChAxisLabels2D : kChAxisLabels3D;
    const int32_t titles = twoD ? kChAxisTitles2D : kChAxisTitles3D;
    uint8_t* b = ChartBytes(record);
    if (twoD) {
        if (ReadDocumentBytes(area, 1, b + kChCategoriesOnTicks) != noErr ||
            ReadDocumentBytes(area, 4, b + kChDepthH) != noErr ||
            ReadDocumentBytes(area, kPenSpecSize + kPaintSpecSize, b + kChPlotFrame) != noErr)
            return area->readError;
        ConvertShorts(b + kChDepthH, 2);
        ConvertPenSpec(b + kChPlotFrame);
        ConvertPaintSpec(b + kChPlotFill);
        const double cross = ReadDocumentReal(area);
        // Tested before storing, so a failed read does not put a meaningless crossing value in the
        // record.
        if (area->readError != noErr) return area->readError;
        SetChartReal(record, kChCategoryCross, cross);
        if (ReadDocumentBytes(area, 2, b + kChValueCross) != noErr) return area->readError;
        ConvertShorts(b + kChValueCross, 1);
        Handle fills = 0, styles = 0, format = 0;
        if (ReadCountedList(area, kPaintSpecSize, &fills, ConvertPaintSpec) != noErr) return area->readError;
        SetChartHandleAt(record, kChLabelFills, fills);
        if (ReadCountedList(area, kTextStyleSize, &styles, ConvertTextStyle) != noErr) return area->readError;
        SetChartHandleAt(record, kChLabelStyles, styles);
        if (ReadDocumentBytes(area, 10, b + kChLabelSettings) != noErr) return area->readError;
        // Cleared again because the ten bytes read above include this handle field.
        SetChartHandleAt(record, int32_t(kChLabelSettings) + 4 + kNumberFormatText, 0);
        if (ReadHandleData(area, &format) != noErr) return area->readError;
        SetChartHandleAt(record, int32_t(kChLabelSettings) + 4 + kNumberFormatText, format);
    } else {
        if (ReadDocumentBytes(area, 8, b + kChViewAngle1) != noErr ||
            ReadDocumentBytes(area, 4, b + kChListsBuiltFor) != noErr ||
            ReadDocumentBytes(area, 3 * kWallSize, b + kChWalls) != noErr ||
            ReadDocumentBytes(area, 136, b + kChProjection) != noErr)
            return area->readError;
        ConvertLongs(b + kChViewAngle1, 2);
        ConvertShorts(b + kChListsBuiltFor, 1);
        for (int w = 0; w < 3; ++w) {
            ConvertPenSpec(b + kChWalls + w * kWallSize);
            ConvertPaintSpec(b + kChWalls + w * kWallSize + kPenSpecSize);
        }
        // The 136 bytes are 34 four-byte values.
        ConvertLongs(b + kChProjection, 34);
    }
    // The lines of every axis come first, then the grids of every axis, not line and grid in
    // pairs.
    if (ReadDocumentBytes(area, axes * kAxisLineSize, b + lines) != noErr ||
        ReadDocumentBytes(area, axes * kGridSize, b + grids) != noErr)
        return area->readError;
    for (int a = 0; a < axes; ++a) {
        ConvertAxisLine(b + lines + a * kAxisLineSize);
        ConvertGrid(b + grids + a * kGridSize);
    }
    for (int a = 0; a < axes && area->readError == noErr; ++a) ReadAxisLabel(area, record, labels + a * kAxisLabelSize);
    for (int a = 0; a < axes && area->readError == noErr; ++a) {
        const int32_t at = titles + a * kAxisTitleSize;
        if (ReadAxisLabel(area, record, at) != noErr) break;
        // A title keeps no format text of its own: a stored one is dropped.
        const int32_t format = at + kAxisLabelFormat + kNumberFormatText;
        // The format text still has to be read, since it stands before the title's own text in the
        // stream; it is then freed here.
        DisposeChartHandle(ChartHandleAt(record, format));
        SetChartHandleAt(record, format, 0);
        Handle text = 0;
        if (ReadHandleData(area, &text) == noErr) SetChartHandleAt(record, at + kAxisTitleText, text);
    }
    return area->readError;
}

// Every handle field of a record read from the stream is cleared before
// what it owns is read, so that a failure frees only what was made.
void ClearRecordHandles(Handle record) {
    // These fields are common to 2D and 3D records; the offsets further down depend on which of
    // the two the record is.
    for (int32_t at : {int32_t(int32_t(kChTipValueFormat) + kNumberFormatText), int32_t(int32_t(kChTipXFormat) + kNumberFormatText),
                       int32_t(kChLegendEntries), int32_t(kChSeriesFills), int32_t(kChSeriesLines),
                       int32_t(kChSeriesList), int32_t(kChCategories), int32_t(kChSeriesNames)})
        SetChartHandleAt(record, at, 0);
    const bool twoD = IsChart2D(record);
    const int axes = twoD ? 2 : 3;
    if (twoD) {
        SetChartHandleAt(record, kChLabelFills, 0);
        SetChartHandleAt(record, kChLabelStyles, 0);
        SetChartHandleAt(record, int32_t(kChLabelSettings) + 4 + kNumberFormatText, 0);
    }
    for (int a = 0; a < axes; ++a) {
        SetChartHandleAt(record, (twoD ? kChAxisLabels2D : kChAxisLabels3D) + a * kAxisLabelSize + kAxisLabelFormat +
                                     kNumberFormatText, 0);
        const int32_t title = (twoD ? kChAxisTitles2D : kChAxisTitles3D) + a * kAxisTitleSize;
        SetChartHandleAt(record, title + kAxisLabelFormat + kNumberFormatText, 0);
        SetChartHandleAt(record, title + kAxisTitleText, 0);
    }
}

// kChTypeVersion is left out because ReadChartData has already reversed it, and a second reversal
// would undo that. The reals are converted separately from their 10-byte form.
void ConvertHead(uint8_t* b) {
    Reverse(b + kChSelectedPart, 4);
    ConvertShorts(b + kChFrame, 12);
    for (int32_t at : {kChSourceTable, kChCategoryField, kChSeriesField, kChValueField, kChMinorKind, kChMajorKind})
        Reverse(b + at, 2);
}

// The offsets follow one another: four shorts at 6, a 16-byte pen at 14, a 14-byte paint at 30, a
// 10-byte text style at 44 and three shorts at 54. The entries handle is not converted, as it is
// cleared after reading.
void ConvertLegend(uint8_t* b) {
    ConvertShorts(b + 6, 4);
    ConvertPenSpec(b + 14);
    ConvertPaintSpec(b + 30);
    ConvertTextStyle(b + 44);
    ConvertShorts(b + 54, 3);
}

} // namespace

// Writes the 8-byte header and then the entries in one of three forms: reals one by one in
// extended form, texts as their contents, other kinds as raw bytes.
void WriteSeriesBlock(ChartArea* area, Handle block) {
    if (!block) {
        // A missing block goes out as an empty one of alpha entries.
        const uint8_t empty[kBlockHeaderBytes] = {0, 0, 1, 0, 0, 0, 0, 0};
        // Low byte first, this is kind 0, entry size 1 and count 0. The size cannot be 0, since
        // ReadSeriesBlock refuses alpha sizes outside 1 to 256.
        WriteDocumentBytes(area, kBlockHeaderBytes, empty);
        return;
    }
    const int16_t kind = SeriesBlockKind(block), size = SeriesEntrySize(block);
    const int32_t count = SeriesEntryCount(block);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(block));
    if (kind == kValueReal) {
        WriteDocumentShort(area, kind);
        // The header gives the stored size of 10, not the 8 held in memory, because the reader
        // checks for the stored one.
        WriteDocumentShort(area, int16_t(kStoredRealBytes));
        WriteDocumentLong(area, count);
        for (int32_t n = 0; n < count && area->writeError == noErr; ++n) {
            double v;
            std::memcpy(&v, bytes + kBlockHeaderBytes + n * size, 8);
            WriteDocumentReal(area, v);
        }
        return;
    }
    // For texts the header's count tells the reader how many follow; the lengths and handles in
    // the entries are not written.
    WriteDocumentBytes(area, kBlockHeaderBytes, bytes);
    if (kind == kValueText) {
        for (int32_t n = 0; n < count && area->writeError == noErr; ++n)
            WriteHandleData(area, HandleAt(reinterpret_cast<const uint8_t*>(TbxDeref(block)), kBlockHeaderBytes + n * size + 2));
        return;
    }
    if (count > 0) WriteDocumentBytes(area, count * size, bytes + kBlockHeaderBytes);
}

OSErr ReadSeriesBlock(ChartArea* area, Handle* block) {
    *block = 0;
    // The header is checked in full before memory is allocated. The caller owns the block on
    // success; on failure *block is 0.
    uint8_t header[kBlockHeaderBytes];
    if (ReadDocumentBytes(area, kBlockHeaderBytes, header) != noErr) return area->readError;
    ConvertShorts(header, 2);
    ConvertLongs(header + 4, 1);
    int16_t kind, size;
    int32_t count;
    std::memcpy(&kind, header, 2);
    std::memcpy(&size, header + 2, 2);
    std::memcpy(&count, header + 4, 4);
    const int16_t stored = StoredEntrySize(kind, size);
    // An unknown kind gives -1 and fails, as does a size that does not match its kind: a real
    // block claiming 8-byte entries is refused because stored reals take 10.
    if (stored < 0 || stored != size || count < 0) return Fail(area, kErrDocumentBadLength);
    // The entries must fit in what is left of a memory block (a text entry
    // takes at least its 4-byte length).
    const int32_t each = kind == kValueText ? 4 : stored;
    // The product is taken in 64 bits so that a huge count cannot wrap past the test. With 3000
    // bytes left, 1000 long values need 4000 and are refused before allocation.
    if (area->streamHandle && int64_t(count) * each > int64_t(area->readSize) - area->readPosition)
        return Fail(area, kErrDocumentPastEnd);
    // From here on, held is the entry size in memory and stored the one in the stream; they differ
    // only for reals, 8 against 10.
    const int16_t held = kind == kValueReal ? int16_t(8) : stored;
    // Keeps the 32-bit sizes below from overflowing: 300,000,000 reals would need 2,400,000,000
    // bytes, above the limit of about 2,147,483,600.
    if (int64_t(count) * held > 0x7FFFFFF0 - kBlockHeaderBytes) return Fail(area, kErrDocumentBadLength);
    Handle h = NewChartHandle(kBlockHeaderBytes + count * held);
    if (!h) return Fail(area, memFullErr);
    std::memcpy(TbxDeref(h), &kind, 2);
    // The block records the size in memory, so code stepping through its entries moves by 8 for
    // reals.
    std::memcpy(TbxDeref(h) + 2, &held, 2);
    std::memcpy(TbxDeref(h) + 4, &count, 4);
    if (kind == kValueReal) {
        for (int32_t n = 0; n < count && area->readError == noErr; ++n) {
            const double v = ReadDocumentReal(area);
            std::memcpy(TbxDeref(h) + kBlockHeaderBytes + n * 8, &v, 8);
        }
    } else if (kind == kValueText) {
        for (int32_t n = 0; n < count && area->readError == noErr; ++n) {
            Handle text = 0;
            if (ReadHandleData(area, &text) != noErr) break;
            // The length field has 16 bits, so it is capped: a text of 40,000 bytes gets length
            // 32,767 while its handle keeps the full contents. A null text counts as length 0.
            const int16_t length = int16_t(text ? std::min<int32_t>(TbxGetHandleSize(text), 32767) : 0);
            uint8_t* entry = TbxDeref(h) + kBlockHeaderBytes + n * held;
            std::memcpy(entry, &length, 2);
            std::memcpy(entry + 2, &text, 4);
        }
    } else if (count > 0 && ReadDocumentBytes(area, count * stored, TbxDeref(h) + kBlockHeaderBytes) == noErr) {
        // A date is three shorts, an integer one short, a long or time one 4-byte value. The other
        // kinds are left as read.
        for (int32_t n = 0; n < count; ++n) {
            uint8_t* entry = TbxDeref(h) + kBlockHeaderBytes + n * stored;
            if (kind == kValueDate) ConvertShorts(entry, 3);
            else if (kind == kValueInteger) ConvertShorts(entry, 1);
            else if (kind == kValueLong || kind == kValueTime) ConvertLongs(entry, 1);
        }
    }
    if (area->readError != noErr) {
        DisposeSeriesBlock(area, &h);
        return area->readError;
    }
    *block = h;
    return noErr;
}

void WriteChartData(ChartArea* area, Handle record) {
    // A null record is reported as an error, unlike a null list or series block, which is written
    // as empty.
    if (!record) {
        area->writeError = kErrDocumentWriteEmpty;
        return;
    }
    const uint8_t* b = ChartBytes(record);
    // The flag goes first because the reader needs it to choose the record's size before it can
    // take in the head.
    WriteDocumentBytes(area, 1, b + kCh2D);
    // The length lets the reader tell this head from the older one of kOldChartHeadBytes.
    WriteDocumentShort(area, kChartHeadBytes);
    // The head with its reals in their 10-byte form and the formats' texts
    // in their inline strings; the record itself stays as it is.
    uint8_t head[kChartHeadBytes];
    std::memcpy(head, b, kChartHeadBytes);
    for (int32_t at : kHeadReals) {
        double v;
        // The double is taken out first because its 10-byte form is written over the same place.
        std::memcpy(&v, head + at, 8);
        DoubleToMacExtended(v, head + at);
    }
    for (int32_t at : {int32_t(kChTipValueFormat), int32_t(kChTipXFormat)}) {
        uint8_t text[256];
        NumberFormatText(b + at, text);
        std::memset(head + at + kNumberFormatText, 0, 4);
        // The inline field is 32 bytes, a length byte and up to 31 characters, so a 40-character
        // format is stored as its first 31.
        text[0] = std::min<uint8_t>(text[0], 31);
        // The whole field is cleared first so that no leftover bytes follow a short text.
        std::memset(head + at + kNumberFormatSize, 0, 32);
        std::memcpy(head + at + kNumberFormatSize, text, size_t(text[0]) + 1);
    }
    WriteDocumentBytes(area, kChartHeadBytes, head);
    WriteDocumentShort(area, kChartLegendBytes);
    WriteWithoutHandle(area, record, kChLegend, kChartLegendBytes, kChLegendEntries);
    WriteLegendEntries(area, ChartHandleAt(record, kChLegendEntries));
    WriteCountedList(area, ChartHandleAt(record, kChSeriesFills), kPaintSpecSize);
    WriteCountedList(area, ChartHandleAt(record, kChSeriesLines), kPenSpecSize);
    Handle series = ChartHandleAt(record, kChSeriesList);
    const int16_t count = series ? SeriesCount(series) : 0;
    WriteDocumentShort(area, count);
    for (int16_t n = 1; n <= count && area->writeError == noErr; ++n) {
        const uint8_t* entry = ChartListEntry(series, kSeriesEntrySize, n);
        int16_t source;
        std::memcpy(&source, entry, 2);
        WriteDocumentShort(area, source);
        // In a series entry the formula's handle follows the 2-byte source number.
        WriteHandleData(area, HandleAt(entry, 2));
        WriteSeriesBlock(area, SeriesValues(series, n));
    }
    WriteSeriesBlock(area, ChartHandleAt(record, kChCategories));
    WriteSeriesBlock(area, ChartHandleAt(record, kChSeriesNames));
    if (area->writeError == noErr) WriteParts(area, record);
    if (area->writeError != noErr) return;
    Handle saved = 0;
    // The chart type supplies its own data, which goes last because the reader needs the finished
    // record before handing that data to the type.
    const OSErr err = GetChartTypeData(area, &saved, record);
    if (err != noErr) {
        area->writeError = err;
    } else {
        WriteHandleData(area, saved);
    }
    DisposeChartHandle(saved);
}

OSErr ReadChartData(ChartArea* area, Handle* result) {
    *result = 0;
    // Each later step runs only while readError is noErr, so the first failure drops through to
    // the clean-up at the end. The caller gets either a whole record or 0.
    uint8_t twoD = 0;
    if (ReadDocumentBytes(area, 1, &twoD) != noErr) return area->readError;
    Handle record = NewChartHandle(twoD ? kChartRecord2DSize : kChartRecord3DSize);
    if (!record) return Fail(area, memFullErr);
    const int32_t size = twoD ? kChartRecord2DSize : kChartRecord3DSize;
    int16_t headLength = ReadDocumentShort(area);
    // Just two head lengths are accepted, the present one and the older one.
    if (area->readError == noErr && headLength != kChartHeadBytes && headLength != kOldChartHeadBytes)
        Fail(area, kErrDocumentBadLength);
    // The read is also limited to the record's size, so the head cannot run past the allocated
    // block.
    if (area->readError == noErr) ReadDocumentBytes(area, std::min<int32_t>(headLength, size), ChartBytes(record));
    // The stored type and 2D flag must agree with the record's size.
    uint8_t* b = ChartBytes(record);
    // Set from the leading byte, which decided how much was allocated, whatever value the head
    // itself carried.
    b[kCh2D] = twoD ? 1 : 0;
    // Every handle in it is cleared until what it owns is read.
    ClearRecordHandles(record);
    if (area->readError == noErr) {
        // Reversed ahead of the rest of the head because the choice of formats below depends on
        // the version.
        Reverse(b + kChTypeVersion, 4);
        int32_t formatVersion;
        std::memcpy(&formatVersion, b + kChTypeVersion, 4);
        // Old heads and old format versions get the default formats; else
        // each format is made again from its inline text.
        const bool defaults = headLength == kOldChartHeadBytes || formatVersion < 2;
        for (int32_t at : {int32_t(kChTipValueFormat), int32_t(kChTipXFormat)}) {
            uint8_t text[32];
            // The text is copied out first so that it does not depend on the record while the
            // format is being rebuilt there.
            std::memcpy(text, b + at + kNumberFormatSize, 32);
            if (defaults) std::memset(b + at, 0, kNumberFormatSize);
            if (defaults || text[0] == 0) continue;
            // Longer than the 32-byte field can hold along with its length byte, so the head is
            // refused.
            if (text[0] > 31) {
                Fail(area, kErrDocumentBadLength);
                break;
            }
            if (NumberFormatFromText(area, text, ChartBytes(record) + at) != noErr) Fail(area, memFullErr);
            // Making the format may allocate memory, so the record's address is taken again before
            // it is used further.
            b = ChartBytes(record);
        }
        ConvertHead(b);
        for (int32_t at : kHeadReals) {
            double v = 0;
            MacExtendedToDouble(b + at, &v);
            std::memcpy(b + at, &v, 8);
            // Clears the last two bytes of the 10-byte slot, which the 8-byte double no longer
            // covers.
            std::memset(b + at + 8, 0, 2);
        }
        if (headLength == kOldChartHeadBytes) b[kChCategoryFrequency] = b[kChSeriesFrequency] = 1;
    }
    if (area->readError == noErr) {
        const int16_t legendLength = ReadDocumentShort(area);
        // Only one legend length is accepted; there is no older form as there is for the head.
        if (area->readError == noErr && legendLength != kChartLegendBytes) Fail(area, kErrDocumentBadLength);
        if (area->readError == noErr && ReadDocumentBytes(area, kChartLegendBytes, b + kChLegend) == noErr) {
            ConvertLegend(b + kChLegend);
            // Reading the legend has overwritten this field, so it is cleared again in case
            // reading the entries fails.
            SetChartHandleAt(record, kChLegendEntries, 0);
            Handle entries = 0;
            if (ReadLegendEntries(area, &entries) == noErr) SetChartHandleAt(record, kChLegendEntries, entries);
        }
    }
    // One variable serves for all the lists: each reader sets it to 0 first, and the record takes
    // the handle over on success.
    Handle h = 0;
    if (area->readError == noErr && ReadCountedList(area, kPaintSpecSize, &h, ConvertPaintSpec) == noErr)
        SetChartHandleAt(record, kChSeriesFills, h);
    if (area->readError == noErr && ReadCountedList(area, kPenSpecSize, &h, ConvertPenSpec) == noErr)
        SetChartHandleAt(record, kChSeriesLines, h);
    if (area->readError == noErr && ReadSeriesList(area, &h) == noErr) SetChartHandleAt(record, kChSeriesList, h);
    if (area->readError == noErr && ReadSeriesBlock(area, &h) == noErr) SetChartHandleAt(record, kChCategories, h);
    if (area->readError == noErr && ReadSeriesBlock(area, &h) == noErr) SetChartHandleAt(record, kChSeriesNames, h);
    if (area->readError == noErr) ReadParts(area, record);
    Handle saved = 0;
    if (area->readError == noErr) ReadHandleData(area, &saved);
    // The type must be one of the record's size.
    const uint8_t type = ChartBytes(record)[kChType];
    // Types 1 to 8 belong to 2D records and other numbers to 3D ones: type 3 in a 3D record fails,
    // and so does type 9 in a 2D one. This must come before the type's handler uses the record.
    if (area->readError == noErr && (type >= 1 && type <= 8) != (twoD != 0)) Fail(area, kErrDocumentBadLength);
    // Every type with a handler saved its own data: a chart without it
    // would be drawn and saved from bytes its type never set.
    if (area->readError == noErr && !saved && ChartTypeSavesData(type)) Fail(area, kErrDocumentBadLength);
    if (area->readError == noErr && saved) {
        // The type converts its own saved data when the document is of the
        // other byte order.
        ReadingSwappedDocument() = DocumentBytesReversed();
        const OSErr err = InitChartTypeData(area, saved, record);
        // Reset before the error is looked at, so the setting does not outlast this call whether
        // it succeeds or fails.
        ReadingSwappedDocument() = false;
        if (err != noErr) Fail(area, err);
    }
    // Freed on success too, so a type handler has to copy whatever it wants to keep from the saved
    // data.
    DisposeChartHandle(saved);
    if (area->readError != noErr) {
        // No type handler sees a record that was not read whole.
        ChartBytes(record)[kChType] = 0;
        DisposeChartRecord(area, &record);
        return area->readError;
    }
    // A chart of the application's own data may call its tips method; one
    // of a document the user opened waits until the user accepts it.
    if (!area->untrustedContent) SetChartMethodTrusted(record, true);
    *result = record;
    return noErr;
}
