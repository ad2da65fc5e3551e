// The method install commands through method text: the error method (cut
// to 31 characters; an empty name removes it), and the event and
// device-poll methods with the processes that run them.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"

#include <string>

namespace {

// Runs the install commands as method text and reads their effect from the process records and
// gCaptureSettings. A test that starts a process has to end it with StopProcess, passing the stop
// flag that belongs to that process.
class MethodInstallCommands : public CommandHarness {
protected:
    // Ends an event or device-poll process through its stop flag; the
    // window it parked off-screen goes with it.
    static void StopProcess(int16_t n, uint8_t* stop) {
        ProcessRecord* record = GetProcessRecord(n);
        // The window is noted while the process still runs, because it is disposed of only after
        // the process has ended.
        WindowPtr parked = record ? static_cast<WindowPtr>(record->mainWindow) : nullptr;
        *stop = 1;
        // The clock moves on 61 ticks, just over a second, before each check, so a process waiting
        // on the tick clock gets its turn to see the flag.
        RunStepsUntil([n] {
            ClockAdvanceTicks(61);
            return !ProcessEntryAt(n)->inUse;
        });
        if (parked) {
            UnregisterWindow(parked);
            TbxDisposeWindow(parked);
        }
        ResetProcessBodies();
    }
    void ErrorMethod(std::string* name, bool* active) {
        // The current process record is that of the process running, so the name and flag are read
        // from inside the test process and handed out through the pointers. The name has its
        // length in byte 0.
        InProcess([&] {
            const ProcessRecord* p = CurrentProcessRecord();
            name->assign(reinterpret_cast<const char*>(p->ErrorMethodName + 1), p->ErrorMethodName[0]);
            *active = p->ErrorMethodActive != 0;
        });
    }
};

TEST_F(MethodInstallCommands, TheErrorMethodIsNamedAndAnEmptyNameRemovesIt) {
    const struct {
        const char* line;
        std::string name;
        bool active;
    } cases[] = {
        {"InstallErrorMethod(\"OnError\")", "OnError", true},
        {"InstallErrorMethod(\"OnError\";1)", "OnError", true},
        {"InstallErrorMethod(\"A123456789B123456789C123456789D123\")", "A123456789B123456789C123456789D", true},
        {"InstallErrorMethod(\"\")", "", false},
    };
    // The cases share one process, so the last one removes a name that the case before it really
    // installed. The third passes 34 characters and keeps 31, ending at the "D".
    for (const auto& c : cases) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        std::string name;
        bool active = false;
        ErrorMethod(&name, &active);
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(active, c.active) << c.line;
    }
}

TEST_F(MethodInstallCommands, TheEventMethodGetsOneProcess) {
    const int16_t before = ProcessCount();
    RunText("InstallEventMethod(\"OnEvent\")");
    EXPECT_EQ(lastError, 0);
    // The capture process number is not expected to be set when the command returns, so steps are
    // run until it is.
    RunStepsUntil([] { return GetEventCaptureProcess() != 0; });
    const int16_t eventProcess = GetEventCaptureProcess();
    EXPECT_EQ(ProcessCount(), before + 1);
    // Although this call gives a process name of its own, the count must not grow.
    RunText("InstallEventMethod(\"OnOtherEvent\";\"Events\")");
    EXPECT_EQ(ProcessCount(), before + 1) << "the living process takes the new method";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gCaptureSettings.eventMethodName + 1),
                          gCaptureSettings.eventMethodName[0]),
              "OnOtherEvent");
    EXPECT_EQ(GetEventCaptureProcess(), eventProcess);
    StopProcess(eventProcess, &gCaptureSettings.eventStop);
}

TEST_F(MethodInstallCommands, WithoutAChannelTheModemPortIsPolled) {
    const int16_t before = ProcessCount();
    RunText("InstallDevicePollMethod(\"\")");
    EXPECT_EQ(ProcessCount(), before) << "an empty name starts nothing";
    RunText("InstallDevicePollMethod(\"OnBytes\";\"Modem\")");
    EXPECT_EQ(lastError, 0);
    ASSERT_EQ(ProcessCount(), before + 1);
    // The poller was the last process started, so the process count serves as its number.
    const int16_t poller = ProcessCount();
    EXPECT_EQ(gCaptureSettings.deviceReference, -6);
    EXPECT_EQ(gCaptureSettings.deviceWord, -7);
    const ProcessRecord* record = GetProcessRecord(poller);
    ASSERT_NE(record, nullptr);
    // The same reference must be in the shared settings and in the poller's own record.
    EXPECT_EQ(record->devicePollReference, -6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->name + 1), record->name[0]), "Modem");
    // A second install replaces the method without starting another poller, just as with the event
    // method.
    RunText("InstallDevicePollMethod(\"OnMoreBytes\")");
    EXPECT_EQ(ProcessCount(), before + 1);
    StopProcess(poller, &gCaptureSettings.deviceStop);
}

} // namespace
