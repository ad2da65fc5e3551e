/*
 * Checks colour conversion, row packing, raster operations, fills, lines, blits and flood fills on
 * small surfaces held in memory. The simpler tests compare single pixels or counts with values
 * worked out by hand. The heavier ones draw the same thing twice from one starting surface, once
 * by the call under test and once by a slower or more general route, then compare the complete
 * pixel arrays. The random cases come from generators with fixed seeds, so a rerun of the same
 * build meets the same cases.
 */
#include "platform/screen/Raster.h"

#include <gtest/gtest.h>

#include <random>

namespace {

Surface Blank(int32_t w, int32_t h, uint32_t fill = 0xFFFFFF) {
    Surface s;
    ResizeSurface(s, w, h, fill);
    return s;
}

// Compares whole 32-bit values, so a pixel with anything in its unused top byte does not count as
// the plain colour.
int32_t CountPixels(const Surface& s, uint32_t color) {
    int32_t n = 0;
    for (uint32_t p : s.pixels)
        n += p == color;
    return n;
}

TEST(SurfaceTest, ColoursConvertBetweenColorRefsToolboxColoursAndPixels) {
    // A ColorRef keeps red in its low byte and a pixel keeps it in bits 16 to 23, so red 0x11,
    // green 0x22 and blue 0x33 read 0x00332211 one way and 0x00112233 the other. Sixteen-bit
    // channels give up their high byte without rounding: 0x8000 becomes 0x80 and 0x00FF becomes 0.
    EXPECT_EQ(PixelFromColorRef(0x00332211), 0x00112233u);
    EXPECT_EQ(ColorRefFromPixel(0x00112233), 0x00332211u);
    EXPECT_EQ(PixelFromRGB16(0xFFFF, 0x8000, 0x00FF), 0x00FF8000u);
    Surface s;
    // One past the largest side and a negative side are both refused, and a refusal leaves the
    // fresh surface with width 0.
    EXPECT_FALSE(ResizeSurface(s, kMaxSurfaceSide + 1, 1));
    EXPECT_FALSE(ResizeSurface(s, -1, 1));
    EXPECT_EQ(s.width, 0);
}

TEST(SurfaceTest, EveryStoredDepthRoundTripsItsColours) {
    const uint32_t table[4] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x000000};
    // The widths are chosen so that the shallow rows do not end on a byte: nine pixels at depth 1
    // take nine bits, five at depth 2 take ten and three at depth 4 take twelve. Colours for
    // depths 2 to 8 have to be in the table, since what is packed is an index into it.
    struct Case {
        int16_t depth;
        const uint32_t* table;
        int32_t tableSize;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {1, nullptr, 0, {0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0, 0}},
        {2, table, 4, {0xFF0000, 0x00FF00, 0, 0xFFFFFF, 0xFF0000}},
        {4, table, 4, {0x00FF00, 0xFF0000, 0xFFFFFF}},
        {8, table, 4, {0, 0x00FF00}},
        {16, nullptr, 0, {0xF8F8F8 & 0xFFFFFF, 0x0800F8, 0}},
        {24, nullptr, 0, {0x123456, 0xABCDEF}},
        {32, nullptr, 0, {0x123456, 0xABCDEF}},
    };
    for (const Case& c : cases) {
        int32_t w = int32_t(c.pixels.size());
        std::vector<uint8_t> packed(size_t(RowBytesFor(w, c.depth, 4)));
        PackRow(c.pixels.data(), w, c.depth, c.table, c.tableSize, false, packed.data());
        std::vector<uint32_t> back(static_cast<size_t>(w));
        UnpackRow(packed.data(), c.depth, w, c.table, c.tableSize, false, back.data());
        // Only the top five bits of a channel are compared at depth 16, so the test does not
        // depend on how unpacking fills the low three. The expected colours have those bits clear
        // already, as in 0x0800F8.
        if (c.depth == 16)
            for (uint32_t& p : back)
                p &= 0xF8F8F8;
        EXPECT_EQ(back, c.pixels) << "depth " << c.depth;
    }
}

TEST(RasterTest, TheEvaluatorAgreesWithEveryFastPathAndTheBinaryModes) {
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        // The inputs have a clear top byte and so must the results, which is why the inverted
        // expectations below are masked: a bare ~d would set bits 24 to 31.
        uint32_t p = random() & 0xFFFFFF, s = random() & 0xFFFFFF, d = random() & 0xFFFFFF;
        EXPECT_EQ(ApplyRop3(kRopSrcCopy, p, s, d), s);
        EXPECT_EQ(ApplyRop3(kRopPatCopy, p, s, d), p);
        EXPECT_EQ(ApplyRop3(kRopSrcAnd, p, s, d), s & d);
        EXPECT_EQ(ApplyRop3(kRopSrcPaint, p, s, d), s | d);
        EXPECT_EQ(ApplyRop3(kRopSrcInvert, p, s, d), s ^ d);
        EXPECT_EQ(ApplyRop3(kRopDstInvert, p, s, d), ~d & 0xFFFFFF);
        EXPECT_EQ(ApplyRop3(kRopNotSrcCopy, p, s, d), ~s & 0xFFFFFF);
        EXPECT_EQ(ApplyRop3(kRopPatInvert, p, s, d), p ^ d);
        // A binary mode is the ternary code that ignores the source.
        for (int32_t mode = 1; mode <= 16; ++mode) {
            // Mode minus one is a truth table of four bits, indexed by pen times two plus
            // destination. The ternary table has eight entries, with the pen in bit 2 of the
            // index, the source in bit 1 and the destination in bit 0, so each binary entry is
            // copied to both values of the source. Mode 7 gives bits 0110, which sets entries 1,
            // 3, 4 and 6: code 0x5A, the exclusive or of pen and destination.
            uint32_t bits = uint32_t(mode - 1), code = 0;
            for (uint32_t index = 0; index < 8; ++index) {
                uint32_t pen = index >> 2 & 1, dest = index & 1;
                code |= (bits >> (pen << 1 | dest) & 1) << index;
            }
            // The evaluator takes its code from bits 16 to 23, hence the shift.
            EXPECT_EQ(ApplyRop2(mode, p, d), ApplyRop3(code << 16, p, s, d)) << "mode " << mode;
        }
    }
}

TEST(RasterTest, FillsStayInsideTheClipAndExclusiveOrTwiceRestores) {
    Surface s = Blank(40, 30);
    // The product wraps in unsigned arithmetic. Because the multiplier is odd, the low 24 bits
    // differ for all 1200 pixels, so a pixel written to the wrong place shows up.
    for (int i = 0; i < 40 * 30; ++i)
        s.pixels[size_t(i)] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    Surface before = s;
    BandList clip = CombineBands(RectBands32(5, 5, 20, 20), EllipseBands(15, 10, 35, 28),
                                 RegionOperation::Union);
    Paint xorPaint = SolidPaint(0x5A5A5A, kR2XorPen);
    // This ellipse covers the whole surface, corners included: for pixel 0,0 the sum of squares is
    // about 0.49 + 0.42, below 1. The clip alone therefore decides which pixels change.
    FillBands(s, EllipseBands(-10, -10, 60, 50), xorPaint, &clip);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            if (BandsContain(clip, x, y))
                EXPECT_EQ(s.At(x, y), before.At(x, y) ^ 0x5A5A5A) << x << "," << y;
            else
                EXPECT_EQ(s.At(x, y), before.At(x, y)) << x << "," << y;
    FillBands(s, EllipseBands(-10, -10, 60, 50), xorPaint, &clip);
    EXPECT_EQ(s.pixels, before.pixels);
}

TEST(RasterTest, PatternsTileFromTheDeviceOriginWithTransparentGaps) {
    Surface s = Blank(16, 8, 0x0000FF);
    const uint8_t grey[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    FillRect(s, 0, 0, 16, 8, PatternPaint(grey, 0, 0xFFFFFF, true), nullptr);
    EXPECT_EQ(s.At(0, 0), 0u);        // bit 7 of 0xAA: ink
    EXPECT_EQ(s.At(1, 0), 0x0000FFu); // gap: left alone
    // Row 1 uses 0x55, whose ink falls on odd columns, and column 9 wraps to column 1 of the
    // eight-wide tile.
    EXPECT_EQ(s.At(9, 1), 0u);
    // Half of the 16 by 8 pixels are ink. The white passed as the other colour must not appear,
    // because the paint is transparent.
    EXPECT_EQ(CountPixels(s, 0), 64);
}

TEST(RasterTest, LinesFollowLineDdaAndLeaveOutTheEnd) {
    std::vector<std::pair<int32_t, int32_t>> points;
    LineDdaPoints(0, 0, 5, 2, [&](int32_t x, int32_t y) { points.push_back({x, y}); });
    // The longer axis spans 5, so the walk yields five points with x from 0 to 4, and the end at
    // 5,2 is left out.
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points.front(), std::make_pair(0, 0));
    EXPECT_EQ(points.back().first, 4);
    Surface s = Blank(10, 3);
    PlotLine(s, 0, 1, 10, 1, SolidPaint(0), nullptr);
    EXPECT_EQ(CountPixels(s, 0), 10);
    // A flat-ended geometric pen two wide covers its length and no more.
    BandList wide = WideLineBands(0, 5, 11, 5, 2, 2);
    Rect box = BandsBounds(wide);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 11);
    EXPECT_EQ(box.bottom - box.top, 2);
}

TEST(RasterTest, LevelAndUprightLinesPlotTheWalksPixels) {
    // A clip of two boxes with a gap, rows 3 to 8 and 11 to 14, the second
    // cut by a hole, so rows and columns cross band and span edges.
    BandList clip = CombineBands(RectBands32(2, 3, 17, 9), RectBands32(0, 11, 18, 15), RegionOperation::Union);
    clip = CombineBands(clip, RectBands32(7, 12, 10, 14), RegionOperation::Difference);
    const uint8_t rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    struct Line {
        int32_t x0, y0, x1, y1;
    };
    // Besides crossing the boxes and the hole in both directions, the list has a line with equal
    // ends, one of a single step just right of the first box, and lines wholly right of or below
    // the 18 by 16 surface.
    const Line lines[] = {{-3, 4, 25, 4},  {25, 12, -3, 12}, {8, -2, 8, 30}, {8, 30, 8, -2}, {0, 0, 5, 0},
                          {5, 13, 5, 13},  {17, 5, 16, 5},   {1, 14, 1, 2},  {19, 3, 19, 9}, {4, 20, 30, 20}};
    // The casts give both list elements one type; a bare nullptr beside a pointer would not let
    // the loop deduce it.
    for (const BandList* c : {static_cast<const BandList*>(nullptr), static_cast<const BandList*>(&clip)})
        for (const Paint& paint : {SolidPaint(0x123456), PatternPaint(rows, 0, 0xFFFFFF, true, kR2XorPen)})
            for (const Line& l : lines) {
                Surface plotted = Blank(18, 16, 0x808080), walked = Blank(18, 16, 0x808080);
                PlotLine(plotted, l.x0, l.y0, l.x1, l.y1, paint, c);
                LineDdaPoints(l.x0, l.y0, l.x1, l.y1, [&](int32_t x, int32_t y) {
                    // This is the reference drawing, one pixel at a time. The bounds test comes
                    // first because the walk also yields points off the surface, such as x -3,
                    // which must not reach Row.
                    if (!walked.Contains(x, y) || (c && !BandsContain(*c, x, y)) || !paint.Drawn(x, y)) return;
                    walked.Row(y)[x] = ApplyRop2(paint.rop2, paint.At(x, y), walked.Row(y)[x]);
                });
                EXPECT_EQ(plotted.pixels, walked.pixels)
                    << "line " << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1 << (c ? " clipped" : "");
            }
}

TEST(RasterTest, BlitsCopyStretchMirrorAndSkipAColour) {
    Surface source = Blank(4, 2);
    for (int32_t x = 0; x < 4; ++x)
        source.Row(0)[x] = source.Row(1)[x] = uint32_t(x + 1);
    Surface d = Blank(8, 4);
    BlitSource from;
    from.surface = &source;
    from.width = 4;
    from.height = 2;
    Blit(d, 0, 0, 8, 4, from, kRopSrcCopy, nullptr, nullptr); // twice as large
    EXPECT_EQ(d.At(0, 0), 1u);
    EXPECT_EQ(d.At(1, 3), 1u);
    EXPECT_EQ(d.At(2, 0), 2u);
    // Destination column 7 of 8 maps to source column 3 of 4, which holds 4.
    EXPECT_EQ(d.At(7, 0), 4u);
    from.height = 1;
    // Mirrored: anchored at x 3, going left.
    Surface n = Blank(4, 1);
    // A width of -4 from x 3 covers columns 3 down to 0, so the source values 1, 2, 3, 4 end up as
    // 4, 3, 2, 1.
    Blit(n, 3, 0, -4, 1, from, kRopSrcCopy, nullptr, nullptr);
    EXPECT_EQ(n.At(0, 0), 4u);
    EXPECT_EQ(n.At(3, 0), 1u);
    Surface t = Blank(4, 1, 0xABCDEF);
    from.skipColor = true;
    from.skip = 2;
    // The source pixel equal to 2 is passed over, so column 1 keeps the background while its
    // neighbours are copied.
    Blit(t, 0, 0, 4, 1, from, kRopSrcCopy, nullptr, nullptr);
    EXPECT_EQ(t.At(1, 0), 0xABCDEFu);
    EXPECT_EQ(t.At(2, 0), 3u);
    // An overlapping copy on one surface reads the pixels as they were.
    Surface row = Blank(6, 1);
    for (int32_t x = 0; x < 6; ++x)
        row.Row(0)[x] = uint32_t(x);
    BlitSource self;
    self.surface = &row;
    // The source size is left at its default, which copies pixel for pixel. Copying left to right
    // in place would spread the first 0 along the row; the expected result shows the old values
    // moved by one.
    Blit(row, 1, 0, 5, 1, self, kRopSrcCopy, nullptr, nullptr);
    EXPECT_EQ(row.pixels, (std::vector<uint32_t>{0, 0, 1, 2, 3, 4}));
}

TEST(RasterTest, FloodFillStopsAtTheBorderAndAtTheClip) {
    Surface s = Blank(20, 20);
    FillBands(s, FrameOfBands(RectBands32(2, 2, 12, 12), 1, 1), SolidPaint(0), nullptr);
    // With false the colour given is the border that stops the fill; with true, as further down,
    // it is the colour the fill spreads through. The frame is one pixel thick inside 2 to 12, so
    // its interior runs from 3 up to but not including 11.
    BandList inside = FloodBands(s, 5, 5, 0, false, nullptr);
    EXPECT_EQ(BandsBounds(inside).left, 3);
    EXPECT_EQ(BandsBounds(inside).right, 11);
    BandList same = FloodBands(s, 5, 5, 0xFFFFFF, true, nullptr);
    EXPECT_EQ(RegionDataFromBands(same), RegionDataFromBands(inside));
    BandList clip = RectBands32(0, 0, 6, 20);
    EXPECT_EQ(BandsBounds(FloodBands(s, 5, 5, 0, false, &clip)).right, 6);
    // A seed on the border itself fills nothing.
    EXPECT_TRUE(FloodBands(s, 2, 2, 0, false, nullptr).empty());
}

// Takes the caller's generator by reference, so successive surfaces differ. The top byte is left
// clear; tests that want it set do so afterwards.
Surface Noise(int32_t w, int32_t h, std::mt19937& random) {
    Surface s = Blank(w, h);
    for (uint32_t& p : s.pixels)
        p = random() & 0xFFFFFF;
    return s;
}

// The fast paths (whole spans of polygons and shapes, source runs of the
// common transfers) against the general ones over random cases: shapes
// reaching past the surface, clips, stretches, mirrors, sources partly
// outside their surface and source pixels with the unused byte set.
TEST(RasterTest, FastPathsPaintWhatTheGeneralPathsPaint) {
    std::mt19937 random(5);
    // Shifts the range down by a quarter so that some values fall before the origin: a range of 40
    // gives -10 to 29.
    auto coordinate = [&](int32_t range) { return int32_t(random() % uint32_t(range)) - range / 4; };
    for (int round = 0; round < 200; ++round) {
        Surface start = Noise(48, 40, random);
        BandList clip = CombineBands(RectBands32(coordinate(40), coordinate(40), coordinate(60), coordinate(60)),
                                     EllipseBands(coordinate(40), coordinate(40), coordinate(80), coordinate(80)),
                                     RegionOperation::Union);
        // Larger than the 48 by 40 surface, so it cuts nothing off, yet passing it makes the fill
        // go through a clip instead of taking the route for none.
        BandList whole = RectBands32(-100, -100, 200, 200);
        const BandList* clips[] = {nullptr, &clip};
        Paint paint = SolidPaint(random() & 0xFFFFFF, random() % 2 ? kR2XorPen : kR2CopyPen);
        std::vector<BandPoint> points(3 + random() % 6);
        for (BandPoint& p : points)
            p = {coordinate(80), coordinate(70)};
        bool winding = random() % 2;
        for (const BandList* c : clips) {
            Surface fast = start, general = start;
            FillPolygon(fast, points.data(), int32_t(points.size()), winding, paint, c);
            FillBands(general, PolygonBands(points.data(), int32_t(points.size()), winding), paint, c ? c : &whole);
            ASSERT_EQ(fast.pixels, general.pixels) << round;
        }
        // A shape painted without a clip, against the same through a clip of
        // more than the surface.
        BandList shape = EllipseBands(coordinate(60), coordinate(50), coordinate(90), coordinate(80));
        Surface fast = start, general = start;
        FillBands(fast, shape, paint, nullptr);
        FillBands(general, shape, paint, &whole);
        ASSERT_EQ(fast.pixels, general.pixels) << round;
        // Each fast transfer against the evaluator given the same code under
        // another number.
        Surface source = Noise(30, 20, random);
        for (int i = 0; i < 20; ++i)
            source.pixels[random() % source.pixels.size()] |= 0x7F000000;
        BlitSource from;
        from.surface = &source;
        from.x = coordinate(30);
        from.y = coordinate(20);
        // Width and height are drawn separately. Two times in three the size stays 0; otherwise it
        // can be negative or differ from the destination's, which brings in mirrors and stretches.
        from.width = random() % 3 ? 0 : coordinate(60);
        from.height = random() % 3 ? 0 : coordinate(40);
        int32_t x = coordinate(60), y = coordinate(50), w = coordinate(70), h = coordinate(60);
        bool self = random() % 4 == 0;
        for (uint32_t rop : {kRopSrcCopy, kRopSrcAnd, kRopSrcPaint, kRopSrcInvert}) {
            for (const BandList* c : clips) {
                Surface quick = start, slow = start;
                BlitSource a = from, b = from;
                // Each copy must read from its own target. If both read one surface, the second
                // blit would see pixels the first had already changed.
                if (self) {
                    a.surface = &quick;
                    b.surface = &slow;
                }
                Blit(quick, x, y, w, h, a, rop, nullptr, c);
                // Masking keeps the code the evaluator reads, such as 0xCC for a source copy, and
                // drops the low bits, so the number no longer matches the named transfer while its
                // meaning stays the same.
                Blit(slow, x, y, w, h, b, rop & 0x00FF0000, nullptr, c);
                ASSERT_EQ(quick.pixels, slow.pixels) << round << " " << std::hex << rop;
            }
        }
    }
}

// A scroll within one surface moves whole blocks of rows at once: up and
// down, sideways too, reaching past the surface's edges, under no clip, a
// clip of one rectangle and one of several bands and spans, from pixels
// whose unused byte is set; the pixels are those of the general path.
TEST(RasterTest, ScrollsWithinOneSurfaceMoveThePixelsTheGeneralPathMoves) {
    std::mt19937 random(11);
    BandList box = RectBands32(3, 2, 37, 27);
    BandList bands = CombineBands(RectBands32(0, 0, 20, 12), EllipseBands(10, 8, 40, 30), RegionOperation::Union);
    const BandList* clips[] = {nullptr, &box, &bands};
    struct Case {
        // The destination corner and size come first, then the source corner, so content moves by
        // x - sx and y - sy. Moving down by 5 needs care with order: going from the top, row 6
        // would be overwritten before it was read for row 11.
        int32_t x, y, w, h, sx, sy;
    };
    const Case cases[] = {
        {2, 1, 34, 25, 2, 6},    // content up by 5
        {2, 6, 34, 25, 2, 1},    // content down by 5
        {0, 0, 40, 30, 0, 1},    // the whole surface up by 1
        {0, 1, 40, 30, 0, 0},    // down by 1, the last row past the edge
        {4, 3, 30, 20, 1, 9},    // up and to the right
        {1, 9, 30, 20, 4, 3},    // down and to the left
        {-5, -4, 50, 40, -5, 3}, // reaching past every edge
        {30, 2, 20, 10, 34, 5},  // partly reading outside to the right
    };
    for (const Case& c : cases)
        for (const BandList* clip : clips) {
            Surface start = Noise(40, 30, random);
            // The draws may hit one pixel twice, which does no harm since the bits are only or-ed
            // in.
            for (int i = 0; i < 60; ++i)
                start.pixels[random() % start.pixels.size()] |= 0xA5000000;
            Surface quick = start, slow = start;
            BlitSource a, b;
            a.surface = &quick;
            b.surface = &slow;
            a.x = b.x = c.sx;
            a.y = b.y = c.sy;
            Blit(quick, c.x, c.y, c.w, c.h, a, kRopSrcCopy, nullptr, clip);
            Blit(slow, c.x, c.y, c.w, c.h, b, kRopSrcCopy & 0x00FF0000, nullptr, clip);
            // Whole 32-bit values are compared, so both routes must also agree on what they leave
            // in the unused byte.
            ASSERT_EQ(quick.pixels, slow.pixels) << c.x << " " << c.y << " " << c.sx << " " << c.sy;
        }
}

} // namespace
