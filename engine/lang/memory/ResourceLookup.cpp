/*
 * Fetches resources by type and id: one lookup records the toolbox's result code in gUtil, the
 * other picks the type by its flag.
 */
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Resources.h"

Handle GetResourceChecked(FourCharCode type, int16_t id) {
    Handle h = TbxGetResource(type, id);
    gUtil.LastToolboxError = TbxResError();
    return h;
}

Handle GetPluginCodeResource(int16_t flag, int16_t id) {
    return TbxGetResource(flag == 0 ? MakeFourCharCode("QZPX") : MakeFourCharCode("QZpx"), id);
}
