// The engine's main routine: start-up, the main loop that drives every
// language process through the scheduler until the start-up process reports
// that the user's work has ended, the start-up process itself (open, start-up
// methods, user event loop) and the quit that closes the database.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <csignal>
#include <string>

// The main loop's flags, written by the processes and read between steps.
struct MainLoopState {
    int16_t startupDone = 0;   // the start-up process has finished its work
    int16_t cacheFlushed = 0;  // ... and flushed the cache afterwards
    int16_t abortRequest = 0;
    int16_t restartRequest = 0;
    int16_t quitRequested = 0;
    int16_t userProcess = 0;      // the start-up process's record number
    int16_t eventLoopStopped = 1; // set to leave the user event loop
    int16_t startupMethodsDone = 0;
    int16_t startupMethodRunning = 0;
    // The structure's start-up method could not be found or read.
    uint8_t noStartupMethod = 0;
    // It is there but cannot be read (damaged): the open failed, and the
    // program ends with status 1.
    uint8_t startupMethodUnreadable = 0;
    int16_t exitMethodRunning = 0;
    int16_t exitMethodDone = 0;
    // The database could not be opened: the program ends with status 1.
    int16_t openFailed = 0;
    // The quit's last flush failed (its error): the data did not reach the
    // file and the program ends with status 1.
    OSErr finalFlushError = noErr;
    // The quit signal has been acted on (it is acted on once).
    uint8_t signalHandled = 0;
    // The passes begun again for another database.
    int16_t restarts = 0;
    // The database another start asked for, opened when this one closed
    // (its path; empty when none was).
    std::string openedForAnotherStart;
};
extern MainLoopState gMainLoop;
void ResetMainLoopState();

// A start-up setting of the engine: the scheduler's event call leaves out
// high-level events. Nothing in this system turns it on; it is 0 for the run.
extern uint8_t ExcludeHighLevelEvents;

// Set by the SIGINT/SIGTERM handler.
extern volatile std::sig_atomic_t QuitSignalReceived;
// Installs the handler: it sets the flag, wakes the event wait and restores
// the default action, so that a second signal ends the program at once.
void InstallQuitSignalHandlers();
// Whether the work under way is to stop for a quit: a quit signal the main
// loop has not acted on yet (the running process is then marked aborted, so
// that it stops at its next line), or the running process aborted. Long
// engine loops that give the main loop no turn (index walks) ask it now and
// then: it costs a flag test.
bool QuitRequested();

// Runs the engine until it has quit: 0 after an orderly quit, 1 when the
// database could not be opened or the quit's last flush failed.
int RunEngine();
// The quit's last flush: a failure is kept in finalFlushError and told as one
// alert line.
void FlushCacheAtQuit();
// The status RunEngine ends with.
int EngineExitStatus();
// Frees what the run kept after the scheduler has shut down: the process
// records, the memory reserve and the error reporting state.
void FreeEngineRunState();
// The main loop's passes (one per opened database).
void RunMainLoop();
// Asks every language process to end and steps the scheduler until both
// ready flags are set or 600 ticks have passed; then sets both.
void AbortAllProcesses();

// The start-up process's stack: the customisation record's, at least 50000.
int32_t StartupStackSize();
// The body of the start-up process; never returns.
void StartupProcessMain();
// Headless, the user event loop waits for the stop flag, the process's abort
// flag or the abort request.
void RunUserEventLoop();
// Quits the engine from outside the user process (a signal, the session's
// end). Returns 0.
int16_t HandleQuitRequest();
// When another start's request to open a database is pending (and no quit
// signal came), turns the end of this database's run into the restart that
// opens that one, and says so; whether it did.
bool OpenForwardedRequestNext();

// Closes the open database; wait = 1 lets processes end by themselves for up
// to 600 ticks first.
void QuitEngine(uint8_t wait);
// Runs the application's exit method in a process of its own ("$xx", kind
// -10, stack 32000) and waits for it: once per quit, only when the start-up
// methods have run or are running and a database is open.
void RunExitMethod();

// The update handler of the start-up window: 'PICT' 5002 drawn with its
// frame moved to the window's origin (nothing when the picture is missing).
void DrawSplashPicture(void* window);
