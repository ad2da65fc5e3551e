// The engine's own resource file: messages, labels, tables and settings that
// the engine reads by type and number. The build compiles it from resources/
// and puts it beside the program, under the name below.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <iosfwd>
#include <string>

inline constexpr const char* kEngineResourceFileName = "qzengine.RSR";

// The path of the engine's resource file: the folder of the running program
// followed by kEngineResourceFileName. Empty when the program's own path
// cannot be read.
std::string FindEngineResourceFile();

// Opens the engine's resource file at path, which becomes the current
// resource file and the resources of the program's own instance (the module
// resources of GetModuleHandleA(nullptr)). Answers its reference number; -1
// when it is missing or not a resource file, after writing why to err.
int16_t OpenEngineResourceFile(const std::string& path, std::ostream& err);

// The conversion routine of the engine's resource file (a ResourceFlipProc):
// the framework's resource types, then the engine's own; any other type is
// left as it is.
uint8_t FlipEngineFileResource(int16_t direction, ResType type, int32_t size, void* data);
