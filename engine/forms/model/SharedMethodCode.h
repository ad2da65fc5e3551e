// Method code held rather than copied at every call.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <memory>

namespace interp {
struct MethodForm;
}

// The code of a method as LoadFormCompanionResource leaves it (lines 0 and
// count 0 when missing, the error in gUtil.LastToolboxError), held rather
// than copied: the lines stay valid while a holder lives, and the same lines
// are handed out again while the stored method is unchanged (the resource
// manager's change count, else the stored bytes, tell). The lines are
// shared: whoever runs them must not change or dispose of them.
struct SharedMethodCode {
    Handle lines = 0;
    int16_t count = 0;
    // The interpreter's compact form of these lines, made at their first
    // run: it lives and dies with them.
    mutable std::shared_ptr<interp::MethodForm> form;
    ~SharedMethodCode();
};
std::shared_ptr<const SharedMethodCode> LoadSharedMethodCode(int16_t number);

// True when method `number` is already known to have no stored code: then
// the companion state and the errors are left as LoadFormCompanionResource
// leaves them for a missing method, without going through the load. False
// (nothing changed) when the load has to look. A walk over every object of
// a form asks this first, as most objects have no code.
bool CompanionCodeKnownMissing(int16_t number);
