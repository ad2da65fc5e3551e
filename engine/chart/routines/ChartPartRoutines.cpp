// Routines on a chart's legend, parts, value labels, tips, frame and series pictures.
//
// A part is named from outside by a part code and a 32-bit value (codes 3
// to 7: 0 or 2 for the first or second axis; 8 and 9: the series number x
// 100), which the chart's type turns into its own part.
#include "engine/chart/routines/RoutineArguments.h"

#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/routines/ChartReferences.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr OSErr kErrNothingGiven = 45;

// The routines' colours are the packed colours (0xRRGGBB00) with their
// four bytes reversed (0x00BBGGRR).
uint32_t PackedOfColour(int32_t colour) { return __builtin_bswap32(uint32_t(colour)); }
int32_t ColourOfPacked(uint32_t packed) { return int32_t(__builtin_bswap32(packed)); }

const uint8_t* AreaPatterns(ChartArea* area, bool pen) {
    return area->settings + (pen ? kSetPenPatterns : kSetFillPatterns);
}

// A pattern number as a paint: 1 none, 2 and 3 solid of intensity 0 and
// 10000, 4 to 36 the area's pen or fill pattern n - 3. The answer is the
// part setters' flag for it (1 mode and pattern, 2 solid), 0 for a number
// that names no pattern.
int16_t PaintOfPattern(ChartArea* area, int16_t number, bool pen, uint8_t* paint) {
    if (number == 1) {
        paint[kPaintMode] = 0;
        std::memset(paint + kPaintPattern, 0, 8);
        return 1;
    }
    if (number == 2 || number == 3) {
        const int16_t solid = number == 2 ? 0 : 10000;
        std::memcpy(paint + kPaintValue, &solid, 2);
        return 2;
    }
    if (number < 4 || number > 36) return 0;
    paint[kPaintMode] = 2;
    std::memcpy(paint + kPaintPattern, AreaPatterns(area, pen) + 8 * (number - 4), 8);
    return 1;
}

// The pattern number of a paint, as the pattern menus mark it: mode 0 is
// 1, a solid of value 0 is 2 and any other solid 3, a pattern the area's
// pattern n (3 + n); not given for a pattern the area does not have.
int16_t PatternOfPaint(ChartArea* area, const uint8_t* paint, bool pen) {
    if (paint[kPaintMode] == 0) return 1;
    if (paint[kPaintMode] == 1) {
        int16_t solid;
        std::memcpy(&solid, paint + kPaintValue, 2);
        return solid == 0 ? 2 : 3;
    }
    for (int16_t n = 1; n <= kAreaPatternCount; n++)
        if (std::memcmp(AreaPatterns(area, pen) + 8 * (n - 1), paint + kPaintPattern, 8) == 0) return int16_t(n + 3);
    return kNotGiven;
}

// Messages 17, 19 and 21: the part's value (size bytes) into `value`;
// false when the part has none.
OSErr ReadPart(ChartArea* area, void** arguments, int16_t message, int32_t size, uint8_t* value, bool* found) {
    *found = false;
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    uint8_t m[16 + 6] = {0};
    const int16_t code = Arg<int16_t>(arguments, 2);
    const int32_t reference = Arg<int32_t>(arguments, 3);
    std::memcpy(m + size, &code, 2);
    std::memcpy(m + size + 2, &reference, 4);
    int32_t answer = 0;
    if (const OSErr err = SendChartTypeMessage(area, message, intptr_t(m), &answer, ChartRecordOf(object)); err != noErr)
        return err;
    *found = answer != 0;
    std::memcpy(value, m, size_t(size));
    return noErr;
}

// Messages 18, 20 and 22 for the part the arguments name, with the flags
// of the pieces given (45 when none); the chart is refreshed when its type
// applied something.
OSErr ChangePart(ChartArea* area, void** arguments, int16_t message, int16_t flags, const uint8_t* value, int32_t size) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    if (flags == 0) return kErrNothingGiven;
    // Flags, the value, the use-selected flag and its pad, the part.
    uint8_t m[2 + 16 + 2 + 6] = {0};
    const int16_t code = Arg<int16_t>(arguments, 2);
    const int32_t reference = Arg<int32_t>(arguments, 3);
    std::memcpy(m, &flags, 2);
    std::memcpy(m + 2, value, size_t(size));
    std::memcpy(m + 2 + size + 2, &code, 2);
    std::memcpy(m + 2 + size + 4, &reference, 4);
    int32_t applied = 0;
    const OSErr err = SendChartTypeMessage(area, message, intptr_t(m), &applied, ChartRecordOf(object));
    if (err == noErr && applied) Refresh(area, object);
    return err;
}

// --- Line styles, fills and text styles of parts ---

// The pattern number and colour of a paint into [4] and [5].
void GivePaint(ChartArea* area, void** arguments, const uint8_t* paint, bool pen) {
    uint32_t packed;
    std::memcpy(&packed, paint + kPaintColor, 4);
    Out<int16_t>(arguments, 4, PatternOfPaint(area, paint, pen));
    Out<int32_t>(arguments, 5, ColourOfPacked(packed));
}

// The pattern and the colour (not negative) given at [4] and [5] into the
// paint; the setter's flags for those given.
int16_t GivenPaint(ChartArea* area, void** arguments, bool pen, uint8_t* paint) {
    int16_t flags = PaintOfPattern(area, Arg<int16_t>(arguments, 4), pen, paint);
    if (const int32_t colour = Arg<int32_t>(arguments, 5); colour >= 0) {
        const uint32_t packed = PackedOfColour(colour);
        std::memcpy(paint + kPaintColor, &packed, 4);
        flags |= 4;
    }
    return flags;
}

// Out: pattern number, colour, width in points.
void PartLineFailed(void** arguments) {
    Out<int16_t>(arguments, 4, kNotGiven);
    Out<int32_t>(arguments, 5, kNotGiven);
    Out<double>(arguments, 6, kRealNotGiven);
}

OSErr PartLine(ChartArea* area, intptr_t*, void** arguments) {
    PartLineFailed(arguments);
    uint8_t pen[kPenSpecSize];
    bool found = false;
    if (const OSErr err = ReadPart(area, arguments, kChartGetLineStyle, kPenSpecSize, pen, &found); err != noErr || !found)
        return err;
    int16_t width;
    std::memcpy(&width, pen + kPenWidth, 2);
    GivePaint(area, arguments, pen, true);
    Out<double>(arguments, 6, width / 1024.0);
    return noErr;
}

// The pattern (1 to 36), the colour (not negative) and the width (0 to 16
// points), each when given.
OSErr ChangePartLine(ChartArea* area, intptr_t*, void** arguments) {
    uint8_t pen[kPenSpecSize] = {0};
    int16_t flags = GivenPaint(area, arguments, true, pen);
    if (const double width = Arg<double>(arguments, 6); width >= 0 && width <= 16) {
        const int16_t units = int16_t(std::lround(width * 1024));
        std::memcpy(pen + kPenWidth, &units, 2);
        flags |= 8;
    }
    return ChangePart(area, arguments, kChartSetLineStyle, flags, pen, kPenSpecSize);
}

// Out: pattern number, colour.
void PartFillOfFailed(void** arguments) {
    Out<int16_t>(arguments, 4, kNotGiven);
    Out<int32_t>(arguments, 5, kNotGiven);
}

OSErr PartFillOf(ChartArea* area, intptr_t*, void** arguments) {
    PartFillOfFailed(arguments);
    uint8_t paint[kPaintSpecSize];
    bool found = false;
    if (const OSErr err = ReadPart(area, arguments, kChartGetFill, kPaintSpecSize, paint, &found); err != noErr || !found)
        return err;
    GivePaint(area, arguments, paint, false);
    return noErr;
}

OSErr ChangePartFill(ChartArea* area, intptr_t*, void** arguments) {
    uint8_t paint[kPaintSpecSize] = {0};
    return ChangePart(area, arguments, kChartSetFill, GivenPaint(area, arguments, false, paint), paint, kPaintSpecSize);
}

// Out: font, size, face, colour.
void PartTextFailed(void** arguments) {
    for (int n = 4; n <= 6; n++) Out<int16_t>(arguments, n, kNotGiven);
    Out<int32_t>(arguments, 7, kNotGiven);
}

OSErr PartText(ChartArea* area, intptr_t*, void** arguments) {
    PartTextFailed(arguments);
    PartTextStyle style;
    bool found = false;
    if (const OSErr err = ReadPart(area, arguments, kChartGetTextStyle, sizeof style, reinterpret_cast<uint8_t*>(&style),
                                   &found);
        err != noErr || !found)
        return err;
    const RGBColor rgb{style.red, style.green, style.blue};
    Out<int16_t>(arguments, 4, style.font);
    Out<int16_t>(arguments, 5, style.size);
    Out<int16_t>(arguments, 6, style.face);
    Out<int32_t>(arguments, 7, ColourOfPacked(PackRGB(&rgb)));
    return noErr;
}

// The font (from 1), size (from 4), face (0 to 31) and colour (not
// negative), each when given; the face is set, not toggled.
OSErr ChangePartText(ChartArea* area, intptr_t*, void** arguments) {
    PartTextStyle style{};
    int16_t flags = 0;
    if (const int16_t font = Arg<int16_t>(arguments, 4); font >= 1) {
        style.font = font;
        flags |= 1;
    }
    if (const int16_t size = Arg<int16_t>(arguments, 5); size >= 4) {
        style.size = size;
        flags |= 4;
    }
    if (const int16_t face = Arg<int16_t>(arguments, 6); face >= 0 && face <= 31) {
        style.face = face;
        flags |= 2;
    }
    if (const int32_t colour = Arg<int32_t>(arguments, 7); colour >= 0) {
        RGBColor rgb;
        UnpackRGB(PackedOfColour(colour), &rgb);
        style.red = rgb.red;
        style.green = rgb.green;
        style.blue = rgb.blue;
        flags |= 8;
    }
    return ChangePart(area, arguments, kChartSetTextStyle, flags, reinterpret_cast<const uint8_t*>(&style), sizeof style);
}

// Out: the selected part's code and value.
void SelectedPartFailed(void** arguments) {
    Out<int16_t>(arguments, 2, kNotGiven);
    Out<int32_t>(arguments, 3, kNotGiven);
}

OSErr SelectedPart(ChartArea* area, intptr_t*, void** arguments) {
    SelectedPartFailed(arguments);
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    uint8_t m[6] = {0};
    if (const OSErr err = SendChartTypeMessage(area, kChartSelectedPart, intptr_t(m), nullptr, ChartRecordOf(object));
        err != noErr)
        return err;
    int16_t code;
    int32_t value;
    std::memcpy(&code, m, 2);
    std::memcpy(&value, m + 2, 4);
    Out<int16_t>(arguments, 2, code);
    Out<int32_t>(arguments, 3, value);
    return noErr;
}

// --- The legend ---

// The legend's position codes 1 to 8 as the record's (position, place)
// pairs; 0 is a legend placed by hand.
constexpr uint8_t kLegendPlaces[9][2] = {{0, 0}, {1, 2}, {1, 4}, {3, 2}, {3, 4}, {1, 3}, {3, 3}, {2, 1}, {2, 5}};

int16_t LegendCode(const uint8_t* b) {
    for (int16_t code = 0; code <= 8; code++)
        if (kLegendPlaces[code][0] == b[kChLegendPosition] && kLegendPlaces[code][1] == b[kChLegendPlace]) return code;
    return kNotGiven;
}

// Out: shown, row layout, order, key style, position code, and the
// legend's offset from the plot's top-left corner.
void LegendFailed(void** arguments) {
    for (int n = 2; n <= 8; n++) Out<int16_t>(arguments, n, kNotGiven);
}

OSErr Legend(ChartArea* area, intptr_t*, void** arguments) {
    LegendFailed(arguments);
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    const uint8_t* b = ChartBytes(record);
    const Rect legend = LegendRect(record), plot = ChartGet<Rect>(record, kChPlot);
    Out<int16_t>(arguments, 2, b[kChLegendShown]);
    Out<int16_t>(arguments, 3, b[kChLegendColumn]);
    Out<int16_t>(arguments, 4, b[kChLegendOrder]);
    Out<int16_t>(arguments, 5, b[kChLegendKeyStyle]);
    Out<int16_t>(arguments, 6, LegendCode(b));
    Out<int16_t>(arguments, 7, int16_t(legend.left - plot.left));
    Out<int16_t>(arguments, 8, int16_t(legend.top - plot.top));
    return noErr;
}

// The flags and the key style when not negative; code 0 puts the legend
// (its size kept) at the offsets from the plot's corner (an offset not
// given keeps the legend's own), codes 1 to 8 place it around the plot,
// other codes leave it.
OSErr SetLegend(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    uint8_t* b = ChartBytes(record);
    const int32_t flags[3] = {kChLegendShown, kChLegendColumn, kChLegendOrder};
    for (int i = 0; i < 3; i++)
        if (const int16_t v = Arg<int16_t>(arguments, 2 + i); v >= 0) b[flags[i]] = v != 0 ? 1 : 0;
    if (const int16_t key = Arg<int16_t>(arguments, 5); key >= 0) b[kChLegendKeyStyle] = uint8_t(std::min<int16_t>(key, 255));
    const int16_t code = Arg<int16_t>(arguments, 6);
    if (code >= 0 && code <= 8) {
        b[kChLegendPosition] = kLegendPlaces[code][0];
        b[kChLegendPlace] = kLegendPlaces[code][1];
    }
    if (code == 0) {
        // Stored relative to the plot's corner: the offsets themselves.
        Rect r = ChartGet<Rect>(record, kChLegendRect);
        const int16_t h = Arg<int16_t>(arguments, 7), v = Arg<int16_t>(arguments, 8);
        TbxOffsetRect(&r, h == kNotGiven ? int16_t(0) : int16_t(h - r.left), v == kNotGiven ? int16_t(0) : int16_t(v - r.top));
        ChartPut<Rect>(record, kChLegendRect, r);
    }
    SendChartTypeMessage(area, kChartRecomputeBounds, 0, nullptr, record);
    SyncChartObjectBounds(area, object);
    Refresh(area, object);
    return noErr;
}

// The text result (a 16-bit length and a handle) goes where the result
// slot points; a slot that holds no address takes nothing.
void GiveText(intptr_t* result, const uint8_t* bytes, int32_t length) {
    if (!result || *result < 65536) return;
    Handle h = TbxNewHandle(length);
    if (!h) length = 0;
    else if (length) std::memcpy(TbxDeref(h), bytes, size_t(length));
    const int16_t kept = int16_t(length);
    uint8_t* out = reinterpret_cast<uint8_t*>(*result);
    std::memcpy(out, &kept, 2);
    std::memcpy(out + 2, &h, 4);
}

// A copy of a legend entry's name (from 1); empty beyond the list.
OSErr LegendName(ChartArea* area, intptr_t* result, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) {
        GiveText(result, nullptr, 0);
        return err;
    }
    const Handle entries = ChartHandleAt(ChartRecordOf(object), kChLegendEntries);
    const int16_t n = Arg<int16_t>(arguments, 2);
    Handle name = 0;
    if (entries && n >= 1 && n <= ChartListCount(entries))
        std::memcpy(&name, ChartListEntry(entries, kLegendEntrySize, n) + kLegendEntryName, 4);
    const int32_t length = name && TbxIsValidHandle(name) ? std::min<int32_t>(TbxGetHandleSize(name), 32767) : 0;
    GiveText(result, length ? TbxDeref(name) : nullptr, length);
    return noErr;
}

// --- Value labels and tips ---

// Out: display mode, content (from 1), orientation and the format text.
void ValueLabelsFailed(void** arguments) {
    for (int n = 2; n <= 4; n++) Out<int16_t>(arguments, n, kNotGiven);
}

OSErr ValueLabels(ChartArea* area, intptr_t*, void** arguments) {
    ValueLabelsFailed(arguments);
    uint8_t* text = static_cast<uint8_t*>(arguments[5]);
    if (text) text[0] = 0;
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    uint8_t format[256] = {0};
    ValueLabelMessage m{{0, 0, 0}, format};
    if (const OSErr err = SendChartTypeMessage(area, kChartGetValueLabels, intptr_t(&m), nullptr, ChartRecordOf(object));
        err != noErr)
        return err;
    for (int n = 0; n < 3; n++) Out<int16_t>(arguments, 2 + n, m.values[n]);
    if (text) std::memcpy(text, format, size_t(format[0]) + 1);
    return noErr;
}

// Out: parts, in tool box, mode, display, the value format, the X value
// format and the method name.
void TipsFailed(void** arguments) {
    for (int n = 2; n <= 5; n++) Out<int16_t>(arguments, n, kNotGiven);
}

OSErr Tips(ChartArea* area, intptr_t*, void** arguments) {
    TipsFailed(arguments);
    for (int n = 6; n <= 8; n++)
        if (arguments[n]) static_cast<uint8_t*>(arguments[n])[0] = 0;
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    uint8_t texts[3][256] = {{0}};
    TipsMessage m{0, 0, 0, 0, texts[0], texts[1], texts[2]};
    if (const OSErr err = SendChartTypeMessage(area, kChartGetTips, intptr_t(&m), nullptr, ChartRecordOf(object));
        err != noErr)
        return err;
    const uint8_t bytes[4] = {m.parts, m.inToolBox, m.mode, m.display};
    for (int n = 0; n < 4; n++) Out<int16_t>(arguments, 2 + n, bytes[n]);
    for (int n = 0; n < 3; n++)
        if (arguments[6 + n]) std::memcpy(arguments[6 + n], texts[n], size_t(texts[n][0]) + 1);
    return noErr;
}

// The four settings each when not negative (the type then makes them
// valid for itself), the two formats and the method name as given.
OSErr SetTips(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    TipsMessage m{0, 0, 0, 0, nullptr, nullptr, nullptr};
    if (const OSErr err = SendChartTypeMessage(area, kChartGetTips, intptr_t(&m), nullptr, record); err != noErr)
        return err;
    uint8_t* bytes[4] = {&m.parts, &m.inToolBox, &m.mode, &m.display};
    for (int n = 0; n < 4; n++)
        if (const int16_t v = Arg<int16_t>(arguments, 2 + n); v >= 0) *bytes[n] = uint8_t(std::min<int16_t>(v, 255));
    uint8_t texts[3][256] = {{0}};
    for (int n = 0; n < 3; n++)
        if (const uint8_t* given = static_cast<const uint8_t*>(arguments[6 + n]))
            std::memcpy(texts[n], given, size_t(given[0]) + 1);
    m.valueFormat = texts[0];
    m.xFormat = texts[1];
    m.method = texts[2];
    const OSErr err = SendChartTypeMessage(area, kChartSetTips, intptr_t(&m), nullptr, record);
    if (err == noErr) {
        MarkChartChanged(area);
        SetObjectChangedFlag(object, true);
    }
    return err;
}

// --- Pie slices, the frame, series pictures ---

OSErr ExplodeSlices(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    if (ChartBytes(record)[kChType] != 6) return kErrNoSuchOption;
    ExplodePieSlice(area, Arg<int16_t>(arguments, 2), Arg<int16_t>(arguments, 3), record);
    Refresh(area, object);
    return noErr;
}

// The chart's record, 13 for an object without one.
OSErr FrameChart(ChartArea* area, void** arguments, Handle* object, Handle* record) {
    if (const OSErr err = ChartOf(area, arguments, object); err != noErr) return err;
    *record = ChartRecordOf(*object);
    return *record ? OSErr(noErr) : OSErr(kErrWrongObjectKind);
}

// Out: left, top, right, bottom.
void FrameFailed(void** arguments) {
    for (int n = 2; n <= 5; n++) Out<int16_t>(arguments, n, kNotGiven);
}

OSErr Frame(ChartArea* area, intptr_t*, void** arguments) {
    FrameFailed(arguments);
    Handle object = 0, record = 0;
    if (const OSErr err = FrameChart(area, arguments, &object, &record); err != noErr) return err;
    const Rect frame = ChartGet<Rect>(record, kChFrame);
    const int16_t sides[4] = {frame.left, frame.top, frame.right, frame.bottom};
    for (int n = 0; n < 4; n++) Out<int16_t>(arguments, 2 + n, sides[n]);
    return noErr;
}

// Each side given replaces the frame's; the type then fits the chart to
// the frame.
OSErr SetFrame(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0, record = 0;
    if (const OSErr err = FrameChart(area, arguments, &object, &record); err != noErr) return err;
    Rect frame = ChartGet<Rect>(record, kChFrame);
    int16_t* sides[4] = {&frame.left, &frame.top, &frame.right, &frame.bottom};
    for (int n = 0; n < 4; n++)
        if (const int16_t v = Arg<int16_t>(arguments, 2 + n); v != kNotGiven) *sides[n] = v;
    ChartPut<Rect>(record, kChFrame, frame);
    SendChartTypeMessage(area, kChartFrameChanged, 0, nullptr, record);
    Refresh(area, object);
    return noErr;
}

// Message 23 or 24 for the series the arguments name; false for a value
// the message cannot carry (it names no series then).
bool PictureMessage(void** arguments, Handle picture, SeriesPictureMessage* m) {
    const int32_t reference = Arg<int32_t>(arguments, 3);
    *m = SeriesPictureMessage{uint32_t(picture), 0, 0, Arg<int16_t>(arguments, 2), int16_t(reference)};
    return reference >= -32768 && reference <= 32767;
}

// A copy of the series' picture with the six-byte trailer of zeros that
// picture values end with; 0 when the series has none.
OSErr SeriesPictureOf(ChartArea* area, intptr_t* result, void** arguments) {
    *result = 0;
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    SeriesPictureMessage m;
    if (!PictureMessage(arguments, 0, &m)) return noErr;
    if (const OSErr err = SendChartTypeMessage(area, kChartGetPicture, intptr_t(&m), nullptr, ChartRecordOf(object));
        err != noErr)
        return err;
    const Handle picture = Handle(m.picture);
    if (!picture || !TbxIsValidHandle(picture)) return noErr;
    const int32_t size = TbxGetHandleSize(picture);
    Handle copy = TbxNewHandleClear(size + 6);
    if (!copy) return memFullErr;
    std::memcpy(TbxDeref(copy), TbxDeref(picture), size_t(size));
    *result = intptr_t(uint32_t(copy));
    return noErr;
}

// The series takes its own copy of the picture value, without the value's
// trailer and without the private chart data it may carry; 0 takes the
// series' picture away.
OSErr SetSeriesPicture(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    const Handle given = Handle(uint32_t(Arg<int32_t>(arguments, 4)));
    Handle copy = 0;
    if (given) {
        if (!TbxIsValidHandle(given)) return nilHandleErr;
        if (const OSErr err = CopyFieldPictureData(area, given, &copy); err != noErr) return err;
        StripPrivateBlock(area, copy);
    }
    SeriesPictureMessage m;
    if (!PictureMessage(arguments, copy, &m)) {
        DisposeChartHandle(copy);
        return noErr;
    }
    const OSErr err = SendChartTypeMessage(area, kChartSetPicture, intptr_t(&m), nullptr, record);
    // A series the chart has not leaves the copy with us.
    SeriesPictureMessage now;
    PictureMessage(arguments, 0, &now);
    if (err != noErr || SendChartTypeMessage(area, kChartGetPicture, intptr_t(&now), nullptr, record) != noErr ||
        Handle(now.picture) != copy) {
        DisposeChartHandle(copy);
        return err;
    }
    MarkChartChanged(area);
    SetObjectChangedFlag(object, true);
    InvalidateObjectIfVisible(area, object);
    return noErr;
}

} // namespace

ChartCommandEntry LookupChartPartRoutine(int32_t routine) {
    switch (routine) {
    case 35: return Area(ChangePartLine);
    case 36: return Area(ChangePartFill);
    case 37: return Area(ChangePartText);
    case 38: return Area(Legend, LegendFailed);
    case 39: return Area(SetLegend);
    case 50: return Area(SelectedPart, SelectedPartFailed);
    case 89: return Area(PartLine, PartLineFailed);
    case 90: return Area(PartFillOf, PartFillOfFailed);
    case 91: return Area(PartText, PartTextFailed);
    case 94: return Area(LegendName);
    case 96: return Area(SeriesPictureOf);
    case 97: return Area(SetSeriesPicture);
    case 98: return Area(ExplodeSlices);
    case 108: return Area(ValueLabels, ValueLabelsFailed);
    case 110: return Area(Frame, FrameFailed);
    case 111: return Area(SetFrame);
    case 116: return Area(Tips, TipsFailed);
    case 117: return Area(SetTips);
    default: return kNone;
    }
}
