#include "engine/services/ClipboardConversion.h"

#include "engine/services/ClipboardPictures.h"
#include "engine/util/Drawing.h"

#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kTextType = 0x54455854; // 'TEXT'
constexpr FourCharCode kPictType = 0x50494354; // 'PICT'
constexpr FourCharCode kRtfType = 0x52544620;  // 'RTF '
constexpr win32::UINT kSharedBlock = win32::GMEM_MOVEABLE | win32::GMEM_ZEROINIT | win32::GMEM_DDESHARE;
// Text is converted between character sets in pieces of this size.
constexpr int32_t kTextPiece = 16384;
// While the clipboard's data is rendered for another program, the library
// calls the framework's processes only every 120 ticks.
constexpr int32_t kRenderingInterval = 120;

// One entry of the registered type table: a clipboard format and the
// scrap type it carries.
struct RegisteredType {
    uint32_t format;
    FourCharCode type;
};

struct ConversionState {
    uint32_t pictureFormat = 0; // "Mac-PICT"
    uint32_t rtfFormat = 0;     // "Rich Text Format"
    std::vector<RegisteredType> types;
    int32_t clipPrintLayout = 1;
    int32_t dibFlags = 0;
    // The engine has started once its settings are read; a change of the
    // clipboard before that is only noted, and dealt with at the next read.
    bool started = false;
    bool conversionPending = false;
    // A copy of the last picture put on the clipboard, until the next one is
    // put or the clipboard changes.
    Handle keptPicture = 0;
    // The library's process interval from before rendering mode went on
    // (0 while it is off).
    int32_t intervalBeforeRendering = 0;
};

ConversionState& C() {
    static ConversionState state;
    return state;
}

void RegisterStandardFormats() {
    if (!C().pictureFormat) C().pictureFormat = win32::RegisterClipboardFormatA("Mac-PICT");
    if (!C().rtfFormat) C().rtfFormat = win32::RegisterClipboardFormatA("Rich Text Format");
}

// A shared block holding the bytes (with room for `extra` zero bytes after
// them), or null when memory is short.
void* SharedBlock(const void* bytes, int32_t length, int32_t extra = 0) {
    void* block = win32::GlobalAlloc(kSharedBlock, size_t(length) + size_t(extra));
    if (!block) return nullptr;
    if (length > 0) std::memcpy(win32::GlobalLock(block), bytes, size_t(length));
    win32::GlobalUnlock(block);
    return block;
}

// Gives the block to the clipboard; frees it when the clipboard refuses.
int32_t Put(uint32_t format, void* block) {
    if (!block) return memFullErr;
    if (!win32::SetClipboardData(format, block)) {
        win32::GlobalFree(block);
        return noTypeErr;
    }
    return 0;
}

int32_t PutText(const uint8_t* text, int32_t length) {
    // A CR not followed by a LF gets one after it.
    std::vector<uint8_t> lines;
    lines.reserve(size_t(length) + size_t(length) / 16 + 1);
    for (int32_t i = 0; i < length; ++i) {
        lines.push_back(text[i]);
        if (text[i] == '\r' && (i + 1 >= length || text[i + 1] != '\n')) lines.push_back('\n');
    }
    for (size_t at = 0; at < lines.size(); at += kTextPiece)
        TbxTextMacToWin(lines.data() + at, int32_t(std::min<size_t>(kTextPiece, lines.size() - at)));
    return Put(win32::CF_TEXT, SharedBlock(lines.data(), int32_t(lines.size()), 1));
}

// Copies the bytes into the handle; the length or the memory error.
int32_t Fill(Handle data, const uint8_t* bytes, int32_t length) {
    if (!data) return length;
    TbxSetHandleSize(data, length);
    if (OSErr err = TbxMemError(); err != noErr) return err;
    if (length > 0) std::memcpy(TbxDeref(data), bytes, size_t(length));
    return length;
}

int32_t ReadText(uint32_t format, Handle data) {
    void* block = win32::GetClipboardData(format);
    if (!block) return noTypeErr;
    auto size = int64_t(win32::GlobalSize(block));
    const auto* text = static_cast<const uint8_t*>(win32::GlobalLock(block));
    int64_t length = size;
    if (format != win32::CF_DSPTEXT && size <= 32767)
        length = int64_t(std::find(text, text + size, uint8_t(0)) - text);
    std::vector<uint8_t> copy(text, text + length);
    win32::GlobalUnlock(block);
    for (size_t at = 0; at < copy.size(); at += kTextPiece)
        TbxTextWinToMac(copy.data() + at, int32_t(std::min<size_t>(kTextPiece, copy.size() - at)));
    copy.erase(std::remove(copy.begin(), copy.end(), uint8_t('\n')), copy.end());
    return Fill(data, copy.data(), int32_t(copy.size()));
}

// The whole block of the format, as is.
int32_t ReadBlock(uint32_t format, Handle data) {
    void* block = win32::GetClipboardData(format);
    if (!block) return noTypeErr;
    auto size = win32::GlobalSize(block);
    if (size > size_t(INT32_MAX)) return noTypeErr;
    int32_t answer = Fill(data, static_cast<const uint8_t*>(win32::GlobalLock(block)), int32_t(size));
    win32::GlobalUnlock(block);
    return answer;
}

// The data of a private format after its length. A length the block
// cannot hold is refused.
int32_t ReadPrivate(uint32_t format, Handle data) {
    void* block = win32::GetClipboardData(format);
    if (!block) return noTypeErr;
    size_t size = win32::GlobalSize(block);
    if (size < 4) return noTypeErr;
    const auto* bytes = static_cast<const uint8_t*>(win32::GlobalLock(block));
    uint32_t length;
    std::memcpy(&length, bytes, 4);
    int32_t answer = length > size - 4 || length > uint32_t(INT32_MAX) ? noTypeErr : Fill(data, bytes + 4, int32_t(length));
    win32::GlobalUnlock(block);
    return answer;
}

// The engine palette as a GDI palette (null without one).
win32::HPALETTE EnginePaletteObject() {
    const int32_t count = std::min<int32_t>(EnginePaletteCount(), 256);
    if (count <= 0) return nullptr;
    std::vector<uint8_t> bytes(sizeof(win32::LOGPALETTE) + size_t(count) * sizeof(win32::PALETTEENTRY));
    auto* palette = reinterpret_cast<win32::LOGPALETTE*>(bytes.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = win32::WORD(count);
    for (int32_t i = 0; i < count; ++i) {
        RGBColor color{};
        ColorValueToRGB(PaletteColorValue(i), &color);
        palette->palPalEntry[i] = win32::PALETTEENTRY{win32::BYTE(color.red >> 8), win32::BYTE(color.green >> 8),
                                                      win32::BYTE(color.blue >> 8), 0};
    }
    return win32::CreatePalette(palette);
}

void DropKeptPicture() {
    if (C().keptPicture) TbxDisposeHandle(C().keptPicture);
    C().keptPicture = 0;
}

// The copy of the picture put last replaces the one before (none when
// memory is short).
void KeepPicture(const uint8_t* data, int32_t length) {
    DropKeptPicture();
    if (Handle copy = TbxNewHandle(length)) {
        if (length > 0) std::memcpy(TbxDeref(copy), data, size_t(length));
        C().keptPicture = copy;
    }
}

// A picture also goes as what it stands for: the metafile it carries, else
// a bitmap of its pixels with the engine's palette.
int32_t PutPictureForms(const uint8_t* data, int32_t length) {
    Handle picture = TbxNewHandle(length);
    if (!picture) return memFullErr;
    if (length > 0) std::memcpy(TbxDeref(picture), data, size_t(length));
    int32_t answer = 0;
    EmbeddedMetafile embedded;
    if (FindEmbeddedMetafile(picture, &embedded)) {
        const auto size = win32::UINT(embedded.bits.size());
        if (embedded.kind == kEmbeddedEnhancedMetafile) {
            win32::HENHMETAFILE metafile = win32::SetEnhMetaFileBits(size, embedded.bits.data());
            if (!metafile || !win32::SetClipboardData(win32::CF_ENHMETAFILE, metafile)) {
                if (metafile) win32::DeleteEnhMetaFile(metafile);
                answer = noTypeErr;
            }
        } else {
            void* block = win32::GlobalAlloc(kSharedBlock, sizeof(win32::METAFILEPICT));
            win32::HMETAFILE metafile = win32::SetMetaFileBitsEx(size, embedded.bits.data());
            if (block && metafile) {
                auto* record = static_cast<win32::METAFILEPICT*>(win32::GlobalLock(block));
                record->mm = win32::MM_ANISOTROPIC;
                record->xExt = (embedded.frame.right - embedded.frame.left) * 2540 / 96;
                record->yExt = (embedded.frame.bottom - embedded.frame.top) * 2540 / 96;
                record->hMF = metafile;
                win32::GlobalUnlock(block);
                answer = Put(win32::CF_METAFILEPICT, block);
            } else {
                if (block) win32::GlobalFree(block);
                if (metafile) win32::DeleteMetaFile(metafile);
                answer = memFullErr;
            }
        }
    } else {
        if (win32::HPALETTE palette = EnginePaletteObject())
            if (!win32::SetClipboardData(win32::CF_PALETTE, palette)) win32::DeleteObject(palette);
        win32::HBITMAP bitmap = PictureToBitmap(picture);
        if (!bitmap || !win32::SetClipboardData(win32::CF_BITMAP, bitmap)) {
            if (bitmap) win32::DeleteObject(bitmap);
            answer = noTypeErr;
        }
    }
    TbxDisposeHandle(picture);
    return answer;
}

// The picture a bitmap, metafile or enhanced metafile of the clipboard
// makes; 0 when the format is not there or its data makes none.
Handle PictureFromFormat(uint32_t format) {
    if (format == win32::CF_BITMAP)
        return DibToPicture(static_cast<win32::HBITMAP>(win32::GetClipboardData(format)));
    if (format == win32::CF_METAFILEPICT) {
        void* block = win32::GetClipboardData(format);
        if (!block || win32::GlobalSize(block) < sizeof(win32::METAFILEPICT)) return 0;
        const win32::METAFILEPICT record = *static_cast<win32::METAFILEPICT*>(win32::GlobalLock(block));
        win32::GlobalUnlock(block);
        return ClipboardMetafileToPicture(record);
    }
    if (format == win32::CF_ENHMETAFILE)
        return EnhMetafileToPicture(static_cast<win32::HENHMETAFILE>(win32::GetClipboardData(format)));
    return 0;
}

// 'PICT' from the clipboard: the engine's own picture data, made first,
// when it is not there, from the bitmap, else the metafile, else the
// enhanced metafile (one that makes no picture, as a bitmap too large,
// gives way to the next).
int32_t ReadPicture(uint32_t format, Handle data) {
    if (format != C().pictureFormat && !win32::IsClipboardFormatAvailable(C().pictureFormat)) {
        Handle picture = 0;
        for (uint32_t source : {win32::CF_BITMAP, win32::CF_METAFILEPICT, win32::CF_ENHMETAFILE})
            if (!picture && win32::IsClipboardFormatAvailable(source)) picture = PictureFromFormat(source);
        if (!picture) return noTypeErr;
        int32_t answer = Put(C().pictureFormat, SharedBlock(TbxDeref(picture), TbxGetHandleSize(picture)));
        TbxDisposeHandle(picture);
        if (answer != 0) return answer;
    }
    return ReadBlock(C().pictureFormat, data);
}

// Rendering mode goes off: the library's process interval comes back.
void EndRendering() {
    if (C().intervalBeforeRendering) TbxSetProcessInterval(C().intervalBeforeRendering);
    C().intervalBeforeRendering = 0;
}

} // namespace

uint32_t PrivateClipboardFormat(FourCharCode type) {
    for (const RegisteredType& entry : C().types)
        if (entry.type == type) return entry.format;
    char name[9] = {'M', 'A', 'C', ' ', char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    uint32_t format = win32::RegisterClipboardFormatA(name);
    if (format) C().types.push_back({format, type});
    return format;
}

int32_t ConvertScrapToClipboard(const void* bytes, int32_t length, FourCharCode type) {
    if (length < 0 || (length > 0 && !bytes)) return paramErr;
    RegisterStandardFormats();
    const auto* data = static_cast<const uint8_t*>(bytes);
    switch (type) {
    case kRtfType:
        return Put(C().rtfFormat, SharedBlock(data, length));
    case kTextType:
        return PutText(data, length);
    case kPictType: {
        if (int32_t answer = Put(C().pictureFormat, SharedBlock(data, length)); answer != 0) return answer;
        KeepPicture(data, length);
        return PutPictureForms(data, length);
    }
    default: {
        uint32_t format = PrivateClipboardFormat(type);
        if (!format) return noTypeErr;
        void* block = win32::GlobalAlloc(kSharedBlock, size_t(length) + 4);
        if (!block) return memFullErr;
        auto* out = static_cast<uint8_t*>(win32::GlobalLock(block));
        uint32_t prefix = uint32_t(length);
        std::memcpy(out, &prefix, 4);
        if (length > 0) std::memcpy(out + 4, data, size_t(length));
        win32::GlobalUnlock(block);
        return Put(format, block);
    }
    }
}

int32_t ConvertClipboardToScrap(uint32_t format, FourCharCode type, Handle data) {
    RegisterStandardFormats();
    if (type == kRtfType && format == C().rtfFormat) return ReadBlock(format, data);
    if (type == kTextType &&
        (format == win32::CF_TEXT || format == win32::CF_OEMTEXT || format == win32::CF_DSPTEXT))
        return ReadText(format, data);
    if (type == kPictType && (format == C().pictureFormat || format == win32::CF_BITMAP ||
                              format == win32::CF_METAFILEPICT || format == win32::CF_ENHMETAFILE))
        return ReadPicture(format, data);
    for (const RegisteredType& entry : C().types)
        if (entry.type == type && entry.format == format) return ReadPrivate(format, data);
    return noTypeErr;
}

int32_t RegisterPictClipboardFormat(int16_t operation, uint32_t format, Handle data, FourCharCode type,
                                    const void* bytes, int32_t length) {
    RegisterStandardFormats();
    switch (operation) {
    case kClipboardPut: {
        if (!win32::OpenClipboard(nullptr)) return noTypeErr;
        int32_t answer = ConvertScrapToClipboard(bytes, length, type);
        win32::CloseClipboard();
        return answer;
    }
    case kClipboardRead: {
        if (C().conversionPending) {
            ClipboardChanged();
            C().conversionPending = false;
        }
        if (!win32::OpenClipboard(nullptr)) return noTypeErr;
        int32_t answer = noTypeErr;
        // The formats that can carry the type, in order of preference.
        std::vector<uint32_t> formats;
        if (format) formats.push_back(format);
        else if (type == kTextType) formats = {win32::CF_TEXT, win32::CF_OEMTEXT, win32::CF_DSPTEXT};
        else if (type == kRtfType) formats = {C().rtfFormat};
        else if (type == kPictType)
            formats = {C().pictureFormat, win32::CF_BITMAP, win32::CF_METAFILEPICT, win32::CF_ENHMETAFILE};
        else formats = {PrivateClipboardFormat(type)};
        for (uint32_t candidate : formats) {
            if (!win32::IsClipboardFormatAvailable(candidate)) continue;
            answer = ConvertClipboardToScrap(candidate, type, data);
            break;
        }
        win32::CloseClipboard();
        return answer;
    }
    case kClipboardChanged:
        // The scrap has already forgotten its data and counted the change;
        // what the clipboard now holds is read on demand.
        if (C().started) ClipboardChanged();
        else C().conversionPending = true;
        return 0;
    case kClipboardRenderOn:
        if (!C().intervalBeforeRendering) C().intervalBeforeRendering = TbxGetProcessInterval();
        TbxSetProcessInterval(kRenderingInterval);
        TbxSetOption(1, 6, 0);
        return 0;
    case kClipboardRenderOff:
        EndRendering();
        TbxSetOption(1, 6, 64);
        return 0;
    default:
        return 0;
    }
}

void ReadClipboardSettings() {
    auto setting = [](const char* key, int fallback) {
        return int32_t(win32::GetPrivateProfileIntA("All", key, fallback, "QZ.INI"));
    };
    constexpr int32_t kDibMask = 0x1400;
    TbxSetLibraryFlags(0x1000, 0x1000);
    if (setting("DIB", 0)) TbxSetLibraryFlags(0x1400, kDibMask);
    if (setting("DIB16", 0)) TbxSetLibraryFlags(0x1000, kDibMask);
    if (setting("DIB8", 0)) TbxSetLibraryFlags(0x0400, kDibMask);
    C().dibFlags = TbxLibraryFlags() & kDibMask;
    C().clipPrintLayout = setting("ClipPrintLayout", 1);
    TbxSetOption(1, 157, setting("PostScriptDontErase", 0));
    C().started = true;
}

void ClipboardChanged() { DropKeptPicture(); }

Handle KeptClipboardPicture() { return C().keptPicture; }
bool ClipboardConversionPending() { return C().conversionPending; }

int32_t ClipPrintLayout() { return C().clipPrintLayout; }
int32_t ClipboardDibFlags() { return C().dibFlags; }

void ResetClipboardConversion() {
    DropKeptPicture();
    EndRendering();
    C() = ConversionState{};
}
