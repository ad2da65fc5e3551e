#include "engine/chart/charts/ChartLabels.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"

#include <cmath>

Handle FormatChartValue(ChartArea*, const uint8_t* format, const HostValue* value) {
    uint8_t text[256] = {0};
    int16_t code = 0;
    if (format) {
        Handle h;
        std::memcpy(&h, format + kNumberFormatText, 4);
        if (h && IsValidHandle(h)) {
            text[0] = uint8_t(std::min<int32_t>(TbxGetHandleSize(h), 255));
            std::memcpy(text + 1, TbxDeref(h), text[0]);
        }
        // Dates take the date code, times the time code.
        code = value->kind == kValueDate ? format[0] : value->kind == kValueTime ? format[1] : 0;
    }
    Handle out = 0;
    return HostFormatValue(value, text, code, &out) == 0 ? out : 0;
}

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
    const int32_t size = TbxGetHandleSize(text);
    const OSErr err = SetChartHandleSize(text, size + int32_t(add.size()));
    if (err == noErr) std::memcpy(TbxDeref(text) + size, add.data(), add.size());
    return err;
}

double CategorySum(ChartArea* area, Handle record, int32_t category, Handle series) {
    double sum = 0;
    const uint8_t scale = ChartBytes(record)[kChValueScale];
    for (int16_t s = 1; s <= SeriesCount(series); s++)
        sum += std::fabs(GetSeriesValue(area, scale, category, SeriesValues(series, s)));
    return sum;
}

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
        HostValue value{};
        value.kind = SeriesBlockKind(block);
        if (value.kind == kValueAlpha) ReadSeriesEntry(area, category, value.string, block);
        else ReadSeriesEntry(area, category, value.value, block);
        uint8_t format[kNumberFormatSize];
        std::memcpy(format, settings + kLabelFormat, sizeof format);
        *text = FormatChartValue(area, format, &value);
        if (!*text) *text = NewChartHandle(0);
    }
    if (!*text) return memFullErr;
    if (content == 1 || content == 3 || content == 4) {
        const double value = GetSeriesValue(area, ChartBytes(record)[kChValueScale], category, values);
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

Rect PlaceValueLabel(int16_t mode, bool negative, bool horizontal, Point fallback, int16_t width, int16_t height,
                     const Rect& bar, int16_t axis, int16_t* alignment) {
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

bool ReadDateText(const uint8_t* text, int16_t order, int16_t* day, int16_t* month, int16_t* year) {
    int32_t groups[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int g = 0;
    for (int i = 1; i <= text[0]; i++) {
        const uint8_t c = text[i];
        if (c == '/') {
            if (++g > 2) return false;
        } else if (c >= '0' && c <= '9') {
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
    if (order < 0 || order > 5) order = 0;
    const int* at = kPlaces[order];
    int32_t y = groups[at[2]];
    if (y < 100 && digits[at[2]] <= 2) y += 1900;
    if (groups[at[0]] > 32767 || groups[at[1]] > 32767 || y > 32767) return false;
    *day = int16_t(groups[at[0]]);
    *month = int16_t(groups[at[1]]);
    *year = int16_t(y);
    return true;
}
