/*
 * Makes picture objects from a kind code, a metafile or PICT bytes, and hands pictures out again
 * as PICT handles. The handles given out are copies that belong to the caller.
 */
#include "framework/graphics/Pictures.h"

#include "framework/foundation/HostBridge.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

DataObject* CreatePictureOfKind(int32_t kind) {
    switch (kind) {
    case kPictKind: return new PictPicture;
    case kEnhMetafileKind: return new EnhMetafilePicture;
    case kStreamPictureKind: return new StreamPicture;
    case kPlaceholderKind: return new PlaceholderPicture;
    default: return nullptr;
    }
}

Handle CopyPictureAsPictHandle(Picture* picture) {
    if (!picture) return 0;
    if (picture->GetKind() != kPictKind) {
        PictPicture converted(picture);
        // Detaching empties the temporary picture, so its destructor does not release the handle
        // being returned.
        return converted.DetachHandle();
    }
    Handle copy = picture->GetHandle();
    // The call replaces the handle in copy with a new one; the picture keeps its own.
    if (!copy || TbxHandToHand(&copy) != noErr) return 0;
    return copy;
}

DataObject* NewEnhMetafilePicture(void* metafile) {
    if (!metafile) return nullptr;
    return new EnhMetafilePicture(static_cast<win32::HENHMETAFILE>(metafile), true);
}

DataObject* NewPictPicture(const void* data, int32_t size) {
    // Without the size word and frame the data is no picture.
    if (size < 10) return nullptr;
    auto* picture = new PictPicture(data, size);
    if (picture->HasData()) return picture;
    delete picture;
    return nullptr;
}

// The engine keeps a picture as its PICT data followed by 6 bytes of its own
// (zero for a new picture).
Handle HostBridge::MakeEnginePicture(DataObject* value, bool) {
    if (!value || value->GetTypeCode() != kPictureType) return 0;
    Handle h = CopyPictureAsPictHandle(static_cast<Picture*>(value));
    if (!h) return 0;
    int32_t size = TbxGetHandleSize(h);
    TbxSetHandleSize(h, size + 6);
    // The resize is judged by the size afterwards: 100 bytes must have become 106, or the copy is
    // dropped.
    if (TbxGetHandleSize(h) != size + 6) {
        TbxDisposeHandle(h);
        return 0;
    }
    // The handle is dereferenced only after the resize, which may move the block.
    std::memset(TbxDeref(h) + size, 0, 6);
    return h;
}
