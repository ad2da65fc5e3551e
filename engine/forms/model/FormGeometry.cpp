// How objects follow when a form window changes size: the window's content
// is cut into regions by the splitters, each region knows what bounds it on
// every side, and an object's edges follow a moving boundary by which of its
// corners lie in the regions that boundary touches and by its resizing
// options.

#include "engine/forms/model/Forms.h"

#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A region of the window and the keys of what bounds it: 1000-1003 the
// window's left, top, right and bottom edges, n > 0 the splitter of that
// number, -n the same splitter across its end.
struct EdgeRegion {
    Rect rect;
    int16_t keys[4]; // top, left, bottom, right
};
enum { kTopKey, kLeftKey, kBottomKey, kRightKey };
constexpr int16_t kWindowLeft = 1000, kWindowTop = 1001, kWindowRight = 1002, kWindowBottom = 1003;
// The work byte: the edges moved in this pass.
enum : uint8_t { kLeftMoved = 1, kRightMoved = 2, kTopMoved = 4, kBottomMoved = 8 };
// A hidden object's display bounds lie this far away.
constexpr int16_t kHiddenOffset = 10000;

Rect DisplayBounds(const FormObjectRecord* r) {
    Rect b = r->rect;
    if (r->hidden) {
        b.left = int16_t(b.left + kHiddenOffset);
        b.right = int16_t(b.right + kHiddenOffset);
    }
    return b;
}

bool Intersects(const Rect& a, const Rect& b) {
    return std::max(a.top, b.top) < std::min(a.bottom, b.bottom) &&
           std::max(a.left, b.left) < std::min(a.right, b.right);
}

void AddPart(std::vector<EdgeRegion>& parts, Rect rect, const int16_t (&keys)[4]) {
    if (rect.top >= rect.bottom || rect.left >= rect.right) return;
    EdgeRegion region{rect, {keys[0], keys[1], keys[2], keys[3]}};
    parts.push_back(region);
}

// Cuts every region the splitter crosses into the parts around it.
void SplitRegions(std::vector<EdgeRegion>& table, const Rect& s, int16_t number, bool vertical) {
    for (size_t i = table.size(); i-- > 0;) {
        const EdgeRegion r = table[i];
        if (!Intersects(r.rect, s)) continue;
        table.erase(table.begin() + std::ptrdiff_t(i));
        std::vector<EdgeRegion> parts;
        const int16_t* k = r.keys;
        const int16_t top = std::max(r.rect.top, s.top), bottom = std::min(r.rect.bottom, s.bottom);
        const int16_t left = std::max(r.rect.left, s.left), right = std::min(r.rect.right, s.right);
        const int16_t across = int16_t(-number);
        if (vertical) {
            const int16_t rowTop = s.top > r.rect.top ? across : k[kTopKey];
            const int16_t rowBottom = s.bottom < r.rect.bottom ? across : k[kBottomKey];
            AddPart(parts, {r.rect.top, r.rect.left, s.top, r.rect.right}, {k[0], k[1], across, k[3]});
            AddPart(parts, {top, r.rect.left, bottom, s.left}, {rowTop, k[1], rowBottom, number});
            AddPart(parts, {top, s.right, bottom, r.rect.right}, {rowTop, number, rowBottom, k[3]});
            AddPart(parts, {s.bottom, r.rect.left, r.rect.bottom, r.rect.right}, {across, k[1], k[2], k[3]});
        } else {
            const int16_t columnLeft = s.left > r.rect.left ? across : k[kLeftKey];
            const int16_t columnRight = s.right < r.rect.right ? across : k[kRightKey];
            AddPart(parts, {r.rect.top, r.rect.left, r.rect.bottom, s.left}, {k[0], k[1], k[2], across});
            AddPart(parts, {r.rect.top, left, s.top, right}, {k[0], columnLeft, number, columnRight});
            AddPart(parts, {s.bottom, left, r.rect.bottom, right}, {number, columnLeft, k[2], columnRight});
            AddPart(parts, {r.rect.top, s.right, r.rect.bottom, r.rect.right}, {k[0], across, k[2], k[3]});
        }
        table.insert(table.begin() + std::ptrdiff_t(i), parts.begin(), parts.end());
    }
}

std::vector<EdgeRegion> BuildEdgeTable(Handle chain, const Rect& content, bool vertical) {
    std::vector<EdgeRegion> table{{content, {kWindowTop, kWindowLeft, kWindowBottom, kWindowRight}}};
    int16_t number = 0;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        bool isVertical = false;
        if (FormObjectOf(h)->hidden || !IsOrientedBarObject(h, &isVertical) || isVertical != vertical) continue;
        SplitRegions(table, DisplayBounds(FormObjectOf(h)), ++number, vertical);
    }
    return table;
}

bool Inside(const EdgeRegion& region, int16_t v, int16_t h) {
    return v >= region.rect.top && v < region.rect.bottom && h >= region.rect.left && h < region.rect.right;
}

// Which of the axis's two edges (near: left or top; far: right or bottom)
// may follow a boundary of this region, by the object's corners in it.
void EdgesAllowed(const EdgeRegion& region, const Rect& b, int16_t key, bool horizontal, bool* nearEdge,
                  bool* farEdge) {
    const int16_t right = std::max<int16_t>(int16_t(b.right - 1), b.left);
    const int16_t bottom = std::max<int16_t>(int16_t(b.bottom - 1), b.top);
    const bool tl = Inside(region, b.top, b.left), tr = Inside(region, b.top, right);
    const bool br = Inside(region, bottom, right), bl = Inside(region, bottom, b.left);
    const bool window = key == kWindowRight || key == kWindowBottom;
    // Seen along the axis: the corners on the near side and on the far side.
    const bool nearA = horizontal ? tl : tl, nearB = horizontal ? bl : tr;
    const bool farA = horizontal ? tr : bl, farB = horizontal ? br : br;
    const int count = tl + tr + br + bl;
    *nearEdge = *farEdge = false;
    if (count == 4) {
        *nearEdge = *farEdge = true;
    } else if (count == 2) {
        if (nearA && nearB) { // the near side only: the far edge lies beyond the region
            *nearEdge = true;
            *farEdge = window;
        } else if (farA && farB) {
            *nearEdge = window;
            *farEdge = true;
        } else { // both corners of the other axis's side: this axis follows whole
            *nearEdge = *farEdge = true;
        }
    } else if (count == 1) {
        *nearEdge = nearA || nearB;
        *farEdge = farA || farB;
    }
}

// Moves the object's edges for the boundary key moving by delta; true when
// its rectangle changed.
bool ComputeObjectNewRect(Handle object, const std::vector<EdgeRegion>& table, int16_t key, int16_t delta,
                          bool horizontal) {
    FormObjectRecord* r = FormObjectOf(object);
    const Rect bounds = DisplayBounds(r);
    const uint8_t move = horizontal ? 0x1 : 0x4, grow = horizontal ? 0x2 : 0x8;
    const uint8_t nearMoved = horizontal ? kLeftMoved : kTopMoved, farMoved = horizontal ? kRightMoved : kBottomMoved;
    const int nearKey = horizontal ? kLeftKey : kTopKey, farKey = horizontal ? kRightKey : kBottomKey;
    int16_t nearShift = 0, farShift = 0;
    uint8_t work = r->resizingWork;
    for (const EdgeRegion& region : table) {
        const bool atNear = region.keys[nearKey] == key, atFar = region.keys[farKey] == key;
        if (!atNear && !atFar) continue;
        bool nearEdge, farEdge;
        EdgesAllowed(region, bounds, key, horizontal, &nearEdge, &farEdge);
        const uint8_t options = r->resizingOptions;
        bool moveNear, moveFar;
        if (atNear) {
            moveNear = !(options & move);
            moveFar = !(options & (move | grow));
        } else {
            moveNear = options & move;
            moveFar = options & (move | grow);
        }
        if (nearEdge && moveNear && !(work & nearMoved)) {
            nearShift = delta;
            work |= nearMoved;
        }
        if (farEdge && moveFar && !(work & farMoved)) {
            farShift = delta;
            work |= farMoved;
        }
    }
    if (!nearShift && !farShift) return false;
    Rect next = r->rect;
    int16_t& nearSide = horizontal ? next.left : next.top;
    int16_t& farSide = horizontal ? next.right : next.bottom;
    nearSide = int16_t(nearSide + nearShift);
    farSide = int16_t(farSide + farShift);
    if (key < kWindowLeft && farSide < nearSide) return false; // a splitter never turns it inside out
    r->rect = next;
    r->resizingWork = work;
    return true;
}

void FollowBoundary(Handle chain, const Rect& content, int16_t key, int16_t delta, bool horizontal) {
    const std::vector<EdgeRegion> table = BuildEdgeTable(chain, content, horizontal);
    for (Handle h = chain; h; h = FormObjectOf(h)->next) FormObjectOf(h)->resizingWork = 0;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) ComputeObjectNewRect(h, table, key, delta, horizontal);
}

} // namespace

bool IsOrientedBarObject(Handle object, bool* vertical) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (!r || r->type != kActiveObjectType) return false;
    const ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object);
    bool splitter = a->kind == kLookObjectKind;
    switch (a->kind) {
    case kButtonKind:
    case kInvisibleButtonKind:
    case kHighlightButtonKind:
    case kPushButton3DKind:
    case kPictureButtonKind:
    case kDefaultButtonKind: splitter = splitter || a->subKind == kSplitterSubKind; break;
    default: break;
    }
    if (splitter && vertical) *vertical = r->rect.bottom - r->rect.top > r->rect.right - r->rect.left;
    return splitter;
}

namespace {

// One axis of a rectangle: near (left or top) and far (right or bottom),
// and the other axis's extent.
struct Span {
    int16_t nearSide, farSide, acrossNear, acrossFar;
};
Span SpanOf(const Rect& r, bool horizontal) {
    return horizontal ? Span{r.left, r.right, r.top, r.bottom} : Span{r.top, r.bottom, r.left, r.right};
}

// The splitter's number among the visible splitters of its orientation, in
// chain order (0: not found).
int16_t SplitterNumber(Handle chain, Handle splitter, bool vertical) {
    int16_t number = 0;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        bool isVertical = false;
        if (FormObjectOf(h)->hidden || !IsOrientedBarObject(h, &isVertical) || isVertical != vertical) continue;
        ++number;
        if (h == splitter) return number;
    }
    return 0;
}

} // namespace

int16_t MoveSplitter(Handle chain, Handle splitter, const Rect* content, int16_t delta) {
    bool vertical = false;
    if (!splitter || FormObjectOf(splitter)->hidden || !IsOrientedBarObject(splitter, &vertical)) return 0;
    // A vertical splitter moves across, a horizontal one up and down.
    const bool horizontal = vertical;
    const std::vector<EdgeRegion> table = BuildEdgeTable(chain, *content, vertical);
    const int16_t number = SplitterNumber(chain, splitter, vertical);
    if (!number) return 0;
    const int nearKey = horizontal ? kLeftKey : kTopKey, farKey = horizontal ? kRightKey : kBottomKey;
    const uint8_t move = horizontal ? 0x1 : 0x4, grow = horizontal ? 0x2 : 0x8;
    const Span s = SpanOf(DisplayBounds(FormObjectOf(splitter)), horizontal);

    // The regions beside it bound the move; the objects between them and the
    // splitter narrow it.
    int32_t lowest = -32767, highest = 32767;
    for (const EdgeRegion& region : table) {
        const Span r = SpanOf(region.rect, horizontal);
        if (region.keys[nearKey] == number) highest = std::min<int32_t>(highest, r.farSide - s.farSide);
        if (region.keys[farKey] == number) lowest = std::max<int32_t>(lowest, r.nearSide - s.nearSide);
    }
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        const FormObjectRecord* r = FormObjectOf(h);
        if (h == splitter || r->hidden) continue;
        const Span o = SpanOf(DisplayBounds(r), horizontal);
        if (o.acrossFar <= s.acrossNear || o.acrossNear >= s.acrossFar) continue;
        const uint8_t options = r->resizingOptions;
        const int32_t width = o.farSide - o.nearSide;
        if (o.nearSide >= s.farSide && o.nearSide < s.farSide + highest) {
            // Beyond the splitter: it follows the splitter on its near side.
            if (!(options & (move | grow))) highest = std::min<int32_t>(highest, s.farSide + highest - o.farSide);
            else if (!(options & move)) highest = std::min<int32_t>(highest, width);
            else highest = std::min<int32_t>(highest, o.nearSide - s.farSide);
        } else if (o.farSide <= s.nearSide && o.farSide > s.nearSide + lowest) {
            if (options & move) lowest = std::max<int32_t>(lowest, s.nearSide + lowest - o.nearSide);
            else if (options & grow) lowest = std::max<int32_t>(lowest, -width);
            else lowest = std::max<int32_t>(lowest, o.farSide - s.nearSide);
        }
    }
    lowest = std::min<int32_t>(lowest, 0);
    highest = std::max<int32_t>(highest, 0);
    if (delta == kDragSplitter) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        delta = DragSplitter(port, chain, splitter, content, int16_t(std::min<int32_t>(lowest + 6, 0)),
                             int16_t(std::max<int32_t>(highest - 6, 0)), true);
    }
    const int16_t moved = int16_t(std::clamp<int32_t>(delta, lowest, highest));
    if (!moved) return 0;

    const Rect on = DisplayBounds(FormObjectOf(splitter));
    for (Handle h = chain; h; h = FormObjectOf(h)->next) FormObjectOf(h)->resizingWork = 0;
    std::vector<Handle> riders;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        if (FormObjectOf(h)->hidden) continue;
        const Rect b = DisplayBounds(FormObjectOf(h));
        if (b.top >= on.top && b.bottom <= on.bottom && b.left >= on.left && b.right <= on.right) riders.push_back(h);
        else ComputeObjectNewRect(h, table, number, moved, horizontal);
    }
    // What lies on the splitter (the splitter included) moves with it.
    for (Handle h : riders) {
        Rect& r = FormObjectOf(h)->rect;
        int16_t& nearSide = horizontal ? r.left : r.top;
        int16_t& farSide = horizontal ? r.right : r.bottom;
        nearSide = int16_t(nearSide + moved);
        farSide = int16_t(farSide + moved);
    }
    return moved;
}

namespace {

constexpr int16_t kResizeAcrossCursor = 500, kResizeUpDownCursor = 352;
const Pattern kGrayPattern = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};

Rect Shifted(Rect r, int16_t distance, bool horizontal) {
    if (horizontal) r.left = int16_t(r.left + distance), r.right = int16_t(r.right + distance);
    else r.top = int16_t(r.top + distance), r.bottom = int16_t(r.bottom + distance);
    return r;
}

// Moves the splitter and the objects named after it (its name and the
// wildcard, which the splitter's own name matches too) by the distance.
void MoveSplitterNamesakes(Handle chain, Handle splitter, int16_t distance, bool horizontal) {
    uint8_t pattern[64] = {};
    const uint8_t* name = FormObjectOf(splitter)->name;
    const uint8_t length = std::min<uint8_t>(name[0], 31);
    std::memcpy(pattern + 1, name + 1, length);
    uint8_t marks[256] = {};
    GetIndexedString(marks, 106, 3);
    pattern[0] = uint8_t(length + 1);
    pattern[length + 1] = marks[0] ? marks[1] : uint8_t('@');
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        FormObjectRecord* r = FormObjectOf(h);
        uint8_t own[33];
        std::memcpy(own, r->name, 32);
        own[0] = std::min<uint8_t>(own[0], 31);
        if (h == splitter || (own[0] && CompareVariableNames(own, pattern) == 0)) r->rect = Shifted(r->rect, distance, horizontal);
    }
}

} // namespace

int16_t DragSplitter(GrafPtr port, Handle chain, Handle splitter, const Rect* content, int16_t minimum,
                     int16_t maximum, bool keep) {
    bool vertical = false;
    if (!port || !splitter || !IsOrientedBarObject(splitter, &vertical)) return 0;
    const bool horizontal = vertical; // a vertical splitter moves across
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(port);
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    TbxClipRect(content);
    if (Handle cursor = TbxGetCursor(horizontal ? kResizeAcrossCursor : kResizeUpDownCursor)) TbxSetCursor(cursor);
    TbxPenNormal();
    TbxPenSize(2, 2);
    TbxPenMode(kPatXor);
    TbxPenPat(&kGrayPattern);

    const Rect start = DisplayBounds(FormObjectOf(splitter));
    Point origin;
    TbxGetMouse(&origin);
    int16_t distance = 0;
    Rect outline = start;
    TbxFrameRect(&outline);
    while (TbxStillDown()) {
        Point where;
        TbxGetMouse(&where);
        const int32_t wanted = horizontal ? where.h - origin.h : where.v - origin.v;
        const int16_t next = int16_t(std::clamp<int32_t>(wanted, minimum, maximum));
        if (next != distance) {
            TbxFrameRect(&outline); // the old outline goes in exclusive-or
            distance = next;
            outline = Shifted(start, distance, horizontal);
            TbxFrameRect(&outline);
        }
        YieldProcess();
    }
    TbxFrameRect(&outline);
    TbxPenNormal();
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
    TbxInitCursor();
    TbxSetPort(saved);
    if (!keep && distance) MoveSplitterNamesakes(chain, splitter, distance, horizontal);
    return distance;
}

void ResizeFormObjects(Handle chain, int16_t dh, int16_t dv, const Rect* content) {
    if (dh) FollowBoundary(chain, *content, kWindowRight, dh, true);
    if (dv) FollowBoundary(chain, *content, kWindowBottom, dv, false);
}

namespace {

constexpr uint8_t kFieldDesignator = 3;
constexpr uint8_t kInterprocessScope = 2;

bool SameTable(int16_t a, int16_t b, int16_t defaultTable) {
    return (a ? a : defaultTable) == (b ? b : defaultTable);
}

bool Matches(Handle object, const FormObjectSelection& selection) {
    const FormObjectRecord* r = FormObjectOf(object);
    const AssignmentTarget* d = selection.designator;
    if (!d) {
        if (!selection.name) return false;
        uint8_t name[33];
        std::memcpy(name, r->name, 32);
        name[0] = std::min<uint8_t>(name[0], 31);
        return CompareVariableNames(name, selection.name) == 0;
    }
    if (d->kind == kFieldDesignator) {
        if (r->type != kFieldObjectType) return false;
        const FieldObjectRecord* f = FormObjectAs<FieldObjectRecord>(object);
        // A field reached through a subtable path names the field at the
        // path's end, in the subtable the form shows (table 0).
        int16_t levels = std::clamp<int16_t>(d->fieldRef.levelCount, 0, 5);
        if (levels > 0) return f->field == d->fieldRef.path[levels - 1] && f->table == 0;
        return f->field == d->fieldRef.field && SameTable(f->table, d->fieldRef.table, selection.defaultTable);
    }
    if (r->type != kActiveObjectType) return false;
    const ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object);
    if (bool(a->interprocess) != (d->scope == kInterprocessScope)) return false;
    uint8_t variable[32], wanted[32];
    std::memcpy(variable, a->variableName, 32);
    std::memcpy(wanted, d->name, 32);
    variable[0] = std::min<uint8_t>(variable[0], 31);
    wanted[0] = std::min<uint8_t>(wanted[0], 31);
    return variable[0] == wanted[0] && CompareVariableRefsDirect(variable, wanted) == 0;
}

struct BoundsWork {
    Rect bounds;
    bool found;
};

void AddBounds(Handle object, bool, void* data) {
    auto* work = static_cast<BoundsWork*>(data);
    const Rect b = DisplayBounds(FormObjectOf(object));
    work->bounds.top = std::min(work->bounds.top, b.top);
    work->bounds.left = std::min(work->bounds.left, b.left);
    work->bounds.bottom = std::max(work->bounds.bottom, b.bottom);
    work->bounds.right = std::max(work->bounds.right, b.right);
    work->found = true;
}

} // namespace

void VisitFormObjects(Handle form, int16_t currentPage, const FormObjectSelection& selection,
                      FormObjectCallback callback, void* data) {
    const FormObjectRecord* header = form ? FormObjectOf(form) : nullptr;
    if (!header || header->type != kFormRecordType) return;
    int16_t lastPage = FormObjectAs<FormRecord>(form)->lastPage;
    for (int16_t page = 0; page <= lastPage; ++page) {
        // The chain is read afresh for each page: a callback may move or
        // resize records, never relink them.
        FormPageEntry entry = FormObjectAs<FormRecord>(form)->pages[page];
        bool onCurrentPage = page == 0 || page == currentPage;
        for (Handle h = entry.first; h;) {
            Handle next = FormObjectOf(h)->next;
            if (Matches(h, selection)) callback(h, onCurrentPage, data);
            if (h == entry.last) break;
            h = next;
        }
    }
}

void GetObjectSetBounds(Handle form, int16_t currentPage, const FormObjectSelection& selection, Rect* out) {
    BoundsWork work{{32767, 32767, -32767, -32767}, false};
    VisitFormObjects(form, currentPage, selection, AddBounds, &work);
    if (work.found) *out = work.bounds;
    else if (form) *out = FormObjectOf(form)->rect;
    else *out = Rect{};
}

namespace {

constexpr int16_t kUnbounded = 32000;
constexpr int16_t kNoLimit = 32767;

// How far the window's far edge (right, or bottom) may move from where it
// stands before an object of the band beside it is turned inside out, is
// pushed out of its region, or is crossed while it stays put. The edge
// table is unbounded, so only the objects limit the move.
void EdgeMoveLimits(Handle chain, int16_t edge, bool horizontal, int32_t* lowest, int32_t* highest) {
    const Rect unbounded{int16_t(-kUnbounded), int16_t(-kUnbounded), kUnbounded, kUnbounded};
    const std::vector<EdgeRegion> table = BuildEdgeTable(chain, unbounded, horizontal);
    const int16_t key = horizontal ? kWindowRight : kWindowBottom;
    const int farKey = horizontal ? kRightKey : kBottomKey;
    const uint8_t move = horizontal ? 0x1 : 0x4, grow = horizontal ? 0x2 : 0x8;
    *lowest = -32767;
    *highest = 32767;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        const FormObjectRecord* r = FormObjectOf(h);
        if (r->hidden) continue;
        const Rect b = DisplayBounds(r);
        const Span o = SpanOf(b, horizontal);
        for (const EdgeRegion& region : table) {
            if (region.keys[farKey] != key) continue;
            bool nearEdge, farEdge;
            EdgesAllowed(region, b, key, horizontal, &nearEdge, &farEdge);
            if (!nearEdge && !farEdge) continue;
            const Span bounds = SpanOf(region.rect, horizontal);
            const bool follows = farEdge && (r->resizingOptions & (move | grow));
            if (follows && nearEdge && (r->resizingOptions & move)) {
                *lowest = std::max<int32_t>(*lowest, bounds.nearSide - o.nearSide);
                *highest = std::min<int32_t>(*highest, bounds.farSide - o.farSide);
            } else if (follows) {
                *lowest = std::max<int32_t>(*lowest, o.nearSide - o.farSide);
            } else {
                *lowest = std::max<int32_t>(*lowest, o.farSide - edge);
            }
        }
    }
}

// One axis: the objects' limits (a resizable form only) and the form's own,
// less the frame; unlimited values (32000 and above) stay unlimited.
void AxisLimits(Handle chain, const FormRecord* form, int16_t edge, int16_t frame, bool horizontal, int16_t* minimum,
                int16_t* maximum) {
    const bool fixed = horizontal ? form->fixedWidth : form->fixedHeight;
    int32_t low = horizontal ? form->minWidth : form->minHeight;
    int32_t high = horizontal ? form->maxWidth : form->maxHeight;
    if (fixed) low = high = horizontal ? form->width : form->height;
    if (form->sizing && !fixed) {
        int32_t lowest, highest;
        EdgeMoveLimits(chain, edge, horizontal, &lowest, &highest);
        low = std::max<int32_t>(low, std::max<int32_t>(edge + lowest, 0));
        if (edge + highest < kUnbounded) high = std::min<int32_t>(high, edge + highest);
    }
    auto lessFrame = [frame](int32_t v) { return v >= kUnbounded ? int32_t(kNoLimit) : std::max<int32_t>(v - frame, 0); };
    low = lessFrame(low);
    high = lessFrame(high);
    if (high < low) high = low;
    *minimum = int16_t(low);
    *maximum = int16_t(high);
}

} // namespace

void GetFormWindowSizeLimits(const FormState* state, int16_t* minWidth, int16_t* maxWidth, int16_t* minHeight,
                             int16_t* maxHeight) {
    *minWidth = *minHeight = 0;
    *maxWidth = *maxHeight = kNoLimit;
    Handle container = state ? state->pageContainer : 0;
    if (!container || FormObjectOf(container)->type != kFormRecordType) return;
    // The objects of the page shown, page 0 in front.
    Handle chain = state->pageObjects;
    const bool joined = !chain;
    if (joined) chain = GetPageObjectList(container, std::max<int16_t>(state->currentPage, 1));
    const FormRecord* form = FormObjectAs<FormRecord>(container);
    // The window's content in form coordinates, and what the window shows
    // besides it (scroll bars, the information band).
    const Rect& content = state->contentRect;
    int16_t width = int16_t(content.right - content.left), height = int16_t(content.bottom - content.top);
    if (width <= 0 || height <= 0) width = form->width, height = form->height;
    int16_t frameWidth = 0, frameHeight = 0;
    if (state->window) {
        const Rect& port = state->window->portRect;
        frameWidth = int16_t(std::max(0, (port.right - port.left) - width));
        frameHeight = int16_t(std::max(0, (port.bottom - port.top) - height));
    }
    const int16_t right = int16_t(width + state->horizontalOffset), bottom = int16_t(height + state->verticalOffset);
    AxisLimits(chain, form, right, frameWidth, true, minWidth, maxWidth);
    AxisLimits(chain, FormObjectAs<FormRecord>(container), bottom, frameHeight, false, minHeight, maxHeight);
    if (joined) GetPageObjectList(container, 0);
}
