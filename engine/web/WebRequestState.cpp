#include "engine/web/WebRequestState.h"

void WipeWebCredential(uint8_t* field) {
    // The whole field every time, so no byte of a longer earlier value stays
    // behind a shorter later one; volatile so the stores are never dropped.
    volatile uint8_t* bytes = field;
    for (int i = 0; i < kWebCredentialSize; ++i) bytes[i] = 0;
}
