// The standard alert and confirmation of the engine-dialog family: the
// message is the length-prefixed string at the address in `long1`.
#include "engine/services/Alerts.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"


#include <cstring>

void HandleAlertSelector(int16_t selector, EngineCallbackBlock* block) {
    const auto* message = static_cast<const uint8_t*>(block->long1.GetPointer());
    if (!message) {
        block->result = -1;
        return;
    }
    // The caller's string stays the caller's: the alert shows a copy.
    uint8_t text[256];
    std::memcpy(text, message, size_t(message[0]) + 1);
    if (selector == 249) {
        ShowAlert(text);
    } else {
        block->long2.Set(ShowConfirmAlert(text) ? 1 : 0);
    }
}
