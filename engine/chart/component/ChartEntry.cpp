// The component's entry: initialisation, shutdown, nesting and the current
// area.
#include "engine/chart/ChartComponent.h"

#include "engine/chart/editor/PaletteMenus.h"
#include "engine/chart/component/ChartArea.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/routines/ChartCommands.h"
#include "engine/plugins/PluginHost.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"

#include <cstring>

namespace {

constexpr int16_t kApplicationFont = 1;
constexpr int16_t kWindowPalette = 2000;
constexpr int16_t kSettingsTemplate = 14500;
constexpr int32_t kBasicColorOrder[7] = {33, 205, 341, 409, 273, 137, 69};

// The globals' handle in the slot: its value is the handle's token.
Handle SlotHandle(const intptr_t* slot) { return slot ? Handle(uint32_t(*slot)) : 0; }

void ReadGlobalSettings(ChartGlobals* chart) {
    // ChartAreaEntry ignores routine selectors until this is set, so they stay without effect when
    // initialisation gives up before this point.
    chart->ready = 1;
    chart->useWaitNextEvent = 1;
    chart->errorTable = NewChartHandle(4);
    // Stands when the template resource is absent or shorter than two bytes.
    chart->templateOptions = 0x0101;
    if (Handle templ = TbxGetResource(MakeFourCharCode("Tmpl"), kSettingsTemplate)) {
        if (TbxGetHandleSize(templ) >= 2) std::memcpy(&chart->templateOptions, TbxDeref(templ), 2);
        TbxReleaseResource(templ);
    }
    chart->clickIsDouble = chart->clickIsTriple = 0;
    chart->lastClickTime = 0;
    chart->lastClickPoint = Point{0, 0};
    chart->untitledCount = 0;
    chart->screenColorCount = 2;
    chart->paletteColorCount = 2;
    // The position is the slot and the value the string list entry: slot 0 takes entry 4, slot 5
    // takes entry 1.
    static constexpr int16_t kSeparatorEntries[6] = {4, 5, 6, 7, 3, 1};
    for (int i = 0; i < 6; ++i)
        chart->separatorChars[i] = GetCharFromResourceList(kSeparatorEntries[i], kChartStringList);
    chart->lastError = 0;
    chart->errorMethod[0] = 0;
    chart->eventMethod[0] = 0;
    for (int i = 0; i < 7; ++i) chart->basicColors[i] = PaletteIndexToPackedRGB(kBasicColorOrder[i]);
}

void LoadMenus(ChartGlobals* chart) {
    chart->appFont = kApplicationFont;
    chart->lineMenuFont = chart->appFont;
    chart->lineMenuSize = 12;
    // Menu n sits in slot n - 1. One that cannot be loaded leaves 0 there, hence the tests before
    // each use below.
    for (int n = 1; n <= kChartMenuCount; ++n) chart->menus[n - 1] = TbxGetMenu(int16_t(kChartResourceBase + n));
    auto menu = [chart](int n) { return chart->menus[n - 1]; };
    if (menu(1)) TbxAppendResMenu(menu(1), MakeFourCharCode("DRVR"));
    if (menu(8)) TbxAppendResMenu(menu(8), MakeFourCharCode("FONT"));
    // The three procedures must be stored before the menus below are pointed at them.
    chart->patternMenuProc = PatternPaletteMenuProc;
    chart->lineWidthMenuProc = PaletteMenuProc;
    chart->paletteMenuProc = ColorPaletteMenuProc;
    for (int n : {19, 21})
        if (menu(n)) TbxSetMenuDefinition(menu(n), chart->patternMenuProc);
    if (menu(23)) TbxSetMenuDefinition(menu(23), chart->lineWidthMenuProc);
    if (chart->colorMode) {
        const int32_t colors = ScreenColorCount(TbxGetMainDevice());
        // Capped at 256 however deep the screen is: 16 colours stay 16, millions become 256.
        chart->paletteColorCount = int16_t(colors > 256 ? 256 : colors);
        if (chart->usePalette && colors >= 16)
            for (int n : {11, 20, 22})
                if (menu(n)) TbxSetMenuDefinition(menu(n), chart->paletteMenuProc);
    } else {
        for (int n : {11, 20, 22})
            if (menu(n)) TbxDisableItem(menu(n), 8);
    }
    // Taken after the colour menus are settled but before the two calls below, so the masks
    // include item 8 being off without colour and leave out what is disabled next.
    for (int n = 1; n <= kChartMenuCount; ++n)
        chart->menuEnableMasks[n - 1] = menu(n) ? TbxDerefAs<MenuInfo>(menu(n))->enableFlags : 0;
    for (int n : {6, 10, 18}) chart->menuMultiCheck[n - 1] = 1;
    if (menu(3)) TbxDisableItem(menu(3), 1);
    // Item 0 stands for the menu as a whole.
    if (menu(25)) TbxDisableItem(menu(25), 0);
}

// The editor's seven tools: arrow, text, line, rectangle, rounded rectangle,
// oval, polygon; the three shape tools copy a prototype object.
void MakeToolTable(ChartGlobals* chart) {
    // Both tables are read by tool number. Line and polygon share class 2 and differ in the second
    // table; the three shapes share class 1 and differ only in their prototypes.
    static constexpr uint8_t kClass[kChartToolCount] = {0, 0, 2, 1, 1, 1, 2};
    static constexpr uint8_t kSubKind[kChartToolCount] = {0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < kChartToolCount; ++i) {
        ChartTool& tool = chart->toolTable[i];
        tool = ChartTool{kClass[i], int16_t(kChartResourceBase + i), {kSubKind[i], 0}, 0};
    }
    // The prototypes span 64 points, centred on 0.
    const UnitsRect square{32768, -32768, -32768, 32768};
    // Comes after the loop, which sets every prototype to 0. The objects belong to no area. Radius
    // 0 makes the plain rectangle, 20480 units a corner of 20 points, and the arc from 0 to 360
    // the full oval.
    CreateShapeObject(nullptr, &square, 0, &chart->toolTable[3].prototype);
    CreateShapeObject(nullptr, &square, 20480, &chart->toolTable[4].prototype);
    CreateArcObject(nullptr, &square, 0, 360, &chart->toolTable[5].prototype);
}

} // namespace

int16_t InitChartComponent(intptr_t* slot) {
    Handle globals = NewChartHandle(sizeof(ChartGlobals));
    if (!globals) return kChartMemoryShort;
    *slot = intptr_t(globals);
    // The slot is filled before the checks below, so an early return leaves the globals reachable
    // for a later shutdown, and another initialisation finds them and makes nothing.
    SetChartState(globals);
    ChartGlobals* chart = ChartState();
    TbxGetPort(&chart->enginePort);
    chart->nesting = 0;

    ReadMachineFacts();
    chart->commandSource = kCommandFromNothing;
    HostGetEngineInfo();
    if (chart->engineVersion < kChartMinimumEngineVersion) return kChartEngineTooOld;
    SysEnvRec environment{};
    TbxSysEnvirons(1, &environment);
    // LoadMenus depends on this to choose between colour and plain menus.
    chart->colorMode = environment.hasColorQD;
    if (TbxFreeMem() < kChartMinimumFreeBytes) return kChartMemoryShort;

    ReadComponentSettings();
    chart->areaList = 0;
    chart->currentArea = 0;
    chart->defaultArea = 0;
    chart->busyNesting = 0;
    chart->clipboardObjects = chart->clipboardText = chart->clipboardFieldRefs = 0;
    chart->scrapCount = TbxInfoScrap();
    if (chart->usePalette) chart->palette = TbxGetNewPalette(kWindowPalette);
    chart->importFileTypes[0] = chart->importFileTypes[1] = MakeFourCharCode("PICT");
    TbxSetFractEnable(0);
    ReadGlobalSettings(chart);
    LoadMenus(chart);
    MakeToolTable(chart);
    // Last, because a new area is appended to the list cleared above and its defaults read the
    // preferences and the font from the globals.
    CreateOffscreenArea(&chart->defaultArea);
    return 0;
}

namespace {

void ShutDownChartComponent(ChartGlobals* chart) {
    // Clipboard and areas go first, while the menus and the palette still exist.
    ClearClipboardState();
    ReleaseChartAreasAtShutdown();
    if (chart->palette) TbxDisposeHandle(chart->palette);
    chart->palette = 0;
    if (chart->offscreenPort) TbxDisposeGWorld(chart->offscreenPort);
    chart->offscreenPort = nullptr;
    DisposeChartHandle(chart->errorTable);
    chart->errorTable = 0;
    for (Handle& menu : chart->menus) {
        if (menu) {
            // The menu lets go of the component's drawing procedure before it is disposed of.
            TbxSetMenuDefinition(menu, nullptr);
            TbxDisposeMenu(menu);
        }
        menu = 0;
    }
    // Cleared only once no menu refers to them.
    chart->paletteMenuProc = chart->patternMenuProc = chart->lineWidthMenuProc = nullptr;
}

} // namespace

// The caller's slot decides which globals the call works on. -1 starts and -2 ends the component;
// 1 is an area event, -6 to -4 are area calls and 2 to 32767 are routines. Other selectors do
// nothing but still pass through the nesting count. Without globals, all but -1 return at once.
extern "C" void ChartAreaEntry(int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer) {
    if (selector == -1) {
        // Initialisation leaves the answer alone: the host collects the
        // answers of its broadcast. A second one while running makes nothing.
        if (!globalSlot || IsValidHandle(SlotHandle(globalSlot))) return;
        InitChartComponent(globalSlot);
        return;
    }
    const Handle globals = SlotHandle(globalSlot);
    SetChartState(globals);
    ChartGlobals* chart = ChartState();
    if (!chart) return;
    // Noted anew on each call, since the caller's current port can differ from one call to the
    // next.
    TbxGetPort(&chart->enginePort);
    if (selector == -2) {
        ShutDownChartComponent(chart);
        // The chart pointer leads into this block, so the shutdown that uses it must be over. With
        // the slot then at 0, a later initialisation can start afresh.
        DisposeChartHandle(globals);
        *globalSlot = 0;
        SetChartState(0);
        return;
    }
    ++chart->nesting;
    // Kept in a local, so each nested call remembers its own area.
    const Handle areaAtEntry = chart->currentArea;
    if (selector == 1) {
        HandleChartAreaEvent(block);
    } else if (selector >= -6 && selector <= -4) {
        DispatchChartAreaCall(selector, block, answer);
    } else if (selector >= 2 && selector <= 32767 && chart->ready) {
        chart->commandSource = kCommandFromRoutine;
        RunChartCommand(selector, block, answer);
    }
    // A call made while another runs (a routine sent by an application
    // method the component itself called) leaves the outer call's area
    // current.
    SetChartState(globals);
    // The command may have shut the component down; then there is no count left to lower.
    chart = ChartState();
    if (!chart) return;
    // The outermost call has a count of 1 and leaves current whatever area it chose; a call inside
    // it has 2 and puts the earlier area back. If that area has been closed meanwhile,
    // SetCurrentArea finds it in no list and leaves none current.
    if (chart->nesting > 1 && areaAtEntry) SetCurrentArea(areaAtEntry);
    --chart->nesting;
}

void CallChartRoutine(int32_t routine, void* arguments, intptr_t* answer) {
    // Going through the entry gives the component's own calls the same nesting count and area
    // restoring as the engine's.
    ChartAreaEntry(routine, arguments, ChartGlobalSlot(), answer);
}
