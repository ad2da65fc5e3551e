// The text form of resources: writing resources back as source text.
#pragma once

#include "tools/rescomp/ResourceSource.h"

// The source text of the resources, in their order: a `type` line for every
// type the compiler does not know, then one block per resource. String
// lists, strings and texts are written in their own form when their data is
// well formed, stored forms as form blocks, the command syntax 'SYNT' 0 as syntax blocks when it is in
// the compiler's layout, everything else as hex lines. Compiling the text gives the
// same resources back, byte for byte.
std::string FormatResourceSource(const std::vector<SourceResource>& resources);
