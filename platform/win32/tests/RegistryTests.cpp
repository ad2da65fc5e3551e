/*
 * Checks a registry that is kept in a file, through the Win32 calls. The fixture points
 * QZ_CONFIG_DIR at a temporary folder before the test body runs, so the tests work on a file of
 * their own; ResetRegistry drops what is held in memory, so that a later open has to find its keys
 * in the file. Besides values and handles, the tests look at the file itself, at a change made by
 * another process, and at when the file is rewritten.
 */
#include "platform/win32/Registry.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace win32;

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("QZ_CONFIG_DIR");
        // Copied, since the pointer from getenv may not outlast the setenv below. hadOld keeps an
        // unset variable apart from an empty one, which TearDown must restore differently.
        saved = old ? old : "";
        hadOld = old != nullptr;
        setenv("QZ_CONFIG_DIR", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        if (hadOld)
            setenv("QZ_CONFIG_DIR", saved.c_str(), 1);
        else
            unsetenv("QZ_CONFIG_DIR");
        ResetRegistry();
    }
    std::vector<std::string> Names(HKEY key) {
        std::vector<std::string> names;
        char name[300];
        for (DWORD i = 0;; ++i) {
            // Both input and output: it goes in as the room in name and comes back as the length
            // without the NUL, so it must be set anew for each call.
            DWORD size = sizeof name;
            LONG r = RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(r, ERROR_SUCCESS);
            names.push_back(std::string(name, size));
        }
        return names;
    }
    TempFolder dir;
    std::string saved;
    bool hadOld = false;
};

const BYTE kEmpty[1] = {0};

TEST_F(Registry, ValuesRoundTripThroughTheFileInOrder) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QZ\\SharedMemory 6.7", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The third name has a tab, a percent sign and brackets, which a text file could take for its
    // own syntax; it must come back unchanged.
    for (const char* name : {"seg-b", "seg-a", "odd\tname%[x]"})
        EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, kEmpty, 1), ERROR_SUCCESS);
    DWORD number = 0x01020304;
    EXPECT_EQ(RegSetValueExA(key, "count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
              ERROR_SUCCESS);
    // The name differs only in case, so no fifth entry may appear: the list below still has seg-b
    // in its first place and spelling.
    EXPECT_EQ(RegSetValueExA(key, "SEG-B", 0, REG_SZ, kEmpty, 1), ERROR_SUCCESS); // same value
    RegCloseKey(key);
    struct stat st;
    ASSERT_EQ(stat(RegistryFilePath().c_str(), &st), 0);
    // Only the file's owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ResetRegistry();
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\qz\\sharedmemory 6.7", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(Names(key), (std::vector<std::string>{"seg-b", "seg-a", "odd\tname%[x]", "count"}));
    // Two bytes are too few for a DWORD: the call must say so and put the needed size, 4, in size.
    DWORD type = 0, size = 2;
    BYTE small[2];
    EXPECT_EQ(RegQueryValueExA(key, "count", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    DWORD back = 0;
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(back, number);
    // seg-b needs six characters with its NUL; the length reported back is 5, without it.
    char name[4];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(nameSize, 5u);
    EXPECT_EQ(RegDeleteValueA(key, "seg-b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "seg-b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Names(key), (std::vector<std::string>{"seg-a", "odd\tname%[x]", "count"}));
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_SZ, kEmpty, 1), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, MissingKeysAndAnotherInstancesChanges) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Nothing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\QZ\\Shared", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(Names(key).empty());
    HKEY parent = nullptr;
    // Creating Shared made the key above it as well, so this open succeeds.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\QZ", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    // With no subkey named, the key behind the handle must not be deleted.
    EXPECT_EQ(RegDeleteKeyA(parent, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(parent);
    // Another process adds a value: this one sees it at its next call.
    pid_t pid = fork();
    // The child opens a handle of its own and answers through its exit code, as a gtest failure
    // recorded there would not reach the parent.
    if (pid == 0) {
        HKEY k = nullptr;
        bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\QZ\\Shared", 0, KEY_ALL_ACCESS, &k) ==
                      ERROR_SUCCESS &&
                  RegSetValueExA(k, "from-child", 0, REG_SZ, kEmpty, 1) == ERROR_SUCCESS;
        // _exit skips exit handlers and the flushing of stdio buffers copied by fork, and keeps
        // the child from running on into the rest of the test.
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    // Waiting makes sure the child's write is finished. The handle read next was opened before the
    // fork and must still see it.
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Names(key), std::vector<std::string>{"from-child"});
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\QZ\\Shared"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\QZ\\Shared", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// The file is rewritten (a new file renamed over the old: a new inode) only
// when something changed, and a batch of changes writes it once at its end.
TEST_F(Registry, TheFileIsWrittenOncePerChangeAndNotForTheSameValues) {
    // Inode and size identify one written file. A missing file gives size -1, which no real file
    // has.
    auto identity = [] {
        struct stat info {};
        if (stat(RegistryFilePath().c_str(), &info) != 0) return std::pair<ino_t, off_t>{0, -1};
        return std::pair<ino_t, off_t>{info.st_ino, info.st_size};
    };
    // RegSetValueA sets a subkey's unnamed value and creates the subkey if needed; the length 5
    // leaves out the NUL.
    auto setAll = [] {
        for (const char* key : {".QZB", "QZ.Structure\\shell\\open\\command", "QZ.Structure\\DefaultIcon"})
            EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, "value", 5), ERROR_SUCCESS);
    };
    {
        // Writing is put off until this object goes out of scope, so the braces decide when the
        // file appears.
        RegistryBatch batch;
        setAll();
        // Read inside the batch: the batch's own changes.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".QZB", 0, KEY_READ, &key), ERROR_SUCCESS);
        char text[16] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
        EXPECT_STREQ(text, "value");
        RegCloseKey(key);
        EXPECT_EQ(identity().second, -1) << "written before the batch ended";
    }
    auto written = identity();
    ASSERT_NE(written.second, -1);
    // The same keys and values again, in a batch or not: nothing is written.
    {
        RegistryBatch batch;
        setAll();
    }
    setAll();
    EXPECT_EQ(identity(), written);
    // A changed value is.
    EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ".QZB", REG_SZ, "other", 5), ERROR_SUCCESS);
    // The new value is as long as the old, so the size alone might not show the rewrite; the new
    // inode does.
    EXPECT_NE(identity(), written);
}

} // namespace
