#include "engine/plugins/Placeholders.h"
#include "framework/foundation/PluginInterface.h"

// Placeholders until these selector families are built: each answers -1, as a selector without a handler.
void HandleWatchAndColumnSelector(int16_t, EngineCallbackBlock* block) { block->result = -1; }
