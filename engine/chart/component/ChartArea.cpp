/*
 * Keeps the component's list of areas and gives a new area its defaults. The list starts in the
 * shared globals and runs through each record's nextArea; a handle counts as an area only while
 * the walk along it finds it. NewAreaRecord links a record that InitAreaContent then fills,
 * settings block first and content last. DisposeAreaRecord unlinks and frees the record alone, so
 * the content has to be freed before it.
 */
#include "engine/chart/component/ChartArea.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kFillPatternList = 14500;
constexpr int16_t kPenPatternList = 14501;
constexpr int16_t kDefaultTextSize = 12;
constexpr int16_t kApplicationFont = 1;
constexpr int32_t kNoClick = int32_t(0x80000000);

// The 33 patterns of a 'PAT#' list into the settings block (missing ones stay
// cleared).
void ReadPatterns(ChartArea* area, int16_t id, int32_t offset) {
    Handle list = TbxGetResource(MakeFourCharCode("PAT#"), id);
    if (!list) return;
    const int32_t size = TbxGetHandleSize(list);
    int16_t count = 0;
    if (size >= 2) std::memcpy(&count, TbxDeref(list), 2);
    // Takes the smallest of the list's own count, the whole patterns its size can hold and the
    // table's 33. A 200 byte list claiming 40 gives (200 - 2) / 8 = 24. The lower limit turns a
    // negative count into none, so the copy never runs past the resource or into the next settings
    // field.
    const int32_t n = std::clamp<int32_t>(std::min<int32_t>(count, (size - 2) / 8), 0, kAreaPatternCount);
    std::memcpy(area->settings + offset, TbxDeref(list) + 2, size_t(n) * 8);
    TbxReleaseResource(list);
}

} // namespace

ChartArea* AreaRecord(Handle area) { return IsValidHandle(area) ? TbxDerefAs<ChartArea>(area) : nullptr; }

bool IsChartArea(Handle area) {
    const ChartGlobals* chart = ChartState();
    if (!chart || !area) return false;
    // Compares handles without looking into the one asked about, so a handle already disposed of
    // can be passed. A dead link ends the walk.
    for (Handle h = chart->areaList; h; h = AreaRecord(h) ? AreaRecord(h)->nextArea : 0)
        if (h == area) return true;
    return false;
}

bool SetCurrentArea(Handle area) {
    ChartGlobals* chart = ChartState();
    if (!chart) return false;
    if (IsChartArea(area)) {
        chart->currentArea = area;
        return true;
    }
    // Passing 0 therefore clears the current area.
    chart->currentArea = 0;
    return false;
}

Handle NewAreaRecord() {
    ChartGlobals* chart = ChartState();
    if (!chart) return 0;
    Handle area = NewChartHandle(sizeof(ChartArea));
    if (!area) return 0;
    // Appended at the end of the list.
    if (!chart->areaList) {
        chart->areaList = area;
    } else {
        // The walk reads each record unchecked: every handle in the list must be live, which is
        // why disposal unlinks before it frees.
        Handle last = chart->areaList;
        while (AreaRecord(last)->nextArea) last = AreaRecord(last)->nextArea;
        AreaRecord(last)->nextArea = area;
    }
    return area;
}

void DisposeAreaRecord(Handle area) {
    ChartGlobals* chart = ChartState();
    if (!chart || !area) return;
    // Points at the field that holds the handle, whether the list head or a predecessor's
    // nextArea, so the first area needs no case of its own.
    Handle* link = &chart->areaList;
    while (*link && *link != area) link = &AreaRecord(*link)->nextArea;
    // The successor is read while the record still exists. An area that is in no list skips this
    // but is freed all the same.
    if (*link == area) *link = AreaRecord(area)->nextArea;
    if (chart->currentArea == area) chart->currentArea = 0;
    if (chart->lastDeactivatedArea == area) chart->lastDeactivatedArea = 0;
    DisposeChartHandle(area);
}

void InitAreaSettings(ChartArea* area) {
    std::memset(area->settings, 0, sizeof area->settings);
    // Has to follow the clearing, which would wipe the view's values.
    InitViewTransform(area);
    const ChartGlobals* chart = ChartState();
    // Without globals the preferences count as off and the font falls back to the application
    // font.
    const uint8_t* preferences = chart ? chart->preferences : nullptr;
    area->settings[kSetReservedFlag] = 1;
    area->settings[kSetEditInPlace] = 1;
    area->settings[kSetAutoscroll] = 1;
    area->settings[kSetPrintAcrossFirst] = 1;
    area->settings[kSetFrameFormRect] = 1;
    // The menu band, both scroll bars, the information box and the tool
    // buttons are shown; rulers, margins, page frame and zoom box are not.
    for (int32_t option = kSetMenuBand; option <= kSetToolButtons; ++option) area->settings[option] = 1;
    area->settings[kSetFieldDisplay] = 1;
    area->settings[kSetSnapToGrid] = preferences && (preferences[1] & kPrefGridSnap) ? 1 : 0;
    // Lengths are in units of 1024 to the point, as the pen's 256 for a quarter point shows: the
    // grid step is 1 point, the corner radius below 20 and the ruler spacing 50.
    area->Put<int32_t>(kSetGridStep, 1024);
    area->Put<int32_t>(kSetLastClick, kNoClick);
    area->Put<int32_t>(kSetLastClick + 4, kNoClick);
    area->Put<int16_t>(kSetNewChartType, 2);
    area->Put<int8_t>(kSetHandleMode, 2);
    area->Put<int8_t>(kSetJustification, int8_t(TbxGetSysJust()));
    area->Put<int16_t>(kSetTextFont, chart && chart->appFont ? chart->appFont : kApplicationFont);
    area->Put<int16_t>(kSetTextFont + 2, kDefaultTextSize);
    area->Put<int16_t>(kSetTextFont + 4, 0);
    area->Put<int32_t>(kSetTextColor, 0);
    // Pen: solid black, value 10000, a quarter point wide; fill: solid, value 0.
    area->settings[kSetPen + kPaintMode] = 1;
    area->Put<int16_t>(kSetPen + kPaintValue, 10000);
    area->Put<int16_t>(kSetPen + kPenWidth, 256);
    area->settings[kSetFill + kPaintMode] = 1;
    area->Put<int16_t>(kSetFill + kPaintValue, 0);
    area->Put<int32_t>(kSetCornerRadius, 20480);
    area->settings[kSetArrowStyle] = 1;
    area->Put<int16_t>(kSetRulerSubdivisions, 10);
    area->Put<int32_t>(kSetRulerLabelStep, 50);
    area->Put<int32_t>(kSetRulerSpacing, 51200);
    ReadPatterns(area, kFillPatternList, kSetFillPatterns);
    ReadPatterns(area, kPenPatternList, kSetPenPatterns);
    area->Put<int32_t>(kSetReservedFixed, 65536);
    area->settings[kSetSaveIntoField] = preferences ? preferences[19] : 0;
    area->settings[kSetAskToSave] = 1;
}

void InitAreaContent(Handle handle, const Rect* windowRect) {
    ChartArea* area = AreaRecord(handle);
    if (!area) return;
    // Clears the whole block, including the print record's handle. That and the handles below are
    // overwritten, not freed, so an area in use must have given up its content first.
    InitAreaSettings(area);
    area->undoKind = 0;
    area->undoDone = 1;
    area->undoData = 0;
    area->selectionGroup = 0;
    area->editedText = 0;
    area->hotLinkList = 0;
    area->dropDrawingWindow = 1;
    area->printPosition = -1;
    InitAreaContentObjects(area, windowRect);
}

void MarkChartChanged(ChartArea* area) {
    area->modified = 1;
    area->unstored = 1;
}
