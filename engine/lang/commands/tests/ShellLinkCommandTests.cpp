// The shell link command, driven through the text-parameter test hook.
#include "engine/lang/commands/Placeholders.h"
#include "engine/lang/commands/ShellLinkCommand.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Runs the shell link command with a null context: its text parameters come from a hook that
// serves this array. Run fills the two slots, calls the command and returns the OK it left in the
// process record, so SetUp must make a test process first. Parameters count from 1, and slot 0
// stays unused.
std::string gParameters[3];

Handle Parameter(CommandContext*, int32_t n) {
    // An empty text gives no handle, which stands for a parameter that was not passed.
    if (n < 1 || n > 2 || gParameters[n].empty()) return 0;
    Handle h = TbxNewHandle(int32_t(gParameters[n].size()));
    std::memcpy(TbxDeref(h), gParameters[n].data(), gParameters[n].size());
    return h;
}

class ShellLink : public ::testing::Test {
protected:
    void SetUp() override {
        MakeIdleTestProcesses(1);
        SetTextParameterHook(Parameter);
    }
    void TearDown() override {
        SetTextParameterHook(nullptr);
        ClearTestProcesses();
        gParameters[1].clear();
        gParameters[2].clear();
    }
    int16_t Run(const std::string& target, const std::string& link) {
        gParameters[1] = target;
        gParameters[2] = link;
        // The command's results are 0 and 1, so -1 shows when it left OK untouched.
        CurrentProcessRecord()->ok = -1;
        CreateShellLinkCommand(nullptr);
        return CurrentProcessRecord()->ok;
    }
    static bool IsLink(const std::string& path) {
        struct stat st;
        // The entry itself is examined, not what it points to; otherwise a link to a folder would
        // look like a folder.
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    TempFolder folder_;
};

// An extension already there is kept in its own letter case, and .lnk is added only to the bare
// name "b".
TEST_F(ShellLink, LinksFilesAndFoldersWithOneExtension) {
    folder_.Write("target.txt", "t");
    EXPECT_EQ(Run(folder_ / "target.txt", folder_ / "a.Lnk"), 1);
    EXPECT_TRUE(IsLink(folder_ / "a.Lnk"));
    EXPECT_FALSE(IsLink(folder_ / "a.Lnk.lnk"));
    EXPECT_EQ(Run(folder_ / "target.txt", folder_ / "b"), 1);
    EXPECT_TRUE(IsLink(folder_ / "b.lnk"));
    EXPECT_EQ(Run(folder_.path(), folder_ / "folder.LNK"), 1);
    EXPECT_TRUE(IsLink(folder_ / "folder.LNK"));
}

TEST_F(ShellLink, FailuresLeaveOkZeroAndNoFile) {
    EXPECT_EQ(Run(folder_ / "missing.txt", folder_ / "c.lnk"), 0);
    EXPECT_FALSE(IsLink(folder_ / "c.lnk"));
    EXPECT_EQ(Run(folder_ / "missing.txt", ""), 0); // no link parameter
    folder_.Write("target.txt", "t");
    EXPECT_EQ(Run(folder_ / "target.txt", folder_ / "d.lnk"), 1);
    EXPECT_EQ(Run(folder_ / "target.txt", folder_ / "d.lnk"), 0); // exists already
}

} // namespace
