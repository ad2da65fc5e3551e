// Fuzz targets of the users-and-groups file and of the structure check.
// Built into the unit tests and, with QZ_FUZZ and clang, as the libFuzzer
// programs users_file_fuzz and structure_check_fuzz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A users file imported into a structure holding a designer, an
// administrator and second tables. A refused file changes no table and no
// resource and keeps no handle; an accepted one exports back whole.
int UsersFileFuzzInput(const uint8_t* data, size_t size);
// A structure file image, checked (check mode) as the open structure: the
// run ends with one of its answers, never reads outside a resource and
// never writes the structure file. Non-zero when the image opened.
int StructureImageFuzzInput(const uint8_t* data, size_t size);
// Where the structure target writes its image (its folder is removed by
// EndAdminFuzz).
std::string StructureFuzzFolder();
void EndAdminFuzz();
