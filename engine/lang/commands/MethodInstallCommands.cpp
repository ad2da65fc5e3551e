// The commands that install a project method, by name, to run when
// something happens in the process: its error method, run when a language
// error occurs.
#include "engine/lang/commands/CommandTable.h"
#include "engine/lang/commands/Commands.h"

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"

#include <cstring>

void InstallErrorMethod(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    // A method name holds at most 31 characters; an empty one removes it.
    if (name[0] > 31) name[0] = 31;
    std::memcpy(p->ErrorMethodName, name, size_t(name[0]) + 1);
    p->ErrorMethodActive = name[0] != 0;
}
