/*
 * Binds the Windows event-log routines at run time, writes the source's registry entry and sends
 * reports through a single open source. OpenEventLog creates the global object that owns the
 * library and the source, and CloseEventLog destroys it. Reports sent before a successful open or
 * after the close are dropped, so callers need not check first. Toolbox strings are converted to
 * Windows text before they reach the registry or the log.
 */
#include "engine/services/EventLog.h"

#include "engine/util/platform/DocumentHelpers.h"
#include "platform/win32/EventLog.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/Registry.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kApplicationKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// The engine's one event source: the library, the bound routines and the
// open source; destroying it closes the source and frees the library.
class EventLogSource {
public:
    // Without the library the constructor leaves every routine null and Available false. One
    // missing routine has the same effect, so a partly bound set is not used.
    EventLogSource() {
        library_ = win32::LoadLibraryA("advapi32.dll");
        if (!library_) return;
        report_ = reinterpret_cast<win32::ReportEventAProc>(
            win32::GetProcAddress(library_, "ReportEventA"));
        register_ = reinterpret_cast<win32::RegisterEventSourceAProc>(
            win32::GetProcAddress(library_, "RegisterEventSourceA"));
        deregister_ = reinterpret_cast<win32::DeregisterEventSourceProc>(
            win32::GetProcAddress(library_, "DeregisterEventSource"));
        available_ = report_ && register_ && deregister_;
    }
    // The source must be closed before the library is freed, because the closing routine lives in
    // that library.
    ~EventLogSource() {
        if (source_) deregister_(source_);
        if (library_) win32::FreeLibrary(library_);
    }
    // A copy would close the same source and free the same library a second time.
    EventLogSource(const EventLogSource&) = delete;
    EventLogSource& operator=(const EventLogSource&) = delete;

    bool Available() const { return available_; }
    // Call only when Available is true, since the routine pointer is not checked here. The null
    // server name means the local machine.
    bool Open(const char* name) {
        source_ = register_(nullptr, name);
        return source_ != nullptr;
    }
    bool IsOpen() const { return source_ != nullptr; }
    void Report(uint16_t type, uint32_t eventId, std::vector<const char*>& strings,
                uint32_t dataSize, const void* data) {
        report_(source_, type, 0, eventId, nullptr, uint16_t(strings.size()), dataSize,
                strings.empty() ? nullptr : strings.data(), const_cast<void*>(data));
    }

private:
    win32::HMODULE library_ = nullptr;
    win32::HANDLE source_ = nullptr;
    bool available_ = false;
    win32::ReportEventAProc report_ = nullptr;
    win32::RegisterEventSourceAProc register_ = nullptr;
    win32::DeregisterEventSourceProc deregister_ = nullptr;
};

std::unique_ptr<EventLogSource> gEventLog;

std::string WindowsText(const uint8_t* text) {
    // Holds the longest length-prefixed string, 255 characters, and its terminator.
    char buffer[256];
    PStringToWindowsText(text, buffer);
    return buffer;
}

// The library a source without a message file names: its name with the
// extension made "dll", in the system folder.
std::string DefaultMessageFile(const std::string& source) {
    char folder[win32::MAX_PATH];
    win32::UINT length = win32::GetSystemDirectoryA(folder, sizeof folder);
    // A result as large as the buffer or larger is the size needed, not a length written, so the
    // folder is then left empty.
    std::string path = length < sizeof folder ? std::string(folder, length) : std::string();
    // Only the last extension is replaced: "a.b.exe" gives "a.b.dll", and a name without a dot
    // gets ".dll" appended.
    size_t dot = source.find_last_of('.');
    std::string name =
        dot == std::string::npos ? source + ".dll" : source.substr(0, dot + 1) + "dll";
    return path + "\\" + name;
}

bool SetValue(win32::HKEY key, const char* name, win32::DWORD type, const void* data, size_t size) {
    return win32::RegSetValueExA(key, name, 0, type, static_cast<const win32::BYTE*>(data),
                                 win32::DWORD(size)) == win32::ERROR_SUCCESS;
}

uint16_t WindowsEventType(uint32_t eventId) {
    static const uint16_t kTypes[] = {win32::EVENTLOG_SUCCESS, win32::EVENTLOG_INFORMATION_TYPE,
                                      win32::EVENTLOG_WARNING_TYPE, win32::EVENTLOG_ERROR_TYPE};
    // The shift leaves 0 to 3, so the index stays inside the table: 0x80000006 gives 2, a warning,
    // and a plain id such as 3 gives 0, success.
    return kTypes[eventId >> 30];
}

} // namespace

int16_t RegisterEventLogSource(const uint8_t* sourceName, const char* messageFile) {
    win32::HKEY application = nullptr;
    // Opened only to prove that the Application key is there. Creating the source's key by its
    // full path would otherwise make the missing parents too.
    if (win32::RegOpenKeyExA(win32::HKEY_LOCAL_MACHINE, kApplicationKey, 0, win32::KEY_READ,
                             &application) != win32::ERROR_SUCCESS)
        return -1;
    win32::RegCloseKey(application);
    std::string source = WindowsText(sourceName);
    std::string path = std::string(kApplicationKey) + "\\" + source;
    win32::HKEY key = nullptr;
    if (win32::RegCreateKeyExA(win32::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                               win32::REG_OPTION_NON_VOLATILE, win32::KEY_ALL_ACCESS, nullptr, &key,
                               nullptr) != win32::ERROR_SUCCESS)
        return -1;
    std::string file =
        messageFile && *messageFile ? std::string(messageFile) : DefaultMessageFile(source);
    // The size includes the terminator, as string values in the registry require. A failed write
    // does not change the function's answer.
    SetValue(key, "EventMessageFile", win32::REG_EXPAND_SZ, file.c_str(), file.size() + 1);
    if (!messageFile || !*messageFile) {
        // The bits 1, 2 and 4 are the error, warning and information types. With a message file
        // given, this value is left untouched.
        win32::DWORD types = 7;
        SetValue(key, "TypesSupported", win32::REG_DWORD, &types, sizeof types);
    }
    win32::RegCloseKey(key);
    return 0;
}

int16_t OpenEventLog(const uint8_t* sourceName, const char* messageFile) {
    // Replacing the object also closes a source opened earlier. If a later step fails the object
    // stays, which is why reports test IsOpen as well as the pointer.
    gEventLog = std::make_unique<EventLogSource>();
    if (!gEventLog->Available()) return -1;
    RegisterEventLogSource(sourceName, messageFile);
    return gEventLog->Open(WindowsText(sourceName).c_str()) ? 0 : -1;
}

void ReportEventWithStrings(uint16_t type, uint32_t eventId, uint32_t dataSize, const void* data,
                            std::initializer_list<EventString> strings) {
    if (!gEventLog || !gEventLog->IsOpen()) return;
    std::vector<std::string> texts;
    // A null text falls back to the number, which is "0" for an entry made from a null string.
    for (const EventString& s : strings)
        texts.push_back(s.text ? WindowsText(s.text) : std::to_string(s.number));
    // Pointers are taken only once all texts are stored, because a growing vector moves its
    // strings and would leave earlier pointers dangling. Both vectors outlive the call to Report.
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    gEventLog->Report(type, eventId, pointers, dataSize, data);
}

void LogSystemEvent(uint32_t eventId, std::initializer_list<EventString> strings) {
    ReportEventWithStrings(WindowsEventType(eventId), eventId, 0, nullptr, strings);
}

// May be called repeatedly or with nothing open; a later OpenEventLog starts afresh.
void CloseEventLog() {
    gEventLog.reset();
}

bool IsEventLogOpen() {
    return gEventLog && gEventLog->IsOpen();
}
