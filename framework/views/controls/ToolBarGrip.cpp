/*
 * Draws a grip element over the whole pane and hands a mouse press to the superview as a message;
 * a clone repeats this setup for its new superview.
 */
#include "framework/views/controls/ToolBarGrip.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/EventRecord.h"

namespace {

constexpr int32_t kElementGrip = 14;

} // namespace

ToolBarGripControl::ToolBarGripControl(View* superview) : CommandControl(superview, 0) {
    cursorId = kGripCursorId;
    EnableTips(false);
}

void ToolBarGripControl::DrawControl(GraphicsPort* port, int32_t) {
    port->DrawStandardElement(kElementGrip, 0, 0, 0, width, height, nullptr, 0);
}

bool ToolBarGripControl::HandleMouseDown(EventRecord* event) {
    // The receiver has to cast the argument back to an EventRecord*.
    if (superview) superview->HandleMessage(this, kMessageGripClicked, reinterpret_cast<intptr_t>(event));
    return true;
}

Pane* ToolBarGripControl::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new ToolBarGripControl(newSuperview);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}
