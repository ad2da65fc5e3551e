#include "engine/tools/pictures/PicturesState.h"

#include "engine/tools/pictures/PictureWriters.h"

PicturesState gPictures;

void ResetPicturesState() {
    InitGifWriterState();
    gPictures.iconCache = nullptr;
}
