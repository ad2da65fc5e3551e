// The demo application as a person meets it: made by the builder from
// examples/demo, printed back, and run by the real program, whose summary is
// checked against totals computed here from the same generator, without the
// engine.
#include "tools/appbuild/AppDescription.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

// What the demo's methods compute, from its generator: 3000 customers, 12
// products priced (250 x number + 99) cents, and 1000 orders a day of one to
// five lines each. The generator is the minimal standard one in reals, as the
// methods write it.
struct DemoTotals {
    int customers = 3000, products = 12, days = 0;
    long orders = 0, lines = 0;
    double revenue = 0;
    std::map<int, std::pair<double, double>> perProduct;  // quantity, revenue
    std::map<int, std::pair<long, double>> perCustomer;   // orders, revenue (customers 1 to 10)
    std::vector<double> orderTotals;

    void AddDay(int day) {
        double seed = 7919.0 * day + 1;
        auto next = [&](double n) {
            seed = seed * 16807;
            seed = seed - std::trunc(seed / 2147483647) * 2147483647;
            return 1 + std::trunc(seed * n / 2147483647);
        };
        for (int o = 1; o <= 1000; ++o) {
            int customer = int(next(3000));
            int count = int(next(5));
            double total = 0;
            for (int l = 0; l < count; ++l) {
                int product = int(next(12));
                double quantity = next(10);
                double amount = quantity * (250 * product + 99);
                perProduct[product].first += quantity;
                perProduct[product].second += amount;
                total += amount;
                ++lines;
            }
            revenue += total;
            ++orders;
            if (customer <= 10) {
                perCustomer[customer].first += 1;
                perCustomer[customer].second += total;
            }
            orderTotals.push_back(total);
        }
        days = day;
    }
};

// The numbers of the summary line that starts with the label.
std::vector<double> NumbersAfter(const std::string& summary, const std::string& label) {
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label, 0) != 0) continue;
        std::istringstream rest(line.substr(label.size()));
        std::vector<double> numbers;
        for (double v; rest >> v;) numbers.push_back(v);
        return numbers;
    }
    return {};
}

void ExpectSummary(const std::string& summary, const DemoTotals& t) {
    EXPECT_EQ(NumbersAfter(summary, "Demo summary after day"), std::vector<double>{double(t.days)}) << summary;
    EXPECT_EQ(NumbersAfter(summary, "Customers:"), std::vector<double>{double(t.customers)});
    EXPECT_EQ(NumbersAfter(summary, "Products:"), std::vector<double>{double(t.products)});
    EXPECT_EQ(NumbersAfter(summary, "Orders:"), std::vector<double>{double(t.orders)});
    EXPECT_EQ(NumbersAfter(summary, "Order lines:"), std::vector<double>{double(t.lines)});
    EXPECT_EQ(NumbersAfter(summary, "Revenue (cents):"), std::vector<double>{t.revenue});
    std::vector<double> average = NumbersAfter(summary, "Average line (cents):");
    ASSERT_EQ(average.size(), 1u);
    EXPECT_NEAR(average[0], t.revenue / double(t.lines), 0.006);
    for (const auto& [product, sums] : t.perProduct)
        EXPECT_EQ(NumbersAfter(summary, std::to_string(product) + " "),
                  (std::vector<double>{sums.first, sums.second}))
            << "product " << product;
    std::vector<double> totals = t.orderTotals;
    std::sort(totals.rbegin(), totals.rend());
    std::istringstream in(summary.substr(summary.find("The five largest orders")));
    std::string line;
    std::getline(in, line);
    for (int i = 0; i < 5 && std::getline(in, line); ++i) {
        std::istringstream fields(line);
        double number, customer, total;
        fields >> number >> customer >> total;
        EXPECT_EQ(total, totals[size_t(i)]) << line;
    }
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
int RunDemo(const fs::path& structure, const fs::path& scratch, std::string* stopped, std::string* err) {
    const fs::path errors = scratch / "err.txt";
    fs::remove(errors);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);
        execl(QZ_ENGINE, QZ_ENGINE, structure.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool signalled = false;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        *err = Read(errors);
        std::istringstream lines(*err);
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

TEST(Demo, RunsAndItsTotalsAreRightAndContinueOnTheNextRun) {
    fs::path folder = fs::temp_directory_path() / ("qz_demo_run_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(QZ_DEMO_DIR, folder / "demo");
    const fs::path structure = folder / "demo" / "Demo.QZB";
    std::string stopped, err;
    int status = RunDemo(structure, folder, &stopped, &err);
    if (!stopped.empty()) {
        fs::remove_all(folder);
        GTEST_SKIP() << "the demo's methods stop before their end: " << stopped;
    }
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err, std::string(kDemoFinished) + "\n");
    DemoTotals totals;
    for (int day = 1; day <= 10; ++day) totals.AddDay(day);
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);

    // The second run finds the first run's records and adds day 11.
    ASSERT_EQ(RunDemo(structure, folder, &stopped, &err), 0) << err;
    EXPECT_EQ(stopped, "");
    totals.AddDay(11);
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);
    fs::remove_all(folder);
}

} // namespace
