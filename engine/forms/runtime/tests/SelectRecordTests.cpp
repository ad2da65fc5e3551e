// The lookup of a related value and the "Select Record" dialog, over a data
// file "Base.QZD" of one table: k long (indexed), r real, s alpha 20.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/CrashWorkload.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Values.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/lists/HierLists.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace {

TypedValue Long(int32_t k) {
    TypedValue v{};
    v.type = kFieldLong;
    std::memcpy(v.payload, &k, 4);
    return v;
}

TypedValue Alpha(const char* text) {
    TypedValue v{};
    v.type = kFieldAlpha;
    v.payload[0] = uint8_t(std::strlen(text));
    std::memcpy(v.payload + 1, text, v.payload[0]);
    return v;
}

std::string Text(const ScriptedResponder& responder, size_t n, const char* name) {
    auto found = responder.shown[n].texts.find(name);
    return found == responder.shown[n].texts.end() ? std::string() : found->second;
}

uint16_t& FlagsOfField(int16_t field) {
    return *reinterpret_cast<uint16_t*>(FieldDescriptorOf(GetTableDefinition(1), field) + kFieldFlags);
}

class SelectRecord : public DataFileTest {
protected:
    void SetUp() override {
        DataFileTest::SetUp();
        StartTestScheduler();
        ASSERT_TRUE(crash::StartEngine(64 * 1024 * 1024, false));
        ASSERT_EQ(crash::CreateDataFile(folder.path(), uint8_t(MaxKeysPerPage(kFieldLong, 0) / 2)), "");
        // As in the program, the windows a process makes are its own (the
        // window traps are patched), so the scheduler hands a click on the
        // dialog to the dialog's process.
        CreateWindowRegistry(10);
        InstallTrapPatches();
        MakeIdleTestProcesses(1);
        // A dialog's loop sleeps a few ticks between its events.
        ClockUseReal();
    }
    // Runs the work in process 1 with table contexts of its own.
    void InProcess(const std::function<void()>& work) {
        RunInTestProcess(1, [&] {
            // As a process does while it runs an engine dialog.
            CurrentProcessRecord()->engineContext = 1;
            UseTestTableContexts();
            work();
            for (int16_t t = 1; t <= GetTableCount(); ++t) UnloadCurrentRecord(t);
            FreeTestTableContexts();
        });
    }
    void TearDown() override {
        ClearTestProcesses();
        RemoveTrapPatches();
        DisposeWindowRegistry();
        crash::CloseDataFile();
        DataFileTest::TearDown();
    }
    // Records with these keys, numbered 0 up in order; s is "name" + k.
    void AddRecords(const std::vector<int32_t>& keys) {
        for (int32_t k : keys) {
            crash::Row row;
            row.k = k;
            row.r = k / 2.0;
            row.s = "name" + std::to_string(k);
            LoadCurrentRecord(-3, 1, 0, 0);
            crash::SetRecordFields(row, nullptr);
            SaveNewRecord(1, 0);
        }
        UnloadCurrentRecord(1);
    }
    int32_t SelectionCount() { return GetTableContext(1)->count; }
};

TEST_F(SelectRecord, OneMatchAnswersItsRecordWithoutADialog) {
    ScriptedResponder responder;
    InProcess([&] {
        AddRecords({5, 7, 9});
        TypedValue seven = Long(7), none = Long(8);
        EXPECT_EQ(RelateOneWithChoice(1, 1, 3, &seven), 1);
        EXPECT_EQ(SelectionCount(), 1);
        EXPECT_EQ(RelateOneWithChoice(1, 1, 3, &none), -1);
        EXPECT_EQ(SelectionCount(), 0);
    });
    EXPECT_TRUE(responder.shown.empty());
}

// What answers -1 at once, and what takes the first record without asking.
TEST_F(SelectRecord, TheFieldItsIndexAndTheFieldToShowDecideWhetherToAsk) {
    ScriptedResponder responder;
    InProcess([&] {
        AddRecords({3, 4, 4, 4, 6});
        TypedValue four = Long(4);
        // A first field of -1 never asks: the first record of the selection.
        EXPECT_EQ(RelateOneWithChoice(1, 1, -1, &four), 1);
        EXPECT_EQ(SelectionCount(), 3);
        // An unindexed field, or one whose index is being rebuilt (bit 9).
        for (uint16_t flags : {uint16_t(0), uint16_t(kFieldIndexed | kFieldRebuildIndex)}) {
            SCOPED_TRACE(flags);
            uint16_t saved = FlagsOfField(1);
            FlagsOfField(1) = flags;
            EXPECT_EQ(RelateOneWithChoice(1, 1, 3, &four), -1);
            FlagsOfField(1) = saved;
        }
        // An index that cannot be claimed empties the selection.
        uint8_t* descriptor = FieldDescriptorOf(GetTableDefinition(1), 1);
        int16_t index = 0, busy = 9000;
        std::memcpy(&index, descriptor + kFieldIndexNumber, 2);
        std::memcpy(descriptor + kFieldIndexNumber, &busy, 2);
        EXPECT_EQ(RelateOneWithChoice(1, 1, 3, &four), -1);
        EXPECT_EQ(SelectionCount(), 0);
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 1) + kFieldIndexNumber, &index, 2);
        // A value of another type than the field's finds nothing.
        TypedValue text = Alpha("4");
        EXPECT_EQ(RelateOneWithChoice(1, 1, 3, &text), -1);
    });
    EXPECT_TRUE(responder.shown.empty());
}

// Several matches with a field to show ask; 1500 of them show 1000 lines
// with the count and the warning.
TEST_F(SelectRecord, ManyMatchesAreOfferedCutToAThousandLines) {
    ScriptedResponder responder;
    responder.answers = {"", ""};
    // The lines of the list the dialog shows (the newest live list).
    std::vector<int32_t> lines;
    responder.edit = [&](win32::EngineDialog* dialog) {
        if (lines.empty()) {
            EXPECT_TRUE(SaveDialogScreenshot(*dialog));
        }
        int32_t n = 0;
        for (HierItem item = LiveHierLists ? LiveHierLists->firstItem : 0; item; item = HierItemPtr(item)->next) ++n;
        lines.push_back(n);
    };
    InProcess([&] {
        AddRecords(std::vector<int32_t>(1500, 42));
        AddRecords({41, 43, 41});
        TypedValue value = Long(42), two = Long(41);
        EXPECT_EQ(RelateOneWithChoice(1, 1, 0, &value), -1) << "cancelled";
        EXPECT_EQ(SelectionCount(), 1500);
        // A field entry waiting on the lookup learns that the user declined.
        gRelatedLookup = RelatedLookupState{true, false, 1, 0, 1};
        EXPECT_EQ(RelateOneWithChoice(1, 1, 3, &two), -1);
        EXPECT_TRUE(gRelatedLookup.cancelled);
        gRelatedLookup = RelatedLookupState{};
        EXPECT_EQ(SelectionCount(), 2);
    });
    ASSERT_EQ(responder.shown.size(), 2u);
    const win32::EngineDialog& shown = responder.shown[0];
    EXPECT_EQ(shown.name, "Select Record");
    EXPECT_EQ(Text(responder, 0, "vNbRecords"), "1500");
    uint8_t warning[256];
    GetIndexedString(warning, 852, 51);
    ASSERT_GT(warning[0], 0);
    EXPECT_EQ(Text(responder, 0, "vWarning"), std::string(reinterpret_cast<char*>(warning + 1), warning[0]));
    EXPECT_EQ(lines[0], 1000);
    EXPECT_EQ(Text(responder, 1, "vNbRecords"), "2");
    EXPECT_EQ(lines[1], 2);
    EXPECT_EQ(Text(responder, 1, "vWarning"), "");
}

// As a user would: a click on the second line of "tRecords", then Return.
// The window shows the table's title and the clicked line highlighted; the
// answer is that line's record.
TEST_F(SelectRecord, AClickOnTheSecondLineThenReturnChoosesItsRecord) {
    ScriptedResponder responder;
    struct Seen {
        bool laidOut = false, titleDrawn = false, okInside = false, okFramed = false;
        uint32_t background = 0, rows[3] = {0, 0, 0};
    } seen;
    int asks = 0;
    responder.edit = [&](win32::EngineDialog* dialog) {
        dialog->runOnEvents = true;
        WindowPtr window = TbxWindowFromReference(dialog->window);
        HierList* list = LiveHierLists;
        ASSERT_TRUE(window && list);
        const Surface* pixels = TbxPortSurface(window);
        ASSERT_NE(pixels, nullptr);
        const Point origin = WindowOriginOnScreen(window);
        const int16_t height = list->lineHeight;
        const Rect content = list->contentRect;
        // The middle of line n, in the window's coordinates.
        auto lineMiddle = [&](int n) { return int16_t(content.top + height * (n - 1) + height / 2); };
        if (++asks == 1) {
            seen.laidOut = height > 0 && list->visibleLineCount >= 3;
            ASSERT_TRUE(seen.laidOut) << "the list is laid out before the dialog is asked";
            ToolboxEvent click{};
            // Without a frame window the dialog is centred on an empty
            // area and starts left of the screen: the click goes on the
            // line's part that is on it.
            const int16_t left = int16_t(std::max<int32_t>(content.left + origin.h, 0) + 20);
            ASSERT_LT(left, content.right + origin.h);
            click.where = Point{int16_t(lineMiddle(2) + origin.v), left};
            click.kind = kMouseDown;
            EventQueueSetMouse(click.where);
            EventQueuePost(click);
            click.kind = kMouseUp;
            click.modifiers = kButtonUp;
            EventQueuePost(click);
            return;
        }
        // The title: dark pixels inside the object that shows "vTitre".
        for (const auto& [name, r] : dialog->objects) {
            if (name != "vTitre") continue;
            for (int32_t y = r.top - origin.v; y < r.bottom - origin.v; ++y)
                for (int32_t x = r.left - origin.h; x < r.right - origin.h; ++x)
                    if (pixels->Contains(x, y) && (pixels->Row(y)[x] & 0xFF) < 0x80) seen.titleDrawn = true;
        }
        // The OK button lies whole inside the window, its frame drawn at
        // its right edge.
        for (const auto& [name, r] : dialog->objects) {
            if (name != "bOK") continue;
            const int32_t right = r.right - origin.h - 1, middle = (r.top + r.bottom) / 2 - origin.v;
            seen.okInside = r.left - origin.h >= 0 && right < pixels->width && r.bottom - origin.v <= pixels->height;
            seen.okFramed = seen.okInside && (pixels->Row(middle)[right] & 0xFF) < 0x80;
        }
        // Each line's colour near its right end, where no text reaches.
        const int32_t x = content.right - 4;
        for (int n = 1; n <= 3; ++n) seen.rows[n - 1] = pixels->Row(lineMiddle(n))[x];
        seen.background = pixels->Row(content.bottom - 2)[x];
        EXPECT_TRUE(SaveDialogScreenshot(*dialog));
        ToolboxEvent key{};
        key.kind = kKeyDown;
        key.message = 13;
        EventQueuePost(key);
    };
    // The table's name is its title.
    ASSERT_EQ(gStructure.tableNames, 0u);
    gStructure.tableNames = TbxNewHandleClear(kTableNameSlotSize);
    std::memcpy(TbxDeref(gStructure.tableNames), "\011Customers", 10);
    int32_t chosen = -2, second = -3;
    InProcess([&] {
        AddRecords({5, 7, 7, 7, 9});
        TypedValue seven = Long(7);
        chosen = RelateOneWithChoice(1, 1, 3, &seven);
        second = GetSelectedRecordNumber(1, 1);
    });
    TbxDisposeHandle(gStructure.tableNames);
    gStructure.tableNames = 0;
    EXPECT_EQ(asks, 2);
    ASSERT_EQ(responder.shown.size(), 2u);
    EXPECT_EQ(responder.shown[1].numbers["tRecords"], 2) << "the clicked line is selected";
    EXPECT_EQ(chosen, second);
    EXPECT_EQ(chosen, 2) << "records 1 to 3 hold 7";
    EXPECT_EQ(Text(responder, 1, "vTitre"), "Customers");
    EXPECT_TRUE(seen.titleDrawn);
    EXPECT_TRUE(seen.okInside);
    EXPECT_TRUE(seen.okFramed);
    EXPECT_EQ(seen.rows[0], seen.background);
    EXPECT_NE(seen.rows[1], seen.background) << "the second line is highlighted";
    EXPECT_EQ(seen.rows[2], seen.background);
}

// The list has the keyboard as the dialog opens: Return pressed at once
// accepts the selected line, and the responder reads one line per record
// although their texts are drawn, not held.
TEST_F(SelectRecord, ReturnRightAfterOpeningAcceptsTheSelectedLine) {
    ScriptedResponder responder;
    int asks = 0;
    bool listHasFocus = false;
    responder.edit = [&](win32::EngineDialog* dialog) {
        if (++asks > 1) return;
        listHasFocus = LiveHierLists != nullptr;
        dialog->runOnEvents = true;
        ToolboxEvent key{};
        key.kind = kKeyDown;
        key.message = 13;
        EventQueuePost(key);
    };
    int32_t chosen = -2, first = -3;
    InProcess([&] {
        AddRecords({5, 7, 7, 7, 9});
        TypedValue seven = Long(7);
        chosen = RelateOneWithChoice(1, 1, 3, &seven);
        first = GetSelectedRecordNumber(0, 1);
    });
    EXPECT_TRUE(listHasFocus);
    EXPECT_EQ(asks, 1) << "Return ended the dialog";
    ASSERT_EQ(responder.shown.size(), 1u);
    EXPECT_EQ(responder.shown[0].texts["tRecords"], "\r\r") << "three lines, their texts drawn";
    EXPECT_EQ(chosen, first) << "the selected line is the first";
    EXPECT_EQ(chosen, 1);
}

TEST_F(SelectRecord, AValueThatIsOnlyTheWildcardSelectsEveryRecord) {
    InProcess([&] {
        AddRecords({1, 2, 3, 4});
        // The alpha field s gets an index of its own for the search.
        TypedValue wildcard = Alpha("@");
        uint16_t saved = FlagsOfField(3);
        FlagsOfField(3) = kFieldIndexed;
        EXPECT_EQ(RelateOneWithChoice(3, 1, -1, &wildcard), 0);
        EXPECT_EQ(SelectionCount(), 4);
        FlagsOfField(3) = saved;
    });
}

// --- Geometry ---

TEST(SelectRecordGeometry, ColumnWidthsFollowTheFieldsType) {
    ASSERT_TRUE(crash::StartEngine(1024 * 1024, true));
    Handle definition = GetTableDefinition(1);
    // k long, r real, s alpha 20, t text; then the other types by hand.
    struct Case {
        uint8_t type;
        int16_t units;
    } cases[] = {{kFieldLong, 9},  {kFieldReal, 10}, {kFieldText, 80},    {kFieldDate, 12}, {kFieldBoolean, 9},
                 {kFieldTime, 9},  {kFieldInteger, 5}, {kFieldPicture, 10}, {kFieldEightByte, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        FieldDescriptorOf(definition, 2)[kFieldType] = c.type;
        EXPECT_EQ(SelectRecordColumnWidth(definition, 2, 6), c.units * 6);
    }
    EXPECT_EQ(SelectRecordColumnWidth(definition, 3, 6), 20 * 6) << "alpha: its declared length";
    EXPECT_EQ(SelectRecordColumnWidth(definition, 9, 6), 0) << "no such field";
    EXPECT_EQ(SelectRecordCharWidth(9), 6);
    crash::CloseDataFile();
}

TEST(SelectRecordGeometry, TheWindowIsBetween240And600WideAndPlacedInTheArea) {
    struct Case {
        int16_t first, second, width;
    } cases[] = {{54, 0, 240},      {100, 50, 256},   {300, 180, 586},
                 {300, 200, 600},   {32000, 700, 240}, {0, 0, 240}};
    for (const Case& c : cases) EXPECT_EQ(SelectRecordWindowWidth(c.first, c.second), c.width) << c.first;
    Rect area{30, 0, 800, 1000}, window{};
    PlaceSelectRecordWindow(&area, 300, &window);
    EXPECT_EQ(window.left, 350);
    EXPECT_EQ(window.right, 650);
    EXPECT_EQ(window.top, 30 + (770 - 280) / 3 + 20);
    EXPECT_EQ(window.bottom - window.top, 260);
    // A short area: at least a title bar and 40 below its top.
    Rect small{0, 0, 200, 400};
    PlaceSelectRecordWindow(&small, 240, &window);
    EXPECT_EQ(window.top, 60);
}

} // namespace
