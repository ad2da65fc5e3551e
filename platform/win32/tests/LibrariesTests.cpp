// Code libraries load only from the program's folder or below it: never by
// a bare or relative name, from elsewhere, or through a link leading out.
#include "platform/win32/Files.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

// A shared library of the system to copy (the maths library).
std::string SystemLibrary() {
    for (const char* folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib",
                               "/usr/lib", "/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu"}) {
        std::string path = std::string(folder) + "/libm.so.6";
        if (std::filesystem::exists(path)) return std::filesystem::canonical(path).string();
    }
    return {};
}

TEST(Libraries, OnlyTheProgramsFolderLoads) {
    std::string system = SystemLibrary();
    if (system.empty()) GTEST_SKIP() << "no system library to copy";
    TempFolder program, elsewhere;
    std::filesystem::create_directory(program / "plugins");
    std::filesystem::copy_file(system, program / "plugins/maths.so");
    std::filesystem::copy_file(system, elsewhere / "maths.so");
    std::filesystem::create_symlink(elsewhere / "maths.so", program / "link.so");
    win32::SetProgramFolderForTests(program.path());

    win32::HMODULE module = win32::LoadLibraryA((program / "plugins/maths.so").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win32::GetProcAddress(module, "cos"), nullptr);
    EXPECT_EQ(win32::GetProcAddress(module, "no_such_routine"), nullptr);
    EXPECT_TRUE(win32::FreeCodeLibrary(module));

    char cwd[4096];
    std::string saved = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(chdir(program.path().c_str()), 0);
    for (std::string refused : {std::string("plugins/maths.so"), std::string("maths.so"), std::string("libm.so.6"),
                                elsewhere / "maths.so", program / "link.so", program / "plugins/../../maths.so",
                                system, program / "missing.so"}) {
        win32::SetLastError(0);
        EXPECT_EQ(win32::LoadLibraryA(refused.c_str()), nullptr) << refused;
        EXPECT_EQ(win32::GetLastError(), win32::ERROR_MOD_NOT_FOUND) << refused;
    }
    EXPECT_EQ(chdir(saved.c_str()), 0);
    EXPECT_FALSE(win32::FreeCodeLibrary(nullptr));
    win32::SetProgramFolderForTests("");
}

} // namespace
