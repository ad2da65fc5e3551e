// The compiled-code loader as a fuzz target.
//
// The input is a structure's compiled resources as records: a four-character
// type, a 16-bit id and a 16-bit length (host order), then that many bytes
// (cut at the input's end). The target installs them, loads them (selector
// 1), and when the load is accepted starts a process, relocates every
// method's segment, looks for each segment's parameter descriptor, asks for
// each variable the tables name by name and by address, purges, ends the
// process and unloads. It checks that a refused load leaves no arena, no
// handle, no lock and the mode word 0, and that an accepted one gives every
// segment resource back byte for byte and leaves nothing behind. Answers 1
// for an accepted load, 0 for a refused one.
#pragma once

#include "engine/lang/tests/CompiledResourceBuilder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

int FuzzCompiledResources(const uint8_t* data, size_t size);

// The resource file the target installs into, open around the runs.
bool StartCompiledResourceFuzz();
void EndCompiledResourceFuzz();

// The records of a set of resources, and the offsets of their size and
// count fields (record lengths, the header's counts and sizes, the
// trailers' counts).
std::vector<uint8_t> CompiledFuzzRecords(const std::vector<TestResource>& resources, std::vector<size_t>* sizeFields);
