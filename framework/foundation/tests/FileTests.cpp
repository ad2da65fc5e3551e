// Files, folders and file streams over a temporary folder.
#include "framework/foundation/FileSpec.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/win32/Files.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kText = 0x54455854; // 'TEXT'
constexpr uint32_t kCreator = 0x51555A50; // 'QUZP'
constexpr uint32_t kTxt = 0x00545854;     // "TXT"

std::string Text(StringObject* s) {
    char buffer[4096];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        environment_ = GetSystemEnvironment();
        environment_->AddFileType(kText, 1, kTxt, false);
    }
    void TearDown() override {
        environment_->RemoveFileType(kText);
        win32::ResetFiles();
    }
    std::string Path(const char* name) { return folder_ / name; }

    SystemEnvironment* environment_;
    TempFolder folder_;
};

TEST_F(Files, ExtensionsAreStoredApartAndRebuiltFromTheType) {
    UnicodeHandleString name;
    DiskFile report("/data/report.txt", 0, 0);
    EXPECT_EQ(Text(report.GetPathString()), "/data/report");
    EXPECT_EQ(report.GetFileType(), kText);
    EXPECT_EQ(report.GetCreator(), 0u);
    report.GetNameWithExtension(&name);
    EXPECT_EQ(Text(&name), "/data/report.txt");

    DiskFile typed("/data/report.txt", kText, kCreator);
    EXPECT_EQ(Text(typed.GetPathString()), "/data/report");
    typed.GetNameWithExtension(&name);
    EXPECT_EQ(Text(&name), "/data/report.TXT");

    DiskFile archive("/data/archive.xyz", 0, 0);
    EXPECT_EQ(archive.GetFileType(), 0u);
    archive.GetNameWithExtension(&name);
    EXPECT_EQ(Text(&name), "/data/archive.xyz");

    DiskFile plain("/data/README", 0, 0);
    EXPECT_EQ(Text(plain.GetPathString()), "/data/README");
    plain.GetExtension(&name);
    EXPECT_EQ(Text(&name), "");

    FolderSpec data("/data");
    EXPECT_EQ(Text(data.GetPathString()), "/data/");
    data.GetName(&name);
    EXPECT_EQ(Text(&name), "data");
}

TEST_F(Files, RelativeNamesBecomeAbsoluteFromTheCurrentDirectory) {
    folder_.Write("notes.xyz", "hello");
    FolderSpec here(folder_.path().c_str());
    ASSERT_EQ(here.MakeCurrent(), 0);
    DiskFile relative("notes.xyz", 0, 0);
    EXPECT_TRUE(relative.RefreshInfo());
    UnicodeHandleString name;
    relative.GetNameWithExtension(&name);
    EXPECT_EQ(Text(&name), Path("notes.xyz"));
    DiskFile missing("absent.xyz", 0, 0);
    EXPECT_FALSE(missing.RefreshInfo());
    EXPECT_EQ(missing.GetState(), kSpecMissing);
    here.RestoreCurrent();
}

TEST_F(Files, FoldersCreateAndRefuseToDeleteWhenFull) {
    FolderSpec sub((Path("sub")).c_str());
    EXPECT_EQ(sub.Create(false), 0);
    EXPECT_EQ(sub.Create(false), kStreamAlreadyExists);
    folder_.Write("sub/one.xyz", "1");
    EXPECT_EQ(sub.Delete(), kStreamFolderNotEmpty);
    DiskFile one((Path("sub/one.xyz")).c_str(), 0, 0);
    EXPECT_TRUE(one.RefreshInfo());
    EXPECT_FALSE(sub.IsEmpty());
    EXPECT_EQ(one.Delete(), 0);
    EXPECT_EQ(sub.Delete(), 0);
    EXPECT_EQ(sub.Delete(), kStreamNothingToOpen);
}

TEST_F(Files, OpenModeZeroFallsBackToReading) {
    folder_.Write("locked.xyz", "data");
    chmod(Path("locked.xyz").c_str(), 0444);
    DiskFile file(Path("locked.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Open(0), 0);
    EXPECT_EQ(file.GetState(), kSpecOpenForReading);
    FileStream writer(&file);
    EXPECT_EQ(writer.OpenForWriting(), kStreamFileNotWritable);
    EXPECT_EQ(file.Write("x", 1), kStreamFileNotWritable);
    EXPECT_EQ(file.Close(true), 0);
    EXPECT_EQ(file.Close(true), kStreamNotOpen);
}

TEST_F(Files, StreamWritesGoThroughTheBuffer) {
    DiskFile file(Path("out.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Create(false), 0);
    EXPECT_EQ(file.Close(true), 0);
    FileStream stream(&file);
    ASSERT_EQ(stream.OpenForWriting(), 0);
    EXPECT_EQ(stream.WriteBytes("0123456789", 10), 0);
    EXPECT_EQ(stream.SetPosition(2), 0);
    EXPECT_EQ(stream.WriteBytes("abc", 3), 0);
    EXPECT_EQ(folder_.Read("out.xyz"), ""); // still pending
    EXPECT_EQ(stream.SetPosition(20), 0);   // past the end: the file grows
    EXPECT_EQ(stream.GetLength(), 20);
    EXPECT_EQ(stream.CloseAfterWriting(true), 0);
    EXPECT_EQ(folder_.Read("out.xyz"), std::string("01abc56789") + std::string(10, '\0'));
    EXPECT_EQ(file.GetState(), kSpecClosed);
}

TEST_F(Files, AReaderSeesTheWritersPendingBytes) {
    DiskFile file(Path("shared.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Create(false), 0); // open for reading and writing
    FileStream writer(&file), reader(&file);
    ASSERT_EQ(writer.OpenForWriting(), 0);
    ASSERT_EQ(reader.OpenForReading(), 0);
    writer.WriteBytes("pending", 7);
    char buffer[8] = {};
    int32_t n = 7;
    EXPECT_EQ(reader.ReadBytes(buffer, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(buffer, "pending");
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(writer.CloseAfterWriting(true), 0);
    EXPECT_EQ(file.Close(true), 0);
}

TEST_F(Files, RenameRefusesSeparatorsAndKeepsTheFile) {
    folder_.Write("old.xyz", "x");
    DiskFile file(Path("old.xyz").c_str(), 0, 0);
    for (const char* bad : {"a/b.xyz", "a\\b.xyz"}) {
        UnicodeString31 name;
        name.SetFromAnsiText(bad);
        EXPECT_EQ(file.Rename(&name), kStreamBackslashInName);
    }
    EXPECT_EQ(folder_.Read("old.xyz"), "x");
    UnicodeString31 name;
    name.SetFromAnsiText("new.xyz");
    EXPECT_EQ(file.Rename(&name), 0);
    EXPECT_EQ(folder_.Read("new.xyz"), "x");
    UnicodeHandleString full;
    file.GetNameWithExtension(&full);
    EXPECT_EQ(Text(&full), Path("new.xyz"));
}

TEST_F(Files, NewFilesOfRegisteredTypesGetTheirInformationRecord) {
    DiskFile file(Path("typed.txt").c_str(), kText, kCreator);
    ASSERT_EQ(file.Create(false), 0);
    file.Close(true);
    char record[64];
    ssize_t n = getxattr(Path("typed.TXT").c_str(), "user.AFP_AfpInfo", record, sizeof record);
    if (n < 0) GTEST_SKIP() << "no extended attributes on the temporary folder";
    ASSERT_EQ(n, 60);
    EXPECT_EQ(std::string(record + 16, 8), "TEXTQUZP");
    EXPECT_EQ(std::string(record, 3), "AFP");
    win32::SetExtendedAttributesAvailable(false);
    DiskFile other(Path("plain.txt").c_str(), kText, kCreator);
    EXPECT_EQ(other.Create(false), 0); // still created
    other.Close(true);
    struct stat st;
    EXPECT_EQ(stat(Path("plain.TXT").c_str(), &st), 0);
}

TEST_F(Files, CopiesMoveWholeFilesInBlocks) {
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    folder_.Write("big.xyz", data);
    DiskFile source(Path("big.xyz").c_str(), 0, 0);
    UnicodeHandleString to;
    to.SetFromAnsiText(Path("copy.xyz").c_str());
    EXPECT_EQ(source.CopyToPath(&to, false, false), 0);
    EXPECT_EQ(folder_.Read("copy.xyz"), data);
    EXPECT_EQ(source.CopyToPath(&to, false, false), kStreamAlreadyExists);
    folder_.Write("copy.xyz", std::string(200000, 'z'));
    EXPECT_EQ(source.CopyToPath(&to, false, true), 0); // overwrite cuts first
    EXPECT_EQ(folder_.Read("copy.xyz"), data);
    EXPECT_EQ(source.GetSize(), 100000);
}

TEST_F(Files, ShortWritesAndHugePositionsAreErrors) {
    DiskFile file(Path("pos.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Create(false), 0);
    EXPECT_EQ(file.Seek(INT32_MAX), 0);
    EXPECT_EQ(file.Write("ab", 2), kStreamNoRoom);
    EXPECT_EQ(file.Seek(-5), -1);
    EXPECT_EQ(file.Close(true), 0);
}

TEST_F(Files, ShellLinksPointAtFilesAndFolders) {
    folder_.Write("target.xyz", "t");
    DiskFile link(Path("link.lnk").c_str(), 0, 0);
    DiskFile target(Path("target.xyz").c_str(), 0, 0);
    ASSERT_EQ(link.MakeAlias(&target), 0);
    EXPECT_TRUE(link.IsAlias());
    std::unique_ptr<FileSpec> resolved(link.ResolveAlias());
    ASSERT_NE(resolved, nullptr);
    EXPECT_FALSE(resolved->IsFolder());
    EXPECT_EQ(link.MakeAlias(&target), kStreamAlreadyExists);
    FolderSpec folder(folder_.path().c_str());
    DiskFile folderLink(Path("folder.lnk").c_str(), 0, 0);
    ASSERT_EQ(folderLink.MakeAlias(&folder), 0);
    resolved.reset(folderLink.ResolveAlias());
    ASSERT_NE(resolved, nullptr);
    EXPECT_TRUE(resolved->IsFolder());
}

} // namespace
