/*
 * Fetches a resource and records the toolbox's result code right after the call.
 */
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Resources.h"

Handle GetResourceChecked(FourCharCode type, int16_t id) {
    Handle h = TbxGetResource(type, id);
    gUtil.LastToolboxError = TbxResError();
    return h;
}
