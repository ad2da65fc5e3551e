#include "platform/toolbox/Presentation.h"

#include "platform/toolbox/Memory.h"

#include <cstdio>

namespace {

struct PresentationState {
    GrafPort screenPort{};
    GrafPtr current = nullptr;
    std::vector<std::string> log;
};

PresentationState& P() {
    static PresentationState state;
    return state;
}

void Record(const char* call, const Rect* r = nullptr, int32_t a = 0, int32_t b = 0) {
    char line[128];
    if (r)
        std::snprintf(line, sizeof line, "%s %d %d %d %d", call, r->top, r->left, r->bottom, r->right);
    else
        std::snprintf(line, sizeof line, "%s %d %d", call, a, b);
    P().log.push_back(line);
}

Region* RegionOf(Handle region) { return TbxDerefAs<Region>(region); }

} // namespace

void TbxGetPort(GrafPtr* port) {
    if (!P().current) P().current = &P().screenPort;
    *port = P().current;
}

void TbxSetPort(GrafPtr port) {
    P().current = port;
    Record("SetPort");
}

Handle TbxNewRgn() {
    Handle region = TbxNewHandleClear(sizeof(Region));
    if (region) RegionOf(region)->rgnSize = sizeof(Region);
    return region;
}

void TbxDisposeRgn(Handle region) {
    if (region) TbxDisposeHandle(region);
}

void TbxRectRgn(Handle region, const Rect* rect) { RegionOf(region)->rgnBBox = *rect; }

void TbxGetClip(Handle region) {
    GrafPtr port;
    TbxGetPort(&port);
    Rect r = port->clipRgn ? RegionOf(port->clipRgn)->rgnBBox : Rect{-32767, -32767, 32767, 32767};
    TbxRectRgn(region, &r);
    Record("GetClip", &r);
}

void TbxSetClip(Handle region) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port->clipRgn) port->clipRgn = TbxNewRgn();
    Rect r = RegionOf(region)->rgnBBox;
    TbxRectRgn(port->clipRgn, &r);
    Record("SetClip", &r);
}

void TbxClipRect(const Rect* rect) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port->clipRgn) port->clipRgn = TbxNewRgn();
    TbxRectRgn(port->clipRgn, rect);
    Record("ClipRect", rect);
}

void TbxInvertRect(const Rect* rect) { Record("InvertRect", rect); }
void TbxEraseRect(const Rect* rect) { Record("EraseRect", rect); }
void TbxRGBBackColor(const RGBColor* color) {
    char line[64];
    std::snprintf(line, sizeof line, "RGBBackColor %u %u %u", color->red, color->green, color->blue);
    P().log.push_back(line);
}

void TbxTextFace(int16_t face) {
    GrafPtr port;
    TbxGetPort(&port);
    port->txFace = face;
    Record("TextFace", nullptr, face);
}

void TbxTextFont(int16_t font) {
    GrafPtr port;
    TbxGetPort(&port);
    port->txFont = font;
    Record("TextFont", nullptr, font);
}

void TbxTextSize(int16_t size) {
    GrafPtr port;
    TbxGetPort(&port);
    port->txSize = size;
    Record("TextSize", nullptr, size);
}

void TbxCopyBits(const BitMap* source, const BitMap*, const Rect* sourceRect, const Rect* destinationRect,
                 int16_t mode, Handle) {
    Record("CopyBits", destinationRect);
    std::string& line = P().log.back();
    line += " mode " + std::to_string(mode);
    if (!source || !source->baseAddr || !sourceRect) return;
    line += " bits ";
    const uint8_t* row = source->baseAddr + (sourceRect->top - source->bounds.top) * source->rowBytes;
    char hex[3];
    for (int x = (sourceRect->left - source->bounds.left) / 8; x * 8 < sourceRect->right - source->bounds.left;
         ++x) {
        std::snprintf(hex, sizeof hex, "%02X", row[x]);
        line += hex;
    }
}

DrawingGlobals* TbxDrawingGlobals() {
    static DrawingGlobals globals = {
        {{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}},
        {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
        {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0, 0, 0, 0, 0, 0, 0, 0}},
    };
    return &globals;
}

void TbxEnableItem(Handle menu, int16_t item) { Record("EnableItem", nullptr, int32_t(menu), item); }
void TbxDisableItem(Handle menu, int16_t item) { Record("DisableItem", nullptr, int32_t(menu), item); }
void TbxPreparePrintRecord(Handle printRecord) { Record("PreparePrintRecord", nullptr, int32_t(printRecord)); }

const std::vector<std::string>& TbxPresentationLog() { return P().log; }
void TbxClearPresentationLog() { P().log.clear(); }
