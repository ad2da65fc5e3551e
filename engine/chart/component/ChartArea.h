// The chart area record.
//
// A chart area is one document of the component in one place where it is
// shown: an object of a form, a window the engine opened for it, the chart
// editor's window, or nowhere (offscreen). Every area is one ChartArea in a
// cleared handle, locked from its creation to its disposal, chained through
// its first field into the component's area list (new areas at the end).
//
// Fields keep their order; ports, windows and controls are pointer-size,
// handles stay 32-bit tokens. The 762-byte settings block is kept as bytes,
// exactly as chart documents store it, and read through the accessors below
// at the offsets named by the constants.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>
#include <cstring>

constexpr int32_t kAreaSettingsSize = 762;
constexpr int kAreaMenuStateCount = 26;

// The kinds of area.
enum : int8_t {
    kAreaFullEditing = 0,
    kAreaButton = 1,
    kAreaInEditorWindow = 2,
    kAreaForPrinting = 3,
    kAreaOffscreen = 4,
};

// Offsets in the settings block.
enum : int32_t {
    kSetLineWidth = 1,         // int16, units
    kSetViewOrigin = 3,        // int16 h, v
    kSetUnitsOrigin = 7,       // int32 x, y
    kSetZoom = 15,             // Fixed
    kSetHScale = 19,           // Fixed, zoom << 6
    kSetVScale = 23,           // Fixed, zoom << 6
    kSetMatrix = 27,           // DrawingMatrix: flag, pad, six Fixed
    kSetPageMargins = 53,      // 4 x int16, points
    kSetPageWidth = 61,        // int32, units
    kSetPageHeight = 65,       // int32, units
    kSetPageRect = 69,         // 4 x int32, units
    kSetReservedFlag = 85,
    kSetEditInPlace = 86,
    kSetAutoscroll = 87,
    kSetRulerZeroLocked = 88,
    kSetAskTypeChange = 89,
    kSetPrintAcrossFirst = 90,
    kSetFrameFormRect = 91,
    kSetMenuBand = 92,
    kSetHScrollBar = 93,
    kSetVScrollBar = 94,
    kSetInfoBox = 95,
    kSetToolButtons = 96,
    kSetVRuler = 97,
    kSetHRuler = 98,
    kSetPageMarginsShown = 99,
    kSetPageFrameShown = 100,
    kSetZoomBox = 101,
    kSetFieldDisplay = 102,
    kSetZoomFits = 103,
    kSetCurrentTool = 104,
    kSetToolSticky = 105,
    kSetSnapToGrid = 106,
    kSetGridStep = 107,        // int32, units
    kSetLastClick = 111,       // int32 y, x
    kSetNewChartType = 119,    // int16
    kSetHandleMode = 121,      // int8
    kSetJustification = 122,   // int8
    kSetTextFont = 123,        // int16 font, size, face
    kSetTextColor = 129,       // int32, packed
    kSetPen = 133,             // pen record, 16 bytes
    kSetFill = 149,            // paint record, 14 bytes
    kSetCornerRadius = 163,    // int32, units
    kSetArrowStyle = 167,
    kSetArrowEnds = 168,
    kSetLayer = 169,           // int32
    kSetRulerSubdivisions = 173, // int16
    kSetRulerLabelStep = 175,  // int32
    kSetRulerSpacing = 179,    // int32, units
    kSetRulerLastH = 183,
    kSetRulerLastV = 185,
    kSetRulerCorner = 187,     // Rect
    kSetHRulerRect = 195,
    kSetVRulerRect = 203,
    kSetFillPatterns = 211,    // 33 x 8 bytes
    kSetPenPatterns = 475,     // 33 x 8 bytes
    kSetReservedFixed = 739,
    kSetRulerZeroX = 743,
    kSetRulerZeroY = 747,
    kSetLastObjectId = 751,
    kSetPrintRecord = 755,     // handle
    kSetSaveIntoField = 759,
    kSetAskToSave = 760,
    kSetReservedLast = 761,
};
constexpr int kAreaPatternCount = 33;

// A fill (14 bytes) and a pen (16 bytes) as kept in objects and settings.
constexpr int32_t kPaintMode = 0;
constexpr int32_t kPaintColor = 2;
constexpr int32_t kPaintValue = 6;
constexpr int32_t kPaintPattern = 6;
constexpr int32_t kPenWidth = 14;
constexpr int32_t kPaintSpecSize = 14;
constexpr int32_t kPenSpecSize = 16;

struct ChartArea {
    // Identity and placement.
    Handle nextArea;
    uint8_t viewSetUp;
    uint8_t inExternalWindow;
    uint8_t active;
    uint8_t savedActive;
    uint8_t madeByRoutine;
    uint8_t editorWanted;
    int8_t kind;
    int8_t savedKind;
    int16_t formPage;
    int16_t tableNumber;
    int16_t fieldNumber;
    GrafPtr formPort;
    GrafPtr editorWindow;
    int16_t scrollBarWidth;
    Handle vScrollBar;
    Handle hScrollBar;
    Rect layoutRect;
    GrafPtr drawingWindow;
    int32_t printPosition;
    int32_t printOffset;
    uint8_t areaName[256];
    Rect portVisRect;
    Rect formRect;
    Rect viewRect;
    // Tool row.
    uint8_t toolEnabled[7];
    Rect toolRects[7];
    Rect infoBoxRect;
    // Undo record.
    int8_t undoKind;
    uint8_t undoDone;
    Handle undoData;
    uint8_t undoExtras[18];
    // Menus and pending work.
    uint8_t menuMarkerShown;
    uint8_t menusRestricted;
    uint8_t menusStale;
    uint8_t menusStaleByEvent;
    int32_t changeFlags;
    int32_t menuStates[kAreaMenuStateCount][3];
    uint8_t hotLinksChanged;
    uint8_t duplicateOffsetSet;
    int32_t duplicateOffset[2];
    uint8_t dropDrawingWindow;
    uint8_t settings[kAreaSettingsSize];
    int16_t keyScript;
    int16_t actionCode;
    int32_t actionMask;
    uint8_t menuMethod[32];
    // Content.
    Handle editedText;
    Handle selectionGroup;
    Handle hotLinkList;
    Handle objectList;
    Handle scrollPositions;
    // Document.
    int16_t documentFile;
    int16_t documentVolume;
    uint8_t documentName[256];
    uint8_t modified;
    uint8_t unstored;
    uint8_t fieldRefsChanged;
    // Set while the content came from a document the user opened and has not
    // accepted: its charts' tips methods are not called. Never stored.
    uint8_t untrustedContent;
    // The engine was told of fields the area shows (and is told again when
    // it shows none any more).
    uint8_t fieldLinksAnnounced;
    // Drawing state.
    int16_t halfPenOffset;
    int16_t thinPenDepth;
    uint8_t logScaleMessage;
    uint8_t chartPenBlack;
    uint8_t chartPenMinWidth;
    uint8_t chartRecording;
    int16_t penCenterH;
    int16_t penCenterV;
    Handle seriesFills;
    uint8_t maskMode;
    uint8_t hitTestMode;
    uint8_t recordingMode;
    int16_t outlineDepth;
    GrafPtr savedDrawPort;
    GrafPtr tempDrawPort;
    // Document stream.
    int16_t readError;
    int16_t writeError;
    int32_t streamVersion;
    int16_t readFile;
    int16_t writeFile;
    Handle streamHandle;
    int32_t writePosition;
    int32_t writeCapacity;
    int32_t readPosition;
    int32_t readSize;
    // Palette menus.
    int32_t textColorShown;
    int32_t fillColorShown;
    int32_t penColorShown;
    int16_t markedItems[5];
    // In-area menu bar and editor.
    int16_t menuTitleSpans[6][2];
    Handle savedMenuBar;
    Handle hiddenWindows;
    int16_t frontWindowKind;
    uint8_t editorMenusOn;
    uint8_t editorSuspended;
    GrafPtr menuTrackPort;
    int16_t pressedTitle;
    int16_t installedMenuIds[25];
    uint8_t scrollBarsStale;
    // Status and tips.
    uint8_t statusText[256];
    uint8_t tipText[256];
    int16_t tipPart[2];
    Rect tipRect;
    Handle tipChart;
    uint32_t tipEnteredAt;
    uint8_t tipShown;

    // The settings block, read and written at its offsets.
    template <typename T> T Get(int32_t offset) const {
        T v;
        std::memcpy(&v, settings + offset, sizeof v);
        return v;
    }
    template <typename T> void Put(int32_t offset, T v) { std::memcpy(settings + offset, &v, sizeof v); }
};

// The record of an area handle (null for 0 or a dead handle).
ChartArea* AreaRecord(Handle area);

// Makes the area current when it is in the area list; else clears the
// current area and answers false.
bool SetCurrentArea(Handle area);
// A new area record, cleared and locked, appended to the area list; 0 when
// memory is short (the memory manager's error says why).
Handle NewAreaRecord();
// Takes the area out of the list (clearing the current area when it was
// current) and frees its record.
void DisposeAreaRecord(Handle area);
// Whether the handle is an area of the list.
bool IsChartArea(Handle area);

// Every default of a new area: the settings block and the view (below), the
// pattern tables, an empty undo record, then the content (object list,
// page geometry).
void InitAreaContent(Handle area, const Rect* windowRect);
// The settings block of a new area, as documents and routine 6 copy it.
void InitAreaSettings(ChartArea* area);
// The document changed: it is marked modified and not yet stored.
void MarkChartChanged(ChartArea* area);
