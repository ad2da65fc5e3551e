// The web header commands' and the group membership commands' fuzz targets
// (WebHeaderCommandFuzz.cpp). Prepare makes the language process and opens
// the engine's resources once; End releases them. A target answers 1 when
// the input was taken (a header stored, a user found in a group).
#pragma once

#include <cstddef>
#include <cstdint>

void PrepareWebHeaderCommandFuzz();
void EndWebHeaderCommandFuzz();
int FuzzWebHeaderCommands(const uint8_t* data, size_t size);

void PrepareGroupMembershipFuzz();
void EndGroupMembershipFuzz();
int FuzzGroupMembership(const uint8_t* data, size_t size);
