// Metafiles: what a metafile context records plays back to the pixels the
// same calls draw directly; the bytes are the published record format; bad
// bits are refused without leaving anything behind.
#include "platform/win32/Metafiles.h"
#include "platform/screen/tests/DamageBytes.h"
#include "platform/win32/tests/GdiFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

int MetafileFuzzInput(const uint8_t* data, size_t size);

using namespace win32;

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The (type, size) of each record, in order.
std::vector<std::pair<uint32_t, uint32_t>> Records(const std::vector<uint8_t>& b) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t at = 0; at + 8 <= b.size() && U32(b, at + 4) >= 8; at += U32(b, at + 4))
        out.push_back({U32(b, at), U32(b, at + 4)});
    return out;
}

std::vector<uint8_t> Bits(HENHMETAFILE metafile) {
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, UINT(bytes.size()), bytes.data());
    return bytes;
}

// The screen's frame (hundredths of millimetres) of a box of pixels.
RECT ScreenFrame(int w, int h) {
    return RECT{0, 0, 271 * 100 * w / 1024, 203 * 100 * h / 768};
}

using MetafileTest = GdiFixture;

// A bit of everything the framework's ports draw: pens and brushes of each
// kind, shapes, lines, regions, pixels, transfers and clipping.
void DrawScene(HDC dc, HDC source) {
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 120, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    Rectangle(dc, 2, 2, 20, 14);
    Ellipse(dc, 22, 2, 44, 18);
    RoundRect(dc, 46, 2, 62, 16, 6, 6);
    POINT triangle[3] = {{4, 40}, {18, 22}, {30, 44}};
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, triangle, 3);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, 0, 47, nullptr);
    LineTo(dc, 63, 30);
    POINT zigzag[4] = {{34, 46}, {40, 36}, {46, 46}, {52, 36}};
    Polyline(dc, zigzag, 4);
    Pie(dc, 40, 20, 60, 40, 60, 30, 50, 20);
    uint8_t rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH patterned = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    SetTextColor(dc, RGB(0, 0, 255));
    RECT box{2, 24, 14, 34};
    FillRect(dc, &box, patterned);
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(90, 0, 90));
    HRGN region = CreateEllipticRgn(48, 40, 62, 48);
    FillRgn(dc, region, hatch);
    FrameRgn(dc, region, brush, 1, 1);
    RECT inverted{8, 8, 30, 12};
    InvertRect(dc, &inverted);
    SetPixel(dc, 63, 0, RGB(1, 2, 3));
    BitBlt(dc, 30, 20, 8, 8, source, 0, 0, SRCCOPY);
    StretchBlt(dc, 30, 30, 16, 8, source, 0, 0, 8, 4, SRCINVERT);
    SaveDC(dc);
    IntersectClipRect(dc, 0, 0, 32, 48);
    SelectObject(dc, patterned);
    SetROP2(dc, R2_XORPEN);
    Rectangle(dc, 24, 40, 40, 47);
    RestoreDC(dc, -1);
    Rectangle(dc, 56, 18, 64, 24);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(patterned);
    DeleteObject(hatch);
    DeleteObject(region);
}

TEST_F(MetafileTest, PlayingDrawsThePixelsOfTheCallsDrawnDirectly) {
    uint32_t *direct, *played, *sourceBits;
    HDC source = Section(8, 8, &sourceBits);
    for (int i = 0; i < 64; ++i)
        sourceBits[i] = (i * 0x1F3D5B) & 0xFFFFFF;
    HDC dc = Section(64, 48, &direct);
    DrawScene(dc, source);

    RECT frame = ScreenFrame(64, 48);
    HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, &frame, "Test\0Scene\0");
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(GetObjectType(recorder), DWORD(OBJ_ENHMETADC));
    DrawScene(recorder, source);
    HENHMETAFILE metafile = CloseEnhMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);
    EXPECT_EQ(GetObjectType(metafile), DWORD(OBJ_ENHMETAFILE));

    HDC target = Section(64, 48, &played);
    HGDIOBJ pen = GetCurrentObject(target, OBJ_PEN);
    RECT rect{0, 0, 64, 48};
    EXPECT_TRUE(PlayEnhMetaFile(target, metafile, &rect));
    int differing = 0;
    for (int i = 0; i < 64 * 48; ++i)
        differing += (direct[i] & 0xFFFFFF) != (played[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    // The context is left as it was: its own pen, no clip, no objects made.
    EXPECT_EQ(GetCurrentObject(target, OBJ_PEN), pen);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(target, clip), 0);
    DeleteObject(clip);

    // Played elsewhere, the picture moves with the rectangle; at twice the
    // size it spreads over twice the pixels.
    uint32_t* moved;
    HDC wide = Section(140, 100, &moved);
    RECT there{10, 5, 138, 101};
    EXPECT_TRUE(PlayEnhMetaFile(wide, metafile, &there));
    EXPECT_EQ(moved[(5 + 4) * 140 + 10 + 4] & 0xFFFFFF, 0xC80000u);   // the rectangle's pen
    EXPECT_EQ(moved[(5 + 12) * 140 + 10 + 12] & 0xFFFFFF, 0x007800u); // its inside
    EXPECT_EQ(moved[(5 + 2) * 140 + 10 + 2] & 0xFFFFFF, 0xFFFFFFu);
    DeleteEnhMetaFile(metafile);
}

TEST_F(MetafileTest, RecordsAreThePublishedFormat) {
    RECT frame{0, 0, 2500, 1171};
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, "Quazix\0Temporary picture\0");
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 5, 6, 17, 18);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, pen); // known already: no second creation
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    std::vector<uint8_t> b = Bits(metafile);

    // The header: bounds of what was drawn, the frame, signature, sizes,
    // the handle count (slot 0 and the pen) and the description.
    ENHMETAHEADER h;
    ASSERT_EQ(GetEnhMetaFileHeader(metafile, sizeof h, &h), 108u);
    EXPECT_EQ(h.iType, 1u);
    EXPECT_EQ(h.dSignature, 0x464D4520u);
    EXPECT_EQ(h.nVersion, 0x10000u);
    EXPECT_EQ(h.nBytes, b.size());
    EXPECT_EQ(h.nHandles, 2);
    EXPECT_EQ((std::array<LONG, 4>{h.rclBounds.left, h.rclBounds.top, h.rclBounds.right,
                                   h.rclBounds.bottom}),
              (std::array<LONG, 4>{5, 6, 16, 17}));
    EXPECT_EQ(h.rclFrame.right, 2500);
    EXPECT_EQ(h.rclFrame.bottom, 1171);
    EXPECT_EQ(h.szlDevice.cx, 1024);
    EXPECT_EQ(h.szlMillimeters.cx, 271);
    EXPECT_EQ(h.nDescription, 26u); // "Quazix", "Temporary picture", each ended, one more zero
    EXPECT_EQ(h.offDescription, 108u);
    EXPECT_EQ(b[108], 'Q');
    EXPECT_EQ(b[109], 0);
    EXPECT_EQ(b[108 + 2 * 7], 'T');

    std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1, 108 + 52}, // header and description (26 characters, padded)
        {38, 28},      // the pen, created in slot 1
        {37, 12},      // selected
        {37, 12},      // the stock null brush
        {43, 24},      // the rectangle
        {37, 12},      // the stock black pen
        {37, 12},      // the pen again, without a second creation
        {37, 12},      // the black pen
        {40, 12},      // the pen deleted
        {14, 20},      // the end
    };
    EXPECT_EQ(Records(b), expected);
    EXPECT_EQ(h.nRecords, expected.size());
    size_t pen0 = 160;
    EXPECT_EQ(U32(b, pen0 + 8), 1u);               // slot
    EXPECT_EQ(U32(b, pen0 + 16), 2u);              // width
    EXPECT_EQ(U32(b, pen0 + 24), 0x030201u);       // colour
    EXPECT_EQ(U32(b, pen0 + 28 + 8), 1u);          // select slot 1
    EXPECT_EQ(U32(b, pen0 + 40 + 8), 0x80000005u); // the stock null brush
    const uint8_t rectangle[24] = {43, 0, 0, 0, 24, 0, 0, 0, 5,  0, 0, 0,
                                   6,  0, 0, 0, 17, 0, 0, 0, 18, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data() + pen0 + 52, rectangle, 24), 0);
    DeleteEnhMetaFile(metafile);
}

// Text in both forms: bytes, and UTF-16 characters given their own
// advances and an opaque rectangle.
void DrawTextScene(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 160));
    TextOutA(dc, 2, 3, "Hi!", 3);
    SetBkColor(dc, RGB(255, 255, 0));
    RECT box{4, 20, 40, 40};
    const WCHAR wide[] = {0x00E9, 0x20AC, u'W'};
    const int advances[] = {9, 11, 7};
    ExtTextOutW(dc, 6, 22, ETO_OPAQUE, &box, wide, 3, advances);
}

// The first record of the type, as its bytes.
std::vector<uint8_t> FirstRecord(const std::vector<uint8_t>& b, uint32_t type) {
    for (size_t at = 0; at + 8 <= b.size() && U32(b, at + 4) >= 8; at += U32(b, at + 4))
        if (U32(b, at) == type) return {b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + U32(b, at + 4))};
    return {};
}

TEST_F(MetafileTest, TextRecordsCarryEachCharacterAdvanceAndWideCharacters) {
    uint32_t *direct, *played;
    HDC dc = Section(64, 48, &direct);
    DrawTextScene(dc);
    // The font's own advances, as the bytes' record must carry them.
    int extents[3];
    SIZE size;
    ASSERT_TRUE(GetTextExtentExPointA(dc, "Hi!", 3, 1000, nullptr, extents, &size));

    RECT frame = ScreenFrame(64, 48);
    HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    DrawTextScene(recorder);
    HENHMETAFILE metafile = CloseEnhMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);
    std::vector<uint8_t> b = Bits(metafile);

    std::vector<uint8_t> bytes = FirstRecord(b, 83); // EMR_EXTTEXTOUTA
    ASSERT_EQ(bytes.size(), 76u + 4 + 12);
    EXPECT_EQ(U32(bytes, 36), 2u);  // the reference point
    EXPECT_EQ(U32(bytes, 44), 3u);  // characters
    EXPECT_EQ(U32(bytes, 48), 76u); // the string
    EXPECT_EQ(std::memcmp(bytes.data() + 76, "Hi!", 3), 0);
    EXPECT_EQ(U32(bytes, 72), 80u); // the advances after the padded string
    EXPECT_EQ(int(U32(bytes, 80)), extents[0]);
    EXPECT_EQ(int(U32(bytes, 84)), extents[1] - extents[0]);
    EXPECT_EQ(int(U32(bytes, 88)), extents[2] - extents[1]);

    std::vector<uint8_t> wide = FirstRecord(b, 84); // EMR_EXTTEXTOUTW
    ASSERT_EQ(wide.size(), 76u + 8 + 12);
    EXPECT_EQ(U32(wide, 44), 3u);
    EXPECT_EQ(U32(wide, 52), uint32_t(ETO_OPAQUE));
    EXPECT_EQ((std::array<uint32_t, 4>{U32(wide, 56), U32(wide, 60), U32(wide, 64), U32(wide, 68)}),
              (std::array<uint32_t, 4>{4, 20, 40, 40}));
    const uint8_t characters[6] = {0xE9, 0x00, 0xAC, 0x20, 'W', 0};
    EXPECT_EQ(std::memcmp(wide.data() + 76, characters, 6), 0);
    EXPECT_EQ(U32(wide, 72), 84u);
    EXPECT_EQ((std::array<uint32_t, 3>{U32(wide, 84), U32(wide, 88), U32(wide, 92)}),
              (std::array<uint32_t, 3>{9, 11, 7}));

    // Played at its size, the text lands on the pixels drawn directly.
    HDC target = Section(64, 48, &played);
    RECT rect{0, 0, 64, 48};
    EXPECT_TRUE(PlayEnhMetaFile(target, metafile, &rect));
    int differing = 0, ink = 0;
    for (int i = 0; i < 64 * 48; ++i) {
        differing += (direct[i] & 0xFFFFFF) != (played[i] & 0xFFFFFF);
        ink += (direct[i] & 0xFFFFFF) == 0x0000A0u;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink, 20);

    // A Windows metafile keeps the advances in its extended text records
    // and plays to the same pixels.
    UINT count = GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, nullptr);
    std::vector<uint8_t> wmf(count);
    GetWinMetaFileBits(metafile, count, wmf.data(), MM_ANISOTROPIC, nullptr);
    int extended = 0;
    for (size_t at = 18; at + 6 <= wmf.size() && U32(wmf, at) >= 3; at += 2 * size_t(U32(wmf, at)))
        extended += (wmf[at + 4] | wmf[at + 5] << 8) == 0x0A32;
    EXPECT_EQ(extended, 2);
    METAFILEPICT picture{MM_ANISOTROPIC, frame.right, frame.bottom, nullptr};
    HENHMETAFILE again = SetWinMetaFileBits(count, wmf.data(), nullptr, &picture);
    ASSERT_NE(again, nullptr);
    std::fill(played, played + 64 * 48, 0xFFFFFFu);
    EXPECT_TRUE(PlayEnhMetaFile(target, again, &rect));
    differing = 0;
    for (int i = 0; i < 64 * 48; ++i)
        differing += (direct[i] & 0xFFFFFF) != (played[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    DeleteEnhMetaFile(again);
    DeleteEnhMetaFile(metafile);
}

TEST_F(MetafileTest, BitsCopiesAndHeadersRoundTrip) {
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    Ellipse(dc, 10, 10, 30, 20);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    std::vector<uint8_t> b = Bits(metafile);
    // Without a frame, the frame is the bounds drawn in hundredths of mm.
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(metafile, sizeof h, &h);
    EXPECT_EQ(h.rclFrame.left, 10 * 27100 / 1024);
    EXPECT_EQ(h.rclFrame.right, 30 * 27100 / 1024);
    EXPECT_EQ(GetEnhMetaFileHeader(metafile, 0, nullptr), 108u);

    HENHMETAFILE again = SetEnhMetaFileBits(UINT(b.size()), b.data());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Bits(again), b);
    HENHMETAFILE copy = CopyEnhMetaFileA(again, nullptr);
    EXPECT_EQ(Bits(copy), b);
    EXPECT_EQ(CopyEnhMetaFileA(again, "picture.QZD"), nullptr);
    EXPECT_EQ(GetEnhMetaFileBits(copy, UINT(b.size() - 1), b.data()), 0u);
    EXPECT_FALSE(DeleteObject(copy)); // a metafile goes with DeleteEnhMetaFile
    for (HENHMETAFILE m : {metafile, again, copy})
        EXPECT_TRUE(DeleteEnhMetaFile(m));
    EXPECT_FALSE(DeleteEnhMetaFile(copy));
    EXPECT_EQ(CloseEnhMetaFile(nullptr), nullptr);
    EXPECT_EQ(CreateEnhMetaFileA(nullptr, "picture.QZD", nullptr, nullptr), nullptr);
}

TEST_F(MetafileTest, UnknownRecordsAreSkippedAndBadOnesRefused) {
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    Rectangle(dc, 0, 0, 10, 10);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    std::vector<uint8_t> b = Bits(metafile);
    DeleteEnhMetaFile(metafile);
    auto set32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + size_t(i)] = uint8_t(x >> (8 * i));
    };
    // A comment record (70) this layer does not write goes in before the end.
    std::vector<uint8_t> commented = b;
    const uint8_t comment[16] = {70, 0, 0, 0, 16, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    commented.insert(commented.end() - 20, comment, comment + 16);
    set32(commented, 48, uint32_t(commented.size()));
    HENHMETAFILE taken = SetEnhMetaFileBits(UINT(commented.size()), commented.data());
    ASSERT_NE(taken, nullptr);
    uint32_t* bits;
    HDC target = Section(12, 12, &bits);
    RECT rect{0, 0, 12, 12};
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(taken, sizeof h, &h);
    EXPECT_TRUE(PlayEnhMetaFile(target, taken, &rect));
    EXPECT_EQ(bits[0] & 0xFFFFFF, 0u);
    DeleteEnhMetaFile(taken);

    // Refused: a short total, a record past the end, no end record, a
    // count past the record, an object number past the table.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut", std::vector<uint8_t>(b.begin(), b.end() - 4)});
    std::vector<uint8_t> v = b;
    set32(v, 108 + 4, 0x7FFFFFF0);
    cases.push_back({"record size", v});
    v = b;
    v.erase(v.end() - 20, v.end());
    set32(v, 48, uint32_t(v.size()));
    cases.push_back({"no end", v});
    v = b;
    const uint8_t polygon[36] = {3, 0, 0, 0, 36, 0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0,  0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 2, 0, 0, 0};
    v.insert(v.end() - 20, polygon, polygon + 36);
    set32(v, 48, uint32_t(v.size()));
    cases.push_back({"point count", v});
    v = b;
    const uint8_t select[12] = {37, 0, 0, 0, 12, 0, 0, 0, 9, 0, 0, 0};
    v.insert(v.end() - 20, select, select + 12);
    set32(v, 48, uint32_t(v.size()));
    cases.push_back({"object number", v});
    v = b;
    v[40] ^= 1;
    cases.push_back({"signature", v});
    for (const Case& c : cases) {
        int before = GdiLiveObjectCount();
        EXPECT_EQ(SetEnhMetaFileBits(UINT(c.bytes.size()), c.bytes.data()), nullptr) << c.what;
        EXPECT_EQ(GdiLiveObjectCount(), before) << c.what;
    }
    EXPECT_EQ(SetEnhMetaFileBits(0, nullptr), nullptr);
}

TEST_F(MetafileTest, WindowsMetafilesCarryTheDrawingBothWays) {
    uint32_t *direct, *played, *sourceBits;
    HDC source = Section(8, 8, &sourceBits);
    for (int i = 0; i < 64; ++i)
        sourceBits[i] = (i * 0x0A0B0C) & 0xFFFFFF;
    HDC dc = Section(64, 48, &direct);
    DrawScene(dc, source);
    RECT frame = ScreenFrame(64, 48);
    HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    DrawScene(recorder, source);
    HENHMETAFILE metafile = CloseEnhMetaFile(recorder);

    UINT size = GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, nullptr);
    ASSERT_GT(size, 18u);
    std::vector<uint8_t> wmf(size);
    EXPECT_EQ(GetWinMetaFileBits(metafile, size, wmf.data(), MM_ANISOTROPIC, nullptr), size);
    // The header: a memory metafile, nine words of header, version 3, its
    // size in words; the first records set the anisotropic window.
    EXPECT_EQ(wmf[0], 1);
    EXPECT_EQ(wmf[2], 9);
    EXPECT_EQ(wmf[5], 3);
    EXPECT_EQ(U32(wmf, 6) * 2, size);
    EXPECT_EQ(wmf[18 + 4] | wmf[18 + 5] << 8, 0x0103); // SetMapMode
    EXPECT_EQ(wmf[18 + 6], MM_ANISOTROPIC);
    EXPECT_EQ(wmf[size - 2] | wmf[size - 1] << 8, 0); // the end record
    DeleteEnhMetaFile(metafile);

    HMETAFILE windows = SetMetaFileBitsEx(size, wmf.data());
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(GetObjectType(windows), DWORD(OBJ_METAFILE));
    std::vector<uint8_t> back(size);
    EXPECT_EQ(GetMetaFileBitsEx(windows, size, back.data()), size);
    EXPECT_EQ(back, wmf);
    EXPECT_TRUE(DeleteMetaFile(windows));

    // Back to an enhanced metafile whose frame is the extents given; played
    // at its size, the shapes, lines and transfers are where they were
    // (regions travel as their rectangles, so the scene is compared
    // without its clipped and region parts).
    METAFILEPICT picture{MM_ANISOTROPIC, frame.right, frame.bottom, nullptr};
    HENHMETAFILE again = SetWinMetaFileBits(size, wmf.data(), nullptr, &picture);
    ASSERT_NE(again, nullptr);
    HDC target = Section(64, 48, &played);
    RECT rect{0, 0, 64, 48};
    EXPECT_TRUE(PlayEnhMetaFile(target, again, &rect));
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 46; ++x)
            differing += (direct[y * 64 + x] & 0xFFFFFF) != (played[y * 64 + x] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    DeleteEnhMetaFile(again);

    EXPECT_EQ(SetMetaFileBitsEx(size - 2, wmf.data()), nullptr);
    EXPECT_EQ(SetWinMetaFileBits(size - 2, wmf.data(), nullptr, &picture), nullptr);
}

TEST_F(MetafileTest, FarCoordinatesPlayWithoutWalkingToThem) {
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 2000000000, 5);
    Rectangle(dc, -2147483647, 3, 2147483647, 6);
    SetPixel(dc, 2147483647, 2147483647, 0);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    ASSERT_NE(metafile, nullptr);
    uint32_t* bits;
    HDC target = Section(12, 12, &bits);
    RECT rect{0, 0, 12, 12};
    EXPECT_TRUE(PlayEnhMetaFile(target, metafile, &rect));
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(metafile, sizeof h, &h);
    EXPECT_EQ(h.rclBounds.right, INT32_MAX / 2 - 1); // far edges held within range
    DeleteEnhMetaFile(metafile);
}

// --- The reader's fuzz campaign: damaged and cut copies of good bits ---

std::vector<std::vector<uint8_t>> MetafileSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    HDC source = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(source, 8, 8);
    HGDIOBJ old = SelectObject(source, bitmap);
    RECT frame = ScreenFrame(64, 48);
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, "Seed\0");
    DrawScene(dc, source);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    std::vector<uint8_t> seed{0};
    std::vector<uint8_t> b = Bits(metafile);
    seed.insert(seed.end(), b.begin(), b.end());
    seeds.push_back(seed);
    seed = {1};
    std::vector<uint8_t> wmf(GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, nullptr));
    GetWinMetaFileBits(metafile, UINT(wmf.size()), wmf.data(), MM_ANISOTROPIC, nullptr);
    seed.insert(seed.end(), wmf.begin(), wmf.end());
    seeds.push_back(seed);
    DeleteEnhMetaFile(metafile);
    // Text records of both forms, with their advances, in both formats.
    dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, "Text\0");
    DrawTextScene(dc);
    metafile = CloseEnhMetaFile(dc);
    b = Bits(metafile);
    seed = {0};
    seed.insert(seed.end(), b.begin(), b.end());
    seeds.push_back(seed);
    wmf.resize(GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, nullptr));
    GetWinMetaFileBits(metafile, UINT(wmf.size()), wmf.data(), MM_ANISOTROPIC, nullptr);
    seed = {1};
    seed.insert(seed.end(), wmf.begin(), wmf.end());
    seeds.push_back(seed);
    DeleteEnhMetaFile(metafile);
    SelectObject(source, old);
    DeleteObject(bitmap);
    DeleteDC(source);
    return seeds;
}

TEST_F(MetafileTest, DamagedAndCutBitsAreRefusedOrReadBackTheSame) {
    std::mt19937 random(43);
    int accepted = 0, refused = 0;
    for (const std::vector<uint8_t>& seed : MetafileSeeds()) {
        EXPECT_EQ(MetafileFuzzInput(seed.data(), seed.size()), 1);
        for (size_t cut = 1; cut < seed.size(); cut += 1 + cut / 8)
            (MetafileFuzzInput(seed.data(), cut) ? accepted : refused)++;
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> damaged = seed;
            DamageBytes(damaged, random);
            (MetafileFuzzInput(damaged.data(), damaged.size()) ? accepted : refused)++;
        }
    }
    // Sizes and counts near 2^31: the header's total, a record's size.
    std::vector<uint8_t> huge = MetafileSeeds()[0];
    huge[1 + 48 + 3] = 0x7F;
    EXPECT_EQ(MetafileFuzzInput(huge.data(), huge.size()), 0);
    huge = MetafileSeeds()[0];
    size_t first = 1 + U32(std::vector<uint8_t>(huge.begin() + 1, huge.end()), 4);
    huge[first + 7] = 0x7F;
    EXPECT_EQ(MetafileFuzzInput(huge.data(), huge.size()), 0);
    std::vector<uint8_t> words = MetafileSeeds()[1];
    words[1 + 18 + 3] = 0x7F; // the first record's size in words
    EXPECT_EQ(MetafileFuzzInput(words.data(), words.size()), 0);
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
