// A fixture form holding an object of each type and active kind, drawn the
// way a form window draws itself (its chain inside an offscreen bracket) and
// saved as a PNG in the build folder. The fixture's look paints buttons,
// check boxes and frames with the engine's painters, as the looks do.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/db/Records.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Runtime.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A length-prefixed string for the toolbox and engine calls; the text may have at most 255
// characters.
struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// What the looks do with the parts the fixture shows: push buttons, check
// boxes and radio buttons through the engine's painters, frames as boxes.
int32_t FixtureLook(LookMessage* m) {
    // Only message 3 paints here. Anything else goes on to the current look, so questions other
    // than drawing are still answered.
    if (m->message != 3) return CallCurrentLook(m);
    const bool enabled = (m->flags & 2) != 0;
    switch (m->part) {
    case 4:
        // This painter takes a disabled flag, the one below an enabled flag, hence the negation
        // here and none there.
        DrawLookButton(&m->rect, 0, !enabled, (m->flags & 8) != 0, (m->flags & 32) != 0, m->title);
        break;
    case 5:
    case 6:
        DrawIconButton(m->part == 6, &m->rect, m->title, m->value, enabled, false, (m->flags & 128) != 0);
        break;
    case 8:
        TbxFrameRect(&m->rect);
        break;
    case 11: {
        Rect bar = m->rect;
        TbxFrameRect(&bar);
        TbxInsetRect(&bar, 1, 1);
        // The value is taken as a percentage, so it has to lie between 0 and 100 for the bar to
        // stay inside its frame. With a rectangle from 10 to 200 and a value of 60, the inset
        // leaves 11 to 199, and 188 * 60 / 100 gives 112, so the bar ends at 123.
        bar.right = int16_t(bar.left + (bar.right - bar.left) * m->currentValue / 100);
        TbxPaintRect(&bar);
        break;
    }
    default:
        break;
    }
    // Parts without a case return 1 as well, so they stay undrawn instead of falling back to the
    // current look.
    return 1;
}

// A small picture value's bytes: a red rectangle and a blue oval on 30 x 20.
std::vector<uint8_t> PictureBytes() {
    // The first ten bytes are the size, filled in at the end, and the frame as top, left, bottom,
    // right. Both are copied in host order, unlike the words after them.
    std::vector<uint8_t> b(10, 0);
    const int16_t frame[4] = {0, 0, 20, 30};
    std::memcpy(b.data() + 2, frame, 8);
    // Words of the picture data go in with the high byte first, whatever the order of the host.
    auto word = [&b](uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    for (uint16_t w : {0x0011, 0x02FF, 0x0C00, 0xFFFE, 0, 0x0048, 0, 0x0048, 0, 0, 0, 20, 30, 0, 0}) word(w);
    // Each colour comes before the shape it paints: red with the rectangle 0, 0, 20, 30 here, then
    // blue with the oval 4, 4, 16, 26 on the next line.
    for (uint16_t w : {0x001A, 0xFFFF, 0, 0, 0x0031, 0, 0, 20, 30}) word(w);
    for (uint16_t w : {0x001A, 0, 0, 0xFFFF, 0x0051, 4, 4, 16, 26, 0x00FF}) word(w);
    // The size is taken before the trailer is added, so it says 78 while the returned vector holds
    // 84 bytes.
    const uint16_t size = uint16_t(b.size());
    std::memcpy(b.data(), &size, 2);
    for (uint16_t w : {2, 2, 0}) word(w); // the background mode's trailer
    return b;
}

// Objects are linked into a plain chain rather than a form. The chain owns them from Add on, and
// TearDown disposes of them all through its first object.
class FormScreenshot : public FormRuntimeTest {
protected:
    void SetUp() override {
        FormRuntimeTest::SetUp();
        Rect bounds{40, 40, 480, 680};
        window_ = TbxNewWindow(nullptr, &bounds, PStr("Fixture form").s, true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        definition_ = GetTableDefinition(1);
        // The record buffer is made from the definition, so the definition has to be laid out
        // first.
        LayOutTestDefinition(definition_);
        NewRecordBuffer(definition_, &record_, 0);
        ASSERT_NE(record_, 0u);
    }
    // SetUp can stop at its first assertion with the later members still zero, so each one is
    // tested before it is released.
    void TearDown() override {
        // The check and radio icons the form drew are kept until released.
        ReleaseCheckIcons();
        if (chain_) DisposeFormObject(chain_);
        if (record_) FreeRecordBuffer(definition_, record_);
        // The window is the current port, so the port is cleared before the window goes away.
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        FormRuntimeTest::TearDown();
    }
    // The tail is only meaningful once the chain has a first object, which is why chain_ is tested
    // and not last_.
    void Add(Handle object) {
        if (!chain_) chain_ = object;
        else FormObjectOf(last_)->next = object;
        last_ = object;
    }
    Handle Shape(uint8_t type, Rect rect, int16_t penWidth) {
        Handle h = NewFormObjectOfType(type);
        ShapeObjectRecord* s = FormObjectAs<ShapeObjectRecord>(h);
        s->header.rect = rect;
        s->penWidth = penWidth;
        // A negative pen width chooses a border style and is no size, so the height falls back to
        // 1: a width of -2 gives a height of 1.
        s->penHeight = penWidth < 0 ? 1 : penWidth;
        std::memset(s->framePattern, 0xFF, 8);
        s->fill = 1;
        s->foreColor = -1; // the look's text and background colours
        s->backColor = -2;
        Add(h);
        return h;
    }
    // Makes an active object that paints through FixtureLook and appends it to the chain. The
    // title doubles as other settings: for a variable it can hold a number format or, for a
    // picture, the display mode.
    Handle Active(uint8_t kind, Rect rect, const char* variable, const char* title = "") {
        Handle h = NewActiveObjectRecord();
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(h);
        a->kind = kind;
        a->header.rect = rect;
        a->size = 12;
        a->foreColor = -1;
        a->backColor = -2;
        a->lookProc = reinterpret_cast<void*>(&FixtureLook);
        a->lookPart = kind == kEnterableVariableKind ? 1 : 0;
        // The extra byte is the length in front of the characters, not a terminator.
        std::memcpy(a->variableName, PStr(variable).s, std::strlen(variable) + 1);
        std::memcpy(a->title, PStr(title).s, std::strlen(title) + 1);
        Add(h);
        return h;
    }
    static void StoreReal(const char* name, double real) {
        TypedValue v{};
        v.type = kRealValue;
        std::memcpy(v.payload, &real, 8);
        StoreVariable(PStr(name).s, &v);
    }
    // Elements count from 1 and the current one is kept at offset 8 of the payload. With 5, "City
    // " and 2 the array holds "City 1" to "City 5", and "City 2" is current.
    static void StoreTexts(const char* name, int count, const char* stem, int16_t current) {
        TypedValue array{};
        NewTextArray(&array);
        for (int i = 1; i <= count; ++i) AppendTextElement(&array, PStr(stem + std::to_string(i)).s);
        std::memcpy(array.payload + 8, &current, 2);
        StoreVariable(PStr(name).s, &array);
    }
    // A picture value has a four-byte size and then the handle, unlike a text value with its
    // two-byte length. This size counts the trailer too, 84 bytes in all.
    static void StorePicture(const char* name) {
        const std::vector<uint8_t> bytes = PictureBytes();
        Handle data = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
        TypedValue v{};
        v.type = kPictureValue;
        const int32_t size = int32_t(bytes.size());
        std::memcpy(v.payload, &size, 4);
        std::memcpy(v.payload + 4, &data, 4);
        StoreVariable(PStr(name).s, &v);
    }
    WindowPtr window_ = nullptr;
    Handle definition_ = 0, record_ = 0, chain_ = 0, last_ = 0;
};

TEST_F(FormScreenshot, AFormWithAnObjectOfEachKindDrawsIntoItsWindow) {
    // Fields of the record (stored as a new record's: no saved copy).
    TypedValue name{};
    SetValueFromPString(PStr("Ada Lovelace").s, &name);
    // Field numbers are passed negated here: -1 and -2 fill the fields that the objects below name
    // as 1 and 2.
    SetFieldValue(definition_, record_, -1, &name);
    DisposeValue(&name);
    TypedValue age{};
    age.type = kLongValue;
    const int32_t years = 36;
    std::memcpy(age.payload, &years, 4);
    SetFieldValue(definition_, record_, -2, &age);
    // Rows are 24 apart: field 1 spans 10 to 28 and field 2 spans 34 to 52. The frame around each
    // is 2 larger on every side, so the first one starts at 8, where the pixel check below looks.
    for (int16_t field : {1, 2}) {
        Handle h = NewFieldObjectRecord();
        FieldObjectRecord* f = FormObjectAs<FieldObjectRecord>(h);
        f->field = field;
        f->size = 12;
        f->foreColor = -1;
        f->backColor = -2;
        f->header.rect = Rect{int16_t(10 + (field - 1) * 24), 10, int16_t(28 + (field - 1) * 24), 160};
        Add(h);
        Shape(kRectObjectType, Rect{int16_t(8 + (field - 1) * 24), 8, int16_t(30 + (field - 1) * 24), 162}, -2);
    }
    // An expanded text.
    Handle text = NewTextObjectRecord();
    TextObjectRecord* t = FormObjectAs<TextObjectRecord>(text);
    t->header.rect = Rect{60, 10, 80, 200};
    t->size = 12;
    t->face = 1;
    t->foreColor = -1;
    t->backColor = -2;
    const char* words = "A text of the form";
    t->text = TbxNewHandle(int32_t(std::strlen(words)));
    std::memcpy(TbxDeref(t->text), words, std::strlen(words));
    t->textLength = int16_t(std::strlen(words));
    Add(text);
    // Shapes in the border styles and plain, a line and a grid.
    for (int16_t style = -1; style >= -4; --style)
        Shape(kRectObjectType, Rect{90, int16_t(10 + (-style - 1) * 50), 120, int16_t(50 + (-style - 1) * 50)},
              style);
    Shape(kRoundRectObjectType, Rect{90, 210, 120, 260}, 1);
    Shape(kOvalObjectType, Rect{90, 270, 120, 320}, 2);
    Shape(kLineObjectType, Rect{130, 10, 160, 100}, 1);
    // Top and bottom are equal, so this line is horizontal, and its width of -1 asks for a border
    // style.
    Shape(kLineObjectType, Rect{145, 110, 145, 200}, -1);
    Handle grid = NewGridObjectRecord();
    GridObjectRecord* g = FormObjectAs<GridObjectRecord>(grid);
    g->header.rect = Rect{130, 210, 190, 330};
    g->penWidth = g->penHeight = 1;
    g->foreColor = -1;
    g->backColor = -2;
    g->columns = 3;
    g->rows = 4;
    std::memset(g->framePattern, 0xFF, 8);
    Add(grid);
    // Pictures in the display modes 1 to 6.
    StorePicture("vPicture");
    for (int mode = 1; mode <= 6; ++mode) {
        // The mode is passed as a title of one character with that code. Starting at 1 also
        // matters because a zero would end the C string that Active measures.
        const std::string title(1, char(mode));
        Active(kVariableKind, Rect{200, int16_t(10 + (mode - 1) * 55), 240, int16_t(60 + (mode - 1) * 55)},
               "vPicture", title.c_str());
    }
    // Buttons, check boxes, radio buttons, a thermometer and a variable.
    StoreReal("vOn", 1);
    StoreReal("vOff", 0);
    StoreReal("vMixed", 2);
    StoreReal("vLevel", 60);
    Active(kButtonKind, Rect{250, 10, 272, 90}, "vOff", "Cancel");
    Active(kDefaultButtonKind, Rect{250, 100, 272, 180}, "vOff", "OK");
    Active(kCheckBoxKind, Rect{280, 10, 298, 120}, "vOn", "Checked");
    Handle mixed = Active(kCheckBoxKind, Rect{280, 130, 298, 240}, "vMixed", "Mixed");
    // The object is in the chain already, but the chain holds this same handle, so the change
    // still reaches the drawing.
    FormObjectAs<ActiveObjectRecord>(mixed)->subKind = 1;
    Active(kRadioButtonKind, Rect{300, 10, 318, 120}, "vOn", "Chosen");
    Active(kRadioButtonKind, Rect{300, 130, 318, 240}, "vOff", "Other");
    Active(kThermometerKind, Rect{330, 10, 346, 200}, "vLevel");
    Active(kEnterableVariableKind, Rect{330, 220, 348, 330}, "vLevel", "###0.00");
    // Array objects and an overflowing tab strip.
    StoreTexts("aCities", 5, "City ", 2);
    // Twelve titles are meant to be too many for the strip, which is 280 wide.
    StoreTexts("aTabs", 12, "Section ", 3);
    Active(kPopUpMenuKind, Rect{360, 10, 380, 140}, "aCities");
    Active(kDropDownListKind, Rect{360, 150, 380, 290}, "aCities");
    Active(kComboBoxKind, Rect{360, 300, 380, 440}, "aCities");
    Active(kTabControlKind, Rect{250, 350, 340, 630}, "aTabs");

    // The order matters from here on: the rectangle is set, the bracket opened, the chain drawn
    // and the bracket closed. The window's surface is read only afterwards, once the offscreen
    // image has reached it.
    CurrentProcessRecord()->drawingRect = window_->portRect;
    BeginWindowOffscreenDrawing();
    DrawFormObjectsClipped(definition_, record_, chain_, true, false, nullptr, false);
    EndOffscreenDrawing();

    const Surface& drawn = *TbxPortSurface(window_);
    int inked = 0;
    // Counts the pixels that are not white. An empty window would give 0; the threshold of 5000 is
    // under two percent of its 640 x 440 pixels.
    for (uint32_t pixel : drawn.pixels) inked += pixel != 0xFFFFFFu;
    EXPECT_GT(inked, 5000) << "the form is drawn";
    EXPECT_EQ(drawn.At(10, 8), 0x000000u) << "the sunken frame's top edge";
    // The grid is 120 wide with 3 columns, so its first inner line is at 210 + 40 = 250. Its rows
    // are 15 high, with lines at 145 and 160, so at 150 only a column line can be black.
    EXPECT_EQ(drawn.At(250, 150), 0x000000u) << "a grid column at left + 40";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/form_fixture.png"));
}

} // namespace
