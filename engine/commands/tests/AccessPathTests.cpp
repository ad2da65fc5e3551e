// Every path that reaches records asks the access groups: a user outside a
// table's load, save and delete groups loads, saves and deletes nothing
// through method text, and a project method of a group refuses to run.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Memory.h"

namespace {

class AccessPaths : public RecordCommandTest {
protected:
    void TearDown() override {
        InProcess([] { UseTestPasswordSystem(false); });
        UseTestPasswordSystem(false);
        SetGroups(0);
        RecordCommandTest::TearDown();
    }
    // The load, save, create and delete groups of the orders table (the
    // load group its own when given).
    void SetGroups(int16_t group, int16_t loadGroup = -1) {
        for (int offset : {kLoadAccessGroup, kSaveAccessGroup, kCreateAccessGroup, kDeleteAccessGroup}) {
            const int16_t value = offset == kLoadAccessGroup && loadGroup >= 0 ? loadGroup : group;
            std::memcpy(TbxDeref(gStructure.properties) + kPropertiesHeaderSize + offset, &value, 2);
        }
    }
    // A user of the password system outside every group, in the process.
    void Restrict() {
        InProcess([] { UseTestPasswordSystem(true, 2); });
    }
    // Whether the first record of the selection has the id and the name.
    bool FirstIs(int32_t id, const std::string& name) {
        RunText("StepToFirstRecord([Orders])");
        RunText("vSame:=([Orders]name=\"" + name + "\")");
        return CurrentLong(1) == id && Number("vSame") == 1;
    }
};

TEST_F(AccessPaths, RecordsOutsideTheUsersGroupsAreNeitherLoadedSavedNorDeleted) {
    NewOrder(1, "one", 10);
    NewOrder(2, "two", 20);
    SetGroups(5);
    Restrict();
    RunText("SelectEveryRecord([Orders])");
    RunText("StepToFirstRecord([Orders])");
    EXPECT_EQ(CurrentLong(1), -1) << "no current record";
    // Loading allowed, the rest not.
    SetGroups(5, 0);
    RunText("StepToFirstRecord([Orders])");
    EXPECT_EQ(CurrentLong(1), 1);
    RunText("[Orders]name:=\"changed\"");
    RunText("StoreCurrentRecord([Orders])");
    EXPECT_EQ(lastError, -9991) << "saving refused";
    RunText("EraseCurrentRecord([Orders])");
    EXPECT_EQ(lastError, -9991) << "deleting refused";
    RunText("MakeNewCurrentRecord([Orders])");
    RunText("[Orders]id:=3");
    RunText("StoreCurrentRecord([Orders])");
    EXPECT_EQ(lastError, -9991) << "adding refused";

    // Nothing changed for a user inside the groups.
    InProcess([] { UseTestPasswordSystem(false); });
    SetGroups(0);
    RunText("SelectEveryRecord([Orders])");
    EXPECT_EQ(Selection().size(), 2u);
    EXPECT_TRUE(FirstIs(1, "one"));
}

TEST_F(AccessPaths, AProjectMethodOfAGroupRefusesToRun) {
    Handle directory = TbxNewHandleClear(kMethodEntrySize);
    std::memcpy(TbxDeref(directory), "\7Guarded", 8);
    const int16_t id = 300, group = 5;
    std::memcpy(TbxDeref(directory) + kMethodResourceOffset, &id, 2);
    std::memcpy(TbxDeref(directory) + kMethodGroupOffset, &group, 2);
    Handle saved = gStructure.methodDirectory;
    const int32_t savedCount = gStructure.methodCount;
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 1;
    Restrict();
    RunText("Guarded");
    EXPECT_EQ(lastError, -9991) << "error 63, code -9991";
    InProcess([] { UseTestPasswordSystem(true, 1); });
    RunText("Guarded");
    EXPECT_NE(lastError, -9991) << "the designer may";
    gStructure.methodDirectory = saved;
    gStructure.methodCount = savedCount;
    TbxDisposeHandle(directory);
}

} // namespace
