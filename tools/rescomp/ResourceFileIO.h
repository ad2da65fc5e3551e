// Resource files on disk, through the toolbox resource manager, which is the
// one writer and reader of the file layout.
#pragma once

#include "tools/rescomp/ResourceSource.h"

// Errors are "FILE: message", with the system's reason in its own words
// ("No such file or directory") or the resource error's meaning.

// Writes the resources, in their order, into a new resource file at path
// (an existing file is replaced only once the new one is complete). Answers
// false with error set, and leaves no file at path, when it fails.
bool WriteResourceFile(const std::string& path, const std::vector<SourceResource>& resources,
                       std::string& error);

// Reads every resource of the file at path, type by type in the file's
// order, with its data in file order.
bool ReadResourceFile(const std::string& path, std::vector<SourceResource>& resources,
                      std::string& error);

// Reads a whole text file. Answers false with error set when it cannot
// (a folder in its place included).
bool ReadTextFile(const std::string& path, std::string& content, std::string& error);

// The meaning of a resource manager result in words.
std::string ResourceErrorText(OSErr result);
