/*
 * Draws the elements of a look in the user's own Windows settings: colours, fonts and scroll bar
 * sizes are asked of the system on each call and not kept. DrawElement prepares the port, lets the
 * shared drawing try first, then switches on the type and calls itself for compound elements. Its
 * colour indexes resolve through GetColor to system colours, or to the shared table outside 17 to
 * 36. Icons for arrows, check boxes and radio buttons stay in the object's slots until the
 * destructor frees them.
 */
#include "framework/views/looks/WindowsAppearance.h"

#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Input.h"
#include "platform/win32/SystemInfo.h"

#include <cstdlib>
#include <cstring>

using namespace win32;

namespace {

const char* const kArrowNames[4] = {"ArrowLeft", "ArrowRight", "ArrowTop", "ArrowBottom"};
const char* const kCheckNames[9] = {
    "WinCheckNormal",         "WinCheckChecked",         "WinCheckMixed",
    "WinCheckPushedNormal",   "WinCheckPushedChecked",   "WinCheckPushedMixed",
    "WinCheckDisabledNormal", "WinCheckDisabledChecked", "WinCheckDisabledMixed"};
const char* const kRadioNames[9] = {
    "WinRadioNormal",         "WinRadioChecked",         "WinRadioMixed",
    "WinRadioPushedNormal",   "WinRadioPushedChecked",   "WinRadioPushedMixed",
    "WinRadioDisabledNormal", "WinRadioDisabledChecked", "WinRadioDisabledMixed"};

int32_t OsClass() {
    SystemEnvironment* environment = GetSystemEnvironment();
    // Without an environment the answer is 6, which sets off neither of the special cases for 4
    // and 7 in GetColor.
    return environment ? environment->GetOSVersionClass() : 6;
}

// A logical font as a look's answer, its height turned into points on the
// context's (or the screen's) vertical resolution.
bool FontAnswer(const LOGFONTA& font, void* deviceContext, StringObject* name, int16_t* size,
                uint8_t* bold, uint8_t* italic) {
    HDC dc = static_cast<HDC>(deviceContext);
    // A context is made only when the caller gave none, and just that one is deleted once the
    // resolution is read.
    HDC made = dc ? nullptr : CreateCompatibleDC(nullptr);
    int32_t perInch = GetDeviceCaps(dc ? dc : made, LOGPIXELSY);
    if (made) DeleteDC(made);
    char face[33] = {};
    // The face may fill all 32 bytes, so the zeroed 33rd byte ends the string.
    std::memcpy(face, font.lfFaceName, 32);
    // The height may be negative, so its size alone counts: -13 at 96 dots per inch comes to 9.75
    // and rounds to 10 points. Weights above 500 count as bold.
    AnswerFont(face, int16_t(MulDiv(std::abs(int(font.lfHeight)), 72, perInch)), font.lfWeight > 500,
               name, size, bold, italic);
    // Set after AnswerFont, which is not told whether the font is italic; set earlier, the value
    // could be overwritten.
    if (italic) *italic = font.lfItalic != 0;
    return true;
}

} // namespace

WindowsAppearance::~WindowsAppearance() {
    for (ColorIcon** slots : {arrowIcons, checkBoxIcons, radioIcons})
        for (int32_t i = 0; i < (slots == arrowIcons ? 4 : 9); ++i) {
            delete slots[i];
            slots[i] = nullptr;
        }
}

int32_t WindowsAppearance::GetColor(int32_t index) {
    // Entry 0 is index 17. The two -1 entries stand at indexes 31 and 33, whose system colour
    // depends on the OS class, so those indexes must be answered before the table is read.
    static const int kSystem[20] = {
        COLOR_BTNFACE,   COLOR_BTNFACE,  COLOR_3DLIGHT,    COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW,
        COLOR_3DDKSHADOW, COLOR_SCROLLBAR, COLOR_CAPTIONTEXT, COLOR_WINDOWTEXT, COLOR_BTNTEXT,
        COLOR_WINDOW,    COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT, COLOR_HIGHLIGHT,  -1,
        COLOR_HIGHLIGHTTEXT, -1,          COLOR_HIGHLIGHT,  COLOR_INFOTEXT,   COLOR_INFOBK};
    if (index == 31) return int32_t(GetSysColor(OsClass() == 4 ? COLOR_WINDOWFRAME : COLOR_BTNTEXT));
    if (index == 33) return int32_t(GetSysColor(OsClass() == 7 ? COLOR_BTNFACE : COLOR_MENU));
    if (index >= 17 && index <= 36) return int32_t(GetSysColor(kSystem[index - 17]));
    return SharedLookColor(index);
}

bool WindowsAppearance::GetFont(void* deviceContext, int32_t role, StringObject* name,
                                int16_t* size, uint8_t* bold, uint8_t* italic) {
    // Roles 6 and 4 are settled before the range test. After it, role 5 takes the message font and
    // roles 0 to 3 the menu font; other roles answer false.
    if (role == 6) return AnswerFont("Times New Roman", 10, false, name, size, bold, italic);
    if (role == 4) {
        LOGFONTA font{};
        if (!SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return false;
        return FontAnswer(font, deviceContext, name, size, bold, italic);
    }
    if (role < 0 || role > 5) return false;
    NONCLIENTMETRICSA metrics{};
    // The system call checks this size and fails if it is not set beforehand.
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return false;
    return FontAnswer(role == 5 ? metrics.lfMessageFont : metrics.lfMenuFont, deviceContext, name,
                      size, bold, italic);
}

int32_t WindowsAppearance::GetMetric(int32_t index) {
    switch (index) {
    case 0: return 1;
    case 1: return GetSystemMetrics(SM_CXHSCROLL);
    case 2:
    case 5:
    case 6: return GetSystemMetrics(SM_CXVSCROLL);
    case 3: return GetSystemMetrics(SM_CXHTHUMB);
    default: return 0;
    }
}

void WindowsAppearance::LoadCheckBoxIcons(GraphicsPort* port, int32_t state) {
    LoadControlIcon(checkBoxIcons, kCheckNames, port, state);
}

void WindowsAppearance::LoadRadioIcons(GraphicsPort* port, int32_t state) {
    LoadControlIcon(radioIcons, kRadioNames, port, state);
}

// A negative slot marks a type without an arrow and must not reach the arrays.
void WindowsAppearance::LoadArrowIcon(GraphicsPort* port, int32_t type) {
    int32_t slot = ArrowIconSlot(type);
    if (slot >= 0) LoadLookIcon(arrowIcons[slot], port, kArrowNames[slot]);
}

bool WindowsAppearance::DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x,
                                    int32_t y, int32_t w, int32_t h, StringObject* label, int32_t) {
    Prepare(port);
    // The scroll bar's track, thumb and split boxes are boxes and lines alone.
    PlainElement plainElement(this, port, type >= 19 && type <= 25);
    // When the shared code answers true the element is finished, and none of the cases below run.
    if (DrawSharedElement(port, type, state, x, y, w, h, label)) return true;
    int32_t right = x + w, bottom = y + h;
    bool pushed = state == kElementPushed;
    bool disabled = state == kElementDisabled;
    switch (type) {
    case 0: Fill(port, 17, x, y, w, h); break;
    case 3:
    case 33:
    case 35: DrawTextCell(port, state, x, y, w, h, label); break;
    case 4: DrawTextBox(port, state, 27, x, y, w, h, label); break;
    case 5:
    case 6:
    case 8: DrawMenuRow(port, type, state, 32, x, y, w, h, label); break;
    case 7: DrawMenuSeparator(port, x, y, w, h); break;
    case 9:
    case 10: {
        Fill(port, 17, x, y, w, h);
        if (state == 1 || state == 2 || state == kElementPushedMixed) {
            // State 2 insets the pattern by one pixel on every side; the other two states cover
            // the whole face.
            int32_t in = state == 2 ? 1 : 0;
            FillPattern(port, 17, 0, 3, x + in, y + in, w - 2 * in, h - 2 * in);
        }
        bool raised = IsRaisedState(state) || (type == 9 && (state == 0 || state == kElementDisabled));
        if (raised || IsSunkenState(state)) {
            // A raised button starts with the light 20. A sunken one starts with 10 for type 9,
            // which has a second edge inside, and with the softer 21 for type 10.
            LeftTopEdge(port, raised ? 20 : type == 9 ? 10 : 21, x, y, w, h);
            if (type == 9) {
                port->SetPenColor(raised ? 10 : 20);
                port->DrawTwoLinesTo(x, bottom - 1, right - 1, bottom - 1, right - 1, y);
                // The box shrinks before the inner edge is drawn, so that edge and the label share
                // it: x 10 and w 20 become 11 and 17.
                x += 1, y += 1, w -= 3, h -= 3;
                BottomRightEdge(port, raised ? 21 : 20, x, y, w, h);
            } else {
                BottomRightEdge(port, raised ? 21 : 20, x, y, w, h);
                w -= 1, h -= 1;
            }
        }
        DrawButtonLabel(port, state, x, y, w, h, label);
        break;
    }
    case 12:
    case 13:
        DrawIconControlOfType(port, type, state, checkBoxIcons, kCheckNames, radioIcons, kRadioNames,
                              x, y, w, h, label);
        break;
    case 14:
        // A tall box gets an upright bar 3 wide and a wide one a level bar 3 high, both set one
        // pixel in. A square takes the level bar.
        if (w < h) {
            LeftTopEdge(port, 0, x + 1, y + 1, 3, h - 3);
            BottomRightEdge(port, 21, x + 1, y + 1, 3, h - 3);
        } else {
            LeftTopEdge(port, 0, x + 1, y + 1, w - 3, 3);
            BottomRightEdge(port, 21, x + 1, y + 1, w - 3, 3);
        }
        break;
    case 16:
    case 17: {
        bool raised = type == 16;
        // Type 17 is type 16 with light and dark exchanged, so the same lines look sunken instead
        // of raised. Pushing swaps in the pair 0 and 10 and keeps the direction.
        int32_t light = raised ? 20 : 21, dark = raised ? 21 : 20;
        if (pushed) light = raised ? 0 : 10, dark = raised ? 10 : 0;
        LeftTopEdge(port, light, x, y, w, h);
        port->SetPenRGB(uint32_t(GetColor(dark)));
        // The dark line starts at x + 1 and stops at y + 1, so it leaves the ends of the light
        // edges uncovered.
        port->DrawTwoLinesTo(x + 1, bottom - 1, right - 1, bottom - 1, right - 1, y + 1);
        break;
    }
    case 19:
    case 20: FillPattern(port, pushed ? 22 : 23, 0, 3, x, y, w, h); break;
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
            // The arrow is centred in what the raised edges leave. A pushed button keeps its full
            // box, so at w 16 the centre moves from x + 7 to x + 8 and the arrow appears to give.
            x += 1, y += 1, w -= 3, h -= 3;
        }
        LoadArrowIcon(port, type);
        // Types 26 to 30 all have a slot, so no test is needed before indexing; a slot that stayed
        // empty is caught below.
        ColorIcon* icon = arrowIcons[ArrowIconSlot(type)];
        if (icon && (state == 0 || pushed || disabled)) {
            icon->MoveTo(x + w / 2 - icon->width / 2, y + h / 2 - icon->height / 2);
            port->DrawColorIcon(icon, disabled ? 2 : 0);
        }
        break;
    }
    case 31: Fill(port, 34, x, y, w, h); break;
    case 32:
    case 34:
        // The text box covers the full width and the arrow button is drawn over its right end, so
        // the order matters. With h 20 the button is 16 square and starts 18 before the right
        // edge, which leaves 2 pixels around it.
        DrawElement(port, 4, state, x, y, w, h, label, 0);
        DrawElement(port, 30, state, right - h + 2, y + 2, h - 4, h - 4, nullptr, 0);
        break;
    default: FallbackBox(port, x, y, w, h); break;
    }
    return true;
}
