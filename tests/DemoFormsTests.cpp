// The demo's Customers input form in use: the demo's structure and forms are
// made by the builder from examples/demo, opened by the engine in this process, and its own
// stored input form for customers is run by the add-record runner while the
// test posts a user's clicks and keys to the engine's event queue. An
// accepted customer is in the data file when it is opened again; a cancelled
// one is not.
#include "engine/forms/runtime/tests/MethodTextSession.h"

#include "engine/services/EngineGlobals.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "platform/toolbox/Environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// Entering a customer's fields by key: the field entered has its text
// selected, so what is typed replaces it (Tab on from Number to Name);
// a letter typed into the number field is refused with a beep.
TEST_F(DemoCustomers, TabSelectsTheNextFieldsTextAndANumberFieldRefusesLetters) {
    int16_t errors = 0;
    int beeps = -1;
    double number = -1;
    EXPECT_EQ(SessionOf(
                  [&] {
                      errors |= RunLine("MakeNewCurrentRecord([Customers])");
                      errors |= RunLine("[Customers]Number:=1");
                      errors |= RunLine("[Customers]Name:=\"Ada\"");
                      errors |= RunLine("[Customers]City:=\"Rome\"");
                      errors |= RunLine("StoreCurrentRecord([Customers])");
                      errors |= RunLine("SelectEveryRecord([Customers])");
                      beeps = TbxSysBeepCount();
                      errors |= RunLine("EditRecordAtPosition([Customers];*)");
                      beeps = TbxSysBeepCount() - beeps;
                      errors |= RunLine("SelectEveryRecord([Customers])");
                      errors |= RunLine("StepToFirstRecord([Customers])");
                      errors |= RunLine("vNumber:=[Customers]Number");
                      number = Number("vNumber");
                      return uint8_t(1);
                  },
                  // Number is entered first: its "1" is replaced.
                  [](FormState*) { PostKeys("5x\tBo"); },
                  Steps{[](FormState* form) { PostClick(form, kOk); }}),
              1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(beeps, 1) << "the letter in the number field";
    EXPECT_EQ(number, 5);
    EXPECT_EQ(StoredCustomers(), std::vector<std::string>{"Bo/Rome"});
}

// The field entered shows it: Number, entered at the opening, has its
// text "12" highlighted; after Tab the highlight has left it for Name's
// "Ada". Both measured on the window's pixels: a highlight fills the
// text's whole box in dark, plain text inks only its glyphs.
TEST_F(DemoCustomers, TheFieldEnteredShowsItsTextHighlightedFromTheOpeningAndAfterTab) {
    // Dark pixels inside a field's entry area, 76 pixels wide (Number's).
    const auto dark = [](WindowPtr window, Point topLeft) {
        const Surface& surface = *TbxPortSurface(window);
        int n = 0;
        for (int y = topLeft.v + 2; y < topLeft.v + 16; ++y)
            for (int x = topLeft.h + 2; x < topLeft.h + 78; ++x) n += (surface.At(x, y) & 0xFF) < 0x40;
        return n;
    };
    constexpr Point kNumberArea{10, 90}, kNameArea{40, 90};
    int numberFirst = -1, nameFirst = -1, numberAfter = -1, nameAfter = -1;
    int16_t errors = 0;
    EXPECT_EQ(SessionOf(
                  [&] {
                      errors |= RunLine("MakeNewCurrentRecord([Customers])");
                      errors |= RunLine("[Customers]Number:=12");
                      errors |= RunLine("[Customers]Name:=\"Ada\"");
                      errors |= RunLine("StoreCurrentRecord([Customers])");
                      errors |= RunLine("SelectEveryRecord([Customers])");
                      return RunLine("EditRecordAtPosition([Customers];*)") == 0 ? uint8_t(1) : uint8_t(0);
                  },
                  [](FormState*) {},
                  // The form as the user sees it, drawn whole from its state.
                  Steps{[&](FormState* form) {
                            RedrawWholeForm(form);
                            numberFirst = dark(form->window, kNumberArea);
                            nameFirst = dark(form->window, kNameArea);
                            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
                            SavePortPng(form->window, std::string(QZ_SCREENSHOT_DIR) + "/demo-customer-entered.png");
                            PostKeys("\t");
                        },
                        [&](FormState* form) {
                            RedrawWholeForm(form);
                            numberAfter = dark(form->window, kNumberArea);
                            nameAfter = dark(form->window, kNameArea);
                            SavePortPng(form->window, std::string(QZ_SCREENSHOT_DIR) + "/demo-customer-tab.png");
                            PostClick(form, kCancel);
                        }}),
              1);
    EXPECT_EQ(errors, 0);
    EXPECT_GT(numberFirst, numberAfter + 100) << "Number, entered at the opening, shows its text highlighted "
                                                 "until Tab leaves it";
    EXPECT_GT(nameAfter, nameFirst + 100) << "Name's text is highlighted after Tab";
}

// Orders opened from the demo's list of orders by a double-click: each
// order's input form lists that order's own lines in its subform, whatever
// the lines' table had selected before. Three orders of one, two and three
// lines are stored (their lines by hand, as the demo's AddDay stores them);
// the list opens with the lines' selection emptied.
class DemoOrders : public DemoCustomers {
protected:
    void SetUp() override {
        DemoCustomers::SetUp();
        // Two clicks make a double-click within the system's time, as the
        // program's start-up takes it.
        gShell.doubleClickTime = TbxGetDblTime();
    }
    void TearDown() override {
        gShell.doubleClickTime = 0;
        DemoCustomers::TearDown();
    }
    // The lines' record numbers of each order, by its number.
    std::map<int, std::vector<int32_t>> linesOf;

    int16_t StoreOrders() {
        int16_t errors = 0;
        for (int order = 1; order <= 3; ++order) {
            for (int line = 1; line <= order; ++line) {
                errors |= RunLine("MakeNewCurrentRecord([OrderLines])");
                errors |= RunLine("[OrderLines]Order:=" + std::to_string(order));
                errors |= RunLine("[OrderLines]Product:=" + std::to_string(order * 3 + line));
                errors |= RunLine("[OrderLines]Quantity:=" + std::to_string(line));
                errors |= RunLine("StoreCurrentRecord([OrderLines])");
                linesOf[order].push_back(GetTableContext(kLines)->recordNumber);
            }
            errors |= RunLine("MakeNewCurrentRecord([Orders])");
            errors |= RunLine("[Orders]Number:=" + std::to_string(order));
            errors |= RunLine("[Orders]Day:=1");
            errors |= RunLine("StoreCurrentRecord([Orders])");
        }
        errors |= RunLine("ReleaseCurrentRecord([OrderLines])");
        return errors;
    }
    // The records the lines' table has selected, in order.
    static std::vector<int32_t> SelectedLines() {
        std::vector<int32_t> records;
        const TableContext* context = GetTableContext(kLines);
        for (int32_t i = 0; context && i < context->count; ++i) records.push_back(GetSelectedRecordNumber(i, kLines));
        return records;
    }
    // A double-click on a row of the list (rows 18 high under a header 20
    // high), as two clicks in quick succession.
    static void DoubleClickRow(FormState* list, int row) {
        const Point where{int16_t(20 + 18 * (row - 1) + 9), 30};
        PostClick(list, where);
        PostClick(list, where);
    }
    static constexpr int16_t kLines = 4;
};

TEST_F(DemoOrders, EachOrderOpenedFromTheListShowsItsOwnLines) {
    int16_t errors = 0;
    std::vector<std::vector<int32_t>> shown;
    std::vector<int> lineCounts;
    auto look = [&](FormState* list) {
        // The order's form runs in the list's window: its subform's lines.
        FormState* order = list->subformState;
        ASSERT_NE(order, nullptr) << "no order opened";
        ASSERT_TRUE(order->formLoaded);
        shown.push_back(SelectedLines());
        const SubformEntry* entry = FormSubformEntry(order, 1);
        lineCounts.push_back(entry ? entry->lineCount : -1);
    };
    EXPECT_EQ(SessionOf(
                  [&] {
                      errors |= StoreOrders();
                      errors |= RunLine("SelectEveryRecord([OrderLines])");
                      errors |= RunLine("QueryByFormula([OrderLines];[OrderLines]Order=2)");
                      errors |= RunLine("SelectEveryRecord([Orders])");
                      errors |= RunLine("EditSelection([Orders])");
                      return uint8_t(1);
                  },
                  [](FormState* list) { DoubleClickRow(list, 3); },
                  Steps{[&](FormState* list) {
                            look(list);
                            PostKeys("\x1b");
                        },
                        [](FormState* list) { DoubleClickRow(list, 1); },
                        [&](FormState* list) {
                            look(list);
                            PostKeys("\x1b");
                        },
                        [](FormState* list) { DoubleClickRow(list, 2); },
                        [&](FormState* list) {
                            look(list);
                            End(list, 1);
                        }}),
              1);
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], linesOf[3]);
    EXPECT_EQ(shown[1], linesOf[1]);
    EXPECT_EQ(shown[2], linesOf[2]);
    EXPECT_EQ(lineCounts, (std::vector<int>{3, 1, 2}));
}

} // namespace
