// The import and export commands through method text: each fixed-format
// command writes or reads its format for the named or the default table, a
// bare document name lands in the structure's folder, and the editor
// commands hand the editors the settings name, the BLOB and the direct flag,
// storing the BLOB back only when the editor succeeded.
#include "engine/lang/commands/tests/RecordCommandFixture.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/Selections.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/interp/ValueAccess.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/tools/editors/Placeholders.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <filesystem>
#include <string>

namespace {

// Import and export commands are typed as method lines over orders in a real data file, then
// judged by the error, by OK and by the documents they leave. SetUp points StructureFileLocation
// at a spec inside a temporary folder, so that bare document names land there. The editor commands
// reach a recorder instead of an editor: RecordedEditorRuns keeps what each run was given, and
// SetEditorRunAnswer decides its success and the BLOB it hands back. Both outlive a test, so they
// are reset before and after each one.
class ImportExportCommands : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        // Base.QZB is never created, so fnfErr is the expected answer; the spec is used all the
        // same, for the folder it names.
        ASSERT_EQ(TbxPathToFSSpec((folder / "Base.QZB").c_str(), &structure), fnfErr);
        // The global is about to point into this fixture object, so TearDown must put the old
        // pointer back before the object goes away.
        savedStructure = StructureFileLocation;
        StructureFileLocation = &structure;
        RecordedEditorRuns().clear();
        SetEditorRunAnswer(false, "");
    }
    void TearDown() override {
        SetEditorRunAnswer(false, "");
        RecordedEditorRuns().clear();
        StructureFileLocation = savedStructure;
        RecordCommandTest::TearDown();
    }
    // The bytes are copied by the handle's size, so zero bytes inside a BLOB survive. A variable
    // without a data handle reads as an empty string, the same as a BLOB of length zero.
    std::string Blob(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : "";
    }
    TempFolder folder;
    FSSpec structure{};
    FSSpec* savedStructure = nullptr;
};

TEST_F(ImportExportCommands, EachCommandWritesOrReadsItsFormat) {
    NewOrder(1, "Ada", 2.5);
    NewOrder(2, "Bob", 4);
    // The exports write the selection of table 1, so both orders must be selected first.
    InProcess([] { SelectAllRecords(1); });
    // Each export's document begins as its format does.
    const struct {
        const char* line;
        const char* document;
        const char* start;
    } exports[] = {
        {"ExportSelectionAsText([Orders];\"out.txt\")", "out.txt", ""},
        {"ExportSelectionAsDif([Orders];\"out.dif\")", "out.dif", "TABLE"},
        {"ExportSelectionAsSylk(\"out.slk\")", "out.slk", "ID;"},
    };
    for (const auto& c : exports) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(Ok(), 1) << c.line;
        ASSERT_TRUE(std::filesystem::exists(folder / c.document)) << c.line;
        // A search backwards from position 0 can match only at the very start, so 0 means the
        // document begins with the text. The plain text export has no fixed opening: its empty
        // start matches any content, and the row rests on the other checks.
        EXPECT_EQ(folder.Read(c.document).rfind(c.start, 0), 0u) << c.line << ": " << folder.Read(c.document);
    }
    // The imports read the documents the exports wrote; a document of
    // another format is refused.
    const struct {
        const char* line;
        int16_t ok;
    } imports[] = {
        {"ImportTextDocument([Orders];\"out.txt\")", 1},
        {"ImportDifDocument(\"out.dif\")", 1},
        {"ImportSylkDocument([Orders];\"out.slk\")", 1},
        {"ImportDifDocument([Orders];\"out.txt\")", 0},
        {"ImportSylkDocument([Orders];\"missing.slk\")", 0},
    };
    // A refused or missing document shows only in OK, which is 0; no row raises a language error.
    for (const auto& c : imports) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(Ok(), c.ok) << c.line;
    }
}

TEST_F(ImportExportCommands, WithoutATableTheDefaultTableIsUsedAndNoneIsError5) {
    NewOrder(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    RunText("ExportSelectionAsText(\"default.txt\")");
    EXPECT_TRUE(std::filesystem::exists(folder / "default.txt"));
    // With both table fields at 0 the frame has no default table. The whole frame is kept and put
    // back straight after the command, so the later steps run with the usual one.
    const ExecutionFrame saved = frame;
    frame.table = 0;
    frame.tableDefinition = 0;
    RunText("ExportSelectionAsText(\"none.txt\")");
    frame = saved;
    EXPECT_EQ(lastError, 5);
    // The error comes without a document being left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "none.txt"));
}

// The run is direct when no BLOB is given or when a star is: "set" alone gives true, "set";vB
// gives false, and "set";vB;* gives true again.
TEST_F(ImportExportCommands, EditorCommandsPassTheNameTheBlobAndTheDirectFlag) {
    SetVariable("vB", testvalues::Blob("old"));
    const struct {
        const char* line;
        bool import, blob, direct;
    } cases[] = {
        {"RunImportWithSettings(\"set\")", true, false, true},
        {"RunImportWithSettings(\"set\";*)", true, false, true},
        {"RunImportWithSettings(\"set\";vB)", true, true, false},
        {"RunImportWithSettings(\"set\";vB;*)", true, true, true},
        {"RunExportWithSettings(\"set\";vB)", false, true, false},
        {"RunExportWithSettings(\"set\";vB;*)", false, true, true},
    };
    for (const auto& c : cases) {
        RecordedEditorRuns().clear();
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        // This must stop the test on failure, because the next line reads the first recorded run.
        ASSERT_EQ(RecordedEditorRuns().size(), 1u) << c.line;
        const RecordedEditorRun& run = RecordedEditorRuns()[0];
        EXPECT_EQ(run.import, c.import) << c.line;
        EXPECT_EQ(run.settingsName, "set") << c.line;
        EXPECT_EQ(run.blobGiven, c.blob) << c.line;
        EXPECT_EQ(run.direct, c.direct) << c.line;
    }
    // The export's settings name is in the Windows character set.
    RecordedEditorRuns().clear();
    // Octal 216 is e acute in Mac Roman and octal 351 is the same letter in the Windows set. The
    // export converts the name, while the import below passes it on unchanged.
    RunText("RunExportWithSettings(\"caf\216\")");
    ASSERT_EQ(RecordedEditorRuns().size(), 1u);
    EXPECT_EQ(RecordedEditorRuns()[0].settingsName, "caf\351");
    RecordedEditorRuns().clear();
    RunText("RunImportWithSettings(\"caf\216\")");
    ASSERT_EQ(RecordedEditorRuns().size(), 1u);
    EXPECT_EQ(RecordedEditorRuns()[0].settingsName, "caf\216");
}

TEST_F(ImportExportCommands, TheBlobIsStoredBackOnlyWhenTheEditorSucceeds) {
    SetVariable("vB", testvalues::Blob("old"));
    // The editor offers a new BLOB but reports failure, so the variable must keep "old".
    SetEditorRunAnswer(false, "exported");
    RunText("RunExportWithSettings(\"set\";vB)");
    EXPECT_EQ(Blob("vB"), "old");
    SetEditorRunAnswer(true, "exported");
    RunText("RunExportWithSettings(\"set\";vB)");
    EXPECT_EQ(Blob("vB"), "exported");
    RunText("RunImportWithSettings(\"set\";vB;*)");
    EXPECT_EQ(Blob("vB"), "exported");
}

} // namespace
