// Services of the plug-in host that the utility layer reads before the host
// exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The fields of a loaded plug-in's entry read here: its bundle resource id
// (the id of its 'THM#' command-name list) and its toolbox resource file
// (-1 when it has none).
struct PluginEntry {
    int16_t bundleId;
    int16_t resFile;
};
constexpr int kPluginTableSize = 16;
// Entry k of the plug-in table (from 1); null outside the table.
PluginEntry* GetPluginEntry(int16_t k);

// Set while the engine is inside plug-in code or a toolbox event call (a
// 16-bit global; a language process carries its low byte).
extern int16_t ExternalCallFlag;

// The network component as the scheduler polls it: an event of the listening
// component (answers whether there was one), and whether work waits (2).
int16_t PollNetworkEvent(void* event);
int16_t QueryNetworkActivity();
// Tests: what QueryNetworkActivity answers.
void SetTestNetworkActivity(int16_t activity);
// Installed by a component that polls the network itself (null: none).
extern void (*NetworkPollHook)();
// Set while a network component call is in progress.
extern uint8_t NetworkCallInProgress;
// The trap A8FD handler saved when the plug-in interface patched it (null:
// not patched).
extern void* SavedTrapA8FD;
