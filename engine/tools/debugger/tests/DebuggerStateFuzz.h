// Fuzz targets of the debugger's stored forms: the breakpoint list ('brkp'),
// the catch list ('atbl') and one method reference. Built into the unit
// tests and, with QZ_FUZZ and clang, as the libFuzzer program
// debugger_state_fuzz (the first byte chooses the target).
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzBreakpointList(const uint8_t* data, size_t size);
int FuzzCatchList(const uint8_t* data, size_t size);
// The first byte is the stream's byte order (0 or 1).
int FuzzMethodReference(const uint8_t* data, size_t size);
// Tests: forgets the structure the targets made.
void EndDebuggerStateFuzz();
