// The language reference's example application, followed word for word: the
// description the page shows is built by the application builder and run
// headless by the program, which must show exactly the alerts the page says
// it shows and end in order. A page whose example drifts from what the
// language does fails here.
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

TEST(LanguageExamples, TheExampleApplicationShowsWhatThePageSaysAndEndsInOrder) {
    std::vector<std::string> blocks = FencedBlocks(Read(fs::path(QZ_SOURCE_DIR) / "docs" / "language.md"));
    size_t at = 0;
    while (at < blocks.size() && blocks[at].rfind("structure ", 0) != 0) ++at;
    ASSERT_LT(at + 1, blocks.size()) << "the page shows no application and what it shows";

    fs::path folder = fs::temp_directory_path() / ("qz_language_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "config");
    setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
    std::ofstream(folder / "try.txt") << blocks[at];
    std::string build = std::string(QZ_APPBUILD) + " " + (folder / "try.txt").string() + " " +
                        (folder / "try").string() + " 2>" + (folder / "build.txt").string();
    ASSERT_EQ(Status(std::system(build.c_str())), 0) << Read(folder / "build.txt");
    std::string run = std::string(QZ_ENGINE) + " --headless " + (folder / "try" / "Try.QZB").string() +
                      " >/dev/null 2>" + (folder / "run.txt").string();
    EXPECT_EQ(Status(std::system(run.c_str())), 0) << Read(folder / "run.txt");
    EXPECT_EQ(Read(folder / "run.txt"), blocks[at + 1]);
    unsetenv("QZ_CONFIG_DIR");
    fs::remove_all(folder);
}

} // namespace
