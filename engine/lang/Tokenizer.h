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
// Whether a character ends a name: a name runs on through any other.
bool IsTokenStopChar(uint8_t c);
// The command number of a name, 0 when none.
int16_t FindCommandByName(const uint8_t* name);
// The 5-byte encoded name of the text between reference quotes: "k" group
// separator index for a constant (true); bundle separator index for a
// routine, digits alone for a method number with index 0 (false).
bool ParseEncodedReference(const uint8_t* text, uint8_t* name);
// Installs the substitution table (the data of 'w2mT' 128: up to ten 6-byte
// entries); null or size 0 empties it.
void SetSubstitutionTable(const uint8_t* data, int32_t size);
// Start-up: installs 'w2mT' 128 of the current resource files (at most 60
// bytes); without it the table is empty.
void LoadSubstitutionTable();
// Forgets the command-name index (the command names changed).
void ResetCommandNameIndex();

// --- Detokenizer ---
// The texts of a run of tokens as code shows them, one token after another:
// each token's text (and its display class and style), led by the stop
// character (item 13 of the symbols) when it would otherwise read together
// with the text before it as other tokens.
struct CodePieces {
    explicit CodePieces(Handle tableDefinition);
    void Next(const CodeToken& token, uint8_t* piece, int16_t* displayClass, int16_t* style);
    // Whether the last piece was led by the stop character.
    bool separated = false;

private:
    Handle definition;
    uint8_t previousLast = 0;
    uint8_t previousKind = 0;
    uint8_t previousSubtype = 0;
};
// *text := a new handle holding the text of the code, sized to it. With a
// token position other than -1, *start and *length receive the place of
// the text of the first token at or after it (-1 when there is none).
void DetokenizeCode(Handle tableDefinition, Handle code, Handle* text, int32_t tokenPosition, int32_t* start,
                    int32_t* length);
// The same into the caller's handle, or with keepNew the new handle itself.
void DetokenizeToHandle(Handle tableDefinition, Handle code, Handle* text, int32_t tokenPosition, int32_t* start,
                        int32_t* length, bool keepNew);
// The 1-based number of the token whose text reaches the character offset
// (the end token stops the walk); token receives it when not null.
int16_t FindTokenAtTextOffset(Handle tableDefinition, Handle code, int32_t offset, CodeToken* token);
// A text-edit record of the code's text (a new one over 5, 10, 50, 50 when
// create is set, else the one given), made in the current port with the
// default list font and nothing drawn, the text of the token at the
// position selected when there is one. 0 or the memory error.
int16_t MakeTextEditOfCode(Handle tableDefinition, Handle code, Handle* textEdit, int32_t tokenPosition,
                           bool create);
// Draws the tokens at the current port's pen, each in the colour of its
// display class and, unless code shows plain, in the style of its class.
void DrawCodeTokens(Handle tableDefinition, Handle code);
// The display name of a routine reference; an encoded reference to a
// plug-in that is not loaded shows as a placeholder that reads back as it.
void GetMethodTokenName(uint8_t* out, const uint8_t* encoded);
// The display name of a named constant; an encoded reference whose 'QZK#'
// list is missing shows as a placeholder that reads back as it.
void GetConstantTokenName(uint8_t* out, const uint8_t* encoded);

// --- Field references ---
// The display name of a field: for a table's definition the bracketed
// table name and the field's name (the bracketed name alone for field 0);
// for a subtable's, the subtable names from the owning table down, joined
// by the level separator, then the field's name.
void GetFieldFullName(Handle tableDefinition, int16_t field, uint8_t* out);
// The same shape from the titles people see: with a table number the
// bracketed table title first; with table 0 the field of the definition
// given. Field 0 gives the empty text.
void GetFieldTokenTitle(const CodeToken* token, Handle tableDefinition, uint8_t* out);
// The definition holding the field a reference names and its number there,
// down the subtable levels from the token's table; false (no definition)
// when the table is not in the structure or a level is no subtable field.
bool ResolveFieldPath(const CodeToken* token, Handle* tableDefinition, int16_t* field);
// A field reference to a field of a table's or a subtable's definition;
// for a subtable, the table that holds it and the path of subtable fields.
void MakeFieldToken(Handle tableDefinition, int16_t field, CodeToken* token);
// Depth first through the subtable fields of the definition: true with the
// levels that lead to the target subtable added to the token, else false
// with the token as it was.
bool FindFieldInTableTree(Handle definition, CodeToken* token, Handle target);
