/*
 * Checks the data file's low-level file calls against real files in a temporary folder: seeking by
 * data address, transfers with a retry, growth with zeros, byte order, the operation marker, the
 * access lock, the write test and the name and path helpers. A typical test creates a file, opens
 * it as a segment, makes the calls and compares the bytes then found on disk. The calls share
 * gDataFile, the current segment set by a seek, and gUtil.LastToolboxError, so the order of the
 * steps within a test matters.
 */
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace {

using DataFileIO = DataFileTest;

TEST_F(DataFileIO, ASegmentOutsideTheFileIsRefusedAndNothingMoves) {
    WriteFile("Base.QZD", Bytes(4096, 0));
    int16_t ref = AddOpenSegment("Base.QZD", 2048);
    // This good seek sets the current segment and leaves the file mark at 640, the values the
    // refused seeks below must not disturb.
    ASSERT_EQ(SeekDataAddress(640, 0, 0), noErr);
    EXPECT_EQ(DataSegmentWord, 1);
    EXPECT_EQ(DataFileRefNum, ref);
    // Segment bits 5 name segment 6 of a one-segment file.
    EXPECT_EQ(SeekDataAddress(1024 + 5, 0, 0), eofErr);
    EXPECT_EQ(gUtil.LastToolboxError, eofErr);
    EXPECT_EQ(DataSegmentWord, 1);
    int32_t mark = 0;
    GetFileMark(ref, &mark);
    EXPECT_EQ(mark, 640);
    EXPECT_EQ(SeekDataAddress(kNoDataAddress, 0, 0), eofErr);
}

TEST_F(DataFileIO, OnlyTheWritePathGrowsASegmentJustPastItsEnd) {
    WriteFile("Base.QZD", Bytes(1000, 7));
    int16_t ref = AddOpenSegment("Base.QZD", 1024);
    struct Case {
        int32_t position;
        uint8_t forWrite;
        OSErr result;
        int32_t length; // of the file afterwards
    } cases[] = {
        {1100, 0, eofErr, 1000}, // a read never grows the file
        {1100, 1, noErr, 1536},  // 100 bytes past the end, below allocated end + 512
        {1536, 1, noErr, 1536},
        {1537, 1, eofErr, 1536}, // further out
    };
    // The cases share one file and depend on their order. The limit is the allocated end plus 512,
    // 1024 + 512 = 1536: the second case grows the file to it, the third then lands exactly on the
    // end and needs no growth, and the fourth is one byte too far.
    for (const Case& c : cases) {
        EXPECT_EQ(SeekDataAddress(0, c.position, c.forWrite), c.result) << c.position;
        int32_t length = 0;
        GetFileLength(ref, &length);
        EXPECT_EQ(length, c.length) << c.position;
    }
    Bytes bytes = ReadFile("Base.QZD");
    EXPECT_EQ(bytes[999], 7);
    EXPECT_EQ(Bytes(bytes.begin() + 1000, bytes.end()), Bytes(536, 0));
    // Another file than the current segment's is never grown.
    WriteFile("Other.QZS", Bytes(10, 1));
    AddOpenSegment("Other.QZS", 0);
    // Makes segment 1 current again. Position 20 lies past the 10 bytes of segment 2, so reaching
    // it would need growth, which is refused even with the write flag set.
    ASSERT_EQ(SeekDataAddress(0, 0, 0), noErr);
    EXPECT_EQ(SetFilePosition(20, SegmentRuntime(2)->fileRef, 1), eofErr);
}

TEST_F(DataFileIO, AnInputOutputErrorIsRetriedOnceAfterTenTicks) {
    WriteFile("Base.QZD", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    int16_t ref = AddOpenSegment("Base.QZD", 0);
    uint8_t read[4] = {};
    ASSERT_EQ(SetFilePosition(2, ref), noErr);
    uint32_t before = TbxTickCount();
    TbxFailNextFileTransfers(1);
    EXPECT_EQ(ReadFileAt(read, 4, ref), noErr);
    EXPECT_EQ(read[0], 3) << "the retry reads from the same position";
    // Counts retries that succeeded: it goes up here and after the write below, but stays at 2
    // when the second attempt fails as well.
    EXPECT_EQ(gDataFile.retryCount, 1);
    EXPECT_GE(TbxTickCount() - before, 10u);

    const uint8_t written[2] = {9, 9};
    ASSERT_EQ(SetFilePosition(0, ref), noErr);
    TbxFailNextFileTransfers(1);
    EXPECT_EQ(WriteFileAt(written, 2, ref), noErr);
    EXPECT_EQ(gDataFile.retryCount, 2);
    EXPECT_EQ(ReadFile("Base.QZD"), (Bytes{9, 9, 3, 4, 5, 6, 7, 8}));

    // A second error is the answer.
    TbxFailNextFileTransfers(2);
    EXPECT_EQ(WriteFileAt(written, 2, ref), ioErr);
    EXPECT_EQ(gUtil.LastToolboxError, ioErr);
    EXPECT_EQ(gDataFile.retryCount, 2);
    // One failure is enough here, since this call makes no second attempt.
    TbxFailNextFileTransfers(1);
    EXPECT_EQ(ReadFileNoRetry(read, 1, ref), ioErr);

    int32_t transfers = TbxFileTransferCount();
    EXPECT_EQ(WriteFileAt(written, 0, ref), noErr);
    EXPECT_EQ(TbxFileTransferCount(), transfers) << "a count of 0 never calls the toolbox";
}

TEST_F(DataFileIO, ExtendingWritesZerosUpToExactlyTheLength) {
    WriteFile("Base.QZD", Bytes(3, 5));
    int16_t ref = AddOpenSegment("Base.QZD", 0);
    // Pairs of requested and resulting length, applied in turn to the same file. Asking for 2
    // leaves it at 3; 515 adds 512 zeros and 2000 adds 1485 more.
    const int32_t kLengths[][2] = {{3, 3}, {2, 3}, {515, 515}, {2000, 2000}};
    for (const auto& [length, expected] : kLengths) {
        EXPECT_EQ(ExtendFileWithZeros(ref, length), noErr);
        int32_t now = 0;
        GetFileLength(ref, &now);
        EXPECT_EQ(now, expected) << length;
    }
    Bytes bytes = ReadFile("Base.QZD");
    ASSERT_EQ(bytes.size(), 2000u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), Bytes(3, 5)) << "a longer file is never cut";
    EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.end()), Bytes(1997, 0));
}

TEST_F(DataFileIO, ValuesAndTheHeaderAreWrittenInTheFilesOrder) {
    WriteFile("Base.QZD", Bytes(64, 0));
    int16_t ref = AddOpenSegment("Base.QZD", 0);
    // Zeroed as a whole because all 64 bytes are compared at the end, including fields not set
    // here.
    DataFileHeader header{};
    header.byteOrderMark = kByteOrderMark;
    header.operationNumber = -1;
    header.directoryAddress = 0x01020304;
    header.segmentCount = 1;
    header.segmentTableAddress = -1;
    header.revision = 1;
    header.version = 2;
    gDataFile.native = 0;
    ASSERT_EQ(SetFilePosition(0, ref), noErr);
    ASSERT_EQ(WriteHeaderInFileOrder(&header, ref, 0), noErr);
    EXPECT_EQ(header.directoryAddress, 0x01020304) << "the memory copy stays in host order";
    Bytes bytes = ReadFile("Base.QZD");
    // Little-endian hosts write the other order as big-endian: the mark reads
    // 0xFFFFFFFE back on this machine.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24),
              (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0,    0,    0xFF, 0xFF, 1, 2, 3, 4,
                     0,    0,    0,    1,    0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 2}));
    DataFileHeader back;
    std::memcpy(&back, bytes.data(), 64);
    uint32_t firstLong;
    std::memcpy(&firstLong, bytes.data(), 4);
    // Read without swapping, the mark comes out with its bytes reversed, which distinguishes a
    // file of the other order from a native one.
    EXPECT_EQ(firstLong, 0xFFFFFFFEu);
    SwapDataFileHeader(&back, 0);
    EXPECT_EQ(std::memcmp(&back, &header, 64), 0);

    // The three writes follow one another from offset 0. The last argument selects the order:
    // 0x5566 becomes 55 66 with 0, and 66 55 with 1, the order of a little-endian host.
    ASSERT_EQ(SetFilePosition(0, ref), noErr);
    ASSERT_EQ(WriteLongInFileOrder(0x11223344, ref, 0), noErr);
    ASSERT_EQ(WriteShortInFileOrder(0x5566, ref, 0), noErr);
    ASSERT_EQ(WriteShortInFileOrder(0x5566, ref, 1), noErr);
    bytes = ReadFile("Base.QZD");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
              (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55}));
}

TEST_F(DataFileIO, TheMarkerIsWrittenAtOffsetFourInTheFilesOrder) {
    WriteFile("Base.QZD", Bytes(64, 0));
    WriteFile("Base.QZS", Bytes(8, 0));
    AddOpenSegment("Base.QZD", 0);
    AddOpenSegment("Base.QZS", 0);
    gDataFile.native = 0;
    // The operation is the byte at offset 4 and stays there in either order, while the number at
    // offset 6 is swapped: 0x0102 is stored as 1, 2. Only segment 1 carries the marker, so
    // Base.QZS must stay zero.
    EXPECT_EQ(SetOperationInProgress(5, -1), noErr);
    EXPECT_EQ(gDataFile.header.operation, 5);
    Bytes bytes = ReadFile("Base.QZD");
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{5, 0, 0xFF, 0xFF}));
    EXPECT_EQ(SetOperationInProgress(0, 0x0102), noErr);
    bytes = ReadFile("Base.QZD");
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0, 0, 1, 2}));
    EXPECT_EQ(ReadFile("Base.QZS"), Bytes(8, 0));
}

TEST_F(DataFileIO, TheAccessLockNestsAndIsSkippedUnderLogSuppression) {
    MakeIdleTestProcesses(2);
    MakeTestProcessCurrent(2);
    // The owner is the number of the current process, and the depth counts its locks. Two locks
    // need two unlocks: the first unlock keeps process 2 as owner, the second clears it.
    LockDataFileAccess();
    LockDataFileAccess();
    EXPECT_EQ(gDataFile.accessOwner, 2);
    UnlockDataFileAccess();
    EXPECT_EQ(gDataFile.accessOwner, 2);
    UnlockDataFileAccess();
    EXPECT_EQ(gDataFile.accessOwner, 0);
    EXPECT_EQ(gDataFile.accessDepth, 0);
    // With this set the lock call takes nothing, so the owner and depth stay 0 and no unlock is
    // due.
    CurrentProcessRecord()->logSuppression = -1;
    LockDataFileAccess();
    EXPECT_EQ(gDataFile.accessOwner, 0);
    EXPECT_EQ(gDataFile.accessDepth, 0);
    CurrentProcessRecord()->logSuppression = 0;
    ClearTestProcesses();
}

TEST_F(DataFileIO, TheWriteTestOpensTheFileOrItsResourceCompanion) {
    WriteFile("Base.QZB", Bytes{1, 2});
    WriteFile("Base.RSR", Bytes{});
    FSSpec location;
    ASSERT_EQ(TbxPathToFSSpec((folder / "Base.QZB").c_str(), &location), noErr);
    // False means the file could be opened for writing. A second argument of 0 tries the file
    // itself, 1 the .RSR file of the same base name; neither try may change the contents.
    EXPECT_FALSE(OpenFileOrRsr(&location, 0));
    EXPECT_EQ(ReadFile("Base.QZB"), (Bytes{1, 2}));
    EXPECT_FALSE(OpenFileOrRsr(&location, 1)) << "an empty file is writable";
    chmod((folder / "Base.RSR").c_str(), 0444);
    EXPECT_TRUE(OpenFileOrRsr(&location, 1));
    EXPECT_EQ(gUtil.LastToolboxError, permErr);
    chmod((folder / "Base.QZB").c_str(), 0444);
    EXPECT_TRUE(OpenFileOrRsr(&location, 0));
    // The location is filled in even though the file is missing, so the write test looks for
    // Missing.QZB and reports fnfErr.
    ASSERT_EQ(TbxPathToFSSpec((folder / "Missing.QZB").c_str(), &location), fnfErr);
    EXPECT_TRUE(OpenFileOrRsr(&location, 0));
    EXPECT_EQ(gUtil.LastToolboxError, fnfErr);
}

TEST_F(DataFileIO, NamesTakeANewExtensionAndPathsRoundTrip) {
    // Only the part after the last dot can be replaced, and only if it is short: "x" and "QZB"
    // give way, while the eight letters of "Database" count as part of the name and the extension
    // is added after them.
    struct Case {
        const char* name;
        const char* extension;
        const char* result;
    } cases[] = {
        {"Base.QZD", "QZR", "Base.QZR"},
        {"Base", "QZR", "Base.QZR"},
        {"a.b.QZB", "RSR", "a.b.RSR"},
        {"Base.x", "QZS", "Base.QZS"},
        {"My.Database", "QZR", "My.Database.QZR"},
    };
    for (const Case& c : cases) {
        // The names are Pascal strings: byte 0 holds the length, so 255 characters is the most a
        // name can have.
        uint8_t name[256];
        name[0] = uint8_t(std::strlen(c.name));
        std::memcpy(name + 1, c.name, name[0]);
        ReplaceFileExtension(name, c.extension);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.result);
    }
    uint8_t longName[256];
    longName[0] = 255;
    std::memset(longName + 1, 'a', 255);
    EXPECT_FALSE(ReplaceFileExtension(longName, "QZR")) << "no room for the extension";
    EXPECT_EQ(longName[0], 255);
    EXPECT_EQ(longName[255], 'a');
    // A new extension takes four characters with its dot: 251 + 4 = 255 just fits, while 252 below
    // would need 256.
    longName[0] = 251;
    EXPECT_TRUE(ReplaceFileExtension(longName, "QZR"));
    EXPECT_EQ(longName[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(longName + 252), 4), ".QZR");
    EXPECT_TRUE(ReplaceFileExtension(longName, "QZD")) << "an extension replaced keeps the length";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(longName + 252), 4), ".QZD");
    longName[0] = 252;
    // Overwrites the dot left by the earlier extension, so that the name has none to replace and
    // would have to grow.
    longName[252] = 'a';
    EXPECT_FALSE(ReplaceFileExtension(longName, "QZR"));
    EXPECT_EQ(longName[0], 252);

    WriteFile("Base.QZD", Bytes{});
    FSSpec location, back;
    std::string path = folder / "Base.QZD";
    ASSERT_EQ(FileSpecFromPath(path.c_str(), &location), noErr);
    char text[260];
    GetFullPathOfFileSpec(&location, text, sizeof text);
    EXPECT_EQ(std::string(text), path);
    // The size includes the terminating zero, so 5 leaves room for the first four characters of
    // the path.
    GetFullPathOfFileSpec(&location, text, 5);
    EXPECT_EQ(std::string(text), path.substr(0, 4));
    // A missing file in an existing folder answers fnfErr but still gets its parent folder, so the
    // location can be used to create the file. With the folder missing too, the name is left
    // empty.
    ASSERT_EQ(FileSpecFromPath((folder / "New.QZR").c_str(), &back), fnfErr);
    EXPECT_EQ(int32_t(back.parID), int32_t(location.parID));
    EXPECT_NE(FileSpecFromPath("/no/such/folder/x", &back), noErr);
    EXPECT_EQ(back.name[0], 0);
}

} // namespace
