/*
 * Keeps a picture as file-order bytes in a QuickTime handle and turns other pictures into that
 * form. Replacing the data starts with Release and then sets data_ and owned_ together, which lets
 * the destructor dispose of a handle the picture owns and merely forget a borrowed one. Bytes are
 * reached between QtLockHandle and QtUnlockHandle. Width and height are worked out from the frame
 * at each request, so they follow the data without being stored.
 */
#include "framework/graphics/StreamPicture.h"

#include "framework/foundation/Stream.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/views/FormDialogValues.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// The size word and the frame.
constexpr int32_t kHeaderBytes = 10;

// The step through int16_t keeps the sign: the bytes FF F6 give -10, not 65526.
int32_t BigEndianWord(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// A new QuickTime handle of the bytes; 0 when none could be had.
QtHandle NewQuickTimeCopy(const void* address, int32_t length) {
    QtHandle h = QtNewHandle(length);
    // Callers derive owned_ from a non-zero result, so a failed allocation leaves them empty and
    // owning nothing.
    if (!h) return 0;
    std::memcpy(QtLockHandle(h), address, size_t(length));
    QtUnlockHandle(h);
    return h;
}

// Runs a question over the PICT data of a locked QuickTime handle.
template <typename Question> bool AskAboutData(QtHandle h, Question question) {
    // An empty picture answers false without the question being run.
    if (!h) return false;
    bool answer = question(QtLockHandle(h), QtGetHandleSize(h));
    QtUnlockHandle(h);
    return answer;
}

} // namespace

StreamPicture::StreamPicture(QtHandle handle, bool owned) {
    data_ = handle;
    owned_ = owned;
}

StreamPicture::StreamPicture(const void* address, int32_t length) { SetFromBytes(address, length); }

StreamPicture::StreamPicture(Picture* source) { AssignFrom(source); }

StreamPicture::StreamPicture(const StreamPicture& other) : Picture() {
    data_ = QtCopyHandle(other.data_);
    // The copy owns its handle even where the other picture had merely borrowed its own.
    owned_ = data_ != 0;
}

StreamPicture::StreamPicture(int32_t) {}

StreamPicture::~StreamPicture() { Release(); }

void StreamPicture::Release() {
    if (data_ && owned_) QtDisposeHandle(data_);
    // Clearing both fields makes a second Release harmless.
    data_ = 0;
    owned_ = false;
}

DataObject* StreamPicture::Clone() { return new StreamPicture(*this); }

int32_t StreamPicture::ReadFromStream(Stream* stream, int32_t) {
    int32_t n = stream->ReadLong();
    // A damaged size changes nothing: the picture keeps what it held.
    if (!stream->HasBytesLeft(n)) return stream->GetError();
    // The old data goes once the size is known to fit; a failure after this point leaves the
    // picture empty.
    Release();
    if (n < kHeaderBytes) {
        // No frame: the bytes are passed over and the picture is empty.
        stream->Skip(n);
        return stream->GetError();
    }
    QtHandle h = QtNewHandle(n);
    if (!h) {
        // Passing over the bytes leaves the stream at the next value even when memory runs out.
        stream->Skip(n);
        return kPictureNoMemory;
    }
    int32_t read = n;
    stream->ReadBytes(QtLockHandle(h), &read);
    QtUnlockHandle(h);
    // The new handle is still local here, so it must be disposed of by hand. A short read without
    // a stream error is reported as kPictureNoMemory.
    if (stream->GetError() != 0 || read != n) {
        QtDisposeHandle(h);
        return stream->GetError() != 0 ? stream->GetError() : kPictureNoMemory;
    }
    data_ = h;
    owned_ = true;
    return 0;
}

int32_t StreamPicture::WriteToStream(Stream* stream, int32_t tag) {
    WriteTaggedPrefix(stream, tag);
    int32_t n = QtGetHandleSize(data_);
    stream->WriteLong(n);
    if (n > 0) {
        stream->WriteBytes(QtLockHandle(data_), n);
        QtUnlockHandle(data_);
    }
    return stream->GetError();
}

bool StreamPicture::GetFrame(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (QtGetHandleSize(data_) < kHeaderBytes) return false;
    // The words at 2, 4, 6 and 8 are top, left, bottom and right: 5, 10, 25, 50 give a width of 40
    // and a height of 20.
    const uint8_t* p = QtLockHandle(data_);
    *width = BigEndianWord(p + 8) - BigEndianWord(p + 4);
    *height = BigEndianWord(p + 6) - BigEndianWord(p + 2);
    QtUnlockHandle(data_);
    return true;
}

int32_t StreamPicture::GetPixelWidth() {
    int32_t width, height;
    // The result can be ignored because GetFrame sets both values to 0 before it looks for a
    // frame.
    GetFrame(&width, &height);
    return width;
}

int32_t StreamPicture::GetPixelHeight() {
    int32_t width, height;
    GetFrame(&width, &height);
    return height;
}

void StreamPicture::GetPixelSize(int32_t* width, int32_t* height) { GetFrame(width, height); }

// The caller takes over the handle; the destructor then finds nothing to dispose of.
uint32_t StreamPicture::DetachHandle() {
    uint32_t data = data_;
    data_ = 0;
    owned_ = false;
    return data;
}

void StreamPicture::SetHandle(uint32_t data, bool owned) {
    Release();
    data_ = data;
    owned_ = owned;
}

void StreamPicture::SetFromBytes(const void* address, int32_t length) {
    Release();
    if (!address || length < kHeaderBytes) return;
    data_ = NewQuickTimeCopy(address, length);
    owned_ = data_ != 0;
}

void StreamPicture::AssignFrom(Picture* source) {
    Release();
    if (!source || !source->HasData()) return;
    switch (source->GetKind()) {
    case kPictKind: data_ = CopyPictToQuickTimeHandle(source->GetHandle()); break;
    case kStreamPictureKind: data_ = QtCopyHandle(source->GetHandle()); break;
    case kEnhMetafileKind: {
        // The metafile played into a PICT recording of its pixels, copied
        // the way PICT data is; the recording goes once copied.
        Handle pict = GetPictureAsPict(source, false);
        data_ = CopyPictToQuickTimeHandle(pict);
        // This PICT is a temporary of its own, separate from the copy kept in data_.
        if (pict) TbxDisposeHandle(pict);
        break;
    }
    default: break;
    }
    // A kind not listed, or a copy that failed, ends here with no data and no ownership.
    owned_ = data_ != 0;
}

int32_t StreamPicture::GetDataSize() { return QtGetHandleSize(data_); }

bool StreamPicture::ContainsQuickTimeImage() { return AskAboutData(data_, PictDataContainsQuickTimeImage); }

bool StreamPicture::ContainsEngineComment() { return AskAboutData(data_, PictDataContainsEngineComment); }
