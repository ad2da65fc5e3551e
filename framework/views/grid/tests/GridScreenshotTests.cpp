// A window with a split grid (headers, footer, two selected ranges, the
// current cell's frame and a pane in a cell) beside a cell grid control,
// saved as a picture.
#include "framework/foundation/LinkedList.h"
#include "framework/views/grid/CellGridControl.h"
#include "framework/views/grid/tests/GridFixture.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "platform/screen/Png.h"

#include <filesystem>
#include <string>

namespace {

// A coloured block, as a control embedded in a cell would draw.
class Swatch : public Pane {
public:
    using Pane::Pane;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override {
        auto* copy = new Swatch(newSuperview);
        copy->CopyFrom(newSuperview, this, port);
        return copy;
    }
    void DrawContent(GraphicsPort* port) override {
        port->SetFillColorRGB(40, 120, 220);
        port->PaintRect(2, 2, width - 4, height - 4);
    }
};

class Pictures : public CellGridControl {
public:
    using CellGridControl::CellGridControl;
    void DrawItem(GraphicsPort* port, const void* item, bool isCurrent, bool) override {
        int32_t n = int32_t(ItemValue(item));
        port->SetFillColorRGB(uint8_t(60 + 25 * n), uint8_t(200 - 20 * n), 120);
        port->PaintRect(10, 8, cellWidth - 20, cellHeight - 16);
        port->SetPenColor(10);
        port->SetPenWidth(isCurrent ? 3 : 1);
        port->FrameRect(4, 3, cellWidth - 8, cellHeight - 6);
        port->SetPenWidth(1);
    }
};

using GridScreenshot = GridFixture;

TEST_F(GridScreenshot, ASplitGridBesideACellGridControl) {
    window = OpenWindow(660, 400);
    RectShape gridFrame(0, 0, 420, 380);
    grid = new CountingGrid(window, true, true, true, true, 8, 30, true, true, true, &gridFrame);
    ASSERT_TRUE(grid->InsertCellLine(true, 1, 170, false));
    grid->ScrollCells(0, 100, 1, 2, false);
    auto* swatch = new Swatch;
    grid->SetCellPane(2, 6, swatch, false, false);
    grid->SelectRange(CellRange(2, 2, 3, 4), 0, 2, 2, false);
    grid->AddSelectionRange(CellRange(4, 5, 4, 7), 4, 6, false);
    grid->SetSelectionShown(true);
    grid->SetCurrentCellShown(true);

    RectShape browserFrame(430, 0, 220, 380);
    auto* browser = new ScrollingView(window, true, false, &browserFrame);
    LinkedList items(-1);
    for (int32_t i = 1; i <= 7; ++i) items.AddLastValue(i);
    auto* pictures = new Pictures(browser, 100, 80, &items, 0, 0);
    browser->SetScrolledPane(pictures, true);
    pictures->SelectCell(5, false);
    RenderWindow();

    // The upper frame: the selected cells inverted, the others white; the
    // current cell's border inverted back inside the selection.
    EXPECT_EQ(CellPixel(2, 2), 0u);
    EXPECT_EQ(CellPixel(3, 4), 0u);
    EXPECT_EQ(CellPixel(1, 1), 0xFFFFFFu);
    EXPECT_EQ(CellPixel(4, 5), 0u);
    GridCellsView* area = Area();
    int32_t h, v;
    area->GetLocation(&h, &v);
    int32_t x = h + grid->ColumnPosition(4) - area->scrollX, y = v + grid->RowPosition(6) - area->scrollY;
    EXPECT_EQ(PixelAt(x + 1, y + 10), 0xFFFFFFu) << "the frame's inner pixel";
    EXPECT_EQ(PixelAt(x + 40, y + 10), 0u) << "the middle stays inverted";
    // The lower frame shows the selection too, scrolled; the pane has a
    // clone there.
    EXPECT_EQ(CellPixel(2, 6, 1, 2) & 0xFF, 220u);
    EXPECT_NE(grid->GetCellPane(2, 6, grid->FindCell(1, 2)), nullptr);
    // The split frame keeps the strips of its edge only.
    EXPECT_EQ(GridPane::Strip(grid->FindCell(1, 2), kGridColumnHeader), nullptr);
    EXPECT_EQ(GridPane::Strip(grid->FindCell(1, 1), kGridFooter), nullptr);
    EXPECT_NE(GridPane::Strip(grid->FindCell(1, 2), kGridFooter), nullptr);
    EXPECT_NE(GridPane::Strip(grid->FindCell(1, 2), kGridRowHeader), nullptr);

    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/grid_view.png"));
    delete browser;
}

} // namespace
