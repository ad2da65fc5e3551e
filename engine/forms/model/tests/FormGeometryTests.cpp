#include "engine/forms/model/Forms.h"
#include "engine/util/Placeholders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Chain {
    std::vector<Handle> objects;
    ~Chain() {
        if (!objects.empty()) DisposeFormObject(objects.front());
    }
    Handle Add(Handle h, Rect rect, uint8_t options = 0) {
        FormObjectOf(h)->rect = rect;
        FormObjectOf(h)->resizingOptions = options;
        if (!objects.empty()) FormObjectOf(objects.back())->next = h;
        objects.push_back(h);
        return h;
    }
    Handle Splitter(Rect rect) {
        Handle h = Add(NewActiveObjectRecord(), rect);
        FormObjectAs<ActiveObjectRecord>(h)->kind = kButtonKind;
        FormObjectAs<ActiveObjectRecord>(h)->subKind = kSplitterSubKind;
        return h;
    }
};

std::vector<int16_t> Of(Handle h) {
    const Rect& r = FormObjectOf(h)->rect;
    return {r.top, r.left, r.bottom, r.right};
}

TEST(FormGeometry, ObjectsFollowTheWindowByTheirOptions) {
    const Rect content{0, 0, 200, 300};
    // Options: bit 0 move across, bit 1 grow across, bit 2 move down, bit 3 grow down.
    struct Case {
        uint8_t options;
        int16_t dh, dv;
        std::vector<int16_t> expected;
    } cases[] = {
        {0x0, 50, 0, {10, 10, 40, 100}},   {0x1, 50, 0, {10, 60, 40, 150}},   {0x2, 50, 0, {10, 10, 40, 150}},
        {0x3, 50, 0, {10, 60, 40, 150}},   {0x4, 0, 30, {40, 10, 70, 100}},   {0x8, 0, 30, {10, 10, 70, 100}},
        {0xA, 20, 30, {10, 10, 70, 120}},  {0x1, -50, 0, {10, -40, 40, 50}},  {0x0, 50, 30, {10, 10, 40, 100}},
    };
    for (const Case& c : cases) {
        Chain chain;
        Handle object = chain.Add(NewShapeObjectRecord(), {10, 10, 40, 100}, c.options);
        ResizeFormObjects(object, c.dh, c.dv, &content);
        EXPECT_EQ(Of(object), c.expected) << "options " << int(c.options) << " by " << c.dh << ", " << c.dv;
    }
}

// A vertical splitter at 150 cuts the content in two regions: objects right
// of it follow the window's right edge, objects left of it do not (their
// right region is the splitter's), and an object astride follows with its
// right edge only.
TEST(FormGeometry, SplittersBoundTheRegions) {
    const Rect content{0, 0, 200, 300};
    Chain chain;
    Handle splitter = chain.Splitter({0, 150, 200, 154});
    Handle left = chain.Add(NewShapeObjectRecord(), {10, 10, 40, 100}, 0x2);
    Handle right = chain.Add(NewShapeObjectRecord(), {10, 200, 40, 250}, 0x2);
    Handle astride = chain.Add(NewShapeObjectRecord(), {50, 100, 80, 250}, 0x2);
    Handle mover = chain.Add(NewShapeObjectRecord(), {90, 200, 120, 250}, 0x1);
    bool vertical = false;
    ASSERT_TRUE(IsOrientedBarObject(splitter, &vertical));
    EXPECT_TRUE(vertical);
    EXPECT_FALSE(IsOrientedBarObject(left, &vertical));
    ResizeFormObjects(chain.objects.front(), 40, 0, &content);
    EXPECT_EQ(Of(left), (std::vector<int16_t>{10, 10, 40, 100})) << "bounded by the splitter on its right";
    EXPECT_EQ(Of(right), (std::vector<int16_t>{10, 200, 40, 290}));
    EXPECT_EQ(Of(astride), (std::vector<int16_t>{50, 100, 80, 290})) << "its right corners follow the window";
    EXPECT_EQ(Of(mover), (std::vector<int16_t>{90, 240, 120, 290}));
    EXPECT_EQ(Of(splitter), (std::vector<int16_t>{0, 150, 200, 154}));
}

} // namespace

namespace {

// A vertical splitter at 150 to 160 between a list that grows with it on its
// left (bit 1) and a field that moves with it on its right (options 0); a
// label lies on the splitter.
TEST(FormGeometry, SplittersMoveWithinTheirLimits) {
    const Rect content{0, 0, 200, 300};
    struct Case {
        int16_t delta, moved;
    } cases[] = {{20, 20}, {-30, -30}, {0, 0}, {500, 50}, {-500, -130}};
    for (const Case& c : cases) {
        Chain chain;
        Handle list = chain.Add(NewShapeObjectRecord(), {10, 10, 190, 140}, 0x2);
        Handle splitter = chain.Splitter({0, 150, 200, 160});
        Handle label = chain.Add(NewShapeObjectRecord(), {90, 151, 100, 159});
        Handle field = chain.Add(NewShapeObjectRecord(), {10, 170, 40, 250});
        EXPECT_EQ(MoveSplitter(list, splitter, &content, c.delta), c.moved) << c.delta;
        EXPECT_EQ(Of(splitter), (std::vector<int16_t>{0, int16_t(150 + c.moved), 200, int16_t(160 + c.moved)}));
        EXPECT_EQ(Of(label), (std::vector<int16_t>{90, int16_t(151 + c.moved), 100, int16_t(159 + c.moved)}));
        EXPECT_EQ(Of(list), (std::vector<int16_t>{10, 10, 190, int16_t(140 + c.moved)})) << c.delta;
        EXPECT_EQ(Of(field), (std::vector<int16_t>{10, int16_t(170 + c.moved), 40, int16_t(250 + c.moved)})) << c.delta;
    }
}

// An object that stays put stops the splitter at its edge.
TEST(FormGeometry, ObjectsThatStayStopTheSplitter) {
    const Rect content{0, 0, 200, 300};
    Chain chain;
    Handle fixed = chain.Add(NewShapeObjectRecord(), {10, 200, 40, 250}, 0x1);
    Handle splitter = chain.Splitter({0, 150, 200, 160});
    EXPECT_EQ(MoveSplitter(fixed, splitter, &content, 100), 40);
    EXPECT_EQ(Of(fixed), (std::vector<int16_t>{10, 200, 40, 250}));
    // A hidden splitter does not move.
    FormObjectOf(splitter)->hidden = 1;
    EXPECT_EQ(MoveSplitter(fixed, splitter, &content, -10), 0);
}

} // namespace
