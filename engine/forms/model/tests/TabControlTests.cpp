// Tab controls: the layout that keeps the selected tab in view, the cut tab
// before the arrows, the enable array and the clicks.
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/model/Forms.h"
#include "engine/services/ToolBar.h"
#include "engine/forms/lists/HierLists.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint8_t* kTabs = reinterpret_cast<const uint8_t*>("\005aTabs");
const uint8_t* kTabsEnable = reinterpret_cast<const uint8_t*>("\006aTabs_");

struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

class TabControls : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        object_ = NewActiveObjectRecord();
        ActiveObjectRecord* a = Record();
        a->kind = kTabControlKind;
        std::memcpy(a->variableName, kTabs, kTabs[0] + 1u);
        a->header.rect = Rect{10, 10, 110, 210};
        a->size = 12;
        Rect bounds{100, 100, 250, 350};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Tabs"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
    }
    void TearDown() override {
        SetDrawingRecording(false);
        DisposeFormObject(object_);
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        ClearTestProcesses();
        EngineText::TearDown();
    }
    ActiveObjectRecord* Record() { return FormObjectAs<ActiveObjectRecord>(object_); }
    static void Replace(const uint8_t* name, TypedValue* value) {
        TypedValue old{};
        FetchVariable(name, &old);
        StoreVariable(name, value);
        if (old.type != kUndefinedValue) DisposeValue(&old);
    }
    static void StoreTabs(int count, int16_t current) {
        TypedValue array{};
        NewTextArray(&array);
        for (int i = 1; i <= count; ++i) AppendTextElement(&array, PStr("Tab " + std::to_string(i)).s);
        std::memcpy(array.payload + 8, &current, 2);
        Replace(kTabs, &array);
    }
    static int16_t Selected() {
        TypedValue v{};
        FetchVariable(kTabs, &v);
        int16_t current;
        std::memcpy(&current, v.payload + 8, 2);
        return current;
    }
    bool Click(int16_t v, int16_t h) {
        Point p{v, h};
        TbxLocalToGlobal(&p);
        ToolboxEvent event{};
        event.kind = kMouseDown;
        event.where = p;
        return TrackTabControlClick(object_, &event);
    }
    void Draw() {
        Rect all = window_->portRect;
        TbxEraseRect(&all);
        DrawTabControlObject(object_, &Record()->header.rect, nullptr);
    }
    int16_t TabMiddle() { return int16_t(Record()->header.rect.top + Record()->words[0] / 2); }
    Handle object_ = 0;
    WindowPtr window_ = nullptr;
};

// Tabs that fit: no arrows; tabs that do not: the selected one stays in view
// and the last one drawn is cut 42 pixels before the right edge.
TEST_F(TabControls, AnOverflowingStripCutsTheLastTabBeforeTheArrows) {
    StoreTabs(2, 1);
    LayoutTabControl(object_);
    EXPECT_EQ(Record()->words[1], kTabsLaidOut);
    EXPECT_GT(Record()->words[0], 5);
    EXPECT_EQ(Record()->state, 1);

    StoreTabs(12, 9);
    LayoutTabControl(object_);
    EXPECT_EQ(Record()->words[1], kTabsLaidOut | kTabsOverflow);
    EXPECT_GT(Record()->state, 1) << "scrolled for the selected tab";
    EXPECT_LE(Record()->state, 9);
    SetDrawingRecording(true);
    ClearDrawingLog();
    Draw();
    const int16_t right = Record()->header.rect.right;
    EXPECT_NE(Record()->word5, 0) << "a tab was cut";
    bool reachedCut = false;
    for (const std::string& line : DrawingLog()) {
        int h = 0, v = 0;
        if (std::sscanf(line.c_str(), "LineTo %d %d", &h, &v) != 2) continue;
        if (v <= Record()->header.rect.top + 2 && h > right - 42) ADD_FAILURE() << "a tab's top passes the cut: " << line;
        if (h == right - 44) reachedCut = true;
    }
    EXPECT_TRUE(reachedCut) << "the cut tab's top ends at r - 42 less its corner";
    SetDrawingRecording(false);
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/tab_strip.png"));
}

TEST_F(TabControls, TheRestartFlagShowsTheFirstTabAgain) {
    StoreTabs(12, 9);
    LayoutTabControl(object_);
    ASSERT_GT(Record()->state, 1);
    Record()->words[1] = kTabsRestart;
    Draw();
    EXPECT_EQ(Record()->state, 1);
}

// A tab whose bit in the enable array is 0 ignores clicks; without the array
// every tab can be chosen.
TEST_F(TabControls, TheEnableArrayDisablesTabs) {
    StoreTabs(3, 1);
    LayoutTabControl(object_);
    TypedValue enable{};
    ASSERT_TRUE(DeclareArray(&enable, 6, 3, true, 0));
    Handle storage;
    std::memcpy(&storage, enable.payload + 4, 4);
    TbxDeref(storage)[0] = 0x0B; // tabs 1 and 3 on, 2 off
    Replace(kTabsEnable, &enable);
    TypedValue fetched{};
    ASSERT_TRUE(FetchTabEnableArray(object_, &fetched));
    EXPECT_TRUE(IsTabEnabled(&fetched, 1));
    EXPECT_FALSE(IsTabEnabled(&fetched, 2));
    EXPECT_TRUE(IsTabEnabled(&fetched, 3));
    EXPECT_TRUE(IsTabEnabled(&fetched, 4)) << "past the array's end";
    EXPECT_TRUE(IsTabEnabled(nullptr, 2));
    // The tabs are "Tab 1", "Tab 2", "Tab 3", equally wide.
    const int16_t width = int16_t(TbxStringWidth(PStr("Tab 1").s) + 10);
    const int16_t left = Record()->header.rect.left;
    EXPECT_FALSE(Click(TabMiddle(), int16_t(left + width + width / 2)));
    EXPECT_EQ(Selected(), 1);
    EXPECT_TRUE(Click(TabMiddle(), int16_t(left + 2 * width + width / 2)));
    EXPECT_EQ(Selected(), 3);
    EXPECT_FALSE(Click(int16_t(Record()->header.rect.top + Record()->words[0] + 5), int16_t(left + 5)))
        << "below the strip";
    TypedValue none{};
    none.type = kUndefinedValue;
    Replace(kTabsEnable, &none);
    EXPECT_TRUE(Click(TabMiddle(), int16_t(left + width + width / 2)));
    EXPECT_EQ(Selected(), 2);
}

// The arrows: the left one at the first tab does nothing, the right one
// moves the strip while a tab is cut; choosing the last drawn tab scrolls by
// one.
TEST_F(TabControls, ArrowsAndTheLastDrawnTabScroll) {
    StoreTabs(12, 1);
    LayoutTabControl(object_);
    Draw();
    ASSERT_EQ(Record()->state, 1);
    const int16_t lastDrawn = Record()->word5;
    ASSERT_GT(lastDrawn, 1);
    const Rect& r = Record()->header.rect;
    const int16_t arrowRow = int16_t(r.top + Record()->words[0] - 4);
    EXPECT_FALSE(Click(arrowRow, int16_t(r.right - 24)));
    EXPECT_EQ(Record()->state, 1) << "the left arrow at the first tab";
    EXPECT_FALSE(Click(arrowRow, int16_t(r.right - 8)));
    EXPECT_EQ(Record()->state, 2) << "the right arrow";
    EXPECT_FALSE(Click(arrowRow, int16_t(r.right - 24)));
    EXPECT_EQ(Record()->state, 1);
    Draw();
    // The last drawn tab, clicked at its start.
    const int16_t width = int16_t(TbxStringWidth(PStr("Tab 1").s) + 10);
    const int16_t start = int16_t(r.left + (lastDrawn - 1) * width + 3);
    EXPECT_TRUE(Click(TabMiddle(), start));
    EXPECT_EQ(Selected(), lastDrawn);
    EXPECT_EQ(Record()->state, 2) << "the strip moved by one tab";
}

} // namespace

namespace {

// Tabs from the lines of a hierarchical list, each with a picture: the
// drop-arrow picture of the engine's file (a list's picture reference of
// 65536 + n names the engine's own 'PICT' n; below 65536 the structure's
// picture library).
constexpr int32_t kTabPicture = 65536 + 806;

class ListTabs : public TabControls {
protected:
    HierList list_{};
    void SetUp() override {
        TabControls::SetUp();
        ResetToolBarState();
        InitHierList(&list_, 0, 80);
        for (const char* text : {"Alpha", "Beta", "Gamma", "Delta"}) {
            HierItem item = AppendHierListItem(&list_, PStr(text).s, 0, 0, 0, nullptr, 1, 0, 0, &list_.firstItem,
                                               &list_.lastItem);
            HierItemPtr(item)->picture = kTabPicture;
        }
        RefreshHierListLines(&list_);
        list_.selectedLine = 1;
        TypedValue value{};
        value.type = kLongValue;
        const int32_t reference = HierListRef(&list_);
        std::memcpy(value.payload, &reference, 4);
        Replace(kTabs, &value);
        GetItemPictureSize(kTabPicture, &pictureHeight_, &pictureWidth_);
    }
    void TearDown() override {
        HideToolTip();
        ResetToolBarState();
        DisposeHierList(&list_);
        TabControls::TearDown();
    }
    int16_t pictureHeight_ = 0, pictureWidth_ = 0;
};

} // namespace

// Tabs that overflow with their texts but fit as pictures show pictures
// only: no text is drawn, the strip is as tall as the pictures need, a click
// selects the list's line, a disabled line ignores clicks, and the tab under
// a resting mouse shows its text as a tip.
TEST_F(ListTabs, ListTabsThatFitAsPicturesShowOnlyPicturesWithTips) {
    ASSERT_GT(pictureWidth_, 0);
    // Room for the four pictures alone, not for their texts.
    Record()->header.rect.right = int16_t(Record()->header.rect.left + 4 * (pictureWidth_ + 10) + 2);
    LayoutTabControl(object_);
    EXPECT_EQ(Record()->words[1], kTabsLaidOut | kTabsPicturesOnly);
    EXPECT_GE(Record()->words[0], pictureHeight_ + 5);
    SetDrawingRecording(true);
    ClearDrawingLog();
    Draw();
    for (const std::string& line : DrawingLog())
        EXPECT_EQ(line.find("Alpha"), std::string::npos) << "no text in a pictures-only strip: " << line;
    SetDrawingRecording(false);
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/tab_strip_pictures.png"));

    // The third tab lies from 2 (pictureWidth + 10) on.
    const int16_t third = int16_t(Record()->header.rect.left + 2 * (pictureWidth_ + 10) + 3);
    EXPECT_TRUE(Click(TabMiddle(), third));
    EXPECT_EQ(list_.selectedLine, 3);
    HierItemPtr(GetHierListLineItem(&list_, 4))->selectable = 0;
    EXPECT_FALSE(Click(TabMiddle(), int16_t(third + pictureWidth_ + 10))) << "a disabled line";
    EXPECT_EQ(list_.selectedLine, 3);

    // The tip waits for the mouse to rest, then names the tab under it.
    Point where{TabMiddle(), third};
    Point global = where;
    TbxLocalToGlobal(&global);
    EventQueueSetMouse(global);
    ShowTabTip(where, object_);
    EXPECT_EQ(ToolTipWindow, nullptr) << "the mouse has not rested";
    ClockAdvanceTicks(400);
    ShowTabTip(where, object_);
    ASSERT_NE(ToolTipWindow, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ToolTipText()) + 1, ToolTipText()[0]), "Gamma");
}

// With texts that fit, list tabs show text and picture side by side; with
// a strip too narrow even for the pictures, they overflow as usual.
TEST_F(ListTabs, ListTabsKeepTheirTextsWhenTheyFitAndOverflowWhenNothingFits) {
    Record()->header.rect.right = int16_t(Record()->header.rect.left + 500);
    LayoutTabControl(object_);
    EXPECT_EQ(Record()->words[1], kTabsLaidOut);
    SetDrawingRecording(true);
    ClearDrawingLog();
    Draw();
    bool drewText = false;
    for (const std::string& line : DrawingLog()) drewText = drewText || line.find("Alpha") != std::string::npos;
    EXPECT_TRUE(drewText);
    SetDrawingRecording(false);

    Record()->header.rect.right = int16_t(Record()->header.rect.left + 2 * (pictureWidth_ + 10));
    LayoutTabControl(object_);
    EXPECT_EQ(Record()->words[1], kTabsLaidOut | kTabsOverflow);
    Point where{TabMiddle(), int16_t(Record()->header.rect.left + 3)};
    ShowTabTip(where, object_);
    ClockAdvanceTicks(400);
    ShowTabTip(where, object_);
    EXPECT_EQ(ToolTipWindow, nullptr) << "tips only for pictures-only strips";
}
