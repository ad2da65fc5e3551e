// blank: the smallest plug-in the engine loads. It keeps a small handle as
// its global data (in the slot the engine keeps for it), remembers the
// engine's callback entry, and answers every other call with -1: it has no
// routines and no areas.
//
// Its only imports from the program are the toolbox's handle allocation and
// disposal, which the program exports for its plug-ins.
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

namespace {
// The engine's callback entry, from the initialisation block.
EngineCallbackEntry gEngineCallback = nullptr;
} // namespace

extern "C" __attribute__((visibility("default"))) void QuazPack(int32_t selector, void* block, intptr_t* globalSlot,
                                                              intptr_t* answer) {
    if (!globalSlot) return;
    if (*globalSlot) {
        // Shutting down frees the data; the engine clears its own slot.
        if (selector == kPluginShutDown) {
            TbxDisposeHandle(Handle(uint32_t(*globalSlot)));
            return;
        }
        // The answer slot is pointer-size: -1 is written whole.
        if (answer) *answer = -1;
        return;
    }
    if (selector != kPluginInitialise) return;
    *globalSlot = intptr_t(TbxNewHandleClear(4));
    if (block) gEngineCallback = static_cast<const struct PluginInitBlock*>(block)->callback;
}
