// Services of the import/export, query and formula editors that the utility
// layer calls before the editors exist. Each is deleted by the issue that
// builds it.
#pragma once

#include "engine/lang/Values.h"
#include "platform/toolbox/MacTypes.h"

// The font of the import/export editor's lists: number, size and face.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face);
