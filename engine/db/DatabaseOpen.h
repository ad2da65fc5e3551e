// Opening and closing a database: the structure file and its two resource
// files, its settings and users, the data file (found, chosen or created and
// then opened and brought in line with the structure), and what the open
// keeps of all this for the rest of the engine.
#pragma once

#include "engine/db/DataFile.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

class ResourceModuleSet;

// The open structure: its engine resource file reference (0 when none) and
// its file location (null when none), read all over the engine.
extern int16_t StructureResourceRef;
extern FSSpec* StructureFileLocation;
// Set while the open structure's file cannot be written (the debugger then
// neither loads nor saves breakpoints and catches).
extern uint8_t StructureReadOnly;
// The resource modules of the open structure (null when none).
extern ResourceModuleSet* gResourceModules;
// The structure option that confines the wildcard to the first and last
// character of a pattern. No stored option sets it: it stays 0.
extern uint8_t WildcardEndsOnly;
// Set at open when the database's strict checks are off: indexing a
// variable that is not an array is then no error.
extern uint8_t LenientIndexFlag;

struct DatabaseOpenState {
    FSSpec structure{};          // the structure file (StructureFileLocation points here)
    uint8_t structureName[82]{}; // length-prefixed, at most 81 characters
    FSSpec temporaryFolder{};    // a file location whose folder holds temporary files
    uint8_t ownsToolboxFork = 0; // the structure's toolbox resource file is held open
    int16_t databaseOpened = 0;  // set once data file, definitions and menus are in
    uint8_t loginAsked = 0;
    uint8_t hasCompiledCode = 0; // 'FCMP' 0 exists
    uint8_t formRuntimeByte = 0; // structure properties byte +9
    uint8_t formRuntimeFlag = 0; // structure properties flag bit 12
    int16_t startupSetting = 0;  // 'XXQZ' 256
    int32_t sortIdentifierStored = 0; // 'cmps' -1
    int32_t sortIdentifierCurrent = 0; // 'cmps' -2
    uint8_t sortIdentifiersDiffer = 0;
    uint8_t headerChanged = 0;
    // The last open found the structure file but could not read it as one
    // (empty, cut short, or another kind of file).
    uint8_t structureUnreadable = 0;
    int32_t indexToRebuild = 0;
    int16_t flushProcess = 0; // the cache flush process's number, 0 none
    int32_t temporaryMode = 0; // 'tmpm'
    int16_t startCount = 0;
    void* webCompiledCallback = nullptr; // the compiled-code callback the web server runs
    int16_t webCompiledMode = 0;
    int32_t quitWaitTicks = 0; // the quit sequence's wait, 1800 in compiled mode
};
extern DatabaseOpenState gDatabase;
// The structure holds 'FCMP' 0, the option that opens a record-form window
// for every new process.
inline bool HasAutomaticFormWindowOption() { return gDatabase.hasCompiledCode != 0; }
// The structure's form option that puts a transaction around the records of
// subform lines (bit 7 of the properties byte the form runtime keeps).
inline bool HasSubformTransactionOption() { return (gDatabase.formRuntimeByte & 0x80) != 0; }

// Opens the structure beside the engine (or the one named at launch);
// 1 when a database is open and the login was not cancelled.
int16_t OpenDatabaseAtStartup();
// Opens the structure and its data file. 0 when the database is open (the
// database-opened flag set); otherwise the code of the refusal (nothing of
// the database stays open).
int16_t OpenDatabase(const FSSpec* location);
// Closes the segments and the structure's two resource files.
void CloseDatabaseFiles();
// The open's checks.
OSErr CheckEngineVersionRange();
int16_t CheckCompiledCodePresence();
// The data file: the file dialog (3 New, 2 chosen, 1 cancelled), finding
// or creating the file, and bringing it in line with the structure.
int16_t AskForDataFile(FSSpec* chosen);
OSErr ChooseOrCreateDataFile(uint8_t* headerChanged, int32_t* indexToRebuild,
                             const uint8_t* defaultName);
OSErr SyncDataFileWithStructure(uint8_t headerChanged);
void QueueFlaggedIndexRebuilds(uint8_t queueUnmatched, uint8_t force);

// Older layout resources: 'LAYC' removed, the fork's 'ENQZ' lists made choice
// lists, the menu bars' 'PICT' 501.. moved into the structure as 'MEPI'.
void RefreshLayoutResources();
// Each 'ENQZ' list that 'LEQZ' 0 names becomes the hierarchical choice list
// of its id, its 34-byte items numbered from 1.
void ConvertOldChoiceLists();

// --- Opening the data file ---
OSErr OpenDataFile(const FSSpec* location, uint8_t closeStructureOnFailure,
                   uint8_t* headerChanged, int32_t* indexToRebuild);
OSErr CheckDataFileMatchesStructure();
void ReportInterruptedOperation(int32_t* indexToRebuild);
// Rebuilds the 4-byte address pages of a format-0 data file with 8-byte
// entries (address and stored length): every table's record pages and every
// index's page-address pages. A record whose segment is gone goes on its
// table's deleted chain. The directory is written at the end; the cache
// is not flushed. 0 or the error.
OSErr ConvertRecordAddressTables();
// The sort-order identifier of the running engine, stored in the directory.
int16_t CurrentSortIdentifier();
// Asked when the directory's sort identifier is not the engine's: 0 go on,
// 1 cancel, 2 rebuild every index.
int16_t AskReindexOnVersionChange();
// The conversion question of an older data file; true when accepted.
bool AskConvertConfirm(int16_t stringItem);

// The data file's path as kept in the structure ('STR ' 13000): ":" form
// when the file lies in or below the structure's folder, else the full path.
// Nothing is written when the same path is stored already.
void StoreDataFilePathInStructure(const FSSpec* dataFile);
// Makes or updates the data file's resource file: the structure's identity
// text ('WEDD' 0) and the structure's full path ('STR ' 13000).
void UpdateDataResourceFile();

// Tells the host bridge to reread the application information.
void RefreshHostApplicationInfo();

// Tests: forget the open (files are closed).
void ResetDatabaseOpen();
// Tests and tools: forget the open and everything it set up (journal, flush,
// data file, structure, index jobs, record locks, structure resources, the
// plug-in tables, a pending data file request), so that another database can
// be opened.
void ResetDatabaseState();
