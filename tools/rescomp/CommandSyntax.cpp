/*
 * Checks the syntax graphs of commands and carries them between node records in memory, the
 * big-endian resource and source text. FailureRoute and SuccessRoute say where a walk goes after a
 * refused or an accepted argument, and CheckSyntaxGraph searches those edges for walks that could
 * not end. ReadSyntaxResource runs that check on each graph with nodes, while BuildSyntaxResource
 * and FormatSyntaxBlocks take their blocks as already checked. Node references count from 1 with
 * -1 for none, so node i sits at nodes[i - 1].
 */
#include "tools/rescomp/CommandSyntax.h"

#include "tools/rescomp/MacRomanText.h"

#include <cstdio>

namespace {

// Kinds 0-19 and 31 by name; 20-30 are the operator kinds, written by their
// symbol (kind 30 takes either comparison sign, written "<>").
const char* const kKindNames[32] = {
    "end",         "number",   "real",     "textOrString",    "text",
    "date",        "boolean",  "time",     "pointer",         "any",
    "defined",     "variable", "field",    "variableOrField", "tableField",
    "table",       "parameter", "fieldRef", "targetOrParameter", "variableOrParameter",
    nullptr,       nullptr,    nullptr,    nullptr,           nullptr,
    nullptr,       nullptr,    nullptr,    nullptr,           nullptr,
    nullptr,       "code",
};
constexpr int kFirstOperatorKind = 20;
constexpr int kEndKind = 0;
constexpr int kCodeKind = 31;
// Macintosh bytes; 0xB1 is the plus-minus sign.
const char* const kOperatorSymbols[11] = {"*", ">", "<", ">=", "<=", "#", "&", "|", "=", "\xB1", "<>"};

constexpr size_t kNodeSize = 12;

// The node a walk goes to when node i (1-based) refuses its argument, or
// when the list is over; -1 when it stops there (with an error for a
// required node of transition 0, or normally).
int FailureRoute(const SyntaxNode& node, int i) {
    // The order of these tests is a priority: an alternative wins over whatever the transition
    // says. Node 3 with alternative 5 and transition 3 goes to node 5, not to node 4.
    if (node.alternative != -1) return node.alternative;
    // For the last node this is one past the graph, so the caller has to test the answer with
    // InGraph before using it as a node.
    if (node.transition == 3) return i + 1;
    // With transitions 0 and 2, an optional node that is passed over goes on where an accepted
    // argument would have led.
    if (node.optional) return node.transition == 2 ? node.second : node.next;
    if (node.transition == 1) return node.second;
    if (node.transition == 2) return node.next;
    return -1;
}

// The node after node i accepted an argument.
int SuccessRoute(const SyntaxNode& node, int i) {
    // Transition 1 without a next node stays on node i, which is how a repetition is stored; its
    // way out is the second reference, taken by FailureRoute.
    if (node.transition == 1 && node.next == -1) return i;
    if (node.transition == 2 || node.transition == 3) return node.second;
    return node.next;
}

// The lower bound is tested first, so -1 is turned away before the cast could make it a huge
// unsigned number.
bool InGraph(int reference, size_t count) { return reference >= 1 && size_t(reference) <= count; }

// Depth-first search for a cycle through the edges that read nothing;
// state: 0 unseen, 1 on the path, 2 done. Answers a node of the cycle or 0.
int FindSilentCycle(const std::vector<SyntaxNode>& nodes, int i, std::vector<uint8_t>& state) {
    state[i] = 1;
    const SyntaxNode& node = nodes[i - 1];
    // Accepting an argument consumes it, so a success edge counts as silent only for the end kind.
    // Two optional nodes whose next references point at each other close a cycle through their
    // failure edges: from node 1 the search enters node 2, finds node 1 still on the path and
    // answers 1.
    int edges[2] = {FailureRoute(node, i), node.kind == kEndKind ? SuccessRoute(node, i) : -1};
    for (int to : edges) {
        if (!InGraph(to, nodes.size())) continue;
        if (state[to] == 1) return to;
        if (state[to] == 0)
            if (int found = FindSilentCycle(nodes, to, state)) return found;
    }
    // Nothing silent leads from here into a cycle, so later searches sharing this state can skip
    // the node.
    state[i] = 2;
    return 0;
}

// The casts keep the low 16 bits, so the reference -1 is stored as FF FF; Word turns that back
// into -1 through its int16_t cast.
void PutWord(std::vector<uint8_t>& data, size_t at, int32_t value) {
    data[at] = uint8_t(uint16_t(value) >> 8);
    data[at + 1] = uint8_t(value);
}

void PutLong(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) data[at + k] = uint8_t(value >> (24 - 8 * k));
}

int32_t Word(const std::vector<uint8_t>& data, size_t at) { return int16_t(data[at] << 8 | data[at + 1]); }

uint32_t Long(const std::vector<uint8_t>& data, size_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
}

// A name the source can give as a word: printable ASCII without the
// characters that end or quote a word.
bool IsWordName(const std::string& name) {
    if (name.empty()) return false;
    // Where char is signed, bytes from 0x80 up are negative and fall to the first test; where it
    // is unsigned, the second one catches them.
    for (char c : name)
        if (c <= ' ' || c >= 0x7F || c == '#' || c == '"' || c == '\'') return false;
    return true;
}

std::string Reference(int value) { return value == -1 ? "end" : std::to_string(value); }

} // namespace

// An operator's kind is its place in the symbol table plus 20: ">=" has index 3 and gives kind 23.
// The null entries of the name table are skipped, so an operator kind is found only with
// operatorSymbol set.
int ParameterKindByName(const std::string& word, bool operatorSymbol) {
    if (operatorSymbol) {
        for (int k = 0; k < 11; ++k)
            if (word == kOperatorSymbols[k]) return kFirstOperatorKind + k;
        return -1;
    }
    for (int k = 0; k < 32; ++k)
        if (kKindNames[k] && word == kKindNames[k]) return k;
    return -1;
}

bool CheckSyntaxGraph(const SyntaxBlock& block, std::string& message, int& line) {
    const std::vector<SyntaxNode>& nodes = block.nodes;
    line = block.line;
    // Kinds, transitions and references are range-checked over the whole graph first, because the
    // searches further down index nodes by those references.
    for (size_t i = 1; i <= nodes.size(); ++i) {
        const SyntaxNode& node = nodes[i - 1];
        line = node.line ? node.line : block.line;
        if (node.kind > kCodeKind) {
            message = "node " + std::to_string(i) + " has kind " + std::to_string(node.kind) +
                      ", outside 0-31";
            return false;
        }
        if (node.transition > 3) {
            message = "node " + std::to_string(i) + " has transition " + std::to_string(node.transition) +
                      ", outside 0-3";
            return false;
        }
        const struct {
            const char* what;
            int16_t value;
        } references[] = {{"alt", node.alternative}, {"next", node.next}, {"second", node.second}};
        // Zero is refused like a number past the end, since nodes count from 1 and only -1 means
        // none.
        for (const auto& reference : references)
            if (reference.value != -1 && !InGraph(reference.value, nodes.size())) {
                message = "node " + std::to_string(i) + ": " + reference.what + " " +
                          std::to_string(reference.value) + " is outside the graph's " +
                          std::to_string(nodes.size()) + " nodes";
                return false;
            }
    }
    if (!nodes.empty() && nodes[0].kind == kEndKind && nodes[0].alternative == -1) {
        line = nodes[0].line ? nodes[0].line : block.line;
        message = "node 1 accepts only the end of the list and has no alternative";
        return false;
    }
    // An alternative is also a failure route, so FindSilentCycle would find such a loop too;
    // looking here first gives it a message of its own.
    for (size_t i = 1; i <= nodes.size(); ++i) {
        std::vector<uint8_t> seen(nodes.size() + 1, 0);
        for (int at = int(i); InGraph(at, nodes.size()); at = nodes[at - 1].alternative) {
            if (seen[at]) {
                line = nodes[i - 1].line ? nodes[i - 1].line : block.line;
                message = "the alternatives of node " + std::to_string(i) + " come back to node " +
                          std::to_string(at);
                return false;
            }
            seen[at] = 1;
        }
    }
    std::vector<uint8_t> state(nodes.size() + 1, 0);
    for (size_t i = 1; i <= nodes.size(); ++i) {
        if (state[i] != 0) continue;
        if (int at = FindSilentCycle(nodes, int(i), state)) {
            line = nodes[at - 1].line ? nodes[at - 1].line : block.line;
            message = "the graph can come back to node " + std::to_string(at) +
                      " without reading an argument, and never end";
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> BuildSyntaxResource(const std::vector<SyntaxBlock>& blocks, int32_t n) {
    std::vector<const SyntaxBlock*> byCommand(size_t(n) + 1, nullptr);
    for (const SyntaxBlock& block : blocks) byCommand[size_t(block.command)] = &block;
    // With n = 2 and three nodes for command 1 alone, the size is 4 + 8 + (4 + 36) + 4 = 56 bytes,
    // and the descriptors start at 12 and 52.
    size_t size = 4 + 4 * size_t(n);
    for (int32_t k = 1; k <= n; ++k) size += 4 + (byCommand[k] ? byCommand[k]->nodes.size() * kNodeSize : 0);
    std::vector<uint8_t> data(size, 0);
    PutLong(data, 0, uint32_t(n));
    size_t at = 4 + 4 * size_t(n);
    for (int32_t k = 1; k <= n; ++k) {
        PutLong(data, 4 * size_t(k), uint32_t(at));
        const std::vector<SyntaxNode> none;
        const std::vector<SyntaxNode>& nodes = byCommand[k] ? byCommand[k]->nodes : none;
        PutWord(data, at, int32_t(nodes.size()));
        at += 4; // the use count stays 0
        for (const SyntaxNode& node : nodes) {
            data[at] = node.kind;
            PutWord(data, at + 2, node.alternative);
            data[at + 4] = node.optional;
            data[at + 5] = node.transition;
            data[at + 6] = node.needsMore;
            PutWord(data, at + 8, node.next);
            PutWord(data, at + 10, node.second);
            at += kNodeSize;
        }
    }
    return data;
}

bool ReadSyntaxResource(const std::vector<uint8_t>& data, const std::vector<std::string>& names,
                        std::vector<SyntaxBlock>& blocks) {
    blocks.clear();
    if (data.size() < 4) return false;
    uint32_t n = Long(data, 0);
    if (n != names.size() || data.size() < 4 + 4 * uint64_t(n)) return false;
    size_t at = 4 + 4 * size_t(n);
    for (uint32_t k = 1; k <= n; ++k) {
        // Each offset must equal the running position, so descriptors that are reordered, shared
        // or separated by gaps are refused.
        if (Long(data, 4 * size_t(k)) != at || at + 4 > data.size()) return false;
        int32_t count = Word(data, at);
        if (count < 0 || Word(data, at + 2) != 0) return false;
        at += 4;
        if (at + size_t(count) * kNodeSize > data.size()) return false;
        SyntaxBlock block;
        block.command = int32_t(k);
        block.name = names[k - 1];
        for (int32_t i = 0; i < count; ++i, at += kNodeSize) {
            SyntaxNode node;
            node.kind = data[at];
            node.alternative = int16_t(Word(data, at + 2));
            node.optional = data[at + 4];
            node.transition = data[at + 5];
            node.needsMore = data[at + 6];
            node.next = int16_t(Word(data, at + 8));
            node.second = int16_t(Word(data, at + 10));
            // The source text has no way to write the spare bytes or a flag other than 0 or 1, so
            // data holding them is refused instead of losing them.
            if (data[at + 1] != 0 || data[at + 7] != 0 || node.optional > 1 || node.needsMore > 1) return false;
            block.nodes.push_back(node);
        }
        if (block.nodes.empty()) continue;
        std::string message;
        int line = 0;
        if (!IsWordName(block.name) || !CheckSyntaxGraph(block, message, line)) return false;
        blocks.push_back(std::move(block));
    }
    return at == data.size();
}

std::string FormatSyntaxBlocks(const std::vector<SyntaxBlock>& blocks) {
    std::string out;
    for (const SyntaxBlock& block : blocks) {
        out += "syntax " + std::to_string(block.command) + " " + block.name + "\n";
        for (const SyntaxNode& node : block.nodes) {
            out += "    node ";
            // The kind is used as a table index, which needs a value of at most 31, as
            // CheckSyntaxGraph demands.
            if (node.kind >= kFirstOperatorKind && node.kind < kCodeKind) {
                out += "op \"";
                for (const char* c = kOperatorSymbols[node.kind - kFirstOperatorKind]; *c; ++c)
                    AppendMacRomanAsUtf8(uint8_t(*c), out);
                out += "\"";
            } else {
                out += kKindNames[node.kind];
            }
            out += " alt " + Reference(node.alternative);
            if (node.optional) out += " optional";
            out += " transition " + std::to_string(node.transition);
            if (node.needsMore) out += " more";
            out += " next " + Reference(node.next) + " second " + Reference(node.second) + "\n";
        }
        out += "end\n\n";
    }
    return out;
}
