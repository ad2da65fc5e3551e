// Hierarchical lists in engine dialogs (Open, Expand/Collapse and a third
// button that follow the selection), hierarchical pop-up objects, the table
// of dialog windows holding lists and the dialogs' event filters.
#include "engine/forms/lists/HierLists.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Windows.h"

// Runs hierarchical lists inside dialogs. A table maps each registered window to its lists by
// dialog item number, and the event filter looks the window up there and walks its lists in
// registration order. A window has to be added before its lists, because adding a list to an
// unknown window does nothing. A list is laid out by the first event that finds it without a
// scroll bar; after that displayStyle decides whether a click opens a pop-up menu (0) or goes to a
// scrolling list (1), and keys go to the scrolling list that has the focus.
int16_t LastHierPopupChoice = 0;

namespace {

constexpr int16_t kButtonTitles = 70;
constexpr int16_t kExpandTitle = 3, kCollapseTitle = 4;
constexpr int16_t kPopupMenu = 990;
constexpr int16_t kIconFont = 109;
constexpr int16_t kSmallIcons = 256;
constexpr int16_t kSmallIconCommand = 30;

// The entry holds plain pointers to the lists, so removing an entry does not dispose them.
struct HierListDialogEntry {
    WindowPtr window;
    // Kept in the order of registration, which is also the order in which Tab moves the focus.
    std::vector<int16_t> listItems;
    std::vector<HierList*> listByItem; // indexed by dialog item number
    int16_t listCount = 0;
    // -1 means not yet counted. The filter counts once, at its first event, so scrolling lists
    // registered later are not included.
    int16_t scrollingListCount = -1;
    // 0 means no list has the focus yet; the first scrolling list to be laid out by the filter
    // takes it.
    int16_t focusItem = 0;
};
std::vector<HierListDialogEntry> HierListDialogTable;

// The pointer goes into the table's vector, so it must not be kept while windows are added or
// removed.
HierListDialogEntry* EntryOf(WindowPtr window) {
    int16_t n = FindHierListDialogWindow(window);
    return n ? &HierListDialogTable[size_t(n - 1)] : nullptr;
}

// Item numbers that hold no list give null, whether they lie beyond the vector or in one of its
// gaps.
HierList* ListOf(HierListDialogEntry* entry, int16_t item) {
    return item >= 0 && size_t(item) < entry->listByItem.size() ? entry->listByItem[size_t(item)] : nullptr;
}

void SetButton(WindowPtr window, int16_t item, bool enabled) {
    int16_t kind = 0;
    Handle control = 0;
    Rect box{};
    TbxGetDialogItem(window, item, &kind, &control, &box);
    if (control) TbxHiliteControl(control, enabled ? 0 : kControlInactive);
}

void SetButtonTitle(WindowPtr window, int16_t item, const uint8_t* title) {
    int16_t kind = 0;
    Handle control = 0;
    Rect box{};
    TbxGetDialogItem(window, item, &kind, &control, &box);
    if (!control) return;
    auto* record = TbxDerefAs<ControlRecord>(control);
    // Compares the length byte along with the characters and stops when they agree, so a button
    // whose title stays the same is not redrawn at each change of selection.
    if (std::memcmp(record->contrlTitle, title, size_t(title[0]) + 1) == 0) return;
    // The title is written straight into the control record, which draws nothing by itself; the
    // invalidated box below brings it to the screen at the next update.
    std::memcpy(record->contrlTitle, title, size_t(title[0]) + 1);
    TbxInvalRect(&box);
}

GrafPtr CurrentPort() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port;
}

// A menu item text with a leading icon character of the icon font taken off;
// the icon's number, or 0.
int16_t SplitIcon(const HierList* list, uint8_t* text) {
    // Codes 160 to 208 are icons. 165 gives 5 and 208 gives 48, but 160 would give 0, which means
    // no icon, so it is mapped to 39.
    if (list->fontNumber != kIconFont || text[0] == 0 || text[1] < 160 || text[1] > 208) return 0;
    int16_t icon = int16_t(text[1] == 160 ? 39 : text[1] - 160);
    // Closes the gap left by the icon character; text[0] still holds the old length here and is
    // lowered afterwards.
    std::memmove(text + 1, text + 2, text[0] - 1);
    --text[0];
    return icon;
}

} // namespace

// --- Dialog buttons ---

void UpdateHierListDialogButtons(HierList* list, WindowPtr window) {
    if (!list->inEngineDialog || !window) return;
    HierItem item = list->selectedLine ? GetSelectedHierListItem(list) : 0;
    // Without a selected item p stays null, which turns all three buttons off and gives the second
    // one its expand title.
    const HierListItem* p = item ? HierItemPtr(item) : nullptr;
    SetButton(window, list->openButtonItem, p && p->selectable);
    SetButton(window, list->expandButtonItem, p && p->firstChild);
    SetButton(window, list->auxButtonItem, p && p->auxEnabled);
    uint8_t title[256];
    GetIndexedString(title, kButtonTitles, p && p->expanded ? kCollapseTitle : kExpandTitle);
    SetButtonTitle(window, list->expandButtonItem, title);
}

// --- Pop-up objects ---

void ResetHierListLayout(HierList* list) {
    CurrentHierList = list;
    // The selection is remembered as an item, not as a line, because the rebuild can give the item
    // another line number.
    HierItem selected = list->selectedLine ? GetSelectedHierListItem(list) : 0;
    list->displayStyle = 0;
    list->changed = 1;
    RebuildHierListLines(list);
    list->frameRect = list->contentRect = list->objectRect;
    UpdateHierListDialogButtons(list, CurrentPort());
    if (!list->revealSelectionOnLayout) {
        int16_t line = selected ? FindHierListLineOfItem(list, selected) : 0;
        list->selectedLine = line ? line : std::min(list->selectedLine, list->lineCount);
    }
    // A pop-up object has no real scroll bar. This marker value makes the field nonzero, which
    // tells the filter and the draw callback that the layout is done; it must not be dereferenced
    // as a control.
    list->scrollBar = kHierListLaidOutBar;
}

void DrawHierPopupObject(HierList* list) {
    uint8_t text[256] = {0};
    if (HierItem item = list->selectedLine ? GetSelectedHierListItem(list) : 0) {
        std::memcpy(text, HierItemPtr(item)->text, size_t(HierItemPtr(item)->text[0]) + 1);
        if (text[0] > 31) text[0] = 31;
    }
    TbxTextFont(list->fontNumber);
    TbxTextFace(0);
    TbxTextSize(list->fontSize);
    FontInfo info{};
    TbxGetFontInfo(&info);
    const Rect& o = list->objectRect;
    // The height follows the font, not the dialog item: ascent 12 and descent 4 give a box 20
    // pixels high. The right edge stays 2 pixels inside the object to leave room for the shadow.
    Rect box{o.top, o.left, int16_t(o.top + info.ascent + info.descent + 4), int16_t(o.right - 2)};
    Rect shadow = box;
    TbxOffsetRect(&shadow, 1, 1);
    TbxForeColor(kBlackColor);
    // The shadow goes first, offset by one pixel; erasing the box over it leaves just its right
    // and bottom edges showing.
    TbxPaintRect(&shadow);
    TbxEraseRect(&box);
    TbxPenNormal();
    TbxFrameRect(&box);
    Handle saved = TbxNewRgn();
    if (saved) TbxGetClip(saved);
    Rect inside = box;
    TbxInsetRect(&inside, 1, 1);
    // Clips to the inside of the frame so that a long text cannot run over the border or the
    // shadow.
    TbxClipRect(&inside);
    TbxMoveTo(int16_t(inside.left + 2), int16_t(inside.top + info.ascent + 1));
    if (list->fontNumber == kIconFont && text[0] && text[1] >= 160 && text[1] <= 208) {
        Point pen;
        TbxGetPen(&pen);
        // The pen is on the baseline, so the ascent is taken off to get the icon's top. Code 160
        // may give index 0 here, since the condition above has already settled that there is an
        // icon.
        PlotSmallIcon(kSmallIcons, int16_t(text[1] - 160), Point{int16_t(pen.v - info.ascent), pen.h}, 1);
        std::memmove(text + 1, text + 2, text[0] - 1);
        --text[0];
        // Moves past the icon so that the rest of the text starts to its right.
        TbxMove(16, 0);
    }
    TbxTextMode(kSrcOr);
    TbxDrawString(text);
    if (saved) {
        TbxSetClip(saved);
        TbxDisposeRgn(saved);
    }
}

void ShowHierPopupMenu(HierList* list, const ToolboxEvent* event, int16_t* itemHit) {
    (void)event;
    // The choice is turned into a line number further down, so the items' line fields have to be
    // current before the menu opens.
    RefreshHierListLines(list);
    Handle menu = TbxNewMenu(kPopupMenu, reinterpret_cast<const uint8_t*>(""));
    if (!menu) return;
    std::vector<Handle> submenus;
    int16_t index = 0;
    // Only top-level items go into the main menu; index runs along with them from 1, as menu items
    // are numbered.
    for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) {
        ++index;
        uint8_t text[256];
        std::memcpy(text, HierItemPtr(item)->text, size_t(HierItemPtr(item)->text[0]) + 1);
        if (text[0] > 80) text[0] = 80;
        int16_t icon = SplitIcon(list, text);
        TbxAppendMenu(menu, text);
        if (icon) {
            TbxSetItemIcon(menu, index, icon);
            TbxSetItemCmd(menu, index, kSmallIconCommand);
        }
        if (HierItem child = HierItemPtr(item)->firstChild) {
            // Submenus get the menu numbers 1, 2, 3 and so on, and the number is also stored in
            // the item's mark, which is how a choice finds its way back to the parent item.
            int16_t number = int16_t(submenus.size() + 1);
            HierItemPtr(item)->mark = number;
            Handle submenu = TbxNewMenu(number, reinterpret_cast<const uint8_t*>(""));
            // Only one level of children is shown; an item's grandchildren do not appear in the
            // menu.
            for (; child && submenu; child = HierItemPtr(child)->next) TbxAppendMenu(submenu, HierItemPtr(child)->text);
            if (submenu) {
                submenus.push_back(submenu);
                // The command character now announces a submenu and the mark names its number.
                // This replaces the small icon command set above for an item that has both.
                TbxSetItemCmd(menu, index, kSubmenuKey);
                TbxSetItemMark(menu, index, number);
            }
        }
    }
    // The main menu and its submenus must all be in the menu list before the pop-up call, or the
    // submenus could not be found by number.
    TbxInsertMenu(menu, kHierarchicalMenu);
    for (Handle submenu : submenus) TbxInsertMenu(submenu, kHierarchicalMenu);
    Point at{int16_t(list->objectRect.top + 1), int16_t(list->objectRect.left + 1)};
    TbxLocalToGlobal(&at);
    TbxTextFont(list->fontNumber);
    TbxTextSize(list->fontSize);
    HierItem selected = list->selectedLine ? GetSelectedHierListItem(list) : 0;
    // The current item is the one the menu opens on; with nothing selected that is the first.
    int16_t current = selected ? HierItemPtr(selected)->number : 1;
    int32_t choice = PopUpMenuSelectLong(menu, at.v, at.h, current, 0, 0);
    // The high word is the menu's number and the low word the item in it: 0x00020003 means item 3
    // of submenu 2. Both stay 0 if the user lets go outside the menu.
    int16_t menuId = int16_t(choice >> 16), n = int16_t(choice & 0xFFFF);
    if (menuId && n) {
        int16_t line = 0;
        if (menuId == kPopupMenu) {
            // Every child of an earlier item counts as a line.
            int16_t top = 0;
            // Counts top-level items up to n but takes the line from the item, as the lines of
            // expanded children lie between them.
            for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) {
                if (++top == n) {
                    line = HierItemPtr(item)->line;
                    break;
                }
            }
        } else {
            for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next)
                if (HierItemPtr(item)->firstChild && HierItemPtr(item)->mark == menuId) line = int16_t(HierItemPtr(item)->line + n);
        }
        if (line >= 1 && line <= list->lineCount) {
            list->selectedLine = line;
            list->userActed = 1;
        }
        // Holds the position within the menu or submenu that was used, not the list line.
        LastHierPopupChoice = n;
        if (itemHit) *itemHit = list->objectNumber;
    }
    for (Handle submenu : submenus) TbxDisposeMenu(submenu);
    TbxDisposeMenu(menu);
    TbxInvalRect(&list->objectRect);
}

// --- The table of dialog windows ---

void AddHierListDialogWindow(WindowPtr window) {
    if (FindHierListDialogWindow(window)) return;
    HierListDialogEntry entry;
    entry.window = window;
    HierListDialogTable.push_back(entry);
}

// Positions count from 1 so that 0 can mean not found: the entry at index 2 gives 3.
int16_t FindHierListDialogWindow(WindowPtr window) {
    for (size_t i = 0; i < HierListDialogTable.size(); ++i)
        if (HierListDialogTable[i].window == window) return int16_t(i + 1);
    return 0;
}

void RemoveHierListDialogWindow(WindowPtr window) {
    // Erasing moves the later entries down, so positions and entry pointers obtained earlier no
    // longer hold.
    if (int16_t n = FindHierListDialogWindow(window)) HierListDialogTable.erase(HierListDialogTable.begin() + (n - 1));
}

void AddHierListToDialogWindow(WindowPtr window, int16_t itemNumber, HierList* list) {
    HierListDialogEntry* entry = EntryOf(window);
    if (!entry || itemNumber < 0) return;
    entry->listItems.push_back(itemNumber);
    // Grows the vector just far enough: item 7 in an empty one gives 8 slots, with 0 to 6 null.
    if (entry->listByItem.size() <= size_t(itemNumber)) entry->listByItem.resize(size_t(itemNumber) + 1, nullptr);
    entry->listByItem[size_t(itemNumber)] = list;
    ++entry->listCount;
}

void LayoutHierListFromDialogItem(WindowPtr window, HierList* list) {
    // Fits a scrolling list to its dialog item again; pop-up objects get their rectangles from
    // ResetHierListLayout.
    if (list->displayStyle != 1) return;
    int16_t kind = 0;
    Handle handle = 0;
    Rect box{};
    TbxGetDialogItem(window, list->objectNumber, &kind, &handle, &box);
    list->objectRect = list->frameRect = box;
    list->contentRect = box;
    TbxInsetRect(&list->contentRect, 1, 1);
    if (list->lineHeight > 0) {
        // Counts whole lines and shortens the content to them: 100 pixels at 16 a line give 6
        // lines and a height of 96.
        list->visibleLineCount = int16_t((list->contentRect.bottom - list->contentRect.top) / list->lineHeight);
        list->contentRect.bottom = int16_t(list->contentRect.top + list->visibleLineCount * list->lineHeight);
    }
    // The frame follows the shortened content, keeping its one pixel border below the last line.
    list->frameRect.bottom = int16_t(list->contentRect.bottom + 1);
    if (list->scrollBar && list->scrollBar != kHierListLaidOutBar) {
        const Rect& bar = TbxDerefAs<ControlRecord>(list->scrollBar)->contrlRect;
        Rect wanted{list->frameRect.top, int16_t(list->frameRect.right - 16), list->frameRect.bottom, list->frameRect.right};
        // A bar that is already in place is left alone, which avoids needless redrawing.
        if (!TbxEqualRect(&bar, &wanted)) {
            TbxMoveControl(list->scrollBar, wanted.left, wanted.top);
            TbxSizeControl(list->scrollBar, 16, int16_t(wanted.bottom - wanted.top));
        }
        // The range has to be set before the value, because a control limits its value to its
        // current maximum.
        SetHierListScrollRange(list);
        TbxSetControlValue(list->scrollBar, list->topLineOffset);
    }
    // Done last, as the bar's place was worked out from the full width. The bar is 16 wide but
    // only 15 are taken off, so bar and frame share a one pixel border.
    list->contentRect.right = int16_t(list->contentRect.right - 15);
    list->frameRect.right = int16_t(list->frameRect.right - 15);
}

void DrawHierPopupCallback(WindowPtr window, int16_t itemNumber) {
    HierListDialogEntry* entry = EntryOf(window);
    HierList* list = entry ? ListOf(entry, itemNumber) : nullptr;
    // Draws nothing until the filter has laid the list out, since its rectangles are not set
    // before that.
    if (!list || !list->scrollBar) return;
    GrafPtr saved = CurrentPort();
    TbxSetPort(window);
    if (list->displayStyle == 1) {
        SetListScrollBarActive(list->scrollBar, true, false);
        RedrawHierListLines(list);
    } else {
        DrawHierPopupObject(list);
    }
    if (!list->active) {
        // Clears the gray pattern's pixels over the finished contents, which makes an inactive
        // list look dimmed.
        TbxPenMode(kPatBic);
        TbxFillRect(&list->contentRect, GrayPattern());
        TbxPenNormal();
    }
    // Puts back the system font at 12 points while the dialog's own port is still current, so that
    // later dialog text is not drawn in the list's font.
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    TbxSetPort(saved);
}

void DrawHierListFocusFrame(WindowPtr window, int16_t itemNumber, bool show) {
    HierListDialogEntry* entry = EntryOf(window);
    HierList* list = entry ? ListOf(entry, itemNumber) : nullptr;
    // A frame only helps to tell lists apart, so it needs at least two scrolling lists, and it is
    // drawn just for the one that has the focus.
    if (!list || entry->scrollingListCount < 2 || entry->focusItem != itemNumber) return;
    Rect frame = list->objectRect;
    TbxInsetRect(&frame, -3, -3);
    // The lower edge follows frameRect, which can end above the dialog item after the height was
    // cut to whole lines.
    frame.bottom = int16_t(list->frameRect.bottom + 3);
    TbxPenSize(2, 2);
    // Hiding paints the same frame in white, so it must use the same rectangle as showing.
    TbxForeColor(show ? kBlackColor : kWhiteColor);
    TbxFrameRect(&frame);
    TbxForeColor(kBlackColor);
    TbxPenNormal();
}

// --- Filters ---

bool HierListDialogFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit) {
    // itemHit is read as well as written further down, so it must hold a value on entry.
    HierListDialogEntry* entry = EntryOf(window);
    if (!entry) return false;
    GrafPtr saved = CurrentPort();
    TbxSetPort(window);
    if (event->kind == kActivateEvent) TbxInvalRect(&window->portRect);
    Point local = event->where;
    TbxGlobalToLocal(&local);
    if (entry->scrollingListCount == -1) {
        entry->scrollingListCount = 0;
        for (int16_t item : entry->listItems)
            if (HierList* l = ListOf(entry, item); l && l->displayStyle == 1) ++entry->scrollingListCount;
    }
    bool consumed = false;
    for (size_t i = 0; i < entry->listItems.size() && !consumed; ++i) {
        int16_t number = entry->listItems[i];
        HierList* list = ListOf(entry, number);
        if (!list) continue;
        CurrentHierList = list;
        if (!list->scrollBar) {
            int16_t kind = 0;
            Handle handle = 0;
            Rect box{};
            list->objectNumber = number;
            TbxGetDialogItem(window, number, &kind, &handle, &box);
            list->objectRect = box;
            if (list->displayStyle == 0) {
                ResetHierListLayout(list);
                TbxInvalRect(&list->objectRect);
            } else {
                if (!entry->focusItem) entry->focusItem = number;
                // Passing no scroll bar makes the layout create one, provided the window is in the
                // window list.
                DrawHierListInWindow(list, 0, 0, nullptr, 0, nullptr);
            }
            *itemHit = number;
            // If there is still no bar, the window is not open yet and the layout is tried again
            // at the next event.
            if (!list->scrollBar) continue;
        }
        if (!list->active) continue;
        if (event->kind == kMouseDown && TbxPtInRect(local, &list->objectRect)) {
            if (list->displayStyle == 1) {
                // The old frame has to go before focusItem changes, because DrawHierListFocusFrame
                // ignores a list that is not in focus.
                DrawHierListFocusFrame(window, entry->focusItem, false);
                entry->focusItem = number;
                DrawHierListFocusFrame(window, number, true);
                *itemHit = number;
                HandleHierListClick(list, event, itemHit);
            } else {
                ShowHierPopupMenu(list, event, itemHit);
                *itemHit = number;
            }
            consumed = true;
        } else if ((event->kind == kKeyDown || event->kind == kAutoKey) && list->displayStyle == 1) {
            int16_t c = int16_t(event->message & 0xFF);
            if (c == 9 && entry->scrollingListCount >= 2) {
                // Only the focused list handles Tab; the others pass it along the loop.
                if (entry->focusItem != number) continue;
                // Tab: the next scrolling list in registration order.
                size_t at = i;
                // Searches from the next list and wraps round. With lists at 0, 1 and 2, where 1
                // is a pop-up and 0 has the focus, it skips 1 and stops at 2. The last step comes
                // back to the starting list.
                for (size_t step = 1; step <= entry->listItems.size(); ++step) {
                    HierList* next = ListOf(entry, entry->listItems[(i + step) % entry->listItems.size()]);
                    if (next && next->displayStyle == 1) {
                        at = (i + step) % entry->listItems.size();
                        break;
                    }
                }
                DrawHierListFocusFrame(window, entry->focusItem, false);
                entry->focusItem = entry->listItems[at];
                DrawHierListFocusFrame(window, entry->focusItem, true);
                HierList* focused = ListOf(entry, entry->focusItem);
                // A list that gains the focus without a selection selects its first line, so that
                // arrow keys and buttons have something to work on.
                if (focused && focused->selectedLine == 0 && focused->lineCount > 0) {
                    focused->selectedLine = 1;
                    TbxInvalRect(&focused->contentRect);
                }
                if (focused) UpdateHierListDialogButtons(focused, window);
                *itemHit = 0;
                consumed = true;
            } else if (entry->focusItem == number && c != 13 && c != 3) {
                // Return and Enter have been kept out above, leaving them to the dialog's default
                // button.
                if (HandleHierListEvent(list, event)) {
                    *itemHit = number;
                    consumed = true;
                }
            }
        } else if (event->kind == 14 && event->message == 12345) {
            *itemHit = number;
            // This event goes to the first active list in registration order that is laid out.
            consumed = true;
        }
    }
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    if (*itemHit == 1) {
        int16_t kind = 0;
        Handle control = 0;
        Rect box{};
        TbxGetDialogItem(window, 1, &kind, &control, &box);
        // A hit on item 1 is dropped while that button is disabled, so Return cannot set it off.
        if (control && TbxDerefAs<ControlRecord>(control)->contrlHilite == kControlInactive) *itemHit = 0;
    }
    // 0 leaves here as 32000, even when no event was consumed, so callers have to treat that
    // number as no hit.
    if (*itemHit == 0) *itemHit = 32000;
    TbxSetPort(saved);
    return consumed;
}

bool HierListKeyFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit) {
    (void)window;
    if (event->kind != kKeyDown && event->kind != kAutoKey) return false;
    uint8_t c = uint8_t(event->message & 0xFF);
    // Return and Enter always pass, and in double-byte mode no key is judged, since a single byte
    // may be half of a character.
    if (c == 3 || c == 13 || gUtil.DoubleByteMode) return false;
    uint8_t upper = UpperCaseChar(c);
    // Besides letters and digits this lets through Backspace (8), Tab (9), the arrow keys (28 to
    // 31), space and a few more codes.
    bool passes = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') || upper == 8 || upper == 9 ||
                  (upper >= 28 && upper <= 32) || upper == 95 || upper == 167 || upper == 174 || upper == 190 ||
                  upper == 206 || upper == 207 || (upper >= 218 && upper <= 223);
    if (passes) return false;
    *itemHit = 0;
    TbxSysBeep(8);
    // Reporting the refused key as handled keeps it from reaching the dialog or a list.
    return true;
}

bool HierListDialogKeyFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit) {
    // The key check comes first so that a refused key never gets to the lists.
    if (HierListKeyFilter(window, event, itemHit)) return true;
    return HierListDialogFilter(window, event, itemHit);
}

// Consumes nothing and leaves itemHit as it was.
bool NoHierListDialogFilter(WindowPtr, ToolboxEvent*, int16_t*) { return false; }
