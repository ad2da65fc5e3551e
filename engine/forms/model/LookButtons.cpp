// The push buttons the looks draw: the rounded button of look 2 and the
// rectangular one of look 3, in the engine's standard colours; and the
// check boxes, radio buttons and two-choice parts drawn with colour icons. Each painter
// leaves the pen, the colours and the text mode as it found them.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"

#include <algorithm>

namespace {

// The pen, colours and text mode of the current port, put back at the end.
class SavedPortState {
public:
    // Without a port the colours keep their defaults, black on white.
    SavedPortState() {
        TbxGetPort(&port_);
        if (port_) TbxGetPortColors(port_, &fore_, &back_);
        TbxGetPen(&pen_);
        textMode_ = GetPortTextMode(port_);
    }
    // Of the pen, only the position is put back; size, pattern and mode return to the normal pen.
    // As this runs when the painter returns, it also undoes what the title helpers it called have
    // changed.
    ~SavedPortState() {
        TbxPenNormal();
        TbxMoveTo(pen_.h, pen_.v);
        TbxRGBForeColor(&fore_);
        TbxRGBBackColor(&back_);
        TbxTextMode(textMode_);
    }
    const RGBColor& Fore() const { return fore_; }
    const RGBColor& Back() const { return back_; }

private:
    GrafPtr port_ = nullptr;
    RGBColor fore_{0, 0, 0}, back_{65535, 65535, 65535};
    Point pen_{0, 0};
    int16_t textMode_ = kSrcOr;
};

// Leaves the colour set; painters go back to the entry colour through SavedPortState::Fore.
void Fore(int16_t index) { SetForeColorPacked(GetStandardColor(index)); }
void Back(int16_t index) { SetBackColorPacked(GetStandardColor(index)); }

void Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    TbxMoveTo(h1, v1);
    TbxLineTo(h2, v2);
}

// Puts the black pattern back but leaves the frame colour in force, so callers must set their text
// colour afterwards.
void GrayFrame(const Rect& r) {
    Fore(kFrameColor);
    TbxPenPat(&TbxDrawingGlobals()->gray);
    TbxFrameRect(&r);
    TbxPenPat(&TbxDrawingGlobals()->black);
}

// Draws the title at (x, baseline), clipped to the rectangle when `clip`.
void DrawTitleAt(const uint8_t* title, int16_t x, int16_t baseline, const Rect& rect, bool clip) {
    ClipAndPort save{};
    if (clip) SaveClipAndPort(&save, &rect);
    TbxMoveTo(x, baseline);
    TbxDrawString(title);
    if (clip) RestoreClipAndPort(&save);
}

struct TitlePlace {
    int16_t x, baseline, width, height;
};

// Measures with the port's current font, so the font must be set before. For a rectangle from 10
// to 90 across and 0 to 20 down, a title 50 wide with ascent 12 and descent 3 gets x = 10 + 40 -
// 25 = 25 and baseline = 10 + 15 / 3 = 15.
TitlePlace PlaceTitle(const Rect& r, const uint8_t* title) {
    FontInfo info{};
    TbxGetFontInfo(&info);
    const int16_t width = TbxStringWidth(title);
    return {int16_t(r.left + (r.right - r.left) / 2 - width / 2),
            int16_t(r.top + (r.bottom - r.top) / 2 + (info.ascent + info.descent) / 3), width,
            int16_t(info.ascent + info.descent)};
}

} // namespace

// An undimmed title is drawn in whatever foreground colour the port has, which DrawRoundButton
// sets just before calling. A pressed title moves one pixel down and right and ignores `dimmed`.
void DrawRoundButtonTitle(const Rect* rect, int16_t value, bool dimmed, const uint8_t* title) {
    if (!title || !title[0]) return;
    const Rect& r = *rect;
    const TitlePlace at = PlaceTitle(r, title);
    const bool pressed = value == 1;
    const Rect box{int16_t(r.top + 3), int16_t(r.left + 3), int16_t(r.bottom - (pressed ? 2 : 3)),
                   int16_t(r.right - (pressed ? 2 : 3))};
    // Clipping is set up only when the title does not fit strictly inside the box. A button 60
    // wide leaves 54 when raised and 55 when pressed, so a title 54 wide is clipped only in the
    // raised state. The clip itself is the whole button, not this inner box.
    const bool clip = !(at.width < box.right - box.left && at.height < box.bottom - box.top);
    TbxTextMode(kSrcOr);
    if (!pressed) {
        if (dimmed) {
            // Grey text on a grey face would vanish: the text keeps its colour.
            if (GetStandardColor(kGrayTextColor) != GetStandardColor(kButtonFaceColor)) Fore(kGrayTextColor);
        } else {
            Back(kButtonFaceColor);
        }
        DrawTitleAt(title, at.x, at.baseline, r, clip);
    } else {
        Back(kButtonFaceColor);
        DrawTitleAt(title, int16_t(at.x + 1), int16_t(at.baseline + 1), r, clip);
    }
    TbxTextMode(kSrcCopy);
}

// Values 0 and -1 draw the raised face and 1 the pressed one; any other value gets no face, only
// the default ring, the focus ring and the title.
void DrawRoundButton(const Rect* rect, int16_t value, bool dimmed, bool isDefault, bool focus, const uint8_t* title) {
    if (!rect) return;
    SavedPortState saved;
    const Rect r = *rect;
    const int16_t t = r.top, l = r.left, b = r.bottom, rr = r.right;
    TbxPenNormal();
    if (isDefault) {
        Fore(kFrameColor);
        Rect outer = r;
        // The default ring lies one pixel outside the given rectangle, so a redraw area limited to
        // that rectangle would miss it.
        TbxInsetRect(&outer, -1, -1);
        TbxFrameRoundRect(&outer, 4, 4);
    }
    if (value == 0 || value == -1) {
        Fore(kButtonFaceColor);
        Back(kButtonFaceColor);
        TbxPaintRoundRect(&r, 4, 4);
        TbxRGBBackColor(&saved.Back());
        Fore(kFrameColor);
        TbxFrameRoundRect(&r, 4, 4);
        // Two shadow lines run along the bottom and right, one and two pixels inside the frame.
        // The light lines below stop one pixel earlier to leave the shadow its corners: with a
        // width of 80, the outer shadow reaches x = 78 and the outer light line x = 77.
        Fore(kButtonShadowColor);
        Line(int16_t(l + 1), int16_t(b - 2), int16_t(rr - 2), int16_t(b - 2));
        Line(int16_t(rr - 2), int16_t(b - 2), int16_t(rr - 2), int16_t(t + 1));
        Line(int16_t(l + 2), int16_t(b - 3), int16_t(rr - 3), int16_t(b - 3));
        Line(int16_t(rr - 3), int16_t(b - 3), int16_t(rr - 3), int16_t(t + 2));
        Fore(kBevelLightColor);
        Line(int16_t(l + 1), int16_t(t + 1), int16_t(rr - 3), int16_t(t + 1));
        Line(int16_t(l + 1), int16_t(t + 1), int16_t(l + 1), int16_t(b - 3));
        Line(int16_t(l + 2), int16_t(t + 2), int16_t(rr - 4), int16_t(t + 2));
        Line(int16_t(l + 2), int16_t(t + 2), int16_t(l + 2), int16_t(b - 4));
    } else if (value == 1) {
        // Pressed, the face shrinks by one pixel and keeps a shadow on the top and left only,
        // which makes it look sunken.
        Rect inset = r;
        TbxInsetRect(&inset, 1, 1);
        Fore(kButtonFaceColor);
        TbxPaintRoundRect(&inset, 4, 4);
        Fore(kFrameColor);
        TbxFrameRect(&inset);
        Fore(kButtonShadowColor);
        Line(int16_t(l + 2), int16_t(t + 2), int16_t(rr - 3), int16_t(t + 2));
        Line(int16_t(l + 2), int16_t(t + 2), int16_t(l + 2), int16_t(b - 3));
    }
    if (focus) {
        Rect ring = r;
        TbxInsetRect(&ring, 3, 3);
        GrayFrame(ring);
    }
    // The bevel and the ring have left their own colours behind; the title must start from the
    // colour the port had on entry.
    TbxRGBForeColor(&saved.Fore());
    DrawRoundButtonTitle(&r, value, dimmed, title);
}

// `dimmed` wins over the pressed state, so a dimmed title is never shifted as a whole. The text
// mode stays at kSrcOr on return; DrawLookButton's saved state puts it back.
void DrawLookButtonTitle(const Rect* rect, int16_t value, bool dimmed, const uint8_t* title) {
    if (!title || !title[0]) return;
    const Rect& r = *rect;
    const TitlePlace at = PlaceTitle(r, title);
    Rect box = r;
    TbxInsetRect(&box, 2, 2);
    // A title exactly as wide as the inset box is clipped, one exactly as high is not: in an 80 by
    // 20 button the limits are 76 and 16.
    const bool clip = at.width >= box.right - box.left || at.height > box.bottom - box.top;
    TbxTextMode(kSrcOr);
    Back(kButtonFaceColor);
    if (dimmed) {
        // Engraved: a light copy one pixel down and right under the grey.
        Fore(kButtonHighlightColor);
        DrawTitleAt(title, int16_t(at.x + 1), int16_t(at.baseline + 1), r, clip);
        Fore(kGrayTextColor);
        DrawTitleAt(title, at.x, at.baseline, r, clip);
    } else if (value == 1) {
        DrawTitleAt(title, int16_t(at.x + 1), int16_t(at.baseline + 1), r, clip);
    } else {
        DrawTitleAt(title, at.x, at.baseline, r, clip);
    }
}

void DrawLookButton(const Rect* rect, int16_t value, bool dimmed, bool focus, bool isDefault, const uint8_t* title) {
    if (!rect) return;
    SavedPortState saved;
    Rect r = *rect;
    TbxPenNormal();
    Back(kButtonFaceColor);
    TbxEraseRect(&r);
    if (isDefault) {
        Fore(kFrameColor);
        TbxFrameRect(&r);
        // From here on, bevel, focus ring and title all use the rectangle inside the default
        // frame.
        TbxInsetRect(&r, 1, 1);
    }
    if (focus) {
        Rect ring = r;
        TbxInsetRect(&ring, 3, 3);
        GrayFrame(ring);
    }
    // Only a default button changes its edge when pressed, to a flat shadow frame. Other buttons
    // keep the raised edge and show the press by their shifted title.
    if (isDefault && value != 0) {
        Fore(kButtonShadowColor);
        TbxFrameRect(&r);
    } else {
        // Three layers, where each overdraws part of the one before. With an 80 by 20 rectangle at
        // 0, the first frame survives only in column 79 and row 19, the highlight frame covers 0
        // to 78 and 0 to 18, and the shadow then replaces its right and bottom sides, column 78
        // and row 18.
        SetForeColorFromLook(22, &AppearanceLook3);
        TbxFrameRect(&r);
        Fore(kButtonHighlightColor);
        const Rect inner{r.top, r.left, int16_t(r.bottom - 1), int16_t(r.right - 1)};
        TbxFrameRect(&inner);
        Fore(kButtonShadowColor);
        TbxMoveTo(int16_t(r.right - 2), int16_t(r.top + 1));
        TbxLineTo(int16_t(r.right - 2), int16_t(r.bottom - 2));
        TbxLineTo(int16_t(r.left + 1), int16_t(r.bottom - 2));
    }
    TbxRGBForeColor(&saved.Fore());
    DrawLookButtonTitle(&r, value, dimmed, title);
}

// --- Check boxes and radio buttons drawn with colour icons ---

namespace {

// The index from CheckIconIndex is added to this, so the icons are resources 130 to 137.
constexpr int16_t kFirstCheckIcon = 130;
constexpr int16_t kIconSide = 12;
// The 12-pixel icon plus a gap of 4.
constexpr int16_t kTitleOffset = 16;

// The eight icons, each loaded on first use and kept.
Handle gCheckIcons[8] = {};

// The 12-pixel box at the rectangle's left, centred as 12 pixels high.
Rect IconBox(const Rect* rect) {
    // Half sizes are rounded down: from 10 to 31 the height is 21, so the top is 10 + 9 / 2 = 14
    // and the bottom 10 + 10 + 6 = 26.
    const int16_t top = int16_t(rect->top + (rect->bottom - rect->top - kIconSide) / 2);
    return {top, rect->left, int16_t(rect->top + (rect->bottom - rect->top) / 2 + 6), int16_t(rect->left + kIconSide)};
}

void DrawCheckIcon(const Rect* box, int16_t index) {
    if (index < 0 || index > 7) return;
    // A failed load leaves the slot at 0, so this call draws nothing and the next one tries again.
    if (!gCheckIcons[index]) gCheckIcons[index] = TbxGetCIcon(int16_t(kFirstCheckIcon + index));
    if (!gCheckIcons[index]) return;
    Rect at = *box;
    PlotColorIcon(&at, gCheckIcons[index]);
}

// Two-state icons combine a base (0 for check boxes, 4 for radio buttons), 1 for on and 2 for
// grey: a grey radio button that is on gets 4 + 1 + 2 = 7. A three-state check box uses its value
// directly, held to 0 to 2, and has no grey form here. Any non-zero value counts as on in the
// two-state case, -1 included.
int16_t CheckIconIndex(bool checkBox, int16_t value, bool grey, bool triState) {
    if (checkBox && triState) return std::clamp<int16_t>(value, 0, 2);
    return int16_t((checkBox ? 0 : 4) + (value != 0 ? 1 : 0) + (grey ? 2 : 0));
}

// The title drawn engraved: highlight one pixel down and right, then grey.
template <typename Draw> void DrawEngraved(Draw draw) {
    Fore(kButtonHighlightColor);
    draw(1);
    Fore(kGrayTextColor);
    draw(0);
}

int16_t LineHeightOf(const FontInfo& info) { return int16_t(info.ascent + info.descent + info.leading); }

} // namespace

void ReleaseCheckIcons() {
    for (Handle& icon : gCheckIcons) {
        if (icon) TbxDisposeCIcon(icon);
        // Zeroing the slot lets a later draw load the icon again instead of using a disposed
        // handle.
        icon = 0;
    }
}

void DrawCheckBoxIcon(const Rect* rect, int16_t value, bool grey, bool triState) {
    const Rect box = IconBox(rect);
    DrawCheckIcon(&box, CheckIconIndex(true, value, grey, triState));
}

void DrawRadioIcon(const Rect* rect, int16_t value, bool grey) {
    const Rect box = IconBox(rect);
    DrawCheckIcon(&box, CheckIconIndex(false, value, grey, false));
}

void DrawIconButton(bool checkBox, const Rect* rect, const uint8_t* title, int16_t value, bool enabled, bool focus,
                    bool triState) {
    SavedPortState saved;
    TbxTextMode(kSrcOr);
    const Rect box = IconBox(rect);
    DrawCheckIcon(&box, CheckIconIndex(checkBox, value, !enabled, triState));
    // Without a title the part is just its icon, and no focus frame is drawn either.
    if (!title || title[0] == 0) return;
    FontInfo info{};
    TbxGetFontInfo(&info);
    const int16_t height = int16_t(rect->bottom - rect->top);
    const int16_t room = int16_t(rect->right - rect->left - kTitleOffset);
    const int16_t left = int16_t(rect->left + kTitleOffset);
    int16_t width = TbxStringWidth(title);
    int16_t titleHeight = LineHeightOf(info);
    // One line suffices only if the title has no breaks and is narrower than the room beside the
    // icon; a title exactly as wide as the room takes the wrapping branch.
    if (CountTextLines(title) == 0 && width < room) {
        // Centres the full line height. At height 20 with ascent 12, descent 3 and leading 1, the
        // baseline is 12 + (20 - 16) / 2 = 14 below the top.
        const int16_t baseline = int16_t(rect->top + info.ascent + (height - LineHeightOf(info)) / 2);
        auto draw = [&](int16_t d) {
            TbxMoveTo(int16_t(left + d), int16_t(baseline + d));
            TbxDrawString(title);
        };
        if (enabled) {
            TbxRGBForeColor(&saved.Fore());
            draw(0);
        } else {
            DrawEngraved(draw);
        }
    } else {
        int16_t widest = 0, measured = 0;
        MeasurePStringInBox(title, &widest, &measured, room);
        // Held to the part's height, so that text which is too tall starts at the top edge and not
        // above it. The focus frame below relies on this height and on `width`, which now holds
        // the widest measured line.
        titleHeight = std::min<int16_t>(measured, height);
        width = widest;
        const int16_t top = int16_t(rect->top + (height - titleHeight) / 2);
        auto draw = [&](int16_t d) {
            const Rect textBox{int16_t(top + d), int16_t(left + d), int16_t(top + titleHeight + d),
                               int16_t(rect->right + d)};
            // The title is a Pascal string: its first byte is the length and the characters
            // follow.
            DrawTextInBox(title + 1, title[0], &textBox, -2);
        };
        if (enabled) {
            TbxRGBForeColor(&saved.Fore());
            draw(0);
        } else {
            DrawEngraved(draw);
        }
    }
    if (focus) {
        const int16_t top = int16_t(rect->top + (height - titleHeight) / 2);
        // The frame leaves two pixels around the title, which starts 16 from the left: 14 on one
        // side and 16 + width + 2 on the other.
        GrayFrame(Rect{int16_t(top - 2), int16_t(rect->left + 14), int16_t(top + titleHeight + 2),
                       int16_t(rect->left + width + 18)});
    }
}

void DrawTwoChoicePart(const Rect* rect, const uint8_t* firstTitle, const uint8_t* secondTitle, int16_t value,
                       bool dimmed, bool focus) {
    SavedPortState saved;
    TbxTextMode(kSrcOr);
    FontInfo info{};
    TbxGetFontInfo(&info);
    const int16_t h = int16_t(rect->bottom - rect->top);
    const int16_t baseline = int16_t(rect->top + (h - LineHeightOf(info)) / 2 + info.ascent + info.leading);
    int16_t x = rect->left;
    const uint8_t* titles[2] = {firstTitle, secondTitle};
    for (int i = 0; i < 2; ++i) {
        // Exactly one of the two is on: the first for any non-zero value, the second for 0.
        const bool on = i == 0 ? value != 0 : value == 0;
        const Rect box{int16_t(rect->top + h / 2 - 6), x, int16_t(rect->top + h / 2 + 6), int16_t(x + kIconSide)};
        DrawCheckIcon(&box, CheckIconIndex(false, on, dimmed, false));
        const uint8_t* title = titles[i] ? titles[i] : reinterpret_cast<const uint8_t*>("");
        const int16_t width = TbxStringWidth(title);
        // The lambda reads x by reference, so it has to run before x moves on to the second
        // choice.
        auto draw = [&](int16_t d) {
            TbxMoveTo(int16_t(x + 20 + d), int16_t(baseline + d));
            TbxDrawString(title);
        };
        if (dimmed) {
            DrawEngraved(draw);
        } else {
            TbxRGBForeColor(&saved.Fore());
            draw(0);
        }
        if (focus && on) {
            TbxPenNormal();
            // Drawn by inverting, so the frame shows over any background. The normal pen is set
            // before and after, because this mode would otherwise carry over into later drawing.
            TbxPenMode(kSrcXor);
            Rect frame{int16_t(baseline - info.ascent - info.leading - 1), int16_t(x + 18),
                       int16_t(baseline + info.descent + 1), int16_t(x + width + 22)};
            TbxFrameRect(&frame);
            TbxPenNormal();
        }
        // The title starts 20 after x and another 20 separate it from the next icon: with x = 10
        // and a title 50 wide, the text spans 30 to 80 and the second icon starts at 100.
        x = int16_t(x + width + 40);
    }
}
