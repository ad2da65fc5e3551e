/*
 * Checks how the engine gets from one file to another: from the program or an open request to the
 * structure, from a data file to its resource file and on to the structure named there, and from
 * these places to the special folders. The tests work with files in the fixture's folder and feed
 * the lookups through global state: the program's location, the pending request, the launch files
 * and the pending data file. That state is cleared before and after each test, because a leftover
 * request or launch file would change what the next lookup finds.
 */
#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/EngineResources.h"
#include "engine/db/FileLocations.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/util/UtilState.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The name is length-prefixed and need not end in a zero, so the string is built from a pointer
// and a length.
std::string NameOf(const FSSpec& location) {
    return std::string(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
}

class FileLocations : public DataFileTest {
protected:
    void SetUp() override {
        DataFileTest::SetUp();
        // A zero length byte is enough to empty these length-prefixed strings.
        PendingOpenRequest()[0] = 0;
        LastAlertMessage()[0] = 0;
        TbxSetLaunchFiles({});
        gPendingDataFile = {};
    }
    void TearDown() override {
        SetProgramFileSpec("");
        PendingOpenRequest()[0] = 0;
        TbxSetLaunchFiles({});
        gPendingDataFile = {};
        DataFileTest::TearDown();
    }
    // A data file whose ".QZR" resource file records the structure's path.
    void MakeDataFile(const std::string& data, const std::string& structurePath) {
        WriteFile(data, Bytes(16, 0));
        FSSpec location;
        TbxPathToFSSpec((folder / data).c_str(), &location);
        int16_t ref = OpenDataResourceFile(&location, 0);
        ASSERT_NE(ref, -1);
        // One byte more than the path, for the length in front. That length is a single byte, so a
        // path can have at most 255 characters.
        Handle text = TbxNewHandle(int32_t(structurePath.size() + 1));
        TbxDeref(text)[0] = uint8_t(structurePath.size());
        std::memcpy(TbxDeref(text) + 1, structurePath.data(), structurePath.size());
        // TbxAddResource is not told which file to use, so the path is added while the file opened
        // above is the current one. Closing that file afterwards leaves the lookup under test to
        // open it by itself.
        TbxAddResource(text, MakeFourCharCode("STR "), kStructurePathString,
                       reinterpret_cast<const uint8_t*>("\0"));
        TbxCloseResFile(ref);
    }
    // Wraps a path as an open request. The 6 characters before it and the 2 after it share the
    // one-byte length, which leaves room for 247 characters of path.
    static void SetRequest(const std::string& path) {
        std::string text = "[open(" + path + ")]";
        PendingOpenRequest()[0] = uint8_t(text.size());
        std::memcpy(PendingOpenRequest() + 1, text.data(), text.size());
    }
};

TEST_F(FileLocations, TheStructureBesideTheProgramIsItsCompiledCompanion) {
    // Neither Shop.exe nor Shop.QZC is created, so the answer comes from the program's name alone.
    SetProgramFileSpec(folder / "Shop.exe");
    FSSpec structure;
    EXPECT_TRUE(FindStructureBesideEngine(&structure));
    EXPECT_EQ(TbxFSpPath(&structure), folder / "Shop.QZC");
    EXPECT_FALSE(gPendingDataFile.present);

    // A request naming a structure wins; it is read between its first 6 and
    // its last 2 characters.
    WriteFile("Other.QZB", Bytes{});
    SetRequest(folder / "Other.QZB");
    EXPECT_TRUE(FindStructureBesideEngine(&structure));
    EXPECT_EQ(NameOf(structure), "Other.QZB");
}

TEST_F(FileLocations, ADataFileNamedAtStartUpBringsTheStructureItsResourceFileNames) {
    WriteFile("Base.QZB", Bytes{});
    MakeDataFile("Base.QZD", folder / "Base.QZB");
    FSSpec structure;
    // Only the data file is named at start-up. The structure has to come from the path in its
    // resource file, and the data file itself must be kept as pending for the opening that
    // follows.
    TbxSetLaunchFiles({folder / "Base.QZD"});
    ASSERT_TRUE(FindStartupFiles(&structure));
    EXPECT_EQ(TbxFSpPath(&structure), folder / "Base.QZB");
    ASSERT_TRUE(gPendingDataFile.present);
    EXPECT_EQ(NameOf(gPendingDataFile.location), "Base.QZD");
    EXPECT_TRUE(TbxListItemDone(1));

    // Without the path, or naming a file that is not a structure, nothing is found.
    MakeDataFile("Empty.QZD", "");
    // The path recorded here leads to a file that exists but is a data file, so the refusal is due
    // to its kind and not to a missing file.
    MakeDataFile("Wrong.QZD", folder / "Base.QZD");
    for (const char* name : {"Empty.QZD", "Wrong.QZD"}) {
        FSSpec data;
        TbxPathToFSSpec((folder / name).c_str(), &data);
        EXPECT_FALSE(FindStructureOfDataFile(&data, &structure)) << name;
    }
}

TEST_F(FileLocations, AStructureInAnotherFolderIsUsedOnlyWhenConfirmed) {
    std::filesystem::create_directory(folder / "apps");
    WriteFile("apps/Tool.QZB", Bytes{});
    MakeDataFile("Base.QZD", folder / "apps/Tool.QZB");
    FSSpec data, structure;
    TbxPathToFSSpec((folder / "Base.QZD").c_str(), &data);
    int16_t current = TbxCurResFile();
    // Starts from a nonzero value so that the check for 0 below shows the lookup has set it.
    gUtil.LastToolboxError = -1;
    EXPECT_FALSE(FindStructureOfDataFile(&data, &structure)) << "nobody confirms: refused";
    // The question has to name the full path of the structure, even when nobody is there to
    // answer.
    std::string asked(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]);
    EXPECT_NE(asked.find(folder / "apps/Tool.QZB"), std::string::npos) << asked;
    // The lookup opens the data file's resource file on its way and must put the former current
    // file back.
    EXPECT_EQ(TbxCurResFile(), current);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    // Confirmed, the structure is the answer; refused, it is not.
    ScriptedResponder user;
    // The answers are used in order, one for each question: the first lookup is confirmed and the
    // second is cancelled.
    user.answers = {"bOK", "bCancel"};
    EXPECT_TRUE(FindStructureOfDataFile(&data, &structure));
    EXPECT_EQ(TbxFSpPath(&structure), folder / "apps/Tool.QZB");
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "daccord");
    EXPECT_NE(user.shown[0].texts["mess0"].find("Tool.QZB"), std::string::npos);
    EXPECT_FALSE(FindStructureOfDataFile(&data, &structure));
}

TEST_F(FileLocations, ADataFilesResourceFileIsItsQZRCompanionNeverTheStructuresFork) {
    WriteFile("Base.QZD", Bytes{});
    FSSpec data;
    TbxPathToFSSpec((folder / "Base.QZD").c_str(), &data);
    // A decoy with the same base name. Opening the data file's resources must fail here and not
    // fall back to this file.
    TbxCreateResFile((folder / "Base.RSR").c_str()); // the structure's fork
    EXPECT_EQ(OpenResourceFileWithFallback(&data, fsRdPerm), -1);
    // TbxSetOption gives back the previous value, so setting the option to 0 also tells what the
    // failed opening left there.
    EXPECT_EQ(TbxSetOption(0, 107, 0), 0) << "the file-open alerts option is put back";
    // This call creates the missing companion, while OpenResourceFileWithFallback opens only one
    // that exists.
    int16_t created = OpenDataResourceFile(&data, 0);
    ASSERT_NE(created, -1);
    TbxCloseResFile(created);
    EXPECT_TRUE(std::filesystem::exists(folder / "Base.QZR"));
    int16_t ref = OpenResourceFileWithFallback(&data, fsRdPerm);
    ASSERT_NE(ref, -1);
    FSSpec opened;
    TbxPathToFSSpec((folder / "Base.QZR").c_str(), &opened);
    // Opening a file that is already open gives the same reference number, which proves that the
    // fallback chose Base.QZR.
    EXPECT_EQ(TbxFSpOpenResFile(&opened, fsRdPerm), ref) << "the same file";
    TbxCloseResFile(ref);
    // A ".QZR" file is opened as it is; a structure's resource file is ".RSR".
    EXPECT_NE(ref = OpenResourceFileWithFallback(&opened, fsRdPerm), -1);
    TbxCloseResFile(ref);
    WriteFile("Base.QZB", Bytes{});
    FSSpec structure;
    TbxPathToFSSpec((folder / "Base.QZB").c_str(), &structure);
    // For a structure the Base.RSR made at the start is now the right file.
    ref = OpenResourceFileOrRsr(&structure, fsRdPerm);
    ASSERT_NE(ref, -1);
    TbxCloseResFile(ref);
}

TEST_F(FileLocations, ANameTooLongForTheCompanionsExtensionIsRefused) {
    // "<251 a>.QZR" is the resource file of "<251 a>.QZD"; a data file of
    // 252 characters has no room for ".QZR", and cutting its name would
    // reach that other file's resources.
    std::string base(251, 'a');
    // 251 characters and a 4-character extension make 255, the longest name that fits. This is the
    // file a shortened name would reach by mistake.
    MakeDataFile(base + ".QZD", folder / "Other.QZB");
    auto before = std::filesystem::last_write_time(folder / (base + ".QZR"));
    // With 252 characters any 4-character extension makes 256, one too many, so both .QZR and .RSR
    // must be refused.
    std::string longName = base + "b";
    WriteFile(longName, Bytes(16, 0));
    FSSpec data;
    ASSERT_EQ(TbxPathToFSSpec((folder / longName).c_str(), &data), noErr);
    gUtil.LastToolboxError = 0;
    EXPECT_EQ(OpenResourceFileWithFallback(&data, fsRdPerm), -1);
    EXPECT_EQ(gUtil.LastToolboxError, bdNamErr);
    EXPECT_EQ(OpenDataResourceFile(&data, 0), -1);
    EXPECT_EQ(OpenRsrResourceFile(&data, 0, kDataFileType), -1);
    EXPECT_EQ(gUtil.LastToolboxError, bdNamErr);
    // An unchanged time shows that the neighbour's resource file was not written to by the refused
    // calls.
    EXPECT_EQ(std::filesystem::last_write_time(folder / (base + ".QZR")), before);
    EXPECT_FALSE(std::filesystem::exists(folder / (base + ".RSR")));
}

TEST_F(FileLocations, SpecialFoldersTakeTheirDefaultNames) {
    std::filesystem::create_directory(folder / "config");
    std::filesystem::create_directory(folder / "program");
    std::filesystem::create_directory(folder / "base");
    setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
    SetProgramFileSpec(folder / "program/qzengine");
    FSSpec structure;
    TbxPathToFSSpec((folder / "base/Base.QZB").c_str(), &structure);
    // The global is made to point at a local of this test, so the old pointer is saved here and
    // put back at the end.
    FSSpec* savedStructure = StructureFileLocation;
    StructureFileLocation = &structure;
    TbxPathToFSSpec((folder / "base/Base.QZD").c_str(), &gDataFile.segment1Location);
    // No folder names in the resource chain: every kind takes its default.
    int16_t savedFile = TbxCurResFile();
    TbxUseResFile(0);
    // The cases run in order, and some folders lie inside earlier ones: kind 4 makes config/QZ
    // before 8, 9 and 13 need it, and kind 5 makes the folder that holds 12.
    struct Case {
        int16_t kind;
        const char* path; // null: none
    } cases[] = {
        {0, "program"},
        {1, "base"},
        {2, "base"},
        {3, nullptr},
        {4, "config/QZ"},
        {5, "program/QZ Extensions"},
        {6, "base/WinQZX"},
        {7, "base/MacQZX"},
        {8, "config/QZ/WinQZX"},
        {9, "config/QZ/MacQZX"},
        {10, "program/WinQZX"},
        {11, "program/MacQZX"},
        {12, "program/QZ Extensions/Components"},
        {13, "config/QZ/Network"},
        {14, nullptr},
        {15, nullptr},
    };
    for (const Case& c : cases) {
        // The first call, with 0, must not create anything; the second, with 1, may. Kinds 0 to 2
        // are folders made above, so they are not expected to be missing.
        FolderSpec* missing = GetSpecialFolder(c.kind, 0);
        if (c.kind > 2) {
            EXPECT_EQ(missing, nullptr) << "kind " << c.kind << " does not exist yet";
        }
        // The caller owns the folder object, and deleting a null one does nothing.
        delete missing;
        FolderSpec* made = GetSpecialFolder(c.kind, 1);
        // Kinds 3, 14 and 15 have no default folder, so they give nothing even when creation is
        // allowed.
        if (!c.path) {
            EXPECT_EQ(made, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(made, nullptr) << c.kind;
        std::string path = made->AnsiName();
        // The folder's name may end in a slash, which the expected path lacks.
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        EXPECT_EQ(path, folder / c.path) << c.kind;
        EXPECT_TRUE(std::filesystem::is_directory(folder / c.path));
        delete made;
    }
    TbxUseResFile(savedFile);
    StructureFileLocation = savedStructure;
    unsetenv("QZ_CONFIG_DIR");
}

} // namespace
