#include "engine/db/Placeholders.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/lang/Processes.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceModules.h"
#include "engine/util/resources/StructureResources.h"
#include "engine/util/text/TextHelpers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <tuple>


// --- The forms list ---

// --- Globals a language process carries ---


// Placeholder until the compatibility settings are read: the current rule.
uint8_t OldNamedFlagRule = 0;
// Placeholder until the structure's compatibility settings are read: both off.
uint8_t SharedVariableCompatibility[2] = {0, 0};


// Placeholder until the structure's method settings are read: the exit method
// tests name, none otherwise.
int16_t ExitMethodResourceSetting = 0;
int16_t ExitMethodResource() { return ExitMethodResourceSetting; }
