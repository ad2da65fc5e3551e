// The private block: built after a picture and found again (in either byte
// order, and not in a picture that merely holds its first bytes), read
// back into an area, cut out of a picture, and the field value's trailer.
#include "engine/chart/document/ChartScrap.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/document/tests/ChartFuzzInputs.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t P = 1024;

// A copy of the handle's whole contents, which stays usable after the handle is disposed.
std::vector<uint8_t> Bytes(Handle h) { return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)); }

class ChartScrap : public ::testing::Test {
protected:
    // Three shapes 20 points wide and 10, 11 and 12 points high, all owned by the area, give the
    // block a list whose count can be checked after reading.
    void SetUp() override {
        InitAreaContentObjects(area.get(), nullptr);
        for (int i = 0; i < 3; ++i) {
            Handle object = 0;
            const UnitsRect box{(10 + i) * P, 0, 0, 20 * P};
            ASSERT_EQ(CreateShapeObject(area.get(), &box, 0, &object), noErr);
            ASSERT_EQ(AddObjectToArea(area.get(), object), noErr);
        }
    }
    void TearDown() override { ClearAreaContent(area.get()); }
    // A "picture" of 30 bytes that happens to hold "CDTC" at 12.
    Handle PictureWithBlock(bool withSettings) {
        // The block is appended to the same handle, so it starts at offset 30. The tag planted at
        // 12 has only zeros and then the real block behind it, and the search must not stop there.
        Handle h = TbxNewHandleClear(30);
        std::memcpy(TbxDeref(h) + 12, "CDTC", 4);
        EXPECT_EQ(BuildPrivateScrap(area.get(), withSettings, area->objectList, h), noErr);
        return h;
    }
    std::unique_ptr<ChartArea> area = NewArea();
};

} // namespace

TEST_F(ChartScrap, ABlockAfterAPictureIsFoundAndReadBackInEitherByteOrder) {
    Handle h = PictureWithBlock(true);
    ASSERT_EQ(FindPrivateBlock(area.get(), h), 30) << "the bytes inside the picture are passed over";
    const int32_t total = TbxGetHandleSize(h) - 30;
    EXPECT_EQ(total % 2, 0) << "an even total";
    auto target = NewArea();
    InitAreaContentObjects(target.get(), nullptr);
    Handle list = 0;
    ASSERT_EQ(ReadPrivateBlock(area.get(), target.get(), &list, 30, h), noErr);
    ASSERT_TRUE(list);
    EXPECT_EQ(ObjectListCount(list), 3);
    DisposeObjectList(target.get(), &list);
    // A block as a big-endian machine writes it, after a picture: one
    // rectangle of id 42.
    const int32_t size = GetObjectRecordSize(kObjectRectangle);
    // The objects' piece is a 16-bit count, a 32-bit record size and the record itself. The first
    // 8 bytes of the record are written here, ending with the id, and the resize adds the
    // remaining size - 8 as zeros. The single bytes are the same in either order; the wider values
    // are not.
    std::vector<uint8_t> piece;
    PutBigEndian16(piece, 1);
    PutBigEndian32(piece, size);
    piece.push_back(kObjectRectangle);
    piece.push_back(0);
    PutBigEndian16(piece, 0);
    PutBigEndian32(piece, 42);
    piece.resize(piece.size() + size_t(size) - 8, 0);
    // The tag is a 32-bit value, so the other byte order turns CDTC into CTDC.
    std::vector<uint8_t> block = {'C', 'T', 'D', 'C'};
    const int32_t blockTotal = int32_t(kScrapHeaderSize + piece.size() + (piece.size() & 1));
    // After the tag the total stands at offset 8, and the piece's offset and size at 20 and 24.
    // The total counts the padding byte an odd piece needs: a piece of 107 bytes takes 108 after
    // the header.
    for (int32_t v : {9, blockTotal, 0, 0, kScrapHeaderSize, int32_t(piece.size()), 0, 0}) PutBigEndian32(block, v);
    block.resize(kScrapHeaderSize, 0);
    block.insert(block.end(), piece.begin(), piece.end());
    block.resize(size_t(blockTotal), 0);
    std::vector<uint8_t> picture(24, 0x11);
    picture.insert(picture.end(), block.begin(), block.end());
    Handle other = TbxNewHandle(int32_t(picture.size()));
    std::memcpy(TbxDeref(other), picture.data(), picture.size());
    ASSERT_EQ(FindPrivateBlock(area.get(), other), 24);
    // Finding the block sets the byte order that reading then uses, and reading sets it back. The
    // state is shared, so a block has to be read after its own find, with no other find between
    // them.
    EXPECT_TRUE(DocumentBytesReversed());
    ASSERT_EQ(ReadPrivateBlock(area.get(), nullptr, &list, 24, other), noErr);
    EXPECT_FALSE(DocumentBytesReversed());
    ASSERT_EQ(ObjectListCount(list), 1);
    EXPECT_EQ(ObjectGet<int32_t>(ObjectListAt(list, 0), kObjId), 42);
    DisposeObjectList(target.get(), &list);
    TbxDisposeHandle(other);
    ClearAreaContent(target.get());
    TbxDisposeHandle(h);
}

TEST_F(ChartScrap, AnOddTotalGetsOneZeroByteAndStrippingLeavesThePicture) {
    Handle h = PictureWithBlock(false);
    int32_t total;
    // The total sits 8 bytes into the block, at 38 in the handle. It has to equal everything after
    // the picture, padding included, for stripping to leave exactly 30 bytes.
    std::memcpy(&total, TbxDeref(h) + 30 + 8, 4);
    EXPECT_EQ(total, TbxGetHandleSize(h) - 30);
    StripPrivateBlock(area.get(), h);
    EXPECT_EQ(TbxGetHandleSize(h), 30);
    EXPECT_EQ(FindPrivateBlock(area.get(), h), -1);
    TbxDisposeHandle(h);
    // A field value: the trailer of six bytes goes, and short values are
    // refused.
    Handle value = TbxNewHandleClear(17), copy = 0;
    // 17 bytes less the 6 of the trailer leave 11. One byte fewer is refused, and copy is then
    // zero, so the caller has nothing to dispose.
    EXPECT_EQ(CopyFieldPictureData(area.get(), value, &copy), noErr);
    EXPECT_EQ(TbxGetHandleSize(copy), 11);
    DisposeChartHandle(copy);
    TbxSetHandleSize(value, 16);
    EXPECT_EQ(CopyFieldPictureData(area.get(), value, &copy), kErrFieldPictureTooShort);
    EXPECT_FALSE(copy);
    TbxDisposeHandle(value);
}

TEST_F(ChartScrap, AnyBytesArePastedWholeOrRefused) {
    Handle h = PictureWithBlock(true);
    // The offsets point into the block's header, which starts at 30: 38 is the total and 54 the
    // size of the objects' piece.
    const std::vector<FuzzSeed> seeds = {{Bytes(h), {30 + 8, 30 + 16, 30 + 24, 30 + 64}}};
    TbxDisposeHandle(h);
    const FuzzCounts counts = RunFuzzCampaign(&ChartClipboardFuzzInput, seeds, 20, 20, 0x1144);
    // Both counts must be above zero: a campaign that only refused, or only accepted, would leave
    // half of the target's promises untried.
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

TEST(ChartClipboard, ClearingFreesTheComponentsClipboardAndTakesTheChangeCount) {
    StartedChart chart;
    ChartGlobals* state = chart.State();
    ASSERT_TRUE(state);
    auto area = NewArea();
    // Counted after the area is made but before the object, the list and the text record, so the
    // final comparison shows that clearing released all three.
    const int32_t live = TbxLiveHandleCount();
    Handle object = 0;
    const UnitsRect box{10 * P, 0, 0, 20 * P};
    ASSERT_EQ(CreateShapeObject(area.get(), &box, 0, &object), noErr);
    ASSERT_EQ(NewObjectList(0, &state->clipboardObjects), noErr);
    AppendObjectToList(object, state->clipboardObjects);
    const Rect far{-32000, -32000, -30000, -30000};
    TEHandle text = 0;
    ASSERT_EQ(NewTextEditRecord(area.get(), &far, &far, &text), noErr);
    // The clipboard state owns the text record from here on, as it does the object list; the test
    // disposes neither.
    state->clipboardText = Handle(text);
    // Emptying the scrap changes its count, so the count kept in the state is out of date until
    // the clearing takes the new one.
    TbxZeroScrap();
    ClearClipboardState();
    EXPECT_FALSE(state->clipboardObjects);
    EXPECT_FALSE(state->clipboardText);
    EXPECT_EQ(state->scrapCount, TbxInfoScrap());
    EXPECT_EQ(TbxLiveHandleCount(), live);
}
