// The plug-in host: the plug-in table and the routine table built at each
// database open, the one door through which the engine enters a plug-in,
// the services around hot links, the external windows that plug-in area
// routines drive, the graph windows of the chart component and the hooks of
// the picture library window.
//
// Plug-in 1 is always the built-in chart component ("QZ Chart", bundle
// 14500): it is entered, called and broadcast to exactly like a library.
// Libraries are `.QZX` shared objects (file type 'QZPX') in the "WinQZX"
// folder beside the program, each with a companion resource file of the
// same name and the extension "RSR" holding its bundle ('QBNX'), its routine
// prototypes ('STR#'), its themes ('FON#', 'THM#') and file types ('ExtW').
// A folder of data never supplies code: the structure's own plug-in folder
// is not searched.
#pragma once

#include "engine/forms/runtime/HotLinks.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/MacTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct GrafPort;
struct ToolboxEvent;
class FolderSpec;
class FormObjectDropTarget;

// ---------------------------------------------------------------------------
// The plug-in table
// ---------------------------------------------------------------------------

constexpr int16_t kChartBundleId = 14500;
// Bundle ids from here on are never checked against 'grac', never shadowed
// and never reported as duplicates.
constexpr int16_t kFirstFreeBundleId = 15000;
constexpr int16_t kPluginsMenuId = 444;
// Menus whose choices go to the front external window.
constexpr int16_t kFirstExternalMenuId = 8192;
constexpr int16_t kLastExternalMenuId = 8447;
enum : int16_t { kChartPluginKind = 1, kLibraryPluginKind = 2 };
// The instance word of the chart component, which has no library.
constexpr intptr_t kNoLibraryInstance = -1;
// Plug-in folder kinds: beside the structure, beside the program, in the
// engine's folder of the Windows directory.
enum : int16_t { kStructurePluginFolder = 0, kProgramPluginFolder = 1, kSystemPluginFolder = 2 };
constexpr OSErr kPluginFolderMissing = 213;

// One loaded plug-in. The table is sized once per load and never moves, so
// an entry's address (and its global-data slot's) holds until the unload.
struct PluginEntry {
    uint8_t name[32];        // the bundle's resource name, up to 31 characters
    int16_t bundleId;        // 'QBNX' id (14500 for the chart component)
    int16_t routineListId;   // 'STR#' id of its prototypes
    int16_t routineBase;     // routine n of the plug-in is routine routineBase + n
    int32_t accessGroup;     // 0: everybody
    intptr_t globalSlot;     // the plug-in's own value kept between calls
    uint8_t declinesMemoryRequests; // clear: the plug-in answered 1022 to -1
    uint8_t allowed;         // the current user belongs to the access group
    int16_t themeCount;
    Handle themeLists;       // a handle of handles: int16 count, routine numbers
    int32_t codeResourceWord; // 2, handed on by selector 169
    uint8_t initialised;     // a broadcast reached it
    int16_t kind;            // kChartPluginKind or kLibraryPluginKind
    intptr_t instance;       // the library handle, kNoLibraryInstance for the chart
    PluginEntryPoint entry;
    int16_t resFile;         // its resource file, -1 none
    uint8_t version600;
    uint8_t version650;      // receives -3 and -4
    int16_t folderKind;
    uint8_t version660;      // receives the area events of forms
};

// One plug-in routine (76 bytes, as the tokenizer's lookups read them).
#pragma pack(push, 2)
struct PluginCommandEntry {
    uint8_t name[32];        // length-prefixed, at most 30 characters
    int16_t listId;          // the 'STR#' list of its prototype
    int16_t plugin;          // its plug-in (0: none)
    int16_t routine;         // its position in the list: the selector it is called with
    int16_t parameterCount;  // 0 to 25
    uint8_t resultType;      // 0: a procedure
    uint8_t unlisted;        // left out of the routine lists
    uint8_t menuItem;        // with unlisted: an item of the plug-ins menu
    uint8_t declaration[kMaxPluginParameters]; // parameter n's kind at n - 1
    uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(PluginCommandEntry) == 76, "a routine entry is 76 bytes");
constexpr int16_t kMaxRoutineParameters = kMaxPluginParameters;

// The routine table and what is built around it. Routines are numbered from
// 1 by their position; the table grows by 100 entries at a time while the
// plug-ins load and is trimmed to its count afterwards. 'CPEL' 0 of the
// structure (64-byte records; the last word receives the resource file of
// the loaded plug-in of that name) lets compiled code tell apart plug-ins
// that share a bundle id.
struct PluginRoutineTables {
    Handle routines = 0;
    int16_t routineCount = 0;
    Handle cpel = 0;
    int16_t cpelCount = 0;
    // Routines that belong to no theme (int16 routine numbers).
    Handle noThemeList = 0;
    int16_t noThemeCount = 0;
    int16_t allThemeCount = 0;  // the themes of every plug-in
    int16_t themeTotal = 0;     // those plus the no-theme routines
    // The plug-ins menu (444; 0 when no routine is a menu item).
    Handle menu = 0;
    int16_t menuItemCount = 0;
};
PluginRoutineTables& GetPluginRoutineTables();
// A count that moves whenever what a routine's name or number finds may
// change: the routine table, the plug-in table or 'CPEL' loaded, edited or
// emptied (whoever edits them in place says so, as ResetRoutineIndex does).
// What a caller keeps from a lookup (a decoded line keeps the routine its
// name found) stands while the count stays; it is never 0.
uint32_t RoutineTablesStamp();
void NoteRoutineTablesChanged();

int16_t PluginCount();
// Plug-in k (from 1); null outside the loaded ones.
PluginEntry* GetPluginEntry(int16_t k);
int16_t PluginTableCapacity();

// --- Loading (at each database open, in the open's order) ---
void LoadCpelTable();
void LoadPlugins();
void CheckDuplicatePlugins();
// The pieces of LoadPlugins. BeginPluginTables frees what a previous load
// left and sizes an empty table; AppendPluginEntry gives the new plug-in's
// number (0 when the table is full).
void BeginPluginTables(int16_t capacity);
int16_t AppendPluginEntry(const PluginEntry& entry);
// Loads the plug-in file of a folder (a full folder path ending without a
// separator) registered under a folder kind; nothing happens for a file
// without its resource file, bundle or routine list.
void LoadPlugin(const std::string& folder, const std::string& fileName, int16_t folderKind);
int16_t CountPluginsInFolder(int16_t folderKind);
void RegisterPluginsInFolder(int16_t folderKind);
// The plug-in folder of a kind: code 'WQZX' the "WinQZX" folder, 'MQZX' the
// "MacQZX" one. The folder (the caller deletes it) or null with 213.
FolderSpec* GetPluginFolderName(int16_t folderKind, FourCharCode folderCode, OSErr* error);
// Appends the routine a prototype describes (nothing for an empty one);
// bad letters and a 26th parameter are told in alerts.
void AddPluginRoutine(int16_t listId, int16_t plugin, int16_t routine, const uint8_t* prototype);
void LoadPluginResources(int16_t plugin, int16_t base);
void RegisterPluginCommands();
bool IsPluginShadowed(int16_t bundleId, int16_t folderKind);
void BindCpelEntries(const uint8_t* name, int16_t resFile);
// The 'CPEL' table from a resource's data (an int16 count, then the
// records); none when it is missing or short.
void ReadCpelTable(Handle resource);
// Frees everything the load built (libraries, resource files, tables); the
// chart component's global slot stays with its keeper.
void ReleasePluginTables();
// Sends -2 to every plug-in a broadcast reached, the last first, whether a
// database is open or not, then frees the tables.
void ShutDownPlugins();
// Takes the plug-ins menu out of the menu bar and disposes of it.
void RemovePluginsMenu();

// The keeper of the chart component's global-data slot: it survives the
// close of one database and the open of the next; every direct call of the
// component passes this address.
intptr_t* ChartGlobalSlot();
// The chart component's area routine (its first routine), 0 when none.
int16_t ChartAreaRoutine();

// Selector 169: the entry, data, code word, file, bundle and name of a plug-in.
struct EngineCallbackBlock;
void GetPluginCodeResourceSelector(int16_t selector, EngineCallbackBlock* block);

// ---------------------------------------------------------------------------
// Calling plug-ins
// ---------------------------------------------------------------------------

// Set while the engine is inside plug-in code or a toolbox event call (a
// language process carries its low byte).
extern int16_t ExternalCallFlag;
// The plug-in whose call is running (its bundle or routine list id; the
// engine callback's selector 23 and a hot link's publication read it).
extern int16_t CallingPluginId;

// The one place a plug-in is entered: the structure's resource file stands
// in for the system's and the engine's own, a plug-in the user may not use
// is not called (error -9949, unless the call is silent: the last error
// held 443), and the port is put back.
void CallPluginEntry(int16_t plugin, int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer);
// The structure's resource file, or the one the current process's print job
// began with.
void UseStructureResourceFile();
// The interpreter's call of routine n with the addresses of its argument
// blocks; the result storage (null: none) receives the result as the
// routine's result kind lays it out. The status is -1.
void CallPluginCommand(int16_t* status, int16_t routine, void** blocks, int16_t count, void* result);
// Compiled code's calls: by (encoded) name, and by bundle id and routine
// number; the arguments and answer are the compiled-code call record.
void CallPluginRoutineByName(const uint8_t* name);
void CallPluginRoutineByNumber(int16_t bundleId, int16_t routine);
struct CompiledPluginCall {
    Handle parameters = 0;   // pointer-size argument addresses
    intptr_t answer = -1;
    int16_t cpelIndex = -1;  // the 'CPEL' record the call names
};
CompiledPluginCall& GetCompiledPluginCall();
// Sends a life-cycle selector to every plug-in that qualifies (or to plug-in
// n alone) and gives the collected answer; for -3 and -4 the process number
// is the block.
int32_t BroadcastPluginSelector(int32_t selector, int16_t plugin, int32_t processNumber = 0);

// ---------------------------------------------------------------------------
// Hot links
// ---------------------------------------------------------------------------

// The area subscriptions (HotLinkSubscriber records of the form runtime's
// HotLinks.h, one handle with a count) and the refresh keys (int32 area keys
// waiting for a redraw).
struct HotLinkServiceState {
    Handle subscribers = 0;
    int16_t subscriberCount = 0;
    Handle refreshKeys = 0;
    int16_t refreshKeyCount = 0;
};
HotLinkServiceState& GetHotLinkServices();

// Refresh keys: a key is listed once; its position (1-based, the last
// occurrence), 0 when absent.
int16_t FindHotLinkKey(int32_t key);
void RegisterHotLinkKey(int32_t key);
void RemoveHotLinkKey(int16_t position);
// Subscriptions: subscription n (null outside the list; valid until the
// list moves), their count, the position of the last one with a key (0
// none), a new one at the end (its position, 0 when the list cannot grow),
// subscription n removed with its two handles, every one removed.
HotLinkSubscriber* HotLinkSubscriberAt(int16_t n);
int16_t HotLinkSubscriberCount();
int16_t FindHotLinkEntry(int32_t key);
int16_t AddHotLinkEntry(int32_t key, int16_t plugin);
void RemoveHotLinkEntry(int16_t n);
void DisposeHotLinkEntries();
// The data requests to the plug-in that published a hot link (found by its
// bundle id): -4 with the handle of a field's value, -5 with an open file's
// reference, -6 with a subscriber key, each with the link's name and key.
// The data handle the plug-in answers (the caller's); kNoHotLinkData when
// the plug-in is absent, not allowed, or left its answer slot as it was.
constexpr Handle kNoHotLinkData = Handle(0xFFFFFFFFu);
Handle CallHotLinkPluginSelector4(int16_t plugin, int32_t value, const uint8_t* name, int32_t key);
Handle CallHotLinkPluginSelector5(int16_t plugin, int32_t value, const uint8_t* name, int32_t key);
Handle CallHotLinkPluginSelector6(int16_t plugin, int32_t value, const uint8_t* name, int32_t key);
// Restores the structure's hot links from its ".lks" companion file.
void ReadLksFile();
// The same from an open file (the fuzz driver): false when the file was
// damaged, which empties the list.
bool ReadHotLinkFile(int16_t refNum);
// A closed external window's key leaves every hot link's key list; a link
// tied to a field of table 0 whose list empties is deleted.
void RemoveKeyFromHotLinks(int32_t key);

// ---------------------------------------------------------------------------
// External windows
// ---------------------------------------------------------------------------

// --- Change watches ---
// A watch a plug-in area or external window keeps: Check appends the
// watch's id to the fired-id list (a handle of 32-bit ids, made on the first
// append) when what it watches changed. Watches run only in their own
// process (an interprocess variable's watch in any).
class PluginWatch {
public:
    PluginWatch(int32_t id, int16_t process) : id_(id), process_(process) {}
    virtual ~PluginWatch() = default;
    virtual void Check(Handle* fired) = 0;
    int32_t Id() const { return id_; }

protected:
    void Fire(Handle* fired);
    int32_t id_;
    int16_t process_;
};
// Called with the window record (null for a form's area), the plug-in's
// data (the area key), the address of the fired-id list and its count.
using WatchNotifyProc = void (*)(void* window, intptr_t pluginData, Handle* ids, int32_t count);
struct WatchCollection {
    std::vector<std::unique_ptr<PluginWatch>> watches;
    WatchNotifyProc notify = nullptr;
};
// Runs every watch of every external window that has watches and a
// routine, and calls the routines of those that fired.
void CheckExternalWindowWatches();
// The watches kept for the plug-in area object (null: none).
WatchCollection* AreaWatches(Handle area);
// The plug-in area object of the current form whose key is the given one
// (0 when none).
Handle FindFormPluginArea(int32_t key);

struct ExternalWindowRecord {
    GrafPort* window = nullptr;
    uint8_t routineName[32] = {};
    int16_t routine = 0;
    int32_t areaKey = 0;         // 0 until the plug-in accepts the window
    Rect area = {};
    uint8_t drawOffscreen = 0;
    uint8_t active = 0;          // the two state flags the area drawing keeps
    uint8_t secondState = 0;
    uint32_t hotLinkCounter = 0;
    FormObjectDropTarget* viewObject = nullptr; // the drop target a plug-in registered
    void* secondObject = nullptr;
    std::shared_ptr<WatchCollection> watches; // null until a plug-in watches something
};

int16_t ExternalWindowCount();
GrafPort* ExternalWindowAt(int16_t position);
ExternalWindowRecord* GetExternalWindowRecord(int16_t position);
bool OpenExternalWindow(const uint8_t* routineName, const Rect* rect, const uint8_t* title, int16_t kind,
                        bool closeBox);
// The language's and the callback's open: the window's key, 0 when none opened.
int32_t OpenExternalWindowForArea(const uint8_t* areaName, int16_t kind, const Rect* rect, const uint8_t* title);
bool CloseExternalWindow(void* window, bool forced);
// Mode 0 opens, 1 passes the pending event record, 2 closes.
void CallExternalWindowPlugin(int16_t position, int16_t mode);
bool RouteExternalWindowEvent(ToolboxEvent* event);
void UpdateExternalWindows();
bool SendEditCommandToExternalWindow(int32_t choice);
// The front external window, when it is its process's front window, is
// told of the Edit menu it may adjust (the menu's handle is the message).
bool NotifyFrontExternalWindow(Handle menu);
bool IsExternalWindow(void* window);
int16_t FindExternalWindow(void* window);
int16_t FindExternalWindowByKey(int32_t key);
// Titles external window n and its item in the plug-ins menu.
void SetExternalWindowTitle(int16_t position, const uint8_t* title);
void DrawExternalWindow(void* window);
void ExternalWindowGrowCallback(void* event, void* data);
// Disposes of every external window without telling its plug-in (the host
// state's reset).
void DiscardExternalWindows();
void ExternalWindowUpdateCallback(void* window, void* data);
// The minimum size a window's plug-in asks for (100 by 70 without an
// answer); false when it wants no resizing.
bool AskExternalWindowMinimumSize(int16_t position, int16_t* width, int16_t* height);

// ---------------------------------------------------------------------------
// Graph windows
// ---------------------------------------------------------------------------

// The graph command's record: its answer, the language's graph type and two
// array values (EngineValueRecord layout, as the interpreter keeps them).
struct TypedValue;
struct GraphCommandRecord {
    int32_t answer;
    int16_t graphType;
    TypedValue* values;
    TypedValue* labels;
};
void OpenGraphWindow(GraphCommandRecord* record);
void OpenReportGraphWindow(TypedValue* data, TypedValue* labels, TypedValue* extra);
void SetDefaultChartOptions(int32_t areaKey);
void MapChartTypeCode(int16_t* type, int16_t* option);
// The table form: a chart of the table's category field and its value
// fields (an integer array value of field numbers) in a window of its own.
void OpenChartWindowCommand(int16_t table, int16_t type, int16_t categoryField, TypedValue* fields);
// Graph windows opened since start-up.
int32_t GraphWindowCount();

// ---------------------------------------------------------------------------
// Picture library window hooks
// ---------------------------------------------------------------------------

// There is no picture library window in this engine: the reference is
// always null and the notices have no one to tell.
void* GetOpenPluginDialog();
void NotifyPluginDialogPictures(int16_t flags);
void RefreshPluginDialogPictures(int16_t flags);
// Draws one row of a numbered list: the number right-aligned in a column
// as wide as "-99999", then the text cut to the rest of the row.
void DrawNumberedListRow(const Rect* row, int32_t number, const uint8_t* text, bool selected, bool activeList);

// The tables-and-fields list the plug-ins' table list request fills (its
// filler, shared): the table (by structure number) with its fields as
// expanded children, without the fields of the excluded types; visible
// numbering lists the visible tables and titled fields by their titles. An
// item's reference is the table's number, a field's the table's times 1000
// plus the field's. The caller disposes the list (DisposeHierList, delete).
struct HierList;
HierList* FillPluginTableList(int16_t table, bool visibleNumbering, const std::vector<uint8_t>& excludedTypes);
