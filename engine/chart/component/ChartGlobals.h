// The chart component's global record.
//
// One record per engine, in a cleared handle locked for the component's whole
// life. The engine keeps the handle's token in the global slot it passes on
// every call of the entry; the entry points the component's one static
// pointer at the record again each time, so every part of the component
// reads its state through ChartState().
//
// Fields keep their order; ports, windows, palettes and procedures are
// pointer-size, handles stay 32-bit tokens.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

struct ChartArea;

constexpr int kChartMenuCount = 25;
constexpr int kChartToolCount = 7;
constexpr int16_t kChartResourceBase = 14500;
// The engine version the component needs at least (selector 56).
constexpr int16_t kChartMinimumEngineVersion = 1317;
// The free memory it needs to start.
constexpr int32_t kChartMinimumFreeBytes = 524288;
// Results of initialisation.
enum : int16_t { kChartEngineTooOld = 3, kChartMemoryShort = 4 };

// One tool of the editor: its class (0 selection or text, 1 drag out a copy
// of the prototype, 2 line or polygon), its resource number, two sub-kind
// bytes and the prototype object.
struct ChartTool {
    uint8_t toolClass;
    int16_t resourceId;
    uint8_t subKind[2];
    Handle prototype;
};

// The in-area menu bar's style ('MSTL').
struct AreaMenuStyle {
    int16_t barHeight;
    int16_t font;
    int16_t size;
    int16_t itemSpacing;
    int16_t baselineOffset;
    int16_t spare;
    uint8_t face;
};

// The sources of the command being run (commandSource).
enum : int16_t {
    kCommandFromNothing = 0,
    kCommandFromKey = 1,
    kCommandFromRoutine = 2,
    kCommandFromMenu = 3,
    kCommandFromDoubleClick = 4,
};

struct ChartGlobals {
    uint8_t colorMode;
    uint8_t usePalette;
    uint8_t useTempMemory;
    uint8_t useWaitNextEvent;
    int16_t trapCount;
    Rect screenRect;
    int16_t engineVersion;
    uint8_t engineFindsFiles;
    uint8_t ready;
    uint8_t toolBarHidden;
    int16_t dateOrder;
    int16_t decimalPoint;
    // Brackets of a table name (4, 5), marks of field references (6, 7),
    // the quote around document names (3), the default-item mark (1).
    int16_t separatorChars[6];
    Handle palette;
    uint8_t preferences[20];
    AreaMenuStyle areaMenuStyle;
    int16_t templateOptions;
    ChartTool toolTable[kChartToolCount];
    Handle menus[kChartMenuCount];
    int32_t menuEnableMasks[kChartMenuCount];
    uint8_t menuMultiCheck[kChartMenuCount];
    int16_t appFont;
    MenuDefinitionProc paletteMenuProc;
    // Black, red, green, blue, cyan, magenta, yellow, packed.
    uint32_t basicColors[7];
    FourCharCode importFileTypes[2];
    Handle defaultArea;
    GrafPtr enginePort;
    int16_t scriptCount;
    int16_t offscreenDepth;
    int16_t screenColorCount;
    // The component's own offscreen port (a world; it owns its storage).
    GrafPtr offscreenPort;
    int16_t nesting;
    Handle currentArea;
    Handle lastDeactivatedArea;
    Handle areaList;
    // A 32-bit count, then {32-bit process, 16-bit error} entries.
    Handle errorTable;
    int16_t lastError;
    int16_t scrapCount;
    Handle clipboardObjects;
    Handle clipboardText;
    Handle clipboardFieldRefs;
    uint8_t errorMethod[32];
    uint8_t eventMethod[32];
    int16_t untitledCount;
    int16_t busyNesting;
    int16_t commandSource;
    uint8_t clickIsDouble;
    uint8_t clickIsTriple;
    uint32_t lastClickTime;
    Point lastClickPoint;
    int16_t lineMenuFont;
    int16_t lineMenuSize;
    int16_t lineMenuRowHeight;
    int16_t paletteColorCount;
    // Columns, rows, gaps, margins, cell width and height of the colour palette.
    int16_t paletteGeometry[8];
    // The procedures of menus 19 and 21, and of menu 23.
    MenuDefinitionProc patternMenuProc;
    MenuDefinitionProc lineWidthMenuProc;
    // What the preferences dialog's preview and event procedure read while
    // it runs (the engine calls them without the caller's data): the dialog
    // and its area, the printable page, the page chosen and the largest
    // page (units), and the preview's cell size in pixels.
    struct {
        void* dialog;
        ChartArea* area;
        int32_t printableWidth, printableHeight;
        int32_t pageWidth, pageHeight;
        int32_t largestWidth, largestHeight;
        int16_t cellWidth, cellHeight;
    } preferencesDialog;
    // The corner dialog's radius in points and the alignment dialog's two
    // choices, read by their previews while they run.
    int32_t cornerDialogRadius;
    int16_t alignDialogChoices[2];
    // The depth dialog's offsets, read by its preview.
    int16_t depthDialogOffsets[2];
    // The 3D view dialog's area, chart and whole-degree angles, read by its
    // preview.
    struct {
        ChartArea* area;
        Handle record;
        int32_t angles[2];
    } viewDialog;
};

// Preference bits of byte 1.
enum : uint8_t {
    kPrefButtonInitials = 0x08,
    kPrefSmallAreaAsButton = 0x10,
    kPrefGridSnap = 0x40,
    kPrefRectangleTakesMeeting = 0x80,
};

// The record of the running component; null before initialisation.
ChartGlobals* ChartState();
// Points the static pointer at the record of a global handle (0: none).
void SetChartState(Handle globals);

// Initialisation (selector -1): makes the record, stores its handle in the
// slot and starts the component; 0, or 3 when the engine is too old or 4
// when memory is short (the component then stays not ready).
int16_t InitChartComponent(intptr_t* globalSlot);
