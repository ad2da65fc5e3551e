/*
 * Saves and loads a whole chart document, in a memory handle or an open file, and packs settings,
 * objects and hot links into a private block that may follow other bytes in a handle. Bytes pass
 * through ReadDocumentBytes and WriteDocumentBytes, which keep position and error in the
 * ChartArea; the first error sticks and later calls in that direction do nothing. Writers store
 * integers in the machine's own order, and readers learn the order from the magic, note it in
 * gReversed and swap. Groups make the list and object functions recurse. New data replaces the old
 * only after every wanted piece has been read.
 */
#include "engine/chart/document/ChartDocument.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartData.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// True while the document or block being read has the other byte order. ReadChartDocument and
// FindPrivateBlock set it, and the Convert functions do nothing while it is false, so a reader
// must put it back to false when it ends.
bool gReversed = false;
// Written as a native int32, so it also tells the byte order: 43 54 44 43 turned round is 43 44 54
// 43, which differs from the original.
constexpr FourCharCode kDocumentMagic = 0x43544443; // "CTDC"
constexpr int32_t kPrintRecordBytes = 120;
constexpr int32_t kTextRunBytes = 20;

// Swaps without looking at gReversed, unlike ConvertShorts and ConvertLongs. The caller has to
// test the flag first.
void Reverse(uint8_t* p, int width) { std::reverse(p, p + width); }

// The stream's state for one operation; the area's fields hold it.
void BeginWriting(ChartArea* area, Handle memory, int16_t file) {
    // With position and capacity both 0, the first write to a memory handle sizes it anew, so the
    // handle's old contents are written over. AppendDocumentPiece moves both fields afterwards to
    // keep what is there.
    area->streamHandle = memory;
    area->writePosition = 0;
    area->writeCapacity = 0;
    area->writeFile = file;
    area->writeError = noErr;
}

// --- Field conversions of the other byte order ---

// The settings block's integers (its packed colours too).
void ConvertSettings(uint8_t* s) {
    // The offsets are odd because the block is packed without alignment, so fields are turned
    // round byte by byte in place. These direct calls swap regardless of the flag, while the
    // helpers further down test it; call this only when gReversed is true.
    for (int at : {1, 3, 5, 53, 55, 57, 59, 119, 173, 183, 185}) Reverse(s + at, 2);
    for (int at : {7, 11, 15, 19, 29, 33, 37, 41, 45, 49, 61, 65, 69, 73, 77, 81, 107, 111, 115, 129, 163, 169, 175,
                   179, 739, 743, 747, 751})
        Reverse(s + at, 4);
    ConvertShorts(s + 123, 3);
    ConvertPenSpec(s + 133);
    ConvertPaintSpec(s + 149);
    ConvertShorts(s + 187, 12);
}

// The offsets must not overlap, since a field reversed twice is back in its stored order. Bytes
// that no entry covers stay as stored.
void ConvertPrintRecord(uint8_t* p) {
    for (int at : {0, 2, 4, 6, 32, 34, 36, 46, 48, 50, 52}) Reverse(p + at, 2);
    for (int at : {8, 16, 38}) ConvertShorts(p + at, 4);
}

// The common fields and those of the kinds without data of their own.
void ConvertObjectRecord(uint8_t* r, int32_t size) {
    // Six longs fill bytes 4 to 27, and the int16 follows at 28. Bytes 0 to 3 are used singly and
    // need no swap.
    ConvertLongs(r + 4, 6);
    Reverse(r + 28, 2);
    switch (r[kObjKind]) {
    case kObjectText:
        // The frame fields are touched only when the record is long enough to hold them.
        if (size >= 76) {
            ConvertPaintSpec(r + kTextFrame);
            Reverse(r + kTextFrameWidth, 2);
        }
        break;
    case kObjectPicture: ConvertShorts(r + kPictTable, 2); break;
    case kObjectBitmap:
        ConvertShorts(r + int32_t(kBitmapSource) + kCacheRowBytes, 5);
        ConvertShorts(r + kBitmapSourceRect, 8);
        Reverse(r + kBitmapBackColor, 4);
        Reverse(r + kBitmapBackValue, 2);
        break;
    case kObjectRectangle:
        ConvertPenSpec(r + kShapePen);
        ConvertPaintSpec(r + kShapeFill);
        Reverse(r + kRectRadius, 4);
        break;
    case kObjectPolygon:
        ConvertPenSpec(r + kShapePen);
        ConvertPaintSpec(r + kShapeFill);
        break;
    case kObjectArc:
        ConvertPenSpec(r + kShapePen);
        ConvertPaintSpec(r + kShapeFill);
        ConvertLongs(r + kArcRadiusV, 4);
        ConvertShorts(r + kArcStart, 2);
        break;
    case kObjectLine:
        ConvertPenSpec(r + kShapePen);
        ConvertLongs(r + kLineFirstV, 4);
        break;
    default: break;
    }
    // The object link's stamp and data kind.
    if (r[kObjLinkLength] != 0) {
        // The link sits at the very end of the record, so its offset comes from the total size: a
        // record of 90 bytes with a link of 14 has it at 76. The name after the two longs is made
        // of single bytes and stays as it is.
        const int32_t link = size - r[kObjLinkLength];
        ConvertLongs(r + link + kLinkStamp, 2);
    }
}

// The handle fields of a record: stored as 0 (they mean nothing in a
// document, and a document read and written again stays the same bytes),
// and cleared on reading before the kind's data fills them, so a failure
// frees only what was made.
void ZeroHandleFields(uint8_t* r) {
    // The offsets depend on the kind byte, so the kind must be valid and the record as long as
    // that kind needs. The reader makes sure of both through RecordLengthFits before it gets here.
    auto zero = [r](int32_t at) { std::memset(r + at, 0, 4); };
    switch (r[kObjKind]) {
    case kObjectText:
        zero(int32_t(kTextCache) + kCachePixels);
        zero(kTextEdit);
        zero(kTextFieldRefs);
        break;
    case kObjectPicture:
        zero(int32_t(kPictCache) + kCachePixels);
        zero(kPictHandle);
        break;
    case kObjectChart: zero(kChartRecordHandle); break;
    case kObjectBitmap:
        zero(int32_t(kBitmapScaled) + kCachePixels);
        zero(int32_t(kBitmapSource) + kCachePixels);
        break;
    case kObjectPolygon: zero(kPolyPoints); break;
    case kObjectGroup: zero(kGroupMembers); break;
    default: break;
    }
}
void ClearHandleFields(Handle object) { ZeroHandleFields(TbxDeref(object)); }

// --- Writers ---

void WriteObjectList(ChartArea* area, Handle list);

// Stores justification and crOnly as one byte each, the two rectangles, the text, the style scrap
// and the field references. ReadTextObjectData takes them in the same order, so a change here
// needs the same change there.
void WriteTextObjectData(ChartArea* area, Handle object) {
    const TEHandle te = TextObjectRecord(object);
    if (!te) {
        area->writeError = kErrDocumentWriteEmpty;
        return;
    }
    TERec* rec = reinterpret_cast<TERec*>(TbxDeref(te));
    // TextEdit's -2, forced left, goes out as 0, the default justification. Only the low byte of
    // crOnly is kept: -1 becomes 0xFF, which the reader extends back to -1.
    const int8_t just = int8_t(rec->just == -2 ? 0 : rec->just);
    const uint8_t head[2] = {uint8_t(just), uint8_t(rec->crOnly & 0xFF)};
    WriteDocumentBytes(area, 2, head);
    WriteDocumentBytes(area, 8, &rec->destRect);
    WriteDocumentBytes(area, 8, &rec->viewRect);
    const int32_t length = rec->teLength;
    Handle text = rec->hText;
    const bool styled = rec->hStyle != 0;
    WriteDocumentLong(area, length);
    // An empty text writes its length alone, because WriteDocumentBytes treats a count below 1 as
    // an error.
    if (length > 0) WriteDocumentBytes(area, length, TbxDeref(text));
    // The scrap is made just for this write and is disposed below. A text without styles stores a
    // style length of 0, which the reader takes as no scrap.
    Handle scrap = styled ? GetTextStyleScrap(area, true, te) : 0;
    const int32_t styleLength = scrap ? TbxGetHandleSize(scrap) : 0;
    WriteDocumentLong(area, styleLength);
    if (styleLength > 0) WriteDocumentBytes(area, styleLength, TbxDeref(scrap));
    if (scrap) TbxDisposeHandle(scrap);
    // The field references: each its int16 size and its bytes.
    Handle refs = Handle(ObjectGet<int32_t>(object, kTextFieldRefs));
    const int16_t count = refs ? ObjectListCount(refs) : 0;
    WriteDocumentShort(area, count);
    for (int16_t i = 0; i < count && area->writeError == noErr; ++i) {
        Handle ref = ObjectListAt(refs, i);
        // A missing reference gives size 0, which WriteDocumentBytes turns into
        // kErrDocumentWriteEmpty, so the loop stops and the whole write fails.
        const int16_t size = int16_t(ref ? TbxGetHandleSize(ref) : 0);
        WriteDocumentShort(area, size);
        WriteDocumentBytes(area, size, ref ? TbxDeref(ref) : nullptr);
    }
}

// Writes the record's length, the record itself and then whatever the kind keeps outside its
// record. A group goes back through WriteObjectList, so its members follow it directly, each in
// this same form.
void WriteDrawingObject(ChartArea* area, Handle object) {
    const int32_t size = TbxGetHandleSize(object);
    // The handle fields are zeroed in a copy, as the live object still needs its own.
    std::vector<uint8_t> record(TbxDeref(object), TbxDeref(object) + size);
    if (size >= kObjKindData + 4) ZeroHandleFields(record.data());
    WriteDocumentLong(area, size);
    WriteDocumentBytes(area, size, record.data());
    switch (ObjectKind(object)) {
    case kObjectText: WriteTextObjectData(area, object); break;
    case kObjectPicture: WriteHandleData(area, Handle(ObjectGet<int32_t>(object, kPictHandle))); break;
    case kObjectChart: WriteChartData(area, Handle(ObjectGet<int32_t>(object, kChartRecordHandle))); break;
    case kObjectBitmap: WriteHandleData(area, Handle(ObjectGet<int32_t>(object, int32_t(kBitmapSource) + kCachePixels))); break;
    case kObjectPolygon: {
        Handle points = Handle(ObjectGet<int32_t>(object, kPolyPoints));
        const int16_t count = points ? PointCount(points) : 0;
        WriteDocumentShort(area, count);
        // The point handle opens with its int16 count, which has just been written, so the points
        // start 2 bytes in, 8 bytes each. A polygon without points fails here with
        // kErrDocumentWriteEmpty, and the reader likewise refuses a count below 1.
        WriteDocumentBytes(area, 8 * int32_t(count), points ? TbxDeref(points) + 2 : nullptr);
        break;
    }
    case kObjectGroup: WriteObjectList(area, Handle(ObjectGet<int32_t>(object, kGroupMembers))); break;
    default: break;
    }
}

// A missing list is stored as a count of 0, just like an empty one.
void WriteObjectList(ChartArea* area, Handle list) {
    const int16_t count = list ? ObjectListCount(list) : 0;
    WriteDocumentShort(area, count);
    for (int16_t i = 0; i < count && area->writeError == noErr; ++i) WriteDrawingObject(area, ObjectListAt(list, i));
}

// Each link goes out as a fixed-size reference, the number of objects it covers and their ids. The
// objects themselves are not repeated, so the object list has to come earlier in the document for
// the ids to be found on reading.
void WriteHotLinkList(ChartArea* area) {
    WriteDocumentShort(area, CountHotLinks(area->hotLinkList));
    for (Handle node = area->hotLinkList; node && area->writeError == noErr; node = HotLinkNext(node)) {
        // Zeroed first so that the bytes after a short name are the same on each write.
        uint8_t reference[kHotLinkReferenceSize] = {0};
        const FourCharCode kind = HotLinkKind(node);
        std::memcpy(reference, &kind, 4);
        const uint8_t* name = HotLinkName(node);
        std::memcpy(reference + 4, name, size_t(std::min<uint8_t>(name[0], kMostHotLinkName)) + 1);
        WriteDocumentBytes(area, kHotLinkReferenceSize, reference);
        Handle objects = HotLinkObjects(node);
        const int16_t count = objects ? ObjectListCount(objects) : 0;
        WriteDocumentShort(area, count);
        for (int16_t i = 0; i < count; ++i) WriteDocumentLong(area, ObjectGet<int32_t>(ObjectListAt(objects, i), kObjId));
    }
}

// --- Readers ---

OSErr ReadObjectList(ChartArea* area, int depth, Handle* list);

// Creates the text's edit record from its stored form.
OSErr ReadTextObjectData(ChartArea* area, Handle object) {
    uint8_t head[2];
    Rect rects[2];
    // Both rectangles are read in one call of 16 bytes, the destination first and the view second,
    // as the writer put them.
    if (ReadDocumentBytes(area, 2, head) != noErr || ReadDocumentBytes(area, 16, rects) != noErr)
        return area->readError;
    if (gReversed) ConvertShorts(reinterpret_cast<uint8_t*>(rects), 8);
    const int32_t length = ReadDocumentLong(area);
    if (area->readError != noErr) return area->readError;
    // The text length has to fit TextEdit's int16 length field, so 32767 is the most accepted.
    if (length < 0 || length > 32767) return area->readError = kErrDocumentBadLength;
    std::vector<uint8_t> text(size_t(std::max(length, int32_t(0))));
    if (length > 0 && ReadDocumentBytes(area, length, text.data()) != noErr) return area->readError;
    const int32_t styleLength = ReadDocumentLong(area);
    if (area->readError != noErr) return area->readError;
    // A style scrap: a run count and that many runs, within its length.
    Handle scrap = 0;
    if (styleLength < 0) return area->readError = kErrDocumentBadLength;
    if (styleLength > 0) {
        scrap = TbxNewHandle(styleLength);
        if (!scrap) return area->readError = memFullErr;
        // The scrap belongs to this function until the end, so each way out from here on has to
        // dispose it.
        if (ReadDocumentBytes(area, styleLength, TbxDeref(scrap)) != noErr) {
            TbxDisposeHandle(scrap);
            return area->readError;
        }
        uint8_t* s = TbxDeref(scrap);
        if (styleLength < 2) {
            TbxDisposeHandle(scrap);
            return area->readError = kErrDocumentBadLength;
        }
        if (gReversed) Reverse(s, 2);
        int16_t runs;
        std::memcpy(&runs, s, 2);
        // The product is worked out in int32, so even 32767 runs cannot overflow. A length of 42
        // holds two runs, 2 + 2 * 20; three would need 62 and are refused.
        if (runs < 0 || 2 + int32_t(runs) * kTextRunBytes > styleLength) {
            TbxDisposeHandle(scrap);
            return area->readError = kErrDocumentBadLength;
        }
        for (int16_t k = 0; gReversed && k < runs; ++k) {
            uint8_t* run = s + 2 + k * kTextRunBytes;
            // A run is a long, three int16, two single bytes that need no swap, and four more
            // int16, 20 bytes together.
            Reverse(run, 4);
            ConvertShorts(run + 4, 3);
            ConvertShorts(run + 12, 4);
        }
        // A run starting outside its text is dropped.
        int16_t kept = 0;
        for (int16_t k = 0; k < runs; ++k) {
            uint8_t* run = s + 2 + k * kTextRunBytes;
            int32_t start;
            std::memcpy(&start, run, 4);
            if (start < 0 || start > length) continue;
            // Kept runs move down over dropped ones. With a text of 10 characters and runs
            // starting at 0, 14 and 6, the run at 6 moves to the second place and the count
            // becomes 2. A start equal to the length is still kept.
            std::memmove(s + 2 + kept * kTextRunBytes, run, kTextRunBytes);
            ++kept;
        }
        std::memcpy(s, &kept, 2);
    }
    // The field references.
    const int16_t count = ReadDocumentShort(area);
    if (area->readError == noErr && count < 0) area->readError = kErrDocumentBadLength;
    Handle refs = 0;
    // A count of 0 leaves refs null, so an object without references gets a 0 in its field.
    if (area->readError == noErr && count > 0 && NewObjectList(count, &refs) != noErr) area->readError = memFullErr;
    for (int16_t i = 0; area->readError == noErr && i < count; ++i) {
        const int16_t size = ReadDocumentShort(area);
        if (area->readError != noErr) break;
        // Every reference begins with six int16.
        if (size < 12) {
            area->readError = kErrDocumentBadLength;
            break;
        }
        Handle ref = NewChartHandle(size);
        if (!ref) {
            area->readError = memFullErr;
            break;
        }
        // The reference goes into the list before its bytes are read, so disposing the list after
        // a failed read frees this one too.
        ObjectListPut(refs, i, ref);
        if (ReadDocumentBytes(area, size, TbxDeref(ref)) != noErr) break;
        // Only the six leading int16 are swapped; the rest of the reference keeps its stored
        // bytes.
        if (gReversed) ConvertShorts(TbxDeref(ref), 6);
    }
    TEHandle te = 0;
    // The edit record is made last, once everything has been read. A failure therefore has only
    // the scrap and the references to give back, and the object's fields are still 0.
    if (area->readError == noErr && NewTextEditRecord(area, &rects[0], &rects[1], &te) != noErr)
        area->readError = memFullErr;
    if (area->readError != noErr) {
        if (scrap) TbxDisposeHandle(scrap);
        DisposeFieldReferenceList(&refs);
        return area->readError;
    }
    TERec* rec = reinterpret_cast<TERec*>(TbxDeref(te));
    // Both settings go in before the text is inserted, and CalcTextEdit then runs over the
    // finished record.
    rec->just = int8_t(head[0]);
    rec->crOnly = int16_t(int8_t(head[1]));
    InsertStyledText(area, false, text.data(), length, scrap, te);
    CalcTextEdit(area, te);
    if (scrap) TbxDisposeHandle(scrap);
    // From here the object owns the edit record and the references, and disposing the object has
    // to free them.
    ObjectPut<int32_t>(object, kTextEdit, int32_t(te));
    ObjectPut<int32_t>(object, kTextFieldRefs, int32_t(refs));
    return noErr;
}

// Builds the point handle in its memory form: the int16 count in front, then two longs for each
// point.
OSErr ReadPolygonPoints(ChartArea* area, Handle object) {
    const int16_t count = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (count < 1) return area->readError = kErrDocumentBadLength;
    Handle points = NewChartHandle(2 + 8 * int32_t(count));
    if (!points) return area->readError = memFullErr;
    // ReadDocumentShort has already put the count in native order, so it is copied as it is and
    // left out of the conversion below.
    std::memcpy(TbxDeref(points), &count, 2);
    // Stored in the object before the points are read. If that read fails, ReadDrawingObject
    // disposes the object and the handle goes with it.
    ObjectPut<int32_t>(object, kPolyPoints, int32_t(points));
    if (ReadDocumentBytes(area, 8 * int32_t(count), TbxDeref(points) + 2) != noErr) return area->readError;
    if (gReversed) ConvertLongs(TbxDeref(points) + 2, 2 * count);
    return noErr;
}

// A record's kind and length must agree: the kind's fixed record plus its
// object link (a stamp, a data kind and a name of 1 to 31 characters).
bool RecordLengthFits(const uint8_t* record, int32_t size) {
    // Looks at single bytes only, so it gives the same answer in either byte order and can run
    // before the record is converted.
    const uint8_t kind = record[kObjKind];
    if (kind < kObjectText || kind > kObjectGroup) return false;
    const uint8_t link = record[kObjLinkLength];
    const int32_t fixed = GetObjectRecordSize(kind);
    if (link == 0) return size == fixed;
    // A link takes 9 bytes besides its name's characters: two longs and the length byte. A name of
    // 5 makes a link of 14, and the length byte inside the record must then say 5 as well.
    if (link < 10 || link > 9 + kMostHotLinkName || size != fixed + link) return false;
    return record[fixed + kLinkName] == link - 9;
}

// Reads one record, checks it, converts it, and then lets the kind's reader fill in the handle
// fields. The kind's readers report through area->readError, which is tested once after the
// switch; on an error the partly filled object is disposed and the caller gets none.
OSErr ReadDrawingObject(ChartArea* area, int depth, Handle* object) {
    *object = 0;
    const int32_t size = ReadDocumentLong(area);
    if (area->readError != noErr) return area->readError;
    // The lower bound keeps the common fields inside the handle, and RecordLengthFits then asks
    // for the exact length of the kind.
    if (size < kObjKindData || size > 256) return area->readError = kErrDocumentBadLength;
    Handle h = NewChartHandle(size);
    if (!h) return area->readError = memFullErr;
    if (ReadDocumentBytes(area, size, TbxDeref(h)) != noErr || !RecordLengthFits(TbxDeref(h), size)) {
        if (area->readError == noErr) area->readError = kErrDocumentBadLength;
        // The handle is freed plainly here, not as a drawing object, because its handle fields
        // still hold whatever the document had in them.
        DisposeChartHandle(h);
        return area->readError;
    }
    uint8_t* r = TbxDeref(h);
    if (gReversed) ConvertObjectRecord(r, size);
    // Selected, editing, saved selection, marked and deleted do not last.
    r[2] &= 0xED;
    // Together the two masks clear five flags: 0xED drops bits 0x10 and 0x02 of the byte at 2, and
    // 0x1F drops the top three bits of the byte at 3.
    r[3] &= 0x1F;
    ClearHandleFields(h);
    switch (ObjectKind(h)) {
    case kObjectText: ReadTextObjectData(area, h); break;
    case kObjectPicture: {
        Handle picture = 0;
        if (ReadHandleData(area, &picture) == noErr && picture) {
            // A QuickDraw picture starts with its int16 size and a rectangle of four more, 10
            // bytes in all. Only this head is swapped, and a shorter handle is left alone.
            if (gReversed && TbxGetHandleSize(picture) >= 10) ConvertShorts(TbxDeref(picture), 5);
            ObjectPut<int32_t>(h, kPictHandle, int32_t(picture));
        }
        break;
    }
    case kObjectChart: {
        Handle record = 0;
        if (ReadChartData(area, &record) == noErr) ObjectPut<int32_t>(h, kChartRecordHandle, int32_t(record));
        break;
    }
    case kObjectBitmap: {
        Handle pixels = 0;
        if (ReadHandleData(area, &pixels) == noErr) {
            ObjectPut<int32_t>(h, int32_t(kBitmapSource) + kCachePixels, int32_t(pixels));
            // The byte count is taken from the pixels really read, not from the number in the
            // stored record.
            if (pixels) ObjectPut<int32_t>(h, int32_t(kBitmapSource) + kCacheByteCount, TbxGetHandleSize(pixels));
            // Reading the pixels allocates memory, so the pointer is taken afresh from the handle.
            r = TbxDeref(h);
            r[int32_t(kBitmapSource) + kCacheWorldFlag] = 0;
            // Whatever depth the record stored, the source is marked as 1 bit deep, with the world
            // flag off.
            ObjectPut<int16_t>(h, int32_t(kBitmapSource) + kCacheDepth, 1);
        }
        break;
    }
    case kObjectPolygon: ReadPolygonPoints(area, h); break;
    case kObjectGroup: {
        Handle members = 0;
        // The top list is read at depth 0 and each group adds 1. The limit bounds the recursion,
        // so a document of endlessly nested groups cannot use up the stack.
        if (depth >= kMostGroupNesting) area->readError = kErrDocumentBadLength;
        else if (ReadObjectList(area, depth + 1, &members) == noErr)
            ObjectPut<int32_t>(h, kGroupMembers, int32_t(members));
        break;
    }
    default: break;
    }
    if (area->readError != noErr) {
        // Works at any stage, as fields not filled yet were cleared before the switch.
        DisposeDrawingObject(area, &h);
        return area->readError;
    }
    *object = h;
    return noErr;
}

// Gives back either a complete list or none. An empty list is still a real handle with a count of
// 0, so a null result means failure.
OSErr ReadObjectList(ChartArea* area, int depth, Handle* list) {
    *list = 0;
    const int16_t count = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (count < 0 || count > kMaxListObjects) return area->readError = kErrDocumentBadLength;
    Handle made = 0;
    if (NewObjectList(count, &made) != noErr) return area->readError = memFullErr;
    for (int16_t i = 0; i < count; ++i) {
        Handle object = 0;
        if (ReadDrawingObject(area, depth, &object) != noErr) {
            // The list was made for the full count, but only the first i places hold objects. If
            // the fourth object fails, the count is set to 3 and just those three are disposed.
            SetObjectListCount(i, made);
            DisposeObjectList(area, &made);
            return area->readError;
        }
        ObjectListPut(made, i, object);
    }
    *list = made;
    return noErr;
}

// The hot links, each covering objects looked up by id (members of groups
// too); an id the document does not hold refuses it with -36.
OSErr ReadHotLinkList(ChartArea* area, Handle objects, Handle* head) {
    *head = 0;
    const int16_t count = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (count < 0) return area->readError = kErrDocumentBadLength;
    // Stands in as the owner of the new list, so that AppendHotLink can be used while the real
    // area keeps its old links until the whole document has been read.
    ChartArea holder{};
    for (int16_t i = 0; i < count && area->readError == noErr; ++i) {
        uint8_t reference[kHotLinkReferenceSize];
        if (ReadDocumentBytes(area, kHotLinkReferenceSize, reference) != noErr) break;
        // Only the kind is a long; the name behind it is a length byte and characters.
        if (gReversed) Reverse(reference, 4);
        if (reference[4] > kMostHotLinkName) {
            area->readError = kErrDocumentBadLength;
            break;
        }
        const int16_t ids = ReadDocumentShort(area);
        if (area->readError == noErr && ids < 0) area->readError = kErrDocumentBadLength;
        Handle covered = 0;
        if (area->readError == noErr && NewObjectList(ids, &covered) != noErr) area->readError = memFullErr;
        for (int16_t k = 0; area->readError == noErr && k < ids; ++k) {
            const int32_t id = ReadDocumentLong(area);
            if (area->readError != noErr) break;
            Handle object = FindObjectById(objects, id, true);
            if (!object) {
                area->readError = fnfErr;
                break;
            }
            // The link's list refers to objects that the document's object list owns; it holds no
            // copies of them.
            ObjectListPut(covered, k, object);
        }
        if (area->readError != noErr) {
            // Frees only the list handle. DisposeObjectList would free the objects as well, and
            // the caller still owns those.
            DisposeChartHandle(covered);
            break;
        }
        FourCharCode kind;
        std::memcpy(&kind, reference, 4);
        Handle node = NewHotLinkNode(reference + 4, kind, covered);
        if (!node) {
            DisposeChartHandle(covered);
            area->readError = memFullErr;
            break;
        }
        // The node holds the covered list from here on, so a later failure frees it through
        // FreeHotLinkList.
        AppendHotLink(&holder, node);
    }
    if (area->readError != noErr) {
        FreeHotLinkList(&holder.hotLinkList);
        return area->readError;
    }
    *head = holder.hotLinkList;
    return noErr;
}

// The settings block (converted when the document is of the other order)
// and the print record (none when its length is 0).
OSErr ReadAreaSettings(ChartArea* area, uint8_t* settings, Handle* printRecord) {
    *printRecord = 0;
    const int32_t length = ReadDocumentLong(area);
    if (area->readError != noErr) return area->readError;
    // The length must match exactly, because the caller's buffer has just kAreaSettingsSize bytes.
    if (length != kAreaSettingsSize) return area->readError = kErrDocumentBadLength;
    if (ReadDocumentBytes(area, length, settings) != noErr) return area->readError;
    if (gReversed) ConvertSettings(settings);
    const int16_t recordLength = ReadDocumentShort(area);
    if (area->readError != noErr) return area->readError;
    if (recordLength > kPrintRecordBytes) return area->readError = kErrDocumentBadLength;
    if (recordLength <= 0) return noErr;
    // The handle always gets the full size, even when fewer bytes are stored, so that
    // ConvertPrintRecord and WriteAreaSettings find the length they expect.
    Handle record = NewChartHandle(kPrintRecordBytes);
    if (!record) return area->readError = memFullErr;
    if (ReadDocumentBytes(area, recordLength, TbxDeref(record)) != noErr) {
        DisposeChartHandle(record);
        return area->readError;
    }
    if (gReversed) ConvertPrintRecord(TbxDeref(record));
    *printRecord = record;
    return noErr;
}

// The settings block and the print record of a document; the print
// record's handle in the settings goes out as 0.
void WriteAreaSettings(ChartArea* area) {
    uint8_t settings[kAreaSettingsSize];
    std::memcpy(settings, area->settings, kAreaSettingsSize);
    // Zeroed in a local copy; the area keeps its handle. The record's contents follow the block,
    // and the reader puts a new handle into this field.
    std::memset(settings + kSetPrintRecord, 0, 4);
    WriteDocumentLong(area, kAreaSettingsSize);
    WriteDocumentBytes(area, kAreaSettingsSize, settings);
    Handle record = Handle(area->Get<int32_t>(kSetPrintRecord));
    if (record && TbxGetHandleSize(record) >= kPrintRecordBytes) {
        WriteDocumentShort(area, int16_t(kPrintRecordBytes));
        WriteDocumentBytes(area, kPrintRecordBytes, TbxDeref(record));
    } else {
        // A missing or too short print record is stored as length 0, and the document then loads
        // with none.
        WriteDocumentShort(area, 0);
    }
}

} // namespace

// --- The stream ---

bool DocumentBytesReversed() { return gReversed; }

void ConvertShorts(uint8_t* bytes, int count) {
    if (!gReversed) return;
    for (int i = 0; i < count; ++i) Reverse(bytes + 2 * i, 2);
}

void ConvertLongs(uint8_t* bytes, int count) {
    if (!gReversed) return;
    for (int i = 0; i < count; ++i) Reverse(bytes + 4 * i, 4);
}

// The value at kPaintValue is swapped only in mode 1; in other modes its bytes stay as stored. The
// mode is a single byte, so it can be tested in either order.
void ConvertPaintSpec(uint8_t* paint) {
    if (!gReversed) return;
    Reverse(paint + kPaintColor, 4);
    if (paint[kPaintMode] == 1) Reverse(paint + kPaintValue, 2);
}

// A pen begins with a paint, so the paint conversion works on the same address and only the width
// is added.
void ConvertPenSpec(uint8_t* pen) {
    if (!gReversed) return;
    ConvertPaintSpec(pen);
    Reverse(pen + kPenWidth, 2);
}

// Copies from the memory handle if there is one, else from the file. After a failure the
// destination may be unset, so callers have to look at the result or at readError.
OSErr ReadDocumentBytes(ChartArea* area, int32_t count, void* destination) {
    if (area->readError != noErr) return area->readError;
    if (count < 1) return area->readError = kErrDocumentBadLength;
    if (area->streamHandle) {
        // Subtracting on the size side avoids an overflow that position plus count could have.
        // With a size of 100 and a count of 8, position 92 still reads and 93 is past the end.
        if (area->readPosition > area->readSize - count) return area->readError = kErrDocumentPastEnd;
        std::memcpy(destination, TbxDeref(area->streamHandle) + area->readPosition, size_t(count));
        area->readPosition += count;
        return noErr;
    }
    int32_t n = count;
    area->readError = TbxFSRead(area->readFile, &n, destination);
    return area->readError;
}

// A count below 1 is an error and not a no-op, so callers skip this call for data that may
// properly be empty.
OSErr WriteDocumentBytes(ChartArea* area, int32_t count, const void* source) {
    if (area->writeError != noErr) return area->writeError;
    if (count < 1) return area->writeError = kErrDocumentWriteEmpty;
    if (area->streamHandle) {
        // The handle grows in steps of 1024, which saves a resize on each small write. At position
        // 1020 of 1024, a write of 10 bytes takes the capacity to 2048. The spare bytes at the end
        // are cut off by the caller when the write is done.
        if (area->writePosition > area->writeCapacity - count) {
            int32_t capacity = area->writeCapacity;
            while (capacity - count < area->writePosition) capacity += 1024;
            TbxSetHandleSize(area->streamHandle, capacity);
            // The new capacity is recorded only after the resize has worked, so it never exceeds
            // the handle's real size.
            if ((area->writeError = TbxMemError()) != noErr) return area->writeError;
            area->writeCapacity = capacity;
        }
        std::memcpy(TbxDeref(area->streamHandle) + area->writePosition, source, size_t(count));
        area->writePosition += count;
        return noErr;
    }
    int32_t n = count;
    area->writeError = TbxFSWrite(area->writeFile, &n, source);
    return area->writeError;
}

// Returns 0 on failure, which can also be a stored value, so callers test readError before they
// trust the number. ReadDocumentLong works alike.
int16_t ReadDocumentShort(ChartArea* area) {
    uint8_t b[2] = {0, 0};
    if (ReadDocumentBytes(area, 2, b) != noErr) return 0;
    if (gReversed) Reverse(b, 2);
    int16_t v;
    std::memcpy(&v, b, 2);
    return v;
}

int32_t ReadDocumentLong(ChartArea* area) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (ReadDocumentBytes(area, 4, b) != noErr) return 0;
    if (gReversed) Reverse(b, 4);
    int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

void WriteDocumentShort(ChartArea* area, int16_t value) { WriteDocumentBytes(area, 2, &value); }
void WriteDocumentLong(ChartArea* area, int32_t value) { WriteDocumentBytes(area, 4, &value); }

// The ten bytes are not swapped for gReversed: the writer stores them just as DoubleToMacExtended
// lays them out, and they go back unchanged. A failed read gives 0.
double ReadDocumentReal(ChartArea* area) {
    uint8_t extended[10];
    double value = 0;
    if (ReadDocumentBytes(area, 10, extended) == noErr) MacExtendedToDouble(extended, &value);
    return value;
}

void WriteDocumentReal(ChartArea* area, double value) {
    uint8_t extended[10];
    DoubleToMacExtended(value, extended);
    WriteDocumentBytes(area, 10, extended);
}

OSErr ReadHandleData(ChartArea* area, Handle* block) {
    *block = 0;
    const int32_t length = ReadDocumentLong(area);
    // A negative length stands for no handle at all and leaves the block null with noErr, so
    // success alone does not mean that there is a handle.
    if (area->readError != noErr || length < 0) return area->readError;
    // A stored length must fit in what is left of a memory block.
    if (area->streamHandle && length > area->readSize - area->readPosition)
        return area->readError = kErrDocumentPastEnd;
    Handle h = NewChartHandle(length);
    if (!h) return area->readError = memFullErr;
    if (length > 0 && ReadDocumentBytes(area, length, TbxDeref(h)) != noErr) {
        DisposeChartHandle(h);
        return area->readError;
    }
    *block = h;
    return noErr;
}

// Stores -1 for a null handle and 0 for an empty one, so that reading can tell the two apart.
void WriteHandleData(ChartArea* area, Handle block) {
    const int32_t length = block ? TbxGetHandleSize(block) : -1;
    WriteDocumentLong(area, length);
    if (length > 0) WriteDocumentBytes(area, length, TbxDeref(block));
}

// --- Whole documents ---

OSErr WriteChartDocument(ChartArea* area, Handle memory, int16_t file) {
    // Starts a fresh stream. Each step below runs only while there is no error, and their order is
    // the document's layout, which ReadChartDocument follows.
    BeginWriting(area, memory, file);
    int32_t fileLength = 0;
    if (!memory) {
        // The old length is noted before writing, to tell at the end whether the file has to be
        // cut.
        area->writeError = TbxGetEOF(file, &fileLength);
        if (area->writeError == noErr) area->writeError = TbxSetFPos(file, fsFromStart, 0);
    }
    WriteDocumentLong(area, int32_t(kDocumentMagic));
    WriteDocumentLong(area, kChartDocumentVersion);
    // These three int16 fill the 6 bytes after the version, which the reader skips.
    WriteDocumentShort(area, 1);
    WriteDocumentShort(area, 0);
    WriteDocumentShort(area, 0);
    if (area->writeError == noErr) WriteAreaSettings(area);
    if (area->writeError == noErr) WriteObjectList(area, area->objectList);
    if (area->writeError == noErr) WriteHotLinkList(area);
    if (area->writeError == noErr) {
        if (memory) {
            // Cuts off what is left of the last 1024-byte step, so the handle ends with the
            // document.
            TbxSetHandleSize(memory, area->writePosition);
            area->writeError = TbxMemError();
        } else {
            int32_t mark = 0;
            area->writeError = TbxGetFPos(file, &mark);
            // A shorter document written over a longer one would leave old bytes behind it. If the
            // file had 5000 bytes and the mark is now at 3200, the file is cut to 3200; a mark at
            // or past the old end needs no cut.
            if (area->writeError == noErr && mark < fileLength) area->writeError = TbxSetEOF(file, mark);
            if (area->writeError == noErr) area->writeError = TbxFlushVol(nullptr, area->documentVolume);
        }
    }
    area->streamHandle = 0;
    area->writeFile = 0;
    return area->writeError;
}

// Loads a document from memory or a file into the area. All of it is read into locals first, so a
// failure leaves the area's settings, objects and links as they were; only the stream's fields
// have changed.
OSErr ReadChartDocument(ChartArea* area, Handle memory, int16_t file) {
    gReversed = false;
    area->streamHandle = memory;
    area->readFile = memory ? 0 : file;
    area->readPosition = 0;
    area->readSize = memory ? TbxGetHandleSize(memory) : 0;
    area->readError = noErr;
    // The header: the magic in either order, the version.
    uint32_t magic = 0;
    OSErr err = ReadDocumentBytes(area, 4, &magic);
    // The magic is read raw, before the order is known. If it matches only after being reversed,
    // gReversed is set and each later number is swapped; if neither way matches, this is no chart
    // document.
    if (err == noErr && magic != kDocumentMagic) {
        Reverse(reinterpret_cast<uint8_t*>(&magic), 4);
        if (magic == kDocumentMagic) gReversed = true;
        else err = kErrNotAChartDocument;
    }
    int32_t version = 0;
    if (err == noErr) {
        version = ReadDocumentLong(area);
        err = area->readError;
    }
    if (err == noErr && version < kOldestChartDocumentVersion) err = kErrDocumentTooOld;
    if (err == noErr && version > kChartDocumentVersion) err = kErrDocumentTooNew;
    if (err == noErr) {
        // Kept in the area so that readers further down the stream can see which version they are
        // reading.
        area->streamVersion = version;
        uint8_t ignored[6];
        err = ReadDocumentBytes(area, 6, ignored);
    }
    // The settings block and the print record, into copies of their own.
    std::vector<uint8_t> settings(kAreaSettingsSize, 0);
    Handle printRecord = 0;
    if (err == noErr) err = ReadAreaSettings(area, settings.data(), &printRecord);
    Handle objects = 0, hotLinks = 0;
    if (err == noErr) err = ReadObjectList(area, 0, &objects);
    if (err == noErr) err = ReadHotLinkList(area, objects, &hotLinks);
    if (err == noErr) {
        // The area takes what was read; what it held goes.
        Handle oldRecord = Handle(area->Get<int32_t>(kSetPrintRecord));
        // Has to come before the new settings are copied in, because the old handle is stored
        // inside the old settings.
        DisposeChartHandle(oldRecord);
        DisposeObjectList(area, &area->objectList);
        FreeHotLinkList(&area->hotLinkList);
        std::memcpy(area->settings, settings.data(), kAreaSettingsSize);
        // The settings from the stream hold no usable handle in this field, so the one just made
        // is put in its place.
        area->Put<int32_t>(kSetPrintRecord, int32_t(printRecord));
        area->objectList = objects;
        area->hotLinkList = hotLinks;
        // The edited text and the selection group are forgotten along with the old objects, which
        // have just been disposed.
        area->editedText = 0;
        area->selectionGroup = 0;
        area->duplicateOffsetSet = 0;
    } else {
        // The hot links need no cleanup here: they are read last, and ReadHotLinkList frees its
        // own on an error.
        DisposeChartHandle(printRecord);
        DisposeObjectList(area, &objects);
    }
    area->streamHandle = 0;
    area->readFile = 0;
    gReversed = false;
    return err;
}

// --- Pieces and the private block ---

namespace {

// Runs a piece writer at the end of the handle: what it appended is kept,
// or the handle is cut back to its old end on an error.
template <typename Writer> OSErr AppendDocumentPiece(ChartArea* area, int32_t* length, Handle handle, Writer write) {
    *length = 0;
    const int32_t start = TbxGetHandleSize(handle);
    BeginWriting(area, handle, 0);
    // Makes the stream go on at the handle's old end and keeps the bytes before it; the first
    // write then grows the handle.
    area->writePosition = area->writeCapacity = start;
    write();
    OSErr err = area->writeError;
    if (err == noErr) {
        TbxSetHandleSize(handle, area->writePosition);
        err = TbxMemError();
    }
    // The length is set only on success, so a caller that fails sees 0 and a handle of its former
    // size.
    if (err != noErr) TbxSetHandleSize(handle, start);
    else *length = area->writePosition - start;
    area->streamHandle = 0;
    return err;
}

// Takes the order as a parameter instead of using gReversed, so a possible header can be tried
// before the flag is set. Copying the bytes out also allows any alignment, as a block may start at
// any offset.
int32_t HeaderLong(const uint8_t* header, int index, bool reversed) {
    uint8_t b[4];
    std::memcpy(b, header + 4 * index, 4);
    if (reversed) Reverse(b, 4);
    int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// A header that can open a block of the handle from the offset.
bool HeaderFits(const uint8_t* header, int32_t offset, int32_t size, bool reversed) {
    const int32_t version = HeaderLong(header, 1, reversed), total = HeaderLong(header, 2, reversed);
    if (version < kOldestChartDocumentVersion || version > kChartDocumentVersion) return false;
    // The total counts the header and must be even, since BuildPrivateScrap pads odd blocks.
    if (total < kScrapHeaderSize || (total & 1) || total > size - offset) return false;
    for (int piece = 0; piece < 3; ++piece) {
        const int32_t at = HeaderLong(header, 3 + 2 * piece, reversed), length = HeaderLong(header, 4 + 2 * piece, reversed);
        if (length < 0 || length > total) return false;
        // Offsets count from the start of the block. With a total of 200, a piece of 50 may start
        // at 150 at the latest. The offset of an empty piece is not looked at.
        if (length > 0 && (at < kScrapHeaderSize || at > total - length)) return false;
    }
    return true;
}

// The reading stream over one piece of a block.
void ReadPiece(ChartArea* area, Handle handle, int32_t from, int32_t length) {
    area->streamHandle = handle;
    area->readFile = 0;
    area->readPosition = from;
    // The end of the piece counts as the end of the stream, so a damaged piece cannot read on into
    // the next one. Positions are counted from the start of the handle.
    area->readSize = from + length;
    area->readError = noErr;
}

} // namespace

OSErr AppendAreaSettings(ChartArea* area, int32_t* length, Handle handle) {
    return AppendDocumentPiece(area, length, handle, [area] { WriteAreaSettings(area); });
}

OSErr AppendObjectListPiece(ChartArea* area, int32_t* length, Handle list, Handle handle) {
    return AppendDocumentPiece(area, length, handle, [area, list] { WriteObjectList(area, list); });
}

OSErr AppendHotLinkList(ChartArea* area, int32_t* length, Handle handle) {
    return AppendDocumentPiece(area, length, handle, [area] { WriteHotLinkList(area); });
}

// Puts the magic and version into the caller's header as well as at the end of the handle.
// BuildPrivateScrap relies on this, because it completes that same header and copies it over the
// appended one.
OSErr AppendScrapHeader(ChartArea*, uint8_t* header, Handle handle) {
    if (!header || !handle) return paramErr;
    const int32_t magic = int32_t(kDocumentMagic), version = kChartDocumentVersion;
    std::memcpy(header, &magic, 4);
    std::memcpy(header + 4, &version, 4);
    return TbxPtrAndHand(header, handle, kScrapHeaderSize);
}

// Appends a block in two passes: a header to hold the place, then the pieces, and last the header
// again with the real offsets and lengths. On an error the handle is cut back to its old size.
OSErr BuildPrivateScrap(ChartArea* area, bool withSettings, Handle list, Handle handle) {
    const int32_t start = TbxGetHandleSize(handle);
    uint8_t header[kScrapHeaderSize] = {0};
    OSErr err = AppendScrapHeader(area, header, handle);
    int32_t pieces[6] = {0, 0, 0, 0, 0, 0};
    if (err == noErr && withSettings) {
        // Offsets are relative to the block's start, so the block stays valid behind a picture or
        // any other bytes. A piece left out keeps offset and length 0.
        pieces[0] = TbxGetHandleSize(handle) - start;
        err = AppendAreaSettings(area, &pieces[1], handle);
    }
    if (err == noErr && list) {
        pieces[2] = TbxGetHandleSize(handle) - start;
        err = AppendObjectListPiece(area, &pieces[3], list, handle);
        // Links are stored only with the area's full object list, because their ids must all be
        // found among the objects of the same block.
        if (err == noErr && withSettings && area->hotLinkList && list == area->objectList) {
            pieces[4] = TbxGetHandleSize(handle) - start;
            err = AppendHotLinkList(area, &pieces[5], handle);
        }
    }
    if (err == noErr) {
        int32_t total = TbxGetHandleSize(handle) - start;
        // A block of 301 bytes gets one zero byte and is recorded as 302; HeaderFits refuses an
        // odd total.
        if (total & 1) {
            const uint8_t zero = 0;
            err = TbxPtrAndHand(&zero, handle, 1);
            ++total;
        }
        std::memcpy(header + 8, &total, 4);
        std::memcpy(header + 12, pieces, sizeof pieces);
    }
    if (err != noErr) {
        TbxSetHandleSize(handle, start);
        return err;
    }
    std::memcpy(TbxDeref(handle) + start, header, kScrapHeaderSize);
    return noErr;
}

// Returns the block's offset, or -1 if there is none, and leaves its byte order in gReversed.
// ReadPrivateBlock depends on that flag, so no other document read may come between the two calls.
int32_t FindPrivateBlock(ChartArea*, Handle handle) {
    gReversed = false;
    const int32_t size = handle ? TbxGetHandleSize(handle) : 0;
    const uint8_t* bytes = handle ? TbxDeref(handle) : nullptr;
    uint8_t native[4], reversed[4];
    const int32_t magic = int32_t(kDocumentMagic);
    std::memcpy(native, &magic, 4);
    std::memcpy(reversed, native, 4);
    std::reverse(reversed, reversed + 4);
    // The whole handle is searched for the native order first, and only then for the reversed one.
    for (int order = 0; order < 2; ++order) {
        const uint8_t* pattern = order == 0 ? native : reversed;
        for (int32_t at = 0; at + kScrapHeaderSize <= size; ++at) {
            if (std::memcmp(bytes + at, pattern, 4) != 0) continue;
            // A picture that merely holds these bytes is no block.
            if (!HeaderFits(bytes + at, at, size, order == 1)) continue;
            gReversed = order == 1;
            return at;
        }
    }
    return -1;
}

// Reads through the area's stream and gives settings and links to the target. Without a target
// only the objects are read. The objects come back in the list and belong to the caller, while the
// target's own object list is not changed.
OSErr ReadPrivateBlock(ChartArea* area, ChartArea* target, Handle* list, int32_t offset, Handle handle) {
    *list = 0;
    const int32_t size = handle ? TbxGetHandleSize(handle) : 0;
    const bool reversed = gReversed;
    if (offset < 0 || offset > size - kScrapHeaderSize || !HeaderFits(TbxDeref(handle) + offset, offset, size, reversed)) {
        gReversed = false;
        return kErrNotAChartDocument;
    }
    int32_t fields[9];
    // All nine longs are read up front: magic, version and total, then an offset and a length each
    // for settings, objects and links.
    for (int i = 0; i < 9; ++i) fields[i] = HeaderLong(TbxDeref(handle) + offset, i, reversed);
    area->streamVersion = fields[1];
    OSErr err = noErr;
    std::vector<uint8_t> settings;
    Handle printRecord = 0;
    if (target && fields[4] > 0) {
        ReadPiece(area, handle, offset + fields[3], fields[4]);
        settings.assign(kAreaSettingsSize, 0);
        err = ReadAreaSettings(area, settings.data(), &printRecord);
    }
    Handle objects = 0, hotLinks = 0;
    if (err == noErr && fields[6] > 0) {
        ReadPiece(area, handle, offset + fields[5], fields[6]);
        err = ReadObjectList(area, 0, &objects);
    }
    // Links need the objects just read, as their ids are looked up there and nowhere else.
    if (err == noErr && target && objects && fields[8] > 0) {
        ReadPiece(area, handle, offset + fields[7], fields[8]);
        err = ReadHotLinkList(area, objects, &hotLinks);
    }
    area->streamHandle = 0;
    gReversed = false;
    // Links are the last piece, so after an error there are none to free, and the target has not
    // been touched yet.
    if (err != noErr) {
        DisposeChartHandle(printRecord);
        DisposeObjectList(area, &objects);
        return err;
    }
    if (target && !settings.empty()) {
        DisposeChartHandle(Handle(target->Get<int32_t>(kSetPrintRecord)));
        std::memcpy(target->settings, settings.data(), kAreaSettingsSize);
        target->Put<int32_t>(kSetPrintRecord, int32_t(printRecord));
    }
    if (target && objects) {
        // The target's links are replaced even if the block has none. The new ones refer to the
        // objects returned in the list, so both have to be kept together.
        FreeHotLinkList(&target->hotLinkList);
        target->hotLinkList = hotLinks;
    }
    *list = objects;
    return noErr;
}

void StripPrivateBlock(ChartArea* area, Handle handle) {
    const int32_t at = FindPrivateBlock(area, handle);
    const bool reversed = gReversed;
    gReversed = false;
    // Nothing is done when no block is found, or when the block starts at offset 0 with no other
    // bytes before it.
    if (at <= 0) return;
    const int32_t size = TbxGetHandleSize(handle);
    const int32_t total = HeaderLong(TbxDeref(handle) + at, 2, reversed);
    uint8_t* bytes = TbxDeref(handle);
    // Closes the gap with whatever follows the block. With 500 bytes and a block of 120 at 300,
    // the 80 bytes from 420 move to 300 and the handle shrinks to 380.
    std::memmove(bytes + at, bytes + at + total, size_t(size - at - total));
    TbxSetHandleSize(handle, size - total);
}

OSErr CopyFieldPictureData(ChartArea*, Handle value, Handle* copy) {
    *copy = 0;
    const int32_t size = value ? TbxGetHandleSize(value) : 0;
    // The copy leaves out the last 6 bytes, so the shortest value accepted, 17 bytes, gives a copy
    // of 11; one of 100 gives 94.
    if (size < 17) return kErrFieldPictureTooShort;
    Handle h = NewChartHandle(size - 6);
    if (!h) return memFullErr;
    std::memcpy(TbxDeref(h), TbxDeref(value), size_t(size - 6));
    *copy = h;
    return noErr;
}

// Frees the clipboard's objects, text and field references and then records the current scrap
// count. Without the chart's global state there is nothing to do.
void ClearClipboardState() {
    ChartGlobals* chart = ChartState();
    if (!chart) return;
    // The dispose functions want an area, and the clipboard's contents belong to none, so an empty
    // one is passed.
    ChartArea none{};
    DisposeObjectList(&none, &chart->clipboardObjects);
    TEHandle text = TEHandle(chart->clipboardText);
    DisposeTextEditRecord(&none, &text);
    chart->clipboardText = 0;
    DisposeFieldReferenceList(&chart->clipboardFieldRefs);
    chart->scrapCount = TbxInfoScrap();
}
