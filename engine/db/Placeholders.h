// Services of the database engine that the utility layer calls before the
// database engine exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// A block of the cache area used like a handle, or null. While there is no
// cache area the cache is always full: with fallback set the block is a
// toolbox handle (allocated with ReserveReleaseAllowed cleared for the call
// and restored after), without it the result is null and LastToolboxError
// -108. LastToolboxError is the TbxMemError of the fallback otherwise.
Handle CacheAllocate(int32_t size, uint8_t fallback);
// The data size of a cache block or of a toolbox handle; LastToolboxError := 0.
int32_t CacheBlockSize(Handle block);
// destination := a length-prefixed string of the n bytes (n cut to 255).
void BytesToPString(const uint8_t* bytes, int32_t length, uint8_t* destination);
// Copies the characters of a length-prefixed string, without its length byte.
void PStringToBytes(const uint8_t* string, uint8_t* destination);
// The structure option that confines the wildcard to the first and last
// character of a pattern (0 until a database sets it).
extern uint8_t WildcardEndsOnly;

// --- Structure file services the engine resource manager uses ---
struct FSSpec;
// False when the file could be opened for reading and writing and its first
// byte read and written back (or the file is empty); true otherwise. The
// toolbox error stays in LastToolboxError.
bool OpenFileOrRsr(const FSSpec* location, uint8_t useRsrExtension);
// 0, fnfErr with the file location filled for a missing file in an existing
// folder, or another error.
OSErr FileSpecFromPath(const char* path, FSSpec* location);
// The full path of a file location as zero-terminated text, cut to size - 1.
void GetFullPathOfFileSpec(const FSSpec* location, char* buffer, int32_t size);
// The memory-shortage callback: frees released engine resource data first.
int32_t FreeMemoryOnShortage(int32_t bytesNeeded);
// Makes FreeMemoryOnShortage the toolbox grow-zone routine.
void InstallMemoryShortageCallback();

// The open structure: its engine resource file reference (0 when none) and
// its file location, as the database open keeps them.
extern int16_t StructureResourceRef;
extern FSSpec* StructureFileLocation;
// Opens the structure file, makes it the default file and loads its
// resource modules (LoadModules with the structure's toolbox resource file
// current); 0, the module result (alert item of 'STR#' 444 shown) or -1.
class ResourceModuleSet;
extern ResourceModuleSet* gResourceModules;
// The text of the alert the open showed last (a length-prefixed string).
extern uint8_t DatabaseOpenMessage[256];
int16_t OpenDatabase(const FSSpec* location);

// Custom titles: when the application sets them, one entry per shown table
// with the table's title and its shown fields in custom order.
struct CustomFieldTitle {
    uint8_t title[32];
    int16_t field;
};
struct CustomTitleEntry {
    int16_t table;
    uint8_t title[32];
    std::vector<CustomFieldTitle> fields;
};
// The entry of a table definition, or null; the count is 0 when custom
// titles are not in use.
const CustomTitleEntry* FindCustomTitles(Handle tableDefinition);
int16_t CustomTitleCount();
const CustomTitleEntry* CustomTitleAt(int16_t index); // 0-based, registry order
void SetTestCustomTitles(const std::vector<CustomTitleEntry>& entries);
struct HierList;
// Fills the list with the table's fields (the second kind of field list).
void BuildTableFieldList(Handle tableDefinition, HierList* list, int32_t options, const uint8_t* optionRecord);

// --- The forms list ---
// The structure's forms list: a 16-bit entry count, then entries of 270
// bytes from offset 6, each with the form's name (a 32-byte length-prefixed
// string) at its start and its resource id (16-bit) at offset 32. 0 when the
// structure has none.
constexpr int kFormsListEntriesOffset = 6;
constexpr int kFormsListEntrySize = 270;
constexpr int kFormsListIdOffset = 32;
Handle FormsList();
void SetTestFormsList(Handle list);

// --- Globals a language process carries (the scheduler switches them) ---
struct TableContext;
// The open data file's reference (0 when none) and the current segment word.
extern int16_t DataFileRefNum;
extern int32_t DataSegmentWord;
// Set when a read of the data file failed and was reported.
extern uint8_t DataErrorFlag;
// The running process's array of 255 table contexts (null when none).
extern TableContext** CurrentTableContexts;
// The status word of the last record load.
extern int16_t RecordStatus;

// Set at open when the database's strict checks are off: indexing a
// variable that is not an array is then no error.
extern uint8_t LenientIndexFlag;
// While compiled code runs, an undefined value carrying an array type
// becomes an empty array of that type; true when it did.
struct TypedValue;
bool MakeEmptyArrayFromUndefined(TypedValue* value);
