// The QuickTime stand-in: image files import into PICT pictures whose
// pixels are the file's, pictures export to PNG and JPEG that the libraries
// read back, and a machine without QuickTime imports and exports nothing.
#include "platform/quicktime/ImageCodecs.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// A 48 × 20 image: stripes over blocks of a coarse gradient, edges on the
// JPEG blocks' borders, 15 colours.
DecodedImage TestImage() {
    DecodedImage image;
    image.width = 48, image.height = 20;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 48; ++x) {
            uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
            // At x 20, y 15 the block column is 2 and the block row 1, giving green 80 and blue
            // 60, or 0x00503C. Three stripes and six by two blocks make the 15 colours.
            image.pixels.push_back(y < 8 ? colours[x / 16] : uint32_t(x / 8 * 40) << 8 | uint32_t((y - 8) / 6 * 60));
        }
    return image;
}

// The test image in an indexed form: its colours as a palette.
std::vector<uint32_t> PaletteOf(const DecodedImage& image, std::vector<uint8_t>* indices) {
    std::vector<uint32_t> palette;
    for (uint32_t p : image.pixels) {
        // Colours are numbered in the order they first appear, so red is index 0. An index fits
        // its byte only while the palette has at most 256 colours.
        auto at = std::find(palette.begin(), palette.end(), p);
        if (at == palette.end()) at = palette.insert(palette.end(), p);
        indices->push_back(uint8_t(at - palette.begin()));
    }
    return palette;
}

void Le16(Bytes& out, uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void Le32(Bytes& out, uint32_t v) { Le16(out, v), Le16(out, v >> 16); }

// A BMP of 24 bits (bottom up) or 8 bits with a palette (top down).
Bytes Bmp(const DecodedImage& image, int bits) {
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette = PaletteOf(image, &indices);
    // BMP rows are padded to whole 32-bit words: 48 pixels take 144 bytes at 24 bits and 48 bytes
    // at 8 bits.
    size_t stride = ((size_t(image.width) * size_t(bits) + 31) / 32) * 4;
    uint32_t paletteBytes = bits == 8 ? uint32_t(palette.size()) * 4 : 0;
    // The pixels start after the two headers and the palette: at 54 for 24 bits, and at 54 + 15 *
    // 4 = 114 for the 8-bit test image.
    uint32_t offset = 14 + 40 + paletteBytes;
    Bytes out = {'B', 'M'};
    Le32(out, offset + uint32_t(stride) * uint32_t(image.height)), Le32(out, 0), Le32(out, offset);
    // A negative height tells the reader that the rows run top down; the row order chosen in the
    // loop below must agree with it.
    Le32(out, 40), Le32(out, uint32_t(image.width)), Le32(out, bits == 8 ? uint32_t(-image.height) : uint32_t(image.height));
    Le16(out, 1), Le16(out, uint32_t(bits)), Le32(out, 0), Le32(out, 0), Le32(out, 2835), Le32(out, 2835);
    Le32(out, bits == 8 ? uint32_t(palette.size()) : 0), Le32(out, 0);
    // Palette entries are stored blue, green, red and a zero byte, the reverse of a GIF's table.
    if (bits == 8)
        for (uint32_t c : palette) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    for (int y = 0; y < image.height; ++y) {
        int row = bits == 8 ? y : image.height - 1 - y;
        Bytes line;
        for (int x = 0; x < image.width; ++x) {
            size_t i = size_t(row) * size_t(image.width) + size_t(x);
            uint32_t c = image.pixels[i];
            if (bits == 8) line.push_back(indices[i]);
            else line.insert(line.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
        line.resize(stride, 0);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// A GIF whose LZW codes are the pixels' indices themselves, a clear code
// before the table would widen the codes.
Bytes Gif(const DecodedImage& image) {
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette = PaletteOf(image, &indices);
    // The table must have exactly the length its flag byte announces: the 5 in 0x80 | 5 stands for
    // 2^(5 + 1) = 64 entries.
    palette.resize(64, 0);
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(out, uint32_t(image.width)), Le16(out, uint32_t(image.height));
    out.insert(out.end(), {0x80 | 5, 0, 0}); // global table of 64
    for (uint32_t c : palette) out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    out.insert(out.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0}); // a graphic control extension
    out.push_back(0x2C);
    Le16(out, 0), Le16(out, 0), Le16(out, uint32_t(image.width)), Le16(out, uint32_t(image.height));
    out.push_back(0);
    // With a minimum code size of 6, indices are 0 to 63, the clear code is 64, the end code 65,
    // and codes start 7 bits wide.
    const int minimum = 6, clear = 1 << minimum, width = minimum + 1;
    out.push_back(minimum);
    Bytes packed;
    uint32_t bits = 0, held = 0;
    auto put = [&](uint32_t code) {
        // Codes are packed from the low bit up. The first clear code (64) and index 0 make 14
        // bits: byte 0x40 goes out and 6 bits wait for the next code.
        bits |= code << held, held += width;
        while (held >= 8) packed.push_back(uint8_t(bits)), bits >>= 8, held -= 8;
    };
    put(clear);
    int sinceClear = 0;
    for (uint8_t index : indices) {
        // A decoder adds an entry for each code after the first since a clear, starting at 66.
        // After 61 indices it has reached at most 125, so clearing here keeps it below 128, where
        // it would expect 8-bit codes.
        if (sinceClear == clear - 3) put(clear), sinceClear = 0;
        put(index);
        ++sinceClear;
    }
    put(clear + 1);
    if (held) packed.push_back(uint8_t(bits));
    // GIF data is cut into blocks of up to 255 bytes, each after its length. The test image's 977
    // codes fill 855 bytes: three full blocks and one of 90.
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    // A block of length 0 ends the image data, and 0x3B ends the file.
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

Bytes Png(const DecodedImage& image) {
    Bytes out;
    EXPECT_TRUE(EncodePng(image, &out));
    return out;
}

Bytes Jpeg(const DecodedImage& image) {
    Bytes out;
    EXPECT_TRUE(EncodeJpeg(image, 95, &out));
    return out;
}

// The pixels of a PICT: exported to PNG and read back.
DecodedImage PixelsOfPict(QtHandle pict) {
    // PNG loses nothing, so the pixels read back are those the exporter drew from the picture. If
    // the export fails the image stays empty, and the comparisons then report 1000 against any
    // image with pixels.
    QtHandle png = 0;
    EXPECT_EQ(QtExportPict(pict, kQtPngSubtype, 0, &png), noErr);
    DecodedImage image;
    if (png) {
        EXPECT_TRUE(DecodePng(QtLockHandle(png), size_t(QtGetHandleSize(png)), &image));
        QtDisposeHandle(png);
    }
    return image;
}

// The mean difference of the channels: JPEG's loss is largest at the edges
// of saturated stripes, so it is judged on the whole.
double MeanDifference(const DecodedImage& a, const DecodedImage& b) {
    // 1000 lies beyond any real channel difference (255 at most), so images of different sizes, or
    // empty ones, fail whatever limit the caller sets.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1000;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF));
    // Each pixel adds three channel differences, hence the division by three times the pixel
    // count.
    return sum / double(a.pixels.size() * 3);
}

int MaxDifference(const DecodedImage& a, const DecodedImage& b) {
    // Two empty images count as equal here, unlike in MeanDifference.
    if (a.pixels.size() != b.pixels.size()) return 1000;
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF)));
    return most;
}

// Checks each test for leaked handles: the live count noted before the test must be reached again
// after it, so a test has to dispose of every handle it gets, including those from exports.
class QuickTimeTest : public ::testing::Test {
protected:
    void SetUp() override { handles_ = TbxLiveHandleCount(); }
    void TearDown() override {
        // The installed state outlasts a test, so it is restored here, where it also runs after an
        // ASSERT has left the test early.
        QtSetInstalled(true);
        EXPECT_EQ(TbxLiveHandleCount(), handles_);
    }
    int32_t handles_ = 0;
};

TEST_F(QuickTimeTest, ImageFilesImportIntoPicturesOfTheirPixels) {
    DecodedImage source = TestImage();
    struct {
        const char* name;
        Bytes file;
        FourCharCode subtype;
        int loss;
    } cases[] = {
        {"png", Png(source), kQtPngSubtype, 0},   {"bmp 24", Bmp(source, 24), kQtBmpSubtype, 0},
        {"bmp 8", Bmp(source, 8), kQtBmpSubtype, 0}, {"gif", Gif(source), kQtGifSubtype, 0},
        {"jpeg", Jpeg(source), kQtJpegSubtype, 255},
    };
    for (auto& c : cases) {
        DecodedImage decoded;
        ASSERT_TRUE(DecodeImage(c.file.data(), c.file.size(), &decoded)) << c.name;
        // For JPEG the limit of 255 allows any single difference; the mean on the next line is
        // what judges it. The other formats must match exactly.
        EXPECT_LE(MaxDifference(decoded, source), c.loss) << c.name;
        EXPECT_LE(MeanDifference(decoded, source), c.loss ? 12 : 0) << c.name;
        QtHandle pict = 0;
        ASSERT_EQ(QtImportImageToPict(c.file.data(), c.file.size(), c.subtype, &pict), noErr) << c.name;
        const uint8_t* p = QtLockHandle(pict);
        EXPECT_EQ(p[6] << 8 | p[7], 20) << c.name; // the frame, big-endian
        EXPECT_EQ(p[8] << 8 | p[9], 48) << c.name;
        QtUnlockHandle(pict);
        // The picture is compared with the decoded file and not with the source, so JPEG's loss is
        // already in both sides and even that case must come out at 0.
        EXPECT_EQ(MaxDifference(PixelsOfPict(pict), decoded), 0) << c.name;
        QtDisposeHandle(pict);
        // Asked for another format, the importer does not read it.
        FourCharCode other = c.subtype == kQtPngSubtype ? kQtGifSubtype : kQtPngSubtype;
        // PNG data is asked for as GIF, and all the others as PNG, so the subtype asked for is
        // never the file's own.
        EXPECT_EQ(QtImportImageToPict(c.file.data(), c.file.size(), other, &pict), kQtCannotRead) << c.name;
        // The variable still held the disposed handle's value before the call, so a 0 shows that a
        // refused import clears it.
        EXPECT_EQ(pict, 0u);
    }
}

TEST_F(QuickTimeTest, APictureExportsToFilesTheLibrariesReadBack) {
    DecodedImage source = TestImage();
    Bytes png = Png(source);
    QtHandle pict = 0;
    // Subtype 0 accepts any format the importers read.
    ASSERT_EQ(QtImportImageToPict(png.data(), png.size(), 0, &pict), noErr);
    TempFolder folder;
    for (FourCharCode subtype : {kQtPngSubtype, kQtJpegSubtype}) {
        std::string path = folder / (subtype == kQtPngSubtype ? "out.png" : "out.jpg");
        ASSERT_EQ(QtExportPictToFile(pict, subtype, 1023, path.c_str()), noErr);
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DecodedImage back;
        ASSERT_TRUE(subtype == kQtPngSubtype ? DecodePng(bytes.data(), bytes.size(), &back)
                                             : DecodeJpeg(bytes.data(), bytes.size(), &back));
        // PNG must return every pixel unchanged, while JPEG, even at 1023 of 1024, is held only to
        // a mean difference of 12.
        if (subtype == kQtPngSubtype) EXPECT_EQ(back.pixels, source.pixels);
        else EXPECT_LE(MeanDifference(back, source), 12);
    }
    QtHandle gif = 0;
    // GIF files can be imported but not exported, so the subtype constant exists without an
    // exporter behind it.
    EXPECT_EQ(QtExportPict(pict, kQtGifSubtype, 0, &gif), kQtNoExporter);
    // A low quality gives a smaller file.
    QtHandle low = 0, high = 0;
    // Quality 0 and 1024 are the two ends of the range, which makes the difference in size plain.
    ASSERT_EQ(QtExportPict(pict, kQtJpegSubtype, 0, &low), noErr);
    ASSERT_EQ(QtExportPict(pict, kQtJpegSubtype, 1024, &high), noErr);
    EXPECT_LT(QtGetHandleSize(low), QtGetHandleSize(high));
    QtDisposeHandle(low);
    QtDisposeHandle(high);
    QtDisposeHandle(pict);
}

TEST_F(QuickTimeTest, AMachineWithoutQuickTimeImportsAndExportsNothing) {
    Bytes png = Png(TestImage());
    QtHandle pict = 0;
    // The picture is imported while QuickTime still answers, so the export below is given a valid
    // picture and can be refused only for the missing installation.
    ASSERT_EQ(QtImportImageToPict(png.data(), png.size(), 0, &pict), noErr);
    QtSetInstalled(false);
    EXPECT_EQ(QtGestaltVersion(), 0);
    // It starts at 1, not 0, so that the check after the import proves the handle was cleared.
    QtHandle none = 1;
    EXPECT_EQ(QtImportImageToPict(png.data(), png.size(), 0, &none), kQtNotInstalled);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(QtExportPict(pict, kQtPngSubtype, 0, &none), kQtNotInstalled);
    // The file does not exist either, yet the missing installation is the answer: it is tested
    // before the file is opened. Once installed again, a missing path gives kQtFileNotFound.
    EXPECT_EQ(QtImportFileToPict("/nonexistent.png", &none), kQtNotInstalled);
    QtSetInstalled(true);
    EXPECT_EQ(QtGestaltVersion(), 0x04000000);
    EXPECT_EQ(QtImportFileToPict("/nonexistent/none.png", &none), kQtFileNotFound);
    QtDisposeHandle(pict);
}

} // namespace

// Declared between the two unnamed namespaces because inside one it would name a different
// function, local to this unit, and the fuzz target's definition would not be found.
int ImageCodecsFuzzInput(const uint8_t* data, size_t size);

namespace {

TEST_F(QuickTimeTest, DamagedAndCutImageFilesAreRefusedOrReadWhole) {
    DecodedImage source = TestImage();
    std::vector<Bytes> seeds = {Png(source), Jpeg(source), Bmp(source, 24), Bmp(source, 8), Gif(source)};
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(2122);
    int accepted = 0, refused = 0;
    for (const Bytes& seed : seeds) {
        // About 60 cuts a file, starting with the empty one: a file of 600 bytes is cut every 11
        // bytes, at 0, 11 and so on to 594. ImageCodecsFuzzInput aborts on a broken rule, so only
        // the tally is kept here.
        for (size_t cut = 0; cut <= seed.size(); cut += 1 + seed.size() / 60)
            (ImageCodecsFuzzInput(seed.data(), cut) ? accepted : refused)++;
        for (int round = 0; round < 150; ++round) {
            Bytes damaged = seed;
            // One to four changes a round. The size test keeps the remainder below from dividing
            // by zero after deletions.
            for (int k = 0, n = 1 + int(random() % 4); k < n && damaged.size() > 4; ++k) {
                size_t at = random() % damaged.size();
                switch (random() % 4) {
                // The four kinds of damage are a flipped bit, a byte at the edge of a signed or
                // unsigned range, a byte removed and a byte added. The last two shift everything
                // behind them, so lengths and offsets no longer fit the data.
                case 0: damaged[at] ^= uint8_t(1 << (random() % 8)); break;
                case 1: damaged[at] = std::array<uint8_t, 4>{0, 0xFF, 0x7F, 0x80}[random() % 4]; break;
                case 2: damaged.erase(damaged.begin() + long(at)); break;
                default: damaged.insert(damaged.begin() + long(at), uint8_t(random())); break;
                }
            }
            (ImageCodecsFuzzInput(damaged.data(), damaged.size()) ? accepted : refused)++;
        }
    }
    // Sizes near the limits: a BMP claiming 2^31 pixels across, a GIF whose
    // image is larger than its screen.
    Bytes huge = Bmp(source, 24);
    // Offset 18 is the width, after the 14-byte file header and the info header's 4-byte size. Low
    // byte first, these bytes read 0x7FFFFFFF.
    huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
    EXPECT_EQ(ImageCodecsFuzzInput(huge.data(), huge.size()), 0);
    Bytes wide = Gif(source);
    // The image descriptor follows 13 bytes of header and screen, 192 of palette and 8 of
    // extension, so it starts at 213. Its width is at +5, after the 0x2C mark, left and top, and
    // becomes 65535 on a screen of 48.
    size_t descriptor = 13 + 64 * 3 + 8;
    wide[descriptor + 5] = 0xFF, wide[descriptor + 6] = 0xFF;
    EXPECT_EQ(ImageCodecsFuzzInput(wide.data(), wide.size()), 0);
    // Both outcomes must occur, or the damage would be exercising only one side of the checks.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
