/*
 * Keeps a strip of buttons under the menu bar that stand for menu items, and shows a small text
 * window when the mouse rests on one. Button lists kept per menu, or else the engine's own
 * resource, are turned by BuildToolBarButtons into placed buttons; changes only set
 * ToolBarRedrawMark, and RedrawToolBarOffscreen paints and clears it. TrackToolBarClick rewrites a
 * click on a button into a menu choice inside the same event, while TrackToolTip has to see the
 * events to time, repaint and close the tip. Apart from three globals, the state is the one object
 * behind T().
 */
#include "engine/services/ToolBar.h"

#include "engine/services/EngineGlobals.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Drawing.h"

#include <algorithm>
#include <cstring>

uint8_t ToolBarRedrawMark = 0;
// The tick of the first request since the last painting; later requests leave it alone, so it
// tells how long the bar has been waiting.
uint32_t ToolBarRedrawTick = 0;
void* ToolTipWindow = nullptr;

namespace {

constexpr FourCharCode kMenuIconsType = MakeFourCharCode("Micn");
constexpr FourCharCode kToolChoice = MakeFourCharCode("Tool");
constexpr int16_t kButtonWidth = 24;
// One less than the width: buttons start at 0, 23 and 46, and since ButtonFrame drops the last
// column their frames touch without overlapping.
constexpr int16_t kButtonStep = 23;
constexpr int16_t kMenuGap = 6;
constexpr int16_t kHiddenButtonStep = 4;
constexpr uint32_t kCompareTicks = 30;
// A suppressed tip waits for the mouse to move: its rest starts this far ahead.
constexpr uint32_t kSuppressTicks = 100000;
constexpr int16_t kTipBoxWidth = 400;
constexpr int16_t kTipOffset = 16;
constexpr int16_t kTipTopLimit = 20;
constexpr int16_t kPlainBoxWindow = 2;
const RGBColor kButtonFace = {0xC000, 0xC000, 0xC000};
const RGBColor kButtonLight = {0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor kButtonDark = {0x8000, 0x8000, 0x8000};
const RGBColor kTipBackground = {0xFC00, 0xFC00, 0xA000};
const RGBColor kBlack = {0, 0, 0};
const Point kNoPoint = {-1000, -1000};

// One entry per menu with buttons: its id and the handle of its list (an
// int16 count, then int16 pairs of item and picture).
struct MenuButtons {
    int16_t menuId;
    // Owned by this entry: the struct has no destructor, so whoever removes the entry must dispose
    // the handle too.
    Handle list;
};

struct TipState {
    uint8_t text[256] = {};
    Rect rect = {};
    uint32_t shownTick = 0;
    Point restPoint = kNoPoint;
    // When the mouse came to rest; HideToolTip may set it in the future to hold tips back.
    uint32_t restTick = 0;
    // Drops to 0 once a tip has been up, so that moving along the bar shows the next one without
    // the full wait; a click or key restores it.
    uint32_t restDelay = kToolTipRestTicks;
    bool allowed = true;
};

struct ToolBarState {
    std::vector<MenuButtons> menus;
    WindowPtr window = nullptr;
    std::vector<ToolBarButton> buttons;
    // The menus shown when the buttons were built.
    std::vector<Handle> builtFrom;
    uint32_t compareTick = 0;
    TipState tip;
};

ToolBarState& T() {
    static ToolBarState state;
    return state;
}

// The menus of the menu bar, in order.
std::vector<Handle> MenusShown() {
    std::vector<Handle> menus;
    Handle list = TbxGetMenuBar();
    if (!list) return menus;
    int16_t count;
    std::memcpy(&count, TbxDeref(list), 2);
    for (int16_t i = 0; i < count; ++i) {
        Handle menu;
        // The list holds a count in its first two bytes and handles of 4 bytes from offset 4, so
        // the third menu stands at 12.
        std::memcpy(&menu, TbxDeref(list) + 4 + 4 * i, 4);
        menus.push_back(menu);
    }
    TbxDisposeHandle(list);
    return menus;
}

int16_t IdOf(Handle menu) { return TbxDerefAs<MenuInfo>(menu)->menuID; }

// A menu's pairs: its built list, else the engine's "Micn" of its id
// (whose pictures are picture-library numbers).
std::vector<int16_t> PairsOf(int16_t menuId, bool* library) {
    *library = false;
    std::vector<int16_t> pairs = ToolBarButtonsOfMenu(menuId);
    // An empty built list counts as none, so the resource is used then too.
    if (!pairs.empty()) return pairs;
    Handle icons = TbxGetResource(kMenuIconsType, menuId);
    if (!icons || TbxGetHandleSize(icons) < 2) return pairs;
    int16_t count;
    std::memcpy(&count, TbxDeref(icons), 2);
    // A list whose count is not positive or does not fit the resource is ignored: 3 pairs need 2 +
    // 12 = 14 bytes.
    if (count <= 0 || 2 + 4 * int32_t(count) > TbxGetHandleSize(icons)) return pairs;
    pairs.resize(size_t(2 * count));
    std::memcpy(pairs.data(), TbxDeref(icons) + 2, size_t(4 * count));
    *library = true;
    return pairs;
}

bool ItemEnabled(Handle menu, int16_t item) { return TbxIsItemEnabled(menu, item); }

Rect ButtonFrame(const ToolBarButton& b) { return Rect{6, b.left, 28, int16_t(b.right - 1)}; }

void SetColor(const RGBColor& c) { TbxRGBForeColor(&c); }

// The raised frame of a button, its edges swapped when pressed.
void DrawToolBarButton(const Rect& r, bool pressed, bool inset) {
    if (inset) {
        Rect face = r;
        TbxInsetRect(&face, 1, 1);
        SetColor(kButtonFace);
        TbxPaintRect(&face);
    }
    SetColor(pressed ? kButtonDark : kButtonLight);
    TbxMoveTo(r.left, int16_t(r.bottom - 1));
    TbxLineTo(r.left, r.top);
    TbxLineTo(int16_t(r.right - 1), r.top);
    // Only the colour changes here: the pen is still at the top right corner, where the first two
    // lines left it, and goes on from there.
    SetColor(pressed ? kButtonLight : kButtonDark);
    TbxLineTo(int16_t(r.right - 1), int16_t(r.bottom - 1));
    TbxLineTo(r.left, int16_t(r.bottom - 1));
    SetColor(kBlack);
}

void DrawButtonPicture(const ToolBarButton& b, bool pressed) {
    int16_t inset = pressed ? 2 : 1;
    Rect area{int16_t(6 + inset), int16_t(b.left + inset), int16_t(6 + inset + 18), int16_t(b.left + inset + 19)};
    // A library number names a picture of the library; another positive
    // number the engine's own picture, which the library gives by its
    // negative number.
    const bool shared = b.libraryPicture || b.picture >= 0;
    // A picture of 130 from a built list asks the library for -130; a picture of -130 from a built
    // list is not shared and is read directly as that resource.
    const int16_t number = int16_t(b.libraryPicture ? b.picture : -b.picture);
    Handle picture = shared ? GetLibraryPictureHandle(number, nullptr)
                            : TbxGetResource(MakeFourCharCode("PICT"), int16_t(b.picture));
    // The engine's own menus name pictures an application's library need
    // not have: the engine's picture of that number stands in.
    Handle own = !picture && b.libraryPicture ? TbxGetResource(MakeFourCharCode("PICT"), number) : Handle(0);
    if (picture) {
        TbxDrawPicture(picture, &area);
        if (shared) ReleaseLibraryPictureHandle(number, picture);
    } else if (own) {
        TbxDrawPicture(own, &area);
    } else {
        // No picture yet: an empty frame stands for it.
        SetColor(kButtonDark);
        TbxFrameRect(&area);
        SetColor(kBlack);
    }
    if (!b.enabled) {
        // Dimmed: every other pixel in the face colour.
        Pattern grey;
        for (int i = 0; i < 8; ++i) grey.pat[i] = (i & 1) ? 0xAA : 0x55;
        TbxPenPat(&grey);
        // Only the pattern's set pixels take the face colour: the others
        // keep the picture.
        TbxPenMode(kPatOr);
        SetColor(kButtonFace);
        TbxPaintRect(&area);
        TbxPenNormal();
        SetColor(kBlack);
    }
}

void DrawButton(const ToolBarButton& b, bool pressed) {
    Rect frame = ButtonFrame(b);
    DrawToolBarButton(frame, pressed, true);
    DrawButtonPicture(b, pressed);
}

Point LocalOf(WindowPtr window, Point global) {
    GrafPtr saved;
    TbxGetPort(&saved);
    // The conversion works on the current port, so the window is made current for it and the old
    // port put back.
    TbxSetPort(window);
    TbxGlobalToLocal(&global);
    TbxSetPort(saved);
    return global;
}

bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// The sensitive part is narrower than the button: one from 0 to 24 takes columns 2 to 19, and its
// neighbour at 23 starts at 25. The result points into the button list and must not be used after
// a rebuild.
const ToolBarButton* ButtonAt(Point local, int16_t top, int16_t bottom) {
    for (const ToolBarButton& b : T().buttons)
        if (b.shown && InRect(local, Rect{top, int16_t(b.left + 2), bottom, int16_t(b.right - 4)})) return &b;
    return nullptr;
}

// The bar's window while it is one of the window list (a window the layer
// closed behind the bar's back is not drawn in).
WindowPtr LiveBar() {
    WindowPtr window = T().window;
    return window && TbxIsWindow(window) ? window : nullptr;
}

void RequestRedraw() {
    if (!ToolBarRedrawMark) ToolBarRedrawTick = TbxTickCount();
    ToolBarRedrawMark = 1;
}

void DrawTip() {
    WindowPtr window = static_cast<WindowPtr>(ToolTipWindow);
    if (!window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Rect all = window->portRect;
    TbxRGBBackColor(&kTipBackground);
    TbxEraseRect(&all);
    TbxTextFont(gShell.fonts.otherFont);
    TbxTextSize(gShell.fonts.otherSize);
    TbxTextFace(0);
    Rect box = all;
    TbxInsetRect(&box, 2, 2);
    SetColor(kBlack);
    DrawTextInBox(T().tip.text + 1, T().tip.text[0], &box, -2);
    TbxFlushPortDrawing(window);
    TbxSetPort(saved);
}

// Inside the screen, and not above the menu bar's height.
void PlaceTipOnScreen(Rect* r) {
    Rect screen = TbxScreenBounds();
    // Right and bottom come first so that left and top win when a tip is larger than the screen.
    // With the screen's right edge at 800, a tip from 700 to 850 moves to 650 to 800.
    if (r->right > screen.right) TbxOffsetRect(r, int16_t(screen.right - r->right), 0);
    if (r->bottom > screen.bottom) TbxOffsetRect(r, 0, int16_t(screen.bottom - r->bottom));
    if (r->left < screen.left) TbxOffsetRect(r, int16_t(screen.left - r->left), 0);
    if (r->top < screen.top + kTipTopLimit) TbxOffsetRect(r, 0, int16_t(screen.top + kTipTopLimit - r->top));
}

void ShowButtonTip(Point global) {
    WindowPtr window = LiveBar();
    if (!window) return;
    const ToolBarButton* b = ButtonAt(LocalOf(window, global), 6, 22);
    if (!b) return;
    uint8_t text[256] = {};
    // A menu loaded by id is asked first for the item's text and disposed at once; the menu in use
    // is asked only when that gives nothing.
    if (Handle engineMenu = TbxGetMenu(b->menuId)) {
        TbxGetMenuItemText(engineMenu, b->item, text);
        TbxDisposeMenu(engineMenu);
    }
    if (!text[0])
        if (Handle menu = TbxGetMenuHandle(b->menuId)) TbxGetMenuItemText(menu, b->item, text);
    GrafPtr saved;
    TbxGetPort(&saved);
    // ShowToolTip converts the frame from the current port's coordinates, so the bar must be
    // current here.
    TbxSetPort(window);
    Rect r = ButtonFrame(*b);
    ShowToolTip(text, &r, 0, 0);
    TbxSetPort(saved);
}

} // namespace

// --- The per-menu button lists ---

void SetMenuToolBarButtons(int16_t menuId, const std::vector<int16_t>* pairs) {
    // Removing first keeps one list per menu, and is all that happens for null pairs. If the new
    // handle cannot be had, the old list is already gone.
    RemoveToolBarButtonsOfMenu(menuId);
    if (!pairs) return;
    // An odd last value is dropped: 5 values make 2 pairs and a handle of 10 bytes.
    int16_t count = int16_t(pairs->size() / 2);
    Handle list = TbxNewHandle(int32_t(2 + 4 * count));
    if (!list) return;
    std::memcpy(TbxDeref(list), &count, 2);
    std::memcpy(TbxDeref(list) + 2, pairs->data(), size_t(4 * count));
    T().menus.push_back({menuId, list});
    if (T().window) RebuildToolBarButtons();
}

void RemoveToolBarButtonsOfMenu(int16_t menuId) {
    std::vector<MenuButtons>& menus = T().menus;
    for (size_t i = 0; i < menus.size(); ++i)
        if (menus[i].menuId == menuId) {
            TbxDisposeHandle(menus[i].list);
            menus.erase(menus.begin() + std::ptrdiff_t(i));
            if (T().window) RebuildToolBarButtons();
            return;
        }
}

int16_t ToolBarMenuListCount() { return int16_t(T().menus.size()); }

std::vector<int16_t> ToolBarButtonsOfMenu(int16_t menuId) {
    for (const MenuButtons& m : T().menus)
        if (m.menuId == menuId) {
            int16_t count;
            std::memcpy(&count, TbxDeref(m.list), 2);
            std::vector<int16_t> pairs(size_t(2 * count));
            std::memcpy(pairs.data(), TbxDeref(m.list) + 2, size_t(4 * count));
            return pairs;
        }
    return {};
}

// --- The bar ---

void* ToolBarWindow() { return T().window; }

void SetToolBarWindow(void* window) { T().window = static_cast<WindowPtr>(window); }

void CreateToolBarWindow() {
    ToolBarState& t = T();
    if (LiveBar()) return;
    Rect screen = TbxScreenBounds();
    Rect r{int16_t(kMenuBarHeight - 1), 0, int16_t(kMenuBarHeight + kToolBarHeight - 1), screen.right};
    GrafPtr saved;
    TbxGetPort(&saved);
    t.window = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\007ToolBar"), true, kPlainBoxWindow,
                            InFrontOfAll(), false, 0);
    if (!t.window) return;
    // The bar belongs to no process.
    WindowRegistryEntry* entry = nullptr;
    if (FindWindowProcessEntry(t.window, &entry)) {
        entry->owner = 0;
        entry->flag = 0;
    }
    TbxSetPort(saved);
    // The frame's document area moves down to make room for the bar.
    AdjustFrameForToolBar(kToolBarHeight);
    RebuildToolBarButtons();
}

void CloseToolBarWindow() {
    ToolBarState& t = T();
    WindowPtr window = LiveBar();
    t.window = nullptr;
    if (!window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxDisposeWindow(window);
    AdjustFrameForToolBar(int16_t(-kToolBarHeight));
    t.builtFrom.clear();
    t.buttons.clear();
    // The saved port may have been the bar itself, which no longer exists.
    if (saved != window) TbxSetPort(saved);
}

void BuildToolBarButtons() {
    ToolBarState& t = T();
    t.builtFrom = MenusShown();
    t.buttons.clear();
    int16_t x = 0, previousMenu = 0;
    for (Handle menu : t.builtFrom) {
        int16_t menuId = IdOf(menu);
        bool library;
        std::vector<int16_t> pairs = PairsOf(menuId, &library);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            ToolBarButton b{};
            b.menuId = menuId;
            b.item = pairs[i];
            b.enabled = ItemEnabled(menu, b.item) ? 1 : 0;
            int16_t key = 0;
            TbxGetItemCmd(menu, b.item, &key);
            // Item 0 and items that open a submenu get an entry but no visible button.
            b.shown = b.item != 0 && key != kSubmenuKey;
            b.libraryPicture = library ? 1 : 0;
            b.picture = pairs[i + 1];
            if (b.shown) {
                // The gap comes only between shown buttons of different menus: after two buttons
                // of the first menu x is 46, and the next menu's first button starts at 52.
                if (previousMenu && previousMenu != menuId) x = int16_t(x + kMenuGap);
                b.left = x;
                b.right = int16_t(x + kButtonWidth);
                x = int16_t(x + kButtonStep);
                previousMenu = menuId;
            } else {
                int16_t submenu = 0;
                TbxGetItemMark(menu, b.item, &submenu);
                // For a submenu item the mark holds the submenu's id, which is kept in the picture
                // field of the hidden button.
                b.picture = submenu;
                b.left = b.right = x;
                x = int16_t(x + kHiddenButtonStep);
            }
            t.buttons.push_back(b);
        }
    }
}

void RebuildToolBarButtons() {
    BuildToolBarButtons();
    RequestRedraw();
}

const std::vector<ToolBarButton>& ToolBarButtons() { return T().buttons; }

void UpdateToolBarForMenuBar() {
    ToolBarState& t = T();
    if (!LiveBar()) return;
    uint32_t now = TbxTickCount();
    // Unsigned subtraction survives a wrap of the tick count: 5 less 0xFFFFFFF0 is 21, still under
    // 30.
    if (t.compareTick && now - t.compareTick < kCompareTicks) return;
    t.compareTick = now ? now : 1;
    // Handles are compared in order, which catches menus added, removed or moved; a changed button
    // list needs no test here, as its setters rebuild.
    if (MenusShown() != t.builtFrom) {
        RebuildToolBarButtons();
        return;
    }
    bool changed = false;
    for (ToolBarButton& b : t.buttons) {
        if (!b.shown) continue;
        Handle menu = TbxGetMenuHandle(b.menuId);
        uint8_t enabled = menu && ItemEnabled(menu, b.item) ? 1 : 0;
        changed = changed || enabled != b.enabled;
        b.enabled = enabled;
    }
    if (changed) RequestRedraw();
}

void RedrawToolBarOffscreen() {
    WindowPtr window = LiveBar();
    if (!window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Rect all = window->portRect;
    TbxRGBBackColor(&kButtonFace);
    TbxEraseRect(&all);
    SetColor(kButtonDark);
    TbxMoveTo(all.left, 0);
    TbxLineTo(int16_t(all.right - 1), 0);
    SetColor(kButtonLight);
    TbxMoveTo(all.left, 1);
    TbxLineTo(int16_t(all.right - 1), 1);
    SetColor(kBlack);
    for (const ToolBarButton& b : T().buttons)
        if (b.shown) DrawButton(b, false);
    TbxFlushPortDrawing(window);
    TbxSetPort(saved);
    // Cleared after the painting; without a live bar the function has returned early and the mark
    // stays set.
    ToolBarRedrawMark = 0;
}

void TrackToolBarClick(ToolboxEvent* event) {
    WindowPtr window = LiveBar();
    if (!window || !event) return;
    // The click zone is rows 3 to 28, taller than the rows 6 to 21 that ShowButtonTip uses. A miss
    // or a disabled button leaves the event as it came.
    const ToolBarButton* hit = ButtonAt(LocalOf(window, event->where), 3, 29);
    if (!hit || !hit->enabled) return;
    // A copy, because the pointer leads into the button list and a rebuild while the mouse is held
    // would leave it dangling.
    ToolBarButton b = *hit;
    Rect inside{3, int16_t(b.left + 2), 29, int16_t(b.right - 4)};
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    DrawButton(b, true);
    bool in = true;
    Point mouse = event->where;
    while (TbxStillDown()) {
        TbxGetMouse(&mouse);
        bool now = InRect(LocalOf(window, mouse), inside);
        if (now != in) DrawButton(b, now);
        in = now;
    }
    TbxGetMouse(&mouse);
    in = InRect(LocalOf(window, mouse), inside);
    DrawButton(b, false);
    TbxFlushPortDrawing(window);
    TbxSetPort(saved);
    if (!in) {
        // Released outside: nothing is chosen and the click goes no further.
        event->kind = kNullEvent;
        return;
    }
    event->kind = kMouseDown;
    event->message = kToolChoice;
    // The menu id goes in the high half and the item in the low: menu 130, item 3 give 0x00820003.
    // The 16-bit casts stop the sign of a negative item from spilling into the menu's half.
    event->when = uint32_t(uint16_t(b.menuId)) << 16 | uint16_t(b.item);
    event->where = Point{-1, -1};
}

// --- Tool tips ---

void ShowToolTip(const uint8_t* text, const Rect* rect, int16_t h, int16_t v) {
    TipState& tip = T().tip;
    if (!tip.allowed || ToolTipWindow || !text || TbxTestInputFlag()) return;
    std::memcpy(tip.text, text, size_t(text[0]) + 1);
    if (rect) {
        // The rectangle comes in the current port's coordinates and is kept in global ones, as
        // TrackToolTip tests it against the global mouse.
        Point topLeft{rect->top, rect->left}, bottomRight{rect->bottom, rect->right};
        TbxLocalToGlobal(&topLeft);
        TbxLocalToGlobal(&bottomRight);
        tip.rect = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
    } else {
        tip.rect = Rect{};
    }
    Point at{v, h};
    if (h == 0 && v == 0) {
        TbxGetMouse(&at);
        at.h = int16_t(at.h + kTipOffset);
        at.v = int16_t(at.v + kTipOffset);
    }
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxTextFont(gShell.fonts.otherFont);
    TbxTextSize(gShell.fonts.otherSize);
    TbxTextFace(0);
    int16_t widest = 0, height = 0;
    MeasureTextInBox(tip.text + 1, tip.text[0], &widest, &height, kTipBoxWidth);
    Rect r{at.v, at.h, int16_t(at.v + height + 4), int16_t(at.h + widest + 4)};
    PlaceTipOnScreen(&r);
    WindowPtr window = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\004Tips"), true, kPlainBoxWindow,
                                    InFrontOfAll(), false, 0);
    TbxSetPort(saved);
    if (!window) return;
    ToolTipWindow = window;
    tip.shownTick = TbxTickCount();
    DrawTip();
}

const uint8_t* ToolTipText() { return T().tip.text; }

void HideToolTip(bool suppress) {
    TipState& tip = T().tip;
    if (WindowPtr window = static_cast<WindowPtr>(ToolTipWindow)) {
        ToolTipWindow = nullptr;
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxDisposeWindow(window);
        if (saved != window) TbxSetPort(saved);
    }
    if (suppress) {
        // The mouse point is kept and the rest begins 100000 ticks ahead, so ShouldShowToolTip
        // goes on answering no while the mouse stays there; a move starts a normal rest.
        tip.restTick = TbxTickCount() + kSuppressTicks;
    } else {
        // Forgetting the point makes the next check count as a move and start a new rest.
        tip.restPoint = kNoPoint;
        tip.restTick = TbxTickCount();
    }
}

bool ShouldShowToolTip() {
    TipState& tip = T().tip;
    Point mouse;
    TbxGetMouse(&mouse);
    uint32_t now = TbxTickCount();
    if (mouse.h == tip.restPoint.h && mouse.v == tip.restPoint.v) {
        if (ToolTipWindow) return false;
        // Compared as signed: for a rest that starts in the future, 1000 - 101000 = -100000 gives
        // no, where an unsigned difference would be huge.
        return int32_t(now - tip.restTick) > int32_t(tip.restDelay);
    }
    tip.restPoint = mouse;
    tip.restTick = now;
    return false;
}

void TrackToolTip(ToolboxEvent* event) {
    if (!event) return;
    // A window closed elsewhere must be forgotten before the tests below use it.
    if (ToolTipWindow && !TbxIsWindow(static_cast<WindowPtr>(ToolTipWindow))) ToolTipWindow = nullptr;
    TipState& tip = T().tip;
    switch (event->kind) {
    case kMouseDown:
    case kKeyDown:
    case kAutoKey:
        HideToolTip(true);
        tip.restDelay = kToolTipRestTicks;
        return;
    case kUpdateEvent:
        if (ToolTipWindow && TbxWindowFromReference(event->message) == ToolTipWindow) {
            WindowPtr window = static_cast<WindowPtr>(ToolTipWindow);
            // Beginning and ending the update clears the window's update region, without which the
            // same update event would keep coming.
            TbxBeginUpdate(window);
            DrawTip();
            TbxEndUpdate(window);
            event->kind = kNullEvent;
            return;
        }
        break;
    default: break;
    }
    if (ToolTipWindow) {
        tip.restDelay = 0;
        Point mouse;
        TbxGetMouse(&mouse);
        // A tip that timed out is suppressed so that it does not reappear under a still mouse; one
        // the mouse has left is not, so the next button can soon show its own.
        if (TbxTickCount() - tip.shownTick > kToolTipShownTicks)
            HideToolTip(true);
        else if (!InRect(mouse, tip.rect))
            HideToolTip(false);
        return;
    }
    WindowPtr bar = LiveBar();
    // ShouldShowToolTip also records where the mouse is, so it is called for the whole screen and
    // the test for the bar's area comes after it.
    if (!bar || !ShouldShowToolTip()) return;
    Point mouse;
    TbxGetMouse(&mouse);
    Point local = LocalOf(bar, mouse);
    if (local.v >= 0 && local.v < kToolBarHeight && local.h >= 0 && local.h < bar->portRect.right) ShowButtonTip(mouse);
}

// Stops new tips only; one already up stays until it is hidden.
void SetToolTipsAllowed(bool allowed) { T().tip.allowed = allowed; }

void ResetToolBarState() {
    // The tip goes first because HideToolTip writes into the state that is replaced below, and the
    // bar goes before the lists its buttons were built from.
    HideToolTip(false);
    CloseToolBarWindow();
    ToolBarState& t = T();
    for (MenuButtons& m : t.menus) TbxDisposeHandle(m.list);
    t.menus.clear();
    t.compareTick = 0;
    t.tip = TipState{};
    ToolBarRedrawMark = 0;
    ToolBarRedrawTick = 0;
}
