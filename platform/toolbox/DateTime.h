// The toolbox clock: seconds since the start of 1904, local time.
//
// Read from the system's clock; while the tick clock is manual (tests) the
// seconds are a fixed base plus the manual ticks / 60, so time stamps are
// reproducible.
#pragma once

#include <cstdint>

void TbxReadDateTime(uint32_t* seconds);
// The base the manual clock counts from (tests); 3,000,000,000 by default.
void TbxSetManualDateTimeBase(uint32_t seconds);
// The process's time zone: local time minus GMT now, in seconds (east of
// Greenwich positive), from the system's zone whatever the tick clock.
int32_t TbxReadGmtOffset();
