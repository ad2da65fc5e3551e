/*
 * Keeps the line positions and fixed flags of both axes, draws the bands and turns clicks on them
 * into messages to the superview. Each axis has two parallel vectors that must grow and shrink
 * together, with positions in ascending order because the hit tests stop at the first line beyond
 * the point. A drag does not move a line here: the superview, which must be a CellView, receives
 * the distance and sets the new position itself.
 */
#include "framework/views/cells/GridLinesPane.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/scrolling/SplitBox.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/cells/CellView.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/scrolling/ScrollBar.h"

#include <algorithm>

namespace {

constexpr int32_t kLineSize = 5;
constexpr int32_t kRowCursor = 9011;
constexpr int32_t kColumnCursor = 9010;

} // namespace

GridLinesPane::GridLinesPane(View* superview) : Pane(superview) { ownHitArea = 1; }

int32_t GridLinesPane::AddLine(bool rows, int32_t position, bool fixed) {
    std::vector<int32_t>& lines = Lines(rows);
    // A line at an existing position goes after its equal. The index is taken before the
    // insertion, which invalidates the iterator.
    auto at = std::upper_bound(lines.begin(), lines.end(), position);
    size_t index = size_t(at - lines.begin());
    lines.insert(at, position);
    Fixed(rows).insert(Fixed(rows).begin() + ptrdiff_t(index), fixed);
    return int32_t(index) + 1;
}

// The lines are not sorted again, so the caller must keep the position between its neighbours. An
// index out of range is ignored.
void GridLinesPane::SetLinePosition(bool rows, int32_t n, int32_t position) {
    if (n >= 1 && n <= CountLines(rows)) Lines(rows)[size_t(n - 1)] = position;
}

void GridLinesPane::RemoveLine(bool rows, int32_t n) {
    if (n < 1 || n > CountLines(rows)) return;
    Lines(rows).erase(Lines(rows).begin() + (n - 1));
    Fixed(rows).erase(Fixed(rows).begin() + (n - 1));
}

int32_t GridLinesPane::GetLinePosition(bool rows, int32_t n) const {
    return n >= 1 && n <= CountLines(rows) ? Lines(rows)[size_t(n - 1)] : 0;
}

void GridLinesPane::SetLineFixed(bool rows, int32_t n, bool fixed) {
    // One flag more than there are lines exists per axis: with two row lines, n = 3 means the last
    // row.
    if (n == CountLines(rows) + 1)
        (rows ? lastRowFixed_ : lastColumnFixed_) = fixed;
    else if (n >= 1 && n <= CountLines(rows))
        Fixed(rows)[size_t(n - 1)] = fixed;
}

bool GridLinesPane::IsLineFixed(bool rows, int32_t n) const {
    if (n == CountLines(rows) + 1) return rows ? lastRowFixed_ : lastColumnFixed_;
    return n >= 1 && n <= CountLines(rows) && Fixed(rows)[size_t(n - 1)];
}

// Only the start of a band matches, which is what FindRowLine and FindColumnLine return.
int32_t GridLinesPane::IndexOfLine(bool rows, int32_t position) const {
    const std::vector<int32_t>& lines = Lines(rows);
    auto at = std::find(lines.begin(), lines.end(), position);
    return at == lines.end() ? 0 : int32_t(at - lines.begin()) + 1;
}

int32_t GridLinesPane::FindRowLine(int32_t v) const {
    for (int32_t position : rowLines_) {
        // With a line at 100, the coordinates 100 to 105 give 100, and 99 ends the search.
        if (position > v) break;
        if (v <= position + kLineSize) return position;
    }
    return 0;
}

int32_t GridLinesPane::FindColumnLine(int32_t h) const {
    for (int32_t position : columnLines_) {
        if (position > h) break;
        if (h <= position + kLineSize) return position;
    }
    return 0;
}

// Refusing points between the lines is what lets clicks pass through the overlay to the cells.
bool GridLinesPane::ContainsLocalPoint(int32_t h, int32_t v) {
    if (!Pane::ContainsLocalPoint(h, v)) return false;
    return FindRowLine(v) != 0 || FindColumnLine(h) != 0;
}

bool GridLinesPane::ContainsPoint(int32_t h, int32_t v) { return ContainsLocalPoint(h - locationH, v - locationV); }

Pane* GridLinesPane::FindTarget(int32_t h, int32_t v, bool) {
    return visible && !hiddenByAncestor && ContainsLocalPoint(h, v) ? this : nullptr;
}

bool GridLinesPane::IsLocked(bool rows, int32_t n) const {
    // The last line borders two rows, so it is also locked when the last row is fixed.
    return IsLineFixed(rows, n) || (n == CountLines(rows) && IsLineFixed(rows, n + 1));
}

int32_t GridLinesPane::GetCursorAt(EventRecord* event) {
    // Where lines cross, the row line wins unless it is locked; then the column line gets its
    // turn.
    if (int32_t position = FindRowLine(event->y); position && !IsLocked(true, IndexOfLine(true, position)))
        return kRowCursor;
    if (int32_t position = FindColumnLine(event->x); position && !IsLocked(false, IndexOfLine(false, position)))
        return kColumnCursor;
    return 0;
}

void GridLinesPane::DrawContent(GraphicsPort* port) {
    port->SetPenWidth(1);
    for (int32_t position : rowLines_) {
        port->DrawStandardElement(0, 0, 0, position, width - 1, kLineSize, nullptr, 0);
        port->DrawStandardElement(16, 0, 0, position, width - 1, kLineSize, nullptr, 0);
        port->SetPenColor(10);
        // The elements are one pixel short of the full width, and this line fills the last pixel
        // column over the band's five pixels.
        port->DrawLine(width - 1, position, width - 1, position + kLineSize - 1);
    }
    for (int32_t position : columnLines_) {
        port->DrawStandardElement(0, 0, position, 0, kLineSize, height - 1, nullptr, 0);
        port->DrawStandardElement(16, 0, position, 0, kLineSize, height - 1, nullptr, 0);
        port->SetPenColor(10);
        port->DrawLine(position, height - 1, position + kLineSize - 1, height - 1);
    }
}

bool GridLinesPane::HandleMouseDown(EventRecord* event) {
    bool rows = true;
    int32_t position = FindRowLine(event->y);
    // The column lines are searched only when no row line is hit, so a crossing counts as the row
    // line.
    if (!position) {
        rows = false;
        position = FindColumnLine(event->x);
    }
    if (!position || !superview) return true;
    int32_t n = IndexOfLine(rows, position), count = CountLines(rows);
    if (IsLocked(rows, n)) return true;
    // The sign tells the superview the axis: -100 is the row line at 100, and 100 the column line
    // there.
    int32_t signedPosition = rows ? -position : position;
    if (event->IsMultiClick()) {
        superview->HandleMessage(this, -975, signedPosition);
        return true;
    }
    // The limits keep the band clear of its neighbours. With lines at 100, 200 and 300, the second
    // may go from 105 to 295, where its five pixels end at the third.
    int32_t low = n > 1 ? GetLinePosition(rows, n - 1) + kLineSize : 0;
    int32_t high;
    if (n < count) {
        high = GetLinePosition(rows, n + 1) - kLineSize;
    } else {
        high = (rows ? height : width) - kLineSize;
        // The last row's cells carry the horizontal bars (the last column's
        // the vertical ones): the line stops above them.
        auto* view = static_cast<CellView*>(superview);
        CellPane* edge = rows ? view->FindCell(1, view->rowCount) : view->FindCell(view->columnCount, 1);
        ScrollBar* bar = edge ? (rows ? edge->GetHorizontalScrollBar() : edge->GetVerticalScrollBar()) : nullptr;
        if (bar) high -= bar->GetLookMetric(2);
    }
    int32_t distance = TrackDividerDrag(this, *event, position, low, high, rows);
    // The casts to 16 bits keep the sign bits of a negative distance out of the upper half: -100
    // and -20 become 0xFF9CFFEC.
    uint32_t packed = uint32_t(uint16_t(int16_t(signedPosition))) << 16 | uint16_t(int16_t(distance));
    superview->HandleMessage(this, -976, int32_t(packed));
    return true;
}
