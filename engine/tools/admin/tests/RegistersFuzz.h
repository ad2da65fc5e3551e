// Fuzz targets of the maintenance registers and the stored passwords. Built
// into the unit tests and, with QZ_FUZZ and clang, as the libFuzzer program
// registers_fuzz (the first byte chooses the target).
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte chooses the register ("RegR" of table 1 or "RegI" 1); the
// rest is placed in a ".QZR" as that register, and a damage is then noted.
int FuzzRegisterFile(const uint8_t* data, size_t size);
// A stored 16-byte password field, then a typed password (the rest, cut to
// 255 bytes), given to PasswordMatches.
int FuzzPasswordField(const uint8_t* data, size_t size);
// The bytes as the structure's "PWxx" 0, read by the password module's load
// (no module is present).
int FuzzModuleBinding(const uint8_t* data, size_t size);
// Tests: removes the files the targets made.
void EndRegistersFuzz();
