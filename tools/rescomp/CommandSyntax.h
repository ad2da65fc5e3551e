// The syntax graphs of the built-in commands: their text form in resource
// sources, and the one resource 'SYNT' 0 the compiler gathers them into.
//
// A block may stand at the top level of any source file:
//
//     syntax 12 Substring
//         node textOrString more
//         node number
//         node number optional
//     end
//
// It gives the graph of one command, by number and by its name in the
// command-name list 'STR#' 8 (which must agree). Nodes are numbered from 1
// in order, one a line:
//
//     node KIND [alt M] [optional] [transition T | repeat] [more] [next M] [second M]
//
// KIND is one of the parameter kinds below by name, `op "SYMBOL"` for the
// operator kinds, or a kind number. M is a node number or `end` (none).
// Defaults: no alternative, required, transition 0, next the following node
// (none after the last), second none. `repeat` stays on the node after each
// argument it accepts and goes to the following node when one fails
// (transition 1, next none, second the following node). `more` marks a node
// whose argument must be followed by another.
//
// The resource, big-endian: a 32-bit count n (the count of 'STR#' 8), n
// 32-bit offsets (entry k, at byte 4k, locates command k's descriptor), then
// the descriptors of commands 1..n one after another: a 16-bit node count, a
// 16-bit use count (0), and 12 bytes a node: kind, 0, alternative (16),
// optional, transition, needs-more, 0, next (16), second (16). A command
// without a block has a node count of 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One node as the source gives it (node references: -1 none).
struct SyntaxNode {
    uint8_t kind = 0;
    int16_t alternative = -1;
    uint8_t optional = 0;
    uint8_t transition = 0;
    uint8_t needsMore = 0;
    int16_t next = -1;
    int16_t second = -1;
    int line = 0; // where it was written; 0 when read from a resource file
};

// The graph of one command.
struct SyntaxBlock {
    int32_t command = 0;
    std::string name;
    std::vector<SyntaxNode> nodes;
    std::string file;
    int line = 0;
};

constexpr int16_t kCommandNameList = 8;
constexpr int16_t kSyntaxResourceId = 0;
constexpr const char kSyntaxResourceName[] = "Command syntax";

// The kind written as KIND (a name or an operator symbol, Macintosh bytes);
// -1 when the word is no kind. An operator symbol is looked up with
// operatorSymbol set.
int ParameterKindByName(const std::string& word, bool operatorSymbol);

// Refuses a graph the parameter parser could not walk to an end: a node
// reference outside the graph, an alternative chain that comes back to where
// it started, a first node that accepts only the end of the list and has no
// alternative, or a cycle that can be walked without reading an argument
// (through alternatives, failure routes and the end kind; a route back
// through an accepted argument is a repetition and ends with the list).
// Answers true, or false with message set and line the faulty node's (the
// block's when no node is to blame).
bool CheckSyntaxGraph(const SyntaxBlock& block, std::string& message, int& line);

// The resource data of the blocks: n commands (the count of the name list).
// Blocks must be checked and their commands within 1..n, each at most once.
std::vector<uint8_t> BuildSyntaxResource(const std::vector<SyntaxBlock>& blocks, int32_t n);

// Reads resource data back into blocks, one for each command with nodes,
// named from names (item k of the name list is names[k - 1]). False when the
// data is not in the layout above, holds a graph CheckSyntaxGraph refuses, a
// graphed command whose name cannot be written as a word, or a count other
// than the number of names: such data is dumped as raw bytes.
bool ReadSyntaxResource(const std::vector<uint8_t>& data, const std::vector<std::string>& names,
                        std::vector<SyntaxBlock>& blocks);

// The source text of the blocks, with every field of every node written.
std::string FormatSyntaxBlocks(const std::vector<SyntaxBlock>& blocks);
