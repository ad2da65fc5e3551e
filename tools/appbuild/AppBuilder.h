// Turning a description into a structure file and an empty data file
// through the engine's own creation code, and reading a structure back into
// a description. The engine must be started first (its resource file, the
// byte-swap descriptions and the resource manager).
#pragma once

#include "tools/appbuild/AppDescription.h"

#include <string>

// Opens the engine's resource file at enginePath and starts what the
// structure and data file code read; false with *error when it cannot.
bool StartBuilderEngine(const std::string& enginePath, std::string* error);
void StopBuilderEngine();

// Writes NAME.QZB (with its NAME.RSR fork), NAME.QZD and the data file's
// NAME.QZR into outDir, which must be missing or empty. Everything is made
// in a temporary folder beside outDir and moved in at the end, so on failure
// outDir is as it was. Errors name the description's file and line.
bool BuildApplication(const AppDescription& app, const std::string& descriptionFile,
                      const std::string& outDir, std::string* error);

// Reads the tables, fields, relations and methods of a structure file.
bool ReadStructure(const std::string& structurePath, AppDescription* out, std::string* error);

// Opens the structure and its data file as the engine opens a database and
// describes what it holds (its tables and their record counts) in *report;
// false with *error, and the engine's message, when the engine refuses it.
bool OpenBuiltDatabase(const std::string& structurePath, std::string* report, std::string* error);
