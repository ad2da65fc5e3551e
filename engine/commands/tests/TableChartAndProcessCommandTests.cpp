// Commands that take fields beside their other parameters, through method
// text over the record tests' tables: the chart window command (the x field
// of the table, y fields of numbers, errors named for what is wrong), the
// record locker, and copying variables to a process, which stops at the
// first pair that is not two variables.
#include "engine/commands/tests/RecordCommandFixture.h"

#include <string>

namespace {

class FieldTakingCommands : public RecordCommandTest {};

TEST_F(FieldTakingCommands, FieldsOfTheTableAndOfNumbersOnly) {
    const struct {
        const char* line;
        int16_t error;
    } cases[] = {
        // A y field of text.
        {"OpenTableChartWindow([Orders];1;[Orders]name;[Orders]name)", 28},
        // A field of another table.
        {"OpenTableChartWindow([Orders];1;[Orders]name;[Customers]name)", 22},
        // No plug-in draws here: the window is asked for and nothing fails.
        {"OpenTableChartWindow([Orders];1;[Orders]name;[Orders]amount;[Orders]id)", 0},
        {"OpenTableChartWindow(2;[Orders]name;[Orders]amount)", 0},
    };
    for (const auto& c : cases) {
        RunText(c.line);
        EXPECT_EQ(lastError, c.error) << c.line;
    }
}

TEST_F(FieldTakingCommands, NoCurrentRecordHasNoLocker) {
    SetVariable("vProcess", testvalues::Long(9));
    RunText("GetRecordLocker([Orders];vProcess;vUser;vMachine;vName)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Number("vProcess"), 0);
    EXPECT_EQ(testvalues::TextOf(Variable("vName")), "");
    EXPECT_EQ(testvalues::TextOf(Variable("vUser")), "");
}

TEST_F(FieldTakingCommands, CopyingVariablesStopsAtAPairWithAField) {
    SetVariable("vA", testvalues::Real(0));
    SetVariable("vB", testvalues::Real(5));
    SetVariable("vC", testvalues::Real(0));
    // The running process is its own target here.
    RunText("CopyVariablesToOtherProcess(1;vA;vB;[Orders]id;vB;vC;vB)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Number("vA"), 5) << "the pair before is copied";
    EXPECT_EQ(Number("vC"), 0) << "the walk stopped at the field";
}

} // namespace
