// The system event log: the engine registers itself as an event source at
// start-up and reports a few events (a database opened, the web server
// started or stopped, the event-log command, a warning of the data check).
//
// The log's routines are bound at run time from "advapi32.dll"; where any of
// the three is missing, or the source cannot be opened, every report is
// skipped without failing.
#pragma once

#include <cstdint>
#include <initializer_list>

// One string of a report: a string of the toolbox set (handed over in the
// Windows code page) or a number (handed over as decimal text).
struct EventString {
    EventString(const uint8_t* s) : text(s) {}
    EventString(int32_t n) : number(n) {}
    const uint8_t* text = nullptr;
    int32_t number = 0;
};

// The event ids the engine reports; the top two bits give the type (0
// success, 1 information, 2 warning, 3 error).
enum : uint32_t {
    kEventDataCheckWarning = 0x80000001u,
    kEventDatabaseOpened = 2,
    kEventWebServerStarted = 3,
    kEventWebServerStopped = 4,
    kEventCommandWarning = 0x80000006u,
    kEventCommandError = 0xC0000007u,
    kEventCommandInformation = 0x40000008u,
};

// Binds the routines, registers the source under the name (with the message
// file, or the system folder's library of the source's name when none is
// given) and opens it. 0, or -1 when the routines are missing or the open
// fails (a registry failure alone still opens the source).
int16_t OpenEventLog(const uint8_t* sourceName, const char* messageFile);
// The registry entry of the source: 0, or -1 when the log's Application key
// cannot be read or the source's key can be neither opened nor made.
int16_t RegisterEventLogSource(const uint8_t* sourceName, const char* messageFile);
// Reports an event of the id's type with the strings, when a source is open.
void LogSystemEvent(uint32_t eventId, std::initializer_list<EventString> strings = {});
// The general form: a Windows event type, the id, the data and the strings.
void ReportEventWithStrings(uint16_t type, uint32_t eventId, uint32_t dataSize, const void* data,
                            std::initializer_list<EventString> strings);
// Closes the source and frees the library (at the program's end).
void CloseEventLog();
// Whether a source is open.
bool IsEventLogOpen();
