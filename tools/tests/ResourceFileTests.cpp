// The compiler's file paths, through the toolbox resource manager: compile
// then load, dump then compile, and a faulty source stopping the compiler.
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tools/rescomp/ResourceDump.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a caller comparing two files must also check that something was read.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Gives every test here a folder of its own, made before the test body and removed after it, so
// that a file left by one test cannot satisfy the checks of another.
class CompiledResourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and process id together keep tests apart even when several processes share
        // the same temporary directory.
        folder = fs::path(::testing::TempDir()) /
                 (std::string("rescomp_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(getpid()));
        // A run that ended before TearDown can leave a folder behind, and process ids are reused.
        // Removing a folder that does not exist is no error, so this needs no check.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function returning a set. After a failed parse the test goes on with whatever the set holds.
    // The name "sample.txt" serves for messages; no such file is read.
    ResourceSourceSet Parse(const std::string& text) {
        ResourceSourceSet set;
        std::string error;
        EXPECT_TRUE(ParseResourceSource(text, "sample.txt", set, error)) << error;
        return set;
    }

    fs::path folder;
};

// Resources of the types the manager converts itself, of a type it does not
// know, with and without names and attributes, and empty data.
const char kSample[] = R"(type 'ZZZZ'
resource 'STR#' 31999 "Messages" purgeable
    string "First"
    string "Second, with é"
end
resource 'STR#' 129
    hex 00 05 02 41   # a list whose count runs past its data
end
resource 'PAT#' 1
    u16 2
    hex 0102030405060708 1112131415161718
end
resource 'PICT' 2 "Picture"
    u16 30 0 0 10 20
    hex 0011 02FF 0C00 FFFF
end
resource 'pltt' 3
    u16 1 0 0 0 0 0 0 0
    u16 0xFFFF 0 0 2 0 0 0 0
end
resource 'TEXT' 4 locked preload
    chars "Line one\r" "Line two"
end
resource 'ZZZZ' -5 "unknown" 0x81
    u32 0xDEADBEEF
end
resource 'CUST' 6
end
)";

TEST_F(CompiledResourceFiles, CompiledResourcesLoadBackWhole) {
    ResourceSourceSet set = Parse(kSample);
    fs::path file = folder / "sample.RSR";
    std::string error;
    ASSERT_TRUE(WriteResourceFile(file, set.resources, error)) << error;

    std::vector<SourceResource> loaded;
    ASSERT_TRUE(ReadResourceFile(file, loaded, error)) << error;
    // With equal counts, and no type and id given twice in the sample, finding each expected
    // resource below also rules out extra ones.
    ASSERT_EQ(loaded.size(), set.resources.size());
    for (const SourceResource& expected : set.resources) {
        // The search goes by type and id, so the test does not depend on the order in which the
        // file returns its resources.
        const SourceResource* found = nullptr;
        for (const SourceResource& r : loaded)
            if (r.type == expected.type && r.id == expected.id) found = &r;
        ASSERT_NE(found, nullptr) << FormatResType(expected.type) << " " << expected.id;
        EXPECT_EQ(found->name, expected.name);
        EXPECT_EQ(found->attributes, expected.attributes);
        // The bytes must match even for malformed data: 'STR#' 129 claims 5 items, then gives a
        // string length of 2 with one byte after it.
        EXPECT_EQ(found->data, expected.data) << FormatResType(expected.type);
    }

    // Through the manager's own calls: the string list comes in host order.
    int16_t refNum = TbxOpenResFile(file.c_str());
    ASSERT_GE(refNum, 1);
    Handle list = TbxGet1Resource(MakeFourCharCode("STR#"), 31999);
    ASSERT_NE(list, 0u);
    int16_t count = 0;
    // Copies two bytes into a native integer without converting them. On a little-endian machine
    // the file's bytes 00 02 would read as 512, so the 2 expected next shows that the manager has
    // swapped the count.
    std::memcpy(&count, TbxDeref(list), 2);
    EXPECT_EQ(count, 2);
    // A length byte and at most 255 characters fit exactly in 256 bytes.
    uint8_t text[256];
    TbxGetIndString(text, 31999, 2);
    // The first byte is the length, here 14. The é takes two bytes in the UTF-8 source but becomes
    // the single Mac Roman byte 0x8E.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Second, with \x8E");
    int16_t id = 0;
    ResType type = 0;
    uint8_t name[256];
    TbxGetResInfo(list, &id, &type, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Messages");
    // The changed bit is masked out, so this compares the attributes given in the source and not
    // whether the manager has marked the handle as changed.
    EXPECT_EQ(TbxGetResAttrs(list) & ~resChanged, resPurgeable);
    TbxCloseResFile(refNum);
}

TEST_F(CompiledResourceFiles, DumpThenCompileIsByteIdentical) {
    ResourceSourceSet set = Parse(kSample);
    std::string error;
    // Every source of the engine's file, besides the sample.
    for (const fs::directory_entry& entry : fs::directory_iterator(QZ_RESOURCE_SOURCES))
        if (entry.path().extension() == ".txt") {
            // Each call adds to the set that already holds the sample. The order of a directory
            // listing is unspecified, which is why the test compares two files made in the same
            // run and not a stored image.
            ASSERT_TRUE(ParseResourceSourceFile(entry.path(), set, error)) << error;
        }
    // Runs once, after the last source is in the set and before the file is written; the dump read
    // back below goes through the same steps in the same order.
    ASSERT_TRUE(CompleteResourceSources(set, error)) << error;
    fs::path first = folder / "first.RSR", second = folder / "second.RSR";
    ASSERT_TRUE(WriteResourceFile(first, set.resources, error)) << error;

    std::vector<SourceResource> loaded;
    ASSERT_TRUE(ReadResourceFile(first, loaded, error)) << error;
    std::string text = FormatResourceSource(loaded);
    // The leading line break ties the match to the start of a line. The text quotes one particular
    // graph, so a change to syntax 12 in the engine's sources must be made here too.
    EXPECT_NE(text.find("\nsyntax 12 Substring\n    node textOrString alt end transition 0 more next 2"),
              std::string::npos)
        << "the command graphs dump as syntax blocks";
    ResourceSourceSet again;
    ASSERT_TRUE(ParseResourceSource(text, "dump.txt", again, error)) << error;
    ASSERT_TRUE(CompleteResourceSources(again, error)) << error;
    ASSERT_TRUE(WriteResourceFile(second, again.resources, error)) << error;
    std::string a = ReadAll(first), b = ReadAll(second);
    // Two unreadable files would both come back empty and compare equal; the minimum size rules
    // that out.
    EXPECT_GT(a.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps the binary contents of both files out of the failure
    // message.
    EXPECT_TRUE(a == b) << "the recompiled dump differs from the first file";
}

// The command line: a faulty source stops with its file and line and leaves
// no output file, not even an older one.
TEST_F(CompiledResourceFiles, CompilerStopsOnAFaultySource) {
    fs::path good = folder / "good.txt", bad = folder / "bad.txt", out = folder / "out.RSR";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // compiler starts.
    std::ofstream(good) << "resource 'CUST' 0\n    u16 1\nend\n";
    std::ofstream(bad) << "resource 'CUST' 1\n    u16 1\n    u16 0x1G\nend\n";
    fs::path log = folder / "log.txt";
    // The command ends with the good source, so it runs alone as it stands, and appending another
    // path makes that a second source.
    std::string run = std::string(QZ_RESCOMP) + " -o " + out.string() + " " + good.string();
    ASSERT_EQ(std::system((run + " 2>" + log.string()).c_str()), 0) << ReadAll(log);
    // The output must exist now, or its absence after the faulty run would prove nothing.
    ASSERT_TRUE(fs::exists(out));

    int status = std::system((run + " " + bad.string() + " 2>" + log.string()).c_str());
    EXPECT_NE(status, 0);
    // The whole log is compared, so a second message would fail the test. The bad number stands on
    // the third line of its file, after the resource line and a good field.
    EXPECT_EQ(ReadAll(log), bad.string() + ":3: bad number '0x1G'\n");
    EXPECT_FALSE(fs::exists(out));

    // Dumping the good file prints it back as source.
    ASSERT_EQ(std::system((run + " 2>" + log.string()).c_str()), 0);
    fs::path text = folder / "dump.txt";
    ASSERT_EQ(
        std::system(
            (std::string(QZ_RESCOMP) + " --dump " + out.string() + " -o " + text.string()).c_str()),
        0);
    // The field widths are not kept in the compiled data, so the u16 1 comes back as the two hex
    // bytes 00 01.
    EXPECT_EQ(ReadAll(text), "resource 'CUST' 0\n    hex 00 01\nend\n\n");
}

// The command line: help on stdout; each fault one stderr line naming the file
// with the reason in words, and a status that tells usage (2) from files (1).
TEST_F(CompiledResourceFiles, CommandLineNamesTheFileAndTheReason) {
    fs::path good = folder / "good.txt", junk = folder / "junk.RSR", sub = folder / "sub";
    std::ofstream(good) << "resource 'CUST' 0\n    u16 1\nend\n";
    std::ofstream(junk) << "not a resource file";
    fs::create_directories(sub);
    const std::string f = folder.string() + "/";
    // The arguments are pasted into a shell command, so a case may carry a redirection of its own.
    // An empty firstErrorLine means that nothing may be written to stderr.
    struct Case {
        std::string arguments;
        int status;
        std::string firstErrorLine;
    } cases[] = {
        {"--help", 0, ""},
        {"--help >/dev/full", 1, "rescomp: standard output: cannot write: No space left on device"},
        {"-x", 2, "rescomp: unknown option '-x'"},
        {"-o", 2, "rescomp: -o needs a file name"},
        {"-o " + f + "out.RSR", 2, "rescomp: no source files given"},
        {"-o " + f + "out.RSR " + f + "missing.txt", 1,
         f + "missing.txt: No such file or directory"},
        {"-o " + f + "out.RSR " + f + "sub", 1, f + "sub: Is a directory"},
        {"-o " + f + "none/out.RSR " + good.string(), 1,
         f + "none/out.RSR: cannot create: No such file or directory"},
        {"--dump " + f + "missing.RSR", 1, f + "missing.RSR: No such file or directory"},
        {"--dump " + f + "sub", 1, f + "sub: Is a directory"},
        {"--dump " + junk.string(), 1,
         junk.string() + ": not a resource file (its header or map is damaged)"},
    };
    fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    for (const Case& c : cases) {
        std::string run = std::string(QZ_RESCOMP) + " " + c.arguments;
        // With two redirections of stdout the shell lets the last one win, so adding this to the
        // /dev/full case would hide the write failure it tests.
        if (c.arguments.find('>') == std::string::npos) run += " >" + out.string();
        int status = std::system((run + " 2>" + err.string()).c_str());
        // WEXITSTATUS has a meaning only after a normal exit; a compiler killed by a signal stops
        // the test here.
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
        std::string errors = ReadAll(err);
        // Without a line break find gives npos and substr takes the whole text, which covers the
        // empty stderr of plain help. Later lines are not compared.
        EXPECT_EQ(errors.substr(0, errors.find('\n')), c.firstErrorLine) << c.arguments;
        if (c.status == 0) {
            // Searching backwards from position 0 can match only at the start, so this tests how
            // the output begins.
            EXPECT_EQ(ReadAll(out).rfind("Usage: rescomp", 0), 0u) << c.arguments;
        }
    }
    // Several cases name this path as output and fail; none may leave a file there.
    EXPECT_FALSE(fs::exists(folder / "out.RSR"));
}

} // namespace
