// A handle array of handles (4-byte tokens), ordered unsigned. With the owns
// flag set the list disposes every handle it still holds when it is
// destroyed.
#pragma once

#include "engine/util/memory/HandleArray.h"

class HandleList : public HandleArray {
public:
    HandleList(int16_t growStep, int16_t flags, uint8_t owns)
        : HandleArray(sizeof(Handle), growStep, flags), owns(owns) {}
    ~HandleList() override;
    int32_t CompareElements(const void* a, const void* b) override;
    // Disposes every non-null handle, last to first, and nulls its entry; the
    // count stays.
    virtual void DisposeAllHandles();

    uint8_t owns;
};
