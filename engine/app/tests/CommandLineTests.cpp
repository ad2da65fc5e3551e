#include "engine/app/CommandLine.h"
#include "engine/services/FrameWindow.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/win32/ModuleResources.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/SystemMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int code;
    std::string out, err;
};

// A developer's desktop session changes nothing: no window opens while one
// lives.
class WithoutDisplay {
public:
    WithoutDisplay() {
        for (int i = 0; i < 2; ++i)
            if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
        for (const char* name : kNames) unsetenv(name);
    }
    ~WithoutDisplay() {
        for (int i = 0; i < 2; ++i)
            if (!saved_[i].empty()) setenv(kNames[i], saved_[i].c_str(), 1);
    }

private:
    static constexpr const char* kNames[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::string saved_[2];
};

Outcome RunWith(std::vector<const char*> args) {
    // Runs of this test program in parallel are separate users' runs: each
    // has a configuration folder, so none takes another for its first
    // instance. The folder goes with the run.
    const std::string config = std::filesystem::temp_directory_path() / ("qz_cmdline_" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    WithoutDisplay noDisplay;
    args.insert(args.begin(), "qzengine");
    std::ostringstream out, err;
    int code = RunCommandLine(int(args.size()), args.data(), out, err);
    unsetenv("QZ_CONFIG_DIR");
    std::filesystem::remove_all(config);
    return {code, out.str(), err.str()};
}

TEST(CommandLine, HelpAndVersionSucceed) {
    Outcome help = RunWith({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: qzengine"), std::string::npos);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    Outcome version = RunWith({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("qzengine ") + EngineVersion() + "\n");
}

TEST(CommandLine, DatabaseOrBadOptionIsRefusedClearly) {
    Outcome open = RunWith({"Sample.QZB"});
    EXPECT_EQ(open.code, 1);
    EXPECT_NE(open.err.find("cannot open 'Sample.QZB'"), std::string::npos);
    EXPECT_EQ(RunWith({}).code, 2);
    Outcome bad = RunWith({"--frobnicate"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("unknown option"), std::string::npos);
}

// Each case: the arguments, the exit status and the first line on stderr (or
// its beginning, when the case's text ends with a blank).
TEST(CommandLine, UsageAndFileErrorsSayWhatIsWrong) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qzcli-" + std::to_string(getpid()));
    fs::create_directories(dir / "Folder.QZB");
    std::string readable = (dir / "Sample.QZB").string(), locked = (dir / "Locked.QZB").string();
    std::string folder = (dir / "Folder.QZB").string(), missing = (dir / "Missing.QZB").string();
    std::ofstream(readable) << "x";
    std::ofstream(locked) << "x";
    chmod(locked.c_str(), 0);
    struct Case {
        std::vector<const char*> args;
        int code;
        std::string err;
    } cases[] = {
        {{"--", "--help"}, 1, "qzengine: cannot open '--help': No such file or directory"},
        {{"a.QZB", "b.QZB"}, 2, "qzengine: one structure file at a time: 'b.QZB' is one too many (try --help)"},
        {{"--", readable.c_str(), "x"}, 2, "qzengine: one structure file at a time: 'x' is one too many (try --help)"},
        {{"-x"}, 2, "qzengine: unknown option '-x' (try --help)"},
        {{"--headless", missing.c_str()}, 1, "qzengine: cannot open '" + missing + "': No such file or directory"},
        {{missing.c_str()}, 1, "qzengine: cannot open '" + missing + "': No such file or directory"},
        {{folder.c_str()}, 1, "qzengine: cannot open '" + folder + "': Is a directory"},
        {{locked.c_str()}, 1, "qzengine: cannot open '" + locked + "': Permission denied"},
        // The engine's own message from the open follows the file's name.
        {{readable.c_str()}, 1, "qzengine: cannot open '" + readable + "': "},
    };
    for (const Case& c : cases) {
        // Whoever runs as root reads every file.
        if (c.args[0] == locked && geteuid() == 0) continue;
        Outcome got = RunWith(c.args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(got.code, c.code);
        std::string line = got.err.substr(0, got.err.find('\n'));
        if (c.err.back() == ' ') EXPECT_EQ(line.substr(0, c.err.size()), c.err);
        else EXPECT_EQ(line, c.err);
    }
    fs::remove_all(dir);
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAnError) {
    for (const char* option : {"--help", "--version"}) {
        std::ofstream full("/dev/full");
        std::ostringstream err;
        const char* args[] = {"qzengine", option};
        EXPECT_EQ(RunCommandLine(2, args, full, err), 1) << option;
        EXPECT_EQ(err.str().rfind("qzengine: cannot write the ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find("No space left on device"), std::string::npos) << err.str();
    }
}

// Start-up names the engine's resource file as the program's own module
// resources, where the file dialogs find the template of their extra button.
TEST(CommandLine, StartUpGivesTheProgramInstanceTheEngineResources) {
    win32::ResetModuleResources();
    win32::HMODULE program = win32::GetModuleHandleA(nullptr);
    EXPECT_EQ(win32::FindResourceA(program, "#6701", "DLOG"), nullptr);
    RunWith({});
    EXPECT_NE(win32::FindResourceA(program, "#6701", "DLOG"), nullptr);
    EXPECT_NE(win32::FindResourceA(program, win32::MakeIntResourceA(6701), "DITL"), nullptr);
    win32::ResetModuleResources();
}

// Start-up calls the toolbox library in its order: the library starts, the
// frame hands it its record and checks the display, the engine starts the
// managers (the extension table registered after the windows), and the end
// takes the hook away and shuts the library down.
TEST(CommandLine, StartUpCallsTheToolboxInItsOrder) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qzstartup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string structure = (dir / "Sample.QZB").string();
    std::ofstream(structure) << "x";
    TbxResetStartup();
    Outcome run = RunWith({structure.c_str()});
    EXPECT_EQ(run.code, 1);
    const std::vector<std::string> expected = {
        "Startup 512000", "SetCallbackHook 1", "SetFileTypeMap",
        "OpenPortResources " + std::to_string(sizeof(PortInitRecord)) + " 0x102 TBXPORT.RSR",
        "QueryDisplay 0 244", "InitPalettes", "InitGraf", "InitWindows", "SetFileTypeMap", "GetNewPalette 2000", "InitFonts",
        "TEInit", "InitDialogs 0", "InitMenus", "SetStartupOption 0",
        "SetStandardDrawingProcs 1", "SetStartupFlags 16384 1", "SetStartupFlags 16 1", "SetCallbackHook 0", "Shutdown",
    };
    EXPECT_EQ(TbxStartupLog(), expected);

    // A display the library refuses: the error box, and the engine never starts.
    TbxResetStartup();
    TbxSetQueryDisplayAnswer(1);
    run = RunWith({structure.c_str()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "qzengine: Windows version must be 3.0 or higher.\n");
    const std::vector<std::string> refused = {
        "Startup 512000", "SetCallbackHook 1", "SetFileTypeMap",
        "OpenPortResources " + std::to_string(sizeof(PortInitRecord)) + " 0x102 TBXPORT.RSR",
        "QueryDisplay 0 244", "SetCallbackHook 0", "Shutdown",
    };
    EXPECT_EQ(TbxStartupLog(), refused);

    // A library that does not say its version: the stop alert, and the
    // program ends before the managers start.
    TbxResetStartup();
    TbxSetGestaltWithoutLibraryVersion(true);
    run = RunWith({structure.c_str()});
    TbxSetGestaltWithoutLibraryVersion(false);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "qzengine: The toolbox library is too old for this program.\n");
    const std::vector<std::string>& log = TbxStartupLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "InitWindows"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "InitFonts"), log.end());
    EXPECT_EQ(log.back(), "Shutdown");
    TbxResetStartup();
    fs::remove_all(dir);
}

// With less free memory than the settings' least, start-up stops at its
// memory check: one alert, status 1, and nothing written (the registry's
// file associations come later). With enough the same run goes on and
// writes them.
TEST(CommandLine, TooLittleFreeMemoryStopsTheStartWithOneAlert) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qzmemory-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "system/proc");
    std::ofstream(dir / "system/proc/meminfo") << "MemTotal:  8000000 kB\nMemAvailable:     100 kB\n";
    const std::string structure = (dir / "Sample.QZB").string();
    std::ofstream(structure) << "x";
    const fs::path config = dir / "config";
    fs::create_directories(config);
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    WithoutDisplay noDisplay;
    auto run = [&](bool starved) {
        TbxSetSystemMemoryRoot(starved ? (dir / "system").c_str() : nullptr);
        const char* args[] = {"qzengine", structure.c_str()};
        std::ostringstream out, err;
        const int code = RunCommandLine(2, args, out, err);
        TbxSetSystemMemoryRoot(nullptr);
        return Outcome{code, out.str(), err.str()};
    };
    Outcome starved = run(true);
    EXPECT_EQ(starved.code, 1);
    EXPECT_EQ(starved.err, "qzengine: There is not enough free memory to run the engine. Close other programs and "
                           "start it again.\n");
    EXPECT_FALSE(fs::exists(config / "registry")) << "nothing written";
    Outcome fed = run(false);
    EXPECT_EQ(fed.code, 1) << "the structure is no database";
    EXPECT_EQ(fed.err.find("not enough free memory"), std::string::npos);
    EXPECT_TRUE(fs::exists(config / "registry")) << "a run past the check writes the associations";
    unsetenv("QZ_CONFIG_DIR");
    fs::remove_all(dir);
}

// The engine's main routine starts the framework once the frame exists, so
// the menu hook is installed over the frame at its step of start-up, and
// shuts it down before the program ends.
TEST(CommandLine, TheFrameworkStartsOverTheFrameAndEndsWithTheRun) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qzframework-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string structure = (dir / "Sample.QZB").string();
    std::ofstream(structure) << "x";
    static std::vector<std::string> steps;
    static bool frameAtHook, hooked;
    steps.clear();
    frameAtHook = hooked = false;
    GetFoundationGlobals().startupObserver = [](const char* step) {
        steps.push_back(step);
        if (std::string(step) == "InstallMenuWindowHook") {
            frameAtHook = FrameWindow() != nullptr;
            hooked = GetGraphicsGlobals().hookedMainWindow == FrameWindow();
        }
    };
    Outcome run = RunWith({structure.c_str()});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(frameAtHook);
    EXPECT_TRUE(hooked);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "ObjectHeap");
    EXPECT_EQ(steps.back(), "~ObjectHeap");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "InstallMenuWindowHook"), 1);
    // Without a structure the engine never runs, and neither does the framework.
    steps.clear();
    GetFoundationGlobals().startupObserver = [](const char* step) { steps.push_back(step); };
    EXPECT_EQ(RunWith({}).code, 2);
    EXPECT_TRUE(steps.empty());
    GetFoundationGlobals().startupObserver = nullptr;
    fs::remove_all(dir);
}

} // namespace
