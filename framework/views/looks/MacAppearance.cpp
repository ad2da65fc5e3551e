/*
 * Draws the elements of a look in flat greys, with lines and boxes for most parts and colour icons
 * for the arrows. DrawElement is the way in: it prepares the port, lets the shared drawing try
 * first, and then switches on the element type. Compound types call DrawElement again for their
 * parts. Colours go by index through GetColor, which holds this look's own range and passes other
 * indexes to the shared table. Arrow icons are loaded while drawing, stay in arrowIcons and are
 * freed by the destructor.
 */
#include "framework/views/looks/MacAppearance.h"

#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"

namespace {

const char* const kArrowNames[4] = {"ArrowLeftMac", "ArrowRightMac", "ArrowTopMac", "ArrowBottomMac"};

} // namespace

// The loop variable is a reference, so the null lands in the array slot itself. Slots that were
// not loaded are null, and deleting null does nothing.
MacAppearance::~MacAppearance() {
    for (ColorIcon*& icon : arrowIcons) {
        delete icon;
        icon = nullptr;
    }
}

// Indexes 17 to 36 are this look's own, stored from entry 0: index 21 reads entry 4, Grey(102).
int32_t MacAppearance::GetColor(int32_t index) {
    static const int32_t kLook[20] = {
        Grey(221), Grey(221), Grey(238), Grey(238), Grey(102), Grey(102), Grey(153),
        Grey(255), Grey(0),   Grey(0),   Grey(255), Grey(0),   Grey(136), Rgb(153, 204, 255),
        Grey(0),   Grey(255), Grey(221), Grey(102), Grey(255), Rgb(255, 255, 170)};
    if (index >= 17 && index <= 36) return kLook[index - 17];
    return SharedLookColor(index);
}

bool MacAppearance::GetFont(void*, int32_t role, StringObject* name, int16_t* size, uint8_t* bold,
                            uint8_t* italic) {
    return FixedLookFont(role, name, size, bold, italic);
}

// Indexes 1, 2, 3, 5 and 6 answer 16; anything else, 0 and 4 included, answers 0.
int32_t MacAppearance::GetMetric(int32_t index) {
    return index >= 1 && index <= 3 ? 16 : index == 5 || index == 6 ? 16 : 0;
}

// A negative slot means the type has no arrow, so the test comes before either array is indexed.
void MacAppearance::LoadArrowIcon(GraphicsPort* port, int32_t type) {
    int32_t slot = ArrowIconSlot(type);
    if (slot >= 0) LoadLookIcon(arrowIcons[slot], port, kArrowNames[slot]);
}

void MacAppearance::SelectButtonLabelFont(GraphicsPort* port) { port->SetStandardFont(2); }

bool MacAppearance::DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                int32_t y, int32_t w, int32_t h, StringObject* label, int32_t) {
    Prepare(port);
    // The scroll bar's track, thumb and split boxes are boxes and lines alone.
    PlainElement plainElement(this, port, type >= 19 && type <= 25);
    // A true answer means the element is already drawn, so the switch below handles just what the
    // shared code declined.
    if (DrawSharedElement(port, type, state, x, y, w, h, label)) return true;
    int32_t right = x + w, bottom = y + h;
    bool pushed = state == kElementPushed;
    bool disabled = state == kElementDisabled;
    switch (type) {
    case 0: Fill(port, 17, x, y, w, h); break;
    case 3: DrawTextCell(port, state, x, y, w, h, label); break;
    case 4: DrawTextBox(port, state, 0, x, y, w, h, label); break;
    case 5:
    case 6:
    case 8: DrawMenuRow(port, type, state, 28, x, y, w, h, label); break;
    case 7: DrawMenuSeparator(port, x, y, w, h); break;
    case 9:
    case 10: {
        Fill(port, 17, x, y, w, h);
        // These states lay a pattern over the plain fill. State 2 keeps a one-pixel margin on each
        // side: a width of 20 gives a pattern 18 wide.
        if (state == 1 || state == 2 || state == kElementPushedMixed) {
            int32_t in = state == 2 ? 1 : 0;
            FillPattern(port, 17, 0, 3, x + in, y + in, w - 2 * in, h - 2 * in);
        }
        // Type 9 also has raised edges at rest and when disabled, while type 10 depends on
        // IsRaisedState alone.
        bool raised = IsRaisedState(state) || (type == 9 && (state == 0 || state == kElementDisabled));
        if (raised) {
            LeftTopEdge(port, 20, x, y, w, h);
            port->SetPenColor(10);
            port->DrawTwoLinesTo(x, bottom - 1, right - 1, bottom - 1, right - 1, y);
            BottomRightEdge(port, 21, x + 1, y + 1, w - 2, h - 2);
            // Leaves the label the room inside both edges: one pixel goes at the left and two at
            // the right, so x 10 and w 20 become 11 and 17.
            x += 1, y += 1, w -= 3, h -= 3;
        } else if (IsSunkenState(state)) {
            LeftTopEdge(port, 10, x, y, w, h);
            port->SetPenColor(20);
            port->DrawTwoLinesTo(x, bottom - 1, right - 1, bottom - 1, right - 1, y);
            LeftTopEdge(port, 21, x + 1, y + 1, w - 2, h - 2);
            x += 1, y += 1, w -= 3, h -= 3;
        }
        DrawButtonLabel(port, state, x, y, w, h, label);
        break;
    }
    case 12:
    case 13: {
        bool mixed = state == 2 || state == kElementPushedMixed || state == kElementDisabledMixed;
        bool on = state == 1 || state == kElementPushedOn || state == kElementDisabledOn;
        bool grey = IsDisabledControl(state);
        // Centres the 12-pixel box in the row: with h 18 it starts 3 below y.
        int32_t top = y + (h - 12) / 2;
        port->SetFillColor(mixed ? 3 : 0);
        port->SetPenColor(grey ? 29 : 10);
        port->DrawRect(x + 4, top, 12, 12);
        if (on) {
            // The cross runs between the corner pixels of the 12-pixel box, hence the offsets 0
            // and 11.
            port->DrawLine(x + 4, top, x + 15, top + 11);
            port->DrawLine(x + 15, top, x + 4, top + 11);
        }
        port->SetStandardFont(2);
        Label(port, label, grey ? 29 : 25, 0, x + 20, y, w - 20, h, false);
        break;
    }
    case 14:
        // Each pair of lines slants down to the left by h. The loop runs on to right + h because a
        // line starting beyond the right edge still crosses the box lower down.
        for (int32_t at = x - 2; at < right + h; at += 5) {
            Line(port, 21, at, y, at - h, bottom);
            Line(port, 20, at + 1, y, at + 1 - h, bottom);
        }
        break;
    case 16:
        LeftTopEdge(port, 20, x, y, w, h);
        BottomRightEdge(port, 21, x, y, w, h);
        break;
    case 17:
        LeftTopEdge(port, 21, x, y, w, h);
        BottomRightEdge(port, 20, x, y, w, h);
        break;
    case 19:
    case 20: FillPattern(port, pushed ? 22 : 23, 27, 3, x, y, w, h); break;
    case 21:
    case 22:
    case 24:
    case 25:
        DrawBlock(port, x, y, w, h);
        break;
    case 23: break;
    case 26:
    case 27:
    case 28:
    case 29:
    case 30: {
        if (pushed) {
            Fill(port, 17, x, y, w, h);
            FrameBox(port, 21, x, y, w, h);
        } else {
            DrawBlock(port, x, y, w, h);
        }
        LoadArrowIcon(port, type);
        // Every type that reaches this case has an arrow slot, so the index needs no test here;
        // the icon itself may still be null.
        ColorIcon* icon = arrowIcons[ArrowIconSlot(type)];
        if (icon && (state == 0 || pushed || disabled)) {
            icon->MoveTo(x + 1, y + 1);
            port->DrawColorIcon(icon, disabled ? 2 : 0);
        }
        break;
    }
    case 31: Fill(port, 7, x, y, w, h); break;
    case 32:
        port->SetFillColor(0);
        port->SetPenColor(10);
        port->DrawRect(x, y, w - 1, h - 1);
        // The box above is one pixel short each way, which leaves the last row and column for
        // these shadow lines.
        port->DrawLine(x + 2, bottom - 1, right, bottom - 1);
        port->DrawLine(right - 1, y + 2, right - 1, bottom);
        break;
    case 33: DrawElement(port, 6, state, x, y, w - h, h, label, 0); break;
    case 34:
        // The text box gives up h + 6 columns and the square arrow box starts where it ends. With
        // w 100 and h 20 the text takes 74, the arrow box the next 20, and 6 stay free.
        DrawElement(port, 4, state, x, y, w - h - 6, h, label, 0);
        DrawElement(port, 32, state, right - h - 6, y, h, h, nullptr, 0);
        break;
    case 35: DrawElement(port, 6, state, x, y, w - h - 6, h, label, 0); break;
    default: FallbackBox(port, x, y, w, h); break;
    }
    return true;
}
