/*
 * Checks how the temporary folder is found from TMPDIR and how private folders are made inside it
 * and deleted with their contents. The fixture points the tests at a scratch directory and
 * restores the environment afterwards, because TMPDIR is shared by the whole process.
 */
#include "platform/toolbox/Files.h"
#include "platform/toolbox/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Folders are known by number, so the path is found by naming a file "f" in the folder and taking
// the parent of its path.
std::string FolderPath(int16_t volume, int32_t id) {
    FSSpec location;
    TbxFSMakeFSSpec(volume, id, reinterpret_cast<const uint8_t*>("\x01" "f"), &location);
    return fs::path(TbxFSpPath(&location)).parent_path().string();
}

class TemporaryFolders : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        saved = old ? old : "";
        // Kept apart from the value so that an unset TMPDIR is unset again, not left as an empty
        // string.
        hadTmpdir = old != nullptr;
        base = fs::temp_directory_path() / ("qz-tmpfolder-" + std::to_string(getpid()));
        fs::create_directories(base);
    }
    void TearDown() override {
        if (hadTmpdir) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::remove_all(base);
    }
    std::string saved;
    bool hadTmpdir = false;
    fs::path base;
};

TEST_F(TemporaryFolders, TheSystemFolderFollowsTmpdir) {
    int16_t volume = 0;
    int32_t id = 0;
    setenv("TMPDIR", base.c_str(), 1);
    ASSERT_EQ(TbxGetTemporaryFolder(&volume, &id), noErr);
    EXPECT_EQ(volume, kToolboxVolume);
    EXPECT_EQ(fs::canonical(FolderPath(volume, id)), fs::canonical(base));
    // A directory that does not exist is passed over for /tmp.
    setenv("TMPDIR", (base / "missing").c_str(), 1);
    ASSERT_EQ(TbxGetTemporaryFolder(&volume, &id), noErr);
    EXPECT_EQ(FolderPath(volume, id), "/tmp");
}

TEST_F(TemporaryFolders, PrivateFoldersAreOwnAndUnique) {
    setenv("TMPDIR", base.c_str(), 1);
    int16_t volume = 0;
    int32_t parent = 0, first = 0, second = 0;
    ASSERT_EQ(TbxGetTemporaryFolder(&volume, &parent), noErr);
    ASSERT_EQ(TbxCreatePrivateFolder(volume, parent, &first), noErr);
    ASSERT_EQ(TbxCreatePrivateFolder(volume, parent, &second), noErr);
    EXPECT_NE(first, second);
    std::string path = FolderPath(volume, first);
    EXPECT_EQ(fs::canonical(fs::path(path).parent_path()), fs::canonical(base));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TbxCreatePrivateFolder(volume, 987654, &first), dirNFErr);

    FSSpec file;
    // The literal is split because a hex escape would otherwise swallow the digit after it; 5 is
    // the name's length.
    TbxFSMakeFSSpec(volume, second, reinterpret_cast<const uint8_t*>("\x05" "1$1.x"), &file);
    ASSERT_EQ(TbxFSpCreate(&file, 0, 0, 0), noErr);
    std::string secondPath = FolderPath(volume, second);
    EXPECT_EQ(TbxDeleteFolderAndFiles(volume, second), noErr);
    EXPECT_FALSE(fs::exists(secondPath));
}

} // namespace
