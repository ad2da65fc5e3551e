// Syntax graphs for tests: a 'SYNT' 0 resource built from node lists,
// added to a resource file of its own that stays open for the fixture's
// life, so the interpreter loads it through its usual loader.
#pragma once

#include "engine/lang/interp/CommandSyntax.h"

#include <map>
#include <string>
#include <vector>

struct FixtureNode {
    uint8_t kind;
    int16_t next = -1;
    int16_t secondNext = -1;
    int16_t alternative = -1;
    uint8_t optional = 0;
    uint8_t transition = 0;
    uint8_t needsMore = 0;
};

using SyntaxGraphs = std::map<int16_t, std::vector<FixtureNode>>;

// The resource's bytes in host order: the offset table up to the highest
// command number, then the graphs.
std::vector<uint8_t> BuildSyntaxResource(const SyntaxGraphs& graphs);

class SyntaxResourceFile {
public:
    explicit SyntaxResourceFile(const SyntaxGraphs& graphs);
    ~SyntaxResourceFile();
    SyntaxResourceFile(const SyntaxResourceFile&) = delete;
    SyntaxResourceFile& operator=(const SyntaxResourceFile&) = delete;

private:
    std::string folder;
    int16_t refNum = -1;
};
