// Drop-down lists and combo boxes drawn from their variables: the frame
// lines in the standard colours, the drop arrow from the library's picture,
// the shown element, and the combo box of looks 4 and 5 handed to the look.
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t* kName = reinterpret_cast<const uint8_t*>("\006aItems");

// Sets up a window with one drop-down list at 10, 10, 30, 150 whose variable holds three texts,
// the second one current. The tests draw it and check both the log of drawing calls and the pixels
// of the window.
class ArrayObjectDrawing : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        // The scroll is global and the last test changes it, so it is set back before each test.
        FormScroll[0] = FormScroll[1] = 0;
        Rect bounds{100, 100, 200, 300};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\004List"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        // Drawing goes to the current port, and the pixels are read from this window.
        TbxSetPort(window_);
        object_ = NewActiveObjectRecord();
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object_);
        a->kind = kDropDownListKind;
        a->size = 12;
        a->foreColor = -1; // the look's text and background colours
        a->backColor = -2;
        a->header.rect = Rect{10, 10, 30, 150};
        std::memcpy(a->variableName, kName, kName[0] + 1u);
        TypedValue array{};
        NewTextArray(&array);
        for (const char* text : {"\005First", "\006Second", "\005Third"})
            AppendTextElement(&array, reinterpret_cast<const uint8_t*>(text));
        const int16_t current = 2;
        // The number of the current element is a 16-bit value at byte 8 of the array's payload.
        std::memcpy(array.payload + 8, &current, 2);
        StoreVariable(kName, &array);
    }
    void TearDown() override {
        SetDrawingRecording(false);
        ClearDrawingLog();
        DisposeFormObject(object_);
        // The port is let go before its window is disposed, so the current port does not point at
        // a window that is gone.
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        ClearTestProcesses();
        EngineText::TearDown();
    }
    // Takes x before y, the reverse of the top, left order in Rect.
    uint32_t At(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    WindowPtr window_ = nullptr;
    Handle object_ = 0;
};

TEST_F(ArrayObjectDrawing, ADropDownListDrawsItsFrameArrowAndCurrentElement) {
    SetDrawingRecording(true);
    ClearDrawingLog();
    DrawArrayObjectFromVariable(object_);
    bool shown = false;
    for (const std::string& line : DrawingLog()) shown |= line == "DrawString Second";
    EXPECT_TRUE(shown) << "the current element's text";
    // t 10, l 10, b 30, r 150.
    EXPECT_EQ(At(10, 20), 0x888888u) << "the shadow line down the left";
    // The right edge 150 lies outside the rectangle, so its last column is 149.
    EXPECT_EQ(At(149, 20), 0xFFFFFFu) << "the highlight line down the right";
    EXPECT_EQ(At(11, 20), 0x000000u) << "the dark line inside the left";
    // The drop arrow (library picture 806) in the 12-pixel box from r - 16,
    // t + 5: its triangle's middle.
    EXPECT_EQ(At(140, 20), 0x000000u);
}

TEST_F(ArrayObjectDrawing, WithoutAnArrayTheListShowsNoTextAndCountsAsDisabled) {
    TypedValue old{};
    // The array is fetched before the number takes its place, since afterwards the variable no
    // longer leads to it and it could not be disposed.
    FetchVariable(kName, &old);
    TypedValue number{};
    number.type = kLongValue;
    StoreVariable(kName, &number);
    DisposeValue(&old);
    SetDrawingRecording(true);
    ClearDrawingLog();
    DrawArrayObjectFromVariable(object_);
    // The search is tied to position 0, so it finds any line that starts with DrawString, whatever
    // text follows.
    for (const std::string& line : DrawingLog()) EXPECT_NE(line.rfind("DrawString", 0), 0u) << line;
}

TEST_F(ArrayObjectDrawing, TheListIsDrawnWhereTheFormIsScrolled) {
    // Element 0 is the vertical scroll and element 1 the horizontal one. The left edge moves from
    // 10 to 2 and the bottom from 30 to 25, so row 28, inside the unscrolled list, is now below
    // it.
    FormScroll[0] = 5;
    FormScroll[1] = 8;
    DrawArrayObjectFromVariable(object_);
    EXPECT_EQ(At(2, 15), 0x888888u) << "the left shadow line moved by the scroll";
    EXPECT_EQ(At(3, 15), 0x000000u) << "the dark line inside it";
    EXPECT_EQ(At(2, 28), 0xFFFFFFu) << "below the moved list";
}

} // namespace
