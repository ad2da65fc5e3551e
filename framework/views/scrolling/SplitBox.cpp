/*
 * Draws the two split handles and turns a press on either into a message to the superview; neither
 * handle moves or splits anything itself. For a drag, the message argument is the address of the
 * event as an integer, so the receiver has to cast it back. TrackDividerDrag is separate: it runs
 * a tracker to its end and then reads how far the mouse went.
 */
#include "framework/views/scrolling/SplitBox.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/View.h"
#include "framework/views/controls/DividerTracker.h"
#include "framework/views/controls/EventRecord.h"

namespace {

// The cursors over a handle: resizing across or along.
constexpr int32_t kVerticalCursor = 9011;
constexpr int32_t kHorizontalCursor = 9010;

} // namespace

int32_t TrackDividerDrag(Pane* pane, const EventRecord& event, int32_t start, int32_t minimum, int32_t maximum,
                         bool rows) {
    DividerTracker tracker(pane, event, start, minimum, maximum, rows);
    tracker.Track();
    int32_t startH, startV, currentH, currentV;
    tracker.GetStartPoint(&startH, &startV, 2);
    tracker.GetCurrentPoint(&currentH, &currentV, 2);
    // A press at v 40 with the pointer last at v 65 gives 25 with rows set; moving up or left
    // gives a negative number.
    return rows ? currentV - startV : currentH - startH;
}

SplitBox::SplitBox(View* superview, bool isVertical) : Pane(superview) {
    vertical = isVertical;
    cursorId = vertical ? kVerticalCursor : kHorizontalCursor;
}

void SplitBox::DrawContent(GraphicsPort* port) {
    port->DrawStandardElement(vertical ? 24 : 25, 0, 0, 0, width, height, nullptr, 0);
}

bool SplitBox::HandleMouseDown(EventRecord* event) {
    if (superview) superview->HandleMessage(this, -978, reinterpret_cast<intptr_t>(event));
    return true;
}

Pane* SplitBox::Clone(View* newSuperview, GraphicsPort* port) {
    // The orientation goes through the constructor, which also picks the matching cursor for the
    // copy.
    SplitBox* copy = new SplitBox(newSuperview, vertical);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

SplitterBar::SplitterBar(View* superview, bool isVertical) : Pane(superview) {
    vertical = isVertical;
    cursorId = vertical ? kVerticalCursor : kHorizontalCursor;
}

void SplitterBar::DrawContent(GraphicsPort* port) {
    // The face leaves its last pixel across the bar to the dividing line.
    int32_t w = vertical ? width - 1 : width, h = vertical ? height : height - 1;
    // In an upright bar 6 wide the face takes columns 0 to 4 and the line drawn last takes column
    // 5.
    port->DrawStandardElement(0, 0, 0, 0, w, h, nullptr, 0);
    port->DrawStandardElement(16, 0, 0, 0, w, h, nullptr, 0);
    port->SetPenWidth(1);
    port->SetPenColor(10);
    if (vertical)
        port->DrawLine(width - 1, 0, width - 1, height - 1);
    else
        port->DrawLine(0, height - 1, width - 1, height - 1);
}

bool SplitterBar::HandleMouseDown(EventRecord* event) {
    if (!superview) return true;
    // A multiple click sends 0 instead of the event, so the receiver of -975 must not read an
    // event from the argument.
    if (event->IsMultiClick())
        superview->HandleMessage(this, -975, 0);
    else
        superview->HandleMessage(this, -977, reinterpret_cast<intptr_t>(event));
    return true;
}

Pane* SplitterBar::Clone(View* newSuperview, GraphicsPort* port) {
    SplitterBar* copy = new SplitterBar(newSuperview, vertical);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}
