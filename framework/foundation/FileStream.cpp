/*
 * Moves bytes between callers and a DiskFile, serving small transfers from memory. A stream is
 * opened in one of two modes, each with its own closing call: Close after reading,
 * CloseAfterWriting after writing. Write gathers bytes that WritePending sends to the file, while
 * Read first looks for another stream writing the same file, then tries its window, a refill or a
 * direct read. Read, Write and SetLength answer a held error_ at once, so a failure stops further
 * transfers.
 */
#include "framework/foundation/FileStream.h"

#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include <cstring>

namespace {
constexpr int32_t kDefaultCapacity = 65536;
constexpr int32_t kFindPiece = 1024;
} // namespace

FileStream::~FileStream() {
    // Pending bytes are not written here; CloseAfterWriting has to run first to keep them.
    // Detaching stops the file from pointing at a destroyed stream.
    FreeBuffer();
    if (file_ != nullptr && file_->GetAttachedStream() == this) file_->AttachStream(nullptr);
    if (open_ && ownsOpen_) file_->Close(false);
}

void FileStream::AllocateBuffer(int32_t wanted) {
    capacity_ = wanted;
    // If 65536 bytes cannot be had, 32768 is tried, then 16384, and so on. Total failure leaves
    // buffer_ null and capacity_ 0.
    while (capacity_ > 0) {
        buffer_ = static_cast<uint8_t*>(GetHandleManager()->NewPointer(capacity_));
        if (buffer_ != nullptr) return;
        capacity_ /= 2;
    }
}

void FileStream::FreeBuffer() {
    if (buffer_ != nullptr) GetHandleManager()->DisposePointer(buffer_);
    buffer_ = nullptr;
}

void FileStream::SetBufferSize(int32_t n) {
    WritePending();
    FreeBuffer();
    capacity_ = n;
    // On a closed stream the size is only recorded for the next open. Both closing calls reset
    // capacity_ to 0, so a chosen size lasts for one opening.
    if (open_ && n != 0) AllocateBuffer(n);
}

int32_t FileStream::OpenForReading() {
    if (open_) return kStreamAlreadyOpen;
    if (file_ == nullptr) return kStreamNothingToOpen;
    // A file that is already open is borrowed: ownsOpen_ stays 0 and closing the stream leaves the
    // file open.
    if (file_->GetState() <= kFileStateClosed) {
        if (file_->Open(1) != 0) return kStreamOpenFailed;
        ownsOpen_ = 1;
    } else {
        ownsOpen_ = 0;
    }
    open_ = 1;
    writing_ = 0;
    error_ = 0;
    position_ = start_ = fill_ = 0;
    length_ = file_->GetSize();
    if (capacity_ == 0) capacity_ = kDefaultCapacity;
    // A 300-byte file gets a buffer of at most 300 bytes and an empty one gets none, which is why
    // a null buffer is an error only when length_ is above 0.
    if (capacity_ > length_) capacity_ = length_;
    AllocateBuffer(capacity_);
    if (buffer_ == nullptr && length_ > 0) return SetError(kStreamNoMemory);
    return 0;
}

int32_t FileStream::OpenForWriting() {
    if (open_) return kStreamAlreadyOpen;
    if (file_ == nullptr) return kStreamOpenFailed;
    if (file_->GetAttachedStream() != nullptr) return kStreamAlreadyOpen;
    int32_t state = file_->GetState();
    if (state == kFileStateOpenForReading) return kStreamFileNotWritable;
    if (state <= kFileStateClosed) {
        if (file_->Open(2) != 0) return kStreamOpenFailed;
        ownsOpen_ = 1;
    } else {
        ownsOpen_ = 0;
    }
    open_ = 1;
    writing_ = 1;
    error_ = 0;
    position_ = start_ = fill_ = 0;
    length_ = file_->GetSize();
    // Attaching lets a reading stream find this one and flush its pending bytes.
    file_->AttachStream(this);
    // A failed allocation is no error here: with capacity_ 0, Write sends its data straight to the
    // file.
    AllocateBuffer(capacity_ == 0 ? kDefaultCapacity : capacity_);
    return 0;
}

void FileStream::WritePending() {
    // While reading, fill_ counts cached bytes, which must not be written back.
    if (!open_ || !writing_ || error_ != 0 || fill_ == 0) return;
    int32_t result = file_->WriteAt(buffer_, fill_, start_);
    if (result != 0) SetError(result);
    // The window is emptied even when the write failed; the failure is reported through SetError.
    fill_ = 0;
    start_ = position_;
}

int32_t FileStream::Write(const void* data, int32_t n) {
    if (error_ != 0) return error_;
    if (!writing_) return kStreamOpenForReading;
    if (n <= 0) return 0;
    if (int64_t(position_) + n > INT32_MAX) return SetError(kStreamNoRoom);
    // With 65536 bytes of capacity, start_ 0 and position_ 65000, a write of 1000 would end at
    // 66000. The pending bytes go out first, then start_ becomes 65000 and the new bytes fit.
    if (fill_ > 0 && (position_ < start_ || int64_t(position_) + n > int64_t(start_) + capacity_))
        WritePending();
    if (error_ != 0) return error_;
    if (fill_ == 0) start_ = position_;
    if (int64_t(position_) + n > int64_t(start_) + capacity_) {
        // Larger than the window: straight to the file.
        if (int32_t result = file_->WriteAt(data, n, position_); result != 0) return SetError(result);
    } else {
        std::memcpy(buffer_ + (position_ - start_), data, size_t(n));
        // Overwriting inside the window must not shrink it: with 100 bytes pending, 10 bytes
        // written at offset 20 leave fill_ at 100.
        if (position_ - start_ + n > fill_) fill_ = position_ - start_ + n;
    }
    position_ += n;
    if (position_ > length_) length_ = position_;
    if (fill_ == 0) start_ = position_;
    return 0;
}

int32_t FileStream::Read(void* buffer, int32_t* n) {
    if (error_ != 0) {
        *n = 0;
        return error_;
    }
    if (writing_) {
        *n = 0;
        return kStreamOpenForWriting;
    }
    FileStream* writer = file_->GetAttachedStream();
    if (writer != nullptr && writer != this && writer->IsWriting()) {
        // Another stream writes this file: take its bytes from the file itself.
        writer->WritePending();
        file_->SetLength(writer->GetLength());
        length_ = file_->GetSize();
        // The writer may have changed bytes held in this window, so it is discarded.
        fill_ = 0;
        int32_t wanted = *n;
        int32_t result = file_->ReadAt(buffer, n, position_);
        if (result == 0 && *n == wanted) position_ += *n;
        return result == 0 ? 0 : SetError(result);
    }
    // With start_ 0 and fill_ 300, 10 bytes at position 290 come from memory, but 11 need a
    // refill.
    if (position_ >= start_ && int64_t(position_) + *n <= int64_t(start_) + fill_) {
        std::memcpy(buffer, buffer_ + (position_ - start_), size_t(*n));
        position_ += *n;
        return 0;
    }
    if (*n <= capacity_ && buffer_ != nullptr) {
        int32_t got = capacity_;
        int32_t result = file_->ReadAt(buffer_, &got, position_);
        start_ = position_;
        fill_ = got;
        // A refill asks for the whole capacity, so end of data is normal near the end of the file
        // and matters only if fewer than *n bytes arrived.
        if (result != 0 && result != kStreamEndOfData) {
            *n = 0;
            return SetError(result);
        }
        int32_t code = 0;
        if (got < *n) {
            *n = got;
            code = SetError(kStreamEndOfData);
        }
        std::memcpy(buffer, buffer_, size_t(*n));
        position_ += *n;
        return code;
    }
    int32_t wanted = *n;
    int32_t result = file_->ReadAt(buffer, n, position_);
    if (result == 0 && *n == wanted) position_ += *n;
    return result == 0 ? 0 : SetError(result);
}

int32_t FileStream::GetPosition() {
    if (!open_ || (error_ != 0 && error_ != kStreamEndOfData)) return -1;
    return position_;
}

int32_t FileStream::SetPosition(int32_t position) {
    // End of data does not block a move, so a reader can go back after running off the end.
    if (error_ > kStreamEndOfData) return error_;
    if (position < 0) return SetError(kStreamEndOfData);
    if (writing_) {
        // Moving past the pending bytes would leave a gap of undefined bytes in the window, so
        // they are written first.
        if (fill_ > 0 && position > start_ + fill_) WritePending();
        position_ = position;
        if (position > length_) {
            if (int32_t result = file_->SetLength(position); result != 0) return SetError(result);
            length_ = position;
        }
        if (fill_ == 0) start_ = position_;
        return error_;
    }
    position_ = position;
    return SetError(position > length_ ? kStreamEndOfData : 0);
}

int32_t FileStream::SetLength(int32_t n) {
    if (error_ != 0) return error_;
    if (!writing_) return kStreamOpenForReading;
    length_ = n;
    // Pending bytes beyond the new end are dropped, or a later flush would lengthen the file
    // again. With start_ 1000 and fill_ 500, a length of 1200 keeps 200 bytes and a length of 800
    // keeps none.
    fill_ = n - start_ < 0 ? 0 : (n - start_ < fill_ ? n - start_ : fill_);
    if (int32_t result = file_->SetLength(n); result != 0) return SetError(result);
    return 0;
}

int32_t FileStream::CloseOwnedOpen(int32_t result) {
    if (ownsOpen_) {
        int32_t closed = file_->Close(true);
        // An earlier error takes precedence over the result of closing the file.
        if (result == 0) result = closed;
    }
    open_ = 0;
    writing_ = 0;
    ownsOpen_ = 0;
    error_ = kStreamNotOpen;
    return result;
}

int32_t FileStream::Close() {
    if (!open_) return error_;
    if (writing_) return kStreamOpenForWriting;
    FreeBuffer();
    capacity_ = 0;
    // Having read to the end does not count as a failure when closing.
    int32_t held = error_ == kStreamEndOfData ? 0 : error_;
    return CloseOwnedOpen(held);
}

int32_t FileStream::CloseAfterWriting(bool truncate) {
    if (!open_) return error_;
    if (!writing_) return kStreamOpenForReading;
    // Must come before the buffer is freed and writing_ is cleared.
    WritePending();
    if (file_->GetAttachedStream() == this) file_->AttachStream(nullptr);
    FreeBuffer();
    capacity_ = 0;
    int32_t held = error_;
    // length_ starts as the size found on opening and Write only raises it, so rewriting 100 bytes
    // of a 500-byte file cuts nothing unless SetLength(100) was called.
    if (truncate && held == 0) held = file_->SetLength(length_);
    return CloseOwnedOpen(held);
}

int32_t FileStream::FindValue(const void* value, int32_t size) {
    if (!open_ || writing_ || error_ != 0 || size <= 0) return 0;
    // Each read takes up to kFindPiece + size bytes, so size must not exceed 8.
    uint8_t piece[kFindPiece + 8];
    for (int64_t at = position_; at + size <= length_;) {
        int32_t n = int32_t(length_ - at < kFindPiece + size ? length_ - at : kFindPiece + size);
        int32_t got = n;
        int32_t result = file_->ReadAt(piece, &got, int32_t(at));
        if (result != 0 && result != kStreamEndOfData) return 0;
        // The answer is the file offset plus one, leaving 0 to mean not found; position_ does not
        // move.
        for (int32_t i = 0; i + size <= got; ++i)
            if (std::memcmp(piece + i, value, size_t(size)) == 0) return int32_t(at + i + 1);
        if (got < size) return 0;
        // Pieces overlap by size - 1 bytes so that a value across a boundary is found: for size 4,
        // a full piece of 1028 bytes covers starts 0 to 1024 and the next begins at 1025.
        at += got - size + 1;
    }
    return 0;
}
