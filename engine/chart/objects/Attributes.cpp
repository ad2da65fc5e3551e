/*
 * Changes and reads the pen, fill, text style, corners, arrows, angle, size and position of a
 * chart's drawing objects. Without a selection, the paint, corner, arrow and text commands store
 * their value in the area's settings, which ApplyCurrentAttributes copies in part into an object.
 * With a selection, a command first keeps what undo needs and then applies the change; that order
 * matters because the kept values are read from the live objects. Changes gather as bits in
 * area->changeFlags. ExchangeObjectAttribute later swaps a kept value with the live one, so a
 * second exchange brings the change back.
 */
#include "engine/chart/objects/Attributes.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The group holds its member list as a 32-bit handle value, which has to be turned back into a
// handle before the list can be walked.
Handle Members(Handle group) { return Handle(ObjectGet<int32_t>(group, kGroupMembers)); }

void MarkChanged(Handle object) { SetObjectFlags(object, uint16_t(ObjectFlags(object) | kObjectChanged)); }

// Applies the paint flags to a 14-byte paint (and the width at 14 of a
// pen); answers what changed.
int32_t ApplyPaint(uint8_t* paint, int32_t flags, const AttributeValue* v, int32_t patternBit, int32_t colorBit,
                   int32_t solidBit, int32_t widthBit) {
    uint8_t before[kPenSpecSize];
    // The copy covers the width only for a pen, since a fill has just the 14 paint bytes and what
    // follows them belongs to something else in the object.
    std::memcpy(before, paint, widthBit ? kPenSpecSize : kPaintSpecSize);
    int32_t changed = 0;
    // A pattern wins when both flags are set. Pattern and solid replace each other through the
    // mode byte, so either one reports both bits: a solid change alone answers patternBit |
    // solidBit.
    if (flags & patternBit) {
        paint[kPaintMode] = v->mode;
        std::memcpy(paint + kPaintPattern, v->pattern, 8);
        changed |= patternBit | solidBit;
    } else if (flags & solidBit) {
        paint[kPaintMode] = 1;
        std::memcpy(paint + kPaintValue, &v->solid, 2);
        changed |= patternBit | solidBit;
    }
    if (flags & colorBit) {
        std::memcpy(paint + kPaintColor, &v->color, 4);
        changed |= colorBit;
    }
    if (widthBit && (flags & widthBit)) {
        std::memcpy(paint + kPenWidth, &v->width, 2);
        changed |= widthBit;
    }
    // Setting what was already there answers 0, so Walk does not mark the object. A change of one
    // field still reports the bits of all the fields that were asked for, even those that kept
    // their value.
    return std::memcmp(before, paint, widthBit ? kPenSpecSize : kPaintSpecSize) == 0 ? 0 : changed;
}

// A walker over a list from the last object to the first, into groups.
int32_t Walk(ChartArea* area, Handle list, const std::function<int32_t(Handle)>& apply) {
    int32_t all = 0;
    // The index is signed so that it can run down to -1; an empty list starts there and the loop
    // does not run.
    for (int16_t i = int16_t(ObjectListCount(list) - 1); i >= 0; i--) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        // A group's answer is the union of its members' answers, so a group is marked as changed
        // when something inside it changed, at whatever depth. The apply call itself never
        // receives a group.
        const int32_t changed = ObjectKind(h) == kObjectGroup ? Walk(area, Members(h), apply) : apply(h);
        if (changed) MarkChanged(h);
        all |= changed;
    }
    // Inner walks have already added their bits when the outer one does so; repeating the OR has
    // no further effect.
    area->changeFlags |= all;
    return all;
}

// This relies on the numbering of the kinds: whatever lies between rectangle and line counts as a
// shape with a pen. The tests for a fill start at the same kind but end at the arc.
bool IsShape(uint8_t kind) { return kind >= kObjectRectangle && kind <= kObjectLine; }

// Every object of the list (into groups) with the attribute: 0 agreeing,
// 1 differing, 2 none.
template <typename T, typename Read> int16_t Query(Handle list, Read read, T mixed, T* out) {
    bool any = false, differ = false;
    T common{};
    // The walk is held in a std::function because it calls itself by name for nested groups.
    std::function<void(Handle)> visit = [&](Handle l) {
        for (int16_t i = 0; i < ObjectListCount(l); i++) {
            const Handle h = ObjectListAt(l, i);
            if (!h) continue;
            if (ObjectKind(h) == kObjectGroup) {
                visit(Members(h));
                continue;
            }
            T value;
            // An object without the attribute is passed over and does not count as differing, so a
            // mixed selection still answers for the objects that have it.
            if (!read(h, &value)) continue;
            // The comparison comes before common and any are set, so the first value found is
            // taken over and the later ones are measured against it.
            if (any && value != common) differ = true;
            if (!any) common = value;
            any = true;
        }
    };
    visit(list);
    *out = any && !differ ? common : mixed;
    // Widths 1 and 1 answer 0 and give 1. Widths 1 and 2 answer 1 and give the mixed value. A list
    // in which nothing has the attribute answers 2 and also gives the mixed value.
    return !any ? 2 : differ ? 1 : 0;
}

} // namespace

// The pointer leads into the object's own bytes, so writing through it changes the object. A
// text's frame is laid out like a shape's pen, which lets callers treat both alike. Null means the
// kind has no pen, and callers must test for it.
uint8_t* GetObjectStyleBlock(Handle object) {
    const uint8_t kind = ObjectKind(object);
    if (kind == kObjectText) return ObjectBytes(object) + kTextFrame;
    if (IsShape(kind)) return ObjectBytes(object) + kShapePen;
    return nullptr;
}

namespace {

// The paint a value stands for (a pen's width after it).
void PaintOfValue(uint8_t* paint, int32_t flags, const AttributeValue* v, int32_t patternBit, bool pen) {
    // Without the pattern flag the paint is made solid, even if just the colour or width is to
    // change; the message's flags tell which fields count. The pattern and the solid value cannot
    // both fit beside mode and colour in 14 bytes, so only one of them is written.
    paint[kPaintMode] = (flags & patternBit) ? v->mode : 1;
    std::memcpy(paint + kPaintColor, &v->color, 4);
    if (flags & patternBit) std::memcpy(paint + kPaintPattern, v->pattern, 8);
    else std::memcpy(paint + kPaintValue, &v->solid, 2);
    if (pen) std::memcpy(paint + kPenWidth, &v->width, 2);
}

// A chart takes pen and fill changes for its selected part through its
// type, in its own flags (1 pattern, 2 solid, 4 colour, 8 width); its
// answer is reported in ours.
template <typename Message>
int32_t SendChartPaint(ChartArea* area, Handle chart, int16_t message, int32_t flags, const AttributeValue* v,
                       const int32_t bits[4]) {
    Message m{};
    // As in ApplyPaint, a pattern wins over a solid value. For a pen colour change bits[2] matches
    // and the message carries 4; an answer of 4 then comes back as kChangePenColor.
    if (flags & bits[0]) m.flags |= 1;
    else if (flags & bits[1]) m.flags |= 2;
    if (flags & bits[2]) m.flags |= 4;
    if (flags & bits[3]) m.flags |= 8;
    // When none of the flags concerns this kind of paint, the chart is not troubled with a message
    // and reports no change.
    if (!m.flags) return 0;
    uint8_t paint[kPenSpecSize] = {};
    // The size of the message's paint field decides whether the width goes along, so the one
    // template serves both the pen and the fill message.
    PaintOfValue(paint, flags, v, bits[0], sizeof m.paint == kPenSpecSize);
    std::memcpy(m.paint, paint, sizeof m.paint);
    m.useSelected = 1;
    // The answer starts at 0, so a chart type that leaves it alone is taken as having changed
    // nothing.
    int32_t answer = 0;
    SendChartTypeMessage(area, message, intptr_t(&m), &answer, Handle(ObjectGet<int32_t>(chart, kChartRecordHandle)));
    int32_t changed = 0;
    // Either bit reports both pattern and solid, because setting one replaces the other, just as
    // for ordinary objects.
    if (answer & 3) changed |= bits[0] | bits[1];
    if (answer & 4) changed |= bits[2];
    if (answer & 8) changed |= bits[3];
    return changed;
}

constexpr int32_t kPenBits[4] = {kChangePenPattern, kChangePenSolid, kChangePenColor, kChangePenWidth};
// A fill has no width; the zero in the last place makes that test fail whatever the flags are.
constexpr int32_t kFillBits[4] = {kChangeFillPattern, kChangeFillSolid, kChangeFillColor, 0};

} // namespace

int32_t ApplyAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        // A chart is caught before the pen lookup because its lines belong to its parts, and its
        // type decides which of them to change.
        if (ObjectKind(h) == kObjectChart)
            return SendChartPaint<ChartLineStyleMessage>(area, h, kChartSetLineStyle, flags, value, kPenBits);
        uint8_t* pen = GetObjectStyleBlock(h);
        if (!pen) return 0;
        return ApplyPaint(pen, flags, value, kChangePenPattern, kChangePenColor, kChangePenSolid, kChangePenWidth);
    });
}

int32_t ApplyFillAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        const uint8_t kind = ObjectKind(h);
        if (kind == kObjectBitmap) {
            int32_t changed = 0;
            // A bitmap has a background of solid value and colour. A pattern flag alone changes
            // nothing here. Unlike ApplyPaint, this does not compare with the old bytes, so
            // setting the same value again is still reported as a change.
            if (flags & kChangeFillSolid) {
                ObjectBytes(h)[kBitmapBackMode] = 1;
                ObjectPut<int16_t>(h, kBitmapBackValue, value->solid);
                changed |= kChangeFillSolid | kChangeFillPattern;
            }
            if (flags & kChangeFillColor) {
                ObjectPut<int32_t>(h, kBitmapBackColor, value->color);
                changed |= kChangeFillColor;
            }
            return changed;
        }
        if (kind == kObjectChart) return SendChartPaint<ChartFillMessage>(area, h, kChartSetFill, flags, value, kFillBits);
        if (kind < kObjectRectangle || kind > kObjectArc) return 0;
        return ApplyPaint(ObjectBytes(h) + kShapeFill, flags, value, kChangeFillPattern, kChangeFillColor,
                          kChangeFillSolid, 0);
    });
}

int32_t ApplyLineEndsToObjects(ChartArea* area, int32_t flags, uint8_t style, uint8_t ends, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        if (ObjectKind(h) != kObjectLine) return 0;
        int32_t changed = 0;
        // The comma joins the write and its bit into one statement, so both depend on the flag. A
        // style or ends value whose flag is missing is ignored.
        if (flags & kChangeArrowStyle) ObjectBytes(h)[kLineArrowStyle] = style, changed |= kChangeArrowStyle;
        if (flags & kChangeArrowEnds) ObjectBytes(h)[kLineArrowEnds] = ends, changed |= kChangeArrowEnds;
        return changed;
    });
}

int32_t ApplyCornerRadiusToObjects(ChartArea* area, int32_t radius, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        if (ObjectKind(h) != kObjectRectangle) return 0;
        ObjectPut<int32_t>(h, kRectRadius, radius);
        // The old radius is not compared, so each rectangle reports a change even when it already
        // had this radius.
        return kChangeCornerRadius;
    });
}

namespace {

int16_t TurnedAngle(int32_t old, bool absolute, int32_t angle) {
    int32_t a = absolute ? angle : old + angle;
    // One added turn is enough for sums down to -360, and callers are expected to stay within
    // that. 350 + 20 = 370 becomes 10, and 10 - 30 = -20 becomes 340.
    if (a < 0) a += 360;
    return int16_t(a % 360);
}

// Turns an object by a relative angle about a centre, carrying its own
// centre around with it.
void TurnAbout(ChartArea* area, Handle object, int32_t angle, UnitsPoint centre) {
    if (ObjectKind(object) == kObjectGroup) {
        const Handle members = Members(object);
        // Members of a nested group turn about the same outer centre, not about their own group's,
        // so that the whole arrangement stays rigid. The nested group's bounds are worked out once
        // its members are in place.
        for (int16_t i = 0; i < ObjectListCount(members); i++) TurnAbout(area, ObjectListAt(members, i), angle, centre);
        RecomputeObjectBounds(area, object);
        return;
    }
    SetObjectAngle(object, TurnedAngle(ObjectGet<int16_t>(object, kObjRotation), false, angle));
    const UnitsPoint own = GetObjectCenter(object);
    // The object has turned in place; now its centre is carried around the shared one and the
    // object moved by the difference. With a half turn about (100,100), a centre at (110,100) goes
    // to (90,100), a move of -20 across.
    const UnitsPoint moved = RotateUnitsPoint(own, centre.x, centre.y, int16_t(angle));
    OffsetObject(area, moved.x - own.x, moved.y - own.y, object);
    // The cached image still shows the old angle, so it is dropped after the turn.
    DropCachedBitmap(area, object);
}

} // namespace

namespace {

void RotateOne(ChartArea* area, bool absolute, int16_t angle, Handle h) {
    const int16_t old = ObjectGet<int16_t>(h, kObjRotation);
    const int16_t now = TurnedAngle(old, absolute, angle);
    if (ObjectKind(h) == kObjectGroup) {
        const Handle members = Members(h);
        // The centre is read once, before the members move, since moving them could shift the
        // group's extent and with it the point they turn about.
        const UnitsPoint centre = GetObjectCenter(h);
        // Members are turned by the difference, which makes an absolute angle work for them too: a
        // group going from 30 to 90 turns them by 60. From 350 to 10 the difference is -340, which
        // TurnedAngle brings to the same place as 20.
        for (int16_t k = 0; k < ObjectListCount(members); k++) TurnAbout(area, ObjectListAt(members, k), now - old, centre);
    } else {
        DropCachedBitmap(area, h);
    }
    SetObjectAngle(h, now);
    // The bounds are recomputed last, when both the members and the group's own angle are final.
    if (ObjectKind(h) == kObjectGroup) RecomputeObjectBounds(area, h);
    MarkChanged(h);
}

// Whether a group's members do not all share the group's own rotation.
bool HasMixedRotation(Handle group) {
    const int16_t own = ObjectGet<int16_t>(group, kObjRotation);
    const Handle members = Members(group);
    // Only direct members are compared; a nested group counts by its own angle and not by what it
    // contains.
    for (int16_t i = 0; i < ObjectListCount(members); i++)
        if (ObjectGet<int16_t>(ObjectListAt(members, i), kObjRotation) != own) return true;
    return false;
}

} // namespace

int32_t RotateObjects(ChartArea* area, bool absolute, int16_t angle, Handle list) {
    int32_t changed = 0;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        // A group is handed over whole, since RotateOne turns its members itself. A list with at
        // least one object reports a rotation, even if the angle ends up where it was.
        RotateOne(area, absolute, angle, h);
        changed = kChangeRotation;
    }
    area->changeFlags |= changed;
    return changed;
}

int32_t ResizeObject(ChartArea* area, bool absolute, int16_t anchorH, int16_t anchorV, int32_t width, int32_t height,
                     Handle object) {
    UnitsRect r = GetObjectRect(object);
    // Vertical units grow upwards, so top is the larger value and the height is top minus bottom.
    const int32_t oldW = r.right - r.left, oldH = r.top - r.bottom;
    auto sized = [&](int32_t old, int32_t asked) {
        // A negative absolute size means leave this side as it is, while a negative relative one
        // shrinks. An old size of 100 with -1 asked stays 100 when absolute; with -150 relative it
        // falls to 0 and is then raised to the smallest size.
        int32_t v = absolute ? (asked < 0 ? old : asked) : std::max(0, old + asked);
        return std::clamp(v, kSmallestSize, kLargestSize);
    };
    // A group of members turned otherwise than itself keeps its proportions
    // when its width changes.
    const bool keepRatio = ObjectKind(object) == kObjectGroup && HasMixedRotation(object);
    bool widthChanged = false;
    int32_t w = oldW;
    // Anchor 0 leaves the axis alone. A side of zero length is also left alone, which keeps oldW
    // from being 0 where the ratio below divides by it.
    if (anchorH != 0 && oldW > 0) {
        w = sized(oldW, width);
        widthChanged = w != oldW;
        // Anchor 1 holds the left edge, 3 the right edge, and other values the middle. In the
        // middle case the right edge is taken from the new left edge, so the width stays exact in
        // spite of halving: 0 to 100 resized to 51 gives 25 to 76.
        if (anchorH == 1) r.right = r.left + w;
        else if (anchorH == 3) r.left = r.right - w;
        else r.left = (r.left + r.right) / 2 - w / 2, r.right = r.left + w;
    }
    if (anchorV != 0 && oldH > 0) {
        // When the ratio is kept and the width did change, the height asked for is ignored. A
        // group 100 wide and 50 high made 200 wide becomes 100 high. The product is formed in 64
        // bits because two large sizes would overflow 32.
        const int32_t h = keepRatio && widthChanged
                              ? std::clamp(int32_t(int64_t(oldH) * w / oldW), kSmallestSize, kLargestSize)
                              : sized(oldH, height);
        if (anchorV == 1) r.bottom = r.top - h;
        else if (anchorV == 3) r.top = r.bottom + h;
        else r.top = (r.top + r.bottom) / 2 + h / 2, r.bottom = r.top - h;
    }
    // The new rectangle is applied in one step, and the object is marked and the size bit reported
    // even when the rectangle came out as before.
    ScaleDrawingObject(area, &r, object);
    MarkChanged(object);
    area->changeFlags |= kChangeSize;
    return kChangeSize;
}

namespace {

// Moves each object of the list by what the target asks of its bounds.
template <typename Target> int32_t MoveEach(ChartArea* area, Handle list, Target target) {
    int32_t changed = 0;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        UnitsRect r;
        // The list is not walked into groups: a group is measured and moved as one object, so its
        // members keep their places relative to each other.
        GetObjectBounds(area, h, &r);
        int32_t dh = 0, dv = 0;
        target(r, &dh, &dv);
        // An object already in place is neither moved nor marked, so a list that needs no move
        // reports 0.
        if (dh == 0 && dv == 0) continue;
        OffsetObject(area, dh, dv, h);
        MarkChanged(h);
        changed = kChangePosition;
    }
    area->changeFlags |= changed;
    return changed;
}

} // namespace

int32_t AlignObjects(ChartArea* area, int16_t modeH, int16_t modeV, int32_t targetH, int32_t targetV, Handle list) {
    return MoveEach(area, list, [&](const UnitsRect& r, int32_t* dh, int32_t* dv) {
        // The mode picks the left edge, middle or right edge as the point to bring to the target.
        // Another mode uses the target itself, so the distance is 0 and the axis stays put. With
        // edges 40 and 60, mode 2 and target 100, the middle is 50 and the object moves by 50.
        const int32_t refH = modeH == 1 ? r.left : modeH == 2 ? (r.left + r.right) >> 1 : modeH == 3 ? r.right : targetH;
        const int32_t refV = modeV == 1 ? r.top : modeV == 2 ? (r.top + r.bottom) >> 1 : modeV == 3 ? r.bottom : targetV;
        *dh = targetH - refH;
        *dv = targetV - refV;
    });
}

int32_t ScaleToRatio(ChartArea* area, Fixed factorH, Fixed factorV, Handle object) {
    int32_t w, h;
    GetObjectSize(object, &w, &h);
    // The factors are 16.16 fixed point, so 0x18000 stands for 1.5 and takes 200 to 300.
    const int32_t nw = TbxFixMul(w, factorH), nh = TbxFixMul(h, factorV);
    // This test is needed because ResizeObject reports and marks a change even when the size is
    // the same. The resize that follows holds the left and top edges.
    if (nw == w && nh == h) return 0;
    return ResizeObject(area, true, 1, 1, nw, nh, object);
}

void ApplyCurrentAttributes(ChartArea* area, Handle object) {
    const uint8_t kind = ObjectKind(object);
    // This copies raw bytes from the settings, so the settings must be laid out like the object's
    // pen and fill. Nothing is marked or added to changeFlags here. A text matches none of these
    // tests and is left as it is.
    if (IsShape(kind)) std::memcpy(ObjectBytes(object) + kShapePen, area->settings + kSetPen, kPenSpecSize);
    if (kind >= kObjectRectangle && kind <= kObjectArc)
        std::memcpy(ObjectBytes(object) + kShapeFill, area->settings + kSetFill, kPaintSpecSize);
    if (kind == kObjectRectangle) ObjectPut<int32_t>(object, kRectRadius, area->Get<int32_t>(kSetCornerRadius));
    if (kind == kObjectLine) {
        ObjectBytes(object)[kLineArrowStyle] = area->Get<uint8_t>(kSetArrowStyle);
        ObjectBytes(object)[kLineArrowEnds] = area->Get<uint8_t>(kSetArrowEnds);
    }
}

int16_t QueryPenWidth(Handle list, int32_t* width) {
    return Query<int32_t>(
        list,
        [](Handle h, int32_t* v) {
            const uint8_t* pen = GetObjectStyleBlock(h);
            if (!pen) return false;
            // The stored width has 16 bits and is widened here, which leaves -1 in the wider type
            // to stand for differing widths.
            int16_t w;
            std::memcpy(&w, pen + kPenWidth, 2);
            return *v = w, true;
        },
        -1, width);
}

int16_t QueryPenColor(Handle list, int32_t* color) {
    return Query<int32_t>(
        list,
        [](Handle h, int32_t* v) {
            const uint8_t* pen = GetObjectStyleBlock(h);
            // The copy runs only when there is a pen, and the comma makes the whole expression
            // true after it. Differing colours are shown by -3, not by the -1 used for widths and
            // radii.
            return pen && (std::memcpy(v, pen + kPaintColor, 4), true);
        },
        -3, color);
}

int16_t QueryFillColor(Handle list, int32_t* color) {
    return Query<int32_t>(
        list,
        [](Handle h, int32_t* v) {
            const uint8_t kind = ObjectKind(h);
            // A bitmap's background colour counts as its fill colour, in step with
            // ApplyFillAttributeToObjects, which writes the same field.
            if (kind == kObjectBitmap) return *v = ObjectGet<int32_t>(h, kBitmapBackColor), true;
            if (kind >= kObjectRectangle && kind <= kObjectArc) return *v = ObjectGet<int32_t>(h, kShapeFill + kPaintColor), true;
            return false;
        },
        -3, color);
}

int16_t QueryCornerRadius(Handle list, int32_t* radius) {
    return Query<int32_t>(
        list,
        [](Handle h, int32_t* v) { return ObjectKind(h) == kObjectRectangle && (*v = ObjectGet<int32_t>(h, kRectRadius), true); },
        -1, radius);
}

int16_t QueryLineEnds(Handle list, int8_t* ends) {
    return Query<int8_t>(
        list,
        [](Handle h, int8_t* v) { return ObjectKind(h) == kObjectLine && (*v = int8_t(ObjectBytes(h)[kLineArrowEnds]), true); },
        int8_t(-1), ends);
}

int16_t QueryTextFace(ChartArea* area, Handle list, int16_t* face) {
    bool any = false, differ = false;
    int16_t common = 0, intersection = 0x7FFF;
    std::function<void(Handle)> visit = [&](Handle l) {
        for (int16_t i = 0; i < ObjectListCount(l); i++) {
            const Handle h = ObjectListAt(l, i);
            if (!h) continue;
            if (ObjectKind(h) == kObjectGroup) {
                visit(Members(h));
                continue;
            }
            if (ObjectKind(h) != kObjectText) continue;
            TextObjectStyle style;
            GetTextObjectStyle(area, &style, h);
            if (any && style.face != common) differ = true;
            if (!any) common = style.face;
            // The face is a set of style bits, and this keeps the ones shared by all the texts
            // seen so far.
            intersection = int16_t(intersection & style.face);
            any = true;
        }
    };
    visit(list);
    // With no text in the list the caller's face is left unwritten, unlike the Query functions,
    // which write their mixed value.
    if (!any) return 2;
    *face = !differ ? common : (intersection ? intersection : int16_t(0x8000));
    // Faces 1 and 3 differ but share bit 1, so the face is 1 and the answer 1. Faces 1 and 2 share
    // nothing and give 0x8000, which keeps that case apart from a plain 0 on which the texts
    // agree.
    return differ ? 1 : 0;
}

namespace {

bool PaintsAgree(const uint8_t* a, const uint8_t* b) {
    // The mode decides what is compared: the solid value for 1, the pattern for 2, and nothing
    // further for other modes. Colour is left out, so two paints that differ only in colour agree;
    // colours have their own query.
    if (a[kPaintMode] != b[kPaintMode]) return false;
    if (a[kPaintMode] == 1) return std::memcmp(a + kPaintValue, b + kPaintValue, 2) == 0;
    if (a[kPaintMode] == 2) return std::memcmp(a + kPaintPattern, b + kPaintPattern, 8) == 0;
    return true;
}

// The common paint of the objects that have one (mode 255 when they differ).
int16_t QueryPaint(Handle list, bool pen, uint8_t* out) {
    bool any = false, differ = false;
    uint8_t common[kPaintSpecSize] = {};
    std::function<void(Handle)> visit = [&](Handle l) {
        for (int16_t i = 0; i < ObjectListCount(l); i++) {
            const Handle h = ObjectListAt(l, i);
            if (!h) continue;
            const uint8_t kind = ObjectKind(h);
            if (kind == kObjectGroup) {
                visit(Members(h));
                continue;
            }
            const uint8_t* paint = pen ? GetObjectStyleBlock(h) : nullptr;
            if (!pen && kind >= kObjectRectangle && kind <= kObjectArc) paint = ObjectBytes(h) + kShapeFill;
            if (!paint) continue;
            if (any && !PaintsAgree(common, paint)) differ = true;
            // The first paint found is the one handed out, colour included. A pen's width lies
            // beyond these 14 bytes and takes no part.
            if (!any) std::memcpy(common, paint, sizeof common);
            any = true;
        }
    };
    visit(list);
    std::memcpy(out, common, sizeof common);
    // Only the mode is overwritten, so a caller must look at it before using the other fields.
    // With no paint found, the result is all zeros.
    if (differ) out[kPaintMode] = 255;
    return !any ? 2 : differ ? 1 : 0;
}

} // namespace

// The type behind value depends on the attribute, and the caller must pass room to match: one byte
// for the justification, a whole 14-byte paint for fill or pen. True means that some object had
// the attribute, not that the objects agree; disagreement shows in the value itself.
bool QuerySelectionAttribute(ChartArea* area, SelectionAttribute attribute, void* value) {
    const Handle list = GetSelectionList(area);
    if (!list) return false;
    switch (attribute) {
    case kSelectionTextStyle: {
        CurrentTextStyle* style = static_cast<CurrentTextStyle*>(value);
        bool any = false;
        std::function<void(Handle)> visit = [&](Handle l) {
            for (int16_t i = 0; i < ObjectListCount(l); i++) {
                const Handle h = ObjectListAt(l, i);
                if (!h) continue;
                if (ObjectKind(h) == kObjectGroup) {
                    visit(Members(h));
                    continue;
                }
                if (ObjectKind(h) != kObjectText) continue;
                TextObjectStyle s;
                GetTextObjectStyle(area, &s, h);
                if (!any) {
                    *style = CurrentTextStyle{s.font, s.size, s.face, s.color};
                } else {
                    // Each field is judged alone, so texts in one font but two sizes keep the font
                    // and get -1 for the size. The marks stay, since a later text compared with a
                    // mark sets it again.
                    if (style->font != s.font) style->font = -1;
                    if (style->size != s.size) style->size = -1;
                    if (style->color != s.color) style->color = -3;
                }
                any = true;
            }
        };
        visit(list);
        // The loop leaves the first text's face in place. A face needs the shared bits and not a
        // plain differing mark, so a second walk supplies it.
        if (any) QueryTextFace(area, list, &style->face);
        return any;
    }
    case kSelectionJustification:
        return Query<int8_t>(
                   list,
                   [](Handle h, int8_t* v) {
                       if (ObjectKind(h) != kObjectText || !TextObjectRecord(h)) return false;
                       // Forced left is folded into 0, so texts with either left setting agree.
                       // The mixed value is -128 because small negative numbers are real
                       // justifications in TextEdit.
                       const int16_t just = reinterpret_cast<const TERec*>(TbxDeref(TextObjectRecord(h)))->just;
                       *v = int8_t(just == kTEJustForceLeft ? 0 : just);
                       return true;
                   },
                   int8_t(-128), static_cast<int8_t*>(value)) != 2;
    case kSelectionFill: return QueryPaint(list, false, static_cast<uint8_t*>(value)) != 2;
    case kSelectionPen: return QueryPaint(list, true, static_cast<uint8_t*>(value)) != 2;
    case kSelectionFillColor: return QueryFillColor(list, static_cast<int32_t*>(value)) != 2;
    case kSelectionPenColor: return QueryPenColor(list, static_cast<int32_t*>(value)) != 2;
    case kSelectionPenWidth: return QueryPenWidth(list, static_cast<int32_t*>(value)) != 2;
    case kSelectionLineEnds: return QueryLineEnds(list, static_cast<int8_t*>(value)) != 2;
    case kSelectionCornerRadius: return QueryCornerRadius(list, static_cast<int32_t*>(value)) != 2;
    default: return false;
    }
}

// --- Text style, justification and the grid ---

namespace {

int32_t TextStyleBits(int16_t mode) {
    int32_t bits = 0;
    if (mode & kTEDoFont) bits |= kChangeTextFont;
    if (mode & kTEDoFace) bits |= kChangeTextFace;
    if (mode & kTEDoSize) bits |= kChangeTextSize;
    // A text's colour is reported with the fill colour bit. The toggle bit of the mode has no
    // counterpart, as it says how to set a face and not what changed.
    if (mode & kTEDoColor) bits |= kChangeFillColor;
    return bits;
}

// Runs the call with the whole text selected, the selection put back.
template <typename Call> void OverWholeText(TEHandle record, Call call) {
    TERec* r = reinterpret_cast<TERec*>(TbxDeref(record));
    const int16_t start = r->selStart, end = r->selEnd;
    r->selStart = 0;
    r->selEnd = r->teLength;
    call();
    // The record is dereferenced again because the call may allocate, and a handle's block can
    // move then.
    r = reinterpret_cast<TERec*>(TbxDeref(record));
    // The old selection is held within the text's present length, in case the call changed it.
    r->selStart = std::min(start, r->teLength);
    r->selEnd = std::min(end, r->teLength);
}

// After a text's style or justification changed: its image and height.
void TextRestyled(ChartArea* area, Handle text) {
    DropCachedBitmap(area, text);
    LayoutTextObject(area, text);
}

void RecomputeGroupsIn(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (h && ObjectKind(h) == kObjectGroup) {
            // Inner groups go first, because the outer group's bounds are worked out from theirs.
            RecomputeGroupsIn(area, Members(h));
            RecomputeObjectBounds(area, h);
        }
    }
}

} // namespace

int32_t ApplyTextStyleToObjects(ChartArea* area, int16_t mode, const ::TextStyle* style, Handle list) {
    const int32_t changed = Walk(area, list, [&](Handle h) -> int32_t {
        if (ObjectKind(h) == kObjectChart) {
            ChartTextStyleMessage m{};
            m.flags = int16_t(mode);
            // The chart type receives the style in the form of the area's current text style, with
            // the colour packed into one number, so the caller's TextStyle is converted field by
            // field.
            const CurrentTextStyle text{style->tsFont, style->tsSize, style->tsFace,
                                        int32_t(PackRGB(&style->tsColor))};
            std::memcpy(m.style, &text, sizeof text);
            m.useSelected = 1;
            int32_t answer = 0;
            SendChartTypeMessage(area, kChartSetTextStyle, intptr_t(&m), &answer,
                                 Handle(ObjectGet<int32_t>(h, kChartRecordHandle)));
            // The chart's bounds are recomputed whatever the answer, since its labels may now take
            // up a different space.
            RecomputeObjectBounds(area, h);
            return TextStyleBits(int16_t(answer));
        }
        const TEHandle record = ObjectKind(h) == kObjectText ? TextObjectRecord(h) : 0;
        if (!record) return 0;
        // An object's style change is meant for all of its text, so the selection is widened for
        // the length of the call and then put back.
        OverWholeText(record, [&] { SetTextStyle(area, false, mode, style, record); });
        TextRestyled(area, h);
        return TextStyleBits(mode);
    });
    // Laying out a text can change its height, so the groups around it are measured again, and
    // only after the walk, when all the texts have their final size.
    RecomputeGroupsIn(area, list);
    return changed;
}

int32_t ApplyJustificationToObjects(ChartArea* area, int16_t justification, Handle list) {
    const int32_t changed = Walk(area, list, [&](Handle h) -> int32_t {
        const TEHandle record = ObjectKind(h) == kObjectText ? TextObjectRecord(h) : 0;
        if (!record) return 0;
        SetTextJustificationInPort(area, false, justification, record);
        TextRestyled(area, h);
        // Any text that has a record reports a change, even if it was justified this way before.
        return kChangeJustification;
    });
    RecomputeGroupsIn(area, list);
    return changed;
}

int32_t SnapObjectsToGrid(ChartArea* area, Handle list) {
    // A step of zero or less means there is no grid, and nothing moves.
    if (area->Get<int32_t>(kSetGridStep) <= 0) return 0;
    return MoveEach(area, list, [&](const UnitsRect& r, int32_t* dh, int32_t* dv) {
        int32_t x = r.left, y = r.top;
        // Only the top left corner is snapped and the object follows it, so its size stays the
        // same. If a left edge of 103 snaps to 100, the object moves by -3.
        SnapPointToGrid(area, &x, &y);
        *dh = x - r.left;
        *dv = y - r.top;
    });
}

// --- The kept values of an attribute change ---

int32_t AttributeEntrySize(int16_t number) {
    // An entry is a 4-byte object id followed by the value: a paint takes 4 + 14 = 18, a text
    // style 4 + 4 + 2 = 10 for its scrap handle and justification, and a rectangle 4 + 16 = 20.
    // These sizes must agree with what ReadAttribute writes.
    switch (number) {
    case kAttrFillPaint:
    case kAttrPenPaint: return 18;
    case kAttrFillColor:
    case kAttrPenColor:
    case kAttrCornerRadius: return 8;
    case kAttrPenWidth:
    case kAttrArrows:
    case kAttrRotation: return 6;
    case kAttrTextStyle: return 10;
    case kAttrPosition: return 12;
    case kAttrRect: return 20;
    default: return 4;
    }
}

int32_t AttributeChangeMask(int16_t number) {
    switch (number) {
    case kAttrFillPaint: return kChangeFillPattern;
    case kAttrFillColor: return kChangeFillColor;
    case kAttrPenPaint: return kChangePenPattern;
    case kAttrPenColor: return kChangePenColor;
    case kAttrPenWidth: return kChangePenWidth;
    case kAttrTextStyle: return 0x3C0000;
    case kAttrCornerRadius: return kChangeCornerRadius;
    case kAttrArrows: return kChangeArrowStyle | kChangeArrowEnds;
    case kAttrPosition: return kChangePosition;
    case kAttrRotation: return kChangeRotation;
    case kAttrRect: return kChangeSize;
    default: return 0;
    }
}

namespace {

// Where an object keeps a plain attribute (its bytes, their count), or
// null when the attribute is read and written by rule.
uint8_t* AttributeBytes(Handle h, int16_t number, int32_t* size) {
    // Null can mean two things: the attribute is kept by rule, or this kind of object lacks it.
    // The readers and writers then go on to their own switch, which does nothing in the second
    // case.
    const uint8_t kind = ObjectKind(h);
    uint8_t* pen = GetObjectStyleBlock(h);
    const bool filled = kind >= kObjectRectangle && kind <= kObjectArc;
    switch (number) {
    case kAttrFillColor:
        *size = 4;
        if (kind == kObjectBitmap) return ObjectBytes(h) + kBitmapBackColor;
        return filled ? ObjectBytes(h) + kShapeFill + kPaintColor : nullptr;
    case kAttrFillPaint: *size = kPaintSpecSize; return filled ? ObjectBytes(h) + kShapeFill : nullptr;
    case kAttrPenPaint: *size = kPaintSpecSize; return pen;
    case kAttrPenColor: *size = 4; return pen ? pen + kPaintColor : nullptr;
    case kAttrPenWidth: *size = 2; return pen ? pen + kPenWidth : nullptr;
    case kAttrCornerRadius: *size = 4; return kind == kObjectRectangle ? ObjectBytes(h) + kRectRadius : nullptr;
    // Both arrow bytes are kept in one piece from the style onward, so the ends byte must stay
    // directly behind the style byte.
    case kAttrArrows: *size = 2; return kind == kObjectLine ? ObjectBytes(h) + kLineArrowStyle : nullptr;
    case kAttrRotation: *size = 2; return nullptr;
    default: *size = 0; return nullptr;
    }
}

// A bitmap's background as a paint: mode, colour, solid value.
void BitmapBackground(Handle h, uint8_t* paint, bool write) {
    uint8_t* b = ObjectBytes(h);
    if (write) {
        b[kBitmapBackMode] = paint[kPaintMode];
        std::memcpy(b + kBitmapBackColor, paint + kPaintColor, 4);
        std::memcpy(b + kBitmapBackValue, paint + kPaintValue, 2);
    } else {
        // The paint is cleared first, so the bytes a bitmap has no value for are zero and not left
        // over from before.
        std::memset(paint, 0, kPaintSpecSize);
        paint[kPaintMode] = b[kBitmapBackMode];
        std::memcpy(paint + kPaintColor, b + kBitmapBackColor, 4);
        std::memcpy(paint + kPaintValue, b + kBitmapBackValue, 2);
    }
}

void ReadAttribute(ChartArea* area, int16_t number, Handle h, uint8_t* value) {
    int32_t size;
    // Plain attributes are copied straight from the object and leave here. If the object lacks the
    // attribute, value is not written at all, so a caller that needs defined bytes must clear them
    // beforehand.
    if (const uint8_t* bytes = AttributeBytes(h, number, &size)) {
        std::memcpy(value, bytes, size_t(size));
        return;
    }
    switch (number) {
    case kAttrFillPaint:
        if (ObjectKind(h) == kObjectBitmap) BitmapBackground(h, value, false);
        break;
    case kAttrTextStyle: {
        const TEHandle record = ObjectKind(h) == kObjectText ? TextObjectRecord(h) : 0;
        // The scrap handle goes into the value and belongs to it from then on;
        // ExchangeObjectAttribute or DisposeAttributeList frees it later.
        const int32_t scrap = record ? int32_t(GetTextStyleScrap(area, true, record)) : 0;
        const int16_t just = record ? GetTextJustification(record) : int16_t(0);
        std::memcpy(value, &scrap, 4);
        std::memcpy(value + 4, &just, 2);
        break;
    }
    case kAttrPosition: {
        UnitsRect r;
        GetObjectBounds(area, h, &r);
        std::memcpy(value, &r.top, 4);
        std::memcpy(value + 4, &r.left, 4);
        break;
    }
    case kAttrRotation: {
        const int16_t angle = ObjectGet<int16_t>(h, kObjRotation);
        std::memcpy(value, &angle, 2);
        break;
    }
    case kAttrRect: {
        const UnitsRect r = GetObjectRect(h);
        std::memcpy(value, &r, sizeof r);
        break;
    }
    default: break;
    }
}

void WriteAttribute(ChartArea* area, int16_t number, Handle h, const uint8_t* value) {
    int32_t size;
    if (uint8_t* bytes = AttributeBytes(h, number, &size)) {
        std::memcpy(bytes, value, size_t(size));
        return;
    }
    switch (number) {
    case kAttrFillPaint:
        // The cast only meets the shared signature: with write set, the paint is read and the
        // bitmap written.
        if (ObjectKind(h) == kObjectBitmap) BitmapBackground(h, const_cast<uint8_t*>(value), true);
        break;
    case kAttrTextStyle: {
        const TEHandle record = ObjectKind(h) == kObjectText ? TextObjectRecord(h) : 0;
        if (!record) break;
        int32_t scrap;
        int16_t just;
        std::memcpy(&scrap, value, 4);
        std::memcpy(&just, value + 4, 2);
        // The runs go back over the whole possible length, then the justification, and the layout
        // comes last because the height depends on both.
        SetTextStyleRuns(area, false, 0, kMaxTextObjectLength, Handle(scrap), record);
        SetTextJustificationInPort(area, false, just, record);
        TextRestyled(area, h);
        break;
    }
    case kAttrPosition: {
        UnitsRect r;
        GetObjectBounds(area, h, &r);
        int32_t top, left;
        std::memcpy(&top, value, 4);
        std::memcpy(&left, value + 4, 4);
        // The kept corner is compared with the present one and the object moved by the difference:
        // a kept left of 10 against 35 now gives -25.
        OffsetObject(area, left - r.left, top - r.top, h);
        break;
    }
    case kAttrRotation: {
        int16_t angle;
        std::memcpy(&angle, value, 2);
        // The kept angle is absolute, so a group's members are turned back by the distance between
        // its present angle and the kept one.
        RotateOne(area, true, angle, h);
        break;
    }
    case kAttrRect: {
        UnitsRect r;
        std::memcpy(&r, value, sizeof r);
        ScaleDrawingObject(area, &r, h);
        break;
    }
    default: break;
    }
}

// Kind k is tested with bit k - 1, so kind 3 uses 0x4. Kinds must therefore start at 1, and those
// above 16 cannot be named in a mask.
bool InMask(Handle h, uint16_t kindMask) { return kindMask & (1u << (ObjectKind(h) - 1)); }

// The objects of the list that the attribute keeps, in order.
void CollectKept(Handle list, bool includeGroups, uint16_t kindMask, std::vector<Handle>* out) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        // A group can be kept itself and still have its members looked at, in which case it comes
        // before them. Without includeGroups it is kept as a single object.
        if (InMask(h, kindMask)) out->push_back(h);
        if (includeGroups && ObjectKind(h) == kObjectGroup) CollectKept(Members(h), includeGroups, kindMask, out);
    }
}

} // namespace

void ExchangeObjectAttribute(ChartArea* area, int16_t number, Handle object, uint8_t* value) {
    uint8_t now[20] = {};
    // The present value has to be read before the kept one is written over it. The buffer is
    // zeroed for objects that do not have the attribute.
    ReadAttribute(area, number, object, now);
    WriteAttribute(area, number, object, value);
    if (number == kAttrTextStyle) {
        int32_t kept;
        // The old scrap is freed after it has been written back and before its slot in value is
        // overwritten with the handle just read; otherwise it would be lost.
        std::memcpy(&kept, value, 4);
        DisposeChartHandle(Handle(kept));
    }
    // The 4 taken off is the object id, which stands before the value in an entry and is not part
    // of the exchange.
    std::memcpy(value, now, size_t(AttributeEntrySize(number) - 4));
}

void DisposeAttributeList(Handle list) {
    if (!list) return;
    int32_t count;
    int16_t size, number;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(TbxDeref(list));
    std::memcpy(&count, b, 4);
    std::memcpy(&size, b + 4, 2);
    std::memcpy(&number, b + 6, 2);
    if (number == kAttrTextStyle)
        for (int32_t i = 0; i < count; i++) {
            int32_t scrap;
            // The entries start after an 8-byte header of count, entry size and attribute number,
            // and the scrap follows the id. With entries of 10 bytes, the scrap of entry 2 is at 8
            // + 20 + 4 = 32.
            std::memcpy(&scrap, b + 8 + i * size + 4, 4);
            DisposeChartHandle(Handle(scrap));
        }
    DisposeChartHandle(list);
}

int32_t ApplyAttributeWithUndo(ChartArea* area, int16_t number, bool includeGroups, uint16_t kindMask, Handle list) {
    // The earlier undo is given up first, so it is gone even when there turns out to be nothing to
    // keep and 0 is returned.
    DiscardChartUndo(area);
    std::vector<Handle> kept;
    CollectKept(list, includeGroups, kindMask, &kept);
    if (kept.empty()) return 0;
    const int16_t size = int16_t(AttributeEntrySize(number));
    // The block holds the header and one fixed-size entry for each object: three pen widths take 8
    // + 3 * 6 = 26 bytes. If it cannot be had, there is no undo record.
    Handle block = NewChartHandle(8 + int32_t(kept.size()) * size);
    if (!block) return 0;
    uint8_t* b = reinterpret_cast<uint8_t*>(TbxDeref(block));
    const int32_t count = int32_t(kept.size());
    std::memcpy(b, &count, 4);
    std::memcpy(b + 4, &size, 2);
    std::memcpy(b + 6, &number, 2);
    for (size_t i = 0; i < kept.size(); i++) {
        uint8_t* entry = b + 8 + i * size;
        // The object is noted by its id and not by its handle, so the entry does not depend on the
        // handle staying the same.
        const int32_t id = ObjectGet<int32_t>(kept[i], kObjId);
        std::memcpy(entry, &id, 4);
        ReadAttribute(area, number, kept[i], entry + 4);
    }
    BeginUndoRecord(area, kUndoAttributes);
    area->undoData = block;
    return count;
}

// --- The commands ---

namespace {

// Keeps what the selection's change is about to replace: a chart with a
// part selected keeps its own undo.
void KeepForUndo(ChartArea* area, int16_t number, bool includeGroups, uint16_t kindMask, Handle selection) {
    // Only the first selected object decides. When it is a chart with a selected part, no
    // attribute block is made, since the values about to change belong to the part and not to an
    // object of the list.
    const Handle first = ObjectListAt(selection, 0);
    if (first && ObjectKind(first) == kObjectChart && ChartPartState(first) != 0) {
        BeginUndoRecord(area, kUndoChartPart);
        return;
    }
    ApplyAttributeWithUndo(area, number, includeGroups, kindMask, selection);
}

void PatternOf(ChartArea* area, int32_t table, int16_t index, uint8_t* pattern) {
    // Pattern indexes start at 1, so index 3 is read 16 bytes into the table. An index outside the
    // table leaves the pattern all zeros.
    std::memset(pattern, 0, 8);
    if (index >= 1 && index <= kAreaPatternCount) std::memcpy(pattern, area->settings + table + (index - 1) * 8, 8);
}

// The pen or fill change of one flag, on the selection or the current paint.
void PaintCommand(ChartArea* area, bool pen, int32_t flag, const AttributeValue& value) {
    const Handle selection = GetSelectionList(area);
    const int32_t paint = pen ? kSetPen : kSetFill;
    if (!selection) {
        uint8_t* current = area->settings + paint;
        // The flags are tried in turn and only the first match is stored, so a caller passes one
        // flag at a time. No undo is kept for a change of the settings.
        if (flag & (kChangePenPattern | kChangeFillPattern)) {
            current[kPaintMode] = value.mode;
            std::memcpy(current + kPaintPattern, value.pattern, 8);
        } else if (flag & (kChangePenSolid | kChangeFillSolid)) {
            current[kPaintMode] = 1;
            std::memcpy(current + kPaintValue, &value.solid, 2);
        } else if (flag & (kChangePenColor | kChangeFillColor)) {
            std::memcpy(current + kPaintColor, &value.color, 4);
        } else if (flag & kChangePenWidth) {
            std::memcpy(current + kPenWidth, &value.width, 2);
        }
        MarkChartChanged(area);
        return;
    }
    int16_t number;
    uint16_t mask;
    if (pen) {
        // A pattern or a solid change keeps the whole paint, because either one overwrites the
        // mode as well as its own value.
        number = flag == kChangePenColor ? kAttrPenColor : flag == kChangePenWidth ? kAttrPenWidth : kAttrPenPaint;
        mask = kMaskPens;
    } else {
        number = flag == kChangeFillColor ? kAttrFillColor : kAttrFillPaint;
        // Solid and colour changes use a different mask from patterns, as
        // ApplyFillAttributeToObjects gives a bitmap the first two but no pattern.
        mask = flag == kChangeFillPattern ? kMaskFills : kMaskSolidFills;
    }
    KeepForUndo(area, number, true, mask, selection);
    if (pen) ApplyAttributeToObjects(area, flag, &value, selection);
    else ApplyFillAttributeToObjects(area, flag, &value, selection);
}

} // namespace

namespace {

// One paint change: the value's pattern (from the index), solid value,
// colour or width, whichever the flag names.
void Paint(ChartArea* area, bool pen, int32_t flag, uint8_t mode, int16_t index, int32_t number) {
    AttributeValue v{};
    // The one number is put into the solid value, colour and width alike, and the flag decides
    // which is used. Solid value and width are cut to 16 bits, while the colour keeps all 32.
    v.mode = mode;
    v.solid = int16_t(number);
    v.color = number;
    v.width = int16_t(number);
    if (flag & (kChangePenPattern | kChangeFillPattern)) PatternOf(area, pen ? kSetPenPatterns : kSetFillPatterns, index, v.pattern);
    PaintCommand(area, pen, flag, v);
}

// The selection's objects with undo, else the area's current attribute.
template <typename Current, typename Apply>
void SelectionOrCurrent(ChartArea* area, int16_t number, uint16_t kindMask, Current current, Apply apply) {
    const Handle selection = GetSelectionList(area);
    if (!selection) {
        current();
        MarkChartChanged(area);
        return;
    }
    // The old values are kept before apply runs, as afterwards they could no longer be read from
    // the objects.
    KeepForUndo(area, number, true, kindMask, selection);
    apply(selection);
}

} // namespace

void SetPenPatternCommand(ChartArea* area, uint8_t mode, int16_t index) { Paint(area, true, kChangePenPattern, mode, index, 0); }
void SetPenSolidCommand(ChartArea* area, int16_t value) { Paint(area, true, kChangePenSolid, 0, 0, value); }
void SetPenColorCommand(ChartArea* area, int32_t color) { Paint(area, true, kChangePenColor, 0, 0, color); }
void SetPenWidthCommand(ChartArea* area, int16_t width) { Paint(area, true, kChangePenWidth, 0, 0, width); }
void SetFillPatternCommand(ChartArea* area, uint8_t mode, int16_t index) { Paint(area, false, kChangeFillPattern, mode, index, 0); }
void SetFillSolidCommand(ChartArea* area, int16_t value) { Paint(area, false, kChangeFillSolid, 0, 0, value); }
void SetFillColorCommand(ChartArea* area, int32_t color) { Paint(area, false, kChangeFillColor, 0, 0, color); }

void SetCornerRadiusCommand(ChartArea* area, int32_t radius) {
    SelectionOrCurrent(
        area, kAttrCornerRadius, kMaskRectangles, [&] { area->Put<int32_t>(kSetCornerRadius, radius); },
        [&](Handle selection) { ApplyCornerRadiusToObjects(area, radius, selection); });
}

void SetArrowEndsCommand(ChartArea* area, uint8_t ends) {
    SelectionOrCurrent(
        area, kAttrArrows, kMaskLines, [&] { area->Put<uint8_t>(kSetArrowEnds, ends); },
        [&](Handle selection) { ApplyLineEndsToObjects(area, kChangeArrowEnds, 0, ends, selection); });
}

void SetTextStyleCommand(ChartArea* area, int16_t mode, const ::TextStyle* style) {
    // A text being edited comes before the selection and the settings: the change goes to its
    // selected characters, under the undo record for text styles.
    if (const Handle text = area->editedText) {
        // The selected characters of the text being edited.
        const TEHandle record = TextObjectRecord(text);
        if (!record) return;
        BeginTextStyleUndo(area);
        SetTextStyle(area, true, mode, style, record);
        DropCachedBitmap(area, text);
        return;
    }
    SelectionOrCurrent(
        area, kAttrTextStyle, kMaskTexts,
        [&] {
            if (mode & kTEDoFont) area->Put<int16_t>(kSetTextFont, style->tsFont);
            if (mode & kTEDoSize) area->Put<int16_t>(kSetTextFont + 2, style->tsSize);
            if (mode & kTEDoFace) {
                const int16_t face = area->Get<int16_t>(kSetTextFont + 4);
                // Font, size and face are three 16-bit values in a row from kSetTextFont. With the
                // toggle bit, a current face of 3 and a style of 1 give 2; without it the face
                // simply becomes 1.
                area->Put<int16_t>(kSetTextFont + 4, int16_t((mode & kTEDoToggle) ? face ^ style->tsFace : style->tsFace));
            }
            if (mode & kTEDoColor) area->Put<int32_t>(kSetTextColor, int32_t(PackRGB(&style->tsColor)));
        },
        [&](Handle selection) { ApplyTextStyleToObjects(area, mode, style, selection); });
}

void SetJustificationCommand(ChartArea* area, int16_t justification) {
    if (const Handle text = area->editedText) {
        const TEHandle record = TextObjectRecord(text);
        if (!record) return;
        BeginTextStyleUndo(area);
        SetTextJustificationInPort(area, true, justification, record);
        DropCachedBitmap(area, text);
        return;
    }
    SelectionOrCurrent(
        area, kAttrTextStyle, kMaskTexts, [&] { area->Put<int8_t>(kSetJustification, int8_t(justification)); },
        [&](Handle selection) { ApplyJustificationToObjects(area, justification, selection); });
}

void SnapToGridCommand(ChartArea* area) {
    const Handle selection = GetSelectionList(area);
    if (!selection) return;
    // Groups are not opened here, because a group moves as a whole and its own position is enough
    // to bring it back.
    KeepForUndo(area, kAttrPosition, false, kMaskAllKinds, selection);
    SnapObjectsToGrid(area, selection);
}

void AlignCommand(ChartArea* area, int16_t modeH, int16_t modeV, int32_t targetH, int32_t targetV) {
    const Handle selection = GetSelectionList(area);
    if (!selection) return;
    // The positions are kept even if the objects turn out to be aligned already, so the earlier
    // undo is replaced in that case too.
    KeepForUndo(area, kAttrPosition, false, kMaskAllKinds, selection);
    AlignObjects(area, modeH, modeV, targetH, targetV, selection);
}

void RotateCommand(ChartArea* area, int16_t angle, bool absolute) {
    const Handle selection = GetSelectionList(area);
    if (!selection) return;
    if (absolute) {
        KeepForUndo(area, kAttrRotation, false, kMaskAllKinds, selection);
    } else {
        Handle kept = 0;
        DiscardChartUndo(area);
        // A relative turn keeps a copy of the objects from before the turn, with the angle beside
        // it, where an absolute one keeps only the old angles. If the copy fails, the objects are
        // still turned but no undo is recorded.
        if (CloneObjectListHandle(selection, &kept) == noErr) {
            BeginUndoRecord(area, kUndoRotate);
            area->undoData = kept;
            std::memcpy(area->undoExtras, &angle, 2);
        }
    }
    RotateObjects(area, absolute, angle, selection);
}
