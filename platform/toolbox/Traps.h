// The trap table: the toolbox routines a program may replace with its own
// handlers, one function pointer per trap word.
//
// Each of these routines' entry points (TbxWaitNextEvent, TbxNewWindow, ...)
// calls whatever the table holds for its trap, so a handler set with
// TbxNSetTrapAddress sees every call, the layer's own included. The handler
// a program saves with TbxNGetTrapAddress before it patches is the routine
// to call for the toolbox's own behaviour. The routines whose answer is a
// boolean answer it as a 16-bit word (non-zero true) so that handlers may
// use the toolbox's 257 convention.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Trap words of the routines in the table.
enum : uint16_t {
    kTrapSetOrigin = 0xA878,
    kTrapBeginUpdate = 0xA922,
    kTrapInvalRect = 0xA928,
    kTrapInvalRgn = 0xA927,
    kTrapSystemTask = 0xA9B4,
    kTrapEndUpdate = 0xA923,
    kTrapUpdateResFile = 0xA999,
    kTrapModalDialog = 0xA991,
    kTrapShowWindow = 0xA915,
    kTrapHideWindow = 0xA916,
    kTrapNewCWindow = 0xAA45,
    kTrapSetCursor = 0xA851,
    kTrapNewWindow = 0xA913,
    kTrapCloseWindow = 0xA92D,
    kTrapFrontWindow = 0xA924,
    kTrapSelectWindow = 0xA91F,
    kTrapDrawMenuBar = 0xA937,
    kTrapSetMenuBar = 0xA93C,
    kTrapHiliteMenu = 0xA938,
    kTrapWaitNextEvent = 0xA860,
    kTrapGetNextEvent = 0xA970,
    kTrapStillDown = 0xA973,
    kTrapWaitMouseUp = 0xA977,
    kTrapEventAvail = 0xA971,
    kTrapGetKeys = 0xA976,
    kTrapGetFontInfo = 0xA88B,
    kTrapTrackControl = 0xA968,
    kTrapEraseRect = 0xA8A3,
    // Reserved for the plug-in interface; the toolbox has no routine there.
    kTrapPluginHook = 0xA8FD,
};

// A routine of the table, cast to its own shape by the caller.
using TrapRoutine = void (*)();

// The routine the trap word leads to (null for a trap outside the table).
// The type (0 or 1, the toolbox's trap kinds) is accepted and ignored.
TrapRoutine TbxNGetTrapAddress(uint16_t trap, int16_t type);
// Makes the trap word lead to the routine; a trap outside the table is
// ignored.
void TbxNSetTrapAddress(TrapRoutine routine, uint16_t trap, int16_t type);
// The table as shipped (tests).
void TbxResetTrapTable();

// The routine of a trap in its own shape.
template <typename F> inline F TrapRoutineOf(uint16_t trap) {
    return reinterpret_cast<F>(TbxNGetTrapAddress(trap, 1));
}
template <typename F> inline TrapRoutine AsTrapRoutine(F routine) {
    return reinterpret_cast<TrapRoutine>(routine);
}
