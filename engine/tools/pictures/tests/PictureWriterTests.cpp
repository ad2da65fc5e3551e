// The GIF and WBMP writers: the bytes they must give pinned, the LZW codes
// read back by an independent decoder, and every file read by real readers
// (giflib for GIF, ImageMagick for WBMP) to the pixels of the world the
// picture was drawn into.
#include "engine/tools/pictures/PictureWriters.h"

#include "engine/plugins/PluginCallback.h"
#include "engine/tools/pictures/PicturesState.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/tools/pictures/tests/PictureFixture.h"
#include "engine/tools/pictures/tests/PictureTestSupport.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "platform/win32/Metafiles.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#ifdef QZ_HAVE_GIFLIB
#include <gif_lib.h>
#endif

#include <filesystem>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

// Checks that no test leaves a toolbox handle behind. Handles a test receives go through Own and
// are disposed in TearDown; whatever remains above the count taken in SetUp was leaked by the code
// under test or by the test.
class PictureWriters : public PicturePortTest {
protected:
    void SetUp() override {
        PicturePortTest::SetUp();
        // What the first drawing sets up for good is not a leak.
        static const bool warm = [] {
            Handle picture = PictBuilder(2, 2).Make();
            TbxDisposeHandle(ConvertPictureToGif(picture));
            TbxDisposeHandle(WriteWbmp(picture));
            TbxDisposeHandle(picture);
            return true;
        }();
        (void)warm;
        // Counted after the base fixture and the warm-up have made their own handles, so that
        // those are not reported. TearDown compares before the base fixture is taken down for the
        // same reason.
        handlesBefore_ = TbxLiveHandleCount();
    }
    void TearDown() override {
        for (Handle h : owned_)
            TbxDisposeHandle(h);
        owned_.clear();
        EXPECT_EQ(TbxLiveHandleCount(), handlesBefore_) << "a handle was left behind";
        PicturePortTest::TearDown();
    }
    // Gives the handle back so that calls can be nested. Null is passed through unrecorded, which
    // lets a failed conversion be wrapped too. A handle may be owned only once, or TearDown would
    // dispose it twice.
    Handle Own(Handle h) {
        if (h) owned_.push_back(h);
        return h;
    }
    // The process id in the name keeps test programs running at the same time out of each other's
    // files.
    static std::string Folder() {
        auto folder = std::filesystem::temp_directory_path() / ("qz_pictures_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder.string();
    }

    int32_t handlesBefore_ = 0;
    std::vector<Handle> owned_;
};

// Uses palette colours only, so that mapping to 8 bits has an exact match for each pixel. The
// generator's sequence is fixed by the standard, so a seed gives the same numbers on each run.
std::vector<uint32_t> Noise(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (uint32_t& p : pixels) {
        RGBColor c = SystemPaletteColor(int32_t(rng() % 256));
        p = PixelFromRGB16(c.red, c.green, c.blue);
    }
    return pixels;
}

// The pictures every real reader gets.
struct Sample {
    const char* name;
    Handle picture;
};
// Makes new handles on each call, and the caller must own every one of them. The sizes cover the
// edges of the WBMP writer, which cuts at 255: one sample is exactly 255 on both sides, and two
// are wider.
std::vector<Sample> Samples() {
    std::vector<uint32_t> all(256 * 8);
    // The colour depends on the column alone, so each of the eight rows runs through all 256
    // palette entries.
    for (int32_t i = 0; i < 256 * 8; ++i) {
        RGBColor c = SystemPaletteColor(i % 256);
        all[size_t(i)] = PixelFromRGB16(c.red, c.green, c.blue);
    }
    return {
        {"text", PictBuilder(120, 40).TextSize(12).Text(4, 20, "Pictures 123").Make()},
        {"lines", PictBuilder(80, 60).Fore(0xFFFF, 0, 0).Line(0, 0, 79, 59).PenSize(3, 3).Fore(0, 0, 0xFFFF)
                      .Line(79, 0, 0, 59).Fore(0, 0x6666, 0).FrameRect(10, 10, 70, 50).Make()},
        {"256 colours", PictBuilder(256, 8).Pixels(all).Make()},
        {"1 x 1", PictBuilder(1, 1).Fore(0, 0, 0).PaintRect(0, 0, 1, 1).Make()},
        {"255 x 255", PictBuilder(255, 255).Fore(0x3333, 0x9999, 0xCCCC).PaintOval(5, 5, 250, 250).Make()},
        {"2000 x 30", PictBuilder(2000, 30).Pixels(Noise(2000, 30, 7)).Make()},
    };
}

TEST_F(PictureWriters, TheGifHeaderTableAndControlBlockAreThoseOfAnEightBitWorld) {
    Handle picture = Own(PictBuilder(3, 2).Fore(0, 0, 0).PaintRect(1, 0, 2, 1).Make());
    Bytes gif = BytesOf(Own(ConvertPictureToGif(picture)));
    // Header 13, colour table 768, control block 8, image descriptor 10 and code size 1: the fixed
    // parts that the slices below index into.
    ASSERT_GT(gif.size(), 13u + 768 + 8 + 10 + 1);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    // Width 3 and height 2, low byte first. 0xF7 has the top bit set for a global table and 7 in
    // the low three bits, which means 2 to the power 8, or 256 entries.
    EXPECT_EQ(Bytes(gif.begin() + 6, gif.begin() + 13), (Bytes{3, 0, 2, 0, 0xF7, 0, 0}));
    for (int32_t i = 0; i < 256; ++i) {
        RGBColor c = SystemPaletteColor(i);
        ASSERT_EQ(Bytes(gif.begin() + 13 + 3 * i, gif.begin() + 16 + 3 * i),
                  (Bytes{uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)}))
            << "entry " << i;
    }
    const size_t at = 13 + 768;
    // White is entry 0 and the top-left pixel is white: index 0 is transparent.
    EXPECT_EQ(Bytes(gif.begin() + at, gif.begin() + at + 8), (Bytes{0x21, 0xF9, 4, 0x01, 0, 0, 0, 0}));
    // The image sits at 0, 0 with the size of the screen and no flags, so it has no table of its
    // own and is not interlaced. The final 8 is the LZW minimum code size.
    EXPECT_EQ(Bytes(gif.begin() + at + 8, gif.begin() + at + 19), (Bytes{0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 8}));
    EXPECT_EQ(Bytes(gif.end() - 2, gif.end()), (Bytes{0x00, 0x3B}));
    GifReading r = ReadGif(gif.data(), gif.size());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GE(r.codes.size(), 2u);
    EXPECT_EQ(r.codes.front(), (std::pair<int32_t, int32_t>{256, 9})) << "the clear code first, in 9 bits";
    EXPECT_EQ(r.codes.back(), (std::pair<int32_t, int32_t>{257, 9})) << "the end code last";
    // The painted rectangle covers column 1 of row 0 only, so just the second of the six pixels is
    // black, entry 255.
    EXPECT_EQ(r.pixels, (Bytes{0, 255, 0, 0, 0, 0}));
}

TEST_F(PictureWriters, TheTransparentIndexIsTheWhiteTheWorldWasErasedWith) {
    // An all-white picture holds nothing but the transparent index.
    Handle white = Own(PictBuilder(40, 30).Make());
    GifReading r = ReadGif(Own(ConvertPictureToGif(white)));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.transparent, 0);
    EXPECT_EQ(r.pixels, Bytes(40 * 30, 0));
    // A dark top-left pixel: the lowest white entry, still 0.
    Handle corner = Own(PictBuilder(4, 4).Fore(0, 0, 0).PaintRect(0, 0, 1, 1).Make());
    r = ReadGif(Own(ConvertPictureToGif(corner)));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pixels[0], 255);
    EXPECT_EQ(r.transparent, 0);
    // The encoder itself: a white top-left pixel of another index is its
    // own index; a table without white gives 0.
    const uint32_t table[4] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0xFFFFFF};
    const uint8_t pixels[2] = {3, 0};
    // Table size, top-left index, expected index. Index 3 is white and is taken itself although 2
    // is white as well. Index 0 is red, so the lowest white entry, 2, is used. With two entries
    // only red and green are left, and the answer falls back to 0.
    for (auto [tableSize, topLeft, expected] : {std::tuple{4, 3, 3}, {4, 0, 2}, {2, 0, 0}}) {
        GrowableBuffer buffer;
        InitBuffer(&buffer, 0, 1);
        const uint8_t row[2] = {uint8_t(topLeft), pixels[1]};
        ASSERT_EQ(EncodeGifPixels(&buffer, row, 2, 1, 2, table, tableSize), noErr);
        // The buffer's length says how much was written, and the reader is held to that, not to
        // the size of the handle. The temporary copy lasts until the call returns, and the reading
        // keeps copies of its own.
        GifReading read = ReadGif(BytesOf(buffer.handle).data(), size_t(buffer.length));
        EXPECT_EQ(read.transparent, expected) << tableSize << " " << topLeft;
        // Four entries give 0x91: the low three bits hold 1, for 2 to the power 2 entries, and
        // bits 4 to 6 repeat the 1. Two entries leave both fields 0.
        EXPECT_EQ(read.flags, 0x80 | (tableSize == 4 ? 0x11 : 0x00)) << "bits per pixel of the table";
        // Two entries would need a single bit, but 2 is the smallest code size GIF allows.
        EXPECT_EQ(read.minimumCodeSize, 2);
        FreeBuffer(&buffer);
    }
}

TEST_F(PictureWriters, AFullCodeTableIsClearedAtTwelveBitsAndTheNextCodeIsNineBits) {
    Handle picture = Own(PictBuilder(2000, 30).Pixels(Noise(2000, 30, 11)).Make());
    GifReading r = ReadGif(Own(ConvertPictureToGif(picture)));
    ASSERT_TRUE(r.ok) << r.error;
    int32_t clears = 0;
    // Starts at 1 to leave out the clear code that opens the stream, so the count is of tables
    // that filled up. Two or more show that encoding goes on correctly after a reset, not just up
    // to it.
    for (size_t i = 1; i < r.codes.size(); ++i)
        if (r.codes[i].first == 256) {
            ++clears;
            EXPECT_EQ(r.codes[i].second, 12) << "the clear code at 12 bits";
            ASSERT_LT(i + 1, r.codes.size());
            EXPECT_EQ(r.codes[i + 1].second, 9) << "then back to 9 bits";
        }
    EXPECT_GE(clears, 2);
    EXPECT_EQ(r.codes.back().first, 257);
    // Sub-blocks of 254 bytes and one shorter last one.
    ASSERT_GT(r.subBlockSizes.size(), 2u);
    for (size_t i = 0; i + 1 < r.subBlockSizes.size(); ++i)
        ASSERT_EQ(r.subBlockSizes[i], 254) << i;
    EXPECT_GT(r.subBlockSizes.back(), 0);
    EXPECT_LT(r.subBlockSizes.back(), 254);
    // The indexes come from a separate drawing of the picture, so a mistake shared by encoder and
    // decoder alone would still show.
    EXPECT_EQ(r.pixels, DrawPicture(picture).indexes);
}

// Each refused conversion must also free what it had already made; the handle count in TearDown
// checks that.
TEST_F(PictureWriters, NoPictureAnEmptyFrameOrNoWorldGivesNoGifAndPutsEverythingBack) {
    EXPECT_EQ(ConvertPictureToGif(0), 0u);
    // A frame of no width but some height: one empty side is enough to refuse the picture.
    Handle empty = Own(PictBuilder(0, 5).Make());
    EXPECT_EQ(ConvertPictureToGif(empty), 0u);
    Handle picture = Own(PictBuilder(300, 300).Fore(0, 0, 0).PaintRect(0, 0, 10, 10).Make());
    // The world's pixels are refused.
    TbxFailAllocationsAbove(300 * 300);
    EXPECT_EQ(ConvertPictureToGif(picture), 0u);
    TbxClearAllocationFailures();
    // An output buffer that cannot grow holds the error the encoder answers.
    std::vector<uint8_t> noise(100 * 100);
    // Noise does not compress, so the 10000 pixels need far more than the 4096 bytes allowed below
    // and the buffer is sure to have to grow past the limit.
    std::mt19937 rng(3);
    for (uint8_t& p : noise)
        p = uint8_t(rng());
    std::vector<uint32_t> table(256, 0);
    GrowableBuffer buffer;
    InitBuffer(&buffer, 0, 1);
    TbxFailAllocationsAbove(4096);
    EXPECT_NE(EncodeGifPixels(&buffer, noise.data(), 100, 100, 100, table.data(), 256), noErr);
    TbxClearAllocationFailures();
    FreeBuffer(&buffer);
    // The same picture that was refused above, so the earlier failure must have left nothing that
    // stops a later conversion.
    EXPECT_NE(Own(ConvertPictureToGif(picture)), 0u) << "and the next conversion works";
}

#ifdef QZ_HAVE_GIFLIB
struct MemoryReader {
    const Bytes* bytes;
    size_t at = 0;
};
// The input callback for giflib, which hands back through UserData the pointer given to DGifOpen.
// Near the end it copies only what is left and returns that smaller count, which giflib takes as a
// failed read. The position never passes the size, so the subtraction cannot wrap.
int ReadMemory(GifFileType* file, GifByteType* out, int count) {
    auto* reader = static_cast<MemoryReader*>(file->UserData);
    const size_t n = std::min<size_t>(size_t(count), reader->bytes->size() - reader->at);
    std::memcpy(out, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return int(n);
}
#endif

TEST_F(PictureWriters, GiflibReadsEveryGifToTheWorldsPixelsThroughTheColourTable) {
#ifndef QZ_HAVE_GIFLIB
    GTEST_SKIP() << "giflib is not installed (scripts/setup.sh installs libgif-dev)";
#else
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        Own(sample.picture);
        Bytes gif = BytesOf(Own(ConvertPictureToGif(sample.picture)));
        ASSERT_FALSE(gif.empty());
        DrawnPicture drawn = DrawPicture(sample.picture);
        // Holds only a pointer to the bytes, so gif and the reader must both outlive the open
        // file.
        MemoryReader reader{&gif};
        int error = 0;
        GifFileType* file = DGifOpen(&reader, &ReadMemory, &error);
        ASSERT_NE(file, nullptr) << GifErrorString(error);
        ASSERT_EQ(DGifSlurp(file), GIF_OK) << GifErrorString(file->Error);
        ASSERT_EQ(file->ImageCount, 1);
        EXPECT_EQ(file->SWidth, drawn.width);
        EXPECT_EQ(file->SHeight, drawn.height);
        const ColorMapObject* map = file->SColorMap;
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->ColorCount, 256);
        const SavedImage& image = file->SavedImages[0];
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(file, 0, &control), GIF_OK);
        EXPECT_EQ(control.TransparentColor, 0);
        size_t wrong = 0;
        for (size_t i = 0; i < drawn.pixels.size(); ++i) {
            const uint8_t index = image.RasterBits[i];
            const GifColorType c = map->Colors[index];
            const uint32_t decoded = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            RGBColor expected = SystemPaletteColor(drawn.indexes[i]);
            // The index is compared as well as the colour, since two entries of equal colour would
            // hide a wrong index. Mismatches are counted so that a broken picture gives one
            // failure and not thousands.
            if (index != drawn.indexes[i] ||
                decoded != PixelFromRGB16(expected.red, expected.green, expected.blue))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        if (std::string(sample.name) == "256 colours") {
            // Every colour of the picture is a palette colour: read back exactly.
            for (size_t i = 0; i < drawn.pixels.size(); ++i) {
                const GifColorType c = map->Colors[image.RasterBits[i]];
                ASSERT_EQ(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue, drawn.pixels[i]) << i;
            }
        }
        if (std::string(sample.name) == "lines") {
            // What a reviewer looks at: the GIF decoded back.
            Surface shown;
            ResizeSurface(shown, file->SWidth, file->SHeight);
            for (size_t i = 0; i < shown.pixels.size(); ++i) {
                const GifColorType c = map->Colors[image.RasterBits[i]];
                shown.pixels[i] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            EXPECT_TRUE(SaveSurfacePng(shown, std::string(QZ_SCREENSHOT_DIR) + "/picture-gif-decoded.png"));
        }
        DGifCloseFile(file, &error);
    }
#endif
}

TEST_F(PictureWriters, WbmpBytesArePinned) {
    // Type 0, fixed header 0, width 1, height 1, then one row whose top bit is the pixel: a set
    // bit is white.
    EXPECT_EQ(BytesOf(Own(WriteWbmp(0))), (Bytes{0x00, 0x00, 0x01, 0x01, 0x80})) << "one white pixel";
    Bytes wide = BytesOf(Own(WriteWbmp(Own(PictBuilder(200, 3).Make()))));
    ASSERT_GE(wide.size(), 5u);
    // Sizes are written seven bits to a byte, with the top bit set when more follow: 0x81, 0x48 is
    // 1 * 128 + 72 = 200. Each row then takes 200 / 8 = 25 bytes.
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 5), (Bytes{0, 0, 0x81, 0x48, 3}));
    EXPECT_EQ(wide.size(), 5u + 3 * 25);
    // 300 x 10: the width is cut at 255, rows of 32 bytes; a black band from
    // column 250 on shows up to column 254 only.
    Bytes cut = BytesOf(Own(WriteWbmp(Own(PictBuilder(300, 10).Fore(0, 0, 0).PaintRect(250, 0, 300, 10).Make()))));
    ASSERT_EQ(cut.size(), 5u + 10 * 32);
    // 0x81, 0x7F is 128 + 127 = 255. That many columns need 31 full bytes and 7 bits more, hence
    // 32 bytes a row with one bit of padding.
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 5), (Bytes{0, 0, 0x81, 0x7F, 10}));
    for (int32_t row = 0; row < 10; ++row) {
        const uint8_t* r = cut.data() + 5 + 32 * row;
        EXPECT_EQ(r[30], 0xFF) << "columns 240-247";
        EXPECT_EQ(r[31], 0xC0) << "columns 248-249 white, 250-254 black, the pad 0";
    }
    Bytes dot = BytesOf(Own(WriteWbmp(Own(PictBuilder(16, 2).Fore(0, 0, 0).PaintRect(3, 0, 4, 1).Make()))));
    // Column 3 is the fourth bit from the top: 0xEF is 1110 1111.
    EXPECT_EQ(dot, (Bytes{0, 0, 16, 2, 0xEF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(PictureWriters, TheDitheredCopyIsErrorDiffusionInAFixedOrder) {
    // Four rows of mid grey (0x80 is 128: white), then four of a quarter
    // grey, which starts with what the rows above carried down.
    std::vector<uint32_t> greys(16 * 8, 0x808080);
    std::fill(greys.begin() + 16 * 4, greys.end(), 0x404040);
    Bytes grey = BytesOf(Own(WriteWbmp(Own(PictBuilder(16, 8).Pixels(greys).Make()))));
    // Two bytes a row after the four of the header. 0xAA and 0x55 alternate into a checkerboard,
    // half white for the mid grey. In the lower rows every second one is black throughout, which
    // leaves 16 of 64 pixels white, a quarter. Any change in the order or the weights of the
    // spread error moves these bits.
    EXPECT_EQ(grey, (Bytes{0, 0, 16, 8, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55,
                           0x00, 0x00, 0x55, 0x55, 0x00, 0x00, 0x55, 0x55}));
}

TEST_F(PictureWriters, ImageMagickReadsEveryWbmpToTheDitheredWorld) {
    if (!ProgramAnswers("convert -version", "ImageMagick"))
        GTEST_SKIP() << "imagemagick is not installed (scripts/setup.sh --readers installs it)";
    const std::string folder = Folder();
    int n = 0;
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        Own(sample.picture);
        Bytes wbmp = BytesOf(Own(WriteWbmp(sample.picture)));
        ASSERT_FALSE(wbmp.empty());
        DrawnPicture drawn = DrawPicture(sample.picture);
        const std::string path = folder + "/picture" + std::to_string(n++) + ".wbmp";
        ASSERT_TRUE(WriteFileBytes(path, wbmp));
        // The wbmp: prefix names the format, so it is not guessed from the file. Error output is
        // joined to the text, so a refusal by the program shows in the message of the size check
        // below.
        std::istringstream text(CommandOutput("convert 'wbmp:" + path + "' txt:- 2>&1"));
        const int32_t w = std::min(drawn.width, 255), h = std::min(drawn.height, 255);
        std::string line;
        std::getline(text, line);
        ASSERT_NE(line.find(std::to_string(w) + "," + std::to_string(h)), std::string::npos) << line;
        int32_t read = 0, wrong = 0;
        while (std::getline(text, line)) {
            int x, y;
            // Pixel lines begin with "x,y:"; other lines are passed over.
            if (std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2) continue;
            const bool white = line.find("#FFFFFF") != std::string::npos || line.find("white") != std::string::npos;
            // The dithered copy has the full width of the picture, so rows are found by
            // drawn.width and not by the cut w: in the 2000-wide sample, pixel 3 of row 1 is at
            // 2003.
            const bool expected = drawn.dithered[size_t(y) * size_t(drawn.width) + size_t(x)] != 0;
            if (white != expected) ++wrong;
            ++read;
        }
        // Without this count, output with no pixel lines at all would pass with nothing wrong.
        EXPECT_EQ(read, w * h);
        EXPECT_EQ(wrong, 0);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(PictureWriters, WbmpFailuresGiveNoneAndPutTheWorldBack) {
    Handle picture = Own(PictBuilder(200, 200).Fore(0, 0, 0).PaintRect(0, 0, 100, 100).Make());
    // The world's pixels are refused.
    TbxFailAllocationsAbove(200 * 200);
    EXPECT_EQ(WriteWbmp(picture), 0u);
    TbxClearAllocationFailures();
    // EncodeWbmp without memory writes nothing.
    TbxFailAllocationsAfter(0);
    // The callback has a value for every pixel, so the refused allocation is the one reason for
    // the null result.
    EXPECT_EQ(EncodeWbmp(2, 2, [](int32_t, int32_t, const void*) -> uint32_t { return 1; }, nullptr), 0u);
    TbxClearAllocationFailures();
}

} // namespace

namespace {

// The one picture serves all four formats and is drawn again for comparison, so the service must
// neither change nor dispose the handle it is given.
TEST_F(PictureWriters, PluginsGetAGifOrAMetafileFromService254) {
    Handle picture = Own(PictBuilder(10, 10).Fore(0, 0, 0).FrameRect(1, 1, 9, 9).Make());
    for (const char* format : {"GIFf", "    ", "EMF ", "WMF "}) {
        SCOPED_TRACE(format);
        EngineCallbackBlock block{};
        block.handle.SetHandle(picture);
        // Packs the four characters with the first in the top byte: "GIFf" becomes 0x47494666. The
        // step through uint8_t keeps a signed char from spreading its sign over the higher bytes.
        block.long2.Set(int32_t(uint32_t(uint8_t(format[0])) << 24 | uint32_t(uint8_t(format[1])) << 16 |
                                uint32_t(uint8_t(format[2])) << 8 | uint8_t(format[3])));
        PluginCallback(254, &block);
        const bool gif = std::string(format) == "GIFf" || std::string(format) == "    ";
        if (gif) {
            // The GIF comes back as a handle that now belongs to the caller. The metafiles below
            // come back as pointers, outside the handle count, and are deleted through their own
            // calls.
            Handle converted = Own(block.long1.GetHandle());
            GifReading r = ReadGif(converted);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.pixels, DrawPicture(picture).indexes);
        } else if (std::string(format) == "EMF ") {
            auto* metafile = static_cast<win32::HENHMETAFILE>(block.long1.GetPointer());
            ASSERT_NE(metafile, nullptr);
            win32::ENHMETAHEADER header{};
            ASSERT_NE(win32::GetEnhMetaFileHeader(metafile, sizeof header, &header), 0u);
            // The bounds include their last pixel, so a width of 10 runs from 0 to 9 and needs the
            // + 1.
            EXPECT_EQ(header.rclBounds.right - header.rclBounds.left + 1, 10) << "the picture's pixels";
            win32::DeleteEnhMetaFile(metafile);
        } else {
            auto* metafile = static_cast<win32::HMETAFILE>(block.long1.GetPointer());
            ASSERT_NE(metafile, nullptr);
            // With no buffer the call only returns the number of bytes needed; 0 would mean the
            // metafile cannot be read.
            EXPECT_GT(win32::GetMetaFileBitsEx(metafile, 0, nullptr), 0u);
            win32::DeleteMetaFile(metafile);
        }
    }
}

} // namespace
