/*
 * Turns 'cicn' data into icon records, plots them, and plots plain one-bit icons. Data is measured
 * and checked by ReadColorIconLayout before NewCIconFromData copies it into three handles: the
 * record with its mask and one-bit rows, the pixel rows, and the colour table. The address fields
 * are valid only between TbxLockCIcon and TbxUnlockCIcon. Plotting first builds a region from the
 * mask, then locks the icon and copies its pixels through that region.
 */
#include "platform/toolbox/ColorIcons.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr ResType kColorIconType = MakeFourCharCode("cicn");
// The fixed part of the data: 50 bytes of pixel map record, two bit map records of 14 and a 4-byte
// data handle make 82.
constexpr int32_t kRecordsBytes = 82;
constexpr int32_t kMaskRecord = 50;
constexpr int32_t kImageRecord = 64;
constexpr int32_t kLargestSide = 1024;
// The rows start at the array's own offset, not at sizeof(CIcon), which also counts the array's
// one element and any padding.
constexpr size_t kRowsOffset = offsetof(CIcon, iconMaskData);

// Copied rather than read through a cast pointer, because the data may not be aligned for the
// type.
int16_t Short(const uint8_t* data, int32_t at) {
    int16_t v;
    std::memcpy(&v, data + at, 2);
    return v;
}

int32_t Long(const uint8_t* data, int32_t at) {
    int32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}

// The bytes of a bit map record's rows at `at`: row bytes (flag bits off)
// times the height; -1 when a row is shorter than the bounds are wide.
int64_t BitMapBytes(const uint8_t* data, int32_t at) {
    int32_t rowBytes = Short(data, at + 4) & 0x3FFF;
    int32_t top = Short(data, at + 6), left = Short(data, at + 8);
    int32_t bottom = Short(data, at + 10), right = Short(data, at + 12);
    // Empty bounds take no bytes and are not an error, so an icon may come without a one-bit
    // image.
    if (bottom <= top || right <= left) return 0;
    // Rounded up to whole bytes: a width of 33 needs at least 5 bytes a row.
    if (rowBytes < (right - left + 7) / 8) return -1;
    return int64_t(rowBytes) * (bottom - top);
}

// A bit map record of the data (its address left null).
BitMap ReadBitMapRecord(const uint8_t* data, int32_t at) {
    BitMap map{};
    map.rowBytes = Short(data, at + 4);
    map.bounds = {Short(data, at + 6), Short(data, at + 8), Short(data, at + 10), Short(data, at + 12)};
    return map;
}

} // namespace

// Walks the data in order, each part's offset being the end of the part before. Sums that depend
// on the data are made in 64 bits and compared with size before they are narrowed, and *layout is
// written only on success.
bool ReadColorIconLayout(const uint8_t* data, int32_t size, ColorIconLayout* layout) {
    if (!data || size < kRecordsBytes) return false;
    ColorIconLayout l;
    l.width = Short(data, 12) - Short(data, 8);
    l.height = Short(data, 10) - Short(data, 6);
    if (l.width <= 0 || l.height <= 0 || l.width > kLargestSide || l.height > kLargestSide) return false;
    int64_t maskBytes = BitMapBytes(data, kMaskRecord), imageBytes = BitMapBytes(data, kImageRecord);
    if (maskBytes < 0 || imageBytes < 0) return false;
    int64_t table = kRecordsBytes + maskBytes + imageBytes;
    // The table's 8-byte header must lie inside the data before its last field is read below.
    if (table + 8 > size) return false;
    int32_t last = Short(data, int32_t(table) + 6);
    // The header stores the index of the last entry, not a count: -1 is an empty table of 8 bytes,
    // and 255 gives 8 + 8 * 256 = 2056 bytes.
    if (last < -1) return false;
    int64_t tableBytes = 8 + 8 * (int64_t(last) + 1);
    int64_t pixels = table + tableBytes;
    if (pixels > size) return false;
    int32_t rowBytes = Short(data, 4) & 0x3FFF;
    int32_t pixelSize = Short(data, 32);
    if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8 && pixelSize != 16 &&
        pixelSize != 32)
        return false;
    // Compared in bits: 20 pixels of 4 bits need 80 bits, so at least 10 bytes a row.
    if (int64_t(rowBytes) * 8 < int64_t(l.width) * pixelSize) return false;
    int64_t unpacked = int64_t(rowBytes) * l.height;
    // Rows of 8 bytes and more may be packed and so shorter; unpacked rows
    // must all be there.
    bool mayBePacked = rowBytes >= 8 && (Short(data, 16) != 0 || Short(data, 30) == 16);
    if (!mayBePacked && pixels + unpacked > size) return false;
    l.maskBytes = int32_t(maskBytes);
    l.imageOffset = kRecordsBytes + l.maskBytes;
    l.imageBytes = int32_t(imageBytes);
    l.tableOffset = int32_t(table);
    l.tableBytes = int32_t(tableBytes);
    l.pixelOffset = int32_t(pixels);
    l.pixelBytes = int32_t(unpacked);
    *layout = l;
    return true;
}

CIconHandle NewCIconFromData(const uint8_t* data, int32_t size) {
    ColorIconLayout l;
    if (!ReadColorIconLayout(data, size, &l)) return 0;
    // Each allocation is tried only if the one before it worked, so a null table stands for any
    // failure, and whatever was obtained is freed. The cleared icon block also starts with null
    // address fields.
    Handle icon = TbxNewHandleClear(int32_t(kRowsOffset) + l.maskBytes + l.imageBytes);
    Handle rows = icon ? TbxNewHandleClear(std::max(l.pixelBytes, 1)) : 0;
    Handle table = rows ? TbxNewHandle(l.tableBytes) : 0;
    if (!table) {
        if (rows) TbxDisposeHandle(rows);
        if (icon) TbxDisposeHandle(icon);
        return 0;
    }
    // Rows the data stops short of (packed data) stay zero.
    std::memcpy(TbxDeref(rows), data + l.pixelOffset, size_t(std::min(l.pixelBytes, size - l.pixelOffset)));
    std::memcpy(TbxDeref(table), data + l.tableOffset, size_t(l.tableBytes));
    // Taken after the last allocation, since allocating may move unlocked blocks and leave an
    // earlier pointer stale.
    CIcon* record = TbxDerefAs<CIcon>(icon);
    PixMap& map = record->iconPMap;
    map.rowBytes = Short(data, 4);
    map.bounds = {Short(data, 6), Short(data, 8), Short(data, 10), Short(data, 12)};
    map.pmVersion = Short(data, 14);
    map.packType = Short(data, 16);
    map.packSize = Long(data, 18);
    map.hRes = Long(data, 22);
    map.vRes = Long(data, 26);
    map.pixelType = Short(data, 30);
    map.pixelSize = Short(data, 32);
    map.cmpCount = Short(data, 34);
    map.cmpSize = Short(data, 36);
    map.planeBytes = Long(data, 38);
    // From here the record owns the table, and below it takes the pixel rows as well;
    // TbxDisposeCIcon frees both.
    map.pmTable = table;
    record->iconMask = ReadBitMapRecord(data, kMaskRecord);
    record->iconBMap = ReadBitMapRecord(data, kImageRecord);
    record->iconData = rows;
    // The mask rows and one-bit rows lie next to each other in the data and in the record, so one
    // copy moves both.
    std::memcpy(reinterpret_cast<uint8_t*>(record) + kRowsOffset, data + l.maskOffset,
                size_t(l.maskBytes + l.imageBytes));
    return icon;
}

CIconHandle TbxGetCIcon(int16_t id) {
    Handle resource = TbxGetResource(kColorIconType, id);
    if (!resource) return 0;
    // The resource is locked because building the icon allocates while reading from it. Restoring
    // the saved state, rather than just unlocking, keeps a lock that was there before.
    uint8_t state = TbxHGetState(resource);
    TbxLockHandle(resource);
    CIconHandle icon = NewCIconFromData(reinterpret_cast<const uint8_t*>(TbxDeref(resource)),
                                        TbxGetHandleSize(resource));
    TbxHSetState(resource, state);
    return icon;
}

namespace {

// The record when the handle holds one whole.
CIcon* RecordOf(CIconHandle icon) {
    if (!icon || !TbxIsValidHandle(icon) || TbxGetHandleSize(icon) < int32_t(kRowsOffset)) return nullptr;
    return TbxDerefAs<CIcon>(icon);
}

} // namespace

void TbxDisposeCIcon(CIconHandle icon) {
    CIcon* record = RecordOf(icon);
    if (!record) return;
    // The owned handles go first, because their values are stored in the record that is freed
    // last.
    if (record->iconData) TbxDisposeHandle(record->iconData);
    if (record->iconPMap.pmTable) TbxDisposeHandle(record->iconPMap.pmTable);
    TbxDisposeHandle(icon);
}

CIcon* TbxLockCIcon(CIconHandle icon) {
    if (!RecordOf(icon)) return nullptr;
    // Locked before the pointer is taken, as the mask addresses below point into this same block.
    TbxLockHandle(icon);
    CIcon* record = TbxDerefAs<CIcon>(icon);
    if (record->iconData) TbxLockHandle(record->iconData);
    record->iconPMap.baseAddr = record->iconData ? TbxDeref(record->iconData) : nullptr;
    record->iconMask.baseAddr = reinterpret_cast<Ptr>(record) + kRowsOffset;
    int32_t maskRows = record->iconMask.bounds.bottom - record->iconMask.bounds.top;
    record->iconBMap.baseAddr =
        record->iconMask.baseAddr + (maskRows > 0 ? (record->iconMask.rowBytes & 0x3FFF) * maskRows : 0);
    // The pixel map's flag bit marks it for the transfers.
    record->iconPMap.rowBytes = int16_t(record->iconPMap.rowBytes | int16_t(0x8000));
    return record;
}

void TbxUnlockCIcon(CIconHandle icon) {
    CIcon* record = RecordOf(icon);
    if (!record) return;
    // The addresses are cleared while the record is still locked, so none is left pointing at
    // blocks that may move afterwards.
    record->iconPMap.baseAddr = record->iconMask.baseAddr = record->iconBMap.baseAddr = nullptr;
    if (record->iconData) TbxUnlockHandle(record->iconData);
    TbxUnlockHandle(icon);
}

// Samples the mask once for each pixel of the rectangle and gathers the set ones into bands of
// rows, each with a list of start and end columns. An empty mask or rectangle gives a region
// without bands.
Handle NewCIconMaskRegion(CIconHandle icon, const Rect* rect) {
    CIcon* record = TbxLockCIcon(icon);
    if (!record || !rect) {
        TbxUnlockCIcon(icon);
        return 0;
    }
    const BitMap& mask = record->iconMask;
    int32_t rowBytes = mask.rowBytes & 0x3FFF;
    int32_t maskWidth = mask.bounds.right - mask.bounds.left, maskHeight = mask.bounds.bottom - mask.bounds.top;
    int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
    BandList bands;
    for (int32_t y = 0; maskWidth > 0 && maskHeight > 0 && y < height; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>(mask.baseAddr) + int64_t(y) * maskHeight / height * rowBytes;
        std::vector<int16_t> spans;
        for (int32_t x = 0; x < width; ++x) {
            int32_t sx = int32_t(int64_t(x) * maskWidth / width);
            // The leftmost pixel is the highest bit: sx = 10 is byte 1, bit 0x20.
            if (!(row[sx >> 3] & (0x80 >> (sx & 7)))) continue;
            int16_t h = int16_t(rect->left + x);
            // Spans are half-open pairs, so a pixel that starts where the last span ends extends
            // it: columns 3, 4 and 5 become {3, 6}.
            if (!spans.empty() && spans.back() == h)
                spans.back() = int16_t(h + 1);
            else
                spans.insert(spans.end(), {h, int16_t(h + 1)});
        }
        if (spans.empty()) continue;
        int16_t v = int16_t(rect->top + y);
        // A row with the same spans directly below the last band makes that band taller. A blank
        // row adds nothing, so the next inked row no longer touches the band and starts a new one.
        if (!bands.empty() && bands.back().bottom == v && bands.back().spans == spans)
            bands.back().bottom = int16_t(v + 1);
        else
            bands.push_back({v, int16_t(v + 1), std::move(spans)});
    }
    TbxUnlockCIcon(icon);
    Handle region = TbxNewRgn();
    // A region that could not be filled is disposed of, so the caller gets a complete region or 0.
    if (region && !WriteRegionBands(region, bands)) {
        TbxDisposeRgn(region);
        region = 0;
    }
    return region;
}

void TbxPlotCIcon(const Rect* rect, CIconHandle icon) {
    if (!rect || !RecordOf(icon)) return;
    if (IsDrawingRecording()) {
        char line[64];
        std::snprintf(line, sizeof line, "PlotCIcon %d %d %d %d", rect->top, rect->left, rect->bottom, rect->right);
        RecordDrawing(line);
    }
    // Built before the icon is locked here, because NewCIconMaskRegion ends by unlocking it, which
    // would clear the addresses the copy needs.
    Handle mask = NewCIconMaskRegion(icon, rect);
    if (!mask) return;
    CIcon* record = TbxLockCIcon(icon);
    // Black on white, so the copy takes the table's colours as they are.
    GrafPtr port;
    TbxGetPort(&port);
    RGBColor fore, back;
    TbxGetPortColors(port, &fore, &back);
    RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
    TbxCopyBits(reinterpret_cast<const BitMap*>(&record->iconPMap), &port->portBits, &record->iconPMap.bounds, rect,
                kSrcCopy, mask);
    // The port's own colours come back after the copy, so plotting leaves them unchanged for later
    // drawing.
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
    TbxUnlockCIcon(icon);
    TbxDisposeRgn(mask);
}

// --- Black-and-white icons ---

Handle TbxGetIcon(int16_t id) { return TbxGetResource(MakeFourCharCode("ICON"), id); }

void TbxPlotIcon(const Rect* rect, Handle icon) {
    constexpr int32_t kIconBytes = 128;
    if (!rect || !icon || TbxGetHandleSize(icon) < kIconBytes) return;
    if (IsDrawingRecording()) {
        char line[64];
        std::snprintf(line, sizeof line, "PlotIcon %d %d %d %d", rect->top, rect->left, rect->bottom, rect->right);
        RecordDrawing(line);
    }
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) return;
    // The copy reads through a raw pointer into the block, so it is locked meanwhile; the saved
    // state then returns, and an icon the caller had locked stays locked.
    uint8_t state = TbxHGetState(icon);
    TbxLockHandle(icon);
    // 4 bytes a row for 32 rows is the 128 bytes checked above. With no mask region passed, the
    // copy covers the whole rectangle.
    BitMap bits{TbxDeref(icon), 4, Rect{0, 0, 32, 32}};
    TbxCopyBits(&bits, &port->portBits, &bits.bounds, rect, kSrcCopy, 0);
    TbxHSetState(icon, state);
}
