#include "engine/app/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/app/EngineResources.h"
#include "engine/app/Placeholders.h"
#include "engine/app/ConsoleResponder.h"
#include "engine/app/EngineMenus.h"

#include "engine/db/Cache.h"
#include "engine/db/WriteBack.h"

#include "engine/db/Cache.h"
#include "engine/lang/Errors.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/lang/Processes.h"
#include "engine/lang/NamedFlags.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/Commands.h"
#include "engine/lang/commands/Placeholders.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/util/text/TextHelpers.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStrings.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include <climits>
#include <new>
#include <unistd.h>


// Placeholder until the clipboard's picture conversions exist: none is made.
void* PictureToEnhMetafile(Handle, FourCharCode) { return nullptr; }
void* PictureToMetafile(Handle, FourCharCode) { return nullptr; }
