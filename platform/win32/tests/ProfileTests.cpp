/*
 * Checks reading, writing and listing of INI files through the Win32 profile calls. The fixture
 * makes a fresh folder with one small settings file for each test and removes both afterwards, so
 * a test may rewrite the file freely. Calls pass a full path, except in the last test, where bare
 * names depend on QZ_CONFIG_DIR pointing at that folder.
 */
#include "platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace win32;

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/qzprofileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/QZ.INI";
        // Mixes spaces around the equals sign, a CRLF ending, quotes and a blank line: MAXTIME
        // must read as 30 without the space or the carriage return. The temporary stream is
        // closed, and so flushed, at the end of this statement.
        std::ofstream(path) << "; settings\n[QZ]\nMAXTIME = 30\r\nStepTime=\"5\"\n\n"
                               "[Testing]\nCheckHeaps=1\n";
    }
    void TearDown() override {
        // rmdir takes only an empty folder, so both files go first. Where no test wrote WIN.INI,
        // its removal just fails.
        std::remove(path.c_str());
        std::remove((folder + "/WIN.INI").c_str());
        rmdir(folder.c_str());
    }
    std::string Read(const char* section, const char* key, const char* def = "none") {
        char buffer[128];
        GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, path.c_str());
        return buffer;
    }
    std::string folder, path;
};

TEST_F(Profile, ReadsKeysWithoutRegardToCase) {
    EXPECT_EQ(Read("QZ", "MAXTIME"), "30");
    EXPECT_EQ(Read("qz", "maxtime"), "30");
    EXPECT_EQ(Read("QZ", "STEPTIME"), "5") << "quotes around a value are dropped";
    EXPECT_EQ(GetPrivateProfileIntA("TESTING", "CheckHeaps", 0, path.c_str()), 1u);
}

TEST_F(Profile, MissingKeySectionOrFileGiveTheDefault) {
    EXPECT_EQ(Read("QZ", "MINTIME", "7"), "7");
    EXPECT_EQ(Read("PRINTING", "Method", "0"), "0");
    // A negative default comes back as unsigned: -3 as 4294967293.
    EXPECT_EQ(GetPrivateProfileIntA("QZ", "MINTIME", -3, path.c_str()), UINT(-3));
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("QZ", "X", "abc", buffer, 16, "/nonexistent/x.ini"), 3u);
    EXPECT_STREQ(buffer, "abc");
    // Two bytes hold one character and the ending NUL, so the count is 1.
    EXPECT_EQ(GetPrivateProfileStringA("QZ", "MAXTIME", "", buffer, 2, path.c_str()), 1u);
    EXPECT_STREQ(buffer, "3") << "values are cut to the buffer";
}

TEST_F(Profile, WriteThenReadBack) {
    ASSERT_TRUE(WritePrivateProfileStringA("QZ", "MINTIME", "2", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("QZ", "MAXTIME", "45", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("PRINTING", "Clipping", "1", path.c_str()));
    EXPECT_EQ(Read("QZ", "MINTIME"), "2");
    EXPECT_EQ(Read("QZ", "MAXTIME"), "45");
    EXPECT_EQ(Read("PRINTING", "Clipping"), "1");
    EXPECT_EQ(Read("Testing", "CheckHeaps"), "1");
    // A null value deletes the key; a null key, below, deletes the whole section.
    ASSERT_TRUE(WritePrivateProfileStringA("QZ", "MINTIME", nullptr, path.c_str()));
    EXPECT_EQ(Read("QZ", "MINTIME"), "none");
    ASSERT_TRUE(WritePrivateProfileStringA("Testing", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(Read("Testing", "CheckHeaps"), "none");
    // The comment at the top survives rewriting.
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "; settings");
}

TEST_F(Profile, ListsSectionsAndKeys) {
    char buffer[64];
    // A null section lists the section names, each ended by a NUL: 3 + 8 = 11 bytes. The NULs
    // inside are why both strings are built with explicit lengths.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("QZ\0Testing\0", 11));
    n = GetPrivateProfileStringA("QZ", nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("MAXTIME\0StepTime\0", 17));
}

TEST_F(Profile, BareNamesLiveInTheConfigurationFolder) {
    setenv("QZ_CONFIG_DIR", folder.c_str(), 1);
    EXPECT_EQ(ResolveProfilePath("QZ.INI"), path);
    EXPECT_EQ(ResolveProfilePath("C:\\dir\\QZ.INI"), "C:/dir/QZ.INI");
    ASSERT_TRUE(WriteProfileStringA("QZ", "MDI", "1 2 3 4"));
    char buffer[32];
    GetProfileStringA("QZ", "MDI", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1 2 3 4");
    unsetenv("QZ_CONFIG_DIR");
}

} // namespace
