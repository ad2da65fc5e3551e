// Temporary bodies for services of the foundation that are not built yet. Each
// does the least its callers need and goes when the service is built.
#include "framework/foundation/DataObject.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

// Placeholder until the array kinds exist: an undefined value.
DataObject* CreateStagedValueOfType(int32_t) { return new NullValue; }

// Placeholder until the picture classes exist: no picture can be made.
DataObject* CreatePictureOfKind(int32_t) { return nullptr; }
