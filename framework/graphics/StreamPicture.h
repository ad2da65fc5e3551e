// StreamPicture: picture data in a QuickTime memory handle (picture kind 105,
// file type 'QTIM').
//
// The handle is allocated, copied and released only through the QuickTime
// memory calls, and holds the picture in file byte order: a PICT's size word
// and frame are big-endian. The pixel sizes come from the frame at offsets 2
// to 9; data of fewer than 10 bytes has no frame and is no picture: it is
// never taken in, so such a picture stays empty.
//
// The stream form is the size and the bytes as they are held. A picture that
// writes itself into a stream reads itself back from it, so that a 'VVAL'
// value of this kind leaves the stream at the next value.
#pragma once

#include "framework/graphics/Picture.h"
#include "platform/quicktime/QuickTime.h"

class StreamPicture : public Picture {
public:
    StreamPicture() = default;
    StreamPicture(QtHandle handle, bool owned);
    StreamPicture(const void* address, int32_t length);
    // Takes a copy of another picture's data (AssignFrom).
    explicit StreamPicture(Picture* source);
    // A QuickTime copy of the handle, owned.
    explicit StreamPicture(const StreamPicture& other);
    // The argument is ignored: an empty picture.
    explicit StreamPicture(int32_t ignored);
    ~StreamPicture() override;

    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;
    DataObject* Clone() override;

    int32_t GetKind() override { return kStreamPictureKind; }
    bool HasData() override { return data_ != 0; }
    int32_t GetPixelWidth() override;
    int32_t GetPixelHeight() override;
    void GetPixelSize(int32_t* width, int32_t* height) override;
    uint32_t GetHandle() override { return data_; }
    uint32_t DetachHandle() override;
    void SetHandle(uint32_t data, bool owned) override;
    void SetFromBytes(const void* address, int32_t length) override;
    // PICT data is copied with its header swapped to file order, another
    // stream picture's handle copied; other kinds leave the picture empty.
    void AssignFrom(Picture* source) override;
    void ReadFromFile(FileSpec*) override {}
    void WriteAsHex(Stream*) override {}
    int32_t GetDataSize() override;

    // Whether the opcodes hold a QuickTime image (0x8200 or 0x8201).
    bool ContainsQuickTimeImage();
    // Whether the opcodes hold the engine's long comment (kind 100, 'QZ05').
    bool ContainsEngineComment();

private:
    void Release();
    // The frame, swapped from big-endian; false when there is none.
    bool GetFrame(int32_t* width, int32_t* height);
};
