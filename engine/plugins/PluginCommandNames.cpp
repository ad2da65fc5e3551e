/*
 * Fetches one command name from a plug-in's list resource, with the plug-in's own file made
 * current for the lookup and the caller's put back before the list is read.
 */
#include "engine/plugins/PluginCommandNames.h"

#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Resources.h"

using namespace string_lists;

namespace {

const FourCharCode kCommandNames = MakeFourCharCode("THM#");

} // namespace

void GetPluginCommandName(uint8_t* destination, int16_t k, int16_t n) {
    destination[0] = 0;
    PluginEntry* entry = GetPluginEntry(k);
    if (!entry) return;
    int16_t saved = TbxCurResFile();
    if (entry->resFile != -1) TbxUseResFile(entry->resFile);
    Handle list = TbxGet1Resource(kCommandNames, entry->bundleId);
    if (!list) list = GetResourceChecked(kCommandNames, entry->bundleId);
    TbxUseResFile(saved);
    if (!list || n < 1 || n > ListCount(list)) return;
    // Steps past the 2-byte count and n - 1 items: for n = 3, two names.
    int32_t offset = StepOver(list, 2, n - 1);
    if (offset >= 0) CopyItem(list, offset, destination, 81);
}
