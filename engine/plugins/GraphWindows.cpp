// Graph windows: a graph of data in an external window driven by the chart
// component's area routine, then steered through the component's entry with
// chart routine numbers. Each routine gets an array of argument addresses,
// the area key of the window first.
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/services/Alerts.h"
#include "engine/services/FrameWindow.h"
#include "engine/chart/ChartComponent.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Values.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr FourCharCode kWindowSizeType = MakeFourCharCode("WNDX");
constexpr int16_t kGraphWindowKind = 8;
constexpr int16_t kOffScreenShift = 3000;
constexpr int16_t kPlacementMode = 2;

enum : int32_t {
    kDefaultOptions = kChartRoutineNewDocument,
    kOptionRoutine = kChartRoutineSetViewOption,
    kSecondOptionRoutine = kChartRoutineSetEditing,
    kGraphFromTable = kChartRoutineChartFromTable,
    kGraphFromArrays = kChartRoutineChartFromArrays,
    kOptionArray = kChartRoutineSetChartOptions,
    kLayout = kChartRoutineSetAreaOptions,
    kTypeSixStep = kChartRoutineSetValueLabels,
    kEmptyGraph = kChartRoutineCreationDialog,
    kLastError = kChartRoutineLastError,
};

// Calls a chart routine of the component with the argument addresses; its
// answer.
intptr_t CallChart(int32_t routine, std::initializer_list<void*> arguments) {
    std::vector<void*> block(arguments);
    intptr_t answer = 0;
    if (const PluginEntry* chart = GetPluginEntry(1); chart && chart->bundleId == kChartBundleId)
        CallPluginEntry(1, routine, block.data(), ChartGlobalSlot(), &answer);
    return answer;
}

// Whether a routine that builds a chart answered the new chart's id: a
// refused chart answers 0 or -32000, and the settings that follow would
// otherwise go to whatever the area has selected, their error replacing
// the refusal's.
bool MadeChart(intptr_t answer) { return answer > 0; }

int32_t CountOf(const TypedValue* arrayValue) { return arrayValue ? ArraySize(arrayValue) : -1; }

// The placed rectangle of a new graph window (global coordinates).
Rect PlaceGraphWindow() {
    const int16_t n = ExternalWindowCount();
    Rect r{};
    Handle size = TbxGetResource(kWindowSizeType, kChartBundleId);
    if (size && TbxGetHandleSize(size) >= 4) {
        // The engine's file keeps it as stored, most significant byte first.
        const uint8_t* words = TbxDeref(size);
        const int16_t width = int16_t(words[0] << 8 | words[1]);
        const int16_t height = int16_t(words[2] << 8 | words[3]);
        r.left = int16_t(10 * (n + 1));
        r.top = int16_t(WindowBorderWidth + TitleBarHeight + 18 * n + 2);
        r.right = int16_t(r.left + width);
        r.bottom = int16_t(r.top + height);
    } else {
        GetMainWindowBounds(&r, FrameWindow() == nullptr);
        TbxInsetRect(&r, 10, 10);
        r.top = int16_t(r.top + TitleBarHeight + WindowBorderWidth);
    }
    if (GDHandle device = TbxGetMainDevice()) {
        const Rect screen = TbxDerefAs<GDevice>(device)->gdRect;
        if (r.right > screen.right) TbxOffsetRect(&r, int16_t(screen.right - r.right), 0);
        if (r.bottom > screen.bottom) TbxOffsetRect(&r, 0, int16_t(screen.bottom - r.bottom));
    }
    return r;
}

// The window's content origin on the screen.
Point GlobalTopLeft(GrafPort* window) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Point p{window->portRect.top, window->portRect.left};
    TbxLocalToGlobal(&p);
    TbxSetPort(saved);
    return p;
}

// Opens the external window of the component's area routine; its key, 0
// when none opened.
int32_t OpenChartWindow(const Rect& rect) {
    const int16_t routine = ChartAreaRoutine();
    if (!routine) return 0;
    const PluginCommandEntry* entry =
        reinterpret_cast<const PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines)) + (routine - 1);
    uint8_t name[32];
    std::memcpy(name, entry->name, sizeof name);
    static const uint8_t kNoTitle[1] = {0};
    if (!OpenExternalWindow(name, &rect, kNoTitle, kGraphWindowKind, true)) return 0;
    ++GetPluginHostState().graphWindowCount;
    return GetExternalWindowRecord(ExternalWindowCount())->areaKey;
}

// The option array {0, option, 100, 50}, as an integer array value.
void ApplyOption(int32_t area, int16_t option) {
    TypedValue array{};
    array.type = kUndefinedValue;
    if (!DeclareArray(&array, kIntegerValue, 4, true, 0)) return;
    Handle elements;
    std::memcpy(&elements, reinterpret_cast<uint8_t*>(&array) + kValueBlockHandle, 4);
    const int16_t values[4] = {0, option, 100, 50};
    if (elements && TbxGetHandleSize(elements) >= 10) std::memcpy(TbxDeref(elements) + 2, values, sizeof values);
    int32_t result = 0;
    CallChart(kOptionArray, {&area, &result, &array});
    DisposeValue(&array);
}

void TypeSixStep(int32_t area) {
    int32_t result = 0;
    int16_t one = 1, two = 2, zero = 0;
    uint8_t zeroByte = 0;
    CallChart(kTypeSixStep, {&area, &result, &one, &two, &zero, &zeroByte});
}

void FinalLayout(int32_t area, int16_t second) {
    int16_t a = -1, b = second, c = -1, d = 0;
    CallChart(kLayout, {&area, &a, &b, &c, &d});
}

// A graph the component would not make: its window is closed and the
// user told why, in the component's words for its error (the general
// explanation when it has none for the code).
void TellChartRefusal(int32_t area) {
    uint8_t text[256] = {0};
    CallChart(kLastError, {text});
    if (GrafPort* window = ExternalWindowAt(FindExternalWindowByKey(area))) CloseExternalWindow(window, true);
    if (!text[0]) GetIndexedString(text, kErrorExplanations, 1);
    ShowAlert(text);
}

} // namespace

int32_t GraphWindowCount() { return GetPluginHostState().graphWindowCount; }

void MapChartTypeCode(int16_t* type, int16_t* option) {
    static const int16_t kTypes[8][2] = {{2, 0}, {2, 2}, {2, 1}, {4, 0}, {1, 0}, {5, 0}, {6, 0}, {3, 0}};
    if (*type < 1 || *type > 8) return;
    *option = kTypes[*type - 1][1];
    *type = kTypes[*type - 1][0];
}

void SetDefaultChartOptions(int32_t areaKey) {
    int32_t area = areaKey;
    CallChart(kDefaultOptions, {&area});
    int16_t zero = 0, one = 1;
    CallChart(kSecondOptionRoutine, {&area, &zero, &one});
    for (int16_t option : {1, 2, 3, 6, 9}) {
        int16_t number = option;
        CallChart(kOptionRoutine, {&area, &number, &zero});
    }
    FinalLayout(area, 0);
}

void OpenGraphWindow(GraphCommandRecord* record) {
    if (!record) return;
    const bool empty = record->graphType == 0 || CountOf(record->values) <= 0 || CountOf(record->labels) <= 0;
    Rect rect = PlaceGraphWindow();
    if (empty) TbxOffsetRect(&rect, -kOffScreenShift, 0);
    int32_t area = OpenChartWindow(rect);
    if (!area) return;
    GrafPort* window = ExternalWindowAt(FindExternalWindowByKey(area));
    if (empty) {
        if (CallChart(kEmptyGraph, {&area, record}) != 0) {
            CloseExternalWindow(window, false);
            return;
        }
        Point placed = GlobalTopLeft(window);
        TbxMoveWindow(window, int16_t(placed.h + kOffScreenShift), placed.v, false);
        FinalLayout(area, -1);
        return;
    }
    int16_t languageType = record->graphType, type = languageType, option = 0;
    MapChartTypeCode(&type, &option);
    // The values are one series over the labels as categories; the series
    // has no name of its own.
    TypedValue names{};
    names.type = kUndefinedValue;
    if (!DeclareArray(&names, kTextValue, 1, true, 0)) return;
    int16_t mode = kPlacementMode;
    const bool made =
        MadeChart(CallChart(kGraphFromArrays, {&area, &type, &mode, record->labels, &names, record->values}));
    DisposeValue(&names);
    if (!made) return;
    if (option != 0) ApplyOption(area, option);
    if (languageType == 6) TypeSixStep(area);
}

void OpenReportGraphWindow(TypedValue* data, TypedValue* labels, TypedValue* extra) {
    int32_t area = OpenChartWindow(PlaceGraphWindow());
    if (!area) return;
    int16_t type = 1, option = 0;
    MapChartTypeCode(&type, &option);
    int16_t mode = kPlacementMode;
    if (!MadeChart(CallChart(kGraphFromArrays, {&area, &type, &mode, data, labels, extra}))) {
        // The component refused the data: the window would stay empty.
        TellChartRefusal(area);
        return;
    }
    FinalLayout(area, -1);
    if (option != 0) ApplyOption(area, option);
}

void OpenChartWindowCommand(int16_t table, int16_t type, int16_t categoryField, TypedValue* fields) {
    int32_t area = OpenChartWindow(PlaceGraphWindow());
    if (!area) return;
    int16_t languageType = type, componentType = type, option = 0;
    MapChartTypeCode(&componentType, &option);
    int16_t mode = kPlacementMode, merge = 1, tableNumber = table, field = categoryField;
    int32_t result = 0;
    if (!MadeChart(CallChart(kGraphFromTable,
                             {&area, &componentType, &mode, &merge, &tableNumber, &field, fields, &result})))
        return;
    if (option != 0) ApplyOption(area, option);
    if (languageType == 6) TypeSixStep(area);
}
