// The event log of the built-in "advapi32.dll": RegisterEventSourceA,
// ReportEventA and DeregisterEventSource, reached through LoadLibraryA and
// GetProcAddress like any library routine so callers bind them at run time.
//
// A report goes to syslog, with the source's name as the ident and the
// priority from the event type, and to a sink the tests read.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

enum : WORD {
    EVENTLOG_SUCCESS = 0,
    EVENTLOG_ERROR_TYPE = 1,
    EVENTLOG_WARNING_TYPE = 2,
    EVENTLOG_INFORMATION_TYPE = 4,
};

using PSID = void*;

// The routines' types, as GetProcAddress hands them out.
using RegisterEventSourceAProc = HANDLE (*)(LPCSTR server, LPCSTR source);
using ReportEventAProc = BOOL (*)(HANDLE log, WORD type, WORD category, DWORD eventId, PSID user,
                                  WORD stringCount, DWORD dataSize, LPCSTR* strings, LPVOID data);
using DeregisterEventSourceProc = BOOL (*)(HANDLE log);

// Opens a source on the local machine (server null or empty); null for
// another machine or a missing name.
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);
BOOL ReportEventA(HANDLE log, WORD type, WORD category, DWORD eventId, PSID user, WORD stringCount,
                  DWORD dataSize, LPCSTR* strings, LPVOID data);
BOOL DeregisterEventSource(HANDLE log);

// The Windows system folder: a fixed folder here (no trailing separator).
// Answers the length copied, or the size needed (with its zero) when the
// buffer is too small.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// The lookup of the built-in "advapi32.dll" module (Libraries.cpp's table).
void* AdvapiExport(const char* routine);

// What the sink received, oldest first.
struct ReportedEvent {
    std::string source;
    WORD type = 0;
    WORD category = 0;
    DWORD eventId = 0;
    std::vector<std::string> strings;
    std::vector<uint8_t> data;
};
const std::vector<ReportedEvent>& ReportedEvents();
void ClearReportedEvents();
// The number of sources open now.
int OpenEventSourceCount();

} // namespace win32
