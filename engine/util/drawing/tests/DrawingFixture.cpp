#include "engine/util/drawing/tests/DrawingFixture.h"

#include "engine/util/UtilState.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"

void DrawingPort::SetUp() {
    TbxGetPort(&saved_);
    ClearDrawingLog();
    SetDrawingRecording(true);
    Open(400, 300);
}

void DrawingPort::TearDown() {
    SetDrawingRecording(false);
    ClearDrawingLog();
    TbxSetPort(saved_);
    if (open_) DetachPortSurface(&port_);
    if (port_.clipRgn) TbxDisposeRgn(port_.clipRgn);
    TbxResetInternationalSettings();
    ResetUtilState();
}

void DrawingPort::Open(int16_t width, int16_t height) {
    if (open_) DetachPortSurface(&port_);
    port_.portRect = Rect{0, 0, height, width};
    AttachPortSurface(&port_, width, height);
    open_ = true;
    TbxSetPort(&port_);
}

std::vector<std::string> DrawingPort::Recorded(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : DrawingLog())
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

uint32_t DrawingPort::Pixel(int32_t x, int32_t y) const {
    return TbxPortSurface(const_cast<GrafPtr>(&port_))->At(x, y);
}
