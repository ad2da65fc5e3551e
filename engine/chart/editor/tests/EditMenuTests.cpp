// The Edit menu's Paste over a selected chart: a picture goes into the
// selected series of a picture chart, and anywhere else becomes an object.
#include "engine/chart/editor/EditMenu.h"

#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

namespace {

using EditMenu = ChartDialogFixture;

// A 40 x 30 picture on the system clipboard, alone.
void PutPictureOnClipboard() {
    // Rect lists top, left, bottom, right, so this frame is 40 wide and 30 high. The width of 40
    // later identifies the pasted picture.
    const Rect frame{0, 0, 30, 40};
    const Handle picture = TbxOpenPicture(&frame);
    TbxPaintRect(&frame);
    TbxClosePicture();
    // The old contents go first, because a put adds its kind to whatever the scrap already holds.
    TbxZeroScrap();
    PutScrapHandle(MakeFourCharCode("PICT"), picture);
    // The picture handle is still this function's to dispose after the put.
    TbxDisposeHandle(picture);
    ClearClipboardState();
}

int32_t PictureWidth(Handle picture) {
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    return frame.right - frame.left;
}

} // namespace

TEST_F(EditMenu, PasteFillsAPictureChartsSelectedSeriesOnly) {
    const struct {
        uint8_t type;
        // Only a picture chart (type 3) with a series selected takes the picture in. Dropping
        // either condition, as the other two cases do, must give an object.
        bool seriesSelected;
        bool intoSeries;
    } cases[] = {{3, true, true}, {3, false, false}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << (c.seriesSelected ? " series" : " nothing"));
        // Each case starts from an empty area, so the object counts below are the chart alone (1)
        // or the chart and the paste (2).
        ClearAreaContent(area);
        InitAreaContentObjects(area, nullptr);
        const Handle chart = AddSelectedChart(c.type);
        const Handle record = ChartRecordOf(chart);
        if (c.seriesSelected) SetChartPartState(area, MakePart(kPartSeries, 2), chart);
        // The picture of the unselected series is noted before the paste for comparison; a type 2
        // chart is not asked for one.
        const Handle first = c.type == 3 ? SeriesPicture(record, 1) : Handle(0);
        PutPictureOnClipboard();
        GetMenuHandler(area, 3, 5);
        if (c.intoSeries) {
            EXPECT_EQ(ObjectListCount(area->objectList), 1) << "no new object";
            ASSERT_NE(SeriesPicture(record, 2), 0u);
            EXPECT_EQ(PictureWidth(SeriesPicture(record, 2)), 40);
            EXPECT_EQ(SeriesPicture(record, 1), first) << "the other series keeps its picture";
            EXPECT_TRUE(area->modified);
            EXPECT_TRUE(ObjectFlags(chart) & kObjectChanged);
        } else {
            ASSERT_EQ(ObjectListCount(area->objectList), 2) << "pasted as an object";
            EXPECT_EQ(ObjectKind(ObjectListAt(area->objectList, 1)), kObjectPicture);
            // Series 2 may already have a picture of its own, so its width is checked rather than
            // its absence.
            if (c.type == 3 && SeriesPicture(record, 2)) {
                EXPECT_NE(PictureWidth(SeriesPicture(record, 2)), 40);
            }
        }
    }
}
