/*
 * Keeps an outline in a table and draws it line by line, with its own scrolling, selection, text
 * editing, keys and mouse handling. An item's identifier is its index in the table, and parent,
 * firstChild and nextSibling indices tie the entries into a tree. Lines come from walking that
 * tree in document order, skipping collapsed branches, so drawing, hit testing and scrolling agree
 * on the same walk and on lineHeight. Create has to run first, since it sets that height. Owner
 * callbacks may change the tree, which is why methods check Exists again after several of them.
 */
#include "engine/forms/lists/OutlineListObject.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Stands in the parent field of a deleted entry. It differs from -1, which marks a top-level item,
// and both end an upward walk that runs while the parent is at least 0.
constexpr int32_t kFreeEntry = -2;
constexpr int16_t kScrollBarWidth = 16;
constexpr int16_t kTriangleSize = 16;
// Ticks between typed characters that still extend the type-ahead text, and
// ticks a held button waits before it starts a drag.
constexpr uint32_t kTypeAheadPause = 61;
constexpr uint32_t kHoldForDrag = 30;
constexpr int16_t kDividerCursor = 500;

// System colours 13 (highlight) and 14 (highlight text) as toolbox colours.
RGBColor SystemColor(int index) {
    uint32_t c = win32::GetSysColor(index);
    // Windows packs red in the lowest byte, then green, then blue. Multiplying by 257 repeats the
    // byte in both halves of the 16-bit part, so 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
    auto wide = [](uint32_t byte) { return static_cast<uint16_t>(byte * 257); };
    return RGBColor{wide(c & 0xFF), wide((c >> 8) & 0xFF), wide((c >> 16) & 0xFF)};
}

const RGBColor kBlack{0, 0, 0};
const RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor kConnectorGrey{0x4000, 0x4000, 0x4000};

// Plain-byte comparison of two texts, case ignored (the list's order for
// type-ahead).
int CompareTexts(const uint8_t* a, int na, const uint8_t* b, int nb) {
    int n = std::min(na, nb);
    for (int i = 0; i < n; ++i) {
        int x = std::tolower(a[i]), y = std::tolower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is the beginning of the other, the shorter sorts first: "ab" comes before
    // "abc".
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// The triangles: the engine's own pictures 858 and 859 with the tree look,
// 860 and 861 without, by the library's negative numbers.
int16_t TriangleNumber(bool tree, bool expanded) { return int16_t(-(tree ? 858 : 860) - (expanded ? 1 : 0)); }

} // namespace

// The list is not ready for use after this: line height, divider and scroll bar come from Create,
// once the factory has filled in bounds, flags and port.
OutlineListObject::OutlineListObject(bool tree)
    : items(sizeof(OutlineEntry), 10, 0), treeLook(tree ? 1 : 0) {
    fontNumber = gShell.fonts.listFont;
    fontSize = gShell.fonts.listSize;
    indent = tree ? 20 : 16;
    // The triangles are the engine's own pictures.
    collapsedTriangle = GetLibraryPictureHandle(TriangleNumber(tree, false), nullptr);
    // Both handles stay held until the destructor gives them back under numbers computed again
    // from treeLook, so that field must not change in between.
    expandedTriangle = GetLibraryPictureHandle(TriangleNumber(tree, true), nullptr);
}

OutlineListObject::~OutlineListObject() {
    // A list that outlives its window has nothing left to draw into.
    if (port && !TbxIsWindow(port)) port = nullptr;
    // The same goes for a scroll bar that was disposed of along with its window.
    if (scrollBar && !TbxIsControl(scrollBar)) scrollBar = 0;
    // Raising inactiveCount above zero keeps the AdjustScrollBar call inside DeleteItem from
    // touching the control while the list is being taken down.
    if (inactiveCount == 0) Activate(false);
    uint32_t saved = flags;
    flags &= ~kListTellDeletes; // the owner is going away with the list
    DeleteItem(-1);
    flags = saved;
    scrollBar = 0; // it goes with the window
    if (editRecord) TbxTEDispose(editRecord);
    editRecord = 0;
    ReleaseLibraryPictureHandle(TriangleNumber(treeLook, false), collapsedTriangle);
    ReleaseLibraryPictureHandle(TriangleNumber(treeLook, true), expandedTriangle);
}

// Checks nothing, so the caller has to know that the index is good. The pointer leads into the
// table's own storage, so look it up again after an insertion.
OutlineEntry* OutlineListObject::Entry(int32_t item) {
    return reinterpret_cast<OutlineEntry*>(items.GetElements()) + item;
}

// Turns down -1, indices past the end and deleted entries. It cannot tell a reused entry from its
// predecessor: after a deletion the same identifier may name a new item.
bool OutlineListObject::Exists(int32_t item) {
    return item >= 0 && item < items.GetCount() && Entry(item)->parent != kFreeEntry;
}

bool OutlineListObject::Create(WindowPtr window) {
    GrafPtr saved;
    TbxGetPort(&saved);
    if (window) TbxSetPort(window);
    TbxTextFont(fontNumber);
    TbxTextSize(fontSize);
    FontInfo info;
    TbxGetFontInfo(&info);
    TbxSetPort(saved);
    // An editable list gets 4 more pixels, which leaves room for the editing frame. For example,
    // ascent 11, descent 3 and leading 1 make 15, then 19 with the extra, then 20 once rounded up
    // to an even number. The minimum of 16 is the height of a triangle or an icon.
    int16_t height = info.ascent + info.descent + info.leading + ((flags & kListEditable) ? 4 : 0);
    height += height & 1;
    lineHeight = std::max<int16_t>(height, 16);
    descent = info.descent;
    aboveAscent = lineHeight - info.descent - info.ascent;
    if (window) {
        Rect bar{bounds.top, static_cast<int16_t>(bounds.right - kScrollBarWidth), bounds.bottom, bounds.right};
        // The control is created hidden with a range of 0 to 0; the first Draw shows it and
        // AdjustScrollBar sets the range. Its reference value holds this list.
        scrollBar = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\0"), false, 0, 0, 0,
                                  kScrollBarProc, reinterpret_cast<intptr_t>(this));
        if (scrollBar) TbxHiliteControl(scrollBar, 0);
    }
    // The divider starts at two thirds of the width and is 3 pixels wide: bounds from 0 to 300 put
    // it at 200 to 203.
    int16_t x = bounds.left + ((bounds.right - bounds.left) / 3) * 2;
    dividerRect = Rect{bounds.top, x, bounds.bottom, static_cast<int16_t>(x + 3)};
    return true;
}

// Gives the part of the bounds where lines go. Bounds with left 10, top 11, right 210 and bottom
// 111 shrink to 12, 13, 208 and 109; the top is then made even, 14, and the scroll bar takes 16
// from the right, leaving 192.
void OutlineListObject::GetArea(Rect* area) {
    *area = bounds;
    TbxInsetRect(area, 2, 2);
    area->top += area->top & 1;
    area->left += area->left & 1;
    area->right -= kScrollBarWidth;
    if (area->right < area->left) area->right = area->left;
}

int32_t OutlineListObject::WholeLines() {
    Rect area;
    GetArea(&area);
    // A partly visible last line does not count: a height of 95 with 16-pixel lines gives 5. An
    // area too low for its insets gives 0.
    return std::max(0, (area.bottom - area.top) / lineHeight);
}

// --- Structure ---

int32_t OutlineListObject::Depth(int32_t item) {
    int32_t depth = 0;
    for (int32_t p = Entry(item)->parent; p >= 0; p = Entry(p)->parent) ++depth;
    return depth;
}

// Goes to the first child, else to the next sibling, else to the next sibling of the nearest
// ancestor that has one. With A holding B and C, followed by D, the step after C climbs to A and
// returns D. With visibleOnly a collapsed item is treated as if it had no children. Starting from
// -1 gives the first top-level item.
int32_t OutlineListObject::NextInDocument(int32_t item, bool visibleOnly) {
    if (item == -1) return firstTopItem;
    OutlineEntry* e = Entry(item);
    if (e->firstChild != -1 && (!visibleOnly || (e->entryFlags & kEntryExpanded))) return e->firstChild;
    for (int32_t at = item; at != -1; at = Entry(at)->parent) {
        if (Entry(at)->nextSibling != -1) return Entry(at)->nextSibling;
    }
    return -1;
}

int32_t OutlineListObject::NextVisible(int32_t item) { return NextInDocument(item, true); }

// There are no backward links, so this walks from the top and remembers the item before. The first
// item, and one inside a collapsed branch, give -1.
int32_t OutlineListObject::PreviousVisible(int32_t item) {
    int32_t previous = -1;
    for (int32_t at = firstTopItem; at != -1; at = NextVisible(at)) {
        if (at == item) return previous;
        previous = at;
    }
    return -1;
}

// Counts lines from the top of the whole list, not of the visible area. An item inside a collapsed
// branch has no line and gives -1.
int32_t OutlineListObject::LineOf(int32_t item) {
    int32_t line = 0;
    for (int32_t at = firstTopItem; at != -1; at = NextVisible(at), ++line)
        if (at == item) return line;
    return -1;
}

int32_t OutlineListObject::ItemOnLine(int32_t line) {
    if (line < 0) return -1;
    int32_t at = firstTopItem;
    for (; at != -1 && line > 0; --line) at = NextVisible(at);
    return at;
}

// Leaves the item itself alone. Hiding goes down through everything, while showing stops at
// collapsed children, whose own descendants must stay hidden.
void OutlineListObject::MarkDescendants(int32_t item, bool visible) {
    for (int32_t child = Entry(item)->firstChild; child != -1; child = Entry(child)->nextSibling) {
        OutlineEntry* c = Entry(child);
        if (visible) c->entryFlags |= kEntryVisible;
        else c->entryFlags &= ~kEntryVisible;
        if (!visible || (c->entryFlags & kEntryExpanded)) MarkDescendants(child, visible);
    }
}

// Counts by walking instead of adding up differences, since a whole branch may have appeared or
// gone. An unchanged count causes no redraw here.
void OutlineListObject::RecountVisible() {
    int32_t count = 0;
    for (int32_t at = firstTopItem; at != -1; at = NextVisible(at)) ++count;
    if (count != visibleCount) {
        visibleCount = count;
        AdjustScrollBar();
        InvalidateList();
    }
}

// The range is the number of lines that do not fit: 12 visible items with room for 5 give a
// maximum of 7, and with 16-pixel lines an offset above 112 is pulled back to 112. While the list
// is inactive the control is left alone, and Activate calls this again to catch up.
void OutlineListObject::AdjustScrollBar() {
    int32_t maximum = std::max(0, visibleCount - WholeLines());
    if (scrollOffset > maximum * lineHeight) scrollOffset = maximum * lineHeight;
    if (scrollBar && inactiveCount == 0) {
        // Control values are 16-bit, so a longer range is capped at 32767.
        TbxSetControlMaximum(scrollBar, static_cast<int16_t>(std::min(maximum, 32767)));
        TbxSetControlValue(scrollBar, static_cast<int16_t>(scrollOffset / lineHeight));
    }
}

// The offset is in pixels but is kept at a multiple of the line height, so the first line is shown
// whole: with 16-pixel lines, 50 becomes 48. Any number may be passed in, as it is brought into
// range first.
void OutlineListObject::ScrollTo(int32_t offset) {
    int32_t maximum = std::max(0, visibleCount - WholeLines()) * lineHeight;
    offset = std::clamp(offset, 0, maximum);
    offset -= offset % lineHeight;
    if (offset == scrollOffset) return;
    scrollOffset = offset;
    if (scrollBar && inactiveCount == 0) TbxSetControlValue(scrollBar, static_cast<int16_t>(offset / lineHeight));
    InvalidateList();
}

// Marks the bounds for a later redraw and draws nothing itself. The toolbox invalidates in the
// current port, so the list's own port is set around the call.
void OutlineListObject::InvalidateList() {
    if (!port) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(port);
    TbxInvalRect(&bounds);
    TbxSetPort(saved);
}

void OutlineListObject::InvalidateItem(int32_t item) {
    Rect line;
    if (!port || !LineRect(item, &line)) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(port);
    TbxInvalRect(&line);
    TbxSetPort(saved);
}

// The index is both read and written. A null text leaves it alone, which at -1 means the list
// keeps no text and TextOf will ask the owner. An empty text with a valid pointer is stored like
// any other. When the existing pair cannot be replaced, a new one is added and the index changes.
void OutlineListObject::StoreText(int32_t* index, const uint8_t* text, int16_t length) {
    if (!text) return;
    length = std::clamp<int16_t>(length, 0, 255);
    if (*index >= 0 && texts.ReplacePair(*index, text, length)) return;
    *index = texts.AddPair(text, length);
}

int32_t OutlineListObject::InsertItem(int32_t parent, int32_t after, ListItemData* data) {
    if (parent != -1 && !Exists(parent)) return -1;
    // A predecessor that is gone or has another parent is treated as none, which puts the new item
    // first among its siblings.
    if (after != -1 && (!Exists(after) || Entry(after)->parent != parent)) after = -1;
    OutlineEntry entry{parent, -1, -1, -1, -1, 0, 0, 0, 0};
    if (data) {
        entry.data = data->data;
        entry.image = data->image;
        entry.selectedImage = data->selectedImage;
        if (data->itemFlags & kItemExpanded) entry.entryFlags |= kEntryExpanded;
        if (data->itemFlags & kItemNoSecondText) entry.entryFlags |= kEntryNoSecondText;
        // Either bit lets the item show a triangle before it has children, so the owner can supply
        // them when it is expanded.
        if (data->itemFlags & (kItemHasChildren | kItemExpandable)) entry.entryFlags |= kEntryExpandable;
        StoreText(&entry.textIndex, data->text, data->textLength);
        if (flags & kListTwoColumns) StoreText(&entry.text2Index, data->text2, data->text2Length);
    }
    // The lowest free entry, else a new one at the end.
    int32_t item = -1;
    if (freeCount > 0) {
        // No free entry lies below firstFreeHint, so the search can start there. DeleteItem lowers
        // the hint when it frees an earlier entry.
        for (int32_t i = firstFreeHint; i < items.GetCount(); ++i)
            if (Entry(i)->parent == kFreeEntry) {
                item = i;
                break;
            }
    }
    if (item >= 0) {
        items.SetAt(item, &entry);
        --freeCount;
        firstFreeHint = item + 1;
    } else {
        item = items.Add(&entry);
        if (item < 0) {
            // The table could not take the entry, so the texts stored for it a moment ago are
            // taken out again.
            if (entry.textIndex >= 0) texts.RemovePair(entry.textIndex);
            if (entry.text2Index >= 0) texts.RemovePair(entry.text2Index);
            return -1;
        }
        if (freeCount == 0) firstFreeHint = items.GetCount();
    }
    OutlineEntry* e = Entry(item);
    // Without a predecessor the item goes to the front. To build a list in order, pass the
    // previously inserted item each time.
    if (after != -1) {
        e->nextSibling = Entry(after)->nextSibling;
        Entry(after)->nextSibling = item;
    } else if (parent == -1) {
        e->nextSibling = firstTopItem;
        firstTopItem = item;
    } else {
        e->nextSibling = Entry(parent)->firstChild;
        Entry(parent)->firstChild = item;
    }
    // An expanded parent is not enough: it may itself sit in a collapsed branch, so its visible
    // bit is needed too. A new item has no children yet, and the count therefore grows by exactly
    // one.
    bool shown = parent == -1 || ((Entry(parent)->entryFlags & kEntryExpanded) &&
                                  (Entry(parent)->entryFlags & kEntryVisible));
    if (shown) {
        Entry(item)->entryFlags |= kEntryVisible;
        ++visibleCount;
        AdjustScrollBar();
        InvalidateList();
    }
    return item;
}

// With -1 this empties the list. Otherwise it cancels an edit of the item, deletes the children,
// tells the owner if asked to, unlinks the entry, drops its texts and marks it free. The table
// does not shrink, so the other identifiers stay valid.
void OutlineListObject::DeleteItem(int32_t item) {
    if (item == -1) {
        if (editRecord) CancelEditing();
        // With no owner to tell, the items need not go one by one: the
        // tables are emptied below all the same.
        if (flags & kListTellDeletes) {
            while (firstTopItem != -1) {
                int32_t before = firstTopItem;
                DeleteItem(firstTopItem);
                // If the first item is still there after the deletion, another round could go on
                // without end.
                if (firstTopItem == before) break;
            }
        }
        currentItem = -1;
        lastClickItem = -1;
        items.Clear();
        texts.ClearPairs();
        freeCount = 0;
        firstFreeHint = 0;
        firstTopItem = -1;
        visibleCount = 0;
        scrollOffset = 0;
        AdjustScrollBar();
        InvalidateList();
        return;
    }
    if (!Exists(item)) return;
    if (editRecord && editItem == item) CancelEditing();
    // Children go first, so the owner hears of them before their parent and no entry is left
    // pointing at a freed one.
    DeleteChildren(item);
    if (flags & kListTellDeletes) {
        ListNotice notice;
        FillNotice(item, &notice, nullptr, nullptr);
        CallOwner(kListDeleting, &notice);
        // The owner may have deleted the item itself during the call.
        if (!Exists(item)) return;
    }
    OutlineEntry* e = Entry(item);
    int32_t parent = e->parent;
    // The link is the address of the field that leads to the item, which lets a first child and a
    // later sibling be unlinked alike. For A, B, C and a deletion of B, it stops at A's
    // nextSibling, which then receives C.
    int32_t* link = parent == -1 ? &firstTopItem : &Entry(parent)->firstChild;
    while (*link != -1 && *link != item) link = &Entry(*link)->nextSibling;
    if (*link == item) *link = Entry(item)->nextSibling;
    e = Entry(item);
    bool wasVisible = (e->entryFlags & kEntryVisible) != 0;
    if (e->textIndex >= 0) texts.RemovePair(e->textIndex);
    if (e->text2Index >= 0) texts.RemovePair(e->text2Index);
    *e = OutlineEntry{kFreeEntry, -1, -1, -1, -1, 0, 0, 0, 0};
    ++freeCount;
    if (item < firstFreeHint) firstFreeHint = item;
    // The entry may soon be reused, and a remembered identifier would then point to an unrelated
    // new item.
    if (currentItem == item) currentItem = -1;
    if (lastClickItem == item) lastClickItem = -1;
    if (wasVisible) {
        --visibleCount;
        AdjustScrollBar();
        InvalidateList();
    }
}

int32_t OutlineListObject::GetItemCount() { return items.GetCount() - freeCount; }

// Here -1 stands for the root, so both its first child and its next sibling are the first
// top-level item. Relations without a case below give -1.
int32_t OutlineListObject::GetRelatedItem(int32_t item, int16_t relation) {
    if (item != -1 && !Exists(item) && relation != kRelCurrent && relation != kRelSelected) return -1;
    switch (relation) {
    case kRelSelected:
        // The walk enters collapsed branches too, so a selected item that is hidden can be found.
        // With several selected, the first in document order is returned.
        for (int32_t at = firstTopItem; at != -1; at = NextInDocument(at, false))
            if (Entry(at)->entryFlags & kEntrySelected) return at;
        return -1;
    case kRelFirstChild:
        return item == -1 ? firstTopItem : Entry(item)->firstChild;
    case kRelNextSibling:
        return item == -1 ? firstTopItem : Entry(item)->nextSibling;
    case kRelNextVisible:
        return NextVisible(item);
    case kRelCurrent:
        return currentItem;
    case kRelDocumentNext:
        // Steps through the table by identifier, so the order is that of the entries and not of
        // the tree. Starting with -1 and repeating until -1 comes back visits the items in use
        // once, as long as none are added or removed meanwhile.
        for (int32_t at = item + 1; at < items.GetCount(); ++at)
            if (Entry(at)->parent != kFreeEntry) return at;
        return -1;
    default:
        return -1;
    }
}

// The children bit is worked out from the links and the others are translated from entryFlags. A
// buffer passed in is announced with a capacity of 255, so it must hold at least that many bytes.
void OutlineListObject::FillNotice(int32_t item, ListNotice* notice, uint8_t* text, uint8_t* text2) {
    std::memset(notice, 0, sizeof *notice);
    notice->item = item;
    OutlineEntry* e = Entry(item);
    notice->data.data = e->data;
    notice->data.image = e->image;
    notice->data.selectedImage = e->selectedImage;
    notice->data.itemFlags = ((e->entryFlags & kEntrySelected) ? uint32_t(kItemSelected) : 0u) |
                             ((e->entryFlags & kEntryExpanded) ? uint32_t(kItemExpanded) : 0u) |
                             ((e->firstChild != -1) ? uint32_t(kItemHasChildren) : 0u) |
                             ((e->entryFlags & kEntryNoSecondText) ? uint32_t(kItemNoSecondText) : 0u) |
                             ((e->entryFlags & kEntryExpandable) ? uint32_t(kItemExpandable) : 0u);
    notice->data.text = text;
    notice->data.textLength = text ? 255 : 0;
    notice->data.text2 = text2;
    notice->data.text2Length = text2 ? 255 : 0;
}

// Writes a length byte followed by the characters, so the buffer needs 256 bytes. It starts out
// empty and stays so if the item is gone or the owner answers 0.
void OutlineListObject::TextOf(int32_t item, bool second, uint8_t* text) {
    text[0] = 0;
    if (!Exists(item)) return;
    int32_t key = second ? Entry(item)->text2Index : Entry(item)->textIndex;
    if (key >= 0) return texts.GetText(key, text);
    // Texts the list does not keep are the owner's to give each time.
    uint8_t first[256], other[256];
    ListNotice notice;
    FillNotice(item, &notice, first + 1, other + 1);
    if (!CallOwner(kListNeedTexts, &notice)) return;
    int16_t n = second ? notice.data.text2Length : notice.data.textLength;
    // The length comes from the owner, and the limit keeps the copy within the buffer: 300 is cut
    // to 255.
    n = std::clamp<int16_t>(n, 0, 255);
    text[0] = static_cast<uint8_t>(n);
    std::memcpy(text + 1, second ? other + 1 : first + 1, n);
}

bool OutlineListObject::GetItemData(int32_t item, ListItemData* data) {
    if (!Exists(item) || !data) return false;
    ListNotice notice;
    FillNotice(item, &notice, nullptr, nullptr);
    // The caller's capacities and pointers are saved because the whole record is overwritten next.
    // With room for 10 and a text of 25 characters, 10 are copied and textLength comes back as 10.
    // A null pointer skips that text and gives length 0.
    int16_t capacity = data->textLength, capacity2 = data->text2Length;
    uint8_t* text = data->text;
    uint8_t* text2 = data->text2;
    *data = notice.data;
    data->text = text;
    data->text2 = text2;
    uint8_t buffer[256];
    data->textLength = 0;
    if (text) {
        TextOf(item, false, buffer);
        data->textLength = std::min<int16_t>(buffer[0], capacity);
        std::memcpy(text, buffer + 1, data->textLength);
    }
    data->text2Length = 0;
    if (text2) {
        TextOf(item, true, buffer);
        data->text2Length = std::min<int16_t>(buffer[0], capacity2);
        std::memcpy(text2, buffer + 1, data->text2Length);
    }
    return true;
}

// Takes over the owner's value, the images, the texts and whether the item can expand. The
// selected and expanded bits in the record are ignored here.
void OutlineListObject::SetItemAttributes(int32_t item, ListItemData* data) {
    if (!Exists(item) || !data) return;
    OutlineEntry* e = Entry(item);
    e->data = data->data;
    e->image = data->image;
    e->selectedImage = data->selectedImage;
    // Announcing children that do not exist yet makes the item expandable. The bit is cleared when
    // the record has neither the children bit nor the expandable bit.
    if ((data->itemFlags & kItemHasChildren) && e->firstChild == -1) e->entryFlags |= kEntryExpandable;
    if (data->itemFlags & kItemExpandable) e->entryFlags |= kEntryExpandable;
    else if (!(data->itemFlags & kItemHasChildren)) e->entryFlags &= ~kEntryExpandable;
    int32_t key = e->textIndex, key2 = e->text2Index;
    StoreText(&key, data->text, data->textLength);
    if (flags & kListTwoColumns) StoreText(&key2, data->text2, data->text2Length);
    Entry(item)->textIndex = key;
    Entry(item)->text2Index = key2;
    InvalidateItem(item);
}

// --- Geometry ---

bool OutlineListObject::LineRect(int32_t item, Rect* line) {
    *line = Rect{};
    // The result tells whether the item has a line, not whether that line is on the screen: the
    // rectangle may lie above or below the area.
    if (!Exists(item) || !(Entry(item)->entryFlags & kEntryVisible)) return false;
    int32_t n = LineOf(item);
    if (n < 0) return false;
    Rect area;
    GetArea(&area);
    int32_t top = area.top + n * lineHeight - scrollOffset;
    // Rectangles hold 16-bit coordinates. Stopping at 32000 leaves room to add the line height
    // before the conversion.
    if (top < -32000 || top > 32000) return false;
    *line = Rect{static_cast<int16_t>(top), area.left, static_cast<int16_t>(top + lineHeight), area.right};
    return true;
}

bool OutlineListObject::ShowsTriangle(int32_t item) {
    if (flags & kListFlat) return false;
    OutlineEntry* e = Entry(item);
    return e->firstChild != -1 || (e->entryFlags & kEntryExpandable);
}

// With the tree look the triangle moves right with the depth: left 12, depth 2 and indent 20 give
// 12 + 3 + 40 = 55. Without it the triangles stand in one column and TextLeft indents the text
// instead.
void OutlineListObject::TriangleRect(int32_t item, const Rect& line, Rect* box) {
    int16_t left = line.left + 3 + (treeLook ? Depth(item) * indent : 0);
    *box = Rect{line.top, left, static_cast<int16_t>(line.top + kTriangleSize),
                static_cast<int16_t>(left + kTriangleSize)};
}

// The depth is counted once, either inside the triangle's box or here. A tree item whose box ends
// at 71 has its text at 75, or at 95 with an icon. Without the tree look, left 12, depth 2 and
// indent 16 give 31 + 4 + 32 = 67.
int16_t OutlineListObject::TextLeft(int32_t item, const Rect& line) {
    if (flags & kListFlat) return line.left + 3 + (((flags & kListIcons) && Entry(item)->image != 0) ? 20 : 0);
    Rect box;
    TriangleRect(item, line, &box);
    int16_t left = box.right + 4 + (treeLook ? 0 : Depth(item) * indent);
    if ((flags & kListIcons) && Entry(item)->image != 0) left += 20;
    return left;
}

// Measures the text in the list's font, so it may have to ask the owner for the text first. The
// box is as wide as the text but stops at the column's edge.
void OutlineListObject::TextRect(int32_t item, const Rect& line, Rect* text) {
    uint8_t buffer[256];
    TextOf(item, false, buffer);
    int16_t left = TextLeft(item, line);
    GrafPtr saved;
    TbxGetPort(&saved);
    if (port) TbxSetPort(port);
    TbxTextFont(fontNumber);
    TbxTextSize(fontSize);
    int16_t width = buffer[0] ? TbxStringWidth(buffer) : 0;
    TbxSetPort(saved);
    // An empty text still gets a box 5 pixels wide, so there is something to click.
    int16_t right = left + width + (width > 0 ? 2 : 5);
    int16_t limit = line.right - 2;
    if ((flags & kListTwoColumns) && dividerRect.left < limit) limit = dividerRect.left;
    *text = Rect{line.top, left, line.bottom, std::min(right, limit)};
}

void OutlineListObject::SecondTextRect(const Rect& line, Rect* text) {
    *text = Rect{line.top, static_cast<int16_t>(dividerRect.right + 2), line.bottom,
                 static_cast<int16_t>(line.right - 2)};
}

void OutlineListObject::IconRect(int32_t item, const Rect& line, Rect* icon) {
    // The icon uses the 20 pixels that TextLeft adds for it: 16 for the picture and a gap of 4.
    int16_t right = TextLeft(item, line) - 4;
    *icon = Rect{line.top, static_cast<int16_t>(right - 16), static_cast<int16_t>(line.top + 16), right};
}

// Tries the divider first, then triangle, icon, first text and second text. A point on a line but
// outside these returns the item with kHitNone, so callers must look at the part as well as the
// item.
int32_t OutlineListObject::HitTestItem(Point point, int16_t* part) {
    int16_t dummy;
    if (!part) part = &dummy;
    *part = kHitNone;
    Rect area;
    GetArea(&area);
    // The zone reaches one pixel beyond the divider on both sides: a divider from 200 to 203 is
    // hit from 199 to 203.
    if ((flags & kListTwoColumns) && point.h >= dividerRect.left - 1 && point.h <= dividerRect.right &&
        point.v >= area.top && point.v < area.bottom) {
        *part = kHitDivider;
        return -1;
    }
    if (!TbxPtInRect(point, &area)) return -1;
    int32_t item = ItemOnLine((point.v - area.top + scrollOffset) / lineHeight);
    if (item == -1) return -1;
    Rect line, r;
    LineRect(item, &line);
    if (ShowsTriangle(item)) {
        TriangleRect(item, line, &r);
        if (TbxPtInRect(point, &r)) {
            *part = kHitTriangle;
            return item;
        }
    }
    if ((flags & kListIcons) && Entry(item)->image != 0) {
        IconRect(item, line, &r);
        if (TbxPtInRect(point, &r)) {
            *part = kHitIcon;
            return item;
        }
    }
    TextRect(item, line, &r);
    if (TbxPtInRect(point, &r)) {
        *part = kHitText;
        return item;
    }
    if ((flags & kListTwoColumns) && !(Entry(item)->entryFlags & kEntryNoSecondText)) {
        SecondTextRect(line, &r);
        if (TbxPtInRect(point, &r)) {
            *part = kHitSecondText;
            return item;
        }
    }
    return item;
}

// Supplies the shape for BeginDragOutline, the text box joined with the icon if there is one. The
// caller provides the region and keeps ownership of it.
bool OutlineListObject::GetItemRegion(int32_t item, Handle region) {
    Rect line, r;
    if (!LineRect(item, &line)) return false;
    TextRect(item, line, &r);
    if ((flags & kListIcons) && Entry(item)->image != 0) {
        Rect icon;
        IconRect(item, line, &icon);
        TbxUnionRect(&r, &icon, &r);
    }
    TbxRectRgn(region, &r);
    return true;
}

void OutlineListObject::GetColumnLayout(int16_t* textLeft, int16_t* divider, int16_t* text2Left, int16_t* right) {
    *textLeft = bounds.left + 3;
    if (flags & kListTwoColumns) {
        *divider = dividerRect.left;
        *text2Left = dividerRect.right + 2;
        *right = bounds.right - 2;
    } else {
        *divider = *text2Left = *right = bounds.right - 2;
    }
}

Handle OutlineListObject::GetScrollBar() { return scrollBar; }

void OutlineListObject::SetBounds(const Rect* rect) {
    // The editing field was placed for the old bounds, so the edit is completed before anything
    // moves.
    if (editRecord) EndEditing();
    int32_t oldWidth = bounds.right - bounds.left;
    int32_t oldX = dividerRect.left - bounds.left;
    HierarchicalList::SetBounds(rect);
    int32_t width = bounds.right - bounds.left;
    // The divider keeps its share of the width: 200 of 300 becomes 100 of 150. It then stays 6
    // pixels from the right edge and 20 from the left, and in a very narrow list the limit of 20
    // wins because it is applied last.
    int32_t x = oldWidth > 0 ? oldX * width / oldWidth : width * 2 / 3;
    x = std::min(x, width - 6);
    x = std::max(x, 20);
    dividerRect = Rect{bounds.top, static_cast<int16_t>(bounds.left + x), bounds.bottom,
                       static_cast<int16_t>(bounds.left + x + 3)};
    if (scrollBar) {
        ControlRecord* bar = reinterpret_cast<ControlRecord*>(TbxDeref(scrollBar));
        bar->contrlRect = Rect{bounds.top, static_cast<int16_t>(bounds.right - kScrollBarWidth), bounds.bottom,
                               bounds.right};
    }
    AdjustScrollBar();
    InvalidateList();
}

// --- Expanding and revealing ---

void OutlineListObject::Expand(int32_t item) {
    // The owner hears of this before the item opens and can insert the children during the call.
    // They arrive under a parent that is still collapsed, so they become visible only through the
    // marking and recount below.
    if (!Exists(item) || (Entry(item)->entryFlags & kEntryExpanded)) return;
    ListNotice notice;
    FillNotice(item, &notice, nullptr, nullptr);
    CallOwner(kListWillExpand, &notice);
    if (!Exists(item)) return;
    Entry(item)->entryFlags |= kEntryExpanded;
    // If the item itself is hidden, just its expanded bit is kept, and its children appear when
    // the branch above is opened.
    if (Entry(item)->entryFlags & kEntryVisible) MarkDescendants(item, true);
    RecountVisible();
    InvalidateList();
}

// Descendants keep their own expanded bits, so opening the item again brings the branch back as it
// was. The bit is cleared before the recount, which would otherwise still walk into the branch.
// The owner hears of it afterwards.
void OutlineListObject::Collapse(int32_t item) {
    if (!Exists(item) || !(Entry(item)->entryFlags & kEntryExpanded)) return;
    Entry(item)->entryFlags &= ~kEntryExpanded;
    MarkDescendants(item, false);
    RecountVisible();
    InvalidateList();
    ListNotice notice;
    FillNotice(item, &notice, nullptr, nullptr);
    CallOwner(kListCollapsed, &notice);
}

// Operation 0 collapses, 1 expands and 2 switches to the other state. With -1 it applies to the
// top-level items and not to those below them.
void OutlineListObject::ApplyToItem(int32_t item, int16_t operation) {
    auto apply = [&](int32_t at) {
        bool expanded = (Entry(at)->entryFlags & kEntryExpanded) != 0;
        if (operation == 0 || (operation == 2 && expanded)) Collapse(at);
        else if (operation == 1 || operation == 2) Expand(at);
    };
    if (item == -1) {
        for (int32_t at = firstTopItem; at != -1; at = Entry(at)->nextSibling) apply(at);
    } else if (Exists(item)) {
        apply(item);
    }
    InvalidateList();
}

void OutlineListObject::RevealItem(int32_t item, bool edit) {
    // An item inside a collapsed branch has no line and is left alone, so its ancestors have to be
    // expanded beforehand.
    int32_t line = LineOf(item);
    if (line < 0) return;
    int32_t top = line * lineHeight, whole = WholeLines();
    if (top < scrollOffset) ScrollTo(top);
    else if (top + lineHeight > scrollOffset + whole * lineHeight) ScrollTo((line - whole + 1) * lineHeight);
    if (edit) BeginEditItem(item, false);
}

// --- Selection ---

bool OutlineListObject::SelectItem(int32_t item, uint16_t modifiers, bool secondColumn) {
    if (!Exists(item)) return false;
    if ((flags & kListMultiSelect) && (modifiers & kCommandKey)) {
        OutlineEntry* e = Entry(item);
        e->entryFlags ^= kEntrySelected;
        if (secondColumn) e->entryFlags |= kEntrySecondColumn;
        InvalidateItem(item);
        for (int32_t at = 0; at < items.GetCount(); ++at)
            if (at != item && Entry(at)->parent != kFreeEntry && (Entry(at)->entryFlags & kEntrySelected))
                return false;
        return (Entry(item)->entryFlags & kEntrySelected) != 0;
    }
    // Goes through the table and not the visible lines, so that selected items in collapsed
    // branches are cleared as well.
    for (int32_t at = 0; at < items.GetCount(); ++at) {
        OutlineEntry* e = Entry(at);
        if (at != item && e->parent != kFreeEntry && (e->entryFlags & kEntrySelected)) {
            e->entryFlags &= ~(kEntrySelected | kEntrySecondColumn);
            InvalidateItem(at);
        }
    }
    OutlineEntry* e = Entry(item);
    e->entryFlags |= kEntrySelected;
    if (secondColumn) e->entryFlags |= kEntrySecondColumn;
    else e->entryFlags &= ~kEntrySecondColumn;
    InvalidateItem(item);
    return true;
}

// --- Editing ---

bool OutlineListObject::BeginEditItem(int32_t item, bool second) {
    if (editRecord) EndEditing();
    if (!(flags & kListEditable) || !Exists(item) || !(Entry(item)->entryFlags & kEntryVisible)) return false;
    ListNotice notice;
    FillNotice(item, &notice, nullptr, nullptr);
    // A nonzero answer from the owner forbids the edit.
    if (CallOwner(second ? kListWillEditSecond : kListWillEdit, &notice)) return false;
    if (!Exists(item)) return false;
    Rect line, r;
    if (!LineRect(item, &line)) return false;
    if (second) {
        SecondTextRect(line, &r);
    } else {
        TextRect(item, line, &r);
        // The field reaches to the edge of the column instead of the end of the present text, to
        // leave room for typing.
        r.right = (flags & kListTwoColumns) ? dividerRect.left : line.right - 2;
    }
    GrafPtr saved;
    TbxGetPort(&saved);
    if (port) TbxSetPort(port);
    TbxTextFont(fontNumber);
    TbxTextSize(fontSize);
    uint8_t text[256];
    TextOf(item, second, text);
    // The text sits one pixel inside the frame. Draw relies on this when it grows the view
    // rectangle by one to draw the frame again.
    Rect inner = r;
    TbxInsetRect(&inner, 1, 1);
    editRecord = TbxTENew(&inner, &inner);
    if (editRecord) {
        TbxEraseRect(&r);
        TbxFrameRect(&r);
        TbxTESetText(text + 1, text[0], editRecord);
        TbxTESetSelect(0, 32767, editRecord);
        TbxTEActivate(editRecord);
        editItem = item;
        editingSecondColumn = second ? 1 : 0;
    }
    TbxSetPort(saved);
    return editRecord != 0;
}

void OutlineListObject::EndEditing() {
    if (!editRecord) return;
    TEHandle record = editRecord;
    int32_t item = editItem;
    bool second = editingSecondColumn;
    // The editing state is cleared before the owner is called, so a call back into the list finds
    // no open edit and cannot finish this one twice.
    editRecord = 0;
    editItem = -1;
    TERec* te = reinterpret_cast<TERec*>(TbxDeref(record));
    int16_t length = std::min<int16_t>(te->teLength, 255);
    uint8_t text[256];
    // The characters have to be copied out before the record that holds them is disposed of.
    std::memcpy(text, TbxDeref(TbxTEGetText(record)), length);
    TbxTEDispose(record);
    if (!Exists(item)) return;
    ListNotice notice;
    FillNotice(item, &notice, second ? nullptr : text, second ? text : nullptr);
    if (second) notice.data.text2Length = length;
    else notice.data.textLength = length;
    // An answer of 0 accepts the text and the list stores it; any other answer leaves the old text
    // in place. The owner may also put a new value of its own into the notice, which is taken over
    // on acceptance.
    if (!CallOwner(kListEdited, &notice) && Exists(item)) {
        OutlineEntry* e = Entry(item);
        e->data = notice.data.data;
        if (second) e->entryFlags |= kEntrySecondColumn;
        else e->entryFlags &= ~kEntrySecondColumn;
        int32_t key = second ? e->text2Index : e->textIndex;
        StoreText(&key, text, length);
        if (second) Entry(item)->text2Index = key;
        else Entry(item)->textIndex = key;
    }
    // Redrawn after acceptance and refusal alike, since the editing frame has to disappear.
    InvalidateItem(item);
}

// Drops the typed text without telling the owner, and the line is redrawn with the old one.
void OutlineListObject::CancelEditing() {
    if (!editRecord) return;
    TbxTEDispose(editRecord);
    editRecord = 0;
    int32_t item = editItem;
    editItem = -1;
    InvalidateItem(item);
}

void OutlineListObject::SetFocus(bool focused, uint16_t) {
    // Losing the focus completes the edit and does not discard it.
    if (!focused) EndEditing();
}

bool OutlineListObject::EditCommand(int16_t command) {
    if (!editRecord) return false;
    // The text editor has a private scrap. Cutting and copying therefore empty the desk scrap and
    // then hand the text over to it, while pasting fetches from the desk scrap first.
    switch (command) {
    case 0: TbxZeroScrap(); TbxTECut(editRecord); TbxTEToScrap(); break;
    case 1: TbxZeroScrap(); TbxTECopy(editRecord); TbxTEToScrap(); break;
    case 2: TbxTEFromScrap(); TbxTEPaste(editRecord); break;
    case 3: TbxTEDelete(editRecord); break;
    case 4: TbxTESetSelect(0, 32767, editRecord); break;
    default: return false;
    }
    return true;
}

void OutlineListObject::Idle() {
    if (editRecord) TbxTEIdle(editRecord);
}

// True means the cursor has been set here; on false the choice is left to the caller.
bool OutlineListObject::AdjustCursor(Point point, uint16_t) {
    if ((flags & kListTwoColumns) && point.h >= dividerRect.left - 1 && point.h <= dividerRect.right &&
        point.v >= bounds.top && point.v < bounds.bottom) {
        TbxSetCursor(TbxGetCursor(kDividerCursor));
        return true;
    }
    if (editRecord) {
        TERec* te = reinterpret_cast<TERec*>(TbxDeref(editRecord));
        if (TbxPtInRect(point, &te->viewRect)) {
            TbxSetCursor(TbxGetCursor(1));
            return true;
        }
    }
    return false;
}

void OutlineListObject::Activate(bool active) {
    HierarchicalList::Activate(active);
    if (!scrollBar) return;
    // The control changes only on the steps between 0 and 1, so nested calls do not disturb it.
    // The value 255 greys it out, and on the way back its range is brought up to date with changes
    // made meanwhile.
    if (!active && inactiveCount == 1) TbxHiliteControl(scrollBar, 255);
    if (active && inactiveCount == 0) {
        TbxHiliteControl(scrollBar, 0);
        AdjustScrollBar();
    }
}

// --- Keys ---

void OutlineListObject::DeleteSelected() {
    // Deleting does not move other entries, so the loop can continue by index. Children that went
    // with their parent are by then marked free and are passed over.
    for (int32_t at = 0; at < items.GetCount(); ++at)
        if (Entry(at)->parent != kFreeEntry && (Entry(at)->entryFlags & kEntrySelected)) DeleteItem(at);
}

// Selects the item whose text equals the typed one, or else the nearest text sorting after it.
// With "Apple", "Cat" and "Cow", typing "ca" finds "Cat". Items in collapsed branches take part
// too.
void OutlineListObject::TypeAhead(uint8_t character) {
    uint32_t now = TbxTickCount();
    if (now - lastTypedTicks >= kTypeAheadPause) typedText[0] = 0;
    lastTypedTicks = now;
    // The first byte is the length. Beyond 15 characters further typing is dropped, though it
    // still renews the time.
    if (typedText[0] < 15) typedText[++typedText[0]] = character;
    int32_t exact = -1, best = -1;
    uint8_t bestText[256], text[256];
    for (int32_t at = 0; at < items.GetCount() && exact == -1; ++at) {
        if (Entry(at)->parent == kFreeEntry) continue;
        TextOf(at, false, text);
        int c = CompareTexts(text + 1, text[0], typedText + 1, typedText[0]);
        if (c == 0) exact = at;
        else if (c > 0 && (best == -1 || CompareTexts(text + 1, text[0], bestText + 1, bestText[0]) < 0)) {
            best = at;
            // One byte more than the length, to include the length byte itself.
            std::memcpy(bestText, text, text[0] + 1);
        }
    }
    int32_t found = exact != -1 ? exact : best;
    if (found == -1) return;
    // A found item inside a collapsed branch is shown by expanding its
    // ancestors first.
    for (int32_t p = Entry(found)->parent; p >= 0; p = Entry(p)->parent)
        if (!(Entry(p)->entryFlags & kEntryExpanded)) Expand(p);
    RevealItem(found, false);
    SelectItem(found, 0, false);
}

// Works in three stages. Scrolling keys, Return, Enter and Escape come first, even during an edit;
// then an open editor takes whatever is left; without one, the remaining keys delete, move the
// selection or search. False tells the caller that the key was not used.
bool OutlineListObject::HandleKey(int16_t character, uint16_t modifiers) {
    int32_t selected = GetRelatedItem(-1, kRelSelected);
    switch (character) {
    case 1: ScrollTo(0); return true;
    case 4: {
        int32_t last = -1;
        for (int32_t at = firstTopItem; at != -1; at = NextVisible(at)) last = at;
        // In an empty list this passes -1, which RevealItem ignores.
        RevealItem(last, false);
        return true;
    }
    case 11: ScrollTo(scrollOffset - WholeLines() * lineHeight); return true;
    case 12: ScrollTo(scrollOffset + WholeLines() * lineHeight); return true;
    case 3:
    case 13:
        if (editRecord) {
            EndEditing();
            return true;
        }
        if (!(flags & kListEditable) || selected == -1) return false;
        // Editing opens in the column that was last chosen for the item.
        return BeginEditItem(selected, (Entry(selected)->entryFlags & kEntrySecondColumn) != 0);
    case 27:
        if (!editRecord) return false;
        CancelEditing();
        return true;
    default: break;
    }
    if (editRecord) {
        if (character == 127) {
            TERec* te = reinterpret_cast<TERec*>(TbxDeref(editRecord));
            // Forward delete with no selection first selects the character after the caret. At the
            // end of the text there is none, and the key is consumed without effect.
            if (te->selStart == te->selEnd) {
                if (te->selEnd >= te->teLength) return true;
                TbxTESetSelect(te->selStart, te->selStart + 1, editRecord);
            }
            TbxTEDelete(editRecord);
        } else {
            TbxTEKey(character, editRecord);
        }
        return true;
    }
    switch (character) {
    case 8:
    case 127:
        if (!(flags & kListDeleteKeys)) return false;
        DeleteSelected();
        return true;
    case 28:
    case 29:
        if (selected == -1) return false;
        if (modifiers & kCommandKey) {
            if (character == 28) Collapse(selected);
            else if (ShowsTriangle(selected) || Entry(selected)->firstChild != -1) Expand(selected);
            return true;
        }
        // The arrow moves the highlight to the other column, provided the item has a second text
        // that the list itself stores.
        if ((flags & kListTwoColumns) && !(Entry(selected)->entryFlags & kEntryNoSecondText) &&
            Entry(selected)->text2Index >= 0) {
            Entry(selected)->entryFlags ^= kEntrySecondColumn;
            InvalidateItem(selected);
        }
        return true;
    case 30:
    case 31: {
        // With nothing selected, either arrow starts at the first item. At the top or bottom the
        // key is consumed and the selection stays.
        int32_t next = selected == -1 ? firstTopItem : (character == 30 ? PreviousVisible(selected) : NextVisible(selected));
        if (next == -1) return true;
        SelectItem(next, 0, false);
        RevealItem(next, false);
        return true;
    }
    default: break;
    }
    if (character < 32 || (modifiers & kCommandKey)) return false;
    TypeAhead(static_cast<uint8_t>(character));
    return true;
}

// --- Clicks ---

void OutlineListObject::DragDivider(Point start) {
    Rect area;
    GetArea(&area);
    Point where = start;
    int16_t x = dividerRect.left;
    const int16_t grabbed = start.h - x; // the bar keeps its place under the mouse

    TbxPenNormal();
    TbxPenPat(GrayPattern());
    TbxPenMode(kPatXor);
    auto bar = [&](int16_t at) {
        Rect r{area.top, at, area.bottom, static_cast<int16_t>(at + 3)};
        TbxPaintRect(&r);
    };
    bar(x);
    while (GetMouseState(nullptr, &where)) {
        int16_t nx = std::clamp<int16_t>(where.h - grabbed, bounds.left + 20, bounds.right - 6);
        if (nx != x) {
            bar(x);
            x = nx;
            bar(x);
        }
    }
    bar(x);
    TbxPenNormal();
    dividerRect.left = x;
    dividerRect.right = x + 3;
    ListNotice notice{};
    // The notice names no item and carries no position; the owner can read the new one through
    // GetColumnLayout.
    notice.item = -1;
    CallOwner(kListDividerMoved, &notice);
    InvalidateList();
}

// The toolbox tracks the thumb and the list follows when it is let go. Arrows move by one line and
// the page areas by as many as fit, at least once, then repeatedly while the button is held over
// the same part.
void OutlineListObject::TrackScrollBar(Point point) {
    int16_t part = TbxTestControl(scrollBar, point);
    int32_t lines = WholeLines();
    if (part == kInThumb) {
        TbxTrackControl(scrollBar, point, nullptr);
        ScrollTo(TbxGetControlValue(scrollBar) * lineHeight);
        return;
    }
    int32_t step = 0;
    if (part == kInUpButton) step = -1;
    else if (part == kInDownButton) step = 1;
    else if (part == kInPageUp) step = -lines;
    else if (part == kInPageDown) step = lines;
    if (step == 0) return;
    Point where = point;
    do {
        ScrollTo(scrollOffset + step * lineHeight);
    } while (GetMouseState(nullptr, &where) && TbxTestControl(scrollBar, where) == part);
}

// Returns whether this was a double click and reports a drag through dragStarted. The scroll bar
// is tried first, then an open editor, then the divider, the parts of an item, the triangle, and
// last the empty space.
bool OutlineListObject::HandleClick(Point point, uint16_t modifiers, bool* dragStarted) {
    bool dummy = false;
    if (!dragStarted) dragStarted = &dummy;
    *dragStarted = false;
    GrafPtr saved;
    TbxGetPort(&saved);
    if (port) TbxSetPort(port);
    bool doubleClick = false;
    uint32_t now = TbxTickCount();
    if (scrollBar && point.h >= bounds.right - kScrollBarWidth && TbxPtInRect(point, &bounds)) {
        TrackScrollBar(point);
        TbxSetPort(saved);
        return false;
    }
    int16_t part;
    int32_t item = HitTestItem(point, &part);
    if (editRecord) {
        TERec* te = reinterpret_cast<TERec*>(TbxDeref(editRecord));
        if (TbxPtInRect(point, &te->viewRect)) {
            TbxTEClick(point, (modifiers & kShiftKey) != 0, editRecord);
            TbxSetPort(saved);
            return false;
        }
        // A click outside the field completes the edit and then goes on to act as an ordinary
        // click.
        EndEditing();
    }
    if (part == kHitDivider) {
        DragDivider(point);
    } else if (item != -1 && (part == kHitText || part == kHitSecondText || part == kHitIcon)) {
        bool second = part == kHitSecondText;
        bool editOnRelease = false;
        if (flags & kListClickSelects) {
            OutlineEntry* e = Entry(item);
            bool sameColumn = ((e->entryFlags & kEntrySecondColumn) != 0) == second;
            // A repeat is a click on the same selected item in the same column. Within the
            // double-click time it counts as a double click; later it opens the text for editing
            // on release. A first click in the second column also leads to editing.
            bool repeat = item == lastClickItem && (e->entryFlags & kEntrySelected) && sameColumn;
            if (repeat && now - lastClickTicks <= TbxGetDblTime()) {
                doubleClick = true;
            } else if (repeat) {
                editOnRelease = true;
            } else {
                SelectItem(item, modifiers, second);
                editOnRelease = second;
            }
        }
        // A drag begins when the mouse moves or the button is held.
        Point where = point;
        while (GetMouseState(nullptr, &where)) {
            if (where.h != point.h || where.v != point.v || TbxTickCount() - now > kHoldForDrag) {
                *dragStarted = true;
                // BeginDragOutline takes the item to outline from here.
                currentItem = item;
                break;
            }
        }
        if (!*dragStarted && editOnRelease && !doubleClick) BeginEditItem(item, second);
        lastClickItem = item;
        // After a double click the time is set back by 100 ticks, so a quick third click is not a
        // second double click as long as the double-click time is shorter than that.
        lastClickTicks = doubleClick ? now - 100 : now;
    } else if (item != -1 && part == kHitTriangle) {
        bool inside = true;
        // Without the tree look the triangle acts like a button, and releasing the mouse outside
        // it cancels the click. With the tree look it reacts to the press.
        if (!treeLook) {
            Rect box;
            Rect line;
            LineRect(item, &line);
            TriangleRect(item, line, &box);
            Point where = point;
            while (GetMouseState(nullptr, &where)) inside = TbxPtInRect(where, &box);
            inside = TbxPtInRect(where, &box);
        }
        if (inside) ApplyToItem(item, 2);
    } else {
        // Clicks that hit no part end up here, including those on a line beside its text, and they
        // clear the selection.
        for (int32_t at = 0; at < items.GetCount(); ++at) {
            OutlineEntry* e = Entry(at);
            if (e->parent != kFreeEntry && (e->entryFlags & kEntrySelected)) {
                e->entryFlags &= ~kEntrySelected;
                InvalidateItem(at);
            }
        }
        // The value -2 stands for empty space. It differs from every identifier and from -1 for
        // none, so two quick clicks there can be recognised as a double click.
        if (lastClickItem == -2 && now - lastClickTicks <= TbxGetDblTime()) {
            doubleClick = true;
            lastClickTicks = now - 100;
        } else {
            lastClickTicks = now;
        }
        lastClickItem = -2;
    }
    TbxSetPort(saved);
    return doubleClick;
}

// --- Drawing ---

void OutlineListObject::DrawConnectors(int32_t item, const Rect& line) {
    Rect box;
    TriangleRect(item, line, &box);
    int16_t x = box.left + 7;
    TbxRGBForeColor(&kConnectorGrey);
    TbxPenPat(GrayPattern());
    OutlineEntry* e = Entry(item);
    // The vertical line runs the full height between siblings. It starts halfway down for the very
    // first item and ends halfway down for a last sibling.
    int16_t top = item == firstTopItem ? box.top + 8 : box.top;
    int16_t bottom = e->nextSibling == -1 ? box.top + 8 : line.bottom;
    TbxMoveTo(x, top);
    TbxLineTo(x, bottom);
    if (e->firstChild == -1 && !(e->entryFlags & kEntryExpandable)) {
        TbxMoveTo(x, box.top + 8);
        TbxLine(9, 0);
    }
    int16_t ax = x;
    for (int32_t p = e->parent; p >= 0; p = Entry(p)->parent) {
        // Moves one level left for each ancestor. With the item's line at 62 and an indent of 20,
        // the ancestors are at 42 and 22. Each gets a line only if it has a sibling further down
        // to connect to.
        ax -= indent;
        if (Entry(p)->nextSibling != -1) {
            TbxMoveTo(ax, line.top);
            TbxLineTo(ax, line.bottom - 1);
        }
    }
    TbxPenNormal();
    TbxRGBForeColor(&kBlack);
}

void OutlineListObject::DrawLine(int32_t item, const Rect& line) {
    OutlineEntry* e = Entry(item);
    bool selected = (e->entryFlags & kEntrySelected) != 0;
    if (treeLook && !(flags & kListFlat)) DrawConnectors(item, line);
    Rect r;
    if (ShowsTriangle(item)) {
        // Drawn after the connectors so that the picture lies on top of them.
        TriangleRect(item, line, &r);
        Handle picture = (e->entryFlags & kEntryExpanded) ? expandedTriangle : collapsedTriangle;
        if (picture) TbxDrawPicture(picture, &r);
    }
    // A picture of the library, or (negative) of the engine's own.
    if ((flags & kListIcons) && e->image != 0) {
        IconRect(item, line, &r);
        // The selectedImage is used for expanded items, whether or not they are selected. If it is
        // 0, the ordinary image is shown.
        int32_t number = (e->entryFlags & kEntryExpanded) ? e->selectedImage : e->image;
        const int16_t shown = static_cast<int16_t>(number != 0 ? number : e->image);
        if (Handle icon = GetLibraryPictureHandle(shown, nullptr)) {
            TbxDrawPicture(icon, &r);
            ReleaseLibraryPictureHandle(shown, icon);
        }
    }
    TbxRGBForeColor(&kBlack); // a picture may leave its own colour behind
    uint8_t text[256];
    TextOf(item, false, text);
    TextRect(item, line, &r);
    bool firstSelected = selected && !(e->entryFlags & kEntrySecondColumn);
    // Texts are cut at their column's edge, not at the measured text box.
    auto drawText = [&](const uint8_t* t, const Rect& box, int16_t columnRight, bool highlighted) {
        if (highlighted) {
            RGBColor back = SystemColor(13), fore = SystemColor(14);
            // The tree look paints the system highlight before the text is drawn. The other look
            // inverts the finished text afterwards, which is why the box is handled in two places.
            if (treeLook) {
                TbxRGBForeColor(&back);
                TbxPaintRect(&box);
                TbxRGBForeColor(&fore);
            }
        }
        TbxMoveTo(box.left + 1, line.bottom - descent);
        DrawPStringTruncated(t, columnRight - box.left - 2);
        TbxRGBForeColor(&kBlack);
        if (highlighted && !treeLook) TbxInvertRect(&box);
    };
    int16_t firstRight = (flags & kListTwoColumns) ? dividerRect.left : line.right - 2;
    // A text being edited is left out, since Draw lets the editor paint it later.
    if (!(editRecord && editItem == item && !editingSecondColumn)) drawText(text, r, firstRight, firstSelected);
    if ((flags & kListTwoColumns) && !(e->entryFlags & kEntryNoSecondText)) {
        TextOf(item, true, text);
        SecondTextRect(line, &r);
        if (!(editRecord && editItem == item && editingSecondColumn))
            drawText(text, r, r.right, selected && (e->entryFlags & kEntrySecondColumn));
    }
}

// Draws into the current port, which may differ from the list's own, so the caller has to set it
// first.
void OutlineListObject::Draw(bool skipScrollBar) {
    GrafPtr current;
    TbxGetPort(&current);
    bool ownPort = current == port;
    TbxTextFont(fontNumber);
    TbxTextSize(fontSize);
    TbxRGBBackColor(&kWhite);
    TbxRGBForeColor(&kBlack);
    TbxEraseRect(&bounds);
    TbxFrameRect(&bounds);
    Rect area;
    GetArea(&area);
    Handle savedClip = TbxNewRgn();
    TbxGetClip(savedClip);
    // Lines are cut at the area's edge, so a last line that fits only in part does not run over
    // the frame.
    TbxClipRect(&area);
    // Begins with the first line in view and stops at the first one starting below the area, so
    // the lines outside it are not drawn.
    int32_t first = scrollOffset / lineHeight;
    int32_t item = ItemOnLine(first);
    for (int32_t n = first; item != -1; ++n, item = NextVisible(item)) {
        int32_t top = area.top + n * lineHeight - scrollOffset;
        if (top >= area.bottom) break;
        Rect line{static_cast<int16_t>(top), area.left, static_cast<int16_t>(top + lineHeight), area.right};
        DrawLine(item, line);
    }
    if (flags & kListTwoColumns) {
        if (treeLook) TbxRGBForeColor(&kConnectorGrey);
        // The middle pixel column of the 3-pixel divider.
        TbxMoveTo(dividerRect.left + 1, area.top);
        TbxLineTo(dividerRect.left + 1, area.bottom - 1);
        TbxRGBForeColor(&kBlack);
    }
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
    if (editRecord) {
        TERec* te = reinterpret_cast<TERec*>(TbxDeref(editRecord));
        // Comes after the clip is restored and after the lines, so the field lies on top. Growing
        // the view rectangle by one gives the frame that BeginEditItem drew.
        Rect frame = te->viewRect;
        TbxInsetRect(&frame, -1, -1);
        TbxEraseRect(&frame);
        TbxFrameRect(&frame);
        TbxTEUpdate(&te->viewRect, editRecord);
    }
    // A list drawn into another port (a printer's) leaves its scroll bar out.
    if (scrollBar && ownPort && (!skipScrollBar || drawScrollBarAlways)) {
        // The control was created hidden, so the first time it is shown, and after that it is
        // redrawn in place.
        if (reinterpret_cast<ControlRecord*>(TbxDeref(scrollBar))->contrlVis) TbxDraw1Control(scrollBar);
        else TbxShowControl(scrollBar);
    }
}
