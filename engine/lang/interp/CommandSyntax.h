// The syntax graphs of the built-in commands: the 'SYNT' resource (id 0),
// loaded on first use, locked and kept for the life of the engine.
//
// The resource, in host order: a table of 32-bit offsets, entry n (at byte
// 4 n) for command n, each the offset of the command's graph from the start
// of the resource. A graph: a signed 16-bit node count (0 or less: no
// parameters), a 16-bit use count raised while the command is being called,
// then the 12-byte nodes, numbered from 1.
#pragma once

#include "platform/toolbox/MacTypes.h"

// What an argument must be, node by node (kinds 20 to 30 are operator
// tokens of fixed codes, 31 hands the command the rest of the code).
enum ParameterKind : uint8_t {
    kEndOfList = 0,
    kNumberParameter = 1,
    kRealParameter = 2,
    kTextOrStringParameter = 3,
    kTextParameter = 4,
    kDateParameter = 5,
    kBooleanParameter = 6,
    kTimeParameter = 7,
    kPointerParameter = 8,
    kAnyValueParameter = 9,
    kDefinedValueParameter = 10,
    kVariableParameter = 11,
    kFieldParameter = 12,
    kVariableOrFieldParameter = 13,
    kTableFieldParameter = 14,
    kTableParameter = 15,
    kMethodParameterToken = 16,
    kAnyFieldParameter = 17,
    kVariableFieldOrParameter = 18,
    kVariableOrParameter = 19,
    kFirstOperatorParameter = 20,
    kLastOperatorParameter = 30,
    kRestOfCodeParameter = 31,
};

#pragma pack(push, 1)
struct SyntaxNode {
    uint8_t kind;
    uint8_t unused;
    int16_t alternative; // tried for the same argument when this node fails; -1 none
    uint8_t optional;    // a failure here is not an error
    uint8_t transition;  // 1, 2 or 3: which node follows (see CallBuiltinCommand)
    uint8_t needsMore;   // the argument list must go on after this node
    uint8_t unused2;
    int16_t next;        // -1 none
    int16_t secondNext;  // -1 none
};
struct CommandSyntax {
    int16_t nodeCount;
    int16_t useCount;
    SyntaxNode nodes[1]; // nodeCount of them, node n at nodes[n - 1]
};
#pragma pack(pop)
static_assert(sizeof(SyntaxNode) == 12, "a syntax node is 12 bytes");

constexpr FourCharCode kSyntaxResourceType = MakeFourCharCode("SYNT");

// The graph of a command; null when there is no 'SYNT' resource or the
// resource holds no whole graph for that number (a table entry or a graph
// that would reach outside the resource).
CommandSyntax* FindCommandSyntax(int16_t command);
// Whether the 'SYNT' resource could be loaded.
bool HasCommandSyntax();
// Forgets the loaded resource (tests), so the next use loads it again.
void ResetCommandSyntax();
// Which loading of the graphs is in use (loading them when they are not):
// it moves whenever they are loaded again, so what was found of them holds
// while it stays. 0 when there are none.
uint32_t CommandSyntaxStamp();
