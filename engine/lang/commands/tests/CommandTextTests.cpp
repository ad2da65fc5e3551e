// Commands typed in method text and run for real over a data file: the
// arguments reach each command as its parameters (a command that once had
// no graph dropped them, or gave the bracketed argument as its value), and
// a comparison may be written as an operator or as a text.
#include "engine/lang/commands/tests/RecordCommandFixture.h"

#include "engine/app/EngineResources.h"
#include "engine/app/TextTables.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Values.h"
#include "engine/lang/tests/MethodTextFixture.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

class CommandText : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file_, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file_, FlipEngineFileResource);
        LoadTextTables();
        ResetCommandNameIndex();
        ResetCommandSyntax();
    }
    void TearDown() override {
        ResetCommandSyntax();
        ResetCommandNameIndex();
        if (file_ > 0) TbxCloseResFile(file_);
        LoadTextTables();
        // The international record the text tables asked for.
        TbxResetInternationalSettings();
        RecordCommandTest::TearDown();
    }
    // Runs one line of method text in the test process; the error it
    // stopped with.
    int16_t RunText(const std::string& line) {
        int16_t error = 0;
        InProcess([&] {
            Handle code = TbxNewHandleClear(kNewCodeSize);
            error = RunLine(code, line);
            TbxDisposeHandle(code);
        });
        return error;
    }
    double Number(const std::string& name) {
        TypedValue v = Variable(name);
        double x = 0;
        if (v.type == kRealValue) std::memcpy(&x, v.payload, 8);
        else if (v.type == kLongValue) {
            int32_t n = 0;
            std::memcpy(&n, v.payload, 4);
            x = n;
        }
        return x;
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    TempFolder folder;

private:
    int16_t file_ = -1;
};

TEST_F(CommandText, DocumentCommandsTakeTheirPaths) {
    std::string made = folder / "made";
    EXPECT_EQ(RunText("CreateFolder(\"" + made + "\")"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(RunText("vKind:=TestPathName(\"" + made + "\")"), 0);
    EXPECT_EQ(Number("vKind"), 0); // a folder
    EXPECT_EQ(RunText("vKind:=TestPathName(\"" + (folder / "nothing") + "\")"), 0);
    EXPECT_EQ(Number("vKind"), -43); // no such file
    // Without a graph the argument list used to stay unread: now refused.
    EXPECT_EQ(RunText("vKind:=CountTables(1)"), 24);
}

TEST_F(CommandText, StructureFunctionsTakeTheirNumbers) {
    EXPECT_EQ(RunText("vName:=GetTableName(2)"), 0);
    EXPECT_EQ(Text("vName"), "Customers");
    EXPECT_EQ(RunText("vName:=GetFieldName(1;3)"), 0);
    EXPECT_EQ(Text("vName"), "amount");
    EXPECT_EQ(RunText("vName:=GetTableName(3)"), 53); // no such table
    EXPECT_EQ(RunText("vName:=GetTableName(1;2)"), 24);
}

TEST_F(CommandText, CriteriaComparisonsAsOperatorOrText) {
    const int32_t r[] = {NewOrder(1, "a", 0), NewOrder(2, "b", 5), NewOrder(3, "c", 0), NewOrder(4, "d", 7)};
    const struct {
        std::string line;
        std::vector<int32_t> selected;
    } cases[] = {
        {"QueryByCriteria([Orders];[Orders]amount;=;0)", {r[0], r[2]}},
        {"QueryByCriteria([Orders];[Orders]amount;\"=\";0)", {r[0], r[2]}},
        {"QueryByCriteria([Orders];[Orders]amount;>;0)", {r[1], r[3]}},
        {"QueryByCriteria([Orders];[Orders]amount;\">\";0)", {r[1], r[3]}},
        {"QueryByCriteria([Orders];[Orders]amount;#;5)", {r[0], r[2], r[3]}},
        // A line kept for the next call, which runs both.
        {"QueryByCriteria([Orders];[Orders]amount;>=;5;*)", {r[0], r[2], r[3]}},
        {"QueryByCriteria([Orders];&;[Orders]id;<;4)", {r[1]}},
        {"QuerySelectionByCriteria([Orders];[Orders]id;<=;2)", {r[1]}},
    };
    RunText("SelectEveryRecord([Orders])");
    for (const auto& c : cases) {
        EXPECT_EQ(RunText(c.line), 0) << c.line;
        std::vector<int32_t> selection = Selection();
        std::sort(selection.begin(), selection.end());
        EXPECT_EQ(selection, c.selected) << c.line;
    }
}

TEST_F(CommandText, SetCommandsTakeATableAndAName) {
    NewOrder(1);
    NewOrder(2);
    ASSERT_EQ(RunText("SelectEveryRecord([Orders])"), 0);
    EXPECT_EQ(RunText("MakeSetFromSelection([Orders];\"All\")"), 0);
    EXPECT_EQ(RunText("vCount:=CountSetRecords(\"All\")"), 0);
    EXPECT_EQ(Number("vCount"), 2);
    EXPECT_EQ(RunText("MakeSetFromSelection([Orders];\"All\";1)"), 24);
}


// Columns of the selection go into arrays and back: the read takes the
// records' stored values without loading any of them, and arrays longer
// than the selection create the missing records, whose keys the index finds.
TEST_F(CommandText, SelectionColumnsMoveThroughArrays) {
    NewOrder(1, "a", 1.5);
    NewOrder(2, "b", 2.5);
    ASSERT_EQ(RunText("SelectEveryRecord([Orders])"), 0);
    int32_t changes = Context().currentRecordChangeCount;
    ASSERT_EQ(RunText("CopySelectionToArrays([Orders]id;aIds;[Orders]name;aNames;[Orders]amount;aAmounts)"), 0);
    EXPECT_EQ(Context().currentRecordChangeCount, changes) << "no record was loaded";
    const struct {
        std::string line;
        double number;
        std::string text;
    } reads[] = {{"vX:=aIds{2}", 2, ""}, {"vX:=aAmounts{2}", 2.5, ""}, {"vT:=aNames{1}", 0, "a"}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.line);
        ASSERT_EQ(RunText(r.line), 0);
        if (r.text.empty())
            EXPECT_EQ(Number(r.line.substr(0, 2)), r.number);
        else
            EXPECT_EQ(Text(r.line.substr(0, 2)), r.text);
    }

    for (const char* line : {"DeclareLongArray(aNew;4)", "DeclareTextArray(aNewNames;4)", "aNew{1}:=10", "aNew{2}:=20",
                             "aNew{3}:=30", "aNew{4}:=40", "aNewNames{3}:=\"c\"", "aNewNames{4}:=\"d\""})
        ASSERT_EQ(RunText(line), 0) << line;
    ASSERT_EQ(RunText("CopyArraysToSelection(aNew;[Orders]id;aNewNames;[Orders]name)"), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2, 3}));
    ASSERT_EQ(RunText("CopySelectionToArrays([Orders]name;aBack;[Orders]id;aBackIds)"), 0);
    ASSERT_EQ(RunText("vT:=aBack{4}"), 0);
    EXPECT_EQ(Text("vT"), "d");
    ASSERT_EQ(RunText("vX:=aBackIds{1}"), 0);
    EXPECT_EQ(Number("vX"), 10);
    ASSERT_EQ(RunText("QueryByCriteria([Orders];[Orders]id;=;30)"), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
}

} // namespace
