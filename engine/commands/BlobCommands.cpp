// The BLOB commands: whole documents into and out of BLOBs; variables,
// numbers, texts and hierarchical lists written into and read out of BLOBs
// at offsets; byte ranges copied, inserted and deleted; compression; and
// pictures encoded into and decoded out of BLOBs.
//
// A BLOB is parameter n as GetBlobParameter finds it (a BLOB variable, field,
// method parameter or element): the target's own handle, changed in place
// and bound back, or a new handle handed over when the target had none.
#include "engine/commands/CommandTable.h"
#include "engine/commands/ListCommands.h"
#include "engine/commands/ParameterItems.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/TransferFormats.h"

#include "engine/db/Compression.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/commands/DocumentCommands.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/tools/pictures/PictureWriters.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/core/memory/SerialisedValues.h"
#include "framework/foundation/PointerLists.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int16_t kReadDocumentMessage = 75;
constexpr int16_t kWriteDocumentMessage = 76;
constexpr int16_t kBlobMemoryMessage = 105;
constexpr int16_t kBlobOffsetMessage = 116;
constexpr OSErr kOffsetOutOfRange = -111;
constexpr OSErr kNoBlobData = -109;
constexpr OSErr kExpansionFailed = -10600;
constexpr int32_t kTextLimit = 32000;
constexpr int32_t kNewVariableBlobSize = 4096;
constexpr FourCharCode kEngineCreator = MakeFourCharCode("QZ06");
constexpr FourCharCode kBlobFileType = MakeFourCharCode("BLOB");
constexpr uint32_t kVariableTag = MakeFourCharCode("BLVR");
constexpr uint32_t kListTag = MakeFourCharCode("BLLS");
constexpr int32_t kListHeaderSize = 44;
constexpr int16_t kListHeaderDescription = 131;
constexpr FourCharCode kGifCode = MakeFourCharCode("GIFf");
constexpr FourCharCode kWbmpCode = MakeFourCharCode("WBMP");
constexpr FourCharCode kExporterKind = MakeFourCharCode("grex");
constexpr int32_t kPictureTrailerSize = 6;

int32_t HandleSize(Handle h) { return h ? TbxGetHandleSize(h) : 0; }

OSErr MemoryErrorOr(OSErr fallback) {
    OSErr err = TbxMemError();
    return err != noErr ? err : fallback;
}

// Whether item n is a variable reference (an offset variable), as opposed to
// the star, a value or a missing parameter.
bool IsVariableItem(CommandCall* call, int16_t n) {
    return items::IsVariableReference(items::Item(call, n));
}

// The offset variable n's value (0 when it holds no number).
int32_t ReadOffset(CommandCall* call, int16_t n) {
    int32_t offset = 0;
    if (!GetLongFromVariableParameter(call, n, &offset)) offset = 0;
    return offset;
}

// The BLOB of parameter n and the value it lives in while it is changed.
struct BlobTarget {
    CommandCall* call;
    int16_t n;
    TypedValue scratch{};
    Handle data = 0;

    BlobTarget(CommandCall* c, int16_t parameter) : call(c), n(parameter) { data = GetBlobParameter(c, n, &scratch); }
    int32_t Size() const { return HandleSize(data); }
    // Hands a handle made for a target that had none, or binds the changed
    // one back.
    void Store(Handle h, bool fresh) {
        if (fresh) SetBlobParameter(call, n, h);
        else SetBlobParameterData(call, n, h, &scratch);
    }
};

// Sizes the BLOB's handle (a new one when it has none): false, after
// message 105, when memory runs out.
bool SizeBlob(BlobTarget* blob, int64_t size, Handle* h, bool* fresh) {
    if (size > INT32_MAX) {
        ReportError(kBlobMemoryMessage, memFullErr);
        return false;
    }
    *fresh = !blob->data;
    if (*fresh) {
        *h = TbxNewHandle(int32_t(size));
        if (!*h) {
            ReportError(kBlobMemoryMessage, MemoryErrorOr(memFullErr));
            return false;
        }
        return true;
    }
    *h = blob->data;
    TbxSetHandleSize(*h, int32_t(size));
    if (OSErr err = TbxMemError(); err != noErr) {
        ReportError(kBlobMemoryMessage, err);
        return false;
    }
    return true;
}

// The common put step of the commands that write bytes into the BLOB of
// parameter 2: appended after the star (parameter 3 or 4), written at the
// offset variable's position (which moves past them at once), or replacing
// the whole BLOB. Bytes between the old end and the position become zero.
bool PutBytes(CommandCall* call, int16_t offsetParameter, const uint8_t* bytes, int32_t n) {
    BlobTarget blob(call, 2);
    const int32_t s = blob.Size();
    int64_t at = 0, size = n;
    if (IsStarParameter(call, 3) || IsStarParameter(call, 4)) {
        at = s;
        size = int64_t(s) + n;
    } else if (offsetParameter && IsVariableItem(call, offsetParameter)) {
        const int32_t d = ReadOffset(call, offsetParameter);
        if (d < 0) {
            ReportError(kBlobMemoryMessage, kOffsetOutOfRange);
            return false;
        }
        const int64_t end = int64_t(d) + n;
        SetLongVariableParameter(call, offsetParameter, int32_t(std::min<int64_t>(end, INT32_MAX)));
        at = d;
        size = std::max<int64_t>(s, end);
    }
    Handle h = 0;
    bool fresh = false;
    if (!SizeBlob(&blob, size, &h, &fresh)) return false;
    uint8_t* p = TbxDeref(h);
    if (at > s) std::memset(p + s, 0, size_t(at - s));
    if (n > 0) std::memcpy(p + at, bytes, size_t(n));
    blob.Store(h, fresh);
    return true;
}

// The bytes [offset, offset + n) of the BLOB of parameter 1, from the offset
// variable of parameter 3 (0 without it), which then moves past them. A
// range outside the BLOB reports message 116 with -111 and reads nothing.
bool GetBytes(CommandCall* call, int32_t n, uint8_t* out) {
    const bool hasOffset = IsVariableItem(call, 3);
    const int32_t offset = hasOffset ? ReadOffset(call, 3) : 0;
    BlobTarget blob(call, 1);
    if (offset < 0 || int64_t(offset) + n > blob.Size()) {
        ReportError(kBlobOffsetMessage, kOffsetOutOfRange);
        return false;
    }
    std::memcpy(out, TbxDeref(blob.data) + offset, size_t(n));
    if (hasOffset) SetLongVariableParameter(call, 3, offset + n);
    return true;
}

// Most significant byte first for byte order 1, least significant first
// (this machine's order) for any other code.
void PutInteger(uint64_t value, int width, bool bigEndian, uint8_t* out) {
    for (int i = 0; i < width; ++i) {
        int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        out[i] = uint8_t(value >> shift);
    }
}
uint64_t GetInteger(const uint8_t* bytes, int width, bool bigEndian) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        value |= uint64_t(bytes[i]) << shift;
    }
    return value;
}

void PutNumber(CommandCall* call, int width) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const bool big = GetLongParameter(call, 3) == 1;
    uint8_t bytes[4];
    PutInteger(uint32_t(GetLongParameter(call, 1)), width, big, bytes);
    if (PutBytes(call, 4, bytes, width)) SetProcessOk(1);
}

void GetNumber(CommandCall* call, int width) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SetLongResult(call, 0);
    const bool big = GetLongParameter(call, 2) == 1;
    uint8_t bytes[4];
    if (!GetBytes(call, width, bytes)) return;
    const uint64_t raw = GetInteger(bytes, width, big);
    SetLongResult(call, width == 2 ? int32_t(int16_t(raw)) : int32_t(uint32_t(raw)));
    SetProcessOk(1);
}

void SetTextResultFromBytes(CommandCall* call, const uint8_t* bytes, int32_t length) {
    Handle h = TbxNewHandle(length);
    if (!h) {
        SetTextResultFromHandle(call, 0);
        return;
    }
    if (length > 0) std::memcpy(TbxDeref(h), bytes, size_t(length));
    SetTextResultFromHandle(call, h);
    TbxDisposeHandle(h);
}

// Puts the value read for variable parameter n into it: in compiled code a
// typed variable takes it converted to its type, or refuses it with error
// 61. The value's handles pass to the variable (an element takes a copy).
void AssignToVariable(CommandCall* call, int16_t n, TypedValue* value, bool* assigned) {
    *assigned = false;
    void* item = items::Item(call, n);
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || !items::IsVariableReference(item)) {
        DisposeValue(value);
        RaiseCommandError(30, call);
        return;
    }
    VariableRef reference;
    items::ItemVariableRef(item, &reference);
    const bool copies = items::StoreCopiesValue(p, item);
    TypedValue current{};
    LocateVariable(&reference, &current);
    if (CompiledModeWord && current.type != kUndefinedValue && !ConvertForTypedVariable(&current, value)) {
        ClearVariableRefValue(&reference, &current);
        DisposeValue(value);
        RaiseCommandError(61, call);
        return;
    }
    // The content the variable held goes (an element's is our copy).
    if (reference.element == -1 || copies) DisposeValue(&current);
    StoreVariableRef(&reference, value);
    if (copies) DisposeValue(value);
    else value->type = kUndefinedValue;
    *assigned = true;
}

// Where a list is written into or read out of a BLOB: its three display
// settings, as a choice list stores them, in the BLLS header.
struct ListHeader {
    uint8_t name[32];
    uint32_t nodeIcon;
    uint8_t marker;
    uint8_t editable;
    int16_t minLineHeight;
    int32_t spare;
};
static_assert(sizeof(ListHeader) == kListHeaderSize);

// A picture as the data of an image format: GIF and WBMP through the
// engine's own writers when the platform's exporters do not list the code.
// Answers the data (the caller's) and whether the platform made it.
Handle EncodePicture(Handle picture, FourCharCode code, bool* exported) {
    *exported = false;
    // Without a picture (or with data too short to hold a frame) WBMP still
    // has its image, one white pixel; the other formats have none.
    constexpr int32_t kPictureHeaderBytes = 10;
    if (!picture || TbxGetHandleSize(picture) < kPictureHeaderBytes) return code == kWbmpCode ? WriteWbmp(0) : 0;
    ObjectPtrList* formats = ListPictureFormats(kExporterKind);
    bool listed = false;
    for (int32_t i = 1; formats && i <= formats->GetCount(); ++i) {
        auto* entry = static_cast<PictureFormatEntry*>(formats->ObjectAt(i));
        if (entry && entry->componentSubtype == code) listed = true;
    }
    if (formats) formats->RemoveAll(false);
    delete formats;
    if (listed) {
        if (Handle data = ExportPictureWithQuickTime(picture, code)) {
            *exported = true;
            return data;
        }
    }
    if (code == kGifCode) return ConvertPictureToGif(picture);
    if (code == kWbmpCode) return WriteWbmp(picture);
    return 0;
}

void PictureToBlobWithCode(CommandCall* call, FourCharCode code) {
    SetProcessOk(0);
    TypedValue pictureScratch{};
    Handle picture = GetPictureParameter(call, 1, &pictureScratch);
    bool exported = false;
    Handle data = EncodePicture(picture, code, &exported);
    if (exported) SetOKVariableLong(0);
    const int32_t length = HandleSize(data);
    BlobTarget blob(call, 2);
    Handle h = 0;
    bool fresh = false;
    bool stored = SizeBlob(&blob, length, &h, &fresh);
    if (stored) {
        if (length > 0) std::memcpy(TbxDeref(h), TbxDeref(data), size_t(length));
        blob.Store(h, fresh);
    } else if (blob.data) {
        // The BLOB could not take the data: it is left empty.
        TbxSetHandleSize(blob.data, 0);
        blob.Store(blob.data, false);
    }
    if (data) TbxDisposeHandle(data);
    if (!stored) return;
    SetProcessOk(1);
    if (exported) SetOKVariableLong(1);
}

} // namespace

// --- Documents ---

void DocumentToBlob(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    uint8_t name[256];
    OSErr err = ReadPathParameter(call, 1, name);
    if (err == noErr && name[0] == 0) err = fnfErr;
    FSSpec location{};
    if (err == noErr) err = TbxFSMakeFSSpec(0, 0, name, &location);
    int16_t ref = 0;
    // Only read: a document the user may not change can still be read.
    if (err == noErr) err = TbxFSpOpenDF(&location, fsRdPerm, &ref);
    Handle h = 0;
    if (err == noErr) {
        int32_t length = 0;
        err = TbxGetEOF(ref, &length);
        if (err == noErr && !(h = TbxNewHandle(length))) err = MemoryErrorOr(memFullErr);
        if (err == noErr) err = TbxSetFPos(ref, fsFromStart, 0);
        if (err == noErr && length > 0) {
            int32_t count = length;
            err = TbxFSRead(ref, &count, TbxDeref(h));
            if (err == noErr && count != length) err = eofErr;
        }
        TbxFSClose(ref);
    }
    if (err != noErr) {
        if (h) TbxDisposeHandle(h);
        ReportErrorWithName(kReadDocumentMessage, err, name);
        return;
    }
    SetBlobParameter(call, 2, h);
    SetProcessOk(1);
}

void BlobToDocument(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    uint8_t name[256];
    OSErr err = ReadPathParameter(call, 1, name);
    if (err == noErr && name[0] == 0) err = fnfErr;
    BlobTarget blob(call, 2);
    if (err == noErr && !blob.data) err = kNoBlobData;
    FSSpec location{};
    if (err == noErr) {
        err = TbxFSMakeFSSpec(0, 0, name, &location);
        if (err == fnfErr) {
            err = TbxFSpCreate(&location, kEngineCreator, kBlobFileType, 0);
            // Created here, so the replacement below keeps the new type.
        }
    }
    // The bytes go to a replacement that takes the document's place only
    // once they are all written: a failed write leaves the document as it
    // was (or leaves none when it was made for this call).
    FInfo info{kBlobFileType, kEngineCreator, 0};
    if (err == noErr && TbxFSpGetFInfo(&location, &info) != noErr) info = FInfo{kBlobFileType, kEngineCreator, 0};
    int16_t ref = 0;
    if (err == noErr) err = TbxFSpOpenReplacement(&location, info.fdCreator, info.fdType, &ref);
    if (err == noErr) {
        int32_t count = blob.Size();
        err = TbxSetEOF(ref, count);
        if (err == noErr) err = TbxSetFPos(ref, fsFromStart, 0);
        if (err == noErr && count > 0) {
            const int32_t wanted = count;
            err = TbxFSWrite(ref, &count, TbxDeref(blob.data));
            if (err == noErr && count != wanted) err = dskFulErr;
        }
        if (err == noErr) err = TbxFSClose(ref);
        else TbxFSDiscard(ref);
    }
    if (err != noErr) {
        ReportErrorWithName(kWriteDocumentMessage, err, name);
        return;
    }
    SetProcessOk(1);
}

// --- Variables ---

void VariableToBlob(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    void* item = nullptr;
    TypedValue value{};
    if (!ReadVariable(call, 1, &item, &value)) return;
    ProcessRecord* p = CurrentProcessRecord();
    // An element's value is a copy of our own.
    const bool ownCopy = p && p->elementIndex != -1 && !IsArrayValueType(value.type);
    const bool positioned = call->parameterCount >= 3;
    const bool star = IsStarParameter(call, 3);
    const bool hasOffset = !star && IsVariableItem(call, 3);
    int32_t position = hasOffset ? ReadOffset(call, 3) : 0;
    BlobTarget blob(call, 2);
    const bool fresh = !blob.data;
    const int32_t former = blob.Size();
    if (star) position = former;
    OSErr err = position < 0 ? kOffsetOutOfRange : OSErr(noErr);
    Handle h = blob.data;
    if (err == noErr && fresh && !(h = TbxNewHandleClear(kNewVariableBlobSize))) err = MemoryErrorOr(memFullErr);
    // The buffer writes from the position on; room up to it is made first,
    // the gap zero.
    if (err == noErr && position > HandleSize(h)) {
        const int32_t had = HandleSize(h);
        TbxSetHandleSize(h, position);
        if ((err = TbxMemError()) == noErr) std::memset(TbxDeref(h) + had, 0, size_t(position - had));
    }
    int32_t end = position;
    if (err == noErr) {
        GrowableBuffer buffer;
        InitBufferWithLength(&buffer, 0, h, position);
        buffer.allocator = 0;
        AppendLongToBuffer(&buffer, int32_t(kVariableTag));
        WriteValueToBuffer(&buffer, &value);
        err = buffer.error;
        end = buffer.length;
    }
    if (ownCopy) DisposeValue(&value);
    if (err != noErr) {
        if (fresh) {
            if (h) TbxDisposeHandle(h);
        } else {
            TbxSetHandleSize(h, former);
        }
        ReportError(kBlobMemoryMessage, err);
        return;
    }
    TbxSetHandleSize(h, positioned ? std::max(former, end) : end);
    blob.Store(h, fresh);
    if (hasOffset) SetLongVariableParameter(call, 3, end);
    SetProcessOk(1);
}

void BlobToVariable(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const bool hasOffset = IsVariableItem(call, 3);
    const int32_t offset = hasOffset ? ReadOffset(call, 3) : 0;
    BlobTarget blob(call, 1);
    if (offset < 0 || int64_t(offset) + 4 > blob.Size()) return;
    uint32_t tag;
    std::memcpy(&tag, TbxDeref(blob.data) + offset, 4);
    uint8_t swap;
    if (tag == kVariableTag) swap = 0;
    else if (tag == TbxSwapLong(kVariableTag)) swap = 1;
    else return;
    GrowableBuffer buffer;
    InitBufferForReading(&buffer, swap, blob.data, offset + 4);
    TypedValue value{};
    value.type = kUndefinedValue;
    if (ReadValueFromBuffer(&buffer, &value) != noErr) return;
    const int32_t end = buffer.readPosition;
    bool assigned = false;
    AssignToVariable(call, 2, &value, &assigned);
    if (!assigned) return;
    if (hasOffset) SetLongVariableParameter(call, 3, end);
    SetProcessOk(1);
}

// --- Numbers ---

void IntegerToBlob(CommandCall* call) { PutNumber(call, 2); }
void LongToBlob(CommandCall* call) { PutNumber(call, 4); }
void BlobToInteger(CommandCall* call) { GetNumber(call, 2); }
void BlobToLong(CommandCall* call) { GetNumber(call, 4); }

void RealToBlob(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const double x = GetRealParameter(call, 1);
    const int32_t order = GetLongParameter(call, 3);
    uint8_t bytes[10];
    int32_t n = 8;
    if (order == 1) {
        DoubleToMacExtended(x, bytes);
        n = 10;
    } else {
        uint64_t raw;
        std::memcpy(&raw, &x, 8);
        PutInteger(raw, 8, order == 2, bytes);
    }
    if (PutBytes(call, 4, bytes, n)) SetProcessOk(1);
}

void BlobToReal(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SetRealResult(call, 0);
    const int32_t order = GetLongParameter(call, 2);
    uint8_t bytes[10];
    double x = 0;
    if (order == 1) {
        if (!GetBytes(call, 10, bytes)) return;
        MacExtendedToDouble(bytes, &x);
    } else {
        if (!GetBytes(call, 8, bytes)) return;
        const uint64_t raw = GetInteger(bytes, 8, order == 2);
        std::memcpy(&x, &raw, 8);
    }
    SetRealResult(call, x);
    SetProcessOk(1);
}

// --- Texts ---

void TextToBlob(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    Handle text = GetTextParameter(call, 1);
    const int32_t length = HandleSize(text);
    const uint8_t* chars = text ? TbxDeref(text) : nullptr;
    std::vector<uint8_t> bytes;
    switch (GetLongParameter(call, 3)) {
    case 1: {
        const int32_t n = std::min<int32_t>(length, 255);
        bytes.push_back(uint8_t(n));
        bytes.insert(bytes.end(), chars, chars + n);
        break;
    }
    case 2:
        bytes.push_back(uint8_t(length >> 8));
        bytes.push_back(uint8_t(length));
        bytes.insert(bytes.end(), chars, chars + length);
        break;
    case 3: bytes.insert(bytes.end(), chars, chars + length); break;
    default:
        bytes.insert(bytes.end(), chars, chars + length);
        bytes.push_back(0);
        break;
    }
    if (text) TbxDisposeHandle(text);
    if (PutBytes(call, 4, bytes.data(), int32_t(bytes.size()))) SetProcessOk(1);
}

void BlobToText(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SetTextResultFromBytes(call, nullptr, 0);
    const bool hasOffset = IsVariableItem(call, 3);
    int32_t offset = hasOffset ? ReadOffset(call, 3) : 0;
    const int32_t format = GetLongParameter(call, 2);
    int32_t wanted = 0;
    const bool lengthGiven = format == 3 && GetOptionalLongParameter(call, 4, &wanted);
    BlobTarget blob(call, 1);
    const int32_t size = blob.Size();
    if (offset < 0 || offset > size) return;
    const uint8_t* bytes = size ? TbxDeref(blob.data) : nullptr;
    int64_t length = 0;
    bool terminated = false;
    switch (format) {
    case 1:
        if (offset < size) length = bytes[offset++];
        break;
    case 2:
        // The prefix is read unsigned: a length of 32768 or more is cut below
        // like any other, never taken as a negative count.
        if (size - offset >= 2) {
            length = GetInteger(bytes + offset, 2, true);
            offset += 2;
        }
        break;
    case 3: length = lengthGiven ? std::max<int32_t>(wanted, 0) : size - offset; break;
    default: {
        const uint8_t* zero = size > offset ? static_cast<const uint8_t*>(std::memchr(bytes + offset, 0, size_t(size - offset))) : nullptr;
        length = zero ? zero - (bytes + offset) : size - offset;
        terminated = zero != nullptr;
        break;
    }
    }
    const int64_t whole = length;
    length = std::min<int64_t>({length, int64_t(size - offset), kTextLimit});
    SetTextResultFromBytes(call, bytes ? bytes + offset : nullptr, int32_t(length));
    int32_t next = offset + int32_t(length);
    // Past the terminating zero when the text reached it.
    if (terminated && length == whole) ++next;
    if (hasOffset) SetLongVariableParameter(call, 3, next);
    SetProcessOk(1);
}

// --- Hierarchical lists ---

void ListToBlob(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    TypedValue* reference = ValueParameter(call, 1);
    HierList* list = reference ? HierListFromRef(interp::ValueToLong(reference)) : nullptr;
    if (!list) return;
    GrowableBuffer buffer;
    InitBuffer(&buffer, 1, 0);
    ListHeader header{};
    header.nodeIcon = list->triangleIconId;
    header.marker = 0xFF;
    header.editable = list->editable;
    header.minLineHeight = list->minLineHeight;
    AppendLongToBuffer(&buffer, int32_t(kListTag));
    AppendStructureToBuffer(&buffer, &header, kListHeaderSize, kListHeaderDescription);
    OSErr err = buffer.error;
    if (err == noErr) err = WriteChoiceListItems(&buffer, list->firstItem);
    if (err == noErr && !buffer.handle) err = memFullErr;
    if (err != noErr) {
        FreeBuffer(&buffer);
        ReportError(kBlobMemoryMessage, err);
        return;
    }
    const int16_t offsetParameter = IsVariableItem(call, 4) ? 4 : 3;
    const bool put = PutBytes(call, offsetParameter, TbxDeref(buffer.handle), buffer.length);
    FreeBuffer(&buffer);
    if (put) SetProcessOk(1);
}

void BlobToList(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SetLongResult(call, 0);
    const bool hasOffset = IsVariableItem(call, 2);
    const int32_t offset = hasOffset ? ReadOffset(call, 2) : 0;
    BlobTarget blob(call, 1);
    if (offset < 0 || int64_t(offset) + 4 + kListHeaderSize > blob.Size()) return;
    uint32_t tag;
    std::memcpy(&tag, TbxDeref(blob.data) + offset, 4);
    uint8_t swap;
    if (tag == TbxSwapLong(kListTag)) swap = 1;
    else if (tag == kListTag) swap = 0;
    else return;
    GrowableBuffer buffer;
    InitBufferForReading(&buffer, swap, blob.data, offset + 4);
    ListHeader header{};
    if (ReadStructureFromBuffer(&buffer, &header, kListHeaderSize, kListHeaderDescription) != noErr) return;
    OSErr err = noErr;
    HierItem last = 0;
    HierItem first = ReadChoiceListItems(&buffer, &last, &err);
    HierList* list = err == noErr ? NewLanguageList() : nullptr;
    if (!list) {
        // Nothing of a refused list stays behind.
        HierList scratch;
        InitHierList(&scratch, 0, 255);
        scratch.firstItem = first;
        DisposeHierList(&scratch);
        return;
    }
    list->firstItem = first;
    list->lastItem = last;
    list->triangleIconId = header.nodeIcon;
    list->editable = header.editable;
    list->minLineHeight = header.minLineHeight;
    list->changed = 1;
    if (hasOffset) SetLongVariableParameter(call, 2, buffer.readPosition);
    SetLongResult(call, HierListRef(list));
    SetProcessOk(1);
}

// --- Byte ranges ---

void CopyBlobBytes(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const int32_t from = GetLongParameter(call, 3), to = GetLongParameter(call, 4), count = GetLongParameter(call, 5);
    BlobTarget source(call, 1);
    if (count <= 0 || from < 0 || to < 0 || int64_t(from) + count > source.Size()) return;
    // The source's bytes, before the target (which may be the same BLOB)
    // moves or grows.
    std::vector<uint8_t> bytes(TbxDeref(source.data) + from, TbxDeref(source.data) + from + count);
    BlobTarget target(call, 2);
    const int32_t s = target.Size();
    Handle h = 0;
    bool fresh = false;
    if (!SizeBlob(&target, std::max<int64_t>(s, int64_t(to) + count), &h, &fresh)) return;
    uint8_t* p = TbxDeref(h);
    if (to > s) std::memset(p + s, 0, size_t(to - s));
    std::memcpy(p + to, bytes.data(), size_t(count));
    target.Store(h, fresh);
    SetProcessOk(1);
}

void InsertBlobBytes(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const int32_t offset = GetLongParameter(call, 2), count = GetLongParameter(call, 3);
    int32_t filler = 0;
    GetOptionalLongParameter(call, 4, &filler);
    if (count <= 0 || offset < 0) return;
    BlobTarget blob(call, 1);
    const int32_t s = blob.Size();
    Handle h = 0;
    bool fresh = false;
    if (!SizeBlob(&blob, int64_t(count) + std::max(s, offset), &h, &fresh)) return;
    uint8_t* p = TbxDeref(h);
    if (offset < s) std::memmove(p + offset + count, p + offset, size_t(s - offset));
    const int32_t fillFrom = std::min(offset, s);
    std::memset(p + fillFrom, uint8_t(filler), size_t(offset + count - fillFrom));
    blob.Store(h, fresh);
    SetProcessOk(1);
}

void DeleteBlobBytes(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const int32_t offset = GetLongParameter(call, 2);
    int32_t count = GetLongParameter(call, 3);
    BlobTarget blob(call, 1);
    const int32_t s = blob.Size();
    if (count <= 0 || offset < 0 || offset > s || !blob.data) return;
    count = std::min(count, s - offset);
    uint8_t* p = TbxDeref(blob.data);
    std::memmove(p + offset, p + offset + count, size_t(s - offset - count));
    TbxSetHandleSize(blob.data, s - count);
    blob.Store(blob.data, false);
    SetProcessOk(1);
}

// --- Compression ---

void CompressBlobData(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    int32_t method = 1;
    if (GetOptionalLongParameter(call, 2, &method) && method != 2) method = 1;
    BlobTarget blob(call, 1);
    if (!blob.data) return;
    int16_t current = 0;
    int32_t stored = 0, expanded = 0;
    GetCompressionInfo(blob.data, &current, &stored, &expanded);
    if (current != 0) return;
    if (CompressBlob(int16_t(method), blob.data) <= 0) return;
    blob.Store(blob.data, false);
    SetProcessOk(1);
}

void ExpandBlobData(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    BlobTarget blob(call, 1);
    if (!blob.data) return;
    const int32_t result = ExpandBlob(blob.data);
    if (result > 0) {
        blob.Store(blob.data, false);
        SetProcessOk(1);
        return;
    }
    // A damaged container has changed the handle: the target learns its size.
    blob.Store(blob.data, false);
    if (result >= -4 && result <= -1) ReportError(kBlobOffsetMessage, kExpansionFailed);
}

void GetBlobProperties(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    BlobTarget blob(call, 1);
    int16_t method = 0;
    int32_t stored = 0, expanded = 0;
    GetCompressionInfo(blob.data, &method, &stored, &expanded);
    if (method == 0) stored = expanded = blob.Size();
    SetLongVariableParameter(call, 2, method);
    SetLongVariableParameter(call, 3, expanded);
    SetLongVariableParameter(call, 4, stored);
    SetProcessOk(1);
}

// --- Pictures ---

void PictureToGifBlob(CommandCall* call) { PictureToBlobWithCode(call, kGifCode); }

void PictureToBlob(CommandCall* call) {
    uint8_t code[256];
    GetStringParameter(call, 3, code);
    if (code[0] < 4) {
        // A code shorter than four characters names no format: no data.
        PictureToBlobWithCode(call, 0);
        return;
    }
    PictureToBlobWithCode(call, FourCharCode(GetInteger(code + 1, 4, true)));
}

void BlobToPicture(CommandCall* call) {
    if (call->parameterCount != 2 || GetQuickTimeVersion() == 0) return;
    BlobTarget blob(call, 1);
    Handle picture = blob.data ? ConvertImageDataToPict(blob.data) : 0;
    if (picture) {
        const int32_t size = TbxGetHandleSize(picture);
        TbxSetHandleSize(picture, size + kPictureTrailerSize);
        if (TbxMemError() == noErr) {
            std::memset(TbxDeref(picture) + size, 0, kPictureTrailerSize);
            SetPictureParameter(call, 2, picture);
        } else {
            TbxDisposeHandle(picture);
            picture = 0;
        }
    }
    SetProcessOk(picture ? 1 : 0);
    SetOKVariableLong(picture ? 1 : 0);
}
