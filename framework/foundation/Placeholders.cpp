// Temporary bodies for services of the foundation that are not built yet. Each
// does the least its callers need and goes when the service is built.
#include "framework/foundation/Collation.h"
#include "framework/foundation/DataObject.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/FrameworkStartup.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/QuickTimeBridge.h"

// Placeholder until the picture classes exist: no metafile picture can be made.
DataObject* NewEnhMetafilePicture(void*) {
    return nullptr;
}

// Placeholder until framework start-up is built: the singletons that exist so
// far (the bridge reads the application information; the environment then
// loads the file-type table of the application resource file).
bool InitFramework(EngineCallbackEntry callback) {
    FoundationGlobals& globals = GetFoundationGlobals();
    if (!globals.objectHeap) globals.objectHeap = new ObjectHeap;
    if (!globals.handleManager) globals.handleManager = new ToolboxHandleManager;
    bool languageFound = InitCollation();
    HostBridge* bridge = InitHostBridge(callback);
    SystemEnvironment* environment = InitSystemEnvironment();
    int16_t applicationFile = bridge->GetAppResourceFile()->GetFileRef();
    environment->SetApplicationResourceFile(applicationFile);
    if (applicationFile != -1) environment->LoadFileTypeMap(applicationFile);
    GraphicsGlobals& graphics = GetGraphicsGlobals();
    if (!graphics.cursorManager) graphics.cursorManager = new CursorManager;
    InitGraphics();
    InitPictureServices();
    return languageFound;
}

// Placeholder until framework start-up is built: the singletons in reverse
// order, the host bridge before the system environment.
void ShutdownFramework() {
    ShutdownPictureServices();
    ShutdownGraphics();
    delete GetGraphicsGlobals().cursorManager;
    ResetGraphicsGlobals();
    DisposeHostBridge();
    DisposeSystemEnvironment();
    DisposeCollation();
    ResetFoundationGlobals();
}
