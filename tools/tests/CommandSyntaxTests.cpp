// The command syntax graphs in the compiler: the text form, the bytes of
// 'SYNT' 0, the graphs it refuses, and the dump that reads back the same.
#include "tools/rescomp/CommandSyntax.h"
#include "tools/rescomp/ResourceDump.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Four commands, the second without a name.
const char kNames[] = "resource 'STR#' 8\n"
                      "    string \"Alpha\"\n"
                      "    string \"\"\n"
                      "    string \"Gamma\"\n"
                      "    string \"Delta\"\n"
                      "end\n";

// The 'CUST' resource stands between the two blocks so that the tests can tell that both go into
// one 'SYNT' resource and where it lands. Command 1 leans on the defaults, and command 4 sets
// links and flags itself.
const char kGraphs[] = "syntax 1 Alpha\n"
                       "    node text more           # the defaults: next the following node\n"
                       "    node number\n"
                       "end\n"
                       "resource 'CUST' 1\n"
                       "    u8 1\n"
                       "end\n"
                       "syntax 4 Delta\n"
                       "    node variable alt 2 next end\n"
                       "    node op \">=\" optional repeat\n"
                       "    node end\n"
                       "end\n";

// Completes the set only if parsing worked, so error holds the message of the first step that
// failed. The name "test.txt" is what the expected messages below start with.
bool Compile(const std::string& text, ResourceSourceSet& set, std::string& error) {
    return ParseResourceSource(text, "test.txt", set, error) && CompleteResourceSources(set, error);
}

// The reference to five chars takes a literal of four characters and its closing zero, so a type
// of another length does not compile. The result points into the vector given, and is good only as
// long as that vector lives unchanged.
const SourceResource* Find(const std::vector<SourceResource>& resources, const char (&type)[5], int16_t id) {
    for (const SourceResource& r : resources)
        if (r.type == MakeFourCharCode(type) && r.id == id) return &r;
    return nullptr;
}

TEST(CommandSyntax, BlocksMakeOneResourceInTheCompilersLayout) {
    ResourceSourceSet set;
    std::string error;
    ASSERT_TRUE(Compile(std::string(kNames) + kGraphs, set, error)) << error;
    // The names, the one resource made from both blocks, and 'CUST'.
    ASSERT_EQ(set.resources.size(), 3u);
    EXPECT_EQ(set.resources[1].type, MakeFourCharCode("SYNT")) << "where the first block stood";
    EXPECT_EQ(set.resources[1].id, 0);
    EXPECT_EQ(set.resources[1].name, "Command syntax");
    EXPECT_EQ(set.resources[1].attributes, 0);
    // The offsets of commands 1-4, then each descriptor: node count, use
    // count, 12-byte nodes (kind, 0, alternative, optional, transition,
    // needs-more, 0, next, second).
    Bytes expected = {
        0, 0, 0, 4, 0, 0, 0, 20, 0, 0, 0, 48, 0, 0, 0, 52, 0, 0, 0, 56,          // count, offsets
        0, 2, 0, 0,                                                              // Alpha
        4, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 2, 0xFF, 0xFF,                          //   text more
        1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,                    //   number
        0, 0, 0, 0,                                                              // no name
        0, 0, 0, 0,                                                              // Gamma: no block
        0, 3, 0, 0,                                                              // Delta
        11, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,                         //   variable
        23, 0, 0xFF, 0xFF, 1, 1, 0, 0, 0xFF, 0xFF, 0, 3,                         //   >= repeating
        0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,                    //   end
    };
    // The offsets follow from the sizes: the count and four offsets take 4 + 4 * 4 = 20 bytes,
    // where Alpha starts. Alpha takes 4 + 2 * 12 = 28, so command 2 is at 48, and the two empty
    // descriptors of 4 bytes put Gamma at 52 and Delta at 56. Links are stored as the text counts
    // nodes, from 1, with 0xFFFF for 'end'. 'repeat' shows as transition 1 with the following
    // node, 3, as the second link.
    EXPECT_EQ(set.resources[1].data, expected);
}

// A repetition through two nodes (an array or a direction sign, in any
// order) reads an argument on every round and ends with the list.
TEST(CommandSyntax, ARepetitionThroughSeveralNodesIsAccepted) {
    ResourceSourceSet set;
    std::string error;
    // Nodes 2 and 3 make the loop: node 2 has node 3 as its alternative, and node 3 names node 2
    // as its second link. A link that goes back is therefore no fault in itself; the refused cases
    // below are loops that can be walked without an argument.
    EXPECT_TRUE(Compile(std::string(kNames) + "syntax 3 Gamma\n"
                                              "    node variable\n"
                                              "    node variable alt 3 repeat\n"
                                              "    node op \"<>\" transition 2 next end second 2\n"
                                              "end\n",
                        set, error))
        << error;
}

TEST(CommandSyntax, RefusedGraphsStopAtTheirLine) {
    const std::string names = kNames; // lines 1-6
    struct Case {
        std::string text;
        const char* message; // after "test.txt:"
    } cases[] = {
        {"syntax 1 Alpha\n  node 40\nend\n", "8: command 1: node 1 has kind 40, outside 0-31"},
        {"syntax 1 Alpha\n  node integer\nend\n", "8: unknown parameter kind 'integer'"},
        {"syntax 1 Alpha\n  node op \"+\"\nend\n", "8: no parameter kind takes the operator \"+\""},
        {"syntax 1 Alpha\n  node text\n  node number next 3\nend\n",
         "9: command 1: node 2: next 3 is outside the graph's 2 nodes"},
        {"syntax 1 Alpha\n  node text alt 0\nend\n", "8: command 1: node 1: alt 0 is outside"},
        {"syntax 1 Alpha\n  node text transition 4\nend\n", "8: command 1: node 1 has transition 4"},
        {"syntax 1 Alpha\n  node text alt 2\n  node number alt 3\n  node date alt 2\nend\n",
         "8: command 1: the alternatives of node 1 come back to node 2"},
        {"syntax 1 Alpha\n  node text optional\n  node number optional next 1\nend\n",
         "8: command 1: the graph can come back to node 1 without reading an argument"},
        {"syntax 1 Alpha\n  node text\n  node end transition 1 next end\nend\n",
         "9: command 1: the graph can come back to node 2 without reading"},
        {"syntax 1 Alpha\n  node end\n  node text\nend\n",
         "8: command 1: node 1 accepts only the end of the list and has no alternative"},
        {"syntax 1 Alpha\n  node text repeat next 2\nend\n", "8: 'repeat' sets the transition"},
        {"syntax 1 Alpha\n  node text more more\nend\n", "8: 'more' is given twice"},
        {"syntax 1 Alpha\n  node text alt\nend\n", "8: 'alt' needs a node number or 'end'"},
        {"syntax 1 Alpha\n  node text\n  word\nend\n", "9: expected 'node' or 'end' in a syntax block"},
        {"syntax 1 Alpha\n  node text\n", "7: the syntax of command 1 has no 'end'"},
        {"syntax 1\nend\n", "7: a syntax block starts with 'syntax', the command number and its name"},
        {"syntax 0 None\nend\n", "7: value 0 does not fit"},
        {"syntax 1 Alpha\nend\nsyntax 1 Alpha\nend\n", "9: command 1 has a graph already (at test.txt:7)"},
        {"syntax 5 Epsilon\nend\n", "7: command 5 is beyond the 4 names of 'STR#' 8"},
        {"syntax 1 Alfa\nend\n", "7: command 1 is named 'Alpha' in 'STR#' 8, not 'Alfa'"},
        {"syntax 2 Beta\nend\n", "7: command 2 is named '' in 'STR#' 8, not 'Beta'"},
        {"resource 'SYNT' 0\n  u32 0\nend\nsyntax 1 Alpha\nend\n",
         "10: 'SYNT' 0 is made from the syntax blocks and is also defined at test.txt:7"},
    };
    for (const Case& c : cases) {
        // A fresh set for each case, or the blocks of one case would count as duplicates in the
        // next.
        ResourceSourceSet set;
        std::string error;
        EXPECT_FALSE(Compile(names + c.text, set, error)) << c.text;
        // With 0 as its start, rfind matches at the very beginning or not at all, so the error has
        // to open with the file, line and message. What follows may differ, which lets a case give
        // just the start of a long message.
        EXPECT_EQ(error.rfind(std::string("test.txt:") + c.message, 0), 0u) << c.text << "\nerror: " << error;
        // The check goes by name and not by type, because the last case defines a 'SYNT' 0 of its
        // own, without this name.
        for (const SourceResource& r : set.resources)
            EXPECT_NE(r.name, "Command syntax") << "no resource made from the blocks: " << c.text;
    }
    ResourceSourceSet set;
    std::string error;
    EXPECT_FALSE(Compile("\nsyntax 1 Alpha\nend\n", set, error));
    EXPECT_EQ(error, "test.txt:2: syntax blocks need the command names of 'STR#' 8 as a list of strings");
}

// Tests that need real files. The process number in the folder's name keeps test processes that
// run at the same time apart.
class SyntaxFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) / ("syntax_" + std::to_string(getpid()));
        // Clears what an earlier process with the same number may have left, so a test cannot read
        // an old file.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // Compiles text into a file and reads the file back as source text.
    std::string CompileAndDump(const std::string& text, const fs::path& file, Bytes* synt = nullptr) {
        ResourceSourceSet set;
        std::string error;
        // EXPECT and not ASSERT, here and below: a failed ASSERT returns without a value, which a
        // function that returns a string cannot do.
        EXPECT_TRUE(Compile(text, set, error)) << error;
        EXPECT_TRUE(WriteResourceFile(file, set.resources, error)) << error;
        std::vector<SourceResource> loaded;
        EXPECT_TRUE(ReadResourceFile(file, loaded, error)) << error;
        // The bytes are copied out because loaded ends with this call. If the file has no 'SYNT' 0
        // the caller gets empty bytes.
        if (synt) {
            const SourceResource* r = Find(loaded, "SYNT", 0);
            *synt = r ? r->data : Bytes();
        }
        return FormatResourceSource(loaded);
    }
    fs::path folder;
};

TEST_F(SyntaxFiles, DumpWritesEveryFieldAndCompilesToTheSameBytes) {
    Bytes first, second;
    std::string dump = CompileAndDump(std::string(kNames) + kGraphs, folder / "a.RSR", &first);
    // The dump spells out alt, transition, next and second even where the source left them to the
    // defaults, while 'more' and 'optional' appear only when set. 'repeat' comes back as the
    // settings it stands for. Commands 2 and 3 have no nodes and get no block.
    const char expected[] = "syntax 1 Alpha\n"
                            "    node text alt end transition 0 more next 2 second end\n"
                            "    node number alt end transition 0 next end second end\n"
                            "end\n\n"
                            "syntax 4 Delta\n"
                            "    node variable alt 2 transition 0 next end second end\n"
                            "    node op \">=\" alt end optional transition 1 next end second 3\n"
                            "    node end alt end transition 0 next end second end\n"
                            "end\n\n";
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;
    EXPECT_EQ(dump.find("'SYNT'"), std::string::npos) << dump;
    // The dump must compile, and dumping the result must give the same text again. This call also
    // fills second, so the comparison of the bytes has to come after it.
    EXPECT_EQ(CompileAndDump(dump, folder / "b.RSR", &second), dump);
    EXPECT_EQ(first, second);
}

// Data the compiler would not make again from blocks stays raw bytes: a use
// count that is not 0, another name, a count other than the names'.
TEST_F(SyntaxFiles, OtherDataDumpsAsBytes) {
    // In the first two cases the count and offsets take 20 bytes, and four empty descriptors of 4
    // bytes follow at 20, 24, 28 and 32. The 1 in the first case is the use count of command 1.
    const char* cases[] = {
        "resource 'SYNT' 0 \"Command syntax\"\n  u32 4 20 24 28 32\n  u16 0 1 0 0 0 0 0 0\nend\n",
        "resource 'SYNT' 0 \"Other\"\n  u32 4 20 24 28 32\n  u16 0 0 0 0 0 0 0 0\nend\n",
        "resource 'SYNT' 0 \"Command syntax\"\n  u32 1 8\n  u16 1 0\n  hex 040000000000000000000000\nend\n",
    };
    for (const char* text : cases) {
        std::string dump = CompileAndDump(std::string(kNames) + text, folder / "c.RSR");
        EXPECT_NE(dump.find("resource 'SYNT' 0"), std::string::npos) << dump;
        // The space matters: a block line has 'syntax' and then a space, while in the resource's
        // name "Command syntax" a quote follows the word.
        EXPECT_EQ(dump.find("syntax "), std::string::npos) << dump;
    }
}

// The command line stops on blocks that disagree with the names, at the
// block's line, and leaves no file behind.
TEST_F(SyntaxFiles, CompilerStopsOnAGraphOfAnotherName) {
    fs::path source = folder / "graphs.txt", out = folder / "out.RSR", log = folder / "log.txt";
    std::ofstream(source) << kNames << "\nsyntax 3 Gama\nend\n";
    // An output file from before, which the failed run has to remove rather than leave to pass for
    // a new one.
    std::ofstream(out) << "stale";
    int status = std::system((std::string(QZ_RESCOMP) + " -o " + out.string() + " " + source.string() +
                              " 2>" + log.string())
                                 .c_str());
    // A nonzero status could also mean that the command did not start, so the message and the
    // output file are checked as well.
    EXPECT_NE(status, 0);
    std::ifstream in(log);
    std::stringstream message;
    message << in.rdbuf();
    // The whole log is compared, so a second message would fail the test too. The file is named by
    // the path from the command line.
    EXPECT_EQ(message.str(), source.string() + ":8: command 3 is named 'Gamma' in 'STR#' 8, not 'Gama'\n");
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
