// PictPicture: PICT data in a toolbox handle (picture kind 1).
//
// In memory the first five 16-bit words (the picture size word and the
// frame: top, left, bottom, right) are host-order numbers, as the resource
// manager gives a 'PICT' resource and the toolbox records a picture; the
// opcodes after them are big-endian. In streams and hex text the whole
// picture is big-endian: the five words are swapped on the way in, and
// swapped before and back after writing.
//
// Data of fewer than 10 bytes has no frame: reading such data from a stream
// leaves the picture empty, and its pixel sizes are 0.
#pragma once

#include "framework/graphics/Picture.h"
#include "platform/toolbox/MacTypes.h"

class PictPicture : public Picture {
public:
    PictPicture() = default;
    PictPicture(Handle handle, bool owned);
    PictPicture(const void* address, int32_t length);
    // Takes a copy of another picture's data as PICT (AssignFrom).
    explicit PictPicture(Picture* source);
    // A copy of the handle, owned.
    explicit PictPicture(const PictPicture& other);
    explicit PictPicture(FileSpec* file);
    ~PictPicture() override;

    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;
    DataObject* Clone() override;

    int32_t GetKind() override { return kPictKind; }
    bool HasData() override { return data_ != 0; }
    int32_t GetPixelWidth() override;
    int32_t GetPixelHeight() override;
    void GetPixelSize(int32_t* width, int32_t* height) override;
    uint32_t GetHandle() override { return data_; }
    uint32_t DetachHandle() override;
    void SetHandle(uint32_t data, bool owned) override;
    void SetFromBytes(const void* address, int32_t length) override;
    void AssignFrom(Picture* source) override;
    // Imports the file through QuickTime: 100 or 600 go to SetError when it
    // fails, and the picture is then empty.
    void ReadFromFile(FileSpec* file) override;
    void WriteAsHex(Stream* stream) override;
    int32_t GetDataSize() override;

    // Whether the opcodes hold a QuickTime image (0x8200 or 0x8201).
    bool ContainsQuickTimeImage();
    // Whether the opcodes hold a long comment of kind 100 whose data starts
    // with 'QZ05', the engine's own mark.
    bool ContainsEngineComment();

private:
    // Releases the data when owned; afterwards empty and not owning.
    void Release();
    // The frame from the in-memory header; false when there is none.
    bool GetFrame(Rect* frame);
};

// Whether PICT data in memory (header words in any order: only the opcodes
// from offset 10 are read) holds a QuickTime image, or the engine's comment.
bool PictDataContainsQuickTimeImage(const void* data, int32_t length);
bool PictDataContainsEngineComment(const void* data, int32_t length);
