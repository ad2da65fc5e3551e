// A test add-on standing for the spreadsheet one: its routine "_QZ Glassmere"
// accepts the window it is opened in, and selector 2000 receives the SYLK
// text (the window's plug-in number, then the text's handle), kept in
// SpreadsheetAddOnTexts().
#pragma once

#include "engine/plugins/PluginHost.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "platform/toolbox/Memory.h"

#include <string>
#include <vector>

inline std::vector<std::string>& SpreadsheetAddOnTexts() {
    static std::vector<std::string> texts;
    return texts;
}

inline void SpreadsheetAddOnArea(int16_t*, int16_t, void** blocks, int16_t, void*) {
    if (*static_cast<int16_t*>(blocks[0]) == kExternalOpenEvent) *static_cast<int32_t*>(blocks[3]) = 77;
}

inline void SpreadsheetAddOnEntry(int32_t selector, void* block, intptr_t* slot, intptr_t* answer) {
    if (selector != 2000) return RunTestRoutine(selector, block, slot, answer);
    Handle text = *static_cast<Handle*>(static_cast<void**>(block)[1]);
    SpreadsheetAddOnTexts().emplace_back(reinterpret_cast<const char*>(TbxDeref(text)),
                                         size_t(TbxGetHandleSize(text)));
}

// Loads the add-on as plug-in 1 with the spreadsheet add-on's bundle id
// (in the test process).
inline void InstallSpreadsheetAddOn() {
    SpreadsheetAddOnTexts().clear();
    InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\015_QZ Glassmere"), {}, 0)},
                        SpreadsheetAddOnArea);
    GetPluginEntry(1)->bundleId = 12256;
    GetPluginEntry(1)->entry = SpreadsheetAddOnEntry;
}

// Closes the add-on's windows and unloads it (in the test process).
inline void RemoveSpreadsheetAddOn() {
    while (ExternalWindowCount() > 0) CloseExternalWindow(ExternalWindowAt(1), true);
    RemoveTestRoutines();
}
