/*
 * Wraps a Win32 tree-view control so that list calls become TVM_ messages and the control's
 * notifications become calls to the owner. Create subclasses the control with ControlMessage,
 * which puts ParentMessage in the parent's place for as long as one control message is being
 * handled. Notifications arrive inside that span, so an owner can be called back in the middle of
 * an insertion, click or deletion. The click flags and currentItem are set there and read
 * afterwards by HandleClick and GetRelatedItem. Create must succeed first; without a control the
 * calls answer -1, 0 or false, or do nothing.
 */
#include "engine/forms/lists/TreeViewListObject.h"

#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/RichEdit.h"
#include "platform/win32/TreeView.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace win32;

constexpr DWORD kTreeStyle = 0x50800007;         // child, visible, border, buttons, lines, lines at root
constexpr DWORD kEditableTreeStyle = 0x5080000F; // and label editing
// Longest text handed to the control, without its terminator; buffers filled by ToControlText need
// at least one byte more.
constexpr size_t kTextLimit = 254;

// The control's own procedure, kept when a list subclasses it.
WNDPROC controlProcedure = nullptr;
// While a control message is handled: the parent's procedure the list's
// stands in for.
WNDPROC previousParentProcedure = nullptr;

LRESULT ControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window procedure is compared before the user data is read, because in a window not
// subclassed here that value need not be a list pointer.
TreeViewListObject* ListOfControl(HWND control) {
    if (!control || GetWindowLongA(control, GWL_WNDPROC) != reinterpret_cast<LONG_PTR>(&ControlMessage))
        return nullptr;
    return reinterpret_cast<TreeViewListObject*>(GetWindowLongA(control, GWL_USERDATA));
}

HTREEITEM ItemHandle(int32_t item) { return TreeItemOf(intptr_t(item)); }

// The control's null handle becomes the list's -1, so a failed insertion and a missing neighbour
// both read as "no item".
int32_t ItemNumber(LRESULT handle) { return handle ? int32_t(handle) : -1; }

// Answering 0 without a control lets callers skip their own test: ItemNumber turns it into -1 and
// GetItemCount reports an empty list.
LRESULT Send(TreeViewListObject* list, UINT message, WPARAM wParam, LPARAM lParam) {
    return list->control ? SendMessageA(list->control, message, wParam, lParam) : 0;
}

// The text given for the control: cut, terminated and in the Windows set.
void ToControlText(const uint8_t* text, size_t length, char* out) {
    // Room for the cut length plus one byte is required in out. The conversion works in place on
    // the characters alone, so the terminator written before it stays.
    length = std::min(length, kTextLimit);
    std::memcpy(out, text, length);
    out[length] = 0;
    TbxTextMacToWin(reinterpret_cast<uint8_t*>(out), int32_t(length));
}

// The mask names only the handle and the parameter, so the item's text and state are left as they
// are.
void SetItemParameter(TreeViewListObject* list, int32_t item, intptr_t data) {
    TVITEMA record{};
    record.mask = TVIF_HANDLE | TVIF_PARAM;
    record.hItem = ItemHandle(item);
    record.lParam = data;
    Send(list, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&record));
}

// The parent's procedure while the control handles a message: the tree's
// notifications become the owner's messages.
LRESULT ParentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken on entry, since calling the owner can lead to further control messages that change the
    // shared variable before passOn runs.
    WNDPROC previous = previousParentProcedure;
    auto passOn = [&] { return previous ? CallWindowProcA(previous, window, message, wParam, lParam) : 0; };
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Only for WM_NOTIFY is lParam known to point to an NMHDR, so the message is tested before the
    // header is read.
    TreeViewListObject* list = message == WM_NOTIFY && header ? ListOfControl(header->hwndFrom) : nullptr;
    if (!list) return passOn();
    LRESULT result = 0;
    switch (header->code) {
    case TVN_ENDLABELEDITA: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOA*>(lParam);
        // A null text means the editing was cancelled. Otherwise the text is stored here by
        // message, and result stays 0 so the control does not apply it a second time. The owner
        // gets kListEdited only from the TVN_SETDISPINFOA case.
        if (info->item.pszText) {
            TVITEMA record{};
            record.mask = TVIF_HANDLE | TVIF_TEXT;
            record.hItem = info->item.hItem;
            record.pszText = info->item.pszText;
            Send(list, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&record));
        }
        break;
    }
    case TVN_BEGINLABELEDITA: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOA*>(lParam);
        // The control takes a nonzero result as a refusal, so a nonzero answer from the owner
        // stops the editing.
        result = list->AskOwner(kListWillEdit, int32_t(TreeItemNumber(info->item.hItem)), info->item.lParam);
        break;
    }
    case TVN_DELETEITEMA: {
        const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
        // Calls the owner directly and not through AskOwner, which could write changed data back
        // into an item that is going away.
        ListNotice owner{};
        owner.item = int32_t(TreeItemNumber(notice->itemOld.hItem));
        owner.data.data = notice->itemOld.lParam;
        list->CallOwner(kListDeleting, &owner);
        break;
    }
    case TVN_BEGINDRAGA: {
        const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
        // Kept for GetRelatedItem, which returns it for kRelCurrent; dragStarted tells HandleClick
        // not to wait for the button to come up.
        list->currentItem = int32_t(TreeItemNumber(notice->itemNew.hItem));
        list->dragStarted = 1;
        break;
    }
    case TVN_ITEMEXPANDEDA: {
        const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
        // Also drops a double click noted earlier in the same press, so HandleClick does not
        // report one that merely opened or closed an item.
        list->doubleClicked = list->dragStarted = 0;
        if (notice->action == TVE_COLLAPSE)
            list->AskOwner(kListCollapsed, int32_t(TreeItemNumber(notice->itemNew.hItem)), notice->itemNew.lParam);
        break;
    }
    case TVN_ITEMEXPANDINGA: {
        const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
        list->doubleClicked = list->dragStarted = 0;
        // Asked before the item opens, and a nonzero answer keeps it closed. A collapse is not
        // asked about: result stays 0 and it goes ahead.
        if (notice->action == TVE_EXPAND)
            result = list->AskOwner(kListWillExpand, int32_t(TreeItemNumber(notice->itemNew.hItem)),
                                    notice->itemNew.lParam);
        break;
    }
    case TVN_SETDISPINFOA: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOA*>(lParam);
        // LPSTR_TEXTCALLBACKA is a marker value and not an address, so it must be ruled out before
        // the text is read.
        if ((info->item.mask & TVIF_TEXT) && info->item.pszText && info->item.pszText != LPSTR_TEXTCALLBACKA) {
            uint8_t text[kTextLimit + 2] = {};
            // The text as far as its end, within the buffer.
            const size_t capacity = info->item.cchTextMax > 0 ? size_t(info->item.cchTextMax - 1) : 0;
            const size_t length = std::min(strnlen(info->item.pszText, capacity), kTextLimit);
            std::memcpy(text, info->item.pszText, length);
            TbxTextWinToMac(text, int32_t(length));
            ListNotice owner{};
            owner.item = int32_t(TreeItemNumber(info->item.hItem));
            owner.data.data = info->item.lParam;
            owner.data.text = text;
            owner.data.textLength = int16_t(length);
            list->CallOwner(kListEdited, &owner);
        }
        break;
    }
    case TVN_GETDISPINFOA: {
        auto* info = reinterpret_cast<NMTVDISPINFOA*>(lParam);
        // The size test also protects the subtraction below: cchTextMax - 1 would turn into a huge
        // size_t if the buffer size were 0.
        if (!(info->item.mask & TVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) break;
        uint8_t first[256] = {}, second[128] = {};
        ListNotice owner{};
        owner.item = int32_t(TreeItemNumber(info->item.hItem));
        owner.data.data = info->item.lParam;
        owner.data.text = first;
        owner.data.textLength = 255;
        if (list->flags & kListTwoColumns) {
            owner.data.text2 = second;
            owner.data.text2Length = 127;
        }
        if (!list->CallOwner(kListNeedTexts, &owner)) break;
        // The smallest of three limits wins. An owner's length of 300 is clamped to 255 and cut to
        // 254; with a cchTextMax of 64 it becomes 63, leaving the last byte for the terminator.
        const size_t length = std::min<size_t>(
            {size_t(std::clamp<int16_t>(owner.data.textLength, 0, 255)), kTextLimit, size_t(info->item.cchTextMax - 1)});
        ToControlText(first, length, info->item.pszText);
        break;
    }
    case NM_DBLCLK:
        list->doubleClicked = 1;
        list->dragStarted = 0;
        break;
    default: break;
    }
    // The parent's own procedure still sees the notification, after the owner has been called, but
    // its answer is dropped in favour of result.
    passOn();
    return result;
}

// The subclassed control: a press starts the click's flags afresh, and
// while the control handles any message its notifications reach the list,
// whatever procedure the parent has.
LRESULT ControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (TreeViewListObject* list = ListOfControl(window);
        list && (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK))
        list->doubleClicked = list->dragStarted = 0;
    HWND parent = GetWindowParent(window);
    // Handling one message often sends the control another. The nested call finds ParentMessage
    // already installed and leaves it, so only the outermost call installs and restores; otherwise
    // ParentMessage would be recorded as its own predecessor and call itself.
    const bool standIn =
        parent && GetWindowLongA(parent, GWL_WNDPROC) != reinterpret_cast<LONG_PTR>(&ParentMessage);
    WNDPROC saved = previousParentProcedure;
    if (standIn) previousParentProcedure = SetWindowProcedure(parent, &ParentMessage);
    LRESULT result = CallWindowProcA(controlProcedure, window, message, wParam, lParam);
    if (standIn) {
        // The parent gets its procedure back before the shared variable is overwritten, as that
        // variable holds the procedure to restore. The saved value then serves an outer call for a
        // control with another parent.
        SetWindowProcedure(parent, previousParentProcedure);
        previousParentProcedure = saved;
    }
    return result;
}

} // namespace

TreeViewListObject::~TreeViewListObject() {
    if (!control) return;
    HWND made = control;
    ShowWindow(made, SW_HIDE);
    // Destroying the control deletes its items, so the owner can still receive kListDeleting from
    // inside this call and must be able to answer it.
    DestroyWindow(made);
    control = nullptr;
}

bool TreeViewListObject::Create(WindowPtr window) {
    // Label editing is fixed by the style chosen here, so kListEditable and the bounds have to be
    // set before Create is called.
    control = TbxCreateNativeChildWindow(window, kTreeViewClassName,
                                         (flags & kListEditable) ? kEditableTreeStyle : kTreeStyle, &bounds);
    if (!control) return false;
    WNDPROC own = SetWindowProcedure(control, &ControlMessage);
    // One variable serves every list, as their controls share a window class. Storing
    // ControlMessage itself here would make it call itself without end.
    if (own != &ControlMessage) controlProcedure = own;
    SetWindowLongA(control, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

uint8_t TreeViewListObject::AskOwner(int16_t message, int32_t item, intptr_t data) {
    ListNotice notice{};
    notice.item = item;
    notice.data.data = data;
    uint8_t answer = CallOwner(message, &notice);
    // The owner may replace the data in the notice; it is sent back to the control only when it
    // differs, which saves a message in the usual case.
    if (notice.data.data != data) SetItemParameter(this, item, notice.data.data);
    return answer;
}

int32_t TreeViewListObject::InsertItem(int32_t parent, int32_t after, ListItemData* data) {
    if (!control || !data) return -1;
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent == -1 ? TVI_ROOT : ItemHandle(parent);
    // A null hInsertAfter makes the control put the item last among its siblings.
    insert.hInsertAfter = after == -1 ? nullptr : ItemHandle(after);
    TVITEMA& item = insert.item;
    item.mask = TVIF_TEXT | TVIF_STATE | TVIF_PARAM;
    // Setting cChildren to 1 shows the expand button even while the item has no children in the
    // control.
    if (data->itemFlags & (kItemHasChildren | kItemExpandable)) {
        item.mask |= TVIF_CHILDREN;
        item.cChildren = 1;
    }
    item.stateMask = TVIS_EXPANDED;
    item.state = (data->itemFlags & kItemExpanded) ? TVIS_EXPANDED : 0;
    item.lParam = data->data;
    char text[kTextLimit + 1];
    if (data->text) {
        ToControlText(data->text, size_t(std::max<int16_t>(data->textLength, 0)), text);
        item.pszText = text;
    } else {
        // With this marker the control keeps no text and asks for it through TVN_GETDISPINFOA
        // whenever it needs it.
        item.pszText = LPSTR_TEXTCALLBACKA;
    }
    return ItemNumber(Send(this, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void TreeViewListObject::SetBounds(const Rect* rect) {
    // The base class goes first because the control is placed from bounds, not from rect.
    HierarchicalList::SetBounds(rect);
    if (control)
        SetWindowPos(control, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void TreeViewListObject::Draw(bool) {
    // The control paints its rectangle now. Nothing is marked for a later
    // update: this is called from one, and the control already repaints
    // itself whenever its items change.
    if (control) Send(this, WM_PAINT, 0, 0);
}

void TreeViewListObject::RevealItem(int32_t item, bool) {
    Send(this, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(ItemHandle(item)));
}

int32_t TreeViewListObject::GetItemCount() { return int32_t(Send(this, TVM_GETCOUNT, 0, 0)); }

int16_t TreeViewListObject::GetIndent() { return int16_t(Send(this, TVM_GETINDENT, 0, 0)); }

// Negative values are raised to 0, since WPARAM is unsigned and -1 would arrive as an enormous
// indent.
void TreeViewListObject::SetIndent(int16_t points) { Send(this, TVM_SETINDENT, WPARAM(std::max<int16_t>(points, 0)), 0); }

int32_t TreeViewListObject::GetRelatedItem(int32_t item, int16_t relation) {
    if (!control) return -1;
    auto next = [&](UINT code, int32_t from) {
        return ItemNumber(Send(this, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(ItemHandle(from))));
    };
    switch (relation) {
    case kRelSelected: return next(TVGN_CARET, 0);
    case kRelFirstChild: return next(TVGN_CHILD, item);
    case kRelParent: return next(TVGN_PARENT, item);
    case kRelRoot: return next(TVGN_ROOT, 0);
    case kRelNextSibling: return next(TVGN_NEXT, item);
    case kRelPreviousSibling: return next(TVGN_PREVIOUS, item);
    case kRelNextVisible: return next(TVGN_NEXTVISIBLE, item);
    case kRelPreviousVisible: return next(TVGN_PREVIOUSVISIBLE, item);
    case kRelCurrent: return currentItem;
    case kRelDocumentNext: {
        int32_t found = next(TVGN_CHILD, item);
        // Without a child, climbs until an ancestor has a next sibling. If A holds only B and C
        // follows A, then from B: no child, no sibling, up to A, whose sibling C is found. After
        // the last item the climb runs out of parents and gives -1.
        for (int32_t at = item; found == -1 && at != -1; at = next(TVGN_PARENT, at)) found = next(TVGN_NEXT, at);
        return found;
    }
    default: return -1;
    }
}

bool TreeViewListObject::GetItemData(int32_t item, ListItemData* data) {
    if (!control || item == -1 || !data) return false;
    char text[kTextLimit + 2] = {};
    TVITEMA record{};
    record.mask = TVIF_HANDLE | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    record.hItem = ItemHandle(item);
    record.stateMask = TVIS_SELECTED | TVIS_EXPANDED;
    if (data->text) {
        record.mask |= TVIF_TEXT;
        record.pszText = text;
        record.cchTextMax = int(sizeof text);
    }
    // For an item with callback text this can call the owner for the text before it returns. On
    // failure data is left untouched.
    if (!Send(this, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record))) return false;
    data->data = record.lParam;
    data->itemFlags = ((record.state & TVIS_EXPANDED) ? uint32_t(kItemExpanded) : 0u) |
                      ((record.state & TVIS_SELECTED) ? uint32_t(kItemSelected) : 0u) |
                      (record.cChildren ? uint32_t(kItemHasChildren) : 0u);
    // Image numbers are one lower in the list than in the control: 0 reads as -1, and 3 as 2.
    data->image = record.iImage - 1;
    data->selectedImage = record.iSelectedImage - 1;
    if (data->text) {
        // On entry textLength is the room in the caller's buffer, on return the bytes copied. With
        // room for 10, a text of 14 gives 10 bytes, and no terminator is added.
        const int16_t length = int16_t(std::min<size_t>(strnlen(text, sizeof text - 1), size_t(std::max<int16_t>(data->textLength, 0))));
        std::memcpy(data->text, text, size_t(length));
        TbxTextWinToMac(data->text, length);
        data->textLength = length;
    } else {
        data->textLength = 0;
    }
    data->text2Length = 0;
    return true;
}

void TreeViewListObject::SetItemAttributes(int32_t item, ListItemData* data) {
    if (!control || !data) return;
    TVITEMA record{};
    record.mask = TVIF_HANDLE | TVIF_PARAM;
    record.hItem = ItemHandle(item);
    record.lParam = data->data;
    char text[kTextLimit + 1];
    // Without a text the item's present one stays. Giving one to an item with callback text makes
    // the control keep it, so the owner is no longer asked.
    if (data->text) {
        ToControlText(data->text, size_t(std::max<int16_t>(data->textLength, 0)), text);
        record.mask |= TVIF_TEXT;
        record.pszText = text;
    }
    Send(this, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&record));
}

int32_t TreeViewListObject::HitTestItem(Point point, int16_t* part) {
    if (part) *part = kHitNone;
    if (!control) return -1;
    TVHITTESTINFO info{};
    // The control expects coordinates from its own corner, while the list's points are relative to
    // the window, as bounds is.
    info.pt = POINT{point.h - bounds.left, point.v - bounds.top};
    int32_t item = ItemNumber(Send(this, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // An item can be returned together with kHitNone, for instance when the point lies in its
    // indentation.
    if (part) {
        if (info.flags & TVHT_ONITEMLABEL)
            *part = kHitText;
        else if (info.flags & TVHT_ONITEMBUTTON)
            *part = kHitTriangle;
        else if (info.flags & (TVHT_ONITEMICON | TVHT_ONITEMRIGHT))
            *part = kHitIcon;
    }
    return item;
}

bool TreeViewListObject::GetItemRegion(int32_t item, Handle region) {
    if (!control || !region) return false;
    RECT rect{};
    const intptr_t handle = intptr_t(item);
    // TVM_GETITEMRECT reads the item's handle from the first bytes of the rectangle it is about to
    // fill. TRUE asks for the text's rectangle alone, and the call fails for an item that is not
    // visible.
    std::memcpy(&rect, &handle, sizeof handle);
    if (!Send(this, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect))) return false;
    const Rect shape{int16_t(rect.top + bounds.top), int16_t(rect.left + bounds.left), int16_t(rect.bottom + bounds.top),
                     int16_t(rect.right + bounds.left)};
    TbxRectRgn(region, &shape);
    return true;
}

bool TreeViewListObject::HandleClick(Point point, uint16_t, bool* started) {
    if (!control) {
        if (started) *started = false;
        return false;
    }
    Send(this, WM_LBUTTONDOWN, 0, MakePointParam(point.h - bounds.left, point.v - bounds.top));
    // Read only after Send returns: ControlMessage clears both flags when the press arrives, and
    // notifications set them during the same call. With a drag under way the wait is skipped, so
    // the caller can follow the mouse while the button is down.
    if (started) *started = dragStarted != 0;
    if (!dragStarted) TbxWaitMouseUp();
    return doubleClicked != 0;
}

// Sends nothing to the control; the answer depends only on the character and, for the first five
// listed, on kListEditable.
bool TreeViewListObject::HandleKey(int16_t character, uint16_t) {
    switch (character) {
    case 3:
    case 8:
    case 13:
    case 27:
    case 127: return (flags & kListEditable) != 0;
    case 9: return false;
    default: return true;
    }
}

void TreeViewListObject::SetFocus(bool focused, uint16_t) {
    if (!control) return;
    // The qualifier is needed because the member function of the same name hides the Win32 one.
    // Losing focus hands it to the parent window.
    win32::SetFocus(focused ? control : GetWindowParent(control));
}

void TreeViewListObject::Activate(bool active) {
    // Redrawing follows the activation count: it goes off when the list is
    // deactivated from its one active state, and on whenever the count is
    // back at nothing.
    if (control) {
        if (inactiveCount == 0)
            Send(this, WM_SETREDRAW, TRUE, 0);
        else if (inactiveCount == 1 && !active)
            Send(this, WM_SETREDRAW, FALSE, 0);
    }
    // Called last so that the tests above see inactiveCount as it stood on entry.
    HierarchicalList::Activate(active);
}

bool TreeViewListObject::BeginDragOutline(Point point) {
    if (control) {
        // Repaints the control at once, so that no pending update is left to paint over the
        // outline once it is drawn. The capture sends mouse messages to the parent even when the
        // pointer leaves it.
        InvalidateRect(control, nullptr, FALSE);
        UpdateWindow(control);
        SetCapture(GetWindowParent(control));
    }
    return HierarchicalList::BeginDragOutline(point);
}

void TreeViewListObject::EndDragOutline() {
    // Undoes BeginDragOutline in reverse: the outline ends first, then the capture is released.
    HierarchicalList::EndDragOutline();
    if (control) ReleaseCapture();
}

// The control manages its own scroll bars, so there is no separate handle to give.
Handle TreeViewListObject::GetScrollBar() { return 0; }
