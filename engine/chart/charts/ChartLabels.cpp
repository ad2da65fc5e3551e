/*
 * Builds, measures and places the text a chart shows with its data: value labels, axis labels and
 * tips. A value is read from a series block into a HostValue, formatted by the host with a number
 * format record, and can be followed by its share of the category's sum; labels and tips share
 * these helpers. Axis text is measured by orientation first and drawn into the resulting rectangle
 * with the port's current font, quarter-turned text going through a bitmap. Typed dates are also
 * read here. Texts handed back in new handles are the caller's to dispose of.
 */
#include "engine/chart/charts/ChartLabels.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

// Stores a Pascal string as the format's text, without its length byte, and sets the date or time
// code if the text is one of the listed names. The format's text handle must be null or valid on
// entry, because a handle already there is resized and reused.
OSErr NumberFormatFromText(ChartArea*, const uint8_t* text, uint8_t* format) {
    format[0] = format[1] = 0;
    for (int16_t i = 19; i <= 29; i++) {
        uint8_t name[256];
        TbxGetIndString(name, kChartFormatNames, i);
        // The comparison takes in the length byte, so a name that merely begins the text does not
        // match. Empty list entries are passed over.
        if (name[0] == 0 || std::memcmp(name, text, size_t(text[0]) + 1) != 0) continue;
        // Names 19 to 24 give date codes 1 to 6 and names 25 to 29 give time codes 1 to 5: name 21
        // sets the date code 3, name 26 the time code 2. The other code stays 0.
        if (i <= 24) format[0] = uint8_t(i - 18);
        else format[1] = uint8_t(i - 24);
        break;
    }
    Handle h;
    std::memcpy(&h, format + kNumberFormatText, 4);
    if (!h) {
        h = NewChartHandle(text[0]);
        if (!h) return memFullErr;
        std::memcpy(format + kNumberFormatText, &h, 4);
    } else if (const OSErr err = SetChartHandleSize(h, text[0]); err != noErr) {
        return err;
    }
    std::memcpy(TbxDeref(h), text + 1, text[0]);
    return noErr;
}

// A null or invalid handle gives an empty string, and a longer text is cut to 255 bytes, the most
// a length byte can count.
void NumberFormatText(const uint8_t* format, uint8_t* text) {
    Handle h;
    std::memcpy(&h, format + kNumberFormatText, 4);
    text[0] = h && IsValidHandle(h) ? uint8_t(std::min<int32_t>(TbxGetHandleSize(h), 255)) : 0;
    if (text[0]) std::memcpy(text + 1, TbxDeref(h), text[0]);
}

// Without a format the host gets an empty format text and code 0. The result is 0 when the host
// reports an error, so callers must test it before use; otherwise they own the handle.
Handle FormatChartValue(ChartArea*, const uint8_t* format, const HostValue* value) {
    uint8_t text[256] = {0};
    int16_t code = 0;
    if (format) {
        NumberFormatText(format, text);
        // Dates take the date code, times the time code.
        code = value->kind == kValueDate ? format[0] : value->kind == kValueTime ? format[1] : 0;
    }
    Handle out = 0;
    return HostFormatValue(value, text, code, &out) == 0 ? out : 0;
}

// Appends to the text already in the handle. A value of 1 in a total of 4 adds "25%", or " (25%)"
// with brackets; a total of 0 or less adds 0 as the number and so avoids the division.
OSErr AppendPercentageText(ChartArea*, bool newLine, bool brackets, double value, double total, Handle text) {
    uint8_t number[256];
    if (total > 0) {
        FormatNumberText(value / total * 100, 2, number);
        TrimDecimalZeros(number);
    } else {
        number[0] = 1;
        number[1] = '0';
    }
    std::string add;
    if (newLine) add += '\r';
    if (brackets) add += " (";
    add.append(reinterpret_cast<const char*>(number + 1), number[0]);
    add += '%';
    if (brackets) add += ')';
    // The old size is kept because the new bytes go right behind it. The handle is dereferenced
    // only after the resizing, which may move its block.
    const int32_t size = TbxGetHandleSize(text);
    const OSErr err = SetChartHandleSize(text, size + int32_t(add.size()));
    if (err == noErr) std::memcpy(TbxDeref(text) + size, add.data(), add.size());
    return err;
}

// Adds magnitudes, so values of opposite sign do not cancel: 30 and -10 give 40. The value set
// against this sum keeps its sign, making the shares 75% and -25%.
double CategorySum(ChartArea* area, Handle record, int32_t category, Handle series) {
    double sum = 0;
    const uint8_t scale = ChartBytes(record)[kChValueScale];
    for (int16_t s = 1; s <= SeriesCount(series); s++)
        sum += std::fabs(GetSeriesValue(area, scale, category, SeriesValues(series, s)));
    return sum;
}

// Content 1 is the percentage alone, 2 the category alone, 3 the value with its percentage, 4 the
// category with the percentage; other contents give the value alone. On success the caller owns
// the new handle, and on an error it is left 0.
OSErr ValueLabelText(ChartArea* area, Handle* text, int32_t category, int16_t series, Handle record) {
    *text = 0;
    const uint8_t* settings = ChartBytes(record) + kChLabelSettings;
    const uint8_t content = settings[kLabelContent], orientation = settings[kLabelOrientation];
    const Handle list = ChartHandleAt(record, kChSeriesList);
    const Handle values = SeriesValues(list, series);
    if (content == 1) {
        *text = NewChartHandle(0);
    } else {
        // The value, or the category for contents 2 and 4.
        const Handle block = content == 2 || content == 4 ? ChartHandleAt(record, kChCategories) : values;
        HostValue value;
        SeriesEntryValue(area, block, category, &value);
        uint8_t format[kNumberFormatSize];
        // Only the record's bytes are copied, including the handle of the format text. That text
        // still belongs to the chart record and must not be disposed of here.
        std::memcpy(format, settings + kLabelFormat, sizeof format);
        *text = FormatChartValue(area, format, &value);
        // When formatting fails an empty text stands in, so a percentage can still be appended and
        // the caller gets a usable handle.
        if (!*text) *text = NewChartHandle(0);
    }
    if (!*text) return memFullErr;
    if (content == 1 || content == 3 || content == 4) {
        const double value = GetSeriesValue(area, ChartBytes(record)[kChValueScale], category, values);
        // Next to a value or category the percentage is bracketed, and at orientation 0 it also
        // starts a new line. A percentage alone gets neither.
        const OSErr err = AppendPercentageText(area, orientation == 0 && content != 1, content != 1, value,
                                               CategorySum(area, record, category, list), *text);
        if (err != noErr) {
            DisposeChartHandle(*text);
            *text = 0;
            return err;
        }
    }
    return noErr;
}

// Gives the label's rectangle for a bar. Modes 1 and 2 lie outside its two ends, 3 and 5 inside
// them, 4 in the middle and 6 across the axis. With an upright bar from 40 to 100 and a label 12
// high, mode 1 gives top 40 - 12 - 3 = 25.
Rect PlaceValueLabel(int16_t mode, bool negative, bool horizontal, Point fallback, int16_t width, int16_t height,
                     const Rect& bar, int16_t axis, int16_t* alignment) {
    // A negative bar runs the other way from the axis, so the end modes trade places: mode 1
    // becomes 2, and the label of the bar above starts at 100 + 3 = 103.
    if (negative) mode = mode == 1 ? 2 : mode == 2 ? 1 : mode == 3 ? 5 : mode == 5 ? 3 : mode;
    *alignment = 1;
    int16_t left, top;
    if (horizontal) {
        top = int16_t((bar.top + bar.bottom - height) / 2);
        switch (mode) {
        case 1: left = bar.right; break;
        case 2: left = int16_t(bar.left - width); break;
        case 3: left = int16_t(bar.right - width); break;
        case 4: left = int16_t((bar.left + bar.right - width) / 2); break;
        case 5: left = bar.left; break;
        case 6: left = int16_t(axis - width / 2); break;
        default: left = fallback.h, top = fallback.v; break;
        }
    } else {
        switch (mode) {
        case 1: top = int16_t(bar.top - height - 3); break;
        case 2: top = int16_t(bar.bottom + 3); break;
        case 3: top = bar.top; break;
        case 4:
        case 8:
        case 9: top = int16_t((bar.top + bar.bottom - height) / 2); break;
        case 5: top = int16_t(bar.bottom - height); break;
        case 6: top = int16_t(axis - height / 2); break;
        case 10: top = bar.bottom; break;
        default: top = fallback.v; break;
        }
        // Modes 8 and 9 set an upright bar's label to its left and right, each with its own
        // alignment. In the other modes it is centred across the bar, so the fallback supplies
        // just the top here, whereas a horizontal bar takes both coordinates from it.
        if (mode == 8) {
            left = int16_t(bar.left - width);
            *alignment = -1;
        } else if (mode == 9) {
            left = bar.right;
            *alignment = 0;
        } else {
            left = int16_t((bar.left + bar.right - width) / 2);
        }
    }
    return Rect{top, left, int16_t(top + height), int16_t(left + width)};
}

// Accepts exactly three groups of digits parted by slashes; a space or sign fails. It checks the
// form and the 16-bit range, not whether such a day or month exists. The results are written on
// success alone.
bool ReadDateText(const uint8_t* text, int16_t order, int16_t* day, int16_t* month, int16_t* year) {
    int32_t groups[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int g = 0;
    for (int i = 1; i <= text[0]; i++) {
        const uint8_t c = text[i];
        if (c == '/') {
            if (++g > 2) return false;
        } else if (c >= '0' && c <= '9') {
            // Nine digits reach at most 999999999, which fits 32 bits; a tenth could overflow.
            if (digits[g] >= 9) return false;
            groups[g] = groups[g] * 10 + (c - '0');
            digits[g]++;
        } else {
            return false;
        }
    }
    if (g != 2 || !digits[0] || !digits[1] || !digits[2]) return false;
    // Where day, month and year stand in each order.
    static constexpr int kPlaces[6][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}};
    // An unknown order is read as order 0, month first: 3/4/99 becomes day 4, month 3, year 1999.
    if (order < 0 || order > 5) order = 0;
    const int* at = kPlaces[order];
    int32_t y = groups[at[2]];
    // The digit count tells a short year from a padded one: 05 becomes 1905, while 0099 stays year
    // 99.
    if (y < 100 && digits[at[2]] <= 2) y += 1900;
    if (groups[at[0]] > 32767 || groups[at[1]] > 32767 || y > 32767) return false;
    *day = int16_t(groups[at[0]]);
    *month = int16_t(groups[at[1]]);
    *year = int16_t(y);
    return true;
}

// The block's kind applies to each of its entries and decides which member is filled: the string
// for text, the number otherwise. The rest stays cleared.
void SeriesEntryValue(ChartArea* area, Handle block, int32_t n, HostValue* value) {
    *value = HostValue{};
    value->kind = SeriesBlockKind(block);
    if (value->kind == kValueAlpha) ReadSeriesEntry(area, n, value->string, block);
    else ReadSeriesEntry(area, n, value->value, block);
}

namespace {

// The lines a text breaks into within a width, by words.
std::vector<std::pair<int32_t, int32_t>> WrapLines(const uint8_t* text, int32_t length, int16_t width) {
    std::vector<std::pair<int32_t, int32_t>> lines;
    int32_t start = 0;
    while (start < length) {
        int32_t end = start, lastBreak = -1;
        while (end < length && text[end] != '\r') {
            // The test on end lets every line take at least one character even if that alone is
            // too wide; without it the outer loop would not advance.
            if (TbxTextWidth(text, int16_t(start), int16_t(end + 1 - start)) > width && end > start) break;
            if (text[end] == ' ') lastBreak = end;
            end++;
        }
        if (end < length && text[end] != '\r' && lastBreak > start) end = lastBreak + 1;
        lines.emplace_back(start, end - start);
        // A carriage return is skipped and belongs to no line. One at the very end of the text
        // opens no further line.
        start = end < length && text[end] == '\r' ? end + 1 : end;
    }
    return lines;
}

// Carries the text and its enlarged size through the single data pointer of the bitmap's drawing
// routine.
struct TurnedText {
    const uint8_t* text;
    int16_t length;
    int16_t size;
};

void DrawUprightText(ChartArea*, void* data) {
    const auto* t = static_cast<const TurnedText*>(data);
    TbxTextSize(t->size);
    FontInfo info;
    TbxGetFontInfo(&info);
    // Text is drawn from its baseline, so moving down by the ascent puts the top of the line at
    // the bitmap's top edge.
    TbxMoveTo(0, info.ascent);
    TbxDrawText(t->text, 0, t->length);
}

// The dots per inch of turned text's bitmap: the printer's best when
// printing, finer in a recorded picture than on the screen.
int16_t TurnedTextResolution(ChartArea* area, bool turnedTextMode) {
    if (area->kind == kAreaForPrinting) {
        const Handle print = Handle(area->Get<int32_t>(kSetPrintRecord));
        // Both resolutions are read from bytes 4 to 7, hence the size test. A missing or short
        // record, or one with no positive resolution, leads to 300.
        if (print && TbxGetHandleSize(print) >= 8) {
            int16_t v, h;
            std::memcpy(&v, TbxDeref(print) + 4, 2);
            std::memcpy(&h, TbxDeref(print) + 6, 2);
            if (std::max(v, h) > 0) return std::max(v, h);
        }
        return 300;
    }
    if (area->recordingMode) return turnedTextMode ? 360 : 144;
    return 96;
}

// Orientation 2 reads downward (a quarter turn clockwise), 3 upward. The
// text is drawn upright into a bitmap at the resolution, turned, and laid
// onto the port's rectangle in or mode; a recorded picture also carries the
// text itself between rotation comments for a printer that turns text.
void DrawTurnedText(ChartArea* area, int16_t orientation, const Rect& r, const uint8_t* text, int16_t length) {
    const bool turnedTextMode = area->writeFile != 0;
    const bool comments = area->recordingMode && (turnedTextMode || area->kind == kAreaForPrinting);
    const int16_t clockwise = orientation == 2 ? 90 : 270;
    // This comment must be closed by the text end comment below. The one return between them is
    // taken only when no comment was begun.
    if (comments) {
        uint8_t data[12] = {1, 0};
        const Fixed angle = IntToFixed(clockwise);
        std::memcpy(data + 2, &clockwise, 2);
        data[4] = 1;
        std::memcpy(data + 6, &angle, 4);
        EmitDataComment(kCommentTextBegin, data, sizeof data);
    }
    const int16_t resolution = TurnedTextResolution(area, turnedTextMode);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    const int16_t size = port && port->txSize > 0 ? port->txSize : 12;
    // Size 12 at 144 dots per inch becomes 12 x 144 / 96 = 18. The copy into r scales the larger
    // bitmap down again. The port's own size is put back once the bounds are measured.
    TurnedText upright{text, length, int16_t(std::max<int32_t>(1, size * resolution / 96))};
    const int16_t keptSize = port ? port->txSize : 0;
    TbxTextSize(upright.size);
    FontInfo info;
    TbxGetFontInfo(&info);
    const Rect bounds{0, 0, int16_t(info.ascent + info.descent + info.leading),
                      int16_t(std::max<int16_t>(1, TbxTextWidth(text, 0, length)))};
    TbxTextSize(keptSize);
    CachedBitmap plain{}, turned{};
    if (NewCachedBitmap(area, true, 1, &bounds, &plain) == noErr) {
        DrawIntoCachedBitmap(area, &plain, &upright, DrawUprightText);
        // The angle passed is the remainder of the full turn: 270 for orientation 2 and 90 for
        // orientation 3.
        if (RotateBitmap(area, int16_t(360 - clockwise), &bounds, &plain, &turned) == noErr && turned.pixels)
            CopyBitmapToPort(area, &turned, &turned.bounds, &r, kSrcOr, 0);
    }
    // Both bitmaps start zeroed and are disposed of on each path, including those where making or
    // turning one failed.
    DisposeCachedBitmap(area, &turned);
    DisposeCachedBitmap(area, &plain);
    if (!comments) return;
    // Measured again because the earlier metrics were taken at the enlarged size.
    TbxGetFontInfo(&info);
    const int16_t width = TbxTextWidth(text, 0, length);
    const Point first{int16_t((r.top + r.bottom) / 2 - (info.ascent + info.descent) / 2 + info.ascent),
                      int16_t((r.left + r.right) / 2 - width / 2)};
    EmitTextCenterComment(area, &r, first);
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    // The text is drawn with the clip emptied, so that it goes into the recording without showing
    // over the turned bitmap. The old clip is put back afterwards.
    ClipToNothing(area);
    TbxMoveTo(first.h, first.v);
    TbxDrawText(text, 0, length);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
    EmitComment(kCommentTextEnd);
}

} // namespace

// Orientation 1 stacks the letters, so four of them at line height 12 are 48 high; 2 and 3 swap
// width and height. Orientation 5 wraps only text wider than maxWidth - 6 and otherwise counts as
// one line. DrawAxisLabelText relies on these sizes, so the two must change together.
void MeasureOrientedText(int16_t orientation, const uint8_t* text, int32_t length, int16_t maxWidth, int16_t lineHeight,
                         int16_t* width, int16_t* height) {
    const int16_t n = int16_t(std::min<int32_t>(length, 32767));
    const int16_t full = TbxTextWidth(text, 0, n);
    switch (orientation) {
    case 1:
        *width = TbxTextWidth("M", 0, 1);
        *height = int16_t(n * lineHeight);
        break;
    case 2:
    case 3:
        *width = lineHeight;
        *height = full;
        break;
    case 5:
        if (full > maxWidth - 6) {
            int16_t widest = 0;
            const auto lines = WrapLines(text, n, int16_t(maxWidth - 6));
            for (const auto& [start, count] : lines)
                widest = std::max(widest, TbxTextWidth(text, int16_t(start), int16_t(count)));
            *width = widest;
            *height = int16_t(lines.size() * lineHeight);
            break;
        }
        [[fallthrough]];
    default:
        *width = full;
        *height = lineHeight;
        break;
    }
}

// Returns the label's rectangle whether or not it draws, so a caller can measure with draw off.
// Each centre may be null by itself, and the reference rectangle then supplies that coordinate; it
// may be null only if both centres are given. A centre of 100 and a width of 40 give left 80.
Rect DrawAxisLabelText(ChartArea* area, bool draw, const uint8_t* block, const Rect* reference, int16_t maxWidth,
                       const int16_t* centreX, const int16_t* centreY, int16_t lineHeight, const uint8_t* text,
                       int32_t length) {
    const int16_t orientation = block[kAxisLabelOrientation];
    int16_t w, h;
    MeasureOrientedText(orientation, text, length, maxWidth, lineHeight, &w, &h);
    int16_t left, top;
    if (orientation >= 1 && orientation <= 3) {
        left = int16_t((centreX ? *centreX : (reference->left + reference->right) / 2) - w / 2);
        top = centreY ? int16_t(*centreY - h / 2) : reference->top;
    } else {
        left = centreX ? int16_t(*centreX - w / 2)
               : block[kAxisLabelPosition] == 1 ? int16_t(reference->right - w)
                                               : reference->left;
        top = centreY ? int16_t(*centreY - h / 2) : reference->top;
    }
    const Rect r{top, left, int16_t(top + h), int16_t(left + w)};
    if (!draw || length <= 0) return r;
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t n = int16_t(std::min<int32_t>(length, 32767));
    switch (orientation) {
    case 1:
        // One letter a line, each centred.
        for (int16_t i = 0; i < n; i++) {
            const int16_t cw = TbxTextWidth(text, i, 1);
            TbxMoveTo(int16_t((r.left + r.right - cw) / 2), int16_t(r.top + i * lineHeight + info.ascent));
            TbxDrawText(text, i, 1);
        }
        break;
    case 5: {
        int16_t v = r.top;
        // Text that was wrapped in measuring is wrapped again at the same maxWidth - 6, so its
        // lines fill the measured height.
        for (const auto& [start, count] : WrapLines(text, n, w > maxWidth - 6 ? w : int16_t(maxWidth - 6))) {
            TbxMoveTo(r.left, int16_t(v + info.ascent));
            TbxDrawText(text, int16_t(start), int16_t(count));
            v = int16_t(v + lineHeight);
        }
        break;
    }
    case 2:
    case 3: DrawTurnedText(area, orientation, r, text, n); break;
    default:
        TbxMoveTo(r.left, int16_t(r.top + info.ascent));
        TbxDrawText(text, 0, n);
        break;
    }
    return r;
}

// Bit 1 asks for the category and bit 2 for the series name. The separator depends on the bits
// alone, so it appears even if the category gave no text. A series outside the legend list adds no
// name.
void AppendTipCategoryAndSeries(ChartArea* area, Handle record, int32_t category, int16_t series,
                                const char* separator, std::string* out) {
    const uint8_t parts = ChartBytes(record)[kChTipParts];
    if (parts & 1) {
        HostValue value;
        SeriesEntryValue(area, ChartHandleAt(record, kChCategories), category, &value);
        if (Handle h = FormatChartValue(area, nullptr, &value)) {
            out->append(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
            DisposeChartHandle(h);
        }
    }
    if (parts & 2) {
        if (parts & 1) *out += separator;
        const Handle entries = ChartHandleAt(record, kChLegendEntries);
        if (series >= 1 && series <= ChartListCount(entries)) {
            Handle name;
            std::memcpy(&name, ChartListEntry(entries, kLegendEntrySize, series) + kLegendEntryName, 4);
            // The name's handle belongs to the legend entry and is only read, unlike the formatted
            // category above, which is disposed of.
            if (name) out->append(reinterpret_cast<const char*>(TbxDeref(name)), size_t(TbxGetHandleSize(name)));
        }
    }
}

// Bit 4 of the parts adds the value: display 1 shows its percentage alone, 2 both, others the
// value alone. With all parts and display 2 a tip reads "May / Sales : 25 (25%)".
OSErr TipText(ChartArea* area, Handle record, int32_t category, int16_t series, uint8_t* text) {
    const uint8_t* b = ChartBytes(record);
    const uint8_t parts = b[kChTipParts], display = b[kChTipDisplay];
    std::string out;
    // Takes over the handle and disposes of it once copied; a null one adds nothing.
    auto append = [&](Handle h) {
        if (!h) return;
        out.append(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        DisposeChartHandle(h);
    };
    const Handle list = ChartHandleAt(record, kChSeriesList);
    AppendTipCategoryAndSeries(area, record, category, series, " / ", &out);
    if (parts & 4) {
        if (parts & 3) out += " : ";
        const Handle values = SeriesValues(list, series);
        if (display != 1) {
            HostValue value;
            SeriesEntryValue(area, values, category, &value);
            uint8_t format[kNumberFormatSize];
            std::memcpy(format, b + kChTipValueFormat, sizeof format);
            append(FormatChartValue(area, format, &value));
        }
        if (display == 1 || display == 2) {
            Handle share = NewChartHandle(0);
            if (!share) return memFullErr;
            const double v = GetSeriesValue(area, b[kChValueScale], category, values);
            AppendPercentageText(area, false, display == 2, v, CategorySum(area, record, category, list), share);
            append(share);
        }
    }
    // The result is a Pascal string, so a longer tip is cut at 255 bytes.
    text[0] = uint8_t(std::min<size_t>(out.size(), 255));
    std::memcpy(text + 1, out.data(), text[0]);
    return noErr;
}
