// The editor's Edit menu (menu 3): undo and redo, clear and select all, on
// the text being edited or on the objects.
#pragma once

#include "engine/chart/component/ChartArea.h"

void HandleEditMenu(ChartArea* area, int16_t item);
