/*
 * Draws the elements of a look from a fixed set of greys and blues, mostly line by line.
 * DrawElement prepares the port, lets the shared drawing try first, then switches on the type and
 * hands the larger shapes to the private painters; compound types call DrawElement again for their
 * parts. Every painter names colours by index, and GetColor turns an index into a value. Only the
 * text colour on the highlight is worked out from the system at run time. Check box, radio and
 * arrow icons are kept in the object's slots until the destructor frees them.
 */
#include "framework/views/looks/PaletteAppearance.h"

#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/toolbox/HighlightColor.h"

namespace {

// The rows are plain, pushed and disabled, and each row runs normal, checked, mixed. The radio
// names below keep the same order, so the two tables can serve the same states.
const char* const kCheckNames[9] = {
    "CopCheckNormal",         "CopCheckChecked",         "CopCheckMixed",
    "CopCheckPushedNormal",   "CopCheckPushedChecked",   "CopCheckPushedMixed",
    "CopCheckDisabledNormal", "CopCheckDisabledChecked", "CopCheckDisabledMixed"};
const char* const kRadioNames[9] = {
    "CopRadioNormal",         "CopRadioChecked",         "CopRadioMixed",
    "CopRadioPushedNormal",   "CopRadioPushedChecked",   "CopRadioPushedMixed",
    "CopRadioDisabledNormal", "CopRadioDisabledChecked", "CopRadioDisabledMixed"};

} // namespace

// Both icon arrays have nine slots, so one loop clears them; slots that were not loaded are null
// and harmless to delete.
PaletteAppearance::~PaletteAppearance() {
    for (int32_t i = 0; i < 9; ++i) {
        delete checkBoxIcons[i];
        delete radioIcons[i];
        checkBoxIcons[i] = radioIcons[i] = nullptr;
    }
    delete arrowRightIcon;
    arrowRightIcon = nullptr;
}

// The 42 entries cover indexes 17 to 58, so index 53 reads entry 36, Rgb(51, 51, 153). Entry 11
// merely holds the place of index 28, which is answered before the table is read. Without that
// entry every later colour would shift by one.
int32_t PaletteAppearance::GetColor(int32_t index) {
    static const int32_t kLook[42] = {
        // 17 to 36
        Grey(221), Grey(221), Grey(238), Grey(255), Grey(136), Grey(102), Grey(153), Grey(255),
        Grey(0), Grey(0), Grey(255), 0 /* 28: below */, Grey(136), Rgb(153, 204, 255), Grey(0),
        Grey(255), Grey(221), Rgb(51, 51, 153), Grey(255), Rgb(255, 255, 170),
        // 37 to 48: the palette's greys
        Grey(238), Grey(221), Grey(204), Grey(187), Grey(170), Grey(153), Grey(136), Grey(119),
        Grey(102), Grey(85), Grey(68), Grey(34),
        // 49 to 58: its blues
        Grey(238), Rgb(204, 204, 255), Rgb(153, 153, 255), Rgb(102, 102, 204), Rgb(51, 51, 153),
        Rgb(0, 0, 136), Rgb(0, 0, 85), Grey(0), Rgb(102, 102, 204), Rgb(0, 0, 136)};
    if (index == 28) {
        // Text on the highlight: white where the highlight is black or white.
        RGBColor highlight{};
        // Asked afresh on each call, so the text colour follows a change of the highlight.
        TbxQueryColorRGB(&highlight);
        // The components are 16 bits wide, so full white is 0xFFFF in each. Both tests are exact:
        // a highlight of 0, 0, 0x8000 counts as neither and gets black text.
        bool black = highlight.red == 0 && highlight.green == 0 && highlight.blue == 0;
        bool white = highlight.red == 0xFFFF && highlight.green == 0xFFFF && highlight.blue == 0xFFFF;
        return black || white ? Grey(255) : Grey(0);
    }
    if (index >= 17 && index <= 58) return kLook[index - 17];
    return SharedLookColor(index);
}

bool PaletteAppearance::GetFont(void*, int32_t role, StringObject* name, int16_t* size,
                                uint8_t* bold, uint8_t* italic) {
    return FixedLookFont(role, name, size, bold, italic);
}

int32_t PaletteAppearance::GetMetric(int32_t index) {
    // Entries 0 and 4 are zero, the same answer an index outside the table gets.
    static const int32_t kMetrics[7] = {0, 16, 16, 16, 0, 24, 22};
    return index >= 0 && index <= 6 ? kMetrics[index] : 0;
}

void PaletteAppearance::LoadCheckBoxIcons(GraphicsPort* port, int32_t state) {
    LoadControlIcon(checkBoxIcons, kCheckNames, port, state);
}

void PaletteAppearance::LoadRadioIcons(GraphicsPort* port, int32_t state) {
    LoadControlIcon(radioIcons, kRadioNames, port, state);
}

// Paints the face, then the edges, then the label, shrinking the box as edges go on so that the
// label gets what is left. Type 30 uses this too, with type 9 and no label, as the box behind its
// arrow.
void PaletteAppearance::DrawButton(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                   int32_t y, int32_t w, int32_t h, StringObject* label) {
    // States 1 and kElementPushedMixed get the darker face, 43 being Grey(136) against Grey(221)
    // for 38. A state in neither list gets no fill and keeps what was beneath.
    if (state == 1 || state == kElementPushedMixed)
        Fill(port, 43, x, y, w, h);
    else if (state == 0 || state == 2 || state == 3 || state == 4 || state == 5 ||
             state == kElementPushed || state == kElementPushedOn || state == kElementDisabled)
        Fill(port, 38, x, y, w, h);
    // Type 9 is raised at rest too; type 10 in state 0 has edges only if IsRaisedState says so.
    bool raised = IsRaisedState(state) || (state == 0 && type == 9);
    bool sunken = IsSunkenState(state);
    if (raised || sunken) {
        if (type == 9) {
            // The outer frame, then one pixel in.
            LeftTopEdge(port, raised ? 45 : 48, x, y, w, h);
            BottomRightEdge(port, raised ? 10 : 47, x, y, w, h);
            // The second pair of edges and the label both use this smaller box: x 10 and w 20
            // become 11 and 17, columns 11 to 27.
            x += 1, y += 1, w -= 3, h -= 3;
        } else {
            w -= 1, h -= 1;
        }
        LeftTopEdge(port, raised ? 0 : 46, x, y, w, h);
        BottomRightEdge(port, raised ? 42 : 41, x, y, w, h);
    } else if (state == kElementDisabled && type == 9) {
        // A disabled button of type 9 keeps a single soft edge, 41 and 42 being neighbouring
        // greys.
        LeftTopEdge(port, 41, x, y, w, h);
        BottomRightEdge(port, 42, x, y, w, h);
        w -= 1, h -= 1;
    }
    DrawButtonLabel(port, state, x, y, w, h, label);
}

// Paints the track sunken, with dark lines at the top and left and lighter ones on the opposite
// long side. Type 19 runs across and the other type runs down.
void PaletteAppearance::DrawPageArea(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                     int32_t y, int32_t w, int32_t h) {
    // A disabled or inactive track is one flat fill without the sunken lines.
    if (state == kElementDisabled || state == kElementInactive) {
        Fill(port, 37, x, y, w, h);
        return;
    }
    Fill(port, 41, x, y, w, h);
    // The last pixel along the track's length: x for type 19, y otherwise. The long lines run
    // right up to it, as no line closes that end.
    int32_t end = type == 19 ? x + w - 1 : y + h - 1;
    if (type == 19) {
        Line(port, 44, x, y + 1, end, y + 1);
        Line(port, 44, x, y + 1, x, y + h - 3);
        Line(port, 43, x + 1, y + 2, end, y + 2);
        Line(port, 43, x + 1, y + 2, x + 1, y + h - 4);
        Line(port, 39, x + 1, y + h - 2, end, y + h - 2);
        Line(port, 40, x + 2, y + h - 3, end, y + h - 3);
    } else {
        Line(port, 44, x + 1, y, x + w - 3, y);
        Line(port, 44, x + 1, y, x + 1, end);
        Line(port, 43, x + 2, y + 1, x + w - 4, y + 1);
        Line(port, 43, x + 2, y + 1, x + 2, end);
        Line(port, 39, x + w - 2, y + 1, x + w - 2, end);
        Line(port, 40, x + w - 3, y + 2, x + w - 3, end);
    }
}

void PaletteAppearance::DrawThumb(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                  int32_t y, int32_t w, int32_t h) {
    // Pushing moves the face, bevel and ridges one index along the palette, each to a darker
    // colour: the face goes from 51 to 52, Rgb(153, 153, 255) to Rgb(102, 102, 204). The frame
    // stays at 56. Reordering indexes 49 to 54 would break this.
    int32_t p = state == kElementPushed ? 1 : 0;
    Fill(port, 51 + p, x, y, w, h);
    FrameBox(port, 56, x, y, w, h);
    Line(port, 50 + p, x + 1, y + 1, x + w - 3, y + 1);
    Line(port, 50 + p, x + 1, y + 1, x + 1, y + h - 3);
    Line(port, 52 + p, x + 2, y + h - 2, x + w - 2, y + h - 2);
    Line(port, 52 + p, x + w - 2, y + 2, x + w - 2, y + h - 2);
    // The ridges span eight columns, cx - 4 to cx + 3, so a narrower thumb goes without them.
    if (w < 10) return;
    int32_t cx = x + w / 2, cy = y + h / 2;
    // Four ridges two pixels apart, each a light line, a dark line beside it and a dot at the
    // light line's start. Type 22 stacks them downwards from cy - 4 to cy + 3; the other type sets
    // them side by side.
    for (int32_t k = 0; k < 4; ++k) {
        if (type == 22) {
            Line(port, 50 + p, cx - 3, cy - 4 + 2 * k, cx + 2, cy - 4 + 2 * k);
            Line(port, 53 + p, cx - 3, cy - 3 + 2 * k, cx + 3, cy - 3 + 2 * k);
            Dot(port, 49 + p, cx - 4, cy - 4 + 2 * k);
        } else {
            Line(port, 50 + p, cx - 4 + 2 * k, cy - 3, cx - 4 + 2 * k, cy + 2);
            Line(port, 53 + p, cx - 3 + 2 * k, cy - 3, cx - 3 + 2 * k, cy + 3);
            Dot(port, 49 + p, cx - 4 + 2 * k, cy - 4);
        }
    }
}

void PaletteAppearance::DrawArrowButton(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                        int32_t y, int32_t w, int32_t h) {
    // Nothing at all is painted for an inactive arrow, so whatever lies beneath stays visible.
    if (state == kElementInactive) return;
    bool pushed = state == kElementPushed, disabled = state == kElementDisabled;
    Fill(port, pushed ? 44 : 38, x, y, w, h);
    // Pushing puts the dark 46 at the top and left, which makes the button look pressed in. A
    // disabled button stays flat.
    if (!disabled) {
        Line(port, pushed ? 46 : 0, x + 1, y + 1, x + w - 3, y + 1);
        Line(port, pushed ? 46 : 0, x + 1, y + 1, x + 1, y + h - 3);
        Line(port, pushed ? 42 : 41, x + 2, y + h - 2, x + w - 2, y + h - 2);
        Line(port, pushed ? 42 : 41, x + w - 2, y + 2, x + w - 2, y + h - 2);
    }
    int32_t ink = disabled ? 44 : 10;
    int32_t cx = x + w / 2, cy = y + h / 2;
    // Types 26 and 27 get end lines at their left and right, the others at their top and bottom,
    // so the lines stand across the bar's length.
    if (type == 26 || type == 27) {
        Line(port, ink, x + w - 1, y, x + w - 1, y + h);
        Line(port, ink, x, y, x, y + h);
    } else {
        Line(port, ink, x, y + h - 1, x + w, y + h - 1);
        Line(port, ink, x, y, x + w, y);
    }
    // A solid triangle of lines 8, 6, 4 and 2 long, one pixel apart.
    for (int32_t k = 0; k < 4; ++k) {
        // With k 0, half is 4 and the line runs from -4 to +3 about the centre, 8 pixels; with k 3
        // it is 2 pixels. The sign of k in each case sends the tip left, right, up or down.
        int32_t half = 4 - k;
        switch (type) {
        case 26: Line(port, ink, cx + 1 - k, cy - half, cx + 1 - k, cy + half - 1); break;
        case 27: Line(port, ink, cx - 2 + k, cy - half, cx - 2 + k, cy + half - 1); break;
        case 28: Line(port, ink, cx - half, cy + 1 - k, cx + half - 1, cy + 1 - k); break;
        default: Line(port, ink, cx - half, cy - 2 + k, cx + half - 1, cy - 2 + k); break;
        }
    }
}

// Lays the arrow part out from the right edge, so its columns keep their place at any width. The
// bevel lines go on after the fill and outline because they lie over the fill.
void PaletteAppearance::DrawPopUpArrowBox(GraphicsPort* port, int32_t state, int32_t x, int32_t y,
                                          int32_t w, int32_t h) {
    int32_t right = x + w, bottom = y + h;
    bool disabled = state == kElementDisabled;
    // The fill stays one pixel in, and the outline below skips the four outermost corner pixels,
    // so those keep what was beneath.
    Fill(port, 38, x + 1, y + 1, w - 2, h - 2);
    int32_t ink = disabled ? 43 : 10;
    // The outline with its corners cut, and a dot inside each corner.
    Line(port, ink, x + 1, y, right - 2, y);
    Line(port, ink, x + 1, bottom - 1, right - 2, bottom - 1);
    Line(port, ink, x, y + 1, x, bottom - 2);
    Line(port, ink, right - 1, y + 1, right - 1, bottom - 2);
    for (int32_t cornerX : {x + 1, right - 2})
        for (int32_t cornerY : {y + 1, bottom - 2})
            port->SetPixel(cornerX, cornerY, uint32_t(GetColor(ink)));
    for (int32_t k = 0; k < 4; ++k) {
        Line(port, ink, right - 15 + k, y + 7 - k, right - 9 - k, y + 7 - k);
        Line(port, ink, right - 15 + k, y + 10 + k, right - 9 - k, y + 10 + k);
    }
    // The disabled box ends here with just the dividing line and no bevel.
    if (disabled) {
        Line(port, 41, right - 22, y + 1, right - 22, bottom - 1);
        return;
    }
    Line(port, 42, right - 20, bottom - 2, right - 2, bottom - 2);
    Line(port, 42, right - 2, y + 2, right - 2, bottom - 2);
    Line(port, 41, right - 19, bottom - 3, right - 3, bottom - 3);
    Line(port, 41, right - 3, y + 3, right - 3, bottom - 3);
    Line(port, 0, right - 20, y + 1, right - 3, y + 1);
    Line(port, 0, right - 20, y + 1, right - 20, bottom - 3);
    // The part left of the divider gets its own highlight only if there is room. The 22-wide box
    // drawn for type 34 skips it.
    if (w > 25) {
        Line(port, 0, x + 1, y + 1, right - 23, y + 1);
        Line(port, 0, x + 1, y + 1, x + 1, bottom - 3);
    }
    Line(port, 41, right - 22, y + 1, right - 22, bottom - 1);
    port->SetPixel(right - 22, y + 1, uint32_t(GetColor(37)));
}

bool PaletteAppearance::DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                    int32_t y, int32_t w, int32_t h, StringObject* label, int32_t) {
    Prepare(port);
    // The scroll bar's track, thumb, frame and arrows are boxes and lines alone.
    PlainElement plainElement(this, port, (type >= 19 && type <= 23) || (type >= 26 && type <= 29));
    // A true answer means the shared code has drawn the element, and the switch is skipped.
    if (DrawSharedElement(port, type, state, x, y, w, h, label)) return true;
    int32_t right = x + w, bottom = y + h;
    bool pushed = state == kElementPushed;
    bool disabled = state == kElementDisabled;
    // Pushed text uses index 28, the colour GetColor fits to the current highlight.
    int32_t textColor = pushed ? 28 : disabled ? 29 : 25;
    switch (type) {
    case 0: Fill(port, 38, x, y, w, h); break;
    case 3:
        Fill(port, pushed ? 30 : 0, x, y, w, h);
        Label(port, label, textColor, 0, x, y, w, h, true);
        break;
    case 4: {
        Fill(port, 38, x, y, w, h);
        if (!disabled) {
            Line(port, 41, x, y, x + w - 2, y);
            Line(port, 41, x, y, x, y + h - 2);
            Line(port, 0, x + w - 1, y + 1, x + w - 1, bottom);
            Line(port, 0, x + 1, y + h - 1, right, y + h - 1);
        }
        FrameBox(port, disabled ? 46 : 10, x + 1, y + 1, w - 2, h - 2);
        // Boxes taller than 17 show one more ring of the face colour inside the frame. With h 20
        // the field starts at y + 3 and is 14 high.
        int32_t k = h > 17 ? 1 : 0;
        Fill(port, pushed ? 30 : 0, x + 2 + k, y + 2 + k, w - 4 - 2 * k, h - 4 - 2 * k);
        Label(port, label, textColor, 0, x + 2 + k, y + 2 + k, w - 4 - 2 * k, h - 4 - 2 * k, true);
        break;
    }
    case 5:
    case 6:
    case 8: {
        Fill(port, pushed ? 34 : 33, x, y, w, h);
        port->SetStandardFont(type == 5 ? 0 : 1);
        int32_t align = type == 8 ? 1 : 0;
        // Disabled text looks engraved: a white copy goes down first, one pixel right and below,
        // and the grey text then covers most of it. Swapping the two calls would put the white on
        // top.
        if (disabled) Label(port, label, 20, align, x + 1, y + 1, w + 1, h + 1, false);
        Label(port, label, pushed ? 32 : disabled ? 29 : 31, align, x, y, w, h, false);
        break;
    }
    case 7:
        Fill(port, 33, x, y, w, h);
        port->SetPenRGB(uint32_t(GetColor(29)));
        port->DrawLineBy(x, y, w, h);
        port->SetPenRGB(uint32_t(GetColor(0)));
        port->DrawLineBy(x, y + 1, w, h);
        break;
    case 9:
    case 10: DrawButton(port, type, state, x, y, w, h, label); break;
    case 12:
    case 13:
        DrawIconControlOfType(port, type, state, checkBoxIcons, kCheckNames, radioIcons, kRadioNames,
                              x, y, w, h, label);
        break;
    case 14: {
        // Two checkerboards of dots, a light one and a dark one between.
        static const uint8_t kEven[8] = {0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA, 0};
        static const uint8_t kOdd[8] = {0, 0x55, 0, 0x55, 0, 0x55, 0, 0x55};
        // The parity of y picks the pattern for the light dots, and the dark dots take the other
        // one.
        bool even = (y & 1) == 0;
        // The grip is 6 pixels thick and runs along the longer side: 100 by 10 is drawn as 100 by
        // 6. A square counts as upright.
        int32_t gw = h < w ? w : 6, gh = h < w ? 6 : h;
        port->SetBackRGB(uint32_t(GetColor(40)));
        port->SetFillPatternBits(even ? kEven : kOdd);
        Fill(port, 0, x, y, gw, gh);
        port->SetPenMode(1);
        port->SetFillPatternBits(even ? kOdd : kEven);
        Fill(port, 46, x, y, gw, gh);
        // Pattern and pen mode are held by the port and outlast this element, so the checkerboard
        // is replaced before leaving.
        port->SetFillPattern(5);
        port->SetPenMode(0);
        break;
    }
    case 16:
        LeftTopEdge(port, 0, x, y, w, h);
        BottomRightEdge(port, 41, x, y, w, h);
        break;
    case 17:
        LeftTopEdge(port, 21, x, y, w, h);
        BottomRightEdge(port, 20, x, y, w, h);
        break;
    case 19:
    case 20: DrawPageArea(port, type, state, x, y, w, h); break;
    case 21:
    case 22: DrawThumb(port, type, state, x, y, w, h); break;
    case 23: FrameBox(port, disabled || state == kElementInactive ? 46 : 10, x, y, w, h); break;
    case 24:
    case 25:
        Fill(port, state == kElementInactive ? 38 : 46, x, y, w, h);
        // The end lines appear in state 0 alone; other states show the bare fill.
        if (state == 0) {
            if (type == 24) {
                Line(port, 10, x, y, x, bottom);
                Line(port, 10, right, y, right, bottom);
            } else {
                Line(port, 10, x, y, right, y);
                Line(port, 10, x, bottom, right, bottom);
            }
        }
        break;
    case 26:
    case 27:
    case 28:
    case 29: DrawArrowButton(port, type, state, x, y, w, h); break;
    case 30: {
        // The button box is one row taller above and below and one column wider than the element
        // itself.
        DrawButton(port, 9, state, x, y - 1, w + 1, h + 2, nullptr);
        // States other than plain, pushed and disabled show the button without an arrow.
        if (state != 0 && !pushed && !disabled) break;
        ColorIcon* icon = LoadLookIcon(arrowRightIcon, port, "ArrowRight");
        // An icon without data is left out before its size is used for centring.
        if (!icon->HasData()) break;
        int32_t shift = pushed ? 1 : 0;
        // The icon sits in the middle and moves one pixel right and down while pushed.
        icon->MoveTo(x + (w - icon->width) / 2 + shift, y + (h - icon->height) / 2 + shift);
        port->DrawColorIcon(icon, disabled ? 2 : 0);
        break;
    }
    case 31: Fill(port, 47, x, y, w, h); break;
    case 32: DrawPopUpArrowBox(port, state, x, y, w, h); break;
    case 33: DrawElement(port, 6, state, x, y, w - 22, h, label, 0); break;
    case 34:
        // The text box and the 22-wide arrow box leave a gap of 2 between them: with w 100 the
        // text ends after 76 columns and the arrow box starts at 78.
        DrawElement(port, 4, state, x, y, w - 24, h, label, 0);
        DrawElement(port, 32, state, right - 22, y, 22, h, nullptr, 0);
        break;
    case 35: DrawElement(port, 3, state, x, y, w, h, label, 0); break;
    case 37:
        // The fill has to come first, since the edges of type 16 lie on the same box and would be
        // painted over.
        DrawElement(port, 0, state, x, y, w, h, nullptr, 0);
        DrawElement(port, 16, state, x, y, w, h, nullptr, 0);
        break;
    default: FallbackBox(port, x, y, w, h); break;
    }
    return true;
}
