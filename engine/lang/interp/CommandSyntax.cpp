/*
 * Loads the syntax resource once into shared state and finds a command's graph by bounds-checked
 * offsets; each query loads it on demand, so callers need no set-up call.
 */
#include "engine/lang/interp/CommandSyntax.h"

#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {

struct SyntaxResource {
    Handle handle = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
} gSyntax;

// Counts the loadings (see CommandSyntaxStamp).
uint32_t gSyntaxLoads = 0;

bool LoadSyntaxResource() {
    if (gSyntax.data) return true;
    Handle h = TbxGetResource(kSyntaxResourceType, 0);
    if (!h) h = GetResource(kSyntaxResourceType, 0, 0);
    // Nothing is stored on failure, so the next call tries again.
    if (!h || TbxGetHandleSize(h) < 4) return false;
    // The graphs stay where they are for the life of the engine, so the
    // callers may keep pointers into them across nested calls.
    TbxHNoPurge(h);
    TbxLockHandle(h);
    gSyntax.handle = h;
    // Taken only after the lock, since an unlocked block may move.
    gSyntax.data = TbxDeref(h);
    gSyntax.size = TbxGetHandleSize(h);
    ++gSyntaxLoads;
    return true;
}

} // namespace

bool HasCommandSyntax() { return LoadSyntaxResource(); }

CommandSyntax* FindCommandSyntax(int16_t command) {
    if (!LoadSyntaxResource() || command < 0) return nullptr;
    int64_t entry = int64_t(command) * 4;
    if (entry + 4 > gSyntax.size) return nullptr;
    uint32_t offset;
    std::memcpy(&offset, gSyntax.data + entry, 4);
    if (int64_t(offset) + 4 > gSyntax.size) return nullptr;
    auto* syntax = reinterpret_cast<CommandSyntax*>(gSyntax.data + offset);
    int16_t count = syntax->nodeCount;
    // At offset 100, 2 nodes need 100 + 4 + 24 = 128 bytes; a count of 0 or less needs only the
    // 4-byte header.
    if (count > 0 && int64_t(offset) + 4 + int64_t(count) * int64_t(sizeof(SyntaxNode)) > gSyntax.size) return nullptr;
    return syntax;
}

// The loading count is kept, so the next load gives a new stamp.
void ResetCommandSyntax() { gSyntax = SyntaxResource{}; }

uint32_t CommandSyntaxStamp() { return LoadSyntaxResource() ? gSyntaxLoads : 0; }
