// Picture: the framework's value object for one image, whatever holds it.
//
// A picture is a typed value (code 10) that fields, streams, the clipboard
// and the drawing code exchange. Its kind names the storage of its data:
// PICT data in a toolbox handle, an enhanced metafile, a Windows metafile,
// picture data in a QuickTime handle, or data nobody interprets. The same
// codes name picture file formats. The data field is a 32-bit token of every
// kind (a toolbox handle, a GDI metafile number, a QuickTime handle), never
// an address.
//
// A picture is empty (data 0) or holds data, owned or not; installing new
// data first releases the old when owned. DetachHandle takes the data out
// without releasing it.
//
// The stream form: the type code 10 and the kind (only under 'VVAL'), the
// data size n (0 when empty), then n bytes of data as each class keeps it.
#pragma once

#include "framework/foundation/DataObject.h"

class Stream;
class FileSpec;

// PictureKind: the storage of a picture, and picture file format codes.
enum : int32_t {
    kPictKind = 1,
    kEnhMetafileKind = 2,
    kWindowsMetafileKind = 3,
    kDxfFormat = 4,
    kEpsfFormat = 5,
    kBmpFormat = 100,
    kGifFormat = 101,
    kPcxFormat = 102,
    kJpegFormat = 103,
    kTiffFormat = 104,
    kStreamPictureKind = 105,
    kPlaceholderKind = 106,
    kPngFormat = 107,
    kPhotoshopFormat = 108,
};

// Answered by a picture that cannot read or write a stream.
constexpr int32_t kPictureNotSupported = -2;
// Answered when no memory was had for a picture's data.
constexpr int32_t kPictureNoMemory = 100;

class Picture : public DataObject {
public:
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The size and data (the type code and kind first under 'VVAL').
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;
    bool IsValue() override { return false; }
    int32_t GetTypeCode() override { return kPictureType; }
    int32_t Compare(DataObject*, int32_t, int32_t) override { return kNotComparable; }

    virtual int32_t GetKind() = 0;
    virtual bool HasData() = 0;
    virtual int32_t GetPixelWidth() = 0;
    virtual int32_t GetPixelHeight() = 0;
    virtual void GetPixelSize(int32_t* width, int32_t* height) = 0;
    // The data, still the picture's.
    virtual uint32_t GetHandle() = 0;
    // The data, now the caller's: the picture is left empty and not owning.
    virtual uint32_t DetachHandle() = 0;
    virtual void SetHandle(uint32_t data, bool owned) = 0;
    // New owned data from a copy of the bytes.
    virtual void SetFromBytes(const void* address, int32_t length) = 0;
    // A copy of another picture's data, converted to this kind.
    virtual void AssignFrom(Picture* source) = 0;
    virtual void ReadFromFile(FileSpec* file) = 0;
    // The data as upper-case hexadecimal text, without length or header.
    virtual void WriteAsHex(Stream* stream) = 0;
    virtual int32_t GetDataSize() = 0;
    // The first non-zero code stays; every non-zero code is the last.
    virtual void SetError(int32_t code);

    int32_t GetFirstError() const { return firstError_; }
    int32_t GetLastError() const { return lastError_; }
    bool IsOwned() const { return owned_; }

protected:
    // Writes the type code and kind when the tag is 'VVAL'.
    void WriteTaggedPrefix(Stream* stream, int32_t tag);

    int32_t firstError_ = 0;
    int32_t lastError_ = 0;
    uint32_t data_ = 0;
    bool owned_ = false;
};
