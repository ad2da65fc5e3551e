// Files, folders and file streams over a temporary folder.
#include "framework/foundation/DateValue.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FileSearch.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Files.h"
#include "platform/win32/Files.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Type, creator and extension constants pack one character per byte, first character highest; the
// three-character extension leaves the top byte zero.
constexpr uint32_t kText = 0x54455854; // 'TEXT'
constexpr uint32_t kCreator = 0x51555A50; // 'QUZP'
constexpr uint32_t kTxt = 0x00545854;     // "TXT"

// Converts through a fixed 4096-byte buffer, whose size is passed on to GetCString. The returned
// std::string ends at the first zero byte, so this suits paths and names but not binary content.
std::string Text(StringObject* s) {
    char buffer[4096];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// Registers one file type before each test. Names ending in .txt therefore have a known type,
// while the .xyz names used across the tests stand for an extension nobody registered. Googletest
// builds a new fixture object for each test, so folder_ is a different temporary folder each time.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        environment_ = GetSystemEnvironment();
        // The table entry has to exist before a test builds its DiskFile objects. The extension is
        // registered in capitals, yet the tests find it from lower-case .txt names.
        environment_->AddFileType(kText, 1, kTxt, false);
    }
    // Runs even when an ASSERT or a GTEST_SKIP leaves the test body early, so the type table and
    // the win32 file layer are put back in that case too.
    void TearDown() override {
        environment_->RemoveFileType(kText);
        win32::ResetFiles();
    }
    // Returns a temporary string. A pointer from Path(...).c_str() is valid only until the end of
    // the full expression, so pass it straight to a call and do not store it.
    std::string Path(const char* name) { return folder_ / name; }

    SystemEnvironment* environment_;
    TempFolder folder_;
};

// With type 0 the type is looked up from the extension and the original spelling comes back, so
// report.txt stays report.txt. With an explicit type the extension is rebuilt from the table, so
// the same path gives report.TXT. An unregistered extension gives type 0 but is not lost.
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

    // A folder's path gains a closing slash, while its name is given without one.
    FolderSpec data("/data");
    EXPECT_EQ(Text(data.GetPathString()), "/data/");
    data.GetName(&name);
    EXPECT_EQ(Text(&name), "data");
}

TEST_F(Files, RelativeNamesBecomeAbsoluteFromTheCurrentDirectory) {
    folder_.Write("notes.xyz", "hello");
    FolderSpec here(folder_.path().c_str());
    // The relative names below are resolved against the current directory, so this has to succeed
    // before they are built; the ASSERT stops the test otherwise.
    ASSERT_EQ(here.MakeCurrent(), 0);
    DiskFile relative("notes.xyz", 0, 0);
    EXPECT_TRUE(relative.RefreshInfo());
    UnicodeHandleString name;
    relative.GetNameWithExtension(&name);
    EXPECT_EQ(Text(&name), Path("notes.xyz"));
    // A missing file is no error at construction. RefreshInfo answers false and leaves the state
    // at missing.
    DiskFile missing("absent.xyz", 0, 0);
    EXPECT_FALSE(missing.RefreshInfo());
    EXPECT_EQ(missing.GetState(), kFileStateMissing);
    // The current directory belongs to the whole process, so leaving it changed would carry over
    // into later tests.
    here.RestoreCurrent();
}

// The steps depend on each other: the second Create needs the first, the refused Delete needs the
// file inside, and the folder can go only after that file is deleted. The last Delete then finds
// nothing and reports that as an error of its own.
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

// Mode 0444 takes away write permission, so Open(0) succeeds with reading alone. Later writes,
// through a stream or directly on the file, are refused with the same code.
TEST_F(Files, OpenModeZeroFallsBackToReading) {
    folder_.Write("locked.xyz", "data");
    chmod(Path("locked.xyz").c_str(), 0444);
    DiskFile file(Path("locked.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Open(0), 0);
    EXPECT_EQ(file.GetState(), kFileStateOpenForReading);
    FileStream writer(&file);
    EXPECT_EQ(writer.OpenForWriting(), kStreamFileNotWritable);
    EXPECT_EQ(file.Write("x", 1), kStreamFileNotWritable);
    EXPECT_EQ(file.Close(true), 0);
    // The first Close has already ended the open state, so a second one is reported and not
    // silently accepted.
    EXPECT_EQ(file.Close(true), kStreamNotOpen);
}

// Ten digits are written, then "abc" replaces the bytes at positions 2 to 4, giving 01abc56789.
// Moving to 20 extends the ten bytes with ten zero bytes. The file on disk is still empty after
// both writes, because stepping back to position 2 does not flush the buffer.
TEST_F(Files, StreamWritesGoThroughTheBuffer) {
    DiskFile file(Path("out.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Create(false), 0);
    // Create leaves the file open. It is closed here so that the stream opens it itself, and the
    // closed state at the end of the test is then the stream's doing.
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
    EXPECT_EQ(file.GetState(), kFileStateClosed);
}

// Both streams share one DiskFile and the test never flushes the writer, so the read has to
// deliver bytes that were only just written through the other stream.
TEST_F(Files, AReaderSeesTheWritersPendingBytes) {
    DiskFile file(Path("shared.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Create(false), 0); // open for reading and writing
    FileStream writer(&file), reader(&file);
    ASSERT_EQ(writer.OpenForWriting(), 0);
    ASSERT_EQ(reader.OpenForReading(), 0);
    writer.WriteBytes("pending", 7);
    char buffer[8] = {};
    // The count goes in as the number of bytes wanted and comes back as the number read. Seven of
    // the eight zeroed bytes are filled, which leaves the terminator EXPECT_STREQ needs.
    int32_t n = 7;
    EXPECT_EQ(reader.ReadBytes(buffer, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(buffer, "pending");
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(writer.CloseAfterWriting(true), 0);
    // The file was open before either stream used it, so closing both streams leaves it open, and
    // this Close still returns 0.
    EXPECT_EQ(file.Close(true), 0);
}

TEST_F(Files, RenameRefusesSeparatorsAndKeepsTheFile) {
    folder_.Write("old.xyz", "x");
    DiskFile file(Path("old.xyz").c_str(), 0, 0);
    // Forward slash and backslash are both refused, with the same code, before anything is
    // renamed: old.xyz still holds its content after the loop.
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
    // After a successful rename the object itself names the new file, so it can be used further
    // without building another.
    file.GetNameWithExtension(&full);
    EXPECT_EQ(Text(&full), Path("new.xyz"));
}

// The type given here rebuilds the extension from the table, so the file made from typed.txt is
// found on disk as typed.TXT, and plain.txt as plain.TXT.
TEST_F(Files, NewFilesOfRegisteredTypesGetTheirInformationRecord) {
    DiskFile file(Path("typed.txt").c_str(), kText, kCreator);
    ASSERT_EQ(file.Create(false), 0);
    file.Close(true);
    char record[64];
    ssize_t n = getxattr(Path("typed.TXT").c_str(), "user.AFP_AfpInfo", record, sizeof record);
    // Some file systems keep no user attributes. The test is then skipped, which also leaves out
    // the second half below.
    if (n < 0) GTEST_SKIP() << "no extended attributes on the temporary folder";
    ASSERT_EQ(n, 60);
    // Type and creator follow each other at offset 16 with the high byte first, so 0x54455854
    // reads as "TEXT" and the eight bytes together as "TEXTQUZP".
    EXPECT_EQ(std::string(record + 16, 8), "TEXTQUZP");
    EXPECT_EQ(std::string(record, 3), "AFP");
    // Without extended attributes the information record cannot be stored, but creating the file
    // must still succeed.
    win32::SetExtendedAttributesAvailable(false);
    DiskFile other(Path("plain.txt").c_str(), kText, kCreator);
    EXPECT_EQ(other.Create(false), 0); // still created
    other.Close(true);
    struct stat st;
    EXPECT_EQ(stat(Path("plain.TXT").c_str(), &st), 0);
}

TEST_F(Files, CopiesMoveWholeFilesInBlocks) {
    std::string data(100000, '\0');
    // Since 7 is odd, the bytes run through all 256 values before repeating, so shifted data shows
    // up. The largest power of two dividing 100000 is 32, so a copy in larger power-of-two blocks
    // ends with a partial block.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    folder_.Write("big.xyz", data);
    DiskFile source(Path("big.xyz").c_str(), 0, 0);
    UnicodeHandleString to;
    to.SetFromAnsiText(Path("copy.xyz").c_str());
    EXPECT_EQ(source.CopyToPath(&to, false, false), 0);
    EXPECT_EQ(folder_.Read("copy.xyz"), data);
    // The last argument is the overwrite switch; without it an existing target is refused.
    EXPECT_EQ(source.CopyToPath(&to, false, false), kStreamAlreadyExists);
    // The old target is made twice as long as the source. If overwriting did not cut it first,
    // 100000 bytes of 'z' would remain after the copied data.
    folder_.Write("copy.xyz", std::string(200000, 'z'));
    EXPECT_EQ(source.CopyToPath(&to, false, true), 0); // overwrite cuts first
    EXPECT_EQ(folder_.Read("copy.xyz"), data);
    EXPECT_EQ(source.GetSize(), 100000);
}

TEST_F(Files, ShortWritesAndHugePositionsAreErrors) {
    DiskFile file(Path("pos.xyz").c_str(), 0, 0);
    ASSERT_EQ(file.Create(false), 0);
    // Seeking to the largest 32-bit position is allowed. Writing two bytes from there would end
    // past what an int32_t can hold, and that write is the one that fails.
    EXPECT_EQ(file.Seek(INT32_MAX), 0);
    EXPECT_EQ(file.Write("ab", 2), kStreamNoRoom);
    // A negative position is refused with -1 and not clamped to the start.
    EXPECT_EQ(file.Seek(-5), -1);
    EXPECT_EQ(file.Close(true), 0);
}

// MakeAlias writes a link file, and ResolveAlias returns a new FileSpec that the caller deletes.
// IsFolder on the result tells which kind the link led to. An existing link is not overwritten,
// even for the same target.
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

// --- Searches, filters and listings ---

// The names of everything a search returns from Restart on (folders end
// with "/").
std::vector<std::string> Walk(FileSearch* search) {
    std::vector<std::string> names;
    // Each location is a new object owned by this loop. Next runs before reset deletes the
    // previous location. File names arrive without their extension, so a.txt is collected as "a".
    for (std::unique_ptr<FileSpec> location(search->Restart()); location; location.reset(search->Next())) {
        UnicodeHandleString name;
        location->GetName(&name);
        names.push_back(Text(&name) + (location->IsFolder() ? "/" : ""));
    }
    return names;
}

// Takes over the array and deletes it, so callers can pass the result of ListNames directly. Items
// count from 1, and the array may be empty but not null.
std::vector<std::string> Listed(ObjectArray* array) {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= array->GetCount(); ++i)
        names.push_back(Text(array->GetItem(i)));
    delete array;
    return names;
}

// Adds one entry for each case the searches tell apart: a registered type, an unregistered
// extension, a dot name, a name without extension, and an empty folder.
class Searches : public Files {
protected:
    void SetUp() override {
        // The base set-up comes first because it registers kText, which the searches by type
        // depend on.
        Files::SetUp();
        folder_.Write("a.txt", "a");
        folder_.Write("b.xyz", "b");
        folder_.Write(".hidden", "h");
        folder_.Write("noext", "n");
        mkdir(Path("sub").c_str(), 0700);
    }
};

TEST_F(Searches, ASearchRunsOnlyAfterRestartAndSkipsDotNames) {
    FolderSpec folder(folder_.path().c_str());
    Win32FileSearch search(&folder, kSearchFiles, 0);
    // Before Restart the search stands at its end: Next and Current give null, and no entry is
    // read.
    EXPECT_EQ(search.Next(), nullptr);
    EXPECT_EQ(search.Current(), nullptr);
    EXPECT_TRUE(search.AtEnd());

    using Names = std::vector<std::string>;
    EXPECT_EQ(Walk(&search), (Names{"a", "b", "noext"}));
    EXPECT_EQ(search.GetCount(), 3);
    EXPECT_TRUE(search.AtEnd());
    EXPECT_EQ(search.Next(), nullptr);

    // The type restricts files but not folders: with both kinds and kText, sub/ is still listed
    // although b and noext drop out. kSearchHidden does not bring .hidden in, and criteria 0
    // selects nothing.
    struct Case {
        int32_t criteria;
        uint32_t type;
        Names names;
    } cases[] = {
        {kSearchFolders, 0, {"sub/"}},
        {kSearchFolders | kSearchFiles | kSearchHidden, 0, {"a", "b", "noext", "sub/"}},
        {kSearchFiles, kText, {"a"}},
        {kSearchFolders | kSearchFiles, kText, {"a", "sub/"}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        Win32FileSearch one(&folder, c.criteria, c.type);
        EXPECT_EQ(Walk(&one), c.names);
    }
}

TEST_F(Searches, CurrentLastAndRewindFollowTheEntriesRead) {
    FolderSpec folder(folder_.path().c_str());
    Win32FileSearch search(&folder, kSearchFiles, 0);
    std::unique_ptr<FileSpec> first(search.Restart());
    // Current hands out an object of its own, since first and current each delete theirs.
    std::unique_ptr<FileSpec> current(search.Current());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(static_cast<DiskFile*>(current.get())->GetFileType(), kText);

    // "." and ".." were read before a.txt, so this is not the first entry.
    search.RewindIfAtFirst();
    EXPECT_EQ(search.GetCount(), 1);

    // Last reads on to the end of the folder, so the count rises from 1 to 3 on the way to noext.
    std::unique_ptr<FileSpec> last(search.Last());
    ASSERT_NE(last, nullptr);
    UnicodeHandleString name;
    last->GetName(&name);
    EXPECT_EQ(Text(&name), "noext");
    EXPECT_EQ(search.GetCount(), 3);

    FolderSpec empty(Path("sub").c_str());
    Win32FileSearch none(&empty, kSearchFiles, 0);
    EXPECT_EQ(none.Last(), nullptr);
}

TEST_F(Searches, FiltersHoldKnownTypesAndAnyTypeAcceptsEveryFile) {
    // A type outside the table is kept as the primary type but not added to the list. With the
    // list empty, the filter accepts every type.
    FileTypeFilter unknown("Mine", 0x5A5A5A5A, kCreator); // not in the table
    EXPECT_EQ(unknown.GetPrimaryType(), 0x5A5A5A5Au);
    EXPECT_EQ(unknown.GetTypes()->GetCount(), 0);
    EXPECT_TRUE(unknown.Accepts(0)); // an empty list passes everything

    FileTypeFilter text("Text", kText, kCreator);
    // The unregistered type is dropped, so the list still holds one entry. Types and creators are
    // parallel lists counted from 1.
    text.AddType(0x5A5A5A5A, 1);
    EXPECT_EQ(text.GetTypes()->GetCount(), 1);
    EXPECT_EQ(uint32_t(text.GetCreators()->GetLong(1)), kCreator);
    EXPECT_TRUE(text.Accepts(kText));
    EXPECT_FALSE(text.Accepts(0));
    // Adding the any-type entry opens the filter to type 0 but leaves the primary type at kText.
    text.AddType(kAnyFileType, 0);
    EXPECT_EQ(text.GetPrimaryType(), kText);
    EXPECT_TRUE(text.Accepts(0));
    EXPECT_EQ(Text(text.GetDescription()), "Text");

    FolderSpec folder(folder_.path().c_str());
    Win32FileSearch search(&folder, kSearchFiles, kText);
    EXPECT_EQ(Walk(&search), (std::vector<std::string>{"a"}));
    auto* any = new FileTypeFilter;
    any->AddType(kAnyFileType, 0);
    // The new filter takes the place of the kText condition given to the constructor. Walk calls
    // Restart, so the second pass begins again at the first entry.
    search.SetTypeFilter(any);
    EXPECT_EQ(Walk(&search), (std::vector<std::string>{"a", "b", "noext"}));
}

// Without resolving, links are listed as files under their own names, even the one leading to a
// folder. With resolving, a target appears at its link's place in the order: "a" and "sub/" come a
// second time for to-a and to-sub, and gone is left out as its target does not exist. The capital
// .LNK is recognised too.
TEST_F(Searches, LinksAreReplacedByTheirTargetsOrSkipped) {
    ASSERT_EQ(symlink(Path("a.txt").c_str(), Path("to-a.lnk").c_str()), 0);
    ASSERT_EQ(symlink(Path("sub").c_str(), Path("to-sub.LNK").c_str()), 0);
    ASSERT_EQ(symlink(Path("gone.txt").c_str(), Path("gone.lnk").c_str()), 0);
    FolderSpec folder(folder_.path().c_str());
    using Names = std::vector<std::string>;

    Win32FileSearch plain(&folder, kSearchFiles, 0);
    EXPECT_EQ(Walk(&plain), (Names{"a", "b", "gone", "noext", "to-a", "to-sub"}));

    Win32FileSearch resolved(&folder, kSearchFiles | kSearchFolders | kSearchResolveLinks, 0);
    EXPECT_EQ(Walk(&resolved), (Names{"a", "b", "noext", "sub/", "a", "sub/"}));
}

// Unlike the searches, the listing keeps extensions. The second argument selects both kinds with
// 0, files with 1 and folders with 2. A type list restricts the files but leaves the folders in. A
// missing folder gives an empty array.
TEST_F(Searches, ListNamesByKindAndType) {
    FolderSpec folder(folder_.path().c_str());
    using Names = std::vector<std::string>;
    EXPECT_EQ(Listed(folder.ListNames(nullptr, 0)), (Names{"a.txt", "b.xyz", "noext", "sub"}));
    EXPECT_EQ(Listed(folder.ListNames(nullptr, 1)), (Names{"a.txt", "b.xyz", "noext"}));
    EXPECT_EQ(Listed(folder.ListNames(nullptr, 2)), (Names{"sub"}));
    LongArray types;
    types.AppendLong(int32_t(kText), false);
    EXPECT_EQ(Listed(folder.ListNames(&types, 0)), (Names{"a.txt", "sub"}));
    FolderSpec missing(Path("missing").c_str());
    EXPECT_EQ(Listed(missing.ListNames(nullptr, 0)), Names{});
}

// --- Toolbox references and dates ---

TEST_F(Files, ToolboxReferencesNameTheFolderAndTheFile) {
    folder_.Write("report.txt", "r");
    FSSpec inside{};
    // The file x need not exist: what matters is the parent id, which for a path inside the
    // temporary folder is that folder's own id. It is the reference value for the checks below.
    TbxPathToFSSpec(Path("x").c_str(), &inside);
    int32_t folderId = inside.parID;

    int16_t volume = 0;
    int32_t directory = 0;
    FolderSpec folder(folder_.path().c_str());
    EXPECT_EQ(folder.GetToolboxFolderRef(&volume, &directory), 0);
    EXPECT_EQ(volume, kToolboxVolume);
    EXPECT_EQ(directory, folderId);
    DiskFile report(Path("report.txt").c_str(), 0, 0);
    // For a file the reference is that of the folder containing it, so it equals the folder's own.
    EXPECT_EQ(report.GetToolboxFolderRef(&volume, &directory), 0);
    EXPECT_EQ(directory, folderId);
    FolderSpec missing(Path("missing").c_str());
    EXPECT_EQ(missing.GetToolboxFolderRef(&volume, &directory), kNoToolboxFolder);

    FSSpec location{};
    EXPECT_EQ(report.GetToolboxFileSpec(&location), noErr);
    // The name is a Pascal string, with its length in byte 0 and its characters from byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(location.name + 1), location.name[0]), "report.txt");
    int32_t parent = location.parID;
    EXPECT_EQ(parent, folderId);
    DiskFile absent(Path("absent.txt").c_str(), 0, 0);
    EXPECT_EQ(absent.GetToolboxFileSpec(&location), fnfErr);
}

TEST_F(Files, DatesComeFromTheFileInUtc) {
    folder_.Write("dated.xyz", "d");
    // 2001-02-03 04:05:06 written, 1999-12-31 23:59:59 read (UTC).
    std::tm written{6, 5, 4, 3, 1, 101, 0, 0, 0, 0, nullptr};
    // In std::tm months count from 0 and years from 1900, so month 11 and year 99 mean December
    // 1999.
    std::tm read{59, 59, 23, 31, 11, 99, 0, 0, 0, 0, nullptr};
    // utimensat takes the access time first and the modification time second. The two differ in
    // all parts, so a mix-up would show.
    timespec times[2] = {{timegm(&read), 0}, {timegm(&written), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("dated.xyz").c_str(), times, 0), 0);

    DiskFile file(Path("dated.xyz").c_str(), 0, 0);
    DateValue date;
    TimeValue time;
    file.GetModificationDate(&date, &time);
    EXPECT_EQ(date.Get().day, 3);
    EXPECT_EQ(date.Get().month, 2);
    EXPECT_EQ(date.Get().year, 2001);
    // Times are seconds since midnight: 4 * 3600 + 5 * 60 + 6 = 14706.
    EXPECT_EQ(time.GetLong(-1), 4 * 3600 + 5 * 60 + 6);
    file.GetAccessDate(&date, &time);
    EXPECT_EQ(date.Get().year, 1999);
    EXPECT_EQ(time.GetLong(-1), 23 * 3600 + 59 * 60 + 59);
    constexpr int64_t kFileTimeOf1970 = 116444736000000000;
    // The stamp counts in 100-nanosecond steps, hence ten million per second on top of the value
    // for 1970.
    EXPECT_EQ(file.GetModificationStamp(), kFileTimeOf1970 + int64_t(timegm(&written)) * 10000000);

    DiskFile gone(Path("gone.xyz").c_str(), 0, 0);
    // date and time still hold the 1999 values here, so the zeros prove that a missing file clears
    // both and does not leave them untouched.
    gone.GetCreationDate(&date, &time);
    EXPECT_EQ(date.Get().year, 0);
    EXPECT_EQ(time.GetLong(-1), 0);
    EXPECT_EQ(gone.GetModificationStamp(), 0);
}

} // namespace
