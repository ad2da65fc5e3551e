#include "engine/forms/runtime/Placeholders.h"

// Placeholders until form windows exist: no form, no scroll.
void* CurrentFormContext = nullptr;
int16_t FormScroll[2] = {0, 0};
