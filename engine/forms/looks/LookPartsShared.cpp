// Parts of looks 1 to 3: one set of routines, the column (0 to 2) telling
// the looks apart. Look 1 is flat black and white with 50% gray patterns
// for disabled parts; look 2 takes its push buttons from the rounded button
// painter; look 3 draws bevelled frames in white and gray on light gray and
// takes its buttons and marks from the form model's painters.
#include "engine/forms/looks/LookParts.h"
#include "engine/forms/model/RecordLists.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/screen/TickClock.h"

#include <algorithm>
#include <cstring>

namespace {

// Gray levels are 16-bit channel values; LookGray copies one level into red, green and blue. Of
// the two, 0x8888 is the darker and serves for shaded edges, 0xDDDD for faces.
constexpr uint16_t kShadowGray = 0x8888;
constexpr uint16_t kLightGray = 0xDDDD;

bool Enabled(const LookMessage* m) { return (m->flags & kLookEnabled) != 0; }
bool RightToLeft() { return GetSystemTextDirection() != 0; }

// A process serving a web connection has no mouse to follow.
bool CurrentProcessServesWeb() {
    const ProcessRecord* process = CurrentProcessRecord();
    // Without a current process record the answer is false, so tracking then treats the mouse as a
    // real one.
    return process && process->webRequest.IsWebProcess != 0;
}

// Whether a look 3 part is in the look's own colours.
bool OwnColors(const LookMessage* m) {
    // One matching code is enough: either the text or the background colour being the look's own
    // selects the look's white and gray. Plain black on white (0 and 16777215, that is 0xFFFFFF)
    // counts as well.
    return m->foreColorCode == kLookTextColor || m->backColorCode == kLookBackgroundColor ||
           (m->foreColorCode == 0 && m->backColorCode == 16777215);
}

void PenSizeOf(int16_t* width, int16_t* height) {
    PenState pen;
    TbxGetPenState(&pen);
    *width = pen.pnSize.h;
    *height = pen.pnSize.v;
}

// Draws a one-pixel frame just inside r; right and bottom are exclusive, so the last pixels lie at
// right - 1 and bottom - 1. The second colour is drawn later and therefore owns the bottom-left
// and top-right corners, and it stays set as the foreground on return.
void FrameEdges(const Rect& r, const RGBColor& topLeft, const RGBColor& bottomRight) {
    SetLookFore(topLeft);
    LookLine(r.left, r.bottom - 1, r.left, r.top);
    LookLine(r.left, r.top, r.right - 1, r.top);
    SetLookFore(bottomRight);
    LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    LookLine(r.right - 1, r.bottom - 1, r.right - 1, r.top);
}

// --- look part 0 ---
void DrawLookBackground(LookMessage* m, int16_t column) {
    // The paint uses the current pen pattern and mode, so the pen is reset first. The foreground
    // is left black for whatever is drawn on the background next.
    TbxPenNormal();
    SetLookFore(LookGray(column == 2 ? kLightGray : 0xFFFF));
    TbxPaintRect(&m->rect);
    SetLookFore(LookGray(0));
}

// --- look part 1, lines ---
void DrawLookPart1(LookMessage* m, int16_t column) {
    // Variants 1 and 2 are a plain and a gray-patterned stroke with the current pen, 3 and 4 a
    // two-tone line, and 5 a thick band. The first two return early because they handle the line
    // direction through DrawRectDiagonal instead of swapping the ends.
    Rect r = m->rect;
    if (m->variant == 1 || m->variant == 2) {
        int16_t pw, ph;
        PenSizeOf(&pw, &ph);
        // A rectangle without height or width is a straight line; it is widened by the pen size so
        // that it has an area to draw in.
        if (r.top == r.bottom) r.bottom = int16_t(r.bottom + ph);
        if (r.left == r.right) r.right = int16_t(r.right + pw);
        if (m->variant == 2) TbxPenPat(LookGrayPattern());
        DrawRectDiagonal(&r, m->lineDirection != 0, pw, ph);
        if (m->variant == 2) TbxPenPat(LookBlackPattern());
        return;
    }
    // With lineDirection set, the line climbs from bottom left to top right. After the swap r.top
    // may be greater than r.bottom, which the code below has to allow for.
    if (m->lineDirection) std::swap(r.top, r.bottom);
    const bool horizontal = r.top == r.bottom, vertical = r.left == r.right;
    // Parallel strokes are shifted across the line: a horizontal line moves down, a vertical one
    // right. A slanted line gets 0 for both, so its strokes fall on one another and the last one
    // drawn shows.
    const int32_t dh = vertical ? 1 : 0, dv = horizontal ? 1 : 0;
    auto line = [&](int32_t shift, int32_t shorten) {
        int32_t h2 = r.right, v2 = r.bottom;
        // Shortening pulls the end back towards the start, which for a vertical line depends on
        // its direction: from 10 to 50 it ends at 49, but swapped, from 50 to 10, it ends at 11. A
        // slanted line is not shortened.
        if (horizontal) h2 -= shorten;
        else if (vertical) v2 += r.bottom > r.top ? -shorten : shorten;
        LookLine(r.left + dh * shift, r.top + dv * shift, h2 + dh * shift, v2 + dv * shift);
    };
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    if (m->variant == 3 || m->variant == 4) {
        const bool raised = m->variant == 3;
        if (column == 2 && OwnColors(m)) {
            // The shifted stroke goes first and the one on the line itself second, so a slanted
            // line ends up in the second colour: white when raised, shadow gray otherwise.
            SetLookFore(LookGray(raised ? kShadowGray : 0xFFFF));
            line(horizontal || vertical ? 1 : 0, 0);
            SetLookFore(LookGray(raised ? 0xFFFF : kShadowGray));
            line(0, 0);
        } else {
            // In colours other than the look's own, the shifted stroke keeps the current
            // foreground and the main stroke takes the average of foreground and background, which
            // gives a softer tone that suits the chosen colours.
            line(horizontal || vertical ? 1 : 0, 0);
            SetLookFore(AverageColor(fore, back));
            line(0, 0);
        }
    } else if (m->variant == 5) {
        if (column < 2) {
            line(0, 1);
            line(1, 1);
        } else {
            SetLookFore(LookGray(0xFFFF));
            line(0, 1);
            // The pen hangs below and to the right of its position, so the 2-pixel stroke at shift
            // 1 covers shifts 1 and 2. With the strokes at 0, 3 and 4 the band is five pixels
            // thick: three white, one gray, one black. The pen must be back at 1 by 1 before the
            // gray line.
            TbxPenSize(2, 2);
            line(1, 1);
            TbxPenSize(1, 1);
            SetLookFore(LookGray(kShadowGray));
            line(3, 1);
            SetLookFore(LookGray(0));
            line(4, 1);
        }
    }
    // The strokes above change the foreground alone; the background was just read for averaging,
    // so it needs no restoring.
    TbxRGBForeColor(&fore);
}

// --- look part 2, rectangles ---
void DrawLookPart2(LookMessage* m, int16_t column, bool throughPart8) {
    // Besides drawing, variants 3 and 4, and 5 when not called for part 8, shrink m->rect to the
    // area left inside the frame. Code that uses m->rect after this call sees the interior, not
    // the original rectangle.
    Rect r = m->rect;
    if (m->variant == 1 || m->variant == 2) {
        // Nothing is drawn for the two plain variants; setting m->result to 1 is the sole effect.
        // Parts 9 and 10 do the same for the variants they do not draw.
        m->result = 1;
        return;
    }
    if (m->variant == 3 || m->variant == 4) {
        const bool raised = m->variant == 3;
        if (column == 2) {
            const RGBColor white = LookGray(0xFFFF), gray = LookGray(kShadowGray);
            FrameEdges(r, raised ? white : gray, raised ? gray : white);
            TbxInsetRect(&m->rect, 1, 1);
        } else {
            SetLookFore(LookGray(0));
            // The black frame is one pixel smaller than r on two sides, and the pixels saved there
            // take the extra thickness: top and left when raised, bottom and right otherwise. For
            // a raised 0 to 100 square the frame runs from 1 to 100 and m->rect becomes 2 to 99;
            // otherwise the frame runs from 0 to 99 and m->rect becomes 1 to 98.
            Rect frame = r;
            if (raised) {
                LookLine(r.left, r.top, r.right - 1, r.top);
                LookLine(r.left, r.top, r.left, r.bottom - 2);
                frame.left = int16_t(frame.left + 1);
                frame.top = int16_t(frame.top + 1);
            } else {
                frame.right = int16_t(frame.right - 1);
                frame.bottom = int16_t(frame.bottom - 1);
                LookLine(frame.left + 1, frame.bottom, frame.right, frame.bottom);
                LookLine(frame.right, frame.top + 1, frame.right, frame.bottom);
            }
            TbxFrameRect(&frame);
            TbxInsetRect(&frame, 1, 1);
            m->rect = frame;
        }
        return;
    }
    if (m->variant != 5) return;
    // Part 8 passes a rectangle already one pixel outside the contents, so three more put the
    // outer edge four pixels out. Look 3's frame is four pixels thick and meets the contents; the
    // three-pixel frame of looks 1 and 2 leaves a gap of one.
    if (throughPart8) TbxInsetRect(&r, -3, -3);
    if (column < 2) {
        TbxFrameRect(&r);
        Rect inner = r;
        TbxInsetRect(&inner, 2, 2);
        TbxFrameRect(&inner);
    } else {
        SetLookFore(LookGray(0xFFFF));
        LookLine(r.left, r.bottom - 1, r.left, r.top);
        LookLine(r.left, r.top, r.right - 1, r.top);
        SetLookFore(LookGray(kShadowGray));
        // Starting one pixel in from the left, and stopping one below the top, leaves the
        // bottom-left and top-right corners white. The inner edge further down does the same for
        // its gray corners.
        LookLine(r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1);
        LookLine(r.right - 1, r.bottom - 1, r.right - 1, r.top + 1);
        Rect face = r;
        TbxInsetRect(&face, 1, 1);
        // The 2-pixel pen fills the two pixels between the outer edge at offset 0 and the inner
        // edge at offset 3.
        TbxPenSize(2, 2);
        SetLookFore(LookGray(kLightGray));
        TbxFrameRect(&face);
        TbxPenSize(1, 1);
        SetLookFore(LookGray(kShadowGray));
        LookLine(r.left + 3, r.bottom - 4, r.left + 3, r.top + 3);
        LookLine(r.left + 3, r.top + 3, r.right - 4, r.top + 3);
        SetLookFore(LookGray(0xFFFF));
        LookLine(r.left + 4, r.bottom - 4, r.right - 4, r.bottom - 4);
        LookLine(r.right - 4, r.bottom - 4, r.right - 4, r.top + 4);
        SetLookFore(LookGray(0));
    }
    // The inset equals the frame's thickness: line, gap and line make 3 in looks 1 and 2, and the
    // bevel is 4 in look 3. Part 8 frames lie outside the contents, so there the rectangle is left
    // alone.
    if (!throughPart8) TbxInsetRect(&m->rect, column < 2 ? 3 : 4, column < 2 ? 3 : 4);
}

// --- look part 4, push buttons ---
void DrawLook1PushButton(LookMessage* m, bool pressed) {
    Rect r = m->rect;
    if (m->flags & kLookDefault) {
        Rect ring = r;
        // A 3-pixel pen on a rectangle grown by 4 leaves one clear pixel between the ring and the
        // button's own outline.
        TbxInsetRect(&ring, -4, -4);
        TbxPenSize(3, 3);
        if (!Enabled(m)) TbxPenPat(LookGrayPattern());
        TbxFrameRoundRect(&ring, 14, 14);
        TbxPenNormal();
    }
    // The title is drawn in an OR mode, which adds to what is there, so the face has to be erased
    // first or an older title would show through.
    TbxEraseRoundRect(&r, 10, 10);
    TbxFrameRoundRect(&r, 10, 10);
    TbxTextMode(kSrcOr);
    DrawCenteredTitle(r, m->title);
    if (!Enabled(m)) {
        // Painting the gray pattern in the clearing mode removes part of the title's pixels and so
        // dims it. The inset of 1 keeps the outline solid.
        Rect inside = r;
        TbxInsetRect(&inside, 1, 1);
        TbxPenPat(LookGrayPattern());
        TbxPenMode(kPatBic);
        TbxPaintRoundRect(&inside, 10, 10);
        TbxPenNormal();
    }
    if (pressed) {
        // The same inset and corner size are used by ShowButton, so one more inversion during
        // tracking turns a pressed button exactly back into a released one.
        Rect inside = r;
        TbxInsetRect(&inside, 1, 1);
        TbxInvertRoundRect(&inside, 10, 10);
    }
}

void DrawLookPushButton(LookMessage* m, int16_t column, bool pressed) {
    // The two painters for looks 2 and 3 take the last flags in opposite order: default before
    // focus for DrawRoundButton, focus before default for DrawLookButton. Both are plain bools, so
    // a mix-up would compile.
    const bool dimmed = !Enabled(m), focus = (m->flags & kLookFocused) != 0, isDefault = (m->flags & kLookDefault) != 0;
    if (column == 0) DrawLook1PushButton(m, pressed);
    else if (column == 1) DrawRoundButton(&m->rect, pressed ? 1 : 0, dimmed, isDefault, focus, m->title);
    else DrawLookButton(&m->rect, pressed ? 1 : 0, dimmed, focus, isDefault, m->title);
}

// --- Parts 5 and 6 in looks 1 and 2 ---
Rect MarkBox(const Rect& r) {
    // The mark is a 12 by 12 box, centred vertically and 4 pixels from the side where the text
    // starts. For a part from 10 to 30 vertically and left at 100, it is 14 to 26 by 104 to 116.
    // Drawing and tracking both call this, which keeps the press feedback on top of the drawn
    // mark.
    const int16_t middle = int16_t((r.top + r.bottom) / 2);
    const int16_t left = RightToLeft() ? int16_t(r.right - 16) : int16_t(r.left + 4);
    return Rect{int16_t(middle - 6), left, int16_t(middle + 6), int16_t(left + 12)};
}

// Draws one mark with its title and returns the title's far end: its right edge, or its left edge
// when text runs right to left. Part 7 uses that to place the second choice. A null title has
// width 0 and draws no text.
int16_t DrawLook1CheckOrRadio(LookMessage* m, bool radio, const uint8_t* title, int16_t value, bool focusFrame) {
    const Rect r = m->rect;
    TbxEraseRect(&r);
    FontInfo font;
    TbxGetFontInfo(&font);
    const int16_t height = int16_t(font.ascent + font.descent + font.leading);
    const int16_t width = title ? TbxStringWidth(title) : 0;
    const int16_t top = int16_t((r.top + r.bottom - height) / 2);
    // The 20 pixels are the 4-pixel margin, the 12-pixel box and a gap of 4 before the title.
    const int16_t left = RightToLeft() ? int16_t(r.right - 20 - width) : int16_t(r.left + 20);
    TbxTextMode(kSrcOr);
    if (title) {
        TbxMoveTo(left, int16_t(top + font.leading + font.ascent));
        TbxDrawString(title);
    }
    // Dimming comes before the mark is drawn, so it thins the title and leaves the box or circle
    // solid. Moving it to the end would dim the mark too.
    if (!Enabled(m)) {
        TbxPenPat(LookGrayPattern());
        TbxPenMode(kPatBic);
        TbxPaintRect(&r);
        TbxPenNormal();
    }
    const Rect box = MarkBox(r);
    if (radio) {
        TbxFrameOval(&box);
        if (value) {
            Rect dot = box;
            TbxInsetRect(&dot, 3, 3);
            TbxPaintOval(&dot);
        }
    } else {
        TbxFrameRect(&box);
        // Value 2 is the gray third state just when the three-state flag is set; without the flag
        // any nonzero value, 2 included, is drawn as a cross.
        if ((m->flags & kLookThreeState) && value == 2) {
            TbxFillRect(&box, LookGrayPattern());
        } else if (value) {
            LookLine(box.left, box.top, box.right - 1, box.bottom - 1);
            LookLine(box.left, box.bottom - 1, box.right - 1, box.top);
        }
    }
    if ((m->flags & kLookFocused) && focusFrame) {
        Rect ring{top, left, int16_t(top + height), int16_t(left + width)};
        TbxInsetRect(&ring, -1, -1);
        TbxPenPat(LookGrayPattern());
        TbxFrameRect(&ring);
        TbxPenNormal();
    }
    return RightToLeft() ? left : int16_t(left + width);
}

void DrawLookCheckOrRadio(LookMessage* m, int16_t column) {
    const bool radio = m->part == kLookRadioPart;
    if (column < 2) {
        DrawLook1CheckOrRadio(m, radio, m->title, m->value, true);
        return;
    }
    // The first argument is true for a check box, and the enabled state is passed as it is,
    // whereas DrawTwoChoicePart and the button painters expect the dimmed state.
    DrawIconButton(!radio, &m->rect, m->title, m->value, Enabled(m), (m->flags & kLookFocused) != 0,
                   (m->flags & kLookThreeState) != 0);
}

// --- look part 7 ---
void DrawLookPart7(LookMessage* m, int16_t column) {
    // 64 bytes hold a length byte and the 63 characters to which SplitPartTitle limits a title.
    uint8_t first[64], second[64];
    if (!SplitPartTitle(m->title, first, second)) {
        const int16_t part = m->part;
        // With a single title the part is an ordinary check box. The part number is changed for
        // the call, since DrawLookCheckOrRadio chooses the shape from it, and put back for the
        // caller.
        m->part = kLookCheckBoxPart;
        DrawLookCheckOrRadio(m, column);
        m->part = part;
        return;
    }
    if (column == 0) {
        const Rect saved = m->rect;
        // A nonzero value selects the first choice and zero the second. The focus frame goes round
        // whichever one is selected.
        const int16_t end = DrawLook1CheckOrRadio(m, true, first, m->value, m->value != 0);
        Rect next = saved;
        if (RightToLeft()) next.right = int16_t(end - 20);
        else next.left = int16_t(end + 20 - 20);
        // The routine erases its whole rectangle before drawing, so the second choice needs a
        // narrowed one; with the full rectangle it would wipe out the first.
        m->rect = next;
        DrawLook1CheckOrRadio(m, true, second, !m->value, m->value == 0);
        m->rect = saved;
        return;
    }
    DrawTwoChoicePart(&m->rect, first, second, m->value, !Enabled(m), (m->flags & kLookFocused) != 0);
}

// --- look part 8, entry-area frames ---
void DrawLookPart8(LookMessage* m, int16_t column) {
    // Entry frames lie outside m->rect, which holds the contents: r is one pixel larger on each
    // side, and the shading goes further out still. The rectangle itself is unchanged on return.
    Rect r = m->rect;
    TbxInsetRect(&r, -1, -1);
    const uint8_t kind = m->objectKind;
    const RGBColor black = LookGray(0), white = LookGray(0xFFFF), gray = LookGray(kShadowGray);
    switch (m->variant) {
    case 1: TbxFrameRect(&r); break;
    case 2:
        TbxPenPat(LookGrayPattern());
        TbxFrameRect(&r);
        TbxPenNormal();
        break;
    case 3:
    case 4:
        if (column < 2) {
            TbxFrameRect(&r);
            // Look 2 draws the shading line in the average of foreground and background, while
            // look 1 keeps the foreground of the frame.
            if (column == 1) {
                RGBColor fore, back;
                SaveForeBackColors(&fore, &back);
                SetLookFore(AverageColor(fore, back));
            }
            // Variant 4 is shaded above and to the left, which makes it look sunken; variant 3 is
            // shaded below and to the right like a shadow, each line starting a pixel in to leave
            // the corner free.
            if (m->variant == 4) {
                LookLine(r.left - 1, r.bottom - 1, r.left - 1, r.top - 1);
                LookLine(r.left - 1, r.top - 1, r.right - 1, r.top - 1);
            } else {
                LookLine(r.left + 1, r.bottom, r.right, r.bottom);
                LookLine(r.right, r.top + 1, r.right, r.bottom);
            }
        } else if (m->variant == 4) {
            // Object kinds 0, 1, 6 and 255 get two rings, a dark one at the contents and a gray
            // and white one around it. Other kinds get the outer ring and keep the pixel next to
            // the contents untouched.
            if (kind == 0 || kind == 1 || kind == 6 || kind == 255) {
                FrameEdges(r, black, LookGray(0xAAAA));
                Rect outer = r;
                TbxInsetRect(&outer, -1, -1);
                FrameEdges(outer, gray, white);
            } else {
                Rect outer = r;
                TbxInsetRect(&outer, -1, -1);
                FrameEdges(outer, gray, white);
            }
        } else {
            // These lines count from the contents: o.right and o.bottom are the first pixels
            // outside them. Kinds 0 and 255 have a black line there and a gray one beyond; the
            // rest have just the gray line, moved in to take the black one's place. White runs two
            // pixels out on the left and top.
            const Rect o = m->rect;
            if (kind == 0 || kind == 255) {
                SetLookFore(black);
                LookLine(o.right, o.top, o.right, o.bottom);
                LookLine(o.left, o.bottom, o.right, o.bottom);
                SetLookFore(gray);
                LookLine(o.right + 1, o.top - 1, o.right + 1, o.bottom + 1);
                LookLine(o.left - 1, o.bottom + 1, o.right + 1, o.bottom + 1);
            } else {
                SetLookFore(gray);
                LookLine(o.right, o.top, o.right, o.bottom);
                LookLine(o.left, o.bottom, o.right, o.bottom);
            }
            SetLookFore(white);
            LookLine(o.left - 2, o.bottom + 1, o.left - 2, o.top - 2);
            LookLine(o.left - 2, o.top - 2, o.right + 1, o.top - 2);
        }
        break;
    case 5: {
        const Rect saved = m->rect;
        // DrawLookPart2 reads the rectangle from the message, so it is grown for the call and then
        // restored. Contents starting at 10 become 9 here and 6 there, four pixels out.
        TbxInsetRect(&m->rect, -1, -1);
        DrawLookPart2(m, column, true);
        m->rect = saved;
        break;
    }
    default: break;
    }
    if ((m->flags & kLookFocused) && kind == 23) {
        Rect ring = m->rect;
        TbxInsetRect(&ring, -3, -3);
        TbxPenNormal();
        SetLookFore(black);
        TbxFrameRect(&ring);
    }
    // The cases above leave different foregrounds behind, so the port's colours are reset once for
    // the whole routine.
    ResetPortColors();
}

// --- look part 9, ovals ---
void DrawLookPart9(LookMessage* m, int16_t column) {
    const Rect r = m->rect;
    if (m->variant == 3 || m->variant == 4) {
        const bool raised = m->variant == 3;
        if (m->foreColorCode == kLookTextColor) {
            SetLookFore(LookGray(raised ? 0xFFFF : kShadowGray));
            // Arc angles run clockwise from the top, so 180 degrees from -135 covers the
            // upper-left half, from lower left to upper right, and 180 from 45 the lower-right
            // half. Light on the first and dark on the second looks raised.
            TbxFrameArc(&r, -135, 180);
            SetLookFore(LookGray(raised ? kShadowGray : 0xFFFF));
            TbxFrameArc(&r, 45, 180);
            SetLookFore(LookGray(0));
        } else {
            // Outside the look's text colour the shading is made with patterns: the white pattern
            // paints the background colour and the black one the foreground, so it follows the
            // object's colours. The black pattern is put back at the end for later drawing.
            if (raised) TbxPenPat(LookWhitePattern());
            TbxFrameArc(&r, -135, 180);
            TbxPenPat(raised ? LookBlackPattern() : LookWhitePattern());
            TbxFrameArc(&r, 45, 180);
            TbxPenPat(LookBlackPattern());
        }
    } else if (m->variant == 5) {
        Rect inner = r;
        if (column < 2) {
            TbxFrameOval(&r);
            TbxInsetRect(&inner, 2, 2);
            TbxFrameOval(&inner);
        } else {
            TbxInsetRect(&inner, 1, 1);
            SetLookFore(LookGray(0xFFFF));
            TbxPenSize(2, 2);
            TbxFrameOval(&inner);
            TbxPenSize(1, 1);
            TbxFrameOval(&r);
            // The white strokes fill offsets 0 to 2, and the gray oval at offset 3 closes the ring
            // on the inside. The rectangle is taken from r again because the earlier inset has
            // already changed it.
            inner = r;
            TbxInsetRect(&inner, 3, 3);
            SetLookFore(LookGray(kShadowGray));
            TbxFrameOval(&inner);
            SetLookFore(LookGray(0));
        }
    } else {
        m->result = 1;
    }
}

// --- look part 14, pop-up boxes ---
void DrawLookPart14(LookMessage* m) {
    // This routine changes pen, text mode and both colours, so it saves the pen state and colours
    // here and restores them at the end.
    PenState pen;
    TbxGetPenState(&pen);
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    const Rect r = m->rect;
    const RGBColor white = LookGray(0xFFFF), gray = LookGray(kShadowGray), black = LookGray(0);
    TbxPenNormal();
    SetLookBack(LookGray(kLightGray));
    TbxEraseRect(&r);
    SetLookFore(black);
    TbxFrameRect(&r);
    // This frame shares its top-left corner with the black one but ends a pixel earlier, so white
    // covers the black top and left edges and black remains at the bottom and right. The gray
    // lines then cover the white frame's own right and bottom sides.
    Rect inner{r.top, r.left, int16_t(r.bottom - 1), int16_t(r.right - 1)};
    SetLookFore(white);
    TbxFrameRect(&inner);
    SetLookFore(gray);
    LookLine(r.right - 2, r.top + 1, r.right - 2, r.bottom - 2);
    LookLine(r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2);
    // A gray line beside a white one looks like a groove; it divides the title from the arrow's
    // column at the right.
    LookLine(r.right - 16, r.top + 1, r.right - 16, r.bottom - 3);
    SetLookFore(white);
    LookLine(r.right - 15, r.top + 1, r.right - 15, r.bottom - 3);
    // The arrow: four lines of 8, 6, 4 and 2 pixels, centred in its column.
    const int32_t centreH = r.right - 14 + (11 - 8) / 2, top = (r.top + r.bottom) / 2 - 2;
    auto arrow = [&](int32_t dh, int32_t dv) {
        for (int32_t i = 0; i < 4; ++i)
            LookLine(centreH + i + dh, top + i + dv, centreH + 7 - i + dh, top + i + dv);
    };
    uint8_t title[256] = {0};
    if (m->title) {
        const uint8_t* fitted = FitTextToWidth(m->title, int16_t(r.right - 16 - r.left - 6));
        // The strings carry their length in the first byte, so length plus one bytes are copied,
        // at most 256, which is the buffer's size. A null title leaves the buffer empty and no
        // text is drawn.
        std::memcpy(title, fitted, size_t(fitted[0]) + 1);
    }
    FontInfo font;
    TbxGetFontInfo(&font);
    const int16_t baseline =
        int16_t((r.top + r.bottom - (font.ascent + font.descent)) / 2 + font.ascent);
    TbxTextMode(kSrcOr);
    if (!Enabled(m)) {
        // A disabled box looks engraved: a white copy of arrow and title goes down first, one
        // pixel lower and to the right, and the gray one is drawn over it. In the reverse order
        // white would cut into the gray.
        SetLookFore(white);
        arrow(1, 1);
        TbxMoveTo(int16_t(r.left + 6), int16_t(baseline + 1));
        TbxDrawString(title);
        SetLookFore(gray);
    } else {
        SetLookFore(black);
    }
    arrow(0, 0);
    TbxMoveTo(int16_t(r.left + 5), baseline);
    TbxDrawString(title);
    RestoreForeBackColors(&fore, &back);
    TbxSetPenState(&pen);
}

// --- look part 15, bevel buttons ---
void DrawBevelShared(const LookMessage* m, bool pressed) {
    ResetPenAndColors();
    const Rect r = m->rect;
    if (pressed) {
        Rect inside = r;
        TbxInsetRect(&inside, 1, 1);
        TbxScrollRect(&inside, 1, 1, 0);
    }
    const RGBColor white = LookGray(0xFFFF), black = LookGray(0), gray = LookGray(kShadowGray);
    FrameEdges(r, pressed ? black : white, pressed ? white : black);
    SetLookFore(gray);
    if (pressed) {
        LookLine(r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
        LookLine(r.left + 1, r.top + 1, r.right - 2, r.top + 1);
    } else {
        LookLine(r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2);
        LookLine(r.right - 2, r.bottom - 2, r.right - 2, r.top + 1);
    }
    SetLookFore(black);
}

// --- look part 16, button grids ---
// A raised or pressed cell; `moving` scrolls its inside down and right as
// it is pressed and back as it is released.
void DrawGridCell(const Rect& cell, bool pressed, bool moving) {
    // The picture inside a cell is moved by shifting pixels already on screen, so `moving` may be
    // true just when the cell really changes state. A released cell drawn afresh with it set would
    // have its picture pushed up and left.
    const RGBColor white = LookGray(0xFFFF), black = LookGray(0), gray = LookGray(kShadowGray);
    Rect inside = cell;
    TbxInsetRect(&inside, 1, 1);
    if (pressed) {
        if (moving) TbxScrollRect(&inside, 1, 1, 0);
        FrameEdges(cell, black, white);
        SetLookFore(gray);
        LookLine(cell.left + 1, cell.bottom - 2, cell.left + 1, cell.top + 1);
        LookLine(cell.left + 1, cell.top + 1, cell.right - 2, cell.top + 1);
    } else {
        if (moving) TbxScrollRect(&inside, -1, -1, 0);
        // White, gray and black follow in this order so that black, drawn last, owns the
        // bottom-left and top-right corners of the cell.
        SetLookFore(white);
        LookLine(cell.left, cell.bottom - 1, cell.left, cell.top);
        LookLine(cell.left, cell.top, cell.right - 1, cell.top);
        SetLookFore(gray);
        LookLine(cell.left + 1, cell.bottom - 2, cell.right - 2, cell.bottom - 2);
        LookLine(cell.right - 2, cell.bottom - 2, cell.right - 2, cell.top + 1);
        SetLookFore(black);
        LookLine(cell.left, cell.bottom - 1, cell.right - 1, cell.bottom - 1);
        LookLine(cell.right - 1, cell.bottom - 1, cell.right - 1, cell.top);
    }
    SetLookFore(black);
}

// Fits DrawGridCell to the callback TrackLookPart16 expects. The tracker calls it on a change of
// cell, which is why the picture moves with it.
void DrawSharedGridCell(const Rect&, const Rect& cell, bool pressed) { DrawGridCell(cell, pressed, true); }

void DrawLookPart16(LookMessage* m) {
    int16_t columns, rows;
    ReadGridSize(m, &columns, &rows);
    const Rect r = m->rect;
    for (int16_t cell = 1; cell <= columns * rows; ++cell) {
        Rect c;
        if (GridCellRect(r, columns, rows, cell, false, &c)) DrawGridCell(c, false, false);
    }
    Rect pressed;
    // The cell given by m->value is drawn over its released form. A value outside the grid, such
    // as 0, makes GridCellRect fail, so no cell appears pressed.
    if (GridCellRect(r, columns, rows, m->value, false, &pressed)) DrawGridCell(pressed, true, true);
}

// --- Tracking ---
int16_t gTrackColumn = 0;

void ShowButton(LookMessage* m, bool inside) {
    // In look 1 this inverts whatever is there and ignores `inside`, so it has to be called
    // exactly once for each change. The other looks redraw the button in the requested state.
    if (gTrackColumn == 0) {
        Rect inner = m->rect;
        TbxInsetRect(&inner, 1, 1);
        TbxInvertRoundRect(&inner, 10, 10);
    } else {
        DrawLookPushButton(m, gTrackColumn, inside);
    }
}

void TrackLookButton(LookMessage* m, int16_t column) {
    gTrackColumn = column;
    // TrackInside assumes the pointer starts inside with the pressed state showing, so the button
    // is drawn pressed before it is called.
    ShowButton(m, true);
    const bool inside = TrackInside(m->rect, &ShowButton, m);
    if (column == 0) {
        // In look 1, releasing inside leaves the button inverted, and one more inversion clears
        // it. Releasing outside needs nothing, as the change on leaving has already done it.
        if (inside) ShowButton(m, false);
    } else {
        Rect grown = m->rect;
        // The other looks are repainted by an update instead; the area is grown by 8 pixels to
        // take in what is drawn around the button, such as a default ring.
        TbxInsetRect(&grown, -8, -8);
        InvalidateCurrentPortRect(&grown);
    }
    if (inside) m->value = 1;
    m->answer = inside ? 1 : 0;
}

int16_t NextValue(const LookMessage* m, bool radio) {
    if (radio) return 1;
    if (m->flags & kLookThreeState) {
        // The three states go 0, 1, 2 and back to 0. Values out of range are clamped first, so 7
        // counts as 2 and becomes 0, and -3 counts as 0 and becomes 1.
        const int16_t v = std::clamp<int16_t>(m->value, 0, 2);
        return int16_t(v == 2 ? 0 : v + 1);
    }
    return m->value ? 0 : 1;
}

void ShowCheckOrRadio(LookMessage* m, bool inside) {
    const bool radio = m->part == kLookRadioPart;
    Rect box = MarkBox(m->rect);
    TbxInsetRect(&box, 1, 1);
    if (gTrackColumn < 2) {
        // Looks 1 and 2 show the press as a second outline just inside the mark. In XOR mode
        // drawing it twice removes it, so it ignores `inside` and relies on being called once per
        // change.
        TbxPenMode(kPatXor);
        if (radio) TbxFrameOval(&box);
        else TbxFrameRect(&box);
        TbxPenNormal();
        return;
    }
    // Look 3 shows in advance the value that releasing here would give, and goes back to the
    // present value when the pointer leaves.
    const int16_t shown = inside ? NextValue(m, radio) : m->value;
    Rect icon = m->rect;
    if (radio) DrawRadioIcon(&icon, shown, inside);
    else DrawCheckBoxIcon(&icon, shown, inside, (m->flags & kLookThreeState) != 0);
}

void TrackLookCheckOrRadio(LookMessage* m, int16_t column) {
    gTrackColumn = column;
    const bool radio = m->part == kLookRadioPart;
    ShowCheckOrRadio(m, true);
    const bool inside = TrackInside(m->rect, &ShowCheckOrRadio, m);
    if (inside) {
        // The XOR outline is still on screen after a release inside, so it is removed before the
        // value changes. After a release outside it is already gone.
        if (column < 2) ShowCheckOrRadio(m, false);
        m->value = NextValue(m, radio);
    }
    m->answer = inside ? 1 : 0;
    InvalidateCurrentPortRect(&m->rect);
}

void DrawSharedBevel(const LookMessage* m, bool pressed) { DrawBevelShared(m, pressed); }

} // namespace

// --- Shared helpers ---

RGBColor LookGray(uint16_t level) { return RGBColor{level, level, level}; }
void SetLookFore(const RGBColor& color) { TbxRGBForeColor(&color); }
void SetLookBack(const RGBColor& color) { TbxRGBBackColor(&color); }
void SetLookForeEntry(int16_t entry) {
    RGBColor color;
    GetLookColorEntry(entry, &color);
    TbxRGBForeColor(&color);
}
// Coordinates are taken as 32-bit so that callers can add offsets without casts, then cut to the
// 16 bits drawing uses. With a one-pixel pen both end points are drawn.
void LookLine(int32_t h1, int32_t v1, int32_t h2, int32_t v2) {
    TbxMoveTo(int16_t(h1), int16_t(v1));
    TbxLineTo(int16_t(h2), int16_t(v2));
}
const Pattern* LookGrayPattern() { return &TbxDrawingGlobals()->gray; }
const Pattern* LookBlackPattern() { return &TbxDrawingGlobals()->black; }
const Pattern* LookWhitePattern() { return &TbxDrawingGlobals()->white; }

void DrawCenteredTitle(const Rect& r, const uint8_t* title) {
    if (!title) return;
    FontInfo font;
    TbxGetFontInfo(&font);
    const int16_t width = TbxStringWidth(title);
    const int16_t height = int16_t(font.ascent + font.descent + font.leading);
    // The baseline is the top of the centred line plus leading and ascent. In a box from 0 to 20
    // with ascent 9, descent 2 and leading 1, the line is 12 high, starts at 4 and has its
    // baseline at 14. A title wider than the box spills over on both sides.
    TbxMoveTo(int16_t((r.left + r.right - width) / 2),
              int16_t((r.top + r.bottom - height) / 2 + font.leading + font.ascent));
    TbxDrawString(title);
}

void DrawLookPart3(LookMessage* m, int16_t column) {
    const Rect r = m->rect;
    FontInfo font;
    TbxGetFontInfo(&font);
    const int32_t size = m->textHandle ? TbxGetHandleSize(m->textHandle) : 0;
    // Text length is cut to 32767 because the drawing calls take a 16-bit count. A measured width
    // outside 1 to 32763 makes the group untitled, and its top edge is then drawn unbroken.
    int32_t width = size > 0 ? TbxTextWidth(TbxDeref(m->textHandle), 0, int16_t(std::min<int32_t>(size, 32767))) : 0;
    const bool titled = m->textHandle && width >= 1 && width <= 32763;
    int32_t titleLeft = r.left + 7;
    // Justification 9 sets the title at the right and 11 in the middle; any other value starts it
    // 7 pixels from the left.
    if (m->justification == 9) titleLeft = r.right - 7 - width;
    else if (m->justification == 11) titleLeft = (r.left + r.right - width) / 2;
    bool open = titled;
    int32_t gapLeft = titleLeft - 2, gapRight = titleLeft + width + 2;
    // For a justification other than 0, 9, 10 and 11 the opening in the top edge spans the whole
    // width between the 7-pixel margins, not just the title.
    if (titled && m->justification != 0 && m->justification != 9 && m->justification != 10 &&
        m->justification != 11) {
        gapLeft = r.left + 7;
        gapRight = r.right - 7;
    }
    if (titled) {
        Handle saved = TbxNewRgn();
        TbxGetClip(saved);
        // A title wider than the part less its margins is cut off by the clip: in a part 100 wide,
        // that means over 86. The new clip is intersected with the old one so that drawing cannot
        // spread beyond what the port allowed, and the old one is set again afterwards.
        const bool tooWide = width > r.right - r.left - 14;
        if (tooWide) {
            Handle limit = TbxNewRgn();
            const Rect inside{r.top, int16_t(r.left + 7), r.bottom, int16_t(r.right - 7)};
            TbxRectRgn(limit, &inside);
            TbxSectRgn(saved, limit, limit);
            TbxSetClip(limit);
            TbxDisposeRgn(limit);
            gapLeft = r.left + 7;
            gapRight = r.right - 7;
        }
        TbxTextMode(kSrcOr);
        TbxMoveTo(int16_t(titleLeft), int16_t(r.top + font.leading + font.ascent));
        TbxDrawText(TbxDeref(m->textHandle), 0, int16_t(std::min<int32_t>(size, 32767)));
        TbxSetClip(saved);
        TbxDisposeRgn(saved);
    }
    // The frame's top edge runs through the middle of the title line, which is why it must be left
    // open around the text.
    const int32_t top = r.top + (font.ascent + font.descent + font.leading) / 2;
    LookProc colours = column == 0 ? nullptr : GetLookProc(column);
    auto path = [&](int32_t inset, int32_t bottom, int32_t right) {
        const int32_t t = top + inset, l = r.left + inset;
        // The outline is drawn as one path from the left end of the gap, round the part, to the
        // right end of the gap. Without a title the top edge is a single closed line.
        if (open) {
            LookLine(gapLeft, t, l, t);
        } else {
            LookLine(right, t, l, t);
        }
        LookLine(l, t, l, bottom);
        LookLine(l, bottom, right, bottom);
        LookLine(right, bottom, right, t);
        if (open) LookLine(right, t, gapRight, t);
    };
    SetForeColorFromLook(21, colours);
    // The same outline is drawn twice, the second time one pixel lower and to the right in another
    // colour, which makes the frame look engraved.
    path(0, r.bottom - 2, r.right - 2);
    SetForeColorFromLook(20, colours);
    path(1, r.bottom - 1, r.right - 1);
}

void DrawLookPart10(LookMessage* m, int16_t column) {
    if (m->variant != 5) {
        m->result = 1;
        return;
    }
    const Rect r = m->rect;
    Rect inner = r;
    if (column < 2) {
        TbxFrameRoundRect(&r, 10, 10);
        TbxInsetRect(&inner, 2, 2);
        TbxFrameRoundRect(&inner, 10, 10);
        return;
    }
    // Looks 3 to 5 draw the white, light gray and gray set; looks 4 and 5
    // take its colours from their table.
    RGBColor white, light, gray;
    if (column == 3) {
        GetLookColorEntry(1, &white);
        GetLookColorEntry(3, &light);
        GetLookColorEntry(8, &gray);
    } else {
        white = LookGray(0xFFFF), light = LookGray(kLightGray), gray = LookGray(kShadowGray);
    }
    // Three rings follow: white at offset 0, light gray with a 2-pixel pen at offsets 1 and 2, and
    // gray at 3. The pen must return to one pixel before the last ring, and the caller's colours
    // are put back at the end.
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    SetLookFore(white);
    TbxFrameRoundRect(&r, 10, 10);
    TbxInsetRect(&inner, 1, 1);
    SetLookFore(light);
    TbxPenSize(2, 2);
    TbxFrameRoundRect(&inner, 10, 10);
    TbxPenSize(1, 1);
    inner = r;
    TbxInsetRect(&inner, 3, 3);
    SetLookFore(gray);
    TbxFrameRoundRect(&inner, 10, 10);
    RestoreForeBackColors(&fore, &back);
}

// Turns a separator's rectangle into a line along its longer side; a square one becomes vertical.
// DrawLookPart1 recognises a straight line by equal edges, so variants other than 1 get thickness
// 0. Both the variant and the rectangle stay changed in the message.
void CollapseRectToLine(LookMessage* m) {
    if (m->variant == 0) m->variant = 1;
    Rect& r = m->rect;
    const int16_t thickness = m->variant == 1 ? 1 : 0;
    if (r.bottom - r.top < r.right - r.left) r.bottom = int16_t(r.top + thickness);
    else r.right = int16_t(r.left + thickness);
}

// Splits a title at its first semicolon into two strings with a leading length byte; both buffers
// need 64 bytes. False means there is one title, returned in `first`. An empty or null title
// counts as two choices, with their texts taken from string list 145. Characters after the 63rd
// are dropped, and a semicolon there is not seen.
bool SplitPartTitle(const uint8_t* title, uint8_t* first, uint8_t* second) {
    uint8_t copy[64] = {0};
    if (title) {
        copy[0] = std::min<uint8_t>(title[0], 63);
        std::memcpy(copy + 1, title + 1, copy[0]);
    }
    if (copy[0] == 0) {
        GetIndexedString(first, 145, 1);
        GetIndexedString(second, 145, 2);
        first[0] = std::min<uint8_t>(first[0], 63);
        second[0] = std::min<uint8_t>(second[0], 63);
        return true;
    }
    const uint8_t* semicolon = static_cast<const uint8_t*>(std::memchr(copy + 1, ';', copy[0]));
    if (!semicolon) {
        std::memcpy(first, copy, size_t(copy[0]) + 1);
        second[0] = 0;
        return false;
    }
    // The length byte shifts positions by one: in "Yes;No" the length is 6 and the semicolon is at
    // index 4, so the first part has 4 - 1 = 3 characters and the second 6 - 3 - 1 = 2. Further
    // semicolons stay in the second part.
    first[0] = uint8_t(semicolon - copy - 1);
    std::memcpy(first + 1, copy + 1, first[0]);
    second[0] = uint8_t(copy[0] - first[0] - 1);
    std::memcpy(second + 1, semicolon + 1, second[0]);
    return true;
}

void ReadGridSize(const LookMessage* m, int16_t* columns, int16_t* rows) {
    double c = kNoValueReal, r = kNoValueReal;
    ParseIndicatorFormat(m->title, &c, &r, nullptr, nullptr, nullptr, nullptr);
    // Fractions are cut off, so 3.9 gives 3. Anything outside 1 to 1000, and a value that is not a
    // number, gives 1, so callers never divide by zero.
    auto count = [](double v) { return v >= 1 && v <= 1000 ? int16_t(v) : int16_t(1); };
    *columns = count(c);
    *rows = count(r);
}

// Cells are numbered from 1, left to right and then down: in a grid of 3 columns, cell 5 is the
// second column of the second row. For a cell outside the grid the result is false and `out` is
// not written.
bool GridCellRect(const Rect& grid, int16_t columns, int16_t rows, int16_t cell, bool look4, Rect* out) {
    if (columns < 1 || rows < 1 || cell < 1 || cell > columns * rows) return false;
    const int16_t column = int16_t((cell - 1) % columns), row = int16_t((cell - 1) / columns);
    auto bounds = [look4](int32_t start, int32_t end, int16_t count, int16_t index, int16_t* a, int16_t* b) {
        int32_t at = start;
        for (int16_t i = 0; i <= index; ++i) {
            const int32_t remaining = end - at - (look4 ? 1 : 0);
            // The space still left is divided again among the cells still to come, which spreads
            // the remainder: 0 to 10 in three gives 3, 3 and 4. With look4 one pixel is held back
            // from the division: 0 to 9 in three gives 2, 3 and 4 instead of 3, 3 and 3. The last
            // cell ends exactly at the grid's edge either way.
            const int32_t step = remaining / (count - i);
            if (i == index) {
                *a = int16_t(at);
                *b = int16_t(i == count - 1 ? end : at + step);
            }
            at += step;
        }
    };
    bounds(grid.left, grid.right, columns, column, &out->left, &out->right);
    bounds(grid.top, grid.bottom, rows, row, &out->top, &out->bottom);
    return true;
}

int16_t GridCellAtPoint(const Rect& grid, int16_t columns, int16_t rows, Point where, bool look4, int16_t last) {
    for (int16_t cell = 1; cell <= columns * rows; ++cell) {
        Rect r;
        if (GridCellRect(grid, columns, rows, cell, look4, &r) && TbxPtInRect(where, &r)) return cell;
    }
    // A point outside the cells keeps the previous one, so dragging off the grid does not lose the
    // selection.
    return last;
}

// Follows the mouse until release and returns whether it was let go inside. The caller must have
// drawn the pressed state already, because `show` is called for changes alone and the pointer is
// taken to start inside.
bool TrackInside(const Rect& area, void (*show)(LookMessage* message, bool inside), LookMessage* message) {
    bool inside = true;
    Point where;
    for (;;) {
        const bool down = GetMouseState(nullptr, &where);
        // Position and button come from the same call, and the position is handled before the
        // release ends the loop, so a last move is still shown and counted.
        const bool now = TbxPtInRect(where, &area);
        if (now != inside) {
            inside = now;
            show(message, inside);
        }
        if (!down) break;
    }
    return inside;
}

void TrackLookPart15(LookMessage* m, void (*draw)(const LookMessage* message, bool pressed)) {
    m->answer = 0;
    // Bit 0x01 marks a button that a click sets to 1 and leaves there; without it, a click flips
    // the value. Bit 0x02 lets a stay-down button that was up finish at once, without waiting for
    // the release.
    const bool staysDown = (m->trackFlags & 0x01) != 0;
    const int16_t original = m->value;
    Point start;
    GetMouseState(nullptr, &start);
    if (staysDown) {
        if (original == 0) {
            draw(m, true);
            if (m->trackFlags & 0x02) {
                InvalidateCurrentPortRect(&m->rect);
                m->value = 1;
                m->answer = 1;
                return;
            }
        }
    } else {
        // A flipping button shows its future state at once: pressed if it was up, raised if it was
        // down.
        draw(m, original == 0);
    }
    Rect loose = m->rect;
    TbxInsetRect(&loose, -5, -5);
    const uint32_t startTick = TbxTickCount();
    bool inside = true, completed = false;
    Point where = start;
    for (;;) {
        const bool down = GetMouseState(nullptr, &where);
        const bool now = TbxPtInRect(where, &m->rect);
        // Holding a stay-down button longer than the double-click time within 2 pixels of the
        // start completes the click before the release. The unsigned subtraction still works when
        // the tick counter wraps.
        if (staysDown && now && std::abs(where.h - start.h) <= 2 && std::abs(where.v - start.v) <= 2 &&
            TbxTickCount() - startTick > TbxGetDblTime()) {
            completed = true;
            break;
        }
        // Strict tracking ends as soon as the pointer is more than about 5 pixels outside, even
        // with the button held down. `inside` has not been updated yet, so it still holds the
        // result of the previous pass.
        if ((m->flags & kLookStrictTrack) && !TbxPtInRect(where, &loose)) {
            // A process that serves a web connection has no mouse to follow:
            // its click completes.
            completed = inside || CurrentProcessServesWeb();
            if (completed && !inside) draw(m, staysDown || original == 0);
            break;
        }
        if (now != inside) {
            inside = now;
            // A flipping button changes its look as the pointer crosses the edge, while a
            // stay-down one keeps its pressed look during the whole drag.
            if (!staysDown) draw(m, inside ? original == 0 : original != 0);
        }
        if (!down) {
            completed = inside;
            break;
        }
    }
    if (!completed) {
        // A cancelled stay-down button must be raised again here. A flipping button needs nothing,
        // since it was drawn back when the pointer left. Value and answer stay as they were at the
        // start, the answer being 0.
        if (staysDown && original == 0) draw(m, false);
        return;
    }
    InvalidateCurrentPortRect(&m->rect);
    m->value = staysDown ? int16_t(1) : int16_t(original == 0);
    m->answer = 1;
}

void TrackLookPart16(LookMessage* m, bool look4, void (*drawCell)(const Rect& grid, const Rect& cell, bool pressed)) {
    int16_t columns, rows;
    ReadGridSize(m, &columns, &rows);
    const Rect grid = m->rect;
    // On entry m->value has to be the cell now drawn pressed. The first pass moves the press to
    // the cell under the mouse, releasing the old one before pressing the new. A starting value
    // outside the grid has no cell to release.
    const int16_t atPress = m->value;
    int16_t current = atPress;
    Point where;
    for (;;) {
        const bool down = GetMouseState(nullptr, &where);
        const int16_t cell = GridCellAtPoint(grid, columns, rows, where, look4, current);
        if (cell != current) {
            Rect r;
            if (GridCellRect(grid, columns, rows, current, look4, &r)) drawCell(grid, r, false);
            if (GridCellRect(grid, columns, rows, cell, look4, &r)) drawCell(grid, r, true);
            current = cell;
        }
        if (!down) break;
    }
    m->value = current;
    // The answer tells whether the selection changed, not whether there was a click: pressing the
    // selected cell again gives 0. With cell 2 selected, pressing 5 and letting go off the grid
    // gives value 5 and answer 1.
    m->answer = current != atPress ? 1 : 0;
}

void DrawLookPartShared(LookMessage* m, int16_t column) {
    switch (m->part) {
    case kLookBackgroundPart: DrawLookBackground(m, column); break;
    case kLookLinePart: DrawLookPart1(m, column); break;
    case kLookRectPart: DrawLookPart2(m, column, false); break;
    case kLookGroupPart: DrawLookPart3(m, column); break;
    case kLookPushButtonPart: DrawLookPushButton(m, column, m->value != 0); break;
    case kLookRadioPart:
    case kLookCheckBoxPart: DrawLookCheckOrRadio(m, column); break;
    case kLookRadioPairPart: DrawLookPart7(m, column); break;
    case kLookEntryFramePart: DrawLookPart8(m, column); break;
    case kLookOvalPart: DrawLookPart9(m, column); break;
    case kLookRoundRectPart: DrawLookPart10(m, column); break;
    case kLookBarPart:
    case kLookRulerPart: DrawLookIndicator(m, column); break;
    case kLookDialPart: DrawLookPart13(m, column); break;
    case kLookPopUpPart: DrawLookPart14(m); break;
    case kLookBevelButtonPart: DrawBevelShared(m, m->value != 0); break;
    case kLookButtonGridPart: DrawLookPart16(m); break;
    case kLookSeparatorPart:
        // A separator is an ordinary line once its rectangle is collapsed, so it shares the line
        // routine; the collapse has to come first.
        CollapseRectToLine(m);
        DrawLookPart1(m, column);
        break;
    default: return;
    }
    // Looks after the first change colours and pen freely, so they are reset here in one place. An
    // unknown part returns above and leaves the port as it was.
    if (column > 0) ResetPenAndColors();
}

void TrackLookPartShared(LookMessage* m, int16_t column) {
    switch (m->part) {
    case kLookPushButtonPart: TrackLookButton(m, column); break;
    case kLookRadioPart:
    case kLookCheckBoxPart: TrackLookCheckOrRadio(m, column); break;
    case kLookRadioPairPart: TrackLookAltTitleCheck(m, column, &TrackLookCheckOrRadio); break;
    case kLookBevelButtonPart: TrackLookPart15(m, &DrawSharedBevel); break;
    case kLookButtonGridPart: TrackLookPart16(m, false, &DrawSharedGridCell); break;
    default: break;
    }
}

// Tracks one choice of a two-title part by making the message look like a single radio button for
// trackOne. Part, rectangle, title and value are all changed for the call and must be restored;
// the title above all, as it points into local buffers that end with this function.
void TrackLookAltTitleCheck(LookMessage* m, int16_t column, void (*trackOne)(LookMessage*, int16_t)) {
    uint8_t first[64], second[64];
    const int16_t part = m->part;
    if (!SplitPartTitle(m->title, first, second)) {
        m->part = kLookCheckBoxPart;
        trackOne(m, column);
        m->part = part;
        return;
    }
    Point where;
    GetMouseState(nullptr, &where);
    const Rect saved = m->rect;
    const uint8_t* title = m->title;
    const int16_t value = m->value;
    // The second choice begins after the first title's width plus the space for marks and gaps.
    // The width is measured in the current font, which must therefore be the one the part is drawn
    // in.
    const int16_t offset = int16_t(40 + TbxStringWidth(first));
    Rect secondArea = saved;
    if (RightToLeft()) secondArea.right = int16_t(saved.right - offset);
    else secondArea.left = int16_t(saved.left + offset);
    const bool onSecond = TbxPtInRect(where, &secondArea);
    m->part = kLookRadioPart;
    m->rect = onSecond ? secondArea : saved;
    m->title = onSecond ? second : first;
    // The part's value is 1 for the first choice and 0 for the second, while trackOne expects
    // whether this button is on, so it is inverted for the second.
    m->value = onSecond ? int16_t(!value) : value;
    trackOne(m, column);
    m->part = part;
    m->rect = saved;
    m->title = title;
    // The value left by trackOne belongs to the single button and is replaced: a completed click
    // gives 0 for the second choice and 1 for the first, and a cancelled one brings the old value
    // back.
    m->value = m->answer ? int16_t(onSecond ? 0 : 1) : value;
}
