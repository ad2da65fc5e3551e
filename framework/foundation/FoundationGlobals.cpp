/*
 * Keeps the foundation's shared pointers in one static record and takes them down in a fixed
 * order, with the object heap deleted last.
 */
#include "framework/foundation/FoundationGlobals.h"

#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"

namespace {
FoundationGlobals gFoundation;
}

FoundationGlobals& GetFoundationGlobals() {
    return gFoundation;
}

HandleManager* GetHandleManager() {
    return gFoundation.handleManager;
}

void ResetFoundationGlobals() {
    DisposeHostBridge();
    gFoundation.engineCallback = nullptr;
    gFoundation.resourceEntries = nullptr;
    // Each pointer is nulled after its delete, so later readers see null and a repeated reset does
    // not delete the object twice.
    delete gFoundation.systemEnvironment;
    gFoundation.systemEnvironment = nullptr;
    delete gFoundation.handleManager;
    gFoundation.handleManager = nullptr;
    delete gFoundation.objectHeap;
    gFoundation.objectHeap = nullptr;
    gFoundation.runningFileDialog = nullptr;
    gFoundation.fileDialogExtraPressed = false;
}
