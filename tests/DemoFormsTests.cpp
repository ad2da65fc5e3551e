// The demo's Customers input form in use: the demo's structure and forms are
// made by the builder from examples/demo, opened by the engine in this process, and its own
// stored input form for customers is run by the add-record runner while the
// test posts a user's clicks and keys to the engine's event queue. An
// accepted customer is in the data file when it is opened again; a cancelled
// one is not.
#include "engine/forms/runtime/tests/PostedSessionFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The demo's tables, relations and forms; its methods are left out, as the
// test runs no start-up and the forms name none.
std::string DemoDescription() {
    std::ifstream in(QZ_DEMO_DESCRIPTION, std::ios::binary);
    std::string text, line;
    bool inMethod = false;
    while (std::getline(in, line)) {
        if (line.rfind("method ", 0) == 0) inMethod = true;
        if (!inMethod) text += line + "\n";
        if (line == "end method") inMethod = false;
    }
    return text;
}

class DemoCustomers : public PostedFormSession {
protected:
    const char* Description() const override {
        static const std::string text = DemoDescription();
        return text.c_str();
    }
    void SetUp() override {
        PostedFormSession::SetUp();
        ASSERT_NE(std::string(Description()), "") << QZ_DEMO_DESCRIPTION;
        UseDemoForms();
    }
    // Customers (table 1) runs the forms the builder stored for it, not the
    // fixture's: its list is put back (the fixture's close does the same).
    void UseDemoForms() {
        ASSERT_NE(storedList, Handle(0)) << "the builder stored forms for Customers";
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &storedList, 4);
    }
    std::vector<std::string> StoredCustomers() {
        std::vector<std::string> customers = StoredRecords(2, 3);
        UseDemoForms();
        return customers;
    }
};

// The demo's Customer form: Number at (90, 10), Name at (90, 40), City at
// (90, 70), each 18 high; Cancel at (220, 110) and OK at (300, 110), 70 by 20.
constexpr Point kName{49, 100}, kCity{79, 100}, kCancel{120, 250}, kOk{120, 330};

TEST_F(DemoCustomers, ATypedCustomerAcceptedIsStored) {
    EXPECT_EQ(Session([](FormState* form) {
                  PostClick(form, kName);
                  PostKeys("Ada Lovelace");
                  PostClick(form, kCity);
                  PostKeys("London");
                  PostClick(form, kOk);
              }),
              1);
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

} // namespace
