// Services of the pictures subsystem that the database engine uses before
// the pictures subsystem exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Releases the picture library's loaded pictures; the bytes freed.
int32_t PurgeLibraryPictures();
// Empties the shared picture cache when memory runs short; the bytes freed.
int32_t PurgePictureCacheOnShortage(int32_t wanted);

// Opens the picture editor on a picture with a title and options; true with
// the edited picture (the caller's) when the user accepted.
bool StandalonePictureEditor(Handle picture, const uint8_t* title, int32_t options, Handle* edited);

// --- Library pictures through the shared cache (runtime helpers) ---
// The cache of pictures the picture references share (one per engine).
class PictureCache {
public:
    virtual ~PictureCache() = default;
};
// Hands the cache to the picture references.
void SetPictureCache(PictureCache* cache);
// The cache the picture references were handed (null none).
PictureCache* PictureReferencesCache();
// Draws library picture `number` into the rectangle from the cache.
void DrawCachedPicture(void* cache, const Rect* rect, int16_t number);

// --- Library pictures by number ---
// A picture of the library the caller draws and gives back.
Handle GetLibraryPictureHandle(int16_t number);
void ReleaseLibraryPictureHandle(Handle picture);
