// Colour icons and picture shapes: where an icon lands, what each drawing
// mode does to the pixels, how icons are found by id and name, damaged
// 'cicn' data refused (with a fuzz campaign), the grow box's icon, picture
// shapes in every display mode (with tiling) and their conversion to an
// enhanced metafile, and the Windows icon calls. Each drawn case is saved
// as a PNG under the build folder's screenshots/.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Pictures.h"
#include "framework/graphics/tests/Canvas.h"
#include "framework/graphics/tests/IconBytes.h"
#include "framework/views/looks/Looks.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/tests/DamageBytes.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Worlds.h"
#include "platform/win32/Icons.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

// Declared outside the unnamed namespace so that it links to the fuzz target's function. It
// returns 1 for an accepted icon and 0 for a refused one, and aborts the program when one of its
// checks fails.
int ColorIconFuzzInput(const uint8_t* data, size_t size);

using namespace win32;

namespace {

// Colours are 0x00RRGGBB, as the canvas stores its pixels. Grey serves as a background on which
// both white and red drawing can be seen.
constexpr uint32_t kRed = 0xFF0000, kGrey = 0x808080, kWhite = 0xFFFFFF;
constexpr ResType kCicn = MakeFourCharCode("cicn");

void SaveCase(const Canvas& canvas, const std::string& name) {
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    // A picture that cannot be saved fails the test but lets it run on.
    EXPECT_TRUE(SaveDcPng(canvas.dc, (std::filesystem::path(QZ_SCREENSHOT_DIR) / (name + ".png")).string()));
}

// A ring: red border pixels, the inside outside the mask.
std::vector<uint8_t> Ring(int size) {
    // The answer 1 picks red and -1 puts the pixel outside the mask. A ring of size 16 has 60 red
    // pixels.
    return MakeIconBytes(
        size, size, [size](int x, int y) { return x == 0 || y == 0 || x == size - 1 || y == size - 1 ? 1 : -1; },
        {kRed});
}

// A solid square: every pixel red.
std::vector<uint8_t> Square(int size) {
    return MakeIconBytes(size, size, [](int, int) { return 1; }, {kRed});
}

void Fill(Canvas& canvas, uint32_t color) {
    std::fill(canvas.bits, canvas.bits + canvas.width * canvas.height, color);
}

// Starts graphics for a test, can lend it two icon files, and on the way out compares the number
// of live toolbox handles with the number at the start. A test must therefore release what it
// makes, or TearDown reports it.
class ColorIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitGraphics();
        // The screen's context and device record live as long as the
        // program; made first, they are not counted against a test.
        TbxGetPortHDC(TbxScreenPort());
        GWorldPtr current;
        GDHandle device;
        TbxGetGWorld(&current, &device);
        // Taken after the lasting records exist; anything made later counts as the test's own.
        handles_ = TbxLiveHandleCount();
    }
    void TearDown() override {
        // Set only by MakeFiles. The application's file is put back before the files are deleted,
        // so the global does not point at a deleted one.
        if (file_) {
            GetFoundationGlobals().appResourceFile = savedApp_;
            delete file_;
            delete other_;
        }
        ShutdownGraphics();
        ResetGraphicsGlobals();
        // A failed ASSERT can leave a test while recording is still on, so it is switched off here
        // for the next one.
        SetDrawingRecording(false);
        ClearDrawingLog();
        // Compared last, once the files and the graphics globals have given up their handles.
        EXPECT_EQ(TbxLiveHandleCount(), handles_) << "a handle was left behind";
    }
    // An application resource file and a second file, both holding icons.
    void MakeFiles() {
        file_ = new ToolboxResourceFile((folder_ / "App.RSR").c_str(), true);
        other_ = new ToolboxResourceFile((folder_ / "Other.RSR").c_str(), true);
        savedApp_ = GetFoundationGlobals().appResourceFile;
        GetFoundationGlobals().appResourceFile = file_;
        // The three icons are 16, 8 and 4 pixels wide, so a width alone tells which one was found.
        Add(file_, 128, "Ring", Ring(16));
        Add(file_, 129, "Square", Square(8));
        Add(other_, 200, "Other", Square(4));
    }
    void Add(ResourceFile* file, int16_t id, const char* name, const std::vector<uint8_t>& bytes) {
        UnicodeString63 n;
        n.SetFromAnsiText(name);
        // AddResource answers with the id it used. A failed ASSERT here leaves this helper, not
        // the test that called it.
        ASSERT_EQ(file->AddResource(kCicn, id, &n, bytes.data(), int32_t(bytes.size())), id);
    }
    // Outlives the files inside it, because TearDown deletes those before the members are
    // destroyed.
    TempFolder folder_;
    ToolboxResourceFile* file_ = nullptr;
    ToolboxResourceFile* other_ = nullptr;
    ToolboxResourceFile* savedApp_ = nullptr;
    int32_t handles_ = 0;
};

TEST_F(ColorIconTest, AnIconHasItsBoxAtTheOriginAndBlitsAtItsPlacePlusTheOrigin) {
    ColorIcon icon;
    auto bytes = Square(16);
    ASSERT_TRUE(icon.SetData(bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(icon.x, 0);
    EXPECT_EQ(icon.y, 0);
    EXPECT_EQ(icon.width, 16);
    EXPECT_EQ(icon.height, 16);
    Canvas canvas(48, 48);
    {
        GraphicsPort port(canvas.dc);
        port.OffsetOrigin(10, 10);
        icon.MoveTo(5, 5);
        // Recording covers this one draw, so the log holds nothing from the scaled draw further
        // down.
        SetDrawingRecording(true);
        port.DrawColorIcon(&icon, 0);
        SetDrawingRecording(false);
        // Origin 10 plus place 5 gives 15, and 16 pixels more give the exclusive edge 31.
        EXPECT_EQ(canvas.Ink(), (std::vector<int>{15, 15, 31, 31}));
        EXPECT_EQ(canvas.At(15, 15), kRed);
        EXPECT_EQ(canvas.At(30, 30), kRed);
        int blits = 0;
        for (const std::string& line : DrawingLog())
            if (line.rfind("BitBlt 15 15 16 16 0 0", 0) == 0) ++blits;
        EXPECT_EQ(blits, 2) << "the mask and the colour image, both at (15, 15)";
        // Scaled by 2: stretched from the whole bitmap to twice the size.
        Fill(canvas, kWhite);
        // The origin is taken back first, so the expected box depends on the scale alone.
        port.RestoreOrigin();
        port.PushScale(2, 2);
        icon.MoveTo(2, 3);
        port.DrawColorIcon(&icon, 0);
        port.PopScale();
        // The place is scaled along with the size: (2, 3) becomes (4, 6), and 32 pixels on lie 36
        // and 38.
        EXPECT_EQ(canvas.Ink(), (std::vector<int>{4, 6, 36, 38}));
    }
    SaveCase(canvas, "icon-scaled");
}

TEST_F(ColorIconTest, EachModeTouchesTheIconsPixelsItsOwnWay) {
    ColorIcon icon;
    auto bytes = Ring(12);
    ASSERT_TRUE(icon.SetData(bytes.data(), int32_t(bytes.size())));
    icon.MoveTo(4, 4);
    // The expected colour is read from the appearance, so the test follows a change to its colour
    // table.
    uint32_t shadow = uint32_t(GetAppearance(2)->GetColor(21));
    // The first and third bytes change places: 0x00112233 becomes 0x00332211, the order in which
    // the canvas keeps its pixels.
    shadow = (shadow & 0xFF) << 16 | (shadow & 0xFF00) | (shadow >> 16 & 0xFF); // to 0x00RRGGBB
    // The ring covers 4 to 15 on both axes. In mode 2 a light copy lies one pixel right and down,
    // covering 5 to 16, so (5, 5) is the copy's corner and (16, 10) its right edge. Both turn
    // white there and stay grey in the other modes.
    struct Case {
        int32_t mode;
        uint32_t border;   // a pixel of the ring
        uint32_t inside;   // inside the ring, outside the mask
        uint32_t beyond;   // one right of the ring's right edge
    } cases[] = {
        {0, kRed, kGrey, kGrey},
        {1, shadow, kGrey, kGrey},
        {2, shadow, kWhite, kWhite}, // the light copy shows inside and beyond
        {3, kWhite, kGrey, kGrey},
    };
    for (const Case& c : cases) {
        // A new grey canvas for each mode keeps one mode's pixels out of the next one's result.
        Canvas canvas(24, 24);
        Fill(canvas, kGrey);
        {
            GraphicsPort port(canvas.dc);
            port.DrawColorIcon(&icon, c.mode);
        }
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(canvas.At(4, 10), c.border);
        // This point is inside both the ring and its shifted copy, so no mode may touch it.
        EXPECT_EQ(canvas.At(8, 8) & 0xFFFFFF, kGrey);
        EXPECT_EQ(canvas.At(5, 5), c.inside) << "one in from the top left corner";
        EXPECT_EQ(canvas.At(16, 10), c.beyond);
        EXPECT_EQ(canvas.At(16, 3), kGrey) << "nothing above the light copy";
        SaveCase(canvas, "icon-mode-" + std::to_string(c.mode));
    }
}

TEST_F(ColorIconTest, BitmapsAreKeptOnNtSystemsAndMadeAgainAfterRelease) {
    ColorIcon icon;
    auto bytes = Square(8);
    ASSERT_TRUE(icon.SetData(bytes.data(), int32_t(bytes.size())));
    Canvas canvas(16, 16);
    GraphicsPort port(canvas.dc);
    // Counted after the port exists but before its first icon, so what that first draw creates
    // shows up in the difference.
    int32_t before = GdiLiveObjectCount();
    port.DrawColorIcon(&icon, 0);
    EXPECT_NE(icon.maskBitmap, nullptr);
    EXPECT_NE(icon.monoBitmap, nullptr);
    EXPECT_NE(icon.colorBitmap, nullptr);
    // Gives up the bitmaps and keeps the icon data, which is why the icon can be drawn again
    // below.
    icon.ReleaseBitmaps();
    EXPECT_EQ(icon.maskBitmap, nullptr);
    EXPECT_EQ(GdiLiveObjectCount(), before + 1) << "only the port's icon context remains";
    // A copy duplicates the data and the id, and makes its own bitmaps.
    port.DrawColorIcon(&icon, 0);
    // Copied while the source holds bitmaps. The copy's empty bitmap field shows that they are not
    // shared, so releasing one icon cannot pull a bitmap from under the other.
    ColorIcon copy(icon);
    EXPECT_NE(copy.iconData, icon.iconData);
    EXPECT_EQ(TbxGetHandleSize(copy.iconData), TbxGetHandleSize(icon.iconData));
    EXPECT_EQ(copy.maskBitmap, nullptr);
    EXPECT_EQ(copy.width, 8);
}

TEST_F(ColorIconTest, IconsAreFoundByIdAndNameInTheFileThenTheApplicationsFile) {
    MakeFiles();
    // The second file lacks 128 and "Square", so these rows show the fall back to the
    // application's file. A null file goes straight to the application's file, and 300 and
    // "Missing" are in neither.
    struct Case {
        ResourceFile* file;
        int16_t id;
        const char* name; // by name when not null
        int16_t found;    // -1: no data
        int32_t width;
    } cases[] = {
        {other_, 200, nullptr, 200, 4}, {other_, 128, nullptr, 128, 16}, {nullptr, 129, nullptr, 129, 8},
        {other_, 300, nullptr, -1, 0},   {other_, 0, "Other", 200, 4},   {other_, 0, "Square", 129, 8},
        {nullptr, 0, "Ring", 128, 16},   {other_, 0, "Missing", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : std::to_string(c.id));
        ColorIcon icon = c.name ? ColorIcon(nullptr, c.file, c.name) : ColorIcon(nullptr, c.file, c.id);
        // An icon found by name reports its real id: the row for "Other" passes 0 and expects 200.
        EXPECT_EQ(icon.GetResourceId(), c.found);
        EXPECT_EQ(icon.HasData(), c.found != -1);
        EXPECT_EQ(icon.width, c.width);
    }
    UnicodeString63 name;
    name.SetFromAnsiText("Ring");
    EXPECT_EQ(ColorIcon(nullptr, other_, &name).GetResourceId(), 128);
    // A length byte of 5 followed by the five letters. The hex escape ends before the O, which is
    // not a hex digit.
    EXPECT_EQ(ColorIcon(nullptr, other_, reinterpret_cast<const uint8_t*>("\x05Other")).GetResourceId(), 200);
}

TEST_F(ColorIconTest, DamagedIconDataIsRefusedAndNothingOutsideItIsRead) {
    auto good = Ring(16);
    ColorIconLayout layout;
    ASSERT_TRUE(ReadColorIconLayout(good.data(), int32_t(good.size()), &layout));
    // A 16-pixel mask row takes 2 bytes, and 16 rows make 32.
    EXPECT_EQ(layout.maskBytes, 32);
    // The fixed records take 82 bytes; the mask and the one-bit image follow with 32 bytes each,
    // so the colour table starts at 146.
    EXPECT_EQ(layout.tableOffset, 82 + 64);
    // An 8-byte header and two entries of 8 bytes make 24, which puts the pixels at 170.
    EXPECT_EQ(layout.tableBytes, 8 + 2 * 8) << "white and red";
    EXPECT_EQ(layout.pixelOffset, 82 + 64 + 24);
    // Takes the bytes by value and returns them changed, so each case starts from the undamaged
    // icon. The value is stored in host order, as the reader expects.
    auto poke16 = [](std::vector<uint8_t> d, size_t at, int v) {
        int16_t x = int16_t(v);
        std::memcpy(d.data() + at, &x, 2);
        return d;
    };
    // Offsets 4, 10, 12 and 32 are the pixel map's row bytes, bottom, right and pixel size; 54 and
    // 60 are the mask's row bytes and bottom. The table's field at 146 + 6 holds its entry count
    // less one, so 0x7FFF claims 32768 entries and -2 claims less than none.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"shorter than its records", std::vector<uint8_t>(good.begin(), good.begin() + 81)},
        {"cut in its pixel rows", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"a colour table past the end", poke16(good, 146 + 6, 0x7FFF)},
        {"a colour table count below nothing", poke16(good, 146 + 6, -2)},
        {"no width", poke16(good, 12, 0)},
        {"a side of 30000 pixels", poke16(good, 10, 30000)},
        {"mask rows narrower than the mask", poke16(good, 54, 1)},
        {"mask rows past the end", poke16(good, 60, 20000)},
        {"pixel rows narrower than the pixels", poke16(good, 4, 0x8000 | 8)},
        {"a pixel size of 3", poke16(good, 32, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReadColorIconLayout(c.data.data(), int32_t(c.data.size()), &layout));
        // The same bytes also go through drawing and the toolbox record, which must agree on the
        // refusal.
        EXPECT_EQ(ColorIconFuzzInput(c.data.data(), c.data.size()), 0);
    }
    // The undamaged icon passes, which ties the refusals above to the damage done.
    EXPECT_EQ(ColorIconFuzzInput(good.data(), good.size()), 1);
    // Packed direct rows may stop short of their unpacked size: the rest
    // reads as zeros.
    auto direct = poke16(poke16(poke16(good, 30, 16), 32, 32), 4, 0x8000 | 64);
    // Packing is chosen last. The pixel data itself is unchanged and far shorter than 16 rows of
    // 64 bytes.
    direct = poke16(direct, 16, 4);
    EXPECT_TRUE(ReadColorIconLayout(direct.data(), int32_t(direct.size()), &layout));
    EXPECT_EQ(ColorIconFuzzInput(direct.data(), direct.size()), 1);
}

TEST_F(ColorIconTest, FuzzCampaignOverDamagedAndCutIcons) {
    // A fixed seed makes a failing round come out the same when the test is run again.
    std::mt19937 random(108);
    // The third seed is not square, and its formula gives -1, 0 and 1 in turn, so it mixes
    // masked-out pixels with two colours.
    const std::vector<uint8_t> seeds[] = {Ring(16), Square(3), MakeIconBytes(
                                                                   20, 5, [](int x, int y) { return (x + y) % 3 - 1; },
                                                                   {kRed, kGrey})};
    int accepted = 0;
    for (const auto& seed : seeds)
        for (int round = 0; round < 400; ++round) {
            // A copy for each round, so damage does not build up: 3 seeds and 400 rounds make 1200
            // separate inputs.
            std::vector<uint8_t> damaged = seed;
            // One round in five is cut instead of damaged. The remainder is below the full size,
            // so at least one byte goes and the result may be empty.
            if (round % 5 == 0)
                damaged.resize(random() % damaged.size());
            else
                DamageBytes(damaged, random);
            accepted += ColorIconFuzzInput(damaged.data(), damaged.size());
        }
    // Broken rules abort inside the target. This guards against a campaign in which all inputs
    // were refused and nothing was drawn.
    EXPECT_GT(accepted, 0);
}

TEST_F(ColorIconTest, TheGrowBoxShowsItsIconOverTheSquare) {
    Canvas canvas(24, 24);
    {
        // Without the icon: the square alone.
        GraphicsPort port(canvas.dc);
        // No resource file has been set up yet, so the icon cannot be found.
        port.DrawGrowBox(4, 4);
    }
    // The square's own colour becomes the reference for the second half, in place of a fixed
    // value.
    uint32_t square = canvas.At(5, 5);
    EXPECT_NE(square, kWhite);
    EXPECT_EQ(canvas.At(19, 19), square);
    // Graphics starts afresh before the icon is added, so nothing kept from the draw without it
    // can affect the next one.
    ShutdownGraphics();
    InitGraphics();
    MakeFiles();
    // Covers the lower right corner only: (15, 15) adds up to 30 and is black, while (6, 6) adds
    // up to 12 and is outside the mask. On the canvas these are (19, 19) and (10, 10).
    std::vector<uint8_t> grip = MakeIconBytes(
        16, 16, [](int x, int y) { return x + y >= 24 ? 1 : -1; }, {0x000000});
    Add(file_, 9010, "GrowWin95", grip);
    Fill(canvas, kWhite);
    {
        GraphicsPort port(canvas.dc);
        port.DrawGrowBox(4, 4);
        // The second draw runs with the icon already kept; an icon loaded again and lost would
        // show in the handle count.
        port.DrawGrowBox(4, 4);
    }
    EXPECT_EQ(canvas.Ink(), (std::vector<int>{4, 4, 20, 20}));
    EXPECT_EQ(canvas.At(19, 19), 0u);
    EXPECT_EQ(canvas.At(10, 10), square);
    ASSERT_NE(GetGraphicsGlobals().growBoxIcon, nullptr) << "one icon kept for all ports";
    EXPECT_EQ(GetGraphicsGlobals().growBoxIcon->GetResourceId(), 9010);
    SaveCase(canvas, "grow-box");
}

TEST_F(ColorIconTest, TheShippedGrowBoxIconReadsAndDraws) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    // Declared after the file, so the icon is destroyed while the file is still open.
    ColorIcon icon(nullptr, &shipped, "GrowWin95");
    ASSERT_TRUE(icon.HasData());
    EXPECT_EQ(icon.width, 16);
    EXPECT_EQ(icon.height, 16);
    Canvas canvas(16, 16);
    {
        GraphicsPort port(canvas.dc);
        port.DrawColorIcon(&icon, 0);
    }
    EXPECT_EQ(canvas.At(0, 0), kWhite) << "the top left corner lies outside the mask";
    EXPECT_EQ(canvas.At(15, 11), kGrey) << "a ridge's shadow";
    // The third value is the exclusive right edge; 16 means that the drawing reaches the last
    // column.
    EXPECT_EQ(canvas.Ink()[2], 16);
    SaveCase(canvas, "grow-box-shipped");
}

TEST_F(ColorIconTest, AnIconBecomesAPictureShapeThatDrawsTheSamePixels) {
    ColorIcon icon;
    auto bytes = Ring(10);
    ASSERT_TRUE(icon.SetData(bytes.data(), int32_t(bytes.size())));
    icon.MoveTo(7, 9);
    Canvas direct(32, 32), played(32, 32);
    {
        GraphicsPort port(direct.dc);
        // Moved for the direct draw and then put back, so that the icon stands at (7, 9) when it
        // is converted.
        icon.MoveTo(5, 6);
        port.DrawColorIcon(&icon, 0);
        icon.MoveTo(7, 9);
    }
    PictureShape* shape = icon.ToPictureShape();
    ASSERT_NE(shape, nullptr);
    // The conversion must leave the icon's place as it was.
    EXPECT_EQ(icon.x, 7);
    EXPECT_EQ(icon.y, 9);
    ASSERT_NE(shape->picture, nullptr);
    EXPECT_EQ(shape->picture->GetKind(), kEnhMetafileKind);
    EXPECT_EQ(shape->width, 10);
    EXPECT_EQ(shape->height, 10);
    {
        GraphicsPort port(played.dc);
        // The shape goes to where the icon was drawn directly, so that the two boxes can be
        // compared.
        shape->MoveTo(5, 6);
        port.DrawPictureShape(shape);
    }
    EXPECT_EQ(played.Ink(), direct.Ink());
    EXPECT_EQ(played.At(5, 6), kRed);
    // This is (2, 2) within the icon, inside the ring, so the metafile must leave the hole open
    // too.
    EXPECT_EQ(played.At(7, 8), kWhite);
    delete shape;
    SaveCase(played, "icon-as-picture");
}

// An enhanced metafile w × h pixels: a red frame with a black cross.
EnhMetafilePicture* CrossPicture(int32_t w, int32_t h) {
    MetafilePort port(nullptr, 0, 0, w, h);
    port.SetFillColorRGB(255, 0, 0);
    // The fill covers the full size, so the extent of the ink on a canvas shows how large the
    // picture was drawn.
    port.PaintRect(0, 0, w, h);
    port.SetPenColorRGB(0, 0, 0);
    port.DrawLine(0, 0, w - 1, h - 1);
    port.DrawLine(w - 1, 0, 0, h - 1);
    return port.ClosePicture();
}

TEST_F(ColorIconTest, PictureShapeRectanglesFollowTheDisplayMode) {
    // The shape takes its size from the picture and starts in mode 1; the later SetSize changes
    // the box, not the picture.
    PictureShape shape(CrossPicture(40, 20));
    ASSERT_NE(shape.picture, nullptr);
    EXPECT_EQ(shape.width, 40);
    EXPECT_EQ(shape.height, 20);
    EXPECT_EQ(shape.displayMode, 1);
    shape.MoveTo(10, 5);
    shape.SetSize(100, 60);
    Canvas canvas(8, 8);
    GraphicsPort port(canvas.dc);
    port.OffsetOrigin(1, 2);
    // The origin (1, 2) and the place (10, 5) put the box at 11, 7, 111, 67. Mode 2 centres: (100
    // - 40) / 2 = 30 and (60 - 20) / 2 = 20 lead to 41, 27. Mode 4 keeps the proportions: 40 to
    // 100 is 2.5, so 20 becomes 50. Mode 6 also centres that, 5 pixels down. Modes 7 and 0 give an
    // empty rectangle at the corner.
    struct Case {
        int16_t mode;
        RECT picture;
    } cases[] = {
        {1, {11, 7, 51, 27}},  {3, {11, 7, 51, 27}},   {2, {41, 27, 81, 47}}, {5, {11, 7, 111, 67}},
        {4, {11, 7, 111, 57}}, {6, {11, 12, 111, 62}}, {7, {11, 7, 11, 7}},   {0, {11, 7, 11, 7}},
    };
    for (const Case& c : cases) {
        shape.displayMode = c.mode;
        RECT picture, frame;
        port.GetPictureShapeRects(&shape, &picture, &frame);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ((std::vector<int>{picture.left, picture.top, picture.right, picture.bottom}),
                  (std::vector<int>{c.picture.left, c.picture.top, c.picture.right, c.picture.bottom}));
        // The frame is the whole box in all modes; the mode moves only the picture's rectangle.
        EXPECT_EQ((std::vector<int>{frame.left, frame.top, frame.right, frame.bottom}),
                  (std::vector<int>{11, 7, 111, 67}));
    }
    // The cast picks the constructor that takes a picture, since a bare null would fit other
    // pointers as well.
    PictureShape empty(static_cast<Picture*>(nullptr));
    // Filled with ones first, so the zeros below show that the call really wrote the rectangles.
    RECT picture{1, 1, 1, 1}, frame{1, 1, 1, 1};
    port.GetPictureShapeRects(&empty, &picture, &frame);
    EXPECT_EQ(picture.right + frame.right, 0);
}

TEST_F(ColorIconTest, PictureShapesClipFitAndTile) {
    // The picture is 30 by 20 and its box starts at (5, 5). Centred in 40 by 30 it gains 5 pixels
    // on each side and starts at (10, 10). Tiled, it fills the box to 105, although four whole
    // columns would reach 125.
    struct Case {
        int16_t mode;
        int32_t boxWidth, boxHeight;
        std::vector<int> ink;
    } cases[] = {
        {1, 20, 10, {5, 5, 25, 15}},   // clipped to the smaller box
        {1, 60, 40, {5, 5, 35, 25}},   // at its size
        {2, 40, 30, {10, 10, 40, 30}}, // centred
        {5, 60, 40, {5, 5, 65, 45}},   // stretched
        {3, 100, 30, {5, 5, 105, 35}}, // tiled: 4 columns, the last cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PictureShape shape(CrossPicture(30, 20));
        shape.MoveTo(5, 5);
        shape.SetSize(c.boxWidth, c.boxHeight);
        shape.displayMode = c.mode;
        Canvas canvas(120, 60);
        {
            GraphicsPort port(canvas.dc);
            SetDrawingRecording(true);
            port.DrawPictureShape(&shape);
            SetDrawingRecording(false);
        }
        EXPECT_EQ(canvas.Ink(), c.ink);
        if (c.mode == 3) {
            // The log is counted before it is cleared at the end of the round, and that clearing
            // keeps the other cases' blits out of the number.
            int tiles = 0;
            for (const std::string& line : DrawingLog())
                if (line.rfind("BitBlt", 0) == 0) ++tiles;
            EXPECT_EQ(tiles, 4 * 2) << "100 / 30 + 1 columns by 30 / 20 + 1 rows";
            // Three columns of 30 after the start at 5 lead to 95. The point lies off the cross,
            // so red is expected.
            EXPECT_EQ(canvas.At(99, 12), kRed) << "the fourth column starts at 95";
            EXPECT_EQ(canvas.At(105, 12), kWhite) << "clipped to the box";
        }
        ClearDrawingLog();
        SaveCase(canvas, "picture-shape-mode-" + std::to_string(c.mode) + "-" + std::to_string(c.boxWidth));
    }
}

// The engine's answer to a request for an enhanced metafile of PICT data:
// the toolbox player's picture recorded into a metafile.
void ConvertingEngine(int16_t selector, void* raw) {
    auto* block = static_cast<EngineCallbackBlock*>(raw);
    // Failure is the starting answer, so the early returns below report that nothing was
    // converted.
    block->result = -1;
    if (selector != kSelConvertPicture) return;
    // The wanted form arrives in long2. Enhanced and Windows metafiles are both served, and any
    // other request keeps the failure.
    bool enhanced = block->long2.Get() == int32_t(MakeFourCharCode("EMF "));
    if (!enhanced && block->long2.Get() != int32_t(MakeFourCharCode("WMF "))) return;
    Handle pict = Handle(block->handle.Get());
    const uint8_t* data = TbxDeref(pict);
    // Top, left, bottom and right follow the 2-byte size word in host order, so the width is the
    // fourth less the second.
    int16_t frame[4];
    std::memcpy(frame, data + 2, 8);
    MetafilePort port(nullptr, 0, 0, frame[3] - frame[1], frame[2] - frame[0]);
    port.SetFillColorRGB(255, 0, 0);
    port.PaintRect(0, 0, frame[3] - frame[1], frame[2] - frame[0]);
    HENHMETAFILE metafile = port.CloseMetafile();
    if (enhanced) {
        // The metafile is handed over to the caller, so it is not deleted here.
        block->long1.SetPointer(metafile);
    } else {
        // The Windows form of the same picture.
        std::vector<BYTE> bits(GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, nullptr));
        GetWinMetaFileBits(metafile, UINT(bits.size()), bits.data(), MM_ANISOTROPIC, nullptr);
        // The bits have been copied out, so the enhanced form is no longer needed.
        DeleteEnhMetaFile(metafile);
        block->long1.SetPointer(SetMetaFileBitsEx(UINT(bits.size()), bits.data()));
    }
    block->result = 0;
}

TEST_F(ColorIconTest, APictPictureInAShapeIsAnEnhancedMetafileAfterItsFirstDraw) {
    // The size word, the frame (0, 0, 12, 16) and the end opcode.
    uint8_t pict[14] = {};
    // The frame's order is top, left, bottom, right: 12 is the height and 16 the width.
    int16_t header[5] = {14, 0, 0, 12, 16};
    std::memcpy(pict, header, 10);
    pict[10] = 0x00, pict[11] = 0x11, pict[12] = 0x00, pict[13] = 0xFF;
    PictureShape shape(pict, 14, kPictKind);
    EXPECT_EQ(shape.width, 16);
    EXPECT_EQ(shape.height, 12);
    Canvas canvas(32, 32);
    GraphicsPort port(canvas.dc);
    // Without an engine nothing converts and nothing is drawn.
    port.DrawPictureShape(&shape);
    // A failed conversion leaves the PICT in place, which is what makes the second attempt below
    // possible.
    EXPECT_EQ(shape.picture->GetKind(), kPictKind);
    // The right edge stays at -1 when no pixel differs from white.
    EXPECT_EQ(canvas.Ink()[2], -1);
    InitHostBridge(ConvertingEngine);
    GetFoundationGlobals().engineCallback = ConvertingEngine;
    port.DrawPictureShape(&shape);
    // Taken away before the last draw, so that draw can succeed only from the metafile the shape
    // now holds.
    GetFoundationGlobals().engineCallback = nullptr;
    DisposeHostBridge();
    EXPECT_EQ(shape.picture->GetKind(), kEnhMetafileKind);
    EXPECT_EQ(canvas.Ink(), (std::vector<int>{0, 0, 16, 12}));
    // Drawn again, it plays without the engine.
    std::fill(canvas.bits, canvas.bits + 32 * 32, kWhite);
    port.DrawPictureShape(&shape);
    EXPECT_EQ(canvas.At(15, 11), kRed);
}

TEST_F(ColorIconTest, AWindowsMetafilePictureOnlyWritesItsMetafileAsHex) {
    uint8_t pict[14] = {};
    int16_t header[5] = {14, 0, 0, 12, 16};
    std::memcpy(pict, header, 10);
    pict[10] = 0x00, pict[11] = 0x11, pict[12] = 0x00, pict[13] = 0xFF;
    PictPicture source(pict, 14);
    // Returns the length of the hex text a picture writes, and frees the text, so the handle count
    // stays level.
    auto hexSize = [](Picture& picture) {
        Handle text = 0;
        HandleStream out(&text);
        out.OpenForWriting();
        picture.WriteAsHex(&out);
        out.CloseAfterWriting(true);
        int32_t n = TbxGetHandleSize(text);
        TbxDisposeHandle(text);
        return n;
    };
    {
        // Without an engine there is no metafile, yet the picture has data.
        WindowsMetafilePicture picture(&source);
        EXPECT_TRUE(picture.HasData());
        EXPECT_EQ(picture.GetMetafile(), nullptr);
        EXPECT_EQ(picture.GetDataSize(), 0);
        EXPECT_EQ(picture.Clone(), nullptr);
        EXPECT_EQ(hexSize(picture), 0);
        // This kind cannot be made empty by its number; it comes from a source picture.
        EXPECT_EQ(CreatePictureOfKind(kWindowsMetafileKind), nullptr);
    }
    InitHostBridge(ConvertingEngine);
    GetFoundationGlobals().engineCallback = ConvertingEngine;
    {
        WindowsMetafilePicture picture(&source);
        ASSERT_NE(picture.GetMetafile(), nullptr);
        UINT n = GetMetaFileBitsEx(picture.GetMetafile(), 0, nullptr);
        // The header of a Windows metafile alone takes 18 bytes, so more than that means it holds
        // records.
        EXPECT_GT(n, 18u);
        // Two digits a byte with nothing between them.
        EXPECT_EQ(hexSize(picture), int32_t(2 * n));
        EXPECT_EQ(picture.GetHandle(), 0u);
        EXPECT_EQ(picture.GetPixelWidth(), 0);
        // Only PICT pictures are converted.
        std::unique_ptr<EnhMetafilePicture> cross(CrossPicture(4, 4));
        WindowsMetafilePicture fromMetafile(cross.get());
        EXPECT_EQ(fromMetafile.GetMetafile(), nullptr);
    }
    // The picture has been destroyed by now, so its metafile is gone before the bridge is.
    GetFoundationGlobals().engineCallback = nullptr;
    DisposeHostBridge();
}

TEST_F(ColorIconTest, EnhancedMetafilePicturesStreamCopyAndMeasure) {
    EnhMetafilePicture* picture = CrossPicture(25, 14);
    EXPECT_EQ(picture->GetPixelWidth(), 25);
    EXPECT_EQ(picture->GetPixelHeight(), 14);
    int32_t size = picture->GetDataSize();
    // An enhanced metafile's header alone takes 108 bytes.
    EXPECT_GT(size, 108);
    Handle written = 0;
    {
        HandleStream out(&written);
        out.SetByteOrder(kMsbFirst, -3);
        out.OpenForWriting();
        EXPECT_EQ(picture->WriteToStream(&out, kTaggedValue), 0);
        out.CloseAfterWriting(true);
    }
    // The tagged form puts 12 bytes in front of the metafile's own.
    EXPECT_EQ(TbxGetHandleSize(written), 12 + size);
    {
        // Reads straight from the handle's memory, so the handle is kept until all reading is
        // over.
        MemoryStream in(TbxDeref(written), TbxGetHandleSize(written));
        in.SetByteOrder(kMsbFirst, -3);
        in.OpenForReading();
        DataObject* value = in.ReadTypedValue();
        ASSERT_NE(value, nullptr);
        auto* read = static_cast<Picture*>(value);
        EXPECT_EQ(read->GetKind(), kEnhMetafileKind);
        EXPECT_EQ(read->GetDataSize(), size);
        EXPECT_EQ(read->GetPixelWidth(), 25);
        DataObject* clone = read->Clone();
        // Different handles mean that the clone and the value can both be deleted.
        EXPECT_NE(static_cast<Picture*>(clone)->GetHandle(), read->GetHandle());
        EXPECT_EQ(static_cast<Picture*>(clone)->GetDataSize(), size);
        delete clone;
        delete value;
        in.Close();
    }
    // A size past the data changes nothing.
    {
        // With the highest byte first the size is 0x1000, or 4096, while 4 bytes follow it.
        uint8_t damaged[8] = {0, 0, 0x10, 0, 1, 2, 3, 4};
        MemoryStream in(damaged, 8);
        in.SetByteOrder(kMsbFirst, -3);
        in.OpenForReading();
        EXPECT_NE(picture->ReadFromStream(&in, 0), 0);
        EXPECT_EQ(picture->GetDataSize(), size);
        in.Close();
    }
    TbxDisposeHandle(written);
    // A frame one hundredth of a millimetre wide is one pixel wide.
    HDC reference = CreateCompatibleDC(nullptr);
    RECT frame{0, 0, 1, 1};
    HDC dc = CreateEnhMetaFileA(reference, nullptr, &frame, nullptr);
    DeleteDC(reference);
    // The flag passes the metafile to the picture, which then disposes of it.
    EnhMetafilePicture tiny(CloseEnhMetaFile(dc), true);
    EXPECT_EQ(tiny.GetPixelWidth(), 1);
    EXPECT_EQ(tiny.GetPixelHeight(), 1);
    delete picture;
}

TEST_F(ColorIconTest, WindowsIconsDrawThroughTheirMaskAndBecomePict) {
    // A 4 × 4 icon: the left half opaque red, the right half transparent.
    HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
    HBITMAP color = CreateBitmap(4, 4, 1, 32, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    // The bitmap selected at first is kept and put back later, so neither of the icon's bitmaps is
    // still selected when the icon is made.
    HGDIOBJ old = SelectObject(memory, mask);
    // White in the mask lets the background through and black makes the pixel opaque, so the left
    // two columns are blackened.
    PatBlt(memory, 0, 0, 4, 4, WHITENESS);
    PatBlt(memory, 0, 0, 2, 4, BLACKNESS);
    SelectObject(memory, color);
    // The transparent half must be black in the colour bitmap: it is combined with the background,
    // and black changes nothing there.
    PatBlt(memory, 0, 0, 4, 4, BLACKNESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT left{0, 0, 2, 4};
    FillRect(memory, &left, red);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(red);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    // The icon holds copies of both bitmaps, so these can go at once.
    DeleteObject(mask);
    DeleteObject(color);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LiveIconCount(), 1);
    Canvas canvas(8, 8);
    Fill(canvas, kGrey);
    EXPECT_TRUE(DrawIcon(canvas.dc, 2, 2, icon));
    // Drawn at 2, the opaque columns land on 2 and 3; column 4 is transparent and column 1 lies
    // outside the icon.
    EXPECT_EQ(canvas.At(2, 2), kRed);
    EXPECT_EQ(canvas.At(3, 5), kRed);
    EXPECT_EQ(canvas.At(4, 2), kGrey);
    EXPECT_EQ(canvas.At(1, 2), kGrey);
    {
        DibSectionPort port(4, 4, 32);
        Handle pict = port.IconToPict(icon);
        ASSERT_NE(pict, 0u);
        // The size word comes first, then top, left, bottom and right, so indices 3 and 4 hold the
        // far edges.
        int16_t header[5];
        std::memcpy(header, TbxDeref(pict), 10);
        EXPECT_EQ(header[3], 4) << "the frame's bottom";
        EXPECT_GE(header[4], 4) << "the frame's right";
        TbxDisposeHandle(pict);
        // A null icon gives no PICT, so there is nothing to dispose of.
        EXPECT_EQ(port.IconToPict(nullptr), 0u);
    }
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(LiveIconCount(), 0);
}

} // namespace
