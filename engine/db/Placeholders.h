// Services of the database engine that the utility layer calls before the
// database engine exists. Each is deleted by the issue that builds it.
#pragma once

#include "engine/db/DataFile.h"
#include "engine/db/TableContext.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

// --- Globals a language process carries (the scheduler switches them) ---
struct TableContext;

// The structure's compatibility setting of the old named-flag rule: any
// process may clear any flag, and a held flag always counts as another's.
extern uint8_t OldNamedFlagRule;
// The structure's compatibility switches of the capturing processes: the
// first set, the event process shares process 1's variables; the second,
// the device-poll process does.
extern uint8_t SharedVariableCompatibility[2];

// --- The structure's method settings ---
// The code resource of the application's exit method (the third entry of the
// structure's method settings); 0 and -1 mean none.
int16_t ExitMethodResource();
// Tests: the answer of ExitMethodResource.
extern int16_t ExitMethodResourceSetting;
