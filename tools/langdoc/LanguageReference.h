// The language reference, docs/language.md: made from the tables the engine
// itself reads (from its resource file: the command names 'STR#' 8, the
// syntax graphs 'SYNT' 0, the formula editor's command categories 'STR#' 4,
// 'TR2#' 4 and 'TR2#' 5, the control keywords 'STR#' 34 and the symbols of
// formulas 'STR#' 104 and 404) and from two hand-written sources in
// docs/reference/:
//
// - commands.txt: one line per command: its number, its name, what it
//   returns and one line of meaning:
//
//       12  Substring  text  The characters of a text from a position on ...
//
//   The result is "-" for a command that returns nothing, else one of
//   number, text, date, time, boolean, picture, blob, pointer or value (a
//   value whose type depends on the arguments). '#' starts a comment line.
//
// - language.txt: the rest of the page as Markdown, with directive lines:
//
//       @operator SYMBOL MEANING   a row of the operator table
//       @mark SYMBOL MEANING       a row of the table of other symbols
//       @kind LABEL MEANING        a row of the table of argument kinds
//       @commands                  the commands, by category
//       @index                     the commands in alphabetical order
//
//   A run of @operator, @mark or @kind lines becomes one table where the
//   run stands.
//
// Every named command needs its entry, every operator and mark of the
// symbol lists its row, every keyword must be shown in a code example and
// every argument kind the forms use its row; a name written as a call in
// the hand-written text's code (`Name(`) must be a command, a keyword or a
// project method that an example defines (`method Name`). What is missing or
// wrong is listed as a problem; the page is made all the same, with the
// gaps marked, so that a build never stops over the documentation.
#pragma once

#include "tools/rescomp/ResourceSource.h"

#include <string>
#include <vector>

struct ReferenceSources {
    std::vector<SourceResource> resources; // the engine's resource file
    std::string commands;                  // the text of commands.txt
    std::string language;                  // the text of language.txt
    std::string commandsName = "commands.txt";
    std::string languageName = "language.txt";
};

struct LanguageReference {
    std::string markdown;
    // "FILE:LINE: message" or "message", one per problem.
    std::vector<std::string> problems;
};

LanguageReference MakeLanguageReference(const ReferenceSources& sources);
