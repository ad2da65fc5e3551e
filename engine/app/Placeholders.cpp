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


// --- State a language process carries ---


// Placeholder until the shell names the notification owner: any process.
int16_t NotificationOwnerProcess = 0;

// Placeholder until help tips exist: there are none to build.
void StructureHelpTips() {}
// Placeholder until the Help menu exists: there is none to build.
void BuildHelpMenu() {}
// Placeholders until help tips exist: no object to make or delete.
bool CreateHelpTips(int16_t) { return false; }
void DeleteHelpTips() {}

// Placeholder until help tips exist: no tip has a text.
void LookUpHelpTipEntry(int16_t, int16_t* list, int16_t* index) {
    *list = 0;
    *index = 0;
}
// Placeholder until the user event loop keeps it (declared with the record
// lists, its readers): clear; tests set it.
int16_t UserEnvironmentFlag = 0;
// Placeholder until help exists: a Help menu choice opens nothing.
void HandleHelpMenuChoice(int32_t) {}

namespace {
uint8_t gTestTipText[256] = {0};
} // namespace

// Placeholders until help exists: the key is never taken and every tip has
// the text a test set (none by default).
bool ShowContextHelp(int16_t, int16_t, FormState*) { return false; }
void GetHelpTipText(int16_t, int16_t, int16_t, uint8_t* text) {
    if (text) std::memcpy(text, gTestTipText, size_t(gTestTipText[0]) + 1);
}
void SetHelpTipTextForTest(const uint8_t* text) {
    gTestTipText[0] = 0;
    if (text) std::memcpy(gTestTipText, text, size_t(text[0]) + 1);
}

// Placeholder until the clipboard's picture conversions exist: none is made.
void* PictureToEnhMetafile(Handle, FourCharCode) { return nullptr; }
void* PictureToMetafile(Handle, FourCharCode) { return nullptr; }
