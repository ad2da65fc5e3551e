#include "engine/plugins/Placeholders.h"

// Placeholder until the plug-in host exists: a table of entries without files.
PluginEntry* GetPluginEntry(int16_t k) {
    static PluginEntry table[kPluginTableSize] = {};
    static bool ready = false;
    if (!ready) {
        for (PluginEntry& e : table) e = {0, -1, 0, 0};
        ready = true;
    }
    return k >= 1 && k <= kPluginTableSize ? &table[k - 1] : nullptr;
}

// Placeholder until plug-ins are called: never inside one.
int16_t ExternalCallFlag = 0;

namespace {
int16_t gPluginCount = 0;
}

// Placeholder until the plug-in host exists: the count tests set.
int16_t PluginCount() { return gPluginCount; }

void SetPluginCount(int16_t count) { gPluginCount = count < 0 ? 0 : (count > kPluginTableSize ? kPluginTableSize : count); }

// Placeholder until the plug-in host exists: empty tables, filled by tests.
PluginRoutineTables& GetPluginRoutineTables() {
    static PluginRoutineTables tables;
    return tables;
}
