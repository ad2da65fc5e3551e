// What the memory manager's test settings (Memory.h: failure plans, every
// resize moving) are at the moment, for code outside it that must not let a
// fast path change what those settings see.
#pragma once

// Whether a test has changed how blocks are made or resized (a failure plan,
// or every resize moving): code that saves allocations on a fast path keeps
// to the ordinary one meanwhile, so that the allocations counted, and the
// point where a planned failure strikes, stay the same.
bool TbxAllocationChecksActive();
