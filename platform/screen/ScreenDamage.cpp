#include "platform/screen/ScreenDamage.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>

namespace {

// Past this many separate rectangles the list is merged: pushing a few
// larger areas costs less than many small pushes.
constexpr size_t kMostRectangles = 16;

struct DamageState {
    std::vector<Rect> rects;
    bool whole = false;
};

DamageState& D() {
    static DamageState state;
    return state;
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

Rect Union(const Rect& a, const Rect& b) {
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

// Whether the two meet or touch (then one rectangle serves both).
bool Touch(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

void Add(std::vector<Rect>& rects, Rect r) {
    if (Empty(r)) return;
    // Whatever the new one touches joins it, until it touches no other.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i)
            if (Touch(rects[i], r)) {
                r = Union(rects[i], r);
                rects.erase(rects.begin() + long(i));
                merged = true;
                break;
            }
    }
    rects.push_back(r);
    if (rects.size() <= kMostRectangles) return;
    // Too many: the two whose union adds the least area become one.
    size_t bestA = 0, bestB = 1;
    int64_t bestCost = INT64_MAX;
    auto area = [](const Rect& x) { return int64_t(x.right - x.left) * int64_t(x.bottom - x.top); };
    for (size_t a = 0; a < rects.size(); ++a)
        for (size_t b = a + 1; b < rects.size(); ++b) {
            int64_t cost = area(Union(rects[a], rects[b])) - area(rects[a]) - area(rects[b]);
            if (cost < bestCost) bestCost = cost, bestA = a, bestB = b;
        }
    Rect joined = Union(rects[bestA], rects[bestB]);
    rects.erase(rects.begin() + long(bestB));
    rects.erase(rects.begin() + long(bestA));
    Add(rects, joined);
}

Rect DirtyOf(const Surface& s, int32_t dx, int32_t dy) {
    auto clamp = [](int32_t v) { return int16_t(std::clamp(v, -32767, 32767)); };
    return Rect{clamp(s.dirtyTop + dy), clamp(s.dirtyLeft + dx), clamp(s.dirtyBottom + dy), clamp(s.dirtyRight + dx)};
}

// Calls visit with each surface the screen shows, its offset on the screen
// and whether its dirty rectangle counts (a hidden window's does not).
template <typename Visit> void ForEachScreenSurface(Visit visit) {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        Surface* pixels = TbxPortSurface(w);
        if (!pixels) continue;
        Rect content = TbxWindowContentRect(w);
        visit(*pixels, int32_t(content.left), int32_t(content.top), TbxIsWindowVisible(w));
    }
    if (Surface* screen = TbxPortSurface(TbxScreenPort())) visit(*screen, 0, 0, true);
}

} // namespace

void DamageScreen(const Rect& rect) { Add(D().rects, rect); }

void DamageWholeScreen() { D().whole = true; }

bool ScreenDamaged() {
    if (D().whole || !D().rects.empty()) return true;
    bool dirty = false;
    ForEachScreenSurface([&](const Surface& s, int32_t, int32_t, bool shown) { dirty = dirty || (shown && s.IsDirty()); });
    return dirty;
}

std::vector<Rect> TakeScreenDamage() {
    DamageState& d = D();
    std::vector<Rect> rects;
    rects.swap(d.rects);
    ForEachScreenSurface([&](Surface& s, int32_t dx, int32_t dy, bool shown) {
        if (shown && s.IsDirty()) Add(rects, DirtyOf(s, dx, dy));
        s.ClearDirty();
    });
    Rect screen = TbxScreenBounds();
    if (d.whole) {
        d.whole = false;
        return Empty(screen) ? std::vector<Rect>{} : std::vector<Rect>{screen};
    }
    std::vector<Rect> cut;
    for (const Rect& r : rects) {
        Rect c{std::max(r.top, screen.top), std::max(r.left, screen.left), std::min(r.bottom, screen.bottom),
               std::min(r.right, screen.right)};
        if (!Empty(c)) cut.push_back(c);
    }
    return cut;
}

void ResetScreenDamage() {
    D() = DamageState{};
    ForEachScreenSurface([](Surface& s, int32_t, int32_t, bool) { s.ClearDirty(); });
}
