/*
 * Gives each view test fresh input, windows, traps and graphics under a clock the test drives, and
 * undoes all of it afterwards. Windows opened here are kept in a list that owns them until
 * teardown deletes them or a test takes one out. The views are deleted first, while graphics still
 * runs, and the layers below are reset after them. The remaining helpers make a press event and
 * read or clear a window's update region.
 */
#include "framework/views/tests/ViewFixture.h"

#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/ViewsGlobals.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <algorithm>

void ViewFixture::SetUp() {
    EventQueueReset();
    win32::ResetInput();
    ClockUseManual(100);
    TbxResetTrapTable();
    TbxResetWindows();
    InitGraphics();
}

void ViewFixture::TearDown() {
    for (WindowView* view : windows) delete view;
    windows.clear();
    TbxResetWindows();
    TbxResetDevices();
    ShutdownGraphics();
    ResetGraphicsGlobals();
    ResetViewsGlobals();
    TbxResetTrapTable();
    EventQueueReset();
    win32::ResetInput();
    ClockUseReal();
}

WindowView* ViewFixture::OpenWindow(int32_t width, int32_t height) {
    auto* view = new WindowView(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
    windows.push_back(view);
    view->MoveTo(50, 60, false);
    view->SetSize(width, height, false);
    view->SetVisible(true);
    return view;
}

// A test that deletes a window itself must call this, or TearDown would delete it a second time.
void ViewFixture::Forget(WindowView* view) {
    windows.erase(std::remove(windows.begin(), windows.end(), view), windows.end());
}

EventRecord ViewFixture::Press(int32_t h, int32_t v) {
    ToolboxEvent event{};
    event.kind = kMouseDown;
    event.where = Point{int16_t(v), int16_t(h)};
    return EventRecord(event);
}

void ViewFixture::ValidateWhole(WindowView* view) { win32::ValidateRect(view->GetHwnd(), nullptr); }

bool ViewFixture::UpdateRegionEmpty(WindowView* view) {
    return TbxEmptyRgn(AsWindowRecord(view->GetWindow())->updateRgn);
}

std::vector<int> ViewFixture::UpdateBox(WindowView* view) {
    BandList bands = ReadRegionBands(AsWindowRecord(view->GetWindow())->updateRgn);
    if (bands.empty()) return {};
    // Starts from the 16-bit limits, so the first band replaces both.
    int left = 32767, right = -32768;
    for (const RegionBand& band : bands) {
        left = std::min<int>(left, band.spans.front());
        right = std::max<int>(right, band.spans.back());
    }
    // The region is in screen coordinates; a left edge of 60 with the content at 50 is returned as
    // 10. The order is left, top, right, bottom.
    Rect content = TbxWindowContentRect(view->GetWindow());
    return {left - content.left, bands.front().top - content.top, right - content.left,
            bands.back().bottom - content.top};
}
