/*
 * Checks how the interpreter stores into record fields and reads them back, through references
 * such as [1:2] for field 2 of table 1 and paths such as [1:4/2/1] down into subtables. The
 * fixture builds one table with two nested subtable levels and makes a record, a subrecord of it
 * and a subrecord of that one current, so that a line run by Run or RunInTable has somewhere to
 * store. Tests then look at the kept value with Stored, or at what the language makes of it with
 * Eval. Some tests also call the path stack or the field token reader directly.
 */
#include "engine/lang/Commands.h"
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"

using namespace testvalues;

namespace {

// People: 1 Name (alpha), 2 Age (integer), 3 Notes (text), 4 Kids
// (subtable: 1 First (alpha), 2 Toys (subtable: 1 Label (alpha))), 5 Paid
// (real), 6 Size (long), 7 Photo (BLOB), 8 Face (picture).
class FieldReferences : public InterpFixture {
protected:
    Handle people = 0, kids = 0, toys = 0;
    Handle record = 0, kid = 0, toy = 0;
    void SetUp() override {
        InterpFixture::SetUp();
        SetTestTables({{"People",
                        {{"Name", kFieldAlpha, 0, 0},
                         {"Age", kFieldInteger, 0, 0},
                         {"Notes", kFieldText, 0, 0},
                         {"Kids", kFieldSubtableType, 0, 0},
                         {"Paid", kFieldReal, 0, 0},
                         {"Size", kFieldLong, 0, 0},
                         {"Photo", kFieldBlob, 0, 0},
                         {"Face", kFieldPicture, 0, 0}}}});
        people = GetTableDefinition(1);
        kids = NewTestDefinition({{"First", kFieldAlpha, 0, 0}, {"Toys", kFieldSubtableType, 0, 0}});
        toys = NewTestDefinition({{"Label", kFieldAlpha, 0, 0}});
        // Links go by the parent's field number: field 4 of People leads to kids, and field 2 of
        // kids leads to toys. All three definitions are linked and laid out before any buffer is
        // made from them.
        LinkTestSubtable(people, 4, kids);
        LinkTestSubtable(kids, 2, toys);
        for (Handle d : {people, kids, toys}) LayOutTestDefinition(d);
        MakeTestProcessesWithContexts(1);
        // InterpFixture::SetUp set this flag too, but on the process it had made; the processes
        // were made anew just above, so the current one needs it again.
        CurrentProcessRecord()->noYield = 1;
        // A new record is current, with a current kid who has a current toy.
        NewRecordBuffer(people, &record, 1);
        NewRecordBuffer(kids, &kid, 1);
        NewRecordBuffer(toys, &toy, 1);
        TableContext* context = GetTableContext(1);
        context->recordBuffer = record;
        context->recordNumber = -3;
        context->loaded = 1;
        // Buffers alone cannot be reached by a path. These two entries tie them together, so that
        // [1:4/1] ends in kid and [1:4/2/1] ends in toy.
        SetSubrecordOf(people, 4, kid);
        SetSubrecordOf(kids, 2, toy);
    }
    void TearDown() override {
        for (Handle b : {toy, kid, record}) FreeRecordBuffer(0, b);
        // The context still names the buffer freed above, so it is emptied before the processes
        // and their contexts are taken down.
        GetTableContext(1)->recordBuffer = 0;
        GetTableContext(1)->loaded = 0;
        ClearTestProcessesWithContexts();
        SetTestTables({});
        InterpFixture::TearDown();
    }
    // Makes the subrecord the current one of a subtable field.
    static void SetSubrecordOf(Handle definition, int16_t field, Handle subrecord) {
        // Fields count from 1 and entries from 0, so field 4 lies three entry sizes past the
        // header. The handle is copied in as four bytes. A failed assertion leaves this helper but
        // not the SetUp that called it.
        Handle list = FindTableListRecord(definition);
        ASSERT_NE(list, 0u);
        std::memcpy(TbxDeref(list) + kListRecordHeaderSize + kListRecordEntrySize * (field - 1) + kListEntrySubrecord,
                    &subrecord, 4);
    }
    // Answers the value as the record keeps it, without the conversion a formula applies: an
    // integer field gives its 16-bit number at byte 2 here, while Eval answers a real for the same
    // field.
    TypedValue Stored(Handle definition, Handle buffer, int16_t field) {
        TypedValue v;
        GetFieldValue(definition, buffer, field, &v);
        return v;
    }
    // Runs a line in a frame of table 1 (its fields may omit the table).
    int16_t RunInTable(const std::string& line) {
        // Differs from Run in passing the table's definition and table number 1 to ExecuteMethod,
        // where Run passes 0 for both. Like Run, it hands back LastError and clears it, so one
        // failing line does not colour the next.
        Handle code = Tokens(line);
        ExecuteMethod(people, nullptr, nullptr, code, 1, nullptr, 0, 1, 0, 0, 0, -1, 0, nullptr);
        DisposeCode(code);
        int16_t error = LastError;
        LastError = 0;
        return error;
    }
};

TEST_F(FieldReferences, FieldsReadInTheirLanguageTypes) {
    EXPECT_EQ(Run("[1:1]:=\"Ann\""), 0);
    TypedValue name = Eval("[1:1]");
    EXPECT_EQ(name.type, vt::Text) << "an alpha field reads as text";
    EXPECT_EQ(TextOf(name), "Ann");
    DisposeValue(&name);
    // The two halves belong together: 2.5 gives 2 and 3.5 gives 4. Rounding halves up would give 3
    // and 4, cutting the fraction 2 and 3, so only the pair shows that ties go to the even number.
    EXPECT_EQ(Run("[1:2]:=2.5"), 0);
    TypedValue age = Stored(people, record, 2);
    EXPECT_EQ(interp::Get<int16_t>(&age, 2), 2) << "rounded in the current direction (to even)";
    EXPECT_EQ(Run("[1:2]:=3.5"), 0);
    EXPECT_EQ(interp::Get<int16_t>(&(age = Stored(people, record, 2)), 2), 4);
    TypedValue read = Eval("[1:2]");
    EXPECT_EQ(read.type, vt::Real) << "an integer field reads as a real";
    EXPECT_DOUBLE_EQ(interp::RealOf(&read), 4);
    EXPECT_EQ(Run("[1:3]:=\"a long note\""), 0);
    TypedValue notes = Eval("[1:3]+\"!\"");
    EXPECT_EQ(TextOf(notes), "a long note!");
    DisposeValue(&notes);
    EXPECT_EQ(Run("[1:3][[1]]:=\"A\""), 0) << "a character of a text field, in place";
    EXPECT_EQ(TextOf(notes = Eval("[1:3]")), "A long note");
    DisposeValue(&notes);
}

TEST_F(FieldReferences, StoringConvertsOrRefuses) {
    SetVar("ninety", Text(std::string(90, 'x')));
    EXPECT_EQ(Run("[1:1]:=ninety"), 0);
    TypedValue name = Stored(people, record, 1);
    // Byte 2 of a stored alpha value is its length and the characters start at byte 3, so this
    // sees that 80 of the 90 characters were kept.
    EXPECT_EQ(interp::Bytes(&name)[2], 80) << "cut to the alpha length";
    const struct {
        const char* line;
        int16_t error;
    } cases[] = {
        {"[1:5]:=\"text\"", 18}, // a text into a real field
        {"[1:2]:=?60?", 18},     // a time into an integer field
        {"[1:6]:=?60?", 0},      {"[1:2]:=True", 0}, {"[1:7]{5}:=1", 53},
    };
    // The cases hold nothing but text, so the variable True that one of them reads needs to exist
    // only by the time the loop runs.
    SetVar("True", Bool(true));
    for (const auto& c : cases) EXPECT_EQ(Run(c.line), c.error) << c.line;
    TypedValue list = Undefined();
    ASSERT_TRUE(DeclareArray(&list, 9, 3, true, 0));
    // RunLines disposes of its parameters, so the array belongs to it from here on and is not
    // released again in this test.
    EXPECT_EQ(RunLines({"[1:6]:=$1"}, {list}), 0) << "an array into a field is dropped";
    // The 60 was left by the case that stored ?60? into field 6. Reading it again shows that the
    // array assignment neither changed nor emptied the field.
    TypedValue size = Stored(people, record, 6);
    EXPECT_EQ(interp::LongOf(&size), 60);
}

TEST_F(FieldReferences, TableZeroAndSubtableLevels) {
    EXPECT_EQ(RunInTable("[0:1]:=\"Bo\""), 0);
    TypedValue name = Stored(people, record, 1);
    EXPECT_EQ(interp::Bytes(&name)[2], 2) << "table 0 is the frame's table";
    EXPECT_EQ(Run("[1:4/1]:=\"Kid\""), 0);
    // The path goes through Kids (field 4 of People) and Toys (field 2 of kids) to Label (field 1
    // of toys), so the text must turn up in the toy buffer.
    EXPECT_EQ(Run("[1:4/2/1]:=\"Toy\""), 0);
    TypedValue label = Stored(toys, toy, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(interp::Bytes(&label) + 3), interp::Bytes(&label)[2]), "Toy");

    // With two words on the stack, the record of the path is the toy.
    PushProcessContextWord(4);
    // Words are pushed from the outermost level inwards: field 4 of the table, then field 2 of its
    // subtable. Each push needs its own pop, and the count of 0 at the end confirms the balance.
    PushProcessContextWord(2);
    Handle found = 0;
    GetCurrentRecordOfPath(toys, &found, 1);
    EXPECT_EQ(found, toy);
    PopProcessContextWord();
    PopProcessContextWord();
    EXPECT_EQ(CurrentProcessRecord()->subtableLevelCount, 0);
}

TEST_F(FieldReferences, ASeventhLevelOnlyCounts) {
    ProcessRecord* p = CurrentProcessRecord();
    // This field serves as a sentinel for a write beyond the level array.
    int16_t after = p->fixedType;
    // Pushes 10 to 16. The sixth word, 15, fills the last level at index 5, while 16 is not kept
    // and leaves subtableLevelCount at 6. Seven pops are therefore needed to get back to 0, and
    // the first of them leaves the count as it is.
    for (int i = 0; i < 7; ++i) PushProcessContextWord(int16_t(10 + i));
    EXPECT_EQ(p->subtableLevelCount, 6);
    EXPECT_EQ(p->subtableLevels[5], 15);
    EXPECT_EQ(p->fixedType, after) << "nothing past the stack is written";
    PopProcessContextWord();
    EXPECT_EQ(p->subtableLevelCount, 6) << "the pop pairs with the push that only counted";
    for (int i = 0; i < 6; ++i) PopProcessContextWord();
    EXPECT_EQ(p->subtableLevelCount, 0);
}

TEST_F(FieldReferences, KeepTargetTypeKeepsTheTargetsType) {
    EXPECT_EQ(Run("[1:6]:=0x7"), 0);
    EXPECT_EQ(Run("[1:1]:=\"abcdef\""), 0);
    const uint8_t size[] = {3, 0, 6, 0, 1, 0, 0, 0};
    const uint8_t name[] = {3, 0, 1, 0, 1, 0, 0, 0};
    TypedValue v = Long(0);
    // While this flag is set, the type already in the destination decides the result: the Long
    // stays a Long holding 7, and the string of width 3 takes "abc" out of "abcdef". With the flag
    // cleared, the same long field reads as a real. The flag is global, so it must not stay set
    // after the test.
    KeepTargetTypeFlag = 1;
    GetFieldTokenValue(size, &v);
    EXPECT_EQ(v.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&v), 7);
    TypedValue s = String("", 3);
    GetFieldTokenValue(name, &s);
    EXPECT_EQ(TextOf(s), "abc") << "a string keeps its width";
    KeepTargetTypeFlag = 0;
    GetFieldTokenValue(size, &v);
    EXPECT_EQ(v.type, vt::Real);
}

// A picture the record cannot deliver is let go (and its slot cleared) when
// the store reads the field's previous value: nothing is freed twice.
TEST_F(FieldReferences, StoringOverAnUndeliverablePictureFreesItOnce) {
    auto picture = [](const std::string& bytes) {
        TypedValue v{};
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        interp::SetDataValue(&v, vt::Picture, int32_t(bytes.size()), h);
        return v;
    };
    SetVar("pic", picture("first picture"));
    EXPECT_EQ(Run("[1:8]:=pic"), 0);
    TypedValue first = Stored(people, record, 8);
    EXPECT_EQ(first.type, kFieldPicture);
    // The 16-bit number at byte 2 is the picture's size in bytes: 13 for "first picture", and 6
    // for "second" further down.
    EXPECT_EQ(interp::Get<int16_t>(&first, 2), 13);
    Handle slots = TbxDerefAs<RecordBuffer>(record)->fieldSlots;
    ASSERT_NE(TbxDerefAs<Handle>(TbxDerefAs<RecordBuffer>(record)->separateHandles)[7], 0u);
    // Field 8 has index 7 in both the slots and the separate handles. The assertion above made
    // sure that a separate handle exists; changing only the slot's offset leaves that handle in
    // place while the record can no longer deliver the picture.
    TbxDerefAs<FieldSlot>(slots)[7].offset = -30001;
    SetVar("pic", picture("second"));
    // This store first meets the damaged old value. The new picture must still arrive whole, which
    // its size of 6 shows.
    EXPECT_EQ(Run("[1:8]:=pic"), 0);
    TypedValue back = Stored(people, record, 8);
    EXPECT_EQ(back.type, kFieldPicture);
    EXPECT_EQ(interp::Get<int16_t>(&back, 2), 6);
}

} // namespace
