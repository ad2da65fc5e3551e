// The language's vocabulary in the built resource file: the command names
// of 'STR#' 8 against the dispatcher's table of command numbers, the syntax
// graphs, and the formula editor's command categories.
#include "engine/services/TextTables.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/EngineResources.h"
#include "engine/util/resources/EngineResourceByteOrder.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/CommandMenus.h"
#include "engine/util/text/TextComparison.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCommandCount = 700;

// The numbers from 1 to 700 that run no command: the dispatcher's numbers
// without a case, and the three it leaves out of its table.
std::set<int> NumbersWithoutCommand() {
    std::set<int> numbers = {69, 92, 115, 141, 142, 173, 183, 196, 211, 217, 272, 337, 374, 427,
                             429, 451, 455, 518, 636, 495, 637, 696};
    const int ranges[][2] = {{123, 139}, {406, 410}, {414, 421}, {568, 599}};
    for (const auto& range : ranges)
        for (int n = range[0]; n <= range[1]; ++n) numbers.insert(n);
    return numbers;
}

// The engine's file current, and the comparison tables loaded as start-up
// loads them.
class Vocabulary : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        TbxResetInternationalSettings();
        std::ostringstream err;
        refNum = OpenProgramResourceFile(FindEngineResourceFile(), err);
        ASSERT_GE(refNum, 1) << err.str();
        LoadInternationalTables();
        InitTextServices();
    }
    void TearDown() override {
        if (refNum >= 1) TbxCloseResFile(refNum);
        ResetUtilState();
        LoadTextTables();
        TbxResetInternationalSettings();
    }
    static int16_t Count(int16_t list) {
        Handle h = TbxGet1Resource(MakeFourCharCode("STR#"), list);
        int16_t count = 0;
        if (h) std::memcpy(&count, TbxDeref(h), 2);
        return count;
    }
    static std::string Item(int16_t list, int16_t n) {
        uint8_t s[256];
        GetIndexedString(s, list, n);
        return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    int16_t refNum = -1;
};

TEST_F(Vocabulary, EveryCommandNumberHasItsName) {
    ASSERT_EQ(Count(8), kCommandCount);
    std::set<int> without = NumbersWithoutCommand();
    EXPECT_EQ(without.size(), 84u);
    for (int n = 1; n <= kCommandCount; ++n) {
        std::string name = Item(8, int16_t(n));
        if (without.count(n)) {
            EXPECT_EQ(name, "") << "command " << n << " does not exist";
            continue;
        }
        ASSERT_FALSE(name.empty()) << "command " << n << " has no name";
        EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z') << n << " " << name;
        for (char c : name)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << n << " " << name;
    }
    const struct {
        int number;
        const char* name;
    } pinned[] = {{1, "SumField"},          {47, "SelectEveryRecord"}, {214, "ReturnTrue"},
                  {545, "TestOptionKey"},   {546, "IsCommandKeyDown"}, {562, "IsCommandKeyDown"},
                  {563, "TestOptionKey"},   {648, "IgnoredCommand648"}, {649, "IgnoredCommand649"},
                  {650, "IgnoredCommand650"}, {651, "IgnoredCommand651"}, {694, "CreateShortcut"},
                  {700, "GetFileIconPicture"}};
    for (const auto& p : pinned) EXPECT_EQ(Item(8, int16_t(p.number)), p.name) << p.number;

    // The whole list, pinned: a change of any name shows here (FNV-1a over
    // the items, each ended by a line feed).
    uint64_t hash = 14695981039346656037ull;
    for (int n = 1; n <= kCommandCount; ++n)
        for (char c : Item(8, int16_t(n)) + "\n") hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    EXPECT_EQ(hash, 0x489CB16A36D8767Aull) << std::hex << hash;
}

// Under the engine's own comparison no two names are alike (but for the two
// pairs that share a name on purpose), and no name is a keyword.
TEST_F(Vocabulary, NamesAreDistinctFromEachOtherAndFromKeywords) {
    std::vector<std::pair<int, std::vector<uint8_t>>> names;
    for (int n = 1; n <= kCommandCount; ++n) {
        uint8_t s[256];
        GetIndexedString(s, 8, int16_t(n));
        if (s[0]) names.push_back({n, std::vector<uint8_t>(s, s + s[0] + 1)});
    }
    const std::set<std::pair<int, int>> shared = {{545, 563}, {546, 562}};
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t k = i + 1; k < names.size(); ++k) {
            bool same = ComparePStringsWildcard(names[i].second.data(), names[k].second.data()) == 0;
            EXPECT_EQ(same, shared.count({names[i].first, names[k].first}) == 1)
                << names[i].first << " and " << names[k].first;
        }
    ASSERT_GE(Count(34), 12);
    for (int16_t keyword = 1; keyword <= 12; ++keyword) {
        uint8_t word[256];
        GetIndexedString(word, 34, keyword);
        for (const auto& name : names)
            EXPECT_NE(ComparePStringsWildcard(name.second.data(), word), 0) << name.first << " " << keyword;
    }
}

// Every named command stands in exactly one category, and the menus built
// from the categories list each command under its own name, in the row's
// order, and choose it back.
TEST_F(Vocabulary, EveryNamedCommandIsInOneCategoryMenu) {
    LoadTextTables();
    struct Owner : MenuOwner {
        std::vector<Handle> menus;
        void AdoptMenu(Handle menu) override { menus.push_back(menu); }
    } owner;
    TbxClearMenuBar();
    Handle top = InitCommandMenus(200, &owner);
    ASSERT_NE(top, 0u);
    auto word = [](Handle table, int index) {
        const uint8_t* at = TbxDeref(table) + 2 * index;
        return int(int16_t(at[0] << 8 | at[1]));
    };
    const TextTables& tables = GetTextTables();
    ASSERT_NE(tables.categoryList, 0u);
    int categories = word(tables.categoryList, 0);
    ASSERT_EQ(owner.menus.size(), size_t(categories));
    EXPECT_EQ(TbxCountMItems(top), categories);
    std::map<int, int> seen; // command -> times listed
    std::set<int> rows;
    for (int k = 1; k <= categories; ++k) {
        int row = word(tables.categoryList, k);
        EXPECT_TRUE(rows.insert(row).second) << "row " << row << " is listed twice";
        uint8_t text[256];
        TbxGetMenuItemText(top, int16_t(k), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), Item(4, int16_t(row)));
        EXPECT_FALSE(Item(4, int16_t(row)).empty()) << "category " << k;
        Handle menu = owner.menus[size_t(k - 1)];
        int count = word(tables.commandTable, 1 + (row - 1) * 51);
        ASSERT_GE(count, 1) << "category " << k;
        ASSERT_LE(count, 50);
        ASSERT_EQ(TbxCountMItems(menu), count) << "category " << k;
        for (int place = 1; place <= count; ++place) {
            int command = word(tables.commandTable, 1 + (row - 1) * 51 + place);
            ++seen[command];
            TbxGetMenuItemText(menu, int16_t(place), text);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), Item(8, int16_t(command)));
            EXPECT_EQ(CommandOfMenuItem(true, (k + kFirstCategoryMenu - 1) << 16 | place), command);
        }
    }
    int named = 0;
    for (int n = 1; n <= kCommandCount; ++n) {
        if (Item(8, int16_t(n)).empty()) {
            EXPECT_EQ(seen.count(n), 0u) << "command " << n << " has no name";
            continue;
        }
        ++named;
        EXPECT_EQ(seen[n], 1) << "command " << n << " " << Item(8, int16_t(n));
    }
    EXPECT_EQ(seen.size(), size_t(named)) << "no number outside 1-700";
    for (Handle menu : owner.menus) TbxDisposeMenu(menu);
    TbxDisposeMenu(top);
    TbxClearMenuBar();
}

// The graphs reach the interpreter's loader in host order through the
// file's conversion routine: every graph lies whole in the resource, belongs
// to a named command and stays inside itself; and the data turns round to
// the file's order and back unchanged.
TEST_F(Vocabulary, SyntaxGraphsLoadInHostOrder) {
    ResetCommandSyntax();
    ASSERT_TRUE(HasCommandSyntax());
    CommandSyntax* substring = FindCommandSyntax(12);
    ASSERT_NE(substring, nullptr);
    ASSERT_EQ(substring->nodeCount, 3);
    EXPECT_EQ(substring->useCount, 0);
    EXPECT_EQ(substring->nodes[0].kind, kTextOrStringParameter);
    EXPECT_EQ(substring->nodes[0].needsMore, 1);
    EXPECT_EQ(substring->nodes[0].next, 2);
    EXPECT_EQ(substring->nodes[0].alternative, -1);
    EXPECT_EQ(substring->nodes[2].optional, 1);
    EXPECT_EQ(substring->nodes[2].next, -1);
    int graphs = 0;
    for (int n = 1; n <= kCommandCount; ++n) {
        CommandSyntax* syntax = FindCommandSyntax(int16_t(n));
        ASSERT_NE(syntax, nullptr) << n;
        if (syntax->nodeCount <= 0) continue;
        ++graphs;
        EXPECT_FALSE(Item(8, int16_t(n)).empty()) << "command " << n << " has a graph and no name";
        for (int i = 0; i < syntax->nodeCount; ++i) {
            const SyntaxNode& node = syntax->nodes[i];
            EXPECT_LE(node.kind, kRestOfCodeParameter) << n;
            for (int16_t to : {node.alternative, node.next, node.secondNext})
                EXPECT_TRUE(to == -1 || (to >= 1 && to <= syntax->nodeCount)) << n << " node " << i + 1;
        }
    }
    EXPECT_GT(graphs, 70);

    Handle h = TbxGet1Resource(kSyntaxResourceType, 0);
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> host(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)), data = host;
    FlipEngineResourceByteOrder(0, kSyntaxResourceType, int32_t(data.size()), data.data());
    EXPECT_EQ(data[3], kCommandCount & 0xFF) << "the count, most significant byte first";
    EXPECT_EQ(data[2], kCommandCount >> 8);
    FlipEngineResourceByteOrder(1, kSyntaxResourceType, int32_t(data.size()), data.data());
    EXPECT_TRUE(data == host);
    ResetCommandSyntax();
}

} // namespace
