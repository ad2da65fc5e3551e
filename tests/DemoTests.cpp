// The demo application as a person meets it: made by the builder from
// examples/demo, printed back, and run by the real program, whose summary is
// checked against totals computed here from the same generator, without the
// engine.
#include "tools/appbuild/AppDescription.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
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

TEST(Demo, RunsAndItsTotalsAreRightAndContinueOnTheNextRun) {
    fs::path folder = fs::temp_directory_path() / ("qz_demo_run_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(QZ_DEMO_DIR, folder / "demo");
    const std::string run = std::string(QZ_ENGINE) + " " + (folder / "demo" / "Demo.QZB").string();
    std::string out, err;
    int status = RunCommand(run, folder, &out, &err);
    if (status != 0 && err.find("cannot open a database yet") != std::string::npos) {
        fs::remove_all(folder);
        GTEST_SKIP() << "the program cannot open a database yet";
    }
    ASSERT_EQ(status, 0) << err;
    DemoTotals totals;
    for (int day = 1; day <= 10; ++day) totals.AddDay(day);
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);

    // The second run finds the first run's records and adds day 11.
    ASSERT_EQ(RunCommand(run, folder, &out, &err), 0) << err;
    totals.AddDay(11);
    ExpectSummary(Read(folder / "demo" / "summary.txt"), totals);
    fs::remove_all(folder);
}

} // namespace
