// The shell link command, run by number through the dispatcher.
#include "engine/commands/tests/CommandHarness.h"
#include "engine/core/Processes.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

class ShellLink : public CommandHarness {
protected:
    // An empty link leaves the second parameter out altogether instead of passing an empty text.
    int16_t Run(const std::string& target, const std::string& link) {
        ClearItems();
        AddValue(testvalues::Text(target));
        if (!link.empty()) AddValue(testvalues::Text(link));
        // -1 is neither result, so a 0 or 1 read afterwards was set by the command.
        InProcess([] { CurrentProcessRecord()->ok = -1; });
        CommandHarness::Run(694);
        return Ok();
    }
    static bool IsLink(const std::string& path) {
        // lstat looks at the link itself, where stat would follow it to the target.
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    TempFolder folder_;
};

// An extension already there is recognised in whatever case it is written and kept as it is; "b"
// has none and gets ".lnk".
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
    // The second call must refuse because the first one made the link, so the order of the two
    // matters.
    EXPECT_EQ(Run(folder_ / "target.txt", folder_ / "d.lnk"), 0); // exists already
}

} // namespace
