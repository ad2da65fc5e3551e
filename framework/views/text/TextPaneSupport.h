// What the two panes over a TextEdit record share (the TextEdit field's
// pane and the edit controls' text pane): drawing through an offscreen world
// shared by all panes of one kind, the edit command bits, the horizontal
// arrows and a saver of the current port.
#pragma once

#include "platform/toolbox/TextEdit.h"

class GraphicsPort;
class Pane;

// One offscreen world, grown to the largest pane drawn through it.
struct SharedTextWorld {
    GrafPtr world = nullptr;
    int32_t width = 0, height = 0;
};

// Draws the record (its rectangles in the window's coordinates) into the
// pane's area of the port: the world is erased with the colour (none: white), the text drawn, and the world copied at the pane's
// corner. Nothing is drawn when the world cannot be made.
void DrawRecordThroughWorld(SharedTextWorld* shared, TEHandle record, Pane* pane, GraphicsPort* port,
                            const RGBColor* background);
void DisposeTextWorld(SharedTextWorld* shared);

// The edit commands' bits (1 to 7 as bits 0 to 6): paste only for an empty
// text; else paste, clear and select all (select all not when all is
// selected), cut and copy with a selection.
int32_t EditCommandBits(const TERec* r);

// Left (forward false) or Right with or without Shift; anchor set while a
// Shift selection grows at its start.
void MoveHorizontally(TEHandle record, bool forward, bool shift, uint8_t* anchor, bool otherAnchor);

// Makes a port current and puts the previous one back when it goes.
class PortContextSaver {
public:
    explicit PortContextSaver(GrafPtr port);
    ~PortContextSaver();
    PortContextSaver(const PortContextSaver&) = delete;
    PortContextSaver& operator=(const PortContextSaver&) = delete;

private:
    GrafPtr saved_ = nullptr;
};
