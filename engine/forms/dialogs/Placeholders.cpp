#include "engine/forms/dialogs/Placeholders.h"

// Placeholder until the dialog library exists: the toolbox port call alone.
void SetCurrentPort(GrafPtr port) { TbxSetPort(port); }
