// Services of the built-in commands that other code calls before the commands
// and their dispatcher exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Makes the resource file on top of the engine's resource-file stack the
// current one.
void UseTopResourceFile();

// Creates the empty stack of open resource files of an opened database.
void NewResourceFileStack();

// Releases the stack of open resource files at quit.
void CloseResourceFileStack();

