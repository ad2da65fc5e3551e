// Routines on drawing objects and their attributes: making texts, lines,
// rectangles, ovals, polygons and pictures from a method; counting,
// measuring, moving and resizing objects; their kind and layer value; their
// line and fill, one reference at a time or over arrays of references.
//
// Positions are reals in points counted from the page's top-left corner,
// growing to the right and downward; a rectangle comes as left, top,
// right, bottom.
#include "engine/chart/routines/RoutineArguments.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/routines/ChartReferences.h"
#include "engine/core/Arrays.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum : OSErr {
    kErrTextNotFitted = 2,
    kErrOffThePage = 23,
    kErrAttributeDiffers = 36,
    kErrTextTooShort = 38,
    kErrBadRectangle = 39,
    kErrBadDiameter = 40,
    kErrBadPointCount = 49,
    kErrBadPoint = 50,
    kErrNoObjectHasIt = 52,
    kErrNothingGiven = 45,
};

constexpr int32_t kLargestSide = 7962624;   // 7776 points
constexpr int32_t kPointUnits = 1024;
constexpr int32_t kNewTextSide = 221184;    // 216 points
constexpr int16_t kMaxPolygonPoints = 32760;
constexpr int16_t kSolidIntensity = 10000;
constexpr int32_t kAreaCurrent = -2;

// A list a reference named, handed back when the routine ends if it was
// made for the call.
struct ReferencedList {
    ChartArea* area;
    Handle list = 0;
    bool made = false;
    OSErr Resolve(bool searchGroups, int32_t reference) {
        return ResolveObjectListReference(area, searchGroups, reference, &list, &made);
    }
    ~ReferencedList() {
        if (made) DisposeChartHandle(list);
    }
};

// --- Positions ---

UnitsRect PageOf(const ChartArea* area) { return area->Get<UnitsRect>(kSetPageRect); }

// A position in points as units; false when it is not a number or lies
// beyond what 32 bits hold.
bool UnitsX(const ChartArea* area, double x, int32_t* units) {
    const double u = std::round(PageOf(area).left + x * kPointUnits);
    if (!(u >= -2147483648.0 && u <= 2147483647.0)) return false;
    *units = int32_t(u);
    return true;
}
bool UnitsY(const ChartArea* area, double y, int32_t* units) {
    const double u = std::round(PageOf(area).top - y * kPointUnits);
    if (!(u >= -2147483648.0 && u <= 2147483647.0)) return false;
    *units = int32_t(u);
    return true;
}

// The rectangle of arguments first to first + 3, put in order; false when
// a side is shorter than the least or longer than 7776 points, or it does
// not meet the page.
bool RectangleArgument(ChartArea* area, void** arguments, int first, int32_t least, UnitsRect* rect) {
    int32_t x1, y1, x2, y2;
    if (!UnitsX(area, Arg<double>(arguments, first), &x1) || !UnitsY(area, Arg<double>(arguments, first + 1), &y1) ||
        !UnitsX(area, Arg<double>(arguments, first + 2), &x2) || !UnitsY(area, Arg<double>(arguments, first + 3), &y2))
        return false;
    *rect = UnitsRect{std::max(y1, y2), std::min(x1, x2), std::min(y1, y2), std::max(x1, x2)};
    const int64_t width = int64_t(rect->right) - rect->left, height = int64_t(rect->top) - rect->bottom;
    if (width < least || height < least || width > kLargestSide || height > kLargestSide) return false;
    const UnitsRect page = PageOf(area);
    return UnitsRectsIntersect(rect, &page);
}

// A rectangle of units handed to a method: four reals in points from the
// page's top-left.
void PutRectangle(ChartArea* area, void** arguments, int first, const UnitsRect* rect) {
    if (!rect) {
        for (int n = first; n < first + 4; n++) Out<double>(arguments, n, kRealNotGiven);
        return;
    }
    const UnitsRect page = PageOf(area);
    Out<double>(arguments, first, (double(rect->left) - page.left) / kPointUnits);
    Out<double>(arguments, first + 1, (double(page.top) - rect->top) / kPointUnits);
    Out<double>(arguments, first + 2, (double(rect->right) - page.left) / kPointUnits);
    Out<double>(arguments, first + 3, (double(page.top) - rect->bottom) / kPointUnits);
}

// --- New objects ---

// A new object joins the area with the current attributes already given:
// it is drawn at the next update (not selected), the menus follow, and its
// id is the result.
OSErr AddMadeObject(ChartArea* area, Handle object, intptr_t* result) {
    if (const OSErr err = AddObjectToArea(area, object); err != noErr) {
        DisposeDrawingObject(area, &object);
        return err;
    }
    MarkChartChanged(area);
    SetObjectChangedFlag(object, true);
    area->changeFlags |= kChangeList;
    InvalidateObjectIfVisible(area, object);
    area->menusStale = 1;
    *result = ObjectGet<int32_t>(object, kObjId);
    return noErr;
}

// The text in the area's current style and justification over the
// rectangle; error 2 when the text record did not take all of it.
OSErr NewText(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    UnitsRect rect;
    if (!RectangleArgument(area, arguments, 1, 0, &rect)) return kErrBadRectangle;
    if (rect.right - rect.left < 1) rect.right = rect.left + kNewTextSide;
    if (rect.top - rect.bottom < 1) rect.bottom = rect.top - kNewTextSide;
    const uint8_t* text = static_cast<const uint8_t*>(arguments[5]);
    int16_t length;
    Handle characters;
    std::memcpy(&length, text, 2);
    std::memcpy(&characters, text + 2, 4);
    if (characters && TbxIsValidHandle(characters)) length = int16_t(std::min<int32_t>(length, TbxGetHandleSize(characters)));
    else length = 0;
    if (length < 1) return kErrTextTooShort;
    // The method keeps its handle.
    Handle copy = TbxNewHandle(length);
    if (!copy) return memFullErr;
    std::memcpy(TbxDeref(copy), TbxDeref(characters), size_t(length));
    Handle object = 0;
    if (const OSErr err = NewTextObjectInRect(area, &rect, copy, 0, &object); err != noErr) return err;
    if (reinterpret_cast<const TERec*>(TbxDeref(TextObjectRecord(object)))->teLength != length) {
        DisposeDrawingObject(area, &object);
        return kErrTextNotFitted;
    }
    LayoutTextObject(area, object);
    return AddMadeObject(area, object, result);
}

OSErr NewLine(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    UnitsRect bounds;
    if (!RectangleArgument(area, arguments, 1, 0, &bounds)) return kErrBadRectangle;
    int32_t x1, y1, x2, y2;
    UnitsX(area, Arg<double>(arguments, 1), &x1);
    UnitsY(area, Arg<double>(arguments, 2), &y1);
    UnitsX(area, Arg<double>(arguments, 3), &x2);
    UnitsY(area, Arg<double>(arguments, 4), &y2);
    Handle line = 0;
    if (const OSErr err = CreateLineObject(area, UnitsPoint{y1, x1}, UnitsPoint{y2, x2}, &line); err != noErr) return err;
    ApplyCurrentAttributes(area, line);
    const int16_t ends = Arg<int16_t>(arguments, 5);
    if (ends >= 0 && ends <= 3) ObjectBytes(line)[kLineArrowEnds] = uint8_t(ends);
    return AddMadeObject(area, line, result);
}

// A rectangle whose corners are rounded by the diameter given in points.
OSErr NewRectangle(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    UnitsRect rect;
    if (!RectangleArgument(area, arguments, 1, kPointUnits, &rect)) return kErrBadRectangle;
    const double diameter = Arg<double>(arguments, 5);
    if (!(diameter >= 0 && diameter <= 100)) return kErrBadDiameter;
    Handle shape = 0;
    if (const OSErr err = CreateShapeObject(area, &rect, 0, &shape); err != noErr) return err;
    ApplyCurrentAttributes(area, shape);
    ObjectPut<int32_t>(shape, kRectRadius, int32_t(std::lround(diameter * kPointUnits / 2)));
    return AddMadeObject(area, shape, result);
}

OSErr NewOval(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    UnitsRect rect;
    if (!RectangleArgument(area, arguments, 1, kPointUnits, &rect)) return kErrBadRectangle;
    Handle oval = 0;
    if (const OSErr err = CreateArcObject(area, &rect, 0, 360, &oval); err != noErr) return err;
    ApplyCurrentAttributes(area, oval);
    return AddMadeObject(area, oval, result);
}

bool NumberArray(const TypedValue* array) {
    return array->type == kRealArrayType || array->type == kIntegerArrayType || array->type == kLongArrayType;
}

// The points of two arrays of positions; a last point that repeats the
// first closes the polygon instead.
OSErr NewPolygon(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const TypedValue* xs = ArrayArg(arguments, 1);
    const TypedValue* ys = ArrayArg(arguments, 2);
    if (!NumberArray(xs) || !NumberArray(ys)) return kErrBadArrayKind;
    int32_t count = ArraySize(xs);
    if (count != ArraySize(ys) || count < 3 || count > kMaxPolygonPoints) return kErrBadPointCount;
    std::vector<UnitsPoint> points;
    for (int32_t n = 1; n <= count; n++) {
        UnitsPoint p;
        if (!UnitsX(area, GetNumberElementAsReal(xs, n), &p.x) || !UnitsY(area, GetNumberElementAsReal(ys, n), &p.y))
            return kErrBadPoint;
        points.push_back(p);
    }
    const bool closed = UnitsPointsEqual(points.front(), points.back());
    if (closed) points.pop_back();
    if (points.size() < 3) return kErrBadPointCount;
    UnitsRect bounds{points[0].y, points[0].x, points[0].y, points[0].x};
    for (const UnitsPoint& p : points) ExtendUnitsRect(&bounds, p);
    const int64_t width = int64_t(bounds.right) - bounds.left, height = int64_t(bounds.top) - bounds.bottom;
    auto side = [](int64_t s) { return s >= kPointUnits && s <= kLargestSide; };
    const UnitsRect page = PageOf(area);
    if (!((side(width) && (side(height) || height == 0)) || (width == 0 && side(height))) ||
        !UnitsRectsIntersect(&bounds, &page))
        return kErrBadRectangle;
    Handle list = 0;
    if (const OSErr err = NewPointList(int16_t(points.size()), &list); err != noErr) return err;
    for (size_t i = 0; i < points.size(); i++) SetPoint(list, int16_t(i + 1), points[i]);
    Handle polygon = 0;
    if (const OSErr err = CreatePolygonObject(area, list, closed, &polygon); err != noErr) return err;
    ApplyCurrentAttributes(area, polygon);
    return AddMadeObject(area, polygon, result);
}

// A copy of the picture at its own size with its top-left corner at the
// position; a picture that carries objects of a chart area gives those
// objects instead, the result naming the first.
OSErr NewPicture(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const Handle given = Handle(uint32_t(Arg<int32_t>(arguments, 1)));
    if (!given || !TbxIsValidHandle(given) || TbxGetHandleSize(given) < 10) return paramErr;
    int32_t left, top;
    if (!UnitsX(area, Arg<double>(arguments, 2), &left) || !UnitsY(area, Arg<double>(arguments, 3), &top))
        return kErrBadRectangle;
    Handle picture = given;
    if (const OSErr err = DuplicateChartHandle(&picture); err != noErr) return err;
    Handle list = 0;
    const int32_t at = FindPrivateBlock(area, picture);
    if (at >= 0) {
        const OSErr err = ReadPrivateBlock(area, nullptr, &list, at, picture);
        if (err != noErr || !list || ObjectListCount(list) == 0) {
            DisposeObjectList(area, &list);
            StripPrivateBlock(area, picture);
        } else {
            DisposeChartHandle(picture);
        }
    }
    if (!list) {
        Rect frame;
        TbxGetPictureFrame(picture, &frame);
        const UnitsRect rect{top, left, top - PointsToUnits(int16_t(frame.bottom - frame.top)),
                             left + PointsToUnits(int16_t(frame.right - frame.left))};
        Handle object = 0;
        if (const OSErr err = CreatePictureObject(area, picture, &rect, &object); err != noErr) return err;
        return AddMadeObject(area, object, result);
    }
    const UnitsRect bounds = ListBounds(area, list);
    OffsetObjectList(area, left - bounds.left, top - bounds.top, list);
    if (const OSErr err = AddObjectListToArea(area, list); err != noErr) {
        DisposeObjectList(area, &list);
        return err;
    }
    MarkChartChanged(area);
    SetObjectListChangedFlag(list, true);
    area->changeFlags |= kChangeList;
    InvalidateListIfVisible(area, list);
    area->menusStale = 1;
    *result = ObjectGet<int32_t>(ObjectListAt(list, 0), kObjId);
    DisposeChartHandle(list);
    return noErr;
}

// --- Counting, kinds and layers ---

OSErr CountObjects(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const int32_t reference = Arg<int32_t>(arguments, 1);
    if (reference == -1) {
        *result = area->objectList ? ObjectListCount(area->objectList) : 0;
    } else if (reference == 0) {
        const Handle members = GetSelectionList(area);
        *result = members ? ObjectListCount(members) : 0;
    } else {
        Handle object = 0;
        if (const OSErr err = ResolveObjectReference(area, 0, reference, &object); err != noErr) return err;
        *result = ObjectKind(object) == kObjectGroup ? ObjectListCount(Handle(ObjectGet<int32_t>(object, kGroupMembers))) : 1;
    }
    return noErr;
}

// The value every object of the list shares; 36 when they differ or there
// are none.
template <typename Read> OSErr SharedValue(Handle list, Read read, intptr_t* result) {
    const int16_t n = ObjectListCount(list);
    if (n == 0) return kErrAttributeDiffers;
    const int32_t first = read(ObjectListAt(list, 0));
    for (int16_t i = 1; i < n; i++)
        if (read(ObjectListAt(list, i)) != first) return kErrAttributeDiffers;
    *result = first;
    return noErr;
}

OSErr ObjectTypeOf(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(true, Arg<int32_t>(arguments, 1)); err != noErr) return err;
    return SharedValue(objects.list, [](Handle h) { return int32_t(ObjectTypeCode(h)); }, result);
}

OSErr LayerOf(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const int32_t reference = Arg<int32_t>(arguments, 1);
    if (reference == kAreaCurrent) {
        *result = area->Get<int32_t>(kSetLayer);
        return noErr;
    }
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(false, reference); err != noErr) return err;
    return SharedValue(objects.list, [](Handle h) { return ObjectGet<int32_t>(h, kObjLayer); }, result);
}

OSErr SetLayer(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t reference = Arg<int32_t>(arguments, 1), value = Arg<int32_t>(arguments, 2);
    if (value == kNotGiven) return kErrNothingGiven;
    if (reference == kAreaCurrent) {
        area->Put<int32_t>(kSetLayer, value);
        MarkChartChanged(area);
        return noErr;
    }
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(false, reference); err != noErr) return err;
    SetObjectListLayer(objects.list, value);
    SetObjectListChangedFlag(objects.list, true);
    MarkChartChanged(area);
    return noErr;
}

// --- Bounds, moving and resizing ---

OSErr BoundsOf(ChartArea* area, intptr_t*, void** arguments) {
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(false, Arg<int32_t>(arguments, 1)); err != noErr) {
        PutRectangle(area, arguments, 2, nullptr);
        return err;
    }
    const UnitsRect bounds = ListBounds(area, objects.list);
    PutRectangle(area, arguments, 2, &bounds);
    return noErr;
}

// The objects' look and place changed: they are shown again where they
// were and where they are, and the selection's bounds follow.
void AfterGeometryChange(ChartArea* area, Handle list, int32_t changes) {
    SetObjectListChangedFlag(list, true);
    area->changeFlags |= changes;
    MarkChartChanged(area);
    RecomputeSelectionBounds(area);
    InvalidateListIfVisible(area, list);
}

// The objects move together so that their bounds' top-left corner lands on
// the position (a coordinate not given stays); they must stay within the
// page.
OSErr MoveObjects(ChartArea* area, intptr_t*, void** arguments) {
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(false, Arg<int32_t>(arguments, 1)); err != noErr) return err;
    const UnitsRect bounds = ListBounds(area, objects.list);
    const double x = Arg<double>(arguments, 2), y = Arg<double>(arguments, 3);
    int32_t left = bounds.left, top = bounds.top;
    if (x != kRealNotGiven && !UnitsX(area, x, &left)) return kErrOffThePage;
    if (y != kRealNotGiven && !UnitsY(area, y, &top)) return kErrOffThePage;
    const int64_t dx = int64_t(left) - bounds.left, dy = int64_t(top) - bounds.top;
    if (dx == 0 && dy == 0) return noErr;
    const UnitsRect page = PageOf(area);
    if (bounds.left + dx < page.left || bounds.right + dx > page.right || bounds.top + dy > page.top ||
        bounds.bottom + dy < page.bottom)
        return kErrOffThePage;
    InvalidateListIfVisible(area, objects.list);
    OffsetObjectList(area, int32_t(dx), int32_t(dy), objects.list);
    AfterGeometryChange(area, objects.list, kChangePosition);
    return noErr;
}

// Each object takes the width and height given in points, its top-left
// corner kept; a size not given stays.
OSErr ResizeObjects(ChartArea* area, intptr_t*, void** arguments) {
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(false, Arg<int32_t>(arguments, 1)); err != noErr) return err;
    auto units = [](double points) {
        if (points == kRealNotGiven || !(points >= 0)) return int32_t(-1);
        return int32_t(std::min(points * kPointUnits, double(kLargestSide)));
    };
    const int32_t width = units(Arg<double>(arguments, 2)), height = units(Arg<double>(arguments, 3));
    InvalidateListIfVisible(area, objects.list);
    int32_t changes = 0;
    for (int16_t i = 0; i < ObjectListCount(objects.list); i++)
        changes |= ResizeObject(area, true, 1, 1, width, height, ObjectListAt(objects.list, i));
    AfterGeometryChange(area, objects.list, changes);
    return noErr;
}

// --- Lines and fills ---

// Pattern numbers: 1 nothing painted, 2 and 3 solid with intensity 0 or
// 10000, 4 to 36 the area's patterns from the first.
constexpr int16_t kPatternNone = 1, kPatternSolidEmpty = 2, kPatternSolidFull = 3, kFirstAreaPattern = 4;
constexpr int16_t kLastPattern = kFirstAreaPattern + kAreaPatternCount - 1;

// The application sees a colour with the packed colour's four bytes in
// reverse order.
int32_t ReversedColor(int32_t color) { return int32_t(__builtin_bswap32(uint32_t(color))); }

int16_t PatternNumberOf(const ChartArea* area, uint8_t mode, int16_t solid, const uint8_t* pattern, int32_t table) {
    if (mode == 0) return kPatternNone;
    if (mode == 1) return solid == 0 ? kPatternSolidEmpty : kPatternSolidFull;
    for (int i = 0; i < kAreaPatternCount; i++)
        if (std::memcmp(area->settings + table + i * 8, pattern, 8) == 0) return int16_t(kFirstAreaPattern + i);
    return kNotGiven;
}

// One paint as a method reads it.
struct PaintReading {
    int16_t pattern;
    int32_t color;
    int16_t width;
};

PaintReading ReadPaint(const ChartArea* area, const uint8_t* paint, int32_t table, bool pen) {
    int16_t solid, width = 0;
    int32_t color;
    std::memcpy(&solid, paint + kPaintValue, 2);
    std::memcpy(&color, paint + kPaintColor, 4);
    if (pen) std::memcpy(&width, paint + kPenWidth, 2);
    return {PatternNumberOf(area, paint[kPaintMode], solid, paint + kPaintPattern, table), color, width};
}

// Whether the objects of the list (into groups) agree on a value: absent,
// the same, or differing.
template <typename T> struct Agreement {
    int state = 0;  // 0 none seen, 1 the same, 2 differ
    T value{};
    void See(T v) {
        if (state == 0) value = v, state = 1;
        else if (state == 1 && !(v == value)) state = 2;
    }
};

void ReadPaints(ChartArea* area, Handle list, bool pen, std::vector<PaintReading>* out) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        const uint8_t kind = ObjectKind(h);
        if (kind == kObjectGroup) {
            ReadPaints(area, Handle(ObjectGet<int32_t>(h, kGroupMembers)), pen, out);
        } else if (pen) {
            if (const uint8_t* block = GetObjectStyleBlock(h)) out->push_back(ReadPaint(area, block, kSetPenPatterns, true));
        } else if (kind >= kObjectRectangle && kind <= kObjectArc) {
            out->push_back(ReadPaint(area, ObjectBytes(h) + kShapeFill, kSetFillPatterns, false));
        } else if (kind == kObjectBitmap) {
            const uint8_t mode = ObjectBytes(h)[kBitmapBackMode];
            const int16_t solid = ObjectGet<int16_t>(h, kBitmapBackValue);
            out->push_back({int16_t(mode == 0 ? kPatternNone : solid == 0 ? kPatternSolidEmpty : kPatternSolidFull),
                            ObjectGet<int32_t>(h, kBitmapBackColor), 0});
        }
    }
}

// The line (pen) or fill the objects share; a piece that differs reads as
// not known. An error only when no piece could be read.
OSErr ReadAttributes(ChartArea* area, void** arguments, bool pen) {
    const int32_t reference = Arg<int32_t>(arguments, 1);
    std::vector<PaintReading> paints;
    if (reference == kAreaCurrent) {
        paints.push_back(ReadPaint(area, area->settings + (pen ? kSetPen : kSetFill),
                                   pen ? kSetPenPatterns : kSetFillPatterns, pen));
    } else {
        ReferencedList objects{area};
        if (const OSErr err = objects.Resolve(true, reference); err != noErr) return err;
        ReadPaints(area, objects.list, pen, &paints);
    }
    Agreement<int16_t> pattern, width;
    Agreement<int32_t> color;
    for (const PaintReading& p : paints) {
        pattern.See(p.pattern);
        color.See(p.color);
        width.See(p.width);
    }
    if (paints.empty()) return kErrNoObjectHasIt;
    if (pattern.state == 2 && color.state == 2 && (!pen || width.state == 2)) return kErrAttributeDiffers;
    Out<int16_t>(arguments, 2, pattern.state == 1 ? pattern.value : kNotGiven);
    Out<int32_t>(arguments, 3, color.state == 1 ? ReversedColor(color.value) : kNotGiven);
    if (pen) Out<double>(arguments, 4, width.state == 1 && width.value != -1 ? width.value / double(kPointUnits) : -1.0);
    return noErr;
}

void FillAttributesFailed(void** arguments) {
    Out<int16_t>(arguments, 2, kNotGiven);
    Out<int32_t>(arguments, 3, kNotGiven);
}

void LineAttributesFailed(void** arguments) {
    FillAttributesFailed(arguments);
    Out<double>(arguments, 4, kRealNotGiven);
}

OSErr LineAttributes(ChartArea* area, intptr_t*, void** arguments) {
    const OSErr err = ReadAttributes(area, arguments, true);
    if (err != noErr) LineAttributesFailed(arguments);
    return err;
}

OSErr FillAttributes(ChartArea* area, intptr_t*, void** arguments) {
    const OSErr err = ReadAttributes(area, arguments, false);
    if (err != noErr) FillAttributesFailed(arguments);
    return err;
}

// The charts of the list (into groups) draw again after their part's line
// or fill changed.
void RefreshCharts(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        if (ObjectKind(h) == kObjectGroup) RefreshCharts(area, Handle(ObjectGet<int32_t>(h, kGroupMembers)));
        else if (ObjectKind(h) == kObjectChart && (ObjectFlags(h) & kObjectChanged)) RefreshChartObject(area, h);
    }
}

// Sets the pieces given of a line (pen) or fill on the objects a reference
// names, or on the area's current one (-2). Values outside their ranges
// count as not given.
OSErr WriteAttributes(ChartArea* area, int32_t reference, int16_t pattern, int32_t color, double width, bool pen) {
    AttributeValue value{};
    int32_t flags = 0;
    const int32_t patternBit = pen ? kChangePenPattern : kChangeFillPattern;
    const int32_t solidBit = pen ? kChangePenSolid : kChangeFillSolid;
    if (pattern == kPatternNone) {
        flags |= patternBit;
        value.mode = 0;
    } else if (pattern == kPatternSolidEmpty || pattern == kPatternSolidFull) {
        flags |= solidBit;
        value.solid = pattern == kPatternSolidFull ? kSolidIntensity : 0;
    } else if (pattern >= kFirstAreaPattern && pattern <= kLastPattern) {
        flags |= patternBit;
        value.mode = 2;
        std::memcpy(value.pattern,
                    area->settings + (pen ? kSetPenPatterns : kSetFillPatterns) + (pattern - kFirstAreaPattern) * 8, 8);
    }
    if (color >= 0) {
        flags |= pen ? kChangePenColor : kChangeFillColor;
        value.color = ReversedColor(color);
    }
    if (pen && width >= 0 && width <= 16) {
        flags |= kChangePenWidth;
        value.width = int16_t(std::lround(width * kPointUnits));
    }
    if (flags == 0) return kErrNothingGiven;
    if (reference == kAreaCurrent) {
        uint8_t* current = area->settings + (pen ? kSetPen : kSetFill);
        if (flags & patternBit) {
            current[kPaintMode] = value.mode;
            std::memcpy(current + kPaintPattern, value.pattern, 8);
        } else if (flags & solidBit) {
            current[kPaintMode] = 1;
            std::memcpy(current + kPaintValue, &value.solid, 2);
        }
        if (color >= 0) std::memcpy(current + kPaintColor, &value.color, 4);
        if (flags & kChangePenWidth) std::memcpy(current + kPenWidth, &value.width, 2);
        MarkChartChanged(area);
        return noErr;
    }
    ReferencedList objects{area};
    if (const OSErr err = objects.Resolve(true, reference); err != noErr) return err;
    const int32_t changed = pen ? ApplyAttributeToObjects(area, flags, &value, objects.list)
                                : ApplyFillAttributeToObjects(area, flags, &value, objects.list);
    if (changed) {
        RefreshCharts(area, objects.list);
        MarkChartChanged(area);
        InvalidateListIfVisible(area, objects.list);
    }
    return noErr;
}

OSErr SetLineAttributes(ChartArea* area, intptr_t*, void** arguments) {
    return WriteAttributes(area, Arg<int32_t>(arguments, 1), Arg<int16_t>(arguments, 2), Arg<int32_t>(arguments, 3),
                           Arg<double>(arguments, 4), true);
}

OSErr SetFillAttributes(ChartArea* area, intptr_t*, void** arguments) {
    return WriteAttributes(area, Arg<int32_t>(arguments, 1), Arg<int16_t>(arguments, 2), Arg<int32_t>(arguments, 3),
                           kRealNotGiven, false);
}

// The same over arrays of one length: element n of each array makes one
// call; every element is tried and the first failure is reported.
bool HasElements(const TypedValue* array) {
    Handle elements;
    std::memcpy(&elements, reinterpret_cast<const uint8_t*>(array) + kValueBlockHandle, 4);
    return elements != 0;
}

OSErr WriteAttributesEach(ChartArea* area, void** arguments, bool pen) {
    const TypedValue* references = ArrayArg(arguments, 1);
    const TypedValue* patterns = ArrayArg(arguments, 2);
    const TypedValue* colors = ArrayArg(arguments, 3);
    const TypedValue* widths = pen ? ArrayArg(arguments, 4) : nullptr;
    auto realOrLong = [](const TypedValue* a) { return a->type == kRealArrayType || a->type == kLongArrayType; };
    if (!realOrLong(references) || !realOrLong(colors) || !NumberArray(patterns) || (pen && !NumberArray(widths)))
        return kErrBadArrayKind;
    const int32_t count = ArraySize(references);
    if (ArraySize(patterns) != count || ArraySize(colors) != count || (pen && ArraySize(widths) != count))
        return kErrBadArrayKind;
    for (const TypedValue* a : {references, patterns, colors, widths})
        if (a && !HasElements(a)) return nilHandleErr;
    OSErr first = noErr;
    for (int32_t n = 1; n <= count; n++) {
        const double pattern = GetNumberElementAsReal(patterns, n);
        const OSErr err =
            WriteAttributes(area, GetNumberElementAsLong(references, n),
                            pattern >= -32768 && pattern <= 32767 ? int16_t(pattern) : kNotGiven,
                            GetNumberElementAsLong(colors, n), pen ? GetNumberElementAsReal(widths, n) : kRealNotGiven, pen);
        if (first == noErr) first = err;
    }
    return first;
}

OSErr SetLineAttributesEach(ChartArea* area, intptr_t*, void** arguments) {
    return WriteAttributesEach(area, arguments, true);
}
OSErr SetFillAttributesEach(ChartArea* area, intptr_t*, void** arguments) {
    return WriteAttributesEach(area, arguments, false);
}

} // namespace

ChartCommandEntry LookupObjectRoutine(int32_t routine) {
    switch (routine) {
    case 58: return Area(NewText);
    case 59: return Area(NewLine);
    case 60: return Area(NewRectangle);
    case 61: return Area(NewOval);
    case 62: return Area(NewPolygon);
    case 63: return Area(NewPicture);
    case 65: return Area(ObjectTypeOf);
    case 66: return Area(LayerOf);
    case 67: return Area(SetLayer);
    case 68: return Area(BoundsOf);
    case 71: return Area(LineAttributes, LineAttributesFailed);
    case 72: return Area(SetLineAttributes);
    case 73: return Area(FillAttributes, FillAttributesFailed);
    case 74: return Area(SetFillAttributes);
    case 76: return Area(MoveObjects);
    case 77: return Area(ResizeObjects);
    case 88: return Area(CountObjects);
    case 118: return Area(SetLineAttributesEach);
    case 119: return Area(SetFillAttributesEach);
    default: return kNone;
    }
}
