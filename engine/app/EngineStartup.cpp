/*
 * Checks the system, starts the toolbox managers and keeps what they yield in the one record
 * gEngineStartup. A failed check shows an alert, sets the refused flag and answers false, leaving
 * it to the caller to stop. CheckSystemVersions must come before LoadEnginePalette, which loads
 * nothing until the colour-drawing flag is set. The record owns the palette handle, so the palette
 * is disposed before the handle is replaced or cleared.
 */
#include "engine/services/Alerts.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/services/EngineSettings.h"
#include "engine/app/EngineStartup.h"

#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/SystemMemory.h"

#include <algorithm>
#include <cstring>

EngineStartupState gEngineStartup;

void ReleaseEnginePalette() {
    if (gEngineStartup.palette) TbxDisposeHandle(gEngineStartup.palette);
    gEngineStartup.palette = 0;
}

void ResetEngineStartup() {
    // The palette goes first, since the assignment below overwrites the record's handle to it.
    ReleaseEnginePalette();
    gEngineStartup = EngineStartupState{};
}

namespace {

constexpr int16_t kLibraryVersionList = 164;
constexpr int16_t kMemoryList = 80;
constexpr int kLeastFreeMemoryOffset = 44;
constexpr int16_t kEnginePaletteId = 2000;

// A selector that fails answers 0, so the tests built on it come out false. The array parameter
// takes exactly four characters and the ending zero, which is why "vm  " is padded with two
// blanks.
int32_t Gestalt(const char (&selector)[5], OSErr* err = nullptr) {
    int32_t response = 0;
    OSErr result = TbxGestalt(MakeFourCharCode(selector), &response);
    if (err) *err = result;
    return result == noErr ? response : 0;
}

// The record is zeroed first, so a missing cursor leaves 68 zero bytes and a shorter one a zero
// tail; a longer one is cut to 68.
void KeepCursor(int16_t id, uint8_t* record) {
    std::memset(record, 0, 68);
    Handle cursor = TbxGetCursor(id);
    if (!cursor) return;
    TbxLoadResource(cursor);
    if (const uint8_t* p = TbxDeref(cursor))
        std::memcpy(record, p, size_t(std::clamp<int32_t>(TbxGetHandleSize(cursor), 0, 68)));
}

} // namespace

void CheckSystemVersions() {
    Gestalt("qdrw");
    int32_t system = Gestalt("sysv");
    gEngineStartup.colourDrawing = 1;
    gEngineStartup.newSystem = system >= 0x1000;
    // No movie library here: 'qtim' is not answered.
    gEngineStartup.quickTime = Gestalt("qtim") > 0;
    gEngineStartup.virtualMemory = (Gestalt("vm  ") & 1) != 0;
}

void StartToolboxManagers() {
    TbxInitGraf(nullptr);
    TbxInitWindows();
    TbxMaxApplZone();
    LoadExtensionTable();
    for (int i = 0; i < 3; ++i) TbxMoreMasters();
    gEngineStartup.freeMemoryAtStart = TbxFreeMem();
}

bool CheckToolboxLibraryVersion() {
    OSErr err = noErr;
    Gestalt("dllv", &err);
    if (err == noErr) return true;
    uint8_t text[256];
    GetIndexedString(text, kLibraryVersionList, 1);
    ShowAlert(text);
    gEngineStartup.refused = 1;
    return false;
}

bool CheckMemorySettings() {
    ApplyMemorySettingRules();
    int32_t least = 0;
    std::memcpy(&least, CustomSettings() + kLeastFreeMemoryOffset, 4);
    // Free memory as the system reports it; a system that does not say is
    // taken at its word that it has enough.
    const int64_t free = TbxSystemFreeMemory();
    // A negative answer passes the check. With 4000000 bytes asked for, 3999999 free is refused
    // and 4000000 is accepted.
    if (free >= 0 && free < least) {
        TbxSetCursor(Handle(0));
        uint8_t text[256];
        GetIndexedString(text, kMemoryList, 1);
        ShowAlert(text);
        gEngineStartup.refused = 1;
        return false;
    }
    TbxMaxApplZone();
    return true;
}

void LoadEnginePalette() {
    if (!gEngineStartup.colourDrawing) return;
    if (gEngineStartup.palette) TbxDisposeHandle(gEngineStartup.palette);
    gEngineStartup.palette = TbxGetNewPalette(kEnginePaletteId);
}

void InitToolboxManagers() {
    TbxInitFonts();
    TbxFlushEvents(-1, 0);
    TbxTEInit();
    TbxInitDialogs(0);
    TbxInitMenus();
    KeepCursor(1, gEngineStartup.iBeamCursor);
    KeepCursor(2, gEngineStartup.crossCursor);
    TbxSetStartupOption(0);
}

void TakeDrawingDefaults() {
    TbxSetCursor(Handle(0));
    FontInfo info{};
    TbxGetFontInfo(&info);
    gEngineStartup.lineHeight = int16_t(info.ascent + info.descent + info.leading);
}
