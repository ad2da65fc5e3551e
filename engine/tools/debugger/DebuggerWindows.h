// The debugger's windows as the rest of the engine sees them: entering the
// debugger window of the running process for a call record (and running
// its modal loop), closing one, the breakpoint properties dialog, and the
// line check the interpreter makes before each line of a method while any
// breakpoint, step or return mark is armed.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct ExecutionFrame;
class DebuggerWindow;

// Shows the current process's windows, takes up its parked debugger window
// (or makes one) and shows the call record in it, in front; none when no
// window can be made.
DebuggerWindow* EnterDebuggerWindow(ExecutionFrame* record);
// Enters the debugger window for the record and runs its modal loop until a
// command ends it; that command (8, run on, when the loop ended otherwise),
// 0 when no window could be made. A note (length-prefixed, may be null)
// says why it stopped, in place of the chain's title for this stop.
int32_t RunDebugger(ExecutionFrame* record, const uint8_t* note = nullptr);
// Closes a debugger window without saving its preferences to the
// structure (they stay with the process); any other window is only
// disposed.
void CloseDebuggerWindow(void* window);

// The breakpoint properties dialog ("BreakPoint") on the breakpoint of the
// id; with lock the breakpoint cannot be made temporary. True when
// confirmed (false for no such breakpoint).
bool EditBreakpoint(int32_t id, bool lock = false);

// Opens the runtime explorer in a process of its own (the design user's key
// chord), or brings its window forward when it is open; ResetRuntimeExplorer
// forgets its window (at start-up and when the database closes).
void OpenRuntimeExplorer();
void ResetRuntimeExplorer();

// Set while anything may stop a method at a line: a breakpoint exists, a
// step was asked for or a return mark waits. The line loop tests it before
// each line and calls DebuggerLineCheck only while it is set.
extern uint8_t DebuggerLineChecks;
// Stops at the line (1-based) of the record's method when its step flag is
// set, its marker is the return mark (-3) or an enabled breakpoint whose
// condition holds (or fails, which the window then says) and whose skip
// count ran out; the debugger then runs for the record.
void DebuggerLineCheck(ExecutionFrame* record, int16_t line);
// Arms the line check (a breakpoint was set); disarms it with every pending
// step and mark forgotten (the debugger's end).
void ArmDebuggerLineChecks();
void ResetDebuggerLineChecks();
