// The pages of forms: the data-entry page laid out as a flow, a grid of
// 5-pixel cells or absolutely placed blocks, the Display Selection page of
// a list form, the list areas it is built from, and the requests through
// which a connection asks a context for them.
#include "engine/web/HtmlFormsInternal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Resources.h"

namespace {

// Form coordinates divided by this give the columns and rows of the grid. The HEIGHT written for
// empty cells in GridLayout spells out the same 5, so the two must change together.
constexpr int kCell = 5;
// A grid past this many bytes of cells is laid out as a flow instead.
constexpr int64_t kGridLimitBytes = 16 * 1024 * 1024;
// A weight per grid place, used just for the size limit: 16777216 / 28 lets a grid of up to 599186
// places through, filled or not.
constexpr int64_t kCellBytes = 28;

// Widths, heights and intersections below are taken as right minus left and bottom minus top,
// which needs the edges in order.
Rect Normal(Rect r) {
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    return r;
}

void Union(Rect* into, const Rect& r) {
    // The accumulator counts as empty only when it has neither width nor height, so a bare line
    // still counts. An empty one is replaced rather than merged: otherwise its starting {0,0,0,0}
    // would stretch each result back to the origin.
    if (into->right <= into->left && into->bottom <= into->top) {
        *into = r;
        return;
    }
    into->top = std::min(into->top, r.top);
    into->left = std::min(into->left, r.left);
    into->bottom = std::max(into->bottom, r.bottom);
    into->right = std::max(into->right, r.right);
}

// Nearest multiple for values from zero up: with step 5, 12 gives (12 + 2) / 5 = 2 and so 10,
// while 13 gives 15.
int16_t RoundToMultiple(int32_t value, int32_t step) { return int16_t(step * ((value + step / 2) / step)); }

// Null when no form event context is current; the two page generators answer -9700 in that case.
FormState* RunningForm() {
    auto* context = static_cast<FormEventContext*>(CurrentFormContext);
    return context ? context->form : nullptr;
}

// A reference into the running process's own record, so the same call reads a different state in a
// connection and in a context.
WebRequestState& Own() { return CurrentProcessRecord()->webRequest; }

std::string IdsText() {
    uint8_t ids[256];
    FormatWebContextIds(ids);
    // The ids come as a length-prefixed string: byte 0 holds the count and the text starts at byte
    // 1.
    return std::string(reinterpret_cast<const char*>(ids + 1), ids[0]);
}

// The objects that go into the layout, in chain order: rendered ones but
// the background picture (the first picture at the origin).
std::vector<Handle> RenderedObjects(const HtmlContext& html, Handle chain, Handle* background) {
    std::vector<Handle> objects;
    // Cleared before the walk, so the caller reads 0 when no object qualifies.
    if (background) *background = 0;
    for (Handle o = chain; o; o = FormObjectOf(o)->next) {
        if (!IsFormObjectRenderedInHtml(o, html.level, html.listForm, html.contextless)) continue;
        const FormObjectRecord* h = FormObjectOf(o);
        const bool picture = h->type == kPictureObjectType || h->type == kLibraryPictureObjectType;
        // Besides standing at the origin the picture must have display mode 2. Just the first such
        // picture is taken out of the layout; a second one is laid out like the other objects.
        if (picture && background && !*background && h->rect.top == 0 && h->rect.left == 0 &&
            h->type == kPictureObjectType && FormObjectAs<PictureObjectRecord>(o)->displayMode == 2) {
            *background = o;
            continue;
        }
        // These buttons are left out of absolutely placed pages but stay in flow and grid pages.
        if (html.level == kHtmlAbsolute && h->type == kActiveObjectType &&
            FormObjectAs<ActiveObjectRecord>(o)->kind == kPushButton3DKind)
            continue;
        objects.push_back(o);
    }
    return objects;
}

// HTML 3.2 as a flow: line breaks for the vertical gaps.
void FlowLayout(const HtmlContext& html, const std::vector<Handle>& objects, bool partial, std::string* out) {
    // `line` is the union of the rectangles of the objects on the current text line. It decides
    // when the next object starts a new line, and ObjectHtml receives it along with each object.
    Rect line{0, 0, 0, 0};
    bool first = true;
    int16_t lineHeight = 12;
    for (Handle o : objects) {
        const Rect r = Normal(FormObjectOf(o)->rect);
        // An object starts a new line only when its top lies below everything on the current line,
        // so one tall object keeps the line open for the shorter ones beside it.
        if (first || r.top > line.bottom) {
            const int32_t gap = r.top - (first ? 0 : line.bottom);
            // With the last line ending at 40, the next object at 64 and a line height of 12, the
            // gap is 24 and n is (24 + 6) / 12 = 2. The loop then writes three breaks: one ends
            // the line and two make up the gap. The max keeps a line height of zero from dividing.
            int32_t n = (gap + lineHeight / 2) / std::max<int16_t>(1, lineHeight);
            if (partial && first) --n;
            // The first object of a partial page gets no breaks, so the piece starts at the top of
            // whatever it is put into. A negative n, from an object starting above the form's
            // origin, writes none either.
            if (!first || !partial)
                for (int32_t i = 0; n >= 0 && i <= n; ++i) *out += "<BR>\r\n";
            line = r;
        } else {
            // The line grows with its objects, so the next gap is measured from the lowest bottom
            // on it.
            Union(&line, r);
        }
        first = false;
        *out += ObjectHtml(html, o, line);
        // Fields and texts set the height by which the next gap is measured; after other objects
        // the previous height stays in force.
        const FormObjectRecord* h = FormObjectOf(o);
        if (h->type == kFieldObjectType)
            lineHeight = LineHeightOf(html, FormObjectAs<FieldObjectRecord>(o)->font, FormObjectAs<FieldObjectRecord>(o)->size);
        else if (h->type == kTextObjectType || h->type == kFramedTextObjectType)
            lineHeight = LineHeightOf(html, FormObjectAs<TextObjectRecord>(o)->font, FormObjectAs<TextObjectRecord>(o)->size);
    }
}

// The pieces of a grid table (a few thousand) gather in a block of their
// own before they join the page. The room a cell's tags need is asked once
// per cell, and the literal pieces are copied with their lengths known.
struct GridPieces {
    // The string is borrowed and must outlive this object. Because the block is emptied into it by
    // the destructor, the string is complete only after a Flush or once this object has gone.
    explicit GridPieces(std::string* to) : out(to) {}
    // A copy would hold the same unflushed bytes, and its destructor would append them a second
    // time.
    GridPieces(const GridPieces&) = delete;
    GridPieces& operator=(const GridPieces&) = delete;
    ~GridPieces() { Flush(); }
    void Flush() {
        out->append(bytes, used);
        used = 0;
    }
    // Room for `length` more bytes in the block (at most its size).
    void Room(size_t length) {
        // Flushing moves the bytes from the block to the string without changing their order or
        // their total, so a count taken by Written stays valid across it.
        if (used + length > sizeof bytes) Flush();
    }
    // N includes the terminating zero, which is not copied. Nothing here checks the space: a Room
    // call covering the literals and numbers that follow has to come first.
    template <size_t N> void Literal(const char (&text)[N]) {
        std::memcpy(bytes + used, text, N - 1);
        used += N - 1;
    }
    // to_chars writes no terminating zero and returns the end of the digits, from which the new
    // fill count is taken.
    void Number(int32_t n) { used = size_t(std::to_chars(bytes + used, bytes + sizeof bytes, n).ptr - bytes); }
    // The bytes written so far, and those written since a count of them.
    size_t Written() const { return out->size() + used; }
    // Copies what was added since an earlier Written(). With 1000 bytes in the string, 50 in the
    // block and a mark of 1020, the mark lies 20 bytes into the block and 30 bytes are copied.
    void Since(size_t written, std::string* into) const {
        if (written >= out->size()) {
            into->assign(bytes + (written - out->size()), Written() - written);
        } else {
            // The block was flushed after the mark was taken, so the piece is the tail of the
            // string followed by the whole block.
            into->assign(*out, written, std::string::npos);
            into->append(bytes, used);
        }
    }
    void Add(const char* text, size_t length) {
        // For text longer than the block this always flushes, so the direct append below lands
        // behind everything written earlier.
        Room(length);
        if (length > sizeof bytes) {
            out->append(text, length);
            return;
        }
        std::memcpy(bytes + used, text, length);
        used += length;
    }

    std::string* out;
    char bytes[4096];
    size_t used = 0;
};

// HTML 3.2 as a table of 5-pixel cells. False when the grid would be too
// large (the caller lays the objects out as a flow).
bool GridLayout(const HtmlContext& html, const std::vector<Handle>& objects, std::string* out) {
    // The bounds come from the unrounded rectangles.
    Rect bounds{0, 0, 0, 0};
    for (Handle o : objects) Union(&bounds, Normal(FormObjectOf(o)->rect));
    // Columns are counted from the form's origin and not from the leftmost object, so a left
    // margin becomes empty cells. The extra one takes the remainder: a right edge of 642 gives 128
    // whole cells and so 129 columns.
    const int32_t columns = std::max(1, bounds.right / kCell + 1);
    const int32_t rows = std::max(1, bounds.bottom / kCell + 1);
    // The product is taken in 64 bits so that it cannot overflow before the comparison. Nothing
    // has been written to `out` yet, which lets the caller lay the same objects out as a flow into
    // the same string.
    if (int64_t(columns) * rows * kCellBytes > kGridLimitBytes || bounds.right < 0 || bounds.bottom < 0) return false;
    struct Cell {
        // Objects whose rounded corners fall on the same place share one cell: their HTML is
        // joined in chain order and `rect` grows to cover them.
        std::string html;
        Rect rect{0, 0, 0, 0};
        int32_t row = 0, column = 0;
    };
    // The filled cells, found by their place: a form has thousands of
    // places and few objects, so the grid is walked by its filled cells and
    // row spans, never place by place.
    std::vector<Cell> filled;
    // The cell of each filled place, in a table of at least twice as many
    // slots as objects probed from the place's hash: one block for the
    // page rather than one node an object.
    int shift = 60;
    while ((size_t(1) << (64 - shift)) < objects.size() * 2) --shift;
    // The slot count is a power of two, at least 16, so the mask can wrap a probe. With 20 objects
    // the loop goes from 16 over 32 to 64 slots, leaving shift at 58 and the mask at 63.
    const size_t mask = (size_t(1) << (64 - shift)) - 1;
    // Place keys are zero or more, so -1 can mark a free slot.
    std::vector<std::pair<int64_t, int32_t>> placeOf(mask + 1, {-1, 0});
    filled.reserve(objects.size());
    size_t htmlBytes = 0;
    for (Handle o : objects) {
        const FormObjectRecord* h = FormObjectOf(o);
        Rect r = Normal(h->rect);
        // Snapping the edges brings nearly aligned objects into the same column: lefts of 98 and
        // 102 both become 100, which is column 20.
        r.top = RoundToMultiple(r.top, kCell);
        r.left = RoundToMultiple(r.left, kCell);
        r.bottom = RoundToMultiple(r.bottom, kCell);
        r.right = RoundToMultiple(r.right, kCell);
        const bool oneCell = h->type == kFramedTextObjectType ||
                             (h->type == kActiveObjectType && FormObjectAs<ActiveObjectRecord>(o)->kind == kTabControlKind);
        // These objects take a single row whatever their height in the form, so they get no
        // ROWSPAN.
        if (oneCell) r.bottom = int16_t(r.top + kCell);
        // Rounding up can pass the last row: a flat object at 643 gives 129 rows, numbered to 128,
        // yet its top rounds to 645, which is row 129. The clamp brings it back, and also moves
        // places above or left of the form to 0.
        const int32_t row = std::clamp(r.top / kCell, 0, rows - 1);
        const int32_t column = std::clamp(r.left / kCell, 0, columns - 1);
        const int64_t key = int64_t(row) * columns + column;
        // The top bits of the product are exactly as many as the mask has, so the first slot is
        // within the table. The probe below ends because the table is at least twice as large as
        // the number of objects, so a free slot exists.
        size_t slot = size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift);
        while (placeOf[slot].first != -1 && placeOf[slot].first != key) slot = (slot + 1) & mask;
        const bool first = placeOf[slot].first == -1;
        if (first) {
            // The table keeps an index into `filled`, not a pointer.
            placeOf[slot] = {key, int32_t(filled.size())};
            filled.emplace_back();
            filled.back().row = row;
            filled.back().column = column;
        }
        Cell& cell = filled[size_t(placeOf[slot].second)];
        // A further object on the same place is rendered with the cell's rectangle as it stood
        // before that object was added to it.
        std::string object = ObjectHtml(html, o, first ? r : cell.rect);
        // Summed just to size the page string once, before the table is written.
        htmlBytes += object.size();
        // A cell holds one object as a rule: its HTML is taken, not copied.
        if (cell.html.empty()) cell.html = std::move(object);
        else cell.html += object;
        if (first) cell.rect = r;
        else Union(&cell.rect, r);
    }
    // The cells in the order the rows are written.
    std::vector<const Cell*> order;
    order.reserve(filled.size());
    // Pointers into `filled` are taken here because it has stopped growing; adding a cell after
    // this point could leave them dangling.
    for (const Cell& cell : filled) order.push_back(&cell);
    // Two cells never share a place, so row and then column give a complete order.
    std::sort(order.begin(), order.end(), [](const Cell* a, const Cell* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    // The cell of a row span started in an earlier row covers its columns
    // down to its last row; the spans that cover a row never overlap.
    struct Cover {
        // Both ends are inclusive. A cell at row 4 and column 10 with ROWSPAN 3 and COLSPAN 2 is
        // kept as columns 10 to 11 and rows 4 to 6.
        int32_t firstColumn, lastColumn, firstRow, lastRow;
    };
    std::vector<Cover> covers;
    GridPieces pieces(out);
    // The most one cell's tags take besides its objects' HTML.
    constexpr size_t kTagRoom = 128;
    // An estimate of 64 bytes a row beside the objects' HTML. It saves regrowing the string; a
    // longer page still fits, as the string grows.
    out->reserve(out->size() + htmlBytes + size_t(rows) * 64 + kTagRoom);
    pieces.Room(kTagRoom);
    pieces.Literal("<TABLE BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"0\" WIDTH=\"");
    pieces.Number(bounds.right - bounds.left);
    pieces.Literal("\">\r\n");
    size_t next = 0;  // the first cell of the row in `order`
    // A row where no cell starts is written from the columns of the spans
    // that cover it alone, and a form repeats a few such rows many times
    // (the rows beside each line of labels and fields): each one's bytes
    // are kept with those columns, and a row with the same columns again
    // is copied.
    struct CellFreeRow {
        std::vector<std::pair<int32_t, int32_t>> spans;
        std::string bytes;
    };
    std::vector<CellFreeRow> cellFreeRows;
    size_t keptNext = 0;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t row = 0; row < rows; ++row) {
        // Rows are written from top to bottom, so a span that ended above this one can no longer
        // cover anything.
        covers.erase(std::remove_if(covers.begin(), covers.end(), [row](const Cover& c) { return c.lastRow < row; }),
                     covers.end());
        // `order` is sorted by row, so this row's cells are the run from `next` up to `rowEnd`.
        size_t rowEnd = next;
        while (rowEnd < order.size() && order[rowEnd]->row == row) ++rowEnd;
        const bool cellFree = rowEnd == next;
        if (cellFree) {
            spans.clear();
            // No cell starts in this row and ended spans are gone, so each remaining cover began
            // earlier and reaches it. Sorting makes the comparison independent of the order in
            // which the spans were added.
            for (const Cover& cover : covers) spans.emplace_back(cover.firstColumn, cover.lastColumn);
            std::sort(spans.begin(), spans.end());
            const auto known = std::find_if(cellFreeRows.begin(), cellFreeRows.end(),
                                            [&](const CellFreeRow& r) { return r.spans == spans; });
            if (known != cellFreeRows.end()) {
                pieces.Add(known->bytes.data(), known->bytes.size());
                // `next` can stay as it is, because this row used none of the cells.
                continue;
            }
        }
        const size_t rowStart = pieces.Written();
        // The span covering column c in this row, or null.
        auto coverAt = [&](int32_t c) -> const Cover* {
            // A span begun in this very row is left out: the column loop has already stepped past
            // its columns by its COLSPAN.
            for (const Cover& cover : covers)
                if (cover.firstRow < row && cover.firstColumn <= c && c <= cover.lastColumn) return &cover;
            return nullptr;
        };
        // The first column after c that is filled or covered (columns when none).
        size_t cellAt = next;
        // Gives the limit up to which a cell at column c may widen: the nearest later cell of this
        // row, the nearest span from above, or the end of the grid.
        auto blockedAfter = [&](int32_t c) {
            int32_t blocked = columns;
            for (size_t k = cellAt; k < rowEnd; ++k)
                if (order[k]->column > c) {
                    blocked = order[k]->column;
                    break;
                }
            for (const Cover& cover : covers)
                if (cover.firstRow < row && cover.firstColumn > c) blocked = std::min(blocked, cover.firstColumn);
            return blocked;
        };
        pieces.Room(kTagRoom);
        pieces.Literal("<TR>");
        for (int32_t column = 0; column < columns;) {
            if (const Cover* cover = coverAt(column)) {
                // HTML sets the cells of a row around a ROWSPAN from above by itself, so covered
                // columns get no TD; writing one would push the rest of the row to the right.
                column = cover->lastColumn + 1;
                continue;
            }
            while (cellAt < rowEnd && order[cellAt]->column < column) ++cellAt;
            const Cell* cell = cellAt < rowEnd && order[cellAt]->column == column ? order[cellAt] : nullptr;
            // The empty, uncovered cells that follow join this one.
            const int32_t room = blockedAfter(column) - column;
            int32_t span = 1;
            pieces.Room(kTagRoom);
            if (!cell) {
                // Empty places are joined into one cell up to the next obstacle, which keeps
                // sparse rows short.
                span = room;
                pieces.Literal("<TD HEIGHT=\"5\"");
            } else {
                const int32_t widthCells = std::max(1, (cell->rect.right - cell->rect.left) / kCell);
                // A cell may not run into its neighbour: one 60 pixels wide wants 12 columns, but
                // with the next cell starting 8 columns on it gets 8. The minimum of 1 keeps the
                // column loop moving.
                span = std::max(1, std::min(widthCells, room));
                // The span is cut at the last row, so the table does not grow past the rows
                // counted from the bounds.
                const int32_t rowSpan = std::clamp((cell->rect.bottom - cell->rect.top) / kCell, 1, rows - row);
                pieces.Literal("<TD VALIGN=\"TOP\"");
                if (rowSpan >= 2) {
                    pieces.Literal(" ROWSPAN=\"");
                    pieces.Number(rowSpan);
                    pieces.Literal("\"");
                    // Recorded for the rows below, where coverAt and blockedAfter keep these
                    // columns free.
                    covers.push_back(Cover{column, column + span - 1, row, row + rowSpan - 1});
                }
            }
            if (span >= 2) {
                pieces.Literal(" COLSPAN=\"");
                pieces.Number(span);
                pieces.Literal("\"");
            }
            pieces.Literal(">");
            if (cell) pieces.Add(cell->html.data(), cell->html.size());
            // The object's HTML may have filled the block, and Literal does not check, so room is
            // asked for again before the closing tag.
            pieces.Room(kTagRoom);
            pieces.Literal("</TD>");
            column += span;
        }
        pieces.Literal("</TR>\r\n");
        next = rowEnd;
        if (cellFree) {
            // A few are kept: a form's rows take few shapes, and a large
            // form with many is not searched through all of them each row.
            constexpr size_t kKeptRows = 16;
            // Once 16 rows are kept, the slots are overwritten in turn, beginning with the first.
            CellFreeRow& kept = cellFreeRows.size() < kKeptRows ? cellFreeRows.emplace_back()
                                                                : cellFreeRows[keptNext++ % kKeptRows];
            kept.spans = spans;
            // The row's own text is read back from the pieces, tags and line end included, so that
            // a later row with the same spans can be added as it is.
            pieces.Since(rowStart, &kept.bytes);
        }
    }
    pieces.Room(kTagRoom);
    pieces.Literal("</TABLE>\r\n");
    return true;
}

// The handle's value in hexadecimal names the object's block. The style sheet and the DIV tags
// both build their class from it with an x in front, since a CSS class name may not start with a
// digit, and the two must match.
std::string HexIdentity(Handle object) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(object));
    return text;
}

std::string ColorName(int32_t color) {
    // These two values must be caught before the mask below, which would otherwise turn -1 into
    // white. They give an empty name, so the style simply carries no colour.
    if (color == -1 || color == -2) return {};
    static const struct {
        int32_t rgb;
        const char* name;
    } kNames[] = {{0x000000, "black"},  {0xC0C0C0, "silver"}, {0x808080, "gray"},   {0xFFFFFF, "white"},
                  {0x800000, "maroon"}, {0xFF0000, "red"},    {0x800080, "purple"}, {0xFF00FF, "fuchsia"},
                  {0x008000, "green"},  {0x00FF00, "lime"},   {0x808000, "olive"},  {0xFFFF00, "yellow"},
                  {0x000080, "navy"},   {0x0000FF, "blue"},   {0x008080, "teal"},   {0x00FFFF, "aqua"}};
    for (const auto& n : kNames)
        if (n.rgb == (color & 0xFFFFFF)) return n.name;
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", unsigned(color) & 0xFFFFFFu);
    return text;
}

// The rectangle of an object on an absolutely placed page. StyleSheet and WriteFormPage both take
// it from here, so they agree on which objects have a block and how large it is.
Rect CellRect(Handle object) {
    const FormObjectRecord* h = FormObjectOf(object);
    Rect r = Normal(h->rect);
    const bool tab = h->type == kActiveObjectType && FormObjectAs<ActiveObjectRecord>(object)->kind == kTabControlKind;
    // Tab controls and framed texts keep a fixed height of 20 pixels, whatever height they have in
    // the form.
    if (tab || h->type == kFramedTextObjectType) r.bottom = int16_t(r.top + 20);
    if (h->type == kRectObjectType) {
        // A rectangle drawn as a bare line would have no width or height and be skipped as empty.
        // One pixel keeps it, and StyleSheet recognises the line by that same pixel.
        if (r.right == r.left) r.right = int16_t(r.left + 1);
        if (r.bottom == r.top) r.bottom = int16_t(r.top + 1);
    }
    return r;
}

// The controls that stand for an object in its block: they fill the
// object's rectangle (a browser's own sizes would reach over the neighbours)
// and write in its font size. Check boxes and radio buttons keep their own.
std::vector<const char*> ControlsOf(Handle o) {
    // The answers are CSS selectors for the controls inside the block. An empty list means
    // ControlRule writes no rule for the object.
    const FormObjectRecord* h = FormObjectOf(o);
    if (h->type == kFieldObjectType) return {"INPUT[type=text]", "TEXTAREA"};
    if (h->type != kActiveObjectType) return {};
    switch (FormObjectAs<ActiveObjectRecord>(o)->kind) {
    case kEnterableVariableKind:
    case kVariableKind: return {"INPUT[type=text]", "TEXTAREA"};
    case kButtonKind:
    case kDefaultButtonKind: return {"INPUT[type=submit]"};
    case kPopUpMenuKind:
    case kScrollableAreaKind:
    case kDropDownListKind:
    case 25:
    case kArrayPopUpKind: return {"SELECT"};
    default: return {};
    }
}

// The size of an object's characters. The form's sizes are points of its
// 72-dot screen, where a point is a pixel: written as pixels, the text keeps
// to the rectangles the form gives it, as it does in the form's window.
std::string FontSize(int16_t size) { return "font-size: " + std::to_string(size > 0 ? size : 12) + "px; "; }

// Builds one rule for the controls of an object: for a field named 1A2B the selectors are
// "DIV.x1A2B INPUT[type=text], DIV.x1A2B TEXTAREA". With border-box the padding counts within the
// width and height, so the control fills the block exactly.
std::string ControlRule(Handle o, const Rect& r, int16_t size) {
    std::string selectors;
    for (const char* control : ControlsOf(o))
        selectors += (selectors.empty() ? "DIV.x" : ", DIV.x") + HexIdentity(o) + " " + control;
    if (selectors.empty()) return {};
    return selectors + " { width: " + std::to_string(r.right - r.left) + "px; height: " +
           std::to_string(r.bottom - r.top) + "px; " + FontSize(size) +
           "margin: 0px; padding: 0px 2px; box-sizing: border-box; }\r\n";
}

std::string StyleSheet(const std::vector<Handle>& objects) {
    std::string s = "<STYLE TYPE=\"text/css\">\r\n";
    for (Handle o : objects) {
        const Rect r = CellRect(o);
        // WriteFormPage skips the same objects, so no style is written for a block that does not
        // appear.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        const FormObjectRecord* h = FormObjectOf(o);
        s += "DIV.x" + HexIdentity(o) + " { position: absolute; top: " + std::to_string(r.top) +
             "px; left: " + std::to_string(r.left) + "px; height: " + std::to_string(r.bottom - r.top) +
             "px; width: " + std::to_string(r.right - r.left) + "px; ";
        // Content is cut at the block's edge unless a case below says otherwise.
        std::string overflow = "hidden";
        // Handed on to ControlRule. Where a case leaves it at 0, FontSize would fall back to 12.
        int16_t size = 0;
        switch (h->type) {
        case kFieldObjectType:
            size = FormObjectAs<FieldObjectRecord>(o)->size;
            s += FontSize(size);
            overflow = "visible";
            break;
        case kRectObjectType: {
            const auto* shape = FormObjectAs<ShapeObjectRecord>(o);
            const std::string color = ColorName(shape->foreColor);
            // A rectangle one pixel wide is drawn as a vertical line by its left border alone; one
            // a pixel high is drawn by its top border alone.
            if (r.right - r.left == 1)
                s += "border: solid " + color + "; border-left-width: " + std::to_string(shape->penWidth) +
                     "px;  border-top-width: 0px; border-bottom-width: 0px; border-right-width: 0px;";
            else if (r.bottom - r.top == 1)
                s += "border: solid " + color + "; border-top-width: " + std::to_string(shape->penHeight) +
                     "px;  border-left-width: 0px; border-bottom-width: 0px; border-right-width: 0px;";
            else {
                // A CSS border gets one width for its four sides here, so the two pen sizes are
                // averaged, rounding down: a pen of 3 by 2 gives 2 pixels.
                s += "border: solid " + color + "; border-width: " +
                     std::to_string((shape->penWidth + shape->penHeight) / 2) + "px; ";
                if (shape->fill) s += "background: " + ColorName(shape->backColor) + "; ";
            }
            overflow = "visible";
            break;
        }
        case kTextObjectType:
        case kFramedTextObjectType:
            s += FontSize(FormObjectAs<TextObjectRecord>(o)->size);
            break;
        case kActiveObjectType: {
            const auto* active = FormObjectAs<ActiveObjectRecord>(o);
            size = active->size;
            s += FontSize(size);
            const uint8_t kind = active->kind;
            // Active objects of other kinds keep the clipped default, except for a variable with
            // optionA set, which gets scroll bars.
            if (kind == 0 || (kind >= 2 && kind <= 6) || kind == 21 || kind == 25 || kind == 26 || kind == 28)
                overflow = "visible";
            else if (kind == kVariableKind && active->optionA) overflow = "scroll";
            break;
        }
        default: break;
        }
        s += "overflow: " + overflow + "; }\r\n";
        s += ControlRule(o, r, size);
    }
    return s + "</STYLE>\r\n";
}

// Decides whether a partial page is wrapped in its own FORM element; WriteFormPage gives a full
// page one without asking.
bool HasNoEnterableObjects(const HtmlContext& html, const std::vector<Handle>& objects) {
    for (Handle o : objects) {
        const FormObjectRecord* h = FormObjectOf(o);
        if (h->type == kFieldObjectType) {
            const auto* field = FormObjectAs<FieldObjectRecord>(o);
            // A field whose table is 0 belongs to the form's own table.
            const int16_t table = field->table ? int16_t(field->table) : int16_t(html.form ? html.form->tableNumber : 0);
            Handle definition = GetTableDefinition(table);
            // The field number is checked against the definition before its descriptor is read. A
            // field of type 6 counts as enterable without asking IsObjectEditable.
            if (definition && field->field >= 1 && field->field <= FieldCountOf(definition) &&
                FieldDescriptorOf(definition, field->field)[kFieldType] == 6)
                return false;
            if (IsObjectEditable(html, o)) return false;
        } else if (h->type == kActiveObjectType) {
            const uint8_t kind = FormObjectAs<ActiveObjectRecord>(o)->kind;
            // Active objects of a kind above 1 call for a form without a further check; of the
            // lower kinds, an enterable variable does so only when it is editable.
            if (kind > 1) return false;
            if (kind == kEnterableVariableKind && IsObjectEditable(html, o)) return false;
        }
    }
    return true;
}

// Gathers what rendering needs from the running process's web state and the server settings. The
// form may be null, in which case the fields taken from it are false or null.
HtmlContext MakeContext(FormState* form, int32_t level) {
    HtmlContext html;
    WebRequestState& web = Own();
    html.form = form;
    html.level = level;
    html.listForm = form && form->listForm;
    html.contextless = web.Contextless != 0;
    html.relativeLinks = web.RelativeLinks != 0;
    html.javaScriptChecks = GetWebServerSettings().javaScript != 0;
    html.contextNumber = web.ContextNumber;
    html.pageCounter = web.PageCounter;
    // Absolute links carry the context ids themselves, so relative ones leave this empty. %23 is
    // an encoded #, which would otherwise start the fragment part of the address.
    html.ids = html.relativeLinks ? std::string() : "/%23%23" + IdsText();
    html.measuringPort = form && form->window ? reinterpret_cast<GrafPtr>(form->window) : nullptr;
    return html;
}

std::string FormName(const FormState* form) {
    if (!form) return {};
    Handle list = TableFormList(form->tableDefinition);
    // The index of a list form, when set, takes precedence over the form number. Entries count
    // from 1.
    const int16_t entry = form->listFormIndex ? form->listFormIndex : form->formNumber;
    // The list must reach to the end of the entry before its name is read: entry n ends at the
    // header size plus n entry sizes.
    if (!list || entry < 1 ||
        TbxGetHandleSize(list) < kFormListHeaderSize + entry * kFormListEntrySize)
        return {};
    const uint8_t* name = TbxDeref(list) + kFormListHeaderSize + (entry - 1) * kFormListEntrySize + kFormListNameOffset;
    // A length-prefixed name, of which at most 31 characters are taken even if its length byte
    // says more.
    return std::string(reinterpret_cast<const char*>(name + 1), std::min<uint8_t>(name[0], 31));
}

// The reply buffer the page goes into: the asking connection's.
GrowableBuffer* ReplyTarget(GrowableBuffer* out) {
    // A buffer given by the caller comes first, then the one a connection handed over through
    // SetUpPageRequest, then the process's own. The last two are initialised here when they have
    // no memory yet; a given one is used as it stands.
    if (out) return out;
    WebRequestState& web = Own();
    GrowableBuffer* target = web.PageReply ? web.PageReply : &web.ReplyBuffer;
    if (!target->handle) InitBuffer(target, 0, 1);
    return target;
}

// While it lives, the asking connection's request header stands in the
// context's state (the browser and host of the page's head).
class RequestHeaderScope {
public:
    RequestHeaderScope() : web_(Own()) {
        saved_ = web_.RequestHeaderText;
        // Replaced only when a connection has handed its header over; otherwise the state's own
        // header stays, and the destructor puts the same value back.
        if (web_.PageRequestHeader) web_.RequestHeaderText = web_.PageRequestHeader;
    }
    ~RequestHeaderScope() { web_.RequestHeaderText = saved_; }

private:
    // Taken once in the constructor, so the header is restored in the same state it was saved
    // from.
    WebRequestState& web_;
    Handle saved_ = 0;
};

// The page head and body start of both pages.
std::string PageStart(bool html40, const std::string& title) {
    // The head writers work on a growable buffer, so the head is built in a temporary one and
    // copied into the string before that buffer is freed.
    GrowableBuffer head;
    InitBuffer(&head, 0, 1);
    AppendLine(&head, html40 ? "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Final//EN\">"
                             : "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">");
    AppendLine(&head, "<HTML>");
    WriteHtmlHead(&head);
    std::string s(reinterpret_cast<const char*>(LockBufferData(&head)), size_t(GetBufferLength(&head)));
    FreeBuffer(&head);
    // The head's closing tag comes after the title (and the style sheet).
    const size_t close = s.rfind("</HEAD>");
    // Cuts off the closing tag and whatever follows it. The caller therefore has to write </HEAD>
    // itself, after any style sheet.
    if (close != std::string::npos) s.resize(close);
    s += "<META NAME=\"GENERATOR\" CONTENT=\"Quazix - QZ\">\r\n<TITLE>" + HtmlText(title) + "</TITLE>\r\n";
    return s;
}

std::string BodyStart(Handle backgroundPicture) {
    GrowableBuffer body;
    InitBuffer(&body, 0, 1);
    uint8_t url[256] = {0};
    if (backgroundPicture) {
        // The background picture is addressed by its web number and passed on as a length-prefixed
        // string; without a picture the body start gets a null address.
        const std::string source = "/QZimg/QZlayout/" +
                                   std::to_string(FormObjectAs<PictureObjectRecord>(backgroundPicture)->webNumber);
        CopyBytesToPString(reinterpret_cast<const uint8_t*>(source.data()), int32_t(source.size()), url);
    }
    WritePageBodyStart(&body, backgroundPicture ? url : nullptr, nullptr);
    std::string s(reinterpret_cast<const char*>(LockBufferData(&body)), size_t(GetBufferLength(&body)));
    FreeBuffer(&body);
    return s;
}

void SendPage(GrowableBuffer* out, const std::string& body) {
    // The header is given the body's length, which is why a full page is built as a complete
    // string before any of it goes to the reply.
    WriteGeneratedPageHeader(out, int32_t(body.size()));
    AppendToBuffer(out, body.data(), int32_t(body.size()));
}

// Renders one chain of objects, either as a whole page or as a piece to put into another page. The
// objects are prepared, laid out in the form asked for and then restored. The result is 0 in each
// case, and the text is appended to `page`.
int16_t WriteFormPage(FormState* form, bool fullPage, Handle objects, int32_t level, std::string* page) {
    HtmlContext html = MakeContext(form, level);
    // Without a chain of its own the call renders the objects of the form's current page.
    if (!objects) objects = form->pageObjects;
    html.objects = objects;
    const FormPreparation preparation{int16_t(form->tableNumber), form->record, false, 0};
    // Must precede the rendering below. It is paired with RestoreFormObjects on the same chain, so
    // an early return added between the two would leave the objects prepared.
    PrepareFormObjects(&preparation, objects, kPrepareAll);
    Handle background = 0;
    const std::vector<Handle> rendered = RenderedObjects(html, objects, &background);
    const bool html40 = level == kHtmlAbsolute;
    if (fullPage) {
        const std::string title = form->dialogContext ? std::string("QZ Dialog") : "Data Entry: " + FormName(form);
        *page += PageStart(html40, title);
        // The style sheet belongs in the head, which PageStart has left open.
        if (html40) *page += StyleSheet(rendered);
        *page += "</HEAD>\r\n" + BodyStart(background);
        if (!form->listForm && html.javaScriptChecks) *page += ValidationScript();
    }
    const bool withForm = fullPage || !HasNoEnterableObjects(html, rendered);
    if (withForm) {
        *page += std::string("<FORM Method=\"POST\" Action=\"") + (html.relativeLinks ? "QZdataentry/" : "/QZdataentry/") +
                 std::to_string(form->tableNumber) + "/" + std::to_string(form->formNumber) +
                 (html.relativeLinks ? std::string("/") : html.ids) + "\">\r\n";
    }
    if (html40) {
        for (Handle o : rendered) {
            // The position is not written with the block; it comes from the class rule that
            // StyleSheet made from this same rectangle.
            const Rect r = CellRect(o);
            const std::string text = ObjectHtml(html, o, r);
            if (text.empty() || r.right <= r.left || r.bottom <= r.top) continue;
            *page += "<DIV CLASS=x" + HexIdentity(o) + ">" + text + "</DIV>\r\n";
        }
    } else if (level == kHtmlFlow || rendered.size() < 2 || !GridLayout(html, rendered, page)) {
        // Reached for the flow level, for fewer than two objects, and when GridLayout declined the
        // grid, in which case it has added nothing to the page.
        FlowLayout(html, rendered, !fullPage, page);
    }
    SettleMeasuringPort();
    RestoreFormObjects(objects);
    if (withForm) *page += "</FORM>\r\n";
    if (fullPage) *page += "</BODY>\r\n</HTML>\r\n";
    return 0;
}

}  // namespace

// The page of the running form, written to `out` or to the buffer ReplyTarget picks. It returns 0,
// or -9700 with nothing written when no form with pages is running.
int16_t GenerateFormHtml(int16_t fullPage, int16_t, Handle objects, GrowableBuffer* out) {
    FormState* form = RunningForm();
    if (!form || !form->pageContainer) return -9700;
    // A full page of a list form is the Display Selection page, unless the caller names the
    // objects to render.
    if (fullPage && form->listForm && !objects) {
        GenerateDisplaySelectionHtml(1, 0, 0, out);
        return 0;
    }
    // Has to stand before the level is chosen: the browser test below reads the request header
    // that this puts in place.
    RequestHeaderScope header;
    WebRequestState& web = Own();
    int32_t level = web.HtmlLevel;
    // A level outside the known range is treated as a grid.
    if (level < kHtmlAutomatic || level > kHtmlAbsolute) level = kHtmlGrid;
    // Left to itself, the page is placed absolutely only for an entry form shown in a current
    // browser; other automatic pages become grids.
    if (level == kHtmlAutomatic && !form->listForm && IsCurrentBrowser(web.RequestHeaderText)) level = kHtmlAbsolute;
    else if (level == kHtmlAutomatic) level = kHtmlGrid;
    // A list form is not placed absolutely even when the application asked for that level.
    if (level == kHtmlAbsolute && form->listForm) level = kHtmlGrid;
    std::string page;
    WriteFormPage(form, fullPage != 0, objects, level, &page);
    GrowableBuffer* target = ReplyTarget(out);
    // A full page gets its reply header first, while a piece is appended bare for the page that
    // surrounds it.
    if (fullPage) SendPage(target, page);
    else AppendToBuffer(target, page.data(), int32_t(page.size()));
    return 0;
}

// Writes the records of the selection as a table with one row each, rendering the same row areas
// again and again with a different current record. It returns the HTML level used, or -9700 when
// no form with pages is running.
int32_t GenerateDisplaySelectionHtml(int16_t fullPage, Handle rowRecord, Handle headerRecord, GrowableBuffer* out) {
    FormState* form = RunningForm();
    if (!form || !form->pageContainer) return -9700;
    RequestHeaderScope header;
    WebRequestState& web = Own();
    // A list is a table whatever the browser: HTML 3.2 unless the
    // application asked for 4.0.
    int32_t level = web.HtmlLevel;
    if (level < kHtmlFlow || level > kHtmlAbsolute) level = kHtmlGrid;
    ProcessRecord* process = CurrentProcessRecord();
    // A counter, lowered again once the page is built. There is no return between the two, and one
    // added there would leave it raised.
    ++process->silent;
    // Areas passed in by the caller replace those kept with the form.
    if (!rowRecord) rowRecord = form->listRowRecord;
    if (!headerRecord) headerRecord = form->listHeaderRecord;
    const int16_t table = int16_t(form->tableNumber);
    TableContext* context = GetTableContext(table);
    const int32_t count = context ? context->count : 0;
    const int32_t perPage = web.RowsPerPage;
    // With 45 records, 20 a page and a first index of 40, the page starts at 40 and shows min(20,
    // 5) = 5 rows. A first index past the end is brought back to the last record, and an empty
    // selection gives 0.
    int32_t first = std::clamp(web.FirstRowIndex, 0, std::max(0, count - 1));
    int32_t shown = perPage >= 1 ? std::min(perPage, count - first) : count;
    if (count == 0) shown = 0;
    HtmlContext html = MakeContext(form, level);
    html.listForm = true;
    std::string page;
    // The HTML of one page of an area record, or an empty string when the record, the page or its
    // objects do not exist.
    auto areaHtml = [&](Handle container, int16_t pageIndex) {
        if (!container) return std::string();
        const FormRecord* record = FormObjectAs<FormRecord>(container);
        if (pageIndex > record->lastPage) return std::string();
        Handle chain = record->pages[pageIndex].first;
        if (chain) chain = FormObjectOf(chain)->next;  // the container's rectangle comes first
        if (!chain) return std::string();
        std::string area;
        // The area is rendered as a piece without a head. Absolute blocks depend on the style
        // sheet that only a full page carries, so that level falls back to a grid here.
        WriteFormPage(form, false, chain, level == kHtmlAbsolute ? kHtmlGrid : level, &area);
        return area;
    };
    if (fullPage) {
        page += PageStart(level == kHtmlAbsolute, "Display Selection: " + FormName(form));
        page += "</HEAD>\r\n" + BodyStart(0);
        // Page 0 of the row record holds what SplitListFormAreas found above the rows but in no
        // heading container; it goes above the table.
        page += areaHtml(rowRecord, 0) + "<BR><BR>";
    }
    // The empty heading stands over the column of links that starts each row.
    page += "<TABLE Border Cellpadding=\"10\">\r\n<TR><TH></TH>";
    if (headerRecord)
        for (int16_t p = 2; p <= FormObjectAs<FormRecord>(headerRecord)->lastPage; ++p)
            page += "<TH>" + areaHtml(headerRecord, p) + "</TH>";
    page += "</TR>\r\n";
    // The link picture's address is the same for each row, so it is built once before the loop.
    const std::string picture = web.LinkPictureFromEngine ? std::string("/QZimg/QZtrueres/996")
                                                          : "/QZimg/qzres/" + std::to_string(web.LinkPictureNumber);
    for (int32_t i = first; i < first + shown; ++i) {
        // The previous row's record is let go before the position moves. areaHtml renders from the
        // current record, so the load has to come before the cells of the row.
        UnloadCurrentRecord(table);
        context = GetTableContext(table);
        context->position = i;
        // With its automatic related records, as the list on screen shows
        // them: a related field would otherwise be blank on every row.
        LoadCurrentRecord(GetSelectedRecordNumber(i, table), table, 1, 0);
        // The link names the position in the selection, counted from 0, and not the record's
        // number.
        page += std::string("<TR><TD><A Href=\"") + (html.relativeLinks ? "QZdisprec/" : "/QZdisprec/") +
                std::to_string(i) + html.ids + "\"><IMG Src=\"" + picture + "\" Border=\"0\"></A></TD>";
        if (rowRecord)
            for (int16_t p = 2; p <= FormObjectAs<FormRecord>(rowRecord)->lastPage; ++p)
                page += "<TD>" + areaHtml(rowRecord, p) + "</TD>";
        page += "</TR>\r\n";
    }
    // Lets go of the last row's record; with no rows none was loaded here.
    if (shown > 0) UnloadCurrentRecord(table);
    page += "</TABLE>\r\n";
    if (perPage >= 1 && perPage < count) {
        // Rounded up, so a short last page gets its link: 45 records at 20 a page give (45 + 19) /
        // 20 = 3.
        int32_t pages = (count + perPage - 1) / perPage;
        if (web.MaxPageLinks > 0) pages = std::min(pages, web.MaxPageLinks);
        // Page numbers count from 1: a first row of 40 at 20 a page is page 3. That number is
        // written as plain text, the others as links.
        const int32_t current = first / perPage + 1;
        for (int32_t k = 1; k <= pages; ++k) {
            if (k == current) {
                page += std::to_string(k) + " ";
            } else {
                page += std::string("<A Href=\"") + (html.relativeLinks ? "QZDisplaySel/" : "/QZDisplaySel/") +
                        std::to_string(k) + html.ids + "\">" + std::to_string(k) + "</A> ";
            }
        }
        page += "\r\n";
    }
    if (fullPage) {
        // The footer with its own FORM when it holds the done button.
        std::string footer;
        // Page 1 of the row record is the footer. Its first object is the empty rectangle that
        // starts each area, so the objects begin after it.
        if (rowRecord && FormObjectAs<FormRecord>(rowRecord)->lastPage >= 1) {
            Handle chain = FormObjectAs<FormRecord>(rowRecord)->pages[1].first;
            if (chain) chain = FormObjectOf(chain)->next;
            if (chain) {
                // The footer is rendered with the list flag off, unlike the rows, and its objects
                // follow one another without line breaks.
                HtmlContext footerContext = MakeContext(form, kHtmlFlow);
                footerContext.listForm = false;
                footerContext.objects = chain;
                footer += std::string("<FORM Method=\"POST\" Action=\"") +
                          (html.relativeLinks ? "QZdataentry/" : "/QZdataentry/") + std::to_string(form->tableNumber) +
                          "/" + std::to_string(form->formNumber) + (html.relativeLinks ? std::string("/") : html.ids) +
                          "\">\r\n";
                Rect line{0, 0, 0, 0};
                for (Handle o = chain; o; o = FormObjectOf(o)->next)
                    if (IsFormObjectRenderedInHtml(o, kHtmlFlow, false, footerContext.contextless))
                        footer += ObjectHtml(footerContext, o, line);
                footer += "</FORM>\r\n";
            }
        }
        page += footer + "</BODY>\r\n</HTML>\r\n";
    }
    // Matches the increment made before the rows were loaded.
    --process->silent;
    GrowableBuffer* target = ReplyTarget(out);
    if (fullPage) SendPage(target, page);
    else AppendToBuffer(target, page.data(), int32_t(page.size()));
    return level;
}

namespace {

// Lives on the stack of RequestPage and carries the connection's reply buffer and request header
// over to the context.
struct PageRequest {
    GrowableBuffer* reply;
    Handle header;
};

// Run against the context's state. What it stores is what ReplyTarget and RequestHeaderScope later
// look for when the context builds the page.
void SetUpPageRequest(WebRequestState& context, void* data) {
    const auto* request = static_cast<PageRequest*>(data);
    context.PageReply = request->reply;
    context.PageRequestHeader = request->header;
}

int32_t RequestPage(int16_t kind, GrowableBuffer* reply) {
    WebRequestState& web = Own();
    // Noted before the request is posted, so that the context can be looked up again by number
    // afterwards.
    const int32_t number = web.ContextProcess;
    if (!reply->handle) InitBuffer(reply, 0, 1);
    PageRequest request{reply, web.RequestHeaderText};
    const int32_t posted = PostRequestToContext(kind, 0, 0, SetUpPageRequest, &request, true);
    // A request that was not posted successfully yields 0, and the reply buffer is not sent.
    if (posted != 0) return 0;
    // The context is looked up anew because it may have ended meanwhile. If it lives, the borrowed
    // buffer and header are taken out of its state, so that a later page does not write into this
    // connection's buffer.
    if (ProcessRecord* context = LiveWebContext(number)) {
        context->webRequest.PageReply = nullptr;
        context->webRequest.PageRequestHeader = 0;
    }
    if (GetBufferLength(reply) == 0) return 0;
    // The context holds the reply no more (or has ended): nothing else
    // writes into it while it is sent, so it is translated where it lies.
    return FlushWebReplyInPlace();
}

}  // namespace

// This and the function below differ only in the request kind they post to the context.
int32_t RequestFormPageFromContext(GrowableBuffer* replyBuffer) { return RequestPage(16, replyBuffer); }
int32_t RequestListPageFromContext(GrowableBuffer* replyBuffer) { return RequestPage(17, replyBuffer); }

// Hands out positive context numbers in sequence from a random start.
int32_t NextWebContextNumber() {
    static int32_t next = 0;
    if (next <= 0) {
        uint32_t bits = 0;
        TbxSecureRandomBytes(&bits, sizeof bits);
        // The mask keeps the start within 30 bits, so it is not negative as a signed number and
        // leaves a long way to the wrap.
        next = int32_t((bits + TbxTickCount()) & 0x3FFFFFFF);
    }
    const int32_t number = next;
    // After 0x7FFFFFFE the sequence goes on at 1, so it does not overflow into negative numbers.
    next = next >= 0x7FFFFFFE ? 1 : next + 1;
    return number == 0 ? 1 : number;
}

// A bubble sort that relinks the chain in place, roughly into reading order. The head is passed by
// address because another object may end up first. An array's last pointer is not updated here;
// SortPage does that for its page.
void SortFormObjectsByPosition(Handle* head) {
    if (!head) return;
    int32_t count = 0;
    for (Handle o = *head; o; o = FormObjectOf(o)->next) ++count;
    // Overlapping objects may not order consistently: a sort ends after as
    // many passes as a consistent order needs.
    for (bool swapped = true; swapped && count-- >= 0;) {
        swapped = false;
        Handle before = 0;
        for (Handle p = *head; p && FormObjectOf(p)->next;) {
            Handle s = FormObjectOf(p)->next;
            const Rect a = Normal(FormObjectOf(p)->rect), b = Normal(FormObjectOf(s)->rect);
            // The second object moves ahead when it ends more than one pixel above the first, or
            // when it starts no more than one pixel lower and lies further left. With tops of 20
            // and 21 and lefts of 200 and 10, the second goes first.
            if (b.bottom + 1 < a.top || (b.top <= a.top + 1 && b.left < a.left)) {
                // p takes over the successor of s before that link is overwritten; the other order
                // would lose the rest of the chain. p then stays the current object and is
                // compared with its new neighbour.
                FormObjectOf(p)->next = FormObjectOf(s)->next;
                FormObjectOf(s)->next = p;
                if (before) FormObjectOf(before)->next = s;
                else *head = s;
                before = s;
                swapped = true;
            } else {
                before = p;
                p = s;
            }
        }
    }
}

namespace {

// TbxHandToHand replaces the handle it is given with one to a copy, so it works on a local. Null
// input and a failed copy both give 0.
Handle CopyOwned(Handle h) {
    if (!h) return 0;
    Handle copy = h;
    return TbxHandToHand(&copy) == noErr ? copy : 0;
}

// A copy of an object record with copies of the handles it owns; the
// copy's chain link is the caller's to set.
Handle CloneFormObjectRecord(Handle object) {
    Handle copy = CopyOwned(object);
    if (!copy) return 0;
    FormObjectRecord* header = FormObjectOf(copy);
    // The copied bytes still hold the original's link and handles. The link is cleared here and
    // the owned handles are replaced below, so that disposing of the copy does not free what the
    // original uses.
    header->next = 0;
    switch (header->type) {
    case kTextObjectType:
    case kFramedTextObjectType: {
        // The handles are copied into locals first and the new record is addressed again
        // afterwards, so no pointer into a record is held across an allocation that could move it.
        Handle text = CopyOwned(FormObjectAs<TextObjectRecord>(object)->text);
        Handle stored = CopyOwned(FormObjectAs<TextObjectRecord>(object)->storedText);
        FormObjectAs<TextObjectRecord>(copy)->text = text;
        FormObjectAs<TextObjectRecord>(copy)->storedText = stored;
        break;
    }
    case kPictureObjectType: {
        Handle picture = CopyOwned(FormObjectAs<PictureObjectRecord>(object)->picture);
        FormObjectAs<PictureObjectRecord>(copy)->picture = picture;
        break;
    }
    case kFieldObjectType: {
        Handle filter = CopyOwned(FormObjectAs<FieldObjectRecord>(object)->entryFilter);
        FormObjectAs<FieldObjectRecord>(copy)->entryFilter = filter;
        // The copy starts without the original's drop target, as the active objects below do.
        FormObjectAs<FieldObjectRecord>(copy)->dropTarget = nullptr;
        break;
    }
    case kActiveObjectType: {
        Handle filter = CopyOwned(FormObjectAs<ActiveObjectRecord>(object)->entryFilter);
        Handle defaults = CopyOwned(FormObjectAs<ActiveObjectRecord>(object)->defaultValues);
        auto* active = FormObjectAs<ActiveObjectRecord>(copy);
        active->entryFilter = filter;
        active->defaultValues = defaults;
        if (active->kind == kDropDownListKind) active->groupLink = 0;
        active->dropTarget = nullptr;
        break;
    }
    // The copied group starts without members, so it does not reach into the original's.
    case kGroupObjectType: FormObjectAs<GroupObjectRecord>(copy)->members = 0; break;
    default: break;
    }
    return copy;
}

Handle RectangleRecord(const Rect& r) {
    Handle rect = NewShapeObjectRecord();
    if (rect) FormObjectOf(rect)->rect = r;
    return rect;
}

// A container record with pages 0 and 1, each starting with an empty
// rectangle.
Handle NewAreaRecord() {
    // In an area record page 0 takes the objects outside the table and page 1 the footer, while
    // pages from 2 on are the containers that become the columns. The leading rectangle is skipped
    // when a page is rendered.
    Handle record = NewFormRecord();
    if (!record || !SetFormLastPage(record, 1)) return record;
    AppendFormObject(record, 0, RectangleRecord(Rect{0, 0, 0, 0}));
    AppendFormObject(record, 1, RectangleRecord(Rect{0, 0, 0, 0}));
    return record;
}

// Adds a page for a container and returns its number, or 0 when the page could not be added; 0
// cannot be mistaken for a container, as those start at 2.
int16_t AddContainer(Handle record, const Rect& r) {
    const int16_t page = int16_t(FormObjectAs<FormRecord>(record)->lastPage + 1);
    if (!SetFormLastPage(record, page)) return 0;
    AppendFormObject(record, page, RectangleRecord(r));
    return page;
}

// The reference points into the record's own memory, so it should not be kept across a call that
// adds pages.
Rect& ContainerRect(Handle record, int16_t page) { return FormObjectOf(FormObjectAs<FormRecord>(record)->pages[page].first)->rect; }

// Strict comparisons: rectangles that merely share an edge do not intersect, nor does an object
// without extent lying on an edge.
bool Intersects(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void SplitAtLine(Handle record, int16_t x) {
    // The last page is read anew each time, so containers added on the way are visited too. They
    // start at x and so fail the test below, which ends the loop.
    for (int16_t page = 2; page <= FormObjectAs<FormRecord>(record)->lastPage; ++page) {
        Rect r = ContainerRect(record, page);
        // A line within three pixels of a side is taken for the container's own border and does
        // not split it. A line at 120 divides a container from 0 to 300 into 0 to 120 and 120 to
        // 300.
        if (!(r.left + 3 < x && x < r.right - 3)) continue;
        ContainerRect(record, page).right = x;
        AddContainer(record, Rect{r.top, x, r.bottom, r.right});
    }
}

// Orders the containers from left to right, which is the order of the table's columns. Only the
// rectangles are exchanged and not the objects behind them, so this has to run before any object
// is appended.
void SortContainers(Handle record) {
    const int16_t last = FormObjectAs<FormRecord>(record)->lastPage;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int16_t page = 2; page < last; ++page) {
            Rect& a = ContainerRect(record, page);
            Rect& b = ContainerRect(record, int16_t(page + 1));
            if (b.left < a.left) {
                std::swap(a, b);
                swapped = true;
            }
        }
    }
}

void Append(Handle record, int16_t page, Handle object, int16_t dx, int16_t dy) {
    // The page gets a shifted copy; the form's own object keeps its place and its chain.
    Handle copy = CloneFormObjectRecord(object);
    if (!copy) return;
    Rect& r = FormObjectOf(copy)->rect;
    r.left = int16_t(r.left - dx);
    r.right = int16_t(r.right - dx);
    r.top = int16_t(r.top - dy);
    r.bottom = int16_t(r.bottom - dy);
    AppendFormObject(record, page, copy);
}

// Orders a page's objects behind its container rectangle.
void SortPage(Handle record, int16_t page) {
    FormPageEntry& entry = FormObjectAs<FormRecord>(record)->pages[page];
    // The container rectangle stays in front because ContainerRect and the rendering count on
    // finding it first; only the objects after it are sorted.
    Handle rect = entry.first;
    if (!rect) return;
    Handle rest = FormObjectOf(rect)->next;
    SortFormObjectsByPosition(&rest);
    FormObjectOf(rect)->next = rest;
    Handle last = rect;
    while (FormObjectOf(last)->next) last = FormObjectOf(last)->next;
    // Sorting may have changed which object is last, so the page's end is found again for later
    // appends.
    FormObjectAs<FormRecord>(record)->pages[page].last = last;
}

}  // namespace

// Divides the objects of a list form by its marker lines into two records: the rows, which are
// returned, and the headings, passed out through `header`. Containers are made from the form's
// rectangles, split at vertical lines and sorted before objects are copied into them. On failure
// it returns 0 and leaves the header at 0; otherwise the caller owns what it receives.
Handle SplitListFormAreas(Handle objects, Handle formList, int16_t formEntry, Handle* header) {
    if (header) *header = 0;
    FormListEntryInfo info{};
    ReadFormListEntry(formList, formEntry, &info);
    // The largest coordinate stands for a footer without a lower limit.
    int16_t footer = 32767;
    if (formList && formEntry >= 1 && TbxGetHandleSize(formList) >= kFormListHeaderSize + formEntry * kFormListEntrySize) {
        // Copied byte by byte, as the value need not be aligned within the entry.
        std::memcpy(&footer, TbxDeref(formList) + kFormListHeaderSize + (formEntry - 1) * kFormListEntrySize +
                                 kFormListFooterBottomOffset, 2);
        // A footer limit at or above the break marker would leave no room for a footer, so it is
        // ignored.
        if (footer <= info.breakMarker) footer = 32767;
    }
    Handle rows = NewAreaRecord();
    Handle heads = NewAreaRecord();
    if (!rows || !heads) {
        if (rows) DisposeFormObject(rows);
        if (heads) DisposeFormObject(heads);
        return 0;
    }
    // The strip of the form that repeats for each record, wide enough to meet rectangles at any
    // usual position.
    const Rect band{info.headerMarker, -30000, info.detailMarker, 30000};
    for (Handle o = objects; o; o = FormObjectOf(o)->next) {
        const FormObjectRecord* h = FormObjectOf(o);
        if (h->type != kRectObjectType || h->hidden) continue;
        Rect r = Normal(h->rect);
        // A rectangle that crosses the header marker yields a container on each side. With the
        // header at 40, one from 10 to 60 gives a heading container from 10 to 40 and a row
        // container from 40 to 60.
        if (Intersects(r, band)) AddContainer(rows, Rect{std::max(r.top, info.headerMarker), r.left, r.bottom, r.right});
        if (r.top < info.headerMarker)
            AddContainer(heads, Rect{r.top, r.left, std::min(r.bottom, info.headerMarker), r.right});
    }
    // A row area without rectangles is one container across the band.
    if (FormObjectAs<FormRecord>(rows)->lastPage < 2 && info.detailMarker > info.headerMarker)
        AddContainer(rows, Rect{info.headerMarker, -30000, info.detailMarker, 30000});
    // Comes after the containers are made, including the single one across the band, so vertical
    // lines also divide a form drawn without rectangles into columns.
    for (Handle o = objects; o; o = FormObjectOf(o)->next) {
        const FormObjectRecord* h = FormObjectOf(o);
        const Rect r = Normal(h->rect);
        // A line less than 5 pixels wide counts as vertical even if it leans a little.
        if (h->type == kLineObjectType && r.right - r.left < 5) {
            SplitAtLine(rows, r.left);
            SplitAtLine(heads, r.left);
        }
    }
    SortContainers(rows);
    SortContainers(heads);
    bool footerButton = false;
    bool backgroundTaken = false;
    for (Handle o = objects; o; o = FormObjectOf(o)->next) {
        // Asked with the grid level and the list flag, whatever level the page is finally written
        // in.
        if (!IsFormObjectRenderedInHtml(o, kHtmlGrid, true, false)) continue;
        const FormObjectRecord* h = FormObjectOf(o);
        const Rect r = Normal(h->rect);
        // The first picture at the origin goes to page 0 instead of a heading cell, even where a
        // container lies under it.
        const bool background = !backgroundTaken && h->type == kPictureObjectType && r.top == 0 && r.left == 0;
        if (r.top < info.headerMarker) {
            int16_t target = 0;
            // The first container met takes the object, so one that reaches over several columns
            // appears once, in the leftmost.
            for (int16_t p = 2; !background && p <= FormObjectAs<FormRecord>(heads)->lastPage && !target; ++p)
                if (Intersects(r, ContainerRect(heads, p))) target = p;
            if (target) {
                const Rect c = ContainerRect(heads, target);
                // Positions become relative to the container: an object at left 130 in a container
                // starting at 120 lands at 10.
                Append(heads, target, o, c.left, c.top);
            } else {
                Append(rows, 0, o, 0, 0);
            }
            backgroundTaken = backgroundTaken || background;
        } else if (r.top < info.detailMarker) {
            for (int16_t p = 2; p <= FormObjectAs<FormRecord>(rows)->lastPage; ++p) {
                const Rect c = ContainerRect(rows, p);
                if (!Intersects(r, c)) continue;
                // -30000 is the open left side of the container across the band, and after a split
                // its leftmost piece still has it. It is no real edge, so the object keeps its own
                // horizontal position there.
                Append(rows, p, o, c.left == -30000 ? 0 : c.left, c.top);
                break;
            }
        } else if (r.top >= info.breakMarker && r.top < footer) {
            // The footer's positions count from the break marker. Objects that start between the
            // detail and break markers, or from the footer limit on, go into neither record.
            Append(rows, 1, o, 0, info.breakMarker);
            if (h->type == kActiveObjectType) {
                const uint8_t kind = FormObjectAs<ActiveObjectRecord>(o)->kind;
                // Remembers whether the form brings a button of its own in the footer.
                footerButton = footerButton || kind == kButtonKind || kind == kInvisibleButtonKind ||
                               kind == kHighlightButtonKind || kind == kPushButton3DKind || kind == kDefaultButtonKind;
            }
        }
    }
    if (!footerButton) {
        // The page still needs a way to end the list.
        Handle done = NewActiveObjectRecord();
        // The record is grown to the full structure before its fields are written. Growing can
        // fail, so the size is checked once more below.
        if (done && TbxGetHandleSize(done) < int32_t(sizeof(ActiveObjectRecord)))
            TbxSetHandleSize(done, int32_t(sizeof(ActiveObjectRecord)));
        if (done && TbxGetHandleSize(done) >= int32_t(sizeof(ActiveObjectRecord))) {
            auto* active = FormObjectAs<ActiveObjectRecord>(done);
            active->kind = kButtonKind;
            active->size = 12;
            active->header.rect = Rect{5, 5, 50, 50};
            static const uint8_t kDone[] = "\x07zzzdone";
            // Eight bytes: the length 7 and the seven letters of the variable's name, without the
            // C string's terminating zero.
            std::memcpy(active->variableName, kDone, 8);
            GetIndexedString(active->title, 26, 4);
            AppendFormObject(rows, 1, done);
        }
    }
    // Sorted last, when the added button is already in the footer and takes its place among the
    // other objects.
    for (Handle record : {rows, heads})
        for (int16_t p = 0; p <= FormObjectAs<FormRecord>(record)->lastPage; ++p) SortPage(record, p);
    // A caller that gives no place for the headings does not receive them, so they are disposed of
    // here.
    if (header) *header = heads;
    else DisposeFormObject(heads);
    return rows;
}
