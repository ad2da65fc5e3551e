#include "engine/forms/model/Placeholders.h"

#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextHelpers.h"
#include "engine/util/Placeholders.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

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

// Placeholder until the form model exists: 'CCQZ' id of the resource chain
// (two longs, a signed block count, size-prefixed blocks) becomes the list of
// block handles, unless a test hook hands out lines for it.
void LoadFormCompanionResource(int16_t id) {
    FormCompanionCodeList = 0;
    FormCompanionCodeCount = 0;
    FormCompanionUnreadable = 1;
    if (gCompanionHook) {
        gCompanionHook(id, &FormCompanionCodeList, &FormCompanionCodeCount);
        FormCompanionUnreadable = FormCompanionCodeList ? 0 : 1;
        return;
    }
    Handle resource = GetResource(MakeFourCharCode("CCQZ"), id, 0);
    if (!resource) return;
    const int32_t size = TbxGetHandleSize(resource);
    int16_t count = 0;
    if (size >= 10) std::memcpy(&count, TbxDeref(resource) + 8, 2);
    const int32_t blocks = count < 0 ? -int32_t(count) : count;
    Handle list = size >= 10 ? TbxNewHandleClear(4 * blocks) : 0;
    int32_t at = 10;
    bool whole = list != 0;
    for (int32_t b = 0; whole && b < blocks; ++b) {
        int16_t blockSize = -1;
        if (at + 2 <= size) std::memcpy(&blockSize, TbxDeref(resource) + at, 2);
        Handle block = blockSize >= 0 && at + 2 + blockSize <= size ? TbxNewHandle(blockSize) : 0;
        if (!block) {
            whole = false;
            break;
        }
        std::memcpy(TbxDeref(block), TbxDeref(resource) + at + 2, size_t(blockSize));
        std::memcpy(TbxDeref(list) + 4 * b, &block, 4);
        at += 2 + blockSize;
    }
    ReleaseResource(resource);
    if (!whole) {
        if (list) DisposeHandleList(list);
        return;
    }
    FormCompanionCodeList = list;
    FormCompanionCodeCount = count;
    FormCompanionUnreadable = 0;
}

void SetCompanionResourceHook(CompanionResourceHook hook) { gCompanionHook = hook; }

// Placeholder until stored forms are parsed: a definition has no forms.
void* FindTableFormByName(Handle, const uint8_t*, int16_t* group) {
    *group = 0;
    return nullptr;
}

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

// Placeholders until the form model exists: no form loads, so nothing is
// prepared, sized or drawn.
void* LoadFormByNumber(Handle, int16_t) { return nullptr; }
void DisposeLoadedForm(void*) {}
Handle GetPageObjectList(void*, int16_t) { return 0; }
bool FormSizesWithWindow(void*, int16_t*, int16_t*) { return false; }
void PrepareFormObjects(void*, Handle) {}
void RestoreFormObjects(void*, Handle) {}
void ResizeFormObjects(void*, Handle, int16_t, int16_t, uint8_t) {}
void DrawFormObjectsClipped(void*, Handle, void*) {}
void* BeginWindowOffscreenDrawing(void*) { return nullptr; }
void EndOffscreenDrawing(void*) {}
// Placeholders until record lists exist: there is no state to keep.
void SaveRecordListState() {}
void RestoreRecordListState() {}
