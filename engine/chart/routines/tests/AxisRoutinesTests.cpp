// Chart routines on a chart's axes, axis labels and titles, date scales, depth and 3D view. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends numbered requests about axis labels, titles, axis lines, date scales, depth and viewing
// angles to charts it has built, then checks the answers, the last error and in places the bytes
// of the chart record. A test makes its charts with MakeChart, changes them through a setter and
// reads them back through the paired getter, such as 31 and 30. Arguments travel by address, so
// the variables given to one call are often overwritten by the next. The value -32000 means "not
// given" both ways: a setter leaves that setting alone, and a refused getter writes it into its
// outputs.
std::string Str(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
// The length takes one byte, so the text may have at most 255 characters and the buffer needs one
// byte more than the text. No ending zero is written: "Euros" becomes a 5 followed by its five
// letters.
void SetStr(uint8_t* into, const char* text) {
    into[0] = uint8_t(std::strlen(text));
    std::memcpy(into + 1, text, into[0]);
}

class AxisRoutines : public ChartRoutines {
protected:
    // The arrays are released here and not in MakeChart, so they stay valid for the whole test
    // body, even when a failed assertion leaves it early.
    void TearDown() override {
        for (TypedValue& a : arrays_) DisposeValue(&a);
    }
    // A chart of two series over three categories from arrays: numbers, or
    // dates as the categories or as the values. Its id.
    int32_t MakeChart(int16_t type, bool dateCategories = false, bool dateValues = false) {
        TypedValue categories = Array(dateCategories ? kDateArrayType : kRealArrayType);
        TypedValue names = Array(kTextArrayType), values = Array(dateValues ? kDateArrayType : kRealArrayType);
        // Date categories are the first day of January, February and March 2020; otherwise the
        // categories are the numbers 1, 2 and 3.
        for (int16_t c = 1; c <= 3; c++) {
            if (dateCategories) AppendDateElement(&categories, 1, c, 2020);
            else AppendRealElement(&categories, c);
        }
        // The octal escape in front of each name is its length byte. An octal escape ends after
        // three digits at the latest, so the letter that follows is not drawn into it.
        for (const char* n : {"\004Cost", "\006Income"}) AppendTextElement(&names, reinterpret_cast<const uint8_t*>(n));
        // Two series over three categories need exactly six values, stored one series after the
        // other: 10, 20, 30 and then 40, 50, 60. As dates they are 1 to 6 March 2021.
        for (int16_t v = 1; v <= 6; v++) {
            if (dateValues) AppendDateElement(&values, v, 3, 2021);
            else AppendRealElement(&values, 10.0 * v);
        }
        int16_t placement = 2;
        const int32_t id = int32_t(Run(27, {&area_, &type, &placement, &categories, &names, &values}));
        // An ASSERT cannot stand here, because it returns without a value and this method returns
        // an id. After a failure the arrays are therefore still handed to arrays_ and released.
        EXPECT_EQ(LastError(), 0);
        arrays_.insert(arrays_.end(), {categories, names, values});
        return id;
    }
    // Looks the chart up by its id in the default area, the same one that the reference -1 in
    // area_ names to the routines.
    Handle Record(int32_t id) { return ChartRecordOf(FindObjectById(DefaultArea()->objectList, id, false)); }

    int32_t area_ = -1;
    std::vector<TypedValue> arrays_;
};

// --- Axis labels and titles ---

TEST_F(AxisRoutines, LabelAndTitlePositionsReadAsCodesByHowTheAxisLies) {
    const int32_t flat = MakeChart(2), lying = MakeChart(2), deep = MakeChart(100);
    ChartBytes(Record(lying))[kColumnHorizontal] = 1;  // horizontal bars: the category axis stands
    // Stored positions 1 and 2 of the labels and of the title, as codes.
    struct Case {
        const char* what;
        int32_t chart;
        int16_t axis;
        int16_t labels[2], titles[2];
        int16_t shownAs;  // the labels' code once set to position 1
    } cases[] = {
        {"2D category axis", flat, 0, {3, 1}, {3, 1}, 3},
        {"2D value axis", flat, 2, {2, 4}, {2, 4}, 2},
        {"turned category axis", lying, 0, {2, 4}, {2, 4}, 2},
        {"turned value axis", lying, 2, {3, 1}, {3, 1}, 3},
        {"3D category axis", deep, 0, {3, 1}, {3, 1}, 3},
        // The 3D layout puts shown series labels at position 2.
        {"3D series axis", deep, 1, {4, 2}, {2, 4}, 2},
        {"3D value axis", deep, 2, {2, 4}, {2, 4}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The routines take addresses of changeable variables, so the constant case is copied into
        // locals first.
        int32_t chart = c.chart;
        int16_t axis = c.axis, code = 0, orientation = 0, frequency = 0;
        uint8_t text[256] = {0};
        // Setting by code: 0 hides, each side's code takes its position; a
        // 3D chart's labels cannot take position 2.
        const bool twoD = IsChart2D(Record(chart));
        for (int stored = 0; stored <= 2; stored++) {
            // Position 0 stands for hidden and has no entry in the table, so positions 1 and 2
            // read entries 0 and 1. Orientation and frequency are passed as not given, which
            // leaves only the position to change.
            int16_t given = stored == 0 ? 0 : c.labels[stored - 1], keep = -32000;
            Run(31, {&area_, &chart, &axis, &given, &keep, text, &keep});
            ASSERT_EQ(LastError(), 0);
            Run(30, {&area_, &chart, &axis, &code, &orientation, text, &frequency});
            // Three outcomes: hidden reads 0, position 2 of a 2D chart reads its own code, and the
            // rest read shownAs. On the 3D series axis both code 4 and code 2 therefore read back
            // as 2, while on the 3D value axis code 4 reads back as 2.
            EXPECT_EQ(code, stored == 0 ? 0 : stored == 2 && twoD ? c.labels[1] : c.shownAs) << "labels " << stored;
            given = stored == 0 ? 0 : c.titles[stored - 1];
            Run(45, {&area_, &chart, &axis, &given, &keep, text});
            ASSERT_EQ(LastError(), 0);
            Run(44, {&area_, &chart, &axis, &code, &orientation, text});
            // Titles have no such exception: the code given comes back on 3D charts too, for both
            // positions.
            EXPECT_EQ(code, given) << "title " << stored;
        }
        // A code that names no position of this axis leaves it.
        int16_t other = 5, keep = -32000;
        Run(31, {&area_, &chart, &axis, &other, &keep, text, &keep});
        Run(30, {&area_, &chart, &axis, &code, &orientation, text, &frequency});
        // The loop ended by asking for position 2, so that is the state code 5 must leave: still
        // labels[1] on a 2D chart and shownAs on a 3D one.
        EXPECT_EQ(code, twoD ? c.labels[1] : c.shownAs);
    }
}

// Works on the category axis first, where the frequency has two bytes in the record, the number
// and whether it is automatic. The cases run in order on one chart, so each starts from what the
// one before it stored.
TEST_F(AxisRoutines, LabelSettingsAndTheirFrequency) {
    int32_t chart = MakeChart(2);
    Handle record = Record(chart);
    int16_t axis = 0, code = 3, orientation = 4, frequency = 3;
    uint8_t format[256], read[256];
    SetStr(format, "###0.00");
    Run(31, {&area_, &chart, &axis, &code, &orientation, format, &frequency});
    ASSERT_EQ(LastError(), 0);
    int16_t got[3] = {0, 0, 0};
    Run(30, {&area_, &chart, &axis, &got[0], &got[1], read, &got[2]});
    EXPECT_EQ((std::vector<int16_t>(got, got + 3)), (std::vector<int16_t>{3, 4, 3}));
    EXPECT_EQ(Str(read), "###0.00");
    // Frequency 0 is taken as 1 and stops the automatic frequency; -1 makes
    // it automatic again and keeps the number; an orientation past 5, an
    // empty format text and a frequency not given leave theirs.
    struct Case {
        int16_t given, orientation;
        // These two are read straight from the record, because the getter answers -1 while the
        // frequency is automatic and so hides the number that is kept. The last case goes from 200
        // to 1, which shows that -7 is stored as 1 and not ignored.
        uint8_t stored, automatic;
        int16_t read;
    } cases[] = {{0, 5, 1, 0, 1}, {-1, 6, 1, 1, -1}, {-32000, 6, 1, 1, -1}, {200, 6, 200, 0, 200}, {-7, 6, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        frequency = c.given;
        orientation = c.orientation;
        // An empty text is just its length byte, so one byte is enough.
        uint8_t none[1] = {0};
        Run(31, {&area_, &chart, &axis, &code, &orientation, none, &frequency});
        EXPECT_EQ(ChartBytes(record)[kChCategoryFrequency], c.stored);
        EXPECT_EQ(ChartBytes(record)[kChAutoCategoryFrequency], c.automatic);
        Run(30, {&area_, &chart, &axis, &got[0], &got[1], read, &got[2]});
        // Only the first case gives a valid orientation, 5. The later ones pass 6 and must still
        // read 5.
        EXPECT_EQ(got[1], 5);
        EXPECT_EQ(got[2], c.read);
        EXPECT_EQ(Str(read), "###0.00");
    }
    // The value axis has no frequency; a 3D chart's series axis has its own.
    axis = 2;
    Run(30, {&area_, &chart, &axis, &got[0], &got[1], read, &got[2]});
    EXPECT_EQ(got[2], -1);
    int32_t deep = MakeChart(100);
    axis = 1;
    frequency = 4;
    // Code 3 names no position of a series axis and orientation is still 6 from the last case, so
    // both are left alone. The frequency must be stored all the same, and in the series byte only.
    Run(31, {&area_, &deep, &axis, &code, &orientation, format, &frequency});
    EXPECT_EQ(ChartBytes(Record(deep))[kChSeriesFrequency], 4);
    EXPECT_EQ(ChartBytes(Record(deep))[kChCategoryFrequency], 1);
    Run(30, {&area_, &deep, &axis, &got[0], &got[1], read, &got[2]});
    EXPECT_EQ(got[2], 4);
    axis = 2;
    // The variable still holds the 4 read from the series axis, so the getter has to write -1 over
    // it to pass.
    Run(30, {&area_, &deep, &axis, &got[0], &got[1], read, &got[2]});
    EXPECT_EQ(got[2], -1) << "a 3D value axis has no label frequency";
}

TEST_F(AxisRoutines, AnAxisTheChartHasNotIsRefusedWithEveryOutputNotGiven) {
    int32_t flat = MakeChart(2), deep = MakeChart(100), text = 0;
    struct Case {
        const char* what;
        int32_t* chart;
        int16_t axis;
        int32_t routine;
        int16_t error;
    } cases[] = {
        {"labels of axis 1 of a 2D chart", &flat, 1, 30, 47},
        {"labels of axis 3", &deep, 3, 30, 47},
        {"a title of axis -1", &flat, -1, 44, 47},
        {"the line of a 3D axis", &deep, 0, 33, 55},
        {"the line of axis 1", &flat, 1, 33, 47},
        {"no chart with that id", &text, 0, 30, 12},
    };
    // The table holds the address of this variable, so the case sees 999 although it is set after
    // the table was filled. No object has that id.
    text = 999;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outputs start at 7, a value the getters should not leave behind, so an output they
        // skip shows up.
        int16_t axis = c.axis, a = 7, b = 7, d = 7;
        double real = 7;
        uint8_t string[256];
        SetStr(string, "old");
        if (c.routine == 33) Run(33, {&area_, c.chart, &axis, &a, &b, &real, &d});
        else if (c.routine == 30) Run(30, {&area_, c.chart, &axis, &a, &b, string, &d});
        else Run(44, {&area_, c.chart, &axis, &a, &b, string});
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(a, -32000);
        EXPECT_EQ(b, -32000);
        // Routine 44 has no fourth output, so this variable is not passed to it and must keep its
        // 7.
        EXPECT_EQ(d, c.routine == 44 ? 7 : -32000);
        if (c.routine == 33) {
            EXPECT_EQ(real, -32000.0);
        } else {
            EXPECT_EQ(Str(string), "");
        }
    }
    // The setters refuse the same axes and change nothing.
    int16_t axis = 1, code = 0, orientation = 1, frequency = 5;
    uint8_t format[256];
    SetStr(format, "0.0");
    Run(31, {&area_, &flat, &axis, &code, &orientation, format, &frequency});
    EXPECT_EQ(LastError(), 47);
    Run(45, {&area_, &flat, &axis, &code, &orientation, format});
    EXPECT_EQ(LastError(), 47);
    double cross = 2;
    // Axis 0 exists on a 3D chart, so the refusal is about the kind of chart, 55, and not about
    // the axis, 47.
    axis = 0;
    Run(34, {&area_, &deep, &axis, &code, &orientation, &cross, &code});
    EXPECT_EQ(LastError(), 55);
}

TEST_F(AxisRoutines, TitlesKeepACopyOfTheirText) {
    int32_t chart = MakeChart(2);
    int16_t axis = 2, code = 2, orientation = 3;
    uint8_t title[256], read[256];
    SetStr(title, "Income in euros");
    Run(45, {&area_, &chart, &axis, &code, &orientation, title});
    ASSERT_EQ(LastError(), 0);
    // Byte 0 is the length, so this changes the first letter. If the routine kept the caller's
    // buffer, the text read below would begin with X.
    title[1] = 'X';  // the caller's text is not kept
    int16_t got[2] = {0, 0};
    Run(44, {&area_, &chart, &axis, &got[0], &got[1], read});
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 3);
    EXPECT_EQ(Str(read), "Income in euros");
    // A 2D chart has no axis 1, so its value axis, numbered 2 in the calls, uses the second title
    // block, one block size past the first.
    EXPECT_EQ(ChartBytes(Record(chart))[kChAxisTitles2D + kAxisTitleSize + kAxisLabelOrientation], 3)
        << "in the title block's orientation byte";
    // Orientations stop at 3 for titles; an empty text removes the title's.
    orientation = 4;
    code = -32000;
    read[0] = 0;
    Run(45, {&area_, &chart, &axis, &code, &orientation, read});
    Run(44, {&area_, &chart, &axis, &got[0], &got[1], read});
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 3);
    EXPECT_EQ(Str(read), "");
    // An empty text leaves a null handle in the record and not a handle to an empty text.
    EXPECT_EQ(ChartHandleAt(Record(chart), kChAxisTitles2D + kAxisTitleSize + kAxisTitleText), Handle(0));
}

// --- The axis lines of a 2D chart ---

TEST_F(AxisRoutines, AxisLinesAndWhereTheyCross) {
    int32_t chart = MakeChart(2);
    Handle record = Record(chart);
    struct Case {
        // The first group is what the setter gets and the read group is what the getter must then
        // answer. The cases build on each other within an axis: the second gives only values that
        // are ignored and expects those of the first.
        int16_t axis, shown, style;
        double cross;
        int16_t reversed;
        int16_t readShown, readStyle;
        double readCross;
        int16_t readReversed;
    } cases[] = {
        {0, 1, 2, 12.5, 1, 1, 2, 12.5, 1},
        {0, 4, -1, -32000.0, -1, 1, 2, 12.5, 1},  // nothing given: all kept
        {0, 0, 0, -3, 0, 0, 0, -3, 0},
        {2, 2, 3, 2.75, 5, 2, 3, 2, 1},           // the value axis crosses at a whole category
        {2, -32000, -32000, -2.5, -32000, 2, 3, -2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axis << " " << c.cross);
        int16_t axis = c.axis, shown = c.shown, style = c.style, reversed = c.reversed;
        double cross = c.cross;
        Run(34, {&area_, &chart, &axis, &shown, &style, &cross, &reversed});
        ASSERT_EQ(LastError(), 0);
        Run(33, {&area_, &chart, &axis, &shown, &style, &cross, &reversed});
        ASSERT_EQ(LastError(), 0);
        EXPECT_EQ(shown, c.readShown);
        EXPECT_EQ(style, c.readStyle);
        // The value axis drops the fraction towards zero: 2.75 becomes 2, and -2.5 becomes -2
        // where rounding down would give -3. The category axis keeps 12.5 as it is.
        EXPECT_EQ(cross, c.readCross);
        EXPECT_EQ(reversed, c.readReversed);
    }
    // The two crossings are stored in different forms, a 16-bit whole number for axis 2 and a real
    // for axis 0. The -3 dates from the third case, so setting the value axis did not touch it.
    EXPECT_EQ(ChartGet<int16_t>(record, kChValueCross), -2);
    EXPECT_EQ(ChartReal(record, kChCategoryCross), -3);
}

// --- Scales of dates ---

struct DateScale {
    int16_t flags[4];  // minimum, maximum, major, minor
    // Each date is three numbers in the order day, month, year.
    int16_t minimum[3], maximum[3];
    int16_t majorKind, major, minorKind, minor;
    // Lays out the twelve addresses in the order that getter and setter share, so one struct
    // serves as output or input. The block points into the struct and at the caller's variables,
    // which must outlive the call.
    std::vector<void*> Block(int32_t* area, int32_t* chart) {
        return {area,     chart,    &flags[0], &flags[1], &flags[2], &flags[3], minimum,
                maximum, &majorKind, &major,    &minorKind, &minor};
    }
};

TEST_F(AxisRoutines, AValueScaleOfDates) {
    int32_t numbers = MakeChart(2), dates = MakeChart(2, false, true);
    auto send = [&](int32_t routine, int32_t* chart, DateScale* s) {
        std::vector<void*> block = s->Block(&area_, chart);
        intptr_t answer = 0;
        ChartAreaEntry(routine, block.data(), &chart_.slot, &answer);
        return LastError();
    };
    DateScale s{};
    ASSERT_EQ(send(42, &dates, &s), 0);
    EXPECT_EQ(ChartBytes(Record(dates))[kChValueScale], 2);
    // Fixed ends and units: each is stored once its flag is clear.
    DateScale set{{0, 0, 0, 1}, {15, 2, 2021}, {1, 9, 2021}, 4, 2, 2, 10};
    ASSERT_EQ(send(43, &dates, &set), 0);
    ASSERT_EQ(send(42, &dates, &s), 0);
    EXPECT_EQ((std::vector<int16_t>(s.flags, s.flags + 4)), (std::vector<int16_t>{0, 0, 0, 1}));
    EXPECT_EQ((std::vector<int16_t>(s.minimum, s.minimum + 3)), (std::vector<int16_t>{15, 2, 2021}));
    EXPECT_EQ((std::vector<int16_t>(s.maximum, s.maximum + 3)), (std::vector<int16_t>{1, 9, 2021}));
    // The record keeps an end of a date scale as a day number in a real, the same field a scale of
    // numbers uses, and the getter turns it back into day, month and year.
    EXPECT_EQ(ChartReal(Record(dates), kChAxisMinimum), DayNumber(15, 2, 2021));
    EXPECT_EQ(s.majorKind, 4);
    EXPECT_EQ(s.major, 2);
    EXPECT_NE(s.minor, 10) << "the minor unit is automatic: the 10 given is not stored";
    // Negative flags keep theirs; an invalid date, a unit kind outside 2 to
    // 5 and a unit not given keep what is there.
    DateScale keep{{-1, -1, -1, -1}, {0, 2, 2021}, {31, 13, 0}, 9, -32000, 2, 1};
    ASSERT_EQ(send(43, &dates, &keep), 0);
    ASSERT_EQ(send(42, &dates, &s), 0);
    // The ends were already fixed, so a valid date would have replaced them. They stay because day
    // 0 and month 13 are no dates, and the unit stays because kind 9 is out of range and its count
    // is not given.
    EXPECT_EQ(s.flags[0], 0);
    EXPECT_EQ(s.minimum[0], 15);
    EXPECT_EQ(s.maximum[1], 9);
    EXPECT_EQ(s.majorKind, 4);
    EXPECT_EQ(s.major, 2);
    // A chart of numbers has no date scale, and an x scale is an XY chart's.
    EXPECT_EQ(send(42, &numbers, &s), 55);
    EXPECT_EQ(s.flags[0], -32000);
    EXPECT_EQ(s.minor, -32000);
    EXPECT_EQ((std::vector<int16_t>(s.minimum, s.minimum + 3)), (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(send(43, &numbers, &set), 55);
    // The refusal is 31 here, not 55: the x scale depends on the chart's type, and this is still a
    // column chart, whatever its values are.
    EXPECT_EQ(send(114, &dates, &s), 31);
    EXPECT_EQ(send(115, &dates, &set), 31);
}

TEST_F(AxisRoutines, TheXScaleOfAnXYChartOfDates) {
    int32_t chart = MakeChart(2, true);
    int16_t xy = 80;
    // The chart is built as a column chart with date categories and then turned into type 80,
    // whose x scale takes its dates from those categories.
    Run(93, {&area_, &chart, &xy});
    ASSERT_EQ(LastError(), 0);
    auto send = [&](int32_t routine, DateScale* s) {
        std::vector<void*> block = s->Block(&area_, &chart);
        intptr_t answer = 0;
        ChartAreaEntry(routine, block.data(), &chart_.slot, &answer);
        return LastError();
    };
    // The four flags are 0, so both ends and both units are fixed and must come back as given. The
    // ends lie around the categories, which run from 1 January to 1 March 2020.
    DateScale set{{0, 0, 0, 0}, {1, 12, 2019}, {1, 6, 2020}, 4, 1, 3, 2}, s{};
    ASSERT_EQ(send(115, &set), 0);
    ASSERT_EQ(send(114, &s), 0);
    EXPECT_EQ((std::vector<int16_t>(s.minimum, s.minimum + 3)), (std::vector<int16_t>{1, 12, 2019}));
    EXPECT_EQ((std::vector<int16_t>(s.maximum, s.maximum + 3)), (std::vector<int16_t>{1, 6, 2020}));
    EXPECT_EQ((std::vector<int16_t>{s.majorKind, s.major, s.minorKind, s.minor}), (std::vector<int16_t>{4, 1, 3, 2}));
    // Routine 42 goes by the values, 10 to 60, even though the x scale of the same chart is one of
    // dates.
    EXPECT_EQ(send(42, &s), 55) << "its values are numbers";
}

// --- Depth and the 3D view ---

TEST_F(AxisRoutines, DepthAndViewAngles) {
    int32_t flat = MakeChart(2), pie = MakeChart(6), deep = MakeChart(100);
    // A depth offset may be negative, as the -8 shows.
    int16_t h = 12, v = -8;
    Run(47, {&area_, &flat, &h, &v});
    ASSERT_EQ(LastError(), 0);
    h = 101;  // past 100: kept
    v = -32000;
    Run(47, {&area_, &flat, &h, &v});
    Run(46, {&area_, &flat, &h, &v});
    EXPECT_EQ(h, 12);
    EXPECT_EQ(v, -8);
    // The variables still hold 12 and -8 from the column chart, so the refused call has to
    // overwrite them.
    Run(46, {&area_, &pie, &h, &v});
    EXPECT_EQ(LastError(), 55) << "a pie has no depth";
    EXPECT_EQ(h, -32000);
    EXPECT_EQ(v, -32000);

    double first = 0, second = 0;
    // These are the angles a new 3D chart starts with.
    Run(48, {&area_, &deep, &first, &second});
    EXPECT_EQ(first, 25.0);
    EXPECT_EQ(second, 10.0);
    first = 40.5;
    second = 91;  // outside 0 to 90: kept
    // The angles are checked one by one: 40.5 is stored although the 91 beside it is not.
    Run(49, {&area_, &deep, &first, &second});
    Run(48, {&area_, &deep, &first, &second});
    EXPECT_EQ(first, 40.5);
    EXPECT_EQ(second, 10.0);
    Run(48, {&area_, &flat, &first, &second});
    EXPECT_EQ(LastError(), 55);
    EXPECT_EQ(first, -32000.0);
    EXPECT_EQ(second, -32000.0);
    // Both angles now hold -32000, which asks for no change, yet the call is still refused: the
    // kind of chart is checked regardless.
    Run(49, {&area_, &flat, &first, &second});
    EXPECT_EQ(LastError(), 55);
}

// What the routines change is drawn: a value axis title appears in its
// rectangle, and a 3D chart seen from another angle is drawn otherwise.
TEST_F(AxisRoutines, ChangesShowInTheChartsDrawing) {
    int32_t flat = MakeChart(2), deep = MakeChart(100);
    CurrentWorld port(300, 700);
    Surface* surface = TbxPortSurface(port.world());
    // Each chart fitted into a third of the sheet.
    for (int32_t id : {flat, deep}) {
        ChartPut<Rect>(Record(id), kChFrame, Rect{0, 0, 280, 330});
        // Writing the frame only changes the record. The message tells the chart that its frame is
        // new, so that it can follow before it is drawn.
        SendChartTypeMessage(DefaultArea(), kChartFrameChanged, 0, nullptr, Record(id));
    }
    // Shifts the drawing so that the chart's bounds start at the given left and at 10 from the
    // top. The horizontal shift is returned, because rectangles in the record are in the chart's
    // own coordinates: with bounds starting at 4 and a left of 10 it is 6.
    auto draw = [&](int32_t id, int16_t left) {
        Handle record = Record(id);
        const Rect bounds = ChartGet<Rect>(record, kChBounds);
        DrawChartOffset(DefaultArea(), 0, int16_t(left - bounds.left), int16_t(10 - bounds.top), record);
        return int16_t(left - bounds.left);
    };
    // Counts pure black pixels, masking off the top byte. The rectangle is first cut to the 300 by
    // 700 sheet so that no pixel outside it is read.
    auto darkIn = [&](Rect r) {
        int n = 0;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, 300); y++)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, 700); x++) n += (surface->At(x, y) & 0xFFFFFF) == 0;
        return n;
    };
    int16_t axis = 2, code = 2, orientation = 0;
    uint8_t title[256];
    SetStr(title, "Euros");
    Run(45, {&area_, &flat, &axis, &code, &orientation, title});
    ASSERT_EQ(LastError(), 0);
    const int16_t dh = draw(flat, 10);
    Rect titleRect = ChartGet<Rect>(Record(flat), kChAxisTitles2D + kAxisTitleSize + kAxisLabelRect);
    // An empty rectangle would hold no pixels and make the count below fail without telling why.
    ASSERT_FALSE(TbxEmptyRect(&titleRect));
    // Moves the title's rectangle by the same two shifts that draw used, so it lies over the
    // letters on the sheet.
    TbxOffsetRect(&titleRect, dh, int16_t(10 - ChartGet<Rect>(Record(flat), kChBounds).top));
    EXPECT_GT(darkIn(titleRect), 10) << "the title's letters";

    draw(deep, 360);
    // Keeps the right half of the sheet, 300 rows of 350 pixels, row by row. The comparison below
    // walks it in the same order with a single index.
    std::vector<uint32_t> before;
    for (int y = 0; y < 300; y++)
        for (int x = 350; x < 700; x++) before.push_back(surface->At(x, y));
    double first = 60, second = 30;
    Run(49, {&area_, &deep, &first, &second});
    ASSERT_EQ(LastError(), 0);
    Rect right{0, 350, 300, 700};
    // Without this the first picture would stay beneath the second, and the two views would be
    // mixed in the comparison.
    TbxEraseRect(&right);
    draw(deep, 360);
    int changed = 0;
    size_t i = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 350; x < 700; x++) changed += surface->At(x, y) != before[i++];
    EXPECT_GT(changed, 100) << "seen from 60 and 30 degrees";
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-routines-axes.png");
}

} // namespace
