// The engine's event source: what its reports carry, its registry entry, and
// that nothing is reported (or fails) while no source is open.
#include "engine/services/EventLog.h"
#include "engine/app/tests/EventLogCapture.h"
#include "platform/win32/EventLog.h"
#include "platform/win32/Registry.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(EventLog, ReportsCarryTheTypeOfTheIdAndTheirStrings) {
    EventLogCapture log;
    // The first byte is the length, in octal: \011 is 9, four letters, the accented one and the
    // four of the extension.
    static const uint8_t kName[] = "\011Base\x8E.QZB"; // é in the toolbox set
    struct Case {
        uint32_t id;
        uint16_t type;
    };
    for (const Case& c : {Case{kEventDataCheckWarning, win32::EVENTLOG_WARNING_TYPE},
                          Case{kEventDatabaseOpened, win32::EVENTLOG_SUCCESS},
                          Case{kEventCommandError, win32::EVENTLOG_ERROR_TYPE},
                          Case{kEventCommandInformation, win32::EVENTLOG_INFORMATION_TYPE}})
        LogSystemEvent(c.id, {5});
    ASSERT_EQ(log.Events().size(), 4u);
    // Windows keeps an event's severity in the top two bits of its id; in 0x80000001 they are 10,
    // a warning, which is the type expected next.
    EXPECT_EQ(log.Events()[0].eventId, 0x80000001u);
    EXPECT_EQ(log.Events()[0].type, win32::EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(log.Events()[0].strings, std::vector<std::string>{"5"});
    EXPECT_EQ(log.Events()[0].category, 0);
    EXPECT_EQ(log.Events()[1].type, win32::EVENTLOG_SUCCESS);
    EXPECT_EQ(log.Events()[2].type, win32::EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(log.Events()[3].type, win32::EVENTLOG_INFORMATION_TYPE);

    // Strings and numbers mixed, a number above 255 included (it stays a
    // number), and the data of the general form.
    win32::ClearReportedEvents();
    // The count of 2 passed with these bytes is what bounds them, as they have no terminator.
    const uint8_t data[] = {9, 8};
    ReportEventWithStrings(win32::EVENTLOG_WARNING_TYPE, 12, 2, data, {kName, 300, -7});
    ASSERT_EQ(log.Events().size(), 1u);
    // The accented letter changes from 0x8E in the toolbox set to 0xE9 in the ANSI set, and the
    // length byte is gone.
    EXPECT_EQ(log.Events()[0].strings, (std::vector<std::string>{"Base\xE9.QZB", "300", "-7"}));
    EXPECT_EQ(log.Events()[0].data, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(log.Events()[0].source, "Engine test");
}

TEST(EventLog, NothingIsReportedWithoutAnOpenSource) {
    // Closes whatever an earlier test may have left open; closing with nothing open must do no
    // harm either.
    CloseEventLog();
    win32::ClearReportedEvents();
    // Later counts are compared with this one, so the test does not depend on the number of
    // sources already open.
    int before = win32::OpenEventSourceCount();
    LogSystemEvent(kEventDataCheckWarning, {5});
    ReportEventWithStrings(win32::EVENTLOG_ERROR_TYPE, 7, 0, nullptr, {});
    EXPECT_FALSE(IsEventLogOpen());
    EXPECT_TRUE(win32::ReportedEvents().empty());
    {
        // The inner block ends the capture's life, so its destructor has closed the source before
        // the checks that follow.
        EventLogCapture log;
        EXPECT_TRUE(IsEventLogOpen());
        EXPECT_EQ(win32::OpenEventSourceCount(), before + 1);
    }
    // Closed again: the source is deregistered and reports stop.
    EXPECT_EQ(win32::OpenEventSourceCount(), before);
    LogSystemEvent(kEventDataCheckWarning, {5});
    EXPECT_TRUE(win32::ReportedEvents().empty());
    // A second close of a source that is already closed.
    CloseEventLog();
}

// The registry's values for the source, with and without a message file; an
// unreadable Application key registers nothing but still opens the source.
TEST(EventLog, SourceRegistryEntry) {
    TempFolder config;
    const char* old = std::getenv("QZ_CONFIG_DIR");
    // The old value is copied because setenv may invalidate the pointer getenv returned.
    std::string kept = old ? old : "";
    setenv("QZ_CONFIG_DIR", config.path().c_str(), 1);
    const std::string application = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
    // Reads one value of a source's key. A missing key and a missing value give different markers,
    // so the checks can tell which of the two is absent.
    auto value = [&](const std::string& source, const char* name, win32::DWORD* type) {
        win32::HKEY key = nullptr;
        std::string out;
        if (win32::RegOpenKeyExA(win32::HKEY_LOCAL_MACHINE, (application + "\\" + source).c_str(),
                                 0, win32::KEY_READ, &key) != 0)
            return std::string("<no key>");
        char buffer[300] = {};
        // Goes in as the buffer's capacity and comes back as the number of bytes stored. The
        // string takes all of them, including a final zero, which is why the expected texts spell
        // that zero out.
        win32::DWORD size = sizeof buffer;
        if (win32::RegQueryValueExA(key, name, nullptr, type,
                                    reinterpret_cast<win32::BYTE*>(buffer), &size) == 0)
            out.assign(buffer, size);
        else
            out = "<none>";
        win32::RegCloseKey(key);
        return out;
    };

    static const uint8_t kFirst[] = "\007QZ Test";
    // The new configuration folder has no Application key yet, so registration fails and must not
    // create the key itself.
    EXPECT_EQ(RegisterEventLogSource(kFirst, "QZMSG.DLL"), -1);
    win32::DWORD type = 0;
    EXPECT_EQ(value("QZ Test", "EventMessageFile", &type), "<no key>");
    EXPECT_EQ(OpenEventLog(kFirst, "QZMSG.DLL"), 0) << "a registry failure still opens the source";
    CloseEventLog();

    win32::HKEY key = nullptr;
    // Only the parent key is made here; the source's own key below it is left to
    // RegisterEventLogSource.
    ASSERT_EQ(win32::RegCreateKeyExA(win32::HKEY_LOCAL_MACHINE, application.c_str(), 0, nullptr, 0,
                                     win32::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    win32::RegCloseKey(key);
    EXPECT_EQ(RegisterEventLogSource(kFirst, "QZMSG.DLL"), 0);
    // Ten bytes: the nine characters of the name and the final zero.
    EXPECT_EQ(value("QZ Test", "EventMessageFile", &type), std::string("QZMSG.DLL\0", 10));
    EXPECT_EQ(type, win32::REG_EXPAND_SZ);
    // With a message file given, only that file is recorded; the supported types are written when
    // none is given, as checked below.
    EXPECT_EQ(value("QZ Test", "TypesSupported", &type), "<none>");

    char folder[win32::MAX_PATH];
    std::string system(folder, win32::GetSystemDirectoryA(folder, sizeof folder));
    // With no message file given, both names lead to QZ.dll in the system folder: what follows the
    // dot in QZ.Tool does not appear.
    static const uint8_t kDotted[] = "\007QZ.Tool";
    static const uint8_t kPlain[] = "\002QZ";
    for (const uint8_t* name : {kDotted, kPlain})
        EXPECT_EQ(RegisterEventLogSource(name, nullptr), 0);
    EXPECT_EQ(value("QZ.Tool", "EventMessageFile", &type),
              system + "\\QZ.dll" + std::string(1, '\0'));
    EXPECT_EQ(value("QZ", "EventMessageFile", &type), system + "\\QZ.dll" + std::string(1, '\0'));
    // The number 7 as four bytes, least significant first: the error, warning and information
    // bits, 1 + 2 + 4.
    EXPECT_EQ(value("QZ", "TypesSupported", &type), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(type, win32::REG_DWORD);

    // A variable that was not set before is removed rather than set to nothing, since programs can
    // tell the two apart.
    if (old)
        setenv("QZ_CONFIG_DIR", kept.c_str(), 1);
    else
        unsetenv("QZ_CONFIG_DIR");
}

} // namespace
