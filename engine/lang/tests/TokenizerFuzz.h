// The tokenizer and the detokenizer as fuzz targets.
//
// FuzzDetokenizer: the first byte chooses the header (bit 0 set: the next 16
// bytes are the code's header as they stand, count included; clear: a header
// whose count is the true length of the rest) and the token position asked
// for (the second byte, doubled; 255: none); the rest is the token stream.
// Answers 1 when the tokens validate, 0 when they do not.
//
// FuzzTokenizer: the bytes are a formula's text (a zero byte reads as
// character 1), tokenized against the fixture structure: a table with a
// subtable of a subtable, methods, named constants, routines and the
// engine's command list. Answers 1 when every name resolved, 0 otherwise.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int FuzzDetokenizer(const uint8_t* data, size_t size);
int FuzzTokenizer(const uint8_t* data, size_t size);

// The fixture both targets run against (the engine's resource file current
// and its text services started beforehand): the structure, the methods,
// the constants and the routines. End frees them.
void StartTokenizerFuzz();
void EndTokenizerFuzz();
// The table definition code is tokenized and shown in.
Handle TokenizerFuzzDefinition();

// The texts the round trip must hold for: a line per token kind, operator
// and keyword, field references through two subtable levels, a table
// reference, encoded references to a missing routine and a missing constant
// list, and whole methods.
std::vector<std::string> TokenizerCorpus();
