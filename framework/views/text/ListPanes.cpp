/*
 * Shows parallel data arrays as the columns of a scrolling list and turns clicks and keys into
 * moves of their current index. Changes to columns, row height or pane size run through Layout,
 * which fits the widths and sets the image size that scrolling works with, unless a hold count
 * postpones it. Drawing keeps no copy of the data: DrawRows reads the arrays anew each time, so a
 * change of index shows only after a refresh. Mouse and key handling set the index in the arrays
 * first, then refresh, then notify the superview.
 */
#include "framework/views/text/ListPanes.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/win32/Gdi.h"

#include <algorithm>

namespace {

constexpr int32_t kListFillColor = 27;
constexpr int32_t kElementCheckBox = 13;
constexpr int32_t kElementListRow = 3;
constexpr int32_t kRowSelectedState = -100;
constexpr int32_t kCheckColumnWidth = 20;

// The array's current row toggled between true and false.
void ToggleAt(DynamicArray* array, int32_t row) { array->SetBoolean(array->GetBoolean(row) ? 0 : 1, row); }

} // namespace

ListPane::ListPane(View* superview, int32_t selection, int32_t doubleClick)
    : Scroller(superview, nullptr), selectionMessage(selection), doubleClickMessage(doubleClick) {
    SetFocusMember(true);
    widthFollowsFrame = 1;
}

ListPane::~ListPane() = default;

// --- Columns ---

void ListPane::AddColumn(DynamicArray* array, int32_t width, bool stretch) {
    // Widths are kept in 16 bits, so the value is clamped before the cast; a negative width, as
    // CheckListPane can pass for a very narrow pane, becomes 0.
    columns.push_back({array, int16_t(std::clamp(width, 0, 32767)), stretch ? 1 : 0});
    // The first array added becomes current, so Return has an array to report before any click.
    if (!currentColumn) currentColumn = array;
    Layout();
}

void ListPane::RemoveColumn(DynamicArray* array) {
    // Only the first match goes: an array shown in two columns needs two calls.
    auto found = std::find_if(columns.begin(), columns.end(), [&](const ListColumn& c) { return c.array == array; });
    if (found == columns.end()) return;
    columns.erase(found);
    if (currentColumn == array) currentColumn = columns.empty() ? nullptr : columns.front().array;
    Layout();
}

void ListPane::RemoveAllColumns() {
    columns.clear();
    currentColumn = nullptr;
    Layout();
}

DynamicArray* ListPane::GetColumnArray(int32_t index) const {
    if (index < 1 || index > int32_t(columns.size())) return nullptr;
    return columns[size_t(index - 1)].array;
}

int32_t ListPane::GetColumnWidth(int32_t index) const {
    if (index < 1 || index > int32_t(columns.size())) return 0;
    return columns[size_t(index - 1)].width;
}

// --- Layout ---

void ListPane::BeginUpdate() { ++holdCount; }

void ListPane::EndUpdate() {
    // A call without a matching BeginUpdate is ignored, which keeps the count from going negative.
    // With two nested holds the first EndUpdate only lowers the count to 1, and the second does
    // the work.
    if (holdCount <= 0) return;
    if (--holdCount > 0) return;
    Layout();
    Refresh(false);
}

void ListPane::SetRowHeight(int32_t height) {
    rowHeight = int16_t(std::clamp(height, 1, 32767));
    Layout();
}

void ListPane::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    // Layout reads the pane's width, so the base class has to take the new size first.
    Scroller::SetSize(newWidth, newHeight, redraw);
    Layout();
}

void ListPane::Layout() {
    if (holdCount > 0) return;
    // Resizing the image may come back here through SetSize.
    ++holdCount;
    int32_t rows = 0, total = 0;
    for (const ListColumn& column : columns) {
        // The longest array sets the number of rows; a column without an array counts as empty but
        // still takes up its width.
        rows = std::max(rows, column.array ? column.array->GetCount() : 0);
        total += column.width;
    }
    if (!columns.empty()) {
        if (widthFollowsFrame && total != width) {
            // Each stretching column takes an even share of the difference;
            // the last one takes what is left, so the columns fill the pane.
            int32_t stretching = 0;
            for (const ListColumn& column : columns) stretching += column.stretch != 0;
            // Without a stretching column the share is 0, which avoids a division by zero, and the
            // widths stay as they are. Example: a pane of 205 with columns 20, 50 and 50, the last
            // two stretching, has 85 left and a share of 42; the columns become 20, 92 and 93.
            int32_t left = width - total, share = stretching ? left / stretching : 0;
            int32_t seen = 0;
            for (ListColumn& column : columns) {
                if (!column.stretch) continue;
                int32_t add = ++seen == stretching ? left : share;
                int32_t widened = std::clamp(column.width + add, 0, 32767);
                // Counts what the column really took, which is less than its share when the clamp
                // stopped it, so the last stretching column can make up the rest. It must run
                // before the width is overwritten.
                left -= widened - column.width;
                column.width = int16_t(widened);
            }
        } else if (!widthFollowsFrame && total != imageWidth) {
            // Here the columns keep their widths and the image becomes as wide as their sum, so it
            // can be wider or narrower than the pane.
            SetImageWidth(total, false, true);
        }
    }
    // Multiplied in 64 bits because rows of the greatest height, 32767, pass the 32-bit limit from
    // 65539 rows on. With no columns the height becomes 0.
    int64_t imageRows = int64_t(rows) * rowHeight;
    SetImageHeight(int32_t(std::min<int64_t>(imageRows, INT32_MAX)), false, true);
    --holdCount;
}

// --- Drawing ---

void ListPane::DrawContent(GraphicsPort* port) { DrawRows(port, scrollY, height); }

void ListPane::ScrollAndUpdate(GraphicsPort* port, int32_t dh, int32_t dv) {
    if (dh == 0 && dv == 0) return;
    Scroller::ScrollAndUpdate(port, dh, dv);
    // The pixels that stay move; only the band they leave is drawn.
    RegionShape uncovered;
    ScrollContents(-dh, -dv, &uncovered);
    if (port) {
        // An appearance index of -2 means the port keeps the appearance it has.
        port->SetAppearance(appearanceIndex == -2 ? port->GetAppearanceIndex() : appearanceIndex);
        port->SaveClip(false);
        port->ClipToRegion(&uncovered, true);
        // DrawRows paints the full pane width over the band, so the clip set above is what
        // protects the pixels that were only moved.
        DrawRows(port, uncovered.y, uncovered.height);
        port->RestoreClip();
    }
    // GDI may batch drawing calls; flushing puts this step on the screen before the next one moves
    // the pixels again.
    win32::GdiFlush();
}

void ListPane::DrawRows(GraphicsPort* port, int32_t top, int32_t bandHeight) {
    port->SetFillColor(kListFillColor);
    port->PaintRect(scrollX, top, width, bandHeight);
    int32_t h = rowHeight;
    // The range may include a neighbouring row but misses none. With h 14, top 28 and a band of
    // 30, first is 2 and last is 72 / 14 = 5, while rows 3 to 5 cross the band.
    int32_t first = std::max(top / h, 1);
    int32_t last = int32_t((int64_t(bandHeight) + h + top) / h);
    int32_t left = 0;
    for (const ListColumn& column : columns) {
        DynamicArray* array = column.array;
        int32_t w = column.width;
        if (!array) {
            // The column leaves its space blank. It is skipped before OffsetOrigin, so each offset
            // still has its RestoreOrigin.
            left += w;
            continue;
        }
        port->OffsetOrigin(left, 0);
        int32_t count = array->GetCount();
        if (array->GetElementType() == kBooleanType) {
            for (int32_t r = first; r <= std::min(last, count); ++r)
                port->DrawStandardElement(kElementCheckBox, array->GetBoolean(r) ? 1 : 0, 0, h * (r - 1), w, h,
                                          nullptr, 0);
        } else if (count >= first) {
            port->SetStandardFont(5);
            int32_t current = array->GetCurrentIndex();
            bool strings = array->GetElementType() == kStringType;
            // When the current index lies past the end of the array, the rows up to it are drawn
            // as well, so the highlight can appear below the last element.
            for (int32_t r = first; r <= last && (r <= count || r <= current); ++r) {
                UnicodeString255 text;
                StringObject* label = &text;
                if (strings) {
                    label = static_cast<ObjectArray*>(array)->GetItem(r);
                    // A missing string is drawn as the empty text, so the row still gets its
                    // background and highlight.
                    if (!label) label = &text;
                } else {
                    array->GetText(&text, nullptr, r);
                }
                port->DrawStandardElement(kElementListRow, r == current ? kRowSelectedState : 0, 0, h * (r - 1), w, h,
                                          label, 0);
            }
        }
        port->RestoreOrigin();
        left += w;
    }
}

// --- Mouse and keys ---

void ListPane::Notify(int32_t message, DynamicArray* array) {
    if (message && superview) superview->HandleMessage(this, message, reinterpret_cast<intptr_t>(array));
}

bool ListPane::ColumnClicked(DynamicArray*, int32_t, DynamicArray*, int32_t) { return false; }

bool ListPane::HandleMouseDown(EventRecord* event) {
    if (columns.empty()) return true;
    // The second click of a double click does not select again, since the first one already did.
    // Without a double-click message it counts as a plain click.
    if (event->IsMultiClick() && doubleClickMessage) {
        Notify(doubleClickMessage, currentColumn);
        return true;
    }
    // With a row height of 14, y = 30 gives 30 / 14 + 1 = row 3. The row is not limited to the
    // element count, so an override of ColumnClicked must check it.
    int32_t row = event->y / rowHeight + 1;
    DynamicArray* previousColumn = currentColumn;
    // The column whose pixels hold the point, none right of them all.
    ListColumn* clicked = nullptr;
    int32_t left = 0;
    for (ListColumn& column : columns) {
        if (event->x >= left && event->x < left + column.width) {
            clicked = &column;
            break;
        }
        left += column.width;
    }
    // A click right of the last column leaves no current column, and the message then carries a
    // null array; the row is still selected.
    currentColumn = clicked ? clicked->array : nullptr;
    bool changed = false;
    int32_t previousRow = 0;
    for (ListColumn& column : columns) {
        if (!column.array) continue;
        if (!changed) {
            // Once a column differs from the clicked row, its old index is kept as the previous
            // row for the remaining columns. It has to be read before SetCurrentIndex replaces it.
            previousRow = column.array->GetCurrentIndex();
            changed = previousRow != row;
        }
        column.array->SetCurrentIndex(row);
        if (&column == clicked && ColumnClicked(column.array, row, previousColumn, previousRow)) changed = true;
    }
    if (changed) {
        Refresh(false);
        Notify(selectionMessage, currentColumn);
    }
    return true;
}

int32_t ListPane::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (!key) return 1;
    switch (key->keyCode) {
    case kKeyReturn:
    case kKeyEnter:
        if (!doubleClickMessage) return 1;
        Notify(doubleClickMessage, currentColumn);
        return 0;
    case kKeyUpArrow:
    case kKeyDownArrow: {
        // The first column stands for all: its index and count decide how far the arrows go. At
        // either end the key is used up without a message.
        DynamicArray* first = GetColumnArray(1);
        if (!first) return 0;
        int32_t current = first->GetCurrentIndex();
        bool down = key->keyCode == kKeyDownArrow;
        if (down && current < first->GetCount())
            SelectRow(current + 1);
        else if (!down && current > 1)
            SelectRow(current - 1);
        else
            return 0;
        Notify(selectionMessage, currentColumn);
        return 0;
    }
    default: return 1;
    }
}

void ListPane::SelectRow(int32_t row) {
    for (ListColumn& column : columns)
        if (column.array) column.array->SetCurrentIndex(row);
    int32_t top = rowHeight * (row - 1), bottom = rowHeight * row;
    if (top >= scrollY && bottom <= scrollY + height) {
        Refresh(false);
    } else if (bottom >= scrollY) {
        // Scrolls just far enough for the row to rest on the lower edge. With row height 14 and
        // pane height 100, row 10 ends at 140, so the image scrolls to 40.
        ScrollToV(bottom - height, true, true);
        Refresh(false);
    } else {
        ScrollToV(top, true, true);
        Refresh(false);
    }
}

// --- Check list ---

void CheckListPane::SetColumns(DynamicArray* checks, DynamicArray* texts) {
    // The hold makes the three column changes cost one layout and one refresh. Since
    // RemoveAllColumns clears the current column, the check array becomes current.
    BeginUpdate();
    RemoveAllColumns();
    AddColumn(checks, kCheckColumnWidth, false);
    AddColumn(texts, width - kCheckColumnWidth, true);
    EndUpdate();
}

int32_t CheckListPane::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (!key || key->keyCode != kKeySpace) return ListPane::HandleKeyDown(keyEvent);
    DynamicArray* checks = GetColumnArray(1);
    // With no current row, Space does nothing but is still used up.
    if (checks && checks->GetCurrentIndex() != 0) {
        ToggleAt(checks, checks->GetCurrentIndex());
        Refresh(false);
        Notify(selectionMessage, checks);
    }
    return 0;
}

bool CheckListPane::ColumnClicked(DynamicArray* array, int32_t row, DynamicArray*, int32_t) {
    DynamicArray* checks = GetColumnArray(1);
    if (!checks || array != checks || row < 1 || row > checks->GetCount()) return false;
    ToggleAt(checks, row);
    // Answering true makes the mouse handler refresh and notify even when the clicked row was
    // already current.
    return true;
}
