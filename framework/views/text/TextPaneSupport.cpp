/*
 * Draws a TextEdit record into an offscreen world and copies the finished picture to the pane's
 * port. The world is kept between draws and replaced only when a pane outgrows it, so its owner
 * has to dispose of it. While drawing, the record is lent to the world: its port and rectangles
 * are changed, then put back after the copy. The edit bits and arrow moves work on the record's
 * selection and touch no world.
 */
#include "framework/views/text/TextPaneSupport.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"
#include "platform/win32/Gdi.h"

#include <algorithm>

namespace {

bool EnsureWorld(SharedTextWorld* shared, int32_t width, int32_t height) {
    if (shared->world && width <= shared->width && height <= shared->height) return true;
    DisposeTextWorld(shared);
    // Each side keeps its larger size: after panes of 200 by 20 and 100 by 50 the world is 200 by
    // 50.
    int32_t w = std::max(width, shared->width), h = std::max(height, shared->height);
    Rect bounds{0, 0, int16_t(h), int16_t(w)};
    if (TbxNewGWorld(&shared->world, 32, &bounds) != noErr || !shared->world) {
        shared->world = nullptr;
        return false;
    }
    shared->width = w;
    shared->height = h;
    return true;
}

void OffsetRecord(TERec* r, int16_t dh, int16_t dv) {
    TbxOffsetRect(&r->destRect, dh, dv);
    TbxOffsetRect(&r->viewRect, dh, dv);
    TbxOffsetRect(&r->selRect, dh, dv);
}

} // namespace

void DrawRecordThroughWorld(SharedTextWorld* shared, TEHandle record, Pane* pane, GraphicsPort* port,
                            const RGBColor* background) {
    if (!record || pane->width <= 0 || pane->height <= 0) return;
    // Ports start white, and the panes draw on nothing else.
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    if (!EnsureWorld(shared, pane->width, pane->height)) return;
    GWorldPtr savedWorld = nullptr;
    GDHandle savedDevice = 0;
    TbxGetGWorld(&savedWorld, &savedDevice);
    TbxSetGWorld(shared->world, 0);
    Rect whole{0, 0, int16_t(pane->height), int16_t(pane->width)};
    TbxRGBBackColor(background ? background : &white);
    TbxEraseRect(&whole);
    TERec* r = TbxDerefAs<TERec>(record);
    GrafPtr savedPort = r->inPort;
    r->inPort = shared->world;
    // A pane at 10, 30 moves the rectangles by -10, -30, so its corner falls on the world's 0, 0.
    OffsetRecord(r, int16_t(-pane->x), int16_t(-pane->y));
    Rect view = r->viewRect;
    TbxTEUpdate(&view, record);
    // A handle's block can move during a call, so the pointer is fetched again.
    r = TbxDerefAs<TERec>(record);
    int32_t ox = 0, oy = 0;
    port->GetOrigin(&ox, &oy);
    win32::BitBlt(port->GetDC(), ox, oy, pane->width, pane->height, TbxGetPortHDC(shared->world), 0, 0,
                  win32::SRCCOPY);
    OffsetRecord(r, int16_t(pane->x), int16_t(pane->y));
    r->inPort = savedPort;
    TbxSetGWorld(savedWorld, savedDevice);
}

void DisposeTextWorld(SharedTextWorld* shared) {
    if (shared->world) TbxDisposeGWorld(shared->world);
    shared->world = nullptr;
}

int32_t EditCommandBits(const TERec* r) {
    if (r->teLength == 0) return 16;
    // Of 5 characters, 1 to 3 selected gives 112 + 12 = 124; all selected gives 48 + 12 = 60.
    int32_t flags = (r->selStart > 0 || r->selEnd < r->teLength) ? 112 : 48;
    if (r->selStart != r->selEnd) flags += 12;
    return flags;
}

void MoveHorizontally(TEHandle record, bool forward, bool shift, uint8_t* anchor, bool otherAnchor) {
    TERec* r = TbxDerefAs<TERec>(record);
    int32_t s = r->selStart, e = r->selEnd;
    if (!shift) {
        *anchor = 0;
        if (forward) TbxTESetSelect(e + 1, e + 1, record);
        else if (s >= 1) TbxTESetSelect(s - 1, s - 1, record);
        return;
    }
    // An empty selection decides which end moves; later Shift presses keep to it until the
    // selection is empty again.
    if (s == e) *anchor = forward ? 0 : 1;
    int32_t step = forward ? 1 : -1;
    if (*anchor || otherAnchor) s += step;
    else e += step;
    s = std::max(s, 0);
    TbxTESetSelect(s, std::max(e, s), record);
}

PortContextSaver::PortContextSaver(GrafPtr port) {
    TbxGetPort(&saved_);
    // A null port leaves the current one in place.
    if (port) TbxSetPort(port);
}

PortContextSaver::~PortContextSaver() {
    if (saved_) TbxSetPort(saved_);
}
