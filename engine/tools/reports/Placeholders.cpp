#include "engine/tools/reports/Placeholders.h"

// Placeholder until printing exists: no print record.
Handle& GlobalPrintRecord() {
    static Handle record = 0;
    return record;
}
