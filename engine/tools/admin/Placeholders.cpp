#include "engine/tools/admin/Placeholders.h"

#include <cstdint>

// Placeholder until format upgrades exist: an older format cannot be upgraded.
bool UpgradeStructureFormat() { return false; }

// Placeholder until the structure check exists: nothing to report.
int16_t CheckStructureResources() { return 0; }

namespace {
int32_t gEditorCalls = 0;
}

// Placeholder until the users-and-groups editor exists: no window opens.
void* EditPasswordSystem(Handle, int16_t, const ToolboxEvent*, const uint8_t*, EditorPlacement) {
    ++gEditorCalls;
    return nullptr;
}

int32_t EditPasswordSystemCalls() { return gEditorCalls; }
