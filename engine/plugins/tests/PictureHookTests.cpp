// The row drawing of the picture library's numbered lists: the number
// right-aligned in a column as wide as "-99999", the text cut to the rest.
#include "engine/plugins/PluginHost.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Keeps the drawn texts in drawing order, without the 11 characters of the "DrawString " prefix.
std::vector<std::string> Strings() {
    std::vector<std::string> shown;
    for (const std::string& line : DrawingLog())
        if (line.rfind("DrawString ", 0) == 0) shown.push_back(line.substr(11));
    return shown;
}

TEST(PictureHooks, ANumberedRowShowsItsNumberRightAlignedAndItsTextCut) {
    Rect bounds{50, 50, 250, 450};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04List"), true, 0,
                                    InFrontOfAll(), false, 0);
    ASSERT_NE(window, nullptr);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    // Measured after the window's port is made current, because a text's width depends on the
    // port's font.
    const int16_t column = TbxStringWidth(reinterpret_cast<const uint8_t*>("\x06-99999"));
    const uint8_t* text = reinterpret_cast<const uint8_t*>("\x1Athe picture of the sunrise");
    SetDrawingRecording(true);
    struct Case {
        int16_t width;
        int32_t number;
        // A width of 400 has room for the whole text, while column + 60 leaves 60 pixels for the
        // gap and the text, which is too little.
        bool selected, active;
    } cases[] = {{400, 42, false, true}, {int16_t(column + 60), -7, true, true}, {int16_t(column + 60), 12345, true, false}};
    for (const Case& c : cases) {
        ClearDrawingLog();
        const Rect row{10, 0, 30, c.width};
        DrawNumberedListRow(&row, c.number, text, c.selected, c.active);
        const std::vector<std::string> shown = Strings();
        // The number is drawn first and the text second, each with a single call.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], std::to_string(c.number));
        // The text starts after the column and a gap, and ends inside the row.
        Point pen;
        TbxGetPen(&pen);
        const std::vector<uint8_t> cut(shown[1].begin(), shown[1].end());
        std::vector<uint8_t> pstring{uint8_t(cut.size())};
        pstring.insert(pstring.end(), cut.begin(), cut.end());
        // Drawing leaves the pen at the text's end, so its position is the column, the gap of 4
        // and the width of the text as cut. The text is given a length byte again to be measured.
        EXPECT_EQ(pen.h, column + 4 + TbxStringWidth(pstring.data()));
        EXPECT_LE(pen.h, c.width);
        if (c.width == 400) EXPECT_EQ(shown[1], "the picture of the sunrise");
        else EXPECT_LT(shown[1].size(), 26u) << "cut to the room left";
        bool framed = false;
        for (const std::string& line : DrawingLog()) framed = framed || line.rfind("FrameRect", 0) == 0;
        EXPECT_EQ(framed, c.selected && !c.active) << "a selection in an inactive list is framed";
    }
    // The number's ink ends at the column's right edge, whatever its width.
    for (int32_t number : {7, 123456}) {
        const Rect row{40, 0, 60, 400};
        DrawNumberedListRow(&row, number, text, false, true);
        const Surface* surface = TbxPortSurface(window);
        ASSERT_NE(surface, nullptr);
        // The rightmost pixel that differs from the background. The sample at column + 2 lies in
        // the gap between number and text, where nothing is drawn.
        int32_t right = -1;
        for (int32_t y = 40; y < 60; ++y)
            for (int32_t x = 0; x < column + 2; ++x)
                if (surface->At(x, y) != surface->At(column + 2, 40)) right = std::max(right, x);
        // The ink may stop up to three pixels short of the column's edge, since a digit need not
        // fill its full width.
        EXPECT_GE(right, column - 3) << number;
        EXPECT_LT(right, column) << number;
    }
    // An empty row shows the marker.
    ClearDrawingLog();
    const Rect row{10, 0, 30, 400};
    // The terminator of the empty literal doubles as a Pascal length byte of 0.
    DrawNumberedListRow(&row, 1, reinterpret_cast<const uint8_t*>(""), false, true);
    EXPECT_EQ(Strings().back(), "-");
    SetDrawingRecording(false);
    // The old port is restored before the window goes, so the current port is not left pointing at
    // a disposed window.
    TbxSetPort(saved);
    TbxDisposeWindow(window);
    EXPECT_EQ(GetOpenPluginDialog(), nullptr);
}

} // namespace
