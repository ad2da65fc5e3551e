// SplitBox and SplitterBar: the handles a table view splits itself with.
// A split box sits beside a scroll bar; pressing it asks the view above to
// track a new split (-978). The splitter bar lies between the two halves;
// pressing it asks for the splitter to be dragged (-977), a double click
// for the split to go (-975).
#pragma once

#include "framework/views/Pane.h"

// Follows the mouse from a press with a 5-pixel bar across the pane, from
// start and kept between minimum and maximum; answers the mouse's travel
// along the axis (down with rows set, else across), not the bar's place.
int32_t TrackDividerDrag(Pane* pane, const EventRecord& event, int32_t start, int32_t minimum, int32_t maximum,
                         bool rows);

class SplitBox : public Pane {
public:
    SplitBox(View* superview, bool vertical);
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;

    uint8_t vertical = 0;
};

class SplitterBar : public Pane {
public:
    SplitterBar(View* superview, bool vertical);
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;

    uint8_t vertical = 0;
};
