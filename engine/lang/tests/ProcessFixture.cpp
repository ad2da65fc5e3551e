#include "engine/lang/tests/ProcessFixture.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/core/process/ProcessTable.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Resources.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::function<void()> gPendingBody;

void RunPendingBody() {
    std::function<void()> body = std::move(gPendingBody);
    gPendingBody = nullptr;
    body();
}

// The work handed to each idle process, and whether it has stopped.
struct IdleProcess {
    std::function<void()> work;
    bool stop = false;
};
std::vector<IdleProcess>* gIdle = nullptr;
// The fixture switched the clock to manual (and puts it back).
bool gFixtureClock = false;

} // namespace

void StartTestScheduler() {
    ClearTestProcesses();
    // As at start-up: the resource file current now is the engine's, the one
    // each process and the main stack find current after a switch.
    gScheduler.engineResourceFile = TbxCurResFile();
    // A test that runs the clock by hand already keeps its time.
    if (!ClockIsManual()) {
        ClockUseManual(1000);
        gFixtureClock = true;
    }
}

int16_t LaunchTestProcess(std::function<void()> body, const char* name, int16_t slice, int32_t stackSize) {
    uint8_t pname[32] = {0};
    for (const char* c = name; *c && pname[0] < 30; ++c) pname[++pname[0]] = uint8_t(*c);
    gPendingBody = std::move(body);
    int16_t record = CreateLanguageProcess(RunPendingBody, int16_t(-slice), stackSize, pname, 0);
    ProcessRecord* r = ProcessRecordAt(record);
    return r ? r->processNumber : 0;
}

int16_t TestRecordOf(int16_t n) {
    ProcessRecord* r = GetProcessRecord(n);
    return r ? r->recordNumber : 0;
}

bool RunStepsUntil(const std::function<bool()>& done, int maxSteps) {
    for (int i = 0; i < maxSteps; ++i) {
        if (done()) return true;
        ScheduleProcesses(1);
    }
    return done();
}

bool RunUntilAllEnded(int maxSteps) {
    return RunStepsUntil(
        [] {
            for (int16_t p = 1; p <= ProcessCount(); ++p)
                if (ProcessEntryAt(p)->inUse) return false;
            return true;
        },
        maxSteps);
}

void MakeIdleTestProcesses(int16_t n) {
    StartTestScheduler();
    gIdle = new std::vector<IdleProcess>(size_t(n));
    for (int16_t p = 1; p <= n; ++p) {
        LaunchTestProcess([p] {
            for (;;) {
                IdleProcess& self = (*gIdle)[size_t(p - 1)];
                if (self.stop) return;
                if (self.work) {
                    std::function<void()> work = std::move(self.work);
                    self.work = nullptr;
                    work();
                }
                YieldProcess();
            }
        });
    }
    LoadFirstProcessState();
}

void LoadFirstProcessState() {
    ProcessEntry* first = ProcessEntryAt(1);
    if (first && first->inUse) LoadLanguageState(&first->globals);
}

void RunInTestProcess(int16_t p, const std::function<void()>& fn) {
    bool started = false;
    bool done = false;
    (*gIdle)[size_t(p - 1)].work = [&] {
        started = true;
        fn();
        done = true;
    };
    if (!RunStepsUntil([&] { return done; })) {
        if (!started) {
            // The process never ran (delayed or paused): the work is dropped.
            (*gIdle)[size_t(p - 1)].work = nullptr;
        } else {
            // Started work refers to the caller's frame, so it must end before
            // this returns: a command waiting on a device may need many steps
            // on a loaded machine. Work that never ends is a broken test.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!RunStepsUntil([&] { return done; }))
                if (std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "RunInTestProcess: the work did not end\n");
                    std::abort();
                }
        }
    }
    LoadFirstProcessState();
}

void ClearTestProcesses() {
    CurrentProcessNumber = 0;
    if (gIdle) {
        for (IdleProcess& idle : *gIdle) idle.stop = true;
        RunUntilAllEnded(100);
        delete gIdle;
        gIdle = nullptr;
    }
    for (int16_t p = 1; p <= ProcessCount(); ++p)
        if (ProcessEntryAt(p)->inUse) ReleaseProcess(p);
    for (int16_t r = 1; r <= ProcessRecordCount(); ++r) {
        DisposeProcessRecord(ProcessRecordAt(r));
    }
    ClearProcessRecordList();
    DisposeProcessTable();
    ResetSchedulerGlobals();
    CurrentProcessNumber = 0;
    if (gFixtureClock) ClockUseReal();
    gFixtureClock = false;
}

void MakeTestProcessCurrent(int16_t n) {
    ProcessEntry* entry = ProcessEntryAt(n);
    if (!entry || !entry->inUse) return;
    CurrentProcessNumber = n;
    LoadLanguageState(&entry->globals);
}
