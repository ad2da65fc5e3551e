/*
 * Builds the picture a shape shows from bytes, a resource or a ready object, and sets the shape's
 * box from its pixel size. A shape without a picture gets a 0 × 0 box.
 */
#include "framework/graphics/PictureShape.h"

#include "framework/foundation/ResourceFile.h"
#include "framework/graphics/Pictures.h"
#include "platform/toolbox/Memory.h"

PictureShape::PictureShape(const void* address, int32_t length, int32_t kind) {
    picture = static_cast<Picture*>(CreatePictureOfKind(kind));
    if (picture) picture->SetFromBytes(address, length);
    TakeSizeOfPicture();
}

PictureShape::PictureShape(Picture* given) : picture(given) { TakeSizeOfPicture(); }

PictureShape::PictureShape(ResourceFile* file, int16_t id, StringObject* name) {
    constexpr ResType kPictType = MakeFourCharCode("PICT");
    if (file) {
        Handle resource =
            name ? file->GetNamedResource(kPictType, name, nullptr) : file->GetResource(kPictType, id, nullptr);
        if (resource) {
            TbxLockHandle(resource);
            // The resource is locked while its bytes are read through a bare pointer, and released
            // only once the picture is built.
            picture = new PictPicture(TbxDeref(resource), TbxGetHandleSize(resource));
            TbxUnlockHandle(resource);
            file->ReleaseResource(resource);
        }
    }
    TakeSizeOfPicture();
}

PictureShape::~PictureShape() { delete picture; }

void PictureShape::ReplacePicture(Picture* replacement) {
    // Without this test, passing the held picture would delete it and keep the dangling pointer.
    if (replacement == picture) return;
    delete picture;
    picture = replacement;
}

void PictureShape::TakeSizeOfPicture() {
    int32_t w = 0, h = 0;
    if (picture) picture->GetPixelSize(&w, &h);
    width = w;
    height = h;
}
