// A collation whose tables are built in memory (the western set as the
// fixed ANSI/Macintosh tables and code page 1252 give it), so that tests run
// without the engine's resource file.
#pragma once

#include "framework/foundation/Collation.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class TestCollation : public Collation {
public:
    TestCollation();
    Handle LoadTable(uint32_t type, int16_t id) override;

    // Tables by (type, id); a missing entry is a missing resource.
    std::map<std::pair<uint32_t, int16_t>, std::vector<uint16_t>> tables;
    int32_t loads = 0;
};

// Installs a TestCollation with language 1033 for the test's life.
class CollationScope {
public:
    explicit CollationScope(int32_t language = 1033);
    ~CollationScope();
    TestCollation* collation;
};
