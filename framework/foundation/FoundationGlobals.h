// The process-wide singletons of the foundation.
//
// Framework start-up creates the object heap first and the handle manager right
// after it, both from the C++ run-time allocator (the heap cannot come from
// itself); every module reads them from here. Null until they are made.
#pragma once

class ObjectHeap;
class HandleManager;

struct FoundationGlobals {
    ObjectHeap* objectHeap = nullptr;
    HandleManager* handleManager = nullptr;
};

FoundationGlobals& GetFoundationGlobals();
// Destroys the handle manager and then the heap, and clears both (shutdown, tests).
void ResetFoundationGlobals();

// The framework's one handle manager (null before start-up).
HandleManager* GetHandleManager();
