#include "engine/core/WebRequestState.h"

void WipeWebBytes(uint8_t* field, size_t size) {
    // The whole field every time, so no byte of a longer earlier value stays
    // behind a shorter later one; volatile so the stores are never dropped.
    volatile uint8_t* bytes = field;
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}
