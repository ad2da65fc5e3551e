/*
 * Gives each drawing test a port with a surface of its own, reads back what was drawn as recorded
 * lines or as pixels, and builds test pictures in memory. SetUp opens a 400 by 300 surface, and a
 * test may call Open again for another size. The flag open_ tells Open and TearDown whether a
 * surface has to be detached first.
 */
#include "engine/util/drawing/tests/DrawingFixture.h"

#include "engine/forms/looks/Looks.h"
#include "engine/util/UtilState.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"

#include <cstring>

void DrawingPort::SetUp() {
    ResetCurrentLook();
    // Saved before Open makes port_ current, or TearDown would have nothing to go back to.
    TbxGetPort(&saved_);
    ClearDrawingLog();
    SetDrawingRecording(true);
    Open(400, 300);
}

void DrawingPort::TearDown() {
    SetDrawingRecording(false);
    ClearDrawingLog();
    // The earlier port becomes current first, so the current port is not the one whose surface and
    // clip region go next.
    TbxSetPort(saved_);
    if (open_) DetachPortSurface(&port_);
    if (port_.clipRgn) TbxDisposeRgn(port_.clipRgn);
    TbxResetInternationalSettings();
    ResetUtilState();
}

void DrawingPort::Open(int16_t width, int16_t height) {
    if (open_) DetachPortSurface(&port_);
    // A Rect runs top, left, bottom, right, so the height stands before the width.
    port_.portRect = Rect{0, 0, height, width};
    AttachPortSurface(&port_, width, height);
    open_ = true;
    TbxSetPort(&port_);
}

// With the prefix "RGB", the line "RGBForeColor 0 0 0" comes back as "ForeColor 0 0 0".
std::vector<std::string> DrawingPort::Recorded(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : DrawingLog())
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

uint32_t DrawingPort::Pixel(int32_t x, int32_t y) const {
    return TbxPortSurface(const_cast<GrafPtr>(&port_))->At(x, y);
}

namespace {
void PutWord(std::vector<uint8_t>& out, uint16_t word) {
    out.push_back(uint8_t(word >> 8));
    out.push_back(uint8_t(word));
}
} // namespace

Handle PictureOfPixels(const std::vector<uint32_t>& pixels, int16_t width, int16_t height) {
    // Two bytes for the size word and eight for the frame; the size is filled in last, when the
    // length is known.
    std::vector<uint8_t> out(10, 0);
    const int16_t frame[4] = {0, 0, height, width};
    std::memcpy(out.data() + 2, frame, sizeof frame);
    PutWord(out, 0x0011);
    PutWord(out, 0x02FF);
    PutWord(out, 0x0C00);
    out.insert(out.end(), 24, 0);
    AppendDirectBitsOpcode(out, pixels.data(), width, height, Rect{0, 0, height, width});
    // Pads to an even length, so the closing word starts on a word boundary.
    if (out.size() & 1) out.push_back(0);
    PutWord(out, 0x00FF);
    const int16_t size = int16_t(out.size());
    std::memcpy(out.data(), &size, 2);
    Handle picture = TbxNewHandle(int32_t(out.size()));
    std::memcpy(TbxDeref(picture), out.data(), out.size());
    return picture;
}
