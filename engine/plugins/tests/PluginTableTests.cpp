// The plug-in table: what a database open loads from the program's plug-in
// folder, the routines prototypes become, the plug-ins menu, and what the
// close leaves (nothing).
#include "engine/plugins/tests/PluginHostFixture.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/core/Errors.h"
#include "engine/db/FileLocations.h"
#include "engine/core/MethodTables.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/DialogResponder.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks what the plug-in table holds after a load, after a close and after prototypes are added
// by hand. Tests of the loader install libraries in the fixture's program folder and call
// LoadPlugins; tests of a single rule start an empty table with BeginPluginTables and fill it
// themselves. The helpers copy names, lists and menu texts out of the engine's blocks into
// standard containers for comparison. Plug-ins, routines, themes and menu items are all numbered
// from 1, and LoadPlugins enters the chart component as plug-in 1.
std::string Str(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The length goes into one byte, so the text may have at most 255 characters.
std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> p{uint8_t(text.size())};
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

// The number is a position in the whole table, not the plug-in's own routine number. The reference
// lasts only until the table is resized or released.
const PluginCommandEntry& Routine(int16_t n) {
    return reinterpret_cast<const PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines))[n - 1];
}

// Themes count from 1 here. The list is a 16-bit count and then the routine numbers, copied out so
// that the result does not depend on the handle.
std::vector<int16_t> ThemeList(const PluginEntry* e, int16_t theme) {
    Handle list;
    std::memcpy(&list, TbxDeref(e->themeLists) + 4 * (theme - 1), 4);
    int16_t n;
    std::memcpy(&n, TbxDeref(list), 2);
    std::vector<int16_t> routines(static_cast<size_t>(n));
    std::memcpy(routines.data(), TbxDeref(list) + 2, size_t(n) * 2);
    return routines;
}

std::vector<std::string> MenuItems(Handle menu) {
    std::vector<std::string> items;
    for (int16_t i = 1; i <= TbxCountMItems(menu); ++i) {
        uint8_t text[256];
        TbxGetMenuItemText(menu, i, text);
        items.push_back(Str(text));
    }
    return items;
}

// Notes the texts of every engine dialog shown (the error dialogs among them).
class Watching final : public win32::DialogResponder {
public:
    // The responder is a single global one and the destructor sets it to null, so there can be one
    // Watching at a time, and it must exist before the dialog is raised.
    Watching() { win32::SetDialogResponder(this); }
    ~Watching() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // The texts of one dialog are joined into one string, so the size of shown is the number
        // of dialogs.
        std::string all;
        for (const auto& [name, text] : dialog->texts) all += text + "|";
        shown.push_back(all);
        return std::string();
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    bool Saw(const std::string& text) const {
        for (const std::string& s : shown)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> shown;
};

// The chart component's registered routines: the non-empty items of its list.
int16_t ChartRoutineCount() {
    int16_t n = 0;
    // The comparison adds 1 for a routine of plug-in 1 and 0 for another, wherever it stands in
    // the table.
    for (int16_t r = 1; r <= GetPluginRoutineTables().routineCount; ++r) n += Routine(r).plugin == 1;
    return n;
}

using PluginTable = PluginHostTest;

TEST_F(PluginTable, WithoutAPluginFolderOnlyTheChartComponentIsEntered) {
    LoadPlugins();
    // Two folders with a spare entry each, and 11 more. With one library found the capacity is 14,
    // as the next load test expects.
    EXPECT_EQ(PluginTableCapacity(), 13) << "one spare entry a folder, and 11";
    ASSERT_EQ(PluginCount(), 1);
    const PluginEntry* chart = GetPluginEntry(1);
    EXPECT_EQ(Str(chart->name), "QZ Chart");
    EXPECT_EQ(chart->bundleId, 14500);
    EXPECT_EQ(chart->routineListId, 14500);
    EXPECT_EQ(chart->instance, kNoLibraryInstance);
    EXPECT_EQ(chart->kind, kChartPluginKind);
    EXPECT_EQ(chart->resFile, -1);
    EXPECT_EQ(chart->routineBase, 0);
    EXPECT_EQ(chart->codeResourceWord, 2);
    EXPECT_TRUE(chart->allowed);
    EXPECT_FALSE(chart->declinesMemoryRequests);
    EXPECT_EQ(ChartAreaRoutine(), 1);
    EXPECT_EQ(Routine(1).routine, 1) << "the area routine is the component's routine 1";
    EXPECT_EQ(GetPluginRoutineTables().menu, 0u) << "no routine is a menu item";
}

TEST_F(PluginTable, TheChartComponentsSlotOutlivesTheDatabase) {
    LoadPlugins();
    // An arbitrary mark. It must reach ChartGlobalSlot when the entry goes away and come back from
    // there into the entry of the next load.
    GetPluginEntry(1)->globalSlot = 0x5EED;
    UnloadPlugins();
    EXPECT_EQ(*ChartGlobalSlot(), 0x5EED);
    LoadPlugins();
    EXPECT_EQ(GetPluginEntry(1)->globalSlot, 0x5EED);
}

TEST_F(PluginTable, ALibraryIsEnteredWithItsRoutinesThemesAndMenuItem) {
    InstallTestPlugin();
    LoadPlugins();
    EXPECT_EQ(PluginTableCapacity(), 2 + 1 + 11);
    ASSERT_EQ(PluginCount(), 2);
    const PluginEntry* e = GetPluginEntry(2);
    EXPECT_EQ(Str(e->name), "QZ Test");
    EXPECT_EQ(e->bundleId, 12500);
    EXPECT_EQ(e->routineListId, 12501);
    EXPECT_EQ(e->kind, kLibraryPluginKind);
    EXPECT_GT(e->resFile, 0);
    EXPECT_EQ(e->folderKind, 0);
    EXPECT_TRUE(e->allowed) << "no 'grac' resource: everybody";
    EXPECT_TRUE(e->declinesMemoryRequests) << "until it answers 1022";
    EXPECT_FALSE(e->initialised);
    const int16_t base = e->routineBase;
    // The chart component is entered first, so its routines fill the table up to the library's
    // base.
    EXPECT_EQ(base, ChartRoutineCount());

    const int16_t longRoutine = FindRoutineByName(P("QZT Long").data());
    // The library's routine n stands at base + n in the table, while its entry keeps n itself in
    // the routine field.
    ASSERT_EQ(longRoutine, base + kTestLong);
    EXPECT_EQ(Routine(longRoutine).plugin, 2);
    EXPECT_EQ(Routine(longRoutine).routine, kTestLong);
    EXPECT_EQ(Routine(longRoutine).listId, 12501);
    EXPECT_EQ(Routine(longRoutine).parameterCount, 1);
    EXPECT_EQ(Routine(longRoutine).declaration[0], 2);
    EXPECT_EQ(Routine(longRoutine).resultType, 2);

    ASSERT_EQ(e->themeCount, 2);
    // The lists hold table numbers and not the library's own, hence the base in each.
    EXPECT_EQ(ThemeList(e, 1), (std::vector<int16_t>{int16_t(base + 3), int16_t(base + 4), int16_t(base + 5),
                                                      int16_t(base + 6), int16_t(base + 7), int16_t(base + 8)}));
    EXPECT_EQ(ThemeList(e, 2), (std::vector<int16_t>{int16_t(base + 9), int16_t(base + 10)}));
    const PluginRoutineTables& t = GetPluginRoutineTables();
    EXPECT_EQ(t.noThemeCount, ChartRoutineCount()) << "the chart's routines, which have no theme";
    EXPECT_EQ(t.allThemeCount, 2);
    EXPECT_EQ(t.themeTotal, t.noThemeCount + 2);
    ASSERT_NE(t.menu, 0u);
    // The name is shown without the underscore that marks a menu item in the prototype.
    EXPECT_EQ(MenuItems(t.menu), (std::vector<std::string>{"QZ Test Window"}));

    // The initialisation: the entry's address and the engine's version in
    // the block; the interface version it writes sets the three flags.
    BroadcastPluginSelector(kPluginInitialise, 0);
    const TestPluginLog* log = Log(2);
    // Stops the test before calls[0] is read from an empty log.
    ASSERT_GE(log->count, 1);
    EXPECT_EQ(log->calls[0].selector, kPluginInitialise);
    EXPECT_TRUE(e->initialised);
    EXPECT_TRUE(e->version600 && e->version650 && e->version660);
}

// The folder lists names in the Windows set: a library whose name has a
// letter outside ASCII is listed, and the resource file beside it is found
// from that name.
TEST_F(PluginTable, ALibraryWithAnAccentedNameIsEnteredWithItsResourceFile) {
    // C3 A9 is the accented e in UTF-8. It is two bytes on disk but the single byte E9 in the
    // Windows set, so the listed name and the file's name differ.
    InstallTestPlugin("Caf\xC3\xA9");
    LoadPlugins();
    ASSERT_EQ(PluginCount(), 2);
    EXPECT_EQ(Str(GetPluginEntry(2)->name), "QZ Test");
    EXPECT_GT(GetPluginEntry(2)->resFile, 0);
}

TEST_F(PluginTable, AFolderOfTheStructureNeverSuppliesCode) {
    const std::string data = folder / "data";
    std::filesystem::create_directories(data + "/WinQZX");
    // A complete library with its resource file, so nothing but the folder it lies in can keep it
    // out.
    std::filesystem::copy_file(QZ_TEST_PLUGIN, data + "/WinQZX/QZTest.QZX");
    std::filesystem::copy_file(QZ_TEST_PLUGIN_RSR, data + "/WinQZX/QZTest.RSR");
    FSSpec structure{};
    // The database file does not exist; the location is filled in all the same, and only its
    // folder matters here.
    ASSERT_EQ(FileSpecFromPath((data + "/Base.QZB").c_str(), &structure), fnfErr);
    FSSpec* saved = StructureFileLocation;
    StructureFileLocation = &structure;
    LoadPlugins();
    // The location is a local variable, so the engine's pointer must not keep it past this test.
    StructureFileLocation = saved;
    EXPECT_EQ(PluginCount(), 1);
}

TEST_F(PluginTable, ALibraryThatCannotBeUsedLeavesNothingBehind) {
    // One without the entry, one whose real path leaves the program's folder.
    Install(QZ_NO_ENTRY_PLUGIN, QZ_NO_ENTRY_PLUGIN_RSR, "NoEntry");
    const std::string outside = folder / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::copy_file(QZ_TEST_PLUGIN, outside + "/Away.QZX");
    // The link's name lies in the plug-in folder and its target does not. The resource file beside
    // the link is a real one, so the library's real path is the only reason to refuse it.
    std::filesystem::create_symlink(outside + "/Away.QZX", program + "/WinQZX/Away.QZX");
    std::filesystem::copy_file(QZ_TEST_PLUGIN_RSR, program + "/WinQZX/Away.RSR");
    // Counted after the files are installed and before the load, so that the later comparison
    // shows what the load left open.
    const int16_t files = TbxCountOpenResFiles();
    Watching watching;
    LoadPlugins();
    EXPECT_EQ(PluginCount(), 1) << "neither is entered";
    EXPECT_EQ(TbxCountOpenResFiles(), files) << "their resource files are closed again";
    EXPECT_EQ(GetPluginRoutineTables().routineCount, ChartRoutineCount());
    EXPECT_EQ(watching.shown.size(), 2u);
    EXPECT_TRUE(watching.Saw("err# -1")) << "error text 100 with code -1";
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process.
    // Such a handle adds a reference, which the dlclose below gives back.
    void* loaded = dlopen((outside + "/Away.QZX").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded, nullptr) << "code outside the program's folder is never loaded";
    if (loaded) dlclose(loaded);
}

TEST_F(PluginTable, TheCloseLeavesNoLibraryFileOrHandle) {
    InstallTestPlugin();
    const int16_t files = TbxCountOpenResFiles();
    // A first load and close fills what the engine keeps once used. Counting handles before it
    // would make those look like a leak of the second load.
    LoadPlugins();
    UnloadPlugins();
    RemovePluginsMenu();
    const int32_t handles = TbxLiveHandleCount();
    LoadPlugins();
    // The one more is the library's resource file, which stays open while the plug-in is loaded.
    EXPECT_EQ(TbxCountOpenResFiles(), files + 1);
    UnloadPlugins();
    RemovePluginsMenu();
    EXPECT_EQ(PluginCount(), 0);
    EXPECT_EQ(GetPluginRoutineTables().routines, 0u);
    EXPECT_EQ(TbxCountOpenResFiles(), files);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    void* loaded = dlopen((program + "/WinQZX/QZTest.QZX").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded, nullptr) << "the library was freed";
    if (loaded) dlclose(loaded);
}

TEST_F(PluginTable, TwoOfOneBundleInOneFolderQuitTheEngine) {
    // The same library under two file names, so both entries carry the same bundle id.
    InstallTestPlugin("First");
    InstallTestPlugin("Second");
    LoadPlugins();
    ASSERT_EQ(PluginCount(), 3) << "both are registered";
    Watching watching;
    // The flag is global. It is cleared before the check so that a 1 comes from the check, and
    // again at the end so that later tests do not find it set.
    gMainLoop.quitRequested = 0;
    CheckDuplicatePlugins();
    EXPECT_EQ(gMainLoop.quitRequested, 1);
    EXPECT_TRUE(watching.Saw("err# -9983"));
    gMainLoop.quitRequested = 0;
}

TEST_F(PluginTable, ShadowingAndDuplicatesSpareTheFreeBundleIds) {
    BeginPluginTables(4);
    // The id 15000 is entered twice on purpose, to show that neither rule applies to it.
    for (int16_t bundle : {12000, 15000, 15000}) {
        // The remaining fields start at zero, so the folder kind of each entry is 0.
        PluginEntry e{};
        e.bundleId = bundle;
        e.resFile = -1;
        AppendPluginEntry(e);
    }
    struct Case {
        int16_t bundle, folderKind;
        bool shadowed;
    } cases[] = {{12000, 2, true}, {12000, 0, false}, {15000, 2, false}, {13000, 2, false}};
    // 12000 is shadowed when it comes from folder kind 2, because an entry of kind 0 has it, but
    // not when it comes from kind 0 itself. 15000 is exempt although entered, and 13000 is not
    // entered at all.
    for (const Case& c : cases) EXPECT_EQ(IsPluginShadowed(c.bundle, c.folderKind), c.shadowed) << c.bundle;
    gMainLoop.quitRequested = 0;
    CheckDuplicatePlugins();
    EXPECT_EQ(gMainLoop.quitRequested, 0) << "ids from 15000 are never duplicates";
}

TEST_F(PluginTable, PrototypesBecomeRoutines) {
    BeginPluginTables(2);
    // A name is cut at 30 bytes. A leading underscore makes a menu item, and the routine is also
    // unlisted unless it has parameters; a leading percent sign makes it unlisted only. An unknown
    // parameter letter is left out and the rest kept, so &L&Q gives one parameter and alert 2. Of
    // 26 parameters 25 are kept, with alert 1.
    struct Case {
        std::string prototype;
        std::string name;
        int16_t parameters;
        std::vector<uint8_t> kinds;
        uint8_t result, unlisted, menuItem;
        int16_t alert; // the item of list 162 an alert showed, 0 none
    } cases[] = {
        {"A Name Longer Than Thirty Bytes Is Cut", "A Name Longer Than Thirty Byte", 0, {}, 0, 0, 0, 0},
        {"_Name", "_Name", 0, {}, 0, 1, 1, 0},
        {"_Name(&L)", "_Name", 1, {2}, 0, 0, 1, 0},
        {"%Name", "%Name", 0, {}, 0, 1, 0, 0},
        {"Both(&L&Q):R", "Both", 1, {2}, 13, 0, 0, 2},
        {"Result Only:8", "Result Only", 0, {}, 14, 0, 0, 0},
        {"Letters(&8&b&D&H&I&L&N&O&P&R&S&T&X&Y&Z)", "Letters", 15,
         {14, 20, 6, 17, 1, 2, 13, 16, 9, 18, 4, 5, 19, 15, 11}, 0, 0, 0, 0},
        {"NoArray:Y", "NoArray", 0, {}, 0, 0, 0, 3},
        {"Many(&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L&L)", "Many", 25, std::vector<uint8_t>(25, 2), 0,
         0, 0, 1},
        {"", "", -1, {}, 0, 0, 0, 0},
    };
    // The table is not started anew between cases, so each one compares with the count before it
    // and reads the last entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prototype);
        // Cleared so that the alert of an earlier case is not taken for this one's.
        LastAlertMessage()[0] = 0;
        const int16_t before = GetPluginRoutineTables().routineCount;
        AddPluginRoutine(900, 0, 7, P(c.prototype).data());
        // A parameter count of -1 marks the case in which no entry is expected.
        if (c.parameters < 0) {
            EXPECT_EQ(GetPluginRoutineTables().routineCount, before) << "an empty prototype adds nothing";
            continue;
        }
        ASSERT_EQ(GetPluginRoutineTables().routineCount, before + 1);
        const PluginCommandEntry& r = Routine(GetPluginRoutineTables().routineCount);
        EXPECT_EQ(Str(r.name), c.name);
        EXPECT_EQ(r.listId, 900);
        EXPECT_EQ(r.routine, 7);
        EXPECT_EQ(r.parameterCount, c.parameters);
        EXPECT_EQ(std::vector<uint8_t>(r.declaration, r.declaration + r.parameterCount), c.kinds);
        EXPECT_EQ(r.resultType, c.result);
        EXPECT_EQ(r.unlisted, c.unlisted);
        EXPECT_EQ(r.menuItem, c.menuItem);
        const std::string alert = Str(LastAlertMessage());
        if (c.alert) {
            uint8_t text[256];
            GetIndexedString(text, 162, c.alert);
            // The alert is the text from the list followed by the routine's name as stored,
            // without its parameters.
            EXPECT_EQ(alert, Str(text) + c.name);
        } else {
            EXPECT_EQ(alert, "");
        }
    }
}

TEST_F(PluginTable, GlassmereTakesSumbrilsPlaceInThePluginsMenu) {
    // Only the first case has both of the related items, and there the first is dropped. The other
    // two show that each stays when it is alone.
    struct Case {
        std::vector<std::string> items;
        std::vector<std::string> shown;
    } cases[] = {
        {{"_QZ Sumbril", "_QZ Glassmere", "_Other"}, {"QZ Glassmere", "Other"}},
        {{"_QZ Sumbril", "_Other"}, {"QZ Sumbril", "Other"}},
        {{"_QZ Glassmere", "_Other"}, {"QZ Glassmere", "Other"}},
    };
    for (const Case& c : cases) {
        // Each case starts with empty tables, and its menu is removed at the end so that the next
        // case builds its own.
        BeginPluginTables(2);
        int16_t n = 0;
        for (const std::string& item : c.items) AddPluginRoutine(900, 0, ++n, P(item).data());
        RegisterPluginCommands();
        ASSERT_NE(GetPluginRoutineTables().menu, 0u);
        EXPECT_EQ(MenuItems(GetPluginRoutineTables().menu), c.shown);
        EXPECT_EQ(GetPluginRoutineTables().menuItemCount, int16_t(c.shown.size()));
        RemovePluginsMenu();
    }
}

TEST_F(PluginTable, Selector169DescribesAPluginOrClearsEverything) {
    InstallTestPlugin();
    LoadPlugins();
    EngineCallbackBlock block;
    // The fill makes a field that the selector leaves alone show up as something other than zero,
    // which the cleared cases below rely on.
    std::memset(&block, 0x5A, sizeof block);
    // The same field takes the plug-in's number in and brings its bundle id back, so it has to be
    // set again before each call.
    block.long1.Set(2);
    GetPluginCodeResourceSelector(169, &block);
    EXPECT_EQ(block.long1.Get(), 12500);
    EXPECT_EQ(block.long2.GetPointer(), reinterpret_cast<void*>(GetPluginEntry(2)->entry));
    EXPECT_EQ(block.long3.Get(), 2);
    EXPECT_EQ(block.long4.Get(), GetPluginEntry(2)->resFile);
    EXPECT_EQ(Str(block.text), "QZ Test");
    // With two plug-ins loaded, 0 and 3 lie just outside the valid numbers 1 and 2. The value
    // 70000 does not fit in 16 bits.
    for (int32_t outside : {0, 3, -1, 70000}) {
        std::memset(&block, 0x5A, sizeof block);
        block.long1.Set(outside);
        GetPluginCodeResourceSelector(169, &block);
        EXPECT_EQ(block.long1.Get(), 0) << outside;
        EXPECT_EQ(block.long2.Get(), 0);
        EXPECT_EQ(block.long3.Get(), 0);
        EXPECT_EQ(block.long4.Get(), 0);
        EXPECT_EQ(block.handle.Get(), 0);
        EXPECT_EQ(block.text[0], 0);
    }
}

} // namespace
