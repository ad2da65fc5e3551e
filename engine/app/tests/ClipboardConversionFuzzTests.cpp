// Drives the clipboard conversion's fuzz target with sound blocks of each
// form (a private block, a picture carrying a metafile, an enhanced and a
// Windows metafile), their truncations and mutations, and the edges: a
// length prefix past the block, a picture whose marker comments lie.
#include "engine/services/ClipboardPictures.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Metafiles.h"

#include <gtest/gtest.h>

#include <cstring>

// Answers 1 when the block was accepted and 0 when it was refused or the input was empty or too
// long.
int ClipboardConversionFuzzInput(const uint8_t* data, size_t size);

namespace {

// The target takes this first byte modulo 4 to choose the block's form, and everything after it
// becomes the block.
FuzzBytes Tagged(uint8_t kind, const FuzzBytes& bytes) {
    FuzzBytes out{kind};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

win32::HENHMETAFILE SmallMetafile() {
    const win32::RECT frame{0, 0, 1000, 500};
    win32::HDC dc = win32::CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    win32::Rectangle(dc, 2, 2, 30, 12);
    win32::Ellipse(dc, 5, 1, 20, 9);
    return win32::CloseEnhMetaFile(dc);
}

TEST(ClipboardConversionFuzz, BlocksOfEveryFormReadBackOrAreRefusedWithoutTrace) {
    win32::HENHMETAFILE metafile = SmallMetafile();
    // A null buffer asks for the size alone; the second call fills a buffer of that size.
    FuzzBytes emf(win32::GetEnhMetaFileBits(metafile, 0, nullptr));
    win32::GetEnhMetaFileBits(metafile, win32::UINT(emf.size()), emf.data());
    FuzzBytes wmf(win32::GetWinMetaFileBits(metafile, 0, nullptr, win32::MM_ANISOTROPIC, nullptr));
    win32::GetWinMetaFileBits(metafile, win32::UINT(wmf.size()), wmf.data(), win32::MM_ANISOTROPIC, nullptr);
    Handle picture = EnhMetafileToPicture(metafile);
    ASSERT_NE(picture, 0u);
    FuzzBytes pict(TbxDeref(picture), TbxDeref(picture) + TbxGetHandleSize(picture));
    TbxDisposeHandle(picture);
    win32::DeleteEnhMetaFile(metafile);

    const FuzzBytes sound = Tagged(0, {3, 0, 0, 0, 'a', 'b', 'c'});
    // The prefix claims 200 bytes where three follow, so the read has to refuse it rather than run
    // on.
    const FuzzBytes lying = Tagged(0, {200, 0, 0, 0, 'a', 'b', 'c'});
    EXPECT_EQ(ClipboardConversionFuzzInput(sound.data(), sound.size()), 1);
    EXPECT_EQ(ClipboardConversionFuzzInput(lying.data(), lying.size()), 0);
    const FuzzBytes pictInput = Tagged(1, pict), emfInput = Tagged(2, emf);
    // Seven bytes come before the metafile: the mapping mode 8 % 10 = 8, then two extents of three
    // bytes, least significant first: 0x002710 = 10000 and 0x001388 = 5000. The target reads the
    // metafile from the eighth byte on.
    FuzzBytes wmfInput = Tagged(3, {8, 0x10, 0x27, 0, 0x88, 0x13, 0});
    wmfInput.insert(wmfInput.end(), wmf.begin(), wmf.end());
    for (const FuzzBytes* input : std::initializer_list<const FuzzBytes*>{&pictInput, &emfInput, &wmfInput})
        EXPECT_EQ(ClipboardConversionFuzzInput(input->data(), input->size()), 1) << int((*input)[0]);

    std::vector<FuzzSeed> seeds = {{sound, {1}}, {pictInput, {1, 3}}, {emfInput, {}}, {wmfInput, {}}};
    FuzzCounts counts = RunFuzzCampaign(ClipboardConversionFuzzInput, seeds, 60, 60, 1071);
    // Both outcomes need a minimum, or a campaign that refused nearly everything, or accepted
    // everything, would pass having tried one path.
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 20);
}

} // namespace
