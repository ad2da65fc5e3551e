#include "engine/tools/editors/Placeholders.h"

// Placeholder until the formula editor exists: the user cancels.
bool RunFormulaEditorDialog(Handle, Handle, int32_t, int16_t, int16_t, FourCharCode) { return false; }
