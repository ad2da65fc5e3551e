// The window commands' services to the rest of the engine: the window a
// command's optional window parameter designates, and the defaults the
// next process window takes.
#pragma once

#include "engine/lang/Commands.h"
#include "platform/toolbox/MacTypes.h"

// The frame window where a command accepts -1 for it.
inline void* FrameWindowArgument() { return reinterpret_cast<void*>(intptr_t(-1)); }
// The window parameter n designates: none (null) in a process that serves
// a web connection; when absent, the process's current window, else its
// main window; -1 FrameWindowArgument(); otherwise the window with that
// reference number, null when no window has it. A pending debugger window
// of the process is dealt with first.
void* GetWindowParameter(CommandCall* call, int16_t n);

// The size and title the next window a process opens takes when it is
// opened with an empty rectangle or without a title; every opening resets
// them. A width or height of 0 is no default.
struct ProcessWindowDefaults {
    int16_t width = 0;
    int16_t height = 0;
    uint8_t title[81] = {};
};
void SetProcessWindowDefaults(const ProcessWindowDefaults& defaults);
ProcessWindowDefaults GetProcessWindowDefaults();
void ResetProcessWindowDefaults();

// What OpenWindowForProcess makes of a type: the floating flag (a negative
// type), the window type itself and the window variant.
struct ProcessWindowType {
    int16_t type;
    int16_t variant;
    bool floating;
};
ProcessWindowType ResolveProcessWindowType(int32_t type);
