// The engine callback entry: the one door into the engine for code outside
// its call graph. Plug-ins call it with positive selectors, the framework's
// host bridge with negative ones (the same handlers, by absolute value), the
// chart component through its forwarder.
//
// Every call sets the block's `realFormat` to 1 and its `result` to 0, runs
// the selector's handler (1 to 530; any other selector, and one without a
// handler, answers -1) and puts back the record I/O depth, the memory
// shortage gate and the language's last error (cleared), so a handler's
// failure never stays pending for the interpreter. Nested calls are allowed:
// what a call remembers lives on its own stack.
#pragma once

#include "engine/plugins/PluginHost.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The block is declared in framework/foundation/PluginInterface.h.
struct EngineCallbackBlock;

extern "C" void PluginCallback(int16_t selector, void* block);

// The highest selector the dispatch table serves.
constexpr int16_t kLastEngineSelector = 530;

// A selector's handler: the normalised selector and the caller's block.
using EngineSelectorHandler = void (*)(int16_t selector, EngineCallbackBlock* block);

// The handler the table holds for a selector (null: none, the entry answers
// -1), and whether the process's callback hold makes the request a no-op.
EngineSelectorHandler EngineSelectorHandlerOf(int16_t selector);
bool IsSelectorHeld(int16_t selector);
// Puts a handler in the table in place of the selector's own (tests watch
// the entry around a handler this way); the previous one.
EngineSelectorHandler SwapEngineSelectorHandler(int16_t selector, EngineSelectorHandler handler);

// Answers the request as a selector without a handler does (-1): the
// handler of refused selectors, also for files that cannot include the
// block's header.
void RefuseEngineSelector(int16_t selector, EngineCallbackBlock* block);

// Turns tokenised code of the older layout (a 16-byte header, then tokens
// up to its byte count) from the file byte order to the machine's, in
// place. False when a token is of a kind that layout does not have or runs
// past the data; what was turned stays turned, so callers work on a copy.
bool SwapTokenListByteOrder(void* code, int32_t size);

// The engine's nine resource entry functions, which the framework's
// engine-served resource files call directly; registered with the host
// bridge at start-up, before the framework starts.
struct EngineResourceEntries;
const EngineResourceEntries* EngineResourceEntryTable();
void RegisterEngineResourceEntries();

// A routine a plug-in or the framework runs as a new process (85, 158).
using EngineProcessRoutine = void (*)();

// One record of the plug-in event-hook list: its key (the block's `handle`
// slot as given) and its value.
struct PluginEventHook {
    uint64_t key;
    int32_t value;
};

// The entry's own state: the flag words that selectors 39, 107 and 108 set
// and nothing else reads; each table's second record flag (selector 41),
// kept for plug-ins alone; the plug-in event-hook list, newest first; the
// backup flags (a backup control running, the backup pause flag of 140 and
// 141, and the kind of the backup process 160 started last).
// The area record selector 180 makes for a plug-in: an area of kind 100
// placed in a form or an external window, with its own region. Its first
// 176 bytes and the 16-bit word after them are what the framework's bridge
// copies out, so the record is exactly 178 bytes; it lives until the host
// state is reset.
#pragma pack(push, 2)
struct PluginRegionArea {
    int16_t kind = 100;
    Rect bounds{};              // the region's box
    int16_t externalWindow = 0; // the external window's number; 0 for a form
    uint32_t regionKind = 0;    // 'HRGN', 'MRGN' or 'RECT': what it was made from
    Handle region = 0;          // the engine's region of the area (owned)
    int32_t procedureData = 0;
    uint8_t reserved[152] = {};
    int16_t state = 0;
    PluginRegionArea() = default;
    PluginRegionArea(const PluginRegionArea&) = delete;
    PluginRegionArea& operator=(const PluginRegionArea&) = delete;
    ~PluginRegionArea();
};
#pragma pack(pop)
static_assert(sizeof(PluginRegionArea) == 178 && offsetof(PluginRegionArea, state) == 176);

struct PluginHostState {
    int16_t firstFlagWord = 0;
    int16_t secondFlagWord = 0;
    uint8_t secondRecordFlags[255] = {};
    std::vector<PluginEventHook> eventHooks;
    uint8_t backupRunning = 0;
    uint8_t backupPause = 0;
    uint8_t backupKind = 0;
    // The tool-tip flag byte of selectors 256 and 257.
    uint8_t toolTipFlag = 0;
    // The data word of the plug-in event hook: its address goes to the
    // hook's installer, selector 79 reads it.
    int32_t eventHookData = 0;
    // The plug-in table (entries 1 to pluginCount of a block sized at each
    // load, which never moves until the next), the routine table, and the
    // keeper of the chart
    // component's global slot, which outlives a database.
    std::vector<PluginEntry> plugins;
    int16_t pluginCount = 0;
    PluginRoutineTables routines;
    intptr_t chartGlobals = 0;
    CompiledPluginCall compiledCall;
    // Area subscriptions and refresh keys; the external windows; the graph
    // windows opened.
    HotLinkServiceState hotLinks;
    std::vector<ExternalWindowRecord> externalWindows;
    int32_t graphWindowCount = 0;
    // The change watches of the plug-in areas of forms, by area object.
    std::map<Handle, std::shared_ptr<WatchCollection>> areaWatches;
    // The areas selector 180 made, with the form or window they belong to.
    std::vector<std::pair<std::unique_ptr<PluginRegionArea>, const void*>> regionAreas;
};
PluginHostState& GetPluginHostState();
// Frees what the state holds (libraries, resource files, handles, windows)
// and starts it afresh.
void ResetPluginHostState();

// The registry of open engine dialogs that plug-ins run modeless: newest
// first, linked through the contexts themselves. Each registered dialog's
// handler gets the toolbox events routed to its window.
struct DialogContext;
struct ToolboxEvent;
using EngineDialogHandler = int32_t (*)(DialogContext* dialog, ToolboxEvent* event);
// Links the context at the head with its handler (nothing for a null one).
void RegisterEngineDialog(DialogContext* dialog, EngineDialogHandler handler);
void UnregisterEngineDialog(DialogContext* dialog);
// The registered dialog whose window it is; null when none.
DialogContext* FindEngineDialogOfWindow(void* window);
// Routes the event to the registered dialog of its target window: 1 when a
// dialog took it. A null event (or kind 0 or 18) goes to every visible
// registered dialog of the current process as an idle event (kind 18), and
// answers 0.
int32_t RouteEventToEngineDialog(ToolboxEvent* event);
