// Services of the plug-in host that the utility layer reads before the host
// exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct ToolboxEvent;

// The fields of a loaded plug-in's entry read here: its bundle resource id
// (the id of its 'THM#' command-name list) and its toolbox resource file
// (-1 when it has none).
// firstCommand is the routine-table position (from 0) of its first routine.
// areaEvents is the byte that tells the plug-in wants area events.
struct PluginEntry {
    int16_t bundleId;
    int16_t resFile;
    int16_t firstCommand;
    int16_t routineCount;
    uint8_t areaEvents = 0;
};
constexpr int kPluginTableSize = 16;
// Entry k of the plug-in table (from 1); null outside the table.
PluginEntry* GetPluginEntry(int16_t k);
// The number of entries in use (1 to count); 0 until plug-ins load.
int16_t PluginCount();
void SetPluginCount(int16_t count);

// A routine a plug-in adds (76 bytes): its name, the owning plug-in entry
// (from 1, 0 none), its number within the plug-in, the parameter count, the
// result type (0: a procedure) and one declared type per parameter
// (parameter n at declaration[n - 1]).
#pragma pack(push, 2)
struct PluginCommandEntry {
    uint8_t name[32];
    int16_t plugin;
    int16_t routine;
    int16_t parameterCount;
    uint8_t resultType;
    uint8_t declaration[37];
};
#pragma pack(pop)
static_assert(sizeof(PluginCommandEntry) == 76, "a routine entry is 76 bytes");
// The routine table (a handle of PluginCommandEntry records) and the 'CPEL' 0
// table (64-byte records, the 16-bit number in the last two bytes), with
// their counts; empty until plug-ins load.
struct PluginRoutineTables {
    Handle routines = 0;
    int16_t routineCount = 0;
    Handle cpel = 0;
    int16_t cpelCount = 0;
};
PluginRoutineTables& GetPluginRoutineTables();

// Set while the engine is inside plug-in code or a toolbox event call (a
// 16-bit global; a language process carries its low byte).
extern int16_t ExternalCallFlag;


// Calls routine n (1-based in the routine table) with the addresses of its
// parameter blocks; the routine writes its results into the blocks and the
// result. The status is -1 first.
void CallPluginCommand(int16_t* status, int16_t routine, void** blocks, int16_t count, void* result);
// Tests: the routine's body until plug-ins are called (a null hook: nothing).
using PluginCommandHook = void (*)(int16_t* status, int16_t routine, void** blocks, int16_t count, void* result);
void SetPluginCommandHook(PluginCommandHook hook);


// Calls every loaded plug-in with an initialisation selector (-10: memory
// is short); true when a plug-in freed memory.
bool PluginInitBlock(int16_t selector);
// Sends a life-cycle selector (-2 shut down, -3 a process was created, -4 a
// process ends, with the running process's number) to every plug-in that
// qualifies, or to plug-in n alone; the collected answer (-1: none).
int32_t BroadcastPluginSelector(int16_t selector, int16_t plugin);
// --- Plug-in start-up at the database open, in this order ---
void LoadCpelTable();
void LoadPlugins();
void CheckDuplicatePlugins();
// Re-creates the hot links of the structure's companion file.
void ReadLksFile();

// --- Hot-link subscriptions, refresh keys and data requests ---
// The subscriptions (HotLinkSubscriber records of engine/forms/runtime/
// HotLinks.h): subscription n (1-based; null outside the list, valid until
// the list moves) and their count; the position of the last one with a key
// (0 none); a new one at the end with the key and plug-in and empty lists
// (its position, 0 when the list cannot grow); subscription n removed with
// its two handles; every one removed.
struct HotLinkSubscriber;
HotLinkSubscriber* HotLinkSubscriberAt(int16_t n);
int16_t HotLinkSubscriberCount();
int16_t FindHotLinkEntry(int32_t key);
int16_t AddHotLinkEntry(int32_t key, int16_t plugin);
void RemoveHotLinkEntry(int16_t n);
void DisposeHotLinkEntries();
// The refresh keys: areas whose key is listed get an update at their next
// service. A key is listed once; its position (1-based), 0 when absent.
void RegisterHotLinkKey(int32_t key);
int16_t FindHotLinkKey(int32_t key);
// The data requests to the plug-in that published a hot link: selector -4
// with the handle of a field's value, -5 with an open file's reference, -6
// with a subscriber key, each with the link's name and key. The data handle
// the plug-in answers (the caller's), kNoHotLinkData when it answered none.
constexpr Handle kNoHotLinkData = Handle(0xFFFFFFFFu);
Handle CallHotLinkPluginSelector4(int16_t plugin, int32_t value, const uint8_t* name, int32_t key);
Handle CallHotLinkPluginSelector5(int16_t plugin, int32_t value, const uint8_t* name, int32_t key);
Handle CallHotLinkPluginSelector6(int16_t plugin, int32_t value, const uint8_t* name, int32_t key);
// Tests: what the plug-ins answer (null: none answers).
using HotLinkRequestHook = Handle (*)(int16_t selector, int16_t plugin, int32_t value, const uint8_t* name,
                                      int32_t key);
void SetHotLinkRequestHook(HotLinkRequestHook hook);
// The number of the plug-in whose call the engine serves (0 none).
extern int16_t CallingPluginId;
// The front external window is told of the Edit menu it may adjust.
void NotifyFrontExternalWindow(Handle menu);

// The memory services offered to plug-ins: allocate (size, 0) gives a
// handle, lock and unlock pin it while its bytes are written.
struct PluginMemoryFunctions {
    Handle (*allocate)(int32_t size, int16_t flags);
    void (*lock)(Handle h);
    void (*unlock)(Handle h);
};
const PluginMemoryFunctions* PluginMemoryInterface();

// Compiled code's calls of a plug-in routine: by its encoded name, and by
// bundle id and routine number within the plug-in.
void CallPluginRoutineByName(const uint8_t* name);
void CallPluginRoutineByNumber(int16_t bundleId, int16_t routine);

// External windows of plug-ins: how many are open, the one at a position
// (1-based), and closing one (forced: the plug-in may not refuse).
int16_t ExternalWindowCount();
void* ExternalWindowAt(int16_t position);
bool CloseExternalWindow(void* window, uint8_t forced);
// Opens the external window of a plug-in area (the area's name) with the
// window type, rectangle and title; the window record's key, 0 when none
// opened. The window with a key (null when none has it).
int32_t OpenExternalWindowForArea(int16_t type, const Rect* rect, const uint8_t* title, const uint8_t* areaName);
void* FindExternalWindowByKey(int32_t key);
// The idle call of the open external windows, and the offer of an event
// to them (whether one took it).
void IdleExternalWindows();
bool OfferEventToExternalWindows(ToolboxEvent* event);
// Drops on external windows: the window's plug-in key (0 when it is no
// external window), the drop target its plug-in registered (null none), and
// a drop event handed to its plug-in, which answers in the modifiers.
int32_t ExternalWindowPluginKey(void* window);
void* ExternalWindowDropTarget(void* window);
uint16_t CallExternalWindowPlugin(void* window, ToolboxEvent* event);

// Makes the structure's resource file (or the process's own file) current.
void UseStructureResourceFile();
// Selector families of the callback entry served later; each answers -1 as a
// selector without a handler does.
struct EngineCallbackBlock;
void HandleWindowServiceSelector(int16_t selector, EngineCallbackBlock* block);
void HandleWatchAndColumnSelector(int16_t selector, EngineCallbackBlock* block);
void GetPluginCodeResourceSelector(int16_t selector, EngineCallbackBlock* block);
// The chart component's global slot (its global handle's token), kept by
// the plug-in host across databases.
intptr_t* ChartGlobalSlot();
// The routine number of the chart component's area routine (0: none).
int16_t ChartAreaRoutine();

// Sets a chart area's default options (its area data) through the chart
// component.
void SetDefaultChartOptions(Handle areaData);

