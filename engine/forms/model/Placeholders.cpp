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

Handle FormCompanionCodeList = 0;
int16_t FormCompanionCodeCount = 0;
uint8_t FormCompanionUnreadable = 0;

namespace {
CompanionResourceHook gCompanionHook = nullptr;
}

// Placeholder until stored forms are parsed: the resource counts as
// unreadable, unless a test hook hands out lines for it.
void LoadFormCompanionResource(int16_t id) {
    FormCompanionCodeList = 0;
    FormCompanionCodeCount = 0;
    FormCompanionUnreadable = 1;
    if (!gCompanionHook) return;
    gCompanionHook(id, &FormCompanionCodeList, &FormCompanionCodeCount);
    FormCompanionUnreadable = FormCompanionCodeList ? 0 : 1;
}

void SetCompanionResourceHook(CompanionResourceHook hook) { gCompanionHook = hook; }

namespace {
int32_t gRequestedOffscreenMode = 0;
} // namespace

// Placeholder until offscreen drawing exists: only the request is kept.
int32_t SetOffscreenMode(int32_t mode) {
    int32_t previous = gRequestedOffscreenMode;
    gRequestedOffscreenMode = mode;
    return previous;
}
// Placeholder until record lists exist: no scroll bars to activate.
void ActivateListScrollBarsOnce(int16_t) {}
// Placeholder until record lists exist: nothing to restore.
void RestoreListScrollBars(int16_t) {}
