// QuickTime images inside PICT data, drawn through the image hook, and
// pictures and picture files compressed through QuickTime.
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/PointerLists.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/PictureDialogs.h"
#include "framework/graphics/Pictures.h"
#include "framework/graphics/tests/Canvas.h"
#include "platform/quicktime/ImageCodecs.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Metafiles.h"
#include "platform/win32/Version.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Drives the QuickTime picture code from outside: images are made as PNG bytes, turned into PICT
// data, and then painted, compressed, exported or searched for a JPEG. The fixture starts the
// picture services, records the drawing calls and checks that toolbox handles balance, while a
// derived fixture adds a folder of PICT files. Opcode data reaches the image callback through one
// global feed, which has to be set before a request is made. Dialogs are answered by responders
// installed for a single test. Installation, version, callback hook and responder are
// process-wide, so tests that change them put them back before they end.
int JpegWalkFuzzInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Where the stand-in's compressed picture holds its image opcode: after the
// header, the version and header opcodes, the highlight and the clip.
constexpr size_t kImageOpcodeAt = 54;

// Red grows with x and green with y while blue stays 0x40, so a shifted, mirrored or transposed
// image compares unequal. For a width of 12 the last column's red is 11 * 255 / 12 = 233. The top
// byte stays 0, which is why surface pixels are masked with 0xFFFFFF before a comparison. A width
// or height of 0 gives an empty image and divides by nothing.
DecodedImage Gradient(int32_t w, int32_t h) {
    DecodedImage image;
    image.width = w, image.height = h;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.pixels.push_back(uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40);
    return image;
}

// Copies the data while the handle is locked, so the result stays valid after the handle is
// resized or disposed. The handle remains the caller's.
Bytes QtBytes(QtHandle h) {
    const uint8_t* p = QtLockHandle(h);
    Bytes bytes(p, p + QtGetHandleSize(h));
    QtUnlockHandle(h);
    return bytes;
}

// A QuickTime PICT (file order) of the image: imported from PNG bytes, then
// compressed with the codec into one image opcode.
QtHandle CompressedPict(const DecodedImage& image, FourCharCode codec) {
    Bytes png;
    EXPECT_TRUE(EncodePng(image, &png));
    QtHandle plain = 0;
    EXPECT_EQ(QtImportImageToPict(png.data(), png.size(), kQtPngSubtype, &plain), noErr);
    QtHandle compressed = QtNewHandle(0);
    EXPECT_EQ(QtCompressPicture(plain, compressed, 1024, codec), noErr);
    QtDisposeHandle(plain);
    return compressed;
}

// The player's side of a request: the opcode's data, its length first.
struct Feed {
    // Begins with the four length bytes, not with the opcode itself, because the reader is called
    // after the opcode has been read.
    Bytes data;
    size_t at = 0;
    // The size of each read, in order, so a test can check how the callback splits its requests.
    std::vector<int32_t> pieces;
};
// The reader's signature has no room for a context, so the current feed is found here. It points
// at a local of the running test and is cleared in TearDown.
Feed* gFeed = nullptr;

// Once the feed has run out the rest of the buffer is filled with zeros and the position stays at
// the end, so a request for more than the feed holds still gets defined bytes.
void FeedReader(void* address, int32_t count) {
    gFeed->pieces.push_back(count);
    auto* out = static_cast<uint8_t*>(address);
    for (int32_t i = 0; i < count; ++i) out[i] = gFeed->at < gFeed->data.size() ? gFeed->data[gFeed->at++] : 0;
}

// Fills the request as a player would for opcode 0x8200. The destination is left, top, right,
// bottom, whereas a Rect is top, left, bottom, right. The vector must hold at least as many bytes
// as the request's destination array, since that many are copied from it.
PictImageRequest RequestFor(win32::HDC context, Rect bounds, std::vector<int32_t> destination) {
    PictImageRequest request{};
    request.context = context;
    request.reader = FeedReader;
    request.bounds = bounds;
    // The header fields are written in host order: version -2, then 72 dots per inch as 16.16
    // fixed point (0x48 is 72) for both directions. In the finished picture they appear high byte
    // first, as FF FE and 00 48 00 00.
    int16_t version = -2;
    std::memcpy(request.header, &version, 2);
    int32_t resolution = 0x00480000;
    std::memcpy(request.header + 4, &resolution, 4);
    std::memcpy(request.header + 8, &resolution, 4);
    std::memcpy(request.destination, destination.data(), sizeof request.destination);
    request.opcode = int16_t(0x8200);
    return request;
}

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }
// Compares blue, green and red separately and ignores the top byte. The tolerance is inclusive and
// applies to one channel at a time, so differences do not add up.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(Channel(a, shift)) - int(Channel(b, shift))) > tolerance) return false;
    return true;
}

// Saves the state the picture services change and restores it after each test. A test has to
// dispose its toolbox handles itself, or the count in TearDown fails it.
class QuickTimeImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen's surface lives as long as the program; made first, its
        // pixel map is not counted against a test.
        TbxGetPortHDC(TbxScreenPort());
        handles_ = TbxLiveHandleCount();
        // Taken before InitPictureServices, which can replace the hook, so that TearDown gives
        // back the one from before the test.
        hook_ = TbxCallbackHook();
        InitPictureServices();
        ClearDrawingLog();
        SetDrawingRecording(true);
    }
    void TearDown() override {
        SetDrawingRecording(false);
        ClearDrawingLog();
        gFeed = nullptr;
        // The services shut down before the handles are counted, so what they release on the way
        // out is not reported as left behind by the test.
        ShutdownPictureServices();
        TbxSetCallbackHook(hook_);
        EXPECT_EQ(TbxLiveHandleCount(), handles_) << "a handle was left behind";
    }
    // Matches the start of a log line, so a call is found by its name whatever its arguments were.
    bool Logged(const std::string& call) {
        for (const std::string& line : DrawingLog())
            if (line.rfind(call, 0) == 0) return true;
        return false;
    }
    int32_t handles_ = 0;
    TbxImageCallback hook_ = nullptr;
};

// The source is 12 by 8. The destination 5,4,17,12 has just that size and is copied with
// SetDIBitsToDevice; one more column or row, or a doubling to 24 by 16, goes through
// StretchDIBits.
TEST_F(QuickTimeImageTest, AnImageOpcodeIsPaintedUnstretchedOnlyAtItsOwnSize) {
    DecodedImage image = Gradient(12, 8);
    QtHandle compressed = CompressedPict(image, kQtPngCodec);
    Bytes pict = QtBytes(compressed);
    QtDisposeHandle(compressed);
    // The fixed offset is checked before it is used: if the compressor laid out its header
    // differently, the feed below would start in the middle of other data.
    ASSERT_EQ(pict[kImageOpcodeAt], 0x82);
    struct {
        std::vector<int32_t> destination; // left, top, right, bottom
        const char* call;
    } cases[] = {{{5, 4, 17, 12}, "SetDIBitsToDevice"},
                 {{5, 4, 18, 12}, "StretchDIBits"},
                 {{5, 4, 17, 13}, "StretchDIBits"},
                 {{0, 0, 24, 16}, "StretchDIBits"}};
    for (auto& c : cases) {
        Canvas canvas(30, 20);
        Feed feed;
        // Skips the two opcode bytes, so the first read yields the length, as it does when a
        // player hands over after reading the opcode.
        feed.data.assign(pict.begin() + kImageOpcodeAt + 2, pict.end());
        gFeed = &feed;
        // Cleared for each case, otherwise a call logged by an earlier one could satisfy the
        // check.
        ClearDrawingLog();
        PictImageRequest request = RequestFor(canvas.dc, Rect{0, 0, 8, 12}, c.destination);
        EXPECT_EQ(BuildPictFromImageCallback(kPictImageOperation, &request), 0);
        EXPECT_TRUE(Logged(c.call)) << c.call;
        // The painted area has to equal the destination, so nothing is drawn outside it and no
        // edge is left blank.
        EXPECT_EQ(canvas.Ink(), c.destination) << c.call;
        // Scaled by whole numbers, every destination pixel is a source pixel.
        int32_t scaleX = (c.destination[2] - c.destination[0]) / 12, scaleY = (c.destination[3] - c.destination[1]) / 8;
        // The division above rounds down, so a width of 13 would also give a scale of 1. The
        // remainder test leaves such uneven cases out, because stretching blends or repeats
        // columns there; 24 by 16 passes with a scale of 2.
        if ((c.destination[2] - c.destination[0]) % 12 == 0 && (c.destination[3] - c.destination[1]) % 8 == 0) {
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    EXPECT_EQ(canvas.At(c.destination[0] + x * scaleX, c.destination[1] + y * scaleY) & 0xFFFFFF,
                              image.pixels[size_t(y * 12 + x)])
                        << x << "," << y;
                }
        }
        // Every byte of the opcode was taken from the player.
        EXPECT_EQ(feed.at, feed.data.size() - 2) << c.call; // the end opcode stays
    }
}

// Follows one request through BuildImagePict byte by byte. The length 40000 is above 32767, so the
// data cannot be taken in a single read.
TEST_F(QuickTimeImageTest, TheStandAlonePictureHoldsTheImageInPiecesAsLaidOut) {
    const uint32_t n = 40000;
    Feed feed;
    feed.data = {0, 0, uint8_t(n >> 8), uint8_t(n)};
    feed.data.push_back(0xAB), feed.data.push_back(0xCD); // the image's version
    const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : identity)
        for (int shift : {24, 16, 8, 0}) feed.data.push_back(uint8_t(v >> shift));
    // The length counts 2 version bytes and 36 matrix bytes, so the filler runs from 38 to n. Its
    // changing pattern makes a piece that was lost or put in the wrong place visible.
    for (uint32_t i = 38; i < n; ++i) feed.data.push_back(uint8_t(i * 7));
    gFeed = &feed;
    // No drawing context is needed, as the picture is only built here. The destination is 200 wide
    // and 100 high and lies away from the origin, so the frame check below also shows that it is
    // moved to 0,0.
    PictImageRequest request = RequestFor(nullptr, Rect{3, 4, 53, 104}, {10, 20, 210, 120});
    QtHandle pict = BuildImagePict(&request);
    ASSERT_NE(pict, 0u);
    // Length, version and matrix come in separate reads. The 39962 bytes that remain are split at
    // 32767, leaving 7195 for the last read.
    EXPECT_EQ(feed.pieces, (std::vector<int32_t>{4, 2, 36, 32767, int32_t(n - 38 - 32767)}));
    Bytes b = QtBytes(pict);
    QtDisposeHandle(pict);
    // 54 bytes come before the opcode, 6 are opcode and length, n is the data and 4 close the
    // picture: n + 64, or 40064, which still fits the 16-bit size field.
    ASSERT_EQ(b.size(), size_t(n + 64));
    Bytes head(b.begin(), b.begin() + 62);
    Bytes expected = {uint8_t((n + 64) >> 8), uint8_t(n + 64), 0, 0, 0, 0, 0, 100, 0, 200, // size, frame
                      0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00,                                  // version, header
                      0xFF, 0xFE, 0, 0, 0, 0x48, 0, 0, 0, 0x48, 0, 0,                      // header block
                      0, 3, 0, 4, 0, 53, 0, 104, 0, 0, 0, 0,                               // bounds, reserved
                      0x00, 0x1E, 0x00, 0x01, 0x00, 0x0A, 0, 3, 0, 4, 0, 53, 0, 104,       // highlight, clip
                      0x82, 0x00, 0, 0, uint8_t(n >> 8), uint8_t(n), 0xAB, 0xCD};          // opcode, n, data
    // The frame comes from the destination, while the header block and the clip take the source
    // bounds. The image is thereby drawn in its own coordinates and scaled as the picture is
    // played.
    EXPECT_EQ(head, expected);
    EXPECT_TRUE(std::equal(b.begin() + 62, b.begin() + 62 + 36, feed.data.begin() + 6)); // the identity stays
    // The data starts at 60 in the picture and at 4 in the feed, so the two stay 56 bytes apart
    // throughout: 98 matches 42.
    EXPECT_TRUE(std::equal(b.begin() + 98, b.begin() + 60 + n, feed.data.begin() + 42));
    // Two zero bytes precede the end opcode 00 FF.
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0, 0, 0, 0xFF}));
}

// The identity passes through unchanged in the test above. Here scaling, moving and both together
// must be replaced by a matrix that maps the bounds onto themselves.
TEST_F(QuickTimeImageTest, AMatrixOtherThanTheIdentityIsFittedToTheBounds) {
    const Rect bounds{0, 0, 50, 100};
    struct {
        QtMatrix matrix;
        int16_t type;
    } cases[] = {
        {{{{0x20000, 0, 0}, {0, 0x20000, 0}, {0, 0, 0x40000000}}}, kQtScaleMatrixType},
        {{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0x50000, 0x70000, 0x40000000}}}, kQtTranslateMatrixType},
        {{{{0x8000, 0, 0}, {0, 0x30000, 0}, {0x10000, 0, 0x40000000}}}, kQtScaleTranslateMatrixType},
    };
    for (auto& c : cases) {
        // Confirms that the table's matrices are of the kinds intended. The last entry is 2.30
        // fixed point, where 0x40000000 is 1, while the scales and offsets are 16.16, where
        // 0x10000 is 1.
        EXPECT_EQ(QtGetMatrixType(&c.matrix), c.type);
        Feed feed;
        // The length 40 covers version, matrix and two bytes more than the feed holds; the reader
        // supplies those as zeros.
        feed.data = {0, 0, 0, 40, 0, 0};
        for (int i = 0; i < 9; ++i)
            for (int shift : {24, 16, 8, 0}) feed.data.push_back(uint8_t(uint32_t(c.matrix.m[i / 3][i % 3]) >> shift));
        gFeed = &feed;
        PictImageRequest request = RequestFor(nullptr, bounds, {0, 0, 100, 50});
        QtHandle pict = BuildImagePict(&request);
        ASSERT_NE(pict, 0u);
        Bytes b = QtBytes(pict);
        QtDisposeHandle(pict);
        QtMatrix fitted;
        for (int i = 0; i < 9; ++i) {
            const uint8_t* p = b.data() + 62 + 4 * i;
            // Assembled unsigned and then converted, so that shifting the top byte cannot overflow
            // a signed value and negative entries come back correctly.
            fitted.m[i / 3][i % 3] = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        }
        // Checks the effect of the matrix instead of its entries. Had the doubling survived, the
        // bottom edge of 50 would have been mapped to 100.
        Rect mapped = bounds;
        QtTransformRect(&fitted, &mapped);
        EXPECT_EQ(mapped.top, bounds.top) << c.type;
        EXPECT_EQ(mapped.left, bounds.left) << c.type;
        EXPECT_EQ(mapped.bottom, bounds.bottom) << c.type;
        EXPECT_EQ(mapped.right, bounds.right) << c.type;
    }
}

// Plays the same picture with and without the hook. The run without it shows that the pixels
// really come from the callback and not from the toolbox's own player.
TEST_F(QuickTimeImageTest, APlayedPictureDrawsItsImageThroughTheHook) {
    DecodedImage image = Gradient(20, 10);
    QtHandle compressed = CompressedPict(image, kQtPngCodec);
    // The QuickTime handle is given up here, so only the toolbox handle is disposed at the end.
    Handle host = MoveHandleData(compressed);
    ASSERT_NE(host, 0u);
    TbxImageCallback outer = TbxCallbackHook();
    for (bool hooked : {false, true}) {
        TbxSetCallbackHook(hooked ? BuildPictFromImageCallback : nullptr);
        for (int scale : {1, 2}) {
            GrafPort port{};
            // A Rect has its height first: 40 high and 60 wide, to match the surface of 60 by 40
            // attached below.
            port.portRect = Rect{0, 0, 40, 60};
            GrafPtr saved;
            TbxGetPort(&saved);
            AttachPortSurface(&port, 60, 40);
            TbxSetPort(&port);
            // Erased to white first, so that a picture drawn without the hook can be recognised by
            // its untouched pixels.
            TbxEraseRect(&port.portRect);
            Rect at{5, 7, int16_t(5 + 10 * scale), int16_t(7 + 20 * scale)};
            TbxDrawPicture(host, &at);
            Surface* surface = TbxPortSurface(&port);
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 20; ++x) {
                    // Each source pixel is looked up at the top left of the block it covers. At
                    // scale 2, source 3,1 is at column 7 + 6 = 13 and row 5 + 2 = 7, which is
                    // index 7 * 60 + 13.
                    uint32_t pixel = surface->pixels[size_t((5 + y * scale) * 60 + 7 + x * scale)] & 0xFFFFFF;
                    if (hooked)
                        EXPECT_EQ(pixel, image.pixels[size_t(y * 20 + x)]) << scale << ":" << x << "," << y;
                    else
                        EXPECT_EQ(pixel, 0xFFFFFFu) << scale;
                }
            // The saved port becomes current again before the surface is detached, because this
            // port is a local and ends with the loop turn.
            TbxSetPort(saved);
            DetachPortSurface(&port);
        }
    }
    TbxSetCallbackHook(outer);
    TbxDisposeHandle(host);
}

// Values go down to the step below, so 511 becomes 256 and 1022 becomes 768. The exception is the
// top, where 1023 and 1024 are steps of their own. Values outside the range are pulled to 0 or
// 1024.
TEST_F(QuickTimeImageTest, QualitiesRoundToQuickTimesSteps) {
    struct {
        int32_t given, rounded;
    } cases[] = {{-5, 0},     {0, 0},       {255, 0},     {256, 256},   {511, 256},   {512, 512},
                 {767, 512},  {768, 768},   {1022, 768},  {1023, 1023}, {1024, 1024}, {5000, 1024}};
    for (auto& c : cases) EXPECT_EQ(RoundCodecQuality(c.given), c.rounded) << c.given;
}

TEST_F(QuickTimeImageTest, StreamPicturesAndShapesCompressIntoAnImageOpcode) {
    DecodedImage image = Gradient(16, 9);
    Bytes png;
    ASSERT_TRUE(EncodePng(image, &png));
    QtHandle plain = 0;
    ASSERT_EQ(QtImportImageToPict(png.data(), png.size(), kQtPngSubtype, &plain), noErr);
    // The plain handle goes to the source picture and is not disposed here. The shapes below
    // therefore get copies of it.
    StreamPicture source(plain, true);
    StreamPicture destination(NewEmptyPictureHandle(), true);
    // The destination begins as a valid but empty picture with no width, so the size found after
    // transcoding has to come from the result.
    EXPECT_EQ(destination.GetDataSize(), kEmptyPictureSize);
    EXPECT_EQ(destination.GetPixelWidth(), 0);
    EXPECT_FALSE(destination.ContainsQuickTimeImage());
    // The last value is the quality, here 1023, just below the top step.
    CompressionSettings settings{kQtJpegCodec, 0, 0, 1023};
    ASSERT_EQ(TranscodePicture(&source, &destination, &settings), noErr);
    EXPECT_TRUE(destination.ContainsQuickTimeImage());
    EXPECT_FALSE(source.ContainsQuickTimeImage());
    EXPECT_EQ(destination.GetPixelWidth(), 16);
    EXPECT_EQ(destination.GetPixelHeight(), 9);

    // Shapes holding a PICT: the destination takes a stream picture.
    Handle host = MoveHandleData(QtCopyHandle(plain));
    PictureShape from(new PictPicture(host, true));
    PictureShape into(new PictPicture(MoveHandleData(QtCopyHandle(plain)), true));
    // The destination shape held a PICT, and its picture object is replaced by another kind. A
    // pointer to the old picture must not be kept across the call; the source shape keeps its own.
    ASSERT_EQ(TranscodePictureShapes(&from, &into, &settings), noErr);
    EXPECT_EQ(from.picture->GetKind(), kPictKind);
    ASSERT_EQ(into.picture->GetKind(), kStreamPictureKind);
    EXPECT_TRUE(static_cast<StreamPicture*>(into.picture)->ContainsQuickTimeImage());
    // Without QuickTime nothing changes hands.
    QtSetInstalled(false);
    PictureShape other(new PictPicture(MoveHandleData(QtCopyHandle(plain)), true));
    EXPECT_NE(TranscodePictureShapes(&from, &other, &settings), noErr);
    EXPECT_EQ(other.picture->GetKind(), kPictKind);
    QtSetInstalled(true);
}


// A shape holding an enhanced metafile compresses from the PICT recording of
// its pixels: the compressed picture decodes to the pixels the metafile
// plays, every one of them.
TEST_F(QuickTimeImageTest, AMetafileShapeCompressesToThePixelsItPlays) {
    InitGraphics();
    // 40 x 30: a red square and a blue bar on white.
    win32::HDC recorder = win32::CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(recorder, nullptr);
    win32::RECT whole{0, 0, 40, 30}, square{10, 5, 30, 25}, bar{2, 26, 38, 28};
    win32::FillRect(recorder, &whole, static_cast<win32::HBRUSH>(win32::GetStockObject(win32::WHITE_BRUSH)));
    // Metafile colours have red in the low byte, so 0x0000FF is red and 0xFF0000 is blue. Canvas
    // and decoded pixels have red in the high byte, which is why the last check of this test
    // expects 0xFF0000 for red.
    for (auto [rect, colour] : {std::pair{square, 0x0000FFu}, std::pair{bar, 0xFF0000u}}) {
        win32::HBRUSH brush = win32::CreateSolidBrush(colour);
        win32::FillRect(recorder, &rect, brush);
        win32::DeleteObject(brush);
    }
    auto* metafile = new EnhMetafilePicture(win32::CloseEnhMetaFile(recorder), true);
    int32_t w = 0, h = 0;
    // The size is asked for and not assumed to be 40 by 30, since the metafile's frame decides it.
    // The canvas and later comparisons use the same answer.
    metafile->GetPixelSize(&w, &h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    Canvas played(w, h);
    win32::RECT frame{0, 0, w, h};
    // Played directly before any compression, this canvas is the reference for the decoded
    // picture.
    win32::PlayEnhMetaFile(played.dc, metafile->GetMetafile(), &frame);

    PictureShape from(metafile);
    PictureShape into(new StreamPicture(NewEmptyPictureHandle(), true));
    // PNG loses nothing, so the comparison can demand equal pixels.
    CompressionSettings settings{kQtPngCodec, 0, 0, 1023};
    ASSERT_EQ(TranscodePictureShapes(&from, &into, &settings), noErr);
    EXPECT_EQ(from.picture->GetKind(), kEnhMetafileKind);
    ASSERT_EQ(into.picture->GetKind(), kStreamPictureKind);
    auto* compressed = static_cast<StreamPicture*>(into.picture);
    EXPECT_TRUE(compressed->ContainsQuickTimeImage());
    EXPECT_EQ(compressed->GetPixelWidth(), w);
    EXPECT_EQ(compressed->GetPixelHeight(), h);

    // A copy is converted, because the original handle still belongs to the picture in the
    // destination shape.
    Handle pict = MoveHandleData(QtCopyHandle(compressed->GetHandle()));
    Handle png = ExportPictureWithQuickTime(pict, kQtPngSubtype);
    TbxDisposeHandle(pict);
    ASSERT_NE(png, 0u);
    DecodedImage image;
    ASSERT_TRUE(DecodePng(reinterpret_cast<const uint8_t*>(TbxDeref(png)), size_t(TbxGetHandleSize(png)), &image));
    TbxDisposeHandle(png);
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    // Differences are counted, so a wrong image gives one message and not one for each pixel.
    int32_t differing = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if ((image.pixels[size_t(y * w + x)] & 0xFFFFFF) != (played.At(x, y) & 0xFFFFFF)) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(played.At(20, 15) & 0xFFFFFF, 0xFF0000u) << "the square is red where it is played";
    ShutdownGraphics();
}


// Runs with QuickTime answering as the version, then as version 4 again.
template <typename Body> void WithQuickTimeVersion(int32_t version, Body body) {
    // Initialising the services again may install or remove the hook, so the caller's hook is
    // saved first and restored last.
    TbxImageCallback hook = TbxCallbackHook();
    QtSetVersion(version);
    InitPictureServices();
    // A fatal assertion in a lambda body returns only from that lambda, so the version is still
    // put back afterwards.
    body();
    QtSetVersion(0x04000000);
    // The services are initialised after each version change, since they have to take note of the
    // version now reported.
    InitPictureServices();
    TbxSetCallbackHook(hook);
}

// The image as a PNG file's bytes in a new toolbox handle.
Handle PngHandle(const DecodedImage& image, Bytes* png) {
    // The bytes are returned twice, as a vector for functions that take memory and as a handle for
    // those that take one. The caller disposes the handle.
    EXPECT_TRUE(EncodePng(image, png));
    Handle data = TbxNewHandle(int32_t(png->size()));
    std::memcpy(TbxDeref(data), png->data(), png->size());
    return data;
}

// A toolbox PICT of the image, imported from its PNG bytes.
Handle PictOfImage(const DecodedImage& image) {
    // Needs QuickTime answering as version 4, as conversion gives no picture below that. The PNG
    // handle is disposed here and the PICT is the caller's.
    Bytes png;
    Handle data = PngHandle(image, &png);
    Handle pict = ConvertImageDataToPict(data);
    TbxDisposeHandle(data);
    return pict;
}

// The pointer is used at once and not kept, because a toolbox handle's data may move when the
// handle is resized.
Bytes TbxBytes(Handle h) {
    const uint8_t* p = TbxDeref(h);
    return Bytes(p, p + TbxGetHandleSize(h));
}

// The first ten bytes, size and frame, are in host order in a toolbox handle and high byte first
// in a QuickTime handle. The rest is the same in both.
TEST_F(QuickTimeImageTest, PictDataMovesBetweenHandleKindsWithItsHeaderSwapped) {
    Rect frame{-3, 2, 40, 300};
    Handle pict = TbxOpenPicture(&frame);
    TbxClosePicture();
    // The bytes are saved now because the next call gives up the handle.
    Bytes host = TbxBytes(pict);
    QtHandle moved = MovePictToQuickTimeHandle(pict, 0); // the toolbox handle goes
    Bytes file = QtBytes(moved);
    // In file order -3 is FF FD and 300 is 01 2C, that is 1, 44. A negative and a two-byte value
    // are used because a missing swap would show in both.
    EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 10), (Bytes{0xFF, 0xFD, 0, 2, 0, 40, 1, 44}));
    EXPECT_TRUE(std::equal(host.begin() + 10, host.end(), file.begin() + 10));
    Handle back = MoveHandleData(moved);
    EXPECT_EQ(TbxBytes(back), host);
    QtHandle block = NewHandleFromBlock(host.data(), int32_t(host.size()));
    EXPECT_EQ(QtBytes(block), file);
    // Image data is copied unchanged, into a destination when it has room.
    QtHandle copy = CopyToQuickTimeHandle(back, 0, false);
    EXPECT_EQ(QtBytes(copy), host);
    Handle into = TbxNewHandle(3);
    // The destination has 3 bytes and has to grow. The same handle comes back, and the QuickTime
    // copy is consumed.
    EXPECT_EQ(MoveQuickTimeData(copy, into), into);
    EXPECT_EQ(TbxBytes(into), host);
    QtHandle reused = QtNewHandle(1);
    // With true the source handle is consumed, so it is not disposed below.
    EXPECT_EQ(CopyToQuickTimeHandle(into, reused, true), reused);
    EXPECT_EQ(QtBytes(reused), host);
    QtDisposeHandle(reused);
    QtDisposeHandle(block);
    TbxDisposeHandle(back);
}

// Two thresholds are separated: version 3 can import image data but not convert a handle to a
// PICT, and version 2 can do neither. Failures return 0 and error 600.
TEST_F(QuickTimeImageTest, ImageDataBecomesAPictOnlyWithAQuickTimeThatReadsIt) {
    DecodedImage image = Gradient(9, 5);
    Bytes png;
    Handle data = PngHandle(image, &png);
    Handle pict = ConvertImageDataToPict(data);
    ASSERT_NE(pict, 0u);
    Rect frame;
    TbxGetPictureFrame(pict, &frame);
    EXPECT_EQ(frame.right - frame.left, 9);
    EXPECT_EQ(frame.bottom - frame.top, 5);
    TbxDisposeHandle(pict);
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t error = -1;
    QtHandle imported = ImportImageData(png.data(), int32_t(png.size()), kQtPngSubtype, &error);
    EXPECT_EQ(error, 0);
    QtDisposeHandle(imported);
    // PNG bytes announced as JPEG are refused: the given subtype decides which importer reads the
    // data.
    EXPECT_EQ(ImportImageData(png.data(), int32_t(png.size()), kQtJpegSubtype, &error), 0u);
    EXPECT_EQ(error, 600);
    // The length 12 leaves out the terminating zero.
    EXPECT_EQ(ImportImageFromMemory("not an image", 12, 0, &error), 0u);
    EXPECT_EQ(error, 600);
    WithQuickTimeVersion(0x03020000, [&] {
        EXPECT_EQ(ConvertImageDataToPict(data), 0u); // needs version 4
        QtHandle three = ImportImageData(png.data(), int32_t(png.size()), kQtPngSubtype, &error);
        EXPECT_NE(three, 0u);
        QtDisposeHandle(three);
    });
    WithQuickTimeVersion(0x02000000, [&] {
        EXPECT_EQ(ImportImageData(png.data(), int32_t(png.size()), kQtPngSubtype, &error), 0u);
        EXPECT_EQ(error, 600);
    });
    TbxDisposeHandle(data);
    struct {
        int32_t format;
        FourCharCode subtype;
    } importers[] = {{1, MakeFourCharCode("PICT")}, {100, MakeFourCharCode("BMPf")}, {101, MakeFourCharCode("GIFf")}, {102, 0}, {103, MakeFourCharCode("JPEG")},
                     {104, MakeFourCharCode("TIFF")}, {107, MakeFourCharCode("PNGf")}, {108, MakeFourCharCode("8BPS")}, {105, 0}};
    // Formats without an importer of their own, such as 102 and 105, give 0.
    for (auto& c : importers) EXPECT_EQ(QuickTimeImporterSubtype(c.format), c.subtype) << c.format;
    struct {
        FourCharCode type;
        int32_t format;
    } types[] = {{MakeFourCharCode("PICT"), 1}, {MakeFourCharCode("EMF "), 2}, {MakeFourCharCode("BMP "), 100}, {MakeFourCharCode("JPEG"), 103}, {MakeFourCharCode("QTIM"), 105}, {MakeFourCharCode("PNGf"), 0}};
    // The mappings are not inverses: QTIM gives 105, which has no importer subtype, and PNGf gives
    // 0 although format 107 leads to PNGf.
    for (auto& c : types) EXPECT_EQ(PictureFormatFromFileType(c.type), c.format) << c.format;
}

// The fifth argument asks the user for a file. Without it the picture goes into the given file and
// its PNG decodes to the very same pixels.
TEST_F(QuickTimeImageTest, APictureExportsIntoAFileAndAskingForOneCancels) {
    TempFolder folder;
    DecodedImage image = Gradient(7, 6);
    Handle pict = PictOfImage(image);
    DiskFile file((folder / "out.png").c_str(), 0, 0);
    EXPECT_EQ(ExportPictureToFile(&file, pict, kQtPngSubtype, false, false, nullptr), noErr);
    std::string written = folder.Read("out.png");
    DecodedImage read;
    ASSERT_TRUE(DecodePng(reinterpret_cast<const uint8_t*>(written.data()), written.size(), &read));
    EXPECT_EQ(read.pixels, image.pixels);
    // The dialog that would choose the file is not there: cancelled, and the
    // caller's file is left alone.
    folder.Write("out.png", "kept");
    // Begins as null and has to stay so on cancelling, since a caller would own any file returned
    // here.
    FileSpec* chosen = nullptr;
    EXPECT_EQ(ExportPictureToFile(&file, pict, kQtPngSubtype, false, true, &chosen), -128);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(folder.Read("out.png"), "kept");
    char path[8] = "x";
    // A path is given, so no dialog is needed, and the absence of a picture (handle 0) is answered
    // with noErr.
    EXPECT_EQ(ExportPictureWithExporter(path, 8, 0, kQtPngSubtype, false), noErr);
    TbxDisposeHandle(pict);
}

TEST_F(QuickTimeImageTest, TheFormatListFollowsTheQuickTimeVersion) {
    // Turns each entry into one line of type, name and creator, so a whole list can be compared in
    // order. Lists and strings count from 1, and a four-character code is unpacked from its high
    // byte down.
    auto names = [](FourCharCode type) {
        std::vector<std::string> out;
        ObjectPtrList* list = ListPictureFormats(type);
        for (int32_t i = 1; i <= list->GetCount(); ++i) {
            auto* entry = static_cast<PictureFormatEntry*>(list->ObjectAt(i));
            std::string text;
            for (int32_t k = 1; k <= entry->name.GetLength(); ++k) text += char(entry->name.GetCharAt(k));
            char code[5] = {char(entry->componentType >> 24), char(entry->componentType >> 16),
                            char(entry->componentType >> 8), char(entry->componentType), 0};
            char creator[5] = {char(entry->creator >> 24), char(entry->creator >> 16), char(entry->creator >> 8),
                               char(entry->creator), 0};
            out.push_back(std::string(code) + " " + text + " " + creator);
        }
        list->RemoveAll(false);
        delete list;
        return out;
    };
    EXPECT_EQ(names(MakeFourCharCode("grex")), (std::vector<std::string>{"grex PNG ogle", "grex JPEG ogle"}));
    EXPECT_EQ(names(MakeFourCharCode("grip")).size(), 4u);
    struct {
        int32_t version;
        size_t count;
    } cases[] = {{0x03020000, 2}, {0x03000000, 0}, {0x02000000, 0}, {0, 0}};
    // The list asks for grex throughout, but version 0x03020000 answers with entries of type grip.
    // At 0x03000000 and below the list is empty, yet still a list that can be counted and deleted.
    for (auto& c : cases)
        WithQuickTimeVersion(c.version, [&] {
            std::vector<std::string> listed = names(MakeFourCharCode("grex"));
            EXPECT_EQ(listed.size(), c.count) << c.version;
            if (!listed.empty()) {
                EXPECT_EQ(listed[0], "grip PNG ogle");
            }
        });
}

// Answers the progress dialog's Stop button (item 1) when asked.
class StopResponder final : public win32::DialogResponder {
public:
    // The answer is the number of the item pressed, as text, and an empty answer presses nothing.
    // The dialog's number and title are kept so the test can see what was asked.
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        asked = dialog->dialogId;
        title = dialog->texts["^0"];
        return stop ? "1" : "";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // False at first, so the dialog can run through its whole course before a test turns this on.
    bool stop = false;
    int16_t asked = 0;
    std::string title;
};

// Answers the compression dialog (changing the quality and codec when it
// confirms) and the open dialog (typing the name it is given).
class PictureDialogResponder final : public win32::DialogResponder {
public:
    // The numbers are copied before they are changed, so the test can tell what the dialog was
    // preset with from what the user chose.
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        asked = dialog->name;
        seen = dialog->numbers;
        // An empty answer stands for cancelling, and the dialog's numbers are then left as they
        // were.
        if (!confirm) return "";
        dialog->numbers["quality"] = 768;
        dialog->numbers["codecType"] = int32_t(MakeFourCharCode("jpeg"));
        return "OK";
    }
    // Title and filters are recorded even when the dialog is then cancelled. Cancelling means
    // returning without pressing anything, which an empty name brings about.
    void RunFileDialog(win32::FileDialogSession* session) override {
        asked = session->GetTitle();
        filters.clear();
        for (int32_t i = 1; i <= session->CountFilters(); ++i)
            filters.push_back(session->GetFilterDescription(i) + " " + session->GetFilterPattern(i));
        if (name.empty()) return;
        if (filter) session->ChooseFilter(filter);
        session->TypeFileName(name);
        session->PressControl(1);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    bool confirm = true;
    // The name is the full path to type and asked is the title last seen. A test clears asked when
    // it wants to prove that no dialog appeared.
    std::string name, asked;
    std::map<std::string, int32_t> seen;
    int32_t filter = 0; // the filter a file dialog chooses (0: as offered)
    std::vector<std::string> filters; // those offered
};

// Asked for a file, the export dialog offers the exporters' formats; the
// picture goes in the format and into the file the user chose, which the
// caller gets as a new file; its own file stays. Cancelled: -128.
TEST_F(QuickTimeImageTest, AskedForAFileTheUserChoosesFormatAndFile) {
    // The responder is a local of this test, so the earlier one is saved and put back before it
    // goes.
    win32::DialogResponder* outer = win32::GetDialogResponder();
    PictureDialogResponder responder;
    win32::SetDialogResponder(&responder);
    TempFolder folder;
    DecodedImage image = Gradient(9, 5);
    Handle pict = PictOfImage(image);
    // Export lengthens the picture by 512 bytes for the dialog. These bytes serve to show that
    // this happens to a copy.
    const Bytes before = TbxBytes(pict);
    folder.Write("mine.png", "kept");
    DiskFile file((folder / "mine.png").c_str(), 0, 0);
    struct {
        int32_t filter;
        const char* name;
        bool jpeg;
    } cases[] = {{0, "first.png", false}, {2, "second.jpg", true}};
    for (auto& c : cases) {
        responder.filter = c.filter;
        responder.name = folder / c.name;
        FileSpec* chosen = nullptr;
        // PNG is passed in both cases, but in the second the user picks filter 2, and the written
        // file decodes as JPEG. The choice in the dialog overrides the argument.
        ASSERT_EQ(ExportPictureToFile(&file, pict, kQtPngSubtype, false, true, &chosen), noErr) << c.name;
        EXPECT_EQ(responder.asked, "Export picture");
        EXPECT_EQ(responder.filters, (std::vector<std::string>{"PNG *.png", "JPEG *.jpg"}));
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->AnsiName(), folder / c.name);
        EXPECT_EQ(static_cast<DiskFile*>(chosen)->GetFileType(), MakeFourCharCode("????"));
        // The new file object belongs to the caller, who deletes it; the file on disk remains.
        delete chosen;
        std::string written = folder.Read(c.name);
        DecodedImage read;
        const auto* bytes = reinterpret_cast<const uint8_t*>(written.data());
        ASSERT_TRUE(c.jpeg ? DecodeJpeg(bytes, written.size(), &read) : DecodePng(bytes, written.size(), &read))
            << c.name;
        EXPECT_EQ(read.width, 9);
        EXPECT_EQ(read.height, 5);
        // Only PNG is compared pixel by pixel, since JPEG changes values slightly.
        if (!c.jpeg) {
            EXPECT_EQ(read.pixels, image.pixels);
        }
    }
    EXPECT_EQ(folder.Read("mine.png"), "kept");
    EXPECT_EQ(TbxBytes(pict), before) << "the caller's picture is not the one grown for the dialog";
    responder.name.clear(); // the user cancels
    FileSpec* chosen = nullptr;
    EXPECT_EQ(ExportPictureToFile(&file, pict, kQtPngSubtype, false, true, &chosen), -128);
    EXPECT_EQ(chosen, nullptr);
    // The exporter call itself with an empty path writes the chosen path.
    responder.name = folder / "third.png";
    // A copy is needed, because the exporter call lengthens the handle it is given.
    QtHandle copy = CopyPictToQuickTimeHandle(pict);
    char path[512] = "";
    // The empty path makes the call show the dialog, and the size of the buffer is passed as the
    // limit for the path it writes back.
    EXPECT_EQ(ExportPictureWithExporter(path, int32_t(sizeof path), copy, kQtJpegSubtype, false), noErr);
    EXPECT_EQ(std::string(path), folder / "third.png");
    EXPECT_EQ(QtGetHandleSize(copy), int32_t(before.size()) + 512) << "grown into a PICT file's layout";
    QtDisposeHandle(copy);
    TbxDisposeHandle(pict);
    win32::SetDialogResponder(outer);
}

TEST_F(QuickTimeImageTest, TheCompressionDialogShowsTheTestImageAndGivesBackTheSettings) {
    win32::DialogResponder* outer = win32::GetDialogResponder();
    PictureDialogResponder responder;
    win32::SetDialogResponder(&responder);
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    // The test image is read from the application's resource file, so the global is pointed at the
    // shipped one. It must be set back before that local object ends.
    ToolboxResourceFile* saved = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = &shipped;
    CompressionSettings settings{MakeFourCharCode("rle "), 0, 32, 512};
    EXPECT_TRUE(AskImageCompressionSettings(&settings));
    EXPECT_EQ(responder.asked, "Image compression");
    // The presets are 512 and 32, yet the settings come back with 768: the responder saw the old
    // values and returned new ones.
    EXPECT_EQ(responder.seen["quality"], 512) << "preset with the settings";
    EXPECT_EQ(responder.seen["depth"], 32);
    EXPECT_EQ(responder.seen["testWidth"], 100) << "the shipped test image";
    EXPECT_EQ(responder.seen["testHeight"], 100);
    // The settings are packed, and the comparison takes its arguments by reference, so the field
    // is copied into a temporary first.
    EXPECT_EQ(int32_t{settings.spatialQuality}, 768);
    EXPECT_EQ(FourCharCode{settings.codecType}, MakeFourCharCode("jpeg"));
    // Cancelled: the settings stay.
    responder.confirm = false;
    EXPECT_FALSE(AskImageCompressionSettings(&settings));
    EXPECT_EQ(int32_t{settings.spatialQuality}, 768);
    // Without the application's resources the dialog runs without an image.
    responder.confirm = true;
    GetFoundationGlobals().appResourceFile = nullptr;
    EXPECT_TRUE(AskImageCompressionSettings(&settings));
    EXPECT_EQ(responder.seen["testWidth"], 0);
    // Without QuickTime no dialog at all.
    responder.asked.clear();
    // The name was cleared above and the responder would confirm if asked, so a false result with
    // an empty name means that no dialog ran.
    WithQuickTimeVersion(0, [&] { EXPECT_FALSE(AskImageCompressionSettings(&settings)); });
    EXPECT_EQ(responder.asked, "");
    GetFoundationGlobals().appResourceFile = saved;
    win32::SetDialogResponder(outer);
}

TEST_F(QuickTimeImageTest, ThePictureFileDialogGivesTheChosenFileOrNone) {
    win32::DialogResponder* outer = win32::GetDialogResponder();
    PictureDialogResponder responder;
    win32::SetDialogResponder(&responder);
    TempFolder folder;
    folder.Write("Chosen.png", "not read");
    responder.name = folder / "Chosen.png";
    // The caller owns the returned file. Its contents are plain text, which shows that choosing
    // does not depend on the file being an image.
    std::unique_ptr<DiskFile> chosen(AskPictureFileWithPreview());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->AnsiName(), folder / "Chosen.png");
    EXPECT_EQ(chosen->GetFileType(), MakeFourCharCode("????"));
    responder.name.clear(); // the user cancels
    EXPECT_EQ(AskPictureFileWithPreview(), nullptr);
    responder.asked.clear();
    responder.name = folder / "Chosen.png";
    WithQuickTimeVersion(0, [&] { EXPECT_EQ(AskPictureFileWithPreview(), nullptr); });
    EXPECT_EQ(responder.asked, "") << "no dialog without QuickTime";
    win32::SetDialogResponder(outer);
}

// The search begins at the second character and ends at the next quote, or at the end of the line
// without one. In a quoted path the opening quote is what gets skipped, so the path itself is
// searched and the arguments are not.
TEST_F(QuickTimeImageTest, OnlyOnWindows51ACommandLineHoldingDashSBeforeItsQuoteSkipsQuickTime) {
    struct {
        unsigned minor;
        const char* line;
        bool skipped;
    } cases[] = {
        {1, "\"C:\\Apps-s\\qz.exe\" doc.QZS", true},   // the quoted program path holds it
        {0, "\"C:\\Apps-s\\qz.exe\" doc.QZS", false},  // Windows 5.0 starts QuickTime
        {1, "\"C:\\Apps\\qz.exe\" -s", false},          // after the quote: not looked at
        {1, "qz.exe -s", true},                          // no quote: up to the end
        {1, "-sqz.exe", false},                          // the first character is skipped
        {1, "qz.exe -S", false},                         // a capital S is not the rule's
        {1, "qz.exe -", false},
        {1, "", false},
    };
    for (auto& c : cases) {
        win32::SetReportedVersion(5, c.minor);
        win32::SetProcessCommandLine(c.line);
        // InitQuickTime is asked directly first, then the services are started and must arrive at
        // the same version; 0 means QuickTime is not used.
        EXPECT_EQ(InitQuickTime(), c.skipped ? 0 : 0x04000000) << c.line << " on 5." << c.minor;
        InitPictureServices();
        EXPECT_EQ(GetQuickTimeVersion(), c.skipped ? 0 : 0x04000000) << c.line;
        // Without QuickTime no image hook is left for the toolbox to call.
        if (c.skipped) {
            EXPECT_EQ(TbxCallbackHook(), nullptr) << c.line;
        }
        // A skipped start leaves no hook, so it is set again before the next case.
        TbxSetCallbackHook(hook_);
    }
    // Version 5.0 and the process's own line are set back, and the services start once more so
    // that the following tests have QuickTime.
    win32::SetReportedVersion(5, 0);
    win32::SetProcessCommandLine(nullptr);
    InitPictureServices();
    // The process's own line starts with its quoted full path.
    std::string own = win32::GetCommandLineA();
    ASSERT_GT(own.size(), 2u);
    EXPECT_EQ(own[0], '"');
    EXPECT_EQ(own[1], '/');
}

TEST_F(QuickTimeImageTest, TheProgressDialogShowsItsTitleAndBarAndCanBeStopped) {
    // The calls follow a protocol: the first argument is 0 to open the dialog, 1 to update it and
    // 2 to close it. The second is the part done in 16.16 fixed point and the third the kind of
    // work, which also selects the title.
    win32::DialogResponder* outer = win32::GetDialogResponder();
    StopResponder responder;
    win32::SetDialogResponder(&responder);
    struct {
        const char16_t* set; // null: the resource's title
        const char* shown;
    } titles[] = {{nullptr, ""}, {u"Shrinking", "Shrinking"}}; // no application resource file here
    for (auto& c : titles) {
        UnicodeString255 title;
        // The length is counted without the terminating zero. A null title is passed on as null,
        // which asks for the title in the resources.
        if (c.set) SetStringFromChars(&title, c.set, int32_t(std::char_traits<char16_t>::length(c.set)), kUnicodeKind);
        SetProgressTitle(4, c.set ? &title : nullptr);
        ASSERT_EQ(ShowCompressionProgress(0, 0, 4), 0);
        WindowPtr dialog = TbxLMGetWindowList();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(TbxDialogIdOf(dialog), 9002);
        EXPECT_EQ(TbxGetParamText(0), c.shown);
        for (int i = 1; i < 4; ++i) EXPECT_EQ(TbxGetParamText(i), "");
        // 32768 of 65536 is one half, so the bar is black at a quarter of its width and white at
        // three quarters.
        EXPECT_EQ(ShowCompressionProgress(1, 32768, 4), 0);
        // Half the bar is painted, the rest white inside its black frame.
        Rect bar = ProgressBarBox();
        const Surface& s = *TbxPortSurface(dialog);
        int y = (bar.top + bar.bottom) / 2, quarter = (bar.right - bar.left) / 4;
        EXPECT_EQ(s.At(bar.left + quarter, y) & 0xFFFFFF, 0u);
        EXPECT_EQ(s.At(bar.right - quarter, y) & 0xFFFFFF, 0xFFFFFFu);
        // The last column belongs to the frame, since the right edge of a rectangle lies just
        // outside it.
        EXPECT_EQ(s.At(bar.right - 1, y) & 0xFFFFFF, 0u);
        EXPECT_EQ(ShowCompressionProgress(2, 0, 4), 0);
        // The dialog's number reads 0 once it has been closed.
        EXPECT_EQ(TbxDialogIdOf(dialog), 0);
    }
    // A key in the dialog that its responder reads as Stop stops the work
    // and closes the dialog; the responder reads the title among the
    // dialog's texts.
    UnicodeString255 stopping;
    SetStringFromChars(&stopping, u"Stopping", 8, kUnicodeKind);
    SetProgressTitle(4, &stopping);
    ASSERT_EQ(ShowCompressionProgress(0, 0, 4), 0);
    WindowPtr dialog = TbxLMGetWindowList();
    responder.stop = true;
    // The responder is consulted when an event arrives, so a key is posted before the update. The
    // dialog then closes by itself, and no call with 2 follows.
    TbxPostEvent(kKeyDown, 0x0D);
    EXPECT_EQ(ShowCompressionProgress(1, 1000, 4), kProgressStopped);
    EXPECT_EQ(responder.asked, 9002);
    EXPECT_EQ(responder.title, "Stopping");
    EXPECT_EQ(TbxDialogIdOf(dialog), 0);
    // Takes the title away again, so later work of this kind does not show it.
    SetProgressTitle(4, nullptr);
    win32::SetDialogResponder(outer);
    // The shipped titles of the four kinds of work.
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    MacString255 title;
    // Entry 4 of the list belongs to kind 4, the number used in the calls above.
    shipped.GetIndexedString(&title, 9004, 4);
    std::string text;
    for (int32_t k = 1; k <= title.GetLength(); ++k) text += char(title.GetCharAt(k));
    EXPECT_EQ(text, "Taking the JPEG image out");
}

// Adds a temporary folder and PICT files to the picture fixture. The files hold uncompressed
// pictures, so an image opcode found later was put there by the code under test.
class CompressedFileTest : public QuickTimeImageTest {
protected:
    // A PICT file of the image: 512 bytes, then the picture in file order.
    std::string WritePictFile(const std::string& name, const DecodedImage& image) {
        Bytes png;
        EXPECT_TRUE(EncodePng(image, &png));
        QtHandle pict = 0;
        EXPECT_EQ(QtImportImageToPict(png.data(), png.size(), kQtPngSubtype, &pict), noErr);
        Bytes bytes = QtBytes(pict);
        QtDisposeHandle(pict);
        // The 512 leading bytes are a PICT file's header, which readers pass over; positions in
        // the picture are therefore 512 lower than in the file.
        folder_.Write(name, std::string(512, '\0') + std::string(bytes.begin(), bytes.end()));
        return folder_ / name;
    }
    // Converts to unsigned bytes, as a char such as FF could otherwise be negative and compare
    // unequal to 0xFF.
    Bytes FileBytes(const std::string& name) {
        std::string text = folder_.Read(name);
        return Bytes(text.begin(), text.end());
    }
    TempFolder folder_;
};

// Covers both results of compressing a file: the bare JPEG under a .jpg name, and a PICT that
// keeps its name and holds the image in an opcode.
TEST_F(CompressedFileTest, AJpegIsTakenOutOfTheCompressedFileAndNamedJpg) {
    DecodedImage image = Gradient(40, 30);
    DiskFile source(WritePictFile("photo.pct", image).c_str(), 0, 0);
    DiskFile destination((folder_ / "small.pct").c_str(), 0, 0);
    folder_.Write("small.pct", "");
    // The result is written to the destination and then renamed, so small.pct is gone afterwards
    // and only small.jpg is left.
    ASSERT_EQ(CompressPictureFileAsJpeg(&source, &destination, 1000, false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "small.pct"));
    Bytes jpeg = FileBytes("small.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + 3), (Bytes{0xFF, 0xD8, 0xFF}));
    DecodedImage read;
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), &read));
    ASSERT_EQ(read.width, 40);
    ASSERT_EQ(read.height, 30);
    // JPEG is lossy, so each channel may differ by 24. A step of 37 against a width of 40 moves
    // the samples through different columns.
    for (size_t i = 0; i < read.pixels.size(); i += 37) EXPECT_TRUE(Near(read.pixels[i], image.pixels[i], 24)) << i;
    // The source is untouched.
    EXPECT_EQ(FileBytes("photo.pct").size() > 512, true);

    // In place, without taking the JPEG out: a compressed PICT under its name.
    CompressionSettings settings{kQtJpegCodec, 0, 0, 600};
    // A null destination compresses the source in place. The quality 600 is written back as the
    // step below it, 512.
    EXPECT_EQ(CompressPictureFileDefault(&source, nullptr, &settings, false), 0);
    int32_t rounded = settings.spatialQuality; // packed: read by value
    EXPECT_EQ(rounded, 512);
    Bytes compressed = FileBytes("photo.pct");
    EXPECT_EQ(compressed[512 + kImageOpcodeAt], 0x82);
    EXPECT_EQ(compressed[512 + kImageOpcodeAt + 1], 0x00);
}

TEST_F(CompressedFileTest, TheJpegWalkFindsAnyMarkerAfterTheStartOfImage) {
    // A PICT file whose image opcode holds 82 bytes and then a JPEG start;
    // the marker after FF D8 varies, and a start past the opcode's data is
    // not taken.
    auto file = [](std::vector<uint8_t> jpeg, uint32_t declared, uint16_t firstOpcode) {
        // Builds a small PICT file by hand: the 512-byte header, size and frame, version, header
        // opcode with 24 bytes, one more opcode, then the image opcode with 84 filler bytes before
        // the JPEG. The declared length is separate from the real one, so the two can disagree.
        Bytes b(512, 0);
        Bytes header = {0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
        b.insert(b.end(), header.begin(), header.end());
        b.insert(b.end(), 24, 0);
        b.push_back(uint8_t(firstOpcode >> 8)), b.push_back(uint8_t(firstOpcode));
        // Opcode 001E has no data, but 0098 is followed by data whose length must be worked out
        // from its contents. The zeros after it do not let the walk reach the image.
        if (firstOpcode == 0x0098) b.insert(b.end(), 30, 0);
        b.push_back(0x82), b.push_back(0x00);
        for (int shift : {24, 16, 8, 0}) b.push_back(uint8_t(declared >> shift));
        b.insert(b.end(), 84, 0x11);
        b.insert(b.end(), jpeg.begin(), jpeg.end());
        b.push_back(0x00), b.push_back(0xFF);
        return b;
    };
    struct {
        Bytes jpeg;
        int32_t declaredExtra; // added to the data's true length
        uint16_t firstOpcode;
        bool found;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4}, 0, 0x001E, true},
        {{0xFF, 0xD8, 0xFF, 0xE1, 1, 2, 3, 4}, 0, 0x001E, true}, // EXIF
        {{0xFF, 0xD8, 0xFF, 0xDB, 1, 2}, 0, 0x001E, true},
        {{0xFF, 0xD8, 0xFE, 0xE0, 1, 2}, 0, 0x001E, false},
        {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, -8, 0x001E, false}, // past the opcode's data
        {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, 0, 0x0098, false},  // a walk that cannot go on
        {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, 1000, 0x001E, true}, // a length past the file: to its end
    };
    for (auto& c : cases) {
        // With -8 and a JPEG of 6 bytes the opcode declares 84 + 6 - 8 = 82 bytes. The JPEG starts
        // at 84, beyond that, and must not be found although it is in the file.
        uint32_t declared = uint32_t(84 + int32_t(c.jpeg.size()) + c.declaredExtra);
        Bytes bytes = file(c.jpeg, declared, c.firstOpcode);
        MemoryStream stream(bytes.data(), int32_t(bytes.size()));
        int32_t start = -1, length = -1;
        bool found = FindCompressedJpeg(&stream, &start, &length);
        EXPECT_EQ(found, c.found) << int(c.jpeg[3]) << " " << c.declaredExtra;
        if (!found) continue;
        // Adds up the parts in the order the file has them: header, size and frame, version,
        // header opcode, first opcode, opcode and length, filler. That is 644.
        size_t at = 512 + 10 + 4 + 26 + 2 + 6 + 84;
        EXPECT_EQ(start, int32_t(at));
        // A length beyond the file is cut at its end, so the two bytes of the end opcode count as
        // well: 6 + 2 = 8 in the last case. Otherwise the JPEG's own size is expected.
        int32_t expected = c.declaredExtra > 0 ? int32_t(bytes.size() - at) : int32_t(c.jpeg.size());
        EXPECT_EQ(length, expected);
    }
}

TEST_F(CompressedFileTest, AFileWithoutAnImageKeepsItsBytesAndAFailedRenameIsReported) {
    DecodedImage image = Gradient(8, 8);
    // Compression without extraction leaves a file that holds an image; one
    // whose picture is plain is left as it is by the extraction.
    std::string plain = WritePictFile("plain.pct", image);
    Bytes before = FileBytes("plain.pct");
    DiskFile source(plain.c_str(), 0, 0);
    // QuickTime answering as absent: its result, and nothing is touched.
    QtSetInstalled(false);
    // With QuickTime absent the call has to fail before it writes, because source and destination
    // are the same file here.
    EXPECT_NE(CompressPictureFileAsJpeg(&source, nullptr, 1023, false), 0);
    QtSetInstalled(true);
    EXPECT_EQ(FileBytes("plain.pct"), before);
    MemoryStream stream(before.data(), int32_t(before.size()));
    int32_t start, length;
    EXPECT_FALSE(FindCompressedJpeg(&stream, &start, &length));

    // The JPEG's name is taken already: the rename fails, and says so.
    folder_.Write("plain.jpg", "theirs");
    // The extraction comes before the rename, so when the name is taken the JPEG bytes remain in
    // plain.pct. The file in the way is not overwritten.
    EXPECT_EQ(CompressPictureFileAsJpeg(&source, nullptr, 1023, false), -43);
    EXPECT_EQ(folder_.Read("plain.jpg"), "theirs");
    Bytes left = FileBytes("plain.pct");
    ASSERT_GT(left.size(), 3u);
    EXPECT_EQ(Bytes(left.begin(), left.begin() + 3), (Bytes{0xFF, 0xD8, 0xFF}));
}

TEST_F(CompressedFileTest, DamagedAndCutCompressedFilesAreWalkedWithinTheirBytes) {
    DecodedImage image = Gradient(24, 16);
    QtHandle compressed = CompressedPict(image, kQtJpegCodec);
    Bytes seed(512, 0);
    Bytes pict = QtBytes(compressed);
    QtDisposeHandle(compressed);
    seed.insert(seed.end(), pict.begin(), pict.end());
    // The undamaged file has to be found first, otherwise refusing the damaged ones would prove
    // nothing.
    ASSERT_EQ(JpegWalkFuzzInput(seed.data(), seed.size()), 1);
    // A fixed seed gives the same damage in each run, so a failure can be repeated.
    std::mt19937 random(2126);
    int found = 0, refused = 0;
    // Cuts at every seventh length, beginning with an empty input.
    for (size_t cut = 0; cut <= seed.size(); cut += 7) (JpegWalkFuzzInput(seed.data(), cut) ? found : refused)++;
    for (int round = 0; round < 600; ++round) {
        Bytes damaged = seed;
        for (int k = 0, n = 1 + int(random() % 4); k < n; ++k) {
            // Damage where the walk reads: the opcodes and the image's start.
            size_t at = 522 + random() % (kImageOpcodeAt + 200);
            switch (random() % 3) {
            // One bit is flipped, a byte is set to an extreme value, or a byte is removed so that
            // what follows moves up and opcodes are read out of step.
            case 0: damaged[at] ^= uint8_t(1 << (random() % 8)); break;
            case 1: damaged[at] = std::array<uint8_t, 4>{0, 0xFF, 0x7F, 0x80}[random() % 4]; break;
            default: damaged.erase(damaged.begin() + long(at)); break;
            }
        }
        (JpegWalkFuzzInput(damaged.data(), damaged.size()) ? found : refused)++;
    }
    // Lengths near 2^31 and past the data.
    for (uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFAu}) {
        Bytes huge = seed;
        // The opcode's position counts from the start of the picture while 522 lies ten bytes
        // further, hence the - 10; the 2 passes over the opcode. The length begins at byte 568.
        for (int i = 0; i < 4; ++i) huge[522 + kImageOpcodeAt - 10 + 2 + size_t(i)] = uint8_t(length >> (24 - 8 * i));
        // The result is not judged here; the walk only has to end within its bytes. As signed
        // numbers the last three lengths are negative, and 0xFFFFFFFA is -6, which gives 0 when
        // the six bytes of opcode and length are added.
        JpegWalkFuzzInput(huge.data(), huge.size());
    }
    // Both outcomes must occur, so the damage was neither too slight to matter nor so heavy that
    // nothing was found.
    EXPECT_GT(found, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
