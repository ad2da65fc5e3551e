/*
 * Runs the stored-form reader over two hand-built streams and variations of them, in both byte
 * orders. Each seed must first be accepted unchanged, since a campaign started from a refused seed
 * would hardly get past the reader's first checks. The counts then show that the campaigns reached
 * both accepted and refused input.
 */
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

// Both return 1 when the stream was read as a form and 0 when it was refused.
int FormStreamFuzzInput(const uint8_t* data, size_t size);
int FormStreamOtherOrderFuzzInput(const uint8_t* data, size_t size);

namespace {

// Every object type, a nested group, entry attributes, a help tip and two
// pages; the size fields are the last page, a text length and a picture size.
FuzzSeed FullForm() {
    FormStream s = FormStream::Form(2);
    s.Shape(2, 0, 0, 10, 10).Shape(6, 50, 100, 10, 20, 3).Text("odd").Text("even", 3, 12, 20);
    // The stream ends with the four characters of "even" here, so six bytes back is the two-byte
    // length before them.
    size_t textLength = s.bytes.size() - 6;
    s.Field(3, 1, 1, "##0").NoAttributes(9);
    s.Active("v", 6, -12, "Title").Word(1).Word(-1).Fill(8).Byte(1).Byte(0).Fill(10, 0x40).Byte(5).Byte(0).Fill(10);
    s.Byte(1).Byte(0).Fill(32).Padded("~");
    s.Group().Active("a", 6, 9, "").NoAttributes().Group().Shape(4, 1, 1, 2, 2).End().End();
    size_t picture = s.bytes.size() + 10;
    s.Picture(5).Head(11).Fill(48).Head(19).Fill(38).End();
    s.Text("page two").End();
    return {s.bytes, {2, textLength, picture}};
}

// Each of the 40 groups needs its own end, and one more closes the page.
FuzzSeed DeepGroups() {
    FormStream s = FormStream::Form(1);
    for (int i = 0; i < 40; ++i) s.Group();
    s.Shape(3, 0, 0, 1, 1);
    for (int i = 0; i < 40; ++i) s.End();
    return {s.End().bytes, {2}};
}

// The seeds are taken by value, so the caller's host-order ones stay usable.
std::vector<FuzzSeed> OtherOrder(std::vector<FuzzSeed> seeds) {
    for (FuzzSeed& seed : seeds) SwapFormListResource(0, int32_t(seed.bytes.size()), seed.bytes.data());
    return seeds;
}

TEST(FormStreamFuzz, StreamsAreRefusedWholeOrReadTheSame) {
    std::vector<FuzzSeed> seeds = {FullForm(), DeepGroups()};
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(FormStreamFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FormStreamFuzzInput, seeds, 400, 200, 2053);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 100);

    std::vector<FuzzSeed> swapped = OtherOrder(seeds);
    for (const FuzzSeed& seed : swapped)
        ASSERT_EQ(FormStreamOtherOrderFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    counts = RunFuzzCampaign(FormStreamOtherOrderFuzzInput, swapped, 200, 100, 2054);
    EXPECT_GT(counts.accepted, 100);
}

} // namespace
