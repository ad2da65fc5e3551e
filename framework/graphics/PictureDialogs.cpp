#include "framework/graphics/PictureDialogs.h"

#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/quicktime/StandardDialogs.h"
#include "platform/toolbox/Memory.h"

#include <string>

namespace {

constexpr FourCharCode kImageFileType = 0x71746966; // 'qtif'
constexpr FourCharCode kAnyType = 0x3F3F3F3F;      // '????'
constexpr uint32_t kPictType = 0x50494354;          // 'PICT'
constexpr int16_t kTestImageId = 9000;
constexpr size_t kMaxPathBytes = 255;

// The test image in a new QuickTime handle (file order); 0 without one.
QtHandle LoadTestImage() {
    ToolboxResourceFile* file = GetAppResourceFile();
    Handle picture = file ? file->GetResource(kPictType, kTestImageId, nullptr) : 0;
    if (!picture) return 0;
    TbxLockHandle(picture);
    QtHandle image = NewHandleFromBlock(TbxDeref(picture), TbxGetHandleSize(picture));
    TbxUnlockHandle(picture);
    file->ReleaseResource(picture);
    return image;
}

} // namespace

DiskFile* AskPictureFileWithPreview() {
    if (GetQuickTimeVersion() == 0) return nullptr;
    const FourCharCode types[1] = {kImageFileType};
    std::string path;
    if (QtStandardGetFilePreview(types, 1, &path) != noErr) return nullptr;
    if (path.size() > kMaxPathBytes) path.resize(kMaxPathBytes);
    return new DiskFile(path.c_str(), kAnyType, 0);
}

bool AskImageCompressionSettings(CompressionSettings* settings) {
    if (!settings || GetQuickTimeVersion() == 0) return false;
    QtHandle testImage = LoadTestImage();
    const Rect testRect{0, 0, 100, 100};
    constexpr int16_t kPreferCropping = 1;
    QtSpatialSettings spatial{settings->codecType, settings->codec, settings->depth, settings->spatialQuality};
    OSErr result = QtRequestImageSettings(&spatial, testImage, &testRect, kPreferCropping);
    if (testImage) QtDisposeHandle(testImage);
    if (result != noErr) return false;
    settings->codecType = spatial.codecType;
    settings->codec = spatial.codec;
    settings->depth = spatial.depth;
    settings->spatialQuality = spatial.spatialQuality;
    return true;
}
