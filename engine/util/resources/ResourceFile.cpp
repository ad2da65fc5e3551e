#include "engine/util/resources/ResourceFile.h"

#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/FileMarks.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "native container files are the host's order");

namespace {

constexpr OSErr kDiskFull = -34;
constexpr OSErr kEndOfFile = -39;

OSErr MemoryResult() {
    OSErr err = TbxMemError();
    return err != noErr ? err : OSErr(memFullErr);
}

int32_t CeilDiv(int64_t a, int64_t b) {
    return int32_t((a + b - 1) / b);
}

int32_t BlocksInUse(const ResourceFileSlot* s) {
    return CeilDiv(CeilDiv(s->header.dataEnd, kUnitSize), kUnitsPerBlock);
}

int32_t* BlockTable(const ResourceFileSlot* s) {
    return TbxDerefAs<int32_t>(s->blockTable);
}
Handle* Bitmaps(const ResourceFileSlot* s) {
    return TbxDerefAs<Handle>(s->bitmaps);
}

bool TestBit(Handle bitmap, int32_t k) {
    return (TbxDeref(bitmap)[k >> 3] >> (k & 7)) & 1;
}
void SetBit(Handle bitmap, int32_t k, bool on) {
    uint8_t* p = TbxDeref(bitmap) + (k >> 3);
    *p = on ? uint8_t(*p | (1 << (k & 7))) : uint8_t(*p & ~(1 << (k & 7)));
}
// The first unit from u on whose bit is clear in the block's bitmap, or
// kUnitsPerBlock: past a hole too small the search crosses long runs of
// units in use, 64 at a time.
int32_t NextFreeUnit(Handle bitmap, int32_t u) {
    const uint8_t* bits = TbxDeref(bitmap);
    for (; u < kUnitsPerBlock && (u & 7); ++u)
        if (!((bits[u >> 3] >> (u & 7)) & 1)) return u;
    for (uint64_t word; u + 64 <= kUnitsPerBlock; u += 64) {
        std::memcpy(&word, bits + (u >> 3), 8);
        if (word != ~uint64_t(0)) break;
    }
    while (u < kUnitsPerBlock && ((bits[u >> 3] >> (u & 7)) & 1)) ++u;
    return u;
}
void MarkDirty(Handle bitmap) {
    SetBit(bitmap, kUnitsPerBlock, true);
}

// The bitmap of block b, read from the file the first time; 0 with *error set
// when it cannot be allocated or read.
Handle GetBitmap(ResourceFileSlot* s, int32_t b, OSErr* error) {
    Handle h = Bitmaps(s)[b];
    if (h) return h;
    h = TbxNewHandleClear(kBitmapHandleBytes);
    if (!h) {
        *error = MemoryResult();
        return 0;
    }
    OSErr err = SeekResourceFile(BlockTable(s)[b], s->refNum);
    if (err == noErr) {
        TbxLockHandle(h);
        err = ReadResourceFileBytes(TbxDeref(h), kBitmapBytes, s->refNum);
        TbxUnlockHandle(h);
    }
    if (err != noErr) {
        TbxDisposeHandle(h);
        *error = err;
        return 0;
    }
    Bitmaps(s)[b] = h;
    return h;
}

// Adds one block with an all-zero bitmap; its table entry is set later.
bool AddBlock(ResourceFileSlot* s, int32_t* blocks) {
    int32_t n = *blocks + 1;
    Handle bitmap = TbxNewHandleClear(kBitmapHandleBytes);
    if (!bitmap) return false;
    TbxSetHandleSize(s->blockTable, 4 * n);
    if (TbxMemError() == noErr) TbxSetHandleSize(s->bitmaps, 4 * n);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(bitmap);
        return false;
    }
    BlockTable(s)[n - 1] = 0;
    Bitmaps(s)[n - 1] = bitmap;
    *blocks = n;
    return true;
}

// Marks units first..last in use, adding blocks as needed; the added blocks
// are appended to *added.
OSErr MarkUnits(ResourceFileSlot* s, int32_t first, int32_t last, int32_t* blocks,
                std::vector<int32_t>* added) {
    // The bitmap is looked up once for the units of a block.
    int32_t bitmapBlock = -1;
    Handle bitmap = 0;
    for (int32_t u = first; u <= last; ++u) {
        int32_t b = u / kUnitsPerBlock;
        if (b != bitmapBlock) {
            while (b >= *blocks) {
                if (!AddBlock(s, blocks)) return memFullErr;
                added->push_back(*blocks - 1);
            }
            OSErr err = noErr;
            bitmap = GetBitmap(s, b, &err);
            if (!bitmap) return err;
            bitmapBlock = b;
            MarkDirty(bitmap);
        }
        SetBit(bitmap, u % kUnitsPerBlock, true);
    }
    return noErr;
}

// The blocks the file will use once an extent ending at `end` is allocated
// and every added block has its bitmap placed after the data end.
int32_t BlocksAfter(int32_t blocksNow, int64_t dataEnd) {
    int64_t blocks = blocksNow, placed = blocksNow;
    while (blocks <= kMaxBlocks) {
        if (dataEnd > blocks * kBlockSize) {
            blocks = (dataEnd + kBlockSize - 1) / kBlockSize;
        } else if (placed < blocks) {
            dataEnd = ((dataEnd / kUnitSize) + 7) / 8 * 8 * kUnitSize + kBitmapBytes;
            ++placed;
        } else {
            break;
        }
    }
    return int32_t(blocks);
}

// The file's form of a type list: a converted copy for a file of the other order.
std::vector<uint8_t> FileFormOfList(Handle list, bool native) {
    const TypeListHeader* head = TbxDerefAs<TypeListHeader>(list);
    int16_t n = head->count;
    std::vector<uint8_t> bytes(size_t(kFileTypeListHeaderBytes + kFileEntryBytes * n));
    std::memcpy(bytes.data(), &head->count, 2);
    std::memcpy(bytes.data() + 2, &head->type, 4);
    const ResourceEntry* entries = TypeListEntries(list);
    for (int16_t i = 0; i < n; ++i) {
        ResourceFileEntry20 e = {0,
                                 entries[i].dataOffset,
                                 entries[i].storedSize,
                                 entries[i].flags,
                                 entries[i].id,
                                 entries[i].timeStamp};
        std::memcpy(bytes.data() + kFileTypeListHeaderBytes + kFileEntryBytes * i, &e, sizeof e);
    }
    if (!native) SwapStructureToFile(4, bytes.data(), 0, nullptr, int32_t(bytes.size()));
    return bytes;
}

void ReportProgress(ResourceProgressProc progress, int32_t current, int32_t total, int32_t user,
                    bool* stop) {
    if (progress && progress(current, total, user) != 0) *stop = true;
}

} // namespace

// --- File transfers --------------------------------------------------------

namespace {

// A length an open resource file is known to reach: what its length was
// when last asked, raised by every write since. Files are only ever
// lengthened while open, so a position below it needs no question to the
// file system before a transfer (a copy of a structure seeks twice for
// every resource it writes). Kept by the file's reference, and forgotten
// wherever a resource file is closed (its reference may be another file's
// next).
struct KnownLength {
    int16_t refNum = 0;
    int32_t length = -1;
};
KnownLength gKnownLengths[8];

KnownLength* KnownLengthOf(int16_t refNum, bool make) {
    for (KnownLength& k : gKnownLengths)
        if (k.length >= 0 && k.refNum == refNum) return &k;
    // Only a file of the table is kept: its close forgets it.
    if (!make || !ResourceFileIndex(refNum)) return nullptr;
    KnownLength* slot = &gKnownLengths[0];
    for (KnownLength& k : gKnownLengths)
        if (k.length < 0) {
            slot = &k;
            break;
        }
    *slot = KnownLength{refNum, 0};
    return slot;
}

void NoteLengthReached(int16_t refNum, int32_t length) {
    if (KnownLength* k = KnownLengthOf(refNum, true)) k->length = std::max(k->length, length);
}

void ForgetKnownLength(int16_t refNum) {
    for (KnownLength& k : gKnownLengths)
        if (k.refNum == refNum) k = KnownLength{};
}

} // namespace

namespace {

// Writes that lengthen a file, gathered to go out in one transfer. The
// bytes stand for the file from `start` (its length when the first write
// was gathered) on, zeros wherever nothing was written, just as the writes
// one by one would have left it: each write first lengthens the file with
// zero-filled 512-byte pieces to reach its position (SeekResourceFile),
// then by whatever it writes past them. The mark is moved as each write
// would move it. Gathering lasts for one write, or for an update's run of
// resource data (BeginResourceWriteBehind); any other transfer of the file
// sends the bytes first.
struct WriteBehind {
    int16_t refNum = 0;
    bool on = false;
    int32_t start = -1; // -1: nothing gathered
    OSErr failed = noErr; // the first failed transfer since the gathering began
    std::vector<uint8_t> bytes;
};
WriteBehind gWriteBehind;
constexpr int64_t kWriteBehindBytes = 1 << 20;

OSErr FlushWriteBehind() {
    WriteBehind& w = gWriteBehind;
    if (w.start < 0) return noErr;
    int32_t mark = 0;
    OSErr err = TbxGetFPos(w.refNum, &mark);
    if (err == noErr) err = TbxSetFPosKnown(w.refNum, w.start);
    int32_t count = int32_t(w.bytes.size());
    if (err == noErr) err = TbxFSWrite(w.refNum, &count, w.bytes.data());
    if (err == noErr) {
        NoteLengthReached(w.refNum, w.start + count);
        err = TbxSetFPosKnown(w.refNum, mark);
    }
    w.start = -1;
    w.bytes.clear();
    if (err != noErr && w.failed == noErr) w.failed = err;
    gResources.ioResult = err;
    return err;
}

// The gathered bytes of the file go out before another transfer of it.
OSErr FlushWriteBehindOf(int16_t refNum) {
    return gWriteBehind.start >= 0 && gWriteBehind.refNum == refNum ? FlushWriteBehind() : OSErr(noErr);
}

// Gathers a write into the bytes standing for the file from `start`, whose
// length (gathered bytes included) is `length`; false when they would grow
// past the gathering's room.
bool GatherWrite(int16_t refNum, int32_t start, int32_t length, int32_t position, const void* buffer,
                 int32_t count) {
    const int64_t pieces = position > length ? (int64_t(position) - length + kBitmapBytes - 1) / kBitmapBytes : 0;
    const int64_t end = std::max<int64_t>(length + pieces * kBitmapBytes, int64_t(position) + count);
    if (end - start > kWriteBehindBytes) return false;
    WriteBehind& w = gWriteBehind;
    if (w.start < 0) {
        w.refNum = refNum;
        w.start = start;
    }
    w.bytes.resize(size_t(end - start), 0);
    std::memcpy(w.bytes.data() + (position - start), buffer, size_t(count));
    TbxSetFPosKnown(refNum, position + count);
    return true;
}

} // namespace

OSErr SeekResourceFile(int32_t position, int16_t refNum) {
    if (const OSErr err = FlushWriteBehindOf(refNum); err != noErr) return err;
    if (const KnownLength* known = KnownLengthOf(refNum, false); known && position >= 0 && position <= known->length) {
        const OSErr err = TbxSetFPosKnown(refNum, position);
        gResources.ioResult = err;
        return err;
    }
    int32_t length = 0;
    OSErr err = GetFileLength(refNum, &length);
    if (err == noErr && position <= length) NoteLengthReached(refNum, length);
    if (err == noErr && position > length) {
        int16_t file = ResourceFileIndex(refNum);
        int64_t limit = file ? int64_t(ResourceFileAt(file)->header.dataEnd) + kBitmapBytes : 0;
        if (position >= limit) {
            gResources.ioResult = kEndOfFile;
            return kEndOfFile;
        }
        static const uint8_t zeros[kBitmapBytes] = {};
        err = SetFileMark(refNum, fsFromStart, length);
        while (err == noErr && length < position) {
            int32_t count = kBitmapBytes;
            err = TbxFSWrite(refNum, &count, zeros);
            length += kBitmapBytes;
        }
        if (err == noErr) NoteLengthReached(refNum, length);
    }
    // The length is known to reach the position now: the mark is set
    // without asking for it again (every load of a resource seeks).
    if (err == noErr) err = TbxSetFPosKnown(refNum, position);
    gResources.ioResult = err;
    return err;
}

OSErr ReadResourceFileBytes(void* buffer, int32_t count, int16_t refNum) {
    if (const OSErr err = FlushWriteBehindOf(refNum); err != noErr) return err;
    OSErr err = TbxFSRead(refNum, &count, buffer);
    gResources.ioResult = err;
    return err;
}

OSErr WriteResourceFileBytes(const void* buffer, int32_t count, int16_t refNum) {
    if (const OSErr err = FlushWriteBehindOf(refNum); err != noErr) return err;
    OSErr err = count == 0 ? OSErr(noErr) : TbxFSWrite(refNum, &count, buffer);
    int32_t mark = 0;
    if (err == noErr && count > 0 && KnownLengthOf(refNum, false) && GetFileMark(refNum, &mark) == noErr)
        NoteLengthReached(refNum, mark);
    gResources.ioResult = err;
    return err;
}


void BeginResourceWriteBehind(int16_t refNum) {
    FlushWriteBehind();
    gWriteBehind.refNum = refNum;
    gWriteBehind.on = true;
    gWriteBehind.failed = noErr;
}

OSErr EndResourceWriteBehind() {
    FlushWriteBehind();
    const OSErr failed = gWriteBehind.failed;
    gWriteBehind.on = false;
    gWriteBehind.failed = noErr;
    return failed;
}

OSErr WriteResourceFileBytesAt(int32_t position, const void* buffer, int32_t count, int16_t refNum) {
    WriteBehind& w = gWriteBehind;
    if (w.start >= 0 && w.refNum != refNum) FlushWriteBehind();
    if (count > 0 && position >= 0 && !TbxFileTransferFaultArmed(refNum, true) && (!w.on || w.refNum == refNum)) {
        const int16_t file = ResourceFileIndex(refNum);
        const int64_t limit = file ? int64_t(ResourceFileAt(file)->header.dataEnd) + kBitmapBytes : 0;
        if (w.start >= 0) {
            // Gathering: a write from the gathered bytes' start on joins them.
            const int32_t length = w.start + int32_t(w.bytes.size());
            if (position >= w.start && (position <= length || position < limit) &&
                GatherWrite(refNum, w.start, length, position, buffer, count)) {
                gResources.ioResult = noErr;
                return noErr;
            }
            if (const OSErr err = FlushWriteBehind(); err != noErr) return err;
        }
        const KnownLength* known = KnownLengthOf(refNum, false);
        int32_t length = 0;
        if (!(known && position <= known->length) && GetFileLength(refNum, &length) == noErr) {
            if (position <= length) {
                NoteLengthReached(refNum, length);
            } else if (position < limit && GatherWrite(refNum, length, length, position, buffer, count)) {
                // One write: it goes out now, with the zeros before it.
                const OSErr err = w.on ? OSErr(noErr) : FlushWriteBehind();
                gResources.ioResult = err;
                return err;
            }
        }
    }
    OSErr err = SeekResourceFile(position, refNum);
    if (err == noErr) err = WriteResourceFileBytes(buffer, count, refNum);
    return err;
}

OSErr CloseResourceFileRef(int16_t refNum) {
    FlushWriteBehindOf(refNum);
    ForgetKnownLength(refNum);
    OSErr err = TbxFSClose(refNum);
    gResources.ioResult = err;
    return err;
}

// --- Space -----------------------------------------------------------------

namespace {

// What the last search of a file learnt: no run of `units` free units
// starts below unit `before` (every start there meets a unit in use). Only
// freeing units can break that, so it holds until the file frees space or
// is read again; a search for at least that many units may then begin at
// `before`. A copy of a structure adds thousands of small resources while a
// one-unit hole stays near the front, and each search would otherwise walk
// from the hole to the end of the data.
struct NoFitBelow {
    int16_t refNum = 0;
    Handle blockTable = 0;
    int32_t units = 0;
    int32_t before = 0;
};
NoFitBelow gNoFit[8];

NoFitBelow* NoFitOf(const ResourceFileSlot* s) {
    for (NoFitBelow& n : gNoFit)
        if (n.units > 0 && n.refNum == s->refNum && n.blockTable == s->blockTable) return &n;
    return nullptr;
}

void ForgetNoFit(const ResourceFileSlot* s) {
    if (NoFitBelow* n = NoFitOf(s)) *n = NoFitBelow{};
}

void NoteNoFit(const ResourceFileSlot* s, int32_t units, int32_t before) {
    NoFitBelow* n = NoFitOf(s);
    if (!n) {
        n = &gNoFit[0];
        for (NoFitBelow& free : gNoFit)
            if (free.units == 0) {
                n = &free;
                break;
            }
        *n = NoFitBelow{s->refNum, s->blockTable, units, before};
        return;
    }
    // A record for fewer units serves more searches; one reaching further
    // serves them better.
    if (units <= n->units || before >= n->before) {
        n->units = units;
        n->before = before;
    }
}

} // namespace

int32_t AllocateFileSpace(int16_t file, int32_t count) {
    ResourceFileSlot* s = ResourceFileAt(file);
    OSErr err = noErr;
    if (!s || count < 0) {
        gResources.ResourceManagerError = paramErr;
        return -1;
    }
    int32_t k = CeilDiv(count, kUnitSize);
    int32_t blocks = BlocksInUse(s);
    int64_t offset = -1;
    // The first free unit the search meets: everything below it is in use.
    const int32_t from = std::max<int32_t>(s->firstFreeUnit, 0);
    // Starts below a unit the last searches ruled out for this many units
    // are passed over; the first free unit met is then not the first of
    // the file, and the search's start stays where it was.
    int32_t start0 = from;
    const NoFitBelow* known = NoFitOf(s);
    if (known && k >= known->units && known->before > from) start0 = known->before;
    const bool skipped = start0 != from;
    int64_t firstFree = -1;
    for (int32_t b = start0 / kUnitsPerBlock; b < blocks && offset < 0 && k > 0; ++b) {
        Handle bitmap = GetBitmap(s, b, &err);
        if (!bitmap) break;
        const uint16_t* words = TbxDerefAs<uint16_t>(bitmap);
        int32_t w = b == start0 / kUnitsPerBlock ? start0 % kUnitsPerBlock / 16 : 0;
        while (w < kUnitsPerBlock / 16 && words[w] == 0xFFFF)
            ++w;
        for (int32_t u = 16 * w; u < kUnitsPerBlock && offset < 0;) {
            if (TestBit(Bitmaps(s)[b], u)) {
                u = NextFreeUnit(Bitmaps(s)[b], u);
                continue;
            }
            int64_t start = int64_t(b) * kUnitsPerBlock + u;
            if (firstFree < 0) firstFree = start;
            int64_t failed = -1;
            int32_t otherBlock = -1;
            Handle other = 0;
            for (int64_t g = start + 1; g < start + k; ++g) {
                int32_t gb = int32_t(g / kUnitsPerBlock);
                if (gb >= blocks) break; // beyond the blocks in use: free
                if (gb != otherBlock) {
                    other = GetBitmap(s, gb, &err);
                    if (!other) break;
                    otherBlock = gb;
                }
                if (TestBit(other, int32_t(g % kUnitsPerBlock))) {
                    failed = g;
                    break;
                }
            }
            if (err != noErr) break;
            if (failed < 0) {
                offset = start * kUnitSize;
                break;
            }
            // Every start up to the unit in use would contain it.
            u = int32_t(failed + 1 - int64_t(b) * kUnitsPerBlock);
        }
        if (err != noErr) break;
    }
    if (err != noErr) {
        gResources.ResourceManagerError = err;
        return -1;
    }
    if (k > 0 && offset >= 0) NoteNoFit(s, k, int32_t(offset / kUnitSize));
    if (k > 0 && !skipped) {
        // The units taken here are in use from now on; with no free unit
        // met, every unit of the blocks searched is.
        if (offset >= 0 && offset / kUnitSize == firstFree) s->firstFreeUnit = int32_t(firstFree + k);
        else if (firstFree >= 0) s->firstFreeUnit = int32_t(firstFree);
        else s->firstFreeUnit = std::max(from, blocks * kUnitsPerBlock);
    }
    if (offset < 0) offset = s->header.dataEnd;
    int64_t end = offset + count;
    int64_t newDataEnd =
        end > s->header.dataEnd ? (end + kUnitSize - 1) / kUnitSize * kUnitSize : s->header.dataEnd;
    // The block table has room for 1024 entries and is never moved.
    if (newDataEnd > INT32_MAX - kBlockSize || BlocksAfter(blocks, newDataEnd) > kMaxBlocks) {
        gResources.ResourceManagerError = kDiskFull;
        return -1;
    }
    s->header.dataEnd = int32_t(newDataEnd);
    std::vector<int32_t> added;
    if (count > 0)
        err = MarkUnits(s, int32_t(offset / kUnitSize), int32_t((end - 1) / kUnitSize), &blocks,
                        &added);
    for (size_t i = 0; i < added.size() && err == noErr; ++i) {
        int32_t j = added[i];
        int32_t p = (s->header.dataEnd / kUnitSize + 7) / 8 * 8;
        err = MarkUnits(s, p, p + 7, &blocks, &added);
        s = ResourceFileAt(file);
        BlockTable(s)[j] = p * kUnitSize;
        s->header.dataEnd = p * kUnitSize + kBitmapBytes;
        MarkDirty(Bitmaps(s)[j]);
        s->blockTableChanged = 1;
    }
    gResources.ResourceManagerError = err;
    return err == noErr ? int32_t(offset) : -1;
}

void FreeFileSpace(int16_t file, int32_t offset, int32_t count) {
    ResourceFileSlot* s = ResourceFileAt(file);
    OSErr err = noErr;
    if (s && count > 0 && offset >= 0) {
        ForgetNoFit(s);
        s->firstFreeUnit = std::min(s->firstFreeUnit, offset / kUnitSize);
        int32_t blocks = BlocksInUse(s);
        int64_t last = (int64_t(offset) + count - 1) / kUnitSize;
        for (int64_t u = offset / kUnitSize; u <= last; ++u) {
            int32_t b = int32_t(u / kUnitsPerBlock);
            if (b >= blocks) break;
            Handle bitmap = GetBitmap(s, b, &err);
            if (!bitmap) break;
            SetBit(bitmap, int32_t(u % kUnitsPerBlock), false);
            MarkDirty(bitmap);
        }
    }
    gResources.ResourceManagerError = err;
}

void ReleaseResourceFileSpace(int16_t file) {
    ResourceFileSlot* s = ResourceFileAt(file);
    if (!s) return;
    ForgetNoFit(s);
    ForgetKnownLength(s->refNum);
    if (s->bitmaps) {
        int32_t n = TbxGetHandleSize(s->bitmaps) / 4;
        for (int32_t b = 0; b < n; ++b)
            if (Bitmaps(s)[b]) TbxDisposeHandle(Bitmaps(s)[b]);
        TbxDisposeHandle(s->bitmaps);
    }
    if (s->blockTable) TbxDisposeHandle(s->blockTable);
    s->bitmaps = s->blockTable = 0;
    s->firstFreeUnit = 0;
}

// --- Map --------------------------------------------------------------------

int32_t ComputeMapSize(int16_t file) {
    ResourceFileSlot* s = ResourceFileAt(file);
    if (!s || !s->map) return 0;
    int32_t size = 2;
    for (int16_t t = 1; t <= MapTypeCount(s->map); ++t)
        size += kFileTypeListHeaderBytes +
                kFileEntryBytes * TbxDerefAs<TypeListHeader>(MapTypeList(s->map, t))->count;
    return size;
}

OSErr WriteResourceMap(int16_t file) {
    ResourceFileSlot* s = ResourceFileAt(file);
    int16_t types = MapTypeCount(s->map);
    int16_t stored = s->native ? types : int16_t(TbxSwapWord(uint16_t(types)));
    OSErr err = WriteResourceFileBytes(&stored, 2, s->refNum);
    for (int16_t t = 1; t <= types && err == noErr; ++t) {
        std::vector<uint8_t> bytes = FileFormOfList(MapTypeList(s->map, t), s->native);
        err = WriteResourceFileBytes(bytes.data(), int32_t(bytes.size()), s->refNum);
    }
    return err;
}

// --- Open, create, update -----------------------------------------------------

namespace {

// Positions a file being opened for a read of its tables. Unlike
// SeekResourceFile it never extends the file: a position past the end is the
// end-of-file result, so a file cut short is refused as it is.
OSErr PositionForReading(int32_t position, int16_t refNum) {
    int32_t length = 0;
    OSErr err = GetFileLength(refNum, &length);
    if (err == noErr && (position < 0 || position > length)) err = kEndOfFile;
    // The length is known to reach the position now: the mark is set
    // without asking for it again (every load of a resource seeks).
    if (err == noErr) err = TbxSetFPosKnown(refNum, position);
    gResources.ioResult = err;
    return err;
}

} // namespace

OSErr ReadResourceFileTables(int16_t file, bool writable, int32_t now) {
    ResourceFileSlot* s = ResourceFileAt(file);
    int16_t ref = s->refNum;
    ResourceFileHeader h;
    if (PositionForReading(0, ref) != noErr ||
        ReadResourceFileBytes(&h, kHeaderBytes, ref) != noErr)
        return kResErrBadMagic;
    bool native = h.magic == kContainerMagic || h.magic == kContainerMagicRewrite ||
                  h.magic == kContainerMagicRefused;
    if (!native) SwapStructureFromFile(1, &h, 0, nullptr, kHeaderBytes);
    bool rewriteMagic = h.magic == kContainerMagicRewrite;
    if (rewriteMagic) h.magic = kContainerMagic;
    if (h.magic == kContainerMagicRefused) return kResErrRefusedMagic;
    if (h.magic != kContainerMagic) return kResErrBadMagic;
    s = ResourceFileAt(file);
    s->header = h;
    s->native = native;
    if (h.dataEnd < 0 || h.mapOffset < 0 || h.blockTableOffset < 0 || h.mapSize < 2 ||
        BlocksInUse(s) > kMaxBlocks)
        return kResErrTables;
    int32_t blocks = BlocksInUse(s);
    s->blockTable = TbxNewHandleClear(4 * blocks);
    if (!s->blockTable) return MemoryResult();
    s->bitmaps = TbxNewHandleClear(4 * blocks);
    if (!s->bitmaps) return MemoryResult();
    s->firstFreeUnit = 0;
    ForgetNoFit(s);
    if (PositionForReading(h.blockTableOffset, ref) != noErr) return kResErrTables;
    TbxLockHandle(s->blockTable);
    OSErr err = ReadResourceFileBytes(TbxDeref(s->blockTable), 4 * blocks, ref);
    TbxUnlockHandle(s->blockTable);
    if (err != noErr) return kResErrTables;
    if (!native) TbxSwapLongArray(TbxDeref(s->blockTable), blocks);

    int16_t types = 0;
    if (PositionForReading(h.mapOffset, ref) != noErr ||
        ReadResourceFileBytes(&types, 2, ref) != noErr)
        return kResErrTables;
    if (!native) types = int16_t(TbxSwapWord(uint16_t(types)));
    if (types < 0 || 2 + int64_t(types) * kFileTypeListHeaderBytes > h.mapSize)
        return kResErrTables;
    s->map = TbxNewHandleClear(int32_t(sizeof(MapHeader)) + 4 * types);
    if (!s->map) return MemoryResult();
    int64_t mapBytes = 2;
    std::vector<uint8_t> bytes;
    int32_t fileLength = 0;
    if (GetFileLength(ref, &fileLength) != noErr) return kResErrTables;
    for (int16_t t = 1; t <= types; ++t) {
        int16_t n = 0;
        if (ReadResourceFileBytes(&n, 2, ref) != noErr) return kResErrTables;
        if (!native) n = int16_t(TbxSwapWord(uint16_t(n)));
        mapBytes += kFileTypeListHeaderBytes + int64_t(kFileEntryBytes) * n;
        if (n < 0 || mapBytes > h.mapSize) return kResErrTables;
        bytes.resize(size_t(4 + kFileEntryBytes * n));
        if (ReadResourceFileBytes(bytes.data(), int32_t(bytes.size()), ref) != noErr)
            return kResErrTables;
        Handle list =
            TbxNewHandleClear(int32_t(sizeof(TypeListHeader) + sizeof(ResourceEntry) * n));
        if (!list) return MemoryResult();
        s = ResourceFileAt(file);
        TbxDerefAs<Handle>(s->map)[1 + t - 1] = list; // after the 4-byte MapHeader
        TbxDerefAs<MapHeader>(s->map)->typeCount = t;
        TypeListHeader* head = TbxDerefAs<TypeListHeader>(list);
        head->count = n;
        std::memcpy(&head->type, bytes.data(), 4);
        if (!native) head->type = TbxSwapLong(head->type);
        ResourceEntry* entries = TypeListEntries(list);
        for (int16_t i = 0; i < n; ++i) {
            uint8_t* raw = bytes.data() + 4 + kFileEntryBytes * i;
            if (!native) SwapStructureFromFile(2, raw, 0, nullptr, kFileEntryBytes);
            ResourceFileEntry20 e;
            std::memcpy(&e, raw, sizeof e);
            // Data sizes are taken as stored size - 8: an entry either has no
            // data (0) or at least its 8-byte header.
            if (e.storedSize < 0 || (e.storedSize > 0 && e.storedSize < 8)) return kResErrTables;
            // Data past the file's end means a file cut short: refused before
            // a close could write its tables back over what is left.
            if (e.storedSize > 0 && e.dataOffset >= 0 && int64_t(e.dataOffset) + e.storedSize > fileLength)
                return kResErrTables;
            entries[i] = {0,
                          e.dataOffset,
                          e.storedSize,
                          uint16_t(e.flags & (kResChanged | kResScrambled)),
                          e.id,
                          e.timeStamp == -1 ? now : e.timeStamp};
        }
    }
    // Only a file that has been read whole is written to.
    if (rewriteMagic && writable) {
        uint32_t stored = native ? kContainerMagic : TbxSwapLong(kContainerMagic);
        err = SeekResourceFile(0, ref);
        if (err == noErr) err = WriteResourceFileBytes(&stored, 4, ref);
        if (err != noErr) return err;
    }
    return noErr;
}

OSErr WriteNewResourceFile(int16_t refNum) {
    constexpr int32_t kMapOffset = 4672, kBitmapOffset = 4160;
    std::vector<uint8_t> image(size_t(kMapOffset + 2 + 1024), 0);
    ResourceFileHeader h = {kContainerMagic, 5696, kMapOffset, 64, 2, {}};
    std::memcpy(image.data(), &h, 20);
    int32_t bitmapOffset = kBitmapOffset;
    std::memcpy(image.data() + 64, &bitmapOffset, 4);
    for (int u = 0; u <= 88; ++u)
        image[size_t(kBitmapOffset + u / 8)] |= uint8_t(1 << (u % 8));
    OSErr err = SeekResourceFile(0, refNum);
    if (err == noErr) err = WriteResourceFileBytes(image.data(), int32_t(image.size()), refNum);
    return err;
}

OSErr WriteResourceFileTables(int16_t file) {
    ResourceFileSlot* s = ResourceFileAt(file);
    OSErr err = noErr;
    if (TbxDerefAs<MapHeader>(s->map)->changed) {
        int32_t oldSize = s->header.mapSize, newSize = ComputeMapSize(file);
        if (CeilDiv(oldSize, 1024) == CeilDiv(newSize, 1024)) {
            err = SeekResourceFile(s->header.mapOffset, s->refNum);
            if (err == noErr) err = WriteResourceMap(file);
            if (err != noErr) return err;
            s->header.mapSize = newSize;
        } else {
            int32_t offset = AllocateFileSpace(file, CeilDiv(newSize, 1024) * 1024);
            if (offset < 0) return gResources.ResourceManagerError;
            err = SeekResourceFile(offset, s->refNum);
            if (err == noErr) err = WriteResourceMap(file);
            if (err != noErr) return err;
            FreeFileSpace(file, s->header.mapOffset, CeilDiv(oldSize, 1024) * 1024);
            s->header.mapOffset = offset;
            s->header.mapSize = newSize;
        }
        TbxDerefAs<MapHeader>(s->map)->changed = 0;
    }
    ResourceFileHeader h = s->header;
    std::memset(h.reserved, 0, sizeof h.reserved);
    if (!s->native) SwapStructureToFile(1, &h, 0, nullptr, kHeaderBytes);
    err = SeekResourceFile(0, s->refNum);
    if (err == noErr) err = WriteResourceFileBytes(&h, kHeaderBytes, s->refNum);
    int32_t blocks = BlocksInUse(s);
    for (int32_t b = 0; b < blocks && err == noErr; ++b) {
        Handle bitmap = Bitmaps(s)[b];
        if (!bitmap || !TestBit(bitmap, kUnitsPerBlock)) continue;
        err = SeekResourceFile(BlockTable(s)[b], s->refNum);
        if (err == noErr) err = WriteResourceFileBytes(TbxDeref(bitmap), kBitmapBytes, s->refNum);
        if (err == noErr) SetBit(bitmap, kUnitsPerBlock, false);
    }
    if (err == noErr && s->blockTableChanged) {
        std::vector<int32_t> table(BlockTable(s), BlockTable(s) + blocks);
        if (!s->native) TbxSwapLongArray(table.data(), blocks);
        err = SeekResourceFile(s->header.blockTableOffset, s->refNum);
        if (err == noErr) err = WriteResourceFileBytes(table.data(), 4 * blocks, s->refNum);
        if (err == noErr) s->blockTableChanged = 0;
    }
    return err;
}

// --- Structure tools ---------------------------------------------------------

OSErr GetResourceFileStatistics(int16_t refNum, int32_t* storedBytes, int32_t* overheadBytes,
                                int32_t* fileLength) {
    *storedBytes = *overheadBytes = *fileLength = 0;
    int16_t file = ResourceFileIndex(refNum);
    if (!file) return kResErrUnknownFile;
    ResourceFileSlot* s = ResourceFileAt(file);
    int64_t stored = 0;
    for (int16_t t = 1; t <= MapTypeCount(s->map); ++t) {
        Handle list = MapTypeList(s->map, t);
        for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count; ++i)
            stored += int64_t(TypeListEntries(list)[i].storedSize) + 8;
    }
    *storedBytes = int32_t(stored);
    *overheadBytes = s->header.mapSize + 516 * ((s->header.dataEnd - 1) / kBlockSize + 1) + 36;
    return GetFileLength(refNum, fileLength);
}

Handle ListResourceTypeEntries(int16_t refNum) {
    int16_t file = ResourceFileIndex(refNum);
    if (!file) return 0;
    std::vector<ResourceInfoRecord> records;
    ResourceFileSlot* s = ResourceFileAt(file);
    for (int16_t t = 1; t <= MapTypeCount(s->map); ++t) {
        Handle list = MapTypeList(s->map, t);
        FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
        for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count; ++i) {
            const ResourceEntry& e = TypeListEntries(list)[i];
            records.push_back({type, e.id, EntryDataSize(e), e.dataOffset, e.timeStamp});
        }
    }
    Handle h = TbxNewHandle(int32_t(records.size() * sizeof(ResourceInfoRecord)));
    if (h && !records.empty())
        std::memcpy(TbxDeref(h), records.data(), records.size() * sizeof(ResourceInfoRecord));
    return h;
}

Handle CollectDuplicateResources(int16_t refNum, ResourceProgressProc progress, int32_t userValue) {
    int16_t file = ResourceFileIndex(refNum);
    if (!file) {
        gResources.ResourceManagerError = kResErrUnknownFile;
        return 0;
    }
    ResourceFileSlot* s = ResourceFileAt(file);
    int32_t total = 0;
    for (int16_t t = 1; t <= MapTypeCount(s->map); ++t)
        total += TbxDerefAs<TypeListHeader>(MapTypeList(s->map, t))->count;
    std::vector<ResourceInfoRecord> records;
    bool stop = false;
    int32_t count = 0;
    ReportProgress(progress, 0, total, userValue, &stop);
    // For each entry, the next entry of its list with the same id (-1 none),
    // found in one walk from the end: a structure's lists hold thousands of
    // entries under one type.
    std::vector<int32_t> next, lastOfId(65536, -1);
    for (int16_t t = 1; t <= MapTypeCount(s->map) && !stop; ++t) {
        Handle list = MapTypeList(s->map, t);
        int16_t n = TbxDerefAs<TypeListHeader>(list)->count;
        FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
        const ResourceEntry* e = TypeListEntries(list);
        next.assign(size_t(std::max<int16_t>(n, 0)), -1);
        for (int32_t i = n - 1; i >= 0; --i) {
            int32_t& last = lastOfId[uint16_t(e[i].id)];
            next[size_t(i)] = last;
            last = i;
        }
        for (int32_t i = 0; i < n; ++i) lastOfId[uint16_t(e[i].id)] = -1;
        for (int16_t i = 0; i < n && !stop; ++i) {
            ReportProgress(progress, ++count, total, userValue, &stop);
            if (stop) break;
            e = TypeListEntries(list);
            if (const int32_t k = next[size_t(i)]; k >= 0)
                records.push_back({type, e[i].id, EntryDataSize(e[k]), e[i].dataOffset, e[i].timeStamp});
        }
    }
    if (!stop) ReportProgress(progress, total, total, userValue, &stop);
    if (stop) {
        gResources.ResourceManagerError = kResErrStopped;
        return 0;
    }
    Handle h = TbxNewHandle(int32_t(records.size() * sizeof(ResourceInfoRecord)));
    gResources.ResourceManagerError = h ? OSErr(noErr) : OSErr(memFullErr);
    if (h && !records.empty())
        std::memcpy(TbxDeref(h), records.data(), records.size() * sizeof(ResourceInfoRecord));
    return h;
}

bool CheckResourceFileSpace(int16_t refNum, ResourceProgressProc progress, int32_t userValue) {
    int16_t file = ResourceFileIndex(refNum);
    if (!file) {
        gResources.ResourceManagerError = kResErrUnknownFile;
        return false;
    }
    ResourceFileSlot* s = ResourceFileAt(file);
    int32_t total = 0;
    for (int16_t t = 1; t <= MapTypeCount(s->map); ++t) {
        Handle list = MapTypeList(s->map, t);
        if (!list) {
            gResources.ResourceManagerError = kResErrTables;
            return false;
        }
        total += TbxDerefAs<TypeListHeader>(list)->count;
    }
    // A private copy of the bitmaps from which each entry takes its units.
    std::vector<std::vector<uint8_t>> taken(size_t(BlocksInUse(s)), std::vector<uint8_t>());
    OSErr err = noErr;
    bool stop = false;
    ReportProgress(progress, 0, total, userValue, &stop);
    if (stop) err = kResErrStopped;
    for (int16_t t = 1; t <= MapTypeCount(s->map) && err == noErr; ++t) {
        ReportProgress(progress, t, total, userValue, &stop);
        if (stop) {
            err = kResErrStopped;
            break;
        }
        int16_t n = TbxDerefAs<TypeListHeader>(MapTypeList(s->map, t))->count;
        for (int16_t i = 0; i < n && err == noErr; ++i) {
            ResourceEntry e = TypeListEntries(MapTypeList(s->map, t))[i];
            if (e.dataOffset < 0 || e.dataOffset > s->header.dataEnd || e.storedSize < 8 ||
                e.storedSize > s->header.dataEnd) {
                err = kResErrSpace;
                break;
            }
            int64_t last = (int64_t(e.dataOffset) + e.storedSize - 1) / kUnitSize;
            for (int64_t u = e.dataOffset / kUnitSize; u <= last && err == noErr; ++u) {
                size_t b = size_t(u / kUnitsPerBlock);
                if (b >= taken.size()) {
                    err = kResErrSpace;
                    break;
                }
                if (taken[b].empty()) {
                    Handle bitmap = GetBitmap(s, int32_t(b), &err);
                    if (!bitmap) break;
                    taken[b].assign(TbxDeref(bitmap), TbxDeref(bitmap) + kBitmapBytes);
                }
                uint8_t& byte = taken[b][size_t((u % kUnitsPerBlock) >> 3)];
                uint8_t mask = uint8_t(1 << (u & 7));
                if (!(byte & mask)) err = kResErrSpace;
                byte = uint8_t(byte & ~mask);
            }
        }
    }
    if (err == noErr) ReportProgress(progress, total, total, userValue, &stop);
    gResources.ResourceManagerError = err;
    return err == noErr;
}
