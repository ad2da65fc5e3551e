// Code libraries load only from the program's folder or below it: never by
// a bare or relative name, from elsewhere, or through a link leading out.
#include "platform/win32/EventLog.h"
#include "platform/win32/Files.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

// A shared library of the system to copy (the maths library).
std::string SystemLibrary() {
    for (const char* folder :
         {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib",
          "/usr/lib", "/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu"}) {
        std::string path = std::string(folder) + "/libm.so.6";
        // The canonical path is absolute with its links resolved, so when the test offers it for
        // loading it is refused for its place, not for being a link.
        if (std::filesystem::exists(path)) return std::filesystem::canonical(path).string();
    }
    // An empty result tells the caller to skip the test, as there is nothing to copy.
    return {};
}

TEST(Libraries, OnlyTheProgramsFolderLoads) {
    std::string system = SystemLibrary();
    if (system.empty()) GTEST_SKIP() << "no system library to copy";
    TempFolder program, elsewhere;
    std::filesystem::create_directory(program / "plugins");
    std::filesystem::copy_file(system, program / "plugins/maths.so");
    std::filesystem::copy_file(system, elsewhere / "maths.so");
    // The link itself lies in the program's folder but its target does not, so a check of the
    // path's text alone would let it through.
    std::filesystem::create_symlink(elsewhere / "maths.so", program / "link.so");
    win32::SetProgramFolderForTests(program.path());

    win32::HMODULE module = win32::LoadLibraryA((program / "plugins/maths.so").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win32::GetProcAddress(module, "cos"), nullptr);
    EXPECT_EQ(win32::GetProcAddress(module, "no_such_routine"), nullptr);
    EXPECT_TRUE(win32::FreeCodeLibrary(module));

    char cwd[4096];
    // If the current folder cannot be read, the test goes back to the root at its end.
    std::string saved = getcwd(cwd, sizeof cwd) ? cwd : "/";
    // From inside the program's folder, plugins/maths.so names a file that exists and has just
    // loaded by its full path, so its refusal below can only come from the relative form.
    ASSERT_EQ(chdir(program.path().c_str()), 0);
    for (std::string refused :
         {std::string("plugins/maths.so"), std::string("maths.so"), std::string("libm.so.6"),
          elsewhere / "maths.so", program / "link.so", program / "plugins/../../maths.so", system,
          program / "missing.so"}) {
        // Clearing the error first keeps the code left by the previous case from satisfying the
        // check.
        win32::SetLastError(0);
        EXPECT_EQ(win32::LoadLibraryA(refused.c_str()), nullptr) << refused;
        EXPECT_EQ(win32::GetLastError(), win32::ERROR_MOD_NOT_FOUND) << refused;
    }
    // The working folder belongs to the whole process, so it is put back for later tests. The loop
    // uses only expectations, so a failed case still reaches this line.
    EXPECT_EQ(chdir(saved.c_str()), 0);
    EXPECT_FALSE(win32::FreeCodeLibrary(nullptr));
    win32::SetProgramFolderForTests("");
}

} // namespace

namespace {

// A built-in module answers its bare name in any case, without a file, and
// hands out only its own routines; freeing it leaves it usable.
TEST(Libraries, BuiltinModulesAnswerTheirBareName) {
    win32::HMODULE advapi = win32::LoadLibraryA("advapi32.dll");
    ASSERT_NE(advapi, nullptr);
    EXPECT_EQ(win32::LoadLibraryA("ADVAPI32.DLL"), advapi);
    // Comparing addresses shows that looking the routine up by name gives the same function that a
    // direct call reaches.
    EXPECT_EQ(win32::GetProcAddress(advapi, "ReportEventA"),
              reinterpret_cast<void*>(&win32::ReportEventA));
    EXPECT_NE(win32::GetProcAddress(advapi, "RegisterEventSourceA"), nullptr);
    EXPECT_NE(win32::GetProcAddress(advapi, "DeregisterEventSource"), nullptr);
    win32::SetLastError(0);
    // RegOpenKeyExA is a real advapi32 routine on Windows, but this module does not offer it. The
    // error is the one for a missing routine, not for a missing module.
    EXPECT_EQ(win32::GetProcAddress(advapi, "RegOpenKeyExA"), nullptr);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(win32::GetProcAddress(advapi, nullptr), nullptr);
    EXPECT_TRUE(win32::FreeCodeLibrary(advapi));
    EXPECT_NE(win32::GetProcAddress(advapi, "ReportEventA"), nullptr);
    // Near misses: the whole name must match, so a missing extension, a trailing space or any
    // folder in front is refused. Unlike the Windows loader, no .dll is added to a name without
    // one.
    for (const char* refused :
         {"advapi32", "advapi32.dll ", "/advapi32.dll", "sub/advapi32.dll", ""}) {
        win32::SetLastError(0);
        EXPECT_EQ(win32::LoadLibraryA(refused), nullptr) << refused;
        EXPECT_EQ(win32::GetLastError(), win32::ERROR_MOD_NOT_FOUND) << refused;
    }
}

// A report reaches the sink with its source, type, id, strings and data, and
// a closed or foreign handle reports nothing.
TEST(EventLog, ReportsReachTheSinkThroughTheBoundRoutines) {
    // The list of reports is shared by the process, so it is emptied here for the counts and
    // indexes below to hold, and again at the end.
    win32::ClearReportedEvents();
    win32::HMODULE advapi = win32::LoadLibraryA("advapi32.dll");
    // GetProcAddress gives an untyped pointer, so each cast must name the routine's exact
    // signature or the call through it is undefined.
    auto reg = reinterpret_cast<win32::RegisterEventSourceAProc>(
        win32::GetProcAddress(advapi, "RegisterEventSourceA"));
    auto report =
        reinterpret_cast<win32::ReportEventAProc>(win32::GetProcAddress(advapi, "ReportEventA"));
    auto dereg = reinterpret_cast<win32::DeregisterEventSourceProc>(
        win32::GetProcAddress(advapi, "DeregisterEventSource"));
    // Stops here if a lookup failed, before any call goes through a null pointer.
    ASSERT_TRUE(reg && report && dereg);
    EXPECT_EQ(reg("\\\\elsewhere", "Engine"), nullptr);
    EXPECT_EQ(reg(nullptr, ""), nullptr);
    // Counted after the refused calls and compared only as a difference, so sources left open
    // elsewhere do not matter.
    int before = win32::OpenEventSourceCount();
    win32::HANDLE source = reg(nullptr, "Engine");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(win32::OpenEventSourceCount(), before + 1);

    const char* strings[] = {"5", "second"};
    uint8_t data[] = {1, 2, 3};
    // The 2 and 3 are the number of strings and of data bytes. The id has its top bit set, so it
    // must be kept as all 32 unsigned bits.
    EXPECT_TRUE(
        report(source, win32::EVENTLOG_WARNING_TYPE, 0, 0x80000001u, nullptr, 2, 3, strings, data));
    EXPECT_TRUE(report(source, win32::EVENTLOG_SUCCESS, 0, 2, nullptr, 0, 0, nullptr, nullptr));
    // One string is announced but no array is given, so the call fails and adds nothing: the list
    // stays at two reports.
    EXPECT_FALSE(report(source, win32::EVENTLOG_ERROR_TYPE, 0, 3, nullptr, 1, 0, nullptr, nullptr));
    ASSERT_EQ(win32::ReportedEvents().size(), 2u);
    const win32::ReportedEvent& first = win32::ReportedEvents()[0];
    EXPECT_EQ(first.source, "Engine");
    EXPECT_EQ(first.type, win32::EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(first.eventId, 0x80000001u);
    EXPECT_EQ(first.strings, (std::vector<std::string>{"5", "second"}));
    EXPECT_EQ(first.data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(win32::ReportedEvents()[1].strings.empty());

    EXPECT_TRUE(dereg(source));
    EXPECT_EQ(win32::OpenEventSourceCount(), before);
    // The first close ended the handle, so a second close and a report through it both fail and
    // the list does not grow.
    EXPECT_FALSE(dereg(source));
    EXPECT_FALSE(report(source, win32::EVENTLOG_SUCCESS, 0, 2, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(win32::ReportedEvents().size(), 2u);
    win32::ClearReportedEvents();
}

TEST(EventLog, SystemFolderFitsOrAsksForRoom) {
    char small[3];
    // Three bytes are too few, so the answer is the room needed with the ending zero; given that
    // room, the call answers the length without it. A ten-character folder would answer 11, then
    // 10. A folder of two characters or fewer would fit at once and break this reckoning.
    win32::UINT needed = win32::GetSystemDirectoryA(small, sizeof small);
    std::string folder(needed, '\0');
    EXPECT_EQ(win32::GetSystemDirectoryA(folder.data(), needed), needed - 1);
    // Drops the ending zero so that back() is the path's last character.
    folder.resize(needed - 1);
    EXPECT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
}

} // namespace
