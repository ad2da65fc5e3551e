// The report writers' lists and the SYLK writer: positions and the null
// element, growth, the wrapping iterator, the sorted id list, and the SYLK
// records byte for byte (positions written when they change, fonts and
// formats numbered, row ranges joined and split, total formulas).
#include "engine/tools/reports/ReportLists.h"
#include "engine/tools/reports/SylkReportWriter.h"

#include "framework/foundation/PointerLists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

bool Same(ReportPair a, ReportPair b) { return a.first == b.first && a.second == b.second; }

// Copies the characters by GetLength rather than up to a terminator, and does so before
// UnlockChars, so the returned string doesn't depend on the lock. A null from LockChars gives an
// empty string.
std::string Text(SylkReportWriter& writer) {
    std::string out;
    auto* chars = static_cast<const char*>(writer.LockChars());
    if (chars) out.assign(chars, size_t(writer.GetLength()));
    writer.UnlockChars();
    return out;
}

// Builds a length-prefixed string: P("12") gives the bytes 2, '1', '2', with no terminator. The
// text may have at most 255 characters, since the count is one byte and a buffer holds 256. Four
// static buffers are used in turn, so a result is overwritten by the fourth call after it.
const uint8_t* P(const char* text) {
    static uint8_t buffers[4][256];
    static int next = 0;
    uint8_t* b = buffers[next++ % 4];
    b[0] = uint8_t(std::char_traits<char>::length(text));
    std::memcpy(b + 1, text, b[0]);
    return b;
}

} // namespace

TEST(ReportLists, PositionsOutsideGiveTheNullElementAndInsertionsClampAndGrowByTen) {
    ReportItemList list;
    EXPECT_EQ(list.AddPair({1, 10}), 1);
    EXPECT_EQ(list.GetCapacity(), 11) << "the first element makes room for 11";
    EXPECT_TRUE(Same(list.PairAt(0), {0, 0}));
    EXPECT_TRUE(Same(list.PairAt(2), {0, 0}));
    ReportPair front{2, 20}, back{3, 30};
    EXPECT_EQ(list.InsertAfter(&front, 0), 2) << "position 0 inserts at 1, answering the count";
    EXPECT_TRUE(Same(list.PairAt(1), front));
    EXPECT_EQ(list.InsertAfter(&back, list.GetCount() + 5), 3) << "past the end appends";
    EXPECT_TRUE(Same(list.PairAt(3), back));
    // Positions 4 to 11 fill the room made by the first add. Both capacities fit the needed count
    // plus ten: 1 + 10 = 11 and 12 + 10 = 22.
    for (int32_t i = 4; i <= 12; ++i) list.AddPair({i, i});
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(list.GetCapacity(), 22) << "the 12th grows to 22";
    list.RemoveAt(99, false);
    EXPECT_EQ(list.GetCount(), 12) << "a removal outside does nothing";
    list.RemoveAll(true);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
}

TEST(ReportLists, TheIteratorGivesNullPastTheEndThenStartsAgain) {
    ReportItemList list;
    list.AddPair({1, 1});
    list.AddPair({2, 2});
    std::unique_ptr<ListIterator> it(list.NewListIterator(-1));
    ReportPair p;
    std::memcpy(&p, it->Next(), 8);
    EXPECT_EQ(p.first, 1);
    std::memcpy(&p, it->Next(), 8);
    EXPECT_EQ(p.first, 2);
    std::memcpy(&p, it->Current(), 8);
    EXPECT_EQ(p.first, 2) << "Current at the count gives the element there";
    // The third Next runs past the count of 2 and still gives a readable address, that of a zero
    // pair. A loop over the list therefore can't wait for a null pointer; the index going back to
    // 0 marks the end.
    std::memcpy(&p, it->Next(), 8);
    EXPECT_TRUE(Same(p, {0, 0}));
    EXPECT_EQ(it->GetIndex(), 0);
    std::memcpy(&p, it->Next(), 8);
    EXPECT_EQ(p.first, 1) << "and the next Next starts again";
    // The pointer lists wrap the same way.
    GenericPtrList pointers;
    int a = 0;
    pointers.AddPointer(&a);
    std::unique_ptr<ListIterator> pi(pointers.NewListIterator(-1));
    pi->Next();
    pi->Next();
    EXPECT_EQ(pi->GetIndex(), 0);
}

TEST(ReportLists, ASortedIdListKeepsKeysInOrderAndAnswersAnExistingKeysPosition) {
    SylkIdList ids;
    // Each second value is twice its key, so a pair can be recognised after sorting: 60 at
    // position 4 belongs to key 30.
    for (int32_t key : {30, -5, 10, 20, 40}) ids.AddPair({key, key * 2});
    std::vector<int32_t> keys;
    for (int32_t n = 1; n <= ids.GetCount(); ++n) keys.push_back(ids.PairAt(n).first);
    EXPECT_EQ(keys, (std::vector<int32_t>{-5, 10, 20, 30, 40}));
    EXPECT_EQ(ids.FindByKey(20), 3);
    EXPECT_EQ(ids.FindByKey(25), 0);
    ids.SetUnique(true);
    EXPECT_EQ(ids.AddPair({30, 99}), 4) << "an existing key answers its position";
    EXPECT_EQ(ids.GetCount(), 5);
    EXPECT_EQ(ids.PairAt(4).second, 60) << "and adds nothing";
    ReportPair other{25, 1};
    // The requested position 1 is ignored: 25 goes between 20 and 30, and it lands at 4 only
    // because -5 still stands at 1.
    ids.SetAt(&other, 1);
    EXPECT_EQ(ids.FindByKey(25), 4) << "SetAt adds in a sorted list";
}

TEST(SylkWriter, RecordsPositionsFontsAndFormats) {
    SylkReportWriter writer(1);
    writer.BeginSylkDocument();
    // Fonts are numbered by order of definition, not by id: id 7 becomes 1 and id 3 becomes 2,
    // hence SM2 for the first cell below. Sizes are written times twenty, 10 as M200.
    writer.DefineSylkFont(7, P("Geneva"), 10, 1 | 4);
    writer.DefineSylkFont(3, P("Times"), 12, 0);
    writer.DefineSylkFormat(5, P("0.00"));
    writer.WriteSylkCellFormat(1, 1, 5, 3, 'L');
    writer.WriteSylkCell(1, 1, P("\"Name\""));
    writer.WriteSylkCell(2, 1, P("12"));
    // Format 99 was never defined, so the record has no P field. The column is still 2 from the
    // cell before, so just Y2 is written.
    writer.WriteSylkCellFormat(2, 2, 99, 7, 'R');
    writer.EndSylkDocument();
    EXPECT_EQ(Text(writer), "ID;PQZREPORT;N;E\r"
                            "P;FGeneva;M200;SBU\r"
                            "P;FTimes;M240;\r"
                            "P;P0.00\r"
                            "F;X1;Y1;P1;SM2L;\r"
                            "C;K\"Name\"\r"
                            "C;X2;K12\r"
                            "F;Y2;SM1R;\r"
                            "E\r");
}

TEST(SylkWriter, RowRangesJoinAndSplitAndTotalsSumOverThem) {
    SylkReportWriter writer(2);
    writer.MarkSylkGroup(3, 5);
    // Row 6 directly follows row 5, so the second group extends the first span instead of adding
    // one.
    writer.MarkSylkGroup(6, 9);
    RowRangeList* level = writer.LevelRanges().Level(1);
    ASSERT_EQ(level->GetCount(), 1);
    EXPECT_TRUE(Same(level->PairAt(1), {3, 9})) << "rows 3-5 and 6-9 make one span";
    writer.SetSylkRowLevel(1, 2);
    EXPECT_EQ(writer.LevelRanges().Level(1)->GetCount(), 0) << "a break at level 1 restarts the lists below it";
    EXPECT_EQ(writer.LevelRanges().Level(2)->GetCount(), 1);
    writer.SetSylkRowLevel(0, 2);
    EXPECT_EQ(writer.LevelRanges().Level(2)->GetCount(), 1) << "level 0 empties nothing";

    SylkReportWriter totals(1);
    totals.BeginSylkDocument();
    // The refused call leaves the remembered position alone as well: the next total still writes
    // both X4 and Y10.
    EXPECT_FALSE(totals.WriteSylkTotalCell(4, 10, P("0"), kSylkSum, 1)) << "no rows: nothing written";
    totals.MarkSylkGroup(2, 8);
    // Rows in the formula are relative to the total's own row: 2 - 10 = -8 and 8 - 10 = -2.
    EXPECT_TRUE(totals.WriteSylkTotalCell(4, 10, P("36"), kSylkSum, 1));
    totals.MarkSylkGroup(13, 15);
    totals.MarkSylkGroup(17, 18);
    // The first total didn't use up its rows, so 2-8 counts again, now as -14 to -8 from row 16.
    // Row 16 itself separates 13-15 from 17-18, which gives three ranges, the last with positive
    // offsets.
    EXPECT_TRUE(totals.WriteSylkTotalCell(4, 16, P("9"), kSylkAverage, 1));
    EXPECT_EQ(Text(totals), "ID;PQZREPORT;N;E\r"
                            "C;X4;Y10;K36;ESUM(R[-8]C:R[-2]C)\r"
                            "C;Y16;K9;EAVERAGE(R[-14]C:R[-8]C,R[-3]C:R[-1]C,R[+1]C:R[+2]C)\r");
    // The row offset moves the groups marked after it.
    SylkReportWriter offset(1);
    offset.NextSylkRow();
    offset.MarkSylkGroup(1, 1);
    EXPECT_TRUE(Same(offset.LevelRanges().Level(1)->PairAt(1), {2, 2}));
}
