// The editor-side helpers around tokenized formulas: the text and display
// style of one token, formulas to text and back (one formula, or one per
// line), the checks of a formula's brackets and contents, copying tokens,
// and field references in byte streams. The tokenizer and detokenizer are
// the language runtime's (CodeToken and ReadToken in engine/lang).
//
// Display styles given by TokenToText: 0 operators, constants and
// punctuation; 1 a valid field reference, 2 an invalid one; 3 process
// variable; 4 method call; 5 command; 6 keyword; 7 project method; 8 and 9
// spaced names; 10 local variable; 11 parameter; 12 interprocess variable;
// 13 constant name. Token classes: 1 commands and keywords, 2 method calls,
// 3 project methods, 4 constant names, 0 others.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct CodeToken;
class ByteStream;

// out (size bytes) receives the token's text; tokenClass and style are
// optional.
void TokenToText(Handle tableDefinition, const CodeToken* token, uint8_t* out, int16_t size, int16_t* tokenClass,
                 int16_t* style);
// *tokens := a new formula tokenized from the text (empty when it cannot be),
// the table being the current process's current table meanwhile.
void TokenizeFormulaText(Handle tableDefinition, const uint8_t* text, int32_t length, Handle* tokens);
// *text := a new handle with the formula's text, *length its size.
void FormulaTokensToText(Handle tableDefinition, Handle tokens, Handle* text, int32_t* length);
// A handle of 4-byte entries, one token handle per line of the text.
Handle TokenizeTextLines(Handle tableDefinition, const uint8_t* text, int32_t length);
// Runs the formula editor; creates the formula when *formula is 0; a
// cancelled edit leaves the formula exactly as it was. True when accepted.
bool EditFormula(int16_t table, Handle* formula, int32_t argument);
// True when the formula holds nothing but safe commands, operators,
// constants, fields and variables.
bool FormulaUsesOnlySafeCommands(Handle tokens);
// out := the message of 'STR#' 872 for the formula's first fault, or empty.
void CheckFormulaBrackets(Handle tokens, bool assignmentIsFault, uint8_t* out);
// True when a command token with the number occurs; *noCommand is 1 until
// the first command token of any number.
bool FormulaCallsCommand(Handle tokens, int16_t command, int16_t* noCommand);
void CopyFormulaToken(const CodeToken* source, CodeToken* target);
// A field reference as 16-bit words: table (0 alone: none), field, path
// count, path.
int32_t WriteFieldReference(ByteStream* stream, int16_t table, int16_t field, int16_t pathCount,
                            const int16_t* path);
// -1 for a path count outside 0 to 5; else the stream's result, with the
// reference resolved into the definition of the field's table and its number
// (0 and 0 for no reference or one that leads nowhere).
int32_t ReadFieldReference(ByteStream* stream, Handle* tableDefinition, int16_t* field);

constexpr int16_t kFormulaCheckList = 872;
constexpr int16_t kKeywordsList = 34;
constexpr int32_t kEmptyFormulaSize = 24;
