// Names, paths and the write test of files.
#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/EngineResources.h"
#include "engine/db/DataFile.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStrings.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

// Turns file locations into paths and back, finds the structure and data file to open at start-up,
// opens resource files that sit beside other files, and locates the engine's special folders. The
// start-up search begins with a structure named after the program, then lets files named at launch
// replace it; a data file leads to its structure through a path kept in its resource file. Names
// are Pascal strings with the length in byte 0. Failures of the resource openers are left in
// gUtil.LastToolboxError, and folder objects are handed over to the caller to delete.
bool ReplaceFileExtension(uint8_t* name, const char* extension) {
    int length = name[0];
    // The extension starts after a "." among the last four characters.
    for (int i = length; i >= 1 && i > length - 4; --i) {
        // Cutting before the dot drops the old extension: "data.txt" shrinks to 4 characters and
        // becomes "data.QZR". In "a.html" the dot is fifth from the end and is not seen, so the
        // result is "a.html.QZR".
        if (name[i] == '.') {
            length = i - 1;
            break;
        }
    }
    int extensionLength = int(std::strlen(extension));
    // A Pascal string holds 255 characters at most. The test comes before any write, so the name
    // is unchanged when false is returned.
    if (length + 1 + extensionLength > 255) return false;
    name[length + 1] = '.';
    std::memcpy(name + length + 2, extension, size_t(extensionLength));
    name[0] = uint8_t(length + 1 + extensionLength);
    return true;
}

// Leaves an empty string when the path can't be had, and cuts a long path to size - 1 characters
// so that the closing zero fits. With size at 0 or less the buffer is not touched at all.
void GetFullPathOfFileSpec(const FSSpec* location, char* buffer, int32_t size) {
    if (size <= 0) return;
    buffer[0] = 0;
    int16_t length = 0;
    Handle path = 0;
    // File locations keep their names in the Windows set already.
    if (TbxGetFullPath(location->vRefNum, location->parID, location->name, &length, &path) !=
            noErr ||
        !path)
        return;
    int32_t n = std::min<int32_t>(length, size - 1);
    std::memcpy(buffer, TbxDeref(path), size_t(n));
    buffer[n] = 0;
    TbxDisposeHandle(path);
    TbxTextWinToMac(reinterpret_cast<uint8_t*>(buffer), n);
}

// Takes a path in the Mac character set and converts it, since file locations hold Windows names.
// At most 4000 characters are used.
OSErr FileSpecFromPath(const char* path, FSSpec* location) {
    location->name[0] = 0;
    std::string text(path, std::min<size_t>(std::strlen(path), 4000));
    TbxTextMacToWin(reinterpret_cast<uint8_t*>(text.data()), int32_t(text.size()));
    OSErr err = TbxPathToFSSpec(text.c_str(), location);
    // A missing file still gives a usable location, for example one about to be created, so fnfErr
    // keeps the name. Any other error blanks it, and callers may test the empty name instead of
    // the result.
    if (err != noErr && err != fnfErr) location->name[0] = 0;
    return err;
}

// --- The structure at start-up ---

FourCharCode EngineCreatorCode = MakeFourCharCode("QZen");
PendingDataFileRequest gPendingDataFile = {};

namespace {
constexpr FourCharCode kStringResourceType = MakeFourCharCode("STR ");
constexpr int16_t kFileOpenAlertsOption = 107;

bool IsStructureType(FourCharCode type) {
    return type == kStructureFileType || type == kCompiledStructureFileType;
}

// "/a/b" gives "/a", "/b" gives "/", and a path without a slash gives ".".
std::string FolderOfPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
}

// A file named at start-up: a structure is the answer; a data file is kept
// as the pending request and answers the structure its resource file names.
bool ExamineStartupFile(const FSSpec* file, FSSpec* structure) {
    FInfo info{};
    if (TbxFSpGetFInfo(file, &info) != noErr) return false;
    if (IsStructureType(info.fdType)) {
        *structure = *file;
        return true;
    }
    if (info.fdType != kDataFileType) return false;
    // The request is recorded before the structure is looked up, so it stays set even when false
    // is returned. FindStructureBesideEngine clears it in that case.
    gPendingDataFile.present = 1;
    gPendingDataFile.location = *file;
    return FindStructureOfDataFile(file, structure);
}
} // namespace

bool FindStartupFiles(FSSpec* structure) {
    const uint8_t* request = PendingOpenRequest();
    // The path starts after six leading characters and stops before the last two. A request of
    // length 20 yields the 12 characters at indexes 7 to 18; one of 8 or less holds no path, and
    // the launch list is used instead.
    if (request[0] > 8) {
        std::string path(reinterpret_cast<const char*>(request + 1 + 6), size_t(request[0] - 8));
        FSSpec file;
        if (TbxPathToFSSpec(path.c_str(), &file) != noErr) return false;
        return ExamineStartupFile(&file, structure);
    }
    bool found = false;
    for (int16_t i = 1; i <= TbxListCount(); ++i) {
        int16_t folder = 0, volume = 0;
        int32_t directory = 0;
        uint8_t name[256];
        FSSpec file;
        if (TbxGetIndItemName(i, &folder, name) == noErr &&
            TbxResolveFolderVolumeRef(folder, &volume, &directory) == noErr &&
            TbxFSMakeFSSpec(volume, directory, name, &file) == noErr) {
            // A separate candidate keeps a failed item from overwriting a structure found earlier.
            // When several items succeed, the last one is the answer.
            FSSpec candidate;
            if (ExamineStartupFile(&file, &candidate)) {
                *structure = candidate;
                found = true;
            }
        }
        // Runs for items that failed as well, so the list is stepped once for each index.
        TbxListStep(i);
    }
    return found;
}

// Returns true in every case; an empty name in the location is the sign that there is no
// structure. The location may also name a file that does not exist, because FileSpecFromPath keeps
// the name on fnfErr.
bool FindStructureBesideEngine(FSSpec* structure) {
    std::string program = win32::AnsiFromUtf8(ProgramFileSpec());
    // FileSpecFromPath expects Mac characters and converts them back to the Windows set, so the
    // program path must be converted first or accented letters would be changed wrongly.
    TbxTextWinToMac(reinterpret_cast<uint8_t*>(program.data()), int32_t(program.size()));
    FileSpecFromPath(program.c_str(), structure);
    // A program name with no room for the extension has no companion.
    if (!ReplaceFileExtension(structure->name, "QZC")) structure->name[0] = 0;
    FSSpec found;
    // Cleared before the search, so that a data file still marked afterwards can only come from
    // this search.
    gPendingDataFile.present = 0;
    if (FindStartupFiles(&found)) {
        *structure = found;
        // Only a data file of the engine's own is opened with it.
        FInfo info{};
        if (gPendingDataFile.present &&
            (TbxFSpGetFInfo(&gPendingDataFile.location, &info) != noErr ||
             info.fdCreator != EngineCreatorCode))
            gPendingDataFile.present = 0;
    } else {
        gPendingDataFile.present = 0;
    }
    return true;
}

bool FindStructureOfDataFile(const FSSpec* dataFile, FSSpec* structure) {
    // Opening a resource file makes it the current one, which the lookup below relies on; the
    // former current file is put back before returning.
    int16_t saved = TbxCurResFile();
    bool found = false;
    int16_t ref = OpenResourceFileWithFallback(dataFile, fsRdPerm);
    if (ref != -1) {
        Handle text = TbxGet1Resource(kStringResourceType, kStructurePathString);
        if (text && TbxGetHandleSize(text) >= 1) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(text));
            // The length byte is not taken at its word: if it says 40 in a handle of 21 bytes,
            // only the 20 bytes present are read.
            int32_t length = std::min<int32_t>(p[0], TbxGetHandleSize(text) - 1);
            // Copied out because the handle belongs to the resource file and goes away when that
            // is closed.
            std::string path(reinterpret_cast<const char*>(p + 1), size_t(length));
            FSSpec candidate;
            FInfo info{};
            if (!path.empty() && FileSpecFromPath(path.c_str(), &candidate) == noErr &&
                TbxFSpGetFInfo(&candidate, &info) == noErr && IsStructureType(info.fdType)) {
                found = true;
                // A structure in the data file's own folder is accepted silently. One from
                // elsewhere needs the user's consent, and a refusal turns found back to false so
                // that the caller's location is not written.
                if (FolderOfPath(TbxFSpPath(&candidate)) != FolderOfPath(TbxFSpPath(dataFile))) {
                    uint8_t intro[256], named[256], question[256];
                    GetIndexedString(intro, 180, 4);
                    named[0] = uint8_t(std::min<size_t>(path.size(), 255));
                    std::memcpy(named + 1, path.data(), named[0]);
                    ConcatPStrings(question, intro, named);
                    found = ShowConfirmAlert(question);
                }
                if (found) *structure = candidate;
            }
        }
        TbxCloseResFile(ref);
    }
    TbxUseResFile(saved);
    // Having no resource file or no stored path is an ordinary outcome here, so no error is left
    // behind for later code to pick up.
    gUtil.LastToolboxError = 0;
    return found;
}

// --- Resource files beside files ---

namespace {
// True for names ending in .QZR or .RSR in either letter case. The length test comes first, since
// the dot is looked for four characters from the end.
bool IsOwnResourceFile(const uint8_t* name) {
    if (name[0] < 4 || name[name[0] - 3] != '.') return false;
    char extension[4];
    for (int i = 0; i < 3; ++i)
        extension[i] = char(std::toupper(name[name[0] - 2 + i]));
    extension[3] = 0;
    return std::strcmp(extension, "QZR") == 0 || std::strcmp(extension, "RSR") == 0;
}

int16_t CreateAndOpen(const FSSpec* file, const char* extension, FourCharCode fileType) {
    FSSpec target = *file;
    if (!ReplaceFileExtension(target.name, extension)) {
        gUtil.LastToolboxError = bdNamErr;
        return -1;
    }
    TbxFSpCreateResFile(&target, EngineCreatorCode, fileType, 0);
    OSErr err = TbxResError();
    // dupFNErr means the file is there already, which is as good as having created it; the
    // existing file is then opened.
    if (err != noErr && err != dupFNErr) {
        gUtil.LastToolboxError = err;
        return -1;
    }
    int16_t ref = TbxFSpOpenResFile(&target, fsRdWrPerm);
    gUtil.LastToolboxError = TbxResError();
    return ref;
}

// Opens with the toolbox's file-open alerts off.
int16_t OpenQuietly(const FSSpec* file, int8_t permission) {
    intptr_t saved = TbxSetOption(1, kFileOpenAlertsOption, 1);
    int16_t ref = TbxFSpOpenResFile(file, permission);
    // Fetched right after the open, before another toolbox call can replace the result.
    gUtil.LastToolboxError = TbxResError();
    TbxSetOption(1, kFileOpenAlertsOption, saved);
    return ref;
}
} // namespace

int16_t OpenDataResourceFile(const FSSpec* file, uint8_t) {
    return CreateAndOpen(file, "QZR", kDataFileType);
}

// A file that is not itself a resource file is not opened; its companion is. "Sales.dat" leads to
// "Sales.QZR", while "Sales.rsr" is opened as it stands.
int16_t OpenResourceFileWithFallback(const FSSpec* file, int8_t permission) {
    if (IsOwnResourceFile(file->name)) return OpenQuietly(file, permission);
    FSSpec companion = *file;
    if (!ReplaceFileExtension(companion.name, "QZR")) {
        gUtil.LastToolboxError = bdNamErr;
        return -1;
    }
    return OpenQuietly(&companion, permission);
}

int16_t OpenRsrResourceFile(const FSSpec* file, uint8_t, FourCharCode fileType) {
    return CreateAndOpen(file, "RSR", fileType);
}

// Tries the file under its own name first and its .RSR companion only when that fails. The error
// left behind is then that of the second attempt.
int16_t OpenResourceFileOrRsr(const FSSpec* file, int8_t permission) {
    int16_t ref = OpenQuietly(file, permission);
    if (ref != -1) return ref;
    FSSpec companion = *file;
    if (!ReplaceFileExtension(companion.name, "RSR")) {
        gUtil.LastToolboxError = bdNamErr;
        return -1;
    }
    return OpenQuietly(&companion, permission);
}

// --- Special folders ---

FolderSpec* GetSpecialSubfolder(FolderSpec* held, const uint8_t* name, uint8_t create) {
    if (!held) return nullptr;
    MacHandleString text;
    SetStringFromMacChars(&text, name + 1, name[0]);
    FolderSpec* folder = held->GetSubfolder(&text);
    delete held;
    // Without create, a folder that is not on disk is still returned; GetSpecialFolder tests for
    // it at the end.
    if (folder && create && !folder->RefreshInfo() && folder->Create(false) != 0) {
        delete folder;
        return nullptr;
    }
    return folder;
}

namespace {
// The name of item n of the folder names, or the default when it is empty.
void FolderName(int16_t item, const char* fallback, uint8_t* name) {
    GetIndexedString(name, kFolderNamesList, item);
    if (name[0] == 0) {
        name[0] = uint8_t(std::strlen(fallback));
        std::memcpy(name + 1, fallback, name[0]);
    }
}

void PluginFolderName(int16_t kind, uint8_t* name) {
    // Even kinds are the Windows plugin folders and odd kinds the others. A name already kept in
    // the globals takes precedence over the indexed strings and the built-in default.
    bool windows = kind % 2 == 0;
    const uint8_t* kept = windows ? WindowsPluginFolderName : OtherPluginFolderName;
    if (kept[0]) {
        std::memcpy(name, kept, size_t(kept[0]) + 1);
        return;
    }
    FolderName(windows ? 2 : 1, windows ? "WinQZX" : "MacQZX", name);
}

FolderSpec* FolderOfFile(const std::string& utf8Path) {
    // TbxFSpPath and the program path may come back empty; null then passes through
    // GetSpecialSubfolder as no folder.
    if (utf8Path.empty()) return nullptr;
    return new FolderSpec(win32::AnsiFromUtf8(FolderOfPath(utf8Path)).c_str());
}

FolderSpec* BaseFolder(int16_t kind, uint8_t create) {
    switch (kind) {
    case 0:
        return FolderOfFile(ProgramFileSpec());
    case 1:
        return gDataFile.segment1Location.name[0]
                   ? FolderOfFile(TbxFSpPath(&gDataFile.segment1Location))
                   : nullptr;
    case 2:
        return StructureFileLocation ? FolderOfFile(TbxFSpPath(StructureFileLocation)) : nullptr;
    case 4: {
        char windows[win32::MAX_PATH];
        win32::UINT n = win32::GetWindowsDirectoryA(windows, sizeof windows);
        // The Windows call returns 0 on failure and the size it needs when the buffer is too
        // small, so both mean that the buffer holds no path.
        if (n == 0 || n >= sizeof windows) return nullptr;
        uint8_t name[256];
        FolderName(10, "QZ", name);
        return GetSpecialSubfolder(new FolderSpec(windows), name, create);
    }
    case 5: {
        uint8_t name[256];
        FolderName(5, "QZ Extensions", name);
        return GetSpecialSubfolder(BaseFolder(0, create), name, create);
    }
    default:
        return nullptr;
    }
}
} // namespace

// Returns a folder that exists and that the caller must delete, or null. Unknown kinds, among them
// 3, give null.
FolderSpec* GetSpecialFolder(int16_t kind, uint8_t create) {
    FolderSpec* folder = nullptr;
    uint8_t name[256];
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
        folder = BaseFolder(kind, create);
        break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11: {
        // Indexed by kind - 6, this gives the base folder that holds each plugin folder. Kind 9
        // reads entry 3, which is 4, so it lies in the folder of kind 4; kinds 6 and 7 lie beside
        // the structure and 10 and 11 beside the program.
        static const int16_t kHolder[] = {2, 2, 4, 4, 0, 0};
        PluginFolderName(kind, name);
        folder = GetSpecialSubfolder(BaseFolder(kHolder[kind - 6], create), name, create);
        break;
    }
    case 12:
        FolderName(12, "Components", name);
        folder = GetSpecialSubfolder(BaseFolder(5, create), name, create);
        break;
    case 13:
        FolderName(11, "Network", name);
        folder = GetSpecialSubfolder(BaseFolder(4, create), name, create);
        break;
    case 14:
        GetIndexedString(name, kFolderNamesList, 14);
        // This folder has no default name, so an empty string in the list means that there is no
        // such folder.
        if (name[0]) folder = GetSpecialSubfolder(BaseFolder(4, create), name, create);
        break;
    default:
        break;
    }
    // Covers each kind, including folders that were only named because create was 0.
    if (folder && !folder->RefreshInfo()) {
        delete folder;
        folder = nullptr;
    }
    return folder;
}
