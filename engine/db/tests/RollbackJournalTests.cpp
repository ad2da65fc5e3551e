/*
 * Tests the journal that undoes writes to the data file made since the last completed flush. Each
 * test records the segment ends, overwrites bytes below the end of segment 1, drops the session
 * with Kill and replays the journal left on disk. The outcome is judged by reading the files back,
 * whole or at single offsets. In segment 1 an address equals the file offset, so address 1024 is
 * read back as byte 1024.
 */
#include "engine/db/RollbackJournal.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RollbackJournalTest : public IndexTest {
protected:
    // The write takes no offset, so it depends on the seek just before it.
    void WriteAtAddress(DataAddress address, uint8_t byte, int32_t count) {
        std::vector<uint8_t> bytes(size_t(count), byte);
        ASSERT_EQ(SeekDataAddress(address, 0, 1), noErr);
        ASSERT_EQ(WriteFileAt(bytes.data(), count, DataFileRefNum), noErr);
    }
    bool JournalExists() { return ::access((folder / "Base.QZD.QZJ").c_str(), F_OK) == 0; }
    size_t JournalSize() { return ReadFile("Base.QZD.QZJ").size(); }
    // A kill: nothing more reaches the files, the journal stays.
    void Kill() {
        ResetRollbackJournal();
        CloseAllSegments();
    }
    // Finds the files by path, since Kill has closed the segments. The message is a length byte
    // followed by text, so callers pass 256 bytes.
    OSErr Replay(uint8_t* message) {
        FSSpec segment1;
        TbxPathToFSSpec((folder / "Base.QZD").c_str(), &segment1);
        return ReplayRollbackJournal(&segment1, message);
    }
};

TEST_F(RollbackJournalTest, AKilledSessionRollsBackToTheLastCompletedFlush) {
    NoteRecordedSegmentEnds();
    int32_t end = SegmentEntry(1)->allocatedEnd;
    Bytes before = ReadFile("Base.QZD");
    EXPECT_FALSE(JournalExists());
    WriteAtAddress(end + 128, 7, 64);
    EXPECT_FALSE(JournalExists()) << "bytes past the recorded end need no journal";
    WriteAtAddress(256, 'A', 100);
    ASSERT_TRUE(JournalExists());
    size_t first = JournalSize();
    // Covers 320 to 419, of which 320 to 355 are journaled already: the new entry holds the 64
    // bytes from 356 on, plus 16 bytes of its own.
    WriteAtAddress(320, 'B', 100);
    EXPECT_EQ(JournalSize(), first + 16 + 64) << "only the bytes not journaled yet";
    // Covers 256 to 419, all journaled by the two writes before, so the journal does not grow.
    WriteAtAddress(256, 'C', 164);
    EXPECT_EQ(JournalSize(), first + 16 + 64);
    Kill();
    uint8_t message[256];
    ASSERT_EQ(Replay(message), noErr) << std::string(reinterpret_cast<char*>(message + 1), message[0]);
    Bytes after = ReadFile("Base.QZD");
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + end, after.begin())) << "the file as the last flush left it";
    EXPECT_EQ(after[size_t(end + 128)], 7) << "bytes past the recorded end stay";
    EXPECT_FALSE(JournalExists());
    ASSERT_EQ(Replay(message), noErr) << "nothing left to replay";
}

TEST_F(RollbackJournalTest, ATornTailIsLeftOut) {
    NoteRecordedSegmentEnds();
    Bytes before = ReadFile("Base.QZD");
    WriteAtAddress(1024, 'A', 40);
    WriteAtAddress(2048, 'B', 40);
    Kill();
    Bytes journal = ReadFile("Base.QZD.QZJ");
    // Cuts into the second entry only, as a crash in the middle of writing it would. Here 'B' is
    // already in the file, so its staying shows that the entry was skipped.
    journal.resize(journal.size() - 5);
    WriteFile("Base.QZD.QZJ", journal);
    uint8_t message[256];
    ASSERT_EQ(Replay(message), noErr);
    Bytes after = ReadFile("Base.QZD");
    EXPECT_EQ(after[1024], before[1024]) << "the whole entry goes back";
    EXPECT_EQ(after[2048], 'B') << "the torn entry covered nothing yet overwritten";
}

TEST_F(RollbackJournalTest, AJournalThatDoesNotFitItsFilesRefusesTheOpen) {
    NoteRecordedSegmentEnds();
    WriteAtAddress(320, 'A', 10);
    EXPECT_EQ(CompleteJournalSession(), noErr);
    EXPECT_FALSE(JournalExists());
    // Completing the session also ended its coverage, so writing the same bytes again starts a new
    // journal.
    WriteAtAddress(320, 'B', 10);
    ASSERT_TRUE(JournalExists());
    Kill();
    // Segment 1 renamed away: the journal names a file that is not there.
    Bytes journal = ReadFile("Base.QZD.QZJ");
    std::rename((folder / "Base.QZD").c_str(), (folder / "Other.QZD").c_str());
    // The file now at the old path has 64 bytes, fewer than the offset 320 of the journaled write.
    WriteFile("Base.QZD", Bytes(64, 0));
    uint8_t message[256];
    EXPECT_NE(Replay(message), noErr);
    EXPECT_GT(message[0], 0) << "the open says why";
    EXPECT_EQ(ReadFile("Base.QZD"), Bytes(64, 0)) << "nothing written";
    EXPECT_EQ(ReadFile("Base.QZD.QZJ"), journal) << "the journal kept";
}

TEST_F(RollbackJournalTest, ASegmentLocatedAfterItMovedLeavesAJournalTheNextOpenReplays) {
    // A segment file starts with its number, as the open checks.
    Bytes second(18432, 0);
    const int16_t two = 2;
    std::memcpy(second.data(), &two, 2);
    WriteFile(SegmentName(2), second);
    AddOpenSegment(SegmentName(2), 16896);
    ASSERT_EQ(LayOutFurtherSegment(2), noErr);
    ASSERT_EQ(WriteSegmentTable(), noErr);
    ASSERT_EQ(SetFilePosition(0, segmentRef, 1), noErr);
    ASSERT_EQ(WriteHeaderInFileOrder(&gDataFile.header, segmentRef, 1), noErr);
    // Taken after the set-up writes, so the segment table with the old path belongs to the state
    // that a replay restores.
    NoteRecordedSegmentEnds();
    ASSERT_FALSE(JournalExists());
    int32_t end = SegmentEntry(1)->allocatedEnd;
    Bytes before = ReadFile("Base.QZD");
    // The segment moved; the open found it where the user pointed and, its
    // path rewritten, writes the segment table: that write starts the session.
    ASSERT_EQ(::mkdir((folder / "Moved").c_str(), 0700), 0);
    ASSERT_EQ(std::rename((folder / SegmentName(2)).c_str(), (folder / "Moved/Base.QZS").c_str()), 0);
    FSSpec moved;
    ASSERT_EQ(TbxPathToFSSpec((folder / "Moved/Base.QZS").c_str(), &moved), noErr);
    // Changes the path in memory only; the table on disk keeps the old one until WriteSegmentTable
    // overwrites it.
    GetFileSpecPath(SegmentEntry(2)->path, &moved);
    ASSERT_EQ(WriteSegmentTable(), noErr);
    ASSERT_TRUE(JournalExists());
    Kill();
    uint8_t message[256];
    ASSERT_EQ(Replay(message), noErr) << std::string(reinterpret_cast<char*>(message + 1), message[0]);
    Bytes after = ReadFile("Base.QZD");
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + end, after.begin()))
        << "the table lists the old path again: the next open asks for the segment anew";
    EXPECT_FALSE(JournalExists());
}

} // namespace
