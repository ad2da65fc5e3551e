// A chart window for fields of a table, asked for by method text in a
// language process of a real database: the engine's command walks the
// table's current selection through the chart component that the open
// loaded as plug-in 1, and the chart it makes is read back from the window's
// area.
#include "engine/forms/runtime/tests/MethodTextSession.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartArea.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/plugins/PluginHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSales[] = "structure Shop\n"
                          "table Sales\n"
                          "field Category alpha 10\n"
                          "field Amount long\n";

class TableChartSession : public MethodTextSession {
protected:
    const char* Description() const override { return kSales; }
    // The last error chart routine 13 keeps for the calling process.
    static int16_t ChartError() {
        uint8_t text[256] = {0};
        void* block[1] = {text};
        intptr_t code = -7;
        CallPluginEntry(1, 13, block, ChartGlobalSlot(), &code);
        return int16_t(code);
    }
    // A record of Sales stored for each (category, amount), then all of
    // them selected; the errors the lines left.
    int16_t StoreSales(const std::vector<std::pair<const char*, int>>& rows) const {
        int16_t errors = 0;
        for (const auto& [category, amount] : rows)
            for (const std::string& line :
                 {std::string("MakeNewCurrentRecord([Sales])"), "[Sales]Category:=\"" + std::string(category) + "\"",
                  "[Sales]Amount:=" + std::to_string(amount), std::string("StoreCurrentRecord([Sales])")})
                errors |= RunLine(line);
        return int16_t(errors | RunLine("SelectEveryRecord([Sales])"));
    }
    // A process variable's text ("?" when it holds none); the handle stays
    // the variable's.
    static std::string Text(const char* name) {
        uint8_t pname[32] = {uint8_t(std::strlen(name))};
        std::memcpy(pname + 1, name, pname[0]);
        TypedValue v{};
        FetchVariable(pname, &v);
        std::string text = "?";
        int16_t length;
        Handle h;
        std::memcpy(&length, v.payload, 2);
        std::memcpy(&h, v.payload + 2, 4);
        if (v.type == kTextValue) text = h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(length)) : "";
        return text;
    }
    static int32_t ChartCount(ChartArea* area) {
        int32_t charts = 0;
        for (int32_t id = 1; id <= 64; ++id)
            if (Handle object = FindObjectById(area->objectList, id, false); object && ChartRecordOf(object)) ++charts;
        return charts;
    }
};

TEST_F(TableChartSession, AChartWindowGroupsTheSelectionsCategoriesAndAnEmptySelectionMakesNone) {
    const PluginEntry* plugin = GetPluginEntry(1);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->bundleId, kChartBundleId) << "the open loads the chart component as plug-in 1";
    int16_t errors = 0, chartError = -1, emptyError = -1, emptyCommandError = -1;
    std::vector<std::string> categories;
    std::vector<double> sums;
    int16_t sourceTable = 0, categoryField = 0, merged = 0;
    int32_t chartsMade = -1, chartsAfterEmpty = -1;
    ASSERT_TRUE(InProcess([&] {
        errors |= StoreSales({{"A", 1}, {"B", 2}, {"A", 3}});
        const int16_t windows = ExternalWindowCount();
        errors |= RunLine("OpenTableChartWindow([Sales];1;[Sales]Category;[Sales]Amount)");
        chartError = ChartError();
        if (ExternalWindowCount() != windows + 1) return;
        ChartArea* area = AreaRecord(Handle(uint32_t(GetExternalWindowRecord(ExternalWindowCount())->areaKey)));
        if (!area) return;
        chartsMade = ChartCount(area);
        for (int32_t id = 1; id <= 64; ++id) {
            Handle object = FindObjectById(area->objectList, id, false);
            Handle record = object ? ChartRecordOf(object) : Handle(0);
            if (!record) continue;
            sourceTable = ChartGet<int16_t>(record, kChSourceTable);
            categoryField = ChartGet<int16_t>(record, kChCategoryField);
            merged = ChartBytes(record)[kChGroupCategories];
            Handle names = ChartHandleAt(record, kChCategories);
            Handle values = SeriesValues(ChartHandleAt(record, kChSeriesList), 1);
            for (int32_t n = 1; n <= SeriesEntryCount(names); ++n) {
                uint8_t entry[260] = {0};
                ReadSeriesEntry(area, n, entry, names);
                categories.emplace_back(reinterpret_cast<char*>(entry + 1), entry[0]);
                uint8_t value[16] = {0};
                ReadSeriesEntry(area, n, value, values);
                const int16_t kind = SeriesBlockKind(values);
                double v = 0;
                if (kind == kValueReal) std::memcpy(&v, value, 8);
                else if (kind == kValueLong) v = *reinterpret_cast<int32_t*>(value);
                else v = *reinterpret_cast<int16_t*>(value);
                sums.push_back(v);
            }
        }
        // No records: the component refuses with 65 and the window shows
        // no chart. Type 3 has an option, which is not sent to a chart that
        // was not made (it would name the area's selection and leave its
        // own error in place of 65).
        errors |= RunLine("QueryByFormula([Sales];[Sales]Amount>100)");
        const int16_t before = ExternalWindowCount();
        emptyCommandError = RunLine("OpenTableChartWindow([Sales];3;[Sales]Category;[Sales]Amount)");
        emptyError = ChartError();
        if (ExternalWindowCount() > before) {
            ChartArea* empty =
                AreaRecord(Handle(uint32_t(GetExternalWindowRecord(ExternalWindowCount())->areaKey)));
            chartsAfterEmpty = empty ? ChartCount(empty) : -1;
        } else {
            chartsAfterEmpty = 0;
        }
        // The chart windows go with the area each shows.
        while (ExternalWindowCount() > windows) CloseExternalWindow(ExternalWindowAt(ExternalWindowCount()), true);
    }));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(chartError, 0);
    EXPECT_EQ(chartsMade, 1);
    EXPECT_EQ(sourceTable, 1);
    EXPECT_EQ(categoryField, 1);
    EXPECT_EQ(merged, 1) << "the command asks for equal categories merged";
    EXPECT_EQ(categories, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(sums, (std::vector<double>{4, 2}));
    EXPECT_EQ(emptyCommandError, 0) << "the command itself raises nothing";
    EXPECT_EQ(emptyError, 65);
    EXPECT_EQ(chartsAfterEmpty, 0);
}

// The chart's parts through the names plug-in 1 gives its routines: a
// series' fill set and read back by method text, the outputs written into
// the process's variables.
TEST_F(TableChartSession, APartsFillIsSetAndReadByTheRoutinesNames) {
    int16_t errors = 0, setError = -1, readError = -1, refusedError = -1;
    double pattern = 0, colour = 0, refusedPattern = 0;
    uint8_t fill[kPaintSpecSize] = {0};
    std::string legendName;
    ASSERT_TRUE(InProcess([&] {
        errors |= StoreSales({{"A", 1}, {"B", 2}});
        const int16_t windows = ExternalWindowCount();
        errors |= RunLine("OpenTableChartWindow([Sales];2;[Sales]Category;[Sales]Amount)");
        if (ExternalWindowCount() != windows + 1) return;
        const Handle area = Handle(uint32_t(GetExternalWindowRecord(ExternalWindowCount())->areaKey));
        const std::string named = std::to_string(uint32_t(area)) + ";-1;8;100";
        // Solid at full intensity, red (the routines' colours have red low).
        errors |= RunLine("CT Set Element Fill(" + named + ";3;255)");
        setError = ChartError();
        errors |= RunLine("vPattern:=0");
        errors |= RunLine("vColour:=0");
        errors |= RunLine("CT Get Element Fill(" + named + ";vPattern;vColour)");
        readError = ChartError();
        pattern = Number("vPattern");
        colour = Number("vColour");
        for (int32_t id = 1; id <= 64; ++id)
            if (Handle object = FindObjectById(AreaRecord(area)->objectList, id, false); object && ChartRecordOf(object))
                std::memcpy(fill, ChartListEntry(ChartHandleAt(ChartRecordOf(object), kChSeriesFills), kPaintSpecSize, 1),
                            sizeof fill);
        // A text result: the series' legend name.
        errors |= RunLine("vName:=CT Get Legend Name(" + std::to_string(uint32_t(area)) + ";-1;1)");
        legendName = Text("vName");
        // A series the chart has not: its outputs are left not given.
        errors |= RunLine("CT Get Element Fill(" + std::to_string(uint32_t(area)) + ";-1;8;900;vPattern;vColour)");
        refusedError = ChartError();
        refusedPattern = Number("vPattern");
        while (ExternalWindowCount() > windows) CloseExternalWindow(ExternalWindowAt(ExternalWindowCount()), true);
    }));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(setError, 0);
    EXPECT_EQ(readError, 0);
    EXPECT_EQ(pattern, 3);
    EXPECT_EQ(colour, 255);
    uint32_t packed;
    std::memcpy(&packed, fill + kPaintColor, 4);
    EXPECT_EQ(packed, 0xFF000000u) << "kept packed, red high";
    EXPECT_EQ(fill[kPaintMode], 1);
    EXPECT_EQ(legendName, "Amount");
    EXPECT_EQ(refusedError, 0);
    EXPECT_EQ(refusedPattern, -32000);
}

} // namespace

// Chart routines called by their names from method text: a chart of the
// table's records (categories merged) answers its id, and routines with
// out arguments write them back into the method's variables.
TEST_F(TableChartSession, ChartRoutinesAreCalledByTheirNames) {
    int16_t errors = 0, chartError = -1, restrictedError = -1;
    double id = 0, width = 0, height = 0, allowed = -1, restricted = -1;
    int32_t charts = -1;
    ASSERT_TRUE(InProcess([&] {
        for (const auto& [category, amount] : std::vector<std::pair<const char*, int>>{{"A", 1}, {"B", 2}, {"A", 3}})
            for (const std::string& line :
                 {std::string("MakeNewCurrentRecord([Sales])"), "[Sales]Category:=\"" + std::string(category) + "\"",
                  "[Sales]Amount:=" + std::to_string(amount), std::string("StoreCurrentRecord([Sales])")})
                errors |= RunLine(line);
        errors |= RunLine("SelectEveryRecord([Sales])");
        errors |= RunLine("DeclareIntegerArray(aFields;1)");
        errors |= RunLine("aFields{1}:=2");
        errors |= RunLine("vArea:=-1");
        errors |= RunLine("vId:=CT Graph From Command(vArea;2;2;1;1;1;aFields)");
        chartError = ChartError();
        id = Number("vId");
        const ChartGlobals* chart = ChartState();
        if (ChartArea* area = chart ? AreaRecord(chart->defaultArea) : nullptr) charts = ChartCount(area);
        errors |= RunLine("vW:=0");
        errors |= RunLine("vL:=0");
        errors |= RunLine("vT:=0");
        errors |= RunLine("vH:=0");
        errors |= RunLine("CT Area Rectangle(vArea;0;vL;vT;vW;vH)");
        width = Number("vW") - Number("vL");
        height = Number("vH") - Number("vT");
        errors |= RunLine("vAllowed:=1");
        errors |= RunLine("CT Allow Menu Item(vArea;23003;vAllowed)");
        errors |= RunLine("vAllowed:=-1");
        errors |= RunLine("CT Allow Menu Item(vArea;23003;vAllowed)");
        allowed = Number("vAllowed");
        errors |= RunLine("vRestricted:=-1");
        errors |= RunLine("CT Restrict Menus(vArea;vRestricted)");
        restricted = Number("vRestricted");
        errors |= RunLine("vCode:=99999");
        errors |= RunLine("CT Restrict Menus(vCode;vRestricted)");
        restrictedError = ChartError();
    }));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(chartError, 0);
    EXPECT_GT(id, 0) << "the new chart's id is the routine's result";
    EXPECT_EQ(charts, 1);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0) << "points, the vertical axis pointing up";
    EXPECT_EQ(allowed, 1) << "read back in the terms it was given";
    EXPECT_EQ(restricted, 0);
    EXPECT_EQ(restrictedError, 1) << "no such area";
}
