/*
 * Implements the list kinds of the dialog library: a common base, a list over a hierarchical list
 * record, and an outline list over a list object. Both concrete kinds make their list in Create
 * and pass drawing, clicks, keys and bounds on to it, adding the window's port, drag starts and
 * double clicks around those calls. The column list numbers rows from 1 and shares its scroll bar
 * with the list record, so each layout reads the bar back. The tree list splits its bounds into an
 * optional header it draws itself and a content rectangle that the list object fills. Dragged data
 * leaves either kind as a newly allocated block.
 */
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/ItemDrawing.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/ByteStream.h"
#include "engine/forms/text/FieldLists.h"
#include "platform/screen/TickClock.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

// --- ListItem ---

ListItem::ListItem() {
    // A subclass may put its own code over this one in its constructor, as TreeListItem does;
    // focus and frame settings carry over to both kinds.
    typeCode = MakeFourCharCode("List");
    acceptsFocus = 1;
    frameKind = kLookFrame;
}

// --- ColumnListItem ---

ColumnListItem::ColumnListItem() = default;

ColumnListItem::~ColumnListItem() {
    if (list) {
        // The list's scroll bar is a control of the window; it goes with the
        // list unless the window took it already.
        Handle bar = list->scrollBar;
        // The bar's handle was read from the record beforehand because the record is torn down
        // here. The order is contents, then bar, then the record's own block.
        DisposeHierList(list);
        if (bar && bar != kHierListLaidOutBar && TbxIsControl(bar)) TbxDisposeControl(bar);
        TbxDisposePtr(reinterpret_cast<Ptr>(list));
    }
}

bool ColumnListItem::Create(const uint8_t*, const ItemStyle*) { return CreateList(); }

// When the allocation fails, list stays null, and the other methods test for that before they
// touch the record. The bounds go into the record before LayOut, which may shorten the item to
// what the list settles on.
bool ColumnListItem::CreateList() {
    list = reinterpret_cast<HierList*>(TbxNewPtrClear(sizeof(HierList)));
    if (!list) return false;
    InitHierList(list, 0, 31);
    list->objectRect = bounds;
    list->backColorIndex = 0x00FFFFFF;
    LayOut();
    return true;
}

// Lays the list out in its rectangle; the list makes its scroll bar in the
// owner's window the first time, and the item's bottom follows the list's.
void ColumnListItem::LayOut() {
    // The port is switched to the item's window for the layout and put back at the end, so callers
    // keep their own port.
    WindowPtr window = GetWindow();
    GrafPtr saved;
    TbxGetPort(&saved);
    if (window) TbxSetPort(window);
    list->objectRect = bounds;
    // A bar that still exists is handed back for reuse; 0 is passed when there is none or the
    // handle is no longer a control.
    Handle bar = scrollBar && TbxIsControl(scrollBar) ? scrollBar : 0;
    DrawHierListInWindow(list, 0, bar, nullptr, 0, nullptr);
    bounds.bottom = list->frameRect.bottom;
    // kHierListLaidOutBar is a marker and not a control, so it is stored as 0 and the toolbox is
    // never called with it.
    scrollBar = list->scrollBar != kHierListLaidOutBar ? list->scrollBar : 0;
    TbxSetPort(saved);
}

void ColumnListItem::DrawContent() {
    if (!list) return;
    ItemColorSaver colors;
    RefreshHierListLines(list);
    RedrawHierListLines(list);
    // The bar is a separate control that the line drawing does not cover. It is drawn only while
    // it is still a control and visible.
    if (scrollBar && TbxIsControl(scrollBar) && TbxDerefAs<ControlRecord>(scrollBar)->contrlVis)
        TbxDraw1Control(scrollBar);
}

void ColumnListItem::SetBounds(const Rect* rect, bool redraw) {
    DialogItem::SetBounds(rect, redraw);
    if (!list) return;
    LayOut();
    if (!scrollBar || !TbxIsControl(scrollBar)) return;
    ControlRecord* control = TbxDerefAs<ControlRecord>(scrollBar);
    // Remembers whether the bar was active, because it is switched off while it moves and given
    // the same state afterwards.
    bool active = control->contrlHilite == 0;
    SetListScrollBarActive(scrollBar, false, false);
    // The bar is 16 wide and flush with the right edge: with bounds.right at 210 it starts at 194.
    // The bounds are read after LayOut, which may have changed the bottom.
    Rect place{bounds.top, int16_t(bounds.right - 16), bounds.bottom, bounds.right};
    if (control->contrlRect.top != place.top || control->contrlRect.left != place.left)
        TbxMoveControl(scrollBar, place.left, place.top);
    TbxSizeControl(scrollBar, 16, int16_t(place.bottom - place.top));
    SetListScrollBarActive(scrollBar, active, false);
}

void ColumnListItem::Redraw() {
    if (!list) return;
    RefreshHierListLines(list);
    DrawContent();
}

HierItem ColumnListItem::GetRow(int16_t row) {
    if (!list) return 0;
    // The lines are brought up to date first, so that the row is checked against the current line
    // count.
    RefreshHierListLines(list);
    if (row < 1 || row > list->lineCount) return 0;
    return GetHierListLineItem(list, row);
}

void ColumnListItem::RemoveAllRows() {
    if (!list) return;
    ClearHierList(list);
    Redraw();
    Invalidate();
}

int16_t ColumnListItem::DialogListRowAtPoint(Point point, Rect* rowRect) {
    if (!list) return 0;
    // ListRowAtPoint counts from 0 while the item counts from 1, so its -1 for no row becomes 0
    // here. Only the vertical position matters.
    return int16_t(ListRowAtPoint(list, point.v, rowRect) + 1);
}

// Lets the list handle the press first, then decides between a drag and a double click. Releases
// are ignored. With dragging enabled, the method stays in a loop until the button goes up or a
// drag begins.
void ColumnListItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (released || !list || !owner) return;
    // The list reads the event's point as the toolbox gives it (global).
    ToolboxEvent event = owner->windowHandler ? owner->windowHandler->currentEvent : ToolboxEvent{};
    uint32_t now = TbxTickCount();
    list->userActed = 0;
    int16_t itemHit = 0;
    HandleHierListClick(list, &event, &itemHit);
    int16_t row = DialogListRowAtPoint(*point, nullptr);
    if (dragEnabled) {
        // A press outside the rows can start neither a drag nor a double click. It is still
        // recorded, so a following click on a row does not pair with an earlier one.
        if (row < 1) {
            lastClickedRow = row;
            lastClickTime = now;
            return;
        }
        while (TbxStillDown()) {
            Point mouse;
            TbxGetMouse(&mouse);
            TbxGlobalToLocal(&mouse);
            // Holding the button for more than 30 ticks or moving the mouse at all begins a drag.
            // The mouse is converted to local coordinates because point is local. A short, still
            // press leaves the loop and goes on to the double click test.
            if (TbxTickCount() - now > 30 || mouse.v != point->v || mouse.h != point->h) {
                if (owner->windowHandler) owner->windowHandler->BeginDrag(point, this);
                lastClickedRow = row;
                lastClickTime = now;
                return;
            }
        }
    }
    // Both presses must fall on the same row within the system's double click time. The times are
    // unsigned, so the difference stays right when the tick count wraps.
    if (row > 0 && row == lastClickedRow && now - lastClickTime <= TbxGetDblTime()) {
        HierItem current = GetSelectedHierListItem(list);
        // A row that is not selectable does not open, even when it is clicked twice.
        if (current && HierItemPtr(current)->selectable) DoubleClick(*point, modifiers);
    }
    lastClickedRow = row;
    lastClickTime = now;
}

bool ColumnListItem::HandleKey(int16_t character, uint16_t) {
    // Enter, Tab, Return and Escape stay the dialog's.
    if (character == 3 || character == 9 || character == 13 || character == 27) return false;
    if (!list || !owner || !owner->windowHandler) return false;
    // The list reads the window handler's current event, not the character passed in. The key
    // counts as handled whatever the list does with it.
    HandleHierListEvent(list, &owner->windowHandler->currentEvent);
    return true;
}

bool ColumnListItem::GetControlRegion(Handle region) {
    // Without a live bar the region is left untouched and the answer is false.
    if (!scrollBar || !TbxIsControl(scrollBar)) return false;
    TbxRectRgn(region, &TbxDerefAs<ControlRecord>(scrollBar)->contrlRect);
    return true;
}

void ColumnListItem::PrepareDrag(Point* point, DragState* state) {
    state->AddKind(kDragText);
    // Keeps the row for GetDragText, which is asked for the data later, and lets the list write
    // the row's rectangle as the drag outline. Row 0 means nothing to drag, and GetRow refuses it.
    draggedRow = list ? int16_t(ListRowAtPoint(list, point->v, &state->outline) + 1) : 0;
}

bool ColumnListItem::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    return GetDragText(kind, data, length);
}

bool ColumnListItem::GetDragText(FourCharCode kind, void** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    if (kind != kDragText) return false;
    HierItem item = GetRow(draggedRow);
    if (!item) return false;
    const uint8_t* text = HierItemPtr(item)->text;
    // The text is length-prefixed: byte 0 is the count and the characters follow. An empty text
    // still gets a block of 1 byte, so a null block means only that the allocation failed; the
    // length reported is then 0.
    Ptr block = TbxNewPtr(text[0] ? text[0] : 1);
    if (!block) return false;
    std::memcpy(block, text + 1, text[0]);
    *data = block;
    *length = text[0];
    return true;
}

// --- TreeListItem ---

TreeListItem::TreeListItem(ListOwnerCallback itemCallback, int32_t kind, int32_t second, bool header)
    : callback(itemCallback), listKind(kind), secondKind(second), headerShown(header ? 1 : 0) {
    typeCode = MakeFourCharCode("LsTV");
    ownCursor = 1;
}

TreeListItem::~TreeListItem() {
    // The list object is disposed of with the item that made it.
    if (listObject) DisposeListObject(listObject);
}

Rect TreeListItem::HeaderRect() const {
    // A hidden header is an empty rectangle at the top left corner, which InvalidateHeader
    // recognises and skips.
    if (!headerShown) return Rect{bounds.top, bounds.left, bounds.top, bounds.left};
    return Rect{bounds.top, bounds.left, int16_t(bounds.top + headerHeight), bounds.right};
}

Rect TreeListItem::ContentRect() const {
    Rect content = bounds;
    // One point is left free under the header: with top 10 and height 16 the header ends at 26 and
    // the content starts at 27. The minimum keeps the top from passing the bottom in a very low
    // item.
    if (headerShown) content.top = int16_t(std::min<int32_t>(bounds.top + headerHeight + 1, bounds.bottom));
    return content;
}

bool TreeListItem::Create(const uint8_t*, const ItemStyle*) {
    WindowPtr window = GetWindow();
    GrafPtr saved;
    TbxGetPort(&saved);
    if (window) TbxSetPort(window);
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    FontInfo info{};
    TbxGetFontInfo(&info);
    // The height comes from the item's font, so font, size and style must be set in the port
    // before measuring. Ascent 9, descent 2 and leading 1 give 16. It must be known before
    // ContentRect is called below.
    headerHeight = int16_t(info.ascent + info.descent + info.leading + 4);
    Rect content = ContentRect();
    listObject = NewListObject(int16_t(listKind), &content, uint32_t(secondKind), window, callback, this);
    if (listObject && window && GetWindowFormRecord(window)) listObject->drawScrollBarAlways = 0;
    TbxSetPort(saved);
    return listObject != nullptr;
}

bool TreeListItem::IsDrawn() {
    return bounds.bottom - bounds.top >= 20 && bounds.right - bounds.left >= 20;
}

void TreeListItem::DrawFrame() {
    Rect saved = bounds;
    // The base draws its frame around bounds, so these are swapped for the content rectangle
    // during the call, leaving the header outside the frame.
    bounds = ContentRect();
    DialogItem::DrawFrame();
    bounds = saved;
}

namespace {
// Without a window there is no visible region to test, so a rectangle that is not empty counts as
// visible.
bool MeetsVisibleRegion(WindowPtr window, const Rect* rect) {
    if (!window || TbxEmptyRect(rect)) return !TbxEmptyRect(rect);
    return TbxRectInRgn(rect, window->visRgn);
}
} // namespace

void TreeListItem::DrawContent() {
    WindowPtr window = GetWindow();
    Rect header = HeaderRect();
    if (headerShown && MeetsVisibleRegion(window, &header)) {
        ItemColorSaver colors;
        CallLookForRect(&header, nullptr);
        uint8_t first[64], second[64];
        first[0] = second[0] = 0;
        GetColumnTitles(first, second, 63);
        // These starting values give the first title the whole header and the second an empty
        // cell, which the loop below skips.
        int16_t textLeft = header.left, divider = header.right, text2Left = header.right, right = header.right;
        ListObjectGetColumnLayout(listObject, &textLeft, &divider, &text2Left, &right);
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(0);
        FontInfo info{};
        TbxGetFontInfo(&info);
        int16_t baseline = int16_t(header.bottom - 2 - info.descent);
        TbxRGBForeColor(&kItemBlack);
        const struct {
            const uint8_t* title;
            int16_t left, right;
        } columns[2] = {{first, textLeft, divider}, {second, text2Left, right}};
        for (const auto& column : columns) {
            if (!column.title[0] || column.right <= column.left) continue;
            // The saver lives for one column, so the clip is back before the next title and before
            // the list is drawn.
            ItemClipSaver clip;
            Rect cell{header.top, column.left, header.bottom, column.right};
            TbxClipRect(&cell);
            TbxMoveTo(column.left, baseline);
            TbxDrawString(column.title);
        }
    }
    Rect content = ContentRect();
    if (listObject && MeetsVisibleRegion(window, &content)) ListObjectDraw(listObject, false);
}

bool TreeListItem::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    // The list object numbers clear before select all, so the last two entries are crossed: -5
    // becomes 4 and -6 becomes 3.
    static const int16_t kEdits[] = {0, 1, 2, 4, 3}; // -2 cut, -3 copy, -4 paste, -5 select all, -6 clear
    if (command <= -2 && command >= -6) return ListObjectEditCommand(listObject, kEdits[-command - 2]);
    return DialogItem::HandleCommand(command, value, sender);
}

void TreeListItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (released) return;
    if (modifiers & kControlKey) {
        ContextClick(point);
        return;
    }
    Rect content = ContentRect();
    // Presses on the header or on the gap below it do not reach the list object.
    if (!TbxPtInRect(*point, &content)) return;
    bool dragStarts = false;
    // A true answer is treated as a double click and rules out a drag; otherwise dragStarts tells
    // whether one should begin.
    if (ListObjectHandleClick(listObject, *point, modifiers, &dragStarts)) {
        DoubleClick(*point, modifiers);
        return;
    }
    if (dragStarts && dragEnabled && owner && owner->windowHandler) owner->windowHandler->BeginDrag(point, this);
}

void TreeListItem::AdjustCursor(Point point, uint16_t modifiers) {
    if (!ListObjectAdjustCursor(listObject, point, modifiers)) DialogItem::AdjustCursor(point, modifiers);
}

bool TreeListItem::Idle() {
    if (pendingOperation) {
        // The flag is cleared first, so the drag is ended once and not again at the next idle
        // call.
        pendingOperation = 0;
        ListObjectEndDrag(listObject);
    }
    ListObjectIdle(listObject);
    return true;
}

bool TreeListItem::HandleKey(int16_t character, uint16_t modifiers) {
    return ListObjectHandleKey(listObject, character, modifiers);
}

void TreeListItem::FocusChanged(bool focused) { ListObjectSetFocus(listObject, focused, 0); }
void TreeListItem::Activate(bool active) { ListObjectActivate(listObject, active); }

void TreeListItem::SetBounds(const Rect* rect, bool redraw) {
    DialogItem::SetBounds(rect, redraw);
    // Taken after the base call because ContentRect reads the new bounds.
    Rect content = ContentRect();
    ListObjectSetBounds(listObject, &content);
}

void TreeListItem::PrepareDrag(Point* point, DragState* state) {
    state->AddKind(kDragText);
    if (ListObjectPrepareDrag(listObject, *point) && listObject) {
        Rect region = ContentRect();
        // The outline is the whole content rectangle, not the dragged row as in the column list.
        state->outline = region;
    }
}

void TreeListItem::DrawDragFeedback(Point* point, DragState*, bool) { ListObjectMoveDrag(listObject, *point); }
void TreeListItem::EndDragFeedback(Point*, DragState*) { ListObjectEndDrag(listObject); }

// Gives the current item in one of two forms: kDragFieldRef as the item's data value in 4 bytes,
// or kDragText as at most 80 characters without a length byte. The outputs stay null and 0 on each
// failure.
bool TreeListItem::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    int32_t current = ListObjectGetRelatedItem(listObject, -1, kRelCurrent);
    if (current == -1) return false;
    if (kind == kDragFieldRef) {
        ListItemData record{};
        if (!ListObjectGetItemData(listObject, current, &record)) return false;
        Ptr block = TbxNewPtr(4);
        if (!block) return false;
        int32_t reference = int32_t(record.data);
        std::memcpy(block, &reference, 4);
        *data = block;
        *length = 4;
        return true;
    }
    if (kind != kDragText) return false;
    uint8_t text[81];
    GetItemText(current, kRelCurrent, text, sizeof text);
    Ptr block = TbxNewPtr(text[0] ? text[0] : 1);
    if (!block) return false;
    std::memcpy(block, text + 1, text[0]);
    *data = block;
    *length = text[0];
    return true;
}

bool TreeListItem::DoubleClick(Point, uint16_t) {
    int32_t current = QueryListItem0();
    // The owner hears message 2 with the item and the list object. The click counts as handled
    // even when nothing is selected.
    if (current != -1 && owner)
        owner->SendMessage(reinterpret_cast<intptr_t>(this), 2, current, reinterpret_cast<intptr_t>(listObject));
    return true;
}

void TreeListItem::WriteListState(ByteStream* stream) {
    int16_t textLeft = 0, divider = 0, text2Left = 0, right = 0;
    ListObjectGetColumnLayout(listObject, &textLeft, &divider, &text2Left, &right);
    Rect content = ContentRect();
    int32_t width = content.right - content.left;
    // With the content starting at 10, a width of 200 and the divider at 90, this is 80 * 100 /
    // 200 = 40. Fractions are dropped, and a content without width writes 0.
    int16_t percent = int16_t(width > 0 ? std::clamp<int32_t>((divider - content.left) * 100 / width, 0, 100) : 0);
    stream->WriteShort(&percent);
}

void TreeListItem::ReadListState(ByteStream* stream) {
    int16_t percent = 0;
    // The value has to be read although it is not used, so that the stream stands at whatever
    // follows it.
    stream->ReadShort(&percent);
}

void TreeListItem::GetColumnTitles(uint8_t* first, uint8_t* second, int16_t) {
    first[0] = 0;
    second[0] = 0;
}

void TreeListItem::InvalidateHeader() {
    Rect header = HeaderRect();
    WindowPtr window = GetWindow();
    if (TbxEmptyRect(&header) || !window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxInvalRect(&header);
    TbxSetPort(saved);
}

void TreeListItem::GetItemText(int32_t item, int16_t relation, uint8_t* text, int16_t size) {
    text[0] = 0;
    if (size < 2) return;
    // kRelCurrent stands for the given item itself and needs no lookup. A related item of -1
    // leaves the text empty.
    int32_t related = relation == kRelCurrent ? item : ListObjectGetRelatedItem(listObject, item, relation);
    if (related == -1) return;
    ListItemData record{};
    // textLength goes in as the room for characters and comes back as the length of the text. The
    // characters go behind the length byte, which is written last from the clamped value.
    record.textLength = int16_t(size - 1);
    record.text = text + 1;
    if (!ListObjectGetItemData(listObject, related, &record)) return;
    text[0] = uint8_t(std::clamp<int32_t>(record.textLength, 0, size - 1));
}

int32_t TreeListItem::QueryListItem0() {
    return listObject ? ListObjectGetRelatedItem(listObject, -1, kRelSelected) : -1;
}
