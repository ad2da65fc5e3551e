/*
 * Arranges a scrolled pane among its strips, corners, boxes, bars and split boxes, and moves the
 * strips along as the content scrolls. Setters change one part and, when asked, end in Layout,
 * which measures the shown parts, gives the content what is left and then places the rest around
 * it. Split moves everything into a new child table view and clones that child. Halves can be
 * split again, which makes a tree linked downwards by the halves and upwards by owner; requests
 * climb to the root and come back down through it. The named fields are plain pointers kept beside
 * the subview list, so a step that moves, destroys or copies subviews must bring them up to date
 * as well.
 */
#include "framework/views/tables/TableView.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/looks/Appearance.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/SplitBox.h"

#include <algorithm>

namespace {

// The splitter's thickness, and the room a split box takes beside its bar.
constexpr int32_t kSplitterSize = 5;

// Close runs before the delete, while the object is still complete. Null is accepted, so callers
// need not test optional panes.
void Destroy(Pane* pane) {
    if (!pane) return;
    pane->Close();
    delete pane;
}

// Out of sight, with no size.
void Park(Pane* pane) {
    // The visible flag is left alone: a parked pane still counts as shown but measures 0, and the
    // next Layout can bring it back by giving it a place and a size.
    pane->MoveTo(-1000, -1000, false);
    pane->SetSize(0, 0, false);
}

// A missing or hidden pane measures 0, which is how it gives up its room in Layout without a
// separate case.
int32_t WidthOf(Pane* pane) { return pane && pane->visible ? pane->width : 0; }
int32_t HeightOf(Pane* pane) { return pane && pane->visible ? pane->height : 0; }

// The size of a corner where strips of height h and width w meet, by its
// mode; false when the corner has no size.
bool CornerSize(int32_t mode, int32_t h, int32_t w, int32_t* outW, int32_t* outH) {
    bool shown = false;
    // Where one strip is missing, modes 0, 1 and 4 borrow the other strip's thickness and make the
    // corner square: mode 0 with h 20 and w 0 gives 20 by 20. Modes 2 and 3 show a corner only
    // when exactly one strip is there, mode 5 only when both are.
    switch (mode) {
    case 0: shown = h > 0, *outW = w ? w : h, *outH = h; break;
    case 1: shown = w > 0, *outW = w, *outH = h ? h : w; break;
    case 2: shown = h > 0 && w == 0, *outW = h, *outH = h; break;
    case 3: shown = w > 0 && h == 0, *outW = w, *outH = w; break;
    case 4:
        shown = h > 0 || w > 0;
        *outW = w && h ? w : w ? w : h;
        *outH = w && h ? h : h ? h : w;
        break;
    case 5: shown = h > 0 && w > 0, *outW = w, *outH = h; break;
    // An unknown mode leaves the outputs unwritten and reports no size, so callers must set them
    // beforehand and test the result.
    default: break;
    }
    return shown;
}

} // namespace

TableView::TableView(View* superview, bool verticalBar, bool horizontalBar, bool verticalSplitBox,
                     bool horizontalSplitBox, const Shape* frame)
    : ScrollingView(superview, verticalBar, horizontalBar, frame) {
    // The base constructor has already dealt with the bars, which matters because a split box is
    // created at once only if its bar exists; otherwise just the wish is kept. Virtual calls made
    // here reach this class's own versions, not a subclass's.
    SetVerticalSplitBox(verticalSplitBox, true);
    SetHorizontalSplitBox(horizontalSplitBox, true);
}

TableView::~TableView() {
    // The View part deletes every subview; forget the ones named here.
    firstHalf = secondHalf = nullptr;
    splitter = nullptr;
    horizontalSplitBox = verticalSplitBox = nullptr;
    std::fill(std::begin(attached), std::end(attached), nullptr);
}

// The names are cleared before the base class closes, so nothing called during the closing can
// reach a pane through them.
void TableView::Close() {
    firstHalf = secondHalf = nullptr;
    splitter = nullptr;
    horizontalSplitBox = verticalSplitBox = nullptr;
    std::fill(std::begin(attached), std::end(attached), nullptr);
    ScrollingView::Close();
}

// --- Bars and split boxes ---

SplitBox* TableView::ShowSplitBox(SplitBox* box, bool show, bool vertical, ScrollBar* bar, uint8_t* wanted) {
    // A box that exists and a box still waiting for its bar count as the same wish, so asking
    // twice changes nothing and creates no second box.
    bool wish = box || *wanted;
    if (show == wish) return box;
    if (!show) {
        Destroy(box);
        *wanted = 0;
        return nullptr;
    }
    // A split box exists only beside a bar. Without one the wish is stored, and the scroll bar
    // setters fulfil it when the bar appears.
    if (!bar) {
        *wanted = 1;
        return box;
    }
    return new SplitBox(this, vertical);
}

void TableView::SetHorizontalSplitBox(bool show, bool relayout) {
    // After a split the bars belong to the halves, so the request goes to both; a half that is
    // split itself passes it on in the same way.
    if (firstHalf) {
        firstHalf->SetHorizontalSplitBox(show, relayout);
        secondHalf->SetHorizontalSplitBox(show, relayout);
        return;
    }
    horizontalSplitBox = ShowSplitBox(horizontalSplitBox, show, false, horizontalBar, &horizontalSplitBoxWanted);
    if (relayout) Layout(false);
}

void TableView::SetVerticalSplitBox(bool show, bool relayout) {
    if (firstHalf) {
        firstHalf->SetVerticalSplitBox(show, relayout);
        secondHalf->SetVerticalSplitBox(show, relayout);
        return;
    }
    verticalSplitBox = ShowSplitBox(verticalSplitBox, show, true, verticalBar, &verticalSplitBoxWanted);
    if (relayout) Layout(false);
}

void TableView::SetHorizontalScrollBar(bool show, bool relayout) {
    if (firstHalf) {
        firstHalf->SetHorizontalScrollBar(show, relayout);
        secondHalf->SetHorizontalScrollBar(show, relayout);
        return;
    }
    // The base class is told not to lay out, because the split box must first be brought in line
    // with the bar; one Layout at the end then covers both.
    ScrollingView::SetHorizontalScrollBar(show, false);
    if (horizontalBar && horizontalSplitBoxWanted) {
        horizontalSplitBox = new SplitBox(this, false);
        horizontalSplitBoxWanted = 0;
    } else if (!horizontalBar && horizontalSplitBox) {
        // The box goes with its bar. The wanted flag is not set here, so showing the bar again
        // does not bring the box back by itself.
        Destroy(horizontalSplitBox);
        horizontalSplitBox = nullptr;
    }
    if (relayout) Layout(false);
}

void TableView::SetVerticalScrollBar(bool show, bool relayout) {
    if (firstHalf) {
        firstHalf->SetVerticalScrollBar(show, relayout);
        secondHalf->SetVerticalScrollBar(show, relayout);
        return;
    }
    ScrollingView::SetVerticalScrollBar(show, false);
    if (verticalBar && verticalSplitBoxWanted) {
        verticalSplitBox = new SplitBox(this, true);
        verticalSplitBoxWanted = 0;
    } else if (!verticalBar && verticalSplitBox) {
        Destroy(verticalSplitBox);
        verticalSplitBox = nullptr;
    }
    if (relayout) Layout(false);
}

// --- Attached panes ---

void TableView::SetAttached(int32_t place, Pane* pane, bool relayout) {
    // Setting the pane that is already there must not destroy it. For a different pane the slot is
    // emptied before the old one is closed, so code running during the closing does not find a
    // dying pane in it. The view owns what it is given, and null just clears the place.
    if (attached[place] != pane) {
        Pane* old = attached[place];
        attached[place] = nullptr;
        Destroy(old);
    }
    attached[place] = pane;
    if (pane) pane->SetSuperview(this);
    if (relayout) Layout(false);
}

void TableView::ShowAttached(int32_t place, bool flag, bool relayout) {
    if (attached[place]) attached[place]->SetVisible(flag);
    if (relayout) Layout(false);
}

Pane* TableView::DetachAttached(int32_t place) {
    // The caller takes over the pane. It remains a subview of this view until it is moved
    // elsewhere, and no layout runs, so its room is released only at the next Layout.
    Pane* pane = attached[place];
    attached[place] = nullptr;
    return pane;
}

void TableView::SetCornerMode(int32_t corner, int32_t mode) {
    // The corner indexes the array directly and must be 0 to 3. An unchanged mode skips the
    // layout.
    if (cornerModes[corner] == uint8_t(mode)) return;
    cornerModes[corner] = uint8_t(mode);
    Layout(false);
}

void TableView::SetSplitMinimum(int32_t h, int32_t v) {
    // A negative value switches the limit off. Nothing is laid out here; the new values count from
    // the next Layout, Split or MoveSplitter.
    splitMinimumH = h;
    splitMinimumV = v;
}

Scroller* TableView::GetScrolledPane(bool ask) {
    if (ask) {
        // The word starts at 0 because HandleMessage may return without writing it, and because a
        // split view reads it to decide whether to ask its second half. The request climbs to the
        // root first, so the answer may come from another half than this one.
        intptr_t word = 0;
        HandleMessage(this, -974, reinterpret_cast<intptr_t>(&word));
        return reinterpret_cast<Scroller*>(word);
    }
    if (scrolledPane) return scrolledPane;
    return firstHalf ? firstHalf->GetScrolledPane(false) : nullptr;
}

// --- Layout ---

void TableView::LayoutSplit() {
    bool across = splitOrientation == 0;
    int32_t extent = across ? width : height;
    int32_t s1 = across ? firstHalf->width : firstHalf->height;
    int32_t s2 = across ? secondHalf->width : secondHalf->height;
    // The halves still hold their sizes from the last layout, and these give the ratio. With s1
    // 100 and s2 195 the total is 300; if the extent grows to 600, first becomes 100 + 300 * 100 /
    // 300 = 200 and second 395. The product is taken in 64 bits so that large sizes do not
    // overflow.
    int32_t total = s1 + s2 + kSplitterSize;
    // The splitter keeps its proportional place.
    int32_t first = total > 0 ? s1 + int32_t(int64_t(extent - total) * s1 / total) : 0;
    first = std::clamp(first, 0, std::max(0, extent - kSplitterSize));
    int32_t second = std::max(0, extent - first - kSplitterSize);
    if (across) {
        firstHalf->MoveTo(0, 0, false);
        firstHalf->SetSize(first, height, false);
        splitter->MoveTo(first, 0, false);
        splitter->SetSize(kSplitterSize, height, false);
        secondHalf->MoveTo(first + kSplitterSize, 0, false);
        secondHalf->SetSize(second, height, false);
    } else {
        firstHalf->MoveTo(0, 0, false);
        firstHalf->SetSize(width, first, false);
        splitter->MoveTo(0, first, false);
        splitter->SetSize(width, kSplitterSize, false);
        secondHalf->MoveTo(0, first + kSplitterSize, false);
        secondHalf->SetSize(width, second, false);
    }
}

void TableView::LayoutCorners(int32_t t, int32_t l, int32_t b, int32_t r) {
    struct Spot {
        int32_t place, corner, h, w;
        bool right, bottom;
    } spots[] = {
        {kTopLeftCorner, kTopLeft, t, l, false, false},
        {kTopRightCorner, kTopRight, t, r, true, false},
        {kBottomLeftCorner, kBottomLeft, b, l, false, true},
        {kBottomRightCorner, kBottomRight, b, r, true, true},
    };
    for (const Spot& spot : spots) {
        Pane* corner = attached[spot.place];
        if (!corner || !corner->visible) continue;
        int32_t w = 0, h = 0;
        // A corner without a size is parked rather than hidden, so its visible flag keeps saying
        // what the user of the view asked for.
        if (!CornerSize(cornerModes[spot.corner], spot.h, spot.w, &w, &h)) {
            Park(corner);
            continue;
        }
        corner->MoveTo(spot.right ? width - w : 0, spot.bottom ? height - h : 0, false);
        corner->SetSize(w, h, false);
    }
}

void TableView::LayoutStrips(int32_t t, int32_t l, int32_t b, int32_t r, int32_t vb, int32_t hb) {
    Scroller* content = scrolledPane;
    int32_t cw = content->width, ch = content->height;
    // Strips start after the strip they meet or, if that one is missing, after the corner standing
    // there. With no left strip and a top left corner 20 wide, the top strip starts at 20. The
    // corners must therefore have been laid out already.
    int32_t x0 = l ? l : WidthOf(attached[kTopLeftCorner]);
    int32_t x1 = width - vb - (r ? r : WidthOf(attached[kTopRightCorner]));
    int32_t y0 = t ? t : HeightOf(attached[kTopLeftCorner]);
    int32_t y1 = height - hb - (b ? b : HeightOf(attached[kBottomLeftCorner]));
    struct Strip {
        int32_t place, h, v, w, ht;
        bool horizontal;
    } strips[] = {
        {kTopStrip, x0, 0, x1 - x0, t, true},
        {kBottomStrip, x0, t + ch, x1 - x0, b, true},
        {kLeftStrip, 0, y0, l, y1 - y0, false},
        {kRightStrip, l + cw, y0, r, y1 - y0, false},
    };
    for (const Strip& s : strips) {
        Pane* strip = attached[s.place];
        if (!strip || !strip->visible) continue;
        strip->MoveTo(s.h, s.v, false);
        // A small view can make x1 - x0 or y1 - y0 negative, hence the floor at 0.
        strip->SetSize(std::max(0, s.w), std::max(0, s.ht), false);
        // This test guards the cast below: only panes that report a scroll offset are treated as
        // scrollers. Others are placed and sized but do not scroll.
        if (!strip->HasScrollOffset()) continue;
        // A scrolling strip shows the content's extent on its axis.
        auto* scroller = static_cast<Scroller*>(strip);
        if (s.horizontal) {
            scroller->SetImageSize(content->imageWidth, scroller->imageHeight, false, false);
            scroller->ScrollToH(content->scrollX, false, false);
        } else {
            scroller->SetImageSize(scroller->imageWidth, content->imageHeight, false, false);
            scroller->ScrollToV(content->scrollY, false, false);
        }
    }
}

void TableView::Layout(bool redraw) {
    // A split view only divides its area between the halves; their bars and strips are not placed
    // here.
    if (firstHalf) {
        LayoutSplit();
        Refresh(false);
        return;
    }
    Scroller* content = scrolledPane;
    if (!content) return;
    int32_t t = HeightOf(attached[kTopStrip]), l = WidthOf(attached[kLeftStrip]);
    int32_t b = HeightOf(attached[kBottomStrip]), r = WidthOf(attached[kRightStrip]);
    int32_t hb = horizontalBar ? horizontalBar->height : 0, vb = verticalBar ? verticalBar->width : 0;
    sizeBox = FillsWindow();
    int32_t room = 0;
    // The metric is read only when the two thicknesses differ, so at least one bar exists: if the
    // horizontal one is missing, hb is 0, vb is not, and the vertical bar can be used. Both bar
    // lengths below are shortened by this room.
    if (hb != vb && sizeBox) room = horizontalBar ? horizontalBar->GetLookMetric(2) : verticalBar->GetLookMetric(2);
    int32_t cw = std::max(0, width - vb - r - l), ch = std::max(0, height - hb - b - t);
    content->MoveTo(l, t, false);
    content->SetSize(cw, ch, false);
    // The content is fitted before the bars, since the scroll ranges below are worked out from its
    // image size after this call.
    FitContent(content, cw, ch);

    if (Pane* box = attached[kVerticalBarBox]) {
        box->MoveTo(width - vb, 0, false);
        box->SetSize(vb, box->height, false);
    }
    if (Pane* box = attached[kHorizontalBarBox]) {
        box->MoveTo(0, height - hb, false);
        box->SetSize(box->width, hb, false);
    }
    if (Pane* box = attached[kBarCornerBox]) {
        if (hb == 0) {
            Park(box);
        } else {
            box->MoveTo(width - vb, height - hb, false);
            box->SetSize(vb, hb, false);
        }
    }
    bool both = horizontalBar && verticalBar;
    if (verticalBar) {
        int32_t top = HeightOf(attached[kVerticalBarBox]);
        if (verticalSplitBox) {
            // With a minimum of half the height or more there is no room for two halves, so the
            // box is put away: at height 200 a minimum of 100 parks it and 99 does not. A parked
            // box takes nothing from the bar.
            if (splitMinimumV >= 0 && splitMinimumV >= height / 2) {
                Park(verticalSplitBox);
            } else {
                verticalSplitBox->MoveTo(width - vb, top, false);
                verticalSplitBox->SetSize(vb, kSplitterSize, false);
                top += kSplitterSize;
            }
        }
        // If the view grew or the image shrank, the old offset may lie past the end. With an image
        // of 500 and ch 300 the range is 200, so an offset of 250 is pulled back to 200 before the
        // bar is given its values.
        int32_t range = std::max(0, content->imageHeight - ch);
        if (range < content->scrollY) content->ScrollToV(range, false, false);
        // The bar gets what is left below the box and the split box, and one pixel more when both
        // bars exist. With height 300, hb 15, top 5, both bars and no room kept, its length is
        // 281.
        FitBar(verticalBar, width - vb, top, vb, height - hb - top + (both ? 1 : 0) - room, content->imageHeight, ch,
               content->scrollY);
    }
    if (horizontalBar) {
        int32_t left = WidthOf(attached[kHorizontalBarBox]);
        if (horizontalSplitBox) {
            if (splitMinimumH >= 0 && splitMinimumH >= width / 2) {
                Park(horizontalSplitBox);
            } else {
                horizontalSplitBox->MoveTo(left, height - hb, false);
                horizontalSplitBox->SetSize(kSplitterSize, hb, false);
                left += kSplitterSize;
            }
        }
        int32_t range = std::max(0, content->imageWidth - cw);
        if (range < content->scrollX) content->ScrollToH(range, false, false);
        FitBar(horizontalBar, left, height - hb, width - vb - left + (both ? 1 : 0) - room, hb, content->imageWidth,
               cw, content->scrollX);
    }
    // Corners come before strips, because LayoutStrips measures the corners where a strip is
    // missing. Both come after the content, whose final size and offset the strips take over.
    LayoutCorners(t, l, b, r);
    LayoutStrips(t, l, b, r, vb, hb);
    if (IsVisible()) Refresh(redraw);
}

// --- Scrolling with the strips ---

void TableView::OffsetScrolledPane(int32_t dh, int32_t dv) {
    ScrollingView::OffsetScrolledPane(dh, dv);
    for (int32_t place : {kTopStrip, kBottomStrip, kLeftStrip, kRightStrip}) {
        Pane* strip = attached[place];
        if (!strip || !strip->HasScrollOffset()) continue;
        bool horizontal = place == kTopStrip || place == kBottomStrip;
        // Each strip follows on its own axis only; a purely vertical scroll leaves the top and
        // bottom strips alone.
        if (horizontal ? dh : dv)
            static_cast<Scroller*>(strip)->OffsetScrollPosition(horizontal ? dh : 0, horizontal ? 0 : dv);
    }
}

void TableView::ScrollContentInPort(GraphicsPort* port, int32_t dh, int32_t dv) {
    ScrollingView::ScrollContentInPort(port, dh, dv);
    for (int32_t place : {kTopStrip, kBottomStrip, kLeftStrip, kRightStrip}) {
        Pane* strip = attached[place];
        if (!strip || !strip->HasScrollOffset()) continue;
        bool horizontal = place == kTopStrip || place == kBottomStrip;
        int32_t sh = horizontal ? dh : 0, sv = horizontal ? 0 : dv;
        if (!sh && !sv) continue;
        auto* scroller = static_cast<Scroller*>(strip);
        if (!strip->IsVisible()) {
            // A strip that cannot be seen is not drawn, but its offset still moves, so it matches
            // the content when it is shown again.
            scroller->OffsetScrollPosition(sh, sv);
            continue;
        }
        // The origin already counts in the coming scroll: a strip at 40 with scrollX 100 and sh 20
        // gets 40 - 100 - 20 = -80. It is restored after each strip so that the offsets do not add
        // up.
        port->OffsetOrigin(strip->locationH - scroller->scrollX - sh, strip->locationV - scroller->scrollY - sv);
        scroller->ScrollAndUpdate(port, sh, sv);
        port->RestoreOrigin();
    }
}

// --- Messages ---

bool TableView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (!superview) return false;
    switch (code) {
    case -983:
        // The sender tells the direction. A request from the owner is on its way down and is
        // handled here; one from this view's own content is also settled here. Anything else
        // climbs until it reaches the view without an owner, which passes it down to both halves.
        if (owner && sender != owner && sender != scrolledPane) return owner->HandleMessage(this, code, argument);
        if (scrolledPane) {
            Layout(argument != 0);
        } else if (firstHalf) {
            firstHalf->HandleMessage(this, code, argument);
            secondHalf->HandleMessage(this, code, argument);
        }
        return true;
    case -978: TrackSplitBox(static_cast<SplitBox*>(sender), reinterpret_cast<EventRecord*>(argument)); return true;
    case -977: TrackSplitter(reinterpret_cast<EventRecord*>(argument)); return true;
    case -975: Unsplit(true); return true;
    case -974: {
        // The same climb as above, except that the content gets no exception. The argument points
        // to the word that receives the pane, and it stays 0 if no enabled one is found.
        if (owner && sender != owner) return owner->HandleMessage(this, code, argument);
        auto* word = reinterpret_cast<intptr_t*>(argument);
        if (scrolledPane) {
            *word = scrolledPane->IsEnabled() ? reinterpret_cast<intptr_t>(scrolledPane) : 0;
        } else if (firstHalf) {
            firstHalf->HandleMessage(this, code, argument);
            // The second half is asked only if the first found nothing, so the first enabled pane
            // in tree order wins.
            if (!*word) secondHalf->HandleMessage(this, code, argument);
        }
        return true;
    }
    default: return ScrollingView::HandleMessage(sender, code, argument);
    }
}

// --- Splitting ---

bool TableView::Split(int32_t orientation, int32_t position) {
    bool across = orientation == 0;
    int32_t extent = across ? width : height;
    // The limits are read now because MakeSplitHalves resets this view's own to -1.
    int32_t minimum = across ? splitMinimumH : splitMinimumV;
    if (firstHalf || !scrolledPane || position < 0) return false;
    // Two halves of the minimum size and the splitter must fit: an extent of 405 allows a minimum
    // of up to 200.
    if (minimum >= 0 && minimum > (extent - kSplitterSize) / 2) return false;
    // The target is remembered because its pane is about to change superviews; it is asked for
    // again at the end if it was lost on the way.
    Pane* target = GetTarget();
    MakeSplitHalves(orientation);
    firstHalf->owner = secondHalf->owner = this;
    splitOrientation = uint8_t(orientation);
    splitter = new SplitterBar(this, across);
    int32_t least = std::max(minimum, 0);
    position = std::max(position, least);
    // With extent 405 and minimum 100, a position of 350 is cut to 300, which leaves 100 for the
    // second half. The last floor at 0 covers views smaller than the splitter.
    position = std::min(position, extent - least - kSplitterSize);
    position = std::max(position, 0);
    int32_t rest = std::max(0, extent - position - kSplitterSize);
    if (across) {
        splitter->MoveTo(position, 0, false);
        splitter->SetSize(kSplitterSize, height, false);
        firstHalf->MoveTo(0, 0, false);
        firstHalf->SetSize(position, height, false);
        secondHalf->MoveTo(position + kSplitterSize, 0, false);
        secondHalf->SetSize(rest, height, false);
        // The second half is a copy with the same offset as the first, so it is scrolled on by the
        // first half's size to carry on where that one ends.
        secondHalf->ScrollBy(position, 0, false);
    } else {
        splitter->MoveTo(0, position, false);
        splitter->SetSize(width, kSplitterSize, false);
        firstHalf->MoveTo(0, 0, false);
        firstHalf->SetSize(width, position, false);
        secondHalf->MoveTo(0, position + kSplitterSize, false);
        secondHalf->SetSize(width, rest, false);
        secondHalf->ScrollBy(0, position, false);
    }
    if (target && GetTarget() != target) target->RequestTarget();
    Refresh(false);
    return true;
}

// Only the named fields and settings move; callers change the superviews themselves. The bars and
// any nested halves point back at their table view and are redirected here. The owner is not
// handed over, since each view keeps its own place in the tree.
void TableView::HandOver(TableView* from, TableView* to) {
    to->scrolledPane = from->scrolledPane;
    to->horizontalBar = from->horizontalBar;
    to->verticalBar = from->verticalBar;
    for (ScrollBar* bar : {to->horizontalBar, to->verticalBar})
        if (bar) bar->scrollingView = to;
    to->horizontalSplitBox = from->horizontalSplitBox;
    to->verticalSplitBox = from->verticalSplitBox;
    std::copy(std::begin(from->attached), std::end(from->attached), std::begin(to->attached));
    to->horizontalSplitBoxWanted = from->horizontalSplitBoxWanted;
    to->verticalSplitBoxWanted = from->verticalSplitBoxWanted;
    to->splitMinimumH = from->splitMinimumH;
    to->splitMinimumV = from->splitMinimumV;
    std::copy(std::begin(from->cornerModes), std::end(from->cornerModes), std::begin(to->cornerModes));
    to->firstHalf = from->firstHalf;
    to->secondHalf = from->secondHalf;
    to->splitter = from->splitter;
    to->splitOrientation = from->splitOrientation;
    for (TableView* half : {to->firstHalf, to->secondHalf})
        if (half) half->owner = to;
    from->scrolledPane = nullptr;
    from->horizontalBar = from->verticalBar = nullptr;
    from->horizontalSplitBox = from->verticalSplitBox = nullptr;
    std::fill(std::begin(from->attached), std::end(from->attached), nullptr);
    from->horizontalSplitBoxWanted = from->verticalSplitBoxWanted = 0;
    from->firstHalf = from->secondHalf = nullptr;
    from->splitter = nullptr;
}

void TableView::MakeSplitHalves(int32_t) {
    auto* first = new TableView(this, false, false, false, false);
    // Subviews count from 1. A pane that moves away lets the next one slide into its index, so n
    // advances only past the new half itself. Moving that one into itself must be avoided.
    for (int32_t n = 1; Pane* pane = GetSubview(n);) {
        if (pane == first) {
            ++n;
            continue;
        }
        pane->SetSuperview(first);
    }
    // The hand-over must come before the clone, because CopyFrom finds the copies through the
    // named fields of its source. HandOver leaves the source's limits and corner modes as they
    // were, so they are put back to their defaults here.
    HandOver(this, first);
    splitMinimumH = splitMinimumV = -1;
    std::fill(std::begin(cornerModes), std::end(cornerModes), uint8_t(5));
    firstHalf = first;
    secondHalf = static_cast<TableView*>(first->Clone(this, nullptr));
}

void TableView::Unsplit(bool dropFirst) {
    if (!firstHalf) return;
    TableView* drop = dropFirst ? firstHalf : secondHalf;
    TableView* keep = dropFirst ? secondHalf : firstHalf;
    Pane* target = GetTarget();
    // A target inside the half being dropped is about to be deleted and must not be used again.
    if (target && View::IsAncestorOf(drop, target, false)) target = nullptr;
    Destroy(splitter);
    splitter = nullptr;
    // The view counts as unsplit before the half is destroyed, so nothing called meanwhile is
    // forwarded to it.
    firstHalf = secondHalf = nullptr;
    Destroy(drop);
    while (Pane* pane = keep->GetSubview(1)) pane->SetSuperview(this);
    // The kept half may be split itself; its halves and splitter then come up one level with the
    // rest. It has to be emptied before it is destroyed, or the content would go with it.
    HandOver(keep, this);
    if (!firstHalf) splitOrientation = 0;
    Destroy(keep);
    Layout(false);
    if (target && GetTarget() != target) target->RequestTarget();
    Refresh(false);
}

void TableView::MoveSplitter(int32_t delta) {
    if (!firstHalf) return;
    bool across = splitOrientation == 0;
    int32_t s1 = across ? firstHalf->width : firstHalf->height;
    int32_t s2 = across ? secondHalf->width : secondHalf->height;
    int32_t minimum = across ? splitMinimumH : splitMinimumV;
    if (minimum >= 0) {
        // Neither half may fall below the minimum. With minimum 50, s1 200 and s2 100, a delta of
        // 80 is cut to 50, giving 250 and 50.
        delta = std::max(delta, minimum - s1);
        delta = std::min(delta, s2 - minimum);
    }
    int32_t first = std::max(0, s1 + delta);
    int32_t extent = across ? width : height;
    // The second half is sized from the whole extent, not from its old size, so the halves and the
    // splitter fill the view exactly.
    int32_t rest = std::max(0, extent - first - kSplitterSize);
    if (across) {
        firstHalf->SetSize(first, height, false);
        splitter->MoveTo(first, 0, false);
        secondHalf->MoveTo(first + kSplitterSize, 0, false);
        secondHalf->SetSize(rest, height, false);
    } else {
        firstHalf->SetSize(width, first, false);
        splitter->MoveTo(0, first, false);
        secondHalf->MoveTo(0, first + kSplitterSize, false);
        secondHalf->SetSize(width, rest, false);
    }
    Refresh(false);
}

void TableView::DragSplitter(int32_t difference) {
    if (!firstHalf) return;
    bool across = splitOrientation == 0;
    // With extent 305 and the splitter at 150, dragging by -140 gives place 10, below the default
    // least size of 16, and the first half is dropped. Dragging by 140 leaves 10 on the far side
    // and drops the second.
    int32_t place = (across ? splitter->locationH : splitter->locationV) + difference;
    int32_t extent = across ? width : height;
    int32_t least = GetMinimumHalfSize();
    // The half being squeezed below its least size goes.
    if (place < least || extent - (place + kSplitterSize) < least)
        Unsplit(difference < 0);
    else
        MoveSplitter(difference);
}

void TableView::TrackSplitter(EventRecord* event) {
    if (!firstHalf || !event) return;
    // One half above the other: the splitter is a row and moves up and down.
    bool rows = splitOrientation == 1;
    int32_t start = rows ? splitter->locationV : splitter->locationH;
    // Moves the event from the splitter's coordinates to this view's, in which the start and the
    // limits are given.
    event->Offset(splitter->locationH, splitter->locationV);
    int32_t difference = TrackDividerDrag(this, *event, start, 0, (rows ? height : width) - kSplitterSize, rows);
    DragSplitter(difference);
}

void TableView::TrackSplitBox(SplitBox* box, EventRecord* event) {
    if (!box || !event || !scrolledPane) return;
    // The box beside the vertical bar makes rows, the one beside the horizontal bar makes columns.
    bool rows = box->vertical != 0;
    int32_t start = rows ? box->locationV : box->locationH;
    int32_t far = rows ? scrolledPane->locationV + scrolledPane->height : scrolledPane->locationH + scrolledPane->width;
    // The event arrives in the box's coordinates; the tracker follows it
    // across the whole view.
    event->Offset(box->locationH, box->locationV);
    int32_t difference = TrackDividerDrag(this, *event, start, 0, far - kSplitterSize, rows);
    // A drag of no more than the splitter's thickness leaves the view whole. Split moves the box
    // into the first half, so box is not used after this.
    if (difference > kSplitterSize) Split(rows ? 1 : 0, difference);
}

// --- Position tests of split halves ---

TableView* TableView::GetRoot() {
    TableView* root = this;
    while (root->owner) root = root->owner;
    return root;
}

// A split view answers false to all four tests, as its halves cover it and answer for themselves.
// With a root at 0 of width 405, a second half at 205 of width 200 is at the right edge, and a
// first half of width 200 is not.
bool TableView::IsAtLeftEdge() { return !firstHalf && x == GetRoot()->x; }
bool TableView::IsAtTopEdge() { return !firstHalf && y == GetRoot()->y; }
bool TableView::IsAtRightEdge() {
    TableView* root = GetRoot();
    return !firstHalf && x + width == root->x + root->width;
}
bool TableView::IsAtBottomEdge() {
    TableView* root = GetRoot();
    return !firstHalf && y + height == root->y + root->height;
}

// --- Copies ---

Pane* TableView::Clone(View* newSuperview, GraphicsPort* port) {
    // The copy starts without bars or boxes because CopyFrom supplies them as clones; creating
    // them here would leave it with two sets.
    auto* copy = new TableView(newSuperview, false, false, false, false);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void TableView::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    // The base class must run first, since the lookups below search the subviews it has made.
    ScrollingView::CopyFrom(newSuperview, source, port);
    auto* from = static_cast<TableView*>(source);
    // The subviews were cloned in order: a named pane of the source has
    // its copy at the same index.
    auto counterpart = [&](Pane* pane) -> Pane* {
        if (!pane) return nullptr;
        for (int32_t n = 1; Pane* p = from->GetSubview(n); ++n)
            if (p == pane) return GetSubview(n);
        return nullptr;
    };
    scrolledPane = static_cast<Scroller*>(counterpart(from->scrolledPane));
    horizontalBar = static_cast<ScrollBar*>(counterpart(from->horizontalBar));
    verticalBar = static_cast<ScrollBar*>(counterpart(from->verticalBar));
    // Each cloned bar has to report to this view rather than to the one it was copied from.
    for (ScrollBar* bar : {horizontalBar, verticalBar})
        if (bar) bar->scrollingView = this;
    horizontalSplitBox = static_cast<SplitBox*>(counterpart(from->horizontalSplitBox));
    verticalSplitBox = static_cast<SplitBox*>(counterpart(from->verticalSplitBox));
    // Empty places stay null, since the lookup returns null for null. The owner and the halves are
    // not set here; Split gives a new half its owner after the cloning.
    for (int32_t place = 0; place < kPlaceCount; ++place) attached[place] = counterpart(from->attached[place]);
    horizontalSplitBoxWanted = from->horizontalSplitBoxWanted;
    verticalSplitBoxWanted = from->verticalSplitBoxWanted;
    splitMinimumH = from->splitMinimumH;
    splitMinimumV = from->splitMinimumV;
    std::copy(std::begin(from->cornerModes), std::end(from->cornerModes), std::begin(cornerModes));
    bufferedScrolling = from->bufferedScrolling;
}
