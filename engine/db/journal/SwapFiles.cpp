// The temporary folder and the swap files of paged selections.
//
// Swap and transaction files keep the names they have always had ("1$3.sel",
// "$5$.trs"), which anyone could guess: in a shared folder another engine
// would clobber them, or a planted link would send our writes elsewhere. So
// they live in a private folder that this engine makes once (mode 0700,
// unique name) inside the chosen or the system's temporary folder, and are
// created exclusively there. The folder goes at quit.
#include "engine/services/EventLog.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Cache.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TemporaryFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kSwapFileTrailer = 4106;
constexpr int32_t kSelectionBlockKind = 3;

struct SwapFileState {
    // The folder chosen at open (volume 0: none) and the private folder
    // made in it (volume 0: not made yet).
    int16_t chosenVolume = 0;
    int32_t chosenFolder = 0;
    int16_t volume = 0;
    int32_t folder = 0;
    SwapFileSlot open = {0, 0, 0};
};
SwapFileState gSwap;

void SwapFileLocation(const TableContext* context, int16_t table, FSSpec* onDisk) {
    uint8_t name[64];
    BuildSetFileName(table, CurrentOwnerNumber(), name);
    TbxFSMakeFSSpec(context->swapVolume, context->swapFolder, name, onDisk);
}

OSErr WriteAll(int16_t ref, const void* bytes, int32_t count) {
    int32_t n = count;
    return count > 0 ? TbxFSWrite(ref, &n, bytes) : OSErr(noErr);
}

OSErr WriteZeros(int16_t ref, int32_t count) {
    static const uint8_t kZeros[512] = {};
    while (count > 0) {
        int32_t n = std::min<int32_t>(count, 512);
        if (OSErr err = WriteAll(ref, kZeros, n)) return err;
        count -= n;
    }
    return noErr;
}

} // namespace

int16_t GetTemporaryFolder(int32_t* folder) {
    if (gSwap.volume == 0) {
        int16_t volume = gSwap.chosenVolume;
        int32_t parent = gSwap.chosenFolder;
        if (volume == 0 && TbxGetTemporaryFolder(&volume, &parent) != noErr) volume = 0;
        int32_t made = 0;
        if (volume != 0 && TbxCreatePrivateFolder(volume, parent, &made) == noErr) {
            gSwap.volume = volume;
            gSwap.folder = made;
            // When the engine exits, the folder goes with it.
            static bool removeAtExit = std::atexit(RemoveTemporaryFolder) == 0;
            (void)removeAtExit;
        }
    }
    *folder = gSwap.folder;
    return gSwap.volume;
}

void SetChosenTemporaryFolder(int16_t volume, int32_t folder) {
    gSwap.chosenVolume = volume;
    gSwap.chosenFolder = folder;
}

void RemoveTemporaryFolder() {
    CloseOpenSwapFile();
    if (gSwap.volume != 0) TbxDeleteFolderAndFiles(gSwap.volume, gSwap.folder);
    gSwap.volume = 0;
    gSwap.folder = 0;
}

SwapFileSlot OpenSwapFile() {
    return gSwap.open;
}

void CloseOpenSwapFile() {
    if (gSwap.open.refNum != 0) TbxFSClose(gSwap.open.refNum);
    gSwap.open = {0, 0, 0};
}

OSErr OpenSelectionSwapFile(int16_t table) {
    int16_t owner = CurrentOwnerNumber();
    if (gSwap.open.refNum != 0 && gSwap.open.table == table && gSwap.open.process == owner) return noErr;
    CloseOpenSwapFile();
    TableContext* context = GetTableContext(table);
    if (!context) return paramErr;
    FSSpec onDisk;
    SwapFileLocation(context, table, &onDisk);
    int16_t ref = 0;
    OSErr err = TbxFSpOpenDF(&onDisk, fsRdWrPerm, &ref);
    if (err == noErr) gSwap.open = {table, owner, ref};
    return err;
}

OSErr CreateSelectionSwapFile(int16_t table, int32_t size) {
    LogSystemEvent(kEventDataCheckWarning, {int32_t(table)});
    TableContext* context = GetTableContext(table);
    if (!context) return paramErr;
    int32_t count = context->count;
    if (size == -1) size = count;
    CloseOpenSwapFile();
    int32_t folder = 0;
    int16_t volume = GetTemporaryFolder(&folder);
    if (volume == 0) return ioErr;
    context->swapVolume = volume;
    context->swapFolder = folder;
    FSSpec onDisk;
    SwapFileLocation(context, table, &onDisk);
    TbxFSpDelete(&onDisk);
    OSErr err = TbxFSpCreate(&onDisk, EngineCreatorCode, MakeFourCharCode("QZXX"), 0);
    if (err != noErr) return err;
    int16_t ref = 0;
    if ((err = TbxFSpOpenDF(&onDisk, fsRdWrPerm, &ref)) != noErr) return err;
    int32_t area = (std::max(count, size) * 4 + 511) & ~511;
    err = TbxSetEOF(ref, area + kSwapFileTrailer);
    if (err == noErr) err = TbxSetFPos(ref, fsFromStart, 0);
    if (err == noErr && !context->paged && !context->bitmapForm)
        err = WriteAll(ref, TbxDeref(context->list), std::min(count * 4, TbxGetHandleSize(context->list)));
    if (err == noErr && size > count) err = WriteZeros(ref, (size - count) * 4);
    if (err == noErr) err = WriteZeros(ref, kSwapFileTrailer);
    Handle pages = 0;
    if (err == noErr) {
        int32_t bytes = (size / kSelectionPageNumbers + 1) * 4;
        pages = CacheAllocate(bytes, kSelectionBlockKind);
        if (pages) std::memset(TbxDeref(pages), 0, size_t(bytes));
        else err = memFullErr;
    }
    if (err != noErr) {
        TbxFSClose(ref);
        return err;
    }
    gSwap.open = {table, CurrentOwnerNumber(), ref};
    TbxDisposeHandle(context->list);
    context->list = pages;
    context->paged = 1;
    return noErr;
}
