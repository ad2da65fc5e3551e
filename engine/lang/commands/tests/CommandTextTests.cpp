// Commands typed in method text and run for real over a data file: the
// arguments reach each command as its parameters (a command that once had
// no graph dropped them, or gave the bracketed argument as its value), and
// a comparison may be written as an operator or as a text.
#include "engine/lang/commands/tests/RecordCommandFixture.h"

#include "engine/app/EngineResources.h"
#include "engine/app/TextTables.h"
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

} // namespace
