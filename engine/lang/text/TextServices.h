// The engine's text routines that the framework calls through its table of
// engine services (framework/foundation/EngineServices.h).
#pragma once

// Loads the text tables from the current resource chain and installs the
// date, time and format routines into the framework's table. The program
// calls it once the engine's resource file is open; tests call it too.
void InitTextServices();
