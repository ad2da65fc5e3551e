// Text to tokenized code and back. The tokenizer decides character by
// character what is an operator, a constant, a field reference, a command,
// a method, a routine, a keyword, a variable or a named constant, against
// the structure, the command names, the method and routine tables and the
// interprocess table. The detokenizer turns code back into the text that
// reads as the same tokens, finds tokens under text offsets and gives the
// display names of references.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct CodeToken;

// Tokenizes the text (a zero byte reads as character 1) into the code
// handle, which it first sets to 1024 bytes (24 when that fails); the
// handle ends at byte count + 20 with its capacity word 0. Field names
// without a table are fields of the table definition; their tokens carry
// table 0 when noDefaultTable is set, else the process's current table.
void TokenizeFormula(Handle tableDefinition, Handle code, Handle text, int32_t length, int16_t noDefaultTable);
// The first token of the string tokenized without a default table; a token
// that is no field reference has its field words cleared.
void TokenizeText(const uint8_t* text, CodeToken* token);
// The command number of a name, 0 when none.
int16_t FindCommandByName(const uint8_t* name);
// The 5-byte encoded name of the text between reference quotes: "k" group
// separator index for a constant (true); bundle separator index for a
// routine, digits alone for a method number with index 0 (false).
bool ParseEncodedReference(const uint8_t* text, uint8_t* name);
// Installs the substitution table (the data of 'w2mT' 128: up to ten 6-byte
// entries); null or size 0 empties it.
void SetSubstitutionTable(const uint8_t* data, int32_t size);
// Forgets the command-name index (the command names changed).
void ResetCommandNameIndex();
