/*
 * Answers the library's start-up calls with no library behind them: most append a line to a log,
 * and some also keep what they were given so that a matching getter can return it. The log, the
 * port record, the main window record, the image hook, the type map and the display answer share
 * one state object; the library flags, the control part procedure and the print hook installer are
 * separate globals. TbxResetStartup clears both kinds. No call checks that another came before it,
 * so the order shows only in the log.
 */
#include "platform/toolbox/Startup.h"

#include "platform/toolbox/Memory.h"

#include <cstdio>

namespace {

struct StartupState {
    std::vector<std::string> log;
    int32_t displayAnswer = 0;
    TbxImageCallback hook = nullptr;
    PortInitRecord record{};
    bool recordGiven = false;
    // The application's main window as the library knows it, from the
    // record the shell handed over.
    TbxMainWindowRecord mainWindow{};
    Handle fileTypeMap = 0;
};

// Built on first use, so a call made while another file's globals are still being constructed
// finds it ready.
StartupState& S() {
    static StartupState state;
    return state;
}

void Record(const char* call) { S().log.emplace_back(call); }

void Record(const char* call, long value) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld", call, value);
    S().log.emplace_back(line);
}

void Record(const char* call, long first, long second) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld %ld", call, first, second);
    S().log.emplace_back(line);
}

} // namespace

OSErr TbxStartup(int32_t memorySize) {
    Record("Startup", memorySize);
    return noErr;
}

void TbxShutdown() { Record("Shutdown"); }

void TbxExitToShell() { Record("ExitToShell"); }

void TbxSetCallbackHook(TbxImageCallback hook) {
    S().hook = hook;
    Record("SetCallbackHook", hook ? 1 : 0);
}

TbxImageCallback TbxCallbackHook() { return S().hook; }

OSErr TbxOpenPortResources(PortInitRecord* record) {
    if (!record) return paramErr;
    // A shallow copy: the strings and callbacks it points to still belong to the shell and must
    // outlive any later reading of the record.
    S().record = *record;
    S().recordGiven = true;
    S().mainWindow = TbxMainWindowRecord{record->frameWindow, record->instance};
    char line[160];
    std::snprintf(line, sizeof line, "OpenPortResources %u %#x %s", unsigned(record->size), unsigned(record->version),
                  record->portResourceFile ? record->portResourceFile : "");
    S().log.emplace_back(line);
    return noErr;
}

const PortInitRecord* TbxPortInitRecord() { return S().recordGiven ? &S().record : nullptr; }

TbxMainWindowRecord* TbxLibraryMainWindowRecord() {
    // A record handed over with a null frame window still answers null here, although
    // TbxPortInitRecord returns it.
    return S().recordGiven && S().mainWindow.window ? &S().mainWindow : nullptr;
}


int32_t TbxQueryDisplay(int32_t option, ToolboxGlobalsTable* table) {
    Record("QueryDisplay", option, table ? table->size : 0);
    return S().displayAnswer;
}

void TbxSetQueryDisplayAnswer(int32_t answer) { S().displayAnswer = answer; }

void TbxInitPalettes() { Record("InitPalettes"); }
void TbxSetStartupOption(int32_t option) { Record("SetStartupOption", option); }
void TbxSetStartupFlags(int32_t flags, int32_t value) { Record("SetStartupFlags", flags, value); }
namespace {
int32_t gLibraryFlags = 0;
} // namespace

int32_t TbxSetLibraryFlags(int32_t flags, int32_t mask) {
    int32_t before = gLibraryFlags;
    // Bits outside the mask survive. With flags at 3, a call with flags 5 and mask 4 leaves 3 | 4
    // = 7 and answers 3. Unlike its neighbours, this call is not logged.
    gLibraryFlags = (gLibraryFlags & ~mask) | (flags & mask);
    return before;
}
int32_t TbxLibraryFlags() { return gLibraryFlags; }
void TbxEnableHeapCheck(int32_t on) { Record("EnableHeapCheck", on); }
namespace {
BitsProc gControlPartProc = nullptr;
} // namespace

void TbxSetStandardDrawingProcs(BitsProc controlPartProc) {
    gControlPartProc = controlPartProc;
    Record("SetStandardDrawingProcs", controlPartProc ? 1 : 0);
}

BitsProc TbxStandardControlPartProc() { return gControlPartProc; }

namespace {
PrintDialogHookInstaller gPrintHookInstaller = nullptr;
} // namespace

void TbxSetPrintDialogHookInstaller(PrintDialogHookInstaller installer) { gPrintHookInstaller = installer; }
PrintDialogHookInstaller TbxPrintDialogHookInstaller() { return gPrintHookInstaller; }

void TbxSetFileTypeMap(Handle table) {
    S().fileTypeMap = table;
    Record("SetFileTypeMap");
}

Handle TbxFileTypeMap() { return S().fileTypeMap; }

void TbxInitGraf(void*) { Record("InitGraf"); }
void TbxInitWindows() { Record("InitWindows"); }
void TbxInitFonts() { Record("InitFonts"); }
void TbxTEInit() { Record("TEInit"); }
void TbxInitDialogs(int32_t resumeProc) { Record("InitDialogs", resumeProc); }
void TbxInitMenus() { Record("InitMenus"); }

void TbxRecordLibraryCall(const std::string& line) { S().log.push_back(line); }

const std::vector<std::string>& TbxStartupLog() { return S().log; }

void TbxResetStartup() {
    // Assigned in place, so the log reference and record pointers given out earlier stay valid but
    // now show emptied contents. The globals outside the state have to be cleared one by one; a
    // new one must be added here too.
    S() = StartupState{};
    gControlPartProc = nullptr;
    gLibraryFlags = 0;
    gPrintHookInstaller = nullptr;
}
