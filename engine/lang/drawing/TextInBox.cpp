// Texts drawn and measured in a rectangle of the current port: one cut line
// in a low box, word-wrapped lines in a taller one.
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextLayout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kReturn = 13;
constexpr int32_t kStackOffsets = 255;
// Room the library's line breaker is offered: 16001 line starts.
constexpr int32_t kLineStartTable = 64004;

// The pixel offsets of up to 1000 bytes: on the stack for short texts, from
// the heap for longer ones (null when that fails).
class OffsetTable {
public:
    explicit OffsetTable(int32_t bytes) {
        if (bytes <= kStackOffsets)
            table_ = local_;
        else
            table_ = reinterpret_cast<int16_t*>(heap_ = TbxNewPtr(2 * bytes + 2));
    }
    ~OffsetTable() {
        if (heap_) TbxDisposePtr(heap_);
    }
    OffsetTable(const OffsetTable&) = delete;
    OffsetTable& operator=(const OffsetTable&) = delete;
    int16_t* get() { return table_; }

private:
    int16_t local_[kStackOffsets + 1];
    Ptr heap_ = nullptr;
    int16_t* table_ = nullptr;
};

bool TwoByte() { return gUtil.DoubleByteMode != 0; }

bool RightToLeft() { return TbxGetSysJust() == -1; }

// Whether a line of this justification keeps its trailing spaces.
bool KeepsTrailingSpaces(int16_t justification) {
    return justification == -2 || (justification == 0 && !RightToLeft());
}

// Where a line of the width starts, from the box's left edge.
int32_t LineOffset(int32_t width, int32_t boxWidth, int16_t justification) {
    bool right = justification == -1 || (justification == 0 && RightToLeft());
    if (right) return boxWidth - width - (IsPrintingToPrinterPort() ? 1 : 0);
    if (justification == 1) {
        int32_t room = boxWidth - width;
        return room >= 0 ? room / 2 : -((1 - room) / 2);
    }
    return 1;
}

void DrawLine(const uint8_t* text, int32_t count, int32_t width, const Rect* box, int16_t justification,
              int32_t baseline) {
    int32_t h = box->left + LineOffset(width, box->right - box->left, justification);
    TbxMoveTo(int16_t(h), int16_t(baseline));
    TbxDrawText(text, 0, int16_t(std::min<int32_t>(count, 32767)));
}

int16_t Width(const uint8_t* text, int32_t count) {
    return TbxTextWidth(text, 0, int16_t(std::min<int32_t>(count, 32767)));
}

int32_t ParagraphLength(const uint8_t* text, int32_t length) {
    const void* found = std::memchr(text, kReturn, size_t(length));
    return found ? int32_t(static_cast<const uint8_t*>(found) - text) : length;
}

// The break of a line that does not fit: k is the last boundary that does.
int32_t WordBreak(const uint8_t* text, int32_t n, int32_t k) {
    if (!TwoByte()) {
        if (TbxIsBreakChar(text, n, k)) return k;
        for (int32_t i = k - 1; i >= 1; --i)
            if (TbxIsBreakChar(text, n, i)) return i;
        return k;
    }
    for (int32_t i = k; i > 0; --i) {
        int16_t type = TbxCharByte(text, int16_t(i));
        if (type < 0) return i;
        if (type == 0 && (TbxIsBreakChar(text, n, i) || TbxCharByte(text, int16_t(i - 1)) != 0)) return i;
    }
    return k;
}

// One cut line: the bytes up to the first return, at most 1000, cut at the
// last whole character that fits (at least one).
void DrawSingleLine(const uint8_t* text, int32_t length, const Rect* box, int16_t justification,
                    const FontInfo& font) {
    int32_t boxWidth = box->right - box->left;
    int32_t count = 0, width = 0;
    int16_t laidWidth = 0;
    if (TbxFitTextLine(box, text, length, justification, &count, &laidWidth)) {
        // The library's answer is held to the text it was given.
        count = std::clamp<int32_t>(count, 0, length);
        width = laidWidth;
    } else {
        count = std::min(ParagraphLength(text, length), kBoxLineLimit);
        width = Width(text, count);
        if (width > boxWidth) {
            OffsetTable table(count);
            if (int16_t* offsets = table.get()) {
                int32_t n = MeasureCharOffsets(int16_t(count), text, offsets, int16_t(boxWidth));
                while (offsets[n] > boxWidth && n > 1)
                    --n;
                width = offsets[n];
                if (TwoByte()) {
                    while (n > 0) {
                        int16_t type = TbxCharacterByteType(text, int16_t(n - 1), 0);
                        if (type == 0 || type == 1) break;
                        --n;
                    }
                    width = Width(text, n);
                }
                count = n;
            }
        }
    }
    DrawLine(text, count, width, box, justification, box->top + font.ascent);
}

} // namespace

int16_t CurrentLineHeight() {
    FontInfo font;
    TbxGetFontInfo(&font);
    return int16_t(font.ascent + font.descent + font.leading + 1);
}

int16_t MeasureCharOffsets(int16_t count, const uint8_t* text, int16_t* offsets, int16_t width) {
    int16_t hi = count;
    if (!TwoByte()) {
        int16_t lo = 0;
        while (lo + 1 < hi) {
            int16_t mid = int16_t((lo + hi) / 2);
            if (TbxTextWidth(text, 0, mid) > width)
                hi = mid;
            else
                lo = mid;
        }
    }
    TbxMeasureText(hi, text, offsets);
    return hi;
}

int32_t FitTextInWidth(const uint8_t* text, int32_t length, int16_t width) {
    if (!text || length <= 0) return 0;
    int32_t n = std::min(length, kBoxLineLimit);
    OffsetTable table(n);
    int16_t* offsets = table.get();
    if (!offsets) return length;
    int32_t k = MeasureCharOffsets(int16_t(n), text, offsets, width);
    if (offsets[k] <= width) return k;
    while (k > 0 && offsets[k] > width)
        --k;
    int32_t split = std::max<int32_t>(WordBreak(text, n, k), 1);
    // A character wider than the width still makes a line of its own, whole:
    // a line never ends on the first byte of a two-byte character.
    if (TwoByte() && split < n && TbxCharByte(text, int16_t(split - 1)) < 0) ++split;
    return split;
}

namespace {

// The lines the library laid out: line i runs from its start to the next
// line's. The library's offsets leave out the line feeds that begin lines,
// so each one skipped moves every later line on by a byte. Offsets are held
// to the text and to their order.
void DrawLaidOutLines(const uint8_t* text, int32_t length, const Rect* box, int16_t justification,
                      const FontInfo& font, Handle starts, int32_t lines) {
    constexpr uint8_t kLineFeed = 10;
    lines = std::clamp<int32_t>(lines, 0, kLineStartTable / 4);
    const int32_t lineHeight = font.ascent + font.descent + font.leading + 1;
    auto startOf = [&](int32_t i) {
        int32_t offset;
        std::memcpy(&offset, TbxDeref(starts) + 4 * i, 4);
        return offset;
    };
    int32_t skipped = 0, lineTop = box->top - font.leading;
    for (int32_t i = 0; i < lines && lineTop < box->bottom; ++i) {
        int32_t start = std::clamp<int32_t>(startOf(i) + skipped, 0, length);
        if (start < length && text[start] == kLineFeed) {
            ++skipped;
            ++start;
        }
        int32_t end = i + 1 < lines ? std::clamp<int32_t>(startOf(i + 1) + skipped, start, length) : length;
        DrawLine(text + start, end - start, Width(text + start, end - start), box, justification,
                 lineTop + font.leading + font.ascent);
        lineTop += lineHeight;
    }
}

} // namespace

void DrawTextInBox(const uint8_t* text, int32_t length, const Rect* box, int16_t justification) {
    if (!text || length < 1) return;
    FontInfo font;
    TbxGetFontInfo(&font);
    int32_t lineHeight = font.ascent + font.descent + font.leading + 1;
    if (box->bottom - box->top <= lineHeight * 3 / 2) {
        DrawSingleLine(text, length, box, justification, font);
        return;
    }
    // The library may lay the text out itself; it is always offered the
    // table, which goes again whatever it answers.
    if (Handle starts = TbxNewHandle(kLineStartTable)) {
        int32_t lines = 0;
        bool taken = TbxBreakTextLines(box, text, length, justification, starts, &lines);
        if (taken) DrawLaidOutLines(text, length, box, justification, font, starts, lines);
        TbxDisposeHandle(starts);
        if (taken) return;
    }
    int32_t boxWidth = box->right - box->left;
    int32_t lineTop = box->top - font.leading;
    int32_t pos = 0;
    bool firstLine = true;
    bool keepSpaces = KeepsTrailingSpaces(justification);
    while (pos < length && lineTop < box->bottom) {
        const uint8_t* line = text + pos;
        int32_t paragraph = ParagraphLength(line, length - pos);
        int32_t n = paragraph == 0 ? 0 : FitTextInWidth(line, paragraph, int16_t(boxWidth));
        if (n > 0) {
            int32_t drawn = n;
            if ((pos + n < length || !firstLine) && !keepSpaces) {
                if (TwoByte()) {
                    while (drawn > 0 && line[drawn - 1] == ' ' && TbxCharacterByteType(line, int16_t(drawn - 1), 0) == 0)
                        --drawn;
                } else {
                    while (drawn > 1 && line[drawn - 1] == ' ')
                        --drawn;
                }
            }
            DrawLine(line, drawn, Width(line, drawn), box, justification, lineTop + font.leading + font.ascent);
        }
        pos += n;
        lineTop += lineHeight;
        firstLine = false;
        if (pos < length && text[pos] == kReturn) {
            ++pos;
        } else {
            while (pos < length && text[pos] <= 32 && text[pos] != kReturn) {
                if (TwoByte() && TbxCharByte(text + pos, 0) != 0) break;
                ++pos;
            }
        }
    }
}

int16_t MeasureTextInBox(const uint8_t* text, int32_t length, int16_t* widest, int16_t* height, int16_t width) {
    int16_t lineHeight = CurrentLineHeight();
    *widest = 0;
    *height = 0;
    if (width < 1 || !text || length < 1) return lineHeight;
    int32_t total = 0, wide = 0, pos = 0;
    while (pos < length) {
        const uint8_t* line = text + pos;
        int32_t paragraph = ParagraphLength(line, length - pos);
        int32_t n = paragraph == 0 ? 0 : FitTextInWidth(line, paragraph, width);
        total += lineHeight;
        wide = std::max<int32_t>(wide, Width(line, n) + 1);
        pos += n;
        if (pos < length && text[pos] == kReturn) ++pos;
    }
    *widest = int16_t(std::min<int32_t>(wide, 32767));
    *height = int16_t(std::min<int32_t>(total, 32767));
    return lineHeight;
}

int16_t MeasurePStringInBox(const uint8_t* text, int16_t* widest, int16_t* height, int16_t width) {
    return MeasureTextInBox(text + 1, text[0], widest, height, width);
}
