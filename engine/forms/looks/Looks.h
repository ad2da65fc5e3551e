// The looks: five complete appearances in which forms and engine dialogs
// draw their controls and frames. Whatever draws a button, check box, frame,
// pop-up box, indicator or dialog background while a look is in force fills
// a LookMessage and hands it to the current look (CallCurrentLook) or to the
// look procedure of its object; the look draws, tracks, colours or answers.
//
// "Appearance" means three things in this engine: the five looks here
// (AppearanceLook1 to AppearanceLook5), the framework's appearance objects
// (GetAppearance(0..4), whose colours the looks ask for), and the triangle
// appearance of a hierarchical list. The names keep each meaning.
//
// Looks 1 to 3 share one set of part routines (column 0 to 2); look 4 has
// its own, and look 5 forwards every message to look 4, differing only in
// its number and in the framework appearance object that colours it.
//
// Picture recording: InstallPictureSpoolProcs and RemovePictureSpoolProcs
// bracket a recording so that the picture's data is appended by the engine
// to the picture's handle, which grows in steps of 4096 bytes.
#pragma once

#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Presentation.h"

// --- The message block ---
enum : int16_t {
    kLookStartUp = 0,
    kLookShutDown = 1,
    kLookPartStrings = 2,
    kLookDrawPart = 3,
    kLookTrackPart = 4,
    kLookPartColors = 5,
    kLookFocusFlag = 6,
};
enum : uint8_t {
    kLookEnabled = 0x02,
    kLookFocused = 0x08,
    kLookLive = 0x10,
    kLookDefault = 0x20,
    kLookStrictTrack = 0x40,
    kLookThreeState = 0x80,
};
enum : int16_t {
    kLookBackgroundPart = 0,
    kLookLinePart = 1,
    kLookRectPart = 2,
    kLookGroupPart = 3,
    kLookPushButtonPart = 4,
    kLookRadioPart = 5,
    kLookCheckBoxPart = 6,
    kLookRadioPairPart = 7,
    kLookEntryFramePart = 8,
    kLookOvalPart = 9,
    kLookRoundRectPart = 10,
    kLookBarPart = 11,
    kLookRulerPart = 12,
    kLookDialPart = 13,
    kLookPopUpPart = 14,
    kLookBevelButtonPart = 15,
    kLookButtonGridPart = 16,
    kLookSeparatorPart = 17,
};
// Colour codes -1 to -6 name a look's own colours; 0 or more, or below -6,
// a 24-bit colour value.
enum : int32_t {
    kLookTextColor = -1,
    kLookBackgroundColor = -2,
    kLookShadowColor = -3,
    kLookHighlightColor = -4,
    kLookFaceColor = -5,
    kLookLightColor = -6,
};

// The settings of an indicator (parts 11 to 13): the scale's ends, the
// step between marks and labels (kNoValueReal: none), a fourth number the
// looks do not use, the flags (0x01 labels before the bar, 0x02 value
// labels, 0x10 scale marks) and the labels' number format.
struct IndicatorSettings {
    double minimum;
    double maximum;
    double step;
    double fourth;
    int16_t flags;
    uint8_t format[32];
};

// --- The five looks ---
int32_t AppearanceLook1(LookMessage* message);
int32_t AppearanceLook2(LookMessage* message);
int32_t AppearanceLook3(LookMessage* message);
int32_t AppearanceLook4(LookMessage* message);
int32_t AppearanceLook5(LookMessage* message);

// The procedure of look 1 to 5; -1 the preferred look's; null otherwise.
LookProc GetLookProc(int16_t number);
// The look number of a procedure: null means the current one, -1 (as a
// procedure value) the preferred one; any procedure that is no look gives 1.
int16_t GetLookIndex(void* procedure);
// The preference ('Look' 2, a look number 1 to 5); 3 without one.
int16_t GetPreferredLook();
// 255 selects the preferred look, n look n + 1; a number outside 1 to 5
// leaves no current look.
void SelectLook(uint8_t code);
// The current look procedure; null while none is selected.
LookProc CurrentLook();
// Hands the block to the current look, selected first from the
// structure's 'Look' 128 byte when none is; without one nothing is called
// and the answer is 0, so that the sender draws in its plain way.
int32_t CallCurrentLook(LookMessage* message);
// Start-up and shut-down messages to look 5 (engine start and quit).
void StartLooks();
void EndLooks();

// --- Colours ---
// Entry n (0 to 23) of the colour table of looks 4 and 5.
void GetLookColorEntry(int16_t n, RGBColor* color);
// A colour code in the column (0 to 3) of a look: -1 to -6 the look's own
// colours, any other code a 24-bit colour value.
void ResolveLookColorCode(int32_t code, int16_t column, RGBColor* color);
// The framework appearance colour of that index for the look of the
// procedure (GetLookIndex) made the port's foreground or background.
void SetForeColorFromLook(int16_t index, LookProc procedure);
void SetBackColorFromLook(int16_t index, LookProc procedure);
// A colour code resolved in the column of the procedure's look, made the
// foreground.
void SetForeColorFromCode(int32_t code, LookProc procedure);
void SaveForeBackColors(RGBColor* fore, RGBColor* back);
void RestoreForeBackColors(const RGBColor* fore, const RGBColor* back);
// Halves of the sums of the components.
RGBColor AverageColor(const RGBColor& a, const RGBColor& b);

// --- Picture recording ---
// The engine's picture-data procedure in the current port, for the time of
// a recording; null when the record cannot be allocated (nothing is then
// installed).
struct PictureSpoolRecord;
PictureSpoolRecord* InstallPictureSpoolProcs();
// Gives the port its own procedures back; with a picture, trims it to the
// data written (the picture is closed after, which appends its end); puts back the enclosing recording's spool state, frees the
// record and empties the slot.
void RemovePictureSpoolProcs(PictureSpoolRecord** slot, Handle picture);
// The picture-data procedure: appends to the picture recorded by the
// current port.
void SpoolPictureData(const void* data, int16_t length);

// --- Tests ---
// The last message each look (1 to 5) answered and how many since
// ClearLookCalls; look 5's messages count for look 5 only.
const LookMessage& LastLookMessage(int16_t look);
int32_t LookCallCount(int16_t look);
// The settings an indicator was last drawn with (look part 11 or 12).
const IndicatorSettings& LastIndicatorSettings();
void ClearLookCalls();
// Frees the part string lists (they are otherwise kept for the life of the
// engine); the next message 2 builds them again.
void ReleaseLookStrings();
// Leaves no look current (the state before a database opens).
void ResetCurrentLook();

// --- What the colour and drawing helpers ask of the current look ---
// Whether a look draws check boxes and radio buttons (any current look).
bool LookDrawsChoiceButtons();
// Whether a look procedure is current (it then answers colour requests).
bool CurrentLookProcedureSelected();
// The current look's number as its kind; false while no look is current
// (the plain look).
bool CurrentLookKind(int8_t* kind);
