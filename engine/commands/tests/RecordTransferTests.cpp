// Sending and receiving records through a document channel: the record
// arrives as a new current record with every field marked, whatever the
// sender's byte order; damaged or short data leaves the empty record.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Errors.h"
#include "engine/commands/Channels.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>

namespace {

// Works on documents in a temporary folder. A test opens a channel to one of them, runs the send
// command 78 or the receive command 79, and closes the channel again before it reads or rewrites
// the file.
class RecordTransferCommands : public RecordCommandTest {
protected:
    // The channel belongs to the test process, so it is closed before the base TearDown takes the
    // process's state down.
    void TearDown() override {
        InProcess([] { CloseProcessChannel(CurrentProcessRecord()); });
        // The extension table the channel's names fill is the shell's global.
        DisposeExtensionTable();
        RecordCommandTest::TearDown();
    }
    // Command 77 takes a code and a path. The tests use 12 to send to a document, 10 to receive
    // from one, and 11, without a name, to close the channel.
    void Channel(int32_t code, const std::string& name = "") {
        std::string path = name.empty() ? "" : folder_ / name;
        RunWith(77, {[&] { AddValue(testvalues::Long(code)); }, [&] { AddValue(testvalues::Text(path)); }});
    }
    // The document "in.txt": a 4-byte length (most significant byte first) and
    // the bytes.
    void WriteReceived(const RecordBytes& data, int32_t length) {
        std::string bytes;
        // The length is passed apart from the data so that a test can state a wrong one. 300 is
        // written as 00 00 01 2C, and -5 as FF FF FF FB, the cast to unsigned keeping the shifts
        // well defined.
        for (int i = 3; i >= 0; --i) bytes.push_back(char(uint32_t(length) >> (8 * i)));
        bytes.append(data.begin(), data.end());
        folder_.Write("in.txt", bytes);
    }
    // Receives from "in.txt"; OK after.
    int16_t Receive() {
        Channel(10, "in.txt");
        RunWith(79);
        // OK is taken before the channel is closed, so that it is the result of the receive and
        // not of the close.
        int16_t ok = Ok();
        Channel(11);
        return ok;
    }
    std::string CurrentName() {
        std::string name;
        InProcess([&] {
            TableContext* context = GetTableContext(1);
            TypedValue v{};
            GetFieldValue(GetTableDefinition(1), context->recordBuffer, 2, &v);
            name = ValueText(v);
        });
        return name;
    }
    // Whether both field-flag bitmaps of the current record are all set.
    bool EveryFieldMarked() {
        // Compares 64 bytes of each bitmap, 512 flags, although the table has only three fields:
        // the receive marks the full bitmaps and not just the fields in use.
        bool marked = false;
        InProcess([&] {
            auto* header = TbxDerefAs<RecordBuffer>(GetTableContext(1)->recordBuffer);
            uint8_t ones[64];
            std::memset(ones, 0xFF, 64);
            marked = !std::memcmp(header->changedFields, ones, 64) && !std::memcmp(header->modifiedFields, ones, 64);
        });
        return marked;
    }

    TempFolder folder_;
};

TEST_F(RecordTransferCommands, ASentRecordArrivesAsANewRecordWithEveryFieldMarked) {
    NewOrder(42, "Ann", 2.5);
    InProcess([] { LoadCurrentRecord(0, 1, 0, 0); });
    Channel(12, "out.txt");
    RunWith(78);
    EXPECT_EQ(Ok(), 1);
    Channel(11);

    std::string sent = folder_.Read("out.txt");
    ASSERT_GT(sent.size(), 4u);
    uint32_t length = 0;
    // Puts the length together most significant byte first. The cast to uint8_t keeps a byte above
    // 0x7F from being sign-extended and spoiling the higher bits.
    for (int i = 0; i < 4; ++i) length = length << 8 | uint8_t(sent[size_t(i)]);
    EXPECT_EQ(length, sent.size() - 4);

    // The sent bytes go back in unchanged, so sender and receiver must agree on both the length
    // and the record's form.
    folder_.Write("in.txt", sent);
    EXPECT_EQ(Receive(), 1);
    EXPECT_EQ(Context().recordNumber, -3);
    EXPECT_EQ(Context().modified, 1);
    EXPECT_EQ(CurrentLong(1), 42);
    EXPECT_EQ(CurrentName(), "Ann");
    EXPECT_TRUE(EveryFieldMarked());
    RunWith(53);
    EXPECT_EQ(Selection().size(), 1u);
    // The sent order is still stored and the received one is added beside it, which makes two
    // records; a receive that overwrote the original would leave one.
    EXPECT_EQ(TableRecordCount(1), 2);
}

TEST_F(RecordTransferCommands, ARecordOfEitherByteOrderIsRead) {
    for (bool other : {false, true}) {
        // Only the record's own bytes change order with the flag; the length that WriteReceived
        // puts in front is most significant byte first in both passes.
        RecordBytes data = RecordWriter(other).Long(kFieldLong, 7).Alpha("flip").Real(2.5).Bytes();
        WriteReceived(data, int32_t(data.size()));
        EXPECT_EQ(Receive(), 1) << other;
        EXPECT_EQ(CurrentLong(1), 7) << other;
        EXPECT_EQ(CurrentName(), "flip") << other;
    }
}

TEST_F(RecordTransferCommands, ShortOrDamagedDataLeavesTheEmptyRecord) {
    RecordBytes good = RecordWriter().Long(kFieldLong, 7).Alpha("x").Real(1).Bytes();
    RecordBytes damaged = good;
    // Bytes 4 and 5 become FF 7F, which read low byte first is 0x7FFF, or 32767 fields.
    damaged[4] = 0xFF; // a field count beyond any record
    damaged[5] = 0x7F;
    struct Case {
        const char* what;
        RecordBytes data;
        int32_t length;
    };
    // "short" promises 10 bytes more than the document has, while "negative" and "2 GB" put an
    // impossible length before good data. "damaged" has the right length, so only the check of the
    // record's contents can refuse it.
    const Case cases[] = {{"short", good, int32_t(good.size()) + 10},
                          {"empty", {}, 0},
                          {"negative", good, -5},
                          {"2 GB", good, 0x7FFFFFFF},
                          {"damaged", damaged, int32_t(damaged.size())}};
    // Makes allocations above 16 MB fail, so the "2 GB" case takes the out-of-memory path whatever
    // memory the machine has.
    TbxFailAllocationsAbove(1 << 24);
    // The first pass loads the error texts and notes the damaged record;
    // the second holds nothing more.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            // A record with id 1 is current before the receive, so the id 0 read afterwards shows
            // that its values were replaced by the empty record's and not merely left.
            NewOrder(1, "before");
            InProcess([] { LoadCurrentRecord(0, 1, 0, 0); });
            // Counted while the old record is loaded. The count after the unload may therefore be
            // lower, but a higher one means that the failed receive kept a handle.
            int32_t handles = TbxLiveHandleCount();
            WriteReceived(c.data, c.length);
            EXPECT_EQ(Receive(), 0) << c.what;
            EXPECT_EQ(Context().recordNumber, -3) << c.what;
            EXPECT_EQ(CurrentLong(1), 0) << c.what;
            EXPECT_TRUE(EveryFieldMarked()) << c.what;
            InProcess([] { UnloadCurrentRecord(1); });
            if (pass == 1) {
                EXPECT_LE(TbxLiveHandleCount(), handles) << c.what;
            }
            // Clears the error the failed receive may have left, so that the next case starts
            // without it.
            LastError = 0;
        }
    }
    TbxClearAllocationFailures();
}

} // namespace
