#include "engine/app/Placeholders.h"

#include "engine/util/UtilState.h"
#include "platform/toolbox/International.h"

// Placeholder until the shell's start-up loads the tables: one instance.
InternationalTables& GetInternationalTables() {
    static InternationalTables tables{};
    return tables;
}

// Placeholder until the shell loads 'TRI#' 9 and 7: the default pair built
// from the toolbox ordering (map: the base character; order: its code).
void LoadInternationalTables() {
    InternationalTables& t = GetInternationalTables();
    t = InternationalTables{};
    for (int c = 0; c < 256; ++c) {
        uint8_t base = uint8_t(c);
        TbxStripUpperText(&base, 1);
        t.defaultPair.map[c] = base;
        t.defaultPair.order[c] = uint8_t(c);
    }
}

// Placeholder until the shell reads item 3 of 'STR#' 106: '@'.
uint8_t& WildcardChar() {
    static uint8_t wildcard = '@';
    return wildcard;
}

// Placeholder until the shell's global initialisation exists (no 'Scrp' override yet).
void InitDoubleByteMode() {
    gUtil.DoubleByteMode = TbxGetScriptManagerVariable(4) > 1 && TbxGetScriptManagerVariable(14) == 0 &&
                           TbxGetScriptManagerVariable(18) != 0;
}

// Placeholder until the structure's settings exist: a zeroed record.
uint8_t* CustomSettings() {
    static uint8_t record[128] = {};
    return record;
}
