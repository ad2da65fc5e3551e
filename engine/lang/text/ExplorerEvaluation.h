// Evaluating an expression for the debugger and the runtime explorer
// without disturbing the process it runs in, and finding variables by name.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct CallChainItem;
struct TypedValue;

// Runs the expression silently in the current process: errors are not shown
// and the error method is not called, and the process's error state, the
// graphics port and the process's flags are as before afterwards. With a
// call-chain entry the expression runs in the entry's method (its locals,
// parameters and table); without one in the process's current table. The
// result is undefined unless the expression gives a value. Gives the
// language error (0 when none) and clears it.
int16_t EvaluateForExplorer(const CallChainItem* entry, Handle tokens, TypedValue* result);
// The record handle of the variable of the name, or 0: with the flag in the
// active variable table, without it in the current process's table (the
// first process's for a process that shares it), the active table being
// restored afterwards.
Handle LookUpVariable(const uint8_t* name, bool inActiveTable);
