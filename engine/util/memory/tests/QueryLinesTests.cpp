/*
 * Checks the in-place conversion of query lines between the form used in memory and a stored form
 * with the high byte first. Lines are packed into a handle, converted and compared byte by byte,
 * then converted back. A line's table and field are looked up in the current structure, so the
 * fixture first installs two tables, with five and two fields, and removes them afterwards.
 */
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/memory/QueryLines.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One line in the memory form.
struct Line {
    int16_t field, table;
    uint8_t type;
    std::vector<uint8_t> value;
};

std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

class QueryLines : public ::testing::Test {
protected:
    void SetUp() override {
        TestTable first{"First", {}}, second{"Second", {}};
        for (int i = 0; i < 5; ++i) first.fields.push_back({"F", 9, 0, 0});
        for (int i = 0; i < 2; ++i) second.fields.push_back({"F", 9, 0, 0});
        SetTestTables({first, second});
    }
    void TearDown() override { SetTestTables({}); }
    // Lays out the field at byte 0, the table at 2, the type at 6 and the value at 8. The block
    // starts cleared, so bytes no line fills are 0 and whole blocks can be compared. The caller
    // disposes of the handle.
    static Handle Make(const std::vector<Line>& lines) {
        Handle h = TbxNewHandleClear(int32_t(lines.size()) * kQueryLineSize);
        uint8_t* p = TbxDeref(h);
        for (const Line& l : lines) {
            std::memcpy(p, &l.field, 2);
            std::memcpy(p + 2, &l.table, 2);
            p[6] = l.type;
            std::memcpy(p + 8, l.value.data(), l.value.size());
            p += kQueryLineSize;
        }
        return h;
    }
    static std::vector<uint8_t> At(Handle h, int line, int offset, int n) {
        return Bytes(TbxDeref(h) + line * kQueryLineSize + offset, size_t(n));
    }
};

TEST_F(QueryLines, ValuesOfKnownFieldsConvertBothWays) {
    double one = 1.0;
    int16_t date[3] = {0x0102, 0x0304, 0x0506};
    int16_t integer = 0x0A0B;
    int32_t time = 0x01020304;
    std::vector<Line> lines = {
        {2, 0, 1, Bytes(&one, 8)},     // the default table's real
        {3, 1, 4, Bytes(date, 6)},     // a date
        {2, 2, 8, Bytes(&integer, 2)}, // an integer of table 2
        {-1, 1, 11, Bytes(&time, 4)},  // a negative field number converts too
        {6, 1, 9, Bytes(&time, 4)},    // past table 1's fields: value untouched
        {1, 3, 9, Bytes(&time, 4)},    // no table 3: value untouched
        {1, 2, 2, Bytes(&time, 4)},    // a text: nothing to convert
    };
    Handle h = Make(lines);
    // The conversion overwrites the block, so the original bytes are saved first.
    std::vector<uint8_t> memoryForm = Bytes(TbxDeref(h), lines.size() * kQueryLineSize);

    // The last argument picks the direction: 0 gives the stored form, 1 the memory form.
    SwapQueryLines(h, int32_t(lines.size()), 1, 0);
    struct Expect {
        int line;
        std::vector<uint8_t> header, value;
    } stored[] = {
        {0, {0, 2, 0, 0}, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {1, {0, 3, 0, 1}, {1, 2, 3, 4, 5, 6}},
        {2, {0, 2, 0, 2}, {0x0A, 0x0B}},
        {3, {0xFF, 0xFF, 0, 1}, {1, 2, 3, 4}},
        {4, {0, 6, 0, 1}, Bytes(&time, 4)},
        {5, {0, 1, 0, 3}, Bytes(&time, 4)},
        {6, {0, 1, 0, 2}, Bytes(&time, 4)},
    };
    for (const Expect& e : stored) {
        EXPECT_EQ(At(h, e.line, 0, 4), e.header) << "line " << e.line;
        EXPECT_EQ(At(h, e.line, 8, int(e.value.size())), e.value) << "line " << e.line;
    }

    SwapQueryLines(h, int32_t(lines.size()), 1, 1);
    EXPECT_EQ(Bytes(TbxDeref(h), memoryForm.size()), memoryForm) << "back to the memory form";
    TbxDisposeHandle(h);
}

TEST_F(QueryLines, CountStopsAtTheBlock) {
    int32_t value = 7;
    Handle h = Make({{1, 1, 9, Bytes(&value, 4)}});
    // The count claims three lines but the block holds one, so only that one may be converted.
    SwapQueryLines(h, 3, 1, 0);
    EXPECT_EQ(At(h, 0, 0, 4), (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_EQ(At(h, 0, 8, 4), (std::vector<uint8_t>{0, 0, 0, 7}));
    // With a null handle there is nothing to compare; the call just has to return.
    SwapQueryLines(0, 1, 1, 0);
    TbxDisposeHandle(h);
}

} // namespace
