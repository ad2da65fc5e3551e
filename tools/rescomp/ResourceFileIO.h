// Resource files on disk, through the toolbox resource manager, which is the
// one writer and reader of the file layout.
#pragma once

#include "tools/rescomp/ResourceSource.h"

// Writes the resources, in their order, into a new resource file at path
// (an existing file is replaced only once the new one is complete). Answers
// false with error set, and leaves no file at path, when it fails.
bool WriteResourceFile(const std::string& path, const std::vector<SourceResource>& resources,
                       std::string& error);

// Reads every resource of the file at path, type by type in the file's
// order, with its data in file order.
bool ReadResourceFile(const std::string& path, std::vector<SourceResource>& resources,
                      std::string& error);
