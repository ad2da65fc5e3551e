// What the program does with its command line.
#pragma once

#include <iosfwd>

// Runs the program's command line: prints help or version, or reports what
// it cannot do. Answers the process exit code.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

const char* EngineVersion();
