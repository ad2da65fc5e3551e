// A scope guard that locks a handle and, when it ends, puts the handle's
// lock and purge state back as it found it (so nested guards and handles
// that were locked already are left as they were).
#pragma once

#include "platform/toolbox/MacTypes.h"

class HandleLock {
public:
    explicit HandleLock(Handle h);
    ~HandleLock();
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    // The block's address while the guard lives (null for a null or purged handle).
    Ptr Address() const;

private:
    Handle handle;
    uint8_t savedState;
};
