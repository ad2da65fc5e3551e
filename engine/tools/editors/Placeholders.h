// Services of the import/export, query and formula editors that the utility
// layer calls before the editors exist. Each is deleted by the issue that
// builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Runs the formula editor on the formula (a token handle); true when the
// user accepted.
bool RunFormulaEditorDialog(Handle tableDefinition, Handle formula, int32_t argument, int16_t a, int16_t b,
                            FourCharCode code);
