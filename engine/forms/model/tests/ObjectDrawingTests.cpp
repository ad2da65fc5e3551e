// Run-time drawing of form chains: which objects are drawn, what each kind
// hands the look, and the shapes, grids and texts the drawer paints itself.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A Pascal string: the first byte holds the length, 5, and the name follows. Active puts it in its
// objects and the tests store values under it, so both sides meet at the same variable.
const uint8_t* kVariable = reinterpret_cast<const uint8_t*>("\005vItem");

// The look messages drawn, in order.
std::vector<LookMessage>& Messages() {
    static std::vector<LookMessage> messages;
    return messages;
}

// Paints nothing and keeps a copy of the message, so a test can check what the drawer handed over
// after Draw has returned.
int32_t RecordingLook(LookMessage* message) {
    Messages().push_back(*message);
    return 1;
}

// Builds a Pascal string for a call. The text may have at most 255 bytes, as its length goes into
// one byte and s has room for 255 after it. A temporary's s is valid only until the end of the
// full expression that makes it.
struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// Gives each test a current process and a window 200 wide and 100 high whose port is current.
// Objects are built with Active or a New...Record call, linked with Chain and painted with Draw;
// the results are then read from Messages() or from the window's pixels.
class ObjectDrawing : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        // The processes must exist before one is made current, and one must be current before its
        // drawingRect can be set below.
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        // The list is static and outlives a test, so messages of the previous test would be
        // counted here.
        Messages().clear();
        // Look 1 draws the form's background white.
        SelectLook(0);
        // The scroll position is global: [0] is vertical, [1] horizontal. A test that scrolls
        // would otherwise move the objects of the next one.
        FormScroll[0] = FormScroll[1] = 0;
        Rect bounds{100, 100, 200, 300};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\004Form"), true, 0,
                               InFrontOfAll(), false, 0);
        // A failure here skips the test body but not TearDown, which therefore checks window_ for
        // null.
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        CurrentProcessRecord()->drawingRect = window_->portRect;
    }
    void TearDown() override {
        for (Handle chain : chains_) DisposeFormObject(chain);
        ResetCurrentLook();
        // The port is let go before its window is disposed, so the current port does not point at
        // a disposed window.
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        SetDrawingRecording(false);
        ClearDrawingLog();
        ClearTestProcesses();
        EngineText::TearDown();
    }
    // Links the objects into one chain, in order.
    Handle Chain(std::vector<Handle> objects) {
        // Writing i + 1 < size() rather than i < size() - 1 keeps an empty list from wrapping
        // round to a huge unsigned bound.
        for (size_t i = 0; i + 1 < objects.size(); ++i) FormObjectOf(objects[i])->next = objects[i + 1];
        // Only the first object is kept for TearDown: disposing it takes the linked ones along,
        // and listing those too would dispose them twice.
        if (!objects.empty()) chains_.push_back(objects.front());
        return objects.empty() ? 0 : objects.front();
    }
    // The object belongs to no chain yet; the caller passes it to Chain or adds it to chains_, or
    // it is not disposed.
    Handle Active(uint8_t kind, Rect rect) {
        Handle object = NewActiveObjectRecord();
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object);
        a->kind = kind;
        a->header.rect = rect;
        a->lookProc = reinterpret_cast<void*>(&RecordingLook);
        std::memcpy(a->variableName, kVariable, kVariable[0] + 1u);
        return object;
    }
    void Draw(Handle chain) { DrawFormObjectsClipped(0, 0, chain, true, false, nullptr, false); }
    void Clear() {
        Rect all = window_->portRect;
        const RGBColor white{65535, 65535, 65535};
        // Erasing paints in the background colour, so white is set first. It stays set afterwards.
        TbxRGBBackColor(&white);
        TbxEraseRect(&all);
    }
    // Takes the column first, then the row, whereas a Rect lists top, left, bottom, right.
    uint32_t At(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    // Pixels in the rectangle that are not white.
    int Inked(const Rect& r) {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) count += At(x, y) != 0xFFFFFFu;
        return count;
    }
    static void StoreReal(double real) {
        TypedValue old{};
        FetchVariable(kVariable, &old);
        // The check box cases store into the same variable again and again, so the value already
        // there is disposed before the new one goes in.
        if (old.type != kUndefinedValue) DisposeValue(&old);
        TypedValue v{};
        v.type = kRealValue;
        std::memcpy(v.payload, &real, 8);
        StoreVariable(kVariable, &v);
    }
    WindowPtr window_ = nullptr;
    std::vector<Handle> chains_; // each disposed with what follows it
};

TEST_F(ObjectDrawing, ObjectsOutsideTheVisibleAreaAreSkippedButADefaultButtonReachesWithinThreePixels) {
    // The window's form area is 100 high: the buttons start 2 pixels below
    // it, so that grown by 3 they reach its last row.
    const Rect below{102, 10, 120, 60};
    // Only the default kind is grown for the visibility check. Rows 0 to 99 are visible: 102 - 3 =
    // 99 still meets the last one, while farBelow's 103 - 3 = 100 misses it, and plain at 102 is
    // not grown at all.
    Handle plain = Active(kButtonKind, below);
    Handle byDefault = Active(kDefaultButtonKind, below);
    Handle inside = Active(kButtonKind, Rect{10, 10, 30, 60});
    Handle farBelow = Active(kDefaultButtonKind, Rect{103, 10, 120, 60});
    Draw(Chain({plain, byDefault, inside, farBelow}));
    ASSERT_EQ(Messages().size(), 2u);
    // The message carries the object's own top, not the grown 99.
    EXPECT_EQ(Messages()[0].rect.top, 102) << "the default button, within 3 pixels";
    EXPECT_EQ(Messages()[0].part, 4);
    EXPECT_TRUE(Messages()[0].flags & 32) << "shown as default while no other button is current";
    EXPECT_EQ(Messages()[1].rect.top, 10);
    EXPECT_FALSE(Messages()[1].flags & 32);
}

TEST_F(ObjectDrawing, TheScrollPositionMovesObjectsAndTheVisibleArea) {
    FormScroll[0] = 200;
    FormScroll[1] = 20;
    // Scrolled, this becomes top 210 - 200 = 10 and left 30 - 20 = 10. The hidden one runs from
    // -190 to -170, above the window.
    Handle shown = Active(kButtonKind, Rect{210, 30, 230, 80});
    Handle hidden = Active(kButtonKind, Rect{10, 30, 30, 80});
    Draw(Chain({shown, hidden}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rect.top, 10);
    EXPECT_EQ(Messages()[0].rect.left, 10);
}

TEST_F(ObjectDrawing, CheckBoxesShowTheirValueAndThreeStateOnesTheThirdState) {
    struct Case {
        double value;
        uint8_t subKind;
        int16_t shown;
    };
    // With sub-kind 0 a value other than zero shows as 1, so 2 gives 1. With sub-kind 1 the value
    // is kept within 0 to 2, so 3 gives 2 and -1 gives 0, and 1.6 is rounded to 2, not cut to 1.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {2, 1, 2}, {3, 1, 2}, {-1, 1, 0}, {1.6, 1, 2}};
    for (const Case& c : cases) {
        StoreReal(c.value);
        Handle box = Active(kCheckBoxKind, Rect{10, 10, 30, 120});
        FormObjectAs<ActiveObjectRecord>(box)->subKind = c.subKind;
        // Emptied for each case, so that entry 0 belongs to the box just drawn.
        Messages().clear();
        Draw(Chain({box}));
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].part, 6);
        EXPECT_EQ(Messages()[0].value, c.shown) << c.value << " sub-kind " << int(c.subKind);
        EXPECT_EQ((Messages()[0].flags & 128) != 0, c.subKind == 1) << "bit 7 carries the three states";
    }
}

TEST_F(ObjectDrawing, APenWidthOfMinusTwoDrawsTheSunkenFieldFrame) {
    Clear();
    Handle shape = NewShapeObjectRecord();
    ShapeObjectRecord* s = FormObjectAs<ShapeObjectRecord>(shape);
    s->header.rect = Rect{10, 10, 30, 50};
    // Here the width selects a kind of frame and is not a size.
    s->penWidth = -2;
    s->penHeight = 1;
    // Patterns play no part in the frame.
    std::memset(s->fillPattern, 0xFF, 8);
    std::memset(s->framePattern, 0xFF, 8);
    const RGBColor grey{0x8888, 0x8888, 0x8888};
    TbxRGBBackColor(&grey);
    Rect all = window_->portRect;
    // Grey replaces the white of Clear, so the white found at column 50, the first one outside the
    // shape, must have been painted by Draw.
    TbxEraseRect(&all);
    Draw(Chain({shape}));
    EXPECT_EQ(At(10, 10), 0x000000u) << "top-left corner";
    EXPECT_EQ(At(30, 10), 0x000000u) << "top edge";
    EXPECT_EQ(At(10, 20), 0x000000u) << "left edge";
    EXPECT_EQ(At(30, 29), 0xFFFFFFu) << "bottom edge";
    EXPECT_EQ(At(49, 20), 0xFFFFFFu) << "right edge";
    EXPECT_EQ(At(25, 20), 0xFFFFFFu) << "filled white";
    EXPECT_NE(At(30, 28), 0xFFFFFFu) << "the inner line above the bottom";
    EXPECT_EQ(At(50, 20), 0xFFFFFFu) << "nothing outside but the look's white background";
}

TEST_F(ObjectDrawing, GridColumnsSplitTheRemainingWidthEvenly) {
    struct Case {
        int16_t columns;
        std::vector<int> lines;
    };
    // 100 pixels in 3 columns: 100 / 3 puts the first line at 33, the remaining 67 / 2 adds 33 for
    // the second at 66, and the last column takes the 34 left over.
    const Case cases[] = {{1, {}}, {3, {33, 66}}, {4, {25, 50, 75}}};
    for (const Case& c : cases) {
        Clear();
        Handle grid = NewGridObjectRecord();
        GridObjectRecord* g = FormObjectAs<GridObjectRecord>(grid);
        g->header.rect = Rect{0, 0, 50, 100};
        g->penWidth = g->penHeight = 1;
        g->columns = c.columns;
        g->rows = 1;
        // A solid pattern, so that no gap in a line falls on the row that is scanned.
        std::memset(g->framePattern, 0xFF, 8);
        Draw(Chain({grid}));
        std::vector<int> found;
        // Columns 0 and 99 are left out because the outer frame lies there. Row 25 is halfway
        // down, clear of the top and bottom frame.
        for (int x = 1; x < 99; ++x)
            if (At(x, 25) == 0x000000u) found.push_back(x);
        EXPECT_EQ(found, c.lines) << c.columns << " columns";
        EXPECT_EQ(At(0, 25), 0x000000u) << "the frame";
    }
}

TEST_F(ObjectDrawing, ATextWithUnexpandedReferencesIsNotDrawn) {
    struct Case {
        const char* text;
        bool drawn;
    };
    // A text is held back only when a "<" has a ">" somewhere after it. "a < b" has no ">", and in
    // "x > y < z" it comes first, so both are drawn.
    const Case cases[] = {{"Total", true}, {"<[People]Name>", false}, {"a < b", true}, {"x > y < z", true}};
    for (const Case& c : cases) {
        // Ink left by the case before would make an undrawn text look drawn.
        Clear();
        Handle text = NewTextObjectRecord();
        TextObjectRecord* t = FormObjectAs<TextObjectRecord>(text);
        t->header.rect = Rect{10, 10, 30, 150};
        t->size = 12;
        t->text = TbxNewHandle(int32_t(std::strlen(c.text)));
        std::memcpy(TbxDeref(t->text), c.text, std::strlen(c.text));
        // The handle holds the bare characters with no closing zero, so the length has to be given
        // here.
        t->textLength = int16_t(std::strlen(c.text));
        Draw(Chain({text}));
        EXPECT_EQ(Inked(Rect{10, 10, 30, 150}) > 0, c.drawn) << c.text;
    }
}

TEST_F(ObjectDrawing, AScrollableAreaDrawsTheRowsThatFitFromItsFirstVisibleRow) {
    TypedValue array{};
    NewTextArray(&array);
    for (int i = 1; i <= 10; ++i) AppendTextElement(&array, PStr("row " + std::to_string(i)).s);
    StoreVariable(kVariable, &array);
    Handle area = Active(kScrollableAreaKind, Rect{10, 10, 50, 120});
    ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(area);
    // The area is 40 high, so rows start at 10, 26 and 42. The third has only 8 pixels before the
    // bottom at 50 and is still drawn; a fourth would start at 58.
    a->rowHeight = 16;
    a->state = 3; // three rows scrolled away
    // With no look to hand the area to, the drawer paints the rows itself and their texts reach
    // the drawing log.
    a->lookProc = nullptr;
    SetDrawingRecording(true);
    ClearDrawingLog();
    Draw(Chain({area}));
    std::vector<std::string> rows;
    // What the log writes before the text is cut off; lines without a row's text are passed over.
    for (const std::string& line : DrawingLog())
        if (line.find("row ") != std::string::npos) rows.push_back(line.substr(line.find("row ")));
    SetDrawingRecording(false);
    EXPECT_EQ(rows, (std::vector<std::string>{"row 4", "row 5", "row 6"}));
}

TEST_F(ObjectDrawing, LinesOutsideTheAreaAreSkippedAndThinLinesStillMeetIt) {
    const Rect area{0, 0, 100, 200};
    struct Case {
        Rect rect;
        bool meets;
    };
    // The area covers rows 0 to 99 and columns 0 to 199, so a line at row 100 or column 200 is
    // just outside. A line's equal edges count as one pixel, and swapped corners are put in order
    // first.
    const Case cases[] = {
        {{50, 10, 50, 150}, true},     // horizontal: one pixel high
        {{10, 100, 90, 100}, true},    // vertical: one pixel wide
        {{90, 150, 10, 10}, true},     // corners the wrong way round
        {{100, 10, 100, 150}, false},  // just below
        {{10, 200, 90, 200}, false},   // just right
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectIntersectsArea(&area, &c.rect, kLineObjectType), c.meets)
            << c.rect.top << " " << c.rect.left << " " << c.rect.bottom << " " << c.rect.right;
    // The same rectangle as the first line above: only the object type makes the answer differ.
    const Rect empty{50, 10, 50, 150};
    EXPECT_FALSE(ObjectIntersectsArea(&area, &empty, kRectObjectType)) << "an empty rectangle meets nothing";
}

TEST_F(ObjectDrawing, JustificationCodesAndPictureFormats) {
    EXPECT_EQ(ResolveJustification(10), -2);
    EXPECT_EQ(ResolveJustification(9), -1);
    EXPECT_EQ(ResolveJustification(11), 1);
    EXPECT_EQ(ResolveJustification(0), -2) << "left on a left-to-right system";
    EXPECT_EQ(PictureDisplayMode(PStr("\003").s), 3);
    EXPECT_EQ(PictureDisplayMode(PStr("\x16").s), 6) << "the low four bits";
    // The character "#" is 0x23, whose low four bits are 3, yet the mode is 0: an ordinary format
    // text is not taken for a mode.
    EXPECT_EQ(PictureDisplayMode(PStr("###").s), 0);
    EXPECT_EQ(PictureDisplayMode(PStr("").s), 0);
}

TEST_F(ObjectDrawing, RedrawFormObjectDrawsOneObjectAndKeepsItsLock) {
    Handle button = Active(kButtonKind, Rect{10, 10, 30, 60});
    // This object is drawn without Chain, so it is listed for TearDown by hand.
    chains_.push_back(button);
    RedrawFormObject(button, 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].part, 4);
    // 0x80 is the lock bit of a handle's state. The new object starts unlocked, and a lock taken
    // for the drawing must not remain.
    EXPECT_EQ(TbxHGetState(button) & 0x80, 0) << "unlocked as it was";
}

} // namespace
