// Services of the debugger window and the runtime explorer that others call
// before they exist. Each goes when what it stands for is built.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The runtime explorer's timing switch: the scheduler keeps its timing
// statistics only while it is on.
extern uint8_t ExplorerTimingOn;

// Opens the runtime explorer (the design user's key chord), and forgets its
// window and object at the database's close.
void OpenRuntimeExplorer();
void ResetRuntimeExplorer();

// Runs the breakpoint dialog on a breakpoint (by id): true accepted.
bool EditBreakpoint(int32_t id);
// Tests: what the breakpoint dialog answers next.
void ScriptBreakpointDialog(bool accept);

// --- Reference nodes: what a name that comes from outside may stand for ---
// A node whose value is read and written: a process or interprocess
// variable (with at most two literal element indexes) or a field of a
// table's current record. GetValue gives a copy the caller disposes;
// SetValue stores a copy and answers whether it was stored.
struct TypedValue;
class ExplorerNode {
public:
    virtual ~ExplorerNode() = default;
    // The node type: 2 interprocess variable, 3 process variable, 9 field.
    virtual int32_t GetKind() const = 0;
    virtual void GetValue(TypedValue* value) = 0;
    virtual bool SetValue(const TypedValue* value) = 0;
};
// The strict factory for names taken from requests: takes the tokens over
// (and disposes them); a variable token alone or followed by one or two
// literal element indexes, or a field token, gives a node (deleted by the
// caller); anything else (an expression, a method or command call, a table)
// gives none and runs nothing.
ExplorerNode* MakeReferenceNodeFromTokens(Handle contextTable, Handle tokens);
