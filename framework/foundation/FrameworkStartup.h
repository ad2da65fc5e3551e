// Starting and ending the framework.
//
// The engine starts the framework once, before any other framework call, and
// ends it once at the end of the run. Start-up makes the process-wide
// singletons in a fixed order: the object heap, the handle manager, the
// collation object (its tables come from the resource files open at the time,
// so the engine's own resource file must be open), the host bridge (which
// keeps the engine callback entry and reads the application information at
// once, so the entry must already answer), the system environment (then its
// file-type table from the application resource file). Shutdown destroys them
// in the reverse order, the host bridge before the system environment, the
// object heap last.
#pragma once

#include "framework/foundation/PluginInterface.h"

#include <cstdint>

class ResourceFile;
class StringObject;

// Then it starts the modules: graphics, text fields, the rich-edit library,
// file dialogs and picture services. Answers false when the collation fell
// back to the default language.
bool InitFramework(EngineCallbackEntry callback);
// Ends the modules and destroys the singletons; nothing when the framework
// is not started (so a second call is harmless).
void ShutdownFramework();
// The engine's alert with item itemIndex of the 'STR#' resourceId of the
// file, or with the text (through the host bridge; nothing without one).
void ShowResourceAlert(ResourceFile* resourceFile, int16_t resourceId, int16_t itemIndex);
void ShowEngineAlert(StringObject* text);
