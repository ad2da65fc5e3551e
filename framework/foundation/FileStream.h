// FileStream: the buffered stream over a DiskFile that the framework uses to
// read and write whole files.
//
// One buffer (65536 bytes unless set otherwise) serves as a window on the
// file: while reading it holds `fill` valid bytes from file offset `start`;
// while writing it holds `fill` pending bytes to be written at `start`.
// Pending bytes are written out when a write falls outside the window, when
// the position moves beyond them, on close, and whenever someone reads the
// file (the file's Read and any other stream's Read write out the writer's
// pending bytes first), so readers always see what was written.
//
// At most one FileStream writes a file at a time: it attaches itself to the
// DiskFile while open for writing. Positions and lengths are signed 32-bit;
// a write that would pass 2,147,483,647 answers 203.
#pragma once

#include "framework/foundation/Stream.h"

class DiskFile;

class FileStream : public Stream {
public:
    // value is handed to the file's open and is not used.
    explicit FileStream(DiskFile* file, uint8_t value = 0) : openValue_(value), file_(file) {}
    ~FileStream() override;

    int32_t OpenForReading() override;
    int32_t OpenForWriting() override;
    int32_t Close() override;
    int32_t CloseAfterWriting(bool truncate) override;
    int32_t Write(const void* data, int32_t n) override;
    int32_t Read(void* buffer, int32_t* n) override;
    int32_t GetLength() override { return length_; }
    int32_t GetPosition() override;
    int32_t SetLength(int32_t n) override;
    int32_t SetPosition(int32_t position) override;

    // Writes out pending bytes, frees the buffer and sets its capacity (a new
    // buffer is made at once when open).
    void SetBufferSize(int32_t n);
    // Writes the pending bytes of a writing stream to the file.
    void WritePending();
    bool IsWriting() const { return open_ && writing_; }

protected:
    int32_t FindValue(const void* value, int32_t size) override;

private:
    // Allocates the buffer, halving the capacity on failure.
    void AllocateBuffer(int32_t wanted);
    void FreeBuffer();
    int32_t CloseOwnedOpen(int32_t result);

    uint8_t ownsOpen_ = 0;
    uint8_t open_ = 0;
    uint8_t writing_ = 0;
    uint8_t openValue_;
    DiskFile* file_;
    int32_t position_ = 0;
    int32_t length_ = 0;
    int32_t start_ = 0;
    int32_t fill_ = 0;
    int32_t capacity_ = 0;
    uint8_t* buffer_ = nullptr;
};
