#include "engine/tools/reports/Placeholders.h"

// Placeholder until printing exists: no print record.
Handle& GlobalPrintRecord() {
    static Handle record = 0;
    return record;
}

// Placeholder until the print manager exists: idle.
int16_t PrintManagerState = 0;

// Placeholder until printing exists: nothing to set up.
void PrintSetupAtOpen() {}
