#include "platform/toolbox/MenuTracking.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Raster.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kItemHeight = 18;
constexpr int32_t kSeparatorHeight = 8;
constexpr int32_t kMarkColumn = 18;
constexpr uint32_t kDisabledInk = 0x808080;

struct ItemBox {
    int16_t item;
    int32_t top, bottom; // in the menu's picture
    bool separator;
};

// A menu as it is shown: its picture, where it is, and its items' rows.
struct ShownMenu {
    Handle menu = 0;
    Surface picture;
    Point topLeft{0, 0};
    std::vector<ItemBox> items;
    int16_t highlighted = 0;

    Rect Box() const {
        return Rect{topLeft.v, topLeft.h, int16_t(topLeft.v + picture.height), int16_t(topLeft.h + picture.width)};
    }
};

bool IsSeparator(const uint8_t* text) {
    return text[0] >= 1 && (text[1] == '-' || (text[0] >= 2 && text[1] == '(' && text[2] == '-'));
}

bool OpensSubmenu(Handle menu, int16_t item) {
    int16_t key = 0;
    TbxGetItemCmd(menu, item, &key);
    return key == kSubmenuKey;
}

bool Choosable(Handle menu, int16_t item) {
    uint8_t text[256];
    TbxGetMenuItemText(menu, item, text);
    return item >= 1 && !IsSeparator(text) && !OpensSubmenu(menu, item) && TbxIsItemEnabled(menu, item);
}

// Lays the menu's items out and draws them (the highlighted one inverted).
void Draw(ShownMenu& shown) {
    Handle menu = shown.menu;
    const int16_t count = TbxCountMItems(menu);
    int32_t ascent = 12, descent = 3;
    SystemTextMetrics(&ascent, &descent);
    int32_t textWidth = 0, keyWidth = 0;
    uint8_t text[256];
    for (int16_t item = 1; item <= count; ++item) {
        TbxGetMenuItemText(menu, item, text);
        textWidth = std::max(textWidth, SystemTextWidth(text + 1, text[0]));
        int16_t key = 0;
        TbxGetItemCmd(menu, item, &key);
        if (key && key != kSubmenuKey) {
            const uint8_t label[] = {'C', 't', 'r', 'l', '+', uint8_t(key)};
            keyWidth = std::max(keyWidth, SystemTextWidth(label, 6) + 16);
        }
    }
    shown.items.clear();
    int32_t y = 1;
    for (int16_t item = 1; item <= count; ++item) {
        TbxGetMenuItemText(menu, item, text);
        bool separator = IsSeparator(text);
        int32_t height = separator ? kSeparatorHeight : kItemHeight;
        shown.items.push_back({item, y, y + height, separator});
        y += height;
    }
    int32_t width = std::max<int32_t>(kMarkColumn + textWidth + keyWidth + 12, 60);
    int32_t height = std::max<int32_t>(y + 1, kItemHeight);
    if (shown.picture.width != width || shown.picture.height != height) ResizeSurface(shown.picture, width, height);
    Surface& s = shown.picture;
    FillRect(s, 0, 0, width, height, SolidPaint(0), nullptr);
    FillRect(s, 1, 1, width - 1, height - 1, SolidPaint(0xFFFFFF), nullptr);
    for (const ItemBox& box : shown.items) {
        if (box.separator) {
            int32_t middle = (box.top + box.bottom) / 2;
            FillRect(s, 1, middle, width - 1, middle + 1, SolidPaint(kDisabledInk), nullptr);
            continue;
        }
        TbxGetMenuItemText(menu, box.item, text);
        const bool enabled = TbxIsItemEnabled(menu, box.item);
        const bool lit = box.item == shown.highlighted;
        if (lit) FillRect(s, 1, box.top, width - 1, box.bottom, SolidPaint(0), nullptr);
        const uint32_t ink = lit ? 0xFFFFFF : enabled ? 0 : kDisabledInk;
        const int32_t baseline = box.top + (kItemHeight - ascent - descent) / 2 + ascent;
        DrawSystemTextInto(s, kMarkColumn, baseline, text + 1, text[0], ink);
        int16_t mark = 0, key = 0;
        TbxGetItemMark(menu, box.item, &mark);
        TbxGetItemCmd(menu, box.item, &key);
        if (mark && !OpensSubmenu(menu, box.item)) {
            // A check mark as two strokes; any other mark as its character.
            if (mark == kCheckMarkCharacter) {
                const int32_t cx = 5, cy = box.top + kItemHeight / 2;
                PlotLine(s, cx, cy, cx + 3, cy + 3, SolidPaint(ink), nullptr);
                PlotLine(s, cx + 3, cy + 3, cx + 10, cy - 4, SolidPaint(ink), nullptr);
            } else {
                const uint8_t character = uint8_t(mark);
                DrawSystemTextInto(s, 5, baseline, &character, 1, ink);
            }
        }
        if (OpensSubmenu(menu, box.item)) {
            const int32_t cx = width - 12, cy = box.top + kItemHeight / 2;
            for (int32_t i = 0; i < 4; ++i) FillRect(s, cx + i, cy - 4 + i, cx + i + 1, cy + 5 - i, SolidPaint(ink), nullptr);
        } else if (key) {
            const uint8_t label[] = {'C', 't', 'r', 'l', '+', uint8_t(key)};
            DrawSystemTextInto(s, width - 8 - SystemTextWidth(label, 6), baseline, label, 6, ink);
        }
    }
}

// The item under the global point (0 for none).
int16_t ItemAt(const ShownMenu& shown, Point where) {
    const Rect box = shown.Box();
    if (where.h < box.left || where.h >= box.right || where.v < box.top || where.v >= box.bottom) return 0;
    const int32_t y = where.v - box.top;
    for (const ItemBox& item : shown.items)
        if (y >= item.top && y < item.bottom) return item.separator ? 0 : item.item;
    return 0;
}

bool Inside(Point where, const Rect& r) {
    return where.h >= r.left && where.h < r.right && where.v >= r.top && where.v < r.bottom;
}

// Shows the menu as the screen's tracked menu (null: none).
void Show(ShownMenu* shown) {
    if (shown) SetTrackedMenuImage(&shown->picture, shown->topLeft);
    else SetTrackedMenuImage(nullptr, Point{0, 0});
}

// Follows the pointer over the open menu: the item under it is highlighted.
void Hover(ShownMenu& shown, Point mouse) {
    int16_t item = ItemAt(shown, mouse);
    if (item && !Choosable(shown.menu, item)) item = 0;
    if (item == shown.highlighted) return;
    shown.highlighted = item;
    Draw(shown);
    Show(&shown);
}

// Waits a tick, or until an event comes: the pointer is followed as the
// display moves it. With a clock run by hand nothing more can come: false.
bool WaitATick() { return EventQueueWaitATick(); }

// Polls of a held button, with the clock run by hand, that may find the
// pointer where it was before the tracking gives up.
constexpr int kMostIdlePolls = 1000;

// The events of the open menu's second phase: a press, a key.
constexpr int16_t kClickOrKey = (1 << kMouseDown) | (1 << kKeyDown) | (1 << kAutoKey);

// What a tracking pass decided.
enum class Outcome { chosen, stayOpen, closed };

// The common tracking: `place` opens the menu that belongs under the
// pointer (the bar's title under it, or keeps the pop-up) and answers
// whether the pointer is over the place the menu opened from.
template <typename Place> int32_t Track(ShownMenu& shown, Place place, Point start) {
    int32_t answer = 0;
    Point mouse = start;
    bool sticky = false;
    for (;;) {
        // Held: the menu and item follow the pointer until the release.
        // (With a clock run by hand the pointer moves only by its script:
        // a loop that stops meeting new steps gives up.)
        for (int unchanged = 0; TbxStillDown() && unchanged < kMostIdlePolls;) {
            Point now;
            TbxGetMouse(&now);
            unchanged = now.h == mouse.h && now.v == mouse.v ? unchanged + 1 : 0;
            mouse = now;
            place(mouse);
            if (shown.menu) Hover(shown, mouse);
            if (WaitATick()) unchanged = 0;
        }
        ToolboxEvent up{};
        if (EventQueueTake(int16_t(1 << kMouseUp), &up, true)) mouse = up.where;
        else TbxGetMouse(&mouse);
        bool onPlace = place(mouse);
        if (shown.menu) Hover(shown, mouse);
        if (shown.menu && shown.highlighted) {
            answer = int32_t(uint32_t(uint16_t(TbxDerefAs<MenuInfo>(shown.menu)->menuID)) << 16 |
                             uint32_t(shown.highlighted));
            break;
        }
        // A click released where it began leaves the menu open.
        if (!shown.menu || !onPlace || sticky) break;
        sticky = true;
        bool pressed = false;
        while (!pressed) {
            ToolboxEvent event{};
            if (EventQueueTake(kClickOrKey, &event, true)) {
                if (event.kind == kMouseDown) {
                    mouse = event.where;
                    place(mouse);
                    Hover(shown, mouse);
                    if (!ItemAt(shown, mouse) && !place(mouse)) return 0;
                    pressed = true;
                    continue;
                }
                const uint8_t character = uint8_t(event.message & 0xFF);
                if (character == 27) return 0;
                if ((character == 13 || character == 3) && shown.highlighted)
                    return int32_t(uint32_t(uint16_t(TbxDerefAs<MenuInfo>(shown.menu)->menuID)) << 16 |
                                   uint32_t(shown.highlighted));
                continue;
            }
            TbxGetMouse(&mouse);
            Hover(shown, mouse);
            if (!WaitATick() && EventQueueCount() == 0) return 0;
        }
    }
    return answer;
}

} // namespace

int32_t TrackMenuBarChoice(Point start) {
    const std::vector<MenuBarTitle> titles = MenuBarTitles();
    ShownMenu shown;
    int16_t openTitle = -1;
    // Opens the menu of the title under the pointer; whether the pointer is
    // on the open title.
    auto place = [&](Point mouse) {
        for (int16_t i = 0; i < int16_t(titles.size()); ++i) {
            if (!Inside(mouse, titles[size_t(i)].box)) continue;
            if (i != openTitle) {
                openTitle = i;
                Handle menu = titles[size_t(i)].menu;
                TbxHiliteMenu(TbxDerefAs<MenuInfo>(menu)->menuID);
                if (TbxIsItemEnabled(menu, 0) && TbxCountMItems(menu) > 0) {
                    shown.menu = menu;
                    shown.highlighted = 0;
                    shown.topLeft = Point{int16_t(kMenuBarHeight - 1), titles[size_t(i)].box.left};
                    Draw(shown);
                    Show(&shown);
                } else {
                    shown.menu = 0;
                    Show(nullptr);
                }
            }
            return true;
        }
        return false;
    };
    place(start);
    int32_t answer = openTitle >= 0 ? Track(shown, place, start) : 0;
    Show(nullptr);
    if (!answer) TbxHiliteMenu(0);
    return answer;
}

int32_t TrackPopUpChoice(Handle menu, Point where, int16_t popUpItem) {
    if (!menu || TbxCountMItems(menu) == 0) return 0;
    ShownMenu shown;
    shown.menu = menu;
    Draw(shown);
    // The item popped up on lies under the point; the menu stays on the
    // screen.
    int32_t top = where.v;
    for (const ItemBox& box : shown.items)
        if (box.item == std::max<int16_t>(popUpItem, 1)) top = where.v - box.top;
    const Rect screen = TbxScreenBounds();
    top = std::clamp<int32_t>(top, screen.top + kMenuBarHeight, std::max<int32_t>(screen.top + kMenuBarHeight, screen.bottom - shown.picture.height));
    const int32_t left = std::clamp<int32_t>(where.h, screen.left, std::max<int32_t>(screen.left, screen.right - shown.picture.width));
    shown.topLeft = Point{int16_t(top), int16_t(left)};
    Show(&shown);
    // The pointer where the press began: a release near it leaves the menu
    // open.
    Point start{};
    TbxGetMouse(&start);
    auto place = [start](Point mouse) { return std::abs(mouse.h - start.h) <= 2 && std::abs(mouse.v - start.v) <= 2; };
    int32_t answer = Track(shown, place, start);
    Show(nullptr);
    return answer;
}
