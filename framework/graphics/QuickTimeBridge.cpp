#include "framework/graphics/QuickTimeBridge.h"

#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"

#include <cstring>

namespace {

constexpr int32_t kQuickTime4 = 0x04000000;
constexpr int32_t kHeaderWords = 5;

// A copy of the bytes in a new handle of the other kind, the PICT header
// swapped; 0 when none could be had.
Handle CopySwapped(const uint8_t* bytes, int32_t size, bool toQuickTime) {
    Handle h = toQuickTime ? QtNewHandle(size) : TbxNewHandle(size);
    if (!h) return 0;
    uint8_t* p = toQuickTime ? QtLockHandle(h) : TbxDeref(h);
    if (size > 0) std::memcpy(p, bytes, size_t(size));
    if (size >= 2 * kHeaderWords) SwapShortArray(p, kHeaderWords);
    if (toQuickTime) QtUnlockHandle(h);
    return h;
}

} // namespace

void InitPictureServices() {
    GetGraphicsGlobals().quickTimeVersion = QtGestaltVersion();
    if (GetGraphicsGlobals().quickTimeVersion == 0) TbxSetCallbackHook(nullptr);
}

void ShutdownPictureServices() { GetGraphicsGlobals().quickTimeVersion = 0; }

int32_t GetQuickTimeVersion() { return GetGraphicsGlobals().quickTimeVersion; }

Handle MoveHandleData(QtHandle pict) {
    if (!pict) return 0;
    Handle moved = CopySwapped(QtLockHandle(pict), QtGetHandleSize(pict), false);
    QtUnlockHandle(pict);
    QtDisposeHandle(pict);
    return moved;
}

QtHandle CopyPictToQuickTimeHandle(Handle pict) {
    if (!pict) return 0;
    TbxLockHandle(pict);
    QtHandle copy = CopySwapped(TbxDeref(pict), TbxGetHandleSize(pict), true);
    TbxUnlockHandle(pict);
    return copy;
}

QtHandle ImportFileToPict(const char* path, int32_t* error) {
    QtHandle pict = 0;
    OSErr result = QtImportFileToPict(path, &pict);
    if (error) *error = result == noErr ? 0 : result == kQtNoMemory ? kImportNoMemory : kImportFailed;
    return pict;
}

Handle ImportPictureFromFile(FileSpec* file, int32_t* error) {
    if (error) *error = kImportFailed;
    if (!file || GetQuickTimeVersion() == 0) return 0;
    QtHandle imported = ImportFileToPict(file->AnsiName().c_str(), error);
    if (!imported) return 0;
    Handle pict = MoveHandleData(imported);
    if (!pict && error) *error = kImportNoMemory;
    return pict;
}

Handle ExportPictureWithQuickTime(Handle pict, FourCharCode subtype) {
    if (!pict || GetQuickTimeVersion() < kQuickTime4) return 0;
    QtHandle copy = CopyPictToQuickTimeHandle(pict);
    if (!copy) return 0;
    QtHandle exported = 0;
    OSErr result = QtExportPict(copy, subtype, 1023, &exported);
    QtDisposeHandle(copy);
    if (result != noErr || !exported) return 0;
    // The file's bytes, unchanged.
    int32_t size = QtGetHandleSize(exported);
    Handle bytes = TbxNewHandle(size);
    if (bytes && size > 0) std::memcpy(TbxDeref(bytes), QtLockHandle(exported), size_t(size));
    QtDisposeHandle(exported);
    return bytes;
}
