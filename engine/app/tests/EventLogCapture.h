// Opens the engine's event log for the length of a test and reads back the
// reports the system's log received.
#pragma once

#include "engine/services/EventLog.h"
#include "platform/win32/EventLog.h"

#include <vector>

class EventLogCapture {
public:
    EventLogCapture() {
        static const uint8_t kSource[] = "\013Engine test";
        OpenEventLog(kSource, "QZMSG.DLL");
        win32::ClearReportedEvents();
    }
    ~EventLogCapture() {
        CloseEventLog();
        win32::ClearReportedEvents();
    }
    EventLogCapture(const EventLogCapture&) = delete;
    EventLogCapture& operator=(const EventLogCapture&) = delete;
    const std::vector<win32::ReportedEvent>& Events() const { return win32::ReportedEvents(); }
};
