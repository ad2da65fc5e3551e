// Band-list regions: every operation checked pixel by pixel against sets of
// rectangles, the stored form read back, offsets and the rectangle case.
#include "platform/screen/Regions.h"
#include "platform/screen/Raster.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

bool InRects(const std::vector<Rect>& rects, int h, int v) {
    for (const Rect& r : rects)
        if (v >= r.top && v < r.bottom && h >= r.left && h < r.right) return true;
    return false;
}

Handle RegionOf(const std::vector<Rect>& rects) {
    Handle region = TbxNewRgn(), part = TbxNewRgn();
    for (const Rect& r : rects) {
        TbxRectRgn(part, &r);
        TbxUnionRgn(region, part, region);
    }
    TbxDisposeRgn(part);
    return region;
}

struct Case {
    std::vector<Rect> a, b;
};

const Case kCases[] = {
    {{{0, 0, 10, 10}}, {{5, 5, 15, 15}}},
    {{{0, 0, 10, 10}, {20, 20, 30, 30}}, {{5, 0, 25, 25}}},
    {{{0, 0, 10, 30}}, {{2, 10, 8, 20}}},
    {{{0, 0, 4, 4}}, {{10, 10, 14, 14}}},
    {{{0, 0, 10, 10}}, {{0, 0, 10, 10}}},
    {{{3, 3, 3, 9}}, {{0, 0, 6, 6}}},
    {{{0, 0, 6, 2}, {0, 4, 6, 6}, {8, 0, 10, 6}}, {{1, 1, 9, 5}}},
};

TEST(Regions, OperationsMatchPixelSets) {
    for (const Case& c : kCases) {
        Handle a = RegionOf(c.a), b = RegionOf(c.b), out = TbxNewRgn();
        struct {
            void (*op)(Handle, Handle, Handle);
            bool (*expect)(bool, bool);
        } ops[] = {
            {TbxUnionRgn, [](bool x, bool y) { return x || y; }},
            {TbxSectRgn, [](bool x, bool y) { return x && y; }},
            {TbxDiffRgn, [](bool x, bool y) { return x && !y; }},
            {TbxXorRgn, [](bool x, bool y) { return x != y; }},
        };
        for (auto& op : ops) {
            op.op(a, b, out);
            bool any = false;
            for (int v = -1; v < 32; ++v)
                for (int h = -1; h < 32; ++h) {
                    bool want = op.expect(InRects(c.a, h, v), InRects(c.b, h, v));
                    any |= want;
                    ASSERT_EQ(TbxPtInRgn(Point{int16_t(v), int16_t(h)}, out), want) << h << "," << v;
                }
            EXPECT_EQ(TbxEmptyRgn(out), !any);
            // The stored bands read back to an equal region, the bounds are tight.
            Handle copy = TbxNewRgn();
            TbxCopyRgn(out, copy);
            EXPECT_TRUE(TbxEqualRgn(out, copy));
            TbxDisposeRgn(copy);
        }
        // A destination may be a source.
        TbxUnionRgn(a, b, a);
        for (int v = 0; v < 32; ++v)
            for (int h = 0; h < 32; ++h)
                ASSERT_EQ(TbxPtInRgn(Point{int16_t(v), int16_t(h)}, a), InRects(c.a, h, v) || InRects(c.b, h, v));
        for (Handle h : {a, b, out}) TbxDisposeRgn(h);
    }
}

// Coverage read in place agrees with the pixels, for plain, banded and
// gapped regions, and empty rectangles are always covered.
TEST(Regions, CoverageOfARectangleAgreesWithItsPixels) {
    std::mt19937 random(7);
    for (const Case& c : kCases) {
        std::vector<Rect> both = c.a;
        both.insert(both.end(), c.b.begin(), c.b.end());
        Handle region = RegionOf(both);
        for (int trial = 0; trial < 400; ++trial) {
            int16_t top = int16_t(random() % 32), left = int16_t(random() % 32);
            Rect r{top, left, int16_t(top + random() % 12), int16_t(left + random() % 12)};
            bool want = true;
            for (int v = r.top; v < r.bottom; ++v)
                for (int h = r.left; h < r.right; ++h) want = want && InRects(both, h, v);
            ASSERT_EQ(RegionCoversRect(region, r), want)
                << r.top << "," << r.left << "," << r.bottom << "," << r.right;
        }
        TbxDisposeRgn(region);
    }
    Handle empty = TbxNewRgn();
    Rect one{0, 0, 1, 1}, none{5, 5, 5, 9};
    EXPECT_FALSE(RegionCoversRect(empty, one));
    EXPECT_TRUE(RegionCoversRect(empty, none));
    TbxDisposeRgn(empty);
}

TEST(Regions, BoundsOffsetAndRectangularForm) {
    Handle region = RegionOf({{0, 0, 10, 10}, {20, 30, 25, 40}});
    Rect bounds = TbxRegionBounds(region);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.bottom, 25);
    EXPECT_EQ(bounds.right, 40);
    EXPECT_GT(TbxDerefAs<Region>(region)->rgnSize, int16_t(sizeof(Region)));
    TbxOffsetRgn(region, 5, -3);
    EXPECT_TRUE(TbxPtInRgn(Point{-3, 5}, region));
    EXPECT_FALSE(TbxPtInRgn(Point{0, 0}, region));
    EXPECT_TRUE(TbxPtInRgn(Point{17, 35}, region));
    Rect probe{17, 35, 18, 36}, miss{10, 20, 15, 30};
    EXPECT_TRUE(TbxRectInRgn(&probe, region));
    EXPECT_FALSE(TbxRectInRgn(&miss, region));
    // A plain rectangle keeps only the header; an empty rectangle is empty.
    Rect r{1, 2, 3, 4}, empty{5, 5, 5, 9};
    TbxRectRgn(region, &r);
    EXPECT_EQ(TbxDerefAs<Region>(region)->rgnSize, int16_t(sizeof(Region)));
    EXPECT_EQ(TbxGetHandleSize(region), int32_t(sizeof(Region)));
    TbxRectRgn(region, &empty);
    EXPECT_TRUE(TbxEmptyRgn(region));
    EXPECT_EQ(TbxRegionBounds(region).right, 0);
    TbxDisposeRgn(region);
}

} // namespace

namespace {

// The pixel centres inside an ellipse, straight from its equation.
bool InEllipse(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x, int32_t y) {
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, a = (r - l) / 2.0, c = (b - t) / 2.0;
    double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / c;
    return dx * dx + dy * dy < 1;
}

TEST(RegionShapesTest, EllipsesRoundRectanglesAndPolygonsHoldTheirPixelCentres) {
    struct Box {
        int32_t l, t, r, b;
    };
    for (Box e : {Box{0, 0, 10, 10}, Box{3, 2, 20, 9}, Box{-5, -4, 6, 30}, Box{0, 0, 1, 1}}) {
        BandList bands = EllipseBands(e.l, e.t, e.r, e.b);
        for (int32_t y = e.t - 1; y <= e.b; ++y)
            for (int32_t x = e.l - 1; x <= e.r; ++x)
                ASSERT_EQ(BandsContain(bands, x, y), InEllipse(e.l, e.t, e.r, e.b, x, y)) << x << "," << y;
    }
    // A round rectangle's corners are quarter ellipses; its sides are straight.
    BandList round = RoundRectBands(0, 0, 20, 10, 6, 6);
    EXPECT_FALSE(BandsContain(round, 0, 0));
    EXPECT_TRUE(BandsContain(round, 3, 0));
    EXPECT_TRUE(BandsContain(round, 0, 5));
    EXPECT_TRUE(BandsContain(round, 19, 5));
    EXPECT_FALSE(BandsContain(round, 19, 9));
    // Two overlapping squares as one path: the overlap is a hole under the
    // even-odd rule and filled under the winding rule.
    BandPoint path[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}};
    EXPECT_FALSE(BandsContain(PolygonBands(path, 10, false), 7, 7));
    EXPECT_TRUE(BandsContain(PolygonBands(path, 10, true), 7, 7));
    BandPoint triangle[] = {{0, 0}, {10, 0}, {10, 10}};
    Rect box = BandsBounds(PolygonBands(triangle, 3, false));
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 10);
    // Coordinates are clamped to 16 bits.
    EXPECT_EQ(BandsBounds(RectBands32(-100000, 0, 100000, 1)).left, -32768);
}

TEST(RegionShapesTest, RegionDataRoundTripsAndRefusesDataThatDisagreesWithItself) {
    BandList bands = CombineBands(EllipseBands(0, 0, 30, 20), RectBands32(25, 5, 40, 8), RegionOperation::Xor);
    std::vector<uint8_t> data = RegionDataFromBands(bands);
    ASSERT_GT(data.size(), 32u);
    EXPECT_EQ(data[0], 32);
    EXPECT_EQ(data[4], 1);
    BandList back;
    ASSERT_TRUE(BandsFromRegionData(data.data(), int32_t(data.size()), back));
    EXPECT_EQ(RegionDataFromBands(back), data);
    // Each damage is refused and leaves the output alone.
    auto damaged = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> copy = data;
        copy[at] = value;
        return copy;
    };
    std::vector<std::vector<uint8_t>> bad = {
        damaged(0, 40),                                   // header size
        damaged(4, 2),                                    // kind
        damaged(8, uint8_t(data[8] + 1)),                 // count past the data
        damaged(12, uint8_t(data[12] + 16)),              // rectangle bytes disagree
        damaged(11, 0x80),                                // negative count
        damaged(32 + 11, 0x80),                           // right edge below left
        std::vector<uint8_t>(data.begin(), data.end() - 1), // cut short
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        BandList out = RectBands32(1, 2, 3, 4);
        EXPECT_FALSE(BandsFromRegionData(bad[i].data(), int32_t(bad[i].size()), out)) << i;
        EXPECT_EQ(RegionDataFromBands(out), RegionDataFromBands(RectBands32(1, 2, 3, 4))) << i;
    }
}

// Random well-formed lists: rectangles, ellipses and polygons combined by
// rows, the form both algorithms read.
BandList RandomBands(std::mt19937& random, int pieces) {
    BandList out;
    for (int i = 0; i < pieces; ++i) {
        int32_t l = int32_t(random() % 60) - 10, t = int32_t(random() % 60) - 10;
        int32_t r = l + int32_t(random() % 30), b = t + int32_t(random() % 30);
        BandList piece;
        switch (random() % 3) {
        case 0: piece = RectBands32(l, t, r, b); break;
        case 1: piece = EllipseBands(l, t, r, b); break;
        default: {
            BandPoint points[] = {{l, t}, {r, b}, {l, b}, {r, t}};
            piece = PolygonBands(points, 4, random() % 2);
        }
        }
        out = CombineBandsByRows(out, piece, RegionOperation(random() % 4));
    }
    return out;
}

TEST(RegionSweepTest, TheSweepAndTheInPlaceFormAgreeWithTheRowByRowForm) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        BandList a = RandomBands(random, 1 + int(random() % 6)), b = RandomBands(random, 1 + int(random() % 3));
        ASSERT_TRUE(BandsWellFormed(a));
        for (RegionOperation op : {RegionOperation::Union, RegionOperation::Intersection,
                                   RegionOperation::Difference, RegionOperation::Xor}) {
            BandList expected = CombineBandsByRows(a, b, op);
            BandList swept = CombineBands(a, b, op), inPlace = a;
            CombineBandsInto(inPlace, b, op);
            ASSERT_EQ(RegionDataFromBands(swept), RegionDataFromBands(expected)) << round;
            ASSERT_EQ(swept.size(), expected.size()) << round; // bands joined alike
            ASSERT_EQ(RegionDataFromBands(inPlace), RegionDataFromBands(expected)) << round;
            ASSERT_EQ(inPlace.size(), expected.size()) << round;
        }
    }
    // Lists out of form (spans overlapping or out of order, bands overlapping,
    // an empty band) are read as the sets they name, as before.
    BandList odd = {RegionBand{0, 4, {5, 9, 0, 6}}, RegionBand{2, 6, {20, 22}}, RegionBand{6, 7, {}}};
    EXPECT_FALSE(BandsWellFormed(odd));
    BandList square = RectBands32(0, 0, 30, 3);
    for (RegionOperation op : {RegionOperation::Union, RegionOperation::Difference}) {
        BandList inPlace = odd;
        CombineBandsInto(inPlace, square, op);
        EXPECT_EQ(RegionDataFromBands(inPlace), RegionDataFromBands(CombineBandsByRows(odd, square, op)));
        EXPECT_EQ(RegionDataFromBands(CombineBands(square, odd, op)),
                  RegionDataFromBands(CombineBandsByRows(square, odd, op)));
    }
    EXPECT_TRUE(BandsContain(CombineBands(odd, {}, RegionOperation::Union), 3, 1));
}

// Polygon rows found in whole numbers against the same rows in real
// numbers: small and far shapes, thin slivers, points on pixel centres
// and edges, both fill rules.
TEST(RegionSweepTest, PolygonRowsInWholeNumbersMatchTheRealForm) {
    std::mt19937 random(17);
    for (int round = 0; round < 400; ++round) {
        int32_t reach = round % 4 == 0 ? 40 : round % 4 == 1 ? 300 : round % 4 == 2 ? 30000 : (1 << 20);
        int32_t shift = round % 8 < 4 ? 0 : int32_t(random() % 2000) - 1000;
        std::vector<BandPoint> points(3 + random() % 7);
        for (BandPoint& p : points)
            p = {int32_t(random() % uint32_t(2 * reach)) - reach + shift,
                 int32_t(random() % uint32_t(2 * reach)) - reach};
        if (round % 5 == 0) points[1].y = points[0].y; // a level edge
        bool winding = random() % 2;
        PolygonRows exact(points.data(), int32_t(points.size()), winding),
            real(points.data(), int32_t(points.size()), winding, false);
        int32_t y1, y2;
        const std::vector<int16_t>*spans1, *spans2;
        int rows = 0;
        while (exact.Next(y1, spans1)) {
            ASSERT_TRUE(real.Next(y2, spans2));
            ASSERT_EQ(y1, y2);
            ASSERT_EQ(*spans1, *spans2) << "round " << round << " row " << y1;
            if (++rows > 2000) break; // far rows of the largest shapes add nothing new
        }
        if (rows <= 2000) {
            ASSERT_FALSE(real.Next(y2, spans2));
        }
    }
}

} // namespace
