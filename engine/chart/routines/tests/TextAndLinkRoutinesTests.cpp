// Chart routines on hot links, the characters of text objects, colours and fonts. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t P = 1024;

std::string Text(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
void PString(uint8_t* into, const std::string& s) {
    into[0] = uint8_t(s.size());
    std::memcpy(into + 1, s.data(), s.size());
}

class TextAndLinkRoutines : public ChartRoutines {
protected:
    // A text object of the default area, its id.
    int32_t AddText(const char* text, int32_t top) {
        const UnitsRect box{top, 0, top - 20 * P, 200 * P};
        Handle object = NewTestTextObject(DefaultArea(), text, box);
        EXPECT_EQ(AddObjectToArea(DefaultArea(), object), noErr);
        return ObjectGet<int32_t>(object, kObjId);
    }
    int32_t AddRectangle() {
        Handle object = 0;
        const UnitsRect box{10 * P, 0, 0, 20 * P};
        EXPECT_EQ(CreateShapeObject(DefaultArea(), &box, 0, &object), noErr);
        EXPECT_EQ(AddObjectToArea(DefaultArea(), object), noErr);
        return ObjectGet<int32_t>(object, kObjId);
    }
    Handle Object(int32_t id) { return FindObjectById(DefaultArea()->objectList, id, true); }
    std::string Content(int32_t id) {
        const TEHandle record = TextObjectRecord(Object(id));
        const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(record));
        return std::string(reinterpret_cast<const char*>(TbxDeref(r->hText)), size_t(r->teLength));
    }
};

// A picture of a filled square with the 6-byte trailer methods hand over.
Handle TrailedPicture(int16_t side) {
    const Rect frame{0, 0, side, side};
    Handle picture = TbxOpenPicture(&frame);
    TbxPaintRect(&frame);
    TbxClosePicture();
    const int32_t size = TbxGetHandleSize(picture);
    TbxSetHandleSize(picture, size + 6);
    std::memset(TbxDeref(picture) + size, 0, 6);
    return picture;
}

} // namespace

TEST_F(TextAndLinkRoutines, ColoursAreMadeFromComponentsAndTakenApart) {
    struct Case {
        int32_t red, green, blue;
        intptr_t color;
        OSErr error;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {65535, 0, 0, 0xFF, 0},
        {0x1234, 0xABCD, 0xFFFF, 0xFFAB12, 0},
        {65536, 0, 0, -32000, 41},
        {0, -1, 0, -32000, 41},
    };
    for (const Case& c : cases) {
        int32_t r = c.red, g = c.green, b = c.blue;
        EXPECT_EQ(Run(78, {&r, &g, &b}), c.color) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(LastError(), c.error);
    }
    int32_t color = 0xFF8000, r = 0, g = 0, b = 0;
    Run(79, {&color, &r, &g, &b});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0x8080);
    EXPECT_EQ(b, 0xFFFF);
    color = -5;
    Run(79, {&color, &r, &g, &b});
    EXPECT_EQ(LastError(), 42);
    EXPECT_EQ(r, -32000);
    EXPECT_EQ(g, -32000);
    EXPECT_EQ(b, -32000);
}

TEST_F(TextAndLinkRoutines, PaletteEntriesAndTheFirstNearestOne) {
    // The component's palette: black, red, green, blue, a grey-blue twice.
    const uint16_t entries[][3] = {{0, 0, 0},          {0xFFFF, 0, 0},     {0, 0xFFFF, 0},
                                   {0, 0, 0xFFFF},     {0x1000, 0x2000, 0x3000}, {0x1000, 0x2000, 0x3000}};
    std::vector<uint8_t> data(16 + 6 * 16, 0);
    const int16_t count = 6;
    std::memcpy(data.data(), &count, 2);
    for (int n = 0; n < 6; n++) std::memcpy(data.data() + 16 + n * 16, entries[n], 6);
    ChartGlobals* chart = chart_.State();
    Handle own = chart->palette;
    chart->palette = NewPaletteFromData(data.data(), int32_t(data.size()));
    struct Case {
        int32_t color;
        intptr_t index;
        OSErr error;
    } nearest[] = {
        {0x302010, 5, 0},  // entry 5 exactly, though 6 is equal too
        {0x2E1F13, 5, 0},  // near it
        {0x0000F0, 2, 0},  // reddish
        {0x808080, 5, 0},  // grey: 5 is nearer than black
        {-1, -32000, 42},
    };
    for (const Case& c : nearest) {
        int32_t color = c.color;
        EXPECT_EQ(Run(81, {&color}), c.index) << std::hex << c.color;
        EXPECT_EQ(LastError(), c.error);
    }
    struct Entry {
        int16_t index;
        intptr_t color;
        OSErr error;
    } colors[] = {{2, 0xFF, 0}, {5, 0x302010, 0}, {0, -32000, 43}, {7, -32000, 43}};
    for (const Entry& e : colors) {
        int16_t index = e.index;
        EXPECT_EQ(Run(80, {&index}), e.color) << e.index;
        EXPECT_EQ(LastError(), e.error);
    }
    // An empty palette has no nearest entry.
    TbxDisposeHandle(chart->palette);
    const int16_t none = 0;
    std::memcpy(data.data(), &none, 2);
    chart->palette = NewPaletteFromData(data.data(), 16);
    int32_t color = 0;
    EXPECT_EQ(Run(81, {&color}), -32000);
    EXPECT_EQ(LastError(), 42);
    // Without one of its own the component reads the engine's palette
    // resource: the system colours, white first and black last.
    TbxDisposeHandle(chart->palette);
    chart->palette = 0;
    int16_t index = 1;
    EXPECT_EQ(Run(80, {&index}), 0xFFFFFF);
    index = 256;
    EXPECT_EQ(Run(80, {&index}), 0);
    // No palette anywhere.
    TbxResetResources();
    index = 1;
    EXPECT_EQ(Run(80, {&index}), -32000);
    EXPECT_EQ(LastError(), 61);
    chart->palette = own;
}

TEST_F(TextAndLinkRoutines, PicturesGoToTheClipboardWithoutTheirTrailerAndComeBackWithIt) {
    Handle picture = TrailedPicture(20);
    const int32_t size = TbxGetHandleSize(picture);
    int32_t reference = int32_t(uint32_t(picture));
    Run(82, {&reference});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(chart_.State()->scrapCount, TbxInfoScrap());
    Handle plain = TbxNewHandle(0);
    int32_t offset = 0;
    EXPECT_EQ(TbxGetScrap(plain, MakeFourCharCode("PICT"), &offset), size - 6);
    TbxDisposeHandle(plain);
    Handle back = Handle(uint32_t(Run(83, {})));
    EXPECT_EQ(LastError(), 0);
    ASSERT_TRUE(back);
    ASSERT_EQ(TbxGetHandleSize(back), size);
    EXPECT_EQ(std::memcmp(TbxDeref(back), TbxDeref(picture), size_t(size)), 0);
    TbxDisposeHandle(back);
    // A handle too short to hold a picture only clears the clipboard.
    Handle tiny = TbxNewHandleClear(15);
    reference = int32_t(uint32_t(tiny));
    Run(82, {&reference});
    EXPECT_EQ(Run(83, {}), 0);
    EXPECT_EQ(LastError(), 44);
    TbxDisposeHandle(tiny);
    TbxDisposeHandle(picture);
}

TEST_F(TextAndLinkRoutines, FontNamesAndNumbers) {
    struct Case {
        int16_t number;
        std::string name;
        OSErr error;
    } names[] = {{2, "Times New Roman", 0}, {0, "System", 0}, {-1, "", 64}, {99, "", 64}};
    for (const Case& c : names) {
        int16_t number = c.number;
        uint8_t name[256] = {5, 'x', 'x', 'x', 'x', 'x'};
        Run(84, {&number, name});
        EXPECT_EQ(Text(name), c.name) << c.number;
        EXPECT_EQ(LastError(), c.error);
    }
    struct Back {
        std::string name;
        intptr_t number;
        OSErr error;
    } numbers[] = {{"times new roman", 2, 0}, {"System", 0, 0}, {"Helvetica", -32000, 64}, {"", -32000, 64}};
    for (const Back& c : numbers) {
        uint8_t name[256];
        PString(name, c.name);
        EXPECT_EQ(Run(85, {name}), c.number) << c.name;
        EXPECT_EQ(LastError(), c.error);
    }
}

TEST_F(TextAndLinkRoutines, TextStylesOfObjectsTheAreaAndTheEditedText) {
    const int32_t first = AddText("Sales", 100 * P), second = AddText("Costs", 60 * P);
    int32_t reference = -1, area = -1, color = 0;
    int16_t font = 0, size = 0, face = 0, justification = 0;
    auto read = [&](int32_t which) {
        reference = which;
        Run(69, {&area, &reference, &font, &size, &face, &color, &justification});
        return LastError();
    };
    auto write = [&](int32_t which, int16_t f, int16_t s, int16_t fc, int32_t c, int16_t j) {
        reference = which;
        Run(70, {&area, &reference, &f, &s, &fc, &c, &j});
        return LastError();
    };
    ASSERT_EQ(read(-1), 0);
    const int16_t startSize = size;
    EXPECT_EQ(justification, 0);
    // The first text in bold red Times, 18 points, right-justified.
    EXPECT_EQ(write(first, 2, 18, 1, 0x0000FF, 2), 0);
    ASSERT_EQ(read(first), 0);
    EXPECT_EQ(font, 2);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(face, 1);
    EXPECT_EQ(color, 0x0000FF);
    EXPECT_EQ(justification, 2);
    // Both texts: the parts they differ in are not given.
    ASSERT_EQ(read(-1), 0);
    EXPECT_EQ(font, -32000);
    EXPECT_EQ(size, -32000);
    EXPECT_EQ(justification, -32000);
    // Nothing given changes nothing; the second text keeps its style.
    EXPECT_EQ(write(second, -32000, 3, 32, -1, 5), 45);
    ASSERT_EQ(read(second), 0);
    EXPECT_EQ(size, startSize);
    // The area's current style for new objects.
    EXPECT_EQ(write(-2, 4, 24, -32000, 0x00FF00, 1), 0);
    ASSERT_EQ(read(-2), 0);
    EXPECT_EQ(font, 4);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(justification, 1);
    // No text being edited; no text among the objects.
    EXPECT_EQ(read(-3), 46);
    EXPECT_EQ(font, -32000);
    EXPECT_EQ(color, -32000);
    EXPECT_EQ(write(-3, 2, -32000, -32000, -32000, -32000), 46);
    EXPECT_EQ(read(AddRectangle()), 52);
    EXPECT_EQ(read(-7), 11);
    // The edited text: the style at its selection.
    SetEditedTextObject(DefaultArea(), Object(second));
    SetTextSelectionInPort(DefaultArea(), false, 0, 2, TextObjectRecord(Object(second)));
    EXPECT_EQ(write(-3, -32000, 30, -32000, -32000, -32000), 0);
    ASSERT_EQ(read(-3), 0);
    EXPECT_EQ(size, 30);
    ASSERT_EQ(read(second), 0);
    EXPECT_EQ(size, -32000) << "two sizes in one text";
    // What is drawn: the first text in red.
    reference = -3;
    Handle picture = Handle(uint32_t(Run(9, {&area, &reference})));
    ASSERT_TRUE(picture);
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    CurrentWorld world(int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left));
    TbxEraseRect(&world.world()->portRect);
    TbxDrawPicture(picture, &world.world()->portRect);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(world.world(), QZ_SCREENSHOT_DIR "/chart-routine-text-style.png"));
    int red = 0;
    for (int y = 0; y < frame.bottom - frame.top; y++)
        for (int x = 0; x < frame.right - frame.left; x++)
            red += (TbxPortSurface(world.world())->At(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_GT(red, 20);
    TbxDisposeHandle(picture);
}
