// SplitBox and SplitterBar: the handles a table view splits itself with.
// A split box sits beside a scroll bar; pressing it asks the view above to
// track a new split (-978). The splitter bar lies between the two halves;
// pressing it asks for the splitter to be dragged (-977), a double click
// for the split to go (-975).
#pragma once

#include "framework/views/Pane.h"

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
