#include "framework/graphics/PictPicture.h"

#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/Stream.h"
#include "framework/graphics/PictReader.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/views/FormDialogValues.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// The size word and the frame: the part of a picture kept in host order.
constexpr int32_t kHeaderBytes = 10;
constexpr int32_t kHeaderWords = 5;

// The engine's long comment: kind 100, data starting with 'QZ05'.
constexpr int16_t kEngineCommentKind = 100;
constexpr uint8_t kEngineCommentMark[4] = {'Q', 'Z', '0', '5'};

// Runs a question over PICT data in memory through the opcode scanner.
template <typename Question> bool AskScanner(const void* data, int32_t length, Question question) {
    if (!data || length < kHeaderBytes) return false;
    MemoryStream stream(data, length);
    PictOpcodeScanner scanner(&stream, false);
    if (scanner.Open() != 0) return false;
    bool answer = question(scanner, stream);
    scanner.Close();
    return answer;
}

// Runs a question over the picture's locked handle.
template <typename Question> bool AskAboutHandle(Handle h, Question question) {
    if (!h) return false;
    TbxLockHandle(h);
    bool answer = AskScanner(TbxDeref(h), TbxGetHandleSize(h), question);
    TbxUnlockHandle(h);
    return answer;
}

bool HasQuickTimeImage(PictOpcodeScanner& scanner, Stream&) {
    static const uint16_t kImageOpcodes[] = {0x8200, 0x8201};
    return scanner.FindAnyOpcode(kImageOpcodes, 2);
}

bool HasEngineComment(PictOpcodeScanner& scanner, Stream& stream) {
    while (scanner.FindOpcode(0x00A1) >= 0) {
        int16_t kind = stream.ReadShort();
        int32_t size = uint16_t(stream.ReadShort());
        if (stream.GetError() != 0) return false;
        int32_t rest = size;
        if (kind == kEngineCommentKind && size >= 4) {
            uint8_t mark[4];
            int32_t n = 4;
            if (stream.ReadBytes(mark, &n) != 0 || n != 4) return false;
            if (std::memcmp(mark, kEngineCommentMark, 4) == 0) return true;
            rest -= 4;
        }
        // Past the data and its pad byte to the next opcode.
        rest += (size & 1);
        if (!stream.HasBytesLeft(rest) || stream.Skip(rest) != 0) return false;
    }
    return false;
}

} // namespace

bool PictDataContainsQuickTimeImage(const void* data, int32_t length) {
    return AskScanner(data, length, HasQuickTimeImage);
}

bool PictDataContainsEngineComment(const void* data, int32_t length) {
    return AskScanner(data, length, HasEngineComment);
}

PictPicture::PictPicture(Handle handle, bool owned) {
    data_ = handle;
    owned_ = owned;
}

PictPicture::PictPicture(const void* address, int32_t length) { SetFromBytes(address, length); }

PictPicture::PictPicture(Picture* source) { AssignFrom(source); }

PictPicture::PictPicture(const PictPicture& other) : Picture() {
    Handle copy = other.data_;
    if (copy && TbxHandToHand(&copy) == noErr) data_ = copy;
    owned_ = data_ != 0;
}

PictPicture::PictPicture(FileSpec* file) { ReadFromFile(file); }

PictPicture::~PictPicture() { Release(); }

void PictPicture::Release() {
    if (data_ && owned_) TbxDisposeHandle(data_);
    data_ = 0;
    owned_ = false;
}

DataObject* PictPicture::Clone() { return new PictPicture(*this); }

int32_t PictPicture::ReadFromStream(Stream* stream, int32_t) {
    int32_t n = stream->ReadLong();
    // A damaged size changes nothing: the picture keeps what it held.
    if (!stream->HasBytesLeft(n)) return stream->GetError();
    if (data_ && !owned_) data_ = 0;
    owned_ = true;
    if (n < kHeaderBytes) {
        // No frame: the bytes are passed over and the picture is empty.
        Release();
        stream->Skip(n);
        return stream->GetError();
    }
    if (data_) {
        TbxSetHandleSize(data_, n);
        if (TbxGetHandleSize(data_) != n) return kPictureNoMemory;
    } else {
        data_ = TbxNewHandle(n);
        if (!data_) return kPictureNoMemory;
    }
    TbxLockHandle(data_);
    uint8_t* bytes = TbxDeref(data_);
    int32_t read = n;
    stream->ReadBytes(bytes, &read);
    SwapShortArray(bytes, kHeaderWords);
    TbxUnlockHandle(data_);
    return stream->GetError();
}

namespace {

// Streams and hex text hold the whole picture big-endian: the header is
// swapped for the write and back after it.
template <typename Write> void WriteBigEndian(Handle h, int32_t n, Write write) {
    TbxLockHandle(h);
    uint8_t* bytes = TbxDeref(h);
    int32_t words = n >= kHeaderBytes ? kHeaderWords : 0;
    SwapShortArray(bytes, words);
    write(bytes, n);
    SwapShortArray(bytes, words);
    TbxUnlockHandle(h);
}

} // namespace

int32_t PictPicture::WriteToStream(Stream* stream, int32_t tag) {
    WriteTaggedPrefix(stream, tag);
    int32_t n = data_ ? TbxGetHandleSize(data_) : 0;
    stream->WriteLong(n);
    if (n > 0) WriteBigEndian(data_, n, [stream](uint8_t* bytes, int32_t size) { stream->WriteBytes(bytes, size); });
    return stream->GetError();
}

void PictPicture::WriteAsHex(Stream* stream) {
    int32_t n = data_ ? TbxGetHandleSize(data_) : 0;
    if (n > 0)
        WriteBigEndian(data_, n, [stream](uint8_t* bytes, int32_t size) { stream->WriteHexBytes(bytes, size); });
}

bool PictPicture::GetFrame(Rect* frame) {
    if (!data_ || TbxGetHandleSize(data_) < kHeaderBytes) return false;
    int16_t words[kHeaderWords];
    std::memcpy(words, TbxDeref(data_), kHeaderBytes);
    *frame = Rect{words[1], words[2], words[3], words[4]};
    return true;
}

int32_t PictPicture::GetPixelWidth() {
    Rect frame;
    return GetFrame(&frame) ? int32_t(frame.right) - frame.left : 0;
}

int32_t PictPicture::GetPixelHeight() {
    Rect frame;
    return GetFrame(&frame) ? int32_t(frame.bottom) - frame.top : 0;
}

void PictPicture::GetPixelSize(int32_t* width, int32_t* height) {
    *width = GetPixelWidth();
    *height = GetPixelHeight();
}

uint32_t PictPicture::DetachHandle() {
    uint32_t data = data_;
    data_ = 0;
    owned_ = false;
    return data;
}

void PictPicture::SetHandle(uint32_t data, bool owned) {
    Release();
    data_ = data;
    owned_ = owned;
}

void PictPicture::SetFromBytes(const void* address, int32_t length) {
    Release();
    owned_ = true;
    if (!address || length < 0) return;
    Handle h = TbxNewHandle(length);
    if (!h) return;
    if (length > 0) std::memcpy(TbxDeref(h), address, size_t(length));
    data_ = h;
}

// PICT data is copied; an enhanced metafile is recorded as PICT; other kinds
// give nothing.
void PictPicture::AssignFrom(Picture* source) {
    Release();
    if (!source || !source->HasData()) return;
    // A metafile is played into a new recording of its pixels.
    if (source->GetKind() == kEnhMetafileKind) {
        data_ = GetPictureAsPict(source, false);
        owned_ = data_ != 0;
        return;
    }
    if (source->GetKind() != kPictKind) return;
    Handle copy = source->GetHandle();
    if (TbxHandToHand(&copy) != noErr) return;
    data_ = copy;
    owned_ = true;
}

// Picture files are read through QuickTime's import; without QuickTime a
// file gives no picture.
void PictPicture::ReadFromFile(FileSpec* file) {
    Release();
    owned_ = true;
    int32_t error = 0;
    data_ = ImportPictureFromFile(file, &error);
    SetError(error);
}

int32_t PictPicture::GetDataSize() { return data_ ? TbxGetHandleSize(data_) : 0; }

bool PictPicture::ContainsQuickTimeImage() { return AskAboutHandle(data_, HasQuickTimeImage); }

bool PictPicture::ContainsEngineComment() { return AskAboutHandle(data_, HasEngineComment); }
