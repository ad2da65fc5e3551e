#include "engine/forms/dialogs/Placeholders.h"

// Placeholder until the dialog library exists: the toolbox port call alone.
void SetCurrentPort(GrafPtr port) { TbxSetPort(port); }

// Placeholder until the debugger's code list exists: it has no lines to draw.
void DebuggerListItem::DrawLine(int16_t) {}
