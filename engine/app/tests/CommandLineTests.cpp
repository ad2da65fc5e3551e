#include "engine/app/CommandLine.h"
#include "platform/win32/ModuleResources.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

struct Outcome {
    int code;
    std::string out, err;
};

Outcome RunWith(std::vector<const char*> args) {
    args.insert(args.begin(), "qzengine");
    std::ostringstream out, err;
    int code = RunCommandLine(int(args.size()), args.data(), out, err);
    return {code, out.str(), err.str()};
}

TEST(CommandLine, HelpAndVersionSucceed) {
    Outcome help = RunWith({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: qzengine"), std::string::npos);
    Outcome version = RunWith({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("qzengine ") + EngineVersion() + "\n");
}

TEST(CommandLine, DatabaseOrBadOptionIsRefusedClearly) {
    Outcome open = RunWith({"Sample.QZB"});
    EXPECT_EQ(open.code, 1);
    EXPECT_NE(open.err.find("cannot open 'Sample.QZB'"), std::string::npos);
    EXPECT_EQ(RunWith({}).code, 1);
    Outcome bad = RunWith({"--frobnicate"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("unknown option"), std::string::npos);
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

} // namespace
