#include "framework/graphics/PlaceholderPicture.h"

PlaceholderPicture::PlaceholderPicture(uint32_t handle, bool owned) {
    data_ = handle;
    owned_ = owned;
}

void PlaceholderPicture::GetPixelSize(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
}

uint32_t PlaceholderPicture::DetachHandle() {
    uint32_t data = data_;
    data_ = 0;
    return data;
}

// Nobody interprets the handle, so nobody releases it here either.
void PlaceholderPicture::SetHandle(uint32_t data, bool owned) {
    data_ = data;
    owned_ = owned;
}
