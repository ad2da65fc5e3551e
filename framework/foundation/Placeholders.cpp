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

