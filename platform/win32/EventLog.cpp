/*
 * Keeps an event log whose reports go both to syslog and to an in-memory list. A source is a
 * kernel object opened by RegisterEventSourceA; its handle must be passed to ReportEventA and
 * finally to DeregisterEventSource. AdvapiExport hands out the addresses of these three routines
 * by name. The list and the count of open sources are shared by the whole process.
 */
#include "platform/win32/EventLog.h"

#include "platform/win32/Handles.h"

#include <syslog.h>

#include <cstring>

namespace win32 {

namespace {

int& OpenSources() {
    static int count = 0;
    return count;
}

// The constructor and destructor keep the open count, so it follows the object's lifetime, not the
// calls made on its handle.
struct EventSource : KernelObject {
    explicit EventSource(std::string n)
        : KernelObject(KernelObjectKind::EventSource), name(std::move(n)) {
        ++OpenSources();
    }
    ~EventSource() override { --OpenSources(); }
    std::string name;
};

std::vector<ReportedEvent>& Sink() {
    static std::vector<ReportedEvent> sink;
    return sink;
}

// The type is tested as bits, the most severe first: 3 (error and warning) gives LOG_ERR, and 0
// gives LOG_NOTICE.
int SyslogPriority(WORD type) {
    if (type & EVENTLOG_ERROR_TYPE) return LOG_ERR;
    if (type & EVENTLOG_WARNING_TYPE) return LOG_WARNING;
    if (type & EVENTLOG_INFORMATION_TYPE) return LOG_INFO;
    return LOG_NOTICE;
}

constexpr char kSystemFolder[] = "/usr/lib";

} // namespace

HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
    if ((server && *server) || !source || !*source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewKernelHandle(new EventSource(source));
}

BOOL ReportEventA(HANDLE log, WORD type, WORD category, DWORD eventId, PSID, WORD stringCount,
                  DWORD dataSize, LPCSTR* strings, LPVOID data) {
    auto* source =
        static_cast<EventSource*>(LookupKernelHandle(log, KernelObjectKind::EventSource));
    if (!source || (stringCount && !strings) || (dataSize && !data)) {
        if (source) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ReportedEvent event{source->name, type, category, eventId, {}, {}};
    // Syslog shows the low 16 bits of the id, the stored event all 32: 0xC0000102 with the string
    // "disk" logs as "event 258: disk".
    std::string message = "event " + std::to_string(eventId & 0xFFFF);
    for (WORD i = 0; i < stringCount; ++i) {
        event.strings.emplace_back(strings[i] ? strings[i] : "");
        message += ": " + event.strings.back();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (dataSize) event.data.assign(bytes, bytes + dataSize);
    // The ident must outlive the log call; it is closed again before the
    // source's name can go.
    openlog(source->name.c_str(), LOG_PID, LOG_USER);
    // The text goes through "%s" so that a percent sign in a caller's string is not read as a
    // format.
    syslog(SyslogPriority(type), "%s", message.c_str());
    closelog();
    Sink().push_back(std::move(event));
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE log) {
    // The kind is checked first so that a handle to another sort of object is not closed here.
    if (!LookupKernelHandle(log, KernelObjectKind::EventSource)) return FALSE;
    return CloseHandle(log);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    UINT length = UINT(std::strlen(kSystemFolder));
    // The path has 8 characters: a size of 8 copies nothing and answers 9, a size of 9 copies it
    // with its zero and answers 8.
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, kSystemFolder, length + 1);
    return length;
}

void* AdvapiExport(const char* routine) {
    struct Export {
        const char* name;
        void* address;
    };
    static const Export exports[] = {
        {"RegisterEventSourceA", reinterpret_cast<void*>(&RegisterEventSourceA)},
        {"ReportEventA", reinterpret_cast<void*>(&ReportEventA)},
        {"DeregisterEventSource", reinterpret_cast<void*>(&DeregisterEventSource)},
    };
    // Names are compared exactly, case included; an unknown one gives null.
    for (const Export& e : exports)
        if (std::strcmp(e.name, routine) == 0) return e.address;
    return nullptr;
}

const std::vector<ReportedEvent>& ReportedEvents() {
    return Sink();
}

void ClearReportedEvents() {
    Sink().clear();
}

int OpenEventSourceCount() {
    return OpenSources();
}

} // namespace win32
