// Band-list regions: every operation checked pixel by pixel against sets of
// rectangles, the stored form read back, offsets and the rectangle case.
#include "platform/screen/Regions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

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
