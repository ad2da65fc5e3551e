// Chart routines on hot links, the characters of text objects, colours and fonts. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
#include "engine/chart/tests/ChartDialogFixture.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/HotLinks.h"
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

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    int32_t AddRectangle(UnitsRect box = UnitsRect{10 * P, 0, 0, 20 * P}) {
        Handle object = 0;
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

// The area's objects as routine 9 pictures them (-3: a plain picture of
// all), drawn into a world of the picture's size and saved under the name.
class DrawnArea {
public:
    DrawnArea(intptr_t picture, const char* name) : picture_(Handle(uint32_t(picture))) {
        if (!picture_) return;
        TbxGetPictureFrame(picture_, &frame_);
        world_ = std::make_unique<CurrentWorld>(Height(), Width());
        TbxEraseRect(&world_->world()->portRect);
        TbxDrawPicture(picture_, &world_->world()->portRect);
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(world_->world(), std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png"));
    }
    ~DrawnArea() {
        if (picture_) TbxDisposeHandle(picture_);
    }
    int16_t Width() const { return int16_t(frame_.right - frame_.left); }
    int16_t Height() const { return int16_t(frame_.bottom - frame_.top); }
    // The pixels of the colour (0x00RRGGBB).
    int Count(uint32_t color) const {
        int n = 0;
        for (int y = 0; world_ && y < Height(); y++)
            for (int x = 0; x < Width(); x++) n += (TbxPortSurface(world_->world())->At(x, y) & 0xFFFFFF) == color;
        return n;
    }

private:
    Handle picture_;
    Rect frame_{};
    std::unique_ptr<CurrentWorld> world_;
};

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
    const DrawnArea drawn(Run(9, {&area, &reference}), "chart-routine-text-style");
    EXPECT_GT(drawn.Count(0xFF0000), 20);
}

namespace {

// A structure of two tables whose second, "Sales", holds an alpha field, a
// number, a picture and a BLOB; the current record's alpha value is "North".
struct FakeField {
    int16_t type;
    const char* name;
};
const FakeField kSalesFields[] = {{0, "Region"}, {8, "Units"}, {3, "Photo"}, {30, "Data"}};

void ServeSales(EngineRecorder& engine) {
    engine.Answer(9, [](EngineCallbackBlock* b) { b->long1.Set(2); });
    engine.Answer(11, [](EngineCallbackBlock* b) {
        b->text[0] = 5;
        std::memcpy(b->text + 1, "Sales", 5);
    });
    engine.Answer(12, [](EngineCallbackBlock* b) {
        if (b->tableNumber != 2 || b->fieldNumber < 1 || b->fieldNumber > 4) {
            b->result = -1;
            return;
        }
        const FakeField& f = kSalesFields[b->fieldNumber - 1];
        b->long1.Set(f.type);
        b->text[0] = uint8_t(std::strlen(f.name));
        std::memcpy(b->text + 1, f.name, b->text[0]);
    });
    engine.Answer(17, [](EngineCallbackBlock* b) {
        b->long1.Set(0);
        b->alphaValue[0] = 5;
        std::memcpy(b->alphaValue + 1, "North", 5);
    });
    // A formula "bad" fails with the engine's error; any other gives "42".
    engine.Answer(31, [](EngineCallbackBlock* b) {
        const Handle text = b->handle.GetHandle();
        if (TbxGetHandleSize(text) == 3 && std::memcmp(TbxDeref(text), "bad", 3) == 0) {
            b->result = 4001;
            return;
        }
        auto* value = static_cast<EngineValueRecord*>(b->long1.GetPointer());
        value->type = kEngineAlpha;
        std::memcpy(reinterpret_cast<uint8_t*>(value) + kValueString, "\00242", 3);
    });
}

} // namespace

TEST_F(TextAndLinkRoutines, CharactersOfTextsAreSelectedAndReplacedByReferences) {
    EngineRecorder engine{9, 11, 12, 17, 31};
    ServeSales(engine);
    const int32_t total = AddText("Total: ", 100 * P), region = AddText("in ", 60 * P);
    int32_t area = -1, reference = -1;
    int16_t start = 0, end = 0;
    EXPECT_EQ((Run(100, {&area, &start, &end}), LastError()), 46);
    EXPECT_EQ(start, -32000);
    EXPECT_EQ(end, -32000);
    // Bad ranges change nothing.
    for (auto [s, e] : {std::pair<int16_t, int16_t>{2, 1}, {-1, 3}}) {
        reference = total;
        Run(101, {&area, &reference, &s, &e});
        EXPECT_EQ(LastError(), 58) << s << " " << e;
    }
    EXPECT_FALSE(DefaultArea()->editedText);
    // Another text becomes the edited one, alone selected.
    reference = total;
    start = 0;
    end = 5;
    Run(101, {&area, &reference, &start, &end});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(DefaultArea()->editedText, Object(total));
    EXPECT_TRUE(ObjectFlags(Object(total)) & kObjectSelected);
    reference = -3;
    start = 7;
    end = 7;
    Run(101, {&area, &reference, &start, &end});
    start = end = 0;
    Run(100, {&area, &start, &end});
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 7);
    // Field references: the table, the field and its kind are checked.
    struct Bad {
        int16_t start, end, table, field;
        OSErr error;
    } bad[] = {{0, 0, 3, 1, 6}, {0, 0, 0, 1, 6}, {0, 0, 2, 9, 7}, {0, 0, 2, 3, 54},
               {0, 0, 2, 4, 54}, {3, 1, 2, 1, 58}};
    for (const Bad& b : bad) {
        reference = region;
        int16_t s = b.start, e = b.end, table = b.table, field = b.field;
        uint8_t format[2] = {0};
        Run(102, {&area, &reference, &s, &e, &table, &field, format});
        EXPECT_EQ(LastError(), b.error) << b.table << " " << b.field;
    }
    EXPECT_EQ(Content(region), "in ");
    // The region's value at the end of a text not being edited: drawn
    // wider than the text was.
    int32_t shown = region;
    const int16_t before = DrawnArea(Run(9, {&area, &shown}), "chart-routine-reference-before").Width();
    reference = region;
    start = end = 3;
    int16_t table = 2, field = 1;
    uint8_t format[256] = {0};
    Run(102, {&area, &reference, &start, &end, &table, &field, format});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Content(region), "in North");
    EXPECT_GT(DrawnArea(Run(9, {&area, &shown}), "chart-routine-reference").Width(), before + 20);
    EXPECT_EQ(DefaultArea()->editedText, Object(total)) << "the edited text stays";
    ASSERT_EQ(FieldReferenceCount(Object(region)), 1);
    // Formats by number or by text, any case: the entry's text is kept
    // with the kind of format and its code.
    struct Format {
        std::string given, text;
        uint8_t kind, code;
    } formats[] = {{"19", "Short", 1, 1}, {"hh:mm", "HH:MM", 2, 2}, {"7", "0.0", 0, 7}, {"30", "", 0, 0}};
    for (const Format& f : formats) {
        reference = region;
        start = end = 0;
        PString(format, f.given);
        Run(102, {&area, &reference, &start, &end, &table, &field, format});
        ASSERT_EQ(LastError(), 0);
        const Handle entry = GetFieldReference(Object(region), 1);
        uint8_t text[256];
        GetFormatText(entry, text);
        EXPECT_EQ(Text(text), f.text) << f.given;
        EXPECT_EQ(TbxDeref(entry)[12], f.kind) << f.given;
        EXPECT_EQ(TbxDeref(entry)[13], f.code) << f.given;
        GetReferenceText(entry, text);
        EXPECT_EQ(Text(text), "[Sales]Region");
    }
    // A formula's value in the edited text at its caret; its errors.
    reference = -3;
    start = end = 7;
    uint8_t formula[256];
    PString(formula, "bad");
    format[0] = 0;
    Run(103, {&area, &reference, &start, &end, formula, format});
    EXPECT_EQ(LastError(), 4001);
    start = 8;
    end = 2;
    PString(formula, "vTotal");
    Run(103, {&area, &reference, &start, &end, formula, format});
    EXPECT_EQ(LastError(), 58);
    start = end = 7;
    Run(103, {&area, &reference, &start, &end, formula, format});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Content(total), "Total: 42");
    ASSERT_EQ(FieldReferenceCount(Object(total)), 1);
    int16_t expression = 0;
    std::memcpy(&expression, TbxDeref(GetFieldReference(Object(total), 1)) + kRefTable, 2);
    EXPECT_EQ(expression, -3);
    // A bound inside a reference takes the reference whole.
    reference = -3;
    start = 8;
    end = 8;
    Run(101, {&area, &reference, &start, &end});
    Run(100, {&area, &start, &end});
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 9);
}

namespace {

// The engine's hot links as the tests publish them: the names it knows with
// their kinds, and what it answers for a subscription's data.
struct KnownLink {
    std::string name;
    int32_t kind;
};
std::vector<KnownLink> gKnown;
std::string gChosenName;
int32_t gChosenKind = 0;

// The data the engine stand-in gave, kept as the engine keeps what it
// gives (the component takes copies), freed when the test ends.
std::vector<Handle> gServed;
struct ServedData {
    ~ServedData() {
        for (Handle h : gServed)
            if (h) TbxDisposeHandle(h);
        gServed.clear();
    }
};

std::string NameOf(const EngineCallbackBlock* b) { return std::string(reinterpret_cast<const char*>(b->text + 1), b->text[0]); }

void ServeHotLinks(EngineRecorder& engine) {
    engine.Answer(52, [](EngineCallbackBlock* b) {
        const std::string name = NameOf(b);
        const int32_t kind = b->long1.Get();
        auto known = std::find_if(gKnown.begin(), gKnown.end(), [&](const KnownLink& k) {
            return k.kind == kind && strcasecmp(k.name.c_str(), name.c_str()) == 0;
        });
        if (b->shortValue == 103) b->result = known != gKnown.end() ? 12003 : 0;
        else if (known == gKnown.end()) gKnown.push_back({name, kind});
    });
    engine.Answer(53, [](EngineCallbackBlock* b) {
        const std::string name = NameOf(b);
        std::erase_if(gKnown, [&](const KnownLink& k) { return k.name == name; });
    });
    // The data: a 30 x 20 picture for "Logo", a text table for "Table".
    engine.Answer(55, [](EngineCallbackBlock* b) {
        const std::string name = NameOf(b);
        Handle data = 0;
        if (name == "Logo") {
            const Rect frame{0, 0, 20, 30};
            data = TbxOpenPicture(&frame);
            TbxPaintRect(&frame);
            TbxClosePicture();
        } else if (name == "Table") {
            const char* text = "\tA\tB\rx\t1\t2.5\ry\t3\t4";
            data = TbxNewHandle(int32_t(std::strlen(text)));
            std::memcpy(TbxDeref(data), text, std::strlen(text));
        }
        gServed.push_back(data);
        b->handle.SetHandle(data);
        b->long2.Set(9);
    });
    // An empty name asks the user, who chooses the hot link scripted.
    engine.Answer(58, [](EngineCallbackBlock* b) {
        if (b->text[0]) return;
        b->text[0] = uint8_t(gChosenName.size());
        std::memcpy(b->text + 1, gChosenName.data(), gChosenName.size());
        b->long1.Set(gChosenKind);
    });
}

} // namespace

TEST_F(TextAndLinkRoutines, ObjectsArePublishedWidenedAndNoLongerPublished) {
    EngineRecorder engine{52, 53, 54, 55, 58, 59, 63};
    ServeHotLinks(engine);
    ServedData served;
    gKnown = {{"Other", int32_t(MakeFourCharCode("PICT"))}};
    const int32_t first = AddRectangle(), second = AddRectangle();
    int32_t area = -1, reference = first;
    uint8_t name[256];
    auto send = [&](int32_t routine, int32_t objects, const std::string& text) {
        reference = objects;
        PString(name, text);
        if (routine == 52) Run(routine, {&area, name});
        else Run(routine, {&area, &reference, name});
        return LastError();
    };
    EXPECT_EQ(send(51, first, "Shapes"), 0);
    Handle node = FindHotLink(DefaultArea(), MakeFourCharCode("PICT"), reinterpret_cast<const uint8_t*>("\6Shapes"));
    ASSERT_TRUE(node);
    EXPECT_EQ(ObjectListCount(HotLinkObjects(node)), 1);
    // Taken names: the area's own (any case) and the engine's.
    EXPECT_EQ(send(51, -1, "SHAPES"), 37);
    EXPECT_EQ(send(51, -1, "Other"), 37);
    EXPECT_EQ(send(51, -5, "New"), 11);
    // Widened by the second object; once more it adds nothing.
    EXPECT_EQ(send(55, second, "Shapes"), 0);
    EXPECT_EQ(ObjectListCount(HotLinkObjects(node)), 2);
    EXPECT_EQ(send(55, -1, "Shapes"), 22);
    EXPECT_EQ(send(55, first, "Nothing"), 5);
    // Stopped: the subscribers told, the registration dropped, deleted.
    EXPECT_EQ(send(52, 0, "Nothing"), 5);
    engine.sent.clear();
    EXPECT_EQ(send(52, 0, "shapes"), 0);
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{54, 63, 53}));
    EXPECT_FALSE(DefaultArea()->hotLinkList);
    EXPECT_EQ(gKnown.size(), 1u);
}

TEST_F(TextAndLinkRoutines, SubscribingMakesALinkedObjectAndUnsubscribingRemovesIt) {
    EngineRecorder engine{52, 53, 54, 55, 58, 59, 63};
    ServeHotLinks(engine);
    ServedData served;
    gKnown = {{"Logo", int32_t(MakeFourCharCode("PICT"))}, {"Table", int32_t(MakeFourCharCode("TTR "))}};
    int32_t area = -1;
    uint8_t name[256];
    auto subscribe = [&](const std::string& text) {
        PString(name, text);
        const intptr_t id = Run(53, {&area, name});
        return std::make_pair(id, LastError());
    };
    // A picture: an object of the picture's size, linked to the hot link.
    const auto [logo, logoError] = subscribe("Logo");
    ASSERT_EQ(logoError, 0);
    Handle picture = Object(int32_t(logo));
    ASSERT_TRUE(picture);
    EXPECT_EQ(ObjectKind(picture), kObjectPicture);
    int32_t width = 0, height = 0;
    GetObjectSize(picture, &width, &height);
    EXPECT_EQ(width, 30 * P);
    EXPECT_EQ(height, 20 * P);
    uint8_t linked[256];
    GetObjectName(picture, linked);
    EXPECT_EQ(Text(linked), "Logo");
    EXPECT_EQ(DefaultArea()->actionCode, 5);
    const EngineCallbackBlock* subscription = engine.Last(58);
    ASSERT_TRUE(subscription);
    EXPECT_EQ(NameOf(subscription), "Logo");
    // What is drawn: the picture's black rectangle alone.
    int32_t all = -3;
    {
        const DrawnArea drawn(Run(9, {&area, &all}), "chart-routine-subscribed-picture");
        EXPECT_EQ(drawn.Width(), 30);
        EXPECT_EQ(drawn.Height(), 20);
        EXPECT_EQ(drawn.Count(0), 30 * 20);
    }
    // A text table: a chart of its two series.
    const auto [table, tableError] = subscribe("Table");
    ASSERT_EQ(tableError, 0);
    ASSERT_TRUE(Object(int32_t(table)));
    EXPECT_EQ(ObjectKind(Object(int32_t(table))), kObjectChart);
    GetObjectName(Object(int32_t(table)), linked);
    EXPECT_EQ(Text(linked), "Table");
    // Unknown names, another kind chosen, nothing chosen.
    EXPECT_EQ(subscribe("Nothing"), std::make_pair(intptr_t(-32000), OSErr(5)));
    gChosenName = "Notes";
    gChosenKind = int32_t(MakeFourCharCode("TEXT"));
    EXPECT_EQ(subscribe(""), std::make_pair(intptr_t(-32000), OSErr(21)));
    gChosenName = "";
    EXPECT_EQ(subscribe(""), std::make_pair(intptr_t(-32000), OSErr(20)));
    // Unsubscribing removes the objects linked to it, whatever the case.
    const int16_t before = ObjectListCount(DefaultArea()->objectList);
    PString(name, "LOGO");
    Run(54, {&area, name});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(ObjectListCount(DefaultArea()->objectList), before - 1);
    EXPECT_FALSE(Object(int32_t(logo)));
    EXPECT_TRUE(Object(int32_t(table)));
}

TEST_F(TextAndLinkRoutines, ObjectsAreAlignedOnTheirCommonBoundsWithinThePage) {
    const int32_t small = AddRectangle(UnitsRect{50 * P, 10 * P, 40 * P, 30 * P});
    const int32_t large = AddRectangle(UnitsRect{20 * P, -40 * P, -30 * P, 60 * P});
    int32_t area = -1, reference = -1;
    int16_t h = 1, v = 3;
    Run(99, {&area, &reference, &h, &v});
    EXPECT_EQ(LastError(), 0);
    for (int32_t id : {small, large}) {
        EXPECT_EQ(GetObjectRect(Object(id)).left, -40 * P) << id;
        EXPECT_EQ(GetObjectRect(Object(id)).bottom, -30 * P) << id;
    }
    // Centred across; a vertical mode of none leaves the heights.
    h = 2;
    v = 9;
    Run(99, {&area, &reference, &h, &v});
    EXPECT_EQ(GetObjectRect(Object(small)).left, 0) << "the middle of -40 and 60 points";
    EXPECT_EQ(GetObjectRect(Object(small)).bottom, -30 * P);
    // An object beyond the page's right edge: aligning the others on it
    // would take them off the page, so nothing moves.
    const UnitsRect page = DefaultArea()->Get<UnitsRect>(kSetPageRect);
    const int32_t outside = AddRectangle(UnitsRect{10 * P, page.right + 100 * P, 0, page.right + 120 * P});
    h = 3;
    v = 0;
    Run(99, {&area, &reference, &h, &v});
    EXPECT_EQ(LastError(), 23);
    EXPECT_EQ(GetObjectRect(Object(small)).left, 0);
    EXPECT_EQ(GetObjectRect(Object(outside)).left, page.right + 100 * P);
    reference = -9;
    Run(99, {&area, &reference, &h, &v});
    EXPECT_EQ(LastError(), 11);
}

namespace {

// The hot-link routines given no name ask the user, in an area of a form.
class HotLinkDialogs : public ChartDialogFixture {
protected:
    OSErr Run(int32_t routine, std::initializer_list<void*> arguments) {
        std::vector<void*> block(arguments);
        intptr_t answer = 0;
        ChartAreaEntry(routine, block.data(), &chart->slot, &answer);
        uint8_t text[256] = {0};
        void* last[] = {text};
        ChartAreaEntry(13, last, &chart->slot, &answer);
        return OSErr(answer);
    }
};

} // namespace

TEST_F(HotLinkDialogs, AnEmptyNameIsAskedForAndACancelledDialogIsError20) {
    Handle shape = 0;
    const UnitsRect box{10 * P, 0, 0, 20 * P};
    ASSERT_EQ(CreateShapeObject(area, &box, 0, &shape), noErr);
    ASSERT_EQ(AddObjectToArea(area, shape), noErr);
    EngineRecorder engine{52, 53, 54, 59, 63};
    ScriptedUser user;
    std::vector<std::string> clicks = {"bOK"};
    user.answer = [&clicks](win32::EngineDialog* d) {
        if (d->name == "ct_HLPublish") d->texts["vName"] = "Quarter";
        if (d->name == "ct_HLChoose" && !clicks.empty() && clicks.front() == "vList") d->numbers["vList"] = 1;
        const std::string next = clicks.empty() ? std::string("bCancel") : clicks.front();
        if (!clicks.empty()) clicks.erase(clicks.begin());
        return next;
    };
    int32_t reference = int32_t(uint32_t(handle)), objects = -1;
    uint8_t none[2] = {0};
    EXPECT_EQ(Run(51, {&reference, &objects, none}), 0);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_HLPublish");
    EXPECT_TRUE(FindHotLink(area, MakeFourCharCode("PICT"), reinterpret_cast<const uint8_t*>("\7Quarter")));
    // Cancelled: publishing, adding to and stopping a hot link.
    clicks = {"bCancel"};
    EXPECT_EQ(Run(51, {&reference, &objects, none}), 20);
    EXPECT_EQ(Run(55, {&reference, &objects, none}), 20);
    EXPECT_EQ(user.shown.back().name, "ct_HLChoose");
    EXPECT_EQ(Run(52, {&reference, none}), 20);
    EXPECT_TRUE(area->hotLinkList);
    // The area's hot link chosen from the list is stopped.
    clicks = {"vList", "vOK"};
    EXPECT_EQ(Run(52, {&reference, none}), 0);
    EXPECT_FALSE(area->hotLinkList);
}
