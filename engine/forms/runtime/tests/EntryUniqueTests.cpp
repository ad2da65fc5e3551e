// The uniqueness check of an entry: a unique indexed field refuses a value
// another record holds, takes the record's own, and gives a busy index a
// moment before refusing.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/services/Alerts.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks entries against a real index on the first field of a small table, where record 5 holds
// "A1" and record 7 holds "B2". Enter types a code into the text edit record and runs
// ValidateAndStoreEntry as if the given record were being edited. The tests then look at the
// answer, the last alert message, the selection and the record buffer. The message is emptied
// beforehand, so that an empty one afterwards means a silent outcome.
class EntryUnique : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        SetTestTables({{"People", {{"Code", kFieldAlpha, 0, 0}, {"Name", kFieldAlpha, 0, 0}}}});
        definition = GetTableDefinition(1);
        LayOutTestDefinition(definition);
        index = AddIndex(kFieldAlpha);
        uint8_t* d = FieldDescriptorOf(definition, 1);
        // Ties field 1 to the new index. The number and the flags are copied as bytes into the
        // descriptor, and both unique and indexed are set, as the check under test needs the two
        // together.
        std::memcpy(d + kFieldIndexNumber, &index, 2);
        const uint16_t flags = kFieldIndexed | kFieldUnique;
        std::memcpy(d + kFieldFlags, &flags, 2);
        // The keys are inserted between LockIndex and UnlockIndex. Without the lock the fixture
        // stops here.
        ASSERT_TRUE(LockIndex(index));
        for (auto [code, record] : {std::pair{"A1", 5}, std::pair{"B2", 7}}) {
            TypedValue v = AlphaValue(std::string(code));
            InsertIndexKey(&v, record);
        }
        UnlockIndex();
        NewRecordBuffer(definition, &record, 1);
        object = NewFieldObjectRecord();
        FormObjectAs<FieldObjectRecord>(object)->field = 1;
        const Rect frame{0, 0, 20, 200};
        te = TbxTENew(&frame, &frame);
        LastAlertMessage()[0] = 0;
    }
    void TearDown() override {
        TbxTEDispose(te);
        TbxDisposeHandle(object);
        // The buffer is freed with the definition it was made from, so this comes before the test
        // tables are taken away.
        FreeRecordBuffer(definition, record);
        SetTestTables({});
        IndexTest::TearDown();
    }
    bool Enter(const std::string& code, int32_t recordNumber) {
        TbxTESetText(code.data(), int32_t(code.size()), te);
        // Puts the caret after the first character, so that a selection from 0 to 2 afterwards can
        // come only from the check.
        TbxTESetSelect(1, 1, te);
        EntryCheckContext context;
        context.definition = definition;
        context.record = record;
        context.object = object;
        context.textEdit = te;
        context.table = 1;
        context.recordNumber = recordNumber;
        return ValidateAndStoreEntry(&context);
    }
    std::string Shown() { return std::string(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]); }
    Handle definition = 0, record = 0, object = 0;
    TEHandle te = 0;
    int16_t index = 0;
};

TEST_F(EntryUnique, AnotherRecordsValueIsRefusedTheRecordsOwnIsKept) {
    uint8_t text[256], expected[256];
    GetIndexedString(text, kUniqueMessages, 4);
    // The literal is split because C is a hex digit: joined, the escape would swallow it and the
    // length byte would be wrong.
    InsertAtCaret(expected, text, reinterpret_cast<const uint8_t*>("\x04" "Code"));
    EXPECT_FALSE(Enter("A1", 7));
    EXPECT_EQ(Shown(), std::string(reinterpret_cast<char*>(expected + 1), expected[0]));
    const TERec* r = TbxDerefAs<TERec>(te);
    EXPECT_EQ(r->selStart, 0);
    EXPECT_EQ(r->selEnd, 2) << "the whole text is selected";
    TypedValue stored{};
    GetFieldValue(definition, record, 1, &stored);
    EXPECT_EQ(stored.payload[0], 0) << "nothing stored";
    // Bit 1 of the first byte stands for field 1.
    EXPECT_FALSE(TbxDerefAs<RecordBuffer>(record)->changedFields[0] & 2) << "the field's changed bit is cleared";
    LastAlertMessage()[0] = 0;
    EXPECT_TRUE(Enter("A1", 5)) << "the record's own value";
    EXPECT_TRUE(Enter("C3", 7));
    EXPECT_EQ(Shown(), "");
    // Without the unique bit any value passes.
    const uint16_t indexed = kFieldIndexed;
    std::memcpy(FieldDescriptorOf(definition, 1) + kFieldFlags, &indexed, 2);
    EXPECT_TRUE(Enter("B2", 5));
}

TEST_F(EntryUnique, ABusyIndexIsWaitedForThenTheEntryIsRefusedSilently) {
    // The wait is measured in ticks, so the clock has to run by itself here.
    ClockUseReal();
    GetIndexDescriptor(index)->claim = uint8_t(kIndexClaimed);
    const uint32_t start = TbxTickCount();
    EXPECT_FALSE(Enter("Z9", 7));
    EXPECT_GE(TbxTickCount() - start, kUniqueIndexWaitTicks);
    EXPECT_EQ(Shown(), "") << "refused without a message";
    // The same value for the same record passes once the claim is gone, which shows that the claim
    // alone caused the refusal.
    GetIndexDescriptor(index)->claim = 0;
    EXPECT_TRUE(Enter("Z9", 7));
}

} // namespace
