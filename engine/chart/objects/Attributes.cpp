#include "engine/chart/objects/Attributes.h"

#include "engine/chart/Placeholders.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

Handle Members(Handle group) { return Handle(ObjectGet<int32_t>(group, kGroupMembers)); }

void MarkChanged(Handle object) { SetObjectFlags(object, uint16_t(ObjectFlags(object) | kObjectChanged)); }

// Applies the paint flags to a 14-byte paint (and the width at 14 of a
// pen); answers what changed.
int32_t ApplyPaint(uint8_t* paint, int32_t flags, const AttributeValue* v, int32_t patternBit, int32_t colorBit,
                   int32_t solidBit, int32_t widthBit) {
    uint8_t before[kPenSpecSize];
    std::memcpy(before, paint, widthBit ? kPenSpecSize : kPaintSpecSize);
    int32_t changed = 0;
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
    return std::memcmp(before, paint, widthBit ? kPenSpecSize : kPaintSpecSize) == 0 ? 0 : changed;
}

// A walker over a list from the last object to the first, into groups.
int32_t Walk(ChartArea* area, Handle list, const std::function<int32_t(Handle)>& apply) {
    int32_t all = 0;
    for (int16_t i = int16_t(ObjectListCount(list) - 1); i >= 0; i--) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        const int32_t changed = ObjectKind(h) == kObjectGroup ? Walk(area, Members(h), apply) : apply(h);
        if (changed) MarkChanged(h);
        all |= changed;
    }
    area->changeFlags |= all;
    return all;
}

bool IsShape(uint8_t kind) { return kind >= kObjectRectangle && kind <= kObjectLine; }

// Every object of the list (into groups) with the attribute: 0 agreeing,
// 1 differing, 2 none.
template <typename T, typename Read> int16_t Query(Handle list, Read read, T mixed, T* out) {
    bool any = false, differ = false;
    T common{};
    std::function<void(Handle)> visit = [&](Handle l) {
        for (int16_t i = 0; i < ObjectListCount(l); i++) {
            const Handle h = ObjectListAt(l, i);
            if (!h) continue;
            if (ObjectKind(h) == kObjectGroup) {
                visit(Members(h));
                continue;
            }
            T value;
            if (!read(h, &value)) continue;
            if (any && value != common) differ = true;
            if (!any) common = value;
            any = true;
        }
    };
    visit(list);
    *out = any && !differ ? common : mixed;
    return !any ? 2 : differ ? 1 : 0;
}

} // namespace

int32_t ApplyAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        const uint8_t kind = ObjectKind(h);
        if (kind != kObjectText && !IsShape(kind)) return 0;
        uint8_t* pen = ObjectBytes(h) + (kind == kObjectText ? kTextFrame : kShapePen);
        // A vertical or horizontal line keeps its own width of nothing.
        return ApplyPaint(pen, flags, value, kChangePenPattern, kChangePenColor, kChangePenSolid, kChangePenWidth);
    });
}

int32_t ApplyFillAttributeToObjects(ChartArea* area, int32_t flags, const AttributeValue* value, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        const uint8_t kind = ObjectKind(h);
        if (kind == kObjectBitmap) {
            int32_t changed = 0;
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
        if (kind < kObjectRectangle || kind > kObjectArc) return 0;
        return ApplyPaint(ObjectBytes(h) + kShapeFill, flags, value, kChangeFillPattern, kChangeFillColor,
                          kChangeFillSolid, 0);
    });
}

int32_t ApplyLineEndsToObjects(ChartArea* area, int32_t flags, uint8_t style, uint8_t ends, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        if (ObjectKind(h) != kObjectLine) return 0;
        int32_t changed = 0;
        if (flags & kChangeArrowStyle) ObjectBytes(h)[kLineArrowStyle] = style, changed |= kChangeArrowStyle;
        if (flags & kChangeArrowEnds) ObjectBytes(h)[kLineArrowEnds] = ends, changed |= kChangeArrowEnds;
        return changed;
    });
}

int32_t ApplyCornerRadiusToObjects(ChartArea* area, int32_t radius, Handle list) {
    return Walk(area, list, [&](Handle h) -> int32_t {
        if (ObjectKind(h) != kObjectRectangle) return 0;
        ObjectPut<int32_t>(h, kRectRadius, radius);
        return kChangeCornerRadius;
    });
}

namespace {

int16_t TurnedAngle(int32_t old, bool absolute, int32_t angle) {
    int32_t a = absolute ? angle : old + angle;
    if (a < 0) a += 360;
    return int16_t(a % 360);
}

// Turns an object by a relative angle about a centre, carrying its own
// centre around with it.
void TurnAbout(ChartArea* area, Handle object, int32_t angle, UnitsPoint centre) {
    if (ObjectKind(object) == kObjectGroup) {
        const Handle members = Members(object);
        for (int16_t i = 0; i < ObjectListCount(members); i++) TurnAbout(area, ObjectListAt(members, i), angle, centre);
        RecomputeObjectBounds(area, object);
        return;
    }
    SetObjectAngle(object, TurnedAngle(ObjectGet<int16_t>(object, kObjRotation), false, angle));
    const UnitsPoint own = GetObjectCenter(object);
    const UnitsPoint moved = RotateUnitsPoint(own, centre.x, centre.y, int16_t(angle));
    OffsetObject(area, moved.x - own.x, moved.y - own.y, object);
    DropCachedBitmap(area, object);
}

} // namespace

int32_t RotateObjects(ChartArea* area, bool absolute, int16_t angle, Handle list) {
    int32_t changed = 0;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        const int16_t old = ObjectGet<int16_t>(h, kObjRotation);
        const int16_t now = TurnedAngle(old, absolute, angle);
        if (ObjectKind(h) == kObjectGroup) {
            const Handle members = Members(h);
            const UnitsPoint centre = GetObjectCenter(h);
            for (int16_t k = 0; k < ObjectListCount(members); k++)
                TurnAbout(area, ObjectListAt(members, k), now - old, centre);
        } else {
            DropCachedBitmap(area, h);
        }
        SetObjectAngle(h, now);
        if (ObjectKind(h) == kObjectGroup) RecomputeObjectBounds(area, h);
        MarkChanged(h);
        changed = kChangeRotation;
    }
    area->changeFlags |= changed;
    return changed;
}

int32_t ResizeObject(ChartArea* area, bool absolute, int16_t anchorH, int16_t anchorV, int32_t width, int32_t height,
                     Handle object) {
    UnitsRect r = GetObjectRect(object);
    const int32_t oldW = r.right - r.left, oldH = r.top - r.bottom;
    auto sized = [&](int32_t old, int32_t asked) {
        int32_t v = absolute ? (asked < 0 ? old : asked) : std::max(0, old + asked);
        return std::clamp(v, kSmallestSize, kLargestSize);
    };
    if (anchorH != 0 && oldW > 0) {
        const int32_t w = sized(oldW, width);
        if (anchorH == 1) r.right = r.left + w;
        else if (anchorH == 3) r.left = r.right - w;
        else r.left = (r.left + r.right) / 2 - w / 2, r.right = r.left + w;
    }
    if (anchorV != 0 && oldH > 0) {
        const int32_t h = sized(oldH, height);
        if (anchorV == 1) r.bottom = r.top - h;
        else if (anchorV == 3) r.top = r.bottom + h;
        else r.top = (r.top + r.bottom) / 2 + h / 2, r.bottom = r.top - h;
    }
    ScaleDrawingObject(area, &r, object);
    MarkChanged(object);
    area->changeFlags |= kChangeSize;
    return kChangeSize;
}

int32_t AlignObjects(ChartArea* area, int16_t modeH, int16_t modeV, int32_t targetH, int32_t targetV, Handle list) {
    int32_t changed = 0;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        UnitsRect r;
        GetObjectBounds(area, h, &r);
        const int32_t refH = modeH == 1 ? r.left : modeH == 2 ? (r.left + r.right) >> 1 : modeH == 3 ? r.right : targetH;
        const int32_t refV = modeV == 1 ? r.top : modeV == 2 ? (r.top + r.bottom) >> 1 : modeV == 3 ? r.bottom : targetV;
        if (refH == targetH && refV == targetV) continue;
        OffsetObject(area, targetH - refH, targetV - refV, h);
        MarkChanged(h);
        changed = kChangePosition;
    }
    area->changeFlags |= changed;
    return changed;
}

int32_t ScaleToRatio(ChartArea* area, Fixed factorH, Fixed factorV, Handle object) {
    int32_t w, h;
    GetObjectSize(object, &w, &h);
    const int32_t nw = TbxFixMul(w, factorH), nh = TbxFixMul(h, factorV);
    if (nw == w && nh == h) return 0;
    return ResizeObject(area, true, 1, 1, nw, nh, object);
}

void SetPenColorCommand(ChartArea* area, int32_t color) {
    const Handle selection = GetSelectionList(area);
    if (!selection) {
        area->Put<int32_t>(kSetPen + kPaintColor, color);
        MarkChartChanged(area);
        return;
    }
    AttributeValue value{};
    value.color = color;
    ApplyAttributeToObjects(area, kChangePenColor, &value, selection);
}

void ApplyCurrentAttributes(ChartArea* area, Handle object) {
    const uint8_t kind = ObjectKind(object);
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
            const uint8_t kind = ObjectKind(h);
            if (kind == kObjectText) return *v = ObjectGet<int16_t>(h, kTextFrameWidth), true;
            if (IsShape(kind)) return *v = ObjectGet<int16_t>(h, kShapePen + kPenWidth), true;
            return false;
        },
        -1, width);
}

int16_t QueryPenColor(Handle list, int32_t* color) {
    return Query<int32_t>(
        list,
        [](Handle h, int32_t* v) {
            const uint8_t kind = ObjectKind(h);
            if (kind == kObjectText) return *v = ObjectGet<int32_t>(h, kTextFrame + kPaintColor), true;
            if (IsShape(kind)) return *v = ObjectGet<int32_t>(h, kShapePen + kPaintColor), true;
            return false;
        },
        -3, color);
}

int16_t QueryFillColor(Handle list, int32_t* color) {
    return Query<int32_t>(
        list,
        [](Handle h, int32_t* v) {
            const uint8_t kind = ObjectKind(h);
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
            intersection = int16_t(intersection & style.face);
            any = true;
        }
    };
    visit(list);
    if (!any) return 2;
    *face = !differ ? common : (intersection ? intersection : int16_t(0x8000));
    return differ ? 1 : 0;
}

namespace {

bool PaintsAgree(const uint8_t* a, const uint8_t* b) {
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
            const uint8_t* paint = nullptr;
            if (pen && kind == kObjectText) paint = ObjectBytes(h) + kTextFrame;
            else if (pen && IsShape(kind)) paint = ObjectBytes(h) + kShapePen;
            else if (!pen && kind >= kObjectRectangle && kind <= kObjectArc) paint = ObjectBytes(h) + kShapeFill;
            if (!paint) continue;
            if (any && !PaintsAgree(common, paint)) differ = true;
            if (!any) std::memcpy(common, paint, sizeof common);
            any = true;
        }
    };
    visit(list);
    std::memcpy(out, common, sizeof common);
    if (differ) out[kPaintMode] = 255;
    return !any ? 2 : differ ? 1 : 0;
}

} // namespace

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
                    if (style->font != s.font) style->font = -1;
                    if (style->size != s.size) style->size = -1;
                    if (style->color != s.color) style->color = -3;
                }
                any = true;
            }
        };
        visit(list);
        if (any) QueryTextFace(area, list, &style->face);
        return any;
    }
    case kSelectionJustification:
        return Query<int8_t>(
                   list,
                   [](Handle h, int8_t* v) {
                       if (ObjectKind(h) != kObjectText || !TextObjectRecord(h)) return false;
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
