// The toolbox library's start-up and shut-down: the calls that size its
// memory, hand it the shell's records and callbacks, and start its managers.
//
// Headless there is no library behind them to start: each call is recorded
// as one line of the start-up log ("Startup 512000", "InitMenus"), in call
// order, so that the shell's order and arguments can be read back. What the
// engine relies on beyond that is said at each call.
#pragma once

#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Starts the library with the memory it may take; noErr.
OSErr TbxStartup(int32_t memorySize);
void TbxShutdown();
// The program asks to end at once. Recorded; the caller returns its way out
// (nothing here ends the process).
void TbxExitToShell();
// The routine the library builds pictures from images through (null takes
// it away).
using TbxImageCallback = intptr_t (*)(intptr_t operation, void* data);
void TbxSetCallbackHook(TbxImageCallback hook);
TbxImageCallback TbxCallbackHook();

// What the shell hands the port layer when it starts: its windows, flags,
// callbacks and names. Our record: the fields in the order the library
// reads them, each address at pointer size.
struct PortInitRecord {
    uint16_t size;    // sizeof(PortInitRecord)
    uint16_t version; // 0x0102
    uint32_t reserved;
    void* instance;
    void* frameWindow;
    void* clientWindow; // the MDI client, or the document area
    uint32_t flags;     // the shell flags; the library may clear bit 20
    void* accelerators;
    intptr_t (*portCallbackA)(intptr_t first, intptr_t second);
    intptr_t (*portCallbackB)(intptr_t first, intptr_t second);
    void* clipboardCallback;
    void* byteOrderCallback;
    const void* byteOrderTypes;
    const char* commandLine;
    void* fileDialogHookInstaller;
    const char* startFolder;
    const char* frameClassName;
    const char* subWindowClassName;
    const char* subMdiWindowClassName;
    const char* portResourceFile; // "TBXPORT.RSR"
    void* reserved2[2];
    const char* dialogWindowClassName;
};
constexpr uint16_t kPortInitVersion = 0x0102;
// Takes the record (recorded with its version, flags and class names);
// noErr. The record's flag word is left as given: no colour controls are
// drawn by a library here, so bit 20 is kept.
OSErr TbxOpenPortResources(PortInitRecord* record);
// The last record handed over, as it was (tests).
const PortInitRecord* TbxPortInitRecord();
// The library's record of the application's main window: the frame's
// window and instance handles from the record handed over. The record stays
// at one address for the run (a later hand-over refills it); null until a
// frame has been handed over.
struct TbxMainWindowRecord {
    void* window;
    void* instance;
};
TbxMainWindowRecord* TbxLibraryMainWindowRecord();

// The toolbox globals table: size 244, version 256, then 59 pointers to the
// engine's copies of the toolbox globals (the 10th the gray region). Our
// record keeps the pointers at pointer size.
struct ToolboxGlobalsTable {
    uint16_t size;    // 244
    uint16_t version; // 256
    void* globals[59];
};
// Checks the display with the table: 0 when the engine may run. Other
// answers: 1 (system version too old), 2 (processor), 3 (mode), 100, 101,
// 102 (memory) and any other value (another problem). It answers 0 unless
// tests set the answer.
int32_t TbxQueryDisplay(int32_t option, ToolboxGlobalsTable* table);
void TbxSetQueryDisplayAnswer(int32_t answer);

void TbxInitPalettes();
void TbxSetStartupOption(int32_t option);
void TbxSetStartupFlags(int32_t flags, int32_t value);
// The library's drawing flags (the clipboard's bitmap kinds among them):
// the bits of mask take their values from flags; answers the flags as they
// were. 0 until set.
int32_t TbxSetLibraryFlags(int32_t flags, int32_t mask);
int32_t TbxLibraryFlags();
void TbxEnableHeapCheck(int32_t on);
// The standard drawing procedures, with the shell's procedure for the control
// parts drawn in system colours (null: the library's own); recorded
// "SetStandardDrawingProcs 1" (or 0).
void TbxSetStandardDrawingProcs(BitsProc controlPartProc);
// The procedure handed over last (null: the library's own).
BitsProc TbxStandardControlPartProc();
// The shell's routine the library calls around the system's print dialog:
// installing 1 before it shows, 0 after, with the dialog's record (the two
// middle arguments are 0). Null: none.
using PrintDialogHookInstaller = void (*)(int32_t installing, intptr_t unused1, intptr_t unused2, void* record);
void TbxSetPrintDialogHookInstaller(PrintDialogHookInstaller installer);
PrintDialogHookInstaller TbxPrintDialogHookInstaller();
// The table of document types the file dialogs show (a handle of the shell's).
void TbxSetFileTypeMap(Handle table);
Handle TbxFileTypeMap();
// The manager initialisations; each recorded by its name.
void TbxInitGraf(void* globals);
void TbxInitWindows();
void TbxInitFonts();
void TbxTEInit();
void TbxInitDialogs(int32_t resumeProc);
void TbxInitMenus();

// Adds a line to the start-up log (the library's other recorded calls).
void TbxRecordLibraryCall(const std::string& line);
// The start-up log, oldest first (tests), and its reset, which also puts the
// display answer back to 0 and forgets the hook, the record and the map.
const std::vector<std::string>& TbxStartupLog();
void TbxResetStartup();
