// The engine routines the framework calls directly.
//
// The framework never includes engine headers. What it needs of the engine
// beyond the host bridge is a table of routines that the engine fills at
// start-up; until the engine does, each entry answers what a framework
// without an engine should (see Placeholders.cpp).
#pragma once

struct EngineServices {
    // Routines are added here as the framework comes to need them.
    int reserved = 0;
};

// The one table, filled by the engine at start-up.
EngineServices& GetEngineServices();
// Puts every entry back to its framework-only answer (tests).
void ResetEngineServices();
