// The open's word to the framework: the host bridge rereads the application
// information (structure and data file names) once a database is open. Apart
// from the open itself because the bridge's headers bring the plug-in
// interface's names, which clash with the engine's own.
#include "engine/db/DatabaseOpen.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"

void RefreshHostApplicationInfo() {
    if (HostBridge* bridge = GetFoundationGlobals().hostBridge) bridge->RefreshApplicationInfo();
}
