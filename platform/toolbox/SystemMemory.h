// The free memory of the system, as the kernel reports it to the program.
#pragma once

#include <cstdint>

// The memory the system can still give the program, in bytes: the kernel's
// estimate of what is available (MemAvailable of /proc/meminfo), or what the
// program's control group leaves below its memory limit when that is less
// (cgroup v2, each group from the program's up to the root, or the v1 memory
// controller's group). -1 when neither can be read.
int64_t TbxSystemFreeMemory();
// Tests: the figures are read under this folder instead of the root (its
// proc/meminfo, proc/self/cgroup and sys/fs/cgroup); null or "" for the root.
void TbxSetSystemMemoryRoot(const char* folder);
