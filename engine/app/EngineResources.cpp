#include "engine/services/EngineResources.h"

#include "engine/lang/resources/ResourceTypeSwap.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/TextTables.h"
#include "engine/lang/Commands.h"
#include "engine/services/ResourceByteOrder.h"
#include "engine/util/resources/EngineResourceByteOrder.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/ModuleResources.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// The engine's resource file and the files opened over the program's.
int16_t gEngineResourceFile = 0;
std::vector<int16_t> gEngineFilesOpened;
std::string gProgramFileSpec;
Handle gSortedCommands = 0;
} // namespace

std::string FindEngineResourceFile() {
    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return {};
    std::string path(program, size_t(length));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kEngineResourceFileName;
}

uint8_t FlipEngineFileResource(int16_t direction, ResType type, int32_t size, void* data) {
    if (FlipResourceData(direction, type, size, data)) return 1;
    // Engine dialogs stored as forms, with their fonts and methods.
    if (type == MakeFourCharCode("FOQZ") || type == MakeFourCharCode("FON#") || type == MakeFourCharCode("CCQZ")) {
        if (direction != 0) SwapResourceFromFile(1, type, size, data);
        else SwapResourceToFile(1, type, size, data);
        return 1;
    }
    // The shell's own tables of the file: the extension table's entries,
    // the document types and the menus' tool bar buttons.
    if (type == MakeFourCharCode("ExtW") || type == MakeFourCharCode("QZTY") || type == MakeFourCharCode("Micn")) {
        FlipResourceByteOrderOfType(direction, type, size, data);
        return 1;
    }
    return FlipEngineResourceByteOrder(direction, type, size, data);
}

int16_t OpenProgramResourceFile(const std::string& path, std::ostream& err) {
    if (path.empty()) {
        err << "qzengine: cannot find the program's own folder, so not its resource file "
            << kEngineResourceFileName << "\n";
        return -1;
    }
    int16_t refNum = TbxOpenResFile(path.c_str());
    if (refNum < 0) {
        OSErr result = TbxResError();
        err << "qzengine: cannot open the engine's resource file '" << path << "': "
            << (result == fnfErr ? "it is missing (build the project to make it)"
                                 : "it is not a sound resource file")
            << " (error " << result << ")\n";
        return refNum;
    }
    // The file is stored big-endian; every reader of its tables (collation,
    // text services, string lists, the command syntax graphs) expects host
    // order.
    TbxSetResFileFlipProc(refNum, FlipEngineFileResource);
    // The program's own instance stands for this file too: the dialogs find
    // their templates (the file dialogs' extra button) through it.
    win32::SetProgramResourceFile(path.c_str());
    gEngineResourceFile = refNum;
    return refNum;
}

namespace {

// Opens one of the engine's files; on success it becomes the engine's file.
void OpenEngineFile(const std::string& path) {
    FSSpec location;
    if (TbxPathToFSSpec(path.c_str(), &location) != noErr) return;
    int16_t refNum = TbxFSpOpenResFile(&location, fsRdPerm);
    if (refNum <= 0) return;
    TbxSetResFileFlipProc(refNum, FlipEngineFileResource);
    gEngineFilesOpened.push_back(refNum);
    gEngineResourceFile = refNum;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The files of type 'QZRS' in the extensions folder (item 5 of the folder
// names, "QZ Extensions" by default, beside the program), in the order of
// their names.
std::vector<std::string> EngineExtensionFiles() {
    std::vector<std::string> paths;
    std::string program = ProgramFileSpec();
    if (program.empty()) return paths;
    uint8_t name[256];
    GetIndexedString(name, 10135, 5);
    std::string folder = name[0] ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : "QZ Extensions";
    std::string where = FolderOf(program) + "/" + folder;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(where, error)) {
        if (!entry.is_regular_file(error)) continue;
        FSSpec location;
        FInfo info;
        std::string path = entry.path().string();
        if (TbxPathToFSSpec(path.c_str(), &location) == noErr && TbxFSpGetFInfo(&location, &info) == noErr &&
            info.fdType == kEngineExtensionFileType)
            paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::path(a).filename().string() < std::filesystem::path(b).filename().string();
    });
    return paths;
}

} // namespace

int16_t OpenEngineResourceFile() {
    // "ResQZ" as every resource file is named: its extension is ".RSR".
    std::string program = ProgramFileSpec();
    if (!program.empty()) OpenEngineFile(FolderOf(program) + "/" + kEngineResourceName + ".RSR");
    for (const std::string& path : EngineExtensionFiles()) OpenEngineFile(path);
    if (gEngineResourceFile) TbxUseResFile(gEngineResourceFile);
    return gEngineResourceFile;
}

int16_t EngineResourceFileRef() { return gEngineResourceFile; }

void CloseEngineResourceFiles() {
    for (auto it = gEngineFilesOpened.rbegin(); it != gEngineFilesOpened.rend(); ++it) {
        if (*it == gEngineResourceFile) gEngineResourceFile = 0;
        TbxCloseResFile(*it);
    }
    gEngineFilesOpened.clear();
}

void ResetEngineResourceFiles() {
    CloseEngineResourceFiles();
    gEngineResourceFile = 0;
}

bool HasResourceBrom128() {
    if (!gEngineResourceFile) return false;
    // The chain from the engine's file down: a structure's file above it
    // does not count.
    int16_t saved = TbxCurResFile();
    TbxUseResFile(gEngineResourceFile);
    bool present = TbxGetResource(MakeFourCharCode("BROM"), 128) != 0;
    TbxUseResFile(saved);
    return present;
}

std::string ProgramFileSpec() {
    if (!gProgramFileSpec.empty()) return gProgramFileSpec;
    // The module path, at most 1024 characters, as the file system names it.
    char program[1025];
    ssize_t length = readlink("/proc/self/exe", program, 1024);
    return length > 0 ? std::string(program, size_t(length)) : std::string();
}

void SetProgramFileSpec(const std::string& path) { gProgramFileSpec = path; }

void GetStringFromList(Handle list, int16_t n, uint8_t* out) {
    out[0] = 0;
    if (!list || n < 1 || TbxGetHandleSize(list) < 2) return;
    const uint8_t* p = TbxDeref(list);
    int32_t size = TbxGetHandleSize(list), at = 2;
    int16_t count;
    std::memcpy(&count, p, 2);
    for (int16_t i = 1; i <= count && at < size; ++i) {
        if (at + 1 + p[at] > size) return;
        if (i == n) {
            std::memcpy(out, p + at, size_t(p[at]) + 1);
            return;
        }
        at += 1 + p[at];
    }
}

namespace {

// The engine's 'TR2#' 8 in host order; 0 when it has none.
Handle StoredCommandOrder() {
    if (GetTextTables().KeywordStringList != 8) return 0;
    Handle stored = TbxGetResource(MakeFourCharCode("TR2#"), 8);
    int32_t size = stored ? TbxGetHandleSize(stored) : 0;
    if (size < 2 || size % 2) return 0;
    Handle order = TbxNewHandle(size);
    if (!order) return 0;
    const uint8_t* from = TbxDeref(stored);
    uint8_t* to = TbxDeref(order);
    for (int32_t i = 0; i < size; i += 2) {
        int16_t number = int16_t(from[i] << 8 | from[i + 1]);
        std::memcpy(to + i, &number, 2);
    }
    return order;
}

Handle BuildCommandOrder() {
    int16_t list = GetTextTables().KeywordStringList;
    std::vector<std::pair<std::vector<uint8_t>, int16_t>> names;
    for (int16_t n = 1; n <= HighestCommandNumber; ++n) {
        uint8_t name[256];
        GetIndexedString(name, list, n);
        if (name[0] == 0 || name[1] == WildcardChar() || n == 69) continue;
        names.push_back({std::vector<uint8_t>(name, name + name[0] + 1), n});
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return ComparePStringsWildcard(a.first.data(), b.first.data()) == 2;
    });
    std::vector<int16_t> numbers;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && ComparePStringsWildcard(names[i].first.data(), names[i - 1].first.data()) == 0) continue;
        numbers.push_back(names[i].second);
    }
    Handle order = TbxNewHandle(int32_t(2 * numbers.size()));
    if (order && !numbers.empty()) std::memcpy(TbxDeref(order), numbers.data(), 2 * numbers.size());
    return order;
}

} // namespace

Handle SortedCommandList() {
    if (gSortedCommands && TbxIsValidHandle(gSortedCommands)) return gSortedCommands;
    gSortedCommands = StoredCommandOrder();
    if (!gSortedCommands) gSortedCommands = BuildCommandOrder();
    return gSortedCommands;
}

void ResetSortedCommandList() {
    if (gSortedCommands && TbxIsValidHandle(gSortedCommands)) TbxDisposeHandle(gSortedCommands);
    gSortedCommands = 0;
}
