// The index search window through the search command without parameters:
// keys and clicks posted as a user's, the run watched at each turn of its
// event loop; its drawing checked through the recorder and saved as PNG.
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/tools/editors/IndexSearch.h"
#include "engine/tools/editors/tests/EditorDialogFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the search command on a small table and checks what its window lists, selects and draws.
// Input is queued, as keys before RunText or as a click from inside the hook, and the window's own
// event loop takes it up. During the run the hook hands the window's entries to gWatch, where a
// test can record or act; afterwards Ok() and the selection show the outcome. The numbers here are
// field numbers counted from 1, so their order must stay that of Tables().
enum : int16_t {
    kId = 1, kName, kAmount, kDay, kSmall, kWhen, kSerial, kCity, kCode, kFlag, kNotes, kPlain
};

// The hook is a plain function pointer and can't carry captures, so a test's lambda is kept here.
// Calling it while empty would throw, hence the check in Watch.
std::function<void(IndexSearchEntries*)> gWatch;
void Watch(IndexSearchEntries* e) {
    if (gWatch) gWatch(e);
}

class IndexSearchTest : public EditorDialogTest {
protected:
    // Fields 1 to 11 carry 0x80 and plain does not, so flag and notes are left out of the window
    // for their type, plain for its missing index.
    std::vector<TestTable> Tables() override {
        return {{"Items",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0x80},
                  {"amount", kFieldReal, 0, 0x80},
                  {"day", kFieldDate, 0, 0x80},
                  {"small", kFieldInteger, 0, 0x80},
                  {"when", kFieldTime, 0, 0x80},
                  {"serial", kFieldEightByte, 0, 0x80},
                  {"city", kFieldAlpha, 0, 0x80},
                  {"code", kFieldLong, 0, 0x80},
                  {"flag", kFieldBoolean, 0, 0x80},
                  {"notes", kFieldText, 0, 0x80},
                  {"plain", kFieldLong, 0, 0}}}};
    }
    void SetUp() override {
        EditorDialogTest::SetUp();
        // The values overlap: 100 and Bern each occur twice but together only once, and Ba begins
        // Basel and Bangor but not Bern.
        const struct {
            int32_t id;
            const char* name;
        } rows[] = {{100, "Bern"}, {100, "Basel"}, {200, "Bern"}, {300, "Bangor"}, {400, "Zug"}};
        InProcess([&] {
            Handle definition = GetTableDefinition(1);
            for (const auto& row : rows) {
                LoadCurrentRecord(-3, 1, 0, 0);
                Handle buffer = GetTableContext(1)->recordBuffer;
                TypedValue v = LongValue(kFieldLong, row.id);
                SetFieldValue(definition, buffer, kId, &v);
                v = AlphaValue(row.name);
                SetFieldValue(definition, buffer, kName, &v);
                SaveCurrentRecordAndSelect(1);
                UnloadCurrentRecord(1);
            }
            // With all five records selected at the start, an untouched selection can be told from
            // an empty result.
            SelectAllRecords(1);
        });
        IndexSearchTurnHook = &Watch;
    }
    void TearDown() override {
        // A watcher refers to locals of the test body that has just ended, so both are cleared
        // before the rest is torn down.
        IndexSearchTurnHook = nullptr;
        gWatch = nullptr;
        EditorDialogTest::TearDown();
    }
    // Posts the keys as typed.
    static void Type(const std::string& keys) { PostKeys(keys); }
    // Moves through the selection and so changes the current record. Sorting makes the result
    // independent of selection order, and repeated ids stay: Bern and Basel together would give
    // 100 twice.
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        InProcess([&] {
            TableContext* c = GetTableContext(1);
            for (int32_t i = 0; i < c->count; ++i) {
                GotoRecordInTable(GetSelectedRecordNumber(i, 1), 1, 0);
                TypedValue v{};
                GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, kId, &v);
                int32_t id = 0;
                std::memcpy(&id, v.payload, 4);
                ids.push_back(id);
            }
        });
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

} // namespace

TEST_F(IndexSearchTest, OnlyIndexedFieldsOfTheSearchableTypesAreListed) {
    InProcess([] {
        Handle definition = GetTableDefinition(1);
        // Expects true for fields 1 to 9 and false for 10 to 12, which holds only while the listed
        // fields come first in the enum.
        for (int16_t f = kId; f <= kPlain; ++f)
            EXPECT_EQ(ListedForIndexSearch(definition, f), f <= kCode) << "field " << f;
    });
}

TEST_F(IndexSearchTest, TwoFilledEntriesSelectTheRecordsMatchingBothAndEnterSearches) {
    // The id, Tab, the name, Enter.
    Type("100\tBern\x03");
    RunText("SearchByIndex");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{100}));
    EXPECT_EQ(Selection().size(), 1u);
}

TEST_F(IndexSearchTest, APrefixAndTheWildcardFindTheRecordsStartingWithIt) {
    Type("\tBa@\x03");
    RunText("SearchByIndex");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{100, 300})) << "Basel and Bangor";
}

TEST_F(IndexSearchTest, NothingTypedSearchesNothingAndTabOnAPagesLastEntryGoesToItsFirst) {
    std::vector<int16_t> selected;
    int16_t perPage = 0;
    gWatch = [&](IndexSearchEntries* e) {
        perPage = e->perPage;
        if (selected.empty() || selected.back() != e->selected) selected.push_back(e->selected);
    };
    // Going round from the first entry to itself takes perPage Tabs, and perPage is checked to be
    // at most 8. With 5 per page, five Tabs give 1 2 3 4 5 1; the other three run on, so only the
    // start of the list is compared.
    Type(std::string(8, '\t') + "\x03");
    const std::vector<int32_t> before = Selection();
    RunText("SearchByIndex");
    EXPECT_EQ(Ok(), 0) << "no entry took part";
    EXPECT_EQ(Selection(), before);
    ASSERT_GT(perPage, 1);
    ASSERT_LT(perPage, 9) << "the table's nine fields need two pages";
    std::vector<int16_t> expected;
    for (int16_t k = 1; k <= perPage; ++k) expected.push_back(k);
    expected.push_back(1);
    ASSERT_GE(selected.size(), expected.size());
    EXPECT_EQ(std::vector<int16_t>(selected.begin(), selected.begin() + expected.size()), expected);
}

TEST_F(IndexSearchTest, TheSecondPageIsDrawnWithItsTitleRuleRowBoxesAndDivider) {
    int turns = 0;
    bool clicked = false, checked = false;
    gWatch = [&](IndexSearchEntries* e) {
        ++turns;
        // Works in steps over several turns: click, start recording once the page has changed,
        // check once it has been drawn.
        if (!clicked) {
            clicked = true;
            // Clicks the next page button.
            const Rect r = TbxDerefAs<ControlRecord>(e->next)->contrlRect;
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            // TbxLocalToGlobal converts from the current port, so the window's port is set for it
            // and the earlier one put back.
            TbxSetPort(e->window);
            Point at{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
            TbxLocalToGlobal(&at);
            TbxSetPort(saved);
            ToolboxEvent click{};
            click.kind = kMouseDown;
            click.where = at;
            EventQueueSetMouse(at);
            EventQueuePost(click);
            click.kind = kMouseUp;
            click.modifiers = kButtonUp;
            EventQueuePost(click);
            return;
        }
        // Pages count from 0, so 1 is the second. The log is emptied so that earlier drawing can't
        // satisfy the checks.
        if (e->page == 1 && !IsDrawingRecording() && !checked) {
            ClearDrawingLog();
            SetDrawingRecording(true);
            return;
        }
        if (e->page == 1 && IsDrawingRecording() && !checked) {
            const std::vector<std::string>& log = DrawingLog();
            auto has = [&](const std::string& prefix) {
                return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
            };
            if (!has("FrameRoundRect")) return; // not drawn yet
            checked = true;
            SetDrawingRecording(false);
            EXPECT_TRUE(has("TextSize 18")) << "the title's size";
            EXPECT_TRUE(has("TextFace 1")) << "bold";
            EXPECT_TRUE(has("DrawString \"Items\"") || has("DrawString Items"));
            EXPECT_TRUE(has("LineTo 490 30")) << "the rule across the window";
            EXPECT_TRUE(has("LineTo 157 ")) << "the divider";
            // What the first page leaves over: of nine entries with 6 per page, 3. The log must
            // hold just one drawing of the page, or its boxes would be counted twice.
            const int16_t onPage = int16_t(e->count - e->perPage);
            EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("FrameRoundRect", 0) == 0; }),
                      onPage);
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            EXPECT_TRUE(SavePortPng(e->window, std::string(QZ_SCREENSHOT_DIR) + "/index-search-page-2.png"));
        }
    };
    RunText("SearchByIndex");
    // Also reached when the check never ran, so recording can't stay on for later tests.
    SetDrawingRecording(false);
    EXPECT_TRUE(checked) << "turns: " << turns;
    EXPECT_EQ(Ok(), 0) << "cancelled";
}
