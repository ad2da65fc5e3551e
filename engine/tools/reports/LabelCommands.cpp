// The edit area's commands on the label's elements: selecting, ordering,
// aligning, distributing, duplicating, deleting, the keys that move and
// resize, and the makers of texts, shapes and pictures.
#include "engine/tools/reports/LabelsInternal.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int16_t kCommandKey = 0x100, kShiftKey = 0x200, kOptionKey = 0x800;

// Without a document the count is 0, so loops over the elements do not run and At is not reached.
int16_t Count() { return LabelDocumentPtr() ? LabelDocumentPtr()->elementCount : 0; }
// Elements count from 1; slot 0 of the array is not an element. The reference points into the
// array itself and must not be kept across a call that resizes it.
LabelElement& At(int16_t i) { return LabelElementsPtr()[i]; }

// Gives the indexes in ascending order, which is from back to front: front() is the lowest
// selected element. Callers rely on that order.
std::vector<int16_t> Selected() {
    std::vector<int16_t> out;
    for (int16_t i = 1; i <= Count(); ++i)
        if (At(i).selected) out.push_back(i);
    return out;
}

void MarkChanged() {
    if (LabelDocument* d = LabelDocumentPtr()) d->editAreaDrawn = 0;
}

// TbxHandToHand replaces the handle it is given by the new one, so it works on a local variable
// and the original is untouched. The result is 0 both for no handle and for a failed copy.
Handle CopyHandle(Handle h) {
    if (!h) return 0;
    Handle copy = h;
    return TbxHandToHand(&copy) == noErr ? copy : 0;
}

// Rearranges the elements 1..n in the given order of old indexes.
void Reorder(const std::vector<int16_t>& order) {
    // The order must name each old index exactly once. {1, 3, 2} swaps the last two of three. A
    // missing index would lose an element's handles, and a repeated one would give two elements
    // the same handles.
    std::vector<LabelElement> old(LabelElementsPtr() + 1, LabelElementsPtr() + 1 + Count());
    for (size_t k = 0; k < order.size(); ++k) At(int16_t(k + 1)) = old[size_t(order[k] - 1)];
    MarkChanged();
}

// The four reorderings need two elements or more, one selected and one not.
bool CanReorder() {
    // With none or all selected, no element could change place relative to the others.
    const size_t selected = Selected().size();
    return Count() >= 2 && selected >= 1 && selected < size_t(Count());
}

Rect Union(const std::vector<int16_t>& which) {
    // The list must not be empty, because its first element starts the union.
    Rect u = At(which.front()).rect;
    for (int16_t i : which) {
        const Rect& r = At(i).rect;
        u.top = std::min(u.top, r.top);
        u.left = std::min(u.left, r.left);
        u.bottom = std::max(u.bottom, r.bottom);
        u.right = std::max(u.right, r.right);
    }
    return u;
}

} // namespace

void SelectAllElements() {
    for (int16_t i = 1; i <= Count(); ++i) At(i).selected = 1;
    MarkChanged();
}

void DeselectAllElements() {
    for (int16_t i = 1; i <= Count(); ++i) At(i).selected = 0;
    MarkChanged();
}

void SelectElementsInRect(const Rect& area, int16_t modifiers) {
    // Shift adds to the selection; without it the old selection is cleared first.
    if (!(modifiers & kShiftKey)) DeselectAllElements();
    for (int16_t i = 1; i <= Count(); ++i) {
        const Rect& r = At(i).rect;
        const bool inside = r.top >= area.top && r.left >= area.left && r.bottom <= area.bottom && r.right <= area.right;
        Rect meet;
        const bool meets = TbxSectRect(&r, &area, &meet);
        // With Option an element must lie wholly inside the area; otherwise touching it is enough.
        if ((modifiers & kOptionKey) ? inside : meets) At(i).selected = 1;
    }
    MarkChanged();
}

// Later elements lie in front. The unselected go first and the selected after them, each group in
// its old order: A B C D with B and C selected becomes A D B C.
void BringToFront() {
    if (!CanReorder()) return;
    std::vector<int16_t> order;
    for (int16_t i = 1; i <= Count(); ++i)
        if (!At(i).selected) order.push_back(i);
    for (int16_t i : Selected()) order.push_back(i);
    Reorder(order);
}

// The mirror of BringToFront: A B C D with B and C selected becomes B C A D.
void SendToBack() {
    if (!CanReorder()) return;
    std::vector<int16_t> order = Selected();
    for (int16_t i = 1; i <= Count(); ++i)
        if (!At(i).selected) order.push_back(i);
    Reorder(order);
}

void MoveForward() {
    if (!CanReorder()) return;
    // Runs from the front down so that neighbours keep their order. With B and C selected in A B C
    // D, C passes D first and then B does, giving A D B C. Going upwards, B would jump over C to
    // swap with D and leave A D C B.
    for (int16_t i = int16_t(Count() - 1); i >= 1; --i) {
        if (!At(i).selected) continue;
        int16_t next = int16_t(i + 1);
        while (next <= Count() && At(next).selected) ++next;
        // A selected run that has reached the front has no unselected element above it and stays
        // put.
        if (next > Count()) continue;
        std::swap(At(i), At(next));
    }
    MarkChanged();
}

void MoveBackward() {
    if (!CanReorder()) return;
    // Runs upwards for the same reason that MoveForward runs down: with B and C selected, A B C D
    // becomes B C A D.
    for (int16_t i = 2; i <= Count(); ++i) {
        if (!At(i).selected) continue;
        int16_t previous = int16_t(i - 1);
        while (previous >= 1 && At(previous).selected) --previous;
        if (previous < 1) continue;
        std::swap(At(i), At(previous));
    }
    MarkChanged();
}

void DuplicateElements() {
    const std::vector<int16_t> selected = Selected();
    // The limit is tested for the whole selection beforehand, so a selection that would not fit is
    // not duplicated at all.
    if (selected.empty() || Count() + int32_t(selected.size()) > kMostLabelElements) return;
    for (int16_t i : selected) {
        LabelElement copy = At(i);
        // The copy needs handles of its own: DeleteElement disposes an element's handles, and
        // shared ones would be disposed twice.
        copy.text = CopyHandle(copy.text);
        copy.fieldList = CopyHandle(copy.fieldList);
        copy.picture = CopyHandle(copy.picture);
        TbxOffsetRect(&copy.rect, 10, 10);
        copy.selected = 1;
        // An element that was not appended has no owner, so its fresh handles are released here.
        // Duplicates made before it stay.
        if (AppendLabelElement(copy) == 0) {
            for (Handle h : {copy.text, copy.fieldList, copy.picture})
                if (h) TbxDisposeHandle(h);
            break;
        }
        // The selection passes from the original to its duplicate, so the next move or key acts on
        // the duplicates.
        At(i).selected = 0;
    }
    MarkChanged();
}

void DeleteElement(int16_t index) {
    if (index < 1 || index > Count()) return;
    // The handles are disposed first, because the move below overwrites this element.
    LabelElement& e = At(index);
    for (Handle h : {e.picture, e.text, e.fieldList})
        if (h) TbxDisposeHandle(h);
    LabelDocument* d = LabelDocumentPtr();
    // Closes the gap: deleting element 2 of 5 moves elements 3 to 5 down by one. The ranges
    // overlap, hence memmove. For the last element the length is 0.
    std::memmove(&At(index), &At(int16_t(index + 1)), sizeof(LabelElement) * size_t(d->elementCount - index));
    --d->elementCount;
    // One more than the count, for the unused slot 0.
    TbxSetHandleSize(d->elements, int32_t(sizeof(LabelElement)) * (d->elementCount + 1));
    MarkChanged();
}

void DeleteSelectedElements() {
    // Goes downwards because a deletion renumbers only the elements above it, which have already
    // been visited.
    for (int16_t i = Count(); i >= 1; --i)
        if (At(i).selected) DeleteElement(i);
}

void AlignEdges(int16_t tool) {
    const std::vector<int16_t> selected = Selected();
    if (selected.empty()) return;
    // Tools 6 (right) and 8 (bottom) look for the greatest edge, 7 (left) and the default (top)
    // for the smallest. With right edges at 50 and 80 the target is 80, and the first element
    // moves 30 to the right.
    int16_t target = tool == 6 || tool == 8 ? -10000 : 10000;
    for (int16_t i : selected) {
        const Rect& r = At(i).rect;
        switch (tool) {
        case 6: target = std::max(target, r.right); break;
        case 7: target = std::min(target, r.left); break;
        case 8: target = std::max(target, r.bottom); break;
        default: target = std::min(target, r.top); break;
        }
    }
    for (int16_t i : selected) {
        Rect& r = At(i).rect;
        switch (tool) {
        case 6: TbxOffsetRect(&r, int16_t(target - r.right), 0); break;
        case 7: TbxOffsetRect(&r, int16_t(target - r.left), 0); break;
        case 8: TbxOffsetRect(&r, 0, int16_t(target - r.bottom)); break;
        default: TbxOffsetRect(&r, 0, int16_t(target - r.top)); break;
        }
    }
    MarkChanged();
}

void AlignCentres(int16_t tool) {
    const std::vector<int16_t> selected = Selected();
    if (selected.empty()) return;
    auto centre = [tool](const Rect& r) {
        return tool == 10 ? int16_t(r.top + (r.bottom - r.top) / 2) : int16_t(r.left + (r.right - r.left) / 2);
    };
    // The target is the greatest centre, not the average: centres 40 and 60 both end at 60. Tool
    // 10 works on vertical centres, any other on horizontal ones.
    int16_t target = -10000;
    for (int16_t i : selected) target = std::max(target, centre(At(i).rect));
    for (int16_t i : selected) {
        Rect& r = At(i).rect;
        const int16_t shift = int16_t(target - centre(r));
        if (tool == 10) TbxOffsetRect(&r, 0, shift);
        else TbxOffsetRect(&r, shift, 0);
    }
    MarkChanged();
}

void DistributeElements(int16_t tool, int16_t modifiers) {
    std::vector<int16_t> selected = Selected();
    // Two elements have nothing between them to distribute. This also keeps the divisor n - 1 at 2
    // or more.
    if (selected.size() <= 2) return;
    const bool vertical = tool == 12;
    auto start = [vertical](const Rect& r) { return vertical ? r.top : r.left; };
    auto end = [vertical](const Rect& r) { return vertical ? r.bottom : r.right; };
    std::stable_sort(selected.begin(), selected.end(),
                     [&](int16_t a, int16_t b) { return start(At(a).rect) < start(At(b).rect); });
    int16_t first = start(At(selected.front()).rect), last = -32768;
    for (int16_t i : selected) last = std::max(last, end(At(i).rect));
    const int32_t span = last - first;
    if (span <= 0) return;
    const int32_t n = int32_t(selected.size());
    const bool shift = modifiers & kShiftKey, option = modifiers & kOptionKey;
    int32_t sizes = 0;
    for (int16_t i : selected) sizes += end(At(i).rect) - start(At(i).rect);
    // Copies, not references: the loop moves the elements, and the targets must be reckoned from
    // where the outer two were at the start.
    const Rect firstRect = At(selected.front()).rect, lastRect = At(selected.back()).rect;
    int32_t position = first;
    for (int32_t k = 0; k < n; ++k) {
        Rect& r = At(selected[size_t(k)]).rect;
        const int32_t size = end(r) - start(r);
        int32_t target;
        if (shift && option) {
            const int32_t a = (start(firstRect) + end(firstRect)) / 2, b = (start(lastRect) + end(lastRect)) / 2;
            // Shift and Option space the centres evenly. For a first element from 0 to 10 and a
            // last from 90 to 100, the centres are 5 and 95; a middle one of size 20 gets centre
            // 50 and starts at 40.
            target = a + (b - a) * k / (n - 1) - size / 2;
        } else if (shift) {
            // Shift alone spaces the leading edges: outer starts of 0 and 90 put the middle one at
            // 45.
            target = start(firstRect) + (start(lastRect) - start(firstRect)) * k / (n - 1);
        } else if (option) {
            // Option alone spaces the trailing edges and takes off the size to get the start.
            target = end(firstRect) + (end(lastRect) - end(firstRect)) * k / (n - 1) - size;
        } else {
            target = position;
            // Without modifiers the gaps are made equal. Sizes 10, 20 and 10 in a span of 100
            // leave 60 for two gaps of 30, so the elements start at 0, 40 and 90. Overlapping
            // elements can make the gap negative.
            position += size + (span - sizes) / (n - 1);
        }
        const int16_t move = int16_t(target - start(r));
        if (vertical) TbxOffsetRect(&r, 0, move);
        else TbxOffsetRect(&r, move, 0);
    }
    MarkChanged();
}

int16_t AddShapeElement(int16_t kind, const Rect& rect, int16_t direction) {
    LabelElement e{};
    InitElementFromControls(&e, true);
    e.kind = kind;
    e.rect = rect;
    // Shapes have no text, so the text fields serve other ends: a round rectangle has 6 in both,
    // and a line keeps its direction in justification.
    if (kind == kLabelRoundRect) {
        e.justification = 6;
        e.fontSize = 6;
    }
    if (kind == kLabelLine) e.justification = direction;
    const int16_t index = AppendLabelElement(e);
    if (index) {
        LabelDocumentPtr()->tool = 1;
        MarkChanged();
    }
    return index;
}

int16_t AddTextElement(const uint8_t* text, int32_t length, const Point* point) {
    LabelElement e{};
    InitElementFromControls(&e, true);
    e.kind = kLabelText;
    // The text is also measured as a length-prefixed string, whose length byte ends at 255; longer
    // input is cut.
    length = std::clamp<int32_t>(length, 0, 255);
    Handle h = TbxNewHandle(length);
    if (!h) {
        TbxSysBeep(10);
        return 0;
    }
    if (length) std::memcpy(TbxDeref(h), text, size_t(length));
    e.text = h;
    e.textLength = int16_t(length);
    uint8_t s[256];
    s[0] = uint8_t(length);
    std::memcpy(s + 1, text, size_t(length));
    // The width is measured in the current port, so font, size and style must be set before it.
    // They stay set afterwards.
    TbxTextFont(ValidFontNumber(e.fontNumber));
    TbxTextSize(e.fontSize);
    TbxTextFace(e.style);
    const int16_t width = TbxStringWidth(s);
    const int16_t height = LabelLineHeight(e.fontNumber, e.fontSize, e.style);
    const Point at = point ? *point : DefaultElementPlace(height);
    // At v 20 and h 30, a text 12 high and 50 wide gets the rectangle 20, 30, 32, 80.
    e.rect = Rect{at.v, at.h, int16_t(at.v + height), int16_t(at.h + width)};
    const int16_t index = AppendLabelElement(e);
    // The handle belongs to the element only once it is appended; otherwise it is released here.
    if (!index) TbxDisposeHandle(h);
    else MarkChanged();
    return index;
}

// On success the element holds the given handle itself, and DeleteElement will dispose it. When 0
// is returned the picture has not been disposed and stays with the caller. A null picture gives an
// element of no size.
int16_t AddPictureElement(Handle picture) {
    LabelElement e{};
    InitElementFromControls(&e, true);
    e.kind = kLabelPicture;
    e.thickness = 0;
    Rect frame{};
    if (picture) TbxGetPictureFrame(picture, &frame);
    const int16_t height = int16_t(frame.bottom - frame.top), width = int16_t(frame.right - frame.left);
    const Point at = DefaultElementPlace(height);
    e.rect = Rect{at.v, at.h, int16_t(at.v + height), int16_t(at.h + width)};
    e.picture = picture;
    const int16_t index = AppendLabelElement(e);
    if (index) MarkChanged();
    return index;
}

bool MoveOrResizeSelection(int16_t dh, int16_t dv, bool resize) {
    const std::vector<int16_t> selected = Selected();
    // Every element is tested before one is changed, so a resize happens to the whole selection or
    // not at all. A width of 5 with dh of -4 would leave 1, below the least size of 2, and is
    // refused with a beep.
    if (resize) {
        for (int16_t i : selected) {
            const Rect& r = At(i).rect;
            if (r.right - r.left + dh < 2 || r.bottom - r.top + dv < 2) {
                TbxSysBeep(5);
                return false;
            }
        }
    }
    for (int16_t i : selected) {
        Rect& r = At(i).rect;
        if (resize) {
            r.right = int16_t(r.right + dh);
            r.bottom = int16_t(r.bottom + dv);
        } else {
            TbxOffsetRect(&r, dh, dv);
        }
    }
    MarkChanged();
    return true;
}

int16_t FrameSelection(int16_t grow) {
    const std::vector<int16_t> selected = Selected();
    if (selected.empty()) return 0;
    Rect frame = Union(selected);
    // A negative inset enlarges: a grow of 3 puts the frame 3 outside the selection on each side.
    TbxInsetRect(&frame, int16_t(-grow), int16_t(-grow));
    const int16_t lowest = selected.front();
    const int16_t added = AddShapeElement(kLabelRectangle, frame, 0);
    if (!added) return 0;
    // Only the frame stays selected, just behind the lowest selected element.
    DeselectAllElements();
    At(added).selected = 1;
    // The new frame was appended last and is moved to the lowest selected place. With four
    // elements, the lowest selected being 2, the frame is number 5 and the order becomes 1, 5, 2,
    // 3, 4. Its index is then the old value of lowest, which is returned.
    std::vector<int16_t> order;
    for (int16_t i = 1; i < added; ++i) {
        if (i == lowest) order.push_back(added);
        order.push_back(i);
    }
    Reorder(order);
    return lowest;
}

void ApplyLabelKey(uint8_t character, int16_t modifiers) {
    const bool command = modifiers & kCommandKey;
    // Characters 28 to 31 move left, right, up and down by 1, or by 10 with Command. With Option
    // the same step changes the right or bottom edge instead.
    const int16_t step = command ? 10 : 1;
    switch (character) {
    case 28: MoveOrResizeSelection(int16_t(-step), 0, modifiers & kOptionKey); break;
    case 29: MoveOrResizeSelection(step, 0, modifiers & kOptionKey); break;
    case 30: MoveOrResizeSelection(0, int16_t(-step), modifiers & kOptionKey); break;
    case 31: MoveOrResizeSelection(0, step, modifiers & kOptionKey); break;
    case 127: DeleteSelectedElements(); break;
    default:
        // The digit is the distance between the selection and its frame: Command-0 frames it
        // tightly, Command-3 leaves 3 on each side.
        if (command && character >= '0' && character <= '9') FrameSelection(int16_t(character - '0'));
        else if (command && (character == 'a' || character == 'A')) SelectAllElements();
        else if (command && (character == 'd' || character == 'D')) DuplicateElements();
        break;
    }
}

// --- Hits and drops ---

int16_t HitTestElements(Point where) {
    // Corners of selected elements are tried before any body, so a corner can be grabbed even
    // where another element covers it. A corner takes 2 units either way and is reported as the
    // index plus 10000: 10003 is a corner of element 3.
    const int16_t n = Count();
    for (int16_t i = 1; i <= n; ++i) {
        if (!At(i).selected) continue;
        const Rect r = LabelToScreen(At(i).rect);
        Point corners[4] = {{r.top, r.left}, {r.top, r.right}, {r.bottom, r.left}, {r.bottom, r.right}};
        for (const Point& c : corners)
            if (where.v >= c.v - 2 && where.v < c.v + 2 && where.h >= c.h - 2 && where.h < c.h + 2)
                return int16_t(i + 10000);
    }
    // Bodies are tried from the front down, so the element seen on top is the one hit.
    for (int16_t i = n; i >= 1; --i) {
        const Rect r = LabelToScreen(At(i).rect);
        if (where.v >= r.top && where.v < r.bottom && where.h >= r.left && where.h < r.right) return i;
    }
    return 0;
}

int16_t ClassifyHit(Point where, int16_t modifiers, int16_t* element) {
    const int16_t hit = HitTestElements(where);
    *element = int16_t(hit > 10000 ? hit - 10000 : hit);
    // 3 is a corner, 2 the body of a selected element without Shift, 1 any other body, and 0 empty
    // space. Shift on a selected element therefore gives 1.
    if (hit > 10000) return 3;
    if (hit == 0) return 0;
    return At(hit).selected && !(modifiers & kShiftKey) ? 2 : 1;
}

bool CanDropField(int16_t type) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 6: case 8: case 9: case 11: return true;
    default: return false;
    }
}

bool FieldListTakes(int16_t element, int16_t type) {
    // The range is tested before At is used; index 0, which is a miss in HitTestElements, ends
    // here.
    if (element < 1 || element > Count() || At(element).kind != kLabelFieldList) return false;
    const int16_t last = At(element).lastFieldType;
    // Stricter than CanDropField: types 3 and 11 can be dropped, but a list whose last field has
    // one of them takes no further field.
    return last != 3 && last != 5 && last != 7 && last < 10 && CanDropField(type);
}

int16_t DropFieldOnLabel(Point where, int16_t table, int16_t field, int16_t type, int16_t modifiers) {
    const int16_t hit = HitTestElements(where);
    // A corner counts as its element here, so a drop on a corner still reaches the list.
    const int16_t under = int16_t(hit > 10000 ? hit - 10000 : hit);
    // Taken before the label changes, so the snapshot holds the state without the new field.
    TakeLabelUndoSnapshot();
    if (FieldListTakes(under, type))
        return AddFieldToElement(under, nullptr, table, field, type, false, (modifiers & kShiftKey) != 0);
    if (!CanDropField(type)) return 0;
    DeselectAllElements();
    // The conversion works on rectangles, so the point travels as an empty one and its corner is
    // read back.
    const Rect point = ScreenToLabel(Rect{where.v, where.h, where.v, where.h});
    const Point at{point.top, point.left};
    return AddFieldToElement(0, &at, table, field, type, false);
}

// --- Attributes ---

void ApplyAttributeToSelection(int16_t attribute, const LabelControls& c, int16_t modifiers) {
    TakeLabelUndoSnapshot();
    const bool shift = modifiers & kShiftKey;
    // The sign of a background colour records whether the pattern was chosen, and the magnitude is
    // the colour itself: -7 becomes 7 when chosen, and 7 becomes -7 when not.
    auto signedBack = [](int16_t colour, bool chosen) {
        const int16_t magnitude = colour < 0 ? int16_t(-colour) : colour;
        return chosen ? magnitude : int16_t(-magnitude);
    };
    for (int16_t i = 1; i <= Count(); ++i) {
        LabelElement& e = At(i);
        if (!e.selected) continue;
        const bool textual = e.kind == kLabelText || e.kind == kLabelFieldList;
        switch (attribute) {
        case 1:
            e.frameColor = c.foreColour;
            // With Shift only the frame takes the colour and the fill keeps its own.
            if (!shift) e.fillColor = c.foreColour;
            break;
        case 2:
            e.frameBackColor = c.backColour;
            if (!shift) e.fillBackColor = c.backColour;
            break;
        case 3: e.thickness = c.thickness; break;
        case 4:
            std::memcpy(e.framePattern, c.framePattern, 8);
            e.frameBackColor = signedBack(e.frameBackColor, c.frameChosen);
            break;
        case 5:
            std::memcpy(e.fillPattern, c.fillPattern, 8);
            e.fillBackColor = signedBack(e.fillBackColor, c.fillChosen);
            break;
        default:
            // Attributes 6 to 10 are for texts and field lists. Lines and round rectangles use
            // justification or fontSize for their shape, so writing them here would change how
            // they look.
            if (!textual) break;
            switch (attribute) {
            case 6: e.fontSize = c.fontSize; break;
            case 7:
                e.fontNumber = c.fontNumber;
                std::memcpy(e.fontName, c.fontName, 42);
                break;
            case 8: e.justification = c.justification; break;
            case 9: e.style = uint8_t(c.style); break;
            case 10: std::memcpy(e.format, c.format, 42); break;
            default: break;
            }
            // Font, size and style change the line height, so the bottom edge follows: 3 lines of
            // 14 from a top of 20 end at 62. The width stays as it was.
            if (attribute == 6 || attribute == 7 || attribute == 9) {
                const int16_t lines = LabelTextLineCount(e);
                const int16_t height = LabelLineHeight(e.fontNumber, e.fontSize, e.style);
                At(i).rect.bottom = int16_t(At(i).rect.top + height * lines);
            }
            break;
        }
    }
    MarkChanged();
}
