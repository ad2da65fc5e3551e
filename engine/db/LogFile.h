// The log file: the data file's journal of record changes, transactions,
// cache flushes and structure snapshots, kept in a file of type 'QLOG'
// whose header ties it to one data file (its identifier, log number and
// modification counter). At most one log is open in the engine; its path
// is kept as 'STR ' 13005 "LOG" in the data file's resource file so that
// the next start-up reopens it. Numbers in the file are most significant
// byte first.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

constexpr int32_t kLogHeaderSize = 36;
constexpr int32_t kLogEntryHeadSize = 24;
constexpr uint32_t kLogEntryMarker = 0x04049999;
constexpr FourCharCode kLogFileType = MakeFourCharCode("QLOG");
constexpr int16_t kLogPathString = 13005;
// A new log was asked for although the data file changed since logging
// last started.
constexpr OSErr kLogDataChanged = -4447;
// Ticks between two forced writes of the log's volume.
constexpr uint32_t kLogFlushInterval = 3600;

// The header at offset 0, in host order while in memory.
struct LogFileHeader {
    int32_t entryCount = 0;
    int32_t reserved = 0;
    int32_t counterHigh = 0; // the data file's modification counter at the last entry
    int32_t counterLow = 0;
    int32_t startHigh = 0;   // ... when this log was started
    int32_t startLow = 0;
    int32_t logNumber = 0;
    int32_t identifier = 0;
    int32_t lastEntry = 0;   // file position of the last entry's head
};

struct LogState {
    int16_t ref = 0;          // 0: no log open
    FSSpec location{};        // the open log, or the place of the next one
    LogFileHeader header{};
    uint32_t lastFlushTicks = 0;
    // The database requires a log: no stored property sets it, so it stays
    // 0 unless the engine is told otherwise.
    uint8_t useLogRequired = 0;
    // The process that holds the log file (0: none); record loads and saves
    // made for outside callers meanwhile count as outermost.
    int16_t holderProcess = 0;
};
extern LogState gLog;

// Appends one entry (kinds 1 created, 2 deleted, 3 modified, 4-6
// transaction started, validated, cancelled, 7 and 12 markers, 8 closed, 9
// and 10 flush begins and ends) with length bytes of data (a saved
// record's entry holds the record as stored, without any header). Nothing
// when no log is open or the running process writes back a validated
// transaction. The first failed write is shown with the log's name and
// closes the log, so a log with a hole is never taken as whole.
void WriteLogEntry(int16_t kind, const uint8_t* data, int32_t length, int16_t table, int32_t record);
bool IsLogFileOpen();
// Forces the open log's bytes to the disk (nothing without a log); the
// error of the sync.
OSErr SyncLogFile();
// A kind 7 (withFlag set) or kind 12 entry at the end of the file, followed
// by the structure snapshot. Nothing without a log.
void WriteLogMarkerEntry(uint8_t withFlag);
// One definition block: the field count, the definition in file order,
// then each subtable's block, depth first.
void WriteTableDefinitionToLog(Handle definition);
void CloseLogFile();
// Also sets the directory's log-stopped flag and flushes the cache.
void CloseLogFileAndFlush();
// Also forgets the log's path in the data file's resource file.
void StopLogFile();
// Starts a new log (a bare file name in the data file's folder), or with an
// empty name asks for one; the reserved names 0xC5 0xA9 0xC4 (a new log at
// the current place) and 0xC5 0xA9 0xD7 (the existing log there) skip the
// dialog. 0 done, 3 cancelled, kLogDataChanged, 1 a log of another data
// file, or a file error.
OSErr SelectLogFile(const uint8_t* name);
// The same with a bare name in the given folder (dirID 0: the volume's
// default folder) instead of the data file's.
OSErr SelectLogFileIn(int16_t vRefNum, int32_t dirID, const uint8_t* name);
// The database open's step: reattach the log named in the data file's
// resource file, or ask for one.
void OpenLogFileAtStartup();
// The open-document dialog for logs, or a new one from its New button;
// false when cancelled. Sets the log's place.
bool ChooseLogFile(uint8_t* createNew);
// 0 when the header belongs to the open data file, 1 after the alerts
// saying why not.
int16_t CheckLogMatchesData(int16_t ref, const LogFileHeader* header);
// Byte images of the header and an entry head, most significant byte first.
void EncodeLogHeader(const LogFileHeader& header, uint8_t* out);
LogFileHeader DecodeLogHeader(const uint8_t* in);

// The backup's rotation: the open log is closed and renamed with ".2"
// appended (then reopened as the previous log, its reference in
// *previousRef), and a new log with the next log number and a marker entry
// starts under the usual name. 0 done; 2 (the rename failed) or 4 (the new
// log could not be opened) after the alert of STR# 211 with that item,
// logging then going on in the previous log under its usual name.
int16_t RotateLogFile(int16_t* previousRef);
// A plug-in's marker: the open log takes the backup name and is closed, a
// new log (the next log number, a marker entry) starts under the usual
// name, and the cache is flushed. 0 done, or nothing without a log; 1 the
// rename failed and 2 the new file could not be made (the old log, renamed
// in the second case, goes on); 3 (or the error of giving the old log its
// name back) the new log could not be opened, and no log is open.
int16_t RenewLogFile();

// Tests: closes the log without writing and forgets its state.
void ResetLogFile();
