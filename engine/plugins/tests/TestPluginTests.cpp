// A plug-in built as a shared object of its own, against the plug-in
// interface header alone, loaded with dlopen and given the engine's entry:
// the calling convention and the block's layout hold across the library
// boundary.
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "tests/plugin/TestPluginReport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

// Takes one plug-in library through its whole life by the single entry that dlsym finds:
// initialise, a run of requests, shut down. The scheduler, one idle process and two tables are set
// up first, since the requests run inside process 1 and read those tables. What the plug-in saw
// comes back in a report that is checked after the process has run. The same globals slot goes
// through all three calls and must be 0 again after the last.
TEST(TestPlugin, ItsRequestsReachTheEntryAcrossTheLibraryBoundary) {
    void* library = dlopen(QZ_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<PluginEntryPoint>(dlsym(library, "QuazPack"));
    ASSERT_NE(entry, nullptr);

    StartTestScheduler();
    MakeIdleTestProcesses(1);
    SetTestTables({{"Clients", {{"Surname", kFieldAlpha, 0, 0}, {"Born", kFieldDate, 0, 0}}},
                   {"Orders", {{"Total", kFieldReal, 0, 0}}}});
    // The answer starts at 1, so the 0 expected below shows that initialising wrote it.
    intptr_t globals = 0, answer = 1;
    PluginInitBlock init{kEngineVersionWord, int32_t(sizeof init), 3, PluginCallback, 0};
    entry(kPluginInitialise, &init, &globals, &answer);
    EXPECT_EQ(answer, 0);
    TestPluginReport report;
    // Bytes of 0xEE match none of the expected values, so a field the plug-in leaves unwritten
    // fails its check.
    std::memset(&report, 0xEE, sizeof report);
    RunInTestProcess(1, [&] {
        void* blocks[] = {&report};
        entry(kTestRequests, blocks, &globals, &answer);
        Handle* table;
        int16_t* count;
        GetProcessVariableTable(&table, &count);
        DisposeVariableTable(table, count);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(report.tableCount, 2);
    EXPECT_EQ(report.fieldResult, 0);
    EXPECT_EQ(report.fieldType, kFieldAlpha);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(report.fieldName + 1), report.fieldName[0]), "Surname");
    EXPECT_EQ(report.storeResult, 0);
    EXPECT_EQ(report.readResult, 0);
    EXPECT_EQ(report.readBack, 1234);
    EXPECT_EQ(report.refusedResult, -1);
    entry(kPluginShutDown, nullptr, &globals, &answer);
    EXPECT_EQ(globals, 0);

    SetTestTables({});
    ClearTestProcesses();
    ResetVariableState();
    dlclose(library);
}

} // namespace
