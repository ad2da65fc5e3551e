// Routines on a chart's axes, axis labels and titles, date scales, depth and 3D view.
#include "engine/chart/routines/RoutineArguments.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// --- The axis an argument names ---

// A chart (argument 1) and the blocks of the axis argument 2 names.
struct AxisOfChart {
    Handle object = 0, record = 0;
    int16_t axis = 0;
    int block = -1;
};

OSErr AxisOf(ChartArea* area, void** arguments, AxisOfChart* c) {
    if (const OSErr err = ChartOf(area, arguments, &c->object); err != noErr) return err;
    c->record = ChartRecordOf(c->object);
    c->axis = Arg<int16_t>(arguments, 2);
    c->block = AxisBlockIndex(c->record, c->axis);
    return c->block < 0 ? OSErr(kErrBadAxis) : OSErr(noErr);
}

int32_t LabelBlockOffset(const AxisOfChart& c) {
    return (IsChart2D(c.record) ? kChAxisLabels2D : kChAxisLabels3D) + c.block * kAxisLabelSize;
}
int32_t TitleBlockOffset(const AxisOfChart& c) {
    return (IsChart2D(c.record) ? kChAxisTitles2D : kChAxisTitles3D) + c.block * kAxisTitleSize;
}

// Whether the type draws the category axis upright (horizontal bars).
bool Turned(ChartArea* area, Handle record) {
    int32_t answer = 0;
    SendChartTypeMessage(area, kChartOrientation, 0, &answer, record);
    return answer == 1;
}

// The codes methods see for stored positions 1 and 2: the same stored
// position reads differently on an axis that lies and on one that stands,
// and on a 3D chart's series axis.
struct PositionCodes {
    int16_t first, second;
};
constexpr PositionCodes kLying{3, 1}, kStanding{2, 4}, kDepth{4, 2};

PositionCodes LabelCodes(ChartArea* area, const AxisOfChart& c) {
    if (!IsChart2D(c.record)) return c.axis == 0 ? kLying : c.axis == 2 ? kStanding : kDepth;
    const bool turned = Turned(area, c.record);
    return (c.axis == 0) != turned ? kLying : kStanding;
}

PositionCodes TitleCodes(ChartArea* area, const AxisOfChart& c) {
    const bool turned = Turned(area, c.record);
    return (c.axis == 0) == turned ? kStanding : kLying;
}

int16_t CodeOfPosition(uint8_t position, PositionCodes codes) {
    switch (position) {
    case 0: return 0;
    case 1: return codes.first;
    case 2: return codes.second;
    default: return kNotGiven;
    }
}

// The stored position a code stands for; -1 for a code that leaves it.
int PositionOfCode(int16_t code, PositionCodes codes, bool secondAllowed) {
    if (code == 0) return 0;
    if (code == codes.first) return 1;
    if (secondAllowed && code == codes.second) return 2;
    return -1;
}

// The label frequency an axis has: the category axis', and the series
// axis' of a 3D chart; false for the others.
bool FrequencyOffsets(const AxisOfChart& c, int32_t* frequency, int32_t* automatic) {
    if (c.axis == 0) {
        *frequency = kChCategoryFrequency;
        *automatic = kChAutoCategoryFrequency;
        return true;
    }
    if (c.axis == 1 && !IsChart2D(c.record)) {
        *frequency = kChSeriesFrequency;
        *automatic = kChAutoSeriesFrequency;
        return true;
    }
    return false;
}

// --- Axis labels ---

// Out: the position code, the orientation, the format's text and the label
// frequency (-1 automatic, or for an axis without one).
void AxisLabelsFailed(void** arguments) {
    for (int n : {3, 4, 6}) Out<int16_t>(arguments, n, kNotGiven);
    if (uint8_t* text = static_cast<uint8_t*>(arguments[5])) text[0] = 0;
}

OSErr AxisLabels(ChartArea* area, intptr_t*, void** arguments) {
    AxisOfChart c;
    uint8_t* text = static_cast<uint8_t*>(arguments[5]);
    if (const OSErr err = AxisOf(area, arguments, &c); err != noErr) {
        AxisLabelsFailed(arguments);
        return err;
    }
    const uint8_t* block = ChartBytes(c.record) + LabelBlockOffset(c);
    Out<int16_t>(arguments, 3, CodeOfPosition(block[kAxisLabelPosition], LabelCodes(area, c)));
    Out<int16_t>(arguments, 4, block[kAxisLabelOrientation]);
    uint8_t format[256];
    NumberFormatText(block + kAxisLabelFormat, format);
    if (text) std::memcpy(text, format, size_t(format[0]) + 1);
    int32_t frequency = 0, automatic = 0;
    const bool has = FrequencyOffsets(c, &frequency, &automatic);
    Out<int16_t>(arguments, 6,
                 has && !ChartBytes(c.record)[automatic] ? int16_t(ChartBytes(c.record)[frequency]) : int16_t(-1));
    return noErr;
}

// A 3D chart's labels stand on one side of their axis or not at all: only
// code 0 and the code of position 1 change the position there. A format
// text changes the format when it is not empty.
OSErr SetAxisLabels(ChartArea* area, intptr_t*, void** arguments) {
    AxisOfChart c;
    if (const OSErr err = AxisOf(area, arguments, &c); err != noErr) return err;
    const int32_t at = LabelBlockOffset(c);
    const int position = PositionOfCode(Arg<int16_t>(arguments, 3), LabelCodes(area, c), IsChart2D(c.record));
    if (position >= 0) ChartBytes(c.record)[at + kAxisLabelPosition] = uint8_t(position);
    const int16_t orientation = Arg<int16_t>(arguments, 4);
    if (orientation >= 0 && orientation <= 5) ChartBytes(c.record)[at + kAxisLabelOrientation] = uint8_t(orientation);
    OSErr err = noErr;
    const uint8_t* text = static_cast<const uint8_t*>(arguments[5]);
    if (text && text[0]) {
        uint8_t format[kNumberFormatSize];
        std::memcpy(format, ChartBytes(c.record) + at + kAxisLabelFormat, sizeof format);
        err = NumberFormatFromText(area, text, format);
        std::memcpy(ChartBytes(c.record) + at + kAxisLabelFormat, format, sizeof format);
    }
    int32_t frequency = 0, automatic = 0;
    const int16_t given = Arg<int16_t>(arguments, 6);
    if (given != kNotGiven && FrequencyOffsets(c, &frequency, &automatic)) {
        if (given == -1) {
            ChartBytes(c.record)[automatic] = 1;
        } else {
            ChartBytes(c.record)[frequency] = uint8_t(std::clamp<int16_t>(given, 1, 255));
            ChartBytes(c.record)[automatic] = 0;
        }
    }
    Refresh(area, c.object);
    return err;
}

// --- The axis lines of a 2D chart ---

// Axis 0 or 2 of a 2D chart: 47 for another axis, 55 on a 3D chart.
OSErr AxisLineOf(ChartArea* area, void** arguments, AxisOfChart* c) {
    if (const OSErr err = ChartOf(area, arguments, &c->object); err != noErr) return err;
    c->record = ChartRecordOf(c->object);
    c->axis = Arg<int16_t>(arguments, 2);
    if (c->axis != 0 && c->axis != 2) return kErrBadAxis;
    if (!IsChart2D(c->record)) return kErrNoSuchOption;
    c->block = AxisBlockIndex(c->record, c->axis);
    return noErr;
}

// Out: shown (the first style byte), the tick-mark style, the crossing
// value and the reversed flag. The category axis crosses at a value; the
// value axis at a category number.
void AxisLineFailed(void** arguments) {
    for (int n : {3, 4, 6}) Out<int16_t>(arguments, n, kNotGiven);
    Out<double>(arguments, 5, kRealNotGiven);
}

OSErr AxisLine(ChartArea* area, intptr_t*, void** arguments) {
    AxisOfChart c;
    if (const OSErr err = AxisLineOf(area, arguments, &c); err != noErr) {
        AxisLineFailed(arguments);
        return err;
    }
    const uint8_t* line = ChartBytes(c.record) + kChAxisLines2D + c.block * kAxisLineSize;
    Out<int16_t>(arguments, 3, line[kAxisLineMinorTicks]);
    Out<int16_t>(arguments, 4, line[kAxisLineMajorTicks]);
    Out<double>(arguments, 5, c.axis == 0 ? ChartReal(c.record, kChCategoryCross) : ChartGet<int16_t>(c.record, kChValueCross));
    Out<int16_t>(arguments, 6, line[kAxisLineReversed]);
    return noErr;
}

OSErr SetAxisLine(ChartArea* area, intptr_t*, void** arguments) {
    AxisOfChart c;
    if (const OSErr err = AxisLineOf(area, arguments, &c); err != noErr) return err;
    uint8_t* line = ChartBytes(c.record) + kChAxisLines2D + c.block * kAxisLineSize;
    const int16_t shown = Arg<int16_t>(arguments, 3), style = Arg<int16_t>(arguments, 4);
    const int16_t reversed = Arg<int16_t>(arguments, 6);
    if (shown >= 0 && shown <= 3) line[kAxisLineMinorTicks] = uint8_t(shown);
    if (style >= 0 && style <= 3) line[kAxisLineMajorTicks] = uint8_t(style);
    if (reversed >= 0) line[kAxisLineReversed] = reversed != 0 ? 1 : 0;
    const double cross = Arg<double>(arguments, 5);
    if (cross != kRealNotGiven && !std::isnan(cross)) {
        if (c.axis == 0) SetChartReal(c.record, kChCategoryCross, cross);
        else ChartPut<int16_t>(c.record, kChValueCross, int16_t(std::clamp(std::trunc(cross), -32768.0, 32767.0)));
    }
    Refresh(area, c.object);
    return noErr;
}

// --- Axis titles ---

// Out: the position code, the orientation and a copy of the title's text.
void AxisTitleFailed(void** arguments) {
    Out<int16_t>(arguments, 3, kNotGiven);
    Out<int16_t>(arguments, 4, kNotGiven);
    if (uint8_t* text = static_cast<uint8_t*>(arguments[5])) text[0] = 0;
}

OSErr AxisTitle(ChartArea* area, intptr_t*, void** arguments) {
    AxisOfChart c;
    uint8_t* text = static_cast<uint8_t*>(arguments[5]);
    if (text) text[0] = 0;
    if (const OSErr err = AxisOf(area, arguments, &c); err != noErr) {
        AxisTitleFailed(arguments);
        return err;
    }
    const int32_t at = TitleBlockOffset(c);
    const uint8_t* block = ChartBytes(c.record) + at;
    Out<int16_t>(arguments, 3, CodeOfPosition(block[0], TitleCodes(area, c)));
    Out<int16_t>(arguments, 4, block[kAxisLabelOrientation]);
    const Handle title = ChartHandleAt(c.record, at + kAxisTitleText);
    if (text && title && IsValidHandle(title)) {
        text[0] = uint8_t(std::min<int32_t>(TbxGetHandleSize(title), 255));
        std::memcpy(text + 1, TbxDeref(title), text[0]);
    }
    return noErr;
}

// The title's text is replaced by a copy of the one given; an empty text
// leaves the axis without one.
OSErr SetAxisTitle(ChartArea* area, intptr_t*, void** arguments) {
    AxisOfChart c;
    if (const OSErr err = AxisOf(area, arguments, &c); err != noErr) return err;
    const int32_t at = TitleBlockOffset(c);
    const uint8_t* text = static_cast<const uint8_t*>(arguments[5]);
    Handle copy = 0;
    if (text && text[0]) {
        copy = NewChartHandle(text[0]);
        if (!copy) return memFullErr;
        std::memcpy(TbxDeref(copy), text + 1, text[0]);
    }
    const int position = PositionOfCode(Arg<int16_t>(arguments, 3), TitleCodes(area, c), true);
    if (position >= 0) ChartBytes(c.record)[at] = uint8_t(position);
    const int16_t orientation = Arg<int16_t>(arguments, 4);
    if (orientation >= 0 && orientation <= 3) ChartBytes(c.record)[at + kAxisLabelOrientation] = uint8_t(orientation);
    if (text) {
        DisposeChartHandle(ChartHandleAt(c.record, at + kAxisTitleText));
        SetChartHandleAt(c.record, at + kAxisTitleText, copy);
    }
    Refresh(area, c.object);
    return noErr;
}

// --- Scales of dates ---

// Where a date scale lies: the chart's value scale, or an XY chart's x
// scale in its type data. The flags in the order minimum, maximum, minor,
// major.
struct DateScaleFields {
    int32_t kind, autoFlags, minimum, maximum, minorKind, minorUnit, majorKind, majorUnit;
};
constexpr DateScaleFields kValueDates{kChValueScale, kChAutoMinimum, kChAxisMinimum, kChAxisMaximum,
                                      kChMinorKind,  kChMinorUnit,   kChMajorKind,   kChMajorUnit};
constexpr DateScaleFields kXDates{kXYScaleKind, kXYAutoFlags, kXYAxisMinimum, kXYAxisMaximum,
                                  kXYMinorKind, kXYMinorUnit, kXYMajorKind,   kXYMajorUnit};
enum { kFlagMinimum = 0, kFlagMaximum = 1, kFlagMinor = 2, kFlagMajor = 3 };
constexpr uint8_t kDateScale = 2;

// The chart of a date scale: the x scale only on an XY chart (31 else);
// 55 when the scale does not hold dates.
OSErr DateScaleOf(ChartArea* area, void** arguments, bool xScale, Handle* object, Handle* record,
                  const DateScaleFields** fields) {
    if (const OSErr err = ChartOf(area, arguments, object); err != noErr) return err;
    *record = ChartRecordOf(*object);
    if (xScale && (ChartBytes(*record)[kChType] != kXYChartType || TbxGetHandleSize(*record) < kXYRecordSize))
        return kErrBadChartType;
    *fields = xScale ? &kXDates : &kValueDates;
    if (ChartBytes(*record)[(*fields)->kind] != kDateScale) return kErrNoSuchOption;
    return noErr;
}

void OutDate(void** arguments, int n, int32_t dayNumber) {
    int16_t date[3] = {0, 0, 0};
    if (dayNumber != kNotGiven) DateOfDayNumber(dayNumber, &date[0], &date[1], &date[2]);
    std::memcpy(arguments[n], date, sizeof date);
}

int16_t UnitOf(double unit) { return int16_t(std::clamp(std::trunc(unit), -32768.0, 32767.0)); }

// Out: the four automatic flags (minimum, maximum, major, minor), the
// minimum and maximum dates, then the major unit's kind and count and the
// minor unit's.
void DateScaleFailed(void** arguments) {
    for (int n : {2, 3, 4, 5, 8, 9, 10, 11}) Out<int16_t>(arguments, n, kNotGiven);
    OutDate(arguments, 6, kNotGiven);
    OutDate(arguments, 7, kNotGiven);
}

OSErr ReadDateScale(ChartArea* area, void** arguments, bool xScale) {
    Handle object = 0, record = 0;
    const DateScaleFields* f = nullptr;
    if (const OSErr err = DateScaleOf(area, arguments, xScale, &object, &record, &f); err != noErr) {
        DateScaleFailed(arguments);
        return err;
    }
    const uint8_t* flags = ChartBytes(record) + f->autoFlags;
    Out<int16_t>(arguments, 2, flags[kFlagMinimum]);
    Out<int16_t>(arguments, 3, flags[kFlagMaximum]);
    Out<int16_t>(arguments, 4, flags[kFlagMajor]);
    Out<int16_t>(arguments, 5, flags[kFlagMinor]);
    OutDate(arguments, 6, int32_t(ChartReal(record, f->minimum)));
    OutDate(arguments, 7, int32_t(ChartReal(record, f->maximum)));
    Out<int16_t>(arguments, 8, ChartGet<int16_t>(record, f->majorKind));
    Out<int16_t>(arguments, 9, UnitOf(ChartReal(record, f->majorUnit)));
    Out<int16_t>(arguments, 10, ChartGet<int16_t>(record, f->minorKind));
    Out<int16_t>(arguments, 11, UnitOf(ChartReal(record, f->minorUnit)));
    return noErr;
}

// Every argument is read before anything changes: the flags (each when not
// negative), then what each flag now clear governs: a date when it is a
// valid one, a unit's kind when it names one (2 days to 5 years) and its
// count when given.
OSErr WriteDateScale(ChartArea* area, void** arguments, bool xScale) {
    Handle object = 0, record = 0;
    const DateScaleFields* f = nullptr;
    if (const OSErr err = DateScaleOf(area, arguments, xScale, &object, &record, &f); err != noErr) return err;
    const int16_t given[4] = {Arg<int16_t>(arguments, 2), Arg<int16_t>(arguments, 3), Arg<int16_t>(arguments, 5),
                              Arg<int16_t>(arguments, 4)};  // minimum, maximum, minor, major
    int16_t dates[2][3];
    std::memcpy(dates[0], arguments[6], sizeof dates[0]);
    std::memcpy(dates[1], arguments[7], sizeof dates[1]);
    const int16_t majorKind = Arg<int16_t>(arguments, 8), major = Arg<int16_t>(arguments, 9);
    const int16_t minorKind = Arg<int16_t>(arguments, 10), minor = Arg<int16_t>(arguments, 11);
    uint8_t* flags = ChartBytes(record) + f->autoFlags;
    for (int i = 0; i < 4; i++)
        if (given[i] >= 0) flags[i] = given[i] != 0 ? 1 : 0;
    auto dateInto = [&](int flag, const int16_t* dmy, int32_t slot) {
        if (ChartBytes(record)[f->autoFlags + flag] || dmy[0] < 1 || dmy[1] < 1 || dmy[2] < 1) return;
        SetChartReal(record, slot, DayNumber(dmy[0], dmy[1], dmy[2]));
    };
    dateInto(kFlagMinimum, dates[0], f->minimum);
    dateInto(kFlagMaximum, dates[1], f->maximum);
    auto unitInto = [&](int flag, int16_t kind, int16_t count, int32_t kindSlot, int32_t unitSlot) {
        if (ChartBytes(record)[f->autoFlags + flag]) return;
        if (kind >= 2 && kind <= 5) ChartPut<int16_t>(record, kindSlot, kind);
        if (count != kNotGiven) SetChartReal(record, unitSlot, count);
    };
    unitInto(kFlagMajor, majorKind, major, f->majorKind, f->majorUnit);
    unitInto(kFlagMinor, minorKind, minor, f->minorKind, f->minorUnit);
    Refresh(area, object);
    return noErr;
}

OSErr DateScale(ChartArea* area, intptr_t*, void** arguments) { return ReadDateScale(area, arguments, false); }
OSErr SetDateScale(ChartArea* area, intptr_t*, void** arguments) { return WriteDateScale(area, arguments, false); }
OSErr XDateScale(ChartArea* area, intptr_t*, void** arguments) { return ReadDateScale(area, arguments, true); }
OSErr SetXDateScale(ChartArea* area, intptr_t*, void** arguments) { return WriteDateScale(area, arguments, true); }

// --- Depth and the 3D view ---

// The type keeps the depth; one that has none answers 55.
OSErr Depth(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    int16_t depth[2] = {kNotGiven, kNotGiven};
    OSErr err = ChartOf(area, arguments, &object);
    if (err == noErr) {
        int32_t ignored = 0;
        err = SendChartTypeMessage(area, kChartGetDepth, intptr_t(depth), &ignored, ChartRecordOf(object));
        if (err != noErr) depth[0] = depth[1] = kNotGiven;
    }
    Out<int16_t>(arguments, 2, depth[0]);
    Out<int16_t>(arguments, 3, depth[1]);
    return err;
}

// The type stores what lies within -100 to 100, so a value not given
// leaves its offset.
OSErr SetDepth(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    int16_t depth[2] = {Arg<int16_t>(arguments, 2), Arg<int16_t>(arguments, 3)};
    int32_t ignored = 0;
    const OSErr err = SendChartTypeMessage(area, kChartSetDepth, intptr_t(depth), &ignored, ChartRecordOf(object));
    if (err != noErr) return err;
    Refresh(area, object);
    return noErr;
}

// A 3D chart's view angles in degrees (kept as 16.16 fixed); 55 on a 2D chart.
OSErr ThreeDChartOf(ChartArea* area, void** arguments, Handle* object) {
    if (const OSErr err = ChartOf(area, arguments, object); err != noErr) return err;
    return IsChart2D(ChartRecordOf(*object)) ? OSErr(kErrNoSuchOption) : OSErr(noErr);
}

void ViewAnglesFailed(void** arguments) {
    Out<double>(arguments, 2, kRealNotGiven);
    Out<double>(arguments, 3, kRealNotGiven);
}

OSErr ViewAngles(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    const OSErr err = ThreeDChartOf(area, arguments, &object);
    const Handle record = err == noErr ? ChartRecordOf(object) : Handle(0);
    Out<double>(arguments, 2, record ? ChartGet<Fixed>(record, kChViewAngle1) / 65536.0 : kRealNotGiven);
    Out<double>(arguments, 3, record ? ChartGet<Fixed>(record, kChViewAngle2) / 65536.0 : kRealNotGiven);
    return err;
}

OSErr SetViewAngles(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ThreeDChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    const double angles[2] = {Arg<double>(arguments, 2), Arg<double>(arguments, 3)};
    const int32_t slots[2] = {kChViewAngle1, kChViewAngle2};
    for (int i = 0; i < 2; i++)
        if (angles[i] >= 0 && angles[i] <= 90) ChartPut<Fixed>(record, slots[i], Fixed(std::lround(angles[i] * 65536)));
    Refresh(area, object);
    return noErr;
}

} // namespace

ChartCommandEntry LookupAxisRoutine(int32_t routine) {
    switch (routine) {
    case 30: return Area(AxisLabels, AxisLabelsFailed);
    case 31: return Area(SetAxisLabels);
    case 33: return Area(AxisLine, AxisLineFailed);
    case 34: return Area(SetAxisLine);
    case 42: return Area(DateScale, DateScaleFailed);
    case 43: return Area(SetDateScale);
    case 44: return Area(AxisTitle, AxisTitleFailed);
    case 45: return Area(SetAxisTitle);
    case 46: return Area(Depth);
    case 47: return Area(SetDepth);
    case 48: return Area(ViewAngles, ViewAnglesFailed);
    case 49: return Area(SetViewAngles);
    case 114: return Area(XDateScale, DateScaleFailed);
    case 115: return Area(SetXDateScale);
    default: return kNone;
    }
}
