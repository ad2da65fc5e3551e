/*
 * Checks how bitmaps and metafiles become pictures and how pictures become clipboard formats
 * again. A metafile travels inside a picture as marker comments and has to come out byte for byte,
 * while a bitmap becomes pixel opcodes and is checked by drawing the picture and comparing pixels.
 * The plain tests call the picture functions directly; those on the fixture go through the system
 * clipboard and RegisterPictClipboardFormat, whose state is reset around each of them. Blocks,
 * bitmaps and metafiles given to the clipboard belong to it afterwards, and the tests delete the
 * ones they keep.
 */
#include "engine/services/ClipboardPictures.h"

#include "engine/services/ClipboardConversion.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Startup.h"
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

// A bitmap's pixels as 32-bit DIB rows, top row first; the bitmap is
// deleted.
std::vector<uint32_t> PixelsOfAndDelete(win32::HBITMAP bitmap, int width, int height) {
    win32::BITMAPINFO info{};
    // The negative height asks for the rows top first, the order in which the tests list their
    // pixels.
    info.bmiHeader =
        win32::BITMAPINFOHEADER{sizeof(win32::BITMAPINFOHEADER), width, -height, 1, 32, win32::BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> back(size_t(width) * size_t(height));
    win32::HDC dc = win32::CreateCompatibleDC(nullptr);
    // GetDIBits answers the number of rows it copied, so a partial copy fails here.
    EXPECT_EQ(win32::GetDIBits(dc, bitmap, 0, win32::UINT(height), back.data(), &info, win32::DIB_RGB_COLORS), height);
    win32::DeleteDC(dc);
    win32::DeleteObject(bitmap);
    return back;
}

// An enhanced metafile of `count` rectangles (about 24 bytes each).
win32::HENHMETAFILE Rectangles(int count) {
    const win32::RECT frame{0, 0, 2540, 1270}; // 96 × 48 pixels
    win32::HDC dc = win32::CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    // The remainders keep every rectangle inside the frame: the furthest right edge is 89 + 6 = 95
    // and the furthest bottom edge 39 + 8 = 47.
    for (int i = 0; i < count; ++i) win32::Rectangle(dc, i % 90, i % 40, i % 90 + 6, i % 40 + 8);
    return win32::CloseEnhMetaFile(dc);
}

// The first call, without a buffer, answers the size; the second fills the bytes. The metafile
// stays the caller's to delete.
Bytes BitsOf(win32::HENHMETAFILE metafile) {
    Bytes bits(win32::GetEnhMetaFileBits(metafile, 0, nullptr));
    win32::GetEnhMetaFileBits(metafile, win32::UINT(bits.size()), bits.data());
    return bits;
}

TEST(ClipboardPictures, MarkerCommentsAreMostSignificantByteFirst) {
    const Bytes start = MetafileStartComment(Rect{1, 2, 3, 4}, 0x01020304, 3);
    // Twenty bytes: the four letters, a two-byte code, the rectangle as four 16-bit numbers, the
    // 32-bit number and the 16-bit 3. Writing them in the processor's own order would fail on a
    // little-endian machine.
    EXPECT_EQ(start, (Bytes{'Q', 'Z', '0', '5', 0x53, 0x74, 0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 3, 4, 0, 3}));
    const uint8_t data[3] = {7, 8, 9};
    // The data follows the six-byte marker as it is, with no length or padding, even when its size
    // is odd.
    EXPECT_EQ(MetafileDataComment(data, 3), (Bytes{'Q', 'Z', '0', '5', 0x45, 0x50, 7, 8, 9}));
    EXPECT_EQ(MetafileEndComment(), (Bytes{'Q', 'Z', '0', '5', 0x45, 0x6E}));
}

TEST(ClipboardPictures, ExtentsScaleByMappingMode) {
    struct Case {
        int32_t mode, x, y;
        int16_t width, height;
    };
    // Each mapping mode has its own unit, and the sizes come out at 96 pixels an inch. Mode 1 is
    // pixels already. In mode 2, tenths of a millimetre, 254 is an inch and gives 96; in mode 6,
    // twips, 720 is half an inch and gives 48. In mode 8, hundredths of a millimetre, 2540 gives
    // 96. One negative or zero extent empties the frame both ways, as the last two cases show.
    for (const Case& c : {Case{1, 50, 40, 50, 40}, Case{2, 254, 508, 96, 192}, Case{4, 100, 50, 96, 48},
                          Case{5, 1000, 2000, 96, 192}, Case{6, 1440, 720, 96, 48}, Case{8, 2540, 5080, 96, 192},
                          Case{8, -2540, 5080, 0, 0}, Case{7, 0, 10, 0, 0}}) {
        const Rect frame = MetafilePictureFrame(win32::METAFILEPICT{c.mode, c.x, c.y, nullptr});
        EXPECT_EQ(frame.right - frame.left, c.width) << c.mode << " " << c.x;
        EXPECT_EQ(frame.bottom - frame.top, c.height) << c.mode << " " << c.x;
    }
}

TEST(ClipboardPictures, AMetafileRoundTripsInsideAPicture) {
    // At about 24 bytes a rectangle this makes some 72000 bytes, enough to pass the 64000 checked
    // below and spread the data over several comments.
    win32::HENHMETAFILE metafile = Rectangles(3000);
    const Bytes bits = BitsOf(metafile);
    ASSERT_GT(bits.size(), 64000u) << "three data comments";
    Handle picture = EnhMetafileToPicture(metafile);
    ASSERT_NE(picture, 0u);
    EmbeddedMetafile found;
    ASSERT_TRUE(FindEmbeddedMetafile(picture, &found));
    EXPECT_EQ(found.kind, kEmbeddedEnhancedMetafile);
    EXPECT_EQ(found.bits, bits);
    // The declared frame is 96 pixels wide, so 95 shows that the picture takes its frame from what
    // was drawn.
    EXPECT_EQ(found.frame.right - found.frame.left, 89 + 6) << "the bounds drawn";

    // Made back into a metafile, it is the same one.
    auto* again = static_cast<win32::HENHMETAFILE>(PictureToEnhMetafile(picture, 0));
    // This is a second metafile with its own handle, so both it and the first one have to be
    // deleted.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(BitsOf(again), bits);
    win32::DeleteEnhMetaFile(again);

    // A picture cut inside its comments carries nothing.
    TbxSetHandleSize(picture, TbxGetHandleSize(picture) - 40);
    // The handle now ends before the comments are complete, and the search has to answer false
    // instead of returning the part it found.
    EXPECT_FALSE(FindEmbeddedMetafile(picture, &found));
    TbxDisposeHandle(picture);
    win32::DeleteEnhMetaFile(metafile);
}

// The kept picture and the pending change belong to the conversion, not to a test, so they are
// cleared before and after each one.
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
    // Reads the clipboard as a picture through the conversion. A refusal gives no bytes, and the
    // handle is disposed of either way.
    static Bytes ReadPict() {
        Handle data = TbxNewHandle(0);
        const int32_t length = RegisterPictClipboardFormat(kClipboardRead, 0, data, kPict, nullptr, 0);
        Bytes bytes;
        if (length > 0) bytes.assign(TbxDeref(data), TbxDeref(data) + length);
        TbxDisposeHandle(data);
        return bytes;
    }
    // Windows answers this without the clipboard being open, so the tests can ask between their
    // open and close pairs.
    static bool Available(win32::UINT format) { return win32::IsClipboardFormatAvailable(format) != 0; }
};

TEST_F(ClipboardPicture, APictureFromAMetafileGoesBackAsTheMetafile) {
    win32::HENHMETAFILE enhanced = Rectangles(5);
    Bytes wmf(win32::GetWinMetaFileBits(enhanced, 0, nullptr, win32::MM_ANISOTROPIC, nullptr));
    win32::GetWinMetaFileBits(enhanced, win32::UINT(wmf.size()), wmf.data(), win32::MM_ANISOTROPIC, nullptr);
    // The Windows metafile's bytes are already copied out, so the enhanced one is no longer
    // needed.
    win32::DeleteEnhMetaFile(enhanced);
    // This format is a global block holding the record, which in turn holds the metafile's handle;
    // the bytes themselves are not in the block.
    void* block = win32::GlobalAlloc(win32::GMEM_MOVEABLE, sizeof(win32::METAFILEPICT));
    auto* record = static_cast<win32::METAFILEPICT*>(win32::GlobalLock(block));
    *record = win32::METAFILEPICT{win32::MM_ANISOTROPIC, 2540, 1270,
                                  win32::SetMetaFileBitsEx(win32::UINT(wmf.size()), wmf.data())};
    win32::GlobalUnlock(block);
    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    // Block and metafile both pass to the clipboard here, so neither is released by the test.
    win32::SetClipboardData(win32::CF_METAFILEPICT, block);
    win32::CloseClipboard();

    const Bytes picture = ReadPict();
    ASSERT_FALSE(picture.empty());
    // Emptied so that the formats found afterwards can only come from the put.
    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    win32::CloseClipboard();
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kPict, picture.data(), int32_t(picture.size())), 0);
    // The put finds the metafile inside the picture and offers that; no bitmap is drawn for it.
    EXPECT_TRUE(Available(win32::CF_METAFILEPICT));
    EXPECT_FALSE(Available(win32::CF_BITMAP));
    win32::OpenClipboard(nullptr);
    const auto* back = static_cast<const win32::METAFILEPICT*>(win32::GetClipboardData(win32::CF_METAFILEPICT));
    ASSERT_NE(back, nullptr);
    // The extent given at the start returns exactly, in its own units.
    EXPECT_EQ(back->xExt, 2540);
    // The record and its metafile are the clipboard's, so the bytes are copied while it is still
    // open.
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
    // The picture has its own copy of the pixels, so the bitmap can go before the picture is used.
    win32::DeleteObject(source);
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kPict, TbxDeref(picture), TbxGetHandleSize(picture)), 0);
    TbxDisposeHandle(picture);
    EXPECT_TRUE(Available(win32::CF_BITMAP));
    EXPECT_FALSE(Available(win32::CF_METAFILEPICT));
    win32::OpenClipboard(nullptr);
    // This handle stays the clipboard's and is only read here, so it is not deleted.
    auto bitmap = static_cast<win32::HBITMAP>(win32::GetClipboardData(win32::CF_BITMAP));
    win32::BITMAPINFO info{};
    info.bmiHeader = win32::BITMAPINFOHEADER{sizeof(win32::BITMAPINFOHEADER), 3, -2, 1, 32, win32::BI_RGB, 0, 0, 0, 0, 0};
    uint32_t back[6] = {};
    win32::HDC dc = win32::CreateCompatibleDC(nullptr);
    EXPECT_EQ(win32::GetDIBits(dc, bitmap, 0, 2, back, &info, win32::DIB_RGB_COLORS), 2);
    win32::DeleteDC(dc);
    win32::CloseClipboard();
    // The top byte of a 32-bit pixel carries no colour, so it is masked out.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i] & 0xFFFFFF, pixels[i]) << i;

    // Wider than a pixel map's row can hold: the picture holds it in tiles
    // and draws it whole, the colour and bit-map case alike.
    for (win32::UINT depth : {32u, 1u}) {
        std::vector<uint32_t> wideRows(size_t(5000) * 3);
        // Three white pixels in every seven, the rest black or scattered colours. As 5000 leaves 2
        // when divided by 7, the pattern starts at a different place in each row, and a tile drawn
        // at the wrong row or column shows.
        for (size_t i = 0; i < wideRows.size(); ++i) wideRows[i] = i % 7 < 3 ? 0xFFFFFF : depth == 1 ? 0 : uint32_t(i * 2654435761u) & 0xFFFFFF;
        win32::HBITMAP large = win32::CreateBitmap(5000, 3, 1, 32, wideRows.data());
        if (depth == 1) {
            // A one-bit bitmap of the same black and white.
            std::vector<uint8_t> bits(size_t((5000 + 15) / 16 * 2) * 3, 0);
            // CreateBitmap takes rows padded to 16 bits: (5000 + 15) / 16 * 2 = 626 bytes, one
            // more than the 625 the pixels fill. The leftmost pixel is the top bit of its byte, so
            // x = 9 sets 0x40 in byte 1.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5000; ++x)
                    if (wideRows[size_t(y) * 5000 + size_t(x)]) bits[size_t(y) * 626 + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            // The 32-bit bitmap is replaced, so it is deleted before its handle is overwritten.
            win32::DeleteObject(large);
            large = win32::CreateBitmap(5000, 3, 1, 1, bits.data());
        }
        Handle tiled = DibToPicture(large);
        win32::DeleteObject(large);
        ASSERT_NE(tiled, 0u);
        win32::HBITMAP drawn = PictureToBitmap(tiled);
        TbxDisposeHandle(tiled);
        std::vector<uint32_t> again(wideRows.size());
        win32::BITMAPINFO wide{};
        wide.bmiHeader = win32::BITMAPINFOHEADER{sizeof(win32::BITMAPINFOHEADER), 5000, -3, 1, 32, win32::BI_RGB, 0, 0, 0, 0, 0};
        win32::HDC dc2 = win32::CreateCompatibleDC(nullptr);
        EXPECT_EQ(win32::GetDIBits(dc2, drawn, 0, 3, again.data(), &wide, win32::DIB_RGB_COLORS), 3);
        win32::DeleteDC(dc2);
        win32::DeleteObject(drawn);
        size_t differ = 0;
        // Differences are counted so that a fault among the 15000 pixels gives one message, not
        // thousands.
        for (size_t i = 0; i < again.size(); ++i) differ += (again[i] & 0xFFFFFF) != wideRows[i];
        EXPECT_EQ(differ, 0u) << "depth " << depth;
    }

    // Past 15000 pixels in one direction: no picture.
    win32::HBITMAP wide = win32::CreateBitmap(16000, 100, 1, 32, nullptr);
    ASSERT_NE(wide, nullptr);
    // The width alone is over the limit; the height of 100 does not make up for it.
    EXPECT_EQ(DibToPicture(wide), 0u);

    // On the clipboard beside an enhanced metafile, the metafile gives the
    // picture instead.
    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    // This bitmap was just refused as a picture, so a picture read from the clipboard can only
    // come from the metafile. The clipboard owns it from here.
    win32::SetClipboardData(win32::CF_BITMAP, wide);
    win32::HENHMETAFILE enhanced = Rectangles(3);
    // Copied before the metafile is handed over, for the comparison at the end.
    const Bytes bits = BitsOf(enhanced);
    win32::SetClipboardData(win32::CF_ENHMETAFILE, enhanced);
    win32::CloseClipboard();
    const Bytes read = ReadPict();
    ASSERT_FALSE(read.empty());
    // The search works on a handle, so the bytes read are put back into one.
    Handle fromMetafile = TbxNewHandle(int32_t(read.size()));
    std::memcpy(TbxDeref(fromMetafile), read.data(), read.size());
    EmbeddedMetafile embedded;
    EXPECT_TRUE(FindEmbeddedMetafile(fromMetafile, &embedded));
    EXPECT_EQ(embedded.kind, kEmbeddedEnhancedMetafile);
    EXPECT_EQ(embedded.bits, bits);
    TbxDisposeHandle(fromMetafile);
}


// A DIB section of the depth holding the 3 × 2 pixels (0x00RRGGBB, top row
// first), its rows stored bottom up when asked.
win32::HBITMAP Section(int16_t depth, const uint32_t* pixels, bool bottomUp) {
    // Room for the header and the longest colour table, 256 entries, whatever the depth.
    std::vector<uint8_t> info(sizeof(win32::BITMAPINFO) + 256 * sizeof(win32::RGBQUAD));
    auto* header = reinterpret_cast<win32::BITMAPINFO*>(info.data());
    const bool indexed = depth == 4 || depth == 8;
    header->bmiHeader = win32::BITMAPINFOHEADER{sizeof(win32::BITMAPINFOHEADER), 3, bottomUp ? 2 : -2, 1,
                                                win32::WORD(depth), win32::BI_RGB, 0, 0, 0, indexed ? 6u : 0u, 0};
    // Black and white serve the one-bit case, where a set bit means white. The loop below
    // overwrites them for indexed bitmaps, and the deeper ones need no table.
    header->bmiColors[0] = win32::RGBQUAD{0, 0, 0, 0};
    header->bmiColors[1] = win32::RGBQUAD{255, 255, 255, 0};
    // An indexed bitmap's table holds its six colours in order.
    for (int i = 0; indexed && i < 6; ++i)
        header->bmiColors[i] = win32::RGBQUAD{uint8_t(pixels[i]), uint8_t(pixels[i] >> 8), uint8_t(pixels[i] >> 16), 0};
    void* bits = nullptr;
    win32::HBITMAP section = win32::CreateDIBSection(nullptr, header, win32::DIB_RGB_COLORS, &bits, nullptr, 0);
    // DIB rows are padded to 32 bits. Three pixels take (3 + 31) / 32 * 4 = 4 bytes at depth 1,
    // (48 + 31) / 32 * 4 = 8 at depth 16 and (72 + 31) / 32 * 4 = 12 at depth 24.
    const size_t stride = (size_t(3) * size_t(depth) + 31) / 32 * 4;
    for (int y = 0; y < 2; ++y) {
        // Stored bottom up, the picture's top row is the second one in memory.
        uint8_t* row = static_cast<uint8_t*>(bits) + size_t(bottomUp ? 1 - y : y) * stride;
        for (int x = 0; x < 3; ++x) {
            const uint32_t p = pixels[y * 3 + x];
            const uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
            if (depth == 1) row[0] = uint8_t(row[0] | (p ? 0x80 >> x : 0));
            const int index = y * 3 + x;
            if (depth == 8) row[x] = uint8_t(index);
            // Two pixels share a byte, the left one in the high half: the first row's indexes 0,
            // 1, 2 become the bytes 0x01 and 0x20.
            if (depth == 4) row[x / 2] = uint8_t(row[x / 2] | (x & 1 ? index : index << 4));
            if (depth == 16) {
                // Five bits a colour with red on top, stored low byte first. Pure red, 0xFF0000,
                // becomes 31 << 10 = 0x7C00.
                const uint32_t v = uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
                row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
            }
            // DIB pixels hold blue first, the reverse of how the 0x00RRGGBB constants read.
            if (depth == 24) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
            if (depth == 32) row[4 * x] = b, row[4 * x + 1] = g, row[4 * x + 2] = r, row[4 * x + 3] = 0;
        }
    }
    return section;
}

// The first pixel-copying opcode after the picture's header: its number and
// its row-bytes word.
std::pair<uint32_t, uint32_t> FirstBitsOpcode(Handle picture) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(picture));
    // Opcodes start on even offsets, hence the step of two. The bound keeps the furthest byte
    // looked at, at + 7, inside the handle.
    for (int32_t at = 40; at + 8 <= TbxGetHandleSize(picture); at += 2) {
        const uint32_t op = uint32_t(p[at]) << 8 | p[at + 1];
        if (op == 0x0090 || op == 0x0098) return {op, uint32_t(p[at + 2]) << 8 | p[at + 3]};
        // This opcode has a four-byte base address before its row bytes, so the word lies at 6 and
        // not at 2.
        if (op == 0x009A) return {op, uint32_t(p[at + 6]) << 8 | p[at + 7]};
    }
    // No such opcode found; the zero number then fails the caller's comparison.
    return {0, 0};
}

TEST(ClipboardPictures, BitmapsAreReadAtTheirOwnDepth) {
    // These colours have to survive 16 bits a pixel, which keeps five bits of each part. 0x84 >> 3
    // = 16, and 16 widened by repeating its top bits is 16 << 3 | 16 >> 2 = 132 = 0x84 again; most
    // greys would come back changed.
    const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x848484};
    const uint32_t blackAndWhite[6] = {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF};
    struct Case {
        int16_t depth;
        bool bottomUp;
        const uint32_t* pixels;
        uint32_t opcode;
    };
    // One bit a pixel gives opcode 0x0090, an indexed bitmap 0x0098 and direct colours 0x009A, so
    // a bitmap converted to another depth on the way is noticed even when its pixels match.
    for (const Case& c : {Case{1, true, blackAndWhite, 0x0090}, Case{1, false, blackAndWhite, 0x0090},
                          Case{4, true, colours, 0x0098}, Case{8, false, colours, 0x0098},
                          Case{16, true, colours, 0x009A}, Case{24, false, colours, 0x009A},
                          Case{24, true, colours, 0x009A}, Case{32, true, colours, 0x009A}}) {
        win32::HBITMAP section = Section(c.depth, c.pixels, c.bottomUp);
        ASSERT_NE(section, nullptr) << c.depth;
        Handle picture = DibToPicture(section);
        win32::DeleteObject(section);
        ASSERT_NE(picture, 0u) << c.depth;
        const auto [opcode, rowBytes] = FirstBitsOpcode(picture);
        EXPECT_EQ(opcode, c.opcode) << c.depth;
        // The top bit of the row-bytes word is what tells a pixel map from a bit map.
        EXPECT_EQ((rowBytes & 0x8000) != 0, c.depth != 1) << "a bit map for one bit a pixel, else a pixel map";
        // Drawn again, the picture shows the bitmap's pixels, top row first.
        win32::HBITMAP drawn = PictureToBitmap(picture);
        TbxDisposeHandle(picture);
        ASSERT_NE(drawn, nullptr);
        const std::vector<uint32_t> back = PixelsOfAndDelete(drawn, 3, 2);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(back[i] & 0xFFFFFF, c.pixels[i]) << "depth " << c.depth << " bottom-up " << c.bottomUp << " pixel " << i;
    }
}

TEST_F(ClipboardPicture, ThePicturePutLastIsKeptUntilTheClipboardChanges) {
    const uint32_t pixels[2] = {0xFF0000, 0x0000FF};
    win32::HBITMAP source = win32::CreateBitmap(2, 1, 1, 32, pixels);
    Handle picture = DibToPicture(source);
    win32::DeleteObject(source);
    ASSERT_NE(picture, 0u);
    const Bytes bytes(TbxDeref(picture), TbxDeref(picture) + TbxGetHandleSize(picture));
    TbxDisposeHandle(picture);
    // Making a picture keeps nothing; the put does that.
    EXPECT_EQ(KeptClipboardPicture(), 0u);
    // The second put has to replace the kept picture with an equal one, not fail or leave none.
    for (int put = 0; put < 2; ++put)
        ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kPict, bytes.data(), int32_t(bytes.size())), 0);
    // The handle is the conversion's, so the test reads it and does not dispose of it.
    Handle kept = KeptClipboardPicture();
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(Bytes(TbxDeref(kept), TbxDeref(kept) + TbxGetHandleSize(kept)), bytes);

    // Before start-up a change is only noted, and the next read deals with it.
    EXPECT_EQ(RegisterPictClipboardFormat(kClipboardChanged, 0, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(ClipboardConversionPending());
    // The noted change has not touched the kept picture yet; the read below clears both the note
    // and the picture.
    EXPECT_EQ(KeptClipboardPicture(), kept);
    EXPECT_EQ(ReadPict(), bytes);
    EXPECT_FALSE(ClipboardConversionPending());
    EXPECT_EQ(KeptClipboardPicture(), 0u);

    // Once the engine has started, a change drops the kept picture at once.
    ReadClipboardSettings();
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kPict, bytes.data(), int32_t(bytes.size())), 0);
    ASSERT_NE(KeptClipboardPicture(), 0u);
    EXPECT_EQ(RegisterPictClipboardFormat(kClipboardChanged, 0, 0, 0, nullptr, 0), 0);
    EXPECT_FALSE(ClipboardConversionPending());
    EXPECT_EQ(KeptClipboardPicture(), 0u);
    TbxResetStartup();
}

// A picture that leaves part of its frame undrawn gives a bitmap that is
// white there, the drawn part as drawn.
TEST(ClipboardPictures, WhatAPictureLeavesUndrawnIsWhiteInItsBitmap) {
    const Rect frame{0, 0, 4, 4}, corner{0, 0, 2, 2};
    GWorldPtr world = nullptr;
    ASSERT_EQ(TbxNewGWorld(&world, 32, &frame), 0);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // A picture records what is drawn in the current port, so the port is set before the picture
    // is opened.
    TbxSetPort(world);
    Handle picture = TbxOpenPicture(&frame);
    ASSERT_NE(picture, 0u);
    TbxPaintRect(&corner);
    TbxClosePicture();
    // The old port comes back before the world is disposed of, or the current port would be one
    // that no longer exists.
    TbxSetPort(saved);
    TbxDisposeGWorld(world);
    // The library's flag 0x0400 and option 23 are as before afterwards.
    TbxSetLibraryFlags(0x1400, 0x1400);
    // Neither the flags nor this option is zero now, so a drawing that reset them instead of
    // putting back what it found would be caught.
    TbxSetOption(1, 23, 7);
    win32::HBITMAP drawn = PictureToBitmap(picture);
    TbxDisposeHandle(picture);
    EXPECT_EQ(TbxLibraryFlags() & 0x1400, 0x1400);
    EXPECT_EQ(TbxSetOption(0, 23, 0), 7);
    // Option and flags go back to zero so that later tests do not inherit them.
    TbxSetOption(1, 23, 0);
    TbxSetLibraryFlags(0, 0x1400);
    ASSERT_NE(drawn, nullptr);
    const std::vector<uint32_t> back = PixelsOfAndDelete(drawn, 4, 4);
    // The painted corner is columns 0 and 1 of the first two rows, that is pixels 0, 1, 4 and 5;
    // the other twelve must be white. Nothing is masked here, so the top byte has to be zero as
    // well.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], i % 4 < 2 && i < 8 ? 0u : 0xFFFFFFu) << i;
}

} // namespace
