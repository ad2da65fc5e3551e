/*
 * Tests how a data file and its further segments are created, named, limited, removed and edited
 * in the segments dialog. The fixture puts an empty structure file in a test folder and makes it
 * the current structure, whose name and place the new files follow. The tests then compare two
 * views of the result: the segment entries and runtime states in memory, and the files on disk.
 * Creation reports its outcome in gUtil.LastToolboxError, and a ScriptedResponder in scope answers
 * the dialogs in the user's place. All this state is global, so it is put back after each test.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/util/UtilState.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// The string's first byte is its length and the characters follow, with no terminator needed.
std::string Text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Reads two bytes in the host's order; the caller makes sure that at + 2 does not pass the end.
int16_t WordAt(const Bytes& bytes, size_t at) {
    int16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

class DataFileCreation : public DataFileTest {
public:
    void SetUp() override {
        DataFileTest::SetUp();
        WriteFile("Base.QZB", Bytes{});
        TbxPathToFSSpec((folder / "Base.QZB").c_str(), &structure);
        // StructureFileLocation will point into this fixture object, so the former pointer is kept
        // and put back in TearDown, before the object goes.
        saved = StructureFileLocation;
        StructureFileLocation = &structure;
    }
    void TearDown() override {
        StructureFileLocation = saved;
        // Removes the extension a test may have registered with AddExtensionForFileType, which
        // would otherwise last into the next test.
        DisposeExtensionTable();
        DataFileTest::TearDown();
    }
    // Segments added in a dialog that began with `before` segments.
    void AddSegments(int16_t count, int16_t before) {
        // A failed ASSERT leaves only this helper and not the test, so the tests check
        // DataSegmentCount afterwards.
        for (int16_t i = 0; i < count; ++i)
            ASSERT_TRUE(EditDataSegment(1, before));
    }
    FSSpec structure{};
    FSSpec* saved = nullptr;
};

TEST_F(DataFileCreation, ProposedNamesFollowTheStructure) {
    uint8_t name[256];
    // Segment 1 has an extension of its own, segment 2 carries no number, and from segment 3 on
    // the number is one less than the segment's: segment 4 is Base3.QZS.
    const char* expected[] = {"Base.QZD", "Base.QZS", "Base2.QZS", "Base3.QZS"};
    for (int16_t n = 1; n <= 4; ++n) {
        ProposedSegmentName(n, name);
        EXPECT_EQ(Text(name), expected[n - 1]);
    }
}

TEST_F(DataFileCreation, ANewDataFileGetsItsLayoutAndTheStructuresIdentity) {
    // The structure's resource file must be complete and closed before CreateDataFile, which
    // copies the identity resource from it. The five bytes have no terminator, hence the explicit
    // lengths here and in the check.
    TbxCreateResFile((folder / "Base.RSR").c_str());
    int16_t fork = TbxOpenResFile((folder / "Base.RSR").c_str());
    Handle identity = TbxNewHandle(5);
    std::memcpy(TbxDeref(identity), "ident", 5);
    TbxAddResource(identity, MakeFourCharCode("WEDD"), 0, reinterpret_cast<const uint8_t*>(""));
    TbxCloseResFile(fork);

    CreateDataFile(0);
    ASSERT_EQ(gUtil.LastToolboxError, noErr);
    ASSERT_EQ(DataSegmentCount(), 1);
    EXPECT_EQ(int32_t(SegmentEntry(1)->unit), 128);
    EXPECT_EQ(Text(gDataFile.segment1Location.name), "Base.QZD");
    // The end is noted while the segment is open, since CloseAllSegments comes before the file is
    // read.
    const int32_t end = SegmentEntry(1)->allocatedEnd;
    CloseAllSegments();
    Bytes file = ReadFile("Base.QZD");
    ASSERT_EQ(file.size(), 18432u) << "18 blocks of 1024 zero bytes, the layout written over them";
    uint32_t mark;
    std::memcpy(&mark, file.data(), 4);
    EXPECT_EQ(mark, kByteOrderMark);
    // The end is a whole number of units, 141 x 128. The 384 bytes from there to 18432 must still
    // be zero.
    EXPECT_EQ(end, 18048);
    EXPECT_EQ(Bytes(file.begin() + end, file.end()), Bytes(file.size() - size_t(end), 0));
    int16_t resources = TbxOpenResFile((folder / "Base.QZR").c_str());
    ASSERT_NE(resources, -1);
    Handle copied = TbxGet1Resource(MakeFourCharCode("WEDD"), 0);
    ASSERT_NE(copied, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(copied)), 5), "ident");
    TbxCloseResFile(resources);
}

TEST_F(DataFileCreation, AStructureWithoutIdentityTextStillGetsItsDataFile) {
    // No Base.RSR exists in this test, so there is no identity to copy; creation must succeed all
    // the same.
    CreateDataFile(0);
    EXPECT_EQ(gUtil.LastToolboxError, noErr);
    EXPECT_EQ(DataSegmentCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Base.QZR"));
    EXPECT_GT(SegmentEntry(1)->allocatedEnd, 0);
    // The structure's toolbox file did not open, and no level of it was
    // left behind: it opens once it is there.
    TbxCreateResFile((folder / "Base.RSR").c_str());
    EXPECT_TRUE(OpenStructureResourceFile());
    CloseStructureResourceFile();
    EXPECT_EQ(StructureToolboxRef(), -1);
}

TEST_F(DataFileCreation, AFileThatWouldReplaceTheDataFileInUseIsRefused) {
    // The proposed name is made the location of the data file in use, and the file gets three
    // known bytes that would show if it were truncated or rewritten.
    TbxPathToFSSpec((folder / "Base.QZD").c_str(), &gDataFile.segment1Location);
    WriteFile("Base.QZD", Bytes{1, 2, 3});
    CreateSegmentFiles();
    // This is the toolbox's dupFNErr, a duplicate file name.
    EXPECT_EQ(gUtil.LastToolboxError, -48);
    EXPECT_EQ(DataSegmentCount(), 0);
    EXPECT_EQ(ReadFile("Base.QZD"), (Bytes{1, 2, 3})) << "left alone";
}

TEST_F(DataFileCreation, SizeLimitsAreAtLeastAKilobytePastTheEnd) {
    LayOutTestDataFile(*this, 1, 128, true);
    SegmentEntry(1)->allocatedEnd = 20000;
    // 1 KB would end before the 20000 bytes in use, so the limit is raised to 20000 + 1024. 100 KB
    // lies beyond that and stands as asked, and 0 stays 0.
    EXPECT_EQ(SegmentLimitForKilobytes(1, 1), 21024);
    EXPECT_EQ(SegmentLimitForKilobytes(1, 0), 0);
    EXPECT_EQ(SegmentLimitForKilobytes(1, 100), 102400);
    SegmentEntry(1)->sizeLimit = 102400;
    uint8_t line[256];
    DescribeDataSegment(line, 1, 2000);
    EXPECT_EQ(Text(line), (folder / "Base.QZD") + " (limit 100 KB)");
    // The last argument bounds the line's width. At 2000 the whole path fits; at 120 the path is
    // shortened, but the file's name and the limit, the last 23 characters, must survive.
    DescribeDataSegment(line, 1, 120);
    std::string shortened = Text(line);
    EXPECT_NE(shortened.find("..."), std::string::npos) << shortened;
    EXPECT_EQ(shortened.substr(shortened.size() - 23), "Base.QZD (limit 100 KB)");
}

TEST_F(DataFileCreation, CancellingTheDialogRemovesWhatItAdded) {
    CreateDataFile(0);
    ASSERT_EQ(DataSegmentCount(), 1);
    AddSegments(2, 1);
    EXPECT_EQ(DataSegmentCount(), 3);
    EXPECT_TRUE(std::filesystem::exists(folder / "Base.QZS"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Base2.QZS"));
    // With the last argument 1 the segments beyond the first are dropped together with their
    // files; with 0, as below, they are kept and laid out.
    TruncateOrResetDataSegments(1, 1, 1);
    EXPECT_EQ(DataSegmentCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "Base.QZS"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Base2.QZS"));
    EXPECT_TRUE(SegmentRuntime(1)->open) << "the segment in use stays";

    // Accepted: each added segment is laid out, open and writable.
    AddSegments(1, 1);
    TruncateOrResetDataSegments(1, 1, 0);
    ASSERT_EQ(DataSegmentCount(), 2);
    EXPECT_TRUE(SegmentRuntime(2)->open);
    // The end is 512 bytes, the 16 KB page directory and one bitmap page of 512: 512 + 16384 +
    // 512.
    EXPECT_EQ(int32_t(SegmentEntry(2)->allocatedEnd), 17408);
    // An address carries the segment in its low bits, as number minus one, so the first free byte
    // of segment 2 comes back as 17408 + 1.
    EXPECT_EQ(AllocateDataFileSpace(10, 2), 17408 + 1);
    EXPECT_FALSE(RemoveDataSegment(1, 2)) << "a laid-out segment stays";
}

TEST_F(DataFileCreation, RemovingAnAddedSegmentRenumbersTheLaterOnes) {
    AddSegments(4, 0);
    ASSERT_EQ(DataSegmentCount(), 4);
    // The first word of a further segment's file is its segment number, and Base2.QZS belongs to
    // segment 3.
    EXPECT_EQ(WordAt(ReadFile("Base2.QZS"), 0), 3);
    EXPECT_FALSE(RemoveDataSegment(0, 5));
    EXPECT_TRUE(RemoveDataSegment(0, 2));
    ASSERT_EQ(DataSegmentCount(), 3);
    // The later segments move down by one in the table but keep their file names. Only the number
    // stored in each file is rewritten, so Base2.QZS now says 2.
    EXPECT_EQ(Text(SegmentRuntime(2)->fileName), "Base2.QZS");
    EXPECT_EQ(Text(SegmentRuntime(3)->fileName), "Base3.QZS");
    EXPECT_EQ(WordAt(ReadFile("Base2.QZS"), 0), 2);
    EXPECT_EQ(WordAt(ReadFile("Base3.QZS"), 0), 3);
    EXPECT_TRUE(std::filesystem::exists(folder / "Base.QZS")) << "kept without the delete flag";
    // Segments that existed before the dialog are never removed.
    TruncateOrResetDataSegments(0, 1, 1);
    EXPECT_EQ(DataSegmentCount(), 0);
}

TEST_F(DataFileCreation, TheDialogAddsSegmentsAndSetsLimits) {
    CreateDataFile(0);
    ScriptedResponder user;
    // The answers are used in turn: add a segment under the proposed name, set its limit, then
    // accept. shown[0] is the dialog before the first answer and shown[1] the dialog after the
    // segment was added.
    user.answers = {"badd", "bset", "bOK"};
    user.files = {ScriptedResponder::kAcceptProposed};
    user.edit = [](win32::EngineDialog* dialog) { dialog->texts["blocksize"] = "1"; };
    EXPECT_TRUE(RunDataSegmentsDialog(1));
    ASSERT_EQ(DataSegmentCount(), 2);
    EXPECT_EQ(user.shown[0].name, "selectsegs");
    EXPECT_TRUE(user.shown[0].enabled["badd"]);
    EXPECT_FALSE(user.shown[0].enabled["bset"]) << "nothing selected";
    EXPECT_TRUE(user.shown[1].enabled["bdelete"]) << "the new segment, not laid out yet";
    // When the limit is set, the new segment ends at 16896, that is 512 + 16384; its bitmap page
    // is added only when the dialog is accepted.
    EXPECT_EQ(int32_t(SegmentEntry(2)->sizeLimit), 16896 + 1024) << "1 KB is raised past its end";
    EXPECT_TRUE(SegmentRuntime(2)->open);
    EXPECT_TRUE(gDataFile.segmentTableChanged);
}

// The data file's name is asked in the save dialog, which proposes the
// structure's name: the user may accept it, name another file or cancel.
// With no one to ask, the proposed name is taken.
TEST_F(DataFileCreation, TheDataFilesNameIsAskedStartingAtTheProposedOne) {
    struct Case {
        const char* answer;
        const char* created; // null: nothing is created
    } cases[] = {{ScriptedResponder::kAcceptProposed, "Base.QZD"}, {"Other.QZD", "Other.QZD"}, {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The shell's table gives the data file's extension.
        AddExtensionForFileType(kDataFileType, "QZD", "Data file");
        ScriptedResponder user;
        std::string other = folder / "Other.QZD";
        // Another name is given as a full path in the test folder, while the other two answers
        // pass as they are. The comparison goes through std::string because comparing the char
        // pointers would not compare the text.
        user.files = {std::string(c.answer) == "Other.QZD" ? other : c.answer};
        CreateDataFile(0);
        ASSERT_EQ(user.proposed.size(), 1u) << "the dialog was shown";
        EXPECT_NE(user.proposed[0].find("Base"), std::string::npos) << user.proposed[0];
        if (c.created) {
            EXPECT_EQ(gUtil.LastToolboxError, noErr);
            ASSERT_EQ(DataSegmentCount(), 1);
            EXPECT_TRUE(std::filesystem::exists(folder / c.created));
        } else {
            EXPECT_EQ(DataSegmentCount(), 0);
            EXPECT_FALSE(std::filesystem::exists(folder / "Base.QZD"));
        }
        // Each case leaves no open segment, no state and no file behind, so the next one creates
        // its file from nothing. Removing a file that does not exist is no error here, which the
        // cancelled case relies on.
        CloseAllSegments();
        ResetDataFileState();
        std::filesystem::remove(folder / "Base.QZD");
        std::filesystem::remove(folder / "Base.QZR");
        std::filesystem::remove(folder / "Other.QZD");
        std::filesystem::remove(folder / "Other.QZR");
    }
    // The last responder went out of scope with the loop, so no one answers the dialog now.
    CreateDataFile(0);
    EXPECT_EQ(DataSegmentCount(), 1) << "headless, the proposed name is taken";
    EXPECT_TRUE(std::filesystem::exists(folder / "Base.QZD"));
}

TEST_F(DataFileCreation, TheDialogWithNoOneToAnswerIsCancelled) {
    CreateDataFile(0);
    AddSegments(1, 1);
    // Both segments were there before this dialog began, so its cancelling must leave them.
    EXPECT_FALSE(RunDataSegmentsDialog(0));
    EXPECT_EQ(DataSegmentCount(), 2) << "only what this dialog added goes";
}

} // namespace
