// ScrollBar: the framework's own scroll bar, a pane drawn through the
// standard elements of its look. Its value runs from 0 to the maximum; the
// page size (the amount shown at once) sets the thumb's length when the
// look draws proportional thumbs. A press tracks the mouse and sends the
// scrolling view above it scroll messages (-989 horizontal, -988 vertical)
// between -972 and -971, which hold one drawing buffer for the whole drag.
//
// Parts: 1 the up or left arrow, 2 the down or right arrow, 3 the track
// before the thumb, 4 the track after it, 5 the thumb, 6 the background.
#pragma once

#include "framework/views/Pane.h"

class Appearance;
class RectShape;
class ScrollingView;

// What a bar's pixels depend on: two equal states draw the same pixels.
struct ScrollBarDrawState {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t thumbStart = 0, thumbEnd = 0;
    int16_t appearance = 0;
    uint8_t active = 0, dimmed = 0, pressedPart = 0, barEnabled = 0, arrowsTogether = 0;
    bool operator==(const ScrollBarDrawState&) const = default;
};

class ScrollBar : public Pane {
public:
    ScrollBar(View* view, bool horizontal);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void SetAppearanceIndex(int16_t index) override;
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;

    void SetValue(int32_t newValue, bool redraw);
    void SetMaximum(int32_t newMaximum);
    void SetPageSize(int32_t newPage);
    void SetActive(bool flag, bool redraw);
    void SetDimmed(bool flag);
    int32_t GetValue() const { return value; }
    int32_t GetMaximum() const { return maximum; }
    int32_t GetPageSize() const { return pageSize; }
    bool IsHorizontal() const { return horizontal; }
    bool IsBarActive() const { return active; }
    // The part under a point of the bar, 0 outside it.
    int32_t HitPart(int32_t h, int32_t v);
    // Follows the mouse from a press until the button is released.
    bool TrackMouse(EventRecord* event);
    // The thumb's span along the bar (start inclusive, end exclusive).
    void GetThumbSpan(int32_t* start, int32_t* end);
    ScrollBarDrawState GetDrawState();
    // The box (bar coordinates) whose pixels may differ from those drawn in
    // the earlier state: false when none do; the track when only the thumb
    // moved; else the whole bar.
    bool GetChangedBox(const ScrollBarDrawState& before, RectShape* box);
    // Thickness, track and thumb lengths from the look's metrics.
    void ComputeThumb();
    // The look the bar is drawn in, for its metrics.
    Appearance* GetLook();
    int32_t GetLookMetric(int32_t index);

    int32_t maximum = 0;
    int32_t value = 0;
    int32_t pageSize = 0;
    int32_t thumbLength = 0, trackLength = 0;
    uint8_t pressedPart = 0;
    uint8_t horizontal = 0;
    uint8_t barEnabled = 1;
    uint8_t active = 0;
    uint8_t dimmed = 0;
    uint8_t arrowsTogether = 0;
    // The scrolling view that made the bar (it draws the bar into its
    // buffer while the mouse tracks); none for a free bar.
    ScrollingView* scrollingView = nullptr;

private:
    int32_t Thickness() const { return horizontal ? height : width; }
    int32_t Length() const { return horizontal ? width : height; }
    // The box of a part along the bar (start, length); false for none.
    bool PartSpan(int32_t part, int32_t* start, int32_t* length);
    // Where the track parts and the thumb lie along the bar.
    void GetTrackSpan(int32_t* begin, int32_t* end);
    // Draws the bar now: through the scrolling view's buffer while one is
    // held, else by an immediate refresh.
    void DrawNow();
    int32_t LineOrPage(int32_t part);
};
