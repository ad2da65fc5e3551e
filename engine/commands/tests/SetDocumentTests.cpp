/*
 * Saves named sets to files with command 184, loads them with 185, and checks both the bytes on
 * disk and the sets that result. The fixture gives each process a temporary folder, where
 * documents come either from a save, which adds an extension to the name, or from bytes a test
 * writes by hand. Loads are judged by the OK variable, the last error and the number of records in
 * the set. The tests cover the document's size, bits beyond the document or the table, damaged
 * input, and a save that fails while replacing an existing document.
 */
#include "engine/commands/SetDocument.h"
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/NamedSets.h"
#include "engine/db/tests/RecordFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class SetDocumentTest : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("qz-sets-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DisposeExtensionTable();
        RecordCommandTest::TearDown();
    }
    std::string Path(const std::string& leaf) { return (folder / leaf).string(); }
    void Save(const std::string& set, const std::string& leaf) {
        RunWith(184, {[&] { AddValue(AlphaValue(set)); }, [&] { AddValue(AlphaValue(Path(leaf))); }});
    }
    void Load(const std::string& set, const std::string& leaf) {
        RunWith(185, {[&] { AddValue(AlphaValue(set)); }, [&] { AddValue(AlphaValue(Path(leaf))); }});
    }
    // The file a document of that leaf became (its extension added).
    std::string Written(const std::string& leaf) {
        // The dot after the leaf keeps a search for "all" from matching a name such as "allow.x".
        // The result is empty when no such file exists.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind(leaf + ".", 0) == 0) return entry.path().string();
        return "";
    }
    void Write(const std::string& leaf, const std::vector<uint8_t>& bytes) {
        std::ofstream(Path(leaf), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         std::streamsize(bytes.size()));
    }
    // Gives -1 for a set that does not exist, so a missing set can be told from an empty one. The
    // name is passed with a leading length byte and must fit in 255 characters.
    int32_t Count(const std::string& set) {
        int32_t n = -1;
        uint8_t name[256];
        name[0] = uint8_t(set.size());
        std::memcpy(name + 1, set.data(), set.size());
        InProcess([&] { n = FindNamedSet(name) ? CountRecordsInSet(name) : -1; });
        return n;
    }
    std::filesystem::path folder;
};

TEST_F(SetDocumentTest, AnEmptyTablesSetIsAHeaderAndTwoBitmapBytes) {
    RunWith(140, {[&] { AddValue(AlphaValue("Empty")); }});
    Save("Empty", "empty");
    EXPECT_EQ(Ok(), 1);
    ASSERT_FALSE(Written("empty").empty());
    // 8 header bytes plus 0 / 8 + 2 bitmap bytes.
    EXPECT_EQ(std::filesystem::file_size(Written("empty")), 10u);
}

TEST_F(SetDocumentTest, SetsReadBackAndKeepOnlyRecordsThatExist) {
    for (int32_t id = 1; id <= 5; ++id) NewOrder(id);
    RunWith(47);
    RunWith(116, {[&] { AddValue(AlphaValue("All")); }});
    Save("All", "all");
    // 117 is run on the set before the load, so the count of 5 below has to come from the file.
    RunWith(117, {[&] { AddValue(AlphaValue("All")); }});
    std::string written = Written("all");
    std::ifstream in(written, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8u + 5 / 8 + 2);
    EXPECT_EQ(bytes[7], 5); // the bit count, most significant byte first
    Load("All", std::filesystem::path(written).filename().string());
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Count("All"), 5);
    // Written for 3 records (stray bits beyond them), and for 16.
    Write("fewer", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 0xFF, 0xFF});
    // The first bitmap byte has eight bits set, but the header says 3, so just records 0 to 2 are
    // taken.
    Load("Fewer", "fewer");
    EXPECT_EQ(Count("Fewer"), 3);
    Write("more", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0xFF});
    // All 16 bits are set, but the table has five records and the other eleven bits are dropped.
    Load("More", "more");
    EXPECT_EQ(Count("More"), 5);
}

TEST_F(SetDocumentTest, DamagedDocumentsLoadAsEmptySetsWithOkZero) {
    for (int32_t id = 1; id <= 20; ++id) NewOrder(id);
    // The second document promises 20 bits, which take 20 / 8 + 2 = 4 bitmap bytes, and carries
    // one.
    std::vector<std::vector<uint8_t>> damaged = {
        {0x12, 0x9A, 0x00},                                      // random bytes, too short
        {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 20, 0xFF},             // truncated bitmap
        {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF}, // negative bit count
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        Write("bad" + std::to_string(i), damaged[i]);
        Load("Bad", "bad" + std::to_string(i));
        EXPECT_EQ(Ok(), 0) << i;
        EXPECT_NE(lastError, 0) << i;
        // 0 rather than -1: the refused load still leaves a set of that name, without records.
        EXPECT_EQ(Count("Bad"), 0) << i;
    }
}

TEST_F(SetDocumentTest, AFailedSaveKeepsTheDocumentItWouldHaveReplaced) {
    for (int32_t id = 1; id <= 20; ++id) NewOrder(id);
    RunWith(140, {[&] { AddValue(AlphaValue("Kept")); }});
    Save("Kept", "kept");
    ASSERT_EQ(Ok(), 1);
    std::string path = Written("kept");
    ASSERT_FALSE(path.empty());
    auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::vector<uint8_t> before = bytes();
    // The set now holds the 20 records instead of none, so a save that went through would change
    // the file's bytes and the comparison below would notice.
    RunWith(47);
    RunWith(116, {[&] { AddValue(AlphaValue("Kept")); }});
    // A save whose writing the disk refuses (here: a file size limit below
    // the document) fails as a whole and reports it.
    pid_t child = fork();
    if (child == 0) {
        // By default this signal ends the process when the limit is crossed. Ignored, it lets the
        // write fail with an error the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4 bytes is less than the 8 byte header alone.
        rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        Save("Kept", std::filesystem::path(path).filename().string());
        // Leaves without running TearDown, which would delete the folder the parent still has to
        // inspect. The verdict travels in the exit status.
        _exit(Ok() == 0 && lastError != 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save was not reported";
    EXPECT_EQ(bytes(), before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    // A leftover partial or temporary file would make this more than one.
    EXPECT_EQ(files, 1);
}

} // namespace
