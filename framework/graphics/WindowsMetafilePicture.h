// WindowsMetafilePicture: a Windows metafile (picture kind 3), made from a
// PICT picture only to be written out as hex text (the form other programs
// read in rich text). It holds no data a caller can take: the sizes, the
// handle and the data size are 0, and nothing can be installed; HasData is
// always true. The metafile is its own whatever the owned flag.
#pragma once

#include "framework/graphics/Picture.h"
#include "platform/win32/Metafiles.h"

class WindowsMetafilePicture : public Picture {
public:
    // A metafile of a PICT picture through the host bridge; none for any
    // other picture or when the engine makes none.
    explicit WindowsMetafilePicture(Picture* source);
    ~WindowsMetafilePicture() override;
    WindowsMetafilePicture(const WindowsMetafilePicture&) = delete;
    WindowsMetafilePicture& operator=(const WindowsMetafilePicture&) = delete;

    DataObject* Clone() override { return nullptr; }
    int32_t GetKind() override { return kWindowsMetafileKind; }
    bool HasData() override { return true; }
    int32_t GetPixelWidth() override { return 0; }
    int32_t GetPixelHeight() override { return 0; }
    void GetPixelSize(int32_t* width, int32_t* height) override { *width = *height = 0; }
    uint32_t GetHandle() override { return 0; }
    uint32_t DetachHandle() override { return 0; }
    void SetHandle(uint32_t, bool) override {}
    void SetFromBytes(const void*, int32_t) override {}
    void AssignFrom(Picture*) override {}
    void ReadFromFile(FileSpec*) override {}
    // The metafile's bits (GetMetaFileBitsEx) as hex; nothing without one.
    void WriteAsHex(Stream* stream) override;
    int32_t GetDataSize() override { return 0; }

    win32::HMETAFILE GetMetafile() const { return metafile_; }

private:
    win32::HMETAFILE metafile_ = nullptr;
};
