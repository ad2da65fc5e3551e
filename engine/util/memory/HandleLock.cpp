/*
 * Saves the handle's state before locking and restores it at scope end; a null handle skips both.
 */
#include "engine/util/memory/HandleLock.h"

#include "platform/toolbox/Memory.h"

HandleLock::HandleLock(Handle h) : handle(h), savedState(0) {
    if (!handle) return;
    savedState = TbxHGetState(handle);
    TbxLockHandle(handle);
}

HandleLock::~HandleLock() {
    if (handle) TbxHSetState(handle, savedState);
}

Ptr HandleLock::Address() const { return handle ? TbxDeref(handle) : nullptr; }
