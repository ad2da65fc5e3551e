// How a command's argument list is written, read from its syntax graph.
//
// The interpreter reads an argument list by walking the command's graph
// (tools/rescomp/CommandSyntax.h): each argument is tried on a node, then on
// the node's alternatives and the nodes its failure routes lead to, and the
// first node that takes it decides where the walk goes on. Which lists a
// graph takes is therefore a regular language over the kinds of the nodes
// that take the arguments. DescribeSyntax models the walk over one argument
// of each shape a method can write (a number, a text, a variable, a field,
// a table, an operator ...), builds the smallest automaton of that
// language, and reads a small grammar back out of it: a choice of kinds for
// one argument, optional parts, repeated parts. The grammar is then turned
// into an automaton again and compared with the graph's, so a description
// that would take a list the graph refuses, or miss one it takes, is an
// error rather than a page that lies.
#pragma once

#include "tools/rescomp/CommandSyntax.h"

#include <string>
#include <vector>

// What one argument may be, as the reference writes it: several graph kinds
// read the same to a writer of methods (a number and a real; a text and a
// text or string; any value and a defined value ...). Operator labels are
// the operator itself.
using ArgumentLabel = int;
std::string ArgumentLabelText(ArgumentLabel label);
// The label of a graph kind (an operator kind that takes either comparison
// sign has none: it is labelled by the sign it takes); -1 for the end kind.
ArgumentLabel LabelOfKind(uint8_t kind);
// Whether the label is an operator, written as it stands.
bool IsOperatorLabel(ArgumentLabel label);

// A piece of a written argument list.
struct FormItem {
    enum Kind { Slot, Optional, Repeat, Choice };
    Kind kind = Slot;
    std::vector<ArgumentLabel> labels;           // Slot: what the one argument may be
    std::vector<std::vector<FormItem>> branches; // Optional, Repeat: one body; Choice: the ways
    bool operator==(const FormItem& other) const;
};
using FormSequence = std::vector<FormItem>;

// The ways of writing a command's call.
struct CommandForms {
    bool bare = false;               // the name alone, without an argument list
    std::vector<FormSequence> lists; // argument lists, each one way of writing them
};

// The forms of the command's graph (no nodes: the name alone). False with
// error set when the graph takes no list at all or its grammar cannot be
// read back exactly.
bool DescribeSyntax(const SyntaxBlock& block, CommandForms& forms, std::string& error);

// One argument list as written: "Substring(text; number [; number])"; an
// empty list gives the name alone.
std::string WriteForm(const std::string& name, const FormSequence& list);
