// The decoded form of method lines as a fuzz target.
//
// FuzzDecodedLine: the bytes choose a line of the shapes a line is decoded
// in (a variable, an element or a parameter assigned operands joined by
// operators; a project method called as the whole right side or as the
// whole statement), with variables, elements, parameters and constants as
// operands, some of them missing or out of range, and the values the
// variables and parameters start with. The line runs from the same start
// as the line loop runs it (decoded where it can be), from its tokens alone
// and as a line of a method's form (its decoded form the form's own). The
// bytes after the line choose a condition (operands joined by operators,
// comparisons among them, or functions; in parentheses or not; under strict
// checks or not), and a method runs the line and the condition in an If, a
// Case branch, an Until and a While, from its tokens, its decoded lines,
// its method form and its compact instructions. All must leave the same
// error, the same variables, the same elements and the same parameters (the
// method also the same line it stopped at), or the program ends. Answers 1
// when the line ran without an error, 0 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int FuzzDecodedLine(const uint8_t* data, size_t size);

// What the runs of the input left, when they differ (empty when they
// agree), noting whether the line ran decoded; and the line the input
// reads as.
std::string DecodedLineDifference(const uint8_t* data, size_t size, bool* decoded = nullptr);
std::string DecodedLineText(const uint8_t* data, size_t size);
// The condition the input reads as, and whether it runs under strict checks.
std::string DecodedConditionText(const uint8_t* data, size_t size, bool* strict = nullptr);

// The process, the project methods and the collation the runs need; End
// releases them. Done by the fixture of the tests that drive the target.
void StartDecodedLineFuzz();
void EndDecodedLineFuzz();

// Inputs that read as the lines worth starting from.
std::vector<std::vector<uint8_t>> DecodedLineCorpus();
