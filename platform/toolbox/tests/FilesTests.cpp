/*
 * Runs the toolbox's file calls against real files in a temporary folder. Paths become locations
 * made of a volume, a folder id and a name; locations are opened into reference numbers, and reads
 * and writes go through these. Folder ids, open files and working directory numbers are shared by
 * the whole library until TbxResetFiles, which the fixture calls after each test. Results are
 * checked both through the toolbox and directly on disk.
 */
#include "platform/toolbox/Files.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A length-prefixed copy of text.
struct PString {
    // The text may have at most 255 characters: the length must fit in the first byte and the rest
    // in the 255 after it. No terminator is added, so readers have to go by the length.
    explicit PString(const std::string& text) {
        bytes[0] = uint8_t(text.size());
        std::memcpy(bytes + 1, text.data(), text.size());
    }
    uint8_t bytes[256];
};

class ToolboxFiles : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so open files are closed while dir still exists.
    void TearDown() override { TbxResetFiles(); }
    TempFolder dir;
};

TEST_F(ToolboxFiles, FileLocationsKeepStableFolderIds) {
    mkdir((dir / "sub").c_str(), 0700);
    FSSpec a, b, c;
    EXPECT_EQ(TbxPathToFSSpec((dir / "sub/a").c_str(), &a), fnfErr); // filled all the same
    EXPECT_EQ(a.vRefNum, kToolboxVolume);
    EXPECT_GE(int32_t(a.parID), 100);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.name + 1), a.name[0]), "a");
    // Backslashes and another letter case still lead to the same folder, which must therefore keep
    // the same id.
    EXPECT_EQ(TbxPathToFSSpec((dir.path() + "\\SUB\\b").c_str(), &b), fnfErr);
    EXPECT_EQ(int32_t(b.parID), int32_t(a.parID));
    // The location of sub itself names its parent folder, so its id differs from that of the files
    // in sub.
    EXPECT_EQ(TbxPathToFSSpec((dir / "sub").c_str(), &c), noErr);
    EXPECT_NE(int32_t(c.parID), int32_t(a.parID));
    EXPECT_EQ(TbxFSpPath(&a), dir / "sub/a");
    // A missing file still gives a usable location, but a missing folder does not: the id is 0.
    EXPECT_EQ(TbxPathToFSSpec((dir / "none/a").c_str(), &c), dirNFErr);
    EXPECT_EQ(int32_t(c.parID), 0);
    EXPECT_EQ(TbxPathToFSSpec("/", &c), noErr);
    EXPECT_EQ(TbxFSpPath(&c), "/");
    // By folder id and name, and by a full path in the name.
    FSSpec made;
    EXPECT_EQ(TbxFSMakeFSSpec(a.vRefNum, int32_t(a.parID), PString("x.txt").bytes, &made), fnfErr);
    EXPECT_EQ(TbxFSpPath(&made), dir / "sub/x.txt");
    // A full path in the name is enough by itself; the volume and folder id are left at 0.
    EXPECT_EQ(TbxFSMakeFSSpec(0, 0, PString(dir / "sub").bytes, &made), noErr);
    EXPECT_EQ(TbxFSpPath(&made), dir / "sub");
    EXPECT_EQ(TbxFSMakeFSSpec(0, 99999, PString("x").bytes, &made), dirNFErr);
    EXPECT_EQ(TbxFSMakeFSSpec(7, int32_t(a.parID), PString("x").bytes, &made), nsvErr);
    // 256 characters are one more than a length byte can express.
    EXPECT_EQ(TbxPathToFSSpec((dir / std::string(256, 'n')).c_str(), &made), bdNamErr);
}

TEST_F(ToolboxFiles, CreateOpenReadWriteAndDelete) {
    FSSpec location;
    TbxPathToFSSpec((dir / "data").c_str(), &location);
    ASSERT_EQ(TbxFSpCreate(&location, MakeFourCharCode("QZ01"), MakeFourCharCode("TEXT"), -1), noErr);
    EXPECT_EQ(TbxFSpCreate(&location, 0, 0, -1), dupFNErr);
    uint8_t record[64];
    // The record is checked just where the file system keeps extended attributes. It holds the
    // type before the creator, the reverse of the argument order above.
    if (getxattr((dir / "data").c_str(), "user.AFP_AfpInfo", record, sizeof record) == 60) {
        EXPECT_EQ(std::memcmp(record + 16, "TEXTQZ01", 8), 0);
    }
    int16_t ref = 0, second = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &ref), noErr);
    // A file takes one writer at a time. The refused open hands back the reference that is already
    // writing.
    EXPECT_EQ(TbxFSpOpenDF(&location, fsWrPerm, &second), opWrErr);
    EXPECT_EQ(second, ref);
    EXPECT_EQ(TbxFSpDelete(&location), fBsyErr);
    int32_t count = 10;
    EXPECT_EQ(TbxFSWrite(ref, &count, "0123456789"), noErr);
    // Writing abc at 2 changes 0123456789 to 01abc56789: the mark ends at 5 and the length stays
    // 10.
    EXPECT_EQ(TbxSetFPos(ref, fsFromStart, 2), noErr);
    count = 3;
    EXPECT_EQ(TbxFSWrite(ref, &count, "abc"), noErr);
    int32_t mark = 0, length = 0;
    TbxGetFPos(ref, &mark);
    TbxGetEOF(ref, &length);
    EXPECT_EQ(mark, 5);
    EXPECT_EQ(length, 10);
    // 5 − 6 would fall before the start, so the call fails and leaves the mark where it was. A
    // seek past the end fails as well, but moves the mark to the end.
    EXPECT_EQ(TbxSetFPos(ref, fsFromMark, -6), posErr);
    TbxGetFPos(ref, &mark);
    EXPECT_EQ(mark, 5);
    EXPECT_EQ(TbxSetFPos(ref, fsFromLEOF, 1), eofErr);
    TbxGetFPos(ref, &mark);
    EXPECT_EQ(mark, 10);
    TbxSetFPos(ref, fsFromLEOF, -4);
    char buffer[16] = {};
    // The count goes in as the bytes wanted and comes out as the bytes read: from mark 6 of 10
    // just 4 are left, and these are delivered along with eofErr.
    count = 16;
    EXPECT_EQ(TbxFSRead(ref, &count, buffer), eofErr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Cutting the file pulls the mark back from 10 to the new end at 4.
    EXPECT_EQ(TbxSetEOF(ref, 4), noErr);
    TbxGetFPos(ref, &mark);
    EXPECT_EQ(mark, 4);
    count = -1;
    EXPECT_EQ(TbxFSRead(ref, &count, buffer), paramErr);
    EXPECT_EQ(TbxFSClose(ref), noErr);
    EXPECT_EQ(TbxFSClose(ref), rfNumErr);
    EXPECT_EQ(dir.Read("data"), "01ab");
    // A reader may not write; a read-only file may not be opened for writing.
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdPerm, &ref), noErr);
    count = 1;
    EXPECT_EQ(TbxFSWrite(ref, &count, "x"), wrPermErr);
    EXPECT_EQ(TbxSetEOF(ref, 0), wrPermErr);
    TbxFSClose(ref);
    chmod((dir / "data").c_str(), 0444);
    EXPECT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &ref), permErr);
    // Asking for whatever access is allowed succeeds on a read-only file, where asking for read
    // and write did not.
    EXPECT_EQ(TbxFSpOpenDF(&location, fsCurPerm, &ref), noErr);
    TbxFSClose(ref);
    EXPECT_EQ(TbxFSpDelete(&location), noErr);
    EXPECT_EQ(TbxFSpDelete(&location), fnfErr);
    EXPECT_EQ(TbxFSpOpenDF(&location, fsRdPerm, &ref), fnfErr);
}

// A read window answers what the file holds at each read: reads across its
// pieces and up to the end, after a write through another reference, after
// a write through its own and after the file is cut. The test hooks fail
// the read they are set for whether the window holds its bytes or not.
TEST_F(ToolboxFiles, AReadWindowAnswersWhatTheFileHoldsNow) {
    std::string bytes(200000, '\0');
    // i * 7 alone would repeat every 256 bytes. The second term shifts the pattern as it goes, so
    // bytes served from the wrong place are noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    dir.Write("data", bytes);
    FSSpec location;
    TbxPathToFSSpec((dir / "data").c_str(), &location);
    int16_t writer = 0, reader = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &writer), noErr);
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdPerm, &reader), noErr);
    // 131072 bytes, less than the 200000 in the file, so the window cannot hold everything and has
    // to give up earlier bytes.
    TbxSetReadWindow(reader, 1 << 17);
    // Seeks, reads, checks that the mark moved by the bytes delivered, and returns just those. For
    // a failed read that means an empty string and an unmoved mark.
    auto read = [&](int16_t ref, int32_t at, int32_t count, OSErr expected = noErr) {
        std::string got(size_t(count), '?');
        EXPECT_EQ(TbxSetFPos(ref, fsFromStart, at), noErr);
        EXPECT_EQ(TbxFSRead(ref, &count, got.data()), expected) << "at " << at;
        int32_t mark = 0;
        TbxGetFPos(ref, &mark);
        EXPECT_EQ(mark, at + count);
        got.resize(size_t(count));
        return got;
    };
    struct Case {
        int32_t at, count;
    };
    // Within a piece, across two, the far end (the first piece let go), the
    // last bytes, past the end, and the first piece again.
    for (const Case& c : {Case{10, 100}, Case{65530, 20}, Case{131000, 65536}, Case{199990, 10},
                          Case{199990, 20}, Case{0, 65536}}) {
        // At 199990 a request for 20 finds 10 bytes, so it must deliver those and report the end
        // of the file.
        const int32_t inFile = std::min<int32_t>(c.count, int32_t(bytes.size()) - c.at);
        EXPECT_EQ(read(reader, c.at, c.count, inFile < c.count ? OSErr(eofErr) : OSErr(noErr)),
                  bytes.substr(size_t(c.at), size_t(inFile)));
    }
    // Written through the other reference, and through its own file's
    // length: the window's pieces are not served again.
    int32_t count = 4;
    // The four bytes cross offset 65536, so two neighbouring pieces of the window go stale at
    // once.
    TbxSetFPos(writer, fsFromStart, 65534);
    EXPECT_EQ(TbxFSWrite(writer, &count, "WXYZ"), noErr);
    EXPECT_EQ(read(reader, 65530, 10), bytes.substr(65530, 4) + "WXYZ" + bytes.substr(65538, 2));
    EXPECT_EQ(TbxSetEOF(writer, 65536), noErr);
    // The cut at 65536 leaves 6 of the 10 bytes, the last two being W and X.
    EXPECT_EQ(read(reader, 65530, 10, eofErr), bytes.substr(65530, 4) + "WX");
    // The hooks: each read is a transfer, and the one chosen fails.
    TbxFailFileTransfersOf(reader, false, 1, 1);
    EXPECT_TRUE(TbxFileTransferFaultArmed(reader, false));
    EXPECT_FALSE(TbxFileTransferFaultArmed(reader, true));
    // The fault was set to let one transfer pass and fail one, so this read succeeds, the next
    // fails and the third succeeds again.
    EXPECT_EQ(read(reader, 0, 8, noErr), bytes.substr(0, 8));
    EXPECT_EQ(read(reader, 0, 8, ioErr), "");
    EXPECT_FALSE(TbxFileTransferFaultArmed(reader, false));
    EXPECT_EQ(read(reader, 0, 8, noErr), bytes.substr(0, 8));
    // Counts the failed read too, but none of the reads made before the fault was set.
    EXPECT_EQ(TbxFileTransfersOf(reader, false), 3);
    TbxFailNextFileTransfers(1);
    // This fault is tied to no reference or direction, so it shows as armed for writes through
    // writer, and then the next read through reader sets it off.
    EXPECT_TRUE(TbxFileTransferFaultArmed(writer, true));
    EXPECT_EQ(read(reader, 0, 8, ioErr), "");
    TbxFSClose(writer);
    TbxFSClose(reader);
}

TEST_F(ToolboxFiles, FoldersDeleteOnlyWhenEmptyAndPathsOpenDirectly) {
    mkdir((dir / "f").c_str(), 0700);
    dir.Write("f/x", "abc");
    FSSpec folder;
    ASSERT_EQ(TbxPathToFSSpec((dir / "f").c_str(), &folder), noErr);
    EXPECT_EQ(TbxFSpDelete(&folder), fBsyErr);
    int16_t ref = 0;
    // The path differs in letter case from the names on disk and must still open the file.
    ASSERT_EQ(TbxFSOpenPath((dir / "F/X").c_str(), &ref), noErr);
    int32_t length = 0;
    TbxGetEOF(ref, &length);
    EXPECT_EQ(length, 3);
    TbxFSClose(ref);
    // Removed directly on disk, so the toolbox has to look at the folder anew to find it empty.
    unlink((dir / "f/x").c_str());
    EXPECT_EQ(TbxFSpDelete(&folder), noErr);
}

TEST_F(ToolboxFiles, VolumeInformationOfAFolder) {
    FSSpec location;
    TbxPathToFSSpec((dir / "a").c_str(), &location);
    int32_t folder;
    // The folder id sits right behind the 2-byte volume number, where a 4-byte value is not
    // aligned, so it is copied out byte by byte.
    std::memcpy(&folder, reinterpret_cast<uint8_t*>(&location) + 2, 4);
    VolumeParamBlock block{};
    block.ioVRefNum = kToolboxVolume;
    block.ioDirID = folder;
    EXPECT_EQ(TbxResolvePathBlock(&block), noErr);
    EXPECT_GT(block.ioVAlBlkSiz, 0u);
    block = VolumeParamBlock{};
    EXPECT_EQ(TbxResolvePathBlock(&block), noErr); // the current directory
    block.ioVRefNum = 3;
    EXPECT_EQ(TbxResolvePathBlock(&block), nsvErr);
    block = VolumeParamBlock{};
    block.ioDirID = 99999;
    EXPECT_EQ(TbxResolvePathBlock(&block), dirNFErr);
    EXPECT_EQ(block.ioVAlBlkSiz, 0u);
}

} // namespace

namespace {

TEST_F(ToolboxFiles, WorkingDirectoriesNameAFolderForOpenAndDelete) {
    dir.Write("Base.QZD", "data");
    FSSpec location;
    ASSERT_EQ(TbxPathToFSSpec((dir / "Base.QZD").c_str(), &location), noErr);
    int16_t folder = 0, again = 0;
    ASSERT_EQ(TbxGetFolderVolumeRef(location.vRefNum, int32_t(location.parID), &folder), noErr);
    // Another way of naming the volume must give the same number for the same folder.
    ASSERT_EQ(TbxGetFolderVolumeRef(-1, int32_t(location.parID), &again), noErr);
    EXPECT_EQ(folder, again);
    // Folder numbers lie far below the ordinary volume numbers, so one argument can carry either.
    EXPECT_LT(folder, -32000);
    EXPECT_EQ(TbxGetFolderVolumeRef(-1, 999999, &again), dirNFErr);
    struct Case {
        const char* name;
        int16_t volume;
        int8_t permission;
        OSErr result;
    } cases[] = {
        {"Base.QZD", folder, fsRdWrPerm, noErr},
        {"Base.QZD", folder, fsRdWrPerm, opWrErr}, // a second writer
        {"Base.QZD", folder, fsRdPerm, noErr},
        {"base.qzd", folder, fsRdPerm, noErr}, // a missing name matches one entry in any case
        {"None.QZD", folder, fsRdPerm, fnfErr},
        {"Base.QZD", -32700, fsRdPerm, nsvErr},
    };
    // The order of the cases matters: files opened here stay open, and the first case's writer is
    // what makes the second one fail.
    for (const Case& c : cases) {
        FileParamBlock block{};
        block.ioVRefNum = c.volume;
        // The block holds just a pointer to the name, so the name must live until the call is
        // done.
        PString name(c.name);
        block.ioNamePtr = name.bytes;
        block.ioPermssn = c.permission;
        EXPECT_EQ(TbxPBOpenFile(&block), c.result) << c.name;
        EXPECT_EQ(block.ioResult, c.result);
        EXPECT_EQ(block.ioRefNum != 0, c.result == noErr) << c.name;
        IOParamBlock sync{0, block.ioRefNum};
        if (c.result == noErr) {
            EXPECT_EQ(TbxPBVolumeCall(&sync, true), noErr);
        }
    }
    EXPECT_EQ(TbxFlushVol(nullptr, folder), noErr);
    // The files opened in the loop are still open, so the delete is refused until the reset below.
    EXPECT_EQ(TbxFSDelete(PString("Base.QZD").bytes, folder), fBsyErr);
    TbxResetFiles(); // closes the files and forgets the folder ids
    // The old location and folder number went with the reset, so both are asked for again.
    ASSERT_EQ(TbxPathToFSSpec((dir / "Base.QZD").c_str(), &location), noErr);
    ASSERT_EQ(TbxGetFolderVolumeRef(-1, int32_t(location.parID), &folder), noErr);
    EXPECT_EQ(TbxFSDelete(PString("Base.QZD").bytes, folder), noErr);
    EXPECT_EQ(TbxFSDelete(PString("Base.QZD").bytes, folder), fnfErr);
}

TEST_F(ToolboxFiles, FinderInformationFallsBackOnTheEnginesExtensions) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"a.QZB", "BAS5"}, {"a.qzc", "BASY"}, {"a.QZD", "dat5"}, {"a.QZR", "dat5"},
                 {"a.QZS", "dax5"}, {"a.RSR", "????"}, {"QZD", "????"}, {"a.QZD.x", "????"}};
    // These files are written directly, not created through the toolbox, so the type comes from
    // the name: the last extension counts, in any letter case, and a name without a dot has none.
    for (const Case& c : cases) {
        dir.Write(c.name, "");
        FSSpec location;
        ASSERT_EQ(TbxPathToFSSpec((dir / c.name).c_str(), &location), noErr);
        FInfo info{};
        ASSERT_EQ(TbxFSpGetFInfo(&location, &info), noErr);
        // A type is four characters in 32 bits, the first in the highest byte.
        char type[5] = {char(info.fdType >> 24), char(info.fdType >> 16), char(info.fdType >> 8),
                        char(info.fdType), 0};
        EXPECT_STREQ(type, c.type) << c.name;
    }
    // The information record wins over the extension, when the file system keeps one.
    FSSpec created;
    TbxPathToFSSpec((dir / "b.QZD").c_str(), &created);
    // The type given differs from the dat5 that the extension would yield, so the answer shows
    // which of the two was used.
    ASSERT_EQ(TbxFSpCreate(&created, MakeFourCharCode("QZen"), MakeFourCharCode("dax5"), 0), noErr);
    FInfo info{};
    ASSERT_EQ(TbxFSpGetFInfo(&created, &info), noErr);
    // With no buffer the call just reports the size of the attribute.
    if (getxattr(TbxFSpPath(&created).c_str(), "user.AFP_AfpInfo", nullptr, 0) == 60) {
        EXPECT_EQ(info.fdType, MakeFourCharCode("dax5"));
        EXPECT_EQ(info.fdCreator, MakeFourCharCode("QZen"));
    }
    TbxPathToFSSpec((dir / "none.QZD").c_str(), &created);
    EXPECT_EQ(TbxFSpGetFInfo(&created, &info), fnfErr);
}

} // namespace
