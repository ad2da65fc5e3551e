// Backup coordination: the engine does not copy its files; a backup
// component does. The engine brings the database to a quiet state (no
// process inside a transaction, user processes paused, the cache flushed),
// hands the component a block describing the open files, and resumes.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The block handed to the component. The component receives the address P
// of dataFileName; the fields keep their order, with pointer-sized fields
// where addresses are kept (so the offsets after the first pointer are those
// of a 64-bit layout, P still being the data-file name's address).
struct BackupBlock {
    int16_t* logFileRef;
    void* logHeader;
    uint8_t dataFileName[82];
    int16_t dataFolder;
    uint8_t structureName[82];
    int16_t structureFolder;
    int16_t dataFileRef;     // start step only
    int16_t structureRef;    // start step only
    int16_t structureResRef; // start step only
    uint8_t step;            // 1 start, 0 end
    uint8_t reserved;
    int16_t logRef;
    uint8_t logName[42];
    int16_t logFolder;
    BackupBlock* self;
    void* nulls[3];
    void* callbackEntry;
    int16_t three;
};

using BackupCallback = void (*)(uint8_t* block);

struct BackupState {
    // The running backup or backup-end process (0 none).
    int16_t processNumber = 0;
    uint8_t waitingForIdle = 0;
    uint8_t reported = 0;
    // The one callback the plug-in host registered; never taken from data.
    BackupCallback callback = nullptr;
};
extern BackupState gBackup;
void ResetBackupState();

// The plug-in host registers the component's callback (null: none).
void SetBackupCallback(BackupCallback callback);
// Kind 1 starts the backup process, kind 2 the backup-end process; -1 when
// one runs already, 0 otherwise.
int16_t PluginBackupRequest(int32_t kind);
// An index rebuild runs, or a live user process is in a transaction or
// ending one.
bool AreOtherProcessesBusy();
// Waits (yielding) until the busy test is false, or until the ticks of
// 'BkTm' 0 (4 bytes, most significant first) have passed; true when quiet.
// While it waits a window of the process (300 x 70, centred across the main
// window's area) shows 'STR#' 200 item 4 in red; it goes when the wait ends.
// A flush follows when a backup is in progress.
bool WaitUntilProcessesIdle();
void BackupProcessMain();
void BackupEndProcessMain();
void CallBackupPluginCallback(uint8_t* block);
