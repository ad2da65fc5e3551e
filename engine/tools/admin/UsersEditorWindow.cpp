// The users-and-groups editor window: four lists (users, groups, the groups
// of the selected user, the members of the selected group) with their
// icons and scroll bars, selection and double clicks, drags between the
// lists, the editor's menus and the printout of both lists.
#include "engine/tools/admin/UsersEditor.h"

#include "engine/services/Alerts.h"
#include "engine/services/ClipboardWindow.h"
#include "engine/services/WindowKinds.h"
#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A row is 34 high: a 32-pixel icon with one pixel above and below.
constexpr int16_t kRowHeight = 34, kScrollWidth = 16, kHeadingHeight = 20, kGrowRoom = 15;
constexpr int16_t kDefaultWidth = 350, kDefaultHeight = 220;
constexpr int16_t kBeepTicks = 5;
constexpr int16_t kEditorStrings = 132, kUsersHeading = 10, kGroupsHeading = 11;
constexpr int16_t kAlreadyOpenList = 176;
constexpr FourCharCode kPassType = MakeFourCharCode("pass");
constexpr int16_t kPrintStrings = 147;

// The two row fields count differently: a list with top 2 and selected 3 has its first visible row
// highlighted.
struct EditorList {
    Rect frame{};
    Handle scroll = 0;
    int16_t top = 0;      // the first visible row, 0-based
    int16_t selected = 0; // 1-based, 0 none
};

// State of the one open editor, held in gEditor from opening to closing. Data holds a snapshot of
// numbers from the user and group tables, so Refresh has to run after a change to the tables or
// the selection.
struct PasswordEditor {
    WindowPtr window = nullptr;
    Handle record = 0;
    // Index 0 is users, 1 groups, 2 the groups of the selected user, 3 the members of the selected
    // group. The same index is passed as the list argument throughout.
    EditorList lists[4];
    PasswordEditorLists data;
    uint32_t lastClick = 0;
    int16_t lastList = -1, lastRow = 0;
    uint8_t title[256] = {0};
    Rect laidOut{}; // the port the lists were laid out for
};
PasswordEditor* gEditor = nullptr;

int16_t RowCount(const PasswordEditor& e, int list) {
    switch (list) {
    case 0: return int16_t(e.data.users.size());
    case 1: return int16_t(e.data.groups.size());
    case 2: return int16_t(e.data.memberOf.size());
    default: return int16_t(e.data.members.size());
    }
}

// The row is checked against the current data, so a selection left over from a longer list answers
// 0, the same as no selection.
int16_t SelectedUser(const PasswordEditor& e) {
    const int16_t row = e.lists[0].selected;
    return row >= 1 && row <= int16_t(e.data.users.size()) ? e.data.users[size_t(row - 1)] : 0;
}
int32_t SelectedGroup(const PasswordEditor& e) {
    const int16_t row = e.lists[1].selected;
    return row >= 1 && row <= int16_t(e.data.groups.size()) ? e.data.groups[size_t(row - 1)] : 0;
}
// The same shift as in the list code. A result beyond kGroupMemberBase in size is how RowName
// knows a group in list 3.
int16_t MemberNumber(int32_t group) {
    return int16_t(group >= 1 ? kGroupMemberBase + group : -kGroupMemberBase + group);
}

// Refills the data for the current selection, then brings selection, scroll position and scroll
// bars back into range. The selection is kept by row, not by number, so after an insertion the
// same row may show something else.
void Refresh(PasswordEditor* e) {
    // Both numbers are read before the refill, because they are looked up in the data that the
    // refill replaces.
    const int16_t user = SelectedUser(*e);
    const int32_t group = SelectedGroup(*e);
    FillPasswordEditorLists(&e->data, user, group);
    for (int i = 0; i < 4; ++i) {
        const int16_t rows = RowCount(*e, i);
        if (e->lists[i].selected > rows) e->lists[i].selected = 0;
        const int16_t visible = int16_t(std::max(1, (e->lists[i].frame.bottom - e->lists[i].frame.top) / kRowHeight));
        // The highest first row that still fills the list: 10 rows with 3 visible give 7, and a
        // list that fits entirely gives 0, so there is nothing to scroll.
        const int16_t maximum = int16_t(std::max(0, rows - visible));
        e->lists[i].top = std::clamp<int16_t>(e->lists[i].top, 0, maximum);
        if (e->lists[i].scroll) {
            TbxSetControlMaximum(e->lists[i].scroll, maximum);
            TbxSetControlValue(e->lists[i].scroll, e->lists[i].top);
        }
    }
    if (e->window) {
        // Nothing is drawn here. The whole port is marked, and the drawing follows with the next
        // update message.
        Rect all = e->window->portRect;
        TbxInvalRect(&all);
    }
}

// Users on the left half and groups on the right half of the top part,
// the detail lists below them; each list a whole number of rows high.
void LayoutPasswordEditorLists(PasswordEditor* e) {
    // A port 350 wide and 220 high leaves a room of 177: two upper rows from 20 to 88 and three
    // lower rows from 92 to 194. The users' frame then runs from 4 to 157 and the groups' frame
    // from 177 to 330, each with its 16-pixel bar to the right.
    const Rect port = e->window->portRect;
    // Remembered so that the update message can tell when the port has changed size and a new
    // layout is due.
    e->laidOut = port;
    const int16_t width = int16_t(port.right - port.left), height = int16_t(port.bottom - port.top);
    const int16_t half = int16_t(width / 2);
    // The room has a floor of two rows, so in a very low window the lists run past the bottom
    // rather than vanish.
    const int16_t room = int16_t(std::max<int>(2 * kRowHeight, height - kHeadingHeight - kGrowRoom - 8));
    const int16_t upperRows = int16_t(std::max(1, room / 2 / kRowHeight));
    const int16_t lowerRows = int16_t(std::max(1, (room - upperRows * kRowHeight - 4) / kRowHeight));
    const int16_t upperTop = kHeadingHeight;
    const int16_t upperBottom = int16_t(upperTop + upperRows * kRowHeight);
    const int16_t lowerTop = int16_t(upperBottom + 4);
    const int16_t lowerBottom = int16_t(lowerTop + lowerRows * kRowHeight);
    const Rect frames[4] = {{upperTop, 4, upperBottom, int16_t(half - 2 - kScrollWidth)},
                            {upperTop, int16_t(half + 2), upperBottom, int16_t(width - 4 - kScrollWidth)},
                            {lowerTop, 4, lowerBottom, int16_t(half - 2 - kScrollWidth)},
                            {lowerTop, int16_t(half + 2), lowerBottom, int16_t(width - 4 - kScrollWidth)}};
    for (int i = 0; i < 4; ++i) {
        EditorList& l = e->lists[i];
        l.frame = frames[i];
        const Rect bar{l.frame.top, l.frame.right, l.frame.bottom, int16_t(l.frame.right + kScrollWidth)};
        // The scroll bars are made on the first layout only; later layouts move and resize the
        // same controls.
        if (!l.scroll) {
            static const uint8_t kNoTitle[1] = {0};
            l.scroll = TbxNewControl(e->window, &bar, kNoTitle, true, 0, 0, 0, kScrollBarProc, i);
        } else {
            TbxMoveControl(l.scroll, bar.left, bar.top);
            TbxSizeControl(l.scroll, kScrollWidth, int16_t(bar.bottom - bar.top));
        }
    }
    // The number of visible rows may have changed, so the scroll maxima and first rows have to be
    // worked out again.
    Refresh(e);
}

// The icon of a user or group row.
int16_t IconOf(int list, int32_t value, bool groupRow) {
    // For groups the sign alone decides. For users, 1 and 2 share an icon, while 5 gives 720 and
    // -11 gives 724.
    if (groupRow) return int16_t(value >= 1 ? 721 : 723);
    (void)list;
    if (value == 1 || value == 2) return 722;
    return int16_t(value >= 1 ? 720 : 724);
}

// Gives the name of a row and reports whether it is a group and whether the user is deleted. List
// 3 mixes users and groups, told apart by the size of the number. A missing record gives an empty
// name, but both flags are still set.
std::string RowName(int list, int32_t value, bool* group, bool* deleted) {
    *group = list == 1 || list == 2 || (list == 3 && std::abs(value) > kGroupMemberBase);
    *deleted = false;
    Handle record = 0;
    if (*group) {
        // Values of list 3 are member numbers already; those of lists 1 and 2 are group numbers
        // and need the shift first.
        record = GetGroupRecord(list == 3 ? int16_t(value) : MemberNumber(value));
        if (!record) return "";
        // A group record starts with its name, a length byte followed by the characters, of which
        // at most 31 are taken.
        return std::string(reinterpret_cast<const char*>(TbxDeref(record) + 1), std::min<int>(TbxDeref(record)[0], 31));
    }
    record = GetUserRecord(int16_t(value));
    *deleted = IsUserDeleted(int16_t(value));
    if (!record) return "";
    const uint8_t* name = TbxDeref(record) + kUserNameOffset;
    return std::string(reinterpret_cast<const char*>(name + 1), std::min<int>(name[0], kUserNameLimit));
}

// Here the row is 0-based and not checked, unlike the 1-based selected row. Callers must keep it
// below RowCount.
int32_t RowValue(const PasswordEditor& e, int list, int16_t row) {
    switch (list) {
    case 0: return e.data.users[size_t(row)];
    case 1: return e.data.groups[size_t(row)];
    case 2: return e.data.memberOf[size_t(row)];
    default: return e.data.members[size_t(row)];
    }
}

// Turns the string into the length-prefixed form the toolbox draws. The length byte cannot hold
// more than 255, so longer text is cut.
void DrawString(const std::string& text) {
    uint8_t p[256];
    p[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(p + 1, text.data(), p[0]);
    TbxDrawString(p);
}

// Redraws one list straight into the current port, so the caller must have set the port to the
// editor's window. Dragging and scrolling use it to show a change at once, without waiting for an
// update.
void DrawList(const PasswordEditor& e, int list) {
    const EditorList& l = e.lists[list];
    TbxEraseRect(&l.frame);
    Rect frame = l.frame;
    // The border is drawn one pixel outside the frame, so it takes no space from the rows.
    TbxInsetRect(&frame, -1, -1);
    TbxFrameRect(&frame);
    const int16_t rows = RowCount(e, list);
    for (int16_t r = l.top; r < rows; ++r) {
        const int16_t y = int16_t(l.frame.top + (r - l.top) * kRowHeight);
        // Stops at the first row that would not fit whole.
        if (y + kRowHeight > l.frame.bottom) break;
        bool group = false, deleted = false;
        const int32_t value = RowValue(e, list, r);
        const std::string name = RowName(list, value, &group, &deleted);
        // IconOf needs only the sign of a group, so a member number such as kGroupMemberBase + 3
        // is passed as 1.
        const int32_t iconValue = list == 3 && group ? (value > 0 ? 1 : -1) : value;
        Rect icon{int16_t(y + 1), int16_t(l.frame.left + 2), int16_t(y + 33), int16_t(l.frame.left + 34)};
        if (Handle h = TbxGetIcon(IconOf(list, iconValue, group))) TbxPlotIcon(&icon, h);
        // Deleted users in the grey of colour code 3; member groups in italics.
        if (deleted) SetColorsByCode(3, 0);
        TbxTextFace(list == 3 && group ? kItalic : 0);
        TbxMoveTo(int16_t(l.frame.left + 40), int16_t(y + 21));
        DrawString(name);
        TbxTextFace(0);
        SetColorsByCode(0, 0);
        if (r + 1 == l.selected) {
            // Inverted after the icon and name are drawn, so the highlight covers both. The erase
            // at the start of DrawList removes an earlier highlight.
            Rect row{y, l.frame.left, int16_t(y + kRowHeight), l.frame.right};
            TbxInvertRect(&row);
        }
    }
}

void DrawPasswordEditorWindow(const PasswordEditor& e) {
    const Rect port = e.window->portRect;
    TbxEraseRect(&port);
    uint8_t heading[256];
    TbxTextFace(kBold);
    GetIndexedString(heading, kEditorStrings, kUsersHeading);
    TbxMoveTo(6, 14);
    TbxDrawString(heading);
    GetIndexedString(heading, kEditorStrings, kGroupsHeading);
    TbxMoveTo(int16_t((port.right - port.left) / 2 + 4), 14);
    TbxDrawString(heading);
    TbxTextFace(0);
    for (int i = 0; i < 4; ++i) DrawList(e, i);
    TbxDrawControls(e.window);
    TbxDrawGrowIcon(e.window);
}

// The list and row (1-based, 0 outside the rows) under a local point; -1
// outside the lists.
int HitList(const PasswordEditor& e, Point p, int16_t* row) {
    for (int i = 0; i < 4; ++i) {
        const Rect& f = e.lists[i].frame;
        if (p.h >= f.left && p.h < f.right && p.v >= f.top && p.v < f.bottom) {
            // With top 2, a point 70 pixels below the frame's top lies in the third visible row: 2
            // + 70 / 34 + 1 gives row 5.
            const int16_t r = int16_t(e.lists[i].top + (p.v - f.top) / kRowHeight + 1);
            *row = r <= RowCount(e, i) ? r : 0;
            return i;
        }
    }
    *row = 0;
    return -1;
}

// User 1 does not pass on the number alone; AllRightsFlag must be set too.
bool MayChangeUsers() { return CurrentUser == 2 || AllRightsFlag; }

// Rows of the current user's side: the first tables for the designer, the
// second for everybody else.
bool DesignerSide() { return CurrentUser == 1 || (CurrentUser == 0 && AllRightsFlag); }

// The record goes into the table before the dialog opens, because EditUserDialog is given a number
// and not a record. If the dialog answers false, the entry is popped and the record disposed of,
// which relies on it still being last.
void NewUserFromList(PasswordEditor* e) {
    UserGroupTables& t = GetUserGroupTables();
    const bool first = DesignerSide();
    uint8_t base[256];
    if (first) GetIndexedString(base, kEditorStrings, 8);
    else GetIndexedString(base, 201, 1);
    // The first table normally begins with the designer and the administrator, so with just those
    // two the next user is numbered 1. The second table has no such pair and counts from its size
    // plus one.
    const int32_t number = first ? int32_t(t.users.size()) - 1 : int32_t(t.secondUsers.size()) + 1;
    std::string name(reinterpret_cast<const char*>(base + 1), base[0]);
    name += " " + std::to_string(number);
    Handle record = TbxNewHandleClear(kUserRecordSize);
    if (!record) return;
    const size_t n = std::min<size_t>(name.size(), kUserNameLimit);
    TbxDeref(record)[kUserNameOffset] = uint8_t(n);
    std::memcpy(TbxDeref(record) + kUserNameOffset + 1, name.data(), n);
    std::memset(TbxDeref(record) + kUserWindowRectOffset, 0xFF, 16);
    std::vector<Handle>& table = first ? t.users : t.secondUsers;
    table.push_back(record);
    // The size is taken after the push: the first entry of the second table becomes -11, the
    // number FillPasswordEditorLists gives it.
    const int16_t user = first ? int16_t(table.size()) : int16_t(-10 - int32_t(table.size()));
    if (!EditUserDialog(user)) {
        table.pop_back();
        TbxDisposeHandle(record);
    }
    Refresh(e);
}

// Works like NewUserFromList, with the record in the table while the dialog runs, and then selects
// the new group. Groups of the second table are numbered -1, -2 and so on, without the offset that
// users have.
void NewGroupFromList(PasswordEditor* e) {
    UserGroupTables& t = GetUserGroupTables();
    const bool first = DesignerSide();
    uint8_t base[256];
    if (first) GetIndexedString(base, kEditorStrings, 9);
    else GetIndexedString(base, 201, 2);
    std::vector<Handle>& table = first ? t.groups : t.secondGroups;
    std::string name(reinterpret_cast<const char*>(base + 1), base[0]);
    name += " " + std::to_string(table.size() + 1);
    // The record ends where the members would begin, and cleared memory makes the member count
    // zero, so this is a valid empty group.
    Handle record = TbxNewHandleClear(kGroupMembersOffset);
    if (!record) return;
    const size_t n = std::min<size_t>(name.size(), kUserNameLimit);
    TbxDeref(record)[0] = uint8_t(n);
    std::memcpy(TbxDeref(record) + 1, name.data(), n);
    // The owner is user 2 once the two tables together hold at least two users, otherwise user 1.
    // The owner decides who sees the group and who may drop members on it.
    const int16_t owner = t.users.size() + t.secondUsers.size() >= 2 ? 2 : 1;
    std::memcpy(TbxDeref(record) + kGroupOwnerOffset, &owner, 2);
    table.push_back(record);
    const int32_t group = first ? int32_t(table.size()) : -int32_t(table.size());
    if (!EditGroupDialog(group)) {
        table.pop_back();
        TbxDisposeHandle(record);
        Refresh(e);
        return;
    }
    // The first refresh brings the new group into the list so that its row can be found. The
    // second, after the selection, fills the members' list for it. A group the current user cannot
    // see is not found and the selection stays.
    Refresh(e);
    for (size_t i = 0; i < e->data.groups.size(); ++i)
        if (e->data.groups[i] == group) e->lists[1].selected = int16_t(i + 1);
    Refresh(e);
}

// Opens the dialog for the selected user or group. For list 3 no dialog exists and the lists are
// just refreshed.
void OpenRowDialog(PasswordEditor* e, int list) {
    if (!MayChangeUsers()) return;
    if (list == 0 && SelectedUser(*e)) EditUserDialog(SelectedUser(*e));
    else if (list == 1 && SelectedGroup(*e)) EditGroupDialog(SelectedGroup(*e));
    Refresh(e);
}

// A drag from the row: follows the mouse with a grey outline of the row
// until the button is released; answers the drop point (local), or false
// when the mouse never moved 4 pixels away.
bool TrackRowDrag(PasswordEditor* e, int list, int16_t row, Point start, Point* drop) {
    const EditorList& l = e->lists[list];
    // The row is 1-based and top 0-based, hence the extra 1: row 5 with top 2 lies two rows below
    // the frame's top.
    const int16_t y = int16_t(l.frame.top + (row - 1 - l.top) * kRowHeight);
    Rect outline{y, l.frame.left, int16_t(y + kRowHeight), l.frame.right};
    bool dragging = false;
    Point at = start;
    static const Pattern kGray = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    // In this mode drawing the same outline twice restores the pixels beneath. Each move therefore
    // draws the old outline again before the new one, and the last one is drawn again after the
    // loop.
    TbxPenMode(kPatXor);
    TbxPenPat(&kGray);
    Rect shown{};
    while (TbxStillDown()) {
        Point now;
        TbxGetMouse(&now);
        TbxGlobalToLocal(&now);
        // The drag starts once the mouse is more than 4 pixels away in either direction. After
        // that the distance no longer matters, so going back to the start does not cancel it.
        if (!dragging && std::abs(now.h - start.h) <= 4 && std::abs(now.v - start.v) <= 4) continue;
        if (dragging) TbxFrameRect(&shown);
        dragging = true;
        shown = outline;
        TbxOffsetRect(&shown, int16_t(now.h - start.h), int16_t(now.v - start.v));
        TbxFrameRect(&shown);
        at = now;
        int16_t over = 0;
        // The group under the mouse becomes the selected one as the drag passes over it. Only the
        // groups list is redrawn and the data is not refilled, so the members' list still belongs
        // to the group selected before; the caller depends on this.
        if (HitList(*e, now, &over) == 1 && over && over != e->lists[1].selected) {
            e->lists[1].selected = over;
            DrawList(*e, 1);
        }
    }
    if (dragging) TbxFrameRect(&shown);
    TbxWaitMouseUp(); // the release is this drag's
    // Undoes the pen mode and grey pattern, which would otherwise affect whatever is drawn next.
    TbxPenNormal();
    *drop = at;
    return dragging;
}

// At least 1, so a page step moves the list even if the frame is lower than a row.
int16_t VisibleRows(const EditorList& l) { return int16_t(std::max(1, (l.frame.bottom - l.frame.top) / kRowHeight)); }

// While an arrow or a page part of a list's scroll bar is held: the arrows
// move the list by one row, the page parts by the rows it shows.
void ScrollListAction(Handle control, int16_t part) {
    // The toolbox calls this with the control alone, so the list is found through gEditor by
    // comparing scroll bars.
    if (!gEditor) return;
    for (int i = 0; i < 4; ++i) {
        EditorList& l = gEditor->lists[i];
        if (l.scroll != control) continue;
        const int16_t page = VisibleRows(l);
        const int16_t step = part == kInUpButton     ? -1
                             : part == kInDownButton ? 1
                             : part == kInPageUp     ? int16_t(-page)
                             : part == kInPageDown   ? page
                                                     : 0;
        if (step == 0) return;
        TbxSetControlValue(control, int16_t(TbxGetControlValue(control) + step));
        // At either end of the bar the value does not move, and the redraw is skipped so the list
        // does not flicker while the button is held.
        if (TbxGetControlValue(control) == l.top) return;
        l.top = TbxGetControlValue(control);
        DrawList(*gEditor, i);
    }
}

// The thumb dropped along the bar's track (between its arrows) sets the
// first visible row in proportion.
void DropThumb(EditorList* l, Point start) {
    TbxTrackControl(l->scroll, start, nullptr);
    Point end;
    TbxGetMouse(&end);
    TbxGlobalToLocal(&end);
    const Rect bar = TbxDerefAs<ControlRecord>(l->scroll)->contrlRect;
    // The track without the two arrow boxes. For a bar 102 high it is 70; with a maximum of 7, a
    // release 51 below the bar's top gives 35, and (35 * 7 + 35) / 70 selects first row 4. Half
    // the span is added to round to the nearest row.
    const int32_t span = bar.bottom - bar.top - 2 * kScrollWidth;
    const int32_t maximum = TbxGetControlMaximum(l->scroll);
    const int32_t at = std::clamp<int32_t>(end.v - bar.top - kScrollWidth, 0, std::max(span, 0));
    TbxSetControlValue(l->scroll, int16_t(span > 0 ? (at * maximum + span / 2) / span : 0));
    l->top = TbxGetControlValue(l->scroll);
}

// Handles a click in the content area: scroll bars first, then a double click, then selection, and
// last a possible drag. The order matters, since the drag works on the row that the click has just
// selected.
void PasswordEditorMouseDown(PasswordEditor* e, const ToolboxEvent& event) {
    Point p = event.where;
    // The conversion to local coordinates uses the current port, so the window's port is set
    // first.
    TbxSetPort(e->window);
    TbxGlobalToLocal(&p);
    Handle control = 0;
    if (const int16_t part = TbxFindControl(p, e->window, &control); part && control) {
        for (int i = 0; i < 4; ++i) {
            if (e->lists[i].scroll != control) continue;
            if (part == kInThumb) DropThumb(&e->lists[i], p);
            else TbxTrackControl(control, p, ScrollListAction);
            // Both ways of scrolling leave their result in the control, and the list takes its
            // first row from there.
            e->lists[i].top = int16_t(TbxGetControlValue(control));
            Refresh(e);
        }
        return;
    }
    int16_t row = 0;
    const int list = HitList(*e, p, &row);
    // The groups of the selected user are for display: clicks there neither select nor drag.
    if (list < 0 || list == 2) return;
    const uint32_t now = event.when;
    // A double click needs the same list, a row that is already selected and the system's
    // double-click time.
    if (row && row == e->lists[list].selected && list == e->lastList && now - e->lastClick <= TbxGetDblTime()) {
        // Forgets the click, so a quick third one does not count as another double click.
        e->lastClick = 0;
        OpenRowDialog(e, list);
        return;
    }
    e->lastClick = now;
    e->lastList = int16_t(list);
    e->lastRow = row;
    if (row) {
        e->lists[list].selected = row;
        // Refreshed before the drag, so the detail lists already match the new selection.
        Refresh(e);
    }
    if (!row) return;
    Point drop;
    // Taken before tracking, because the drag may select other groups on its way. A member dragged
    // out must leave the group it was listed under.
    const int32_t groupBefore = SelectedGroup(*e);
    if (!TrackRowDrag(e, list, row, p, &drop)) return;
    int16_t target = 0;
    const int over = HitList(*e, drop, &target);
    // Still the row that was picked up, since tracking changes the selection but not the data.
    const int32_t dragged = RowValue(*e, list, int16_t(row - 1));
    if (list == 3) {
        // A member dragged out of the members' list leaves the group.
        if (over != 3 && groupBefore) RemoveGroupMember(groupBefore, int16_t(dragged));
    } else if (over == 1 && target) {
        const int32_t group = e->data.groups[size_t(target - 1)];
        if (list == 0) DropMemberOnGroup(group, int16_t(dragged));
        else if (dragged != group) DropMemberOnGroup(group, MemberNumber(dragged));
    }
    // Also needed when the drop changed nothing, because the drag may have moved the group
    // selection and the members' list must follow.
    Refresh(e);
}

void StoreWindowRect(const PasswordEditor& e) {
    if (!e.window) return;
    Rect r = e.window->portRect;
    GrafPtr saved;
    TbxGetPort(&saved);
    // The corners are converted in the window's own port, and the port set before is put back
    // afterwards.
    TbxSetPort(e.window);
    Point topLeft{r.top, r.left}, bottomRight{r.bottom, r.right};
    TbxLocalToGlobal(&topLeft);
    TbxLocalToGlobal(&bottomRight);
    TbxSetPort(saved);
    // Stored as top, left, bottom, right, the order in which OpenPasswordEditorWindow reads the
    // words back.
    const int16_t words[4] = {topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
    uint8_t bytes[8];
    std::memcpy(bytes, words, 8);
    SetUserResource(kPassType, bytes);
}

void SaveStructureCopy() {
    StoreUsersAndGroups(1);
    if (gStructure.properties) SaveStructureHeader(gStructure.properties);
}

// Opens the single editor window and answers it, or null when an editor is already open, the user
// may not see a group, or the window cannot be made. The first three steps change no editor state,
// so a refusal leaves nothing to undo.
void* OpenPasswordEditorWindow(Handle record, const uint8_t* title, EditorPlacement place) {
    if (gEditor) {
        uint8_t text[256];
        GetIndexedString(text, kAlreadyOpenList, 1);
        ShowAlert(text);
        return nullptr;
    }
    // Users other than the designer's side and the administrator without
    // a group of their own do not open it.
    PasswordEditorLists probe;
    // With no selection this fills just the users and the groups visible to the current user,
    // which is enough for the check below.
    FillPasswordEditorLists(&probe, 0, 0);
    const bool seesAll = CurrentUser == 1 || CurrentUser == 2 || AllRightsFlag;
    if (!seesAll && probe.groups.empty()) {
        uint8_t text[256];
        GetIndexedString(text, 174, 2);
        ShowAlert(text);
        return nullptr;
    }
    Rect bounds{0, 0, 0, 0};
    // A stored rectangle is used only if it holds all four words. Otherwise an empty one goes to
    // FitRectToMainWindow together with the default size.
    if (Handle stored = GetUserResource(kPassType); stored && TbxGetHandleSize(stored) >= 8) {
        int16_t words[4];
        std::memcpy(words, TbxDeref(stored), 8);
        bounds = Rect{words[0], words[1], words[2], words[3]};
    }
    bounds = FitRectToMainWindow(bounds, kDefaultHeight, kDefaultWidth);
    if (place) place(&bounds);
    // Has to come before the layout, whose refresh reads the tables, so that a fresh structure
    // shows its two first users.
    EnsureEditorUsers();
    auto* e = new PasswordEditor;
    e->record = record;
    std::memcpy(e->title, title, size_t(title[0]) + 1);
    e->window = NewEngineWindow(&bounds, 1, title, true, 8, 0, reinterpret_cast<GrafPort*>(-1), true, 0);
    if (!e->window) {
        delete e;
        ShowErrorText(15, -108);
        return nullptr;
    }
    AttachWindowCallbacks(e->window, MakeFourCharCode("PASS"));
    // Set only once the window exists, so code that finds gEditor can count on its window.
    gEditor = e;
    TbxSetPort(e->window);
    TbxTextFont(0);
    TbxTextSize(10);
    // Creates the scroll bars and fills the lists for the first time.
    LayoutPasswordEditorLists(e);
    return e->window;
}

// Saves the window's place and the users and groups, then takes the editor down. The place must be
// read while the window exists, and the controls go before the window that holds them.
void ClosePasswordEditor() {
    PasswordEditor* e = gEditor;
    if (!e) return;
    StoreWindowRect(*e);
    SaveStructureCopy();
    for (EditorList& l : e->lists)
        if (l.scroll) TbxDisposeControl(l.scroll);
    if (e->window) TbxDisposeWindow(e->window);
    gEditor = nullptr;
    delete e;
}

void GrowOrZoom(PasswordEditor* e, const ToolboxEvent& event, int16_t part) {
    if (part == kInGrow) {
        // Read as least height 100, least width 250, greatest height 2000 and greatest width 3000.
        const Rect limits{100, 250, 2000, 3000};
        const int32_t size = TbxGrowWindow(e->window, event.where, &limits);
        // The new width is in the low word and the height in the high word; 0 means the size did
        // not change.
        if (size) TbxSizeWindow(e->window, int16_t(size & 0xFFFF), int16_t(size >> 16), true);
    } else if (TbxTrackBox(e->window, event.where, part)) {
        TbxZoomWindow(e->window, part, false);
    }
    LayoutPasswordEditorLists(e);
}

// Printing: a users section with each user's groups, then a groups
// section with each group's members; a new page when a line does not fit.
struct PrintCursor {
    // The position of the next line on the page. Page 0 means that no page has been started, and
    // continuedItem is the string number of the heading for the next page that starts.
    int16_t v = 0, bottom = 0, left = 0, lineHeight = 14;
    int16_t page = 0;
    int16_t continuedItem = 0;
};

// Prints one line, starting a page first when there is none or the line does not fit. Pages thus
// begin with their first line, and an empty list makes no blank page. Answers false on a print
// error, which ends the loops of the caller.
bool PrintLine(PrintCursor* c, const std::string& text, int16_t face, int16_t indent) {
    if (GetPrintError() != 0) return false;
    if (c->page == 0 || c->v + c->lineHeight > c->bottom) {
        if (c->page > 0) {
            // A page is a begin and finish pair of its own, so the full one is finished before the
            // next begins.
            FinishPrintDocument(nullptr, PrinterPortSlot());
            if (GetPrintError() != 0) return false;
        }
        BeginPrintDocument(PrinterPortSlot());
        if (GetPrintError() != 0 || !PrinterPort()) return false;
        ++c->page;
        TbxSetPort(PrinterPort());
        const Rect r = PrinterPort()->portRect;
        c->left = int16_t(r.left + 36);
        // On a port from 0 to 792 the bottom is 756. The heading sits at 50, the first line at 78
        // and the forty-ninth at 750; the next would need 764 and opens a new page.
        c->bottom = int16_t(r.bottom - 36);
        c->v = int16_t(r.top + 36);
        TbxTextFont(0);
        TbxTextSize(10);
        TbxTextFace(kBold);
        c->v = int16_t(c->v + c->lineHeight);
        TbxMoveTo(c->left, c->v);
        uint8_t heading[256];
        GetIndexedString(heading, kPrintStrings, c->continuedItem);
        std::string h(reinterpret_cast<const char*>(heading + 1), heading[0]);
        // Printing can run without an open editor, and the heading then has no title after it.
        if (gEditor) h += std::string(reinterpret_cast<const char*>(gEditor->title + 1), gEditor->title[0]);
        DrawString(h);
        c->v = int16_t(c->v + c->lineHeight);
    }
    // Set for each line, since a new page leaves the bold face of its heading.
    TbxTextFace(face);
    c->v = int16_t(c->v + c->lineHeight);
    TbxMoveTo(int16_t(c->left + indent), c->v);
    DrawString(text);
    TbxTextFace(0);
    PagePosition = c->v;
    return true;
}

} // namespace

// Prints what the current user may see: with no selection, FillPasswordEditorLists gives the users
// and the visible groups, and it is called again for each of them to get the detail lines.
void PrintUsersAndGroups() {
    if (OpenPrintManager() != 0) {
        ShowErrorText(46, GetPrintError());
        return;
    }
    PasswordEditorLists lists;
    FillPasswordEditorLists(&lists, 0, 0);
    PrintCursor c;
    uint8_t before[256];
    GetIndexedString(before, kPrintStrings, 5);
    const std::string prefix(reinterpret_cast<const char*>(before + 1), before[0]);
    bool ok = true;
    c.continuedItem = 1;
    for (size_t u = 0; ok && u < lists.users.size(); ++u) {
        bool group = false, deleted = false;
        ok = PrintLine(&c, RowName(0, lists.users[u], &group, &deleted), 0, 0);
        // Changed after the first line, so the page opened by that line has heading 1 and later
        // pages of the section have heading 2. The groups section does the same with 3 and 4.
        c.continuedItem = 2;
        PasswordEditorLists detail;
        FillPasswordEditorLists(&detail, lists.users[u], 0);
        for (int32_t g : detail.memberOf) {
            if (!ok) break;
            ok = PrintLine(&c, prefix + RowName(1, g, &group, &deleted), 0, 20);
        }
    }
    // The groups section starts on a page of its own heading.
    c.continuedItem = 3;
    // Moving to the bottom makes the next line not fit, which starts a new page. If nothing has
    // been printed, the first group's line starts a page anyway.
    if (ok && c.page > 0) c.v = c.bottom;
    for (size_t g = 0; ok && g < lists.groups.size(); ++g) {
        bool group = false, deleted = false;
        ok = PrintLine(&c, RowName(1, lists.groups[g], &group, &deleted), 0, 0);
        c.continuedItem = 4;
        PasswordEditorLists detail;
        FillPasswordEditorLists(&detail, 0, lists.groups[g]);
        for (int16_t m : detail.members) {
            if (!ok) break;
            const std::string name = RowName(3, m, &group, &deleted);
            ok = PrintLine(&c, name, group ? kItalic : 0, 20);
        }
    }
    const int16_t error = GetPrintError();
    // PrintLine finishes a page only when the next one starts, so the last page is finished here.
    if (c.page > 0 && error == 0) FinishPrintDocument(nullptr, PrinterPortSlot());
    if (error != 0) {
        EndPrintJob();
        ShowErrorText(46, error);
        return;
    }
    ClosePrintPort(PrinterPortSlot());
    EndPrintProgress();
    ClosePrintManager();
}

// Works out which commands the current user and selection allow, and sets the menu items to match.
// It runs before a menu choice or command key is looked up.
PasswordEditorMenuState UpdatePasswordEditorMenus() {
    PasswordEditorMenuState m;
    if (!gEditor) return m;
    const bool may = MayChangeUsers();
    const int16_t user = SelectedUser(*gEditor);
    m.newUser = m.newGroup = may;
    // Stricter than the other items: user 2 may edit everyone but user 1, for whom AllRightsFlag
    // is needed.
    m.editUser = user != 0 && (AllRightsFlag || (CurrentUser == 2 && user != 1));
    m.editGroup = SelectedGroup(*gEditor) != 0 && may;
    m.exportImport = CurrentUser == 2;
    if (Handle menu = TbxGetMenuHandle(271)) {
        auto set = [&](int16_t item, bool on) {
            if (on) TbxEnableItem(menu, item);
            else TbxDisableItem(menu, item);
        };
        set(1, m.editUser);
        set(2, m.newUser);
        set(4, m.editGroup);
        set(5, m.newGroup);
        set(7, m.exportImport);
        set(8, m.exportImport);
    }
    if (Handle edit = TbxGetMenuHandle(262)) {
        for (int16_t item : {1, 3, 4, 5}) TbxDisableItem(edit, item);
        for (int16_t item : {7, 9, 10}) TbxEnableItem(edit, item);
    }
    return m;
}

// Carries out a chosen item. Item 10 of menu 271 is open to everyone; the rest of that menu needs
// the right to change users.
void PasswordEditorMenuCommand(int16_t menu, int16_t item) {
    PasswordEditor* e = gEditor;
    if (!e) return;
    if (menu == 271) {
        if (item != 10 && !MayChangeUsers()) return;
        switch (item) {
        case 1:
            if (SelectedUser(*e)) EditUserDialog(SelectedUser(*e));
            break;
        case 2: NewUserFromList(e); break;
        case 4:
            if (SelectedGroup(*e)) EditGroupDialog(SelectedGroup(*e));
            break;
        case 5: NewGroupFromList(e); break;
        case 7: SaveUsersAndGroups(); break;
        case 8:
            LoadUsersAndGroups();
            // The loaded lists may hold other entries in the same rows, so old selections and
            // scroll positions are dropped before the refresh.
            for (EditorList& l : e->lists) l.top = l.selected = 0;
            break;
        case 10: PasswordModuleDialog(); break;
        default: break;
        }
        Refresh(e);
    } else if (menu == 261) {
        if (item == 4) SaveStructureCopy();
        else if (item == 5) TbxSysBeep(kBeepTicks);
        else if (item == 10) PrintUsersAndGroups();
    } else if (menu == 262 && item == 9) {
        ShowClipboardWindow();
    }
}

bool PasswordEditorOpen() { return gEditor != nullptr; }
WindowPtr PasswordEditorWindow() { return gEditor ? gEditor->window : nullptr; }

// Selects a row as a click would, without the drag. A row beyond the end of the list is cleared to
// 0 by Refresh.
void SelectPasswordEditorRow(int16_t list, int16_t row) {
    if (!gEditor || list < 0 || list > 3) return;
    gEditor->lists[list].selected = row;
    Refresh(gEditor);
}
// The output is emptied first, so it is also empty when no editor is open or the list number is
// out of range.
void PasswordEditorRows(int16_t list, std::vector<int32_t>* rows) {
    rows->clear();
    if (!gEditor || list < 0 || list > 3) return;
    for (int16_t r = 0; r < RowCount(*gEditor, list); ++r) rows->push_back(RowValue(*gEditor, list, r));
}
Rect PasswordEditorListFrame(int16_t list) {
    return gEditor && list >= 0 && list <= 3 ? gEditor->lists[list].frame : Rect{};
}

int16_t PasswordEditorFirstRow(int16_t list) { return gEditor && list >= 0 && list <= 3 ? gEditor->lists[list].top : 0; }

// Single entry to the editor, steered by message: 0 opens, 1 handles an event, 2 closes, 3 updates
// the menus, 4 redraws, 5 resets the cursor, 6 stores the window's place. Messages 0 and 1 can
// answer the window; the others answer null.
void* EditPasswordSystem(Handle editor, int16_t message, const ToolboxEvent* event, const uint8_t* title,
                         EditorPlacement place) {
    static const uint8_t kNoTitle[1] = {0};
    switch (message) {
    case 0: return OpenPasswordEditorWindow(editor, title ? title : kNoTitle, place);
    case 1:
        if (!gEditor || !event) return nullptr;
        if (event->kind == kMouseDown) {
            WindowPtr hit = nullptr;
            const int16_t part = TbxFindWindow(event->where, &hit);
            if (part == kInMenuBar) {
                // The items must be up to date before the menu is pulled down, as the selection
                // may have changed since.
                UpdatePasswordEditorMenus();
                const int32_t choice = TbxMenuSelect(event->where);
                // The menu number is in the high word and the item in the low word; 0 means
                // nothing was chosen.
                if (choice) PasswordEditorMenuCommand(int16_t(choice >> 16), int16_t(choice & 0xFFFF));
                TbxHiliteMenu(0);
            } else if (hit == gEditor->window && (part == kInGrow || part == kInZoomIn || part == kInZoomOut))
                GrowOrZoom(gEditor, *event, part);
            else if (hit == gEditor->window && part == kInDrag) {
                const Rect limit{-32000, -32000, 32000, 32000};
                TbxDragWindow(gEditor->window, event->where, &limit);
            } else if (hit == gEditor->window && part == kInContent)
                PasswordEditorMouseDown(gEditor, *event);
        } else if ((event->kind == kKeyDown || event->kind == kAutoKey) && (event->modifiers & 0x0100)) {
            // A command key stands for its menu item.
            UpdatePasswordEditorMenus();
            const int32_t choice = TbxMenuKey(char(event->message & 0xFF));
            if (choice) PasswordEditorMenuCommand(int16_t(choice >> 16), int16_t(choice & 0xFFFF));
            TbxHiliteMenu(0);
        }
        // Looks at gEditor afresh, so the answer is null if the editor was closed while the event
        // was handled.
        return gEditor ? gEditor->window : nullptr;
    case 2: ClosePasswordEditor(); return nullptr;
    case 3: UpdatePasswordEditorMenus(); return nullptr;
    case 4:
        if (gEditor) {
            GrafPtr saved;
            TbxGetPort(&saved);
            TbxSetPort(gEditor->window);
            const Rect port = gEditor->window->portRect;
            // Catches a size change that did not come through GrowOrZoom. It belongs before
            // TbxBeginUpdate, because the layout marks the whole window for redrawing; done inside
            // the update, it would leave another update waiting.
            if (std::memcmp(&port, &gEditor->laidOut, sizeof port) != 0) LayoutPasswordEditorLists(gEditor);
            TbxBeginUpdate(gEditor->window);
            DrawPasswordEditorWindow(*gEditor);
            TbxEndUpdate(gEditor->window);
            TbxSetPort(saved);
        }
        return nullptr;
    case 5: TbxInitCursor(); return nullptr;
    case 6:
        if (gEditor) StoreWindowRect(*gEditor);
        return nullptr;
    default: return nullptr;
    }
}

// Translates the window messages into those of EditPasswordSystem. Value is a pointer to the event
// and is used for a click alone. After the editor has closed, messages are ignored.
void PasswordWindowKindHandler(void*, intptr_t, int16_t message, const uint8_t*, intptr_t value) {
    if (!gEditor) return;
    const auto* event = reinterpret_cast<const ToolboxEvent*>(value);
    static const uint8_t kNoTitle[1] = {0};
    switch (message) {
    case kKindClickMessage: EditPasswordSystem(gEditor->record, 1, event, kNoTitle, nullptr); break;
    case kKindCloseMessage: EditPasswordSystem(gEditor->record, 2, nullptr, kNoTitle, nullptr); break;
    case kKindUpdateMessage: EditPasswordSystem(gEditor->record, 4, nullptr, kNoTitle, nullptr); break;
    case kKindShowMessage: EditPasswordSystem(gEditor->record, 3, nullptr, kNoTitle, nullptr); break;
    default: break;
    }
}

void OpenPasswordEditorEntry(Handle registered, const uint8_t* title) {
    if (!registered) return;
    // Locked because the editor keeps this handle in its record field for as long as the window is
    // open.
    TbxLockHandle(registered);
    EditPasswordSystem(registered, 0, nullptr, title, nullptr);
}
