#include "engine/app/Alerts.h"

#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/CommandTable.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>


// Placeholders until each command's theme is built: the command does nothing.
#define QZ_PENDING_COMMAND(name) \
    void name(CommandCall*) {}
QZ_PENDING_COMMAND(OpenTableChartWindow)
QZ_PENDING_COMMAND(DrawChartFromData)
QZ_PENDING_COMMAND(SetChartAxes)

