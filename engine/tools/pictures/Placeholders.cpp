#include "engine/tools/pictures/Placeholders.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

// Placeholder until the picture library exists: nothing is loaded.
int32_t PurgeLibraryPictures() { return 0; }

// Placeholder until the picture cache exists: nothing is cached.
int32_t PurgePictureCacheOnShortage(int32_t) { return 0; }

// Placeholder until the picture editor exists: the editor is cancelled.
bool StandalonePictureEditor(Handle, const uint8_t*, int32_t, Handle* edited) {
    *edited = 0;
    return false;
}

// Placeholder until the picture library exists: the engine's own 'PICT' of
// that number, at its own size on the rectangle's top-left corner.
void DrawCachedPicture(void* cache, const Rect* rect, int16_t number) {
    Handle picture = cache && rect ? TbxGetPicture(number) : 0;
    if (!picture) return;
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    Rect at{rect->top, rect->left, int16_t(rect->top + frame.bottom - frame.top),
            int16_t(rect->left + frame.right - frame.left)};
    TbxDrawPicture(picture, &at);
}

namespace {
PictureCache* gReferencesCache = nullptr;
} // namespace

// Placeholder until picture references exist: the cache is only kept.
void SetPictureCache(PictureCache* cache) { gReferencesCache = cache; }

// Placeholder until picture references exist.
PictureCache* PictureReferencesCache() { return gReferencesCache; }

// Placeholder until the picture library exists: a copy of the engine's own
// 'PICT' of that number (0 when there is none).
Handle GetLibraryPictureHandle(int16_t number) {
    Handle resource = TbxGetResource(MakeFourCharCode("PICT"), number);
    if (!resource) return 0;
    Handle copy = resource;
    if (TbxHandToHand(&copy) != 0) return 0;
    return copy;
}
void ReleaseLibraryPictureHandle(Handle picture) {
    if (picture) TbxDisposeHandle(picture);
}
