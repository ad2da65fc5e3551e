// The label editor's layout computations: lengths in the editor's units,
// the label size from the sheet, typed counts, the sheet preview's grid
// and a drag's offset through the edit area's zoom.
#include "engine/tools/reports/LabelsInternal.h"

#include "platform/toolbox/Environment.h"

#include <algorithm>
#include <cmath>

// Converts label measures between points and the editor's units, derives the label size from the
// sheet, and maps labels to and from the sheet preview. Here unit 1 is points, 2 millimetres, 3
// centimetres and 4 inches, and an unknown unit gives 0. The counts across and down drive the
// rest: the label size is the paper left after margins and gaps, shared among them, and the
// preview grid scales that size to fit its area. Functions that change a count also pull
// firstLabel back onto the sheet.
double PointsToUnit(int16_t points, int16_t unit) {
    const double x = points;
    switch (unit) {
    case 1: return x;
    // Cut, not rounded, to one decimal: 100 points is 35.27 and shows as 35.2.
    case 2: return std::trunc(x * 25.4 / 72 * 10) * 0.1;
    case 3: return std::trunc(x * 2.54 / 72 * 100) * 0.01;
    case 4: return std::trunc(x / 72 * 100) * 0.01;
    default: return 0;
    }
}

// Whole points are rounded but the other units are cut, so a shown value may come back one point
// lower: 35.2 in unit 2 is 99.78 and gives 99.
int16_t UnitToPoints(double value, int16_t unit) {
    double points;
    switch (unit) {
    case 1: points = std::round(value); break;
    case 2: points = std::trunc(value * 72 * 0.03937007874015748); break;
    case 3: points = std::trunc(value * 72 * 0.39370078740157477); break;
    case 4: points = std::trunc(value * 72); break;
    default: return 0;
    }
    // Clamped while still a double, since converting a value out of range to 16 bits would not be
    // reliable.
    return int16_t(std::clamp(points, -32768.0, 32767.0));
}

// Without recompute, just the counts and the first label are brought into range and the label size
// stays.
void RecomputeLabelSize(bool recompute) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return;
    // Both counts are divisors below, so they must be at least 1 first.
    d->labelsAcross = std::clamp<int16_t>(d->labelsAcross, 1, kMostLabelsAcrossOrDown);
    d->labelsDown = std::clamp<int16_t>(d->labelsDown, 1, kMostLabelsAcrossOrDown);
    if (recompute) {
        const int32_t paperHeight = d->paper.bottom - d->paper.top, paperWidth = d->paper.right - d->paper.left;
        int32_t height = paperHeight - d->bottomMargin - d->topMargin;
        int32_t width = paperWidth - d->rightMargin - d->leftMargin;
        // Turned sideways, the labels' height runs across the paper.
        if (d->orientation == 1) {
            // The margins turn with the labels: top and bottom now come off the paper's width.
            height = paperWidth - d->bottomMargin - d->topMargin;
            width = paperHeight - d->rightMargin - d->leftMargin;
        }
        d->labelHeight = int16_t((height - d->verticalGap * (d->labelsDown - 1)) / d->labelsDown);
        // A row of n labels has n - 1 gaps. Width 612, margins of 18, gap 9 and 3 across give (576
        // - 18) / 3 = 186.
        d->labelWidth = int16_t((width - d->horizontalGap * (d->labelsAcross - 1)) / d->labelsAcross);
    }
    // On a sheet of 3 by 7 the first label can be 21 at most.
    d->firstLabel = std::min<int16_t>(d->firstLabel, int16_t(d->labelsAcross * d->labelsDown));
    d->layoutChanged = 1;
}

void SetTypedLabelCount(bool across, int32_t count) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return;
    // A count nobody can print below 1 becomes 1; above 25, 25.
    const int16_t value = int16_t(std::clamp<int32_t>(count, 1, kMostLabelsAcrossOrDown));
    (across ? d->labelsAcross : d->labelsDown) = value;
    d->firstLabel = std::min<int16_t>(d->firstLabel, int16_t(d->labelsAcross * d->labelsDown));
    // Makes the preview count as not drawn, since its grid no longer matches.
    d->previewDrawn = 0;
    d->layoutChanged = 1;
}

// Refuses a step that leaves the range with a beep, where a typed count is clamped instead; true
// means the count changed.
bool StepLabelCount(bool across, int16_t step) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return false;
    int16_t& count = across ? d->labelsAcross : d->labelsDown;
    if (count + step < 1 || count + step > kMostLabelsAcrossOrDown) {
        TbxSysBeep(5);
        return false;
    }
    // Taken after the range check and before the change, so a refused step adds no undo state and
    // undo brings back the old count.
    TakeLabelUndoSnapshot();
    d = LabelDocumentPtr();
    (across ? d->labelsAcross : d->labelsDown) = int16_t(count + step);
    d->firstLabel = std::min<int16_t>(d->firstLabel, int16_t(d->labelsAcross * d->labelsDown));
    return true;
}

namespace {

// The preview's paper, scale and first label for an area: the paper upright
// on page 2 (orientation 0), turned on page 3.
struct PreviewGrid {
    double scale = 1;
    Rect paper{};
    // Left and top are the first label's corner; the steps lead from one label to the next.
    double left = 0, top = 0, width = 0, height = 0, stepH = 0, stepV = 0;
};

// Fits the paper, inset by one pixel, into the area and centres it there.
PreviewGrid MakeGrid(const LabelDocument& d, const Rect& area) {
    PreviewGrid g;
    Rect inner = area;
    inner.top = int16_t(inner.top + 1);
    inner.left = int16_t(inner.left + 1);
    inner.bottom = int16_t(inner.bottom - 1);
    inner.right = int16_t(inner.right - 1);
    int32_t a = d.paper.bottom - d.paper.top, b = d.paper.right - d.paper.left;
    // The longer side is taken as upright whichever way the paper rectangle lies; the orientation
    // alone turns it.
    int32_t vertical = std::max(a, b), horizontal = std::min(a, b);
    if (d.orientation == 1) std::swap(vertical, horizontal);
    vertical = std::max<int32_t>(vertical, 1);
    horizontal = std::max<int32_t>(horizontal, 1);
    const int32_t areaHeight = inner.bottom - inner.top, areaWidth = inner.right - inner.left;
    // Paper 792 by 612 in an inner area 198 high and 306 wide: min(0.25, 0.5) = 0.25, shown 198 by
    // 153.
    g.scale = std::min(double(areaHeight) / vertical, double(areaWidth) / horizontal);
    const int32_t shownHeight = int32_t(vertical * g.scale), shownWidth = int32_t(horizontal * g.scale);
    g.paper.top = int16_t(inner.top + (areaHeight - shownHeight) / 2);
    g.paper.left = int16_t(inner.left + (areaWidth - shownWidth) / 2);
    g.paper.bottom = int16_t(g.paper.top + shownHeight);
    g.paper.right = int16_t(g.paper.left + shownWidth);
    g.left = g.paper.left + d.leftMargin * g.scale;
    g.top = g.paper.top + d.topMargin * g.scale;
    g.width = d.labelWidth * g.scale;
    g.height = d.labelHeight * g.scale;
    // Whole-pixel steps keep the labels evenly spaced: (186 + 9) * 0.25 = 48.75 becomes 48.
    g.stepH = std::trunc((d.labelWidth + d.horizontalGap) * g.scale);
    g.stepV = std::trunc((d.labelHeight + d.verticalGap) * g.scale);
    return g;
}

} // namespace

// Column and row count from 1, and a document must exist; scale may be null.
Rect PreviewLabelRect(const Rect& area, int16_t column, int16_t row, double* scale) {
    const LabelDocument* d = LabelDocumentPtr();
    const PreviewGrid g = MakeGrid(*d, area);
    if (scale) *scale = g.scale;
    const int16_t left = int16_t(g.left + (column - 1) * g.stepH), top = int16_t(g.top + (row - 1) * g.stepV);
    return Rect{top, left, int16_t(top + g.height), int16_t(left + g.width)};
}

// Numbers run along rows for fill order 0, else down columns. On 3 across by 7 down, column 2 of
// row 3 is 2 + 3 * 2 = 8, or 3 + 7 * 1 = 10.
int16_t PreviewLabelNumber(int16_t column, int16_t row) {
    const LabelDocument* d = LabelDocumentPtr();
    return d->fillOrder == 0 ? int16_t(column + d->labelsAcross * (row - 1)) : int16_t(row + d->labelsDown * (column - 1));
}

// True only if the click picked a different first label; a click in a gap, a margin or on the
// current one changes nothing.
bool ClickSheetPreview(const Rect& area, Point where) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return false;
    for (int16_t row = 1; row <= d->labelsDown; ++row)
        for (int16_t column = 1; column <= d->labelsAcross; ++column) {
            const Rect r = PreviewLabelRect(area, column, row, nullptr);
            if (where.v >= r.top && where.v < r.bottom && where.h >= r.left && where.h < r.right) {
                const int16_t number = PreviewLabelNumber(column, row);
                d = LabelDocumentPtr();
                if (number == d->firstLabel) return false;
                d->firstLabel = number;
                d->previewDrawn = 0;
                return true;
            }
        }
    return false;
}

// Turns a drag on screen into label distance: at zoom 0.5, 10 pixels move the selected elements by
// 20. Fractions are cut toward zero.
void MoveSelectionByScreenOffset(int16_t dh, int16_t dv) {
    const LabelDocument* d = LabelDocumentPtr();
    if (!d) return;
    const double zoom = d->editZoom > 0 ? d->editZoom : 1.0;
    const int16_t h = int16_t(dh / zoom), v = int16_t(dv / zoom);
    for (int16_t i = 1; i <= d->elementCount; ++i) {
        LabelElement& e = LabelElementsPtr()[i];
        if (!e.selected) continue;
        e.rect.left = int16_t(e.rect.left + h);
        e.rect.right = int16_t(e.rect.right + h);
        e.rect.top = int16_t(e.rect.top + v);
        e.rect.bottom = int16_t(e.rect.bottom + v);
    }
    LabelDocumentPtr()->editAreaDrawn = 0;
}
