/*
 * Exercises the Win32 file calls against a real temporary folder, comparing return values and
 * last-error codes with what is then on disk. The fixture gives each test its own folder and
 * checks that the count of kernel handles returns to its starting value, so every handle opened
 * has to be closed. Open and FindAll wrap the two commonest calls. Last-error checks must directly
 * follow the call they judge, since a later call may replace the code. Results are often confirmed
 * through POSIX calls or the folder's own Read, not only through the layer being tested.
 */
#include "platform/win32/FileFind.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace win32;

namespace {

// The caller owns the handle and must close it, or the fixture's handle count will not balance at
// the end of the test.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                       FILE_FLAG_RANDOM_ACCESS, nullptr);
}

// Collects the matches in the order the search delivers them, which the ordering tests rely on. No
// match gives an empty list.
std::vector<std::string> FindAll(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    // A failed first call leaves no search handle, so there is nothing to close on this path.
    if (h == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // Read before FindClose, which might change the code. It shows that the loop ended because the
    // matches ran out and not through some other failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    return names;
}

// Gives each test a fresh folder and balances the handle count around it. The folder is a member,
// so it is still there during TearDown and goes only with the fixture object.
class Files : public ::testing::Test {
protected:
    void SetUp() override { handlesBefore = CountKernelHandles(); }
    void TearDown() override {
        ResetFiles();
        EXPECT_EQ(CountKernelHandles(), handlesBefore);
    }
    TempFolder dir;
    int handlesBefore = 0;
};

TEST_F(Files, FailuresAnswerTheWin32Numbers) {
    dir.Write("there.txt", "x");
    mkdir((dir / "full").c_str(), 0700);
    dir.Write("full/inside", "y");
    auto failed = [](HANDLE h) { return h == INVALID_HANDLE_VALUE; };
    // The call is kept as a function, not as a result, so that it runs inside the loop after the
    // last error has been cleared.
    struct Case {
        const char* what;
        std::function<bool()> fails;
        DWORD error;
    };
    // The lambdas capture by reference and run later, so failed has to live as long as this table.
    // The cases share the files made above; since every call must fail, none disturbs the next.
    std::vector<Case> cases = {
        {"open missing file",
         [&] { return failed(Open(dir / "none", GENERIC_READ, OPEN_EXISTING)); },
         ERROR_FILE_NOT_FOUND},
        {"open in missing folder",
         [&] { return failed(Open(dir / "nofolder/x", GENERIC_READ, OPEN_EXISTING)); },
         ERROR_PATH_NOT_FOUND},
        {"create new over existing",
         [&] { return failed(Open(dir / "there.txt", GENERIC_WRITE, CREATE_NEW)); },
         ERROR_FILE_EXISTS},
        {"attributes of missing",
         [&] { return GetFileAttributesA((dir / "none").c_str()) == INVALID_FILE_ATTRIBUTES; },
         ERROR_FILE_NOT_FOUND},
        {"make existing folder", [&] { return !CreateDirectoryA((dir / "full").c_str(), nullptr); },
         ERROR_ALREADY_EXISTS},
        {"make folder in missing folder",
         [&] { return !CreateDirectoryA((dir / "a/b").c_str(), nullptr); }, ERROR_PATH_NOT_FOUND},
        {"remove full folder", [&] { return !RemoveDirectoryA((dir / "full").c_str()); },
         ERROR_DIR_NOT_EMPTY},
        {"delete a folder as a file", [&] { return !DeleteFileA((dir / "full").c_str()); },
         ERROR_ACCESS_DENIED},
        {"delete missing", [&] { return !DeleteFileA((dir / "none").c_str()); },
         ERROR_FILE_NOT_FOUND},
        {"move onto existing",
         [&] { return !MoveFileA((dir / "full/inside").c_str(), (dir / "there.txt").c_str()); },
         ERROR_ALREADY_EXISTS},
        {"find in missing folder",
         [&] { return failed(FindFirstFileA((dir / "nofolder/*").c_str(), nullptr)); },
         ERROR_PATH_NOT_FOUND},
        {"find without match",
         [&] { return failed(FindFirstFileA((dir / "*.zip").c_str(), nullptr)); },
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a call that failed but set no code could pass on the code left by the case
        // before it.
        SetLastError(0);
        EXPECT_TRUE(c.fails());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The refused create, delete and move must not have emptied, removed or replaced either file.
    EXPECT_EQ(dir.Read("there.txt"), "x");
    EXPECT_EQ(dir.Read("full/inside"), "y");
}

TEST_F(Files, OpenAlwaysReportsAnExistingFile) {
    HANDLE h = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // OPEN_ALWAYS succeeds whether or not the file was there, so the last error is the only sign:
    // zero for a file just created, ERROR_ALREADY_EXISTS for one found. A successful create must
    // therefore clear any older code.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
    h = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    // Closing the same handle twice must be noticed, not taken as success.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, ReadOnlyFileRefusesWriteAccess) {
    dir.Write("ro", "data");
    chmod((dir / "ro").c_str(), 0444);
    EXPECT_EQ(Open(dir / "ro", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The attribute follows the file's mode: 0444 has no write permission.
    EXPECT_TRUE(GetFileAttributesA((dir / "ro").c_str()) & FILE_ATTRIBUTE_READONLY);
    HANDLE h = Open(dir / "ro", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Starts at 1 so that the zero checked below must have been stored by WriteFile.
    DWORD done = 1;
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    CloseHandle(h);
}

TEST_F(Files, ReadWriteSeekAndLength) {
    HANDLE h = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    // Overwrites in place: 0123456789 becomes 01abc56789 and the length stays 10.
    EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    // Three before the end of ten is offset 7, so the read below gets 3 bytes although it asks for
    // 16.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
    char buffer[16] = {};
    EXPECT_TRUE(ReadFile(h, buffer, 16, &done, nullptr));
    EXPECT_EQ(done, 3u);
    EXPECT_TRUE(ReadFile(h, buffer, 16, &done, nullptr)); // at the end: success, nothing read
    EXPECT_EQ(done, 0u);
    // From offset 10, moving back 20 would give -10. The call refuses and leaves the pointer
    // alone, as the query two lines down confirms.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u); // unchanged
    // Past the end and cut there: the file grows with zeros.
    EXPECT_EQ(SetFilePointer(h, 12, nullptr, FILE_BEGIN), 12u);
    // SetEndOfFile makes the pointer's position the new length, so it extends the file here and
    // cuts it to 4 bytes further down.
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 12u);
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_TRUE(FlushFileBuffers(h));
    // 64-bit distances.
    LONG high = 1;
    // The high half is both input and output: 1 above a low half of 0 means an offset of 4 GiB.
    // Moving there does not lengthen the file, since only a write or SetEndOfFile would.
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);
    EXPECT_EQ(high, 1);
    high = 0;
    EXPECT_EQ(SetFilePointer(h, 1, &high, FILE_BEGIN), 1u);
    CloseHandle(h);
    // What remains is the first four bytes of 01abc56789.
    EXPECT_EQ(dir.Read("f"), "01ab");
}

TEST_F(Files, PathsTakeBackslashesPrefixesAndAnyCaseOfAUniqueName) {
    mkdir((dir / "Data").c_str(), 0700);
    dir.Write("Data/Report.TXT", "r");
    // Differs from the disk in its separators and in the case of the folder and the file. It
    // resolves because only one entry matches at each step.
    std::string windowsForm = dir.path() + "\\data\\report.txt";
    HANDLE h = Open(windowsForm, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    std::u16string wide = u"\\\\?\\";
    for (char c : dir.path() + "/DATA/report.txt")
        wide += char16_t(c);
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    // The exact name wins; two names differing only in case leave no fallback.
    dir.Write("Data/report.txt", "exact");
    // The folder now holds Report.TXT, report.txt and REPORT.txt, which are equal once case is
    // ignored.
    dir.Write("Data/REPORT.txt", "other");
    h = Open(dir / "Data/report.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    DWORD done = 0;
    ReadFile(h, buffer, 8, &done, nullptr);
    EXPECT_EQ(std::string(buffer, done), "exact");
    CloseHandle(h);
    // No entry is spelled this way and three match without case, so the open must fail instead of
    // picking one.
    EXPECT_EQ(Open(dir / "Data/rePort.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Code page 1252 text reaches the disk as UTF-8 and comes back as 1252.
    std::string ansiName = dir.path() + "/caf\xE9";
    h = Open(ansiName, GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(dir.Read("caf\xC3\xA9"), "");
    struct stat st;
    // Confirms that the file exists under its UTF-8 name, where the single byte E9 has become C3
    // A9.
    EXPECT_EQ(stat((dir / "caf\xC3\xA9").c_str(), &st), 0);
    EXPECT_EQ(FindAll(dir / "caf*"), std::vector<std::string>{"caf\xE9"});
}

TEST_F(Files, MacintoshInformationLivesInAnExtendedAttribute) {
    dir.Write("doc", "body");
    if (setxattr((dir / "doc").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    // The part after the colon names a stream of doc, not a separate file.
    std::string stream = dir / "doc:AFP_AfpInfo";
    HANDLE h = Open(stream, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    uint8_t record[60] = {'A', 'F', 'P', 0, 0, 0, 1, 0};
    // Type and creator take four bytes each from offset 16: TEXT, then QZ01.
    std::memcpy(record + 16, "TEXTQZ01", 8);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, record, 60, &done, nullptr));
    CloseHandle(h);
    uint8_t stored[64];
    // The attribute's name is the stream's name behind "user.". The buffer is larger than the
    // record, so surplus bytes would show in the returned length.
    ASSERT_EQ(getxattr((dir / "doc").c_str(), "user.AFP_AfpInfo", stored, sizeof stored), 60);
    EXPECT_EQ(std::memcmp(stored, record, 60), 0);
    EXPECT_EQ(dir.Read("doc"), "body");
    // Reopened: it existed; change the creator in place and cut after it.
    h = Open(stream, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    uint8_t back[60];
    EXPECT_TRUE(ReadFile(h, back, 60, &done, nullptr));
    EXPECT_EQ(done, 60u);
    EXPECT_EQ(std::memcmp(back + 16, "TEXTQZ01", 8), 0);
    // Offset 20 is 16 plus the four bytes of the type. Writing four more leaves the pointer at 24,
    // which is where SetEndOfFile cuts.
    SetFilePointer(h, 20, nullptr, FILE_BEGIN);
    WriteFile(h, "ABCD", 4, &done, nullptr);
    SetEndOfFile(h);
    EXPECT_EQ(GetFileSize(h, nullptr), 24u);
    CloseHandle(h);
    ASSERT_EQ(getxattr((dir / "doc").c_str(), "user.AFP_AfpInfo", stored, sizeof stored), 24);
    EXPECT_EQ(std::memcmp(stored + 16, "TEXTABCD", 8), 0);
    // A stream of a missing file is path trouble, not a name problem.
    EXPECT_EQ(Open(dir / "none:AFP_AfpInfo", GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, NoExtendedAttributesReadsAsNoNamedStreams) {
    dir.Write("doc", "body");
    // Makes the layer act as though the file system kept no attributes. Even OPEN_ALWAYS must then
    // refuse the stream, and with a code about the name, unlike the one for a missing file.
    SetExtendedAttributesAvailable(false);
    EXPECT_EQ(Open(dir / "doc:AFP_AfpInfo", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(dir.Read("doc"), "body");
}

TEST_F(Files, SearchesListDotsFirstThenNamesIgnoringCase) {
    mkdir((dir / "empty").c_str(), 0700);
    // An empty folder still lists its two dot entries, so a search for everything there does not
    // fail.
    EXPECT_EQ(FindAll(dir / "empty/*.*"), (std::vector<std::string>{".", ".."}));
    dir.Write("b.txt", "");
    dir.Write("A.TXT", "");
    dir.Write("noext", "");
    dir.Write(".hidden", "");
    // Upper and lower case match alike, and A.TXT sorts before b.txt because case is ignored. The
    // dot entries do not fit this pattern, so they are left out.
    EXPECT_EQ(FindAll(dir / "*.txt"), (std::vector<std::string>{"A.TXT", "b.txt"}));
    EXPECT_EQ(FindAll(dir / "*.*"),
              (std::vector<std::string>{".", "..", ".hidden", "A.TXT", "b.txt", "empty", "noext"}));
    // The question mark stands for one character, which rules out longer names.
    EXPECT_EQ(FindAll(dir / "?.t*"), (std::vector<std::string>{"A.TXT", "b.txt"}));
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir / "em*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    h = FindFirstFileA((dir / ".h*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A leading dot in the name is reported as the hidden attribute.
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    FindClose(h);
    std::u16string wide = u"\\\\?\\";
    for (char c : dir.path() + "\\b.*")
        wide += char16_t(c);
    WIN32_FIND_DATAW wdata;
    h = FindFirstFileW(wide.c_str(), &wdata);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(wdata.cFileName), u"b.txt");
    // Only b.txt fits, so the second step must end the search.
    EXPECT_FALSE(FindNextFileW(h, &wdata));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
}

TEST_F(Files, TimesConvertBetweenFormsInUtc) {
    SYSTEMTIME st{};
    // The cast to a const reference lets the address of the temporary be taken; it lives until the
    // end of this statement. The 5000000 nanoseconds are the 5 milliseconds checked below.
    ASSERT_TRUE(FileTimeToSystemTime(&(const FILETIME&)FileTimeFromUnix(946684800, 5000000), &st));
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 6); // a Saturday
    EXPECT_EQ(st.wMilliseconds, 5);
    // The third member is the day of the week. It is given as 0 and comes back as 4, so it is
    // worked out from the date and not carried through.
    SYSTEMTIME leap{2024, 2, 0, 29, 23, 59, 58, 999};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(back.wSecond, 58);
    EXPECT_EQ(back.wMilliseconds, 999);
    // 2023 is no leap year, so 29 February must be refused instead of rolling over to 1 March.
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    // A file's write time matches its status.
    dir.Write("f", "x");
    struct stat s;
    stat((dir / "f").c_str(), &s);
    // An access of 0 asks for neither reading nor writing, which is enough to query the times.
    HANDLE h = Open(dir / "f", 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME write;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
    // FILETIME counts units of 100 nanoseconds. Sending the status time through the same
    // conversion makes both sides round alike.
    FILETIME expected = FileTimeFromUnix(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    EXPECT_EQ(write.dwLowDateTime, expected.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, expected.dwHighDateTime);
    CloseHandle(h);
    std::u16string wide;
    for (char c : dir / "f")
        wide += char16_t(c);
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 1u);
    EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, expected.dwLowDateTime);
}

TEST_F(Files, FoldersAndFullPaths) {
    char saved[4096];
    // The current directory belongs to the whole process, so it is saved here and put back before
    // the folder is removed.
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ASSERT_TRUE(CreateDirectoryA((dir / "sub").c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA((dir / "SUB").c_str()));
    char buffer[4096];
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // The folder was entered as SUB but is reported as it is spelled on disk.
    EXPECT_EQ(std::string(buffer, n), dir / "sub");
    // On success the result leaves out the terminator; when the buffer is too small it includes
    // it, hence n + 1.
    EXPECT_EQ(GetCurrentDirectoryA(3, buffer), n + 1); // too small: the size needed
    LPSTR part = nullptr;
    // Neither x nor y.txt exists: the dots are resolved in the text alone. part points into
    // buffer, so it is valid only until buffer is reused.
    n = GetFullPathNameA("x\\..\\y.txt", sizeof buffer, buffer, &part);
    EXPECT_EQ(std::string(buffer, n), dir / "sub/y.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "y.txt");
    // A relative name is looked for in the current directory and nowhere else.
    EXPECT_EQ(SearchPathA(nullptr, "y.txt", nullptr, sizeof buffer, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SearchPathA(nullptr, "sh", nullptr, sizeof buffer, buffer, nullptr), 0u);
    dir.Write("sub/y.txt", "");
    // The extension is added because the name has none; Y.txt then finds y.txt without regard to
    // case.
    n = SearchPathA(nullptr, "Y", ".txt", sizeof buffer, buffer, nullptr);
    EXPECT_EQ(std::string(buffer, n), dir / "sub/y.txt");
    n = SearchPathA(dir.path().c_str(), "sub\\y.txt", nullptr, sizeof buffer, buffer, nullptr);
    EXPECT_EQ(std::string(buffer, n), dir / "sub/y.txt");
    ASSERT_TRUE(SetCurrentDirectoryA(saved));
    EXPECT_FALSE(SetCurrentDirectoryA((dir / "none").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(DeleteFileA((dir / "sub/y.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA((dir / "sub").c_str()));
}

TEST_F(Files, FreeSpaceAndProgramPath) {
    // The path asked about below does not exist, nor does its folder, and the call must still
    // answer for the disk.
    DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(
        GetDiskFreeSpaceA((dir / "missing/file").c_str(), &sectors, &bytes, &freeClusters, &total));
    EXPECT_EQ(bytes, 512u);
    EXPECT_GT(sectors, 0u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeClusters, total);
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES);
    char tiny[4];
    // The path is cut to three characters and a terminator; the last error shows that it was cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), 3u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

} // namespace
