/*
 * Gets a Windows metafile from a PICT picture through the host bridge, owns it until destruction
 * and writes its bits as hex text.
 */
#include "framework/graphics/WindowsMetafilePicture.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/Stream.h"

#include <vector>

using namespace win32;

WindowsMetafilePicture::WindowsMetafilePicture(Picture* source) {
    if (!source || !source->HasData() || source->GetKind() != kPictKind) return;
    if (HostBridge* bridge = GetHostBridge())
        metafile_ = static_cast<HMETAFILE>(bridge->GetPictureAsMetafile(source->GetHandle()));
}

WindowsMetafilePicture::~WindowsMetafilePicture() {
    if (metafile_) DeleteMetaFile(metafile_);
}

void WindowsMetafilePicture::WriteAsHex(Stream* stream) {
    if (!metafile_) return;
    // Called without a buffer it returns the size needed; 0 means there are no bits to write.
    UINT n = GetMetaFileBitsEx(metafile_, 0, nullptr);
    if (n == 0) return;
    std::vector<uint8_t> bits(n);
    GetMetaFileBitsEx(metafile_, n, bits.data());
    stream->WriteHexBytes(bits.data(), int32_t(n));
}
