// The process-wide singletons of the foundation.
//
// Framework start-up creates the object heap first and the handle manager right
// after it, both from the C++ run-time allocator (the heap cannot come from
// itself); every module reads them from here. Null until they are made.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

class FileDialog;
class HostBridge;
class ObjectHeap;
class HandleManager;
class SystemEnvironment;
class ToolboxResourceFile;
struct EngineResourceEntries;

struct FoundationGlobals {
    ObjectHeap* objectHeap = nullptr;
    HandleManager* handleManager = nullptr;
    SystemEnvironment* systemEnvironment = nullptr;
    // The host bridge, the engine callback it calls, the engine's resource
    // entry functions (null until the engine registers them) and the
    // application resource file the bridge publishes.
    HostBridge* hostBridge = nullptr;
    void (*engineCallback)(int16_t selector, void* block) = nullptr;
    const EngineResourceEntries* resourceEntries = nullptr;
    ToolboxResourceFile* appResourceFile = nullptr;
    // The language names ('XDLN' 128) of the application resource file,
    // looked up once per published file.
    Handle languageNames = 0;
    bool languageNamesLooked = false;
    // The standard file dialog that runs (one at a time), for its hook, and
    // whether the hook saw its extra button pressed.
    FileDialog* runningFileDialog = nullptr;
    bool fileDialogExtraPressed = false;
    // Told each step of framework start-up and shutdown by name (tests).
    void (*startupObserver)(const char* step) = nullptr;
};

FoundationGlobals& GetFoundationGlobals();
// Destroys the host bridge, the system environment, the handle manager and
// then the heap, and clears them, the bridge's state and the file dialog
// state (shutdown, tests).
void ResetFoundationGlobals();

// The framework's one handle manager (null before start-up).
HandleManager* GetHandleManager();
