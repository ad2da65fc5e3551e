// Fuzz target for the system clipboard's blocks read back into the scrap.
// The first byte picks the form the rest becomes: a private "MAC styl"
// block (its length prefix as the input gives it), the engine's own picture
// data, an enhanced metafile's bytes or a Windows metafile's (with the
// extents and mapping mode of its METAFILEPICT from the input). Beyond not
// reading outside a block:
// - a refused block answers -102 or the memory error and leaves no handle,
//   GDI object or block behind;
// - an accepted one read as the scrap's type and put back gives the same
//   data: the private block's bytes, the picture data.
#include "engine/services/ClipboardConversion.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Gdi.h"

#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kStyl = 0x7374796C;
constexpr FourCharCode kPict = 0x50494354;

void* Block(const uint8_t* data, size_t size) {
    void* block = win32::GlobalAlloc(win32::GMEM_MOVEABLE, size);
    if (block && size) std::memcpy(win32::GlobalLock(block), data, size);
    if (block) win32::GlobalUnlock(block);
    return block;
}

// The clipboard's block of the format, as bytes.
std::vector<uint8_t> BlockBytes(uint32_t format) {
    win32::OpenClipboard(nullptr);
    void* block = win32::GetClipboardData(format);
    std::vector<uint8_t> bytes;
    if (block) {
        const auto* p = static_cast<const uint8_t*>(win32::GlobalLock(block));
        bytes.assign(p, p + win32::GlobalSize(block));
        win32::GlobalUnlock(block);
    }
    win32::CloseClipboard();
    return bytes;
}

} // namespace

int ClipboardConversionFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    win32::ResetClipboard();
    ResetClipboardConversion();
    const int32_t handles = TbxLiveHandleCount();
    const int32_t objects = win32::GdiLiveObjectCount();
    const uint8_t kind = data[0] % 4;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    const FourCharCode type = kind == 0 ? kStyl : kPict;
    const uint32_t pictureFormat = win32::RegisterClipboardFormatA("Mac-PICT");

    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    if (kind == 0) {
        win32::SetClipboardData(PrivateClipboardFormat(kStyl), Block(rest, length));
    } else if (kind == 1) {
        win32::SetClipboardData(pictureFormat, Block(rest, length));
    } else if (kind == 2) {
        if (auto metafile = win32::SetEnhMetaFileBits(win32::UINT(length), rest))
            win32::SetClipboardData(win32::CF_ENHMETAFILE, metafile);
    } else if (length >= 9) {
        win32::METAFILEPICT record{int32_t(rest[0] % 10), int32_t(rest[1] | rest[2] << 8 | (rest[3] & 0x7F) << 16),
                                   int32_t(rest[4] | rest[5] << 8 | (rest[6] & 0x7F) << 16), nullptr};
        record.hMF = win32::SetMetaFileBitsEx(win32::UINT(length - 7), rest + 7);
        void* block = win32::GlobalAlloc(win32::GMEM_MOVEABLE, sizeof record);
        std::memcpy(win32::GlobalLock(block), &record, sizeof record);
        win32::GlobalUnlock(block);
        if (record.hMF) win32::SetClipboardData(win32::CF_METAFILEPICT, block);
        else win32::GlobalFree(block);
    }
    win32::CloseClipboard();

    Handle read = TbxNewHandle(0);
    const int32_t answer = RegisterPictClipboardFormat(kClipboardRead, 0, read, type, nullptr, 0);
    int accepted = 0;
    if (answer < 0) {
        FuzzCheck(answer == noTypeErr || answer == memFullErr, "a refusal answers -102 or the memory error");
        FuzzCheck(TbxGetHandleSize(read) == 0, "a refusal reads nothing");
    } else {
        FuzzCheck(TbxGetHandleSize(read) == answer, "the length read is the data's");
        std::vector<uint8_t> bytes(TbxDeref(read), TbxDeref(read) + answer);
        win32::ResetClipboard();
        ResetClipboardConversion();
        FuzzCheck(RegisterPictClipboardFormat(kClipboardPut, 0, 0, type, bytes.data(), answer) == 0 || kind != 0,
                  "a private type goes back");
        if (kind == 0) {
            std::vector<uint8_t> block = BlockBytes(PrivateClipboardFormat(kStyl));
            FuzzCheck(block.size() == bytes.size() + 4 && std::memcmp(block.data() + 4, bytes.data(), bytes.size()) == 0,
                      "the private block holds the same data");
        } else {
            std::vector<uint8_t> block = BlockBytes(win32::RegisterClipboardFormatA("Mac-PICT"));
            FuzzCheck(block == bytes, "the picture goes back as the same data");
        }
        accepted = 1;
    }
    TbxDisposeHandle(read);
    win32::ResetClipboard();
    ResetClipboardConversion();
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle is left behind");
    FuzzCheck(win32::GdiLiveObjectCount() == objects, "no GDI object is left behind");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClipboardConversionFuzzInput(data, size);
    return 0;
}
#endif
