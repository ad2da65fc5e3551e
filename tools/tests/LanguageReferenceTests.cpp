// The language reference: the page made from a small resource file and its
// entries, byte for byte; what is missing or wrong in the entries, each
// named as a problem; the shipped page complete and equal to what the
// engine's resource file and docs/reference/ make now; and the generator's
// command line, which fails a stale page or, when asked, a missing entry.
#include "tools/langdoc/LanguageReference.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Three command numbers, the second without a name; one category; two
// keywords; three symbols.
const char kResources[] = R"(resource 'STR#' 8
    string "Alpha"
    string ""
    string "Beta"
end
syntax 1 Alpha
    node text
    node number optional
end
resource 'STR#' 4
    string "Things"
end
resource 'TR2#' 5
    u16 1
    u16 2
    u16 3 1
    zeros 96
end
resource 'TR2#' 4
    u16 1
    u16 1
end
resource 'STR#' 34
    string "If"
    string "End if"
end
resource 'STR#' 104
    string "+"
    string ";"
end
resource 'STR#' 404
    string "->"
end
)";

const char kCommands[] = "# entries\n"
                         "1  Alpha  text  The first characters.\n"
                         "3  Beta   -     Does the second thing.\n";

const char kLanguage[] = "# Words\n"
                         "\n"
                         "@operator + Adds.\n"
                         "@mark ; Separates.\n"
                         "@mark -> Points.\n"
                         "\n"
                         "    If (Alpha(\"a\";1)=\"a\")\n"
                         "    End if\n"
                         "\n"
                         "@kind text A text.\n"
                         "@kind number A number.\n"
                         "\n"
                         "@commands\n"
                         "@index\n";

// The fixture has a syntax block besides plain resources, so it goes through both steps, parsing
// and completing, before the page can show the arguments of Alpha.
std::vector<SourceResource> Resources() {
    ResourceSourceSet set;
    std::string error;
    EXPECT_TRUE(ParseResourceSource(kResources, "fixture.txt", set, error)) << error;
    EXPECT_TRUE(CompleteResourceSources(set, error)) << error;
    return set.resources;
}

// No path is set here, so the problems start with plain 'commands.txt' or 'language.txt'. A run of
// the generator names the full path instead.
LanguageReference Make(const std::string& commands, const std::string& language) {
    ReferenceSources sources;
    sources.resources = Resources();
    sources.commands = commands;
    sources.language = language;
    return MakeLanguageReference(sources);
}

// Changes the first match only, in a copy, so the shared constants stay as they are. A text that
// is not found fails the test; otherwise a case would go on with unchanged entries after someone
// edits the constants.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string, not an error.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LanguageReference, ThePageOfCompleteEntriesIsExactlyThis) {
    LanguageReference page = Make(kCommands, kLanguage);
    // The first problem is read only when the expectation fails, that is, when there is one; on
    // success the part after << is not evaluated.
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    // Alpha's arguments come from its syntax block, where the optional second node gives the
    // brackets, and its result from the entry. Beta has no block and the result '-', so it shows
    // neither arguments nor an arrow. Command 2 has no name and is left out. The index links lead
    // to the heading of the category, Things.
    EXPECT_EQ(page.markdown, "# Words\n"
                             "\n"
                             "| Operator | Meaning |\n"
                             "|---|---|\n"
                             "| `+` | Adds. |\n"
                             "\n"
                             "| Symbol | Meaning |\n"
                             "|---|---|\n"
                             "| `;` | Separates. |\n"
                             "| `->` | Points. |\n"
                             "\n"
                             "    If (Alpha(\"a\";1)=\"a\")\n"
                             "    End if\n"
                             "\n"
                             "| Argument | Meaning |\n"
                             "|---|---|\n"
                             "| `text` | A text. |\n"
                             "| `number` | A number. |\n"
                             "\n"
                             "### Things\n"
                             "\n"
                             "- `Alpha(text [; number])` → text (1)\\\n"
                             "  The first characters.\n"
                             "- `Beta` (3)\\\n"
                             "  Does the second thing.\n"
                             "\n"
                             "**A** · [Alpha](#things)\n"
                             "\n"
                             "**B** · [Beta](#things)\n");
}

TEST(LanguageReference, EachGapOrFaultOfTheEntriesIsAProblemAndThePageIsMadeAllTheSame) {
    // Each case changes one spot in the complete entries. The first field just describes the case
    // in a failure message.
    struct Case {
        const char* fault;
        std::string commands;
        std::string language;
        const char* problem;
    } cases[] = {
        {"a command without its entry", Replace(kCommands, "3  Beta   -     Does the second thing.\n", ""),
         kLanguage, "commands.txt: command 3 Beta has no entry"},
        {"an entry under another name", Replace(kCommands, "3  Beta ", "3  Gamma"), kLanguage,
         "commands.txt:3: command 3 is named Beta, not Gamma"},
        {"a number without a command", kCommands + std::string("2 Beta - Nothing.\n"), kLanguage,
         "commands.txt:4: command 2 has no name in the command table"},
        {"a second entry", kCommands + std::string("3 Beta - Again.\n"), kLanguage,
         "commands.txt:4: command 3 has a second entry"},
        {"a result that is no type", Replace(kCommands, "Alpha  text", "Alpha  long"), kLanguage,
         "commands.txt:2: 'long' is no result (-, number, text, date, time, boolean, picture, blob, pointer or value)"},
        {"a line without its meaning", kCommands + std::string("3 Beta -\n"), kLanguage,
         "commands.txt:4: the line needs a number, a name, a result and a meaning"},
        {"a guessed command in an example", kCommands, Replace(kLanguage, "Alpha(\"a\";1)", "Not(\"a\")"),
         "language.txt:7: Not is written as a call but is no command"},
        {"an operator without its row", kCommands, Replace(kLanguage, "@operator + Adds.\n", ""),
         "language.txt: the symbol + has no @operator or @mark line"},
        {"a row for a symbol the language lacks", kCommands, Replace(kLanguage, "@mark ; ", "@mark % "),
         "language.txt:4: % is not among the formula symbols"},
        {"a keyword in no example", kCommands, Replace(kLanguage, "    End if\n", "End if\n"),
         "language.txt: the keyword End if is shown in no code example"},
        {"an argument kind without its row", kCommands, Replace(kLanguage, "@kind number A number.\n", ""),
         "language.txt: the argument kind number has no @kind line"},
    };
    for (const Case& c : cases) {
        LanguageReference page = Make(c.commands, c.language);
        // The problem must match in full, but others may stand beside it. Turning the mark ';'
        // into '%', for example, also takes away the row that ';' needs.
        EXPECT_NE(std::find(page.problems.begin(), page.problems.end(), c.problem), page.problems.end())
            << c.fault << ": " << (page.problems.empty() ? std::string("no problem") : page.problems[0]);
        EXPECT_NE(page.markdown.find("### Things"), std::string::npos) << c.fault;
    }
    // Relies on the first case being the one that drops Beta's entry. The command keeps its place
    // on the page, with a note where its meaning would be.
    LanguageReference page = Make(cases[0].commands, kLanguage);
    EXPECT_NE(page.markdown.find("- `Beta` (3)\\\n  *No entry yet.*\n"), std::string::npos);
}

// The page in docs/ is the one the build makes: complete, and current.
TEST(LanguageReference, TheShippedPageHasEveryCommandAndIsThePageTheBuildMakes) {
    ReferenceSources sources;
    std::string error;
    fs::path reference = fs::path(QZ_SOURCE_DIR) / "docs" / "reference";
    // ASSERT, because without its three sources the page would be compared for nothing and the
    // real cause would be buried under later failures.
    ASSERT_TRUE(ReadResourceFile(QZ_ENGINE_RESOURCE_FILE, sources.resources, error)) << error;
    ASSERT_TRUE(ReadTextFile((reference / "commands.txt").string(), sources.commands, error)) << error;
    ASSERT_TRUE(ReadTextFile((reference / "language.txt").string(), sources.language, error)) << error;
    LanguageReference page = MakeLanguageReference(sources);
    std::string problems;
    // All problems are joined, so one failed run lists everything that is left to write.
    for (const std::string& problem : page.problems) problems += problem + "\n";
    EXPECT_TRUE(page.problems.empty()) << "docs/reference/ is not complete:\n" << problems;

    std::vector<std::string> names;
    ASSERT_TRUE(FindCommandNames(sources.resources, names));
    // Command numbers start at 1, so command n is at index n - 1. Numbers without a name have no
    // entry and are passed over.
    for (size_t n = 1; n <= names.size(); ++n) {
        if (names[n - 1].empty()) continue;
        // The opening backquote ties the match to the start of a code span. There is no closing
        // one, since the arguments may follow the name.
        EXPECT_NE(page.markdown.find("`" + names[n - 1]), std::string::npos) << names[n - 1] << " is not on the page";
    }

    // Two checks with different causes: first the file the generator made during the build against
    // the page made here in the test, then the copy in docs/ against the same page.
    EXPECT_EQ(Read(QZ_LANGUAGE_REFERENCE), page.markdown) << "the build made another page";
    // A plain comparison inside EXPECT_TRUE makes a failure print the advice below and not two
    // whole pages.
    EXPECT_TRUE(Read(fs::path(QZ_SOURCE_DIR) / "docs" / "language.md") == page.markdown)
        << "docs/language.md is not the page the entries and the engine's tables make now: copy "
        << QZ_LANGUAGE_REFERENCE << " over it";
}

// Runs the generator as a program of its own, on a small resource file and a reference folder made
// for the test. SetUp writes what stays the same, and Run writes the command entries, which differ
// from run to run.
class LangdocRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qz_langdoc_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "reference");
        std::string error;
        // If this fails, the test's body is skipped, as the generator would have nothing to read.
        ASSERT_TRUE(WriteResourceFile((folder / "engine.RSR").string(), Resources(), error)) << error;
        std::ofstream(folder / "reference" / "language.txt") << kLanguage;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The generator's exit status; its error stream goes to err.txt.
    int Run(const std::string& commands, const std::string& options) {
        // Replaces the entries of the run before. The stream closes at the end of the statement,
        // so the generator finds the whole text.
        std::ofstream(folder / "reference" / "commands.txt") << commands;
        // The shell starts err.txt anew on each run, so a test has to read it before the next run
        // to see the messages of this one.
        std::string line = std::string(QZ_LANGDOC) + " " + (folder / "engine.RSR").string() + " " +
                           (folder / "reference").string() + " " + options + " 2>" + (folder / "err.txt").string();
        // The value from system packs the exit status together with the way the process ended. A
        // process stopped by a signal gives -1, which none of the expected statuses 0, 1 and 2 can
        // be mistaken for.
        int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder;
};

TEST_F(LangdocRun, AStalePageOrWithStrictAMissingEntryFailsTheRun) {
    fs::path page = folder / "language.md";
    // Writes the page that the --check runs below compare with, so this run has to come first.
    EXPECT_EQ(Run(kCommands, "-o " + page.string()), 0) << Read(folder / "err.txt");
    EXPECT_EQ(Run(kCommands, "--check " + page.string()), 0) << Read(folder / "err.txt");

    std::string missing = Replace(kCommands, "1  Alpha  text  The first characters.\n", "");
    // Goes to another file, so that language.md remains the page of the complete entries. The gap
    // is reported but the status stays 0.
    EXPECT_EQ(Run(missing, "-o " + (folder / "new.md").string()), 0) << "a build does not stop over the page";
    EXPECT_EQ(Read(folder / "err.txt"), "langdoc: " + (folder / "reference" / "commands.txt").string() +
                                            ": command 1 Alpha has no entry\n");
    // The same entries as before; --strict alone turns the missing entry into a failure.
    EXPECT_EQ(Run(missing, "--strict -o " + (folder / "new.md").string()), 1);
    // The page on disk still has Alpha's entry while the entries no longer do, so the page made
    // now is another one and the check fails.
    EXPECT_EQ(Run(missing, "--check " + page.string()), 1);
    EXPECT_NE(Read(folder / "err.txt").find(page.string() + " is not the page"), std::string::npos)
        << Read(folder / "err.txt");
    // With neither -o nor --check there is nothing to do; this status differs from the 1 of a
    // failed check.
    EXPECT_EQ(Run(kCommands, ""), 2);
}

} // namespace
