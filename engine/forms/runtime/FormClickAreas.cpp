// The clicks that work on a region of the form rather than one object's
// value: pictures (their transfer-mode palette and their origin), subform
// lines, the lines of a list form and the form's own scroll bars.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/ToolBar.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordListState.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/ProcessEvents.h"
#include "engine/lang/interp/Operators.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The palette of transfer modes: eight cells of 75 by 60, four to a row.
constexpr int16_t kPaletteWidth = 300, kPaletteHeight = 120, kPaletteTop = 60, kPaletteLeft = 100;
// Added to the palette's top while a tool bar window exists, so the palette opens at 90 instead of
// 60.
constexpr int16_t kPaletteToolBarDrop = 30;
constexpr int16_t kCellWidth = 75, kCellHeight = 60;
// The range is contiguous and fills the eight cells: mode minus 8 is the cell index, and
// TransferModeAtPoint does the reverse. Changing either end means changing the palette's size too.
constexpr int16_t kFirstTransferMode = 8, kLastTransferMode = 15;
constexpr int16_t kPaletteTitleList = 4, kPaletteTitleItem = 45;
// Only the two low bytes are used, as green and blue; red is fixed at 0 where the colour is built.
constexpr int32_t kCurrentModeColor = 409;
// A picture shown truncated and not centred reacts to clicks.
constexpr uint8_t kTruncatedPictureFormat = 3;
constexpr int16_t kPictureDragCursor = 803;

// Form scroll bars.
constexpr int16_t kArrowStep = 16;
// Ceiling for scroll offset plus visible size, which keeps form coordinates inside 16 bits.
constexpr int32_t kScrollLimit = 30000;

// The record is flagged as changed even when no object is given; the object's own flag and its
// redraw need a handle.
void MarkPictureChanged(Handle object, FormEventContext* c) {
    FormState* f = c->form;
    f->recordChanged = 1;
    if (object) {
        FormObjectOf(object)->changed = 1;
        InvalidateFormObject(FormObjectVisitor{object, f});
    }
}

// The display format byte of a picture object: the low four bits of the
// format's first byte when below 32, else its second byte.
uint8_t PictureDisplayFormat(Handle object) {
    // Stays null for a type other than field or active object, and the result is then 0. The
    // object itself must not be null, since its record is read unchecked.
    const uint8_t* format = nullptr;
    const FormObjectRecord* o = FormObjectOf(object);
    if (o->type == kFieldObjectType) format = FormObjectAs<FieldObjectRecord>(object)->format;
    else if (o->type == kActiveObjectType) format = FormObjectAs<ActiveObjectRecord>(object)->title;
    // The format is a length-prefixed string: byte 0 is the length, so the "first byte" is
    // format[1].
    if (!format || format[0] == 0) return 0;
    // A first byte of 3 or 19 (0x13) gives 3, because the high bits are dropped. From 32 up the
    // second byte is returned unmasked, or 0 when the string has only one.
    if (format[1] < 32) return format[1] & 0x0F;
    return format[0] >= 2 ? format[2] : 0;
}

// Draws into the current port, so the palette must be the port beforehand. Mode 13 has index 5,
// which puts its cell at left 75, top 60.
void DrawPaletteCell(int16_t mode, bool current) {
    const int16_t index = int16_t(mode - kFirstTransferMode);
    const int16_t left = int16_t((index % 4) * kCellWidth), top = int16_t((index / 4) * kCellHeight);
    Rect cell{top, left, int16_t(top + kCellHeight), int16_t(left + kCellWidth)};
    TbxPenNormal();
    TbxForeColor(kBlackColor);
    TbxFrameRect(&cell);
    Rect square{int16_t(top + 10), int16_t(left + 10), int16_t(top + 40), int16_t(left + 40)};
    const RGBColor darkGrey{0x4444, 0x4444, 0x4444}, lightGrey{0xDDDD, 0xDDDD, 0xDDDD}, black{0, 0, 0};
    TbxRGBForeColor(&darkGrey);
    TbxPaintRect(&square);
    // Set only after the square has been painted normally. The two ovals then combine with the
    // square, and with each other, in the mode being shown, so the sample previews its effect.
    TbxPenMode(mode);
    Rect oval{int16_t(top + 20), int16_t(left + 25), int16_t(top + 50), int16_t(left + 55)};
    TbxRGBForeColor(&black);
    TbxPaintOval(&oval);
    TbxOffsetRect(&oval, 12, -8);
    TbxRGBForeColor(&lightGrey);
    TbxPaintOval(&oval);
    // Back to the normal pen before framing; otherwise the frame would be drawn in the sample's
    // transfer mode.
    TbxPenNormal();
    if (current) {
        // Multiplying by 0x101 repeats a byte to fill a 16-bit component. 409 is 0x0199, so green
        // becomes 0x0101 and blue 0x9999.
        const RGBColor frame{0, uint16_t((kCurrentModeColor >> 8 & 0xFF) * 0x101), uint16_t((kCurrentModeColor & 0xFF) * 0x101)};
        TbxRGBForeColor(&frame);
        TbxPenSize(2, 2);
        TbxFrameRect(&cell);
        TbxPenNormal();
    }
    TbxForeColor(kBlackColor);
}

} // namespace

// --- Pictures ---

namespace {
constexpr int32_t kPictureTrailerSize = 6;

// The picture's trailer; false (nothing read) when it is too short to hold one.
bool ReadPictureTrailer(Handle picture, PictureTrailer* trailer) {
    // The order matters: the size is asked for only once the handle is known to be non-null and
    // valid.
    if (!picture || !TbxIsValidHandle(picture) || TbxGetHandleSize(picture) < kPictureTrailerSize) return false;
    GetPictureTrailer(picture, trailer);
    return true;
}
} // namespace

// Reads the existing trailer first so that the picture's origin survives and only the mode
// differs. When there is no trailer to read, it returns false and marks nothing as changed.
bool StoreTransferMode(Handle picture, int16_t mode, Handle object, FormEventContext* context) {
    PictureTrailer trailer{};
    if (!ReadPictureTrailer(picture, &trailer)) return false;
    trailer.extra = mode;
    AppendPictureTrailer(picture, &trailer);
    MarkPictureChanged(object, context);
    return true;
}

// Takes a point local to the palette. Point h 160, v 70 is column 2, row 1, so the mode is 8 + 2 +
// 4 = 14. The right and bottom edges are excluded, since h 300 would count as column 4 and land in
// the next row. 0 can mean "no cell" because the modes start at 8.
int16_t TransferModeAtPoint(Point point) {
    if (point.h < 0 || point.v < 0 || point.h >= kPaletteWidth || point.v >= kPaletteHeight) return 0;
    return int16_t(kFirstTransferMode + point.h / kCellWidth + (point.v / kCellHeight) * 4);
}

// Runs its own event loop until a cell is picked or the palette is closed. The mode passed in
// decides which cell is framed; it is overwritten only when the result is true.
bool ChooseTransferMode(int16_t* mode, WindowPtr formWindow) {
    const int16_t top = int16_t(kPaletteTop + (ToolBarWindow() ? kPaletteToolBarDrop : 0));
    Rect bounds{top, kPaletteLeft, int16_t(top + kPaletteHeight), int16_t(kPaletteLeft + kPaletteWidth)};
    uint8_t title[256] = {};
    TbxGetIndString(title, kPaletteTitleList, kPaletteTitleItem);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    WindowPtr palette = TbxNewWindow(nullptr, &bounds, title, true, 4, InFrontOfAll(), true, 0);
    // Leaving here needs no clean-up, because the port has not been switched yet.
    if (!palette) return false;
    TbxSetPort(palette);
    for (int16_t m = kFirstTransferMode; m <= kLastTransferMode; ++m) DrawPaletteCell(m, m == *mode);
    int16_t chosen = 0;
    for (bool open = true; open;) {
        ToolboxEvent event{};
        // Only mouse presses are waited for; a wait that ends without one simply starts again.
        if (!WaitEventNested(int16_t(1 << kMouseDown), &event) || event.kind != kMouseDown) continue;
        WindowPtr window = nullptr;
        const int16_t part = TbxFindWindow(event.where, &window);
        // Presses outside the palette are swallowed, which makes it modal.
        if (window != palette) continue;
        if (part == kInGoAway) {
            // Tracking succeeds only if the button is released in the close box. The choice is
            // then still 0, which ends as "no change".
            if (TbxTrackGoAway(palette, event.where)) open = false;
        } else if (part == kInContent) {
            Point local = event.where;
            TbxSetPort(palette);
            TbxGlobalToLocal(&local);
            chosen = TransferModeAtPoint(local);
            // A press that hits no cell leaves the palette open.
            open = chosen == 0;
        }
    }
    // The palette is the current port up to here, so the saved port has to be restored after the
    // window is disposed of; later drawing would otherwise go to a port that no longer exists.
    TbxDisposeWindow(palette);
    if (formWindow) TbxSelectWindow(formWindow);
    TbxSetPort(saved);
    // Picking the mode already in use counts as no change, so the caller does not mark the record
    // as modified.
    if (!chosen || chosen == *mode) return false;
    *mode = chosen;
    return true;
}

// Moves the picture's origin with the pointer once it has left the start.
static bool DragPictureOrigin(Point point, Handle picture, Handle object, FormEventContext* context);

// Separates two gestures by time: a press soon after the previous one opens the palette of modes,
// and any other press may become a drag of the origin. The result is true only when the picture
// was modified.
bool ClickPictureField(Point point, const Rect* rect, Handle picture, Handle object, FormEventContext* context) {
    FormState* f = context->form;
    // With any other display format, or no picture, the click just has the rectangle redrawn.
    if (!picture || PictureDisplayFormat(object) != kTruncatedPictureFormat) {
        TbxInvalRect(rect);
        return false;
    }
    const uint32_t when = context->event->when;
    PictureTrailer trailer{};
    if (IsWithinDoubleClickTime(when, f->pictureClickTime)) {
        // Read before the palette opens, both to frame the current mode and to avoid offering a
        // choice that could not be stored.
        if (!ReadPictureTrailer(picture, &trailer)) return false;
        int16_t mode = trailer.extra;
        if (!ChooseTransferMode(&mode, f->window)) return false;
        return StoreTransferMode(picture, mode, object, context);
    }
    // The time of the press is kept before dragging starts, so the length of a drag does not
    // affect the double-click test for the next press.
    f->pictureClickTime = when;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // The drag converts pointer positions to local coordinates, which depends on the form's window
    // being the current port.
    if (f->window) TbxSetPort(f->window);
    const bool moved = DragPictureOrigin(point, picture, object, context);
    TbxSetPort(saved);
    return moved;
}

static bool DragPictureOrigin(Point point, Handle picture, Handle object, FormEventContext* context) {
    PictureTrailer trailer{};
    // Nothing happens until the pointer has moved 3 points across or more
    // than 2 up or down while the button is held.
    Point now = point;
    for (;;) {
        // Releasing the button before the threshold is reached ends the gesture as a plain click,
        // with the trailer untouched.
        if (!TbxStillDown()) return false;
        TbxGetMouse(&now);
        TbxGlobalToLocal(&now);
        if (std::abs(now.h - point.h) >= 3 || std::abs(now.v - point.v) > 2) break;
    }
    // Done before the cursor changes, so this exit has no cursor to restore.
    if (!ReadPictureTrailer(picture, &trailer)) return false;
    TbxSetCursor(TbxGetCursor(kPictureDragCursor));
    // Starts at the pressed point and not at the current one, so the distance used up by the
    // threshold still counts: pressed at h 100 and now at 103, the first pass moves the origin by
    // 3.
    Point last = point;
    for (;;) {
        // Rewrites and redraws only on real movement, so holding the pointer still does not
        // repaint the picture.
        if (now.h != last.h || now.v != last.v) {
            trailer.vertical = int16_t(trailer.vertical + (now.v - last.v));
            trailer.horizontal = int16_t(trailer.horizontal + (now.h - last.h));
            // The trailer is written before the redraw, so that the picture is drawn from its new
            // origin.
            AppendPictureTrailer(picture, &trailer);
            if (object) RedrawFormObject(object, 0);
            last = now;
        }
        // Tested after the move is applied, so the last position read is never dropped.
        if (!TbxStillDown()) break;
        TbxGetMouse(&now);
        TbxGlobalToLocal(&now);
    }
    TbxInitCursor();
    // Marked once at the end, not on every step. A drag that returns to its starting point still
    // counts as a change.
    MarkPictureChanged(object, context);
    return true;
}

// --- Subform lines ---

int16_t HitTestSubformLine(Point point, Handle* recordInOut, Handle* outArea, FormEventContext* context) {
    FormState* f = context->form;
    *outArea = 0;
    // Returns the zero-based line under the point, or -1. On the way it can also load that line's
    // record and find the enterable object that was hit.
    Handle area = HitTestFormObjects(point, context);
    const int16_t index = area ? FindFormObjectEntryIndex(area, f) : 0;
    SubformEntry* entry = FormSubformEntry(f, index);
    // A line height of zero or less is refused because it is the divisor below.
    if (!entry || entry->lineHeight <= 0) return -1;
    Rect r{};
    GetFormObjectRect(area, &r);
    // Object rectangles are in form coordinates; subtracting the scroll offsets brings them to the
    // window coordinates of the point. A top of 400 on a form scrolled by 100 is at 300.
    TbxOffsetRect(&r, int16_t(-f->horizontalOffset), int16_t(-f->verticalOffset));
    r.top = int16_t(r.top + entry->headerHeight);
    r.bottom = int16_t(r.bottom - entry->footerHeight);
    const int32_t offset = point.v - r.top;
    // Negative offsets are handled apart because integer division rounds toward zero: -5 / 20
    // would give 0 and hit the first line from inside the header.
    const int32_t visible = offset < 0 ? -1 : offset / entry->lineHeight;
    // Handles -2 and -3 are markers passed in by the caller; with either one, the record is
    // neither replaced nor cleared.
    const bool keep = recordInOut && (*recordInOut == Handle(-2) || *recordInOut == Handle(-3));
    if (visible < 0 || !TbxPtInRect(point, &r) || entry->firstVisibleLine + visible >= entry->lineCount) {
        if (recordInOut && !keep) {
            *recordInOut = 0;
            entry->editedRecord = -1;
        }
        return -1;
    }
    const int16_t line = int16_t(entry->firstVisibleLine + visible);
    // The sign selects the source: a positive reference names subrecords of the form's own record,
    // otherwise its negation is the number of a related table.
    const int16_t reference = FormObjectAs<SubformObjectRecord>(entry->areaObject)->tableReference;
    if (recordInOut && !keep) {
        if (reference > 0) {
            *recordInOut = GetNthSubrecord(f->tableDefinition, f->record, reference, line);
        } else if (TableContext* related = GetTableContext(int16_t(-reference))) {
            // The position is set before the buffer is taken, so the related table's context
            // already points at the clicked line.
            related->position = line;
            *recordInOut = related->recordBuffer;
        }
    }
    // The enterable object of the line's form under the point.
    const int16_t lineTop = int16_t(r.top + visible * entry->lineHeight);
    // The first match in list order wins, and outArea stays 0 when nothing enterable is hit.
    for (Handle object = entry->objects; object; object = FormObjectOf(object)->next) {
        const uint8_t type = FormObjectOf(object)->type;
        if (type != kFieldObjectType && type != kActiveObjectType) continue;
        if (!IsObjectEnterable(context, object)) continue;
        Rect o{};
        GetFormObjectRect(object, &o);
        // The objects' tops include the header above the line, so its height is taken off again.
        // With a header of 20 and a line drawn at 100, an object whose top is 25 appears at 105.
        TbxOffsetRect(&o, int16_t(r.left), int16_t(lineTop - entry->headerHeight));
        if (TbxPtInRect(point, &o)) {
            *outArea = object;
            break;
        }
    }
    return line;
}

// Moves the highlight to the clicked line and makes its record the entry's line record. Here
// selectedLine counts from 1, with 0 for none, while editedRecord counts from 0, with -1 for none.
void ClickSubformLine(FormEventContext* context) {
    FormState* f = context->form;
    Handle area = context->hitObject;
    const int16_t index = area ? FindFormObjectEntryIndex(area, f) : 0;
    SubformEntry* entry = FormSubformEntry(f, index);
    if (!entry || entry->lineHeight <= 0) return;
    const Point point = context->event->where;
    Rect r{};
    GetFormObjectRect(area, &r);
    TbxOffsetRect(&r, int16_t(-f->horizontalOffset), int16_t(-f->verticalOffset));
    Rect lines = r;
    lines.top = int16_t(r.top + entry->headerHeight);
    lines.bottom = int16_t(r.bottom - entry->footerHeight);
    // Clicks on the header or footer leave the selection as it was.
    if (!TbxPtInRect(point, &lines)) return;
    int16_t selected = int16_t((point.v - lines.top) / entry->lineHeight + entry->firstVisibleLine + 1);
    // A click in the empty space below the last line removes the selection.
    if (selected > entry->lineCount) selected = 0;
    Rect clip = lines;
    // The lines may extend past the visible part of the form, so the highlight is limited to the
    // form's area.
    TbxSectRect(&clip, &f->formArea, &clip);
    TbxClipRect(&clip);
    auto invertBand = [&](int16_t line) {
        if (line < 1) return;
        const int16_t top = int16_t(lines.top + (line - 1 - entry->firstVisibleLine) * entry->lineHeight);
        Rect band{top, lines.left, int16_t(top + entry->lineHeight), lines.right};
        TbxSectRect(&band, &clip, &band);
        TbxInvertRect(&band);
    };
    // Has to come before selectedLine is overwritten, as it removes the old highlight. Clicking
    // the line already selected inverts it twice and leaves it highlighted.
    invertBand(entry->selectedLine);
    invertBand(selected);
    entry->selectedLine = selected;
    const int16_t reference = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    if (reference > 0) {
        entry->lineRecord = selected ? GetNthSubrecord(f->tableDefinition, f->record, reference, int16_t(selected - 1)) : 0;
        entry->editedRecord = selected - 1;
        return;
    }
    const int16_t table = int16_t(-reference);
    TableContext* related = GetTableContext(table);
    if (!related) return;
    if (selected) {
        related->position = selected - 1;
    } else {
        UnloadCurrentRecord(table);
        // With no line selected, the position goes one past the last record, so it matches none of
        // them.
        related->position = related->count;
    }
    entry->lineRecord = selected ? related->recordBuffer : 0;
    entry->editedRecord = selected - 1;
}

// --- Rows under a point ---

int32_t RowAtPoint(Handle object, FormState* form, Point point, Rect* rect, int16_t) {
    // Returns a one-based row and narrows the rectangle to it, or returns -1. Array lists are
    // tried first, then subforms, then the lines of a list form. When no row is found past the
    // array step, the rectangle holds the whole object's bounds.
    const FormObjectRecord* o = FormObjectOf(object);
    if (o->type == kActiveObjectType) {
        const int16_t line = ArrayListLineAtPoint(object, form, point, rect);
        if (line > 0) return line;
    }
    *rect = o->rect;
    // Without a form there are no scroll offsets to apply, and the rectangle stays in form
    // coordinates.
    if (form) TbxOffsetRect(rect, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    if (!form) return -1;
    if (o->type == kSubformObjectType) {
        const SubformEntry* entry = FormSubformEntry(form, FindFormObjectEntryIndex(object, form));
        if (!entry || entry->lineHeight <= 0) return -1;
        const int16_t top = int16_t(rect->top + entry->headerHeight);
        const int16_t bottom = int16_t(rect->bottom - entry->footerHeight);
        // Top and left are inside, bottom and right outside, so a point on a shared edge belongs
        // to one row only.
        if (point.v < top || point.v >= bottom || point.h < rect->left || point.h >= rect->right) return -1;
        const int32_t visible = (point.v - top) / entry->lineHeight;
        if (entry->firstVisibleLine + visible >= entry->lineCount) return -1;
        rect->top = int16_t(top + visible * entry->lineHeight);
        rect->bottom = int16_t(rect->top + entry->lineHeight);
        return entry->firstVisibleLine + visible + 1;
    }
    // For other objects on a list form, the row comes from the point's place in the record list,
    // not from the object's own rectangle.
    if (form->listForm) {
        const RecordListState& list = *CurrentRecordListState();
        const TableContext* tc = GetTableContext(int16_t(form->tableNumber));
        if (!tc || list.LineHeight <= 0 || !TbxPtInRect(point, &list.ListRect)) return -1;
        const int32_t offset = point.v - list.ListRect.top + list.ScrollTop - list.HeaderHeight;
        if (offset < 0 || offset / list.LineHeight >= tc->count) return -1;
        const int32_t line = offset / list.LineHeight;
        const int32_t top = list.ListRect.top + list.HeaderHeight + line * list.LineHeight - list.ScrollTop;
        *rect = Rect{int16_t(top), list.ListRect.left, int16_t(top + list.LineHeight), list.ListRect.right};
        return line + 1;
    }
    return -1;
}

// --- List forms ---

uint8_t ListOpenRecordFlag = 0;

namespace {
// The position of a record in the table's selection, -1 when absent.
int32_t SelectionPositionOf(int32_t record, int16_t table) {
    // A linear search, so its cost grows with the selection. Negative record numbers are refused
    // at once, so a "none highlighted" result can be passed in directly.
    const TableContext* context = GetTableContext(table);
    if (!context || record < 0) return -1;
    for (int32_t i = 0; i < context->count; ++i)
        if (GetSelectedRecordNumber(i, table) == record) return i;
    return -1;
}

// The first highlighted record; inside a transaction, when none of the
// table's records is, the first of the transaction's own new records.
int32_t FirstHighlightedRecord(int16_t table) {
    int32_t record = NextHighlightedRecord(0, table);
    if (record < 0 && InTransaction()) {
        const int32_t bit = NextHighlightedRecord(0, int16_t(-table));
        // The negated table number yields an index among the transaction's new records; adding the
        // base turns it into a record number.
        if (bit >= 0) record = kFirstTransactionRecord + bit;
    }
    return record;
}
} // namespace

// Shift extends the highlighting, Command toggles one record, a double click opens the record, and
// a plain click highlights just one. The form's click method then runs, except after a double
// click.
void HandleListFormClick(FormEventContext* context, Point point) {
    FormState* f = context->form;
    const ToolboxEvent* e = context->event;
    const int16_t table = int16_t(f->tableNumber);
    RecordListState& list = *CurrentRecordListState();
    TableContext* tc = GetTableContext(table);
    if (!tc || list.LineHeight <= 0) return;
    const int32_t line = (point.v - list.ListRect.top + list.ScrollTop - list.HeaderHeight) / list.LineHeight;
    const bool inside = line >= 0 && line < tc->count;
    const int32_t record = inside ? GetSelectedRecordNumber(line, table) : -1;
    const Rect listRect = list.ListRect;
    // Cleared by a double click, so that the click method does not run as well.
    bool clickEvent = true;
    if (e->modifiers & kShiftKey) {
        if (inside) {
            const int32_t anchorRecord = FirstHighlightedRecord(table);
            int32_t anchor = SelectionPositionOf(anchorRecord, table);
            if (anchor < 0) anchor = line;
            for (int32_t i = std::min(anchor, line); i <= std::max(anchor, line); ++i)
                HighlightRecord(GetSelectedRecordNumber(i, table), table);
            InvertSelectedRecordLines(table, &listRect);
        }
    } else if (e->modifiers & kCommandKey) {
        if (inside) {
            // Other records keep their state, so inverting this one line is enough.
            if (IsRecordHighlighted(record, table)) UnhighlightRecord(record, table);
            else HighlightRecord(record, table);
            InvertRecordLine(line, &listRect);
        }
    } else if (inside && IsWithinDoubleClickTime(e->when, f->listClickTime) && IsRecordHighlighted(record, table)) {
        // Requiring the record to be highlighted already means that two quick clicks on different
        // lines are not taken for a double click.
        clickEvent = false;
        tc->position = line;
        // Raised before the method runs and tested after it: if the flag is 0 by then, the input
        // form is not opened.
        ListOpenRecordFlag = 1;
        if (IsObjectEventEnabled(f->pageContainer, kMethodDoubleClick)) {
            PublishUserSet(context);
            // The record is loaded first because the method is called with the table's record
            // buffer.
            LoadCurrentRecord(record, table, 1, 0);
            NoteFormStep("ListDoubleClickMethods", f);
            CallFormObjectMethod(f->tableDefinition, tc->recordBuffer, 0, 0, 0, 0, kMethodDoubleClick, context);
            // Fetched again because the method may have changed the context's form, and the code
            // below still uses it.
            f = context->form;
        }
        if (ListOpenRecordFlag) OpenLineInInputForm(record, 1, true, context);
    } else {
        // Also reached by a click outside the lines, which therefore clears all highlighting.
        ClearTableBitmaps(table);
        if (inside) {
            HighlightRecord(record, table);
            InvertRecordLine(line, &listRect);
        }
    }
    // Modified clicks are timed too, so a Command-click that highlights a record followed quickly
    // by a plain click on it counts as a double click.
    f->listClickTime = e->when;
    if (clickEvent && IsObjectEventEnabled(f->pageContainer, kMethodClick)) {
        PublishUserSet(context);
        CallFormObjectMethod(f->tableDefinition, f->record, 0, 0, 0, 0, kMethodClick, context);
    }
}

// --- Form scroll bars ---

int16_t FormScrollBarValue(int16_t part, int16_t value, int16_t maximum, int16_t contentSize, int16_t thumbValue) {
    // Computed in 32 bits so that a step beyond the 16-bit range is clamped and does not wrap.
    int32_t v = value;
    switch (part) {
    case kInUpButton: v -= kArrowStep; break;
    case kInDownButton: v += kArrowStep; break;
    case kInPageUp: v -= contentSize; break;
    case kInPageDown: v += contentSize; break;
    case kInThumb: v = thumbValue; break;
    default: break;
    }
    // The lower bound is applied last, so a negative maximum or an oversized content still gives
    // 0. At value 700 with content 400 and maximum 1000, a page down reaches 1100 and is cut to
    // 1000.
    v = std::min<int32_t>(v, std::min<int32_t>(maximum, kScrollLimit - contentSize));
    return int16_t(std::max<int32_t>(v, 0));
}

void ScrollFormTo(FormEventContext* context, int16_t horizontal, int16_t vertical) {
    FormState* f = context->form;
    // Old minus new, since the pixels move against the scroll: going from 100 to 116 gives -16 and
    // the content moves up.
    const int16_t dh = int16_t(f->horizontalOffset - horizontal), dv = int16_t(f->verticalOffset - vertical);
    // Stops here when nothing moves, which spares a redraw while a bar is held at its end.
    if (!dh && !dv) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(f->window);
    Handle uncovered = TbxNewRgn();
    TbxClipRect(&f->formArea);
    TbxScrollRect(&f->formArea, dh, dv, uncovered);
    // Updated after the pixels have moved and before the redraw, so that the newly exposed strip
    // is drawn at the new offsets.
    f->horizontalOffset = horizontal;
    f->verticalOffset = vertical;
    // The control must follow the offset: ScrollFormAction takes its next step from the control's
    // value, so a held arrow would otherwise never get past the first step.
    if (f->verticalScrollBar) TbxSetControlValue(f->verticalScrollBar, vertical);
    if (f->horizontalScrollBar) TbxSetControlValue(f->horizontalScrollBar, horizontal);
    TbxInvalRgn(uncovered);
    TbxDisposeRgn(uncovered);
    RedrawFormWindow(context);
    TbxSetPort(saved);
}

namespace {
// Tracking callbacks receive only the control and the part, so the form being scrolled reaches
// them through this variable.
FormEventContext* gScrollingForm = nullptr;

void ScrollFormAction(Handle control, int16_t part) {
    FormEventContext* c = gScrollingForm;
    // Part 0 is reported while the pointer is off the pressed part; scrolling pauses until it
    // comes back.
    if (!c || !part) return;
    FormState* f = c->form;
    const bool vertical = control == f->verticalScrollBar;
    const int16_t content = vertical ? int16_t(f->formArea.bottom - f->formArea.top)
                                     : int16_t(f->formArea.right - f->formArea.left);
    const int16_t current = TbxGetControlValue(control);
    // The current value also stands in for the thumb value, so a thumb part would cause no
    // movement here.
    const int16_t next = FormScrollBarValue(part, current, TbxGetControlMaximum(control), content, current);
    if (vertical) ScrollFormTo(c, f->horizontalOffset, next);
    else ScrollFormTo(c, next, f->verticalOffset);
}

// A list form's bars scroll its record lines, drawn in the form's area.
void ScrollListAction(Handle control, int16_t part) {
    FormEventContext* c = gScrollingForm;
    if (!c || !part) return;
    FormState* f = c->form;
    CurrentRecordListState()->ScrollingEnabled = 1;
    ScrollRecordList(control, part, int16_t(f->tableNumber), &f->formArea, f->verticalScrollBar,
                     f->horizontalScrollBar, f);
    UpdateFormScrollPosition(f);
    // The list's state is the form's: the next event starts from it.
    SaveFormDrawingState(f);
    // The lines that scrolled into view are drawn by the form's update, as
    // the whole list is, with the form's own drawing state; the values it
    // kept of the lines shown before are not those of the lines shown now.
    if (f->listLineCache) ClearLineValueCache(f->listLineCache);
    TbxInvalRect(&f->formArea);
}
} // namespace

bool TrackFormScrollBar(FormEventContext* context, Handle control, int16_t part, Point point) {
    FormState* f = context->form;
    // An area object being edited must be left before the form moves under it; if it refuses,
    // nothing scrolls. This is the only case that returns false, so true does not mean that the
    // form moved.
    if (f->entryObject && IsAreaObject(f->entryObject) && !LeaveEntryObject(context)) return false;
    if (f->listForm) {
        FormEventContext* saved = gScrollingForm;
        gScrollingForm = context;
        // The thumb scrolls once, to where it was dropped; arrows and page
        // parts scroll for as long as they are held (once for a click).
        if (part == kInThumb) {
            // A thumb released away from the bar reports no part, and the list stays where it was.
            if (TbxTrackControl(control, point, nullptr)) ScrollListAction(control, part);
        } else {
            TbxTrackControl(control, point, &ScrollListAction);
        }
        gScrollingForm = saved;
        return true;
    }
    if (part == kInThumb) {
        TbxTrackControl(control, point, nullptr);
        gScrollingForm = context;
        const bool vertical = control == f->verticalScrollBar;
        const int16_t content = vertical ? int16_t(f->formArea.bottom - f->formArea.top)
                                         : int16_t(f->formArea.right - f->formArea.left);
        // By now the control holds the dropped position, so it is passed as the thumb value and
        // the 0 is ignored. ScrollFormTo measures from the form's stored offsets, so it still sees
        // the full distance although the bar has already moved.
        const int16_t value =
            FormScrollBarValue(kInThumb, 0, TbxGetControlMaximum(control), content, TbxGetControlValue(control));
        if (vertical) ScrollFormTo(context, f->horizontalOffset, value);
        else ScrollFormTo(context, value, f->verticalOffset);
    } else {
        FormEventContext* saved = gScrollingForm;
        gScrollingForm = context;
        TbxTrackControl(control, point, &ScrollFormAction);
        gScrollingForm = saved;
    }
    gScrollingForm = nullptr;
    return true;
}
