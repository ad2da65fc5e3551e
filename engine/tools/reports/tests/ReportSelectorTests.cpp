// The report documents a plug-in makes, loads, runs and shapes through the
// callback entry: 526, 520, 522, 527 and 530 on the Orders table.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/db/Selections.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/reports/Reports.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives PluginCallback with zeroed blocks and keeps the document under test in `document`.
// NewDocument makes it, AddColumn and Command pass its handle back in a new block, and Image turns
// it into bytes so that two states can be compared whole.
class ReportSelectors : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        InProcess([] {
            // Loads the descriptions when gUtil has none yet. A failing ASSERT here leaves the
            // lambda, not SetUp.
            if (!gUtil.byteSwap) {
                ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
            }
        });
    }
    void TearDown() override {
        InProcess([&] {
            // Comes before PrintTest::TearDown. If NewDocument failed, the handle passed here is
            // 0.
            DisposeReportDocument(document);
            document = 0;
        });
        PrintTest::TearDown();
    }
    static EngineCallbackBlock Block() {
        EngineCallbackBlock block;
        // Fields a test does not set read as 0. The "no document" case below rests on this, as it
        // leaves the handle alone.
        std::memset(&block, 0, sizeof block);
        return block;
    }
    int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        // The callback writes into the caller's own block, so a test can read `handle` or `long1`
        // there after the call, besides the result returned here.
        InProcess([&] { PluginCallback(selector, block); });
        return block->result;
    }
    // 526 for Orders into `document`.
    void NewDocument() {
        // A failing ASSERT ends this helper and not the test, which then goes on with `document`
        // still 0.
        EngineCallbackBlock block = Block();
        block.tableNumber = 1;
        ASSERT_EQ(Call(526, &block), 0);
        document = block.handle.GetHandle();
        ASSERT_NE(document, 0u);
    }
    // 527 with the field and the two flags.
    int16_t AddColumn(int16_t field, uint8_t withBreak, uint8_t second = 0) {
        // flagA asks for one more break row along with the column; flagB ends up as the column's
        // repeatValues.
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(document);
        block.tableNumber = 1;
        block.fieldNumber = field;
        block.flagA = withBreak;
        block.flagB = second;
        return Call(527, &block);
    }
    int16_t Command(const char* code, int32_t a, int32_t b = 0, int32_t c = 0, const std::string& text = "") {
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(document);
        // Packs the four characters with the first in the top byte: "HIDE" becomes 0x48494445. The
        // uint8_t casts keep a negative char from spreading its sign over the other bytes.
        block.long1.Set(int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                                uint32_t(uint8_t(code[2])) << 8 | uint8_t(code[3])));
        block.long2.Set(a);
        block.long3.Set(b);
        block.long4 = c;
        // A length byte precedes the text, so it can have at most 255 characters; the longest used
        // here has 60.
        block.text[0] = uint8_t(text.size());
        std::memcpy(block.text + 1, text.data(), text.size());
        return Call(530, &block);
    }
    ReportDocument* Doc() { return TbxDerefAs<ReportDocument>(document); }
    std::vector<uint8_t> Image() {
        // The bytes are those of the file format, so they serve both for comparing documents and
        // as the contents of the file loaded by 520.
        std::vector<uint8_t> bytes;
        InProcess([&] { WriteReportDocumentBytes(Doc(), &bytes); });
        return bytes;
    }
    Handle document = 0;
};

TEST_F(ReportSelectors, ColumnsAndBreakRowsGrowTogether) {
    NewDocument();
    // The document starts with one break row, and this column brings a second.
    ASSERT_EQ(AddColumn(2, 1, 0), 0);
    ASSERT_EQ(AddColumn(3, 0, 1), 0);
    InProcess([&] {
        ReportDocument* r = Doc();
        EXPECT_EQ(r->columnCount, 2);
        EXPECT_EQ(r->breakRowCount, 2) << "one break row more for the first column only";
        const ReportColumn& first = ReportColumns(r)[0];
        const ReportColumn& second = ReportColumns(r)[1];
        EXPECT_EQ(first.columnField, 2);
        EXPECT_EQ(first.columnTable, 1);
        EXPECT_EQ(first.isFieldColumn, 1);
        EXPECT_EQ(first.width, 20);
        EXPECT_EQ(first.autoWidth, 1);
        EXPECT_EQ(second.repeatValues, 1);
        EXPECT_EQ(second.titleFont, r->defaultFont);
        // Break rows belong to the whole report: the second column came without a break, yet its
        // handle holds two rows like the first one's.
        EXPECT_EQ(TbxGetHandleSize(second.breakRows), 2 * kReportBreakRowBytes);
        EXPECT_TRUE(CheckReportDocument(document));
    });
    // The hidden bits and heights of break rows move down with a new row.
    InProcess([&] {
        // Report lines count from 0: the titles, the detail line, then the break rows, so break
        // row n is line n + 1.
        SetReportLineHidden(Doc(), 2, true); // break row 1
        Doc()->lineHeights[2] = 33;
    });
    ASSERT_EQ(AddColumn(4, 1), 0);
    InProcess([&] {
        EXPECT_EQ(Doc()->breakRowCount, 3);
        EXPECT_FALSE(ReportLineHidden(Doc(), 2));
        EXPECT_TRUE(ReportLineHidden(Doc(), 3));
        EXPECT_EQ(Doc()->lineHeights[3], 33);
        EXPECT_EQ(ReportBreakRows(&ReportColumns(Doc())[0])[0].rowFont, Doc()->defaultFont);
    });
    // At 19 break rows none is added.
    for (int k = 0; k < 20; ++k) ASSERT_EQ(AddColumn(2, 1), 0);
    // From 3 rows, the first 16 calls reach 19. The last four still add their column and return 0
    // but leave the row count alone.
    InProcess([&] { EXPECT_EQ(Doc()->breakRowCount, kMostReportBreakRows); });
}

TEST_F(ReportSelectors, ColumnCommandsChangeOnlyWhatIsInRange) {
    NewDocument();
    ASSERT_EQ(AddColumn(2, 1), 0);
    // The third argument picks the text that TITL sets: 1 the title, 2 the format, and from 3 on
    // the label of break row 1, 2 and so on.
    EXPECT_EQ(Command("TITL", 1, 1, 0, std::string(60, 'T')), 0);
    EXPECT_EQ(Command("TITL", 1, 2, 0, "###"), 0);
    EXPECT_EQ(Command("TITL", 1, 3, 0, "Sub #"), 0);
    EXPECT_EQ(Command("STAT", 1, 2, 5), 0);
    EXPECT_EQ(Command("HIDE", 1), 0);
    EXPECT_EQ(Command("HIDE", 32), 0);
    EXPECT_EQ(Command("SHOW", 32), 0);
    InProcess([&] {
        const ReportColumn& c = ReportColumns(Doc())[0];
        EXPECT_EQ(c.title[0], 50) << "cut to 50 characters";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.format + 1), c.format[0]), "###");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReportBreakRows(&c)[0].label + 1), 5), "Sub #");
        EXPECT_EQ(ReportBreakRows(&c)[1].rowStyle, 5);
        EXPECT_TRUE(ReportLineHidden(Doc(), 0));
        EXPECT_FALSE(ReportLineHidden(Doc(), 31));
    });
    // Taken after the accepted commands, so a difference later can come from the refused ones
    // alone.
    const std::vector<uint8_t> before = Image();
    struct Case {
        const char* code;
        int32_t a, b, c;
    };
    for (const Case& k : std::vector<Case>{{"HIDE", 33, 0, 0}, {"SHOW", 0, 0, 0}, {"STAT", 2, 1, 1},
                                           {"STAT", 1, 3, 1}, {"STAT", 1, 1, 32}, {"TITL", 1, 5, 0},
                                           {"TITL", 0, 1, 0}, {"WHAT", 1, 1, 1}})
        EXPECT_EQ(Command(k.code, k.a, k.b, k.c, "x"), -1) << k.code << " " << k.a << " " << k.b << " " << k.c;
    EXPECT_EQ(Image(), before) << "refused commands change nothing";
}

TEST_F(ReportSelectors, DocumentsThatDoNotFitAreRefusedWhole) {
    NewDocument();
    ASSERT_EQ(AddColumn(2, 0), 0);
    const std::vector<uint8_t> before = Image();
    // `damage` keeps the old value in a variable that the cases share, so each must be repaired
    // before the next one is damaged.
    struct Case {
        const char* what;
        std::function<void(ReportDocument*)> damage, repair;
    };
    int16_t saved = 0;
    uint32_t savedRows = 0;
    const std::vector<Case> cases = {
        {"column count past the columns", [&](ReportDocument* r) { saved = r->columnCount; r->columnCount = 9; },
         [&](ReportDocument* r) { r->columnCount = saved; }},
        {"break rows past the limit", [&](ReportDocument* r) { saved = r->breakRowCount; r->breakRowCount = 40; },
         [&](ReportDocument* r) { r->breakRowCount = saved; }},
        {"a column without rows",
         [&](ReportDocument* r) { savedRows = ReportColumns(r)[0].breakRows; ReportColumns(r)[0].breakRows = 0; },
         [&](ReportDocument* r) { ReportColumns(r)[0].breakRows = savedRows; }},
    };
    for (const Case& c : cases) {
        InProcess([&] { c.damage(Doc()); });
        EXPECT_EQ(AddColumn(3, 1), -1) << c.what;
        EXPECT_EQ(Command("HIDE", 1), -1) << c.what;
        // Repaired before the comparison, because the damage alone would change the image. What
        // the comparison then shows is whether the refused calls left a trace.
        InProcess([&] { c.repair(Doc()); });
        EXPECT_EQ(Image(), before) << c.what;
    }
    EngineCallbackBlock none = Block();
    none.long1.Set(int32_t(MakeFourCharCode("HIDE")));
    none.long2.Set(1);
    EXPECT_EQ(Call(530, &none), -1) << "no document";
}

TEST_F(ReportSelectors, ADocumentIsLoadedFromItsPath) {
    NewDocument();
    ASSERT_EQ(AddColumn(2, 0), 0);
    const std::vector<uint8_t> image = Image();
    const std::string path = folder + "/Plug.QRP";
    // The temporary stream closes at the end of the statement, so the file is complete before 520
    // opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // The length is passed apart from the text, so that a case can give a valid path with a length
    // of 0.
    auto load = [&](const std::string& text, int16_t length) {
        EngineCallbackBlock block = Block();
        Handle h = 0;
        InProcess([&] {
            h = TbxNewHandle(int32_t(text.size()));
            std::memcpy(TbxDeref(h), text.data(), text.size());
        });
        block.textHandle = h;
        block.textLength = length;
        // A value that must be gone afterwards: a refused load has to clear the handle itself and
        // not just leave it alone.
        block.handle.Set(99);
        Call(520, &block);
        InProcess([&] { TbxDisposeHandle(h); });
        return block;
    };
    EngineCallbackBlock loaded = load(path, int16_t(path.size()));
    ASSERT_EQ(loaded.result, 0);
    // The loaded document belongs to the caller, who disposes of it here.
    InProcess([&] {
        Handle h = loaded.handle.GetHandle();
        ASSERT_TRUE(CheckReportDocument(h));
        EXPECT_EQ(TbxDerefAs<ReportDocument>(h)->columnCount, 1);
        DisposeReportDocument(h);
    });
    const std::string missing = folder + "/Nothing.QRP";
    struct Case {
        std::string text;
        int16_t length;
    };
    // An empty length, 300 characters (more than a length byte can count) and a file that does not
    // exist all give the same file-not-found result.
    for (const Case& c : std::vector<Case>{{path, 0}, {std::string(300, 'a'), 300}, {missing, int16_t(missing.size())}}) {
        EngineCallbackBlock refused = load(c.text, c.length);
        EXPECT_EQ(refused.result, -43) << c.length;
        EXPECT_EQ(refused.handle.Get(), 0) << c.length;
    }
}

TEST_F(ReportSelectors, ARunGivesTheReportsTextInAFrameworkBlock) {
    Order(1, "Ann", 10);
    Order(2, "Bob", 5);
    InProcess([] { SelectAllRecords(1); });
    NewDocument();
    ASSERT_EQ(AddColumn(2, 0), 0);
    ASSERT_EQ(AddColumn(3, 0), 0);
    InProcess([&] { Doc()->destination = kReportToPrinter; });
    EngineCallbackBlock block = Block();
    block.handle.SetHandle(document);
    block.tableNumber = 1;
    ASSERT_EQ(Call(522, &block), 0);
    InProcess([&] {
        Handle text = block.long1.GetHandle();
        ASSERT_NE(text, 0u);
        // The text is a HandleManager block and not a toolbox handle, so the same manager has to
        // lock, measure and dispose of it. The string copies it before it goes.
        HandleManager* manager = GetHandleManager();
        const std::string s(static_cast<const char*>(manager->LockHandle(text)), size_t(manager->GetHandleSize(text)));
        manager->DisposeHandle(text);
        EXPECT_EQ(s.rfind("ID;PQZREPORT", 0), 0u) << s;
        EXPECT_NE(s.find("Ann"), std::string::npos);
        EXPECT_NE(s.find("Bob"), std::string::npos);
        EXPECT_EQ(Doc()->destination, kReportToPrinter) << "the output kind is the run's only";
    });
    // A new block, as the old one still holds the handle disposed of above in long1.
    block = Block();
    block.handle.SetHandle(document);
    block.tableNumber = 77;
    EXPECT_EQ(Call(522, &block), 4001);
    EXPECT_EQ(block.long1.Get(), 0);
}

} // namespace
