/*
 * Puts the subsystem's shared state back to its start, keeping the library cache object itself for
 * refilling.
 */
#include "engine/tools/pictures/PicturesState.h"

#include "engine/services/PictureCaches.h"
#include "engine/tools/pictures/PictureWriters.h"

PicturesState gPictures;

void ResetPicturesState() {
    InitGifWriterState();
    if (gPictures.libraryPictures) gPictures.libraryPictures->Clear();
    gPictures.iconCache = nullptr;
}
