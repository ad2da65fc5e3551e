// The display state a command that runs a form keeps aside in its own call
// record: each nested command has its own copy, so no storage is shared.
#include "engine/lang/Commands.h"
#include "engine/services/MenuBars.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Processes.h"

#include <cstring>

namespace {
// The spare area's layout.
constexpr int kSavedSettings = 0;   // 12 bytes
constexpr int kSavedNesting = 12;   // 16-bit
constexpr int kSavedScroll = 14;    // four 16-bit words
constexpr int kSavedOffsets = 22;   // two 16-bit words
constexpr int kSavedMenuBar = 26;   // 16-bit
static_assert(kSavedMenuBar + 2 <= kCommandSpareSize);
} // namespace

void SaveProcessDisplayState(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!call || !p) return;
    uint8_t* spare = call->spare;
    std::memcpy(spare + kSavedSettings, p->formSettings, 12);
    std::memcpy(spare + kSavedNesting, &p->formNesting, 2);
    p->formNesting = 0;
    std::memcpy(spare + kSavedScroll, FormScrollOrigin, 8);
    std::memcpy(spare + kSavedOffsets, FormScroll, 4);
    // The process's menu bar of the language (its added bar).
    int16_t menuBar = ProcessAddedMenuBar();
    std::memcpy(spare + kSavedMenuBar, &menuBar, 2);
}

void RestoreProcessDisplayState(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!call || !p) return;
    const uint8_t* spare = call->spare;
    std::memcpy(p->formSettings, spare + kSavedSettings, 12);
    std::memcpy(&p->formNesting, spare + kSavedNesting, 2);
    std::memcpy(FormScrollOrigin, spare + kSavedScroll, 8);
    std::memcpy(FormScroll, spare + kSavedOffsets, 4);
    int16_t menuBar;
    std::memcpy(&menuBar, spare + kSavedMenuBar, 2);
    SetProcessMenuBar(menuBar);
}
