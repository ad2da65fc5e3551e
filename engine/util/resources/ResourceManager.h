// The engine resource manager: typed, numbered resources kept in container
// files (ResourceFile.h) that the engine opens, creates and closes.
//
// The open files form a table indexed from 1 in the order of opening, with a
// current and a default index. A lookup runs from the current file down to
// file 1; data is loaded into a handle on the first get, converted from the
// file's byte order by type and unscrambled when the entry is scrambled, and
// stays with its entry until detached, removed, purged or the file closes.
// Every call leaves its result in ResourceManagerError.
//
// Entry flags: 0x8000 locked, 0x4000 released (purgeable), 0x2000 changed
// (written at the next update), 0x1000 released at the last get, 0x0800
// scrambled (stored scrambled; lookups find it only when asked to), 0x0700
// cleared at each get, 0x00FF the use count (255 after a load, +1 a get).
//
// Scrambling is an obfuscation of packaged resources, not a protection: the
// key is a table of 16 words read from the "ScrambleKey" setting of the "QZ"
// section of QZ.INI (16 hexadecimal words; a built-in table by default), so
// anyone holding the program and its settings can read such data. Nothing
// confidential may rely on it. Files scrambled under one table read back only
// under the same table.
#pragma once

#include "engine/util/resources/ResourceFile.h"
#include "platform/toolbox/Files.h"

#include <vector>

enum : uint16_t {
    kResLocked = 0x8000,
    kResReleased = 0x4000,
    kResChanged = 0x2000,
    kResReleasedAtGet = 0x1000,
    kResScrambled = 0x0800,
    kResUseCount = 0x00FF,
};

enum : OSErr {
    kResErrBadMagic = -1,
    kResErrRefusedMagic = 4,
    kResErrTables = -2,
    kResErrNotResource = -3,
    kResErrUnknownFile = -4,
    kResErrNotFound = -5,
    kResErrNoFile = -6,
    kResErrSpace = -7,
    kResErrExists = -48,
    kResErrStopped = -128,
};

// One open file of the table.
struct ResourceFileSlot {
    ResourceFileHeader
        header;        // magic, data end, map offset, block table offset, map size (host order)
    Handle blockTable; // 32-bit bitmap offsets, one per block
    Handle bitmaps;    // one bitmap handle (or 0) per block
    uint8_t blockTableChanged;
    Handle map; // MapHeader + type-list handles
    int16_t refNum;
    uint8_t native;
    uint8_t writable;
    // Every unit below this one is in use, so a search for free space may
    // begin here: structures are filled from the front and a search from
    // the first unit would walk the full bitmaps again for each resource.
    int32_t firstFreeUnit;
};

// The manager's globals.
// files: the open-file table (index i + 1 is files[i]).
// current, defaultFile: table indices, -1 for none.
// ioResult: the result of the last file transfer.
// currentOnly: lookups search the current file only (GetResourceCurrentFile).
// dataMarker: 0x4446 once InitResourceManager ran.
// changeCounts: the root of the change-count tree (ResourceNames.h).
// key: the scrambling table.
struct ResourceChangeNode;
struct ResourceManagerState {
    std::vector<ResourceFileSlot> files;
    int16_t current = -1;
    int16_t defaultFile = -1;
    OSErr ResourceManagerError = 0;
    OSErr ioResult = 0;
    uint8_t currentOnly = 0;
    uint8_t load = 1;
    uint16_t dataMarker = 0;
    ResourceChangeNode* changeCounts = nullptr;
    uint32_t key[16] = {};
    uint8_t keyLoaded = 0;
};
extern ResourceManagerState gResources;
// Closes nothing: forgets every file (closing their references) and puts the
// state back to its load-time values (tests).
void ResetResourceManager();
// A number that moves whenever an answer of the manager may have changed, so
// that a cache built from resources can tell, by one comparison, that it is
// still good. It moves at every open, create, close, update and reset of a
// file, every add, remove, detach and change mark of a resource, every
// release (the data may then be purged and read again) and every purge that
// frees data. It never moves back, not even across a reset. A cache that
// sees it unchanged may trust what it read; one that sees it moved checks
// again (or reads again) what it holds.
uint64_t ResourceChangeCount();
// Registers a routine that empties a cache built from resources; it runs
// whenever a file closes and at a reset, so that no cache holds memory read
// from a file that is gone. Registering the same routine again does nothing.
void AddResourceCacheDropper(void (*drop)());
// The data handle a get of (type, id) would answer if it is loaded now
// (searched as GetResource searches), without loading, counting the get or
// moving the change count; 0 when the resource is absent or not loaded.
Handle LoadedResourceData(FourCharCode type, int16_t id, uint8_t withScrambled);
inline OSErr ResourceManagerError() {
    return gResources.ResourceManagerError;
}
ResourceFileSlot* ResourceFileAt(int16_t file);
// Table index of a reference number, 0 when unknown.
int16_t ResourceFileIndex(int16_t refNum);
// The current index, the default replacing an index below 1; -1 when neither.
int16_t ChooseCurrentFile();

// --- Files ---
void InitResourceManager();
int16_t OpenResourceFile(const FSSpec* location);
int16_t OpenResourceFileByPath(const char* path);
int16_t CreateResourceFile(const FSSpec* location, FourCharCode creator, FourCharCode fileType);
int16_t CreateResourceFileByPath(const char* path, FourCharCode fileType, FourCharCode creator);
void CloseResourceFile(int16_t refNum);
void UpdateResourceFile(int16_t refNum);
void UseResourceFile(int16_t refNum);
void SetDefaultResourceFile(int16_t refNum);
int16_t CurrentResourceFile();
bool IsResourceFileNative(int16_t refNum);
// False for a file opened read only, and for an unknown reference (-4).
bool IsResourceFileWritable(int16_t refNum);

// --- Resources ---
Handle GetResource(FourCharCode type, int16_t id, uint8_t withScrambled);
Handle GetResourceCurrentFile(FourCharCode type, int16_t id);
Handle GetIndexedResource(FourCharCode type, int16_t index);
Handle FindResourceHandle(FourCharCode type, int16_t id);
uint8_t SetResourceLoad(uint8_t on);
void AddResource(Handle data, FourCharCode type, int16_t id);
inline void AddResourceB(Handle data, FourCharCode type, int16_t id) {
    AddResource(data, type, id);
}
void AddResourceToFile(Handle data, FourCharCode type, int16_t id, int32_t timeStamp);
void MarkResourceChanged(Handle data);
void RemoveResource(Handle data);
void RemoveResourceById(FourCharCode type, int16_t id, uint8_t withScrambled);
void DetachResource(Handle data);
void ReleaseResource(Handle data);
void ClearResourceReleased(Handle data);
void LockResource(Handle data);
void UnlockResource(Handle data);
void MarkResourceScrambled(Handle data);
bool IsResourceScrambled(Handle data);
void GetResourceInfo(Handle data, int16_t* id, FourCharCode* type);
int32_t GetResourceHandleTimeStamp(Handle data);
// Frees released, unchanged data (passes with use counts up to 1, 2, then
// all) until more than four times bytesNeeded are freed; never the handle of
// the memory request in progress. Answers the bytes freed.
int32_t PurgeResourceData(int32_t bytesNeeded);

// --- Shared with the other parts of the manager ---
// The entry of (type, id) in a table slot; scrambled entries only when
// allowed. *list receives its type list handle. Null when absent.
ResourceEntry* FindResourceEntry(int16_t file, FourCharCode type, int16_t id, bool withScrambled,
                                 Handle* list = nullptr);
// The entry holding a data handle, searching every file from 1.
ResourceEntry* FindEntryByHandle(Handle data, FourCharCode* type = nullptr,
                                 int16_t* file = nullptr);
// The type list of a type in a slot, 0 when absent.
Handle FindTypeList(int16_t file, FourCharCode type);
int16_t MapTypeCount(Handle map);
Handle MapTypeList(Handle map, int16_t index); // 1-based
ResourceEntry* TypeListEntries(Handle list);
int32_t ReadDateTimeNow();
// Scrambles (and unscrambles: the same call) data keyed by the time stamp.
void ScrambleResourceData(uint8_t* data, int32_t size, int32_t timeStamp);
// Replaces the scrambling table (tests and start-up).
void SetScrambleKey(const uint32_t key[16]);
