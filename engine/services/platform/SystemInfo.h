// Facts about the system and the engine's blocks outside the toolbox heap:
// machine and user names, screen and mouse state, the version flags, the
// system colours, the print settings' method, locked memory and the
// language processes' stacks.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

// The computer and user names as strings of the toolbox set.
void GetComputerNameText(uint8_t* buffer);
void GetUserNameText(uint8_t* buffer);

// --- Screen, mouse and keyboard ---
int16_t GetMenuBarMetric();
// 1 the primary button down, 2 the secondary, 3 both (swapped buttons
// taken into account).
int16_t GetMouseButtonState();
// Bit 0 set when Caps Lock is on.
int16_t GetCapsLockState();
int32_t GetProcessorType();
int16_t GetFullScreenWidth();
int16_t GetFullScreenHeight();

// --- Version flags (computed by the first IsWindows9x) ---
struct VersionFlags {
    uint8_t computed;
    uint8_t nt;
    uint8_t version4;
    uint8_t windows9x;
    uint8_t legacy;
    uint8_t shell32;
};
extern VersionFlags gVersionFlags;
bool IsWindows9x();
bool IsWindowsNT();
bool IsLegacyWindows();
bool CanCreateDisplayContexts();

// --- System colours ---
// Packed colours (0x00BBGGRR) and the RGB records (16-bit channels) read by
// ReadSystemColors.
struct SystemColors {
    uint32_t frame, buttonShadow, buttonFace, buttonHighlight, buttonText, grayText, light3D;
    RGBColor buttonTextRGB, buttonShadowRGB, light3DRGB, buttonHighlightRGB, buttonFaceRGB, highlightRGB,
        infoBackgroundRGB;
};
extern SystemColors gSystemColors;
void ReadSystemColors();

// Stores the program's file name (its path after the last separator) as the
// application name.
void StoreProgramFileName();

// --- Settings and blocks ---
int32_t ReadProfileIntQuietly(const char* section, const char* key, int32_t defaultValue, const char* file);
// The PRINTING section of the debug settings: the method and clipping in
// force (start-up sets them; Method 0 and Clipping 3 on NT).
struct PrintingMethodState {
    int32_t method = 0;
    int32_t clipping = 3;
    bool optionChanged = false;
    intptr_t keptOption = 0;
};
extern PrintingMethodState gPrintingMethod;
void SetupPrintingMethod(bool starting);
uint32_t GetPageSize();
// The library lets go of what it made for the engine's print record, then
// the record's 120 bytes are copied into the engine's print record handle.
void SetPrintRecordData(const void* record);
// A committed block of size rounded up to whole pages, locked in memory when
// the system allows (*lockedSize the rounded size, else 0: the block works
// unlocked). Null when no block could be had.
void* AllocateLockedMemory(int32_t size, int32_t* lockedSize);
// Unlocks, decommits and releases a block of AllocateLockedMemory; the
// working set shrinks by the locked size.
void FreeLockedMemory(void* address, int32_t size, int32_t lockedSize);
// A non-relocatable block (language process stacks).
void* NewBlock(int32_t size);
void DisposeBlock(void* block);
