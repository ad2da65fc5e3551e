// The chart component's error alerts, its own dialogs and the thin helpers
// over the windowing system that the editor uses.
//
// Errors are small positive numbers (1 to 66, texts in 'STR#' 14521, item =
// number; 20 means cancelled and is never shown) or toolbox errors
// (negative; texts in 'STR#' 14520). Every alert goes through the engine's
// alert and confirmation dialogs.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

enum : int16_t {
    kChartCancelled = 20,
    kChartErrorList = 14521,
    kToolboxErrorList = 14520,
    kChartStringList = 14510,
    kChartPromptList = 14507,
    kChartMenuTextList = 14512,
    // Alert kinds of ShowAlertText.
    kChartConfirmAlert = 14531,
    kChartNoteAlert = 14532,
    // The note at shutdown about offscreen areas the application left.
    kChartLeftAreasAlert = 14536,
};

// The alert for an error number; what the engine's alert answers.
int16_t ShowChartError(ChartArea* area, int16_t number);
// The text of an error's alert (what ShowChartError shows).
void ChartErrorText(int16_t number, uint8_t* text);
// 14531: the confirmation (1 when confirmed, else 2); 14532 and 14536: a
// note (2); any other kind shows nothing and answers 2.
int16_t ShowAlertText(ChartArea* area, int16_t kind, const uint8_t* text);
int16_t ShowStringAlert(ChartArea* area, int16_t kind, int16_t index);

// --- The component's own dialogs ---
// What a dialog made by NewChartDialog carries besides the toolbox dialog.
struct ChartDialogRecord {
    WindowPtr dialog;
    QDProcs procs;
    int16_t lastKey;
    int16_t returnItem;
    uint8_t acceptedKeys[32];
    int32_t timeoutStart;
    int32_t timeoutLength;
    int16_t icon;
};
OSErr NewChartDialog(ChartArea* area, GDHandle device, int16_t id, ChartDialogRecord* storage);
void CloseChartDialog(ChartDialogRecord* storage);
// The resource error of the dialog's template, then of its item list.
OSErr CheckDialogResources(ChartArea* area, int16_t id);
// Places a 'DLOG' or 'ALRT' template on the screen (written back into the
// template) and hands the placed rectangle back.
void PlaceDialogRect(ChartArea* area, GDHandle device, FourCharCode type, int16_t id, Rect* rect);
void CenterOnScreen(ChartArea* area, GDHandle device, Rect* rect);
void SetDialogItemEnabled(WindowPtr dialog, int16_t item, bool enabled);
void SetDialogItemValue(WindowPtr dialog, int16_t item, int16_t value);
// The dialogs' bits procedure: magenta pixels (and the first magenta-like
// colour table entry) take the button face colour before drawing.
void DialogBitsProc(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                    Handle maskRegion);

// --- Pop-up menu control ---
struct PopupMenuControl {
    Handle menu;
    int16_t current;
    Rect box;
    Rect textRect;
    Rect arrowRect;
    uint8_t leftToRight;
    uint8_t noText;
    uint8_t enabled;
    uint8_t dimmed;
    int16_t labelWidth;
};
Handle NewPopupMenuControl(Handle menu, int16_t current, const Rect* rect, int16_t labelWidth, bool keepWidth,
                           bool noText);
void DrawPopupMenuControl(Handle control);
// The item chosen (it becomes the current one), 0 when none.
int16_t TrackPopupMenuControl(Handle control);

// --- Colours ---
// The colour of item `index` of a colour menu (packed): with more than 8
// colours shown, palette entry index - 1; else the basic colours 1 to 7 and
// the colour picker for 8. Option held on a colour machine opens the
// picker from the item's colour. False when nothing was chosen.
bool GetPaletteColor(ChartArea* area, int16_t index, uint32_t* packed);
// The toolbox colour picker from a colour; false when cancelled.
bool AskColor(ChartArea* area, uint32_t start, uint32_t* packed);
void SystemColorRGB(int16_t index, RGBColor* color);
void PackColorRef(uint32_t colorRef, RGBColor* color);

// --- Short lists: an int32 count, then int16 entries ---
OSErr NewShortList(int32_t count, Handle* list);
OSErr ResizeShortList(Handle list, int32_t count);

// --- Area helpers ---
void ReapplyScrollPosition(ChartArea* area);
Point GetDefaultAreaSize();
void GetAreaContentRect(ChartArea* area, Rect* rect);
void GetAreaNameForCopy(ChartArea* area, uint8_t* name);
bool GetMenuItemFontNumber(ChartArea* area, int16_t item, int16_t* font, Handle menu);
void ScreenDepthChanged(ChartArea* area, int32_t colors);

// --- Window helpers ---
void GetParentWindowRect(WindowPtr window, Rect* rect);
void BeginMenuClickForwarding(ChartArea* area);
void EndMenuClickForwarding();
void ShowHelpIndex(const char* helpFile);
bool IsWindows4OrLater();
void GetDefaultGuiFontName(uint8_t* name);
int16_t GetSystemFontSize();
// The point size of the interface font's pixel height (after version 4).
int16_t SystemFontSizeForHeight(int32_t height);
