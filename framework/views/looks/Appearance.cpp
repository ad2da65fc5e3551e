/*
 * Draws the parts that several looks have in common. Colours are asked of the look by index
 * through GetColor, so the same routine comes out differently in each look. The small routines set
 * the port's pen or fill colour, offer the shape to the direct pixel writer in `plain`, and use
 * the port when there is no writer or it declines. Text boxes, menu rows, blocks and the shared
 * elements are layered from these, later layers covering earlier ones. The free functions supply
 * shared colours and fonts and load icons into slots that the caller keeps.
 */
#include "framework/views/looks/Appearance.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"

int32_t ControlIconSlot(int32_t state) {
    // The position here is also the index into the icon slots and names, so the order must match
    // the name tables passed to LoadControlIcon. State -97 gives slot 5; kElementInactive (-93) is
    // not listed and gives -1.
    static const int32_t kStates[9] = {0, 1, 2, -100, -99, -97, -96, -95, -94};
    for (int32_t i = 0; i < 9; ++i)
        if (kStates[i] == state) return i;
    return -1;
}

int32_t SharedLookColor(int32_t index) {
    static const int32_t kColors[17] = {
        Grey(255),        Grey(230),       Grey(204),       Grey(179),         Grey(153),
        Grey(128),        Grey(104),       Grey(77),        Grey(52),          Grey(26),
        Grey(0),          Rgb(255, 0, 0),  Rgb(0, 255, 0),  Rgb(0, 0, 255),    Rgb(255, 255, 0),
        Rgb(255, 15, 255), Rgb(0, 255, 255)};
    // Packed colours are never negative, white being 0xFFFFFF, so -1 cannot be mistaken for one.
    return index >= 0 && index <= 16 ? kColors[index] : -1;
}

bool AnswerFont(const char* face, int16_t points, bool bold, StringObject* name, int16_t* size,
                uint8_t* boldOut, uint8_t* italic) {
    // Each output may be null, and the caller then simply does not get that part.
    if (name) name->SetFromAnsiText(face);
    if (size) *size = points;
    if (boldOut) *boldOut = bold;
    if (italic) *italic = 0;
    return true;
}

ColorIcon* LoadLookIcon(ColorIcon*& slot, GraphicsPort* port, const char* name) {
    // The name and port count only on the first call. Once the slot is filled, a different name
    // still returns the icon already there.
    if (!slot) slot = new ColorIcon(port, ::GetAppResourceFile(), name);
    return slot;
}

ColorIcon* LoadControlIcon(ColorIcon* slots[9], const char* const names[9], GraphicsPort* port,
                           int32_t state) {
    int32_t slot = ControlIconSlot(state);
    if (slot < 0) return slots[0];
    return LoadLookIcon(slots[slot], port, names[slot]);
}

bool FixedLookFont(int32_t role, StringObject* name, int16_t* size, uint8_t* bold, uint8_t* italic) {
    switch (role) {
    case 0:
    case 2: return AnswerFont("Arial", 10, true, name, size, bold, italic);
    case 1:
    case 4:
    case 5: return AnswerFont("MS Sans Serif", 8, false, name, size, bold, italic);
    case 6: return AnswerFont("Times New Roman", 10, false, name, size, bold, italic);
    // Role 3 ends here too. The outputs are left untouched, so the caller must not read them after
    // false.
    default: return false;
    }
}

void Appearance::DrawBlock(GraphicsPort* port, int32_t x, int32_t y, int32_t w, int32_t h) {
    Fill(port, 17, x, y, w, h);
    // Index 10 is the port's own colour, not one from GetColor. For a box of 16 by 16 at 0, 0 this
    // edge runs along row 15 and column 15, and the bevel below it runs from 1 to 14. Row 0 and
    // column 0 keep the face colour.
    port->SetPenColor(10);
    TwoLines(port, x, y + h - 1, x + w - 1, y + h - 1, x + w - 1, y);
    LeftTopEdge(port, 20, x + 1, y + 1, w - 2, h - 2);
    BottomRightEdge(port, 21, x + 1, y + 1, w - 2, h - 2);
}

void Appearance::DrawTextCell(GraphicsPort* port, int32_t state, int32_t x, int32_t y, int32_t w,
                              int32_t h, StringObject* label) {
    bool pushed = state == kElementPushed;
    Fill(port, pushed ? 30 : 27, x, y, w, h);
    Label(port, label, pushed ? 28 : state == kElementDisabled ? 29 : 25, 0, x, y, w, h, true);
}

void Appearance::DrawTextBox(GraphicsPort* port, int32_t state, int32_t field, int32_t x,
                             int32_t y, int32_t w, int32_t h, StringObject* label) {
    bool pushed = state == kElementPushed;
    Fill(port, 27, x, y, w, h);
    LeftTopEdge(port, 21, x, y, w, h);
    // Both edges start at the bottom-left pixel, so the one drawn later decides its colour.
    BottomRightEdge(port, 20, x, y, w, h);
    LeftTopEdge(port, 10, x + 1, y + 1, w - 2, h - 2);
    BottomRightEdge(port, 19, x + 1, y + 1, w - 2, h - 2);
    // The field starts 4 pixels in and is 9 smaller than the box: a box 100 wide gets a field 91
    // wide, one pixel more being left at the right than at the left.
    Fill(port, pushed ? 30 : field, x + 4, y + 4, w - 9, h - 9);
    Label(port, label, pushed ? 28 : state == kElementDisabled ? 29 : 25, 0, x + 4, y + 4, w - 9,
          h - 9, true);
}

void Appearance::DrawMenuRow(GraphicsPort* port, int32_t type, int32_t state, int32_t pushedText,
                             int32_t x, int32_t y, int32_t w, int32_t h, StringObject* label) {
    bool pushed = state == kElementPushed, disabled = state == kElementDisabled;
    Fill(port, pushed ? 34 : 33, x, y, w, h);
    port->SetStandardFont(type == 5 ? 0 : 1);
    // The light copy goes first so that the grey text drawn next lies over it and leaves only a
    // light rim.
    if (disabled) Label(port, label, 20, 1, x + 1, y + 1, w + 1, h + 1, false);
    Label(port, label, pushed ? pushedText : disabled ? 29 : 31, 1, x, y, w, h, false);
}

void Appearance::DrawMenuSeparator(GraphicsPort* port, int32_t x, int32_t y, int32_t w, int32_t h) {
    Fill(port, 33, x, y, w, h);
    port->SetPenRGB(uint32_t(GetColor(29)));
    port->DrawLineBy(x, y, w, h);
}

void Appearance::DrawIconControlOfType(GraphicsPort* port, int32_t type, int32_t state,
                                       ColorIcon* checks[9], const char* const checkNames[9],
                                       ColorIcon* radios[9], const char* const radioNames[9],
                                       int32_t x, int32_t y, int32_t w, int32_t h,
                                       StringObject* label) {
    // LoadControlIcon answers slot 0 unloaded for an unlisted state, which may be null. Mapping
    // such a state to 0 here makes it load the normal icon. The label below is still drawn for the
    // real state.
    int32_t shown = ControlIconSlot(state) >= 0 ? state : 0;
    ColorIcon* icon = type == 13 ? LoadControlIcon(checks, checkNames, port, shown)
                                 : LoadControlIcon(radios, radioNames, port, shown);
    DrawIconControl(port, icon, state, x, y, w, h, label);
}

void Appearance::Prepare(GraphicsPort* port) {
    // Fill, Line and the edges set only colours, so a pattern, width or mode left by earlier
    // drawing would show in them. The fill pattern must be the same one that FillPattern puts
    // back.
    port->SetFillPattern(6);
    port->SetPenPattern(6);
    port->SetPenWidth(1);
    port->SetPenMode(0);
}

void Appearance::Fill(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
    // The writer is passed only the box, so the colour is set in the port before either path
    // paints.
    port->SetFillRGB(uint32_t(GetColor(color)));
    if (plain && plain->PaintRect(x, y, w, h)) return;
    port->PaintRect(x, y, w, h);
}

void Appearance::FillPattern(GraphicsPort* port, int32_t color, int32_t back, int32_t pattern,
                             int32_t x, int32_t y, int32_t w, int32_t h) {
    port->SetBackRGB(uint32_t(GetColor(back)));
    port->SetFillPattern(pattern);
    Fill(port, color, x, y, w, h);
    // Fill does not choose a pattern itself, so without this the following fills would be
    // patterned too. The background colour is not put back.
    port->SetFillPattern(6);
}

void Appearance::Line(GraphicsPort* port, int32_t color, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
    port->SetPenRGB(uint32_t(GetColor(color)));
    if (plain && plain->DrawLine(x1, y1, x2, y2)) return;
    port->DrawLine(x1, y1, x2, y2);
}

void Appearance::TwoLines(GraphicsPort* port, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                          int32_t y3) {
    // When the writer takes the first line but declines the second, the port draws both. The first
    // is then painted twice with the same pen, which changes nothing in copy mode.
    if (plain && plain->DrawLine(x1, y1, x2, y2) && plain->DrawLine(x2, y2, x3, y3)) return;
    port->DrawTwoLinesTo(x1, y1, x2, y2, x3, y3);
}

void Appearance::Dot(GraphicsPort* port, int32_t color, int32_t x, int32_t y) {
    // The colour travels with the call here, so the port's pen colour stays as it was.
    if (plain && plain->SetPixel(x, y, uint32_t(GetColor(color)))) return;
    port->SetPixel(x, y, uint32_t(GetColor(color)));
}

void Appearance::LeftTopEdge(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w,
                             int32_t h) {
    port->SetPenRGB(uint32_t(GetColor(color)));
    // For a box of 20 by 8 at 10, 10 the line goes from (10, 17) up to (10, 10) and across to (29,
    // 10).
    TwoLines(port, x, y + h - 1, x, y, x + w - 1, y);
}

void Appearance::BottomRightEdge(GraphicsPort* port, int32_t color, int32_t x, int32_t y,
                                 int32_t w, int32_t h) {
    port->SetPenRGB(uint32_t(GetColor(color)));
    TwoLines(port, x, y + h - 1, x + w - 1, y + h - 1, x + w - 1, y);
}

void Appearance::FrameBox(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w,
                          int32_t h) {
    port->SetPenRGB(uint32_t(GetColor(color)));
    if (plain && plain->FrameRect(x, y, w, h)) return;
    port->FrameRect(x, y, w, h);
}

void Appearance::Label(GraphicsPort* port, StringObject* label, int32_t color, int32_t horizontal,
                       int32_t x, int32_t y, int32_t w, int32_t h, bool ellipsis) {
    // Leaves before the text colour is touched. The font is not set here, so callers needing a
    // particular one select it first.
    if (!label) return;
    port->SetTextRGB(uint32_t(GetColor(color)));
    port->DrawTextInRect(label, horizontal, 1, x, y, w, h, ellipsis);
}

void Appearance::FallbackBox(GraphicsPort* port, int32_t x, int32_t y, int32_t w, int32_t h) {
    port->SetFillColor(0);
    port->SetPenColor(10);
    port->DrawRect(x, y, w, h);
}

void Appearance::DrawButtonLabel(GraphicsPort* port, int32_t state, int32_t x, int32_t y,
                                 int32_t w, int32_t h, StringObject* label) {
    if (!label) return;
    // A look may replace the font through this virtual hook, so it runs before any text is drawn.
    SelectButtonLabelFont(port);
    switch (state) {
    case kElementOn:
    // The text moves a pixel down and right with the pressed face. Only these two states shift it;
    // kElementPushedOn, for one, takes the default case.
    case kElementPushed: Label(port, label, 25, 1, x + 1, y + 1, w, h, false); break;
    case kElementMixed: Label(port, label, 29, 1, x, y, w, h, false); break;
    case kElementDisabled:
        // Engraved: a light copy a pixel down and right under the grey text.
        Label(port, label, 20, 1, x + 1, y + 1, w, h, false);
        Label(port, label, 29, 1, x, y, w, h, false);
        break;
    default: Label(port, label, 25, 1, x, y, w, h, false); break;
    }
}

void Appearance::DrawIconControl(GraphicsPort* port, ColorIcon* icon, int32_t state, int32_t x,
                                 int32_t y, int32_t w, int32_t h, StringObject* label) {
    if (icon && icon->HasData()) {
        // Centres the icon vertically: in a row 20 high, an icon 13 high starts at y + 3. Without
        // an icon the label still begins at x + 20, so labels stay aligned.
        icon->MoveTo(x + 4, y + (h - icon->height) / 2);
        port->DrawColorIcon(icon, 0);
    }
    port->SetStandardFont(2);
    if (IsDisabledControl(state)) {
        Label(port, label, 20, 0, x + 21, y + 1, w - 20, h, false);
        Label(port, label, 29, 0, x + 20, y, w - 20, h, false);
    } else {
        Label(port, label, 25, 0, x + 20, y, w - 20, h, false);
    }
}

bool Appearance::DrawSharedElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                   int32_t y, int32_t w, int32_t h, StringObject* label) {
    int32_t right = x + w, bottom = y + h;
    switch (type) {
    case 1:
        // Zero width asks for an upright groove of height h; any other width gives a level one and
        // h is not used.
        if (w != 0) {
            Line(port, 21, x, y, right, y);
            Line(port, 20, x, y + 1, right, y + 1);
        } else {
            Line(port, 21, x, y, x, bottom);
            Line(port, 20, x + 1, y, x + 1, bottom);
        }
        return true;
    case 2:
        // Elements 0 and 17 go through the virtual DrawElement, so each look paints its own. The
        // font is chosen after them because they may change the port's settings.
        DrawElement(port, 0, state, x, y, w, h, nullptr, 0);
        DrawElement(port, 17, state, x, y, w, h, nullptr, 0);
        port->SetStandardFont(1);
        Label(port, label, state != 0 ? 29 : 25, 1, x, y, w, h, false);
        return true;
    case 11: DrawButtonLabel(port, state, x, y, w, h, label); return true;
    case 15:
        // The groove follows the longer side through the middle, and a square gets a level one. A
        // box 6 wide and 40 high has its lines at x + 2 and x + 3.
        if (w < h) {
            Line(port, 21, x + w / 2 - 1, y, x + w / 2 - 1, bottom);
            Line(port, 20, x + w / 2, y, x + w / 2, bottom);
        } else {
            Line(port, 21, x, y + h / 2 - 1, right, y + h / 2 - 1);
            Line(port, 20, x, y + h / 2, right, y + h / 2);
        }
        return true;
    case 18:
        // Two frames of the same size, a pixel apart, make an etched border. The [21] frame comes
        // second and so wins where they cross.
        FrameBox(port, 20, x + 1, y + 1, w - 1, h - 1);
        FrameBox(port, 21, x, y, w - 1, h - 1);
        return true;
    default: return false;
    }
}
