// Method code held rather than copied at every call.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <memory>

// The code of a method as LoadFormCompanionResource leaves it (lines 0 and
// count 0 when missing, the error in gUtil.LastToolboxError), held rather
// than copied: the lines stay valid while a holder lives, and the same lines
// are handed out again while the stored method is unchanged (the resource
// manager's change count, else the stored bytes, tell). The lines are
// shared: whoever runs them must not change or dispose of them.
struct SharedMethodCode {
    Handle lines = 0;
    int16_t count = 0;
    ~SharedMethodCode();
};
std::shared_ptr<const SharedMethodCode> LoadSharedMethodCode(int16_t number);
