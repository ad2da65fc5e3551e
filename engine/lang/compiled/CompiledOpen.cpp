// The database open's question for a structure that carries compiled code.
// Its native code cannot run on this system, so such a structure opens
// interpreted when every project method also carries its tokenized code,
// and is refused otherwise.
#include "engine/lang/CompiledCode.h"

#include "engine/core/MethodTables.h"
#include "engine/util/resources/ResourceManager.h"

namespace {

constexpr FourCharCode kVariableTableType = MakeFourCharCode("VART");
constexpr FourCharCode kMethodCodeType = MakeFourCharCode("CCQZ");
// A method entry's flag: its code is in no loaded module, it is never run.
constexpr uint8_t kHiddenMethod = 0x01;

// Whether an open file holds the resource, without loading it.
bool HasResource(FourCharCode type, int16_t id) {
    for (int16_t file = ChooseCurrentFile(); file >= 1; --file)
        if (FindResourceEntry(file, type, id, true)) return true;
    return false;
}

} // namespace

int16_t CheckCompiledStructureRuns() {
    if (!HasResource(kVariableTableType, 0)) return 0;
    for (int16_t i = 0; i < MethodTableCount(); ++i) {
        const MethodTableEntry* method = MethodTableAt(i);
        if (method && !(method->flags & kHiddenMethod) && !HasResource(kMethodCodeType, method->resourceId)) return 4;
    }
    return 0;
}
