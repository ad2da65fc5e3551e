// The demo application as a person meets it: made by the builder from
// examples/demo, printed back, and run by the real program, whose summary is
// checked against totals computed here from the same generator, without the
// engine.
#include "tests/DemoGenerator.h"
#include "engine/web/tests/Loopback.h"
#include "tools/appbuild/AppDescription.h"

#include <gtest/gtest.h>
#include <png.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace demo;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command line; out and err receive what it wrote.
int RunCommand(const std::string& command, const fs::path& scratch, std::string* out, std::string* err) {
    std::string line = command + " >" + (scratch / "out.txt").string() + " 2>" + (scratch / "err.txt").string();
    int status = std::system(line.c_str());
    *out = Read(scratch / "out.txt");
    *err = Read(scratch / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Demo, TheBuiltDemoPrintsBackAsItsDescription) {
    fs::path scratch = fs::temp_directory_path() / ("qz_demo_print_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::string out, err;
    ASSERT_EQ(RunCommand(std::string(QZ_APPBUILD) + " --print " + QZ_DEMO_DIR + "/Demo.QZB", scratch, &out, &err), 0) << err;
    EXPECT_EQ(NormaliseDescription(out), NormaliseDescription(Read(QZ_DEMO_DESCRIPTION)));
    fs::remove_all(scratch);
}

// The demo's one alert, its last word before it quits.
const char kDemoFinished[] = "qzengine: The summary is in summary.txt beside the structure.";

// Runs the program on the demo until it ends by itself (its methods quit
// it). Any other line on the error stream is a runtime error that stopped
// the demo's methods: the program, which would wait for ever, is asked to
// quit and the line is answered as the reason. The status is the program's.
// The program's settings (and its one-copy-per-user lock) go in the test's
// own folder, so that tests running side by side start their own copies.
// No display is named (a developer's desktop session changes nothing),
// unless `headlessUnderDisplay` asks for a run with a display named that
// must not be used: --headless keeps that run in memory, as it was.
pid_t StartEngine(const fs::path& structure, const fs::path& errors, const fs::path& screens = {},
                  bool headlessUnderDisplay = false) {
    fs::remove(errors);
    const fs::path config = errors.parent_path() / "config";
    fs::create_directories(config);
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("WAYLAND_DISPLAY");
        if (headlessUnderDisplay) setenv("DISPLAY", ":4321", 1);
        else unsetenv("DISPLAY");
        setenv("QZ_CONFIG_DIR", config.c_str(), 1);
        if (!screens.empty()) setenv("QZ_SCREENSHOT_DIR", screens.c_str(), 1);
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);
        if (headlessUnderDisplay)
            execl(QZ_ENGINE, QZ_ENGINE, "--headless", structure.c_str(), static_cast<char*>(nullptr));
        else
            execl(QZ_ENGINE, QZ_ENGINE, structure.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int RunDemo(const fs::path& structure, const fs::path& scratch, std::string* stopped, std::string* err,
            const fs::path& screens = {}, bool headlessUnderDisplay = false) {
    const fs::path errors = scratch / "err.txt";
    pid_t pid = StartEngine(structure, errors, screens, headlessUnderDisplay);
    int status = 0;
    bool signalled = false;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        *err = Read(errors);
        // A line still being written is judged once it is whole.
        std::istringstream lines(err->substr(0, err->rfind('\n') + 1));
        for (std::string line; !signalled && std::getline(lines, line);) {
            if (line == kDemoFinished || line.rfind("qzengine: ", 0) != 0) continue;
            *stopped = line;
            kill(pid, SIGTERM);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *err = Read(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of the test's own with a fresh copy of the built demo in "demo".
fs::path FreshDemoCopy(const std::string& prefix) {
    fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(QZ_DEMO_DIR, folder / "demo");
    return folder;
}

// The report "Sales" the run printed (the PDF in "Printed" beside the
// structure): per day its 1000 orders and their revenue, then the whole,
// read back by pdftotext.
void ExpectSalesReport(const fs::path& demo, const DemoTotals& totals) {
    fs::path pdf;
    for (const auto& entry : fs::directory_iterator(demo / "Printed"))
        if (entry.path().filename().string().find("-Sales.pdf") != std::string::npos) pdf = entry.path();
    ASSERT_FALSE(pdf.empty()) << "no Sales report printed";
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh --readers installs it)";
    const fs::path text = demo / "sales.txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
    const std::string report = Read(text);
    std::vector<double> perDay(size_t(totals.days) + 1, 0);
    for (size_t n = 0; n < totals.orderTotals.size(); ++n) perDay[n / 1000 + 1] += totals.orderTotals[n];
    std::map<std::string, std::vector<double>> rows;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        std::vector<double> numbers;
        for (double v; words >> v;) numbers.push_back(v);
        if (first == "Day" || first == "All") rows[first + " " + second] = numbers;
    }
    for (int day = 1; day <= totals.days; ++day)
        EXPECT_EQ(rows["Day " + std::to_string(day)], (std::vector<double>{1000, perDay[size_t(day)]})) << report;
    EXPECT_EQ(rows["All days"], (std::vector<double>{double(totals.orders), totals.revenue})) << report;
}

// The customers the run exported as text beside the structure: a line each
// in the order stored, number, name and city between tabs, the city the
// generator's.
void ExpectCustomersExported(const fs::path& demo, int customers) {
    const std::string text = Read(demo / "customers.txt");
    const char* const cities[] = {"Lisbon", "Oslo", "Porto", "Turin"};
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\r') lines.emplace_back();
        else if (c != '\n') lines.back() += c;
    }
    if (lines.back().empty()) lines.pop_back();
    ASSERT_EQ(int(lines.size()), customers) << text.substr(0, 200);
    double seed = 1;
    for (int c = 1; c <= customers; ++c) {
        seed = seed * 16807;
        seed = seed - std::trunc(seed / 2147483647) * 2147483647;
        const int city = int(std::trunc(seed * 4 / 2147483647));
        const std::string expected = std::to_string(c) + "\tCustomer " + std::to_string(c) + "\t" + cities[city];
        if (lines[size_t(c - 1)] != expected) {
            ADD_FAILURE() << "line " << c << ": " << lines[size_t(c - 1)] << " (expected " << expected << ")";
            return;
        }
    }
    // A spreadsheet program reads the same rows: Gnumeric's ssconvert, the
    // document taken as tab-separated text, written back as CSV.
    if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) {
        std::cout << "The spreadsheet check is skipped: ssconvert is not installed (scripts/setup.sh --readers installs it)\n";
        return;
    }
    std::string out, err;
    ASSERT_EQ(RunCommand("ssconvert -I Gnumeric_stf:stf_csvtab " + (demo / "customers.txt").string() + " " +
                             (demo / "customers.csv").string(),
                         demo, &out, &err),
              0)
        << err;
    std::istringstream csv(Read(demo / "customers.csv"));
    std::string line;
    int rows = 0;
    while (std::getline(csv, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string number = std::to_string(++rows);
        // The name holds a blank: the CSV may quote it.
        if (line.rfind(number + ",Customer " + number + ",", 0) != 0 &&
            line.rfind(number + ",\"Customer " + number + "\",", 0) != 0) {
            ADD_FAILURE() << "spreadsheet row " << rows << ": " << line;
            return;
        }
    }
    EXPECT_EQ(rows, customers) << "the spreadsheet's rows";
}

TEST(Demo, RunsAndItsTotalsAreRightAndContinueOnTheNextRun) {
    const fs::path folder = FreshDemoCopy("qz_demo_run_");
    const fs::path structure = folder / "demo" / "Demo.QZB";
    std::string stopped, err;
    // The first run names a display and asks for --headless; the second
    // names none. Both run in memory alike.
    int status = RunDemo(structure, folder, &stopped, &err, {}, true);
    ASSERT_EQ(stopped, "") << "the demo's methods stop before their end";
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err, std::string(kDemoFinished) + "\n");
    DemoTotals totals;
    totals.Fill();
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);
    ExpectSalesReport(folder / "demo", totals);
    ExpectCustomersExported(folder / "demo", totals.customers);

    // The second run finds the first run's records and adds day 11.
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    EXPECT_EQ(stopped, "");
    totals.AddDay(11);
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);

    // Each run printed the address labels of the customers in Oslo
    // numbered up to 60, and no other customer's.
    std::vector<fs::path> printed;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "demo" / "Printed"))
        if (e.path().filename().string().find("-Addresses.pdf") != std::string::npos) printed.push_back(e.path());
    ASSERT_EQ(printed.size(), 2u);
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        fs::remove_all(folder);
        GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh --readers installs it)";
    }
    std::vector<int> expected;
    for (int number : CustomerNumbersInOslo(60)) expected.push_back(number);
    for (const fs::path& pdf : printed) {
        std::string text, unused;
        ASSERT_EQ(RunCommand("pdftotext " + pdf.string() + " -", folder, &text, &unused), 0) << unused;
        std::vector<int> names;
        for (size_t at = text.find("Customer "); at != std::string::npos; at = text.find("Customer ", at + 1))
            names.push_back(std::atoi(text.c_str() + at + 9));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected) << pdf;
        EXPECT_NE(text.find("Oslo"), std::string::npos);
    }
    fs::remove_all(folder);
}

// Waits until the data file has grown past `size` (or the program ended).
void WaitForDataFileSize(const fs::path& data, uintmax_t size, pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        std::error_code error;
        siginfo_t ended{};
        if (fs::file_size(data, error) > size) return;
        if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ctrl-C in the middle of the first run's fill: the program ends in order
// with what was stored so far flushed, and the next run opens that data file,
// finds the sample data part way and finishes it: its summary is a whole
// first run's (or, had the fill ended before Ctrl-C came, a whole first run's
// and the next day's).
TEST(Demo, CtrlCDuringTheFillEndsCleanlyAndTheNextRunFinishesTheFill) {
    const fs::path folder = FreshDemoCopy("qz_demo_sigint_");
    const fs::path structure = folder / "demo" / "Demo.QZB";
    pid_t pid = StartEngine(structure, folder / "err.txt");
    // Ctrl-C once the data file has grown well past its empty size: the
    // orders are being filled then.
    WaitForDataFileSize(folder / "demo" / "Demo.QZD", 1000000, pid);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string err = Read(folder / "err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    ASSERT_FALSE(fs::exists(folder / "demo" / "summary.txt")) << "the first run ended before Ctrl-C came";

    std::string stopped;
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    ASSERT_EQ(stopped, "") << "the demo's methods stop before their end";
    std::string summary = Read(folder / "demo" / "summary.txt");
    DemoTotals totals;
    totals.Fill();
    if (NumbersAfter(summary, "Demo summary after day") == std::vector<double>{11}) totals.AddDay(11);
    ExpectSummary(summary, totals);

    // The run after it adds the next day to the whole data.
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    EXPECT_EQ(stopped, "");
    totals.AddDay(totals.days + 1);
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);
    fs::remove_all(folder);
}

// kill -9 early in the first run, while the first customers are stored
// and before their first flush: the data file left is whole (the tables the
// open added reached the disk with the space they take), and the next run
// fills it and gives a whole first run's summary.
TEST(Demo, AKill9EarlyInTheFirstRunLeavesADataFileTheNextRunFills) {
    const fs::path folder = FreshDemoCopy("qz_demo_kill_");
    const fs::path structure = folder / "demo" / "Demo.QZB";
    const fs::path data = folder / "demo" / "Demo.QZD";
    const uintmax_t empty = fs::file_size(data);
    pid_t pid = StartEngine(structure, folder / "err.txt");
    // The open grows the file as it adds the tables; the customers are
    // stored right after.
    WaitForDataFileSize(data, empty, pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    ASSERT_FALSE(fs::exists(folder / "demo" / "summary.txt")) << "the first run ended before the kill came";

    std::string stopped, err;
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    ASSERT_EQ(stopped, "") << "the demo's methods stop before their end";
    DemoTotals totals;
    totals.Fill();
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);
    fs::remove_all(folder);
}

// The data file an older engine left after such a kill: its directory
// names page lists in space its bitmaps call free (the fixture keeps its
// bytes). Records are not written over them: the damaged space map is
// reported, the run fails, and no record or page list changes.
TEST(Demo, ADataFileWhoseBitmapsCallItsPageListsFreeIsReportedNotWrittenOver) {
    const fs::path folder = FreshDemoCopy("qz_demo_postkill_");
    const fs::path structure = folder / "demo" / "Demo.QZB";
    const fs::path data = folder / "demo" / "Demo.QZD";
    std::string bytes;
    std::istringstream fixture(Read(fs::path(QZ_FIXTURES_DIR) / "PostKillDemo.QZD.txt"));
    for (std::string line; std::getline(fixture, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string at, hex;
        fields >> at >> hex;
        if (at == "size") {
            bytes.assign(std::stoul(hex), '\0');
            continue;
        }
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes[std::stoul(at) + i / 2] = char(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    ASSERT_EQ(bytes.size(), 196608u);
    std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes;
    std::string stopped, err;
    EXPECT_EQ(RunDemo(structure, folder, &stopped, &err), 1) << err;
    EXPECT_NE(err.find("the data file's free-space map is damaged"), std::string::npos) << err;
    // The directory's 42-byte header (at 67200) may note the run; every
    // other byte, the page lists' and the free space's, is as it was.
    std::string after = Read(data);
    ASSERT_EQ(after.size(), bytes.size());
    std::copy(bytes.begin() + 67200, bytes.begin() + 67242, after.begin() + 67200);
    EXPECT_TRUE(after == bytes);
    fs::remove_all(folder);
}

// An 8-bit RGB(A) PNG read back with libpng: its size and its pixels as
// 0xRRGGBB.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    // The pixels of the band that differ from its top-left one.
    int Marks(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const {
        int marks = 0;
        for (uint32_t y = top; y < bottom; ++y)
            for (uint32_t x = left; x < right; ++x) marks += At(x, y) != At(left, top);
        return marks;
    }
};

bool ReadPng(const fs::path& path, Picture* picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
    picture->width = image.width;
    picture->height = image.height;
    picture->pixels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < picture->pixels.size(); ++i)
        picture->pixels[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    return true;
}

// With QZ_SCREENSHOT_DIR set, the run leaves a picture of each window it
// showed: the orders' list, whose rows carry their values, the largest
// order's input form with its lines and the revenue chart, each once; the
// forms close by themselves.
TEST(Demo, ItsWindowsAreSavedAsPicturesThatShowTheListAndTheLargestOrder) {
    const fs::path folder = FreshDemoCopy("qz_demo_screens_");
    const fs::path screens = folder / "screens";
    fs::create_directories(screens);
    std::string stopped, err;
    ASSERT_EQ(RunDemo(folder / "demo" / "Demo.QZB", folder, &stopped, &err, screens), 0) << err;
    ASSERT_EQ(stopped, "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(screens)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    auto find = [&](const std::string& title) {
        for (const std::string& name : names)
            if (name.size() > 7 && name[2] == '-' && name.find(title) != std::string::npos) return screens / name;
        return fs::path();
    };
    const fs::path list = find("-Orders.png"), order = find("-Input_Orders.png");
    EXPECT_TRUE(find("Sorting").empty()) << "the sort's progress window is no document";
    EXPECT_TRUE(find("Printing").empty()) << "nothing prints any more at quit";
    // Each window is saved once: the quit saves no picture already saved.
    std::vector<std::string> titles;
    for (const std::string& name : names) titles.push_back(name.substr(3));
    EXPECT_EQ(titles, (std::vector<std::string>{"Orders.png", "Input_Orders.png", "Revenue.png"}));
    ASSERT_FALSE(list.empty()) << ::testing::PrintToString(names);
    ASSERT_FALSE(order.empty()) << ::testing::PrintToString(names);
    EXPECT_LT(list, order) << "the list is shown first";

    Picture picture;
    ASSERT_TRUE(ReadPng(list, &picture)) << list;
    EXPECT_GT(picture.width, 380u);
    EXPECT_GT(picture.height, 200u);
    // The header band's titles, then each of the first rows (18 pixels from
    // y 20) in each of its four columns holds ink.
    EXPECT_GT(picture.Marks(0, 0, 380, 18), 0);
    for (uint32_t row = 0; row < 8; ++row)
        for (auto [left, right] : {std::pair{0u, 70u}, {70u, 110u}, {110u, 290u}, {290u, 380u}})
            EXPECT_GT(picture.Marks(left, 20 + 18 * row, right, 38 + 18 * row), 0) << "row " << row << " at " << left;

    // The window has the form's size, its last column ending against the
    // scroll bar (at 385); the day's digits and the customer's name keep a
    // gap of the window's colour between them.
    EXPECT_EQ(picture.width, 400u);
    EXPECT_EQ(picture.height, 520u);
    for (uint32_t row = 0; row < 8; ++row) {
        EXPECT_GT(picture.Marks(372, 20 + 18 * row, 383, 38 + 18 * row), 0) << "row " << row;
        EXPECT_EQ(picture.Marks(107, 20 + 18 * row, 113, 38 + 18 * row), 0) << "row " << row;
        EXPECT_EQ(picture.At(107, 20 + 18 * row), picture.At(66, 5)) << "row " << row;
    }

    ASSERT_TRUE(ReadPng(order, &picture)) << order;
    EXPECT_EQ(picture.width, 440u);
    EXPECT_EQ(picture.height, 262u);
    // The order's fields and the first of its lines in the subform.
    for (auto [left, top, right, bottom] : {std::array<uint32_t, 4>{90, 10, 170, 28}, {160, 40, 420, 58},
                                            {90, 70, 190, 88}, {10, 120, 380, 138}})
        EXPECT_GT(picture.Marks(left, top, right, bottom), 0) << left << "," << top;
    // The order number, the field being entered, stands to the right as the
    // other numbers do.
    EXPECT_EQ(picture.Marks(92, 12, 125, 26), 0);
    EXPECT_GT(picture.Marks(135, 12, 170, 26), 0);
    // Labels are texts on the form, not boxes: right of "Order" and of
    // "Customer", inside the rectangle each is given, lies the window's colour.
    const uint32_t background = picture.At(2, 2);
    EXPECT_EQ(picture.At(55, 12), background);
    EXPECT_EQ(picture.At(85, 45), background);
    // Fields to enter into are framed, sunken: a dark inner edge at their
    // left and top, the window's colour two pixels further out.
    for (auto [x, y] : {std::pair{89u, 15u}, {120u, 9u}, {159u, 50u}, {89u, 75u}})
        EXPECT_EQ(picture.At(x, y), 0u) << x << "," << y;
    EXPECT_EQ(picture.At(87, 15), background);
    // The subform's scroll bar stands against its list (its lines' white ends
    // at most two pixels before the bar's black edge) and, with every line
    // shown, its track holds no thumb.
    EXPECT_EQ(picture.At(376, 150), 0xFFFFFFu);
    EXPECT_EQ(picture.At(378, 150), 0u);
    EXPECT_EQ(picture.Marks(379, 120, 393, 200), 0);

    // Last, the revenue per product as a column chart in the form Revenue:
    // twelve columns of the series' colour standing on one baseline, left to
    // right in the order of the summary's per-product lines, each as high as
    // its revenue within a pixel of the tallest one's scale.
    const fs::path revenue = find("-Revenue.png");
    ASSERT_FALSE(revenue.empty()) << ::testing::PrintToString(names);
    EXPECT_LT(order, revenue) << "the chart comes after the other forms";
    ASSERT_TRUE(ReadPng(revenue, &picture)) << revenue;
    const std::string summary = Read(folder / "demo" / "summary.txt");
    std::vector<double> sums;
    for (int product = 1; product <= 12; ++product) {
        const std::vector<double> line = NumbersAfter(summary, std::to_string(product) + " ");
        ASSERT_EQ(line.size(), 2u) << product;
        sums.push_back(line[1]);
    }
    // The chart area (10,30 to 550,330): the commonest colour that is
    // neither the area's white nor black is the columns' fill.
    const uint32_t left = 10, top = 30, right = std::min(550u, picture.width), bottom = std::min(330u, picture.height);
    std::map<uint32_t, int> colours;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x) ++colours[picture.At(x, y)];
    uint32_t fill = 0;
    int most = 0;
    for (auto [colour, count] : colours)
        if (colour != 0xFFFFFFu && colour != 0u && count > most) fill = colour, most = count;
    // Runs of columns holding the fill, each with its top and bottom.
    struct Column {
        uint32_t from, to, top, bottom;
    };
    std::vector<Column> runs;
    for (uint32_t x = left; x < right; ++x) {
        uint32_t high = bottom, low = 0;
        for (uint32_t y = top; y < bottom; ++y)
            if (picture.At(x, y) == fill) high = std::min(high, y), low = std::max(low, y);
        if (high == bottom) continue;
        if (!runs.empty() && runs.back().to + 1 == x && runs.back().bottom == low) {
            runs.back().to = x;
            runs.back().top = std::min(runs.back().top, high);
        } else {
            runs.push_back(Column{x, x, high, low});
        }
    }
    // The columns share the baseline; a legend key does not.
    std::map<uint32_t, int> baselines;
    for (const Column& c : runs) ++baselines[c.bottom];
    uint32_t baseline = 0;
    int shared = 0;
    for (auto [y, count] : baselines)
        if (count > shared) baseline = y, shared = count;
    std::vector<double> heights;
    for (const Column& c : runs)
        // From the axis line under the fill to the outline over it.
        if (c.bottom == baseline) heights.push_back(double(c.bottom - c.top + 2));
    ASSERT_EQ(heights.size(), 12u) << "fill " << std::hex << fill;
    const size_t tallest = size_t(std::max_element(sums.begin(), sums.end()) - sums.begin());
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(heights[i], sums[i] / sums[tallest] * heights[tallest], 1.0) << "product " << i + 1;
    fs::remove_all(folder);
}

// The program itself runs a user's session in the demo's Customers input
// form: a start-up method, in place of the demo's, posts the user's keys to
// its own process (as a user typing ahead) and then opens the form to enter
// a new customer, whose loop takes them. Typed and accepted, the customer is
// stored; typed and cancelled, nothing is. The method writes what the data
// file then holds.
const char kTypedSession[] = R"(method Startup
  ` a user types ahead: Number, Tab, Name, Tab, City, then the accept key
  Typed("3001"+CharacterFromCode(9)+"Ada Lovelace"+CharacterFromCode(9)+"London"+CharacterFromCode(3))
  ChooseInputForm([Customers];"Customer")
  EnterNewRecord([Customers])
  ` and again, ended by the cancel key
  Typed("3002"+CharacterFromCode(9)+"Nobody"+CharacterFromCode(27))
  EnterNewRecord([Customers])
  $doc:=CreateDocumentRef("session.txt")
  SelectEveryRecord([Customers])
  SendBytes($doc;"Customers: "+ToText(CountTableRecords([Customers]))+CharacterFromCode(10))
  StepToFirstRecord([Customers])
  SendBytes($doc;ToText([Customers]Number)+"/"+[Customers]Name+"/"+[Customers]City+CharacterFromCode(10))
  CloseDocumentRef($doc)
  QuitEngineCommand
end method

method Typed
  For ($i;1;TextLength($1))
    PostKeyEvent(CharacterCode(Substring($1;$i;1)))
  End for
end method
)";

// The demo's description with its start-up method replaced by another.
std::string DemoWithStartup(const std::string& methods) {
    std::istringstream in(Read(QZ_DEMO_DESCRIPTION));
    std::string text, line;
    bool skipping = false;
    while (std::getline(in, line)) {
        if (line == "method Startup") skipping = true;
        if (!skipping) text += line + "\n";
        if (skipping && line == "end method") skipping = false;
    }
    return text + "\n" + methods;
}

// A start-up method that stores the customers 1 to count, all in Oslo, runs
// the lines and quits.
std::string StartupWithCustomersInOslo(int count, const std::string& lines) {
    return "method Startup\n"
           "  For ($c;1;" + std::to_string(count) + ")\n"
           "    MakeNewCurrentRecord([Customers])\n"
           "    [Customers]Number:=$c\n"
           "    [Customers]Name:=\"Customer \"+ToText($c)\n"
           "    [Customers]City:=\"Oslo\"\n"
           "    StoreCurrentRecord([Customers])\n"
           "  End for\n" +
           lines + "\n  QuitEngineCommand\nend method\n";
}

// A fresh folder of the test's own holding, in "app", the demo built with its
// start-up method replaced by another; the structure's path.
fs::path BuildDemoWithStartup(const std::string& prefix, const std::string& methods) {
    const fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "description.txt") << DemoWithStartup(methods);
    std::string out, err;
    EXPECT_EQ(RunCommand(std::string(QZ_APPBUILD) + " " + (folder / "description.txt").string() + " " +
                             (folder / "app").string(),
                         folder, &out, &err),
              0)
        << err;
    fs::remove(folder / "description.txt");
    return folder / "app" / "Demo.QZB";
}

TEST(Demo, TheProgramRunsATypedSessionInTheCustomersForm) {
    const fs::path structure = BuildDemoWithStartup("qz_demo_session_", kTypedSession);
    const fs::path folder = structure.parent_path().parent_path();
    ASSERT_TRUE(fs::exists(structure));
    std::string stopped, err;
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(Read(folder / "app" / "session.txt"), "Customers: 1\n3001/Ada Lovelace/London\n");
    fs::remove_all(folder);
}

// The text between `from` (exclusive) and the next `to` in `page`, or "".
std::string Between(const std::string& page, const std::string& from, char to) {
    const size_t at = page.find(from);
    if (at == std::string::npos) return "";
    const size_t end = page.find(to, at + from.size());
    return end == std::string::npos ? "" : page.substr(at + from.size(), end - at - from.size());
}

bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The demo on a loopback port of the test's own, with its web folder
// beside it (as `scripts/run.sh --web` puts it), and a browser's ways of
// asking it: curl and headless Chromium.
class DemoWebSite {
public:
    explicit DemoWebSite(const std::string& prefix)
        : folder(fs::temp_directory_path() / (prefix + std::to_string(::getpid()))), port(FreeLoopbackPort()),
          base("http://127.0.0.1:" + std::to_string(port)) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string description = Read(QZ_DEMO_DESCRIPTION);
        const size_t web = description.find("\nweb 8080 by-method\n");
        if (web == std::string::npos) {
            ADD_FAILURE() << "the demo's web line";
            return;
        }
        description.replace(web + 5, 4, std::to_string(port));
        std::ofstream(folder / "demo.txt") << description;
        std::string out, err;
        if (RunCommand(std::string(QZ_APPBUILD) + " " + (folder / "demo.txt").string() + " " +
                           (folder / "demo").string(),
                       folder, &out, &err) != 0) {
            ADD_FAILURE() << err;
            return;
        }
        fs::copy(fs::path(QZ_DEMO_DESCRIPTION).parent_path() / "WebFolder", web_folder(),
                 fs::copy_options::recursive);
        built = true;
    }
    ~DemoWebSite() { fs::remove_all(folder); }
    fs::path web_folder() const { return folder / "demo" / "WebFolder"; }

    // Runs the demo until its server answers (its menu bar walk done).
    void Serve() {
        pid = StartEngine(folder / "demo" / "Demo.QZB", folder / "engine.txt");
        bool serving = false;
        for (int i = 0; i < 6000 && !serving && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            serving = LoopbackAnswers(port);
            if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(serving) << Read(folder / "engine.txt");
        EXPECT_EQ(Read(folder / "engine.txt"), std::string(kDemoFinished) + "\n") << "the walk ran to its end first";
    }
    // SIGTERM ends the program in order.
    void Stop() {
        kill(pid, SIGTERM);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(folder / "engine.txt");
    }
    std::string Get(const std::string& path, const std::string& options = "") {
        std::string page, unused;
        RunCommand("curl -s --max-time 60 " + options + " '" + base + path + "'", folder, &page, &unused);
        return page;
    }
    // A new browser: its context's menu bar page, and the link of a menu item.
    std::string Item(const std::string& number) {
        const std::string bar = Get("/", "-L");
        EXPECT_NE(bar.find("List of orders"), std::string::npos) << bar;
        return "/QZmenu/" + number + "/" + Between(bar, "/QZmenu/" + number + "/", '"');
    }
    // Headless Chromium on a path of the site: its screenshot (kept under the
    // build folder) or, without one, the page's DOM once loaded.
    std::string Chromium(const std::string& path, const std::string& screenshot = "") {
        const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
        std::string options = " --window-size=640,420 --virtual-time-budget=10000";
        if (!screenshot.empty()) {
            fs::create_directories(QZ_SCREENSHOT_DIR);
            fs::remove(fs::path(QZ_SCREENSHOT_DIR) / screenshot);
            options += " --screenshot=" + (fs::path(QZ_SCREENSHOT_DIR) / screenshot).string();
        } else {
            options += " --dump-dom";
        }
        std::string out, err;
        RunCommand("timeout 90 chromium --headless" + sandbox + " --disable-gpu --user-data-dir=" +
                       (folder / "chromium").string() + options + " '" + base + path + "'",
                   folder, &out, &err);
        return screenshot.empty() ? out : err;
    }

    fs::path folder;
    int port = 0;
    std::string base;
    pid_t pid = -1;
    bool built = false;
};
// A list form described without a size (the demo's Customers "List") opens
// in a window with room for its header, ten rows and its scroll bars: each
// of the first ten rows shows its customer, and the header's last title
// stands whole left of the vertical scroll bar.
TEST(Demo, AListFormWithoutASizeOpensShowingTenRows) {
    const fs::path structure = BuildDemoWithStartup("qz_demo_list_", StartupWithCustomersInOslo(12, R"(
  SelectEveryRecord([Customers])
  $window:=OpenFormWindow([Customers];"List")
  SetWindowTitle("Customers")
  EditSelection([Customers])
  CloseWindowOfProcess
)"));
    const fs::path folder = structure.parent_path().parent_path(), screens = folder / "screens";
    ASSERT_TRUE(fs::exists(structure));
    fs::create_directories(screens);
    std::string stopped, err;
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err, screens), 0) << err;
    ASSERT_EQ(stopped, "");
    Picture list;
    ASSERT_TRUE(ReadPng(screens / "01-Customers.png", &list));
    // Columns of 70, 260 and 160 (their values end at 487, 3 inside the last
    // edge), a 16-pixel scroll bar; the header (20), ten rows of 18, the
    // detail line's room and the other bar.
    EXPECT_EQ(list.width, 487u + 16);
    EXPECT_EQ(list.height, 20u + 10 * 18 + 18 + 16);
    for (uint32_t row = 0; row < 10; ++row)
        for (auto [left, right] : {std::pair{0u, 68u}, {72u, 328u}, {332u, 480u}})
            EXPECT_GT(list.Marks(left, 20 + 18 * row, right, 38 + 18 * row), 0) << "row " << row << " at " << left;
    // "City" (at 330) in the header band, then the band's colour up to the bar.
    EXPECT_GT(list.Marks(330, 2, 370, 18), 0);
    EXPECT_EQ(list.Marks(372, 2, 484, 18), 0);
    fs::remove_all(folder);
}

// The demo's address labels on paper, as a PDF reader draws them (pdftoppm
// at 72 dots per inch, a dot a point): each label's "Deliver to" box and its
// name and city are black text on white paper, nowhere another colour.
TEST(Demo, AddressLabelsPrintBlackTextOnWhite) {
    if (!OnPath("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (scripts/setup.sh --readers installs it)";
    const fs::path structure = BuildDemoWithStartup("qz_demo_labels_", StartupWithCustomersInOslo(3, "  PrintLabels\n"));
    const fs::path folder = structure.parent_path().parent_path();
    ASSERT_TRUE(fs::exists(structure));
    std::string out, err, stopped;
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    ASSERT_EQ(stopped, "");
    fs::path pdf;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "app" / "Printed"))
        if (e.path().filename().string().find("-Addresses.pdf") != std::string::npos) pdf = e.path();
    ASSERT_FALSE(pdf.empty());
    ASSERT_EQ(RunCommand("pdftoppm -r 72 -f 1 -l 1 -png " + pdf.string() + " " + (folder / "page").string(), folder,
                         &out, &err),
              0)
        << err;
    Picture page;
    ASSERT_TRUE(ReadPng(folder / "page-1.png", &page));
    ASSERT_EQ(page.width, 612u);
    // The first label stands at the sheet's margins (36, 36); the second
    // beside it, 260 points on. Its "Deliver to" box is 120 x 14 at (12, 8)
    // and the field list 236 x 60 at (12, 26).
    for (uint32_t label = 0; label < 2; ++label) {
        const uint32_t left = 36 + 260 * label, top = 36;
        int ink = 0, coloured = 0, white = 0;
        for (auto [x0, y0, x1, y1] : {std::array<uint32_t, 4>{12, 8, 132, 22}, {12, 26, 248, 86}}) {
            for (uint32_t y = top + y0; y < top + y1; ++y)
                for (uint32_t x = left + x0; x < left + x1; ++x) {
                    const uint32_t p = page.At(x, y);
                    const int r = int(p >> 16), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
                    ink += r + g + b < 3 * 96;
                    white += p == 0xFFFFFFu;
                }
        }
        EXPECT_EQ(coloured, 0) << "label " << label << ": text in colour";
        EXPECT_GT(ink, 100) << "label " << label << ": black text";
        // Text covers a small part of its boxes: the rest is paper.
        EXPECT_GT(white, (120 * 14 + 236 * 60) * 3 / 4) << "label " << label;
    }
    fs::remove_all(folder);
}

// With its web folder beside it (as `scripts/run.sh --web` puts it) the
// demo ends its menu bar walk by serving its pages: a browser gets the menu
// bar, the orders list (each order with its customer's name) and the largest
// order in its input form. A second browser asking for the same order while
// the first holds it gets the "in use" alert as a page, and the server goes
// on answering. On the next run headless Chromium draws the order form (kept
// as web-demo-order.png under the build folder).
TEST(Demo, ServesItsListAndOrderFormOverTheWeb) {
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    DemoWebSite site("qz_demo_web_");
    ASSERT_TRUE(site.built);
    site.Serve();
    if (HasFailure()) {
        site.Stop();
        return;
    }
    const std::string list = site.Get(site.Item("1-1-1"));
    EXPECT_NE(list.find("<TITLE>Display Selection: List</TITLE>"), std::string::npos) << list;
    int names = 0;
    for (size_t at = list.find(">Customer "); at != std::string::npos; at = list.find(">Customer ", at + 1)) ++names;
    EXPECT_GE(names, 20) << "each row of the first page shows its customer's name";

    // The largest order (the first of the summary's five largest).
    const std::string summary = Read(site.folder / "demo" / "summary.txt");
    std::istringstream largest(summary.substr(summary.find("The five largest orders")));
    std::string heading;
    std::getline(largest, heading);
    long number = 0, customer = 0, total = 0;
    largest >> number >> customer >> total;
    const std::string order = site.Get(site.Item("1-1-2"));
    EXPECT_NE(order.find("<TITLE>Data Entry: Order</TITLE>"), std::string::npos) << order;
    for (const std::string& value : {std::to_string(number), std::to_string(total), "Customer " + std::to_string(customer)})
        EXPECT_NE(order.find("Value=\"" + value + "\""), std::string::npos) << value << "\n" << order;

    // A second browser meets the record in use, and the server still answers.
    const std::string held = site.Get(site.Item("1-1-2"));
    EXPECT_NE(held.find("in use"), std::string::npos) << held;
    EXPECT_NE(site.Get("/", "-L").find("List of orders"), std::string::npos) << "the server answers after the alert";

    // The first browser cancels the order: a third one then opens it.
    const std::string action = Between(order, "<FORM Method=\"POST\" Action=\"", '"');
    EXPECT_FALSE(action.empty()) << order;
    // Posted as a browser does: every field of the page with the button.
    std::string body;
    for (size_t at = order.find("Name=\"QZField"); at != std::string::npos; at = order.find("Name=\"QZField", at + 1)) {
        const std::string tag = order.substr(at, order.find('>', at) - at);
        body += Between(tag, "Name=\"", '"') + "=";
        for (const char c : Between(tag, "Value=\"", '"')) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(uint8_t(c)));
            body += std::isalnum(uint8_t(c)) ? std::string(1, c) : std::string(hex);
        }
        body += "&";
    }
    site.Get(action, "-d '" + body + "QZVar.bCancel=Cancel'");
    const std::string freed = site.Get(site.Item("1-1-2"));
    EXPECT_NE(freed.find("<TITLE>Data Entry: Order</TITLE>"), std::string::npos) << freed;
    EXPECT_EQ(freed.find("in use"), std::string::npos) << freed;

    site.Stop();

    if (OnPath("chromium")) {
        site.Serve();
        const std::string log = site.Chromium(site.Item("1-1-2"), "web-demo-order.png");
        site.Stop();
        Picture picture;
        ASSERT_TRUE(ReadPng(fs::path(QZ_SCREENSHOT_DIR) / "web-demo-order.png", &picture)) << log;
        // The customer's name field, right of the number's: the alert page
        // has nothing there.
        EXPECT_GT(picture.Marks(300, 38, 480, 62), 100);
    }
}

// A page of the demo's site that loads another of its pages (the query,
// URL-encoded) and lists what the browser drew: each form object's control
// or text as "control" or "text", the box drawn and the object's block
// (left top right bottom), and each picture as "image", its natural size
// and its pixels that are not white.
const char kMeasurePage[] = R"(<html><body>
<iframe id="page" width="640" height="420"></iframe>
<pre id="drawn">waiting</pre>
<script>
function box(r) { return [r.left, r.top, r.right, r.bottom].map(Math.round).join(' '); }
var frame = document.getElementById('page');
frame.onload = function () {
  var d = frame.contentDocument, lines = [];
  var blocks = d.querySelectorAll('div');
  for (var i = 0; i < blocks.length; i++) {
    var block = blocks[i], own = box(block.getBoundingClientRect());
    var controls = block.querySelectorAll('input, textarea, select, img');
    for (var j = 0; j < controls.length; j++) {
      var c = controls[j];
      lines.push('control ' + box(c.getBoundingClientRect()) + ' ' + own);
      if (c.tagName != 'IMG') continue;
      var canvas = d.createElement('canvas');
      canvas.width = c.naturalWidth;
      canvas.height = c.naturalHeight;
      var inked = 0;
      if (c.naturalWidth > 0) {
        var g = canvas.getContext('2d');
        g.drawImage(c, 0, 0);
        var p = g.getImageData(0, 0, canvas.width, canvas.height).data;
        for (var k = 0; k < p.length; k += 4) if (p[k] + p[k + 1] + p[k + 2] < 3 * 255) inked++;
      }
      lines.push('image ' + c.naturalWidth + ' ' + c.naturalHeight + ' ' + inked);
    }
    if (!controls.length && block.textContent.trim()) {
      var text = d.createRange();
      text.selectNodeContents(block);
      lines.push('text ' + box(text.getBoundingClientRect()) + ' ' + own);
    }
  }
  document.getElementById('drawn').textContent = lines.join('\n');
};
frame.src = decodeURIComponent(location.search.substring(1));
</script></body></html>
)";

struct DrawnBox {
    std::string kind;
    int box[4], block[4];
};

// What the measuring page lists for a page of the site.
std::vector<DrawnBox> DrawnBoxes(DemoWebSite& site, const std::string& path, std::vector<std::array<int, 3>>* images) {
    std::string query;
    for (char c : path) query += c == '%' ? std::string("%25") : std::string(1, c);
    const std::string dom = site.Chromium("/QZBin/measure.html?" + query);
    std::istringstream lines(Between(dom, "<pre id=\"drawn\">", '<'));
    std::vector<DrawnBox> boxes;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        DrawnBox b;
        words >> b.kind;
        if (b.kind == "image") {
            std::array<int, 3> image{};
            words >> image[0] >> image[1] >> image[2];
            if (images) images->push_back(image);
            continue;
        }
        for (int& v : b.box) words >> v;
        for (int& v : b.block) words >> v;
        if (words) boxes.push_back(b);
    }
    EXPECT_FALSE(boxes.empty()) << dom;
    return boxes;
}

// Every control and text drawn inside its own object's block, and no two
// drawn over each other.
void ExpectNothingDrawnOverANeighbour(const std::vector<DrawnBox>& boxes, const std::string& form) {
    for (size_t i = 0; i < boxes.size(); ++i) {
        const DrawnBox& b = boxes[i];
        EXPECT_TRUE(b.box[0] >= b.block[0] - 1 && b.box[1] >= b.block[1] - 1 && b.box[2] <= b.block[2] + 1 &&
                    b.box[3] <= b.block[3] + 1)
            << form << ": a " << b.kind << " drawn at " << b.box[0] << "," << b.box[1] << "-" << b.box[2] << ","
            << b.box[3] << " leaves its block " << b.block[0] << "," << b.block[1] << "-" << b.block[2] << ","
            << b.block[3];
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const DrawnBox& o = boxes[j];
            const bool overlap = b.box[0] < o.box[2] && o.box[0] < b.box[2] && b.box[1] < o.box[3] && o.box[1] < b.box[3];
            EXPECT_FALSE(overlap) << form << ": the " << b.kind << " at " << b.box[0] << "," << b.box[1] << " and the "
                                  << o.kind << " at " << o.box[0] << "," << o.box[1] << " overlap";
        }
    }
}

// The rest of the demo's web face: the shop's figures page with the README's
// example line expanded and its link to the Customer input form, a report
// printed from the menu bar into the print folder (and the browser told),
// the revenue chart as a GIF of the chart with the form's OK button, and
// the forms drawn by Chromium with nothing over a neighbour (screenshots of
// the figures page, the new customer's form and the chart are kept under
// the build folder).
TEST(Demo, ServesItsFiguresChartAndPrintsToABrowser) {
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    DemoWebSite site("qz_demo_web_more_");
    ASSERT_TRUE(site.built);
    std::ofstream(site.web_folder() / "measure.html") << kMeasurePage;
    site.Serve();
    if (HasFailure()) {
        site.Stop();
        return;
    }
    // The figures page, and in it the README's example line, its tags
    // replaced by the summary's figures.
    const std::string summary = Read(site.folder / "demo" / "summary.txt");
    auto figure = [&](const std::string& label) {
        const std::vector<double> numbers = NumbersAfter(summary, label);
        return numbers.empty() ? std::string("?") : std::to_string(long(numbers[0]));
    };
    const fs::path readme = fs::path(QZ_DEMO_DESCRIPTION).parent_path().parent_path().parent_path() / "README.md";
    std::string example = Between(Read(readme), "\n    <p>[CustomerCount]", '\n');
    ASSERT_FALSE(example.empty()) << "the README's example of a tag";
    example = "<p>[CustomerCount]" + example;
    EXPECT_NE(Read(site.web_folder() / "index.shtml").find(example), std::string::npos) << example;
    std::string expanded = example;
    for (const auto& [tag, label] : {std::pair<std::string, std::string>{"[CustomerCount]", "Customers:"},
                                     {"[OrderCount]", "Orders:"},
                                     {"[ProductCount]", "Products:"}})
        expanded.replace(expanded.find(tag), tag.size(), figure(label));
    const std::string figures = site.Get("/index.shtml", "-i");
    EXPECT_EQ(figures.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << figures;
    EXPECT_NE(figures.find(expanded), std::string::npos) << expanded << "\n" << figures;
    EXPECT_EQ(figures.find("&lt;!--"), std::string::npos) << "no tag left as an error: " << figures;
    const std::string link = Between(figures, "<a href=\"", '"');
    EXPECT_EQ(link, "/QZMethod/NewCustomer");
    const std::string customerForm = site.Get(link, "-L");
    EXPECT_NE(customerForm.find("<TITLE>Data Entry: Customer</TITLE>"), std::string::npos) << customerForm;

    // "Sales per day": the report goes to the print folder beside the
    // structure, one more document, and the browser hears of it.
    auto salesPrinted = [&] {
        int n = 0;
        if (fs::exists(site.folder / "demo" / "Printed"))
            for (const auto& entry : fs::directory_iterator(site.folder / "demo" / "Printed"))
                n += entry.path().filename().string().find("-Sales.pdf") != std::string::npos;
        return n;
    };
    const int before = salesPrinted();
    const std::string printed = site.Get(site.Item("1-3-1"));
    EXPECT_NE(printed.find("print folder"), std::string::npos) << printed;
    EXPECT_EQ(salesPrinted(), before + 1);

    // "Revenue per product": the chart as a GIF, the OK button under it.
    const std::string revenue = site.Get(site.Item("1-3-3"), "-A 'Mozilla/5.0'");
    EXPECT_NE(revenue.find("Name=\"QZVar.bOK\""), std::string::npos) << revenue;
    const std::string source = Between(revenue, "<IMG Src=\"", '"');
    ASSERT_EQ(source.rfind("/QZimg/QZVar.vChart/", 0), 0u) << revenue;
    const std::string gif = site.Get(source);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");

    if (OnPath("chromium")) {
        site.Chromium("/index.shtml", "web-demo-figures.png");
        site.Chromium(site.Item("1-2-1"), "web-demo-customer.png");
        site.Chromium(site.Item("1-3-3"), "web-demo-revenue.png");
        ExpectNothingDrawnOverANeighbour(DrawnBoxes(site, site.Item("1-2-1"), nullptr), "New customer");
        ExpectNothingDrawnOverANeighbour(DrawnBoxes(site, site.Item("1-1-2"), nullptr), "Order");
        // The chart decoded by the browser: the chart's size within its
        // area (540 x 300), most of it drawn.
        std::vector<std::array<int, 3>> images;
        ExpectNothingDrawnOverANeighbour(DrawnBoxes(site, site.Item("1-3-3"), &images), "Revenue");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_GT(images[0][0], 400);
        EXPECT_LE(images[0][0], 540);
        EXPECT_GT(images[0][1], 200);
        EXPECT_LE(images[0][1], 300);
        EXPECT_GT(images[0][2], images[0][0] * images[0][1] / 10) << "the columns and the axes";
    }
    site.Stop();
}

} // namespace
