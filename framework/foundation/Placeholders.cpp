// Temporary bodies for services of the foundation that are not built yet. Each
// does the least its callers need and goes when the service is built.
#include "framework/foundation/Collation.h"
#include "framework/foundation/DataObject.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/FrameworkStartup.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"


// Placeholder until the picture classes exist: no picture can be made.
DataObject* CreatePictureOfKind(int32_t) { return nullptr; }

// Placeholder until the host bridge exists: one bridge with no engine behind it.
HostBridge* GetHostBridge() {
    static HostBridge bridge;
    return &bridge;
}

// Placeholder until the host bridge exists: the request fails.
int16_t HostBridge::GetFieldType(int16_t, int16_t, bool) { return -1; }

// Placeholder until the host bridge exists: no field data comes back.
bool HostBridge::GetFieldData(FieldStream*, int16_t, int16_t, bool) { return false; }

// Placeholder until the host bridge exists: the engine takes nothing.
bool HostBridge::SetFieldData(FieldStream*) { return false; }

// Placeholder until the picture services exist: no QuickTime.
int32_t GetQuickTimeVersion() { return 0; }

// Placeholder until framework start-up is built: the singletons that exist so far.
bool InitFramework(EngineCallbackEntry) {
    FoundationGlobals& globals = GetFoundationGlobals();
    if (!globals.objectHeap) globals.objectHeap = new ObjectHeap;
    if (!globals.handleManager) globals.handleManager = new ToolboxHandleManager;
    bool languageFound = InitCollation();
    InitSystemEnvironment();
    return languageFound;
}

// Placeholder until framework start-up is built: the singletons in reverse order.
void ShutdownFramework() {
    DisposeSystemEnvironment();
    DisposeCollation();
    ResetFoundationGlobals();
}
