/*
 * Exercises named sets, which are bitmaps of record numbers, and named selections, which keep a
 * table's selection under a name. The tests fill the current selection of table 1, store it, and
 * read it back through the engine's calls. Sets and selections belong to the current process, so
 * switching the process changes what a name finds. Failures show up in return values, in
 * gUtil.LastToolboxError or in LastError, depending on the call, and tests clear LastError where
 * an earlier value would mislead. The fixture gives each test fresh tables, processes and a
 * temporary folder.
 */
#include "engine/services/InternationalTables.h"
#include "engine/db/NamedSets.h"


#include "engine/db/AddressTables.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A length-prefixed string built from ordinary text, which must not exceed 255 characters. It
// converts to a byte pointer, so a temporary can be passed straight to a call; the pointer is good
// only until that full expression ends.
struct P {
    uint8_t s[256];
    explicit P(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
    operator const uint8_t*() const { return s; }
};

// Two processes with contexts over one table of 100 records; temporary
// files go to a folder of the test's own.
class NamedSets : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Whether the variable existed is kept apart from its text, so that TearDown can unset it
        // again instead of leaving it empty.
        hadTmpdir = old != nullptr;
        savedTmpdir = old ? old : "";
        // The system's folder is looked up before TMPDIR is redirected. The process number keeps
        // test programs running at the same time out of each other's files.
        tmp = fs::temp_directory_path() / ("qz-namedsets-" + std::to_string(getpid()));
        fs::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        LoadInternationalTables();
        SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}});
        SetTestTableRecords(1, 100, 17000000);
        MakeTestProcessesWithContexts(2);
        LastError = 0;
    }
    void TearDown() override {
        // The freeing calls work on the current process, so each of the two has to be made current
        // in turn.
        for (int16_t p = 1; p <= 2; ++p) {
            BecomeTestProcess(p);
            FreeProcessSets();
            FreeTransactionSets();
            FreeProcessNamedSelections();
            CurrentProcessRecord()->inTransaction = 0;
        }
        ResetNamedSets();
        ResetErrorReporting();
        TbxClearAllocationFailures();
        ClearTestProcessesWithContexts();
        // Has to come while TMPDIR still names the test's folder and that folder still exists.
        RemoveTemporaryFolder();
        ClearTestRecordCache();
        SetTestTables({});
        LastError = 0;
        if (hadTmpdir) setenv("TMPDIR", savedTmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::remove_all(tmp);
    }
    static TableContext* Context() { return GetTableContext(1); }
    static void Select(const std::vector<int32_t>& records) {
        // The selection gets its size first, since the loop then writes into existing positions.
        ResizeSelection(1, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, records[i]);
    }
    static std::vector<int32_t> Selected() {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < Context()->count; ++p) out.push_back(GetSelectedRecordNumber(p, 1));
        return out;
    }
    bool hadTmpdir = false;
    std::string savedTmpdir;
    fs::path tmp;
};

// A is {1, 2, 3, 4} and B is {3, 4, 5}. The last argument of CreateSetFromSelection is a position
// counted from 0, so position 2 makes record 3 the current record of A.
TEST_F(NamedSets, AlgebraOfSetsAndTheirCurrentRecord) {
    Select({1, 2, 3, 4});
    ASSERT_EQ(CreateSetFromSelection(P("A"), 1, 2), noErr);
    Select({3, 4, 5});
    ASSERT_EQ(CreateSetFromSelection(P("B"), 1, 0), noErr);
    EXPECT_EQ(NamedSetCurrentRecord(FindNamedSet(P("A"))), 3);
    EXPECT_EQ(NamedSetBitCount(FindNamedSet(P("A"))), 100);

    struct Case {
        int16_t op;
        int32_t count;
        int32_t current;
    } cases[] = {{1, 2, 3}, {2, 5, 3}, {3, 2, 0}, {9, 4, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(CombineNamedSets(c.op, P("A"), P("B"), P("R")), noErr);
        EXPECT_EQ(CountRecordsInSet(P("R")), c.count) << c.op;
        EXPECT_EQ(NamedSetCurrentRecord(FindNamedSet(P("R"))), c.current) << c.op;
    }
    ASSERT_EQ(CombineNamedSets(3, P("A"), P("A"), P("E")), noErr);
    EXPECT_EQ(CountRecordsInSet(P("E")), 0);
    EXPECT_EQ(NamedSetCurrentRecord(FindNamedSet(P("E"))), 0);

    EXPECT_EQ(CombineNamedSets(1, P("A"), P("missing"), P("R")), 39);
    ASSERT_EQ(CopyNamedSet(P("B"), P("C")), noErr);
    int16_t otherTable = 2;
    // Overwrites the table number inside the set's own block, which makes C a set of another
    // table. Combining it with A is then refused with 35, where a missing set gives 39.
    std::memcpy(TbxDeref(FindNamedSet(P("C"))) + 8, &otherTable, 2);
    EXPECT_EQ(CombineNamedSets(2, P("A"), P("C"), P("R")), 35);

    ASSERT_EQ(CopyNamedSet(P("A"), P("D")), noErr);
    EXPECT_EQ(CountRecordsInSet(P("D")), 4);
    // D was copied from A and must keep its four records once A is gone.
    DeleteNamedSet(P("A"));
    EXPECT_EQ(FindNamedSet(P("A")), 0u);
    EXPECT_EQ(CountRecordsInSet(P("D")), 4);
    EXPECT_EQ(CopyNamedSet(P("A"), P("D")), 39);
}

TEST_F(NamedSets, MembershipStopsAtTheBitCount) {
    // The set is made while the table has 5 records, so it holds 5 bits even after the table grows
    // to 100. Records from 5 up count as absent without an error, whereas an unknown name sets
    // error 39.
    SetTestTableRecords(1, 5, 17000000);
    Select({0, 4});
    ASSERT_EQ(CreateSetFromSelection(P("S"), 1, 0), noErr);
    SetTestTableRecords(1, 100, 17000000);
    EXPECT_TRUE(IsRecordInSet(P("S"), 4));
    EXPECT_FALSE(IsRecordInSet(P("S"), 5));
    EXPECT_FALSE(IsRecordInSet(P("S"), 99));
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_FALSE(IsRecordInSet(P("nope"), 0));
    EXPECT_EQ(gUtil.LastToolboxError, 39);

    // Adding the current record grows the set to the table, new bits clear.
    Context()->recordNumber = 50;
    ASSERT_EQ(AddCurrentRecordToSet(P("S"), 1, 1), noErr);
    EXPECT_EQ(NamedSetBitCount(FindNamedSet(P("S"))), 100);
    EXPECT_TRUE(IsRecordInSet(P("S"), 50));
    // Records 0, 4 and 50. A higher count would mean that the bits added by the growth were not
    // cleared.
    EXPECT_EQ(CountRecordsInSet(P("S")), 3);
    // A last argument of 0 takes the current record out instead of adding it.
    ASSERT_EQ(AddCurrentRecordToSet(P("S"), 1, 0), noErr);
    EXPECT_FALSE(IsRecordInSet(P("S"), 50));
    EXPECT_EQ(AddCurrentRecordToSet(P("nope"), 1, 1), 39);
}

TEST_F(NamedSets, AnOldSetSelectsOnlyItsSurvivors) {
    SetTestTableRecords(1, 10, 17000000);
    ResizeSelection(1, 0);
    SelectAllRecords(1);
    ASSERT_EQ(CreateSetFromSelection(P("Ten"), 1, 0), noErr);
    // The table grows to 20, and record 3 is deleted (the chain's head).
    SetTestTableRecords(1, 20, 3);
    // A negative address marks the record as deleted.
    SetTestRecordAddress(1, 3, -(17000000 + 1), 0);
    GetTableDescriptor(1)->liveRecordCount = -1;
    int16_t table = 0;
    UseNamedSet(P("Ten"), &table);
    EXPECT_EQ(table, 1);
    // Record 3 drops out because it is deleted, and 10 to 19 because the set was made before they
    // existed.
    EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9}));

    UseNamedSet(P("missing"), &table);
    // The table number from the earlier call is overwritten with 0, so a caller can tell that no
    // set was used.
    EXPECT_EQ(table, 0);
    EXPECT_EQ(gUtil.LastToolboxError, 39);
}

TEST_F(NamedSets, ListsAndNamesSelectTheirList) {
    // The empty name stores nothing.
    int32_t records[] = {1, 7, 18000000, 500};
    StoreRecordListInSet(1, P(""), 4, records);
    StoreRecordListInSet(1, nullptr, 4, records);
    EXPECT_EQ(CurrentProcessRecord()->processSets, 0u);
    StoreRecordListInSet(1, P("L"), 4, records);
    EXPECT_EQ(CountRecordsInSet(P("L")), 2);

    // A process set is private; a name with the mark is everyone's.
    std::string mark(1, char(215));
    ASSERT_EQ(CreateEmptySet(P(mark + "shared"), 1), noErr);
    BecomeTestProcess(2);
    EXPECT_EQ(FindNamedSet(P("L")), 0u);
    EXPECT_NE(FindNamedSet(P(mark + "shared")), 0u);
    BecomeTestProcess(1);
    // L is the one private set of process 1, so the head of that process's own list is the set
    // itself.
    EXPECT_EQ(CurrentProcessRecord()->processSets, FindNamedSet(P("L")));
}

TEST_F(NamedSets, TransactionRecordsGoOnlyToTheTransactionCopy) {
    CurrentProcessRecord()->inTransaction = 1;
    Context()->transactionRecordCount = 5;
    // Record 2 exists in the table and goes into the set. 18000003 is transaction record 3, so bit
    // 3 is set in the separate copy, which has one bit for each of the 5 transaction records.
    Select({2, 18000003});
    ASSERT_EQ(CreateSetFromSelection(P("T"), 1, 0), noErr);
    Handle set = FindNamedSet(P("T"));
    Handle copy = FindTransactionSetCopy(P("T"));
    ASSERT_NE(copy, 0u);
    // The bitmap starts right after the set's header.
    EXPECT_EQ(CountSetBits(TbxDeref(set) + kNamedSetHeader, 100), 1);
    EXPECT_TRUE(TestMapBit(TbxDeref(copy) + kNamedSetHeader, 3));
    EXPECT_EQ(NamedSetBitCount(copy), 5);
    EXPECT_TRUE(IsRecordInSet(P("T"), 18000003));
    EXPECT_FALSE(IsRecordInSet(P("T"), 18000002));
    // The count adds both parts, one from the set and one from the copy.
    EXPECT_EQ(CountRecordsInSet(P("T")), 2);
    // The end of the transaction drops the copies, never the sets.
    FreeTransactionSets();
    CurrentProcessRecord()->inTransaction = 0;
    EXPECT_EQ(CountRecordsInSet(P("T")), 1);
}

TEST_F(NamedSets, LockedSetTakesTheBitmap) {
    // 16 bytes give 128 bits, enough for the table's 100 records.
    Handle bitmap = TbxNewHandle(16);
    std::memset(TbxDeref(bitmap), 0, 16);
    SetMapBit(TbxDeref(bitmap), 9);
    StoreLockedSet(bitmap, 0, 1);
    EXPECT_TRUE(IsRecordInSet(P("LockedSet"), 9));
    EXPECT_EQ(CountRecordsInSet(P("LockedSet")), 1);
    // A null bitmap empties the set rather than leaving the earlier contents in place.
    StoreLockedSet(0, 0, 1);
    EXPECT_EQ(CountRecordsInSet(P("LockedSet")), 0);
    TbxDisposeHandle(bitmap);
}

// --- Named selections ---

TEST_F(NamedSets, APagedSelectionIsRenamedAndComesBackWhole) {
    ResizeSelection(1, 3000);
    // Positions outnumber records, so values repeat. Position 2999 first gets 93, because 2999 * 7
    // = 20993, and is changed to 42 once the selection is paged. Reading 93 later would mean that
    // the changed page was never written out.
    for (int32_t i = 0; i < 3000; ++i) SetSelectedRecordNumber(i, 1, (i * 7) % 100);
    ASSERT_EQ(CreateSelectionSwapFile(1, 3000), noErr);
    SetSelectedRecordNumber(2999, 1, 42); // a dirty page
    Context()->position = 5;
    // Creating a named selection moves the current one away, which leaves the table's selection
    // empty and no longer paged. The slashes and dots in the name would lead to another folder if
    // used as they are, so the file name has them encoded.
    CreateNamedSelection(P("big/../x"), 1);
    EXPECT_EQ(LastError, 0);
    EXPECT_EQ(Context()->count, 0);
    EXPECT_EQ(Context()->paged, 0);
    int32_t folder = 0;
    int16_t volume = GetTemporaryFolder(&folder);
    FSSpec onDisk;
    TbxFSMakeFSSpec(volume, folder, P("big%2F%2E%2E%2Fx." + std::to_string(CurrentOwnerNumber())), &onDisk);
    EXPECT_TRUE(fs::exists(TbxFSpPath(&onDisk))) << "the swap file carries the encoded name";

    // Reading the numbers leaves the named selection in place for the use below. The caller owns
    // the returned handle and disposes of it.
    Handle numbers = GetRecordNumbersOfNamedSelection(1, P("big/../x"));
    ASSERT_NE(numbers, 0u);
    EXPECT_EQ(TbxDerefAs<int32_t>(numbers)[2999], 42);
    TbxDisposeHandle(numbers);

    EXPECT_EQ(UseNamedSelection(P("big/../x")), 1);
    ASSERT_EQ(Context()->count, 3000);
    EXPECT_EQ(Context()->position, 5);
    for (int32_t i = 0; i < 2999; ++i) ASSERT_EQ(GetSelectedRecordNumber(i, 1), (i * 7) % 100) << i;
    EXPECT_EQ(GetSelectedRecordNumber(2999, 1), 42);
    EXPECT_FALSE(fs::exists(TbxFSpPath(&onDisk)));

    // A second use of a moved named selection finds nothing.
    EXPECT_EQ(UseNamedSelection(P("big/../x")), -1);
    EXPECT_EQ(LastError, -9977);
}

TEST_F(NamedSets, CopiesStayAndMovesGo) {
    Select({5, 6, 7});
    CopyNamedSelection(P("copy"), 1);
    EXPECT_EQ(Context()->count, 3) << "a copy leaves the selection";
    int32_t records[] = {9, 8};
    StoreRecordList(1, P("listed"), 1, 2, records);
    // A stored list survives being used, so both rounds find it. The records come back in the
    // order given, 9 before 8, not sorted.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(UseNamedSelection(P("listed")), 1);
        EXPECT_EQ(Selected(), (std::vector<int32_t>{9, 8}));
    }
    EXPECT_EQ(UseNamedSelection(P("copy")), 1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{5, 6, 7}));

    LastError = 0;
    DeleteNamedSelection(P("copy"));
    EXPECT_EQ(LastError, 0);
    // Deleting the same name again reports an error, which also proves that the first deletion
    // worked.
    DeleteNamedSelection(P("copy"));
    EXPECT_EQ(LastError, -9946);

    // Without a name the list becomes the current selection. Even with no records, the selection
    // keeps a list block.
    StoreRecordList(1, nullptr, 0, 0, nullptr);
    EXPECT_EQ(Context()->count, 0);
    EXPECT_EQ(Context()->position, 0);
    EXPECT_NE(Context()->list, 0u);
}

TEST_F(NamedSets, BitmapFormNumbersComeInOrderAndPagedCopiesAreRefused) {
    SetTestTableRecords(1, 1000, 17000000);
    SelectAllRecords(1);
    ASSERT_EQ(Context()->bitmapForm, 1);
    // The bitmap is rewritten by hand to hold three records. Setting bits does not update the
    // count or the identity prefix, so the test sets both to match.
    std::memset(TbxDeref(Context()->list), 0, size_t(TbxGetHandleSize(Context()->list)));
    for (int32_t r : {900, 3, 77}) SetMapBit(TbxDeref(Context()->list), r);
    Context()->count = 3;
    Context()->identityPrefix = -1;
    CreateNamedSelection(P("bm"), 1);
    Handle numbers = GetRecordNumbersOfNamedSelection(1, P("bm"));
    ASSERT_NE(numbers, 0u);
    // Three numbers of four bytes each. They come out in ascending order because they are read
    // from the bitmap, although the bits were set as 900, 3, 77.
    ASSERT_EQ(TbxGetHandleSize(numbers), 12);
    EXPECT_EQ(TbxDerefAs<int32_t>(numbers)[0], 3);
    EXPECT_EQ(TbxDerefAs<int32_t>(numbers)[1], 77);
    EXPECT_EQ(TbxDerefAs<int32_t>(numbers)[2], 900);
    TbxDisposeHandle(numbers);
    EXPECT_EQ(GetRecordNumbersOfNamedSelection(1, P("none")), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, -9977);

    ResizeSelection(1, 2000);
    ASSERT_EQ(CreateSelectionSwapFile(1, 2000), noErr);
    LastError = 0;
    CopyNamedSelection(P("paged"), 1);
    // A paged selection can be moved under a name but not copied. The refusal leaves no entry
    // under the name and keeps the current selection at its 2000 records.
    EXPECT_EQ(LastError, -108);
    uint8_t interprocess = 0;
    EXPECT_EQ(FindNamedSelection(P("paged"), &interprocess), 0u);
    EXPECT_EQ(Context()->count, 2000);
}

} // namespace
