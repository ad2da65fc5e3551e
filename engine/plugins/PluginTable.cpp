// The plug-in table and the routine table: built at each database open from
// the chart component and the libraries of the program's plug-in folder,
// read for the life of the database, freed when it closes.
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "engine/services/MainLoop.h"
#include "engine/services/ResourceByteOrder.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/chart/ChartComponent.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "engine/db/Users.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FileFind.h"
#include "platform/win32/Libraries.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr FourCharCode kBundleType = MakeFourCharCode("QBNX");
constexpr FourCharCode kStringListType = MakeFourCharCode("STR#");
constexpr FourCharCode kThemeFontType = MakeFourCharCode("FON#");
constexpr FourCharCode kThemeType = MakeFourCharCode("THM#");
constexpr FourCharCode kAccessGroupType = MakeFourCharCode("grac");
constexpr FourCharCode kCpelType = MakeFourCharCode("CPEL");
constexpr FourCharCode kPluginFileType = MakeFourCharCode("QZPX");
constexpr FourCharCode kWindowsFolderCode = MakeFourCharCode("WQZX");
// A record is a name in the first 62 bytes and a 16-bit resource file number at offset 62.
constexpr int32_t kCpelRecordSize = 64;
constexpr int16_t kRoutineGrowth = 100;
// The texts of the routine registration and of the plug-ins menu.
constexpr int16_t kPrototypeAlerts = 162;
constexpr int16_t kPluginsMenuTexts = 163;
// The error list's texts of a plug-in that cannot be used and of duplicates.
constexpr int16_t kPluginErrorText = 100;
constexpr int16_t kDuplicateErrorText = 1;
constexpr int16_t kDuplicatePluginCode = -9983;
// The add-on library beside the program.
constexpr char kAddOnLibrary[] = "EMBEDKIT.so";

PluginHostState& H() { return GetPluginHostState(); }

// The byte order of a plug-in's resource file until its library says
// otherwise: the shell's rules for toolbox resource files, but a plug-in's
// 'FON#' is one theme byte a routine, with nothing to turn.
uint8_t FlipPluginFileResource(int16_t direction, ResType type, int32_t size, void* data) {
    if (type != kThemeFontType) FlipResourceByteOrderOfType(direction, type, size, data);
    return 1;
}

// Makes a length-prefixed string of a C string. The length goes into one byte, so the text must be
// at most 255 bytes and the buffer one byte longer than the text.
const uint8_t* P(const char* text, uint8_t* buffer) {
    buffer[0] = uint8_t(std::strlen(text));
    std::memcpy(buffer + 1, text, buffer[0]);
    return buffer;
}

// Copies the two bytes out, so p may be unaligned. No byte order is turned here: the data must
// already be in the machine's order.
int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Routine n, counted from 1, or null outside the table. The pointer goes straight into the
// handle's block, so it must not be kept across an append, which may resize the block.
PluginCommandEntry* RoutineAt(int16_t n) {
    PluginRoutineTables& t = H().routines;
    if (n < 1 || n > t.routineCount || !t.routines) return nullptr;
    return reinterpret_cast<PluginCommandEntry*>(TbxDeref(t.routines)) + (n - 1);
}

// The leading count word of a list. A missing or too short list and a negative count all give 0,
// so loops from 1 to the count simply do not run.
int16_t StringCount(Handle list) {
    if (!list || TbxGetHandleSize(list) < 2) return 0;
    int16_t n = Word(TbxDeref(list));
    return n < 0 ? 0 : n;
}

// The letter table of prototypes: parameter kind, result kind (0: no result).
struct LetterKinds {
    uint8_t letter, parameter, result;
};
// Letters stand in upper case because FindLetter raises its argument first. The two kinds can
// differ: "&B" stores parameter kind 20 while ":B" gives result kind 1.
constexpr LetterKinds kLetters[] = {
    {'8', 14, 14}, {'B', 20, 1}, {'D', 6, 6},   {'H', 17, 17}, {'I', 1, 1},  {'L', 2, 2},
    {'N', 13, 13}, {'O', 16, 16}, {'P', 9, 9},  {'R', 18, 13}, {'S', 4, 4},  {'T', 5, 5},
    {'X', 19, 0},  {'Y', 15, 0},  {'Z', 11, 0},
};
const LetterKinds* FindLetter(uint8_t c) {
    c = UpperCaseChar(c);
    for (const LetterKinds& k : kLetters)
        if (k.letter == c) return &k;
    return nullptr;
}

// Items used by AddPluginRoutine: 1 for a parameter too many, 2 for an unknown parameter letter, 3
// for a bad result letter.
void AlertWithName(int16_t item, const uint8_t* name) {
    uint8_t text[256];
    GetIndexedString(text, kPrototypeAlerts, item);
    BuildPString(text, 256, {text, name});
    ShowAlert(text);
}

// The cut of a name to at most n bytes that splits no double-byte character.
void CutName(uint8_t* name, const uint8_t* text, int32_t length, int16_t n) {
    // The name buffer needs n + 1 bytes. The plain byte cut comes first; TruncatePString is needed
    // only when something was cut off, as only then can a character have been split.
    int32_t take = std::min<int32_t>(length, n);
    name[0] = uint8_t(take);
    std::memcpy(name + 1, text, size_t(take));
    if (take < length) TruncatePString(name, n);
}

// Makes room for one more entry. With 100 routines in a 7600-byte block, the next needs 7676
// bytes, so the block grows to 15200. On false nothing may be appended.
bool GrowRoutineTable() {
    PluginRoutineTables& t = H().routines;
    const int32_t needed = int32_t(t.routineCount + 1) * int32_t(sizeof(PluginCommandEntry));
    if (!t.routines) {
        t.routines = TbxNewHandleClear(int32_t(kRoutineGrowth * sizeof(PluginCommandEntry)));
        return t.routines != 0;
    }
    if (TbxGetHandleSize(t.routines) >= needed) return true;
    TbxSetHandleSize(t.routines, TbxGetHandleSize(t.routines) + int32_t(kRoutineGrowth * sizeof(PluginCommandEntry)));
    return TbxMemError() == noErr;
}

void DisposeThemeLists(PluginEntry& e) {
    if (!e.themeLists) return;
    // The number of lists comes from the block's size, four bytes a handle, and a list that could
    // not be allocated is a 0 to step over. Clearing the fields afterwards makes a second call
    // harmless.
    const int32_t n = TbxGetHandleSize(e.themeLists) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle list;
        std::memcpy(&list, TbxDeref(e.themeLists) + 4 * i, 4);
        if (list) TbxDisposeHandle(list);
    }
    TbxDisposeHandle(e.themeLists);
    e.themeLists = 0;
    e.themeCount = 0;
}

// Frees what an entry holds and forgets it.
void ReleaseEntry(PluginEntry& e) {
    DisposeThemeLists(e);
    // Kind 0 marks an empty slot, and the chart component's instance word is a marker rather than
    // a library handle, so neither may reach FreeLibraryHandle.
    if (e.kind != 0 && e.instance != kNoLibraryInstance && e.instance != 0)
        FreeLibraryHandle(reinterpret_cast<void*>(e.instance));
    e.instance = 0;
    // The chart holds -1 and an empty slot 0; neither is an open file.
    if (e.resFile > 0) TbxCloseResFile(e.resFile);
    e.resFile = -1;
}

std::string FolderPathOf(int16_t folderKind) {
    // The program's own folder stands in for the structure's: a folder of
    // data never supplies code. The Windows-directory folder is not searched.
    if (folderKind != kStructurePluginFolder) return {};
    OSErr err = noErr;
    FolderSpec* folder = GetPluginFolderName(kProgramPluginFolder, kWindowsFolderCode, &err);
    if (!folder) return {};
    // Trailing slashes go because the callers add their own before a file name; a path that is
    // just "/" keeps it. An empty path, returned above, means that nothing is searched.
    std::string path = folder->AnsiName();
    delete folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The names of the files of type 'QZPX' in a folder, in name order.
std::vector<std::string> PluginFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    win32::WIN32_FIND_DATAA found;
    win32::HANDLE search = win32::FindFirstFileA((folder + "/*").c_str(), &found);
    if (search == win32::INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) continue;
        FSSpec location;
        // The folder's names are in the Windows set already.
        if (TbxPathToFSSpec((folder + "/" + found.cFileName).c_str(), &location) != noErr) continue;
        FInfo info{};
        // The file type decides, not the extension, so a file with another type or unreadable
        // information is passed over without a message.
        if (TbxFSpGetFInfo(&location, &info) == noErr && info.fdType == kPluginFileType) names.push_back(found.cFileName);
    } while (win32::FindNextFileA(search, &found));
    win32::FindClose(search);
    // The order in which a folder lists its files is up to the file system. Sorting keeps plug-in
    // and routine numbers the same from one load to the next while the files stay the same.
    std::sort(names.begin(), names.end());
    return names;
}

// Enters the built-in chart like a library, but with no library handle and no resource file of its
// own. It must be appended before any other plug-in, since ChartAreaRoutine expects it as number
// 1.
void EnterChartComponent() {
    PluginEntry chart{};
    uint8_t name[32];
    P("QZ Chart", name);
    std::memcpy(chart.name, name, sizeof chart.name);
    chart.bundleId = kChartBundleId;
    chart.routineListId = kChartBundleId;
    chart.routineBase = H().routines.routineCount;
    chart.kind = kChartPluginKind;
    chart.codeResourceWord = 2;
    chart.allowed = 1;
    chart.resFile = -1;
    chart.instance = kNoLibraryInstance;
    chart.entry = ChartAreaEntry;
    // Takes up the value the last release saved, so the chart's data carries over from one load to
    // the next.
    chart.globalSlot = H().chartGlobals;
    const int16_t plugin = AppendPluginEntry(chart);
    if (!plugin) return;
    // The chart has no file to select, so its prototypes are found through whichever resource file
    // is current; LoadPlugins restores the caller's one before this call.
    const int16_t count = StringCount(TbxGetResource(kStringListType, kChartBundleId));
    for (int16_t n = 1; n <= count; ++n) {
        uint8_t prototype[256];
        GetIndexedString(prototype, kChartBundleId, n);
        AddPluginRoutine(kChartBundleId, plugin, n, prototype);
    }
    LoadPluginResources(plugin, 0);
}

// The engine's standard bar takes the menu list shown now.
void CopyShownBarToStandard(Handle standard) {
    Handle shown = TbxGetMenuBar();
    if (!shown) return;
    // The standard list is resized and overwritten in place, so its handle stays the same for
    // whoever holds it. The copy that TbxGetMenuBar made is disposed of here.
    TbxSetHandleSize(standard, TbxGetHandleSize(shown));
    if (TbxMemError() == noErr) std::memcpy(TbxDeref(standard), TbxDeref(shown), size_t(TbxGetHandleSize(shown)));
    TbxDisposeHandle(shown);
}

// Inserts the menu at the end of the engine's standard bar, leaving the bar
// shown as it was.
void InsertIntoStandardBar(Handle menu) {
    Handle standard = EngineMenuBarList(1);
    // Without a standard bar the menu simply goes into the bar now shown.
    if (!standard) {
        TbxInsertMenu(menu, 0);
        return;
    }
    // TbxInsertMenu works on the current menu list, so the standard one is made current for the
    // insertion, copied back to its handle, and then the list saved here is restored.
    Handle saved = TbxGetMenuBar();
    TbxSetMenuBar(standard);
    TbxInsertMenu(menu, 0);
    CopyShownBarToStandard(standard);
    if (saved) {
        TbxSetMenuBar(saved);
        TbxDisposeHandle(saved);
    }
}

} // namespace

// --- The table ---

PluginRoutineTables& GetPluginRoutineTables() { return H().routines; }

namespace {
// Apart from the host's state, which a reset starts afresh: a count begun
// again could meet a line that kept a routine under the old one.
uint32_t gRoutineTablesStamp = 1;
} // namespace

uint32_t RoutineTablesStamp() { return gRoutineTablesStamp; }

void NoteRoutineTablesChanged() {
    // The unsigned count wraps to 0 after 4294967295; 1 takes its place so that 0 stays free.
    if (++gRoutineTablesStamp == 0) gRoutineTablesStamp = 1;
}

int16_t PluginCount() { return H().pluginCount; }

// The bound is the number of loaded plug-ins, not the size of the table, so unused slots cannot be
// reached and the answer is null once the tables are released.
PluginEntry* GetPluginEntry(int16_t k) {
    PluginHostState& h = H();
    return k >= 1 && k <= h.pluginCount ? &h.plugins[size_t(k - 1)] : nullptr;
}

int16_t PluginTableCapacity() { return int16_t(H().plugins.size()); }

void BeginPluginTables(int16_t capacity) {
    // The 'CPEL' table is read just before the plug-ins load: it stays.
    PluginRoutineTables& t = H().routines;
    const Handle cpel = t.cpel;
    const int16_t cpelCount = t.cpelCount;
    // ReleasePluginTables disposes of the 'CPEL' handle it finds and resets the whole structure.
    // Hiding the handle first and putting it back afterwards, with its count, is what lets it
    // survive.
    t.cpel = 0;
    ReleasePluginTables();
    t.cpel = cpel;
    t.cpelCount = cpelCount;
    // The table gets its full size here, at least one slot. Appending later fills slots without
    // resizing the vector, which keeps entry addresses valid during the load.
    H().plugins.assign(size_t(std::max<int16_t>(capacity, 1)), PluginEntry{});
    H().pluginCount = 0;
}

// Copies the entry into the next free slot; changes the caller makes to its own copy afterwards do
// not reach the table. On 0 the caller still owns the resource file and must close it.
int16_t AppendPluginEntry(const PluginEntry& entry) {
    PluginHostState& h = H();
    if (size_t(h.pluginCount) >= h.plugins.size()) return 0;
    h.plugins[size_t(h.pluginCount)] = entry;
    NoteRoutineTablesChanged();
    return ++h.pluginCount;
}

intptr_t* ChartGlobalSlot() { return &H().chartGlobals; }

int16_t ChartAreaRoutine() {
    const PluginEntry* chart = GetPluginEntry(1);
    if (!chart || chart->bundleId != kChartBundleId) return 0;
    const int16_t routine = int16_t(chart->routineBase + 1);
    const PluginCommandEntry* entry = RoutineAt(routine);
    // If the chart registered no routine, the number after its base belongs to the next plug-in;
    // checking the owner keeps that one from being taken for the chart's.
    return entry && entry->plugin == 1 ? routine : 0;
}

// --- Folders ---

FolderSpec* GetPluginFolderName(int16_t folderKind, FourCharCode folderCode, OSErr* error) {
    // Special folders 6 to 11: the structure's, the Windows directory's and
    // the program's, each with its Windows and its other plug-in folder.
    static const int16_t kSpecial[3] = {6, 10, 8};
    FolderSpec* folder = nullptr;
    if (folderKind >= 0 && folderKind <= 2) {
        // The Windows folder is the first of each pair. Kind 1 with 'WQZX' asks for special folder
        // 10, and with another code for 11.
        const int16_t other = folderCode == kWindowsFolderCode ? 0 : 1;
        folder = GetSpecialFolder(int16_t(kSpecial[folderKind] + other), 0);
    }
    // The caller may pass null when it needs no error code; a kind outside 0 to 2 also ends as a
    // missing folder.
    if (error) *error = folder ? OSErr(noErr) : kPluginFolderMissing;
    return folder;
}

int16_t CountPluginsInFolder(int16_t folderKind) {
    // One more than the files found, which are capped at 1000 so the sum fits 16 bits; an empty or
    // unsearched folder still counts 1.
    return int16_t(1 + std::min<size_t>(PluginFilesIn(FolderPathOf(folderKind)).size(), 1000));
}

void RegisterPluginsInFolder(int16_t folderKind) {
    const std::string folder = FolderPathOf(folderKind);
    for (const std::string& name : PluginFilesIn(folder)) LoadPlugin(folder, name, folderKind);
}

// --- Loading ---

void LoadCpelTable() { ReadCpelTable(GetResource(kCpelType, 0, 0)); }

// Replaces the table with a private copy of the records. The old table goes first, so a missing or
// short resource leaves none rather than a stale one.
void ReadCpelTable(Handle resource) {
    PluginRoutineTables& t = H().routines;
    NoteRoutineTablesChanged();
    if (t.cpel) TbxDisposeHandle(t.cpel);
    t.cpel = 0;
    t.cpelCount = 0;
    const int32_t size = resource ? TbxGetHandleSize(resource) : 0;
    if (size < 2) return;
    int16_t count = Word(TbxDeref(resource));
    // The stored count is held to the records that really fit. A 200-byte resource claiming 5 has
    // room for (200 - 2) / 64 = 3, so 3 are kept.
    count = int16_t(std::clamp<int32_t>(count, 0, (size - 2) / kCpelRecordSize));
    if (count == 0) return;
    Handle copy = TbxNewHandle(count * kCpelRecordSize);
    if (!copy) return;
    std::memcpy(TbxDeref(copy), TbxDeref(resource) + 2, size_t(count) * kCpelRecordSize);
    for (int16_t i = 0; i < count; ++i) {
        // The last word starts as -1, no resource file, whatever the resource held, until
        // BindCpelEntries finds a loaded plug-in of that name.
        const int16_t none = -1;
        std::memcpy(TbxDeref(copy) + i * kCpelRecordSize + 62, &none, 2);
    }
    t.cpel = copy;
    t.cpelCount = count;
}

void BindCpelEntries(const uint8_t* name, int16_t resFile) {
    PluginRoutineTables& t = H().routines;
    NoteRoutineTablesChanged();
    // The search does not stop at a match: each record with the name gets the file, and a later
    // plug-in of the same name overwrites an earlier one's number.
    for (int16_t i = 0; i < t.cpelCount && t.cpel; ++i) {
        uint8_t* record = TbxDeref(t.cpel) + i * kCpelRecordSize;
        uint8_t entryName[64];
        CopyPString(record, entryName, 62);
        if (ComparePStrings(entryName, name) == 0) std::memcpy(record + 62, &resFile, 2);
    }
}

void ShutDownPlugins() {
    // The tables must outlive this loop, because a broadcast needs the entry and its library still
    // loaded.
    for (int16_t k = PluginCount(); k >= 1; --k) BroadcastPluginSelector(kPluginShutDown, k);
    ReleasePluginTables();
}

// Rebuilds both tables in a fixed order: shut down what is loaded, size the table, enter the
// chart, then the folders' libraries and the add-on library, and last derive the theme lists and
// the menu from the finished routine table.
void LoadPlugins() {
    const int16_t saved = TbxCurResFile();
    // Plug-ins still loaded (an open without the close before it) are told
    // first, as a close would have told them.
    if (PluginCount() > 0) ShutDownPlugins();
    // The table cannot grow later, so its size is settled first. With 3 files in the first folder
    // and the second not searched, it is 4 + 1 + 11 = 16 slots, which leaves room for the chart
    // and the add-on library.
    BeginPluginTables(int16_t(CountPluginsInFolder(kStructurePluginFolder) +
                              CountPluginsInFolder(kSystemPluginFolder) + 11));
    TbxUseResFile(saved);
    EnterChartComponent();
    RegisterPluginsInFolder(kStructurePluginFolder);
    RegisterPluginsInFolder(kSystemPluginFolder);
    LoadPlugin(win32::GetProgramFolder(), kAddOnLibrary, kStructurePluginFolder);
    // LoadPlugin leaves the plug-in's resource file current, so the caller's file is put back
    // before the menu's title is looked up.
    TbxUseResFile(saved);
    H().routines.menu = 0;
    RegisterPluginCommands();
    PluginRoutineTables& t = H().routines;
    // Gives back the unused part of the last growth step: 7 routines end at 532 bytes. Room for
    // one entry is kept even when there are none.
    if (t.routines) TbxSetHandleSize(t.routines, std::max<int32_t>(t.routineCount, 1) * int32_t(sizeof(PluginCommandEntry)));
    ResetRoutineIndex();
}

// Checks the resource side first and loads code only for a plug-in that has a bundle and a
// prototype list, is not shadowed and got a slot. Each way out before the end closes the resource
// file; after success the table entry owns the file and the library.
void LoadPlugin(const std::string& folder, const std::string& fileName, int16_t folderKind) {
    if (folder.empty() || fileName.empty()) return;
    const std::string path = folder + "/" + fileName;
    // The resource file beside the library: its name with the extension
    // replaced by "RSR", in the same folder.
    FSSpec file{};
    const OSErr located = TbxPathToFSSpec(path.c_str(), &file);
    // A file that is not found still gives a usable location, from which the resource file's name
    // is formed.
    if (located != noErr && located != fnfErr) return;
    const int16_t resFile = OpenResourceFileWithExtensionEx(file.vRefNum, file.parID, file.name, fsCurPerm);
    if (resFile <= 0) return;
    // The engine's rules read the bundle and the prototypes; a library's own
    // byte-order routine takes over once it is loaded.
    TbxSetResFileFlipProc(resFile, FlipPluginFileResource);
    // The Get1 calls below look in the current file alone, so a bundle of another open file cannot
    // be mistaken for this plug-in's.
    TbxUseResFile(resFile);
    Handle bundle = TbxGet1IndResource(kBundleType, 1);
    int16_t bundleId = 0, listId = 0;
    uint8_t name[256] = {0};
    // The id of the prototype list is the word at offset 8, hence the minimum of 10 bytes. A
    // shorter bundle leaves the id and the name empty.
    if (bundle && TbxGetHandleSize(bundle) >= 10) {
        ResType type;
        TbxGetResInfo(bundle, &bundleId, &type, name);
        listId = Word(TbxDeref(bundle) + 8);
    }
    Handle list = bundle ? TbxGet1Resource(kStringListType, listId) : 0;
    if (!bundle || !list || IsPluginShadowed(bundleId, folderKind)) {
        TbxCloseResFile(resFile);
        return;
    }

    PluginEntry e{};
    CopyPString(name, e.name, 32);
    e.bundleId = bundleId;
    e.routineListId = listId;
    e.routineBase = H().routines.routineCount;
    e.declinesMemoryRequests = 1;
    e.kind = kLibraryPluginKind;
    e.codeResourceWord = 2;
    e.resFile = resFile;
    e.folderKind = folderKind;
    if (bundleId < kFirstFreeBundleId) {
        // The access group is looked up under the prototype list's id, not the bundle's. Without
        // such a resource the group stays 0, which admits everybody.
        Handle group = GetResource(kAccessGroupType, listId, 0);
        if (!group) group = TbxGetResource(kAccessGroupType, listId);
        if (group && TbxGetHandleSize(group) >= 4) std::memcpy(&e.accessGroup, TbxDeref(group), 4);
    }
    e.allowed = IsCurrentUserInGroup(int16_t(e.accessGroup)) ? 1 : 0;
    const int16_t plugin = AppendPluginEntry(e);
    if (!plugin) {
        TbxCloseResFile(resFile);
        return;
    }

    void* library = LoadLibrarySilently(path.c_str());
    if (!library) {
        uint8_t pathText[256];
        if (path.size() <= 255) library = LoadLibraryFromPString(P(path.c_str(), pathText));
    }
    auto entry = library ? reinterpret_cast<PluginEntryPoint>(GetLibraryProc(library, kPluginEntryName)) : nullptr;
    // Undoes the append. The plug-in is still the last entry, so lowering the count removes it,
    // and the emptied slot no longer names the file and library released here.
    if (!entry) {
        TbxCloseResFile(resFile);
        if (library) FreeLibraryHandle(library);
        H().plugins[size_t(plugin - 1)] = PluginEntry{};
        --H().pluginCount;
        ShowErrorText(kPluginErrorText, -1);
        return;
    }
    // The table holds a copy of e, so the library and entry point have to be written to the slot
    // itself.
    PluginEntry& added = H().plugins[size_t(plugin - 1)];
    added.instance = reinterpret_cast<intptr_t>(library);
    added.entry = entry;
    if (auto swap = reinterpret_cast<ResourceFlipProc>(GetLibraryProc(library, kPluginSwapResourcesName)))
        TbxSetResFileFlipProc(resFile, swap);
    // Binding waits until the library is known to work; otherwise a record could keep the number
    // of a file that was closed again.
    BindCpelEntries(added.name, resFile);

    // The count before this plug-in's routines is the base from which its theme bytes are matched
    // to routine numbers.
    const int16_t before = H().routines.routineCount;
    TbxUseResFile(resFile);
    const int16_t count = StringCount(list);
    for (int16_t n = 1; n <= count; ++n) {
        uint8_t prototype[256];
        GetIndexedString(prototype, listId, n);
        AddPluginRoutine(listId, plugin, n, prototype);
    }
    LoadPluginResources(plugin, before);
}

// Takes a prototype apart and appends it. "Scale(&L;&T):R" gives the name "Scale", parameter kinds
// 2 and 5, a count of 2 and result kind 13. An empty prototype, or a table that cannot grow, adds
// nothing and tells the caller nothing.
void AddPluginRoutine(int16_t listId, int16_t plugin, int16_t routine, const uint8_t* prototype) {
    if (!prototype || prototype[0] == 0) return;
    if (!GrowRoutineTable()) return;
    NoteRoutineTablesChanged();
    PluginRoutineTables& t = H().routines;
    PluginCommandEntry e{};
    e.listId = listId;
    e.plugin = plugin;
    e.routine = routine;

    // The parameter scan overwrites each '&', so it works on a copy and leaves the caller's
    // prototype as it was.
    uint8_t text[256];
    std::memcpy(text, prototype, size_t(prototype[0]) + 1);
    const int32_t length = text[0];
    const uint8_t* chars = text + 1;
    const uint8_t* open = static_cast<const uint8_t*>(std::memchr(chars, '(', size_t(length)));
    const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(chars, ':', size_t(length)));
    if (!open && !colon) {
        CutName(e.name, chars, length, 30);
    } else {
        // The name ends at the parenthesis when there is one, else at the colon, so "Count:L" is
        // named "Count".
        const uint8_t* end = open ? open : colon;
        CutName(e.name, chars, int32_t(end - chars), 29);
    }
    // A leading '%' hides the routine; a leading '_' hides it and makes it a menu item. The mark
    // stays in the stored name.
    if (e.name[0] >= 1 && e.name[1] == '%') e.unlisted = 1;
    if (e.name[0] >= 1 && e.name[1] == '_') e.unlisted = e.menuItem = 1;

    int16_t count = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[1 + i] != '&') continue;
        text[1 + i] = '*';
        // The kind is the letter right after the '&'; an '&' at the very end has none and is
        // reported like an unknown letter.
        const LetterKinds* kind = i + 1 < length ? FindLetter(text[2 + i]) : nullptr;
        if (count >= kMaxRoutineParameters) {
            AlertWithName(1, e.name);
        } else if (!kind) {
            // A bad letter takes no place in the declaration, so the parameters after it move up
            // by one.
            AlertWithName(2, e.name);
        } else {
            e.declaration[count++] = kind->parameter;
        }
    }
    if (colon) {
        const int32_t at = int32_t(colon - chars);
        const LetterKinds* kind = at + 1 < length ? FindLetter(chars[at + 1]) : nullptr;
        // X, Y and Z are valid for parameters but have result kind 0, so as a result they raise
        // the alert and the routine stays a procedure.
        if (kind && kind->result) e.resultType = kind->result;
        else AlertWithName(3, e.name);
    }
    e.parameterCount = count;
    // A routine with parameters is listed whatever its first character. RegisterPluginCommands
    // then passes it over for the menu, which takes unlisted routines.
    if (count != 0) e.unlisted = 0;
    std::memcpy(TbxDeref(t.routines) + size_t(t.routineCount) * sizeof e, &e, sizeof e);
    ++t.routineCount;
}

// Sorts a plug-in's routines into one list per theme. Byte i of 'FON#' is the theme of routine
// base + i: with base 12, a third byte of 2 puts routine 15 on the second list. Lacking either
// resource, the plug-in has no themes and its listed routines go to the no-theme list.
void LoadPluginResources(int16_t plugin, int16_t base) {
    PluginEntry* e = GetPluginEntry(plugin);
    if (!e) return;
    DisposeThemeLists(*e);
    const int16_t saved = TbxCurResFile();
    // The chart has no file of its own, so its two resources are sought from the current file.
    if (e->resFile > 0) TbxUseResFile(e->resFile);
    Handle fonts = TbxGetResource(kThemeFontType, e->bundleId);
    Handle themes = TbxGetResource(kThemeType, e->bundleId);
    TbxUseResFile(saved);
    if (!fonts || !themes) return;
    const int16_t themeCount = std::min<int16_t>(StringCount(themes), 1000);
    if (themeCount <= 0) return;
    Handle lists = TbxNewHandleClear(themeCount * 4);
    if (!lists) return;
    for (int16_t t = 0; t < themeCount; ++t) {
        // An empty list is just a zero count word. If the allocation fails, 0 is stored and the
        // loop below skips that theme.
        Handle list = TbxNewHandleClear(2);
        std::memcpy(TbxDeref(lists) + 4 * t, &list, 4);
    }
    e->themeLists = lists;
    e->themeCount = themeCount;
    const int32_t bytes = TbxGetHandleSize(fonts);
    const int16_t routines = int16_t(H().routines.routineCount - base);
    // Stops at the shorter of the two, so surplus bytes are ignored and routines without a byte
    // join no list.
    for (int32_t i = 1; i <= bytes && i <= routines; ++i) {
        const uint8_t theme = TbxDeref(fonts)[i - 1];
        // Themes count from 1; 0 or a number past the last theme leaves the routine off the lists.
        if (theme < 1 || theme > themeCount) continue;
        Handle list;
        std::memcpy(&list, TbxDeref(lists) + 4 * (theme - 1), 4);
        if (!list) continue;
        const int16_t n = Word(TbxDeref(list));
        // A list of n numbers takes (n + 1) * 2 bytes, and one more number makes it n + 2 words:
        // with n = 3 the block becomes 10 bytes and the new number goes to offset 8. If it cannot
        // grow, the count is untouched and the list stays consistent.
        TbxSetHandleSize(list, (n + 2) * 2);
        if (TbxMemError() != noErr) continue;
        const int16_t routine = int16_t(base + i);
        std::memcpy(TbxDeref(list) + 2 + 2 * n, &routine, 2);
        const int16_t grown = int16_t(n + 1);
        std::memcpy(TbxDeref(list), &grown, 2);
    }
}

// Derives the no-theme list, the theme totals and the plug-ins menu from the finished tables, so
// it must run after the last plug-in is loaded.
void RegisterPluginCommands() {
    PluginRoutineTables& t = H().routines;
    if (t.noThemeList) TbxDisposeHandle(t.noThemeList);
    t.noThemeList = 0;
    t.noThemeCount = 0;
    std::vector<int16_t> noTheme;
    for (int16_t r = 1; r <= t.routineCount; ++r) {
        const PluginCommandEntry* e = RoutineAt(r);
        const PluginEntry* p = GetPluginEntry(e->plugin);
        // A plug-in with any theme keeps its routines out of this list, even a routine that its
        // theme bytes left unplaced.
        if (!e->unlisted && (e->plugin == 0 || !p || p->themeCount == 0)) noTheme.push_back(r);
    }
    if (!noTheme.empty()) {
        t.noThemeList = TbxNewHandle(int32_t(noTheme.size() * 2));
        if (t.noThemeList) {
            std::memcpy(TbxDeref(t.noThemeList), noTheme.data(), noTheme.size() * 2);
            t.noThemeCount = int16_t(noTheme.size());
        }
    }
    t.allThemeCount = 0;
    for (int16_t k = 1; k <= PluginCount(); ++k) t.allThemeCount = int16_t(t.allThemeCount + GetPluginEntry(k)->themeCount);
    t.themeTotal = int16_t(t.allThemeCount + t.noThemeCount);

    bool anyItem = false;
    for (int16_t r = 1; r <= t.routineCount && !anyItem; ++r) anyItem = RoutineAt(r)->menuItem != 0;
    // The theme counts are complete by now; without a menu item there is just no menu to build.
    if (!anyItem) return;

    uint8_t title[256];
    GetIndexedString(title, kPluginsMenuTexts, 1);
    Handle menu = TbxNewMenu(kPluginsMenuId, title);
    if (!menu) return;
    t.menuItemCount = 0;
    int16_t sumbril = 0, glassmere = 0;
    uint8_t sumbrilName[32], glassmereName[32];
    P("QZ Sumbril", sumbrilName);
    P("QZ Glassmere", glassmereName);
    for (int16_t r = 1; r <= t.routineCount; ++r) {
        const PluginCommandEntry* e = RoutineAt(r);
        if (!e->unlisted || !e->menuItem) continue;
        const PluginEntry* p = GetPluginEntry(e->plugin);
        // Items of a plug-in the current user may not use are left out; a routine that belongs to
        // no plug-in needs no such check.
        if (e->plugin != 0 && !(p && p->allowed)) continue;
        uint8_t item[32];
        // Copies from the second character on to drop the '_' mark: "_Open" appears as "Open".
        CopyPSubstring(item, 32, e->name, 2, 30);
        TbxAppendMenu(menu, item);
        ++t.menuItemCount;
        // Remembers the item's position, counted from 1 in the menu as built so far.
        if (CompareVariableNames(item, sumbrilName) == 0) sumbril = t.menuItemCount;
        if (CompareVariableNames(item, glassmereName) == 0) glassmere = t.menuItemCount;
    }
    InsertIntoStandardBar(menu);
    t.menu = menu;
    // When both items are present, the first of the two names gives way. Deleting after the loop
    // keeps the remembered positions right while the menu is filled; the items below it move up by
    // one.
    if (glassmere && sumbril) {
        TbxDelMenuItem(menu, sumbril);
        --t.menuItemCount;
    }
}

void RemovePluginsMenu() {
    PluginRoutineTables& t = H().routines;
    if (!t.menu) return;
    Handle standard = EngineMenuBarList(1);
    // TbxDeleteMenu works on the current menu list, so the standard bar has to be the current one
    // first.
    if (standard) SwitchMenuBar(1);
    TbxDeleteMenu(kPluginsMenuId);
    RequestMenuBarUpdate();
    // The menu leaves the bar before it is disposed of; the other way round the bar would still
    // refer to freed memory.
    TbxDisposeMenu(t.menu);
    t.menu = 0;
    t.menuItemCount = 0;
    // Stores the shortened list as the standard bar, which would otherwise bring the disposed menu
    // back when next shown.
    if (standard) CopyShownBarToStandard(standard);
}

bool IsPluginShadowed(int16_t bundleId, int16_t folderKind) {
    if (bundleId >= kFirstFreeBundleId) return false;
    for (int16_t k = 1; k <= PluginCount(); ++k) {
        const PluginEntry* e = GetPluginEntry(k);
        // The first entry with the id decides. One loaded from a lower folder kind hides the new
        // plug-in; one of the same kind does not, so both load and CheckDuplicatePlugins reports
        // them.
        if (e->bundleId == bundleId) return e->folderKind < folderKind;
    }
    return false;
}

void CheckDuplicatePlugins() {
    // Starting at 2 with j below i compares each pair once. The first clash ends the check, so one
    // message is shown however many there are.
    for (int16_t i = 2; i <= PluginCount(); ++i)
        for (int16_t j = 1; j < i; ++j) {
            const PluginEntry* a = GetPluginEntry(i);
            const PluginEntry* b = GetPluginEntry(j);
            if (a->bundleId == b->bundleId && a->bundleId < kFirstFreeBundleId) {
                ShowErrorText(kDuplicateErrorText, kDuplicatePluginCode);
                // The engine cannot tell which of the two the application
                // means: it quits. The open under way is the start-up
                // process's; the main loop quits at its next step.
                gMainLoop.quitRequested = 1;
                if (ProcessRecord* self = CurrentProcessRecord()) self->abort = 1;
                return;
            }
        }
}

void ReleasePluginTables() {
    PluginHostState& h = H();
    for (int16_t k = 1; k <= h.pluginCount; ++k) {
        PluginEntry& e = h.plugins[size_t(k - 1)];
        // The chart's value is saved before its slot disappears; EnterChartComponent hands it to
        // the next load.
        if (e.bundleId == kChartBundleId) h.chartGlobals = e.globalSlot;
        ReleaseEntry(e);
    }
    // Pointers got from GetPluginEntry end here.
    h.plugins.clear();
    h.pluginCount = 0;
    PluginRoutineTables& t = h.routines;
    for (Handle* handle : {&t.routines, &t.cpel, &t.noThemeList})
        if (*handle) TbxDisposeHandle(*handle);
    // The menu handle outlives the reset because the menu may still be in a menu bar;
    // RemovePluginsMenu needs the handle to take it out and dispose of it.
    Handle menu = t.menu;
    t = PluginRoutineTables{};
    t.menu = menu;
    ResetRoutineIndex();
}

// --- Selector 169 ---

void GetPluginCodeResourceSelector(int16_t, EngineCallbackBlock* block) {
    // The block carries both request and answer: long1 comes in as the plug-in's number and goes
    // out as its bundle id, so the entry is looked up before anything is written.
    const PluginEntry* e = GetPluginEntry(int16_t(block->long1.Get()));
    if (!e || block->long1.Get() > 32767) {
        // An unknown plug-in is answered with cleared fields and an empty name, so nothing of the
        // request is left to be read as a result.
        block->long1.Set(0);
        block->long2.Set(0);
        block->long3.Set(0);
        block->long4 = 0;
        block->handle.Set(0);
        block->text[0] = 0;
        return;
    }
    // The chart component's code is part of the program, with no code
    // resource to load: its entry stands in as a library's does.
    block->long2.SetPointer(reinterpret_cast<void*>(e->entry));
    block->handle.SetPointer(reinterpret_cast<void*>(e->globalSlot));
    block->long3.Set(e->codeResourceWord);
    block->long4 = e->resFile;
    block->long1.Set(e->bundleId);
    CopyPString(e->name, block->text, 32);
}
