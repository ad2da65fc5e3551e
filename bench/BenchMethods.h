// Method text run the way the language benchmarks measure it: lines
// tokenized once by the tokenizer, and run in a language process of their
// own under the real scheduler, stepped from the main stack until the
// process ends.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace bench_methods {

// Loads the international and text tables and starts the scheduler, once:
// before the first line is tokenized.
void Prepare();

// One line's tokenized code, in a new handle.
Handle TokenizeLine(const std::string& text);

// A method's lines in the scanned form: a handle of code handles, and the
// (negative) line count the interpreter takes with it.
struct Method {
    Handle lines = 0;
    int16_t count = 0;
};
Method TokenizeMethod(const std::vector<std::string>& text);
// Disposes of the method's lines and of their list.
void DisposeMethod(Method& method);

// Runs a method's lines in the current process, with no parameters.
void RunMethod(const Method& method);

// Runs the work in a new language process named name and steps the
// scheduler until the process has ended (Prepare first, if not yet done).
void RunInProcess(const std::function<void()>& work, const char* name = "bench");

// The process variable's value as a number (a real, a long, or a text's
// length); NaN when it is none of these.
double ProcessReal(const char* name);

// Clears the error and disposes of the current process's variables.
void FreeProcessVariables();

} // namespace bench_methods
