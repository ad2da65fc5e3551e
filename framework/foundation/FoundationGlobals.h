// The process-wide singletons of the foundation.
//
// Framework start-up creates the object heap first and the handle manager right
// after it, both from the C++ run-time allocator (the heap cannot come from
// itself); every module reads them from here. Null until they are made.
#pragma once

class FileDialog;
class ObjectHeap;
class HandleManager;
class SystemEnvironment;

struct FoundationGlobals {
    ObjectHeap* objectHeap = nullptr;
    HandleManager* handleManager = nullptr;
    SystemEnvironment* systemEnvironment = nullptr;
    // The standard file dialog that runs (one at a time), for its hook, and
    // whether the hook saw its extra button pressed.
    FileDialog* runningFileDialog = nullptr;
    bool fileDialogExtraPressed = false;
};

FoundationGlobals& GetFoundationGlobals();
// Destroys the system environment, the handle manager and then the heap, and
// clears them and the file dialog state (shutdown, tests).
void ResetFoundationGlobals();

// The framework's one handle manager (null before start-up).
HandleManager* GetHandleManager();
