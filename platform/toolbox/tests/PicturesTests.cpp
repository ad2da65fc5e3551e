#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Bytes(Handle h) {
    const uint8_t* p = TbxDeref(h);
    return std::vector<uint8_t>(p, p + TbxGetHandleSize(h));
}

TEST(Pictures, ARecordedPictureIsAVersion2PictWithItsFrame) {
    Rect frame{-2, 3, 40, 300};
    Handle picture = TbxOpenPicture(&frame);
    ASSERT_NE(picture, 0);
    TbxClosePicture();
    std::vector<uint8_t> expected = {
        0x00, 0x2A,                                     // size 42
        0xFF, 0xFE, 0x00, 0x03, 0x00, 0x28, 0x01, 0x2C, // frame
        0x00, 0x11, 0x02, 0xFF,                         // version 2
        0x0C, 0x00, 0xFF, 0xFE, 0x00, 0x00,             // extended header
        0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, // 72 dpi
        0xFF, 0xFE, 0x00, 0x03, 0x00, 0x28, 0x01, 0x2C, // source rectangle
        0x00, 0x00, 0x00, 0x00,                         // reserved
        0x00, 0xFF,                                     // end
    };
    EXPECT_EQ(Bytes(picture), expected);
    Rect read;
    TbxGetPictureFrame(picture, &read);
    EXPECT_EQ(read.top, -2);
    EXPECT_EQ(read.right, 300);
    TbxDisposeHandle(picture);
}

TEST(Pictures, DrawingIntoAnOpenPictureIsRecordedNotStored) {
    TbxClearPresentationLog();
    Rect frame{0, 0, 10, 20}, inner{1, 2, 5, 6};
    Handle source = TbxOpenPicture(&frame);
    TbxClosePicture();
    Handle picture = TbxOpenPicture(&frame);
    TbxDrawPicture(source, &inner);
    TbxDrawPicture(0, &inner);
    TbxClosePicture();
    EXPECT_EQ(TbxGetHandleSize(picture), kEmptyPictureSize);
    const auto& log = TbxPresentationLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "DrawPicture 1 2 5 6");
    TbxDisposeHandle(source);
    TbxDisposeHandle(picture);
}

TEST(Pictures, AnOffscreenWorldHasClearedBitsOfItsBounds) {
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, 3, 17};
    ASSERT_EQ(TbxNewGWorld(&world, 1, &bounds), 0);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->portBits.rowBytes, 4);
    EXPECT_EQ(world->portRect.right, 17);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(world->portBits.baseAddr[i], 0);
    TbxClearPresentationLog();
    world->portBits.baseAddr[0] = 0x81;
    TbxCopyBits(&world->portBits, &world->portBits, &bounds, &bounds, kSrcXorMode, 0);
    EXPECT_EQ(TbxPresentationLog().back(), "CopyBits 0 0 3 17 mode 2 bits 810000");
    TbxDisposeGWorld(world);
}

} // namespace
