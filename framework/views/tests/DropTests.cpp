// Drag and drop descriptions: kinds and their flags, acceptance, growing the
// block, the block's bytes, the engine's blocks (with the fuzz campaign) and
// the drop hit test of panes and views.
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/DropTarget.h"
#include "framework/views/View.h"
#include "framework/views/tests/DropDescriptionFuzz.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/tests/DamageBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using DropTest = ViewFixture;

using Kind = UnicodeString40;

// Takes a snapshot by value, so it can still be compared after the target has grown or changed its
// block. The size is 26 bytes of header and 70 for each entry in use; spare capacity is left out.
std::vector<uint8_t> Bytes(const DropTarget& target) {
    return std::vector<uint8_t>(target.GetEntries(), target.GetEntries() + target.GetDescriptionSize());
}

// A pane with its own drop target.
class DropPane : public Pane {
public:
    DropPane(View* superview, const Shape* frame) : Pane(superview, frame) {}
    // Hands out the pane's own member, so the pointer is good as long as the pane lives and a test
    // can change the target directly between hit tests.
    DropTarget* GetDropTarget() override { return &target; }
    DropTarget target;
};

// The two flags of AddKind and RemoveKind are offered and accepted, in that order. FindKind counts
// from 1 and answers 0 for a kind that is not there.
TEST_F(DropTest, AKindKeepsOneEntryWithTheUnionOfItsFlagsUntilBothAreRemoved) {
    DropTarget target;
    Kind text("TEXT"), other("PICT");
    ASSERT_TRUE(target.AddKind(true, false, &text));
    ASSERT_TRUE(target.AddKind(false, true, &text));
    EXPECT_EQ(target.GetCount(), 1);
    EXPECT_TRUE(target.IsOffered(&text));
    EXPECT_TRUE(target.IsAccepted(&text));

    // Taking one flag away answers 1 although the entry stays, because its other flag is still
    // set. A kind the target does not hold answers 0.
    EXPECT_EQ(target.RemoveKind(false, true, &text), 1);
    EXPECT_EQ(target.FindKind(&text), 1);
    EXPECT_TRUE(target.IsOffered(&text));
    EXPECT_FALSE(target.IsAccepted(&text));

    EXPECT_EQ(target.RemoveKind(false, false, &other), 0);
    EXPECT_NE(target.RemoveKind(true, true, &text), 0);
    EXPECT_EQ(target.FindKind(&text), 0);
    EXPECT_TRUE(target.IsEmpty());
}

TEST_F(DropTest, ClearingOneSideRemovesTheEntriesLeftWithoutFlagsAndKeepsTheOrder) {
    DropTarget target;
    Kind a("A"), b("B"), c("C");
    target.AddKind(true, false, &a);
    target.AddKind(true, true, &b);
    target.AddKind(false, true, &c);
    EXPECT_EQ(target.CountEntries(true, false), 2);
    EXPECT_EQ(target.CountEntries(false, true), 2);
    // With both flags asked for, an entry counts if it has either: A is only offered, C only
    // accepted and B both, which gives 3 and not 1.
    EXPECT_EQ(target.CountEntries(true, true), 3);
    target.ClearOfferFlags();
    EXPECT_EQ(target.GetCount(), 2);
    // A had only the offer flag and is gone, so B and C move up from 2 and 3 to 1 and 2. Indexes
    // kept from before a clearing call are stale after it.
    EXPECT_EQ(target.FindKind(&b), 1);
    EXPECT_EQ(target.FindKind(&c), 2);
    ObjectArray kinds;
    target.GetKinds(false, true, &kinds);
    ASSERT_EQ(kinds.GetCount(), 2);
    EXPECT_TRUE(kinds.GetItem(1)->EqualsText("B"));
    EXPECT_TRUE(kinds.GetItem(2)->EqualsText("C"));
    target.ClearAcceptFlags();
    EXPECT_TRUE(target.IsEmpty());

    DropTarget added;
    // The list was gathered before the target was emptied and is still usable, so the names in it
    // do not depend on the target's entries.
    EXPECT_TRUE(added.AddKinds(true, false, &kinds));
    EXPECT_EQ(added.CountEntries(true, false), 2);
    ObjectArray none;
    // An empty list is a success with nothing to do, not a failure.
    EXPECT_TRUE(added.AddKinds(true, false, &none));
}

// The actions are bit masks. 3 and 2 share bit 2 and pass, 1 and 2 share nothing, and a target
// mask of 0 fails even against -1, which has every bit set.
TEST_F(DropTest, AcceptanceNeedsACommonActionAndAnAcceptedKindThatTheDragOffers) {
    Kind a("A"), b("B");
    DropTarget offersA, onlyAcceptsA, offersB;
    offersA.AddKind(true, false, &a);
    onlyAcceptsA.AddKind(false, true, &a);
    offersB.AddKind(true, false, &b);
    struct Case {
        int32_t targetActions, dragActions;
        const DropTarget* drag;
        bool accepted;
    } cases[] = {
        {0, -1, &offersA, false},     // a target allowing no action takes nothing
        {1, 2, &offersA, false},      // no action in common
        {3, 2, &offersA, true},
        {1, 1, &onlyAcceptsA, false}, // the drag has the kind but does not offer it
        {1, 1, &offersB, false},
        {1, 1, nullptr, false},
    };
    for (const Case& c : cases) {
        DropTarget target;
        target.AddKind(false, true, &a);
        target.SetFlags(c.targetActions);
        EXPECT_EQ(target.AcceptsDrag(c.drag, c.dragActions), c.accepted)
            << c.targetActions << " " << c.dragActions << " " << (c.drag == &offersB);
    }
}

TEST_F(DropTest, ALongKindNameIsKeptAndComparedAsItsFirst32Characters) {
    std::string forty(40, 'k');
    // The letters run through the alphabet and start again, so the characters from index 32 on are
    // g, h, i and so forth. The tail zzzz therefore really differs from the part that gets cut
    // off.
    for (int i = 0; i < 40; ++i) forty[size_t(i)] = char('a' + i % 26);
    Kind longName(forty.c_str()), first32(forty.substr(0, 32).c_str()),
        otherTail((forty.substr(0, 32) + "zzzz").c_str()), first31(forty.substr(0, 31).c_str());
    DropTarget target;
    ASSERT_TRUE(target.AddKind(true, false, &longName));
    UnicodeString63 stored;
    ASSERT_TRUE(target.GetKindName(1, &stored));
    EXPECT_EQ(stored.GetLength(), 32);
    EXPECT_EQ(target.FindKind(&first32), 1);
    EXPECT_EQ(target.FindKind(&otherTail), 1);
    // Only the cut at 32 is forgiving. A name of 31 characters is not taken as a prefix of the
    // stored one.
    EXPECT_EQ(target.FindKind(&first31), 0);
    uint16_t length;
    // Reads the length from the block itself: 26 bytes of header, then 2 bytes of flags before the
    // length. This shows that the name was cut when stored and not just when read.
    std::memcpy(&length, target.GetEntries() + 26 + 2, 2);
    EXPECT_EQ(length, 32);
}

TEST_F(DropTest, GrowingKeepsTheFirstEntryAndTheBlockPinsItsBytes) {
    DropTarget target;
    EXPECT_EQ(target.GetCapacity(), 1);
    // The new target has room for one entry, but its description size counts only the entries in
    // use, so it is the bare header.
    EXPECT_EQ(target.GetDescriptionSize(), 26);
    target.SetInsets(1, -2, 3, 0x01020304);
    target.SetFlags(0x11);
    Kind a("Ab"), b("B");
    target.AddKind(true, false, &a);
    // The bytes are copied out before the second AddKind raises the capacity from 1 to 2. The
    // block may move then, so GetEntries is called again for the comparison.
    std::vector<uint8_t> first(target.GetEntries() + 26, target.GetEntries() + 96);
    ASSERT_TRUE(target.AddKind(false, true, &b));
    EXPECT_EQ(target.GetCapacity(), 2);
    EXPECT_EQ(std::vector<uint8_t>(target.GetEntries() + 26, target.GetEntries() + 96), first);

    // Header and first entry, byte for byte (native order, little-endian here).
    std::vector<uint8_t> expected = {1, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 4, 3, 2, 1,
                                     0x11, 0, 0, 0, 2, 0, 2, 0};
    // An entry is 70 bytes: the offer flag, the accept flag, a length of 2 bytes, then 16-bit
    // characters from offset 4. The first lies at 26 to 95 and the second from 96, where b has
    // only its accept byte set. Bytes past the name have to be zero for the blocks to match.
    std::vector<uint8_t> entry(70, 0);
    entry[0] = 1, entry[2] = 2, entry[4] = 'A', entry[6] = 'b';
    expected.insert(expected.end(), entry.begin(), entry.end());
    std::vector<uint8_t> second(70, 0);
    second[1] = 1, second[2] = 1, second[4] = 'B';
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(target), expected);

    // A copy takes just the entries in use and reads back the same.
    DropTarget copy(target);
    EXPECT_EQ(copy.GetCapacity(), 2);
    EXPECT_EQ(Bytes(copy), expected);
    DropTarget fromBlock(const_cast<uint8_t*>(target.GetEntries()), false);
    EXPECT_EQ(Bytes(fromBlock), expected);
    // Entries are removed by an index counted from 1, and the later ones close the gap, so B moves
    // from 2 to 1.
    target.RemoveEntryAt(1);
    EXPECT_EQ(target.FindKind(&b), 1);
    EXPECT_EQ(target.GetCount(), 1);
}

TEST_F(DropTest, AnEngineBlockIsTakenOnlyWhenItsEntriesLieInsideItsBytes) {
    DropTarget source;
    Kind a("A"), b("B");
    source.AddKind(true, true, &a);
    source.AddKind(false, true, &b);
    // This has to come before the block is copied. The next line reads 26 + 70 * 4 = 306 bytes,
    // well past the 166 in use, and only the added capacity makes that memory part of the block.
    source.EnsureCapacity(4); // room the engine's block may have beyond its count
    std::vector<uint8_t> block(source.GetEntries(), source.GetEntries() + 26 + 70 * 4);
    // The capacity is kept at offset 22 and the count at offset 24, 16 bits each.
    auto setCount = [](std::vector<uint8_t>& bytes, uint16_t capacity, uint16_t count) {
        std::memcpy(bytes.data() + 22, &capacity, 2);
        std::memcpy(bytes.data() + 24, &count, 2);
    };
    // Two entries need 26 + 140 = 166 bytes, so 165 is refused. A count above the capacity is
    // refused even when the bytes would suffice. The capacity is not held against the size: 4 with
    // no entries is fine in 26 bytes. A count of 65535 would need over four million bytes.
    struct Case {
        uint16_t capacity, count;
        size_t size;
        bool taken;
    } cases[] = {
        {4, 2, 26 + 140, true},   {4, 2, 26 + 139, false}, {1, 2, 26 + 280, false},
        {4, 0, 26, true},         {4, 0, 25, false},       {0xFFFF, 0xFFFF, 26 + 280, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = block;
        setCount(bytes, c.capacity, c.count);
        DropTarget target;
        EXPECT_EQ(target.SetDescriptionFromBytes(bytes.data(), c.size), c.taken) << c.capacity << " " << c.count;
        // A taken block is trimmed to its count, which may be 0. A refused one leaves the fresh
        // target with its capacity of 1.
        EXPECT_EQ(target.GetCapacity(), c.taken ? c.count : 1);
    }
    // A name length past 32 is cut to 32.
    std::vector<uint8_t> bytes = block;
    uint16_t huge = 0xFFFF;
    std::memcpy(bytes.data() + 26 + 2, &huge, 2);
    DropTarget target;
    ASSERT_TRUE(target.SetDescriptionFromBytes(bytes.data(), bytes.size()));
    UnicodeString63 name;
    target.GetKindName(1, &name);
    EXPECT_EQ(name.GetLength(), 32);
}

TEST_F(DropTest, DamagedEngineBlocksGiveAnEmptyTargetOrOneReadingInsideTheBlock) {
    DropTarget source;
    Kind a("TEXT"), b("FILE"), c("PICT");
    source.SetInsets(2, 2, 2, 2);
    source.SetFlags(3);
    source.AddKind(true, false, &a);
    source.AddKind(false, true, &b);
    source.AddKind(true, true, &c);
    std::vector<uint8_t> seed = Bytes(source);
    // The undamaged block must be taken first, or the rounds below would only ever damage
    // something that was refused anyway.
    EXPECT_EQ(DropDescriptionFuzzInput(seed.data(), seed.size()), 1);
    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(525);
    int accepted = 0;
    for (int round = 0; round < 800; ++round) {
        std::vector<uint8_t> damaged = seed;
        // Every third round cuts the block short. The remainder is at most 235 of the 236 bytes,
        // too few for its three entries, so these rounds exercise refusal.
        if (round % 3 == 0)
            damaged.resize(random() % damaged.size());
        else
            DamageBytes(damaged, random);
        if (round % 5 == 0 && damaged.size() >= 26) { // counts and capacities at the limits
            uint16_t big = uint16_t(0xFFFF - random() % 3);
            // Odd multiples of 5 get a huge capacity, which may still be taken, and multiples of
            // 10 a huge count, which cannot fit. The size test above keeps the write inside a
            // shortened block.
            std::memcpy(damaged.data() + (round % 10 ? 22 : 24), &big, 2);
        }
        // A broken rule aborts the whole test program instead of failing one expectation; the
        // value added here only counts the blocks that were taken.
        accepted += DropDescriptionFuzzInput(damaged.data(), damaged.size());
    }
    // Keeps the campaign meaningful: if nearly all blocks were refused, the checks on taken ones
    // would hardly run.
    EXPECT_GT(accepted, 100);
    EXPECT_EQ(DropDescriptionFuzzInput(nullptr, 0), 0);
}

TEST_F(DropTest, HitTestDropWidensThePaneByItsInsetsAndWalksTheSubviews) {
    RectShape frame(0, 0, 40, 30);
    DropPane pane(nullptr, &frame);
    Kind kind("TEXT");
    pane.target.AddKind(false, true, &kind);
    pane.target.SetInsets(2, 2, 2, 2);
    pane.target.SetFlags(1);
    DropTarget drag;
    drag.AddKind(true, false, &kind);
    // The pane is 40 by 30 with insets of 2, so -2 still hits and -3 misses on the left and top.
    // On the far side 39, 29 is the last point tried that hits.
    struct Case {
        int32_t h, v;
        bool hit;
    } cases[] = {{-2, -2, true}, {39, 29, true}, {40, 30, false}, {-3, 0, false}, {0, -3, false}, {20, 15, true}};
    for (const Case& c : cases) EXPECT_EQ(pane.HitTestDrop(c.h, c.v, &drag, 1) == &pane, c.hit) << c.h << "," << c.v;
    EXPECT_EQ(pane.HitTestDrop(10, 10, &drag, 2), nullptr);
    pane.target.SetFlags(0);
    EXPECT_EQ(pane.HitTestDrop(10, 10, &drag, -1), nullptr);
    // The action is allowed again, so that the next miss can come only from the pane being hidden.
    pane.target.SetFlags(1);
    pane.SetVisible(false);
    EXPECT_EQ(pane.HitTestDrop(10, 10, &drag, 1), nullptr);

    // Through a window: the top-most accepting subview, in its coordinates.
    WindowView* window = OpenWindow(200, 150);
    // The point 65, 65 lies in all three panes, while 20, 20 lies in the lower one alone. Later
    // panes lie on top, so the order of creation below matters.
    RectShape lower(10, 10, 100, 100), upper(50, 50, 40, 40), plainFrame(60, 60, 10, 10);
    DropPane* below = new DropPane(window, &lower);
    DropPane* above = new DropPane(window, &upper);
    new Pane(window, &plainFrame); // takes no drops: the walk goes on below it
    for (DropPane* target : {below, above}) {
        target->target.AddKind(false, true, &kind);
        target->target.SetFlags(1);
    }
    EXPECT_EQ(window->HitTestDrop(65, 65, &drag, 1), above);
    EXPECT_EQ(window->HitTestDrop(20, 20, &drag, 1), below);
    EXPECT_EQ(window->HitTestDrop(150, 120, &drag, 1), nullptr);
    // This was the upper pane's only kind. It still covers the point, but the walk passes it by
    // and finds the pane underneath.
    above->target.RemoveKind(false, true, &kind);
    EXPECT_EQ(window->HitTestDrop(65, 65, &drag, 1), below);
}

} // namespace
