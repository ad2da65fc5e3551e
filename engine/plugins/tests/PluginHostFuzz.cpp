// The plug-in host's fuzz targets: a plug-in's resources through the loader
// and ".lks" files through the hot-link reader (see PluginHostFuzz.h).
#include "engine/plugins/tests/PluginHostFuzz.h"

#include "engine/services/EngineResources.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/StructureEditing.h"
#include "engine/core/MethodTables.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Libraries.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Feeds arbitrary bytes to two readers and checks what they leave behind. One target cuts its
// input into length-prefixed pieces, writes them as the resource file beside a copied library and
// runs the plug-in loader over it; the other writes its input as a hot-link file, reads it, and
// compares two rewrites of the result. StartPluginHostFuzz has to run first: it fills gFuzz and
// points the engine's structure location into it. The targets compare live-handle counts around
// the work, so what the engine caches has to be loaded before the first input.
struct FuzzState {
    std::string folder, program, resources;
    FSSpec structure{};
    FSSpec* savedStructure = nullptr;
    int16_t chartRoutines = 0;
} gFuzz;

// In the order of the input's pieces and parallel to the ids the loader target builds. The last
// type is not written to the plug-in's resource file: its piece goes straight to ReadCpelTable.
constexpr FourCharCode kTypes[] = {MakeFourCharCode("QBNX"), MakeFourCharCode("STR#"), MakeFourCharCode("FON#"),
                                   MakeFourCharCode("THM#"), MakeFourCharCode("grac"), MakeFourCharCode("CPEL")};
constexpr int16_t kFuzzBundle = 12700;
const uint8_t kLetterKinds[] = {14, 20, 6, 17, 1, 2, 13, 16, 9, 18, 4, 5, 19, 15, 11};
// Zero stands for no result. The parameter kinds 20, 18, 19, 15 and 11 are missing here: the table
// tests expect R to give 18 as a parameter but 13 as a result.
const uint8_t kResultKinds[] = {0, 14, 1, 6, 17, 2, 13, 16, 9, 4, 5};

bool In(uint8_t v, const uint8_t* set, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (set[i] == v) return true;
    return false;
}

// The menu has a call of its own, so both are needed before handles are counted.
void Unload() {
    ReleasePluginTables();
    RemovePluginsMenu();
}

// Routine numbers start at 1. The reference points into the handle's block, so it holds only until
// the table is resized or released.
const PluginCommandEntry& RoutineAt(int16_t r) {
    return reinterpret_cast<const PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines))[r - 1];
}

void CheckLoadedPlugin() {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    // Checked before an entry is read, because the loops below index up to routineCount.
    FuzzCheck(TbxGetHandleSize(t.routines) >= int32_t(t.routineCount) * int32_t(sizeof(PluginCommandEntry)),
              "the routine table holds its count");
    const PluginEntry* e = GetPluginEntry(2);
    // Entry 1 is the chart component and entry 2 the library. routineBase is the number of
    // routines before the library's own, so a base of 3 starts the walk at routine 4.
    for (int16_t r = int16_t(e->routineBase + 1); r <= t.routineCount; ++r) {
        const PluginCommandEntry& c = RoutineAt(r);
        FuzzCheck(c.plugin == 2, "a routine after the base is the plug-in's");
        FuzzCheck(c.name[0] >= 1 && c.name[0] <= 30, "a routine name of 1 to 30 characters");
        FuzzCheck(c.parameterCount >= 0 && c.parameterCount <= kMaxRoutineParameters, "at most 25 parameters");
        for (int16_t k = 0; k < c.parameterCount; ++k)
            FuzzCheck(In(c.declaration[k], kLetterKinds, sizeof kLetterKinds), "a parameter kind of the letter table");
        FuzzCheck(In(c.resultType, kResultKinds, sizeof kResultKinds), "a result kind of the letter table");
    }
    if (e->themeCount > 0) {
        FuzzCheck(TbxGetHandleSize(e->themeLists) == e->themeCount * 4, "one list a theme");
        for (int16_t theme = 0; theme < e->themeCount; ++theme) {
            // The block holds 4-byte handles one after the other; they are copied out rather than
            // read through a cast pointer.
            Handle list;
            std::memcpy(&list, TbxDeref(e->themeLists) + 4 * theme, 4);
            int16_t n;
            std::memcpy(&n, TbxDeref(list), 2);
            // A list is a 16-bit count followed by that many 16-bit routine numbers: three
            // routines need 2 + 6 = 8 bytes.
            FuzzCheck(n >= 0 && TbxGetHandleSize(list) >= 2 + 2 * n, "a theme list holds its count");
            for (int16_t i = 0; i < n; ++i) {
                int16_t routine;
                std::memcpy(&routine, TbxDeref(list) + 2 + 2 * i, 2);
                FuzzCheck(routine > e->routineBase && routine <= t.routineCount && RoutineAt(routine).plugin == 2,
                          "a theme lists the plug-in's own routines");
            }
        }
    }
    // This list has no count in front; its length is noThemeCount. It may name the chart
    // component's routines, so the lower bound is 1 and not the plug-in's base.
    for (int16_t i = 0; i < t.noThemeCount; ++i) {
        int16_t routine;
        std::memcpy(&routine, TbxDeref(t.noThemeList) + 2 * i, 2);
        FuzzCheck(routine >= 1 && routine <= t.routineCount, "the no-theme list names routines");
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The caller must know that four bytes follow the offset. The shifts are done unsigned so that a
// high top byte does not overflow a signed value.
int32_t LittleLong(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
int16_t LittleWord(const std::vector<uint8_t>& b, size_t at) { return int16_t(b[at] | b[at + 1] << 8); }

// The file with the fields the reader resets, or every handle token only,
// set to zero, and cut after its last record (a reader leaves what follows
// alone); false when it does not walk as a hot-link file.
bool Masked(std::vector<uint8_t>& b, bool handlesOnly) {
    if (b.size() < 4) return false;
    const int32_t count = LittleLong(b, 0);
    size_t at = 4;
    for (int32_t i = 0; i < count; ++i) {
        // The fixed part of a record is 124 bytes. This test covers the two counts read next and
        // the fields cleared below, the last of which ends at byte 76.
        if (at + 124 > b.size()) return false;
        const int16_t related = LittleWord(b, at + 50), rows = LittleWord(b, at + 56);
        static const int kHandles[][2] = {{46, 4}, {52, 4}};
        static const int kReset[][2] = {{36, 4}, {46, 4}, {52, 4}, {60, 4}, {64, 2}, {66, 4}, {70, 4}, {74, 2}};
        if (handlesOnly)
            for (const auto& f : kHandles) std::memset(b.data() + at + f[0], 0, size_t(f[1]));
        else
            for (const auto& f : kReset) std::memset(b.data() + at + f[0], 0, size_t(f[1]));
        // The related list has one word more than its count, and each row takes 64 bytes; a count
        // of zero or less adds nothing. Two related links and one row make 124 + 6 + 64 = 194
        // bytes.
        at += 124 + (related > 0 ? size_t(related) * 2 + 2 : 0) + (rows > 0 ? size_t(rows) * 64 : 0);
    }
    // The variable part of the last record has not been tested by the loop, which only looks at
    // the start of a next one.
    if (at > b.size()) return false;
    b.resize(at);
    return true;
}

bool ReadLks(const std::string& path) {
    FSSpec location{};
    if (FileSpecFromPath(path.c_str(), &location) != noErr) return false;
    int16_t ref = 0;
    if (TbxFSpOpenDF(&location, 3, &ref) != noErr) return false;
    // The result is kept so that the file is closed whether the reader accepts it or not.
    const bool ok = ReadHotLinkFile(ref);
    TbxFSClose(ref);
    return ok;
}


} // namespace

// A piece may have at most 65535 bytes, as its length takes two: 300 is written as 1, 44. An empty
// piece still holds its place, so the pieces after it keep their types.
std::vector<uint8_t> PluginResourceInput(const std::vector<std::vector<uint8_t>>& resources) {
    std::vector<uint8_t> input;
    for (const auto& r : resources) {
        input.push_back(uint8_t(r.size() >> 8));
        input.push_back(uint8_t(r.size()));
        input.insert(input.end(), r.begin(), r.end());
    }
    return input;
}

void StartPluginHostFuzz(const std::string& folder, const char* library) {
    gFuzz.folder = folder;
    gFuzz.program = folder + "/program";
    std::filesystem::create_directories(gFuzz.program + "/WinQZX");
    std::filesystem::copy_file(library, gFuzz.program + "/WinQZX/Fuzz.QZX",
                               std::filesystem::copy_options::overwrite_existing);
    gFuzz.resources = gFuzz.program + "/WinQZX/Fuzz.RSR";
    SetProgramFileSpec(gFuzz.program + "/qzengine");
    win32::SetProgramFolderForTests(gFuzz.program);
    // Base.QZB is never created here. The table tests expect fnfErr for such a path and still use
    // the location it fills in.
    FileSpecFromPath((folder + "/Base.QZB").c_str(), &gFuzz.structure);
    gFuzz.savedStructure = StructureFileLocation;
    StructureFileLocation = &gFuzz.structure;
    // What stays loaded once used (the engine's lists and the alerts'
    // forms) is loaded before anything is counted.
    ResetPluginHostState();
    LoadPlugins();
    // Taken before the warm-up routines below are added, so that it is the count a refused plug-in
    // must come back to.
    gFuzz.chartRoutines = GetPluginRoutineTables().routineCount;
    // Q is no parameter letter and Z no accepted result, so the complaints about a bad prototype
    // are met here and not first during a counted input.
    const uint8_t bad[] = "\x0c" "Warm(&Q&Q):Z";
    AddPluginRoutine(1, 0, 1, bad);
    std::string many = "Many(";
    for (int i = 0; i < 26; ++i) many += "&L";
    // Twenty-six parameters are one over the limit. The length byte counts the closing parenthesis
    // before it is appended: 5 + 52 + 1 = 58.
    many = std::string(1, char(many.size() + 1)) + many + ")";
    AddPluginRoutine(1, 0, 2, reinterpret_cast<const uint8_t*>(many.data()));
    // The leading underscore makes it a menu item, which gives RegisterPluginCommands a menu to
    // build.
    const uint8_t item[] = "\x05_Warm";
    AddPluginRoutine(1, 0, 3, item);
    RegisterPluginCommands();
    Unload();
    DisposeHotLinks();
}

void EndPluginHostFuzz() {
    Unload();
    DisposeHotLinks();
    StructureFileLocation = gFuzz.savedStructure;
    SetProgramFileSpec("");
    win32::SetProgramFolderForTests("");
}

int PluginResourceFuzzInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> pieces;
    bool present[6] = {};
    size_t at = 0;
    for (int i = 0; i < 6 && at + 2 <= size; ++i) {
        const size_t n = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        // A piece that runs past the end is dropped and ends the split, so the pieces kept are
        // always the first ones without a gap.
        if (at + n > size) break;
        pieces.emplace_back(data + at, data + at + n);
        present[i] = true;
        at += n;
    }
    // The resource file, written afresh in the file byte order.
    std::remove(gFuzz.resources.c_str());
    TbxCreateResFile(gFuzz.resources.c_str());
    const int16_t file = TbxOpenResFile(gFuzz.resources.c_str());
    if (file <= 0) return 0;
    const int16_t saved = TbxCurResFile();
    TbxUseResFile(file);
    int16_t listId = kFuzzBundle + 1;
    // The bundle's bytes 8 and 9 name the string list, high byte first: 0x31, 0x9D is 12701. A
    // shorter bundle keeps the default id, which is the same number.
    if (present[0] && pieces[0].size() >= 10) listId = int16_t(pieces[0][8] << 8 | pieces[0][9]);
    const int16_t ids[] = {kFuzzBundle, listId, kFuzzBundle, kFuzzBundle, listId};
    for (int i = 0; i < 5 && i < int(pieces.size()); ++i) {
        Handle h = TbxNewHandle(int32_t(pieces[size_t(i)].size()));
        // An empty vector may give a null pointer, which memcpy must not receive.
        if (!pieces[size_t(i)].empty()) std::memcpy(TbxDeref(h), pieces[size_t(i)].data(), pieces[size_t(i)].size());
        // The literal is split because F is a hex digit and would be taken into the escape.
        TbxAddResource(h, kTypes[i], ids[i], reinterpret_cast<const uint8_t*>(i == 0 ? "\x04" "Fuzz" : ""));
    }
    TbxCloseResFile(file);
    TbxUseResFile(saved);

    // The baselines are taken once the resource file is closed again, so they leave out the
    // handles used to build it.
    const int16_t files = TbxCountOpenResFiles();
    const int32_t handles = TbxLiveHandleCount();
    if (pieces.size() == 6) {
        Handle cpel = TbxNewHandle(int32_t(pieces[5].size()));
        if (!pieces[5].empty()) std::memcpy(TbxDeref(cpel), pieces[5].data(), pieces[5].size());
        ReadCpelTable(cpel);
        TbxDisposeHandle(cpel);
    }
    LoadPlugins();
    // Two entries are the chart component and the library; one is the chart component alone.
    const bool accepted = PluginCount() == 2;
    if (accepted) {
        CheckLoadedPlugin();
        FuzzCheck(TbxCountOpenResFiles() == files + 1, "the plug-in's resource file stays open");
    } else {
        FuzzCheck(PluginCount() == 1, "only the chart component besides");
        FuzzCheck(GetPluginRoutineTables().routineCount == gFuzz.chartRoutines, "a refused plug-in adds no routine");
        FuzzCheck(TbxCountOpenResFiles() == files, "a refused plug-in leaves no file open");
    }
    Unload();
    FuzzCheck(TbxCountOpenResFiles() == files, "the close leaves no file open");
    FuzzCheck(TbxLiveHandleCount() == handles, "the close leaves no handle");
    return accepted ? 1 : 0;
}

int LksFileFuzzInput(const uint8_t* data, size_t size) {
    const std::string path = gFuzz.folder + "/Base.lks";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // ReadLks opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const int32_t handles = TbxLiveHandleCount();
    if (!ReadLks(path)) {
        FuzzCheck(gHotLinks.count == 0 && gHotLinks.records == 0, "a refused file leaves no list");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused file keeps no handle");
        return 0;
    }
    std::vector<uint8_t> given(data, data + size);
    // The result is compared with the input only if the reader kept the count and no link has
    // related links. The size test comes first because LittleLong reads four bytes.
    bool unchanged = size >= 4 && LittleLong(given, 0) == gHotLinks.count;
    for (int32_t i = 1; unchanged && i <= gHotLinks.count; ++i) unchanged = HotLinkAt(i)->relatedCount == 0;
    // The writer takes no path; its output is looked for beside the structure set in
    // StartPluginHostFuzz.
    FuzzCheck(WriteLksFile() == noErr, "an accepted list is written");
    std::vector<uint8_t> first = ReadFile(path);
    FuzzCheck(ReadLks(path), "what was written reads back");
    FuzzCheck(WriteLksFile() == noErr, "and is written again");
    std::vector<uint8_t> second = ReadFile(path);
    // Masked changes its argument, so both calls must come before the comparison. Only handle
    // tokens are cleared, as both files come from the writer.
    FuzzCheck(Masked(first, true) && Masked(second, true) && first == second, "written back byte for byte");
    if (unchanged) {
        std::vector<uint8_t> written = ReadFile(path);
        // Masked also cuts the input after its last record, so trailing bytes do not count as a
        // difference.
        FuzzCheck(Masked(given, false) && Masked(written, false) && given == written,
                  "the file comes back as it was read");
    }
    DisposeHotLinks();
    FuzzCheck(TbxLiveHandleCount() == handles, "the list's handles all go");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/util/resources/ByteSwapDescriptions.h"

#include <cstdlib>

// The engine's resource file and byte-swap descriptions and a folder of the
// run's own; the ".lks" reader when built with QZ_LKS_FUZZ, else the loader.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int16_t file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    // Has to be in place before StartPluginHostFuzz, whose warm-up loads engine resources.
    TbxSetResFileFlipProc(file, FlipEngineFileResource);
    LoadByteSwapDescriptions("");
    // A writable array, because mkdtemp puts the folder's name over the X's.
    char pattern[] = "/tmp/qz-plugin-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    StartPluginHostFuzz(folder ? folder : "/tmp", QZ_TEST_PLUGIN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef QZ_LKS_FUZZ
    LksFileFuzzInput(data, size);
#else
    PluginResourceFuzzInput(data, size);
#endif
    // libFuzzer expects 0 here, so whether the input was accepted is not passed on.
    return 0;
}
#endif
