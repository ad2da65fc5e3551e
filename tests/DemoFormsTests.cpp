// The demo's Customers input form in use: the demo's structure and forms are
// made by the builder from examples/demo, opened by the engine in this process, and its own
// stored input form for customers is run by the add-record runner while the
// test posts a user's clicks and keys to the engine's event queue. An
// accepted customer is in the data file when it is opened again; a cancelled
// one is not.
#include "engine/forms/runtime/tests/MethodTextSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The whole demo, its methods compiled as the builder compiles them for the
// program (the test runs no start-up).
std::string DemoDescription() {
    std::ifstream in(QZ_DEMO_DESCRIPTION, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
}

class DemoCustomers : public MethodTextSession {
protected:
    const char* Description() const override {
        static const std::string text = DemoDescription();
        return text.c_str();
    }
    void SetUp() override {
        ASSERT_NE(std::string(Description()), "") << QZ_DEMO_DESCRIPTION;
        MethodTextSession::SetUp();
    }
    // Customers (table 1) runs the forms the builder stored for it, not the
    // fixture's: its list is put back after the data file is opened again
    // (the fixture's close does the same).
    std::vector<std::string> StoredCustomers() {
        std::vector<std::string> customers = StoredRecords(2, 3);
        UseStoredForms();
        return customers;
    }
};

// The demo's Customer form: Number at (90, 10), Name at (90, 40), City at
// (90, 70), each 18 high; Cancel at (220, 110) and OK at (300, 110), 70 by 20.
constexpr Point kName{49, 100}, kCity{79, 100}, kCancel{120, 250}, kOk{120, 330};

// Pixels other than white in a field's entry area.
int Inked(WindowPtr window, Point topLeft) {
    const Surface& surface = *TbxPortSurface(window);
    int inked = 0;
    for (int y = topLeft.v + 2; y < topLeft.v + 16; ++y)
        for (int x = topLeft.h + 2; x < topLeft.h + 100; ++x) inked += surface.At(x, y) != 0xFFFFFFu;
    return inked;
}

TEST_F(DemoCustomers, ATypedCustomerAcceptedIsStoredAndShownBeforeOk) {
    int emptyName = -1, emptyCity = -1, typedName = -1, typedCity = -1;
    std::string entryText;
    bool saved = false;
    constexpr Point kNameArea{40, 90}, kCityArea{70, 90};
    EXPECT_EQ(Session(
                  [&](FormState* form) {
                      emptyName = Inked(form->window, kNameArea);
                      emptyCity = Inked(form->window, kCityArea);
                      PostClick(form, kName);
                      PostKeys("Ada Lovelace");
                      PostClick(form, kCity);
                      PostKeys("London");
                  },
                  // Every key handled, OK not yet clicked: the form as the
                  // user sees it, redrawn whole from its state.
                  [&](FormState* form) {
                      entryText = FormEntryText(form);
                      RedrawWholeForm(form);
                      typedName = Inked(form->window, kNameArea);
                      typedCity = Inked(form->window, kCityArea);
                      const std::string dir = QZ_SCREENSHOT_DIR;
                      std::filesystem::create_directories(dir);
                      saved = SavePortPng(form->window, dir + "/demo-customer.png");
                      PostClick(form, kOk);
                  }),
              1);
    EXPECT_EQ(entryText, "London") << "the city is still being entered";
    EXPECT_TRUE(saved);
    EXPECT_GT(typedName, emptyName + 20) << "the typed name shows in its field before OK";
    EXPECT_GT(typedCity, emptyCity + 20) << "the typed city shows in its field before OK";
    EXPECT_EQ(StoredCustomers(), std::vector<std::string>{"Ada Lovelace/London"});
}

TEST_F(DemoCustomers, ACancelledCustomerIsNotStored) {
    EXPECT_EQ(Session([](FormState* form) {
                  PostClick(form, kName);
                  PostKeys("Nobody\tNowhere");
                  PostClick(form, kCancel);
              }),
              0);
    EXPECT_TRUE(StoredCustomers().empty());
}

// The demo's own methods run in the session's process around the form: the
// products are filled by the demo's method, a customer is typed and
// accepted, and the demo's summary method counts both.
TEST_F(DemoCustomers, TheDemosOwnMethodsRunAroundTheForm) {
    int16_t errors = 0;
    EXPECT_EQ(SessionOf(
                  [&] {
                      errors |= RunLine("FillProducts");
                      const uint8_t accepted = AddThroughForm();
                      errors |= RunLine("WriteSummary");
                      return accepted;
                  },
                  [](FormState* form) {
                      PostClick(form, kName);
                      PostKeys("Ada Lovelace");
                      PostClick(form, kOk);
                  },
                  Steps{}),
              1);
    EXPECT_EQ(errors, 0);
    std::ifstream in(PathOf("app/summary.txt"), std::ios::binary);
    const std::string summary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(summary.find("Customers: 1\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Products: 12\n"), std::string::npos) << summary;
}

} // namespace
