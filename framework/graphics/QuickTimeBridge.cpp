/*
 * Carries picture data between toolbox handles and QuickTime handles and runs the imports and
 * exports between them. An import makes a QuickTime PICT first and then moves it into a toolbox
 * handle; an export copies the toolbox PICT the other way, works on the copy and disposes it. The
 * version kept in the graphics globals is the shared state: start-up stores it, shutdown clears
 * it, and the functions that test it answer nothing when it is too low, so start-up has to come
 * first. PICTs and other image data need different move helpers, as a swap applied to the wrong
 * kind spoils its first ten bytes.
 */
#include "framework/graphics/QuickTimeBridge.h"

#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/PointerLists.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/quicktime/StandardDialogs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Version.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Versions are compared as whole numbers, so 0x03010000 lies above the first limit and below the
// second.
constexpr int32_t kQuickTime3 = 0x03000000;
constexpr int32_t kQuickTime4 = 0x04000000;
// The creator of the entries of the importer's export list.
constexpr FourCharCode kImporterListCreator = 0x6F676C65; // 'ogle'
// The exporters' own quality for JPEG: QuickTime's maximum.
constexpr int32_t kExporterQuality = 1023;
// Counted in 16-bit words: the tests for 2 * kHeaderWords ask for 10 bytes.
constexpr int32_t kHeaderWords = 5;

// A copy of the bytes in a new handle of the other kind, the PICT header
// swapped; 0 when none could be had.
Handle CopySwapped(const uint8_t* bytes, int32_t size, bool toQuickTime) {
    Handle h = toQuickTime ? QtNewHandle(size) : TbxNewHandle(size);
    if (!h) return 0;
    uint8_t* p = toQuickTime ? QtLockHandle(h) : TbxDeref(h);
    if (size > 0) std::memcpy(p, bytes, size_t(size));
    // Data shorter than the 10 header bytes is copied as it is, since swapping would run past the
    // end of the handle.
    if (size >= 2 * kHeaderWords) SwapShortArray(p, kHeaderWords);
    if (toQuickTime) QtUnlockHandle(h);
    return h;
}

} // namespace

int32_t InitQuickTime() {
    win32::OSVERSIONINFOA version{};
    // GetVersionExA needs the structure's size set beforehand; if the call fails, the command line
    // is not looked at.
    version.dwOSVersionInfoSize = sizeof version;
    if (win32::GetVersionExA(&version) && version.dwMajorVersion == 5 && version.dwMinorVersion == 1) {
        const char* line = win32::GetCommandLineA();
        // Starting at the second character steps over an opening quote, which would otherwise end
        // the scan at once. Looking at c[1] stays within the string, as it is at worst the
        // terminating zero.
        if (line && *line)
            for (const char* c = line + 1; *c && *c != '"'; ++c)
                if (c[0] == '-' && c[1] == 's') return 0;
    }
    return QtGestaltVersion();
}

void InitPictureServices() {
    GetGraphicsGlobals().quickTimeVersion = InitQuickTime();
    if (GetGraphicsGlobals().quickTimeVersion == 0) TbxSetCallbackHook(nullptr);
}

void ShutdownPictureServices() {
    DestroyProgressTitles();
    // With the version at 0, later calls that test it turn back before they reach QuickTime.
    GetGraphicsGlobals().quickTimeVersion = 0;
}

int32_t GetQuickTimeVersion() { return GetGraphicsGlobals().quickTimeVersion; }

Handle MoveHandleData(QtHandle pict) {
    if (!pict) return 0;
    Handle moved = CopySwapped(QtLockHandle(pict), QtGetHandleSize(pict), false);
    QtUnlockHandle(pict);
    // The source goes even when no toolbox handle could be had, so a caller must not use or
    // dispose it after a result of 0.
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
    // Set beforehand so that the early returns report a failure. ImportFileToPict then overwrites
    // it, with 0 on success, which is why a failed move afterwards has to set the error again.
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
    QtHandle exported = ExportPictureToHandle(copy, subtype);
    QtDisposeHandle(copy);
    // The exported bytes are a finished file, so they are moved without the header swap that
    // MoveHandleData would make.
    return exported ? MoveQuickTimeData(exported, 0) : 0;
}

Handle MoveQuickTimeData(QtHandle data, Handle destination) {
    if (!data) return destination;
    int32_t size = QtGetHandleSize(data);
    Handle into = destination;
    if (into) {
        TbxSetHandleSize(into, size);
        // The size is read back to learn whether the resize worked; copying without this test
        // could write past the end of the block.
        if (TbxGetHandleSize(into) != size) {
            QtDisposeHandle(data);
            return into;
        }
    } else {
        into = TbxNewHandle(size);
    }
    if (into && size > 0) std::memcpy(TbxDeref(into), QtLockHandle(data), size_t(size));
    QtUnlockHandle(data);
    // The QuickTime handle is used up here even when no toolbox handle was allocated, as on the
    // failed resize above.
    QtDisposeHandle(data);
    return into;
}

QtHandle CopyToQuickTimeHandle(Handle data, QtHandle destination, bool dispose) {
    if (!data) return destination;
    int32_t size = TbxGetHandleSize(data);
    // The result can be a different handle from the destination, so callers must go on with the
    // one returned.
    QtHandle into = destination && QtSetHandleSize(destination, size) ? destination : QtNewHandle(size);
    if (into && size > 0) {
        std::memcpy(QtLockHandle(into), TbxDeref(data), size_t(size));
        QtUnlockHandle(into);
    }
    // Disposal does not depend on the copy having worked: with dispose set, the toolbox data is
    // gone even when the answer is 0.
    if (dispose) TbxDisposeHandle(data);
    return into;
}

QtHandle NewHandleFromBlock(const void* address, int32_t n) {
    // A negative n is refused here because CopySwapped would pass it on as an allocation size.
    if (!address || n < 0) return 0;
    return CopySwapped(static_cast<const uint8_t*>(address), n, true);
}

QtHandle MovePictToQuickTimeHandle(Handle pict, QtHandle destination) {
    if (!pict) return destination;
    QtHandle into = CopyToQuickTimeHandle(pict, destination, true);
    // The swap is made in place after the plain copy, because CopySwapped makes a new handle each
    // time and could not reuse the destination.
    if (into && QtGetHandleSize(into) >= 2 * kHeaderWords) {
        SwapShortArray(QtLockHandle(into), kHeaderWords);
        QtUnlockHandle(into);
    }
    return into;
}

// A file type's format code need not have an importer here: 102 and 105 come out of
// PictureFormatFromFileType but give 0. ConvertHandleToPict passes 0 to leave the format open, so
// test for 0 before handing the result to an import.
FourCharCode QuickTimeImporterSubtype(int32_t format) {
    switch (format) {
    case 1: return kQtPictSubtype;
    case 100: return kQtBmpSubtype;
    case 101: return kQtGifSubtype;
    case 103: return kQtJpegSubtype;
    case 104: return 0x54494646; // 'TIFF'
    case 107: return kQtPngSubtype;
    case 108: return 0x38425053; // '8BPS'
    default: return 0;
    }
}

int32_t PictureFormatFromFileType(FourCharCode fileType) {
    static const struct {
        FourCharCode type;
        int32_t format;
    } kTypes[] = {{0x50494354, 1},   {0x454D4620, 2},   {0x574D4620, 3},   {0x44584620, 4},
                  {0x45505346, 5},   {0x424D5020, 100}, {0x47494620, 101}, {0x50435820, 102},
                  {0x4A504547, 103}, {0x54494646, 104}, {0x5154494D, 105}};
    // The whole code has to match. For example 0x54494646 gives 104, which
    // QuickTimeImporterSubtype turns back into 0x54494646.
    for (const auto& t : kTypes)
        if (t.type == fileType) return t.format;
    return 0;
}

namespace {

int32_t ImportError(OSErr result) { return result == noErr ? 0 : result == kQtNoMemory ? kImportNoMemory : kImportFailed; }

} // namespace

QtHandle ImportImageFromMemory(const void* address, int32_t n, FourCharCode subtype, int32_t* error) {
    QtHandle pict = 0;
    OSErr result = address && n >= 0 ? QtImportImageToPict(address, size_t(n), subtype, &pict) : kQtCannotRead;
    if (error) *error = ImportError(result);
    return pict;
}

QtHandle ImportImageData(const void* address, int32_t n, FourCharCode subtype, int32_t* error) {
    if (GetQuickTimeVersion() < kQuickTime3) {
        if (error) *error = kImportFailed;
        return 0;
    }
    return ImportImageFromMemory(address, n, subtype, error);
}

QtHandle ConvertHandleToPict(QtHandle data) {
    if (!data) return 0;
    QtHandle pict = 0;
    // The result code is dropped, so callers judge success by the returned handle alone. The data
    // handle is unlocked again and stays the caller's.
    QtImportImageToPict(QtLockHandle(data), size_t(QtGetHandleSize(data)), 0, &pict);
    QtUnlockHandle(data);
    return pict;
}

Handle ConvertImageDataToPict(Handle data) {
    if (!data || GetQuickTimeVersion() < kQuickTime4) return 0;
    // Copied without a swap, since the bytes are a file image and not a toolbox PICT. The PICT
    // made from them does have a header in file order, so it leaves through MoveHandleData.
    QtHandle copy = CopyToQuickTimeHandle(data, 0, false);
    QtHandle pict = ConvertHandleToPict(copy);
    QtDisposeHandle(copy);
    return pict ? MoveHandleData(pict) : 0;
}

QtHandle ExportPictureToHandle(QtHandle pict, FourCharCode subtype) {
    QtHandle exported = 0;
    if (QtExportPict(pict, subtype, kExporterQuality, &exported) != noErr) return 0;
    return exported;
}

OSErr ExportPictureWithExporter(char* path, int32_t pathSize, QtHandle pict, FourCharCode subtype, bool) {
    // Missing arguments answer noErr, so that result alone does not prove that a file was written.
    if (!pict || !path || pathSize <= 0) return noErr;
    // The exporter's settings dialog is QuickTime's own; ours has none to ask.
    if (path[0] != 0) return QtExportPictToFile(pict, subtype, kExporterQuality, path);
    // The user chooses format and file in the PICT importer's export dialog,
    // which reads the picture as a file: 512 zero bytes before it.
    int32_t size = QtGetHandleSize(pict);
    // The old size was read before growing, as the move below needs it. A PICT of 1000 bytes grows
    // to 1512, and its bytes 0 to 999 go to 512 to 1511.
    if (!QtSetHandleSize(pict, size + 512)) return kQtNoMemory;
    uint8_t* data = QtLockHandle(pict);
    // The two ranges overlap for a PICT of more than 512 bytes, hence memmove; the zeros may be
    // written only after the move.
    std::memmove(data + 512, data, size_t(size));
    std::memset(data, 0, 512);
    QtUnlockHandle(pict);
    std::string chosen;
    OSErr result = QtDoExportImageFileDialog(pict, kExporterQuality, &chosen, nullptr);
    if (result == noErr) {
        // The chosen path, cut to the caller's buffer.
        size_t n = std::min(chosen.size(), size_t(pathSize - 1));
        // pathSize is at least 1 by the first test, so there is room for the terminating zero even
        // when nothing else fits.
        std::memcpy(path, chosen.data(), n);
        path[n] = 0;
    }
    return result;
}

OSErr ExportPictureToFile(FileSpec* file, Handle pict, FourCharCode subtype, bool askSettings, bool askFile,
                          FileSpec** chosen) {
    if (!file) return paramErr;
    // An empty path is the signal that makes ExportPictureWithExporter open the dialog.
    std::string path = askFile ? std::string() : file->AnsiName();
    // Working on a copy keeps the caller's PICT unchanged when the dialog path shifts the data by
    // 512 bytes.
    QtHandle copy = CopyPictToQuickTimeHandle(pict);
    if (!copy) return kQtNoMemory;
    std::vector<char> buffer(path.begin(), path.end());
    // At least 261 bytes, so that a path chosen in the dialog has room for 260 characters and the
    // zero. A given path of 300 characters gets 301; the zero fill ends the string.
    buffer.resize(path.size() + 1 < 261 ? 261 : path.size() + 1, 0);
    OSErr result = ExportPictureWithExporter(buffer.data(), int32_t(buffer.size()), copy, subtype, askSettings);
    QtDisposeHandle(copy);
    // The file the user chose is a new one; the caller's stays as it was.
    if (result == noErr && askFile && chosen) *chosen = new DiskFile(buffer.data(), kAnyFileType, 0);
    return result;
}

PictureFormatEntry::PictureFormatEntry(const QtComponentInfo* component) {
    if (!component) return;
    componentType = component->type;
    componentSubtype = component->subtype;
    // The component's name and information must be zero-terminated strings, not null, because
    // strlen runs on both.
    SetStringFromChars(&name, component->name, int32_t(std::strlen(component->name)), kMacKind);
    SetStringFromChars(&information, component->information, int32_t(std::strlen(component->information)), kMacKind);
    fileType = component->fileType;
    creator = component->creator;
    extension = component->extension;
}

ObjectPtrList* ListPictureFormats(FourCharCode componentType) {
    auto* list = new ObjectPtrList;
    int32_t version = GetQuickTimeVersion();
    // Having no formats gives an empty list, not null, and the caller still has to delete it.
    if (version <= kQuickTime3) return list;
    const QtComponentInfo* components = nullptr;
    if (version >= kQuickTime4) {
        int32_t count = QtListComponents(componentType, &components);
        for (int32_t i = 0; i < count; ++i) list->AddObject(new PictureFormatEntry(&components[i]));
        return list;
    }
    // QuickTime 3: the PICT importer's list of the types it exports to.
    int32_t count = QtListComponents(kQtExporterType, &components);
    // The componentType asked for plays no part here: exporters are listed and recast as importer
    // entries, with the file type doubling as subtype and the information text left empty.
    for (int32_t i = 0; i < count; ++i) {
        auto* entry = new PictureFormatEntry;
        entry->componentType = kQtImporterType;
        entry->componentSubtype = components[i].fileType;
        SetStringFromChars(&entry->name, components[i].name, int32_t(std::strlen(components[i].name)), kMacKind);
        entry->fileType = components[i].fileType;
        entry->creator = kImporterListCreator;
        entry->extension = components[i].extension;
        list->AddObject(entry);
    }
    return list;
}
