// The project methods of a structure: written from a description's method
// text through the tokenizer, read back through the detokenizer. Both work
// on the current engine resource file, which holds the structure's tables.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "tools/appbuild/AppDescription.h"

#include <string>

// Tokenizes every method and stores the method directory and the code; a
// line that names nothing known, leaves a bracket open or puts a control
// keyword out of place is an error "FILE:LINE: method NAME: ...".
bool WriteMethods(const AppDescription& app, const std::string& file, std::string* error);
// Appends the structure's methods, their lines as the detokenizer writes them.
bool ReadMethods(AppDescription* app, const std::string& path, std::string* error);
// The lines of the code resource of a form's or an object's method.
bool ReadFormMethod(int16_t id, const std::string& label, const std::string& path, MethodSpec* method,
                    std::string* error);

// The open structure's tables and method directory (null: none), as the
// tokenizer and detokenizer look them up; ResetStructureState ends it.
void UseStructureForCode(Handle methods);
// The description's reports as NAME.QRP in the folder, written through the
// engine's report documents (the structure's resource file current); an
// error names the report's line.
bool WriteReports(const AppDescription& app, const std::string& folder, const std::string& file, std::string* error);
// The report documents beside the structure, appended to the description.
bool ReadReports(AppDescription* app, const std::string& structurePath, std::string* error);
// What is wrong with a formula's code as a line of a method ("" when
// nothing): a name it does not know, a bracket left open.
std::string CheckFormulaCode(Handle code);
