// The international tables start-up loads: built and written back when
// missing, the application's own collation pair, the double-byte weights,
// the command-name tables, and the engine's shipped tables being exactly
// what start-up would build.
#include "engine/services/InternationalTables.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineResources.h"
#include "engine/services/EngineSettings.h"
#include "engine/services/TextTables.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/TextServices.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

ResType Code(const char* type) {
    const auto* b = reinterpret_cast<const uint8_t*>(type);
    return ResType(b[0]) << 24 | ResType(b[1]) << 16 | ResType(b[2]) << 8 | b[3];
}

Bytes ResourceBytes(const char* type, int16_t id) {
    Handle h = TbxGet1Resource(Code(type), id);
    if (!h) return {};
    return Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

std::string ResourceName(const char* type, int16_t id) {
    Handle h = TbxGet1Resource(Code(type), id);
    uint8_t name[256] = {0};
    if (h) TbxGetResInfo(h, nullptr, nullptr, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

void AddResource(const char* type, int16_t id, const Bytes& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    const uint8_t kNoName[1] = {0};
    TbxAddResource(h, Code(type), id, kNoName);
    ASSERT_EQ(TbxResError(), noErr);
}

// A string list as the resource manager hands it over: a host-order count,
// then length-prefixed items.
Bytes StringList(const std::vector<std::string>& items) {
    int16_t count = int16_t(items.size());
    Bytes out(2);
    std::memcpy(out.data(), &count, 2);
    for (const std::string& item : items) {
        out.push_back(uint8_t(item.size()));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

Bytes Table(const uint8_t* table) { return Bytes(table, table + 256); }

// A resource file of its own, current, for each test.
class IntlTables : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        TbxResetInternationalSettings();
        folder = std::filesystem::temp_directory_path() / ("qz_intl_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "Tables.RSR").string();
        std::filesystem::remove(path);
        TbxCreateResFile(path.c_str());
        file = TbxOpenResFile(path.c_str());
        ASSERT_GT(file, 0);
    }
    void TearDown() override {
        if (file > 0) TbxCloseResFile(file);
        std::filesystem::remove_all(folder);
        ResetUtilState();
        TbxResetInternationalSettings();
        ResetSortedCommandList();
        LoadInternationalTables();
    }
    void Reopen() {
        TbxCloseResFile(file);
        file = TbxOpenResFile(path.c_str());
        ASSERT_GT(file, 0);
    }
    std::filesystem::path folder;
    std::string path;
    int16_t file = -1;
};

} // namespace

TEST_F(IntlTables, MissingTablesAreBuiltAndWrittenUnderTheirNames) {
    AddResource("STR#", 4, StringList({"Zeta", "alpha", "Beta"}));
    AddResource("STR#", 71, StringList({"", "", "", "", "", "", "Wait"}));
    // A message window of 400 by 80 points shows while they are built, and
    // goes with the building.
    ClearDrawingLog();
    SetDrawingRecording(true);
    LoadInternationalTables();
    SetDrawingRecording(false);
    const std::vector<std::string>& drawn = DrawingLog();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "EraseRect 0 0 80 400"), drawn.end());
    EXPECT_NE(std::find_if(drawn.begin(), drawn.end(),
                           [](const std::string& line) { return line.find("Wait") != std::string::npos; }),
              drawn.end());
    EXPECT_EQ(TbxFrontWindow(), nullptr);
    ClearDrawingLog();
    uint8_t order[256], map[256], accents[256];
    BuildRankOrder(order);
    BuildCharacterMap(map);
    BuildAccentMap(accents);
    const InternationalTables& t = GetInternationalTables();
    EXPECT_EQ(Table(t.defaultPair.order), Table(order));
    EXPECT_EQ(Table(t.defaultPair.map), Table(map));
    EXPECT_EQ(Table(t.accentMap), Table(accents));
    // In name order, case aside: alpha (2), Beta (3), Zeta (1).
    const Bytes categories = {0, 3, 0, 2, 0, 3, 0, 1};
    EXPECT_EQ(t.categoryOrder, categories);
    EXPECT_FALSE(t.hasCustomPair);
    // Written into the file: the next start reads them.
    Reopen();
    struct Written {
        const char* type;
        int16_t id;
        const char* name;
        Bytes bytes;
    } written[] = {{"TRI#", 7, "Filtre intl", Table(order)},
                   {"TRI#", 9, "Filter", Table(map)},
                   {"TRI#", 6, "Filter2", Table(accents)},
                   {"TR2#", 4, "Liste Cat", categories}};
    for (const Written& w : written) {
        EXPECT_EQ(ResourceBytes(w.type, w.id), w.bytes) << w.type << " " << w.id;
        EXPECT_EQ(ResourceName(w.type, w.id), w.name);
    }
    // No command names, no function list to build or write.
    EXPECT_TRUE(ResourceBytes("TR2#", 8).empty());
}

TEST_F(IntlTables, PresentTablesAreReadAsTheyStand) {
    Bytes order(256), map(256), accents(256);
    for (int c = 0; c < 256; ++c) {
        order[size_t(c)] = uint8_t(255 - c);
        map[size_t(c)] = uint8_t(c ^ 1);
        accents[size_t(c)] = uint8_t(c ^ 2);
    }
    AddResource("TRI#", 7, order);
    AddResource("TRI#", 9, map);
    AddResource("TRI#", 6, accents);
    AddResource("TR2#", 4, {0, 1, 0, 7});
    AddResource("TR2#", 8, {0, 5, 0, 3});
    AddResource("TR2#", 10, {1, 2, 3, 4});
    AddResource("TR2#", 11, {5, 6});
    ClearDrawingLog();
    SetDrawingRecording(true);
    LoadInternationalTables();
    SetDrawingRecording(false);
    EXPECT_TRUE(DrawingLog().empty()) << "nothing to build, no message";
    const InternationalTables& t = GetInternationalTables();
    EXPECT_EQ(Table(t.defaultPair.order), order);
    EXPECT_EQ(Table(t.defaultPair.map), map);
    EXPECT_EQ(Table(t.accentMap), accents);
    EXPECT_EQ(t.categoryOrder, (Bytes{0, 1, 0, 7}));
    EXPECT_EQ(t.functionsByName, (Bytes{0, 5, 0, 3}));
    EXPECT_EQ(t.operatorTable, (Bytes{1, 2, 3, 4}));
    // The operator characters belong to double-byte text only.
    EXPECT_TRUE(t.operatorCharTable.empty());
}

// The application's own pair: 'TRIC' 0 the map, 'TRI#' 20 the ranks of the
// sequence 'TRIC' 1 ("nouvel ordre", built and written when missing).
TEST_F(IntlTables, TheCustomPairNeedsAllItsTablesAndSingleByteText) {
    Bytes map(256), sequence(256), accents(256, 'x');
    for (int c = 0; c < 256; ++c) {
        map[size_t(c)] = uint8_t(c);
        sequence[size_t(c)] = c == 0 ? 0 : uint8_t(256 - c); // 255 sorts first
    }
    AddResource("TRIC", 0, map);
    AddResource("TRIC", 1, sequence);
    LoadInternationalTables();
    EXPECT_FALSE(GetInternationalTables().hasCustomPair) << "'TRIC' 2 is missing";

    AddResource("TRIC", 2, accents);
    AddResource("TRI2", 3, {0x12, 0x34});
    gUtil.DoubleByteMode = 1;
    LoadInternationalTables();
    EXPECT_FALSE(GetInternationalTables().hasCustomPair) << "double-byte text";
    EXPECT_TRUE(ResourceBytes("TRI#", 20).empty());

    gUtil.DoubleByteMode = 0;
    LoadInternationalTables();
    const InternationalTables& t = GetInternationalTables();
    ASSERT_TRUE(t.hasCustomPair);
    EXPECT_EQ(Table(t.customPair.map), map);
    EXPECT_EQ(t.customPair.order[0], 0);
    EXPECT_EQ(t.customPair.order[255], 1);
    EXPECT_EQ(t.customPair.order[1], 255);
    EXPECT_EQ(t.customAccentMap, accents);
    EXPECT_EQ(t.customWords, (Bytes{0x12, 0x34}));
    Reopen();
    EXPECT_EQ(ResourceBytes("TRI#", 20), Table(t.customPair.order));
    EXPECT_EQ(ResourceName("TRI#", 20), "nouvel ordre");

    // A present 'TRI#' 20 is the order as it stands.
    Handle stored = TbxGet1Resource(MakeFourCharCode("TRI#"), 20);
    ASSERT_TRUE(stored);
    TbxDeref(stored)[65] = 9;
    LoadInternationalTables();
    EXPECT_EQ(GetInternationalTables().customPair.order[65], 9);
}

TEST_F(IntlTables, DoubleByteTextLoadsTheWeightTablesWhenAllThreeExist) {
    struct Case {
        int ids; // weight tables present: ids 0 .. ids - 1
        int32_t systemScript;
        bool collation, korean, weights;
    } cases[] = {
        {3, 1, true, false, true},
        {2, 1, false, false, false},
        {0, 3, true, true, false},
    };
    for (const Case& c : cases) {
        TbxCloseResFile(file);
        std::filesystem::remove(path);
        TbxCreateResFile(path.c_str());
        file = TbxOpenResFile(path.c_str());
        AddResource("Scrp", 128, {1});
        for (int16_t id = 0; id < c.ids; ++id) AddResource("\x8BX\x96\xBF", id, {0x01, 0x02, 0x80, uint8_t(id)});
        TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 1, 0, int16_t(c.systemScript)});
        InitDoubleByteMode();
        const InternationalTables& t = GetInternationalTables();
        EXPECT_TRUE(gUtil.DoubleByteMode);
        EXPECT_EQ(bool(t.doubleByteCollation), c.collation) << c.ids;
        EXPECT_EQ(bool(t.korean), c.korean);
        ASSERT_EQ(t.weights[0] != nullptr, c.weights);
        if (c.weights)
            for (int id = 0; id < 3; ++id) {
                // Stored most significant byte first; past the data, zero.
                EXPECT_EQ(t.weights[id][0], 0x0102);
                EXPECT_EQ(t.weights[id][1], 0x8000 + id);
                EXPECT_EQ(t.weights[id][2], 0);
            }
    }
}

// Step 8 of the start-up: the five 'INT4' values give the font settings
// (scaled to screen units) and the list displays' record (unscaled).
TEST_F(IntlTables, TheInternationalRecordGivesTheFontSettings) {
    Bytes stored(34, 0);
    const int16_t words[] = {3, 12, 9, 4, 10, 1, 7, 1, 1};
    for (size_t i = 0; i < 9; ++i) {
        stored[2 * i] = uint8_t(words[i] >> 8);
        stored[2 * i + 1] = uint8_t(words[i]);
    }
    SetInternationalValues(stored.data(), int32_t(stored.size()));
    TakeInternationalFontSettings();
    const FontSettings& f = gShell.fonts;
    EXPECT_EQ(f.listFont, 1);
    EXPECT_EQ(f.listSize, 12);
    EXPECT_EQ(f.listSecondSize, 16);
    EXPECT_EQ(f.otherFont, 1);
    EXPECT_EQ(f.otherSize, 13);
    const EngineFontSettingsRecord& r = *EngineFontSettings();
    EXPECT_EQ(r.font, 3);
    EXPECT_EQ(r.size, 9);
    EXPECT_EQ(r.useDialogFont, 1);
    EXPECT_EQ(r.dialogFont, 7);
    EXPECT_EQ(r.forceFont0, 1);
    EXPECT_EQ(r.forceFont0Also, 1);
    SetInternationalValues(nullptr, 0);
    ResetShellGlobals();
}

// The engine's file ships every table start-up would otherwise build, so a
// start never writes into it; each is what the builder makes of the shipped
// inputs (a command added to 'STR#' 8 needs 'TR2#' 8 made again: the failure
// prints its new text).
TEST(IntlShippedTables, AreWhatStartUpWouldBuild) {
    ResetUtilState();
    TbxResetInternationalSettings();
    std::ostringstream err;
    int16_t engine = OpenProgramResourceFile(FindEngineResourceFile(), err);
    ASSERT_GE(engine, 1) << err.str();
    LoadInternationalTables();
    InitTextServices();
    // On a difference, the lines of the resource text that would ship.
    auto expect = [](const char* type, int16_t id, const Bytes& built, int width) {
        if (ResourceBytes(type, id) == built) return;
        std::string text;
        char field[16];
        for (size_t i = 0; i < built.size(); i += size_t(width)) {
            int value = width == 1 ? built[i] : built[i] << 8 | built[i + 1];
            std::snprintf(field, sizeof field, width == 1 ? "%s0x%02X" : "%s%d",
                          i % 32 == 0 ? (width == 1 ? "\n    u8 " : "\n    u16 ") : " ", value);
            text += field;
        }
        ADD_FAILURE() << "'" << type << "' " << id << " differs from what start-up builds:" << text;
    };
    uint8_t built[256];
    BuildRankOrder(built);
    expect("TRI#", 7, Table(built), 1);
    BuildCharacterMap(built);
    expect("TRI#", 9, Table(built), 1);
    BuildAccentMap(built);
    expect("TRI#", 6, Table(built), 1);
    expect("TR2#", 4, BuildCategoryOrder(), 2);
    ResetSortedCommandList();
    Bytes functions = BuildFunctionsByName();
    EXPECT_GT(functions.size(), 1000u);
    expect("TR2#", 8, functions, 2);
    TbxCloseResFile(engine);
    ResetSortedCommandList();
    ResetUtilState();
    LoadTextTables();
    LoadInternationalTables();
    TbxResetInternationalSettings();
}
