#include "engine/app/ClipboardPictures.h"

#include "engine/app/ClipboardConversion.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Metafiles.h"
#include "platform/win32/Printing.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An enhanced metafile of `count` rectangles (about 24 bytes each).
win32::HENHMETAFILE Rectangles(int count) {
    const win32::RECT frame{0, 0, 2540, 1270}; // 96 × 48 pixels
    win32::HDC dc = win32::CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    for (int i = 0; i < count; ++i) win32::Rectangle(dc, i % 90, i % 40, i % 90 + 6, i % 40 + 8);
    return win32::CloseEnhMetaFile(dc);
}

Bytes BitsOf(win32::HENHMETAFILE metafile) {
    Bytes bits(win32::GetEnhMetaFileBits(metafile, 0, nullptr));
    win32::GetEnhMetaFileBits(metafile, win32::UINT(bits.size()), bits.data());
    return bits;
}

TEST(ClipboardPictures, MarkerCommentsAreMostSignificantByteFirst) {
    const Bytes start = MetafileStartComment(Rect{1, 2, 3, 4}, 0x01020304, 3);
    EXPECT_EQ(start, (Bytes{'Q', 'Z', '0', '5', 0x53, 0x74, 0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 3, 4, 0, 3}));
    const uint8_t data[3] = {7, 8, 9};
    EXPECT_EQ(MetafileDataComment(data, 3), (Bytes{'Q', 'Z', '0', '5', 0x45, 0x50, 7, 8, 9}));
    EXPECT_EQ(MetafileEndComment(), (Bytes{'Q', 'Z', '0', '5', 0x45, 0x6E}));
}

TEST(ClipboardPictures, ExtentsScaleByMappingMode) {
    struct Case {
        int32_t mode, x, y;
        int16_t width, height;
    };
    for (const Case& c : {Case{1, 50, 40, 50, 40}, Case{2, 254, 508, 96, 192}, Case{4, 100, 50, 96, 48},
                          Case{5, 1000, 2000, 96, 192}, Case{6, 1440, 720, 96, 48}, Case{8, 2540, 5080, 96, 192},
                          Case{8, -2540, 5080, 0, 0}, Case{7, 0, 10, 0, 0}}) {
        const Rect frame = MetafilePictureFrame(win32::METAFILEPICT{c.mode, c.x, c.y, nullptr});
        EXPECT_EQ(frame.right - frame.left, c.width) << c.mode << " " << c.x;
        EXPECT_EQ(frame.bottom - frame.top, c.height) << c.mode << " " << c.x;
    }
}

TEST(ClipboardPictures, AMetafileRoundTripsInsideAPicture) {
    win32::HENHMETAFILE metafile = Rectangles(3000);
    const Bytes bits = BitsOf(metafile);
    ASSERT_GT(bits.size(), 64000u) << "three data comments";
    Handle picture = EnhMetafileToPicture(metafile);
    ASSERT_NE(picture, 0u);
    EmbeddedMetafile found;
    ASSERT_TRUE(FindEmbeddedMetafile(picture, &found));
    EXPECT_EQ(found.kind, kEmbeddedEnhancedMetafile);
    EXPECT_EQ(found.bits, bits);
    EXPECT_EQ(found.frame.right - found.frame.left, 89 + 6) << "the bounds drawn";

    // Made back into a metafile, it is the same one.
    auto* again = static_cast<win32::HENHMETAFILE>(PictureToEnhMetafile(picture, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(BitsOf(again), bits);
    win32::DeleteEnhMetaFile(again);

    // A picture cut inside its comments carries nothing.
    TbxSetHandleSize(picture, TbxGetHandleSize(picture) - 40);
    EXPECT_FALSE(FindEmbeddedMetafile(picture, &found));
    TbxDisposeHandle(picture);
    win32::DeleteEnhMetaFile(metafile);
}

struct ClipboardPicture : ::testing::Test {
    void SetUp() override {
        win32::ResetClipboard();
        ResetClipboardConversion();
    }
    void TearDown() override {
        win32::ResetClipboard();
        ResetClipboardConversion();
    }
    static constexpr FourCharCode kPict = 0x50494354;
    static Bytes ReadPict() {
        Handle data = TbxNewHandle(0);
        const int32_t length = RegisterPictClipboardFormat(kClipboardRead, 0, data, kPict, nullptr, 0);
        Bytes bytes;
        if (length > 0) bytes.assign(TbxDeref(data), TbxDeref(data) + length);
        TbxDisposeHandle(data);
        return bytes;
    }
    static bool Available(win32::UINT format) { return win32::IsClipboardFormatAvailable(format) != 0; }
};

TEST_F(ClipboardPicture, APictureFromAMetafileGoesBackAsTheMetafile) {
    win32::HENHMETAFILE enhanced = Rectangles(5);
    Bytes wmf(win32::GetWinMetaFileBits(enhanced, 0, nullptr, win32::MM_ANISOTROPIC, nullptr));
    win32::GetWinMetaFileBits(enhanced, win32::UINT(wmf.size()), wmf.data(), win32::MM_ANISOTROPIC, nullptr);
    win32::DeleteEnhMetaFile(enhanced);
    void* block = win32::GlobalAlloc(win32::GMEM_MOVEABLE, sizeof(win32::METAFILEPICT));
    auto* record = static_cast<win32::METAFILEPICT*>(win32::GlobalLock(block));
    *record = win32::METAFILEPICT{win32::MM_ANISOTROPIC, 2540, 1270,
                                  win32::SetMetaFileBitsEx(win32::UINT(wmf.size()), wmf.data())};
    win32::GlobalUnlock(block);
    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    win32::SetClipboardData(win32::CF_METAFILEPICT, block);
    win32::CloseClipboard();

    const Bytes picture = ReadPict();
    ASSERT_FALSE(picture.empty());
    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    win32::CloseClipboard();
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kPict, picture.data(), int32_t(picture.size())), 0);
    EXPECT_TRUE(Available(win32::CF_METAFILEPICT));
    EXPECT_FALSE(Available(win32::CF_BITMAP));
    win32::OpenClipboard(nullptr);
    const auto* back = static_cast<const win32::METAFILEPICT*>(win32::GetClipboardData(win32::CF_METAFILEPICT));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->xExt, 2540);
    Bytes again(win32::GetMetaFileBitsEx(back->hMF, 0, nullptr));
    win32::GetMetaFileBitsEx(back->hMF, win32::UINT(again.size()), again.data());
    win32::CloseClipboard();
    EXPECT_EQ(again, wmf);
}

TEST_F(ClipboardPicture, BitmapsBecomePicturesWithinTheLimits) {
    // A plain picture goes as a bitmap of its pixels.
    const uint32_t pixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x123456};
    win32::HBITMAP source = win32::CreateBitmap(3, 2, 1, 32, pixels);
    Handle picture = DibToPicture(source);
    ASSERT_NE(picture, 0u);
    win32::DeleteObject(source);
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kPict, TbxDeref(picture), TbxGetHandleSize(picture)), 0);
    TbxDisposeHandle(picture);
    EXPECT_TRUE(Available(win32::CF_BITMAP));
    EXPECT_FALSE(Available(win32::CF_METAFILEPICT));
    win32::OpenClipboard(nullptr);
    auto bitmap = static_cast<win32::HBITMAP>(win32::GetClipboardData(win32::CF_BITMAP));
    win32::BITMAPINFO info{};
    info.bmiHeader = win32::BITMAPINFOHEADER{sizeof(win32::BITMAPINFOHEADER), 3, -2, 1, 32, win32::BI_RGB, 0, 0, 0, 0, 0};
    uint32_t back[6] = {};
    win32::HDC dc = win32::CreateCompatibleDC(nullptr);
    EXPECT_EQ(win32::GetDIBits(dc, bitmap, 0, 2, back, &info, win32::DIB_RGB_COLORS), 2);
    win32::DeleteDC(dc);
    win32::CloseClipboard();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i] & 0xFFFFFF, pixels[i]) << i;

    // Past 15000 pixels in one direction: no picture.
    win32::HBITMAP wide = win32::CreateBitmap(16000, 100, 1, 32, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(DibToPicture(wide), 0u);
    win32::DeleteObject(wide);
}

} // namespace
