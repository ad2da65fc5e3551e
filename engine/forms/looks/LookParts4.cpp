// Parts of looks 4 and 5: light gray faces, outlines with corners cut at
// 45 degrees, bevels from the gray ramp of the colour table, blue focus
// rings, and radio and check marks taken from library pictures. Every
// routine puts the port's colours (and the pen, where it changes it) back.
#include "engine/forms/looks/LookParts.h"
#include "engine/forms/model/RecordLists.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads just the one flag bit, so a part counts as disabled whenever kLookEnabled is clear,
// whatever the other flags say.
bool Enabled(const LookMessage* m) { return (m->flags & kLookEnabled) != 0; }

// Saves the colours and the pen, and puts them back at the end of a scope.
class SavedPortState {
public:
    // Used as a local object: the early returns in the routines below rely on the destructor to
    // put the port back. It covers the two colours and the pen state; the clip region is not
    // included, so a routine that narrows the clip has to restore it by hand.
    SavedPortState() {
        SaveForeBackColors(&fore_, &back_);
        TbxGetPenState(&pen_);
    }
    ~SavedPortState() {
        RestoreForeBackColors(&fore_, &back_);
        TbxSetPenState(&pen_);
    }

private:
    RGBColor fore_{}, back_{};
    PenState pen_{};
};

// Takes a colour table entry as the port's background, which is what the next TbxEraseRect fills
// with. The previous background is not kept here.
void EntryBack(int16_t entry) {
    RGBColor color;
    GetLookColorEntry(entry, &color);
    TbxRGBBackColor(&color);
}

// Eight lines round the rectangle (right and bottom edges less one) whose
// corners are cut by the code's number of pixels.
void DrawCutCornerFrame(const Rect& r, int16_t code) {
    // Codes 4, 5, 8 and 11 map to a cut of 1, 1, 2 and 3 pixels, and code 4 also pulls the right
    // side in by one; any other code is itself the cut. For a rectangle 20 wide and 10 high at 0,0
    // with code 8, the top line runs from 2 to 17 and the next diagonal ends at 19,2. Each line
    // starts where the one before it ended, so the outline closes.
    int32_t cut = code;
    int32_t right = r.right - 1;
    if (code == 4 || code == 5) cut = 1;
    if (code == 4) right -= 1;
    if (code == 8) cut = 2;
    if (code == 11) cut = 3;
    const int32_t left = r.left, top = r.top, bottom = r.bottom - 1;
    LookLine(left + cut, top, right - cut, top);
    LookLine(right - cut, top, right, top + cut);
    LookLine(right, top + cut, right, bottom - cut);
    LookLine(right, bottom - cut, right - cut, bottom);
    LookLine(right - cut, bottom, left + cut, bottom);
    LookLine(left + cut, bottom, left, bottom - cut);
    LookLine(left, bottom - cut, left, top + cut);
    LookLine(left, top + cut, left + cut, top);
}

// The bottom and right lines are drawn second and at full length, while the top and left lines
// stop one pixel short. The top right and bottom left corner pixels therefore belong to the
// bottomRight colour. Swapping the two entries turns a raised edge into a sunken one.
void Edges(const Rect& r, int16_t topLeft, int16_t bottomRight) {
    SetLookForeEntry(topLeft);
    LookLine(r.left, r.top, r.right - 2, r.top);
    LookLine(r.left, r.top, r.left, r.bottom - 2);
    SetLookForeEntry(bottomRight);
    LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    LookLine(r.right - 1, r.top, r.right - 1, r.bottom - 1);
}

// One-pixel bevel edges on the rectangle (3 raised, 4 sunken), a plain or
// gray frame (1, 6 and 2), or the double frame (5).
void DrawLook4Bevel(const Rect& r, int16_t variant) {
    switch (variant) {
    case 3: Edges(r, 1, 6); break;
    case 4: Edges(r, 6, 1); break;
    case 1:
    case 6: TbxFrameRect(&r); break;
    case 2:
        // The gray pattern is replaced by black straight after the frame, so that whatever the
        // caller draws next has a solid pen again.
        TbxPenPat(LookGrayPattern());
        TbxFrameRect(&r);
        TbxPenPat(LookBlackPattern());
        break;
    case 5: {
        // Draws outside the rectangle it was given: entry 7 on the edge itself, entry 2 two pixels
        // out and entry 1 between them. A caller that wants to draw round the result must first
        // grow its rectangle by two, as DrawLook4Part8 does.
        SetLookForeEntry(7);
        TbxFrameRect(&r);
        Rect outer = r;
        TbxInsetRect(&outer, -2, -2);
        SetLookForeEntry(2);
        TbxFrameRect(&outer);
        TbxInsetRect(&outer, 1, 1);
        SetLookForeEntry(1);
        TbxFrameRect(&outer);
        break;
    }
    default: break;
    }
}

// The marks are the engine's own pictures: the library's negative numbers.
void DrawLookPicture(const Rect& r, int16_t number) {
    // The number comes in positive and is negated both for fetching and for releasing, and the two
    // must match. A null handle leaves the mark undrawn and the colours untouched.
    Handle picture = GetLibraryPictureHandle(int16_t(-number), nullptr);
    if (!picture) return;
    // Pictures are drawn through the port's colours, so both are set to known entries first. They
    // stay set afterwards, which is why a caller that goes on to draw text has to choose its
    // foreground again.
    SetLookForeEntry(0);
    EntryBack(1);
    TbxDrawPicture(picture, &r);
    ReleaseLibraryPictureHandle(int16_t(-number), picture);
}

// --- Parts 1 and 17 ---
void DrawLook4Part1(LookMessage* m) {
    Rect r = m->rect;
    if (m->variant == 1 || m->variant == 2) {
        // Variants 1 and 2 draw with the pen the port already has, so its size decides the
        // thickness. A flat rectangle is widened by the pen to give it an area: a horizontal line
        // at top 20 and bottom 20 with a pen 1 high becomes 20 to 21.
        PenState pen;
        TbxGetPenState(&pen);
        if (r.top == r.bottom) r.bottom = int16_t(r.bottom + pen.pnSize.v);
        if (r.left == r.right) r.right = int16_t(r.right + pen.pnSize.h);
        if (m->variant == 2) TbxPenPat(LookGrayPattern());
        DrawRectDiagonal(&r, m->lineDirection != 0, pen.pnSize.h, pen.pnSize.v);
        // This branch returns before SavedPortState is created, so the pattern has to be put back
        // here.
        if (m->variant == 2) TbxPenPat(LookBlackPattern());
        return;
    }
    SavedPortState saved;
    // Swapping top and bottom makes a sloped line run from bottom left to top right. The branch
    // above does not need this, since it passes the direction on to DrawRectDiagonal.
    if (m->lineDirection) std::swap(r.top, r.bottom);
    const bool vertical = r.left == r.right, horizontal = r.top == r.bottom;
    if (m->variant == 3 || m->variant == 4) {
        // An etched line is two parallel lines, the second one pixel further right and down.
        // Variant 3 puts entry 1 first and variant 4 puts entry 7 first. A sloped line gets
        // neither colour and is a single line in the current foreground.
        const int16_t first = m->variant == 3 ? 1 : 7, second = m->variant == 3 ? 7 : 1;
        if (vertical) {
            SetLookForeEntry(first);
            LookLine(r.left, r.top, r.left, r.bottom - 1);
            SetLookForeEntry(second);
            LookLine(r.left + 1, r.top + 1, r.left + 1, r.bottom);
        } else if (horizontal) {
            SetLookForeEntry(first);
            LookLine(r.left, r.top, r.right - 1, r.top);
            SetLookForeEntry(second);
            LookLine(r.left + 1, r.top + 1, r.right, r.top + 1);
        } else {
            LookLine(r.left, r.top, r.right, r.bottom);
        }
    } else if (m->variant == 5) {
        // The ridge is three adjoining lines whose middle one is a pixel longer at each end, which
        // rounds the tips. With top 10 and bottom 30 the outer lines run from 11 to 28 and the
        // middle one from 10 to 29.
        static const int16_t kRidge[] = {1, 3, 7};
        if (vertical) {
            for (int i = 0; i < 3; ++i) {
                SetLookForeEntry(kRidge[i]);
                LookLine(r.left + i, r.top + (i == 1 ? 0 : 1), r.left + i, r.bottom - (i == 1 ? 1 : 2));
            }
        } else if (horizontal) {
            for (int i = 0; i < 3; ++i) {
                SetLookForeEntry(kRidge[i]);
                LookLine(r.left + (i == 1 ? 0 : 1), r.top + i, r.right - (i == 1 ? 1 : 2), r.top + i);
            }
        } else {
            SetLookForeEntry(7);
            LookLine(r.left + 2, r.top + 1, r.right + 2, r.bottom + 1);
            SetLookForeEntry(1);
            LookLine(r.left + 4, r.top, r.right + 4, r.bottom);
        }
    }
}

// --- look part 2 ---
bool IsColourCode(int32_t code) { return code >= 0 || code < -4; }

// Builds a raised outer edge, a flat band and a sunken inner edge out of five shades, then moves
// the message's rectangle in to the contents. The shades are picked once at the start, so the
// drawing below is the same for a chosen colour and for the standard grays.
void DrawLook4TwinFrame(LookMessage* m) {
    const Rect r = m->rect;
    RGBColor shades[5];
    static const int16_t kEntries[5] = {7, 3, 2, 6, 1};
    // Codes -1 to -4 are not colour values and get the fixed table entries; any other code is
    // converted and shaded. The two lists differ only in their first number, and shade 1 comes
    // back from ShadeLookColor as the plain table entry, so the lightest line does not depend on
    // the chosen colour.
    if (IsColourCode(m->foreColorCode)) {
        RGBColor base;
        ColorValueToRGB(m->foreColorCode, &base);
        static const int16_t kShades[5] = {8, 3, 2, 6, 1};
        for (int i = 0; i < 5; ++i) shades[i] = ShadeLookColor(kShades[i], base);
    } else {
        for (int i = 0; i < 5; ++i) GetLookColorEntry(kEntries[i], &shades[i]);
    }
    // The two-pixel pen fills the second and third pixel from the edge with the band's shade. This
    // has to come first, because the one-pixel lines below are laid partly over it.
    Rect face = r;
    TbxInsetRect(&face, 1, 1);
    TbxPenSize(2, 2);
    SetLookFore(shades[1]);
    TbxFrameRect(&face);
    TbxPenSize(1, 1);
    SetLookFore(shades[4]);
    LookLine(r.left, r.top, r.right - 1, r.top);
    LookLine(r.left, r.top, r.left, r.bottom - 1);
    SetLookFore(shades[2]);
    LookLine(r.left + 1, r.top + 1, r.right - 2, r.top + 1);
    LookLine(r.left + 1, r.top + 1, r.left + 1, r.bottom - 2);
    SetLookFore(shades[0]);
    LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    LookLine(r.right - 1, r.top, r.right - 1, r.bottom - 1);
    SetLookFore(shades[3]);
    LookLine(r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2);
    LookLine(r.right - 2, r.top + 1, r.right - 2, r.bottom - 2);
    LookLine(r.left + 2, r.top + 2, r.right - 3, r.top + 2);
    LookLine(r.left + 2, r.top + 2, r.left + 2, r.bottom - 3);
    SetLookFore(shades[0]);
    LookLine(r.left + 3, r.top + 3, r.right - 4, r.top + 3);
    LookLine(r.left + 3, r.top + 3, r.left + 3, r.bottom - 4);
    SetLookFore(shades[4]);
    LookLine(r.left + 4, r.bottom - 5, r.right - 5, r.bottom - 5);
    LookLine(r.right - 5, r.top + 4, r.right - 5, r.bottom - 5);
    // Changes the caller's message: after the call its rectangle is four pixels further in on each
    // side.
    TbxInsetRect(&m->rect, 4, 4);
}

void DrawLook4Part2(LookMessage* m) {
    SavedPortState saved;
    // The rectangle is an output as well as an input here. A bevel takes one pixel off each side
    // and variant 5 takes four, while a plain frame leaves it unchanged.
    if (m->variant == 3 || m->variant == 4) {
        DrawLook4Bevel(m->rect, m->variant);
        TbxInsetRect(&m->rect, 1, 1);
    } else if (m->variant == 5) {
        DrawLook4TwinFrame(m);
    } else {
        TbxFrameRect(&m->rect);
    }
}

// --- look part 4 ---
void DrawLook4PushButton(const LookMessage* m, bool pressed) {
    // Also serves as the painter during tracking, where it is called each time the pressed state
    // flips. It therefore repaints the whole face and title for either state instead of relying on
    // what was there before.
    SavedPortState saved;
    const bool enabled = Enabled(m);
    const Rect r = m->rect;
    TbxPenNormal();
    if (m->flags & kLookDefault) {
        // The ring of a default button lies three pixels outside the message's rectangle, so the
        // drawing reaches beyond the part's own bounds.
        Rect ring = r;
        TbxInsetRect(&ring, -3, -3);
        if (enabled) {
            SetLookForeEntry(0);
            DrawCutCornerFrame(ring, 11);
            Rect inner = ring;
            TbxInsetRect(&inner, 1, 1);
            SetLookForeEntry(3);
            LookLine(inner.left + 2, inner.top, inner.right - 3, inner.top);
            LookLine(inner.left, inner.top + 2, inner.left, inner.bottom - 3);
            SetLookForeEntry(9);
            LookLine(inner.left + 2, inner.bottom - 1, inner.right - 3, inner.bottom - 1);
            LookLine(inner.right - 1, inner.top + 2, inner.right - 1, inner.bottom - 3);
            SetLookForeEntry(6);
            LookLine(inner.left + 2, inner.top + 1, inner.right - 3, inner.top + 1);
            SetLookForeEntry(7);
            LookLine(inner.right - 2, inner.top + 2, inner.right - 2, inner.bottom - 3);
        } else {
            SetLookForeEntry(5);
            // Four nested frames, from three pixels outside the button to its own edge, fill the
            // band with entry 5. The outermost is then drawn again in entry 8 as the outline.
            for (int i = 0; i < 4; ++i) {
                Rect band = ring;
                TbxInsetRect(&band, i, i);
                DrawCutCornerFrame(band, 11);
            }
            SetLookForeEntry(8);
            DrawCutCornerFrame(ring, 11);
        }
    }
    SetLookForeEntry(enabled ? 0 : 8);
    DrawCutCornerFrame(r, 8);
    Rect face = r;
    TbxInsetRect(&face, 2, 2);
    EntryBack(pressed ? 10 : 3);
    TbxEraseRect(&face);
    SetLookForeEntry(pressed ? 10 : 3);
    // These one-pixel lines are dots. A corner cut of two runs its diagonal through the pixel one
    // in and one down from the corner, and each dot paints that pixel in the face colour, which
    // softens the outline.
    LookLine(r.left + 1, r.top + 1, r.left + 1, r.top + 1);
    LookLine(r.right - 2, r.top + 1, r.right - 2, r.top + 1);
    LookLine(r.left + 1, r.bottom - 2, r.left + 1, r.bottom - 2);
    LookLine(r.right - 2, r.bottom - 2, r.right - 2, r.bottom - 2);
    if (m->title) {
        FontInfo font;
        TbxGetFontInfo(&font);
        const int16_t width = TbxStringWidth(m->title);
        const int16_t height = int16_t(font.ascent + font.descent + font.leading);
        Handle clip = 0;
        // Clipping is set up only for a title that does not fit with two pixels to spare on each
        // side: on a button 60 wide, a title of 58 is clipped and one of 56 is not. A null clip
        // afterwards means the port's clip was left alone.
        if (width > r.right - r.left - 4 || height > r.bottom - r.top - 4) {
            clip = TbxNewRgn();
            TbxGetClip(clip);
            Rect inside = r;
            TbxInsetRect(&inside, 4, 4);
            Handle limit = TbxNewRgn();
            TbxRectRgn(limit, &inside);
            // The limit is intersected with the clip already in force, so drawing the title cannot
            // reach anything the port was keeping covered.
            TbxSectRgn(clip, limit, limit);
            TbxSetClip(limit);
            TbxDisposeRgn(limit);
        }
        SetLookForeEntry(pressed ? 1 : enabled ? 0 : 7);
        TbxTextMode(kSrcOr);
        DrawCenteredTitle(r, m->title);
        if (clip) {
            TbxSetClip(clip);
            TbxDisposeRgn(clip);
        }
    }
    // A disabled button stays flat: it has its outline, face and title but no bevel.
    if (!enabled) return;
    // The bevel comes after the title so that its edges stay on top. A pressed face is dark along
    // the top and left, two lines deep, with its lighter lines at the bottom and right; the raised
    // face below reverses this.
    if (pressed) {
        static const int16_t kShadowRamp[] = {12, 11, 13, 10, 0};
        SetLookForeEntry(kShadowRamp[0]);
        LookLine(face.left, face.top, face.right - 1, face.top);
        LookLine(face.left, face.top, face.left, face.bottom - 1);
        SetLookForeEntry(kShadowRamp[1]);
        LookLine(face.left + 1, face.top + 1, face.right - 2, face.top + 1);
        LookLine(face.left + 1, face.top + 1, face.left + 1, face.bottom - 2);
        SetLookForeEntry(7);
        LookLine(face.left + 1, face.bottom - 1, face.right - 1, face.bottom - 1);
        SetLookForeEntry(9);
        LookLine(face.right - 1, face.top + 1, face.right - 1, face.bottom - 1);
    } else {
        SetLookForeEntry(5);
        LookLine(face.left, face.top, face.right - 2, face.top);
        SetLookForeEntry(2);
        LookLine(face.left, face.top + 1, face.left, face.bottom - 2);
        SetLookForeEntry(6);
        LookLine(face.left + 1, face.top + 1, face.right - 3, face.top + 1);
        SetLookForeEntry(9);
        LookLine(face.left, face.bottom - 1, face.right - 1, face.bottom - 1);
        LookLine(face.right - 1, face.top, face.right - 1, face.bottom - 1);
        SetLookForeEntry(1);
        LookLine(face.right - 1, face.top, face.right - 1, face.top);
    }
}

// --- Parts 5 and 6 ---
int16_t MarkPicture(bool radio, bool threeState, int16_t value, bool enabled, bool pressed) {
    // The mixed state applies only to a three-state part with value 2; without that flag, 2 counts
    // as on like any other nonzero value. Disabled is tested before pressed, so a disabled mark
    // has no pressed picture.
    if (threeState && value == 2) {
        if (!enabled) return radio ? 893 : 896;
        return pressed ? (radio ? 894 : 897) : (radio ? 892 : 895);
    }
    const int16_t on = value != 0 ? 1 : 0;
    // Each kind has six pictures in a row: off and on for enabled, then for disabled, then for
    // pressed. A pressed check box that is on gives 886 + 4 + 1 = 891.
    const int16_t base = radio ? 880 : 886;
    if (!enabled) return int16_t(base + 2 + on);
    return int16_t(base + (pressed ? 4 : 0) + on);
}

// A 12 by 12 square at the left edge, centred vertically with integer division: top 10 and bottom
// 31 give a middle of 20 and a square from 14 to 26. The size is fixed, so in a lower rectangle it
// extends above and below.
Rect MarkRect(const Rect& r) {
    const int16_t middle = int16_t((r.top + r.bottom) / 2);
    return Rect{int16_t(middle - 6), r.left, int16_t(middle + 6), int16_t(r.left + 12)};
}

// Draws the mark without the title, which lets tracking switch between pressed and raised without
// redrawing any text. The part number decides between radio and check pictures.
void DrawLook4Mark(const LookMessage* m, bool pressed) {
    SavedPortState saved;
    const bool radio = m->part == kLookRadioPart;
    DrawLookPicture(MarkRect(m->rect),
                    MarkPicture(radio, (m->flags & kLookThreeState) != 0, m->value, Enabled(m), pressed));
}

void DrawLook4CheckOrRadio(LookMessage* m) {
    SavedPortState saved;
    DrawLook4Mark(m, false);
    const Rect r = m->rect;
    // The title starts 16 pixels in: 12 for the mark and 4 of space.
    Rect box{r.top, int16_t(r.left + 16), r.bottom, r.right};
    // The mark is already drawn here, so a missing title or a box too small for text still leaves
    // a usable control.
    if (!m->title || box.right - box.left < 5 || r.bottom - r.top < 1) return;
    if (!Enabled(m)) SetLookForeEntry(7);
    TbxTextMode(kSrcOr);
    FontInfo font;
    TbxGetFontInfo(&font);
    const int16_t height = int16_t(font.ascent + font.descent + font.leading);
    const int16_t width = TbxStringWidth(m->title);
    // The title carries its length in the first byte, so the search for a carriage return starts
    // at the second and covers just that many characters. A return or a title wider than the box
    // sends it to DrawTextInBox.
    const bool wraps = width > box.right - box.left || std::memchr(m->title + 1, '\r', m->title[0]);
    Rect titleBox;
    if (wraps) {
        DrawTextInBox(m->title + 1, m->title[0], &box, 0);
        titleBox = box;
    } else {
        // The line is centred by its full height including leading. With top 10, bottom 30, ascent
        // 9, descent 3 and no leading, the text starts at 14 and its baseline is at 23. The box
        // kept for the focus frame fits this text, not the whole part.
        const int16_t top = int16_t((r.top + r.bottom - height) / 2);
        TbxMoveTo(box.left, int16_t(top + font.leading + font.ascent));
        TbxDrawString(m->title);
        titleBox = Rect{top, box.left, int16_t(top + height), int16_t(box.left + width)};
    }
    if (m->flags & kLookFocused) {
        TbxInsetRect(&titleBox, -1, -1);
        TbxPenPat(LookGrayPattern());
        TbxFrameRect(&titleBox);
    }
}

// --- look part 7 ---
void DrawLook4AltTitleCheck(LookMessage* m) {
    uint8_t first[64], second[64];
    // Without two choices the part is drawn as a check box. The part number is changed because
    // DrawLook4Mark reads it to pick the picture, and it is put back afterwards since the message
    // belongs to the caller.
    if (!SplitPartTitle(m->title, first, second)) {
        const int16_t part = m->part;
        m->part = kLookCheckBoxPart;
        DrawLook4CheckOrRadio(m);
        m->part = part;
        return;
    }
    SavedPortState saved;
    const bool enabled = Enabled(m);
    FontInfo font;
    TbxGetFontInfo(&font);
    const int16_t height = int16_t(font.ascent + font.descent + font.leading);
    const int16_t top = int16_t((m->rect.top + m->rect.bottom - height) / 2);
    int16_t left = m->rect.left;
    const uint8_t* titles[2] = {first, second};
    // Exactly one of the two is marked: the first for a nonzero value, the second for 0.
    const int16_t values[2] = {int16_t(m->value != 0), int16_t(m->value == 0)};
    TbxTextMode(kSrcOr);
    for (int i = 0; i < 2; ++i) {
        const Rect mark = MarkRect(Rect{m->rect.top, left, m->rect.bottom, int16_t(left + 12)});
        // The same numbers MarkPicture gives for an unpressed radio button, enabled or disabled.
        DrawLookPicture(mark, int16_t((enabled ? 880 : 882) + values[i]));
        SetLookForeEntry(enabled ? 0 : 7);
        const int16_t width = TbxStringWidth(titles[i]);
        TbxMoveTo(int16_t(left + 20), int16_t(top + font.leading + font.ascent));
        TbxDrawString(titles[i]);
        // Only the chosen half gets the focus frame. The pattern returns to black inside the loop
        // because the second choice may still have to be drawn.
        if ((m->flags & kLookFocused) && values[i]) {
            Rect ring{top, int16_t(left + 20), int16_t(top + height), int16_t(left + 20 + width)};
            TbxInsetRect(&ring, -1, -1);
            TbxPenPat(LookGrayPattern());
            TbxFrameRect(&ring);
            TbxPenPat(LookBlackPattern());
        }
        // Each choice takes 20 pixels up to its title and 20 after it. With left at 10 and a title
        // 50 wide, the text runs from 30 to 80 and the next mark starts at 100.
        left = int16_t(left + width + 40);
    }
}

// --- look part 8 ---
void DrawLook4Part8(LookMessage* m) {
    SavedPortState saved;
    TbxPenNormal();
    SetLookForeEntry(0);
    Rect r = m->rect;
    const uint8_t kind = m->objectKind;
    const bool focused = (m->flags & kLookFocused) != 0;
    const bool listOrEntry = kind == 0 || kind == 6 || kind == 23 || kind == 255;
    switch (m->variant) {
    case 3:
    case 4:
        // The line goes one pixel outside the rectangle and the bevel one further. With focus the
        // bevel is left out, since for kinds 0 and 255 the focus ring covers that pixel.
        if (kind == 0 || kind == 255 || kind == 6) {
            if (kind == 6) r.right = int16_t(r.right - 1);
            TbxInsetRect(&r, -1, -1);
            TbxFrameRect(&r);
            TbxInsetRect(&r, -1, -1);
            if (!focused) DrawLook4Bevel(r, m->variant);
        } else if (kind == 1) {
            TbxInsetRect(&r, -1, -1);
            SetLookForeEntry(11);
            TbxFrameRect(&r);
            TbxInsetRect(&r, -1, -1);
            DrawLook4Bevel(r, 4);
        } else if (kind == 23) {
            TbxFrameRect(&r);
            TbxInsetRect(&r, -1, -1);
            if (!focused) DrawLook4Bevel(r, m->variant);
        } else {
            TbxInsetRect(&r, -2, -2);
            if (m->variant == 3) TbxOffsetRect(&r, -1, -1);
            else r.right = int16_t(r.right + 1), r.bottom = int16_t(r.bottom + 1);
            DrawLook4Bevel(r, m->variant);
        }
        break;
    case 5:
        TbxInsetRect(&r, -1, -1);
        DrawLook4Bevel(r, 5);
        // The double frame reaches two pixels beyond the rectangle it was given, so r is grown by
        // the same amount to put the focus ring outside it.
        TbxInsetRect(&r, -2, -2);
        break;
    case 1:
    case 2:
        TbxInsetRect(&r, -1, -1);
        DrawLook4Bevel(r, m->variant);
        break;
    default:
        if (kind == 23) TbxFrameRect(&r);
        break;
    }
    if (focused && (kind == 0 || kind == 23 || kind == 255) && listOrEntry) {
        Rect ring = r;
        TbxInsetRect(&ring, -1, -1);
        RGBColor blue = GetLookShade(9);
        SetLookFore(blue);
        // For kind 0 with variant 3 and a left edge at 100, the line is at 99 and the ring covers
        // 97 and 98, where the bevel would be. Round the double frame the ring is one pixel and
        // sits beside it, at 96.
        const int16_t pen = m->variant == 5 ? 1 : 2;
        TbxPenSize(pen, pen);
        TbxFrameRoundRect(&ring, 4, 4);
    }
}

// --- look part 9 ---
void DrawLook4Part9(LookMessage* m) {
    SavedPortState saved;
    const Rect r = m->rect;
    if (m->variant == 3 || m->variant == 4) {
        const bool raised = m->variant == 3;
        // Angles run clockwise from twelve o'clock, so the arc from -135 is the upper left half
        // and the one from 45 the lower right half. The standard text colour gets light and dark
        // table entries; with another colour, the light half is made with the white pattern and
        // the dark half keeps the current foreground.
        if (m->foreColorCode == kLookTextColor) {
            SetLookForeEntry(raised ? 1 : 10);
            TbxFrameArc(&r, -135, 180);
            SetLookForeEntry(raised ? 10 : 1);
            TbxFrameArc(&r, 45, 180);
        } else {
            if (raised) TbxPenPat(LookWhitePattern());
            TbxFrameArc(&r, -135, 180);
            TbxPenPat(raised ? LookBlackPattern() : LookWhitePattern());
            TbxFrameArc(&r, 45, 180);
        }
    } else if (m->variant == 5) {
        Rect inner = r;
        TbxInsetRect(&inner, 1, 1);
        SetLookForeEntry(3);
        TbxPenSize(2, 2);
        TbxFrameOval(&inner);
        TbxPenSize(1, 1);
        SetLookForeEntry(1);
        TbxFrameOval(&r);
        inner = r;
        TbxInsetRect(&inner, 3, 3);
        SetLookForeEntry(0);
        TbxFrameOval(&inner);
        // The message's rectangle moves in by five pixels: four are taken by the band and its two
        // outlines, and one is left free.
        TbxInsetRect(&m->rect, 5, 5);
    } else if (m->variant == 1 || m->variant == 2) {
        TbxFrameOval(&r);
    } else {
        // An unknown variant draws nothing and reports it through the result.
        m->result = 1;
    }
}

// --- look part 14 ---
void DrawLook4Part14(LookMessage* m) {
    SavedPortState saved;
    TbxPenNormal();
    const bool enabled = Enabled(m);
    const Rect r = m->rect;
    Rect box = r;
    TbxInsetRect(&box, 1, 1);
    Rect face = box;
    TbxInsetRect(&face, 1, 1);
    EntryBack(3);
    TbxEraseRect(&face);
    SetLookForeEntry(enabled ? 0 : 8);
    DrawCutCornerFrame(box, 8);
    SetLookForeEntry(1);
    LookLine(face.left + 1, face.top, face.right - 2, face.top);
    LookLine(face.left, face.top + 1, face.left, face.bottom - 2);
    SetLookForeEntry(7);
    LookLine(face.left + 1, face.bottom - 1, face.right - 2, face.bottom - 1);
    LookLine(face.right - 1, face.top + 1, face.right - 1, face.bottom - 2);
    // The right 25 pixels are kept for the arrow and four more are left before the text, so a part
    // 120 wide offers its title 91. Below a width of 26 the title is dropped.
    if (r.right - r.left >= 26 && m->title) {
        const uint8_t* title = FitTextToWidth(m->title, int16_t(r.right - 25 - r.left - 4));
        FontInfo font;
        TbxGetFontInfo(&font);
        SetLookForeEntry(enabled ? 0 : 7);
        TbxTextMode(kSrcOr);
        TbxMoveTo(int16_t(r.left + 4),
                  int16_t((r.top + r.bottom - (font.ascent + font.descent)) / 2 + font.ascent));
        TbxDrawString(title);
    }
    const int32_t arrowLeft = r.right - 25, middle = (r.top + r.bottom) / 2;
    if (enabled) {
        // A bevelled arrow: a dark body with a light top edge.
        static const int16_t kRamp[] = {12, 11, 9, 7, 6};
        // Each row loses one pixel at both ends, giving widths of 9, 7, 5, 3 and 1 that point
        // downwards. The light line above and the dot below complete the arrow.
        for (int i = 0; i < 5; ++i) {
            SetLookForeEntry(kRamp[i]);
            LookLine(arrowLeft + 8 + i, middle - 2 + i, arrowLeft + 16 - i, middle - 2 + i);
        }
        SetLookForeEntry(0);
        LookLine(arrowLeft + 12, middle + 3, arrowLeft + 12, middle + 3);
        SetLookForeEntry(2);
        LookLine(arrowLeft + 8, middle - 3, arrowLeft + 16, middle - 3);
    } else {
        // A disabled part has a separator line and a smaller flat arrow with rows of 7, 5, 3 and 1
        // pixels.
        SetLookForeEntry(6);
        LookLine(arrowLeft, r.top + 3, arrowLeft, r.bottom - 4);
        SetLookForeEntry(7);
        for (int i = 0; i < 4; ++i) LookLine(arrowLeft + 9 + i, middle - 2 + i, arrowLeft + 15 - i, middle - 2 + i);
    }
}

// --- look part 15 ---
void DrawLook4Part15(const LookMessage* m, bool pressed) {
    SavedPortState saved;
    TbxPenNormal();
    const Rect r = m->rect;
    // The pressed look moves the pixels already in the port one right and down, so the button's
    // content has to be on screen before this call. The edges are drawn afterwards and cover the
    // strip that the scroll opens at the top and left.
    if (pressed) {
        Rect inside{int16_t(r.top + 1), int16_t(r.left + 1), int16_t(r.bottom - 1), int16_t(r.right - 1)};
        TbxScrollRect(&inside, 1, 1, 0);
    }
    SetLookForeEntry(10);
    TbxFrameRect(&r);
    Rect inner = r;
    TbxInsetRect(&inner, 1, 1);
    if (pressed) {
        Edges(inner, 11, 2);
        TbxInsetRect(&inner, 1, 1);
        Edges(inner, 7, 3);
    } else {
        Edges(inner, 1, 11);
        TbxInsetRect(&inner, 1, 1);
        Edges(inner, 2, 7);
    }
    // Goes over the bottom and right sides of the frame again. The right line ends one pixel early
    // so that the corner keeps the bottom line's colour.
    SetLookForeEntry(0);
    LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    SetLookForeEntry(9);
    LookLine(r.right - 1, r.top, r.right - 1, r.bottom - 2);
}

// --- look part 16 ---
void DrawLook4GridCell(const Rect&, const Rect& cell, bool pressed) {
    // The unnamed grid rectangle is there to match the painter that TrackLookPart16 takes.
    // Pressing scrolls the cell's content one pixel right and down, and raising scrolls it back,
    // so a cell must be raised only after it was pressed or its content ends up shifted.
    Rect inside = cell;
    TbxInsetRect(&inside, 1, 1);
    Rect content = inside;
    TbxInsetRect(&content, 1, 1);
    if (pressed) {
        TbxScrollRect(&content, 1, 1, 0);
        SetLookForeEntry(7);
        LookLine(inside.left, inside.top, inside.right - 1, inside.top);
        LookLine(inside.left, inside.top, inside.left, inside.bottom - 1);
        SetLookForeEntry(3);
        LookLine(inside.left + 1, inside.top + 1, inside.right - 1, inside.top + 1);
        LookLine(inside.left + 1, inside.top + 1, inside.left + 1, inside.bottom - 1);
    } else {
        TbxScrollRect(&content, -1, -1, 0);
        Edges(inside, 1, 7);
    }
}

void DrawLook4Part16(LookMessage* m) {
    SavedPortState saved;
    TbxPenNormal();
    int16_t columns, rows;
    ReadGridSize(m, &columns, &rows);
    const Rect r = m->rect;
    // Cell c + 1 lies in the first row, and its left edge marks the division between two columns.
    // A light line on that edge and a dark one just before it make the groove; a single column has
    // none.
    for (int16_t c = 1; c < columns; ++c) {
        Rect cell;
        GridCellRect(r, columns, rows, c + 1, true, &cell);
        SetLookForeEntry(1);
        LookLine(cell.left, r.top, cell.left, r.bottom - 1);
        SetLookForeEntry(7);
        LookLine(cell.left - 1, r.top, cell.left - 1, r.bottom - 1);
    }
    for (int16_t row = 1; row < rows; ++row) {
        Rect cell;
        // Takes the first cell of each further row: with 4 columns, row 2 asks for cell 9, which
        // starts the third row.
        GridCellRect(r, columns, rows, int16_t(row * columns + 1), true, &cell);
        SetLookForeEntry(1);
        LookLine(r.left, cell.top, r.right - 1, cell.top);
        SetLookForeEntry(7);
        LookLine(r.left, cell.top - 1, r.right - 1, cell.top - 1);
    }
    Rect pressed;
    // A value outside the grid, such as 0, makes GridCellRect return false and no cell is shown
    // pressed. This runs last because it scrolls what is already drawn.
    if (GridCellRect(r, columns, rows, m->value, true, &pressed)) DrawLook4GridCell(r, pressed, true);
}

void DrawLook4Background(LookMessage* m) {
    // Entry 3 is used just for the erase; entry 1 is then left as the background for the drawing
    // that follows.
    EntryBack(3);
    TbxEraseRect(&m->rect);
    EntryBack(1);
}

// --- Tracking ---
void ShowLook4Button(LookMessage* m, bool inside) { DrawLook4PushButton(m, inside); }

// The pressed state is painted before tracking because TrackInside calls the painter only when the
// mouse crosses the edge. After the release the button is always raised again; the value becomes 1
// only for a release inside, and the answer tells the two cases apart.
void TrackLook4Button(LookMessage* m) {
    ShowLook4Button(m, true);
    const bool inside = TrackInside(m->rect, &ShowLook4Button, m);
    DrawLook4PushButton(m, false);
    if (inside) m->value = 1;
    m->answer = inside ? 1 : 0;
}

void ShowLook4Mark(LookMessage* m, bool inside) { DrawLook4Mark(m, inside); }

// The unnamed column is there so that TrackLookAltTitleCheck can take this function as its
// trackOne.
void TrackLook4CheckOrRadio(LookMessage* m, int16_t) {
    ShowLook4Mark(m, true);
    const bool inside = TrackInside(m->rect, &ShowLook4Mark, m);
    EntryBack(1);
    // The new value is not drawn here. Invalidating the whole part leaves that to the next update,
    // which redraws mark and title together.
    InvalidateCurrentPortRect(&m->rect);
    if (inside) {
        // A click on a radio button can only turn it on. A three-state box goes from 0 to 1, to 2
        // and back to 0, and a negative value is treated as 0, so -1 becomes 1. An ordinary box
        // flips between 0 and 1.
        if (m->part == kLookRadioPart) m->value = 1;
        else if (m->flags & kLookThreeState) m->value = int16_t(m->value >= 2 ? 0 : std::max<int16_t>(m->value, 0) + 1);
        else m->value = m->value ? 0 : 1;
    }
    m->answer = inside ? 1 : 0;
}

} // namespace

RGBColor ShadeLookColor(int16_t n, const RGBColor& color) {
    if (n == 0 || n == 1) {
        RGBColor entry;
        GetLookColorEntry(n, &entry);
        return entry;
    }
    uint16_t hue, saturation, lightness;
    RGBToHSL(color, &hue, &saturation, &lightness);
    RGBColor entry;
    GetLookColorEntry(n, &entry);
    // The blue component serves as the lightness, which fits a gray entry, where the three
    // components are equal. The result is the given colour made as light as that gray.
    return HSLToRGB(hue, saturation, entry.blue);
}

RGBColor GetLookShade(int16_t n) {
    // Indexed by shade number, with neighbouring shades sharing an entry: 8 and 9 both give entry
    // 19, and 9 is the focus ring's blue. Numbers outside 0 to 12 are worked out from entry 19.
    static const int16_t kEntries[] = {0, 1, 16, 17, 17, 18, 18, 18, 19, 19, 20, 20, 21};
    RGBColor color;
    if (n >= 0 && n <= 12) {
        GetLookColorEntry(kEntries[n], &color);
        return color;
    }
    RGBColor base;
    GetLookColorEntry(19, &base);
    return ShadeLookColor(n, base);
}

void RGBToHSL(const RGBColor& c, uint16_t* hue, uint16_t* saturation, uint16_t* lightness) {
    const double r = c.red / 65535.0, g = c.green / 65535.0, b = c.blue / 65535.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double l = (high + low) / 2;
    double h = 0, s = 0;
    // For a gray, hue and saturation stay 0. This also keeps the divisions below from dividing by
    // zero, as black, white and other grays have no difference between high and low.
    if (high > low) {
        const double d = high - low;
        s = l <= 0.5 ? d / (high + low) : d / (2 - high - low);
        // The largest component picks the sector of the colour circle, and adding 6 keeps hues
        // between magenta and red from going negative. Full red with half blue and no green gives
        // -0.5 + 6 = 5.5, or about 0.917 of the circle once divided by 6.
        if (high == r) h = (g - b) / d + (g < b ? 6 : 0);
        else if (high == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h /= 6;
    }
    *hue = uint16_t(h * 65535 + 0.5);
    *saturation = uint16_t(s * 65535 + 0.5);
    *lightness = uint16_t(l * 65535 + 0.5);
}

RGBColor HSLToRGB(uint16_t hue, uint16_t saturation, uint16_t lightness) {
    const double h = hue / 65535.0, s = saturation / 65535.0, l = lightness / 65535.0;
    // Without saturation the hue has no effect, so the lightness is used directly as a gray level.
    if (s == 0) return LookGray(lightness);
    // q is the highest and p the lowest value a channel can take, and their mean is the lightness.
    // For hue 0 at full saturation and half lightness, q is 1 and p is 0: red, a third of the
    // circle ahead, gets q, while green and blue get p.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    auto channel = [p, q](double t) {
        // The offsets of a third can leave the range 0 to 1, and a single step brings them back
        // round the circle.
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        double v = p;
        if (t < 1.0 / 6) v = p + (q - p) * 6 * t;
        else if (t < 0.5) v = q;
        else if (t < 2.0 / 3) v = p + (q - p) * (2.0 / 3 - t) * 6;
        // Rounding errors can push a channel slightly past either end; without the clamp the
        // conversion to 16 bits could turn that into a wildly different level.
        return uint16_t(std::clamp(v, 0.0, 1.0) * 65535 + 0.5);
    };
    return RGBColor{channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

void DrawLook4Part(LookMessage* m) {
    switch (m->part) {
    case kLookBackgroundPart: DrawLook4Background(m); break;
    case kLookLinePart: DrawLook4Part1(m); break;
    case kLookSeparatorPart:
        // Changes the message's own rectangle, so that the line routine finds it flat and takes
        // its vertical or horizontal branch.
        CollapseRectToLine(m);
        DrawLook4Part1(m);
        break;
    case kLookRectPart: DrawLook4Part2(m); break;
    case kLookGroupPart: DrawLookPart3(m, 3); break;
    case kLookPushButtonPart: DrawLook4PushButton(m, false); break;
    case kLookRadioPart:
    case kLookCheckBoxPart: DrawLook4CheckOrRadio(m); break;
    case kLookRadioPairPart: DrawLook4AltTitleCheck(m); break;
    case kLookEntryFramePart: DrawLook4Part8(m); break;
    case kLookOvalPart: DrawLook4Part9(m); break;
    case kLookRoundRectPart: DrawLookPart10(m, 3); break;
    case kLookBarPart:
    case kLookRulerPart: DrawLook4Indicator(m); break;
    case kLookDialPart: DrawLook4Part13(m); break;
    case kLookPopUpPart: DrawLook4Part14(m); break;
    // Outside tracking, a nonzero value is what makes the button appear pressed.
    case kLookBevelButtonPart: DrawLook4Part15(m, m->value != 0); break;
    case kLookButtonGridPart: DrawLook4Part16(m); break;
    default: break;
    }
}

void TrackLook4Part(LookMessage* m) {
    // Parts not listed here do not respond to the mouse: their value and answer stay as the caller
    // set them.
    switch (m->part) {
    case kLookPushButtonPart: TrackLook4Button(m); break;
    case kLookRadioPart:
    case kLookCheckBoxPart: TrackLook4CheckOrRadio(m, 3); break;
    case kLookRadioPairPart: TrackLookAltTitleCheck(m, 3, &TrackLook4CheckOrRadio); break;
    case kLookBevelButtonPart: TrackLookPart15(m, &DrawLook4Part15); break;
    case kLookButtonGridPart: TrackLookPart16(m, true, &DrawLook4GridCell); break;
    default: break;
    }
}
