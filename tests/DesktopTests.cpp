// The demo on a real X display, as a person uses it: the test starts its own
// X server (Xvfb, no TCP), runs the program with DISPLAY set for the child
// only, and drives it with real X input from xdotool. What it checks it
// reads from the X window itself (XGetImage), and the data from the data
// file the engine opens again. Every wait is on something the test can see
// (the window, its pixels, a file, the child's end), and bounded.
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "tests/DemoGenerator.h"

#include <gtest/gtest.h>

// The X headers come last: they define names (Window, Cursor, None) the
// program's own headers use.
#include "tests/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool Installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the condition holds, checking every 20 ms, for at most the
// time given; whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds most) {
    const auto end = Clock::now() + most;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The environment of a child: ours with the variables given set (an empty
// value removes the variable).
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool changed = false;
        for (const auto& [name, value] : changes) changed = changed || entry.rfind(name + "=", 0) == 0;
        if (!changed) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) env.push_back(name + "=" + value);
    return env;
}

// Starts a program with the arguments and environment; stderr (and stdout)
// to the file when one is named.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output = {}) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child's end, at most the time given: its exit status, -1
// when it did not end (it is killed then) or ended by a signal.
int Finish(pid_t pid, std::chrono::milliseconds most) {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, most)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The leak checker at the program's end stops every thread to scan them;
// when a library's thread is ending just then, the checker's own tracer can
// fault and the run ends with status 1 though the program did nothing
// wrong. That failure of the checker (and only it) counts as a clean end.
int ProgramStatus(pid_t pid, std::chrono::milliseconds most, const fs::path& errorFile) {
    const int status = Finish(pid, most);
    const std::string errors = Read(errorFile);
    const bool checkerFault = errors.find("Tracer caught signal") != std::string::npos &&
                              errors.find("LeakSanitizer has encountered a fatal error") != std::string::npos &&
                              errors.find("detected memory leaks") == std::string::npos &&
                              errors.find("ERROR: AddressSanitizer") == std::string::npos;
    if (status == 1 && checkerFault) {
        std::fprintf(stderr, "note: the leak checker's tracer faulted at the program's end; not the program's fault\n");
        return 0;
    }
    return status;
}

// The window's pixels as the X server shows them.
Surface Grab(Display* display, ::Window window) {
    Surface out;
    int width = 0, height = 0;
    xtest::ShownSize(display, window, &width, &height);
    std::vector<uint32_t> pixels = xtest::Pixels(display, window, 0, 0, width, height);
    if (pixels.empty() || !ResizeSurface(out, width, height)) return out;
    out.pixels = std::move(pixels);
    return out;
}

int64_t Differences(const Surface& a, const Surface& b) {
    if (a.width != b.width || a.height != b.height) return INT64_MAX;
    int64_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

// Where the picture lies in the screen pixel for pixel (its top-left), or
// (-1, -1); rows past the screen's bottom are not looked at (the part of a
// window below the screen does not show), but at least half of them must.
std::pair<int, int> Find(const Surface& screen, const Surface& picture) {
    for (int y = 0; y + picture.height / 2 <= screen.height; ++y)
        for (int x = 0; x + picture.width <= screen.width; ++x) {
            bool same = true;
            for (int py = 0; py < picture.height && y + py < screen.height && same; ++py)
                same = std::equal(picture.Row(py), picture.Row(py) + picture.width, screen.Row(y + py) + x);
            if (same) return {x, y};
        }
    return {-1, -1};
}

// The menu bar's titles: the runs of ink along the bar's text rows, apart
// where 8 white columns or more lie between them; each run's first and last
// column.
std::vector<std::pair<int, int>> MenuTitles(const Surface& screen) {
    std::vector<std::pair<int, int>> titles;
    int white = 8;
    for (int x = 0; x < screen.width; ++x) {
        bool ink = false;
        for (int y = 2; y < 14 && !ink; ++y) ink = screen.At(x, y) != 0xFFFFFFu;
        if (!ink) {
            ++white;
            continue;
        }
        if (white >= 8) titles.push_back({x, x});
        titles.back().second = x;
        white = 0;
    }
    return titles;
}

// The pixels that differ between two screens inside a rectangle.
int64_t DifferencesIn(const Surface& a, const Surface& b, int left, int top, int right, int bottom) {
    if (a.width != b.width || a.height != b.height) return INT64_MAX;
    int64_t n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, a.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, a.width); ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

// Whether the rows of `after` from `top` on are those of `before` from
// `top + shift` on, between the columns given, for `height` rows.
bool ShiftedUp(const Surface& before, const Surface& after, int left, int right, int top, int height, int shift) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < right; ++x)
            if (after.At(x, y) != before.At(x, y + shift)) return false;
    return true;
}

class DesktopDemo : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh --readers installs it)";
        folder_ = fs::temp_directory_path() / ("qz_desktop_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "config");
        fs::copy(QZ_DEMO_DIR, folder_ / "demo");
        screens_ = folder_ / "screens";
        shots_ = fs::path(QZ_SCREENSHOT_DIR);
        fs::create_directories(shots_);
        server_ = std::make_unique<xtest::XServer>();
        ASSERT_NE(server_->display(), nullptr) << "Xvfb did not start";
    }
    void TearDown() override {
        if (child_ > 0) Finish(child_, std::chrono::milliseconds(1));
        server_.reset();
        if (!folder_.empty() && !HasFailure()) fs::remove_all(folder_);
    }

    // Starts the program on the demo with the display, or headless; or on
    // another structure.
    void Start(bool withDisplay) { StartOn(withDisplay, folder_ / "demo" / "Demo.QZB"); }
    void StartOn(bool withDisplay, const fs::path& structure) {
        fs::remove_all(screens_);
        fs::create_directories(screens_);
        fs::create_directories(folder_ / "printed");
        std::vector<std::pair<std::string, std::string>> env = {
            {"QZ_CONFIG_DIR", (folder_ / "config").string()},
            {"QZ_SCREENSHOT_DIR", screens_.string()},
            {"QZ_PRINT_DIR", (folder_ / "printed").string()},
            {"DISPLAY", withDisplay ? server_->name() : ""},
            {"WAYLAND_DISPLAY", ""},
            // The X and SDL libraries keep some of what they allocate until
            // the process ends: their own, not the program's.
            {"LSAN_OPTIONS", std::string("suppressions=") + QZ_DESKTOP_LEAK_SUPPRESSIONS + ":print_suppressions=0"},
        };
        std::vector<std::string> args = {QZ_ENGINE};
        if (!withDisplay) args.push_back("--headless");
        args.push_back(structure.string());
        fs::remove(folder_ / "err.txt");
        child_ = Spawn(args, ChildEnvironment(env), folder_ / "err.txt");
        ASSERT_GT(child_, 0);
    }

    // Runs xdotool on the display.
    void Do(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        pid_t pid = Spawn(all, ChildEnvironment({{"DISPLAY", server_->name()}}));
        ASSERT_EQ(Finish(pid, std::chrono::seconds(20)), 0) << args[0];
    }
    void Key(const std::string& key) { Do({"key", key}); }
    // A click (or more) at a point of the window.
    void Click(int x, int y, int count = 1) {
        Do({"mousemove", std::to_string(x), std::to_string(y)});
        Do({"click", "--repeat", std::to_string(count), "--delay", "60", "1"});
    }

    // The window's pixels now (looked up again when the one known is gone).
    Surface Screen() {
        Surface pixels = Grab(server_->display(), window_);
        if (pixels.width == 0 && child_ > 0) {
            window_ = xtest::WindowOfProcess(server_->display(), child_);
            pixels = Grab(server_->display(), window_);
        }
        return pixels;
    }

    // Waits until the window's pixels hold still (a caret's blink aside) for
    // 0.6 seconds; the pixels then.
    Surface Settled(std::chrono::milliseconds most = std::chrono::seconds(60)) {
        Surface last = Screen(), now;
        auto stillSince = Clock::now();
        WaitUntil(
            [&] {
                now = Screen();
                if (Differences(now, last) > 64) stillSince = Clock::now();
                last = now;
                return Clock::now() - stillSince > std::chrono::milliseconds(600);
            },
            most);
        return last;
    }
    // Waits until the window shows something else than `before`.
    bool ChangedFrom(const Surface& before, std::chrono::milliseconds most = std::chrono::seconds(60)) {
        return WaitUntil([&] { return Differences(Screen(), before) > 64; }, most);
    }

    // The demo's window appears: its X window, mapped.
    void WaitForWindow() {
        ASSERT_TRUE(WaitUntil(
            [&] {
                window_ = xtest::WindowOfProcess(server_->display(), child_);
                return window_ && Screen().width > 0;
            },
            std::chrono::seconds(120)))
            << Read(folder_ / "err.txt");
        // The keys go where the pointer is: over the window.
        Do({"mousemove", "500", "400"});
    }

    // The summary's alert, once the data are made and the summary written.
    void AnswerTheSummaryAlert() {
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder_ / "demo" / "summary.txt"); }, std::chrono::minutes(5)))
            << Read(folder_ / "err.txt");
        Settled();
        Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(screens_ / "01-Orders.png"); }, std::chrono::seconds(60)))
            << "the list of orders never showed";
    }

    // Runs the program headless once more (it adds a day): the summary it
    // writes.
    std::string HeadlessSummary() {
        Start(false);
        EXPECT_EQ(ProgramStatus(child_, std::chrono::minutes(5), folder_ / "err.txt"), 0) << Read(folder_ / "err.txt");
        child_ = -1;
        return Read(folder_ / "demo" / "summary.txt");
    }

    fs::path folder_, screens_, shots_;
    std::unique_ptr<xtest::XServer> server_;
    pid_t child_ = -1;
    ::Window window_ = 0;
};

TEST_F(DesktopDemo, APersonEditsAnOrderInTheWindowAndTheDataFileKeepsIt) {
    Start(true);
    WaitForWindow();
    AnswerTheSummaryAlert();

    // The list as the X window shows it: the list window's own picture at
    // its content's place, under the menu bar and in its frame.
    Surface orders = Settled();
    ASSERT_GT(orders.width, 0) << "window " << window_ << " viewable?";
    ASSERT_TRUE(SaveSurfacePng(orders, (shots_ / "desktop-orders.png").string()));
    Surface listShot;
    ASSERT_TRUE(LoadSurfacePng((screens_ / "01-Orders.png").string(), listShot));
    auto [left, top] = Find(orders, listShot);
    ASSERT_GE(left, 1) << "the list window's picture is not in the window";
    ASSERT_GE(top, 20);
    // The menu bar: white with black titles (the tool bar's frame covers
    // its last rows).
    int barInk = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < orders.width; ++x) {
            const uint32_t pixel = orders.At(x, y);
            ASSERT_TRUE(pixel == 0xFFFFFFu || pixel == 0u) << "the menu bar at " << x << "," << y;
            barInk += pixel == 0u;
        }
    EXPECT_LT(barInk, orders.width * 16 / 4);
    for (int x = left; x < left + listShot.width; x += 7) {
        EXPECT_EQ(orders.At(x, top - 1), 0u) << "the line under the title bar, at " << x;
        EXPECT_EQ(orders.At(x, top - 3), 0xFFFFFFu) << "the white title bar, at " << x;
    }
    EXPECT_EQ(orders.At(left - 1, top + 5), 0u) << "the frame's left line";

    // The second order opens in its input form with a double click.
    Click(left + 150, top + 46, 2);
    ASSERT_TRUE(ChangedFrom(orders)) << "the order's form never opened";
    Surface form = Settled();
    // A new customer typed into the Customer field (a click at its right
    // end, where the number stands, puts the caret after it); Tab shows the
    // name.
    Click(left + 148, top + 49);
    for (int i = 0; i < 6; ++i) Key("BackSpace");
    Do({"type", "7"});
    Surface typed = Settled();
    EXPECT_GT(Differences(typed, form), 20) << "the typed number does not show";
    Key("Tab");
    ASSERT_TRUE(ChangedFrom(typed)) << "the customer's name did not follow";
    Surface edited = Settled();
    ASSERT_TRUE(SaveSurfacePng(edited, (shots_ / "desktop-order-edited.png").string()));
    // Enter accepts the order: the list again.
    Key("KP_Enter");
    ASSERT_TRUE(ChangedFrom(edited)) << "Enter did not accept the order";
    Settled();
    // Escape leaves the list (the main window has no close box here); the
    // largest order's form comes, and Escape closes it.
    Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(screens_ / "02-Input_Orders.png"); }, std::chrono::seconds(60)))
        << "the largest order's form never showed";
    Settled();
    Key("Escape");
    // Then the revenue chart's form, which Escape closes too: the demo ends.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(screens_ / "03-Revenue.png"); }, std::chrono::seconds(60)))
        << "the revenue chart never showed";
    Settled();
    Key("Escape");
    EXPECT_EQ(ProgramStatus(child_, std::chrono::seconds(60), folder_ / "err.txt"), 0) << Read(folder_ / "err.txt");
    child_ = -1;

    // The data file, opened again by the engine (which adds day 11 and
    // writes the summary): order 2 belongs to customer 7 now, everything
    // else is as the generator made it.
    std::string summary = HeadlessSummary();
    demo::DemoTotals totals;
    totals.Fill();
    totals.AddDay(11);
    const auto [oldCustomer, total] = totals.orderCustomers[1];
    ASSERT_NE(oldCustomer, 7);
    totals.perCustomer[7].first += 1;
    totals.perCustomer[7].second += total;
    if (oldCustomer <= 10) {
        totals.perCustomer[oldCustomer].first -= 1;
        totals.perCustomer[oldCustomer].second -= total;
    }
    demo::ExpectSummary(summary, totals);
    for (int customer = 1; customer <= 10; ++customer) {
        const auto& [count, revenue] = totals.perCustomer[customer];
        // The per-customer lines share their first number with the
        // per-product ones: they are read after their heading.
        std::vector<double> numbers =
            demo::NumbersAfter(summary.substr(summary.find("Per customer")), std::to_string(customer) + " ");
        ASSERT_GE(numbers.size(), 2u) << summary;
        EXPECT_EQ(numbers[0], double(count)) << "customer " << customer;
        EXPECT_EQ(numbers[1], revenue) << "customer " << customer;
    }
}

// Rows of a list drawn from the window's left edge that carry text (dark
// pixels), of the given height from the given top, `count` of them.
int RowsWithText(const Surface& screen, int left, int right, int top, int rowHeight, int count) {
    int rows = 0;
    for (int r = 0; r < count; ++r) {
        bool text = false;
        for (int y = top + r * rowHeight + 2; y < top + (r + 1) * rowHeight - 2 && !text; ++y)
            for (int x = left; x < right && !text; ++x) text = (screen.At(x, y) & 0xFF) < 0x60;
        rows += text;
    }
    return rows;
}

TEST_F(DesktopDemo, APersonUsesTheMenusTheListsScrollBarAndOpensOrdersFromTheList) {
    Start(true);
    WaitForWindow();
    AnswerTheSummaryAlert();
    // The list's picture, once the program has written it whole.
    Surface listShot;
    ASSERT_TRUE(WaitUntil([&] { return LoadSurfacePng((screens_ / "01-Orders.png").string(), listShot); },
                          std::chrono::seconds(30)));
    const auto save = [&](const Surface& screen, const std::string& name) {
        EXPECT_TRUE(SaveSurfacePng(screen, (shots_ / ("desktop-" + name + ".png")).string())) << name;
    };

    // The menu bar from the first frame: the application menu, File, Edit
    // and the demo's Orders, Customers, Reports and Data.
    const Surface start = Settled();
    save(start, "01-menu-bar");
    const auto titles = MenuTitles(start);
    ASSERT_EQ(titles.size(), 7u) << "the menu bar's titles";
    // The application menu's title is a word, not one missing glyph's box.
    EXPECT_GT(titles[0].second - titles[0].first, 30) << "the application menu's title";
    auto [left, top] = Find(start, listShot);
    ASSERT_GE(left, 1) << "the list of orders is not in the window";

    // The Orders menu opens under its title and leaves nothing behind when
    // it closes.
    const auto [ordersLeft, ordersRight] = titles[3];
    Click((ordersLeft + ordersRight) / 2, 8);
    ASSERT_TRUE(ChangedFrom(start)) << "the Orders menu did not open";
    const Surface open = Settled();
    save(open, "02-orders-menu");
    EXPECT_GT(DifferencesIn(open, start, ordersLeft, 20, ordersLeft + 90, 50), 100) << "no drop-down under Orders";
    Key("Escape");
    const Surface closed = Settled();
    save(closed, "03-orders-menu-closed");
    EXPECT_LE(Differences(closed, start), 0) << "the closed menu left pixels behind";

    // A click on the list's down arrow scrolls it by one line; a quick
    // double-click there scrolls two lines and opens nothing.
    const int arrowX = left + listShot.width - 8, arrowY = top + listShot.height - 15 - 8;
    const int rowsLeft = left + 4, rowsRight = left + 380, rowsTop = top + 20, rowsHeight = 18 * 23;
    Click(arrowX, arrowY);
    ASSERT_TRUE(ChangedFrom(closed)) << "a click on the down arrow did not scroll";
    const Surface once = Settled();
    save(once, "04-scrolled-once");
    EXPECT_TRUE(ShiftedUp(closed, once, rowsLeft, rowsRight, rowsTop, rowsHeight, 18)) << "not one line";
    Click(arrowX, arrowY, 2);
    // The second click's line can come well after the first's on a busy
    // machine: the list holding still between them is not the end.
    EXPECT_TRUE(WaitUntil([&] { return ShiftedUp(once, Screen(), rowsLeft, rowsRight, rowsTop, rowsHeight, 36); },
                          std::chrono::seconds(60)));
    const Surface twice = Settled();
    save(twice, "05-scrolled-twice");
    EXPECT_TRUE(ShiftedUp(once, twice, rowsLeft, rowsRight, rowsTop, rowsHeight, 36)) << "not two lines more";
    EXPECT_EQ(Find(twice, listShot).first, -1);
    EXPECT_EQ(DifferencesIn(twice, once, left, top - 20, left + listShot.width, top), 0) << "the title bar changed";

    // Three orders opened from the list by double-clicks: each one's form
    // lists exactly its own lines, and Escape gives the list back in its
    // own window, title, size and scroll position.
    demo::DemoTotals totals;
    totals.Fill();
    Surface list = twice;
    int step = 6;
    // The row highlighted before: the next double-click moves the highlight.
    int highlighted = -1;
    for (int row : {1, 9, 24}) {
        const int order = 3 + row;
        const int y = top + 20 + 18 * (row - 1) + 9;
        Click(left + 150, y, 2);
        ASSERT_TRUE(ChangedFrom(list)) << "order " << order << " did not open";
        const Surface form = Settled();
        save(form, std::to_string(step++) + "-order-" + std::to_string(order));
        // The subform's lines: under its header, 18 pixels each.
        EXPECT_EQ(RowsWithText(form, left + 14, left + 377, top + 120, 18, 5), totals.orderLineCounts[size_t(order - 1)])
            << "order " << order << "'s lines";
        Key("Escape");
        ASSERT_TRUE(ChangedFrom(form));
        const Surface back = Settled();
        save(back, std::to_string(step++) + "-back-to-the-list");
        // The same but for the highlight, which moved to the opened row.
        int64_t bands = DifferencesIn(back, list, left, y - 9, left + listShot.width, y + 9);
        if (highlighted >= 0)
            bands += DifferencesIn(back, list, left, highlighted - 9, left + listShot.width, highlighted + 9);
        // (The tool bar follows the Edit menu, which follows what is
        // highlighted: only the list's window is compared.)
        const int64_t window = DifferencesIn(back, list, left - 1, top - 20, left + listShot.width + 1,
                                             top + listShot.height + 1);
        EXPECT_LE(window - bands, 0) << "the list came back changed after order " << order;
        list = back;
        highlighted = y;
    }

    // Each item of the demo's menus chosen with the mouse, over the list:
    // each runs its method, which shows its window (closed with Escape),
    // prints its PDF or writes its file.
    const fs::path demo = folder_ / "demo";
    const auto filesNamed = [&](const fs::path& where, const std::string& part) {
        int n = 0;
        if (fs::exists(where))
            for (const auto& entry : fs::directory_iterator(where))
                n += entry.path().filename().string().find(part) != std::string::npos;
        return n;
    };
    const auto summaryLines = [&](const std::string& part) {
        std::istringstream in(Read(demo / "summary.txt"));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
        return n;
    };
    // Each choice's mark: a count that grows when its method has run.
    struct Choice {
        size_t title;
        int item;
        const char* name;
        std::function<int()> count;
        bool window;
        // A colour only its window draws (0: none), for a method that shows
        // a progress window first: the window on the screen is its own once
        // that colour shows, or once its picture is saved and the screen
        // shows neither the menu nor the list.
        uint32_t ink = 0;
    };
    const std::vector<Choice> choices = {
        {3, 1, "list-of-orders", [&] { return filesNamed(screens_, "-Orders.png"); }, true},
        {3, 2, "largest-order", [&] { return filesNamed(screens_, "-Input_Orders.png"); }, true},
        {4, 1, "new-customer", [&] { return filesNamed(screens_, "_Customers.png"); }, true},
        {5, 1, "sales-per-day", [&] { return filesNamed(folder_ / "printed", "-Sales.pdf"); }, false},
        {5, 2, "address-labels", [&] { return filesNamed(folder_ / "printed", "-Addresses.pdf"); }, false},
        // The revenue's columns are pale yellow.
        {5, 3, "revenue-per-product", [&] { return filesNamed(screens_, "-Revenue.png"); }, true, 0xFFFFCCu},
        {6, 1, "export-customers", [&] { return int(fs::exists(demo / "customers.txt")); }, false},
        {6, 2, "import-customers", [&] { return summaryLines("Customers imported back"); }, false},
    };
    fs::remove(demo / "customers.txt");
    for (const Choice& choice : choices) {
        const int before = choice.count();
        const auto [titleLeft, titleRight] = titles[choice.title];
        Click((titleLeft + titleRight) / 2, 8);
        // Its drop-down, over the tool bar under the title (the list below
        // may still be drawing on a busy machine).
        ASSERT_TRUE(WaitUntil([&] { return DifferencesIn(Screen(), list, titleLeft, 20, titleLeft + 90, 50) > 100; },
                              std::chrono::seconds(60)))
            << choice.name << ": the menu did not open";
        const Surface menu = Settled();
        save(menu, std::to_string(step++) + "-menu-for-" + choice.name);
        Click(titleLeft + 30, 20 + 18 * (choice.item - 1) + 9);
        // A window's method has run when the window shows on the screen,
        // neither the menu nor the list: its picture file is written when it
        // is drawn, which can be before the screen shows it (a key pressed
        // then reaches it early), and a window whose picture was saved
        // before, unchanged, is not saved again.
        const auto inked = [&](const Surface& now) {
            return std::count(now.pixels.begin(), now.pixels.end(), choice.ink);
        };
        const auto ran = [&] {
            if (!choice.window) return choice.count() > before;
            const Surface now = Screen();
            return Differences(now, menu) > 64 && Differences(now, list) > 64 &&
                   (!choice.ink || inked(now) > 500 || choice.count() > before);
        };
        if (!WaitUntil(ran, std::chrono::seconds(180))) {
            // What the screen showed instead, for whoever reads the log.
            const Surface now = Screen();
            save(now, std::to_string(step) + "-" + choice.name + "-did-not-run");
            FAIL() << choice.name << " did not run its method: " << choice.count() - before << " more marks, "
                   << (choice.ink ? inked(now) : 0) << " pixels of its colour, the screen "
                   << (Differences(now, list) > 64 ? "differs from" : "is") << " the list and "
                   << (Differences(now, menu) > 64 ? "differs from" : "is") << " the menu\n"
                   << Read(folder_ / "err.txt");
        }
        const Surface shown = Settled();
        save(shown, std::to_string(step++) + "-" + choice.name);
        if (choice.window) {
            Key("Escape");
            ASSERT_TRUE(ChangedFrom(shown)) << choice.name << "'s window stayed";
        }
        list = Settled();
        save(list, std::to_string(step++) + "-after-" + choice.name);
    }
    // The labels' PDF holds a page.
    for (const auto& entry : fs::directory_iterator(folder_ / "printed")) {
        if (entry.path().filename().string().find("Addresses") == std::string::npos) continue;
        EXPECT_EQ(Read(entry.path()).rfind("%PDF", 0), 0u) << entry.path();
    }

    // File, Quit: the program ends with its data flushed.
    const auto [fileLeft, fileRight] = titles[1];
    Click((fileLeft + fileRight) / 2, 8);
    ASSERT_TRUE(WaitUntil([&] { return DifferencesIn(Screen(), list, fileLeft, 20, fileLeft + 90, 50) > 100; },
                          std::chrono::seconds(60)))
        << "the File menu did not open";
    save(Settled(), std::to_string(step++) + "-file-menu");
    Click(fileLeft + 30, 20 + 9);
    EXPECT_EQ(ProgramStatus(child_, std::chrono::seconds(60), folder_ / "err.txt"), 0) << Read(folder_ / "err.txt");
    child_ = -1;
}

// A new application with a menu and no start-up method: its menu bar is
// drawn from the start (no window is shown to own it), its item runs its
// method, and Control-Q quits.
TEST_F(DesktopDemo, ANewApplicationsMenuBarShowsFromTheStartAndControlQQuits) {
    {
        std::ofstream app(folder_ / "app.txt");
        app << "structure Shop\ntable Items\nfield Name alpha 20\nmenu Stock\nitem \"Count items\" CountItems\n"
               "method CountItems\n  ShowAlertMessage(\"Items: \"+ToText(CountTableRecords([Items])))\nend method\n";
    }
    const std::string build = std::string(QZ_APPBUILD) + " " + (folder_ / "app.txt").string() + " " +
                              (folder_ / "shop").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0);
    StartOn(true, folder_ / "shop" / "Shop.QZB");
    WaitForWindow();
    ASSERT_TRUE(WaitUntil([&] { return MenuTitles(Screen()).size() == 4; }, std::chrono::seconds(60)))
        << "the application menu, File, Edit and Stock";
    const Surface start = Settled();
    EXPECT_TRUE(SaveSurfacePng(start, (shots_ / "desktop-new-application.png").string()));
    // The tool bar shows the buttons of that bar (File's and Edit's): ink
    // other than the bar's face where the buttons stand.
    int buttonInk = 0;
    const uint32_t face = start.At(start.width - 10, 35);
    for (int y = 26; y < 46; ++y)
        for (int x = 0; x < 150; ++x) buttonInk += start.At(x, y) != face;
    EXPECT_GT(buttonInk, 200) << "the tool bar is blank while no window is shown";
    const auto stock = MenuTitles(start)[3];
    Click((stock.first + stock.second) / 2, 8);
    ASSERT_TRUE(ChangedFrom(start)) << "the Stock menu did not open";
    Click(stock.first + 30, 20 + 9);
    ASSERT_TRUE(WaitUntil([&] { return Differences(Screen(), start) > 2000; }, std::chrono::seconds(60)))
        << "the item's alert did not come";
    const Surface alert = Settled();
    EXPECT_TRUE(SaveSurfacePng(alert, (shots_ / "desktop-new-application-alert.png").string()));
    Key("Return");
    ASSERT_TRUE(ChangedFrom(alert));
    Settled();
    Key("ctrl+q");
    EXPECT_EQ(ProgramStatus(child_, std::chrono::seconds(60), folder_ / "err.txt"), 0) << Read(folder_ / "err.txt");
    child_ = -1;
}

TEST_F(DesktopDemo, TheWindowManagersCloseQuitsInOrderWithTheDataFlushed) {
    // The first run's fill, headless (the other test has shown the window).
    HeadlessSummary();
    fs::remove(folder_ / "demo" / "summary.txt");
    // The desktop keeps a panel 32 pixels high along the screen's top (its
    // work area, as desktops publish it): the frame fits below it.
    Display* display = server_->display();
    long workArea[4] = {0, 32, 1024, 768 - 32};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(workArea), 4);
    XSync(display, False);
    Start(true);
    WaitForWindow();
    AnswerTheSummaryAlert();
    Settled();
    int windowLeft = 0, windowTop = 0, width = 0, height = 0;
    ::Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, window_, DefaultRootWindow(display), 0, 0, &windowLeft, &windowTop, &child));
    xtest::ShownSize(display, window_, &width, &height);
    EXPECT_GE(windowTop, 32) << "the frame keeps off the desktop's panel";
    EXPECT_LE(windowTop + height, 768);
    // The window manager's close: WM_DELETE_WINDOW, as a window manager sends it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(display, window_, False, NoEventMask, &close), 0);
    XFlush(display);
    EXPECT_EQ(ProgramStatus(child_, std::chrono::seconds(60), folder_ / "err.txt"), 0) << Read(folder_ / "err.txt");
    child_ = -1;
    // What that run stored (day 11) is in the data file: the next run adds
    // day 12 to it.
    std::string summary = HeadlessSummary();
    demo::DemoTotals totals;
    totals.Fill();
    totals.AddDay(11);
    totals.AddDay(12);
    demo::ExpectSummary(summary, totals);
}

} // namespace
