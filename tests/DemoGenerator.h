// What the demo's methods compute, from its generator, for the tests that
// run the demo and read its summary back (headless and on a desktop).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace demo {

// The demo's generator: 3000 customers, 12
// products priced (250 x number + 99) cents, and 1000 orders a day of one to
// five lines each, each order stored after its lines. The generator is the
// minimal standard one in reals, as the methods write it.
struct DemoTotals {
    int customers = 3000, products = 12, days = 0;
    long orders = 0, lines = 0;
    double revenue = 0;
    std::map<int, std::pair<double, double>> perProduct;  // quantity, revenue
    std::map<int, std::pair<long, double>> perCustomer;   // orders, revenue (customers 1 to 10)
    std::vector<double> orderTotals;
    // Each order's customer and total, by its number less one.
    std::vector<std::pair<int, double>> orderCustomers;
    // Each order's number of lines, by its number less one.
    std::vector<int> orderLineCounts;

    // The first run's fill: the customers, the products and ten days.
    void Fill() {
        for (int day = 1; day <= 10; ++day) AddDay(day);
    }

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
                revenue += amount;
                total += amount;
                ++lines;
            }
            ++orders;
            days = day;
            if (customer <= 10) {
                perCustomer[customer].first += 1;
                perCustomer[customer].second += total;
            }
            orderTotals.push_back(total);
            orderCustomers.resize(size_t((day - 1) * 1000 + o));
            orderCustomers.back() = {customer, total};
            orderLineCounts.resize(orderCustomers.size());
            orderLineCounts.back() = count;
        }
    }
};

// The numbers of the customers the fill puts in Oslo, up to the last
// number: the second of four cities, picked from seed 1.
inline std::vector<int> CustomerNumbersInOslo(int last = 3000) {
    double seed = 1;
    std::vector<int> oslo;
    for (int c = 1; c <= last; ++c) {
        seed = seed * 16807;
        seed = seed - std::trunc(seed / 2147483647) * 2147483647;
        if (1 + std::trunc(seed * 4 / 2147483647) == 2) oslo.push_back(c);
    }
    return oslo;
}
inline int CustomersInOslo() { return int(CustomerNumbersInOslo().size()); }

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
    EXPECT_EQ(NumbersAfter(summary, "Customers in Oslo, found by criteria:"),
              std::vector<double>{double(CustomersInOslo())});
    EXPECT_EQ(NumbersAfter(summary, "Customers exported as text to customers.txt:"),
              std::vector<double>{double(t.customers)});
    // The exported file read back by the import, into a table of its own.
    EXPECT_EQ(NumbersAfter(summary, "Customers imported back from customers.txt:"),
              std::vector<double>{double(t.customers)});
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

} // namespace demo
