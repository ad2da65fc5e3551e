// What the interface fuzz targets share: running a command on items in the
// fuzz process and reading its variables.
#pragma once

#include "engine/lang/Interpreter.h"
#include "engine/core/Values.h"

#include <string>
#include <vector>

void RunFuzzCommand(int16_t number, std::vector<void*>& items, TypedValue* result);
// A reference item naming a process variable.
AssignmentTarget FuzzVariableItem(const std::string& name);
// The bytes of a BLOB or picture variable (empty when it holds none).
std::string FuzzVariableData(const std::string& name);
void StoreFuzzVariable(const std::string& name, const TypedValue& value);
// A text value over a copy of the bytes in a handle whose tail is poisoned;
// released with ReleaseFuzzText.
TypedValue FuzzText(const uint8_t* bytes, size_t size);
void ReleaseFuzzText(TypedValue* text);
// Releases every process variable.
void DropFuzzVariables();
