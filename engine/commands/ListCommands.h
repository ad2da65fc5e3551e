// The hierarchical lists the language makes: records of their own, kept in
// the registry of live lists until DisposeList or the engine quits, and
// named by their registry reference.
#pragma once

#include "engine/forms/lists/HierLists.h"

// A new empty list as the language makes it: text limit 255, owning its
// items but leaving lists attached as sublists alive, drawn in its own
// colours; null when no memory is left.
HierList* NewLanguageList();
// Disposes a list made by NewLanguageList and frees its record; with
// freeSublists every sublist goes with it, else sublists held by a list
// record of their own stay live.
void DisposeLanguageList(HierList* list, bool freeSublists);
// Disposes every list the language made and has not disposed (the engine
// quitting; tests between cases).
void DisposeLanguageLists();
