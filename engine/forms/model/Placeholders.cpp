#include "engine/forms/model/Placeholders.h"

#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextHelpers.h"

// Placeholder until the form model exists: ':' id ',' item read from the current resource chain.
void ResolveStringReference(uint8_t* text) {
    if (text[0] < 2 || text[1] != ':') return;
    int comma = 2;
    while (comma <= text[0] && text[comma] != ',') ++comma;
    if (comma > text[0]) return;
    uint8_t id[256], item[256];
    id[0] = uint8_t(comma - 2);
    for (int i = 2; i < comma; ++i) id[i - 1] = text[i];
    item[0] = uint8_t(text[0] - comma);
    for (int i = comma + 1; i <= text[0]; ++i) item[i - comma] = text[i];
    GetIndexedString(text, int16_t(PStringToLong(id)), int16_t(PStringToLong(item)));
}

Handle CompanionCodeList = 0;
int16_t CompanionCodeCount = 0;
uint8_t CompanionCodeUnreadable = 0;

namespace {
CompanionResourceHook gCompanionHook = nullptr;
}

// Placeholder until the form model reads 'CCQZ': the lines a test hook gives.
void LoadFormCompanionResource(int16_t resourceNumber) {
    CompanionCodeList = 0;
    CompanionCodeCount = 0;
    CompanionCodeUnreadable = 1;
    if (!gCompanionHook) return;
    gCompanionHook(resourceNumber, &CompanionCodeList, &CompanionCodeCount);
    CompanionCodeUnreadable = CompanionCodeList ? 0 : 1;
}

void SetCompanionResourceHook(CompanionResourceHook hook) { gCompanionHook = hook; }
