// The database parameter command: reads, and optionally changes, one engine
// or database setting chosen by a selector number, answering the value the
// setting had before the call.
#pragma once

#include <cstdint>

// Selectors 1 to 18; the table chooses the table context for selectors 1,
// 2, 3 and 5. *unknown (when given) is cleared, and set for a selector
// outside 1..18, which answers 0.
int32_t DatabaseParameterCommand(int16_t table, int32_t selector, uint8_t set, int32_t value, uint8_t* unknown);
