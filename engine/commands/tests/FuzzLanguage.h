// What the commands' fuzz targets share: one language process with the
// engine's command names and graphs, lines of method text run in it, and
// its process variables by name. Prepare runs once per program (again after
// End); the helpers below run inside the process (FuzzInProcess).
#pragma once

#include "engine/core/Values.h"

#include <cstdint>
#include <functional>
#include <string>

void PrepareFuzzLanguage();
void EndFuzzLanguage();
// Runs fn in the language process with the engine's file current.
void FuzzInProcess(const std::function<void()>& fn);
// The error a line ended with.
int16_t FuzzLine(const std::string& line);
// Stores a value (its handles passing to the variable, the old ones kept).
void FuzzStore(const char* name, const TypedValue& value);
TypedValue FuzzFetch(const char* name);
// Replaces a variable's value, freeing the handles it held.
void FuzzReplace(const char* name, const TypedValue& value);
double FuzzNumber(const char* name);
std::string FuzzData(const char* name);
// Values: a real, a BLOB of the bytes.
TypedValue FuzzReal(double x);
TypedValue FuzzBlob(const std::string& bytes);
