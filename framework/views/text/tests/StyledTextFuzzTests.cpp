// The styled text readers' campaign: seeded native texts of both layouts,
// cut at every length, mutated, and with lengths and counts at their
// limits, through the fuzz target; and the "HECO" stream written from a
// field read back into another.
#include "framework/graphics/Shapes.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/text/TextEditField.h"
#include "framework/views/text/tests/StyledTextFuzz.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds styled texts byte by byte in the two layouts the native reader takes, and feeds them
// whole, cut short and altered to the fuzz target, which aborts the process when an invariant
// breaks. The small writers append to a byte vector in the machine's own byte order, and the
// layout writers are stacked on them. A second test sends a real field's text and runs through the
// stream layout into another field and compares both. The target keeps one field between inputs,
// so the fixture's teardown has to release it.
void Put32(std::vector<uint8_t>* out, int32_t v) {
    out->insert(out->end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
}
void Put16(std::vector<uint8_t>* out, int16_t v) {
    out->insert(out->end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2);
}

// A scrap is a two-byte run count followed by 20 bytes for each run, so two runs take 42 bytes.
// The runs are copied as they lie in memory, which ties the format to the layout of StyleRun.
std::vector<uint8_t> ScrapOf(const std::vector<StyleRun>& runs) {
    std::vector<uint8_t> out;
    Put16(&out, int16_t(runs.size()));
    for (const StyleRun& run : runs)
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&run), reinterpret_cast<const uint8_t*>(&run) + 20);
    return out;
}

// The "HECO" stream as the text editor windows write it.
std::vector<uint8_t> WriteStream(const std::vector<uint8_t>& scrap, const std::string& text, int32_t selStart,
                                 int32_t selEnd) {
    std::vector<uint8_t> out;
    Put32(&out, int32_t(MakeFourCharCode("HECO")));
    // With the tag before it and this value, the scrap's length lands at offset 8, where the
    // campaign later overwrites it.
    Put32(&out, 128);
    Put32(&out, int32_t(scrap.size()));
    out.insert(out.end(), scrap.begin(), scrap.end());
    Put32(&out, int32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    for (int32_t v : {0, 0, selStart, selEnd}) Put32(&out, v);
    return out;
}

std::vector<uint8_t> WriteVersion1(const std::string& text, int16_t runs, int16_t entries) {
    std::vector<uint8_t> out;
    Put32(&out, 0x00010000);
    Put32(&out, int32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // Pads text of odd length to an even offset; the length written above does not count the pad
    // byte.
    if (text.size() & 1) out.push_back(0);
    // Counts the bytes up to the end of the run table: 2 for the run count, 18 zero bytes and 4
    // for each run, so three runs give 32.
    Put32(&out, 20 + 4 * runs);
    Put16(&out, runs);
    out.resize(out.size() + 18, 0);
    for (int16_t i = 0; i < runs; ++i) {
        // Runs start at every second character and take the style entries in turn: three runs over
        // two entries give starts 0, 2, 4 and entries 0, 1, 0. The entry count must not be zero.
        Put16(&out, int16_t(i * 2));
        Put16(&out, int16_t(i % entries));
    }
    Put32(&out, 0);
    for (int16_t i = 0; i < entries; ++i) {
        Put16(&out, 1);
        TEStyle style{0, 0, 4, uint8_t(i), 0, int16_t(9 + i), RGBColor{0, 0, 0}};
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&style), reinterpret_cast<uint8_t*>(&style) + 16);
    }
    return out;
}

class StyledTextCampaign : public ViewFixture {
protected:
    void TearDown() override {
        // Frees the target's field and window before the base fixture takes down what they stand
        // on. The target makes them on demand, so this also works after a test that never called
        // it.
        StyledTextFuzzDone();
        ViewFixture::TearDown();
    }
};

TEST_F(StyledTextCampaign, CutMutatedAndLimitInputsKeepTheReadersInvariants) {
    StyleRun bold{0, TEStyle{0, 0, 4, 1, 0, 12, RGBColor{0, 0, 0}}};
    StyleRun italic{3, TEStyle{0, 0, 4, 0, 2, 14, RGBColor{0xFFFF, 0, 0}}};
    std::vector<std::vector<uint8_t>> seeds = {
        WriteVersion1("abcdefgh", 3, 2),
        WriteStream(ScrapOf({bold, italic}), "styled text", 2, 5),
    };
    // Limits: text lengths near 2^31 and negative, run counts past the data.
    for (int32_t length : {0x7FFFFFFF, 0x7FFFFFF0, -1, int32_t(0x80000000)}) {
        // Copies the seed before changing it, which also keeps the later push_back from moving
        // bytes still in use. Offset 4 is the text length in this layout; in the stream, offset 8
        // is the scrap's length.
        std::vector<uint8_t> v1 = seeds[0];
        std::memcpy(v1.data() + 4, &length, 4);
        seeds.push_back(v1);
        std::vector<uint8_t> stream = seeds[1];
        std::memcpy(stream.data() + 8, &length, 4);
        seeds.push_back(stream);
    }
    std::vector<uint8_t> manyRuns = WriteVersion1("abcdefgh", 3, 2);
    int16_t count = 0x7FFF;
    // Offset 20 is the run count: two four-byte fields, eight characters of text with no padding,
    // and the table's size. It now claims 32767 runs where three follow.
    std::memcpy(manyRuns.data() + 4 + 4 + 8 + 4, &count, 2);
    seeds.push_back(manyRuns);
    seeds.push_back(WriteStream(ScrapOf({bold, italic, bold}), "x", 0, 900)); // runs and selection past the text
    // The two bytes are a count of 32767 with no runs behind it.
    seeds.push_back(WriteStream(std::vector<uint8_t>{0xFF, 0x7F}, "abc", -5, 2));

    int accepted = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::vector<uint8_t>& seed = seeds[i];
        // Only whole seeds are counted; the answers for the cut ones are ignored, since a cut
        // input has only to leave the invariants standing.
        accepted += StyledTextFuzzInput(seed.data(), seed.size());
        // The two whole seeds are cut everywhere, their limit variants at
        // every field boundary.
        for (size_t cut = 0; cut < seed.size(); cut += i < 2 ? 1 : 3) StyledTextFuzzInput(seed.data(), cut);
    }
    EXPECT_GE(accepted, 2) << "the seeds themselves read";
    // A fixed starting value makes all 200 rounds repeat exactly from run to run. It must not be
    // zero, because this shift-and-xor generator would then give zero forever.
    uint32_t state = 2463534242u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> input = seeds[next() % seeds.size()];
        // Overwrites one to four bytes at random places, keeping the length.
        for (uint32_t n = 1 + next() % 4; n > 0; --n) input[next() % input.size()] = uint8_t(next());
        StyledTextFuzzInput(input.data(), input.size());
    }
}

TEST_F(StyledTextCampaign, AStreamWrittenFromAFieldReadsBackTheSame) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(0, 0, 200, 100);
    auto* source = new TextEditField(window, &frame);
    auto* copy = new TextEditField(window, &frame);
    const std::string text = "plain bold italic";
    source->InsertText(text.data(), int32_t(text.size()), true);
    source->SetSelection(6, 10);
    source->SetBold(true);
    source->SetSelection(11, 17);
    source->SetItalic(true);
    source->SetFontSize(18);
    // The runs are taken from the selection, so all the text must be selected for the scrap to
    // cover it.
    source->SelectAll();
    Handle runs = source->GetStyleHandle();
    // Copies the bytes out before the handle is disposed of, as the pointer is good only while the
    // handle lives.
    std::vector<uint8_t> scrap(TbxDeref(runs), TbxDeref(runs) + TbxGetHandleSize(runs));
    TbxDisposeHandle(runs);
    std::vector<uint8_t> stream = WriteStream(scrap, text, 3, 4);

    NativeStyledText native;
    ASSERT_TRUE(ReadNativeStyledText(stream.data(), int32_t(stream.size()), &native));
    ASSERT_TRUE(copy->InsertText(native.text.data(), int32_t(native.text.size()), true));
    ASSERT_TRUE(copy->SetStyles(native.scrap.data(), int32_t(native.scrap.size()), true));
    copy->SelectAll();
    Handle back = copy->GetStyleHandle();
    // Compares the scraps byte for byte, so a run that was split, merged or shifted on the way
    // fails as well as a wrong style.
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(back), TbxDeref(back) + TbxGetHandleSize(back)), scrap);
    TbxDisposeHandle(back);
    Handle copied = copy->CopyTextHandle(true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(copied)), size_t(TbxGetHandleSize(copied))), text);
    TbxDisposeHandle(copied);
}

} // namespace
