/*
 * Turns a value between 0 and a maximum into the geometry, drawing and mouse behaviour of a scroll
 * bar. ComputeThumb derives the thumb and track lengths and the arrow layout from size, maximum,
 * page size and look, and it must run again after a change to any of them, because the span
 * methods, hit testing and drawing read its results. TrackMouse does not write the value: it sends
 * relative amounts to the superview and reads the value again on each pass, so the receiver has to
 * move the bar through SetValue. Coordinates along the bar are shared by both orientations, and
 * only the final boxes differ.
 */
#include "framework/views/scrolling/ScrollBar.h"

#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/View.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/looks/Appearance.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/scrolling/Scroller.h"
#include "platform/toolbox/Events.h"

#include <algorithm>
#include <cstdlib>

namespace {

// How far across the bar the mouse may stray while it drags the thumb.
constexpr int32_t kThumbSlack = 32;
// Ticks between a press on an arrow or the track and the first repeat.
constexpr uint32_t kRepeatDelay = 10;

} // namespace

ScrollBar::ScrollBar(View* view, bool isHorizontal) : Pane(view) {
    // Must be set before SetSize, which uses it to decide which side is the length and which the
    // thickness.
    horizontal = isHorizontal;
    // Keeps the new bar far outside the visible area until its owner places it.
    MoveTo(-1000, -1000, false);
    SetSize(100, 100, false);
}

// A negative index means that no look is set for this pane, and the current one is used. The
// result can be null, which GetLookMetric handles.
Appearance* ScrollBar::GetLook() {
    int16_t index = GetEffectiveAppearanceIndex();
    return index >= 0 ? GetAppearance(index) : GetCurrentAppearance();
}

int32_t ScrollBar::GetLookMetric(int32_t index) {
    Appearance* look = GetLook();
    if (look) return look->GetMetric(index);
    static const int32_t kDefaults[5] = {0, 16, 16, 16, 0};
    return index >= 0 && index < 5 ? kDefaults[index] : 0;
}

// The look decides the thickness, so the caller's size across the bar is ignored: with the
// defaults, a vertical bar asked for 100 by 300 becomes 16 by 300. The pane is resized first
// because ComputeThumb reads width and height.
void ScrollBar::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    int32_t thickness = GetLookMetric(2);
    if (horizontal)
        Pane::SetSize(newWidth, thickness, redraw);
    else
        Pane::SetSize(thickness, newHeight, redraw);
    ComputeThumb();
}

void ScrollBar::SetAppearanceIndex(int16_t index) {
    Pane::SetAppearanceIndex(index);
    int32_t w = width, h = height;
    // The thickness may change with the look: apply the size again.
    width = height = -1;
    // Both old sides are passed, but only the length survives, as SetSize takes the thickness from
    // the new look.
    SetSize(w, h, false);
}

// A proportional thumb covers the share pageSize / (pageSize + maximum) of the track. With length
// 200, thickness 16, page 100 and maximum 300, the track is 200 - 32 + 2 = 170, the thumb 170 *
// 100 / 400 = 42, and 128 pixels of travel remain.
void ScrollBar::ComputeThumb() {
    int32_t a = Thickness();
    int32_t track = Length() - 2 * a + 2;
    int32_t minimum = GetLookMetric(3);
    int32_t thumb = minimum;
    if (pageSize > 0 && GetLookMetric(0) == 1) {
        // The sum and the product below are formed in 64 bits, since large documents could
        // overflow 32.
        int64_t whole = int64_t(pageSize) + maximum;
        thumb = whole > 0 ? int32_t(int64_t(std::max(track, 0)) * pageSize / whole) : minimum;
        thumb = std::max(thumb, minimum);
    }
    thumbLength = thumb;
    // This is the distance the thumb can travel. It turns negative when the bar is too short for
    // the smallest thumb, so code using it must clamp it or test for it.
    trackLength = track - thumb;
    arrowsTogether = GetLookMetric(4) != 0;
}

void ScrollBar::GetThumbSpan(int32_t* start, int32_t* end) {
    int32_t a = Thickness(), length = Length();
    // Maps the value onto the travel. With travel 128, thumb 42 and maximum 300, value 150 gives
    // 64 + 15 = 79 to 121, and value 300 ends at 185, exactly the end of the track. Without a
    // range the span is the whole area between the arrows.
    if (active && maximum > 0) {
        *start = int32_t(int64_t(std::max(trackLength, 0)) * value / maximum) + (arrowsTogether ? 0 : a - 1);
        *end = *start + thumbLength;
    } else if (arrowsTogether) {
        *start = 0, *end = length - 2 * a;
    } else {
        *start = a, *end = length - a;
    }
}

// Reports false for an empty part so that it is not drawn. At value 0 the thumb starts where the
// track does, and part 3 has no length.
bool ScrollBar::PartSpan(int32_t part, int32_t* start, int32_t* length) {
    int32_t a = Thickness(), whole = Length();
    int32_t trackBegin, trackEnd;
    GetTrackSpan(&trackBegin, &trackEnd);
    int32_t thumbStart, thumbEnd;
    GetThumbSpan(&thumbStart, &thumbEnd);
    int32_t from = 0, to = 0;
    switch (part) {
    case 1: from = arrowsTogether ? whole - 2 * a : 0, to = from + a; break;
    case 2: from = whole - a, to = whole; break;
    case 3: from = trackBegin, to = thumbStart; break;
    case 4: from = thumbEnd, to = trackEnd; break;
    case 5: from = thumbStart, to = thumbEnd; break;
    case 6: from = 0, to = whole; break;
    default: return false;
    }
    *start = from;
    *length = to - from;
    return to > from;
}

int32_t ScrollBar::HitPart(int32_t h, int32_t v) {
    if (!ContainsLocalPoint(h, v)) return 0;
    int32_t along = horizontal ? h : v, across = horizontal ? height : width, length = Length();
    // The arrows are tested before the thumb because the track reaches one pixel under them. A
    // thumb at value 0 starts on the first arrow's last pixel, and that pixel must count as the
    // arrow.
    if (along >= length - across) return 2;
    if (arrowsTogether ? along >= length - 2 * across : along <= across) return 1;
    int32_t start, end;
    GetThumbSpan(&start, &end);
    if (along >= start && along < end) return 5;
    // Points inside the thumb are already gone, so a point at or past its start lies behind it.
    return along >= start ? 4 : 3;
}

void ScrollBar::SetValue(int32_t newValue, bool redraw) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow;
    // maximum is a public field. The thumb's length does not depend on the value, so ComputeThumb
    // is not needed.
    value = std::clamp(newValue, 0, std::max(0, maximum));
    if (redraw) Refresh(true);
}

void ScrollBar::SetMaximum(int32_t newMaximum) {
    newMaximum = std::max(0, newMaximum);
    if (newMaximum == maximum) return;
    maximum = newMaximum;
    // The value is lowered before the redraw, so the thumb can't be placed past the end of its
    // track.
    if (value > maximum) value = maximum;
    ComputeThumb();
    Refresh(false);
}

void ScrollBar::SetPageSize(int32_t newPage) {
    if (newPage == pageSize) return;
    pageSize = newPage;
    ComputeThumb();
    Refresh(false);
}

void ScrollBar::SetActive(bool flag, bool redraw) {
    if (active == uint8_t(flag)) return;
    active = flag;
    Refresh(redraw);
}

void ScrollBar::SetDimmed(bool flag) {
    if (dimmed == uint8_t(flag)) return;
    dimmed = flag;
    Refresh(false);
}

ScrollBarDrawState ScrollBar::GetDrawState() {
    ScrollBarDrawState state;
    state.x = x, state.y = y, state.width = width, state.height = height;
    GetThumbSpan(&state.thumbStart, &state.thumbEnd);
    state.appearance = GetEffectiveAppearanceIndex();
    state.active = active, state.dimmed = dimmed, state.pressedPart = pressedPart;
    state.barEnabled = barEnabled, state.arrowsTogether = arrowsTogether;
    return state;
}

bool ScrollBar::GetChangedBox(const ScrollBarDrawState& before, RectShape* box) {
    ScrollBarDrawState now = GetDrawState();
    if (now == before) return false;
    // Takes the old state with the new thumb put in. If that equals the present state, the thumb's
    // position is the only difference.
    ScrollBarDrawState moved = before;
    moved.thumbStart = now.thumbStart, moved.thumbEnd = now.thumbEnd;
    int32_t begin, end;
    GetTrackSpan(&begin, &end);
    if (moved == now && active && !dimmed && end > begin) {
        // Only the thumb moved. The track parts fill their spans the same
        // way wherever they end, but for the edges the looks draw within two
        // pixels of where a part meets the thumb: what changed lies between
        // the old and new thumb, those edges included. The arrows, drawn
        // over the track's ends, keep their pixels.
        constexpr int32_t kEdge = 2;
        // A thumb going from 79..121 to 87..129 gives the box 77..131. Clamping to the track keeps
        // the margin from reaching past its ends.
        int32_t from = std::max(begin, std::min(before.thumbStart, now.thumbStart) - kEdge);
        int32_t to = std::min(end, std::max(before.thumbEnd, now.thumbEnd) + kEdge);
        // If clamping leaves nothing, the whole track is reported, because an empty box would hide
        // a real change.
        if (to <= from) from = begin, to = end;
        *box = horizontal ? RectShape(from, 0, to - from, height) : RectShape(0, from, width, to - from);
        return true;
    }
    *box = RectShape(0, 0, width, height);
    return true;
}

// The track reaches one pixel under each neighbouring arrow: 15 to 185 for length 200 and
// thickness 16. Its length must equal the track in ComputeThumb, or a thumb at the maximum would
// not end at the track's end.
void ScrollBar::GetTrackSpan(int32_t* begin, int32_t* end) {
    int32_t a = Thickness(), whole = Length();
    *begin = arrowsTogether ? 0 : a - 1;
    *end = arrowsTogether ? whole - 2 * a + 2 : whole - a + 1;
}

// The order matters: track and thumb first, then the arrows, which cover the pixel where the track
// runs under them, and last the element that spans the whole bar.
void ScrollBar::DrawContent(GraphicsPort* port) {
    if (dimmed) {
        port->SetPenWidth(1);
        port->SetPenColor(22);
        port->SetFillColor(17);
        port->DrawRect(0, 0, width, height);
        return;
    }
    auto state = [&](int32_t part) {
        if (!active) return int32_t(kElementDisabled);
        // A part looks pushed only while barEnabled is set, even if pressedPart names it.
        return pressedPart == part && barEnabled ? int32_t(kElementPushed) : int32_t(kElementNormal);
    };
    auto draw = [&](int32_t part, int32_t element) {
        int32_t start, length;
        if (!PartSpan(part, &start, &length)) return;
        // A part the clip leaves out would change no pixel.
        if (!port->IsRectShapeVisible(horizontal ? RectShape(start, 0, length, height) : RectShape(0, start, width, length)))
            return;
        if (horizontal)
            port->DrawStandardElement(element, state(part), start, 0, length, height, nullptr, 0);
        else
            port->DrawStandardElement(element, state(part), 0, start, width, length, nullptr, 0);
    };
    if (active) {
        draw(3, horizontal ? 19 : 20);
        draw(4, horizontal ? 19 : 20);
        draw(5, horizontal ? 21 : 22);
    } else {
        // No range: the whole track area is one strip of track.
        int32_t start, end;
        GetThumbSpan(&start, &end);
        if (end > start) {
            if (horizontal)
                port->DrawStandardElement(19, kElementDisabled, start, 0, end - start, height, nullptr, 0);
            else
                port->DrawStandardElement(20, kElementDisabled, 0, start, width, end - start, nullptr, 0);
        }
    }
    draw(1, horizontal ? 26 : 28);
    draw(2, horizontal ? 27 : 29);
    port->DrawStandardElement(23, active ? kElementNormal : kElementDisabled, 0, 0, width, height, nullptr, 0);
}

void ScrollBar::DrawNow() {
    if (scrollingView)
        scrollingView->DrawScrollBar(this);
    else
        Refresh(true);
}

// The step is negative towards the start. Without a scrolling view or a scrolled pane it is 0, and
// TrackMouse then sends nothing for arrows and track; dragging the thumb does not need it.
int32_t ScrollBar::LineOrPage(int32_t part) {
    Scroller* scroller = nullptr;
    if (scrollingView) scroller = scrollingView->GetScrolledPane(false);
    bool backwards = part == 1 || part == 3;
    int32_t step = 0;
    if (scroller) {
        if (part <= 2)
            step = horizontal ? scroller->GetHorizontalLineStep(backwards) : scroller->GetVerticalLineStep(backwards);
        else
            step = horizontal ? scroller->GetHorizontalPageStep(backwards) : scroller->GetVerticalPageStep(backwards);
    }
    return backwards ? -step : step;
}

bool ScrollBar::HandleMouseDown(EventRecord* event) { return TrackMouse(event); }

bool ScrollBar::TrackMouse(EventRecord* event) {
    // The press still counts as handled although the bar does nothing with it.
    if (dimmed || !active) return true;
    int32_t part = HitPart(event->x, event->y);
    if (part == 0) return true;
    SystemEnvironment* environment = GetSystemEnvironment();
    int32_t a = Thickness();
    int32_t pressAt = horizontal ? event->x : event->y;
    int32_t startValue = value, lastPosition = pressAt;
    uint32_t pressTick = environment ? environment->GetTicks() : 0;
    bool firstRepeat = true, inside = true;
    if (part == 5) {
        pressedPart = 5;
        DrawNow();
        // The thumb is drawn pushed once for the press. Clearing the part at once makes later
        // draws during the drag show it in its normal state.
        pressedPart = 0;
    } else {
        pressedPart = uint8_t(part);
        DrawNow();
    }
    // Pairs with the -971 after the loop. The loop must not return early, or the second message
    // would be missed.
    HandleMessage(this, -972, 0);
    int32_t code = horizontal ? -989 : -988;
    while (TbxStillDown()) {
        int32_t h = 0, v = 0;
        GetMouseLocation(&h, &v);
        int32_t along = horizontal ? h : v, across = horizontal ? v : h;
        int32_t amount = 0;
        if (part == 5) {
            int32_t low = arrowsTogether ? 0 : a - 1;
            int32_t high = (arrowsTogether ? 0 : a - 1) + trackLength + thumbLength + 1;
            int32_t position = std::clamp(along, low, std::max(low, high));
            int32_t thickness = horizontal ? height : width;
            // Beyond the slack the drag pauses: the value stays where it was, and following
            // resumes when the mouse comes back.
            bool strayed = across < -kThumbSlack || across > thickness + kThumbSlack;
            if (strayed || position == lastPosition || trackLength <= 0) continue;
            // Measured from the press and not from the last step, so rounding does not add up. The
            // last term makes it relative to the current value. With start 150, maximum 300 and
            // travel 128, moving 10 pixels gives 23 and the value 173; at 20 pixels it is 46 - 23
            // = 23 more, which gives 196.
            amount = int32_t(int64_t(position - pressAt) * maximum / trackLength) + (startValue - value);
            bool backwardsMove = position < lastPosition;
            lastPosition = position;
            // Drops a step that would go against the mouse's latest movement, which can arise when
            // the receiver set a value other than the one asked for.
            if (amount == 0 || (amount < 0) != backwardsMove) continue;
        } else {
            if (firstRepeat) {
                // The unsigned difference stays right when the tick counter wraps. Without an
                // environment there is no delay.
                if (environment && environment->GetTicks() - pressTick < kRepeatDelay) continue;
                firstRepeat = false;
            }
            int32_t now = HitPart(h, v);
            // With both arrows at one end, a thumb that has come under the mouse does not stop the
            // repeat. With an arrow at each end it does.
            if (arrowsTogether && now == 5 && (part == 3 || part == 4)) now = part;
            bool nowInside = now == part;
            if (nowInside != inside) {
                inside = nowInside;
                pressedPart = inside ? uint8_t(part) : 0;
                DrawNow();
            }
            // Leaving the part only suspends the repeat; the loop goes on watching until the
            // button is released.
            if (!inside) continue;
            amount = LineOrPage(part);
        }
        // Added in 64 bits so that a large amount can't wrap round and pass the range test.
        int64_t reached = int64_t(value) + amount;
        if (amount != 0 && reached >= 0 && reached <= maximum && superview)
            superview->HandleMessage(this, code, amount);
        else if (amount != 0 && superview && part == 5) {
            // A drag past an end scrolls to that end.
            int32_t rest = amount < 0 ? -value : maximum - value;
            if (rest) superview->HandleMessage(this, code, rest);
        }
    }
    HandleMessage(this, -971, 0);
    pressedPart = 0;
    Refresh(true);
    return true;
}

Pane* ScrollBar::Clone(View* newSuperview, GraphicsPort* port) {
    ScrollBar* copy = new ScrollBar(newSuperview, horizontal);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

// The source must be a ScrollBar, as the cast is not checked. The scrolling view and the pressed
// part are not copied, so the copy draws through Refresh until a scrolling view is assigned to it.
void ScrollBar::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    Pane::CopyFrom(newSuperview, source, port);
    auto* from = static_cast<ScrollBar*>(source);
    maximum = from->maximum;
    value = from->value;
    pageSize = from->pageSize;
    horizontal = from->horizontal;
    barEnabled = from->barEnabled;
    active = from->active;
    dimmed = from->dimmed;
    // Must come last: it needs the copied orientation, maximum and page size to derive the lengths
    // and the arrow layout, which are not copied themselves.
    ComputeThumb();
}
