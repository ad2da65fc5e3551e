#include "engine/forms/dialogs/Dialogs.h"

// A window is its own port: making either current is the toolbox's call.
void SetCurrentPort(GrafPtr port) { TbxSetPort(port); }
