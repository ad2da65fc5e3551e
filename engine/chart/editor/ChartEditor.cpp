/*
 * Runs a chart in a window of its own: it swaps the menu bar, hides the process's other visible
 * windows, handles events until the editor is no longer wanted, and puts the form's state back.
 * EnterChartEditor has to run before RunChartEventLoop and LeaveChartEditor after it, because
 * leaving restores from gSession and from the area fields that entering filled. The loop passes
 * events to DispatchChartEditorEvent, whose handlers turn them into clicks, scrolling, typing or
 * menu commands. Closing only clears editorWanted, which ends the loop. The menus are shared
 * through ChartGlobals, so their ids, submenu marks and command letters are converted on entering
 * and back on leaving.
 */
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/editor/TableCharts.h"

#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/EditMenu.h"
#include "engine/chart/editor/MouseTracking.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/Selection.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int16_t kEditorStrings = 14506;
constexpr int16_t kSizeBoxIcon = 14541;
// All bits are set, so no kind of event is masked out.
constexpr int16_t kEveryEvent = -1;
// The largest positive 32-bit count, some 414 days at 60 ticks a second: in effect, sleep until an
// event comes.
constexpr uint32_t kSleepLong = 0x7FFFFFFF;

// What the editor keeps while it is open (one editor runs at a time): the
// area's place in its form, whether its window was drawn, and the screen
// depth last seen.
struct EditorSession {
    // Both rectangles are in the form's port. SetAreaRectsToPort overwrites the area's own copies
    // while the window is open, so LeaveChartEditor depends on these.
    Rect formLayoutRect{};
    Rect formPortVisRect{};
    // Set at the end of RedrawEditorWindow. A run with nobody at the screen waits for it before it
    // closes the window.
    bool drawn = false;
};
EditorSession gSession;

ChartGlobals* Chart() { return ChartState(); }

// Numbers run from 1. An index out of range or missing globals give 0, which the loops over the
// menus skip.
Handle MenuAt(int16_t index) {
    ChartGlobals* chart = Chart();
    return chart && index >= 1 && index <= kChartMenuCount ? chart->menus[index - 1] : 0;
}

MenuInfo* Info(Handle menu) { return TbxDerefAs<MenuInfo>(menu); }

bool IsEditorWindow(const ChartArea* area, WindowPtr window) {
    // The first test matters when the area has no editor window: a null window would otherwise
    // equal the null field and its kind would be asked for.
    return window && window == area->editorWindow && TbxGetWindowKind(window) == kChartEditorWindowKind;
}

// Items leading to submenus carry in their mark the submenu's number in
// the set (8 to 25) as loaded, and its id while the menus are installed.
void FollowSubmenuMarks(const ChartArea* area, bool installed) {
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle menu = MenuAt(n);
        if (!menu) continue;
        for (int16_t item = 1, count = TbxCountMItems(menu); item <= count; item++) {
            int16_t key = 0, mark = 0;
            TbxGetItemCmd(menu, item, &key);
            if (key != kSubmenuKey) continue;
            TbxGetItemMark(menu, item, &mark);
            // The local mark keeps the value read from the item, so an item already rewritten is
            // not matched again by its new value. With mark 9 and id 140 for menu 9, the item gets
            // 140 and the remaining passes still compare 9.
            for (int16_t sub = 8; sub <= kChartMenuCount; sub++) {
                const int16_t id = area->installedMenuIds[sub - 1];
                if (installed && mark == sub && id) TbxSetItemMark(menu, item, id);
                if (!installed && mark == id && id) TbxSetItemMark(menu, item, sub);
            }
        }
    }
}

// Command characters: upper case in the editor, letters back to lower
// case after it; items leading to submenus keep theirs.
void ConvertCommandKeys(bool upper) {
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle menu = MenuAt(n);
        if (!menu) continue;
        for (int16_t item = 1, count = TbxCountMItems(menu); item <= count; item++) {
            int16_t key = 0;
            TbxGetItemCmd(menu, item, &key);
            if (key == kSubmenuKey) continue;
            // The two cases lie 32 apart: 'b' is 98 and becomes 66. Digits and signs fall in
            // neither range and stay as they are.
            if (upper && key >= 'a' && key <= 'z') TbxSetItemCmd(menu, item, int16_t(key - 32));
            if (!upper && key >= 'A' && key <= 'Z') TbxSetItemCmd(menu, item, int16_t(key + 32));
        }
    }
}

void SetFileItemText(int16_t entry) {
    const Handle file = MenuAt(2);
    if (!file) return;
    // The length byte starts at 0, so a string that is empty or not delivered leaves the item with
    // the text it has.
    uint8_t text[256] = {0};
    TbxGetIndString(text, kEditorStrings, entry);
    if (text[0]) TbxSetMenuItemText(file, 14, text);
}

// The definition procedure of each menu for the editor window: the palettes
// where the screen shows their cells, the standard one elsewhere.
void ResetMenuDefinitions() {
    ChartGlobals* chart = Chart();
    // The palettes for menus 11, 20 and 22 need at least 16 colours; the pattern and line width
    // menus do not depend on the depth.
    const bool cells = chart->usePalette && chart->screenColorCount > 15;
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle menu = MenuAt(n);
        if (!menu) continue;
        MenuDefinitionProc proc = nullptr;
        if (n == 19 || n == 21) proc = chart->patternMenuProc;
        else if (n == 23) proc = chart->lineWidthMenuProc;
        else if ((n == 11 || n == 20 || n == 22) && cells) proc = chart->paletteMenuProc;
        // The definition is set even when it is nullptr, so a palette from an earlier session does
        // not linger after the screen dropped to fewer colours.
        TbxSetMenuDefinition(menu, proc);
    }
}

void InstallEditorMenuBar(ChartArea* area) {
    // The bar is saved before it is cleared. RemoveEditorMenuBar puts this handle back and
    // disposes of it.
    area->savedMenuBar = TbxGetMenuBar();
    TbxClearMenuBar();
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle menu = MenuAt(n);
        if (!menu) continue;
        // The id must be in the menu before it is inserted, because the menu bar finds its menus
        // by id, and TbxDeleteMenu is later given the same one.
        Info(menu)->menuID = FreeMenuId();
        // Menus 1 to 7 stand in the bar; those from 8 on are inserted as submenus only.
        TbxInsertMenu(menu, n <= 7 ? int16_t(0) : kHierarchicalMenu);
        area->installedMenuIds[n - 1] = Info(menu)->menuID;
    }
    // This waits until the loop is done, because a menu can lead to a submenu with a higher
    // number, whose id is not known until it is installed.
    FollowSubmenuMarks(area, true);
    TbxDrawMenuBar();
}

void RemoveEditorMenuBar(ChartArea* area) {
    // The marks go back first, while installedMenuIds still holds the ids to translate from; the
    // loop below clears them.
    FollowSubmenuMarks(area, false);
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle menu = MenuAt(n);
        if (!menu) continue;
        TbxDeleteMenu(Info(menu)->menuID);
        // Each menu gets its fixed number again, kChartResourceBase plus its place in the set.
        Info(menu)->menuID = int16_t(kChartResourceBase + n);
        area->installedMenuIds[n - 1] = 0;
    }
    TbxClearMenuBar();
    if (area->savedMenuBar) {
        TbxSetMenuBar(area->savedMenuBar);
        TbxDisposeHandle(area->savedMenuBar);
        area->savedMenuBar = 0;
    }
    TbxDrawMenuBar();
}

void DisposeScrollBars(ChartArea* area) {
    for (Handle* bar : {&area->vScrollBar, &area->hScrollBar}) {
        // The field is cleared after the control is disposed, so a second call does nothing.
        // Entering and leaving both call this before they create bars in another port.
        if (*bar) TbxDisposeControl(*bar);
        *bar = 0;
    }
}

bool ScrollBarsShown(const ChartArea* area) {
    return area->settings[kSetHScrollBar] || area->settings[kSetVScrollBar];
}

// The visible windows of the current process other than the editor's are
// hidden, listed in window-list order (a 16-bit count, then 32-bit window
// references).
void HideProcessWindows(ChartArea* area) {
    const int32_t process = HostGetCurrentProcess();
    // One pass counts and a second one fills, because the handle's size has to be known first:
    // three windows take 2 + 4 * 3 = 14 bytes. With none to hide, no list is made.
    int16_t count = 0;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (w != area->editorWindow && TbxIsWindowVisible(w) && HostGetWindowProcess(w) == process) count++;
    if (!count) return;
    const Handle list = NewChartHandle(2 + 4 * count);
    if (!list) return;
    int16_t listed = 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(list));
    for (WindowPtr w = TbxLMGetWindowList(); w && listed < count;) {
        // The next window is taken before this one is hidden, so the walk does not depend on how
        // hiding affects the list.
        const WindowPtr next = TbxGetNextWindow(w);
        if (w != area->editorWindow && TbxIsWindowVisible(w) && HostGetWindowProcess(w) == process) {
            const uint32_t reference = TbxWindowReference(w);
            // References are stored instead of pointers, so that ShowHiddenWindows can look each
            // one up again. They start at byte 2, then 6 and 10, off a 4-byte boundary, hence the
            // copy by bytes.
            std::memcpy(p + 2 + 4 * listed++, &reference, 4);
            TbxHideWindow(w);
        }
        w = next;
    }
    // The count written is of the windows really listed, which bounds what ShowHiddenWindows
    // reads.
    std::memcpy(p, &listed, 2);
    area->hiddenWindows = list;
}

void ShowHiddenWindows(ChartArea* area) {
    const Handle list = area->hiddenWindows;
    if (!list) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(list));
    int16_t count = 0;
    std::memcpy(&count, p, 2);
    // Listed front to back: shown and selected from the back, so that they
    // come back in the order they stood.
    for (int16_t i = int16_t(count - 1); i >= 0; i--) {
        uint32_t reference = 0;
        std::memcpy(&reference, p + 2 + 4 * i, 4);
        const WindowPtr w = TbxWindowFromReference(reference);
        // A window that no longer exists when the editor closes is passed over.
        if (!w) continue;
        TbxShowWindow(w);
        TbxSelectWindow(w);
    }
    DisposeChartHandle(area->hiddenWindows);
}

void SetAreaRectsToPort(ChartArea* area, WindowPtr window) {
    // In the editor the chart fills the whole window, so both rectangles equal the port's. The
    // view must be laid out again after they change.
    area->layoutRect = area->portVisRect = window->portRect;
    RelayoutAreaView(area);
}

// --- The busy cursor, the tool's cursor ---

void ShowArrow() { TbxInitCursor(); }

void ShowCursorOf(int16_t id) {
    if (const Handle cursor = TbxGetCursor(id)) TbxSetCursor(cursor);
    else ShowArrow();
}

void SetEditorCursor(ChartArea* area, Point global) {
    if (area->editorSuspended) return;
    const WindowPtr front = TbxFrontWindow();
    if (!IsEditorWindow(area, front)) {
        ShowArrow();
        return;
    }
    Rect view = area->viewRect;
    Point topLeft{view.top, view.left}, bottomRight{view.bottom, view.right};
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // Local coordinates are converted through the current port, so the editor window has to be
    // current for both corners. The mouse position is already global.
    TbxSetPort(front);
    TbxLocalToGlobal(&topLeft);
    TbxLocalToGlobal(&bottomRight);
    TbxSetPort(saved);
    view = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
    if (!TbxPtInRect(global, &view)) {
        ShowArrow();
        return;
    }
    const int16_t tool = area->settings[kSetCurrentTool];
    const ChartGlobals* chart = Chart();
    // A tool number outside the table counts as class 0 and ends with the arrow or the tool 1
    // cursors, without reading past the table.
    const uint8_t toolClass = tool >= 0 && tool < kChartToolCount ? chart->toolTable[tool].toolClass : 0;
    if (toolClass == 1 || toolClass == 2) ShowCursorOf(14502);
    else if (tool == 1) ShowCursorOf(area->editedText ? int16_t(1) : int16_t(14503));
    else ShowArrow();
}

// --- Update, activation, the front window ---

// The screens' colours changed since the last update: cached renderings
// are dropped and the colour menus follow. (The layer's screens are all of
// one depth, so the component's offscreen port never needs making again.)
void CheckScreenDepth(ChartArea* area) {
    ChartGlobals* chart = Chart();
    if (!chart->colorMode) return;
    // The cap makes all screens of 256 colours or more compare equal, and keeps the count within
    // the 16 bits it is stored in.
    const int32_t colors = std::min<int32_t>(ScreenColorCount(TbxGetMainDevice()), 256);
    if (colors == chart->screenColorCount) return;
    BeginChartBusy();
    DropCachedBitmapsInList(area, area->objectList);
    EndChartBusy();
    // The new count is stored only after the cached bitmaps are dropped; from then on further
    // updates at this depth return early.
    chart->screenColorCount = int16_t(colors);
    ScreenDepthChanged(area, colors);
}

void RedrawEditorWindow(ChartArea* area, WindowPtr window) {
    BeginChartBusy();
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    // Between begin and end, drawing is limited to the part that needs it. The begin also empties
    // the update region; without it the same update event would keep coming.
    TbxBeginUpdate(window);
    const Rect port = window->portRect;
    TbxClipRect(&port);
    TbxEraseRect(&port);
    if (ScrollBarsShown(area)) {
        const int16_t w = area->scrollBarWidth;
        // The box sits in the corner where the two bars meet. With a width of 16 in a port 300
        // high and 400 wide it runs from 285, 385 to 300, 400.
        const Rect box{int16_t(port.bottom - w + 1), int16_t(port.right - w + 1), port.bottom, port.right};
        DrawSmallIconResource(0, kSizeBoxIcon, &box);
        for (const Handle bar : {area->vScrollBar, area->hScrollBar})
            if (bar && TbxGetControlValue(bar) >= TbxGetControlMinimum(bar)) TbxDrawControls(window);
    }
    if (area->settings[kSetToolButtons] || area->settings[kSetInfoBox]) DrawToolRow(area);
    if (area->settings[kSetHRuler]) {
        const Rect ruler = HorizontalRulerRect(area);
        DrawHorizontalRuler(area, &ruler);
    }
    if (area->settings[kSetVRuler]) {
        const Rect ruler = VerticalRulerRect(area);
        DrawVerticalRuler(area, &ruler);
    }
    DrawStatusText(area);
    UpdateAreaRegion(area, &area->viewRect);
    // The zoom box is drawn after the page, because it can lie over the view's corner and would be
    // painted over.
    if (area->settings[kSetZoomBox]) DrawZoomBox(area);
    TbxEndUpdate(window);
    TbxSetPort(saved);
    EndChartBusy();
    gSession.drawn = true;
}

void ActivateEditorWindow(ChartArea* area, WindowPtr window, bool on) {
    ChartGlobals* chart = Chart();
    // When the chart keeps the host's tool bar hidden, the bar comes back while this window is
    // inactive and goes again on activation.
    if (chart->toolBarHidden) HostShowToolBar(!on);
    TbxHiliteWindow(window, on);
    for (const Handle bar : {area->vScrollBar, area->hScrollBar})
        if (bar) TbxSetControlHilite(bar, on ? 0 : 255);
    if (on) UpdateAreaOptionMenus(area);
}

// The editor menus follow the front window: enabled over the editor's,
// disabled under a dialog (whose text the Edit items then serve).
void FollowFrontWindow(ChartArea* area) {
    const WindowPtr front = TbxFrontWindow();
    const int16_t kind = front ? TbxGetWindowKind(front) : 0;
    // Work is done only when the kind of the front window changes, since the loop calls this after
    // each event it gets. No front window counts as kind 0, which turns the editor's menus off.
    if (kind == area->frontWindowKind) return;
    area->frontWindowKind = kind;
    const bool on = kind == kChartEditorWindowKind;
    area->editorMenusOn = on;
    for (int16_t item : {4, 5, 10, 11}) SetMenuItemEnabled(area, 2, item, on);
    // Over the editor, UpdateEditorMenus at the end decides these items. Under a dialog they are
    // set here, and the first follows whether there is anything to undo.
    if (!on) {
        SetMenuItemEnabled(area, 3, 1, area->undoKind != 0);
        for (int16_t item = 3; item <= 6; item++) SetMenuItemEnabled(area, 3, item, true);
    }
    SetMenuItemEnabled(area, 3, 7, on);
    SetMenuItemEnabled(area, 3, 9, on);
    bool changed = false;
    for (int16_t n = 4; n <= 7; n++) {
        // Item 0 stands for the whole menu. Titles that already have the right state are left
        // alone, so the bar is redrawn only when one changes.
        if (MenuItemEnabled(area, n, 0) == on) continue;
        SetMenuItemEnabled(area, n, 0, on);
        changed = true;
    }
    if (changed) TbxDrawMenuBar();
    if (on) UpdateEditorMenus(area);
}

void IdleStep(ChartArea* area, const ToolboxEvent* event) {
    const WindowPtr window = area->editorWindow;
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // The mouse position and the text and ruler drawing below all rely on the editor window being
    // the current port; the earlier port returns at the end.
    TbxSetPort(window);
    Point local = event->where;
    TbxGlobalToLocal(&local);
    TrackMouseTips(area, local);
    if (area->editedText) IdleTextEdit(area, TextObjectRecord(area->editedText));
    if (TbxPtInRect(local, &window->portRect)) UpdateRulerMarks(area, local, true, false);
    TbxSetPort(saved);
}

// --- Clicks ---

void CountClick(const ToolboxEvent* event) {
    ChartGlobals* chart = Chart();
    const Point at = event->where;
    const bool near = std::abs(at.h - chart->lastClickPoint.h) <= 4 && std::abs(at.v - chart->lastClickPoint.v) <= 4;
    const bool repeated = near && event->when - chart->lastClickTime <= TbxGetDblTime();
    // A near and quick second click makes a double and a third a triple. After a triple the count
    // starts over, so a fourth click is single again, as is one that comes late or more than 4
    // pixels off in either direction.
    if (!repeated || chart->clickIsTriple) {
        chart->clickIsDouble = chart->clickIsTriple = 0;
    } else if (chart->clickIsDouble) {
        chart->clickIsDouble = 0;
        chart->clickIsTriple = 1;
    } else {
        chart->clickIsDouble = 1;
    }
    chart->lastClickTime = event->when;
    chart->lastClickPoint = at;
}

void ClickToolRow(ChartArea* area, Point point) {
    // What counts is the tool under the mouse when the button is released. Letting go outside the
    // tools gives a negative hit and changes nothing.
    int16_t hit = HitTool(area, point);
    while (TbxStillDown()) {
        Point now;
        TbxGetMouse(&now);
        hit = HitTool(area, now);
    }
    if (hit < 0) return;
    const ChartGlobals* chart = Chart();
    const int16_t current = area->settings[kSetCurrentTool];
    // This comes before the test for the current tool, because the second click of a double click
    // lands on the tool the first one selected. Tools from 2 on then become sticky, while a double
    // click on tool 0 deselects everything.
    area->settings[kSetToolSticky] = chart->clickIsDouble && hit >= 2;
    if (chart->clickIsDouble && hit == 0) DeselectAll(area);
    if (hit == current) return;
    SelectTool(area, hit);
    if (hit == 0 && area->editedText) EndTextEditing(area, area->editedText);
    if (hit >= 2) DeselectAll(area);
}

void SetRulerZero(ChartArea* area, Point point) {
    if (area->settings[kSetRulerZeroLocked]) return;
    while (TbxStillDown()) TbxGetMouse(&point);
    const Rect corner = area->Get<Rect>(kSetRulerCorner);
    const Rect& view = area->viewRect;
    // Releasing in the ruler corner puts both zeros back to the page's own corner.
    if (TbxPtInRect(point, &corner)) {
        area->Put<int32_t>(kSetRulerZeroX, 0);
        area->Put<int32_t>(kSetRulerZeroY, 0);
    } else {
        const UnitsPoint units = ViewPointToUnits(area, point);
        // Each axis changes only if the release lies inside the view along it, so dragging out
        // over one side can move a single zero. Both are distances from the page's top left
        // corner.
        if (point.h > view.left && point.h < view.right)
            area->Put<int32_t>(kSetRulerZeroX, units.x - area->Get<int32_t>(kSetPageRect + 4));
        // Units grow upward, so the distance below the page top is top minus y: a top of 20480 and
        // a release at 15360 give 5120.
        if (point.v > view.top && point.v < view.bottom)
            area->Put<int32_t>(kSetRulerZeroY, area->Get<int32_t>(kSetPageRect) - units.y);
    }
    const Rect h = HorizontalRulerRect(area), v = VerticalRulerRect(area);
    TbxInvalRect(&h);
    TbxInvalRect(&v);
}

void ClickPage(ChartArea* area, Point point, uint16_t modifiers) {
    // The zoom box lies over the view's corner when no scroll bar is shown.
    const Rect zoomBox = ZoomBoxRect(area);
    // This test has to come before the one for the page, or a click on the overlapping box would
    // reach the chart below it.
    if (area->settings[kSetZoomBox] && TbxPtInRect(point, &zoomBox)) {
        ClickZoomBox(area, point, modifiers);
        return;
    }
    if (TbxPtInRect(point, &area->viewRect)) {
        // In an external window the clip is narrowed to the view while the click is handled, then
        // widened to the visible part of the port.
        if (area->inExternalWindow) TbxClipRect(&area->viewRect);
        const UnitsPoint units = ViewPointToUnits(area, point);
        // The vertical value is stored first and the horizontal one 4 bytes later.
        area->Put<int32_t>(kSetLastClick, units.y);
        area->Put<int32_t>(kSetLastClick + 4, units.x);
        // The event loop clears the code before each event and reports it afterwards if it is not
        // 0.
        if (modifiers & kCommandKey) area->actionCode = 7;
        ClickInPage(area, point, modifiers);
        if (area->inExternalWindow) TbxClipRect(&area->portVisRect);
        return;
    }
    if (area->settings[kSetInfoBox] && TbxPtInRect(point, &area->infoBoxRect)) {
        ClickInformationBox(area, point);
        return;
    }
    // Only the height of the row is tested, so a click between or beside the buttons also ends
    // here; HitTool then sorts it out.
    if (area->settings[kSetToolButtons] && point.v >= area->toolRects[0].top && point.v < area->toolRects[0].bottom) {
        ClickToolRow(area, point);
        return;
    }
    const Rect corner = area->Get<Rect>(kSetRulerCorner);
    if ((area->settings[kSetHRuler] || area->settings[kSetVRuler]) && TbxPtInRect(point, &corner))
        SetRulerZero(area, point);
}

void ClickContent(ChartArea* area, WindowPtr window, const ToolboxEvent* event) {
    // The click is counted even when it only brings the window forward, so it can be the first
    // half of a double click.
    CountClick(event);
    if (window != TbxFrontWindow()) {
        TbxSelectWindow(window);
        return;
    }
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Point local = event->where;
    TbxGlobalToLocal(&local);
    Handle control = 0;
    // The lookup needs the point in the window's own coordinates, hence the conversion before it.
    // Any control other than the two scroll bars is treated as part of the page.
    const int16_t part = TbxFindControl(local, window, &control);
    if (part && control && (control == area->vScrollBar || control == area->hScrollBar))
        TrackScrollBar(area, control, part, local);
    else
        ClickPage(area, local, event->modifiers);
    TbxSetPort(saved);
}

// The window took a new size: the area follows its port.
void FollowWindowSize(ChartArea* area, WindowPtr window) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxInvalRect(&window->portRect);
    // The scroll bars and the view follow from the port, so the area is laid out before the charts
    // that fit themselves to it.
    SetAreaRectsToPort(area, window);
    FitFollowingCharts(area, 2);
    TbxSetPort(saved);
}

void VerticalScrollKey(ChartArea* area, uint8_t character) {
    const Handle bar = area->vScrollBar;
    if (!bar) return;
    const int16_t old = TbxGetControlValue(bar), low = TbxGetControlMinimum(bar), high = TbxGetControlMaximum(bar);
    // One unit of the bar is 8 pixels, so an eighth of the view's height moves a full view: 400
    // pixels give a step of 50, and 50 * 8 is 400 again.
    const int32_t step = (area->viewRect.bottom - area->viewRect.top) / 8;
    int32_t now = old;
    // Characters 1 and 4 are the Home and End keys, 11 is Page Up, and what is left is Page Down.
    switch (character) {
    case 1: now = low; break;
    case 4: now = high; break;
    case 11: now = old - step; break;
    default: now = old + step; break;
    }
    // The sum is held in 32 bits and limited to the bar's range before it is cut to 16. At either
    // end nothing moves and the view is not scrolled.
    now = std::clamp<int32_t>(now, low, high);
    if (now == old) return;
    TbxSetControlValue(bar, int16_t(now));
    int16_t dh = 0, dv = int16_t((now - old) * 8);
    ScrollAreaBy(area, &dh, &dv);
}

// A command key in a form: the 25 menus are searched for an enabled item
// with the key.
bool ChooseByKeyInForm(ChartArea* area, uint8_t character) {
    const auto fold = [](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle menu = MenuAt(n);
        if (!menu) continue;
        // Bit 0 enables the menu as a whole and bit n its item n: the value 9 has bits 0 and 3, so
        // only item 3 is enabled. Items above 31 have no bit and follow the menu.
        const int32_t bits = area->menuStates[n][0];
        for (int16_t item = 1, count = TbxCountMItems(menu); item <= count; item++) {
            int16_t key = 0;
            TbxGetItemCmd(menu, item, &key);
            // Case is ignored because outside the editor the menus carry lower case letters. The
            // submenu key is skipped, as it marks an item and is no shortcut.
            if (key == kSubmenuKey || !key || fold(key) != fold(character)) continue;
            const bool enabled = (bits & 1) && (item > 31 || (bits >> item & 1));
            // A disabled match does not end the search; a later menu may hold an enabled item with
            // the same key.
            if (!enabled) continue;
            GetMenuHandler(area, n, item);
            return true;
        }
    }
    return false;
}

bool FunctionKey(ChartArea* area, uint8_t keyCode) {
    // These are key codes, not characters. 122, 120, 99 and 118 are F1 to F4 and run Edit items 1,
    // 3, 4 and 5. The other function keys are reported as handled though nothing is done, so the
    // caller does not treat them as unknown.
    switch (keyCode) {
    case 122: HandleEditMenu(area, 1); return true;
    case 120: HandleEditMenu(area, 3); return true;
    case 99: HandleEditMenu(area, 4); return true;
    case 118: HandleEditMenu(area, 5); return true;
    case 96: case 97: case 98: case 100: case 101: case 103:
    case 105: case 107: case 109: case 111: case 113: return true;
    default: return false;
    }
}

} // namespace

// --- Busy cursor ---

void BeginChartBusy(ChartArea* area) {
    ChartGlobals* chart = Chart();
    if (!chart) return;
    // Only the outermost begin shows the watch, and not while a tip is up for the given area. The
    // count rises either way, so each begin still needs its end.
    if (chart->busyNesting++ == 0 && !(area && area->tipShown)) ShowCursorOf(kWatchCursor);
}

void EndChartBusy(int16_t cursor) {
    ChartGlobals* chart = Chart();
    if (!chart) return;
    // An end without a begin only sets the cursor: the count never goes
    // below 0.
    if (chart->busyNesting > 0 && --chart->busyNesting > 0) return;
    if (cursor == kArrowCursor) ShowArrow();
    else ShowCursorOf(cursor);
}

int16_t ChartMenuIndexOfId(int16_t menuID) {
    for (int16_t n = 1; n <= kChartMenuCount; n++)
        if (const Handle menu = MenuAt(n); menu && Info(menu)->menuID == menuID) return n;
    return 0;
}

WindowPtr CreateChartEditorWindow(ChartArea* area) {
    ChartGlobals* chart = Chart();
    const WindowPtr front = TbxFrontWindow();
    Rect bounds = TbxScreenBounds();
    // The editor opens on the screen that holds the front window. Without a front window, or a
    // screen found for it, the general screen bounds are used.
    if (front) {
        const Rect r = TbxWindowStructureRect(front);
        if (const GDHandle screen = BestScreenForRect(&r)) bounds = TbxDerefAs<GDevice>(screen)->gdRect;
    }
    const int16_t drop = int16_t(kMenuBarHeight + 5);
    bounds.top = int16_t(bounds.top + drop);
    bounds.top = int16_t(bounds.top + drop / 2);
    bounds.bottom = int16_t(bounds.bottom + drop / 2);
    TbxInsetRect(&bounds, 10, 10);
    const uint8_t noTitle[1] = {0};
    // The window is made invisible and without a title; EnterChartEditor names it, lays it out and
    // only then shows it.
    const WindowPtr window = chart->colorMode
                                 ? TbxNewCWindow(nullptr, &bounds, noTitle, false, 8, InFrontOfAll(), true, 0)
                                 : TbxNewWindow(nullptr, &bounds, noTitle, false, 8, InFrontOfAll(), true, 0);
    if (!window) return nullptr;
    // IsEditorWindow and FollowFrontWindow recognise the window by this kind, so no editor event
    // would be handled without it.
    TbxSetWindowKind(window, kChartEditorWindowKind);
    (void)area;
    return window;
}

void EnterChartEditor(ChartArea* area) {
    ChartGlobals* chart = Chart();
    // Both the active state and the kind are kept before they are changed; LeaveChartEditor uses
    // them to decide what to restore and whether to save.
    area->savedActive = area->active;
    if (!area->active) {
        area->active = 1;
        if (area->editedText) ActivateTextEdit(area, true, TextObjectRecord(area->editedText));
        RefreshAllMenuItems(area);
    }
    area->savedKind = area->kind;
    area->kind = kAreaInEditorWindow;
    chart->lineMenuFont = 0;
    chart->lineMenuSize = 0;
    ResetMenuDefinitions();
    ConvertCommandKeys(true);
    InstallEditorMenuBar(area);
    SetFileItemText(2);
    if (const Handle view = MenuAt(18)) TbxDisableItem(view, 1);

    // The form's rectangles must be taken here, before SetAreaRectsToPort replaces them with those
    // of the new window.
    gSession = EditorSession{};
    gSession.formLayoutRect = area->layoutRect;
    gSession.formPortVisRect = area->portVisRect;
    area->scrollBarWidth = 16;
    // The bars so far belong to the form's port, so they are removed and new ones made in the
    // editor window at the width just set.
    DisposeScrollBars(area);
    const WindowPtr window = CreateChartEditorWindow(area);
    area->editorWindow = window;
    if (window) {
        TbxSetPort(window);
        TbxSetWTitle(window, area->areaName);
        CreateScrollBars(area, window);
        SetAreaRectsToPort(area, window);
        ReapplyScrollPosition(area);
        FitFollowingCharts(area, 2);
    }
    // The kind is recorded in advance, so FollowFrontWindow sees a change only when some other
    // kind of window comes to the front.
    area->frontWindowKind = kChartEditorWindowKind;
    area->editorMenusOn = 1;
    area->editorSuspended = 0;
    if (window) {
        TbxShowWindow(window);
        TbxSelectWindow(window);
        TbxInvalRect(&window->portRect);
    }
    // This runs after editorWindow is set, because that field is what keeps the editor's own
    // window from being hidden.
    HideProcessWindows(area);
}

void LeaveChartEditor(ChartArea* area) {
    ChartGlobals* chart = Chart();
    // The kind goes back first; the button test below and the final save depend on it.
    area->kind = area->savedKind;
    const bool button = area->kind == kAreaButton;
    const Rect keptFormRect = area->formRect;
    // While the form's view is laid out again, a button area is given a rectangle 300 wide and 150
    // high in place of its own, which returns further down.
    if (button)
        area->formRect = Rect{keptFormRect.top, keptFormRect.left, int16_t(keptFormRect.top + 150),
                              int16_t(keptFormRect.left + 300)};
    RemoveEditorMenuBar(area);
    chart->lineMenuFont = chart->appFont;
    chart->lineMenuSize = 12;
    ConvertCommandKeys(false);
    SetFileItemText(1);
    if (const Handle view = MenuAt(18)) TbxEnableItem(view, 1);

    // The form's port becomes current before the editor window is disposed, so that drawing does
    // not go to a window that is gone.
    if (area->formPort) TbxSetPort(area->formPort);
    DisposeScrollBars(area);
    if (const WindowPtr window = area->editorWindow) {
        TbxHideWindow(window);
        TbxDisposeWindow(window);
        area->editorWindow = nullptr;
    }
    area->scrollBarWidth = 13;
    // The saved rectangles must be back before the layout below, which would otherwise still use
    // the size of the closed window.
    area->layoutRect = gSession.formLayoutRect;
    area->portVisRect = gSession.formPortVisRect;
    if (area->formPort) {
        CreateScrollBars(area, area->formPort);
        RelayoutAreaView(area);
        ReapplyScrollPosition(area);
        FitFollowingCharts(area, 2);
        TbxInvalRect(&area->formPort->portRect);
    }
    if (button) area->formRect = keptFormRect;
    // An area that was inactive before the editor opened becomes inactive again, along with any
    // text being edited in it.
    if (!area->savedActive) {
        area->active = 0;
        if (area->editedText) ActivateTextEdit(area, false, TextObjectRecord(area->editedText));
    }
    ShowHiddenWindows(area);
    // An area that was active in its form is not written here, unless it is a button.
    if (!area->savedActive || area->kind == kAreaButton) SaveAreaToField(area);
    gSession = EditorSession{};
}

void RunChartEventLoop(ChartArea* area) {
    ChartGlobals* chart = Chart();
    const Handle self = AreaHandleOf(area);
    Handle mouseRegion = chart->useWaitNextEvent ? TbxNewRgn() : 0;
    while (area->editorWanted) {
        // This is set again on every pass, in case handling an event made another area current.
        if (self) chart->currentArea = self;
        // The count changes when the clipboard gets new contents, so what the chart remembers of
        // the old contents is dropped.
        if (const int16_t count = TbxInfoScrap(); count != chart->scrapCount) {
            ClearClipboardState();
            chart->scrapCount = count;
        }
        if (chart->scriptCount > 1) {
            const int16_t script = int16_t(TbxGetScriptManagerVariable(22));
            if (script != area->keyScript) area->keyScript = script;
        }
        ToolboxEvent event{};
        const bool headless = !win32::PersonAtScreen();
        // If no window could be made, it counts as drawn; otherwise a run with nobody at the
        // screen would wait for a drawing that cannot come.
        const bool shown = gSession.drawn || !area->editorWindow;
        if (headless && shown && EventQueueCount() == 0 && !TbxEventAvail(kEveryEvent, &event)) {
            // Nobody is there to close the window: it closes as its close
            // box would close it.
            area->editorWanted = 0;
            break;
        }
        // Rulers need passes without a pause, so that their marks follow the mouse. Edited text
        // wakes twice per caret interval to blink. With nobody at the screen the wait must be 0,
        // or it would block and the closing test above would not be reached.
        uint32_t sleep = kSleepLong;
        if (area->editorSuspended) sleep = kSleepLong;
        else if (area->settings[kSetHRuler] || area->settings[kSetVRuler]) sleep = 0;
        else if (area->editedText) sleep = TbxGetCaretTime() / 2;
        if (headless) sleep = 0;
        bool got;
        if (chart->useWaitNextEvent) {
            got = TbxWaitNextEvent(kEveryEvent, &event, sleep, mouseRegion);
        } else {
            // The older event call gives no time to the system by itself, so that is done first.
            TbxSystemTask();
            got = TbxGetNextEvent(kEveryEvent, &event);
        }
        if (got) {
            // The code is cleared before the event, so that what is reported afterwards comes from
            // this event alone.
            area->actionCode = 0;
            DispatchChartEditorEvent(area, &event);
            if (area->menusStale) {
                area->menusStale = 0;
                UpdateEditorMenus(area);
            }
            if (area->actionCode) ReportAreaAction(area);
            // The event may have opened or closed a window, so menus and cursor are matched to the
            // front window afterwards.
            FollowFrontWindow(area);
            SetEditorCursor(area, event.where);
        } else {
            // A window the layer never asked to draw is drawn once, so that
            // a headless run sees it and ends.
            if (headless && !shown) RedrawEditorWindow(area, area->editorWindow);
            IdleStep(area, &event);
            SetEditorCursor(area, event.where);
            WindowPtr dialog = nullptr;
            int16_t item = 0;
            // Dialogs need the empty events as well, to blink the caret in their text fields.
            if (TbxIsDialogEvent(&event)) TbxDialogSelect(&event, &dialog, &item);
        }
    }
    if (mouseRegion) TbxDisposeRgn(mouseRegion);
}

void DispatchChartEditorEvent(ChartArea* area, const ToolboxEvent* event) {
    // The message is a window reference only for update and activate events; for the others the
    // value goes unused.
    const WindowPtr window = reinterpret_cast<WindowPtr>(TbxWindowFromReference(event->message));
    if (TbxIsDialogEvent(event)) {
        // A dialog takes its own update events, so the depth is checked here before
        // TbxDialogSelect uses this one up.
        if (event->kind == kUpdateEvent) CheckScreenDepth(area);
        WindowPtr dialog = nullptr;
        int16_t item = 0;
        TbxDialogSelect(event, &dialog, &item);
        return;
    }
    switch (event->kind) {
    case kNullEvent: IdleStep(area, event); break;
    case kMouseDown: HandleChartMouseDown(area, event); break;
    case kKeyDown:
    case kAutoKey:
        // The low byte is the character and the next one the key code: 0x7301 gives character 1
        // and key code 115.
        HandleChartKeyDown(area, uint8_t(event->message & 0xFF), uint8_t(event->message >> 8 & 0xFF),
                           event->modifiers);
        break;
    case kUpdateEvent:
        if (IsEditorWindow(area, window)) {
            CheckScreenDepth(area);
            RedrawEditorWindow(area, window);
        } else if (window) {
            // The empty pair clears the window's update region; without it the same event would be
            // sent again and again.
            TbxBeginUpdate(window);
            TbxEndUpdate(window);
        }
        break;
    case kActivateEvent:
        // Bit 0 of the modifiers tells activation from deactivation.
        if (IsEditorWindow(area, window)) ActivateEditorWindow(area, window, event->modifiers & 1);
        break;
    default: break;
    }
}

void HandleChartMouseDown(ChartArea* area, const ToolboxEvent* event) {
    ChartGlobals* chart = Chart();
    WindowPtr window = nullptr;
    const int16_t part = TbxFindWindow(event->where, &window);
    const bool editor = IsEditorWindow(area, window);
    switch (part) {
    case kInMenuBar: {
        chart->commandSource = kCommandFromMenu;
        const int32_t choice = TbxMenuSelect(event->where);
        // The upper half of the choice is the menu's id and the lower half the item: 0x00820003 is
        // item 3 of menu 130. A choice of 0 means that nothing was picked.
        if (choice) GetMenuHandler(area, ChartMenuIndexOfId(int16_t(choice >> 16)), int16_t(choice & 0xFFFF));
        // The title stays highlighted while the command runs and is cleared here, also when
        // nothing was chosen.
        TbxHiliteMenu(0);
        break;
    }
    case kInSysWindow: TbxSystemClick(event, window); break;
    case kInContent:
        if (editor) ClickContent(area, window, event);
        break;
    case kInDrag:
        if (editor) {
            Rect limit = TbxScreenBounds();
            TbxInsetRect(&limit, 4, 4);
            TbxDragWindow(window, event->where, &limit);
        }
        break;
    case kInGrow:
        if (!editor) break;
        // The size box is drawn only together with scroll bars. Without them the corner belongs to
        // the page, and the click goes there.
        if (ScrollBarsShown(area)) {
            const Rect screen = TbxScreenBounds();
            const Rect limits{150, 300, int16_t(screen.bottom - screen.top), int16_t(screen.right - screen.left)};
            const int32_t size = TbxGrowWindow(window, event->where, &limits);
            if (size) {
                // The new height is in the upper half and the width in the lower one: 0x012C0190
                // is 300 high and 400 wide. A size of 0 means no change.
                TbxSizeWindow(window, int16_t(size & 0xFFFF), int16_t(size >> 16), true);
                FollowWindowSize(area, window);
            }
        } else {
            ClickContent(area, window, event);
        }
        break;
    case kInGoAway:
        // The window is not closed here; the loop ends at its next test, and LeaveChartEditor
        // disposes of it.
        if (editor && TbxTrackGoAway(window, event->where) && area->kind == kAreaInEditorWindow) area->editorWanted = 0;
        break;
    case kInZoomIn:
    case kInZoomOut:
        if (editor && TbxTrackBox(window, event->where, part)) {
            TbxZoomWindow(window, part, false);
            FollowWindowSize(area, window);
        }
        break;
    default: break;
    }
}

bool HandleChartKeyDown(ChartArea* area, uint8_t character, uint8_t keyCode, uint16_t modifiers) {
    ChartGlobals* chart = Chart();
    // The scroll keys are taken before anything else, so they move the page even while text is
    // edited or the command key is down.
    if (character == 1 || character == 4 || character == 11 || character == 12) {
        VerticalScrollKey(area, character);
        return true;
    }
    if (character == 16) {
        if (const Handle help = TbxGetResource(MakeFourCharCode("HLP4"), kChartResourceBase)) {
            const Ptr p = TbxDeref(help);
            char file[256] = {0};
            // The resource starts with a length byte. At most 255 characters are copied into 256
            // zeroed bytes, so the name always ends in a zero.
            const uint8_t length = uint8_t(p[0]);
            std::memcpy(file, p + 1, length);
            ShowHelpIndex(file);
            return true;
        }
        TbxSysBeep(1);
        return false;
    }
    // Forward delete is handled as backspace from here on.
    if (character == 127) character = 8;
    const bool command = modifiers & kCommandKey;
    if (command) {
        // With the command key down, editing keys go first, then function keys, then the menus.
        // The option key stops the search before the menus.
        if (HandleEditingKey(area, character, true)) return true;
        if (FunctionKey(area, keyCode)) return true;
        if (modifiers & kOptionKey) return false;
        chart->commandSource = kCommandFromKey;
        // Only the editor's menus stand in the menu bar. An area edited in its form searches the
        // chart menus itself, and only with shift held.
        if (area->kind != kAreaFullEditing) {
            const int32_t choice = TbxMenuKey(character);
            if (!choice) return false;
            GetMenuHandler(area, ChartMenuIndexOfId(int16_t(choice >> 16)), int16_t(choice & 0xFFFF));
            TbxHiliteMenu(0);
            return true;
        }
        return (modifiers & kShiftKey) && ChooseByKeyInForm(area, character);
    }
    // Printable characters, return and tab need a text being edited; without one the key is
    // reported as not handled. A typed key marks the chart as changed.
    if ((character >= 32 && character != 127) || character == 13 || character == 9) {
        if (!area->editedText) return false;
        TypeTextKey(area, area->editedText, character);
        MarkChartChanged(area);
        return true;
    }
    if (HandleEditingKey(area, character, false)) return true;
    return FunctionKey(area, keyCode);
}
