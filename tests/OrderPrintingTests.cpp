// Orders printed with their lines: an application described as text (orders,
// their lines through a relation, an order form with a subform of the lines)
// is made by the builder and opened by the engine in this process; the
// selection of orders is printed with that form without dialogs, and an
// outside reader (pdftotext) reads the PDF back. Every line of every order
// must be there, in order, whether the subform grows with its lines across
// pages or prints the lines its area holds and the order's detail again
// with the next ones.
#include "engine/forms/runtime/tests/MethodTextSession.h"

#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/plugins/PluginHost.h"
#include "engine/services/Printing.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/tests/PdfReaders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The form's method selects the lines of the order being printed at the
// first event of each order (its height being measured), once an order, so
// that a detail printed again goes on from where its subform stopped.
constexpr char kShop[] = R"(structure Shop
table Orders
field Number long indexed unique
field Customer alpha 30
table OrderLines
field Order long indexed
field Line long
field Text alpha 40
relation OrderLines.Order -> Orders.Number automatic-many

method FillOrders
  For ($o;1;3)
    MakeNewCurrentRecord([Orders])
    [Orders]Number:=$o
    [Orders]Customer:="Customer "+ToText($o)
    StoreCurrentRecord([Orders])
    $lines:=3
    If ($o=2)
      $lines:=50
    End if
    If ($o=3)
      $lines:=2
    End if
    For ($l;1;$lines)
      MakeNewCurrentRecord([OrderLines])
      [OrderLines]Order:=$o
      [OrderLines]Line:=$l
      [OrderLines]Text:="Item "+ToText($o)+"."+ToText($l)
      StoreCurrentRecord([OrderLines])
    End for
  End for
end method

form Orders Order input 440 150
  label "Order" 10 10
  field Number 70 10 60 18
  field Customer 140 10 200 18
  subform OrderLines Lines 10 40 384 100
  form-method
    If ([Orders]Number#vShown)
      vShown:=[Orders]Number
      FollowRelationsToMany([Orders])
      OrderByFields([OrderLines]Line)
    End if
  end method
end form

form OrderLines Lines output
  label "Lines" 3 2
  list-column Text 300
end form
)";

constexpr int16_t kExpands = 0x40, kContinues = 0x20;

class OrderPrinting : public MethodTextSession {
protected:
    const char* Description() const override { return kShop; }
    void SetUp() override {
        MethodTextSession::SetUp();
        folder = (std::filesystem::temp_directory_path() / ("qz_orders_" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::setenv("QZ_PRINT_DIR", folder.c_str(), 1);
        ASSERT_TRUE(Work([&] {
            savedRecord = GlobalPrintRecord();
            GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordBytes);
            TbxPrintDefault(GlobalPrintRecord());
        }));
    }
    void TearDown() override {
        Work([&] {
            EndPrintJob();
            TbxDisposeHandle(GlobalPrintRecord());
            GlobalPrintRecord() = savedRecord;
        });
        ::unsetenv("QZ_PRINT_DIR");
        std::filesystem::remove_all(folder);
        MethodTextSession::TearDown();
    }
    // Work in a process of the open database; the main stack's table
    // contexts are put back after it, as the fixture's close expects them,
    // and the found-records bitmap a related selection leaves with the
    // process is let go, as the engine's release of a process does (the
    // test's processes end without it).
    bool Work(const std::function<void()>& work) {
        TableContext** contexts = CurrentTableContexts;
        const bool finished = InProcess([&] {
            work();
            ProcessRecord* p = CurrentProcessRecord();
            if (p && p->foundRecords) TbxDisposeHandle(p->foundRecords);
            if (p) p->foundRecords = 0;
        });
        CurrentTableContexts = contexts;
        return finished;
    }
    // The order form as the printout's form: its areas (no header, the
    // whole form the detail) and its subform's option word, stored in the
    // structure as the structure editor would store them.
    void MakeOrderFormPrintable(int16_t option) {
        Handle definition = GetTableDefinition(1);
        Handle list = TableFormList(definition);
        int16_t index = FindFormIndexByName(definition, reinterpret_cast<const uint8_t*>("\5Order"));
        ASSERT_GT(index, 0);
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + (index - 1) * kFormListEntrySize;
        const int16_t bounds[3] = {0, 150, 150};
        std::memcpy(entry + kFormListHeaderMarkerOffset, &bounds[0], 2);
        std::memcpy(entry + kFormListDetailMarkerOffset, &bounds[1], 2);
        std::memcpy(entry + kFormListBreakMarkerOffset, &bounds[2], 2);
        int16_t id = FormListEntryId(list, index);
        UseStructureResourceFile();
        Handle stored = GetResource(MakeFourCharCode("FOQZ"), id, 1);
        ASSERT_NE(stored, Handle(0));
        FormLayout layout;
        FormReference reference{id, 0};
        layout.SetContext(definition);
        layout.SetFormReference(&reference);
        ReadStoredLayout(&layout, stored, id, false, nullptr);
        ReleaseResource(stored);
        ASSERT_NE(layout.pages, nullptr);
        int subforms = 0;
        for (FormPage& page : layout.pages->pages)
            for (FormObject* o = page.first; o; o = o->next)
                if (o->RecordType() == kSubformObjectType) {
                    static_cast<MultiFormObject*>(o)->option = option;
                    ++subforms;
                }
        ASSERT_EQ(subforms, 1);
        Handle chunked = TbxNewHandle(0);
        ASSERT_TRUE(layout.StoreForm(chunked));
        ASSERT_TRUE(StoreFormResource(definition, entry, chunked, &id, nullptr));
    }
    // Prints the orders by number with the order form; the PDF's text as
    // pdftotext lays it out, page by page.
    std::vector<std::string> PrintOrders() {
        int16_t errors = 0;
        double ok = -1;
        EXPECT_TRUE(Work([&] {
            for (const char* line : {"SelectEveryRecord([Orders])", "OrderByFields([Orders]Number)",
                                     "ChooseOutputForm([Orders];\"Order\")", "vShown:=0",
                                     "PrintSelection([Orders];*)", "vOk:=OK"})
                errors |= RunLine(line);
            ok = Number("vOk");
        }));
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(ok, 1);
        pdf = TbxPrLastDocumentPath();
        std::vector<std::string> pages;
        if (pdf.empty() || !ReaderInstalled("pdftotext") || !ReaderInstalled("pdfinfo")) return pages;
        const std::string info = RunReader("pdfinfo " + ShellQuoted(pdf));
        const size_t at = info.find("Pages:");
        const int count = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
        for (int page = 1; page <= count; ++page)
            pages.push_back(RunReader("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                      std::to_string(page) + " " + ShellQuoted(pdf) + " -"));
        return pages;
    }
    // The lines every order must show, in order.
    static std::vector<std::string> ExpectedItems() {
        std::vector<std::string> items;
        const int counts[] = {3, 50, 2};
        for (int o = 1; o <= 3; ++o)
            for (int l = 1; l <= counts[o - 1]; ++l)
                items.push_back("Item " + std::to_string(o) + "." + std::to_string(l));
        return items;
    }
    // Where the text is found from a place on, not followed by a digit (so
    // that 2.1 is not found in 2.10).
    static size_t Find(const std::string& text, const std::string& what, size_t from = 0) {
        for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1))
            if (at + what.size() >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at + what.size()])))
                return at;
        return std::string::npos;
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = Find(text, what); at != std::string::npos; at = Find(text, what, at + 1)) ++n;
        return n;
    }

    std::string folder, pdf;
    Handle savedRecord = 0;
};

TEST_F(OrderPrinting, EveryLineOfEveryOrderIsPrintedInOrder) {
    if (!ReaderInstalled("pdftotext") || !ReaderInstalled("pdfinfo"))
        GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh --readers installs it)";
    const struct {
        const char* name;
        int16_t option;
    } cases[] = {
        // The subform grows with its lines: order 2's run over a page, the
        // subform's header ("Lines") on the next page too.
        {"expanding", kExpands},
        // The subform's area holds four lines: the order's detail prints
        // again, with the next four, until its lines are done.
        {"continued", kContinues},
    };
    int16_t filled = -1;
    ASSERT_TRUE(Work([&] { filled = RunLine("FillOrders"); }));
    ASSERT_EQ(filled, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Work([&] { MakeOrderFormPrintable(c.option); }));
        const std::vector<std::string> pages = PrintOrders();
        ASSERT_GE(pages.size(), 2u) << "order 2's lines do not fit on one page:\n"
                                    << (pages.empty() ? std::string() : pages[0]);
        std::string all;
        for (const std::string& page : pages) all += page + "\f";
        // Every line once, in order.
        size_t at = 0;
        for (const std::string& item : ExpectedItems()) {
            const size_t found = Find(all, item, at);
            ASSERT_NE(found, std::string::npos) << item << " after " << at << ":\n" << all;
            EXPECT_EQ(Count(all, item), 1u) << item;
            at = found + item.size();
        }
        // Each order's detail before its lines.
        for (int o = 1; o <= 3; ++o) {
            const std::string customer = "Customer " + std::to_string(o);
            const size_t first = all.find(customer);
            ASSERT_NE(first, std::string::npos) << customer;
            EXPECT_LT(first, Find(all, "Item " + std::to_string(o) + ".1")) << customer;
        }
        if (c.option == kExpands) {
            EXPECT_EQ(Count(all, "Customer 2"), 1u) << "the detail prints once";
            for (size_t page = 1; page < pages.size(); ++page)
                EXPECT_NE(pages[page].find("Lines"), std::string::npos) << "the subform's header on page " << page + 1;
        } else {
            // Order 2's 50 lines, four a pass: its detail 13 times.
            EXPECT_EQ(Count(all, "Customer 2"), 13u);
            EXPECT_EQ(Count(all, "Customer 1"), 1u);
        }
    }
}

} // namespace
