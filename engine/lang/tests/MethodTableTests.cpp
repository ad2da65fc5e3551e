// Method and routine tables: lookups by name and number, the sorted routine
// index, encoded references and plug-ins sharing a bundle id.
#include "engine/core/MethodTables.h"

#include "engine/services/EngineSettings.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/text/TextComparison.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/text/tests/TextFixture.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

class MethodTables : public EngineText {
protected:
    Handle methods = 0;
    void TearDown() override {
        if (methods) TbxDisposeHandle(methods);
        // The files named are no files of the test's: nothing is closed.
        for (int16_t k = 1; k <= PluginCount(); ++k) GetPluginEntry(k)->resFile = -1;
        ResetPluginHostState();
        ResetRoutineIndex();
        EngineText::TearDown();
    }
    static void Name(uint8_t* out, const std::string& name) {
        out[0] = uint8_t(name.size());
        std::memcpy(out + 1, name.data(), name.size());
    }
    void Methods(const std::vector<std::pair<std::string, int16_t>>& entries) {
        methods = TbxNewHandleClear(int32_t(44 * entries.size()));
        auto* e = reinterpret_cast<MethodTableEntry*>(TbxDeref(methods));
        for (size_t i = 0; i < entries.size(); ++i) {
            Name(e[i].name, entries[i].first);
            e[i].resourceId = entries[i].second;
        }
    }
    // Plug-ins: bundle id, resource file number, routine base.
    static void Plugins(const std::vector<std::array<int16_t, 3>>& plugins) {
        BeginPluginTables(int16_t(plugins.size()));
        for (const auto& p : plugins) {
            PluginEntry e{};
            e.bundleId = p[0];
            e.resFile = p[1];
            e.routineBase = p[2];
            AppendPluginEntry(e);
        }
    }
    // Routines: name and owning plug-in; each is numbered by its place
    // among its plug-in's routines.
    static void Routines(const std::vector<std::pair<std::string, int16_t>>& routines) {
        PluginRoutineTables& t = GetPluginRoutineTables();
        t.routines = TbxNewHandleClear(int32_t(76 * routines.size()));
        t.routineCount = int16_t(routines.size());
        auto* e = reinterpret_cast<PluginCommandEntry*>(TbxDeref(t.routines));
        // Each routine keeps its item number in its plug-in's list.
        std::map<int16_t, int16_t> items;
        for (size_t i = 0; i < routines.size(); ++i) {
            Name(e[i].name, routines[i].first);
            e[i].plugin = routines[i].second;
            e[i].routine = ++items[routines[i].second];
        }
    }
};

TEST_F(MethodTables, MethodsByNameAndNumber) {
    Methods({{"Start", 10}, {"Print", 11}, {"start", 12}});
    EXPECT_EQ(FindMethodByName(methods, 3, P("START")), 1) << "the first of two equal names";
    EXPECT_EQ(FindMethodByName(methods, 3, P("Pr@")), 2);
    EXPECT_EQ(FindMethodByName(methods, 3, P("None")), 0);
    EXPECT_EQ(FindMethodByNumberInTable(methods, 3, 12), 3);
    EXPECT_EQ(FindMethodByNumberInTable(methods, 2, 12), 0);
    Handle index = TbxNewHandle(6);
    const int16_t order[] = {0, 1, 2};
    std::memcpy(TbxDeref(index), order, 6);
    SortMethodIndex(methods, index, 0, 2);
    EXPECT_EQ(TbxDerefAs<int16_t>(index)[0], 1) << "Print first";
    TbxDisposeHandle(index);
}

// The position the collation comparison gives: the first entry equal to
// the name, its own name cut to 31 characters.
int16_t FirstEqualName(Handle table, int16_t count, const uint8_t* name) {
    for (int16_t i = 0; i < count; ++i) {
        uint8_t entry[32], sought[256];
        CopyPString(TbxDeref(table) + 44 * i, entry, 32);
        CopyPString(name, sought, 256);
        if (CompareVariableNames(entry, sought) == 0) return int16_t(i + 1);
    }
    return 0;
}

TEST_F(MethodTables, NamesFoundAsTheCollationComparesThem) {
    const std::string longName(40, 'L');
    Methods({{"Start", 1}, {"Print", 2}, {"start", 3}, {"\x8Et\x8E", 4}, {"Stra\xA7" "e", 5}, {longName, 6}, {"A@B", 7}});
    const std::vector<std::string> sought = {
        "Start", "START", "start", "sTaRt", "Print", "print", "Prin", "Printer", "None", "",
        "\x8Et\x8E", "\x83T\x83", "ete", "ETE", "Strasse", "STRA\xA7" "E", "Stra\xA7" "e",
        longName, longName.substr(0, 31), longName.substr(0, 30), "llllllllllllllllllllllllllllllll",
        "A@B", "a@b", "A", "Pr@", "@", "St@", "@rint",
    };
    // The table order, its sharp-s variant and the toolbox order.
    for (int16_t order : {0, 130, 128}) {
        SetSettingsWord(kSortOrderOffset, order);
        for (const std::string& name : sought)
            EXPECT_EQ(FindMethodByName(methods, 7, P(name)), FirstEqualName(methods, 7, P(name)))
                << "'" << name << "' in order " << order;
    }
    SetSettingsWord(kSortOrderOffset, 0);
    EXPECT_EQ(FindMethodByName(methods, 7, P("sTaRt")), 1) << "case does not count";
    EXPECT_EQ(FindMethodByName(methods, 7, P("ETE")), FirstEqualName(methods, 7, P("ETE")));
    EXPECT_EQ(FindMethodByName(methods, 2, P("start")), 1) << "a shorter count";
    EXPECT_EQ(FindMethodByName(methods, 7, P(longName.substr(0, 31))), 6) << "a directory name is cut to 31";
}

TEST_F(MethodTables, ARenamedOrAddedMethodIsFoundAtTheNextLookup) {
    Methods({{"Start", 1}, {"Print", 2}, {"start", 3}});
    EXPECT_EQ(FindMethodByName(methods, 3, P("START")), 1);
    // Renamed in place, in the same handle, by a path that says so.
    Name(reinterpret_cast<MethodTableEntry*>(TbxDeref(methods))[0].name, "Begin");
    NoteMethodDirectoryChanged();
    EXPECT_EQ(FindMethodByName(methods, 3, P("START")), 3);
    EXPECT_EQ(FindMethodByName(methods, 3, P("begin")), 1);
    // One more entry, counted.
    TbxSetHandleSize(methods, 44 * 4);
    std::memset(TbxDeref(methods) + 44 * 3, 0, 44);
    Name(reinterpret_cast<MethodTableEntry*>(TbxDeref(methods))[3].name, "Later");
    EXPECT_EQ(FindMethodByName(methods, 3, P("later")), 0);
    EXPECT_EQ(FindMethodByName(methods, 4, P("later")), 4);
    // Another directory with the same names answers the same.
    Handle copy = TbxNewHandle(44 * 4);
    std::memcpy(TbxDeref(copy), TbxDeref(methods), 44 * 4);
    Name(reinterpret_cast<MethodTableEntry*>(TbxDeref(copy))[1].name, "Later");
    EXPECT_EQ(FindMethodByName(copy, 4, P("LATER")), 2);
    EXPECT_EQ(FindMethodByName(methods, 4, P("LATER")), 4);
    TbxDisposeHandle(copy);
}

TEST_F(MethodTables, RoutinesByNameAndByEncodedReference) {
    Plugins({{12000, 5, 0}, {12000, 6, 2}});
    Routines({{"Zeta", 1}, {"@Hidden", 1}, {"Alpha", 2}, {"Mid", 2}});
    EXPECT_EQ(FindRoutineByName(P("Alpha")), 3);
    EXPECT_EQ(FindRoutineByName(P("zeta")), 1);
    EXPECT_EQ(FindRoutineByName(P("@Hidden")), 0) << "not in the index";
    EXPECT_EQ(FindRoutineByName(P("Nothing")), 0);

    // For one bundle id the later plug-in wins; an absent bundle gives 0.
    const uint8_t encoded[] = {5, kEncodedNameMark, 0xE0, 0x2E, 1, 0};
    EXPECT_EQ(FindPluginByBundleId(12000), 2);
    EXPECT_EQ(FindRoutineByName(encoded), 3);
    const uint8_t absent[] = {5, kEncodedNameMark, 0x11, 0x27, 1, 0};
    EXPECT_EQ(FindRoutineByName(absent), 0);

    // The 7-byte form picks the plug-in by its 'CPEL' file number.
    PluginRoutineTables& t = GetPluginRoutineTables();
    t.cpel = TbxNewHandleClear(64);
    t.cpelCount = 1;
    const int16_t file = 5;
    std::memcpy(TbxDeref(t.cpel) + 62, &file, 2);
    const uint8_t seven[] = {7, kEncodedNameMark, 0xE0, 0x2E, 2, 0, 0, 0};
    EXPECT_EQ(FindRoutineByName(seven), 2);
    EXPECT_EQ(GetRoutineEntryNumber(1), -1);

    // A routine's encoded name is its item number in its plug-in's list, so
    // that reading it back finds the same routine.
    uint8_t name[32];
    GetRoutineName(name, 3);
    EXPECT_EQ(std::vector<uint8_t>(name, name + 6), (std::vector<uint8_t>{5, 2, 0xE0, 0x2E, 1, 0}));
    EXPECT_EQ(FindRoutineByName(name), 3) << "the name for code finds its routine again";
    // A list whose empty items made no routine: item 4 of plug-in 2 is its
    // second routine, and an item that made none is not found.
    reinterpret_cast<PluginCommandEntry*>(TbxDeref(t.routines))[3].routine = 4;
    const uint8_t fourth[] = {5, kEncodedNameMark, 0xE0, 0x2E, 4, 0}, second[] = {5, kEncodedNameMark, 0xE0, 0x2E, 2, 0};
    EXPECT_EQ(FindRoutineByName(fourth), 4);
    EXPECT_EQ(FindRoutineByName(second), 0);
    GetPluginEntry(2)->bundleId = 300;
    GetRoutineName(name, 3);
    EXPECT_EQ(Str(name), "Alpha");
}

} // namespace
