// The applications the pages show, followed word for word: each description
// a page shows is built by the application builder and run headless by the
// program, which must write exactly what the page says it writes. A page
// whose example drifts from what the program does fails here.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fenced blocks of a Markdown page, in order.
std::vector<std::string> FencedBlocks(const std::string& page) {
    std::vector<std::string> blocks;
    std::istringstream in(page);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside) blocks.push_back(block);
            block.clear();
            inside = !inside;
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

int Status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A folder of its own for the applications a test builds, with the
// program's settings inside it.
class PageExample : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qz_page_example_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QZ_CONFIG_DIR");
        fs::remove_all(folder);
    }

    // The fenced blocks of the page from its first one that begins with
    // `start`: that block and those after it.
    static std::vector<std::string> BlocksFrom(const fs::path& page, const std::string& start) {
        std::vector<std::string> blocks = FencedBlocks(Read(page));
        size_t at = 0;
        while (at < blocks.size() && blocks[at].rfind(start, 0) != 0) ++at;
        return std::vector<std::string>(blocks.begin() + std::ptrdiff_t(at), blocks.end());
    }

    // Builds the description as `name` (the builder's output folder).
    void Build(const std::string& description, const std::string& name) {
        std::ofstream(folder / (name + ".txt")) << description;
        std::string build = std::string(QZ_APPBUILD) + " " + (folder / (name + ".txt")).string() + " " +
                            (folder / name).string() + " 2>" + (folder / "build.txt").string();
        ASSERT_EQ(Status(std::system(build.c_str())), 0) << Read(folder / "build.txt");
    }

    // Runs the program headless on a structure; its exit status, with what
    // it wrote on stderr in `errors`.
    int Run(const fs::path& structure, std::string* errors) {
        std::string run = std::string(QZ_ENGINE) + " --headless " + structure.string() + " >/dev/null 2>" +
                          (folder / "run.txt").string();
        int status = Status(std::system(run.c_str()));
        *errors = Read(folder / "run.txt");
        return status;
    }

    fs::path folder;
};

TEST_F(PageExample, TheLanguagesExampleApplicationShowsWhatThePageSaysAndEndsInOrder) {
    std::vector<std::string> blocks = BlocksFrom(fs::path(QZ_SOURCE_DIR) / "docs" / "language.md", "structure ");
    ASSERT_GE(blocks.size(), 2u) << "the page shows no application and what it shows";
    ASSERT_NO_FATAL_FAILURE(Build(blocks[0], "try"));
    std::string errors;
    EXPECT_EQ(Run(folder / "try" / "Try.QZB", &errors), 0) << errors;
    EXPECT_EQ(errors, blocks[1]);
}

// The README's users example, run twice as it says, writes what it shows;
// once the Designer has a password, a headless start ends at the log-in it
// cannot answer and says so.
TEST_F(PageExample, TheReadmesUsersAreMadeKeptAndTheirLogInEndsAHeadlessStart) {
    std::vector<std::string> blocks = BlocksFrom(fs::path(QZ_SOURCE_DIR) / "README.md", "structure Staff");
    ASSERT_GE(blocks.size(), 3u) << "the README shows no users example and what its runs write";
    ASSERT_NO_FATAL_FAILURE(Build(blocks[0], "staff"));
    std::string errors;
    EXPECT_EQ(Run(folder / "staff" / "Staff.QZB", &errors), 0) << errors;
    EXPECT_EQ(errors, blocks[1]);
    EXPECT_EQ(Run(folder / "staff" / "Staff.QZB", &errors), 0) << errors;
    EXPECT_EQ(errors, blocks[2]);

    ASSERT_NO_FATAL_FAILURE(Build("structure Locked\n\ntable Notes\nfield Text alpha 40\n\n"
                                  "method Startup\n"
                                  "  $kari:=SetUserProperties(-1;\"Kari\";\"\";\"\";0;!00/00/00!)\n"
                                  "  SetUserProperties(1;\"Designer\";\"\";\"secret\";0;!00/00/00!)\n"
                                  "  QuitEngineCommand\nend method\n",
                                  "locked"));
    EXPECT_EQ(Run(folder / "locked" / "Locked.QZB", &errors), 0) << errors;
    EXPECT_EQ(Run(folder / "locked" / "Locked.QZB", &errors), 1);
    EXPECT_NE(errors.find("the log-in was cancelled"), std::string::npos) << errors;
}

// What the README's plug-ins and files sections say is where they say: the
// shipped plug-in and the components beside the program, and a document a
// method names without a folder beside the structure, whichever folder the
// program was started from.
TEST_F(PageExample, TheReadmesPlugInsAndDocumentsAreWhereItSays) {
    const fs::path program = fs::path(QZ_ENGINE).parent_path();
    for (const char* file : {"WinQZX/blank.QZX", "WinQZX/blank.RSR", "NetWork/nettcp.so"})
        EXPECT_TRUE(fs::exists(program / file)) << file;

    ASSERT_NO_FATAL_FAILURE(Build("structure Notes\n\ntable Notes\nfield Text alpha 40\n\n"
                                  "method Startup\n"
                                  "  $doc:=CreateDocumentRef(\"note.txt\")\n"
                                  "  SendBytes($doc;\"hello\")\n"
                                  "  CloseDocumentRef($doc)\n"
                                  "  QuitEngineCommand\nend method\n",
                                  "notes"));
    fs::create_directories(folder / "elsewhere");
    const fs::path start = fs::current_path();
    fs::current_path(folder / "elsewhere");
    std::string errors;
    const int status = Run(folder / "notes" / "Notes.QZB", &errors);
    fs::current_path(start);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(Read(folder / "notes" / "note.txt"), "hello");
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "note.txt"));
}

} // namespace
