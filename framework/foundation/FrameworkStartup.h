// Starting and ending the framework.
//
// The engine starts the framework once, before any other framework call, and
// ends it once at the end of the run. Start-up makes the process-wide
// singletons in a fixed order: the object heap, the handle manager, the
// collation object (its tables come from the resource files open at the time,
// so the engine's own resource file must be open), the system environment.
// Shutdown destroys them in the reverse order, the object heap last.
#pragma once

#include <cstdint>

// The engine callback entry the host bridge will call.
using EngineCallbackEntry = void (*)(int16_t selector, void* block);

// Answers false when the collation fell back to the default language.
bool InitFramework(EngineCallbackEntry callback);
void ShutdownFramework();
