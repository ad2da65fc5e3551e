// The plug-in host's tests: a program folder of their own (its "WinQZX"
// holding the test plug-ins a test asks for), the engine's resource file, an
// open database as far as the host cares, and a language process.
#pragma once

#include "engine/services/EngineQuit.h"
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/tests/TempFolder.h"
#include "tests/plugin/TestPluginReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ostringstream err;
        engineFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
        ASSERT_GT(engineFile, 0) << err.str();
        ownDescriptions = !gUtil.byteSwap;
        if (ownDescriptions) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        LoadInternationalTables();
        program = folder / "program";
        std::filesystem::create_directories(program);
        SetProgramFileSpec(program + "/qzengine");
        win32::SetProgramFolderForTests(program);
        ResetPluginHostState();
        MakeIdleTestProcesses(1);
        gDatabase.databaseOpened = 1;
        TbxUseResFile(engineFile);
    }
    void TearDown() override {
        UnloadPlugins();
        ResetPluginHostState();
        gDatabase.databaseOpened = 0;
        ClearTestProcesses();
        SetProgramFileSpec("");
        win32::SetProgramFolderForTests("");
        ResetEngineResourceFiles();
        if (engineFile > 0) TbxCloseResFile(engineFile);
        if (ownDescriptions) DisposeByteSwapDescriptions();
        // The error dialogs keep a memory reserve.
        ResetErrorReporting();
        LastError = 0;
    }
    // Copies a built plug-in and its resource file into the program's plug-in
    // folder under a name of the test's.
    void Install(const char* library, const char* resources, const std::string& name) {
        const std::string plugins = program + "/WinQZX";
        std::filesystem::create_directories(plugins);
        std::filesystem::copy_file(library, plugins + "/" + name + ".QZX");
        std::filesystem::copy_file(resources, plugins + "/" + name + ".RSR");
    }
    void InstallTestPlugin(const std::string& name = "QZTest") { Install(QZ_TEST_PLUGIN, QZ_TEST_PLUGIN_RSR, name); }
    // The test plug-in's script and log once it is loaded as plug-in k.
    TestPluginScript* Script(int16_t k) {
        auto fn = reinterpret_cast<TestPluginScriptExport>(
            win32::GetProcAddress(reinterpret_cast<win32::HMODULE>(GetPluginEntry(k)->instance), "QZTestScript"));
        return fn ? fn() : nullptr;
    }
    TestPluginLog* Log(int16_t k) {
        auto fn = reinterpret_cast<TestPluginLogExport>(
            win32::GetProcAddress(reinterpret_cast<win32::HMODULE>(GetPluginEntry(k)->instance), "QZTestLog"));
        return fn ? fn() : nullptr;
    }

    TempFolder folder;
    std::string program;
    int16_t engineFile = -1;
    bool ownDescriptions = false;
};

// The void* of a length-prefixed literal.
inline const uint8_t* PS(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
