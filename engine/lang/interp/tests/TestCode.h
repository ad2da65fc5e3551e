// Tokenized code for the interpreter's tests, written in a small notation
// close to the language's:
//   12 1.5 (reals)  0x1F (a long)  "text"  !31/12/2020! (a date)
//   ?3600? (a time, in seconds)  8b:42 (an eight-byte value)
//   + - / * < > = # & | ^ <= >= \ % ^| >> << ?+ ?- ?? *+ */ (operators)
//   := ( ) ; { } [[ ]] -> (dereference)
//   name (process variable)  $name (local)  <>name (interprocess)
//   $1 (parameter)  ${ (computed parameter, then its brace)
//   @123 (command 123)  m:name (project method)  r:name (routine)
//   k:name (named constant)  [1:2] (field 2 of table 1)  [1:2/3/4] (with a
//   subtable path)  § (computed variable name)  ~any text~ (untokenized)
//   // comment (the rest of the line)
// At the start of a line: If, Else, End if, While, End while, Case of, :,
// End case, For, End for, Repeat, Until.
#pragma once

#include "engine/lang/TokenizedCode.h"

#include <string>
#include <vector>

// One piece of code (a formula or a line).
Handle Tokens(const std::string& text);
// A method's lines: a handle of one code handle per line. The scanned form
// is the usual one; the line count to pass goes to *count (negative for the
// scanned form).
Handle Lines(const std::vector<std::string>& lines, int16_t* count);
// Releases code and lines made above.
void DisposeCode(Handle code);
void DisposeLines(Handle lines);
