// Appearance: a look. It paints the framework's standard elements (frames,
// buttons, check boxes, scroll bar parts, menu rows...) and answers the
// colours, fonts and sizes that controls ask for by number. Graphics ports
// hand every standard element to their look; the graphics start-up makes
// five looks (0 Macintosh, 1 and 2 Windows, 3 and 4 the palette look).
//
// Colours are colour values with red in the low byte; -1 is "no such
// colour". In the drawing rules [n] is the look's own colour n.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/graphics/DirectPixels.h"

class ColorIcon;
class GraphicsPort;
class StringObject;

// Element states.
enum : int32_t {
    kElementNormal = 0,
    kElementOn = 1,
    kElementMixed = 2,
    kElementPushed = -100,
    kElementPushedOn = -99,
    kElementPushedMixed = -97,
    kElementDisabled = -96,
    kElementDisabledOn = -95,
    kElementDisabledMixed = -94,
    kElementInactive = -93,
};

class Appearance : public RootObject {
public:
    // Draws the element (type, state) in the box x, y, width, height with
    // its label (or none); true when the look drew it, which every look
    // answers for every type (an unknown type gets the framed box).
    virtual bool DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                             int32_t width, int32_t height, StringObject* label, int32_t flag) = 0;
    // The colour of an index, -1 for none.
    virtual int32_t GetColor(int32_t index) = 0;
    // The font of a role: name, size in points, bold and italic; false when
    // the look has none (the port then takes "MS Sans Serif" 8).
    virtual bool GetFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size,
                         uint8_t* bold, uint8_t* italic) = 0;
    // A size in pixels (or a setting) by index; 0 for one not known.
    virtual int32_t GetMetric(int32_t index) = 0;

protected:
    // While it lives, the look's fills, lines, frames and dots go straight
    // into the port's buffer pixels where DirectPixels can draw them: for
    // the elements made of nothing else (no text, no icons, no clip of
    // their own), made once for the element after Prepare.
    class PlainElement {
    public:
        PlainElement(Appearance* drawing, GraphicsPort* port, bool isPlain)
            : look(drawing), outer(drawing->plain), pixels(isPlain ? port : nullptr) {
            look->plain = pixels.IsUsable() ? &pixels : nullptr;
        }
        ~PlainElement() { look->plain = outer; }
        PlainElement(const PlainElement&) = delete;
        PlainElement& operator=(const PlainElement&) = delete;

    private:
        Appearance* look;
        DirectPixels* outer;
        DirectPixels pixels;
    };

    // Solid patterns, pen width 1 and copy mode: the start of every element.
    static void Prepare(GraphicsPort* port);
    void Fill(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
    // The box painted through a standard pattern over a background colour;
    // the fill pattern is solid again afterwards.
    void FillPattern(GraphicsPort* port, int32_t color, int32_t back, int32_t pattern, int32_t x,
                     int32_t y, int32_t w, int32_t h);
    void Line(GraphicsPort* port, int32_t color, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // The two lines from (x, B-1) up to (x, y) and on to (x+w-1, y).
    void LeftTopEdge(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
    // The two lines from (x, B-1) to (x+w-1, B-1) and up to (x+w-1, y).
    void BottomRightEdge(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w,
                         int32_t h);
    void FrameBox(GraphicsPort* port, int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
    // A pixel in the look's colour.
    void Dot(GraphicsPort* port, int32_t color, int32_t x, int32_t y);
    // The two lines of DrawTwoLinesTo in the port's pen.
    void TwoLines(GraphicsPort* port, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                  int32_t y3);
    // The label in the box: horizontal 0 left (indented a pixel) or 1
    // centred, always centred vertically; nothing without a label.
    void Label(GraphicsPort* port, StringObject* label, int32_t color, int32_t horizontal, int32_t x,
               int32_t y, int32_t w, int32_t h, bool ellipsis);
    // Filled with colour index 0 and framed with colour index 10 of the port.
    static void FallbackBox(GraphicsPort* port, int32_t x, int32_t y, int32_t w, int32_t h);
    // The elements every look draws the same way (1, 2, 11, 15, 18); false
    // for any other type.
    bool DrawSharedElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                           int32_t w, int32_t h, StringObject* label);
    // A button's label (element 11).
    void DrawButtonLabel(GraphicsPort* port, int32_t state, int32_t x, int32_t y, int32_t w,
                         int32_t h, StringObject* label);
    // Check boxes and radio buttons drawn with the state's icon.
    void DrawIconControl(GraphicsPort* port, ColorIcon* icon, int32_t state, int32_t x, int32_t y,
                         int32_t w, int32_t h, StringObject* label);
    // Elements the Macintosh and Windows looks draw alike: a text cell (3),
    // a sunken text box whose field is filled with `field` (4), a menu row
    // whose pushed text is `pushedText` (5, 6, 8) and a menu separator (7).
    void DrawTextCell(GraphicsPort* port, int32_t state, int32_t x, int32_t y, int32_t w,
                      int32_t h, StringObject* label);
    void DrawTextBox(GraphicsPort* port, int32_t state, int32_t field, int32_t x, int32_t y,
                     int32_t w, int32_t h, StringObject* label);
    void DrawMenuRow(GraphicsPort* port, int32_t type, int32_t state, int32_t pushedText,
                     int32_t x, int32_t y, int32_t w, int32_t h, StringObject* label);
    void DrawMenuSeparator(GraphicsPort* port, int32_t x, int32_t y, int32_t w, int32_t h);
    // A check box (13) or radio button (12) with the icon of its state from
    // nine slots and names (the normal icon for a state outside the table).
    void DrawIconControlOfType(GraphicsPort* port, int32_t type, int32_t state, ColorIcon* checks[9],
                               const char* const checkNames[9], ColorIcon* radios[9],
                               const char* const radioNames[9], int32_t x, int32_t y, int32_t w,
                               int32_t h, StringObject* label);
    // A scroll thumb's or splitter's block (Macintosh and Windows looks):
    // face [17], bottom-right edge in colour index 10, inner bevel [20], [21].
    void DrawBlock(GraphicsPort* port, int32_t x, int32_t y, int32_t w, int32_t h);
    // The label font of buttons: the port's own, except in the Macintosh look.
    virtual void SelectButtonLabelFont(GraphicsPort*) {}

    // The pixel writer of the element being drawn plainly; none otherwise.
    DirectPixels* plain = nullptr;

    static bool IsDisabledControl(int32_t state) {
        return state == kElementDisabled || state == kElementDisabledOn ||
               state == kElementDisabledMixed;
    }
};

// The slot (0 to 8) of a check box or radio button state: 0, 1, 2, -100,
// -99, -97, -96, -95, -94; -1 for any other state.
int32_t ControlIconSlot(int32_t state);
// The arrow icon slot (left, right, up, down) of an arrow element type
// (26 to 29; the drop-down arrow 30 takes the down one); -1 for others.
constexpr int32_t ArrowIconSlot(int32_t type) {
    return type >= 26 && type <= 29 ? type - 26 : type == 30 ? 3 : -1;
}
// Button states drawn raised (besides the normal state of push buttons)
// and sunken.
constexpr bool IsRaisedState(int32_t state) {
    return state == 2 || state == 3 || state == 5 || state == kElementPushedMixed;
}
constexpr bool IsSunkenState(int32_t state) {
    return state == 1 || state == 4 || state == kElementPushed || state == kElementPushedOn;
}
// A colour value of the grey (n, n, n) and of red, green, blue.
constexpr int32_t Grey(int32_t n) { return n | n << 8 | n << 16; }
constexpr int32_t Rgb(int32_t r, int32_t g, int32_t b) { return r | g << 8 | b << 16; }
// The colours 0 to 16 every look shares; -1 above.
int32_t SharedLookColor(int32_t index);
// Fills a font answer.
bool AnswerFont(const char* face, int16_t points, bool bold, StringObject* name, int16_t* size,
                uint8_t* boldOut, uint8_t* italic);
// Loads the icon of the name into the slot when it is empty; the slot's icon.
ColorIcon* LoadLookIcon(ColorIcon*& slot, GraphicsPort* port, const char* name);
// The icon of a check box or radio button state from nine slots named by
// nine names, loaded on first use; a state outside the table loads nothing
// and answers the normal icon's slot (null until it is loaded).
ColorIcon* LoadControlIcon(ColorIcon* slots[9], const char* const names[9], GraphicsPort* port,
                           int32_t state);
// The fonts of the palette and Macintosh looks.
bool FixedLookFont(int32_t role, StringObject* name, int16_t* size, uint8_t* bold, uint8_t* italic);
