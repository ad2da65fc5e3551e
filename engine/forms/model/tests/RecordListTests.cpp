// The record list's state, scroll scale, scroll-bar bracket, text fitting
// and line-value cache.
#include "engine/services/EngineGlobals.h"
#include "engine/forms/model/RecordLists.h"

#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises the record list in a fixture that starts two idle processes and clears the list state
// before and after a test. The scale, save and restore functions take no list argument: a test
// first writes the current process's RecordListState, or selects a process with RunInTestProcess,
// and then calls them. Text fitting measures in the current port, so a window, font and size come
// first. The line-value cache stands apart: it is filled table by table, rewound, and read forward
// in the same order.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
// Byte 0 holds the length and the text follows, so P("\003Fit") comes back as "Fit" and a length
// of 0 as an empty string.
std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class RecordLists : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(2);
        LoadFirstProcessState();
        ResetRecordLists();
    }
    void TearDown() override {
        ResetRecordLists();
        // The scroll-bar test sets this global to 1; clearing it here keeps the next test from
        // inheriting it.
        gShell.userEnvironment = 0;
        ClearTestProcesses();
        EngineText::TearDown();
    }
};

TEST_F(RecordLists, TheScaleKeepsTheBarWithinSixteenBits) {
    const struct {
        // The expected scales equal records / 16000, rounded down and at least 1: 15999 gives 1,
        // 32000 and 40000 give 2, 1000000 gives 62. The last case has a line height of 0, which
        // must yield 1 and not a division by zero.
        int32_t records, lineHeight, scale;
    } cases[] = {{40000, 17, 2}, {15999, 17, 1}, {32000, 18, 2}, {1000000, 18, 62}, {0, 17, 1}, {10, 0, 1}};
    for (const auto& c : cases) {
        RecordListState* s = CurrentRecordListState();
        s->LineHeight = c.lineHeight;
        s->TotalHeight = c.records * c.lineHeight;
        EXPECT_EQ(GetRecordListScrollScale(), c.scale) << c.records;
        // A control value is a signed 16-bit number, at most 32767; 1000000 / 62 is 16129.
        EXPECT_LE(c.records / GetRecordListScrollScale(), 32000) << c.records;
    }
}

TEST_F(RecordLists, EachProcessKeepsItsListAndOneSavedCopy) {
    RunInTestProcess(1, [] {
        RecordListState* s = CurrentRecordListState();
        s->LineHeight = 17;
        s->ScrollTop = 170;
        s->ScrollLeft = 4;
        // The saved copy must be independent of the live state: the writes through s that follow
        // may not reach it.
        SaveRecordListState();
        s->LineHeight = 20;
        s->ScrollTop = 0;
        s->ScrollLeft = 0;
    });
    // Process 1 holds a line height of 20 by now, so the 0 left by the reset shows that the
    // processes do not share a list.
    RunInTestProcess(2, [] { EXPECT_EQ(CurrentRecordListState()->LineHeight, 0) << "another process's list"; });
    RunInTestProcess(1, [] {
        RestoreRecordListState();
        const RecordListState* s = CurrentRecordListState();
        EXPECT_EQ(s->LineHeight, 17);
        EXPECT_EQ(s->ScrollTop, 170);
        EXPECT_EQ(s->ScrollLeft, 4);
    });
}

TEST_F(RecordLists, TheBusyBracketActsOnlyForTheUserProcessInTheUserEnvironment) {
    Rect bounds{50, 50, 250, 350};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, P("\004List"), true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(window);
    // Rect runs top, left, bottom, right: the bar is the 16-pixel strip at the right edge of a
    // window 300 wide.
    Rect barRect{0, 284, 200, 300};
    Handle bar = TbxNewControl(window, &barRect, P("\0"), true, 0, 0, 100, 16, 0);
    RunInTestProcess(1, [&] {
        RecordListState* s = CurrentRecordListState();
        s->VerticalBar = bar;
        s->BarsShown = 1;
        gShell.userEnvironment = 0;
        EXPECT_FALSE(ActivateListScrollBarsOnce());
        EXPECT_EQ(gRecordLists.scrollBarsBusy, 0) << "outside the user environment";
        gShell.userEnvironment = 1;
        // The result tells whether the bracket was already busy and goes back to
        // RestoreListScrollBars. The outermost call gets false, and only restoring with false
        // clears the busy flag and dims the bar (highlight 255); a nested pair passes true and
        // leaves both alone.
        EXPECT_FALSE(ActivateListScrollBarsOnce());
        EXPECT_EQ(TbxDerefAs<ControlRecord>(bar)->contrlHilite, 0);
        EXPECT_TRUE(ActivateListScrollBarsOnce()) << "nested: already busy";
        RestoreListScrollBars(true);
        EXPECT_EQ(gRecordLists.scrollBarsBusy, 1);
        RestoreListScrollBars(false);
        EXPECT_EQ(gRecordLists.scrollBarsBusy, 0);
        EXPECT_EQ(TbxDerefAs<ControlRecord>(bar)->contrlHilite, 255);
    });
    // The user environment is still 1 here, so the process alone decides. False is also the answer
    // of a successful first call, which is why the busy flag is checked afterwards.
    RunInTestProcess(2, [] { EXPECT_FALSE(ActivateListScrollBarsOnce()) << "not the user process"; });
    EXPECT_EQ(gRecordLists.scrollBarsBusy, 0);
    TbxSetPort(nullptr);
    TbxDisposeWindow(window);
}

TEST_F(RecordLists, FittingKeepsTextThatFitsAndEllipsizesTheRest) {
    Rect bounds{50, 50, 150, 250};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, P("\003Fit"), true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(window);
    TbxTextFont(0);
    TbxTextSize(12);
    const uint8_t* text = P("\021A long title text");
    const int16_t full = TbxStringWidth(text);
    const int16_t ellipsis = TbxCharWidth(kEllipsisCharacter);
    // This compares pointers: a text that fits is returned uncopied.
    EXPECT_EQ(FitTextToWidth(text, full), text) << "fits: the text itself";
    EXPECT_EQ(Str(FitTextToWidth(text, int16_t(ellipsis - 1))), "") << "narrower than the ellipsis";
    EXPECT_EQ(Str(FitTextToWidth(text, 0)), "");
    const uint8_t* cut = FitTextToWidth(text, int16_t(full / 2));
    ASSERT_GT(cut[0], 1);
    EXPECT_EQ(cut[cut[0]], kEllipsisCharacter);
    EXPECT_LE(TbxStringWidth(cut), full / 2);
    EXPECT_EQ(Str(cut).substr(0, size_t(cut[0] - 1)), Str(text).substr(0, size_t(cut[0] - 1)));
    // Two processes drawing in turn each get their own result when they copy
    // it before the next call.
    std::string first, second;
    RunInTestProcess(1, [&] { first = Str(FitTextToWidth(P("\012abcdefghij"), int16_t(full / 4))); });
    RunInTestProcess(2, [&] { second = Str(FitTextToWidth(P("\012zyxwvutsrq"), int16_t(full / 4))); });
    EXPECT_EQ(first[0], 'a');
    EXPECT_EQ(second[0], 'z');
    TbxSetPort(nullptr);
    TbxDisposeWindow(window);
}

TypedValue LongOf(int32_t n) {
    TypedValue v{};
    v.type = kLongValue;
    std::memcpy(v.payload, &n, 4);
    return v;
}

TEST_F(RecordLists, ACacheReplaysItsTablesInOrderWithTheirHighlights) {
    const int32_t handles = TbxLiveHandleCount();
    Handle cache = NewLineValueCache();
    ASSERT_TRUE(cache);
    EXPECT_TRUE(IsLineValueCacheFilling(cache));
    EXPECT_FALSE(AddVariableValueToLine(cache, nullptr, false));
    TypedValue v = LongOf(7);
    EXPECT_FALSE(AddVariableValueToLine(cache, &v, false)) << "no table yet";
    // Header, footer, then two lines; the second highlighted.
    for (int table = 0; table < 4; ++table) {
        // Table n takes n values of n * 10 + k, so the first stays empty and the fourth holds 30,
        // 31 and 32. Only k == 1 carries the highlight flag, which marks 21 and 31.
        ASSERT_TRUE(NewLineValueTable(cache));
        for (int k = 0; k < table; ++k) {
            TypedValue value = LongOf(table * 10 + k);
            ASSERT_TRUE(AddVariableValueToLine(cache, &value, k == 1));
        }
        if (table == 3) SetLineHighlight(cache, true);
    }
    // A text value is kept as a copy of its own.
    TypedValue text{};
    text.type = kTextValue;
    Handle chars = TbxNewHandle(5);
    std::memcpy(TbxDeref(chars), "hello", 5);
    // A text payload is a 16-bit length at offset 0 and a 4-byte handle at offset 2; the read-back
    // below uses the same offsets.
    const int16_t length = 5;
    std::memcpy(text.payload, &length, 2);
    std::memcpy(text.payload + 2, &chars, 4);
    ASSERT_TRUE(AddVariableValueToLine(cache, &text, false));
    TbxDisposeHandle(chars);
    EXPECT_EQ(CountLineValueTables(cache), 4);

    RewindLineValueCache(cache);
    EXPECT_FALSE(IsLineValueCacheFilling(cache));
    EXPECT_EQ(NextLineValue(cache, nullptr), nullptr) << "the header table is empty";
    NextLineValueTableRound(cache);
    // Starts as true so that the false expected below must have been written by the call.
    bool flag = true;
    const LineValueEntry* e = NextLineValue(cache, &flag);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, kLongValue);
    EXPECT_EQ(e->source, 0);
    EXPECT_FALSE(flag);
    NextLineValueTableRound(cache);
    NextLineValue(cache, nullptr);
    e = NextLineValue(cache, &flag);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(flag) << "bit 15 kept";
    EXPECT_FALSE(GetLineHighlight(cache));
    NextLineValueTableRound(cache);
    EXPECT_TRUE(GetLineHighlight(cache));
    // Skips 30, 31 and 32; the text was added while the fourth table was still the current one, so
    // it comes fourth.
    for (int k = 0; k < 3; ++k) ASSERT_NE(NextLineValue(cache, nullptr), nullptr);
    e = NextLineValue(cache, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, kTextValue);
    Handle kept;
    std::memcpy(&kept, e->value + 2, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(kept)), 5), "hello");
    EXPECT_EQ(NextLineValue(cache, nullptr), nullptr);
    NextLineValueTableRound(cache);
    EXPECT_EQ(NextLineValue(cache, nullptr), nullptr) << "past the last table";
    EXPECT_FALSE(GetLineHighlight(cache));
    DisposeLineValueCaches(cache);
    EXPECT_EQ(TbxLiveHandleCount(), handles) << "every copy released";
}

} // namespace
