// The toolbox side of the engine's start-up: the system checks, the toolbox
// managers started in their order, the engine palette and the cursors the
// engine keeps. RunEngine calls these between its own steps.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct EngineStartupState {
    // From the system checks.
    uint8_t colourDrawing = 0;
    uint8_t newSystem = 0; // 'sysv' 0x1000 or above
    uint8_t quickTime = 0;
    uint8_t virtualMemory = 0;
    // The library did not say its version: the program ends after the alert.
    uint8_t refused = 0;
    // The byte-swap descriptions did not load: their error and, for a text
    // description, the line it stopped at (0 otherwise).
    OSErr swapDescriptionsError = 0;
    int32_t swapDescriptionsLine = 0;
    Handle palette = 0;
    // The 68-byte cursor records of cursors 1 and 2.
    uint8_t iBeamCursor[68] = {};
    uint8_t crossCursor[68] = {};
    int32_t freeMemoryAtStart = 0;
    // The current font's line height (ascent + descent + leading) once the
    // engine's globals are set up.
    int16_t lineHeight = 0;
};
extern EngineStartupState gEngineStartup;
// Gives the palette back and clears the state (each run starts with it).
void ResetEngineStartup();
// The run's end: the palette goes, the flags stay readable.
void ReleaseEnginePalette();

// 'qdrw', 'sysv' and 'vm  ': the colour-drawing, new-system and
// virtual-memory flags; the QuickTime flag from the movie library's version.
void CheckSystemVersions();
// The graphics and window managers, the application zone and three more
// batches of master pointers; keeps the free memory.
void StartToolboxManagers();
// 'dllv': false (after the stop alert) when the library does not answer.
bool CheckToolboxLibraryVersion();
// With colour drawing, palette 2000 becomes the engine palette.
void LoadEnginePalette();
// After the memory partition is set: fonts, the event queue emptied, text
// editing, dialogs, menus, the two cursors kept and the start-up option 0.
void InitToolboxManagers();
// The customisation record's memory rules (EngineSettings.h); then, when
// the system's free memory (TbxSystemFreeMemory) is below the least free
// memory the record asks for, the arrow, string 1 of 'STR#' 80 in an alert
// and false: the program goes no further (the refused flag is set).
// Otherwise the application zone is prepared and the answer is true.
bool CheckMemorySettings();
// After the engine's globals: the arrow cursor, and the current font's line
// height kept.
void TakeDrawingDefaults();
