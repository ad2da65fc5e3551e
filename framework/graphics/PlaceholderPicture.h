// PlaceholderPicture: a handle of data the framework holds but cannot
// interpret (picture kind 106). It has no size and never releases its handle;
// it neither reads nor writes streams.
#pragma once

#include "framework/graphics/Picture.h"

class PlaceholderPicture : public Picture {
public:
    PlaceholderPicture() = default;
    PlaceholderPicture(uint32_t handle, bool owned);

    int32_t ReadFromStream(Stream*, int32_t) override { return kPictureNotSupported; }
    int32_t WriteToStream(Stream*, int32_t) override { return kPictureNotSupported; }
    DataObject* Clone() override { return new PlaceholderPicture; }

    int32_t GetKind() override { return kPlaceholderKind; }
    bool HasData() override { return data_ != 0; }
    int32_t GetPixelWidth() override { return 0; }
    int32_t GetPixelHeight() override { return 0; }
    void GetPixelSize(int32_t* width, int32_t* height) override;
    uint32_t GetHandle() override { return data_; }
    // Forgets the handle; the owned flag stays as it was.
    uint32_t DetachHandle() override;
    void SetHandle(uint32_t data, bool owned) override;
    void SetFromBytes(const void*, int32_t) override {}
    void AssignFrom(Picture*) override {}
    void ReadFromFile(FileSpec*) override {}
    void WriteAsHex(Stream*) override {}
    int32_t GetDataSize() override { return 0; }
};
