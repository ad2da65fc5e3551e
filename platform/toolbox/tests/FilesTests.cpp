#include "platform/toolbox/Files.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// A length-prefixed copy of text.
struct PString {
    explicit PString(const std::string& text) {
        bytes[0] = uint8_t(text.size());
        std::memcpy(bytes + 1, text.data(), text.size());
    }
    uint8_t bytes[256];
};

class ToolboxFiles : public ::testing::Test {
protected:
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
    EXPECT_EQ(TbxPathToFSSpec((dir.path() + "\\SUB\\b").c_str(), &b), fnfErr);
    EXPECT_EQ(int32_t(b.parID), int32_t(a.parID));
    EXPECT_EQ(TbxPathToFSSpec((dir / "sub").c_str(), &c), noErr);
    EXPECT_NE(int32_t(c.parID), int32_t(a.parID));
    EXPECT_EQ(TbxFSpPath(&a), dir / "sub/a");
    EXPECT_EQ(TbxPathToFSSpec((dir / "none/a").c_str(), &c), dirNFErr);
    EXPECT_EQ(int32_t(c.parID), 0);
    EXPECT_EQ(TbxPathToFSSpec("/", &c), noErr);
    EXPECT_EQ(TbxFSpPath(&c), "/");
    // By folder id and name, and by a full path in the name.
    FSSpec made;
    EXPECT_EQ(TbxFSMakeFSSpec(a.vRefNum, int32_t(a.parID), PString("x.txt").bytes, &made), fnfErr);
    EXPECT_EQ(TbxFSpPath(&made), dir / "sub/x.txt");
    EXPECT_EQ(TbxFSMakeFSSpec(0, 0, PString(dir / "sub").bytes, &made), noErr);
    EXPECT_EQ(TbxFSpPath(&made), dir / "sub");
    EXPECT_EQ(TbxFSMakeFSSpec(0, 99999, PString("x").bytes, &made), dirNFErr);
    EXPECT_EQ(TbxFSMakeFSSpec(7, int32_t(a.parID), PString("x").bytes, &made), nsvErr);
    EXPECT_EQ(TbxPathToFSSpec((dir / std::string(256, 'n')).c_str(), &made), bdNamErr);
}

TEST_F(ToolboxFiles, CreateOpenReadWriteAndDelete) {
    FSSpec location;
    TbxPathToFSSpec((dir / "data").c_str(), &location);
    ASSERT_EQ(TbxFSpCreate(&location, MakeFourCharCode("QZ01"), MakeFourCharCode("TEXT"), -1), noErr);
    EXPECT_EQ(TbxFSpCreate(&location, 0, 0, -1), dupFNErr);
    uint8_t record[64];
    if (getxattr((dir / "data").c_str(), "user.AFP_AfpInfo", record, sizeof record) == 60) {
        EXPECT_EQ(std::memcmp(record + 16, "TEXTQZ01", 8), 0);
    }
    int16_t ref = 0, second = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &ref), noErr);
    EXPECT_EQ(TbxFSpOpenDF(&location, fsWrPerm, &second), opWrErr);
    EXPECT_EQ(second, ref);
    EXPECT_EQ(TbxFSpDelete(&location), fBsyErr);
    int32_t count = 10;
    EXPECT_EQ(TbxFSWrite(ref, &count, "0123456789"), noErr);
    EXPECT_EQ(TbxSetFPos(ref, fsFromStart, 2), noErr);
    count = 3;
    EXPECT_EQ(TbxFSWrite(ref, &count, "abc"), noErr);
    int32_t mark = 0, length = 0;
    TbxGetFPos(ref, &mark);
    TbxGetEOF(ref, &length);
    EXPECT_EQ(mark, 5);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(TbxSetFPos(ref, fsFromMark, -6), posErr);
    TbxGetFPos(ref, &mark);
    EXPECT_EQ(mark, 5);
    EXPECT_EQ(TbxSetFPos(ref, fsFromLEOF, 1), eofErr);
    TbxGetFPos(ref, &mark);
    EXPECT_EQ(mark, 10);
    TbxSetFPos(ref, fsFromLEOF, -4);
    char buffer[16] = {};
    count = 16;
    EXPECT_EQ(TbxFSRead(ref, &count, buffer), eofErr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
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
    EXPECT_EQ(TbxFSpOpenDF(&location, fsCurPerm, &ref), noErr);
    TbxFSClose(ref);
    EXPECT_EQ(TbxFSpDelete(&location), noErr);
    EXPECT_EQ(TbxFSpDelete(&location), fnfErr);
    EXPECT_EQ(TbxFSpOpenDF(&location, fsRdPerm, &ref), fnfErr);
}

TEST_F(ToolboxFiles, FoldersDeleteOnlyWhenEmptyAndPathsOpenDirectly) {
    mkdir((dir / "f").c_str(), 0700);
    dir.Write("f/x", "abc");
    FSSpec folder;
    ASSERT_EQ(TbxPathToFSSpec((dir / "f").c_str(), &folder), noErr);
    EXPECT_EQ(TbxFSpDelete(&folder), fBsyErr);
    int16_t ref = 0;
    ASSERT_EQ(TbxFSOpenPath((dir / "F/X").c_str(), &ref), noErr);
    int32_t length = 0;
    TbxGetEOF(ref, &length);
    EXPECT_EQ(length, 3);
    TbxFSClose(ref);
    unlink((dir / "f/x").c_str());
    EXPECT_EQ(TbxFSpDelete(&folder), noErr);
}

TEST_F(ToolboxFiles, VolumeInformationOfAFolder) {
    FSSpec location;
    TbxPathToFSSpec((dir / "a").c_str(), &location);
    int32_t folder;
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
