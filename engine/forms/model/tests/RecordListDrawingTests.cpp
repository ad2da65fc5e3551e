// A record list over a real selection: the fast path and its cache replay,
// the choice of path, page and arrow scrolling, and the empty-list picture.
// Records come from the record command fixture's data file.
#include "engine/services/EngineGlobals.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/looks/Looks.h"

#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/commands/tests/RecordCommandFixture.h"
#include "engine/util/Runtime.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/tests/GoldenImages.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int16_t kHeader = 20, kLine = 17, kFooter = 20;
constexpr int32_t kOrders = 40;
const Rect kList{0, 0, 300, 400};

class RecordListDrawing : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Orders",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"paid", kFieldBoolean, 0, 0}}}};
    }
    void SetUp() override {
        RecordCommandTest::SetUp();
        // Look 1 draws the list's background white.
        SelectLook(0);
        for (int32_t i = 1; i <= kOrders; ++i) NewOrder(i, "Order " + std::to_string(i), i * 2.5);
        InProcess([] { SelectAllRecords(1); });
        Rect bounds{40, 40, int16_t(40 + kList.bottom), int16_t(40 + kList.right)};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\006Orders"), true, 0,
                               InFrontOfAll(), false, 0);
        TbxSetPort(window_);
        form_ = NewFormRecord();
        SetFormLastPage(form_, 1);
        AddField(1, Rect{kHeader, 4, int16_t(kHeader + kLine), 60});
        AddField(2, Rect{kHeader, 70, int16_t(kHeader + kLine), 250});
        Rect bar{300, 0, 316, 400};
        horizontal_ = TbxNewControl(window_, &bar, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 400, 16, 0);
        Rect side{0, 384, 300, 400};
        vertical_ = TbxNewControl(window_, &side, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 100, 16, 0);
        InProcess([&] {
            ResetRecordLists();
            RecordListState* s = CurrentRecordListState();
            s->ListRect = kList;
            s->HeaderHeight = kHeader;
            s->LineHeight = kLine;
            s->FooterHeight = kFooter;
            s->TotalHeight = kOrders * kLine;
            s->ContentWidth = 600;
            s->ListForm = form_;
            s->ScrollingEnabled = 1;
            s->VerticalBar = vertical_;
            s->HorizontalBar = horizontal_;
        });
    }
    void TearDown() override {
        InProcess([] { ResetRecordLists(); });
        ResetCurrentLook();
        gShell.userEnvironment = 0;
        TbxSetPort(nullptr);
        TbxDisposeWindow(window_);
        DisposeFormObject(form_);
        RecordCommandTest::TearDown();
    }
    Handle AddField(int16_t field, Rect rect) {
        Handle h = NewFieldObjectRecord();
        auto* f = FormObjectAs<FieldObjectRecord>(h);
        f->field = field;
        f->size = 12;
        f->foreColor = -1; // the look's text and background colours
        f->backColor = -2;
        f->header.rect = rect;
        AppendFormObject(form_, 1, h);
        return h;
    }
    // Runs fn in the test process with the list window's port current.
    void InList(const std::function<void()>& fn) {
        InProcess([&] {
            TbxSetPort(window_);
            fn();
        });
    }
    void Redraw() {
        InList([] { RedrawRecordList(1, &kList, true, false); });
    }
    std::vector<uint32_t> Pixels() const { return TbxPortSurface(window_)->pixels; }
    void Clear() {
        Rect all = window_->portRect;
        TbxEraseRect(&all);
    }
    // Rows of the slot that hold ink.
    bool SlotInked(int32_t slot) const {
        const Surface* s = TbxPortSurface(window_);
        const int top = kHeader + slot * kLine;
        for (int y = top; y < top + kLine; ++y)
            for (int x = 0; x < 250; ++x)
                if (s->At(x, y) != 0xFFFFFF) return true;
        return false;
    }
    WindowPtr window_ = nullptr;
    Handle form_ = 0;
    Handle horizontal_ = 0, vertical_ = 0;
};

TEST_F(RecordListDrawing, ACacheReplayDrawsTheSameLinesWithoutLoadingOrRunning) {
    Redraw();
    const int32_t visible = (kList.bottom - kHeader - kFooter + kLine - 1) / kLine;
    EXPECT_EQ(gRecordLists.recordLoads, visible) << "one load per visible line";
    EXPECT_TRUE(SlotInked(0));
    EXPECT_TRUE(SlotInked(visible - 1));
    // The template's background between the values stays.
    EXPECT_EQ(TbxPortSurface(window_)->At(65, kHeader + 8), 0xFFFFFFu);
    const std::vector<uint32_t> plain = Pixels();

    Handle cache = NewLineValueCache();
    InProcess([&] { CurrentRecordListState()->CurrentCache = cache; });
    Clear();
    Redraw();
    EXPECT_EQ(CountLineValueTables(cache), 2 + visible) << "header, footer and a table per line";
    EXPECT_EQ(Pixels(), plain) << "filling draws as before";

    RewindLineValueCache(cache);
    gRecordLists.recordLoads = 0;
    gRecordLists.methodRuns = 0;
    Clear();
    Redraw();
    EXPECT_EQ(gRecordLists.recordLoads, 0);
    EXPECT_EQ(gRecordLists.methodRuns, 0);
    EXPECT_EQ(Pixels(), plain) << "the replay shows the same lines";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/record_list.png"));
    InProcess([&] { CurrentRecordListState()->CurrentCache = 0; });
    DisposeLineValueCaches(cache);
}

// A scrolled list's cache holds the lines in view from its first one: the
// replay shows all of them, a page down as near the end, where fewer remain.
TEST_F(RecordListDrawing, ACacheReplayOfAScrolledListShowsEveryLineItKept) {
    for (const int32_t first : {5, kOrders - 3}) {
        SCOPED_TRACE(first);
        Handle cache = NewLineValueCache();
        InProcess([&] {
            CurrentRecordListState()->CurrentCache = cache;
            CurrentRecordListState()->ScrollTop = first * kLine;
        });
        Clear();
        Redraw();
        const std::vector<uint32_t> filled = Pixels();
        EXPECT_TRUE(SlotInked(0));
        EXPECT_TRUE(SlotInked(2));
        RewindLineValueCache(cache);
        gRecordLists.recordLoads = 0;
        Clear();
        Redraw();
        EXPECT_EQ(gRecordLists.recordLoads, 0) << "a replay";
        EXPECT_EQ(Pixels(), filled) << "the replay shows the lines the filling drew";
        InProcess([&] {
            CurrentRecordListState()->CurrentCache = 0;
            CurrentRecordListState()->ScrollTop = 0;
        });
        DisposeLineValueCaches(cache);
    }
}

// The fast path draws the detail band's fixed objects once and copies them
// into every slot before the values go in.
TEST_F(RecordListDrawing, TheFastPathRepeatsTheLineTemplateInEverySlot) {
    Handle mark = NewShapeObjectRecord();
    auto* shape = FormObjectAs<ShapeObjectRecord>(mark);
    shape->header.rect = Rect{int16_t(kHeader + 4), 260, int16_t(kHeader + kLine - 4), 280};
    shape->penWidth = shape->penHeight = 1;
    shape->fill = 1;
    std::memset(shape->fillPattern, 0xFF, 8);
    std::memset(shape->framePattern, 0xFF, 8);
    shape->foreColor = -1;
    shape->backColor = -2;
    AppendFormObject(form_, 1, mark);
    Handle cache = NewLineValueCache();
    InList([&] {
        CurrentRecordListState()->CurrentCache = cache;
        RedrawRecordList(1, &kList, true, false);
        CurrentRecordListState()->CurrentCache = 0;
    });
    EXPECT_GT(CountLineValueTables(cache), 0) << "the fast path";
    DisposeLineValueCaches(cache);
    const int32_t visible = (kList.bottom - kHeader - kFooter) / kLine;
    for (int32_t slot = 0; slot < visible; ++slot)
        EXPECT_NE(TbxPortSurface(window_)->At(270, kHeader + slot * kLine + kLine / 2), 0xFFFFFFu) << "slot " << slot;
}

TEST_F(RecordListDrawing, ABooleanFieldInTheDetailBandNeedsFullDrawing) {
    bool full = true;
    InProcess([&] { DetailAreaNeedsFullDrawing(&full, 1); });
    EXPECT_FALSE(full);
    Handle paid = AddField(4, Rect{kHeader, 260, int16_t(kHeader + kLine), 280});
    InProcess([&] { DetailAreaNeedsFullDrawing(&full, 1); });
    EXPECT_TRUE(full);
    FormObjectOf(paid)->rect = Rect{0, 260, kHeader, 280}; // moved into the header
    InProcess([&] { DetailAreaNeedsFullDrawing(&full, 1); });
    EXPECT_FALSE(full);
    // The path shows in the cache: only the fast path fills one. An area
    // shorter than one line takes the general path too.
    const struct {
        bool boolean;
        int16_t bottom;
        bool fast;
    } cases[] = {{false, kList.bottom, true}, {true, kList.bottom, false}, {false, kHeader + kFooter + kLine - 1, false}};
    for (const auto& c : cases) {
        FormObjectOf(paid)->rect = c.boolean ? Rect{kHeader, 260, int16_t(kHeader + kLine), 280} : Rect{0, 260, kHeader, 280};
        const Rect list{0, 0, c.bottom, kList.right};
        Handle cache = NewLineValueCache();
        gRecordLists.recordLoads = 0;
        InList([&] {
            CurrentRecordListState()->CurrentCache = cache;
            RedrawRecordList(1, &list, true, false);
            CurrentRecordListState()->CurrentCache = 0;
        });
        EXPECT_EQ(CountLineValueTables(cache) > 0, c.fast) << c.boolean << " " << c.bottom;
        EXPECT_GT(gRecordLists.recordLoads, 0) << "lines are drawn from their records";
        EXPECT_TRUE(SlotInked(0));
        DisposeLineValueCaches(cache);
    }
}

TEST_F(RecordListDrawing, PageDownStopsOneLineBeforeTheEnd) {
    const struct {
        int32_t from, to;
    } cases[] = {
        {0, 255},                                           // one page of 15 whole lines
        {kOrders * kLine - 10 * kLine, kOrders * kLine - kLine}, // would pass the end
        {kOrders * kLine - 15 * kLine, kOrders * kLine},    // ends exactly there
    };
    for (const auto& c : cases) {
        int32_t top = -1;
        InList([&] {
            CurrentRecordListState()->ScrollTop = c.from;
            ScrollRecordList(vertical_, 23, 1, &kList, vertical_, horizontal_, nullptr);
            top = CurrentRecordListState()->ScrollTop;
        });
        EXPECT_EQ(top, c.to) << "from " << c.from;
        EXPECT_EQ(TbxGetControlMaximum(vertical_), kOrders);
    }
}

// A selection made smaller under a scrolled list: the list shows its
// records again, from where scrolling down would have stopped.
TEST_F(RecordListDrawing, ASmallerSelectionUnderAScrolledListShowsItsRecords) {
    const struct {
        int32_t keep, top;
    } cases[] = {{1, 0}, {3, 2 * kLine}, {kOrders, 30 * kLine}};
    for (const auto& c : cases) {
        InProcess([] { SelectAllRecords(1); });
        InProcess([&] { ReduceSelection(1, c.keep); });
        int32_t top = -1;
        InList([&] {
            CurrentRecordListState()->ScrollTop = 30 * kLine;
            RedrawRecordList(1, &kList, true, false);
            top = CurrentRecordListState()->ScrollTop;
        });
        EXPECT_EQ(top, c.top) << c.keep << " records";
        EXPECT_TRUE(SlotInked(0)) << c.keep << " records";
    }
}

TEST_F(RecordListDrawing, TheLeftArrowStepsByWhatIsLeftAndDropsTheCache) {
    const struct {
        int16_t from, to;
    } cases[] = {{4, 0}, {0, 0}, {25, 15}};
    for (const auto& c : cases) {
        gRecordLists.userListCache = NewLineValueCache();
        int16_t left = -1;
        InList([&] {
            CurrentRecordListState()->ScrollLeft = c.from;
            TbxSetControlValue(horizontal_, c.from);
            ScrollRecordList(horizontal_, 20, 1, &kList, vertical_, horizontal_, nullptr);
            left = CurrentRecordListState()->ScrollLeft;
        });
        EXPECT_EQ(left, c.to) << "from " << c.from;
        EXPECT_EQ(TbxGetControlValue(horizontal_), c.to);
        EXPECT_EQ(gRecordLists.userListCache, Handle(0)) << "any horizontal part drops the cache";
    }
}

TEST_F(RecordListDrawing, AnEmptySelectionShowsThePictureUnlessASortBracketsIt) {
    gShell.userEnvironment = 1;
    InProcess([] { ReduceSelection(1, 0); });
    const Surface* s = TbxPortSurface(window_);
    const int cx = (kList.left + kList.right) / 2, cy = (kList.top + kList.bottom) / 2;
    InList([] {
        const bool busy = ActivateListScrollBarsOnce();
        RedrawRecordList(1, &kList, true, false);
        RestoreListScrollBars(busy);
    });
    EXPECT_EQ(s->At(cx, cy), 0xFFFFFFu) << "no picture inside the bracket";
    Redraw();
    EXPECT_EQ(s->At(cx, cy), 0x888888u) << "picture 1982, centred";
    EXPECT_EQ(gRecordLists.recordLoads, 0);
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/empty_record_list.png"));
}

TEST_F(RecordListDrawing, TenThousandRecordsShowThirtyLinesTwoHighlightedAndTheCountsInTheTitle) {
    constexpr int32_t kMany = 10000;
    constexpr int16_t kVisible = 30;
    for (int32_t i = kOrders + 1; i <= kMany; ++i) NewOrder(i, "Order " + std::to_string(i), i * 2.5);
    gShell.userEnvironment = 1;
    const Rect list{0, 0, int16_t(kHeader + kVisible * kLine + kFooter), 400};
    Rect bounds{30, 420, int16_t(30 + list.bottom), int16_t(420 + list.right)};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\006Orders"), true, 0,
                                    InFrontOfAll(), false, 0);
    // The header's titles and the footer's rule.
    auto text = [&](const char* title, Rect rect) {
        Handle h = NewFormObjectOfType(kTextObjectType);
        auto* t = FormObjectAs<TextObjectRecord>(h);
        t->header.rect = rect;
        t->size = 12;
        t->face = 1;
        t->foreColor = -1;
        t->backColor = -2;
        t->textLength = int16_t(std::strlen(title));
        t->text = TbxNewHandle(t->textLength);
        std::memcpy(TbxDeref(FormObjectAs<TextObjectRecord>(h)->text), title, std::strlen(title));
        AppendFormObject(form_, 1, h);
    };
    text("Id", Rect{2, 4, 18, 60});
    text("Name", Rect{2, 70, 18, 250});
    InProcess([&] {
        SelectAllRecords(1);
        HighlightRecord(GetSelectedRecordNumber(2, 1), 1);
        HighlightRecord(GetSelectedRecordNumber(5, 1), 1);
        RecordListState* s = CurrentRecordListState();
        s->ListRect = list;
        s->TotalHeight = kMany * kLine;
        TbxSetPort(window);
        Rect all = window->portRect;
        TbxEraseRect(&all);
        RedrawRecordList(1, &list, true, false);
    });
    uint8_t title[256];
    TbxGetWTitle(window, title);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "Orders: 10000 of 10000");
    const Surface* surface = TbxPortSurface(window);
    auto inverted = [&](int32_t slot) { return surface->At(300, kHeader + slot * kLine + kLine / 2) != 0xFFFFFFu; };
    EXPECT_TRUE(inverted(2));
    EXPECT_TRUE(inverted(5));
    EXPECT_FALSE(inverted(3));
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window, dir + "/record_list_10000.png"));
    InProcess([] { ClearTableBitmaps(1); });
    TbxDisposeWindow(window);
    TbxSetPort(window_);
}

// Every way the list reaches the window (a redraw, a replay, lines scrolled
// in either way, a page) against committed images: with a window whose
// background is not white, highlighted lines, a fixed object and texts in
// header and footer, and a last slot cut by the footer, each buffered band
// must start from the same port state and show the same pixels.
TEST_F(RecordListDrawing, EveryRedrawAndScrollMatchesItsImage) {
    auto text = [&](const char* words, Rect rect) {
        Handle h = NewFormObjectOfType(kTextObjectType);
        auto* t = FormObjectAs<TextObjectRecord>(h);
        t->header.rect = rect;
        t->size = 12;
        t->foreColor = -1;
        t->backColor = -2;
        t->textLength = int16_t(std::strlen(words));
        t->text = TbxNewHandle(t->textLength);
        std::memcpy(TbxDeref(FormObjectAs<TextObjectRecord>(h)->text), words, std::strlen(words));
        AppendFormObject(form_, 1, h);
    };
    text("Id", Rect{2, 4, 18, 60});
    text("Total", Rect{int16_t(kHeader + kLine + 2), 4, int16_t(kHeader + kLine + 18), 120});
    Handle mark = NewShapeObjectRecord();
    auto* shape = FormObjectAs<ShapeObjectRecord>(mark);
    shape->header.rect = Rect{int16_t(kHeader + 4), 260, int16_t(kHeader + kLine - 4), 280};
    shape->penWidth = shape->penHeight = 1;
    std::memset(shape->framePattern, 0xFF, 8);
    shape->foreColor = -1;
    shape->backColor = -2;
    AppendFormObject(form_, 1, mark);
    InProcess([] {
        HighlightRecord(GetSelectedRecordNumber(1, 1), 1);
        HighlightRecord(GetSelectedRecordNumber(16, 1), 1);
    });
    const RGBColor cream{65535, 62000, 52000}, black{0, 0, 0};
    auto expectImage = [&](const std::string& name) {
        ExpectGoldenImage(QZ_GOLDEN_DIR, name, *TbxPortSurface(window_),
                          [&](const std::string& path) { return SavePortPng(window_, path); });
    };
    Handle cache = NewLineValueCache();
    // Without a header band the footer's buffer is the first one made, from
    // the window's own colours.
    auto noHeader = [] {
        RecordListState* s = CurrentRecordListState();
        s->HeaderHeight = 0;
        s->LineHeight = kHeader + kLine;
        s->ScrollTop = 0;
        RedrawRecordList(1, &kList, true, false);
    };
    // A line area of whole lines, and a (hidden) plug-in area in the line:
    // the slot below the last line is empty, and each line scrolled in is
    // drawn on its own.
    const Rect kExact{0, 0, int16_t(kHeader + 15 * kLine + kFooter), 400};
    auto exactFit = [&] {
        Handle area = NewActiveObjectRecord();
        FormObjectAs<ActiveObjectRecord>(area)->kind = kPluginAreaKind;
        FormObjectOf(area)->rect = Rect{kHeader, 300, int16_t(kHeader + kLine), 310};
        FormObjectOf(area)->hidden = 1;
        AppendFormObject(form_, 1, area);
        RecordListState* s = CurrentRecordListState();
        s->HeaderHeight = kHeader;
        s->LineHeight = kLine;
        s->ScrollTop = 0;
        RedrawRecordList(1, &kExact, true, false);
    };
    const struct {
        const char* image;
        bool erase;
        std::function<void()> act;
    } steps[] = {
        {"record_list_redraw", true, [] { RedrawRecordList(1, &kList, true, false); }},
        {"record_list_redraw", true,
         [&] {
             CurrentRecordListState()->CurrentCache = cache;
             RedrawRecordList(1, &kList, true, false);
         }},
        {"record_list_redraw", true,
         [&] {
             RewindLineValueCache(cache);
             RedrawRecordList(1, &kList, true, false);
             CurrentRecordListState()->CurrentCache = 0;
         }},
        {"record_list_line_down", false, [&] { ScrollRecordList(vertical_, 21, 1, &kList, vertical_, horizontal_, nullptr); }},
        {"record_list_lines_down", false, [&] { ScrollRecordList(vertical_, 21, 1, &kList, vertical_, horizontal_, nullptr); }},
        {"record_list_line_up", false, [&] { ScrollRecordList(vertical_, 20, 1, &kList, vertical_, horizontal_, nullptr); }},
        {"record_list_page_down", false, [&] { ScrollRecordList(vertical_, 23, 1, &kList, vertical_, horizontal_, nullptr); }},
        {"record_list_no_header", true, noHeader},
        {"record_list_exact", true, exactFit},
        {"record_list_exact_line_down", false,
         [&] { ScrollRecordList(vertical_, 21, 1, &kExact, vertical_, horizontal_, nullptr); }},
        {"record_list_exact_lines_down", false,
         [&] { ScrollRecordList(vertical_, 21, 1, &kExact, vertical_, horizontal_, nullptr); }},
    };
    // A buffer reuses the pixels of the one let go before it: a world of red
    // let go before each step shows any pixel a buffer leaves unpainted.
    auto poisonBuffers = [] {
        GWorldPtr world = nullptr;
        const Rect large{0, 0, 300, 400};
        ASSERT_EQ(TbxNewGWorld(&world, 32, &large), 0);
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(world);
        const RGBColor red{65535, 0, 0};
        TbxRGBForeColor(&red);
        TbxPaintRect(&large);
        TbxSetPort(saved);
        TbxDisposeGWorld(world);
    };
    for (const auto& step : steps) {
        InList([&] {
            poisonBuffers();
            TbxRGBForeColor(&black);
            TbxRGBBackColor(&cream);
            if (step.erase) {
                Rect all = window_->portRect;
                TbxEraseRect(&all);
            }
            step.act();
        });
        SCOPED_TRACE(step.image);
        expectImage(step.image);
    }
    DisposeLineValueCaches(cache);
    InProcess([] { ClearTableBitmaps(1); });
}

// A list placed at an offset that is no multiple of anything, running past
// the window's bottom and right edges, with patterns whose phase shows where
// they were laid, a value object overlapped by a later object and one laid
// over a pattern: each buffer is sized to its own band, and what reaches
// the window is the same pixel for pixel, through redraws, replays and
// every scroll.
TEST_F(RecordListDrawing, BandBuffersAtAnOddOffsetMatchTheirImages) {
    const Rect kOdd{13, 5, 313, 405};
    auto patterned = [&](Rect rect, const uint8_t (&rows)[8]) {
        Handle h = NewShapeObjectRecord();
        auto* shape = FormObjectAs<ShapeObjectRecord>(h);
        shape->header.rect = rect;
        shape->penWidth = shape->penHeight = 1;
        shape->fill = 1;
        std::memcpy(shape->fillPattern, rows, 8);
        std::memcpy(shape->framePattern, rows, 8);
        shape->foreColor = -1;
        shape->backColor = -2;
        AppendFormObject(form_, 1, h);
    };
    static const uint8_t kDiagonal[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    static const uint8_t kSteps[8] = {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1};
    // In the header, across the line (over the first field, which its
    // erase must wipe again in every line) and under a field laid on it.
    patterned(Rect{3, 7, 17, 97}, kSteps);
    patterned(Rect{int16_t(kHeader + 2), 30, int16_t(kHeader + kLine - 1), 330}, kDiagonal);
    AddField(1, Rect{int16_t(kHeader + 3), 290, int16_t(kHeader + kLine - 3), 350});
    // In the footer, which the window's edge cuts.
    patterned(Rect{int16_t(kHeader + kLine + 1), 3, int16_t(kHeader + kLine + 19), 403}, kSteps);
    InProcess([] {
        HighlightRecord(GetSelectedRecordNumber(2, 1), 1);
        HighlightRecord(GetSelectedRecordNumber(9, 1), 1);
    });
    Handle cache = NewLineValueCache();
    // Also from above and left of the window's corner.
    const Rect kAbove{-6, -3, 294, 397};
    auto scroll = [&](int16_t part, const Rect& list) {
        return [&, part] { ScrollRecordList(vertical_, part, 1, &list, vertical_, horizontal_, nullptr); };
    };
    const struct {
        const char* image;
        std::function<void()> act;
    } steps[] = {
        {"record_list_odd_redraw", [&] { RedrawRecordList(1, &kOdd, true, false); }},
        {"record_list_odd_redraw",
         [&] {
             CurrentRecordListState()->CurrentCache = cache;
             RedrawRecordList(1, &kOdd, true, false);
         }},
        {"record_list_odd_redraw",
         [&] {
             RewindLineValueCache(cache);
             RedrawRecordList(1, &kOdd, true, false);
             CurrentRecordListState()->CurrentCache = 0;
         }},
        {"record_list_odd_line_down", scroll(21, kOdd)},
        {"record_list_odd_lines_down", scroll(21, kOdd)},
        {"record_list_odd_line_up", scroll(20, kOdd)},
        {"record_list_odd_page_down", scroll(23, kOdd)},
        {"record_list_above_redraw", [&] { RedrawRecordList(1, &kAbove, true, false); }},
        {"record_list_above_line_down", scroll(21, kAbove)},
    };
    for (const auto& step : steps) {
        InList([&] {
            Rect all = window_->portRect;
            TbxEraseRect(&all);
            step.act();
        });
        SCOPED_TRACE(step.image);
        ExpectGoldenImage(QZ_GOLDEN_DIR, step.image, *TbxPortSurface(window_),
                          [&](const std::string& path) { return SavePortPng(window_, path); });
    }
    DisposeLineValueCaches(cache);
    InProcess([] { ClearTableBitmaps(1); });
}

// A line of values only: its template is one colour all over, which every
// slot shows before its values, in a window whose background is not white,
// with or without a footer and with highlighted lines.
TEST_F(RecordListDrawing, ALineOfValuesOnlyMatchesItsImages) {
    InProcess([] {
        HighlightRecord(GetSelectedRecordNumber(0, 1), 1);
        HighlightRecord(GetSelectedRecordNumber(7, 1), 1);
    });
    const RGBColor cream{65535, 62000, 52000}, black{0, 0, 0};
    const Rect kOdd{13, 5, 313, 405};
    const struct {
        const char* image;
        int16_t footer;
    } cases[] = {{"record_list_values_only", kFooter}, {"record_list_values_only_no_footer", 0}};
    for (const auto& c : cases) {
        InList([&] {
            CurrentRecordListState()->FooterHeight = c.footer;
            TbxRGBForeColor(&black);
            TbxRGBBackColor(&cream);
            Rect all = window_->portRect;
            TbxEraseRect(&all);
            RedrawRecordList(1, &kOdd, true, false);
        });
        SCOPED_TRACE(c.image);
        ExpectGoldenImage(QZ_GOLDEN_DIR, c.image, *TbxPortSurface(window_),
                          [&](const std::string& path) { return SavePortPng(window_, path); });
    }
    InProcess([] { ClearTableBitmaps(1); });
}

} // namespace
