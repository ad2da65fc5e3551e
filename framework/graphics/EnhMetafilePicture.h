// EnhMetafilePicture: an enhanced metafile (picture kind 2). The data field
// holds the GDI metafile's number; its stream bytes are the metafile's own
// (GetEnhMetaFileBits). Sizes in pixels come from the header's frame (in
// hundredths of millimetres) on the screen's resolution, rounded up.
// As hex text it writes a Windows metafile, the form other programs take.
#pragma once

#include "framework/graphics/Picture.h"
#include "platform/win32/Metafiles.h"

class EnhMetafilePicture : public Picture {
public:
    EnhMetafilePicture() = default;
    EnhMetafilePicture(win32::HENHMETAFILE metafile, bool owned);
    EnhMetafilePicture(const void* address, int32_t length);
    // A copy of the other's metafile, owned.
    explicit EnhMetafilePicture(const EnhMetafilePicture& other);
    explicit EnhMetafilePicture(FileSpec* file);
    // The other picture's data converted to a metafile (AssignFrom).
    explicit EnhMetafilePicture(Picture* source);
    ~EnhMetafilePicture() override;

    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;
    DataObject* Clone() override;

    int32_t GetKind() override { return kEnhMetafileKind; }
    bool HasData() override { return data_ != 0; }
    int32_t GetPixelWidth() override;
    int32_t GetPixelHeight() override;
    void GetPixelSize(int32_t* width, int32_t* height) override;
    uint32_t GetHandle() override { return data_; }
    uint32_t DetachHandle() override;
    void SetHandle(uint32_t data, bool owned) override;
    void SetFromBytes(const void* address, int32_t length) override;
    // PICT through the host bridge, a metafile by copy; other kinds leave
    // the picture empty.
    void AssignFrom(Picture* source) override;
    // No picture reader makes a metafile of a file: the picture is left
    // empty.
    void ReadFromFile(FileSpec* file) override;
    void WriteAsHex(Stream* stream) override;
    int32_t GetDataSize() override;
    // A metafile of Windows metafile bits with the extents (hundredths of
    // millimetres), owned.
    void SetFromWindowsMetafileBits(const void* address, int32_t length, int32_t xExtent,
                                    int32_t yExtent);

    win32::HENHMETAFILE GetMetafile() const;

private:
    void Release();
    void Install(win32::HENHMETAFILE metafile);
    bool GetFrame(win32::RECT* frame);
};

// The GDI number of a metafile and back: pictures keep 32-bit tokens.
uint32_t MetafileToken(win32::HENHMETAFILE metafile);
win32::HENHMETAFILE MetafileFromToken(uint32_t token);
