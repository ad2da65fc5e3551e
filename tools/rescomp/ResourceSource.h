// The text form of resources: reading the sources of a resource file.
//
// A source is a UTF-8 text file of resource blocks:
//
//     # a comment runs to the end of the line
//     type 'ABCD'                           declares a type the compiler does not know
//     resource 'STR#' 128 "Errors" purgeable
//         string "The file could not be opened."
//     end
//
// The header gives the type (four characters), the id (-32768..32767), an
// optional name and attribute words (sysheap, purgeable, locked, protected,
// preload, or a number for raw bits). The body lines build the data in file
// order (most significant byte first):
//
//     u8 u16 u32 i8 i16 i32 <values...>  numbers of that width: decimal, 0x hex,
//                                        or a character literal of that many bytes
//     hex <digits...>                    raw bytes, two digits each (spaces free)
//     pstr "text"                        a length byte, then the text
//     cstr "text"                        the text, then a zero byte
//     chars "text"...                    the text alone
//     zeros <n>                          n zero bytes
//     string "text"                      one item of a string list ('STR#'): the
//                                        compiler writes the 16-bit count first
//
// A `form` block gives a stored form ('FOQZ') as pages of object lines
// (tools/rescomp/FormSource.h):
//
//     form 1 "attention"
//         page 1
//             text 10 20 30 300 text="Are you sure?"
//         end page
//     end
//
// A `syntax` block gives the graph of one built-in command; the blocks of all
// sources make the one resource 'SYNT' 0 (tools/rescomp/CommandSyntax.h).
//
// Quoted text is converted to the Macintosh character set; escapes: \" \\ \'
// \r \n \t \0 and \xHH (a raw byte).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "tools/rescomp/CommandSyntax.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One resource as the sources give it.
struct SourceResource {
    ResType type = 0;
    int16_t id = 0;
    bool hasName = false;
    std::string name; // Macintosh-set bytes, at most 255
    int16_t attributes = 0;
    std::vector<uint8_t> data; // in file order
    std::string file;          // where it was defined (empty when read from a resource file)
    int line = 0;
};

// Everything read from the sources of one resource file, in source order.
struct ResourceSourceSet {
    std::vector<SourceResource> resources;
    std::vector<ResType> declaredTypes; // from `type` lines
    std::vector<SyntaxBlock> syntaxBlocks; // from `syntax` blocks, checked one by one
    size_t syntaxPosition = 0;             // where 'SYNT' 0 goes among the resources
};

// Reads one source text into set. Answers false at the first fault, with
// error set to "file:line: message"; set then holds what was read before.
bool ParseResourceSource(std::string_view text, const std::string& fileName, ResourceSourceSet& set,
                         std::string& error);

// Ends the reading of every source: builds 'SYNT' 0 from the syntax blocks
// (which must agree with the command names of 'STR#' 8) and puts it among
// the resources where the first block stood. Answers false, with error set
// to "file:line: message", when the blocks cannot make the resource.
bool CompleteResourceSources(ResourceSourceSet& set, std::string& error);

// The items of the command-name list 'STR#' 8 among the resources (data in
// file order); false when there is none or its data is not a list.
bool FindCommandNames(const std::vector<SourceResource>& resources, std::vector<std::string>& names);

// Reads a source file from disk (as ParseResourceSource).
bool ParseResourceSourceFile(const std::string& path, ResourceSourceSet& set, std::string& error);

// The source form of a four-character type, quoted: 'STR#'.
std::string FormatResType(ResType type);
