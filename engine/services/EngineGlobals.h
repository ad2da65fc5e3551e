// The engine's once-per-run start-up state: its settings file, the font
// settings every list and form starts from, the named constants each
// database open loads, and the cache area's memory.
#pragma once

#include <string>

#include "engine/core/Values.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <vector>

// The five font values: the list font and size, a second size of the list
// font, the other font and its size.
struct FontSettings {
    int16_t listFont;
    int16_t listSize;
    int16_t listSecondSize;
    int16_t otherFont;
    int16_t otherSize;
};

// The engine's default list font as the list displays read it: 'INT4' 0
// unscaled (the list font and list size, words 0 and 2), the flag that takes
// the dialog font instead and that font (words 5 and 6), and two flags that
// together force font 0 (words 7 and 8). Set at start-up.
struct EngineFontSettingsRecord {
    int16_t font;
    int16_t size;
    int16_t useDialogFont;
    int16_t dialogFont;
    int16_t forceFont0;
    int16_t forceFont0Also;
};

// One named constant of a 'QZK#' list, with where it was defined.
struct NamedConstant {
    uint8_t name[81];
    TypedValue value;
    int16_t resourceId;
    int16_t item;
};

struct CacheAreaMemory {
    void* block = nullptr;
    int32_t size = 0;
    int32_t lockedSize = 0;
    bool global = false;
};

inline constexpr uint32_t kEngineVersion = 0xF0010674u;
inline constexpr uint32_t kEngineSecondVersion = 0xF0010671u;
inline constexpr uint32_t kEngineDataMarker = 0x44440502u;

struct ShellGlobals {
    // The engine version number start-up stores (the commands report it).
    uint32_t engineVersion = kEngineVersion;
    // The engine option that draws controls in the system's button colours.
    uint8_t systemColorOption = 0;
    // The program's file name (length-prefixed), stored at start-up.
    uint8_t applicationName[256] = {};
    // Set when the user dragged the shell's main window.
    uint8_t mainWindowMovedMark = 0;
    FontSettings fonts = {1, 9, 12, 1, 9};
    EngineFontSettingsRecord fontRecord = {1, 9, 0, 0, 0, 0};
    // Line heights the default fonts measure to (the other font, the list
    // font, the list font at its second size).
    int16_t otherLineHeight = 0;
    int16_t listLineHeight = 0;
    int16_t thirdLineHeight = 0;
    std::vector<NamedConstant> constants;
    // The creator code and data marker start-up sets.
    FourCharCode creator = 0;
    uint32_t dataMarker = 0;
    // Where the cache area's memory came from: locked page-aligned memory
    // (its page-rounded size and how much of it is locked, 0 when locking
    // was refused) or a fixed global block.
    CacheAreaMemory cacheMemory;
    // The start-up state InitEngineGlobals sets.
    // The engine's resource-state record (10 bytes, its first word 2).
    Handle resourceState = 0;
    uint32_t doubleClickTime = 0;
    // The stack figure every new process record takes over.
    int32_t processDefault = 0;
    // The scheduler's shared table, cleared at start-up.
    std::vector<int16_t> sharedTable;
    // The 36 patterns of the system pattern list (8 bytes each; zeros when
    // the list is missing).
    uint8_t systemPatterns[36][8] = {};
    // The hierarchical lists' triangles: pointing right and pointing down.
    Point rightTriangle[3] = {};
    Point downTriangle[3] = {};
    // The nine bytes of communication defaults ('COM#' 8; zeros without it).
    uint8_t communicationDefaults[9] = {};
    // Masks for n = 0..31: the low 32 - n bits set, and the high n + 1 bits set.
    uint32_t lowMasks[32] = {};
    uint32_t highMasks[32] = {};
    // The start of the current flush interval (ticks).
    uint32_t flushIntervalStart = 0;
    // Full-screen height above 479.
    uint8_t largeScreen = 0;
    // The cleared 512-byte menu slot table.
    Handle menuSlotTable = 0;
    // The empty window rectangle new windows start from.
    Rect emptyWindowRect = {};
    // The engine callback entry handed to plug-ins.
    void (*pluginCallback)(int16_t selector, void* block) = nullptr;
    // The marker of a real that holds no value (a quiet NaN).
    double nullReal = 0;
    // The largest 16- and 32-bit values.
    int16_t largestShort = 0;
    int32_t largestLong = 0;
    // A cleared 40-byte handle.
    Handle clearedHandle = 0;
    // Compiled code's calls of plug-in routines, by name and by number.
    void (*pluginRoutineByName)(const uint8_t* name) = nullptr;
    void (*pluginRoutineByNumber)(int16_t bundleId, int16_t routine) = nullptr;
    // The process that drains the notification queue: 0, any process (the
    // shell names none).
    int16_t notificationOwnerProcess = 0;
    // Set while the user process runs the user environment's event loop.
    int16_t userEnvironment = 0;
};
extern ShellGlobals gShell;
void ResetShellGlobals();
// Frees what InitEngineGlobals allocated (the program ends).
void ReleaseEngineGlobals();


// An integer of section "QZ" of "QZ.INI" (the engine's settings file in the
// configuration folder); the default when the key is missing.
int32_t ReadEngineIniInt(const char* key, int32_t defaultValue);

// The wildcard of the toolbox and double-byte comparisons: '@' until the
// start-up reads it.
uint8_t& WildcardChar();
// Reads it: the first character of item 3 of 'STR#' 106; '@' when missing.
void LoadWildcardCharacter();

// The plug-in folder names that special folders 6 to 11 use: the Windows
// plug-in folder and the other one, empty until read.
extern uint8_t WindowsPluginFolderName[64];
extern uint8_t OtherPluginFolderName[64];
// Reads them: items 1 and 2 of 'STR#' 10135, "MacQZX" and
// "WinQZX" when missing, at most 33 characters each.
void LoadPluginFolderNames();

// Other font 4 and list font 3 become 1 (double-byte text: a list font 1
// becomes 0); unless flag is 1 the three sizes are scaled by 4/3 into screen
// units.
void NormalizeFontSettings(int16_t flag);
// The structure's 'xfon' 0 when it has one (then MeasureDefaultFonts).
void LoadFontSettings();
// Writes the five values and flag 1 into the structure's 'xfon' 0; 0 or the error.
OSErr StoreFontSettings();
void MeasureDefaultFonts();
EngineFontSettingsRecord* EngineFontSettings();
// Takes the font settings from 'INT4' 0 (InternationalValues): the five
// values, normalised with 1024, and the record above.
void TakeInternationalFontSettings();

// Splits "name:value" or "name:value:type" into a constant; false (nothing
// defined) for an item without ":".
bool ParseConstantItem(const uint8_t* item, NamedConstant* constant);
// Defines the constants of every 'QZK#' list of the resource chain from the
// structure's file down (an id below 15000 counts only the first time).
void LoadConstantLists();
const NamedConstant* FindNamedConstant(const uint8_t* name);
// Releases the constants (the database closes).
void FreeNamedConstants();

// The cache area for a database open: 'mem!' -2 bytes (4 MB when it cannot
// be read), at least 64 KB, rounded down to 2 KB. The memory is first
// page-aligned memory locked in physical memory (unlocked when the system
// refuses the lock); without it a fixed global block, retried 32 KB smaller
// when the memory cannot be had. 0, or -108 below 64 KB. FreeCacheArea
// gives the memory back the way it came.
OSErr AllocateCacheArea();
// The size the area is asked for first.
int32_t CacheAreaRequestSize(int32_t configured);

// The two 32-entry mask tables of the record bitmaps.
void FillMaskTables(uint32_t* lowMasks, uint32_t* highMasks);

// The callbacks compiled code is given: entry 1, then the routines in their
// fixed order (the memory calls, an empty slot, the stack-space query, the
// beep, a further toolbox routine, the debug-string call, the built-in
// command dispatcher, the resource manager's get and release, the compiler
// message display, the plug-in routine calls by name and by number), then
// the addresses of the method-call state's globals. Slots are pointer-size;
// an empty slot is null.
struct CompiledCodeCallbackTable {
    int32_t first = 0;
    void* routines[25] = {};
    void* globals[15] = {};
};
enum CompiledCodeRoutineSlot {
    kCallbackNewHandle, kCallbackNewHandleClear, kCallbackDisposeHandle, kCallbackBlockMove,
    kCallbackSetHandleSize, kCallbackMemError, kCallbackRecoverHandle, kCallbackNewPtr, kCallbackDisposePtr,
    kCallbackHLock, kCallbackHUnlock, kCallbackHGetState, kCallbackHSetState, kCallbackGetHandleSize,
    kCallbackEmpty, kCallbackStackSpace, kCallbackSysBeep, kCallbackFurtherToolbox, kCallbackDebugStr,
    kCallbackDispatcher, kCallbackGetResource, kCallbackReleaseResource, kCallbackCompilerMessage,
    kCallbackPluginByName, kCallbackPluginByNumber
};
// The globals' slots that are filled: the running method's frame, the
// real-comparison tolerance and the current table context.
enum CompiledCodeGlobalSlot { kCallbackCurrentFrame, kCallbackTolerance = 13, kCallbackTableContext = 14 };
CompiledCodeCallbackTable& CompiledCodeCallbacks();
void FillToolboxCallbackTable();

// The engine's global start-up: its resource-derived tables and names, the
// state words, the font settings and the memory-shortage callback.
void InitEngineGlobals();
// The engine's standard colours (white, the greys, the highlight and text
// colours) that its drawing reads; set by InitEngineGlobals.
void InitStandardColors();

// The engine's preferences folder: the folder named by string 10 of 'STR#'
// 10135 ("QZ" when missing) in the user's configuration folder, made when
// missing; the program's own folder when it cannot be made.
std::string EnginePreferencesFolder();
// Opens the two preference files, strings 1 and 2 of 'STR#' 2 with the
// extension ".RSR": the first made when missing and opened for reading and
// writing in the preferences folder, the second opened read only from
// there, else from the program's folder. The current resource file stays
// as it was. Answers the first file's reference number (-1 when it could
// not be opened).
int16_t OpenPreferenceFiles();
// Their reference numbers (-1 when not open).
int16_t PreferenceFileRef();
int16_t SecondSettingsFileRef();
// Closes both (when open).
void ClosePreferenceFiles();

// The engine's replacement of the toolbox's font-information call: the
// toolbox's answer, then the line-step adjustment InstallDeferredCallbacks
// chose for fonts other than 0 and 3. Printing takes it out around a job
// and puts it back. Installing twice, or removing what is not installed,
// changes nothing.
void InstallToolboxPatch();
void RemoveToolboxPatch();
