// The chart window command through method text, over the record tests'
// tables: the x field of the table, y fields of numbers, errors named for
// what is wrong.
#include "engine/lang/commands/tests/RecordCommandFixture.h"

#include <string>

namespace {

class ChartWindowCommand : public RecordCommandTest {};

TEST_F(ChartWindowCommand, FieldsOfTheTableAndOfNumbersOnly) {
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

TEST_F(ChartWindowCommand, NoCurrentRecordHasNoLocker) {
    SetVariable("vProcess", testvalues::Long(9));
    RunText("GetRecordLocker([Orders];vProcess;vUser;vMachine;vName)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Number("vProcess"), 0);
    EXPECT_EQ(testvalues::TextOf(Variable("vName")), "");
    EXPECT_EQ(testvalues::TextOf(Variable("vUser")), "");
}

} // namespace
