// External areas (active objects of kind 10 and 11) as a shown form starts
// and ends them, and the framework's hosted-area procedures that engine
// dialogs give their areas of kind 11.
#pragma once

#include "framework/foundation/HostedAreas.h"

#include "platform/toolbox/MacTypes.h"

// The hosted-area procedures are numbered after the engine's own area
// procedures (kEngineAreaProcedureCount + 1 on): the variable named by the
// area's title and '#' holds that number, never the address, so a method can
// pick none but these. The pane such a procedure hosts on an area lives in
// the object's areaHost.
constexpr int16_t kHostedAreaProcedureCount = 8;
// The number of the procedure (registered on its first call); 0 when the
// table is full.
int16_t RegisterHostedAreaProcedure(HostedAreaProc procedure);
// The procedure of the number; null when the number is not a hosted one.
HostedAreaProc HostedAreaProcedureOf(int32_t number);

// A form shown in its window: every external area of every page is
// initialised (event 16: a hosted area makes its pane), then asked whether
// it takes the focus (event 20: 101 in the low byte of the answer gives it
// the focus frame, 1 in the second byte inverts it).
// A chart area reads the form's table from the event's second value and,
// from its reply, that the form is shown rather than printed.
void InitialiseFormAreas(Handle formOrChain, int16_t table = 0);
// The areas of a chain (a page's objects) whose procedure is a hosted one
// get the idle event (code 0), the form's own event put back after; called
// in the dialog's context while its modal run waits.
void SendIdleToHostedAreas(Handle chain);
// The form goes: every external area is told so (event 17 with the message
// 130), and a pane still hosted on it is destroyed.
void DeinitialiseFormAreas(Handle formOrChain);
