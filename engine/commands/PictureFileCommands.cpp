// Pictures to and from files and documents, the formats pictures can be
// exported to, thumbnails drawn offscreen, and pictures compressed through
// the image codecs.
//
// Picture values carry 6 bytes after their PICT data; a PICT file is 512
// zero bytes followed by the data, its size word and frame most significant
// byte first. Without the picture services (or before their version 3) the
// commands read and write PICT files with their own code.
#include "engine/commands/CommandTable.h"
#include "engine/commands/DocumentCommands.h"
#include "engine/commands/PictureShapes.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/commands/ParameterItems.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/PointerLists.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/PictureDialogs.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kFileHeaderSize = 512;
constexpr int32_t kPictHeaderWords = 5;
constexpr int32_t kPictureTrailerSize = 6;
constexpr int32_t kQuickTimeFiles = 0x03000000;
constexpr FourCharCode kPictFormat = MakeFourCharCode("PICT");
constexpr FourCharCode kAnyType = MakeFourCharCode("????");
constexpr FourCharCode kExporterKind = MakeFourCharCode("grex");
constexpr OSErr kNoPictureServices = -9955;
constexpr int16_t kPictureServicesError = 97;
constexpr int16_t kReadDocumentError = 98;
constexpr int16_t kWriteDocumentError = 99;
constexpr int16_t kNotAPictureError = 64;
constexpr int16_t kEightBitOption = 22;
constexpr OSErr kCancelled = -128;

// The size word and frame of PICT data swapped between this machine's order
// and the file's (most significant byte first).
void SwapPictHeader(uint8_t* data, int32_t size) {
    for (int32_t i = 0; i < kPictHeaderWords && 2 * i + 1 < size; ++i) std::swap(data[2 * i], data[2 * i + 1]);
}

// Appends six zero bytes; false (the handle as it was) when it cannot grow.
bool AppendZeroTrailer(Handle picture) {
    const int32_t size = TbxGetHandleSize(picture);
    TbxSetHandleSize(picture, size + kPictureTrailerSize);
    if (TbxMemError() != noErr) return false;
    std::memset(TbxDeref(picture) + size, 0, kPictureTrailerSize);
    return true;
}

// A copy of a picture value's handle (the trailer included).
Handle CopyPicture(Handle picture) {
    const int32_t size = TbxGetHandleSize(picture);
    Handle copy = TbxNewHandle(size);
    if (copy && size > 0) std::memcpy(TbxDeref(copy), TbxDeref(picture), size_t(size));
    return copy;
}

FourCharCode FourCharOf(const uint8_t* p) {
    return FourCharCode(p[0]) << 24 | FourCharCode(p[1]) << 16 | FourCharCode(p[2]) << 8 | FourCharCode(p[3]);
}

std::string PathOfSpec(const FSSpec& location) { return TbxFSpPath(&location); }

// The path as a length-prefixed string (cut to 255 characters).
void PathToString(const std::string& path, uint8_t* out) {
    const size_t n = std::min<size_t>(path.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, path.data(), n);
}

// "DOCUMENT" and OK at the end of 678 and 680.
void FinishFileCommand(const uint8_t* document, bool succeeded) {
    SetDocumentVariable(succeeded ? document : reinterpret_cast<const uint8_t*>("\0"));
    SetProcessOk(succeeded ? 1 : 0);
    SetOKVariableLong(succeeded ? 1 : 0);
}

// Writes the picture as a PICT file of the engine's own layout (replacing
// any file there): 512 zero bytes, then the picture value with its header
// in file order. A failure deletes the file.
OSErr WritePictFile(const FSSpec& location, Handle picture) {
    TbxFSpDelete(&location);
    OSErr err = TbxFSpCreate(&location, 0, kPictFormat, 0);
    int16_t ref = 0;
    if (err == noErr) err = TbxFSpOpenDF(&location, fsRdWrPerm, &ref);
    if (err != noErr) {
        TbxFSpDelete(&location);
        return err;
    }
    const int32_t size = TbxGetHandleSize(picture);
    if (TbxSetEOF(ref, size + kFileHeaderSize) != noErr) err = dskFulErr;
    if (err == noErr) err = TbxSetFPos(ref, fsFromStart, 0);
    if (err == noErr) {
        uint8_t zeros[kFileHeaderSize] = {};
        int32_t count = kFileHeaderSize;
        err = TbxFSWrite(ref, &count, zeros);
    }
    if (err == noErr && size > 0) {
        Handle copy = CopyPicture(picture);
        if (!copy) err = memFullErr;
        else {
            SwapPictHeader(TbxDeref(copy), size);
            int32_t count = size;
            err = TbxFSWrite(ref, &count, TbxDeref(copy));
            TbxDisposeHandle(copy);
        }
    }
    const OSErr closed = TbxFSClose(ref);
    if (err == noErr) err = closed;
    if (err != noErr) TbxFSpDelete(&location);
    return err;
}

// The picture of a PICT file of the engine's own layout, a zero trailer
// appended; 0 for a file of 512 bytes or fewer, or on any read failure.
Handle ReadPictFile(const FSSpec& location) {
    int16_t ref = 0;
    if (TbxFSpOpenDF(&location, fsRdPerm, &ref) != noErr) return 0;
    int32_t length = 0;
    Handle picture = 0;
    if (TbxGetEOF(ref, &length) == noErr && length > kFileHeaderSize && TbxSetFPos(ref, fsFromStart, kFileHeaderSize) == noErr) {
        int32_t count = length - kFileHeaderSize;
        picture = TbxNewHandle(count);
        if (picture) {
            const int32_t wanted = count;
            if (TbxFSRead(ref, &count, TbxDeref(picture)) != noErr || count != wanted || !AppendZeroTrailer(picture)) {
                TbxDisposeHandle(picture);
                picture = 0;
            } else {
                SwapPictHeader(TbxDeref(picture), wanted);
            }
        }
    }
    TbxFSClose(ref);
    return picture;
}

// The codec parameter n: the first four characters of a non-empty text or
// string (padded with spaces), else 0 (no codec).
FourCharCode CodecParameter(CommandCall* call, int16_t n) {
    uint8_t text[256] = {0};
    TypedValue* value = ValueParameter(call, n);
    if (value && (value->type == kTextValue || value->type == kStringValue)) GetStringParameter(call, n, text);
    if (text[0] == 0) return 0;
    uint8_t code[4] = {' ', ' ', ' ', ' '};
    std::memcpy(code, text + 1, std::min<size_t>(text[0], 4));
    return FourCharOf(code);
}

// Whether the picture services are there; error 97 with -9955 when not.
bool HasPictureServices() {
    if (GetQuickTimeVersion() != 0) return true;
    ReportError(kPictureServicesError, kNoPictureServices);
    return false;
}

// The picture data recompressed with the codec into a new handle (the
// picture's header in this machine's order), 0 when nothing came of it.
Handle TranscodeData(Handle pict, FourCharCode codec, int32_t quality, OSErr* error) {
    const CompressionSettings settings{codec, 0, 0, quality};
    return TranscodePictHandle(pict, &settings, error);
}

// The fitted rectangle of a picture of size (sw, sh) in a target: its size
// kept when it fits, else scaled to the target's width or height; centred.
Rect FittedRect(int32_t sw, int32_t sh, int32_t tw, int32_t th) {
    int32_t w = tw, h = th;
    if (sw > 0 && sh > 0 && (sh > th || sw > tw)) {
        if (int64_t(sh) * tw < int64_t(sw) * th) {
            w = tw;
            h = int32_t(int64_t(sh) * tw / sw);
        } else {
            w = int32_t(int64_t(sw) * th / sh);
            h = th;
        }
    }
    Rect r;
    r.left = int16_t(tw / 2 - w / 2);
    r.top = int16_t(th / 2 - h / 2);
    r.right = int16_t(r.left + w);
    r.bottom = int16_t(r.top + h);
    return r;
}

} // namespace

// --- Shape accessors ---

int32_t GetFrameLeft(const Shape* shape) { return shape->x; }
int32_t GetFrameTop(const Shape* shape) { return shape->y; }
int32_t GetFrameWidth(const Shape* shape) { return shape->width; }
int32_t GetFrameHeight(const Shape* shape) { return shape->height; }
void SetFrameBounds(Shape* shape, int32_t left, int32_t top, int32_t width, int32_t height) {
    shape->MoveTo(left, top);
    shape->SetSize(width, height);
}
int16_t SetFrameMode(PictureShape* shape, int16_t mode) {
    const int16_t previous = shape->displayMode;
    shape->displayMode = mode;
    return previous;
}

// --- Commands ---

void GetPictureExportFormats(CommandCall* call) {
    if (call->parameterCount < 1) return;
    ObjectPtrList* formats = ListPictureFormats(kExporterKind);
    const int32_t count = formats ? formats->GetCount() : 0;
    for (int16_t n = 1; n <= std::min<int16_t>(call->parameterCount, 2); ++n) {
        ResizeTextArrayParameter(call, n, count > 0 ? count : 1);
        if (count == 0) SetTextArrayElement(1, reinterpret_cast<const uint8_t*>("\x04" "PICT"));
        for (int32_t i = 1; i <= count; ++i) {
            auto* entry = static_cast<PictureFormatEntry*>(formats->ObjectAt(i));
            uint8_t text[256] = {0};
            if (n == 1) {
                const FourCharCode code = entry->componentSubtype;
                text[0] = 4;
                for (int k = 0; k < 4; ++k) text[1 + k] = uint8_t(code >> (24 - 8 * k));
            } else {
                text[0] = uint8_t(entry->name.CopyCharacters(text + 1, 255, kMacKind));
            }
            SetTextArrayElement(i, text);
        }
        StoreTextArrayParameter(call, n);
    }
    if (formats) {
        formats->RemoveAll(true);
        delete formats;
    }
}

void WritePictureFile(CommandCall* call) {
    FourCharCode format = kPictFormat;
    if (call->parameterCount >= 3) {
        uint8_t code[256];
        GetStringParameter(call, 3, code);
        // Only a code of exactly four characters names a format.
        if (code[0] != 4) return;
        format = FourCharOf(code + 1);
    }
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 2, &scratch);
    uint8_t name[256] = {0};
    const OSErr nameError = ReadPathParameter(call, 1, name);
    const bool named = nameError == noErr && name[0] > 0;
    FSSpec location{};
    OSErr err = named ? TbxFSMakeFSSpec(0, 0, name, &location) : OSErr(noErr);
    if (err == fnfErr) err = noErr; // a file to be made
    uint8_t document[256] = {0};
    bool succeeded = false;
    // A PICT file is the engine's own layout, which the picture services
    // (whose exporters write other formats) leave to it.
    if (GetQuickTimeVersion() < kQuickTimeFiles || (format == kPictFormat && named)) {
        if (!named) {
            // The engine's save dialog for a PICT file.
            DocumentReply reply{};
            SaveDocumentDialog(name, nullptr, 1, kPictFormat, 0, &reply, 0);
            if (reply.good) location = reply.location;
            else err = kCancelled;
        }
        if (err == noErr && !picture) err = paramErr;
        if (err == noErr) err = WritePictFile(location, picture);
        if (err == noErr) {
            PathToString(PathOfSpec(location), document);
            succeeded = true;
        }
    } else if (picture) {
        const std::string path = named && err == noErr ? PathOfSpec(location) : std::string();
        DiskFile file(path.c_str(), kAnyType, 0);
        FileSpec* chosen = nullptr;
        if (named && err != noErr) {
            succeeded = false;
        } else if (ExportPictureToFile(&file, picture, format, false, !named, &chosen) == noErr) {
            FileSpec* written = chosen ? chosen : &file;
            char text[256];
            written->CopyNameWithExtension(text, 255, kMacKind);
            PathToString(text, document);
            succeeded = true;
        }
        delete chosen;
    }
    FinishFileCommand(document, succeeded);
}

void ReadPictureFile(CommandCall* call) {
    if (call->parameterCount != 2) return;
    uint8_t name[256] = {0};
    const OSErr nameError = ReadPathParameter(call, 1, name);
    const bool named = nameError == noErr && name[0] > 0;
    FSSpec location{};
    OSErr err = named ? TbxFSMakeFSSpec(0, 0, name, &location) : OSErr(noErr);
    Handle picture = 0;
    uint8_t document[256] = {0};
    if (GetQuickTimeVersion() < kQuickTimeFiles) {
        if (!named && err == noErr) {
            DocumentReply reply{};
            OpenDocumentDialog(name, kPictFormat, 0, &reply, nullptr);
            if (reply.good) location = reply.location;
            else err = kCancelled;
        }
        if (err == noErr) picture = ReadPictFile(location);
        if (picture) PathToString(PathOfSpec(location), document);
    } else if (err == noErr) {
        DiskFile* chosen = named ? nullptr : AskPictureFileWithPreview();
        const std::string path = named ? PathOfSpec(location) : std::string();
        DiskFile file(path.c_str(), kAnyType, 0);
        DiskFile* source = named ? &file : chosen;
        int32_t error = 0;
        if (source) picture = ImportPictureFromFile(source, &error);
        if (picture && !AppendZeroTrailer(picture)) {
            TbxDisposeHandle(picture);
            picture = 0;
        }
        // A PICT file the services do not read is read as the engine's own
        // (which appends the trailer itself).
        FSSpec location{};
        if (source && !picture && TbxPathToFSSpec(source->AnsiName().c_str(), &location) == noErr)
            picture = ReadPictFile(location);
        if (picture) PathToString(source->AnsiName(), document);
        delete chosen;
    }
    if (picture) SetPictureParameter(call, 2, picture);
    FinishFileCommand(document, picture != 0);
}

void MakeThumbnail(CommandCall* call) {
    if (call->parameterCount < 2) return;
    int32_t width = 48, height = 48, mode = 6, depth = 0;
    GetOptionalLongParameter(call, 3, &width);
    GetOptionalLongParameter(call, 4, &height);
    GetOptionalLongParameter(call, 5, &mode);
    GetOptionalLongParameter(call, 6, &depth);
    if (width < 1) width = 48;
    if (height < 1) height = 48;
    if (mode != 2 && mode != 5 && mode != 6) mode = 6;
    // 8 bits only where the drawing library offers them.
    if (depth == 8 && TbxSetOption(0, kEightBitOption, 0) == 0) depth = 16;
    if (depth != 0 && depth != 8 && depth != 16 && depth != 32) depth = 0;
    TypedValue scratch{};
    Handle source = GetPictureParameter(call, 1, &scratch);
    if (!source) return;
    const int32_t size = TbxGetHandleSize(source);
    PictureShape shape(TbxDeref(source), std::max<int32_t>(size - kPictureTrailerSize, 0), kPictKind);
    Rect drawn{0, 0, int16_t(height), int16_t(width)};
    if (mode != 2) {
        drawn = FittedRect(shape.width, shape.height, width, height);
        if (mode == 5) {
            width = drawn.right - drawn.left;
            height = drawn.bottom - drawn.top;
            drawn = Rect{0, 0, int16_t(height), int16_t(width)};
        }
    }
    DibSectionPort port(width, height, int16_t(depth));
    SetFrameBounds(&shape, drawn.left, drawn.top, drawn.right - drawn.left, drawn.bottom - drawn.top);
    SetFrameMode(&shape, 5);
    port.SetBackRGB(0xFFFFFF);
    port.EraseRect(0, 0, width, height);
    // The picture is played by the toolbox into a world of the thumbnail's
    // size (the framework's own drawing of PICT data goes through the
    // picture tools' metafile conversion), then copied into the section.
    const Rect whole{0, 0, int16_t(height), int16_t(width)};
    const Rect target{int16_t(GetFrameTop(&shape)), int16_t(GetFrameLeft(&shape)),
                      int16_t(GetFrameTop(&shape) + GetFrameHeight(&shape)),
                      int16_t(GetFrameLeft(&shape) + GetFrameWidth(&shape))};
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 32, &whole) == noErr && world) {
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(world);
        TbxEraseRect(&whole);
        TbxDrawPicture(source, &target);
        TbxSetPort(saved);
        win32::BitBlt(port.GetDC(), 0, 0, width, height, TbxGetPortHDC(world), 0, 0, win32::SRCCOPY);
        TbxDisposeGWorld(world);
    }
    Handle thumbnail = port.MakePictData();
    if (thumbnail && !AppendZeroTrailer(thumbnail)) {
        TbxDisposeHandle(thumbnail);
        thumbnail = 0;
    }
    if (thumbnail) SetPictureParameter(call, 2, thumbnail);
}

void ReadPictureFromDocument(CommandCall* call) {
    if (!HasPictureServices()) return;
    const int16_t ref = int16_t(GetLongParameter(call, 1));
    const FourCharCode codec = CodecParameter(call, 2);
    const int32_t quality = GetLongParameter(call, 3);
    // The target must be one that can take a picture.
    if (!items::IsReference(items::Item(call, 4))) {
        RaiseCommandError(kNotAPictureError, call);
        return;
    }
    OSErr err = CheckDocumentReference(ref);
    int32_t length = 0;
    if (err == noErr) err = TbxGetEOF(ref, &length);
    if (err == noErr && length < kFileHeaderSize) err = eofErr;
    Handle data = 0;
    if (err == noErr) err = TbxSetFPos(ref, fsFromStart, kFileHeaderSize);
    if (err == noErr) {
        int32_t count = length - kFileHeaderSize;
        data = TbxNewHandle(count);
        if (!data) err = memFullErr;
        else if (count > 0) {
            const int32_t wanted = count;
            err = TbxFSRead(ref, &count, TbxDeref(data));
            if (err == noErr && count != wanted) err = eofErr;
            if (err == noErr) SwapPictHeader(TbxDeref(data), count);
        }
    }
    if (err == noErr && codec != 0) {
        Handle transcoded = TranscodeData(data, codec, quality, &err);
        TbxDisposeHandle(data);
        data = transcoded;
    }
    if (err == noErr && !AppendZeroTrailer(data)) err = memFullErr;
    if (err != noErr) {
        if (data) TbxDisposeHandle(data);
        ReportError(kReadDocumentError, err);
        return;
    }
    SetPictureParameter(call, 4, data);
}

void WritePictureToDocument(CommandCall* call) {
    void* item = items::Item(call, 2);
    if (!items::IsReference(item)) {
        RaiseCommandError(kNotAPictureError, call);
        return;
    }
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 2, &scratch);
    if (!picture) {
        // A target of another kind is refused; an empty picture writes nothing.
        TypedValue held{};
        void* reference = nullptr;
        if (items::IsVariableReference(item) && ReadVariable(call, 2, &reference, &held) && held.type != kPictureValue &&
            held.type != kUndefinedValue)
            RaiseCommandError(kNotAPictureError, call);
        return;
    }
    const int16_t ref = int16_t(GetLongParameter(call, 1));
    const int32_t size = std::max<int32_t>(TbxGetHandleSize(picture) - kPictureTrailerSize, 0);
    OSErr err = CheckDocumentReference(ref);
    if (err == noErr) err = TbxSetFPos(ref, fsFromStart, 0);
    if (err == noErr) {
        uint8_t zeros[kFileHeaderSize] = {};
        int32_t count = kFileHeaderSize;
        err = TbxFSWrite(ref, &count, zeros);
    }
    if (err == noErr && size > 0) {
        // Written in file order from the picture itself, which is then put
        // back as it was.
        SwapPictHeader(TbxDeref(picture), size);
        int32_t count = size;
        err = TbxFSWrite(ref, &count, TbxDeref(picture));
        SwapPictHeader(TbxDeref(picture), size);
    }
    if (err == noErr) err = TbxSetEOF(ref, kFileHeaderSize + size);
    if (err != noErr) ReportError(kWriteDocumentError, err);
}

void TranscodePictureFile(CommandCall* call) {
    if (!HasPictureServices()) return;
    const int16_t ref = int16_t(GetLongParameter(call, 1));
    const FourCharCode codec = CodecParameter(call, 2);
    const int32_t quality = GetLongParameter(call, 3);
    char path[1024];
    OSErr err = CheckDocumentReference(ref);
    if (err == noErr && TbxGetOpenFilePath(ref, path, int32_t(sizeof path)) != noErr) err = fnfErr;
    if (err == noErr) err = TranscodeFileWithQuickTime(path, nullptr, quality, codec);
    if (err != noErr) ReportError(kPictureServicesError, err);
}

void CompressPicture(CommandCall* call) {
    if (call->parameterCount != 3) {
        ReportError(kPictureServicesError, kNoPictureServices);
        return;
    }
    if (!HasPictureServices()) return;
    const FourCharCode codec = CodecParameter(call, 2);
    const int32_t quality = GetLongParameter(call, 3);
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 1, &scratch);
    if (!picture) return;
    // The values kept after the picture stay with the new data.
    const int32_t size = TbxGetHandleSize(picture);
    uint8_t trailer[kPictureTrailerSize] = {};
    if (size >= kPictureTrailerSize) std::memcpy(trailer, TbxDeref(picture) + size - kPictureTrailerSize, kPictureTrailerSize);
    Handle data = TbxNewHandle(std::max<int32_t>(size - kPictureTrailerSize, 0));
    if (!data) return;
    if (TbxGetHandleSize(data) > 0) std::memcpy(TbxDeref(data), TbxDeref(picture), size_t(TbxGetHandleSize(data)));
    OSErr err = noErr;
    Handle compressed = TranscodeData(data, codec, quality, &err);
    TbxDisposeHandle(data);
    if (!compressed) return;
    const int32_t length = TbxGetHandleSize(compressed);
    TbxSetHandleSize(compressed, length + kPictureTrailerSize);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(compressed);
        return;
    }
    std::memcpy(TbxDeref(compressed) + length, trailer, kPictureTrailerSize);
    SetPictureParameter(call, 1, compressed);
}
