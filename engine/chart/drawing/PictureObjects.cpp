/*
 * Picture objects own a picture handle and may own a cached bitmap, both kept in the object
 * record: creation takes the picture over, copying duplicates the two, disposal frees them.
 */
#include "engine/chart/drawing/PictureObjects.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"

OSErr CreatePictureObject(ChartArea* area, Handle picture, const UnitsRect* rect, Handle* object) {
    const OSErr err = NewDrawingObject(area, kObjectPicture, object);
    if (err != noErr) {
        if (picture) DisposeChartHandle(picture);
        return err;
    }
    SetObjectRect(*object, *rect);
    ObjectBytes(*object)[kPictFit] = 1;
    ObjectPut<int32_t>(*object, kPictHandle, int32_t(picture));
    return noErr;
}

// The record names the source's picture and pixels until both copies exist, and only the last two
// writes replace them; after an error it still shares them with the source.
OSErr CopyPictureObjectData(ChartArea* area, Handle object) {
    Handle picture = Handle(ObjectGet<int32_t>(object, kPictHandle));
    if (picture) {
        const OSErr err = DuplicateChartHandle(&picture);
        if (err != noErr) return err;
    }
    // The zeroed copy leaves an object without cached pixels with an empty cache.
    CachedBitmap cache, cacheCopy{};
    std::memcpy(&cache, ObjectBytes(object) + kPictCache, sizeof cache);
    if (cache.pixels) {
        const OSErr err = CopyCachedBitmap(area, &cache, &cacheCopy);
        if (err != noErr) {
            if (picture) DisposeChartHandle(picture);
            return err;
        }
    }
    ObjectPut<int32_t>(object, kPictHandle, int32_t(picture));
    std::memcpy(ObjectBytes(object) + kPictCache, &cacheCopy, sizeof cacheCopy);
    return noErr;
}

void DisposePictureObjectData(ChartArea* area, Handle object) {
    DropCachedBitmap(area, object);
    if (Handle picture = Handle(ObjectGet<int32_t>(object, kPictHandle))) DisposeChartHandle(picture);
    // The zero keeps a second call from disposing the same picture.
    ObjectPut<int32_t>(object, kPictHandle, 0);
}

// Table and field must both be at least 1: table 3 with field 0 is no link.
bool IsPictureLinkedToField(Handle object) {
    return ObjectGet<int16_t>(object, kPictTable) >= 1 && ObjectGet<int16_t>(object, kPictField) >= 1;
}

void GetPictureField(Handle object, int16_t* table, int16_t* field) {
    *table = ObjectGet<int16_t>(object, kPictTable);
    *field = ObjectGet<int16_t>(object, kPictField);
}

void SetPictureField(Handle object, int16_t table, int16_t field) {
    ObjectPut<int16_t>(object, kPictTable, table);
    ObjectPut<int16_t>(object, kPictField, field);
}
