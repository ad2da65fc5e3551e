// Graduated bars (look part 11), rulers (look part 12) and dials (look part 13) in every
// look. An indicator shows a value between a minimum and a maximum, with
// scale marks and value labels every step when the step measures at least
// 5 pixels; the value is clamped into the range and written back.
#include "engine/forms/looks/LookParts.h"

#include "engine/forms/model/Forms.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kShadowGray = 0x8888;
constexpr uint16_t kLightGray = 0xDDDD;

bool Enabled(const LookMessage* m) { return (m->flags & kLookEnabled) != 0; }
bool Live(const LookMessage* m) { return (m->flags & kLookLive) != 0; }

// What every indicator works out before drawing: its settings, the clamped
// value, the orientation, the bar's rectangle and the scale.
struct Scale {
    IndicatorSettings settings{};
    double value = 0;
    bool horizontal = true;
    Rect bar{};
    double pixelsPerUnit = 0; // units per pixel, as the bar's length less 2 gives them
    // Becomes true together with the count in steps; while it is false, steps stays 0 and neither
    // ticks nor scale labels are drawn.
    bool usableStep = false;
    int32_t steps = 0;
};

double Range(const IndicatorSettings& s) { return s.maximum - s.minimum; }

// Needs the settings with the maximum already raised to at least the minimum. Without the live
// flag the minimum replaces the message's value as well, because the result is written back in
// both cases. NaN has its own test since comparisons with NaN are false and it would pass both
// limits.
void ClampValue(LookMessage* m, Scale& scale) {
    const IndicatorSettings& s = scale.settings;
    double value = Live(m) ? m->currentValue : s.minimum;
    if (std::isnan(value) || value < s.minimum) value = s.minimum;
    if (value > s.maximum) value = s.maximum;
    m->currentValue = value;
    scale.value = value;
}

// The order matters: the range is repaired before the settings are noted and the value clamped,
// and the bar is cut down for its labels before its length is measured. Drawing code can then rely
// on minimum <= value <= maximum for ordinary numbers.
Scale PrepareScale(LookMessage* m) {
    Scale scale;
    GetIndicatorSettings(m, &scale.settings);
    IndicatorSettings& s = scale.settings;
    // The negated comparison also catches a NaN maximum. The range then becomes 0, which leaves
    // pixelsPerUnit at 0 and makes Offset return 0 for any value.
    if (!(s.maximum >= s.minimum)) s.maximum = s.minimum;
    NoteIndicatorSettings(s);
    ClampValue(m, scale);
    const Rect& r = m->rect;
    // Orientation comes from the full rectangle, before room for labels is taken off, so labels
    // can't turn a bar round. A square counts as vertical.
    scale.horizontal = r.right - r.left > r.bottom - r.top;
    scale.bar = r;
    AdjustIndicatorRectForLabels(&scale.bar, s.flags, s.format);
    const int32_t length = scale.horizontal ? scale.bar.right - scale.bar.left : scale.bar.bottom - scale.bar.top;
    const double range = Range(s);
    // The 2 pixels are the frame's, one at each end. A range of 0 to 100 on a 202 pixel bar gives
    // 100 / 200 = 0.5 units per pixel, so value 50 lies 100 pixels along. Bars of 2 pixels or less
    // would divide by zero or go negative and get 0.
    scale.pixelsPerUnit = length > 2 && range > 0 ? range / (length - 2) : 0;
    const double absent = kNoValueReal;
    // A step the settings didn't give still holds kNoValueReal. It is compared by nearness, and a
    // NaN or negative step fails the test after it.
    if (!RealsNearlyEqual(&s.step, &absent) && s.step > 0 && range > 0 && scale.pixelsPerUnit > 0) {
        const double count = range / s.step, pixels = s.step / scale.pixelsPerUnit;
        // On that 0.5 scale a step of 10 measures 20 pixels and is drawn, while a step of 2
        // measures 4 and gets no marks. The upper limits bound the drawing loops and keep the
        // count well inside int32_t.
        if (count >= 1 && count <= 30000 && pixels >= 5 && pixels <= 30000) {
            scale.usableStep = true;
            // Rounding can go past the maximum: a range of 100 with step 40 gives 2.5, so 3 steps,
            // the last one at 120. The loops over the steps therefore also stop at the end of the
            // bar.
            scale.steps = int32_t(std::lround(count));
        }
    }
    return scale;
}

// The distance in pixels of a value from the start of the scale.
int32_t Offset(const Scale& scale, double value) {
    // An empty range or a bar that is too short puts each value at the start instead of dividing
    // by zero.
    if (scale.pixelsPerUnit <= 0) return 0;
    return int32_t((value - scale.settings.minimum) / scale.pixelsPerUnit);
}

// Writes a length-prefixed string of up to 256 bytes, so the caller's buffer must hold that many.
// The value is worked out from the minimum for each k rather than summed up, which keeps rounding
// errors from growing along the scale. An empty format leaves the text as RealToText made it.
void StepText(const Scale& scale, int32_t k, uint8_t* text) {
    const double value = scale.settings.minimum + k * scale.settings.step;
    NumberText number;
    RealToText(&value, &number);
    if (scale.settings.format[0]) FormatNumber(&number, scale.settings.format);
    std::memcpy(text, number.text, size_t(number.text[0]) + 1);
}

// Ticks inward from both long edges at every inner step.
void DrawTicks(const Scale& scale, const Rect& bar) {
    if (!scale.usableStep) return;
    // Starts at 1 because the minimum coincides with the bar's own edge.
    for (int32_t k = 1; k <= scale.steps; ++k) {
        const int32_t at = Offset(scale, scale.settings.minimum + k * scale.settings.step);
        if (scale.horizontal) {
            const int32_t h = bar.left + at;
            // With the bar inset by its frame, as DrawBar passes it, the maximum's offset equals
            // the inner length, 200 of 200 in the example of 202 pixels, so the loop ends here
            // without a tick on the frame.
            if (h >= bar.right) break;
            LookLine(h, bar.top, h, bar.top + 2);
            LookLine(h, bar.bottom - 3, h, bar.bottom - 1);
        } else {
            // Vertical scales grow upwards while screen coordinates grow downwards, so offsets are
            // taken from the last row, bottom - 1.
            const int32_t v = bar.bottom - 1 - at;
            if (v < bar.top) break;
            LookLine(bar.left, v, bar.left + 2, v);
            LookLine(bar.right - 3, v, bar.right - 1, v);
        }
    }
}

// Marks and labels of looks 1 to 3, shifted by `shift` pixels.
void DrawScaleLabels(LookMessage* m, const Scale& scale, int16_t column, int32_t shift, int32_t inset) {
    // Two flags work apart here: kIndicatorLabels draws the short marks and kIndicatorScaleLabels
    // the numbers. Either is enough to go on, but without a usable step there is nothing to place.
    const int16_t flags = scale.settings.flags;
    if (!(flags & (kIndicatorScaleLabels | kIndicatorLabels)) || !scale.usableStep) return;
    // The colours are asked for with a copy, so the caller's message keeps its own message code.
    // Columns 0 to 2 stand for looks 1 to 3, and column 3 takes look 4.
    LookMessage colours = *m;
    colours.message = kLookPartColors;
    if (column < 3) {
        // The looks' colours for the labels.
        if (LookProc look = GetLookProc(int16_t(column + 1))) look(&colours);
    } else {
        AppearanceLook4(&colours);
    }
    // In this mode the text adds its black pixels without erasing what lies behind it.
    TbxTextMode(kSrcOr);
    TbxPenNormal();
    FontInfo font;
    TbxGetFontInfo(&font);
    const bool before = (flags & kIndicatorLabelsBefore) != 0;
    const Rect& bar = scale.bar;
    const int32_t length = (scale.horizontal ? bar.right - bar.left : bar.bottom - bar.top) - 2 * inset;
    for (int32_t k = 0; k <= scale.steps; ++k) {
        int32_t at = Offset(scale, scale.settings.minimum + k * scale.settings.step);
        // Squeezes the scale so that it keeps `inset` pixels free at both ends. With a 202 pixel
        // bar and inset 8, length is 186, so offset 200 becomes 200 * 186 / 202 = 184 and, after
        // the inset is added, 192. The product is formed in 64 bits, and the divisor is kept at 1
        // or more.
        if (inset && scale.pixelsPerUnit > 0) at = int32_t(int64_t(at) * length / std::max(1, length + 2 * inset));
        at += inset;
        // Catches a last step that rounding put beyond the maximum.
        if (at > (scale.horizontal ? bar.right - bar.left : bar.bottom - bar.top)) break;
        uint8_t text[256] = {0};
        if (flags & kIndicatorScaleLabels) StepText(scale, k, text);
        if (scale.horizontal) {
            const int32_t h = bar.left + at + shift;
            if (flags & kIndicatorLabels) {
                if (before) LookLine(h, bar.top - 4, h, bar.top - 1);
                else LookLine(h, bar.bottom, h, bar.bottom + 3);
            }
            if (text[0]) {
                // Centres the number on its mark. The baseline then has to allow for the descent
                // when the text stands above the bar and for the ascent when it hangs below.
                const int32_t left = h - TbxStringWidth(text) / 2;
                const int32_t baseline = before ? bar.top - 3 - font.descent : bar.bottom + 3 + font.ascent;
                TbxMoveTo(int16_t(left), int16_t(baseline));
                TbxDrawString(text);
            }
        } else {
            // The shift is subtracted here because upwards is towards the maximum; in both
            // orientations a positive shift moves the marks that way.
            const int32_t v = bar.bottom - 1 - at - shift;
            if (flags & kIndicatorLabels) {
                if (before) LookLine(bar.left - 4, v, bar.left - 1, v);
                else LookLine(bar.right, v, bar.right + 3, v);
            }
            if (text[0]) {
                const int32_t width = TbxStringWidth(text);
                const int32_t left = before ? bar.left - 5 - width : bar.right + 5;
                TbxMoveTo(int16_t(left), int16_t(v + 6 - 6 + font.ascent / 2));
                TbxDrawString(text);
            }
        }
    }
}

RGBColor Dither(bool first) { return first ? RGBColor{0xC0C0, 0xCACA, 0xFFFF} : RGBColor{0, 0x1B1B, 0xB0B0}; }

// A 50% dither of two colours over a rectangle.
void FillDither(const Rect& r, const RGBColor& a, const RGBColor& b) {
    // Leaves before touching the colours. An empty part is normal: at the minimum the filled part
    // has no pixels, at the maximum the remaining part has none.
    if (r.right <= r.left || r.bottom <= r.top) return;
    SetLookFore(a);
    SetLookBack(b);
    TbxFillRect(&r, LookGrayPattern());
}

// Look part 11 in looks 1 to 3.
void DrawBar(LookMessage* m, Scale& scale, int16_t column) {
    // Column 0 fills a continuous stretch and returns early. The other columns draw their trough
    // here and share the loop of blocks at the end, which works from scale.bar and not from the
    // inset copy.
    Rect bar = scale.bar;
    // With any other colour code the current foreground colour is used through patterns; with
    // kLookTextColor the look supplies its own colours.
    const bool given = m->foreColorCode != kLookTextColor;
    const int32_t length = scale.horizontal ? bar.right - bar.left : bar.bottom - bar.top;
    if (column == 0) {
        if (given) TbxFillRect(&bar, LookGrayPattern());
        TbxFrameRect(&bar);
        TbxInsetRect(&bar, 1, 1);
        // The ticks go in before the value is filled, so the filled stretch covers its ticks and
        // they stay visible in the rest.
        if (given) DrawTicks(scale, bar);
        Rect value = bar, rest = bar;
        // length was taken before the inset, so length - 2 is the room inside the frame and the
        // fill can't run over it.
        const int32_t pixels = std::min<int32_t>(Offset(scale, scale.value), length - 2);
        // The two rectangles share one edge, so together they cover the inside of the frame
        // without gap or overlap.
        if (scale.horizontal) value.right = int16_t(bar.left + pixels), rest.left = value.right;
        else value.top = int16_t(bar.bottom - pixels), rest.bottom = value.top;
        if (given) {
            TbxFillRect(&value, &TbxDrawingGlobals()->dkGray);
        } else {
            RGBColor fore, back;
            SaveForeBackColors(&fore, &back);
            FillDither(value, Dither(true), Dither(false));
            FillDither(rest, Dither(true), LookGray(0xFFFF));
            RestoreForeBackColors(&fore, &back);
        }
        return;
    }
    RGBColor fill;
    if (column == 1) {
        TbxEraseRect(&bar);
        TbxFrameRect(&bar);
        fill = RGBColor{0, 0, 0x8080};
        if (given) TbxGetForeColor(&fill);
        TbxInsetRect(&bar, 1, 1);
    } else {
        const RGBColor white = LookGray(0xFFFF), light = LookGray(kLightGray);
        // Erasing paints with the background colour, so that has to be set first. The lines after
        // it form two nested bevels, darker at the top and left and lighter at the bottom and
        // right, which makes the trough look sunken.
        SetLookBack(light);
        TbxEraseRect(&bar);
        SetLookFore(LookGray(kShadowGray));
        LookLine(bar.left, bar.bottom - 1, bar.left, bar.top);
        LookLine(bar.left, bar.top, bar.right - 1, bar.top);
        SetLookFore(white);
        LookLine(bar.left + 1, bar.bottom - 1, bar.right - 1, bar.bottom - 1);
        LookLine(bar.right - 1, bar.bottom - 1, bar.right - 1, bar.top + 1);
        SetLookFore(LookGray(0));
        LookLine(bar.left + 1, bar.bottom - 2, bar.left + 1, bar.top + 1);
        LookLine(bar.left + 1, bar.top + 1, bar.right - 2, bar.top + 1);
        SetLookFore(AverageColor(white, light));
        LookLine(bar.left + 2, bar.bottom - 2, bar.right - 2, bar.bottom - 2);
        LookLine(bar.right - 2, bar.bottom - 2, bar.right - 2, bar.top + 2);
        // The look sets its colours through a copy of the message, before the fill is chosen. A
        // colour code of 0 or more is then converted directly; otherwise the look's colour is set
        // as the foreground and read back to get its RGB value.
        LookMessage colours = *m;
        colours.message = kLookPartColors;
        AppearanceLook3(&colours);
        if (m->backColorCode >= 0) {
            ColorValueToRGB(m->backColorCode, &fill);
        } else {
            SetForeColorFromLook(30, &AppearanceLook3);
            TbxGetForeColor(&fill);
        }
        TbxInsetRect(&bar, 1, 1);
    }
    // Blocks 6 pixels long with a pitch of 9 across the bar's thickness.
    const double shown = Live(m) ? scale.value - scale.settings.minimum : Range(scale.settings) / 2;
    const double range = Range(scale.settings);
    // Measured on the message's whole rectangle, not on the bar, which may be shorter because of
    // labels. Blocks that no longer fit are stopped by the breaks in the loop.
    const int32_t full = scale.horizontal ? m->rect.right - m->rect.left : m->rect.bottom - m->rect.top;
    // For a length of 178 and a range of 100, value 50 gives 50 * 180 / 9 / 100 = 10 blocks, and
    // value 100 gives 20. The range test avoids a division by zero.
    const int32_t blocks = range > 0 ? int32_t(shown * (full + 2) / 9 / range) : 0;
    SetLookFore(fill);
    for (int32_t i = 0; i < blocks; ++i) {
        Rect block = scale.bar;
        if (scale.horizontal) {
            block.top = int16_t(scale.bar.top + 2), block.bottom = int16_t(scale.bar.bottom - 2);
            block.left = int16_t(scale.bar.left + 3 + 9 * i);
            // The last block is cut off 2 pixels before the bar's end. At 178 pixels block 19
            // starts at 174 and ends at 176 instead of 180; a block 20 would come out negative and
            // end the loop.
            block.right = int16_t(std::min<int32_t>(block.left + 6, scale.bar.right - 2));
            if (block.right <= block.left) break;
        } else {
            block.left = int16_t(scale.bar.left + 2), block.right = int16_t(scale.bar.right - 2);
            // Vertical bars fill from the bottom up, so each block is placed by its bottom edge
            // and its top is the edge that gets cut.
            block.bottom = int16_t(scale.bar.bottom - 3 - 9 * i);
            block.top = int16_t(std::max<int32_t>(block.bottom - 6, scale.bar.top + 2));
            if (block.bottom <= block.top) break;
        }
        TbxPaintRect(&block);
    }
}

// The thumbs are the engine's own pictures: the library's negative numbers.
void DrawThumb(const Rect& r, int16_t number) {
    // Callers pass the number as positive and it is negated here. Each handle that is obtained is
    // released under the same number; when none comes back, nothing is drawn.
    Handle picture = GetLibraryPictureHandle(int16_t(-number), nullptr);
    if (!picture) return;
    TbxDrawPicture(picture, &r);
    ReleaseLibraryPictureHandle(int16_t(-number), picture);
}

// Returns height and width as v and h. A picture that can't be had counts as 0 by 0, which lets
// the ruler go on with its full length as travel.
Point PictureSize(int16_t number) {
    Handle picture = GetLibraryPictureHandle(int16_t(-number), nullptr);
    Rect frame{0, 0, 0, 0};
    if (picture) {
        TbxGetPictureFrame(picture, &frame);
        ReleaseLibraryPictureHandle(int16_t(-number), picture);
    }
    return Point{int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
}

// Look part 12 in looks 1 to 3; the shift of its labels.
int32_t DrawRuler(LookMessage* m, Scale& scale, int16_t column) {
    // Column 0 draws a framed scale with a triangle as pointer and needs no label shift. The
    // others draw a track and a thumb picture, placed by their own arithmetic instead of Offset.
    Rect bar = scale.bar;
    if (column == 0) {
        TbxEraseRect(&bar);
        TbxFrameRect(&bar);
        DrawTicks(scale, bar);
        // At the minimum, and without a live value, no pointer is drawn.
        if (Live(m) && scale.value > scale.settings.minimum && scale.value <= scale.settings.maximum) {
            Handle saved = TbxNewRgn(), limit = TbxNewRgn();
            TbxGetClip(saved);
            TbxRectRgn(limit, &bar);
            // The bar is intersected with the clip already in force, so a pointer near an end is
            // cut at the bar and still stays within what the caller allowed. The result goes into
            // limit, which leaves saved intact for restoring.
            TbxSectRgn(saved, limit, limit);
            TbxSetClip(limit);
            const int32_t at = Offset(scale, scale.value);
            Point points[3];
            if (scale.horizontal) {
                const int16_t h = int16_t(bar.left + at);
                // Points are given as v, then h. The tip touches the bar's top edge at the value,
                // and the base lies 5 pixels further in and 10 wide.
                points[0] = Point{bar.top, h};
                points[1] = Point{int16_t(bar.top + 5), int16_t(h - 5)};
                points[2] = Point{int16_t(bar.top + 5), int16_t(h + 5)};
            } else {
                const int16_t v = int16_t(bar.bottom - 1 - at);
                points[0] = Point{v, bar.left};
                points[1] = Point{int16_t(v - 5), int16_t(bar.left + 5)};
                points[2] = Point{int16_t(v + 5), int16_t(bar.left + 5)};
            }
            SetLookFore(LookGray(0));
            TbxPaintPoly(points, 3);
            TbxSetClip(saved);
            TbxDisposeRgn(saved);
            TbxDisposeRgn(limit);
        }
        return 0;
    }
    const int32_t thickness = column == 1 ? 4 : 7, start = column == 1 ? 4 : 3;
    Rect track = bar;
    if (scale.horizontal) track.top = int16_t(bar.top + start), track.bottom = int16_t(track.top + thickness);
    else track.left = int16_t(bar.left + start), track.right = int16_t(track.left + thickness);
    SetLookBack(LookGray(kLightGray));
    TbxEraseRect(&track);
    SetLookFore(LookGray(0));
    if (column == 1) {
        // The four lines stop one pixel short of the corners, which gives the track its rounded
        // look.
        LookLine(track.left + 1, track.top, track.right - 2, track.top);
        LookLine(track.left + 1, track.bottom - 1, track.right - 2, track.bottom - 1);
        LookLine(track.left, track.top + 1, track.left, track.bottom - 2);
        LookLine(track.right - 1, track.top + 1, track.right - 1, track.bottom - 2);
        SetLookFore(LookGray(kShadowGray));
        LookLine(track.left + 1, track.top + 1, track.right - 2, track.top + 1);
        SetLookFore(LookGray(0xFFFF));
        LookLine(track.left + 1, track.bottom - 2, track.right - 2, track.bottom - 2);
    } else {
        LookLine(track.left, track.top, track.right - 1, track.top);
        LookLine(track.left, track.top, track.left, track.bottom - 1);
        SetLookFore(LookGray(0xFFFF));
        LookLine(track.left, track.bottom - 1, track.right - 1, track.bottom - 1);
        LookLine(track.right - 1, track.top, track.right - 1, track.bottom - 1);
    }
    const int16_t number = int16_t(scale.horizontal ? (column == 1 ? 818 : 819) : (column == 1 ? 820 : 821));
    // The size has to be known before the position, because the thumb's own length is taken off
    // the distance it can travel.
    const Point size = PictureSize(number);
    const double value = Live(m) ? scale.value : scale.settings.minimum;
    const double range = Range(scale.settings);
    Rect thumb;
    if (scale.horizontal) {
        // With a bar of 200 and a thumb of 11 pixels the travel is 189, so the middle of the range
        // puts the left edge at 94 and the maximum puts the right edge exactly at the bar's end.
        const int32_t travel = (bar.right - bar.left) - size.h;
        const int32_t left = bar.left + (range > 0 ? int32_t(travel * (value - scale.settings.minimum) / range) : 0);
        thumb = Rect{bar.top, int16_t(left), int16_t(bar.top + size.v), int16_t(left + size.h)};
    } else {
        const int32_t travel = (bar.bottom - bar.top) - size.v;
        const int32_t bottom = bar.bottom - (range > 0 ? int32_t(travel * (value - scale.settings.minimum) / range) : 0);
        thumb = Rect{int16_t(bottom - size.v), bar.left, int16_t(bottom), int16_t(bar.left + size.h)};
    }
    // The track left gray or white as foreground and gray as background; black on white is set
    // again before the picture is drawn.
    SetLookFore(LookGray(0));
    SetLookBack(LookGray(0xFFFF));
    DrawThumb(thumb, number);
    // At the minimum the thumb's edge, not its middle, lies at the start of the bar, so marks and
    // labels are moved 6 pixels along.
    return 6;
}

// The upper half of the oval whose box is the rectangle extended down to
// twice its height; the filled angle of the value.
Rect DialBox(const Rect& r) { return Rect{r.top, r.left, int16_t(r.bottom + (r.bottom - r.top)), r.right}; }

int32_t DialAngle(const Scale& scale, double minimum, double maximum, double value) {
    (void)scale;
    const double range = maximum - minimum;
    // The negated test sends a NaN range the same way as an empty one, to angle 0. Otherwise the
    // angle is the value's share of 180 degrees, cut to whole degrees: 25 in 0 to 100 gives 45.
    if (!(range > 0)) return 0;
    return std::clamp(int32_t((value - minimum) * 180 / range), 0, 180);
}

// The numbers a dial is drawn with, which need not be those of the message.
struct DialValues {
    double minimum, maximum, value;
};

// Clamps like ClampValue, but a message that isn't live keeps its own clamped value instead of
// being set to the minimum. The drawing then uses 25 of 100, a fixed 45 degrees.
DialValues PrepareDial(LookMessage* m, IndicatorSettings& s) {
    if (!(s.maximum >= s.minimum)) s.maximum = s.minimum;
    double value = m->currentValue;
    if (std::isnan(value) || value < s.minimum) value = s.minimum;
    if (value > s.maximum) value = s.maximum;
    m->currentValue = value;
    if (!Live(m)) return DialValues{0, 100, 25};
    return DialValues{s.minimum, s.maximum, value};
}

// Narrows the clip to the part of the rectangle that was already visible and returns the former
// clip. The caller owns that region and must hand it to RestoreClip, which sets it again and
// disposes of it.
Handle ClipTo(const Rect& r) {
    Handle saved = TbxNewRgn(), limit = TbxNewRgn();
    TbxGetClip(saved);
    TbxRectRgn(limit, &r);
    TbxSectRgn(saved, limit, limit);
    TbxSetClip(limit);
    // Setting a clip copies the region in QuickDraw, so the temporary one can go at once.
    TbxDisposeRgn(limit);
    return saved;
}

void RestoreClip(Handle saved) {
    TbxSetClip(saved);
    TbxDisposeRgn(saved);
}

} // namespace

// Settings attached to the message win and are copied unchanged; otherwise the title is parsed. A
// missing minimum becomes 0 and a missing maximum 100, while a missing step keeps kNoValueReal,
// which PrepareScale reads as no marks.
void GetIndicatorSettings(const LookMessage* m, IndicatorSettings* s) {
    if (m->settings) {
        *s = *m->settings;
        return;
    }
    *s = IndicatorSettings{};
    // Filled in before parsing so that numbers the title leaves out can be told from those it
    // gives.
    s->minimum = s->maximum = s->step = s->fourth = kNoValueReal;
    uint8_t format[256] = {0};
    ParseIndicatorFormat(m->title, &s->minimum, &s->maximum, &s->step, &s->fourth, &s->flags, format);
    const double absent = kNoValueReal;
    if (RealsNearlyEqual(&s->minimum, &absent)) s->minimum = 0;
    if (RealsNearlyEqual(&s->maximum, &absent)) s->maximum = 100;
    // The length byte is cut along with the text: a format of 40 characters is stored as 31, and
    // the copy below moves just that many.
    s->format[0] = std::min<uint8_t>(format[0], 31);
    std::memcpy(s->format + 1, format + 1, s->format[0]);
}

// Labels come last because they need the shift the ruler returns and set the look's text colours.
// Any part other than the bar is drawn as a ruler.
void DrawLookIndicator(LookMessage* m, int16_t column) {
    Scale scale = PrepareScale(m);
    int32_t shift = 0;
    if (m->part == kLookBarPart) DrawBar(m, scale, column);
    else shift = DrawRuler(m, scale, column);
    DrawScaleLabels(m, scale, column, shift, 0);
}

// The dial is the visible half of an oval twice as high as the rectangle; the clip hides the lower
// half and anything that would stick out.
void DrawLookPart13(LookMessage* m, int16_t column) {
    IndicatorSettings s;
    GetIndicatorSettings(m, &s);
    const DialValues d = PrepareDial(m, s);
    Handle saved = ClipTo(m->rect);
    const Rect r = m->rect, box = DialBox(r);
    const int32_t angle = DialAngle(Scale{}, d.minimum, d.maximum, d.value);
    const bool given = m->foreColorCode != kLookTextColor;
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    if (column < 2) {
        if (given) {
            // Arc angles count clockwise from the top, so -90 is the left end of the base. At 45
            // degrees the filled sector runs from -90 to -45 and the rest takes the other 135.
            TbxFillArc(&box, -90, int16_t(angle), LookBlackPattern());
            if (angle != 180) TbxFillArc(&box, int16_t(-90 + angle), int16_t(180 - angle), LookWhitePattern());
        } else {
            if (column == 0) {
                SetLookFore(Dither(true));
                SetLookBack(Dither(false));
                TbxFillArc(&box, -90, int16_t(angle), LookGrayPattern());
            } else {
                SetLookFore(RGBColor{0, 0, 0x8080});
                TbxPaintArc(&box, -90, int16_t(angle));
            }
            SetLookFore(LookGray(0xFFFF));
            if (angle != 180) TbxPaintArc(&box, int16_t(-90 + angle), int16_t(180 - angle));
        }
        SetLookFore(LookGray(0));
        // The outline follows the sectors so that they don't paint over it.
        TbxFrameArc(&box, -90, 180);
        LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    } else {
        LookMessage colours = *m;
        colours.message = kLookPartColors;
        AppearanceLook3(&colours);
        RGBColor fill;
        if (m->backColorCode >= 0) {
            ColorValueToRGB(m->backColorCode, &fill);
        } else {
            SetForeColorFromLook(30, &AppearanceLook3);
            TbxGetForeColor(&fill);
        }
        const RGBColor white = LookGray(0xFFFF), light = LookGray(kLightGray), gray = LookGray(kShadowGray);
        SetLookFore(fill);
        TbxPaintArc(&box, -90, int16_t(angle));
        SetLookFore(light);
        if (angle != 180) TbxPaintArc(&box, int16_t(-90 + angle), int16_t(180 - angle));
        // The wider pen draws the inner ring of the rim first; the same three arcs are then
        // repeated one pixel wide in other colours on top of it.
        TbxPenSize(2, 1);
        SetLookFore(LookGray(0));
        TbxFrameArc(&box, -90, 135);
        SetLookFore(gray);
        // This arc covers 40 to 50 degrees, but the next one starts at 45 and paints over its
        // second half. What remains is a 5 degree transition between the dark and the light side.
        TbxFrameArc(&box, 40, 10);
        SetLookFore(AverageColor(white, light));
        TbxFrameArc(&box, 45, 45);
        TbxPenSize(1, 1);
        SetLookFore(gray);
        TbxFrameArc(&box, -90, 135);
        SetLookFore(AverageColor(gray, white));
        TbxFrameArc(&box, 40, 10);
        SetLookFore(white);
        TbxFrameArc(&box, 45, 45);
        SetLookFore(AverageColor(white, light));
        LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
        LookLine(r.left, r.bottom - 2, r.right - 1, r.bottom - 2);
    }
    RestoreForeBackColors(&fore, &back);
    RestoreClip(saved);
    // Works on the finished picture, so it has to follow all drawing; by then the caller's colours
    // and clip are back in force.
    if (!Enabled(m)) EngraveRectContents(&m->rect);
}

void DrawLook4Indicator(LookMessage* m) {
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    PenState pen;
    TbxGetPenState(&pen);
    Scale scale = PrepareScale(m);
    // Leaves without drawing, but PrepareScale has already clamped the value and written it back
    // to the message.
    if (scale.settings.flags == 63) {
        RestoreForeBackColors(&fore, &back);
        return;
    }
    const bool enabled = Enabled(m);
    const bool labelled = (scale.settings.flags & (kIndicatorScaleLabels | kIndicatorLabels)) != 0;
    const bool before = (scale.settings.flags & kIndicatorLabelsBefore) != 0;
    const Rect bar = scale.bar;
    // Codes from -4 to -1 select the look's standard shades; any other code is turned into a base
    // colour that shade() tints.
    const bool colour = m->backColorCode >= 0 || m->backColorCode < -4;
    RGBColor base{};
    if (colour) ColorValueToRGB(m->backColorCode, &base);
    auto shade = [&](int16_t n) { return colour ? ShadeLookColor(n, base) : GetLookShade(n); };
    if (m->part == kLookRulerPart) {
        const int32_t start = scale.horizontal ? (labelled ? (before ? 13 : 3) : 5) : (labelled ? (before ? 7 : 3) : 4);
        Rect track = bar;
        if (scale.horizontal) track.top = int16_t(bar.top + start), track.bottom = int16_t(track.top + 7);
        else track.left = int16_t(bar.left + start), track.right = int16_t(track.left + 7);
        if (enabled) {
            SetLookForeEntry(6);
            LookLine(track.left, track.top, track.right - 1, track.top);
            LookLine(track.left, track.top, track.left, track.bottom - 1);
            SetLookForeEntry(1);
            LookLine(track.left, track.bottom - 1, track.right - 1, track.bottom - 1);
            LookLine(track.right - 1, track.top, track.right - 1, track.bottom - 1);
        }
        Rect outline = track;
        // The track is built in three layers: the bevel on its edge, the outline one pixel in and
        // the fill two pixels in.
        TbxInsetRect(&outline, 1, 1);
        Rect inside = track;
        TbxInsetRect(&inside, 2, 2);
        RGBColor fill;
        GetLookColorEntry(enabled ? 6 : 5, &fill);
        SetLookBack(fill);
        TbxEraseRect(&inside);
        SetLookForeEntry(enabled ? 0 : 9);
        // A cut-corner outline with corners of one pixel.
        LookLine(outline.left + 1, outline.top, outline.right - 2, outline.top);
        LookLine(outline.left + 1, outline.bottom - 1, outline.right - 2, outline.bottom - 1);
        LookLine(outline.left, outline.top + 1, outline.left, outline.bottom - 2);
        LookLine(outline.right - 1, outline.top + 1, outline.right - 1, outline.bottom - 2);
        // The thumb: a pointed polygon at the value's position.
        const int32_t at = Offset(scale, scale.value);
        Point points[5];
        if (scale.horizontal) {
            // h is the tip's position. The body is 10 pixels wide, starts 3 pixels above the track
            // and narrows over its last 5 pixels to the tip, 14 below the top.
            const int16_t h = int16_t(bar.left + 1 + at), top = int16_t(track.top - 3);
            points[0] = Point{top, int16_t(h - 5)};
            points[1] = Point{top, int16_t(h + 5)};
            points[2] = Point{int16_t(top + 9), int16_t(h + 5)};
            points[3] = Point{int16_t(top + 14), h};
            points[4] = Point{int16_t(top + 9), int16_t(h - 5)};
        } else {
            const int16_t v = int16_t(bar.bottom - 2 - at), left = int16_t(track.left - 3);
            points[0] = Point{int16_t(v - 5), left};
            points[1] = Point{int16_t(v + 5), left};
            points[2] = Point{int16_t(v + 5), int16_t(left + 9)};
            points[3] = Point{v, int16_t(left + 14)};
            points[4] = Point{int16_t(v - 5), int16_t(left + 9)};
        }
        SetLookFore(shade(6));
        TbxPaintPoly(points, 5);
        SetLookFore(shade(2));
        SetLookBack(shade(4));
        // points[0] is the top left corner in both orientations, so one formula places the 3 by 3
        // highlight. The outline is drawn afterwards to close the shape.
        Rect shine{int16_t(points[0].v + 1), int16_t(points[0].h + 1), int16_t(points[0].v + 4),
                   int16_t(points[0].h + 4)};
        static const Pattern kDither{{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}};
        TbxFillRect(&shine, &kDither);
        SetLookFore(shade(9));
        TbxFramePoly(points, 5);
        (void)shade(11);
        (void)shade(3);
    } else {
        const int32_t start = scale.horizontal ? (labelled ? (before ? 8 : 3) : 1) : 0;
        const int32_t thickness = enabled ? 14 : 15;
        Rect trough = bar;
        if (scale.horizontal) trough.top = int16_t(bar.top + start), trough.bottom = int16_t(std::min<int32_t>(trough.top + thickness, bar.bottom));
        else trough.left = int16_t(bar.left + start), trough.right = int16_t(std::min<int32_t>(trough.left + thickness, bar.right));
        Rect inner = trough;
        TbxInsetRect(&inner, 1, 1);
        // Offset already leaves out 2 pixels of the bar, and the inset takes off the same two, so
        // the maximum fills the inside completely.
        const int32_t pixels = std::min<int32_t>(Offset(scale, scale.value), scale.horizontal ? inner.right - inner.left : inner.bottom - inner.top);
        Rect filled = inner, rest = inner;
        if (scale.horizontal) filled.right = int16_t(inner.left + pixels), rest.left = filled.right;
        else filled.top = int16_t(inner.bottom - pixels), rest.bottom = filled.top;
        if (enabled) {
            SetLookForeEntry(6);
            LookLine(trough.left, trough.top, trough.right - 1, trough.top);
            LookLine(trough.left, trough.top, trough.left, trough.bottom - 1);
            SetLookForeEntry(1);
            LookLine(trough.left, trough.bottom - 1, trough.right - 1, trough.bottom - 1);
            LookLine(trough.right - 1, trough.top, trough.right - 1, trough.bottom - 1);
            // Either part can be empty, at the maximum this one and at the minimum the filled one.
            // The lines would otherwise still be drawn outside it.
            if (rest.right > rest.left && rest.bottom > rest.top) {
                RGBColor fill;
                GetLookColorEntry(5, &fill);
                SetLookBack(fill);
                TbxEraseRect(&rest);
                SetLookForeEntry(11);
                LookLine(rest.left, rest.top, rest.right - 1, rest.top);
                SetLookForeEntry(7);
                LookLine(rest.left, rest.top + 1, rest.right - 1, rest.top + 1);
                SetLookForeEntry(3);
                LookLine(rest.left, rest.top + 2, rest.right - 1, rest.top + 2);
            }
            if (filled.right > filled.left && filled.bottom > filled.top) {
                SetLookBack(shade(6));
                TbxEraseRect(&filled);
                const int32_t thick = scale.horizontal ? filled.bottom - filled.top : filled.right - filled.left;
                // The shading takes two rows at the top and two at the bottom, so a thinner fill
                // stays plain.
                if (thick > 3) {
                    SetLookFore(shade(1));
                    LookLine(filled.left, filled.top, filled.right - 1, filled.top);
                    SetLookFore(shade(3));
                    LookLine(filled.left, filled.top + 1, filled.right - 1, filled.top + 1);
                    SetLookFore(shade(11));
                    LookLine(filled.left, filled.bottom - 1, filled.right - 1, filled.bottom - 1);
                    SetLookFore(shade(9));
                    LookLine(filled.left, filled.bottom - 2, filled.right - 1, filled.bottom - 2);
                }
            }
            SetLookForeEntry(0);
            LookLine(inner.left, inner.top, inner.left, inner.top);
        } else {
            SetLookForeEntry(1);
            LookLine(trough.left, trough.bottom - 1, trough.right - 1, trough.bottom - 1);
            LookLine(trough.right - 1, trough.top, trough.right - 1, trough.bottom - 1);
            SetLookForeEntry(11);
            LookLine(trough.left, trough.top, trough.right - 1, trough.top);
            LookLine(trough.left, trough.top, trough.left, trough.bottom - 1);
            RGBColor fill;
            GetLookColorEntry(4, &fill);
            SetLookBack(fill);
            TbxEraseRect(&rest);
            RGBColor background;
            ResolveLookColorCode(m->backColorCode, 3, &background);
            SetLookBack(ShadeLookColor(6, background));
            if (filled.right > filled.left && filled.bottom > filled.top) TbxEraseRect(&filled);
        }
    }
    // Pen and colours are put back before the labels, which set their own; the colours are
    // restored once more after them.
    TbxSetPenState(&pen);
    RestoreForeBackColors(&fore, &back);
    DrawScaleLabels(m, scale, 3, 0, m->part == kLookRulerPart ? 8 : 2);
    RestoreForeBackColors(&fore, &back);
}

void DrawLook4Part13(LookMessage* m) {
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    IndicatorSettings s;
    // Clearing the settings in a copy makes GetIndicatorSettings parse the title even when the
    // message carries settings. PrepareDial still gets the real message, so the clamped value
    // reaches the caller.
    LookMessage parsed = *m;
    parsed.settings = nullptr;
    GetIndicatorSettings(&parsed, &s);
    const DialValues d = PrepareDial(m, s);
    Handle saved = ClipTo(m->rect);
    const Rect r = m->rect, box = DialBox(r);
    const int32_t angle = DialAngle(Scale{}, d.minimum, d.maximum, d.value);
    const bool colour = m->backColorCode >= 0 || m->backColorCode < -4;
    RGBColor base{};
    if (colour) ColorValueToRGB(m->backColorCode, &base);
    const RGBColor sector = colour ? ShadeLookColor(6, base) : GetLookShade(6);
    const RGBColor needle = colour ? ShadeLookColor(11, base) : GetLookShade(11);
    const RGBColor rim = colour ? ShadeLookColor(3, base) : GetLookShade(3);
    const RGBColor shadow = colour ? ShadeLookColor(8, base) : GetLookShade(7);
    SetLookFore(sector);
    TbxPaintArc(&box, -90, int16_t(angle));
    if (angle != 180) {
        SetLookForeEntry(4);
        TbxPaintArc(&box, int16_t(-90 + angle), int16_t(180 - angle));
    }
    const int32_t middle = (r.left + r.right) / 2;
    if (angle != 0) {
        // Here angles count from the right, with rows growing downwards, hence the added 180. An
        // angle of 90 becomes 270, where the cosine is 0 and the sine -1: the top of the dial. The
        // needle runs from there to the middle of the base.
        const double radians = (angle + 180) * 3.14159265358979 / 180;
        const double halfWidth = (box.right - box.left) / 2.0, halfHeight = (box.bottom - box.top) / 2.0;
        const int32_t h = int32_t((box.left + box.right) / 2.0 + std::cos(radians) * halfWidth);
        const int32_t v = int32_t((box.top + box.bottom) / 2.0 + std::sin(radians) * halfHeight);
        SetLookFore(needle);
        LookLine(h, v, middle, r.bottom - 2);
    }
    // The 3 pixel arc in the rim's shade lies under a 2 pixel one, so its innermost pixel stays
    // visible along the filled sector.
    TbxPenSize(3, 3);
    SetLookFore(rim);
    TbxFrameArc(&box, -90, int16_t(angle));
    TbxPenSize(2, 2);
    SetLookForeEntry(1);
    TbxFrameArc(&box, -90, int16_t(angle));
    TbxPenSize(1, 1);
    SetLookForeEntry(0);
    // Up to 112 degrees the outline has a fixed shading, dark as far as 22 and lighter in steps up
    // to 45. A larger sector would reach into that transition, so it is moved to begin where the
    // sector ends.
    if (angle > 112) {
        TbxFrameArc(&box, -90, int16_t(angle));
        static const int16_t kGradient[] = {9, 5, 2};
        int32_t at = -90 + angle;
        for (int16_t entry : kGradient) {
            if (at >= 90) break;
            SetLookForeEntry(entry);
            // At angle 170 the transition starts at 80: one step of 8 degrees, then one cut to 2,
            // and the loop stops at 90. At 180 it ends at once, and the dark outline covers the
            // whole half circle.
            TbxFrameArc(&box, int16_t(at), int16_t(std::min(8, 90 - at)));
            at += 8;
        }
        if (at < 90) {
            SetLookForeEntry(1);
            TbxFrameArc(&box, int16_t(at), int16_t(90 - at));
        }
    } else {
        TbxFrameArc(&box, -90, 112);
        SetLookForeEntry(9);
        TbxFrameArc(&box, 22, 8);
        SetLookForeEntry(5);
        TbxFrameArc(&box, 30, 8);
        SetLookForeEntry(2);
        TbxFrameArc(&box, 38, 7);
        SetLookForeEntry(1);
        TbxFrameArc(&box, 45, 45);
    }
    SetLookForeEntry(1);
    LookLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    if (angle != 0) {
        SetLookFore(needle);
        // The sector is bounded by the left half of the base and the needle, so the line ends in
        // the middle. At 180 degrees the sector takes the whole base and the line runs to the
        // right end.
        LookLine(r.left + 1, r.bottom - 2, angle == 180 ? r.right - 2 : middle, r.bottom - 2);
        SetLookFore(shadow);
        LookLine(r.left + 2, r.bottom - 3, angle == 180 ? r.right - 3 : middle - 2, r.bottom - 3);
    }
    RestoreClip(saved);
    RestoreForeBackColors(&fore, &back);
    if (!Enabled(m)) EngraveRectContents(&m->rect);
}
