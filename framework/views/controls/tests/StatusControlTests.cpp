// Status texts, lock indicators, icon controls, progress bars and their
// delayed reporter, the tool-bar grip and the divider tracker: built from
// their descriptions (whole and cut), drawn and checked by recorded calls
// and pixels, and driven the way their tool bars and views drive them.
#include "framework/views/controls/StatusControls.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/tests/IconBytes.h"
#include "framework/views/controls/DividerTracker.h"
#include "framework/views/controls/ToolBarGrip.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/toolbars/Toolbars.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// memcpy places the bytes in the machine's own order and works at odd offsets. Nothing checks the
// range, so data must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }
void Put16(std::vector<uint8_t>& data, size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); }

// A host-order description of size bytes: the header and, at titleAt, a
// title.
std::vector<uint8_t> Header(int32_t commandId, int32_t x, int32_t y, int32_t w, int32_t h, size_t size,
                            size_t titleAt = 0, const std::string& title = "") {
    // Bytes that no field fills stay zero, so a description longer than its header reads as zero
    // counts and empty titles until a test writes to them.
    std::vector<uint8_t> data(size, 0);
    Put32(data, 0, commandId);
    Put32(data, 4, x);
    Put32(data, 8, y);
    Put32(data, 12, w);
    Put32(data, 16, h);
    // A title is one length byte and then its characters, so "CAPS" at 22 needs 27 bytes. A title
    // that would not fit is left out whole and its length byte stays 0. A titleAt of 0 means no
    // title, as the header's command id lies there.
    if (titleAt && titleAt + 1 + title.size() <= size) {
        data[titleAt] = uint8_t(title.size());
        std::memcpy(data.data() + titleAt + 1, title.data(), title.size());
    }
    return data;
}

// An 'XICO' of the pairs (value, 'cicn' id); count overrides the stored
// pair count.
constexpr int kCountOfPairs = 1 << 20;
std::vector<uint8_t> IconDescription(int32_t commandId, const std::vector<std::pair<int16_t, int16_t>>& pairs,
                                     int count = kCountOfPairs, const std::string& title = "") {
    // Width and height are 0, so the control has to find its size from its icon and title. The
    // title starts at 22 and the count is written afterwards at 54, so a title may have at most 31
    // characters before the count overwrites its end.
    std::vector<uint8_t> d = Header(commandId, 4, 4, 0, 0, 56 + 4 * pairs.size(), 22, title);
    // The default marker, 1 << 20, lies outside the 16-bit range, so it can't clash with a count
    // that a test wants stored, including 0 and negative ones.
    Put16(d, 54, int16_t(count == kCountOfPairs ? int(pairs.size()) : count));
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Each pair takes four bytes from 56 on: the value, then the icon id. Two pairs fill 56 to
        // 63, which makes a description of 64 bytes.
        Put16(d, 56 + 4 * i, pairs[i].first);
        Put16(d, 58 + 4 * i, pairs[i].second);
    }
    return d;
}

std::vector<uint8_t> SolidIcon(uint32_t color, int size = 16) {
    return MakeIconBytes(size, size, [](int, int) { return 1; }, {color});
}

// Counts the progress bar's redraw requests.
class CountingProgressBar : public ProgressBarControl {
public:
    using ProgressBarControl::ProgressBarControl;
    // Counts the call and then lets the base class do its work, so counting does not change how
    // the bar behaves. The count runs from construction on; tests compare it before and after a
    // step.
    void RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) override {
        ++refreshes;
        ProgressBarControl::RefreshRect(h, v, w, ht, drawNow);
    }
    int refreshes = 0;
};

// Gives each test an empty resource file, a window with commands 1 to 6 and a prepared port. Tests
// add descriptions to the file first and then build controls from them, since the constructors
// read the file.
class StatusControls : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // Resources and key states are process-wide, so both are reset here and again in TearDown.
        // Otherwise one test's icons or lock state would reach the next.
        TbxResetResources();
        win32::ResetInput();
        file = new ToolboxResourceFile((folder / "Status.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        window = OpenWindow(420, 200);
        host = new CommandHost(window);
        for (int32_t id = 1; id <= 6; ++id) host->Add(id, "Command");
        // Pairs with ReleasePort in TearDown. Tests draw and measure through this one port, so it
        // stays prepared for the whole test.
        port = window->PreparePort();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override {
        window->ReleasePort();
        win32::ResetInput();
        EventQueueReset();
        // The file is deleted here because the folder that holds it is a member and goes away only
        // after TearDown, when the fixture itself is destroyed.
        delete file;
        TbxResetResources();
        ViewFixture::TearDown();
    }
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& data) {
        // Removing the id first lets a loop add one description after another under the same id.
        // The assertion below ends only this helper on failure, not the test that called it.
        file->RemoveResourceById(type, id);
        ASSERT_EQ(file->AddResource(type, id, nullptr, data.data(), int32_t(data.size())), id);
    }
    Command* CommandOf(int32_t id) { return host->FindCommand(id); }
    // Coordinates are those of the window's port surface, so callers add the control's x and y.
    // The mask drops the top byte and leaves a 24-bit color that compares with values such as
    // 0xC02020.
    uint32_t Pixel(int32_t h, int32_t v) { return TbxPortSurface(window->GetWindow())->At(h, v) & 0xFFFFFF; }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    WindowView* window = nullptr;
    CommandHost* host = nullptr;
    GraphicsPort* port = nullptr;
};

} // namespace

TEST_F(StatusControls, AStatusTextDrawsItsTabSeparatedPartsInColumns) {
    std::vector<uint8_t> d = Header(1, 10, 10, 260, 20, 24);
    // The column width is a 16-bit value at 22, right behind the 22-byte header, which is why this
    // description is 24 bytes long.
    Put16(d, 22, 100);
    Add(MakeFourCharCode("XTXT"), 300, d);
    auto* text = new StaticTextControl(host, port, file, 300, 0);
    EXPECT_EQ(text->columnWidth, 100);
    EXPECT_EQ(text->id, 300);
    UnicodeString255 value("W\tW\tW");
    CommandOf(1)->SetStringValue(nullptr, &value, false);
    window->Render(port);
    // Columns holding text pixels (anything but the background), inside
    // the frame.
    uint32_t background = Pixel(text->x + 60, text->y + text->height / 2);
    // Holds offsets from the control's left edge, not surface coordinates. The background was
    // sampled at offset 60, between the first and second part, where no text is expected.
    std::vector<int32_t> inked;
    // Skipping 2 pixels at the sides and 3 at the top and bottom keeps the frame from counting as
    // text.
    for (int32_t h = 2; h < text->width - 2; ++h) {
        bool ink = false;
        for (int32_t v = 3; v < text->height - 3; ++v) ink = ink || Pixel(text->x + h, text->y + v) != background;
        if (ink) inked.push_back(h);
    }
    ASSERT_FALSE(inked.empty());
    // The first part starts at 5, and the letter's own side bearing may push its first pixel
    // slightly further right.
    EXPECT_GE(inked.front(), 5);
    EXPECT_LT(inked.front(), 8);
    auto inkedWithin = [&](int32_t from, int32_t to) {
        return std::count_if(inked.begin(), inked.end(), [&](int32_t h) { return h >= from && h < to; });
    };
    // Parts start at 5 plus a multiple of the column width: 5, 105 and 205. The empty stretches
    // checked between them show that the tabs move the text and draw nothing themselves.
    EXPECT_GT(inkedWithin(105, 120), 0) << "the second part starts at 105";
    EXPECT_EQ(inkedWithin(25, 105), 0);
    EXPECT_GT(inkedWithin(205, 220), 0);
    EXPECT_EQ(inkedWithin(125, 205), 0);

    // A cut description keeps no column width; a missing one is 60 × 20.
    Add(MakeFourCharCode("XTXT"), 301, Header(1, 10, 10, 260, 20, 22));
    // With 22 bytes the data ends just where the column width would begin, so the width has to
    // come out as 0 instead of being read past the end.
    EXPECT_EQ(StaticTextControl(host, port, file, 301, 0).columnWidth, 0);
    StaticTextControl missing(host, port, file, 399, 0);
    EXPECT_EQ(missing.width, 60);
    EXPECT_EQ(missing.height, 20);
}

TEST_F(StatusControls, ACapsLockIndicatorRedrawsAtTheFirstIdlePassAfterTheKeyChanges) {
    Add(MakeFourCharCode("XKLI"), 310, Header(kCapsLockKind, 300, 10, 60, 20, 26, 22, "CAPS"));
    auto* caps = new KeyLockIndicator(host, port, file, 310, 0);
    EXPECT_EQ(caps->lockKind, kCapsLockKind);
    EXPECT_EQ(caps->GetCommandId(), 0) << "no command answers the lock's id";
    window->Render(port);
    // Rendering first and then validating leaves an empty update region, so whatever is found
    // there later was added by Idle.
    ValidateWhole(window);
    EXPECT_EQ(caps->lastLit, 0);
    caps->Idle(false);
    EXPECT_TRUE(UpdateRegionEmpty(window)) << "nothing changed";
    // Caps Lock is a toggle: a press and a release leave it on. The indicator has to follow the
    // toggled state, not whether the key is held down.
    win32::SetKeyDown(win32::VK_CAPITAL, true);
    win32::SetKeyDown(win32::VK_CAPITAL, false);
    caps->Idle(false);
    EXPECT_FALSE(UpdateRegionEmpty(window));
    // Idle only marks the area as needing a redraw. The state drawn last is compared after this
    // render, and then the next idle pass has nothing to report.
    window->Render(port);
    EXPECT_EQ(caps->lastLit, 1);
    ValidateWhole(window);
    caps->Idle(false);
    EXPECT_TRUE(UpdateRegionEmpty(window)) << "lit and drawn lit";

    // Another kind draws nothing and never asks for a redraw.
    Add(MakeFourCharCode("XKLI"), 311, Header(-5, 300, 40, 60, 20, 26, 22, "NONE"));
    auto* other = new KeyLockIndicator(host, port, file, 311, 0);
    window->Render(port);
    ValidateWhole(window);
    // This press flips the lock again, but only the other indicator gets an idle pass, so the
    // first one can't be what marks the window.
    win32::SetKeyDown(win32::VK_CAPITAL, true);
    other->Idle(false);
    EXPECT_TRUE(UpdateRegionEmpty(window));
}

TEST_F(StatusControls, AnIconControlShowsTheIconOfItsValueAndKeepsItForAnUnpairedValue) {
    Add(MakeFourCharCode("cicn"), 200, SolidIcon(0xC02020));
    Add(MakeFourCharCode("cicn"), 201, SolidIcon(0x2040C0));
    Add(MakeFourCharCode("XICO"), 320, IconDescription(2, {{1, 200}, {2, 201}}));
    // The value is set before the control exists, because the icon is expected to be there as soon
    // as the constructor returns.
    CommandOf(2)->SetLongValue(nullptr, 1, false);
    auto* icon = new IconControl(host, port, file, 320, 0);
    ASSERT_NE(icon->icon, nullptr);
    // 16 pixels of icon and 2 on each side give 20.
    EXPECT_EQ(icon->width, 20) << "the icon and 2 pixels each way";
    int32_t height = icon->height;
    EXPECT_GE(height, 20);
    window->Render(port);
    EXPECT_EQ(Pixel(icon->x + 10, icon->y + height / 2), 0xC02020u);

    struct Case {
        int32_t value;
        uint32_t color;
    } cases[] = {{2, 0x2040C0}, {7, 0x2040C0}, {1, 0xC02020}, {-3, 0xC02020}};
    // The order of the cases matters, since an unpaired value keeps what the case before it
    // showed: 7 keeps the icon of 2, and -3 keeps the icon of 1.
    for (const Case& c : cases) {
        CommandOf(2)->SetLongValue(nullptr, c.value, true);
        window->Render(port);
        EXPECT_EQ(Pixel(icon->x + 10, icon->y + height / 2), c.color) << c.value;
        EXPECT_EQ(icon->width, 20) << c.value;
        EXPECT_EQ(icon->height, height) << c.value;
    }

    // A copy shares the pairs and the icon; deleting both frees each once.
    auto* copy = static_cast<IconControl*>(icon->Clone(host, port));
    EXPECT_EQ(copy->values, icon->values);
    EXPECT_EQ(copy->icon, icon->icon);
    EXPECT_EQ(copy->GetCommand(), icon->GetCommand());
    // Both controls follow command 2, so one change reaches the original and the copy. Their icons
    // were the same object until now and must be separate ones after this render.
    CommandOf(2)->SetLongValue(nullptr, 2, true);
    window->Render(port);
    EXPECT_NE(copy->icon, icon->icon) << "each loads the icon it now shows";
    delete copy;
    // Rendering and looking up the id once more after the copy is gone shows that the pair lists
    // it shared are still alive for the original.
    window->Render(port);
    EXPECT_EQ(icon->GetIconIdForValue(), 201);
}

TEST_F(StatusControls, AnIconDescriptionReadsOnlyThePairsInsideIt) {
    // Counts that promise more than the data holds, cut pairs, and no count.
    struct Case {
        int count;
        size_t cut;
        int32_t pairs;
    } cases[] = {{1000, 0, 2}, {-4, 0, 0}, {2, 2, 1}, {2, 4, 1}, {0, 0, 0}, {3, 8, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> d = IconDescription(0, {{1, 200}, {2, 201}}, c.count);
        // The uncut data is 64 bytes. Cutting 2 or 4 leaves only the first pair whole, and cutting
        // 8 leaves 56 bytes and no pair, whatever the count says. With nothing cut, a count of
        // 1000 still gives only the 2 pairs present.
        d.resize(d.size() - c.cut);
        Add(MakeFourCharCode("XICO"), 330, d);
        IconControl icon(host, port, file, 330, 0);
        EXPECT_EQ(icon.values->GetCount(), c.pairs) << c.count << " " << c.cut;
        EXPECT_EQ(icon.iconIds->GetCount(), c.pairs);
    }
    // With a title the control widens by the title and 16.
    Add(MakeFourCharCode("XICO"), 331, IconDescription(0, {}, 0, "Mode"));
    IconControl titled(host, port, file, 331, 0);
    // The width depends on the font, so the port needs the control's font before the title is
    // measured for comparison.
    port->SetStandardFont(2);
    UnicodeString255 mode("Mode");
    EXPECT_EQ(titled.width, int32_t(port->GetStringWidth(&mode)) + 16);
}

TEST_F(StatusControls, AProgressBarRedrawsOnlyWhenAPixelMoreFills) {
    auto* bar = new CountingProgressBar(host, port, nullptr, 0, 0, 316);
    bar->SetSize(bar->width, 18, false);
    // Of the 169 pixels at most 158 can fill; the other 11 are border and margin.
    EXPECT_EQ(bar->width, 169) << "no caption: the well and its margins";
    std::vector<int> redrawnAt;
    for (int step = 1; step <= 8; ++step) {
        // The count is taken anew before each step, so redraws caused by building or sizing the
        // bar are not attributed to an advance.
        int before = bar->refreshes;
        bar->Advance(1);
        if (bar->refreshes != before) redrawnAt.push_back(step);
    }
    EXPECT_EQ(redrawnAt, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(bar->filled, 3);
    // Eight steps and 150 make 158 of 316, exactly half, so 79 of the 158 pixels fill.
    bar->Advance(150);
    EXPECT_EQ(bar->filled, 79);
    // The sum would be 1158, but the current value stops at the maximum of 316 and the fill at
    // 158.
    bar->Advance(1000);
    EXPECT_EQ(bar->current, 316);
    EXPECT_EQ(bar->filled, 158);

    // Large maximums measure in 64 bits; a maximum of 0 or below stays empty.
    struct Case {
        int32_t maximum, advance, filled;
    } cases[] = {
        {100000000, 50000000, 79}, {2000000000, 1999999999, 157}, {2000000000, 2000000000, 158},
        {0, 10, 0},                {-5, 10, 0},                   {-5, -10, 0},
    };
    // 50000000 * 158 is 7.9 billion, too large for 32 bits. The fill rounds down: 1999999999 of
    // 2000000000 gives 157, and only the full amount gives 158.
    for (const Case& c : cases) {
        ProgressBarControl gauge(host, port, nullptr, 0, 0, c.maximum);
        gauge.Advance(c.advance);
        EXPECT_EQ(gauge.filled, c.filled) << c.maximum << " " << c.advance;
        // Completing fills the whole well from any point, except where the maximum is 0 or below
        // and there is nothing to measure against.
        gauge.Complete();
        EXPECT_EQ(gauge.filled, c.maximum > 0 ? 158 : 0) << c.maximum;
    }
}

TEST_F(StatusControls, AHalfFullProgressBarFills79PixelsOfItsWell) {
    std::vector<uint8_t> list = {0, 1, 6, 'S', 'a', 'v', 'i', 'n', 'g'};
    int16_t count = 1;
    // A string list starts with a 16-bit count in host order, so the first two bytes are
    // overwritten here. The string itself follows as a length byte of 6 and "Saving".
    std::memcpy(list.data(), &count, 2);
    Add(MakeFourCharCode("STR#"), 500, list);
    auto* bar = new ProgressBarControl(host, port, file, 500, 1, 200);
    bar->MoveTo(10, 100, false);
    bar->SetSize(bar->width, 20, false);
    port->SetStandardFont(1);
    UnicodeString255 caption("Saving");
    // The caption widens the bar by its own width in font 1, on top of the 169 pixels of a bar
    // without one.
    EXPECT_EQ(bar->width, int32_t(port->GetStringWidth(&caption)) + 169);
    bar->Advance(100);
    window->Render(port);
    // The well's inside starts one pixel in from the bar's left edge. With 79 pixels filled,
    // offset 40 lies in the filled part and 120 in the empty part.
    uint32_t fill = Pixel(bar->x + 1 + 40, bar->y + bar->height / 2);
    uint32_t empty = Pixel(bar->x + 1 + 120, bar->y + bar->height / 2);
    EXPECT_NE(fill, empty);
    int32_t run = 0;
    // Counts the pixels of the fill color across all 158 of the row, so both a short fill and one
    // that runs too far are caught.
    for (int32_t h = bar->x + 1; h < bar->x + 1 + 158; ++h) run += Pixel(h, bar->y + bar->height / 2) == fill;
    EXPECT_EQ(run, 79);
}

TEST_F(StatusControls, ADelayedReporterShowsTheBarOnlyWhenTheWorkOutlastsTheDelay) {
    auto* bar = new DockBar(host, port, file, 401);
    // Work that ends before the delay never shows a bar.
    {
        // The delay is 30 ticks. Ten reports with 2 ticks after each bring the clock to 20, so the
        // last one comes at tick 18, well before the bar is due.
        DelayedProgressReporter quick(bar, file, 500, 1, 100, 30);
        for (int i = 0; i < 10; ++i) {
            EXPECT_FALSE(quick.Report(5));
            ClockAdvanceTicks(2);
        }
        EXPECT_EQ(bar->progress, nullptr);
    }
    EXPECT_EQ(bar->progress, nullptr);
    // Work that goes on shows the bar filled by all reported so far.
    {
        DelayedProgressReporter slow(bar, file, 500, 1, 100, 30);
        for (int i = 0; i < 5; ++i) slow.Report(10);
        EXPECT_EQ(bar->progress, nullptr);
        // Time passing shows nothing by itself; the bar appears at the next report. The 50
        // reported earlier are not lost, so it opens at 60 of 100, which is 94 pixels.
        ClockAdvanceTicks(31);
        slow.Report(10);
        ASSERT_NE(bar->progress, nullptr);
        EXPECT_EQ(bar->progress->current, 60);
        EXPECT_EQ(bar->progress->filled, 60 * 158 / 100);
        slow.Report(40);
        EXPECT_EQ(bar->progress->filled, 158);
    }
    EXPECT_EQ(bar->progress, nullptr) << "the reporter's end hides the bar";
    // A hidden tool bar is not kept: nothing shows.
    bar->SetVisible(false);
    // With a delay of 0 the report below would be due at once, so it is the hidden tool bar alone
    // that keeps the bar from showing.
    DelayedProgressReporter hidden(bar, file, 500, 1, 100, 0);
    EXPECT_EQ(hidden.toolBar, nullptr);
    ClockAdvanceTicks(5);
    hidden.Report(10);
    EXPECT_EQ(bar->progress, nullptr);
}

namespace {

// Records the messages its subviews send.
class MessageHost : public View {
public:
    explicit MessageHost(View* superview) : View(superview, nullptr) {}
    // Answers true to each message, as a host that has handled it. The argument is stored as it
    // came, so a pointer in it is good only while the sender's data lives.
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        messages.push_back({sender, code, argument});
        return true;
    }
    struct Message {
        Pane* sender;
        int32_t code;
        intptr_t argument;
    };
    std::vector<Message> messages;
};

} // namespace

TEST_F(StatusControls, TheGripShowsItsCursorReportsClicksAndNeverTakesTheFocus) {
    auto* bar = new MessageHost(window);
    auto* grip = new ToolBarGripControl(bar);
    grip->SetSize(8, 20, false);
    // Being a focus member would normally let a control take the focus; the grip must refuse even
    // then.
    grip->SetFocusMember(true);
    EXPECT_EQ(grip->GetCursor(), 9001);
    EXPECT_FALSE(grip->CanBecomeTarget());
    EXPECT_EQ(grip->GetCommand(), nullptr);
    // Drops anything sent while the grip was built and sized, so that the click's message is the
    // only one counted.
    bar->messages.clear();
    EventRecord press = Press(3, 3);
    EXPECT_TRUE(grip->HandleMouseDown(&press));
    ASSERT_EQ(bar->messages.size(), 1u);
    EXPECT_EQ(bar->messages[0].sender, grip);
    EXPECT_EQ(bar->messages[0].code, -992);
    // The message carries the address of the event itself, which lets the receiver start a drag
    // from the same press.
    EXPECT_EQ(bar->messages[0].argument, reinterpret_cast<intptr_t>(&press));
    auto* copy = grip->Clone(bar, port);
    EXPECT_EQ(copy->GetCursor(), 9001);
    EXPECT_EQ(copy->height, 20);
}

TEST_F(StatusControls, TheDividerStaysAtItsLimitUntilTheMouseComesBackPastIt) {
    auto* view = new CountingPane(window);
    view->SetSize(200, 100, false);
    EventRecord press = Press(50, 10);
    DividerTracker tracker(view, press, 50, 0, 100, false);
    EXPECT_EQ(tracker.bar.x, 50);
    EXPECT_EQ(tracker.bar.width, 5);
    EXPECT_EQ(tracker.bar.height, 100);
    GraphicsPort* viewPort = port;
    tracker.BeginFeedback(viewPort);
    struct Step {
        int32_t dx, raw, position;
    } steps[] = {{30, 80, 80}, {40, 120, 100}, {20, 140, 100}, {-30, 110, 100},
                 {-15, 95, 95}, {-200, -105, 0}, {-5, -110, 0}, {100, -10, 0}, {20, 10, 10}};
    // raw adds up every movement without limit, and the position is raw held to 0 to 100. From 50,
    // +30, +40 and +20 give 140 with the bar at 100; -30 leaves raw at 110 and the bar still, and
    // only -15 more, at 95, moves it. Clamping raw itself would make the bar leave the limit too
    // early.
    for (const Step& s : steps) {
        // The vertical movement of 7 is passed each time and must have no effect on a divider that
        // moves sideways.
        tracker.TrackMove(viewPort, nullptr, nullptr, s.dx, 7);
        EXPECT_EQ(tracker.raw, s.raw) << s.dx;
        EXPECT_EQ(tracker.GetBarPosition(), s.position) << s.dx;
        EXPECT_EQ(tracker.bar.x, s.position);
    }
    tracker.EndFeedback(viewPort);

    // Vertical: the bar lies across the view and follows dv only.
    DividerTracker rows(view, press, 30, 10, 60, true);
    EXPECT_EQ(rows.bar.y, 30);
    EXPECT_EQ(rows.bar.width, 200);
    EXPECT_EQ(rows.bar.height, 5);
}

TEST_F(StatusControls, ATrackedDividerPaintsAndRemovesItsBar) {
    auto* view = new CountingPane(window);
    view->MoveTo(20, 20, false);
    view->SetSize(200, 100, false);
    window->Render(port);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    uint32_t before = Pixel(view->x + 60, view->y + 40);
    int32_t sh = 0, sv = 0;
    view->GetScreenLocation(&sh, &sv);
    // Pointer positions in the event queue are screen coordinates, while the press is in the
    // view's own. Point takes the vertical value first, so the two are swapped here.
    auto at = [&](int32_t h, int32_t v) { return Point{int16_t(sv + v), int16_t(sh + h)}; };
    EventQueueSetMouse(at(50, 40));
    EventQueueSetButton(true);
    // The script ends with the button up at the last position, which is what ends the tracking.
    std::vector<PointerStep> script = {{1, at(60, 40), true}, {1, at(70, 40), true}, {1, at(70, 40), false}};
    EventQueueScriptPointer(script.data(), int(script.size()));
    EventRecord press = Press(50, 40);
    // The upper limit of 195 is the view's 200 less the bar's width of 5, so the bar can't leave
    // the view. Moving from 50 to 70 adds 20 to the start and ends at 70.
    DividerTracker tracker(view, press, 50, 0, 195, false);
    tracker.Track();
    EventQueueReset();
    EventQueueSetButton(false);
    EXPECT_EQ(tracker.GetBarPosition(), 70);
    // The bar covered offsets 60 to 64 on its way, so this pixel shows that the moving bar
    // restores what it passed over.
    EXPECT_EQ(Pixel(view->x + 60, view->y + 40), before) << "the bar is taken away";
    // Offset 72 lies within the bar's final place, 70 to 74. It is compared with offset 90, which
    // the bar never reached.
    EXPECT_EQ(Pixel(view->x + 72, view->y + 40), pixels->At(view->x + 90, view->y + 40) & 0xFFFFFF);
}

// Declared outside the unnamed namespace so that they link to the fuzz target's functions. The
// signatures have to match those definitions by hand.
int StatusDescriptionFuzzInput(const uint8_t* data, size_t size);
void StatusDescriptionFuzzDone();

// Seeds whole, cut at every length, damaged at random and with counts at
// their limits, through the fuzz target.
TEST_F(StatusControls, DamagedAndCutDescriptionsReadOnlyWhatTheyHold) {
    std::vector<uint8_t> text = Header(1, 2, 2, 120, 20, 24);
    Put16(text, 22, 40);
    std::vector<uint8_t> lock = Header(kCapsLockKind, 2, 2, 60, 20, 27, 22, "CAPS");
    std::vector<uint8_t> icon = IconDescription(1, {{0, 3}, {1, 3}, {2, 7}}, kCountOfPairs, "Mode");
    std::vector<uint8_t> chooser = Header(1, 2, 2, 0, 0, 26);
    Put16(chooser, 22, 3);
    // A count of 2 in front of 16 bytes of pattern data; the loop below stores counts that this
    // data can't satisfy.
    std::vector<uint8_t> patterns(2 + 16, 0x5A);
    Put16(patterns, 0, 2);
    auto seed = [](std::vector<uint8_t> t, std::vector<uint8_t> l, std::vector<uint8_t> i, std::vector<uint8_t> c,
                   std::vector<uint8_t> p) {
        // Four bytes give the sizes of the first four parts, so each of them must stay below 256
        // bytes. The patterns have no size and take whatever is left.
        std::vector<uint8_t> in{uint8_t(t.size()), uint8_t(l.size()), uint8_t(i.size()), uint8_t(c.size())};
        for (const auto* part : {&t, &l, &i, &c, &p}) in.insert(in.end(), part->begin(), part->end());
        return in;
    };
    std::vector<uint8_t> whole = seed(text, lock, icon, chooser, patterns);
    EXPECT_EQ(StatusDescriptionFuzzInput(whole.data(), whole.size()), 1) << "the seed shows its icon";
    // Starts with no data at all and stops one byte short of the whole seed, which has just run.
    // Results are not compared here; the calls only have to return.
    for (size_t cut = 0; cut < whole.size(); ++cut) StatusDescriptionFuzzInput(whole.data(), cut);
    // Counts at their limits: far past the data, and negative.
    for (int16_t count : {int16_t(32767), int16_t(-1), int16_t(-32768), int16_t(4)}) {
        std::vector<uint8_t> i = icon, p = patterns;
        Put16(i, 54, count);
        Put16(p, 0, count);
        std::vector<uint8_t> in = seed(text, lock, i, chooser, p);
        StatusDescriptionFuzzInput(in.data(), in.size());
    }
    // A lock title whose length byte runs past the data.
    std::vector<uint8_t> longTitle = lock;
    // The byte at 22 now promises 200 characters where only 4 follow in this part.
    longTitle[22] = 200;
    std::vector<uint8_t> in = seed(text, longTitle, icon, chooser, patterns);
    StatusDescriptionFuzzInput(in.data(), in.size());
    // A fixed start value makes the damage the same in each run, so a failure can be repeated. It
    // must not be 0, as these shifts and xors would then stay at 0.
    uint32_t state = 2463534242u;
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> damaged = whole;
        for (int n = 0; n < 3; ++n) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The first four bytes are spared, so the parts keep their sizes and the damage lands
            // in the descriptions themselves. Three hits a round may fall on the same byte.
            damaged[4 + state % (damaged.size() - 4)] = uint8_t(state >> 8);
        }
        StatusDescriptionFuzzInput(damaged.data(), damaged.size());
    }
    // Called once, after the last input and while the fixture is still set up.
    StatusDescriptionFuzzDone();
}
